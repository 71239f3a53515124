// The drawing actions: sprites, backgrounds, text, shapes, the score, lives
// and health displays, the high-score table, the drawing colour and font,
// and the one-call effects. Under the relative flag every coordinate given
// is taken from self's position.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "actions/action_args.h"
#include "actions/action_group.h"
#include "actions/actions.h"
#include "core/instances.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "draw/draw.h"
#include "draw/draw_builtins.h"
#include "draw/primitives.h"
#include "draw/text.h"
#include "particles/particle_effects.h"
#include "script/bind.h"
#include "script/errors.h"
#include "sprites/backgrounds.h"
#include "sprites/sprites.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
// The longest text the value, score and lives displays draw, in bytes.
constexpr size_t kShownTextMax = 1023;
// Enough life images to cross any screen; a huge lives count must not stall
// the draw event.
constexpr int32_t kLifeImagesMax = 65536;

float X(const CObjInstance* self, double x) { return float(Action_GetRelative() && self ? x + self->x : x); }
float Y(const CObjInstance* self, double y) { return float(Action_GetRelative() && self ? y + self->y : y); }

// A string as it is, anything else as the text built-ins show it; nothing
// when the call gave no value.
std::string Shown(const ScriptValue& value, bool given) {
  if (!given) return "";
  return value.IsString() ? std::string(value.Text()) : Text_FormatValue(value);
}

// At most `max` bytes, cut before a character, never inside one.
std::string_view CutAt(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The value display's number: whole values as integers, others with two
// decimals in ten places. A whole value past 32 bits prints all its digits
// (and infinities as "inf"), NaN as "nan", so no value reaches an integer
// conversion it does not fit.
std::string VariableText(double value) {
  char buffer[400];  // the widest double printed in full is 309 digits
  if (std::isnan(value)) {
    std::snprintf(buffer, sizeof buffer, "%10s", "nan");
  } else if (value == std::nearbyint(value)) {
    if (value >= INT32_MIN && value <= INT32_MAX) std::snprintf(buffer, sizeof buffer, "%d", int32_t(value));
    else std::snprintf(buffer, sizeof buffer, "%.0f", value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%10.2f", value);
  }
  return buffer;
}

// A caption and a count; a long caption is cut so the count stays whole.
std::string CaptionedCount(const char* caption, int32_t count) {
  const std::string number = std::to_string(count);
  return std::string(CutAt(caption, kShownTextMax - number.size())) + number;
}

void DrawShown(const CObjInstance* self, double x, double y, const std::string& text) {
  Text_Draw(X(self, x), Y(self, y), std::string(CutAt(text, kShownTextMax)).c_str(), -1, -1);
}

void DrawSprite(arg::Self self, arg::Rounded index, double x, double y, double subimage) {
  CSprite* sprite = Sprite_Get(index);
  if (!sprite) return Action_Report("Trying to draw a non-existing sprite.");
  if (subimage < 0) subimage = self ? self->image_index : 0;
  sprite->DrawExt(Real_ToInt32(std::floor(subimage)), X(self, x), Y(self, y), 1, 1, 0, kWhite, 1);
}

void DrawBackground(arg::Self self, arg::Rounded index, double x, double y, arg::HalfFlag tiled) {
  CBackgroundImage* background = Background_Get(index);
  if (!background) return Action_Report("Trying to draw a non-existing background.");
  const float width = g_Run.room ? float(g_Run.room->width) : 0.0f;
  const float height = g_Run.room ? float(g_Run.room->height) : 0.0f;
  background->DrawTiled(X(self, x), Y(self, y), 1, 1, tiled, tiled, 0, 0, width, height, kWhite, 1);
}

void DrawText(arg::Self self, const ScriptValue& text, double x, double y, arg::Count count) {
  Text_Draw(X(self, x), Y(self, y), Shown(text, count > 0).c_str(), -1, -1);
}

void DrawTextTransformed(arg::Self self, const ScriptValue& text, double x, double y, float xscale, float yscale,
                         float angle, arg::Count count) {
  Text_DrawTransformed(X(self, x), Y(self, y), Shown(text, count > 0).c_str(), -1, -1, xscale, yscale, angle);
}

// The four corners of the shape actions, relative when the flag says so.
struct Box {
  float x1, y1, x2, y2;
};

Box Corners(const CObjInstance* self, double x1, double y1, double x2, double y2) {
  return {X(self, x1), Y(self, y1), X(self, x2), Y(self, y2)};
}

void DrawRectangle(arg::Self self, double x1, double y1, double x2, double y2, arg::HalfFlag outline) {
  const Box b = Corners(self, x1, y1, x2, y2);
  Draw_Rectangle(b.x1, b.y1, b.x2, b.y2, outline);
}

void DrawGradientHor(arg::Self self, double x1, double y1, double x2, double y2, arg::Colour c1, arg::Colour c2) {
  const Box b = Corners(self, x1, y1, x2, y2);
  Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c2, c2, c1, false);
}

void DrawGradientVert(arg::Self self, double x1, double y1, double x2, double y2, arg::Colour c1, arg::Colour c2) {
  const Box b = Corners(self, x1, y1, x2, y2);
  Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c1, c2, c2, false);
}

