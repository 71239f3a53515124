// Character positions in script texts without counting from the start each
// time. A text's block learns, once, its length and whether it is all ASCII
// (then a character index is a byte offset); copies of the block carry that
// and one number naming the text, under which a small table keeps the last
// position found in it, its character count and its key hash.
//
// Counting is UTF8_DecodeChar's, so every answer equals the plain walk from
// the start on any bytes, invalid UTF-8 included. What a block knows is kept
// in its header (memory_manager.h) and holds only while the hint word says
// so: every writer that changes a text in place sets the hint, which drops it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "script/memory_manager.h"

struct TextFacts {
  size_t bytes = 0;    // strlen
  bool ascii = true;   // no byte above 127
  uint64_t id = 0;     // 0: a text outside the allocator's blocks, or empty
};

// The header of the engine block at `text` while the facts it keeps hold,
// else null.
inline const MemBlockHeader* Text_KnownHeader(const char* text) {
  if (!text || !*text || !MemoryManager::IsEngineBlock(text)) return nullptr;
  const MemBlockHeader* h = MemoryManager::Header(text);
  // Known, with a length + 1 from 1 to the block's size, in one compare: the
  // bits between the length and the flag are never set, and a word without
  // the flag wraps to more than any size.
  const uint32_t bytes = h->lengthHint - (MemoryManager::kTextKnown + 1);
  if (bytes >= (h->size & MemoryManager::kSizeMask) || text[bytes] != '\0') return nullptr;
  return h;
}
// The length a known header keeps (as Text_KnownHeader reckons it, so the
// two share the arithmetic), and whether it knows its text all ASCII.
inline size_t Text_KnownLength(const MemBlockHeader* h) { return h->lengthHint - (MemoryManager::kTextKnown + 1); }
inline bool Text_KnownAscii(const MemBlockHeader* h) {
  constexpr uint32_t kAscii = MemoryManager::kTextAsciiKnown | MemoryManager::kTextAscii;
  return (h->textFlags & kAscii) == kAscii;
}

TextFacts Text_MeasureFacts(const char* text);
// The facts a text's block already holds (h: its Text_KnownHeader, null when
// none), with no measuring; false when it holds none.
inline bool Text_KnownFacts(const MemBlockHeader* h, TextFacts* facts) {
  if (!h || !(h->textFlags & MemoryManager::kTextAsciiKnown)) return false;
  *facts = {Text_KnownLength(h), (h->textFlags & MemoryManager::kTextAscii) != 0, h->textId};
  return true;
}
inline bool Text_KnownFacts(const char* text, TextFacts* facts) {
  return Text_KnownFacts(Text_KnownHeader(text), facts);
}
// The facts of a text (null reads as ""), measured and kept in its block the
// first time they are asked; read from the block in line once they are. The
// caller that holds the text's known header passes it.
inline TextFacts Text_Facts(const char* text, const MemBlockHeader* h) {
  TextFacts facts;
  return Text_KnownFacts(h, &facts) ? facts : Text_MeasureFacts(text);
}
inline TextFacts Text_Facts(const char* text) { return Text_Facts(text, Text_KnownHeader(text)); }
// Its length alone (strlen), kept the same way, with no look at its bytes
// beyond the terminator's search; copies then learn the rest between them.
size_t Text_Bytes(const char* text);
// After `to` was given the `bytes` + 1 bytes of `from`, `to` knows what
// `from` knew; otherwise `to` knows nothing.
void Text_CopyFacts(char* to, const char* from, size_t bytes);

// Whether the `bytes` bytes at text are all below 128.
bool Text_IsAscii(const char* text, size_t bytes);
// A number no text has had. Each thread takes its numbers in runs, so most
// need no locked step.
namespace text_detail {
inline thread_local uint64_t t_nextId = 0, t_idEnd = 0;
uint64_t TakeIdRun();
}  // namespace text_detail
inline uint64_t Text_NewId() {
  if (text_detail::t_nextId == text_detail::t_idEnd) return text_detail::TakeIdRun();
  return text_detail::t_nextId++;
}
// Text_Know for the block of `h`, whose `bytes` bytes and NUL fit it and
// number fewer than the hint can hold.
inline void Text_KnowFitting(MemBlockHeader* h, size_t bytes, bool ascii) {
  h->textId = Text_NewId();
  h->textHash = 0;
  h->textFlags = MemoryManager::kTextAsciiKnown | (ascii ? MemoryManager::kTextAscii : 0);
  h->lengthHint = uint32_t(bytes + 1) | MemoryManager::kTextKnown;
}
// The block at `text` was just written with `bytes` bytes of text and a
// NUL, all ASCII or not as `ascii` says: it knows that, under a new number.
void Text_Know(char* text, size_t bytes, bool ascii);

