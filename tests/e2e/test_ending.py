"""How a run ends, seen as a player would: a fatal error, a screen that
cannot be made and exhausted memory end with status 255 and their message
(never with a crash), a display that cannot be reached says why, and a
script that never ends gives way to a quit request."""

import os
import shutil
import signal
import subprocess
import time

from twtest import RunnerTest, start_xvfb

MACHINE = ()
TREE = ("-oldexec",)


def quoted(text):
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def game(events, header=""):
    """One object "main" with these {(type, subtype): text} events, placed once
    in the one room; its game end event says so."""
    out = [f'GEN8 version=13 debug=1 name="P" display="P" last_instance=100100 rooms=0 {header}', "OPTN",
           'OBJECT "main" depth=0']
    events = dict(events)
    events.setdefault((7, 3), 'show_debug_message("game end");')
    for (kind, sub), text in events.items():
        out.append(f'  EVENT {kind} {sub} text="{quoted(text)}"')
    out += ["END", 'ROOM "rm_main" code=0', "  INSTANCE x=0 y=0 object=0 id=100099 code=0", "END",
            "EMPTY CODE", "STRG", ""]
    return "\n".join(out)


class Ending(RunnerTest):
    def setUp(self):
        super().setUp()
        self.out = self.path("out.txt")

    def printed(self):
        if not os.path.exists(self.out):
            return []
        with open(self.out, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def assert_shut_down_in_order(self):
        # The last steps of the shutdown remove the game's temporary
        # directory (made under TMPDIR, the test's directory).
        left = [n for n in os.listdir(self.dir) if n.startswith("tarnwicke-")]
        self.assertEqual(left, [], "the run ended without its ordered shutdown")

    def start(self, args):
        """The runner on game.win in the background, SIGINT at its default
        (a shell that starts jobs in the background ignores it for them)."""
        if os.path.exists(self.out):
            os.remove(self.out)
        # What a run killed by an earlier failure left is no concern of this one.
        for name in os.listdir(self.dir):
            if name.startswith("tarnwicke-"):
                shutil.rmtree(self.path(name))
        proc = subprocess.Popen([os.environ["TW_RUNNER"], "-game", "game.win", "-output", self.out] + list(args),
                                cwd=self.dir, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True, errors="replace",
                                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        self.addCleanup(self.reap, proc)
        return proc

    @staticmethod
    def reap(proc):
        if proc.poll() is None:
            proc.kill()
        proc.communicate()

    def wait_printed(self, proc, line, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and proc.poll() is None:
            if line in self.printed():
                return
            time.sleep(0.02)
        self.fail(f"{line!r} never printed; status {proc.poll()}")

    def finish(self, proc, seconds=30):
        """(status, stderr) once it has ended; a hang or a crash fails."""
        try:
            _, err = proc.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail("the runner did not end")
        self.assertGreaterEqual(proc.returncode, 0, f"died with signal {-proc.returncode}\n{err}")
        self.assertNotIn("AddressSanitizer", err)
        self.assertNotIn("runtime error:", err)
        return proc.returncode, err


class FatalErrors(Ending):
    def test_a_fatal_script_error_ends_with_255_and_its_message(self):
        cases = [
            (MACHINE, "x = 10; x.y.z = 3;", "Push :: Execution Error - Variable Get 10.y(1, -1)"),
            (MACHINE, "global.g = 5; y = global.g[3];", "trying to index variable that is not an array"),
            (TREE, "var l; l = 5; y = l[3];", "trying to index variable that is not an array"),
        ]
        for mode, code, message in cases:
            with self.subTest(mode=mode or "machine", code=code):
                self.pack(game({(0, 0): f'show_debug_message("start"); {code} show_debug_message("after");'}))
                if os.path.exists(self.out):
                    os.remove(self.out)
                r = self.run_runner(["-game", "game.win", "-output", self.out] + list(mode))
                self.assertEqual(r.returncode, 255, r.stderr)
                self.assertIn("FATAL ERROR in", r.stderr)
                self.assertIn(message, r.stderr)
                printed = self.printed()
                self.assertEqual(printed[0], "start")
                self.assertIn("ERROR!!! :: " + "#" * 92, printed)
                # Nothing of the game runs after a fatal error.
                self.assertNotIn("after", printed)
                self.assertNotIn("game end", printed)
                self.assert_shut_down_in_order()

    def test_a_string_past_the_longest_text_ends_at_once_with_out_of_memory(self):
        # Doubling forty times would pass any memory; the join past 256 MiB
        # is refused before it is built.
        self.pack(game({(0, 0): 's = "x"; repeat (40) s = s + s; show_debug_message("after");'}))
        for mode in (MACHINE, TREE):
            with self.subTest(mode=mode or "machine"):
                r = self.run_runner(["-game", "game.win", "-output", self.out] + list(mode))
                self.assertEqual(r.returncode, 255, r.stderr)
                self.assertIn("Fatal Memory Error: Out of Memory!", r.stderr)
                self.assertNotIn("after", self.printed())
                self.assert_shut_down_in_order()

    def test_a_screen_that_cannot_be_made_ends_with_255_and_its_message(self):
        # Far wider than any texture a device can hold.
        self.pack(game({}, header="width=100000 height=100"))
        r = self.run_runner(["-game", "game.win"])
        self.assertEqual(r.returncode, 255, r.stderr)
        self.assertRegex(r.stderr, r"Unable to create a screen that is \d+ x 100 - please ensure settings are correct")
        self.assert_shut_down_in_order()

    def test_exhausted_memory_ends_with_255_and_out_of_memory(self):
        if os.environ.get("TW_SANITIZED"):
            self.skipTest("the sanitizers' allocator reports exhaustion itself")
        # A megabyte more each frame, paced, so that the limit set once the
        # game runs is reached in a second or two.
        self.pack(game({
            (0, 0): 's = "x"; repeat (20) s += s; global.n = 0; show_debug_message("ready");',
            (3, 0): "global.keep[global.n] = s + string(global.n); global.n += 1;",
        }))
        self.env.pop("TARNWICKE_UNPACED")
        self.env.pop("TARNWICKE_FRAMES")
        proc = self.start([])
        self.wait_printed(proc, "ready")
        with open(f"/proc/{proc.pid}/status") as f:
            size = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
        import resource
        resource.prlimit(proc.pid, resource.RLIMIT_AS, (size + (64 << 20), resource.RLIM_INFINITY))
        status, err = self.finish(proc, seconds=60)
        self.assertEqual(status, 255, err)
        self.assertIn("Fatal Memory Error: Out of Memory!", err)
        self.assertNotIn("game end", self.printed())
        self.assert_shut_down_in_order()


class Display(Ending):
    def test_a_display_that_cannot_be_reached_names_the_cause(self):
        self.pack(game({}))
        self.env["SDL_VIDEODRIVER"] = "x11"
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        r = self.run_runner(["-game", "game.win"])
        self.assertEqual(r.returncode, 1, r.stderr)
        cause = "(SDL video: x11 not available)"
        self.assertIn("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this "
                      "in your display properties and run again. " + cause, r.stderr)
        self.assertIn("The graphics device could not be started " + cause, r.stderr)


class QuitRequests(Ending):
    def setUp(self):
        super().setUp()
        # Only the quit request ends these runs.
        self.env.pop("TARNWICKE_FRAMES")

    def signal_while_looping(self, mode, sig=signal.SIGTERM):
        """Sends the signal once the game prints "looping"; what it printed
        by its end, which must be a normal one."""
        proc = self.start(mode)
        self.wait_printed(proc, "looping")
        proc.send_signal(sig)
        status, err = self.finish(proc)
        self.assertEqual(status, 0, err)
        return self.printed()

    def test_a_signal_ends_a_script_that_never_ends_as_closing_the_window_does(self):
        # Create runs while the game starts, step inside the main loop.
        for event in ((0, 0), (3, 0)):
            self.pack(game({event: 'show_debug_message("looping"); while (true) {}'}))
            for mode in (MACHINE, TREE):
                for sig in (signal.SIGTERM, signal.SIGINT):
                    with self.subTest(event=event, mode=mode or "machine", signal=sig.name):
                        self.assertEqual(self.signal_while_looping(mode, sig), ["looping", "game end"])
                        self.assert_shut_down_in_order()

    def test_a_signal_ends_a_loop_of_long_built_ins(self):
        # Each call makes 50 MB, so the machine's 4096 branches between its
        # checks for window messages would take minutes; the texts made count
        # toward the next check.
        self.pack(game({(3, 0): 'show_debug_message("looping"); '
                                'while (true) { s = string_repeat("ab", 25000000); t = s + "c"; }'}))
        for mode in (MACHINE, TREE):
            with self.subTest(mode=mode or "machine"):
                self.assertEqual(self.signal_while_looping(mode), ["looping", "game end"])
                self.assert_shut_down_in_order()

    def test_the_game_end_event_runs_whole_after_a_quit(self):
        # Long loops in the end events are not cut short by the quit taken.
        self.pack(game({
            (3, 0): 'show_debug_message("looping"); while (true) {}',
            (7, 3): 'var i, n; n = 0; for (i = 0; i < 100000; i += 1) n += 1; show_debug_message("counted " + string(n));',
        }))
        for mode in (MACHINE, TREE):
            with self.subTest(mode=mode or "machine"):
                self.assertEqual(self.signal_while_looping(mode), ["looping", "counted 100000"])


# A stand-in zenity: it keeps its arguments and the text it is given, then
# answers with the exit status in ZENITY_ANSWER, or waits like a player who
# never answers ("wait").
FAKE_ZENITY = """#!/bin/sh
printf '%s\\n' "$@" > "$TW_DIALOG_DIR/args"
cat > "$TW_DIALOG_DIR/text"
echo $$ > "$TW_DIALOG_DIR/pid"
if [ "$ZENITY_ANSWER" = wait ]; then exec sleep 60; fi
exit "$ZENITY_ANSWER"
"""


class ErrorDialog(Ending):
    """The runtime error dialog on an X server (Xvfb): it fits the screen,
    and a quit request or closing it ends the game as closing the window
    does. Skipped where Xvfb is missing."""

    def setUp(self):
        super().setUp()
        if not shutil.which("Xvfb"):
            self.skipTest("Xvfb is needed")
        self.xvfb, display = start_xvfb()
        self.addCleanup(self.xvfb.wait)
        self.addCleanup(self.xvfb.terminate)
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        zenity = os.path.join(bin_dir, "zenity")
        with open(zenity, "w") as f:
            f.write(FAKE_ZENITY)
        os.chmod(zenity, 0o755)
        self.env.update({"DISPLAY": display, "SDL_VIDEODRIVER": "x11", "TW_DIALOG_DIR": self.dir,
                         "PATH": bin_dir + os.pathsep + self.env.get("PATH", "")})
        self.env.pop("TARNWICKE_NO_DIALOGS")
        self.env.pop("TARNWICKE_FRAMES")
        # The X libraries keep blocks past the end that are not the engine's.
        asan = self.env.get("ASAN_OPTIONS", "")
        self.env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        # An error whose message holds a line of 400 characters.
        self.pack(game({(0, 0): 'show_debug_message("before"); '
                                'x = string_copy(string_repeat("word ", 80), 500, 1); '
                                'show_debug_message("after");'}))

    def open_dialog(self, answer):
        """The runner, up to its dialog's start; (process, zenity's pid)."""
        for name in ("args", "text", "pid"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        self.env["ZENITY_ANSWER"] = answer
        proc = self.start([])
        deadline = time.monotonic() + 30
        while not os.path.exists(self.path("pid")) and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(os.path.exists(self.path("pid")), f"no dialog; status {proc.poll()}")
        with open(self.path("pid")) as f:
            return proc, int(f.read())

    def test_the_dialog_fits_the_screen_and_a_signal_ends_the_game(self):
        proc, pid = self.open_dialog("wait")
        with open(self.path("args")) as f:
            args = f.read().splitlines()
        self.assertIn("--text-info", args)
        width = int(next(a for a in args if a.startswith("--width=")).split("=")[1])
        height = int(next(a for a in args if a.startswith("--height=")).split("=")[1])
        self.assertLessEqual(width, 1024 - 100)
        self.assertLessEqual(height, 768 - 150)
        self.assertIn("--ok-label=Abort", args)
        self.assertIn("--cancel-label=Ignore", args)
        with open(self.path("text"), encoding="utf-8") as f:
            text = f.read()
        self.assertIn("Index is out of bounds", text)
        self.assertLessEqual(max(len(line) for line in text.splitlines()), 100)
        # Wrapped, not cut: every word of the long line is there.
        self.assertIn("string_copy(" + "word " * 80 + ", 500, 1)", text.replace("\n", ""))
        self.assertEqual(self.printed(), ["before"])

        proc.send_signal(signal.SIGTERM)
        status, err = self.finish(proc)
        self.assertEqual(status, 0, err)
        printed = [line for line in self.printed() if not line.startswith("ERROR!!! ::")]
        self.assertEqual(printed[0], "before")
        self.assertEqual(printed[-2:], ["after", "game end"])
        self.assert_shut_down_in_order()
        with self.assertRaises(ProcessLookupError):
            os.kill(pid, 0)  # the dialog was closed with the game

    def test_closing_the_dialog_ends_the_game_and_ignore_goes_on(self):
        # zenity's status for a closed window (the runner asks for 3), and
        # Ignore (1), which plays on until the frame limit.
        for answer, frames in (("3", None), ("1", "5")):
            with self.subTest(answer=answer):
                if frames:
                    self.env["TARNWICKE_FRAMES"] = frames
                proc, _ = self.open_dialog(answer)
                status, err = self.finish(proc)
                self.assertEqual(status, 0, err)
                printed = [line for line in self.printed() if not line.startswith("ERROR!!! ::")]
                self.assertEqual(printed[0], "before")
                self.assertEqual(printed[-2:], ["after", "game end"])
