/*
 * Feeds small HLSL texts to the translator and checks the GLSL, the constant table and the
 * messages that come back. The first tests translate one text at a time, mostly from the shared
 * vertex and pixel shaders, and look for telling pieces of the output. The last two hand over
 * whole lists of shader pairs with a deadline and an optional stop callback. After those, the
 * process must have no child left, so nothing else in it may have one running at that point.
 */
#include "platform/gfx/shader_translate.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace {

using gfx::ConstantType;
using gfx::ShaderStage;
using gfx::TranslateHlsl;

// The order of the uniforms matters: the constants test expects brightness directly after the five
// matrices.
const char kVertex[] = R"(
struct VS_IN { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
uniform float4x4 tw_Matrices[5];
uniform float brightness;
uniform float3 tint;
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = mul(tw_Matrices[4], i.pos); o.col = i.col * brightness; o.col.rgb *= tint; o.uv = i.uv; return o; }
)";

// One sampler has no register and the other asks for s1, so both ways of getting a slot are
// covered; mode is there for its integer type.
const char kPixel[] = R"(
uniform sampler2D tw_BaseTexture;
sampler2D second : register(s1);
uniform float4 colour;
uniform int mode;
struct PS_IN { float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4 main(PS_IN i) : COLOR0 { float4 c = tex2D(tw_BaseTexture, i.uv) * i.col; if (mode == 1) c = c.bgra; return c + colour + tex2D(second, i.uv); }
)";

// The pointer leads into the constants of t and is good only while t lives; an unknown name gives
// null.
const gfx::ShaderConstant* Find(const gfx::TranslatedShader& t, const std::string& name) {
  for (const auto& k : t.constants)
    if (k.name == name) return &k;
  return nullptr;
}

TEST(ShaderTranslate, APositionOutputBecomesTheClipPositionAndVaryingsMatchBySemantic) {
  const auto v = TranslateHlsl(ShaderStage::Vertex, kVertex);
  ASSERT_TRUE(v.ok) << v.messages;
  // The position passes through tw_position so that gl_Position can be adjusted afterwards.
  // Direct3D depth runs from 0 to w and OpenGL depth from -w to w: z * 2 - w turns 0 into -w and
  // leaves w as w.
  EXPECT_NE(v.glsl.find("gl_Position = tw_position;"), std::string::npos) << v.glsl;
  // The original depth range and orientation are mapped in one epilogue.
  EXPECT_NE(v.glsl.find("gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;"), std::string::npos);
  // Varyings are named after their semantic, not the HLSL field, so the out here and the in of the
  // pixel shader join by equal names.
  EXPECT_NE(v.glsl.find("out vec4 tw_v_COLOR0;"), std::string::npos);
  EXPECT_NE(v.glsl.find("out vec2 tw_v_TEXCOORD0;"), std::string::npos);
  // Inputs sit on the attributes of their semantics.
  EXPECT_NE(v.glsl.find("layout(location = 0) in vec4"), std::string::npos);
  EXPECT_NE(v.glsl.find("layout(location = 2) in vec2"), std::string::npos);
  const auto p = TranslateHlsl(ShaderStage::Pixel, kPixel);
  ASSERT_TRUE(p.ok) << p.messages;
  EXPECT_NE(p.glsl.find("in vec4 tw_v_COLOR0;"), std::string::npos) << p.glsl;
  EXPECT_NE(p.glsl.find("in vec2 tw_v_TEXCOORD0;"), std::string::npos);
  // A system-value position is the clip position already.
  const auto sv = TranslateHlsl(ShaderStage::Vertex, "float4 main(float4 p : POSITION) : SV_POSITION { return p; }");
  ASSERT_TRUE(sv.ok) << sv.messages;
  EXPECT_EQ(sv.glsl.find("tw_position"), std::string::npos);
}

