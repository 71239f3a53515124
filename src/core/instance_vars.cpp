/*
 * Reads and writes variables by number, on one instance or on those a target number names. Ids
 * below 10000 go to an installed table of accessors, the rest to the instance's own variable
 * store. A read takes the first live instance that fits, while a write first collects every
 * instance named and then goes through them. The table and the look-up of the current instance
 * list are shared by all calls and must be installed before built-in variables and the "all"
 * target work.
 */
#include "core/instance_vars.h"

#include <algorithm>
#include <vector>

#include "core/instances.h"
#include "core/objects.h"
#include "script/variables.h"

namespace {
const BuiltinVarAccess* g_builtins = nullptr;
uint32_t g_builtinCount = 0;
CurrentInstancesLookup g_currentInstances = nullptr;

constexpr int32_t kFirstUserVariable = 10000;

// Every write of x or speed comes through here: a load, not a call.
BuiltinVarAccess Builtin(int32_t id) { return uint32_t(id) < g_builtinCount ? g_builtins[id] : BuiltinVarAccess{}; }

InstanceList* CurrentInstances() { return g_currentInstances ? g_currentInstances() : nullptr; }

// The instances a target names for writing, in the order they are written.
// Collected first, so that a write cannot disturb the walk.
bool Targets(int32_t target, std::vector<CObjInstance*>& out) {
  if (target == kInstanceAll) {
    if (InstanceList* list = CurrentInstances()) {
      for (CObjInstance* i : *list)
        if (i->IsLive()) out.push_back(i);
    }
    return true;
  }
  if (target >= kObjectIndexLimit) {
    CObjInstance* i = Instance_FindByID(target);
    // By id only dead instances are left out, where the other targets ask for live ones, so a
    // deactivated instance can still be written through its id.
    if (i && !i->MarkedDead()) out.push_back(i);
    return true;
  }
  if (target >= 0) {
    if (CObject* o = Object_Find(target)) {
      for (CObjInstance* i : o->AllInstances())
        if (i->IsLive()) out.push_back(i);
    }
    // Instances changing into the object this step are not in its lists yet.
    PendingObjectChanges.ForEach([&](CObjInstance* i) {
      if (i->IsLive() && i->object_index == target) out.push_back(i);
      return true;
    });
    return true;
  }
  return false;
}

CObjInstance* FirstPendingOf(const PendingInstanceList& list, int32_t object) {
  CObjInstance* found = nullptr;
  list.ForEach([&](CObjInstance* i) {
    if (i->IsLive() && i->object_index == object) found = i;
    // The callback's result says whether to go on, so the walk ends at the first match.
    return found == nullptr;
  });
  return found;
}
}  // namespace

// Keeps the pointer, not a copy. A null table or a negative count gives a count of 0, so Builtin
// never indexes a missing table.
void InstanceVar_SetBuiltins(const BuiltinVarAccess* table, int32_t count) {
  g_builtins = table;
  g_builtinCount = table ? uint32_t(std::max(count, 0)) : 0;
}

void InstanceVar_SetCurrentInstancesLookup(CurrentInstancesLookup lookup) { g_currentInstances = lookup; }

bool Instance_GetVar(CObjInstance* instance, int32_t id, int32_t arrayIndex, ScriptValue* out) {
  if (!instance) return false;
  // 9999 still goes to the table and 10000 to the instance's store; negative ids land on the table
  // side and fail there.
  if (id < kFirstUserVariable) {
    BuiltinVarAccess access = Builtin(id);
    return access.get && access.get(instance, arrayIndex, out);
  }
  return instance->variables && instance->variables->Read(id, arrayIndex, out);
}

bool Instance_SetVar(CObjInstance* instance, int32_t id, int32_t arrayIndex, ScriptValue* value) {
  if (!instance) return false;
  if (id < kFirstUserVariable) {
    BuiltinVarAccess access = Builtin(id);
    if (!access.set) return false;
    // A setter that refuses a value has reported why itself; the write is
    // dealt with and the code goes on.
    access.set(instance, arrayIndex, value);
    return true;
  }
  // An instance without a variable store drops the value, and the write still counts as dealt
  // with.
  if (instance->variables) instance->variables->Write(id, arrayIndex, value);
  return true;
}

bool Instance_GetVarByID(int32_t instanceId, int32_t id, int32_t arrayIndex, ScriptValue* out) {
  CObjInstance* i = Instance_FindByID(instanceId);
  if (!i || i->MarkedDead()) return false;
  return Instance_GetVar(i, id, arrayIndex, out);
}

bool Object_GetVarOfFirstInstance(int32_t object, int32_t id, int32_t arrayIndex, ScriptValue* out) {
  if (CObject* o = Object_Find(object)) {
    for (CObjInstance* i : o->AllInstances())
      if (i->IsLive()) return Instance_GetVar(i, id, arrayIndex, out);
  }
  CObjInstance* i = FirstPendingOf(PendingObjectChanges, object);
  // An activated instance is live at once but joins the object's lists only at the next flush, so
  // it is looked for here.
  if (!i) i = FirstPendingOf(PendingActivationChanges, object);
  return i && Instance_GetVar(i, id, arrayIndex, out);
}

// Sorts target numbers as Targets does but needs no list, since the first live instance is enough
// for a read.
bool Target_GetVar(int32_t target, int32_t id, int32_t arrayIndex, ScriptValue* out) {
  if (target == kInstanceAll) {
    if (InstanceList* list = CurrentInstances()) {
      for (CObjInstance* i : *list)
        if (i->IsLive()) return Instance_GetVar(i, id, arrayIndex, out);
    }
    return false;
  }
  if (target >= kObjectIndexLimit) return Instance_GetVarByID(target, id, arrayIndex, out);
  if (target >= 0) return Object_GetVarOfFirstInstance(target, id, arrayIndex, out);
  return false;
}

bool Target_SetVar(int32_t target, int32_t id, int32_t arrayIndex, ScriptValue* value) {
  std::vector<CObjInstance*> chosen;
  if (!Targets(target, chosen)) return false;
  bool result = true;
  // A failed write does not stop the loop. Failure depends on the id having a setter and not on
  // the instance, so the last result speaks for all of them.
  for (CObjInstance* i : chosen) result = Instance_SetVar(i, id, arrayIndex, value);
  return result;
}

bool Target_SetSlotElement(int32_t target, int32_t slot, int32_t arrayIndex, ScriptValue* value) {
  std::vector<CObjInstance*> chosen;
  if (!Targets(target, chosen)) return false;
  for (CObjInstance* i : chosen) {
    // Slot counts are checked for each instance, as they may differ. The call still returns true
    // when every instance was skipped.
    if (slot >= 0 && slot < i->SlotCount()) ScriptValue_SetElement(&i->slots[slot], value, arrayIndex);
  }
  return true;
}
