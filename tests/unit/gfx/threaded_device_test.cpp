// The render-thread device: the same calls give the same answers, draws and
// pixels as the device it drives, on the recording device and on OpenGL.
#include "platform/gfx/threaded_device.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/recording/recording_device.h"
#include "platform/leaks_ignored.h"
#include "unit/gfx/gl_test_window.h"

namespace threaded_device_test {

using namespace gfx;

struct TexVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(TexVertex) == 24);

constexpr int kW = 64, kH = 48;

// Two triangles covering [x0, x1) x [y0, y1) in pixels, in one colour.
void Quad(TexVertex* out, float x0, float y0, float x1, float y1, uint32_t colour) {
  const TexVertex a{x0, y0, 0, colour, 0, 0}, b{x1, y0, 0, colour, 1, 0}, c{x0, y1, 0, colour, 0, 1},
      d{x1, y1, 0, colour, 1, 1};
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = b;
  out[4] = d;
  out[5] = c;
}

Matrix4 PixelProjection(int w, int h) {
  Matrix4 m{};
  m.m[0][0] = 2.0f / static_cast<float>(w);
  m.m[1][1] = -2.0f / static_cast<float>(h);
  m.m[2][2] = 1.0f;
  m.m[3][0] = -1.0f;
  m.m[3][1] = 1.0f;
  m.m[3][3] = 1.0f;
  return m;
}

