"""The step's walk over every instance: animation-end events reach the
instances whose object, or an ancestor, has one, as often as the frames
wrap, in either direction; others run on without one."""

from twtest import RunnerTest, quoted

IMAGES = ("PAGE width=8 height=8 fill=0xFF0000FF\n"
          "ENTRY width=8 height=8 page=0\n"
          "ENTRY width=8 height=8 page=0\n"
          'SPRITE "two" width=8 height=8 right=7 bottom=7 frames=0,1\n')


class StepWalks(RunnerTest):
    def test_animation_end_reaches_objects_with_the_event_and_their_children(self):
        report = quoted('if (frame == 6) show_debug_message(object_get_name(object_index) + " " + string(ends)'
                        ' + " " + string(image_index));')
        desc = ('GEN8 name="W" display="W" width=32 height=32\nOPTN\n' + IMAGES +
                # 0: counts its animation ends; 1: inherits that; 2: has none.
                'OBJECT "counter" sprite=0\n'
                '  EVENT ev_create 0 text="ends = 0; frame = 0; image_speed = 1;"\n'
                '  EVENT ev_other 7 text="ends += 1;"\n'
                f'  EVENT ev_step ev_step_normal text="frame += 1; {report}"\n'
                'END\n'
                'OBJECT "child" sprite=0 parent=0\n'
                'END\n'
                'OBJECT "plain" sprite=0\n'
                '  EVENT ev_create 0 text="ends = 0; frame = 0; image_speed = 1;"\n'
                f'  EVENT ev_step ev_step_normal text="frame += 1; {report}"\n'
                'END\n'
                'OBJECT "backwards" sprite=0 parent=0\n'
                '  EVENT ev_create 0 text="ends = 0; frame = 0; image_speed = -1;"\n'
                'END\n'
                'ROOM "r" width=32 height=32\n'
                "  INSTANCE x=0 y=0 object=0\n  INSTANCE x=0 y=0 object=1\n"
                "  INSTANCE x=0 y=0 object=2\n  INSTANCE x=0 y=0 object=3\nEND\n")
        self.env["TARNWICKE_FRAMES"] = "8"
        lines = [l for l in self.game_output(desc).splitlines() if l.split(" ")[0] in
                 ("counter", "child", "plain", "backwards")]
        # Six steps of speed 1 over two frames wrap three times; going
        # backwards from 0 wraps at once and then every other step.
        self.assertEqual(sorted(lines), ["backwards 3 0", "child 3 0", "counter 3 0", "plain 0 0"])
