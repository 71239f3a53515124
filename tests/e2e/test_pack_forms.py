"""What tw-pack takes from a person writing a game by hand: code over several
lines (blocks up to END, and code files), shaders translated and refused at
packing like code, each shader's name a constant of the game, and resource
numbers that name nothing refused with their line."""

import os
import subprocess

from test_shaders import VERTEX
from twtest import PACK, RunnerTest

PIXEL = """\
uniform float4 tint;
float4 main(float4 col : COLOR0) : COLOR0 { return tint; }
"""

# Every place that holds code, in the block form and from files.
BLOCKS = """\
GEN8 name="B" display="B" width=32 height=32
SCRIPT "scr_twice"
  // a comment, and a quote: "
  return argument0 * 2;
END
SCRIPT "scr_from_file" text_file="code/three.tws"
OBJECT "obj_a"
  EVENT ev_create 0
    show_debug_message("create " + string(scr_twice(4)));
    x = scr_from_file();
  END
  EVENT ev_step ev_step_normal text_file="code/step.tws"
  EVENT ev_other ev_room_end
  END
END
TIMELINE "tl_a"
  MOMENT 1
    show_debug_message("moment");
  END
END
ROOM "rm_a" width=32 height=32 text
  show_debug_message("room code");
END
  INSTANCE object=0 x=1 y=2 text
    show_debug_message("instance code at " + string(x));
    timeline_index = tl_a;
    timeline_running = true;
  END
END
"""