TEST(ShaderTranslate, ConstantsAreDescribedWhereTheBlockHoldsThem) {
  const auto v = TranslateHlsl(ShaderStage::Vertex, kVertex);
  ASSERT_TRUE(v.ok);
  const auto* m = Find(v, "tw_Matrices");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->offset, 0u);
  // Five 4 x 4 float matrices of 64 bytes make 320 bytes, and at four registers each they take
  // registers 0 to 19. brightness therefore starts at byte 320 and register 20.
  EXPECT_EQ(m->size, 320u);
  EXPECT_EQ(m->elements, 5u);
  EXPECT_EQ(m->registerCount, 20u);
  const auto* brightness = Find(v, "brightness");
  ASSERT_TRUE(brightness);
  EXPECT_EQ(brightness->offset, 320u);
  EXPECT_EQ(brightness->size, 4u);
  EXPECT_EQ(brightness->registerIndex, 20u);
  // A three-float vector in a std140 block starts on a multiple of 16, so tint goes from 336 to
  // 348.
  EXPECT_GE(v.blockBytes, 348u);
  const auto p = TranslateHlsl(ShaderStage::Pixel, kPixel);
  ASSERT_TRUE(p.ok);
  const auto* mode = Find(p, "mode");
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->type, ConstantType::Int);
  const auto* base = Find(p, "tw_BaseTexture");
  const auto* second = Find(p, "second");
  ASSERT_TRUE(base && second);
  EXPECT_EQ(base->type, ConstantType::Sampler);
  // For a sampler the offset is its slot, not a byte position in the block.
  EXPECT_EQ(base->offset, 0u);
  EXPECT_EQ(second->offset, 1u);  // register(s1)
}

TEST(ShaderTranslate, WarningsNeverFailAShader) {
  // Truncating a float4 into a float2 draws a warning from the compiler.
  const auto v = TranslateHlsl(ShaderStage::Pixel,
                               "float4 main(float4 c : COLOR0) : COLOR0 { float2 t = c; return float4(t, 0, 1); }");
  EXPECT_TRUE(v.ok) << v.messages;
  // The warning text is dropped as well, so a shader that translated leaves nothing to report.
  EXPECT_EQ(v.messages, "");
}

TEST(ShaderTranslate, BadTextsFailWithTheirReason) {
  const struct {
    ShaderStage stage;
    std::string text;
    const char* reason;  // a part of the messages
  } kCases[] = {
      {ShaderStage::Vertex, "float4 main( : POSITION { return 0; }", "ERROR"},
      {ShaderStage::Vertex, "", "empty"},
      {ShaderStage::Pixel, std::string(gfx::kMaxShaderSourceBytes + 1, ' '), "longer than"},
      {ShaderStage::Vertex, "float4 main(float4 p : FOO3) : POSITION { return p; }", "FOO3"},
      {ShaderStage::Pixel, "float4 main() : COLOR0 { return undefined_name; }", "undefined_name"},
      {ShaderStage::Pixel, "uniform float4 big[2000]; float4 main() : COLOR0 { return big[1999]; }", "more than"},
      {ShaderStage::Vertex, "float4 nothing() : POSITION { return 0; }", "Entry point"},
  };
  // Each text must fail for its own reason, so a piece of the message is checked too. The text of
  // spaces is one byte over the limit, and messages quote only 80 characters to keep it out of the
  // log. A failed result carries no GLSL and no constants.
  for (const auto& c : kCases) {
    const auto t = TranslateHlsl(c.stage, c.text);
    EXPECT_FALSE(t.ok) << c.text.substr(0, 80);
    EXPECT_NE(t.messages.find(c.reason), std::string::npos) << c.text.substr(0, 80) << "\n" << t.messages;
    EXPECT_TRUE(t.glsl.empty());
    EXPECT_TRUE(t.constants.empty());
  }
  // A text the compiler itself crashes on fails like any other, and the
  // caller goes on.
  const auto crash = TranslateHlsl(
      ShaderStage::Vertex, "struct VSOut { float4 pos : POSITION; };\n"
                           "uniform float4x4 VSOut main(float4 p : POSITION) { VSOut o; o.pos = p; return o; }");
  EXPECT_FALSE(crash.ok);
  EXPECT_EQ(crash.messages, "the shader compiler failed on this text\n");
  // A good text straight after the crash shows that the translator still works in this process.
  EXPECT_TRUE(TranslateHlsl(ShaderStage::Pixel, "float4 main(float4 c : COLOR0) : COLOR0 { return c; }").ok);
  // Text after a NUL is not part of the shader.
  std::string withNul = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }";
  // The length is given because a plain C string would end at the NUL and append nothing: one NUL,
  // seven letters and a bracket make 9.
  withNul += std::string("\0garbage(", 9);
  EXPECT_TRUE(TranslateHlsl(ShaderStage::Pixel, withNul).ok);
}

