#include "script/text_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "script/memory_manager.h"
#include "script/value.h"
#include "script/vm.h"

namespace {

// What is known of one text beyond its block's facts and its kept place
// (text_detail::Place). A slot serves every block carrying its number: those
// blocks hold the same bytes.
struct Slot {
  uint64_t id = 0;
  uint32_t hash = 0;
  uint32_t flags = 0;  // kTextAsciiKnown, kTextAscii, kTextHashed
  // For a walk that goes back: the byte offset of every kMarkStep-th
  // character, made in one pass the first time a walk steps back.
  std::vector<uint32_t> marks;
  bool unmarkable = false;  // more characters than kMaxMarkedChars
};

constexpr uint32_t kMarkStep = 256;
// At most 4096 marks (16 KiB) a text, 4 MiB for the whole table.
constexpr int64_t kMaxMarkedChars = int64_t(kMarkStep) * 4096;

struct TextIndex {
  std::array<Slot, 256> slots;
};

TextIndex g_index;
// Never restarts: a number given again could name a live block's old text.
std::atomic<uint64_t> g_nextRun{128};  // past the ASCII characters' numbers
constexpr uint64_t kIdRun = 1024;

uint64_t NewTextId() { return Text_NewId(); }

Slot& SlotAt(uint64_t id) { return g_index.slots[size_t((id * 0x9E3779B97F4A7C15ull) >> 56)]; }

// The slot of a text, taken over from whatever text held it.
Slot& SlotOf(uint64_t id) {
  Slot& s = SlotAt(id);
  if (s.id != id) {
    s = Slot{};
    s.id = id;
  }
  return s;
}

MemBlockHeader* KnownHeader(const char* text) { return const_cast<MemBlockHeader*>(Text_KnownHeader(text)); }

bool AllAscii(const char* p, size_t n) {
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    any |= word;
  }
  for (; i < n; ++i) any |= uint8_t(p[i]);
  return (any & 0x8080808080808080ull) == 0;
}

// The header of a text's block, its length and number kept in it the first
// time (measuring nothing else); null for an empty text or one outside the
// allocator's blocks, whose length is then *bytes.
MemBlockHeader* Measured(const char* text, size_t* bytes) {
  if (MemBlockHeader* h = KnownHeader(text)) {
    *bytes = Text_KnownLength(h);
    return h;
  }
  if (!text || !*text) {
    *bytes = 0;
    return nullptr;
  }
  const size_t n = *bytes = std::strlen(text);
  if (n >= MemoryManager::kHintLengthMask || !MemoryManager::IsEngineBlock(text)) return nullptr;
  auto* h = MemoryManager::Header(const_cast<char*>(text));
  if (n >= (h->size & MemoryManager::kSizeMask)) return nullptr;
  h->textId = NewTextId();
  h->textHash = 0;
  h->textFlags = 0;
  h->lengthHint = uint32_t(n + 1) | MemoryManager::kTextKnown;
  return h;
}

}  // namespace

size_t Text_Bytes(const char* text) {
  size_t n;
  Measured(text, &n);
  return n;
}

TextFacts Text_MeasureFacts(const char* text) {
  size_t n;
  MemBlockHeader* h = Measured(text, &n);
  if (!h) return {n, AllAscii(text ? text : "", n), 0};
  if (!(h->textFlags & MemoryManager::kTextAsciiKnown)) {
    // Copies of one text learn it once between them.
    Slot& slot = SlotOf(h->textId);
    if (!(slot.flags & MemoryManager::kTextAsciiKnown))
      slot.flags |= MemoryManager::kTextAsciiKnown | (AllAscii(text, n) ? MemoryManager::kTextAscii : 0);
    h->textFlags |= slot.flags & (MemoryManager::kTextAsciiKnown | MemoryManager::kTextAscii);
  }
  return {n, (h->textFlags & MemoryManager::kTextAscii) != 0, h->textId};
}

bool Text_IsAscii(const char* text, size_t bytes) { return AllAscii(text, bytes); }

