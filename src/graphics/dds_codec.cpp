// DDS images: the top level of a 2D texture, block-compressed (DXT1 to DXT5)
// or uncompressed with channel masks, decoded to 0xAARRGGBB words.
#include <cstring>

#include "graphics/image_codecs.h"
#include "script/memory_manager.h"

namespace {
namespace dds_codec_local {

constexpr size_t kHeaderEnd = 128;  // "DDS " and the 124-byte header
constexpr uint32_t kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40;

// Builds the word from single bytes, lowest first, so the pointer needs no alignment and the
// result doesn't depend on the host's byte order.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Packs a tag the way U32 reads one from the header, so the two compare as plain numbers. The
// string must hold at least four characters.
uint32_t FourCC(const char* s) { return U32(reinterpret_cast<const uint8_t*>(s)); }

struct Rgb {
  uint32_t r, g, b;
};

// Widens each channel by copying its top bits into the new low bits, so full scale reaches 255 and
// zero stays 0. A 5-bit 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
Rgb From565(uint32_t c) {
  const uint32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
  return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

uint32_t Argb(uint32_t a, const Rgb& c) { return a << 24 | c.r << 16 | c.g << 8 | c.b; }

// The colour half of a block: two 5:6:5 end points and 2-bit indices. A
// DXT1 block whose first end point is not the larger one has three colours
// and a clear fourth.
void ColourBlock(const uint8_t* p, bool dxt1, uint32_t out[16]) {
  const uint32_t c0 = uint32_t(p[0] | p[1] << 8), c1 = uint32_t(p[2] | p[3] << 8);
  const Rgb a = From565(c0), b = From565(c1);
  uint32_t palette[4] = {Argb(255, a), Argb(255, b), 0, 0};
  // Only DXT1 gives the order of the end points a meaning. The other formats carry their own alpha
  // and get four colours whichever is larger.
  if (!dxt1 || c0 > c1) {
    palette[2] = Argb(255, {(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3});
    palette[3] = Argb(255, {(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3});
  } else {
    palette[2] = Argb(255, {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2});
    palette[3] = 0;
  }
  const uint32_t bits = U32(p + 4);
  // Texel 0 sits in the lowest two bits, and the texels run row by row through the 4 x 4 block.
  for (int i = 0; i < 16; ++i) out[i] = palette[bits >> (2 * i) & 3];
}

// DXT2/3: sixteen explicit 4-bit alphas.
void ExplicitAlpha(const uint8_t* p, uint32_t px[16]) {
  for (int i = 0; i < 16; ++i) {
    // The even texel is in the low half of its byte. Multiplying by 0x11 repeats the digit, so 0x8
    // becomes 0x88 and 0xF becomes 0xFF.
    const uint32_t a = uint32_t(p[i / 2] >> (4 * (i & 1)) & 0xF) * 0x11;
    // Replaces the alpha that ColourBlock wrote, so the colours have to be decoded first.
    // InterpolatedAlpha relies on the same order.
    px[i] = (px[i] & 0x00FFFFFFu) | a << 24;
  }
}

// DXT4/5: two end points and 3-bit indices into the ramp between them.
void InterpolatedAlpha(const uint8_t* p, uint32_t px[16]) {
  const uint32_t a0 = p[0], a1 = p[1];
  uint32_t ramp[8] = {a0, a1};
  // The order of the end points picks the ramp. With 255 and 0 there are six steps between them,
  // the first being 6 * 255 / 7 = 218. With 0 and 255 there are four, the first being 255 / 5 =
  // 51, and the last two entries are fixed at 0 and 255.
  if (a0 > a1) {
    for (uint32_t i = 0; i < 6; ++i) ramp[2 + i] = ((6 - i) * a0 + (1 + i) * a1) / 7;
  } else {
    for (uint32_t i = 0; i < 4; ++i) ramp[2 + i] = ((4 - i) * a0 + (1 + i) * a1) / 5;
    ramp[6] = 0;
    ramp[7] = 255;
  }
  // Sixteen 3-bit indices take 48 bits and some straddle byte borders, so all six bytes are joined
  // in a 64-bit word first.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(p[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) px[i] = (px[i] & 0x00FFFFFFu) | ramp[bits >> (3 * i) & 7] << 24;
}

// A channel given by its mask, scaled to 8 bits.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  // An absent channel reads as 0. Without this return the search for the lowest set bit would
  // never find one.
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask >> shift & 1)) ++shift;
  const uint32_t max = mask >> shift;
  const uint32_t v = (pixel & mask) >> shift;
  // Rounds to nearest by adding half of the maximum: 16 out of 31 gives (4080 + 15) / 31 = 132.
  // The product is 64 bits wide because a wide mask would overflow 32.
  return uint32_t((uint64_t(v) * 255 + max / 2) / max);
}

}  // namespace dds_codec_local
}  // namespace

