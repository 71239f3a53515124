// The bytes of a vertex buffer written by locks and not yet sent on: one
// interval that grows with each unlock and shrinks as draws send the part
// they read. A draw sends only what it reads, so a lock to the end of a big
// buffer costs only the vertices drawn.
#pragma once
#include <algorithm>
#include <cstddef>

namespace gfx {

class PendingBytes {
 public:
  // [offset, offset + bytes) was written.
  void Add(size_t offset, size_t bytes) {
    if (bytes == 0) return;
    const size_t end = offset + bytes;
    if (Empty()) {
      begin_ = offset;
      end_ = end;
    } else {
      begin_ = std::min(begin_, offset);
      end_ = std::max(end_, end);
    }
  }

  // The pending part of [begin, begin + bytes), as [*lo, *hi); false when
  // none of it is pending. Taking it shrinks the interval from the end it
  // touches; a part from the middle stays pending and is sent again later,
  // which is harmless.
  bool Take(size_t begin, size_t bytes, size_t* lo, size_t* hi) {
    const size_t l = std::max(begin, begin_), h = std::min(begin + bytes, end_);
    if (l >= h) return false;
    if (l == begin_) {
      begin_ = h;
    } else if (h == end_) {
      end_ = l;
    }
    *lo = l;
    *hi = h;
    return true;
  }

  bool Empty() const { return begin_ >= end_; }
  size_t Begin() const { return begin_; }
  size_t End() const { return end_; }

 private:
  size_t begin_ = 0, end_ = 0;
};

}  // namespace gfx
