"""Games that run events of their own and of other objects, reach variables
by name, and call the store, social and legacy multiplayer built-ins, which
answer as a desktop with none of those services does."""

from twtest import RunnerTest, quoted


def game(objects, instances):
    """`objects`: (name, keys, [(type, subtype, code)]); `instances`: object
    indices, one instance each, ids from 100001 in that order."""
    lines = ['GEN8 version=13 debug=1 name="G" display="misc" width=64 height=64', "OPTN"]
    for name, keys, events in objects:
        lines.append(f'OBJECT "{name}" {keys}'.strip())
        lines += [f'  EVENT {t} {s} text="{quoted(code)}"' for t, s, code in events]
        lines.append("END")
    lines.append('ROOM "rm0" width=64 height=64 speed=30 code=0')
    lines += [f"  INSTANCE x=0 y=0 object={o} id={100001 + i} code=0" for i, o in enumerate(instances)]
    lines.append("END")
    return "\n".join(lines + ["EMPTY CODE", "STRG", ""])


def log(text):
    return f'show_debug_message("{text} " + string(event_object) + " " + string(event_number));'


class Events(RunnerTest):
    def setUp(self):
        super().setUp()
        self.env["TARNWICKE_FRAMES"] = "30"

    def test_performed_and_inherited_events_run_in_order(self):
        # grand <- parent <- child; the driver reaches into the child with
        # `with`, so the child is self and the driver other.
        objects = [
            ("grand", "", [(3, 0, log("grand step") + " event_inherited();"),
                           (7, 13, 'show_debug_message("grand user3 self " + string(object_index)'
                                   ' + " other " + string(other.object_index) + " at " + string(event_object));')]),
            ("parent", "parent=0", [(3, 0, log("parent step") + " event_inherited();")]),
            ("child", "parent=1", [(3, 0, log("child step") + " event_inherited();"),
                                   (7, 10, log("child user0"))]),
            ("driver", "", [(3, 0, 'show_debug_message("-- driver");'
                                   ' with (100001) {'
                                   '   event_user(3); event_user(0);'
                                   '   event_perform(3, 0);'
                                   '   event_perform_object(0, 7, 13);'
                                   '   event_perform_object(1, 3, 0);'
                                   '   event_user(1); event_perform(7, 99); event_perform_object(77, 3, 0);'
                                   ' }'
                                   ' show_debug_message("driver " + string(event_object) + " " + string(event_type));'
                                   ' game_end();')]),
        ]
        _, lines = self.play_output(game(objects, [2, 3]))
        self.assertEqual(lines, [
            # The child's own step: each inherited call goes one object up
            # from the object that holds the running handler.
            "child step 2 0", "parent step 1 0", "grand step 0 0",
            "-- driver",
            "grand user3 self 2 other 3 at 0",
            "child user0 2 10",
            "child step 2 0", "parent step 1 0", "grand step 0 0",
            "grand user3 self 2 other 3 at 0",
            "parent step 1 0", "grand step 0 0",
            # The running event is the driver's again.
            "driver 3 3",
        ])

    def test_runaway_performing_ends_the_game_with_the_recursion_error(self):
        objects = [("loop", "", [(7, 10, "event_user(0);"), (0, 0, "event_user(0);")])]
        r = self.run_runner(["-game", self.pack(game(objects, [0])), "-output", self.path("out.txt")])
        self.assertNotEqual(r.returncode, 0)
        with open(self.path("out.txt"), encoding="utf-8", errors="replace") as f:
            self.assertIn("PerformEvent recursion depth failure - check for infinite loops,"
                          " check objects for parenting", f.read())


class Variables(RunnerTest):
    def setUp(self):
        super().setUp()
        self.env["TARNWICKE_FRAMES"] = "30"

    def test_variables_by_name_in_both_scopes(self):
        code = ('x = 4; show_debug_message(string(variable_local_get("x")));'
                ' variable_local_set("x", 10); show_debug_message(string(x));'
                ' variable_local_set("hp", 5); show_debug_message(string(hp));'
                ' variable_local_array_set("inv", 2, "sword"); show_debug_message(inv[2]);'
                ' inv[1, 3] = "shield"; show_debug_message(variable_local_array2_get("inv", 1, 3));'
                ' show_debug_message(string(variable_local_exists("hp")));'
                ' variable_global_set("g", 7); show_debug_message(string(global.g));'
                ' variable_global_array2_set("m", 1, 2, "cell"); show_debug_message(global.m[1, 2]);'
                ' show_debug_message(variable_global_array2_get("m", 1, 2));'
                ' show_debug_message(string(variable_global_array_get("m", 32000)));'
                ' variable_local_array_set("inv", 40000, 1);'
                ' show_debug_message("still running " + string(array_height_2d(inv)));'
                ' game_end();')
        _, lines = self.play_output(game([("control", "", [(0, 0, code)])], [0]))
        self.assertEqual(lines[:9], ["4", "10", "5", "sword", "shield", "1", "7", "cell", "cell"])
        # Each refused index is one non-fatal report; the read gives its
        # preset 0 and the write leaves the array as it was.
        self.assertEqual(lines.count("Array index >= 32000"), 2, lines)
        self.assertIn("0", lines[9:])
        self.assertEqual(lines[-1], "still running 2")
        self.assertIn('inv(100001) = { { 0 ,0 ,"sword"},  { 0 ,0 ,0 ,"shield"},   }', lines)


class Services(RunnerTest):
    def setUp(self):
        super().setUp()
        self.env["TARNWICKE_FRAMES"] = "30"

    def test_store_social_and_multiplayer_answer_as_a_desktop(self):
        calls = [
            'string(mplay_init_tcpip("127.0.0.1"))', "string(mplay_session_find())",
            "mplay_message_name()", "string(mplay_message_value())",
            "iap_store_status()", "string(iap_status())", "facebook_status()",
            'string(device_ios_get_image())', 'string(ads_get_display_width(2))',
        ]
        code = " ".join(f"show_debug_message({c});" for c in calls) + " game_end();"
        _, lines = self.play_output(game([("control", "", [(0, 0, code)])], [0]))
        self.assertEqual(lines, ["0", "0", "(unknown)", "0", "Not Available", "-1", "IDLE", "-1", "0"])
