/*
 * Reads shader records from the data file, has their HLSL pairs translated, creates device shaders
 * and feeds them uniforms. Loading runs from Shader_ReadChunk through Shader_Load to FinishShader,
 * which shares one device shader between identical pairs and records failures on the shader
 * itself. In use, a shader first becomes pending, and Shader_Apply then makes it current, selects
 * it on the device and sends the built-in uniforms. The uniform setters write to the current
 * shader, so a pending change has to be applied before them. The table owns the shaders, and their
 * pointers hold until Shader_FreeAll.
 */
#include "graphics/shaders.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "graphics/batching.h"
#include "graphics/lights.h"
#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "platform/events.h"
#include "script/console.h"
#include "script/convert.h"
#include "script/errors.h"

namespace {

// The pending shader is the one last asked for, the current one is what Shader_Apply last took
// over, and changed tells whether they differ. Both pointers borrow from the table, so they must
// be cleared together with it.
struct ShaderState {
  std::vector<std::unique_ptr<CShader>> table;
  CShader* pending = nullptr;
  CShader* current = nullptr;
  bool changed = false;
};
ShaderState g_shaders;

// Must stay in the order of ShaderBuiltinUniform, since Shader_BindBuiltins stores the place of
// name i under enum value i.
const char* const kBuiltinNames[kShaderBuiltinUniformCount] = {"tw_Matrices",        "tw_Lights_Direction",
                                                               "tw_Lights_PosRange", "tw_Lights_Colour",
                                                               "tw_AmbientColour",   "tw_LightingEnabled"};

// Fills the first two "%s" marks and leaves the text alone where a mark is missing. The second
// search starts after the inserted text, so a "%s" inside a shader name is not taken for a mark.
std::string Format(const char* format, const std::string& a, const std::string& b) {
  std::string out(format);
  size_t at = out.find("%s");
  if (at != std::string::npos) {
    out.replace(at, 2, a);
    at = out.find("%s", at + a.size());
    if (at != std::string::npos) out.replace(at, 2, b);
  }
  return out;
}

// The gate for the public setters: null without a linked current shader, for an index outside its
// list (-1 included), and for a sampler, whose offset is a texture unit rather than a place in the
// constant block.
const ShaderUniform* UniformOfCurrent(int index) {
  CShader* s = g_shaders.current;
  if (!s || !s->pair || index < 0 || index >= int(s->pair->uniforms.size())) return nullptr;
  const ShaderUniform& u = s->pair->uniforms[size_t(index)];
  return u.type == gfx::ConstantType::Sampler ? nullptr : &u;
}

// Rows of four values, converted to the uniform's own type, written from its
// first byte and never past its last.
template <class T>
bool WriteRows(const ShaderUniform& u, const T* values, size_t count) {
  gfx::Device* device = Graphics_Device();
  if (!device) return false;
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i) {
    uint32_t word = 0;
    // The uniform's declared type decides the bits, not the setter used: 2.0 sent to an Int
    // uniform is stored as the integer 2, and to a type other than Float or Int as 1.
    if (u.type == gfx::ConstantType::Float) {
      float f = float(values[i]);
      std::memcpy(&word, &f, 4);
    } else if (u.type == gfx::ConstantType::Int) {
      int32_t n = 0;
      if constexpr (std::is_floating_point_v<T>) n = Real_ToInt32(double(values[i]));
      else n = int32_t(values[i]);
      std::memcpy(&word, &n, 4);
    } else {
      word = values[i] != T(0) ? 1u : 0u;
    }
    std::memcpy(bytes.data() + i * 4, &word, 4);
  }
  // Four values make 16 bytes; a uniform of size 8 takes the first two, so the constants after it
  // are left untouched.
  const uint32_t n = uint32_t(std::min<size_t>(bytes.size(), u.size));
  if (n == 0) return false;
  device->SetShaderConstants(u.stage == 1 ? gfx::ShaderStage::Vertex : gfx::ShaderStage::Pixel, u.offset,
                             bytes.data(), n);
  return true;
}

// A built-in the shader does not declare has index -1 and is skipped, so Shader_Apply can send the
// whole set without asking which are used.
bool WriteBuiltin(CShader* s, ShaderBuiltinUniform which, const float* values, size_t count) {
  const int index = s->builtins[which];
  if (index < 0 || !s->pair) return false;
  return WriteRows(s->pair->uniforms[size_t(index)], values, count);
}

