// The 2D shapes and free-form primitives through their built-ins, read back
// as the draws the recording device receives: kind, vertex size, vertices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/paths.h"
#include "draw/draw.h"
#include "draw/draw_state.h"
#include "draw/primitives.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/value.h"
#include "unit/graphics/graphics_fixture.h"

namespace {

using ::testing::HasSubstr;

// The draw colour of every test: script 0x123456 at alpha 0.5.
constexpr uint32_t C = 0x7F563412;
// Script red, green, blue and white at alpha 0.5, as device colours.
constexpr uint32_t R = 0x7FFF0000, G = 0x7F00FF00, B = 0x7F0000FF, W = 0x7FFFFFFF;
constexpr double kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;
// A depth other than 0, so that a vertex written without the drawing depth fails the z check in
// ExpectDraws.
constexpr float kDepth = 3;

// An expected vertex. It holds no depth or texture coordinates because ExpectDraws wants kDepth
// and 0, 0 of each vertex. The path tests also use it for plain points, and there the colour is
// ignored.
struct P {
  float x, y;
  uint32_t colour;
};

// One expected draw. Two draws in a list mean two separate batches at the device, in that order,
// and an empty list of draws means that nothing may reach it.
struct Want {
  int kind;
  int vertexSize;
  std::vector<P> v;
};

// Draws copies raw device bytes over this struct, so the order and size of the fields must match
// the vertex layout. A 16-byte vertex fills it up to colour and leaves u and v at their 0
// defaults; a 24-byte one fills it all.
struct Vertex {
  float x, y, z;
  uint32_t colour;
  float u = 0, v = 0;
};

// One recorded draw after decoding. The primitive count is the device's own figure and is not
// worked out from the vertices, so a test can compare the two.
struct Drawn {
  int kind;
  int vertexSize;
  int primitives;
  gfx::TextureHandle texture;
  std::vector<Vertex> v;
};

// Tests call built-ins by name through Call, then take what reached the device with Draws or
// ExpectDraws. Drawing state, the free-form list and the paths are global, so they are put back
// both before and after each test.
class Primitives : public TexturedGraphicsTest {
 protected:
  void SetUp() override {
    TexturedGraphicsTest::SetUp();
    // Draws decodes the vertex bytes of the logged draws, so capturing has to be on before the
    // first shape is drawn.
    device.captureVertices = true;
    InitGraphicFunctions();
    DrawState_Reset();
    // Starts an empty list of kind 0 without a texture. Kind 0 draws nothing, so a list left
    // behind by an earlier test cannot show up in this one.
    Draw_PrimitiveBegin(0, -1);
    Path_FreeAll();
    Draw_SetColour(0x123456);
    Draw_SetAlpha(0.5f);
    // Vertices take the drawing depth, which holds only in 3D mode.
    Graphics_Set3DMode(true);
    Graphics_SetDepth(kDepth);
  }
  // The global state is cleared while the graphics fixture is still up, and the base class is torn
  // down last.
  void TearDown() override {
    Path_FreeAll();
    Draw_PrimitiveBegin(0, -1);
    DrawState_Reset();
    TexturedGraphicsTest::TearDown();
  }

  // Calls a built-in; the text of what it reported, empty when nothing.
  static std::string Call(const char* name, std::initializer_list<double> args = {}) {
    const int index = FunctionRegistry_Find(name);
    // This only records the failure and the call goes on, since a function that returns a value
    // cannot use the ASSERT macros.
    EXPECT_GE(index, 0) << name;
    std::vector<ScriptValue> values(args.size());
    size_t i = 0;
    for (double a : args) values[i++].real = a;
    ScriptValue result;
    Error_ResetForTests();  // a fatal report would silence the next
    Error_ClearOccurred();
    testing::internal::CaptureStdout();
    FunctionRegistry_Call(index, nullptr, nullptr, &result, int(values.size()), values.data());
    testing::internal::GetCapturedStdout();
    // The last text counts only if the error flag was raised after Error_ClearOccurred above, so
    // the text of an earlier call is not returned by mistake.
    return Error_Occurred() ? Error_LastText() : std::string();
  }

