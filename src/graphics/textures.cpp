/*
 * Turns pixels and encoded images into device textures, holds them in a table of numbered slots
 * and draws them as batched quads. Pixels go into a TextureD3D, which for an ordinary texture also
 * keeps a copy in main memory, and Store puts it in a slot. Page entries describe rectangles on
 * those textures; TPage_Load has to run before Texture_LoadPages, which writes the slot number
 * into the entries. A draw resolves its slot, works out corners, texture coordinates and colours,
 * and reserves vertices in the shared batch. Batched quads refer to a texture by device handle, so
 * freeing a texture or reading it back from the device flushes the batch first.
 */
#include "graphics/textures.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>

#include "graphics/batching.h"
#include "graphics/bitmap.h"
#include "graphics/image_codecs.h"
#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "graphics/surfaces.h"
#include "script/console.h"
#include "script/convert.h"
#include "script/memory_manager.h"

namespace {

TextureD3D* g_textures = nullptr;  // every live TextureD3D, newest first
size_t g_textureCount = 0;
// The handle last passed to SetTexture on whichever stage; one value serves all stages, and it is
// used to count changes, not to skip calls.
gfx::TextureHandle g_lastStageTexture = 0;
int g_textureChanges = 0;

// Entries are held by pointer so that a TextureEntry* stays valid while the vector grows. A freed
// slot stays in place for reuse, so the indexes of the others do not move.
std::vector<std::unique_ptr<TextureEntry>> g_table;

// Pointers into a deque stay valid while it grows at the end.
std::deque<TexturePageEntry> g_pages;
// Maps an entry's offset in the data file to its index in g_pages. Entries made by TPage_Add have
// no offset and are not found here.
std::unordered_map<uint32_t, int> g_pageByOffset;
// Raised by TPage_Clear and mixed into handles, so that a handle from before a clear no longer
// resolves.
uint32_t g_pageGeneration = 1;
// The table slot of each texture page in file order, -1 where a page is absent or unreadable.
std::vector<int> g_pageIds;

// Either hook may be null, so each is tested before it is called.
TextureDrawHooks g_hooks;

// Each tiled draw stops after this many tiles, so a huge view cannot hang.
constexpr int64_t kMaxTiles = 1 << 20;

// The next power of two at or above the side, capped at 4096: 100 gives 128, 3000 gives 4096, and
// 5000 also gives 4096.
int RoundSide(int side) {
  int n = 1;
  while (n < side) {
    n *= 2;
    // Leaves the loop once doubling passes 4096; for a side near the int limit, n would otherwise
    // overflow.
    if (n > 4094 && n != 4096) return 4096;
  }
  return std::min(n, 4096);
}

// Sides are stored less one, so 13 bits cover 1 to 8192, and the level count less one takes the
// top 6 bits. 256 x 128 with one level packs to 255 | 127 << 13 = 0xFE0FF.
uint32_t Pack(int width, int height, int levels) {
  return (uint32_t(width - 1) & 0x1FFF) | (uint32_t(height - 1) & 0x1FFF) << 13 | (uint32_t(levels - 1) & 0x3F) << 26;
}

// Puts the texture at the head of the list. Its own prev has to be null at this point, since
// TextureD3D_Free takes a null prev to mean the head.
void Link(TextureD3D* t) {
  t->next = g_textures;
  if (g_textures) g_textures->prev = t;
  g_textures = t;
  ++g_textureCount;
}

// A texture of exactly width x height; the device texture is made when
// there is a device.
TextureD3D* MakeExact(int width, int height, int levels, int kind, bool renderTarget) {
  // 8192 is the largest side the 13-bit fields of Pack can hold; a larger one would wrap to a
  // wrong size.
  if (width < 1 || height < 1 || width > 8192 || height > 8192) return nullptr;
  gfx::TextureHandle handle = 0;
  // Without a device the handle stays 0, and the texture is still made with its kept copy.
  if (gfx::Device* device = Graphics_Device()) {
    handle = device->CreateTexture(width, height, renderTarget ? uint32_t(gfx::TexUsage_RenderTarget) : 0u);
    if (handle == 0) {
      g_DebugConsole->Output("CreateTexture failed - %08x\n", 0x8876086Cu);
      return nullptr;
    }
  }
  auto* t = new TextureD3D;
  t->formatKind = kind;
  // A level count of 0 is raised to 1, because Pack subtracts one and would otherwise store 63.
  t->packedSize = Pack(width, height, std::max(levels, 1));
  // Bit 16 marks an ordinary texture; Graphics_ReadTexturePixels looks for it before it answers
  // from the kept copy.
  t->flags = renderTarget ? 8 : 16;
  t->texture = handle;
  // A render target's pixels live on the device alone; a copy would only
  // double what a large surface costs.
  if (!renderTarget) t->kept.assign(size_t(width) * size_t(height), 0);
  Link(t);
  return t;
}

// Multiplying a 4-bit value by 0x11 repeats it in both halves of the byte, so 0xF becomes 0xFF and
// full stays full. 0xF80C expands to 0xFF8800CC.
uint32_t Expand4444(uint16_t p) {
  auto n = [&](int shift) { return uint32_t((p >> shift) & 0xF) * 0x11; };
  return n(12) << 24 | n(8) << 16 | n(4) << 8 | n(0);
}

// Rounds down: 0.5 gives 127.5 and so 127. The negated test also sends NaN to 0, and values above
// 1 stop at 255.
uint8_t AlphaTrunc(float alpha) {
  float a = alpha * 255.0f;
  if (!(a >= 0)) return 0;
  return a >= 255.0f ? 255 : uint8_t(a);
}

// Rounds to the nearest value, where AlphaTrunc rounds down: 0.5 gives 128 here and 127 there.
// Texture_DrawTiled and TPage_DrawGeneral use this form, so swapping the two shifts their alpha by
// one step.
uint8_t AlphaNearest(float alpha) {
  float a = std::nearbyint(alpha * 255.0f);
  if (!(a >= 0)) return 0;
  return a >= 255.0f ? 255 : uint8_t(a);
}

// Script colours keep red in the lowest byte and the device wants it in the third, so red and blue
// change places while green stays. Script 0x0000FF with alpha 255 becomes 0xFFFF0000.
uint32_t ScriptToDevice(uint32_t c, uint8_t alpha) {
  return uint32_t(alpha) << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

bool CornerIds() { return g_hooks.cornerIds && g_hooks.cornerIds(); }

// Hides a corner number from 0 to 3 in the lowest bits of blue and red, changing each of those
// channels by at most one step. Corner 2 on opaque white gives 0xFFFFFFFE. Both bits are cleared
// first, so the colour's own low bits cannot be taken for a number.
uint32_t WithCorner(uint32_t colour, int corner) {
  colour &= ~0x00010001u;
  if (corner & 1) colour |= 1;
  if (corner & 2) colour |= 0x10000;
  return colour;
}

// The slot's entry with a live device texture, or null.
TextureEntry* Drawable(int index) {
  TextureEntry* e = Texture_GetEntry(index);
  return e && e->texture ? e : nullptr;
}

// A page whose texture is -1, as an unreadable page leaves it, comes out as null here, and the
// draw reports false.
TextureEntry* DrawablePage(TexturePageEntry* p) { return p ? Drawable(p->texture) : nullptr; }

// Writes to the page entry itself, so the change lasts. TPage_DrawPart divides by the crop size
// and relies on this having run first.
void RepairTarget(TexturePageEntry* p) {
  if (p->cropWidth == 0) p->cropWidth = 1;
  if (p->cropHeight == 0) p->cropHeight = 1;
}

struct Pt {
  float x, y;
};

// Corner points of a local rectangle placed at (x, y), turned by angle when
// it is at least the threshold: top-left, top-right, bottom-right,
// bottom-left.
void Corners(float x, float y, float left, float top, float right, float bottom, float angle, float threshold,
             Pt out[4]) {
  const Pt local[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  // The comparison is strict: a threshold of 0 turns the points for every angle, and a threshold
  // of 1 with angle 0 never does. Texture_DrawGeneral picks its path with these two.
  if (std::fabs(angle) < threshold) {
    for (int i = 0; i < 4; ++i) out[i] = {x + local[i].x, y + local[i].y};
    return;
  }
  const float c = std::cos(angle), s = std::sin(angle);
  // A positive angle in radians turns from the x axis towards smaller y. At a quarter turn the
  // local point (10, 0) lands at (x, y - 10).
  for (int i = 0; i < 4; ++i) out[i] = {x + local[i].x * c + local[i].y * s, y - local[i].x * s + local[i].y * c};
}

// Triangle-list quad: vertices in `order` (indices into the corners), each
// with the corner id `ids` when the switch is on.
bool ListQuad(TextureEntry* e, const Pt p[4], const Pt uv[4], const uint32_t colour[4], const int order[6],
              const int ids[6]) {
  // 24 is the vertex size in bytes: x, y, z, colour, u and v at 4 bytes each. The 6 has to match
  // the number of vertices the loop writes.
  auto* v = static_cast<TexturedVertex*>(VertexBatch_Reserve(gfx::Prim_TriangleList, e->texture->texture, 24, 6));
  if (!v) return false;
  const float z = Graphics_GetDepth();
  const bool corner = CornerIds();
  for (int i = 0; i < 6; ++i) {
    const int k = order[i];
    // Position, colour and texture coordinates follow the corner index k, but the id follows the
    // vertex position i, so a caller can number corners differently from the array order.
    v[i] = {p[k].x, p[k].y, z, corner ? WithCorner(colour[k], ids[i]) : colour[k], uv[k].x, uv[k].y};
  }
  return true;
}

// Two triangles that share the diagonal from top-left to bottom-right.
constexpr int kStdOrder[6] = {0, 1, 2, 2, 3, 0};
constexpr int kStdIds[6] = {0, 1, 2, 2, 3, 0};

bool StdQuad(TextureEntry* e, const Pt p[4], float u1, float v1, float u2, float v2, const uint32_t colour[4]) {
  const Pt uv[4] = {{u1, v1}, {u2, v1}, {u2, v2}, {u1, v2}};
  return ListQuad(e, p, uv, colour, kStdOrder, kStdIds);
}

// Four vertices in corner order instead of six. The colours go out unchanged: unlike ListQuad,
// this form never adds corner ids, even when the hook asks for them.
bool FanQuad(TextureEntry* e, const Pt p[4], float u1, float v1, float u2, float v2, const uint32_t colour[4]) {
  auto* v = static_cast<TexturedVertex*>(VertexBatch_Reserve(gfx::Prim_TriangleFan, e->texture->texture, 24, 4));
  if (!v) return false;
  const float z = Graphics_GetDepth();
  const Pt uv[4] = {{u1, v1}, {u2, v1}, {u2, v2}, {u1, v2}};
  for (int i = 0; i < 4; ++i) v[i] = {p[i].x, p[i].y, z, colour[i], uv[i].x, uv[i].y};
  return true;
}

void Same(uint32_t c, uint32_t out[4]) { out[0] = out[1] = out[2] = out[3] = c; }

// The part clipping of the page-entry Part and General forms.
struct PartClip {
  // x and y are the moved screen position. The source position is measured from the corner of the
  // entry's cropped picture, and the size is still unscaled.
  float x, y, sourceX, sourceY, width, height;
};

// The part is given in coordinates of the original image, while the page holds just the crop that
// starts at the entry's offset. A part that begins in the trimmed margin loses that margin, and
// its screen position moves on by the same amount. With offset 10, left 4, width 20, scale 2 and
// no angle, d is 6, so the width becomes 14 and x moves by 12.
PartClip ClipPart(const TexturePageEntry* p, float left, float top, float width, float height, float x, float y,
                  float xScale, float yScale, float angle) {
  PartClip r{x, y, 0, 0, width, height};
  const float c = std::cos(angle), s = std::sin(angle);
  if (float(p->xOffset) > left) {
    const float d = float(p->xOffset) - left;
    r.width -= d;
    r.x += std::trunc(d * c * xScale);
    r.y -= std::trunc(d * s * yScale);
  } else {
    // The part starts inside the crop, so the screen position stays and reading starts further in.
    r.sourceX = left - float(p->xOffset);
  }
  if (float(p->yOffset) > top) {
    const float d = float(p->yOffset) - top;
    r.height -= d;
    r.x += std::trunc(d * s * xScale);
    r.y += std::trunc(d * c * yScale);
  } else {
    r.sourceY = top - float(p->yOffset);
  }
  // What starts inside the part is cut at its far edge, so no texel of a
  // neighbour on the page is sampled.
  r.width = std::min(r.width, float(p->cropWidth) - r.sourceX);
  // A part that lies wholly past the crop leaves a size of zero or less here; the callers take
  // that as nothing to draw.
  r.height = std::min(r.height, float(p->cropHeight) - r.sourceY);
  return r;
}

// The first tile position and the count of tiles along one axis.
struct TileRun {
  double first = 0;
  int64_t count = 0;
};

// Moves the first tile up to the start of the view and counts the tiles that reach its end. With c
// 0, size 32 and a view of 100 from 1000, the jump goes 30 tiles to 960, one step goes to 992, and
// ceil(108 / 32) gives 4 tiles. The size must be above zero; both callers return before this when
// it is not.
TileRun Advance(double c, double size, double viewStart, double viewLength) {
  // Jump most of the way, then step, so far-off views cost no time.
  if (viewStart > c + size) {
    // Taking one size off leaves the final move to the loop below, so that rounding in the
    // division does not skip a visible tile.
    double k = std::floor((viewStart - c - size) / size);
    if (k > 0) c += k * size;
    while (viewStart > c + size) c += size;
  }
  TileRun r{c, 0};
  const double end = viewStart + viewLength;
  // When the view ends at or before the first tile, the count stays 0.
  if (c < end) r.count = Real_ToInt64(std::ceil((end - c) / size));
  return r;
}

// Each count alone may be near the int64 range; their product is checked
// only once both are small enough for it to fit.
bool TooManyTiles(const TileRun& cols, const TileRun& rows) {
  return cols.count > kMaxTiles || rows.count > kMaxTiles || cols.count * rows.count > kMaxTiles;
}

// Keeps NaN and infinity out of the tile arithmetic, where they would give meaningless positions
// and counts.
bool Finite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// ---- Device textures ---------------------------------------------------------------

TextureD3D* TextureD3D_Create(int width, int height, int levels, uint32_t flags, int formatKind) {
  if (width < 1 || height < 1) return nullptr;
  const bool rt = flags & kTextureFlagRenderTarget;
  // An ordinary texture can be larger than the image asked for: 100 x 60 makes 128 x 64. Callers
  // therefore work out texel sizes from Width() and Height(). A render target keeps its exact
  // size.
  if (!rt) {
    width = RoundSide(width);
    height = RoundSide(height);
  }
  return MakeExact(width, height, levels, formatKind, rt);
}

// The pixels must hold width x height 32-bit values. The info reports the rounded size of the
// texture, not the size passed in.
TextureD3D* TextureD3D_CreateFromPixels(const uint32_t* pixels, int width, int height, TextureImageInfo* info) {
  TextureD3D* t = TextureD3D_Create(width, height, 1, 0, kTexFormatA8R8G8B8);
  if (!t) return nullptr;
  TextureD3D_Upload(t, 0, width, height, pixels);
  if (info) *info = {t->Width(), t->Height(), 32, 0, kTexFormatA8R8G8B8, 0, 0};
  return t;
}

// Chooses the decoder by the leading bytes of the data. A RAW image goes through TextureD3D_Create
// and its rounded sides; the other formats get a texture of their exact size. Data that matches no
// format gives null.
TextureD3D* TextureD3D_CreateFromImage(const uint8_t* data, size_t size, TextureImageInfo* info, int formatKind,
                                       uint32_t flags) {
  if (!data) return nullptr;
  // The RAW header is 16 bytes: the tag, then width, height and format as 32-bit values.
  if (size >= 16 && std::memcmp(data, "RAW ", 4) == 0) {
    uint32_t w, h, format;
    std::memcpy(&w, data + 4, 4);
    std::memcpy(&h, data + 8, 4);
    std::memcpy(&format, data + 12, 4);
    // Limits the sides before they are multiplied, so the products below stay small.
    if (w < 1 || h < 1 || w > 4096 || h > 4096 || format > 1) return nullptr;
    const size_t bpp = format == 0 ? 4 : 2;
    // Dividing the bytes available avoids a product that has to be compared with the size. A 2 x 2
    // image of format 0 needs 32 bytes in all: with 31, 15 / 4 gives 3, less than 4, and it is
    // refused. Extra bytes after the pixels are allowed.
    if ((size - 16) / bpp < size_t(w) * h) return nullptr;
    const uint8_t* src = data + 16;
    TextureD3D* t;
    // The container is never changed: the swapped pixels go to a copy.
    if (format == 0) {
      std::vector<uint32_t> px(size_t(w) * h);
      for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t* p = src + i * 4;
        // The container stores red, green, blue, alpha in byte order; the texture wants alpha in
        // the top byte, then red, green and blue.
        px[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
      t = TextureD3D_Create(int(w), int(h), 1, 0, kTexFormatA8R8G8B8);
      if (t) TextureD3D_Upload(t, 0, int(w), int(h), px.data());
    } else {
      std::vector<uint16_t> px(size_t(w) * h);
      for (size_t i = 0; i < px.size(); ++i) {
        // Put together byte by byte, so the source needs no 16-bit alignment.
        const uint16_t v = uint16_t(src[i * 2] | src[i * 2 + 1] << 8);
        // Reverses the four nibbles, 0xABCD to 0xDCBA, which moves alpha from the lowest to the
        // highest.
        px[i] = uint16_t((v & 0xF) << 12 | (v >> 4 & 0xF) << 8 | (v >> 8 & 0xF) << 4 | (v >> 12 & 0xF));
      }
      // The format passed here makes TextureD3D_Upload read 16-bit pixels, so it has to agree with
      // the element type of px.
      t = TextureD3D_Create(int(w), int(h), 1, 0, kTexFormatA4R4G4B4);
      if (t) TextureD3D_Upload(t, 0, int(w), int(h), px.data());
    }
    if (t && info) {
      const int kind = format == 0 ? kTexFormatA8R8G8B8 : kTexFormatA4R4G4B4;
      *info = {int(w), int(h), format == 0 ? 32 : 16, 0, kind, -1, kind};
    }
    return t;
  }
  int w = -1, h = -1;
  uint32_t* px = nullptr;
  // Remembers who allocated the pixels: a PNG buffer goes back through PNG_Free, the others
  // through MemoryManager. Both the failure path and the normal one depend on it.
  bool fromPng = false;
  if (size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) {
    px = PNG_Load(data, size, &w, &h);
    fromPng = true;
  } else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8) {
    px = JPEG_Load(data, size, &w, &h);
  } else if (size >= 6 && std::memcmp(data, "GIF8", 4) == 0) {
    px = GIF_Load(data, size, &w, &h);
  } else if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) {
    px = DDS_Load(data, size, &w, &h);
  }
  // Data that no decoder claimed also ends here, as px is still null. Pixels with an unusable size
  // are released before the return.
  if (!px || w < 1 || h < 1 || w > 8192 || h > 8192) {
    if (px) fromPng ? PNG_Free(px) : MemoryManager::Release(px);
    return nullptr;
  }
  // Skips the rounding of TextureD3D_Create, so the decoded image fills its texture and may have
  // sides up to 8192.
  TextureD3D* t = MakeExact(w, h, 1, formatKind == 0 ? kTexFormatA8R8G8B8 : formatKind, false);
  if (t) TextureD3D_Upload(t, 0, w, h, px);
  fromPng ? PNG_Free(px) : MemoryManager::Release(px);
  if (t && info) *info = {w, h, 32, 1, formatKind, 3, 0};
  return t;
}

// Writes the pixels into the kept copy and then sends that copy to the device. A larger image is
// cut at the right and bottom, and a smaller one leaves the remaining texels as they were. Without
// a device it still succeeds, as the kept copy holds the result.
bool TextureD3D_Upload(TextureD3D* t, int level, int width, int height, const void* pixels) {
  if (!t || !pixels || width < 1 || height < 1) return false;
  // Only level 0 exists on this device.
  if (level != 0) return false;
  const int tw = t->Width(), th = t->Height();
  // A render target has no kept copy, so it is refused here.
  if (t->kept.size() != size_t(tw) * size_t(th)) return false;
  const int w = std::min(width, tw), h = std::min(height, th);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = t->kept.data() + size_t(y) * tw;
    if (t->formatKind == kTexFormatA4R4G4B4) {
      // Rows advance by the caller's width, not the clipped one. An image 5000 wide in a texture
      // of 4096 takes 4096 pixels from each row, yet the next row starts 5000 further on.
      const uint16_t* src = static_cast<const uint16_t*>(pixels) + size_t(y) * width;
      for (int x = 0; x < w; ++x) row[x] = Expand4444(src[x]);
    } else {
      std::memcpy(row, static_cast<const uint32_t*>(pixels) + size_t(y) * width, size_t(w) * 4);
    }
  }
  gfx::Device* device = Graphics_Device();
  if (!device || !t->texture) return true;
  // Sends the whole texture, including the area beyond a smaller image, so the device matches the
  // kept copy everywhere.
  return device->UpdateTexture(t->texture, 0, 0, tw, th, t->kept.data(), tw);
}

// Sends a rectangle of the kept copy to the device again, for use after that copy has changed. A
// rectangle that misses the texture counts as success, since there is nothing to send.
bool TextureD3D_UpdateRect(TextureD3D* t, int x, int y, int width, int height) {
  if (!t) return false;
  if (!t->texture) return true;
  if (t->kept.empty()) return false;
  const int tw = t->Width(), th = t->Height();
  // The part left of the texture comes off the width: x -4 with width 10 becomes x 0 with width 6.
  if (x < 0) {
    width += x;
    x = 0;
  }
  if (y < 0) {
    height += y;
    y = 0;
  }
  if (x >= tw || y >= th || width <= 0 || height <= 0) return true;
  width = std::min(width, tw - x);
  height = std::min(height, th - y);
  gfx::Device* device = Graphics_Device();
  if (!device) return true;
  // The pointer starts inside the kept copy, so the row pitch is the full texture width and not
  // the width of the rectangle.
  return device->UpdateTexture(t->texture, x, y, width, height, t->kept.data() + size_t(y) * tw + x, tw);
}

// A null texture sets handle 0 on the stage. Without a device nothing is set or counted.
void TextureD3D_SetStage(int stage, TextureD3D* t) {
  gfx::Device* device = Graphics_Device();
  if (stage < 0 || stage > 8 || !device) return;
  const gfx::TextureHandle handle = t ? t->texture : 0;
  if (t) t->flags &= ~1u;  // the device samples render targets directly
  // Compares with the last handle set on whichever stage, so the same texture on two stages in a
  // row counts as one change. The device call below is made either way.
  if (handle != g_lastStageTexture) ++g_textureChanges;
  g_lastStageTexture = handle;
  device->SetTexture(stage, handle);
}

int Texture_ChangeCount() { return g_textureChanges; }
void Texture_ResetChangeCount() { g_textureChanges = 0; }

// Releases the device texture, takes the record out of the list and deletes it. A table slot that
// still points to it is not touched; Texture_Free clears its own slot after this call.
void TextureD3D_Free(TextureD3D* t) {
  if (!t) return;
  if (t->texture) {
    // Quads already batched with it are drawn before it goes.
    VertexBatch_Flush();
    if (gfx::Device* device = Graphics_Device()) device->ReleaseTexture(t->texture);
    // Without this, a new texture that got the same handle would not be counted as a change.
    if (g_lastStageTexture == t->texture) g_lastStageTexture = 0;
  }
  // No prev means this record was the head, so the list start moves to the next one.
  if (t->prev) t->prev->next = t->next;
  else g_textures = t->next;
  if (t->next) t->next->prev = t->prev;
  --g_textureCount;
  delete t;
}

// Fills out with width x height pixels, row by row, with 0 where the rectangle passes the right or
// bottom edge. out is written on success alone, so a failed read leaves the caller's vector as it
// was.
bool Graphics_ReadTexturePixels(TextureD3D* t, int x, int y, int width, int height, std::vector<uint32_t>* out) {
  gfx::Device* device = Graphics_Device();
  if (!device || !t || !out || width <= 0 || height <= 0) return false;
  // A negative corner moves to 0 while the size stays: x -5 with width 10 reads columns 0 to 9.
  x = std::max(x, 0);
  y = std::max(y, 0);
  const int tw = t->Width(), th = t->Height();
  if (x >= tw || y >= th) return false;
  const int cw = std::min(width, tw - x), ch = std::min(height, th - y);
  // Limits the area before the buffer is allocated, as the caller's size may be far larger than
  // the texture.
  if (size_t(width) * size_t(height) > size_t(Image_MaxSide()) * size_t(Image_MaxSide())) return false;
  std::vector<uint32_t> result(size_t(width) * size_t(height), 0);
  if ((t->flags & 16) && t->kept.size() == size_t(tw) * size_t(th)) {
    // Everything an ordinary texture holds came through its kept copy.
    for (int r = 0; r < ch; ++r)
      std::copy_n(&t->kept[size_t(y + r) * size_t(tw) + size_t(x)], cw, &result[size_t(r) * size_t(width)]);
  } else {
    if (!t->texture) return false;
    // Quads already batched may draw into this texture; they have to reach the device before its
    // pixels are read.
    VertexBatch_Flush();
    // The device returns tightly packed rows of cw pixels, so they go to a buffer of their own and
    // are then spread out to rows of the requested width.
    std::vector<uint32_t> clipped(size_t(cw) * size_t(ch));
    if (!device->ReadPixels(t->texture, x, y, cw, ch, clipped.data())) return false;
    for (int r = 0; r < ch; ++r)
      std::copy_n(&clipped[size_t(r) * size_t(cw)], cw, &result[size_t(r) * size_t(width)]);
  }
  *out = std::move(result);
  return true;
}

void TextureD3D_Flush(TextureD3D*) {}
// The same 4096 that RoundSide stops at; Surface_Create refuses larger sides by it.
int Texture_GetMaxSize() { return 4096; }
size_t TextureD3D_LiveCount() { return g_textureCount; }

// ---- Images built into the program -----------------------------------------------------

namespace {
const uint8_t* g_embedded = nullptr;
size_t g_embeddedSize = 0;

// Does no bounds check: the caller makes sure that at + 4 lies within the table. memcpy allows an
// offset that is not aligned.
uint32_t TableWord(size_t at) {
  uint32_t v;
  std::memcpy(&v, g_embedded + at, 4);
  return v;
}
}  // namespace

// Keeps the pointer without copying, so the table must outlive the loads. A null table sets the
// size to 0, which makes the count 0 and every load fail.
void Texture_SetEmbeddedTable(const uint8_t* table, size_t size) {
  g_embedded = table;
  g_embeddedSize = table ? size : 0;
}

// The count in the table is limited to the records that fit: 20 bytes hold (20 - 4) / 8 = 2, even
// if the first word says 100.
int Texture_EmbeddedCount() {
  if (g_embeddedSize < 4) return 0;
  const size_t records = (g_embeddedSize - 4) / 8;
  return int(std::min<size_t>(TableWord(0), std::min<size_t>(records, INT32_MAX)));
}

TextureD3D* Texture_LoadEmbedded(int n) {
  if (n < 0 || n >= Texture_EmbeddedCount()) return nullptr;
  // Record n starts at 4 + 8n with the byte count, and the offset from the table's start follows.
  // For n = 2 these words are at 20 and 24.
  const size_t bytes = TableWord(4 + size_t(n) * 8), offset = TableWord(8 + size_t(n) * 8);
  // Subtracting after the first test avoids a sum of offset and size that could wrap.
  if (offset > g_embeddedSize || bytes > g_embeddedSize - offset) return nullptr;
  TextureImageInfo info;
  return TextureD3D_CreateFromImage(g_embedded + offset, bytes, &info, kTexFormatDefault, 1);
}

// Writes the layout that Texture_LoadEmbedded reads: a count, a size and offset pair per image,
// then the image bytes. Two images of 10 and 6 bytes get offsets 20 and 30, and the table ends at
// 36.
std::vector<uint8_t> Texture_BuildEmbeddedTable(const std::vector<std::vector<uint8_t>>& images) {
  std::vector<uint8_t> table;
  auto put = [&](size_t at, uint32_t v) { std::memcpy(table.data() + at, &v, 4); };
  size_t offset = 4 + images.size() * 8;
  // The header has to exist before put writes into it, since put does not grow the vector.
  table.resize(offset);
  put(0, uint32_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    put(4 + i * 8, uint32_t(images[i].size()));
    put(8 + i * 8, uint32_t(offset));
    offset += images[i].size();
  }
  for (const auto& image : images) table.insert(table.end(), image.begin(), image.end());
  return table;
}

// ---- The texture table -----------------------------------------------------------------

int Texture_AllocSlot() {
  // The lowest free slot is reset and used again, so an index kept after Texture_Free may later
  // name another texture. Store is what marks the slot as in use.
  for (size_t i = 0; i < g_table.size(); ++i)
    if (!g_table[i]->inUse) {
      *g_table[i] = TextureEntry{};
      return int(i);
    }
  if (g_table.size() >= size_t(kTextureTableMax)) return -1;
  g_table.push_back(std::make_unique<TextureEntry>());
  return int(g_table.size() - 1);
}

namespace {
// Takes over the texture: when the table is full it is freed here, so the caller must not use it
// after -1. The texel sizes turn image pixels into texture coordinates.
int Store(TextureD3D* t, int imageW, int imageH, float texelW, float texelH) {
  if (!t) return -1;
  const int slot = Texture_AllocSlot();
  if (slot < 0) {
    TextureD3D_Free(t);
    return -1;
  }
  TextureEntry& e = *g_table[size_t(slot)];
  e.texture = t;
  e.imageWidth = imageW;
  e.imageHeight = imageH;
  e.texelWidth = texelW;
  e.texelHeight = texelH;
  e.inUse = true;
  return slot;
}
}  // namespace

// With renderTarget false this makes an ordinary texture with rounded sides. The slot keeps the
// size asked for, and the texel size comes from the real one: an image 100 wide in a texture of
// 128 ends at u = 100 / 128.
int Texture_CreateRenderTarget(int width, int height, bool renderTarget) {
  TextureD3D* t = TextureD3D_Create(width, height, 1, renderTarget ? kTextureFlagRenderTarget : 0, kTexFormatA8R8G8B8);
  if (!t) return -1;
  return Store(t, width, height, 1.0f / float(t->Width()), 1.0f / float(t->Height()));
}

// Puts an existing texture in a slot, which then owns it: Texture_Free on that slot deletes it.
// The texel size comes from the given size, so the image spans 0 to 1.
int Texture_AddD3D(TextureD3D* t, int width, int height) {
  if (!t || width < 1 || height < 1) return -1;
  return Store(t, width, height, 1.0f / float(width), 1.0f / float(height));
}

int Texture_AddFromPixels(int width, int height, const void* data, size_t byteCount) {
  if (!data || width < 1 || height < 1) return -1;
  TextureImageInfo info;
  TextureD3D* t;
  // The byte count decides how the data is read: exactly four bytes per pixel, such as 1024 for 16
  // x 16, means plain pixels, and another count means an encoded image.
  if (byteCount == size_t(width) * size_t(height) * 4) {
    t = TextureD3D_CreateFromPixels(static_cast<const uint32_t*>(data), width, height, &info);
  } else {
    t = TextureD3D_CreateFromImage(static_cast<const uint8_t*>(data), byteCount, &info, kTexFormatA8R8G8B8, 0);
  }
  if (!t) return -1;
  return Store(t, width, height, 1.0f / float(t->Width()), 1.0f / float(t->Height()));
}

int Texture_AddFromImage(const uint8_t* data, size_t byteCount, uint32_t flags) {
  TextureImageInfo info;
  TextureD3D* t = TextureD3D_CreateFromImage(data, byteCount, &info, kTexFormatA8R8G8B8, flags);
  if (!t) return -1;
  return Store(t, info.width, info.height, 1.0f / float(info.width), 1.0f / float(info.height));
}

int Texture_AddFromBitmap(const CBitmap32* bitmap) {
  if (!bitmap || !bitmap->IsValid()) return -1;
  int bytes = 0;
  const uint32_t* px = bitmap->GetData(&bytes);
  const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
  // Passes the exact size in bytes of 32-bit pixels, so Texture_AddFromPixels takes the bitmap as
  // plain pixels.
  return Texture_AddFromPixels(w, h, px, size_t(w) * size_t(h) * 4);
}

// Makes white pixels whose alpha is the mask, one byte per pixel, so the colour of a draw alone
// decides the tint. A mask value of 0x80 becomes 0x80FFFFFF.
int Texture_CreateFromAlpha(int width, int height, const uint8_t* alpha) {
  if (!alpha || width < 1 || height < 1) return -1;
  std::vector<uint32_t> px(size_t(width) * size_t(height));
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(alpha[i]) << 24 | 0x00FFFFFFu;
  // An ordinary texture is needed here, as the upload below refuses one without a kept copy.
  const int slot = Texture_CreateRenderTarget(width, height, false);
  if (slot < 0) return -1;
  if (!TextureD3D_Upload(g_table[size_t(slot)]->texture, 0, width, height, px.data())) {
    Texture_Free(slot);
    return -1;
  }
  return slot;
}

bool Texture_Exists(int index) { return Texture_GetEntry(index) != nullptr; }

// The one check of a slot index that the lookups and draws go through; a freed slot gives null
// like an index out of range.
TextureEntry* Texture_GetEntry(int index) {
  if (index < 0 || size_t(index) >= g_table.size() || !g_table[size_t(index)]->inUse) return nullptr;
  return g_table[size_t(index)].get();
}

int Texture_Count() { return int(g_table.size()); }

// The slot stays in the table so that the other indexes keep their meaning. A second call on the
// same index finds nothing in use and returns.
void Texture_Free(int index) {
  TextureEntry* e = Texture_GetEntry(index);
  if (!e) return;
  TextureD3D_Free(e->texture);
  e->texture = nullptr;
  e->inUse = false;
}

// A fraction of the texture, not a pixel count: 100 pixels in a texture of 128 give 0.78125. A bad
// index gives 1.
double Texture_GetWidth(int index) {
  TextureEntry* e = Texture_GetEntry(index);
  return e ? double(e->imageWidth) * double(e->texelWidth) : 1.0;
}

double Texture_GetHeight(int index) {
  TextureEntry* e = Texture_GetEntry(index);
  return e ? double(e->imageHeight) * double(e->texelHeight) : 1.0;
}

// The device keeps every texture resident; there is nothing to preload or
// prioritise.
void Texture_Preload(int) {}
void Texture_SetPriority(int, int) {}

TextureD3D* Texture_GetD3D(int index) {
  TextureEntry* e = Texture_GetEntry(index);
  return e ? e->texture : nullptr;
}

// Drops the slots without freeing the textures they point to; a table that still holds textures
// needs Texture_FreeAll.
void Texture_ClearTable() { g_table.clear(); }

void Texture_FreeAll() {
  // Surfaces name table slots that are about to go.
  Surface_DropAll();
  for (auto& e : g_table)
    if (e->inUse) TextureD3D_Free(e->texture);
  g_table.clear();
  // Page entries keep their old slot numbers, which find nothing while the table is empty.
  // Texture_LoadPages writes new ones.
  g_pageIds.clear();
}

void Texture_Flush() {
  VertexBatch_Flush();
  for (TextureD3D* t = g_textures; t; t = t->next) TextureD3D_Flush(t);
  // Every surface is lost. Freeing them, not merely marking them unused,
  // gives their textures back and takes drawing off a target that is gone.
  Surface_FreeAll();
}

void Texture_InitBuiltins() {
  const std::vector<uint8_t>& builtin = Texture_BuiltinTable();
  // The vector's address is stored, not its contents, so the vector has to stay alive and
  // unchanged for later Texture_LoadEmbedded calls.
  Texture_SetEmbeddedTable(builtin.data(), builtin.size());
  Texture_ClearTable();
}
void Texture_Shutdown() {
  Texture_FreeAll();
  TPage_Clear();
}

// ---- Texture-page entries -------------------------------------------------------------

void TPage_Clear() {
  g_pages.clear();
  g_pageByOffset.clear();
  // Handles given out before this point carry the old number, so TPage_FromHandle turns them down
  // instead of returning an unrelated new entry.
  ++g_pageGeneration;
}

// Replaces the entries with those of the file. A zero offset still adds a default entry, because
// an entry's index has to equal its place in the list.
void TPage_Load(const ChunkBody& body) {
  const std::vector<uint32_t> list = body.OffsetList();
  const GameDataFile& f = body.File();
  TPage_Clear();
  for (uint32_t off : list) {
    TexturePageEntry e;
    if (off != 0) {
      f.Bytes(off, kTexturePageEntrySize);
      // The order here is the file's order: eleven 16-bit values in a row, from x at the entry's
      // offset to pageIndex 20 bytes on. Changing the order changes what is read.
      int32_t* fields[] = {&e.x,         &e.y,          &e.width,         &e.height,         &e.xOffset,  &e.yOffset,
                           &e.cropWidth, &e.cropHeight, &e.originalWidth, &e.originalHeight, &e.pageIndex};
      for (int i = 0; i < 11; ++i) *fields[i] = f.U16(off + 2 * uint32_t(i));
      // emplace keeps the first index when an offset appears twice, though the repeat still gets
      // an entry of its own.
      g_pageByOffset.emplace(off, int(g_pages.size()));
    }
    g_pages.push_back(e);
  }
}

// Frees the previous pages, loads the new ones into table slots and then points the page entries
// at those slots. Entries loaded after this call keep no link to a page until it runs again.
bool Texture_LoadPages(const ChunkBody& body) {
  const std::vector<uint32_t> list = body.OffsetList();
  const GameDataFile& f = body.File();
  for (int id : g_pageIds) Texture_Free(id);
  g_pageIds.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    int id = -1;
    if (list[i] != 0) {
      const uint32_t flags = f.U32(list[i]);
      const uint32_t image = f.U32(list[i] + 4);
      // An image offset of 0 or past the end means a broken container and throws, while an image
      // that cannot be decoded is just reported below.
      if (image == 0 || image >= f.Size()) {
        throw DataError("texture page " + std::to_string(i) + " points to its image at " + std::to_string(image) +
                        ", outside the container");
      }
      // The image runs at most to the end of the container.
      id = Texture_AddFromImage(f.Data() + image, f.Size() - image, flags & 1);
      if (id < 0) Console_Error("Texture page %zu is not an image the engine can read\n", i);
    }
    // Stored even when it is -1, so that later pages keep the index their entries refer to.
    g_pageIds.push_back(id);
  }
  // Translates the page number from the file into a table slot. An entry with a page number out of
  // range gets -1 and draws nothing.
  for (TexturePageEntry& e : g_pages) {
    if (e.pageIndex >= 0 && size_t(e.pageIndex) < g_pageIds.size()) {
      e.texture = g_pageIds[size_t(e.pageIndex)];
    } else {
      g_DebugConsole->Output("what!!!!\n");
      e.texture = -1;
    }
  }
  return true;
}

