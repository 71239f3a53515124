#include "graphics/surfaces.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/batching.h"
#include "graphics/bitmap.h"
#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "graphics/render_targets.h"
#include "graphics/textures.h"
#include "graphics/viewport.h"

namespace {

constexpr float kDegreesToRadians = 0.01745329238f;

struct TargetState {
  int slots[kSurfaceTargetSlots] = {-1, -1, -1, -1};
  bool drawing = false;
  int viewport[4] = {};
  ViewProjectionArgs projection;
};

std::vector<SurfaceEntry> g_surfaces;
TargetState g_target;
// The surface a view is being drawn into, -1 for none.
int g_viewTarget = -1;
// A copy of a surface that is drawn while it is a target; kept for reuse.
int g_scratch = -1;

SurfaceEntry* Find(int id) {
  if (id < 0 || size_t(id) >= g_surfaces.size() || !g_surfaces[size_t(id)].inUse) return nullptr;
  return &g_surfaces[size_t(id)];
}

void FreeScratch() {
  if (g_scratch >= 0) Texture_Free(g_scratch);
  g_scratch = -1;
}

// The texture a draw of the surface samples: its own, or a copy of it when
// drawing goes into it right now. -1 when neither can be had.
int DrawSource(const SurfaceEntry& s, int id) {
  if (!Surface_IsTarget(id)) return s.texture;
  gfx::Device* device = Graphics_Device();
  TextureD3D* own = Texture_GetD3D(s.texture);
  if (!device || !own || !own->texture) return -1;
  // Quads already batched from the copy are drawn before it changes.
  VertexBatch_Flush();
  TextureD3D* copy = Texture_GetD3D(g_scratch);
  if (!copy || copy->Width() != own->Width() || copy->Height() != own->Height()) {
    FreeScratch();
    g_scratch = Texture_CreateRenderTarget(s.width, s.height, true);
    copy = Texture_GetD3D(g_scratch);
    if (!copy || !copy->texture) {
      FreeScratch();
      return -1;
    }
  }
  std::vector<uint32_t> pixels(size_t(s.width) * size_t(s.height));
  if (!device->ReadPixels(own->texture, 0, 0, s.width, s.height, pixels.data())) return -1;
  if (!device->UpdateTexture(copy->texture, 0, 0, s.width, s.height, pixels.data(), s.width)) return -1;
  return g_scratch;
}

void ForgetScriptTargets() {
  for (int& slot : g_target.slots) slot = -1;
  g_target.drawing = false;
}

void RestoreView() {
  Graphics_SetViewport(g_target.viewport[0], g_target.viewport[1], g_target.viewport[2], g_target.viewport[3]);
  const ViewProjectionArgs& p = g_target.projection;
  Graphics_SetViewProjection(p.x, p.y, p.width, p.height, p.angle);
}

}  // namespace

int Surface_Create(int width, int height) {
  const int most = Texture_GetMaxSize();
  if (width < 1 || height < 1 || width > most || height > most) return -1;
  size_t id = 0;
  while (id < g_surfaces.size() && g_surfaces[id].inUse) ++id;
  const int texture = Texture_CreateRenderTarget(width, height, true);
  if (texture < 0) return -1;
  if (id == g_surfaces.size()) g_surfaces.emplace_back();
  g_surfaces[id] = SurfaceEntry{texture, width, height, true};
  return int(id);
}

bool Surface_Exists(int id) { return Find(id) != nullptr; }

int Surface_GetWidth(int id) {
  const SurfaceEntry* s = Find(id);
  return s ? s->width : -1;
}

int Surface_GetHeight(int id) {
  const SurfaceEntry* s = Find(id);
  return s ? s->height : -1;
}

int Surface_GetTexture(int id) {
  const SurfaceEntry* s = Find(id);
  return s ? s->texture : -1;
}

int Surface_Count() { return int(g_surfaces.size()); }

void Surface_Free(int id) {
  SurfaceEntry* s = Find(id);
  if (!s) return;
  VertexBatch_Flush();
  // The previous target comes back before the texture drawing goes to is freed.
  if (id == g_viewTarget) Surface_PopViewTarget();
  if (Surface_IsTarget(id) && !Surface_ResetTarget()) {
    // Without a device nothing can be restored; the slots still forget it.
    Surface_ForgetTargets();
  }
  Texture_Free(s->texture);
  s->texture = -1;
  s->inUse = false;
}

