"""Hostile files on the real runner, each run under a memory and a time
limit (run_bounded: the game must start, run and end normally): a sparse
file of several GB hashed or loaded, named pipes under the names of the
files a game or the runner reads, achievement caches that are huge, linked
or larger than the post limit, and a game that calls url_open thousands of
times in one step."""

import os
import struct
import time

from twtest import RunnerTest, one_event_game

DISPLAY = "Hostile Files"
SIX_GB = 6 << 30
# Past the 1 GiB bound the runs get, so a whole read could not fit, yet
# quick to hash (under the sanitizers too).
HASHED = 1536 << 20
# The MD5 of 1.5 GiB of zero bytes.
MD5_OF_HASHED_ZEROS = "efdd43de1aa04eb700b75321e0e23b16"
CACHE = "playerachievementcache.dat"


def record(kind, name, value):
    """One record of the achievement cache file."""
    return struct.pack("<i", kind) + name + b"\0" + struct.pack("<I", value)


# Named pipes where the game's folder (or, for the cache, the save area)
# holds a file the game or the runner reads, with the code that reads it.
# Opening a pipe for reading waits for a writer that never comes.
PIPES = [
    ("model.txt", 'm = d3d_model_create(); r = d3d_model_load(m, "model.txt");'),
    ("sprite.png", 'r = sprite_add("sprite.png", 1, 0, 0, 0, 0);'),
    ("back.png", 'r = background_add("back.png", 0, 0);'),
    ("sound.wav", 'r = sound_add("sound.wav", 0, 0);'),
    ("font.ttf", 'r = font_add("font.ttf", 12, 0, 0, 32, 127);'),
    ("data.bin", 'r = buffer_load("data.bin");'),
    ("text.txt", 'r = file_text_open_read("text.txt");'),
    ("bytes.bin", 'r = file_bin_open("bytes.bin", 0);'),
    ("settings.ini", 'ini_open("settings.ini"); r = ini_read_string("a", "b", "none"); ini_close();'),
    ("hashed.bin", 'r = md5_file("hashed.bin") + sha1_file("hashed.bin");'),
    ("copied.bin", 'r = file_copy("copied.bin", "copy.bin");'),
    ("saved.sav", 'r = cloud_file_save("saved.sav", "d");'),
    ("options.ini", "r = 0;"),  # read at start-up
    ("input.rec", "r = 0;"),  # the playback file of -playback
    (CACHE, "r = 0;"),  # read at start-up from the save area
]


class HostileFiles(RunnerTest):
    def setUp(self):
        super().setUp()
        self.area = self.path(".local", "share", DISPLAY)
        os.makedirs(self.area)
        # Each thread of the software rasteriser reserves address space of
        # its own: with one a machine's core count, a 1 GiB bound is about
        # the game, not the drawing.
        self.env["LP_NUM_THREADS"] = "1"

    def run_game(self, code, args=(), memory_mb=1024, seconds=120):
        """Runs a one-event game under the limits; the output console's lines."""
        game = self.pack(one_event_game(DISPLAY, code + ' show_debug_message("done");'))
        out = self.path("out.txt")
        if os.path.exists(out):
            os.remove(out)
        # The runner's helper snapshots the working directory to retry a run;
        # an empty one of its own keeps it from reading files of GB.
        cwd = self.path("cwd")
        os.makedirs(cwd, exist_ok=True)
        self.run_bounded(["-game", game, "-output", out] + list(args), memory_mb=memory_mb, seconds=seconds,
                         cwd=cwd)
        with open(out, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        self.assertIn("done", lines)
        return lines

    def sparse(self, path, size):
        with open(path, "wb") as f:
            f.truncate(size)
        return path

    def test_named_pipes_are_refused_at_once(self):
        for name, code in PIPES:
            with self.subTest(name):
                place = self.area if name == CACHE else self.dir
                pipe = os.path.join(place, name)
                if os.path.exists(pipe):  # the cache an earlier run wrote
                    os.remove(pipe)
                os.mkfifo(pipe)
                try:
                    args = ["-playback", pipe] if name == "input.rec" else []
                    self.run_game(code + ' show_debug_message("result " + string(r));', args, seconds=60)
                    self.assertTrue(os.path.exists(pipe))
                finally:
                    os.remove(pipe)

    def test_a_pipe_as_the_data_file_is_refused_at_once(self):
        pipe = self.path("game.win")
        os.mkfifo(pipe)
        r = self.run_runner(["-game", pipe], timeout=60)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("Not a regular file", r.stderr)

    def test_files_of_several_gb(self):
        cases = [
            # name, code, what the output console must say
            ("hashed.bin", 'show_debug_message("md5 " + md5_file("hashed.bin"));', "md5 " + MD5_OF_HASHED_ZEROS),
            ("huge.bin", 'show_debug_message("buffer " + string(buffer_load("huge.bin")));', "buffer -1"),
            ("huge.bin", 'show_debug_message("text " + string(file_text_open_read("huge.bin")));', "text -1"),
        ]
        self.sparse(self.path("huge.bin"), SIX_GB)
        self.sparse(self.path("hashed.bin"), HASHED)
        for name, code, want in cases:
            with self.subTest(code):
                lines = self.run_game(code, memory_mb=1024, seconds=300)
                self.assertIn(want, lines)

    def test_hostile_achievement_caches_are_left_as_they_are(self):
        cache = os.path.join(self.area, CACHE)
        elsewhere = self.write("elsewhere.dat", record(1, b"linked", 5) + record(2, b"post", 7))

        def huge():
            self.sparse(cache, SIX_GB)

        def linked():
            os.symlink(elsewhere, cache)

        for make in (huge, linked):
            with self.subTest(make.__name__):
                make()
                try:
                    before = os.lstat(cache)
                    self.run_game("r = 0;", memory_mb=1024, seconds=60)
                    after = os.lstat(cache)
                    self.assertEqual((after.st_mode, after.st_size), (before.st_mode, before.st_size))
                finally:
                    os.remove(cache)
        with open(elsewhere, "rb") as f:
            self.assertEqual(f.read(), record(1, b"linked", 5) + record(2, b"post", 7))

    def test_a_cache_of_3000_records_is_written_back_whole(self):
        cache = os.path.join(self.area, CACHE)
        held = b"".join(record(1 + i % 5, b"achievement_%d" % i, i) for i in range(3000))
        with open(cache, "wb") as f:
            f.write(held)
        self.run_game("r = 0;", seconds=60)
        with open(cache, "rb") as f:
            self.assertEqual(f.read(), held)

    def test_url_open_2000_times_in_one_step_starts_one_opener(self):
        opened = self.path("opened.txt")
        opener = self.write("opener.sh", b'#!/bin/sh\nprintf "%s\\n" "$1" >> "$OPENED"\nsleep 2\n')
        os.chmod(opener, 0o755)
        self.env.update({"TARNWICKE_URL_OPENER": opener, "OPENED": opened})
        lines = self.run_game('for (i = 0; i < 2000; i += 1) url_open("https://example.org/" + string(i));',
                              seconds=120)
        dropped = [l for l in lines if l.startswith("url_open: the last address is still being opened; ")]
        self.assertEqual(len(dropped), 1999)
        self.assertTrue(dropped[-1].endswith("https://example.org/1999 was dropped"), dropped[-1])
        # The one opener writes its line at once; any other would have
        # written by the time it ends.
        for _ in range(100):
            if os.path.exists(opened):
                break
            time.sleep(0.05)
        time.sleep(3)
        with open(opened, encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), ["https://example.org/0"])
