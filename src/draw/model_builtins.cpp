// The model built-ins. Every one ignores an id outside the table or naming
// an empty slot; ids, kinds, steps and texture values are rounded, colours
// rounded to integers, closed holds from 0.5 up.
#include <span>
#include <string>

#include "draw/d3d_builtins.h"
#include "draw/models.h"
#include "files/files.h"
#include "script/bind.h"
#include "script/console.h"
#include "script/errors.h"

namespace {

using arg::Colour;
using arg::HalfFlag;
using arg::Rounded;

// Script file names map into paths no longer than this.
constexpr size_t kModelPathCapacity = 1024;

// Builds one model command in a chained expression. The kind decides which slots are used and
// whether each is written as a float or an integer, so whatever reads a command must follow the
// same layout.
struct Values {
  ModelCommand c;
  Values(int32_t kind) { c.kind = kind; }
  // Returns the object itself, so calls can be chained on a temporary; that temporary lives until
  // the enclosing Append call has finished. The slot i must lie within the command's values.
  Values& F(int i, float f) {
    c.values[i].f = f;
    return *this;
  }
  // For whole numbers: colours, the closed flag and step counts.
  Values& I(int i, int32_t n) {
    c.values[i].i = n;
    return *this;
  }
};

// What a refusal says after the model's or the file's name.
std::string LimitText(ModelLimit limit) {
  // Every limit other than kCommands gets the vertex text, so callers rule out kNone first.
  if (limit == ModelLimit::kCommands) {
    return "would hold more than " + std::to_string(kModelMaxCommands) + " commands, the most a model may hold";
  }
  return "would make more than " + std::to_string(kModelMaxVertices) +
         " vertices when drawn, the most a model may make";
}

// The common end of all the command built-ins. An id without a model is dropped silently;
// otherwise the model decides whether the command fits.
void Append(int32_t id, const Values& v) {
  C3DModel* m = Model_Get(id);
  if (!m) return;
  const ModelLimit limit = m->Add(v.c);
  // Add has already run by now, so later commands are still offered to the model after a report;
  // only the message is held back.
  if (limit == ModelLimit::kNone || m->limitReported) return;
  // Kept on the model, so a script loop that runs past the limit by 5000 vertices raises one
  // error, not 5000.
  m->limitReported = true;
  const std::string message = "d3d_model : model " + std::to_string(id) + " " + LimitText(limit) +
                              "; commands past it are dropped";
  Error_ReportRuntime(ErrorSeverity::kError, message.c_str());
}

double Create() { return Model_Create(); }
void Destroy(Rounded id) { Model_Destroy(id); }
// Empties the model but leaves its table slot alone, so the id can be filled again, unlike after
// Destroy.
void Clear(Rounded id) {
  if (C3DModel* m = Model_Get(id)) m->Clear();
}

// Gives -1 for arguments of the wrong type, 1 on success, and 0 for a missing model, a missing
// file or a file past a limit.
double Load(const ScriptValue& id, const ScriptValue& name) {
  if (!id.IsReal() || !name.IsString()) return -1;
  C3DModel* m = Model_Get(Real_RoundToInt32(id.real));
  if (!m) return 0;
  const char* file = name.Text();
  bool refused = false, tooLarge = false;
  // The size limit goes into the read itself, and tooLarge tells an oversized file from one that
  // could not be read.
  std::optional<std::vector<uint8_t>> data = LoadSave_ReadGameFile(file, &refused, kModelMaxFileBytes, &tooLarge);
  std::string why;
  // Tested before the missing-data case, so an oversized file gets its own error and not the
  // "unable to find" note.
  if (tooLarge) {
    m->Clear();
    why = "is larger than " + std::to_string(kModelMaxFileBytes) + " bytes, the most a model file may be";
  } else if (!data) {
    // A missing file is only noted on the debug console, if there is one; no runtime error is
    // raised and the model is left as it was.
    if (g_DebugConsole) g_DebugConsole->Output("d3d_model_load - unable to find file %s\n", file);
    return 0;
  } else {
    ModelLimit passed = ModelLimit::kNone;
    // The limit comes back through passed, which is set to kNone beforehand so that an unchanged
    // value means success.
    m->LoadText(data->data(), data->size(), &passed);
    if (passed == ModelLimit::kNone) return 1;
    why = LimitText(passed);
  }
  // Both limit failures meet here, and why completes the sentence after the file name.
  const std::string message = std::string("d3d_model_load : ") + file + " " + why + "; it was not loaded";
  Error_ReportRuntime(ErrorSeverity::kError, message.c_str());
  return 0;
}

// Uses the same results as Load: -1 for wrong types, 0 for any failure, 1 once written.
double Save(const ScriptValue& id, const ScriptValue& name) {
  if (!id.IsReal() || !name.IsString()) return -1;
  C3DModel* m = Model_Get(Real_RoundToInt32(id.real));
  if (!m) return 0;
  char path[kModelPathCapacity];
  // The name is mapped into the save area first; when that fails, nothing is written.
  if (!LoadSave_MapToSaveArea(path, sizeof path, name.Text())) return 0;
  return m->Save(path) ? 1 : 0;
}

// The offset goes to the model's drawing as given; the stored commands are not changed by it.
void Draw(Rounded id, float x, float y, float z, Rounded texture) {
  if (C3DModel* m = Model_Get(id)) m->Draw(x, y, z, texture);
}

// The kind is stored as a float in slot 0, without rounding here.
void PrimitiveBegin(Rounded id, float kind) { Append(id, Values(kModelPrimitiveBegin).F(0, kind)); }
// Carries no values; the kind alone is the command.
void PrimitiveEnd(Rounded id) { Append(id, Values(kModelPrimitiveEnd)); }

// The position takes slots 0 to 2 in every vertex form; what follows from slot 3 depends on the
// kind.
void Vertex(Rounded id, float x, float y, float z) { Append(id, Values(kModelVertex).F(0, x).F(1, y).F(2, z)); }
void VertexColour(Rounded id, float x, float y, float z, Colour colour, float alpha) {
  // Colour is an integer in slot 3 and alpha a float in slot 4, so the two setters must not be
  // exchanged.
  Append(id, Values(kModelVertexColour).F(0, x).F(1, y).F(2, z).I(3, int32_t(colour)).F(4, alpha));
}
void VertexTexture(Rounded id, float x, float y, float z, float u, float v) {
  Append(id, Values(kModelVertexTexture).F(0, x).F(1, y).F(2, z).F(3, u).F(4, v));
}
void VertexTextureColour(Rounded id, float x, float y, float z, float u, float v, Colour colour, float alpha) {
  // Texture coordinates come before the colour, which moves to slot 5 here from slot 3 in the
  // untextured form.
  Append(
      id,
      Values(kModelVertexTextureColour).F(0, x).F(1, y).F(2, z).F(3, u).F(4, v).I(5, int32_t(colour)).F(6, alpha));
}
void VertexNormal(Rounded id, float x, float y, float z, float nx, float ny, float nz) {
  // The normal takes slots 3 to 5, pushing any texture coordinates or colour to slot 6 and beyond.
  Append(id, Values(kModelVertexNormal).F(0, x).F(1, y).F(2, z).F(3, nx).F(4, ny).F(5, nz));
}
void VertexNormalColour(Rounded id, float x, float y, float z, float nx, float ny, float nz, Colour colour,
                        float alpha) {
  Append(id, Values(kModelVertexNormalColour)
                 .F(0, x)
                 .F(1, y)
                 .F(2, z)
                 .F(3, nx)
                 .F(4, ny)
                 .F(5, nz)
                 .I(6, int32_t(colour))
                 .F(7, alpha));
}
void VertexNormalTexture(Rounded id, float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  Append(id, Values(kModelVertexNormalTexture).F(0, x).F(1, y).F(2, z).F(3, nx).F(4, ny).F(5, nz).F(6, u).F(7, v));
}
void VertexNormalTextureColour(Rounded id, float x, float y, float z, float nx, float ny, float nz, float u, float v,
                               Colour colour, float alpha) {
  // The longest vertex command: it fills slots 0 to 9, so a command needs room for at least ten
  // values.
  Append(id, Values(kModelVertexNormalTextureColour)
                 .F(0, x)
                 .F(1, y)
                 .F(2, z)
                 .F(3, nx)
                 .F(4, ny)
                 .F(5, nz)
                 .F(6, u)
                 .F(7, v)
                 .I(8, int32_t(colour))
                 .F(9, alpha));
}

// The part shared by all the shapes: two corners in slots 0 to 5, then h and v in 6 and 7. It
// returns by value, so a shape can chain its own integers on from slot 8.
Values Box(int32_t kind, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v) {
  Values out(kind);
  out.F(0, x1).F(1, y1).F(2, z1).F(3, x2).F(4, y2).F(5, z2).F(6, h).F(7, v);
  return out;
}

void Block(Rounded id, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v) {
  Append(id, Box(kModelBlock, x1, y1, z1, x2, y2, z2, h, v));
}
void Cylinder(Rounded id, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v,
              HalfFlag closed, Rounded steps) {
  // Closed is stored as 1 or 0, so 0.5 gives 1 and 0.4 gives 0. The step count follows in slot 9.
  Append(id, Box(kModelCylinder, x1, y1, z1, x2, y2, z2, h, v).I(8, closed ? 1 : 0).I(9, steps));
}
void Cone(Rounded id, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v, HalfFlag closed,
          Rounded steps) {
  // Same layout as the cylinder; only the kind differs.
  Append(id, Box(kModelCone, x1, y1, z1, x2, y2, z2, h, v).I(8, closed ? 1 : 0).I(9, steps));
}
void Ellipsoid(Rounded id, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v,
               Rounded steps) {
  // There is no closed flag, so the step count sits in slot 8 and not in 9.
  Append(id, Box(kModelEllipsoid, x1, y1, z1, x2, y2, z2, h, v).I(8, steps));
}
// Like Block and Floor, this needs nothing beyond the eight shared values.
void Wall(Rounded id, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v) {
  Append(id, Box(kModelWall, x1, y1, z1, x2, y2, z2, h, v));
}
void Floor(Rounded id, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v) {
  Append(id, Box(kModelFloor, x1, y1, z1, x2, y2, z2, h, v));
}

// Two script names may share one function, as with the color and colour spellings, so a change to
// VertexColour affects both.
const NamedBuiltin kBuiltins[] = {
    Bind<Create>("d3d_model_create"),
    Bind<Destroy>("d3d_model_destroy"),
    Bind<Clear>("d3d_model_clear"),
    Bind<Load>("d3d_model_load"),
    Bind<Save>("d3d_model_save"),
    Bind<Draw>("d3d_model_draw"),
    Bind<PrimitiveBegin>("d3d_model_primitive_begin"),
    Bind<PrimitiveEnd>("d3d_model_primitive_end"),
    Bind<Vertex>("d3d_model_vertex"),
    Bind<VertexColour>("d3d_model_vertex_color"),
    Bind<VertexColour>("d3d_model_vertex_colour"),
    Bind<VertexTexture>("d3d_model_vertex_texture"),
    Bind<VertexTextureColour>("d3d_model_vertex_texture_color"),
    Bind<VertexTextureColour>("d3d_model_vertex_texture_colour"),
    Bind<VertexNormal>("d3d_model_vertex_normal"),
    Bind<VertexNormalColour>("d3d_model_vertex_normal_color"),
    Bind<VertexNormalTexture>("d3d_model_vertex_normal_texture"),
    Bind<VertexNormalTextureColour>("d3d_model_vertex_normal_texture_color"),
    Bind<VertexNormalTextureColour>("d3d_model_vertex_normal_texture_colour"),
    Bind<Block>("d3d_model_block"),
    Bind<Cylinder>("d3d_model_cylinder"),
    Bind<Cone>("d3d_model_cone"),
    Bind<Ellipsoid>("d3d_model_ellipsoid"),
    Bind<Wall>("d3d_model_wall"),
    Bind<Floor>("d3d_model_floor"),
};

}  // namespace

// The table lives at namespace scope, so the span remains valid after this returns.
std::span<const NamedBuiltin> Draw_ModelBuiltins() { return kBuiltins; }
