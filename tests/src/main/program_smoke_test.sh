#!/usr/bin/env bash
# The built program as its run command starts it, on the test display: with no stored
# ROM it brings the renderer up on the window and opens the launcher; asked to close
# (SIGTERM, which reaches it as a quit request, as closing the window does) it shuts
# down again and exits with 0.
# Arguments: the program, then the folder it runs in.
set -uo pipefail
program=$1
folder=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
err="$home/stderr.txt"
# The program links no test support: the Vulkan driver and layers are preloaded beside
# the sanitizer runtime, so that they stay loaded until exit and the suite's leak rules
# can name what they keep.
preload=$("$(dirname "$0")/../../support/vulkan/driver-preload" "$program")
(cd "$folder" && HOME="$home" SDL_AUDIODRIVER=dummy LD_PRELOAD="$preload" \
  exec timeout 300 "$program" --skip-launcher 2>"$err" >/dev/null) &
pid=$!
for _ in $(seq 1 1200); do
  if grep -qxF "[QMR] VE64 setup result: 0, graphics API: 1" "$err" 2>/dev/null; then
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
# A few frames of the launcher, then the quit request.
sleep 2
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
  echo "the program exited with $status" >&2
  cat "$err" >&2
  exit 1
fi
if ! grep -qxF "[QMR] VE64 setup result: 0, graphics API: 1" "$err"; then
  echo "the renderer did not come up" >&2
  cat "$err" >&2
  exit 1
fi
if grep -q "Failed to open" "$err"; then
  echo "a UI resource is missing" >&2
  cat "$err" >&2
  exit 1
fi
