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
ends the program with status 0 and a save file the game reads. QMR_E2E_PICTURES=folder keeps the
pictures of the title and the race there, QMR_E2E_LOG=file the program's standard error.

The case whole_race goes on from the race's start: the test steers the player's car
round the cartridge's course from the frame trace with key events while it holds the
accelerator, until the game's own race finish ends the race; then the computer racers
must have left their grid places and passed the course's gates with a progress that
never fell back, the player's car must have completed the laps with a finishing place,
the race's picture must show the HUD, a screen transition must have run while the
menus changed, the audio output must have received sound after the car drove off (the
race plays no music), the post-race screens must come in their order and lead back to
the track select with the race's time recorded and no record changed (a race outside a
time trial keeps none). Then a time trial on the same track, the player alone: its
post-race screens take the record holder's name, and its time must become the course's
record and its faster lap the best lap in the live records. A quit request must end the
program with status 0, the game's reading of the save must hold both records, and a
second start on the same folder must hold them once its start-up has read the save.

usage: end_to_end_test.py PROGRAM BUILD_DIR CARTRIDGE [CASE]

CASE names one run of CASES (race_start when none is given). The steps (fresh_home,
running, boot_to_title, title_to_race, quit_program) are shared by the cases, and with
the launcher's steps (open_launcher, click, steady_picture) by scripts/screenshots.py,
which takes the README's pictures with this driver. The save
is judged by what the game's own save reading decodes from it (read_save, through
read_test_save beside PROGRAM), and the game's state by the save summary the frame
trace prints for the live records. save_restart starts the program three times on one
application folder (a stored change read back, then a damaged save of the wrong size);
launcher_start starts the game from the launcher with keys; lost_display ends the display
server under the running game.
"""
import array
import collections
import contextlib
import json
import math
import os
import re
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
# it. The one wall-clock bound is this backstop over each start of the program, start-up
# included; it is reported with the last frame reached.
BACKSTOP = 840.0
# The title of the program's window, and of the error box it shows.
WINDOW_TITLE = "Quillmoor: Derudevivu"
# Every start opens a 640 by 480 window, twice the console's picture each way, with the
# program's own size options. The software device draws on the processor, and the
# passes that scale the game's picture to the window cost in proportion to its area: at
# the default 1600 by 960 a game frame takes about twice the processor time. Nothing
# the checks read depends on the window's size; a start that names a size keeps it.
WINDOW_ARGS = ("--window-width", "640", "--window-height", "480")
# A whole race runs some thousand game frames more.
BACKSTOP_WHOLE_RACE = 1500.0
# Under ctest the case's time-out (QMR_E2E_TIME_OUT, in seconds) bounds all its starts
# together: the case fails, with the program's log, this long before ctest would stop it
# without a word.
TIME_OUT_MARGIN = 45.0
_time_out = os.environ.get("QMR_E2E_TIME_OUT")
CASE_DEADLINE = time.monotonic() + float(_time_out) - TIME_OUT_MARGIN if _time_out else None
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
TITLE, LOGOS, CHARACTER_SELECT, OPTIONS, GAME_SELECT, TRACK_SELECT = 0, 1, 3, 12, 19, 15
# The keyboard's default mapping: Space is A, X is B, S and D push the stick down and
# right.
KEY_A = "space"
KEY_B = "x"
KEY_DOWN = "s"
KEY_RIGHT = "d"


DRIVER_PRELOAD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "vulkan",
                              "driver-preload")


class Failure(Exception):
    pass


# One racer of the frame trace's racers line.
Racer = collections.namedtuple("Racer", "slot player x z heading passed lap next finish")


def at_menu(frame, menu):
    return frame is not None and frame[1] == MODE_MENU and frame[2] == menu


class Program:
    def __init__(self, program, build_dir, home, args=("--skip-launcher",), extra_env=None, backstop=BACKSTOP):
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
        env.update(extra_env or {})
        self.log = open(self.log_path, "wb")
        # The window appears with no pointer over it, as on a desk where the pointer
        # rests elsewhere: parked only once the window is up, the pointer's way out of
        # it would be a mouse move, which takes the focus from the first button.
        park_pointer()
        if "--window-width" not in args:
            args = (*args, *WINDOW_ARGS)
        self.process = subprocess.Popen([program, *args], cwd=build_dir, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.started = time.monotonic()
        self.deadline = self.started + backstop
        if CASE_DEADLINE is not None:
            self.deadline = min(self.deadline, CASE_DEADLINE)
        self.window = None
        self.waiting = "nothing"  # what the last wait was for, for the backstop's report
        self.frames = []  # (frame, mode, menu, level, has_player, x, y, z, transition, postrace, finished, time)
        self.save_states = []  # (frame, {key: value}): the live records' save summary when it changed
        self.words = []  # (frame, word) with QMR_TRACE_WORD set
        self.racers = {}  # frame -> [Racer]
        self.read_at = 0

    def text(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def poll(self):
        if self.process.poll() is not None:
            raise Failure("the program ended early with status %d" % self.process.returncode)
        if time.monotonic() > self.deadline:
            raise Failure("the run reached its backstop after %d s, waiting for %s (last frame: %s)"
                          % (time.monotonic() - self.started, self.waiting, self.last()))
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
                # [QMR] frame N mode M menu K level L player P x y z transition T postrace S finished F time R
                self.frames.append((int(p[2]), int(p[4]), int(p[6]), int(p[8]), int(p[10]),
                                    float(p[11]), float(p[12]), float(p[13]),
                                    int(p[15]), int(p[17]), int(p[19]), int(p[21])))
                if "word" in p:
                    self.words.append((int(p[2]), int(p[p.index("word") + 1])))
            elif line.startswith("[QMR] racers "):
                # [QMR] racers N | slot player x z heading passed lap next finish | ...
                parts = line.split("|")
                racers = []
                for entry in parts[1:]:
                    v = entry.split()
                    racers.append(Racer(int(v[0]), int(v[1]), float(v[2]), float(v[3]), int(v[4]), int(v[5]),
                                        int(v[6]), int(v[7]), int(v[8])))
                self.racers[int(parts[0].split()[2])] = racers
            elif line.startswith("[QMR] save "):
                # [QMR] save key value key value ... (after its frame's line)
                p = line.split()[2:]
                self.save_states.append((self.frame(), dict(zip(p[0::2], p[1::2]))))

    def frame(self):
        """The number of the last game frame seen, -1 before the first."""
        return self.frames[-1][0] if self.frames else -1

    def wait_for(self, what, condition, frames=None):
        """Until `condition` holds; fails once the game has run `frames` more frames
        without it (with no bound but the backstop when `frames` is None)."""
        self.waiting = what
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

    def reached(self, what):
        """Notes a step reached, with its game frame and time: what the frame bounds are
        measured from."""
        print("%s at game frame %d, %.1f s" % (what, self.frame(), time.monotonic() - self.started), flush=True)
    def save_state(self):
        """The live records' save summary as the game holds it now."""
        if not self.save_states:
            raise Failure("the frame trace shows no save state (last frame: %s)" % (self.last(),))
        return self.save_states[-1][1]

    def find_window(self):
        # The program's own window: an error box, shown by another process under the
        # same title, is not it.
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                              "--name", "^%s$" % WINDOW_TITLE], capture_output=True, text=True)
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