int TPage_Count() { return int(g_pages.size()); }

TexturePageEntry* TPage_Get(int index) {
  return index >= 0 && size_t(index) < g_pages.size() ? &g_pages[size_t(index)] : nullptr;
}

int TPage_FindByOffset(uint32_t offset) {
  auto it = g_pageByOffset.find(offset);
  return it == g_pageByOffset.end() ? -1 : it->second;
}

uint32_t TPage_Generation() { return g_pageGeneration; }

// Entries already handed out by pointer stay valid. The caller has to set the texture slot, as
// nothing here derives it from the page index.
int TPage_Add(const TexturePageEntry& entry) {
  g_pages.push_back(entry);
  return int(g_pages.size() - 1);
}

namespace {
// Reduced so that the handle stays within its range; TPage_Handle and TPage_FromHandle must both
// use this reduced value.
int32_t HandleGeneration() { return int32_t(g_pageGeneration % uint32_t(kTexturePageGenerations)); }
}  // namespace

int32_t TPage_Handle(int index) {
  // An index at or beyond the stride would run into the next generation's numbers, so it gets no
  // handle.
  if (!TPage_Get(index) || index >= kTexturePageHandleStride) return -1;
  // Were the base 1000, the stride 100 and the generation 3, index 7 would give 1307.
  // TPage_FromHandle takes off the base, then finds 3 by division and 7 as the remainder.
  return kTexturePageHandleBase + HandleGeneration() * kTexturePageHandleStride + int32_t(index);
}

