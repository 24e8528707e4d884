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

# Test sources compiled as one, at most this many to a compiler run (1: each alone).
set(QMR_TEST_UNITY_BATCH 16 CACHE STRING "Test sources of one executable compiled together")

# qmr_add_test(<name> [NO_UNITY] [EXECUTABLE <executable>] SOURCES ... [LIBS ...]
#              [LABELS unit|vulkan|window ...])
# One GoogleTest executable; every test suite in it becomes a CTest case with the labels
# (see QmrTestSuites.cmake), listed when ctest runs and the executable or this
# definition is newer than the list. Its C++ sources are compiled in batches (see
# qmr_batch_test_sources) unless NO_UNITY is given.
#
# With EXECUTABLE, <name> is compiled as an object library and linked, with the tests
# that name the same executable, into that one: each test executable links the large
# sanitizer libraries again, and the links of many small ones cost more than their
# compiles. <name> keeps its own compile settings, labels, resource lock, working folder
# and ${<name>_TESTS}, its cases being the suites that its own sources define. Link
# options belong on the executable, which every test sharing it must agree with: put
# together only tests that wrap the same routines (-Wl,--wrap=), and at most one fuzz
# target (LLVMFuzzerTestOneInput) in an executable.
function(qmr_add_test name)
  cmake_parse_arguments(T "NO_UNITY" "EXECUTABLE" "SOURCES;LIBS;LABELS" ${ARGN})
  if("test_driver_leaks" IN_LIST T_LIBS)
    message(FATAL_ERROR "${name}: every test executable links test_driver_leaks already; take it out of LIBS")
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Window tests share one display: one at a time, so that no test's window covers the
  # picture another test reads back, or takes its input focus.
  set(lock "")
  if("window" IN_LIST T_LABELS)
    set(lock display)
  endif()
  set(sources ${T_SOURCES})
  set(own_sources "")
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND own_sources ${path})
  endforeach()
  if(NOT T_NO_UNITY)
    qmr_batch_test_sources(${name} sources)
  endif()
  set(cases_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  set(claim "")
  if(T_EXECUTABLE)
    add_library(${name} OBJECT ${sources})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
    # The build's own link options (the sanitizers, the linker), against which the
    # test's own are told apart when the executable is completed.
    get_target_property(options ${name} LINK_OPTIONS)
    set_property(TARGET ${name} PROPERTY QMR_BUILD_LINK_OPTIONS "${options}")
    set(shared ${T_EXECUTABLE})
    set(members_file ${CMAKE_BINARY_DIR}/test_executables/${shared}_members.cmake)
    if(NOT TARGET ${shared})
      # Made in the folder of its first test; the build lists the cases of every test
      # that shares it right after linking it.
      add_executable(${shared})
      set_property(GLOBAL APPEND PROPERTY QMR_LINKED_EXECUTABLES ${shared})
      set_property(GLOBAL APPEND PROPERTY QMR_SHARED_TEST_EXECUTABLES ${shared})
      target_link_libraries(${shared} PRIVATE GTest::gmock GTest::gtest_main)
      qmr_keep_unloaded_libraries(${shared})
      add_custom_command(TARGET ${shared} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                ${CMAKE_COMMAND} -DEXECUTABLE=$<TARGET_FILE:${shared}> -DMEMBERS_FILE=${members_file}
                -P ${QMR_TEST_SUITES_SCRIPT}
        VERBATIM)
      file(WRITE ${members_file} "")
    endif()
    target_link_libraries(${shared} PRIVATE ${name})
    set_property(GLOBAL APPEND PROPERTY QMR_TEST_MEMBERS_${shared} ${name})
    set(claim "SOURCE_DIR [==[${CMAKE_SOURCE_DIR}]==] BUILD_DIR [==[${CMAKE_BINARY_DIR}]==] SOURCES [==[${own_sources}]==]")
    file(APPEND ${members_file}
      "qmr_write_suite_cases(EXECUTABLE \"\${EXECUTABLE}\" CASES_FILE [==[${cases_file}]==]\n"
      "  LIST_VARIABLE [==[${name}_TESTS]==] WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
      "  LABELS [==[${T_LABELS}]==] RESOURCE_LOCK [==[${lock}]==] ${claim})\n")
    set(executable $<TARGET_FILE:${shared}>)
    set_property(TARGET ${name} PROPERTY QMR_TEST_EXECUTABLE ${shared})
  else()
    add_executable(${name} ${sources})
    set_property(GLOBAL APPEND PROPERTY QMR_LINKED_EXECUTABLES ${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
    qmr_keep_unloaded_libraries(${name})
    set(executable $<TARGET_FILE:${name}>)
    set_property(TARGET ${name} PROPERTY QMR_TEST_EXECUTABLE ${name})
    # The build writes the list as the executable's last step, beside its other steps:
    # ctest would start each sanitizer executable one after the other before its first
    # case. Listing runs no test, so the leak check at exit is left out. ctest still
    # writes a list that is missing or older than its executable.
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
              ${CMAKE_COMMAND} -DEXECUTABLE=${executable} -DCASES_FILE=${cases_file}
              -DLIST_VARIABLE=${name}_TESTS -DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
              "-DLABELS=${T_LABELS}" -DRESOURCE_LOCK=${lock} -P ${QMR_TEST_SUITES_SCRIPT}
      VERBATIM)
  endif()
  target_compile_options(${name} PRIVATE ${QMR_TEST_SOURCE_OPTIONS})
  qmr_use_test_headers(${name})

  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[${executable}]==])
  if(NOT EXISTS [==[${cases_file}]==] OR [==[${executable}]==] IS_NEWER_THAN [==[${cases_file}]==]
     OR \"\${CMAKE_CURRENT_LIST_FILE}\" IS_NEWER_THAN [==[${cases_file}]==]
     OR [==[${QMR_TEST_SUITES_SCRIPT}]==] IS_NEWER_THAN [==[${cases_file}]==])
    include([==[${QMR_TEST_SUITES_SCRIPT}]==])
    qmr_write_suite_cases(EXECUTABLE [==[${executable}]==] CASES_FILE [==[${cases_file}]==]
      LIST_VARIABLE [==[${name}_TESTS]==] WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      LABELS [==[${T_LABELS}]==] RESOURCE_LOCK [==[${lock}]==] ${claim})
  endif()
  include([==[${cases_file}]==])
