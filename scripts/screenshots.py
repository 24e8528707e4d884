#!/usr/bin/env python3
"""The README's pictures, taken from the real program on a virtual display.

The test build's program for the synthetic cartridge starts from a fresh application
folder that holds the cartridge as the launcher stores it and one mod (a manifest alone,
in a folder of the mods folder), on a virtual display of its own with Mesa's software
Vulkan device. A user's clicks lead from the launcher to the settings menu's General,
Graphics, Controls (the controller's bindings as the tab opens, then the keyboard's)
and Mods tabs; each screen is read back from the window once it has settled (Escape
leads back to the launcher between them), and the program is then asked to quit,
which it must do with status 0.

usage: screenshots.py [--check] [BUILD_DIR]

BUILD_DIR is a built test build (build/test by default). A picture that is blank (a
single colour), or two that are alike, fail the run either way. Without --check the
pictures are written into docs/images/, to be committed. With --check they are written
into a temporary folder (kept when the check fails), and the run also fails when one
differs from the committed picture of its name by more than the tolerance below.

The tolerance: a pixel differs when one of its channels differs by more than
PIXEL_TOLERANCE; a picture differs when more than PIXEL_SHARE of its pixels differ.
Software rendering and font rasterising may move single edge pixels by a few levels on
another machine, which stays below the channel tolerance; a changed screen (another
tab, a moved or resized element, a changed line of text or a changed word of a few
letters: about a hundred pixels) changes more pixels than the share allows.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "src", "main"))

import end_to_end_test as e2e  # noqa: E402  (the one whole-program driver)

IMAGES = os.path.join(ROOT, "docs", "images")
PIXEL_TOLERANCE = 48
PIXEL_SHARE = 0.000025  # of 1600 x 960 pixels: 38
# The window's size, given on the command line so that the pictures do not depend on
# the program's default.
WIDTH, HEIGHT = 1600, 960

# The mod the Mods tab lists: a manifest and nothing else.
MOD_MANIFEST = {
    "game_id": "quillmoor",
    "id": "readme_example",
    "display_name": "Example Mod",
    "short_description": "A mod that is only a manifest.",
    "description": "Shown in the README: a mod in the mods folder is listed in the Mods tab.",
    "version": "1.0.0",
    "authors": ["Quillmoor"],
    "minimum_recomp_version": "0.1.0",
}

# Where a user clicks, in window pixels at WIDTH x HEIGHT: the launcher's buttons, and
# the settings menu's tabs where the General tab (and the Graphics and Mods tabs) lay
# the menu out and where the Controls tab, whose list is longer, does.
LAUNCHER_CONTROLS = (800, 469)
LAUNCHER_SETTINGS = (800, 526)
LAUNCHER_MODS = (800, 583)
TAB_GENERAL = (179, 212)
TAB_GRAPHICS = (383, 212)
TAB_MODS = (561, 212)
TAB_CONTROLS_ITSELF = (279, 136)
# The Controls tab's "Keyboard" / "Controller" button: the tab opens on the controller.
CONTROLS_DEVICE = (334, 200)
# Shares of the pixels: a whole screen's change, and the device toggle's (about 0.6 %).
SCREEN_SHARE = 0.01
DEVICE_SHARE = 0.002
# The user's steps: clicks, or Escape (which closes the settings menu and goes back to
# the launcher), then the picture of the screen they lead to, or None when they lead
# back to the launcher, and optionally the share of the pixels by which that picture
# differs from every other (a whole screen's change, SCREEN_SHARE, by default). Opened
# from the launcher, the settings menu puts the input focus on its "Close" button or not
# depending on whether the click's press and release came in one UI frame; a click on
# the tab shown takes the focus to the tab, so that every picture shows the same.
STEPS = (
    ((LAUNCHER_SETTINGS, TAB_GENERAL), "config-general"),
    ((TAB_GRAPHICS,), "config-graphics"),
    (("Escape",), None),
    ((LAUNCHER_CONTROLS, TAB_CONTROLS_ITSELF), "config-controls-controller"),
    # The devices' lists differ in the bindings' pictures and the device button's word.
    ((CONTROLS_DEVICE,), "config-controls", DEVICE_SHARE),
    (("Escape",), None),
    ((LAUNCHER_MODS, TAB_MODS), "config-mods"),
)

# The shares the steps give, by picture.
SHARES = {step[1]: step[2] for step in STEPS if len(step) > 2}


def alike(image, other, share=SCREEN_SHARE):
    """Whether two pictures show one screen: no more than `share` of their pixels differ
    (a sample of them for a whole screen's change, every one for a smaller share)."""
    return not e2e.differs(image, other, share, step=4 if share >= SCREEN_SHARE else 1)


def software_vulkan():
    """Mesa's software device, as the pictures were made with it."""
    for name in sorted(os.listdir("/usr/share/vulkan/icd.d")) if os.path.isdir("/usr/share/vulkan/icd.d") else []:
        if name.startswith("lvp_icd"):
            path = os.path.join("/usr/share/vulkan/icd.d", name)
            os.environ["VK_ICD_FILENAMES"] = path
            os.environ["VK_DRIVER_FILES"] = path
            return
    raise e2e.Failure("Mesa's software Vulkan device (mesa-vulkan-drivers) is not installed")


def take(build_dir):
    """The pictures, by name, in the order a user meets them."""
    program = os.path.join(build_dir, "bin", "quillmoor_synthetic")
    cartridge = os.path.join(build_dir, "synthetic", "quillmoor-test.z64")
    for path in (program, cartridge):
        if not os.path.exists(path):
            raise e2e.Failure("%s is missing: build the tests first (scripts/test.sh -N)" % path)
    home, app = e2e.fresh_home(cartridge)
    try:
        mod = os.path.join(app, "mods", MOD_MANIFEST["id"])
        os.makedirs(mod)
        with open(os.path.join(mod, "mod.json"), "w") as f:
            json.dump(MOD_MANIFEST, f, indent=4)
        pictures = {}
        args = ("--window-width", str(WIDTH), "--window-height", str(HEIGHT))
        with e2e.running(program, build_dir, home, args) as p:
            pictures["launcher"] = e2e.open_launcher(p)
            previous = pictures["launcher"]
            for actions, name, *share in STEPS:
                for i, action in enumerate(actions):
                    if isinstance(action, str):
                        subprocess.run(["xdotool", "key", action], check=True)
                    else:
                        e2e.click(p, *action)
                    shown = previous
                    if name is None:
                        condition = e2e.shows_launcher
                    elif i == 0:
                        condition = lambda image: not alike(image, shown, *share)
                    else:
                        condition = lambda image: True
                    previous = e2e.steady_picture(p, name or "the launcher again", condition)
                if name is not None:
                    pictures[name] = previous
            e2e.quit_program(p)
        return pictures
    finally:
        shutil.rmtree(home, ignore_errors=True)


def check(pictures, folder, against_committed):
    """The faults of the pictures: blank, alike, or (when `against_committed`) not the
    committed ones."""
    faults = []
    names = list(pictures)
    for name in names:
        fault = e2e.blank(pictures[name])
        if fault is not None:
            faults.append("%s shows %s" % (name, fault))
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            if alike(pictures[a], pictures[b], min(SHARES.get(a, SCREEN_SHARE), SHARES.get(b, SCREEN_SHARE))):
                faults.append("%s and %s are alike" % (a, b))
    for name in names if against_committed else ():
        committed = os.path.join(IMAGES, name + ".png")
        if not os.path.exists(committed):
            faults.append("docs/images/%s.png is not committed" % name)
        elif e2e.differs(pictures[name], e2e.load_png(committed), PIXEL_SHARE, PIXEL_TOLERANCE, step=1):
            faults.append("%s differs from docs/images/%s.png (new picture: %s)"
                          % (name, name, os.path.join(folder, name + ".png")))
    return faults


def main(argv):
    checking = "--check" in argv
    rest = [a for a in argv if a != "--check"]
    if len(rest) > 1 or any(a.startswith("-") for a in rest):
        sys.exit(__doc__)
    build_dir = os.path.abspath(rest[0] if rest else os.path.join(ROOT, "build", "test"))
    # As the test command runs the sanitizer build: the leak check at exit knows what
    # the system's libraries keep.
    os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:strict_string_checks=1:allocator_release_to_os_interval_ms=-1")
    os.environ.setdefault("LSAN_OPTIONS", "suppressions=%s:print_suppressions=0" % os.path.join(ROOT, "tests", "lsan.supp"))
    with e2e.own_display():
        software_vulkan()
        pictures = take(build_dir)
    folder = tempfile.mkdtemp(prefix="qmr-screenshots-") if checking else IMAGES
    faults = check(pictures, folder, checking)
    if faults and not checking:
        print("FAILED, nothing written:\n  " + "\n  ".join(faults), file=sys.stderr)
        return 1
    os.makedirs(folder, exist_ok=True)
    for name, image in pictures.items():
        e2e.save_png(image, os.path.join(folder, name + ".png"))
    if not checking:
        print("wrote %s" % ", ".join("docs/images/%s.png" % name for name in pictures))
        return 0
    if faults:
        print("FAILED:\n  " + "\n  ".join(faults), file=sys.stderr)
        print("the new pictures are in %s; if the screens changed on purpose, run scripts/screenshots.py and "
              "commit docs/images" % folder, file=sys.stderr)
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    print("passed: %d pictures match docs/images" % len(pictures))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except e2e.Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
