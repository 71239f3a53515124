/*
 * Turns image directives into an ImageSet and writes that set as page entry, texture, sprite,
 * background and font chunks. ImageReader::Directive takes whole lines; a named FONT opens a block
 * whose lines go to BlockLine until END, where EndFont sorts the glyphs and may have
 * PackSolidGlyphs draw a page. Resources name page entries by index, and Finish checks those
 * indices, so a line may name an entry that comes later. Finish must therefore run after the last
 * directive and the last END. ReadFile adds to one running total of bytes, which ResetFilesRead
 * sets back to zero.
 */
#include "textures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "graphics/image_codecs.h"
#include "resources.h"

namespace twpack {

// The sides are tested before they are cast to size_t, and the byte count must match exactly,
// because the encoder gets only a pointer and the two sides. A 2 x 3 image needs 24 bytes.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int width, int height) {
  if (width < 1 || height < 1 || rgba.size() != size_t(width) * size_t(height) * 4) {
    throw PackError("an image of " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
                    std::to_string(int64_t(width) * height * 4) + " RGBA bytes, got " + std::to_string(rgba.size()));
  }
  std::vector<uint8_t> png;
  if (!PNG_Encode(rgba.data(), width, height, &png)) throw PackError("the PNG encoder refused the image");
  return png;
}

// Packs one cell a byte into one bit a pixel, the leftmost pixel in the high bit and each row on a
// fresh byte. A width of 10 takes (10 + 7) / 8 = 2 bytes a row, and the cell at x = 9 sets 0x80 >>
// 1 = 0x40 in the row's second byte. Too few cells make at() throw.
std::vector<uint8_t> PackMask(const std::vector<uint8_t>& cells, int width, int height) {
  const size_t row = (size_t(width) + 7) / 8;
  std::vector<uint8_t> out(row * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (cells.at(size_t(y) * width + x)) out[size_t(y) * row + x / 8] |= uint8_t(0x80 >> (x % 8));
  return out;
}

// Maps each byte to its 16-bit character. Only 0x80 to 0x9F go through kHigh, so 0x85 takes
// kHigh[5] while 0x41 stands for itself.
std::array<uint16_t, 256> Windows1252Table() {
  static constexpr uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[size_t(i)] = i >= 0x80 && i < 0xA0 ? kHigh[i - 0x80] : uint16_t(i);
  return table;
}

// Places the glyphs in one row and fills each one's rectangle with its colour, so fills[i] must
// belong to glyphs[i]. It overwrites the glyphs' positions and gives the font a page that Finish
// later turns into a page entry.
void PackSolidGlyphs(Font& font, const std::vector<uint32_t>& fills) {
  if (fills.size() != font.glyphs.size()) {
    throw PackError("font \"" + font.name + "\": " + std::to_string(fills.size()) + " fills for " +
                    std::to_string(font.glyphs.size()) + " glyphs");
  }
  // Clear pixels kept around each glyph. Two glyphs of 8 x 10 and 5 x 10 land at x = 2 and x = 12,
  // on a page 2 + 10 + 7 = 19 wide and 10 + 4 = 14 high.
  constexpr int kGap = 2;
  // These starting values give a 2 x 1 page when no glyph has an area, which EncodePng still
  // accepts.
  int width = kGap, height = 1;
  for (Glyph& g : font.glyphs) {
    if (g.width <= 0 || g.height <= 0) {
      g.x = g.y = 0;  // nothing to show: a space
      continue;
    }
    g.x = int16_t(width);
    g.y = kGap;
    width += g.width + kGap;
    height = std::max(height, g.height + 2 * kGap);
  }
  if (width > 0xFFFF || height > 0xFFFF) throw PackError("font \"" + font.name + "\": its glyphs do not fit a page");
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0);
  for (size_t i = 0; i < font.glyphs.size(); ++i) {
    const Glyph& g = font.glyphs[i];
    if (g.width <= 0 || g.height <= 0) continue;
    // A fill holds red in its top byte and alpha in its lowest: 0x11223344 becomes the bytes 11 22
    // 33 44.
    for (int y = g.y; y < g.y + g.height; ++y)
      for (int x = g.x; x < g.x + g.width; ++x)
        for (int k = 0; k < 4; ++k) rgba[(size_t(y) * width + x) * 4 + k] = uint8_t(fills[i] >> (24 - 8 * k));
  }
  // Finish refuses a font that has both an entry and a page, so the entry is cleared here.
  font.entry = -1;
  font.page = TexturePage{0, EncodePng(rgba, width, height)};
  font.page_width = uint16_t(width);
  font.page_height = uint16_t(height);
}

