# Run with cmake -P: the replay program fails on a corpus folder that is
# missing or empty, and passes on one that holds an input.
#
#   -DREPLAY=path/to/a_replay -DWORK_DIR=...
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/empty ${WORK_DIR}/nested/only-folders ${WORK_DIR}/one)
file(WRITE ${WORK_DIR}/one/input.bin "x")

# folder, expected exit code, text the output must hold
set(cases
    "empty|1|holds no inputs"
    "nested|1|holds no inputs"
    "missing|1|does not exist"
    "one|0|replayed 1 inputs")
set(failed)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 folder)
  list(GET fields 1 expected)
  list(GET fields 2 text)
  execute_process(COMMAND ${REPLAY} ${WORK_DIR}/${folder}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result STREQUAL expected OR NOT output MATCHES "${text}")
    list(APPEND failed "${folder}: exit ${result} (expected ${expected}), output: ${output}")
  endif()
endforeach()
execute_process(COMMAND ${REPLAY} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  list(APPEND failed "no argument: exit 0")
endif()
file(REMOVE_RECURSE ${WORK_DIR})

if(failed)
  string(REPLACE ";" "\n" failed "${failed}")
  message(FATAL_ERROR "${failed}")
endif()
