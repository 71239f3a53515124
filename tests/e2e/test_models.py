"""3D models as a player's game uses them: the file d3d_model_save writes,
byte for byte against Python's formatting of the same single-precision
numbers; a model read back from it drawing the same pixels as the one the
script built; damaged and missing model files refused without harm."""

import os
import struct

from twtest import RunnerTest, quoted, read_png

NAME = "ModelGame"
W, H = 48, 40


def game(create, draw=""):
    """One room; its instance runs `create` at creation and `draw` in its
    draw event."""
    lines = [f'GEN8 version=13 debug=1 name="{NAME}" display="{NAME}" width={W} height={H} last_instance=100001',
             "OPTN",
             'OBJECT "modeller" depth=0',
             f'  EVENT 0 0 text="{quoted(create)}"']
    if draw:
        lines.append(f'  EVENT ev_draw 0 text="{quoted(draw)}"')
    lines += ["END",
              f'ROOM "rm" width={W} height={H} colour=0 show_colour=1 speed=30 code=0',
              "  INSTANCE x=0 y=0 object=0 id=100001 code=0",
              "END", "EMPTY CODE", "STRG", ""]
    return "\n".join(lines)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def line(kind, *values):
    """One command as the file holds it: floats as single precision."""
    values = list(values) + [0] * (10 - len(values))
    return ("%d" % kind + "".join(" %10.4f" % v for v in values) + "\r\n").encode()


# Commands a script builds, with what the file must say for each.
BUILD = [
    ("d3d_model_vertex_colour(m, 1, 2, 3, c_red, 0.5);", line(3, 1, 2, 3, 255, 0.5)),
    ("d3d_model_primitive_begin(m, pr_trianglelist);", line(0, 4)),
    ("d3d_model_vertex_normal_texture(m, -1234.56789, 0.00005, 987654.3, 0, 0, 1, 0.1, 1/3);",
     line(8, f32(-1234.56789), f32(0.00005), f32(987654.3), 0, 0, 1, f32(0.1), f32(1 / 3))),
    ("d3d_model_primitive_end(m);", line(1)),
    ("d3d_model_cylinder(m, 4, 4, 0, 12, 10, 5, 2, 1, true, 7.6);", line(11, 4, 4, 0, 12, 10, 5, 2, 1, 1, 8)),
    ("d3d_model_ellipsoid(m, 0, 0, 0, 1, 1, 1, 1, 1, 24);", line(13, 0, 0, 0, 1, 1, 1, 1, 1, 24)),
    ("d3d_model_block(m, 6, 4, 0, 20, 16, 5, 1, 1);", line(10, 6, 4, 0, 20, 16, 5, 1, 1)),
    ("d3d_model_wall(m, 30, 2, 0, 40, 2, 8, 1, 1);", line(14, 30, 2, 0, 40, 2, 8, 1, 1)),
    ("d3d_model_floor(m, 24, 20, 0, 44, 36, 0, 3, 2);", line(15, 24, 20, 0, 44, 36, 0, 3, 2)),
]
# What draws pixels in the 2D camera: a block seen from above and a floor.
DRAWN = BUILD[6:]