void Text_Know(char* text, size_t bytes, bool ascii) {
  if (!text || !MemoryManager::IsEngineBlock(text)) return;
  MemBlockHeader* h = MemoryManager::Header(text);
  if (bytes == 0 || bytes >= MemoryManager::kHintLengthMask || bytes >= (h->size & MemoryManager::kSizeMask)) {
    MemoryManager::SetLengthHint(text, 0);
    return;
  }
  Text_KnowFitting(h, bytes, ascii);
}

TextSource Text_Source(const char* text) {
  TextSource source{};
  source.header = Measured(text, &source.bytes);
  return source;
}

void Text_Inherit(char* to, const TextSource& source) {
  if (!to || !MemoryManager::IsEngineBlock(to)) return;
  MemBlockHeader* h = MemoryManager::Header(to);
  if (!source.header || source.bytes >= (h->size & MemoryManager::kSizeMask)) {
    MemoryManager::SetLengthHint(to, 0);
    return;
  }
  h->textId = source.header->textId;
  h->textHash = source.header->textHash;
  h->textFlags = source.header->textFlags;
  h->lengthHint = source.header->lengthHint;
}

void Text_CopyFacts(char* to, const char* from, size_t bytes) {
  if (!to || !MemoryManager::IsEngineBlock(to)) return;
  const MemBlockHeader* source = KnownHeader(from);
  MemBlockHeader* h = MemoryManager::Header(to);
  if (!source || Text_KnownLength(source) != bytes || bytes >= (h->size & MemoryManager::kSizeMask)) {
    MemoryManager::SetLengthHint(to, 0);
    return;
  }
  h->textId = source->textId;
  h->textHash = source->textHash;
  h->textFlags = source->textFlags;
  h->lengthHint = source->lengthHint;
}

namespace {

// Marks the text for walks that step back; false when it is too long to.
bool Mark(Slot& slot, text_detail::Place& at, const char* text) {
  if (!slot.marks.empty()) return true;
  if (slot.unmarkable || at.chars > kMaxMarkedChars) return false;
  std::vector<uint32_t> marks;
  int64_t c = 0;
  for (const char* p = text;; ++c) {
    if (c % kMarkStep == 0) {
      if (c >= kMaxMarkedChars) {
        slot.unmarkable = true;
        return false;
      }
      marks.push_back(uint32_t(p - text));
    }
    if (!*p) break;
    p += Text_CharBytes(p);
  }
  at.chars = int32_t(c);
  slot.marks = std::move(marks);
  return true;
}

}  // namespace

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The ASCII bytes from p on, read 8 at a time while 8 lie before `stop`: up
// to the first byte past ASCII, or to the last whole 8 (the rest is the
// caller's to read a byte at a time).
size_t AsciiRun(const unsigned char* p, const unsigned char* stop) {
  size_t n = 0;
  for (; stop - p >= 8; p += 8, n += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (const uint64_t high = word & 0x8080808080808080ull) return n + size_t(std::countr_zero(high)) / 8;
  }
  return n;
}

