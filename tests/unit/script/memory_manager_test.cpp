#include "script/memory_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#include "platform/sanitizer.h"
#include "script/errors.h"

namespace {

TEST(MemoryManager, ZeroSizeGivesNullAndChangesNothing) {
  uint32_t bytes = MemoryManager::LiveBytes(), blocks = MemoryManager::LiveBlocks();
  EXPECT_EQ(TW_ALLOC(0, true), nullptr);
  EXPECT_EQ(MemoryManager::Resize(nullptr, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(MemoryManager::BlockSize(nullptr), 0u);
  EXPECT_EQ(MemoryManager::LiveBytes(), bytes);
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

TEST(MemoryManager, BlocksCarryTheGuardedHeaderAndTotals) {
  uint32_t bytes = MemoryManager::LiveBytes(), blocks = MemoryManager::LiveBlocks();
  auto* p = static_cast<uint8_t*>(TW_ALLOC(300, true));
  ASSERT_NE(p, nullptr);
  const auto* h = reinterpret_cast<const MemBlockHeader*>(p) - 1;
  EXPECT_EQ(h->size, 300u);
  EXPECT_EQ(h->guard1, 0xDEADC0DEu);
  EXPECT_EQ(h->guard2, 0xBAADB00Bu);
  EXPECT_EQ(h->lengthHint, 0u);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(MemoryManager::LiveBytes(), bytes + 300);
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks + 1);
  MemoryManager::Release(p);
  EXPECT_EQ(MemoryManager::LiveBytes(), bytes);
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

TEST(MemoryManager, ResizeNeverShrinks) {
  void* p = TW_ALLOC(40, true);
  EXPECT_EQ(MemoryManager::Resize(p, 24, __FILE__, __LINE__), p);
  EXPECT_EQ(MemoryManager::Resize(p, 0, __FILE__, __LINE__), p);
  EXPECT_EQ(MemoryManager::BlockSize(p), 40u);
  MemoryManager::Release(p);
}

TEST(MemoryManager, ResizeGrowsKeepingDataWithAZeroTail) {
  auto* p = static_cast<uint8_t*>(TW_ALLOC(40, false));
  for (int i = 0; i < 40; ++i) p[i] = uint8_t(i + 1);
  uint32_t bytes = MemoryManager::LiveBytes(), blocks = MemoryManager::LiveBlocks();
  auto* q = static_cast<uint8_t*>(MemoryManager::ResizeField(p, 100, __FILE__, __LINE__));
  EXPECT_EQ(q, p);  // the field was updated
  EXPECT_EQ(MemoryManager::BlockSize(q), 100u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(q[i], i + 1);
  for (int i = 40; i < 100; ++i) EXPECT_EQ(q[i], 0);
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
  EXPECT_EQ(MemoryManager::LiveBytes(), bytes + 60);
  MemoryManager::Release(q);
}

TEST(MemoryManager, ResizeOfNullGivesAClearedBlock) {
  auto* p = static_cast<uint8_t*>(MemoryManager::Resize(nullptr, 16, __FILE__, __LINE__));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  MemoryManager::Release(p);
}

// Released small blocks serve later allocations: each must come back with
// room for its whole size, a fresh header and (asked) zeroed bytes, however
// the block it reuses was sized, resized or written before.
TEST(MemoryManager, ReusedBlocksHaveTheirRoomAFreshHeaderAndZeroes) {
  const uint32_t bytes = MemoryManager::LiveBytes(), blocks = MemoryManager::LiveBlocks();
  struct Case {
    uint32_t first, grown, next;
  };
  const Case cases[] = {{1, 1, 16}, {17, 24, 32}, {20, 33, 48}, {100, 120, 128}, {128, 129, 128}, {5, 128, 128},
                        {200, 300, 100}};
  for (const Case& c : cases) {
    auto* p = static_cast<uint8_t*>(TW_ALLOC(c.first, false));
    p = static_cast<uint8_t*>(MemoryManager::Resize(p, c.grown, __FILE__, __LINE__));
    std::memset(p, 0xAB, MemoryManager::BlockSize(p));
    MemoryManager::SetLengthHint(p, 3 | MemoryManager::kTextKnown);
    ASSERT_TRUE(MemoryManager::Share(p));
    MemoryManager::Release(p);
    MemoryManager::Release(p);
    for (bool zero : {true, false}) {
      auto* q = static_cast<uint8_t*>(TW_ALLOC(c.next, zero));
      const MemBlockHeader* h = MemoryManager::Header(q);
      EXPECT_GE(malloc_usable_size(const_cast<MemBlockHeader*>(h)), sizeof(MemBlockHeader) + c.next)
          << c.first << " -> " << c.grown << ", then " << c.next;
      EXPECT_EQ(h->size, c.next);
      EXPECT_EQ(h->holders, 0u);
      EXPECT_EQ(h->lengthHint, 0u);
      EXPECT_EQ(h->textFlags, 0u);
      for (uint32_t i = 0; zero && i < c.next; ++i) ASSERT_EQ(q[i], 0) << c.next << " at " << i;
      std::memset(q, 0xCD, c.next);
      MemoryManager::Release(q);
    }
  }
  EXPECT_EQ(MemoryManager::LiveBytes(), bytes);
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

// Small blocks grow within their class's room or into a block of a larger
// class: the bytes, the text facts in the header and the totals must come
// along as the heap's move would bring them, with a zeroed tail.
TEST(MemoryManager, SmallBlocksGrowWithTheirBytesTextFactsAndTotals) {
  const uint32_t bytes = MemoryManager::LiveBytes(), blocks = MemoryManager::LiveBlocks();
  const uint32_t sizes[][2] = {{1, 16}, {3, 17}, {16, 32}, {40, 48}, {40, 120}, {100, 128}, {120, 129}, {128, 4000}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + " -> " + std::to_string(size[1]));
    auto* p = static_cast<uint8_t*>(TW_ALLOC(size[0], false));
    for (uint32_t i = 0; i < size[0]; ++i) p[i] = uint8_t(i + 1);
    MemBlockHeader* h = MemoryManager::Header(p);
    h->textId = 0x123456789ull;
    h->textHash = 42;
    h->textFlags = MemoryManager::kTextAsciiKnown | MemoryManager::kTextHashed;
    h->lengthHint = 2 | MemoryManager::kTextKnown;
    auto* q = static_cast<uint8_t*>(MemoryManager::Resize(p, size[1], __FILE__, __LINE__));
    const MemBlockHeader* g = MemoryManager::Header(q);
    EXPECT_EQ(MemoryManager::BlockSize(q), size[1]);
    EXPECT_GE(malloc_usable_size(const_cast<MemBlockHeader*>(g)), sizeof(MemBlockHeader) + size[1]);
    EXPECT_EQ(g->textId, 0x123456789ull);
    EXPECT_EQ(g->textHash, 42u);
    EXPECT_EQ(g->textFlags, MemoryManager::kTextAsciiKnown | MemoryManager::kTextHashed);
    EXPECT_EQ(g->lengthHint, 2 | MemoryManager::kTextKnown);
    EXPECT_EQ(g->holders, 0u);
    for (uint32_t i = 0; i < size[0]; ++i) ASSERT_EQ(q[i], uint8_t(i + 1)) << i;
    for (uint32_t i = size[0]; i < size[1]; ++i) ASSERT_EQ(q[i], 0) << i;
    EXPECT_EQ(MemoryManager::LiveBytes(), bytes + size[1]);
    EXPECT_EQ(MemoryManager::LiveBlocks(), blocks + 1);
    std::memset(q, 0xEE, size[1]);
    MemoryManager::Release(q);
  }
  EXPECT_EQ(MemoryManager::LiveBytes(), bytes);
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

// In place within a small block's room only, to the whole room, the totals
// as a block of that size would have them; a size the block holds already
// needs nothing; anything else is refused with nothing changed.
TEST(MemoryManager, GrowInPlaceStaysWithinTheRoomAndKeepsTheTotals) {
  const uint32_t bytes = MemoryManager::LiveBytes(), blocks = MemoryManager::LiveBlocks();
  const struct {
    uint32_t from, to, size;  // size 0: refused
  } cases[] = {{1, 16, 16},   {3, 3, 3},     {3, 4, 16},   {3, 17, 0},   {17, 32, 32}, {100, 101, 112},
               {113, 128, 128}, {120, 129, 0}, {129, 130, 0}, {40, 39, 40}, {200, 150, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    auto* p = static_cast<uint8_t*>(TW_ALLOC(c.from, false));
    std::memset(p, 0xAB, c.from);
    const bool grown = MemoryManager::GrowInPlace(p, c.to);
    // Sanitized builds keep no rooms: only a size held already is granted.
    const uint32_t size = TW_ADDRESS_SANITIZER && c.to > c.from ? 0 : c.size;
    EXPECT_EQ(grown, size != 0);
    EXPECT_EQ(MemoryManager::BlockSize(p), grown ? size : c.from);
    EXPECT_EQ(MemoryManager::LiveBytes(), bytes + (grown ? size : c.from));
    EXPECT_EQ(MemoryManager::LiveBlocks(), blocks + 1);
    for (uint32_t i = 0; i < c.from; ++i) ASSERT_EQ(p[i], 0xAB) << i;
    if (grown) std::memset(p, 0xCD, size);  // the whole new size is the block's
    MemoryManager::Release(p);
  }
  EXPECT_EQ(MemoryManager::LiveBytes(), bytes);
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

// Many blocks of one size out at once, then all back, then out again: each
// one distinct and whole (a kept list that handed one block out twice would
// show as two blocks overwriting each other).
TEST(MemoryManager, BlocksTakenFromTheKeptListsAreDistinct) {
  std::vector<uint8_t*> out;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 200; ++i) {
      auto* p = static_cast<uint8_t*>(TW_ALLOC(uint32_t(1 + i % 128), false));
      std::memset(p, i & 0xFF, 1 + i % 128);
      out.push_back(p);
    }
    for (int i = 0; i < 200; ++i)
      for (int k = 0; k < 1 + i % 128; ++k) ASSERT_EQ(out[size_t(i)][k], i & 0xFF) << i << " byte " << k;
    for (uint8_t* p : out) MemoryManager::Release(p);
    out.clear();
  }
}

// Holders are counted in the word they share with the text flags: the flags
// stay as they were through any number of holdings, the count reaches its
// limit without running into them, and the last release frees the block.
TEST(MemoryManager, HoldersCountBesideTheTextFlags) {
  const uint32_t blocks = MemoryManager::LiveBlocks();
  void* p = TW_ALLOC(24, false);
  MemBlockHeader* h = MemoryManager::Header(p);
  h->textFlags = 0xFF;
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(MemoryManager::Share(p));
  EXPECT_EQ(h->holders, 300u);
  EXPECT_EQ(h->textFlags, 0xFFu);
  EXPECT_TRUE(MemoryManager::IsShared(p));
  for (int i = 0; i < 300; ++i) MemoryManager::Release(p);
  EXPECT_EQ(h->holders, 0u);
  EXPECT_EQ(h->textFlags, 0xFFu);
  EXPECT_FALSE(MemoryManager::IsShared(p));

  // One short of the pinned mark is as many as the count keeps.
  h->holders = MemoryManager::kMaxHolders - 1;
  EXPECT_TRUE(MemoryManager::Share(p));
  EXPECT_EQ(h->holders, MemoryManager::kMaxHolders);
  EXPECT_FALSE(MemoryManager::Share(p));
  EXPECT_EQ(h->holders, MemoryManager::kMaxHolders);
  MemoryManager::Release(p);
  EXPECT_EQ(h->holders, MemoryManager::kMaxHolders - 1);
  EXPECT_EQ(h->textFlags, 0xFFu);
  h->holders = 0;
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks + 1);
  MemoryManager::Release(p);
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

TEST(MemoryManager, PinnedBlocksIgnoreHoldingsAndReleases) {
  void* p = TW_ALLOC(24, false);
  MemBlockHeader* h = MemoryManager::Header(p);
  h->holders = MemoryManager::kPinned;
  h->textFlags = 0x05;
  const uint32_t blocks = MemoryManager::LiveBlocks();
  EXPECT_TRUE(MemoryManager::Share(p));
  MemoryManager::Release(p);
  MemoryManager::Release(p);
  EXPECT_EQ(h->holders, MemoryManager::kPinned);
  EXPECT_EQ(h->textFlags, 0x05u);
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
  h->holders = 0;
  MemoryManager::Release(p);
}

// A thread keeps the small blocks it releases from its very first one, and
// what it keeps goes with it when it ends.
TEST(MemoryManager, AThreadKeepsItsBlocksFromTheFirstAndFreesThemAtItsEnd) {
  const uint32_t bytes = MemoryManager::LiveBytes(), blocks = MemoryManager::LiveBlocks();
  bool reused = true;
  std::thread worker([&reused] {
    for (uint32_t size = 1; size <= 128; size += 9) {
      void* p = TW_ALLOC(size, false);
      MemoryManager::Release(p);
      void* q = TW_ALLOC(size, true);
      if (!TW_ADDRESS_SANITIZER && q != p) reused = false;
      for (int i = 0; i < 100; ++i) MemoryManager::Release(TW_ALLOC(size, false));
      MemoryManager::Release(q);
    }
  });
  worker.join();
  EXPECT_TRUE(reused);
  EXPECT_EQ(MemoryManager::LiveBytes(), bytes);
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

TEST(MemoryManager, ReleaseTakesPlainHeapBlocksWithoutTouchingTotals) {
  uint32_t bytes = MemoryManager::LiveBytes(), blocks = MemoryManager::LiveBlocks();
  char* s = strdup("from the runtime library");
  MemoryManager::Release(s);
  MemoryManager::Release(nullptr);
  EXPECT_EQ(MemoryManager::LiveBytes(), bytes);
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

TEST(MemoryManager, UsageLineShowsDecimalAndHex) {
  uint32_t before = MemoryManager::LiveBytes();
  void* p = TW_ALLOC(300, false);
  testing::internal::CaptureStdout();
  MemoryManager::ReportUsage();
  std::string line = testing::internal::GetCapturedStdout();
  MemoryManager::Release(p);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Total memory used = %u(0x%08x) bytes\n", before + 300, before + 300);
  EXPECT_EQ(line, expected);
}

TEST(MemoryManagerDeathTest, ResizeOfAForeignPointerStops) {
  char* s = strdup("x");
  EXPECT_DEATH(MemoryManager::Resize(s, 100, __FILE__, __LINE__), "not an engine block");
  std::free(s);
}

void SayShutdown() { std::fputs("ordered shutdown\n", stderr); }

// A shutdown that runs out of memory itself.
void ShutdownOutOfMemory() {
  SayShutdown();
  TW_ALLOC(0x80000000u, false);
}

TEST(MemoryManagerDeathTest, ExhaustionSaysSoAndEndsThroughTheOrderedShutdownWith255) {
  // A size the header cannot record is as fatal as an exhausted heap.
  EXPECT_EXIT(
      {
        Error_SetFatalShutdown(SayShutdown);
        TW_ALLOC(0x80000000u, false);
      },
      testing::ExitedWithCode(255), "^Fatal Memory Error: Out of Memory!\nordered shutdown\n$");
  // Running out again while shutting down ends at once, with the same status.
  EXPECT_EXIT(
      {
        Error_SetFatalShutdown(ShutdownOutOfMemory);
        MemoryManager::OutOfMemory();
      },
      testing::ExitedWithCode(255), "^Fatal Memory Error: Out of Memory!\nordered shutdown\n$");
}

TEST(List, GrowsBeforeSearchingAndKeepsFirstPositions) {
  List list;
  int items[70];
  for (int i = 0; i < 32; ++i) EXPECT_EQ(list.AddUnique(&items[i]), i);
  EXPECT_EQ(list.Capacity(), 32);
  // Full: a duplicate still doubles the list, and keeps its old position.
  EXPECT_EQ(list.AddUnique(&items[5]), 5);
  EXPECT_EQ(list.Capacity(), 64);
  EXPECT_EQ(list.Count(), 32);
  EXPECT_EQ(list.AddUnique(&items[40]), 32);
  EXPECT_EQ(list.At(32), &items[40]);
  EXPECT_EQ(list.At(99), nullptr);
}

}  // namespace
