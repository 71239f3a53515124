/*
 * Connects the script names of the sprite and background functions to the code behind them, and
 * registers them as one group. The group pairs a table of names with a table of families, each a
 * function that supplies bindings. The family for adding and replacing images from files is
 * defined here: its wrappers fix the options a script cannot give, check that a resource to be
 * replaced exists, and pass the rest on to the loading functions.
 */
#include "script/bind.h"
#include "script/errors.h"
#include "sprites/resource_group.h"
#include "sprites/sprites.h"

namespace {

// For the four functions bound in this file the number equals the wrapper's parameter count, as
// with sprite_add and its 6, so a change to a wrapper's parameters has to be carried over here.
const BuiltinGroupName kResourceGroup[] = {
    // Sprites.
    {"sprite_name", 1},
    {"sprite_exists", 1},
    {"sprite_get_name", 1},
    {"sprite_get_number", 1},
    {"sprite_get_width", 1},
    {"sprite_get_height", 1},
    {"sprite_get_transparent", 1},
    {"sprite_get_smooth", 1},
    {"sprite_get_preload", 1},
    {"sprite_get_xoffset", 1},
    {"sprite_get_yoffset", 1},
    {"sprite_get_bbox_mode", 1},
    {"sprite_get_bbox_left", 1},
    {"sprite_get_bbox_right", 1},
    {"sprite_get_bbox_top", 1},
    {"sprite_get_bbox_bottom", 1},
    {"sprite_get_precise", 1},
    {"sprite_collision_mask", 9},
    {"sprite_set_cache_size", 2},
    {"sprite_set_cache_size_ext", 3},
    {"font_set_cache_size", 2},
    {"sprite_get_tpe", 2},
    {"sprite_set_offset", 3},
    {"sprite_set_bbox_mode", 2},
    {"sprite_set_bbox", 5},
    {"sprite_set_precise", 2},
    {"sprite_set_alpha_from_sprite", 2},
    {"sprite_add", 6},
    {"sprite_create_from_screen", 8},
    {"sprite_add_from_screen", 7},
    {"sprite_create_from_surface", 9},
    {"sprite_add_from_surface", 8},
    {"sprite_replace", 7},
    {"sprite_add_sprite", 1},
    {"sprite_replace_sprite", 2},
    {"sprite_save_strip", 2},
    {"sprite_delete", 1},
    {"sprite_duplicate", 1},
    {"sprite_assign", 2},
    {"sprite_merge", 2},
    {"sprite_save", 3},
    // Backgrounds.
    {"background_name", 1},
    {"background_exists", 1},
    {"background_get_name", 1},
    {"background_get_width", 1},
    {"background_get_height", 1},
    {"background_get_transparent", 1},
    {"background_get_smooth", 1},
    {"background_get_preload", 1},
    {"background_set_alpha_from_background", 2},
    {"background_create_color", 3},
    {"background_replace", 4},
    {"background_create_from_screen", 6},
    {"background_create_from_surface", 7},
    {"background_create_gradient", 5},
    {"background_add", 3},
    {"background_add_background", 1},
    {"background_replace_background", 2},
    {"background_delete", 1},
    {"background_duplicate", 1},
    {"background_assign", 2},
    {"background_save", 2},
};

using arg::Flag;
using arg::HalfFlag;
using arg::Rounded;

// Removing the background holds from a half, smoothing only above it.
int SpriteAdd(const char* name, Rounded frames, HalfFlag removeBack, Flag smooth, Rounded xOrigin, Rounded yOrigin) {
  // An address returns its new index at once, before the image has arrived; a file that cannot be
  // decoded returns -1. The false for preload has no effect on the result, as
  // CSprite::LoadFromPixels sets preload itself.
  return Sprite_Add(name, frames, false, removeBack, smooth, false, xOrigin, yOrigin);
}

// The sprite is looked up before the kinds are checked.
bool SpriteReplace(const ScriptValue& index, const ScriptValue& name, const ScriptValue& frames,
                   const ScriptValue& removeBack, const ScriptValue& smooth, const ScriptValue& xOrigin,
                   const ScriptValue& yOrigin) {
  // A call with both a missing sprite and a wrong argument kind therefore reports only the missing
  // sprite.
  const int sprite = ReadRounded(index);
  if (!Sprite_Exists(sprite)) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to replace non-existing sprite.");
    return false;
  }
  // The raw values are taken so that this check can follow the lookup. It must stay ahead of the
  // call below, which reads the name as text.
  if (!index.IsReal() || !name.IsString() || !frames.IsReal() || !removeBack.IsReal() || !smooth.IsReal() ||
      !xOrigin.IsReal() || !yOrigin.IsReal()) {
    Error_ReportRuntime(ErrorSeverity::kError, "sprite_replace: illegal argument type");
    return false;
  }
  // Unlike sprite_add, this asks for a precise mask. For an address the result is false even
  // though the request was started, so false does not always mean failure.
  return Sprite_Replace(sprite, name.Text(), ReadRounded(frames), true, ReadFlag(removeBack), ReadFlag(smooth), true,
                        ReadRounded(xOrigin), ReadRounded(yOrigin));
}

// Preloaded, as every image loaded from a file is: the call gives no
// preload argument of its own.
int BackgroundAdd(const char* name, HalfFlag transparent, HalfFlag smooth) {
  // A smooth argument of exactly 0.5 turns smoothing on here, but not in sprite_add, which takes
  // it as a Flag.
  return Background_Add(name, transparent, smooth, true);
}

// Background_Replace checks only the index range and would make an image in an empty slot, so the
// existence test has to come first.
bool BackgroundReplace(Rounded index, const char* name, HalfFlag transparent, HalfFlag smooth) {
  if (!Background_Exists(index)) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to replace non-existing background.");
    return false;
  }
  return Background_Replace(index, name, transparent, smooth, true);
}

const NamedBuiltin kFileBuiltins[] = {
    Bind<SpriteAdd>("sprite_add"),
    Bind<SpriteReplace>("sprite_replace"),
    Bind<BackgroundReplace>("background_replace"),
    Bind<BackgroundAdd>("background_add"),
};

// A new family joins here and in resource_group.h.
const BuiltinFamily kFamilies[] = {
    Sprite_QueryBuiltins,
    Sprite_FileBuiltins,
    Sprite_MakeBuiltins,
    Background_Builtins,
};

}  // namespace

// The span refers to the static table, so it stays valid after the return.
std::span<const NamedBuiltin> Sprite_FileBuiltins() { return kFileBuiltins; }

// The families are listed as functions and not called here; this file's own bindings reach the
// group through Sprite_FileBuiltins like the others.
BuiltinGroup Sprite_ResourceGroup() { return {kResourceGroup, kFamilies}; }

void InitResourceFunctions() { BuiltinGroup_Register(Sprite_ResourceGroup()); }
