"""Virtual buttons on the real runner: an options file beside the game
defines buttons, and a played-back left mouse button held over one of them
raises the keyboard events of its key. The mouse outside the button, or a
button whose record lies past the first 32, are checked too."""

import os
import struct

from twtest import RunnerTest

FIXTURE = os.environ.get("TW_FIXTURE_RUNNER", "")
LOG = 0  # fixture code: logs "<event> <object> <id>"
FRAME_SIZE = 2939
KEY_A, KEY_B = 65, 66
GAME = f"""GEN8 version=13 debug=1 name="Pads" display="Pads" width=200 height=200 last_instance=100010 rooms=0
OPTN
OBJECT "keys" depth=0
  EVENT 3 1 code={LOG}
  EVENT 5 {KEY_A} code={LOG}
  EVENT 9 {KEY_A} code={LOG}
  EVENT 10 {KEY_A} code={LOG}
  EVENT 9 {KEY_B} code={LOG}
END
ROOM "room0" width=200 height=200 speed=30
  INSTANCE x=0 y=0 object=0 id=100001
END
EMPTY CODE
STRG
"""


def options(count, extra=""):
    text = f"[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS={count}\n"
    text += "[IO_BUTTON_0]\nX=20\nY=20\nW=40\nH=40\nKEY=A\n"
    return text + extra


def frame(at=(0, 0), held=False, pressed=False, released=False):
    """One step record of device 0: the mouse at `at` with the left button."""
    data = bytearray(FRAME_SIZE)
    struct.pack_into("<i", data, 2828, 1 if held else 0)
    struct.pack_into("<i", data, 2848, 1 if held else 0)
    data[2868] = int(held)
    data[2883] = int(released)
    data[2898] = int(pressed)
    struct.pack_into("<ii", data, 2931, *at)
    return bytes(data)


def tap(at):
    """Rest, press, hold, release, rest."""
    return (frame(at) + frame(at, held=True, pressed=True) + frame(at, held=True)
            + frame(at, released=True) + frame(at))


class VirtualButtons(RunnerTest):
    def setUp(self):
        super().setUp()
        if not FIXTURE:
            self.skipTest("TW_FIXTURE_RUNNER not set")

    def play(self, ini, playback):
        self.pack(GAME)
        if os.path.exists(self.path("out.txt")):
            os.remove(self.path("out.txt"))
        self.write("options.ini", ini.encode())
        self.write("input.rec", playback)
        self.env["TARNWICKE_FRAMES"] = str(len(playback) // FRAME_SIZE)
        r = self.run_runner(["-game", "game.win", "-output", "out.txt", "-playback", "input.rec"],
                            program=FIXTURE)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("out.txt"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        steps = []
        for line in lines:
            if line.startswith("BeginStep"):
                steps.append([])
            elif steps:
                steps[-1].append(line)
        return steps

    def test_a_held_mouse_over_a_button_presses_holds_and_releases_its_key(self):
        steps = self.play(options(1), tap((30, 30)))
        self.assertEqual(steps, [
            [],
            ["A-key keys 100001", "press A-key keys 100001"],
            ["A-key keys 100001"],
            ["release A-key keys 100001"],
            [],
        ])

    def test_the_mouse_beside_a_button_presses_nothing(self):
        # The right and bottom edges belong to the next pixel.
        for at in ((60, 30), (30, 60), (19, 30)):
            with self.subTest(at=at):
                self.assertEqual(self.play(options(1), tap(at)), [[], [], [], [], []])

    def test_buttons_past_the_first_32_work(self):
        # Forty buttons, the last one over B at the bottom right.
        extra = "".join(f"[IO_BUTTON_{i}]\nX=0\nY=0\nW=1\nH=1\nKEY=C\n" for i in range(1, 39))
        extra += "[IO_BUTTON_39]\nX=150\nY=150\nW=20\nH=20\nKEY=B\n"
        steps = self.play(options(40, extra), tap((160, 160)))
        self.assertEqual(steps[1], ["press B-key keys 100001"])
