// The 3D built-ins on the OpenGL device: a directional light, a perspective
// projection and the depth test, read back as pixels. Expected pixels are
// worked out here from the transform formulas, not from the engine's
// builders. Skips when no OpenGL 3.3 context can be made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "draw/d3d_builtins.h"
#include "draw/draw.h"
#include "draw/draw_state.h"
#include "graphics/batching.h"
#include "graphics/frustum.h"
#include "graphics/lights.h"
#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "graphics/viewport.h"
#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/gl/gl_window.h"
#include "platform/leaks_ignored.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/value.h"
#include "unit/graphics/graphics_fixture.h"
#include "unit/gfx/gl_test_window.h"

namespace gl_3d_test {

constexpr int kW = 64, kH = 48;

int Red(uint32_t c) { return (c >> 16) & 0xFF; }
int Green(uint32_t c) { return (c >> 8) & 0xFF; }
int Blue(uint32_t c) { return c & 0xFF; }

class Gl3D : public WorldTest {
  // Constructed before the context and destroyed after it.
  [[maybe_unused]] LeaksIgnored leaksIgnored_;

 protected:
  void SetUp() override {
    WorldTest::SetUp();
    std::string why;
    window = GlTestWindow("gl 3d test", kW, kH, &why);
    if (!window) GTEST_SKIP() << why;
    device = std::make_unique<gfx::GLDevice>(window->Window());
    GraphicsState_Reset(device.get());
    DrawState_Reset();
    RenderState_ApplyAll();
    Graphics_SetViewport(0, 0, kW, kH);
    Graphics_SetViewProjection(0, 0, kW, kH, 0);
    InitGraphicFunctions();
    Init3DFunctions();
    Clear();
  }
  void TearDown() override {
    if (device) {
      DrawState_Reset();
      GraphicsState_Clear();
    }
    device.reset();
    window.reset();
    WorldTest::TearDown();
  }

  void Clear() { device->Clear(gfx::Clear_Target | gfx::Clear_ZBuffer, 0xFF000000u, 1.0f, 0); }

  static double Call(const char* name, std::initializer_list<double> args = {}) {
    std::vector<ScriptValue> values;
    for (double a : args) values.push_back(ScriptValue::FromReal(a));
    const int index = FunctionRegistry_Find(name);
    EXPECT_GE(index, 0) << name;
    ScriptValue result;
    Error_ClearOccurred();
    FunctionRegistry_Call(index, nullptr, nullptr, &result, int(values.size()), values.data());
    EXPECT_FALSE(Error_Occurred()) << name;
    return result.Real();
  }

  // A rectangle through draw_primitive_*, at the drawing depth.
  static void Rect(double x0, double y0, double x1, double y1, double colour) {
    Call("draw_set_colour", {colour});
    Call("draw_primitive_begin", {5});  // triangle strip
    Call("draw_vertex", {x0, y0});
    Call("draw_vertex", {x1, y0});
    Call("draw_vertex", {x0, y1});
    Call("draw_vertex", {x1, y1});
    Call("draw_primitive_end");
  }