class Models(RunnerTest):
    def setUp(self):
        super().setUp()
        self.env["TARNWICKE_FRAMES"] = "3"
        self.area = os.path.join(self.dir, ".local", "share", NAME)

    def frame(self, create, draw):
        self.pack(game(create, draw))
        self.env["TARNWICKE_CAPTURE_FRAME"] = "2"
        self.env["TARNWICKE_CAPTURE_FILE"] = self.path("frame.png")
        if os.path.exists(self.path("frame.png")):
            os.remove(self.path("frame.png"))
        r = self.run_runner(["-game", "game.win"])
        self.assertEqual(r.returncode, 0, r.stderr)
        w, h, rows = read_png(self.path("frame.png"))
        self.assertEqual((w, h), (W, H))
        return rows, r

    def test_the_saved_file_is_the_text_form_of_every_command(self):
        code = "m = d3d_model_create(); " + " ".join(c for c, _ in BUILD) + \
            ' show_debug_message("saved " + string(d3d_model_save(m, "models/one.txt")));' \
            ' show_debug_message("bad " + string(d3d_model_save(m, 5)) + string(d3d_model_save("0", "x.txt")));' \
            " game_end();"
        _, lines = self.play_output(game(code))
        self.assertIn("saved 1", lines)
        self.assertIn("bad -1-1", lines)
        with open(os.path.join(self.area, "models", "one.txt"), "rb") as f:
            got = f.read()
        want = b"100\r\n%d\r\n" % len(BUILD) + b"".join(l for _, l in BUILD)
        self.assertEqual(got.split(b"\r\n"), want.split(b"\r\n"))

    def test_a_loaded_model_draws_the_pixels_of_the_one_it_was_saved_from(self):
        build = "m = d3d_model_create(); " + " ".join(c for c, _ in DRAWN) + ' d3d_model_save(m, "m.txt");'
        draw = "draw_set_colour(c_lime); d3d_model_draw(m, 2, 1, 0, -1);"
        built, _ = self.frame(build, draw)
        lit = {(x, y) for y, row in enumerate(built) for x, p in enumerate(row) if p != (0, 0, 0, 255)}
        # The block's top (6..20 x 4..16) and the floor (24..44 x 20..36),
        # moved by (2, 1), in lime with the mark's lowest blue bit clear.
        want = {(x, y) for x in range(8, 22) for y in range(5, 17)} | \
            {(x, y) for x in range(26, 46) for y in range(21, 37)}
        self.assertEqual(lit, want)
        self.assertEqual({built[y][x] for x, y in want}, {(0, 255, 0, 255)})

        loaded, _ = self.frame('m = d3d_model_create(); show_debug_message(string(d3d_model_load(m, "m.txt")));',
                               draw)
        self.assertEqual(loaded, built)

        # The same file in the game's own directory, read when the save
        # area has none.
        os.replace(os.path.join(self.area, "m.txt"), self.path("m.txt"))
        from_game, _ = self.frame('m = d3d_model_create(); d3d_model_load(m, "m.txt");', draw)
        self.assertEqual(from_game, built)

    def test_damaged_and_missing_files_leave_an_empty_model_and_the_game_runs_on(self):
        os.makedirs(self.area, exist_ok=True)
        files = {
            "v101.txt": b"101\r\n1\r\n" + DRAWN[0][1],
            "huge.txt": b"100\r\n2147483647\r\n" + DRAWN[0][1],
            "garbage.txt": bytes(range(256)) * 8,
            "steps.txt": b"100\n3\n13 0 0 0 1 1 1 1 1 1e30\n11 0 0 0 1 1 1 1 1 nan -5\n0 1e300\n",
        }
        for name, data in files.items():
            with open(os.path.join(self.area, name), "wb") as f:
                f.write(data)
        code = "".join(
            f'm = d3d_model_create(); show_debug_message("{n} " + string(d3d_model_load(m, "{n}")));'
            f" d3d_model_draw(m, 0, 0, 0, -1);"
            for n in list(files) + ["absent.txt"]) + \
            ' show_debug_message("kinds " + string(d3d_model_load(m, 3)) + string(d3d_model_load(99, "v101.txt")));' \
            " game_end();"
        r, lines = self.play_output(game(code))
        for n in files:
            self.assertIn(f"{n} 1", lines)
        self.assertIn("absent.txt 0", lines)
        self.assertIn("kinds -10", lines)
        self.assertIn("d3d_model_load - unable to find file absent.txt", r.debug_lines())

        # Only the huge count's one real line draws.
        rows, _ = self.frame('m = d3d_model_create(); d3d_model_load(m, "v101.txt"); '
                             'n = d3d_model_create(); d3d_model_load(n, "huge.txt");',
                             "draw_set_colour(c_lime); d3d_model_draw(m, 0, 0, 0, -1); d3d_model_draw(n, 0, 0, 0, -1);")
        lit = {(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p != (0, 0, 0, 255)}
        self.assertEqual(lit, {(x, y) for x in range(6, 20) for y in range(4, 16)})

    def test_a_model_changed_after_a_draw_draws_as_it_is_now(self):
        # Drawn in every frame; after the first draw the model changes. The
        # second frame shows what it is then.
        old, new = "d3d_model_floor(m, 2, 2, 0, 10, 10, 0, 1, 1);", "d3d_model_floor(m, 30, 30, 0, 40, 38, 0, 1, 1);"
        first = {(x, y) for x in range(2, 10) for y in range(2, 10)}
        second = {(x, y) for x in range(30, 40) for y in range(30, 38)}
        cases = [
            ("a shape added", new, first | second),
            ("cleared and refilled", "d3d_model_clear(m); " + new, second),
            ("loaded anew", 'd3d_model_load(m, "other.txt");', second),
        ]
        for name, change, want in cases:
            with self.subTest(name):
                create = ("o = d3d_model_create(); " + new.replace("(m,", "(o,") + ' d3d_model_save(o, "other.txt");'
                          " m = d3d_model_create(); " + old + " changed = false;")
                draw = ("draw_set_colour(c_lime); d3d_model_draw(m, 0, 0, 0, -1); d3d_model_draw(m, 0, 0, 0, 7);"
                        " if (!changed) { " + change + " changed = true; }")
                rows, _ = self.frame(create, draw)
                lit = {(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p != (0, 0, 0, 255)}
                self.assertEqual(lit, want)
