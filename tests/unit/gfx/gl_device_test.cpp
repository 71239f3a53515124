// The OpenGL device, checked by reading back what it drew on an offscreen
// window. Skips when no OpenGL 3.3 context can be made.
#include "platform/gfx/gl/gl_device.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "draw/d3d_primitives.h"
#include "draw/draw.h"
#include "draw/draw_state.h"
#include "draw/models.h"
#include "graphics/batching.h"
#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "platform/gfx/gl/gl_window.h"
#include "platform/leaks_ignored.h"
#include "unit/graphics/graphics_fixture.h"
#include "unit/gfx/gl_test_window.h"

namespace {

using namespace gfx;

// Both sizes are even, so the camera offsets of half of each (-32 and -24) are whole numbers and
// integer coordinates fall on pixel edges. The expected positions throughout assume this 64×48
// size.
constexpr int kW = 64, kH = 48;

// Matches the FVF_XYZ | FVF_Diffuse layout: 12 bytes of position, then a colour packed as
// 0xAARRGGBB. The field order is what the device reads, so it cannot be rearranged.
struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};
// The same layout with one pair of texture coordinates after the colour, for draws that add
// FVF_Tex1.
struct TexVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
// These sizes are passed as strides and used to work out byte offsets. Padding would move the
// colour away from where the vertex format expects it: 3×4 + 4 = 16 bytes, and 2×4 more make 24.
static_assert(sizeof(ColourVertex) == 16 && sizeof(TexVertex) == 24);

// Split a 0xAARRGGBB colour into channels, so a tolerance applies to each channel alone. Compared
// as one number, an error of 1 in red would look like 65536.
int R(uint32_t c) { return (c >> 16) & 0xFF; }
int G(uint32_t c) { return (c >> 8) & 0xFF; }
int B(uint32_t c) { return c & 0xFF; }

// Gives each test a fresh window and device, set up so that vertex coordinates are window pixels
// and an untextured draw shows its vertex colour. Tests change states freely because nothing but
// the two static error fields outlives a test, and SetUp clears the counter.
class GlDeviceTest : public ::testing::Test {
  // Constructed before the context and destroyed after it.
  [[maybe_unused]] LeaksIgnored leaksIgnored_;

 protected:
  // The order matters: the window brings the OpenGL context, the debug callback goes in next so
  // that errors raised while the device is being built are counted too, and the device comes last.
  // When there is no window the skip returns early and leaves `device` null, which TearDown and
  // derived fixtures must allow for.
  void SetUp() override {
    std::string why;
    window = GlTestWindow("gl device test", kW, kH, &why);
    if (!window) GTEST_SKIP() << why;
    // The counter is static and would otherwise carry errors over from the test before.
    glErrors = 0;
    if (epoxy_has_gl_extension("GL_KHR_debug")) {
      // Synchronous output runs the callback inside the call that caused the message, so the plain
      // counter is up to date by the time TearDown reads it and needs no locking.
      glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
      glDebugMessageCallback(OnDebugMessage, nullptr);
      glEnable(GL_DEBUG_OUTPUT);
    }
    device = std::make_unique<GLDevice>(window->Window());
    SetPixelProjection();
    // Most shapes here are written without regard to winding; tests about culling turn it on
    // themselves.
    device->SetRenderState(RS_CullMode, Cull_None);
    device->SetRenderState(RS_Lighting, 0);
    // Untextured draws take the vertex colour alone.
    device->SetTextureStageState(0, TSS_ColourOp, TOp_Modulate);
    // Alpha follows the same rule as colour: a stage without a texture counts as white, and white
    // times the diffuse alpha is the diffuse alpha. The alpha test and blend tests depend on a
    // vertex alpha of 0x40 arriving as 0x40.
    device->SetTextureStageState(0, TSS_AlphaOp, TOp_Modulate);
    device->SetTextureStageState(0, TSS_AlphaArg2, TArg_Diffuse);
    device->SetTextureStageState(0, TSS_ColourArg2, TArg_Diffuse);
    // Opaque black is the "untouched" colour that later checks expect outside a shape, and depth
    // 1.0 is the farthest value, so a first draw is not hidden.
    device->Clear(Clear_Target | Clear_ZBuffer, 0xFF000000u, 1.0f, 0);
  }
  // Runs after a skipped SetUp too, hence the null check before touching OpenGL. The device goes
  // before the window, because its OpenGL objects belong to the window's context.
  void TearDown() override {
    // Every call the device made must have been valid OpenGL.
    if (window) {
      // Catches errors even where the debug extension is absent and the callback was not
      // installed; the counter below then simply stays 0.
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      EXPECT_EQ(glErrors, 0) << lastGlError;
    }
    device.reset();
    window.reset();
  }

  // OpenGL calls this through a plain C function pointer, so it must be static and use the
  // GLAPIENTRY calling convention, and its results go into static fields.
  static void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                                        const void*) {
    // Drivers also send performance hints and notices through this callback; those must not fail a
    // test.
    if (type != GL_DEBUG_TYPE_ERROR) return;
    ++glErrors;
    // Copied into a string because the driver's message text is only valid during the callback.
    lastGlError = message;
  }
  static inline int glErrors = 0;
  static inline std::string lastGlError;

  // The engine's 2D camera: a centred orthographic projection (y down) and a
  // view moving the top-left corner to the origin.
  void SetPixelProjection() {
    // Worked through for the corners: vertex (0,0,0) becomes (-32,-24,16000) after the view, then
    // (-1,1) in clip space, the top left. Vertex (64,48,0) becomes (32,24,16000), then (1,-1), the
    // bottom right.
    Matrix view, projection, world;
    Matrix_Identity(&view);
    view.m[3][0] = -kW * 0.5f;
    view.m[3][1] = -kH * 0.5f;
    // Puts z = 0 halfway between the near plane 1 and the far plane 32000, leaving room for tests
    // to move vertices both nearer and farther.
    view.m[3][2] = 16000.0f;
    // The negative height turns y downwards. With a positive one the picture would be upside down
    // and every winding reversed.
    Matrix_BuildOrtho(&projection, kW, -kH, 1.0f, 32000.0f);
    Matrix_Identity(&world);
    device->SetTransform(Transform::View, view);
    device->SetTransform(Transform::Projection, projection);
    device->SetTransform(Transform::World, world);
  }

  // Returns the window's pixels with the top row first. The size is checked here because At()
  // indexes with kW and has no bounds check of its own.
  std::vector<uint32_t> Pixels() {
    int w = 0, h = 0;
    std::vector<uint32_t> p = window->ReadPixels(&w, &h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    return p;
  }
  // Drops the alpha byte, so expected values are written as 0xRRGGBB and do not depend on what
  // alpha the window holds. Tests that care about alpha use the device's ReadPixels instead.
  uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * kW + x] & 0xFFFFFFu; }

  // Checks every pixel: `inside` within [x0,x1)×[y0,y1), `outside` elsewhere.
  void ExpectRect(int x0, int y0, int x1, int y1, uint32_t inside, uint32_t outside) {
    // One read serves the whole comparison. An empty rectangle such as (0,0,0,0) has no inside, so
    // the call then checks that the entire window holds `outside`.
    std::vector<uint32_t> p = Pixels();
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
        uint32_t want = in ? inside : outside;
        // The increment runs only on a mismatch, so `wrong` counts all bad pixels while just the
        // first five are printed.
        if (At(p, x, y) != want && ++wrong <= 5)
          ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex << At(p, x, y) << ", want " << want;
      }
    EXPECT_EQ(wrong, 0);
  }

  // Two triangles, both clockwise on screen: top-left, top-right, bottom-left, then top-right,
  // bottom-right, bottom-left. They share the diagonal's two corners. All vertices get z = 0;
  // callers that need a depth overwrite it.
  static std::vector<ColourVertex> QuadList(float x0, float y0, float x1, float y1, uint32_t c) {
    return {{x0, y0, 0, c}, {x1, y0, 0, c}, {x0, y1, 0, c}, {x1, y0, 0, c}, {x1, y1, 0, c}, {x0, y1, 0, c}};
  }
  // Draws from memory rather than a buffer, and sets the vertex format each time, so it can be
  // mixed with draws of other formats. The count is in triangles: 2 for the 6 vertices.
  void DrawQuad(float x0, float y0, float x1, float y1, uint32_t c) {
    std::vector<ColourVertex> v = QuadList(x0, y0, x1, y1, c);
    device->SetFVF(FVF_XYZ | FVF_Diffuse);
    device->DrawPrimitiveUP(Prim_TriangleList, 2, v.data(), sizeof(ColourVertex));
  }

  // A plain texture holding `pixels`.
  TextureHandle MakeTexture(int w, int h, const uint32_t* pixels) {
    // Returns 0 when the device refuses the size. With null `pixels` nothing is uploaded, which
    // suits tests that only need a handle or expect a refusal. The last upload argument is the row
    // length in texels, not bytes.
    TextureHandle t = device->CreateTexture(w, h, 0);
    if (t && pixels) {
      EXPECT_TRUE(device->UpdateTexture(t, 0, 0, w, h, pixels, w));
    }
    return t;
  }

  // A dynamic buffer (made with `fvf`) holding `count` vertices, bound as
  // stream 0; 0, with a failure reported, when the device refuses it.
  template <typename Vertex>
  VertexBufferHandle StreamOf(const Vertex* vertices, size_t count, uint32_t fvf) {
    // The caller owns the returned buffer and must release it. The buffer stays bound as stream 0,
    // with the vertex size as its stride, but the vertex format still has to be set before
    // drawing.
    const size_t bytes = count * sizeof(Vertex);
    VertexBufferHandle vb = device->CreateVertexBuffer(bytes, Usage_Dynamic, fvf, Pool::Default);
    // A refused buffer is never locked, so one null check below covers both failures; if the lock
    // failed, the buffer is released there rather than left behind.
    void* p = vb ? device->LockVertexBuffer(vb, 0, bytes, Lock_Discard) : nullptr;
    if (!p) {
      ADD_FAILURE() << "no dynamic buffer of " << bytes << " bytes";
      if (vb) device->ReleaseVertexBuffer(vb);
      return 0;
    }
    std::memcpy(p, vertices, bytes);
    EXPECT_TRUE(device->UnlockVertexBuffer(vb));
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    return vb;
  }

  // Declared before the device so that, should TearDown not get to reset them, the window is still
  // destroyed last.
  std::unique_ptr<GLWindow> window;
  std::unique_ptr<GLDevice> device;
};

TEST_F(GlDeviceTest, ClearChangesOnlyTheViewport) {
  // The viewport starts at (8,4) and is 16×10, so its right and bottom edges are at 24 and 14, the
  // rectangle checked below.
  device->SetViewport(Viewport{8, 4, 16, 10, 0.0f, 1.0f});
  // Write masks must not limit a clear, even once a draw has applied them.
  device->SetRenderState(RS_ColorWriteEnable, 0);
  DrawQuad(0, 0, kW, kH, 0xFF00FF00u);
  device->Clear(Clear_Target, 0xFFFF0000u, 1.0f, 0);
  ExpectRect(8, 4, 24, 14, 0xFF0000u, 0x000000u);

  // Drawing afterwards keeps the mask that was set.
  device->SetViewport(Viewport{0, 0, kW, kH, 0.0f, 1.0f});
  // With the mask still 0 this draw must leave no trace. Had the clear left colour writes switched
  // on, the window would turn green here.
  DrawQuad(0, 0, kW, kH, 0xFF00FF00u);
  ExpectRect(8, 4, 24, 14, 0xFF0000u, 0x000000u);
}

