/*
 * Turns drawing primitives into three plain vertex lists and draws them from vertex buffers that
 * are built on demand. AddPrimitive unrolls strips and fans and passes each vertex through Append,
 * while Draw uploads a list that has no buffer yet and reuses that buffer afterwards. The CPU
 * vertices stay the master copy, so a change to them has to drop the buffer made from them. The
 * texture is looked up from textureKey on each draw.
 */
#include "graphics/recorder.h"

#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "graphics/textures.h"

namespace {

// These values index lists_, and kTypes and kPerPrimitive in Draw follow the same order, as do the
// header's accessors.
enum ListIndex { kTriangles = 0, kLines = 1, kPoints = 2 };

}  // namespace

// -1 has to be tested first, since it also lies below the page threshold and would otherwise be
// looked up as a table index.
TextureD3D* Recorder_ResolveTexture(int32_t value) {
  if (value == -1) return nullptr;
  if (value < kRecorderPageThreshold) return Texture_GetD3D(value);
  const TexturePageEntry* entry = TPage_FromHandle(value);
  return entry ? Texture_GetD3D(entry->texture) : nullptr;
}

void CGraphicsRecorder::Append(List& list, const VertexPosNormalColourUV& v) {
  if (list.vertices.size() >= size_t(kRecorderMaxVertices)) return;
  // Draw takes its count from the vertices but uploads only when hasBuffer is false, so a buffer
  // kept here would be shorter than the count drawn from it.
  if (list.hasBuffer) {
    list.buffer.Release();
    list.hasBuffer = false;
  }
  list.vertices.push_back(v);
}

void CGraphicsRecorder::AddPrimitive(int kind, int count, const VertexPosNormalColourUV* v) {
  if (count <= 0 || !v) return;
  List& triangles = lists_[kTriangles];
  List& lines = lists_[kLines];
  // Whole primitives only, and a list never goes past its limit mid-way.
  auto room = [](const List& l, int n) { return l.vertices.size() + size_t(n) <= size_t(kRecorderMaxVertices); };
  switch (kind) {
    case gfx::Prim_LineList:
      // An odd last vertex is left out of the sum: 5 vertices need room for 4 and give two
      // segments.
      if (!room(lines, count - count % 2)) return;
      for (int i = 0; i + 1 < count; i += 2) {
        Append(lines, v[i]);
        Append(lines, v[i + 1]);
      }
      break;
    case gfx::Prim_LineStrip:
      if (count < 2 || !room(lines, 2 * (count - 1))) return;
      for (int i = 0; i + 1 < count; ++i) {
        Append(lines, v[i]);
        Append(lines, v[i + 1]);
      }
      break;
    case gfx::Prim_TriangleList:
      if (!room(triangles, count - count % 3)) return;
      for (int i = 0; i + 2 < count; i += 3) {
        Append(triangles, v[i]);
        Append(triangles, v[i + 1]);
        Append(triangles, v[i + 2]);
      }
      break;
    case gfx::Prim_TriangleStrip:
      if (count < 3 || !room(triangles, 3 * (count - 2))) return;
      // Vertices 0 to 3 give the triangles (0,1,2) and (3,2,1).
      for (int i = 0; i + 2 < count; ++i) {
        // Every other triangle is turned round, so all keep one winding.
        const bool even = (i % 2) == 0;
        Append(triangles, even ? v[i] : v[i + 2]);
        Append(triangles, v[i + 1]);
        Append(triangles, even ? v[i + 2] : v[i]);
      }
      break;
    case gfx::Prim_TriangleFan:
      if (count < 3 || !room(triangles, 3 * (count - 2))) return;
      // Five vertices give (0,1,2), (0,2,3) and (0,3,4), the 9 entries that room was asked for.
      for (int i = 1; i + 1 < count; ++i) {
        Append(triangles, v[0]);
        Append(triangles, v[i]);
        Append(triangles, v[i + 1]);
      }
      break;
    default:
      if (!room(lists_[kPoints], count)) return;
      for (int i = 0; i < count; ++i) Append(lists_[kPoints], v[i]);
      break;
  }
}

void CGraphicsRecorder::Recolour(uint32_t colour) {
  const uint32_t c = colour & ~1u;
  for (List& list : lists_) {
    for (VertexPosNormalColourUV& v : list.vertices) {
      if (v.colour == colourKey) v.colour = c;
    }
  }
  FreeBuffers();
  // Set only after the loop, which still compares against the old key. A vertex already coloured c
  // on its own account joins the keyed ones from here on.
  colourKey = c;
}

void CGraphicsRecorder::FreeBuffers() {
  for (List& list : lists_) {
    if (list.hasBuffer) list.buffer.Release();
    list.hasBuffer = false;
  }
}

void CGraphicsRecorder::Release() {
  FreeBuffers();
  for (List& list : lists_) {
    // clear() alone would keep the capacity allocated.
    list.vertices.clear();
    list.vertices.shrink_to_fit();
  }
}

void CGraphicsRecorder::Draw(float x, float y, float z) {
  gfx::Device* device = Graphics_Device();
  // Also closes the open batch, so the next reservation sets its own stream
  // source and format again.
  VertexBatch_Flush();
  if (!device) return;
  Matrix world, translation, moved;
  Matrix_Get(MATRIX_WORLD, &world);
  Matrix_Identity(&translation);
  translation.m[3][0] = x;
  translation.m[3][1] = y;
  translation.m[3][2] = z;
  Matrix_Multiply(&moved, translation, world);
  Matrix_Set(MATRIX_WORLD, moved);
  const bool repeat = RenderState_GetRepeat();
  RenderState_SetRepeat(true);
  VertexBatch_Flush();
  TextureD3D_SetStage(RenderState_BaseTextureStage(), Recorder_ResolveTexture(textureKey));

  static constexpr gfx::PrimitiveType kTypes[3] = {gfx::Prim_TriangleList, gfx::Prim_LineList, gfx::Prim_PointList};
  static constexpr int kPerPrimitive[3] = {3, 2, 1};
  for (int i = 0; i < 3; ++i) {
    List& list = lists_[i];
    const int count = int(list.vertices.size());
    if (count == 0) continue;
    if (!list.hasBuffer) {
      list.vertices.shrink_to_fit();
      // On failure hasBuffer stays false, so the next draw tries again. The loop goes on rather
      // than returning, so the other lists are drawn and the repeat state and world matrix are
      // still restored.
      if (!list.buffer.Create(kFVF_PosNormalColourUV, count, 0)) continue;
      list.buffer.Upload(list.vertices.data(), list.vertices.size() * sizeof(VertexPosNormalColourUV));
      list.hasBuffer = true;
    }
    const int primitives = count / kPerPrimitive[i];
    if (primitives < 1) continue;
    device->SetStreamSource(0, list.buffer.buffer, 0, sizeof(VertexPosNormalColourUV));
    device->SetFVF(kFVF_PosNormalColourUV);
    device->DrawPrimitive(kTypes[i], 0, primitives);
  }

  RenderState_SetRepeat(repeat);
  Matrix_Set(MATRIX_WORLD, world);
}
