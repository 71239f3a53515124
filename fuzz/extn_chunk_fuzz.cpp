// Feeds arbitrary containers to the EXTN chunk's reader, then walks what it
// kept the way the function registry does. No library is loaded: preparing
// would open the libraries the input names.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/game_data.h"
#include "ext/extensions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  try {
    GameDataFile file(std::vector<uint8_t>(data, data + size));
    for (const ChunkRef& c : file.Chunks()) {
      if (std::memcmp(c.tag, "EXTN", 4) != 0) continue;
      ChunkBody body(file, c);
      body.OffsetList();
      Extension_ReadChunk(body);
      size_t total = 0;
      for (const auto& p : Extension_Packages()) {
        if (!p) continue;
        for (const ExtensionFile& f : p->files) {
          total += f.file_name.size() + f.init_name.size() + f.final_name.size();
          for (const ExtensionFunction& fn : f.functions) {
            total += size_t(Extension_Find(fn.name) >= 0) + size_t(uint32_t(Extension_ArgCount(fn.id)));
            total += Extension_GetName(fn.id).size() + size_t(fn.ArgKind(fn.arg_count));
          }
        }
      }
      if (total == size_t(-1)) __builtin_trap();
    }
  } catch (const DataError&) {
    // Refusing damaged data is the expected outcome.
  }
  Extension_Reset();
  return 0;
}