TEST_F(GlDeviceTest, PrimitiveKindsLightExactlyTheQuad) {
  const uint32_t c = 0xFF00FF00u;
  const float x0 = 10, y0 = 20, x1 = 30, y1 = 25;
  // One way of sending the same rectangle. `throughBuffer` picks DrawPrimitive from a vertex
  // buffer; otherwise the vertices go straight from memory with DrawPrimitiveUP.
  struct Case {
    PrimitiveType type;
    int primitives;
    std::vector<ColourVertex> vertices;
    bool throughBuffer;
  };
  // Each kind needs its own corner order to cover the same rectangle: the strip goes top-left,
  // top-right, bottom-left, bottom-right, while the fan walks around the outline.
  const Case cases[] = {
      {Prim_TriangleList, 2, QuadList(x0, y0, x1, y1, c), false},
      {Prim_TriangleList, 2, QuadList(x0, y0, x1, y1, c), true},
      {Prim_TriangleStrip, 2, {{x0, y0, 0, c}, {x1, y0, 0, c}, {x0, y1, 0, c}, {x1, y1, 0, c}}, true},
      {Prim_TriangleFan, 2, {{x0, y0, 0, c}, {x1, y0, 0, c}, {x1, y1, 0, c}, {x0, y1, 0, c}}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "primitive " << k.type << (k.throughBuffer ? " via buffer" : " from memory"));
    device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
    device->SetFVF(FVF_XYZ | FVF_Diffuse);
    if (k.throughBuffer) {
      size_t bytes = k.vertices.size() * sizeof(ColourVertex);
      // Two vertices of padding in front test the start vertex.
      VertexBufferHandle vb =
          device->CreateVertexBuffer(bytes + 2 * sizeof(ColourVertex), Usage_Dynamic, FVF_XYZ | FVF_Diffuse,
                                     Pool::SystemMemory);
      ASSERT_NE(vb, 0u);
      // The lock offset is in bytes, 2×16 = 32, whereas the start passed to DrawPrimitive is in
      // vertices, 2. If the start were ignored, the draw would begin in the padding and miss the
      // rectangle.
      void* p = device->LockVertexBuffer(vb, 2 * sizeof(ColourVertex), bytes, Lock_Discard);
      ASSERT_NE(p, nullptr);
      std::memcpy(p, k.vertices.data(), bytes);
      ASSERT_TRUE(device->UnlockVertexBuffer(vb));
      device->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
      device->DrawPrimitive(k.type, 2, k.primitives);
      // Released before the picture is read: giving up the buffer must not undo a draw already
      // issued.
      device->ReleaseVertexBuffer(vb);
    } else {
      device->DrawPrimitiveUP(k.type, k.primitives, k.vertices.data(), sizeof(ColourVertex));
    }
    // Edges on whole pixels light exactly the pixels whose centres lie inside: columns 10 to 29
    // and rows 20 to 24, with no doubled or missing row along the shared diagonal.
    ExpectRect(10, 20, 30, 25, 0x00FF00u, 0x000000u);
  }
}

TEST_F(GlDeviceTest, ViewportMovesAndScalesTheDrawing) {
  // The full pixel projection squeezed into a 32×24 viewport at (16,8).
  device->SetViewport(Viewport{16, 8, 32, 24, 0.0f, 1.0f});
  // The viewport halves both directions, so this 32×24 quad becomes 16×12 pixels from (16,8),
  // ending at (32,20).
  DrawQuad(0, 0, 32, 24, 0xFF0000FFu);
  ExpectRect(16, 8, 32, 20, 0x0000FFu, 0x000000u);
}

TEST_F(GlDeviceTest, PointsAndLinesGetHalfPixelBias) {
  const uint32_t c = 0xFFFFFFFFu;
  // Shifted half a pixel up and left before rasterising.
  struct Case {
    float x, y;
    int px, py;
  };
  // For example 5.25 - 0.5 = 4.75, which lies in pixel 4, and 5.75 - 0.5 = 5.25, which lies in
  // pixel 5. Without the shift the first two points would light pixel 5.
  const Case points[] = {{5.0f, 5.0f, 4, 4}, {5.25f, 5.25f, 4, 4}, {5.75f, 9.75f, 5, 9}};
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  for (const Case& k : points) {
    SCOPED_TRACE(testing::Message() << "point " << k.x << "," << k.y);
    device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
    ColourVertex point{k.x, k.y, 0, c};
    device->DrawPrimitiveUP(Prim_PointList, 1, &point, sizeof point);
    ExpectRect(k.px, k.py, k.px + 1, k.py + 1, 0xFFFFFFu, 0x000000u);
  }

  // Triangles get no such shift (the quad tests), lines do.
  const PrimitiveType lineKinds[] = {Prim_LineList, Prim_LineStrip};
  for (PrimitiveType kind : lineKinds) {
    SCOPED_TRACE(testing::Message() << "line kind " << kind);
    device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
    // After the shift the line runs from x 1.5 to 11.5 at y 9.75, so it belongs in row 9. Without
    // it, y 10.25 would light row 10.
    ColourVertex line[2] = {{2, 10.25f, 0, c}, {12, 10.25f, 0, c}};
    device->DrawPrimitiveUP(kind, 1, line, sizeof(ColourVertex));
    std::vector<uint32_t> p = Pixels();
    int lit = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (At(p, x, y) != 0) {
          ++lit;
          EXPECT_EQ(y, 9) << "x " << x;
          EXPECT_TRUE(x >= 1 && x <= 11) << "x " << x;
        }
    // The line is 10 pixels long. Which end pixels are lit depends on OpenGL's line rules, so the
    // test allows one fewer and bounds the columns rather than naming each.
    EXPECT_GE(lit, 9);
  }
}

TEST_F(GlDeviceTest, TextureUploadsTopDownAndCombinesPerStage) {
  // 2×2: red, green / blue, white, with point sampling.
  const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  TextureHandle tex = MakeTexture(2, 2, texels);
  ASSERT_NE(tex, 0u);
  device->SetSamplerState(0, SS_MagFilter, Filter_Point);
  device->SetSamplerState(0, SS_MinFilter, Filter_Point);
  device->SetTexture(0, tex);
  device->SetTextureStageState(0, TSS_ColourArg1, TArg_Texture);
  device->SetTextureStageState(0, TSS_AlphaArg1, TArg_Texture);
  // Half-bright vertices tell the three operations apart: modulate gives 0xFF × 0x80 / 255 = 0x80,
  // the first argument alone gives the full texel, the second alone the grey. White vertices would
  // make modulate look like the texture alone.
  const uint32_t grey = 0xFF808080u;
  // Strip order, with v = 0 at the top. Each of the four texels covers an 8×8 block of the 16×16
  // quad.
  std::vector<TexVertex> quad = {{0, 0, 0, grey, 0, 0},   {16, 0, 0, grey, 1, 0}, {0, 16, 0, grey, 0, 1},
                                 {16, 16, 0, grey, 1, 1}};
  struct Case {
    uint32_t op;
    uint32_t want[4];  // top-left, top-right, bottom-left, bottom-right
  };
  const Case cases[] = {
      {TOp_Modulate, {0x800000u, 0x008000u, 0x000080u, 0x808080u}},
      {TOp_SelectArg1, {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu}},
      {TOp_SelectArg2, {0x808080u, 0x808080u, 0x808080u, 0x808080u}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "colour op " << k.op);
    device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
    device->SetTextureStageState(0, TSS_ColourOp, k.op);
    device->SetFVF(FVF_XYZ | FVF_Diffuse | FVF_Tex1);
    device->DrawPrimitiveUP(Prim_TriangleStrip, 2, quad.data(), sizeof(TexVertex));
    std::vector<uint32_t> p = Pixels();
    // One pixel well inside each texel's block, in the same order as `want`. An upload with its
    // rows reversed would swap the first pair with the second.
    const int spots[4][2] = {{2, 2}, {13, 2}, {2, 13}, {13, 13}};
    for (int i = 0; i < 4; ++i) {
      uint32_t got = At(p, spots[i][0], spots[i][1]);
      EXPECT_NEAR(R(got), R(k.want[i]), 1) << "spot " << i;
      EXPECT_NEAR(G(got), G(k.want[i]), 1) << "spot " << i;
      EXPECT_NEAR(B(got), B(k.want[i]), 1) << "spot " << i;
    }
    // The first column to the right of the quad must still be clear.
    EXPECT_EQ(At(p, 16, 2), 0u);
  }

  // A released texture reads as white: modulate leaves the diffuse.
  device->ReleaseTexture(tex);
  // The handle is still set on stage 0 at this point; being bound must not keep the texture
  // counted as live.
  EXPECT_EQ(device->LiveTextures(), 0u);
  device->SetTextureStageState(0, TSS_ColourOp, TOp_Modulate);
  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  device->DrawPrimitiveUP(Prim_TriangleStrip, 2, quad.data(), sizeof(TexVertex));
  std::vector<uint32_t> p = Pixels();
  EXPECT_EQ(At(p, 2, 2), 0x808080u);
}

TEST_F(GlDeviceTest, TextureReplaceAndWrapSampling) {
  uint32_t texels[2] = {0xFFFF0000u, 0xFF0000FFu};  // 2×1: red, blue
  TextureHandle tex = MakeTexture(2, 1, texels);
  ASSERT_NE(tex, 0u);
  // Changing the array and uploading again tests that an update replaces what the first upload put
  // there.
  texels[0] = 0xFF00FF00u;  // green, blue after the upload
  ASSERT_TRUE(device->UpdateTexture(tex, 0, 0, 2, 1, texels, 2));
  // This test made a single texture, so the next handle names nothing.
  EXPECT_FALSE(device->UpdateTexture(tex + 1, 0, 0, 2, 1, texels, 2));
  // Starting at x = 1 with width 2 would end at 3 in a texture 2 wide. The refusal must leave the
  // texels alone, since the checks below read them.
  EXPECT_FALSE(device->UpdateTexture(tex, 1, 0, 2, 1, texels, 2));  // leaves the texture
  device->SetTexture(0, tex);
  device->SetTextureStageState(0, TSS_ColourOp, TOp_SelectArg1);
  device->SetTextureStageState(0, TSS_ColourArg1, TArg_Texture);
  const uint32_t w = 0xFFFFFFFFu;
  // u runs 0..2 over 16 pixels: green, blue, green, blue in 4-pixel bands
  // when wrapping; clamped, everything past the middle is blue.
  std::vector<TexVertex> quad = {{0, 0, 0, w, 0, 0}, {16, 0, 0, w, 2, 0}, {0, 4, 0, w, 0, 1}, {16, 4, 0, w, 2, 1}};
  device->SetFVF(FVF_XYZ | FVF_Diffuse | FVF_Tex1);
  device->DrawPrimitiveUP(Prim_TriangleStrip, 2, quad.data(), sizeof(TexVertex));
  std::vector<uint32_t> p = Pixels();
  // Pixel centres give u = (x + 0.5) / 8. Pixel 1 is at 0.19, green; pixel 5 at 0.69, blue; pixel
  // 9 at 1.19, which wraps to 0.19 and is green again; pixel 13 at 1.69 wraps to blue.
  EXPECT_EQ(At(p, 1, 1), 0x00FF00u);
  EXPECT_EQ(At(p, 5, 1), 0x0000FFu);
  EXPECT_EQ(At(p, 9, 1), 0x00FF00u);
  EXPECT_EQ(At(p, 13, 1), 0x0000FFu);

  device->SetSamplerState(0, SS_AddressU, Address_Clamp);
  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  device->DrawPrimitiveUP(Prim_TriangleStrip, 2, quad.data(), sizeof(TexVertex));
  p = Pixels();
  EXPECT_EQ(At(p, 1, 1), 0x00FF00u);
  // The pixel that tells the two modes apart: u = 1.19 is held at the right edge, blue, where
  // wrapping gave green.
  EXPECT_EQ(At(p, 9, 1), 0x0000FFu);
  EXPECT_EQ(At(p, 13, 1), 0x0000FFu);
}

TEST_F(GlDeviceTest, BlendFactorsAndOperations) {
  // A small quad of `colour` is blended over a window full of `background`; r, g and b are the
  // expected channels, allowed to be off by 1 for rounding.
  struct Case {
    const char* name;
    uint32_t src, dst, op;
    uint32_t background, colour;
    int r, g, b;
  };
  // Worked for "alpha over": 0x80 / 255 is 0.502, so red is 255 × 0.502 = 128 and blue 255 × 0.498
  // = 127. "both src alpha" expects the same although its destination factor is zero, because that
  // source factor sets both sides. In "subtract", blue is 0x20 - 0x30, which stops at 0.
  const Case cases[] = {
      {"alpha over", Blend_SrcAlpha, Blend_InvSrcAlpha, BlendOp_Add, 0xFF0000FFu, 0x80FF0000u, 128, 0, 127},
      {"both src alpha", Blend_BothSrcAlpha, Blend_Zero, BlendOp_Add, 0xFF0000FFu, 0x80FF0000u, 128, 0, 127},
      {"additive", Blend_One, Blend_One, BlendOp_Add, 0xFF402010u, 0xFF102030u, 0x50, 0x40, 0x40},
      {"additive saturates", Blend_SrcAlpha, Blend_One, BlendOp_Add, 0xFFF0F0F0u, 0xFFFF0000u, 255, 0xF0, 0xF0},
      {"subtract is source minus destination", Blend_One, Blend_One, BlendOp_Subtract, 0xFF102030u, 0xFF804020u,
       0x70, 0x20, 0},
      {"reverse subtract", Blend_One, Blend_One, BlendOp_RevSubtract, 0xFF804020u, 0xFF102030u, 0x70, 0x20, 0},
      {"max", Blend_One, Blend_One, BlendOp_Max, 0xFF804020u, 0xFF102030u, 0x80, 0x40, 0x30},
      {"destination colour", Blend_DestColour, Blend_Zero, BlendOp_Add, 0xFF808080u, 0xFFFF8000u, 0x80, 0x40, 0},
      // min(source alpha, 1 - destination alpha) is 0 over an opaque target.
      {"source alpha saturated", Blend_SrcAlphaSat, Blend_One, BlendOp_Add, 0xFF204060u, 0xFFFFFFFFu, 0x20, 0x40,
       0x60},
      {"inverse destination alpha", Blend_InvDestAlpha, Blend_DestAlpha, BlendOp_Add, 0xFF204060u, 0xFFFFFFFFu, 0x20,
       0x40, 0x60},
  };
  device->SetRenderState(RS_AlphaBlendEnable, 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The background is drawn with blending off so that it lands exactly as written, whatever
    // factors the previous case left behind.
    device->SetRenderState(RS_AlphaBlendEnable, 0);
    DrawQuad(0, 0, kW, kH, k.background);
    device->SetRenderState(RS_AlphaBlendEnable, 1);
    device->SetRenderState(RS_SrcBlend, k.src);
    device->SetRenderState(RS_DestBlend, k.dst);
    device->SetRenderState(RS_BlendOp, k.op);
    DrawQuad(4, 4, 12, 12, k.colour);
    std::vector<uint32_t> p = Pixels();
    uint32_t got = At(p, 8, 8);
    EXPECT_NEAR(R(got), k.r, 1);
    EXPECT_NEAR(G(got), k.g, 1);
    EXPECT_NEAR(B(got), k.b, 1);
    // Outside the small quad the background must be exact: the blended draw touches nothing else.
    EXPECT_EQ(At(p, 2, 2), k.background & 0xFFFFFFu);
  }
  // Switched off, the source replaces the destination.
  device->SetRenderState(RS_AlphaBlendEnable, 0);
  // With alpha 0x80 and the source replacing the destination, red must be the full 0xFF.
  DrawQuad(4, 4, 12, 12, 0x80FF0000u);
  EXPECT_EQ(At(Pixels(), 8, 8), 0xFF0000u);
}

TEST_F(GlDeviceTest, AlphaTestDiscardsAgainstTheReference) {
  // The comparison reads "vertex alpha, func, reference", so Cmp_Greater with 0x80 keeps the right
  // quad (0xC0) and drops the left (0x40).
  struct Case {
    uint32_t func, ref;
    bool leftDrawn, rightDrawn;  // left alpha 0x40, right alpha 0xC0
  };
  // The equality cases need the vertex alpha to reach the test exactly: 0x40 must match a
  // reference of 0x40, and 0xC0 must not count as different from 0xC0.
  const Case cases[] = {
      {Cmp_Greater, 0x80, false, true},   {Cmp_Less, 0x80, true, false},     {Cmp_Equal, 0x40, true, false},
      {Cmp_GreaterEqual, 0xC0, false, true}, {Cmp_NotEqual, 0xC0, true, false}, {Cmp_Never, 0, false, false},
      {Cmp_Always, 0xFF, true, true},
  };
  device->SetRenderState(RS_AlphaTestEnable, 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "func " << k.func << " ref " << k.ref);
    device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
    device->SetRenderState(RS_AlphaFunc, k.func);
    device->SetRenderState(RS_AlphaRef, k.ref);
    DrawQuad(0, 0, 8, 8, 0x40FF0000u);
    DrawQuad(8, 0, 16, 8, 0xC000FF00u);
    std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(At(p, 4, 4), k.leftDrawn ? 0xFF0000u : 0u);
    EXPECT_EQ(At(p, 12, 4), k.rightDrawn ? 0x00FF00u : 0u);
  }
  // Test off: everything is drawn whatever the function.
  device->SetRenderState(RS_AlphaTestEnable, 0);
  // Left at the harshest function, and the quad below has alpha 0, so a test that was still active
  // would discard it.
  device->SetRenderState(RS_AlphaFunc, Cmp_Never);
  DrawQuad(0, 0, 8, 8, 0x00FF0000u);
  EXPECT_EQ(At(Pixels(), 4, 4), 0xFF0000u);
}

TEST_F(GlDeviceTest, ColourWriteMaskAndCulling) {
  device->SetRenderState(RS_ColorWriteEnable, 0x1 | 0x4);  // red and blue
  DrawQuad(0, 0, 8, 8, 0xFFFFFFFFu);
  EXPECT_EQ(At(Pixels(), 4, 4), 0xFF00FFu);
  // All four channels on again; otherwise the triangles below would be drawn with green masked
  // out.
  device->SetRenderState(RS_ColorWriteEnable, 0xF);

  // Clockwise on screen (y down): top-left, top-right, bottom-left.
  ColourVertex cw[3] = {{20, 0, 0, 0xFFFFFFFFu}, {30, 0, 0, 0xFFFFFFFFu}, {20, 10, 0, 0xFFFFFFFFu}};
  // Swapping two corners reverses the winding and leaves the covered area the same, so one probe
  // pixel serves both triangles.
  ColourVertex ccw[3] = {cw[0], cw[2], cw[1]};
  struct Case {
    uint32_t mode;
    bool cwDrawn, ccwDrawn;
  };
  // The mode names the winding that is thrown away, not the one that is kept.
  const Case cases[] = {{Cull_None, true, true}, {Cull_Clockwise, false, true}, {Cull_CounterClockwise, true, false}};
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "cull " << k.mode);
    device->SetRenderState(RS_CullMode, k.mode);
    device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
    device->DrawPrimitiveUP(Prim_TriangleList, 1, cw, sizeof(ColourVertex));
    // The clear before each draw matters: both triangles cover pixel (22,2), so an earlier one
    // would hide that the later one was culled.
    EXPECT_EQ(At(Pixels(), 22, 2) != 0, k.cwDrawn);
    device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
    device->DrawPrimitiveUP(Prim_TriangleList, 1, ccw, sizeof(ColourVertex));
    EXPECT_EQ(At(Pixels(), 22, 2) != 0, k.ccwDrawn);
  }
}

TEST_F(GlDeviceTest, DepthTestAndWrite) {
  device->SetRenderState(RS_ZEnable, 1);
  device->SetRenderState(RS_ZFunc, Cmp_LessEqual);
  device->Clear(Clear_ZBuffer, 0, 1.0f, 0);
  // Draws the same 8×8 quad at a chosen depth, so only the depth test decides which colour pixel
  // (4,4) shows.
  auto quadAt = [&](float z, uint32_t c) {
    std::vector<ColourVertex> v = QuadList(0, 0, 8, 8, c);
    for (ColourVertex& x : v) x.z = z;
    device->SetFVF(FVF_XYZ | FVF_Diffuse);
    device->DrawPrimitiveUP(Prim_TriangleList, 2, v.data(), sizeof(ColourVertex));
  };
  // The view puts z = 0 at depth 16000 of 1..32000: nearer is smaller z.
  quadAt(-100.0f, 0xFFFF0000u);
  quadAt(100.0f, 0xFF00FF00u);  // behind: rejected
  EXPECT_EQ(At(Pixels(), 4, 4), 0xFF0000u);
  device->SetRenderState(RS_ZWriteEnable, 0);
  quadAt(-200.0f, 0xFF0000FFu);  // in front, written without depth
  // Had the blue quad stored its depth of 15800, this one at 15850 would be rejected. It passes
  // only because the red quad's 15900 is still there.
  quadAt(-150.0f, 0xFFFFFF00u);  // still passes against the red depth
  EXPECT_EQ(At(Pixels(), 4, 4), 0xFFFF00u);
  device->SetRenderState(RS_ZEnable, 0);
  // Farther than everything drawn so far, so it can only appear because the test is off.
  quadAt(100.0f, 0xFF00FF00u);
  EXPECT_EQ(At(Pixels(), 4, 4), 0x00FF00u);
}

TEST_F(GlDeviceTest, DepthRangeOfClearAndViewport) {
  // Projected depth d runs 0..1 over eye depth 1..32000.
  auto zFor = [](float d) { return 1.0f + d * 31999.0f - 16000.0f; };
  struct Case {
    float clearZ, minZ, maxZ, d;
    bool drawn;
  };
  // The viewport stores minZ + d × (maxZ - minZ): 0.5 + 0.6 × 0.5 = 0.8, behind a clear of 0.75.
  // The clear value itself is not scaled: squeezed into 0.5..1 it would be 0.875, and the fourth
  // case would wrongly be drawn.
  const Case cases[] = {
      {0.25f, 0.0f, 1.0f, 0.2f, true},  {0.25f, 0.0f, 1.0f, 0.3f, false},
      {0.75f, 0.0f, 1.0f, 0.7f, true},  {0.75f, 0.5f, 1.0f, 0.6f, false},  // stored as 0.8
      {0.75f, 0.5f, 1.0f, 0.4f, true},  // stored as 0.7
  };
  device->SetRenderState(RS_ZEnable, 1);
  device->SetRenderState(RS_ZFunc, Cmp_LessEqual);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "clear " << k.clearZ << " range " << k.minZ << ".." << k.maxZ << " d " << k.d);
    // Set before the clear, because the point is whether the viewport's depth range affects the
    // cleared value.
    device->SetViewport(Viewport{0, 0, kW, kH, k.minZ, k.maxZ});
    device->Clear(Clear_Target | Clear_ZBuffer, 0xFF000000u, k.clearZ, 0);
    std::vector<ColourVertex> v = QuadList(0, 0, 8, 8, 0xFFFFFFFFu);
    for (ColourVertex& x : v) x.z = zFor(k.d);
    device->SetFVF(FVF_XYZ | FVF_Diffuse);
    device->DrawPrimitiveUP(Prim_TriangleList, 2, v.data(), sizeof(ColourVertex));
    EXPECT_EQ(At(Pixels(), 4, 4) != 0, k.drawn);
  }
}

TEST_F(GlDeviceTest, LinearVertexFogByEyeDepth) {
  device->SetRenderState(RS_FogEnable, 1);
  device->SetRenderState(RS_FogVertexMode, Fog_Linear);
  device->SetRenderState(RS_FogColor, 0xFF0000FFu);
  // Fog fades linearly between these eye depths as (end - depth) / (end - start). At 16100 that is
  // 100 / 200 = 0.5, half red and half blue; at 15900 it is 1.5, held at 1, and at 16300 it is
  // -0.5, held at 0.
  float start = 16000.0f, end = 16200.0f;
  uint32_t bits;
  // Render states carry 32-bit integers, so a float travels as its bit pattern. Converting the
  // value instead would send the integer 16000, which read as a float is almost zero.
  std::memcpy(&bits, &start, 4);
  device->SetRenderState(RS_FogStart, bits);
  std::memcpy(&bits, &end, 4);
  device->SetRenderState(RS_FogEnd, bits);
  struct Case {
    float z;
    int r, b;
  };
  // Eye depth is 16000 + z.
  const Case cases[] = {{-100.0f, 255, 0}, {100.0f, 128, 127}, {300.0f, 0, 255}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.z);
    std::vector<ColourVertex> v = QuadList(0, 0, 8, 8, 0xFFFF0000u);
    for (ColourVertex& x : v) x.z = k.z;
    device->SetFVF(FVF_XYZ | FVF_Diffuse);
    device->DrawPrimitiveUP(Prim_TriangleList, 2, v.data(), sizeof(ColourVertex));
    uint32_t got = At(Pixels(), 4, 4);
    EXPECT_NEAR(R(got), k.r, 2);
    EXPECT_NEAR(B(got), k.b, 2);
  }
}

TEST_F(GlDeviceTest, BufferLocksAreCheckedAndReleased) {
  // 64 bytes, room for four 16-byte vertices.
  VertexBufferHandle vb = device->CreateVertexBuffer(64, Usage_Dynamic, FVF_XYZ | FVF_Diffuse, Pool::SystemMemory);
  ASSERT_NE(vb, 0u);
  // 60 + 8 = 68 runs past the 64 bytes, so no pointer may be handed out.
  EXPECT_EQ(device->LockVertexBuffer(vb, 60, 8, Lock_None), nullptr);  // leaves the buffer
  EXPECT_EQ(device->LockVertexBuffer(vb + 1, 0, 8, Lock_None), nullptr);
  EXPECT_FALSE(device->UnlockVertexBuffer(vb));  // not locked
  ASSERT_NE(device->LockVertexBuffer(vb, 0, 64, Lock_Discard), nullptr);
  // A second lock is refused while the first is held, and the refusal must not end the first: the
  // unlock after it still succeeds.
  EXPECT_EQ(device->LockVertexBuffer(vb, 0, 8, Lock_None), nullptr);  // already locked
  EXPECT_TRUE(device->UnlockVertexBuffer(vb));
  // A draw past the end of the buffer is refused, not read.
  device->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  // Two triangles need 6 vertices, 96 bytes, from a buffer of 64.
  device->DrawPrimitive(Prim_TriangleList, 0, 2);
  EXPECT_EQ(device->LiveVertexBuffers(), 1u);
  device->ReleaseVertexBuffer(vb);
  EXPECT_EQ(device->LiveVertexBuffers(), 0u);
  // A released handle is refused like one that was never made.
  EXPECT_EQ(device->LockVertexBuffer(vb, 0, 8, Lock_None), nullptr);
}

TEST_F(GlDeviceTest, BufferWritesReachTheDrawsThatReadThem) {
  // 96 bytes. The buffer is treated as four slots of this size, each holding one quad.
  const size_t quad = 6 * sizeof(ColourVertex);
  VertexBufferHandle vb = device->CreateVertexBuffer(4 * quad, Usage_Dynamic, FVF_XYZ | FVF_Diffuse, Pool::Default);
  ASSERT_NE(vb, 0u);
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  device->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
  // Replaces one slot and leaves the others in place. The no-overwrite lock does not discard the
  // buffer, so slots not written must keep their contents. An ASSERT in here leaves just the
  // lambda, not the test.
  auto write = [&](int slot, float x, uint32_t c) {
    std::vector<ColourVertex> q = QuadList(x, 0, x + 4, 4, c);
    auto* p = static_cast<uint8_t*>(device->LockVertexBuffer(vb, slot * quad, quad, Lock_NoOverwrite));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, q.data(), quad);
    ASSERT_TRUE(device->UnlockVertexBuffer(vb));
  };
  auto draw = [&](int slot) { device->DrawPrimitive(Prim_TriangleList, slot * 6, 2); };
  // Reads the window anew on each call, so it shows all draws issued so far. Adding 2 lands in the
  // middle of a quad 4 pixels wide.
  auto colourAt = [&](float x) { return At(Pixels(), static_cast<int>(x) + 2, 2); };

  // A whole-buffer discard lock, filled in four slots, drawn middle first.
  auto* all = static_cast<uint8_t*>(device->LockVertexBuffer(vb, 0, 4 * quad, Lock_Discard));
  ASSERT_NE(all, nullptr);
  const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  for (int i = 0; i < 4; ++i) {
    std::vector<ColourVertex> q = QuadList(i * 8.0f, 0, i * 8.0f + 4, 4, colours[i]);
    std::memcpy(all + i * quad, q.data(), quad);
  }
  ASSERT_TRUE(device->UnlockVertexBuffer(vb));
  // Drawing out of order shows that a draw finds its vertices by start position rather than by
  // what was drawn or written last.
  for (int slot : {2, 1, 3, 0}) draw(slot);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(colourAt(i * 8.0f), colours[i] & 0xFFFFFFu) << "slot " << i;

  // Rewriting one slot after drawing it: the next draw sees the new data,
  // and slots drawn before keep theirs.
  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  // Slot 0 held a red quad at x = 0. It now holds one at x = 40, so position as well as colour
  // shows whether old data was drawn.
  write(0, 40, 0xFFFF00FFu);
  draw(0);
  draw(1);
  EXPECT_EQ(colourAt(40), 0xFF00FFu);
  // Empty after the clear unless the draw used the slot's old vertices.
  EXPECT_EQ(colourAt(0), 0u);
  EXPECT_EQ(colourAt(8), 0x00FF00u);

  // A second discard replaces everything.
  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  all = static_cast<uint8_t*>(device->LockVertexBuffer(vb, 0, 4 * quad, Lock_Discard));
  ASSERT_NE(all, nullptr);
  std::vector<ColourVertex> q = QuadList(48, 0, 52, 4, 0xFFFFFFFFu);
  // All four slots get the same quad at x = 48, so whichever slot is drawn, only that place may
  // light up.
  for (int i = 0; i < 4; ++i) std::memcpy(all + i * quad, q.data(), quad);
  ASSERT_TRUE(device->UnlockVertexBuffer(vb));
  draw(3);
  draw(0);
  EXPECT_EQ(colourAt(48), 0xFFFFFFu);
  // Places where slots 0 and 3 stood after the first fill; anything here would come from before
  // the discard.
  EXPECT_EQ(colourAt(0), 0u);
  EXPECT_EQ(colourAt(24), 0u);
  device->ReleaseVertexBuffer(vb);
}

TEST_F(GlDeviceTest, SharedQuadsKeepTheirNewestVerticesAcrossEveryWrapOfTheStreamingStorage) {
  // Each draw gives the same two quads a new colour; the storage the shared
  // vertices stream through fills every few tens of thousands of draws and
  // starts over. Whatever a draw sends, the next picture shows it, never a
  // colour an earlier draw left in the storage.
  const size_t quadBytes = 6 * sizeof(ColourVertex);
  VertexBufferHandle vb =
      device->CreateVertexBuffer(2 * quadBytes, Usage_Dynamic, FVF_XYZ | FVF_Diffuse, Pool::Default);
  ASSERT_NE(vb, 0u);
  // Sharing is what sends vertices through the streaming storage this test fills. Two quads of
  // four shared vertices at 16 bytes each make 128 bytes a draw, and 32,768 such draws are
  // 4,194,304 bytes.
  device->SetShareQuadVertices(true);
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  device->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  const int draws = 90000;  // over two wraps of the vertex storage
  int checked = 0;
  for (int i = 1; i <= draws; ++i) {
    // The unsigned multiplication wraps at 32 bits and the shift keeps the upper 24, so
    // neighbouring draws get very different colours and a stale one does not pass for the current
    // one.
    const uint32_t colour = 0xFF000000u | ((uint32_t(i) * 2654435761u) >> 8);
    auto* p = static_cast<uint8_t*>(device->LockVertexBuffer(vb, 0, 2 * quadBytes, Lock_Discard));
    ASSERT_NE(p, nullptr);
    // Both quads cover the same pixels in each round, so no clear is needed: the newest draw hides
    // the last one completely.
    std::vector<ColourVertex> a = QuadList(4, 4, 20, 20, colour), b = QuadList(30, 4, 46, 20, colour);
    std::memcpy(p, a.data(), quadBytes);
    std::memcpy(p + quadBytes, b.data(), quadBytes);
    ASSERT_TRUE(device->UnlockVertexBuffer(vb));
    device->DrawPrimitive(Prim_TriangleList, 0, 4);
    // A look now and then, and around the wraps, which fall near 32,768
    // and 65,536 draws of 128 bytes.
    const bool nearWrap = (i > 32700 && i < 32840) || (i > 65470 && i < 65610);
    // Reading the window is slow compared with drawing, so most draws go unchecked. Near a wrap
    // every seventh is read, elsewhere every 15,000th.
    if (i % 15000 == 0 || i == draws || (nearWrap && i % 7 == 0)) {
      std::vector<uint32_t> px = Pixels();
      ASSERT_EQ(At(px, 10, 10), colour & 0xFFFFFFu) << "draw " << i;
      ASSERT_EQ(At(px, 40, 10), colour & 0xFFFFFFu) << "draw " << i;
      ++checked;
    }
  }
  // Makes sure the looks took place: 20 around each of the two wraps and 6 at the multiples of
  // 15,000 give 46.
  EXPECT_GT(checked, 40);
  device->ReleaseVertexBuffer(vb);
}

TEST_F(GlDeviceTest, QuadsDrawnFromSharedVerticesLightTheSamePixels) {
  // Triangle lists go to OpenGL with the vertices a pair of triangles
  // shares sent once. The pixels must be those of sending every vertex:
  // each vertex order the drawers write, a pair sharing nothing, a lone
  // last triangle, corners of different colours, flat shading (the first
  // vertex of each triangle), textured vertices, enough draws to wrap the
  // streaming storage and a list too long for 16-bit indices.
  std::vector<ColourVertex> list;
  // Corners clockwise from the top left: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
  // Each has its own colour, varied by `n`, so a shared vertex taken from the wrong corner or the
  // wrong quad changes the picture.
  auto corners = [](float x0, float y0, float x1, float y1, int n) {
    const uint32_t c[4] = {0xFFFF0000u + uint32_t(n * 40), 0xFF00FF00u + uint32_t(n * 40), 0xFF0000FFu,
                           0xFFFFFF00u - uint32_t(n * 40)};
    return std::vector<ColourVertex>{{x0, y0, 0, c[0]}, {x1, y0, 0, c[1]}, {x1, y1, 0, c[2]}, {x0, y1, 0, c[3]}};
  };
  // Appends corners in the given order; six indices make two triangles, three make one.
  auto add = [&](const std::vector<ColourVertex>& q, std::initializer_list<int> order) {
    for (int k : order) list.push_back(q[size_t(k)]);
  };
  for (int n = 0; n < 3; ++n) {
    const float x = 2.5f + n * 20.0f;
    // All three orders repeat two corners, but at different places in the six: here 0 and 2, in
    // the next two 1 and 3. The fractional positions make triangle edges cut through pixels, where
    // a small change in a vertex would show.
    add(corners(x, 1.25f, x + 13.5f, 14.75f, n), {0, 1, 2, 2, 3, 0});   // the usual order
    add(corners(x, 17.5f, x + 12.0f, 29.0f, n), {0, 1, 3, 1, 2, 3});    // a part: top-left, top-right, bottom-left...
    add(corners(x, 32.0f, x + 9.5f, 46.5f, n), {3, 0, 1, 1, 2, 3});     // a tile: bottom-left first
  }
  // Next to each other in the list, this triangle and the following one look like a pair, but they
  // come from different rectangles and have no vertex in common, so nothing may be merged.
  add(corners(50, 2, 62, 12, 0), {0, 1, 2});
  add(corners(52, 20, 63, 30, 1), {0, 2, 3});  // a pair sharing nothing
  add(corners(40, 30, 60, 45, 2), {1, 2, 3});  // and a lone last triangle
  // Nine quads of 6 vertices and three single triangles are 63 vertices, 21 triangles.
  const int triangles = int(list.size() / 3);

  VertexBufferHandle vb = StreamOf(list.data(), list.size(), FVF_XYZ | FVF_Diffuse);
  ASSERT_NE(vb, 0u);
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  // Draws the list `draws` times and returns the window. The list is opaque, so repeating it
  // leaves the same picture; that is why thousands of draws can be compared with a single one.
  auto picture = [&](bool share, int shade, int draws) {
    device->SetShareQuadVertices(share);
    device->SetRenderState(RS_ShadeMode, uint32_t(shade));
    device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
    for (int i = 0; i < draws; ++i) device->DrawPrimitive(Prim_TriangleList, 0, triangles);
    return Pixels();
  };
  // Flat shading takes its colour from the first vertex of each triangle, so sharing must keep
  // which vertex comes first as well as which three are used.
  for (int shade : {Shade_Gouraud, Shade_Flat}) {
    // The counter keeps growing over the device's life, so only the difference across a draw means
    // anything.
    const size_t before = device->TriangleListVerticesSent();
    const std::vector<uint32_t> shared = picture(true, shade, 1);
    // Nine quads of four vertices, then the rest one by one.
    EXPECT_EQ(device->TriangleListVerticesSent() - before, 9u * 4 + 9);
    // The same list without sharing is the reference: both pictures must match pixel for pixel,
    // with no tolerance.
    EXPECT_EQ(shared, picture(false, shade, 1)) << "shade mode " << shade;
  }
  // Enough draws to fill the streaming storage several times over.
  EXPECT_EQ(picture(true, Shade_Gouraud, 7000), picture(false, Shade_Gouraud, 1));
  device->ReleaseVertexBuffer(vb);

  // Textured: 24-byte vertices.
  const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  TextureHandle t = MakeTexture(2, 2, texels);
  device->SetTexture(0, t);
  device->SetFVF(FVF_XYZ | FVF_Diffuse | FVF_Tex1);
  // A slanted four-sided shape with one grey corner, so position, colour and texture coordinates
  // all vary between the corners.
  const TexVertex a{3, 3, 0, 0xFFFFFFFFu, 0, 0}, b{40, 5, 0, 0xFFFFFFFFu, 1, 0}, c{37, 41, 0, 0xFF808080u, 1, 1},
      d{4, 38, 0, 0xFFFFFFFFu, 0, 1};
  const TexVertex quad[6] = {a, b, c, c, d, a};
  // Made with format 0; the format set on the device, not the buffer's own, tells the draw how to
  // read it.
  VertexBufferHandle tb = StreamOf(quad, 6, 0);
  ASSERT_NE(tb, 0u);
  auto textured = [&](bool share) {
    device->SetShareQuadVertices(share);
    device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
    device->DrawPrimitive(Prim_TriangleList, 0, 2);
    return Pixels();
  };
  EXPECT_EQ(textured(true), textured(false));
  device->ReleaseVertexBuffer(tb);
  // The list below has no texture coordinates and is compared by vertex colour alone.
  device->SetTexture(0, 0);

  // More vertices than 16-bit indices can number.
  std::vector<ColourVertex> many;
  // 12,000 quads are 72,000 vertices in the buffer, past the 65,536 a 16-bit index can reach, and
  // 48,000 once shared. The positions repeat every 660 quads and overlap, so the picture also
  // depends on the drawing order.
  for (int i = 0; i < 12000; ++i) {
    const float x = float(i % 60), y = float(i % 44);
    for (int k : {0, 1, 2, 2, 3, 0}) many.push_back(corners(x, y, x + 3.5f, y + 2.5f, i % 5)[size_t(k)]);
  }
  VertexBufferHandle mb = StreamOf(many.data(), many.size(), FVF_XYZ | FVF_Diffuse);
  ASSERT_NE(mb, 0u);
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  auto big = [&](bool share) {
    device->SetShareQuadVertices(share);
    device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
    device->DrawPrimitive(Prim_TriangleList, 0, int(many.size() / 3));
    return Pixels();
  };
  const size_t before = device->TriangleListVerticesSent();
  const std::vector<uint32_t> shared = big(true);
  EXPECT_EQ(device->TriangleListVerticesSent() - before, 12000u * 4);
  EXPECT_EQ(shared, big(false));
  device->ReleaseVertexBuffer(mb);
}

TEST_F(GlDeviceTest, ResetRestoresDefaultStates) {
  device->SetRenderState(RS_AlphaBlendEnable, 1);
  device->SetRenderState(RS_SrcBlend, Blend_Zero);
  device->SetRenderState(RS_DestBlend, Blend_One);
  // The reset drops transforms and stage settings as well, so the camera and the fixture's states
  // have to be set again before anything can be checked.
  ASSERT_TRUE(device->Reset(PresentParameters{kW, kH, true, 0, false}));
  SetPixelProjection();
  device->SetRenderState(RS_CullMode, Cull_None);
  device->SetRenderState(RS_Lighting, 0);  // on by default: unlit vertices would come out black
  device->SetTextureStageState(0, TSS_AlphaOp, TOp_SelectArg2);
  device->SetTextureStageState(0, TSS_AlphaArg2, TArg_Diffuse);
  // If blending were still on with the factors above, the result would be 0 × source + 1 ×
  // destination and the window would stay black.
  DrawQuad(0, 0, 8, 8, 0xFF00FF00u);
  EXPECT_EQ(At(Pixels(), 4, 4), 0x00FF00u);
  // The viewport must cover the whole window again after a reset.
  EXPECT_EQ(device->GetViewport().width, kW);
  EXPECT_EQ(device->GetViewport().height, kH);
}

TEST_F(GlDeviceTest, PretransformedVerticesAreWindowPixels) {
  // Position already in window pixels, with the reciprocal of w as a fourth value; rhw = 1 means
  // no perspective.
  struct RhwVertex {
    float x, y, z, rhw;
    uint32_t colour;
  };
  // Transforms must not apply to them.
  Matrix scale;
  Matrix_Identity(&scale);
  // If this scale applied, the quad would run from x 18 to 60 instead of 6 to 20.
  scale.m[0][0] = 3.0f;
  device->SetTransform(Transform::World, scale);
  const uint32_t c = 0xFFFF00FFu;
  RhwVertex quad[4] = {{6, 3, 0.5f, 1, c}, {20, 3, 0.5f, 1, c}, {6, 9, 0.5f, 1, c}, {20, 9, 0.5f, 1, c}};
  device->SetFVF(FVF_XYZRHW | FVF_Diffuse);
  device->DrawPrimitiveUP(Prim_TriangleStrip, 2, quad, sizeof(RhwVertex));
  ExpectRect(6, 3, 20, 9, 0xFF00FFu, 0x000000u);
  // Still window pixels inside a smaller viewport, which only clips.
  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  // The quad starts at x 6 and the viewport at 10, so four columns are cut off. A viewport that
  // moved it would put its left edge at 16.
  device->SetViewport(Viewport{10, 0, 32, 32, 0.0f, 1.0f});
  device->DrawPrimitiveUP(Prim_TriangleStrip, 2, quad, sizeof(RhwVertex));
  ExpectRect(10, 3, 20, 9, 0xFF00FFu, 0x000000u);
}

TEST_F(GlDeviceTest, WorldTransformAppliesBeforeView) {
  // Row vectors: v * World * View * Projection, so a world scale of 2 about
  // the origin doubles the quad before the view moves it.
  Matrix world;
  Matrix_Identity(&world);
  world.m[0][0] = 2.0f;
  world.m[1][1] = 2.0f;
  // Translation sits in the last row because vectors are rows. In x, 1 × 2 + 4 = 6 and 6 × 2 + 4 =
  // 16; in y, 2 × 2 = 4 and 5 × 2 = 10.
  world.m[3][0] = 4.0f;  // then 4 pixels right
  device->SetTransform(Transform::World, world);
  DrawQuad(1, 2, 6, 5, 0xFF00FF00u);
  ExpectRect(6, 4, 16, 10, 0x00FF00u, 0x000000u);
}

TEST_F(GlDeviceTest, FlatShadingTakesTheFirstVertex) {
  ColourVertex tri[3] = {{0, 0, 0, 0xFFFF0000u}, {16, 0, 0, 0xFF00FF00u}, {0, 16, 0, 0xFF0000FFu}};
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  device->SetRenderState(RS_ShadeMode, Shade_Flat);
  device->DrawPrimitiveUP(Prim_TriangleList, 1, tri, sizeof(ColourVertex));
  std::vector<uint32_t> p = Pixels();
  // This pixel is close to the green corner and the next close to the blue one; both must still
  // show the first vertex's red.
  EXPECT_EQ(At(p, 10, 1), 0xFF0000u);
  EXPECT_EQ(At(p, 1, 10), 0xFF0000u);
  device->SetRenderState(RS_ShadeMode, Shade_Gouraud);
  device->DrawPrimitiveUP(Prim_TriangleList, 1, tri, sizeof(ColourVertex));
  p = Pixels();
  // With smooth shading the green share at pixel 12 is about 12.5 / 16 = 0.78, roughly 199 of 255.
  EXPECT_GT(G(At(p, 12, 1)), 128);
  EXPECT_GT(B(At(p, 1, 12)), 128);
}

TEST_F(GlDeviceTest, LinearFilteringBlendsNeighbouringTexels) {
  const uint32_t texels[2] = {0xFFFF0000u, 0xFF0000FFu};
  TextureHandle tex = MakeTexture(2, 1, texels);
  ASSERT_NE(tex, 0u);
  device->SetTexture(0, tex);
  device->SetTextureStageState(0, TSS_ColourOp, TOp_SelectArg1);
  device->SetTextureStageState(0, TSS_ColourArg1, TArg_Texture);
  device->SetSamplerState(0, SS_AddressU, Address_Clamp);
  const uint32_t w = 0xFFFFFFFFu;
  TexVertex quad[4] = {{0, 0, 0, w, 0, 0}, {32, 0, 0, w, 1, 0}, {0, 4, 0, w, 0, 1}, {32, 4, 0, w, 1, 1}};
  device->SetFVF(FVF_XYZ | FVF_Diffuse | FVF_Tex1);
  struct Case {
    uint32_t filter;
    bool mixed;
  };
  for (Case k : {Case{Filter_Point, false}, Case{Filter_Linear, true}}) {
    SCOPED_TRACE(k.filter);
    device->SetSamplerState(0, SS_MagFilter, k.filter);
    device->SetSamplerState(0, SS_MinFilter, k.filter);
    device->DrawPrimitiveUP(Prim_TriangleStrip, 2, quad, sizeof(TexVertex));
    // The centre of pixel 15 is at u = 15.5 / 32 = 0.484. Point sampling picks the left texel,
    // red. Linear sampling sits almost halfway between the two texel centres at 0.25 and 0.75, so
    // red and blue are both near 128.
    uint32_t mid = At(Pixels(), 15, 1);  // u just under one half
    if (k.mixed) {
      EXPECT_NEAR(R(mid), 128, 16);
      EXPECT_NEAR(B(mid), 128, 16);
    } else {
      EXPECT_EQ(mid, 0xFF0000u);
    }
  }
}

TEST_F(GlDeviceTest, SecondStageModulatesTheFirst) {
  // Multiplied channel by channel, yellow (1,1,0) and cyan (0,1,1) leave only green, a colour
  // neither texture could give alone.
  const uint32_t yellow = 0xFFFFFF00u, cyan = 0xFF00FFFFu;
  // Single-texel textures return the same colour for any coordinates, so it does not matter that
  // the vertices carry just one set for two stages.
  TextureHandle a = MakeTexture(1, 1, &yellow);
  TextureHandle b = MakeTexture(1, 1, &cyan);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  device->SetTexture(0, a);
  device->SetTexture(1, b);
  device->SetTextureStageState(0, TSS_ColourOp, TOp_SelectArg1);
  device->SetTextureStageState(0, TSS_ColourArg1, TArg_Texture);
  device->SetTextureStageState(1, TSS_ColourOp, TOp_Modulate);
  device->SetTextureStageState(1, TSS_ColourArg1, TArg_Texture);
  // TArg_Current is the result of the stage before, which links stage 1 to stage 0.
  device->SetTextureStageState(1, TSS_ColourArg2, TArg_Current);
  device->SetTextureStageState(1, TSS_AlphaOp, TOp_SelectArg2);
  device->SetTextureStageState(1, TSS_AlphaArg2, TArg_Current);
  TexVertex quad[4] = {{0, 0, 0, 0xFFFFFFFFu, 0, 0}, {8, 0, 0, 0xFFFFFFFFu, 1, 0}, {0, 8, 0, 0xFFFFFFFFu, 0, 1},
                       {8, 8, 0, 0xFFFFFFFFu, 1, 1}};
  device->SetFVF(FVF_XYZ | FVF_Diffuse | FVF_Tex1);
  device->DrawPrimitiveUP(Prim_TriangleStrip, 2, quad, sizeof(TexVertex));
  EXPECT_EQ(At(Pixels(), 4, 4), 0x00FF00u);
  // Disabling stage 1 ends the chain there.
  device->SetTextureStageState(1, TSS_ColourOp, TOp_Disable);
  device->DrawPrimitiveUP(Prim_TriangleStrip, 2, quad, sizeof(TexVertex));
  EXPECT_EQ(At(Pixels(), 4, 4), 0xFFFF00u);
}

