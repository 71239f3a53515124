// 3D models: recorded lists of the builder's own drawing commands, built by
// scripts or read from a text file, drawn many times at a position with a
// texture. The first draw for a texture value replays the commands into a
// graphics recorder; later draws re-send what it recorded, until the model
// changes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "graphics/recorder.h"

enum ModelCommandKind : int32_t {
  kModelPrimitiveBegin = 0,
  kModelPrimitiveEnd = 1,
  kModelVertex = 2,
  kModelVertexColour = 3,
  kModelVertexTexture = 4,
  kModelVertexTextureColour = 5,
  kModelVertexNormal = 6,
  kModelVertexNormalColour = 7,
  kModelVertexNormalTexture = 8,
  kModelVertexNormalTextureColour = 9,
  kModelBlock = 10,
  kModelCylinder = 11,
  kModelCone = 12,
  kModelEllipsoid = 13,
  kModelWall = 14,
  kModelFloor = 15,
};

// What one model may hold, so that neither a file nor a script takes all the
// memory there is or keeps a draw busy for minutes: its commands, the
// vertices they hand the builder when recorded (a shape counts every vertex
// it makes, so no more than one recording list holds), the bytes of a model
// file, and the recordings kept (one per texture value; the least recently
// drawn goes first).
constexpr int kModelMaxCommands = 1 << 20;
constexpr int kModelMaxVertices = kRecorderMaxVertices;
constexpr size_t kModelMaxFileBytes = size_t(256) << 20;
constexpr size_t kModelMaxRecordings = 4;

enum class ModelLimit { kNone, kCommands, kVertices };

// A kind and ten values, floats except where IsInteger says; unused ones 0.
struct ModelCommand {
  union Value {
    float f;
    int32_t i;
  };
  int32_t kind = 0;
  Value values[10] = {};

  // The colours of the coloured vertices, and the closed flag and steps of
  // the cylinder, cone and ellipsoid.
  static bool IsInteger(int32_t kind, int index);
  // The value as a number, whatever it is stored as.
  double Number(int index) const;
  // The vertices the command hands the builder when recorded.
  int Vertices() const;
};

class C3DModel {
 public:
  void Clear();
  // Appends the command, unless it would take the model past a limit (then
  // the model stays as it was and the limit is said). Any change drops the
  // recordings, which show the model as it was.
  ModelLimit Add(const ModelCommand& command);
  // The text form. False when the file cannot be written.
  bool Save(const std::string& path) const;
  std::string SaveText() const;
  // Replaces the commands with those of a model file held in memory; false
  // (and an empty model) for no data or a wrong first line. A damaged line
  // keeps what the line before gave; missing lines end the model early. A
  // model past a limit is refused whole: false, an empty model and the
  // limit in `passed`; reading stops at the first line past it.
  bool LoadText(const uint8_t* data, size_t size, ModelLimit* passed = nullptr);
  void Draw(float x, float y, float z, int32_t texture);

  const std::vector<ModelCommand>& Commands() const { return commands_; }
  const std::list<std::unique_ptr<CGraphicsRecorder>>& Recorders() const { return recorders_; }
  int64_t Vertices() const { return vertices_; }

  // Set once a refusal has been reported, so a script adding in a loop is
  // told once; cleared with the commands.
  bool limitReported = false;

 private:
  std::vector<ModelCommand> commands_;
  int64_t vertices_ = 0;
  std::list<std::unique_ptr<CGraphicsRecorder>> recorders_;  // most recently drawn first
};

// The first empty slot, else a new one.
int Model_Create();
// Null for an id outside the table or an empty slot.
C3DModel* Model_Get(int32_t id);
void Model_Destroy(int32_t id);
// Every model gone, the table empty (reset).
void Model_FreeAll();
int Model_TableSize();
