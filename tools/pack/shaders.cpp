/*
 * Writes the shader offset list, then one record for each present shader.
 */
#include "shaders.h"

namespace twpack {

void WriteShaders(ChunkBuilder& c, const std::vector<std::optional<Shader>>& shaders) {
  const std::vector<Label> slots = Slots(c, shaders);
  for (size_t i = 0; i < shaders.size(); ++i) {
    if (!shaders[i]) continue;
    const Shader& s = *shaders[i];
    c.Bind(slots[i]);
    c.StringRef(s.name);
    c.S32(s.kind);
    // An absent source still takes its place as a null reference, so the attribute count always
    // follows eight references.
    for (const auto& source : s.sources) {
      if (source) c.StringRef(*source);
      else c.Null();
    }
    c.U32(uint32_t(s.attributes.size()));
    for (const std::string& a : s.attributes) c.StringRef(a);
  }
}

}  // namespace twpack
