// Game shaders over the recording device: uniform look-ups, what the setters
// write into the constant blocks, the pending and current shader, the
// built-in uniforms, and the built-ins' misuse.
#include "graphics/shaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/batching.h"
#include "graphics/graphics.h"
#include "graphics/lights.h"
#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "pack.h"
#include "platform/events.h"
#include "script/errors.h"
#include "unit/draw/graphic_call.h"

namespace shaders_test {

using gfx::ShaderStage;

// Declaration order matters to the tests: tw_Matrices and tint take indices 0 and 1, so the pixel
// stage's uniforms start at 2. main reads both, because a shader compiler may leave an unread
// uniform out of its list.
const char kVertex[] = R"(
struct VSIn { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VSOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
uniform float4x4 tw_Matrices[5];
uniform float4 tint;
VSOut main(VSIn i) { VSOut o; o.pos = mul(tw_Matrices[4], i.pos); o.col = i.col * tint; o.uv = i.uv; return o; }
)";

// Scalars side by side, a vector, an array, an integer, a matrix and the
// built-in light uniforms; the second sampler on stage 3.
const char kPixel[] = R"(
uniform sampler2D tw_BaseTexture : register(s2);
sampler2D second : register(s3);
uniform float a;
uniform float b;
uniform float4 v;
uniform float4 list[2];
uniform int mode;
uniform float4x4 m;
uniform float4 tw_AmbientColour;
uniform float4 tw_Lights_Colour[8];
uniform bool tw_LightingEnabled;
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
  float4 c = tex2D(tw_BaseTexture, uv) * col + tex2D(second, uv);
  if (mode == 2) c = mul(m, c);
  if (tw_LightingEnabled) c += tw_AmbientColour + tw_Lights_Colour[1];
  return c * a + b * v + list[0] + list[1];
}
)";

// Compiled adds its shader to the emptied table, so its id is 0, and that is where Uniform and
// Words look. A test that added another shader first would make both helpers read the wrong one.
class Shaders : public GraphicCallTest {
 protected:
  void SetUp() override {
    GraphicCallTest::SetUp();
    // A shader load stops at a queued quit request; one an earlier test left
    // for its game must not stop these.
    for (int i = 0; i < 4 && !Events_Pump(); ++i) {
    }
    Shader_FreeAll();
    InitShaderFunctions();
  }
  // The light table is reset here because the lights test fills it and this SetUp does not clear
  // it.
  void TearDown() override {
    Shader_FreeAll();
    LightTable_Reset();
    GraphicCallTest::TearDown();
  }

  // Source slots other than the vertex and pixel ones stay empty. A failed compile is an EXPECT,
  // so the test carries on with the pointer; assert s->pair before reading through it.
  CShader* Compiled(const char* vertex = kVertex, const char* pixel = kPixel) {
    std::string sources[kShaderSourceCount];
    sources[kShaderVertexSource] = vertex;
    sources[kShaderPixelSource] = pixel;
    CShader* s = Shader_Add("sh", 1, sources, {});
    EXPECT_TRUE(Shader_Compile(s)) << s->errorText;
    return s;
  }

  int Uniform(const char* name) { return int(Real("shader_get_uniform", {0, name})); }

  // The four floats (or ints) of a stage's block at this uniform.
  template <class T = float>
  std::vector<T> Words(const char* name, size_t count = 4) {
    // Finds the uniform in shader 0 and copies count values of T, from its byte offset on, out of
    // the device's block for its stage. The count may run on into the next uniform, as Words("a",
    // 2) does to see b, but must stay inside the block, since nothing here checks it.
    const CShader* s = Shader_Get(0);
    const int i = Shader_FindUniform(s, name);
    EXPECT_GE(i, 0) << name;
    if (i < 0) return {};
    const ShaderUniform& u = s->pair->uniforms[size_t(i)];
    const std::vector<uint8_t>& block = device_.ShaderConstants(u.stage == 1 ? ShaderStage::Vertex
                                                                             : ShaderStage::Pixel);
    std::vector<T> out(count);
    std::memcpy(out.data(), block.data() + u.offset, count * sizeof(T));
    return out;
  }

