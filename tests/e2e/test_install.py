"""`cmake --install` puts the programs and the game's music in PREFIX/bin,
and the installed programs work from any working directory."""

import os
import shutil
import subprocess
import tempfile

from twtest import RunnerTest

BUILD_DIR = os.environ.get("TW_BUILD_DIR", "")
CMAKE = os.environ.get("TW_CMAKE", "cmake")
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "pack", "examples",
                       "first_game.twp")
MUSIC = ["bg_music1.ogg", "win_music.ogg", "play_music.ogg"]


class Install(RunnerTest):
    @classmethod
    def setUpClass(cls):
        # One install serves every case.
        cls.prefix = None
        if not BUILD_DIR:
            return
        cls.prefix = tempfile.mkdtemp(prefix="tw-install-")
        cls.install = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix],
                                     capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        if cls.prefix:
            shutil.rmtree(cls.prefix, ignore_errors=True)

    def setUp(self):
        super().setUp()
        if not BUILD_DIR:
            self.skipTest("TW_BUILD_DIR must name the build tree")
        self.assertEqual(self.install.returncode, 0, self.install.stdout + self.install.stderr)
        self.bin = os.path.join(self.prefix, "bin")
        self.elsewhere = self.path("elsewhere")
        os.makedirs(self.elsewhere)

    def test_the_installed_game_plays_from_another_directory_with_its_music(self):
        for name in ["tarnwicke", "tarnwicke-runner", "tw-pack"]:
            self.assertTrue(os.access(os.path.join(self.bin, name), os.X_OK), name)
        for name in MUSIC:
            self.assertTrue(os.path.isfile(os.path.join(self.bin, name)), name)
        # Long enough for the title music to start, which the game finds
        # beside the program.
        self.env["TARNWICKE_FRAMES"] = "40"
        r = self.run_runner([], program=os.path.join(self.bin, "tarnwicke"), cwd=self.elsewhere)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Entering main loop.", r.debug_lines())
        self.assertFalse([line for line in r.debug_lines() if "could not find audio file" in line])
        # A copy without the music says so: the check above would see it.
        bare = self.path("bare")
        os.makedirs(bare)
        shutil.copy(os.path.join(self.bin, "tarnwicke"), bare)
        r = self.run_runner([], program=os.path.join(bare, "tarnwicke"), cwd=self.elsewhere)
        self.assertIn("COggAudio::PlaySound- could not find audio file for sound bg_music1.ogg", r.debug_lines())

    def test_the_installed_tw_pack_and_runner_make_and_play_a_game(self):
        for name in ["first_game.twp", "first_game.png"]:
            shutil.copy(os.path.join(os.path.dirname(EXAMPLE), name), self.elsewhere)
        subprocess.run([os.path.join(self.bin, "tw-pack"), "first_game.twp", "-o", "first.win"],
                       cwd=self.elsewhere, env=self.env, check=True)
        self.env["TARNWICKE_FRAMES"] = "30"
        r = self.run_runner(["-game", "first.win", "-output", "out.txt"],
                            program=os.path.join(self.bin, "tarnwicke-runner"), cwd=self.elsewhere)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.elsewhere, "out.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), ["score 10"])
