"""Steam through a stand-in client library (steam_standin.c, built here with
the C compiler) that writes every call it gets to a file and answers from a
script. The runner loads "libsteam_api.so" from its own folder only, so each
test runs a copy of the runner with the stand-in beside it. Without the
library, or with one that lacks an entry point, Steam stays off, the
failure lines are logged and the game runs on."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from twtest import RunnerTest, quoted

HERE = os.path.dirname(os.path.abspath(__file__))
ABI = os.path.join(HERE, "..", "..", "src", "platform")
STANDIN = os.path.join(HERE, "steam_standin.c")

# Prints the leaderboard event's map but for its entries, which go to the
# file "entriesID.json" in the save area.
PRINT_ASYNC = (
    'var m, f; m = async_load;'
    ' show_debug_message("async id=" + string(ds_map_find_value(m, "id")) + " status=" + string(ds_map_find_value(m, "status"))'
    ' + " lb_name=" + string(ds_map_find_value(m, "lb_name")) + " num_entries=" + string(ds_map_find_value(m, "num_entries")));'
    ' f = file_text_open_write("entries" + string(ds_map_find_value(m, "id")) + ".json");'
    ' file_text_write_string(f, ds_map_find_value(m, "entries")); file_text_close(f);')


def game(create, step="", app_id=480):
    """One instance at room speed 30: `create` in its create event, `step`
    each step (with `t` counting steps from 1), async_load printed in the
    leaderboard event."""
    return "\n".join([
        f'GEN8 version=13 debug=1 name="G" display="steam" width=64 height=64 steam={app_id}',
        "OPTN",
        'OBJECT "control" depth=0',
        f'  EVENT 0 0 text="{quoted("t = 0; " + create)}"',
        f'  EVENT 3 0 text="{quoted("t += 1; " + step)}"',
        f'  EVENT 7 69 text="{quoted(PRINT_ASYNC)}"',
        "END",
        'ROOM "rm0" width=64 height=64 speed=30 code=0',
        "  INSTANCE x=0 y=0 object=0 id=100001 code=0",
        "END",
        "EMPTY CODE", "STRG", ""])


def say(*parts):
    """Code printing its values joined by spaces."""
    return 'show_debug_message(' + ' + " " + '.join("string(%s)" % p for p in parts) + ');'


class SteamTest(RunnerTest):
    libs = {}

    @classmethod
    def setUpClass(cls):
        cc = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
        if not cc:
            raise unittest.SkipTest("no C compiler for the stand-in library")
        cls.libdir = tempfile.mkdtemp(prefix="tw-steam-lib-")
        for name, flags in (("full", []), ("no_run_callbacks", ["-DSTANDIN_NO_RUN_CALLBACKS"])):
            out = os.path.join(cls.libdir, name, "libsteam_api.so")
            os.makedirs(os.path.dirname(out))
            subprocess.run([cc, "-shared", "-fPIC", "-O1", "-fvisibility=hidden", "-I", ABI] + flags
                           + [STANDIN, "-o", out], check=True)
            cls.libs[name] = out

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.libdir, ignore_errors=True)

    def runner_with(self, library):
        """A copy of the runner in its own folder, with the stand-in
        `library` ("full", "no_run_callbacks" or None) beside it."""
        folder = self.path("bin")
        os.makedirs(folder, exist_ok=True)
        runner = os.path.join(folder, os.path.basename(os.environ["TW_RUNNER"]))
        if not os.path.exists(runner):
            try:
                os.link(os.environ["TW_RUNNER"], runner)
            except OSError:
                shutil.copy2(os.environ["TW_RUNNER"], runner)
        if library:
            shutil.copy(self.libs[library], os.path.join(folder, "libsteam_api.so"))
        return runner

    def play(self, create, step="", script="", library="full", frames=8, app_id=480, bounded=False):
        """Runs the game with the stand-in; (output lines, debug console
        lines, the stand-in's call lines, result)."""
        runner = self.runner_with(library)
        log = self.path("steam-calls.txt")
        if os.path.exists(log):
            os.remove(log)
        self.env["TW_STEAM_LOG"] = log
        self.env["TW_STEAM_SCRIPT"] = self.write("steam-script.txt", script.encode())
        self.env["TARNWICKE_FRAMES"] = str(frames)
        out = self.path("out.txt")
        if os.path.exists(out):
            os.remove(out)
        args = ["-game", self.pack(game(create, step, app_id)), "-output", out]
        if bounded:
            r = self.run_bounded(args, memory_mb=1024, seconds=60, program=runner)
        else:
            r = self.run_runner(args, program=runner)
            self.assertEqual(r.returncode, 0, r.stderr)
        lines = []
        if os.path.exists(out):
            with open(out, encoding="utf-8", errors="replace") as f:
                # Files the game names go to its save area, which it is told of.
                lines = [l for l in f.read().splitlines() if not l.startswith(("Invalid Save location", "Output file is"))]
        calls = []
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as f:
                calls = f.read().splitlines()
        return lines, r.debug_lines(), calls, r

    def entries(self, request_id):
        """The entries text of a leaderboard event, as JSON."""
        for root, _, names in os.walk(self.path(".local", "share")):
            if "entries%d.json" % request_id in names:
                with open(os.path.join(root, "entries%d.json" % request_id), "rb") as f:
                    return json.loads(f.read().decode("utf-8"))
        self.fail("no entries file for request %d" % request_id)

    # ---- Start-up, steps and shutdown ---------------------------------------

    def test_start_step_and_shutdown_in_order(self):
        out, debug, calls, _ = self.play(say("steam_initialised()")
                                         + say("steam_set_achievement(1)", "steam_file_read(1)"))
        self.assertEqual(out[0], "1")
        self.assertEqual(out[-1], "-1 ")
        self.assertEqual(sum("Illegal argument type" in l for l in out), 2, out)
        self.assertInOrder([
            "SteamAPI_Init", "set_warning_message_hook",
            "RegisterCallback 1102", "RegisterCallback 1103", "RegisterCallback 1101",
            "request_current_stats", "RegisterCallback 2302", "hook_screenshots 1", "RegisterCallback 331",
            "RunCallbacks",
            "UnregisterCallback 1101", "UnregisterCallback 1103", "UnregisterCallback 1102",
            "UnregisterCallback 2302", "UnregisterCallback 331",
            "SteamAPI_Shutdown registered=0"], calls)
        self.assertEqual(calls.count("SteamAPI_Init"), 1)
        folder = self.path("bin")
        with open(os.path.join(folder, "steam_appid.txt"), "rb") as f:
            self.assertEqual(f.read(), b"480")
        # The group labels before it share its line.
        self.assertTrue([l for l in debug if l.endswith("steamfile:%s/steam_appid.txt" % folder)], debug)
        self.assertInOrder(["Steam_Init", "Received stats and achievements from Steam", "Steam_Shutdown"], debug)
        self.assertIn("stand-in warning", debug)

    def test_steam_stays_off_and_the_game_runs_on(self):
        # (library, script, the lines the debug console must hold)
        cases = [
            ("no library", None, "", ["ERROR: Failed to load steam_api.dll error 2",
                                      "SteamInit failed: Error loading steam_api.dll"]),
            ("an entry point missing", "no_run_callbacks", "",
             ["ERROR: Failed to find function SteamAPI_RunCallbacks error 0",
              "SteamInit failed: Failed to find steam api functions"]),
            ("the start refused", "full", "init 0\n", []),
        ]
        # A value of the wrong kind is reported (the compiler refuses a wrong
        # count) and gives -1, or the empty text, also while Steam is off.
        code = (say("steam_initialised()", "steam_get_persona_name()", "steam_stats_ready()",
                    "steam_set_achievement(\"A\")", "steam_download_scores(\"b\", 1, 10)")
                + say("steam_get_user_steam_id()", "steam_file_read(\"x\")")
                + say("steam_set_achievement(1)", "steam_upload_score(\"b\", \"x\")", "steam_file_read(1)"))
        for what, library, script, lines in cases:
            with self.subTest(what):
                shutil.rmtree(self.path("bin"), ignore_errors=True)
                out, debug, calls, _ = self.play(code, script=script, library=library)
                self.assertEqual(out[0], "0  -1 -1 -1")
                self.assertEqual(out[1], "-1 ")
                self.assertEqual(out[-1], "-1 -1 ")
                self.assertEqual(sum("Illegal argument type" in l for l in out), 3, out)
                for line in lines:
                    self.assertIn(line, debug)
                self.assertNotIn("Steam_Shutdown", debug)
                self.assertNotIn("SteamAPI_Shutdown registered=0", calls)
                if library == "full":
                    self.assertEqual(calls, ["SteamAPI_Init"])
                    self.assertFalse([l for l in debug if l.startswith("SteamInit failed")])

    def test_app_id_zero_loads_nothing(self):
        out, debug, calls, _ = self.play(say("steam_initialised()"), app_id=0)
        self.assertEqual(out[0], "0")
        self.assertEqual(calls, [])
        self.assertNotIn("Steam_Init", debug)
        self.assertFalse(os.path.exists(self.path("bin", "steam_appid.txt")))

    # ---- Statistics and achievements ----------------------------------------

    def test_achievements_and_statistics(self):
        create = say("steam_stats_ready()", "steam_set_achievement(\"EARLY\")", "steam_reset_all_stats()")
        step = ("if (t == 1) {"
                + say("steam_stats_ready()", "steam_set_achievement(\"WIN\")", "steam_get_achievement(\"WIN\")",
                      "steam_get_achievement(\"LOSE\")", "steam_clear_achievement(\"LOSE\")")
                + say("steam_set_stat_int(\"kills\", 41.5)", "steam_get_stat_int(\"kills\")",
                      "steam_set_stat_float(\"f\", 2.5)", "steam_get_stat_float(\"f\")",
                      "steam_get_stat_avg_rate(\"f\")", "steam_set_stat_avg_rate(\"r\", 3, 60)",
                      "steam_get_stat_int(\"none\")")
                + say("steam_reset_all_stats()", "steam_reset_all_stats_achievements()") + "}")
        out, debug, calls, _ = self.play(create, step, script="store_refusals 2\n")
        self.assertEqual(out, ["0 0 0", "1 1 1 0 1", "1 42 1 2.50 2.50 1 0", "1 1"])
        self.assertNotIn("set_achievement EARLY", calls)
        self.assertInOrder(["set_achievement WIN", "clear_achievement LOSE", "set_stat_int kills 42",
                            "set_stat_float f 2.5", "update_avg_rate_stat r 3 60", "reset_all_stats 0",
                            "reset_all_stats 1", "store_stats refused", "store_stats refused", "store_stats"], calls)
        self.assertEqual(calls.count("store_stats"), 1)
        self.assertEqual(debug.count("StoreStats called"), 3)
        self.assertInOrder(["StoreStats called", "StoreStats - success", "achievement store SUCCESS"], debug)

    def test_a_store_refused_for_ever_is_tried_a_bounded_number_of_times(self):
        step = "if (t == 1) steam_set_achievement(\"WIN\"); if (t == 20) steam_set_achievement(\"MORE\");"
        _, debug, calls, _ = self.play("", step, script="store_refusals 1000\n", frames=40)
        # Ten tries after the first change, ten more after the second.
        self.assertEqual(calls.count("store_stats refused"), 20)
        self.assertEqual(debug.count("StoreStats refused 10 times: stored again after the next change"), 2)

    def test_statistics_of_another_game_or_refused_are_not_received(self):
        for script, line in (("stats_result 2\n", "RequestStats - failed: 2"), ("stats_game_id 4294967776\n", None)):
            with self.subTest(script=script):
                out, debug, _, _ = self.play("", "if (t == 2) " + say("steam_stats_ready()"), script=script,
                                             app_id=480)
                self.assertEqual(out, ["0"])
                self.assertNotIn("Received stats and achievements from Steam", debug)
                if line:
                    self.assertIn(line, debug)


    # ---- Leaderboards -----------------------------------------------------

    def test_leaderboard_found_uploaded_and_downloaded(self):
        script = ("board Best 77\n"
                  + r'friend 2 Q"uote\\back\x01bell\ttab' + "\n"
                  "entries 150\n")
        create = ("a = steam_upload_score(\"Best\", 10); b = steam_upload_score(\"Best\", 20);"
                  " c = steam_download_scores(\"Best\", 1, 150); d = steam_download_scores(\"Nope\", 1, 10);"
                  + say("a", "b", "c", "d"))
        out, debug, calls, _ = self.play(create, script=script)
        self.assertEqual(out[0], "1 1 0 1")
        self.assertIn("async id=0 status=0 lb_name=Best num_entries=100", out)
        self.assertIn("async id=1 status=-1 lb_name= num_entries=0", out)
        # Queued while the board was looked up, then sent newest first.
        self.assertInOrder(["find_leaderboard Best", "find_leaderboard Nope", "download_leaderboard_entries 77 0 1 150",
                            "upload_leaderboard_score 77 1 20 0", "upload_leaderboard_score 77 1 10 0"], calls)
        self.assertInOrder(["found leaderboard: Best", "Sending queued LB get: Best, 0, 0, 1, 150 ",
                            "Sending queued LB post: Best, 20 ", "Sending queued LB post: Best, 10 ",
                            "Failed to find leaderboard \"Nope\"", "got scores for lb:Best 100 entries",
                            "uploaded score 20 to lb Best", "uploaded score 10 to lb Best"], debug)
        entries = self.entries(0)["entries"]
        self.assertEqual(len(entries), 100)
        self.assertEqual(entries[0], {"name": "Player1", "score": 1000, "rank": 1})
        self.assertEqual(entries[1], {"name": 'Q"uote\\back\x01bell\ttab', "score": 999, "rank": 2})

    def test_board_names_up_to_128_bytes_work_and_longer_ones_are_refused_whole(self):
        long128, long129 = "L" * 127 + "x", "L" * 128 + "y"
        create = (f'a = steam_create_leaderboard("{long128}", lb_sort_descending, lb_disp_numeric);'
                  f' b = steam_create_leaderboard("{long129}", 1, 1);'
                  f' c = steam_upload_score("{long129}", 5); d = steam_download_scores("{long129}", 1, 2);'
                  + say("a", "b", "c", "d"))
        step = f'if (t == 3) steam_download_scores("{long128}", 1, 2);'
        out, debug, calls, _ = self.play(create, step, script="entries 2\n")
        self.assertEqual(out[0], "1 0 0 -1")
        self.assertIn(f"find_or_create_leaderboard {long128} 2 1", calls)
        self.assertFalse([c for c in calls if long129[:128] in c], calls)
        self.assertIn(f"async id=0 status=0 lb_name={long128} num_entries=2", out)
        self.assertIn("found leaderboard: " + long128, debug)

    def test_the_31st_board_works_and_the_32nd_is_refused_at_once(self):
        create = ('var i; for (i = 0; i < 32; i += 1) made[i] = steam_create_leaderboard("b" + string(i), 2, 1);'
                  + say("made[30]", "made[31]")
                  + 'up = steam_upload_score("b31", 3);')
        step = ('if (t == 3) {'
                + say("up", 'steam_download_scores("b30", 1, 1)', 'steam_download_scores("b31", 1, 1)')
                + '}')
        out, debug, calls, _ = self.play(create, step, script="entries 1\n")
        self.assertEqual(out[0], "1 0")
        self.assertEqual(out[1], "0 0 -1")
        self.assertIn("async id=0 status=0 lb_name=b30 num_entries=1", out)
        self.assertNotIn("find_or_create_leaderboard b31 2 1", calls)
        self.assertIn("Create leaderboard failed: 31 leaderboards are in use, the most a game may use", debug)

    def test_failed_finds_and_uploads_are_retried_a_bounded_number_of_times(self):
        cases = [
            ("find_io 100\nboard Best 77\n", "find_leaderboard Best", 4,
             ['IO Error finding leaderboard "Best" - retrying'] * 3
             + ['IO Error finding leaderboard "Best" - giving up after 4 tries', 'Failed to find leaderboard "Best"']),
            ("upload_fail 100\nboard Best 77\n", "upload_leaderboard_score 77 1 9 0", 4,
             ['Failed to upload score 9 to "Best"', "Retrying upload..."] * 3
             + ['Failed to upload score 9 to "Best"', "Upload given up after 4 tries"]),
        ]
        for script, call, tries, lines in cases:
            with self.subTest(call):
                _, debug, calls, _ = self.play('steam_upload_score("Best", 9);', script=script, frames=12)
                self.assertEqual(calls.count(call), tries)
                self.assertInOrder(lines, debug)

    def test_download_io_failure_ends_in_an_event_with_status_minus_one(self):
        out, debug, _, _ = self.play('steam_download_friends_scores("Best");',
                                     script="board Best 5\ndownload_io 1\nentries 3\n")
        self.assertIn("async id=0 status=-1 lb_name= num_entries=0", out)
        self.assertIn("Download leaderboard scores: IO Failure", debug)


    # ---- Cloud, workshop, overlay, screenshots and the user ---------------

    def test_cloud_files_written_read_shared_and_deleted(self):
        create = ('var f; f = file_text_open_write("local.txt"); file_text_write_string(f, "from disk");'
                  ' file_text_close(f);'
                  + say('steam_file_write("save.txt", "hello world", 5)', 'steam_file_exists("save.txt")',
                        'steam_file_size("save.txt")', 'steam_file_read("save.txt")', 'steam_file_persisted("save.txt")')
                  + say('steam_file_write("big", "abc", 10)', 'steam_file_write("neg", "abc", -1)',
                        'steam_file_exists("big")')
                  + say('steam_file_write_file("copy", "local.txt")', 'steam_file_read("copy")',
                        'steam_file_write_file("x", "missing.txt")')
                  + say('steam_file_read("nothing")', 'steam_file_delete("save.txt")', 'steam_file_exists("save.txt")')
                  + say('steam_get_quota_total()', 'steam_get_quota_free()', 'steam_is_cloud_enabled_for_app()',
                        'steam_is_cloud_enabled_for_account()')
                  + say('steam_file_share("copy")', 'steam_file_share("nothing")'))
        out, debug, calls, _ = self.play(create)
        self.assertEqual(out, ["1 1 5 hello 1", "0 0 0", "1 from disk 0", " 1 0", "1000000 999000 1 1", "1 0"])
        self.assertInOrder(["file_forget save.txt", "file_write save.txt 5", "set_sync_platforms save.txt -1",
                            "file_read save.txt 5", "file_write copy 9", "file_share copy"], calls)
        self.assertFalse([c for c in calls if c.startswith("file_write big") or c.startswith("file_write neg")])
        self.assertIn("Failed to find local file missing.txt", debug)
        self.assertIn("File read failed: file does not exist", debug)
        self.assertIn('File share failed: "nothing" does not exist, must write first', debug)
        self.assertInOrder(["Uploading copy to cloud...", "File share success"], debug)

    def test_workshop_publish_shares_then_publishes_once_at_a_time(self):
        create = ('steam_file_write("item", "data", 4); steam_file_write("pic", "png", 3);'
                  + say('steam_publish_workshop_file("nothere", "", "T", "D")',
                        'steam_publish_workshop_file("item", "", "Title", "About")',
                        'steam_publish_workshop_file("item", "", "Again", "About")'))
        step = 'if (t == 3) ' + say('steam_publish_workshop_file("item", "pic", "Second", "Text")')
        out, debug, calls, _ = self.play(create, step)
        self.assertEqual(out, ["0 1 0", "1"])
        self.assertInOrder(["file_share item", "publish_workshop_file item||480|Title|About|0|0",
                            "file_share item", "file_share pic",
                            "publish_workshop_file item|pic|480|Second|Text|0|0"], calls)
        self.assertInOrder(["workshop publish - uploading to cloud...", "Workshop publish already in progress...",
                            "File share success", "workshop publish success", "workshop publish - uploading to cloud...",
                            "File share success", "File share success", "workshop publish success"], debug)
        self.assertIn('Write file "nothere" to remote storage first', debug)

    def test_overlay_screenshots_and_user(self):
        create = ('var f; f = file_text_open_write("shot.png"); file_text_write_string(f, "x"); file_text_close(f);'
                  + say("steam_activate_overlay(ov_achievements)", "steam_activate_overlay(6)",
                        "steam_activate_overlay(-1)", "steam_activate_overlay(0.9)")
                  + say("steam_is_overlay_enabled()", "steam_is_overlay_activated()", "steam_get_persona_name()",
                        "steam_is_user_logged_on()", "steam_get_user_steam_id()")
                  + say('steam_send_screenshot("shot.png", 64.4, 47.5)', 'steam_send_screenshot("none.png", 1, 1)'))
        step = ("if (t == 2) " + say("steam_is_overlay_activated()", "steam_is_screenshot_requested()",
                                     "steam_is_screenshot_requested()"))
        out, debug, calls, _ = self.play(create, step, script="overlay_at 2\nscreenshots_at 2 2\n")
        self.assertEqual(out, ["1 0 0 1", "1 0 Tester 1 76561197960287930", "4000000000.00 -1", "1 1 0"])
        self.assertEqual([c for c in calls if c.startswith("activate_game_overlay")],
                         ["activate_game_overlay Achievements", "activate_game_overlay Friends"])
        self.assertIn("add_screenshot_to_library shot.png (none) 64 48", calls)
        self.assertIn("Steam overlay now active", debug)
        self.assertIn("steam_send_screenshot: failed to find file none.png", debug)

    def test_a_small_steam_id_is_a_number_and_no_friends_interface_answers_unknown(self):
        out, _, _, _ = self.play(say("steam_get_user_steam_id() + 1", "steam_get_persona_name()",
                                     "steam_activate_overlay(0)"),
                                 script="steam_id 12345\nno_friends 1\n")
        self.assertEqual(out, ["12346 Unknown 0"])

    # ---- A hostile library -------------------------------------------------

    def test_a_library_answering_huge_sizes_endless_texts_and_bad_counts(self):
        create = ('steam_file_write("f", "abc", 3);'
                  + say('string_length(steam_get_persona_name())', 'string_length(steam_file_read("f"))',
                        'steam_get_quota_total()', 'steam_file_size("f")')
                  + 'steam_download_scores("Best", 1, 5);')
        out, debug, _, _ = self.play(create, script="board Best 77\nhostile_text 1\nhostile_size 1\n"
                                                     "hostile_count 1\n", bounded=True)
        self.assertEqual(out[0], "1024 0 -1 2147483647")
        self.assertIn("File read failed: the file is 2147483647 bytes, more than the 104857600 read at once", debug)
        self.assertIn("got scores for lb:" + "A" * 128 + " 100 entries", debug)
        self.assertIn("async id=0 status=0 lb_name=" + "A" * 128 + " num_entries=100", out)
        self.assertEqual(self.entries(0)["entries"][0]["name"], "A" * 1024)


if __name__ == "__main__":
    unittest.main()
