"""tw-pack compiles a description's source text with the engine's compiler
and refuses code that would not compile when the game starts, naming the
description's line, the position in the code and the compiler's message;
nothing is written then. --no-compile-check leaves the error to the runner."""

import os
import subprocess

from twtest import PACK, RunnerTest, quoted

GOOD_OBJECT = 'OBJECT "obj_a"\n  EVENT ev_create 0 text="x = 1;"\nEND\n'


def description(slot, code):
    """A one-room game with `code` in one place a description can hold code:
    returns the text and the line that holds the code."""
    text = quoted(code)
    lines = ['GEN8 name="G" width=64 height=64', 'SCRIPT "scr_twice" text="return argument0 * 2;"']
    if slot == "event":
        lines += ['OBJECT "obj_a"', f'  EVENT ev_step ev_step_normal text="{text}"', "END"]
    else:
        lines += GOOD_OBJECT.splitlines()
    if slot == "moment":
        lines += ['TIMELINE "tl_a"', "  MOMENT 3 text=\"x = 2;\"", f'  MOMENT 5 text="{text}"', "END"]
    if slot == "script":
        lines += [f'SCRIPT "scr_b" text="{text}"']
    room = f' text="{text}"' if slot == "room" else ""
    instance = f' text="{text}"' if slot == "instance" else ""
    lines += [f'ROOM "rm_a" width=64 height=64{room}', f"  INSTANCE object=0 x=0 y=0{instance}", "END"]
    where = next(i for i, line in enumerate(lines, 1) if text in line and "text=" in line)
    return "\n".join(lines) + "\n", where


# slot, code, the code's line and position of the error, the compiler's text
BROKEN = [
    ("event", "x = 1;\ny = foo(2);", 2, 5, "Unknown function or script: foo"),
    ("event", "if (x { }", 1, 7, "Symbol ) expected."),
    ("moment", "x = = 2;", 1, 5, "Unexpected symbol in expression."),
    ("room", "x = abs(1, 2);", 1, 5, "Wrong number of arguments to function or script."),
    ("instance", "c_red = 3;", 1, 1, "Variable name expected."),
    ("instance", "obj_a = 3;", 1, 1, "Variable name expected."),
    ("script", "return argument0 +;", 1, 19, "Unexpected symbol in expression."),
    ("script", "// x is built in\nvar x;", 2, 5, "Cannot redeclare a builtin variable."),
    ("event", "repeat (3) { x += 1; ", 1, 22, "Symbol  } expected."),
]


class PackCompileCheck(RunnerTest):
    def run_pack(self, text, *extra, name="game"):
        src = self.write(name + ".twp", text.encode())
        out = self.path(name + ".win")
        if os.path.exists(out):
            os.remove(out)
        proc = subprocess.run([PACK, src, "-o", out, *extra], env=self.env, capture_output=True, text=True)
        return proc, src, out

    def test_broken_code_is_refused_with_file_line_position_and_message(self):
        for slot, code, code_line, position, message in BROKEN:
            with self.subTest(slot=slot, code=code):
                text, line = description(slot, code)
                proc, src, out = self.run_pack(text)
                self.assertNotEqual(proc.returncode, 0, proc.stderr)
                self.assertFalse(os.path.exists(out), "a refused description wrote its container")
                self.assertIn(f"{src}:{line}: ", proc.stderr)
                self.assertIn(f"code line {code_line}, position {position}: {message}", proc.stderr)
                # The line of code and a mark under the position.
                shown = code.split("\n")[code_line - 1]
                self.assertIn("\n    " + shown + "\n    " + " " * (position - 1) + "^", proc.stderr)

    def test_every_broken_piece_is_named_and_names_resolve_as_at_run_time(self):
        # Two broken events: both are reported, in line order. Scripts,
        # resources and the game's own constants resolve as the runner
        # resolves them; an unknown name is a variable, as it is there.
        text = "\n".join([
            'GEN8 name="G" width=64 height=64',
            'OPTN const.SPEED="4"',
            'SCRIPT "scr_twice" text="return argument0 * 2;"',
            'OBJECT "obj_a"',
            '  EVENT ev_create 0 text="x = scr_twice(SPEED) + obj_a + rm_a + spr_a + never_set;"',
            '  EVENT ev_step 0 text="y = nope();"',
            '  EVENT ev_draw 0 text="SPEED = 2;"',
            "END",
            'SPRITE "spr_a" width=1 height=1 frames=-1',
            'ROOM "rm_a" width=64 height=64',
            "  INSTANCE object=0 x=0 y=0",
            "END", ""])
        proc, src, out = self.run_pack(text)
        self.assertNotEqual(proc.returncode, 0)
        errors = [line for line in proc.stderr.splitlines() if line.startswith("tw-pack: ")]
        self.assertEqual(len(errors), 2, proc.stderr)
        self.assertIn(f"{src}:6: event 3 0 of object \"obj_a\" does not compile", errors[0])
        self.assertIn("Unknown function or script: nope", errors[0])
        self.assertIn(f"{src}:7: event 8 0 of object \"obj_a\"", errors[1])
        self.assertIn("Variable name expected.", errors[1])

    def test_good_descriptions_pack_and_the_switch_leaves_errors_to_the_runner(self):
        text, _ = description("event", "x = 1;\ny = scr_twice(x);")
        proc, _, out = self.run_pack(text)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, "")
        self.assertTrue(os.path.exists(out))

        # The same broken code packed with the switch: the runner reports
        # the compiler's very message when the game starts.
        text, _ = description("event", "if (x { }")
        proc, _, out = self.run_pack(text, "--no-compile-check", name="broken")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.env["TARNWICKE_ERROR_ANSWER"] = "abort"
        r = self.run_runner(["-game", out, "-output", self.path("out.txt")])
        with open(self.path("out.txt"), encoding="utf-8", errors="replace") as f:
            shown = f.read() + r.stderr
        self.assertIn("Symbol ) expected.", shown)

    def test_compiled_games_and_stdin_are_handled(self):
        # A game whose code is compiled holds no source text to check.
        compiled = 'GEN8 name="G"\nOBJECT "o"\n  EVENT 0 0 code=3\nEND\nROOM "r"\n  INSTANCE object=0\nEND\n'
        proc, _, out = self.run_pack(compiled)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        # From standard input the file is named <stdin>.
        text, line = description("room", "x = ;")
        out = self.path("stdin.win")
        proc = subprocess.run([PACK, "-", "-o", out], input=text, env=self.env, capture_output=True, text=True)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn(f"tw-pack: <stdin>:{line}: the creation code of room \"rm_a\" does not compile", proc.stderr)
        self.assertFalse(os.path.exists(out))

    def test_action_code_the_runner_never_runs_is_warned_about(self):
        text = "\n".join([
            'GEN8 name="G" width=64 height=64',
            'OBJECT "obj_a"',
            '  EVENT ev_create 0 text="x = 1;"',
            '  ACTION text="this is never compiled ("',
            "END",
            'ROOM "rm_a"', "  INSTANCE object=0", "END", ""])
        proc, src, out = self.run_pack(text)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(f"{src}:4: warning: action 2 of event 0 0 of object \"obj_a\" is never run", proc.stderr)