// Writes the chunks whose pointers are set and skips the others. Font pages are added to local
// copies of the entries and pages, so the set's own lists do not grow.
void ImageSet::Finish() {
  // A font's own page goes after every other page, with an entry of its own.
  std::vector<PageEntry> entries = this->entries;
  std::vector<std::optional<TexturePage>> pages = this->pages;
  // Runs parallel to the fonts, with -1 for an absent font, so that the font chunk can index it by
  // the font's position.
  std::vector<int32_t> font_entries;
  for (const auto& f : fonts) {
    font_entries.push_back(f ? f->entry : -1);
    if (!f || !f->page) continue;
    if (f->entry != -1) throw PackError("font \"" + f->name + "\" has both a page entry and a page of its own");
    // A font's page may be the only one, with no ENTRY or PAGE line before it, so both chunks are
    // placed here, before tpag_ and txtr_ are tested.
    PlaceEntries();
    PlacePages();
    PageEntry e;
    e.width = e.crop_width = e.original_width = f->page_width;
    e.height = e.crop_height = e.original_height = f->page_height;
    // The size before the push is the index of the page about to be added: with three pages
    // already there, this one is 3. The entry's index is taken the same way.
    e.page = uint16_t(pages.size());
    pages.push_back(*f->page);
    font_entries.back() = int32_t(entries.size());
    entries.push_back(e);
  }
  // Only the texture pages give the entries their textures.
  if (!entries.empty() && !txtr_) throw PackError("page entries need the texture pages they lie on: no PAGE line");
  // The labels come from the writer and are made before any chunk is filled, because the sprite,
  // background and font chunks refer to entries that lie in another chunk.
  std::vector<Label> labels;
  for (size_t i = 0; i < entries.size(); ++i) labels.push_back(w_.NewLabel());
  // An index of -1 means no entry and gives an empty label. Any other index must lie within the
  // list, which by now includes the entries of the fonts' own pages.
  auto entryLabel = [&](int32_t index, const std::string& who) {
    if (index == -1) return Label{};
    if (index < 0 || size_t(index) >= entries.size()) {
      throw PackError(who + " names page entry " + std::to_string(index) + ", but there are " +
                      std::to_string(entries.size()));
    }
    return labels[size_t(index)];
  };

  if (tpag_) {
    ChunkBuilder& c = *tpag_;
    c.U32(uint32_t(entries.size()));
    for (const Label& l : labels) c.OffsetOf(l);
    // Each entry is eleven 16-bit words, or 22 bytes, and they follow one another without padding;
    // only the end of the list is aligned.
    for (size_t i = 0; i < entries.size(); ++i) {
      const PageEntry& e = entries[i];
      c.Bind(labels[i]);
      for (uint16_t v : {e.x, e.y, e.width, e.height, e.x_offset, e.y_offset, e.crop_width, e.crop_height,
                         e.original_width, e.original_height, e.page})
        c.U16(v);
    }
    c.Align(4);
  }

  // Written in three passes: the offset list, then the small page records, then the image data
  // they point to. A record therefore refers to its image before that image has a place.
  if (txtr_) {
    ChunkBuilder& c = *txtr_;
    std::vector<Label> recs, images;
    c.U32(uint32_t(pages.size()));
    for (const auto& p : pages) {
      recs.push_back(p ? c.NewLabel() : Label{});
      c.OffsetOf(recs.back());
    }
    for (size_t i = 0; i < pages.size(); ++i) {
      if (!pages[i]) continue;
      images.push_back(c.NewLabel());
      c.Bind(recs[i]).U32(pages[i]->flags).OffsetOf(images.back());
    }
    // The image labels exist only for present pages, so they need a counter of their own: with
    // pages {A, none, B}, B is page 2 but takes images[1].
    size_t k = 0;
    for (const auto& p : pages) {
      if (!p) continue;
      c.Bind(images[k++]).Bytes(p->image.data(), p->image.size()).Align(4);
    }
  }

  if (sprt_) {
    ChunkBuilder& c = *sprt_;
    std::vector<Label> recs;
    c.U32(uint32_t(sprites.size()));
    for (const auto& s : sprites) {
      recs.push_back(s ? c.NewLabel() : Label{});
      c.OffsetOf(recs.back());
    }
    for (size_t i = 0; i < sprites.size(); ++i) {
      if (!sprites[i]) continue;
      const Sprite& s = *sprites[i];
      c.Bind(recs[i]).StringRef(s.name);
      // This order is the record's layout, with right, bottom and top after left. It differs from
      // the order of the key table in ParseSprite, and the two must not be swapped for one
      // another.
      for (int32_t v : {s.width, s.height, s.left, s.right, s.bottom, s.top, s.transparent, s.smooth, s.preload,
                        s.mode, s.precise, s.x_origin, s.y_origin})
        c.S32(v);
      // An override changes only the count word: frame_count=5 with two frames writes 5 and then
      // two offsets. The mask count works the same way.
      c.U32(s.frame_count_override.value_or(uint32_t(s.frames.size())));
      for (int32_t f : s.frames) c.OffsetOf(entryLabel(f, "sprite \"" + s.name + "\""));
      c.U32(s.mask_count_override.value_or(uint32_t(s.masks.size())));
      for (const auto& m : s.masks) c.Bytes(m.data(), m.size());
      // Masks may have any length, so padding is needed before the next record.
      c.Align(4);
    }
  }

  if (bgnd_) {
    ChunkBuilder& c = *bgnd_;
    std::vector<Label> recs;
    c.U32(uint32_t(backgrounds.size()));
    for (const auto& b : backgrounds) {
      recs.push_back(b ? c.NewLabel() : Label{});
      c.OffsetOf(recs.back());
    }
    // Each record is five words long, so no padding is needed between them.
    for (size_t i = 0; i < backgrounds.size(); ++i) {
      if (!backgrounds[i]) continue;
      const Background& b = *backgrounds[i];
      c.Bind(recs[i]).StringRef(b.name).S32(b.transparent).S32(b.smooth).S32(b.preload);
      c.OffsetOf(entryLabel(b.entry, "background \"" + b.name + "\""));
    }
  }

  if (font_) {
    ChunkBuilder& c = *font_;
    std::vector<Label> recs;
    c.U32(uint32_t(fonts.size()));
    for (const auto& f : fonts) {
      recs.push_back(f ? c.NewLabel() : Label{});
      c.OffsetOf(recs.back());
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
      if (!fonts[i]) continue;
      const Font& f = *fonts[i];
      // Stored one higher than given, so that 0 can mean that no value was set. This is why 255
      // does not fit in the byte.
      const uint32_t antialias = f.antialias ? uint32_t(*f.antialias) + 1 : 0;
      if (antialias > 0xFF) throw PackError("font \"" + f.name + "\": antialias must be 0 to 254");
      c.Bind(recs[i]).StringRef(f.name).StringRef(f.face).U32(f.size).U32(f.bold).U32(f.italic);
      // Packs three values into one word: first 32, charset 1 and antialias 3 give 32 | 1 << 16 |
      // 4 << 24 = 0x04010020.
      c.U32(uint32_t(f.first) | uint32_t(f.charset) << 16 | antialias << 24).U32(f.last);
      c.OffsetOf(entryLabel(font_entries[i], "font \"" + f.name + "\"")).F32(f.x_scale).F32(f.y_scale);
      c.U32(f.glyph_count_override.value_or(uint32_t(f.glyphs.size())));
      // Glyphs have an offset list inside the font's record, so all their labels must exist before
      // the first glyph is written.
      std::vector<Label> glyphs;
      for (size_t g = 0; g < f.glyphs.size(); ++g) {
        glyphs.push_back(c.NewLabel());
        c.OffsetOf(glyphs.back());
      }
      for (size_t g = 0; g < f.glyphs.size(); ++g) {
        const Glyph& gl = f.glyphs[g];
        c.Bind(glyphs[g]).U16(gl.character);
        for (int16_t v : {gl.x, gl.y, gl.width, gl.height, gl.advance, gl.offset}) c.U16(uint16_t(v));
        // A glyph takes 16 bytes with this count and 4 more for each kerning pair, so the records
        // stay multiples of four without padding.
        c.U16(uint16_t(gl.kerning.size()));
        for (const GlyphKerning& k : gl.kerning) c.U16(k.other).U16(uint16_t(k.amount));
      }
    }
    // The character table follows the last font with no count and no offset to it, so nothing may
    // be written between them.
    for (uint16_t ch : font_characters) c.U16(ch);
  }
}

}  // namespace twpack

