"""The render thread changes nothing a game sees: frames captured with the
driver's work on its own thread equal those drawn on the game's thread,
pixel for pixel, for each kind of drawing; read-backs right after draws
(draw_getpixel, surface_getpixel, screen_save, surface_save, sprites
made from a surface) see every draw before them."""

import os

from twtest import RunnerTest, quoted, read_png

IMAGES = ("PAGE width=8 height=8 fill=0x00FF00FF\n"
          "ENTRY width=8 height=8 page=0\n"
          'SPRITE "spr_green" width=8 height=8 right=7 bottom=7 frames=0\n')

# Each kind of drawing, moved a little each frame so that frames differ.
KINDS = {
    "sprites": "draw_sprite(spr_green, 0, 2 + f, 2); draw_sprite_ext(spr_green, 0, 20, 4, 2, 1, 30, c_red, 0.5);",
    "shapes": ("draw_set_colour(c_yellow); draw_rectangle(4, 20 + f, 30, 30, false);"
               "draw_set_colour(c_aqua); draw_circle(44, 30, 6 + f, true); draw_line(0, 47, 63, 30 - f);"
               "draw_triangle(40, 2, 60, 4, 50, 14 + f, false);"),
    "colour_rectangles": "draw_rectangle_colour(2, 2, 40 + f, 40, c_red, c_lime, c_blue, c_white, false);",
    "text": 'draw_set_colour(c_white); draw_text(2 + f, 10, "Ab1"); draw_text_transformed(30, 30, "x", 2, 2, f * 10);',
    "primitive": ("draw_primitive_begin(pr_trianglestrip); draw_vertex_colour(0, 0, c_red, 1);"
                  "draw_vertex_colour(63, 0, c_blue, 1); draw_vertex_colour(0, 47, c_lime, 0.5);"
                  "draw_vertex_colour(63, 47 - f, c_white, 1); draw_primitive_end();"
                  "draw_primitive_begin(pr_linelist); draw_vertex(1, 1); draw_vertex(40, 20 + f);"
                  "draw_primitive_end();"),
    "blend_and_alpha": ("draw_set_blend_mode(bm_add); draw_set_alpha(0.5); draw_set_colour(c_red);"
                        "draw_rectangle(10, 10, 50, 40, false); draw_set_blend_mode(bm_normal);"
                        "draw_set_alpha(1); draw_sprite(spr_green, 0, 30 + f, 30);"),
    "surface": ("if (!surface_exists(s)) s = surface_create(16, 16);"
                "surface_set_target(s); draw_clear_alpha(c_blue, 0.5); draw_sprite(spr_green, 0, f, 4);"
                "surface_reset_target(); draw_surface(s, 20, 10); draw_surface_ext(s, 0, 30, 0.5, 1, 0, c_white, 1);"),
    "many_sprites": "for (i = 0; i < 400; i += 1) draw_sprite(spr_green, 0, (i * 7 + f) mod 60, (i * 13) mod 44);",
}

# Read-backs in the middle of drawing; each prints what it saw.
READ_BACKS = (
    "draw_set_colour(c_red); draw_rectangle(0, 0, 9, 9, false);"
    'show_debug_message("getpixel " + string(draw_getpixel(4, 4)));'
    "draw_set_colour(c_blue); draw_rectangle(0, 0, 9, 9, false);"
    'show_debug_message("getpixel again " + string(draw_getpixel(4, 4)));'
    "if (!surface_exists(s)) s = surface_create(8, 8);"
    "surface_set_target(s); draw_clear(c_lime); draw_set_colour(c_fuchsia); draw_point(3, 3);"
    'show_debug_message("surface " + string(surface_getpixel(s, 3, 3)) + " " + string(surface_getpixel(s, 0, 0)));'
    "surface_reset_target();"
    'surface_save(s, "surf" + string(f) + ".png");'
    'screen_save("shot" + string(f) + ".png");'
    "sp = sprite_create_from_surface(s, 0, 0, 8, 8, false, false, 0, 0);"
    "draw_sprite(sp, 0, 50, 2);"
    'show_debug_message("from sprite " + string(draw_getpixel(53, 5)));'
    "sprite_delete(sp);"
)


