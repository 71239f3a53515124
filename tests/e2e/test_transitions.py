"""Room transitions as a game sees them: only the built-in kinds exist, a
defined kind is stored but not reported, the step count never falls below
one, and a room change asked for with a transition kind shows the new room
at once, with no frames in between."""

import os

from twtest import RunnerTest, read_png

RED, BLUE = (255, 0, 0, 255), (0, 0, 255, 255)


def quoted(code):
    return code.replace("\\", "\\\\").replace('"', '\\"')


CREATE = ('show_debug_message("exists " + string(transition_exists(21)) + " " + string(transition_exists(22)));'
          ' show_debug_message("define " + string(transition_define(22, "scr_wipe"))'
          ' + " " + string(transition_define(23, "scr_none")));'
          ' show_debug_message("defined " + string(transition_exists(22)));'
          ' show_debug_message("steps " + string(transition_steps));'
          ' transition_steps = 0; show_debug_message("steps " + string(transition_steps));'
          ' transition_kind = 5; show_debug_message("kind " + string(transition_kind));')


def game():
    return ('GEN8 version=13 debug=1 name="T" display="T" width=16 height=16\nOPTN\n'
            'OBJECT "mover" sprite=-1 depth=0\n'
            f'  EVENT ev_create 0 text="{quoted(CREATE)}"\n'
            f'  EVENT ev_step 0 text="{quoted("transition_kind = 5; room_goto(1);")}"\n'
            "END\n"
            'ROOM "red" width=16 height=16 colour=0x0000FF show_colour=1 speed=30\n'
            "  INSTANCE x=0 y=0 object=0\nEND\n"
            'ROOM "blue" width=16 height=16 colour=0xFF0000 show_colour=1 speed=30\nEND\n'
            'SCRIPT "scr_wipe" text="return 0;"\n'
            "EMPTY CODE\nSTRG\n")


class Transitions(RunnerTest):
    def run_game(self, frame):
        shot = self.path("frame.png")
        if os.path.exists(shot):
            os.remove(shot)
        out = self.path("out.txt")
        if os.path.exists(out):
            os.remove(out)
        self.env["TARNWICKE_FRAMES"] = str(frame + 1)
        self.env["TARNWICKE_CAPTURE_FRAME"] = str(frame)
        self.env["TARNWICKE_CAPTURE_FILE"] = shot
        r = self.run_runner(["-game", self.pack(game()), "-output", out])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        return lines, r.debug_lines(), read_png(shot)[2]

    def test_kinds_are_queried_and_steps_kept_at_least_one(self):
        lines, debug, _ = self.run_game(1)
        self.assertEqual(lines[:6], ["exists 1 0", "define 1 0", "defined 0", "steps 80", "steps 1", "kind 0"])
        self.assertIn("TransFunctionExists()", debug)
        self.assertIn("BUG: Room transitions don't function well - setting to 0"
                      " - look at Variable_BuiltIn SV_TransitionKind() .", debug)

    def test_the_new_room_shows_at_once(self):
        # Frame by frame: the first room, then the second whole, with no
        # blend of the two even though a kind and 80 steps were asked for.
        seen = []
        for frame in (1, 2, 3):
            rows = self.run_game(frame)[2]
            colours = {p for row in rows for p in row}
            self.assertEqual(len(colours), 1, (frame, colours))
            seen.append(colours.pop())
        self.assertEqual(seen[0], RED)
        self.assertEqual(seen[1:], [BLUE, BLUE])
