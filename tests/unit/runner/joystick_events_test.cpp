// The joystick events of the game step, read from test-driven joysticks: the
// direction bounds are strict, buttons 1 to 8 give their own subtypes and the
// second joystick's subtypes lie 15 higher.
#include <gtest/gtest.h>

#include <vector>

#include "platform/joystick.h"
#include "runner/game_step.h"

namespace {

using Subtypes = std::vector<int32_t>;

TEST(NoJoystickEvents, WithoutAJoystickThereAreNone) {
  JoystickCaps caps;
  if (Joystick_Caps(0, &caps)) GTEST_SKIP() << "a joystick is connected";
  EXPECT_EQ(Run_JoystickSubtypes(), Subtypes{});
}

class JoystickEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = Joystick_AttachVirtual("First", 2, 10, 0);
    if (first_ != 0) GTEST_SKIP() << "no virtual joystick as the first pad";
  }
  void TearDown() override {
    if (second_ >= 0) Joystick_DetachVirtual(second_);
    if (first_ >= 0) Joystick_DetachVirtual(first_);
    Joystick_CloseAll();
  }
  // Positions as the events read them: 0 to 65535, centre 32768.
  static int16_t At(int32_t position) { return int16_t(position - 32768); }
  int first_ = -1, second_ = -1;
};

TEST_F(JoystickEvents, DirectionsNeedToPassTheBoundsAndButtonsGiveTheirOwn) {
  struct Case {
    int32_t x, y;
    std::vector<int> buttons;  // 0-based
    Subtypes expected;
  };
  const Case cases[] = {
      {32768, 32768, {}, {}},
      {20000, 44000, {}, {}},  // on the bounds: nothing
      {19999, 32768, {}, {16}},
      {44001, 32768, {}, {17}},
      {32768, 0, {}, {18}},
      {0, 65535, {}, {16, 19}},
      {32768, 32768, {0, 2}, {21, 23}},
      {32768, 32768, {7, 8, 9}, {28}},  // buttons past 8 give none
  };
  for (const Case& c : cases) {
    Joystick_SetVirtualAxis(first_, 0, At(c.x));
    Joystick_SetVirtualAxis(first_, 1, At(c.y));
    for (int b = 0; b < 10; ++b) Joystick_SetVirtualButton(first_, b, false);
    for (int b : c.buttons) Joystick_SetVirtualButton(first_, b, true);
    EXPECT_EQ(Run_JoystickSubtypes(), c.expected) << c.x << "," << c.y;
  }
}

TEST_F(JoystickEvents, TheSecondJoysticksEventsFollowTheFirsts) {
  second_ = Joystick_AttachVirtual("Second", 2, 2, 0);
  ASSERT_EQ(second_, 1);
  Joystick_SetVirtualButton(first_, 1, true);
  Joystick_SetVirtualAxis(second_, 0, At(0));
  Joystick_SetVirtualButton(second_, 0, true);
  EXPECT_EQ(Run_JoystickSubtypes(), (Subtypes{22, 31, 36}));
}

}  // namespace
