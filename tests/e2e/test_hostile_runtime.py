"""Games that attack the runtime from script: millions of queries about
variables that were never set, huge locals in reports of many errors, and
built-ins asked for texts past the longest a text may be. Each runs under a
memory and a time limit and must end normally. Beside them, the programs
start again and again under a tight limit on address space and never die
by a signal."""

import os

from twtest import EMBEDDED, RUNNER, RunnerTest, one_event_game

MB = 1024 * 1024
TOO_LONG = " : the result would be longer than 268435456 bytes"

# One big text for the text cases; their results would pass 256 MiB.
BIG = "var s, r, d, a; s = string_repeat(\"a\", %d);" % (150 * MB)


def text_case(function, build, prelude="", memory_mb=1536):
    """A case whose code makes `r` with `function` (after `prelude`) and
    prints its length: "" (length 0) and a report naming the function."""
    return (function, BIG + " " + prelude + " r = " + build + ";"
            " show_debug_message(\"length \" + string(string_length(r)));",
            memory_mb, ["length 0"], [function + TOO_LONG])


# (name, code, memory MB, lines the output must hold, texts it must hold)
CASES = [
    # Before, each query about a new name added it to the name table for
    # good: 3 million queries grew the heap by some 370 MB.
    ("queries by unknown names",
     "var n, i; n = 0;"
     " for (i = 0; i < 1000000; i += 1) {"
     "   if (variable_global_exists(\"never_set_g\" + string(i))) n += 1;"
     "   variable_global_get(\"never_set_v\" + string(i));"
     "   variable_local_exists(\"never_set_l\" + string(i));"
     " }"
     " show_debug_message(\"asked\");",
     800, ["asked"], []),
    # Before, each report wrote the 10 MB local in full: a gigabyte in all.
    ("reports of many errors with a huge local",
     "var big, i; big = string_repeat(\"x\", 10000000);"
     " for (i = 0; i < 100; i += 1) variable_global_array_get(\"a\", 40000);"
     " show_debug_message(\"reported \" + string(string_length(big)));",
     1024, ["reported 10000000"], ["x...<cut>", "Array index >= 32000"]),
    text_case("base64_encode", "base64_encode(s + string_copy(s, 1, %d))" % (60 * MB)),
    ("buffer_base64_encode",
     "var b, r; b = buffer_create(%d, 0, 1);"
     " r = buffer_base64_encode(b, 0, %d);"
     " show_debug_message(\"length \" + string(string_length(r)));" % (200 * MB, 200 * MB),
     1536, ["length 0"], ["buffer_base64_encode" + TOO_LONG]),
    text_case("string", "string(a)", "a[0] = s; a[1] = s;"),
    text_case("filename_change_ext", "filename_change_ext(s, s)"),
    # Control characters take six bytes each in JSON.
    ("json_encode",
     "var m, r; m = ds_map_create(); ds_map_add(m, \"k\", string_repeat(chr(1), %d));"
     " r = json_encode(m);"
     " show_debug_message(\"length \" + string(string_length(r)));" % (50 * MB),
     1024, ["length 0"], ["json_encode" + TOO_LONG]),
    # Hex doubles each byte: one 150 MiB value is too much.
    text_case("ds_list_write", "ds_list_write(d)", "d = ds_list_create(); ds_list_add(d, s);"),
    text_case("ds_map_write", "ds_map_write(d)", "d = ds_map_create(); ds_map_add(d, \"k\", s);"),
    text_case("ds_grid_write", "ds_grid_write(d)", "d = ds_grid_create(1, 1); ds_grid_set(d, 0, 0, s);"),
    text_case("ds_stack_write", "ds_stack_write(d)", "d = ds_stack_create(); ds_stack_push(d, s);"),
    text_case("ds_queue_write", "ds_queue_write(d)", "d = ds_queue_create(); ds_queue_enqueue(d, s);"),
    text_case("ds_priority_write", "ds_priority_write(d)", "d = ds_priority_create(); ds_priority_add(d, s, 1);"),
    text_case("ini_close", "ini_close()",
              "ini_open_from_string(\"\"); ini_write_string(\"a\", \"k\", s); ini_write_string(\"b\", \"k\", s);",
              memory_mb=2048),
]


class HostileScripts(RunnerTest):
    def test_each_attack_ends_normally_within_its_limits(self):
        for name, code, memory_mb, lines, texts in CASES:
            with self.subTest(name):
                game = self.pack(one_event_game("hostile", code))
                out = self.path("out.txt")
                if os.path.exists(out):
                    os.remove(out)
                r = self.run_bounded(["-game", game, "-output", out], memory_mb=memory_mb, seconds=120)
                with open(out, encoding="utf-8", errors="replace") as f:
                    output = f.read()
                for line in lines:
                    self.assertIn(line, output.splitlines())
                for text in texts:
                    self.assertIn(text, output)
                # However large the values, what is printed stays small.
                self.assertLess(len(output), 8 * MB)
                self.assertLess(len(r.stdout), 8 * MB)


class StartUnderAddressLimit(RunnerTest):
    """Under a limit on address space a start either runs (status 0) or ends
    as exhausted memory does (255, "Out of Memory!"), never by a signal."""

    STARTS = 10

    def starts(self, program, args, limit_mb):
        statuses = []
        for _ in range(self.STARTS):
            # run_runner fails the test on a signal.
            r = self.run_runner(["--as=%d" % (limit_mb * MB), "--", program] + args, program="prlimit")
            self.assertIn(r.returncode, (0, 255), r.stderr[-2000:])
            if r.returncode == 255:
                self.assertIn("Out of Memory!", r.stderr)
            statuses.append(r.returncode)
        return statuses

    def test_starts_never_die_by_a_signal(self):
        if os.environ.get("TW_SANITIZED"):
            self.skipTest("a sanitizer reserves far more address space than any such limit")
        game = self.pack(one_event_game("start", "show_debug_message(\"up\");"))
        programs = [("packed game", RUNNER, ["-game", game])]
        if EMBEDDED:
            programs.append(("embedded game", EMBEDDED, []))
        for name, program, args in programs:
            with self.subTest(name):
                # A gigabyte is room enough: every start runs.
                self.assertEqual(self.starts(program, args, 1024), [0] * self.STARTS)
                # Too little room for the driver: every start ends cleanly.
                self.assertEqual(self.starts(program, args, 384), [255] * self.STARTS)
