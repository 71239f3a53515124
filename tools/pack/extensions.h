// The extension chunk (EXTN) for containers: a counted list of package record
// offsets (0 for an empty slot); a package {ident, name, file count, file
// record offsets}; a file {name, finalisation name, initialisation name,
// kind, function count, function record offsets}; a function {name, id,
// calling kind, result kind, external name, argument count, argument kinds}.
// An empty text is written as the null reference.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pack.h"

namespace twpack {

struct ExtFunction {
  std::string name;
  int32_t id = 0;
  int32_t calling = 12;      // 12 cdecl, any other stdcall
  int32_t result = 2;        // 1 string, else real
  std::string external;      // the library's name of it (default: name)
  std::vector<int32_t> args; // kinds: 1 string, 2 real
  bool any_count = false;    // an argument count of -1
  std::optional<int32_t> arg_count;  // a count to write instead
};

struct ExtFile {
  std::string name;
  int32_t kind = 1;  // 1 library, 2 script source, 4 other
  std::string init;
  std::string final;
  std::vector<ExtFunction> functions;
};

struct ExtPackage {
  std::string name;
  std::string ident;
  std::vector<std::optional<ExtFile>> files;
};

void WriteExtensions(ChunkBuilder& c, const std::vector<std::optional<ExtPackage>>& packages);

}  // namespace twpack
