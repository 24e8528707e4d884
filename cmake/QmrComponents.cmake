# Component discovery and the small helpers every component uses.

set(QMR_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QmrTestSuites.cmake)

# Adds every leaf folder below each root that holds a CMakeLists.txt. A folder
# whose ancestor (below the root) already has one is left to that ancestor.
function(qmr_add_components)
  foreach(root IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${root})
      continue()
    endif()
    file(GLOB_RECURSE lists LIST_DIRECTORIES false CONFIGURE_DEPENDS ${root}/*/CMakeLists.txt
         ${root}/CMakeLists.txt)
    list(SORT lists)
    set(added "")
    foreach(list_file IN LISTS lists)
      get_filename_component(dir ${list_file} DIRECTORY)
      set(nested FALSE)
      foreach(parent IN LISTS added)
        string(FIND "${dir}/" "${parent}/" at)
        if(at EQUAL 0)
          set(nested TRUE)
        endif()
      endforeach()
      if(NOT nested)
        list(APPEND added ${dir})
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
        add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/${rel})
      endif()
    endforeach()
  endforeach()
endfunction()

# qmr_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|vulkan|window ...])
# One GoogleTest executable; every test suite in it becomes a CTest case with the labels
# (see QmrTestSuites.cmake), listed when ctest runs and the executable or this
# definition is newer than the list.
function(qmr_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Window tests share one display: one at a time, so that no test's window covers the
  # picture another test reads back, or takes its input focus.
  set(lock "")
  if("window" IN_LIST T_LABELS)
    set(lock display)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${QMR_TEST_SOURCE_OPTIONS})

  set(executable $<TARGET_FILE:${name}>)
  set(cases_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[${executable}]==])
  if(NOT EXISTS [==[${cases_file}]==] OR [==[${executable}]==] IS_NEWER_THAN [==[${cases_file}]==]
     OR \"\${CMAKE_CURRENT_LIST_FILE}\" IS_NEWER_THAN [==[${cases_file}]==]
     OR [==[${QMR_TEST_SUITES_SCRIPT}]==] IS_NEWER_THAN [==[${cases_file}]==])
    include([==[${QMR_TEST_SUITES_SCRIPT}]==])
    qmr_write_suite_cases(EXECUTABLE [==[${executable}]==] CASES_FILE [==[${cases_file}]==]
      LIST_VARIABLE [==[${name}_TESTS]==] WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      LABELS [==[${T_LABELS}]==] RESOURCE_LOCK [==[${lock}]==])
  endif()
  include([==[${cases_file}]==])
else()
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# qmr_add_benchmark(<name> SOURCES ... [LIBS ...] [LABELS unit|vulkan|window ...])
# One Google Benchmark executable. With the tests it is also a CTest case with the
# labels, <name>_smoke: every benchmark once, one short iteration each, so that a
# benchmark that crashes fails the suite (the timings of that run mean nothing).
function(qmr_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT B_LABELS)
    set(B_LABELS unit)
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set(lock "")
  if("window" IN_LIST B_LABELS)
    # A windowed benchmark presents on the shared display and runs alone: under the
    # load of other tests beside it its run on the software device has crashed.
    set(lock RESOURCE_LOCK display RUN_SERIAL TRUE)
  endif()
  # Google Benchmark 1.7 takes the minimum time as plain seconds; 0 stops each
  # benchmark after its first iteration.
  # The run checks that the benchmark gets to its end; leaks are the tests' business (a
  # benchmark run again and again loads and unloads the graphics driver, whose leftovers
  # the leak checker can no longer name or suppress).
  add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0 --benchmark_repetitions=1)
  set_tests_properties(${name}_smoke PROPERTIES LABELS "${B_LABELS}" TIMEOUT 300 ${lock}
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
endfunction()

# qmr_validate_vulkan(<test target>): runs the target's tests under the Khronos
# validation layer when it is installed; any error or warning it reports fails the test.
function(qmr_validate_vulkan target)
  find_file(QMR_VULKAN_VALIDATION_LAYER VkLayer_khronos_validation.json PATHS ${CMAKE_SYSTEM_PREFIX_PATH}
            PATH_SUFFIXES share/vulkan/explicit_layer.d)
  if(NOT QMR_VULKAN_VALIDATION_LAYER)
    return()
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_validation.cmake)
  file(WRITE ${include_file}
       "set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT "
       "\"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation;VK_LAYER_SETTINGS_PATH=${CMAKE_SOURCE_DIR}/tests/support/vulkan\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
