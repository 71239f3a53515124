// Events a script runs itself. PerformEvent does the rest: the look-up up the
// parent chain, the nesting guard and the running event's publication.
#include "core/event_dispatch.h"
#include "core/events.h"
#include "core/instances.h"
#include "core/misc_builtins.h"
#include "core/objects.h"
#include "core/run_state.h"
#include "script/bind.h"

namespace {
namespace event_builtins_local {

using arg::Rounded;

// User event 0 is other-event 10.
constexpr int64_t kFirstUserEvent = 10;

void Perform(arg::Self self, arg::Other other, Rounded type, Rounded number) {
  Instance_PerformEvent(self, other, type, number);
}

void User(arg::Self self, arg::Other other, Rounded n) {
  // A huge n names no event rather than wrapping onto one.
  const int64_t subtype = int64_t(n) + kFirstUserEvent;
  if (subtype > kMaxEventSubtype) return;
  Instance_PerformEvent(self, other, kEventOther, int32_t(subtype));
}

void PerformObject(arg::Self self, arg::Other other, Rounded object, Rounded type, Rounded number) {
  PerformEvent(self, other, object, type, number);
}

// The running event as the parent of the object that defines it has it, so
// an inherited handler calling this reaches the grandparent.
void Inherited(arg::Self self, arg::Other other) {
  const CObject* object = Object_Find(g_Run.event_object);
  const CObject* parent = object ? object->Parent() : nullptr;
  if (parent) PerformEvent(self, other, parent->index, g_Run.event_type, g_Run.event_number);
}

const NamedBuiltin kEventBuiltins[] = {
    Bind<Inherited>("event_inherited"),
    Bind<Perform>("event_perform"),
    Bind<User>("event_user"),
    Bind<PerformObject>("event_perform_object"),
};

}  // namespace event_builtins_local
}  // namespace

std::span<const NamedBuiltin> Core_EventBuiltins() { return event_builtins_local::kEventBuiltins; }
