"""The platform services as a game sees them: url_open hands web addresses,
and nothing else, to the desktop opener as its one argument, never through a
shell (TARNWICKE_URL_OPENER names a recording opener); on a real X server
(Xvfb), the window losing the focus to another program gives os_is_paused()
for exactly one step."""

import os
import shutil
import subprocess
import time

from twtest import RunnerTest, one_event_game, quoted

DISPLAY = "Platform Game"
RUNNER = os.environ.get("TW_RUNNER", "")


class UrlOpen(RunnerTest):
    def test_only_web_addresses_reach_the_opener_as_one_argument(self):
        opener = self.write("opener.sh", (
            "#!/bin/sh\n"
            # One write a line.
            'line=$(printf "%s|" "$#" "$@")\n'
            'printf "%s\\n" "$line" >> "$OPENED"\n').encode())
        os.chmod(opener, 0o755)
        opened = self.path("opened.txt")
        self.env.update({"TARNWICKE_URL_OPENER": opener, "OPENED": opened})
        refused = [
            "file:///etc/passwd",
            "FILE:///etc/passwd",
            "  File:/etc/passwd",
            chr(9) + "file://localhost/etc/passwd",
            "file:etc/passwd",
            "--help",
            "/bin/sh",
            "smb://host/share",
        ]
        refused_calls = " ".join('url_open("%s");' % u.replace("\\", "\\\\").replace('"', '" + chr(34) + "')
                                 for u in refused)
        refused_calls += ' url_open_full("file:///x", "_blank", "");'
        # One opener runs at a time, so each run hands over one address,
        # after every refused one.
        allowed = [
            'url_open("https://example.org/a?b=1&c=2");',
            'url_open("http://example.org/x; touch pwned");',
            'url_open("HTTP://example.org/$(touch pwned2)");',
            'url_open_ext("https://example.org/ext", "_blank");',
        ]
        want = ["1|https://example.org/a?b=1&c=2|", "1|http://example.org/x; touch pwned|",
                "1|HTTP://example.org/$(touch pwned2)|", "1|https://example.org/ext|"]
        got = []
        for i, call in enumerate(allowed):
            _, lines = self.play_output(one_event_game(DISPLAY, refused_calls + " " + call +
                                                       ' show_debug_message("done");'))
            self.assertIn("done", lines)
            # The opener runs detached: wait (bounded) for it to write.
            for _ in range(400):
                if os.path.exists(opened):
                    with open(opened, encoding="utf-8") as f:
                        got = f.read().splitlines()
                    if len(got) > i:
                        break
                time.sleep(0.05)
        self.assertEqual(got, want)
        self.assertFalse(os.path.exists(self.path("pwned")))
        self.assertFalse(os.path.exists(self.path("pwned2")))


STEP = """
n += 1;
if (os_is_paused()) show_debug_message("paused at " + string(n));
if (file_exists("stop")) game_end();
"""


class PauseEvent(RunnerTest):
    def setUp(self):
        super().setUp()
        if not shutil.which("xmessage"):
            self.skipTest("xmessage is needed")
        self.use_xvfb()
        self.env["TARNWICKE_FRAMES"] = "1800"

    def find(self, name):
        found = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^" + name + "$")
        self.assertEqual(found.returncode, 0, found.stderr)
        return found.stdout.split()[0]

    def test_losing_the_focus_pauses_one_step(self):
        caption = "Pause on X"
        game = "\n".join([
            f'GEN8 version=13 debug=1 name="P" display="{caption}" width=120 height=90',
            "OPTN",
            'OBJECT "control" depth=0',
            '  EVENT 0 0 text="n = 0;"',
            f'  EVENT 3 0 text="{quoted(" ".join(STEP.split()))}"',
            "END",
            'ROOM "rm0" width=120 height=90 speed=30 code=0',
            "  INSTANCE x=0 y=0 object=0 id=100001",
            "END",
            "EMPTY CODE", "STRG", ""])
        self.pack(game)
        other = subprocess.Popen(["xmessage", "-name", "other", "-title", "Other program", "other"],
                                 env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.terminate)
        runner = subprocess.Popen([RUNNER, "-game", "game.win", "-output", "out.txt", "-debugoutput", "debug.txt"],
                                  cwd=self.dir, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            window = self.find(caption)
            other_window = self.find("Other program")
            self.xdotool("windowfocus", "--sync", window)
            time.sleep(1.0)
            self.xdotool("windowfocus", "--sync", other_window)
            time.sleep(1.0)
            self.write("stop", b"")
            _, err = runner.communicate(timeout=90)
        finally:
            if runner.poll() is None:
                runner.kill()
                runner.wait()
        self.assertEqual(runner.returncode, 0, err)
        with open(self.path("out.txt"), encoding="utf-8") as f:
            paused = [line for line in f.read().splitlines() if line.startswith("paused at ")]
        self.assertEqual(len(paused), 1, paused)
        with open(self.path("debug.txt"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        self.assertEqual(log.count("OS has raised a pause event"), 1)
        self.assertEqual(log.count("Pause event has been registered for this frame"), 1)
        self.assertEqual(log.count("Pause event has been unregistered"), 1)