// ---- The description's image directives ----------------------------------------

#include <cstdlib>
#include <fstream>
#include <tuple>
#include <iterator>

#include "numbers.h"

namespace twpack {
namespace {

using Words = std::vector<DescriptionWord>;

// Both bounds are included, and callers rely on them when they cast to a narrower type. A quoted
// word is refused even when its text is a number.
int64_t Number(const DescriptionWord& w, int64_t lo, int64_t hi) {
  int64_t n = 0;
  if (w.quoted || !ParseInteger(w.value, &n) || n < lo || n > hi) {
    throw PackError("bad number '" + w.value + "' for '" + w.key + "'");
  }
  return n;
}

// Takes a 32-bit word in signed or unsigned form, so -1 and 4294967295 both give -1. Callers with
// unsigned fields cast the result back.
int32_t I32(const DescriptionWord& w) { return int32_t(Number(w, INT32_MIN, UINT32_MAX)); }
uint16_t U16v(const DescriptionWord& w) { return uint16_t(Number(w, 0, 0xFFFF)); }

// Reads two digits a byte, so 0AFF gives 0x0A and 0xFF. Empty text gives no bytes.
std::vector<uint8_t> HexBytes(const std::string& s) {
  if (s.size() % 2) throw PackError("odd number of hex digits");
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size(); i += 2) {
    int64_t v = 0;
    if (!ParseInteger("0x" + s.substr(i, 2), &v)) throw PackError("bad hex digits '" + s.substr(i, 2) + "'");
    out.push_back(uint8_t(v));
  }
  return out;
}

// Empty text gives no parts, but empty parts between or after commas are kept: "1,,2" gives three
// parts and "1," gives two.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> parts;
  for (size_t start = 0; !s.empty();) {
    const size_t comma = s.find(',', start);
    parts.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

void Keyed(const DescriptionWord& w) {
  if (!w.has_key) throw PackError("expected key=value, got '" + w.value + "'");
}

// Returns false for an empty slot and true when args[0] is a quoted name, which the parsers then
// read without testing. Only a bare none means empty, so a resource can still be called "none".
bool NamedOrNone(const Words& args, const char* what) {
  if (!args.empty() && !args[0].has_key && !args[0].quoted && args[0].value == "none") {
    if (args.size() > 1) throw PackError(std::string(what) + " none takes nothing more");
    return false;
  }
  if (args.empty() || args[0].has_key || !args[0].quoted) throw PackError(std::string(what) + " takes a quoted name, or none");
  return true;
}

// Keys may come in any order, so the sizes that depend on others are filled in after the loop.
PageEntry ParseEntry(const Words& args) {
  PageEntry e;
  // These record which keys were given, because an explicit 0 must not be replaced by a default.
  bool crop_w = false, crop_h = false, orig_w = false, orig_h = false;
  for (const auto& w : args) {
    Keyed(w);
    const std::string& k = w.key;
    if (k == "x") e.x = U16v(w);
    else if (k == "y") e.y = U16v(w);
    else if (k == "width") e.width = U16v(w);
    else if (k == "height") e.height = U16v(w);
    else if (k == "xoffset") e.x_offset = U16v(w);
    else if (k == "yoffset") e.y_offset = U16v(w);
    else if (k == "crop_width") e.crop_width = U16v(w), crop_w = true;
    else if (k == "crop_height") e.crop_height = U16v(w), crop_h = true;
    else if (k == "original_width") e.original_width = U16v(w), orig_w = true;
    else if (k == "original_height") e.original_height = U16v(w), orig_h = true;
    else if (k == "page") e.page = U16v(w);
    else throw PackError("unknown key '" + k + "'");
  }
  if (!crop_w) e.crop_width = e.width;
  if (!crop_h) e.crop_height = e.height;
  // By default the original image reaches just to the end of the crop: width=32 and xoffset=4 give
  // a crop width of 32 and an original width of 36.
  if (!orig_w) e.original_width = uint16_t(e.x_offset + e.crop_width);
  if (!orig_h) e.original_height = uint16_t(e.y_offset + e.crop_height);
  return e;
}

}  // namespace

namespace {
// Bytes charged by ReadFile so far, shared by all its callers in the process.
uint64_t g_filesRead = 0;
}  // namespace

// Call this before each description, or the files of the one before still count against its limit.
void ResetFilesRead() { g_filesRead = 0; }

// A name that starts with a slash is used as it is; any other is taken from base_dir, when there
// is one.
std::vector<uint8_t> ReadFile(const std::string& name, const std::string& base_dir) {
  const std::string path = name.starts_with("/") || base_dir.empty() ? name : base_dir + "/" + name;
  // Without blocking: a named pipe is refused, not waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw PackError("cannot read '" + path + "': " + std::strerror(errno));
  struct stat st;
  // Asks the open descriptor and not the path, so the type and size are those of the file that
  // will be read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw PackError("cannot read '" + path + "': not a regular file");
  }
  const uint64_t size = uint64_t(st.st_size);
  // The total never passes kMaxFilesBytes, so this subtraction cannot wrap. With a limit of 100
  // and 70 already read, 30 more bytes pass and 31 do not.
  if (size > kMaxFileBytes || size > kMaxFilesBytes - g_filesRead) {
    close(fd);
    throw PackError("cannot read '" + path + "': " + std::to_string(size) + " bytes would pass the " +
                    std::to_string(kMaxFileBytes) + " bytes a file, or the " + std::to_string(kMaxFilesBytes) +
                    " bytes all files of a description, may hold");
  }
  // Charged before the reading, so a file that then fails still counts.
  g_filesRead += size;
  std::vector<uint8_t> bytes(size);
  size_t done = 0;
  // A read may return less than asked for, so it is repeated until the buffer is full, and an
  // interrupted one is tried again.
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 means the file became shorter than its measured size. It sets no errno, so EIO
      // stands in.
      const int error = n < 0 ? errno : EIO;
      close(fd);
      throw PackError("cannot read '" + path + "': " + std::strerror(error));
    }
    done += size_t(n);
  }
  close(fd);
  return bytes;
}

