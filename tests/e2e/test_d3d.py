"""The 3D built-ins as a game uses them: matrices built and multiplied by
scripts against the same products worked out here, rectangles at two depths
in a captured frame, and a wrong matrix ending the game with its message."""

import math
import os

from twtest import RunnerTest, one_event_game, quoted, read_png

BLACK, RED, GREEN = (0, 0, 0), (255, 0, 0), (0, 255, 0)


def build(x, y, z, xa, ya, za, xs, ys, zs):
    k = 0.01745329238
    ax, ay, az = -xa * k, -ya * k, -za * k
    sx, cx, sy, cy = math.sin(ax), math.cos(ax), math.sin(ay), math.cos(ay)
    sz, cz = math.sin(az), math.cos(az)
    return [(cz * cy - sy * sx * sz) * xs, (sy * sx * cz + sz * cy) * ys, -sy * cx * zs, 0,
            -sz * cx * xs, cz * cx * ys, sx * zs, 0,
            (sx * sz * cy + cz * sy) * xs, (-sx * cz * cy + sz * sy) * ys, cy * cx * zs, 0,
            x, y, z, 1]


def multiply(a, b):
    return [sum(a[4 * r + k] * b[4 * k + c] for k in range(4)) for r in range(4) for c in range(4)]


class D3D(RunnerTest):
    def test_matrices_built_multiplied_and_applied_by_scripts(self):
        a_args = (5, -6, 7, 30, 45, 60, 1, 2, 3)
        b_args = (-1, 2, 0.5, 10, -20, 200, 0.5, 1.5, 1)
        code = (
            "a = matrix_build(%s); b = matrix_build(%s); m = matrix_multiply(a, b);"
            "s = ''; for (i = 0; i < 16; i += 1) s += string(round(m[i] * 10000)) + ' ';"
            "show_debug_message(s);"
            "matrix_set(2, m); v = d3d_transform_vertex(3, -4, 5);"
            "show_debug_message(string(round(v[0] * 10000)) + ' ' + string(round(v[1] * 10000)) + ' '"
            " + string(round(v[2] * 10000)));"
            "d3d_transform_set_translation(10, 0, 0); v = d3d_transform_vertex(1, 2, 3);"
            "show_debug_message(string(v[0]) + ' ' + string(v[1]) + ' ' + string(v[2]));"
        ) % (", ".join(map(str, a_args)), ", ".join(map(str, b_args)))
        r, lines = self.play_output(one_event_game("D3DM", code))
        m = multiply(build(*a_args), build(*b_args))
        got = [int(w) for w in lines[0].split()]
        self.assertEqual(len(got), 16, lines)
        for i, (g, want) in enumerate(zip(got, m)):
            self.assertLessEqual(abs(g - want * 10000), 2, "element %d: %s" % (i, lines[0]))
        p = (3, -4, 5)
        v = [p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c] for c in range(3)]
        for g, want in zip(map(int, lines[1].split()), v):
            self.assertLessEqual(abs(g - want * 10000), 5, lines[1])
        self.assertEqual(lines[2], "11 2 3")

    def test_a_wrong_matrix_ends_the_game_with_its_message(self):
        for code, message in [
                ("for (i = 0; i < 15; i += 1) a[i] = 1; matrix_set(2, a);", "Illegal matrix"),
                ("a[0] = 1; b = matrix_multiply(a, a);", "Illegal matrix"),
                ("a = matrix_get(7);", "Illegal matrix type")]:
            path = self.pack(one_event_game("D3DE", code))
            out = self.path("err.txt")
            if os.path.exists(out):
                os.remove(out)
            r = self.run_runner(["-game", path, "-output", out])
            self.assertEqual(r.returncode, 1, code)
            with open(out, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
            self.assertIn("FATAL ERROR in", lines, code)
            self.assertIn(message, lines, code)

    def depth_frames(self, near, far):
        """Whether the nearer shape wins where two overlap, by depth test and
        drawing order: `near` covers (10..39, 10..29), `far` (20..49, 20..39)."""
        def frame(hidden, near_first):
            draw = ("d3d_start(); d3d_set_projection_ortho(0, 0, 64, 48, 0); d3d_set_hidden(%d);" % hidden +
                    (near + far if near_first else far + near) + "d3d_end();")
            desc = ('GEN8 name="D" display="D3DP" width=64 height=48\nOPTN\nOBJECT "o"\n'
                    f'  EVENT ev_draw 0 text="{quoted(draw)}"\nEND\n'
                    'ROOM "r" width=64 height=48 colour=0\n  INSTANCE x=0 y=0 object=0\nEND\n')
            game = self.pack(desc)
            self.env["TARNWICKE_CAPTURE_FRAME"] = "2"
            self.env["TARNWICKE_CAPTURE_FILE"] = self.path("frame.png")
            if os.path.exists(self.path("frame.png")):
                os.remove(self.path("frame.png"))
            r = self.run_runner(["-game", game])
            self.assertEqual(r.returncode, 0, r.stderr)
            w, h, rows = read_png(self.path("frame.png"))
            return lambda x, y: tuple(rows[y][x][:3])

        for hidden, near_first, overlap in [(1, True, RED), (1, False, RED), (0, True, GREEN), (0, False, RED)]:
            at = frame(hidden, near_first)
            what = "hidden %d, near first %s" % (hidden, near_first)
            self.assertEqual(at(30, 25), overlap, what)
            self.assertEqual(at(15, 15), RED, what)
            self.assertEqual(at(45, 35), GREEN, what)
            self.assertEqual(at(60, 45), BLACK, what)

    def test_the_nearer_rectangle_shows_with_the_depth_test_on(self):
        self.depth_frames("d3d_set_depth(50); draw_set_colour(c_red); draw_rectangle(10, 10, 39, 29, false);",
                          "d3d_set_depth(100); draw_set_colour(c_lime); draw_rectangle(20, 20, 49, 39, false);")

    def test_the_nearer_block_shows_with_the_depth_test_on(self):
        self.depth_frames("draw_set_colour(c_red); d3d_draw_block(10, 10, 40, 40, 30, 60, -1, 1, 1);",
                          "draw_set_colour(c_lime); d3d_draw_block(20, 20, 90, 50, 40, 110, -1, 1, 1);")