// A frame of the kinds of work the engine gives a device, with every
// answer the device gives kept in order. Drawn in pixels on a kW x kH back
// buffer; ends with read-backs of the back buffer and of a surface.
std::vector<int64_t> Script(Device& d, std::vector<uint32_t>* screen, std::vector<uint32_t>* surfacePixels) {
  std::vector<int64_t> answers;
  auto note = [&](int64_t v) { answers.push_back(v); };
  const uint32_t fvf = FVF_XYZ | FVF_Diffuse | FVF_Tex1;
  note(d.Reset(PresentParameters{kW, kH, true, 0, false}));
  d.SetTransform(Transform::Projection, PixelProjection(kW, kH));
  d.SetRenderState(RS_CullMode, Cull_None);
  d.SetRenderState(RS_ZEnable, 0);
  d.SetRenderState(RS_Lighting, 0);
  d.SetRenderState(RS_AlphaBlendEnable, 1);
  d.SetRenderState(RS_SrcBlend, Blend_SrcAlpha);
  d.SetRenderState(RS_DestBlend, Blend_InvSrcAlpha);
  d.SetTextureStageState(0, TSS_ColourOp, TOp_SelectArg2);
  d.SetTextureStageState(0, TSS_ColourArg2, TArg_Diffuse);
  d.SetTextureStageState(0, TSS_AlphaOp, TOp_SelectArg2);
  d.SetTextureStageState(0, TSS_AlphaArg2, TArg_Diffuse);

  const TextureHandle white = d.CreateTexture(4, 4, 0);
  note(white);
  std::vector<uint32_t> texels(16, 0xFFFFFFFFu);
  note(d.UpdateTexture(white, 0, 0, 4, 4, texels.data(), 4));
  note(d.UpdateTexture(white, 2, 2, 4, 4, texels.data(), 4));  // leaves the texture
  note(d.UpdateTexture(white, 0, 0, 4, 4, texels.data(), 2));  // pitch below width
  int tw = 0, th = 0;
  note(d.TextureSize(white, &tw, &th));
  note(tw * 100 + th);
  const TextureHandle surface = d.CreateTexture(32, 16, TexUsage_RenderTarget);
  note(surface);

  d.Clear(Clear_Target, 0xFF102030u, 1.0f, 0);
  const VertexBufferHandle vb = d.CreateVertexBuffer(64 * sizeof(TexVertex), Usage_Dynamic, fvf, Pool::Default);
  note(vb);
  d.SetFVF(fvf);
  d.SetTexture(0, white);

  // Batches as the batcher writes them: a lock from the write position to
  // the end of the buffer, a few quads, a draw of what was written.
  int written = 0;
  auto batch = [&](const std::vector<std::pair<int, uint32_t>>& quads, LockFlags flags) {
    const size_t offset = static_cast<size_t>(written) * sizeof(TexVertex);
    auto* p = static_cast<TexVertex*>(d.LockVertexBuffer(vb, offset, 64 * sizeof(TexVertex) - offset, flags));
    note(p != nullptr);
    if (!p) return;
    note(d.LockVertexBuffer(vb, 0, 16, Lock_None) != nullptr);  // already locked
    for (size_t i = 0; i < quads.size(); ++i) {
      const float x = static_cast<float>(quads[i].first);
      Quad(p + i * 6, x, 4, x + 8, 20, quads[i].second);
    }
    note(d.UnlockVertexBuffer(vb));
    d.SetStreamSource(0, vb, offset, sizeof(TexVertex));
    d.DrawPrimitive(Prim_TriangleList, 0, static_cast<int>(quads.size()) * 2);
    written += static_cast<int>(quads.size()) * 6;
  };
  batch({{2, 0xFFFF0000u}, {12, 0xFF00FF00u}}, Lock_Discard);
  batch({{22, 0x800000FFu}, {6, 0x80FFFFFFu}}, Lock_NoOverwrite);
  note(d.UnlockVertexBuffer(vb));  // not locked

  // Vertices from memory, and lines.
  TexVertex up[6];
  Quad(up, 40, 30, 60, 44, 0xFFFFFF00u);
  d.DrawPrimitiveUP(Prim_TriangleList, 2, up, sizeof(TexVertex));
  TexVertex line[2] = {{2, 40, 0, 0xFF00FFFFu, 0, 0}, {30, 40, 0, 0xFF00FFFFu, 0, 0}};
  d.DrawPrimitiveUP(Prim_LineList, 1, line, sizeof(TexVertex));
  d.DrawPrimitiveUP(Prim_TriangleList, 0, up, sizeof(TexVertex));  // refused

  // A surface: its own viewport, a clear and a quad, then back.
  note(d.SetRenderTarget(1, surface));     // no such slot here
  note(d.SetRenderTarget(0, white));       // not a target
  note(d.SetRenderTarget(0, surface));
  Viewport v = d.GetViewport();
  note(v.width * 1000 + v.height);
  note(d.GetRenderTarget(0));
  d.SetTransform(Transform::Projection, PixelProjection(32, 16));
  d.Clear(Clear_Target, 0x40FF8000u, 1.0f, 0);
  TexVertex onSurface[6];
  Quad(onSurface, 4, 4, 12, 12, 0xFF0000FFu);
  d.DrawPrimitiveUP(Prim_TriangleList, 2, onSurface, sizeof(TexVertex));
  note(d.SetRenderTarget(0, 0));
  v = d.GetViewport();
  note(v.width * 1000 + v.height);
  d.SetTransform(Transform::Projection, PixelProjection(kW, kH));

  // The surface drawn on the screen, through a buffer written again.
  d.SetTexture(0, surface);
  d.SetTextureStageState(0, TSS_ColourOp, TOp_SelectArg1);
  d.SetTextureStageState(0, TSS_ColourArg1, TArg_Texture);
  d.SetTextureStageState(0, TSS_AlphaOp, TOp_SelectArg1);
  d.SetTextureStageState(0, TSS_AlphaArg1, TArg_Texture);
  auto* p = static_cast<TexVertex*>(d.LockVertexBuffer(vb, 0, 64 * sizeof(TexVertex), Lock_Discard));
  note(p != nullptr);
  if (p) {
    Quad(p, 30, 24, 62, 40, 0xFFFFFFFFu);
    d.UnlockVertexBuffer(vb);
    d.SetStreamSource(0, vb, 0, sizeof(TexVertex));
    d.DrawPrimitive(Prim_TriangleList, 0, 2);
  }

  screen->assign(static_cast<size_t>(kW) * kH, 0);
  note(d.ReadPixels(0, 0, 0, kW, kH, screen->data()));
  surfacePixels->assign(32 * 16, 0);
  note(d.ReadPixels(surface, 0, 0, 32, 16, surfacePixels->data()));
  note(d.ReadPixels(surface, 1, 0, 32, 16, surfacePixels->data()));  // leaves it
  d.Present();

  // What happens after a present is still seen by the next read-back.
  d.SetRenderTarget(0, surface);
  d.Clear(Clear_Target, 0xFF336699u, 1.0f, 0);
  uint32_t one = 0;
  note(d.ReadPixels(surface, 5, 5, 1, 1, &one));
  note(one);
  d.SetRenderTarget(0, 0);
  d.ReleaseTexture(surface);
  note(d.TextureSize(surface, nullptr, nullptr));
  note(d.SetRenderTarget(0, surface));
  d.ReleaseVertexBuffer(vb);
  note(d.LockVertexBuffer(vb, 0, 16, Lock_None) != nullptr);
  return answers;
}

