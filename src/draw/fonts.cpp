/*
 * Builds fonts from FONT chunk records, font files, sprite frames or the built-in rectangles, and
 * keeps the game's fonts in a table by index. Whatever the source, a font ends up as a glyph list
 * sorted by character, which LookUp searches; FindGlyph also has a glyph without a place rendered
 * when the font has a FreeType face. The pixels come from the font's own page entry, from an entry
 * found by its file offset, or from a texture the font owns. Fonts must be destroyed before the
 * FreeType library ends, which Font_Shutdown sees to. The built-in font lives outside the table
 * and is created and freed separately.
 */
#include "draw/fonts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "draw/font_freetype.h"
#include "script/value.h"
#include "sprites/sprites.h"

namespace {

// The built-in font's rectangles on built-in image 15, characters 32 to 136.
constexpr BuiltinGlyphRect kBuiltinGlyphs[] = {
#include "draw/builtin_font_glyphs.inc"
};
constexpr int32_t kBuiltinFirst = 32, kBuiltinLast = 136;
// The rectangles are indexed by character minus the first one, so the included list must hold
// exactly 136 - 32 + 1 = 105 entries.
static_assert(std::size(kBuiltinGlyphs) == kBuiltinLast - kBuiltinFirst + 1);
constexpr int kBuiltinImage = 15;
constexpr int kBuiltinPageWidth = 256, kBuiltinPageHeight = 128;

// Windows-1252 as Unicode, the five undefined positions mapping to
// themselves: the character table when the data file brings none.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The first two vectors run in parallel. A deleted or absent font leaves an empty slot, so the
// indexes of the others never shift.
struct FontTable {
  std::vector<std::unique_ptr<CFontTW>> fonts;
  std::vector<std::optional<std::string>> names;
  std::optional<std::vector<uint16_t>> characters;  // the FONT chunk's table
};
FontTable g_fonts;
std::unique_ptr<CFontTW> g_defaultFont;

std::vector<uint16_t> Utf8Characters(std::string_view utf8) {
  // The copy supplies the closing zero byte the loop stops at; a zero byte inside the text ends it
  // early. Codes are cut to 16 bits.
  const std::string text(utf8);
  std::vector<uint16_t> chars;
  for (const char* p = text.c_str(); *p;) chars.push_back(uint16_t(UTF8_DecodeChar(&p)));
  return chars;
}

// Reads of one FONT record and its glyphs, each checked against the chunk
// body; a failure names the record.
class RecordReader {
 public:
  // Only a reference to the body is kept, so the body must outlive the reader. Offsets passed to
  // the reads are positions in the file, not in the chunk.
  RecordReader(const ChunkBody& body, uint32_t record) : body_(body), record_(record) {}

