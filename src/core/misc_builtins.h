// Families of the "Misc.." group that bind the runner core's state: running
// events from a script and reaching variables by name.
#pragma once
#include <span>

#include "script/builtin_group.h"

// event_perform, event_user, event_perform_object, event_inherited.
std::span<const NamedBuiltin> Core_EventBuiltins();
// variable_global_* and variable_local_*.
std::span<const NamedBuiltin> Core_VariableBuiltins();
