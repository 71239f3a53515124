/*
 * Checks the PNG, JPEG, GIF and BMP loaders and the PNG writer. Decode puts the loaders behind one
 * result type, so the table of fixtures can drive the same loop for matching pixels, for
 * truncation and for one-byte damage. The corruption tests start again from a good copy for each
 * edit, change a few bytes at offsets the format fixes, and for PNG mend the chunk checksum where
 * the checksum is not the point. The writer tests send generated pixels out and read them back
 * through Decode or ImageMagick. The side limit and the count of live memory blocks are shared by
 * the whole process, so a test that lowers the limit has to raise it again.
 */
#include "graphics/image_codecs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/files.h"
#include "graphics/bitmap.h"
#include "image_fixtures.h"
#include "script/memory_manager.h"

namespace {

using image_fixtures::Expected;
using image_fixtures::Read;

// The two BMP kinds read the same format and differ only in the last argument given to
// CBitmap32::Strip, which is true for BmpKeepAlpha.
enum class Kind { Png, Jpeg, Gif, BmpKeepAlpha, BmpOpaque };

// Holds its own copy of the pixels, so the loader's buffer is already released when a test looks
// at them. After a failure ok is false, the size is 0 x 0 and the pixels are empty.
struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Runs the loader for `kind` and copies out what it returns. Empty input is passed as a null
// pointer with size 0, so the loaders' null handling is tested too. PNG, JPEG and GIF return a raw
// pixel block that is freed here; BMP goes through TBitmap and CBitmap32, which own their memory,
// and returns early.
Decoded Decode(Kind kind, const std::vector<uint8_t>& bytes) {
  Decoded d;
  int w = 0, h = 0;
  uint32_t* p = nullptr;
  const uint8_t* data = bytes.empty() ? nullptr : bytes.data();
  switch (kind) {
    case Kind::Png:
      p = PNG_Load(data, bytes.size(), &w, &h);
      if (!p) {
        // A failed PNG load must report -1 for both sides. The other loaders are not held to this
        // here.
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
      }
      break;
    case Kind::Jpeg: p = JPEG_Load(data, bytes.size(), &w, &h); break;
    case Kind::Gif: p = GIF_Load(data, bytes.size(), &w, &h); break;
    case Kind::BmpKeepAlpha:
    case Kind::BmpOpaque: {
      TBitmap bitmap;
      bitmap.LoadFromStream(data, bytes.size(), 0);
      CBitmap32 image = CBitmap32::Strip(bitmap, false, false, kind == Kind::BmpKeepAlpha);
      // LoadFromStream gives no result that is looked at here: a bad file shows up as an image
      // that is not valid, and d then stays at its failed defaults.
      if (image.IsValid()) {
        d.ok = true;
        d.width = image.GetWidth();
        d.height = image.GetHeight();
        int byteSize = 0;
        const uint32_t* words = image.GetData(&byteSize);
        // GetData reports its size in bytes, so a 7 x 5 image gives 140 bytes, or 35 words.
        d.pixels.assign(words, words + byteSize / 4);
      }
      return d;
    }
  }
  if (p) {
    d.ok = true;
    d.width = w;
    d.height = h;
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    d.pixels.assign(p, p + size_t(w) * size_t(h));
    // PNG pixels go back through PNG_Free, the JPEG and GIF ones through MemoryManager. The tests
    // that compare LiveBlocks before and after count on this release happening for each successful
    // decode.
    if (kind == Kind::Png) PNG_Free(p);
    else MemoryManager::Release(p);
  }
  return d;
}

// One fixture file, the loader it goes to, and the largest difference allowed in a channel; 0 asks
// for equal pixels.
struct Variant {
  const char* file;
  Kind kind;
  int tolerance;  // per channel
};

// Drops the extension, since the expected pixels are looked up by the bare name: "png_rgb.png"
// gives "png_rgb".
std::string BaseOf(const std::string& file) { return file.substr(0, file.rfind('.')); }

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// The largest difference over the four bytes of two pixels, not their sum. 0xFF102030 against
// 0xFF112233 differs by 0, 1, 2 and 3, so the result is 3. Each byte is made an int before the
// subtraction so that the difference can be negative.
int ChannelDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)));
  return d;
}

