# Compiler settings shared by every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program(QMR_CCACHE ccache)
if(QMR_CCACHE)
  # The launcher says what the cache is told and why; debug info and __FILE__ name the
  # checkout's files relative to it, so that a clone in another folder hits the cache.
  set(qmr_launcher ${CMAKE_CURRENT_LIST_DIR}/ccache-launcher.sh ${CMAKE_SOURCE_DIR} ${QMR_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${qmr_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${qmr_launcher})
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                      -fdebug-prefix-map=${CMAKE_SOURCE_DIR}/=)
endif()

# Game arithmetic must take the console's float steps: no contraction into fused
# multiply-adds and no fast-math reassociation anywhere.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

if(QMR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer keeps its own shadow memory and cannot share a process with
# AddressSanitizer: a build takes one or the other (scripts/tsan.sh makes this one).
if(QMR_TSAN)
  if(QMR_SANITIZE)
    message(FATAL_ERROR "QMR_TSAN and QMR_SANITIZE exclude each other: configure a build folder for each")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Options for the sources of the test executables only, not for the libraries they
# check: the sanitizer build passes -O0 -g0. A test's own code is checks and fixtures
# that run once; optimising it and writing its line tables cost a fifth of its compile
# time, and the code under test keeps the build type's options.
set(QMR_TEST_SOURCE_OPTIONS "" CACHE STRING "Compile options for the test sources, after the build type's")

# The linker, by its -fuse-ld name (empty: the compiler's default). The test build links
# with GNU gold: it links the large sanitizer executables in about half the time of the
# default linker, and like it wraps (--wrap) only references from other objects, which
# the tests that wrap game routines rely on; lld also redirects references inside the
# object that defines the wrapped routine.
set(QMR_LINKER "" CACHE STRING "Linker passed as -fuse-ld=<name>, or empty for the default")
if(QMR_LINKER)
  add_link_options(-fuse-ld=${QMR_LINKER})
endif()
# The linker of the test and benchmark executables that wrap no routine, where that
# difference does not matter (empty: QMR_LINKER for them too). The test build takes
# lld, which links a sanitizer test executable in about two thirds of gold's time.
set(QMR_UNWRAPPED_LINKER "" CACHE STRING "Linker passed as -fuse-ld=<name> to executables that wrap nothing")

# Precompiled headers: a target whose sources all parse the same large headers parses
# them once, and its sources load the result. Worth it where the shared headers are
# most of a source's compile time (the renderer's state header for three renderer
# libraries, the UI engine's for the menus, GoogleTest's for every test batch); where a source's own code or its own headers
# dominate, loading the large precompiled file costs as much as it saves (measured for
# the game, the mod system and the render interface, which parse theirs).
option(QMR_PRECOMPILED_HEADERS "Precompile the headers most sources of a target include" ON)

# qmr_precompile_headers(<target> <header>...): the headers, in angle brackets or quoted
# as the target's sources include them, precompiled once for the target and put first
# in each of its C++ sources. A header listed must be one that the sources include
# anyway, so that the build without precompiled headers compiles the same.
function(qmr_precompile_headers target)
  if(QMR_PRECOMPILED_HEADERS)
    # For the C++ sources only: a C source of the target keeps its own includes.
    set(headers "")
    foreach(header IN LISTS ARGN)
      string(REPLACE ">" "$<ANGLE-R>" header "${header}")
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()
