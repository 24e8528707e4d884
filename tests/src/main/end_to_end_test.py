#!/usr/bin/env python3
"""The whole program on the synthetic cartridge, as a user runs it.

The real program (configured to accept the synthetic cartridge's digest) starts from a
fresh application folder holding the cartridge as the launcher stores it, on the test
display, with SDL's disk audio driver writing what the program plays into a file. Keyboard
events reach it through the display (xdotool). The test passes when the game boots
through its boot screen and logos to the title by itself, the keys lead from the title
through the character select to the game select, the game runs
at least 300 frames, the game's sound has reached the audio output by then, and a quit
request ends the program with status 0 and a valid save file. QMR_E2E_PICTURES=folder keeps a picture
of the window at the title there.

usage: end_to_end_test.py PROGRAM BUILD_DIR CARTRIDGE
"""
import array
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# The whole run, start-up included, stops by itself within this bound.
RUN_BOUND = 170.0
FRAMES_NEEDED = 300
SAVE_BYTES = 2048  # 16 kbit EEPROM
# What the audio output received counts as sound above this peak (full scale is 1.0)
# and with more distinct sample values than this; silence is all zeros.
SOUND_PEAK = 0.01
SOUND_VALUES = 64


# Game modes and menus as the frame trace names them.
MODE_MENU = 1
TITLE, CHARACTER_SELECT, GAME_SELECT = 0, 3, 19
# The keyboard's default mapping: Space is A.
KEY_A = "space"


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
        # Under the leak checker: the program draws, so the software Vulkan driver's
        # JIT-compiled code runs, and its few lifelong calloc blocks have no symbols for
        # a module rule to name.
        rules = os.path.join(home, "lsan.supp")
        with open(rules, "w") as f:
            for part in env.get("LSAN_OPTIONS", "").split(":"):
                if part.startswith("suppressions=") and os.path.exists(part[len("suppressions="):]):
                    with open(part[len("suppressions="):]) as given:
                        f.write(given.read())
            f.write("\nleak:calloc\n")
        env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % rules
        env.update({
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
        if time.monotonic() - self.started > RUN_BOUND:
            raise Failure("the run took longer than %d s" % RUN_BOUND)
        text = self.text()
        lines = text[self.read_at:].split("\n")
        # A line still being written stays for the next read.
        self.read_at = len(text) - len(lines[-1])
        for line in lines[:-1]:
            if line.startswith("[QMR] frame "):
                p = line.split()
                # [QMR] frame N mode M menu K level L player P x y z
                self.frames.append((int(p[2]), int(p[4]), int(p[6]), int(p[8]), int(p[10]),
                                    float(p[11]), float(p[12]), float(p[13])))

    def wait_for(self, what, condition, timeout):
        deadline = time.monotonic() + timeout
        while True:
            self.poll()
            if condition():
                return
            if time.monotonic() > deadline:
                last = self.frames[-1] if self.frames else None
                raise Failure("timed out waiting for %s (last frame: %s)" % (what, last))
            time.sleep(0.05)

    def last(self):
        return self.frames[-1] if self.frames else None

    def find_window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Quillmoor"], capture_output=True,
                             text=True)
        ids = out.stdout.split()
        return ids[-1] if ids else None

    def key(self, name, hold=0.15):
        # Real key events (through the display's test extension) to the focused window,
        # held for a few game frames so the game's per-frame input read sees them.
        subprocess.run(["xdotool", "keydown", name], check=True)
        time.sleep(hold)
        subprocess.run(["xdotool", "keyup", name], check=True)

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


def drive_to(p, target, timeout):
    """From the title through the menus to menu `target`, pressing A as a player would."""
    deadline = time.monotonic() + timeout
    while not at_menu(p.last(), target):
        if time.monotonic() > deadline:
            raise Failure("the keys did not lead to menu %d (last frame: %s)" % (target, p.last()))
        p.key(KEY_A)
        time.sleep(0.4)
        p.poll()


def run(program, build_dir, cartridge):
    home = tempfile.mkdtemp(prefix="qmr-e2e-")
    app = os.path.join(home, "Library", "Application Support", "QuillmoorRecompiled")
    os.makedirs(app)
    shutil.copyfile(cartridge, os.path.join(app, "qmr-us-v80.z64"))
    p = Program(program, build_dir, home)
    try:
        # The game boots, runs the intro and opens the menus behind which the title comes.
        p.wait_for("the game's first frames", lambda: len(p.frames) > 0, 90)
        p.wait_for("the window", lambda: p.find_window() is not None, 10)
        p.window = p.find_window()
        subprocess.run(["xdotool", "windowfocus", "--sync", p.window], capture_output=True)

        # The boot screen and the logos hand over to the title by themselves.
        p.wait_for("the title screen", lambda: at_menu(p.last(), TITLE), 90)
        keep(window_image(p.window), "title")
        # Keys on the display reach the game: from the title through the character
        # select and the caution screen to the game select.
        drive_to(p, GAME_SELECT, 60)
        visited = {f[2] for f in p.frames if f[1] == MODE_MENU}
        for menu in (TITLE, CHARACTER_SELECT):
            if menu not in visited:
                raise Failure("menu %d was skipped on the way (menus seen: %s)" % (menu, sorted(visited)))
        if p.last()[0] < FRAMES_NEEDED:
            p.wait_for("%d game frames" % FRAMES_NEEDED, lambda: p.last()[0] >= FRAMES_NEEDED, 60)
        peak = require_sound(p.audio_path)

        # A quit request, as closing the window sends it.
        p.process.send_signal(signal.SIGTERM)
        try:
            status = p.process.wait(timeout=30)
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
