// The object family of the "Resource.." group: object definitions read and
// changed by index. A missing object gives -1 to getters and leaves setters
// without effect; instances keep what they took from their definition.
#include "core/object_lists.h"
#include "core/objects.h"
#include "script/bind.h"
#include "script/console.h"
#include "script/errors.h"

namespace {

using arg::HalfFlag;
using arg::Rounded;
using arg::Truncated;

// Looks the object up on each call and passes it to the getter as const. Indices, depths and 0 or
// 1 flags are all widened to double here, and a missing object never reaches the getter.
template <typename Get>
double ValueOf(int32_t index, Get get) {
  const CObject* o = Object_Find(index);
  return o ? double(get(*o)) : -1.0;
}

double Sprite(Rounded index) {
  return ValueOf(index, [](const CObject& o) { return o.sprite_index; });
}
double Mask(Rounded index) {
  return ValueOf(index, [](const CObject& o) { return o.mask_index; });
}
double Parent(Rounded index) {
  return ValueOf(index, [](const CObject& o) { return o.parent_index; });
}
double Depth(Rounded index) {
  return ValueOf(index, [](const CObject& o) { return o.depth; });
}
// Gives exactly 1 or 0 whatever the bit's own value is, so a clear flag stays distinct from the -1
// of a missing object.
double Flag(int32_t index, int32_t bit) {
  return ValueOf(index, [bit](const CObject& o) { return (o.flags & bit) != 0 ? 1 : 0; });
}
double Solid(Rounded index) { return Flag(index, kObjectFlagSolid); }
double Visible(Rounded index) { return Flag(index, kObjectFlagVisible); }
double Persistent(Rounded index) { return Flag(index, kObjectFlagPersistent); }
double Physics(Rounded index) {
  return ValueOf(index, [](const CObject& o) { return o.uses_physics ? 1 : 0; });
}

// Climbs the linked chain above the object, so an object is not its own ancestor.
double IsAncestor(Rounded index, Rounded parent) {
  return ValueOf(index, [parent](const CObject& o) { return o.HasAncestor(parent) ? 1 : 0; });
}

void SetSprite(Rounded index, Rounded sprite) {
  if (CObject* o = Object_Find(index)) o->sprite_index = sprite;
}
void SetMask(Rounded index, Rounded mask) {
  if (CObject* o = Object_Find(index)) o->mask_index = mask;
}
// Touches only the given bit: with flags 5, switching bit 4 off gives 1 and switching bit 2 on
// gives 7.
void SetFlag(int32_t index, int32_t bit, bool on) {
  if (CObject* o = Object_Find(index)) o->flags = on ? o->flags | bit : o->flags & ~bit;
}
void SetSolid(Rounded index, HalfFlag on) { SetFlag(index, kObjectFlagSolid, on); }
void SetVisible(Rounded index, HalfFlag on) { SetFlag(index, kObjectFlagVisible, on); }
void SetPersistent(Rounded index, HalfFlag on) { SetFlag(index, kObjectFlagPersistent, on); }
void SetDepth(Rounded index, Truncated depth) {
  if (CObject* o = Object_Find(index)) o->depth = depth;
}

// The checks come before any write, so a refused parent leaves the old parent, the links and the
// lists as they were. A negative parent of any size is stored as -1, which detaches the object.
void SetParent(Truncated index, Truncated parent) {
  CObject* o = Object_Find(index);
  if (!o) return;
  if (parent < 0) {
    o->parent_index = -1;
  } else if (!Object_Exists(parent)) {
    return Error_ReportRuntime(ErrorSeverity::kError, "Setting a non-existing parent.");
  } else if (parent == index || Object_Find(parent)->HasAncestor(index)) {
    // If object 5 already descends from 3, giving 3 the parent 5 ends here, because 5 has 3 as an
    // ancestor. Naming the object itself needs its own test, as HasAncestor starts one level up.
    return Error_ReportRuntime(ErrorSeverity::kError, "Creating a cycle in the parent relation.");
  } else {
    o->parent_index = parent;
  }
  // Relinking has to come first: the lists are filled through Object_FindEventInherited, which
  // climbs the linked chain and does not read parent_index.
  Object_LinkParents();
  ObjectLists_Build();
}

void Delete(arg::Result result, Rounded index) {
  // Object_Delete only returns false for a missing index, so the script's error is raised here.
  // The result is written only after a deletion.
  if (!Object_Exists(index))
    return Error_ReportRuntime(ErrorSeverity::kError, "Trying to delete non-existing object.");
  Object_Delete(index);
  Return(result, 1);
}

// Only a handler the object has itself counts; its code stays.
void EventClear(Rounded index, Rounded type, Rounded number) {
  const CObject* o = Object_Find(index);
  if (o && o->GetEvent(type, number)) ObjectLists_Build();
}

void EventAdd(arg::Unused, arg::Unused, arg::Unused, arg::Unused) {
  g_DebugConsole->Output("object_event_add :: deprecated function\n");
}

}  // namespace

void Object_RegisterResourceFunctions() {
  // BindAs names the argument conversion for functions that take a plain integer; the wrappers
  // above state theirs in their parameter types.
  static const NamedBuiltin kFamily[] = {
      BindAs<Object_GetName, Rounded>("object_name"),
      BindAs<Object_Exists, Rounded>("object_exists"),
      BindAs<Object_GetName, Rounded>("object_get_name"),
      Bind<Sprite>("object_get_sprite"),
      Bind<Solid>("object_get_solid"),
      Bind<Visible>("object_get_visible"),
      Bind<Depth>("object_get_depth"),
      Bind<Persistent>("object_get_persistent"),
      Bind<Mask>("object_get_mask"),
      Bind<Parent>("object_get_parent"),
      Bind<Physics>("object_get_physics"),
      Bind<IsAncestor>("object_is_ancestor"),
      Bind<SetSprite>("object_set_sprite"),
      Bind<SetSolid>("object_set_solid"),
      Bind<SetVisible>("object_set_visible"),
      Bind<SetDepth>("object_set_depth"),
      Bind<SetPersistent>("object_set_persistent"),
      Bind<SetMask>("object_set_mask"),
      Bind<SetParent>("object_set_parent"),
      Bind<Object_Add>("object_add"),
      Bind<Delete>("object_delete"),
      Bind<EventClear>("object_event_clear"),
      Bind<EventAdd>("object_event_add"),
  };
  BuiltinFamily_Register(kFamily);
}
