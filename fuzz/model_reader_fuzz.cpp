// Feeds arbitrary bytes to the model reader. A read takes at most one
// command per line the bytes hold, whatever count they claim, and never
// more vertices than a model may make (a model past it is refused whole);
// what it took writes out a text that reads back to the same text once the
// first trip has rounded the values to the file's four decimals; replaying
// it into a recorder stays within the recorder's bounds; and a change after
// a draw drops the recording.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "draw/d3d_primitives.h"
#include "draw/draw_state.h"
#include "draw/models.h"

namespace {

size_t LineCount(const uint8_t* data, size_t size) {
  size_t n = 1;
  for (size_t i = 0; i < size; ++i) n += data[i] == '\r' || data[i] == '\n' || data[i] == 0;
  return n;
}

C3DModel Read(const std::string& text) {
  C3DModel m;
  m.LoadText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  C3DModel model;
  ModelLimit passed = ModelLimit::kNone;
  const bool read = model.LoadText(data, size, &passed);
  if (model.Commands().size() > LineCount(data, size)) std::abort();
  if (passed != ModelLimit::kNone && (read || !model.Commands().empty() || model.Vertices() != 0)) std::abort();
  int64_t vertices = 0;
  for (const ModelCommand& c : model.Commands()) vertices += c.Vertices();
  if (vertices != model.Vertices() || vertices > kModelMaxVertices) std::abort();

  const std::string once = Read(model.SaveText()).SaveText();
  if (Read(once).SaveText() != once) std::abort();

  // Drawing a model near the vertex limit takes long under the sanitizers;
  // the recorder's own bounds are tested apart.
  if (model.Vertices() > 1 << 16) return 0;
  D3D_BuilderReset();
  DrawState_Reset();
  model.Draw(1, 2, 3, -1);
  // Another colour recolours what was recorded instead of recording again.
  Draw_State().colour = 0xFF00FF00u;
  model.Draw(1, 2, 3, -1);
  if (model.Recorders().size() != 1) std::abort();
  for (const auto& r : model.Recorders()) {
    if (r->Triangles().vertices.size() > size_t(kRecorderMaxVertices) || r->Triangles().vertices.size() % 3 != 0 ||
        r->Lines().vertices.size() % 2 != 0)
      std::abort();
  }
  if (model.Add(ModelCommand{}) == ModelLimit::kNone && !model.Recorders().empty()) std::abort();
  return 0;
}