@contextlib.contextmanager
def own_display():
    """A virtual display of this run's own, as the test command makes one, for the block:
    no other run's windows, focus or key events meet this one's, so the whole-program runs
    need not wait for each other. The block gets the display server's process. The server
    keeps its state when its last client leaves (-noreset), as a desktop's does: the
    pointer stays where the last xdotool put it."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                             "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        xvfb.wait()
        raise Failure("Xvfb did not start")
    before = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = ":" + number
    try:
        yield xvfb
    finally:
        xvfb.kill()
        xvfb.wait()
        if before is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = before


def window_image(window):
    """The window's pixels read back from the display: (width, height, RGB bytes)."""
    data = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True, check=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        raise Failure("unexpected window pixel format: %d bits" % bits_per_pixel)
    pixels = data[header_size + 12 * ncolors:]
    # Each pixel is a 32-bit value 0x00RRGGBB, its bytes in the display's order: the
    # channels are taken out as strided slices of the rows, which is fast in Python.
    rows = b"".join(pixels[row * bytes_per_line: row * bytes_per_line + 4 * width] for row in range(height))
    red, green, blue = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
    rgb = bytearray(3 * width * height)
    rgb[0::3], rgb[1::3], rgb[2::3] = rows[red::4], rows[green::4], rows[blue::4]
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


def blank(image):
    """Why the window's image shows nothing (no pixels, or a single colour), or None."""
    counts = collections.Counter(pixels(image))
    total = sum(counts.values())
    if total == 0:
        return "nothing (an empty window)"
    colour, most = counts.most_common(1)[0]
    if most >= SINGLE_COLOUR_SHARE * total:
        return "a single colour %s" % (tuple(colour),)
    return None


def shows_launcher(image):
    """Whether the launcher's background covers most of the window."""
    samples = pixels(image)
    return sum(1 for p in samples if p == bytes(LAUNCHER_BACKGROUND)) * 2 > len(samples)


def picture_fault(image):
    """Why the window's image is not the game's picture, or None when it is."""
    fault = blank(image)
    if fault is not None:
        return fault
    if shows_launcher(image):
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


def differs(image, reference, share=0.01, tolerance=24, step=4):
    """Whether more than `share` of the pixels (every `step`-th of every `step`-th row)
    differ by more than `tolerance` in a channel (a window of another size differs)."""
    if image[:2] != reference[:2]:
        return True
    if image[2] == reference[2]:
        return False
    ours, theirs = pixels(image, step), pixels(reference, step)
    changed = sum(1 for a, b in zip(ours, theirs)
                  if max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])) > tolerance)
    return changed > share * len(ours)


def wait_for_picture(p, what, frames, condition=lambda image: True, why=None):
    """The window's image once it shows the game's picture (and meets `condition`); the
    picture trails the game's frames by the renderer's queues, so it is read again until
    then, for at most `frames` game frames. Returns the image; fails with the last
    image's fault (`why(image)` says how an image fails `condition`). A later picture
    that must not be the title's:
    wait_for_picture(p, "the race", 120, lambda i: differs(i, title))."""
    p.poll()
    limit = p.frame() + frames
    while True:
        p.poll()
        image = window_image(p.window)
        fault = picture_fault(image)
        if fault is None and not condition(image):
            fault = why(image) if why else "a picture that fails its check"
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


def load_png(path):
    """A picture as save_png writes it (8-bit RGB, rows unfiltered): (width, height, RGB
    bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat, header = 8, b"", None
    while data[:8] == b"\x89PNG\r\n\x1a\n" and at < len(data):
        (length,), kind = struct.unpack(">I", data[at:at + 4]), data[at + 4:at + 8]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", data[at + 8:at + 8 + length])
        elif kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    if header is None or header[2:] != (8, 2, 0, 0, 0):
        raise Failure("%s is not an 8-bit RGB picture as save_png writes it" % path)
    width, height = header[:2]
    raw = zlib.decompress(idat)
    stride = 3 * width + 1
    if len(raw) != stride * height or any(raw[y * stride] != 0 for y in range(height)):
        raise Failure("%s is not an 8-bit RGB picture as save_png writes it" % path)
    return width, height, b"".join(raw[y * stride + 1:(y + 1) * stride] for y in range(height))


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


# The lines of read_test_save that are not the save summary: the file's size and the
# results of the game's reads.
SAVE_READS = ("save_bytes", "read_times", "read_file0", "read_settings_word")


def read_save(app):
    """What the game's own save reading decodes from the application folder's save, as
    read_test_save (built beside the program) prints it: {key: value}, the keys of
    SAVE_READS and those of the save summary the frame trace prints for the live records."""
    reader = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "read_test_save")
    out = subprocess.run([reader, app], capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise Failure("the save could not be read (status %d): %s" % (out.returncode, out.stderr[-2000:]))
    return dict(line.split(" ", 1) for line in out.stdout.splitlines() if " " in line)


def require_valid_save(save):
    """The save file has the save memory's size and the game reads every area of it."""
    if save["save_bytes"] != str(SAVE_BYTES):
        raise Failure("the save file holds %s bytes, not %d" % (save["save_bytes"], SAVE_BYTES))
    # The record times and the settings word read (0 and 1), save file 0 read or found
    # empty or damaged (0 or 1, a new game).
    if save["read_times"] != "0" or save["read_settings_word"] != "1" or save["read_file0"] not in ("0", "1"):
        raise Failure("the game could not read the save: %s" % {k: save[k] for k in SAVE_READS})


def summary(save):
    """The save summary of a read_save result."""
    return {k: v for k, v in save.items() if k not in SAVE_READS}


def require_state(state, expected, what):
    """The live records' save summary `state` is `expected`, key for key."""
    wrong = {k: (state.get(k), v) for k, v in expected.items() if state.get(k) != v}
    wrong.update({k: (v, None) for k, v in state.items() if k not in expected})
    if wrong:
        raise Failure("%s: the game holds %s" % (what, ", ".join("%s %s, not %s" % (k, a, b)
                                                                 for k, (a, b) in sorted(wrong.items()))))


@contextlib.contextmanager
def running(program, build_dir, home, args=("--skip-launcher",), extra_env=None, backstop=BACKSTOP):
    """One start of the program on `home`; on a failure the end of its log is shown, and
    the program never outlives the block."""
    p = Program(program, build_dir, home, args, extra_env, backstop)
    try:
        yield p
    except Failure:
        sys.stderr.write(p.text()[-6000:])
        raise
    finally:
        p.stop()


def focus_window(p, frames=None):
    """Until the program's window is up (within `frames` game frames, or the backstop),
    then focuses it for the key events."""
    p.wait_for("the window", lambda: p.find_window() is not None, frames)
    p.window = p.find_window()
    p.reached("the window")
    subprocess.run(["xdotool", "windowfocus", "--sync", p.window], capture_output=True)


def open_window(p):
    """Until the game runs and its window is up, focused."""
    p.wait_for("the game's first frames", lambda: len(p.frames) > 0)
    focus_window(p, BOUND_WINDOW)


