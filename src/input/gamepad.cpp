/*
 * Keeps the state of the controller slots and turns it into button and axis answers for scripts. A
 * poll moves a pad's current values to the previous ones and stores a new reading; press and
 * release checks then compare both sets with the pad's threshold. Functions that take a pad number
 * give 0, false or an empty text when it is out of range. Polling belongs once in a step, because
 * a second poll would overwrite the previous values and lose edges. InitGamepadFunctions registers
 * the built-ins, then starts the subsystem and takes the first poll.
 */
#include "input/gamepad.h"

#include <array>
#include <cmath>

#include "core/game_info.h"
#include "input/input.h"
#include "input/input_builtins.h"
#include "script/bind.h"
#include "script/errors.h"

namespace {

std::array<CGamepad, kGamepadSlots> g_pads;
// The absent slot to try in a poll. It moves on before use, so after a reset the slots are probed
// in the order 1, 2, 3, 0.
int g_probe = 0;
// Holds the report to one, since scripts may run the checks in every step. Input_ResetGamepads
// clears it.
bool g_warned = false;

// The controller feature bit of the game header.
constexpr uint64_t kGamepadFeature = 4;

// Face, shoulder, select, start and stick buttons, then the pad, by the
// value's offset from 32769.
constexpr int32_t kNamedSlots[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};

void WarnUnsupported() {
  if (Input_GamepadSupported() || g_warned) return;
  g_warned = true;
  Error_Report(ErrorSeverity::kError, "xinput1_3.dll not found. Gamepad support disabled");
}

// NaN fails v > 0 and becomes 0, which keeps the 16-bit conversion in the poll within range.
float Unit(float v) { return v > 0 ? (v > 1 ? 1.0f : v) : 0.0f; }

}  // namespace

void CGamepad::ClearValues() {
  for (int i = 0; i < kGamepadButtons; ++i) buttons[i] = previous_buttons[i] = 0;
  for (int i = 0; i < kGamepadAxes; ++i) axes[i] = previous_axes[i] = 0;
}

void CGamepad::SetConnected(bool flag) {
  connected = flag;
  // Both sets of values are zeroed, so with a threshold above 0 a button held at that moment gives
  // no release. Threshold, dead zone and vibration are kept and apply again when the pad returns.
  if (!flag) ClearValues();
}

void CGamepad::Update(const GamepadReading& reading) {
  for (int i = 0; i < kGamepadButtons; ++i) {
    // The old value must be saved before it is overwritten, or both sets would match and no edge
    // would be seen.
    previous_buttons[i] = buttons[i];
    buttons[i] = reading.buttons[i];
  }
  for (int i = 0; i < kGamepadAxes; ++i) {
    previous_axes[i] = axes[i];
    axes[i] = reading.axes[i];
  }
}

float CGamepad::AxisAsButton(int32_t flags, const float* values) const {
  // What remains is the axis number and the direction: 0x3001 is axis 1 read in its negative
  // direction.
  flags &= ~(kGamepadAxisAsButton | kGamepadIgnored);
  const bool negative = flags & kGamepadNegative;
  const int32_t axis = flags & ~kGamepadNegative;
  if (axis < 0 || axis >= kGamepadAxes) return 0;
  const float v = values[axis];
  // The raw size is returned, without the rescaling that AxisValue does. With a dead zone of 0.2,
  // a reading of -0.7 gives 0.7 for the negative direction and 0 for the positive one.
  if (negative) return v < -deadzone ? std::fabs(v) : 0.0f;
  return v > deadzone ? v : 0.0f;
}

bool CGamepad::ButtonCheck(int32_t i) const {
  if (i < 0) return false;
  if (i & kGamepadAxisAsButton) return AxisAsButton(i, axes) >= threshold;
  return i < kGamepadButtons && buttons[i] >= threshold;
}

bool CGamepad::ButtonPressed(int32_t i) const {
  if (i < 0) return false;
  if (i & kGamepadAxisAsButton)
    return AxisAsButton(i, axes) >= threshold && AxisAsButton(i, previous_axes) < threshold;
  // With a threshold of 0.5, going from 0.3 to 0.6 is a press; staying at 0.6 in the next poll is
  // not.
  return i < kGamepadButtons && buttons[i] >= threshold && previous_buttons[i] < threshold;
}

bool CGamepad::ButtonReleased(int32_t i) const {
  if (i < 0) return false;
  if (i & kGamepadAxisAsButton)
    return AxisAsButton(i, axes) < threshold && AxisAsButton(i, previous_axes) >= threshold;
  return i < kGamepadButtons && buttons[i] < threshold && previous_buttons[i] >= threshold;
}

float CGamepad::ButtonValue(int32_t i) const {
  if (i < 0) return 0;
  if (i & kGamepadAxisAsButton) return AxisAsButton(i, axes);
  return i < kGamepadButtons ? buttons[i] : 0.0f;
}

