// The sprite built-ins of the resource group besides loading from files:
// the getters and setters, collision masks, sprites made from the screen,
// and surfaces, deleting, duplicating, assigning and merging, and saving
// frames as PNG files.
#include <memory>
#include <optional>
#include <vector>

#include "graphics/frame.h"
#include "graphics/image_codecs.h"
#include "graphics/surfaces.h"
#include "graphics/textures.h"
#include "script/bind.h"
#include "script/console.h"
#include "script/errors.h"
#include "sprites/resource_group.h"
#include "sprites/sprites.h"

namespace {
namespace sprite_builtins_local {

using arg::Flag;
using arg::HalfFlag;
using arg::Rounded;
using arg::Unused;

void Report(const char* message) { Error_ReportRuntime(ErrorSeverity::kError, message); }

// ---- Getters ----------------------------------------------------------------------------

const char* SpriteName(Rounded index) { return Sprite_GetName(index); }
bool SpriteExists(Rounded index) { return Sprite_Exists(index); }

// A field of the sprite, -1 for one that does not exist.
template <auto Field>
double SpriteField(Rounded index) {
  const CSprite* s = Sprite_Get(index);
  return s ? double(s->*Field) : -1.0;
}

// ---- Setters ----------------------------------------------------------------------------

// Instances showing the sprite take the change at their next box. The
// radius follows the origin: drawing culls by it, and an old one would hide
// a sprite whose frame now reaches into the view from farther away.
void SpriteSetOffset(Rounded index, Rounded x, Rounded y) {
  CSprite* s = Sprite_Get(index);
  if (!s) return;
  s->xOrigin = x;
  s->yOrigin = y;
  s->ComputeRadius();
  Sprite_MarkInstances(index);
}

void SpriteSetBboxMode(Rounded index, Rounded mode) {
  CSprite* s = Sprite_Get(index);
  if (!s) return;
  s->SetBoundingBoxMode(mode);
  Sprite_MarkInstances(index);
}

void SpriteSetBbox(Rounded index, Rounded left, Rounded top, Rounded right, Rounded bottom) {
  CSprite* s = Sprite_Get(index);
  if (!s) return;
  s->SetBoundingBox(left, top, right, bottom);
  Sprite_MarkInstances(index);
}

void SpriteSetPrecise(Rounded index, HalfFlag precise) {
  CSprite* s = Sprite_Get(index);
  if (!s) return;
  s->SetPrecise(precise);
  Sprite_MarkInstances(index);
}

void SpriteSetAlphaFromSprite(Rounded index, Rounded other) {
  CSprite* s = Sprite_Get(index);
  const CSprite* o = Sprite_Get(other);
  if (s && o) s->SetAlphaFromSprite(*o);
}

// The box may change with the masks, so instances are marked here too.
void SpriteCollisionMask(Rounded index, Flag separate, Rounded boxMode, Rounded left, Rounded top, Rounded right,
                         Rounded bottom, Rounded kind, Rounded tolerance) {
  CSprite* s = Sprite_Get(index);
  if (!s) return Report("Trying to save non-existing sprite bitmap.");
  s->precise = true;
  s->CreateMaskExt(separate, boxMode, left, top, right, bottom, kind, tolerance);
  Sprite_MarkInstances(index);
}

// Texture caches of other platforms: nothing to do here.
int CacheSize(Unused, Unused) { return 0; }
int CacheSizeExt(Unused, Unused, Unused) { return 0; }

const NamedBuiltin kQueryBuiltins[] = {
    Bind<SpriteName>("sprite_name"),
    Bind<SpriteExists>("sprite_exists"),
    Bind<SpriteName>("sprite_get_name"),
    Bind<SpriteField<&CSprite::frameCount>>("sprite_get_number"),
    Bind<SpriteField<&CSprite::width>>("sprite_get_width"),
    Bind<SpriteField<&CSprite::height>>("sprite_get_height"),
    Bind<SpriteField<&CSprite::transparent>>("sprite_get_transparent"),
    Bind<SpriteField<&CSprite::smooth>>("sprite_get_smooth"),
    Bind<SpriteField<&CSprite::preload>>("sprite_get_preload"),
    Bind<SpriteField<&CSprite::xOrigin>>("sprite_get_xoffset"),
    Bind<SpriteField<&CSprite::yOrigin>>("sprite_get_yoffset"),
    Bind<SpriteField<&CSprite::bboxMode>>("sprite_get_bbox_mode"),
    Bind<SpriteField<&CSprite::bboxLeft>>("sprite_get_bbox_left"),
    Bind<SpriteField<&CSprite::bboxRight>>("sprite_get_bbox_right"),
    Bind<SpriteField<&CSprite::bboxTop>>("sprite_get_bbox_top"),
    Bind<SpriteField<&CSprite::bboxBottom>>("sprite_get_bbox_bottom"),
    Bind<SpriteField<&CSprite::precise>>("sprite_get_precise"),
    Bind<SpriteCollisionMask>("sprite_collision_mask"),
    Bind<CacheSize>("sprite_set_cache_size"),
    Bind<CacheSizeExt>("sprite_set_cache_size_ext"),
    Bind<CacheSize>("font_set_cache_size"),
    Bind<CacheSize>("sprite_get_tpe"),
    Bind<SpriteSetOffset>("sprite_set_offset"),
    Bind<SpriteSetBboxMode>("sprite_set_bbox_mode"),
    Bind<SpriteSetBbox>("sprite_set_bbox"),
    Bind<SpriteSetPrecise>("sprite_set_precise"),
    Bind<SpriteSetAlphaFromSprite>("sprite_set_alpha_from_sprite"),
};

// ---- Sprites from the screen --------------------------------------------------------------

// The slot comes first: a rectangle that cannot be grabbed leaves it empty.
int SpriteCreateFromScreen(Rounded x, Rounded y, Rounded width, Rounded height, Flag removeBack, Flag smooth,
                           Rounded xOrigin, Rounded yOrigin) {
  const int index = Sprite_CreateNew();
  if (const std::unique_ptr<TBitmap> image = Graphics_GrabScreen(x, y, width, height))
    Sprite_Get(index)->CreateFromBitmap(*image, true, removeBack, smooth, true, xOrigin, yOrigin, !removeBack);
  return index;
}

void SpriteAddFromScreen(Rounded index, Rounded x, Rounded y, Rounded width, Rounded height, Flag removeBack,
                         Flag smooth) {
  CSprite* s = Sprite_Get(index);
  if (!s) return Report("Trying to add to non-existing sprite.");
  const std::unique_ptr<TBitmap> image = Graphics_GrabScreen(x, y, width, height);
  if (image && s->AddFrameFromBitmap(*image, removeBack, smooth, !removeBack)) Sprite_MarkInstances(index);
}

// ---- Sprites from surfaces ------------------------------------------------------------------

// A rectangle of a surface no larger than a texture can be: a larger one
// is not read at all, as it would be read whole whatever the surface holds.
std::unique_ptr<TBitmap> SurfaceImage(int surface, int x, int y, int width, int height) {
  const int limit = Texture_GetMaxSize();
  if (width < 1 || height < 1 || width > limit || height > limit) return nullptr;
  return Surface_GetBitmap(surface, x, y, width, height);
}

int SpriteCreateFromSurface(Rounded surface, Rounded x, Rounded y, Rounded width, Rounded height, Flag removeBack,
                            Flag smooth, Rounded xOrigin, Rounded yOrigin) {
  const int index = Sprite_CreateNew();
  if (const std::unique_ptr<TBitmap> image = SurfaceImage(surface, x, y, width, height))
    Sprite_Get(index)->CreateFromBitmap(*image, true, removeBack, smooth, false, xOrigin, yOrigin, !removeBack);
  return index;
}

void SpriteAddFromSurface(Rounded index, Rounded surface, Rounded x, Rounded y, Rounded width, Rounded height,
                          Flag removeBack, Flag smooth) {
  CSprite* s = Sprite_Get(index);
  if (!s) return Report("Trying to add to non-existing sprite.");
  const std::unique_ptr<TBitmap> image = SurfaceImage(surface, x, y, width, height);
  if (image && s->AddFrameFromBitmap(*image, removeBack, smooth, !removeBack)) Sprite_MarkInstances(index);
}

// ---- Whole sprites --------------------------------------------------------------------------

int Unsupported() {
  Log("unsupported function\n");
  return -1;
}
int AddSprite(Unused) { return Unsupported(); }
int ReplaceSprite(Unused, Unused) { return Unsupported(); }

std::optional<bool> SpriteDelete(Rounded index) {
  if (!Sprite_Exists(index)) {
    Report("Trying to delete non-existing sprite.");
    return std::nullopt;
  }
  return Sprite_Delete(index);
}

std::optional<int> SpriteDuplicate(Rounded index) {
  if (!Sprite_Exists(index)) {
    Report("Trying to duplicate non-existing sprite.");
    return std::nullopt;
  }
  return Sprite_Duplicate(index);
}

void SpriteAssign(Rounded index, Rounded source) {
  if (!Sprite_Assign(index, source)) return Report("Error assigning a sprite.");
  Sprite_MarkInstances(index);
}

void SpriteMerge(Rounded index, Rounded other) {
  CSprite* s = Sprite_Get(index);
  if (!s) return Report("Trying to merge to non-existing sprite.");
  const CSprite* o = Sprite_Get(other);
  if (!o) return Report("Trying to merge from non-existing sprite.");
  if (s->Merge(*o)) Sprite_MarkInstances(index);
}

// ---- Saving ---------------------------------------------------------------------------------

// The sprite, after the two reports a save makes; null after either.
const CSprite* SavedSprite(int index, const char* fileName) {
  const CSprite* s = Sprite_Get(index);
  if (!s) {
    Report("Trying to save non-existing sprite bitmap.");
    return nullptr;
  }
  if (!*fileName) {
    Report("Trying to save sprite bitmap to empty image file name.");
    return nullptr;
  }
  return s;
}

void SpriteSave(Rounded index, Rounded frame, const char* fileName) {
  const CSprite* s = SavedSprite(index, fileName);
  if (!s) return;
  const std::unique_ptr<TBitmap> image = s->GetFrameBitmap(frame);
  if (!image || !image->PixelStart()) {
    Log("sprite_save() failed - no bitmap data available\n");
    return;
  }
  // The copy's own size: it is the frame's, which the sprite's size names.
  write_png_file(fileName, image->PixelStart(), image->GetWidth(), image->GetHeight());
}

void SpriteSaveStrip(Rounded index, const char* fileName) {
  const CSprite* s = SavedSprite(index, fileName);
  if (!s || s->frameCount < 1) return;
  const int frames = s->frameCount, w = s->width, h = s->height;
  bool complete = size_t(frames) <= s->bitmaps.size() && w > 0 && h > 0;
  for (int f = 0; complete && f < frames; ++f) {
    const CBitmap32& b = s->bitmaps[size_t(f)];
    complete = b.IsValid() && b.GetWidth() == w && b.GetHeight() == h;
  }
  if (!complete) {
    Log("sprite_save_strip() failed - Missing bitmap data\n");
    return;
  }
  // The writer refuses a strip wider than any image; it is not built.
  const int64_t stripWidth = int64_t(frames) * w;
  if (stripWidth > Image_MaxSide()) {
    Log("[write_png_file] Bad image size\n");
    return;
  }
  std::vector<uint32_t> strip(size_t(stripWidth) * size_t(h), 0xFF000000u);
  for (int f = 0; f < frames; ++f) {
    const CBitmap32& b = s->bitmaps[size_t(f)];
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        strip[size_t(y) * size_t(stripWidth) + size_t(f) * size_t(w) + size_t(x)] = b.At(x, y);
  }
  const std::vector<uint8_t> rgba = Image_ArgbToRgba(strip.data(), strip.size());
  write_png_file(fileName, rgba.data(), int(stripWidth), h);
}

const NamedBuiltin kMakeBuiltins[] = {
    Bind<SpriteCreateFromScreen>("sprite_create_from_screen"),
    Bind<SpriteAddFromScreen>("sprite_add_from_screen"),
    Bind<SpriteCreateFromSurface>("sprite_create_from_surface"),
    Bind<SpriteAddFromSurface>("sprite_add_from_surface"),
    Bind<AddSprite>("sprite_add_sprite"),
    Bind<ReplaceSprite>("sprite_replace_sprite"),
    Bind<SpriteSaveStrip>("sprite_save_strip"),
    Bind<SpriteDelete>("sprite_delete"),
    Bind<SpriteDuplicate>("sprite_duplicate"),
    Bind<SpriteAssign>("sprite_assign"),
    Bind<SpriteMerge>("sprite_merge"),
    Bind<SpriteSave>("sprite_save"),
};

}  // namespace sprite_builtins_local
}  // namespace

std::span<const NamedBuiltin> Sprite_QueryBuiltins() { return sprite_builtins_local::kQueryBuiltins; }
std::span<const NamedBuiltin> Sprite_MakeBuiltins() { return sprite_builtins_local::kMakeBuiltins; }