  uint32_t U32(uint32_t at) const {
    Need(at, 4);
    return body_.File().U32(at);
  }
  uint16_t U16(uint32_t at) const {
    Need(at, 2);
    return body_.File().U16(at);
  }
  float F32(uint32_t at) const {
    const uint32_t bits = U32(at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // Works in 64 bits so that a huge offset or size from the file cannot wrap around and pass. For
  // a chunk from 100 to 150, four bytes at 146 fit and four at 147 fail.
  void Need(uint64_t at, uint64_t size) const {
    const uint64_t start = body_.Start(), end = start + body_.Length();
    if (at < start || at + size > end)
      Fail("bytes " + GameData_Hex(uint32_t(std::min<uint64_t>(at, UINT32_MAX))) + " to " +
           GameData_Hex(uint32_t(std::min<uint64_t>(at + size, UINT32_MAX))) + " lie outside the chunk");
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw DataError("FONT record at " + GameData_Hex(record_) + ": " + what);
  }

 private:
  const ChunkBody& body_;
  uint32_t record_;
};

}  // namespace

// ---- CFontTW ------------------------------------------------------------------

CFontTW::CFontTW() { Clear(); }

// The texture is borrowed: ownTexture_ stays -1, so destroying the font leaves it alone and
// Text_FreeDefaultFont frees it.
CFontTW::CFontTW(const BuiltinGlyphRect* rects, int32_t first, int32_t last, int32_t texture) {
  Clear();
  name_ = "debug";
  size_ = 10;
  first_ = first;
  last_ = last;
  // Makes GetPageEntry hand out ownEntry_, which covers the whole built-in page, without searching
  // the page table.
  hasOwnEntry_ = true;
  ownEntry_.width = ownEntry_.cropWidth = ownEntry_.originalWidth = kBuiltinPageWidth;
  ownEntry_.height = ownEntry_.cropHeight = ownEntry_.originalHeight = kBuiltinPageHeight;
  ownEntry_.texture = texture;
  textureWidth_ = kBuiltinPageWidth;
  textureHeight_ = kBuiltinPageHeight;
  for (int32_t c = first; c <= last; ++c) {
    const BuiltinGlyphRect& r = rects[c - first];
    FontGlyph g;
    g.character = uint16_t(c);
    g.x = r.x;
    g.y = r.y;
    g.width = r.width;
    g.height = r.height;
    g.advance = r.width;
    glyphs_.push_back(std::move(g));
    tallest_ = std::max<int32_t>(tallest_, r.height);
  }
}

// A font file that cannot be loaded leaves a font without glyphs; the constructor reports nothing
// to its caller. LoadTrueType takes its glyphs from the face's character map, not from first and
// last.
CFontTW::CFontTW(std::string_view fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
  Clear();
  name_ = fileName;
  size_ = size;
  bold_ = bold;
  italic_ = italic;
  first_ = std::max(first, 0);
  last_ = std::min(last, 255);
  charset_ = 0;
  antialias_ = 3;
  LoadTrueType();
  if (ownTexture_ < 0) InitTexture();
}

CFontTW::CFontTW(int32_t sprite, std::string_view characters, bool proportional, int32_t separation)
    : CFontTW(sprite, Utf8Characters(characters), proportional, separation) {}

// Without the sprite the font stays as Clear left it: no glyphs and sprite_ at -1.
CFontTW::CFontTW(int32_t sprite, const std::vector<uint16_t>& characters, bool proportional, int32_t separation) {
  Clear();
  CSprite* s = Sprite_Get(sprite);
  if (!s) return;
  sprite_ = sprite;
  // Character j is frame j; a 0 holds a frame's place and makes no glyph.
  std::vector<uint16_t> chars(characters.begin(),
                              characters.begin() + std::min<ptrdiff_t>(ptrdiff_t(characters.size()),
                                                                       std::max(s->frameCount, 0)));
  const bool hasSpace = std::find(chars.begin(), chars.end(), uint16_t(' ')) != chars.end();
  // Every sprite font gets a space. This added one stands after the last character and may have no
  // frame behind it.
  if (!hasSpace) chars.push_back(' ');
  int16_t widest = 0;
  for (size_t j = 0; j < chars.size(); ++j) {
    if (chars[j] == 0) continue;
    FontGlyph g;
    g.character = chars[j];
    // DrawSpriteLine and DrawColourLine pass this to the sprite as the frame to draw, so it must
    // not be read as a measurement.
    g.width = int16_t(j);  // the frame
    g.height = int16_t(s->height);
    int32_t left = 0, right = s->width;
    // The second test keeps the added space from asking for a frame that does not exist.
    if (proportional && int(j) < s->frameCount) {
      const SpriteRect r = s->GetFrameRect(int(j));
      left = r.left;
      right = r.right;
    }
    // A frame with left 3, right 11 and separation 2 gets advance 10 and offset -3, which puts its
    // left edge right at the pen.
    g.advance = int16_t(separation + right - left);
    g.offset = int16_t(-left);
    if (g.character != ' ') widest = std::max(widest, g.advance);
    glyphs_.push_back(std::move(g));
  }
  // The added space becomes as wide as the widest character. This must come before the sort, while
  // the space is still the last glyph.
  if (!hasSpace) glyphs_.back().advance = widest;
  // The sort is stable, so when a character is listed twice its earlier frame stays in front, and
  // that is the one LookUp finds.
  std::stable_sort(glyphs_.begin(), glyphs_.end(),
                   [](const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; });
  tallest_ = s->height;
  first_ = glyphs_.front().character;
  last_ = first_ + int32_t(glyphs_.size());
}

CFontTW::~CFontTW() {
  Clear();
  FreeGlyphPage();
}

// Brings the font back to an empty state with default settings. The constructors and LoadFromChunk
// start with it, and the destructor uses it to release the face and textures.
void CFontTW::Clear() {
  // The face reads the file data: it goes first.
  FontFreeType_DoneFace(cache_.face);
  // Clear can run several times on one font; the null keeps the face from being released twice.
  cache_.face = nullptr;
  name_.clear();
  fileData_.clear();
  FreeTexture();
  // Must come before the glyph list is cleared, because freeing the page writes -1 into the glyphs
  // its cells point to.
  FreeGlyphPage();
  alphaMap_.clear();
  glyphs_.clear();
  xScale_ = yScale_ = 1.0f;
  size_ = 12;
  bold_ = italic_ = false;
  first_ = 32;
  last_ = 128;
  s_ = 0.5f;
  sprite_ = -1;
  tallest_ = 0;
  textureWidth_ = textureHeight_ = 0;
  entryOffset_ = 0;
  entryIndex_ = -1;
  hasOwnEntry_ = false;
}

// A record is a header of 44 bytes followed by one 4-byte file offset per glyph. Bad data throws a
// DataError and may leave the font half filled, so the caller has to discard it.
void CFontTW::LoadFromChunk(const ChunkBody& body, uint32_t record) {
  Clear();
  const RecordReader r(body, record);
  const GameDataFile& f = body.File();
  r.Need(record, 44);
  std::string face;
  // The string lies outside the record, so the file checks it and the error is thrown again with
  // the record's position.
  try {
    face = std::string(f.String(r.U32(record + 4)));
  } catch (const DataError& e) {
    r.Fail(std::string("its face name: ") + e.what());
  }
  size_ = int32_t(r.U32(record + 8));
  bold_ = r.U32(record + 12) != 0;
  italic_ = r.U32(record + 16) != 0;
  const uint32_t first = r.U32(record + 20);
  // One word packs three values: the first character in the low 16 bits, then the charset, then
  // antialiasing plus one. 0x02010020 gives first 32, charset 1 and antialias 1; a zero byte
  // leaves its member unchanged.
  first_ = int32_t(first & 0xFFFF);
  if (const uint32_t charset = first >> 16 & 0xFF) charset_ = int32_t(charset);
  if (const uint32_t aa = first >> 24) antialias_ = int32_t(aa) - 1;
  last_ = int32_t(r.U32(record + 24));
  entryOffset_ = r.U32(record + 28);
  if (entryOffset_ != 0) {
    // The entry itself lies in TPAG; its page size is the font's texture size.
    try {
      f.Bytes(entryOffset_, kTexturePageEntrySize);
    } catch (const DataError& e) {
      r.Fail(std::string("its page entry: ") + e.what());
    }
    textureWidth_ = f.U16(entryOffset_ + 4);
    textureHeight_ = f.U16(entryOffset_ + 6);
  }
  xScale_ = r.F32(record + 32);
  yScale_ = r.F32(record + 36);
  const uint32_t count = r.U32(record + 40);
  // Checked before reserve, so a damaged count fails here instead of asking for a huge block of
  // memory.
  r.Need(uint64_t(record) + 44, uint64_t(count) * 4);
  glyphs_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = r.U32(record + 44 + 4 * i);
    if (at == 0) r.Fail("glyph " + std::to_string(i) + " has no record");
    r.Need(at, 16);
    FontGlyph g;
    g.character = r.U16(at);
    g.x = int16_t(r.U16(at + 2));
    g.y = int16_t(r.U16(at + 4));
    g.width = int16_t(r.U16(at + 6));
    g.height = int16_t(r.U16(at + 8));
    g.advance = int16_t(r.U16(at + 10));
    g.offset = int16_t(r.U16(at + 12));
    const uint16_t pairs = r.U16(at + 14);
    // The kerning pairs follow the glyph's 16 bytes, four bytes each: a character and a signed
    // amount.
    r.Need(uint64_t(at) + 16, uint64_t(pairs) * 4);
    g.kerning.resize(pairs);
    for (uint16_t k = 0; k < pairs; ++k)
      g.kerning[k] = {r.U16(at + 16 + 4u * k), int16_t(r.U16(at + 18 + 4u * k))};
    tallest_ = std::max<int32_t>(tallest_, g.height);
    glyphs_.push_back(std::move(g));
  }
  // Looked up by binary search, so the order must hold whatever the file says.
  std::stable_sort(glyphs_.begin(), glyphs_.end(),
                   [](const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; });
  name_ = std::move(face);
}

// Null means the font has no page entry, or that none was found at its offset.
TexturePageEntry* CFontTW::GetPageEntry() const {
  if (hasOwnEntry_) return &ownEntry_;
  if (entryOffset_ == 0) return nullptr;
  // The index found is remembered until the page table's generation changes; a failed search is
  // remembered too.
  if (entryGeneration_ != TPage_Generation()) {
    entryIndex_ = TPage_FindByOffset(entryOffset_);
    entryGeneration_ = TPage_Generation();
  }
  return TPage_Get(entryIndex_);
}

int32_t CFontTW::GetTexture() const {
  if (hasOwnEntry_ || entryOffset_ != 0) {
    const TexturePageEntry* e = GetPageEntry();
    return e ? e->texture : -1;
  }
  return ownTexture_;
}

int32_t CFontTW::TextureHandle() const {
  // The built-in font's own entry is not in the table: its page is its own.
  if (hasOwnEntry_ || entryOffset_ == 0) return GetTexture();
  // GetPageEntry runs first because it refreshes entryIndex_, from which the handle is made.
  return GetPageEntry() ? TPage_Handle(entryIndex_) : -1;
}

// Sprite fonts and fonts without a name get no texture here; any texture they held is still freed.
void CFontTW::InitTexture() {
  FreeTexture();
  if (sprite_ < 0 && !name_.empty()) {
    // An alpha map too small for the texture is replaced by zeros, so that the upload never reads
    // past its end.
    if (alphaMap_.size() < size_t(std::max(textureWidth_, 0)) * size_t(std::max(textureHeight_, 0)))
      alphaMap_.assign(size_t(textureWidth_) * size_t(textureHeight_), 0);
    ownTexture_ = Texture_CreateFromAlpha(textureWidth_, textureHeight_, alphaMap_.data());
  }
}

void CFontTW::FreeTexture() {
  // A FreeType font's texture is its glyph page: the page goes with it, and
  // its glyphs then measure but no longer draw.
  if (ownTexture_ >= 0 && ownTexture_ == cache_.pageTexture) {
    FreeGlyphPage();
  } else {
    Texture_Free(ownTexture_);
  }
  ownTexture_ = -1;
}

// Returns null for a character the font lacks. Of equal characters the first wins, so a FreeType
// font uses the space LoadTrueType put in front. The pointer holds only while the glyph list is
// unchanged.
FontGlyph* CFontTW::LookUp(uint16_t character) {
  auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), character,
                             [](const FontGlyph& g, uint16_t c) { return g.character < c; });
  return it != glyphs_.end() && it->character == character ? &*it : nullptr;
}

