"""Game shaders as a game uses them: HLSL texts in the data file, set from
the draw event with their uniforms and a second texture, checked on the
captured frame; and the broken or missing texts a game may carry."""

import os

from twtest import RunnerTest, read_png

BLACK, RED, BLUE = (0, 0, 0), (255, 0, 0), (0, 0, 255)

IMAGES = ("PAGE width=8 height=8 fill=0xFF0000FF\n"
          "PAGE width=8 height=8 fill=0x0000FFFF\n"
          "ENTRY width=8 height=8 page=0\n"
          "ENTRY width=8 height=8 page=1\n"
          'SPRITE "spr_red" width=8 height=8 right=7 bottom=7 frames=0\n'
          'SPRITE "spr_blue" width=8 height=8 right=7 bottom=7 frames=1\n')

# Every stage in the original device's dialect: semantics on structs and
# parameters, the engine's matrices, tex2D on sampler2D.
VERTEX = """
struct VSIn { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VSOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
uniform float4x4 tw_Matrices[5];
VSOut main(VSIn i) {
    VSOut o;
    o.pos = mul(tw_Matrices[4], float4(i.pos.xyz, 1.0));
    o.col = i.col;
    o.uv = i.uv;
    return o;
}
"""

PIXEL_COLOUR = """
uniform float4 colour;
float4 main(float4 col : COLOR0) : COLOR0 { return colour; }
"""

PIXEL_SWAP = """
uniform sampler2D tw_BaseTexture;
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
    float4 c = tex2D(tw_BaseTexture, uv) * col;
    return c.bgra;
}
"""

# Three scalars the translation packs side by side.
PIXEL_PACKED = """
uniform float a;
uniform float b;
uniform float c;
float4 main(float4 col : COLOR0) : COLOR0 { return float4(a, b, c, 1.0); }
"""

PIXEL_SECOND = """
uniform sampler2D tw_BaseTexture;
sampler2D second : register(s1);
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(second, uv); }
"""


def quoted(code):
    return code.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def shader_line(name, vertex=VERTEX, pixel=None):
    parts = [f'SHADER "{name}"']
    if vertex is not None:
        parts.append(f'vertex="{quoted(vertex)}"')
    if pixel is not None:
        parts.append(f'pixel="{quoted(pixel)}"')
    return " ".join(parts) + "\n"


