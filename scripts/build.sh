#!/usr/bin/env bash
# Builds the program, optimised, into build/release.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QMR_BUILD_DIR:-$root/build/release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQMR_BUILD_TESTS=OFF "$@"
cmake --build "$build"