void Surface_FreeAll() {
  for (size_t i = 0; i < g_surfaces.size(); ++i) Surface_Free(int(i));
  FreeScratch();
}

bool Surface_SetTarget(int id) { return Surface_SetTargetExt(0, id); }

bool Surface_SetTargetExt(int slot, int id) {
  if (slot < 0 || slot >= kSurfaceTargetSlots || !Graphics_Device()) return false;
  const SurfaceEntry* s = Find(id);
  if (!s) return false;
  TextureD3D* texture = Texture_GetD3D(s->texture);
  if (!texture || !texture->texture) return false;
  VertexBatch_Flush();
  if (g_target.slots[slot] == id) return true;
  if (slot == 0 && g_target.slots[0] != -1) Surface_ResetTarget();
  // One saved record per redirection, whichever slot starts it, so that the
  // one reset restores exactly what was there before.
  const bool first = !g_target.drawing;
  if (first) {
    Graphics_GetViewport(&g_target.viewport[0], &g_target.viewport[1], &g_target.viewport[2], &g_target.viewport[3]);
    g_target.projection = Graphics_LastViewProjection();
    if (!RenderTarget_Push()) return false;
  }
  if (!RenderTarget_Set(slot, texture->texture)) {
    if (first) RenderTarget_Pop();
    return false;
  }
  texture->flags |= kTextureFlagRenderTarget;
  if (slot == 0) {
    Graphics_SetViewProjection(0, 0, float(s->width), float(s->height), 0);
    Graphics_SetViewport(0, 0, s->width, s->height);
  }
  g_target.slots[slot] = id;
  g_target.drawing = true;
  return true;
}

bool Surface_ResetTarget() {
  if (!Graphics_Device()) return false;
  // Nothing redirected: popping now would take the frame's own record.
  if (!g_target.drawing) return false;
  VertexBatch_Flush();
  if (!RenderTarget_Pop()) return false;
  RestoreView();
  // Only the script's own redirection ends: a view's surface under it stays
  // the base until the view is done.
  ForgetScriptTargets();
  return true;
}

int Surface_TargetOf(int slot) { return slot >= 0 && slot < kSurfaceTargetSlots ? g_target.slots[slot] : -1; }

bool Surface_IsTarget(int id) {
  if (id < 0) return false;
  if (id == g_viewTarget) return true;
  for (int s : g_target.slots)
    if (s == id) return true;
  return false;
}

void Surface_Draw(int id, float x, float y) {
  const SurfaceEntry* s = Find(id);
  if (!s) return;
  Texture_Draw(DrawSource(*s, id), x, y);
}

void Surface_DrawExt(int id, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                     float alpha) {
  const SurfaceEntry* s = Find(id);
  if (!s) return;
  Texture_DrawExt(DrawSource(*s, id), 0, 0, x, y, xScale, yScale, angle * kDegreesToRadians, colour, alpha);
}

void Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha) {
  const SurfaceEntry* s = Find(id);
  if (!s || !(width > 0) || !(height > 0) || s->width <= 0 || s->height <= 0) return;
  Texture_DrawExt(DrawSource(*s, id), 0, 0, x, y, width / float(s->width), height / float(s->height), 0, colour,
                  alpha);
}

void Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xScale,
                      float yScale, uint32_t colour, float alpha) {
  const SurfaceEntry* s = Find(id);
  if (!s) return;
  Texture_DrawPart(DrawSource(*s, id), left, top, width, height, x, y, xScale, yScale, 0, colour, alpha);
}

void Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xScale,
                         float yScale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                         uint32_t colour4, float alpha) {
  const SurfaceEntry* s = Find(id);
  if (!s) return;
  Texture_DrawGeneral(DrawSource(*s, id), left, top, width, height, x, y, xScale, yScale, angle * kDegreesToRadians,
                      colour1, colour2, colour3, colour4, alpha);
}

void Surface_DrawTiled(int id, float x, float y, float xScale, float yScale, bool tileH, bool tileV, float viewLeft,
                       float viewTop, float viewWidth, float viewHeight, uint32_t colour, float alpha) {
  const SurfaceEntry* s = Find(id);
  if (!s) return;
  Texture_DrawTiled(DrawSource(*s, id), 0, 0, x, y, xScale, yScale, tileH, tileV, viewLeft, viewTop, viewWidth,
                    viewHeight, colour, alpha);
}

