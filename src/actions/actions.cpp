/*
 * Puts the action library together from a table of names and argument counts and a list of
 * functions that hand over the implementations. Action_Group pairs the two, and
 * InitActionFunctions registers the pair after resetting the particle slots. The file also owns
 * the relative flag, which a script built-in and a direct entry point both write and other action
 * code reads through Action_GetRelative. Action_Reset puts the flag and the particle slots back
 * for a new run without registering anything again.
 */
#include "actions/actions.h"

#include "actions/action_group.h"
#include "script/bind.h"

namespace {

// The number is how many arguments a script passes, and it repeats what the bound function takes:
// action_parttype_secondary has a slot, a step slot, a step count, a death slot and a death count,
// hence 5. Change a parameter list and its number together. A count the binding supplies itself is
// left out, so action_save_game stays at 1 although SaveGame has two parameters. The color and
// colour spellings are separate names and each needs its own row and its own binding.
const BuiltinGroupName kActionGroup[] = {
    {"action_path_old", 3},
    {"action_set_sprite", 2},
    {"action_draw_font", 1},
    {"action_draw_font_old", 6},
    {"action_fill_color", 1},
    {"action_fill_colour", 1},
    {"action_line_color", 1},
    {"action_line_colour", 1},
    {"action_highscore", 0},
    {"action_set_relative", 1},
    {"action_move", 2},
    {"action_set_motion", 2},
    {"action_set_hspeed", 1},
    {"action_set_vspeed", 1},
    {"action_set_gravity", 2},
    {"action_set_friction", 1},
    {"action_move_point", 3},
    {"action_move_to", 2},
    {"action_move_start", 0},
    {"action_move_random", 2},
    {"action_snap", 2},
    {"action_wrap", 1},
    {"action_reverse_xdir", 0},
    {"action_reverse_ydir", 0},
    {"action_move_contact", 3},
    {"action_bounce", 2},
    {"action_path", 4},
    {"action_path_end", 0},
    {"action_path_position", 1},
    {"action_path_speed", 1},
    {"action_linear_step", 4},
    {"action_potential_step", 4},
    {"action_kill_object", 0},
    {"action_create_object", 3},
    {"action_create_object_motion", 5},
    {"action_create_object_random", 6},
    {"action_change_object", 2},
    {"action_kill_position", 2},
    {"action_sprite_set", 3},
    {"action_sprite_transform", 4},
    {"action_sprite_color", 2},
    {"action_sprite_colour", 2},
    {"action_sound", 2},
    {"action_end_sound", 1},
    {"action_if_sound", 1},
    {"action_another_room", 2},
    {"action_current_room", 1},
    {"action_previous_room", 1},
    {"action_next_room", 1},
    {"action_if_previous_room", 0},
    {"action_if_next_room", 0},
    {"action_set_alarm", 2},
    {"action_sleep", 2},
    {"action_set_timeline", 2},
    {"action_set_timeline_position", 1},
    {"action_set_timeline_speed", 1},
    {"action_timeline_set", 4},
    {"action_timeline_start", 0},
    {"action_timeline_pause", 0},
    {"action_timeline_stop", 0},
    {"action_message", 1},
    {"action_show_info", 0},
    {"action_show_video", 3},
    {"action_end_game", 0},
    {"action_restart_game", 0},
    {"action_save_game", 1},
    {"action_load_game", 1},
    {"action_replace_sprite", 3},
    {"action_replace_sound", 2},
    {"action_replace_background", 2},
    {"action_if_empty", 3},
    {"action_if_collision", 3},
    {"action_if", 1},
    {"action_if_number", 3},
    {"action_if_object", 3},
    {"action_if_question", 1},
    {"action_if_dice", 1},
    {"action_if_mouse", 1},
    {"action_if_aligned", 2},
    {"action_execute_script", 6},
    {"action_inherited", 0},
    {"action_if_variable", 3},
    {"action_draw_variable", 3},
    {"action_set_score", 1},
    {"action_if_score", 2},
    {"action_draw_score", 3},
    {"action_highscore_show", 11},
    {"action_highscore_clear", 0},
    {"action_set_life", 1},
    {"action_if_life", 2},
    {"action_draw_life", 3},
    {"action_draw_life_images", 3},
    {"action_set_health", 1},
    {"action_if_health", 2},
    {"action_draw_health", 6},
    {"action_set_caption", 6},
    {"action_partsyst_create", 1},
    {"action_partsyst_destroy", 0},
    {"action_partsyst_clear", 0},
    {"action_parttype_create_old", 6},
    {"action_parttype_create", 6},
    {"action_parttype_color", 6},
    {"action_parttype_colour", 6},
    {"action_parttype_life", 3},
    {"action_parttype_speed", 6},
    {"action_parttype_gravity", 3},
    {"action_parttype_secondary", 5},
    {"action_partemit_create", 6},
    {"action_partemit_destroy", 1},
    {"action_partemit_burst", 3},
    {"action_partemit_stream", 3},
    {"action_cd_play", 2},
    {"action_cd_stop", 0},
    {"action_cd_pause", 0},
    {"action_cd_resume", 0},
    {"action_cd_present", 0},
    {"action_cd_playing", 0},
    {"action_set_cursor", 2},
    {"action_webpage", 1},
    {"action_draw_sprite", 4},
    {"action_draw_background", 4},
    {"action_draw_text", 3},
    {"action_draw_text_transformed", 6},
    {"action_draw_rectangle", 5},
    {"action_draw_gradient_hor", 6},
    {"action_draw_gradient_vert", 6},
    {"action_draw_ellipse", 5},
    {"action_draw_ellipse_gradient", 6},
    {"action_draw_line", 4},
    {"action_draw_arrow", 5},
    {"action_color", 1},
    {"action_colour", 1},
    {"action_font", 2},
    {"action_fullscreen", 1},
    {"action_snapshot", 1},
    {"action_effect", 6},
};

// Not tied to an instance or an event: a value set by one action stays in force for whatever runs
// next, until another write or Action_Reset.
bool g_relative = false;

// The names the editor no longer offers: old games still call them, with
// the values they always gave, and nothing happens.
const NamedBuiltin kRetired[] = {
    BindNothing("action_path_old", 3),      BindNothing("action_draw_font", 1),
    BindNothing("action_draw_font_old", 6), BindNothing("action_fill_color", 1),
    BindNothing("action_fill_colour", 1),   BindNothing("action_line_color", 1),
    BindNothing("action_line_colour", 1),   BindNothing("action_highscore", 0),
};

// The family list holds functions, so a table in this file needs one too. The span only points at
// the array, which is why the array has to be static data.
std::span<const NamedBuiltin> RetiredBuiltins() { return kRetired; }

// A script call ends up here while compiled event code uses Action_SetRelative. Both write the
// same variable, so the last call wins whichever way it came.
void SetRelative(arg::HalfFlag on) { g_relative = on; }

// A single entry still needs an array, because a family is handed over as a span of entries.
const NamedBuiltin kRelative[] = {Bind<SetRelative>("action_set_relative")};

std::span<const NamedBuiltin> RelativeBuiltins() { return kRelative; }

// A new family joins here and in action_group.h.
const BuiltinFamily kFamilies[] = {
    RetiredBuiltins,          RelativeBuiltins,        Action_MoveBuiltins,     Action_InstanceBuiltins,
    Action_GameBuiltins,      Action_ResourceBuiltins, Action_SaveBuiltins,     Action_DrawBuiltins,
    Action_ParticleBuiltins,
};

}  // namespace

// Both members refer to the static tables above, so building the group again costs little and
// gives the same content.
BuiltinGroup Action_Group() { return {kActionGroup, kFamilies}; }

// Leaves the relative flag alone; at program start its initializer has already made it false.
void InitActionFunctions() {
  ActionParticles_Reset();
  BuiltinGroup_Register(Action_Group());
}

// The particle part forgets the stored system number and does not destroy the system that number
// named.
void Action_Reset() {
  g_relative = false;
  ActionParticles_Reset();
}

// Reading does not clear the flag, so several actions in a row can ask and get the same answer.
bool Action_GetRelative() { return g_relative; }

// The byte is reduced to a bool before it is stored: 0 gives false, while 1 and 2 both give true,
// and the answer is that bool and not the byte passed in.
bool Action_SetRelative(uint8_t flag) {
  g_relative = flag != 0;
  return g_relative;
}