// A copy in two steps: the source's length (as Text_Bytes) and its block's
// header, null when it keeps nothing; then the copy's block, given those
// bytes, learns what the source knows.
struct MemBlockHeader;
struct TextSource {
  const MemBlockHeader* header;
  size_t bytes;
};
TextSource Text_Source(const char* text);
void Text_Inherit(char* to, const TextSource& source);

// The bytes UTF8_DecodeChar takes for the character at p (not at the NUL).
inline size_t Text_CharBytes(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  if (b[0] < 0x80 || !b[1]) return 1;
  return (b[0] & 0x20) && b[2] ? 3 : 2;
}

// The n bytes at `from` to `to` (which may overlap them, as memmove): up to
// 16, the usual word or field, read whole before they are written, in
// overlapping moves in place of a call.
[[gnu::always_inline]] inline void Text_CopyBytes(char* to, const char* from, size_t n) {
  if (n < 4) {
    if (n == 0) return;
    const char first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  } else if (n <= 8) {
    uint32_t a, b;
    __builtin_memcpy(&a, from, 4);
    __builtin_memcpy(&b, from + n - 4, 4);
    __builtin_memcpy(to, &a, 4);
    __builtin_memcpy(to + n - 4, &b, 4);
  } else if (n <= 16) {
    uint64_t a, b;
    __builtin_memcpy(&a, from, 8);
    __builtin_memcpy(&b, from + n - 8, 8);
    __builtin_memcpy(to, &a, 8);
    __builtin_memcpy(to + n - 8, &b, 8);
  } else {
    __builtin_memmove(to, from, n);
  }
}

namespace text_detail {
// The last place a character index found in a text, under the text's
// number, its character count (-1 unknown), and whether it steps back a
// character by skipping continuation bytes (1 yes, 0 no, -1 not looked at).
// A short walk either way goes on from it in line. The place found before
// it (at first the start) serves a second walk through the same text, as
// when a text is read from both ends at once.
struct alignas(32) Place {
  uint64_t id = ~uint64_t(0);  // no text's: texts outside blocks have 0
  uint32_t atChar = 0, atByte = 0;
  int32_t chars = -1;
  uint32_t otherChar = 0, otherByte = 0;
  int8_t back = -1;
  // The other kept place becomes the one a walk goes on from.
  void TakeOther() {
    std::swap(atChar, otherChar);
    std::swap(atByte, otherByte);
  }
};
static_assert(sizeof(Place) == 32);
constexpr int64_t kInlineSteps = 8;
constexpr size_t kPlaces = 256;
inline Place g_places[kPlaces];
// Numbers are given one after another, so the texts made last never share
// a place.
inline Place& PlaceOf(uint64_t id) { return g_places[size_t(id) % kPlaces]; }
const char* Seek(const char* text, int64_t count, const TextFacts& facts);
}  // namespace text_detail

namespace text_detail {
// From the place `at` keeps in a text to character `count` when that is the
// place itself or the character either side of it (the usual walks), which
// `at` then keeps; null when it is none of these.
inline const char* Step(const char* text, int64_t count, Place& at) {
  const char* p = text + at.atByte;
  const int64_t d = count - at.atChar;
  if (d == 1 && *p) {
    p += Text_CharBytes(p);
  } else if (d == -1 && at.back == 1) {
    // A text that steps back starts on no continuation byte: the walk stops
    // at its start at the latest. (Continuations, 0x80 to 0xBF, are the
    // bytes below -64.)
    while (int8_t(*--p) < -64) {
    }
  } else if (d != 0) {
    return nullptr;
  }
  at.atChar = uint32_t(count);
  at.atByte = uint32_t(p - text);
  return p;
}
// The same, or a short walk on from the place.
inline const char* Near(const char* text, int64_t count, Place& at) {
  if (const char* p = Step(text, count, at)) return p;
  int64_t c = at.atChar;
  if (count < c || count - c > kInlineSteps) return nullptr;
  const char* p = text + at.atByte;
  for (; c < count && *p; ++c) p += Text_CharBytes(p);
  at.atChar = uint32_t(c);
  at.atByte = uint32_t(p - text);
  return p;
}
}  // namespace text_detail

