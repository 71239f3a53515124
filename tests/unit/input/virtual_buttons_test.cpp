// Virtual buttons: definitions from the options file and the per-step hit
// test that presses their keys from the held left mouse button.
#include <gtest/gtest.h>

#include <string>

#include "files/ini_file.h"
#include "input/input.h"
#include "unit/world_reset.h"

namespace {

// The button table and the pointer space are global to the program, so they are reset on both
// sides of each test and no record reaches the next one.
class VirtualButtons : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    IO_VirtualButtonsReset();
    IO_Init();
    IO_SetPointerSpace(nullptr);
  }
  void TearDown() override {
    IO_SetPointerSpace(nullptr);
    IO_VirtualButtonsReset();
    WorldTest::TearDown();
  }
  // The move comes first so that the pointer is already at the spot when the button goes down.
  // Tests see the effect only after the next IO_Update.
  static void Press(int x, int y) {
    Input_OnMouseMove(x, y);
    Input_OnMouseDown(1, x, y);
  }
  static void Release(int x, int y) { Input_OnMouseUp(1, x, y); }
};

TEST_F(VirtualButtons, TheOptionsFileDefinesActiveInvisibleRecords) {
  // Far edges are sums: X=10 with W=30 gives x2 40, and Y=20 with H=40 gives y2 60. A missing
  // entry counts as 0, so record 1 has x2 equal to x. Mouse names under KEY, unknown names and the
  // lower-case mb_right all come out as 0.
  IO_ReadVirtualButtonsIni(IniFile::FromText("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=6\nTEXTURE=pad.png\n"
                                             "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nU=3\nV=4\nKEY=VK_SPACE\n"
                                             "[IO_BUTTON_1]\nX=5\nBUTTON=MB_LEFT\n"
                                             "[IO_BUTTON_2]\nKEY=a\n"
                                             "[IO_BUTTON_3]\nKEY=MB_LEFT\nBUTTON=MB_NOSUCH\n"
                                             "[IO_BUTTON_4]\nKEY=VK_NOSUCH\n"
                                             "[IO_BUTTON_5]\nKEY=MB_RIGHT\nBUTTON=mb_right\n"));
  struct Expected {
    int x, y, x2, y2, key, button;
  };
  const Expected expected[] = {
      {10, 20, 40, 60, 32, 0}, {5, 0, 5, 0, 0, 1}, {0, 0, 0, 0, 97, 0},
      {0, 0, 0, 0, 0, 0},      {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
  };
  for (int i = 0; i < 6; ++i) {
    const VirtualButton& b = *IO_VirtualButton(i);
    // Even a record whose key and button both came out as 0 is active.
    EXPECT_EQ(b.flags, 1) << i;
    EXPECT_EQ(b.slot, i);
    EXPECT_EQ(b.x, expected[i].x) << i;
    EXPECT_EQ(b.y, expected[i].y) << i;
    EXPECT_EQ(b.x2, expected[i].x2) << i;
    EXPECT_EQ(b.y2, expected[i].y2) << i;
    EXPECT_EQ(b.key, expected[i].key) << i;
    EXPECT_EQ(b.button, expected[i].button) << i;
  }
  EXPECT_EQ(IO_VirtualButton(0)->u, 3);
  EXPECT_EQ(IO_VirtualButton(6)->flags, 0);
  EXPECT_EQ(IO_VirtualButtonsTexture(), "pad.png");
}

TEST_F(VirtualButtons, AHugeButtonCountFillsTheTableAndStops) {
  for (const char* count : {"2147483647", "99999999999999", "-5"}) {
    IO_VirtualButtonsReset();
    IO_ReadVirtualButtonsIni(
        IniFile::FromText(std::string("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=") + count + "\n[IO_BUTTON_3]\nKEY=Q\n"));
    const bool negative = count[0] == '-';
    // A huge count leaves no free record, so the allocation returns -1. With -5 no record is made
    // and the first free index is still 0.
    EXPECT_EQ(IO_VirtualButtonAlloc(), negative ? 0 : -1) << count;
    if (!negative) {
      EXPECT_EQ(IO_VirtualButton(3)->key, 'Q');
    }
  }
}

TEST_F(VirtualButtons, TheHeldLeftButtonPressesHoldsAndReleasesAKeyOnAnyRecord) {
  // Records past the first 32 are as reachable as the first.
  for (int i = 0; i < 100; ++i) IO_VirtualButton(IO_VirtualButtonAlloc())->flags = 1;
  VirtualButton& b = *IO_VirtualButton(100);
  ASSERT_EQ(IO_VirtualButtonAlloc(), 100);
  // The box runs from 50,50 to 90,70, so the press at 60,55 is inside it.
  b = VirtualButton{1, 100, 50, 50, 90, 70, 40, 20, 0, 0, 'K', 0};
  IO_Update();
  Press(60, 55);
  IO_Update();
  EXPECT_TRUE(IO_KeyWasPressed('K'));
  // Pressed and down do not overlap: the first step reports only the press, and the key counts as
  // down from the second step.
  EXPECT_FALSE(IO_KeyIsDown('K'));
  IO_Update();
  EXPECT_FALSE(IO_KeyWasPressed('K'));
  EXPECT_TRUE(IO_KeyIsDown('K'));
  Release(60, 55);
  IO_Update();
  EXPECT_TRUE(IO_KeyWasReleased('K'));
  EXPECT_FALSE(IO_KeyIsDown('K'));
  IO_Update();
  EXPECT_FALSE(IO_KeyWasReleased('K'));
}

TEST_F(VirtualButtons, EdgesAreExclusiveAndPositionsScaleFromTheDisplayToTheGuiLayer) {
  *IO_VirtualButton(IO_VirtualButtonAlloc()) = VirtualButton{1, 0, 10, 10, 20, 20, 10, 10, 0, 0, 0, 2};
  struct Case {
    int x, y;
    bool hit;
  };
  // The display is twice the GUI layer's size.
  IO_SetPointerSpace([] { return PointerSpace{200, 200, 100, 100}; });
  // Display positions are halved here: 20 becomes 10, on the near edge and a hit, while 40 becomes
  // 20, on the far edge and a miss.
  const Case cases[] = {{20, 20, true}, {39, 39, true}, {40, 30, false}, {19, 30, false}, {30, 40, false}};
  for (const Case& c : cases) {
    IO_Update();
    Press(c.x, c.y);
    IO_Update();
    EXPECT_EQ(IO_MouseWasPressed(2, 0), c.hit) << c.x << "," << c.y;
    Release(c.x, c.y);
    // One step reports the release and the next clears it, so the following case starts with
    // nothing pressed.
    IO_Update();
    IO_Update();
  }
}

TEST_F(VirtualButtons, InactiveRecordsAndOddButtonsPressNothing) {
  *IO_VirtualButton(0) = VirtualButton{2, 0, 0, 0, 10, 10, 10, 10, 0, 0, 'A', 0};  // visible only
  *IO_VirtualButton(1) = VirtualButton{1, 1, 0, 0, 10, 10, 10, 10, 0, 0, 0, 7};
  *IO_VirtualButton(2) = VirtualButton{1, 2, 0, 0, 10, 10, 10, 10, 0, 0, 999, 0};
  // The point 5,5 is inside all three boxes, so what keeps them quiet is the missing active bit,
  // button 7 and key 999.
  IO_Update();
  Press(5, 5);
  IO_Update();
  EXPECT_FALSE(IO_KeyWasPressed('A'));
  EXPECT_FALSE(IO_MouseWasPressed(2, 0));
  EXPECT_FALSE(IO_MouseWasPressed(3, 0));
}

TEST_F(VirtualButtons, LeavingARoomFreesEveryRecord) {
  IO_ReadVirtualButtonsIni(IniFile::FromText("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=3\n"));
  EXPECT_EQ(IO_VirtualButtonAlloc(), 3);
  // The first free index was 3 before the clear and is 0 after it.
  IO_VirtualButtonsClear();
  EXPECT_EQ(IO_VirtualButtonAlloc(), 0);
}

}  // namespace