float CGamepad::AxisValue(int32_t i) const {
  if (i < 0) return 0;
  if (i & kGamepadAxisAsButton) {
    // The rest of the index is a button slot: 0x1003 reads slot 3.
    const int32_t slot = i & ~kGamepadAxisAsButton;
    return slot < kGamepadButtons ? buttons[slot] : 0.0f;
  }
  const float s = (i & kGamepadInvert) ? -1.0f : 1.0f;
  // The flag must come off before the range test, or an inverted axis would be taken for one out
  // of range.
  i &= ~kGamepadInvert;
  if (i >= kGamepadAxes) return 0;
  double v = axes[i];
  const double d = deadzone;
  if (d > 0) {
    // A dead zone of 1 leaves nothing to scale into: every reading is 0.
    if (d > std::fabs(v) || d >= 1) return 0;
    // Rescaling lets the value start from 0 at the edge of the dead zone and still reach 1. With a
    // dead zone of 0.2, -0.6 becomes (0.6 - 0.2) / 0.8 = 0.5 and then -0.5.
    const double scaled = (std::fabs(v) - d) / (1 - d);
    v = v >= 0 ? scaled : -scaled;
  }
  return float(s * v);
}

void CGamepad::SetVibration(float left, float right) {
  vibration_left = Unit(left);
  vibration_right = Unit(right);
}

CGamepad* Input_Gamepad(int pad) { return pad >= 0 && pad < kGamepadSlots ? &g_pads[size_t(pad)] : nullptr; }

int Input_GamepadCount() { return kGamepadSlots; }

int32_t Input_GamepadButtonIndex(int32_t value) {
  // Smaller values pass unchanged, so plain slots and indexes carrying the axis-as-button and
  // direction flags get through to CGamepad.
  if (value < 32768) return value;
  // 32769 gives slot 12 and 32781 gives slot 0. Values outside the named range fall through to
  // slot 0.
  if (value >= 32769 && value <= 32784) return kNamedSlots[value - 32769];
  return 0;
}

int32_t Input_GamepadAxisIndex(int32_t value) {
  if (value < 32768) return value;
  switch (value) {
    case 32786: return 1 | kGamepadInvert;
    case 32787: return 2;
    case 32788: return 3 | kGamepadInvert;
    // 32785 needs no case of its own, as it reads axis 0 without inversion; unknown values end
    // there too.
    default: return 0;
  }
}

void Input_InitGamepads() {
  Gamepad_Start();
  // The reset must come before the poll, or it would wipe the pads just found.
  Input_ResetGamepads();
  Input_PollGamepads();
}

void Input_FreeGamepads() {
  Gamepad_CloseAll();
  for (CGamepad& pad : g_pads) pad = CGamepad{};
}

bool Input_GamepadSupported() { return Gamepad_Started(); }

void Input_ResetGamepads() {
  for (CGamepad& pad : g_pads) pad = CGamepad{};
  g_probe = 0;
  g_warned = false;
}

void Input_PollGamepads() {
  if (!Input_GamepadSupported() || !(GameInfo_Get().feature_mask & kGamepadFeature)) return;
  g_probe = (g_probe + 1) % kGamepadSlots;
  for (int i = 0; i < kGamepadSlots; ++i) {
    CGamepad& pad = g_pads[size_t(i)];
    // Connected pads are read in each poll, but just one absent slot is tried, so a new controller
    // is noticed within kGamepadSlots polls.
    if (!pad.connected && i != g_probe) continue;
    GamepadReading reading;
    if (Gamepad_Read(i, &reading)) {
      if (!pad.connected) pad.description = Gamepad_Name(i);
      pad.connected = true;
      pad.Update(reading);
      // SetVibration keeps both strengths in 0..1, so the product fits 16 bits: 0.5 gives 32767.
      Gamepad_Rumble(i, uint16_t(std::trunc(pad.vibration_left * 65535.0f)),
                     uint16_t(std::trunc(pad.vibration_right * 65535.0f)));
    } else if (pad.connected) {
      pad.description.clear();
      pad.SetConnected(false);
    }
  }
}

