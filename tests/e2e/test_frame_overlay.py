"""The frame-rate overlay that -debug turns on, read from a captured frame:
the bar graph's tick lines and the frame-rate line in its corner, over a
black room that shows nothing of them without the switch."""

import unittest

from twtest import RunnerTest, read_png

WIDTH, HEIGHT = 160, 120
WHITE, BLACK = (255, 255, 255, 255), (0, 0, 0, 255)

GAME = (f'GEN8 version=13 debug=1 name="O" display="O" width={WIDTH} height={HEIGHT} '
        "last_instance=100100 rooms=0\nOPTN\n"
        'OBJECT "idle" depth=0\n  EVENT ev_step 0 text="x = x;"\nEND\n'
        f'ROOM "r" width={WIDTH} height={HEIGHT} colour=0 show_colour=1 speed=30\n'
        "  INSTANCE x=0 y=0 object=0 id=100001\nEND\nEMPTY CODE\nSTRG\n")


class FrameOverlay(RunnerTest):
    def frame(self, args):
        self.pack(GAME)
        self.env["TARNWICKE_CAPTURE_FRAME"] = "2"
        self.env["TARNWICKE_CAPTURE_FILE"] = self.path("frame.png")
        r = self.run_runner(args + ["-game", "game.win"])
        self.assertEqual(r.returncode, 0, r.stderr)
        w, h, rows = read_png(self.path("frame.png"))
        self.assertEqual((w, h), (WIDTH, HEIGHT))
        return rows

    def test_debug_draws_the_ticks_and_the_frame_rate_line(self):
        rows = self.frame(["-debug"])
        # Tick lines at each quarter of the width, down to the bar's foot
        # (the frame-rate line may cover their tops at the left).
        for x in (WIDTH // 4 - 1, WIDTH // 2 - 1, 3 * WIDTH // 4 - 1, WIDTH - 1):
            for y in (17, 18, 19):
                self.assertEqual(rows[y][x], WHITE, (x, y))
            self.assertEqual(rows[20][x], BLACK, (x, 20))
        # The last one, past the text, from y 8.
        self.assertEqual(rows[7][WIDTH - 1], BLACK)
        self.assertEqual(rows[8][WIDTH - 1], WHITE)
        # Beside the ticks, within the bar's rows, nothing.
        self.assertEqual(rows[19][WIDTH - 3], BLACK)
        # The frame rate in white, outlined in black, at the top left.
        corner = [rows[y][x] for y in range(0, 8) for x in range(0, WIDTH // 4 - 2)]
        self.assertIn(WHITE, corner)
        # Below the graph the room is untouched.
        below = {rows[y][x] for y in range(24, HEIGHT) for x in range(WIDTH)}
        self.assertEqual(below, {BLACK})

    def test_without_debug_the_frame_is_the_room_alone(self):
        rows = self.frame([])
        self.assertEqual({p for row in rows for p in row}, {BLACK})


if __name__ == "__main__":
    unittest.main()
