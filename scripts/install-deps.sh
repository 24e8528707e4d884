#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev
  # links the test executables that wrap no routine
  lld
  # libraries the program links
  libsdl2-dev libfreetype-dev nlohmann-json3-dev libzstd-dev libxxhash-dev
  libstb-dev libfmt-dev spirv-headers libvulkan-dev libvulkan-volk-dev
  libconcurrentqueue-dev libimgui-dev zlib1g-dev libminizip-dev libasmjit-dev
  libpugixml-dev libx11-dev
  # the file chooser the launcher opens to choose the ROM
  zenity
  # fonts the UI engine tests measure and the UI ships in its assets
  fonts-dejavu-core
  fonts-lato
  # shader compilers used at build time
  glslang-tools spirv-tools spirv-cross libspirv-cross-c-shared-dev
  # builds the UI's prompt font at build time
  python3-fonttools
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # compiles shader source at run time, for the raster specialisation benchmark only
  libshaderc-dev
  libcapstone-dev libunicorn-dev gcc-mips-linux-gnu binutils-mips-linux-gnu
  qemu-user
  # headless display, software Vulkan device, audio
  xvfb xauth mesa-vulkan-drivers vulkan-tools vulkan-validationlayers
  # the whole-program test: keyboard events on the display, window read-back, the window
  # list, its driver
  xdotool x11-apps x11-utils python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All build and test packages are installed."
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
# The package lists of a fresh machine may be empty or stale.
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
