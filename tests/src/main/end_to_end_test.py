#!/usr/bin/env python3
"""The whole program on the synthetic cartridge, as a user runs it.

The real program (configured to accept the synthetic cartridge's digest) starts from a
fresh application folder holding the cartridge as the launcher stores it, on the test
display, with SDL's disk audio driver writing what the program plays into a file. Keyboard
events reach it through the display (xdotool). The test passes when the game boots
through its boot screen and logos to the title by itself, the window shows the game's
picture at the title (neither a single colour nor the launcher), the keys lead from the
title through the character select and the game select to the track select and from
there into the race on the cartridge's track, the player's car drives off when the
accelerator is held, the race's picture differs from the title's and shows the track in
its lower half rather than the sky, the game runs at least
300 frames, the game's sound has reached the audio output by then, and a quit request
ends the program with status 0 and a valid save file. QMR_E2E_PICTURES=folder keeps the
pictures of the title and the race there.

usage: end_to_end_test.py PROGRAM BUILD_DIR CARTRIDGE
"""
import array
import collections
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# Every wait is counted in game frames, so that a slow machine only makes the run slower:
# a step fails when the game has run this many frames past its start without reaching
# it. The one wall-clock bound is this backstop over the whole run, start-up included,
# kept inside the ctest time-out; it is reported with the last frame reached.
BACKSTOP = 400.0
# Ending after the quit request may take what is left of the backstop, and at least this
# (under the leak checker the exit takes several seconds even on a quiet machine).
QUIT_AT_LEAST = 20.0
# The steps' bounds in game frames, a few times what each takes: the window opens with
# the first frames, the boot screen and the logos reach the title by themselves, the
# renderer's queues let the window's picture trail the game by some frames, and a menu
# answers a press within its transition.
BOUND_WINDOW = 120
BOUND_TITLE = 3000
BOUND_PICTURE = 240
BOUND_MENUS = 1500
BOUND_DRIVE = 1500
FRAMES_NEEDED = 300
SAVE_BYTES = 2048  # 16 kbit EEPROM
# What the audio output received counts as sound above this peak (full scale is 1.0)
# and with more distinct sample values than this; silence is all zeros.
SOUND_PEAK = 0.01
SOUND_VALUES = 64


# Game modes and menus as the frame trace names them.
MODE_MENU = 1
MODE_GAME = 0
TITLE, LOGOS, CHARACTER_SELECT, GAME_SELECT, TRACK_SELECT = 0, 1, 3, 19, 15
# The keyboard's default mapping: Space is A, S pushes the stick down.
KEY_A = "space"
KEY_DOWN = "s"


DRIVER_PRELOAD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "vulkan",
                              "driver-preload")


class Failure(Exception):
    pass


def at_menu(frame, menu):
    return frame is not None and frame[1] == MODE_MENU and frame[2] == menu