// A text the compiler works on for minutes in little memory: a condition
// whose macros expand to 2^30 terms. `salt` makes each text distinct.
std::string BusyText(int salt) {
  std::string text = "#define A0 " + std::to_string(salt) + "\n";
  for (int i = 1; i <= 30; ++i)
    text += "#define A" + std::to_string(i) + " (A" + std::to_string(i - 1) + "+A" + std::to_string(i - 1) + ")\n";
  // The #if is what forces the expansion: A1 is two terms, A2 four, and A30 2^30. The shader after
  // it is valid, so only running out of time or being stopped makes this text fail.
  return text + "#if A30\n#endif\nfloat4 main(float4 p : POSITION) : POSITION { return p; }\n";
}

const char kPassThrough[] = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }";

// No child of this process is left, running or unreaped.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(ShaderTranslate, PairsOfALoadEachGetTheirOwnResult) {
  std::vector<std::string> vertices;
  for (int i = 0; i < 7; ++i)
    vertices.push_back("float4 main(float4 p : POSITION) : POSITION { return p * " + std::to_string(i + 1) + "; }");
  // Pair 3 fails among good ones, and the other shaders multiply by their index plus one, which
  // ties each result to its place in the list.
  vertices[3] = "float4 main() : POSITION { return undefined_name; }";
  std::vector<gfx::StagePair> pairs;
  for (const std::string& v : vertices) pairs.push_back({v, kPassThrough});
  pairs.push_back({"", kPassThrough});
  const auto out = gfx::TranslateHlslPairs(pairs, std::chrono::steady_clock::now() + std::chrono::minutes(5), {});
  ASSERT_EQ(out.size(), pairs.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    EXPECT_EQ(out[i].vertex.ok, i != 3) << i << out[i].vertex.messages;
    // The pixel half of pair 3 must still succeed: one stage failing does not spoil the other.
    EXPECT_TRUE(out[i].pixel.ok) << i;
    if (i != 3) {
      EXPECT_NE(out[i].vertex.glsl.find(std::to_string(i + 1)), std::string::npos) << i;
    }
  }
  EXPECT_NE(out[3].vertex.messages.find("undefined_name"), std::string::npos);
  EXPECT_EQ(out[7].vertex.messages, "the shader text is empty\n");
  // waitpid would return 0 for a child still running and a process id for one not yet reaped; only
  // -1 with ECHILD means none is left.
  EXPECT_TRUE(NoChildLeft());
}

TEST(ShaderTranslate, ALoadEndsAtItsDeadlineOrWhenStoppedAndLeavesNoChild) {
  std::vector<std::string> busy;
  for (int i = 0; i < 6; ++i) busy.push_back(BusyText(i));
  std::vector<gfx::StagePair> pairs;
  for (const std::string& v : busy) pairs.push_back({v, kPassThrough});

  // One second is far too short for these texts, so every vertex shader must come back with the
  // deadline message instead of holding up the call.
  const auto late = gfx::TranslateHlslPairs(pairs, std::chrono::steady_clock::now() + std::chrono::seconds(1), {});
  for (const auto& t : late) {
    EXPECT_FALSE(t.vertex.ok);
    EXPECT_EQ(t.vertex.messages, "the shaders took too long to translate; this one was not translated\n");
  }
  EXPECT_TRUE(NoChildLeft());

  int asked = 0;
  // The deadline is minutes away, so only the callback can end this load. It answers false three
  // times and true on the fourth, and the count of 4 below shows it is not asked again after that.
  const auto stopped = gfx::TranslateHlslPairs(pairs, std::chrono::steady_clock::now() + std::chrono::minutes(5),
                                               [&] { return ++asked > 3; });
  for (const auto& t : stopped) {
    EXPECT_FALSE(t.vertex.ok);
    EXPECT_EQ(t.vertex.messages, "the shader load was stopped; this shader was not translated\n");
  }
  EXPECT_EQ(asked, 4);
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace
