"""Sprites made by a game at run time and saved as PNG files: a strip beside
the game added and cut into frames, its sizes as the game prints them, one
frame and the whole strip saved and compared pixel for pixel with the file
they came from; a sprite grabbed from the screen in a draw event and saved;
and hostile sizes the game survives."""

import os
import struct
import zlib

from twtest import RunnerTest, one_event_game, quoted, read_png

DISPLAY = "SpriteGame"


def rgba_png(width, height, pixel):
    """An 8-bit RGBA PNG whose pixel (x, y) is pixel(x, y) = (r, g, b, a)."""
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def marked(x, y):
    """Every pixel told apart, alpha included."""
    return (x * 2 % 256, y * 7 % 256, (x * y) % 256, 255 - (x + y) % 200)


class SpriteResources(RunnerTest):
    def setUp(self):
        super().setUp()
        self.area = os.path.join(self.dir, ".local", "share", DISPLAY)

    def play(self, code):
        return self.game_output(one_event_game(DISPLAY, code)).splitlines()

    def saved(self, name):
        return read_png(os.path.join(self.area, name))

    def test_a_strip_is_cut_into_frames_and_saved_frames_match_the_file(self):
        self.write("strip.png", rgba_png(96, 32, marked))
        self.write("wide.png", rgba_png(100, 4, marked))
        lines = self.play(
            's = sprite_add("strip.png", 3, 0, 0, 0, 0);'
            'w = sprite_add("wide.png", 3, 0, 0, 0, 0);'
            'show_debug_message("strip " + string(sprite_get_width(s)) + " " + string(sprite_get_height(s))'
            ' + " " + string(sprite_get_number(s)));'
            'show_debug_message("wide " + string(sprite_get_width(w)) + " " + string(sprite_get_number(w)));'
            'sprite_save(s, 1, "frames/one.png");'
            'sprite_save_strip(s, "whole.png");'
            'show_debug_message("missing " + string(sprite_add("none.png", 1, 0, 0, 0, 0)));')
        self.assertIn("strip 32 32 3", lines)
        self.assertIn("wide 33 3", lines)
        self.assertIn("missing -1", lines)

        width, height, rows = self.saved("frames/one.png")
        self.assertEqual((width, height), (32, 32))
        wrong = [(x, y) for y in range(32) for x in range(32) if rows[y][x] != marked(32 + x, y)]
        self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ")

        width, height, rows = self.saved("whole.png")
        self.assertEqual((width, height), (96, 32))
        wrong = [(x, y) for y in range(32) for x in range(96) if rows[y][x] != marked(x, y)]
        self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ")

    def test_a_sprite_grabbed_from_the_screen_saves_what_was_drawn(self):
        # The draw event clears to red with a green square at (2, 3), then
        # grabs the top-left 8 x 8 and saves it.
        draw = ('draw_clear(c_red); draw_set_colour(c_lime);'
                'draw_rectangle(2, 3, 5, 6, false);'
                'if (!saved) { s = sprite_create_from_screen(0, 0, 8, 8, 0, 0, 0, 0);'
                ' show_debug_message("grabbed " + string(sprite_get_width(s)) + " " + string(sprite_get_number(s)));'
                ' sprite_save(s, 0, "screen.png");'
                ' e = sprite_create_from_screen(5000, 0, 8, 8, 0, 0, 0, 0);'
                ' show_debug_message("outside " + string(sprite_exists(e)) + " " + string(sprite_get_number(e)));'
                ' saved = true; }')
        lines = self.game_output("\n".join([
            f'GEN8 version=13 debug=1 name="G" display="{DISPLAY}" width=32 height=32',
            "OPTN",
            'OBJECT "control" depth=0',
            '  EVENT 0 0 text="saved = false;"',
            f'  EVENT 8 0 text="{quoted(draw)}"',
            "END",
            'ROOM "rm0" width=32 height=32 code=0',
            "  INSTANCE x=0 y=0 object=0 id=100001 code=0",
            "END",
            "EMPTY CODE", "STRG", ""])).splitlines()
        self.assertIn("grabbed 8 1", lines)
        self.assertIn("outside 1 0", lines)
        width, height, rows = self.saved("screen.png")
        self.assertEqual((width, height), (8, 8))
        for y in range(8):
            for x in range(8):
                inside = 2 <= x <= 5 and 3 <= y <= 6
                self.assertEqual(rows[y][x][:3], (0, 255, 0) if inside else (255, 0, 0), (x, y))

    def test_hostile_sizes_and_indices_end_in_refusals_the_game_survives(self):
        lines = self.play(
            'show_debug_message("colour " + string(background_create_color(1000000000, 1000000000, c_red)));'
            'show_debug_message("negative " + string(background_create_gradient(-5, 10, c_red, c_blue, 0)));'
            'show_debug_message("width " + string(sprite_get_width(-1)) + " " + sprite_get_name(1000000000000));'
            'sprite_save(7, 0, "x.png"); sprite_delete(2.5);'
            'show_debug_message("alive");')
        self.assertIn("colour -1", lines)
        self.assertIn("negative -1", lines)
        self.assertIn("width -1 <undefined>", lines)
        self.assertIn("alive", lines)
        self.assertFalse(os.path.exists(os.path.join(self.area, "x.png")))
