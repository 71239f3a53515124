// The graphics recorder: the primitives a model's commands produce, kept as
// three lists (triangles, line segments, points) so that every later draw of
// the model costs at most three draw calls from static vertex buffers.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/batching.h"

// The 36-byte vertex of the 3D builder, the recorder and models.
struct VertexPosNormalColourUV {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;  // device colour 0xAARRGGBB
  float u, v;
};
static_assert(sizeof(VertexPosNormalColourUV) == 36);

// Texture values below this are texture-table indices; at or above it, page
// entry handles.
constexpr int32_t kRecorderPageThreshold = 65537;

// A list stops growing here; what a hostile model file would add past it is
// dropped rather than taking all the memory there is.
constexpr int kRecorderMaxVertices = 1 << 20;

class CGraphicsRecorder {
 public:
  struct List {
    std::vector<VertexPosNormalColourUV> vertices;
    CVertexBufferD3D buffer;
    bool hasBuffer = false;
  };

  CGraphicsRecorder() = default;
  CGraphicsRecorder(const CGraphicsRecorder&) = delete;
  CGraphicsRecorder& operator=(const CGraphicsRecorder&) = delete;
  ~CGraphicsRecorder() { Release(); }

  // Appends a primitive of the device kinds 1 to 6: strips and fans become
  // triangles, line strips segments. Lists take whole primitives only, so a
  // stray vertex never shifts the ones after it.
  void AddPrimitive(int kind, int count, const VertexPosNormalColourUV* vertices);
  // Every vertex carrying the colour key gets `colour` with bit 0 cleared,
  // which becomes the key; the buffers are rebuilt by the next draw.
  void Recolour(uint32_t colour);
  // Draws the lists translated by (x, y, z), with repeat on and the key's
  // texture bound.
  void Draw(float x, float y, float z);
  void FreeBuffers();
  void Release();

  const List& Triangles() const { return lists_[0]; }
  const List& Lines() const { return lists_[1]; }
  const List& Points() const { return lists_[2]; }

  uint32_t colourKey = 0;
  int32_t textureKey = -1;

 private:
  void Append(List& list, const VertexPosNormalColourUV& v);
  List lists_[3];
};

// The table texture a texture value names as it is now: -1 none, a texture
// index, or a page-entry handle. Looked up at each draw, so a texture freed
// since the recording binds nothing instead of a dead texture.
struct TextureD3D;
TextureD3D* Recorder_ResolveTexture(int32_t textureValue);