else()
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# qmr_keep_unloaded_libraries(<executable>)
# Every test and benchmark executable keeps the libraries that the Vulkan loader (or
# anything else) unloads mapped until it exits (tests/support/src/driver_leaks.cpp), so
# that a block the driver still holds at exit is scanned and named like any other
# library's. Which suites the driver leaks in depends on the processor, so no executable
# is left to choose: qmr_add_test and qmr_add_benchmark link it into each, and the case
# test_executables_keep_drivers checks every executable ctest runs. The interposer must
# come before the C library's dlclose, so it is linked as an object into the executable
# itself, never pulled from an archive, and exported from it.
function(qmr_keep_unloaded_libraries executable)
  target_link_libraries(${executable} PRIVATE test_driver_leaks)
endfunction()

# qmr_test_path(<test or benchmark> <definition> <path>)
# Tells a test's or a benchmark's sources where a file or folder of the checkout or of the build is:
# <definition> holds its path from the folder of the test's executable, which
# test_support::test_path() (test_support/test_path.h) makes whole again. An absolute
# path would name the checkout, so that ccache would find none of the test's batches
# from a build of the same tree in another folder; the relative one is the same text in
# every clone.
function(qmr_test_path name definition path)
  get_target_property(executable ${name} QMR_TEST_EXECUTABLE)
  if(NOT executable)
    set(executable ${name})
  endif()
  target_compile_definitions(${name} PRIVATE
    "${definition}=\"$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${executable}>>\"")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/include)
endfunction()

