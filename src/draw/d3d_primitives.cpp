/*
 * Collects 3D vertices into a single global builder and sends them to the vertex batch, or to a
 * recorder when one is set. D3D_PrimitiveBegin picks the kind and texture, the vertex functions
 * append, and D3D_PrimitiveEnd sends what was gathered; a full array is sent early and continued.
 * The shapes use the same builder, so drawing one replaces a primitive that is still open.
 * Separate functions compute how many vertices the round shapes produce.
 */
#include "draw/d3d_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/colour.h"
#include "draw/draw_state.h"
#include "graphics/batching.h"
#include "graphics/render_states.h"
#include "graphics/textures.h"

namespace {

constexpr float kPi = 3.1415927f;
// Three steps are the fewest that enclose an area. The upper limit sizes the Ring arrays and keeps
// the longest strip at 2 * 129 = 258 vertices, so no shape here ever fills the builder.
constexpr int kMinSteps = 3, kMaxSteps = 128;

// Capacity per kind; triangle lists stop at 999 so a full array holds whole
// triangles.
constexpr int kCapacity[7] = {0, 1000, 1000, 1000, 999, 1000, 1000};

// The one primitive being built. A capacity of 0 means no valid kind is open, and added vertices
// are then ignored.
struct PrimitiveBuilder3D {
  int32_t kind = 0;
  int32_t texture = -1;
  // The entry's rectangle, copied: the entry table may move while a
  // primitive is open (sprites added at run time).
  bool mapped = false;
  float entryX = 0, entryY = 0, entryWidth = 0, entryHeight = 0;
  // Stays 0 when the page's size is not known; MapUV then leaves that coordinate as it is.
  float pageWidth = 0, pageHeight = 0;
  int capacity = 0;
  int count = 0;
  // Borrowed, not owned. D3D_PrimitiveBegin leaves it alone, so it stays in force across
  // primitives until it is set again or the builder is reset.
  CGraphicsRecorder* target = nullptr;
  VertexPosNormalColourUV vertices[kBuilderMaxVertices];
};

PrimitiveBuilder3D g_builder;

// The value goes into the vertex without a call to Colour_ToARGB, unlike in OwnColour, so the draw
// state has to hold it in the device's channel order.
uint32_t DrawColour() { return Draw_State().colour & ~1u; }

uint32_t OwnColour(uint32_t colour, float alpha) { return Colour_ToARGB(colour | 1u, Colour_AlphaToByte(alpha)); }

// Turns coordinates within the entry into coordinates on its page. For an entry at x 64, 32 wide,
// on a page 256 wide, u = 0.5 gives (16 + 64) / 256 = 0.3125. Values above 1 run past the entry: u
// = 2 gives 0.5, while the entry ends at 0.375.
void MapUV(float* u, float* v) {
  const PrimitiveBuilder3D& b = g_builder;
  if (!b.mapped) return;
  if (b.pageWidth > 0) *u = (b.entryWidth * *u + b.entryX) / b.pageWidth;
  if (b.pageHeight > 0) *v = (b.entryHeight * *v + b.entryY) / b.pageHeight;
}

// Sends the full array and starts it again with what a continuing strip or
// fan needs.
void FlushFull() {
  PrimitiveBuilder3D& b = g_builder;
  const int sent = b.count;
  // These vertices are copied out first because the restart below overwrites the front of the same
  // array. Add calls this only with a full array, so `sent - 2` is a valid index.
  const VertexPosNormalColourUV first = b.vertices[0];
  const VertexPosNormalColourUV secondLast = b.vertices[sent - 2];
  const VertexPosNormalColourUV last = b.vertices[sent - 1];
  D3D_PrimitiveEnd();
  switch (b.kind) {
    case gfx::Prim_LineStrip:
      // Repeating the last point draws the segment that joins the two parts.
      b.vertices[0] = last;
      b.count = 1;
      break;
    case gfx::Prim_TriangleStrip:
      // An odd count would flip the next triangle: a degenerate one first
      // keeps the winding.
      if (sent % 2 == 0) {
        // After 1000 vertices the strip restarts with numbers 998 and 999, so the next triangle is
        // 998, 999, 1000, just as in an unbroken strip.
        b.vertices[0] = secondLast;
        b.vertices[1] = last;
        b.count = 2;
      } else {
        b.vertices[0] = secondLast;
        b.vertices[1] = secondLast;
        b.vertices[2] = last;
        b.count = 3;
      }
      break;
    case gfx::Prim_TriangleFan:
      // Every triangle of a fan needs the centre, and the last rim point is the edge shared with
      // the next triangle.
      b.vertices[0] = first;
      b.vertices[1] = last;
      b.count = 2;
      break;
    // A full list holds whole primitives (1000 is even, 999 is 3 * 333), so nothing has to be
    // carried over.
    default: b.count = 0; break;
  }
}

void Add(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v) {
  PrimitiveBuilder3D& b = g_builder;
  if (b.capacity <= 0) return;
  // Flushing waits until one more vertex arrives, so a primitive of exactly the capacity is sent
  // once, by D3D_PrimitiveEnd, with no leftover piece.
  if (b.count >= b.capacity) FlushFull();
  b.vertices[b.count++] = {x, y, z, nx, ny, nz, colour, u, v};
}

// A shape's vertex: the draw colour and mapped texture coordinates.
void AddShape(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  // Callers pass unmapped coordinates; mapping them beforehand as well would apply the entry's
  // offset twice.
  MapUV(&u, &v);
  Add(x, y, z, nx, ny, nz, DrawColour(), u, v);
}

// Shapes draw apart from the batch around them, with texture repeat on.
template <class Build>
void Shape(Build build) {
  // What was batched earlier must be drawn before repeat changes, and the shape itself before
  // repeat is put back. Dropping either flush would let vertices be drawn with the wrong setting.
  VertexBatch_Flush();
  const bool repeat = RenderState_GetRepeat();
  RenderState_SetRepeat(true);
  build();
  VertexBatch_Flush();
  RenderState_SetRepeat(repeat);
}

// Holds steps + 1 points: the last lies at the full turn, on top of the first, which closes the
// ring while letting the seam carry two different texture coordinates.
struct Ring {
  int steps;
  float c[kMaxSteps + 1], s[kMaxSteps + 1];
};

void MakeRing(Ring* r, int32_t steps) {
  r->steps = std::clamp(steps, kMinSteps, kMaxSteps);
  for (int i = 0; i <= r->steps; ++i) {
    const float a = 2.0f * kPi * float(i) / float(r->steps);
    r->c[i] = std::cos(a);
    r->s[i] = std::sin(a);
  }
}

void BottomFan(const Ring& r, float cx, float cy, float rx, float ry, float z1, int32_t texture) {
  D3D_PrimitiveBegin(gfx::Prim_TriangleFan, texture);
  AddShape(cx, cy, z1, 0, 0, -1, 0, 0);
  // Walks the ring backwards so the winding is opposite to that of a top cap, as suits a face
  // looking down.
  for (int i = r.steps; i >= 0; --i) AddShape(cx + r.c[i] * rx, cy + r.s[i] * ry, z1, 0, 0, -1, 0, 0);
  D3D_PrimitiveEnd();
}

}  // namespace