namespace {

// The names and numbers of arguments match the functions bound in kGamepad below; change the two
// tables together.
const BuiltinGroupName kGamepadGroup[] = {
    {"gamepad_is_supported", 0},      {"gamepad_get_device_count", 0},     {"gamepad_is_connected", 1},
    {"gamepad_get_description", 1},   {"gamepad_get_button_threshold", 1}, {"gamepad_set_button_threshold", 2},
    {"gamepad_get_axis_deadzone", 1}, {"gamepad_set_axis_deadzone", 2},    {"gamepad_button_count", 1},
    {"gamepad_button_check", 2},      {"gamepad_button_check_pressed", 2}, {"gamepad_button_check_released", 2},
    {"gamepad_button_value", 2},      {"gamepad_axis_count", 1},           {"gamepad_axis_value", 2},
    {"gamepad_set_vibration", 3},
};

bool IsSupported() { return Input_GamepadSupported(); }
int DeviceCount() { return Input_GamepadCount(); }
bool IsConnected(arg::Rounded pad) {
  const CGamepad* p = Input_Gamepad(pad);
  return p && p->connected;
}
std::string Description(arg::Rounded pad) {
  const CGamepad* p = Input_Gamepad(pad);
  return p ? p->description : std::string();
}
float Threshold(arg::Rounded pad) {
  const CGamepad* p = Input_Gamepad(pad);
  return p ? p->threshold : 0.0f;
}
float Deadzone(arg::Rounded pad) {
  const CGamepad* p = Input_Gamepad(pad);
  return p ? p->deadzone : 0.0f;
}
void SetThreshold(arg::Rounded pad, float value) {
  CGamepad* p = Input_Gamepad(pad);
  if (!p) return;
  // Written as a negated range so that NaN is refused too. A refused value leaves the old
  // threshold in place.
  if (!(value >= 0 && value <= 1))
    return Error_Report(ErrorSeverity::kError, "Button threshold is outside the accepted range");
  p->threshold = value;
}
void SetDeadzone(arg::Rounded pad, float value) {
  CGamepad* p = Input_Gamepad(pad);
  if (!p) return;
  if (!(value >= 0 && value <= 1))
    return Error_Report(ErrorSeverity::kError, "Axis dead zone is outside the accepted range");
  p->deadzone = value;
}
int ButtonCount(arg::Rounded pad) {
  const CGamepad* p = Input_Gamepad(pad);
  return p ? p->ButtonCount() : 0;
}
int AxisCount(arg::Rounded pad) {
  const CGamepad* p = Input_Gamepad(pad);
  return p ? p->AxisCount() : 0;
}

// The checks warn once when controllers are not supported here.
const CGamepad* PadForCheck(int32_t pad) {
  WarnUnsupported();
  return Input_Gamepad(pad);
}
bool ButtonCheck(arg::Rounded pad, arg::Rounded button) {
  const CGamepad* p = PadForCheck(pad);
  return p && p->ButtonCheck(Input_GamepadButtonIndex(button));
}
bool ButtonPressed(arg::Rounded pad, arg::Rounded button) {
  const CGamepad* p = PadForCheck(pad);
  return p && p->ButtonPressed(Input_GamepadButtonIndex(button));
}
bool ButtonReleased(arg::Rounded pad, arg::Rounded button) {
  const CGamepad* p = PadForCheck(pad);
  return p && p->ButtonReleased(Input_GamepadButtonIndex(button));
}
float ButtonValue(arg::Rounded pad, arg::Rounded button) {
  const CGamepad* p = PadForCheck(pad);
  return p ? p->ButtonValue(Input_GamepadButtonIndex(button)) : 0.0f;
}
float AxisValue(arg::Rounded pad, arg::Rounded axis) {
  const CGamepad* p = PadForCheck(pad);
  return p ? p->AxisValue(Input_GamepadAxisIndex(axis)) : 0.0f;
}
void SetVibration(arg::Rounded pad, float left, float right) {
  WarnUnsupported();
  // The strengths are just stored here; the next poll that reads this pad sends them to the
  // controller.
  if (CGamepad* p = Input_Gamepad(pad)) p->SetVibration(left, right);
}

const NamedBuiltin kGamepad[] = {
    Bind<IsSupported>("gamepad_is_supported"),
    Bind<DeviceCount>("gamepad_get_device_count"),
    Bind<IsConnected>("gamepad_is_connected"),
    Bind<Description>("gamepad_get_description"),
    Bind<Threshold>("gamepad_get_button_threshold"),
    Bind<SetThreshold>("gamepad_set_button_threshold"),
    Bind<Deadzone>("gamepad_get_axis_deadzone"),
    Bind<SetDeadzone>("gamepad_set_axis_deadzone"),
    Bind<ButtonCount>("gamepad_button_count"),
    Bind<ButtonCheck>("gamepad_button_check"),
    Bind<ButtonPressed>("gamepad_button_check_pressed"),
    Bind<ButtonReleased>("gamepad_button_check_released"),
    Bind<ButtonValue>("gamepad_button_value"),
    Bind<AxisCount>("gamepad_axis_count"),
    Bind<AxisValue>("gamepad_axis_value"),
    Bind<SetVibration>("gamepad_set_vibration"),
};

const BuiltinFamily kFamilies[] = {Input_GamepadBuiltins};

}  // namespace

std::span<const NamedBuiltin> Input_GamepadBuiltins() { return kGamepad; }
BuiltinGroup Input_GamepadGroup() { return {kGamepadGroup, kFamilies}; }

void InitGamepadFunctions() {
  BuiltinGroup_Register(Input_GamepadGroup());
  Input_InitGamepads();
}