namespace {

// The pixels are encoded after the loop, when width and height are known whatever the order of the
// keys. A fill replaces rgba, and either of them replaces an image from png or bytes.
TexturePage ParsePage(const Words& args, const std::string& base_dir) {
  TexturePage p;
  int64_t width = -1, height = -1;
  std::optional<std::vector<uint8_t>> rgba;
  std::optional<uint32_t> fill;
  bool have_image = false;
  for (const auto& w : args) {
    Keyed(w);
    const std::string& k = w.key;
    if (k == "flags") p.flags = uint32_t(I32(w));
    else if (k == "width") width = Number(w, 1, 16384);
    else if (k == "height") height = Number(w, 1, 16384);
    else if (k == "rgba") rgba = HexBytes(w.value);
    else if (k == "fill") fill = uint32_t(Number(w, 0, UINT32_MAX));
    else if (k == "bytes") p.image = HexBytes(w.value), have_image = true;
    else if (k == "png") {
      if (!w.quoted) throw PackError("'png' needs a quoted file name");
      p.image = ReadFile(w.value, base_dir);
      have_image = true;
    } else {
      throw PackError("unknown key '" + k + "'");
    }
  }
  if (rgba || fill) {
    if (width < 1 || height < 1) throw PackError("PAGE with rgba or fill needs width and height");
    // Repeats the colour for each pixel, from its top byte down, so the count always matches what
    // EncodePng expects.
    if (fill) {
      rgba.emplace();
      for (int64_t i = 0; i < width * height; ++i)
        for (int s : {24, 16, 8, 0}) rgba->push_back(uint8_t(*fill >> s));
    }
    p.image = EncodePng(*rgba, int(width), int(height));
    have_image = true;
  }
  if (!have_image) throw PackError("PAGE needs png=\"file\", rgba=, fill= or bytes=");
  return p;
}

Sprite ParseSprite(const Words& args) {
  Sprite s;
  s.name = args[0].value;
  std::vector<std::string> mask_hex;
  for (size_t i = 1; i < args.size(); ++i) {
    const auto& w = args[i];
    Keyed(w);
    const std::string& k = w.key;
    if (k == "frames") {
      // Each part is wrapped as an unquoted word under the same key, so it gets the same range
      // test and error text as a single number.
      for (const std::string& f : Split(w.value)) s.frames.push_back(I32(DescriptionWord{k, true, f, false}));
    } else if (k == "masks") {
      for (const std::string& m : Split(w.value)) s.masks.push_back(HexBytes(m));
    } else if (k == "frame_count") {
      s.frame_count_override = uint32_t(I32(w));
    } else if (k == "mask_count") {
      s.mask_count_override = uint32_t(I32(w));
    } else {
      // The key names and field pointers run in parallel, so a new key needs its field at the same
      // position in both: "top" is at 3 and so is &s.top.
      static const char* const kKeys[] = {"width",  "height",  "left",    "top",     "right",   "bottom", "transparent",
                                          "smooth", "preload", "mode",    "precise", "xorigin", "yorigin"};
      int32_t* const fields[] = {&s.width,  &s.height,  &s.left, &s.top,     &s.right,    &s.bottom,  &s.transparent,
                                 &s.smooth, &s.preload, &s.mode, &s.precise, &s.x_origin, &s.y_origin};
      size_t n = 0;
      while (n < std::size(kKeys) && k != kKeys[n]) ++n;
      if (n == std::size(kKeys)) throw PackError("unknown key '" + k + "'");
      *fields[n] = I32(w);
    }
  }
  return s;
}

Background ParseBackground(const Words& args) {
  Background b;
  b.name = args[0].value;
  for (size_t i = 1; i < args.size(); ++i) {
    const auto& w = args[i];
    Keyed(w);
    if (w.key == "transparent") b.transparent = I32(w);
    else if (w.key == "smooth") b.smooth = I32(w);
    else if (w.key == "preload") b.preload = I32(w);
    else if (w.key == "entry") b.entry = I32(w);
    else throw PackError("unknown key '" + w.key + "'");
  }
  return b;
}

// The width and height a PNG file's header gives.
std::pair<uint16_t, uint16_t> PngSize(const std::vector<uint8_t>& png, const std::string& name) {
  static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto be32 = [&](size_t at) {
    return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
  };
  // The length is tested first, because the other tests read by index. IHDR comes first in a PNG:
  // after the 8 signature bytes, its length and its type, the width is at 16 and the height at 20,
  // so 24 bytes are enough.
  if (png.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()) ||
      std::string(png.begin() + 12, png.begin() + 16) != "IHDR") {
    throw PackError("'" + name + "' is not a PNG file");
  }
  const uint32_t w = be32(16), h = be32(20);
  if (w < 1 || h < 1 || w > 0xFFFF || h > 0xFFFF) throw PackError("'" + name + "' is too large for a page entry");
  return {uint16_t(w), uint16_t(h)};
}

