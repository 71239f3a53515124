// The 3D primitive builder and the shapes through their built-ins, read back
// as the draws the recording device receives: kind, vertex count, positions,
// normals, colours and texture coordinates against the shapes' formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "draw/d3d_builtins.h"
#include "draw/d3d_primitives.h"
#include "draw/draw.h"
#include "draw/draw_state.h"
#include "graphics/recorder.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/value.h"
#include "unit/graphics/graphics_fixture.h"

namespace d3d_builder_test {

using V = VertexPosNormalColourUV;

// Calls the 3D primitive and shape built-ins by script name and compares the vertices reaching the
// recording device with formulas worked out in the tests. Call runs a built-in; Draws then flushes
// the batch, copies out the logged draws and clears the log, so each check sees just what came
// since the last clearing. The builder and the draw state are global, so the fixture resets both
// around each test. The recorder tests feed CGraphicsRecorder directly, without a device, and the
// last test checks the group's table of names.
constexpr float kPi = 3.1415927f;
// Draw colour white: the builder stores it with bit 0 cleared.
constexpr uint32_t kWhiteMarked = 0xFFFFFFFE;

// One draw as the device saw it, with the vertex bytes turned back into V. The primitive count is
// the device's own: a triangle list of 36 vertices has 12.
struct Drawn {
  int kind;
  int primitives;
  gfx::TextureHandle texture;
  std::vector<V> v;
};

class D3DBuilder : public TexturedGraphicsTest {
 protected:
  void SetUp() override {
    TexturedGraphicsTest::SetUp();
    // Draws() rebuilds the vertices from the bytes recorded with each draw, so capturing has to be
    // on before anything is sent.
    device.captureVertices = true;
    Init3DFunctions();
    DrawState_Reset();
    D3D_BuilderReset();
    // Set after the resets, so they cannot undo it; the comparisons with kWhiteMarked rely on
    // white being the current draw colour.
    Draw_SetColour(0xFFFFFF);
  }
  void TearDown() override {
    D3D_BuilderReset();
    DrawState_Reset();
    TexturedGraphicsTest::TearDown();
  }

  // Writes the real field alone, relying on a default ScriptValue being a real, so strings and
  // arrays cannot be passed this way. An unknown name fails the test and returns before the call.
  static void Call(const char* name, std::initializer_list<double> args = {}) {
    const int index = FunctionRegistry_Find(name);
    ASSERT_GE(index, 0) << name;
    std::vector<ScriptValue> values(args.size());
    size_t i = 0;
    for (double a : args) values[i++].real = a;
    ScriptValue result;
    FunctionRegistry_Call(index, nullptr, nullptr, &result, int(values.size()), values.data());
  }

  std::vector<Drawn> Draws() {
    // Vertices may still be waiting in the batch, and until they are flushed the device log does
    // not show them.
    VertexBatch_Flush();
    std::vector<Drawn> out;
    for (const auto& d : device.Draws()) {
      // The bytes are about to be copied straight into V, which is meaningful only for this vertex
      // format.
      EXPECT_EQ(d.fvf, kFVF_PosNormalColourUV);
      Drawn r{int(d.type), d.primitiveCount, d.texture, {}};
      r.v.resize(d.vertices.size() / sizeof(V));
      std::memcpy(r.v.data(), d.vertices.data(), r.v.size() * sizeof(V));
      out.push_back(r);
    }
    // Without this the next call would return these draws again.
    device.ClearLog();
    return out;
  }