void D3D_PrimitiveBegin(int32_t kind, int32_t texture) {
  PrimitiveBuilder3D& b = g_builder;
  b.count = 0;
  b.kind = kind;
  b.texture = -1;
  b.mapped = false;
  b.pageWidth = b.pageHeight = 0;
  // The range test also guards the table index. Any other kind gets capacity 0, which turns the
  // following vertex calls into no-ops.
  b.capacity = (kind >= 1 && kind <= 6) ? kCapacity[kind] : 0;
  if (texture == -1) return;
  // A texture of its own is tried first and takes coordinates unchanged. Otherwise the value is
  // looked up as a page entry, and if that fails too the primitive stays untextured.
  if (Texture_Exists(texture)) {
    b.texture = texture;
    return;
  }
  const TexturePageEntry* entry = TPage_FromHandle(texture);
  if (!entry) return;
  b.mapped = true;
  b.entryX = float(entry->x);
  b.entryY = float(entry->y);
  b.entryWidth = float(entry->cropWidth);
  b.entryHeight = float(entry->cropHeight);
  b.texture = entry->texture;
  if (const TextureD3D* t = Texture_GetD3D(entry->texture)) {
    b.pageWidth = float(t->Width());
    b.pageHeight = float(t->Height());
  }
}

// Leaves the kind, texture and vertices in place; FlushFull depends on that to go on with the same
// primitive.
void D3D_PrimitiveEnd() {
  PrimitiveBuilder3D& b = g_builder;
  if (b.kind < 1 || b.kind > 6) return;
  int count = b.count;
  // Lists take whole primitives: a stray vertex would shift every later
  // one merged into the same batch.
  if (b.kind == gfx::Prim_LineList) count -= count % 2;
  // Five vertices send one triangle and drop two.
  if (b.kind == gfx::Prim_TriangleList) count -= count % 3;
  if (count <= 0) return;
  // The recorder is given the kind, count and vertices but not the texture, and the batch is
  // bypassed.
  if (b.target) {
    b.target->AddPrimitive(b.kind, count, b.vertices);
    return;
  }
  const TextureD3D* t = Texture_GetD3D(b.texture);
  void* out = VertexBatch_Reserve(b.kind, t ? t->texture : 0, sizeof(VertexPosNormalColourUV), count);
  // When the batch gives no room the primitive is dropped.
  if (!out) return;
  std::memcpy(out, b.vertices, sizeof(VertexPosNormalColourUV) * size_t(count));
}

// The vertex functions without a normal store a zero one, and those without texture coordinates
// store 0, 0 and skip MapUV.
void D3D_Vertex(float x, float y, float z) { Add(x, y, z, 0, 0, 0, DrawColour(), 0, 0); }

void D3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha) {
  Add(x, y, z, 0, 0, 0, OwnColour(colour, alpha), 0, 0);
}

void D3D_VertexTexture(float x, float y, float z, float u, float v) {
  MapUV(&u, &v);
  Add(x, y, z, 0, 0, 0, DrawColour(), u, v);
}

void D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha) {
  MapUV(&u, &v);
  Add(x, y, z, 0, 0, 0, OwnColour(colour, alpha), u, v);
}

void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz) {
  Add(x, y, z, nx, ny, nz, DrawColour(), 0, 0);
}

void D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha) {
  Add(x, y, z, nx, ny, nz, OwnColour(colour, alpha), 0, 0);
}

void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  MapUV(&u, &v);
  Add(x, y, z, nx, ny, nz, DrawColour(), u, v);
}

void D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                   uint32_t colour, float alpha) {
  MapUV(&u, &v);
  Add(x, y, z, nx, ny, nz, OwnColour(colour, alpha), u, v);
}

void D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v) {
  struct Corner {
    float x, y, z, u, v;
  };
  auto face = [](float nx, float ny, float nz, const Corner(&c)[4]) {
    // Splits the four corners into two triangles along the diagonal from 0 to 2. Six faces make 36
    // vertices.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i : kOrder) AddShape(c[i].x, c[i].y, c[i].z, nx, ny, nz, c[i].u, c[i].v);
  };
  Shape([&] {
    D3D_PrimitiveBegin(gfx::Prim_TriangleList, texture);
    // With each first coordinate below its second, the corners of all six faces run in the same
    // sense seen from outside. Swapping one pair reverses the winding but not the normals, which
    // are fixed.
    face(0, 0, -1, {{x1, y1, z1, 0, 0}, {x1, y2, z1, 0, v}, {x2, y2, z1, h, v}, {x2, y1, z1, h, 0}});
    face(0, 0, 1, {{x1, y1, z2, 0, 0}, {x2, y1, z2, h, 0}, {x2, y2, z2, h, v}, {x1, y2, z2, 0, v}});
    face(0, 1, 0, {{x1, y2, z1, 0, 0}, {x1, y2, z2, 0, v}, {x2, y2, z2, h, v}, {x2, y2, z1, h, 0}});
    face(1, 0, 0, {{x2, y2, z1, 0, 0}, {x2, y2, z2, 0, v}, {x2, y1, z2, h, v}, {x2, y1, z1, h, 0}});
    face(0, -1, 0, {{x2, y1, z1, 0, 0}, {x2, y1, z2, 0, v}, {x1, y1, z2, h, v}, {x1, y1, z1, h, 0}});
    face(-1, 0, 0, {{x1, y1, z1, 0, 0}, {x1, y1, z2, 0, v}, {x1, y2, z2, h, v}, {x1, y2, z1, h, 0}});
    D3D_PrimitiveEnd();
  });
}

