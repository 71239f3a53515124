// The gamepad built-ins on a controller the test drives (SDL's virtual
// joystick under a mapping of its own) and with no controller at all.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "input/gamepad.h"
#include "input/input.h"
#include "input/input_builtins.h"
#include "platform/gamepad.h"
#include "platform/joystick.h"
#include "unit/script/builtin_group_check.h"
#include "unit/script/builtins_call.h"

namespace {

// Script constants, held as doubles because built-ins take their arguments that way.
// Input_GamepadButtonIndex turns kFace1 into slot 12 and kShoulderLB into slot 10; kPadLeft reads
// slot 2. The axis constants lead to axes 0, 1 and 3, the two vertical ones with their sign
// turned.
constexpr double kFace1 = 32769, kShoulderLB = 32775, kPadLeft = 32783;
constexpr double kAxisLH = 32785, kAxisLV = 32786, kAxisRV = 32788;

class Gamepads : public BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    InitGamepadFunctions();
  }
  // The virtual device goes before the pads are freed. The check skips tests that attached none or
  // have already detached theirs.
  void TearDown() override {
    if (handle_ >= 0) Gamepad_DetachVirtual(handle_);
    Input_FreeGamepads();
    BuiltinsTest::TearDown();
  }

  // A virtual controller in pad 0, read once the probe reaches it.
  void Attach() {
    JoystickCaps caps;
    if (Joystick_Caps(0, &caps)) GTEST_SKIP() << "a joystick is connected";
    handle_ = Gamepad_AttachVirtual();
    ASSERT_GE(handle_, 0);
    // An absent pad is probed on every fourth poll, so four polls are sure to include a probe
    // wherever the counter stands.
    for (int i = 0; i < 4 && !Input_Gamepad(0)->connected; ++i) Input_PollGamepads();
    ASSERT_TRUE(Input_Gamepad(0)->connected);
  }
  // One poll stands for one game step; the pressed and released marks describe the change since
  // the poll before.
  void Step() { Input_PollGamepads(); }

  // -1 means no virtual controller is attached.
  int handle_ = -1;
};

// A built-in added to or taken from the group must change the 16 here too.
TEST_F(Gamepads, RegistersTheGroupInItsOrder) {
  ExpectGroupRegistered(Input_GamepadGroup());
  EXPECT_EQ(Input_GamepadGroup().order.size(), 16u);
}

TEST_F(Gamepads, WithoutAControllerEveryBuiltinGivesItsDefault) {
  JoystickCaps caps;
  if (Joystick_Caps(0, &caps)) GTEST_SKIP() << "a joystick is connected";
  // Eight polls cover two rounds of the probe, so the pads are known to be absent rather than not
  // yet looked at.
  for (int i = 0; i < 8; ++i) Step();
  EXPECT_EQ(Real("gamepad_is_supported"), 1);
  EXPECT_EQ(Real("gamepad_get_device_count"), 4);
  struct Case {
    const char* name;
    double pad, arg;
    double expected;
  };
  // Pads run from 0 to 3. An absent pad in that range still has its settings, so pad 0 gives the
  // threshold 0.5, while pad 4 does not exist and gives 0. The huge and negative pad numbers check
  // that a script's number is range-checked before it picks a pad.
  const Case cases[] = {
      {"gamepad_is_connected", 0, 0, 0},
      {"gamepad_is_connected", 4, 0, 0},
      {"gamepad_get_button_threshold", 0, 0, 0.5},
      {"gamepad_get_button_threshold", 4, 0, 0},
      {"gamepad_get_axis_deadzone", 3, 0, 0},
      {"gamepad_button_count", 0, 0, 0},
      {"gamepad_axis_count", 0, 0, 0},
      {"gamepad_button_check", 0, kFace1, 0},
      {"gamepad_button_check_pressed", 1, kFace1, 0},
      {"gamepad_button_check_released", 2, kFace1, 0},
      {"gamepad_button_value", 0, kShoulderLB, 0},
      {"gamepad_axis_value", 0, kAxisLV, 0},
      {"gamepad_axis_value", -1, kAxisLH, 0},
      {"gamepad_button_check", 1e12, kFace1, 0},
  };
  for (const Case& c : cases) {
    // These five take the pad alone, so their rows' arg is not passed. Wrapping the literals in
    // std::string makes == compare the text instead of two pointers.
    Outcome out = c.name == std::string("gamepad_is_connected") || c.name == std::string("gamepad_button_count") ||
                          c.name == std::string("gamepad_axis_count") ||
                          c.name == std::string("gamepad_get_button_threshold") ||
                          c.name == std::string("gamepad_get_axis_deadzone")
                      ? Call(c.name, {c.pad})
                      : Call(c.name, {c.pad, c.arg});
    EXPECT_EQ(out.Real(), c.expected) << c.name << "(" << c.pad << ")";
    EXPECT_FALSE(out.reported) << c.name << ": " << out.report;
  }
  // The default here is an empty text, not the number 0, so scripts can go on treating it as a
  // string.
  Outcome description = Call("gamepad_get_description", {0});
  EXPECT_TRUE(description.IsText());
  EXPECT_EQ(description.Text(), "");
}