  // A page of w x h in the table and an entry on it; the entry's handle.
  int32_t PageEntry(int pageW, int pageH, int x, int y, int w, int h) {
    std::vector<uint32_t> px(size_t(pageW) * pageH, 0xFFFFFFFFu);
    // The size is in bytes, four for each pixel.
    const int page = Texture_AddFromPixels(pageW, pageH, px.data(), px.size() * 4);
    TexturePageEntry e;
    // The crop and original sizes equal the entry's own size, so nothing is trimmed or scaled and
    // texture coordinates 0 to 1 span exactly the w x h rectangle.
    e.x = x, e.y = y, e.width = w, e.height = h, e.cropWidth = w, e.cropHeight = h;
    e.originalWidth = w, e.originalHeight = h, e.texture = page;
    return TPage_Handle(TPage_Add(e));
  }
};

// Position and texture coordinates of an expected vertex. The normal is passed to ExpectVertex
// separately because the corners of a flat face share it.
struct Corner {
  float x, y, z, u, v;
};

// Expects the white draw colour in every vertex, so it suits shapes drawn without colours of their
// own. The name and index identify the vertex when a check fails.
void ExpectVertex(const V& got, const Corner& c, float nx, float ny, float nz, const char* what, int i) {
  EXPECT_FLOAT_EQ(got.x, c.x) << what << " " << i;
  EXPECT_FLOAT_EQ(got.y, c.y) << what << " " << i;
  EXPECT_FLOAT_EQ(got.z, c.z) << what << " " << i;
  EXPECT_FLOAT_EQ(got.u, c.u) << what << " " << i;
  EXPECT_FLOAT_EQ(got.v, c.v) << what << " " << i;
  EXPECT_FLOAT_EQ(got.nx, nx) << what << " " << i;
  EXPECT_FLOAT_EQ(got.ny, ny) << what << " " << i;
  EXPECT_FLOAT_EQ(got.nz, nz) << what << " " << i;
  EXPECT_EQ(got.colour, kWhiteMarked) << what << " " << i;
}

TEST_F(D3DBuilder, ABlockIsSixFacesOfTwoTrianglesWithTheirNormalsAndRepeats) {
  // All three sides and both repeats differ, so a swapped axis or swapped repeats cannot pass by
  // accident.
  const float x1 = 1, y1 = 2, z1 = 3, x2 = 11, y2 = 22, z2 = 33, h = 2, v = 3;
  Call("d3d_draw_block", {x1, y1, z1, x2, y2, z2, -1, h, v});
  const std::vector<Drawn> d = Draws();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, gfx::Prim_TriangleList);
  EXPECT_EQ(d[0].primitives, 12);
  ASSERT_EQ(d[0].v.size(), 36u);
  struct Face {
    float nx, ny, nz;
    Corner c[4];
  };
  // The order of the faces and of the corners within each is part of what is checked. The repeats
  // appear undivided as the largest texture coordinates, so h = 2 tiles the texture twice across a
  // face.
  const Face faces[6] = {
      {0, 0, -1, {{x1, y1, z1, 0, 0}, {x1, y2, z1, 0, v}, {x2, y2, z1, h, v}, {x2, y1, z1, h, 0}}},
      {0, 0, 1, {{x1, y1, z2, 0, 0}, {x2, y1, z2, h, 0}, {x2, y2, z2, h, v}, {x1, y2, z2, 0, v}}},
      {0, 1, 0, {{x1, y2, z1, 0, 0}, {x1, y2, z2, 0, v}, {x2, y2, z2, h, v}, {x2, y2, z1, h, 0}}},
      {1, 0, 0, {{x2, y2, z1, 0, 0}, {x2, y2, z2, 0, v}, {x2, y1, z2, h, v}, {x2, y1, z1, h, 0}}},
      {0, -1, 0, {{x2, y1, z1, 0, 0}, {x2, y1, z2, 0, v}, {x1, y1, z2, h, v}, {x1, y1, z1, h, 0}}},
      {-1, 0, 0, {{x1, y1, z1, 0, 0}, {x1, y1, z2, 0, v}, {x1, y2, z2, h, v}, {x1, y2, z1, h, 0}}},
  };
  // Splits a quad along the diagonal from corner 0 to corner 2. Six vertices for each of the six
  // faces make the 36 above.
  const int order[6] = {0, 1, 2, 2, 3, 0};
  for (int f = 0; f < 6; ++f) {
    for (int k = 0; k < 6; ++k) {
      ExpectVertex(d[0].v[size_t(f * 6 + k)], faces[f].c[order[k]], faces[f].nx, faces[f].ny, faces[f].nz, "face",
                   f * 6 + k);
    }
  }
}