class Shaders(RunnerTest):
    def play(self, shaders, draw, create="", compile_check=True):
        events = (f'  EVENT ev_create 0 text="{quoted(create)}"\n'
                  f'  EVENT ev_draw 0 text="{quoted(draw)}"\n')
        desc = ('GEN8 name="S" display="S" width=64 height=48\nOPTN\n' + IMAGES + shaders +
                'OBJECT "o"\n' + events + "END\n"
                'ROOM "r" width=64 height=48 colour=0\n'
                "  INSTANCE x=0 y=0 object=0\n" + "END\n")
        game = self.pack(desc, compile_check=compile_check)
        self.env["TARNWICKE_CAPTURE_FRAME"] = "2"
        self.env["TARNWICKE_CAPTURE_FILE"] = self.path("frame.png")
        out = self.path("out.txt")
        r = self.run_runner(["-game", game, "-output", out])
        lines = []
        if os.path.exists(out):
            with open(out, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        frame = self.path("frame.png")
        picture = read_png(frame) if os.path.exists(frame) else None
        return picture, lines, r

    def pixel(self, picture, x, y):
        return picture[2][y][x][:3]

    def assertNear(self, got, want, within=1):
        self.assertTrue(all(abs(g - w) <= within for g, w in zip(got, want)), f"{got} is not {want}")

    def test_a_uniform_colour_then_the_default_pipeline_after_reset(self):
        draw = ("shader_set(0);"
                'u = shader_get_uniform(0, "colour");'
                "shader_set_uniform_f(u, 0.25, 0.5, 0.75, 1);"
                "draw_rectangle(0, 0, 15, 15, false);"
                "shader_reset();"
                "draw_set_colour(c_red);"
                "draw_rectangle(16, 0, 31, 15, false);"
                "show_debug_message(string(u) + \" \" + string(shader_is_compiled(0)));")
        picture, lines, r = self.play(shader_line("sh_colour", pixel=PIXEL_COLOUR), draw)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNear(self.pixel(picture, 8, 8), (64, 128, 191))
        self.assertEqual(self.pixel(picture, 24, 8), RED)
        self.assertEqual(self.pixel(picture, 40, 8), BLACK)
        self.assertIn("1 1", lines)  # the vertex stage's tw_Matrices is uniform 0

    def test_a_shader_swaps_red_and_blue_of_a_sprite(self):
        draw = ("shader_set(0); draw_sprite(spr_red, 0, 0, 0); shader_reset();"
                "draw_sprite(spr_red, 0, 16, 0);")
        picture, _, r = self.play(shader_line("sh_swap", pixel=PIXEL_SWAP), draw)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.pixel(picture, 4, 4), BLUE)
        self.assertEqual(self.pixel(picture, 20, 4), RED)

    def test_uniform_setters_write_only_their_own_components(self):
        # One to four values: missing ones are 0, and a scalar packed beside
        # others takes only its own value of the four.
        draw = ("shader_set(0);"
                'a = shader_get_uniform(0, "a"); b = shader_get_uniform(0, "b"); c = shader_get_uniform(0, "c");'
                "shader_set_uniform_f(b, 0.5); shader_set_uniform_f(c, 0.25, 0.9);"
                "shader_set_uniform_f(a, 1, 0.9, 0.9, 0.9);"
                "draw_rectangle(0, 0, 15, 15, false);"
                "shader_set_uniform_f(a, 0); shader_set_uniform_f(b, 1, 1, 1);"
                "draw_rectangle(16, 0, 31, 15, false);"
                "shader_set_uniform_f(c, 1, 1);"
                "draw_rectangle(32, 0, 47, 15, false);")
        picture, _, r = self.play(shader_line("sh_packed", pixel=PIXEL_PACKED), draw)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNear(self.pixel(picture, 8, 8), (255, 128, 64))
        self.assertNear(self.pixel(picture, 24, 8), (0, 255, 64))
        self.assertNear(self.pixel(picture, 40, 8), (0, 255, 255))

    def test_a_second_texture_on_its_own_sampler_stage(self):
        draw = ('s = shader_get_sampler_index(0, "second");'
                "shader_set(0);"
                "texture_set_stage(s, sprite_get_texture(spr_blue, 0));"
                "draw_sprite(spr_red, 0, 0, 0);"
                "shader_reset();"
                "show_debug_message(\"stage \" + string(s));")
        picture, lines, r = self.play(shader_line("sh_second", pixel=PIXEL_SECOND), draw)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("stage 1", lines)
        self.assertEqual(self.pixel(picture, 4, 4), BLUE)

    def test_a_vertex_syntax_error_is_logged_and_the_room_still_draws(self):
        shaders = (shader_line("sh_bad", vertex="float4 main( : POSITION { return 0; }", pixel=PIXEL_COLOUR) +
                   shader_line("sh_empty", vertex="", pixel=PIXEL_COLOUR) +
                   shader_line("sh_none", vertex=None, pixel=None) +
                   # A text the compiler itself crashes on.
                   shader_line("sh_crash", vertex="struct VSOut { float4 pos : POSITION; };\n"
                               "uniform float4x4 VSOut main(float4 p : POSITION) { VSOut o; o.pos = p; return o; }",
                               pixel=PIXEL_COLOUR))
        draw = ("show_debug_message(string(shader_is_compiled(0)) + string(shader_is_compiled(1)) +"
                " string(shader_is_compiled(2)) + string(shader_is_compiled(3)));"
                "shader_is_compiled(4);"
                "draw_set_colour(c_red); draw_rectangle(0, 0, 15, 15, false);")
        # tw-pack refuses these; a game packed without its check still plays.
        picture, lines, r = self.play(shaders, draw, compile_check=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("0000", lines)
        self.assertEqual(self.pixel(picture, 8, 8), RED)
        log = "\n".join(r.debug_lines()) + r.stderr
        self.assertIn('Error in vertex shader "sh_bad":', log)
        self.assertIn('Invalid shader (is it marked as incompatible type for this target?) "sh_empty":', log)
        self.assertIn('Invalid shader (is it marked as incompatible type for this target?) "sh_none":', log)
        # The line alone does not say what is wrong: the next one does.
        self.assertIn('shader "sh_empty": it has a pixel stage but no vertex stage; a shader needs both', log)
        self.assertIn('shader "sh_none": it has neither a vertex nor a pixel stage in HLSL', log)
        self.assertIn('Error in vertex shader "sh_crash":\n\n the shader compiler failed on this text', log)
        self.assertIn("Illegal shader handle", log)

    def test_a_pixel_stage_that_fails_is_a_fatal_error_at_load(self):
        shaders = shader_line("sh_broken", pixel="float4 main() : COLOR0 { return undefined_thing; }")
        _, _, r = self.play(shaders, "", compile_check=False)
        self.assertNotEqual(r.returncode, 0)
        log = "\n".join(r.debug_lines()) + r.stderr
        self.assertIn('Error in fragment shader "sh_broken"', log)
        self.assertIn("FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_broken", log)


if __name__ == "__main__":
    import unittest
    unittest.main()