def park_pointer():
    """The pointer to the display's far corner, off the window, so that nothing shows
    hovered."""
    size = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True, check=True).stdout.split()
    subprocess.run(["xdotool", "mousemove", str(int(size[0]) - 1), str(int(size[1]) - 1)], check=True)


def click(p, x, y):
    """A left click at (x, y) of the window, as a user's, then the pointer off the window."""
    subprocess.run(["xdotool", "mousemove", "--window", p.window, str(x), str(y), "click", "1"], check=True)
    park_pointer()


def steady_picture(p, what, condition=lambda image: True, seconds=120.0):
    """The window's image once it meets `condition` and two reads half a second apart are
    the same (transitions over); fails after `seconds` with the last image kept. The
    launcher and the settings menu run no game frames, so this wait is in seconds."""
    limit = time.monotonic() + seconds
    last = None
    while True:
        p.poll()
        image = window_image(p.window)
        if image == last and condition(image):
            return image
        if time.monotonic() > limit:
            keep(image, what.replace(" ", "-"))
            raise Failure("the window did not settle on %s within %d s" % (what, seconds))
        last = image
        time.sleep(0.5)


def open_launcher(p):
    """Until the program's window, focused, shows the launcher (the launcher runs no game
    frames); returns the launcher's picture."""
    focus_window(p)
    park_pointer()
    return steady_picture(p, "the launcher", shows_launcher)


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
    p.reached("the title")
    return title


def title_to_race(p, title):
    """Keys from the title through the menus into the race on the cartridge's track;
    returns the race's first picture."""
    # From the title through the character select and the caution screen to the game
    # select.
    drive_to(p, GAME_SELECT, BOUND_MENUS)
    p.reached("the game select")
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
    p.reached("the track select")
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
    p.reached("the race's picture")
    return race


def quit_program(p):
    """A quit request, as closing the window sends it; the program must end with status 0."""
    p.process.send_signal(signal.SIGTERM)
    try:
        status = p.process.wait(timeout=max(QUIT_AT_LEAST, p.deadline - time.monotonic()))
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
                p.reached("the car driving")
            finally:
                subprocess.run(["xdotool", "keyup", KEY_A], check=True)
            if p.last()[0] < FRAMES_NEEDED:
                p.wait_for("%d game frames" % FRAMES_NEEDED, lambda: p.last()[0] >= FRAMES_NEEDED)
            peak = require_sound(p.audio_path)
            quit_program(p)
            require_valid_save(read_save(app))
            print("passed: %d game frames, sound peak %.3f" % (p.last()[0], peak))
    finally:
        shutil.rmtree(home, ignore_errors=True)


def store_subtitles_setting(p):
    """From the title into the options menu, the subtitles switched on and back to the
    title: the game writes its settings word into the save."""
    limit = p.frame() + BOUND_MENUS
    # The title's second option is the options menu. Its first A press only shows the
    # options, so the highlight is moved down before each A until the menu opens.
    while not at_menu(p.last(), OPTIONS):
        if not at_menu(p.last(), TITLE) or p.frame() > limit:
            raise Failure("the title did not lead to the options menu within %d game frames (last frame: %s)"
                          % (BOUND_MENUS, p.last()))
        p.key(KEY_DOWN)
        p.key(KEY_A)
        answered_by = p.frame() + 40
        while p.frame() < answered_by and at_menu(p.last(), TITLE):
            time.sleep(0.05)
            p.poll()
    before = p.save_state()["settings_word"]
    settled = p.frame() + 10
    p.wait_for("the options menu to settle", lambda: p.frame() >= settled)
    # The second row is the subtitles; the stick to the right switches them.
    p.key(KEY_DOWN)
    p.key(KEY_RIGHT)
    p.wait_for("the subtitles setting", lambda: p.save_state()["settings_word"] != before, BOUND_PICTURE)
    p.key(KEY_B)
    p.wait_for("the way back to the title", lambda: at_menu(p.last(), TITLE), BOUND_MENUS)


# What the restart case's first run does once at the title, before it quits, and the
# keys of the save summary that show what it stored there. The race the program runs
# now ends on the grid and stores nothing (the tracks mode keeps no progress), so the
# first run changes the settings word; once a race runs to its finish, its run and the
# record keys (the "course." and "best_lap." keys of the race's level) go here.
FIRST_RUN = store_subtitles_setting
FIRST_RUN_STORES = ("settings_word",)

# Where each key of the save summary is stored in the save memory: (offset, size) of
# its area (the game keeps the first 512 bytes: three progress files, the settings
# word, the best-lap and the course-time halves).
SETTINGS_WORD_AREA = (120, 8)
BEST_LAP_AREA = (128, 192)
COURSE_AREA = (320, 192)
FILE0_AREA = (0, 40)
# A save of the wrong size: the save memory and this much more.
EXTRA_BYTES = 512


def area_of(key):
    if key == "settings_word":
        return SETTINGS_WORD_AREA
    if key.startswith("best_lap."):
        return BEST_LAP_AREA
    if key.startswith("course."):
        return COURSE_AREA
    return FILE0_AREA


def break_checksum(data, area):
    """A copy of the save bytes with one data bit of the area flipped and its checksum left
    as it was (the settings word keeps its checksum in its first byte, the records in
    their first two)."""
    offset, size = area
    changed = bytearray(data)
    changed[offset + size - 1] ^= 0x01
    return bytes(changed)


# The start-up's save requests are carried out in the first frames whose controller read
# has completed; after this many frames the live records hold what the save gave them.
SAVE_READ_FRAMES = 30


def save_read_at_start(p):
    """The live records' save summary once the program's start-up has read the save."""
    open_window(p)
    p.wait_for("%d game frames" % SAVE_READ_FRAMES, lambda: p.frame() >= SAVE_READ_FRAMES)
    return p.save_state()


def case_save_restart(program, build_dir, cartridge):
    """A first run stores a change in the save; a second start on the same folder reads it
    and holds it. Then the change's area has its checksum broken and the file is made
    longer than the save memory: the program reports the size, keeps that file aside and
    reads what fits, where the damaged area reads as a new game's and keeps its bytes."""
    home, app = fresh_home(cartridge)
    try:
        with running(program, build_dir, home) as p:
            boot_to_title(p)
            fresh = p.save_state()
            FIRST_RUN(p)
            stored_live = p.save_state()
            quit_program(p)
            first_frames = p.last()[0]
        save = read_save(app)
        require_valid_save(save)
        stored = summary(save)
        unchanged = [k for k in FIRST_RUN_STORES if stored.get(k) == fresh.get(k)]
        if unchanged:
            raise Failure("the first run stored no change of %s (the save holds %s)"
                          % (unchanged, {k: stored.get(k) for k in unchanged}))
        require_state({k: stored_live.get(k) for k in FIRST_RUN_STORES}, {k: stored[k] for k in FIRST_RUN_STORES},
                      "the save against the first run's last state")

        with running(program, build_dir, home) as p:
            require_state(save_read_at_start(p), stored, "a second start on the saved folder")
            quit_program(p)

        path = save_path(app)
        with open(path, "rb") as f:
            data = f.read()
        for area in {area_of(k) for k in FIRST_RUN_STORES}:
            data = break_checksum(data, area)
        damaged = data + bytes([0xA5]) * EXTRA_BYTES
        with open(path, "wb") as f:
            f.write(damaged)
        with running(program, build_dir, home) as p:
            require_state(save_read_at_start(p), stored | {k: fresh[k] for k in FIRST_RUN_STORES},
                          "a start on a save whose checksum is broken")
            quit_program(p)
            log = p.text()
        kept = path + ".damaged"
        report = "The save file %s is %d bytes, not %d; it was kept as %s" % (path, len(damaged), SAVE_BYTES, kept)
        if report not in log:
            raise Failure("the save of the wrong size was not reported as such: no line %r" % report)
        with open(kept, "rb") as f:
            if f.read() != damaged:
                raise Failure("the save of the wrong size was not kept aside as it was")
        with open(path, "rb") as f:
            after = f.read()
        for offset, size in {area_of(k) for k in FIRST_RUN_STORES}:
            if after[offset:offset + size] != data[offset:offset + size]:
                raise Failure("the damaged area at %d of the save lost its bytes" % offset)
        print("passed: first run %d game frames" % first_frames)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def packages_folder(cartridge):
    """Where make_test_mods wrote the mod packages: beside the cartridge."""
    return os.path.join(os.path.dirname(os.path.abspath(cartridge)), "packages")


