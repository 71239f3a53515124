/*
 * Holds the table of sprite slots and the parts of the sprite class that read records, pick a
 * frame's image and draw it. Loading fills slots from container records and keeps page entries as
 * offsets, which turn into table indices the first time a frame is asked for. Drawing goes through
 * page entries when the sprite has them and through its own textures otherwise. Instance and
 * collision code reach sprites through two lookup callbacks, installed whenever the table is
 * loaded, emptied or appended to.
 */
#include "sprites/sprites.h"

#include "core/precise.h"

#include <algorithm>
#include <cmath>

#include "core/instances.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "graphics/matrices.h"
#include "graphics/textures.h"
#include "graphics/viewport.h"
#include "script/console.h"
#include "script/convert.h"

namespace {
namespace sprites_local {

// The two vectors run in parallel and must keep the same length. A null sprite is an empty slot;
// slots are not erased one by one, so the index of a sprite stays valid as others go.
struct SpriteTable {
  std::vector<std::unique_ptr<CSprite>> sprites;
  std::vector<std::string> names;
};
SpriteTable g_sprites;

// Pi rounded to single precision. Radians works in double with this value and rounds once at the
// end, so 180 degrees gives exactly this float.
constexpr float kPiSingle = 3.1415927410125732f;
// Fifteen fields of 4 bytes, from the name offset at 0 to the frame count at 56; the frame offsets
// follow directly.
constexpr uint32_t kRecordHeader = 60;

float Radians(float degrees) { return float(double(degrees) * double(kPiSingle) / 180.0); }

// Returns false for an empty or unknown slot and then leaves the output untouched.
bool ShapeOf(int32_t index, SpriteShape* out) {
  const CSprite* s = Sprite_Get(index);
  if (!s) return false;
  out->frames = s->frameCount;
  out->left = s->bboxLeft;
  out->top = s->bboxTop;
  out->right = s->bboxRight;
  out->bottom = s->bboxBottom;
  out->origin_x = s->xOrigin;
  out->origin_y = s->yOrigin;
  out->precise = s->precise;
  out->width = s->width;
  out->height = s->height;
  return true;
}

// Passes the address of the sprite's own mask vector, so a view must not be kept past a change to
// or deletion of the sprite.
bool MaskOf(int32_t index, MaskView* out) {
  const CSprite* s = Sprite_Get(index);
  if (!s) return false;
  *out = MaskView{s->width, s->height, s->xOrigin, s->yOrigin, s->frameCount, s->hasMasks, &s->masks};
  return true;
}

void InstallLookup() {
  Instance_SetSpriteLookup(ShapeOf);
  Precise_SetMaskLookup(MaskOf);
}

// The new index is the old table size: with 5 slots the sprite becomes number 5, "__newsprite5".
// Emptied slots are not reused, and a name the sprite already carried is replaced.
int Append(std::unique_ptr<CSprite> sprite) {
  const int index = int(g_sprites.sprites.size());
  sprite->index = index;
  sprite->name = "__newsprite" + std::to_string(index);
  g_sprites.names.push_back(sprite->name);
  g_sprites.sprites.push_back(std::move(sprite));
  InstallLookup();
  return index;
}

struct ViewRect {
  float left, top, right, bottom;
};

ViewRect CurrentView() {
  ViewRect r;
  Graphics_GetViewRect(&r.left, &r.top, &r.right, &r.bottom);
  return r;
}

// The reach is how far the sprite may extend from (x, y) on each axis. With the view's left edge
// at 0 and x at -20, a reach of 16 is outside, while a reach of 20 just touches and still counts
// as inside.
bool Outside(const ViewRect& v, float x, float y, float reachX, float reachY) {
  return v.top - y > reachY || y - v.bottom > reachY || v.left - x > reachX || x - v.right > reachX;
}

}  // namespace sprites_local
}  // namespace

// ---- CSprite ---------------------------------------------------------------------------

CSprite::CSprite() { Clear(); }
CSprite::~CSprite() { Clear(); }

