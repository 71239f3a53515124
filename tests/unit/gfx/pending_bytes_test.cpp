// The pending-byte interval both devices keep per vertex buffer: what a draw
// sends and what stays pending after it.
#include "platform/gfx/pending_bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace pending_bytes_test {

using gfx::PendingBytes;

struct Range {
  size_t begin, bytes;
};

struct Case {
  const char* name;
  std::vector<Range> writes;  // Add, in order
  Range draw;                 // one Take
  bool sent;
  size_t lo, hi;              // what the draw sends
  size_t left_begin, left_end;  // pending afterwards (equal: none)
};

const Case kCases[] = {
    {"nothing written", {}, {0, 64}, false, 0, 0, 0, 0},
    {"an empty lock adds nothing", {{16, 0}}, {0, 64}, false, 0, 0, 0, 0},
    {"the draw reads all that was written", {{0, 96}}, {0, 96}, true, 0, 96, 96, 96},
    {"a lock to the end of a big buffer: the draw sends what it reads", {{0, 4096}}, {0, 96}, true, 0, 96, 96, 4096},
    {"the draw reads past what was written", {{32, 32}}, {0, 128}, true, 32, 64, 64, 64},
    {"the draw reads before what was written", {{64, 32}}, {0, 64}, false, 0, 0, 64, 96},
    {"the draw reads after what was written", {{0, 32}}, {32, 32}, false, 0, 0, 0, 32},
    {"the tail of the interval shrinks it from the end", {{0, 128}}, {96, 64}, true, 96, 128, 0, 96},
    {"a middle part stays pending", {{0, 128}}, {32, 32}, true, 32, 64, 0, 128},
    {"two locks with a gap join into one interval", {{0, 32}, {96, 32}}, {0, 128}, true, 0, 128, 128, 128},
    {"a later lock before the first widens it at the front", {{64, 32}, {16, 16}}, {0, 64}, true, 16, 64, 64, 96},
    {"an overlapping lock", {{0, 64}, {32, 64}}, {0, 96}, true, 0, 96, 96, 96},
    {"a lock inside the interval changes nothing", {{0, 128}, {32, 16}}, {0, 64}, true, 0, 64, 64, 128},
};

TEST(PendingBytes, DrawsSendWhatTheyReadOfWhatWasWritten) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PendingBytes p;
    for (const Range& w : c.writes) p.Add(w.begin, w.bytes);
    size_t lo = 12345, hi = 12345;
    ASSERT_EQ(p.Take(c.draw.begin, c.draw.bytes, &lo, &hi), c.sent);
    if (c.sent) {
      EXPECT_EQ(lo, c.lo);
      EXPECT_EQ(hi, c.hi);
    } else {
      EXPECT_EQ(lo, 12345u) << "nothing sent leaves the outputs alone";
    }
    if (c.left_begin == c.left_end) {
      EXPECT_TRUE(p.Empty());
    } else {
      EXPECT_FALSE(p.Empty());
      EXPECT_EQ(p.Begin(), c.left_begin);
      EXPECT_EQ(p.End(), c.left_end);
    }
  }
}

// Once emptied, the next lock starts a new interval where it lies, however
// far the old one had reached.
TEST(PendingBytes, AnEmptiedIntervalStartsAfreshAtTheNextLock) {
  PendingBytes p;
  p.Add(0, 256);
  size_t lo = 0, hi = 0;
  ASSERT_TRUE(p.Take(0, 256, &lo, &hi));
  ASSERT_TRUE(p.Empty());
  p.Add(512, 64);
  EXPECT_EQ(p.Begin(), 512u);
  EXPECT_EQ(p.End(), 576u);
  ASSERT_TRUE(p.Take(0, 1024, &lo, &hi));
  EXPECT_EQ(lo, 512u);
  EXPECT_EQ(hi, 576u);
  // A draw of a part sent already sends nothing again.
  EXPECT_FALSE(p.Take(512, 64, &lo, &hi));
}

}  // namespace pending_bytes_test
