// The platform-service group: virtual keys, achievements, web addresses,
// system and device queries, the pause flag and string hashes.
#pragma once
#include <span>

#include "script/builtin_group.h"

// Its families, in the group's order.
std::span<const NamedBuiltin> Platform_VirtualKeyBuiltins();
std::span<const NamedBuiltin> Platform_AchievementBuiltins();
std::span<const NamedBuiltin> Platform_CloudBuiltins();
std::span<const NamedBuiltin> Platform_UrlBuiltins();
std::span<const NamedBuiltin> Platform_QueryBuiltins();
std::span<const NamedBuiltin> Platform_DeviceBuiltins();
std::span<const NamedBuiltin> Platform_PauseBuiltins();
std::span<const NamedBuiltin> Platform_HashBuiltins();
std::span<const NamedBuiltin> Platform_PowerBuiltins();
std::span<const NamedBuiltin> Platform_ReleaseBuiltins();
BuiltinGroup Files_PlatformGroup();
