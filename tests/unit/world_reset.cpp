/*
 * Puts the process-wide state that unit tests share back to known values, before and after each
 * test. World_Reset and World_Clear empty the same script tables and switches through the smaller
 * resets, but differ in what they leave: the first gives errors that don't end the process, no
 * message pump and the built-in tables the setup asks for, the second ending errors and the
 * runner's pump. Objects_Reset and Rooms_Reset clear the layers above, which the derived fixtures
 * add inside the world's own reset and clear.
 */
#include "unit/world_reset.h"

#include <cstdlib>

#include "audio/audio.h"
#include "core/builtin_vars.h"
#include "core/code_chunks.h"
#include "core/game_info.h"
#include "core/instance_vars.h"
#include "core/instances.h"
#include "core/object_lists.h"
#include "core/objects.h"
#include "core/precise.h"
#include "core/rooms.h"
#include "core/tiles.h"
#include "core/timelines.h"
#include "ext/extensions.h"
#include "files/files.h"
#include "graphics/display.h"
#include "input/input.h"
#include "runner/entry.h"
#include "runner/reset.h"
#include "runner/runner_flags.h"
#include "runner/startup.h"
#include "script/console.h"
#include "script/constants.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/variable_names.h"
#include "script/variables.h"
#include "script/vm.h"

void Switches_Reset() {
  g_RunnerFlags.Reset();
  g_AudioSwitches.Reset();
  g_InputSwitches.Reset();
  g_ExtSwitches.Reset();
  g_GraphicsSwitches.Reset();
  Files_SetProgramsAllowed(false);
}

void BuiltinVars_Unregister() {
  BuiltinVar_Clear();
  BuiltinVar_SetArgumentSlots({});
  InstanceVar_SetBuiltins(nullptr, 0);
  VariableName_SetBuiltinLookups({nullptr, nullptr});
}

void Functions_Reset() {
  FunctionRegistry_Free();
  FunctionRegistry_SetScriptLookup(nullptr);
  FunctionRegistry_SetExtensionLookups(nullptr, nullptr);
}

void World_Reset(const WorldSetup& setup) {
  // The last argument replaces a value already in the environment. Without noDialogs the variable
  // is left as it was, not cleared.
  if (setup.noDialogs) setenv("TARNWICKE_NO_DIALOGS", "1", 1);
  Runner_InstallWorld();
  VM_Init();
  Runner_ResetState();
  Switches_Reset();
  Error_SetFatalEndsProcess(false);
  VM_SetMessagePump(nullptr);
  g_ShowErrors = setup.showErrors;
  g_TraceVM = false;
  g_UseVM = true;
  Error_ResetForTests();
  GlobalVar_Init();
  Constant_ResetResourceLookups();
  if (setup.builtinConstants) Constant_RegisterBuiltins();
  // Always cleared first, so a setup without built-in variables doesn't inherit the table or
  // look-ups of an earlier test.
  BuiltinVars_Unregister();
  if (setup.builtinVariables) BuiltinVar_RegisterAll();
  Functions_Reset();
}

void World_Clear() {
  Runner_ResetState();
  Functions_Reset();
  Constant_ResetResourceLookups();
  BuiltinVars_Unregister();
  Error_ResetForTests();
  g_ShowErrors = true;
  g_TraceVM = false;
  g_UseVM = true;
  Error_SetFatalEndsProcess(true);
  // Undoes the null pump of World_Reset, so code that runs after the fixture has the runner's own
  // again.
  VM_SetMessagePump(Main_ProcessMessages);
  Console_SetOutputFile("");
  Console_SetDebugOutputFile("");
  Switches_Reset();
  Runner_InstallWorld();
  VM_Init();
}

void Objects_Reset() {
  Instance_DestroyAll();
  Room_SetLastInstanceId(100000);
  g_DispatchStamp = 0;
  Object_Clear();
  TimeLine_Clear();
  ObjectLists_Free();
  Code_Clear();
  PendingDepthChanges.Clear();
  PendingObjectChanges.Clear();
  PendingActivationChanges.Clear();
  Instance_SetSpriteLookup(nullptr);
  Precise_SetMaskLookup(nullptr);
  Instance_SetPhysicsHooks({});
  Instance_OverrideSlotCount(-1);
  InstanceVar_SetCurrentInstancesLookup(nullptr);
}

void Rooms_Reset() {
  Room_Clear();
  GameInfo_Reset();
  Room_SetBackgroundSizeLookup(nullptr);
  Room_SetLastTileId(10000000);
}