  static ScriptValue Array(std::vector<double> values) {
    ScriptValue v;
    v.kind = kKindArray;
    v.array = ScriptArray_Create(&v);
    // ScriptArray_Reserve is given the highest index, not the length: six values ask for index 5.
    // An empty list would ask for -1 and is skipped.
    if (!values.empty()) ScriptArray_Reserve(v.array, 0, int32_t(values.size()) - 1);
    for (size_t i = 0; i < values.size(); ++i) v.array->rows[0].elements[i].real = values[i];
    return v;
  }
  // Passes one leading number, the uniform's index in these tests, and then the array, which has
  // to live until the call is over and is freed here.
  Outcome CallWithArray(const char* name, double first, std::vector<double> values) {
    ScriptValue array = Array(std::move(values));
    Outcome out = Call(name, {first, CallArg(array)});
    ScriptValue_Free(&array);
    return out;
  }
};

// The vertex text has two uniforms, so the first pixel uniform is number 2. Renaming number 3 in
// place works because the search reads the current list.
TEST_F(Shaders, UniformsAreListedVertexFirstAndFoundWithOrWithoutALeadingUnderscore) {
  CShader* s = Compiled();
  ASSERT_TRUE(s->pair);
  EXPECT_EQ(s->pair->uniforms[0].name, "tw_Matrices");
  EXPECT_EQ(s->pair->uniforms[0].stage, 1);
  EXPECT_EQ(Shader_FindUniform(s, "tint"), 1);
  EXPECT_EQ(s->pair->uniforms[2].stage, 0);
  // A compiler that lists a uniform as "_brightness" is still asked for
  // "brightness"; the underscored name wins over a plain one.
  s->pair->uniforms[3].name = "_brightness";
  EXPECT_EQ(Shader_FindUniform(s, "brightness"), 3);
  EXPECT_EQ(Shader_FindUniform(s, "nothing"), -1);
  // These 1,100 letters begin with the name of the uniform a, so a search that compared prefixes
  // would find it.
  EXPECT_EQ(Shader_FindUniform(s, std::string(1100, 'a').c_str()), -1);
  EXPECT_EQ(Shader_FindSampler(s, "second"), 3);
  EXPECT_EQ(Shader_FindSampler(s, "a"), -1);
  EXPECT_EQ(s->baseSampler, 2);
  // builtins holds indices into the uniform list. 0 is a real index here, so -1 marks a built-in
  // that neither text declares.
  EXPECT_EQ(s->builtins[kShaderMatrices], 0);
  EXPECT_EQ(s->builtins[kShaderLightsDirection], -1);
  EXPECT_GE(s->builtins[kShaderLightingEnabled], 0);
}

TEST_F(Shaders, SettersWriteTheirOwnComponentsOnly) {
  Compiled();
  Real("shader_set", {0});
  // One value: the rest of the register is 0.
  Real("shader_set_uniform_f", {Uniform("v"), 1});
  EXPECT_EQ(Words("v"), (std::vector<float>{1, 0, 0, 0}));
  Real("shader_set_uniform_f", {Uniform("v"), 1, 2, 3, 4});
  EXPECT_EQ(Words("v"), (std::vector<float>{1, 2, 3, 4}));
  // Scalars packed side by side: four values into a leave b alone.
  Real("shader_set_uniform_f", {Uniform("b"), 7});
  // b is written first so that an overrun shows: a has one component and takes the 5, and a 6 in
  // b's place would mean the setter wrote past it.
  Real("shader_set_uniform_f", {Uniform("a"), 5, 6, 6, 6});
  EXPECT_EQ(Words("a", 2), (std::vector<float>{5, 7}));
  // An integer uniform takes integers, whichever setter wrote them.
  Real("shader_set_uniform_i", {Uniform("mode"), 2.9});
  EXPECT_EQ(Words<int32_t>("mode", 1), std::vector<int32_t>{2});
  // Fractions are cut, not rounded: 3.7 becomes 3 here as 2.9 became 2 above.
  Real("shader_set_uniform_f", {Uniform("mode"), 3.7});
  EXPECT_EQ(Words<int32_t>("mode", 1), std::vector<int32_t>{3});
  // The 9 has to arrive as the float 9.0, since its integer bits would read back as a tiny number.
  // The 2, 3 and 4 left in v are replaced by zeros.
  Real("shader_set_uniform_i", {Uniform("v"), 9});
  EXPECT_EQ(Words("v"), (std::vector<float>{9, 0, 0, 0}));
}

