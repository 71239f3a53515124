"""Tiles a script adds, moves, hides and deletes, seen in a captured frame,
and the texture handles and coordinates a script reads for its images."""

import os

from twtest import RunnerTest, read_png

BLACK, RED, GREEN, BLUE = (0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)

# Pages 0 to 2: red, green and blue 8x8 squares; page 3: 32x16, all blue.
# Backgrounds 0 to 2 on pages 0 to 2; the sprite's frame lies at (8, 4) of
# page 3.
IMAGES = ("PAGE width=8 height=8 fill=0xFF0000FF\n"
          "PAGE width=8 height=8 fill=0x00FF00FF\n"
          "PAGE width=8 height=8 fill=0x0000FFFF\n"
          "PAGE width=32 height=16 fill=0x0000FFFF\n"
          "ENTRY width=8 height=8 page=0\n"
          "ENTRY width=8 height=8 page=1\n"
          "ENTRY width=8 height=8 page=2\n"
          "ENTRY x=8 y=4 width=8 height=8 page=3\n"
          'SPRITE "spr" width=8 height=8 right=7 bottom=7 frames=3\n'
          'BGND "bg_red" entry=0\nBGND "bg_green" entry=1\nBGND "bg_blue" entry=2\n')


def quoted(code):
    return code.replace("\\", "\\\\").replace('"', '\\"')


class TileBuiltins(RunnerTest):
    def play(self, create):
        desc = ("GEN8 width=64 height=48\nOPTN\n" + IMAGES +
                f'OBJECT "o"\n  EVENT ev_create 0 text="{quoted(create)}"\nEND\n'
                "ROOM \"r\" width=64 height=48 colour=0\n  INSTANCE x=0 y=0 object=0\nEND\n")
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
        return read_png(self.path("frame.png")), lines, r

    def test_added_tiles_move_hide_and_go_by_layer(self):
        # Red and green at depth 10, blue at depth 20; the depth-10 layer
        # shifts down by 10 and the blue one is hidden, then shown again
        # after the green tile is deleted by its place.
        create = ("a = tile_add(bg_red, 0, 0, 8, 8, 4, 4, 10); b = tile_add(bg_green, 0, 0, 8, 8, 20, 4, 10);"
                  "c = tile_add(bg_blue, 0, 0, 8, 8, 40, 4, 20); d = tile_add(bg_blue, 0, 0, 8, 8, 40, 30, 5);"
                  "tile_layer_shift(10, 0, 10); tile_layer_hide(20);"
                  "show_debug_message('> ' + string(tile_get_y(a)) + ' ' + string(tile_find(21, 15, 0) == b)"
                  "  + ' ' + string(tile_find(1, 1, 0)) + ' ' + string(tile_exists(c)));"
                  "tile_delete_at(22, 16, 0); show_debug_message('> ' + string(tile_exists(b)));"
                  "tile_delete(d); show_debug_message('> ' + string(tile_get_x(d)));"
                  "show_debug_message('> ' + string(tile_add(99, 0, 0, 8, 8, 0, 0, 0)));")
        (w, h, rows), lines, r = self.play(create)
        # The game's lines; the reports come between them.
        self.assertEqual([line for line in lines if line.startswith("> ")], ["> 14 1 -1 1", "> 0", "> 0", "> -1"])
        log = "\n".join(lines + r.debug_lines()) + r.stderr
        self.assertIn("Tile does not exist.", log)
        self.assertIn("Background does not exist.", log)

        def want(x, y):
            if 4 <= x < 12 and 14 <= y < 22:
                return RED
            return BLACK
        wrong = [(x, y, rows[y][x][:3]) for y in range(h) for x in range(w) if rows[y][x][:3] != want(x, y)]
        self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ")

    def test_texture_handles_and_coordinates(self):
        # A frame on a page entry: a handle no texture index reaches, the
        # entry's rectangle on its page; a made-up handle draws nothing.
        create = ("t = sprite_get_texture(spr, 0); uv = sprite_get_uvs(spr, 0);"
                  "show_debug_message('> ' + string(t > 4) + ' ' + string(texture_exists(t)));"
                  "show_debug_message('> ' + string(uv[0]) + ' ' + string(uv[1]) + ' ' + string(uv[2]) + ' ' + string(uv[3]));"
                  "uv = background_get_uvs(bg_green, 0);"
                  "show_debug_message('> ' + string(uv[0]) + ' ' + string(uv[1]) + ' ' + string(uv[2]) + ' ' + string(uv[3]));"
                  "show_debug_message('> ' + string(background_get_texture(bg_green) == background_get_texture(bg_green)));")
        _, lines, r = self.play(create)
        self.assertEqual(lines, ["> 1 0", "> 0.25 0.25 0.50 0.75", "> 0 0 1 1", "> 1"])
