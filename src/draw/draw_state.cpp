/*
 * Keeps the single drawing state and the script functions that read and change it. Script colours
 * have red in the low byte, while the state holds a device colour with red and blue swapped and
 * alpha on top, so setters convert on the way in and getters on the way out. Alpha is stored
 * twice, as its own byte and inside the colour, and the setters here keep the two equal. The
 * circle table starts out as zeros and is filled by setting a precision, so DrawState_Reset or a
 * precision call has to run before circles are drawn from it.
 */
#include "draw/draw_state.h"

#include "graphics/textures.h"

#include <cmath>

#include "draw/colour.h"
#include "draw/draw.h"
#include "draw/draw_builtins.h"
#include "graphics/frame.h"
#include "graphics/render_states.h"
#include "script/bind.h"
#include "script/convert.h"
#include "script/function_registry.h"
#include "script/value.h"

namespace {
namespace draw_state_local {

DrawState g_state;

constexpr float kPi = 3.1415927f;

using arg::Colour;
using arg::Flag;
using arg::Rounded;
using arg::Truncated;

// Drops the alpha byte, so scripts get back a plain colour such as they pass to draw_set_colour.
uint32_t DrawGetColour() { return Draw_GetColour() & 0xFFFFFFu; }

// The sum is made in 64 bits, so large channels do not overflow. Red 300 with green and blue 0
// gives 300, which reads back as red 44 and green 1.
double MakeColourRGB(Truncated red, Truncated green, Truncated blue) {
  // Unmasked, so a channel above 255 spills into the next.
  return double((int64_t(blue) * 256 + green) * 256 + red);
}

uint32_t MakeColourHSV(Rounded hue, Rounded saturation, Rounded value) {
  return Colour_HSVToInt(Colour_SetHSVBytes(hue, saturation, value));
}

// The three channel readers divide down to their byte and take the remainder: 0x8040FF gives red
// 255, green 64 and blue 128.
int32_t ColourGetRed(Rounded colour) { return colour % 256; }
int32_t ColourGetGreen(Rounded colour) { return colour / 256 % 256; }
int32_t ColourGetBlue(Rounded colour) { return colour / 65536 % 256; }
// Hue, saturation and value each run the whole conversion again and keep one part of it.
int ColourGetHue(Colour colour) { return Colour_GetHSV(colour).hue; }
int ColourGetSaturation(Colour colour) { return Colour_GetHSV(colour).saturation; }
int ColourGetValue(Colour colour) { return Colour_GetHSV(colour).value; }

// Forces the top byte to 255, so a plain clear is opaque whatever the script colour held there.
void DrawClear(Colour colour) { Draw_Clear(colour | 0xFF000000u); }

}  // namespace draw_state_local
}  // namespace

// Hands out the live state, not a copy. Code that writes alpha through it must also update the top
// byte of colour, as Draw_SetAlpha does.
DrawState& Draw_State() { return draw_state_local::g_state; }

// A fresh DrawState says precision 24 but has zeros for every sine and cosine, so the table must
// be computed again straight afterwards. The state is assigned in place, and references from
// Draw_State stay valid.
void DrawState_Reset() {
  draw_state_local::g_state = DrawState{};
  Draw_ResetCirclePrecision();
}

void Draw_SetColour(uint32_t colour) {
  draw_state_local::g_state.colour = Colour_ToARGB(colour, draw_state_local::g_state.alpha);
}

void Draw_SetAlpha(float alpha) {
  using namespace draw_state_local;
  // Every comparison with NaN is false, so the negated test catches it where alpha < 0 would let
  // it through to the integer conversion.
  if (!(alpha >= 0.0f)) alpha = 0.0f;  // NaN too
  if (alpha > 1.0f) alpha = 1.0f;
  // Reading back is not exact: 0.5 is stored as 127, and Draw_GetAlpha then returns 127 / 255,
  // about 0.498.
  g_state.alpha = uint32_t(Real_ToInt32(alpha * 255.0f));
  g_state.colour = Colour_SetAlphaByte(g_state.colour, g_state.alpha);
}

