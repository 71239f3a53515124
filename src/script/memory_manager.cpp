#include "script/memory_manager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "script/console.h"
#include "platform/message_box.h"
#include "platform/sanitizer.h"
#include "script/errors.h"

namespace {
uint32_t g_liveBytes = 0;
uint32_t g_liveBlocks = 0;

MemBlockHeader* HeaderOf(void* p) { return static_cast<MemBlockHeader*>(p) - 1; }

bool HasGuards(const void* p) { return MemoryManager::IsEngineBlock(p); }

// Small blocks (most texts) go back to a per-thread list of their size class
// rather than to the heap: the next text of that size takes one in a few
// instructions. A class's blocks all have its full room, so any block whose
// size falls in it may serve. Sanitized builds keep every block on the heap,
// where a use after release is still caught.
constexpr bool kKeepFreed = !TW_ADDRESS_SANITIZER;
constexpr uint32_t kSmallLimit = 128;  // bytes of a block's body
constexpr uint32_t kClasses = kSmallLimit / 16;
constexpr uint32_t kKeptPerClass = 64;

// The body's room a size takes: a whole number of 16-byte units.
uint32_t RoomFor(uint32_t size) { return (size + 15) & ~15u; }
// The kept list a small size takes its blocks from.
uint32_t ClassOf(uint32_t size) { return RoomFor(size) / 16 - 1; }

// The same bytes: what readers learnt of them holds for the copy too.
void CopyTextFacts(MemBlockHeader* to, const MemBlockHeader* from) {
  to->textId = from->textId;
  to->textHash = from->textHash;
  to->textFlags = from->textFlags;
  to->lengthHint = from->lengthHint;
}

// Trivially destructible, so that reaching it takes no check of whether
// the thread has set it up: the blocks it keeps are freed by t_freeOwner,
// made when the thread keeps its first block.
struct FreeBlocks {
  MemBlockHeader* first[kClasses] = {};
  uint32_t count[kClasses] = {};
  bool owned = false;
};
thread_local constinit FreeBlocks t_free;
struct FreeBlocksOwner {
  // Blocks released after this (static destructors) go to the heap.
  ~FreeBlocksOwner() {
    for (uint32_t c = 0; c < kClasses; ++c) {
      for (MemBlockHeader* h = t_free.first[c]; h;) {
        MemBlockHeader* next = *reinterpret_cast<MemBlockHeader**>(h + 1);
        std::free(h);
        h = next;
      }
      t_free.first[c] = nullptr;
      t_free.count[c] = kKeptPerClass;
    }
  }
};

[[gnu::noinline]] void KeepFirst(MemBlockHeader* h, uint32_t c) {
  thread_local FreeBlocksOwner owner;
  t_free.owned = true;
  *reinterpret_cast<MemBlockHeader**>(h + 1) = t_free.first[c];
  t_free.first[c] = h;
  t_free.count[c] += 1;
}
}  // namespace

