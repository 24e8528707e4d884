# Run by the build after it links a test executable (cmake -P, with the arguments of
# qmr_write_suite_cases as -D variables), and by ctest (through a test include file)
# when a test executable is newer than its list of cases: asks the executable for its
# tests and writes one CTest case per test suite, `<Suite>.*`, which runs that suite's
# tests in one process.
#
# One process per suite rather than per test: each start of a sanitizer executable (its
# shadow memory, the libraries' constructors) and each leak check at its exit costs far
# more than most tests, and a suite's tests share their fixture's set-up code anyway. A
# failing case shows GoogleTest's own output, which names each failed test and its
# message. To run one test alone: `<executable> --gtest_filter=Suite.Test`.

# qmr_write_suite_cases(EXECUTABLE <path> CASES_FILE <file> LIST_VARIABLE <name>
#                       WORKING_DIRECTORY <dir> LABELS <label ...> [RESOURCE_LOCK <lock>])
# The cases file adds the cases and sets <name> to the list of their names.
function(qmr_write_suite_cases)
  cmake_parse_arguments(A "" "EXECUTABLE;CASES_FILE;LIST_VARIABLE;WORKING_DIRECTORY;RESOURCE_LOCK" "LABELS"
                        ${ARGN})
  execute_process(COMMAND "${A_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${A_WORKING_DIRECTORY}"
    TIMEOUT 60
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${A_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
  endif()

  # The listing names a suite flush left, ending in a dot (a type or parameter follows
  # after "  #"), and its tests indented below it.
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ #]+)" AND NOT suite STREQUAL "")
      # A suite whose tests are all disabled has no case: GoogleTest would run none.
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
        list(APPEND suites "${suite}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)

  set(properties " LABELS [==[${A_LABELS}]==]")
  if(A_RESOURCE_LOCK)
    string(APPEND properties " RESOURCE_LOCK [==[${A_RESOURCE_LOCK}]==]")
  endif()
  set(content "")
  set(names "")
  foreach(suite IN LISTS suites)
    set(name "${suite}.*")
    list(APPEND names "${name}")
    string(APPEND content
      "add_test([==[${name}]==] [==[${A_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${A_WORKING_DIRECTORY}]==]${properties})\n")
  endforeach()
  string(APPEND content "set([==[${A_LIST_VARIABLE}]==] [==[${names}]==])\n")
  file(WRITE "${A_CASES_FILE}" "${content}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  qmr_write_suite_cases(EXECUTABLE "${EXECUTABLE}" CASES_FILE "${CASES_FILE}" LIST_VARIABLE "${LIST_VARIABLE}"
    WORKING_DIRECTORY "${WORKING_DIRECTORY}" LABELS ${LABELS} RESOURCE_LOCK "${RESOURCE_LOCK}")
endif()