  // Every draw so far, its vertices decoded.
  std::vector<Drawn> Draws() {
    // Vertices may still wait in the open batch, and the device log lacks them until the batch is
    // flushed.
    VertexBatch_Flush();
    std::vector<Drawn> out;
    for (const auto& d : device.Draws()) {
      // The vertex format decides the stride: position and colour alone take 16 bytes, and any
      // other format is read as 24 with texture coordinates.
      const int size = d.fvf == kFVF_PosColour ? 16 : 24;
      Drawn r{int(d.type), size, d.primitiveCount, d.texture, {}};
      // The bound is tested on the end of a vertex, so the copy below stays inside the captured
      // bytes even if their length is no multiple of the stride.
      for (size_t at = 0; at + size_t(size) <= d.vertices.size(); at += size_t(size)) {
        Vertex v;
        std::memcpy(&v, d.vertices.data() + at, size_t(size));
        r.v.push_back(v);
      }
      out.push_back(r);
    }
    // Emptying the log makes each call return just the draws since the one before. Several checks
    // in one test therefore stay apart, and a second call without new drawing returns nothing.
    device.ClearLog();
    return out;
  }

  // Compares and uses up all draws since the last look. A failed ASSERT leaves this function but
  // not the test, so a table of cases runs on to its end; the text in what tells which case
  // failed.
  void ExpectDraws(const std::vector<Want>& want, const std::string& what) {
    const std::vector<Drawn> got = Draws();
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t d = 0; d < want.size(); ++d) {
      EXPECT_EQ(got[d].kind, want[d].kind) << what << " draw " << d;
      EXPECT_EQ(got[d].vertexSize, want[d].vertexSize) << what << " draw " << d;
      EXPECT_EQ(got[d].texture, 0u) << what << " draw " << d;
      ASSERT_EQ(got[d].v.size(), want[d].v.size()) << what << " draw " << d;
      for (size_t i = 0; i < want[d].v.size(); ++i) {
        const Vertex& g = got[d].v[i];
        const P& w = want[d].v[i];
        // Positions come from float arithmetic and get a small tolerance. Depth, colour and
        // texture coordinates must match exactly.
        EXPECT_NEAR(g.x, w.x, 1e-4) << what << " draw " << d << " vertex " << i;
        EXPECT_NEAR(g.y, w.y, 1e-4) << what << " draw " << d << " vertex " << i;
        EXPECT_EQ(g.z, kDepth) << what << " draw " << d << " vertex " << i;
        EXPECT_EQ(g.colour, w.colour) << what << " draw " << d << " vertex " << i;
        EXPECT_EQ(g.u, 0.0f) << what;
        EXPECT_EQ(g.v, 0.0f) << what;
      }
    }
  }

  // Takes the vertices by value, so the caller's outline keeps its own colours and can be used
  // again.
  static std::vector<P> Repeat(std::vector<P> v, uint32_t colour) {
    for (P& p : v) p.colour = colour;
    return v;
  }
};

// The device kinds as plain ints, the form in which Drawn and Want hold them.
constexpr int kPoints = gfx::Prim_PointList, kLines = gfx::Prim_LineList, kStrip = gfx::Prim_LineStrip,
              kTriangles = gfx::Prim_TriangleList, kFan = gfx::Prim_TriangleFan;

// A built-in, its arguments and the draws it must cause. An empty list of draws stands for a
// degenerate shape, such as a line or arrow of length 0.
struct ShapeCase {
  const char* name;
  std::vector<double> args;
  std::vector<Want> draws;
};

