"""Surfaces as a game uses them: drawn into from a draw event, drawn to the
screen, read back by scripts, saved as PNG files into the save area, and a
view drawn into a surface; checked on captured frames and saved files."""

import os

from twtest import RunnerTest, read_png

BLACK = (0, 0, 0)
RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)

IMAGES = ("PAGE width=8 height=8 fill=0x00FF00FF\n"
          "ENTRY width=8 height=8 page=0\n"
          'SPRITE "spr_green" width=8 height=8 right=7 bottom=7 frames=0\n')


def quoted(code):
    return code.replace("\\", "\\\\").replace('"', '\\"')


class Surfaces(RunnerTest):
    def play(self, draw, create="", gui="", room_lines="", flags=0, width=64, height=48, window=(64, 48)):
        """One instance of "o" running `create`, `draw` and `gui`; returns the
        picture of frame 2, the output lines and the run."""
        events = (f'  EVENT ev_create 0 text="{quoted(create)}"\n'
                  f'  EVENT ev_draw 0 text="{quoted(draw)}"\n')
        if gui:
            events += f'  EVENT ev_draw 64 text="{quoted(gui)}"\n'
        desc = (f'GEN8 name="S" display="S" width={window[0]} height={window[1]}\nOPTN\n' + IMAGES +
                'OBJECT "o"\n' + events + "END\n"
                f'ROOM "r" width={width} height={height} colour=0 flags={flags}\n'
                "  INSTANCE x=0 y=0 object=0\n" + room_lines + "END\n")
        game = self.pack(desc)
        self.env["TARNWICKE_CAPTURE_FRAME"] = "2"
        self.env["TARNWICKE_CAPTURE_FILE"] = self.path("frame.png")
        out = self.path("out.txt")
        r = self.run_runner(["-game", game, "-output", out])
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = []
        if os.path.exists(out):
            with open(out, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        frame = self.path("frame.png")
        picture = read_png(frame) if os.path.exists(frame) else None
        return picture, lines, r

    def save_area(self, *parts):
        return os.path.join(self.env["XDG_DATA_HOME"], "S", *parts)

    def assertPicture(self, picture, want):
        w, h, rows = picture
        wrong = [(x, y, rows[y][x][:3], want(x, y)) for y in range(h) for x in range(w)
                 if rows[y][x][:3] != want(x, y)]
        self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ")

    def test_a_surface_drawn_into_then_drawn_read_and_saved(self):
        # A 16x8 surface: red with the green sprite at its top-left, drawn
        # at (10, 20). The pixels are read back as script colours, the
        # surface and a corner of the screen saved as PNG files.
        draw = ("if (!surface_exists(s)) s = surface_create(16, 8);"
                "surface_set_target(s); draw_clear(c_red); draw_sprite(spr_green, 0, 0, 0);"
                "surface_reset_target();"
                "draw_surface(s, 10, 20);"
                "show_debug_message(string(surface_getpixel(s, 0, 0)));"
                "p = surface_getpixel_ext(s, 12, 7);"
                'show_debug_message(string(p div 16777216) + " " + string(p mod 16777216));'
                'show_debug_message(string(surface_get_width(s)) + "x" + string(surface_get_height(s)));'
                'surface_save(s, "shots/surface.png");'
                'screen_save_part("shots/corner.png", -10, -10, 50, 50);'
                "draw_surface(s + 7, 0, 0);")
        picture, lines, r = self.play(draw, create="s = -1; p = 0;")

        def want(x, y):
            if 10 <= x < 18 and 20 <= y < 28:
                return GREEN
            if 18 <= x < 26 and 20 <= y < 28:
                return RED
            return BLACK
        self.assertPicture(picture, want)
        # Green is 0x00FF00; opaque red 0xFF0000FF as a script colour,
        # shown as its alpha byte and the rest.
        self.assertEqual(lines[:3], ["65280", "255 255", "16x8"])
        w, h, rows = read_png(self.save_area("shots", "surface.png"))
        self.assertEqual((w, h), (16, 8))
        self.assertEqual(rows[0][0][:3], GREEN)   # row 0 is the surface's top
        self.assertEqual(rows[7][15][:3], RED)
        w, h, rows = read_png(self.save_area("shots", "corner.png"))
        self.assertEqual((w, h), (40, 40))
        self.assertEqual(rows[20][10][:3], GREEN)  # the surface's corner at (10, 20)
        self.assertEqual(rows[0][0][:3], BLACK)
        log = "\n".join(r.debug_lines()) + r.stderr
        self.assertIn("Trying to use non-existing surface.", log)

    def test_a_view_with_a_surface_draws_into_it_and_not_into_the_window(self):
        # View 0 shows the room's top-left (where the green sprite stands)
        # into the surface; view 1 fills the window with an empty part of
        # the room, and the GUI layer draws the surface at (30, 10).
        create = "s = surface_create(16, 16); view_surface_id[0] = s;"
        gui = "draw_surface(s, 30, 10);"
        views = ("  VIEW 0 visible=1 xview=0 yview=0 wview=16 hview=16 xport=0 yport=0 wport=16 hport=16\n"
                 "  VIEW 1 visible=1 xview=100 yview=0 wview=64 hview=48 xport=0 yport=0 wport=64 hport=48\n")
        picture, _, _ = self.play("draw_sprite(spr_green, 0, 4, 4);", create=create, gui=gui,
                                  room_lines=views, flags=1, width=200, height=48)
        self.assertEqual(picture[:2], (64, 48))

        def want(x, y):
            return GREEN if 34 <= x < 42 and 14 <= y < 22 else BLACK
        self.assertPicture(picture, want)

    def test_a_target_set_inside_a_view_surface_gives_the_view_surface_back(self):
        # View 0 draws into s; its draw event redirects into t and either
        # resets (nested: s must be the target again) or leaves t set (the
        # view's end unwinds it). After view 0, view 1 and the GUI layer
        # must reach the window again: the GUI shows s at (30, 10) and t at
        # (0, 40), so a stuck target leaves the window black.
        create = "s = surface_create(16, 16); t = surface_create(4, 4); view_surface_id[0] = s;"
        gui = "draw_surface(s, 30, 10); draw_surface(t, 0, 40);"
        views = ("  VIEW 0 visible=1 xview=0 yview=0 wview=16 hview=16 xport=0 yport=0 wport=16 hport=16\n"
                 "  VIEW 1 visible=1 xview=100 yview=0 wview=64 hview=48 xport=0 yport=0 wport=64 hport=48\n")
        cases = {
            "reset": ("surface_set_target(t); draw_clear(c_red); surface_reset_target();"
                      "draw_sprite(spr_green, 0, 4, 4);"),
            "left set": ("draw_sprite(spr_green, 0, 4, 4);"
                         "if (view_current == 0) { surface_set_target(t); draw_clear(c_red); }"),
        }

        def want(x, y):
            if 34 <= x < 42 and 14 <= y < 22:
                return GREEN
            if x < 4 and 40 <= y < 44:
                return RED
            return BLACK
        for name, draw in cases.items():
            with self.subTest(name):
                picture, lines, r = self.play(draw, create=create, gui=gui, room_lines=views, flags=1,
                                              width=200, height=48)
                self.assertPicture(picture, want)


    def test_the_gui_layer_runs_the_handlers_objects_have_now(self):
        # "c" has no GUI handler of its own; it gains one at its second step
        # by taking "p" (drawn by no instance) as its parent, and the GUI
        # layer runs it from that frame on, after "q"'s own. The first frame
        # is drawn before any step.
        desc = ('GEN8 name="G" display="G" width=32 height=32\nOPTN\n'
                'OBJECT "p"\n'
                '  EVENT ev_draw 64 text="show_debug_message(\'gui \' + object_get_name(object_index) + \' \' + string(n));"\n'
                "END\n"
                'OBJECT "c"\n'
                '  EVENT ev_create 0 text="n = 0;"\n'
                '  EVENT ev_step ev_step_normal text="n += 1; if (n == 2) object_set_parent(c, p);"\n'
                "END\n"
                'OBJECT "q" parent=0 depth=10\n'
                '  EVENT ev_create 0 text="n = 0;"\n'
                '  EVENT ev_step ev_step_normal text="n += 1;"\n'
                "END\n"
                'ROOM "r" width=32 height=32\n'
                "  INSTANCE x=0 y=0 object=1\n"
                "  INSTANCE x=0 y=0 object=2\n"
                "END\n")
        game = self.pack(desc)
        self.env["TARNWICKE_FRAMES"] = "3"
        out = self.path("out.txt")
        r = self.run_runner(["-game", game, "-output", out])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, encoding="utf-8", errors="replace") as f:
            lines = [line for line in f.read().splitlines() if line.startswith("gui ")]
        self.assertEqual(lines, ["gui q 0", "gui q 1", "gui q 2", "gui c 2", "gui q 3", "gui c 3"])


if __name__ == "__main__":
    import unittest
    unittest.main()
