/*
 * Gathers vertices of the same kind, texture and layout into shared vertex buffers so that many
 * small reservations go out as one draw call. Reserve extends the open batch or flushes it and
 * locks room in another buffer; the caller fills the returned memory, and a flush unlocks it and
 * draws it. All calls share one batcher state, which holds the open batch, the pool of buffers and
 * the frame number that decides when a used buffer may be taken again. BeginFrame rewinds the
 * buffers written since its last call and closes the open batch without drawing it, so a flush
 * must come before it.
 */
#include "graphics/batching.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/render_states.h"
#include "script/errors.h"

namespace {

struct BatcherState {
  // Borrowed from `buffers`. That list holds pointers, so the open buffer keeps its address when
  // the list grows.
  CVertexBufferD3D* open = nullptr;
  int kind = -1;  // -1: no batch open
  gfx::TextureHandle texture = 0;
  uint32_t stride = 0;
  std::vector<std::unique_ptr<CVertexBufferD3D>> buffers;
  // A new buffer's last use is frame 0, so starting at 10 makes it free at once.
  uint64_t frame = 10;
  // Least capacity of a new buffer, in vertices: a request for 6 still creates room for 16384,
  // which later batches can share.
  int minimumCapacity = 16384;
  int batchCount = 0;
  bool perBatchFlush = false;
  VertexFormatLookup lookup = nullptr;
};

BatcherState g_batch;

const char kCreateFailed[] = "Fatel Error: Can not create vertex buffer";

bool IsStripOrFan(int kind) {
  return kind == gfx::Prim_LineStrip || kind == gfx::Prim_TriangleStrip || kind == gfx::Prim_TriangleFan;
}

// Turns a vertex size into its format. Any other value passes through unchanged, since Reserve's
// argument may already be a format.
uint32_t FormatForSize(uint32_t size) {
  switch (size) {
    case 16: return kFVF_PosColour;
    case 24: return kFVF_PosColourUV;
    case 36: return kFVF_PosNormalColourUV;
  }
  return size;
}

bool LookupFormat(uint32_t id, VertexFormatInfo* info) { return g_batch.lookup && g_batch.lookup(id, info); }

CVertexBufferD3D* NewBuffer(uint32_t format, int count) {
  auto vb = std::make_unique<CVertexBufferD3D>();
  if (!vb->Create(format, std::max(count, g_batch.minimumCapacity), CVertexBufferD3D::kDynamic)) return nullptr;
  g_batch.buffers.push_back(std::move(vb));
  return g_batch.buffers.back().get();
}

// The last use is stamped by BeginFrame, so a buffer keeps taking batches during the frame it is
// filled in, then rests. One stamped 10 is refused in frames 11 to 13 and free at 14, because 10 +
// 3 < 14.
CVertexBufferD3D* FindBuffer(int count, uint32_t format, uint32_t stride) {
  for (auto& vb : g_batch.buffers) {
    // A format id forgotten and given again may name another layout: the
    // stride must match too.
    if (vb->format == format && vb->stride == stride && vb->capacity - vb->writePosition >= count &&
        vb->lastUseFrame + 3 < g_batch.frame)
      return vb.get();
  }
  return NewBuffer(format, count);
}

}  // namespace