// A glyph's character: a number, or one quoted character of the 16-bit range.
uint16_t GlyphCharacter(const DescriptionWord& w) {
  // Quotes change the meaning: 5 is the character with code 5, while "5" is the digit, code 53.
  if (!w.quoted) return U16v(w);
  const std::string& s = w.value;
  const unsigned char c0 = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
  uint32_t cp = 0;
  size_t n = 0;
  // The first byte gives the length of the UTF-8 sequence and its own data bits. Four-byte
  // sequences leave n at 0 and are refused, as their characters need more than 16 bits.
  if (c0 < 0x80) cp = c0, n = 1;
  else if ((c0 & 0xE0) == 0xC0) cp = c0 & 0x1F, n = 2;
  else if ((c0 & 0xF0) == 0xE0) cp = c0 & 0x0F, n = 3;
  bool ok = !s.empty() && n != 0 && s.size() == n;
  // Each further byte must start with the bits 10 and adds six bits: C3 A9 gives 3 << 6 | 0x29 =
  // 0xE9.
  for (size_t i = 1; ok && i < n; ++i) {
    ok = (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
  }
  if (!ok) {
    throw PackError("a glyph character is one character of the 16-bit range, got \"" + s + "\"");
  }
  return uint16_t(cp);
}

// The characters of a GLYPHS text, one a glyph.
std::vector<uint16_t> GlyphCharacters(const std::string& text) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c0 = static_cast<unsigned char>(text[i]);
    // The length is needed here only to cut out one character; GlyphCharacter then checks and
    // decodes it. The bounds test catches a text that ends inside a sequence.
    const size_t n = c0 < 0x80 ? 1 : (c0 & 0xE0) == 0xC0 ? 2 : (c0 & 0xF0) == 0xE0 ? 3 : 0;
    if (n == 0 || i + n > text.size()) throw PackError("GLYPHS text is not UTF-8 of the 16-bit range");
    out.push_back(GlyphCharacter(DescriptionWord{"char", true, text.substr(i, n), true}));
    i += n;
  }
  return out;
}