// Gives null for a number below or above the handle range, for another generation and for an index
// that has no entry. The 64-bit argument lets a large script value be compared before it is
// narrowed.
TexturePageEntry* TPage_FromHandle(int64_t handle) {
  if (handle < kTexturePageHandleBase) return nullptr;
  const int64_t v = handle - kTexturePageHandleBase;
  if (v >= int64_t(kTexturePageGenerations) * kTexturePageHandleStride) return nullptr;
  if (v / kTexturePageHandleStride != HandleGeneration()) return nullptr;
  return TPage_Get(int(v % kTexturePageHandleStride));
}

const std::vector<int>& Texture_PageIds() { return g_pageIds; }

bool TPage_ReadImage(const TexturePageEntry* e, CBitmap32* out) {
  if (!e || !out) return false;
  const int ow = e->originalWidth, oh = e->originalHeight;
  // The original size comes from the entry, so it is checked before a buffer of that size is
  // allocated.
  if (ow < 1 || oh < 1 || ow > Image_MaxSide() || oh > Image_MaxSide()) return false;
  std::vector<uint32_t> page;
  if (!Graphics_GetTexturePixels(Texture_GetD3D(e->texture), e->x, e->y, e->width, e->height, &page)) return false;
  // Placed at its offset and clipped to the image, whatever the entry claims.
  std::vector<uint32_t> px(size_t(ow) * size_t(oh), 0);
  for (int r = 0; r < e->height; ++r) {
    // In 64 bits, so the sum of offset and row cannot overflow before it is tested. With offset 5,
    // width 20 and an original width of 22, columns 0 to 16 land on 5 to 21 and the last three are
    // dropped; rows work the same way.
    const int64_t y = int64_t(e->yOffset) + r;
    if (y < 0 || y >= oh) continue;
    for (int c = 0; c < e->width; ++c) {
      const int64_t x = int64_t(e->xOffset) + c;
      if (x < 0 || x >= ow) continue;
      px[size_t(y) * size_t(ow) + size_t(x)] = page[size_t(r) * size_t(e->width) + size_t(c)];
    }
  }
  *out = CBitmap32::FromPixels(ow, oh, std::move(px));
  return out->IsValid();
}