def install_packages(cartridge, app, names):
    """The packages, as a user puts them in the application folder's mods folder."""
    mods = os.path.join(app, "mods")
    os.makedirs(mods, exist_ok=True)
    for name in names:
        shutil.copyfile(os.path.join(packages_folder(cartridge), name), os.path.join(mods, name))


def write_user_files(app, files):
    """Files the user already has in the application folder (relative path: text);
    returns them as bytes, for the check that they are kept."""
    kept = {}
    for relative, text in files.items():
        path = os.path.join(app, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        with open(path, "rb") as f:
            kept[relative] = f.read()
    return kept


def require_kept(app, kept):
    for relative, contents in kept.items():
        path = os.path.join(app, relative)
        if not os.path.exists(path):
            raise Failure("%s is gone" % relative)
        with open(path, "rb") as f:
            if f.read() != contents:
                raise Failure("%s was changed" % relative)


def mods_json(enabled):
    """The mod list as the program writes it: the enabled mods, and the order."""
    return json.dumps({"enabled_mods": sorted(enabled), "mod_order": sorted(enabled)}, indent=4) + "\n"


# The message box's title (error boxes have no other window of the program's size).
BOX_TITLE = WINDOW_TITLE


def window_size(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "Geometry:" in line:
            width, height = line.split()[-1].split("x")
            return int(width), int(height)
    return 0, 0


def message_box(p):
    """The id of the shown message box window, or None: a window of the box's title that is
    not the program's main window. The display's top-level windows are listed from the
    display itself: the box has no class, and a search by name does not see such a window."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    for match in re.finditer(r'^\s*(0x[0-9a-f]+) "(.*)":', tree, re.MULTILINE):
        window = str(int(match.group(1), 16))
        if match.group(2) != BOX_TITLE or window == p.window:
            continue
        state = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if "IsViewable" in state:
            return window
    return None


def dismiss_box(p, box):
    subprocess.run(["xdotool", "windowfocus", "--sync", box], capture_output=True)
    subprocess.run(["xdotool", "key", "--window", box, "Return"], check=True)
    p.wait_for("the message box to close", lambda: message_box(p) is None)


def wait_for_text(p, what, text, seconds=120.0):
    """Until the program has written `text` on standard error (a wait without game frames:
    the game is not running), within `seconds` and the backstop."""
    limit = time.monotonic() + seconds
    while text not in p.text():
        if time.monotonic() > limit:
            raise Failure("%s did not come within %d s" % (what, seconds))
        time.sleep(0.2)
        p.poll()


# Broken packages, each on a fresh application folder where the user has enabled them
# (mods.json) and has a stored option value: (name, packages, enabled ids, the lines
# the error box must hold). A broken mod stops the start: the error box names each
# refused mod with its error, no game frame runs, and the launcher shows again.
BROKEN_MODS = [
    ("symbols outside the binary", ["qmr_bad_symbols.nrm"], ["qmr_bad_symbols"],
     ["Broken symbols: Failed to load mod code (Failed to parse mod symbol file)"]),
    ("code leaving the heap no room", ["qmr_large_code.nrm"], ["qmr_large_code"],
     ["Large code: Mod code leaves no room for the mod heap (0x1F0003F0 bytes at 0x81000000)"]),
    ("missing dependency", ["qmr_needs_absent.nrm"], ["qmr_needs_absent"],
     ["Needs another: Missing dependency (qmr_test_absent)"]),
    ("second ROM patch", ["qmr_second_patch.nrm", "qmr_test_patch.nrm"], ["qmr_second_patch", "qmr_test_patch"],
     ["Evening sky: ROM patch mod conflict (conflicts with Noon sky)"]),
]
STORED_OPTION = '{\n    "mod_id": "qmr_bad_symbols",\n    "storage": {\n        "sky": "As the level sets it"\n    }\n}\n'


# A mod whose ROM patch damages the first word of the model data (the first model's size
# word becomes 0xFFFFFF80): the game must go on into the race on it. The objects that
# draw that model are refused; the racers have a model of their own.
DAMAGED_MODEL = "qmr_damaged_model"


def damaged_model_race(program, build_dir, cartridge):
    """With the damaged model's patch enabled the game boots, the keys lead into the race,
    no fault ends it and a quit ends it with status 0."""
    home, app = fresh_home(cartridge)
    try:
        install_packages(cartridge, app, [DAMAGED_MODEL + ".nrm"])
        write_user_files(app, {"mods.json": mods_json([DAMAGED_MODEL])})
        with running(program, build_dir, home) as p:
            title = boot_to_title(p)
            title_to_race(p, title)
            quit_program(p)
            fatal = [line for line in p.text().splitlines() if line.startswith("[FATAL]")]
            if fatal:
                raise Failure("the damaged model: %s" % fatal[0])
        print("passed: the damaged model, into the race at game frame %d" % p.frame())
    finally:
        shutil.rmtree(home, ignore_errors=True)


def case_broken_mods(program, build_dir, cartridge):
    """Each broken mod is refused at the start with its error box, and nothing of the
    user's is lost; a mod that damages the model data leads into the race."""
    for name, packages, enabled, lines in BROKEN_MODS:
        home, app = fresh_home(cartridge)
        try:
            install_packages(cartridge, app, packages)
            kept = write_user_files(app, {"mods.json": mods_json(enabled),
                                          os.path.join("mod_config", "qmr_bad_symbols.json"): STORED_OPTION})
            with running(program, build_dir, home) as p:
                wait_for_text(p, "the error box (%s)" % name, "Error loading mods:")
                p.wait_for("the window", lambda: p.find_window() is not None)
                p.window = p.find_window()
                p.wait_for("the message box", lambda: message_box(p) is not None)
                text = p.text()
                for line in lines:
                    if line not in text:
                        raise Failure("%s: the error box lacks %r" % (name, line))
                if p.frames:
                    raise Failure("%s: the game ran %d frames with a refused mod" % (name, len(p.frames)))
                dismiss_box(p, message_box(p))
                # Back to not started: the launcher shows, and still no game frame runs.
                launcher = steady_picture(p, "the launcher", shows_launcher)
                keep(launcher, "launcher-" + name.replace(" ", "-"))
                if p.frames:
                    raise Failure("%s: the game started after the error box" % name)
                quit_program(p)
            require_kept(app, kept)
            print("passed: %s" % name)
        finally:
            shutil.rmtree(home, ignore_errors=True)
    damaged_model_race(program, build_dir, cartridge)


def case_damaged_pack(program, build_dir, cartridge):
    """A texture pack whose images are damaged: no message, no replacement; the game
    runs and draws the track's own textures, and the user's files are kept."""
    home, app = fresh_home(cartridge)
    try:
        install_packages(cartridge, app, ["qmr_damaged_pack.rtz"])
        stored = '{\n    "mod_id": "qmr_damaged_pack",\n    "storage": {\n        "_recomp_texture_pack_enabled": "On"\n    }\n}\n'
        kept = write_user_files(app, {"mods.json": mods_json(["qmr_damaged_pack"]),
                                      os.path.join("mod_config", "qmr_damaged_pack.json"): stored})
        with running(program, build_dir, home) as p:
            title = boot_to_title(p)
            race = title_to_race(p, title)
            # The race's picture has caught up with the pack's load by the time the
            # player's car drives.
            subprocess.run(["xdotool", "keydown", KEY_A], check=True)
            try:
                p.wait_for("the player's car to drive", lambda: driving(p.frames), BOUND_DRIVE)
            finally:
                subprocess.run(["xdotool", "keyup", KEY_A], check=True)
            race = wait_for_picture(p, "the race", BOUND_PICTURE, scene_shown)
            keep(race, "race-damaged-pack")
            share = lower_share(race, PACK_COLOUR)
            if share > 0.01:
                raise Failure("the damaged pack's colour covers %.2f of the race's lower half" % share)
            if message_box(p) is not None:
                raise Failure("a message box is shown for the damaged pack")
            quit_program(p)
        with open(p.log_path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        for message in ("Error loading mods", "JSON parsing error", "Failed to identify", "Failed to load"):
            if message in text:
                raise Failure("the program reported %r for the damaged pack" % message)
        require_kept(app, kept)
        print("passed: %d game frames" % p.last()[0])
    finally:
        shutil.rmtree(home, ignore_errors=True)


# A key press in the launcher moves the focus highlight of one button: at least this
# share of the window's pixels change.
FOCUS_SHARE = 0.002


def launcher_key(p, name, before):
    """A key press in the launcher (the game is not running, so the press is not counted
    in game frames), and the launcher's picture once it has changed from `before`."""
    subprocess.run(["xdotool", "key", name], check=True)
    p.wait_for("the launcher to answer %s" % name,
               lambda: differs(window_image(p.window), before, share=FOCUS_SHARE))
    time.sleep(0.5)  # the renderer's queues: the picture of the answer, not one on its way
    return window_image(p.window)


def case_launcher_start(program, build_dir, cartridge):
    """Without --skip-launcher the launcher opens and the game waits; the arrow keys move
    the launcher's focus and Return on "Start game" starts the game, whose picture
    replaces the launcher's."""
    home, app = fresh_home(cartridge)
    try:
        with running(program, build_dir, home, args=()) as p:
            # "Start game" (the launcher's first button) has the focus as the launcher
            # appears: Down moves it on to "Controls", Up brings it back, and Return
            # then starts the game with no key spent on finding the focus.
            shown = open_launcher(p)
            away = launcher_key(p, "Down", shown)
            back = launcher_key(p, "Up", away)
            if differs(back, shown, share=FOCUS_SHARE):
                raise Failure("the launcher did not show \"Start game\" focused as it appeared")
            if p.frames:
                raise Failure("the game started before \"Start game\" was chosen (frame %s)" % (p.last(),))
            subprocess.run(["xdotool", "key", "Return"], check=True)
            p.wait_for("the game's first frames", lambda: len(p.frames) > 0)
            keep(wait_for_picture(p, "the game after the launcher", BOUND_TITLE), "after-launcher")
            quit_program(p)
            print("passed: %d game frames" % p.last()[0])
    finally:
        shutil.rmtree(home, ignore_errors=True)


# The good packages (make_test_mods) and what they do: the code mod replaces the
# function that sets the sky's colour from the level (its option "sky": "Inverted", the
# default, stores the complement) and hooks the function that opens each frame's display
# list, counting its runs at CODE_MOD_COUNTER; the patch mod changes the race level's
# sky colour in the cartridge to PATCHED_SKY and, in the game's initialised data (which
# the boot copies from the cartridge before the mods load), the height of the HUD's lap
# label, one of the plates of HUD_PLATE along the top of the race's picture, which then
# shows in the left part of the lower half (the minimap keeps to the right); the pack
# draws the race track in PACK_COLOUR.
CODE_MOD, PATCH_MOD, PACK = "qmr_test_code.nrm", "qmr_test_patch.nrm", "qmr_test_pack.rtz"
CODE_MOD_COUNTER = "0x810000F0"
PATCHED_SKY = (200, 60, 120)
LEVEL_SKY = (80, 120, 200)
PACK_COLOUR = (230, 40, 220)
HUD_PLATE = (0, 231, 231)
# A HUD plate covers at least this many of every 4th pixel of every 4th row.
PLATE_PIXELS = 16
# A UI key press is read on the UI's next frame; the menus are given this long between
# presses (the program's events stay in order however slowly it runs).
UI_KEY_PAUSE = 1.0


def inverted(colour):
    return tuple(255 - c for c in colour)


def near(a, b, tolerance=24):
    return max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])) <= tolerance


