/*
 * Writes the body of the extension chunk by walking the packages, their files and their functions,
 * appending to one ChunkBuilder. Lists of offsets go out as labels ahead of the records they point
 * to. A label is bound just before its record is written, and the writer turns it into an offset
 * when it builds the container.
 */
#include "extensions.h"

#include "resources.h"

namespace twpack {
namespace {

void Text(ChunkBuilder& c, const std::string& s) {
  if (s.empty()) c.Null();
  else c.StringRef(s);
}

void WriteFunction(ChunkBuilder& c, const ExtFunction& f) {
  Text(c, f.name);
  c.S32(f.id).S32(f.calling).S32(f.result);
  Text(c, f.external.empty() ? f.name : f.external);
  // An explicit arg_count wins over any_count, which wins over the list's size. The kinds below
  // come from args regardless, so arg_count 5 with two kinds still writes two.
  c.S32(f.arg_count ? *f.arg_count : f.any_count ? -1 : int32_t(f.args.size()));
  for (int32_t kind : f.args) c.S32(kind);
}

void WriteFile(ChunkBuilder& c, const ExtFile& f) {
  Text(c, f.name);
  Text(c, f.final);
  Text(c, f.init);
  c.S32(f.kind).U32(uint32_t(f.functions.size()));
  std::vector<Label> labels;
  for (size_t i = 0; i < f.functions.size(); ++i) c.OffsetOf(labels.emplace_back(c.NewLabel()));
  for (size_t i = 0; i < f.functions.size(); ++i) {
    c.Bind(labels[i]);
    WriteFunction(c, f.functions[i]);
  }
}

}  // namespace

void WriteExtensions(ChunkBuilder& c, const std::vector<std::optional<ExtPackage>>& packages) {
  const std::vector<Label> slots = Slots(c, packages);
  for (size_t i = 0; i < packages.size(); ++i) {
    if (!packages[i]) continue;
    const ExtPackage& p = *packages[i];
    c.Bind(slots[i]);
    Text(c, p.ident);
    Text(c, p.name);
    const std::vector<Label> files = Slots(c, p.files);
    for (size_t k = 0; k < p.files.size(); ++k) {
      if (!p.files[k]) continue;
      c.Bind(files[k]);
      WriteFile(c, *p.files[k]);
    }
  }
}

}  // namespace twpack
