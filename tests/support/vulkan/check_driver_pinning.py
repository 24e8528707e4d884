#!/usr/bin/env python3
"""Fails when a case of the suite would let the Vulkan loader unload a library.

Usage: check_driver_pinning.py BUILD_DIR

The loader unloads its driver and implicit layers when its last instance goes; a block
they still hold is then reported at exit with no module for the leak rules to name, on
some processors and not on others. So every process the suite starts must keep them:
- a test executable of the build exports the interposed dlclose (tests/support/src/
  driver_leaks.cpp), which every test and benchmark executable links;
- a case run by a script starts a program of the build (the program links no test
  support), which the script starts with the libraries that driver-preload names: that
  list must hold the sanitizer runtimes the program links and every driver the loader is
  pointed at.

The cases are the ones ctest runs (its own listing of the build), so a new executable or
script case is checked the day it is added. Each fault names the case and the file."""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER_PRELOAD = os.path.join(HERE, "driver-preload")


def is_elf(path):
    try:
        with open(path, "rb") as handle:
            return handle.read(4) == b"\x7fELF"
    except OSError:
        return False


def inside(path, folder):
    return os.path.commonpath([os.path.abspath(path), folder]) == folder


def exports_dlclose(path):
    listing = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True)
    if listing.returncode != 0:
        return False
    return any(line.split()[-1:] == ["dlclose"] for line in listing.stdout.splitlines())


def driver_libraries():
    """The library files of the drivers the loader is pointed at, as their manifests name them."""
    files = os.environ.get("VK_DRIVER_FILES") or os.environ.get("VK_ICD_FILENAMES") or ""
    names = []
    for manifest in filter(None, files.split(":")):
        with open(manifest, encoding="utf-8") as handle:
            library = json.load(handle).get("ICD", {}).get("library_path")
        if library:
            names.append(os.path.basename(library))
    return names


def preload_faults(program, drivers):
    result = subprocess.run([DRIVER_PRELOAD, program], capture_output=True, text=True)
    if result.returncode != 0:
        return ["driver-preload fails on it: %s" % result.stderr.strip()]
    preloaded = [os.path.basename(p) for p in result.stdout.split()]
    faults = []
    linked = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    if "libasan.so" in linked and not any(p.startswith("libasan.so") for p in preloaded):
        faults.append("the preload lacks the sanitizer runtime it links")
    faults += ["the preload does not reach the driver %s" % d for d in drivers if d not in preloaded]
    return faults


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    build = os.path.abspath(argv[0])
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True)
    if listing.returncode != 0:
        print("FAILED: ctest could not list the cases:\n" + listing.stderr, file=sys.stderr)
        return 1
    tests = json.loads(listing.stdout)["tests"]
    drivers = driver_libraries()
    if not drivers:
        print("FAILED: no Vulkan driver manifest is set (VK_DRIVER_FILES): run under scripts/test.sh", file=sys.stderr)
        return 1

    checked = {}
    faults = []
    executables = programs = 0
    for test in tests:
        command = test.get("command") or []
        if not command:
            continue
        name = test["name"]
        first = command[0]
        if is_elf(first) and inside(first, build):
            if first not in checked:
                checked[first] = exports_dlclose(first)
                executables += 1
            if not checked[first]:
                faults.append("%s: %s does not export the interposed dlclose (link test_driver_leaks)"
                              % (name, os.path.relpath(first, build)))
            continue
        # A script, an interpreter or a tool of the system (spirv-val, which makes no
        # Vulkan instance): the programs of the build it is given are started with the
        # preload.
        for argument in command[1:]:
            if not (os.path.isfile(argument) and is_elf(argument) and inside(argument, build)):
                continue
            key = ("preload", argument)
            if key not in checked:
                checked[key] = preload_faults(argument, drivers)
                programs += 1
            faults += ["%s: %s: %s" % (name, os.path.relpath(argument, build), f) for f in checked[key]]

    if executables == 0:
        print("FAILED: the listing holds no test executable of %s" % build, file=sys.stderr)
        return 1
    if faults:
        print("FAILED: these cases would unload the Vulkan driver before the leak check:\n  " + "\n  ".join(faults),
              file=sys.stderr)
        return 1
    print("passed: %d test executables export the interposer, %d programs started by scripts get the preload"
          % (executables, programs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