// Every variant decodes to the pixels ImageMagick decodes from the same file.
// JPEG is compared within 1 per channel (ImageMagick reads it through the same
// libjpeg-turbo, so in practice they are equal); everything else exactly.
const Variant kVariants[] = {
    {"png_palette_trns.png", Kind::Png, 0},      {"png_palette8_trns.png", Kind::Png, 0},
    {"png_palette_interlaced.png", Kind::Png, 0}, {"png_grey1.png", Kind::Png, 0},
    {"png_grey2.png", Kind::Png, 0},             {"png_grey4.png", Kind::Png, 0},
    {"png_grey8.png", Kind::Png, 0},             {"png_grey16.png", Kind::Png, 0},
    {"png_grey16_interlaced.png", Kind::Png, 0}, {"png_grey_trns.png", Kind::Png, 0},
    {"png_grey_alpha.png", Kind::Png, 0},        {"png_rgb.png", Kind::Png, 0},
    {"png_rgb_trns.png", Kind::Png, 0},          {"png_rgb16_trns.png", Kind::Png, 0},
    {"png_rgba.png", Kind::Png, 0},              {"png_rgba16.png", Kind::Png, 0},
    {"png_rgba_interlaced.png", Kind::Png, 0},   {"jpeg_colour.jpg", Kind::Jpeg, 1},
    {"jpeg_progressive.jpg", Kind::Jpeg, 1},     {"jpeg_grey.jpg", Kind::Jpeg, 1},
    {"jpeg_cmyk.jpg", Kind::Jpeg, 1},            {"gif_trns.gif", Kind::Gif, 0},
    {"gif_interlaced.gif", Kind::Gif, 0},        {"bmp24_bottomup.bmp", Kind::BmpOpaque, 0},
    {"bmp24_topdown.bmp", Kind::BmpOpaque, 0},   {"bmp32_bottomup.bmp", Kind::BmpKeepAlpha, 0},
    {"bmp32_topdown.bmp", Kind::BmpKeepAlpha, 0}, {"bmp8_bottomup.bmp", Kind::BmpKeepAlpha, 0},
};

TEST(ImageDecode, EveryVariantMatchesImageMagick) {
  // Taken before the first decode and compared after the last, so a block left behind by one of
  // the loaders fails the test.
  const uint32_t blocks = MemoryManager::LiveBlocks();
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.file);
    std::vector<uint8_t> bytes = Read(v.file);
    std::vector<uint32_t> want = Expected(BaseOf(v.file));
    // Each fixture is 7 x 5 pixels, hence 35 words. The ASSERT also keeps the index arithmetic in
    // the message below right.
    ASSERT_EQ(want.size(), 35u);
    Decoded got = Decode(v.kind, bytes);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.width, 7);
    EXPECT_EQ(got.height, 5);
    ASSERT_EQ(got.pixels.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      int d = ChannelDistance(got.pixels[i], want[i]);
      worst = std::max(worst, d);
      EXPECT_LE(d, v.tolerance) << "pixel " << i % 7 << "," << i / 7 << ": got " << Hex(got.pixels[i]) << " want "
                                << Hex(want[i]);
    }
    // Puts the largest difference seen for a JPEG into the test report, so a drift within the
    // tolerance can still be noticed.
    if (v.tolerance) RecordProperty(std::string("worst_") + BaseOf(v.file), worst);
  }
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

// Pixels are packed with alpha in the top byte, then red, green and blue. A single-channel JPEG
// must be spread over all three colours and be opaque.
TEST(ImageDecode, GreyJpegGivesGreyPixels) {
  Decoded got = Decode(Kind::Jpeg, Read("jpeg_grey.jpg"));
  ASSERT_TRUE(got.ok);
  for (uint32_t p : got.pixels) {
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_EQ(p >> 16 & 0xFF, p & 0xFF);
    EXPECT_EQ(p >> 8 & 0xFF, p & 0xFF);
  }
}

TEST(ImageDecode, GifTransparentIndexHasAlphaZero) {
  Decoded got = Decode(Kind::Gif, Read("gif_trns.gif"));
  ASSERT_TRUE(got.ok);
  int transparent = 0;
  for (uint32_t p : got.pixels) transparent += (p >> 24) == 0;
  EXPECT_GT(transparent, 0);
}

TEST(ImageDecode, EachPngLoadDecodesItsOwnData) {
  // No decode is held between calls: a second file never gets the first
  // file's pixels.
  std::vector<uint8_t> a = Read("png_rgb.png"), b = Read("png_grey8.png");
  // Both decodes finish before either result is compared, so pixels carried over from the first
  // call would show up in the second.
  Decoded first = Decode(Kind::Png, a), second = Decode(Kind::Png, b);
  ASSERT_TRUE(first.ok);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(first.pixels, Expected("png_rgb"));
  EXPECT_EQ(second.pixels, Expected("png_grey8"));
}

// ---------------------------------------------------------------- bad input

Kind KindOf(const std::string& file) {
  // A name that is not in the table falls through to Png.
  for (const Variant& v : kVariants)
    if (file == v.file) return v.kind;
  return Kind::Png;
}

TEST(ImageDecode, EveryTruncationFails) {
  const uint32_t blocks = MemoryManager::LiveBlocks();
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.file);
    std::vector<uint8_t> bytes = Read(v.file);
    // A GIF's last byte is the trailer after the first image, which is
    // complete without it; everything before it is needed.
    size_t keepMax = v.kind == Kind::Gif ? bytes.size() - 1 : bytes.size();
    // n is the number of bytes kept, from 0 up to one less than the file, or two less for a GIF.
    // The case n = 0 reaches the loader as a null pointer.
    for (size_t n = 0; n < keepMax; ++n) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
      EXPECT_FALSE(Decode(v.kind, cut).ok) << "kept " << n << " of " << bytes.size() << " bytes";
    }
  }
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