// ---- Textured quads --------------------------------------------------------------------

void Texture_SetDrawHooks(const TextureDrawHooks& hooks) { g_hooks = hooks; }

uint32_t Texture_ColourToARGB(uint32_t scriptColour, float alpha) {
  return ScriptToDevice(scriptColour, AlphaTrunc(alpha));
}

bool Texture_Draw(int texture, float x, float y) {
  TextureEntry* e = Drawable(texture);
  if (!e) return false;
  uint32_t c[4];
  // White leaves the texture's own colours as they are; the alpha comes from the hook, or is 1
  // without one.
  Same(ScriptToDevice(0xFFFFFF, AlphaTrunc(g_hooks.alpha ? g_hooks.alpha() : 1.0f)), c);
  const Pt p[4] = {{x, y},
                   {x + float(e->imageWidth), y},
                   {x + float(e->imageWidth), y + float(e->imageHeight)},
                   {x, y + float(e->imageHeight)}};
  // The coordinates end at the image's edge, not the texture's, so the padding of a rounded
  // texture stays out of the quad.
  return StdQuad(e, p, 0, 0, float(e->imageWidth) * e->texelWidth, float(e->imageHeight) * e->texelHeight, c);
}

namespace {
// Turns the entry's rectangle from page pixels into texture coordinates: x 64 and width 32 on a
// page 256 wide give 0.25 to 0.375.
void PageUV(const TextureEntry* e, const TexturePageEntry* p, float* u1, float* v1, float* u2, float* v2) {
  *u1 = float(p->x) * e->texelWidth;
  *v1 = float(p->y) * e->texelHeight;
  *u2 = float(p->x + p->width) * e->texelWidth;
  *v2 = float(p->y + p->height) * e->texelHeight;
}
}  // namespace