TEST_F(Primitives, ShapesReserveTheirKindAndWriteTheirVertices) {
  // The head of an arrow reaches a third of its size to either side of the shaft. Size 4 gives
  // 4/3; size 50 is first cut to the arrow's length of 10 and gives 10/3.
  const float third = 4.0f / 3, tenThirds = 10.0f / 3;
  // Wide lines show how offset and width combine. From (0, 0) to (10, 0) at width 4 the edges lie
  // 2 to either side of y = 1, at 3 and -1, and x runs from 1 to 11. For the coloured rectangles a
  // far edge of 10 becomes 10.01 and then 11.01 with the offset, while 9.5 is no whole number and
  // becomes 10.5.
  const ShapeCase cases[] = {
      // The 2D offset (1, 1) reaches points, lines and wide lines.
      {"draw_point", {5, 5}, {{kPoints, 16, {{6, 6, C}}}}},
      {"draw_point_colour", {5, 5, kRed}, {{kPoints, 16, {{6, 6, R}}}}},
      {"draw_line", {0, 0, 9, 0}, {{kLines, 16, {{1, 1, C}, {10, 1, C}}}}},
      {"draw_line_color", {0, 0, 9, 0, kRed, kGreen}, {{kLines, 16, {{1, 1, R}, {10, 1, G}}}}},
      {"draw_line_width", {0, 0, 10, 0, 4}, {{kFan, 16, {{1, 3, C}, {11, 3, C}, {11, -1, C}, {1, -1, C}}}}},
      {"draw_line_width_colour", {0, 0, 0, 10, 2, kRed, kGreen},
       {{kFan, 16, {{0, 1, R}, {0, 11, G}, {2, 11, G}, {2, 1, R}}}}},
      {"draw_line_width", {3, 3, 3, 3, 4}, {}},
      {"draw_line_width_colour", {3, 3, 3, 3, 4, kRed, kGreen}, {}},
      // Triangles never get the offset; outline holds from 0.5 up.
      {"draw_triangle", {0, 0, 10, 0, 0, 10, 0.49}, {{kTriangles, 24, {{0, 0, C}, {10, 0, C}, {0, 10, C}}}}},
      {"draw_triangle", {0, 0, 10, 0, 0, 10, 0.5}, {{kStrip, 24, {{0, 0, C}, {10, 0, C}, {0, 10, C}, {0, 0, C}}}}},
      {"draw_triangle_colour", {0, 0, 10, 0, 0, 10, kRed, kGreen, kBlue, 1},
       {{kStrip, 24, {{0, 0, R}, {10, 0, G}, {0, 10, B}, {0, 0, R}}}}},
      {"draw_triangle_color", {0, 0, 10, 0, 0, 10, kRed, kGreen, kBlue, 0},
       {{kTriangles, 24, {{0, 0, R}, {10, 0, G}, {0, 10, B}}}}},
      // Filled rectangles take the offset on their right and bottom edges
      // only, whichever order the corners come in.
      {"draw_rectangle", {0, 0, 10, 10, 0},
       {{kTriangles, 24, {{0, 0, C}, {11, 0, C}, {11, 11, C}, {11, 11, C}, {0, 11, C}, {0, 0, C}}}}},
      {"draw_rectangle", {10, 10, 0, 0, 0},
       {{kTriangles, 24, {{0, 0, C}, {11, 0, C}, {11, 11, C}, {11, 11, C}, {0, 11, C}, {0, 0, C}}}}},
      // Outlines: a closed strip, then the corners as points.
      {"draw_rectangle", {19, 10, 10, 19, 1},
       {{kStrip, 24, {{11, 11, C}, {20, 11, C}, {20, 20, C}, {11, 20, C}, {11, 11, C}}},
        {kPoints, 24, {{11, 11, C}, {20, 11, C}, {20, 20, C}, {11, 20, C}}}}},
      // A whole-number right or bottom edge moves on by 0.01.
      {"draw_rectangle_colour", {0, 0, 10, 10, kRed, kGreen, kBlue, kWhite, 0},
       {{kFan, 24, {{0, 0, R}, {11.01f, 0, G}, {11.01f, 11.01f, B}, {0, 11.01f, W}, {0, 0, R}}}}},
      {"draw_rectangle_color", {0, 0, 9.5, 9.5, kRed, kGreen, kBlue, kWhite, 1},
       {{kStrip, 24, {{0, 0, R}, {10.5f, 0, G}, {10.5f, 10.5f, B}, {0, 10.5f, W}, {0, 0, R}}}}},
      // Arrows: the shaft with the offset, the head without.
      {"draw_arrow", {0, 0, 10, 0, 4},
       {{kLines, 16, {{1, 1, C}, {11, 1, C}}}, {kTriangles, 24, {{6, third, C}, {10, 0, C}, {6, -third, C}}}}},
      {"draw_arrow", {0, 0, 10, 0, 50},
       {{kLines, 16, {{1, 1, C}, {11, 1, C}}},
        {kTriangles, 24, {{0, tenThirds, C}, {10, 0, C}, {0, -tenThirds, C}}}}},
      {"draw_arrow", {5, 5, 5, 5, 3}, {}},
      // Buttons: light over dark when up, the face in the draw colour.
      {"draw_button", {0, 0, 10, 10, 1},
       {{kTriangles, 24,
         {{0, 0, W}, {10, 0, W}, {0, 10, W}, {0, 10, 0x7F808080}, {10, 0, 0x7F808080}, {10, 10, 0x7F808080},
          {2, 2, C}, {9, 2, C}, {9, 9, C}, {9, 9, C}, {2, 9, C}, {2, 2, C}}}}},
      {"draw_button", {0, 0, 10, 10, 0},
       {{kTriangles, 24,
         {{0, 0, 0x7F808080}, {10, 0, 0x7F808080}, {0, 10, 0x7F808080}, {0, 10, W}, {10, 0, W}, {10, 10, W},
          {2, 2, C}, {9, 2, C}, {9, 9, C}, {9, 9, C}, {2, 9, C}, {2, 2, C}}}}},
  };
  for (const ShapeCase& c : cases) {
    std::vector<ScriptValue> values(c.args.size());
    std::string label = c.name;
    for (size_t i = 0; i < c.args.size(); ++i) label += " " + std::to_string(c.args[i]);
    const int index = FunctionRegistry_Find(c.name);
    // Stops before the call if the name is not registered, since the index is used directly below.
    ASSERT_GE(index, 0) << c.name;
    for (size_t i = 0; i < c.args.size(); ++i) values[i].real = c.args[i];
    ScriptValue result;
    // Call takes an initializer_list, which cannot be made from the vector in a table row, so the
    // built-in is run directly here.
    FunctionRegistry_Call(index, nullptr, nullptr, &result, int(values.size()), values.data());
    ExpectDraws(c.draws, label);
  }
}

