#!/usr/bin/env bash
# Builds the thread-heavy unit suites with ThreadSanitizer and runs them: the console
# OS, the runtime core, and the renderer's queues and workers. A race (or any other
# ThreadSanitizer report) fails the run, unless a rule in tests/tsan.supp names the
# library it is in. The build has a folder of its own (build/tsan) and builds only
# these test executables; ThreadSanitizer and AddressSanitizer cannot share a process.
# Extra arguments go to every executable (for example --gtest_filter='WorkloadRing.*'
# or --gtest_repeat=20).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QMR_TSAN_BUILD_DIR:-$root/build/tsan}
jobs=${QMR_JOBS:-$(nproc)}
suppressions=$root/tests/tsan.supp
executables=(
  zaduzudavov_all_tests  # the console OS: threads, message queues, timers, events
  vuviraved_core_tests   # the runtime core
  ve64_hle_unit_tests    # the renderer's workload and present queues
  ve64_render_unit_tests # the renderer's workers, uploaders and texture cache
)

# A rule names a library, never a function or a source file of ours: one that hid a
# function would hide the same race in our own code.
bad_rules=$(grep -vE '^[[:space:]]*(#|$)' "$suppressions" | grep -vE '^[a-z_]+:lib[A-Za-z0-9_+.-]*$' || true)
if [ -n "$bad_rules" ]; then
  echo "tests/tsan.supp: a rule must name a library (race:libname):" >&2
  echo "$bad_rules" >&2
  exit 1
fi

start=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DQMR_TSAN=ON -DQMR_SANITIZE=OFF -DQMR_BUILD_TESTS=ON -DQMR_BUILD_BENCHMARKS=OFF \
  -DQMR_TEST_SOURCE_OPTIONS="-O0;-g1" -DQMR_LINKER=gold -DQMR_UNWRAPPED_LINKER=lld >/dev/null
cmake --build "$build" -j "$jobs" --target "${executables[@]}"
built=$(date +%s)

export GTEST_DEATH_TEST_STYLE=threadsafe
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Every report is printed (none stops the run), and a process that printed one exits
# with 66, which fails its death tests as well.
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$suppressions:print_suppressions=0:halt_on_error=0:exitcode=66:second_deadlock_stack=1}

logs=$build/logs
rm -rf "$logs"
mkdir -p "$logs"
run_one() {
  local name=$1
  shift
  local path
  path=$(find "$build/tests" -type f -name "$name" -perm -u+x | head -n1)
  if [ -z "$path" ]; then
    echo "$name: not built" >"$logs/$name.log"
    echo 127 >"$logs/$name.rc"
    return
  fi
  local rc=0
  (cd "$(dirname "$path")" && "$path" "$@") >"$logs/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$name.rc"
}

# At most `jobs` executables at a time.
running=0
for name in "${executables[@]}"; do
  run_one "$name" "$@" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
for name in "${executables[@]}"; do
  rc=$(cat "$logs/$name.rc")
  reports=$(grep -c '^WARNING: ThreadSanitizer:' "$logs/$name.log" || true)
  summary=$(grep -E '^\[  (PASSED|FAILED)  \]' "$logs/$name.log" | head -n2 | tr '\n' ' ' || true)
  if [ "$rc" != 0 ] || [ "$reports" != 0 ]; then
    failed=1
    echo "FAIL $name (exit $rc, $reports ThreadSanitizer reports) $summary"
    grep -E -A30 '^WARNING: ThreadSanitizer:' "$logs/$name.log" | head -n 200 || true
    grep -E '^\[  FAILED  \]' "$logs/$name.log" || true
  else
    echo "ok   $name $summary"
  fi
done
finished=$(date +%s)
echo "ThreadSanitizer: build $((built - start)) s, run $((finished - built)) s; logs in $logs"
exit "$failed"