void DrawEllipse(arg::Self self, double x1, double y1, double x2, double y2, arg::HalfFlag outline) {
  const Box b = Corners(self, x1, y1, x2, y2);
  Draw_Ellipse(b.x1, b.y1, b.x2, b.y2, outline);
}

void DrawEllipseGradient(arg::Self self, double x1, double y1, double x2, double y2, arg::Colour c1,
                         arg::Colour c2) {
  const Box b = Corners(self, x1, y1, x2, y2);
  Draw_EllipseColour(b.x1, b.y1, b.x2, b.y2, c1, c2, false);
}

void DrawLine(arg::Self self, double x1, double y1, double x2, double y2) {
  const Box b = Corners(self, x1, y1, x2, y2);
  Draw_Line(b.x1, b.y1, b.x2, b.y2);
}

void DrawArrow(arg::Self self, double x1, double y1, double x2, double y2, float size) {
  const Box b = Corners(self, x1, y1, x2, y2);
  Draw_Arrow(b.x1, b.y1, b.x2, b.y2, size);
}

void DrawVariable(arg::Self self, const ScriptValue& value, double x, double y) {
  DrawShown(self, x, y, value.IsString() ? std::string(value.Text()) : VariableText(ReadReal(value)));
}

void DrawScore(arg::Self self, double x, double y, const char* caption) {
  DrawShown(self, x, y, CaptionedCount(caption, g_Run.score));
}

void DrawLife(arg::Self self, double x, double y, const char* caption) {
  DrawShown(self, x, y, CaptionedCount(caption, g_Run.lives));
}

void DrawLifeImages(arg::Self self, double x, double y, arg::Rounded index) {
  CSprite* sprite = Sprite_Get(index);
  if (!sprite) return;
  const float left = X(self, x), top = Y(self, y);
  const int32_t count = std::min(g_Run.lives, kLifeImagesMax);
  for (int32_t i = 0; i < count; ++i)
    sprite->DrawExt(0, left + float(i) * float(sprite->width), top, 1, 1, 0, kWhite, 1);
}

struct HealthColours {
  uint32_t back, minimum, middle, maximum;
};