// May render, and so may take another glyph's place on the page; a caller that holds several
// glyphs must ask LookupEvicts first, as DrawQuads does. Without a face, a glyph at -1, -1 stays
// there.
FontGlyph* CFontTW::FindGlyph(uint16_t character) {
  FontGlyph* g = LookUp(character);
  if (g && g->x == -1 && g->y == -1 && cache_.face) CacheGlyph(g);
  return g;
}

int32_t CFontTW::GetAdvance(uint16_t character) {
  const FontGlyph* g = FindGlyph(character);
  return g ? g->advance : 0;
}

// The sum of plain advances, without scale or kerning. Characters the font lacks count as 0, as
// does a null text.
int32_t CFontTW::TextWidth(const uint16_t* text) {
  int32_t w = 0;
  if (text)
    for (; *text; ++text) w += GetAdvance(*text);
  return w;
}

// ---- The font table ---------------------------------------------------------------

void Font_Init() {
  FontFreeType_Init();
  g_fonts = FontTable{};
}

bool Font_Load(const ChunkBody& body) {
  g_fonts = FontTable{};
  const std::vector<uint32_t> records = body.OffsetList();
  // The character table is 256 values of 16 bits at the very end of the chunk. With 10 records the
  // body must hold at least 4 + 40 + 512 = 556 bytes for it to be read.
  if (body.Length() >= 4 + 4 * uint64_t(records.size()) + 512) {
    std::vector<uint16_t> table(256);
    const uint32_t at = body.Start() + body.Length() - 512;
    for (uint32_t i = 0; i < 256; ++i) table[i] = body.File().U16(at + 2 * i);
    g_fonts.characters = std::move(table);
  }
  g_fonts.fonts.resize(records.size());
  g_fonts.names.resize(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // An offset of 0 leaves the slot empty, and the fonts after it keep their indexes.
    if (records[i] == 0) continue;
    auto font = std::make_unique<CFontTW>();
    try {
      font->LoadFromChunk(body, records[i]);
      // The record's first word leads to the name scripts look the font up by; the face name
      // follows in the second.
      g_fonts.names[i] = std::string(body.File().String(body.File().U32(records[i])));
    } catch (const DataError& e) {
      // Emptied before the error goes on, so a failed load never leaves part of the fonts behind.
      g_fonts = FontTable{};
      throw DataError("FONT font " + std::to_string(i) + ": " + e.what());
    }
    g_fonts.fonts[i] = std::move(font);
  }
  return true;
}