// The bar runs from (0, 0) to (100, 10) and covers amount percent of it. Direction 0 keeps the
// left edge, 1 the right, 2 the top and 3 the bottom; another number such as 7 acts as 0.
TEST_F(Primitives, HealthBarsKeepOneEdgeAndTakeTheirColourFromTheAmount) {
  // min red, max green: the mid colour is merge(red, green, 0.5) = 0x008080.
  const uint32_t mid = 0x7F808000, quarter = 0x7FC04000;  // quarter: halfway from red to mid
  const uint32_t black = 0x7F000000, back = B;
  // A filled bar is a coloured rectangle in one colour: a fan of four corners that ends on its
  // first vertex again.
  auto bar = [](float l, float t, float r, float b, uint32_t c) {
    return Want{kFan, 24, {{l, t, c}, {r, t, c}, {r, b, c}, {l, b, c}, {l, t, c}}};
  };
  // Edges follow the whole-number rule of the coloured rectangles. Amount 25 is 25 wide and ends
  // at 26.01; from the right it starts at 100 - 25 = 75. From the top it is 2.5 high and ends at
  // 3.5, without the extra 0.01. Amounts of 0, below 0 or not a number leave the bar out, and 150
  // is drawn as 100.
  struct Case {
    double amount, direction, showBack, showBorder;
    std::vector<Want> draws;
  } cases[] = {
      {0, 0, 1, 1, {bar(0, 0, 101.01f, 11.01f, back), {kStrip, 24, {}}}},
      {0, 0, 0, 1, {}},
      {-20, 0, 0, 0, {}},
      {NAN, 0, 0, 0, {}},
      {150, 0, 0, 0, {bar(0, 0, 101.01f, 11.01f, G)}},
      {50, 0, 0, 0, {bar(0, 0, 51.01f, 11.01f, mid)}},
      {25, 0, 0, 0, {bar(0, 0, 26.01f, 11.01f, quarter)}},
      {25, 7, 0, 0, {bar(0, 0, 26.01f, 11.01f, quarter)}},
      {25, 1, 0, 0, {bar(75, 0, 101.01f, 11.01f, quarter)}},
      {25, 2, 0, 0, {bar(0, 0, 101.01f, 3.5f, quarter)}},
      {25, 3, 0, 0, {bar(0, 7.5f, 101.01f, 11.01f, quarter)}},
      {100, 0, 0.5, 0.5,
       {bar(0, 0, 101.01f, 11.01f, back), {kStrip, 24, {}}, bar(0, 0, 101.01f, 11.01f, G), {kStrip, 24, {}}}},
  };
  // The cases are not const because the empty outline entries are completed here, before they are
  // compared.
  for (Case& c : cases) {
    // A border is the outline of the rectangle before it.
    for (size_t i = 1; i < c.draws.size(); ++i) {
      // The loop starts at 1 because an outline follows a bar, so entry i - 1 exists and already
      // has its vertices.
      if (c.draws[i].kind == kStrip) c.draws[i].v = Repeat(c.draws[i - 1].v, black);
    }
    // No amount may cause a report, not even one that is not a number.
    EXPECT_EQ(Call("draw_healthbar", {0, 0, 100, 10, c.amount, kBlue, kRed, kGreen, c.direction, c.showBack,
                                      c.showBorder}),
              "");
    ExpectDraws(c.draws, "amount " + std::to_string(c.amount) + " direction " + std::to_string(c.direction));
  }
}

