// The engine allocator for raw blocks (strings, array rows, growable tables).
// Every block carries a 16-byte guarded header so that Release can tell the
// allocator's blocks from plain heap blocks. Running out of memory is fatal:
// no caller ever sees a failed allocation.
#pragma once
#include <cstddef>
#include <cstdint>

struct MemBlockHeader {
  // What a text block's readers learnt of its text (script/text_index.h);
  // meaningful only while lengthHint carries kTextKnown.
  uint64_t textId;     // one number for every copy of one text
  uint32_t textHash;   // a key hash, while textFlags has kTextHashed
  uint32_t textFlags : 8;  // kTextAsciiKnown, kTextAscii, kTextHashed
  // Holders beyond the first: a string's copies share its block, and a
  // release drops one holder, freeing the block only when none is left.
  uint32_t holders : 24;
  uint32_t size;  // bit 31 is not part of the size
  uint32_t guard1;
  uint32_t guard2;
  // A text block's length + 1 as its last writer left it (low 29 bits; 0
  // when unknown), and the reader's flags above it.
  uint32_t lengthHint;
};
static_assert(sizeof(MemBlockHeader) == 32, "blocks stay 16-byte aligned");
// (That textFlags and holders make the fourth word, as Share and Release
// take them, the holder tests check: a constant expression cannot.)
// IsEngineBlock reads both guards as one little-endian word 12 bytes before the block.
static_assert(offsetof(MemBlockHeader, guard1) + 12 == sizeof(MemBlockHeader) &&
                  offsetof(MemBlockHeader, guard2) == offsetof(MemBlockHeader, guard1) + 4 &&
                  __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the guard words lie side by side, 12 bytes before the block");

namespace MemoryManager {
constexpr uint32_t kGuard1 = 0xDEADC0DE;
constexpr uint32_t kGuard2 = 0xBAADB00B;

void* Allocate(uint32_t size, const char* file, int line, bool zeroFill);
// Drops one holder of the block; the last one frees it.
inline void Release(void* p);
// Release's ends: the last holder's, and a plain heap block's.
[[gnu::noinline]] void ReleaseLast(MemBlockHeader* h);
[[gnu::noinline]] void ReleaseForeign(void* p);
// Grow-only: a smaller (or equal) size returns the block unchanged; a larger
// one gives the block, moved or not, with the old bytes and a zeroed tail.
// A shared block is never changed: the caller gets a copy of its own in
// place of its holding (so whatever it writes next is its own).
void* Resize(void* p, uint32_t newSize, const char* file, int line);
// Resize of a block no other holder shares, where it stands, to the whole
// room its size class gave it (the new bytes not zeroed), so that the growth
// after it needs no call; false, with nothing changed, where it would have to
// move.
bool GrowInPlace(void* p, uint32_t newSize);

// Shared text blocks. The count is the script thread's: a block that goes to
// another thread goes as a copy of its bytes, never as a holding.
// A block whose count reads kPinned lives for the whole run, outside the
// allocator's totals (the one-character texts): holdings of it are not
// counted, and a release leaves it be.
constexpr uint32_t kPinned = 0xFFFFFFu;
constexpr uint32_t kMaxHolders = kPinned - 1;
// Takes one more holder of the block: false (nothing taken) when p is not
// one of the allocator's blocks or has as many holders as the count keeps;
// the caller then copies.
inline bool Share(void* p);
// True when another holder shares the block.
inline bool IsShared(const void* p);
// The block with the holder's own copy of the bytes: p itself when no other
// holder shares it, else a new block of the same size and text facts, with
// the caller's holding of p dropped. Every writer that changes a text in
// place calls it first.
void* Own(void* p);
template <typename T>
T* ResizeField(T*& field, uint32_t newSize, const char* file, int line) {
  field = static_cast<T*>(Resize(field, newSize, file, line));
  return field;
}
uint32_t BlockSize(const void* p);
// The length of the text in a string block as the appending writer recorded
// it, so that appends need not measure the text; writers that change a block
// in place clear it (0). Readers check the terminator before trusting it.
// Setting it drops whatever readers had learnt of the text, so every writer
// that changes a text in place must set it.
uint32_t LengthHint(const void* p);
void SetLengthHint(void* p, uint32_t lengthPlusOne);
// The hint word's flag kTextKnown says the header's text facts hold (its
// length, textId and textFlags); textFlags says whether the text was found
// all ASCII or not (kTextAsciiKnown, kTextAscii) and whether textHash holds.
constexpr uint32_t kHintLengthMask = 0x1FFFFFFFu;
// A header's size word without its flag bit.
constexpr uint32_t kSizeMask = 0x7FFFFFFFu;
constexpr uint32_t kTextKnown = 0x80000000u;
constexpr uint32_t kTextAsciiKnown = 1u;
constexpr uint32_t kTextAscii = 2u;
constexpr uint32_t kTextHashed = 4u;
inline MemBlockHeader* Header(void* p) { return static_cast<MemBlockHeader*>(p) - 1; }
inline const MemBlockHeader* Header(const void* p) { return static_cast<const MemBlockHeader*>(p) - 1; }
// True when p is the start of one of this allocator's blocks (any non-null
// pointer may be asked). The guard words of a foreign block lie in the heap's
// own bookkeeping, so the read is kept out of the address sanitizer's view.
__attribute__((no_sanitize("address"))) inline bool IsEngineBlock(const void* p) {
  if (!p) return false;
  // Both guard words in one load and one compare: this test runs on every
  // holding and release of a text.
  uint64_t guards;
  __builtin_memcpy(&guards, static_cast<const unsigned char*>(p) - 12, 8);
  return guards == (uint64_t(kGuard2) << 32 | kGuard1);
}

// The header's word of textFlags (its low byte) and holders (the rest), so
// that a holder more or less is one add to it, not a field's mask and merge.
namespace detail {
constexpr uint32_t kOneHolder = 1u << 8;
constexpr size_t kHoldersWord = 12;
inline uint32_t HoldersWord(const MemBlockHeader* h) {
  uint32_t w;
  __builtin_memcpy(&w, reinterpret_cast<const unsigned char*>(h) + kHoldersWord, 4);
  return w;
}
inline void SetHoldersWord(MemBlockHeader* h, uint32_t w) {
  __builtin_memcpy(reinterpret_cast<unsigned char*>(h) + kHoldersWord, &w, 4);
}
}  // namespace detail

inline bool Share(void* p) {
  if (!IsEngineBlock(p)) return false;
  MemBlockHeader* h = Header(p);
  const uint32_t w = detail::HoldersWord(h);
  if (w >= kMaxHolders * detail::kOneHolder) return w >= kPinned * detail::kOneHolder;
  detail::SetHoldersWord(h, w + detail::kOneHolder);
  return true;
}
inline void Release(void* p) {
  if (!p) return;
  if (!IsEngineBlock(p)) return ReleaseForeign(p);
  MemBlockHeader* h = Header(p);
  const uint32_t w = detail::HoldersWord(h);
  if (w < detail::kOneHolder) return ReleaseLast(h);
  if (w < kPinned * detail::kOneHolder) detail::SetHoldersWord(h, w - detail::kOneHolder);
}
inline bool IsShared(const void* p) { return p && IsEngineBlock(p) && Header(p)->holders != 0; }

// Totals of live blocks, for the usage report.
uint32_t LiveBytes();
uint32_t LiveBlocks();
void ReportUsage();
void Tick();
void Dump();

// Shows "Out of Memory!" and ends the program as every fatal error does
// (status 255).
[[noreturn]] void OutOfMemory();
// Makes a failing operator new fatal through OutOfMemory.
void InstallHandler();
}  // namespace MemoryManager

#define TW_ALLOC(size, zero) MemoryManager::Allocate((size), __FILE__, __LINE__, (zero))

// The engine's growable pointer list (starts at 32 slots).
class List {
 public:
  List();
  ~List();
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  // Position of `item`, appending it when absent. A full list doubles first,
  // even when the item is already present.
  int AddUnique(void* item);
  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  void* At(int i) const { return (i >= 0 && i < count_) ? items_[i] : nullptr; }

 private:
  void** items_ = nullptr;
  int capacity_ = 0;
  int count_ = 0;
};
