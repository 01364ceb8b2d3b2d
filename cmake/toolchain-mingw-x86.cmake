# Cross-compiles for Windows (x86) with Debian's MinGW-w64 (the POSIX-thread
# variant, GCC 12). Programs and libraries of the target are looked up only
# under the MinGW sysroot; build tools (cmake, objdump) on the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUILLBOX_MINGW_TRIPLET i686-w64-mingw32)

set(CMAKE_C_COMPILER ${QUILLBOX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLBOX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLBOX_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${QUILLBOX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLBOX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