// The rim of an ellipse at precision n, from the circle table's angles.
std::vector<P> Rim(float cx, float cy, float rx, float ry, int n, uint32_t colour) {
  std::vector<P> v;
  // The bound is inclusive: n + 1 vertices, the last back at the first angle, close the outline.
  // Precision 8 gives 9 vertices.
  for (int i = 0; i <= n; ++i) {
    const double a = 2 * M_PI * i / n;
    v.push_back({cx + float(std::cos(a)) * rx, cy + float(std::sin(a)) * ry, colour});
  }
  return v;
}

// Turns a closed rim into separate triangles from the centre. A rim of n + 1 vertices gives n
// triangles, so 3n vertices; testing i + 1 instead of size() - 1 also keeps an empty rim from
// wrapping round.
std::vector<P> Fill(float cx, float cy, const std::vector<P>& rim, uint32_t centre) {
  std::vector<P> v;
  for (size_t i = 0; i + 1 < rim.size(); ++i) {
    v.push_back({cx, cy, centre});
    v.push_back(rim[i]);
    v.push_back(rim[i + 1]);
  }
  return v;
}

TEST_F(Primitives, EllipsesFollowTheCirclePrecision) {
  // Precision 4: a diamond, 5 outline vertices or 4 triangles.
  Call("draw_set_circle_precision", {4});
  // Centre (10, 10) and radius 5: the angles 0, 90, 180 and 270 degrees, then the first vertex
  // once more. Unlike rectangles, circles take no offset of 1.
  const std::vector<P> diamond = {{15, 10, C}, {10, 15, C}, {5, 10, C}, {10, 5, C}, {15, 10, C}};
  Call("draw_circle", {10, 10, 5, 1});
  ExpectDraws({{kStrip, 24, diamond}}, "outline diamond");
  // The first colour goes to the centre and the second to the rim, so Fill gets R for the centre
  // and the rim is repainted in G.
  Call("draw_circle_colour", {10, 10, 5, kRed, kGreen, 0});
  ExpectDraws({{kTriangles, 24, Fill(10, 10, Repeat(diamond, G), R)}}, "filled diamond");
  // The box from (20, 10) to (0, 0) has its centre at (10, 5) and radii of 10 and 5, the values
  // passed to Rim.
  for (int n : {8, 24, 64}) {
    Call("draw_set_circle_precision", {double(n)});
    // Radii come from the box whichever way round it is given.
    Call("draw_ellipse", {20, 10, 0, 0, 1});
    ExpectDraws({{kStrip, 24, Rim(10, 5, 10, 5, n, C)}}, "ellipse outline " + std::to_string(n));
    Call("draw_ellipse_colour", {0, 0, 20, 10, kRed, kGreen, 0});
    ExpectDraws({{kTriangles, 24, Fill(10, 5, Rim(10, 5, 10, 5, n, G), R)}}, "ellipse " + std::to_string(n));
  }
}

