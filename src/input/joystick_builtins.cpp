// The joystick built-ins: each asks the host's joystick directly, and any
// failure of the query gives the built-in's default result.
#include <string>

#include "input/input_builtins.h"
#include "platform/joystick.h"
#include "script/bind.h"

namespace {
namespace joystick_builtins_local {

constexpr int kCentre = 101;  // keypad 5

// Exactly 2 names the second joystick; anything else the first.
int Pad(double id) { return id == 2.0 ? 1 : 0; }

bool Exists(double id) {
  JoystickCaps caps;
  return Joystick_Caps(Pad(id), &caps);
}

JoystickCaps Caps(double id) {
  JoystickCaps caps;
  Joystick_Caps(Pad(id), &caps);
  return caps;
}

std::string Name(double id) { return Caps(id).name; }
int Axes(double id) { return Caps(id).axes; }
int Buttons(double id) { return Caps(id).buttons; }
// Only the point-of-view capability counts: a joystick with a z axis or a
// rudder has other capabilities and no hat.
bool HasPov(double id) { return Caps(id).hasPov; }

// Row from y (6 up, 3 middle, 0 down) plus column from x (97 left, 98
// middle, 99 right): the numeric-keypad key laid out as the stick points.
int Direction(double id) {
  const int pad = Pad(id);
  int32_t x = 0, y = 0;
  if (!Joystick_Axis(pad, 0, &x) || !Joystick_Axis(pad, 1, &y)) return kCentre;
  int row = y < 20000 ? 6 : y <= 44000 ? 3 : 0;
  int column = x < 20000 ? 97 : x <= 44000 ? 98 : 99;
  return column + row;
}

uint32_t CheckButton(double id, arg::Rounded button) {
  uint32_t bits = 0;
  if (button < 1 || button > 32 || !Joystick_Buttons(Pad(id), &bits)) return 0;
  return (bits >> (button - 1)) & 1u;
}

// 0 .. 65535 maps to -1 .. about 1.00003, in single precision.
template <int Axis>
float Position(double id) {
  int32_t position = 0;
  if (!Joystick_Axis(Pad(id), Axis, &position)) return 0;
  return float(position) / 32767.0f - 1.0f;
}

double Pov(double id) {
  int32_t reading = 0;
  if (!Joystick_Pov(Pad(id), &reading)) return -1;
  double degrees = reading / 100.0;
  return degrees > 360 ? -1 : degrees;
}

const NamedBuiltin kJoystick[] = {
    Bind<Exists>("joystick_exists"),
    Bind<Direction>("joystick_direction"),
    Bind<Name>("joystick_name"),
    Bind<Axes>("joystick_axes"),
    Bind<Buttons>("joystick_buttons"),
    Bind<HasPov>("joystick_has_pov"),
    Bind<CheckButton>("joystick_check_button"),
    Bind<Position<0>>("joystick_xpos"),
    Bind<Position<1>>("joystick_ypos"),
    Bind<Position<2>>("joystick_zpos"),
    Bind<Position<3>>("joystick_rpos"),
    Bind<Position<4>>("joystick_upos"),
    Bind<Position<5>>("joystick_vpos"),
    Bind<Pov>("joystick_pov"),
};

}  // namespace joystick_builtins_local
}  // namespace

std::span<const NamedBuiltin> Input_JoystickBuiltins() { return joystick_builtins_local::kJoystick; }