// StepsBack's count for the 16-byte blocks from p while each holds such
// characters only; *at is left on the first byte of the character where
// StepsBack's walk byte by byte goes on.
int64_t StepsBackInBlocks(const unsigned char* p, const unsigned char* stop, const unsigned char** at) {
  int64_t c = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // Continuations are the bytes after a lead past ASCII and the second after
  // a three-byte lead, and only those; the leads of the block before reach
  // into this one from its bits 14 and 15.
  uint32_t leads = 0, leads3 = 0;
  // The continuations counted in two 64-bit lanes (no popcount instruction
  // is assumed).
  __m128i tailCount = _mm_setzero_si128();
  const __m128i top2 = _mm_set1_epi8(char(0xC0)), tail = _mm_set1_epi8(char(0x80)), one = _mm_set1_epi8(1);
  for (; stop - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto high = uint32_t(_mm_movemask_epi8(v));
    if (!high && !(leads | leads3)) {
      c += 16;
      continue;
    }
    const auto bit6 = uint32_t(_mm_movemask_epi8(_mm_add_epi8(v, v)));
    const auto bit5 = uint32_t(_mm_movemask_epi8(_mm_slli_epi16(v, 2)));
    const uint32_t lead = high & bit6, lead3 = lead & bit5, tails = high & ~bit6;
    const uint32_t expected = ((lead << 1) | (lead3 << 2) | (leads >> 15) | (leads3 >> 14)) & 0xFFFF;
    if (tails != expected) break;
    const __m128i isTail = _mm_cmpeq_epi8(_mm_and_si128(v, top2), tail);
    tailCount = _mm_add_epi64(tailCount, _mm_sad_epu8(_mm_and_si128(isTail, one), _mm_setzero_si128()));
    c += 16;
    leads = lead;
    leads3 = lead3;
  }
  c -= _mm_cvtsi128_si64(tailCount) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(tailCount, tailCount));
  // Back to the first byte of a character the last block left open.
  if (leads & 0x8000) {
    p -= 1;
    c -= 1;
  } else if (leads3 & 0x4000) {
    p -= 2;
    c -= 1;
  }
#else
  (void)stop;
#endif
  *at = p;
  return c;
}

// The characters from the start that the decoder reads starting on a byte
// no continuation and taking exactly the continuations after it (so that the
// decoder and a walk back agree on their boundaries), up to the first that
// does not, where *end is left (the NUL when every one does). `bytes` is the
// text's length.
int64_t StepsBack(const char* text, size_t bytes, const char** end) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* const stop = p + bytes;
  int64_t c = StepsBackInBlocks(p, stop, &p);
  for (;; ++c) {
    const size_t ascii = AsciiRun(p, stop);
    p += ascii;
    c += int64_t(ascii);
    const unsigned lead = *p;
    if (lead < 0x80) {
      if (!lead) break;
      ++p;
      continue;
    }
    if (IsContinuation(uint8_t(lead)) || !IsContinuation(p[1])) break;
    if ((lead & 0x20) && !IsContinuation(p[2])) break;
    p += (lead & 0x20) ? 3 : 2;
  }
  *end = reinterpret_cast<const char*>(p);
  return c;
}

bool CanStepBack(text_detail::Place& at, const char* text, size_t bytes) {
  if (at.back < 0) {
    const char* end;
    StepsBack(text, bytes, &end);
    at.back = !*end;
  }
  return at.back == 1;
}

// From `p`, character `c` of `text`, back to character `count` (< c).
const char* WalkBack(const char* text, const char* p, uint32_t c, int64_t count) {
  for (; c > count; --c) {
    do --p;
    while (p > text && IsContinuation(uint8_t(*p)));
  }
  return p;
}

// The place of a text, taken over from whatever text held it.
text_detail::Place& PlaceFor(uint64_t id) {
  text_detail::Place& at = text_detail::PlaceOf(id);
  if (at.id != id) at = {id};
  return at;
}

// How far a walk from character c of a text goes to character `count`: on,
// or back where the text may step back.
int64_t Distance(const text_detail::Place& at, uint32_t c, int64_t count) {
  if (c <= count) return count - c;
  return at.back == 0 ? INT64_MAX : c - count;
}

}  // namespace