# GoogleTest's and GoogleMock's headers and the standard library's most used ones,
# precompiled once for every test: each test batch parses them first. The test sources
# are compiled as position-independent code for a library, whether the test has an
# executable of its own or shares one, so that one precompiled header fits them all.
function(qmr_use_test_headers name)
  if(NOT QMR_PRECOMPILED_HEADERS)
    return()
  endif()
  if(NOT TARGET qmr_test_headers)
    set(source ${CMAKE_BINARY_DIR}/test_headers/test_headers.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the tests' precompiled header.\n" @ONLY)
    add_library(qmr_test_headers OBJECT ${source})
    target_link_libraries(qmr_test_headers PRIVATE GTest::gmock GTest::gtest)
    target_compile_options(qmr_test_headers PRIVATE ${QMR_TEST_SOURCE_OPTIONS} -fPIC)
    qmr_precompile_headers(qmr_test_headers <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <cstdint>
      <cstring> <functional> <map> <memory> <optional> <string> <string_view> <unordered_map> <utility>
      <vector>)
  endif()
  # A test with C sources would need a C header beside the C++ one: it parses its own.
  get_target_property(sources ${name} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.c$")
      return()
    endif()
  endforeach()
  target_compile_options(${name} PRIVATE -fPIC)
  target_precompile_headers(${name} REUSE_FROM qmr_test_headers)
endfunction()

# qmr_batch_test_sources(<name> <sources variable>)
# Replaces the C++ sources in the list, those in the source tree, by files that include
# them, QMR_TEST_UNITY_BATCH at most to a file and the batches as even as may be. The
# sources of one test executable parse the same large headers (GoogleTest's above all)
# and compile the same inline code: compiled together they take about a third of the
# time. The files of one batch share one translation unit, so names at file scope
# (anonymous namespaces included) must differ between them; a target whose files
# cannot be made to agree says NO_UNITY. The batch files include the sources by paths
# relative to themselves, so that ccache finds the same tree built in another folder.
function(qmr_batch_test_sources name variable)
  set(kept "")
  set(batchable "")
  foreach(source IN LISTS ${variable})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(FIND "${path}" "${CMAKE_SOURCE_DIR}/" in_tree)
    # Sources made by the build are left alone, also where the build folder lies
    # inside the checkout and a later configure finds them made.
    string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
    get_source_file_property(generated ${source} GENERATED)
    if(path MATCHES "\\.cpp$" AND in_tree EQUAL 0 AND NOT in_build EQUAL 0 AND NOT generated AND EXISTS ${path})
      list(APPEND batchable ${path})
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  list(LENGTH batchable count)
  if(QMR_TEST_UNITY_BATCH LESS 2 OR count LESS 2)
    return()
  endif()
  math(EXPR batches "(${count} + ${QMR_TEST_UNITY_BATCH} - 1) / ${QMR_TEST_UNITY_BATCH}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity)
  set(index 0)
  foreach(batch RANGE 1 ${batches})
    # Even batches: this one takes its share of what is left.
    math(EXPR size "(${count} - ${index} + ${batches} - ${batch}) / (${batches} - ${batch} + 1)")
    math(EXPR last "${index} + ${size} - 1")
    set(content "// The sources of ${name} compiled together (qmr_batch_test_sources).\n")
    foreach(at RANGE ${index} ${last})
      list(GET batchable ${at} path)
      file(RELATIVE_PATH relative ${dir} ${path})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    set(file ${dir}/${name}_${batch}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC takes the included sources for headers and warns of their fixtures in
      # anonymous namespaces, which are each source's own as they should be.
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    endif()
    list(APPEND kept ${file})
    math(EXPR index "${last} + 1")
  endforeach()
  set(${variable} ${kept} PARENT_SCOPE)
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
  set_property(GLOBAL APPEND PROPERTY QMR_LINKED_EXECUTABLES ${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  if(QMR_BUILD_TESTS)
    qmr_keep_unloaded_libraries(${name})
  endif()
  # In the test build a benchmark only has to reach its end, and what it measures is in
  # its libraries: its own loops take the test sources' options (none in a build that
  # times it).
  target_compile_options(${name} PRIVATE ${QMR_TEST_SOURCE_OPTIONS})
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

# Whether the link options of <target> or of a library it links, however indirectly,
# wrap a routine (-Wl,--wrap=): sets <variable> to TRUE or FALSE.
function(qmr_link_wraps target variable)
  set(pending ${target})
  set(seen "")
  set(wraps FALSE)
  while(pending AND NOT wraps)
    list(POP_FRONT pending item)
    # Entries may be generator expressions such as $<LINK_ONLY:name>.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    set(options "")
    set(libraries "")
    if(item STREQUAL target)
      get_target_property(options ${item} LINK_OPTIONS)
      get_target_property(libraries ${item} LINK_LIBRARIES)
    endif()
    get_target_property(interface_options ${item} INTERFACE_LINK_OPTIONS)
    get_target_property(interface_libraries ${item} INTERFACE_LINK_LIBRARIES)
    foreach(list_name options interface_options)
      if(${list_name} AND "${${list_name}}" MATCHES "--wrap")
        set(wraps TRUE)
      endif()
    endforeach()
    foreach(list_name libraries interface_libraries)
      if(${list_name})
        list(APPEND pending ${${list_name}})
      endif()
    endforeach()
  endwhile()
  set(${variable} ${wraps} PARENT_SCOPE)
endfunction()

# Links the test and benchmark executables that wrap no routine with QMR_UNWRAPPED_LINKER
# (see QmrCompilerFlags.cmake); the others keep QMR_LINKER. Every one of them is linked
# at a fixed address: a position-independent sanitizer executable has about a million
# relocations that the loader applies again at each start, a third of the start-up of
# a process, and ctest starts one for each suite (a small suite 0.38 s → 0.28 s). Their
# objects stay position-independent; the program keeps its own linking. Called once,
# after every component is added.
function(qmr_choose_linkers)
  get_property(executables GLOBAL PROPERTY QMR_LINKED_EXECUTABLES)
  foreach(executable IN LISTS executables)
    if(NOT APPLE)
      target_link_options(${executable} PRIVATE -no-pie)
    endif()
    if(QMR_UNWRAPPED_LINKER)
      qmr_link_wraps(${executable} wraps)
      if(NOT wraps)
        target_link_options(${executable} PRIVATE -fuse-ld=${QMR_UNWRAPPED_LINKER})
      endif()
    endif()
  endforeach()
endfunction()

# Completes the executables that several tests share (qmr_add_test EXECUTABLE): a test's
# own link options would be lost in its object library, so they are refused; and the
# listing fails on a suite that none of the sharing tests' sources defines. Called once,
# after every component is added.
function(qmr_finish_shared_tests)
  get_property(executables GLOBAL PROPERTY QMR_SHARED_TEST_EXECUTABLES)
  foreach(executable IN LISTS executables)
    get_property(members GLOBAL PROPERTY QMR_TEST_MEMBERS_${executable})
    foreach(member IN LISTS members)
      get_target_property(options ${member} LINK_OPTIONS)
      get_target_property(build_options ${member} QMR_BUILD_LINK_OPTIONS)
      if(NOT "${options}" STREQUAL "${build_options}")
        message(FATAL_ERROR "${member} shares ${executable} but has link options of its own (${options}): "
                            "give them to ${executable}, or let ${member} have its own executable")
      endif()
      # An object library linked in acts on the whole executable (an interposed
      # routine, say): every test sharing it must link the same ones, and the
      # executable links them itself.
      get_target_property(libraries ${member} LINK_LIBRARIES)
      set(objects "")
      foreach(library IN LISTS libraries)
        if(TARGET ${library})
          get_target_property(type ${library} TYPE)
          if(type STREQUAL "OBJECT_LIBRARY")
            list(APPEND objects ${library})
          endif()
        endif()
      endforeach()
      list(SORT objects)
      if(NOT DEFINED first_member)
        set(first_member ${member})
        set(first_objects "${objects}")
      elseif(NOT objects STREQUAL first_objects)
        message(FATAL_ERROR "${member} links the object libraries [${objects}], ${first_member} [${first_objects}]: "
                            "tests that share ${executable} must link the same")
      endif()
    endforeach()
    unset(first_member)
    # An object library's objects reach only the target that links it directly, not the
    # executable that links the test's own object library.
    if(first_objects)
      target_link_libraries(${executable} PRIVATE ${first_objects})
    endif()
    file(APPEND ${CMAKE_BINARY_DIR}/test_executables/${executable}_members.cmake
      "qmr_check_suites_claimed(\"\${EXECUTABLE}\" [==[${CMAKE_SOURCE_DIR}]==] [==[${CMAKE_BINARY_DIR}]==])\n")
  endforeach()
endfunction()