void ReportShaderError(const CShader* s) {
  std::string text = s->errorStage == 1 ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                        : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
  text += s->name + "\n\n\n" + s->errorText + "\n";
  Error_Report(ErrorSeverity::kFatal, text.c_str());
}

}  // namespace

int Shader_Count() { return int(g_shaders.table.size()); }

CShader* Shader_Get(int id) {
  if (id < 0 || id >= Shader_Count()) return nullptr;
  return g_shaders.table[size_t(id)].get();
}

// The id is the shader's place in the table, so shaders must not be removed singly or reordered.
// Holding them through unique_ptr keeps returned pointers valid while the table grows.
CShader* Shader_Add(const std::string& name, int32_t kind, const ShaderText* sources,
                    std::vector<ShaderText> attributes) {
  auto shader = std::make_unique<CShader>();
  shader->name = name;
  shader->kind = kind;
  for (int i = 0; i < kShaderSourceCount; ++i) shader->sources[i] = sources[i];
  shader->attributes = std::move(attributes);
  shader->id = int32_t(g_shaders.table.size());
  g_shaders.table.push_back(std::move(shader));
  return g_shaders.table.back().get();
}

// Gives each text an object of its own, so equal texts added this way are not recognised as one by
// a comparison of pointers, as PairKey does.
CShader* Shader_Add(const std::string& name, int32_t kind, const std::string* sources,
                    std::vector<std::string> attributes) {
  ShaderText texts[kShaderSourceCount];
  for (int i = 0; i < kShaderSourceCount; ++i) texts[i] = std::make_shared<const std::string>(sources[i]);
  std::vector<ShaderText> names;
  for (std::string& a : attributes) names.push_back(std::make_shared<const std::string>(std::move(a)));
  return Shader_Add(name, kind, texts, std::move(names));
}

namespace {

// The chunk's texts, each copied once however many records name it, and
// identical texts kept once. A container holds each of its texts once, so
// what is copied never passes its size; references to overlapping texts
// that would are refused.
class TextTable {
 public:
  explicit TextTable(const GameDataFile& file) : file_(file) {}

  ShaderText Get(uint32_t ref) {
    if (auto it = byRef_.find(ref); it != byRef_.end()) return it->second;
    const std::string_view text = file_.String(ref);
    ShaderText shared;
    if (auto it = byText_.find(text); it != byText_.end()) {
      shared = it->second;
    } else {
      Count(text.size());
      shared = std::make_shared<const std::string>(text);
      // The key views the shared string itself, not the file's bytes, and the entry's own pointer
      // keeps that string alive.
      byText_.emplace(std::string_view(*shared), shared);
    }
    byRef_.emplace(ref, shared);
    return shared;
  }

  // A copy of its own (a shader's name); counted like the shared texts.
  std::string Copy(uint32_t ref) {
    const std::string_view text = file_.String(ref);
    Count(text.size());
    return std::string(text);
  }

 private:
  void Count(size_t bytes) {
    // Since copied_ stays within the file size, the subtraction cannot wrap, as adding first
    // might. With 1000 bytes in the file and 990 copied, a text of 10 passes and one of 11 throws.
    if (bytes > file_.Size() - copied_)
      throw DataError("its texts, copied, would take more than the " + std::to_string(file_.Size()) +
                      " bytes of the data file");
    copied_ += bytes;
  }

