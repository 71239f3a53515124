// What the action handlers share: values taken relative to self's while the
// relative flag is set, and the report of a misuse.
#pragma once

#include "actions/actions.h"
#include "script/errors.h"

// The value, plus base while the relative flag is set.
inline float Relative(float value, float base) { return Action_GetRelative() ? base + value : value; }

// Misuse is reported, not fatal; the action then does nothing more.
inline void Action_Report(const char* message) { Error_ReportRuntime(ErrorSeverity::kError, message); }
