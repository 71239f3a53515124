"""Extreme numbers from scripts and playback files at surfaces, views,
texture stages and shader uniforms: each case must run to a normal end,
and the sanitizer build fails it on any report of undefined behaviour."""

import struct

from twtest import RunnerTest, quoted

FRAME_SIZE = 2939
INT_MIN, INT_MAX = -2147483648, 2147483647

IMAGES = ("PAGE width=8 height=8 fill=0x00FF00FF\n"
          "ENTRY width=8 height=8 page=0\n"
          'SPRITE "spr" width=8 height=8 right=7 bottom=7 frames=0\n')

# A pixel stage with an int uniform, so float setters convert into it.
VERTEX = """
struct VSIn { float4 pos : POSITION; float4 col : COLOR0; };
struct VSOut { float4 pos : POSITION; float4 col : COLOR0; };
uniform float4x4 tw_Matrices[5];
VSOut main(VSIn i) { VSOut o; o.pos = mul(tw_Matrices[4], float4(i.pos.xyz, 1.0)); o.col = i.col; return o; }
"""
PIXEL_INT = """
uniform int k;
uniform float4 f;
float4 main(float4 col : COLOR0) : COLOR0 { return float4(float(k), f.y, 0.0, 1.0); }
"""
SHADER = f'SHADER "sh" vertex="{quoted(VERTEX)}" pixel="{quoted(PIXEL_INT)}"\n'

# The language has no exponent literals: huge reals and NaN are made.
NAN = "big = power(10, 300); n = big * big; n = n - n;"  # inf - inf

# Views whose ports, sizes and borders sit at the ends of the int range.
EXTREME_VIEWS = (
    f"view_xport[0] = {INT_MIN}; view_yport[0] = {INT_MIN}; view_wport[0] = {INT_MAX}; view_hport[0] = 16;"
    f"view_xview[0] = {INT_MIN}; view_yview[0] = {INT_MAX}; view_wview[0] = 2000000; view_hview[0] = 2000000;"
    f"view_angle[0] = 30; view_hborder[0] = {INT_MIN}; view_vborder[0] = {INT_MAX};"
    f"view_hspeed[0] = {INT_MAX}; view_vspeed[0] = {INT_MAX}; view_object[0] = o;"
    f"view_xport[1] = 2; view_yport[1] = {INT_MAX}; view_wport[1] = {INT_MAX}; view_hport[1] = {INT_MAX};"
    f"view_xview[1] = {INT_MAX}; view_wview[1] = {INT_MAX}; view_hview[1] = 10;"
    f"view_hborder[1] = {INT_MAX}; view_object[1] = o;")
VIEWS = ("  VIEW 0 visible=1 xview=0 yview=0 wview=32 hview=32 xport=0 yport=0 wport=32 hport=32\n"
         "  VIEW 1 visible=1 xview=0 yview=0 wview=32 hview=32 xport=32 yport=0 wport=32 hport=32\n")

# Reads of the mouse through the window, the views and the GUI layer.
MOUSE_READS = ('show_debug_message(string(mouse_x) + " " + string(mouse_y) + " "'
               ' + string(window_mouse_get_x()) + " " + string(window_view_mouse_get_x(0)) + " "'
               ' + string(window_view_mouse_get_y(1)) + " " + string(window_views_mouse_get_x()) + " "'
               ' + string(device_mouse_x(0)) + " " + string(device_mouse_y(0)));')

