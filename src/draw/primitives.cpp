/*
 * Turns 2D shape calls into vertices written straight into memory reserved from the vertex batch.
 * The public functions settle colours first, taking the current draw colour as it is or converting
 * script colours with the current alpha, and helpers then place the corners and fill the
 * reservation. When a reservation fails, that request is skipped. Free-form primitives work
 * differently: Begin, the vertex calls and End share one global list, which is copied to the batch
 * in a single request at End. Colour, alpha, pixel offset and circle table come from the draw
 * state, and depth from the graphics state.
 */
#include "draw/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/paths.h"
#include "draw/colour.h"
#include "draw/draw_state.h"
#include "graphics/batching.h"
#include "graphics/matrices.h"
#include "graphics/textures.h"
#include "script/convert.h"
#include "script/errors.h"

namespace {

// Written directly into batch memory, so the field order is the vertex layout.
struct PlainVertex {
  float x, y, z;
  uint32_t colour;
};
// The reservation is made with a stride of 16, and the write pointer advances by the size of this
// struct; the two must agree.
static_assert(sizeof(PlainVertex) == 16);

// A corner before depth is added; the colour is already a device colour.
struct Pt {
  float x, y;
  uint32_t colour;
};

// Script colour with the current alpha.
uint32_t Device(uint32_t colour) { return Colour_ToARGB(colour, Draw_State().alpha); }

// One untextured batch request of plain (16-byte) vertices.
void Plain(int kind, std::initializer_list<Pt> pts) {
  // Texture 0 means untextured. The reservation must be filled completely, one vertex per listed
  // point.
  auto* v = static_cast<PlainVertex*>(VertexBatch_Reserve(kind, 0, 16, int(pts.size())));
  if (!v) return;
  const float z = Graphics_GetDepth();
  for (const Pt& p : pts) *v++ = {p.x, p.y, z, p.colour};
}

// The stride of 24 must match TexturedVertex, since callers index the returned memory by that
// type. Null means nothing was reserved, and callers must check for it.
TexturedVertex* ReserveTextured(int kind, int count) {
  return static_cast<TexturedVertex*>(VertexBatch_Reserve(kind, 0, 24, count));
}

// One untextured batch request of 24-byte vertices.
void Textured(int kind, std::initializer_list<Pt> pts) {
  TexturedVertex* v = ReserveTextured(kind, int(pts.size()));
  if (!v) return;
  const float z = Graphics_GetDepth();
  for (const Pt& p : pts) *v++ = {p.x, p.y, z, p.colour, 0, 0};
}

void SortPair(float* lo, float* hi) {
  // A NaN compares false, so such a pair is left as it was.
  if (*lo > *hi) std::swap(*lo, *hi);
}

// Distance in double precision, narrowed.
float Length(float x1, float y1, float x2, float y2) {
  // Floats overflow when squared from about 1.8e19 upwards; doubles hold the square of any float
  // difference.
  const double dx = double(x2) - double(x1), dy = double(y2) - double(y1);
  return float(std::sqrt(dx * dx + dy * dy));
}

// Infinity and NaN do not count as whole, so they are not nudged.
bool IsWhole(float v) { return std::isfinite(v) && std::floor(v) == v; }

// A filled rectangle of sorted corners in one colour; the offset reaches
// only its right and bottom edges.
void FilledRectangle(float x1, float y1, float x2, float y2, uint32_t c) {
  const DrawState& s = Draw_State();
  const float r = x2 + s.offsetX, b = y2 + s.offsetY;
  // Two triangles share the diagonal from top left to bottom right, and both run in the same
  // direction.
  Textured(gfx::Prim_TriangleList, {{x1, y1, c}, {r, y1, c}, {r, b, c}, {r, b, c}, {x1, b, c}, {x1, y1, c}});
}

void PointDevice(float x, float y, uint32_t c) {
  const DrawState& s = Draw_State();
  Plain(gfx::Prim_PointList, {{x + s.offsetX, y + s.offsetY, c}});
}

void LineDevice(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
  const DrawState& s = Draw_State();
  Plain(gfx::Prim_LineList, {{x1 + s.offsetX, y1 + s.offsetY, c1}, {x2 + s.offsetX, y2 + s.offsetY, c2}});
}

void LineWidthDevice(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
  const float len = Length(x1, y1, x2, y2);
  // A line without length has no direction, and the divisions below would be by zero.
  if (!(len != 0)) return;
  const DrawState& s = Draw_State();
  x1 += s.offsetX, y1 += s.offsetY, x2 += s.offsetX, y2 += s.offsetY;
  // (-t, u) is the line's direction turned a quarter and scaled to half the width. From (0,0) to
  // (10,0) with width 4, t is 0 and u is 2, so the corners lie at y = 2 and y = -2.
  const float t = (y2 - y1) * (width / 2) / len;
  const float u = (x2 - x1) * (width / 2) / len;
  Plain(gfx::Prim_TriangleFan, {{x1 - t, y1 + u, c1}, {x2 - t, y2 + u, c2}, {x2 + t, y2 - u, c2}, {x1 + t, y1 - u, c1}});
}

void TriangleDevice(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                    uint32_t c3, bool outline) {
  if (outline) {
    // The first corner is repeated to close the strip. Unlike points and lines, triangles get no
    // pixel offset.
    Textured(gfx::Prim_LineStrip, {{x1, y1, c1}, {x2, y2, c2}, {x3, y3, c3}, {x1, y1, c1}});
  } else {
    Textured(gfx::Prim_TriangleList, {{x1, y1, c1}, {x2, y2, c2}, {x3, y3, c3}});
  }
}

// Device colours: top-left, top-right, bottom-right, bottom-left.
void RectangleColourDevice(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                           bool outline) {
  const DrawState& s = Draw_State();
  // The offset goes onto the second corner as passed, before sorting. With x1 = 20 and x2 = 10 it
  // therefore moves what becomes the left edge.
  x2 += s.offsetX;
  y2 += s.offsetY;
  // Only coordinates are swapped, not colours: c1 ends up top left whichever way round the corners
  // were given.
  SortPair(&x1, &x2);
  SortPair(&y1, &y2);
  // A whole-number edge would land exactly on a pixel centre.
  if (IsWhole(x2)) x2 += 0.01f;
  if (IsWhole(y2)) y2 += 0.01f;
  // The same five points serve both forms. As a strip the last one closes the outline; as a fan it
  // adds only a triangle without area.
  Textured(outline ? gfx::Prim_LineStrip : gfx::Prim_TriangleFan,
           {{x1, y1, c1}, {x2, y1, c2}, {x2, y2, c3}, {x1, y2, c4}, {x1, y1, c1}});
}

// Swapped into order, and a whole-number right or bottom edge moved by 0.01.
void RoundRectBox(float* x1, float* y1, float* x2, float* y2) {
  SortPair(x1, x2);
  SortPair(y1, y2);
  if (IsWhole(*x2)) *x2 += 0.01f;
  if (IsWhole(*y2)) *y2 += 0.01f;
}

// The primitive being collected. Only the first count vertices are meaningful. A null entry means
// texture coordinates are used as given, and a page size of 0 leaves that axis unmapped.
struct PrimitiveList {
  int32_t kind = 0;
  int32_t texture = -1;
  const TexturePageEntry* entry = nullptr;
  int pageWidth = 0, pageHeight = 0;
  int count = 0;
  TexturedVertex vertices[kPrimitiveMaxVertices];
};

// The only list, so primitives cannot nest. End does not empty it; the vertices stay until the
// next Begin or reset.
PrimitiveList g_list;

void Append(float x, float y, uint32_t colour, float u, float v) {
  // Vertices past the fixed capacity are dropped without an error.
  if (g_list.count >= kPrimitiveMaxVertices) return;
  // Depth is taken when the vertex is added, so a change between two vertices affects only the
  // later ones.
  g_list.vertices[g_list.count++] = {x, y, Graphics_GetDepth(), colour, u, v};
}

// u and v as the page entry maps them, unchanged without one.
void MapUV(float* u, float* v) {
  const TexturePageEntry* e = g_list.entry;
  if (!e) return;
  // Scales into the entry's area, then to a fraction of the page. With x = 64, cropWidth = 32 and
  // a page 256 wide, u = 0.5 becomes (16 + 64) / 256 = 0.3125. The size check also prevents a
  // division by zero.
  if (g_list.pageWidth > 0) *u = (float(e->cropWidth) * *u + float(e->x)) / float(g_list.pageWidth);
  if (g_list.pageHeight > 0) *v = (float(e->cropHeight) * *v + float(e->y)) / float(g_list.pageHeight);
}

// Handles at or above this are page entries; below it, a value that is not
// a texture index is an error.
constexpr int32_t kPageHandleThreshold = 16385;

}  // namespace

