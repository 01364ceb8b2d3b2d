# Run with cmake -P: copies the project's sources to WORK_DIR, takes away
# the parts CHECK names, configures the copy and fails unless the configure
# fails and names every part taken away. Guards against rooms and sources
# that are added only when they exist, which would drop tests silently.
#
#   -DSOURCE_DIR=... -DWORK_DIR=... -DCHECK=room|sources
#   [-DCMAKE_C_COMPILER=... -DCMAKE_CXX_COMPILER=...]
cmake_minimum_required(VERSION 3.25)

if(CHECK STREQUAL "room")
  # A test room.
  set(remove tests/http)
  set(expect "add_subdirectory given source \"http\" which is not an existing directory")
elseif(CHECK STREQUAL "sources")
  # A fuzz target's source and a benchmark's source; both are reported by
  # one configure.
  set(remove fuzz/intake_fuzz.cpp bench/intake_bench.cpp)
  set(expect "Cannot find source file:[ \n]*intake_fuzz.cpp"
             "Cannot find source file:[ \n]*intake_bench.cpp")
else()
  message(FATAL_ERROR "CHECK must be room or sources, not \"${CHECK}\"")
endif()

set(copy ${WORK_DIR}/src)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${copy})
# Everything but build folders and the repository itself.
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(build.*|\\.git)$")
    file(COPY ${SOURCE_DIR}/${entry} DESTINATION ${copy})
  endif()
endforeach()
foreach(part IN LISTS remove)
  if(NOT EXISTS ${copy}/${part})
    message(FATAL_ERROR "${part} is not in the project any more; update this check")
  endif()
  file(REMOVE_RECURSE ${copy}/${part})
endforeach()

set(compilers)
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER)
    list(APPEND compilers -DCMAKE_${lang}_COMPILER=${CMAKE_${lang}_COMPILER})
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${WORK_DIR}/build ${compilers}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE ${WORK_DIR})

if(result EQUAL 0)
  message(FATAL_ERROR "configure succeeded without ${remove}:\n${output}")
endif()
foreach(pattern IN LISTS expect)
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "configure failed, but not naming \"${pattern}\":\n${output}")
  endif()
endforeach()
message(STATUS "configure without ${remove} fails as it should")