// BmpOpaque is left out of the list because both BMP kinds load through the same LoadFromStream
// call.
TEST(ImageDecode, EmptyAndForeignDataFail) {
  const std::vector<uint8_t> empty, text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  for (Kind k : {Kind::Png, Kind::Jpeg, Kind::Gif, Kind::BmpKeepAlpha}) {
    EXPECT_FALSE(Decode(k, empty).ok);
    EXPECT_FALSE(Decode(k, text).ok);
  }
  // Each decoder refuses the others' files.
  EXPECT_FALSE(Decode(Kind::Png, Read("jpeg_colour.jpg")).ok);
  EXPECT_FALSE(Decode(Kind::Jpeg, Read("png_rgb.png")).ok);
  EXPECT_FALSE(Decode(Kind::Gif, Read("bmp24_bottomup.bmp")).ok);
  EXPECT_FALSE(Decode(Kind::BmpKeepAlpha, Read("gif_trns.gif")).ok);
}

// The offset of a PNG chunk's type, or 0.
size_t FindChunk(const std::vector<uint8_t>& png, const char* type) {
  // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, n data bytes and
  // a 4-byte checksum, so the next one begins 12 + n further on. The first type stands at offset
  // 12, which leaves 0 free to mean "not found".
  size_t p = 8;
  while (p + 12 <= png.size()) {
    uint32_t n = uint32_t(png[p]) << 24 | uint32_t(png[p + 1]) << 16 | uint32_t(png[p + 2]) << 8 | png[p + 3];
    if (std::memcmp(&png[p + 4], type, 4) == 0) return p + 4;
    p += 12 + n;
  }
  return 0;
}