// Alpha and green stay in place while red and blue change sides: 0x80FF0000 becomes 0x800000FF.
uint32_t Draw_GetColour() {
  uint32_t c = draw_state_local::g_state.colour;
  return (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
}

double Draw_GetAlpha() { return draw_state_local::g_state.alpha / 255.0; }

void Draw_Clear(uint32_t colour) { Graphics_Clear(colour, 1.0f, 0, 7); }

void Draw_ClearAlpha(uint32_t colour, float alpha) {
  // Bits above the colour would otherwise spill into the alpha byte.
  Draw_Clear((colour & 0xFFFFFFu) | Colour_AlphaToByte(alpha) << 24);
}

// A missing font is not reported. The state falls back to -1, and the built-in font is requested
// at once so that -1 has something to stand for.
void Text_SetFont(int32_t font) {
  if (Font_Exists(font)) {
    draw_state_local::g_state.font = font;
  } else {
    draw_state_local::g_state.font = -1;
    Text_CreateDefaultFont();
  }
}

void Text_SetHAlign(int32_t align) { draw_state_local::g_state.halign = align == 1 || align == 2 ? align : 0; }
void Text_SetVAlign(int32_t align) { draw_state_local::g_state.valign = align == 1 || align == 2 ? align : 0; }

void Draw_SetCirclePrecision(int precision) {
  if (precision < 4) precision = 4;
  if (precision > CircleTable::kMaxPrecision) precision = CircleTable::kMaxPrecision;
  // Rounding after the clamp cannot leave the range, since both limits are multiples of 4: 30
  // becomes 28, and 5 becomes 4.
  precision &= ~3;
  CircleTable& c = draw_state_local::g_state.circle;
  c.precision = precision;
  // Runs to precision inclusive, which is why the arrays have one extra element. The last entry is
  // the full turn, so a drawer can go from i to i + 1 without wrapping. At 24, entry 6 is a
  // quarter turn.
  for (int i = 0; i <= precision; ++i) {
    float a = float(2 * i) * draw_state_local::kPi / float(precision);
    c.cos[i] = std::cos(a);
    c.sin[i] = std::sin(a);
  }
}

int Draw_GetCirclePrecision() { return draw_state_local::g_state.circle.precision; }
void Draw_ResetCirclePrecision() { Draw_SetCirclePrecision(24); }

// The Direct_ calls go through the ordinary setters, so the same clamping and fallbacks apply as
// for scripts.
void Direct_DrawSetColour(int32_t colour) { Draw_SetColour(uint32_t(colour)); }
void Direct_DrawSetAlpha(float alpha) { Draw_SetAlpha(alpha); }
void Direct_DrawSetHAlign(int32_t align) { Text_SetHAlign(align); }
void Direct_DrawSetVAlign(int32_t align) { Text_SetVAlign(align); }

void Draw_InstallTextureHooks() {
  // Quads drawn from texture pages read the draw alpha and corner-id switch.
  Texture_SetDrawHooks({[] { return float(Draw_GetAlpha()); }, [] { return Draw_State().cornerId; }});
}

// Both spellings of a name share one handler. draw_get_colour is bound to the masked
// DrawGetColour, not to Draw_GetColour, whose result includes alpha.
std::span<const NamedBuiltin> Draw_StateBuiltins() {
  using namespace draw_state_local;
  // Blend factors and the alpha reference are read as colours are: the
  // rounded number's bits.
  static const NamedBuiltin kEntries[] = {
      BindAs<Draw_SetColour, arg::Colour>("draw_set_color"),
      BindAs<Draw_SetColour, arg::Colour>("draw_set_colour"),
      Bind<DrawGetColour>("draw_get_color"),
      Bind<DrawGetColour>("draw_get_colour"),
      Bind<Draw_SetAlpha>("draw_set_alpha"),
      Bind<Draw_GetAlpha>("draw_get_alpha"),
      Bind<MakeColourRGB>("make_color"),
      Bind<MakeColourRGB>("make_colour"),
      Bind<MakeColourRGB>("make_color_rgb"),
      Bind<MakeColourRGB>("make_colour_rgb"),
      Bind<MakeColourHSV>("make_color_hsv"),
      Bind<MakeColourHSV>("make_colour_hsv"),
      Bind<ColourGetRed>("color_get_red"),
      Bind<ColourGetRed>("colour_get_red"),
      Bind<ColourGetGreen>("color_get_green"),
      Bind<ColourGetGreen>("colour_get_green"),
      Bind<ColourGetBlue>("color_get_blue"),
      Bind<ColourGetBlue>("colour_get_blue"),
      Bind<ColourGetHue>("color_get_hue"),
      Bind<ColourGetHue>("colour_get_hue"),
      Bind<ColourGetSaturation>("color_get_saturation"),
      Bind<ColourGetSaturation>("colour_get_saturation"),
      Bind<ColourGetValue>("color_get_value"),
      Bind<ColourGetValue>("colour_get_value"),
      BindAs<Colour_Merge, arg::Colour, arg::Colour, double>("merge_color"),
      BindAs<Colour_Merge, arg::Colour, arg::Colour, double>("merge_colour"),
      Bind<DrawClear>("draw_clear"),
      BindAs<Draw_ClearAlpha, arg::Colour, float>("draw_clear_alpha"),
      BindAs<Draw_SetCirclePrecision, arg::Rounded>("draw_set_circle_precision"),
      BindAs<Text_SetFont, arg::Rounded>("draw_set_font"),
      BindAs<Text_SetHAlign, arg::Rounded>("draw_set_halign"),
      BindAs<Text_SetVAlign, arg::Rounded>("draw_set_valign"),
      BindAs<RenderState_SetBlendMode, arg::Rounded>("draw_set_blend_mode"),
      BindAs<RenderState_SetBlendModeExt, arg::Colour, arg::Colour>("draw_set_blend_mode_ext"),
      BindAs<RenderState_SetColorWriteEnable, arg::Flag, arg::Flag, arg::Flag, arg::Flag>(
          "draw_set_color_write_enable"),
      BindAs<RenderState_SetAlphaTest, arg::Flag>("draw_set_alpha_test"),
      Bind<RenderState_GetAlphaTest>("draw_get_alpha_test"),
      BindAs<RenderState_SetAlphaTestRef, arg::Colour>("draw_set_alpha_test_ref_value"),
      Bind<RenderState_GetAlphaTestRef>("draw_get_alpha_test_ref_value"),
  };
  return kEntries;
}
