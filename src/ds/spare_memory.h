// The memory of the containers' large arrays (map nodes and indexes, list
// slots). Large blocks given back are kept, up to a bound, for the next
// container that asks for the same size: the first touch of fresh pages
// costs far more than filling a container, so a game that builds and drops
// big maps or lists does not pay for its pages each time.
#pragma once
#include <cstddef>

void* DS_SpareTake(size_t bytes);
void DS_SpareGive(void* block, size_t bytes);
// Bytes kept for reuse (tests).
size_t DS_SpareBytes();

template <class T>
struct DSSpareAllocator {
  using value_type = T;
  DSSpareAllocator() = default;
  template <class U>
  DSSpareAllocator(const DSSpareAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(DS_SpareTake(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { DS_SpareGive(p, n * sizeof(T)); }
  friend bool operator==(const DSSpareAllocator&, const DSSpareAllocator&) { return true; }
};
