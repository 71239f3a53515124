"""3D models a hostile game or file asks too much of: each case runs the
real runner under a memory and a time limit and must end normally, with the
refusal said and the game going on after it."""

import os

from twtest import RunnerTest, one_event_game

# The plain runner reserves over a gigabyte of address space before it
# draws a frame; under the sanitizers the limit counts what is allocated,
# and drawing is slower, so fewer texture values (400 recordings of 3.4 MB
# would still take 1.3 GB) keep the case short on a small, busy machine.
SANITIZED = bool(os.environ.get("TW_SANITIZED"))
MEMORY_MB = 1024 if SANITIZED else 2048
TEXTURE_VALUES = 400 if SANITIZED else 1500

MAX_COMMANDS = 1 << 20
MAX_VERTICES = 1 << 20
MAX_FILE_BYTES = 256 << 20
ELLIPSOID = b"13 0 0 0 16 16 16 1 1 128\n"


def many_lines_file(path):
    """Forty million lines, as many as it counts: each ends a primitive, so
    no vertex is made, and together they would take gigabytes."""
    with open(path, "wb") as f:
        f.write(b"100\n40000000\n")
        for _ in range(40):
            f.write(b"1\n" * 1_000_000)


def sparse_file(path):
    """A count of 2**31 - 1 and one line, then 8 GiB of nothing on disk."""
    with open(path, "wb") as f:
        f.write(b"100\n2147483647\n" + ELLIPSOID)
        f.truncate(8 << 30)


def ellipsoids_file(path):
    """27 MB: a million ellipsoids at the most steps a shape takes."""
    with open(path, "wb") as f:
        f.write(b"100\n1000000\n" + ELLIPSOID * 1_000_000)


# (name, file maker, the game's code with m a new model, what stderr says)
CASES = [
    ("forty million lines", many_lines_file,
     'r = d3d_model_load(m, "big.txt");',
     "big.txt would hold more than %d commands" % MAX_COMMANDS),
    ("a sparse file of 8 GiB", sparse_file,
     'r = d3d_model_load(m, "big.txt");',
     "big.txt is larger than %d bytes" % MAX_FILE_BYTES),
    ("a million ellipsoids in a file", ellipsoids_file,
     'r = d3d_model_load(m, "big.txt");',
     "big.txt would make more than %d vertices" % MAX_VERTICES),
    ("200,000 ellipsoids from a script", None,
     "repeat (200000) d3d_model_ellipsoid(m, 0, 0, 0, 16, 16, 16, 1, 1, 128); r = 0;",
     "model 0 would make more than %d vertices" % MAX_VERTICES),
    # Every texture value drawn would keep its own recording of 49,152
    # vertices (1.7 MB, and as much again in its buffer).
    ("drawn with many texture values", None,
     "d3d_model_ellipsoid(m, 0, 0, 0, 16, 16, 16, 1, 1, 128);"
     " for (t = 0; t < %d; t += 1) d3d_model_draw(m, 0, 0, 0, 100000 + t); r = 1;" % TEXTURE_VALUES,
     None),
]


class HostileModels(RunnerTest):
    def test_every_case_ends_normally_within_its_limits(self):
        # The big files go in the save area, outside the directory the runner
        # starts in, which run_runner copies before each run.
        area = self.path(".local", "share", "HostileModels")
        os.makedirs(area)
        os.makedirs(self.path("run"))
        game = self.path("run", "game.win")
        for name, make, code, said in CASES:
            with self.subTest(name):
                big = os.path.join(area, "big.txt")
                if make:
                    make(big)
                # The model is drawn after what was asked of it, and a
                # second model still loads and draws.
                self.write(os.path.join("run", "small.txt"), b"100\n1\n10 0 0 0 4 4 4 1 1\n")
                code = ("m = d3d_model_create(); " + code +
                        " d3d_model_draw(m, 0, 0, 0, -1);"
                        ' n = d3d_model_create(); s = d3d_model_load(n, "small.txt"); d3d_model_draw(n, 0, 0, 0, -1);'
                        ' show_debug_message("result " + string(r) + " small " + string(s));')
                out = self.path("out.txt")
                if os.path.exists(out):
                    os.remove(out)
                os.replace(self.pack(one_event_game("HostileModels", code)), game)
                # A refused file ends at once; the scripted cases really draw,
                # which takes long under the sanitizers on a busy machine.
                r = self.run_bounded(["-game", game, "-output", out], memory_mb=MEMORY_MB, seconds=60 if make else 150,
                                     cwd=self.path("run"))
                with open(out, encoding="utf-8", errors="replace") as f:
                    lines = f.read().splitlines()
                self.assertIn("result %d small 1" % (1 if said is None else 0), lines)
                if said:
                    self.assertIn(said, r.stderr)
                    self.assertEqual(r.stderr.count("the most a model"), 1, r.stderr[-2000:])
                if os.path.exists(big):
                    os.remove(big)