bool Font_Exists(int32_t index) { return index >= 0 && size_t(index) < g_fonts.fonts.size() && g_fonts.fonts[size_t(index)]; }

CFontTW* Font_Get(int32_t index) { return Font_Exists(index) ? g_fonts.fonts[size_t(index)].get() : nullptr; }

std::string Font_GetName(int32_t index) {
  if (!Font_Exists(index) || !g_fonts.names[size_t(index)]) return "<undefined>";
  return *g_fonts.names[size_t(index)];
}

// Returns the first font with exactly this name, or -1; empty slots are passed over.
int32_t Font_Find(std::string_view name) {
  for (size_t i = 0; i < g_fonts.fonts.size(); ++i)
    if (g_fonts.fonts[i] && g_fonts.names[i] && *g_fonts.names[i] == name) return int32_t(i);
  return -1;
}

int32_t Font_Count() { return int32_t(g_fonts.fonts.size()); }

namespace {

// New fonts always go at the end and do not reuse deleted slots. In a table of 5 the new one gets
// index 5 and the name "__newfont5".
int32_t Append(std::unique_ptr<CFontTW> font) {
  const int32_t index = int32_t(g_fonts.fonts.size());
  g_fonts.fonts.push_back(std::move(font));
  g_fonts.names.emplace_back("__newfont" + std::to_string(index));
  return index;
}

// The index must already be checked. The old font is destroyed and the slot's name stays, so a
// replaced font is still found under it.
bool Replace(int32_t index, std::unique_ptr<CFontTW> font) {
  g_fonts.fonts[size_t(index)] = std::move(font);
  return true;
}

// Unlike Font_Exists this accepts an empty slot, so a deleted font can be replaced.
bool InRange(int32_t index) { return index >= 0 && size_t(index) < g_fonts.fonts.size(); }

int32_t FrameCount(int32_t sprite) {
  const CSprite* s = Sprite_Get(sprite);
  return s ? s->frameCount : 0;
}

// Frame i shows the character table's entry first + i.
std::vector<uint16_t> TableCharacters(int32_t sprite, int32_t first) {
  std::vector<uint16_t> chars;
  for (int32_t i = 0; i < FrameCount(sprite); ++i) chars.push_back(Font_TableCharacter(int32_t(int64_t(first) + i)));
  return chars;
}

// Frame i shows character first + i; 0 where that is no 16-bit character.
std::vector<uint16_t> SequentialCharacters(int32_t sprite, int32_t first) {
  std::vector<uint16_t> chars;
  for (int32_t i = 0; i < FrameCount(sprite); ++i) {
    // Added in 64 bits, so a first character near the integer limit cannot overflow.
    const int64_t c = int64_t(first) + i;
    chars.push_back(c > 0 && c <= 0xFFFF ? uint16_t(c) : 0);
  }
  return chars;
}

}  // namespace

