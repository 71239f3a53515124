/*
 * Finds the handler for an event and runs it while the run globals name that event.
 * Instance_PerformEvent and Run_PerformEventAll both end in PerformEvent, which looks up the
 * handler, counts the nesting and calls CEvent::Execute. The globals of the outer event are put
 * back afterwards, so a handler that raises another event finds its own values again.
 */
#include "core/event_dispatch.h"

#include "core/events.h"
#include "core/instances.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "script/errors.h"

namespace {
int g_nesting = 0;
}  // namespace

int Event_NestingDepth() { return g_nesting; }

CEvent* Object_FindEvent(int32_t objectIndex, int type, int32_t subtype, int32_t* foundObject) {
  if (CObject* o = Object_Find(objectIndex)) return o->FindHandler(type, subtype, foundObject);
  return Object_FindEventInherited(objectIndex, type, subtype, foundObject);
}

bool PerformEvent(CObjInstance* self, CObjInstance* other, int32_t objectIndex, int type, int32_t subtype) {
  // While a room change is pending only persistent instances are created.
  if (g_Run.new_room != kNewRoomNone && !(type == 0 && self && self->persistent)) return false;
  int32_t found = objectIndex;
  CEvent* event = Object_FindEvent(objectIndex, type, subtype, &found);
  if (!event) return false;
  // With a limit of 32, the 33rd nested call is refused; that path takes its count back too, or
  // the depth would stay too high.
  if (++g_nesting > kMaxEventNesting) {
    Error_ReportRuntime(ErrorSeverity::kAbort,
                        "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    --g_nesting;
    return false;
  }
  int32_t savedObject = g_Run.event_object, savedNumber = g_Run.event_number, savedType = g_Run.event_type;
  // The object whose table holds the handler, perhaps an ancestor of objectIndex; event_inherited
  // continues from its parent.
  g_Run.event_object = found;
  g_Run.event_number = subtype;
  g_Run.event_type = type;
  event->Execute(self, other);
  --g_nesting;
  g_Run.event_object = savedObject;
  g_Run.event_number = savedNumber;
  g_Run.event_type = savedType;
  // The result of Execute is dropped, so a failed run still counts as handled.
  return true;
}

bool Instance_PerformEvent(CObjInstance* instance, CObjInstance* other, int type, int32_t subtype) {
  if (!instance) return false;
  return PerformEvent(instance, other, instance->object_index, type, subtype);
}

void Run_PerformEventAll(int type, int32_t subtype) {
  if (g_Run.new_room != kNewRoomNone || !g_Run.room) return;
  for (CObjInstance* i : g_Run.room->active) {
    if (!i->IsLive()) continue;
    PerformEvent(i, i, i->object_index, type, subtype);
  }
}
