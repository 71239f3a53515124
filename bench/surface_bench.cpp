// 1,000 sprites per frame drawn into a surface that is then drawn to the
// screen, against the same sprites drawn straight to the screen: the cost a
// surface adds per frame. On OpenGL (the software renderer when headless)
// as whole frames; on the recording device, the CPU side alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gl_bench.h"
#include "graphics/batching.h"
#include "graphics/display.h"
#include "graphics/frame.h"
#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "graphics/surfaces.h"
#include "graphics/textures.h"
#include "graphics/viewport.h"
#include "platform/gfx/recording/recording_device.h"
#include "sprites/sprites.h"

namespace {

// Draws the same sprites each frame either directly or by way of a surface as large as the view,
// chosen by the benchmark argument. A surface index of -1 carries the direct choice into
// DrawFrame, which both benchmarks share along with the sprite set-up and Finish. The OpenGL
// benchmark times whole frames from Graphics_BeginFrame to Graphics_EndFrame, while the recording
// one has neither call and drives the vertex batch itself.
constexpr int kSprites = 1000;
constexpr int kWidth = 640, kHeight = 480;

void DrawSprites(CSprite* s, int frameNumber) {
  for (int i = 0; i < kSprites; ++i) {
    // Positions depend on i alone, so the layout is the same in each frame and frameNumber shifts
    // only the image index. Sprite 20 lands at 740 % 640 = 100 and 1060 % 480 = 100.
    const float x = float((i * 37) % kWidth), y = float((i * 53) % kHeight);
    s->DrawExt(i + frameNumber, x, y, 1, 1, float(i % 8 == 0 ? 30 : 0), 0xFFFFFF, 1);
  }
}

CSprite* PageSprite() {
  std::vector<uint32_t> px(64 * 64, 0xFF80C0FFu);
  const int page = Texture_AddFromPixels(64, 64, px.data(), px.size() * 4);
  CSprite* s = Sprite_Get(Sprite_CreateNew());
  s->width = s->height = 16;
  // The origin is the middle of the 16-pixel sprite, so the turned sprites rotate about their
  // centre.
  s->xOrigin = s->yOrigin = 8;
  s->ComputeRadius();
  std::vector<int32_t> entries;
  for (int f = 0; f < 4; ++f) {
    TexturePageEntry e;
    // The four images sit side by side at x = 0, 16, 32 and 48 on the 64-pixel page, so changing
    // image never changes texture.
    e.x = 16 * f, e.width = e.height = e.cropWidth = e.cropHeight = e.originalWidth = e.originalHeight = 16;
    e.texture = page;
    entries.push_back(TPage_Add(e));
  }
  s->SetFrameEntries(entries);
  return s;
}

void FullView() {
  Graphics_SetViewRect(0, 0, kWidth, kHeight);
  Graphics_SetViewport(0, 0, kWidth, kHeight);
  Graphics_SetViewProjection(0, 0, kWidth, kHeight, 0);
}

// One frame's drawing: straight to the screen, or into the surface and the
// surface onto the screen.
void DrawFrame(CSprite* s, int surface, int frameNumber) {
  if (surface < 0) {
    DrawSprites(s, frameNumber);
    return;
  }
  Surface_SetTarget(surface);
  // Clears the surface, now the target, so that sprites from the previous frame do not pile up in
  // it.
  Graphics_Clear(0, 1.0f, 0, 1);
  DrawSprites(s, frameNumber);
  // The target must be back on the screen before the surface is drawn, or the surface would be
  // drawn into itself.
  Surface_ResetTarget();
  Surface_Draw(surface, 0, 0);
}

void Finish() {
  Surface_Reset();
  Sprite_FreeAll();
  Texture_FreeAll();
  TPage_Clear();
}

void BM_Surface_OpenGL(benchmark::State& state) {
  const bool throughSurface = state.range(0) != 0;
  auto display = bench::GLDisplay::Start(state, "surface bench", kWidth, kHeight);
  if (!display) return;
  CSprite* s = PageSprite();
  // Created once before the loop, so the frame times leave out the cost of making the surface.
  const int surface = throughSurface ? Surface_Create(kWidth, kHeight) : -1;
  int frames = 0;
  for (auto _ : state) {
    Graphics_BeginFrame();
    FullView();
    DrawFrame(s, surface, frames++);
    Graphics_EndFrame(true);
  }
  state.SetLabel(throughSurface ? "into a surface, then the surface" : "straight to the screen");
  state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  Finish();
}
BENCHMARK(BM_Surface_OpenGL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Surface_RecordingDevice(benchmark::State& state) {
  const bool throughSurface = state.range(0) != 0;
  gfx::RecordingDevice device;
  device.recordCalls = false;
  // Set before the sprite page and the surface are made, so that both are created on this device.
  Graphics_SetDevice(&device);
  VertexBatch_ReleaseAll();
  RenderState_Reset();
  FullView();
  CSprite* s = PageSprite();
  const int surface = throughSurface ? Surface_Create(kWidth, kHeight) : -1;
  int frames = 0;
  for (auto _ : state) {
    DrawFrame(s, surface, frames++);
    // With no Graphics_EndFrame here, this flush sends out what is still batched, keeping each
    // frame's work inside its own iteration.
    VertexBatch_Flush();
    VertexBatch_BeginFrame();
  }
  state.SetLabel(throughSurface ? "into a surface, then the surface" : "straight to the screen");
  Finish();
  VertexBatch_ReleaseAll();
  // The device is a local variable, so it is detached before it goes out of scope, and only after
  // the resources made on it are released.
  Graphics_SetDevice(nullptr);
}
BENCHMARK(BM_Surface_RecordingDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