void CSprite::Clear() {
  localEntries_.clear();
  ownEntries_ = false;
  bitmaps.clear();
  // The vector holds plain slot numbers, so each texture has to be given back here before the
  // numbers are dropped. The destructor relies on this too.
  for (int32_t t : textures)
    if (t != -1) Texture_Free(t);
  textures.clear();
  entryOffsets_.clear();
  tableEntries_.clear();
  entryIndex_.clear();
  entryGeneration_ = 0;
  frameCount = 0;
  width = height = 1;
  transparent = true;
  smooth = false;
  preload = true;
  bboxMode = 0;
  precise = true;
  xOrigin = yOrigin = 0;
  bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
  radius = 0;
  FreeMasks();
  fileMasks_.clear();
  masksFromFile_ = false;
  name.clear();
  index = 0;
}

// The sprite is cleared first, so a DataError part way leaves it partly filled, not as it was
// before.
bool CSprite::LoadFromChunk(const GameDataFile& f, uint32_t r) {
  Clear();
  f.Bytes(r, sprites_local::kRecordHeader);
  name = std::string(f.String(f.U32(r)));
  width = f.S32(r + 4);
  height = f.S32(r + 8);
  // The record stores the box as left, right, bottom, top, which differs from the order of the
  // fields in the class.
  bboxLeft = f.S32(r + 12);
  bboxRight = f.S32(r + 16);
  bboxBottom = f.S32(r + 20);
  bboxTop = f.S32(r + 24);
  transparent = f.U32(r + 28) != 0;
  smooth = f.U32(r + 32) != 0;
  preload = f.U32(r + 36) != 0;
  bboxMode = f.S32(r + 40);
  precise = f.U32(r + 44) != 0;
  xOrigin = f.S32(r + 48);
  yOrigin = f.S32(r + 52);
  const uint32_t frames = f.U32(r + 56);
  const uint32_t after = r + sprites_local::kRecordHeader;
  // Dividing the remaining bytes avoids a 32-bit wrap: 0x40000000 frames times 4 would come out as
  // 0 and pass. The test stands before the resize so that a bad count cannot ask for a huge
  // allocation.
  if (frames > (f.Size() - after) / 4) {
    throw DataError("sprite \"" + name + "\" lists " + std::to_string(frames) +
                    " frames, more than the container holds");
  }
  entryOffsets_.resize(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    const uint32_t e = f.U32(after + 4 * i);
    // Offset 0 means a frame without a page entry; it is kept so that later frames hold their
    // numbers, and ResolveEntries maps it to -1.
    if (e != 0) f.Bytes(e, kTexturePageEntrySize);
    entryOffsets_[i] = e;
  }
  frameCount = int32_t(frames);
  // Needs the size and origin read above.
  ComputeRadius();

  const uint32_t maskAt = after + 4 * frames;
  const uint32_t maskCount = f.U32(maskAt);
  if (maskCount == 0) return true;
  // Either one mask serves all frames or each frame has its own, which is what the wrapping in
  // MaskSolid expects.
  if (maskCount != 1 && maskCount != frames) {
    throw DataError("sprite \"" + name + "\" has " + std::to_string(maskCount) + " masks for " +
                    std::to_string(frames) + " frames");
  }
  if (width < 1 || height < 1) {
    throw DataError("sprite \"" + name + "\" has masks but a size of " + std::to_string(width) + " x " +
                    std::to_string(height));
  }
  // Mask rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes, so a height
  // of 4 makes 8 bytes per mask.
  const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
  const uint64_t maskBytes = rowBytes * uint64_t(height);
  if (maskBytes * maskCount > uint64_t(f.Size()) - (maskAt + 4)) {
    throw DataError("the masks of sprite \"" + name + "\" run past the end of the container");
  }
  const uint8_t* bits = f.Data() + maskAt + 4;
  masks.resize(maskCount);
  for (uint32_t m = 0; m < maskCount; ++m) {
    std::vector<uint8_t>& cells = masks[m];
    cells.resize(size_t(width) * size_t(height));
    const uint8_t* base = bits + m * maskBytes;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = base + size_t(y) * rowBytes;
      // Unpacks one bit into one byte per cell, highest bit first: x = 10 lies in byte 1, shifted
      // right by 7 - 2 = 5.
      for (int x = 0; x < width; ++x) cells[size_t(y) * width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
  }
  hasMasks = true;
  masksFromFile_ = true;
  return true;
}

// The distance from the origin to the farthest corner, rounded up, so a circle of this radius
// holds the unscaled frame at any rotation. A 32 x 32 sprite with origin (16, 16) gives sqrt(512)
// = 22.6, so 23. The view tests in the draw methods depend on it: call it again when the size or
// origin changes.
void CSprite::ComputeRadius() {
  const int32_t corners[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
  int32_t best = 0;
  for (const auto& c : corners) {
    // Origins from the file may lie anywhere in 32 bits: the difference needs 64.
    const float dx = float(int64_t(c[0]) - xOrigin), dy = float(int64_t(c[1]) - yOrigin);
    best = std::max(best, Real_ToInt32(std::ceil(std::sqrt(dx * dx + dy * dy))));
  }
  radius = best;
}

int CSprite::WrapFrame(int frame) const {
  if (frameCount < 1) return -1;
  // The remainder takes the sign of the frame: with 4 frames, -1 gives -1 and becomes 3.
  int f = frame % frameCount;
  return f < 0 ? f + frameCount : f;
}

void CSprite::ResolveEntries() const {
  // The size test catches the first call after a load, when the index list is still empty even if
  // the generations happen to agree.
  if (entryGeneration_ == TPage_Generation() && entryIndex_.size() == entryOffsets_.size()) return;
  entryIndex_.resize(entryOffsets_.size());
  for (size_t i = 0; i < entryOffsets_.size(); ++i)
    entryIndex_[i] = entryOffsets_[i] ? TPage_FindByOffset(entryOffsets_[i]) : -1;
  entryGeneration_ = TPage_Generation();
}

void CSprite::SetFrameEntries(std::vector<int32_t> pageIndices) {
  // The two kinds of shared entry exclude each other: FrameEntry would never reach the offsets
  // while table entries exist.
  entryOffsets_.clear();
  tableEntries_ = std::move(pageIndices);
  frameCount = int32_t(tableEntries_.size());
}

// Looks in the sprite's own entries first, then the table entries, then the container offsets. The
// first list that is not empty decides: a frame missing from it gives null and the later lists are
// not tried. A pointer to an own entry lasts only as long as that vector is unchanged.
TexturePageEntry* CSprite::FrameEntry(int frame) const {
  const int f = WrapFrame(frame);
  if (f < 0) return nullptr;
  if (!localEntries_.empty()) {
    return size_t(f) < localEntries_.size() ? const_cast<TexturePageEntry*>(&localEntries_[size_t(f)]) : nullptr;
  }
  if (!tableEntries_.empty()) return size_t(f) < tableEntries_.size() ? TPage_Get(tableEntries_[size_t(f)]) : nullptr;
  if (f < 0 || size_t(f) >= entryOffsets_.size()) return nullptr;
  ResolveEntries();
  return TPage_Get(entryIndex_[size_t(f)]);
}

int CSprite::FrameTexture(int frame) const {
  const int f = WrapFrame(frame);
  return f >= 0 && size_t(f) < textures.size() ? textures[size_t(f)] : -1;
}

// Without masks even points outside the frame count as solid, because that test comes before the
// range check. The frame wraps over the mask count, not the frame count: with one mask, frame 5
// uses mask 0.
bool CSprite::MaskSolid(int frame, int x, int y) const {
  if (masks.empty()) return true;
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  int m = frame % int(masks.size());
  if (m < 0) m += int(masks.size());
  return masks[size_t(m)][size_t(y) * size_t(width) + size_t(x)] != 0;
}

void CSprite::DrawFailed(bool log) const {
  if (log) g_DebugConsole->Output("Error attempting to draw sprite %s\n", name.c_str());
}

void CSprite::Draw(int frame, float x, float y) {
  if (frameCount < 1) return;
  // The view rectangle is not used for culling under a custom orthographic projection, where it
  // need not describe what is visible.
  if (!Projection_IsCustomOrthographic() &&
      sprites_local::Outside(sprites_local::CurrentView(), x, y, float(radius), float(radius)))
    return;
  // The position names the origin while the plain draw calls take the top left corner: x = 100
  // with an origin of 16 draws from 84.
  const float px = x - float(xOrigin), py = y - float(yOrigin);
  bool ok;
  if (HasEntries()) ok = TPage_Draw(FrameEntry(frame), px, py);
  else ok = Texture_Draw(FrameTexture(frame), px, py);
  if (!ok) DrawFailed(true);
}

void CSprite::DrawExt(int frame, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                      float alpha) {
  if (frameCount < 1) return;
  if (!Graphics_Is3DMode() && !Projection_IsCustomOrthographic()) {
    // Rotation can turn the longer axis either way, so the larger scaled radius serves both axes.
    // Radius 23 with scales 2 and -1 gives 46; the absolute value covers mirrored sprites.
    const float reach = std::max(std::fabs(float(radius) * xScale), std::fabs(float(radius) * yScale));
    if (sprites_local::Outside(sprites_local::CurrentView(), x, y, reach, reach)) return;
  }
  const float a = sprites_local::Radians(angle);
  bool ok;
  if (HasEntries()) {
    ok = TPage_DrawExt(FrameEntry(frame), float(xOrigin), float(yOrigin), x, y, xScale, yScale, a, colour, alpha);
  } else {
    ok = Texture_DrawExt(FrameTexture(frame), float(xOrigin), float(yOrigin), x, y, xScale, yScale, a, colour,
                         alpha);
  }
  if (!ok) DrawFailed(true);
}

void CSprite::DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha) {
  // Quads need a page entry; a sprite that has just textures draws nothing here and reports
  // nothing.
  if (frameCount < 1 || !HasEntries()) return;
  TexturePageEntry* e = FrameEntry(frame);
  // A failed draw is logged only if the frame had an entry; a frame without one fails quietly.
  if (!TPage_DrawQuad(e, x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) DrawFailed(e != nullptr);
}

void CSprite::DrawStretched(int frame, float x, float y, float w, float h, uint32_t colour, float alpha) {
  // Besides skipping empty targets, this keeps the divisions below away from a zero size.
  if (frameCount < 1 || w <= 0 || h <= 0 || width <= 0 || height <= 0) return;
  // The origin is passed as 0, so (x, y) is the top left corner of the target. A 32 pixel wide
  // sprite stretched to 80 gets a scale of 2.5.
  const float xs = w / float(width), ys = h / float(height);
  bool ok;
  if (HasEntries()) ok = TPage_DrawExt(FrameEntry(frame), 0, 0, x, y, xs, ys, 0, colour, alpha);
  else ok = Texture_DrawExt(FrameTexture(frame), 0, 0, x, y, xs, ys, 0, colour, alpha);
  if (!ok) DrawFailed(true);
}

// The part is placed without regard to the sprite's origin and without rotation, and no view test
// is made.
void CSprite::DrawPart(int frame, float left, float top, float w, float h, float x, float y, float xScale,
                       float yScale, uint32_t colour, float alpha) {
  if (frameCount < 1) return;
  bool ok;
  if (HasEntries()) {
    ok = TPage_DrawPart(FrameEntry(frame), left, top, w, h, x, y, xScale, yScale, 0, colour, alpha);
  } else {
    ok = Texture_DrawPart(FrameTexture(frame), left, top, w, h, x, y, xScale, yScale, 0, colour, alpha);
  }
  if (!ok) DrawFailed(true);
}

// No origin is handed on, unlike in DrawExt, so a caller that wants one must work it into x and y.
void CSprite::DrawGeneral(int frame, float left, float top, float w, float h, float x, float y, float xScale,
                          float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha) {
  if (frameCount < 1) return;
  if (!Projection_IsCustomOrthographic() &&
      sprites_local::Outside(sprites_local::CurrentView(), x, y, std::fabs(float(radius) * xScale),
                             std::fabs(float(radius) * yScale)))
    return;
  const float a = sprites_local::Radians(angle);
  bool ok;
  if (HasEntries()) {
    ok = TPage_DrawGeneral(FrameEntry(frame), left, top, w, h, x, y, xScale, yScale, a, c1, c2, c3, c4, alpha);
  } else {
    ok = Texture_DrawGeneral(FrameTexture(frame), left, top, w, h, x, y, xScale, yScale, a, c1, c2, c3, c4, alpha);
  }
  if (!ok) DrawFailed(true);
}

// There is no view test on (x, y), since repeated tiles can cover the view even when the first
// lies far outside it.
void CSprite::DrawTiled(int frame, float x, float y, float xScale, float yScale, bool tileH, bool tileV, float vx,
                        float vy, float vw, float vh, uint32_t colour, float alpha) {
  if (frameCount < 1) return;
  bool ok;
  if (HasEntries()) {
    ok = TPage_DrawTiled(FrameEntry(frame), float(xOrigin), float(yOrigin), x, y, xScale, yScale, tileH, tileV, vx,
                         vy, vw, vh, colour, alpha);
  } else {
    ok = Texture_DrawTiled(FrameTexture(frame), float(xOrigin), float(yOrigin), x, y, xScale, yScale, tileH, tileV,
                           vx, vy, vw, vh, colour, alpha);
  }
  if (!ok) DrawFailed(true);
}

// ---- The sprite table --------------------------------------------------------------------

bool Sprite_Load(const ChunkBody& body) {
  using namespace sprites_local;
  // Read before the old table is freed, so an error thrown here leaves the loaded sprites in
  // place.
  const std::vector<uint32_t> list = body.OffsetList();
  Sprite_FreeAll();
  g_sprites.sprites.resize(list.size());
  g_sprites.names.resize(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    // An offset of 0 leaves the slot empty instead of closing the gap, so later sprites keep their
    // indices.
    if (list[i] == 0) continue;
    auto s = std::make_unique<CSprite>();
    s->LoadFromChunk(body.File(), list[i]);
    // Has to follow LoadFromChunk, whose Clear sets the index back to 0.
    s->index = int32_t(i);
    g_sprites.names[i] = s->name;
    g_sprites.sprites[i] = std::move(s);
  }
  InstallLookup();
  return true;
}

// Destroying the sprites also frees their textures. The lookups stay installed and answer false
// until slots are filled again.
void Sprite_FreeAll() {
  sprites_local::g_sprites.sprites.clear();
  sprites_local::g_sprites.names.clear();
  sprites_local::InstallLookup();
}

void Sprite_Clear() { Sprite_FreeAll(); }

// Data-file sprites draw from their pages and get nothing here.
void Sprite_InitTextures() {
  for (auto& s : sprites_local::g_sprites.sprites) {
    if (!s) continue;
    // The order matters: the sprite's own entries cover the textures made just before.
    s->InitTexture();
    s->InitLocalTPE();
  }
}

// Run this while the texture table still works, because both freeing the textures and destroying
// the sprites may call into it.
void Sprite_Shutdown() {
  for (auto& s : sprites_local::g_sprites.sprites)
    if (s) s->FreeTextures();
  Sprite_FreeAll();
}

// Counts slots, empty ones included, so a loop up to this number still has to test each index.
int Sprite_Count() { return int(sprites_local::g_sprites.sprites.size()); }

bool Sprite_Exists(int index) { return Sprite_Get(index) != nullptr; }

// Null both for an index out of range and for an empty slot. Growing the table does not move the
// sprites themselves, but deleting or reloading one leaves the pointer dangling.
CSprite* Sprite_Get(int index) {
  if (index < 0 || size_t(index) >= sprites_local::g_sprites.sprites.size()) return nullptr;
  return sprites_local::g_sprites.sprites[size_t(index)].get();
}

// The text belongs to the table: copy it if it must outlast an append, a delete or a reload.
const char* Sprite_GetName(int index) {
  if (!Sprite_Exists(index)) return "<undefined>";
  return sprites_local::g_sprites.names[size_t(index)].c_str();
}

// An exact, case-sensitive search from slot 0, so the lowest index wins when names repeat. Empty
// slots are passed over.
int Sprite_Find(const std::string& name) {
  for (size_t i = 0; i < sprites_local::g_sprites.sprites.size(); ++i)
    if (sprites_local::g_sprites.sprites[i] && sprites_local::g_sprites.names[i] == name) return int(i);
  return -1;
}

int Sprite_CreateNew() { return sprites_local::Append(std::make_unique<CSprite>()); }

int Sprite_Append(std::unique_ptr<CSprite> sprite) { return sprites_local::Append(std::move(sprite)); }

CSprite* Sprite_GetOrMake(int index) {
  using namespace sprites_local;
  if (index < 0 || size_t(index) >= g_sprites.sprites.size()) return nullptr;
  auto& slot = g_sprites.sprites[size_t(index)];
  if (!slot) {
    slot = std::make_unique<CSprite>();
    // Deleted slots have lost their name and get a fresh one: slot 7 becomes "__newsprite7".
    if (g_sprites.names[size_t(index)].empty())
      g_sprites.names[size_t(index)] = "__newsprite" + std::to_string(index);
    slot->index = index;
    slot->name = g_sprites.names[size_t(index)];
  }
  return slot.get();
}

// Empties the slot without removing it, so other indices do not shift. Pointers from Sprite_Get
// for this slot are invalid afterwards.
bool Sprite_Delete(int index) {
  if (!Sprite_Exists(index)) return false;
  sprites_local::g_sprites.sprites[size_t(index)].reset();
  sprites_local::g_sprites.names[size_t(index)].clear();
  return true;
}

int Sprite_Duplicate(int index) {
  const CSprite* source = Sprite_Get(index);
  if (!source) return -1;
  auto copy = std::make_unique<CSprite>();
  copy->Copy(*source);
  // Frames on the pages become bitmaps of the copy's own, so that it can be
  // changed without touching the original.
  if (copy->bitmaps.empty() && copy->HasSharedEntries() && copy->CopyFramesFromPages()) {
    // The shared entries go only after the pixels were read back. If that fails, the copy keeps
    // them and still draws from the pages.
    copy->DropSharedEntries();
    copy->InitTexture();
    copy->InitLocalTPE();
  }
  // Gives the copy its own index and a new name in place of the source's.
  return sprites_local::Append(std::move(copy));
}

// The destination must lie inside the table but may be empty, in which case a sprite is made for
// it.
bool Sprite_Assign(int destination, int source) {
  using namespace sprites_local;
  const CSprite* s = Sprite_Get(source);
  if (!s || destination < 0 || size_t(destination) >= g_sprites.sprites.size()) return false;
  if (destination == source) return true;
  auto& slot = g_sprites.sprites[size_t(destination)];
  if (!slot) slot = std::make_unique<CSprite>();
  slot->Copy(*s);
  // Index and name are set after the copy, so the slot keeps its own identity whatever Copy
  // brought over.
  slot->index = destination;
  if (g_sprites.names[size_t(destination)].empty())
    g_sprites.names[size_t(destination)] = "__newsprite" + std::to_string(destination);
  slot->name = g_sprites.names[size_t(destination)];
  return true;
}

// Call this after changing a sprite's box, origin or masks, since instances hold boxes worked out
// earlier. Deactivated instances are marked too, or they would come back with an old box. Without
// a current room there is nothing to do.
void Sprite_MarkInstances(int index) {
  CGameRoom* room = g_Run.room;
  if (!room) return;
  for (InstanceList* list : {&room->active, &room->deactivated})
    for (CObjInstance* i : *list)
      if (i->sprite_index == index || i->mask_index == index) i->bbox_dirty = true;
}

void Sprite_DrawInstanceDefault(CObjInstance* i) {
  CSprite* s = Sprite_Get(i->sprite_index);
  if (!s) return;
  // Untouched image settings take the plain draw, which needs no scaling or rotation; the
  // comparisons are exact.
  if (i->image_xscale == 1.0f && i->image_yscale == 1.0f && i->image_angle == 0.0f && i->image_blend == 0xFFFFFF &&
      i->image_alpha == 1.0f) {
    // Rounds down: 2.75 shows frame 2, and -0.25 becomes -1, which wraps to the last frame. The
    // other branch leaves the rounding to Real_ToInt32.
    s->Draw(Real_ToInt32(std::floor(double(i->image_index))), i->x, i->y);
  } else {
    s->DrawExt(Real_ToInt32(i->image_index), i->x, i->y, i->image_xscale, i->image_yscale, i->image_angle,
               i->image_blend, i->image_alpha);
  }
}