TEST_F(GlDeviceTest, ProgramsAreBuiltOncePerStateCombination) {
  DrawQuad(0, 0, 4, 4, 0xFFFFFFFFu);
  // Taken after a first draw. The device may hold more than one program by now, so the checks
  // below compare with this number instead of fixed counts.
  size_t programs = device->ProgramCount();
  EXPECT_GE(programs, 1u);
  DrawQuad(4, 4, 8, 8, 0xFF00FF00u);
  EXPECT_EQ(device->ProgramCount(), programs);
  device->SetRenderState(RS_AlphaTestEnable, 1);
  device->SetRenderState(RS_AlphaFunc, Cmp_Greater);
  DrawQuad(0, 0, 4, 4, 0xFFFFFFFFu);
  // Two states changed, but just one program was added: programs are looked up when drawing, for
  // the combination then in force.
  EXPECT_EQ(device->ProgramCount(), programs + 1);
  // The reference is a uniform, not part of the program.
  device->SetRenderState(RS_AlphaRef, 7);
  DrawQuad(0, 0, 4, 4, 0xFFFFFFFFu);
  EXPECT_EQ(device->ProgramCount(), programs + 1);
}

TEST_F(GlDeviceTest, BadArgumentsDrawNothingAndDoNotCrash) {
  ColourVertex v[3] = {{0, 0, 0, 0xFFFFFFFFu}, {16, 0, 0, 0xFFFFFFFFu}, {0, 16, 0, 0xFFFFFFFFu}};
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  // Neither 0 nor 99 is a primitive kind, so no vertex count can be worked out for them.
  device->DrawPrimitiveUP(static_cast<PrimitiveType>(0), 1, v, sizeof(ColourVertex));
  device->DrawPrimitiveUP(static_cast<PrimitiveType>(99), 1, v, sizeof(ColourVertex));
  device->DrawPrimitiveUP(Prim_TriangleList, 0, v, sizeof(ColourVertex));
  device->DrawPrimitiveUP(Prim_TriangleList, -5, v, sizeof(ColourVertex));
  device->DrawPrimitiveUP(Prim_TriangleList, 1, nullptr, sizeof(ColourVertex));
  device->DrawPrimitive(Prim_TriangleList, 0, 1);  // no stream
  // The format needs 24 bytes a vertex but the stride says 16, so reading would run into the next
  // vertex and past the end of the array.
  device->SetFVF(FVF_XYZ | FVF_Diffuse | FVF_Tex1);  // 24-byte layout, 16-byte stride
  device->DrawPrimitiveUP(Prim_TriangleList, 1, v, sizeof(ColourVertex));
  device->SetFVF(0);  // and no declaration bound
  device->DrawPrimitiveUP(Prim_TriangleList, 1, v, sizeof(ColourVertex));
  // Out-of-range stages, states and unknown stage values are ignored.
  device->SetTexture(-1, 1);
  // Stages count from 0, so the limit itself is the first index out of range; the same holds for
  // the render state below.
  device->SetTexture(kMaxTextureStages, 1);
  device->SetSamplerState(kMaxTextureStages, SS_MagFilter, Filter_Linear);
  device->SetTextureStageState(-1, TSS_ColourOp, TOp_Modulate);
  device->SetRenderState(kRenderStateCount, 1);
  device->SetTextureStageState(0, TSS_ColourArg1, 77);
  device->SetTexture(0, 12345);  // unknown handle reads as white
  // Null pixels keep the helper from uploading, so the result shows just whether the device
  // refused the size: a zero width here, 1,048,576 texels wide next.
  EXPECT_EQ(MakeTexture(0, 4, nullptr), 0u);
  EXPECT_EQ(MakeTexture(1 << 20, 1, nullptr), 0u);
  EXPECT_EQ(device->CreateVertexBuffer(0, Usage_Dynamic, FVF_XYZ, Pool::Default), 0u);
  // The empty rectangle means the whole window must still be black after all the calls above.
  ExpectRect(0, 0, 0, 0, 0, 0x000000u);
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  // A valid draw afterwards shows that the refused calls left the device usable. The unknown
  // texture counts as white, so the white vertices stay white.
  device->DrawPrimitiveUP(Prim_TriangleList, 1, v, sizeof(ColourVertex));
  EXPECT_EQ(At(Pixels(), 2, 2), 0xFFFFFFu);
}

TEST_F(GlDeviceTest, DeclarationsTheDeviceCannotReadAreRefusedAndNoneDrawsPastItsVertices) {
  // Together with the colour at byte 12 this describes ColourVertex. The cases below each change
  // one thing about a valid declaration, so a refusal can be put down to that change.
  const VertexElement position{0, 0, DeclType_Float3, 0, Decl_Position, 0};
  const VertexElement colour{0, 12, DeclType_Colour, 0, Decl_Colour, 0};
  struct Case {
    const char* what;
    std::vector<VertexElement> elements;
  };
  const Case refused[] = {
      {"an unknown type", {position, {0, 12, 9, 0, Decl_Colour, 0}}},
      {"another stream", {position, {1, 12, DeclType_Colour, 0, Decl_Colour, 0}}},
      {"an unknown usage", {position, {0, 12, DeclType_Colour, 0, 14, 0}}},
      {"a usage and index twice", {position, colour, {0, 16, DeclType_Float1, 0, Decl_Colour, 0}}},
  };
  for (const Case& k : refused) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(device->CreateVertexDeclaration(k.elements.data(), k.elements.size()), 0u);
  }
  EXPECT_EQ(device->CreateVertexDeclaration(nullptr, 3), 0u);
  // One more than the limit. Each element is acceptable alone, with its own offset and usage
  // index, so the count is the only reason to refuse.
  std::vector<VertexElement> many(kMaxDeclarationElements + 1);
  for (size_t i = 0; i < many.size(); ++i)
    many[i] = {0, uint16_t(i * 4), DeclType_Float1, 0, Decl_TexCoord, uint8_t(i)};
  EXPECT_EQ(device->CreateVertexDeclaration(many.data(), many.size()), 0u);

  // The elements before an end marker, whatever the count says.
  const VertexElement ended[] = {position, colour, kDeclEnd, {0, 0, 99, 0, 99, 0}};
  const VertexDeclarationHandle decl = device->CreateVertexDeclaration(ended, 4);
  ASSERT_NE(decl, 0u);
  EXPECT_EQ(device->LiveVertexDeclarations(), 1u);
  ColourVertex v[3] = {{0, 0, 0, 0xFFFFFFFFu}, {16, 0, 0, 0xFFFFFFFFu}, {0, 16, 0, 0xFFFFFFFFu}};
  // No vertex format, so the draws below take their layout from the declaration.
  device->SetFVF(0);
  device->SetVertexDeclaration(decl);
  // The elements end at byte 16; with a stride of 12 the last vertex's colour would be read from
  // beyond the range the draw describes.
  device->DrawPrimitiveUP(Prim_TriangleList, 1, v, 12);  // a stride shorter than the elements
  ExpectRect(0, 0, 0, 0, 0, 0x000000u);
  device->DrawPrimitiveUP(Prim_TriangleList, 1, v, sizeof(ColourVertex));
  EXPECT_EQ(At(Pixels(), 2, 2), 0xFFFFFFu);
  // A colour alone has no position to draw at; a released declaration
  // draws nothing.
  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  const VertexDeclarationHandle colourOnly = device->CreateVertexDeclaration(&colour, 1);
  ASSERT_NE(colourOnly, 0u);
  device->SetVertexDeclaration(colourOnly);
  device->DrawPrimitiveUP(Prim_TriangleList, 1, v, sizeof(ColourVertex));
  // Bound first and released afterwards, so the device is left with a current declaration that no
  // longer exists.
  device->SetVertexDeclaration(decl);
  device->ReleaseVertexDeclaration(decl);
  device->DrawPrimitiveUP(Prim_TriangleList, 1, v, sizeof(ColourVertex));
  ExpectRect(0, 0, 0, 0, 0, 0x000000u);
  // The one still alive is the colour-only declaration; the released one is no longer counted.
  EXPECT_EQ(device->LiveVertexDeclarations(), 1u);
}