uint32_t* DDS_Load(const uint8_t* data, size_t size, int* width, int* height) {
  using namespace dds_codec_local;
  // The size is tested before any field is read, which keeps every header read below inside the
  // data.
  if (!data || size < kHeaderEnd || std::memcmp(data, "DDS ", 4) != 0 || U32(data + 4) != 124) return nullptr;
  const uint32_t h = U32(data + 12), w = U32(data + 16);
  const uint32_t pfFlags = U32(data + 80), fourCC = U32(data + 84), bitCount = U32(data + 88);
  const uint32_t masks[4] = {U32(data + 92), U32(data + 96), U32(data + 100), U32(data + 104)};  // R G B A
  const uint32_t maxSide = uint32_t(Image_MaxSide());
  if (w < 1 || h < 1 || w > maxSide || h > maxSide) return nullptr;
  const uint8_t* src = data + kHeaderEnd;
  const size_t available = size - kHeaderEnd;

  int kind = 0;  // 1 DXT1, 3 explicit alpha, 5 interpolated alpha, 0 masks
  // The FourCC flag takes precedence over the masks. Without it the pixels must be flagged as RGB
  // and be 2, 3 or 4 bytes wide.
  if (pfFlags & kPfFourCC) {
    if (fourCC == FourCC("DXT1")) kind = 1;
    else if (fourCC == FourCC("DXT2") || fourCC == FourCC("DXT3")) kind = 3;
    else if (fourCC == FourCC("DXT4") || fourCC == FourCC("DXT5")) kind = 5;
    else return nullptr;
  } else if (!(pfFlags & kPfRgb) || (bitCount != 16 && bitCount != 24 && bitCount != 32)) {
    return nullptr;
  }

  // Partial blocks at the right and bottom edges are stored whole, so a width of 5 takes two
  // blocks.
  const size_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  const size_t blockBytes = kind == 1 ? 8 : 16;
  const size_t pixelBytes = bitCount / 8;
  const size_t need = kind ? bw * bh * blockBytes : size_t(w) * h * pixelBytes;
  // Checked before the allocation, so no failure path has a buffer to free. Data past the top
  // level, such as smaller mip levels, is allowed and ignored.
  if (need > available) return nullptr;

  auto* out = static_cast<uint32_t*>(TW_ALLOC(w * h * 4, false));
  if (kind) {
    uint32_t block[16];
    for (size_t by = 0; by < bh; ++by) {
      for (size_t bx = 0; bx < bw; ++bx) {
        const uint8_t* p = src + (by * bw + bx) * blockBytes;
        // A 16-byte block holds its alpha in the first half and its colours in the second. A DXT1
        // block is colours alone.
        ColourBlock(kind == 1 ? p : p + 8, kind == 1, block);
        if (kind == 3) ExplicitAlpha(p, block);
        if (kind == 5) InterpolatedAlpha(p, block);
        for (size_t i = 0; i < 16; ++i) {
          const size_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
          // Drops the texels of edge blocks that lie outside the image. Without the test they
          // would land in the next row or past the end of the buffer.
          if (x < w && y < h) out[y * w + x] = block[i];
        }
      }
    }
  } else {
    // Alpha counts only when it is both flagged and given a mask. Otherwise the pixels are made
    // opaque, whatever their spare bits hold.
    const bool alpha = (pfFlags & kPfAlphaPixels) && masks[3] != 0;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      const uint8_t* p = src + i * pixelBytes;
      uint32_t v = 0;
      for (size_t k = 0; k < pixelBytes; ++k) v |= uint32_t(p[k]) << (8 * k);
      const uint32_t a = alpha ? Channel(v, masks[3]) : 255;
      out[i] = a << 24 | Channel(v, masks[0]) << 16 | Channel(v, masks[1]) << 8 | Channel(v, masks[2]);
    }
  }
  *width = int(w);
  *height = int(h);
  // The buffer now belongs to the caller. The sizes are written only on this path, so after a null
  // return they are unchanged.
  return out;
}
