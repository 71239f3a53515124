// The shader built-ins and the texture-stage built-ins registered with them.
#include <vector>

#include "graphics/batching.h"
#include "graphics/display.h"
#include "graphics/matrices.h"
#include "graphics/shaders.h"
#include "graphics/textures.h"
#include "script/bind.h"
#include "script/convert.h"

namespace {
namespace shader_builtins_local {

using arg::Rest;

// Evaluated at compile time as a template argument of Bind, so a text too long for the arrays in
// Misuse stops the build instead of writing past them. The value in fail is the same -1 that Set
// and the uniform setters return.
constexpr Misuse ShaderChecked(const char* countText) {
  Misuse m;
  const char* kind = "Illegal argument type";
  for (size_t i = 0; countText[i]; ++i) m.count[i] = countText[i];
  for (size_t i = 0; kind[i]; ++i) m.kind[i] = kind[i];
  m.fail = -1;
  return m;
}

void Report(const char* text) { Error_ReportRuntime(ErrorSeverity::kError, text); }

// Tests the raw number as well as the converted one, so -0.25 is refused even if the conversion
// makes it 0. Callers get null after the report and choose their own return value.
CShader* ShaderArg(double id) {
  CShader* s = Shader_Get(Real_ToInt32(id));
  if (!s || id < 0 || id >= Shader_Count()) {
    Report("Illegal shader handle");
    return nullptr;
  }
  return s;
}

// The setters draw what is batched and, when a shader change is pending,
// make it current first, so values reach the shader scripts set last.
void BeforeSet() {
  VertexBatch_Flush();
  if (Shader_Changed()) Shader_Apply();
}

// -1 selects no shader, and a bad handle leaves the pending shader as it was. No flush is needed
// here because Shader_Apply does one, so setting the shader that is already current leaves the
// batch whole.
double Set(double id) {
  if (Real_ToInt32(id) == -1) {
    Shader_SetPending(nullptr);
  } else {
    CShader* s = ShaderArg(id);
    if (!s) return -1;
    Shader_SetPending(s);
  }
  if (Shader_Changed()) Shader_Apply();
  return -1;
}

// Unlike Set, this flushes even when no shader change follows.
double Reset() {
  VertexBatch_Flush();
  Shader_SetPending(nullptr);
  if (Shader_Changed()) Shader_Apply();
  return -1;
}

// The result is a position in the uniform list of this shader's pair, so it must be used while a
// shader with that pair is current. An unknown name and a bad handle both give -1, which the
// setters turn down.
double GetUniform(double id, const char* name) {
  CShader* s = ShaderArg(id);
  return s ? Shader_FindUniform(s, name) : -1;
}

// Gives the sampler's texture unit, not a position in the uniform list as GetUniform does.
double GetSampler(double id, const char* name) {
  CShader* s = ShaderArg(id);
  return s ? Shader_FindSampler(s, name) : -1;
}

// shader_set_uniform_i and _f: the uniform and one to four values.
template <bool Ints>
double SetUniform(Rest values) {
  // The count includes the uniform itself, so 2 to 5 arguments mean one to four values. Both
  // checks come before BeforeSet, so a refused call neither flushes nor changes the shader.
  if (values.count < 2 || values.count > 5) {
    Report(Ints ? "shader_set_uniform_i: Illegal argument count" : "shader_set_uniform_f: Illegal argument count");
    return -1;
  }
  for (int i = 0; i < values.count; ++i)
    if (!values[i].IsReal()) {
      Report("Illegal argument type");
      return -1;
    }
  BeforeSet();
  const int uniform = ReadTruncated(values[0]);
  if constexpr (Ints) {
    int32_t v[4] = {};
    for (int i = 1; i < values.count; ++i) v[i - 1] = ReadTruncated(values[i]);
    Shader_SetUniformI(uniform, values.count - 1, v);
  } else {
    // Unused places stay 0: a uniform followed by 0.5 and 2 is three arguments, giving v = {0.5,
    // 2, 0, 0} and a count of 2.
    float v[4] = {};
    for (int i = 1; i < values.count; ++i) v[i - 1] = ReadFloat(values[i]);
    Shader_SetUniformF(uniform, values.count - 1, v);
  }
  return -1;
}

// Row 0 of an array, cut to a whole number of `unit` values; empty after a
// report when that leaves nothing.
template <class T>
bool ArrayValues(arg::Array array, size_t unit, std::vector<T>* out) {
  ScriptArray* a = array.Get();
  const int32_t length = a && a->rowCount > 0 && a->rows ? a->rows[0].length : 0;
  // With a unit of 4, ten elements give 10 / 4 * 4 = 8 and the last two are dropped; three
  // elements give 0 and the report. A null array or one without rows counts as length 0.
  const size_t n = size_t(std::max(length, 0)) / unit * unit;
  if (n == 0) {
    Report("Illegal array count");
    return false;
  }
  out->resize(n);
  for (size_t i = 0; i < n; ++i) {
    const ScriptValue& v = a->rows[0].elements[i];
    if constexpr (std::is_same_v<T, float>) (*out)[i] = ReadFloat(v);
    else (*out)[i] = ReadTruncated(v);
  }
  return true;
}

// The array is read before BeforeSet, so a refused one leaves the batch alone. Eight elements are
// passed on as two vectors of four.
double SetUniformIArray(double uniform, arg::Array array) {
  std::vector<int32_t> values;
  if (!ArrayValues(array, 4, &values)) return -1;
  BeforeSet();
  Shader_SetUniformIArray(Real_ToInt32(uniform), int(values.size() / 4), values.data());
  return -1;
}

double SetUniformFArray(double uniform, arg::Array array) {
  std::vector<float> values;
  if (!ArrayValues(array, 4, &values)) return -1;
  BeforeSet();
  Shader_SetUniformFArray(Real_ToInt32(uniform), int(values.size() / 4), values.data());
  return -1;
}

// Copies the world matrix as it stands at this call; later transform changes do not reach the
// uniform until it is set again.
double SetUniformMatrix(double uniform) {
  BeforeSet();
  Matrix world;
  Matrix_Get(MATRIX_WORLD, &world);
  Shader_SetUniformMatrices(Real_ToInt32(uniform), 1, &world.m[0][0]);
  return -1;
}

// Sixteen elements make one matrix, so an array of 40 sends two and drops the last eight.
double SetUniformMatrixArray(double uniform, arg::Array array) {
  std::vector<float> values;
  if (!ArrayValues(array, 16, &values)) return -1;
  BeforeSet();
  Shader_SetUniformMatrices(Real_ToInt32(uniform), int(values.size() / 16), values.data());
  return -1;
}

// A bad handle is reported and gives 0, the same answer as a shader whose hasError is set.
double IsCompiled(double id) {
  CShader* s = ShaderArg(id);
  return s && !s->hasError ? 1 : 0;
}

double AreSupported() { return Display_ShadersSupported() ? 1 : 0; }

// A script's texture value: a texture index, or a page-entry handle. Null
// (after a report for a small number that names no texture) when it names
// nothing.
TextureD3D* TextureOf(double value, const char* misuse) {
  const int64_t n = Real_ToInt64(value);
  // An existing texture index wins; a number from 2048 up that names no texture is then tried as a
  // page-entry handle.
  if (n >= 0 && n < kTextureTableMax && Texture_Exists(int(n))) return Texture_GetD3D(int(n));
  if (n < 2048) {
    Report(misuse);
    return nullptr;
  }
  const TexturePageEntry* entry = TPage_FromHandle(n);
  if (!entry || !Texture_Exists(entry->texture)) return nullptr;
  return Texture_GetD3D(entry->texture);
}

double SetStage(double stage, double texture) {
  const int s = Real_ToInt32(stage);
  if (s < 0 || s > 8) return -1;
  // What is batched must be drawn with the texture it was queued under, before the stage changes.
  VertexBatch_Flush();
  if (Real_ToInt32(texture) == -1) {
    TextureD3D_SetStage(s, nullptr);
    return -1;
  }
  const int64_t n = Real_ToInt64(texture);
  const bool exists = n >= 0 && n < kTextureTableMax && Texture_Exists(int(n));
  // Small numbers that name no texture are stopped here, so TextureOf below does not reach its own
  // report.
  if (!exists && n < 2048) {
    Report("texture_set_stage: illegal texture provided, This looks like a sprite or background ID.");
    return -1;
  }
  // A handle that leads to no texture leaves the stage as it was, without a report.
  if (TextureD3D* t = TextureOf(texture, "")) TextureD3D_SetStage(s, t);
  return -1;
}

// One over the size of the whole texture, even when given a page-entry handle: a texture 256 wide
// gives 0.00390625. No texture (-1) and a value that cannot be resolved both give 1, which also
// avoids dividing through a null pointer.
template <bool Width>
double TexelSize(double texture) {
  if (Real_ToInt32(texture) == -1) return 1;
  TextureD3D* t = TextureOf(texture, Width ? "texture_get_texel_width: illegal texture provided, This looks like a "
                                             "sprite or background ID."
                                           : "texture_get_texel_height: illegal texture provided, This looks like a "
                                             "sprite or background ID.");
  if (!t) return 1;
  return 1.0 / double(Width ? t->Width() : t->Height());
}

// Each name with its argument count; -1 marks the two setters that take a varying number and check
// it themselves.
const BuiltinGroupName kShaderGroup[] = {
    {"shader_set", 1},
    {"shader_reset", 0},
    {"shader_get_uniform", 2},
    {"shader_get_sampler_index", 2},
    {"shader_set_uniform_i", -1},
    {"shader_set_uniform_i_array", 2},
    {"shader_set_uniform_f", -1},
    {"shader_set_uniform_f_array", 2},
    {"shader_set_uniform_matrix", 1},
    {"shader_set_uniform_matrix_array", 2},
    {"shader_is_compiled", 1},
    {"shaders_are_supported", 0},
    {"texture_set_stage", 2},
    {"texture_get_texel_width", 1},
    {"texture_get_texel_height", 1},
};

// The two SetUniform entries carry no ShaderChecked texts because they take Rest and report bad
// counts and types on their own. The table is static, so the returned span stays valid.
std::span<const NamedBuiltin> ShaderBuiltins() {
  static const NamedBuiltin kEntries[] = {
      Bind<Set, ShaderChecked("shader_set: Illegal argument count")>("shader_set"),
      Bind<Reset, ShaderChecked("Illegal argument count")>("shader_reset"),
      Bind<GetUniform, ShaderChecked("shader_get_uniform: Illegal argument count")>("shader_get_uniform"),
      Bind<GetSampler, ShaderChecked("shader_get_sampler_index: Illegal argument count")>(
          "shader_get_sampler_index"),
      Bind<SetUniform<true>>("shader_set_uniform_i"),
      Bind<SetUniformIArray, ShaderChecked("Illegal argument count")>("shader_set_uniform_i_array"),
      Bind<SetUniform<false>>("shader_set_uniform_f"),
      Bind<SetUniformFArray, ShaderChecked("Illegal argument count")>("shader_set_uniform_f_array"),
      Bind<SetUniformMatrix, ShaderChecked("Illegal argument count")>("shader_set_uniform_matrix"),
      Bind<SetUniformMatrixArray, ShaderChecked("Illegal argument count")>("shader_set_uniform_matrix_array"),
      Bind<IsCompiled, ShaderChecked("Illegal argument count")>("shader_is_compiled"),
      Bind<AreSupported, ShaderChecked("shaders_are_supported: Illegal argument count")>("shaders_are_supported"),
      Bind<SetStage, ShaderChecked("texture_set_stage: Illegal argument count")>("texture_set_stage"),
      Bind<TexelSize<true>, ShaderChecked("Illegal argument count")>("texture_get_texel_width"),
      Bind<TexelSize<false>, ShaderChecked("Illegal argument count")>("texture_get_texel_height"),
  };
  return kEntries;
}

const BuiltinFamily kFamilies[] = {ShaderBuiltins};

}  // namespace shader_builtins_local
}  // namespace

void InitShaderFunctions() {
  BuiltinGroup_Register({shader_builtins_local::kShaderGroup, shader_builtins_local::kFamilies});
}
