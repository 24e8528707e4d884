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
pictures of the title and the race there, QMR_E2E_LOG=file the program's standard error.

The case whole_race goes on from the race's start: the test steers the player's car
round the cartridge's course from the frame trace with key events while it holds the
accelerator, until the game's own race finish ends the race; then the computer racers
must have left their grid places and passed the course's gates with a progress that
never fell back, the player's car must have completed the laps with a finishing place,
the race's picture must show the HUD, a screen transition must have run while the
menus changed, the audio output must have received sound after the car drove off (the
race plays no music), the post-race screens must come in their order and lead back to
the track select with the race's time recorded, and a quit request must end the
program with status 0 and a valid save file.

usage: end_to_end_test.py PROGRAM BUILD_DIR CARTRIDGE [CASE]

CASE names one run of CASES (race_start when none is given). The steps (fresh_home,
running, boot_to_title, title_to_race, quit_program) are shared by the cases.
"""
import array
import collections
import contextlib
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
# A whole race runs some thousand game frames more.
BACKSTOP_WHOLE_RACE = 1500.0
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


# One racer of the frame trace's racers line.
Racer = collections.namedtuple("Racer", "slot player x z heading passed lap next finish")


def at_menu(frame, menu):
    return frame is not None and frame[1] == MODE_MENU and frame[2] == menu


class Program:
    def __init__(self, program, build_dir, home, args=("--skip-launcher",), backstop=BACKSTOP):
        self.home = home
        self.backstop = backstop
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
        self.process = subprocess.Popen([program, *args], cwd=build_dir, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.started = time.monotonic()
        self.window = None
        self.frames = []  # (frame, mode, menu, level, has_player, x, y, z, transition, postrace, finished, time)
        self.racers = {}  # frame -> [Racer]
        self.read_at = 0

    def text(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def poll(self):
        if self.process.poll() is not None:
            raise Failure("the program ended early with status %d" % self.process.returncode)
        if time.monotonic() - self.started > self.backstop:
            raise Failure("the run took longer than its %d s backstop (last frame: %s)" % (self.backstop, self.last()))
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
            if line.startswith("[QMR] frame "):
                p = line.split()
                # [QMR] frame N mode M menu K level L player P x y z transition T postrace S finished F time R
                self.frames.append((int(p[2]), int(p[4]), int(p[6]), int(p[8]), int(p[10]),
                                    float(p[11]), float(p[12]), float(p[13]),
                                    int(p[15]), int(p[17]), int(p[19]), int(p[21])))
            elif line.startswith("[QMR] racers "):
                # [QMR] racers N | slot player x z heading passed lap next finish | ...
                parts = line.split("|")
                racers = []
                for entry in parts[1:]:
                    v = entry.split()
                    racers.append(Racer(int(v[0]), int(v[1]), float(v[2]), float(v[3]), int(v[4]), int(v[5]),
                                        int(v[6]), int(v[7]), int(v[8])))
                self.racers[int(parts[0].split()[2])] = racers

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
        if os.environ.get("QMR_E2E_LOG"):
            shutil.copyfile(self.log_path, os.environ["QMR_E2E_LOG"])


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


def audio_written(path):
    """How many bytes the audio output has received so far."""
    return os.path.getsize(path) if os.path.exists(path) else 0


def require_sound(path, since=0):
    """The samples the audio output received so far (SDL's disk driver writes them as
    the host's 32-bit float stereo frames, and silence while nothing is queued) hold sound;
    with `since`, only those after that many bytes."""
    samples = array.array("f")
    with open(path, "rb") as f:
        f.seek(since - since % 8)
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


def fresh_home(cartridge):
    """A fresh home folder whose application folder holds the cartridge as the launcher
    stores it: (home, application folder)."""
    home = tempfile.mkdtemp(prefix="qmr-e2e-")
    app = os.path.join(home, "Library", "Application Support", "QuillmoorRecompiled")
    os.makedirs(app)
    shutil.copyfile(cartridge, os.path.join(app, "qmr-us-v80.z64"))
    return home, app


def save_path(app):
    return os.path.join(app, "saves", "qmr-us-v80.bin")


@contextlib.contextmanager
def running(program, build_dir, home, args=("--skip-launcher",), backstop=BACKSTOP):
    """One start of the program on `home`; on a failure the end of its log is shown, and
    the program never outlives the block."""
    p = Program(program, build_dir, home, args, backstop)
    try:
        yield p
    except Failure:
        sys.stderr.write(p.text()[-6000:])
        raise
    finally:
        p.stop()


def open_window(p):
    """Until the program's window is up, then focuses it for the key events."""
    p.wait_for("the game's first frames", lambda: len(p.frames) > 0)
    p.wait_for("the window", lambda: p.find_window() is not None, BOUND_WINDOW)
    p.window = p.find_window()
    subprocess.run(["xdotool", "windowfocus", "--sync", p.window], capture_output=True)


def boot_to_title(p):
    """The game boots, runs the intro and opens the menus behind which the title comes;
    returns the title's picture."""
    open_window(p)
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
    return title


def title_to_race(p, title):
    """Keys from the title through the menus into the race on the cartridge's track;
    returns the race's first picture."""
    # From the title through the character select and the caution screen to the game
    # select.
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
    return race


def quit_program(p):
    """A quit request, as closing the window sends it; the program must end with status 0."""
    p.process.send_signal(signal.SIGTERM)
    try:
        status = p.process.wait(timeout=max(QUIT_AT_LEAST, p.started + p.backstop - time.monotonic()))
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after the quit request")
    if status != 0:
        raise Failure("the program exited with status %d" % status)


def case_race_start(program, build_dir, cartridge):
    """Boot to the title, the menus into the race, the car drives, sound plays, quit."""
    home, app = fresh_home(cartridge)
    try:
        with running(program, build_dir, home) as p:
            title = boot_to_title(p)
            title_to_race(p, title)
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
            quit_program(p)
            save = save_path(app)
            if not os.path.exists(save) or os.path.getsize(save) != SAVE_BYTES:
                raise Failure("no valid save file (%s)" % save)
            print("passed: %d game frames, sound peak %.3f" % (p.last()[0], peak))
    finally:
        shutil.rmtree(home, ignore_errors=True)


# The cartridge's course: gates on a circle of this radius about the level's centre, the
# start and finish west of it, the course running from there towards -z; this many laps.
COURSE_RADIUS = 750.0
COURSE_GATES = 8
RACE_LAPS = 2
BOUND_RACE = 6000
BOUND_POSTRACE = 1500
# The keyboard's default mapping: A and D push the stick left and right.
KEY_LEFT, KEY_RIGHT = "a", "d"
# The post-race screens of a one-player race outside time trials, in the order they
# come: the race's end (until A), the race view shrinking into a window, the finishing
# order, the choices, and the fade out of the screen.
POSTRACE_ORDER = [0, 1, 3, 6, 8]
# The choices after a race in tracks mode: try again, choose track, choose character,
# quit.
CHOOSE_TRACK = 1
# Colours the race's picture shows only where the HUD draws them: the HUD's cyan plates
# and the minimap's magenta tint; a picture of the HUD shows at least this many pixels
# of each (of every 4th pixel of every 4th row).
HUD_PIXELS = 20


def course_angle(x, z):
    """Where a point lies along the course, in radians from the start line."""
    return math.atan2(-z, -x)


def angle_between(a, b):
    """b - a, wrapped into -pi .. pi."""
    return (b - a + math.pi) % (2 * math.pi) - math.pi


def player_of(racers):
    return next((r for r in racers if r.player == 0), None)


def race_frames(p):
    """The racers lines of the frames seen so far, in frame order."""
    return [(n, p.racers[n]) for n in sorted(p.racers)]


class Steering:
    """Steers the player's car round the course from the frame trace, as a player would:
    towards a point on the course's circle some way ahead of the car, turning with the
    stick keys while the car's travel direction is off that point by more than a little.
    The keys' turning sense is measured at the start: A held for a few frames."""

    AHEAD = 0.6       # radians along the course
    DEAD_ZONE = 0.08  # radians of heading error without steering

    def __init__(self, p):
        self.p = p
        self.held = None
        self.left_sign = None

    def hold(self, key):
        if key == self.held:
            return
        if self.held is not None:
            subprocess.run(["xdotool", "keyup", self.held], check=True)
        if key is not None:
            subprocess.run(["xdotool", "keydown", key], check=True)
        self.held = key

    def travel(self, frames=4):
        """The player's travel direction over the last few frames, None when standing."""
        last = [f for f in self.p.frames if in_race(f)][-(frames + 1):]
        if len(last) <= frames:
            return None
        dx, dz = last[-1][5] - last[0][5], last[-1][7] - last[0][7]
        if math.hypot(dx, dz) < 2.0:
            return None
        return math.atan2(dz, dx)

    def calibrate(self):
        """Which way the left key turns the car: + when it turns the travel direction
        towards greater angles (atan2(dz, dx))."""
        before = self.travel()
        self.hold(KEY_LEFT)
        held_at = self.p.frame()
        self.p.wait_for("the car to turn", lambda: self.p.frame() >= held_at + 12, 100)
        self.hold(None)
        released_at = self.p.frame()
        self.p.wait_for("the car to run on", lambda: self.p.frame() >= released_at + 6, 100)
        after = self.travel()
        if before is None or after is None:
            raise Failure("the player's car stood while the steering was measured")
        turn = angle_between(before, after)
        if abs(turn) < 0.02:
            raise Failure("the left key did not turn the player's car (%.3f radians)" % turn)
        self.left_sign = 1 if turn > 0 else -1

    def step(self):
        last = self.p.last()
        direction = self.travel()
        if direction is None:
            self.hold(None)
            return
        x, z = last[5], last[7]
        target = course_angle(x, z) + self.AHEAD
        tx, tz = -COURSE_RADIUS * math.cos(target), -COURSE_RADIUS * math.sin(target)
        error = angle_between(direction, math.atan2(tz - z, tx - x))
        if abs(error) < self.DEAD_ZONE:
            self.hold(None)
        elif (error > 0) == (self.left_sign > 0):
            self.hold(KEY_LEFT)
        else:
            self.hold(KEY_RIGHT)


def colour_count(image, test):
    return sum(1 for px in pixels(image) if test(px))


def cyan(px):
    return px[1] > px[0] + 80 and px[2] > px[0] + 80


def magenta(px):
    return px[0] > px[1] + 80 and px[2] > px[1] + 80


def drive_race(p):
    """Holds the accelerator and steers the player's car round the course until the race
    ends; returns the window's picture taken on the first lap and the audio output's
    length when the car had driven off."""
    steering = Steering(p)
    subprocess.run(["xdotool", "keydown", KEY_A], check=True)
    try:
        p.wait_for("the player's car to drive", lambda: driving(p.frames), BOUND_DRIVE)
        sound_from = audio_written(p.audio_path)
        steering.calibrate()
        picture = window_image(p.window)
        keep(picture, "race-hud")
        limit = p.frame() + BOUND_RACE
        while p.last()[10] == 0:
            if p.frame() > limit:
                raise Failure("the race did not end within %d game frames (last racers: %s)"
                              % (BOUND_RACE, race_frames(p)[-1:]))
            steering.step()
            time.sleep(0.05)
            p.poll()
    finally:
        steering.hold(None)
        subprocess.run(["xdotool", "keyup", KEY_A], check=True)
    return picture, sound_from


def check_racers(p):
    """The computer racers left their grid places and went round the course, their
    progress never falling back; the player's car completed the laps and finished."""
    frames = race_frames(p)
    if not frames:
        raise Failure("the frame trace showed no racers")
    grid = {r.slot: r for r in frames[0][1]}
    end = {r.slot: r for r in frames[-1][1]}
    computers = [slot for slot, r in grid.items() if r.player == -1]
    if len(computers) < 1:
        raise Failure("the race had no computer racers (%s)" % frames[0][1])
    for slot in computers:
        moved = math.hypot(end[slot].x - grid[slot].x, end[slot].z - grid[slot].z)
        progress = [next(r.passed for r in racers if r.slot == slot) for _, racers in frames]
        if moved < 200 or end[slot].passed < COURSE_GATES:
            raise Failure("computer racer %d did not follow the course (moved %.0f, passed %d gates)"
                          % (slot, moved, end[slot].passed))
        if any(b < a for a, b in zip(progress, progress[1:])):
            raise Failure("computer racer %d's progress fell back (%s)" % (slot, progress))
    player = player_of(frames[-1][1])
    if player is None or player.lap < RACE_LAPS or player.passed < RACE_LAPS * COURSE_GATES or player.finish < 1:
        raise Failure("the player's car did not complete %d laps (%s)" % (RACE_LAPS, player,))
    return player, {slot: end[slot].passed for slot in computers}


def check_transition(p):
    """A screen transition ran while the menus changed from one to another."""
    menus = [f for f in p.frames if f[1] == MODE_MENU]
    for a, b in zip(menus, menus[1:]):
        if a[2] != b[2] and any(f[8] != 0 for f in menus if abs(f[0] - b[0]) <= 30):
            return (a[2], b[2])
    raise Failure("no screen transition ran between two menus (menus seen: %s)"
                  % sorted({f[2] for f in menus}))


def postrace_to_menus(p):
    """Through the post-race screens to the track select: A on the race's end, the
    choices' second (choose track) with A; returns the screens in the order they came."""
    limit = p.frame() + BOUND_POSTRACE
    seen = []
    chosen = False
    while not at_menu(p.last(), TRACK_SELECT):
        if p.frame() > limit:
            raise Failure("the post-race screens did not lead back to the menus within %d game frames "
                          "(screens: %s, last frame: %s)" % (BOUND_POSTRACE, seen, p.last()))
        state = p.last()[9]
        if state >= 0 and (not seen or seen[-1] != state):
            seen.append(state)
        if state == 0:
            p.key(KEY_A)
        elif state == 6 and not chosen:
            settled = p.frame() + 10
            p.wait_for("the choices to settle", lambda: p.frame() >= settled)
            for _ in range(CHOOSE_TRACK):
                p.key(KEY_DOWN)
            p.key(KEY_A)
            chosen = True
        time.sleep(0.05)
        p.poll()
        for f in p.frames[-20:]:
            if f[9] >= 0 and (not seen or seen[-1] != f[9]) and f[9] not in seen:
                seen.append(f[9])
    return seen


def case_whole_race(program, build_dir, cartridge):
    """Boot, the menus into the race, a whole race of two laps with computer racers, the
    post-race screens back to the menus, quit."""
    home, app = fresh_home(cartridge)
    try:
        with running(program, build_dir, home, backstop=BACKSTOP_WHOLE_RACE) as p:
            title = boot_to_title(p)
            title_to_race(p, title)
            picture, sound_from = drive_race(p)
            player, computers = check_racers(p)
            peak = require_sound(p.audio_path, sound_from)
            menus = check_transition(p)
            screens = postrace_to_menus(p)
            if [s for s in screens if s in POSTRACE_ORDER] != POSTRACE_ORDER:
                raise Failure("the post-race screens came as %s, not %s" % (screens, POSTRACE_ORDER))
            recorded = p.last()[11]
            if recorded <= 0:
                raise Failure("the race's time was not recorded (%d)" % recorded)
            quit_program(p)
            save = save_path(app)
            if not os.path.exists(save) or os.path.getsize(save) != SAVE_BYTES:
                raise Failure("no valid save file (%s)" % save)
            # The race's picture, checked last so that a run shows everything else first.
            hud, minimap = colour_count(picture, cyan), colour_count(picture, magenta)
            if hud < HUD_PIXELS:
                raise Failure("the race's picture shows no HUD (%d HUD pixels)" % hud)
            print("passed: %d game frames, place %d, time %d frames, computer racers' gates %s, "
                  "transition between menus %s, HUD %d and map %d pixels, engine peak %.3f, post-race %s"
                  % (p.last()[0], player.finish, recorded, computers, menus, hud, minimap, peak, screens))
    finally:
        shutil.rmtree(home, ignore_errors=True)


# Each whole-program case is one ctest case: the name is the fourth argument.
CASES = {
    "race_start": case_race_start,
    "whole_race": case_whole_race,
}


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5) or (len(sys.argv) == 5 and sys.argv[4] not in CASES):
        sys.exit(__doc__)
    try:
        CASES[sys.argv[4] if len(sys.argv) == 5 else "race_start"](*sys.argv[1:4])
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