TEST_F(Gamepads, ButtonsArePressedAndReleasedInTheStepTheyHappen) {
  Attach();
  EXPECT_EQ(Text("gamepad_get_description", {0}), "Tarnwicke Virtual Pad");
  // The count covers the four stick axes. A trigger, such as the one driven through the device's
  // axis 4, is read as a button instead.
  EXPECT_EQ(Real("gamepad_button_count", {0}), 16);
  EXPECT_EQ(Real("gamepad_axis_count", {0}), 4);

  // Nothing changes for scripts until the next poll. The first Step shows the button both down and
  // pressed; the second shows it down without the press.
  Gamepad_SetVirtualButton(handle_, 12, true);  // A
  Step();
  EXPECT_EQ(Real("gamepad_button_check", {0, kFace1}), 1);
  EXPECT_EQ(Real("gamepad_button_check_pressed", {0, kFace1}), 1);
  EXPECT_EQ(Real("gamepad_button_check_released", {0, kFace1}), 0);
  EXPECT_EQ(Real("gamepad_button_check", {0, kPadLeft}), 0);
  Step();
  EXPECT_EQ(Real("gamepad_button_check", {0, kFace1}), 1);
  EXPECT_EQ(Real("gamepad_button_check_pressed", {0, kFace1}), 0);
  // Two changes before a single poll: the release of one button and the press of another must both
  // show in the same step.
  Gamepad_SetVirtualButton(handle_, 12, false);
  Gamepad_SetVirtualButton(handle_, 2, true);  // pad left
  Step();
  EXPECT_EQ(Real("gamepad_button_check", {0, kFace1}), 0);
  EXPECT_EQ(Real("gamepad_button_check_released", {0, kFace1}), 1);
  EXPECT_EQ(Real("gamepad_button_check_pressed", {0, kPadLeft}), 1);
  EXPECT_EQ(Real("gamepad_button_check", {0, 2}), 1);  // the raw slot
  Step();
  EXPECT_EQ(Real("gamepad_button_check_released", {0, kFace1}), 0);
}

// The default threshold of 0.5 belongs to the pressed side: 16384 of 32768 is exactly 0.5 and
// counts as down, and one unit less does not. Falling below the threshold gives a release like
// that of a plain button.
TEST_F(Gamepads, TriggersCountAsDownFromTheThreshold) {
  Attach();
  Gamepad_SetVirtualAxis(handle_, 4, 16384);  // half way
  Step();
  EXPECT_EQ(Real("gamepad_button_value", {0, kShoulderLB}), 0.5);
  EXPECT_EQ(Real("gamepad_button_check", {0, kShoulderLB}), 1);
  Gamepad_SetVirtualAxis(handle_, 4, 16383);
  Step();
  EXPECT_EQ(Real("gamepad_button_check", {0, kShoulderLB}), 0);
  EXPECT_EQ(Real("gamepad_button_check_released", {0, kShoulderLB}), 1);
}