// Reads pairs such as 65:-2,66:1, with the other character as a number from 0 to 65535 and a
// signed 16-bit amount.
std::vector<GlyphKerning> ParseKerning(const DescriptionWord& w) {
  std::vector<GlyphKerning> out;
  for (const std::string& pair : Split(w.value)) {
    const size_t colon = pair.find(':');
    if (colon == std::string::npos) throw PackError("kerning pairs are CHARACTER:AMOUNT, got '" + pair + "'");
    out.push_back({U16v(DescriptionWord{"kerning", true, pair.substr(0, colon), false}),
                   int16_t(Number(DescriptionWord{"kerning", true, pair.substr(colon + 1), false}, -32768, 32767))});
  }
  return out;
}

int16_t I16(const DescriptionWord& w) { return int16_t(Number(w, -32768, 32767)); }

float Real(const DescriptionWord& w) {
  char* end = nullptr;
  // The end pointer must reach the end of the text, so 1.5x is refused and not read as 1.5.
  const float v = std::strtof(w.value.c_str(), &end);
  if (w.quoted || w.value.empty() || *end != '\0') throw PackError("bad real number '" + w.value + "' for '" + w.key + "'");
  return v;
}

}  // namespace

// Returns false for a name it does not know and throws when a known one is malformed. Each
// resource line adds one slot, also for none, so a resource's index is its position among lines of
// its kind.
bool ImageReader::Directive(const std::string& name, const Words& args) {
  ImageSet& set = set_;
  if (name == "ENTRY") {
    set.PlaceEntries();
    set.entries.push_back(ParseEntry(args));
  } else if (name == "PAGE") {
    set.PlacePages();
    if (args.size() == 1 && !args[0].has_key && args[0].value == "none") set.pages.emplace_back();
    else set.pages.emplace_back(ParsePage(args, base_dir_));
  } else if (name == "SPRITE") {
    set.PlaceSprites();
    if (NamedOrNone(args, "SPRITE")) set.sprites.emplace_back(ParseSprite(args));
    else set.sprites.emplace_back();
  } else if (name == "BGND") {
    set.PlaceBackgrounds();
    if (NamedOrNone(args, "BGND")) set.backgrounds.emplace_back(ParseBackground(args));
    else set.backgrounds.emplace_back();
  } else if (name == "FONTTABLE") {
    for (const auto& w : args) {
      Keyed(w);
      // The key itself is the table position, so it is wrapped as a word to be parsed like any
      // number: 65=0x0391 sets position 65.
      const uint16_t at = U16v(DescriptionWord{"position", true, w.key, false});
      if (at > 255) throw PackError("character table positions are 0 to 255, got '" + w.key + "'");
      set.font_characters[at] = GlyphCharacter(w);
    }
  } else if (name == "FONT") {
    set.PlaceFonts();
    // The slot is added empty first, so FONT none is complete at this point and opens no block.
    set.fonts.emplace_back();
    if (!NamedOrNone(args, "FONT")) return true;
    Font& f = set.fonts.back().emplace();
    f.name = args[0].value;
    f.face = "Arial";
    // Holds one fill for each glyph of the current font, so the fills of the font before must go.
    fills_.clear();
    for (size_t i = 1; i < args.size(); ++i) {
      const auto& w = args[i];
      Keyed(w);
      const std::string& k = w.key;
      if (k == "face") {
        if (!w.quoted) throw PackError("'face' needs a quoted text");
        f.face = w.value;
      } else if (k == "size") f.size = uint32_t(I32(w));
      else if (k == "bold") f.bold = uint32_t(I32(w));
      else if (k == "italic") f.italic = uint32_t(I32(w));
      else if (k == "first") f.first = U16v(w);
      else if (k == "charset") f.charset = uint8_t(Number(w, 0, 255));
      else if (k == "antialias") f.antialias = uint8_t(Number(w, 0, 254));
      else if (k == "last") f.last = uint32_t(I32(w));
      else if (k == "xscale") f.x_scale = Real(w);
      else if (k == "yscale") f.y_scale = Real(w);
      else if (k == "entry") f.entry = I32(w);
      else if (k == "glyph_count") f.glyph_count_override = uint32_t(I32(w));
      else if (k == "png") {
        if (!w.quoted) throw PackError("'png' needs a quoted file name");
        TexturePage page;
        page.image = ReadFile(w.value, base_dir_);
        // Finish makes the font's page entry from these sizes.
        std::tie(f.page_width, f.page_height) = PngSize(page.image, w.value);
        f.page = std::move(page);
      } else {
        throw PackError("unknown key '" + k + "'");
      }
    }
    if (f.page && f.entry != -1) throw PackError("FONT takes entry= or png=, not both");
    // Set last, so a FONT line that fails opens no block. The pointer leads into set.fonts, so no
    // other font may be added before END.
    font_ = &f;
  } else {
    return false;
  }
  return true;
}