// The text `count` characters on from its start, or its end (count <= 0:
// the start), for a text whose facts the caller has just asked for.
inline const char* Text_At(const char* text, int64_t count, const TextFacts& facts) {
  // (An empty text is ASCII.)
  if (count <= 0) return text;
  if (facts.ascii) return text + (uint64_t(count) < facts.bytes ? size_t(count) : facts.bytes);
  text_detail::Place& at = text_detail::PlaceOf(facts.id);
  if (at.id == facts.id)
    if (const char* p = text_detail::Near(text, count, at)) return p;
  return text_detail::Seek(text, count, facts);
}
inline const char* Text_At(const char* text, int64_t count) {
  return count <= 0 || !*text ? text : Text_At(text, count, Text_Facts(text));
}
// The number of characters (UTF8_Length): an all-ASCII text's kept length
// in line, any other's kept count in line once it is counted.
int Text_CountChars(const char* text);
inline int Text_Length(const char* text) {
  if (const MemBlockHeader* h = Text_KnownHeader(text)) {
    if (Text_KnownAscii(h)) return int(Text_KnownLength(h));
    // A kept place is only ever made for a text that is not all ASCII.
    const text_detail::Place& at = text_detail::PlaceOf(h->textId);
    if (at.id == h->textId && at.chars >= 0) return at.chars;
  }
  return Text_CountChars(text);
}
// The same for a text whose facts the caller has just asked for.
inline int64_t Text_Length(const char* text, const TextFacts& facts) {
  if (facts.ascii) return int64_t(facts.bytes);
  const text_detail::Place& at = text_detail::PlaceOf(facts.id);
  if (at.id == facts.id && at.chars >= 0) return at.chars;
  return Text_CountChars(text);
}

bool Text_SharedHash(const char* text, uint32_t* hash);
// A key hash kept for the text; false when none is kept.
inline bool Text_CachedHash(const char* text, uint32_t* hash) {
  if (const MemBlockHeader* h = Text_KnownHeader(text); h && (h->textFlags & MemoryManager::kTextHashed)) {
    *hash = h->textHash;
    return true;
  }
  return Text_SharedHash(text, hash);
}
// Keeps a hash of the text for Text_CachedHash (for texts in the
// allocator's blocks, whose length it learns then if it had not).
void Text_KeepHash(const char* text, uint32_t hash);
// The same for a text whose known header (Text_KnownHeader) the caller holds.
void Text_KeepHash(const MemBlockHeader* known, uint32_t hash);
// A block that lives, unchanged, for the whole run (a constant's, a
// one-character text's): its address names its text for good.
inline bool Text_Pinned(const MemBlockHeader* h) { return h->holders == MemoryManager::kPinned; }

// 1 when the two texts are known to be one (copies of one text), -1 when
// known to differ (in length), 0 when only their bytes can tell.
int Text_SameKnown(const char* a, const char* b);

// The code's string constant `index` (VM_StringOperand) as a holding of a
// block kept for it, so that pushing a constant allocates nothing. A
// compiled constant's block, once made, is read in line.
char* Text_MakeConstant(uint32_t index);
namespace text_detail {
constexpr uint32_t kCompiledBase = 0x80000000u;  // kVMCompiledStringBase
struct Constant {
  const char* source = nullptr;
  char* block = nullptr;
  size_t bytes = 0;
};
inline const Constant* g_compiled = nullptr;
inline size_t g_compiledCount = 0;
}  // namespace text_detail
inline char* Text_Constant(uint32_t index) {
  const uint32_t i = index - text_detail::kCompiledBase;
  if (index >= text_detail::kCompiledBase && i < text_detail::g_compiledCount)
    if (char* block = text_detail::g_compiled[i].block) return block;
  return Text_MakeConstant(index);
}
// The block of a compiled string constant, which names one text for the
// whole run (so code planned once may keep it); null for any other index.
char* Text_KeptConstant(uint32_t index);

