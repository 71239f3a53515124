/*
 * Connects error reports and the console to the running game through callbacks.
 * Runner_InstallErrorHooks hands over one set of hooks and a debugger sink; the functions defined
 * here look up the running event, the options and the debugger at the moment they are called, so
 * nothing has to be refreshed as the game goes on.
 */
#include "runner/error_hooks.h"

#include <string>

#include "core/event_names.h"
#include "core/events.h"
#include "core/instances.h"
#include "core/objects.h"
#include "core/options.h"
#include "core/run_state.h"
#include "core/timelines.h"
#include "graphics/window.h"
#include "input/input.h"
#include "net/debugger.h"
#include "runner/entry.h"
#include "script/console.h"
#include "script/errors.h"

namespace {
namespace error_hooks_local {
ErrorPlace RunningEvent() {
  ErrorPlace place;
  // Turns an index that starts at 0 into a count from one: index 0 is reported as action 1.
  place.action = g_Run.event_action + 1;
  if (g_Run.event_type == kEventTimelineMoment) {
    place.where =
        "at time step" + std::to_string(g_Run.event_number) + "\nof time line " + TimeLine_GetName(g_Run.event_object);
  } else {
    place.where =
        "of " + Event_Name(g_Run.event_type, g_Run.event_number) + "\nfor object " + Object_GetName(g_Run.event_object);
  }
  return place;
}

bool AbortOnEveryError() { return Options_Get().abort_on_error; }

// Only asks for the end: the room request makes the running step stop at its next check for a room
// change, and the posted quit ends the main loop when messages are pumped.
void EndGame() {
  g_Run.new_room = kNewRoomAbort;
  Main_PostQuit();
}

CVariableList* InstanceVariables(CObjInstance* instance) { return instance->variables.get(); }

void ToDebugger(const char* text) {
  if (Debug_WindowExists()) Debug_AddMessage(text);
  if (Debug_ServerStarted()) Debug_CollectOutput(text);
}
}  // namespace error_hooks_local
}  // namespace

void Runner_InstallErrorHooks() {
  ErrorHooks hooks;
  hooks.runningEvent = error_hooks_local::RunningEvent;
  hooks.abortOnEveryError = error_hooks_local::AbortOnEveryError;
  hooks.endGame = error_hooks_local::EndGame;
  hooks.leaveFullScreen = Display_EnsureWindowed;
  hooks.refreshDebugWindow = Debug_RefreshWindow;
  hooks.clearInput = IO_Clear;
  hooks.instanceVariables = error_hooks_local::InstanceVariables;
  Error_SetHooks(hooks);
  Console_SetDebuggerSink(error_hooks_local::ToDebugger);
}

void Runner_RemoveErrorHooks() {
  Error_SetHooks({});
  Console_SetDebuggerSink(nullptr);
}