  const GameDataFile& file_;
  std::unordered_map<uint32_t, ShaderText> byRef_;
  std::unordered_map<std::string_view, ShaderText> byText_;
  uint64_t copied_ = 0;
};

// The device shader of one distinct pair of texts, made at most once.
struct MadePair {
  bool tried = false;
  std::shared_ptr<ShaderPair> pair;
  std::string log;
};

// Returns false so that callers can return it directly. A pixel stage failure is logged and
// reported as fatal at once; a vertex stage failure is just logged here, and is reported when
// Shader_SetCurrent is asked to select the shader.
bool FailShader(CShader* s, uint8_t stage, const std::string& messages) {
  s->hasError = true;
  s->errorText = messages.empty() ? "D3DXCompile failed - result\n" : messages;
  s->errorStage = stage;
  if (stage == 0) {
    Log(Format("Error in vertex shader \"%s\":\n\n %s\n", s->name, s->errorText).c_str());
  } else {
    Log(Format("Error in fragment shader \"%s\"\n\n %s\n", s->name, s->errorText).c_str());
    ReportShaderError(s);
  }
  return false;
}

std::shared_ptr<ShaderPair> MakePair(const gfx::TranslatedShader& v, const gfx::TranslatedShader& p,
                                     std::string* log) {
  gfx::Device* device = Graphics_Device();
  if (!device) {
    *log = "no graphics device to create the shader on";
    return nullptr;
  }
  // The entries point at names owned by v and p, which outlive the CreateShader call. Pixel
  // samplers are listed first, the reverse of the uniform order below.
  std::vector<gfx::ShaderSampler> samplers;
  for (const gfx::ShaderConstant& k : p.constants)
    if (k.type == gfx::ConstantType::Sampler) samplers.push_back({k.name.c_str(), int(k.offset)});
  for (const gfx::ShaderConstant& k : v.constants)
    if (k.type == gfx::ConstantType::Sampler) samplers.push_back({k.name.c_str(), int(k.offset)});
  const gfx::ShaderHandle handle = device->CreateShader(v.glsl.c_str(), p.glsl.c_str(), samplers.data(),
                                                        int(samplers.size()), log);
  if (!handle) return nullptr;
  auto pair = std::make_shared<ShaderPair>();
  pair->handle = handle;
  // Vertex constants go in first, so a name found in both stages resolves to the vertex one in
  // FindConstant. The loop counts 0 for vertex, while ShaderUniform stores 1 for it.
  for (int stage = 0; stage < 2; ++stage)
    for (const gfx::ShaderConstant& k : (stage == 0 ? v : p).constants) {
      ShaderUniform u;
      u.name = k.name;
      u.stage = stage == 0 ? 1 : 0;
      u.type = k.type;
      u.offset = k.offset;
      u.size = k.size;
      u.registerIndex = k.registerIndex;
      u.registerCount = k.registerCount;
      u.rows = k.rows;
      u.columns = k.columns;
      u.elements = k.elements;
      pair->uniforms.push_back(std::move(u));
    }
  return pair;
}

// A translated pair made into the shader's device shader (or shared from
// an identical one already made).
bool FinishShader(CShader* s, const gfx::TranslatedShader& v, const gfx::TranslatedShader& p, MadePair* made) {
  if (!v.ok) return FailShader(s, 0, v.messages);
  if (!p.ok) return FailShader(s, 1, p.messages);
  if (!made->tried) {
    made->tried = true;
    made->pair = MakePair(v, p, &made->log);
  }
  // The pair links only here; a failure belongs to both stages, and is
  // reported as the pixel stage's, the one whose failure is shown.
  if (!made->pair) return FailShader(s, 1, made->log + "\n");
  s->pair = made->pair;
  Shader_BindBuiltins(s);
  return true;
}

// A shader without both HLSL stages. The first line is what tools and old
// logs look for; the second says which stage is missing, since a pixel stage
// given alone is the usual mistake.
void ReportInvalid(CShader* s) {
  Log(Format("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", s->name, "")
          .c_str());
  // Null and empty sources look the same through Source, so both count as a missing stage.
  const bool vertex = !s->Source(kShaderVertexSource).empty(), pixel = !s->Source(kShaderPixelSource).empty();
  const char* why = pixel    ? "it has a pixel stage but no vertex stage; a shader needs both"
                    : vertex ? "it has a vertex stage but no pixel stage; a shader needs both"
                             : "it has neither a vertex nor a pixel stage in HLSL";
  Log(Format(" shader \"%s\": %s\n", s->name, why).c_str());
  s->hasError = true;
  s->errorText = std::string("Invalid shader: ") + why;
}

// Compares the addresses of the texts, not their contents. This finds equal pairs because
// TextTable gives identical texts of one chunk a single object.
struct PairKey {
  const std::string* vertex;
  const std::string* pixel;
  bool operator==(const PairKey&) const = default;
};
struct PairKeyHash {
  size_t operator()(const PairKey& k) const {
    return std::hash<const void*>()(k.vertex) * 31 + std::hash<const void*>()(k.pixel);
  }
};

}  // namespace

