#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer (the tests' own
# sources with AddressSanitizer alone: the code under test keeps both) and runs them
# headless: a virtual X display for window tests, Mesa's software Vulkan device
# (lavapipe) for GPU tests, SDL's dummy audio driver. Extra arguments go to ctest
# (for example -L unit, or -R Scheduler).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QMR_TEST_BUILD_DIR:-$root/build/test}
jobs=${QMR_JOBS:-$(nproc)}
# One compile more than the cores keeps them busy while a step reads its sources or writes
# its object (of two cold builds side by side, on two cores each, the one with three jobs
# took 7% less time than the one with two).
build_jobs=${QMR_JOBS:-$(( $(nproc) + 1 ))}

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DQMR_SANITIZE=ON -DQMR_BUILD_TESTS=ON -DQMR_BUILD_BENCHMARKS=ON \
  -DQMR_TEST_SOURCE_OPTIONS="-O0;-g0;-fno-sanitize=undefined" -DQMR_LINKER=gold -DQMR_UNWRAPPED_LINKER=lld
cmake --build "$build" -j "$build_jobs"

# shellcheck source=headless.sh
. "$root/scripts/headless.sh"
trap headless_stop EXIT
headless_start
# The software device's compiled shaders are kept in one folder for the whole run, also
# for the tests that give the program a fresh home folder: most suites build the same
# pipelines, and compiling them again is most of a drawing suite's time on few cores.
export MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-$build/mesa-shader-cache}
export GTEST_DEATH_TEST_STYLE=threadsafe
# The sanitizer's allocator keeps the memory that a test frees instead of handing it
# back to the system as it goes: each hand-back flushes the TLBs of every core the
# process ran on, which took a third of the CPU time of the software device's shader
# compiles. Nothing is checked less: freed blocks still wait in the quarantine.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:allocator_release_to_os_interval_ms=-1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The whole-program runs each claim 5 GB of this (their RESOURCE_GROUPS): the memory
# free now, less 2 GB for the other tests, and room for one run at least.
free_gb=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
memory_gb=$(( free_gb > 7 ? free_gb - 2 : 5 ))
printf '{"version": {"major": 1, "minor": 0}, "local": [{"memory_gb": [{"id": "0", "slots": %d}]}]}\n' \
  "$memory_gb" > "$build/test-resources.json"

ctest --test-dir "$build" -j "$jobs" --resource-spec-file "$build/test-resources.json" \
  --output-on-failure --timeout 600 "$@"