TEST_F(Primitives, RoundRectanglesAreFourQuarterArcsAroundTheCentre) {
  Call("draw_set_circle_precision", {8});
  // 40 x 20 after the 0.01 rule; corners 10 x 10 centred 15.005 and 5.005
  // in from the centre (20.005, 10.005).
  const float cx = 20.005f, cy = 10.005f, dx = 15.005f, dy = 5.005f;
  // Arc centres in the order of growing angle, with y pointing down: right and bottom, left and
  // bottom, left and top, right and top.
  const float ax[4] = {cx + dx, cx - dx, cx - dx, cx + dx}, ay[4] = {cy + dy, cy + dy, cy - dy, cy - dy};
  std::vector<P> v = {{cx, cy, R}};
  for (int q = 0; q < 4; ++q) {
    // Each arc has both its end angles, so the angle between two arcs occurs twice, once around
    // either centre. The step between those two vertices is the straight side of the rectangle.
    for (int i = 2 * q; i <= 2 * q + 2; ++i) {
      const double a = 2 * M_PI * i / 8;
      v.push_back({ax[q] + float(std::cos(a)) * 5, ay[q] + float(std::sin(a)) * 5, G});
    }
  }
  // Closes the shape on its first rim vertex. The count is the centre, four arcs of 3 vertices and
  // this one: 1 + 12 + 1 = 14.
  v.push_back(v[1]);
  ASSERT_EQ(v.size(), 14u);  // precision + 6
  Call("draw_roundrect_colour", {40, 20, 0, 0, kRed, kGreen, 0});
  ExpectDraws({{kFan, 24, v}}, "filled");
  // The outline has as many vertices as the filled shape, but the place of the centre holds the
  // first rim vertex, which therefore comes twice at the start and once more at the end.
  v[0] = v[1];
  Call("draw_roundrect_colour", {0, 0, 40, 20, kRed, kGreen, 1});
  ExpectDraws({{kStrip, 24, v}}, "outline");
}

TEST_F(Primitives, ARoundRectangleSmallerThanItsCornersIsAnEllipse) {
  // The 10 x 10 corners are capped at the 6.01 box: every arc is centred on
  // the box centre, so the shape is the box's ellipse.
  Call("draw_roundrect", {0, 0, 6, 6, 0});
  const std::vector<Drawn> got = Draws();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, kFan);
  // Four arcs of 24 / 4 + 1 = 7 vertices make 28; the centre and the closing vertex bring them to
  // 30.
  ASSERT_EQ(got[0].v.size(), 30u);  // precision 24 + 6
  EXPECT_NEAR(got[0].v[0].x, 3.005f, 1e-5);
  EXPECT_NEAR(got[0].v[0].y, 3.005f, 1e-5);
  // Starts at 1 because vertex 0 is the centre. The others must lie on one circle, with half the
  // box side as its radius.
  for (size_t i = 1; i < got[0].v.size(); ++i) {
    EXPECT_NEAR(std::hypot(got[0].v[i].x - 3.005f, got[0].v[i].y - 3.005f), 3.005f, 1e-4) << i;
  }
}

TEST_F(Primitives, FreeFormVerticesTakeTheirColourAndDrawAsTheirKind) {
  Call("draw_primitive_begin", {2});
  Call("draw_vertex", {1, 2});
  Call("draw_vertex_colour", {3, 4, kRed, 0.25});  // alpha byte 63
  Call("draw_primitive_end");
  // Free-form vertices use the 24-byte format even without a texture. The plain vertex took the
  // current colour and alpha, and the coloured one brought its own: 0.25 of 255 is 63.75, cut to
  // 0x3F.
  ExpectDraws({{kLines, 24, {{1, 2, C}, {3, 4, 0x3FFF0000}}}}, "line list");
  // Kinds outside 1..6 draw nothing.
  for (double kind : {0.0, 7.0, -1.0}) {
    Call("draw_primitive_begin", {kind});
    Call("draw_vertex", {1, 2});
    Call("draw_primitive_end");
    ExpectDraws({}, "kind " + std::to_string(kind));
  }
}

TEST_F(Primitives, TheListKeepsTheFirst1001Vertices) {
  Call("draw_primitive_begin", {1});
  // The x values count from 0 to 1004. The first 1001 are kept, so the last stored x is 1000 and
  // the final four calls change nothing.
  for (int i = 0; i < 1005; ++i) Call("draw_vertex", {double(i), 0});
  EXPECT_EQ(Draw_PrimitiveCount(), kPrimitiveMaxVertices);
  Call("draw_primitive_end");
  const std::vector<Drawn> got = Draws();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].v.size(), 1001u);
  EXPECT_EQ(got[0].primitives, 1001);
  EXPECT_EQ(got[0].v.back().x, 1000.0f);
}

