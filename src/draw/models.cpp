/*
 * Holds models as lists of ten-value commands, saves and loads them as text, and draws them
 * through cached recordings. Commands enter through Add, which checks the limits, keeps the vertex
 * total and drops recordings that no longer match; LoadText builds its model through Add too. Draw
 * replays the commands into a new recorder when none fits the texture, with the builder's target
 * recorder switched for that time. Models live in one table whose indexes are the ids, and a freed
 * slot is reused, so an old id can come to name a new model.
 */
#include "draw/models.h"

#include <cstdio>
#include <cstring>

#include "draw/d3d_primitives.h"
#include "draw/draw_state.h"
#include "files/files.h"
#include "script/convert.h"

namespace {

// The index is the model's id. A null entry is a free slot; entries are not erased one by one,
// because that would shift the ids after them.
std::vector<std::unique_ptr<C3DModel>> g_models;

// Values as the file stores them: a space and 10 characters, 4 decimals.
void AppendValue(std::string* out, double value) {
  // Ten is a minimum width, so large values run longer. The largest float has 39 digits before the
  // point, which with space, sign, point and decimals makes 46 characters.
  char text[64];
  std::snprintf(text, sizeof text, " %10.4f", value);
  out->append(text);
}

// The next line of the data: leading CR, LF and NUL skipped, up to the next
// CR, LF or NUL or the end. False when nothing is left.
bool NextLine(const uint8_t* data, size_t size, size_t* pos, std::string* line) {
  // Skipping a whole run of terminators makes CR LF count as one line end, and blank lines are
  // never returned.
  size_t p = *pos;
  while (p < size && (data[p] == '\r' || data[p] == '\n' || data[p] == 0)) ++p;
  if (p >= size) {
    *pos = p;
    return false;
  }
  const size_t start = p;
  while (p < size && data[p] != '\r' && data[p] != '\n' && data[p] != 0) ++p;
  line->assign(reinterpret_cast<const char*>(data) + start, p - start);
  *pos = p;
  return true;
}

// The leading decimal digits (with a sign), saturating.
int64_t LeadingNumber(const std::string& text) {
  // Text without digits gives 0, and a negative count makes LoadText read no commands.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    // Clamping at each digit keeps the next multiplication far inside 64 bits, however many digits
    // follow.
    if (n > INT32_MAX) n = INT32_MAX;
  }
  return negative ? -n : n;
}

}  // namespace

// Decides which union member of a value is in use. Number, LoadText and the indexes that Draw
// reads as integers must all agree with this table.
bool ModelCommand::IsInteger(int32_t kind, int index) {
  switch (kind) {
    case kModelVertexColour: return index == 3;
    case kModelVertexTextureColour: return index == 5;
    case kModelVertexNormalColour: return index == 6;
    case kModelVertexNormalTextureColour: return index == 8;
    case kModelCylinder:
    case kModelCone: return index == 8 || index == 9;
    case kModelEllipsoid: return index == 8;
  }
  return false;
}

double ModelCommand::Number(int index) const {
  return IsInteger(kind, index) ? double(values[index].i) : double(values[index].f);
}

// Begin, end and unknown kinds count 0. The round shapes depend on their stored steps, so this
// needs a command whose values are already filled in.
int ModelCommand::Vertices() const {
  switch (kind) {
    case kModelBlock: return kBlockVertices;
    case kModelCylinder: return D3D_CylinderVertices(values[8].i != 0, values[9].i);
    case kModelCone: return D3D_ConeVertices(values[8].i != 0, values[9].i);
    case kModelEllipsoid: return D3D_EllipsoidVertices(values[8].i);
    case kModelWall: return kWallVertices;
    case kModelFloor: return kFloorVertices;
  }
  return kind >= kModelVertex && kind <= kModelVertexNormalTextureColour ? 1 : 0;
}

void C3DModel::Clear() {
  commands_.clear();
  commands_.shrink_to_fit();
  vertices_ = 0;
  recorders_.clear();
  limitReported = false;
}

