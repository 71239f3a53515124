"""Vertex buffers as a game uses them: a format and buffers built in the
create event, drawn from the draw event frozen and not frozen beside the same
quad drawn as a primitive, checked on a captured frame; misuse is reported,
an empty buffer's freeze lets the game go on, and a bad buffer ends it."""

import os

from twtest import RunnerTest, read_png

BLACK = (0, 0, 0)
RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)


def quoted(code):
    return code.replace("\\", "\\\\").replace('"', '\\"')


# A quad of two triangles at (x, y), w x h, into buffer b.
QUAD = """
var qb, ql, qt, qr, qd, qc;
qb = argument0; ql = argument1; qt = argument2; qr = ql + argument3; qd = qt + argument4; qc = argument5;
vertex_position(qb, ql, qt); vertex_colour(qb, qc, 1);
vertex_position(qb, qr, qt); vertex_colour(qb, qc, 1);
vertex_position(qb, ql, qd); vertex_colour(qb, qc, 1);
vertex_colour(qb, qc, 1); vertex_position(qb, qr, qt);
vertex_colour(qb, qc, 1); vertex_position(qb, qr, qd);
vertex_colour(qb, qc, 1); vertex_position(qb, ql, qd);
"""


class VertexBuffers(RunnerTest):
    def play(self, create, draw, capture=True):
        desc = ('GEN8 name="V" display="V" width=64 height=48\nOPTN\n'
                f'SCRIPT "quad" text="{quoted(" ".join(QUAD.split()))}"\n'
                'OBJECT "o"\n'
                f'  EVENT ev_create 0 text="{quoted(create)}"\n'
                f'  EVENT ev_draw 0 text="{quoted(draw)}"\n'
                "END\n"
                'ROOM "r" width=64 height=48 colour=0\n'
                "  INSTANCE x=0 y=0 object=0\n"
                "END\n")
        game = self.pack(desc)
        if capture:
            self.env["TARNWICKE_CAPTURE_FRAME"] = "2"
            self.env["TARNWICKE_CAPTURE_FILE"] = self.path("frame.png")
        out = self.path("out.txt")
        r = self.run_runner(["-game", game, "-output", out])
        text = ""
        if os.path.exists(out):
            with open(out, encoding="utf-8", errors="replace") as f:
                text = f.read()
        frame = self.path("frame.png")
        picture = read_png(frame) if capture and os.path.exists(frame) else None
        return picture, text, r

    def test_frozen_and_unfrozen_buffers_draw_as_the_same_primitive_does(self):
        create = ("vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour();"
                  "fmt = vertex_format_end();"
                  "live = vertex_create_buffer_ext(10);"
                  "vertex_begin(live, fmt); quad(live, 2, 4, 12, 10, c_red); vertex_end(live);"
                  "still = vertex_create_buffer();"
                  "vertex_begin(still, fmt); quad(still, 20, 4, 12, 10, c_lime); vertex_end(still);"
                  "vertex_freeze(still);"
                  'show_debug_message("format " + string(fmt - 16777216) + " buffers " + string(live) + " "'
                  " + string(still));")
        draw = ("vertex_submit(live, pr_trianglelist, -1);"
                "vertex_submit(still, pr_trianglelist, -1);"
                "draw_primitive_begin(pr_trianglelist);"
                "draw_vertex_colour(38, 4, c_blue, 1); draw_vertex_colour(50, 4, c_blue, 1);"
                "draw_vertex_colour(38, 14, c_blue, 1); draw_vertex_colour(50, 4, c_blue, 1);"
                "draw_vertex_colour(50, 14, c_blue, 1); draw_vertex_colour(38, 14, c_blue, 1);"
                "draw_primitive_end();")
        picture, text, r = self.play(create, draw)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("format 0 buffers 0 1", text)
        self.assertNotIn("ERROR", text)
        self.assertIsNotNone(picture)

        def want(x, y):
            if 4 <= y < 14:
                if 2 <= x < 14:
                    return RED
                if 20 <= x < 32:
                    return GREEN
                if 38 <= x < 50:
                    return BLUE
            return BLACK
        w, h, rows = picture
        wrong = [(x, y, rows[y][x][:3], want(x, y)) for y in range(h) for x in range(w)
                 if rows[y][x][:3] != want(x, y)]
        self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ")

    def test_an_empty_freeze_is_survived_and_a_bad_buffer_ends_the_game(self):
        create = ("vertex_format_begin(); vertex_format_add_position(); fmt = vertex_format_end();"
                  "b = vertex_create_buffer();"
                  "vertex_freeze(b);"
                  'show_debug_message("after the empty freeze");'
                  "vertex_begin(b, fmt); vertex_position(b, 1, 2); vertex_end(b); vertex_freeze(b);"
                  'show_debug_message("frozen");'
                  "vertex_end(b + 5);"
                  'show_debug_message("rest of the event");')
        _, text, r = self.play(create, "", capture=False)
        self.assertIn("vertex_freeze: Can't freeze an empty vertex buffer.", text)
        self.assertIn("after the empty freeze", text)
        self.assertIn("frozen", text)
        self.assertIn("FATAL ERROR", text)
        self.assertIn("vertex_end: Illegal vertex buffer specified.", text)
        # The event runs to its end; the game ends after the frame.
        self.assertIn("rest of the event", text)
        self.assertNotEqual(r.returncode, 0)
        self.assertLess(r.returncode, 128)