// A record holds the name at 0, the kind at 4, eight source references from 8 to 39, the attribute
// count at 40 and the attribute references from 44. Zero offsets are skipped.
std::vector<CShader*> Shader_ReadChunk(const ChunkBody& body) {
  const GameDataFile& file = body.File();
  const std::vector<uint32_t> records = body.OffsetList();
  TextTable texts(file);
  std::vector<CShader*> loaded;
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t r = records[i];
    if (!r) continue;
    try {
      const std::string name = texts.Copy(file.U32(r));
      const int32_t kind = file.S32(r + 4);
      ShaderText sources[kShaderSourceCount];
      for (int k = 0; k < kShaderSourceCount; ++k) sources[k] = texts.Get(file.U32(r + 8 + 4 * k));
      const uint32_t count = file.U32(r + 40);
      // Each name takes four bytes of the record.
      if (count > (file.Size() - (r + 44)) / 4)
        throw DataError(std::to_string(count) + " attributes run past the end of the data file");
      std::vector<ShaderText> attributes;
      attributes.reserve(count);
      for (uint32_t a = 0; a < count; ++a) attributes.push_back(texts.Get(file.U32(r + 44 + 4 * a)));
      loaded.push_back(Shader_Add(name, kind, sources, std::move(attributes)));
    } catch (const DataError& e) {
      // Adds the record's number and offset to the message, which the inner error does not know.
      throw DataError("SHDR shader " + std::to_string(i) + " at " + GameData_Hex(r) + ": " + e.what());
    }
  }
  return loaded;
}

// TARNWICKE_SHADER_LOAD_SECONDS=N (1 to the default) shortens the whole
// load's deadline, so tests of it need not wait the full time.
static int ShaderLoadSeconds() {
  if (const char* v = std::getenv("TARNWICKE_SHADER_LOAD_SECONDS")) {
    const long n = std::strtol(v, nullptr, 10);
    // Text without a number parses as 0, so it falls back to the full time, as do negatives and
    // values of 30 or more. "10" gives 10 seconds.
    if (n >= 1 && n < kShaderLoadSeconds) return int(n);
  }
  return kShaderLoadSeconds;
}

// Every shader read goes through one of three outcomes: invalid for lack of a stage, failed, or
// linked. None of them stops the load, so the result is true unless an exception leaves the
// function.
bool Shader_Load(const ChunkBody& body) {
  const std::vector<CShader*> loaded = Shader_ReadChunk(body);
  // Identical texts are one object, so identical pairs share a key.
  std::vector<gfx::StagePair> pairs;
  // Maps each shader to its pair, with SIZE_MAX for one that lacks a stage. If the first and third
  // of three shaders have the same texts, this becomes {0, 1, 0} and two pairs are translated.
  std::vector<size_t> pairOf(loaded.size(), SIZE_MAX);
  std::unordered_map<PairKey, size_t, PairKeyHash> index;
  for (size_t i = 0; i < loaded.size(); ++i) {
    const CShader* s = loaded[i];
    if (s->Source(kShaderVertexSource).empty() || s->Source(kShaderPixelSource).empty()) continue;
    const PairKey key{s->sources[kShaderVertexSource].get(), s->sources[kShaderPixelSource].get()};
    auto [it, added] = index.emplace(key, pairs.size());
    if (added) pairs.push_back({*key.vertex, *key.pixel});
    pairOf[i] = it->second;
  }
  const std::vector<gfx::TranslatedPair> translated = gfx::TranslateHlslPairs(
      pairs, std::chrono::steady_clock::now() + std::chrono::seconds(ShaderLoadSeconds()), Events_QuitWaiting);
  // Runs parallel to pairs, so the first shader of a pair creates the device shader and the later
  // ones pick it up here.
  std::vector<MadePair> made(pairs.size());
  for (size_t i = 0; i < loaded.size(); ++i) {
    CShader* s = loaded[i];
    if (pairOf[i] == SIZE_MAX) {
      ReportInvalid(s);
      continue;
    }
    const gfx::TranslatedPair& t = translated[pairOf[i]];
    FinishShader(s, t.vertex, t.pixel, &made[pairOf[i]]);
  }
  return true;
}

// Compiles one shader outside a load. Its MadePair is local, so the device shader is not shared
// with an identical one made earlier. A missing stage returns false without marking an error.
bool Shader_Compile(CShader* s) {
  const std::string_view vertex = s->Source(kShaderVertexSource);
  const std::string_view pixel = s->Source(kShaderPixelSource);
  if (vertex.empty() || pixel.empty()) return false;
  gfx::TranslatedShader v, p;
  gfx::TranslateHlslPair(vertex, pixel, &v, &p);
  MadePair made;
  return FinishShader(s, v, p, &made);
}

