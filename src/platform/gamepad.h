// Game controllers in four slots over SDL's game-controller interface. A
// controller takes the first free slot when it appears and keeps it until it
// is unplugged. Readings use the units of the pads the engine was made for:
// buttons 0 or 1 (triggers 0 to 1), sticks -1 to 1 with the y axes pointing
// up.
#pragma once
#include <cstdint>
#include <string>

constexpr int kGamepadSlots = 4;
constexpr int kGamepadButtons = 16;
constexpr int kGamepadAxes = 4;

struct GamepadReading {
  float buttons[kGamepadButtons] = {};
  float axes[kGamepadAxes] = {};
};

// Starts the controller subsystem; false when it cannot run here.
bool Gamepad_Start();
bool Gamepad_Started();
// Reads the controller in a slot, taking a newly plugged one into an empty
// slot first; false when the slot holds none.
bool Gamepad_Read(int slot, GamepadReading* reading);
// The controller's name, empty when the slot holds none.
std::string Gamepad_Name(int slot);
// Motor speeds 0 to 65535; held until the next call.
void Gamepad_Rumble(int slot, uint16_t low, uint16_t high);
void Gamepad_CloseAll();

// For tests: a controller that exists only in this process, with a mapping of
// its own; its handle (0 up), or -1 when none can be made.
int Gamepad_AttachVirtual();
// Buttons in the slot order above (0 pad up .. 15 Y; 10 and 11 are the
// triggers, set through the axes 4 and 5); axes 0 to 3 as the device
// reports them (y down), 4 and 5 the triggers (0 to 32767).
void Gamepad_SetVirtualButton(int handle, int button, bool down);
void Gamepad_SetVirtualAxis(int handle, int axis, int16_t value);
// The last motor speeds the device was asked for.
void Gamepad_VirtualRumble(int handle, uint16_t* low, uint16_t* high);
void Gamepad_DetachVirtual(int handle);
