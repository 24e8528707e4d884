#!/usr/bin/env bash
# The built program as its run command starts it, on the test display: with no stored
# ROM it brings the renderer up on the window, shuts down again and exits with 0.
# Arguments: the program, then the folder it runs in.
set -uo pipefail
program=$1
folder=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
err="$home/stderr.txt"
(cd "$folder" && HOME="$home" SDL_AUDIODRIVER=dummy timeout 300 "$program" --skip-launcher 2>"$err" >/dev/null)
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