std::unique_ptr<TBitmap> Surface_GetBitmap(int id, int x, int y, int width, int height) {
  const SurfaceEntry* s = Find(id);
  if (!s || !Graphics_Device()) return nullptr;
  // A rectangle no texture could hold is a hostile size, not an image.
  if (width > Texture_GetMaxSize() || height > Texture_GetMaxSize()) return nullptr;
  std::vector<uint32_t> pixels;
  if (!Graphics_ReadTexturePixels(Texture_GetD3D(s->texture), x, y, width, height, &pixels)) return nullptr;
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(kBitmap32);
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  for (int row = 0; row < height; ++row) {
    uint8_t* address = nullptr;
    int stride = 0;
    if (!bitmap->Lock(row, &address, &stride) || !address) return nullptr;
    std::memcpy(address, pixels.data() + size_t(row) * size_t(width), size_t(width) * 4);
  }
  return bitmap;
}

uint32_t Surface_GetPixel(int id, int x, int y) {
  const SurfaceEntry* s = Find(id);
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0;
  std::vector<uint32_t> pixel;
  if (!Graphics_ReadTexturePixels(Texture_GetD3D(s->texture), x, y, 1, 1, &pixel)) return 0;
  return pixel[0];
}

bool Graphics_CopyTextureRect(TextureD3D* destination, int destinationX, int destinationY, TextureD3D* source,
                              int sourceX, int sourceY, int width, int height) {
  gfx::Device* device = Graphics_Device();
  if (!device || !destination || !source || !destination->texture || !source->texture) return false;
  VertexBatch_Flush();
  // In 64 bits: corners and sizes at the ends of the int range neither
  // negate nor add past it.
  int64_t dx = destinationX, dy = destinationY, w = width, h = height;
  int64_t sx = std::max(sourceX, 0), sy = std::max(sourceY, 0);
  // A destination left of or above the texture loses what falls outside.
  if (dx < 0) {
    w += dx;
    sx -= dx;
    dx = 0;
  }
  if (dy < 0) {
    h += dy;
    sy -= dy;
    dy = 0;
  }
  w = std::min({w, destination->Width() - dx, source->Width() - sx});
  h = std::min({h, destination->Height() - dy, source->Height() - sy});
  if (w <= 0 || h <= 0) return true;
  // Now within both textures, so every value fits an int.
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  if (!device->ReadPixels(source->texture, int(sx), int(sy), int(w), int(h), pixels.data())) return false;
  return device->UpdateTexture(destination->texture, int(dx), int(dy), int(w), int(h), pixels.data(), int(w));
}

bool Surface_PushViewTarget(int id) {
  const SurfaceEntry* s = Find(id);
  TextureD3D* texture = s ? Texture_GetD3D(s->texture) : nullptr;
  if (!texture || !texture->texture || !Graphics_Device()) return false;
  VertexBatch_Flush();
  // A target a draw event left set is undone, as it would be at the frame's end.
  if (g_target.drawing) Surface_ResetTarget();
  if (!RenderTarget_Push()) return false;
  if (!RenderTarget_Set(0, texture->texture)) {
    RenderTarget_Pop();
    return false;
  }
  texture->flags |= kTextureFlagRenderTarget;
  g_viewTarget = id;
  return true;
}

void Surface_PopViewTarget() {
  if (g_viewTarget < 0) return;
  VertexBatch_Flush();
  // A target the view's draw events left set sits on top of the view's
  // record: it goes first, so the pop below brings back what the view found.
  if (g_target.drawing && !Surface_ResetTarget()) ForgetScriptTargets();
  RenderTarget_Pop();
  g_viewTarget = -1;
}

void Surface_ForgetTargets() {
  ForgetScriptTargets();
  g_viewTarget = -1;
}

void Surface_Reset() {
  Surface_FreeAll();
  g_surfaces.clear();
  g_target = TargetState{};
  g_viewTarget = -1;
}

void Surface_DropAll() {
  g_surfaces.clear();
  g_target = TargetState{};
  g_viewTarget = -1;
  g_scratch = -1;
}
