"""The debug window beside the game ("-debug"): what it shows (the texts it
drew, frame by frame, through TARNWICKE_DEBUG_TEXTS), its commands (driven
through TARNWICKE_DEBUG_COMMANDS as if chosen in it), closing it, and
"Debug.ini" in the save area. One test looks for the window on a real X
server (skipped without Xvfb and xdotool)."""

import os
import subprocess
import time

from twtest import RunnerTest, quoted, read_png

SAVE = "DbgWin"
CREATE = 'global.counter = 0; global.third = 1 / 3; mine = 42; show_debug_message("created");'
STEP = ('global.counter += 1; show_debug_message("step " + string(global.counter));'
        'if (global.counter == 2) show_debug_message("h\u00e9llo \u20ac");')


def game(room_speed=30, draw=None, key_a=None):
    return "\n".join([
        f'GEN8 version=13 debug=1 name="G" display="{SAVE}" width=64 height=64',
        "OPTN",
        'OBJECT "ctl" depth=0',
        f'  EVENT 0 0 text="{quoted(CREATE)}"',
        f'  EVENT 3 0 text="{quoted(STEP)}"',
        *([f'  EVENT 8 0 text="{quoted(draw)}"'] if draw else []),
        *([f'  EVENT 9 65 text="{quoted(key_a)}"'] if key_a else []),
        "END",
        f'ROOM "rm0" width=64 height=64 speed={room_speed}',
        "  INSTANCE x=0 y=0 object=0 id=100001",
        "END",
        "EMPTY CODE", "STRG", ""])