class Program:
    def __init__(self, program, build_dir, home):
        self.home = home
        self.log_path = os.path.join(home, "stderr.txt")
        self.audio_path = os.path.join(home, "audio.raw")
        env = dict(os.environ)
        # The program links no test support: the Vulkan driver and layers are preloaded
        # beside the sanitizer runtime, so that they stay loaded until exit and the
        # suite's leak rules can name what they keep.
        preload = subprocess.run([DRIVER_PRELOAD, program], capture_output=True, text=True, check=True).stdout.strip()
        env.update({
            "LD_PRELOAD": preload,
            "HOME": home,
            "QMR_TRACE_FRAMES": "1",
            "SDL_AUDIODRIVER": "disk",
            "SDL_DISKAUDIOFILE": self.audio_path,
        })
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([program, "--skip-launcher"], cwd=build_dir, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.started = time.monotonic()
        self.window = None
        self.frames = []  # (frame, mode, menu, level, has_player, x, y, z)
        self.read_at = 0

    def text(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def poll(self):
        if self.process.poll() is not None:
            raise Failure("the program ended early with status %d" % self.process.returncode)
        if time.monotonic() - self.started > BACKSTOP:
            raise Failure("the run took longer than its %d s backstop (last frame: %s)" % (BACKSTOP, self.last()))
        # Only what the program wrote since the last read.
        self.log.flush()
        with open(self.log_path, "rb") as f:
            f.seek(self.read_at)
            new = f.read()
        lines = new.split(b"\n")
        # A line still being written stays for the next read.
        self.read_at += len(new) - len(lines[-1])
        for raw in lines[:-1]:
            line = raw.decode("utf-8", "replace")
            # The renderer's guard over the game's display lists speaks only of a list
            # that went wrong (a sub-list command it could not run, a runaway, an abort).
            if line.startswith("[QMR-DL]"):
                raise Failure("the renderer reported a display list of the game: %s" % line)
            if line.startswith("[QMR] frame "):
                p = line.split()
                # [QMR] frame N mode M menu K level L player P x y z
                self.frames.append((int(p[2]), int(p[4]), int(p[6]), int(p[8]), int(p[10]),
                                    float(p[11]), float(p[12]), float(p[13])))

    def frame(self):
        """The number of the last game frame seen, -1 before the first."""
        return self.frames[-1][0] if self.frames else -1

    def wait_for(self, what, condition, frames=None):
        """Until `condition` holds; fails once the game has run `frames` more frames
        without it (with no bound but the backstop when `frames` is None)."""
        self.poll()
        limit = None if frames is None else self.frame() + frames
        while True:
            if condition():
                return
            if limit is not None and self.frame() > limit:
                raise Failure("%s did not come within %d game frames (last frame: %s)" % (what, frames, self.last()))
            time.sleep(0.05)
            self.poll()

    def last(self):
        return self.frames[-1] if self.frames else None

    def find_window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Quillmoor"], capture_output=True,
                             text=True)
        ids = out.stdout.split()
        return ids[-1] if ids else None

    def key(self, name, frames=3):
        # Real key events (through the display's test extension) to the focused window,
        # held for a few game frames however slowly the game runs, so that its per-frame
        # input read sees the press.
        subprocess.run(["xdotool", "keydown", name], check=True)
        try:
            self.poll()
            pressed_at = self.last()[0] if self.frames else 0
            self.wait_for("%d frames with %s held" % (frames, name),
                          lambda: self.frames and self.last()[0] >= pressed_at + frames)
        finally:
            subprocess.run(["xdotool", "keyup", name], check=True)
        # And released as long, so that the next press is a new one.
        released_at = self.last()[0]
        self.wait_for("%d frames with %s released" % (frames, name), lambda: self.last()[0] >= released_at + frames)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


def window_image(window):
    """The window's pixels read back from the display: (width, height, RGB bytes)."""
    data = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True, check=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        raise Failure("unexpected window pixel format: %d bits" % bits_per_pixel)
    pixels = data[header_size + 12 * ncolors:]
    rgb = bytearray()
    order = "<" if byte_order == 0 else ">"
    for row in range(height):
        line = pixels[row * bytes_per_line: row * bytes_per_line + 4 * width]
        for (value,) in struct.iter_unpack(order + "I", line):
            rgb += bytes(((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF))
    return width, height, bytes(rgb)


# The launcher's background (assets/recomp.rcss): a window mostly of this colour shows
# the launcher rather than the game.
LAUNCHER_BACKGROUND = (18, 22, 40)
# A window whose most common colour covers this share of it shows a single colour (a
# window edge or a line of another colour aside).
SINGLE_COLOUR_SHARE = 0.99


def pixels(image, step=4):
    """Every `step`-th pixel of every `step`-th row: enough to judge a picture, and cheap
    beside the program on a busy machine."""
    width, height, rgb = image
    return [rgb[3 * (y * width + x):3 * (y * width + x) + 3] for y in range(0, height, step)
            for x in range(0, width, step)]


def picture_fault(image):
    """Why the window's image is not the game's picture, or None when it is."""
    counts = collections.Counter(pixels(image))
    total = sum(counts.values())
    if total == 0:
        return "nothing (an empty window)"
    colour, most = counts.most_common(1)[0]
    if most >= SINGLE_COLOUR_SHARE * total:
        return "a single colour %s" % (tuple(colour),)
    if counts.get(bytes(LAUNCHER_BACKGROUND), 0) * 2 > total:
        return "the launcher"
    return None


# The race's scene: at least this share of the window's lower half (where the chase
# camera sees the track) is not the most common colour of its upper half, the sky.
GROUND_SHARE = 0.5


def scene_shown(image, tolerance=24):
    """Whether the lower half of the window shows something other than the sky (as the
    sky and fog of a frame without the level drawn, or a thin border, would not)."""
    width, height, rgb = image
    half = height // 2
    sky = collections.Counter(pixels((width, half, rgb[:3 * width * half]))).most_common(1)[0][0]
    lower = pixels((width, height - half, rgb[3 * width * half:]))
    ground = sum(1 for p in lower if max(abs(p[0] - sky[0]), abs(p[1] - sky[1]), abs(p[2] - sky[2])) > tolerance)
    return ground >= GROUND_SHARE * len(lower)


def differs(image, reference, share=0.01, tolerance=24):
    """Whether more than `share` of the pixels differ by more than `tolerance` in a channel
    (a window of another size differs)."""
    if image[:2] != reference[:2]:
        return True
    ours, theirs = pixels(image), pixels(reference)
    changed = sum(1 for a, b in zip(ours, theirs)
                  if max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])) > tolerance)
    return changed > share * len(ours)