// What each shape sends: the draws' kinds and vertex counts, for the step
// counts given and as clamped.
TEST_F(D3DBuilder, ShapesSendThePrimitivesTheirStepCountsGive) {
  struct Case {
    const char* name;
    std::vector<double> args;
    std::vector<std::pair<int, size_t>> draws;  // kind, vertices
  };
  const int fan = gfx::Prim_TriangleFan, strip = gfx::Prim_TriangleStrip;
  // A ring of n steps has n + 1 points because the first is repeated to close it. Eight steps give
  // a cap fan of 1 + 9 = 10 vertices and a side strip of 2 * 9 = 18. Steps clamp to 3 at the
  // bottom, so 2 and -4 give strips of 8, and to 128 at the top, so 500 gives 2 * 129 = 258. The
  // closed flag holds from 0.5 up. An ellipsoid has half as many bands as steps, with 3 steps
  // still giving 2.
  const std::vector<Case> cases = {
      {"d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 1, 8}, {{fan, 10}, {strip, 18}, {fan, 10}}},
      {"d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0, 8}, {{strip, 18}}},
      {"d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0.5, 2}, {{fan, 5}, {strip, 8}, {fan, 5}}},
      {"d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0.4, 500}, {{strip, 258}}},
      {"d3d_draw_cone", {0, 0, 0, 10, 10, 10, -1, 1, 1, 1, 6}, {{strip, 14}, {fan, 8}}},
      {"d3d_draw_cone", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0, -4}, {{strip, 8}}},
      {"d3d_draw_ellipsoid", {0, 0, 0, 10, 10, 10, -1, 1, 1, 6}, {{strip, 14}, {strip, 14}, {strip, 14}}},
      {"d3d_draw_ellipsoid", {0, 0, 0, 10, 10, 10, -1, 1, 1, 3}, {{strip, 8}, {strip, 8}}},
      {"d3d_draw_wall", {0, 0, 0, 10, 0, 10, -1, 1, 1}, {{fan, 4}}},
      {"d3d_draw_wall", {5, 5, 0, 5, 5, 10, -1, 1, 1}, {}},
      {"d3d_draw_floor", {0, 0, 0, 10, 10, 0, -1, 1, 1}, {{fan, 4}}},
  };
  for (const Case& c : cases) {
    const int index = FunctionRegistry_Find(c.name);
    ASSERT_GE(index, 0);
    std::vector<ScriptValue> values(c.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) values[i].real = c.args[i];
    ScriptValue result;
    FunctionRegistry_Call(index, nullptr, nullptr, &result, int(values.size()), values.data());
    const std::vector<Drawn> d = Draws();
    // Stops here on a mismatch, since the loop below indexes the expected draws by the number
    // received.
    ASSERT_EQ(d.size(), c.draws.size()) << c.name << " steps " << c.args.back();
    for (size_t i = 0; i < d.size(); ++i) {
      EXPECT_EQ(d[i].kind, c.draws[i].first) << c.name << " draw " << i;
      EXPECT_EQ(d[i].v.size(), c.draws[i].second) << c.name << " draw " << i;
    }
  }
}

TEST_F(D3DBuilder, ACylinderFollowsTheRingTableAndItsTextureCoordinates) {
  const float x1 = 0, y1 = 10, z1 = 1, x2 = 20, y2 = 30, z2 = 5, h = 2, v = 3;
  const int steps = 5;
  Call("d3d_draw_cylinder", {x1, y1, z1, x2, y2, z2, -1, h, v, 1, steps});
  const std::vector<Drawn> d = Draws();
  ASSERT_EQ(d.size(), 3u);
  // The ring is an ellipse inscribed in the box, here centred on (10, 20) with both radii 10.
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  auto c = [&](int i) { return std::cos(2.0f * kPi * float(i) / float(steps)); };
  auto s = [&](int i) { return std::sin(2.0f * kPi * float(i) / float(steps)); };
  ExpectVertex(d[0].v[0], {cx, cy, z2, 0, v}, 0, 0, 1, "top centre", 0);
  // Runs to steps inclusive: the last point repeats the first position, but its u is 5 * 2 / 5 =
  // 2, the full repeat, where the first has 0. One shared vertex could not carry both.
  for (int i = 0; i <= steps; ++i) {
    ExpectVertex(d[0].v[size_t(i + 1)], {cx + c(i) * rx, cy + s(i) * ry, z2, 0, v}, 0, 0, 1, "top", i);
    const float u = float(i) * h / float(steps);
    // The side strip alternates between top and bottom, so ring point i is at 2i and 2i + 1. Its
    // normals point outwards from the axis, while those of the caps point along z.
    ExpectVertex(d[1].v[size_t(2 * i)], {cx + c(i) * rx, cy + s(i) * ry, z2, u, v}, c(i), s(i), 0, "side", i);
    ExpectVertex(d[1].v[size_t(2 * i + 1)], {cx + c(i) * rx, cy + s(i) * ry, z1, u, 0}, c(i), s(i), 0, "side", i);
    // The bottom runs the ring backwards.
    const int j = steps - i;
    ExpectVertex(d[2].v[size_t(i + 1)], {cx + c(j) * rx, cy + s(j) * ry, z1, 0, 0}, 0, 0, -1, "bottom", i);
  }
}

TEST_F(D3DBuilder, AnEllipsoidStartsAtTheTopAndStepsItsBandsDown) {
  const int steps = 4;  // two bands
  const float h = 1, v = 2;
  Call("d3d_draw_ellipsoid", {-10, -10, -10, 10, 10, 10, -1, h, v, steps});
  const std::vector<Drawn> d = Draws();
  ASSERT_EQ(d.size(), 2u);
  for (int band = 0; band < 2; ++band) {
    // The angle runs from 0 at the top pole to pi at the bottom. With two bands the edges lie at z
    // = 10, 0 and -10; the box is centred on the origin, so no offset is added.
    const float t0 = kPi * float(band) / 2, t1 = kPi * float(band + 1) / 2;
    for (int i = 0; i <= steps; ++i) {
      const float a = 2.0f * kPi * float(i) / float(steps), ci = std::cos(a), si = std::sin(a);
      const V& top = d[size_t(band)].v[size_t(2 * i)];
      const V& bottom = d[size_t(band)].v[size_t(2 * i + 1)];
      // Compared with a tolerance because the sine and cosine of a float pi leave small remainders
      // where the exact value is 0.
      EXPECT_NEAR(top.z, std::cos(t0) * 10, 1e-4);
      EXPECT_NEAR(bottom.z, std::cos(t1) * 10, 1e-4);
      EXPECT_NEAR(bottom.x, ci * std::sin(t1) * 10, 1e-4);
      EXPECT_NEAR(bottom.ny, si * std::sin(t1), 1e-5);
      EXPECT_FLOAT_EQ(top.u, float(i) * h / float(steps));
      // v grows downwards by 2 / 2 = 1 for each band, so the bottom of one band and the top of the
      // next share a value and the texture meets there.
      EXPECT_FLOAT_EQ(top.v, float(band) * v / 2);
      EXPECT_FLOAT_EQ(bottom.v, float(band + 1) * v / 2);
    }
  }
}

TEST_F(D3DBuilder, AWallFacesAwayFromItsLeftAndAFloorSlopesAlongX) {
  Call("d3d_draw_wall", {0, 0, 0, 0, 8, 4, -1, 2, 3});
  std::vector<Drawn> d = Draws();
  ASSERT_EQ(d.size(), 1u);
  // The wall runs along +y, from (0, 0) to (0, 8), and its normal is +x. The horizontal repeat
  // follows its length and the vertical repeat its height.
  const Corner wall[4] = {{0, 0, 0, 0, 0}, {0, 8, 0, 2, 0}, {0, 8, 4, 2, 3}, {0, 0, 4, 0, 3}};
  for (int i = 0; i < 4; ++i) ExpectVertex(d[0].v[size_t(i)], wall[i], 1, 0, 0, "wall", i);
  Call("d3d_draw_floor", {0, 0, 1, 8, 6, 5, -1, 2, 3});
  d = Draws();
  ASSERT_EQ(d.size(), 1u);
  // The height depends on x alone: 1 along the edge x = 0 and 5 along x = 8. The normal stays (0,
  // 0, 1) even though this floor slopes.
  const Corner floor[4] = {{0, 0, 1, 0, 0}, {0, 6, 1, 0, 3}, {8, 6, 5, 2, 3}, {8, 0, 5, 2, 0}};
  for (int i = 0; i < 4; ++i) ExpectVertex(d[0].v[size_t(i)], floor[i], 0, 0, 1, "floor", i);
}

TEST_F(D3DBuilder, ShapesDrawWithRepeatOnAndPutTheFlagBack) {
  // The flush and the clearing push the setup's own state changes out of the log, so the calls
  // examined below belong to the block.
  RenderState_SetRepeat(false);
  VertexBatch_Flush();
  device.ClearLog();
  Call("d3d_draw_block", {0, 0, 0, 1, 1, 1, -1, 1, 1});
  VertexBatch_Flush();
  EXPECT_FALSE(RenderState_GetRepeat());
  // Wrap was sent before the draw, clamp after it.
  bool wrapBeforeDraw = false, drawn = false, clampAfter = false;
  // Calls are logged in order, so one pass is enough: wrap counts while nothing has been drawn and
  // clamp counts after the draw. Here a is the sampler, b the state and c its value.
  for (const auto& c : device.Calls()) {
    if (c.op == gfx::RecordingDevice::Op::SetSamplerState && c.b == gfx::SS_AddressU && c.a == 0) {
      if (!drawn && c.c == gfx::Address_Wrap) wrapBeforeDraw = true;
      if (drawn && c.c == gfx::Address_Clamp) clampAfter = true;
    }
    if (c.op == gfx::RecordingDevice::Op::DrawPrimitive) drawn = true;
  }
  EXPECT_TRUE(wrapBeforeDraw);
  EXPECT_TRUE(clampAfter);
  // A wall of no length leaves everything as it was.
  RenderState_SetRepeat(true);
  VertexBatch_Flush();
  device.ClearLog();
  Call("d3d_draw_wall", {5, 5, 0, 5, 5, 9, -1, 1, 1});
  VertexBatch_Flush();
  EXPECT_TRUE(RenderState_GetRepeat());
  EXPECT_EQ(device.CountOf(gfx::RecordingDevice::Op::DrawPrimitive), 0u);
}

TEST_F(D3DBuilder, OwnColoursMarkRedAndTheDrawColourClearsTheLowestBlueBit) {
  Call("d3d_primitive_begin", {gfx::Prim_PointList});
  Call("d3d_vertex_colour", {0, 0, 0, 0xFFFFFF, 1});
  Call("d3d_vertex", {1, 0, 0});
  Call("d3d_vertex_normal_colour", {2, 0, 0, 0, 0, 1, 0x0000FE, 0.5});  // script red 254
  Call("d3d_primitive_end");
  const std::vector<Drawn> d = Draws();
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].v.size(), 3u);
  // A vertex colour of its own keeps white whole, while the vertex after it takes the draw colour
  // and loses bit 0, ending in FE. That one bit separates the two kinds.
  EXPECT_EQ(d[0].v[0].colour, 0xFFFFFFFFu);
  EXPECT_EQ(d[0].v[1].colour, kWhiteMarked);
  // Script red 254 has its lowest bit clear, so marking it as an own colour raises it to 255.
  // Alpha 0.5 becomes 127, or 0x7F, and red moves to the third byte.
  EXPECT_EQ(d[0].v[2].colour, 0x7FFF0000u);
}

TEST_F(D3DBuilder, APageEntryMapsTextureCoordinatesIntoItsRectangle) {
  const int32_t handle = PageEntry(256, 256, 64, 0, 32, 32);
  ASSERT_GE(handle, 0);
  Call("d3d_primitive_begin_texture", {gfx::Prim_PointList, double(handle)});
  Call("d3d_vertex_texture", {0, 0, 0, 1, 1});
  Call("d3d_vertex_normal_texture_colour", {0, 0, 0, 0, 0, 1, 0.5, 0, 0xFFFFFF, 1});
  Call("d3d_vertex", {0, 0, 0});  // takes no coordinates: none mapped
  Call("d3d_primitive_end");
  std::vector<Drawn> d = Draws();
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].v.size(), 3u);
  EXPECT_NE(d[0].texture, 0u);
  // The entry starts at x = 64 on a page 256 wide, so u = 1 lands on (64 + 32) / 256 = 0.375 and v
  // = 1 on 32 / 256 = 0.125. In the next vertex u = 0.5 gives (64 + 16) / 256 = 0.3125.
  EXPECT_FLOAT_EQ(d[0].v[0].u, 0.375f);
  EXPECT_FLOAT_EQ(d[0].v[0].v, 0.125f);
  EXPECT_FLOAT_EQ(d[0].v[1].u, 0.3125f);
  EXPECT_FLOAT_EQ(d[0].v[1].v, 0.0f);
  // Mapping a plain 0 would have given 64 / 256 = 0.25.
  EXPECT_FLOAT_EQ(d[0].v[2].u, 0.0f);

  // A shape maps its repeats the same way; a texture index is not mapped.
  Call("d3d_draw_floor", {0, 0, 0, 1, 1, 0, double(handle), 1, 1});
  d = Draws();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].v[2].u, 0.375f);
  EXPECT_FLOAT_EQ(d[0].v[2].v, 0.125f);
  // The same page by its texture index stands for the whole texture, so the floor's coordinate 1
  // stays 1.
  const int page = TPage_FromHandle(handle)->texture;
  Call("d3d_draw_floor", {0, 0, 0, 1, 1, 0, double(page), 1, 1});
  d = Draws();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].v[2].u, 1.0f);
  EXPECT_EQ(d[0].texture, Texture_GetD3D(page)->texture);
}