// Needs the pair in place; without one, each lookup gives -1 and the built-ins go unsent.
void Shader_BindBuiltins(CShader* s) {
  s->baseSampler = Shader_FindSampler(s, "tw_BaseTexture");
  for (int i = 0; i < kShaderBuiltinUniformCount; ++i) s->builtins[i] = Shader_FindUniform(s, kBuiltinNames[i]);
}

// Clearing the handle makes a second call harmless, which Shader_FreeAll needs because several
// shaders can point at one pair.
void Shader_Free(ShaderPair* pair) {
  if (!pair) return;
  if (gfx::Device* device = Graphics_Device(); device && pair->handle) device->ReleaseShader(pair->handle);
  pair->handle = 0;
  pair->uniforms.clear();
}

namespace {
int FindConstant(const CShader* s, const char* name, bool samplers) {
  if (!s || !s->pair || !name) return -1;
  const size_t length = std::strlen(name);
  if (length > 1022) return -1;
  // The name with a leading underscore is looked for through the whole list before the plain one:
  // "tint" finds "_tint" even if a constant "tint" stands earlier.
  const std::string underscored = "_" + std::string(name, length);
  const std::vector<ShaderUniform>& all = s->pair->uniforms;
  for (const std::string& wanted : {underscored, std::string(name, length)})
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].name == wanted) {
        // The first match settles the search, so a name that belongs to an ordinary uniform gives
        // -1 here. The uniform search does return samplers, which UniformOfCurrent later refuses.
        if (samplers) return all[i].type == gfx::ConstantType::Sampler ? int(all[i].offset) : -1;
        return int(i);
      }
  return -1;
}
}  // namespace

int Shader_FindUniform(const CShader* s, const char* name) { return FindConstant(s, name, false); }
int Shader_FindSampler(const CShader* s, const char* name) { return FindConstant(s, name, true); }

// Touches nothing on the device. Going back to the current shader before an apply clears changed
// again, so no needless switch follows.
void Shader_SetPending(CShader* shader) {
  if (shader == g_shaders.pending) return;
  g_shaders.pending = shader;
  g_shaders.changed = shader != g_shaders.current;
}

CShader* Shader_Pending() { return g_shaders.pending; }
CShader* Shader_Current() { return g_shaders.current; }
bool Shader_Changed() { return g_shaders.changed; }

// Selects the shader on the device but leaves g_shaders.current alone; Shader_Apply sets that. A
// shader with an error or without a pair leaves none selected and reports its stored error.
void Shader_SetCurrent(CShader* shader) {
  gfx::Device* device = Graphics_Device();
  if (!shader) {
    if (device) device->SetShader(0);
    return;
  }
  if (shader->hasError || !shader->pair) {
    if (device) device->SetShader(0);
    ReportShaderError(shader);
    return;
  }
  if (device) device->SetShader(shader->pair->handle);
}

void Shader_SendMatrices() {
  CShader* s = g_shaders.current;
  if (!s || s->builtins[kShaderMatrices] < 0) return;
  // Five matrices of 16 floats, matrix i starting at 16 * i, so the third begins at element 32.
  // They go out in the order of the Matrix_Get indices 0 to 4.
  float values[5 * 16];
  for (int i = 0; i < 5; ++i) {
    Matrix m;
    Matrix_Get(i, &m);
    std::memcpy(values + 16 * i, &m.m[0][0], sizeof(float) * 16);
  }
  WriteBuiltin(s, kShaderMatrices, values, 5 * 16);
}

void Shader_Apply() {
  // Must come before the switch, so that what is batched is drawn with the old shader.
  VertexBatch_Flush();
  g_shaders.current = g_shaders.pending;
  g_shaders.changed = false;
  Shader_SetCurrent(g_shaders.current);
  CShader* s = g_shaders.current;
  if (!s) {
    // Without a shader the base texture goes back to stage 0; with one it follows the unit of
    // "tw_BaseTexture".
    RenderState_SetBaseTextureStage(0);
    return;
  }
  Shader_SendMatrices();
  RenderState_SetBaseTextureStage(s->baseSampler);
  const LightTable& lights = LightTable_Get();
  float ambient[4];
  // The lowest byte becomes the first component: an ambient value of 0x000080FF gives 1.0, about
  // 0.502, 0 and 0.
  for (int i = 0; i < 4; ++i) ambient[i] = float((lights.ambient >> (8 * i)) & 0xFF) / 255.0f;
  WriteBuiltin(s, kShaderAmbientColour, ambient, 4);
  WriteBuiltin(s, kShaderLightsDirection, &lights.direction[0][0], 32);
  float colours[8][4];
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 4; ++c) colours[i][c] = lights.colour[i][c] * lights.enabled[i];
  WriteBuiltin(s, kShaderLightsColour, &colours[0][0], 32);
  WriteBuiltin(s, kShaderLightsPosRange, &lights.positionRange[0][0], 32);
  const float lighting = lights.lighting ? 1.0f : 0.0f;
  WriteBuiltin(s, kShaderLightingEnabled, &lighting, 1);
}