def wait_for_picture(p, what, frames, condition=lambda image: True):
    """The window's image once it shows the game's picture (and meets `condition`); the
    picture trails the game's frames by the renderer's queues, so it is read again until
    then, for at most `frames` game frames. Returns the image; fails with the last
    image's fault. A later picture that must not be the title's:
    wait_for_picture(p, "the race", 120, lambda i: differs(i, title))."""
    p.poll()
    limit = p.frame() + frames
    while True:
        p.poll()
        image = window_image(p.window)
        fault = picture_fault(image)
        if fault is None and not condition(image):
            fault = "a picture that fails its check"
        if fault is None:
            return image
        if p.frame() > limit:
            keep(image, what.replace(" ", "-"))
            raise Failure("the window at %s shows %s after %d game frames (last frame: %s)"
                          % (what, fault, frames, p.last()))
        time.sleep(0.5)


def save_png(image, path):
    """Keeps a picture for whoever looks into a failure (QMR_E2E_PICTURES=folder)."""
    width, height, rgb = image
    rows = b"".join(b"\x00" + rgb[y * 3 * width:(y + 1) * 3 * width] for y in range(height))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data
                                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def keep(image, name):
    folder = os.environ.get("QMR_E2E_PICTURES")
    if folder:
        save_png(image, os.path.join(folder, name + ".png"))


def require_sound(path):
    """The samples the audio output received so far (SDL's disk driver writes them as
    the host's 32-bit float stereo frames, and silence while nothing is queued) hold sound."""
    samples = array.array("f")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) - len(data) % samples.itemsize])
    if not samples:
        raise Failure("the audio output received no samples")
    peak = max(max(samples), -min(samples))
    values = len(set(samples))
    if peak < SOUND_PEAK or values <= SOUND_VALUES:
        raise Failure("the audio output received silence (%d samples, peak %.5f, %d distinct values)"
                      % (len(samples), peak, values))
    return peak


def in_race(frame):
    return frame is not None and frame[1] == MODE_GAME and frame[4] == 1


def driving(frames, run=30, step=0.5):
    """Whether the player's car drove in the last `run` race frames: it moved on every one
    of them (a car put back on the track jumps once, then stands) and went further than
    settling on the ground moves it."""
    last = [f for f in frames if in_race(f)][-(run + 1):]
    if len(last) <= run:
        return False
    steps = [math.hypot(b[5] - a[5], b[7] - a[7]) for a, b in zip(last, last[1:])]
    return min(steps) > step and math.hypot(last[-1][5] - last[0][5], last[-1][7] - last[0][7]) > 10 * run * step


def drive_to(p, target, frames, answer_frames=40):
    """From the title through the menus to menu `target` within `frames` game frames,
    pressing A as a player would: after each press, as long as the game takes to answer
    it by leaving the menu (its transition runs for some frames), so that no press lands
    on the next menu."""
    limit = p.frame() + frames
    while not at_menu(p.last(), target):
        if p.frame() > limit:
            raise Failure("the keys did not lead to menu %d within %d game frames (last frame: %s)"
                          % (target, frames, p.last()))
        pressed_in = p.last()
        p.key(KEY_A)
        answered_by = pressed_in[0] + answer_frames
        while p.last()[0] < answered_by and p.last()[1:3] == pressed_in[1:3]:
            time.sleep(0.05)
            p.poll()


