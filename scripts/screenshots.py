#!/usr/bin/env python3
"""The README's pictures, taken from the real program on a virtual display.

The test build's program for the synthetic cartridge starts twice on a virtual display
of its own with Mesa's software Vulkan device. The first start has no ROM stored: its
launcher's "Select ROM" opens the setup prompt. The second starts from a fresh
application folder that holds the cartridge as the launcher stores it and one mod (a
manifest alone, in a folder of the mods folder): a user's keys and clicks lead from the
launcher to the settings menu's six tabs, the General tab with a slider focused and the
Controls tab with the controller's bindings as it opens, then the keyboard's with a slot
being rebound. Each screen is read back from the window once it has settled, and the
program is then asked to quit, which it must do with status 0.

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
import time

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

# Where a user clicks, in window pixels at WIDTH x HEIGHT: the settings menu's tabs,
# whose header keeps its place on every tab, and on the Controls tab its "Keyboard" /
# "Controller" button (the tab opens on the controller) and the first binding slot.
TAB_CONTROLS = (311, 169)
TAB_GRAPHICS = (422, 169)
TAB_SOUND = (525, 169)
TAB_MODS = (615, 169)
TAB_DEBUG = (707, 169)
CONTROLS_DEVICE = (223, 221)
FIRST_BINDING = (646, 291)
# Shares of the pixels: a whole screen's change, and the device toggle's (about 0.6 %).
SCREEN_SHARE = 0.01
DEVICE_SHARE = 0.002
# The user's steps: key presses (xdotool names) and clicks, then the picture of the
# screen they lead to, and optionally the share of the pixels by which that picture
# differs from every other (a whole screen's change, SCREEN_SHARE, by default). From the
# launcher, whose "Start game" has the focus, the keys open the settings on the General
# tab with "Close" focused and go down to the first slider. Shown the keyboard's
# bindings, a click on a binding slot starts its rebinding, and the slot stays marked
# until the next key, which becomes the binding (here before the next tab's click).
STEPS = (
    (("Down", "Down", "Return", "Down", "Down"), "config-general"),
    ((TAB_CONTROLS,), "config-controls-controller"),
    # The devices' lists differ in the bindings' pictures and the device button's word.
    ((CONTROLS_DEVICE, FIRST_BINDING), "config-controls", DEVICE_SHARE),
    (("x", TAB_GRAPHICS), "config-graphics"),
    ((TAB_SOUND,), "config-sound"),
    ((TAB_MODS,), "config-mods"),
    ((TAB_DEBUG,), "config-debug"),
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


def act(p, action):
    if isinstance(action, str):
        subprocess.run(["xdotool", "key", action], check=True)
    else:
        e2e.click(p, *action)


def take_setup_prompt(program, build_dir, cartridge, args):
    """The launcher of a first start, no ROM stored yet, with the setup prompt that its
    focused "Select ROM" opens."""
    home, app = e2e.fresh_home(cartridge)
    try:
        os.remove(os.path.join(app, "qmr-us-v80.z64"))
        with e2e.running(program, build_dir, home, args) as p:
            first = e2e.open_launcher(p)
            act(p, "Return")
            picture = e2e.steady_picture(p, "the setup prompt", lambda image: not alike(image, first))
            e2e.quit_program(p)
        return picture
    finally:
        shutil.rmtree(home, ignore_errors=True)


def take(build_dir):
    """The pictures, by name, in the order a user meets them."""
    program = os.path.join(build_dir, "bin", "quillmoor_synthetic")
    cartridge = os.path.join(build_dir, "synthetic", "quillmoor-test.z64")
    for path in (program, cartridge):
        if not os.path.exists(path):
            raise e2e.Failure("%s is missing: build the tests first (scripts/test.sh -N)" % path)
    args = ("--window-width", str(WIDTH), "--window-height", str(HEIGHT))
    pictures = {"launcher-setup": take_setup_prompt(program, build_dir, cartridge, args)}
    home, app = e2e.fresh_home(cartridge)
    try:
        mod = os.path.join(app, "mods", MOD_MANIFEST["id"])
        os.makedirs(mod)
        with open(os.path.join(mod, "mod.json"), "w") as f:
            json.dump(MOD_MANIFEST, f, indent=4)
        with e2e.running(program, build_dir, home, args) as p:
            pictures["launcher"] = e2e.open_launcher(p)
            previous = pictures["launcher"]
            for actions, name, *share in STEPS:
                shown = previous
                for action in actions:
                    act(p, action)
                    time.sleep(e2e.UI_KEY_PAUSE)
                previous = e2e.steady_picture(p, name, lambda image: not alike(image, shown, *share))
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