CASES = [
    # name, create code, draw code, with views
    ("surface_copy_part at the int ends",
     NAN + "s = surface_create(8, 8); t = surface_create(8, 8);",
     f"surface_copy_part(s, {INT_MIN}, {INT_MIN}, t, 0, 0, {INT_MAX}, {INT_MAX});"
     f"surface_copy_part(s, {INT_MIN}, 0, t, {INT_MIN}, 0, {INT_MIN}, 8);"
     f"surface_copy_part(s, 0, {INT_MIN}, t, 0, {INT_MAX}, 8, {INT_MIN});"
     f"surface_copy_part(s, -4, -4, t, {INT_MIN}, {INT_MIN}, {INT_MAX}, {INT_MAX});"
     f"surface_copy_part(s, big, -big, t, -big, big, big, -big);"
     f"surface_copy(s, {INT_MIN}, {INT_MIN}, t); surface_copy(s, big, -big, t);", False),
    ("texel sizes of reals out of range",
     NAN,
     "a = texture_get_texel_width(big) + texture_get_texel_height(-big)"
     " + texture_get_texel_width(n) + texture_get_texel_height(power(10, 19))"
     " + texture_get_texel_width(-power(10, 19));", False),
    ("texture stages of reals out of range",
     NAN,
     "texture_set_stage(0, big); texture_set_stage(0, -big); texture_set_stage(big, big);"
     "texture_set_stage(-big, 0); texture_set_stage(n, n); texture_set_stage(1, power(10, 19));"
     "texture_set_stage(0, -1);",
     False),
    ("shader uniforms of NaN and reals out of range",
     NAN,
     'shader_set(sh); k = shader_get_uniform(sh, "k"); f = shader_get_uniform(sh, "f");'
     "shader_set_uniform_f(k, n); draw_rectangle(0, 0, 4, 4, false);"
     "shader_set_uniform_f(k, big); shader_set_uniform_f(k, -big, n, big, -big);"
     "shader_set_uniform_i(k, n); shader_set_uniform_i(k, big, -big, n, power(10, 19));"
     "shader_set_uniform_i(f, n, big, -big, n); shader_set_uniform_f(f, n, big, -big, n);"
     "shader_set_uniform_i(n, 1); shader_set_uniform_f(big, 1);"
     "draw_rectangle(0, 0, 4, 4, false); shader_reset();", False),
    ("views at the int ends",
     EXTREME_VIEWS,
     "draw_sprite(spr, 0, x, y); " + MOUSE_READS, True),
]


def mouse_frame(x, y, released=False):
    """One playback step: the mouse at (x, y), the left button let go when
    asked (which the overlay's click gesture reads)."""
    data = bytearray(FRAME_SIZE)
    struct.pack_into("<iiii", data, 2923, x, y, x, y)  # cursor_x, cursor_y, mouse_x, mouse_y
    if released:
        data[2883] = 1  # mouse_released, device 0, left button
    return bytes(data)


class HostileSurfaces(RunnerTest):
    def game(self, create, draw, views):
        room_views = VIEWS if views else ""
        return (f'GEN8 name="H" display="H" width=64 height=48\nOPTN\n' + IMAGES + SHADER +
                'OBJECT "o"\n'
                f'  EVENT ev_create 0 text="{quoted(create)}"\n'
                f'  EVENT ev_draw 0 text="{quoted(draw)}"\n'
                f'  EVENT ev_draw 64 text="{quoted(draw)}"\n'
                "END\n"
                f'ROOM "r" width=64 height=48 colour=0 flags={1 if views else 0}\n'
                "  INSTANCE x=4 y=4 object=0\n" + room_views + "END\n")

    def test_extreme_arguments_end_normally(self):
        for name, create, draw, views in CASES:
            with self.subTest(name):
                game = self.pack(self.game(create, draw, views))
                self.run_bounded(["-game", game], memory_mb=4096, seconds=60)

    def test_playback_of_extreme_mouse_positions_ends_normally(self):
        # The mouse at each end of the int range, clicking, with views that
        # map the window to the room and a cursor sprite drawn where it is.
        positions = [(INT_MIN, INT_MIN), (INT_MAX, INT_MAX), (INT_MIN, INT_MAX), (INT_MAX, INT_MIN),
                     (INT_MIN, 0), (0, INT_MIN)]
        playback = b"".join(mouse_frame(x, y, released=True) for x, y in positions)
        self.write("mouse.rec", playback)
        self.env["TARNWICKE_FRAMES"] = str(len(positions) + 1)
        draw = "draw_sprite(spr, 0, x, y); " + MOUSE_READS
        for views in (False, True):
            with self.subTest(views=views):
                game = self.pack(self.game("cursor_sprite = spr;", draw, views))
                self.run_bounded(["-game", game, "-playback", "mouse.rec"], memory_mb=4096, seconds=60)


if __name__ == "__main__":
    import unittest
    unittest.main()