TEST_F(Shaders, ArraysSendWholeVectorsAndNoMoreThanTheUniformHolds) {
  Compiled();
  Real("shader_set", {0});
  // Six values make one vector.
  EXPECT_FALSE(CallWithArray("shader_set_uniform_f_array", Uniform("list"), {1, 2, 3, 4, 5, 6}).reported);
  EXPECT_EQ(Words("list", 8), (std::vector<float>{1, 2, 3, 4, 0, 0, 0, 0}));
  // Three vectors into a two-vector array: the third is dropped, and the
  // uniform after it keeps its value.
  Real("shader_set_uniform_i", {Uniform("mode"), 5});
  CallWithArray("shader_set_uniform_f_array", Uniform("list"), {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
  EXPECT_EQ(Words("list", 8), (std::vector<float>{1, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(Words<int32_t>("mode", 1), std::vector<int32_t>{5});
  EXPECT_EQ(Message(CallWithArray("shader_set_uniform_f_array", Uniform("list"), {1, 2, 3})), "Illegal array count");
  std::vector<double> twenty(20);
  for (int i = 0; i < 20; ++i) twenty[size_t(i)] = i;
  // One matrix takes sixteen values: of the twenty, 0 to 15 are sent and 16 to 19 are left over.
  // The fifteen tried further down are one short and are reported.
  EXPECT_FALSE(CallWithArray("shader_set_uniform_matrix_array", Uniform("m"), twenty).reported);
  std::vector<float> want(16);
  for (int i = 0; i < 16; ++i) want[size_t(i)] = float(i);
  EXPECT_EQ(Words("m", 16), want);
  twenty.resize(15);
  EXPECT_EQ(Message(CallWithArray("shader_set_uniform_matrix_array", Uniform("m"), twenty)), "Illegal array count");
  EXPECT_EQ(Message(Call("shader_set_uniform_f_array", {Uniform("list"), 3})), "Illegal argument type");
}

TEST_F(Shaders, NothingIsWrittenWithoutACurrentShaderOrForAnIndexOutsideIt) {
  Compiled();
  const float one[4] = {1, 1, 1, 1};
  // Index 1 is tint, a valid uniform, so it is the lack of a current shader that causes the
  // refusal.
  EXPECT_FALSE(Shader_SetUniformF(1, 4, one));  // no shader current
  Real("shader_set", {0});
  // Counting device calls on both sides of the loop shows that a bad index is turned away before
  // anything is sent, which the false result alone would not prove.
  const size_t before = device_.CountOf(gfx::RecordingDevice::Op::SetShaderConstants);
  for (int index : {-1, 99, 1 << 30}) EXPECT_FALSE(Shader_SetUniformF(index, 4, one)) << index;
  EXPECT_EQ(device_.CountOf(gfx::RecordingDevice::Op::SetShaderConstants), before);
  // A sampler is no place for numbers.
  const int sampler = Shader_FindUniform(Shader_Get(0), "second");
  // Samplers are in the uniform list too, so this index is in range and it is the uniform's kind
  // that makes the setter refuse.
  ASSERT_GE(sampler, 0);
  EXPECT_FALSE(Shader_SetUniformF(sampler, 4, one));
}

TEST_F(Shaders, SetAndResetApplyOnlyWhenTheShaderChanges) {
  CShader* s = Compiled();
  device_.ClearLog();
  Real("shader_set", {-1});  // nothing current: nothing to do
  EXPECT_EQ(device_.CountOf(gfx::RecordingDevice::Op::SetShader), 0u);
  Real("shader_set", {0});
  EXPECT_EQ(Shader_Current(), s);
  EXPECT_EQ(device_.CurrentShader(), s->pair->handle);
  EXPECT_EQ(RenderState_BaseTextureStage(), 2);
  Real("shader_set", {0});
  EXPECT_EQ(device_.CountOf(gfx::RecordingDevice::Op::SetShader), 1u);
  Real("shader_reset");
  EXPECT_EQ(Shader_Current(), nullptr);
  EXPECT_EQ(device_.CurrentShader(), 0u);
  EXPECT_EQ(RenderState_BaseTextureStage(), 0);
  // With one shader loaded, 1 is the first id past the table. -2 is refused although -1 means no
  // shader, and 1e12 does not fit in 32 bits.
  for (double id : {1.0, -2.0, 1e12}) EXPECT_EQ(Message(Call("shader_set", {id})), "Illegal shader handle") << id;
  EXPECT_EQ(Message(Call("shader_set", {0, 1})), "shader_set: Illegal argument count");
  EXPECT_EQ(Message(Call("shader_set", {"0"})), "Illegal argument type");
  EXPECT_EQ(Message(Call("shader_get_uniform", {5, "a"})), "Illegal shader handle");
  EXPECT_EQ(Message(Call("shader_set_uniform_f", {1})), "shader_set_uniform_f: Illegal argument count");
  EXPECT_EQ(Message(Call("shader_set_uniform_i", {1, 1, 1, 1, 1, 1})),
            "shader_set_uniform_i: Illegal argument count");
  EXPECT_EQ(Call("shader_is_compiled", {0}).Real(), 1);
}

// The world matrix changes after shader_set and no second shader_set follows, so the change itself
// has to reach the constant block.
TEST_F(Shaders, TheMatricesFollowTheTransformsWhileAShaderIsCurrent) {
  Compiled();
  Real("shader_set", {0});
  Matrix world;
  Matrix_Identity(&world);
  // Row 3 holds the translation and the rest is the identity, so a transposed copy would put 12
  // and -3 elsewhere and fail the byte comparison.
  world.m[3][0] = 12;
  world.m[3][1] = -3;
  Matrix_Set(MATRIX_WORLD, world);
  // Five matrices of sixteen floats make 80. The third starts at float 2 * 16 = 32 and the fifth
  // at 4 * 16 = 64; the 64 passed to memcmp is a byte count, sixteen floats of four bytes.
  const std::vector<float> all = Words("tw_Matrices", 80);
  EXPECT_EQ(std::memcmp(all.data() + 32, &world.m[0][0], 64), 0);  // the world matrix is third
  Matrix wvp;
  Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, &wvp);
  EXPECT_EQ(std::memcmp(all.data() + 64, &wvp.m[0][0], 64), 0);
  Real("shader_set_uniform_matrix", {Uniform("m")});
  EXPECT_EQ(std::memcmp(Words("m", 16).data(), &world.m[0][0], 64), 0);
}

TEST_F(Shaders, LightsReachTheBuiltinUniformsScaledByWhetherTheyAreOn) {
  LightTable_DefineAmbient(0x00FF8000);  // script colour: red 0, green 128, blue 255
  LightTable_DefinePoint(1, 0, 0, 0, 100, 0x0000FF80);
  LightTable_Enable(1, true);
  LightTable_DefinePoint(2, 0, 0, 0, 100, 0x000000FF);  // defined but off
  LightTable_SetLighting(true);
  // The lights are set up before the shader exists, so making it current has to send the present
  // light state, not just later changes.
  Compiled();
  Real("shader_set", {0});
  EXPECT_EQ(Words("tw_AmbientColour"), (std::vector<float>{0, 128 / 255.0f, 1, 0}));
  // Twelve floats are the entries of lights 0, 1 and 2. Light 1 is on: red 0x80 and green 0xFF
  // give 128 / 255 and 1, with a 1 in the fourth place. Light 2 is full red but off, so its entry
  // is zeros, like that of light 0, which was not defined.
  EXPECT_EQ(Words("tw_Lights_Colour", 12), (std::vector<float>{0, 0, 0, 0, 128 / 255.0f, 1, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(Words<uint32_t>("tw_LightingEnabled", 1), std::vector<uint32_t>{1});
}

TEST_F(Shaders, TheBatchBindsItsTextureAtTheShadersBaseStage) {
  CShader* s = Compiled();
  Real("shader_set", {0});
  device_.ClearLog();
  const int texture = Texture_CreateRenderTarget(8, 8, false);
  ASSERT_GE(texture, 0);
  const gfx::TextureHandle handle = Texture_GetD3D(texture)->texture;
  VertexBatch_Reserve(gfx::Prim_TriangleList, handle, 24, 3);
  VertexBatch_Flush();
  bool boundAtTwo = false;
  for (const auto& c : device_.Calls())
    if (c.op == gfx::RecordingDevice::Op::SetTexture && c.a == 2 && c.b == handle) boundAtTwo = true;
  EXPECT_TRUE(boundAtTwo);
  // Without a base sampler the engine binds nothing.
  s->baseSampler = -1;
  // Applying an unchanged shader does nothing, so the shader is taken off and put back to make the
  // engine see the new baseSampler.
  Shader_SetPending(nullptr);
  Shader_Apply();
  Shader_SetPending(s);
  Shader_Apply();
  device_.ClearLog();
  VertexBatch_Reserve(gfx::Prim_TriangleList, handle, 24, 3);
  VertexBatch_Flush();
  EXPECT_EQ(device_.CountOf(gfx::RecordingDevice::Op::SetTexture), 0u);
}

TEST_F(Shaders, TexelSizesAndStagesOfTextures) {
  // A 100 x 50 image on a 128 x 64 page.
  std::vector<uint32_t> pixels(100 * 50, 0xFFFFFFFFu);
  const int texture = Texture_AddFromPixels(100, 50, pixels.data(), pixels.size() * 4);
  ASSERT_GE(texture, 0);
  // The divisor is the page and not the image: 1 / 128 is 0.0078125, where the image's own width
  // would give 0.01.
  EXPECT_EQ(Real("texture_get_texel_width", {texture}), 0.0078125);
  EXPECT_EQ(Real("texture_get_texel_height", {texture}), 1.0 / 64);
  EXPECT_EQ(Real("texture_get_texel_width", {-1}), 1);
  const Outcome small = Call("texture_get_texel_width", {7});
  EXPECT_EQ(small.Real(), 1);
  EXPECT_EQ(Message(small),
            "texture_get_texel_width: illegal texture provided, This looks like a sprite or background ID.");
  EXPECT_EQ(Real("texture_get_texel_height", {5000}), 1);  // names nothing
  device_.ClearLog();
  Real("texture_set_stage", {3, texture});
  // Stage 9 is ignored: the list compared at the end has no entry for it. Texture -1 is different
  // and clears its stage, which shows as handle 0 on stage 4.
  Real("texture_set_stage", {9, texture});
  Real("texture_set_stage", {4, -1});
  EXPECT_EQ(Message(Call("texture_set_stage", {1, 12})),
            "texture_set_stage: illegal texture provided, This looks like a sprite or background ID.");
  std::vector<std::pair<uint32_t, uint32_t>> bound;
  for (const auto& c : device_.Calls())
    if (c.op == gfx::RecordingDevice::Op::SetTexture) bound.emplace_back(c.a, c.b);
  EXPECT_EQ(bound, (std::vector<std::pair<uint32_t, uint32_t>>{{3, Texture_GetD3D(texture)->texture}, {4, 0}}));
}

TEST_F(Shaders, AFailedLinkLeavesTheShaderUncompiled) {
  device_.failShaders = 1;
  std::string sources[kShaderSourceCount];
  sources[kShaderVertexSource] = kVertex;
  sources[kShaderPixelSource] = kPixel;
  CShader* s = Shader_Add("sh", 1, sources, {});
  // A fatal report would end the test process, so that is switched off around the compile and
  // restored below. The captured output is thrown away.
  Error_SetFatalEndsProcess(false);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Shader_Compile(s));
  testing::internal::GetCapturedStdout();
  Error_SetFatalEndsProcess(true);
  Error_ResetForTests();
  EXPECT_TRUE(s->hasError);
  EXPECT_EQ(s->errorStage, 1);
  EXPECT_EQ(Real("shader_is_compiled", {0}), 0);
  // Empty texts never reach the compiler.
  sources[kShaderPixelSource] = "";
  // The compile fails for want of a pixel text, yet hasError stays false, so a false result alone
  // does not mean that an error was recorded.
  EXPECT_FALSE(Shader_Compile(Shader_Add("empty", 1, sources, {})));
  EXPECT_FALSE(Shader_Get(1)->hasError);
}

// A SHDR chunk written by `write` into a container of its own, loaded.
class ShaderChunks : public Shaders {
 protected:
  // Builds a container and hands its SHDR body to the shader loader. The chunks below begin with a
  // count and that many record offsets, and OffsetList is called on the body before Shader_Load.
  // An exception passes through to the test, which the refusal cases rely on.
  void Load(const std::function<void(twpack::ChunkBuilder&)>& write) {
    twpack::Writer w;
    write(w.AddChunk("SHDR"));
    file_ = std::make_unique<GameDataFile>(w.Build());
    for (const ChunkRef& c : file_->Chunks())
      if (!std::memcmp(c.tag, "SHDR", 4)) {
        ChunkBody body(*file_, c);
        body.OffsetList();
        Shader_Load(body);
      }
  }
  std::unique_ptr<GameDataFile> file_;
};

TEST_F(ShaderChunks, ARecordNamedManyTimesSharesItsTexts) {
  // One record named by 1,200 slots, its eight texts and 9,000 attributes
  // all the same 1 MiB text: each text is kept once, not once per use.
  const std::string big(gfx::kMaxShaderSourceBytes - 16, 'x');
  testing::internal::CaptureStdout();
  // With a copy per use this would come to 1,200 * 9,008 = 10,809,600 texts of about 1 MiB.
  Load([&](twpack::ChunkBuilder& c) {
    const twpack::Label record = c.NewLabel();
    c.U32(1200);
    for (int i = 0; i < 1200; ++i) c.OffsetOf(record);
    c.Bind(record).StringRef("sh").S32(1);
    for (int k = 0; k < kShaderSourceCount; ++k) c.StringRef(big);
    c.U32(9000);
    for (int a = 0; a < 9000; ++a) c.StringRef(big);
  });
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(Shader_Count(), 1200);
  // The address is kept as well as the contents: the loops below compare pointers, so an equal
  // copy elsewhere would fail.
  const std::string* text = Shader_Get(0)->sources[0].get();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, big);
  for (int id : {0, 1, 599, 1199}) {
    const CShader* s = Shader_Get(id);
    for (const ShaderText& t : s->sources) EXPECT_EQ(t.get(), text);
    ASSERT_EQ(s->attributes.size(), 9000u);
    EXPECT_EQ(s->attributes.front().get(), text);
    EXPECT_EQ(s->attributes.back().get(), text);
    // The compiler refused the text once, and each shader says so.
    EXPECT_TRUE(s->hasError);
    EXPECT_EQ(s->errorStage, 0);
  }
}

TEST_F(ShaderChunks, IdenticalPairsShareOneDeviceShader) {
  testing::internal::CaptureStdout();
  Load([&](twpack::ChunkBuilder& c) {
    // Three separate records, so sharing has to come from comparing the texts and not from one
    // record named twice, as in the test before.
    const twpack::Label records[3] = {c.NewLabel(), c.NewLabel(), c.NewLabel()};
    c.U32(3);
    for (const twpack::Label& r : records) c.OffsetOf(r);
    for (int i = 0; i < 3; ++i) {
      c.Bind(records[i]).StringRef("sh" + std::to_string(i)).S32(1);
      // Record 1 gets a newline after its pixel text. The program means the same, but the text
      // differs, so it is given a pair of its own.
      for (int k = 0; k < kShaderSourceCount; ++k) {
        if (k == kShaderVertexSource) c.StringRef(kVertex);
        else if (k == kShaderPixelSource) c.StringRef(i == 1 ? std::string(kPixel) + "\n" : kPixel);
        else c.Null();
      }
      c.U32(0);
    }
  });
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(Shader_Count(), 3);
  for (int id = 0; id < 3; ++id) ASSERT_TRUE(Shader_Get(id)->pair) << id << Shader_Get(id)->errorText;
  EXPECT_EQ(Shader_Get(0)->pair, Shader_Get(2)->pair);
  EXPECT_NE(Shader_Get(0)->pair, Shader_Get(1)->pair);
  EXPECT_EQ(Shader_Get(2)->name, "sh2");
  EXPECT_GE(Shader_Get(2)->builtins[kShaderMatrices], 0);
  // Released once however many shaders use it.
  Shader_FreeAll();
  EXPECT_EQ(Shader_Count(), 0);
}

TEST_F(ShaderChunks, CountsAndTextsPastWhatTheFileHoldsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(twpack::ChunkBuilder&)> write;
  };
  const Case kCases[] = {
      {"an attribute count past the file",
       [](twpack::ChunkBuilder& c) {
         const twpack::Label r = c.NewLabel();
         c.U32(1).OffsetOf(r).Bind(r).StringRef("sh").S32(1);
         for (int k = 0; k < kShaderSourceCount; ++k) c.Null();
         // 0x3FFFFFFF offsets of four bytes come to 0xFFFFFFFC, which still fits in 32 bits: the
         // product does not wrap to something small, and has to be held against the file's size.
         c.U32(0x3FFFFFFF).StringRef("a");
       }},
      // Length words every four bytes (64 KiB and more, a zero low byte
      // ending each text), so that each offset into the run reads as a text
      // of its own: 2,000 such texts are far more than the file holds.
      {"overlapping texts",
       [](twpack::ChunkBuilder& c) {
         const twpack::Label r = c.NewLabel();
         std::vector<twpack::Label> texts(2000);
         for (twpack::Label& t : texts) t = c.NewLabel();
         c.U32(1).OffsetOf(r).Bind(r).StringRef("sh").S32(1);
         for (int k = 0; k < kShaderSourceCount; ++k) c.Null();
         c.U32(uint32_t(texts.size()));
         for (const twpack::Label& t : texts) c.OffsetOf(t);
         // The run is 32,772 words, or 131,088 bytes. The lengths go from 65,536 to 81,664 and the
         // last label stands at byte 8,000, so the texts end inside the run, yet together the
         // 2,000 claim over 131 million bytes.
         for (size_t w = 0; w < 2 * 16384 + 4; ++w) {
           // Binding starts at the second word so that a length word stands in front of the first
           // text as well.
           if (w >= 1 && w <= texts.size()) c.Bind(texts[w - 1]);
           c.U32(0x00010000 + 0x100 * uint32_t(w % 64));
         }
         c.U32(0);
       }},
  };
  for (const Case& k : kCases) {
    Shader_FreeAll();
    EXPECT_THROW(Load(k.write), DataError) << k.name;
  }
}

}  // namespace shaders_test