TEST_F(GlDeviceTest, RenderTargetsAreStoredTopDownAndSampleLikeTextures) {
  // 16×12, a different size from the window, so a viewport or row length left over from the window
  // would show.
  TextureHandle target = device->CreateTexture(16, 12, TexUsage_RenderTarget);
  ASSERT_NE(target, 0u);
  // Index 0 is accepted and index 1 is not, even with a valid target.
  EXPECT_FALSE(device->SetRenderTarget(1, target));
  EXPECT_FALSE(device->SetRenderTarget(0, MakeTexture(2, 2, nullptr)));  // not a target
  ASSERT_TRUE(device->SetRenderTarget(0, target));
  EXPECT_EQ(device->GetRenderTarget(0), target);
  // A new target brings a viewport over all of it.
  EXPECT_EQ(device->GetViewport().width, 16);
  EXPECT_EQ(device->GetViewport().height, 12);
  Matrix view, projection;
  Matrix_Identity(&view);
  // The same camera as SetPixelProjection, for 16×12: half the size is (8,6), so the target's top
  // left becomes the origin.
  view.m[3][0] = -8.0f;
  view.m[3][1] = -6.0f;
  view.m[3][2] = 16000.0f;
  Matrix_BuildOrtho(&projection, 16, -12, 1.0f, 32000.0f);
  device->SetTransform(Transform::View, view);
  device->SetTransform(Transform::Projection, projection);
  device->Clear(Clear_Target, 0xFF0000FFu, 1.0f, 0);
  // Culling judges winding as on the window: this clockwise quad survives
  // counter-clockwise culling.
  device->SetRenderState(RS_CullMode, Cull_CounterClockwise);
  DrawQuad(0, 0, 4, 3, 0xFFFF0000u);
  // Points and lines keep their half-pixel bias up and left, as on the window.
  ColourVertex point = {10, 5, 0, 0xFF00FF00u};
  ColourVertex line[2] = {{2, 8.25f, 0, 0xFFFFFF00u}, {6, 8.25f, 0, 0xFFFFFF00u}};
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  device->DrawPrimitiveUP(Prim_PointList, 1, &point, sizeof point);
  device->DrawPrimitiveUP(Prim_LineList, 1, line, sizeof(ColourVertex));
  std::vector<uint32_t> rt(16 * 12);
  ASSERT_TRUE(device->ReadPixels(target, 0, 0, 16, 12, rt.data()));
  auto px = [&](int x, int y) { return rt[static_cast<size_t>(y) * 16 + x] & 0xFFFFFFu; };
  // The red quad covers columns 0 to 3 and rows 0 to 2. These four pixels sit just inside and just
  // outside it, and a target stored bottom-up would fail them.
  EXPECT_EQ(px(0, 0), 0xFF0000u);
  EXPECT_EQ(px(3, 2), 0xFF0000u);
  EXPECT_EQ(px(4, 2), 0x0000FFu);
  EXPECT_EQ(px(0, 3), 0x0000FFu);
  EXPECT_EQ(px(9, 4), 0x00FF00u);
  EXPECT_EQ(px(10, 5), 0x0000FFu);
  for (int x = 2; x < 5; ++x) EXPECT_EQ(px(x, 7), 0xFFFF00u) << x;
  EXPECT_EQ(px(3, 8), 0x0000FFu);
  EXPECT_EQ(px(3, 6), 0x0000FFu);
  // A part of it reads back alone, and a rectangle that leaves it is refused.
  uint32_t part[2] = {};
  // Two pixels across the quad's right edge: column 3 is red, column 4 the blue of the clear.
  ASSERT_TRUE(device->ReadPixels(target, 3, 2, 2, 1, part));
  EXPECT_EQ(part[0] & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(part[1] & 0xFFFFFFu, 0x0000FFu);
  // Starting at column 15 with width 2 would end at 17 of 16.
  EXPECT_FALSE(device->ReadPixels(target, 15, 0, 2, 1, part));

  // Drawn onto the window it keeps its orientation.
  ASSERT_TRUE(device->SetRenderTarget(0, 0));
  SetPixelProjection();
  device->SetRenderState(RS_CullMode, Cull_None);
  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  device->SetTexture(0, target);
  device->SetTextureStageState(0, TSS_ColourOp, TOp_SelectArg1);
  device->SetTextureStageState(0, TSS_ColourArg1, TArg_Texture);
  const uint32_t w = 0xFFFFFFFFu;
  // Drawn at its own size, one texel to a pixel, with v = 0 at the top, as for an uploaded
  // texture.
  std::vector<TexVertex> quad = {{0, 0, 0, w, 0, 0}, {16, 0, 0, w, 1, 0}, {0, 12, 0, w, 0, 1}, {16, 12, 0, w, 1, 1}};
  device->SetFVF(FVF_XYZ | FVF_Diffuse | FVF_Tex1);
  device->DrawPrimitiveUP(Prim_TriangleStrip, 2, quad.data(), sizeof(TexVertex));
  std::vector<uint32_t> p = Pixels();
  EXPECT_EQ(At(p, 1, 1), 0xFF0000u);
  EXPECT_EQ(At(p, 9, 4), 0x00FF00u);
  EXPECT_EQ(At(p, 10, 10), 0x0000FFu);
  // The back buffer reads back top-down as well.
  uint32_t corner = 0;
  // Handle 0 reads the window's back buffer; pixel (1,1) is the red corner just drawn.
  ASSERT_TRUE(device->ReadPixels(0, 1, 1, 1, 1, &corner));
  EXPECT_EQ(corner & 0xFFFFFFu, 0xFF0000u);
  device->ReleaseTexture(target);
  EXPECT_EQ(device->GetRenderTarget(0), 0u);
}

TEST_F(GlDeviceTest, LongTriangleListsDrawEveryTriangleInOrder) {
  // More quads than pixels in a strip, so later ones cover earlier ones
  // across the points where the device splits a list.
  constexpr int kQuads = 1500, kStrip = kW * 4;
  auto colourOf = [](int i) { return 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8 & 0xFFFFFF); };
  std::vector<ColourVertex> v;
  for (int i = 0; i < kQuads; ++i) {
    // Quad i goes to cell i % 256, column first, then row. Quad 300 is cell 44: column 44, row 0.
    const float x = static_cast<float>(i % kStrip % kW), y = static_cast<float>(i % kStrip / kW);
    std::vector<ColourVertex> q = QuadList(x, y, x + 1, y + 1, colourOf(i));
    v.insert(v.end(), q.begin(), q.end());
  }
  auto check = [&](const char* how) {
    std::vector<uint32_t> p = Pixels();
    int wrong = 0;
    for (int s = 0; s < kStrip; ++s) {
      // The highest quad number that falls on pixel s. For s = 0 it is 1499 / 256 = 5 whole
      // rounds, quad 1280; for s = 219 it is 1499; for s = 220 only four more rounds fit, quad
      // 1244. Triangles lost or drawn out of order show another quad's colour.
      int last = s + (kQuads - 1 - s) / kStrip * kStrip;
      if (At(p, s % kW, s / kW) != (colourOf(last) & 0xFFFFFFu) && ++wrong <= 3)
        ADD_FAILURE() << how << ": pixel " << s << " is not quad " << last << "'s";
    }
    EXPECT_EQ(wrong, 0) << how;
  };
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  device->DrawPrimitiveUP(Prim_TriangleList, kQuads * 2, v.data(), sizeof(ColourVertex));
  check("from memory");

  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  VertexBufferHandle vb = StreamOf(v.data(), v.size(), FVF_XYZ | FVF_Diffuse);
  ASSERT_NE(vb, 0u);
  device->DrawPrimitive(Prim_TriangleList, 0, kQuads * 2);
  check("shared vertices");
  device->SetShareQuadVertices(false);
  // All three ways should give the same picture, so without the clear a draw that did nothing
  // would still pass on the one before.
  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  device->DrawPrimitive(Prim_TriangleList, 0, kQuads * 2);
  check("from the buffer");
  device->ReleaseVertexBuffer(vb);
}

TEST_F(GlDeviceTest, AlphaIsBlendedWithTheColourFactors) {
  // On a target that keeps alpha: red at alpha 0x80 over opaque blue.
  TextureHandle target = device->CreateTexture(kW, kH, TexUsage_RenderTarget);
  ASSERT_NE(target, 0u);
  ASSERT_TRUE(device->SetRenderTarget(0, target));
  struct Case {
    uint32_t src, dst, op;
    uint32_t background, colour;
    int a, r, b;
  };
  // The same operation and factors apply to all four channels. Adding gives alpha 0x40 + 0x30 =
  // 0x70, the maximum keeps 0x40, and scaling the destination by source alpha gives 0xFF × 0x80 /
  // 255 = 128 in both alpha and blue.
  const Case cases[] = {
      // a = 0x80 * 0x80/255 + 0xFF * (1 - 0x80/255)
      {Blend_SrcAlpha, Blend_InvSrcAlpha, BlendOp_Add, 0xFF0000FFu, 0x80FF0000u, 191, 128, 127},
      {Blend_One, Blend_One, BlendOp_Add, 0x400000FFu, 0x30FF0000u, 0x70, 255, 255},
      {Blend_One, Blend_One, BlendOp_Max, 0x400000FFu, 0x30FF0000u, 0x40, 255, 255},
      {Blend_Zero, Blend_SrcAlpha, BlendOp_Add, 0xFF0000FFu, 0x80FF0000u, 128, 0, 128},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.src << " " << k.dst << " " << k.op);
    device->SetRenderState(RS_AlphaBlendEnable, 0);
    DrawQuad(0, 0, kW, kH, k.background);
    device->SetRenderState(RS_AlphaBlendEnable, 1);
    device->SetRenderState(RS_SrcBlend, k.src);
    device->SetRenderState(RS_DestBlend, k.dst);
    device->SetRenderState(RS_BlendOp, k.op);
    DrawQuad(4, 4, 12, 12, k.colour);
    uint32_t got = 0;
    // Read from the target directly, with its alpha; the window helpers drop that byte.
    ASSERT_TRUE(device->ReadPixels(target, 8, 8, 1, 1, &got));
    EXPECT_NEAR(static_cast<int>(got >> 24), k.a, 1);
    EXPECT_NEAR(R(got), k.r, 1);
    EXPECT_NEAR(B(got), k.b, 1);
  }
  device->SetRenderState(RS_AlphaBlendEnable, 0);
}

TEST_F(GlDeviceTest, LightsAddAmbientAndDiffuseTerms) {
  // Position, normal, colour: the order that the FVF flags XYZ, Normal and Diffuse stand for, 28
  // bytes in all.
  struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
  };
  // A quad facing the camera (which looks along +z).
  auto quad = [](uint32_t colour, float nz) {
    return std::vector<LitVertex>{{0, 0, 0, 0, 0, nz, colour}, {16, 0, 0, 0, 0, nz, colour},
                                  {0, 16, 0, 0, 0, nz, colour}, {16, 16, 0, 0, 0, nz, colour}};
  };
  // Draws on a cleared window and returns a pixel near the quad's centre. Depth is cleared as
  // well, so an earlier quad at the same place cannot hide this one.
  auto draw = [&](const std::vector<LitVertex>& v, uint32_t fvf) {
    device->Clear(Clear_Target | Clear_ZBuffer, 0xFF000000u, 1.0f, 0);
    device->SetFVF(fvf);
    device->DrawPrimitiveUP(Prim_TriangleStrip, 2, v.data(), sizeof(LitVertex));
    return At(Pixels(), 8, 8);
  };
  const uint32_t lit = FVF_XYZ | FVF_Normal | FVF_Diffuse;
  device->SetRenderState(RS_Lighting, 1);
  device->SetRenderState(RS_Ambient, 0xFF404040u);
  Material m;
  m.ambient = {1, 1, 1, 1};
  m.diffuse = {0, 0, 1, 1};  // used only when the vertices have no colour
  device->SetMaterial(m);
  // With no light enabled, what remains is the global ambient 0x40 times the material's ambient of
  // 1.
  EXPECT_EQ(draw(quad(0xFFFFFFFFu, -1), lit), 0x404040u) << "ambient alone";

  Light sun;
  sun.type = Light_Directional;
  sun.diffuse = {1, 0, 0, 1};
  // The direction is the way the light travels, away from the camera, so it meets a normal of -1
  // head on.
  sun.direction = {0, 0, 1};
  device->SetLight(1, sun);
  device->LightEnable(1, true);
  // Red is 0x40 + 0xFF, held at 0xFF; green and blue keep the ambient 0x40.
  EXPECT_EQ(draw(quad(0xFFFFFFFFu, -1), lit), 0xFF4040u) << "full diffuse";
  EXPECT_EQ(draw(quad(0xFF00FF00u, -1), lit), 0x404040u) << "a green vertex reflects no red";
  // The light comes from behind the normal. Its negative diffuse term must count as 0 and not
  // darken the ambient.
  EXPECT_EQ(draw(quad(0xFFFFFFFFu, 1), lit), 0x404040u) << "facing away";
  // At 60 degrees half the light arrives.
  sun.direction = {0, 0.8660254f, 0.5f};
  device->SetLight(1, sun);
  uint32_t half = draw(quad(0xFFFFFFFFu, -1), lit);
  // 255 × 0.5 is about 128, added to the ambient 0x40.
  EXPECT_NEAR(R(half), 0x40 + 128, 1);
  // Vertices without normals take no diffuse light; without a colour they
  // reflect the material's.
  device->SetLight(1, Light{Light_Directional, {1, 1, 1, 1}, {}, {}, {}, {0, 0, 1}});
  std::vector<ColourVertex> flat = QuadList(0, 0, 16, 16, 0xFFFFFFFFu);
  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  device->SetFVF(FVF_XYZ | FVF_Diffuse);
  device->DrawPrimitiveUP(Prim_TriangleList, 2, flat.data(), sizeof(ColourVertex));
  EXPECT_EQ(At(Pixels(), 8, 8), 0x404040u);
  struct NormalOnly {
    float x, y, z, nx, ny, nz;
  };
  std::vector<NormalOnly> plain = {{0, 0, 0, 0, 0, -1}, {16, 0, 0, 0, 0, -1}, {0, 16, 0, 0, 0, -1},
                                   {16, 16, 0, 0, 0, -1}};
  device->Clear(Clear_Target, 0xFF000000u, 1.0f, 0);
  device->SetFVF(FVF_XYZ | FVF_Normal);
  device->DrawPrimitiveUP(Prim_TriangleStrip, 2, plain.data(), sizeof(NormalOnly));
  // The material's diffuse is pure blue, so only blue reaches 0xFF; red and green stay at the
  // ambient 0x40.
  EXPECT_EQ(At(Pixels(), 8, 8), 0x4040FFu);
  // Off again, so that the lamp below is the only light.
  device->LightEnable(1, false);

  // A point light 10 units in front of the quad's centre, falling off as
  // 1 / (1 + 0.1 d). Light is worked out at the corners, all sqrt(228) away.
  Light lamp;
  lamp.type = Light_Point;
  lamp.diffuse = {0, 1, 0, 1};
  // Each corner is 8 away in x, 8 in y and 10 in z: 64 + 64 + 100 = 228. All four get the same
  // light, so the centre pixel shows the corner value.
  lamp.position = {8, 8, -10};
  lamp.range = 100;
  lamp.attenuation0 = 1;
  lamp.attenuation1 = 0.1f;
  device->SetLight(9, lamp);  // out of range: ignored
  device->SetLight(3, lamp);
  device->LightEnable(3, true);
  uint32_t g = draw(quad(0xFFFFFFFFu, -1), lit);
  const double d = std::sqrt(228.0);
  // The angle term is 10 / 15.1 = 0.66 and the falloff 1 / 2.51 = 0.40, so green gains about 67 on
  // top of 64, about 131.
  EXPECT_NEAR(G(g), 0x40 + 255.0 * (10.0 / d) / (1.0 + 0.1 * d), 1.5);
  // The corners are 15.1 away, beyond a range of 5, so just the ambient remains.
  lamp.range = 5;  // out of its reach
  device->SetLight(3, lamp);
  EXPECT_EQ(draw(quad(0xFFFFFFFFu, -1), lit), 0x404040u);
  device->SetRenderState(RS_Lighting, 0);
}