bool CVertexBufferD3D::Create(uint32_t vertexFormat, int vertexCapacity, uint32_t createFlags) {
  gfx::Device* device = Graphics_Device();
  format = vertexFormat;
  stride = VertexBatch_Stride(vertexFormat);
  capacity = vertexCapacity;
  lastUseFrame = 0;
  flags = 0;
  buffer = 0;
  size_t bytes = static_cast<size_t>(vertexCapacity) * stride;
  // An id format has no FVF bits to give the device; its layout is set by declaration when
  // drawing.
  uint32_t fvf = (vertexFormat & kVertexFormatIdBit) ? 0 : vertexFormat;
  if (device && stride != 0 && vertexCapacity > 0) {
    bool dynamic = createFlags & kDynamic;
    buffer = dynamic ? device->CreateVertexBuffer(bytes, gfx::Usage_Dynamic, fvf, gfx::Pool::SystemMemory)
                     : device->CreateVertexBuffer(bytes, gfx::Usage_WriteOnly, fvf, gfx::Pool::Managed);
    if (buffer != 0 && dynamic) flags |= kDynamic;
    // The fallback buffer does not get kDynamic, so Lock never asks for discard or no-overwrite on
    // it.
    if (buffer == 0) buffer = device->CreateVertexBuffer(bytes, gfx::Usage_WriteOnly, fvf, gfx::Pool::Default);
  }
  if (buffer == 0) {
    Error_ReportRuntime(ErrorSeverity::kAbort, kCreateFailed);
    return false;
  }
  return true;
}

// Maps everything from the write position to the end of the buffer, and makes that position the
// start of the batch. While already locked it returns the same pointer again, which is the batch's
// start and not the next free vertex.
void* CVertexBufferD3D::Lock() {
  if (flags & kLocked) return lockPointer;
  gfx::Device* device = Graphics_Device();
  if (!device || buffer == 0) return nullptr;
  size_t offset = static_cast<size_t>(writePosition) * stride;
  size_t length = static_cast<size_t>(capacity) * stride - offset;
  uint32_t lockFlags;
  if (!(flags & kWrittenThisFrame)) {
    lockFlags = (flags & kDynamic) ? gfx::Lock_Discard : gfx::Lock_None;
  } else if (!(flags & kDynamic)) {
    lockFlags = gfx::Lock_None;
  } else {
    // Past offset 0, earlier draws of this frame may still read the vertices before it.
    // No-overwrite keeps them, where a discard would throw them away.
    lockFlags = offset > 0 ? gfx::Lock_NoOverwrite : gfx::Lock_Discard;
  }
  void* p = device->LockVertexBuffer(buffer, offset, length, lockFlags);
  if (!p) return nullptr;
  flags |= kWrittenThisFrame | kLocked;
  batchStart = writePosition;
  lockPointer = static_cast<uint8_t*>(p);
  return p;
}

void CVertexBufferD3D::Unlock() {
  if (!(flags & kLocked)) return;
  if (gfx::Device* device = Graphics_Device()) device->UnlockVertexBuffer(buffer);
  flags &= ~kLocked;
  lockPointer = nullptr;
}

// Replaces the contents from the first vertex on, cutting bytes beyond the capacity. It does
// nothing while the buffer is locked, and leaves the write position alone.
void CVertexBufferD3D::Upload(const void* bytes, size_t byteCount) {
  gfx::Device* device = Graphics_Device();
  if ((flags & kLocked) || !bytes || !device || buffer == 0) return;
  size_t length = std::min(byteCount, static_cast<size_t>(capacity) * stride);
  void* p = device->LockVertexBuffer(buffer, 0, length, (flags & kDynamic) ? gfx::Lock_Discard : gfx::Lock_None);
  if (!p) {
    Error_ReportRuntime(ErrorSeverity::kError, "Error: Could not update vertex buffer");
    return;
  }
  std::memcpy(p, bytes, length);
  if (!device->UnlockVertexBuffer(buffer))
    Error_ReportRuntime(ErrorSeverity::kError, "Error: Could not unlock vertex buffer");
}

void CVertexBufferD3D::Release() {
  Unlock();
  if (gfx::Device* device = Graphics_Device(); device && buffer != 0) device->ReleaseVertexBuffer(buffer);
  buffer = 0;
}

