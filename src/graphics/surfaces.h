// Surfaces: off-screen images scripts draw into and then draw, copy or save.
// Each owns one render-target entry of the texture table. Scripts hold a
// surface as an index into the surface table; every use checks it.
#pragma once
#include <cstdint>
#include <memory>

class TBitmap;
struct TextureD3D;

struct SurfaceEntry {
  int32_t texture = -1;  // texture-table index; -1 once freed
  int32_t width = 0, height = 0;
  bool inUse = false;
};

constexpr int kSurfaceTargetSlots = 4;

// A new surface of this size, reusing a freed id first; -1 when a side is
// below 1 or beyond what a texture can hold, or the texture cannot be made.
int Surface_Create(int width, int height);
bool Surface_Exists(int id);
// -1 for a bad id.
int Surface_GetWidth(int id);
int Surface_GetHeight(int id);
int Surface_GetTexture(int id);
// A bad id is ignored. A surface set as a target is reset first, so drawing
// never goes to a texture that is gone.
void Surface_Free(int id);
// Every surface; render targets do not survive a device reset.
void Surface_FreeAll();
// Records in the table, in use or not.
int Surface_Count();

bool Surface_SetTarget(int id);
bool Surface_SetTargetExt(int slot, int id);
bool Surface_ResetTarget();
// The surface on a target slot, -1 for none.
int Surface_TargetOf(int slot);
// Whether the surface is on any target slot.
bool Surface_IsTarget(int id);

// Each draws nothing for a bad id. Angles are in degrees. A surface drawn
// while it is a target is drawn from a copy taken at the call, as sampling
// the texture being written gives undefined pixels.
void Surface_Draw(int id, float x, float y);
void Surface_DrawExt(int id, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                     float alpha);
void Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha);
void Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xScale,
                      float yScale, uint32_t colour, float alpha);
void Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xScale,
                         float yScale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                         uint32_t colour4, float alpha);
void Surface_DrawTiled(int id, float x, float y, float xScale, float yScale, bool tileH, bool tileV, float viewLeft,
                       float viewTop, float viewWidth, float viewHeight, uint32_t colour, float alpha);

// The rectangle as a new 32-bit bitmap of width x height (outside the
// surface reads 0); null without a device, for a bad id or a failed read.
std::unique_ptr<TBitmap> Surface_GetBitmap(int id, int x, int y, int width, int height);
// One pixel as 0xAARRGGBB; 0 when it cannot be read.
uint32_t Surface_GetPixel(int id, int x, int y);

// Copies a rectangle between textures, clipped to both. False when the
// device refuses; an empty rectangle copies nothing and is no failure.
bool Graphics_CopyTextureRect(TextureD3D* destination, int destinationX, int destinationY, TextureD3D* source,
                              int sourceX, int sourceY, int width, int height);

// A view with a surface is drawn into it: the targets are saved and the
// surface's texture made target 0. False when the surface cannot be used.
// Until the pop the surface counts as a target: drawn from a copy, and
// freeing it restores the targets first.
bool Surface_PushViewTarget(int id);
// Nothing when no view target is set (or it was freed meanwhile).
void Surface_PopViewTarget();

// The frame's end has unwound every target: no slot holds a surface.
void Surface_ForgetTargets();
// The table and target state at their start, freeing every surface.
void Surface_Reset();
// The table forgotten without freeing: the texture table was emptied under it.
void Surface_DropAll();