class RenderThread(RunnerTest):
    def play(self, draw, threaded, frames="2,3,4"):
        """Runs one instance drawing `draw` (with `f` the frame number);
        returns the captured frames, the output lines and saved screens."""
        desc = (f'GEN8 name="R" display="R" width=64 height=48\nOPTN\n' + IMAGES +
                'OBJECT "o"\n'
                '  EVENT ev_create 0 text="s = -1; f = 0;"\n'
                f'  EVENT ev_draw 0 text="{quoted(draw + " f += 1;")}"\n'
                "END\n"
                'ROOM "r" width=64 height=48 colour=0x402010 show_colour=1\n'
                "  INSTANCE x=0 y=0 object=0\nEND\n")
        game = self.pack(desc)
        tag = "threaded" if threaded else "single"
        if threaded:
            self.env.pop("TARNWICKE_RENDER_THREAD", None)
        else:
            self.env["TARNWICKE_RENDER_THREAD"] = "0"
        self.env["TARNWICKE_FRAMES"] = "5"
        self.env["TARNWICKE_CAPTURE_FRAME"] = frames
        self.env["TARNWICKE_CAPTURE_FILE"] = self.path(f"{tag}-%d.png")
        out = self.path(f"{tag}-out.txt")
        r = self.run_runner(["-game", game, "-output", out])
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = []
        if os.path.exists(out):
            with open(out, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        pictures = {}
        for n in frames.split(","):
            path = self.path(f"{tag}-{n}.png")
            self.assertTrue(os.path.exists(path), f"frame {n} was not captured")
            pictures[n] = read_png(path)
        shots = {}
        saves = os.path.join(self.env["XDG_DATA_HOME"], "R")
        if os.path.isdir(saves):
            for name in sorted(os.listdir(saves)):
                if name.startswith(("shot", "surf")):
                    shots[name] = read_png(os.path.join(saves, name))
                    os.remove(os.path.join(saves, name))
        return pictures, lines, shots

    def test_each_kind_of_drawing_gives_the_same_frames_on_either_thread(self):
        for kind, draw in KINDS.items():
            with self.subTest(kind=kind):
                single, _, _ = self.play(draw, threaded=False)
                threaded, _, _ = self.play(draw, threaded=True)
                for n in single:
                    self.assertEqual(threaded[n], single[n], f"frame {n} differs")
                # Something was drawn over the room's colour.
                _, _, rows = threaded["3"]
                self.assertTrue(any(px[:3] != (0x10, 0x20, 0x40) for row in rows for px in row))

    def test_read_backs_right_after_draws_see_every_draw(self):
        pictures, lines, shots = self.play(READ_BACKS, threaded=True)
        seen = [line for line in lines if line.split(" ")[0] in ("getpixel", "surface", "from")]
        # Each frame reads the same: red then blue under the point read,
        # the surface's fuchsia point on lime, and that point again in the
        # sprite made from the surface, drawn and read.
        frame = ["getpixel 255", "getpixel again 16711680", "surface 16711935 65280", "from sprite 16711935"]
        self.assertGreaterEqual(len(seen), 4 * 5)
        self.assertEqual(seen, frame * (len(seen) // 4))
        # The screen saved in the middle of the draw holds the blue square.
        self.assertIn("shot2.png", shots)
        _, _, rows = shots["shot2.png"]
        self.assertEqual(rows[4][4][:3], (0, 0, 255))
        _, _, rows = shots["surf2.png"]
        self.assertEqual((rows[3][3][:3], rows[0][0][:3]), ((255, 0, 255), (0, 255, 0)))
        # And the run on one thread reads and saves the very same.
        single_pictures, single_lines, single_shots = self.play(READ_BACKS, threaded=False)
        self.assertEqual(lines, single_lines)
        self.assertEqual(shots, single_shots)
        self.assertEqual(pictures, single_pictures)
