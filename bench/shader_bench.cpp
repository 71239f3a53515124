// What game shaders cost: translating a shader pair at load; and per draw
// call, on OpenGL, drawing 500 small quads each behind a shader switch or a
// uniform set, against the same quads on the default pipeline.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "gl_bench.h"
#include "graphics/batching.h"
#include "graphics/frame.h"
#include "graphics/matrices.h"
#include "graphics/shaders.h"
#include "graphics/viewport.h"
#include "platform/gfx/shader_translate.h"

namespace {

// Translates one small HLSL shader pair with no display open, then uses the same pair to draw
// quads on an OpenGL display. In the drawing benchmark the argument picks the mode: the pair goes
// through Shader_Add and Shader_Compile once before timing, and Shader_SetPending followed by
// Shader_Apply puts it in force. Quads pass through the shared vertex batch, so whatever state a
// quad needs must be set before the flush that draws it.
constexpr int kWidth = 320, kHeight = 240, kQuads = 500;

const char kVertex[] = R"(
struct VSIn { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VSOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
uniform float4x4 tw_Matrices[5];
VSOut main(VSIn i) { VSOut o; o.pos = mul(tw_Matrices[4], float4(i.pos.xyz, 1.0)); o.col = i.col; o.uv = i.uv; return o; }
)";
const char kPixel[] = R"(
uniform sampler2D tw_BaseTexture;
uniform float4 tint;
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(tw_BaseTexture, uv) * col * tint; }
)";

void BM_Shader_TranslatePair(benchmark::State& state) {
  for (auto _ : state) {
    gfx::TranslatedShader v, p;
    gfx::TranslateHlslPair(kVertex, kPixel, &v, &p);
    // Using both result sizes keeps the compiler from discarding the translation as unused work.
    benchmark::DoNotOptimize(v.glsl.size() + p.glsl.size());
  }
  state.SetLabel("HLSL pair to GLSL in a compiler process, per shader at load");
}
BENCHMARK(BM_Shader_TranslatePair)->Unit(benchmark::kMillisecond);

struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};

void Quad(int i) {
  // Reserves six vertices of 16 bytes, the size of ColourVertex (three floats and a 32-bit
  // colour); a change to that struct has to change the 16 too. When no room is given, the quad is
  // skipped.
  auto* v = static_cast<ColourVertex*>(VertexBatch_Reserve(gfx::Prim_TriangleList, 0, 16, 6));
  if (!v) return;
  // The moduli leave room for the 8-pixel side, so each quad lies wholly in view: i = 30 gives x =
  // 390 % 312 = 78 and y = 210 % 232 = 210.
  const float x = float((i * 13) % (kWidth - 8)), y = float((i * 7) % (kHeight - 8));
  const float c[6][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 0}, {8, 8}, {0, 8}};
  for (int k = 0; k < 6; ++k) v[k] = {x + c[k][0], y + c[k][1], 0, 0xFF80C0FFu};
}

// 0: the default pipeline; 1: a shader switched on and off around every
// quad; 2: one shader, a uniform set before every quad.
void BM_Shader_PerDrawCall(benchmark::State& state) {
  const int mode = int(state.range(0));
  auto display = bench::GLDisplay::Start(state, "shader bench", kWidth, kHeight);
  if (!display) return;
  std::string sources[kShaderSourceCount];
  sources[kShaderVertexSource] = kVertex;
  sources[kShaderPixelSource] = kPixel;
  CShader* shader = Shader_Add("bench", 1, sources, {});
  if (!Shader_Compile(shader)) {
    state.SkipWithError(("the shader does not compile: " + shader->errorText).c_str());
    return;
  }
  const int tint = Shader_FindUniform(shader, "tint");
  for (auto _ : state) {
    Graphics_BeginFrame();
    Graphics_SetViewRect(0, 0, kWidth, kHeight);
    Graphics_SetViewport(0, 0, kWidth, kHeight);
    Graphics_SetViewProjection(0, 0, kWidth, kHeight, 0);
    if (mode == 2) {
      Shader_SetPending(shader);
      Shader_Apply();
    }
    for (int i = 0; i < kQuads; ++i) {
      if (mode == 1) {
        Shader_SetPending(shader);
        Shader_Apply();
      } else if (mode == 2) {
        // Green alternates between 0 and 1, so each quad's tint differs from the one before.
        const float t[4] = {1, float(i % 2), 1, 1};
        VertexBatch_Flush();
        Shader_SetUniformF(tint, 4, t);
      }
      Quad(i);
      // Flushing after each quad keeps the batch from merging them, in mode 0 as well, so the
      // modes differ only in their state changes.
      VertexBatch_Flush();
      if (mode == 1) {
        // Comes after the flush, so the quad is drawn while the shader is still on.
        Shader_SetPending(nullptr);
        Shader_Apply();
      }
    }
    // Mode 2 keeps its shader on through the whole loop, so it is taken off here before the frame
    // ends.
    Shader_SetPending(nullptr);
    Shader_Apply();
    Graphics_EndFrame(true);
  }
  static const char* kLabels[] = {"default pipeline", "shader switch per draw call", "uniform set per draw call"};
  state.SetLabel(kLabels[mode]);
  // Inverted rate, so time divided by quads, in seconds: 100 frames in 0.5 s are 50,000 quads, or
  // 0.00001 s (10 us) each.
  state.counters["per_draw_call_us"] = benchmark::Counter(double(state.iterations()) * kQuads,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  Shader_FreeAll();
}
BENCHMARK(BM_Shader_PerDrawCall)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