def run(program, build_dir, cartridge):
    home = tempfile.mkdtemp(prefix="qmr-e2e-")
    app = os.path.join(home, "Library", "Application Support", "QuillmoorRecompiled")
    os.makedirs(app)
    shutil.copyfile(cartridge, os.path.join(app, "qmr-us-v80.z64"))
    p = Program(program, build_dir, home)
    try:
        # The game boots, runs the intro and opens the menus behind which the title comes.
        p.wait_for("the game's first frames", lambda: len(p.frames) > 0)
        p.wait_for("the window", lambda: p.find_window() is not None, BOUND_WINDOW)
        p.window = p.find_window()
        subprocess.run(["xdotool", "windowfocus", "--sync", p.window], capture_output=True)

        # The boot screen and the logos hand over to the title by themselves. The window's
        # last picture while the logos run is the one the title's must replace.
        logos = None
        read_at = -1
        while not at_menu(p.last(), TITLE):
            if p.frame() > BOUND_TITLE:
                raise Failure("the title screen did not come within %d game frames (last frame: %s)"
                              % (BOUND_TITLE, p.last()))
            if at_menu(p.last(), LOGOS) and (read_at < 0 or p.frame() - read_at >= 30):
                logos = window_image(p.window)
                read_at = p.frame()
            time.sleep(0.1)
            p.poll()
        if logos is None:
            raise Failure("the logos were skipped on the way to the title")
        # The game's picture reaches the window: neither a single colour nor the launcher,
        # and the title's own once the renderer's queues have caught up with the game.
        title = wait_for_picture(p, "the title", BOUND_PICTURE, lambda image: differs(image, logos))
        keep(title, "title")
        # Keys on the display reach the game: from the title through the character
        # select and the caution screen to the game select.
        drive_to(p, GAME_SELECT, BOUND_MENUS)
        visited = {f[2] for f in p.frames if f[1] == MODE_MENU}
        for menu in (TITLE, CHARACTER_SELECT):
            if menu not in visited:
                raise Failure("menu %d was skipped on the way (menus seen: %s)" % (menu, sorted(visited)))
        # The game select's last option is the tracks mode: down, then A.
        # (the game select reads no input on its first frames; the highlight stops at
        # the last option, so a second step down is harmless).
        settled = p.last()[0] + 10
        p.wait_for("the game select to settle", lambda: p.last()[0] >= settled)
        p.key(KEY_DOWN)
        p.key(KEY_DOWN)
        drive_to(p, TRACK_SELECT, BOUND_MENUS)
        # The grid's first track, its vehicle, time trial off, and the start: A each.
        limit = p.frame() + BOUND_MENUS
        while not in_race(p.last()):
            if p.frame() > limit:
                raise Failure("the track select did not start the race within %d game frames (last frame: %s)"
                              % (BOUND_MENUS, p.last()))
            p.key(KEY_A)
            p.poll()
        # The race's picture (the grid) reaches the window: not the title's, and the
        # track fills the lower half of it.
        race = wait_for_picture(p, "the race", BOUND_PICTURE,
                                lambda image: differs(image, title) and scene_shown(image))
        keep(race, "race")
        # In the race A is the accelerator: held, once the start countdown is over the
        # player's car drives off the grid.
        subprocess.run(["xdotool", "keydown", KEY_A], check=True)
        try:
            p.wait_for("the player's car to drive", lambda: driving(p.frames), BOUND_DRIVE)
        finally:
            subprocess.run(["xdotool", "keyup", KEY_A], check=True)
        if p.last()[0] < FRAMES_NEEDED:
            p.wait_for("%d game frames" % FRAMES_NEEDED, lambda: p.last()[0] >= FRAMES_NEEDED)
        peak = require_sound(p.audio_path)

        # A quit request, as closing the window sends it.
        p.process.send_signal(signal.SIGTERM)
        try:
            status = p.process.wait(timeout=max(QUIT_AT_LEAST, p.started + BACKSTOP - time.monotonic()))
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after the quit request")
        if status != 0:
            raise Failure("the program exited with status %d" % status)
        save = os.path.join(app, "saves", "qmr-us-v80.bin")
        if not os.path.exists(save) or os.path.getsize(save) != SAVE_BYTES:
            raise Failure("no valid save file (%s)" % save)
        print("passed: %d game frames, sound peak %.3f" % (p.last()[0], peak))
    except Failure:
        sys.stderr.write(p.text()[-6000:])
        raise
    finally:
        p.stop()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    try:
        run(*sys.argv[1:4])
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