// The text of the one ASCII character c (1 to 127): a pinned block that every
// holder shares, so one-character results allocate nothing.
namespace text_detail {
struct alignas(16) PinnedChar {
  MemBlockHeader header;
  char text[16];
};
struct AsciiTexts {
  PinnedChar of[128];
};
extern AsciiTexts g_ascii;
}  // namespace text_detail
inline char* Text_OneChar(unsigned char c) { return text_detail::g_ascii.of[c & 0x7F].text; }
// Whether p is one of those texts (then nothing need be released), by its address alone.
inline bool Text_IsOneChar(const char* p) {
  return uintptr_t(p) - uintptr_t(&text_detail::g_ascii) < sizeof(text_detail::g_ascii);
}
// The same for the n bytes at `bytes` when they are one character: ASCII
// (not NUL), or a well-formed two- or three-byte sequence; else null.
char* Text_PinnedChar(const char* bytes, size_t n);
namespace text_detail {
extern PinnedChar g_twoByte[32 * 64];
extern PinnedChar* g_threeBytePages[16 * 64];
}
// The same for the character the decoder reads at p when it is ASCII (not
// NUL) or a two- or three-byte one already made; else null (Text_SharedChar
// tells).
inline char* Text_SharedCharMade(const char* p) {
  const auto b = reinterpret_cast<const unsigned char*>(p);
  if (b[0] < 0x80) return b[0] ? Text_OneChar(b[0]) : nullptr;
  if ((b[1] & 0xC0) != 0x80) return nullptr;
  const text_detail::PinnedChar* one;
  if (b[0] - 0xC2u <= 0xDFu - 0xC2u) {
    one = &text_detail::g_twoByte[(b[0] - 0xC0) * 64 + (b[1] & 0x3F)];
  } else if (b[0] - 0xE0u <= 0x0Fu && (b[2] & 0xC0) == 0x80) {
    const text_detail::PinnedChar* page = text_detail::g_threeBytePages[(b[0] & 0x0F) * 64 + (b[1] & 0x3F)];
    if (!page) return nullptr;
    one = &page[b[2] & 0x3F];
  } else {
    return nullptr;
  }
  return one->header.guard1 == MemoryManager::kGuard1 ? const_cast<char*>(one->text) : nullptr;
}
namespace text_detail {
// Step's walk, giving the shared text of the character it reaches; null
// when Step gives none, or when that character has no shared text made (the
// place is kept all the same).
[[gnu::always_inline]] inline char* StepChar(const char* text, int64_t count, Place& at) {
  const char* p = text + at.atByte;
  const int64_t d = count - at.atChar;
  if (d == 1 && *p) {
    p += Text_CharBytes(p);
  } else if (d == -1 && at.back == 1) {
    // In a text that steps back the byte before a character is ASCII, a
    // character of its own (never the NUL), or the last continuation of one.
    const auto b = uint8_t(p[-1]);
    if (b < 0x80) {
      at.atChar = uint32_t(count);
      at.atByte = uint32_t(p - 1 - text);
      return Text_OneChar(b);
    }
    // Else a continuation: after a two-byte lead, the usual character past
    // ASCII, the character starts at that lead.
    if (uint8_t(p[-2]) - 0xC2u <= 0xDFu - 0xC2u)
      p -= 2;
    else
      while (int8_t(*--p) < -64) {
      }
  } else if (d != 0) {
    return nullptr;
  }
  at.atChar = uint32_t(count);
  at.atByte = uint32_t(p - text);
  return Text_SharedCharMade(p);
}
// Makes the other kept place the last when it, and not the last, lies a
// step or none from character `count`, for StepChar to go on from; false
// when it does not.
inline bool TakeOtherPlace(int64_t count, Place& at) {
  if (uint64_t(count - at.atChar + 1) <= 2 || uint64_t(count - at.otherChar + 1) > 2) return false;
  at.TakeOther();
  return true;
}
}  // namespace text_detail

// The same for any character the decoder reads at p (null at the NUL, and
// for bytes no shared text has).
inline char* Text_SharedChar(const char* p) {
  if (char* one = Text_SharedCharMade(p)) return one;
  return *p ? Text_PinnedChar(p, Text_CharBytes(p)) : nullptr;
}

// Forgets every kept position, count and hash (the blocks' own facts stay
// true, and text numbers are never given twice).
void TextIndex_Reset();
