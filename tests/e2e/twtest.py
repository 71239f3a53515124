"""Helpers for end-to-end tests: fixture containers built with tw-pack, and
the real runner started in a private directory with its own HOME."""

import math
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import wave

RUNNER = os.environ.get("TW_RUNNER", "")
EMBEDDED = os.environ.get("TW_EMBEDDED", "")
PACK = os.environ.get("TW_PACK", "")


class Result:
    def __init__(self, proc, workdir, debug_log):
        self.returncode = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr
        self.workdir = workdir
        self.debug_log = debug_log

    def debug_lines(self):
        with open(self.debug_log, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()


class RunnerTest(unittest.TestCase):
    """Each test gets a fresh directory that is also its HOME."""

    def setUp(self):
        if not (RUNNER and PACK):
            self.skipTest("TW_RUNNER and TW_PACK must name the built programs")
        self.dir = tempfile.mkdtemp(prefix="tw-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.dir,
            "XDG_DATA_HOME": os.path.join(self.dir, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, ".config"),
            "TMPDIR": self.dir,
            "SDL_VIDEODRIVER": "offscreen",
            "TARNWICKE_NO_DIALOGS": "1",
            # A virtual clock and a few frames keep every run short and the
            # same from run to run.
            "TARNWICKE_UNPACED": "1",
            "TARNWICKE_FRAMES": "3",
        })
        self.env.pop("TARNWICKE_CHOOSE_FILE", None)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def use_xvfb(self):
        """Runs the programs on a real X server of their own (the test is
        skipped without Xvfb and xdotool), in real time; leaks are not
        checked, as the X libraries keep blocks past the end that are not
        the engine's."""
        if not (shutil.which("Xvfb") and shutil.which("xdotool")):
            self.skipTest("Xvfb and xdotool are needed")
        self.xvfb, self.display = start_xvfb()
        self.addCleanup(self.xvfb.wait)
        self.addCleanup(self.xvfb.terminate)
        self.env.update({"DISPLAY": self.display, "SDL_VIDEODRIVER": "x11"})
        self.env.pop("TARNWICKE_UNPACED", None)
        asan = self.env.get("ASAN_OPTIONS", "")
        self.env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"

    def xdotool(self, *args, timeout=20):
        """xdotool on the display of use_xvfb. A search walks the whole
        window tree, and a window that goes away during the walk (one made
        and dropped while the runner starts, say) ends it with BadWindow;
        such a search is asked again."""
        for _ in range(10):
            result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                                    timeout=timeout)
            if args[:1] != ("search",) or "BadWindow" not in result.stderr:
                break
        return result

    def pack(self, description, name="game.win", compile_check=True):
        """Builds a container from a tw-pack description; returns its path.
        compile_check=False packs code that does not compile (tw-pack
        refuses it otherwise)."""
        src = self.path(name + ".twp")
        with open(src, "w", encoding="utf-8") as f:
            f.write(description)
        out = self.path(name)
        argv = [PACK, src, "-o", out] + ([] if compile_check else ["--no-compile-check"])
        subprocess.run(argv, check=True, env=self.env)
        return out

    def game_output(self, description, args=()):
        """Packs the game, runs it to a clean end with "-output" and returns
        the text of the output console."""
        path = self.pack(description)
        out = self.path("out.txt")
        if os.path.exists(out):
            os.remove(out)
        result = self.run_runner(["-game", path, "-output", out] + list(args))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, encoding="utf-8", errors="replace") as f:
            return f.read()

    def write(self, name, data):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def run_runner(self, args, program=None, cwd=None, debug_log=True, timeout=60):
        program = program or RUNNER
        log = self.path("debug-%d.txt" % len(os.listdir(self.dir)))
        argv = [program] + list(args)
        if debug_log:
            argv += ["-debugoutput", log]
        workdir = cwd or self.dir
        before = snapshot(workdir)
        for attempt in range(3):
            proc = subprocess.run(argv, cwd=workdir, env=self.env, capture_output=True,
                                  text=True, errors="replace", timeout=timeout)
            # The leak checker's own thread sometimes crashes on these
            # machines while it stops the world at exit (seen once in
            # hundreds of runs, whatever the program does). That is no
            # verdict on the program: put the directory back and run again.
            # A leak report never carries this line, so leaks still fail.
            if CHECKER_CRASH not in proc.stderr:
                break
            restore(workdir, before)
        # A signal means a crash: never acceptable.
        self.assertGreaterEqual(proc.returncode, 0,
                                "runner died with signal %d\n%s" % (-proc.returncode, proc.stderr))
        if "AddressSanitizer" in proc.stderr or "runtime error:" in proc.stderr:
            self.fail("sanitizer report:\n" + proc.stderr)
        return Result(proc, cwd or self.dir, log)

    def run_bounded(self, args, memory_mb=1024, seconds=60, program=None, cwd=None):
        """run_runner under a memory and a time limit; the run must end
        normally (status 0) within both. A plain build runs under `prlimit
        --as`; a sanitizer build reserves far more address space than it uses,
        so there the sanitizer's own limits stand in (going past them is a
        sanitizer report, which fails the test)."""
        program = program or RUNNER
        saved = dict(self.env)
        if os.environ.get("TW_SANITIZED"):
            extra = "malloc_limit_mb=%d:hard_rss_limit_mb=%d" % (memory_mb, memory_mb)
            prior = self.env.get("ASAN_OPTIONS", "")
            self.env["ASAN_OPTIONS"] = (prior + ":" if prior else "") + extra
            argv_program, argv = program, list(args)
        else:
            argv_program = "prlimit"
            argv = ["--as=%d" % (memory_mb << 20), "--", program] + list(args)
        try:
            r = self.run_runner(argv, program=argv_program, cwd=cwd, timeout=seconds)
        except subprocess.TimeoutExpired:
            self.fail("the run did not end within %d s: %s" % (seconds, " ".join(args)))
        finally:
            self.env = saved
        self.assertEqual(r.returncode, 0, "stdout:\n%s\nstderr:\n%s" % (r.stdout[-4000:], r.stderr[-4000:]))
        return r

    def play_frame(self, game, frame=2):
        """Runs the packed game with "-output", capturing frame `frame`:
        the result, the output console's lines and the frame (read_png's
        triple, None when none was captured)."""
        self.env["TARNWICKE_CAPTURE_FRAME"] = str(frame)
        self.env["TARNWICKE_CAPTURE_FILE"] = self.path("frame.png")
        for old in (self.path("out.txt"), self.path("frame.png")):
            if os.path.exists(old):
                os.remove(old)
        r = self.run_runner(["-game", game, "-output", self.path("out.txt")])
        lines = []
        if os.path.exists(self.path("out.txt")):
            with open(self.path("out.txt"), encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        picture = read_png(self.path("frame.png")) if os.path.exists(self.path("frame.png")) else None
        return r, lines, picture

    def record_mix(self, name, channels="mono", rate=22050):
        """Makes OpenAL record what the next runs play into a WAV file (the
        wave output, in real time); returns its path, for read_mix."""
        mix = self.path(name + ".wav")
        conf = self.write(name + ".conf", (
            "[general]\nchannels = %s\nsample-type = int16\nfrequency = %d\n[wave]\nfile = %s\n"
            % (channels, rate, mix)).encode())
        self.env.update({"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": conf})
        return mix

    def assertInOrder(self, expected, lines):
        """Each of `expected` is a whole line of `lines`, in that order (other
        lines may come between)."""
        at = 0
        for want in expected:
            while at < len(lines) and lines[at] != want:
                at += 1
            self.assertLess(at, len(lines), "missing %r in order:\n%s" % (want, "\n".join(lines)))
            at += 1

    def play_output(self, description, args=()):
        """Runs the game described, which must end with status 0; the result
        and the lines of its output console."""
        out = self.path("out.txt")
        if os.path.exists(out):
            os.remove(out)
        r = self.run_runner(["-game", self.pack(description), "-output", out] + list(args))
        self.assertEqual(r.returncode, 0, r.stderr)
        if not os.path.exists(out):  # nothing was printed
            return r, []
        with open(out, encoding="utf-8", errors="replace") as f:
            return r, f.read().splitlines()


def start_xvfb():
    """An X server on a free display, 1024 x 768; (process, display name)."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    return proc, ":" + number


def sine_wav(path, rate=22050, seconds=1.0, freq=441.0, amplitude=16000, frames=None):
    """A mono 16-bit sine; `frames` gives the length in samples instead."""
    count = frames if frames is not None else int(rate * seconds)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(amplitude * math.sin(2 * math.pi * freq * i / rate)))
                               for i in range(count)))
    return path


def read_mix(path):
    """The 16-bit samples (interleaved) and the channel count of a recorded
    mix, whose WAV header is the extensible one: its chunks are read
    directly."""
    with open(path, "rb") as f:
        data = f.read()
    pos, fmt, samples = 12, None, b""
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    assert fmt and fmt[5] == 16, fmt
    return struct.unpack("<%dh" % (len(samples) // 2), samples[:len(samples) // 2 * 2]), fmt[1]


def quoted(text):
    """`text` as a quoted string of a tw-pack description."""
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def one_event_game(display, code, options="", resources=()):
    """A game of one room holding one instance whose create event runs `code`
    and then ends the game; `display` names its save area, `options` are
    keys of its OPTN line and `resources` more description lines."""
    return "\n".join([
        f'GEN8 version=13 debug=1 name="G" display="{display}" width=64 height=64',
        f"OPTN {options}".strip(),
        'OBJECT "control" depth=0',
        f'  EVENT 0 0 text="{quoted(code + " game_end();")}"',
        "END",
        'ROOM "rm0" width=64 height=64 code=0',
        "  INSTANCE x=0 y=0 object=0 id=100001 code=0",
        "END",
        *resources,
        "EMPTY CODE", "STRG", ""])


CHECKER_CRASH = "LeakSanitizer has encountered a fatal error"


SNAPSHOT_MAX = 64 << 20


def snapshot(directory):
    """Every file below directory with its bytes, but for files larger than
    SNAPSHOT_MAX (the sparse giants of the hostile tests), which a run is
    not expected to change."""
    files = {}
    for root, _, names in os.walk(directory):
        for name in names:
            p = os.path.join(root, name)
            if os.path.isfile(p) and not os.path.islink(p) and os.path.getsize(p) <= SNAPSHOT_MAX:
                with open(p, "rb") as f:
                    files[p] = f.read()
    return files


def restore(directory, files):
    """Puts directory back as snapshot() saw it."""
    for p in snapshot(directory):
        if p not in files:
            os.remove(p)
    for p, data in files.items():
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)


def read_chunks(data):
    """[(tag, tag offset, body offset, length)] of a well-formed container."""
    chunks = []
    pos = 8
    while pos + 8 <= len(data):
        tag = data[pos:pos + 4].decode("latin-1")
        length = struct.unpack_from("<I", data, pos + 4)[0]
        chunks.append((tag, pos, pos + 8, length))
        pos += 8 + length
    return chunks


def chunk_body(data, tag):
    for t, _, body, length in read_chunks(data):
        if t == tag:
            return body, length
    raise KeyError(tag)


def put_u32(data, offset, value):
    data = bytearray(data)
    struct.pack_into("<I", data, offset, value & 0xFFFFFFFF)
    return bytes(data)


def get_u32(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def read_png(path):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGB or RGBA PNG
    without interlacing: what the engine's frame capture writes."""
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or kind not in (2, 6) or interlace:
                raise ValueError("unsupported PNG layout")
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if kind == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    # Bytewise sums of whole rows as big integers: no carry crosses a byte.
    low7, high = int.from_bytes(b"\x7f" * stride, "big"), int.from_bytes(b"\x80" * stride, "big")
    for y in range(height):
        start = y * (stride + 1)
        ftype, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if len(line) != stride:
            raise ValueError("short image data")
        if ftype == 2:
            u, v = int.from_bytes(line, "big"), int.from_bytes(prev, "big")
            line = bytearray((((u & low7) + (v & low7)) ^ ((u ^ v) & high)).to_bytes(stride, "big"))
        elif ftype == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif ftype == 3:
            for i in range(min(channels, stride)):
                line[i] = (line[i] + prev[i] // 2) & 0xFF
            for i in range(channels, stride):
                line[i] = (line[i] + (line[i - channels] + prev[i]) // 2) & 0xFF
        elif ftype == 4:
            # With nothing to the left the predictor is the byte above.
            for i in range(min(channels, stride)):
                line[i] = (line[i] + prev[i]) & 0xFF
            for i in range(channels, stride):
                a, b, c = line[i - channels], prev[i], prev[i - channels]
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        columns = [line[k::channels] for k in range(channels)]
        if channels == 3:
            columns.append(b"\xff" * width)
        rows.append(list(zip(*columns)))
        prev = line
    return width, height, rows