// By index: the back and the bar's colours at 0, 50 and 100.
constexpr std::array<HealthColours, 18> kHealthColours = {{
    {0x000000, 0x0000FF, 0x00FFFF, 0x00FF00},
    {0x000000, 0x000000, 0x808080, 0xFFFFFF},
    {0x808080, 0x000000, 0x000000, 0x000000},
    {0xC0C0C0, 0x808080, 0x808080, 0x808080},
    {0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0},
    {0x000080, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
    {0x008000, 0x000080, 0x000080, 0x000080},
    {0x008080, 0x008000, 0x008000, 0x008000},
    {0x800000, 0x008080, 0x008080, 0x008080},
    {0x800080, 0x800000, 0x800000, 0x800000},
    {0x808000, 0x800080, 0x800080, 0x800080},
    {0x0000FF, 0x808000, 0x808000, 0x808000},
    {0x00FF00, 0x0000FF, 0x0000FF, 0x0000FF},
    {0x00FFFF, 0x00FF00, 0x00FF00, 0x00FF00},
    {0xFF0000, 0x00FFFF, 0x00FFFF, 0x00FFFF},
    {0xFF00FF, 0xFF0000, 0xFF0000, 0xFF0000},
    {0xFFFF00, 0xFF00FF, 0xFF00FF, 0xFF00FF},
    {0x000000, 0xFFFF00, 0xFFFF00, 0xFFFF00},
}};

HealthColours HealthEntry(int32_t index) {
  if (index < 0 || index >= int32_t(kHealthColours.size())) return {};
  return kHealthColours[size_t(index)];
}

// The back colour's index is also its switch: "none" is index 0.
void DrawHealth(arg::Self self, double x1, double y1, double x2, double y2, const ScriptValue& back,
                arg::Rounded bar) {
  const Box b = Corners(self, x1, y1, x2, y2);
  const HealthColours colours = HealthEntry(bar);
  Draw_Healthbar(b.x1, b.y1, b.x2, b.y2, float(g_Run.health), HealthEntry(ReadRounded(back)).back, colours.minimum,
                 colours.middle, colours.maximum, 0, ReadHalfFlag(back), true);
}

// Stands for draw_highscore over a box at the room's middle; the action's
// own values mean nothing here.
TW_BUILTIN(action_highscore_show) {
  static const BuiltinHandler draw = BuiltinFamily_Find(Draw_HighScoreBuiltins(), "draw_highscore");
  if (!draw) return;
  const int32_t halfW = g_Run.room ? g_Run.room->width / 2 : 0;
  const int32_t halfH = g_Run.room ? g_Run.room->height / 2 : 0;
  ScriptValue box[4] = {ScriptValue::FromReal(halfW - 100), ScriptValue::FromReal(halfH - 100),
                        ScriptValue::FromReal(halfW + 100), ScriptValue::FromReal(halfH + 100)};
  ScriptValue ignored;
  draw(&ignored, self, other, 4, box);
}

void SetFont(arg::Rounded font, arg::Rounded align) {
  Text_SetFont(font);
  Text_SetHAlign(align);
}

void Effect(arg::Self self, arg::Rounded kind, double x, double y, arg::Rounded size, arg::Colour colour,
            arg::HalfFlag above) {
  Effect_Create(!above, kind, X(self, x), Y(self, y), size, colour);
}

const NamedBuiltin kDraw[] = {
    Bind<DrawVariable>("action_draw_variable"),
    Bind<DrawScore>("action_draw_score"),
    BindRaw("action_highscore_show", action_highscore_show, 11),
    Bind<DrawLife>("action_draw_life"),
    Bind<DrawLifeImages>("action_draw_life_images"),
    Bind<DrawHealth>("action_draw_health"),
    Bind<DrawSprite>("action_draw_sprite"),
    Bind<DrawBackground>("action_draw_background"),
    Bind<DrawText>("action_draw_text"),
    Bind<DrawTextTransformed>("action_draw_text_transformed"),
    Bind<DrawRectangle>("action_draw_rectangle"),
    Bind<DrawGradientHor>("action_draw_gradient_hor"),
    Bind<DrawGradientVert>("action_draw_gradient_vert"),
    Bind<DrawEllipse>("action_draw_ellipse"),
    Bind<DrawEllipseGradient>("action_draw_ellipse_gradient"),
    Bind<DrawLine>("action_draw_line"),
    Bind<DrawArrow>("action_draw_arrow"),
    BindAs<Draw_SetColour, arg::Colour>("action_color"),
    BindAs<Draw_SetColour, arg::Colour>("action_colour"),
    Bind<SetFont>("action_font"),
    Bind<Effect>("action_effect"),
};

}  // namespace

std::span<const NamedBuiltin> Action_DrawBuiltins() { return kDraw; }
