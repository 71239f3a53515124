// The four gamepads: current and previous readings of each, kept so that a
// press and a release can be told apart between two polls.
#pragma once
#include <cstdint>
#include <string>

#include "platform/gamepad.h"

// Index flags: a button index with kAxisAsButton reads an axis as a button
// (with kNegative, its negative direction); an axis index with kInvert
// negates, with kAxisAsButton it reads a button slot as an axis.
constexpr int32_t kGamepadAxisAsButton = 0x1000;
constexpr int32_t kGamepadNegative = 0x2000;
constexpr int32_t kGamepadIgnored = 0x4000;
constexpr int32_t kGamepadInvert = 0x8000;

class CGamepad {
 public:
  bool connected = false;
  float previous_buttons[kGamepadButtons] = {};
  float buttons[kGamepadButtons] = {};
  float axes[kGamepadAxes] = {};
  float previous_axes[kGamepadAxes] = {};
  float threshold = 0.5f;
  float deadzone = 0.0f;
  float vibration_left = 0.0f, vibration_right = 0.0f;
  std::string description;

  void ClearValues();
  void SetConnected(bool flag);
  int ButtonCount() const { return connected ? kGamepadButtons : 0; }
  int AxisCount() const { return connected ? kGamepadAxes : 0; }
  void Update(const GamepadReading& reading);
  bool ButtonCheck(int32_t index) const;
  bool ButtonPressed(int32_t index) const;
  bool ButtonReleased(int32_t index) const;
  float ButtonValue(int32_t index) const;
  float AxisValue(int32_t index) const;
  // Each clamped into 0..1 (NaN gives 0).
  void SetVibration(float left, float right);
  // An axis read as a button through the dead zone, from these axis values.
  float AxisAsButton(int32_t flags, const float* values) const;
};

// The pad, or null outside 0 to 3.
CGamepad* Input_Gamepad(int pad);
int Input_GamepadCount();
int32_t Input_GamepadButtonIndex(int32_t value);
int32_t Input_GamepadAxisIndex(int32_t value);
// Starts the controller subsystem, fresh pads, one poll.
void Input_InitGamepads();
void Input_FreeGamepads();
bool Input_GamepadSupported();
// Reads connected pads every step and probes one absent pad per step.
void Input_PollGamepads();
// Fresh pads and probe counter; the warning may be given again.
void Input_ResetGamepads();