// Handles one line of an open FONT block, so font_ must be set by a FONT line before it.
void ImageReader::BlockLine(const Words& words) {
  if (words.empty() || words[0].has_key || words[0].quoted) throw PackError("expected GLYPH, GLYPHS or END");
  const std::string& what = words[0].value;
  if (what == "END") {
    if (words.size() > 1) throw PackError("END takes nothing more");
    EndFont();
    return;
  }
  if (what != "GLYPH" && what != "GLYPHS") throw PackError("unexpected '" + what + "' in a FONT block");
  if (words.size() < 2 || words[1].has_key) throw PackError(what + " needs a character first");
  std::vector<uint16_t> chars;
  if (what == "GLYPH") chars.push_back(GlyphCharacter(words[1]));
  else if (words[1].quoted) chars = GlyphCharacters(words[1].value);
  else throw PackError("GLYPHS needs a quoted text");
  // The font's own solid page places the glyphs itself.
  const bool own_page = font_->entry == -1 && !font_->page;
  // One glyph is filled in from the keys and then copied for each character of the line.
  Glyph g;
  std::optional<uint32_t> fill;
  bool advance = false;
  for (size_t i = 2; i < words.size(); ++i) {
    const auto& w = words[i];
    Keyed(w);
    const std::string& k = w.key;
    if ((k == "x" || k == "y") && own_page) {
      throw PackError("'" + k + "' needs a FONT with entry= or png=; without one the writer places the glyphs");
    }
    if (k == "fill" && !own_page) throw PackError("'fill' makes the font's own page: not with entry= or png=");
    if (k == "x") g.x = I16(w);
    else if (k == "y") g.y = I16(w);
    else if (k == "width") g.width = I16(w);
    else if (k == "height") g.height = I16(w);
    else if (k == "advance") g.advance = I16(w), advance = true;
    else if (k == "offset") g.offset = I16(w);
    else if (k == "kerning") g.kerning = ParseKerning(w);
    else if (k == "fill") fill = uint32_t(Number(w, 0, UINT32_MAX));
    else throw PackError("unknown key '" + k + "'");
  }
  // The flag keeps an explicit advance=0 apart from none given; without the key, a glyph 8 wide
  // advances by 8.
  if (!advance) g.advance = g.width;
  for (uint16_t c : chars) {
    g.character = c;
    font_->glyphs.push_back(g);
    // An unset fill is stored as well, so that fills_ stays in step with the glyphs.
    fills_.push_back(fill);
  }
}

