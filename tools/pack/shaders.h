// The shader chunk (SHDR): a counted list of record offsets (0 for an absent
// shader), then the records {name, kind, eight source texts, attribute
// count, attribute names}. The fifth and sixth texts are the HLSL vertex
// and pixel stages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pack.h"
#include "resources.h"

namespace twpack {

// The HLSL stages among the eight texts.
inline constexpr int kVertexSource = 4;
inline constexpr int kPixelSource = 5;

struct Shader {
  std::string name;
  int line = 0;  // of the description, where known
  int32_t kind = 1;
  std::optional<std::string> sources[8];  // absent: a null reference
  std::vector<std::string> attributes;
};

void WriteShaders(ChunkBuilder& c, const std::vector<std::optional<Shader>>& shaders);

}  // namespace twpack
