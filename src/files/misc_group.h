// The "Misc.." built-in group: its fixed order and the families that handle it.
#pragma once
#include <span>

#include "script/builtin_group.h"

// The group with the families of the layers above, which the runner passes
// (the external-library family only when the Steam flag is clear).
BuiltinGroup Files_MiscGroup(std::span<const BuiltinFamily> higher = {});
void InitMiscFunctions(std::span<const BuiltinFamily> higher = {});

// Debug output and the frame-rate overlay's switch.
std::span<const NamedBuiltin> Files_DebugBuiltins();
// The runner owns the debug-display flags; it installs how the overlay bit
// is set (until then show_debug_overlay does nothing).
void Misc_SetOverlaySwitch(void (*set)(bool on));
// The date and time built-ins (date_builtins.cpp).
std::span<const NamedBuiltin> Files_DateBuiltins();
// Local time again for the date built-ins, as when a game starts.
void Dates_ResetTimezone();
