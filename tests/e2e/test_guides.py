"""The worked examples of the guides in docs/ (docs/examples/), packed and
played as a reader would, each checked on a captured frame: an example that
stops working fails here, not in a reader's hands."""

import os
import subprocess

from twtest import PACK, RunnerTest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "docs", "examples")


class Guides(RunnerTest):
    def play(self, example, frame=2):
        """Packs docs/examples/EXAMPLE.twp beside the test's files and plays
        it; the output lines and the captured frame's pixel reader."""
        game = self.path(example + ".win")
        proc = subprocess.run([PACK, os.path.join(EXAMPLES, example + ".twp"), "-o", game], env=self.env,
                              capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        r, lines, picture = self.play_frame(game, frame)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIsNotNone(picture, r.stderr)
        w, h, rows = picture
        self.assertEqual((w, h), (160, 120) if example != "files" else (64, 32))
        return lines, lambda x, y: rows[y][x][:3]

    def test_shaders_vignette_darkens_the_edges_of_the_whole_picture(self):
        _, at = self.play("vignette")
        centre, corner, stripe = at(80, 30), at(2, 2), at(80, 60)
        self.assertGreater(min(centre), 200)          # white floor, hardly darkened
        self.assertLess(max(corner), centre[0] - 100)  # the same floor at the edge
        self.assertLess(max(stripe), 160)              # the grey stripe drawn into the surface
        self.assertGreater(min(stripe), 100)
        self.assertEqual(len(set(centre)), 1)          # grey stays grey: no channel swapped

    def test_surfaces_lightmap_lights_only_around_the_light_through_the_view(self):
        _, at = self.play("lightmap")
        # The view shows room (20, 0) at twice the size: room (60, 30), the
        # light's centre, is window (80, 60).
        self.assertEqual(at(80, 60), (0, 0, 255))   # the blue square, fully lit
        self.assertEqual(at(10, 10), (64, 40, 0))   # orange floor under c_dkgray
        self.assertEqual(at(62, 42), (0, 0, 64))    # the square's corner, outside the light

    def test_3d_orbit_draws_lit_coloured_shapes_and_2d_over_them(self):
        _, at = self.play("orbit")
        block, ball = at(80, 60), at(80, 30)
        self.assertGreater(block[0], 150)                      # red, tinted by the draw colour
        self.assertLess(max(block[1], block[2]), 100)
        self.assertGreater(ball[1], 150)                       # lime
        self.assertLess(max(ball[0], ball[2]), 100)
        self.assertEqual(at(80, 5), (255, 255, 255))          # the 2D bar, unlit, over the scene
        self.assertEqual(at(5, 115), (0x10, 0x20, 0x40))      # the room's colour 0x402010

    def test_files_writes_to_the_save_area_and_reads_beside_the_game(self):
        with open(self.path("greeting.txt"), "w") as f:
            f.write("hello")
        lines, at = self.play("files")
        self.assertIn("best 1234, greeting hello", lines)
        self.assertEqual(at(10, 10), (0, 255, 0))
        saved = self.path(".local", "share", "Files example", "best.txt")
        with open(saved, encoding="utf-8") as f:
            self.assertEqual(float(f.read()), 1234)
        self.assertIn("Invalid Save location(currdir) - redirected to: '%s'" % saved, lines)
        # Nothing was written beside the game.
        self.assertFalse(os.path.exists(self.path("best.txt")))


if __name__ == "__main__":
    import unittest
    unittest.main()