ModelLimit C3DModel::Add(const ModelCommand& command) {
  // Both limits are tested before anything changes. Commands without vertices still use up the
  // command limit, and a total exactly at the vertex limit is accepted.
  if (commands_.size() >= size_t(kModelMaxCommands)) return ModelLimit::kCommands;
  const int vertices = command.Vertices();
  if (vertices_ + vertices > kModelMaxVertices) return ModelLimit::kVertices;
  commands_.push_back(command);
  vertices_ += vertices;
  recorders_.clear();
  return ModelLimit::kNone;
}

std::string C3DModel::SaveText() const {
  // The marker line and the count come first, then one line per command with its kind and all ten
  // values, used or not. Four decimals are kept, so 0.00004 is saved as 0.0000.
  std::string out = "100\r\n" + std::to_string(commands_.size()) + "\r\n";
  for (const ModelCommand& c : commands_) {
    out += std::to_string(c.kind);
    for (int i = 0; i < 10; ++i) AppendValue(&out, c.Number(i));
    out += "\r\n";
  }
  return out;
}

bool C3DModel::Save(const std::string& path) const {
  const std::string text = SaveText();
  return LoadSave_WritePath(path, text.data(), text.size());
}

bool C3DModel::LoadText(const uint8_t* data, size_t size, ModelLimit* passed) {
  Clear();
  if (passed) *passed = ModelLimit::kNone;
  if (!data || size == 0) return false;
  size_t pos = 0;
  std::string line;
  if (!NextLine(data, size, &pos, &line) || line != "100") return false;
  // A file with nothing after the marker line is a valid, empty model.
  if (!NextLine(data, size, &pos, &line)) return true;
  // The count is only an upper bound: the lines that are there decide.
  const int64_t count = LeadingNumber(line);
  // These live outside the loop so that a short line inherits from the one before: after "2 1 2
  // 3", the line "2 5" gives 5, 2, 3. Before the first command they are zero.
  int kind = 0;
  float parsed[10] = {};
  for (int64_t n = 0; n < count && NextLine(data, size, &pos, &line); ++n) {
    // What a line does not give keeps the line before's values.
    std::sscanf(line.c_str(), "%d %f %f %f %f %f %f %f %f %f %f", &kind, &parsed[0], &parsed[1], &parsed[2],
                &parsed[3], &parsed[4], &parsed[5], &parsed[6], &parsed[7], &parsed[8], &parsed[9]);
    ModelCommand c;
    c.kind = kind;
    for (int i = 0; i < 10; ++i) {
      if (ModelCommand::IsInteger(kind, i)) {
        // Integers pass through a float here, which is exact up to 16777216, so a 24-bit colour
        // such as 16777215 survives saving and loading.
        c.values[i].i = Real_ToInt32(parsed[i]);
      } else {
        c.values[i].f = parsed[i];
      }
    }
    if (const ModelLimit limit = Add(c); limit != ModelLimit::kNone) {
      Clear();
      if (passed) *passed = limit;
      return false;
    }
  }
  return true;
}