namespace MemoryManager {

namespace {
void* Started(MemBlockHeader* h, uint32_t size, bool zeroFill) {
  *h = {0, 0, 0, 0, size, kGuard1, kGuard2, 0};
  g_liveBytes += size;
  g_liveBlocks += 1;
  if (zeroFill) std::memset(h + 1, 0, size);
  return h + 1;
}

// A block from the heap: a large one, or the first of a small class.
[[gnu::noinline]] void* FromHeap(uint32_t size, bool zeroFill) {
  if (size == 0) return nullptr;
  // Sizes keep 31 bits; anything larger cannot be recorded and is as fatal
  // as an exhausted heap.
  if (size > kSizeMask) OutOfMemory();
  const size_t room = kKeepFreed && size <= kSmallLimit ? RoomFor(size) : size;
  auto* h = static_cast<MemBlockHeader*>(std::malloc(room + sizeof(MemBlockHeader)));
  if (!h) OutOfMemory();
  return Started(h, size, zeroFill);
}
}  // namespace

void* Allocate(uint32_t size, const char* /*file*/, int /*line*/, bool zeroFill) {
  if (kKeepFreed && size - 1u < kSmallLimit) {
    FreeBlocks& kept = t_free;
    const uint32_t c = ClassOf(size);
    if (MemBlockHeader* h = kept.first[c]) {
      kept.first[c] = *reinterpret_cast<MemBlockHeader**>(h + 1);
      kept.count[c] -= 1;
      return Started(h, size, zeroFill);
    }
  }
  return FromHeap(size, zeroFill);
}

// Apart from Release, so that the frequent releases of shared and pinned
// texts stay a few instructions where they are made.
void ReleaseLast(MemBlockHeader* h) {
  const uint32_t size = h->size & kSizeMask;
  g_liveBytes -= size;
  g_liveBlocks -= 1;
  h->guard1 = h->guard2 = 0;  // a second release then goes nowhere near our totals
  if (kKeepFreed && size <= kSmallLimit) {
    FreeBlocks& kept = t_free;
    const uint32_t c = ClassOf(size);
    if (kept.count[c] < kKeptPerClass) {
      if (!kept.owned) [[unlikely]]
        return KeepFirst(h, c);
      *reinterpret_cast<MemBlockHeader**>(h + 1) = kept.first[c];
      kept.first[c] = h;
      kept.count[c] += 1;
      return;
    }
  }
  std::free(h);
}

void ReleaseForeign(void* p) { std::free(p); }

void* Resize(void* p, uint32_t newSize, const char* file, int line) {
  if (!p) return Allocate(newSize, file, line, true);
  if (!HasGuards(p)) {
    Console_Error("MemoryManager::Resize: %p is not an engine block (%s:%d)\n", p, file, line);
    std::abort();
  }
  if (HeaderOf(p)->holders != 0) p = Own(p);
  uint32_t old = HeaderOf(p)->size & kSizeMask;
  if (old >= newSize) return p;
  if (newSize > kSizeMask) OutOfMemory();
  if (kKeepFreed && old <= kSmallLimit) {
    MemBlockHeader* h = HeaderOf(p);
    const uint32_t flag = h->size & ~kSizeMask;
    // A small block has its class's full room, so it may grow there; past
    // that a kept block of the larger class takes the bytes, which is far
    // cheaper than the heap's move.
    if (newSize > RoomFor(old)) {
      void* moved = Allocate(newSize, file, line, false);
      std::memcpy(moved, p, old);
      MemBlockHeader* to = HeaderOf(moved);
      CopyTextFacts(to, h);
      ReleaseLast(h);
      p = moved;
      h = to;
    } else {
      g_liveBytes += newSize - old;
    }
    h->size = flag | newSize;
    std::memset(static_cast<uint8_t*>(p) + old, 0, newSize - old);
    return p;
  }
  // The heap can often grow the block where it is (or move its pages) where
  // a copy would touch every byte: doubling arrays rely on it.
  // A small block keeps its class's full room, as a kept one must.
  const uint32_t room = newSize <= kSmallLimit ? RoomFor(newSize) : newSize;
  auto* h = static_cast<MemBlockHeader*>(std::realloc(HeaderOf(p), size_t(room) + sizeof(MemBlockHeader)));
  if (!h) OutOfMemory();
  h->size = (h->size & ~kSizeMask) | newSize;
  g_liveBytes += newSize - old;
  std::memset(reinterpret_cast<uint8_t*>(h + 1) + old, 0, newSize - old);
  return h + 1;
}

bool GrowInPlace(void* p, uint32_t newSize) {
  MemBlockHeader* h = HeaderOf(p);
  const uint32_t old = h->size & kSizeMask;
  if (newSize <= old) return true;
  const uint32_t room = RoomFor(old);
  if (!kKeepFreed || old > kSmallLimit || newSize > room) return false;
  g_liveBytes += room - old;
  h->size = (h->size & ~kSizeMask) | room;
  return true;
}

void* Own(void* p) {
  if (!HasGuards(p)) return p;
  MemBlockHeader* from = HeaderOf(p);
  if (from->holders == 0) return p;
  const uint32_t size = from->size & kSizeMask;
  void* copy = Allocate(size, __FILE__, __LINE__, false);
  std::memcpy(copy, p, size);
  MemBlockHeader* to = HeaderOf(copy);
  CopyTextFacts(to, from);
  to->size = from->size;
  if (from->holders != kPinned) from->holders = from->holders - 1;
  to->holders = 0;
  return copy;
}

uint32_t BlockSize(const void* p) {
  if (!p) return 0;
  return (static_cast<const MemBlockHeader*>(p) - 1)->size & kSizeMask;
}

uint32_t LengthHint(const void* p) {
  return p ? (static_cast<const MemBlockHeader*>(p) - 1)->lengthHint & kHintLengthMask : 0;
}

void SetLengthHint(void* p, uint32_t lengthPlusOne) {
  if (p) HeaderOf(p)->lengthHint = lengthPlusOne <= kHintLengthMask ? lengthPlusOne : 0;
}


uint32_t LiveBytes() { return g_liveBytes; }
uint32_t LiveBlocks() { return g_liveBlocks; }

void ReportUsage() {
  g_DebugConsole->Output("Total memory used = %d(0x%08lx) bytes\n", int(g_liveBytes), (unsigned long)g_liveBytes);
}

void Tick() {}
void Dump() {}

void OutOfMemory() {
  // Memory may run out again while this says so or while the program shuts
  // down: that second time it ends at once.
  static std::atomic_flag reported = ATOMIC_FLAG_INIT;
  if (reported.test_and_set()) {
    std::fflush(nullptr);
    std::_Exit(kFatalExitStatus);
  }
  MessageBox_Show("Fatal Memory Error", "Out of Memory!");
  Error_FatalExit();
}

void InstallHandler() {
  std::set_new_handler([] { OutOfMemory(); });
}

}  // namespace MemoryManager

List::List() = default;
List::~List() { MemoryManager::Release(items_); }

int List::AddUnique(void* item) {
  if (count_ == capacity_) {
    int grown = capacity_ == 0 ? 32 : capacity_ * 2;
    MemoryManager::ResizeField(items_, uint32_t(grown) * sizeof(void*), "Platform/MemoryManager", 0);
    capacity_ = grown;
  }
  for (int i = 0; i < count_; ++i)
    if (items_[i] == item) return i;
  items_[count_] = item;
  return count_++;
}
