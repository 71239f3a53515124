/*
 * Connects the script runtime to the running game. World_InstallScriptHooks fills a table of
 * callbacks and installs it, then registers the native code table, the code-record lookup and the
 * run-time compiler. The helpers above it answer the runtime's questions about instances and code
 * records, and their instance look-ups pass over instances that are not live.
 */
#include "core/script_world.h"

#include "core/builtin_vars.h"

#include <algorithm>
#include <type_traits>

#include "core/code_chunks.h"
#include "core/events.h"
#include "core/game_data.h"
#include "core/instance_vars.h"
#include "core/instances.h"
#include "core/native_game.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "script/bytecode.h"
#include "script/code.h"
#include "script/compiler.h"
#include "script/world.h"

// The machine reads an instance's variables through its ScriptInstance part
// at the instance's own address.
static_assert(std::is_base_of_v<ScriptInstance, CObjInstance>);
// A vtable pointer would normally take the front of the object and push the ScriptInstance part
// off the shared address.
static_assert(!std::is_polymorphic_v<CObjInstance>);

namespace {
void Gather(int32_t target, PendingTargets pending, std::vector<CObjInstance*>& out) {
  out.clear();
  // This target reads the room's active list alone and returns before `pending` is considered;
  // with no room the result is empty.
  if (target == kInstanceAll) {
    if (g_Run.room) {
      for (CObjInstance* i : g_Run.room->active)
        if (i->IsLive()) out.push_back(i);
    }
    return;
  }
  CObject* object = Object_Find(target);
  if (!object) return;
  for (CObjInstance* i : object->AllInstances())
    if (i->IsLive()) out.push_back(i);
  if (pending == PendingTargets::kNone) return;
  // Instances changing into the object this step count too, once.
  auto add = [&](CObjInstance* i) {
    if (i->IsLive() && i->object_index == target && std::find(out.begin(), out.end(), i) == out.end()) {
      out.push_back(i);
    }
    return true;
  };
  PendingObjectChanges.ForEach(add);
  if (pending == PendingTargets::kObjectAndActivationChanges) PendingActivationChanges.ForEach(add);
}

CObjInstance* FindLive(int32_t id) {
  CObjInstance* one = Instance_FindByID(id);
  return one && one->IsLive() ? one : nullptr;
}

bool IsLive(const CObjInstance* instance) { return instance->IsLive(); }

bool FindCodeRecord(int index, IndexedCode* out) {
  const CodeRecord* record = Code_GetRecord(index);
  if (!record) return false;
  // A borrowed pointer: the record still owns the bytecode, so it must outlive this use.
  out->bytecode = record->code.get();
  out->name = record->name;
  out->source = std::string(GameData_DebugSourceText(index));
  out->lineTable = GameData_DebugLineTable(index);
  return true;
}
}  // namespace

void World_InstallScriptHooks() {
  // Starting from the current table keeps the entries that are not assigned below.
  ScriptWorld world = g_ScriptWorld;
  world.getVar = Instance_GetVar;
  world.setVar = Instance_SetVar;
  world.getTargetVar = Target_GetVar;
  world.setTargetVar = Target_SetVar;
  world.gather = Gather;
  world.findLive = FindLive;
  world.isLive = IsLive;
  world.stringCount = Strings_Count;
  world.string = Strings_Get;
  world.floatFieldOf = BuiltinVar_FloatFields();
  ScriptWorld_Install(world);
  const NativeGameHeader& native = NativeGame_Get();
  Code_SetNativeTable(native.code_table, native.code_count);
  Code_SetRecordLookup(FindCodeRecord);
  Event_SetCompiler(Compiler_CompileCode);
  Room_SetCompiler(Compiler_CompileCodeOrError);
}