def sky_colour(image):
    """The most common colour of the upper half of the window's image."""
    width, height, rgb = image
    half = height // 2
    return tuple(collections.Counter(pixels((width, half, rgb[:3 * width * half]))).most_common(1)[0][0])


def lower_share(image, colour):
    """The share of the lower half's pixels near `colour`."""
    width, height, rgb = image
    half = height // 2
    lower = pixels((width, height - half, rgb[3 * width * half:]))
    return sum(1 for p in lower if near(p, colour)) / max(1, len(lower))


def ui_keys(p, *keys):
    """Key presses to the menus, which run without game frames."""
    for key in keys:
        p.poll()
        subprocess.run(["xdotool", "key", key], check=True)
        time.sleep(UI_KEY_PAUSE)


def wait_for_mods_json(app, what, condition, seconds=60.0, relative="mods.json"):
    """Until mods.json, or another of the mod files the program writes about a second
    after a change, meets `condition`."""
    path = os.path.join(app, relative)
    limit = time.monotonic() + seconds
    while True:
        try:
            with open(path) as f:
                if condition(json.load(f)):
                    return
        except (OSError, ValueError):
            pass
        if time.monotonic() > limit:
            raise Failure("%s does not show %s after %d s" % (relative, what, seconds))
        time.sleep(0.2)


def enabled(*ids):
    return lambda config: set(ids) <= set(config.get("enabled_mods", []))


