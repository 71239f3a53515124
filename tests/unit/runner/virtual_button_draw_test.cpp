// Visible virtual buttons are drawn as opaque white rectangles over the
// frame, at their places scaled from the GUI layer to the display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "graphics/display.h"
#include "graphics/frame.h"
#include "input/input.h"
#include "runner/profiler.h"
#include "unit/graphics/graphics_fixture.h"

namespace {

// Sets up a 64 by 48 display on a device that keeps the vertices it is given. The button records
// outlive a test, so they are reset on both sides of it.
class VirtualButtonDraw : public DisplayGraphicsTest {
 protected:
  void SetUp() override {
    DisplayGraphicsTest::SetUp();
    Display_SetScreenSize(64, 48);
    ASSERT_TRUE(GR_D3D_Init(64, 48, 0));
    device.captureVertices = true;
    IO_VirtualButtonsReset();
    // Drops what the set-up itself drew, so that White sees only the test's draws.
    device.ClearLog();
  }
  void TearDown() override {
    IO_VirtualButtonsReset();
    DisplayGraphicsTest::TearDown();
  }
  // The bounds of the white 24-byte vertices drawn.
  struct Bounds {
    int vertices = 0;
    // The edges start inside out, so the first white vertex sets all four.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
  };
  Bounds White() {
    Bounds b;
    for (const auto& d : device.Draws()) {
      for (size_t at = 0; at + 24 <= d.vertices.size(); at += 24) {
        float x, y;
        uint32_t colour;
        // Position is read at bytes 0 and 4 and colour at 12. The copies avoid reading a float
        // from a byte address that may not be aligned for it.
        std::memcpy(&x, &d.vertices[at], 4);
        std::memcpy(&y, &d.vertices[at + 4], 4);
        std::memcpy(&colour, &d.vertices[at + 12], 4);
        if (colour != 0xFFFFFFFFu) continue;
        ++b.vertices;
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
    }
    return b;
  }
};

TEST_F(VirtualButtonDraw, OnlyVisibleRecordsAreDrawnWhereTheyLie) {
  *IO_VirtualButton(40) = VirtualButton{1, 40, 0, 0, 64, 48, 64, 48, 0, 0, 'A', 0};  // active, hidden
  IO_DrawVirtualButtons();
  EXPECT_EQ(White().vertices, 0);
  *IO_VirtualButton(70) = VirtualButton{3, 70, 10, 12, 30, 40, 20, 28, 0, 0, 'A', 0};
  // The record's first field is 3 here and was 1 for the hidden one. Its edges 10, 12, 30 and 40
  // agree with the size 20 by 28 that follows them.
  IO_DrawVirtualButtons();
  const Bounds b = White();
  // A lower bound, so a rectangle sent as four vertices or as two triangles of three passes.
  EXPECT_GE(b.vertices, 4);
  EXPECT_NEAR(b.left, 10, 1);
  EXPECT_NEAR(b.top, 12, 1);
  EXPECT_NEAR(b.right, 30, 1);
  EXPECT_NEAR(b.bottom, 40, 1);
}

}  // namespace