TEST_F(D3DBuilder, AnUnknownTextureDrawsUntexturedAndAForgedHandleIsNoAddress) {
  // Covers indices with no texture behind them, a number in the handle range with no entry, a
  // negative number, and 3e9, which does not fit a signed 32-bit integer. Each must still draw,
  // with texture 0 and coordinates left unmapped.
  for (double texture : {12345.0, 70000.0, double(kTexturePageHandleBase) + 5, -7.0, 3e9}) {
    Call("d3d_primitive_begin_texture", {gfx::Prim_PointList, texture});
    Call("d3d_vertex_texture", {0, 0, 0, 1, 1});
    Call("d3d_primitive_end");
    const std::vector<Drawn> d = Draws();
    ASSERT_EQ(d.size(), 1u) << texture;
    EXPECT_EQ(d[0].texture, 0u) << texture;
    EXPECT_FLOAT_EQ(d[0].v[0].u, 1.0f) << texture;
  }
}

// Long primitives go out in pieces of the array and continue seamlessly.
TEST_F(D3DBuilder, LongPrimitivesContinueAcrossPieces) {
  // Numbers the vertices through x, so the values in each piece show which vertices were sent
  // again.
  auto run = [&](int kind, int n) {
    Call("d3d_primitive_begin", {double(kind)});
    for (int i = 0; i < n; ++i) Call("d3d_vertex", {double(i), 0, 0});
    Call("d3d_primitive_end");
    return Draws();
  };
  auto xs = [](const Drawn& d) {
    std::vector<float> out;
    for (const V& v : d.v) out.push_back(v.x);
    return out;
  };
  // A strip of 1001: 1000, then the 999th and 1000th again before the last.
  std::vector<Drawn> d = run(gfx::Prim_TriangleStrip, 1001);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].v.size(), 1000u);
  EXPECT_EQ(xs(d[1]), (std::vector<float>{998, 999, 1000}));
  // A fan restarts with its centre and last rim vertex.
  d = run(gfx::Prim_TriangleFan, 1002);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(xs(d[1]), (std::vector<float>{0, 999, 1000, 1001}));
  // A line strip restarts with its last vertex.
  d = run(gfx::Prim_LineStrip, 1002);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(xs(d[1]), (std::vector<float>{999, 1000, 1001}));
  // A triangle list of 1000 sends 999; the one left over starts no
  // triangle of its own and never joins the next list's.
  Call("d3d_primitive_begin", {gfx::Prim_TriangleList});
  for (int i = 0; i < 1000; ++i) Call("d3d_vertex", {double(i), 0, 0});
  Call("d3d_primitive_end");
  Call("d3d_primitive_begin", {gfx::Prim_TriangleList});
  for (int i = 0; i < 3; ++i) Call("d3d_vertex", {double(2000 + i), 0, 0});
  Call("d3d_primitive_end");
  d = Draws();
  // Both lists may share a draw or be split over several, so the vertices are totalled: 999 from
  // the first list and 3 from the second.
  size_t total = 0;
  for (const Drawn& one : d) total += one.v.size();
  EXPECT_EQ(total, 1002u);
  const Drawn& last = d.back();
  ASSERT_GE(last.v.size(), 3u);
  // The last triangle must start with 2000. Had the leftover vertex 999 slipped in, the grouping
  // would be shifted by one.
  EXPECT_EQ(last.v[last.v.size() - 3].x, 2000);
  EXPECT_EQ(last.v.size() % 3, 0u);
}