TEST_F(Gamepads, AxesReadThroughTheDeadZone) {
  Attach();
  Call("gamepad_set_axis_deadzone", {0, 0.2});
  // The setting is stored as a float, so 0.2 does not come back as the same double.
  EXPECT_FLOAT_EQ(float(Real("gamepad_get_axis_deadzone", {0})), 0.2f);
  struct Case {
    int16_t raw;
    double expected;
  };
  // What lies past the dead zone is stretched over the full range. 19661 of 32768 is 0.6, and (0.6
  // - 0.2) / (1 - 0.2) = 0.5; 3277 is 0.1, inside the zone, and reads 0. The sign is put back
  // afterwards, so full travel still reaches -1.
  const Case cases[] = {{3277, 0}, {19661, 0.5}, {-19661, -0.5}, {0, 0}, {-32768, -1}};
  for (const Case& c : cases) {
    Gamepad_SetVirtualAxis(handle_, 0, c.raw);
    Step();
    EXPECT_NEAR(Real("gamepad_axis_value", {0, kAxisLH}), c.expected, 1e-4) << c.raw;
  }
  // The device's y axis points down: up reads negative through gp_axislv,
  // positive on the raw slot.
  Call("gamepad_set_axis_deadzone", {0, 0});
  // Slot 1 holds the device's value with its sign turned, and the constant turns it once more: raw
  // -32768 is 1 in the slot and -1 through kAxisLV. Axis 3 goes the same way.
  Gamepad_SetVirtualAxis(handle_, 1, -32768);
  Gamepad_SetVirtualAxis(handle_, 3, 32767);
  Step();
  EXPECT_NEAR(Real("gamepad_axis_value", {0, kAxisLV}), -1, 1e-4);
  EXPECT_NEAR(Real("gamepad_axis_value", {0, 1}), 1, 1e-4);
  EXPECT_NEAR(Real("gamepad_axis_value", {0, kAxisRV}), 1, 1e-4);
}

// At a dead zone of 1 the stretching would divide by 1 - 1 = 0, and full travel would give 0 / 0,
// which is NaN and would spread through a script's sums.
TEST_F(Gamepads, ADeadZoneOfOneReadsZeroEvenAtFullTravel) {
  Attach();
  Call("gamepad_set_axis_deadzone", {0, 1});
  Gamepad_SetVirtualAxis(handle_, 0, -32768);
  Step();
  const double v = Real("gamepad_axis_value", {0, kAxisLH});
  EXPECT_FALSE(std::isnan(v));
  EXPECT_EQ(v, 0);
}

TEST_F(Gamepads, AnAxisReadsAsAButtonAndAButtonAsAnAxis) {
  Attach();
  Gamepad_SetVirtualAxis(handle_, 0, -32768);  // left stick pushed left
  Gamepad_SetVirtualButton(handle_, 12, true);
  Step();
  // 4096 marks an index that crosses over between axes and buttons. For button calls 4096 + n is
  // the positive side of axis n, and adding 8192 picks the negative side, so 12288 is the stick
  // pushed left. For axis calls 4096 + n is button n, read as 0 or 1.
  EXPECT_EQ(Real("gamepad_button_check", {0, 4096 + 8192 + 0}), 1);
  EXPECT_EQ(Real("gamepad_button_check_pressed", {0, 4096 + 8192 + 0}), 1);
  EXPECT_EQ(Real("gamepad_button_value", {0, 4096 + 8192 + 0}), 1);
  EXPECT_EQ(Real("gamepad_button_check", {0, 4096 + 0}), 0);  // its positive side
  EXPECT_EQ(Real("gamepad_axis_value", {0, 4096 + 12}), 1);   // button A
  // Indices past the tables read nothing.
  for (double index : {4096.0 + 99, 4096.0 + 8192 + 4, 16.0, 4095.0, -1.0, 1e12, -1e12}) {
    EXPECT_EQ(Real("gamepad_button_check", {0, index}), 0) << index;
    EXPECT_EQ(Real("gamepad_button_value", {0, index}), 0) << index;
    EXPECT_EQ(Real("gamepad_button_check_released", {0, index}), 0) << index;
  }
  for (double index : {4.0, 4096.0 + 16, -3.0}) EXPECT_EQ(Real("gamepad_axis_value", {0, index}), 0) << index;
  // A value from 32768 up that names no axis reads the left stick.
  EXPECT_EQ(Real("gamepad_axis_value", {0, 1e12}), -1);
}

