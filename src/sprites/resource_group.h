// The sprite and background part of the "Resource.." group: its one fixed
// order, and the families of handlers registered in it. A name no family
// handles yet is left out, not stubbed; the font, path and sound families
// follow the group at start-up.
#pragma once
#include <span>

#include "script/builtin_group.h"

BuiltinGroup Sprite_ResourceGroup();

// Sprite getters, setters, collision masks and the cache sizes.
std::span<const NamedBuiltin> Sprite_QueryBuiltins();
// Sprites and backgrounds from image files and addresses.
std::span<const NamedBuiltin> Sprite_FileBuiltins();
// Sprites from the screen and surfaces; deleting, duplicating, assigning,
// merging and saving sprites.
std::span<const NamedBuiltin> Sprite_MakeBuiltins();
// Every background built-in but adding and replacing from files.
std::span<const NamedBuiltin> Background_Builtins();

// room_name ... room_tile_clear, the room family, after the objects.
void Room_RegisterResourceFunctions();
