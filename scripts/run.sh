#!/usr/bin/env bash
# Builds the program and runs it; arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QMR_BUILD_DIR:-$root/build/release}
QMR_BUILD_DIR=$build "$root/scripts/build.sh"
# The program finds its resources (the "assets" folder, the controller mapping
# database) in the folder it runs in, which is the build folder.
cd "$build"
exec "$build/bin/quillmoor" "$@"
