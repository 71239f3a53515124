// Game shaders: the SHDR chunk's shaders, translated once at load, the
// pending and current shader, the built-in "tw_" uniforms and the uniform
// setters scripts use.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/game_data.h"
#include "platform/gfx/shader_translate.h"

// One constant of either stage, vertex constants first.
struct ShaderUniform {
  std::string name;
  uint8_t stage = 1;  // 1 vertex, 0 pixel
  gfx::ConstantType type = gfx::ConstantType::Float;
  uint32_t offset = 0;  // in its stage's block; a sampler's unit
  uint32_t size = 0;
  uint32_t registerIndex = 0, registerCount = 0;
  uint32_t rows = 1, columns = 1, elements = 1;
};

struct ShaderPair {
  gfx::ShaderHandle handle = 0;
  std::vector<ShaderUniform> uniforms;
};

enum ShaderBuiltinUniform {
  kShaderMatrices,
  kShaderLightsDirection,
  kShaderLightsPosRange,
  kShaderLightsColour,
  kShaderAmbientColour,
  kShaderLightingEnabled,
  kShaderBuiltinUniformCount
};

constexpr int kShaderSourceCount = 8;
// A text of the data file, shared by every shader that names it.
using ShaderText = std::shared_ptr<const std::string>;
constexpr int kShaderVertexSource = 4;  // the HLSL pair
constexpr int kShaderPixelSource = 5;

struct CShader {
  int32_t id = -1;
  std::string name;
  int32_t kind = 1;
  ShaderText sources[kShaderSourceCount];  // null: none
  bool hasError = false;
  std::string errorText;
  uint8_t errorStage = 0;  // 0 vertex, 1 pixel
  std::vector<ShaderText> attributes;
  // Shaders of identical texts share one device shader.
  std::shared_ptr<ShaderPair> pair;
  std::string_view Source(int k) const { return sources[k] ? std::string_view(*sources[k]) : std::string_view(); }
  int baseSampler = -1;
  int builtins[kShaderBuiltinUniformCount] = {-1, -1, -1, -1, -1, -1};
};

// SHDR: every record added, then every distinct pair of texts translated
// once, a few at a time, the whole load bounded by kShaderLoadSeconds and
// ended early by a quit request. DataError for a damaged chunk.
bool Shader_Load(const ChunkBody& body);
inline constexpr int kShaderLoadSeconds = 30;
// The reading half of Shader_Load: the records added, nothing translated.
std::vector<CShader*> Shader_ReadChunk(const ChunkBody& body);
CShader* Shader_Add(const std::string& name, int32_t kind, const std::string* sources,
                    std::vector<std::string> attributes);
CShader* Shader_Add(const std::string& name, int32_t kind, const ShaderText* sources,
                    std::vector<ShaderText> attributes);
bool Shader_Compile(CShader* shader);
void Shader_BindBuiltins(CShader* shader);
void Shader_Free(ShaderPair* pair);
int Shader_FindUniform(const CShader* shader, const char* name);
int Shader_FindSampler(const CShader* shader, const char* name);

int Shader_Count();
CShader* Shader_Get(int id);

void Shader_SetPending(CShader* shader);
CShader* Shader_Pending();
CShader* Shader_Current();
bool Shader_Changed();
void Shader_Apply();
void Shader_SetCurrent(CShader* shader);
// The current shader's matrices uniform follows the transforms.
void Shader_SendMatrices();

// Uniform setters on the current shader; false when nothing was written.
bool Shader_SetUniformB(int index, int count, const int32_t* values);
bool Shader_SetUniformI(int index, int count, const int32_t* values);
bool Shader_SetUniformF(int index, int count, const float* values);
bool Shader_SetUniformIArray(int index, int vectors, const int32_t* values);
bool Shader_SetUniformFArray(int index, int vectors, const float* values);
bool Shader_SetUniformMatrices(int index, int matrices, const float* values);

// The engine's own drawing (the screen blit, manual clears) goes through
// the fixed pipeline whatever shader the game has set; this selects none on
// the device for its lifetime.
class ShaderSuspend {
 public:
  ShaderSuspend();
  ~ShaderSuspend();
  ShaderSuspend(const ShaderSuspend&) = delete;
  ShaderSuspend& operator=(const ShaderSuspend&) = delete;

 private:
  gfx::ShaderHandle handle_ = 0;
};

// Every shader released and the table emptied; nothing pending or current.
void Shader_FreeAll();

void InitShaderFunctions();