// Sorts the glyphs by character, as lookups need, and makes the solid page.
void ImageReader::EndFont() {
  Font& f = *font_;
  // Cleared before anything can throw, so the block counts as closed even when the font is
  // refused.
  font_ = nullptr;
  // Sorts indices and not the glyphs, because each glyph and its fill lie in separate lists and
  // must move together: characters 66, 65 give the order 1, 0.
  std::vector<size_t> order(f.glyphs.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return f.glyphs[a].character < f.glyphs[b].character; });
  std::vector<Glyph> glyphs;
  std::vector<uint32_t> fills;
  for (size_t i : order) {
    // After sorting, equal characters are neighbours, so comparing with the last glyph taken finds
    // every duplicate.
    if (!glyphs.empty() && glyphs.back().character == f.glyphs[i].character) {
      throw PackError("font \"" + f.name + "\" has two glyphs for character " + std::to_string(f.glyphs[i].character));
    }
    glyphs.push_back(std::move(f.glyphs[i]));
    // A glyph without a fill gets 0, which is fully transparent.
    fills.push_back(fills_[i].value_or(0));
  }
  f.glyphs = std::move(glyphs);
  // A font without glyphs gets no page, so its entry stays -1 and Finish writes an empty
  // reference.
  if (f.entry == -1 && !f.page && !f.glyphs.empty()) PackSolidGlyphs(f, fills);
}

}  // namespace twpack
