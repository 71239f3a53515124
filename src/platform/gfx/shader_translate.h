// Game shaders arrive as HLSL text written for the original device. They are
// translated once, at load: HLSL to SPIR-V with glslang, SPIR-V to GLSL 3.30
// with SPIRV-Cross, ready for the OpenGL device.
//
// The translation keeps the original model where the engine depends on it:
// - vertex inputs are bound by semantic to the attributes of AttributeLocation;
// - varyings are named after their semantic, so the two stages of a pair
//   match by semantic whatever their own names;
// - a vertex output with the POSITION semantic becomes the clip position,
//   which is then mapped from the original depth range and orientation;
// - a stage's global uniforms form one constant block (kConstantBlock of
//   the stage) whose layout the constants below describe; the engine writes
//   into it by byte offset, as it wrote registers.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/device.h"

namespace gfx {

enum class ConstantType : uint8_t { Float, Int, Bool, Sampler };

struct ShaderConstant {
  std::string name;  // as the compiler lists it
  ConstantType type = ConstantType::Float;
  // Float, Int, Bool: the place in the stage's constant block. Sampler: the
  // sampler unit in `offset`, size 0.
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t rows = 1, columns = 1, elements = 1;
  // A 16-byte row holds what one register held.
  uint32_t registerIndex = 0;
  uint32_t registerCount = 0;
};

struct TranslatedShader {
  bool ok = false;
  // The compiler's errors on failure; empty on success (warnings never fail
  // a shader and are not kept).
  std::string messages;
  std::string glsl;
  std::vector<ShaderConstant> constants;  // block members first, then samplers
  uint32_t blockBytes = 0;                // 0: the stage has no constant block
};

// Names of the constant blocks the GLSL declares, and the vertex stage's
// fix-up uniform: x, y the clip-space bias of points and lines, z the sign of
// clip y (-1 on a top-down render target).
inline constexpr const char* kVertexConstantBlock = "tw_VertexConstants";
inline constexpr const char* kPixelConstantBlock = "tw_PixelConstants";
inline constexpr const char* kClipFixupUniform = "tw_ClipFixup";
// The largest constant block accepted.
inline constexpr uint32_t kMaxConstantBlockBytes = kShaderConstantBytes;
// Texts longer than this are refused before the compiler sees them.
inline constexpr size_t kMaxShaderSourceBytes = 1u << 20;

// Never throws, never crashes or hangs the caller: anything wrong with the
// text ends in ok = false and messages.
TranslatedShader TranslateHlsl(ShaderStage stage, std::string_view source);
// Both stages of a pair at once (one compiler process for the two).
void TranslateHlslPair(std::string_view vertex, std::string_view pixel, TranslatedShader* vertexOut,
                       TranslatedShader* pixelOut);

// A whole load's pairs: each pair in its own compiler process, at most
// kTranslationChildren at once, every one ended by `deadline`. `stop` (may be
// empty) is asked every few milliseconds while children run; once it says
// true the children are ended. A pair not translated in time, or stopped,
// fails with a message saying so. Every child is reaped before this returns.
struct StagePair {
  std::string_view vertex, pixel;
};
struct TranslatedPair {
  TranslatedShader vertex, pixel;
};
inline constexpr int kTranslationChildren = 4;
// The most one translation may take (compiler CPU time; the wall clock
// allows two seconds more).
inline constexpr int kTranslationSeconds = 10;
std::vector<TranslatedPair> TranslateHlslPairs(const std::vector<StagePair>& pairs,
                                               std::chrono::steady_clock::time_point deadline,
                                               const std::function<bool()>& stop);

}  // namespace gfx
