// 100,000 triangles per frame from a frozen vertex buffer, against the same
// triangles from an unfrozen one (copied into the batch at every submit) and
// against the 3D primitive builder (d3d_primitive_begin, d3d_vertex_colour,
// d3d_primitive_end) fed every vertex each frame. The
// time is the main thread's CPU time per frame; on OpenGL (the software
// renderer when headless) its worker threads do the drawing and are not
// counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "draw/d3d_primitives.h"
#include "draw/draw.h"
#include "draw/vertex_buffers.h"
#include "gl_bench.h"
#include "graphics/batching.h"
#include "graphics/display.h"
#include "graphics/frame.h"
#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "graphics/viewport.h"
#include "platform/gfx/recording/recording_device.h"
#include "script/function_registry.h"
#include "script/value.h"

namespace {

constexpr int kTriangles = 100000;
constexpr int kWidth = 640, kHeight = 480;

// kEmpty: the frame with nothing drawn, the cost every path pays.
enum Path { kFrozen, kUnfrozen, kBatch, kEmpty };

const char* Label(Path p) {
  switch (p) {
    case kFrozen: return "vertex_submit, frozen";
    case kUnfrozen: return "vertex_submit, not frozen";
    case kBatch: return "the 3D primitive builder each frame";
    case kEmpty: return "nothing drawn";
  }
  return "";
}

struct Corner {
  float x, y;
  uint32_t colour;
};

// Small triangles over the whole screen, each with its own colour.
std::vector<Corner> Triangles() {
  std::vector<Corner> out;
  out.reserve(kTriangles * 3);
  for (int i = 0; i < kTriangles; ++i) {
    const float x = float((i * 7) % (kWidth - 4)), y = float((i * 13) % (kHeight - 4));
    const uint32_t c = 0xFF000000u | uint32_t(i * 2654435761u) >> 8;
    out.push_back({x, y, c});
    out.push_back({x + 3, y, c});
    out.push_back({x, y + 3, c});
  }
  return out;
}

double Call(const char* name, std::vector<double> args = {}) {
  std::vector<ScriptValue> values(args.size());
  for (size_t i = 0; i < args.size(); ++i) values[i].real = args[i];
  ScriptValue result;
  FunctionRegistry_Call(FunctionRegistry_Find(name), nullptr, nullptr, &result, int(values.size()), values.data());
  return result.Real();
}

// A buffer of position and colour holding the triangles; frozen on asking.
double MakeBuffer(const std::vector<Corner>& corners, bool freeze) {
  InitVertexFormatFunctions();
  InitVertexBufferFunctions();
  Call("vertex_format_begin");
  Call("vertex_format_add_position");
  Call("vertex_format_add_colour");
  const double format = Call("vertex_format_end");
  const double buffer = Call("vertex_create_buffer");
  Call("vertex_begin", {buffer, format});
  for (const Corner& c : corners) {
    Call("vertex_position", {buffer, c.x, c.y});
    Call("vertex_argb", {buffer, double(c.colour)});
  }
  Call("vertex_end", {buffer});
  if (freeze) Call("vertex_freeze", {buffer});
  return buffer;
}

void DrawFrame(Path path, double buffer, const std::vector<Corner>& corners) {
  if (path == kEmpty) return;
  if (path != kBatch) {
    Call("vertex_submit", {buffer, 4, -1});
    return;
  }
  D3D_PrimitiveBegin(gfx::Prim_TriangleList, -1);
  for (const Corner& c : corners) D3D_VertexColour(c.x, c.y, 0.0f, c.colour, 1.0f);
  D3D_PrimitiveEnd();
}

void FullView() {
  Graphics_SetViewRect(0, 0, kWidth, kHeight);
  Graphics_SetViewport(0, 0, kWidth, kHeight);
  Graphics_SetViewProjection(0, 0, kWidth, kHeight, 0);
}

void BM_VertexBuffer_RecordingDevice(benchmark::State& state) {
  const Path path = Path(state.range(0));
  gfx::RecordingDevice device;
  device.recordCalls = false;
  Graphics_SetDevice(&device);
  VertexBatch_ReleaseAll();
  RenderState_Reset();
  FullView();
  const std::vector<Corner> corners = Triangles();
  const double buffer = path >= kBatch ? -1 : MakeBuffer(corners, path == kFrozen);
  for (auto _ : state) {
    DrawFrame(path, buffer, corners);
    VertexBatch_Flush();
    VertexBatch_BeginFrame();
  }
  state.SetLabel(Label(path));
  state.counters["triangles_per_frame"] = kTriangles;
  Vertex_ResetAll();
  VertexBatch_ReleaseAll();
  Graphics_SetDevice(nullptr);
}
BENCHMARK(BM_VertexBuffer_RecordingDevice)
    ->Arg(kFrozen)
    ->Arg(kUnfrozen)
    ->Arg(kBatch)
    ->Arg(kEmpty)
    ->Unit(benchmark::kMicrosecond);

void BM_VertexBuffer_OpenGL(benchmark::State& state) {
  const Path path = Path(state.range(0));
  auto display = bench::GLDisplay::Start(state, "vertex buffer bench", kWidth, kHeight);
  if (!display) return;
  const std::vector<Corner> corners = Triangles();
  const double buffer = path >= kBatch ? -1 : MakeBuffer(corners, path == kFrozen);
  for (auto _ : state) {
    Graphics_BeginFrame();
    FullView();
    DrawFrame(path, buffer, corners);
    Graphics_EndFrame(true);
  }
  state.SetLabel(Label(path));
  state.counters["triangles_per_frame"] = kTriangles;
  Vertex_ResetAll();
}
BENCHMARK(BM_VertexBuffer_OpenGL)
    ->Arg(kFrozen)
    ->Arg(kUnfrozen)
    ->Arg(kBatch)
    ->Arg(kEmpty)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