TEST_F(D3DBuilder, AKindOutsideOneToSixCollectsNothing) {
  for (double kind : {0.0, 7.0, -1.0}) {
    Call("d3d_primitive_begin", {kind});
    // 1200 is more than the 1000 vertices one piece holds, so this also shows that nothing is sent
    // when the array would have filled up.
    for (int i = 0; i < 1200; ++i) Call("d3d_vertex", {0, 0, 0});
    Call("d3d_primitive_end");
    EXPECT_EQ(D3D_BuilderCount(), 0);
    EXPECT_TRUE(Draws().empty());
  }
}

// ---- The recorder --------------------------------------------------------------

V At(float x) { return V{x, 0, 0, 0, 0, 0, 0, 0, 0}; }

// The tests give each vertex its own x, so a list of x values names the vertices and their order.
std::vector<float> Xs(const CGraphicsRecorder::List& l) {
  std::vector<float> out;
  for (const V& v : l.vertices) out.push_back(v.x);
  return out;
}

TEST(GraphicsRecorder, StripsFansAndLineStripsBecomeListsOfOneWinding) {
  const V five[5] = {At(1), At(2), At(3), At(4), At(5)};
  struct Case {
    int kind;
    int count;
    std::vector<float> triangles, lines, points;
  };
  // In the strip the second triangle is 4, 3, 2 and not 2, 3, 4, because every other triangle of a
  // strip has the opposite winding and a list has to spell that out. Vertices that do not complete
  // a primitive are dropped: five in a line list give two lines, and two in a strip give no
  // triangle.
  const Case cases[] = {
      {gfx::Prim_TriangleStrip, 5, {1, 2, 3, 4, 3, 2, 3, 4, 5}, {}, {}},
      {gfx::Prim_TriangleFan, 4, {1, 2, 3, 1, 3, 4}, {}, {}},
      {gfx::Prim_LineStrip, 3, {}, {1, 2, 2, 3}, {}},
      {gfx::Prim_LineList, 5, {}, {1, 2, 3, 4}, {}},
      {gfx::Prim_TriangleList, 5, {1, 2, 3}, {}, {}},
      {gfx::Prim_PointList, 2, {}, {}, {1, 2}},
      {gfx::Prim_TriangleStrip, 2, {}, {}, {}},
      {gfx::Prim_TriangleFan, 2, {}, {}, {}},
      {gfx::Prim_LineStrip, 1, {}, {}, {}},
  };
  // A fresh recorder for each case, since the lists collect what is added; checking all three
  // shows that nothing strays into the wrong one.
  for (const Case& c : cases) {
    CGraphicsRecorder r;
    r.AddPrimitive(c.kind, c.count, five);
    EXPECT_EQ(Xs(r.Triangles()), c.triangles) << c.kind << " of " << c.count;
    EXPECT_EQ(Xs(r.Lines()), c.lines) << c.kind << " of " << c.count;
    EXPECT_EQ(Xs(r.Points()), c.points) << c.kind << " of " << c.count;
  }
}

