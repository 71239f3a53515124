"""Hostile shader chunks, shader texts that keep the compiler busy, damaged
PNGs and bad tw-pack descriptions: each ends normally (or with a clean
refusal) within a memory and a time limit."""

import os
import signal
import struct
import subprocess
import time
import zlib

from twtest import PACK, RUNNER, RunnerTest, chunk_body, get_u32, one_event_game, put_u32, quoted

PIXEL = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }"
VERTEX = "float4 main(float4 p : POSITION) : POSITION { return p; }"
# 1 MiB less a little, a valid vertex stage behind a long comment.
BIG_VERTEX = "//" + "x" * ((1 << 20) - 200) + "\n" + VERTEX


def busy_vertex(salt):
    """A text the compiler works on for minutes: a condition whose macros
    expand to 2^30 terms."""
    lines = ["#define A0 %d" % salt]
    lines += ["#define A%d (A%d+A%d)" % (i, i - 1, i - 1) for i in range(1, 31)]
    return "\n".join(lines + ["#if A30", "#endif", VERTEX]) + "\n"


def shader_game(shaders, code=""):
    lines = "\n".join(shaders)
    return one_event_game("Hostile", code, resources=[lines])


def png_chunk(tag, data, length=None):
    body = tag + data
    return struct.pack(">I", len(data) if length is None else length) + body + \
        struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width=4, height=4, extra=b"", idat=None):
    """An RGBA PNG of grey pixels with `extra` chunks after its header."""
    raw = b"".join(b"\0" + b"\x80" * (4 * width) for _ in range(min(height, 4)))
    return (b"\x89PNG\r\n\x1a\n" +
            png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) + extra +
            png_chunk(b"IDAT", zlib.compress(raw) if idat is None else idat) + png_chunk(b"IEND", b""))


def z_text(tag, zeros=7 << 20):
    head = b"Comment\0\0" if tag == b"zTXt" else b"Comment\0\1\0\0\0"
    return png_chunk(tag, head + zlib.compress(b"\0" * zeros, 9))


# Each damaged in the way that used to make libpng allocate a GiB or more.
HOSTILE_PNGS = [
    ("huge_image", png(16384, 16384)),
    ("huge_image_in_bounds", png(8192, 8192)),
    ("huge_tEXt", png(extra=png_chunk(b"tEXt", b"Comment\0x", 0x7FFFFFF0))),
    ("zTXt", png(extra=z_text(b"zTXt") * 150)),
    ("iTXt", png(extra=z_text(b"iTXt") * 150)),
    ("sPLT", png(extra=png_chunk(b"sPLT", b"pal\0\x08", 0x40000000))),
    ("pCAL", png(extra=png_chunk(b"pCAL", b"cal\0", 0x40000000))),
    ("sCAL", png(extra=png_chunk(b"sCAL", b"\x011\0", 0x40000000))),
]


