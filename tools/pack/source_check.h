// The description's source text checked with the engine's own compiler before
// anything is written, so that code that would not compile is refused by
// tw-pack rather than when the game starts.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "resources.h"
#include "script/constants.h"

namespace twpack {

struct SourceText {
  int line = 0;       // of the description
  std::string owner;  // what the code belongs to, as `event 3 0 of object "o"`
  std::string text;
  CodePlace place;
};

// A shader's HLSL stages, to translate before anything is written.
struct ShaderSource {
  int line = 0;  // of the description
  std::string name;
  std::optional<std::string> vertex, pixel;  // absent: not given
};

// A description's source text and the names its code may use.
struct DescriptionCode {
  // Asked of BuildFromDescription: refuse a resource number that names
  // nothing (tw-pack's check; fixtures of damaged files go without).
  bool check_indices = false;
  std::vector<SourceText> sources;  // none when the game's code is compiled
  // ACTION lines with code, which the runner never runs: it runs an event's
  // or a moment's first action alone.
  std::vector<SourceText> unrun;
  // Resource names by kind, each at its index ("" for an empty slot).
  std::array<std::vector<std::string>, size_t(ResourceKind::kCount)> names;
  std::vector<std::pair<std::string, std::string>> constants;  // the game's own: name, value text
  std::vector<ShaderSource> shaders;
  // The extension packages' functions, in the order a name is looked up.
  struct ExtensionFunctionName {
    std::string name;
    int32_t id = 0;
    int32_t arg_count = -1;  // -1: any
  };
  std::vector<ExtensionFunctionName> extension_functions;
};

// Compiles every source text as the runner does when the game starts: one
// message for each piece that fails ("FILE:LINE: ..."), none when all
// compile. The first call registers the engine's built-in functions,
// variables and constants in this process.
std::vector<std::string> CheckSources(const DescriptionCode& code, const std::string& file);
// Translates every shader's two stages with the engine's own translation, as
// the runner does at load: one message for each shader that would fail
// ("FILE:LINE: ..."), none when all translate.
std::vector<std::string> CheckShaders(const DescriptionCode& code, const std::string& file);
// A warning for each ACTION line whose code is never run.
std::vector<std::string> UnrunActions(const DescriptionCode& code, const std::string& file);

}  // namespace twpack
