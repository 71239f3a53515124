// Feeds arbitrary texts to the shader translation: the first byte picks the
// stage, the rest is the HLSL text a data file would carry.
#include <cstdint>
#include <string_view>

#include "platform/gfx/shader_translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const gfx::ShaderStage stage = (data[0] & 1) ? gfx::ShaderStage::Pixel : gfx::ShaderStage::Vertex;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const gfx::TranslatedShader t = gfx::TranslateHlsl(stage, text);
  // A translated stage always says where its constants are.
  if (t.ok && t.blockBytes > gfx::kMaxConstantBlockBytes) __builtin_trap();
  return 0;
}