bool TPage_Draw(TexturePageEntry* p, float x, float y) {
  TextureEntry* e = DrawablePage(p);
  if (!e) return false;
  RepairTarget(p);
  uint32_t c[4];
  Same(ScriptToDevice(0xFFFFFF, AlphaTrunc(g_hooks.alpha ? g_hooks.alpha() : 1.0f)), c);
  // The offset puts the cropped picture back where it sat in the original image. The quad has the
  // crop size while the coordinates cover the stored size, so a page that stores a picture smaller
  // is stretched back.
  const float l = x + float(p->xOffset), t = y + float(p->yOffset);
  const Pt q[4] = {{l, t}, {l + float(p->cropWidth), t}, {l + float(p->cropWidth), t + float(p->cropHeight)},
                   {l, t + float(p->cropHeight)}};
  float u1, v1, u2, v2;
  PageUV(e, p, &u1, &v1, &u2, &v2);
  return StdQuad(e, q, u1, v1, u2, v2, c);
}

// The corners must come as top-left, top-right, bottom-right, bottom-left. The entry's offset and
// crop play no part, so RepairTarget is not needed.
bool TPage_DrawQuad(TexturePageEntry* p, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                    float y4, uint32_t colour, float alpha) {
  TextureEntry* e = DrawablePage(p);
  if (!e) return false;
  uint32_t c[4];
  Same(Texture_ColourToARGB(colour, alpha), c);
  const Pt q[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  float u1, v1, u2, v2;
  PageUV(e, p, &u1, &v1, &u2, &v2);
  return StdQuad(e, q, u1, v1, u2, v2, c);
}

// The point (xo, yo) of the image lands on (x, y), and the quad turns around it. With xo 8, scale
// 2 and an image 32 wide, the quad runs from 16 left of x to 48 right of it. The angle is in
// radians, and below 0.001 the quad is not turned.
bool Texture_DrawExt(int texture, float xo, float yo, float x, float y, float xs, float ys, float angle,
                     uint32_t colour, float alpha) {
  TextureEntry* e = Drawable(texture);
  if (!e) return false;
  // A slot without a size is treated as 8 x 8 with coordinates that span the whole texture. The
  // values are written to the slot, so later calls see them too.
  if (e->imageWidth == 0 || e->imageHeight == 0) {
    e->imageWidth = e->imageHeight = 8;
    e->texelWidth = e->texelHeight = 0.125f;
  }
  Pt q[4];
  Corners(x, y, -xo * xs, -yo * ys, (float(e->imageWidth) - xo) * xs, (float(e->imageHeight) - yo) * ys, angle,
          0.001f, q);
  uint32_t c[4];
  Same(Texture_ColourToARGB(colour, alpha), c);
  return FanQuad(e, q, 0, 0, float(e->imageWidth) * e->texelWidth, float(e->imageHeight) * e->texelHeight, c);
}

bool TPage_DrawExt(TexturePageEntry* p, float xo, float yo, float x, float y, float xs, float ys, float angle,
                   uint32_t colour, float alpha) {
  TextureEntry* e = DrawablePage(p);
  if (!e) return false;
  RepairTarget(p);
  // The offset counts from the origin before scaling: offset 4, origin 10 and scale 2 place the
  // left edge at -12.
  const float left = (float(p->xOffset) - xo) * xs, top = (float(p->yOffset) - yo) * ys;
  Pt q[4];
  Corners(x, y, left, top, left + float(p->cropWidth) * xs, top + float(p->cropHeight) * ys, angle, 0.001f, q);
  uint32_t c[4];
  Same(Texture_ColourToARGB(colour, alpha), c);
  float u1, v1, u2, v2;
  PageUV(e, p, &u1, &v1, &u2, &v2);
  return StdQuad(e, q, u1, v1, u2, v2, c);
}

// Takes the part in image pixels and does not clip it, so a part that passes the image's edge
// gives coordinates beyond it. The quad turns around its top-left corner.
bool Texture_DrawPart(int texture, float left, float top, float width, float height, float x, float y, float xs,
                      float ys, float angle, uint32_t colour, float alpha) {
  TextureEntry* e = Drawable(texture);
  if (!e) return false;
  Pt q[4];
  Corners(x, y, 0, 0, width * xs, height * ys, angle, 0.001f, q);
  uint32_t c[4];
  Same(Texture_ColourToARGB(colour, alpha), c);
  return FanQuad(e, q, left * e->texelWidth, top * e->texelHeight, (left + width) * e->texelWidth,
                 (top + height) * e->texelHeight, c);
}

bool TPage_DrawPart(TexturePageEntry* p, float left, float top, float width, float height, float x, float y,
                    float xs, float ys, float angle, uint32_t colour, float alpha) {
  TextureEntry* e = DrawablePage(p);
  if (!e) return false;
  RepairTarget(p);
  const PartClip r = ClipPart(p, left, top, width, height, x, y, xs, ys, angle);
  // A part with nothing left to show is a success, not a failure. Written as a negated test, it
  // also stops NaN sizes.
  if (!(r.width > 0) || !(r.height > 0)) return true;
  Pt q[4];
  Corners(r.x, r.y, 0, 0, r.width * xs, r.height * ys, angle, 0.001f, q);
  // The page may store the crop at another size, so positions in the crop are scaled to the page.
  // With width 50 for a crop of 100, rx is 0.5, and a source position of 20 with width 40 reads
  // page columns 10 to 30.
  const float rx = float(p->width) / float(p->cropWidth), ry = float(p->height) / float(p->cropHeight);
  const float u1 = (float(p->x) + rx * r.sourceX) * e->texelWidth;
  const float v1 = (float(p->y) + ry * r.sourceY) * e->texelHeight;
  const float u2 = (float(p->x) + rx * r.sourceX + rx * r.width) * e->texelWidth;
  const float v2 = (float(p->y) + ry * r.sourceY + ry * r.height) * e->texelHeight;
  const Pt uv[4] = {{u1, v1}, {u2, v1}, {u2, v2}, {u1, v2}};
  uint32_t c[4];
  Same(Texture_ColourToARGB(colour, alpha), c);
  // Splits the quad along the diagonal from top-right to bottom-left, the other way from
  // kStdOrder. With unequal corner colours this changes how they blend. The ids equal the corner
  // indices, so one array serves for both.
  static constexpr int kOrder[6] = {0, 1, 3, 1, 2, 3};
  return ListQuad(e, q, uv, c, kOrder, kOrder);
}

bool Texture_DrawGeneral(int texture, float left, float top, float width, float height, float x, float y, float xs,
                         float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  TextureEntry* e = Drawable(texture);
  if (!e) return false;
  const uint8_t a = AlphaTrunc(alpha);
  const uint32_t c[4] = {ScriptToDevice(c1, a), ScriptToDevice(c2, a), ScriptToDevice(c3, a), ScriptToDevice(c4, a)};
  const float w = width * xs, h = height * ys;
  Pt q[4];
  // Below 0.01 radians the quad starts exactly at (x, y). A larger angle starts the local
  // rectangle half a pixel up and left, and threshold 0 makes Corners turn it in any case.
  if (std::fabs(angle) < 0.01f) Corners(x, y, 0, 0, w, h, 0, 1, q);
  else Corners(x, y, -0.5f, -0.5f, w, h, angle, 0, q);
  return FanQuad(e, q, left * e->texelWidth, top * e->texelHeight, (left + width) * e->texelWidth,
                 (top + height) * e->texelHeight, c);
}

bool TPage_DrawGeneral(TexturePageEntry* p, float left, float top, float width, float height, float x, float y,
                       float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                       float alpha) {
  TextureEntry* e = DrawablePage(p);
  if (!e) return false;
  RepairTarget(p);
  const uint8_t a = AlphaNearest(alpha);
  const uint32_t c[4] = {ScriptToDevice(c1, a), ScriptToDevice(c2, a), ScriptToDevice(c3, a), ScriptToDevice(c4, a)};
  const PartClip r = ClipPart(p, left, top, width, height, x, y, xs, ys, angle);
  if (!(r.width > 0) || !(r.height > 0)) return true;
  Pt q[4];
  Corners(r.x, r.y, 0, 0, r.width * xs, r.height * ys, angle, 0.01f, q);
  // Flattens the corners to x, y pairs in the order Texture_DrawQuadCorners expects.
  const float corners[8] = {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y};
  return Texture_DrawQuadCorners(e->texture, corners, (float(p->x) + r.sourceX) * e->texelWidth,
                                 (float(p->y) + r.sourceY) * e->texelHeight,
                                 (float(p->x) + r.sourceX + r.width) * e->texelWidth,
                                 (float(p->y) + r.sourceY + r.height) * e->texelHeight, c);
}

bool Texture_DrawQuadCorners(TextureD3D* texture, const float corners[8], float uLeft, float vTop, float uRight,
                             float vBottom, const uint32_t colours[4]) {
  if (!texture) return false;
  // A temporary entry that carries the texture pointer; StdQuad reads nothing else from it, and
  // the batch receives the device handle, so the entry may go when this returns.
  TextureEntry e;
  e.texture = texture;
  const Pt q[4] = {{corners[0], corners[1]}, {corners[2], corners[3]}, {corners[4], corners[5]},
                   {corners[6], corners[7]}};
  return StdQuad(&e, q, uLeft, vTop, uRight, vBottom, colours);
}

// Repeats the image over the view on the axes that tile. An axis that does not tile gets one tile
// at the rounded position, whether or not the view shows it.
bool Texture_DrawTiled(int texture, float xo, float yo, float x, float y, float xs, float ys, bool tileH, bool tileV,
                       float vl, float vt, float vw, float vh, uint32_t colour, float alpha) {
  TextureEntry* e = Drawable(texture);
  if (!e) return false;
  if (!Finite({xo, yo, x, y, xs, ys, vl, vt, vw, vh})) return false;
  const int64_t tw = Real_ToInt32(double(e->imageWidth) * xs), th = Real_ToInt32(double(e->imageHeight) * ys);
  // The step must be positive: it is a divisor below, in the remainder and in Advance.
  if (tw <= 0 || th <= 0) return true;
  auto start = [](float pos, int64_t size, bool tile, float viewStart, float viewLength) {
    const int64_t n = Real_RoundToInt32(pos);
    if (!tile) return TileRun{double(n), 1};
    int64_t c = n % size;
    // The remainder keeps the sign of n, so a positive one moves back by a tile and the start lies
    // above -size and at or below 0. With size 32, 70 gives 6 and then -26, while -70 gives -6 and
    // stays.
    if (c > 0) c -= size;
    return Advance(double(c), double(size), viewStart, viewLength);
  };
  const TileRun cols = start(x, tw, tileH, vl, vw), rows = start(y, th, tileV, vt, vh);
  // More than 1048576 tiles draw nothing at all and report false.
  if (TooManyTiles(cols, rows)) return false;
  uint32_t c[4];
  Same(ScriptToDevice(colour, AlphaNearest(alpha)), c);
  // The quad keeps its fractional size, while the step tw between tiles is a whole number.
  const float w = float(e->imageWidth) * xs, h = float(e->imageHeight) * ys;
  const float u2 = float(e->imageWidth) * e->texelWidth, v2 = float(e->imageHeight) * e->texelHeight;
  for (int64_t j = 0; j < rows.count; ++j) {
    for (int64_t i = 0; i < cols.count; ++i) {
      // Each position is worked out from the index instead of adding up steps, so rounding errors
      // do not build up across the tiles.
      const float l = float(cols.first + double(i * tw)) - xo * xs, t = float(rows.first + double(j * th)) - yo * ys;
      const Pt q[4] = {{l, t}, {l + w, t}, {l + w, t + h}, {l, t + h}};
      // Tiles reserved before a refusal stay in the batch, so false can come with part of the
      // pattern drawn.
      if (!FanQuad(e, q, 0, 0, u2, v2, c)) return false;
    }
  }
  return true;
}

bool TPage_DrawTiled(TexturePageEntry* p, float xo, float yo, float x, float y, float xs, float ys, bool tileH,
                     bool tileV, float vl, float vt, float vw, float vh, uint32_t colour, float alpha) {
  TextureEntry* e = DrawablePage(p);
  if (!e) return false;
  if (!Finite({xo, yo, x, y, xs, ys, vl, vt, vw, vh})) return false;
  RepairTarget(p);
  // The step is the original image's size while the quad covers the crop, so margins trimmed from
  // the picture remain as gaps between tiles.
  const double tw = std::trunc(double(xs * float(p->originalWidth)));
  const double th = std::trunc(double(ys * float(p->originalHeight)));
  if (tw <= 0 || th <= 0) return true;
  auto start = [](double c0, double size, bool tile, float viewStart, float viewLength) {
    if (!tile) return TileRun{c0, 1};
    double c = std::fmod(c0, size);
    if (c > 0) c -= size;
    TileRun r = Advance(c, size, viewStart, viewLength);
    c = r.first;
    // Advance moves forward only; this brings the start back for a view that lies to the left.
    // With size 32, c -26 and a view from -100, floor(74 / 32) is 2 and c becomes -90.
    if (c >= double(viewStart) + size) c -= size * std::floor((c - double(viewStart)) / size);
    while (c >= double(viewStart) + size) c -= size;
    // Adds one whole tile before the view's start, so the count has to be worked out again from
    // the new position: c goes from -90 to -122, and a view 64 long then ends at -36 and takes
    // ceil(86 / 32) = 3 tiles.
    c -= size;
    const double end = double(viewStart) + double(viewLength);
    return TileRun{c, c < end ? Real_ToInt64(std::ceil((end - c) / size)) : 0};
  };
  // The scaled offset and the position are cut to whole numbers separately: 3.7 and 2.6 give 3 + 2
  // = 5, where cutting the sum would give 6.
  const double c0 = std::trunc(double((float(p->xOffset) - xo) * xs)) + std::trunc(double(x));
  const double r0 = std::trunc(double((float(p->yOffset) - yo) * ys)) + std::trunc(double(y));
  const TileRun cols = start(c0, tw, tileH, vl, vw), rows = start(r0, th, tileV, vt, vh);
  if (TooManyTiles(cols, rows)) return false;
  uint32_t c[4];
  Same(Texture_ColourToARGB(colour, alpha), c);
  float u1, v1, u2, v2;
  PageUV(e, p, &u1, &v1, &u2, &v2);
  const float w = float(p->cropWidth) * xs, h = float(p->cropHeight) * ys;
  // Bottom-left first: corner ids 0 bottom-left, 1 top-left, 2 top-right,
  // 3 bottom-right.
  static constexpr int kOrder[6] = {3, 0, 1, 1, 2, 3};
  // Read in step with kOrder: vertex i takes its position from corner kOrder[i] and its id from
  // kIds[i], so changing one array means changing the other.
  static constexpr int kIds[6] = {0, 1, 2, 2, 3, 0};
  const Pt uv[4] = {{u1, v1}, {u2, v1}, {u2, v2}, {u1, v2}};
  for (int64_t j = 0; j < rows.count; ++j) {
    for (int64_t i = 0; i < cols.count; ++i) {
      const float l = float(cols.first + double(i) * tw), t = float(rows.first + double(j) * th);
      const Pt q[4] = {{l, t}, {l + w, t}, {l + w, t + h}, {l, t + h}};
      if (!ListQuad(e, q, uv, c, kOrder, kIds)) return false;
    }
  }
  return true;
}