const char* text_detail::Seek(const char* text, int64_t count, const TextFacts& facts) {
  uint32_t c = 0;
  const char* p = text;
  Slot* slot = facts.id ? &SlotOf(facts.id) : nullptr;
  Place* at = facts.id ? &PlaceFor(facts.id) : nullptr;
  if (at && at->chars >= 0 && count >= at->chars) count = at->chars;
  // The walk goes on from the nearer kept place and moves it; the other
  // stays for the next.
  if (at && Distance(*at, at->otherChar, count) < Distance(*at, at->atChar, count)) at->TakeOther();
  if (at && at->atChar <= count) {
    c = at->atChar;
    p = text + at->atByte;
    // A long way on: from the last mark before the index when that is nearer.
    if (count - c > kMarkStep && !slot->marks.empty()) {
      const size_t m = std::min<size_t>(size_t(count / kMarkStep), slot->marks.size() - 1);
      if (m * kMarkStep > c) {
        c = uint32_t(m) * kMarkStep;
        p = text + slot->marks[m];
      }
    }
  } else if (at) {
    // Back from the kept position when it is nearer than the start and than
    // the mark before the index, and the text can be walked back.
    const int64_t back = int64_t(at->atChar) - count;
    const int64_t fromMark = slot->marks.empty() ? count : count % kMarkStep;
    // A tie goes back: marks cost a pass over the whole text.
    if (back <= fromMark && CanStepBack(*at, text, facts.bytes)) {
      p = WalkBack(text, text + at->atByte, at->atChar, count);
      c = uint32_t(count);
    } else if (count >= kMarkStep && Mark(*slot, *at, text)) {
      // (Nearer the start than a mark's step, the walk goes on from there.)
      const size_t m = std::min<size_t>(size_t(count / kMarkStep), slot->marks.size() - 1);
      c = uint32_t(m) * kMarkStep;
      p = text + slot->marks[m];
    }
  }
  for (; c < count && *p; ++c) p += Text_CharBytes(p);
  if (at) {
    if (!*p) at->chars = int32_t(c);
    at->atChar = c;
    at->atByte = uint32_t(p - text);
  }
  return p;
}

int Text_CountChars(const char* text) {
  if (!text || !*text) return 0;
  const TextFacts facts = Text_Facts(text);
  if (facts.ascii) return int(facts.bytes);
  if (!facts.id) return UTF8_Length(text);
  text_detail::Place& at = PlaceFor(facts.id);
  if (at.chars < 0) {
    // On from the place found last to the end, which is kept: a walk from
    // the last character down starts there, and a count from the start
    // learns on the way whether the text steps back.
    int64_t c = at.atChar;
    const char* p = text + at.atByte;
    if (c == 0 && at.back < 0) {
      c = StepsBack(text, facts.bytes, &p);
      at.back = !*p;
    }
    for (; *p; ++c) p += Text_CharBytes(p);
    at.chars = int32_t(c);
    at.atChar = uint32_t(c);
    at.atByte = uint32_t(p - text);
  }
  return at.chars;
}

bool Text_SharedHash(const char* text, uint32_t* hash) {
  MemBlockHeader* h = KnownHeader(text);
  if (!h) return false;
  if (!(h->textFlags & MemoryManager::kTextHashed)) {
    const Slot& slot = SlotAt(h->textId);
    if (slot.id != h->textId || !(slot.flags & MemoryManager::kTextHashed)) return false;
    h->textHash = slot.hash;
    h->textFlags |= MemoryManager::kTextHashed;
  }
  *hash = h->textHash;
  return true;
}

void Text_KeepHash(const char* text, uint32_t hash) {
  size_t bytes;
  if (const MemBlockHeader* h = Measured(text, &bytes)) Text_KeepHash(h, hash);
}

void Text_KeepHash(const MemBlockHeader* known, uint32_t hash) {
  auto* h = const_cast<MemBlockHeader*>(known);
  h->textHash = hash;
  h->textFlags |= MemoryManager::kTextHashed;
  // Copies in other blocks learn it through a slot this text holds already;
  // a key hashed once and dropped must not push out a walk's kept position.
  Slot& slot = SlotAt(h->textId);
  if (slot.id != h->textId) return;
  slot.hash = hash;
  slot.flags |= MemoryManager::kTextHashed;
}

int Text_SameKnown(const char* a, const char* b) {
  const MemBlockHeader* ha = KnownHeader(a);
  if (!ha) return 0;
  const MemBlockHeader* hb = KnownHeader(b);
  if (!hb) return 0;
  if (ha->textId == hb->textId) return 1;
  return Text_KnownLength(ha) != Text_KnownLength(hb) ? -1 : 0;
}

