#include "ds/spare_memory.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// Smaller blocks come from the general allocator, which reuses them anyway.
constexpr size_t kSpareFrom = size_t(64) << 10;
constexpr size_t kSpareMost = size_t(128) << 20;

struct SpareBlocks {
  std::mutex lock;
  std::vector<std::pair<size_t, void*>> blocks;  // oldest first
  size_t bytes = 0;
};

// Never destroyed: containers may be freed by other objects' destructors at
// exit, after a static of this file would be gone.
SpareBlocks& Spare() {
  static auto* spare = new SpareBlocks;
  return *spare;
}

}  // namespace

void* DS_SpareTake(size_t bytes) {
  if (bytes >= kSpareFrom) {
    SpareBlocks& spare = Spare();
    std::lock_guard<std::mutex> hold(spare.lock);
    for (size_t i = spare.blocks.size(); i-- > 0;) {
      if (spare.blocks[i].first != bytes) continue;
      void* block = spare.blocks[i].second;
      spare.blocks.erase(spare.blocks.begin() + std::ptrdiff_t(i));
      spare.bytes -= bytes;
      return block;
    }
  }
  return ::operator new(bytes);
}

void DS_SpareGive(void* block, size_t bytes) {
  if (!block) return;
  if (bytes >= kSpareFrom && bytes <= kSpareMost) {
    SpareBlocks& spare = Spare();
    std::lock_guard<std::mutex> hold(spare.lock);
    // The oldest go first when the new one would pass the bound.
    while (spare.bytes + bytes > kSpareMost) {
      ::operator delete(spare.blocks.front().second);
      spare.bytes -= spare.blocks.front().first;
      spare.blocks.erase(spare.blocks.begin());
    }
    spare.blocks.emplace_back(bytes, block);
    spare.bytes += bytes;
    return;
  }
  ::operator delete(block);
}

size_t DS_SpareBytes() {
  SpareBlocks& spare = Spare();
  std::lock_guard<std::mutex> hold(spare.lock);
  return spare.bytes;
}