// Returns an index even when the file could not be loaded; that slot then holds a font without
// glyphs.
int32_t Font_Add(std::string_view fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last) {
  return Append(std::make_unique<CFontTW>(fileName, size, bold, italic, first, last));
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  return Append(std::make_unique<CFontTW>(sprite, TableCharacters(sprite, first), proportional, separation));
}

int32_t Font_AddSpriteExt(int32_t sprite, std::string_view characters, bool proportional, int32_t separation) {
  return Append(std::make_unique<CFontTW>(sprite, characters, proportional, separation));
}

bool Font_Replace(int32_t index, std::string_view fileName, int32_t size, bool bold, bool italic, int32_t first,
                  int32_t last) {
  if (!InRange(index)) return false;
  return Replace(index, std::make_unique<CFontTW>(fileName, size, bold, italic, first, last));
}

// Characters are numbered straight on from first, while Font_AddSprite goes through the character
// table. With the default table and first 128, frame 0 is 0x20AC when added and 0x0080 when
// replaced.
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  if (!InRange(index)) return false;
  return Replace(index, std::make_unique<CFontTW>(sprite, SequentialCharacters(sprite, first), proportional, separation));
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, std::string_view characters, bool proportional,
                           int32_t separation) {
  if (!InRange(index)) return false;
  return Replace(index, std::make_unique<CFontTW>(sprite, characters, proportional, separation));
}