  std::vector<uint32_t> Pixels() {
    VertexBatch_Flush();
    int w = 0, h = 0;
    std::vector<uint32_t> p = window->ReadPixels(&w, &h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    for (uint32_t& c : p) c &= 0xFFFFFFu;
    return p;
  }

  std::unique_ptr<gfx::GLWindow> window;
  std::unique_ptr<gfx::GLDevice> device;
};

// A white quad facing the camera, lit by a white light 60 degrees off its
// normal: cos 60 = 1/2 of full white.
TEST_F(Gl3D, ADirectionalLightAtSixtyDegreesGivesHalfWhite) {
  struct LitVertex {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
  };
  const LitVertex quad[] = {{0, 0, 0, 0, 0, -1, 0xFFFFFFFFu},
                            {kW, 0, 0, 0, 0, -1, 0xFFFFFFFFu},
                            {0, kH, 0, 0, 0, -1, 0xFFFFFFFFu},
                            {kW, kH, 0, 0, 0, -1, 0xFFFFFFFFu}};
  auto draw = [&] {
    VertexBatch_Flush();  // the lighting state reaches the device
    Clear();
    device->SetFVF(gfx::FVF_XYZ | gfx::FVF_Normal | gfx::FVF_Diffuse);
    device->DrawPrimitiveUP(gfx::Prim_TriangleStrip, 2, quad, sizeof(LitVertex));
    return Pixels()[(kH / 2) * kW + kW / 2];
  };
  Call("d3d_light_define_ambient", {0});
  // Not of unit length: the built-in normalises it. The light travels along
  // +z and up in y, at 60 degrees from the quad's normal reversed.
  EXPECT_EQ(Call("d3d_light_define_direction", {1, 0, 3.4641016151377544, 2, 0xFFFFFF}), -1);
  Call("d3d_light_enable", {1, 1});
  Call("d3d_set_lighting", {1});
  const uint32_t half = draw();
  EXPECT_NEAR(Red(half), 128, 1);
  EXPECT_NEAR(Green(half), 128, 1);
  EXPECT_NEAR(Blue(half), 128, 1);

  // A light with no direction lights nothing; the ambient term stays.
  Call("d3d_light_define_ambient", {0x404040});
  Call("d3d_light_define_direction", {1, 0, 0, 0, 0xFFFFFF});
  EXPECT_EQ(draw(), 0x404040u);
  Call("d3d_set_lighting", {0});
  EXPECT_EQ(draw(), 0xFFFFFFu);
}

// The point the look-at and field-of-view formulas put at a pixel, in
// double precision: row vector × view × projection, divided by w, then the
// viewport (y down).
struct Vec {
  double x, y, z;
};
Vec Minus(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec CrossOf(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double DotOf(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Unit(Vec a) {
  const double l = std::sqrt(DotOf(a, a));
  return {a.x / l, a.y / l, a.z / l};
}

void ProjectedPixel(Vec eye, Vec at, Vec up, double angle, double aspect, double zn, double zf, Vec p, double* px,
                    double* py) {
  const Vec z = Unit(Minus(at, eye));
  const Vec x = Unit(CrossOf(up, z));
  const Vec y = CrossOf(z, x);
  // View space.
  const Vec v = {DotOf(p, x) - DotOf(x, eye), DotOf(p, y) - DotOf(y, eye), DotOf(p, z) - DotOf(z, eye)};
  const double s = 1.0 / std::tan(angle * M_PI / 180.0 / 2.0);
  const double cx = v.x * s / aspect, cy = v.y * s, cw = v.z;
  (void)zn;
  (void)zf;
  *px = (cx / cw + 1.0) / 2.0 * kW;
  *py = (1.0 - cy / cw) / 2.0 * kH;
}

TEST_F(Gl3D, APerspectiveProjectionPutsAPointWhereTheFormulasSay) {
  struct Case {
    Vec eye, at, up;
    double angle;
    Vec point;
  };
  const Case cases[] = {
      {{0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 60, {6, 4, 0}},
      {{0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 60, {-9, -5, 0}},
      {{3, 2, -25}, {3, 2, 0}, {1, 1, 0}, 45, {5, -1, 0}},  // a tilted up vector turns the picture
      {{0, 0, -30}, {0, 0, 0}, {0, -1, 0}, 70, {7, 3, 0}},  // upside down
  };
  const double aspect = double(kW) / kH;
  for (const Case& c : cases) {
    Clear();
    Call("d3d_set_projection_ext",
         {c.eye.x, c.eye.y, c.eye.z, c.at.x, c.at.y, c.at.z, c.up.x, c.up.y, c.up.z, c.angle, aspect, 1, 1000});
    // A small square around the point, parallel to the picture: its
    // middle is the point's image.
    Call("d3d_transform_set_translation", {c.point.x, c.point.y, c.point.z});
    Rect(-0.6, -0.6, 0.6, 0.6, 0xFFFFFF);
    Call("d3d_transform_set_identity");
    const std::vector<uint32_t> p = Pixels();
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (p[size_t(y) * kW + x] != 0) {
          sx += x + 0.5;
          sy += y + 0.5;
          ++n;
        }
    double wantX = 0, wantY = 0;
    ProjectedPixel(c.eye, c.at, c.up, c.angle, aspect, 1, 1000, c.point, &wantX, &wantY);
    ASSERT_GT(n, 0) << "nothing drawn for angle " << c.angle;
    EXPECT_NEAR(sx / n, wantX, 0.5) << "angle " << c.angle;
    EXPECT_NEAR(sy / n, wantY, 0.5) << "angle " << c.angle;
  }
}

// Two overlapping rectangles at drawing depths 50 (nearer the camera at
// -16000) and 100: with the depth test the nearer shows wherever they
// overlap, drawn first or last; without it the later one does.
TEST_F(Gl3D, TheNearerRectangleWinsOnlyWithTheDepthTestOn) {
  constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00;  // script colours
  struct Case {
    bool hidden;
    bool nearFirst;
    uint32_t want;  // device colour where they overlap
  };
  const Case cases[] = {
      {true, true, 0xFF0000u},
      {true, false, 0xFF0000u},
      {false, true, 0x00FF00u},
      {false, false, 0xFF0000u},
  };
  EXPECT_EQ(Call("d3d_start"), 1);
  Call("d3d_set_projection_ortho", {0, 0, kW, kH, 0});
  for (const Case& c : cases) {
    Clear();
    Call("d3d_set_hidden", {c.hidden ? 1.0 : 0.0});
    auto nearRect = [&] {
      Call("d3d_set_depth", {50});
      Rect(10, 10, 40, 30, kRed);
    };
    auto farRect = [&] {
      Call("d3d_set_depth", {100});
      Rect(20, 20, 50, 40, kGreen);
    };
    if (c.nearFirst) {
      nearRect();
      farRect();
    } else {
      farRect();
      nearRect();
    }
    const std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(p[25 * kW + 30], c.want) << "hidden " << c.hidden << " near first " << c.nearFirst;
    EXPECT_EQ(p[15 * kW + 15], 0xFF0000u);  // the near one alone
    EXPECT_EQ(p[35 * kW + 45], 0x00FF00u);  // the far one alone
  }
  EXPECT_EQ(Call("d3d_end"), 0);
}

}  // namespace gl_3d_test