class PackForms(RunnerTest):
    def run_pack(self, text, *extra, name="game"):
        src = self.write(name + ".twp", text.encode())
        out = self.path(name + ".win")
        proc = subprocess.run([PACK, src, "-o", out, *extra], env=self.env, capture_output=True, text=True)
        return proc, out

    def play_lines(self, game):
        r, lines, picture = self.play_frame(game)
        self.assertEqual(r.returncode, 0, r.stderr)
        return lines, picture

    def test_code_blocks_and_code_files_play_in_every_place(self):
        self.write("code/three.tws", b"return 3;\n")
        self.write("code/step.tws", b"if (x == 3) {\n    show_debug_message(\"step\");\n    x = 0;\n}\n")
        proc, game = self.run_pack(BLOCKS)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        lines, _ = self.play_lines(game)
        self.assertEqual(lines, ["create 8", "instance code at 3", "room code", "step", "moment"])

    def test_errors_name_the_line_of_a_block_and_of_a_code_file(self):
        self.write("code/bad.tws", b"x = 1;\n\ny = nosuch(2);\n")
        text = ('GEN8\nOBJECT "o"\n  EVENT ev_create 0\n    x = 1;\n    y = = 2;\n  END\n'
                '  EVENT ev_step 0 text_file="code/bad.tws"\nEND\n')
        proc, game = self.run_pack(text)
        self.assertEqual(proc.returncode, 1)
        self.assertIn('game.twp:5: event 0 0 of object "o" does not compile: code line 2, position 9: '
                      "Unexpected symbol in expression.", proc.stderr)
        self.assertIn('game.twp:7: event 3 0 of object "o" does not compile: "code/bad.tws" line 3, '
                      "position 5: Unknown function or script: nosuch", proc.stderr)
        self.assertFalse(os.path.exists(game))

    def test_malformed_blocks_and_code_words_are_refused(self):
        cases = [
            ('GEN8\nOBJECT "o"\n  EVENT ev_create 0\n    x = 1;\n', "line 3: code block without END"),
            ('GEN8\nSCRIPT "s" text="x" text_file="f"\n', "the code is given twice"),
            ('GEN8\nSCRIPT "s" text_file="no_such.tws"\n', "cannot read"),
            ('GEN8\nROOM "r" text text="x"\nEND\nEND\n', "the code is given twice"),
        ]
        for text, error in cases:
            with self.subTest(text=text):
                proc, _ = self.run_pack(text)
                self.assertEqual(proc.returncode, 1)
                self.assertIn(error, proc.stderr)

    def test_shaders_are_translated_at_packing(self):
        self.write("sh/v.hlsl", VERTEX.encode())
        self.write("sh/p.hlsl", PIXEL.encode())
        cases = [
            ('SHADER "sh_alone" pixel_file="sh/p.hlsl"',
             'game.twp:2: shader "sh_alone" has a pixel stage but no vertex stage: a shader needs both'),
            ('SHADER "sh_half" vertex_file="sh/v.hlsl"',
             'game.twp:2: shader "sh_half" has a vertex stage but no pixel stage'),
            ('SHADER "sh_bad" vertex_file="sh/v.hlsl" pixel="float4 main() : COLOR0 { return nothing; }"',
             'game.twp:2: shader "sh_bad" does not translate: its pixel stage fails:'),
            ('SHADER "sh_badv" vertex="float4 main( : POSITION { }" pixel_file="sh/p.hlsl"',
             'game.twp:2: shader "sh_badv" does not translate: its vertex stage fails:'),
        ]
        for line, error in cases:
            with self.subTest(line=line):
                proc, game = self.run_pack("GEN8\n" + line + "\n")
                self.assertEqual(proc.returncode, 1)
                self.assertIn(error, proc.stderr)
                self.assertFalse(os.path.exists(game))
                # The switch leaves it to the runner.
                proc, game = self.run_pack("GEN8\n" + line + "\n", "--no-compile-check")
                self.assertEqual(proc.returncode, 0, proc.stderr)
                os.remove(game)
        self.assertIn("'nothing' : unknown variable", self.run_pack(
            'GEN8\nSHADER "s" vertex_file="sh/v.hlsl" pixel="float4 main() : COLOR0 { return nothing; }"\n')[0].stderr)

    def test_a_shader_name_is_a_constant_of_its_index(self):
        self.write("v.hlsl", VERTEX.encode())
        self.write("p.hlsl", PIXEL.encode())
        text = """\
GEN8 name="S" display="S" width=32 height=16
OPTN const.LEVEL="3"
SHADER none
SHADER "sh_tint" vertex_file="v.hlsl" pixel_file="p.hlsl"
OBJECT "o"
  EVENT ev_draw 0
    shader_set(sh_tint);
    shader_set_uniform_f(shader_get_uniform(sh_tint, "tint"), 0, 1, 0, 1);
    draw_rectangle(0, 0, 15, 15, false);
    shader_reset();
    show_debug_message(string(sh_tint) + " " + string(asset_get_index("sh_tint")) + " " + string(LEVEL));
  END
END
ROOM "r" width=32 height=16 colour=0
  INSTANCE object=0
END
"""
        proc, game = self.run_pack(text)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        lines, picture = self.play_lines(game)
        # The runner numbers only the shaders present: the empty slot takes
        # no number.
        self.assertTrue(lines)
        self.assertEqual(set(lines), {"0 0 3"})
        _, _, rows = picture
        self.assertEqual(rows[8][8][:3], (0, 255, 0))
        self.assertEqual(rows[8][24][:3], (0, 0, 0))

    def test_resource_numbers_that_name_nothing_are_refused_with_their_line(self):
        head = ('GEN8\nPAGE width=4 height=4 fill=0xFF0000FF\nENTRY width=4 height=4\n'
                'SPRITE "s" width=4 height=4 frames=0\nBGND "b" entry=0\n')
        room = 'ROOM "r"\n  INSTANCE object=0\nEND\n'
        cases = [
            ('OBJECT "o" sprite=1\nEND\n', "line 6: sprite=1 names no sprite: the description has 1 sprite (0 to 0); "
                                            "-1 means none"),
            ('OBJECT "o" mask=-2\nEND\n', "line 6: mask=-2 names no sprite"),
            ('OBJECT "o" parent=1\nEND\n', "line 6: parent=1 names no object"),
            ('OBJECT "o"\n  EVENT ev_collision 3 text="x = 1;"\nEND\n',
             "line 7: the collision subtype 3 names no object: the description has 1 object (0 to 0)"),
            ('OBJECT "o"\nEND\nROOM "r2"\n  INSTANCE object=1\nEND\n', "line 9: object=1 names no object"),
            ('OBJECT "o"\nEND\nROOM "r2"\n  VIEW 0 object=4\nEND\n', "line 9: object=4 names no object"),
            ('OBJECT "o"\nEND\nROOM "r2"\n  BACKGROUND 0 index=1\nEND\n', "line 9: index=1 names no background"),
            ('OBJECT "o"\nEND\nROOM "r2"\n  TILE background=2\nEND\n', "line 9: background=2 names no background"),
            ('ENTRY width=4 height=4 page=1\nOBJECT "o"\nEND\n', "line 6: page=1 names no texture page"),
            ('SPRITE "t" frames=0,2\nOBJECT "o"\nEND\n', "line 6: frames=2 names no page entry"),
            ('FONT "f" entry=5\nEND\nOBJECT "o"\nEND\n', "line 6: entry=5 names no page entry"),
            ('SOUND "snd" audio=0\nOBJECT "o"\nEND\n',
             "line 6: audio=0 names no audio entry: the description has 0 audio entries; -1 means none"),
        ]
        for body, error in cases:
            with self.subTest(body=body):
                proc, game = self.run_pack(head + body + room)
                self.assertEqual(proc.returncode, 1, body)
                self.assertIn(error, proc.stderr)
                self.assertFalse(os.path.exists(game))
        # Numbers in range, -1 for none, and the room order.
        proc, _ = self.run_pack(head + 'OBJECT "o" sprite=0 mask=-1 parent=-1\nEND\n' + room +
                                'ROOM "r2"\n  BACKGROUND 0 index=0\n  VIEW 0 object=-1\nEND\n')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        proc, _ = self.run_pack(head.replace("GEN8", "GEN8 rooms=0,3") + 'OBJECT "o"\nEND\n' + room)
        self.assertIn("line 1: rooms=3 names no room", proc.stderr)
        # Fixtures of damaged files pack without the check.
        proc, _ = self.run_pack(head + 'OBJECT "o" sprite=9\nEND\n' + room, "--no-compile-check")
        self.assertEqual(proc.returncode, 0, proc.stderr)

    def test_hostile_code_files_are_refused_quickly_in_bounded_memory(self):
        # A device, a pipe nobody writes and a file past the size limit
        # (sparse: no disk used), each as a code file and as a shader stage,
        # and a block that never ends over many lines.
        os.mkfifo(self.path("pipe"))
        with open(self.path("huge.tws"), "wb") as f:
            f.truncate((256 << 20) + 1)
        self.write("long.twp", b'GEN8\nOBJECT "o"\n  EVENT ev_create 0\n' + b"    x += 1;\n" * 400000)
        cases = [
            ('SCRIPT "s" text_file="/dev/zero"', "not a regular file"),
            ('SCRIPT "s" text_file="pipe"', "not a regular file"),
            ('SCRIPT "s" text_file="huge.tws"', "268435457 bytes would pass"),
            ('SHADER "sh" vertex_file="huge.tws" pixel="x"', "268435457 bytes would pass"),
        ]
        env = dict(self.env)
        if os.environ.get("TW_SANITIZED"):
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":malloc_limit_mb=512:hard_rss_limit_mb=512"
            prefix = []
        else:
            prefix = ["prlimit", "--as=%d" % (512 << 20), "--"]
        for line, error in cases:
            with self.subTest(line=line):
                src = self.write("h.twp", ("GEN8\n" + line + "\n").encode())
                proc = subprocess.run(prefix + [PACK, src, "-o", self.path("h.win")], env=env,
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertIn(error, proc.stderr)
        proc = subprocess.run(prefix + [PACK, self.path("long.twp"), "-o", self.path("h.win")], env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn("line 3: code block without END", proc.stderr)
        self.assertFalse(os.path.exists(self.path("h.win")))


if __name__ == "__main__":
    import unittest
    unittest.main()