void D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v,
                      bool closed, int32_t steps) {
  Ring r;
  MakeRing(&r, steps);
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  Shape([&] {
    if (closed) {
      D3D_PrimitiveBegin(gfx::Prim_TriangleFan, texture);
      AddShape(cx, cy, z2, 0, 0, 1, 0, v);
      // Each cap vertex has the same texture coordinates, so a cap shows a single point of the
      // texture.
      for (int i = 0; i <= r.steps; ++i) AddShape(cx + r.c[i] * rx, cy + r.s[i] * ry, z2, 0, 0, 1, 0, v);
      D3D_PrimitiveEnd();
    }
    D3D_PrimitiveBegin(gfx::Prim_TriangleStrip, texture);
    for (int i = 0; i <= r.steps; ++i) {
      // The texture runs h times around the side: with h = 2 and 24 steps, point 12 has u = 1.
      const float px = cx + r.c[i] * rx, py = cy + r.s[i] * ry, u = float(i) * h / float(r.steps);
      AddShape(px, py, z2, r.c[i], r.s[i], 0, u, v);
      AddShape(px, py, z1, r.c[i], r.s[i], 0, u, 0);
    }
    D3D_PrimitiveEnd();
    if (closed) BottomFan(r, cx, cy, rx, ry, z1, texture);
  });
}

void D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v,
                  bool closed, int32_t steps) {
  Ring r;
  MakeRing(&r, steps);
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  Shape([&] {
    D3D_PrimitiveBegin(gfx::Prim_TriangleStrip, texture);
    for (int i = 0; i <= r.steps; ++i) {
      const float u = float(i) * h / float(r.steps);
      // The tip is repeated for each step so that it can carry that step's u. Every other triangle
      // of the strip therefore has no area.
      AddShape(cx, cy, z2, 0, 0, 1, u, v);
      AddShape(cx + r.c[i] * rx, cy + r.s[i] * ry, z1, r.c[i], r.s[i], 0, u, 0);
    }
    D3D_PrimitiveEnd();
    if (closed) BottomFan(r, cx, cy, rx, ry, z1, texture);
  });
}

void D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v,
                       int32_t steps) {
  Ring r;
  MakeRing(&r, steps);
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
  const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
  // Half as many bands as steps, rounded up: 24 steps give 12 bands, 5 give 3. Each band is a
  // strip of its own, from the z2 pole at angle 0 down to the z1 pole.
  const int bands = (r.steps + 1) / 2;
  Shape([&] {
    for (int band = 0; band < bands; ++band) {
      const float t0 = kPi * float(band) / float(bands), t1 = kPi * float(band + 1) / float(bands);
      const float s0 = std::sin(t0), c0 = std::cos(t0), s1 = std::sin(t1), c1 = std::cos(t1);
      const float v0 = float(band) * v / float(bands), v1 = float(band + 1) * v / float(bands);
      D3D_PrimitiveBegin(gfx::Prim_TriangleStrip, texture);
      for (int i = 0; i <= r.steps; ++i) {
        const float u = float(i) * h / float(r.steps);
        // The normal is the direction on a unit sphere, taken before the radii are applied.
        AddShape(cx + r.c[i] * s0 * rx, cy + r.s[i] * s0 * ry, cz + c0 * rz, r.c[i] * s0, r.s[i] * s0, c0, u, v0);
        AddShape(cx + r.c[i] * s1 * rx, cy + r.s[i] * s1 * ry, cz + c1 * rz, r.c[i] * s1, r.s[i] * s1, c1, u, v1);
      }
      D3D_PrimitiveEnd();
    }
  });
}

