// Motion, paths and motion planning: the built-in groups and families this
// subsystem registers, and its grids.
#pragma once
#include <cstdint>

#include "core/game_data.h"
#include "core/paths.h"
#include "motion/grids.h"

void InitGameFunctions();
// What a game leaves in motion planning and game saving: no grids, the start
// potential-field settings, no queued load.
void Motion_Reset();
// The path family of the "Resource.." group, registered after the families
// before it.
void Path_RegisterResourceFunctions();
