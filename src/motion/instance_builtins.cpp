// The instance family of the "Game.." group: creating, copying, changing and
// destroying instances, deactivating and activating them, transitions and
// sleep.
#include <cmath>
#include <cstdint>

#include "core/instance_commands.h"
#include "core/instances.h"
#include "core/objects.h"
#include "core/run_state.h"
#include "graphics/transitions.h"
#include "motion/game_builtins.h"
#include "script/bind.h"
#include "script/errors.h"
#include "script/targets.h"

namespace {

using arg::HalfFlag;
using arg::Other;
using arg::Rounded;
using arg::Self;

// Any text among the arguments is refused before anything is created.
double InstanceCreate(const ScriptValue& x, const ScriptValue& y, const ScriptValue& object) {
  if (x.IsString() || y.IsString() || object.IsString()) {
    Error_ReportRuntime(ErrorSeverity::kError, "instance_create( ) error: Illegal type");
    return -1;
  }
  CObjInstance* made = Instance_Create(ReadTruncated(object), float(ReadReal(x)), float(ReadReal(y)));
  return made ? made->id : -1;
}

double InstanceCopy(Self self, HalfFlag performEvent) {
  CObjInstance* copy = Instance_Copy(self, performEvent);
  return copy ? copy->id : -1;
}

void InstanceChange(Self self, Rounded object, HalfFlag performEvents) {
  // A missing object is reported even without a calling instance.
  if (self || !Object_Exists(object)) Instance_ChangeObject(self, object, performEvents);
}

void InstanceSprite(Self self, Rounded sprite) {
  if (self) Instance_SetSprite(self, sprite);
}

// The instance is of the object or of one of its descendants.
bool OfObject(const CObjInstance* i, int32_t object) {
  if (i->object_index == object) return true;
  const CObject* own = Object_Find(i->object_index);
  return own && own->HasAncestor(object);
}

// What instance_deactivate_object and instance_activate_object change: an
// instance (self, other or an id) for `one`, or the collected instances of
// all or of an object with its descendants for `each`.
template <typename Fn>
void ForTarget(int32_t target, CObjInstance* self, CObjInstance* other, bool deactivating, Fn&& change) {
  if (target == kInstanceSelf) {
    if (self) change(self);
    return;
  }
  if (target == kInstanceOther) {
    // Deactivating other asks nothing more of it; activating asks it be alive.
    if (other && (deactivating || !other->MarkedDead())) change(other);
    return;
  }
  if (target >= kObjectIndexLimit) {
    CObjInstance* i = Instance_FindByID(target);
    if (i && !i->MarkedDead() && i->deactivated != deactivating) change(i);
    return;
  }
  if (target != kInstanceAll && (target < 0 || !Object_Exists(target))) return;
  for (CObjInstance* i : deactivating ? Instance_CollectActive() : Instance_CollectDeactivated())
    if (target == kInstanceAll || OfObject(i, target)) change(i);
}

// The region built-ins' walk: every collected instance whose outside test
// differs from the inside flag.
template <typename Fn>
void ForRegion(float left, float top, float width, float height, bool inside, bool deactivating, Fn&& change) {
  const float right = left + width, bottom = top + height;
  for (CObjInstance* i : deactivating ? Instance_CollectActive() : Instance_CollectDeactivated())
    if (Instance_OutsideRegion(i, left, top, right, bottom) != inside) change(i);
}

void DeactivateAll(Self self, HalfFlag notMe) {
  for (CObjInstance* i : Instance_CollectActive()) Instance_Deactivate(i);
  if (notMe && self && !self->MarkedDead()) Instance_Activate(self);
}

void DeactivateObject(Self self, Other other, Rounded target) {
  ForTarget(target, self, other, true, Instance_Deactivate);
}

void DeactivateRegion(Self self, float left, float top, float width, float height, HalfFlag inside, HalfFlag notMe) {
  ForRegion(left, top, width, height, inside, true, Instance_Deactivate);
  if (notMe && self && !self->MarkedDead() && self->deactivated) Instance_Activate(self);
}

void ActivateAll() {
  for (CObjInstance* i : Instance_CollectDeactivated()) Instance_Activate(i);
}

void ActivateObject(Self self, Other other, Rounded target) {
  ForTarget(target, self, other, false, Instance_Activate);
}

void ActivateRegion(float left, float top, float width, float height, HalfFlag inside) {
  ForRegion(left, top, width, height, inside, false, Instance_Activate);
}

void Sleep(double seconds) { Time_Wait(Real_ToInt64(std::nearbyint(seconds * 1000.0))); }

}  // namespace

std::span<const NamedBuiltin> Motion_InstanceBuiltins() {
  static const NamedBuiltin kEntries[] = {
      Bind<InstanceCreate>("instance_create"),
      Bind<InstanceCopy>("instance_copy"),
      Bind<InstanceChange>("instance_change"),
      BindAs<Instance_Destroy, Self>("instance_destroy"),
      Bind<InstanceSprite>("instance_sprite"),
      Bind<Position_Destroy>("position_destroy"),
      BindAs<Position_Change, float, float, Rounded, HalfFlag>("position_change"),
      Bind<DeactivateAll>("instance_deactivate_all"),
      Bind<DeactivateObject>("instance_deactivate_object"),
      Bind<DeactivateRegion>("instance_deactivate_region"),
      Bind<ActivateAll>("instance_activate_all"),
      Bind<ActivateObject>("instance_activate_object"),
      Bind<ActivateRegion>("instance_activate_region"),
      BindAs<Transition_Define, Rounded, const char*>("transition_define"),
      BindAs<TransFunctionExists, Rounded>("transition_exists"),
      Bind<Sleep>("sleep"),
  };
  return kEntries;
}
