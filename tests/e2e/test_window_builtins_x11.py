"""The window built-ins on a real X server (Xvfb): a game sets its caption,
size and position and prints what the built-ins read back; the X window
carries that caption and size; full screen on and off again comes back to
the same size. Skipped where Xvfb or xdotool is missing.

Xvfb runs with no window manager, so nothing decorates, moves or resizes
the window behind the game's back: the position asked for is where the X
server puts the window. Coming back from full screen the window is centred
on the screen, as every display reset that keeps no position does."""

import os
import subprocess

from twtest import RunnerTest

RUNNER = os.environ.get("TW_RUNNER", "")
CAPTION = "Tarnwicke window test"


def quoted(code):
    """One line of code, quoted for a description."""
    return " ".join(code.split("\n")).replace("\\", "\\\\").replace('"', '\\"')


CREATE = f"""
n = 0; phase = 0;
window_set_caption("{CAPTION}");
show_debug_message("caption " + window_get_caption());
window_set_size(300, 200);
window_set_position(40, 30);
"""

# Each phase waits (a bounded number of steps) for the X server to carry out
# what was asked, then prints what the built-ins read and asks the next.
STEP = """
n += 1;
var shown; shown = string(window_get_fullscreen()) + " " + string(window_get_width()) + "x"
  + string(window_get_height()) + " at " + string(window_get_x()) + "," + string(window_get_y());
if (phase == 0) {
  if ((window_get_width() == 300 && window_get_x() == 40 && window_get_y() == 30 && n > 5) || n > 200) {
    show_debug_message("windowed " + shown);
    window_set_fullscreen(true);
    phase = 1; n = 0;
  }
} else if (phase == 1) {
  if ((n > 5 && window_get_width() == display_get_width()) || n > 200) {
    show_debug_message("full screen " + shown);
    window_set_fullscreen(false);
    phase = 2; n = 0;
  }
} else if (phase == 2) {
  if ((n > 5 && window_get_width() == 300) || n > 200) {
    show_debug_message("back " + shown);
    show_debug_message("caption " + window_get_caption());
    phase = 3; n = 0;
  }
} else if (file_exists("seen") || n > 600) {
  game_end();
}
"""

GAME = f"""GEN8 name="WindowX" display="Window X" width=200 height=150 rooms=0
OPTN
OBJECT "o"
  EVENT ev_create 0 text="{quoted(CREATE)}"
  EVENT ev_step 0 text="{quoted(STEP)}"
END
ROOM "room0" width=200 height=150 speed=60
  INSTANCE x=0 y=0 object=0
END
"""


class WindowBuiltinsX11(RunnerTest):
    maxDiff = None

    def setUp(self):
        super().setUp()
        # Real time: the X server answers between frames.
        self.use_xvfb()
        self.env["TARNWICKE_FRAMES"] = "3000"

    def xdotool(self, *args):
        return super().xdotool(*args, timeout=30)

    def test_caption_size_position_and_full_screen_read_back(self):
        self.pack(GAME)
        runner = subprocess.Popen([RUNNER, "-game", "game.win", "-output", "out.txt"], cwd=self.dir, env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # The X window has the caption the script gave, and (once the
            # game is back from full screen) the size it asked for.
            found = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^" + CAPTION + "$")
            self.assertEqual(found.returncode, 0, found.stderr)
            window = found.stdout.split()[0]
            lines = []
            for _ in range(200):
                if os.path.exists(self.path("out.txt")):
                    with open(self.path("out.txt"), encoding="utf-8") as f:
                        lines = f.read().splitlines()
                if any(line.startswith("back ") for line in lines) or runner.poll() is not None:
                    break
                subprocess.run(["sleep", "0.1"])
            geometry = self.xdotool("getwindowgeometry", window).stdout
            # Where the game's file_exists looks for a name without a folder.
            self.write(os.path.join(".local", "share", "Window X", "seen"), b"seen")
            _, err = runner.communicate(timeout=60)
        finally:
            if runner.poll() is None:
                runner.kill()
                runner.wait()
        self.assertEqual(runner.returncode, 0, err)
        with open(self.path("out.txt"), encoding="utf-8") as f:
            text = f.read()
        self.assertNotIn("ERROR", text)
        # The game's own lines; file_exists notes where it looked between them.
        lines = [line for line in text.splitlines() if line.startswith(("caption ", "windowed ", "full ", "back "))]
        self.assertEqual(lines, ["caption " + CAPTION,
                                 "windowed 0 300x200 at 40,30",
                                 "full screen 1 1024x768 at 0,0",
                                 "back 0 300x200 at 362,284",
                                 "caption " + CAPTION], err)
        self.assertIn("Geometry: 300x200", geometry)
        self.assertIn("Position: 362,284", geometry)
