/*
 * Polls up to two joysticks through SDL and turns their readings into plain integers. Each query
 * goes through Pad, which starts the joystick subsystem if needed, refreshes SDL's state and
 * returns a cached handle, so callers need no set-up call and pump no events for it. A query
 * returns false and leaves its output alone when no device can be opened at that index. Virtual
 * devices join the same SDL device list, so values set on them come back through the ordinary
 * queries.
 */
#include "platform/joystick.h"

#include <SDL.h>

namespace {
namespace joystick_local {
constexpr int kPads = 2;
SDL_Joystick* g_open[kPads] = {};
// Virtual devices made by tests, by pad; their handles stay open so their
// values can be set.
SDL_Joystick* g_virtual[kPads] = {};

bool EnsureJoysticks() {
  // SDL counts subsystem starts, so starting it again on each query would keep raising the count.
  if (SDL_WasInit(SDL_INIT_JOYSTICK)) return true;
  return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

void Close(int pad) {
  if (g_open[pad]) SDL_JoystickClose(g_open[pad]);
  g_open[pad] = nullptr;
}

// The open joystick of a pad, opened again when the device at that place
// changed; null when none is there.
SDL_Joystick* Pad(int pad) {
  if (pad < 0 || pad >= kPads || !EnsureJoysticks()) return nullptr;
  SDL_JoystickUpdate();
  if (pad >= SDL_NumJoysticks()) {
    Close(pad);
    return nullptr;
  }
  // A device index can pass to another joystick after an unplug, while an instance id belongs to
  // one connection, so the cached handle is reused only if the ids match.
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(pad);
  SDL_Joystick* j = g_open[pad];
  if (j && SDL_JoystickGetAttached(j) && SDL_JoystickInstanceID(j) == id) return j;
  Close(pad);
  g_open[pad] = SDL_JoystickOpen(pad);
  return g_open[pad];
}
}  // namespace joystick_local
}  // namespace

bool Joystick_Caps(int pad, JoystickCaps* caps) {
  SDL_Joystick* j = joystick_local::Pad(pad);
  if (!j) return false;
  const char* name = SDL_JoystickName(j);
  caps->name = name ? name : "";
  caps->axes = SDL_JoystickNumAxes(j) < 0 ? 0 : SDL_JoystickNumAxes(j);
  caps->buttons = SDL_JoystickNumButtons(j) < 0 ? 0 : SDL_JoystickNumButtons(j);
  caps->hasPov = SDL_JoystickNumHats(j) > 0;
  return true;
}

// Shifts SDL's signed range to 0..65535: -32768 gives 0 and a centred 0 gives 32768.
bool Joystick_Axis(int pad, int axis, int32_t* position) {
  SDL_Joystick* j = joystick_local::Pad(pad);
  if (!j || axis < 0 || axis >= SDL_JoystickNumAxes(j)) return false;
  *position = int32_t(SDL_JoystickGetAxis(j, axis)) + 32768;
  return true;
}

// Button b sets bit b, so buttons 0 and 3 held give 9; buttons from 32 up are left out.
bool Joystick_Buttons(int pad, uint32_t* bits) {
  SDL_Joystick* j = joystick_local::Pad(pad);
  if (!j) return false;
  uint32_t out = 0;
  int count = SDL_JoystickNumButtons(j);
  for (int b = 0; b < count && b < 32; ++b)
    if (SDL_JoystickGetButton(j, b)) out |= uint32_t(1) << b;
  *bits = out;
  return true;
}

// The reading is in hundredths of a degree clockwise from up, so right is 9000. 65535 means
// centred, and a device without a hat also reports it and succeeds.
bool Joystick_Pov(int pad, int32_t* reading) {
  SDL_Joystick* j = joystick_local::Pad(pad);
  if (!j) return false;
  if (SDL_JoystickNumHats(j) < 1) {
    *reading = 65535;
    return true;
  }
  switch (SDL_JoystickGetHat(j, 0)) {
    case SDL_HAT_UP: *reading = 0; break;
    case SDL_HAT_RIGHTUP: *reading = 4500; break;
    case SDL_HAT_RIGHT: *reading = 9000; break;
    case SDL_HAT_RIGHTDOWN: *reading = 13500; break;
    case SDL_HAT_DOWN: *reading = 18000; break;
    case SDL_HAT_LEFTDOWN: *reading = 22500; break;
    case SDL_HAT_LEFT: *reading = 27000; break;
    case SDL_HAT_LEFTUP: *reading = 31500; break;
    default: *reading = 65535; break;
  }
  return true;
}

void Joystick_CloseAll() {
  // Without this check there could be nothing open to close. Handles in g_virtual stay open here;
  // Joystick_DetachVirtual closes them.
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return;
  for (int pad = 0; pad < joystick_local::kPads; ++pad) joystick_local::Close(pad);
}

int Joystick_AttachVirtual(const char* name, int axes, int buttons, int hats) {
  using namespace joystick_local;
  if (!EnsureJoysticks()) return -1;
  SDL_JoystickUpdate();
  int before = SDL_NumJoysticks();
  if (before >= kPads) return -1;
  // Refuses when a device not made here already holds an index.
  for (int pad = 0; pad < before; ++pad)
    if (!g_virtual[pad]) return -1;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = Uint16(axes);
  desc.nbuttons = Uint16(buttons);
  desc.nhats = Uint16(hats);
  desc.name = name;
  int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0 || index >= kPads) return -1;
  g_virtual[index] = SDL_JoystickOpen(index);
  return g_virtual[index] ? index : -1;
}

// The value reaches readers at the next SDL_JoystickUpdate, which Pad runs on every query.
void Joystick_SetVirtualAxis(int pad, int axis, int16_t value) {
  if (pad >= 0 && pad < joystick_local::kPads && joystick_local::g_virtual[pad])
    SDL_JoystickSetVirtualAxis(joystick_local::g_virtual[pad], axis, value);
}

void Joystick_SetVirtualButton(int pad, int button, bool down) {
  if (pad >= 0 && pad < joystick_local::kPads && joystick_local::g_virtual[pad])
    SDL_JoystickSetVirtualButton(joystick_local::g_virtual[pad], button, down ? 1 : 0);
}

void Joystick_SetVirtualHat(int pad, int hat, uint8_t directions) {
  if (pad >= 0 && pad < joystick_local::kPads && joystick_local::g_virtual[pad])
    SDL_JoystickSetVirtualHat(joystick_local::g_virtual[pad], hat, directions);
}

void Joystick_DetachVirtual(int pad) {
  using namespace joystick_local;
  if (pad < 0 || pad >= kPads || !g_virtual[pad]) return;
  // SDL counts opens per device, so the query handle and the test handle are each closed before
  // the device goes.
  Close(pad);
  SDL_JoystickClose(g_virtual[pad]);
  g_virtual[pad] = nullptr;
  SDL_JoystickDetachVirtual(pad);
}