// Rewrites the checksum of the chunk whose type is at `typeAt`, as returned by FindChunk. The
// length is read from the 4 bytes before the type; the checksum covers type and data, n + 4 bytes,
// and is stored big-endian right behind them. Call it after the last edit to the chunk and with
// the length field intact.
void FixChunkCrc(std::vector<uint8_t>& png, size_t typeAt) {
  uint32_t n = uint32_t(png[typeAt - 4]) << 24 | uint32_t(png[typeAt - 3]) << 16 | uint32_t(png[typeAt - 2]) << 8 |
               png[typeAt - 1];
  uint32_t crc = uint32_t(crc32(0, &png[typeAt], n + 4));
  for (int i = 0; i < 4; ++i) png[typeAt + 4 + n + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
}

// Overwrites four bytes in place, highest first, as PNG stores its numbers: 16384 becomes 00 00 40
// 00. The vector must already reach to at + 4.
void Put32BE(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

TEST(ImageDecode, CorruptPngFails) {
  const std::vector<uint8_t> good = Read("png_rgba.png");
  // Both offsets point at the type, so chunk data starts 4 further on. In IHDR that puts the width
  // at +4, the height at +8 and the bit depth at +12.
  size_t ihdr = FindChunk(good, "IHDR"), idat = FindChunk(good, "IDAT");
  ASSERT_NE(ihdr, 0u);
  ASSERT_NE(idat, 0u);
  std::vector<uint8_t> b = good;
  b[idat + 10] ^= 0x5A;  // image data whose checksum no longer matches
  EXPECT_FALSE(Decode(Kind::Png, b).ok);
  b = good;
  b[idat + 10] ^= 0x5A;  // the same with the checksum mended: the stream is damaged
  FixChunkCrc(b, idat);
  EXPECT_FALSE(Decode(Kind::Png, b).ok);
  b = good;
  b[ihdr + 12] = 3;  // bit depth 3 does not exist
  FixChunkCrc(b, ihdr);
  EXPECT_FALSE(Decode(Kind::Png, b).ok);
  b = good;
  b[0] = 0x88;  // signature
  EXPECT_FALSE(Decode(Kind::Png, b).ok);
  // Sizes over the limit are refused before anything is allocated for them.
  for (uint32_t w : {0u, 16385u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    b = good;
    Put32BE(b, ihdr + 4, w);
    // Without a mended checksum the loader could refuse the file for that alone, and the width
    // would never be tested.
    FixChunkCrc(b, ihdr);
    EXPECT_FALSE(Decode(Kind::Png, b).ok) << w;
  }
  b = good;
  Put32BE(b, ihdr + 4, 16384);
  Put32BE(b, ihdr + 8, 16384);
  FixChunkCrc(b, ihdr);
  EXPECT_FALSE(Decode(Kind::Png, b).ok);  // allowed size, far too little data
  // The palette image without its palette.
  b = Read("png_palette_trns.png");
  size_t plte = FindChunk(b, "PLTE");
  ASSERT_NE(plte, 0u);
  // The lower-case first letter marks the chunk as ancillary, so a decoder may skip it as unknown.
  // The image then asks for a palette it never gets. The type is part of the checksum, which is
  // why that is mended next.
  std::memcpy(&b[plte], "pLTe", 4);
  FixChunkCrc(b, plte);
  EXPECT_FALSE(Decode(Kind::Png, b).ok);
}

// A PNG chunk: length, type, data and checksum.
std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data, uint32_t length = UINT32_MAX) {
  // Builds a whole chunk. The default `length` writes the true data size; another value is written
  // as given, to claim far more data than follows. The checksum covers the bytes really present
  // either way.
  std::vector<uint8_t> c(8);
  Put32BE(c, 0, length == UINT32_MAX ? uint32_t(data.size()) : length);
  std::memcpy(&c[4], type, 4);
  c.insert(c.end(), data.begin(), data.end());
  // Makes room for the checksum, which is computed over type and data only and then written into
  // these last four bytes.
  c.resize(c.size() + 4);
  uint32_t crc = uint32_t(crc32(0, &c[4], uInt(data.size() + 4)));
  Put32BE(c, c.size() - 4, crc);
  return c;
}

// A zlib stream of `zeros` zero bytes, which shrinks to a tiny part of its size. `n` goes in as
// the room in the buffer, from compressBound, and comes back as the bytes written, so the buffer
// is trimmed to it.
std::vector<uint8_t> Deflated(size_t zeros) {
  std::vector<uint8_t> in(zeros, 0), out(compressBound(uLong(zeros)));
  uLongf n = uLongf(out.size());
  EXPECT_EQ(compress2(out.data(), &n, in.data(), uLong(in.size()), 9), Z_OK);
  out.resize(n);
  return out;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// How far the resident memory of a process that decodes `png` rises.
long DecodeGrowthKiB(const std::vector<uint8_t>& png) {
  // Reads how many pages this process has resident before the fork, since the child starts out as
  // a copy of it. If the file cannot be opened, resident stays 0 and the child's whole peak counts
  // as growth, which only makes the check stricter.
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    EXPECT_EQ(std::fscanf(f, "%ld %ld", &pages, &resident), 2);
    std::fclose(f);
  }
  const pid_t child = fork();
  // The decode runs in a child so that its peak memory is measured apart from that of the other
  // tests. _exit leaves without running exit handlers or flushing the output buffers copied from
  // the parent.
  if (child == 0) {
    int w = 0, h = 0;
    PNG_Free(PNG_Load(png.data(), png.size(), &w, &h));
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  EXPECT_EQ(wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // ru_maxrss is in KiB on Linux while statm counts pages, so pages are converted first: with
  // 4096-byte pages each one is 4 KiB.
  return usage.ru_maxrss - resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(ImageDecode, HostilePngStaysSmall) {
  std::vector<uint8_t> rgba(4 * 4 * 4, 0x80), good;
  ASSERT_TRUE(PNG_Encode(rgba.data(), 4, 4, &good));
  // The 8-byte signature plus the IHDR chunk, which is 13 bytes of data and 12 around it: offset
  // 33 is the first place where another chunk may go.
  const size_t afterHeader = 8 + 25;
  // Texts that inflate to several MB each, many of them: kept by libpng
  // until the read ends, unless it is told to bound them.
  const std::vector<uint8_t> zText = [] {
    std::vector<uint8_t> d = Bytes("Comment");
    // The data of a zTXt chunk: the keyword, a zero that ends it, a zero for the compression
    // method, then the zlib stream.
    d.push_back(0);
    d.push_back(0);
    const std::vector<uint8_t> z = Deflated(7 << 20);
    d.insert(d.end(), z.begin(), z.end());
    return d;
  }();
  const std::vector<uint8_t> iText = [] {
    std::vector<uint8_t> d = Bytes("Comment");
    for (uint8_t b : {0, 1, 0, 0, 0}) d.push_back(b);  // compressed, no language, no translated keyword
    const std::vector<uint8_t> z = Deflated(7 << 20);
    d.insert(d.end(), z.begin(), z.end());
    return d;
  }();
  const std::vector<uint8_t> small = Bytes(std::string(64, 'x'));
  struct Case {
    const char* name;
    std::vector<uint8_t> chunk;
    int copies;
  };
  // The first two cases carry honest lengths but inflate hugely: 150 copies of 7 MiB would be 1050
  // MiB if all were kept. The others hold 64 bytes while claiming 1 GiB or more, so a loader that
  // allocates by the claimed length would show it.
  const Case kCases[] = {
      {"zTXt", PngChunk("zTXt", zText), 150},
      {"iTXt", PngChunk("iTXt", iText), 150},
      {"huge tEXt", PngChunk("tEXt", small, 0x7FFFFFF0), 1},
      {"sPLT", PngChunk("sPLT", small, 0x40000000), 1},
      {"pCAL", PngChunk("pCAL", small, 0x40000000), 1},
      {"sCAL", PngChunk("sCAL", small, 0x40000000), 1},
  };
  for (const Case& c : kCases) {
    // The extra chunks go between the header and the rest of the file, so they are read before the
    // image data.
    std::vector<uint8_t> png(good.begin(), good.begin() + afterHeader);
    for (int i = 0; i < c.copies; ++i) png.insert(png.end(), c.chunk.begin(), c.chunk.end());
    png.insert(png.end(), good.begin() + afterHeader, good.end());
    // The limit is 96 MiB. Whether the load succeeds is not checked here, only its memory and that
    // the child exits normally.
    EXPECT_LT(DecodeGrowthKiB(png), 96 * 1024) << c.name;
  }
  // The texts skipped, the image itself still loads.
  std::vector<uint8_t> png(good.begin(), good.begin() + afterHeader);
  const std::vector<uint8_t> z = PngChunk("zTXt", zText);
  png.insert(png.end(), z.begin(), z.end());
  png.insert(png.end(), good.begin() + afterHeader, good.end());
  const Decoded d = Decode(Kind::Png, png);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.pixels, Decode(Kind::Png, good).pixels);
}

// The offset of the first JPEG marker 0xFF `code`, or 0.
size_t FindMarker(const std::vector<uint8_t>& jpeg, uint8_t code) {
  // Begins behind the two-byte start-of-image marker, so a real match is at least 2 and 0 can mean
  // "not found".
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  return 0;
}

TEST(ImageDecode, CorruptJpegFails) {
  for (const char* file : {"jpeg_colour.jpg", "jpeg_progressive.jpg", "jpeg_grey.jpg"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> good = Read(file);
    // 0xC0 is the frame header of a baseline file and 0xC2 that of a progressive one. From the
    // marker on, the sample precision is at +4, height at +5, width at +7 and the component count
    // at +9, with two-byte values big-endian: 0x4E20 is 20000.
    size_t sof = FindMarker(good, 0xC0);
    if (!sof) sof = FindMarker(good, 0xC2);
    size_t sos = FindMarker(good, 0xDA);
    size_t dht = FindMarker(good, 0xC4);
    ASSERT_NE(sof, 0u);
    ASSERT_NE(sos, 0u);
    ASSERT_NE(dht, 0u);
    std::vector<uint8_t> b = good;
    b[1] = 0x00;  // no start of image
    EXPECT_FALSE(Decode(Kind::Jpeg, b).ok);
    b = good;
    b[sof + 4] = 12;  // 12-bit samples
    EXPECT_FALSE(Decode(Kind::Jpeg, b).ok);
    b = good;
    b[sof + 5] = b[sof + 6] = 0;  // height 0
    EXPECT_FALSE(Decode(Kind::Jpeg, b).ok);
    b = good;
    b[sof + 7] = 0x4E;  // width 20000: over the limit
    b[sof + 8] = 0x20;
    EXPECT_FALSE(Decode(Kind::Jpeg, b).ok);
    b = good;
    b[sof + 9] = 0;  // no components
    EXPECT_FALSE(Decode(Kind::Jpeg, b).ok);
    b = good;
    // Marker, length and table id take 5 bytes, then come 16 counts, one for each code length. All
    // at 255 they add up to 4080 codes, where a table may hold 256.
    for (size_t i = dht + 5; i < dht + 21; ++i) b[i] = 0xFF;  // impossible code counts
    EXPECT_FALSE(Decode(Kind::Jpeg, b).ok);
    // Entropy-coded data replaced by a run of one bit pattern.
    b = good;
    // The segment length counts its own two bytes but not the marker, so adding it to sos + 2
    // gives the first byte of coded data.
    size_t start = sos + 2 + (size_t(b[sos + 2]) << 8 | b[sos + 3]);
    // Leaves the last two bytes as they are. 0xFE never forms a marker, so the run is read as
    // coded data right up to them.
    for (size_t i = start; i + 2 < b.size(); ++i) b[i] = 0xFE;
    EXPECT_FALSE(Decode(Kind::Jpeg, b).ok);
  }
}

TEST(ImageDecode, CorruptGifFails) {
  const std::vector<uint8_t> good = Read("gif_trns.gif");
  ASSERT_GT(good.size(), 13u);
  // The top bit of byte 10 says a global colour table follows the 13 header bytes. It has 2^(n+1)
  // entries of 3 bytes, n being the low three bits: n = 1 gives 3 << 2 = 12 bytes, n = 7 gives
  // 768.
  const size_t tableBytes = (good[10] & 0x80) ? 3u << ((good[10] & 7) + 1) : 0;
  std::vector<uint8_t> b = good;
  b[0] = 'J';  // signature
  EXPECT_FALSE(Decode(Kind::Gif, b).ok);
  b = good;
  // The screen width is little-endian in bytes 6 and 7, so this makes it 8 against an image 7
  // wide.
  b[6] = 8;  // screen wider than the image: not decoded
  EXPECT_FALSE(Decode(Kind::Gif, b).ok);
  b = good;
  b[6] = b[7] = 0;  // screen width 0
  EXPECT_FALSE(Decode(Kind::Gif, b).ok);
  b = good;
  b[6] = 0x20;  // screen 20000 wide
  b[7] = 0x4E;
  EXPECT_FALSE(Decode(Kind::Gif, b).ok);
  // Find the image descriptor and damage its LZW start.
  size_t p = 13 + tableBytes;
  while (p < good.size() && good[p] == 0x21) {  // extensions
    // Passes the introducer and the label. The sub-blocks that follow each start with their size,
    // so the inner loop steps by size + 1 until the zero that ends them, and the last increment
    // passes that zero.
    p += 2;
    while (p < good.size() && good[p] != 0) p += size_t(good[p]) + 1;
    ++p;
  }
  ASSERT_LT(p + 10, good.size());
  ASSERT_EQ(good[p], 0x2C);
  // The image descriptor is 10 bytes, its last one flagging a local colour table sized like the
  // global one. The LZW minimum code size comes after both, and the first data sub-block's size
  // right behind it.
  const size_t lzw = p + 10 + ((good[p + 9] & 0x80) ? 3u << ((good[p + 9] & 7) + 1) : 0);
  b = good;
  b[lzw] = 12;  // LZW minimum code size beyond the format
  EXPECT_FALSE(Decode(Kind::Gif, b).ok);
  b = good;
  // A sub-block of size 0 is the terminator, so the image data ends before it has begun.
  b[lzw + 1] = 0;  // no data sub-blocks
  EXPECT_FALSE(Decode(Kind::Gif, b).ok);
  // The image's size reaching past what its data holds.
  b = good;
  // Bytes 7 and 8 of the descriptor are the height, low byte first: 00 01 is 256, while the data
  // holds 5 rows.
  b[p + 7] = 0x00;
  b[p + 8] = 0x01;  // height 256
  EXPECT_FALSE(Decode(Kind::Gif, b).ok);
  // No colour map at all.
  b = good;
  // The flag and the table go together, so the blocks behind them still begin where the header
  // says.
  b[10] &= 0x7F;
  b.erase(b.begin() + 13, b.begin() + 13 + long(tableBytes));
  EXPECT_FALSE(Decode(Kind::Gif, b).ok);
}

TEST(ImageDecode, GifImageLargerThanScreenIsCut) {
  std::vector<uint8_t> b = Read("gif_trns.gif");
  // Only the low bytes of the screen's width and height need changing. The cut keeps the top left
  // corner: the result has rows of 6 and the expected pixels rows of 7, so the pixel at x 0, y 1
  // is index 6 in one and 7 in the other.
  b[6] = 6;  // screen 6 x 4, image 7 x 5
  b[8] = 4;
  Decoded got = Decode(Kind::Gif, b);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.width, 6);
  EXPECT_EQ(got.height, 4);
  std::vector<uint32_t> want = Expected("gif_trns");
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(got.pixels[size_t(y * 6 + x)], want[size_t(y * 7 + x)]);
}

// The counterpart of Put32BE for BMP, lowest byte first: 16385 becomes 01 40 00 00.
void Put32LE(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(ImageDecode, CorruptBmpFails) {
  const std::vector<uint8_t> good = Read("bmp24_bottomup.bmp");
  // One field to overwrite: `value` goes in at offset `at`, low byte first, over 1, 2 or 4 bytes.
  // The offsets used are 10 for the pixel offset, 14 for the header size, 18 for the width, 22 for
  // the height, 28 for the bits per pixel and 30 for the compression.
  struct Edit {
    const char* what;
    size_t at;
    uint32_t value;
    int bytes;
  };
  const Edit edits[] = {
      {"magic", 0, 'X', 1},
      {"OS/2 core header", 14, 12, 4},
      {"header larger than the file", 14, 4000, 4},
      {"header of 44 bytes", 14, 44, 4},
      {"width 0", 18, 0, 4},
      {"width negative", 18, 0xFFFFFFF9u, 4},
      {"width over the limit", 18, 16385, 4},
      {"height 0", 22, 0, 4},
      {"height -2^31", 22, 0x80000000u, 4},
      {"height over the limit", 22, 20000, 4},
      {"7 bits per pixel", 28, 7, 2},
      {"run-length compression", 30, 1, 4},
      {"bit fields at 24 bits", 30, 3, 4},
      {"pixel offset past the end", 10, 1000, 4},
      {"pixel offset inside the header", 10, 20, 4},
      {"pixel offset 0", 10, 0, 4},
      {"rows past the end", 22, 6, 4},
  };
  for (const Edit& e : edits) {
    std::vector<uint8_t> b = good;
    if (e.bytes == 1) b[e.at] = uint8_t(e.value);
    else if (e.bytes == 2) b[e.at] = uint8_t(e.value), b[e.at + 1] = uint8_t(e.value >> 8);
    else Put32LE(b, e.at, e.value);
    TBitmap bitmap;
    bitmap.LoadFromStream(b.data(), b.size(), 0);
    // A refused file must leave the bitmap empty, with no block and width 0, and converting that
    // empty bitmap must give an invalid image.
    EXPECT_EQ(bitmap.Block(), nullptr) << e.what;
    EXPECT_EQ(bitmap.GetWidth(), 0) << e.what;
    EXPECT_FALSE(CBitmap32::Convert(bitmap, false, false).IsValid()) << e.what;
  }
  // A 41-byte header with bit fields, the file ending where the masks
  // would be (found by fuzzing: the masks were read past the end).
  const std::vector<uint8_t> shortMasks = {
      0x42, 0x4D, 0xAE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x29, 0x00,
      0x00, 0x00, 0x47, 0x00, 0x00, 0x00, 0xFB, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x20, 0x00, 0x03, 0x00,
      0x00, 0x00, 0x8C, 0x3D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF};
  {
    // The array is 57 bytes long. Three 4-byte masks from offset 54, behind the 14-byte file
    // header and the first 40 bytes of the info header, would run to byte 66.
    TBitmap bitmap;
    bitmap.LoadFromStream(shortMasks.data(), shortMasks.size(), 0);
    EXPECT_EQ(bitmap.Block(), nullptr);
  }
  // Bit fields with masks other than the usual ones.
  std::vector<uint8_t> b = Read("bmp32_bottomup.bmp");
  // Offset 54 holds the first mask, the red one, which now selects the lowest byte. The loader
  // refuses the file instead of reading the channels in another order.
  Put32LE(b, 54, 0x000000FF);
  TBitmap bitmap;
  bitmap.LoadFromStream(b.data(), b.size(), 0);
  EXPECT_EQ(bitmap.Block(), nullptr);
}

// Every one-byte change of every fixture decodes or fails cleanly (the
// sanitizer build checks every access on the way).
TEST(ImageDecode, OneByteDamageNeverCrashes) {
  const uint32_t blocks = MemoryManager::LiveBlocks();
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.file);
    const std::vector<uint8_t> good = Read(v.file);
    for (size_t i = 0; i < good.size(); ++i) {
      // Flips all bits, the lowest or the highest of one byte. None of the three is zero, so the
      // byte really changes each time.
      for (uint8_t x : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
        std::vector<uint8_t> b = good;
        b[i] ^= x;
        Decoded d = Decode(KindOf(v.file), b);
        // Damage may still leave a readable image, so success is allowed, but its size must stay
        // within the limit. The block count at the end covers the failing paths, where a loader
        // has to free what it had allocated so far.
        if (d.ok) {
          EXPECT_GT(d.width, 0);
          EXPECT_GT(d.height, 0);
          EXPECT_LE(d.width, kImageMaxSide);
          EXPECT_LE(d.height, kImageMaxSide);
        }
      }
    }
  }
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

TEST(ImageDecode, MaxSideCanBeLowered) {
  const std::vector<uint8_t> png = Read("png_rgb.png"), jpeg = Read("jpeg_colour.jpg"), gif = Read("gif_trns.gif");
  // The setter returns the limit it replaces. The fixtures are 7 wide, so 6 refuses them and 7
  // accepts them: the limit itself is allowed.
  int old = Image_SetMaxSide(6);
  EXPECT_EQ(old, kImageMaxSide);
  EXPECT_FALSE(Decode(Kind::Png, png).ok);
  EXPECT_FALSE(Decode(Kind::Jpeg, jpeg).ok);
  EXPECT_FALSE(Decode(Kind::Gif, gif).ok);
  EXPECT_FALSE(Decode(Kind::BmpOpaque, Read("bmp24_bottomup.bmp")).ok);
  Image_SetMaxSide(7);
  EXPECT_TRUE(Decode(Kind::Png, png).ok);
  // Besides testing the clamp, this raises the limit again for the tests that run later. The
  // checks before it are EXPECT, not ASSERT, so a failure there does not skip it.
  EXPECT_EQ(Image_SetMaxSide(1 << 30), 7);  // clamped to the built-in limit
  EXPECT_EQ(Image_MaxSide(), kImageMaxSide);
}

// ---------------------------------------------------------------- writing

std::vector<uint8_t> TestRgba(int w, int h) {
  // A repeatable pattern in which alpha varies too, so that swapped channels or lost alpha show.
  // The first pixel is 0, 37, 74, 111; the next starts at 4 * 37 + 11 = 159. Values wrap at 256.
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37 + (i >> 2) * 11);
  return rgba;
}

// Packs R, G, B, A bytes into the word layout the loaders return, alpha on top and blue lowest: 0,
// 37, 74, 111 becomes 0x6F00254A.
std::vector<uint32_t> WordsOf(const std::vector<uint8_t>& rgba) {
  std::vector<uint32_t> w;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    w.push_back(uint32_t(rgba[i + 3]) << 24 | uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
  return w;
}

TEST(PngWrite, EncodeThenDecodeGivesThePixelsBack) {
  for (auto [w, h] : {std::pair{7, 5}, std::pair{1, 1}, std::pair{33, 2}}) {
    std::vector<uint8_t> rgba = TestRgba(w, h), png;
    ASSERT_TRUE(PNG_Encode(rgba.data(), w, h, &png));
    Decoded d = Decode(Kind::Png, png);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    EXPECT_EQ(d.pixels, WordsOf(rgba));
    // 8-bit RGBA, not interlaced.
    ASSERT_GT(png.size(), 29u);
    // Signature, chunk length and type take 16 bytes, and width and height 8 more, so byte 24 is
    // the bit depth, 25 the colour type (6 is RGBA) and 28 the interlace method.
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    EXPECT_EQ(png[28], 0);
  }
}

// The limit is inclusive for the writer and the loader, in each direction. BadArgumentsFail covers
// one more than that.
TEST(PngWrite, TheLargestSideRoundTrips) {
  for (auto [w, h] : {std::pair{kImageMaxSide, 1}, std::pair{1, kImageMaxSide}}) {
    std::vector<uint8_t> rgba = TestRgba(w, h), png;
    ASSERT_TRUE(PNG_Encode(rgba.data(), w, h, &png));
    Decoded d = Decode(Kind::Png, png);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    EXPECT_EQ(d.pixels, WordsOf(rgba));
  }
}

TEST(PngWrite, BadArgumentsFail) {
  std::vector<uint8_t> rgba = TestRgba(2, 2), png;
  EXPECT_FALSE(PNG_Encode(nullptr, 2, 2, &png));
  EXPECT_FALSE(PNG_Encode(rgba.data(), 0, 2, &png));
  EXPECT_FALSE(PNG_Encode(rgba.data(), 2, -1, &png));
  EXPECT_FALSE(PNG_Encode(rgba.data(), kImageMaxSide + 1, 1, &png));
  EXPECT_FALSE(PNG_Encode(rgba.data(), 2, 2, nullptr));
  // None of the failed calls may have put anything in the output vector.
  EXPECT_TRUE(png.empty());
  image_fixtures::TempDir dir;
  // Stops here if there is no directory, since the path below would otherwise be "/x.png" at the
  // root.
  ASSERT_FALSE(dir.path().empty());
  std::string path = dir.path() + "/x.png";
  EXPECT_FALSE(PNG_WriteToPath(nullptr, rgba.data(), 2, 2));
  EXPECT_FALSE(PNG_WriteToPath("", rgba.data(), 2, 2));
  EXPECT_FALSE(PNG_WriteToPath(path.c_str(), nullptr, 2, 2));
  EXPECT_FALSE(PNG_WriteToPath(path.c_str(), rgba.data(), 0, 2));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(PNG_WriteToPath((dir.path() + "/missing/x.png").c_str(), rgba.data(), 2, 2));
  // A directory in the way: nothing is replaced and no temporary file stays.
  std::filesystem::create_directory(dir.path() + "/taken.png");
  EXPECT_FALSE(PNG_WriteToPath((dir.path() + "/taken.png").c_str(), rgba.data(), 2, 2));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/taken.png"));
  // The one entry is the directory taken.png itself; a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PngWrite, WriteToPathReplacesTheFileWhole) {
  image_fixtures::TempDir dir;
  std::string path = dir.path() + "/shot.png";
  std::vector<uint8_t> a = TestRgba(7, 5), b = TestRgba(3, 4);
  ASSERT_TRUE(PNG_WriteToPath(path.c_str(), a.data(), 7, 5));
  // The second image has another size and other pixels, so what is read back shows that the new
  // file took the old one's place completely.
  ASSERT_TRUE(PNG_WriteToPath(path.c_str(), b.data(), 3, 4));
  auto bytes = File_ReadAll(path);
  ASSERT_TRUE(bytes);
  Decoded d = Decode(Kind::Png, *bytes);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 3);
  EXPECT_EQ(d.pixels, WordsOf(b));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary file left beside it
}

TEST(PngWrite, ImageMagickReadsTheWrittenFile) {
  const char* convert = image_fixtures::ConvertProgram();
  if (!convert) GTEST_SKIP() << "ImageMagick's convert is not installed";
  image_fixtures::TempDir dir;
  std::string path = dir.path() + "/shot.png";
  std::vector<uint8_t> rgba = TestRgba(7, 5);
  ASSERT_TRUE(PNG_WriteToPath(path.c_str(), rgba.data(), 7, 5));
  std::vector<uint8_t> out;
  // The raw output is R, G, B, A bytes in rows, the same layout as the input, so the two can be
  // compared directly.
  ASSERT_TRUE(image_fixtures::RunCapture({convert, path, "-depth", "8", "rgba:-"}, &out));
  EXPECT_EQ(out, rgba);
  ASSERT_TRUE(image_fixtures::RunCapture({"/usr/bin/identify", "-format", "%w %h %z %[channels]", path}, &out));
  std::string described(out.begin(), out.end());
  // Width, height, depth and the start of the channel list. Only nine characters are compared, so
  // whatever follows "srg" does not matter.
  EXPECT_EQ(described.substr(0, 9), "7 5 8 srg") << described;
}

TEST(PngWrite, WritePngFileGoesIntoTheSaveArea) {
  image_fixtures::TempDir dir;
  LoadSave_SetSaveArea(dir.path());
  std::vector<uint8_t> rgba = TestRgba(7, 5);
  // The folder "shots" does not exist yet, so the call has to create it.
  EXPECT_TRUE(write_png_file("shots/one.png", rgba.data(), 7, 5));
  auto bytes = File_ReadAll(dir.path() + "/shots/one.png");
  ASSERT_TRUE(bytes);
  Decoded d = Decode(Kind::Png, *bytes);
  EXPECT_EQ(d.pixels, WordsOf(rgba));
  // A backslash in the name counts as a folder separator, so this lands beside the first file.
  EXPECT_TRUE(write_png_file("shots\\two.png", rgba.data(), 7, 5));
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/shots/two.png"));
  // Names that would leave the save area write nothing.
  EXPECT_FALSE(write_png_file("../escape.png", rgba.data(), 7, 5));
  EXPECT_FALSE(write_png_file("/tmp/tw-images-escape.png", rgba.data(), 7, 5));
  EXPECT_FALSE(write_png_file("", rgba.data(), 7, 5));
  EXPECT_FALSE(write_png_file(nullptr, rgba.data(), 7, 5));
  EXPECT_FALSE(write_png_file("bad.png", rgba.data(), 0, 5));
  // Looks in the folder above the save area, which is where "../escape.png" would have ended up.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()).parent_path() / "escape.png"));
  LoadSave_SetSaveArea("");
}

}  // namespace