bool Shader_SetUniformB(int index, int count, const int32_t* values) {
  const ShaderUniform* u = UniformOfCurrent(index);
  if (!u || count < 0) return false;
  // One boolean per register, as many as the uniform has, at most four.
  const int n = std::min<int>({count, int(u->registerCount), 4});
  // A row of four words per register with the boolean in the first: two values fill places 0 and 4
  // of eight. A count of 0 still sends one row of zeros.
  std::vector<int32_t> rows(size_t(std::max(n, 1)) * 4, 0);
  for (int i = 0; i < n; ++i) rows[size_t(i) * 4] = values[i];
  return WriteRows(*u, rows.data(), rows.size());
}

// Missing values are sent as 0 rather than left as they were, so one value given to a four-part
// uniform clears the other three. Values past the fourth are ignored.
bool Shader_SetUniformI(int index, int count, const int32_t* values) {
  const ShaderUniform* u = UniformOfCurrent(index);
  if (!u || count < 0) return false;
  int32_t four[4] = {};
  std::copy_n(values, std::min(count, 4), four);
  return WriteRows(*u, four, 4);
}

bool Shader_SetUniformF(int index, int count, const float* values) {
  const ShaderUniform* u = UniformOfCurrent(index);
  if (!u || count < 0) return false;
  float four[4] = {};
  std::copy_n(values, std::min(count, 4), four);
  return WriteRows(*u, four, 4);
}

bool Shader_SetUniformIArray(int index, int vectors, const int32_t* values) {
  const ShaderUniform* u = UniformOfCurrent(index);
  if (!u || vectors <= 0) return false;
  // Limited to the registers the uniform has: three vectors for a uniform of two registers send
  // eight values. The caller must supply four values for each vector it counts.
  const size_t n = size_t(std::min<int64_t>(vectors, u->registerCount));
  return WriteRows(*u, values, n * 4);
}

bool Shader_SetUniformFArray(int index, int vectors, const float* values) {
  const ShaderUniform* u = UniformOfCurrent(index);
  if (!u || vectors <= 0) return false;
  const size_t n = size_t(std::min<int64_t>(vectors, u->registerCount));
  return WriteRows(*u, values, n * 4);
}

bool Shader_SetUniformMatrices(int index, int matrices, const float* values) {
  const ShaderUniform* u = UniformOfCurrent(index);
  if (!u || matrices <= 0) return false;
  // A matrix takes four registers, so two matrices for a uniform of six registers send six rows,
  // 24 floats. The cut may fall inside a matrix.
  const size_t n = size_t(std::min<int64_t>(int64_t(matrices) * 4, u->registerCount));
  return WriteRows(*u, values, n * 4);
}

// The device lets go of the shader before the handles are released, and the handles are released
// before the table that leads to them is dropped. Pointers from Shader_Get or Shader_Add are
// invalid afterwards.
void Shader_FreeAll() {
  if (g_shaders.current && Graphics_Device()) Graphics_Device()->SetShader(0);
  for (auto& s : g_shaders.table)
    if (s->pair) Shader_Free(s->pair.get());
  g_shaders = ShaderState();
  RenderState_SetBaseTextureStage(0);
}

// Changes the device alone, so the current and pending shaders keep their values. With no linked
// shader current the handle stays 0 and the destructor has nothing to restore.
ShaderSuspend::ShaderSuspend() {
  CShader* s = g_shaders.current;
  gfx::Device* device = Graphics_Device();
  if (!s || !s->pair || !device) return;
  handle_ = s->pair->handle;
  device->SetShader(0);
}

// Puts back the handle saved at the start, so the current shader should not be switched or freed
// while this object lives.
ShaderSuspend::~ShaderSuspend() {
  if (gfx::Device* device = Graphics_Device(); device && handle_) device->SetShader(handle_);
}
