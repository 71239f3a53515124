// Feeds arbitrary containers to the shader chunk's reader: every SHDR chunk
// read into shaders (texts shared, counts checked), nothing translated.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/game_data.h"
#include "graphics/shaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  try {
    GameDataFile file(std::vector<uint8_t>(data, data + size));
    for (const ChunkRef& c : file.Chunks()) {
      if (std::memcmp(c.tag, "SHDR", 4) != 0) continue;
      ChunkBody body(file, c);
      body.OffsetList();
      for (CShader* s : Shader_ReadChunk(body)) {
        // What the load hands on: texts and attributes all readable.
        size_t total = s->name.size();
        for (int k = 0; k < kShaderSourceCount; ++k) total += s->Source(k).size();
        for (const ShaderText& a : s->attributes) total += a ? a->size() : 0;
        if (total == size_t(-1)) __builtin_trap();
      }
    }
  } catch (const DataError&) {
    // Refusing damaged data is the expected outcome.
  }
  Shader_FreeAll();
  return 0;
}