class DebugWindow(RunnerTest):
    def setUp(self):
        super().setUp()
        self.env["ALSOFT_DRIVERS"] = "null"
        self.texts = self.path("texts.txt")
        self.env["TARNWICKE_DEBUG_TEXTS"] = self.texts
        self.ini = self.path(".local", "share", SAVE, "Debug.ini")

    def run_game(self, commands="", frames=12, args=("-debug",), seconds=60, draw=None):
        """Runs the game for `frames` steps with the window's commands; the
        frames of texts the window drew ({frame: [lines]}) and the lines of
        the output console."""
        path = self.pack(game(draw=draw))
        self.env["TARNWICKE_FRAMES"] = str(frames)
        self.env["TARNWICKE_DEBUG_COMMANDS"] = self.write("commands.txt", commands.encode())
        out = self.path("out.txt")
        if os.path.exists(out):
            os.remove(out)
        self.run_bounded(list(args) + ["-game", path, "-output", out], memory_mb=2048, seconds=seconds)
        with open(out, encoding="utf-8") as f:
            lines = f.read().splitlines()
        frames_drawn = {}
        if os.path.exists(self.texts):
            current = None
            with open(self.texts, encoding="utf-8") as f:
                for line in f.read().splitlines():
                    if line.startswith("frame "):
                        current = int(line.split()[1])
                        frames_drawn[current] = []
                    else:
                        frames_drawn[current].append(line)
        return frames_drawn, lines

    def watch(self, frame_lines, expression):
        prefix = "watch %s = " % expression
        found = [line[len(prefix):] for line in frame_lines if line.startswith(prefix)]
        self.assertEqual(len(found), 1, frame_lines)
        return found[0]

    def test_only_debug_opens_the_window(self):
        drawn, lines = self.run_game(args=())
        self.assertEqual(drawn, {})
        self.assertIn("step 12", lines)
        self.assertFalse(os.path.exists(self.ini))
        drawn, lines = self.run_game()
        self.assertEqual(sorted(drawn), list(range(1, 13)))
        self.assertIn("== Tarnwicke Debugger ==", drawn[1])
        self.assertIn("step 12", lines)

    def test_status_watches_globals_and_messages(self):
        commands = "\n".join(["2 add global.third", "2 add 0.25", "2 add 7", "2 add global.counter",
                              "2 add 1 +", "3 globals", "3 messages", "4 instances", "4 locals ctl"])
        drawn, _ = self.run_game(commands, frames=40)
        last = drawn[40]
        for text in ("Room Speed: 30", "inst: 1", "mouse id: ", "Display FPS: on"):
            self.assertIn(text, last)
        buttons = [line.split(" at ")[0] for line in last if line.startswith("[")]
        self.assertEqual(buttons[:9], ["[Run]", "[Pause]", "[Step]", "[Restart]", "[Stop]", "[Add Watch]",
                                       "[Change Watch]", "[Delete Watch]", "[Clear Watches]"])
        # A second of the virtual clock has passed: 30 frames a second.
        self.assertIn("FPS: 30", last)
        self.assertEqual(self.watch(last, "global.third"), "0.3333333333")
        self.assertEqual(self.watch(last, "0.25"), "0.25")
        self.assertEqual(self.watch(last, "7"), "7")
        self.assertEqual(self.watch(last, "global.counter"), "40")
        self.assertEqual(self.watch(last, "1 +"), "Unable to evaluate")
        self.assertEqual(self.watch(drawn[2], "global.counter"), "2")
        globals_at = last.index("== Globals ==")
        self.assertEqual(last[globals_at + 1:globals_at + 5],
                         ["  mouse_x | 0", "  mouse_y | 0", "  mouse_button | 0", "  mouse_button | 0"])
        self.assertIn("  counter | 40", last)
        self.assertIn("  third | 0.3333333333", last)
        self.assertIn("  100001 | ctl | <undefined>", last)
        self.assertIn("== Instance Var: ctl (100001) ==", last)
        self.assertIn("  mine | 42", last)
        # Messages newest first, UTF-8 whole.
        messages = last[last.index("== Messages ==") + 1:]
        self.assertLess(messages.index("  step 40"), messages.index("  step 39"))
        self.assertIn("  h\u00e9llo \u20ac", messages)

    def test_pause_stops_steps_step_advances_one_run_goes_on(self):
        commands = "5 pause\n8 step\n12 step\n15 run\n"
        drawn, lines = self.run_game("2 add global.counter\n" + commands, frames=20)
        counter = {f: self.watch(drawn[f], "global.counter") for f in drawn if f >= 2}
        for f, value in ((5, "5"), (7, "5"), (8, "6"), (11, "6"), (12, "7"), (14, "7"), (15, "7"), (16, "8")):
            self.assertEqual(counter[f], value, "frame %d" % f)
        steps = [line for line in lines if line.startswith("step ")]
        self.assertEqual(steps, ["step %d" % n for n in range(1, 21)])
        # Paused frames are still drawn: frames 6, 7, 9, 10, 11, 13, 14 and 15
        # ran no step of their own.
        self.assertEqual(max(drawn), 28)

    def test_a_step_shows_its_own_picture(self):
        # Frames are counted as they are begun: the sixth is the stepped one.
        self.env["TARNWICKE_CAPTURE_FRAME"] = "6"
        self.env["TARNWICKE_CAPTURE_FILE"] = self.path("frame-%d.png")
        # The frame-rate overlay is hidden so that it covers nothing.
        self.run_game("1 fps off\n5 pause\n8 step\n10 run\n", frames=8,
                      draw="if (global.counter == 6) draw_clear(c_red) else draw_clear(c_blue);")
        _, _, rows = read_png(self.path("frame-6.png"))
        self.assertEqual(rows[10][10][:3], (255, 0, 0))

    def test_a_quit_while_paused_ends_the_game_once(self):
        path = self.pack(game())
        self.env["TARNWICKE_FRAMES"] = "1000"
        self.env["TARNWICKE_DEBUG_COMMANDS"] = self.write("commands.txt", b"3 pause\n")
        runner = subprocess.Popen([os.environ["TW_RUNNER"], "-debug", "-game", path, "-output", "out.txt"],
                                  cwd=self.dir, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            for _ in range(200):
                if os.path.exists(self.texts) and os.path.getsize(self.texts) > 20000:
                    break
                time.sleep(0.05)
        finally:
            runner.terminate()
            _, err = runner.communicate(timeout=30)
        self.assertEqual(runner.returncode, 0, err)
        with open(self.path("out.txt"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines.count("created"), 1)
        self.assertNotIn("step 4", lines)

    def test_closing_the_window_leaves_the_game_running(self):
        # Closed while paused: the game goes on to its end.
        drawn, lines = self.run_game("2 add global.counter\n3 pause\n5 close\n", frames=10, seconds=30)
        self.assertEqual(max(drawn), 5)
        self.assertIn("step 10", lines)
        with open(self.ini, encoding="utf-8") as f:
            self.assertIn("Watch0=global.counter", f.read())

    def test_restart_runs_the_game_again_with_the_window(self):
        drawn, lines = self.run_game("3 pause\n5 restart\n", frames=10)
        self.assertEqual(lines.count("created"), 2)
        self.assertIn("step 3", lines)
        self.assertEqual(lines[lines.index("created", 1) + 1], "step 1")
        self.assertIn("== Tarnwicke Debugger ==", drawn[max(drawn)])

    def test_debug_ini_is_read_at_start_and_written_at_the_end(self):
        os.makedirs(os.path.dirname(self.ini))
        with open(self.ini, "w") as f:
            f.write("[DebugForm]\nFPSVisible=false\nWatch0=global.counter\nWatch1=global.third\nNumWatches=2\n"
                    "[GlobalsWindow]\nVisible=true\nleft=500\ntop=10\nright=800\nbottom=300\n"
                    "[LocalsWindow5]\nVisible=true\nleft=20\ntop=400\nright=300\nbottom=600\n"
                    "InstanceID=100001\n")
        drawn, _ = self.run_game("3 add mine\n3 select 0\n3 delete\n", frames=4)
        first = drawn[1]
        self.assertIn("Display FPS: off", first)
        self.assertEqual(self.watch(first, "global.counter"), "1")
        self.assertIn("== Globals ==", first)
        self.assertIn("== Instance Var: ctl (100001) ==", first)
        with open(self.ini, encoding="utf-8") as f:
            text = f.read().replace("\r\n", "\n")
        self.assertIn("FPSVisible=false\nWatch0=global.third\nWatch1=mine\nNumWatches=2\n", text)
        self.assertNotIn("Watch2", text)
        self.assertIn("[GlobalsWindow]\nVisible=true\nleft=500\ntop=10\nright=800\nbottom=300\n", text)
        self.assertIn("[LocalsWindow5]\nVisible=true\nleft=20\ntop=400\nright=300\nbottom=600\n"
                      "InstanceID=100001\n", text)
        self.assertIn("[InstancesWindow]\nVisible=false\n", text)
        # Read again by the next run, the same windows and watches come back.
        drawn, _ = self.run_game("", frames=2)
        self.assertEqual(self.watch(drawn[1], "mine"), "0")
        self.assertIn("== Instance Var: ctl (100001) ==", drawn[1])

    def test_a_debug_ini_beside_the_game_is_read_and_left_alone(self):
        beside = self.write("Debug.ini", b"[DebugForm]\nWatch0=global.counter\nNumWatches=1\n")
        drawn, _ = self.run_game("", frames=3)
        self.assertEqual(self.watch(drawn[3], "global.counter"), "3")
        with open(beside, "rb") as f:
            self.assertEqual(f.read(), b"[DebugForm]\nWatch0=global.counter\nNumWatches=1\n")
        self.assertTrue(os.path.exists(self.ini))

    def test_a_hostile_watch_count_is_bounded(self):
        os.makedirs(os.path.dirname(self.ini))
        with open(self.ini, "w") as f:
            f.write("[DebugForm]\nNumWatches=2000000000\nWatch0=global.counter\n")
        drawn, _ = self.run_game("", frames=3, seconds=30)
        self.assertEqual(self.watch(drawn[3], "global.counter"), "3")
        self.assertEqual(len([line for line in drawn[3] if line.startswith("watch ")]), 1)


class DebugWindowOnX(RunnerTest):
    def setUp(self):
        super().setUp()
        self.use_xvfb()
        self.env["ALSOFT_DRIVERS"] = "null"

    def last_frame(self, texts):
        """The lines of the last whole frame in the texts file."""
        with open(texts, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        starts = [i for i, line in enumerate(lines) if line.startswith("frame ")]
        if len(starts) < 2:
            return []
        return lines[starts[-2] + 1:starts[-1]]

    def wait_for(self, texts, test, what):
        """Polls the window's texts (at most 30 s: a loaded machine with a
        software rasteriser draws few frames a second) until test(lines)
        gives a value; returns it."""
        value = self.poll(texts, test, 30)
        if value is None:
            self.fail("the debug window never showed " + what)
        return value

    def poll(self, texts, test, seconds):
        """test(lines) of the window's texts once it gives a value, or None
        after `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = test(self.last_frame(texts)) if os.path.exists(texts) else None
            if value is not None:
                return value
            time.sleep(0.05)
        return None

    def test_its_buttons_run_the_game_and_its_keys_stay_its_own(self):
        if not os.environ.get("TW_RUNNER"):
            self.skipTest("TW_RUNNER not set")
        texts = self.path("texts.txt")
        self.env["TARNWICKE_DEBUG_TEXTS"] = texts
        self.env["TARNWICKE_DEBUG_COMMANDS"] = self.write("commands.txt", b"1 add global.counter\n")
        # Ended by the test itself: its waits of up to 30 s each add up to more
        # than 3000 frames (50 s at 60 a second), which would stop the counter.
        self.env["TARNWICKE_FRAMES"] = "1000000"
        path = self.pack(game(room_speed=60, key_a='show_debug_message("key a");'))
        runner = subprocess.Popen([os.environ["TW_RUNNER"], "-debug", "-game", path, "-output", "out.txt"],
                                  cwd=self.dir, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def button(label):
            def find(lines):
                for line in lines:
                    if line.startswith("[%s] at " % label):
                        return line.split(" at ")[1].split(",")
                return None
            return self.wait_for(texts, find, label)

        def counter(lines):
            for line in lines:
                if line.startswith("watch global.counter = "):
                    return int(line.split(" = ")[1])
            return None

        def frames_drawn():
            with open(texts, encoding="utf-8", errors="replace") as f:
                return sum(1 for line in f if line.startswith("frame "))

        def steady(lines):
            # Paused once the window draws three more frames with the counter
            # still: a wait of fixed length passes for a pause when a loaded
            # machine draws fewer frames than that a second, and the Run click
            # below would then seem to move a game that never stopped.
            before = counter(lines)
            if before is None:
                return None
            start = frames_drawn()
            deadline = time.monotonic() + 5
            while frames_drawn() < start + 3 and time.monotonic() < deadline:
                time.sleep(0.05)
            if frames_drawn() < start + 3:
                return None
            return before if before == counter(self.last_frame(texts)) else None

        try:
            found = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^Tarnwicke Debugger$")
            self.assertEqual(found.returncode, 0, found.stderr)
            window = found.stdout.split()[0]
            x, y = button("Pause")
            self.xdotool("mousemove", "--window", window, x, y)
            # Paused: the counter stands still. As with Run below, a click
            # that came before the pointer was seen over the button is
            # clicked again.
            paused = None
            for _ in range(3):
                self.xdotool("click", "1")
                paused = self.poll(texts, steady, 10)
                if paused is not None:
                    break
            if paused is None:
                self.fail("the debug window never showed a paused game")
            # A key typed into the debug window is not the game's.
            self.xdotool("windowfocus", "--sync", window)
            self.xdotool("key", "a")
            x, y = button("Run")
            self.xdotool("mousemove", "--window", window, x, y)
            # On a loaded machine the pointer may not have been seen over the
            # button yet when the click comes: it is clicked again.
            moving = lambda lines: True if (counter(lines) or 0) > paused else None
            for _ in range(5):
                self.xdotool("click", "1")
                if self.poll(texts, moving, 4) is not None:
                    break
            self.wait_for(texts, lambda lines: True if (counter(lines) or 0) > paused + 10 else None, "the game run")
        finally:
            runner.terminate()
            _, err = runner.communicate(timeout=20)
        self.assertEqual(runner.returncode, 0, err)
        with open(self.path("out.txt"), encoding="utf-8") as f:
            self.assertNotIn("key a", f.read())

    def debug_window_shows(self, args):
        """Runs the game (60 steps a second, at most 20 s) with `args`:
        whether the debug window shows once the game's window has."""
        path = self.pack(game(room_speed=60))
        self.env["TARNWICKE_FRAMES"] = "1200"
        runner = subprocess.Popen([os.environ["TW_RUNNER"]] + args + ["-game", path], cwd=self.dir, env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            found = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^%s$" % SAVE)
            self.assertEqual(found.returncode, 0, found.stderr)
            # The debug window is made before the game's is shown; a second
            # more is plenty for it to be mapped.
            for _ in range(10):
                debug = self.xdotool("search", "--onlyvisible", "--name", "^Tarnwicke Debugger$")
                if debug.returncode == 0:
                    return True
                time.sleep(0.1)
            return False
        finally:
            runner.terminate()
            _, err = runner.communicate(timeout=20)
            self.assertEqual(runner.returncode, 0, err)

    def test_the_window_shows_beside_the_game_with_debug_only(self):
        if not os.environ.get("TW_RUNNER"):
            self.skipTest("TW_RUNNER not set")
        self.assertTrue(self.debug_window_shows(["-debug"]))
        self.assertFalse(self.debug_window_shows([]))