class HostileLoader(RunnerTest):
    def setUp(self):
        super().setUp()
        # The software renderer's drawing threads reserve so much address
        # space on a machine of many cores that its context fails (in the
        # driver, with a double free) under a 1 GiB limit; one thread fits.
        self.env["LP_NUM_THREADS"] = "0"

    def log_of(self, r):
        return "\n".join(r.debug_lines()) + r.stderr

    def test_a_shader_record_named_many_times_loads_in_bounded_memory(self):
        # 1,200 slots naming one record, which names one 1 MiB text seven
        # times and 9,000 times as an attribute: 10 GB if copied per use.
        shaders = ["SHADER none"] * 1199
        shaders.append('SHADER "sh" vertex="%s" pixel="%s" attributes="%s"' %
                       (quoted(BIG_VERTEX), quoted(PIXEL), ",".join(["a"] * 9000)))
        code = ('show_debug_message("compiled " + string(shader_is_compiled(0)) + " " + '
                'string(shader_is_compiled(1199)));')
        with open(self.pack(shader_game(shaders, code)), "rb") as f:
            data = bytearray(f.read())
        body, _ = chunk_body(bytes(data), "SHDR")
        count = get_u32(data, body)
        self.assertEqual(count, 1200)
        record = get_u32(data, body + 4 + 4 * 1199)
        big = get_u32(data, record + 8 + 4 * 4)
        for i in range(count):
            data = put_u32(data, body + 4 + 4 * i, record)
        for k in (0, 1, 2, 3, 4, 6, 7):
            data = put_u32(data, record + 8 + 4 * k, big)
        self.assertEqual(get_u32(data, record + 40), 9000)
        for a in range(9000):
            data = put_u32(data, record + 44 + 4 * a, big)
        self.write("hostile.win", data)
        out = self.path("out.txt")
        r = self.run_bounded(["-game", "hostile.win", "-output", out], memory_mb=1024, seconds=180)
        with open(out, encoding="utf-8", errors="replace") as f:
            self.assertIn("compiled 1 1", f.read(), self.log_of(r)[-3000:])

    def test_busy_shader_texts_end_with_the_load_deadline(self):
        shaders = ['SHADER "fine" vertex="%s" pixel="%s"' % (quoted(VERTEX), quoted(PIXEL))]
        shaders += ['SHADER "busy%d" vertex="%s" pixel="%s"' % (i, quoted(busy_vertex(i)), quoted(PIXEL))
                    for i in range(12)]
        code = 'show_debug_message("fine " + string(shader_is_compiled(0)));'
        self.pack(shader_game(shaders, code), compile_check=False)  # tw-pack would wait for them too
        out = self.path("out.txt")
        # Twelve texts at ten seconds each, one after another, took two
        # minutes; the load as a whole now ends within its own deadline,
        # shortened here so the test need not wait the full 30 s.
        self.env["TARNWICKE_SHADER_LOAD_SECONDS"] = "6"
        r = self.run_bounded(["-game", "game.win", "-output", out], memory_mb=1024, seconds=30)
        log = self.log_of(r)
        self.assertIn('Error in vertex shader "busy0"', log)
        self.assertRegex(log, "took too long")
        with open(out, encoding="utf-8", errors="replace") as f:
            self.assertIn("fine 1", f.read())

    def test_sigterm_ends_a_shader_load_promptly_and_leaves_no_compiler(self):
        shaders = ['SHADER "busy%d" vertex="%s" pixel="%s"' % (i, quoted(busy_vertex(i)), quoted(PIXEL))
                   for i in range(12)]
        self.pack(shader_game(shaders), compile_check=False)
        log = self.path("debug.txt")
        proc = subprocess.Popen([RUNNER, "-game", "game.win", "-debugoutput", log], cwd=self.dir, env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
        try:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not self.compilers_of(proc.pid):
                time.sleep(0.1)
            self.assertTrue(self.compilers_of(proc.pid), "the load never started a compiler")
            proc.send_signal(signal.SIGTERM)
            # Without the stop, the load went on for a minute or more.
            _, err = proc.communicate(timeout=20)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, err[-3000:])
        self.assertNotIn("AddressSanitizer", err)
        self.assertEqual(self.processes_of_this_test(), [])

    def compilers_of(self, pid):
        """The children of `pid` (the forked compilers)."""
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[1]) == pid:
                    found.append(int(entry))
        return found

    def processes_of_this_test(self):
        """Processes still running with this test's HOME (a compiler left
        behind would be one)."""
        mine = ("HOME=" + self.dir).encode() + b"\0"
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit() and int(entry) != os.getpid():
                try:
                    with open("/proc/%s/environ" % entry, "rb") as f:
                        if mine in f.read() + b"\0":
                            found.append(int(entry))
                except OSError:
                    continue
        return found

    def test_hostile_pngs_from_sprite_add_are_refused_in_bounded_memory(self):
        code = ""
        for name, data in HOSTILE_PNGS:
            self.write(name + ".png", data)
            code += 'show_debug_message("%s " + string(sprite_add("%s.png", 1, 0, 0, 0, 0)));' % (name, name)
        self.write("good.png", png())
        code += 'show_debug_message("good " + string(sprite_get_width(sprite_add("good.png", 1, 0, 0, 0, 0))));'
        self.pack(one_event_game("Hostile", code))
        out = self.path("out.txt")
        r = self.run_bounded(["-game", "game.win", "-output", out], memory_mb=512, seconds=120)
        with open(out, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        self.assertIn("good 4", lines, self.log_of(r)[-3000:])
        for name in ("huge_image", "huge_image_in_bounds", "huge_tEXt", "sPLT", "pCAL", "sCAL"):
            self.assertIn(name + " -1", lines)

    def test_a_hostile_png_in_the_data_file_is_bounded_too(self):
        for name, data in HOSTILE_PNGS:
            with self.subTest(name):
                self.write("page.png", data)
                self.pack(one_event_game("Hostile", "", resources=['PAGE png="page.png"']))
                r = self.run_limited(["-game", "game.win"], memory_mb=512, seconds=120)
                # A page that cannot be read is reported while the game plays
                # on, or the data file is refused: never a crash, nor memory
                # running out.
                self.assertIn(r.returncode, (0, 1), self.log_of(r)[-3000:])
                self.assertNotIn("Out of Memory", self.log_of(r))

    def run_limited(self, args, memory_mb, seconds):
        """run_bounded's limits, whatever the status."""
        saved = dict(self.env)
        program, argv = RUNNER, list(args)
        if os.environ.get("TW_SANITIZED"):
            prior = self.env.get("ASAN_OPTIONS", "")
            self.env["ASAN_OPTIONS"] = (prior + ":" if prior else "") + \
                "malloc_limit_mb=%d:hard_rss_limit_mb=%d" % (memory_mb, memory_mb)
        else:
            program, argv = "prlimit", ["--as=%d" % (memory_mb << 20), "--", RUNNER] + argv
        try:
            return self.run_runner(argv, program=program, timeout=seconds)
        except subprocess.TimeoutExpired:
            self.fail("the run did not end within %d s" % seconds)
        finally:
            self.env = saved


class HostileDescriptions(RunnerTest):
    """Every input error of tw-pack is a message naming the line, status 1."""

    def pack_status(self, description, limit_mb=None):
        src = self.path("bad.twp")
        with open(src, "w", encoding="utf-8") as f:
            f.write(description)
        argv = [PACK, src, "-o", self.path("bad.win")]
        if limit_mb and not os.environ.get("TW_SANITIZED"):
            argv = ["prlimit", "--as=%d" % (limit_mb << 20), "--"] + argv
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, errors="replace", timeout=120)

    def test_bad_descriptions_are_refused_with_their_line(self):
        os.mkdir(self.path("folder"))
        with open(self.path("large.hlsl"), "wb") as f:
            f.truncate(300 << 20)
        head = 'GEN8 version=13 debug=1 name="G" display="G"\n'
        cases = [
            ('SHADER "s" vertex_file="folder"', 2),
            ('SHADER "s" pixel_file="folder"', 2),
            ('SHADER "s" vertex_file="missing.hlsl"', 2),
            ('SHADER "s" vertex_file="/dev/zero"', 2),
            ('SHADER "s" pixel_file="large.hlsl"', 2),
            ('\nAUDIO file="folder"', 3),
            ('PAGE png="folder"', 2),
            ('SHADER "s" kind=99999999999999999999999', 2),
            ('GEN8 width=0x1ffffffffffffffffff', 2),
        ]
        for line, number in cases:
            with self.subTest(line):
                r = self.pack_status(head + line + "\nSTRG\n")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("line %d:" % number, r.stderr)
                self.assertTrue(r.stderr.startswith("tw-pack: "), r.stderr)

    def test_many_large_shaders_end_with_a_message_not_an_abort(self):
        with open(self.path("shader.hlsl"), "w") as f:
            f.write("// " + "x" * (24 << 20) + "\n" + VERTEX)
        lines = ['SHADER "s%d" vertex_file="shader.hlsl" pixel="%s"' % (i, quoted(PIXEL)) for i in range(60)]
        r = self.pack_status('GEN8 version=13 debug=1 name="G" display="G"\n' + "\n".join(lines) + "\nSTRG\n",
                             limit_mb=768)
        self.assertEqual(r.returncode, 1, r.stderr[-2000:])
        self.assertRegex(r.stderr, r"^tw-pack: line \d+: ")


if __name__ == "__main__":
    import unittest
    unittest.main()