// The current draw colour is already in device form and must not go through Device again; only
// colours passed in by the caller do. The same split holds for the other shapes below.
void Draw_Point(float x, float y) { PointDevice(x, y, Draw_State().colour); }
void Draw_PointColour(float x, float y, uint32_t colour) { PointDevice(x, y, Device(colour)); }

void Draw_Line(float x1, float y1, float x2, float y2) {
  const uint32_t c = Draw_State().colour;
  LineDevice(x1, y1, x2, y2, c, c);
}

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2) {
  LineDevice(x1, y1, x2, y2, Device(colour1), Device(colour2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width) {
  const uint32_t c = Draw_State().colour;
  LineWidthDevice(x1, y1, x2, y2, width, c, c);
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2) {
  LineWidthDevice(x1, y1, x2, y2, width, Device(colour1), Device(colour2));
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
  const uint32_t c = Draw_State().colour;
  TriangleDevice(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1,
                         uint32_t colour2, uint32_t colour3, bool outline) {
  TriangleDevice(x1, y1, x2, y2, x3, y3, Device(colour1), Device(colour2), Device(colour3), outline);
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
  // Sorting comes first because FilledRectangle puts the offset on its second corner, which has to
  // be the right and bottom one.
  SortPair(&x1, &x2);
  SortPair(&y1, &y2);
  const DrawState& s = Draw_State();
  const uint32_t c = s.colour;
  if (!outline) {
    FilledRectangle(x1, y1, x2, y2, c);
    return;
  }
  // The outline moves as a whole by the offset, while the filled form only stretches to the right
  // and down.
  const float l = x1 + s.offsetX, t = y1 + s.offsetY, r = x2 + s.offsetX, b = y2 + s.offsetY;
  Textured(gfx::Prim_LineStrip, {{l, t, c}, {r, t, c}, {r, b, c}, {l, b, c}, {l, t, c}});
  // Line rasterisation leaves out an end pixel; the corners make it whole.
  Textured(gfx::Prim_PointList, {{l, t, c}, {r, t, c}, {r, b, c}, {l, b, c}});
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                          uint32_t colour3, uint32_t colour4, bool outline) {
  RectangleColourDevice(x1, y1, x2, y2, Device(colour1), Device(colour2), Device(colour3), Device(colour4), outline);
}

// Expects device colours; the public ellipse functions below convert before calling. The corners
// may come in either order, since only the centre and absolute radii are used.
void Draw_EllipseShape(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
  const DrawState& s = Draw_State();
  const CircleTable& table = s.circle;
  const int n = table.precision;
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
  auto rim = [&](int i) { return Pt{cx + table.cos[i] * rx, cy + table.sin[i] * ry, edge}; };
  if (outline) {
    // The rim is read from index 0 to n inclusive, so the circle table needs precision + 1
    // entries.
    TexturedVertex* v = ReserveTextured(gfx::Prim_LineStrip, n + 1);
    if (!v) return;
    for (int i = 0; i <= n; ++i) {
      const Pt p = rim(i);
      v[i] = {p.x, p.y, Graphics_GetDepth(), p.colour, 0, 0};
    }
    return;
  }
  // One separate triangle per slice, from the centre to two neighbouring rim points: a precision
  // of 24 takes 72 vertices.
  TexturedVertex* v = ReserveTextured(gfx::Prim_TriangleList, 3 * n);
  if (!v) return;
  for (int i = 0; i < n; ++i) {
    const Pt a = rim(i), b = rim(i + 1);
    *v++ = {cx, cy, Graphics_GetDepth(), centre, 0, 0};
    *v++ = {a.x, a.y, Graphics_GetDepth(), a.colour, 0, 0};
    *v++ = {b.x, b.y, Graphics_GetDepth(), b.colour, 0, 0};
  }
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
  const uint32_t c = Draw_State().colour;
  Draw_EllipseShape(x1, y1, x2, y2, c, c, outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
  Draw_EllipseShape(x1, y1, x2, y2, Device(centre), Device(edge), outline);
}

// A negative radius only swaps the box's corners, so it draws the same circle.
void Draw_Circle(float x, float y, float r, bool outline) { Draw_Ellipse(x - r, y - r, x + r, y + r, outline); }

void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline) {
  Draw_EllipseColour(x - r, y - r, x + r, y + r, centre, edge, outline);
}

void Draw_RoundRectShape(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                         uint32_t centre, uint32_t edge, bool outline) {
  const DrawState& s = Draw_State();
  const CircleTable& table = s.circle;
  const int n = table.precision;
  const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
  // Corner sizes are full widths and heights, not radii. At the limit the arcs' centres meet on
  // that axis and no straight side is left.
  cornerWidth = std::min(cornerWidth, w);
  cornerHeight = std::min(cornerHeight, h);
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  // Distance from the middle to each arc's centre. With w = 100 and cornerWidth = 20 it is 50 - 10
  // = 40, and the arc's radius of 10 then reaches the edge at 50.
  const float dx = w / 2 - cornerWidth / 2, dy = h / 2 - cornerHeight / 2;
  // One centre, n + 4 arc points and one closing point. The arcs total n + 4 because each includes
  // both its ends, which holds even when n is not a multiple of 4.
  const int count = n + 6;
  TexturedVertex* v = ReserveTextured(outline ? gfx::Prim_LineStrip : gfx::Prim_TriangleFan, count);
  if (!v) return;
  TexturedVertex* out = v;
  *out++ = {cx, cy, Graphics_GetDepth(), centre, 0, 0};
  // Four quarter arcs, each around its corner's centre, sharing their joints.
  const float ax[4] = {cx + dx, cx - dx, cx - dx, cx + dx};
  const float ay[4] = {cy + dy, cy + dy, cy - dy, cy - dy};
  for (int q = 0; q < 4; ++q) {
    // The joint index is used twice, around two different centres, and the step between those
    // points forms the straight side. With n = 24 the first arc runs from 0 to 6 and the second
    // from 6 to 12.
    for (int i = q * n / 4; i <= (q + 1) * n / 4; ++i) {
      *out++ = {ax[q] + table.cos[i] * cornerWidth / 2,
                ay[q] + table.sin[i] * cornerHeight / 2,
                Graphics_GetDepth(),
                edge,
                0,
                0};
    }
  }
  *out = v[1];
  // An outline must not start at the centre, so that vertex is replaced by the first rim point,
  // giving a first segment of no length.
  if (outline) v[0] = v[1];
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, bool outline) {
  RoundRectBox(&x1, &y1, &x2, &y2);
  const uint32_t c = Draw_State().colour;
  Draw_RoundRectShape(x1, y1, x2, y2, cornerWidth, cornerHeight, c, c, outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                          uint32_t centre, uint32_t edge, bool outline) {
  RoundRectBox(&x1, &y1, &x2, &y2);
  Draw_RoundRectShape(x1, y1, x2, y2, cornerWidth, cornerHeight, Device(centre), Device(edge), outline);
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
  const float len = Length(x1, y1, x2, y2);
  if (!(len != 0)) return;
  // Keeps the head from being longer than the line itself.
  size = std::min(size, len);
  const uint32_t c = Draw_State().colour;
  LineDevice(x1, y1, x2, y2, c, c);
  // (a, b) points along the line with the head's length; the two back corners sit a third of that
  // to either side. From (0,0) to (10,0) with size 3, they are (7,1) and (7,-1), with the tip at
  // (10,0).
  const float a = size * (x2 - x1) / len, b = size * (y2 - y1) / len;
  Textured(gfx::Prim_TriangleList,
           {{x2 - a - b / 3, y2 - b + a / 3, c}, {x2, y2, c}, {x2 - a + b / 3, y2 - b - a / 3, c}});
}

void Draw_Button(float x1, float y1, float x2, float y2, bool up) {
  const uint32_t light = Device(0xFFFFFF), dark = Device(0x808080);
  const uint32_t topLeft = up ? light : dark, bottomRight = up ? dark : light;
  // The two triangles cover the whole button, split along a diagonal. The face is drawn over them
  // afterwards, inset by 2, and what stays visible is the raised or sunken rim.
  Textured(gfx::Prim_TriangleList, {{x1, y1, topLeft}, {x2, y1, topLeft}, {x1, y2, topLeft}});
  Textured(gfx::Prim_TriangleList, {{x1, y2, bottomRight}, {x2, y1, bottomRight}, {x2, y2, bottomRight}});
  float l = x1 + 2, t = y1 + 2, r = x2 - 2, b = y2 - 2;
  // A button narrower than 4 turns the inset inside out: from 0 to 3, l is 2 and r is 1.
  SortPair(&l, &r);
  SortPair(&t, &b);
  FilledRectangle(l, t, r, b, Draw_State().colour);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder) {
  const uint32_t black = Device(0);
  // Comes before the amount is checked, so an empty bar still shows its background. The background
  // has a border only when it is drawn itself.
  if (showBack) {
    const uint32_t b = Device(back);
    RectangleColourDevice(x1, y1, x2, y2, b, b, b, b, false);
    if (showBorder) RectangleColourDevice(x1, y1, x2, y2, black, black, black, black, true);
  }
  if (amount > 100) amount = 100;
  if (!(amount > 0)) return;  // NaN too
  const float f = amount / 100;
  switch (direction) {
    // The default grows from x1 towards x2, 1 from x2 back, 2 from y1 towards y2, and 3 from y2
    // back. With x from 0 to 200, amount 25 and direction 1, x1 becomes 150.
    case 1: x1 = x2 - (x2 - x1) * f; break;
    case 2: y2 = y1 + (y2 - y1) * f; break;
    case 3: y1 = y2 - (y2 - y1) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
  }
  // Two blends meet at 50: an amount of 25 is halfway from minColour to midColour, 75 halfway from
  // midColour to maxColour. Blending is done on script colours, and the result is converted once.
  const uint32_t colour = Device(amount <= 50 ? Colour_Lerp(minColour, midColour, amount / 50)
                                              : Colour_Lerp(midColour, maxColour, (amount - 50) / 50));
  RectangleColourDevice(x1, y1, x2, y2, colour, colour, colour, colour, false);
  // This border surrounds the shortened bar, not the full box.
  if (showBorder) RectangleColourDevice(x1, y1, x2, y2, black, black, black, black, true);
}

// ---- Free-form primitives ----------------------------------------------------------

void Draw_PrimitiveReset() { g_list = PrimitiveList{}; }

void Draw_PrimitiveBegin(int32_t kind, int32_t texture) {
  g_list.kind = kind;
  g_list.texture = texture;
  g_list.entry = nullptr;
  g_list.pageWidth = g_list.pageHeight = 0;
  // Vertices of a primitive that was begun but not ended are discarded here.
  g_list.count = 0;
  // With no texture or a plain texture index, the entry stays null and coordinates are used
  // unchanged.
  if (texture == -1 || Texture_Exists(texture)) return;
  const TexturePageEntry* entry = texture >= kPageHandleThreshold ? TPage_FromHandle(texture) : nullptr;
  if (!entry) {
    // The list keeps the value; no texture draws for it.
    Error_ReportRuntime(ErrorSeverity::kFatal, "Illegal texture supplied.");
    return;
  }
  g_list.entry = entry;
  // The handle is replaced by the texture of the page it lies on, because End looks the texture up
  // by index.
  g_list.texture = entry->texture;
  if (const TextureD3D* t = Texture_GetD3D(entry->texture)) {
    g_list.pageWidth = t->Width();
    g_list.pageHeight = t->Height();
  }
}

void Draw_Vertex(float x, float y) { Append(x, y, Draw_State().colour, 0, 0); }

// Alpha is given per vertex and replaces the current draw alpha.
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha) {
  Append(x, y, Colour_ToARGB(colour, Colour_AlphaToByte(alpha)), 0, 0);
}

void Draw_VertexTexture(float x, float y, float u, float v) {
  MapUV(&u, &v);
  Append(x, y, Draw_State().colour, u, v);
}

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha) {
  MapUV(&u, &v);
  Append(x, y, Colour_ToARGB(colour, Colour_AlphaToByte(alpha)), u, v);
}

void Draw_PrimitiveEnd() {
  // Begin accepts any kind, so the range is checked here before it reaches the batch.
  if (g_list.kind < int32_t(gfx::Prim_PointList) || g_list.kind > int32_t(gfx::Prim_TriangleFan) || g_list.count == 0) {
    return;
  }
  // A value without a texture behind it gives null, and the list is then drawn with texture 0.
  const TextureD3D* t = Texture_GetD3D(g_list.texture);
  void* v = VertexBatch_Reserve(g_list.kind, t ? t->texture : 0, 24, g_list.count);
  if (!v) return;
  std::memcpy(v, g_list.vertices, sizeof(TexturedVertex) * size_t(g_list.count));
}

// Still reports the last primitive's vertices after End, until the next Begin or reset.
int Draw_PrimitiveCount() { return g_list.count; }

void Draw_Path(const CMotionPath& path, float x, float y, bool absolute) {
  // Past 1000 segments the list would drop the rest of the path, so a long
  // path is sampled more sparsely instead.
  const int n = std::min(Real_RoundToInt32(double(path.GetLength()) / 4), kPrimitiveMaxVertices - 1);
  if (n <= 0) return;
  float dx = 0, dy = 0;
  // A relative path is shifted so that its start falls on (x, y); an absolute one ignores x and y.
  if (!absolute) {
    float x0, y0, speed;
    path.GetPosition(0, &x0, &y0, &speed);
    dx = x - x0;
    dy = y - y0;
  }
  // Uses the shared list, so a primitive being collected at this moment is lost.
  Draw_PrimitiveBegin(gfx::Prim_LineStrip, -1);
  for (int i = 0; i <= n; ++i) {
    float px, py, speed;
    // Positions are fractions of the path from 0 to 1, and the inclusive loop reaches both ends
    // exactly.
    path.GetPosition(float(i) / float(n), &px, &py, &speed);
    Draw_Vertex(px + dx, py + dy);
  }
  Draw_PrimitiveEnd();
}