namespace {

// A pinned block per string constant, so that a push takes a holding
// without a count and no run leaves it behind. The source's address (and for
// the container's strings its bytes) is checked on each use, so a table of
// strings loaded anew (another game) never serves a stale text; a block
// replaced then may still have holders, so every block made stays listed
// (never freed; one per constant and game).
using text_detail::Constant;
static_assert(text_detail::kCompiledBase == kVMCompiledStringBase);
// Never destroyed: the blocks stay reachable to the end, after the static
// destructors too.
auto& g_dataConstants = *new std::vector<Constant>;
auto& g_compiledConstants = *new std::vector<Constant>;
auto& g_keptConstants = *new std::vector<MemBlockHeader*>;
constexpr size_t kMaxConstants = size_t(1) << 20;

char* CopyOf(const char* text, size_t bytes) {
  auto* block = static_cast<char*>(MemoryManager::Allocate(uint32_t(bytes + 1), __FILE__, __LINE__, false));
  std::memcpy(block, text, bytes + 1);
  return block;
}

char* PinnedCopy(const char* text, size_t bytes, bool ascii) {
  if (bytes >= MemoryManager::kHintLengthMask) return nullptr;
  auto* h = static_cast<MemBlockHeader*>(std::malloc(sizeof(MemBlockHeader) + bytes + 1));
  if (!h) MemoryManager::OutOfMemory();
  g_keptConstants.push_back(h);
  auto* block = reinterpret_cast<char*>(h + 1);
  std::memcpy(block, text, bytes + 1);
  h->textId = NewTextId();
  h->textHash = 0;
  h->textFlags = MemoryManager::kTextAsciiKnown | (ascii ? MemoryManager::kTextAscii : 0u);
  h->holders = MemoryManager::kPinned;
  h->size = uint32_t(bytes + 1);
  h->guard1 = MemoryManager::kGuard1;
  h->guard2 = MemoryManager::kGuard2;
  // An empty text keeps no facts (as a written block of it would not).
  h->lengthHint = bytes ? uint32_t(bytes + 1) | MemoryManager::kTextKnown : 0;
  return block;
}

}  // namespace