// The engine's own path: render states, the 2D camera and the batcher.
class GlDeviceBatchTest : public GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one must stop by itself
    // when there is no device.
    if (!device) return;
    // Points the global state at this test's device. The states are then sent to it before the
    // camera is set, replacing what the base fixture chose.
    GraphicsState_Reset(device.get());
    RenderState_ApplyAll();
    Graphics_SetViewProjection(0, 0, kW, kH, 0);
  }
  void TearDown() override {
    // Done while the device still exists: the global state was given a raw pointer to it, and the
    // base TearDown destroys it.
    if (device) GraphicsState_Clear();
    GlDeviceTest::TearDown();
  }
  // Writes six vertices straight into the batch. Nothing is drawn until the batch is flushed, so
  // callers must flush before reading pixels.
  static void Quad(float x0, float y0, float x1, float y1, uint32_t c) {
    auto* v = static_cast<ColourVertex*>(VertexBatch_Reserve(Prim_TriangleList, 0, sizeof(ColourVertex), 6));
    ASSERT_NE(v, nullptr);
    std::vector<ColourVertex> q = QuadList(x0, y0, x1, y1, c);
    std::memcpy(v, q.data(), q.size() * sizeof(ColourVertex));
  }
};

TEST_F(GlDeviceBatchTest, BatchedQuadsLandWhereTheCameraPutsThem) {
  // The count belongs to the global batcher, so earlier tests may have raised it.
  VertexBatch_ResetCount();
  Quad(2, 2, 10, 6, 0xFFFF0000u);
  Quad(20, 2, 30, 6, 0xFF00FF00u);
  VertexBatch_Flush();
  // A state change starts a second batch further into the same buffer.
  RenderState_SetBlendMode(BlendMode_Add);
  Quad(2, 10, 10, 14, 0xFF0000FFu);
  Quad(2, 2, 4, 4, 0xFF0000FFu);  // added onto red
  VertexBatch_Flush();
  // Four quads but two batches: quads reserved between flushes with the same primitive, texture
  // and vertex size are drawn together.
  EXPECT_EQ(VertexBatch_Count(), 2);
  std::vector<uint32_t> p = Pixels();
  // The overlap is tested first because it lies inside the red quad: blue added to red is
  // 0xFF00FF. The order of the other tests does not matter, as those areas do not meet.
  auto want = [](int x, int y) -> uint32_t {
    if (x >= 2 && x < 4 && y >= 2 && y < 4) return 0xFF00FFu;
    if (x >= 2 && x < 10 && y >= 2 && y < 6) return 0xFF0000u;
    if (x >= 20 && x < 30 && y >= 2 && y < 6) return 0x00FF00u;
    if (x >= 2 && x < 10 && y >= 10 && y < 14) return 0x0000FFu;
    return 0;
  };
  int wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (At(p, x, y) != want(x, y) && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex << At(p, x, y) << ", want " << want(x, y);
  EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

TEST_F(GlDeviceBatchTest, AUnitRectangleInAViewScaledByTwoLightsTwoByTwoPixels) {
  // A view of half the window's size maps each room pixel onto 2x2.
  Graphics_SetViewProjection(0, 0, kW / 2, kH / 2, 0);
  Quad(3, 4, 4, 5, 0xFFFFFFFFu);
  VertexBatch_Flush();
  // A 32×24 view over 64×48 pixels doubles everything: (3,4) goes to (6,8) and (4,5) to (8,10).
  ExpectRect(6, 8, 8, 10, 0xFFFFFFu, 0x000000u);
}

}  // namespace

namespace {

// Seen from the 2D camera a block is its top face: exactly its rectangle,
// whether the builder sends it or a model's recording does.
TEST_F(GlDeviceBatchTest, ABlockFromTheBuilderOrAModelLightsItsRectangle) {
  // The draw state is global, so it is reset here and again at the end, to keep this test's colour
  // from others.
  DrawState_Reset();
  Draw_SetColour(0x00FF00);
  D3D_DrawBlock(10, 8, 0, 30, 20, 10, -1, 1, 1);
  VertexBatch_Flush();
  ExpectRect(10, 8, 30, 20, 0x00FF00u, 0x000000u);

  device->Clear(Clear_Target | Clear_ZBuffer, 0xFF000000u, 1.0f, 0);
  C3DModel model;
  ModelCommand block;
  block.kind = kModelBlock;
  // Two opposite corners of the box, then two more values of 1. The box starts at the origin, so
  // drawing the model at (30,30) covers x 30 to 50 and y 30 to 42.
  const float box[8] = {0, 0, 0, 20, 12, 10, 1, 1};
  for (int i = 0; i < 8; ++i) block.values[i].f = box[i];
  model.Add(block);
  // These colours hold red in the lowest byte, the reverse of a pixel read back: 0x0000FF shows as
  // 0xFF0000.
  Draw_SetColour(0x0000FF);
  model.Draw(30, 30, 0, -1);
  VertexBatch_Flush();
  ExpectRect(30, 30, 50, 42, 0xFF0000u, 0x000000u);
  // Drawn again in another colour: recoloured, not recorded again.
  device->Clear(Clear_Target | Clear_ZBuffer, 0xFF000000u, 1.0f, 0);
  Draw_SetColour(0xFFFFFF);
  model.Draw(2, 2, 0, -1);
  VertexBatch_Flush();
  // The draw-colour mark costs blue its lowest bit.
  ExpectRect(2, 2, 22, 14, 0xFFFFFEu, 0x000000u);
  DrawState_Reset();
}

}  // namespace

TEST_F(GlDeviceTest, AWholeTextureLandsOnTheWindowAsItsDrawWouldPutIt) {
  // Each texel its own colour and alpha, so a mirrored, shifted or blended
  // copy shows.
  std::vector<uint32_t> texels(static_cast<size_t>(kW) * kH);
  // Red alone gives the column (x × 4, up to 252) and green the row (y × 5, up to 235), so no two
  // texels are alike. Alpha covers low and high values, which the alpha test and blend cases need.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      texels[static_cast<size_t>(y) * kW + x] =
          (uint32_t(x * 4 + y) & 0xFF) << 24 | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t(x ^ y);
  TextureHandle target = device->CreateTexture(kW, kH, TexUsage_RenderTarget);
  TextureHandle plain = MakeTexture(kW, kH, texels.data());
  ASSERT_NE(target, 0u);
  ASSERT_NE(plain, 0u);
  ASSERT_TRUE(device->UpdateTexture(target, 0, 0, kW, kH, texels.data(), kW));
  const uint32_t w = 0xFFFFFFFFu;
  // Covers the window exactly, one texel to a pixel, so a direct copy and a real draw can agree to
  // the last bit.
  const TexVertex fan[4] = {{0, 0, 0, w, 0, 0}, {kW, 0, 0, w, 1, 0}, {kW, kH, 0, w, 1, 1}, {0, kH, 0, w, 0, 1}};
  // `states` is applied on top of a common starting point, and `whole` is passed on to
  // DrawWholeTexture. The lambdas capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*states)(Device&);
    bool whole;
  };
  // Each case sets something that could make a real draw differ from a plain copy of the texels.
  // In all of them the special call must give what the draw gives, even where that is nothing: the
  // depth case uses Cmp_Never, so the cleared colour must remain.
  const Case cases[] = {
      {"plain", [](Device&) {}, true},
      {"not whole", [](Device&) {}, false},
      {"alpha test",
       [](Device& d) {
         d.SetRenderState(RS_AlphaTestEnable, 1);
         d.SetRenderState(RS_AlphaFunc, Cmp_Greater);
         d.SetRenderState(RS_AlphaRef, 0x80);
       },
       true},
      {"blend",
       [](Device& d) {
         d.SetRenderState(RS_AlphaBlendEnable, 1);
         d.SetRenderState(RS_SrcBlend, Blend_SrcAlpha);
         d.SetRenderState(RS_DestBlend, Blend_InvSrcAlpha);
       },
       true},
      {"colour mask", [](Device& d) { d.SetRenderState(RS_ColorWriteEnable, 0x5); }, true},
      {"clockwise cull", [](Device& d) { d.SetRenderState(RS_CullMode, Cull_Clockwise); }, true},
      {"counter-clockwise cull", [](Device& d) { d.SetRenderState(RS_CullMode, Cull_CounterClockwise); }, true},
      {"depth test",
       [](Device& d) {
         d.SetRenderState(RS_ZEnable, 1);
         d.SetRenderState(RS_ZFunc, Cmp_Never);
       },
       true},
      {"linear filter",
       [](Device& d) {
         d.SetSamplerState(0, SS_MagFilter, Filter_Linear);
         d.SetSamplerState(0, SS_MinFilter, Filter_Linear);
       },
       true},
      {"texture alone", [](Device& d) { d.SetTextureStageState(0, TSS_ColourOp, TOp_SelectArg1); }, true},
      {"diffuse alone", [](Device& d) { d.SetTextureStageState(0, TSS_ColourOp, TOp_SelectArg2); }, true},
      {"second stage",
       [](Device& d) {
         d.SetTextureStageState(1, TSS_ColourOp, TOp_SelectArg1);
         d.SetTextureStageState(1, TSS_ColourArg1, TArg_Diffuse);
       },
       true},
      {"lighting", [](Device& d) { d.SetRenderState(RS_Lighting, 1); }, true},
      {"wireframe", [](Device& d) { d.SetRenderState(RS_FillMode, Fill_Wireframe); }, true},
  };
  // A render target and an uploaded texture may be held differently by the device, so both go
  // through all cases.
  for (TextureHandle source : {target, plain}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (source == target ? " (target)" : " (plain texture)"));
      // The same frame twice: the whole-texture call, then the draw it stands for.
      std::vector<uint32_t> got[2];
      for (int pass = 0; pass < 2; ++pass) {
        // Starts each pass from the device's defaults, so that neither the previous case nor the
        // first pass leaves states behind.
        device->Reset(PresentParameters{});
        SetPixelProjection();
        device->SetRenderState(RS_CullMode, Cull_None);
        device->SetRenderState(RS_Lighting, 0);
        device->SetRenderState(RS_ZEnable, 1);
        // A colour with no equal channels and an alpha of 0x80, so pixels that should stay
        // untouched, or be blended with it, show any difference in all four channels.
        device->Clear(Clear_Target | Clear_ZBuffer | Clear_Stencil, 0x80203040u, 1.0f, 0);
        // Off again before the case adds its own states, so that only the depth case draws with
        // the test on.
        device->SetRenderState(RS_ZEnable, 0);
        c.states(*device);
        device->SetFVF(FVF_XYZ | FVF_Diffuse | FVF_Tex1);
        device->SetTexture(0, source);
        if (pass == 0)
          device->DrawWholeTexture(c.whole, fan, sizeof(TexVertex));
        else
          device->DrawPrimitiveUP(Prim_TriangleFan, 2, fan, sizeof(TexVertex));
        device->SetTexture(0, 0);
        got[pass] = std::vector<uint32_t>(static_cast<size_t>(kW) * kH);
        // Compares all 32 bits, alpha included, unlike the At() helper.
        ASSERT_TRUE(device->ReadPixels(0, 0, 0, kW, kH, got[pass].data()));
      }
      size_t wrong = 0;
      for (size_t i = 0; i < got[0].size(); ++i) {
        if (got[0][i] != got[1][i] && ++wrong <= 3) {
          ADD_FAILURE() << "pixel (" << i % kW << "," << i / kW << ") is " << std::hex << got[0][i] << ", drawn "
                        << got[1][i];
        }
      }
      EXPECT_EQ(wrong, 0u);
      // Plainly drawn, the window holds the texels themselves.
      if (std::string(c.name) == "plain") {
        // Agreement between the passes would not notice both being wrong in the same way, so one
        // case is also held against the source texels.
        EXPECT_EQ(got[0], texels);
      }
    }
  }
  device->ReleaseTexture(target);
  device->ReleaseTexture(plain);
}
