// The text family of the drawing group: draw_text and its forms, and the
// string measures.
#include <string>

#include "draw/draw_builtins.h"
#include "draw/text.h"
#include "script/bind.h"

namespace {

using arg::Colour;
using arg::Count;
using arg::Rounded;

// What the value at `position` shows: a string as it is, anything else
// formatted, nothing when the call stops before it.
std::string Shown(const ScriptValue& value, Count count, int position) {
  // Positions count from 0, so an argument is there when its position is below the number passed.
  if (position >= count) return "";
  return value.IsString() ? std::string(value.Text()) : Text_FormatValue(value);
}

void DrawText(float x, float y, const ScriptValue& text, Count count) {
  // The temporary string lives until the end of the full expression, so its characters stay valid
  // throughout Text_Draw. Position 2 is the text, after x and y; the two -1 ask for the font's
  // line height and no wrapping.
  Text_Draw(x, y, Shown(text, count, 2).c_str(), -1, -1);
}

void DrawTextExt(float x, float y, const ScriptValue& text, Rounded separation, Rounded width, Count count) {
  // Negative values from the script keep their meaning in the layout: line height for the
  // separation, no wrapping for the width.
  Text_Draw(x, y, Shown(text, count, 2).c_str(), separation, width);
}

void DrawTextTransformed(float x, float y, const ScriptValue& text, float xScale, float yScale, float angle,
                         Count count) {
  // yScale also stretches the distance between lines, not just the characters.
  Text_DrawTransformed(x, y, Shown(text, count, 2).c_str(), -1, -1, xScale, yScale, angle);
}

void DrawTextExtTransformed(float x, float y, const ScriptValue& text, Rounded separation, Rounded width,
                            float xScale, float yScale, float angle, Count count) {
  // Wrapping is done on unscaled advances, so a width of 100 at an xScale of 2 allows lines about
  // 200 wide on screen.
  Text_DrawTransformed(x, y, Shown(text, count, 2).c_str(), separation, width, xScale, yScale, angle);
}

void DrawTextColour(float x, float y, const ScriptValue& text, Colour c1, Colour c2, Colour c3, Colour c4,
                    float alpha, Count count) {
  // The alpha given here is used in place of the draw state's alpha, and the four colours start
  // over on each line.
  Text_DrawColour(x, y, Shown(text, count, 2).c_str(), -1, -1, c1, c2, c3, c4, alpha);
}

void DrawTextExtColour(float x, float y, const ScriptValue& text, Rounded separation, Rounded width, Colour c1,
                       Colour c2, Colour c3, Colour c4, float alpha, Count count) {
  // Separation and width decide only the layout; the colours are spread over each resulting line,
  // however short it is.
  Text_DrawColour(x, y, Shown(text, count, 2).c_str(), separation, width, c1, c2, c3, c4, alpha);
}

void DrawTextTransformedColour(float x, float y, const ScriptValue& text, float xScale, float yScale, float angle,
                               Colour c1, Colour c2, Colour c3, Colour c4, float alpha, Count count) {
  // Lays out as draw_text_transformed does, with the colours and alpha of the call.
  Text_DrawTransformedColour(x, y, Shown(text, count, 2).c_str(), -1, -1, xScale, yScale, angle, c1, c2, c3, c4,
                             alpha);
}

void DrawTextExtTransformedColour(float x, float y, const ScriptValue& text, Rounded separation, Rounded width,
                                  float xScale, float yScale, float angle, Colour c1, Colour c2, Colour c3,
                                  Colour c4, float alpha, Count count) {
  // The full form: the other drawing calls fix some of these arguments or take colour and alpha
  // from the draw state.
  Text_DrawTransformedColour(x, y, Shown(text, count, 2).c_str(), separation, width, xScale, yScale, angle, c1, c2,
                             c3, c4, alpha);
}

// A real measures as the text draw_text shows for it.
int StringWidth(const ScriptValue& text, Count count) { return Text_Width(Shown(text, count, 0).c_str(), -1, -1); }
// The text is argument 0 in the measuring calls, not 2 as in the drawing ones.
int StringHeight(const ScriptValue& text, Count count) { return Text_Height(Shown(text, count, 0).c_str(), -1, -1); }
int StringWidthExt(const ScriptValue& text, Rounded separation, Rounded width, Count count) {
  // The separation is accepted so that both measures take the same arguments, but it has no effect
  // on the width.
  return Text_Width(Shown(text, count, 0).c_str(), separation, width);
}
int StringHeightExt(const ScriptValue& text, Rounded separation, Rounded width, Count count) {
  // The width matters here because wrapping decides how many lines are counted.
  return Text_Height(Shown(text, count, 0).c_str(), separation, width);
}

}  // namespace

std::span<const NamedBuiltin> Draw_TextBuiltins() {
  // Static, so the returned span stays valid after the call. Both spellings of "colour" bind the
  // same function and must be kept in step.
  static const NamedBuiltin kEntries[] = {
      Bind<StringWidth>("string_width"),
      Bind<StringHeight>("string_height"),
      Bind<StringWidthExt>("string_width_ext"),
      Bind<StringHeightExt>("string_height_ext"),
      Bind<DrawText>("draw_text"),
      Bind<DrawTextExt>("draw_text_ext"),
      Bind<DrawTextTransformed>("draw_text_transformed"),
      Bind<DrawTextExtTransformed>("draw_text_ext_transformed"),
      Bind<DrawTextColour>("draw_text_color"),
      Bind<DrawTextColour>("draw_text_colour"),
      Bind<DrawTextTransformedColour>("draw_text_transformed_color"),
      Bind<DrawTextTransformedColour>("draw_text_transformed_colour"),
      Bind<DrawTextExtColour>("draw_text_ext_color"),
      Bind<DrawTextExtColour>("draw_text_ext_colour"),
      Bind<DrawTextExtTransformedColour>("draw_text_ext_transformed_color"),
      Bind<DrawTextExtTransformedColour>("draw_text_ext_transformed_colour"),
  };
  return kEntries;
}
