# Sourced by the scripts that run windows and Vulkan code headless (test.sh, bench.sh).
# headless_start: when no display is set, starts a virtual X display (ended by
# headless_stop, which the caller runs on exit), and points the Vulkan loader at Mesa's
# software device (lavapipe) when it is installed; SDL's audio goes to its dummy driver
# unless one is chosen.
headless_xvfb_pid=""
headless_stop() { [ -n "$headless_xvfb_pid" ] && kill "$headless_xvfb_pid" 2>/dev/null || true; }
headless_start() {
  if [ -z "${DISPLAY:-}" ]; then
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    headless_xvfb_pid=$!
    for _ in $(seq 1 100); do
      [ -s "$display_file" ] && break
      sleep 0.1
    done
    if [ ! -s "$display_file" ]; then
      echo "Xvfb did not start" >&2
      exit 1
    fi
    export DISPLAY=":$(head -n1 "$display_file")"
    rm -f "$display_file"
  fi
  local icd
  icd=$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n1 || true)
  if [ -n "$icd" ]; then
    export VK_ICD_FILENAMES="$icd"
    export VK_DRIVER_FILES="$icd"
  fi
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
}