// Ending a list draws it without emptying it, so a second end repeats the same vertices.
TEST_F(Primitives, EndingTwiceDrawsTheListTwice) {
  Call("draw_primitive_begin", {4});
  Call("draw_vertex", {0, 0});
  Call("draw_vertex", {10, 0});
  Call("draw_vertex", {0, 10});
  Call("draw_primitive_end");
  Call("draw_primitive_end");
  const std::vector<Drawn> got = Draws();
  ASSERT_EQ(got.size(), 1u);  // two lists of the same kind share a batch
  EXPECT_EQ(got[0].primitives, 2);
  ASSERT_EQ(got[0].v.size(), 6u);
  // Vertices 3 and 4 are the first two of the second copy.
  EXPECT_EQ(got[0].v[3].x, 0.0f);
  EXPECT_EQ(got[0].v[4].x, 10.0f);
  // A fan is its own batch each time.
  Call("draw_primitive_begin", {6});
  for (int i = 0; i < 3; ++i) Call("draw_vertex", {double(i), 1});
  Call("draw_primitive_end");
  // The triangles of a fan share its first vertex, so two fans in one batch would be joined
  // together. That is why two draws are expected here, while the triangle lists gave one.
  Call("draw_primitive_end");
  EXPECT_EQ(Draws().size(), 2u);
}

TEST_F(Primitives, TexturesAreIndicesOrPageEntries) {
  std::vector<uint32_t> pixels(64, 0xFFFFFFFF);
  const int texture = Texture_AddFromPixels(8, 8, pixels.data(), pixels.size() * 4);
  ASSERT_GE(texture, 0);
  // The device logs its own handle for a texture, not the table index the script passes.
  const gfx::TextureHandle deviceTexture = Texture_GetD3D(texture)->texture;

  // An index: u and v as given.
  EXPECT_EQ(Call("draw_primitive_begin_texture", {4, double(texture)}), "");
  Call("draw_vertex_texture", {0, 0, 0.5, 0.25});
  Call("draw_vertex_texture_color", {1, 0, 1, 1, kRed, 1});
  // A vertex without coordinates may stand in a textured list; it still counts as the third
  // corner.
  Call("draw_vertex", {0, 1});
  Call("draw_primitive_end");
  std::vector<Drawn> got = Draws();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].texture, deviceTexture);
  ASSERT_EQ(got[0].v.size(), 3u);
  EXPECT_EQ(got[0].v[0].u, 0.5f);
  EXPECT_EQ(got[0].v[0].v, 0.25f);
  EXPECT_EQ(got[0].v[1].colour, 0xFFFF0000u);

  // A page entry: 0..1 spans the entry's 4 x 2 image at (2, 4) on the 8 x 8 page.
  TexturePageEntry entry;
  // The coordinates are scaled into this rectangle. On the page of 8, u goes from 2 / 8 = 0.25 to
  // 6 / 8 = 0.75 and v from 4 / 8 = 0.5 to 6 / 8 = 0.75; u = v = 0.5 lands on 0.5 and 0.625.
  entry.x = 2, entry.y = 4, entry.width = 4, entry.height = 2, entry.cropWidth = 4, entry.cropHeight = 2;
  entry.texture = texture;
  const int32_t handle = TPage_Handle(TPage_Add(entry));
  ASSERT_GE(handle, 16385);
  EXPECT_EQ(Call("draw_primitive_begin_texture", {4, double(handle)}), "");
  Call("draw_vertex_texture", {0, 0, 0, 0});
  Call("draw_vertex_texture", {1, 0, 1, 1});
  Call("draw_vertex_texture_color", {0, 1, 0.5, 0.5, kRed, 1});
  Call("draw_primitive_end");
  got = Draws();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].texture, deviceTexture);
  ASSERT_EQ(got[0].v.size(), 3u);
  EXPECT_EQ(got[0].v[0].u, 0.25f);
  EXPECT_EQ(got[0].v[0].v, 0.5f);
  EXPECT_EQ(got[0].v[1].u, 0.75f);
  EXPECT_EQ(got[0].v[1].v, 0.75f);
  EXPECT_EQ(got[0].v[2].u, 0.5f);
  EXPECT_EQ(got[0].v[2].v, 0.625f);
}

TEST_F(Primitives, AValueThatNamesNoTextureIsIllegal) {
  // Below the entry threshold, above it, and past every entry.
  for (double bad : {100.0, -5.0, 16384.0, 20000.0, double(kTexturePageHandleBase + 3)}) {
    EXPECT_THAT(Call("draw_primitive_begin_texture", {4, bad}), HasSubstr("Illegal texture supplied.")) << bad;
    Call("draw_vertex", {0, 0});
    Call("draw_vertex", {1, 0});
    Call("draw_vertex", {0, 1});
    Call("draw_primitive_end");
    const std::vector<Drawn> got = Draws();
    // The list is still begun after the report, so its triangle is drawn, just without a texture.
    ASSERT_EQ(got.size(), 1u) << bad;
    EXPECT_EQ(got[0].texture, 0u) << "drawn untextured";
  }
  // -1 is the value for no texture and is accepted without a report, unlike the other negative
  // number above.
  EXPECT_EQ(Call("draw_primitive_begin_texture", {4, -1}), "");
}