void D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v) {
  const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  // A wall without length has no normal and would divide by zero; written this way the test also
  // rejects NaN.
  if (!(len > 0)) return;
  // The wall's direction turned a quarter, at unit length: from (0, 0) to (10, 0) the normal is
  // (0, -1).
  const float nx = (y2 - y1) / len, ny = -(x2 - x1) / len;
  Shape([&] {
    D3D_PrimitiveBegin(gfx::Prim_TriangleFan, texture);
    AddShape(x1, y1, z1, nx, ny, 0, 0, 0);
    AddShape(x2, y2, z1, nx, ny, 0, h, 0);
    AddShape(x2, y2, z2, nx, ny, 0, h, v);
    AddShape(x1, y1, z2, nx, ny, 0, 0, v);
    D3D_PrimitiveEnd();
  });
}

void D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int32_t texture, float h, float v) {
  Shape([&] {
    D3D_PrimitiveBegin(gfx::Prim_TriangleFan, texture);
    AddShape(x1, y1, z1, 0, 0, 1, 0, 0);
    // Height follows x: the x1 edge lies at z1 and the x2 edge at z2, so different heights give a
    // slope. The normal points straight up either way.
    AddShape(x1, y2, z1, 0, 0, 1, 0, v);
    AddShape(x2, y2, z2, 0, 0, 1, h, v);
    AddShape(x2, y1, z2, 0, 0, 1, h, 0);
    D3D_PrimitiveEnd();
  });
}

// A fan is its centre and the ring's steps + 1 points; a strip two points a
// step, ring closed.
int D3D_CylinderVertices(bool closed, int32_t steps) {
  // Must clamp as MakeRing does, or the count would not match what is drawn. A closed cylinder of
  // 24 steps has 2 * 25 + 2 * 26 = 102 vertices; 1 step counts as 3, giving 8 when open.
  const int s = std::clamp(steps, kMinSteps, kMaxSteps);
  return 2 * (s + 1) + (closed ? 2 * (s + 2) : 0);
}

int D3D_ConeVertices(bool closed, int32_t steps) {
  const int s = std::clamp(steps, kMinSteps, kMaxSteps);
  // Only the bottom is closed, so there is one fan: 24 steps give 50 + 26 = 76.
  return 2 * (s + 1) + (closed ? s + 2 : 0);
}

int D3D_EllipsoidVertices(int32_t steps) {
  const int s = std::clamp(steps, kMinSteps, kMaxSteps);
  // The division comes first and drops the remainder, giving the band count used for drawing: 24
  // steps make 12 * 2 * 25 = 600.
  return (s + 1) / 2 * 2 * (s + 1);
}

// Read when a primitive is sent, so a change also affects one already open. The recorder must
// outlive its use here; null returns output to the batch.
void D3D_SetTargetRecorder(CGraphicsRecorder* recorder) { g_builder.target = recorder; }
CGraphicsRecorder* D3D_TargetRecorder() { return g_builder.target; }

// Kind 0 makes D3D_PrimitiveEnd return at once and capacity 0 makes Add ignore vertices. The old
// vertices and entry rectangle can stay, as nothing reads them in this state.
void D3D_BuilderReset() {
  PrimitiveBuilder3D& b = g_builder;
  b.kind = 0;
  b.texture = -1;
  b.mapped = false;
  b.pageWidth = b.pageHeight = 0;
  b.capacity = 0;
  b.count = 0;
  b.target = nullptr;
}

// Counts what the array holds now: after an early flush this excludes the vertices already sent,
// and it keeps its value after D3D_PrimitiveEnd until the next begin or reset.
int D3D_BuilderCount() { return g_builder.count; }