def moved_label_fault(image):
    """Why the race's picture does not show the lap label where the patch mod moved it,
    or None."""
    width, height, rgb = image
    half = height // 2
    rows = b"".join(rgb[3 * y * width:3 * (y * width + width // 2)] for y in range(half, height))
    plate = sum(1 for px in pixels((width // 2, height - half, rows)) if near(px, HUD_PLATE))
    if plate < PLATE_PIXELS:
        return ("%d pixels of a HUD plate in the left part of the lower half, where the patch moved the lap label"
                % plate)
    return None


def patched_race(p, what):
    """The race's picture once it shows both changes of the patch mod (the code mod's sky
    option "As the level sets it"): the race opens with a fade from black, so its first
    pictures are darker."""
    def fault(image):
        if not near(sky_colour(image), PATCHED_SKY):
            return "the sky %s, not %s" % (sky_colour(image), PATCHED_SKY)
        return moved_label_fault(image)
    return wait_for_picture(p, what, BOUND_PICTURE, lambda image: fault(image) is None, fault)


def require_race_with_mods(p, sky):
    """The race's picture shows the code mod's sky colour, the pack's track and the patch
    mod's lap label; the hook ran once in every game frame of the menus (the race's HUD
    opens a display list of its own as well), and the frames were drawn: the game's own
    function ran after the hook."""
    # The pack's images stream in beside the game, so under load the race's first
    # pictures may still show the track's own textures.
    def fault(image):
        if not near(sky_colour(image), sky):
            return "the sky %s, not %s" % (sky_colour(image), sky)
        share = lower_share(image, PACK_COLOUR)
        if share < GROUND_SHARE:
            return "the pack's colour on %.2f of the lower half" % share
        return moved_label_fault(image)
    race = wait_for_picture(p, "the race with mods", BOUND_PICTURE, lambda image: fault(image) is None, fault)
    keep(race, "race-with-mods")
    menus = [(f, w) for f, w in p.words if any(m[0] == f and m[1] == MODE_MENU for m in p.frames)]
    if len(menus) < 100:
        raise Failure("the hook's count was traced in %d menu frames" % len(menus))
    for (f0, w0), (f1, w1) in zip(menus, menus[1:]):
        if f1 == f0 + 1 and w1 != w0 + 1:
            raise Failure("the hook ran %d times in game frame %d" % (w1 - w0, f1))
    if p.words[-1][1] < p.words[-1][0]:
        raise Failure("the hook ran %d times in %d game frames" % (p.words[-1][1], p.words[-1][0]))


def case_mods(program, build_dir, cartridge):
    """A code mod, a ROM patch mod and a texture pack, enabled in the launcher's mods tab,
    take effect in the game."""
    home, app = fresh_home(cartridge)
    try:
        install_packages(cartridge, app, [CODE_MOD, PATCH_MOD, PACK])
        with open(os.path.join(app, "qmr-us-v80.z64"), "rb") as f:
            stored_rom = f.read()
        trace = {"QMR_TRACE_WORD": CODE_MOD_COUNTER}
        with running(program, build_dir, home, args=(), extra_env=trace) as p:
            open_launcher(p)
            # Launcher: the last button, then up to "Mods". The mods tab lists the mods in
            # file-name order (code mod, pack, patch mod) with the first selected; focus
            # starts on "Close", down from it the tabs, then the first mod's entry, right of
            # it the selected mod's enable toggle, right of that its "Configure".
            ui_keys(p, *["Down"] * 6, "Up", "Return")
            ui_keys(p, "Down", "Down", "Right", "Return")
            wait_for_mods_json(app, "the code mod enabled", enabled("qmr_test_code"))
            ui_keys(p, "Left", "Down", "Right", "Return")
            wait_for_mods_json(app, "the pack enabled", enabled("qmr_test_pack"))
            ui_keys(p, "Left", "Down", "Right", "Return")
            wait_for_mods_json(app, "the patch mod enabled", enabled("qmr_test_patch"))
            # Back to the launcher, whose "Start game" has the focus.
            ui_keys(p, "Escape")
            steady_picture(p, "the launcher", shows_launcher)
            ui_keys(p, "Return")
            title = boot_to_title(p)
            title_to_race(p, title)
            require_race_with_mods(p, inverted(PATCHED_SKY))
            # The pack switched off in the configuration menu while the game runs: the
            # menu opens on the mods tab with "Close" focused; down from it the tabs, then
            # the first mod's entry, below it the pack's, right of that its toggle.
            ui_keys(p, "Escape", "Down", "Down", "Down", "Right")
            keep(window_image(p.window), "menu-toggle")
            ui_keys(p, "Return")
            wait_for_mods_json(app, "the pack disabled", lambda config: "qmr_test_pack" not in
                               config.get("enabled_mods", []))
            ui_keys(p, "Escape")
            plain = wait_for_picture(p, "the race without the pack", BOUND_PICTURE,
                                     lambda image: scene_shown(image) and lower_share(image, PACK_COLOUR) < 0.01)
            keep(plain, "race-without-pack")
            quit_program(p)
        with open(os.path.join(app, "qmr-us-v80.z64"), "rb") as f:
            if f.read() != stored_rom:
                raise Failure("the stored ROM was changed on disk")
        # The next start, with the code mod's option changed in its configuration page:
        # the code mod is selected in the mods tab, its "Configure" right of its entry
        # and its toggle; on the page, down to the option's first choice, right to the
        # second, which Return takes.
        with running(program, build_dir, home, args=(), extra_env=trace) as p:
            open_launcher(p)
            ui_keys(p, *["Down"] * 6, "Up", "Return")
            ui_keys(p, "Down", "Down", "Right", "Right", "Return")
            ui_keys(p, "Down", "Right", "Return")
            wait_for_mods_json(app, "the sky option changed",
                               lambda config: config.get("storage", {}).get("sky") == "As the level sets it",
                               relative=os.path.join("mod_config", "qmr_test_code.json"))
            # "Back" (up from the option) to the mods tab, then the launcher and the start.
            ui_keys(p, "Up", "Return", "Escape")
            steady_picture(p, "the launcher", shows_launcher)
            ui_keys(p, "Return")
            title = boot_to_title(p)
            title_to_race(p, title)
            race = patched_race(p, "the race as patched")
            keep(race, "race-as-patched")
            if lower_share(race, PACK_COLOUR) > 0.01:
                raise Failure("the pack, disabled in the last run, draws again")
            quit_program(p)
        print("passed: %d game frames in the second start" % p.last()[0])
    finally:
        shutil.rmtree(home, ignore_errors=True)


# The cartridge's course: gates on a circle of this radius about the level's centre, the
# start and finish west of it, the course running from there towards -z; this many laps.
COURSE_RADIUS = 750.0
COURSE_GATES = 8
RACE_LAPS = 2
BOUND_RACE = 6000
# Game frames without a gate passed after which the driver tries the other steering sense.
STUCK_FRAMES = 700
# Game frames after the player's finish for the computer racers to complete a lap.
BOUND_LAP = 600
BOUND_POSTRACE = 1500
# The keyboard's default mapping: A and D push the stick left and right.
KEY_LEFT, KEY_RIGHT = "a", "d"
# The racers line's heading: a whole turn in these units.
HEADING_TURN = 65536
# The post-race screens of a one-player race outside time trials, in the order they
# come: the race's end (until A), the race view shrinking into a window, the finishing
# order, the choices, and the fade out of the screen.
POSTRACE_ORDER = [0, 1, 3, 6, 8]
# The choices after a race in tracks mode: try again, choose track, choose character,
# (save ghost,) quit.
CHOOSE_TRACK = 1
# A time trial's post-race screens: the lap table, the entry of the record holder's
# name (three letters and the end, A each) and the record table take the finishing
# order's place.
NAME_ENTRY = 4
POSTRACE_ORDER_TIME_TRIAL = [0, 1, 2, NAME_ENTRY, 5, 6, 8]
# The word the whole race's run traces: the track select's highlighted set-up row (its
# time-trial row is 1; the post-race screens leave 8 there).
TRACK_SETUP_ROW = "0x80126980"
SETUP_TIME_TRIAL = 1
# Game frames from the records' change to the quit: the save memory is written a frame or
# two after it.
SAVE_WRITE_FRAMES = 10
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
    The keys' turning sense is measured at the start: the left key held until the car has
    turned."""

    AHEAD = 0.6       # radians along the course
    DEAD_ZONE = 0.08  # radians of heading error without steering
    # Radians of turn, of the car's heading and then of its travel, that tell the left
    # key's sense. Off the grid the car's travel wanders from its heading by some
    # hundredths of a radian with no key held (it slides aside as it speeds up), so
    # a smaller turn of the travel alone may be that wander, of either sense.
    HEADING_TURNED = 0.1
    TURNED = 0.15
    CALIBRATION_FRAMES = 100

    def __init__(self, p):
        self.p = p
        self.held = None
        self.left_sign = None
        self.moving = None  # the last travel direction measured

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

    def heading(self):
        """The player's heading in the last racers line, in radians."""
        player = player_of(self.p.racers[max(self.p.racers)])
        if player is None:
            raise Failure("the racers line shows no player's car (last frame: %s)" % (self.p.last(),))
        return player.heading * 2 * math.pi / HEADING_TURN

    def calibrate(self):
        """Which way the left key turns the car: + when it turns the travel direction
        towards greater angles (atan2(dz, dx))."""
        before = self.travel()
        if before is None:
            raise Failure("the player's car stood while the steering was measured")
        heading = self.heading()

        def turn():
            after = self.travel()
            return 0.0 if after is None else angle_between(before, after)

        # Held until the car's heading has turned, which only the key does, and its
        # travel has followed: how many frames that takes depends on the car's speed and
        # on how late the key reaches the game's input read (the slower the machine,
        # the further the travel has wandered by then).
        self.hold(KEY_LEFT)
        try:
            self.p.wait_for("the left key to turn the player's car",
                            lambda: abs(angle_between(heading, self.heading())) >= self.HEADING_TURNED
                            and abs(turn()) >= self.TURNED, self.CALIBRATION_FRAMES)
        finally:
            self.hold(None)
        self.left_sign = 1 if turn() > 0 else -1

    def step(self):
        last = self.p.last()
        # A car held against a wall barely moves, and its travel says nothing: it is
        # steered as it last travelled, which turns it off the wall (with no key held
        # it would stay there).
        direction = self.travel()
        if direction is None:
            direction = self.moving
        else:
            self.moving = direction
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
        progress = (None, p.frame())  # the player's gates passed, and since when
        while p.last()[10] == 0:
            if p.frame() > limit:
                raise Failure("the race did not end within %d game frames (left key's sense %d, last racers: %s)"
                              % (BOUND_RACE, steering.left_sign, race_frames(p)[-1:]))
            # A car that passes no gate for a long while is held against a wall by
            # steering of the wrong sense (read from a slide when the key came late):
            # the other sense is tried, and kept once the car gets on again.
            player = player_of(race_frames(p)[-1][1]) if p.racers else None
            if player is not None and player.passed != progress[0]:
                progress = (player.passed, p.frame())
            elif p.frame() - progress[1] > STUCK_FRAMES:
                steering.left_sign = -steering.left_sign
                print("no gate passed for %d game frames: steering with the other sense" % STUCK_FRAMES)
                progress = (progress[0], p.frame())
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
    computers = [slot for slot, r in grid.items() if r.player == -1]
    if len(computers) < 1:
        raise Failure("the race had no computer racers (%s)" % frames[0][1])
    # The computer racers drive on behind the player while the race's end waits for A:
    # when the player finishes quickly the slowest may still be on its first lap, so
    # they get some frames more to complete it.
    limit = p.frame() + BOUND_LAP
    while p.frame() <= limit:
        end = {r.slot: r for r in race_frames(p)[-1][1]}
        if all(end[slot].passed >= COURSE_GATES for slot in computers):
            break
        time.sleep(0.05)
        p.poll()
    frames = race_frames(p)
    end = {r.slot: r for r in frames[-1][1]}
    for slot in computers:
        # The farthest the racer got from its grid place: one that has gone a lap round
        # the closed course may end the race beside it.
        moved = max(math.hypot(r.x - grid[slot].x, r.z - grid[slot].z)
                    for _, racers in frames for r in racers if r.slot == slot)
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
    """Through the post-race screens to the track select: A on the race's end and on each
    letter of a record holder's name, the choices' second (choose track) with A; returns
    the screens in the order they came."""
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
        if state in (0, NAME_ENTRY):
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


def start_time_trial(p):
    """From the track select's grid to a time trial on its first track: A on the track
    and on its vehicle, a step down on the time-trial row, then A to confirm and start.
    Returns once the race's racers have stood on the grid for a while, so that what the
    frame trace shows of a driving car is this race's."""
    limit = p.frame() + BOUND_MENUS
    switched = False
    while not in_race(p.last()):
        if p.frame() > limit:
            raise Failure("the track select did not start a time trial within %d game frames (last frame: %s)"
                          % (BOUND_MENUS, p.last()))
        if not switched and p.words and p.words[-1][1] == SETUP_TIME_TRIAL:
            p.key(KEY_DOWN)
            switched = True
        else:
            p.key(KEY_A)
        p.poll()
    if not switched:
        raise Failure("the track select's set-up never showed its time-trial row")
    started = p.frame()
    p.wait_for("the time trial's start", lambda: p.frame() >= started + 40)
    racers = p.racers[max(p.racers)]
    if len(racers) != 1 or racers[0].player != 0:
        raise Failure("the race started was no time trial: its racers are %s" % (racers,))


def record_keys(state, fresh):
    """The record keys of the save summary `state` that differ from `fresh`."""
    return {k for k in state if k.startswith(("course.", "best_lap.")) and state[k] != fresh.get(k)}


def require_no_refused_spawn(p):
    """No object was refused for a full header: the HUD releases the objects it spawns (the
    time trial's stopwatch and hand), so their header never fills up."""
    refused = [line for line in p.text().splitlines() if "spawn refused" in line]
    if refused:
        raise Failure("%d spawns were refused, the first: %s" % (len(refused), refused[0]))


def case_whole_race(program, build_dir, cartridge):
    """Boot, the menus into the race, a whole race of two laps with computer racers, the
    post-race screens back to the menus; then a time trial on the same track, whose time
    the game keeps as the course's record; quit. The save holds the record, and a second
    start on the same folder reads it back."""
    home, app = fresh_home(cartridge)
    try:
        with running(program, build_dir, home, backstop=BACKSTOP_WHOLE_RACE,
                     extra_env={"QMR_TRACE_WORD": TRACK_SETUP_ROW}) as p:
            title = boot_to_title(p)
            fresh = p.save_state()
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
            # A race outside a time trial keeps no record.
            if record_keys(p.save_state(), fresh):
                raise Failure("a race outside a time trial changed the records: %s"
                              % sorted(record_keys(p.save_state(), fresh)))
            # The time trial: the player alone, the laps, the record holder's name.
            start_time_trial(p)
            level = p.last()[3]
            drive_race(p)
            trial_screens = postrace_to_menus(p)
            if [s for s in trial_screens if s in POSTRACE_ORDER_TIME_TRIAL] != POSTRACE_ORDER_TIME_TRIAL:
                raise Failure("the time trial's post-race screens came as %s, not %s"
                              % (trial_screens, POSTRACE_ORDER_TIME_TRIAL))
            trial = p.last()[11]
            # The record reaches the live records when the post-race screens are left.
            course, best_lap = "course.level%d.car" % level, "best_lap.level%d.car" % level
            p.wait_for("the time trial's record", lambda: course in record_keys(p.save_state(), fresh), 30)
            live = p.save_state()
            if record_keys(live, fresh) != {course, best_lap}:
                raise Failure("the time trial changed the records %s, not %s's course and best lap"
                              % (sorted(record_keys(live, fresh)), level))
            # Each value is the holder's name, then the time.
            if int(live[course], 16) & 0xFFFF != trial:
                raise Failure("the course record is %s, not the time trial's time %d" % (live[course], trial))
            lap = int(live[best_lap], 16) & 0xFFFF
            if not 0 < lap <= trial // RACE_LAPS:
                raise Failure("the best lap is %s, not the faster of the time trial's laps (%d in all)"
                              % (live[best_lap], trial))
            # The game writes the records to its save memory on a later frame (its next
            # input read), so the quit comes some frames after the records change.
            changed_at = p.frame()
            p.wait_for("the records' save", lambda: p.frame() >= changed_at + SAVE_WRITE_FRAMES)
            quit_program(p)
            require_no_refused_spawn(p)
            save = read_save(app)
            require_valid_save(save)
            records = {k: live[k] for k in (course, best_lap)}
            require_state({k: save.get(k) for k in records}, records, "the save after the time trial")
            # Every sound change of the races reached the synthesizer.
            dropped = [line for line in p.text().splitlines() if "parameter updates dropped" in line]
            if dropped:
                raise Failure("the races' sound changes were dropped (%d lines, the first: %s)"
                              % (len(dropped), dropped[0]))
            # The race's picture, checked last so that a run shows everything else first.
            hud, minimap = colour_count(picture, cyan), colour_count(picture, magenta)
            if hud < HUD_PIXELS:
                raise Failure("the race's picture shows no HUD (%d HUD pixels)" % hud)
            if minimap < HUD_PIXELS:
                raise Failure("the race's picture shows no minimap (%d map pixels)" % minimap)
            frames = p.last()[0]
        # A second start on the same folder reads the record back.
        with running(program, build_dir, home) as again:
            require_state({k: v for k, v in save_read_at_start(again).items() if k in records}, records,
                          "a second start after the time trial")
            quit_program(again)
        print("passed: %d game frames, place %d, time %d frames, computer racers' gates %s, "
              "transition between menus %s, HUD %d and map %d pixels, engine peak %.3f, post-race %s, "
              "time trial %d frames (post-race %s), records %s read back"
              % (frames, player.finish, recorded, computers, menus, hud, minimap, peak, screens,
                 trial, trial_screens, records))
    finally:
        shutil.rmtree(home, ignore_errors=True)


# A program whose display goes away ends within this many seconds, as a quit ends it but
# with status 1 (the end was not asked for), after this line on standard error.
DISPLAY_LOSS_BOUND = 15.0
DISPLAY_LOSS_STATUS = 1
DISPLAY_LOSS_REPORT = "The connection to the display was lost; the program quits."


def case_lost_display(program, build_dir, cartridge):
    """The game stores a change in its save, and the display server goes away under the
    running program at once: the program reports the loss and ends within
    DISPLAY_LOSS_BOUND s with its threads stopped in order (no abort from the exit path),
    and the save file holds the change."""
    home, app = fresh_home(cartridge)
    try:
        # A display of the case's own inside the run's, so that the case can end it.
        with own_display() as display, running(program, build_dir, home) as p:
            boot_to_title(p)
            fresh = p.save_state()
            FIRST_RUN(p)
            stored_live = p.save_state()
            display.kill()
            display.wait()
            lost_at = time.monotonic()
            try:
                status = p.process.wait(timeout=DISPLAY_LOSS_BOUND)
            except subprocess.TimeoutExpired:
                raise Failure("the program did not end within %d s of losing its display" % DISPLAY_LOSS_BOUND)
            ended_after = time.monotonic() - lost_at
            log = p.text()
            if DISPLAY_LOSS_REPORT not in log:
                raise Failure("the program did not report the lost display: no line %r" % DISPLAY_LOSS_REPORT)
            # The sanitizers' reports end the process with the same status, and so does the
            # program's own bound on an end that hangs.
            if "terminate called" in log or "Sanitizer" in log or "losing its display; ending it now" in log:
                raise Failure("the program's exit after losing its display went wrong: %s" % log[-3000:])
            if status != DISPLAY_LOSS_STATUS:
                raise Failure("the program ended with status %d after losing its display, not %d"
                              % (status, DISPLAY_LOSS_STATUS))
        save = read_save(app)
        require_valid_save(save)
        stored = summary(save)
        unchanged = [k for k in FIRST_RUN_STORES if stored.get(k) == fresh.get(k)]
        if unchanged:
            raise Failure("the save holds no change of %s after the display was lost" % unchanged)
        require_state({k: stored_live.get(k) for k in FIRST_RUN_STORES}, {k: stored[k] for k in FIRST_RUN_STORES},
                      "the save against the game's last state before the display was lost")
        print("passed: the program ended %.1f s after losing its display, %d game frames in"
              % (ended_after, p.last()[0]))
    finally:
        shutil.rmtree(home, ignore_errors=True)


# Each whole-program case is one ctest case: the name is the fourth argument.
CASES = {
    "race_start": case_race_start,
    "save_restart": case_save_restart,
    "launcher_start": case_launcher_start,
    "broken_mods": case_broken_mods,
    "mods": case_mods,
    "damaged_pack": case_damaged_pack,
    "whole_race": case_whole_race,
    "lost_display": case_lost_display,
}


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5) or (len(sys.argv) == 5 and sys.argv[4] not in CASES):
        sys.exit(__doc__)
    # Each step's line reaches ctest's log as it is printed, also when ctest stops the run.
    sys.stdout.reconfigure(line_buffering=True)
    try:
        with own_display():
            CASES[sys.argv[4] if len(sys.argv) == 5 else "race_start"](*sys.argv[1:4])
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
