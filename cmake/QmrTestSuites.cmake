# Run by the build after it links a test executable (cmake -P, with the arguments of
# qmr_write_suite_cases as -D variables, or with MEMBERS_FILE naming a file of
# qmr_write_suite_cases calls, one per test that shares the executable), and by ctest
# (through a test include file) when a test executable is newer than its list of cases:
# asks the executable for its tests and writes one CTest case per test suite,
# `<Suite>.*`, which runs that suite's tests in one process.
#
# One process per suite rather than per test: each start of a sanitizer executable (its
# shadow memory, the libraries' constructors) and each leak check at its exit costs far
# more than most tests, and a suite's tests share their fixture's set-up code anyway.
# The suites of a test labelled `unit` alone (no device, no display, no lock) go further
# and share processes, a case of a few suites named by its filter (`SuiteA.*:SuiteB.*`),
# so that `ctest -R SuiteB` still finds them: most such suites take a tenth of the 0.2 s
# that starting the executable and checking for leaks at its exit cost. A failing case
# shows GoogleTest's own output, which names each failed test and its message. To run
# one test alone: `<executable> --gtest_filter=Suite.Test`.

# if(... IN_LIST ...), also where ctest or cmake -P reads this file.
cmake_policy(SET CMP0057 NEW)

# qmr_list_test_suites(<executable> <working directory> <source dir> <build dir> <prefix>)
# Sets <prefix>_SUITES to the executable's suites that have a test to run, and for each
# suite <prefix>_FILE_<suite> to the source file that defines its first test. The
# compiler names a file relative to the build folder, where it ran, or to the checkout
# (-ffile-prefix-map); the name is made absolute against whichever holds the file. A
# listing is made once per executable and script run.
function(qmr_list_test_suites executable working_directory source_dir build_dir prefix)
  string(MAKE_C_IDENTIFIER "${executable}" key)
  get_property(listed GLOBAL PROPERTY QMR_LISTED_${key} SET)
  if(NOT listed)
    set(json "${executable}.tests.json")
    file(REMOVE "${json}")
    execute_process(COMMAND "${executable}" --gtest_list_tests "--gtest_output=json:${json}"
      WORKING_DIRECTORY "${working_directory}"
      TIMEOUT 60
      OUTPUT_VARIABLE output
      ERROR_VARIABLE errors
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT EXISTS "${json}")
      message(FATAL_ERROR "Listing the tests of ${executable} failed (${result}):\n${output}\n${errors}")
    endif()
    # GoogleTest writes the listing one key to a line: a suite's "name" six spaces in,
    # then each of its tests' "name" and "file" ten spaces in.
    file(READ "${json}" text)
    file(REMOVE "${json}")
    # Brackets would hold a list element together across the separators.
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE ";" "\\;" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(suites "")
    set(suite "")
    set(test "")
    foreach(line IN LISTS lines)
      # JSON writes a slash as "\/" (in paths, and the names of typed and parameterised
      # suites).
      string(REPLACE "\\/" "/" line "${line}")
      if(line MATCHES "^      \"name\": \"(.*)\",?$")
        set(suite "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^          \"name\": \"(.*)\",?$")
        set(test "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^          \"file\": \"(.*)\",?$" AND NOT suite STREQUAL "")
        set(file "${CMAKE_MATCH_1}")
        # A suite whose tests are all disabled has no case: GoogleTest would run none.
        if(NOT test MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_" AND NOT suite IN_LIST suites)
          list(APPEND suites "${suite}")
          if(NOT IS_ABSOLUTE "${file}")
            if(EXISTS "${build_dir}/${file}")
              set(file "${build_dir}/${file}")
            else()
              set(file "${source_dir}/${file}")
            endif()
          endif()
          get_filename_component(file "${file}" ABSOLUTE)
          set_property(GLOBAL PROPERTY QMR_LISTED_${key}_FILE_${suite} "${file}")
        endif()
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY QMR_LISTED_${key} "${suites}")
  endif()
  get_property(suites GLOBAL PROPERTY QMR_LISTED_${key})
  set(${prefix}_SUITES "${suites}" PARENT_SCOPE)
  foreach(suite IN LISTS suites)
    get_property(file GLOBAL PROPERTY QMR_LISTED_${key}_FILE_${suite})
    set(${prefix}_FILE_${suite} "${file}" PARENT_SCOPE)
  endforeach()
