// Typed values taken from the front of a fuzz input; zero once it runs out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzReader {
  const uint8_t* data;
  size_t size;
  template <typename T>
  T Take() {
    T v{};
    if (size >= sizeof v) {
      std::memcpy(&v, data, sizeof v);
      data += sizeof v;
      size -= sizeof v;
    }
    return v;
  }
};