std::unique_ptr<ThreadedDevice> OverRecording() {
  return std::make_unique<ThreadedDevice>(
      []() -> std::unique_ptr<Device> {
        auto r = std::make_unique<RecordingDevice>();
        r->captureVertices = true;
        return r;
      },
      nullptr);
}

TEST(ThreadedDevice, GivesTheRecordingDevicesAnswersDrawsAndPixels) {
  RecordingDevice direct;
  direct.captureVertices = true;
  std::vector<uint32_t> screenA, surfaceA, screenB, surfaceB;
  const std::vector<int64_t> expected = Script(direct, &screenA, &surfaceA);

  auto threaded = OverRecording();
  ASSERT_TRUE(threaded->Ok());
  EXPECT_EQ(Script(*threaded, &screenB, &surfaceB), expected);
  EXPECT_EQ(screenB, screenA);
  EXPECT_EQ(surfaceB, surfaceA);
  threaded->WithDevice([&](Device& d) {
    const auto& inner = static_cast<RecordingDevice&>(d);
    ASSERT_EQ(inner.Draws().size(), direct.Draws().size());
    for (size_t i = 0; i < inner.Draws().size(); ++i) {
      const RecordingDevice::Draw &a = direct.Draws()[i], &b = inner.Draws()[i];
      SCOPED_TRACE("draw " + std::to_string(i));
      EXPECT_EQ(b.type, a.type);
      EXPECT_EQ(b.primitiveCount, a.primitiveCount);
      EXPECT_EQ(b.texture, a.texture);
      EXPECT_EQ(b.fvf, a.fvf);
      EXPECT_EQ(b.vertices, a.vertices);
    }
    EXPECT_EQ(inner.LiveTextures(), direct.LiveTextures());
    EXPECT_EQ(inner.LiveVertexBuffers(), direct.LiveVertexBuffers());
  });
}

TEST(ThreadedDevice, ADrawFromALockedBufferIsRefusedAsTheDeviceRefusesIt) {
  auto threaded = OverRecording();
  const VertexBufferHandle vb = threaded->CreateVertexBuffer(256, Usage_Dynamic, FVF_XYZ, Pool::Default);
  ASSERT_NE(vb, 0u);
  ASSERT_NE(threaded->LockVertexBuffer(vb, 0, 256, Lock_Discard), nullptr);
  threaded->SetStreamSource(0, vb, 0, 12);
  threaded->DrawPrimitive(Prim_TriangleList, 0, 1);
  threaded->WithDevice([](Device& d) { EXPECT_EQ(static_cast<RecordingDevice&>(d).DrawCallCount(), 0u); });
}

TEST(ThreadedDevice, AWholeTextureDrawTakesItsFourVerticesAlong) {
  auto threaded = OverRecording();
  const TextureHandle texture = threaded->CreateTexture(8, 8, TexUsage_RenderTarget);
  ASSERT_NE(texture, 0u);
  threaded->SetTexture(0, texture);
  threaded->SetFVF(FVF_XYZ | FVF_Diffuse | FVF_Tex1);
  TexVertex fan[4] = {{0, 0, 0, 0xFFFFFFFFu, 0, 0}, {8, 0, 0, 0xFFFFFFFFu, 1, 0},
                      {8, 8, 0, 0xFFFFFFFFu, 1, 1}, {0, 8, 0, 0xFFFFFFFFu, 0, 1}};
  std::vector<uint8_t> sent(reinterpret_cast<const uint8_t*>(fan), reinterpret_cast<const uint8_t*>(fan + 4));
  threaded->DrawWholeTexture(true, fan, sizeof(TexVertex));
  // The caller's memory is its own again at once.
  std::memset(fan, 0x5A, sizeof fan);
  threaded->WithDevice([&](Device& d) {
    const auto& draws = static_cast<RecordingDevice&>(d).Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].type, Prim_TriangleFan);
    EXPECT_EQ(draws[0].primitiveCount, 2);
    EXPECT_EQ(draws[0].texture, texture);
    EXPECT_EQ(draws[0].vertices, sent);
  });
}

