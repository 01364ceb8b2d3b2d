# The libraries of the Windows build, compiled from Debian's own sources with
# the same cross compiler: Apache Thrift 0.17 (lib/cpp only) and pugixml 1.13
# from their Debian source packages (fetched with apt's client into the build
# tree, see fetch-debian-source.sh), GoogleTest from Debian's googletest
# package (/usr/src/googletest), Boost's headers from libboost-dev. They are
# built once per build folder, while it is configured, and reused after.
#
# They appear under the names the Linux build gets from pkg-config
# (PkgConfig::THRIFT, PkgConfig::PUGIXML) and from find_package(GTest), so
# the rooms link them the same way on both systems.

set(QUILLBOX_THRIFT_SOURCE_VERSION "0.17.0-2")
set(QUILLBOX_PUGIXML_SOURCE_VERSION "1.13-0.2")

set(deps_dir ${CMAKE_BINARY_DIR}/_deps)
set(deps_prefix ${deps_dir}/install)
set(deps_src ${deps_dir}/debian/src)
set(deps_log ${deps_dir}/log)
file(MAKE_DIRECTORY ${deps_log})

function(quillbox_deps_step what)
  execute_process(COMMAND ${ARGN}
                  RESULT_VARIABLE result
                  OUTPUT_FILE ${deps_log}/${what}.log ERROR_FILE ${deps_log}/${what}.log)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Windows dependencies: ${what} failed (${result}); see ${deps_log}/${what}.log")
  endif()
endfunction()

# Builds one CMake project of the sources with this build's toolchain and
# installs it into the prefix.
function(quillbox_deps_build name source)
  set(build ${deps_dir}/build-${name})
  quillbox_deps_step(${name}-configure
    ${CMAKE_COMMAND} -S ${source} -B ${build} -G ${CMAKE_GENERATOR}
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_INSTALL_PREFIX=${deps_prefix}
      -DBUILD_SHARED_LIBS=OFF
      ${ARGN})
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  quillbox_deps_step(${name}-build ${CMAKE_COMMAND} --build ${build} --parallel ${cores})
  quillbox_deps_step(${name}-install ${CMAKE_COMMAND} --install ${build})
endfunction()

set(pugixml_lib ${deps_prefix}/lib/libpugixml.a)
set(thrift_lib ${deps_prefix}/lib/libthrift.a)

# Boost's headers alone: a folder holding only boost/, so that nothing else
# of the build machine's /usr/include reaches the cross compiler.
set(boost_dir ${deps_dir}/boost-include)
if(NOT EXISTS ${boost_dir}/boost)
  if(NOT EXISTS /usr/include/boost/version.hpp)
    message(FATAL_ERROR "Boost headers missing: scripts/install-deps.sh installs libboost-dev")
  endif()
  file(MAKE_DIRECTORY ${boost_dir})
  file(CREATE_LINK /usr/include/boost ${boost_dir}/boost SYMBOLIC)
endif()

if(NOT EXISTS ${pugixml_lib} OR NOT EXISTS ${thrift_lib})
  message(STATUS "Windows dependencies: fetching and building Thrift and pugixml (once per build folder)")
  quillbox_deps_step(fetch
    ${PROJECT_SOURCE_DIR}/cmake/fetch-debian-source.sh ${deps_dir}/debian
      thrift=${QUILLBOX_THRIFT_SOURCE_VERSION} pugixml=${QUILLBOX_PUGIXML_SOURCE_VERSION})

  if(NOT EXISTS ${pugixml_lib})
    quillbox_deps_build(pugixml ${deps_src}/pugixml-1.13 -DPUGIXML_BUILD_TESTS=OFF)
  endif()

  if(NOT EXISTS ${thrift_lib})
    # Thrift includes five Windows headers with capitals that MinGW ships in
    # lower case; a folder of links makes both spellings resolve.
    set(case_dir ${deps_dir}/windows-header-case)
    file(MAKE_DIRECTORY ${case_dir})
    foreach(header Windows.h Shlwapi.h WS2tcpip.h AccCtrl.h Aclapi.h)
      string(TOLOWER ${header} lower)
      find_file(lower_path_${lower} ${lower} REQUIRED NO_CACHE)
      if(NOT EXISTS ${case_dir}/${header})
        file(CREATE_LINK ${lower_path_${lower}} ${case_dir}/${header} SYMBOLIC)
      endif()
    endforeach()
    quillbox_deps_build(thrift ${deps_src}/thrift-0.17.0
      -DCMAKE_CXX_STANDARD=17
      "-DCMAKE_CXX_FLAGS=-isystem ${case_dir}"
      -DBoost_INCLUDE_DIR=${boost_dir}
      -DBUILD_COMPILER=OFF -DBUILD_TESTING=OFF -DBUILD_TUTORIALS=OFF
      -DWITH_LIBEVENT=OFF -DWITH_ZLIB=OFF -DWITH_QT5=OFF -DWITH_OPENSSL=OFF -DWITH_C_GLIB=OFF
      -DWITH_JAVA=OFF -DWITH_JAVASCRIPT=OFF -DWITH_NODEJS=OFF -DWITH_PYTHON=OFF)
  endif()
endif()

add_library(PkgConfig::PUGIXML STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::PUGIXML PROPERTIES
  IMPORTED_LOCATION ${pugixml_lib}
  INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include)

add_library(PkgConfig::THRIFT STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::THRIFT PROPERTIES
  IMPORTED_LOCATION ${thrift_lib}
  INTERFACE_INCLUDE_DIRECTORIES "${deps_prefix}/include;${boost_dir}"
  INTERFACE_LINK_LIBRARIES "ws2_32")

if(QUILLBOX_TESTS)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources missing: scripts/install-deps.sh --windows installs googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${deps_dir}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