class PathDrawing : public Primitives {
 protected:
  // An open straight path through the points.
  static int Path(std::initializer_list<P> points) {
    const int index = Path_Add();
    CMotionPath* path = Path_Get(index);
    // An open path ends at its last point. A closed one would run on to its start, and the lengths
    // used in these tests would no longer hold.
    path->SetClosed(false);
    for (const P& p : points) path->AddPoint(p.x, p.y, 100);
    return index;
  }
};

// The number of steps is the length divided by 4 and rounded, halves to even. Length 10 gives 2.5,
// so 2 steps of 5; length 6 gives 1.5, so 2 steps of 3; length 2 gives 0.5, so none.
TEST_F(PathDrawing, APathIsALineStripEveryFourPixels) {
  const int path = Path({{100, 100, 0}, {110, 100, 0}});  // length 10: 3 samples
  EXPECT_EQ(Call("draw_path", {double(path), 5, 7, 1}), "");
  ExpectDraws({{kStrip, 24, {{100, 100, C}, {105, 100, C}, {110, 100, C}}}}, "absolute");
  // Relative: the path starts at (x, y).
  EXPECT_EQ(Call("draw_path", {double(path), 5, 7, 0.49}), "");
  // The start of the path moves from (100, 100) to (5, 7) and the other samples keep their
  // distance from it. At 0.49 the last argument still counts as off.
  ExpectDraws({{kStrip, 24, {{5, 7, C}, {10, 7, C}, {15, 7, C}}}}, "relative");
  // Length 2 rounds to no sample (halves to even); 6 to two.
  Call("draw_path", {double(Path({{0, 0, 0}, {2, 0, 0}})), 0, 0, 1});
  ExpectDraws({}, "length 2");
  Call("draw_path", {double(Path({{0, 0, 0}, {6, 0, 0}})), 0, 0, 1});
  ExpectDraws({{kStrip, 24, {{0, 0, C}, {3, 0, C}, {6, 0, C}}}}, "length 6");
}

TEST_F(PathDrawing, ALongPathIsDrawnWholeWithinTheVertexLimit) {
  Call("draw_path", {double(Path({{0, 0, 0}, {8000, 0, 0}})), 0, 0, 1});
  const std::vector<Drawn> got = Draws();
  ASSERT_EQ(got.size(), 1u);
  // At 4 pixels a step, 8000 would need 2000 steps. The list holds 1001 vertices, so there are
  // 1000 steps of 8 instead and the end is still reached.
  ASSERT_EQ(got[0].v.size(), 1001u);
  EXPECT_EQ(got[0].v[1].x, 8.0f);
  EXPECT_EQ(got[0].v.back().x, 8000.0f);
}

// A path is drawn through the same list as free-form vertices. It discards the point at (50, 50),
// and the later end draws the path a second time, as the second strip shows.
TEST_F(PathDrawing, APathReplacesTheListAScriptBegan) {
  const int path = Path({{0, 0, 0}, {10, 0, 0}});
  Call("draw_primitive_begin", {1});
  Call("draw_vertex", {50, 50});
  Call("draw_path", {double(path), 0, 0, 1});
  Call("draw_primitive_end");
  const std::vector<Drawn> got = Draws();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].kind, kStrip);
  EXPECT_EQ(got[1].v.size(), 3u);
}

TEST_F(PathDrawing, AMissingPathIsReportedAndNothingDrawn) {
  const int path = Path({{0, 0, 0}, {10, 0, 0}});
  Path_Delete(path);
  // An index that was deleted, one below the table and one past it must be reported alike.
  for (double index : {double(path), -1.0, 99.0}) {
    EXPECT_THAT(Call("draw_path", {index, 0, 0, 0}), HasSubstr("Trying to drawn non-existing path.")) << index;
  }
  ExpectDraws({}, "missing paths");
}

}  // namespace