// Bytes per vertex, summed from the format's bits: position, diffuse and one texture coordinate
// give 12 + 4 + 8 = 24. An id that the lookup does not know gives 0, which Create and Reserve
// treat as failure.
uint32_t VertexBatch_Stride(uint32_t format) {
  if (format & kVertexFormatIdBit) {
    VertexFormatInfo info;
    return LookupFormat(format, &info) ? info.stride : 0;
  }
  uint32_t stride = 0;
  if (format & gfx::FVF_XYZ) stride += 12;
  if (format & gfx::FVF_XYZRHW) stride += 16;
  if (format & gfx::FVF_Normal) stride += 12;
  if (format & gfx::FVF_Diffuse) stride += 4;
  if (format & gfx::FVF_Tex1) stride += 8;
  return stride;
}

void* VertexBatch_Reserve(int kind, gfx::TextureHandle texture, uint32_t sizeOrFormat, int count) {
  if (count < 0) return nullptr;
  BatcherState& b = g_batch;
  CVertexBufferD3D* vb = b.open;
  // Only a vertex size extends a batch, and only one whose layout is the
  // open buffer's: a named format always draws as a batch of its own.
  bool isSize = sizeOrFormat == 16 || sizeOrFormat == 24 || sizeOrFormat == 36;
  // Strips and fans never extend, since joining two would connect their shapes. A dirty render
  // state also ends the batch: the vertices already gathered must be drawn before the new state
  // takes effect.
  if (!(b.kind >= 0 && vb && kind == b.kind && texture == b.texture && isSize && sizeOrFormat == b.stride &&
        FormatForSize(sizeOrFormat) == vb->format &&
        !IsStripOrFan(kind) && vb->writePosition + count <= vb->capacity && !g_RenderStateCache.AnyDirty())) {
    VertexBatch_Flush();
    uint32_t format = FormatForSize(sizeOrFormat);
    uint32_t stride = VertexBatch_Stride(format);
    if (stride == 0) return nullptr;
    vb = FindBuffer(count, format, stride);
    if (!vb || !vb->Lock()) return nullptr;
    b.open = vb;
    b.kind = kind;
    b.texture = texture;
    b.stride = stride;
  }
  // The lock pointer stands at the batch's start, so the offset counts from there. With batchStart
  // 100, writePosition 106 and stride 24, the caller gets lockPointer + 144.
  uint8_t* p = vb->lockPointer + static_cast<size_t>(vb->writePosition - vb->batchStart) * vb->stride;
  vb->writePosition += count;
  return p;
}

void VertexBatch_Unreserve(int count) {
  CVertexBufferD3D* vb = g_batch.open;
  if (g_batch.kind < 0 || !vb || count <= 0) return;
  // Never goes back past the batch's start, where earlier batches' vertices lie: with batchStart
  // 100 and writePosition 106, giving back 10 takes off only 6.
  vb->writePosition -= std::min(count, vb->writePosition - vb->batchStart);
}

namespace {

// Primitives n vertices make; another kind draws as points.
int PrimitiveCount(int kind, int n, gfx::PrimitiveType* type) {
  *type = static_cast<gfx::PrimitiveType>(kind);
  // Leftover vertices are dropped: 7 in a triangle list make 2 triangles. Strips and fans share
  // vertices, so 5 make 3 triangles, and too few give zero or less, which callers must check.
  switch (kind) {
    case gfx::Prim_PointList: return n;
    case gfx::Prim_LineList: return n / 2;
    case gfx::Prim_LineStrip: return n - 1;
    case gfx::Prim_TriangleList: return n / 3;
    case gfx::Prim_TriangleStrip:
    case gfx::Prim_TriangleFan: return n - 2;
  }
  *type = gfx::Prim_PointList;
  return n;
}

void BindFormat(gfx::Device* device, uint32_t format) {
  if (format & kVertexFormatIdBit) {
    VertexFormatInfo info;
    LookupFormat(format, &info);
    device->SetFVF(0);
    device->SetVertexDeclaration(info.declaration);
  } else {
    device->SetFVF(format);
  }
}

}  // namespace

