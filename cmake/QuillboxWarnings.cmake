# Warnings for the project's own targets. Third-party headers come in as
# system headers, so they do not add to the list.
add_library(quillbox_warnings INTERFACE)
target_compile_options(quillbox_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Wimplicit-fallthrough)
option(QUILLBOX_WERROR "Treat warnings as errors" OFF)
if(QUILLBOX_WERROR)
  target_compile_options(quillbox_warnings INTERFACE -Werror)
endif()

option(QUILLBOX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# An undefined behaviour report stops the program, so it fails its test.
if(QUILLBOX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
