// The shape family of the drawing group: the shapes, draw_path and the
// free-form primitives. Coordinates, sizes and amounts stay reals, colours
// are rounded, and outline, up, showback, showborder and absolute hold from
// 0.5 up.
#include <span>

#include "core/paths.h"
#include "draw/colour.h"
#include "draw/draw_builtins.h"
#include "draw/primitives.h"
#include "script/bind.h"
#include "script/errors.h"

namespace {
namespace shape_builtins_local {

using arg::Colour;
using arg::HalfFlag;
using arg::Rounded;

// Corners of the rounded rectangles the built-ins draw.
constexpr float kRoundCorner = 10;

// Scripts give no corner size for this shape, so both measures are fixed at 10. A smaller box
// needs no check here, since the primitive caps the corners at the box.
void RoundRect(float x1, float y1, float x2, float y2, HalfFlag outline) {
  Draw_RoundRect(x1, y1, x2, y2, kRoundCorner, kRoundCorner, outline);
}

// colour1 goes to the centre and colour2 to the edge. The corner size is the same as in RoundRect,
// so the plain and the coloured shape round alike over the same box.
void RoundRectColour(float x1, float y1, float x2, float y2, Colour colour1, Colour colour2, HalfFlag outline) {
  Draw_RoundRectColour(x1, y1, x2, y2, kRoundCorner, kRoundCorner, colour1, colour2, outline);
}

void Healthbar(float x1, float y1, float x2, float y2, float amount, Colour back, Colour minColour, Colour maxColour,
               Rounded direction, HalfFlag showBack, HalfFlag showBorder) {
  // Scripts name only the two end colours while the primitive wants three, so the middle one is
  // merged from both at weight 0.5. The order here is back, minimum, middle, maximum; a swapped
  // pair would still compile. direction goes on unchecked because the primitive takes anything
  // outside 0 to 3 as 0.
  Draw_Healthbar(x1, y1, x2, y2, amount, back, minColour, Colour_Merge(minColour, maxColour, 0.5), maxColour,
                 direction, showBack, showBorder);
}

// The index is rounded before the lookup, so 2.4 finds path 2. Draw_Path builds its strip in the
// shared free-form list, so a script calling this between the begin and end of a primitive loses
// the vertices gathered so far.
void DrawPath(Rounded index, float x, float y, HalfFlag absolute) {
  const CMotionPath* path = Path_Get(index);
  // Leaving here keeps the null pointer from being dereferenced below and the free-form list as it
  // was.
  if (!path) return Error_ReportRuntime(ErrorSeverity::kError, "Trying to drawn non-existing path.");
  Draw_Path(*path, x, y, absolute);
}

// -1 selects no texture. The textured built-in binds Draw_PrimitiveBegin directly and passes the
// script's texture number instead.
void PrimitiveBegin(Rounded kind) { Draw_PrimitiveBegin(kind, -1); }

}  // namespace shape_builtins_local
}  // namespace

// BindAs spells out the script-side types where a primitive takes a bare bool or integer, which is
// what brings in the rounding and the 0.5 threshold. Entries paired as color and colour bind one
// function with one type list, so change both together.
std::span<const NamedBuiltin> Draw_ShapeBuiltins() {
  static const NamedBuiltin kEntries[] = {
      Bind<Draw_Point>("draw_point"),
      Bind<Draw_Line>("draw_line"),
      Bind<Draw_LineWidth>("draw_line_width"),
      BindAs<Draw_Rectangle, float, float, float, float, arg::HalfFlag>("draw_rectangle"),
      Bind<shape_builtins_local::RoundRect>("draw_roundrect"),
      BindAs<Draw_Triangle, float, float, float, float, float, float, arg::HalfFlag>("draw_triangle"),
      BindAs<Draw_Circle, float, float, float, arg::HalfFlag>("draw_circle"),
      BindAs<Draw_Ellipse, float, float, float, float, arg::HalfFlag>("draw_ellipse"),
      Bind<Draw_Arrow>("draw_arrow"),
      BindAs<Draw_Button, float, float, float, float, arg::HalfFlag>("draw_button"),
      Bind<shape_builtins_local::Healthbar>("draw_healthbar"),
      Bind<shape_builtins_local::DrawPath>("draw_path"),
      BindAs<Draw_PointColour, float, float, arg::Colour>("draw_point_color"),
      BindAs<Draw_PointColour, float, float, arg::Colour>("draw_point_colour"),
      BindAs<Draw_LineColour, float, float, float, float, arg::Colour, arg::Colour>("draw_line_color"),
      BindAs<Draw_LineColour, float, float, float, float, arg::Colour, arg::Colour>("draw_line_colour"),
      BindAs<Draw_LineWidthColour, float, float, float, float, float, arg::Colour, arg::Colour>(
          "draw_line_width_color"),
      BindAs<Draw_LineWidthColour, float, float, float, float, float, arg::Colour, arg::Colour>(
          "draw_line_width_colour"),
      BindAs<Draw_RectangleColour, float, float, float, float, arg::Colour, arg::Colour, arg::Colour, arg::Colour,
             arg::HalfFlag>("draw_rectangle_color"),
      BindAs<Draw_RectangleColour, float, float, float, float, arg::Colour, arg::Colour, arg::Colour, arg::Colour,
             arg::HalfFlag>("draw_rectangle_colour"),
      Bind<shape_builtins_local::RoundRectColour>("draw_roundrect_color"),
      Bind<shape_builtins_local::RoundRectColour>("draw_roundrect_colour"),
      BindAs<Draw_TriangleColour, float, float, float, float, float, float, arg::Colour, arg::Colour, arg::Colour,
             arg::HalfFlag>("draw_triangle_color"),
      BindAs<Draw_TriangleColour, float, float, float, float, float, float, arg::Colour, arg::Colour, arg::Colour,
             arg::HalfFlag>("draw_triangle_colour"),
      BindAs<Draw_CircleColour, float, float, float, arg::Colour, arg::Colour, arg::HalfFlag>("draw_circle_color"),
      BindAs<Draw_CircleColour, float, float, float, arg::Colour, arg::Colour, arg::HalfFlag>("draw_circle_colour"),
      BindAs<Draw_EllipseColour, float, float, float, float, arg::Colour, arg::Colour, arg::HalfFlag>(
          "draw_ellipse_color"),
      BindAs<Draw_EllipseColour, float, float, float, float, arg::Colour, arg::Colour, arg::HalfFlag>(
          "draw_ellipse_colour"),
      Bind<shape_builtins_local::PrimitiveBegin>("draw_primitive_begin"),
      BindAs<Draw_PrimitiveBegin, arg::Rounded, arg::Rounded>("draw_primitive_begin_texture"),
      Bind<Draw_PrimitiveEnd>("draw_primitive_end"),
      Bind<Draw_Vertex>("draw_vertex"),
      BindAs<Draw_VertexColour, float, float, arg::Colour, float>("draw_vertex_color"),
      BindAs<Draw_VertexColour, float, float, arg::Colour, float>("draw_vertex_colour"),
      Bind<Draw_VertexTexture>("draw_vertex_texture"),
      BindAs<Draw_VertexTextureColour, float, float, float, float, arg::Colour, float>("draw_vertex_texture_color"),
  };
  // The span stays valid after the return only because the array is static.
  return kEntries;
}
