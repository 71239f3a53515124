#include "platform/gfx/shader_translate.h"

#include <gtest/gtest.h>

namespace {

using gfx::ConstantType;
using gfx::ShaderStage;
using gfx::TranslateHlsl;

const char kVertex[] = R"(
struct VS_IN { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
uniform float4x4 tw_Matrices[5];
uniform float brightness;
uniform float3 tint;
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = mul(tw_Matrices[4], i.pos); o.col = i.col * brightness; o.col.rgb *= tint; o.uv = i.uv; return o; }
)";

const char kPixel[] = R"(
uniform sampler2D tw_BaseTexture;
sampler2D second : register(s1);
uniform float4 colour;
uniform int mode;
struct PS_IN { float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4 main(PS_IN i) : COLOR0 { float4 c = tex2D(tw_BaseTexture, i.uv) * i.col; if (mode == 1) c = c.bgra; return c + colour + tex2D(second, i.uv); }
)";

TEST(ShaderTranslate, Dump) {
  auto v = TranslateHlsl(ShaderStage::Vertex, kVertex);
  ASSERT_TRUE(v.ok) << v.messages;
  std::printf("%s\n", v.glsl.c_str());
  for (auto& k : v.constants)
    std::printf("%s %d off %u size %u r%u c%u e%u\n", k.name.c_str(), int(k.type), k.offset, k.size, k.rows,
                k.columns, k.elements);
  auto p = TranslateHlsl(ShaderStage::Pixel, kPixel);
  ASSERT_TRUE(p.ok) << p.messages;
  std::printf("%s\n", p.glsl.c_str());
  for (auto& k : p.constants)
    std::printf("%s %d off %u size %u r%u c%u e%u\n", k.name.c_str(), int(k.type), k.offset, k.size, k.rows,
                k.columns, k.elements);
  auto bad = TranslateHlsl(ShaderStage::Vertex, "float4 main( : POSITION { return 0; }");
  std::printf("bad: %d %s\n", bad.ok, bad.messages.c_str());
}

}  // namespace