void VertexBatch_DrawBuffer(CVertexBufferD3D& vb, int kind, int n, gfx::TextureHandle texture) {
  gfx::Device* device = Graphics_Device();
  if (!device || vb.buffer == 0 || n <= 0) return;
  // Pending vertices go first to keep the drawing order, and this also sends waiting render states
  // to the device. It must precede SetTexture, because the flush binds the batch's own texture.
  VertexBatch_Flush();
  device->SetTexture(RenderState_BaseTextureStage(), texture);
  gfx::PrimitiveType type;
  int count = PrimitiveCount(kind, std::min(n, vb.capacity), &type);
  if (count < 1) return;
  vb.Unlock();
  BindFormat(device, vb.format);
  device->SetStreamSource(0, vb.buffer, 0, vb.stride);
  device->DrawPrimitive(type, 0, count);
  ++g_batch.batchCount;
}

void VertexBatch_Draw(int kind, int n) {
  CVertexBufferD3D* vb = g_batch.open;
  gfx::Device* device = Graphics_Device();
  if (!vb || !device) return;
  // Unlocked even when nothing is drawn, so the next lock starts a fresh
  // batch instead of dragging leftover vertices into it.
  vb->Unlock();
  gfx::PrimitiveType type;
  int count = PrimitiveCount(kind, n, &type);
  if (count < 1) return;
  BindFormat(device, vb->format);
  // The byte offset makes the batch's first vertex number 0 of the draw: batchStart 100 with
  // stride 24 gives 2400.
  device->SetStreamSource(0, vb->buffer, static_cast<size_t>(vb->batchStart) * vb->stride, vb->stride);
  device->DrawPrimitive(type, 0, count);
  ++g_batch.batchCount;
}

// Draws the open batch, if there is one, and only then applies the waiting render states, so they
// affect later vertices alone. The states are applied even when no batch is open.
void VertexBatch_Flush() {
  BatcherState& b = g_batch;
  if (b.kind >= 0 && b.open) {
    gfx::Device* device = Graphics_Device();
    if (const int stage = RenderState_BaseTextureStage(); device && stage >= 0) device->SetTexture(stage, b.texture);
    VertexBatch_Draw(b.kind, b.open->writePosition - b.open->batchStart);
    // Marks the buffer as full, so the next batch that needs room takes another one. BeginFrame
    // rewinds it.
    if (b.perBatchFlush) b.open->writePosition = b.open->capacity;
  }
  b.open = nullptr;
  b.kind = -1;
  g_RenderStateCache.Flush();
}

void VertexBatch_BeginFrame() {
  for (auto& vb : g_batch.buffers) {
    vb->Unlock();
    if (vb->flags & CVertexBufferD3D::kWrittenThisFrame) {
      vb->writePosition = 0;
      vb->lastUseFrame = g_batch.frame;
      vb->flags &= ~CVertexBufferD3D::kWrittenThisFrame;
    }
  }
  ++g_batch.frame;
  g_batch.open = nullptr;
  g_batch.kind = -1;
  // Affects only buffers created from now on, and stays at 4096 after the mode is switched off,
  // until ReleaseAll restores the default.
  if (g_batch.perBatchFlush) g_batch.minimumCapacity = 4096;
}

int VertexBatch_Count() { return g_batch.batchCount; }
void VertexBatch_ResetCount() { g_batch.batchCount = 0; }
void VertexBatch_SetPerBatchFlush(bool on) { g_batch.perBatchFlush = on; }
size_t VertexBatch_BufferCount() { return g_batch.buffers.size(); }
void VertexBatch_SetFormatLookup(VertexFormatLookup lookup) { g_batch.lookup = lookup; }

// Ends the device buffers first, then resets the whole state, including the counter, the frame
// number and the per-batch mode. The open batch is dropped undrawn, and pointers from Reserve are
// no longer valid. The format lookup is kept, so id formats can still be resolved afterwards.
void VertexBatch_ReleaseAll() {
  for (auto& vb : g_batch.buffers) vb->Release();
  VertexFormatLookup lookup = g_batch.lookup;
  g_batch = BatcherState();
  g_batch.lookup = lookup;
}
