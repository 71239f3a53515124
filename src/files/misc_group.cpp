/*
 * Puts together the "Misc.." group from a fixed table of names and a list of handler families,
 * then registers it. The families of this layer and the core come from kFamilies; those of higher
 * layers are passed in by the caller, so this code need not depend on them. InitMiscFunctions is
 * the step that registers, while Files_MiscGroup only builds the group.
 */
#include "files/misc_group.h"

#include "core/misc_builtins.h"
#include "files/files.h"
#include "files/platform_services.h"

namespace {

// The rows stand in the group's fixed order, so sorting them or moving one changes what the group
// hands to the registration. A row holds no handler: those come from the families, so a name added
// here also needs one of them to handle it.
const BuiltinGroupName kMiscGroup[] = {
    {"event_inherited", 0},
    {"event_perform", 2},
    {"event_user", 1},
    {"event_perform_object", 3},
    // Left out when the runner's Steam flag is set.
    {"external_define", -1},
    {"external_call", -1},
    {"external_free", 1},
    {"external_define0", 3},
    {"external_call0", 1},
    {"external_define1", 4},
    {"external_call1", 2},
    {"external_define2", 5},
    {"external_call2", 3},
    {"external_define3", 6},
    {"external_call3", 4},
    {"external_define4", 7},
    {"external_call4", 5},
    {"external_define5", 3},
    {"external_call5", 6},
    {"external_define6", 3},
    {"external_call6", 7},
    {"external_define7", 3},
    {"external_call7", 8},
    {"external_define8", 3},
    {"external_call8", 9},
    {"window_handle", 0},
    {"show_debug_message", 1},
    {"show_debug_overlay", 1},
    {"set_program_priority", 1},
    {"set_application_title", 1},
    {"variable_global_exists", 1},
    {"variable_global_get", 1},
    {"variable_global_array_get", 2},
    {"variable_global_array2_get", 3},
    {"variable_global_set", 2},
    {"variable_global_array_set", 3},
    {"variable_global_array2_set", 4},
    {"variable_local_exists", 1},
    {"variable_local_get", 1},
    {"variable_local_array_get", 2},
    {"variable_local_array2_get", 3},
    {"variable_local_set", 2},
    {"variable_local_array_set", 3},
    {"variable_local_array2_set", 4},
    {"clipboard_has_text", 0},
    {"clipboard_set_text", 1},
    {"clipboard_get_text", 0},
    {"date_current_datetime", 0},
    {"date_current_date", 0},
    {"date_current_time", 0},
    {"date_create_datetime", 6},
    {"date_create_date", 3},
    {"date_create_time", 3},
    {"date_valid_datetime", 6},
    {"date_valid_date", 3},
    {"date_valid_time", 3},
    {"date_inc_year", 2},
    {"date_inc_month", 2},
    {"date_inc_week", 2},
    {"date_inc_day", 2},
    {"date_inc_hour", 2},
    {"date_inc_minute", 2},
    {"date_inc_second", 2},
    {"date_get_year", 1},
    {"date_get_month", 1},
    {"date_get_week", 1},
    {"date_get_day", 1},
    {"date_get_hour", 1},
    {"date_get_minute", 1},
    {"date_get_second", 1},
    {"date_get_weekday", 1},
    {"date_get_day_of_year", 1},
    {"date_get_hour_of_year", 1},
    {"date_get_minute_of_year", 1},
    {"date_get_second_of_year", 1},
    {"date_days_in_month", 1},
    {"date_days_in_year", 1},
    {"date_leap_year", 1},
    {"date_is_today", 1},
    {"date_year_span", 2},
    {"date_month_span", 2},
    {"date_week_span", 2},
    {"date_day_span", 2},
    {"date_hour_span", 2},
    {"date_minute_span", 2},
    {"date_second_span", 2},
    {"date_compare_datetime", 2},
    {"date_compare_date", 2},
    {"date_compare_time", 2},
    {"date_date_of", 1},
    {"date_time_of", 1},
    {"date_datetime_string", 1},
    {"date_date_string", 1},
    {"date_time_string", 1},
    {"date_set_timezone", 1},
    {"date_get_timezone", 0},
};

// A new family joins here and in misc_group.h.
const BuiltinFamily kFamilies[] = {
    Core_EventBuiltins,
    Core_VariableBuiltins,
    Files_DebugBuiltins,
    Files_DateBuiltins,
    Files_DesktopBuiltins,
};

}  // namespace

// One static vector serves all calls, and a later call rewrites it, so finish with one group
// before building the next. The entries of `higher` are copied, so the caller's array need only
// last until this returns.
BuiltinGroup Files_MiscGroup(std::span<const BuiltinFamily> higher) {
  // Kept for the group's lifetime: the registration reads them after this returns.
  static std::vector<BuiltinFamily> families;
  // Assigning starts the list afresh, so a repeated call does not pile families up: with one
  // higher family the list holds 5 + 1 = 6 entries each time.
  families.assign(std::begin(kFamilies), std::end(kFamilies));
  // The higher layers' families follow the built-in ones; with the default empty span nothing is
  // added.
  families.insert(families.end(), higher.begin(), higher.end());
  return {kMiscGroup, families};
}

// The group is registered as soon as it is built, before another call can rewrite the shared list.
void InitMiscFunctions(std::span<const BuiltinFamily> higher) { BuiltinGroup_Register(Files_MiscGroup(higher)); }