TEST(GraphicsRecorder, RecolouringChangesTheDrawColourVerticesOnly) {
  CGraphicsRecorder r;
  // The key is the colour that marks vertices drawn in the draw colour, so it has to match the one
  // stored in v[0] and v[2].
  r.colourKey = kWhiteMarked;
  V v[3] = {At(0), At(1), At(2)};
  v[0].colour = kWhiteMarked;
  v[1].colour = 0xFF0100FFu;  // an own colour: red's lowest bit set
  v[2].colour = kWhiteMarked;
  r.AddPrimitive(gfx::Prim_TriangleList, 3, v);
  r.Recolour(0xFFFF0001u);
  // The new colour also has bit 0 cleared, 0xFFFF0001 becoming 0xFFFF0000. The key moves along
  // with the vertices, so a second recolouring can find them again.
  EXPECT_EQ(r.colourKey, 0xFFFF0000u);
  EXPECT_EQ(r.Triangles().vertices[0].colour, 0xFFFF0000u);
  EXPECT_EQ(r.Triangles().vertices[1].colour, 0xFF0100FFu);
  EXPECT_EQ(r.Triangles().vertices[2].colour, 0xFFFF0000u);
}

}  // namespace d3d_builder_test

TEST(D3DGroup, TheFamiliesHandleOnlyNamesOfTheOrderAndEachOnce) {
  const BuiltinGroup group = Draw_3DGroup();
  // Comparing with an empty list, and not just asking whether it is empty, makes a failure print
  // the faults themselves.
  EXPECT_EQ(BuiltinGroup_Faults(group.order, group.families), std::vector<std::string>{});
}
