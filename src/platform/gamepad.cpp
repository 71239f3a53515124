#include "platform/gamepad.h"

#include <SDL.h>

#include <cstdio>

namespace {

SDL_GameController* g_slot[kGamepadSlots] = {};
bool g_started = false;

// Slot order of the buttons; the triggers (10, 11) are read from axes.
constexpr SDL_GameControllerButton kButtons[kGamepadButtons] = {
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
};

bool InSlot(SDL_JoystickID id) {
  for (SDL_GameController* c : g_slot)
    if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return true;
  return false;
}

// Frees the slots of unplugged controllers and gives each new one the
// lowest empty slot, so a pad keeps its number while it stays plugged in.
void Refresh() {
  SDL_GameControllerUpdate();
  for (SDL_GameController*& c : g_slot) {
    if (c && !SDL_GameControllerGetAttached(c)) {
      SDL_GameControllerClose(c);
      c = nullptr;
    }
  }
  const int devices = SDL_NumJoysticks();
  for (int i = 0; i < devices; ++i) {
    if (!SDL_IsGameController(i) || InSlot(SDL_JoystickGetDeviceInstanceID(i))) continue;
    int slot = 0;
    while (slot < kGamepadSlots && g_slot[slot]) ++slot;
    if (slot == kGamepadSlots) return;
    g_slot[slot] = SDL_GameControllerOpen(i);
  }
}

bool ValidSlot(int slot) { return slot >= 0 && slot < kGamepadSlots; }

// Tests' virtual devices.
struct VirtualPad {
  SDL_Joystick* joystick = nullptr;
  Uint16 low = 0, high = 0;
};
constexpr int kVirtualPads = kGamepadSlots + 1;
VirtualPad g_virtual[kVirtualPads];

int VirtualRumble(void* user, Uint16 low, Uint16 high) {
  auto* pad = static_cast<VirtualPad*>(user);
  pad->low = low;
  pad->high = high;
  return 0;
}

VirtualPad* Virtual(int handle) {
  if (handle < 0 || handle >= kVirtualPads || !g_virtual[handle].joystick) return nullptr;
  return &g_virtual[handle];
}

}  // namespace

bool Gamepad_Start() {
  if (!g_started) g_started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  return g_started;
}

bool Gamepad_Started() { return g_started; }

bool Gamepad_Read(int slot, GamepadReading* reading) {
  if (!g_started || !ValidSlot(slot)) return false;
  Refresh();
  SDL_GameController* c = g_slot[slot];
  if (!c) return false;
  for (int b = 0; b < kGamepadButtons; ++b)
    reading->buttons[b] = kButtons[b] == SDL_CONTROLLER_BUTTON_INVALID
                              ? 0.0f
                              : float(SDL_GameControllerGetButton(c, kButtons[b]));
  reading->buttons[10] = float(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) / 32768.0f;
  reading->buttons[11] = float(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) / 32768.0f;
  // SDL's y axes point down.
  reading->axes[0] = float(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX)) / 32768.0f;
  reading->axes[1] = -float(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY)) / 32768.0f;
  reading->axes[2] = float(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX)) / 32768.0f;
  reading->axes[3] = -float(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY)) / 32768.0f;
  return true;
}

std::string Gamepad_Name(int slot) {
  if (!ValidSlot(slot) || !g_slot[slot]) return "";
  const char* name = SDL_GameControllerName(g_slot[slot]);
  return name ? name : "";
}

void Gamepad_Rumble(int slot, uint16_t low, uint16_t high) {
  if (ValidSlot(slot) && g_slot[slot]) SDL_GameControllerRumble(g_slot[slot], low, high, 1000);
}

void Gamepad_CloseAll() {
  for (SDL_GameController*& c : g_slot) {
    if (c) SDL_GameControllerClose(c);
    c = nullptr;
  }
}

int Gamepad_AttachVirtual() {
  if (!Gamepad_Start()) return -1;
  int handle = 0;
  while (handle < kVirtualPads && g_virtual[handle].joystick) ++handle;
  if (handle == kVirtualPads) return -1;
  VirtualPad& pad = g_virtual[handle];
  pad = VirtualPad{};
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  // A type of its own would bring SDL's automatic mapping; ours is the one wanted.
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = 6;
  desc.nbuttons = kGamepadButtons;
  desc.name = "Tarnwicke Virtual Pad";
  desc.userdata = &pad;
  desc.Rumble = VirtualRumble;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return -1;
  // Mappings are looked up without the name's checksum.
  SDL_JoystickGUID id = SDL_JoystickGetDeviceGUID(index);
  id.data[2] = id.data[3] = 0;
  char guid[64];
  SDL_JoystickGetGUIDString(id, guid, sizeof guid);
  char mapping[512];
  std::snprintf(mapping, sizeof mapping,
                "%s,Tarnwicke Virtual Pad,dpup:b0,dpdown:b1,dpleft:b2,dpright:b3,start:b4,back:b5,"
                "leftstick:b6,rightstick:b7,leftshoulder:b8,rightshoulder:b9,a:b12,b:b13,x:b14,y:b15,"
                "leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:+a4,righttrigger:+a5,",
                guid);
  SDL_GameControllerAddMapping(mapping);
  pad.joystick = SDL_JoystickOpen(index);
  if (!pad.joystick) {
    SDL_JoystickDetachVirtual(index);
    return -1;
  }
  SDL_JoystickUpdate();
  return handle;
}

void Gamepad_SetVirtualButton(int handle, int button, bool down) {
  if (VirtualPad* pad = Virtual(handle)) SDL_JoystickSetVirtualButton(pad->joystick, button, down ? 1 : 0);
}

void Gamepad_SetVirtualAxis(int handle, int axis, int16_t value) {
  if (VirtualPad* pad = Virtual(handle)) SDL_JoystickSetVirtualAxis(pad->joystick, axis, value);
}

void Gamepad_VirtualRumble(int handle, uint16_t* low, uint16_t* high) {
  VirtualPad* pad = Virtual(handle);
  *low = pad ? pad->low : 0;
  *high = pad ? pad->high : 0;
}

void Gamepad_DetachVirtual(int handle) {
  VirtualPad* pad = Virtual(handle);
  if (!pad) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(pad->joystick);
  SDL_JoystickClose(pad->joystick);
  pad->joystick = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  }
  SDL_JoystickUpdate();
}