bool Font_Delete(int32_t index) {
  if (!Font_Exists(index)) return false;
  // Only the contents go; the slot stays, so the other indexes remain valid.
  g_fonts.fonts[size_t(index)].reset();
  g_fonts.names[size_t(index)].reset();
  return true;
}

void Font_InitTextures() {
  for (auto& f : g_fonts.fonts)
    if (f) f->InitTexture();
}

void Font_FreeTextures() {
  for (auto& f : g_fonts.fonts)
    if (f) f->FreeTexture();
}

void Font_Shutdown() {
  Font_FreeTextures();
  // Destroying the fonts releases their faces, which has to happen while the FreeType library is
  // still running.
  g_fonts = FontTable{};
  FontFreeType_Shutdown();
}

// Uses the chunk's table if it brought one, otherwise Windows-1252: position 130 gives 0x201A and
// 65 gives 65. Positions outside 16 bits give 0, which makes no glyph in a sprite font.
uint16_t Font_TableCharacter(int32_t position) {
  // Past the table's 256 entries a position stands for itself.
  if (position < 0 || position > 0xFFFF) return 0;
  if (position > 255) return uint16_t(position);
  if (g_fonts.characters) return (*g_fonts.characters)[size_t(position)];
  return position >= 128 && position < 160 ? kCp1252High[position - 128] : uint16_t(position);
}

// ---- The built-in font ------------------------------------------------------------------

void Text_CreateDefaultFont() {
  if (g_defaultFont) return;
  TextureD3D* image = Texture_LoadEmbedded(kBuiltinImage);
  const int32_t texture = Texture_AddD3D(image, kBuiltinPageWidth, kBuiltinPageHeight);
  // A negative handle means the texture table did not take the image, so it is freed here. The
  // font is created all the same and can still measure text.
  if (texture < 0) TextureD3D_Free(image);
  g_defaultFont = std::make_unique<CFontTW>(kBuiltinGlyphs, kBuiltinFirst, kBuiltinLast, texture);
}

void Text_FreeDefaultFont() {
  if (!g_defaultFont) return;
  // Read before the font goes, since the font holds the only handle to the texture it borrows.
  const int32_t texture = g_defaultFont->GetTexture();
  g_defaultFont.reset();
  Texture_Free(texture);
}

CFontTW* Text_DefaultFont() { return g_defaultFont.get(); }
