// Feeds arbitrary text to tw-pack's description reader with its checks on:
// code blocks, resource blocks, code words, resource numbers and shader
// names. Every outcome is a container or a PackError. Lines that read files
// or make images are dropped: the first would read the host's files, the
// second only sizes pictures, which the image fuzzers cover.
#include <cstdint>
#include <string>
#include <string_view>

#include "pack.h"
#include "source_check.h"

namespace {

bool Dropped(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  line.remove_prefix(start);
  for (std::string_view word : {"PAGE", "FONT", "GLYPH"})
    if (line.starts_with(word)) return true;
  return line.find("file") != std::string_view::npos || line.find("png") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string text;
  for (size_t at = 0; at <= input.size();) {
    const size_t nl = input.find('\n', at);
    const std::string_view line = input.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (!Dropped(line)) text.append(line).append("\n");
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  twpack::DescriptionCode code;
  code.check_indices = true;
  try {
    const std::vector<uint8_t> built = twpack::BuildFromDescription(text, "/nonexistent-description-dir", &code);
    // What the checks are handed is whole: every piece of code has a line.
    for (const twpack::SourceText& s : code.sources)
      if (s.line < 1) __builtin_trap();
    if (built.size() < 8) __builtin_trap();
  } catch (const twpack::PackError&) {
    // Refusing a description is the expected outcome.
  }
  return 0;
}