namespace {

using text_detail::PinnedChar;
static_assert(sizeof(MemBlockHeader) % 16 == 0 && offsetof(PinnedChar, text) == sizeof(MemBlockHeader));
// ASCII by its byte (made before the run, numbered 1 to 128), two-byte
// characters by lead and continuation; the three-byte ones in pages of 64
// made as they are first asked for (at most 1024 pages, 3 MiB), never
// released.
constexpr text_detail::AsciiTexts MakeAscii() {
  text_detail::AsciiTexts table{};
  for (uint32_t c = 0; c < 128; ++c) {
    table.of[c].header = {c + 1,
                          0,
                          MemoryManager::kTextAsciiKnown | MemoryManager::kTextAscii,
                          MemoryManager::kPinned,
                          sizeof table.of[c].text,
                          MemoryManager::kGuard1,
                          MemoryManager::kGuard2,
                          2u | MemoryManager::kTextKnown};
    table.of[c].text[0] = char(c);
  }
  return table;
}
}  // namespace
constinit text_detail::AsciiTexts text_detail::g_ascii = MakeAscii();
text_detail::PinnedChar text_detail::g_twoByte[32 * 64];
text_detail::PinnedChar* text_detail::g_threeBytePages[16 * 64];
namespace {
using text_detail::g_threeBytePages;
using text_detail::g_twoByte;

bool IsTail(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

// Made the first time it is asked for (out of line: the lookups stay leaves).
[[gnu::noinline]] char* MakePinned(PinnedChar& p, const char* bytes, size_t n, bool ascii) {
  std::memcpy(p.text, bytes, n);
  p.text[n] = '\0';
  p.header.textId = NewTextId();
  p.header.textFlags = MemoryManager::kTextAsciiKnown | (ascii ? MemoryManager::kTextAscii : 0u);
  p.header.holders = MemoryManager::kPinned;
  p.header.size = sizeof p.text;
  p.header.guard2 = MemoryManager::kGuard2;
  p.header.lengthHint = uint32_t(n + 1) | MemoryManager::kTextKnown;
  p.header.guard1 = MemoryManager::kGuard1;
  return p.text;
}
char* Pinned(PinnedChar& p, const char* bytes, size_t n, bool ascii) {
  return p.header.guard1 == MemoryManager::kGuard1 ? p.text : MakePinned(p, bytes, n, ascii);
}
[[gnu::noinline]] PinnedChar* NewPage(PinnedChar*& page) { return page = new PinnedChar[64](); }

}  // namespace

char* Text_PinnedChar(const char* bytes, size_t n) {
  const auto lead = uint8_t(bytes[0]);
  if (n == 1) return lead - 1u < 127u ? text_detail::g_ascii.of[lead].text : nullptr;
  if (n == 2 && lead >= 0xC2 && lead <= 0xDF && IsTail(bytes[1]))
    return Pinned(g_twoByte[(lead - 0xC0) * 64 + (uint8_t(bytes[1]) & 0x3F)], bytes, 2, false);
  if (n == 3 && lead >= 0xE0 && lead <= 0xEF && IsTail(bytes[1]) && IsTail(bytes[2])) {
    PinnedChar*& page = g_threeBytePages[(lead & 0x0F) * 64 + (uint8_t(bytes[1]) & 0x3F)];
    return Pinned((page ? page : NewPage(page))[uint8_t(bytes[2]) & 0x3F], bytes, 3, false);
  }
  return nullptr;
}

char* Text_MakeConstant(uint32_t index) {
  const bool compiled = index >= kVMCompiledStringBase;
  std::vector<Constant>& table = compiled ? g_compiledConstants : g_dataConstants;
  const size_t i = compiled ? index - kVMCompiledStringBase : index;
  // Compiled strings are only ever added, so an index names one text for the
  // whole run: its block serves without a look at the source.
  if (compiled && i < table.size() && table[i].block) return table[i].block;
  const char* source = VM_StringOperand(index);
  if (i >= kMaxConstants) return CopyOf(source, std::strlen(source));
  if (i >= table.size()) {
    table.resize(i + 1);
    if (compiled) {
      text_detail::g_compiled = table.data();
      text_detail::g_compiledCount = table.size();
    }
  }
  Constant& c = table[i];
  if (!c.block || (!compiled && (c.source != source || std::memcmp(c.block, source, c.bytes + 1) != 0))) {
    c.source = source;
    c.bytes = std::strlen(source);
    // A one-character constant is the pinned text every such character
    // shares: a character read out of a text then compares equal to it by
    // its address alone.
    c.block = c.bytes - 1 < 3 ? Text_PinnedChar(source, c.bytes) : nullptr;
    if (!c.block) c.block = PinnedCopy(source, c.bytes, AllAscii(source, c.bytes));
    if (!c.block) return CopyOf(source, c.bytes);
  }
  return c.block;
}

char* Text_KeptConstant(uint32_t index) {
  if (index < kVMCompiledStringBase || index - kVMCompiledStringBase >= kMaxConstants) return nullptr;
  char* block = Text_Constant(index);
  const size_t i = index - kVMCompiledStringBase;
  if (i < g_compiledConstants.size() && g_compiledConstants[i].block == block) return block;
  // A text too long to keep came as a copy of its own.
  MemoryManager::Release(block);
  return nullptr;
}

uint64_t text_detail::TakeIdRun() {
  const uint64_t first = g_nextRun.fetch_add(kIdRun, std::memory_order_relaxed) + 1;
  t_idEnd = first + kIdRun;
  t_nextId = first + 1;
  return first;
}

void TextIndex_Reset() {
  g_index = TextIndex{};
  for (text_detail::Place& at : text_detail::g_places) at = {};
}