void C3DModel::Draw(float x, float y, float z, int32_t texture) {
  // Draw colours that differ only in the lowest bit share a recording without recolouring.
  const uint32_t drawColour = Draw_State().colour & ~1u;
  CGraphicsRecorder* recorder = nullptr;
  for (auto it = recorders_.begin(); it != recorders_.end(); ++it) {
    if ((*it)->textureKey == texture) {
      recorder = it->get();
      if (recorder->colourKey != drawColour) recorder->Recolour(drawColour);
      // Moves the node to the front without copying it, so the recorder pointer stays valid and
      // the back remains the least recently drawn.
      recorders_.splice(recorders_.begin(), recorders_, it);
      break;
    }
  }
  if (!recorder) {
    // Each texture value drawn would otherwise keep a recording for good.
    while (recorders_.size() >= kModelMaxRecordings) recorders_.pop_back();
    auto made = std::make_unique<CGraphicsRecorder>();
    made->colourKey = drawColour;
    made->textureKey = texture;
    recorder = made.get();
    recorders_.push_front(std::move(made));

    // The builder has one current target, so the previous one is kept and put back after the
    // replay; a recording already in progress then carries on.
    CGraphicsRecorder* const outer = D3D_TargetRecorder();
    D3D_SetTargetRecorder(recorder);
    bool takesDrawColour = false;
    for (const ModelCommand& c : commands_) {
      // Both read the same slot, as a float or as an integer.
      auto f = [&c](int i) { return c.values[i].f; };
      auto n = [&c](int i) { return uint32_t(c.values[i].i); };
      switch (c.kind) {
        // The primitive kind is stored as a float, hence the rounding. The texture comes from the
        // call, not from the command.
        case kModelPrimitiveBegin: D3D_PrimitiveBegin(Real_RoundToInt32(f(0)), texture); break;
        case kModelPrimitiveEnd: D3D_PrimitiveEnd(); break;
        case kModelVertex: D3D_Vertex(f(0), f(1), f(2)); break;
        case kModelVertexColour: D3D_VertexColour(f(0), f(1), f(2), n(3), f(4)); break;
        case kModelVertexTexture: D3D_VertexTexture(f(0), f(1), f(2), f(3), f(4)); break;
        case kModelVertexTextureColour: D3D_VertexTextureColour(f(0), f(1), f(2), f(3), f(4), n(5), f(6)); break;
        case kModelVertexNormal: D3D_VertexNormal(f(0), f(1), f(2), f(3), f(4), f(5)); break;
        case kModelVertexNormalColour: D3D_VertexNormalColour(f(0), f(1), f(2), f(3), f(4), f(5), n(6), f(7)); break;
        case kModelVertexNormalTexture:
          D3D_VertexNormalTexture(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7));
          break;
        case kModelVertexNormalTextureColour:
          D3D_VertexNormalTextureColour(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), n(8), f(9));
          break;
        case kModelBlock: D3D_DrawBlock(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
        case kModelCylinder:
          D3D_DrawCylinder(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), c.values[8].i != 0,
                           c.values[9].i);
          break;
        case kModelCone:
          D3D_DrawCone(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), c.values[8].i != 0, c.values[9].i);
          break;
        case kModelEllipsoid:
          D3D_DrawEllipsoid(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), c.values[8].i);
          break;
        case kModelWall: D3D_DrawWall(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
        case kModelFloor: D3D_DrawFloor(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
        default: break;  // a kind no model writes
      }
      // Notes whether some command takes its colour from the draw state: the vertices without a
      // colour of their own, and the shapes.
      switch (c.kind) {
        case kModelVertex:
        case kModelVertexTexture:
        case kModelVertexNormal:
        case kModelVertexNormalTexture: takesDrawColour = true; break;
        default:
          if (c.kind >= kModelBlock && c.kind <= kModelFloor) takesDrawColour = true;
          break;
      }
    }
    D3D_SetTargetRecorder(outer);
    if (!takesDrawColour) recorder->colourKey = 0;
  }
  // The position is applied only here, so one recording serves every place the model is drawn.
  recorder->Draw(x, y, z);
}

int Model_Create() {
  for (size_t i = 0; i < g_models.size(); ++i) {
    // With slots 0 and 2 in use and 1 empty, the new model gets id 1.
    if (!g_models[i]) {
      g_models[i] = std::make_unique<C3DModel>();
      return int(i);
    }
  }
  g_models.push_back(std::make_unique<C3DModel>());
  return int(g_models.size()) - 1;
}

C3DModel* Model_Get(int32_t id) {
  if (id < 0 || size_t(id) >= g_models.size()) return nullptr;
  return g_models[size_t(id)].get();
}

void Model_Destroy(int32_t id) {
  if (!Model_Get(id)) return;
  // The slot stays in the table, so the other ids keep their meaning.
  g_models[size_t(id)].reset();
}

void Model_FreeAll() {
  g_models.clear();
  g_models.shrink_to_fit();
}

// Counts slots, empty ones included, so it is the bound for walking over ids.
int Model_TableSize() { return int(g_models.size()); }
