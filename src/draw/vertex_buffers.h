// Vertex formats and user vertex buffers: scripts describe their own vertex
// layouts, write vertices element by element into buffers of their own and
// draw them, from memory through the vertex batch or, once frozen, from a
// device buffer of their own.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "graphics/batching.h"
#include "platform/gfx/device.h"
#include "script/builtin_group.h"

// Element types as scripts number them.
enum VertexType : uint32_t {
  kVertexFloat1 = 1,
  kVertexFloat2,
  kVertexFloat3,
  kVertexFloat4,
  kVertexColour,
  kVertexUByte4,
};
// Element usages as scripts number them; 6 and 7 are blend indices and point
// size.
enum VertexUsage : uint32_t {
  kUsagePosition = 1,
  kUsageColour,
  kUsageNormal,
  kUsageTexCoord,
  kUsageBlendWeight,
  kUsageBlendIndices,
  kUsagePointSize,
  kUsageTangent,
  kUsageBinormal,
  kUsageTessFactor,
  kUsagePositionT,
  kUsageFog,
  kUsageDepth,
  kUsageSample,
};
// Bytes an element of the type takes; 0 outside 1 to 6.
uint32_t VertexType_Size(uint32_t type);
// The device usage an element usage feeds.
gfx::DeclUsage VertexUsage_Device(uint32_t usage);

struct VertexFormatElement {
  uint32_t offset = 0;
  uint32_t type = 0;
  uint32_t usage = 0;
  uint32_t bit = 0;
};

struct VertexFormat {
  uint32_t id = 0;  // kVertexFormatIdBit | index
  std::vector<VertexFormatElement> elements;
  gfx::VertexDeclarationHandle declaration = 0;
  uint32_t mask = 0;    // every element's bit
  uint32_t stride = 0;  // bytes per vertex

  void AddElement(uint32_t type, uint32_t usage, uint32_t bit);
  // The device declaration of the elements; 0 when the device refuses it.
  void Build();
};

// The format of an id, or null.
const VertexFormat* VertexFormat_Get(int64_t id);
size_t VertexFormat_Count();

struct VertexBuffer {
  std::vector<uint8_t> data;  // empty once frozen
  uint32_t capacity = 0;      // bytes
  uint32_t cleared = 0;
  uint32_t writeOffset = 0;
  uint32_t elementCounter = 0;  // fast writers
  uint32_t elementsPerVertex = 0;
  uint32_t writtenMask = 0;  // validating writers
  uint32_t vertexCount = 0;
  bool frozen = false;
  const VertexFormat* writing = nullptr;  // between vertex_begin and vertex_end
  const VertexFormat* format = nullptr;   // set by vertex_end
  std::unique_ptr<CVertexBufferD3D> device;
};

// The buffer of an id, or null.
VertexBuffer* VertexBuffer_Get(int64_t id);
// Copies the written vertices into a device buffer and drops the memory
// copy. False, with the buffer unchanged, when it holds no vertex (reported)
// or no device buffer could be made.
bool VertexBuffer_Freeze(VertexBuffer* buffer);

std::span<const NamedBuiltin> Draw_VertexFormatBuiltins();
std::span<const NamedBuiltin> Draw_VertexBufferBuiltins();

// Every buffer and format gone, their device objects released.
void Vertex_ResetAll();