TEST_F(Gamepads, ADisconnectClearsThePadAndAReconnectIsFoundByTheProbe) {
  Attach();
  Gamepad_SetVirtualButton(handle_, 12, true);
  Step();
  ASSERT_EQ(Real("gamepad_button_check", {0, kFace1}), 1);
  Gamepad_DetachVirtual(handle_);
  // Keeps TearDown from detaching the same handle twice.
  handle_ = -1;
  // Unlike a new controller, a lost one is noticed at the very next poll, and the held button goes
  // with it.
  Step();
  EXPECT_EQ(Real("gamepad_is_connected", {0}), 0);
  EXPECT_EQ(Real("gamepad_button_check", {0, kFace1}), 0);
  EXPECT_EQ(Real("gamepad_button_count", {0}), 0);
  EXPECT_EQ(Text("gamepad_get_description", {0}), "");

  handle_ = Gamepad_AttachVirtual();
  ASSERT_GE(handle_, 0);
  // An absent pad is probed once every fourth step.
  int steps = 0;
  // The bound of 8 ends the loop if the pad is never found.
  while (steps < 8 && Real("gamepad_is_connected", {0}) == 0) {
    Step();
    ++steps;
  }
  // At least one step is needed because attaching does not connect the pad by itself; a poll has
  // to find it.
  EXPECT_GE(steps, 1);
  EXPECT_LE(steps, 4);
  EXPECT_EQ(Text("gamepad_get_description", {0}), "Tarnwicke Virtual Pad");
  EXPECT_EQ(Real("gamepad_is_connected", {1}), 0);
}

// Strengths are clamped to 0 to 1 and scaled to 65535, the left motor as low and the right as
// high. 2 becomes 1 and gives 65535, -1 gives 0, and 0.5 * 65535 = 32767.5 is cut to 32767.
TEST_F(Gamepads, VibrationIsClampedAndSentOnEveryPoll) {
  Attach();
  Call("gamepad_set_vibration", {0, 2, -1});
  Step();
  uint16_t low = 0, high = 0;
  Gamepad_VirtualRumble(handle_, &low, &high);
  EXPECT_EQ(low, 65535);
  EXPECT_EQ(high, 0);
  // NAN compares false with everything, so a plain clamp could let it through to the integer
  // conversion; it must count as 0.
  Call("gamepad_set_vibration", {0, NAN, 0.5});
  Step();
  Gamepad_VirtualRumble(handle_, &low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 32767);
  EXPECT_EQ(Input_Gamepad(0)->vibration_right, 0.5f);
}

// No controller is attached: a pad's settings can be changed while it is absent. NAN is in the
// table because "below 0 or above 1" is false for it, so such a test alone would accept it. The
// end value 1 is allowed.
TEST_F(Gamepads, ThresholdAndDeadZoneOutsideTheRangeAreRefused) {
  struct Case {
    const char* setter;
    const char* getter;
    double value;
    const char* report;
  };
  const Case cases[] = {
      {"gamepad_set_button_threshold", "gamepad_get_button_threshold", 1.5,
       "Button threshold is outside the accepted range"},
      {"gamepad_set_button_threshold", "gamepad_get_button_threshold", NAN,
       "Button threshold is outside the accepted range"},
      {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", -0.1,
       "Axis dead zone is outside the accepted range"},
  };
  for (const Case& c : cases) {
    const double before = Real(c.getter, {0});
    Outcome out = Call(c.setter, {0, c.value});
    EXPECT_TRUE(out.reported) << c.setter;
    EXPECT_NE(out.report.find(c.report), std::string::npos) << out.report;
    // A refused value must leave the old setting in place, not a clamped one.
    EXPECT_EQ(Real(c.getter, {0}), before);
  }
  EXPECT_FALSE(Call("gamepad_set_button_threshold", {0, 1}).reported);
  EXPECT_EQ(Real("gamepad_get_button_threshold", {0}), 1);
}

// 32786 and 32788 are the vertical axes 1 and 3 with 32768 added to mark a turned sign. Small
// numbers such as 7 pass through as raw slots. A constant of the wrong kind gives 0, a real slot,
// which is why an unknown number from 32768 up reads the left stick.
TEST_F(Gamepads, IndexMappingsFollowTheConstants) {
  struct Case {
    int32_t value, button, axis;
  };
  const Case cases[] = {
      {32769, 12, 0},    {32772, 15, 0}, {32775, 10, 0}, {32777, 5, 0},     {32778, 4, 0},
      {32781, 0, 0},     {32784, 3, 0},  {32785, 0, 0},  {32786, 0, 32769}, {32787, 0, 2},
      {32788, 0, 32771}, {32768, 0, 0},  {7, 7, 7},      {99999, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Input_GamepadButtonIndex(c.value), c.button) << c.value;
    EXPECT_EQ(Input_GamepadAxisIndex(c.value), c.axis) << c.value;
  }
}

}  // namespace