endfunction()

# qmr_write_suite_cases(EXECUTABLE <path> CASES_FILE <file> LIST_VARIABLE <name>
#                       WORKING_DIRECTORY <dir> LABELS <label ...> [RESOURCE_LOCK <lock>]
#                       [SOURCE_DIR <checkout> BUILD_DIR <build> SOURCES <file ...>])
# The cases file adds the cases and sets <name> to the list of their names. With
# SOURCES, for a test that shares its executable with others, only the suites whose
# tests those files define.
function(qmr_write_suite_cases)
  cmake_parse_arguments(A "" "EXECUTABLE;CASES_FILE;LIST_VARIABLE;WORKING_DIRECTORY;RESOURCE_LOCK;SOURCE_DIR;BUILD_DIR"
                        "LABELS;SOURCES" ${ARGN})
  qmr_list_test_suites("${A_EXECUTABLE}" "${A_WORKING_DIRECTORY}" "${A_SOURCE_DIR}" "${A_BUILD_DIR}" listed)
  set_property(GLOBAL APPEND PROPERTY QMR_CLAIMED_SOURCES ${A_SOURCES})

  set(properties " LABELS [==[${A_LABELS}]==]")
  if(A_RESOURCE_LOCK)
    string(APPEND properties " RESOURCE_LOCK [==[${A_RESOURCE_LOCK}]==]")
  endif()
  set(filters "")
  foreach(suite IN LISTS listed_SUITES)
    if(A_SOURCES AND NOT listed_FILE_${suite} IN_LIST A_SOURCES)
      continue()
    endif()
    list(APPEND filters "${suite}.*")
  endforeach()
  if(A_LABELS STREQUAL "unit" AND NOT A_RESOURCE_LOCK)
    # Up to 80 characters a case: ctest pads every line of its report to the longest name.
    set(suites "${filters}")
    set(filters "")
    set(group "")
    foreach(suite IN LISTS suites)
      string(LENGTH "${group}:${suite}" length)
      if(group STREQUAL "")
        set(group "${suite}")
      elseif(length GREATER 80)
        list(APPEND filters "${group}")
        set(group "${suite}")
      else()
        string(APPEND group ":${suite}")
      endif()
    endforeach()
    if(NOT group STREQUAL "")
      list(APPEND filters "${group}")
    endif()
  endif()
  set(content "")
  set(names "")
  foreach(name IN LISTS filters)
    list(APPEND names "${name}")
    string(APPEND content
      "add_test([==[${name}]==] [==[${A_EXECUTABLE}]==] [==[--gtest_filter=${name}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${A_WORKING_DIRECTORY}]==]${properties})\n")
  endforeach()
  string(APPEND content "set([==[${A_LIST_VARIABLE}]==] [==[${names}]==])\n")
  file(WRITE "${A_CASES_FILE}" "${content}")
endfunction()

# Called last in a members file: a suite of the shared executable that none of its
# tests' sources defines (a test written in a header, say) would get no case and run
# nowhere, so the listing fails instead.
function(qmr_check_suites_claimed executable source_dir build_dir)
  get_property(claimed GLOBAL PROPERTY QMR_CLAIMED_SOURCES)
  qmr_list_test_suites("${executable}" "${CMAKE_CURRENT_BINARY_DIR}" "${source_dir}" "${build_dir}" listed)
  foreach(suite IN LISTS listed_SUITES)
    if(NOT listed_FILE_${suite} IN_LIST claimed)
      message(FATAL_ERROR "${executable}: suite ${suite} is defined in ${listed_FILE_${suite}}, "
                          "which is none of the sources of the tests that share the executable")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(MEMBERS_FILE)
    include("${MEMBERS_FILE}")
  else()
    qmr_write_suite_cases(EXECUTABLE "${EXECUTABLE}" CASES_FILE "${CASES_FILE}" LIST_VARIABLE "${LIST_VARIABLE}"
      WORKING_DIRECTORY "${WORKING_DIRECTORY}" LABELS ${LABELS} RESOURCE_LOCK "${RESOURCE_LOCK}")
  endif()
endif()