TEST(ThreadedDevice, AVertexWrittenAfterADrawNeverReachesThatDraw) {
  // The buffer is written again for the next frame while the render thread
  // may still be on this one: each draw sees the bytes of its own time.
  auto threaded = OverRecording();
  const VertexBufferHandle vb = threaded->CreateVertexBuffer(36, Usage_Dynamic, FVF_XYZ, Pool::Default);
  for (int frame = 0; frame < 50; ++frame) {
    auto* p = static_cast<float*>(threaded->LockVertexBuffer(vb, 0, 36, Lock_Discard));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 9; ++i) p[i] = static_cast<float>(frame);
    threaded->UnlockVertexBuffer(vb);
    threaded->SetStreamSource(0, vb, 0, 12);
    threaded->DrawPrimitive(Prim_TriangleList, 0, 1);
    threaded->Present();
  }
  threaded->WithDevice([](Device& d) {
    const auto& draws = static_cast<RecordingDevice&>(d).Draws();
    ASSERT_EQ(draws.size(), 50u);
    for (size_t i = 0; i < draws.size(); ++i) {
      float first = -1;
      ASSERT_EQ(draws[i].vertices.size(), 36u);
      std::memcpy(&first, draws[i].vertices.data(), 4);
      EXPECT_EQ(first, static_cast<float>(i));
    }
  });
}

TEST(ThreadedDevice, ADeviceThatCannotBeMadeLeavesItNotOk) {
  bool left = false, back = false;
  {
    ThreadedDevice threaded([]() -> std::unique_ptr<Device> { return nullptr; }, [&] { left = true; },
                            [&] { back = true; });
    EXPECT_FALSE(threaded.Ok());
    // Calls on it do nothing and wait for nothing.
    threaded.Clear(Clear_Target, 0, 1.0f, 0);
    EXPECT_EQ(threaded.CreateTexture(4, 4, 0), 0u);
    EXPECT_TRUE(threaded.Present());
  }
  EXPECT_TRUE(left);
  EXPECT_TRUE(back);
}

// On OpenGL: the render thread takes the context; every pixel read back
// equals what the device drew on the calling thread.
TEST(ThreadedDevice, DrawsTheSamePixelsAsTheOpenGLDeviceOnOneThread) {
  [[maybe_unused]] LeaksIgnored leaksIgnored;
  std::string why;
  auto window = GlTestWindow("threaded device test", kW, kH, &why);
  if (!window) GTEST_SKIP() << why;
  std::vector<uint32_t> screenA, surfaceA, screenB, surfaceB;
  std::vector<int64_t> expected;
  {
    GLDevice direct(window->Window());
    expected = Script(direct, &screenA, &surfaceA);
  }
  SDL_Window* sdl = window->Window();
  void* context = window->Context();
  SDL_GL_MakeCurrent(sdl, nullptr);
  std::vector<int64_t> answers;
  {
    ThreadedDevice threaded(
        [sdl, context]() -> std::unique_ptr<Device> {
          // Leak checking is per thread: off on the render thread too.
          [[maybe_unused]] LeaksIgnored renderThreadLeaks;
          if (SDL_GL_MakeCurrent(sdl, context) != 0) return nullptr;
          return std::make_unique<GLDevice>(sdl);
        },
        [sdl] {
          [[maybe_unused]] LeaksIgnored renderThreadLeaks;
          SDL_GL_MakeCurrent(sdl, nullptr);
        },
        [sdl, context] { SDL_GL_MakeCurrent(sdl, context); },
        [sdl](int* w, int* h) { SDL_GL_GetDrawableSize(sdl, w, h); });
    ASSERT_TRUE(threaded.Ok());
    answers = Script(threaded, &screenB, &surfaceB);
  }
  EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(screenB, screenA);
  EXPECT_EQ(surfaceB, surfaceA);
  // The picture holds what was drawn: the clear, the opaque quads.
  EXPECT_EQ(screenB[static_cast<size_t>(10) * kW + 5], 0xFFFF0000u);
  EXPECT_EQ(screenB[static_cast<size_t>(2) * kW + 40], 0xFF102030u);
}

}  // namespace threaded_device_test
