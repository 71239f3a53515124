// The game-data message: the code, objects, scripts and names the debugger
// shows, with the handles breakpoints are placed by.
#include <string>

#include "core/builtin_vars.h"
#include "core/events.h"
#include "core/objects.h"
#include "net/debug_wire.h"
#include "script/bytecode.h"
#include "script/code.h"
#include "script/function_registry.h"
#include "script/scripts.h"
#include "script/variable_names.h"
#include "script/vm.h"
#include "script/vm_debug.h"

namespace {

// U32 sends the low byte first, so a tag's letters arrive in reverse: 0x5645525F goes out as the
// bytes 5F 52 45 56.
constexpr uint32_t kTagVersion = 0x5645525F;  // "VER_"
constexpr uint32_t kTagCode = 0x434F4445;     // "CODE"
constexpr uint32_t kTagObjects = 0x4F424A5F;  // "OBJ_"
constexpr uint32_t kTagScripts = 0x53435254;  // "SCRT"
constexpr uint32_t kTagNames = 0x46554E43;    // "FUNC"
// The event types the message lists for each object.
constexpr int kListedEventTypes = 11;

// Gives null both for missing code and for code without bytecode, so the callers below pass the
// result straight on to VMDebug_CodeHandle.
const VMBuffer* BytecodeOf(const CCode* code) { return code ? code->Bytecode() : nullptr; }

}  // namespace

void Debug_WriteGameCode(DebugWriter& w) {
  // This count is written ahead and not patched later, so it must equal the number of entries the
  // walk over NextListed yields.
  w.I32(Code_ListCount());
  for (CCode* c = Code_ListHead(); c; c = c->NextListed()) {
    w.I32(c->Index());
    w.String(c->Name());
    // Compiled game code has no bytecode: an empty block.
    const VMBuffer* b = c->Bytecode();
    w.Block(b ? b->Data() : nullptr, b ? size_t(b->Size()) : 0);
  }
}

void Debug_WriteObjects(DebugWriter& w) {
  // Indices without an object are skipped, so the count is known only after the loop: its place is
  // held with a zero and patched at the end.
  const size_t at = w.Position();
  w.U32(0);
  uint32_t count = 0;
  for (int32_t i = 0; i < Object_Count(); ++i) {
    const CObject* o = Object_Find(i);
    if (!o) continue;
    ++count;
    w.I32(o->index);
    w.I32(o->flags);
    w.I32(o->sprite_index);
    w.I32(o->mask_index);
    w.I32(o->depth);
    w.I32(o->parent_index);
    w.String(o->Name());
    // A type without events still writes its zero count. The type number itself is not sent, so a
    // reader tells the types apart by their order.
    for (int type = 0; type < kListedEventTypes; ++type) {
      const size_t countAt = w.Position();
      w.U32(0);
      uint32_t events = 0;
      o->ForEachEvent(type, [&](int32_t subtype, const CEvent* e) {
        // An event without code is left out before it is counted, which keeps the patched count
        // equal to the entries that follow it.
        if (!e || !e->Code()) return;
        ++events;
        w.I32(subtype);
        w.I32(e->Code()->Index());
        w.U32(VMDebug_CodeHandle(BytecodeOf(e->Code())));
        w.String(e->Code()->Name());
      });
      w.PatchU32(countAt, events);
    }
  }
  w.PatchU32(at, count);
}

void Debug_WriteScripts(DebugWriter& w) {
  const size_t at = w.Position();
  w.U32(0);
  uint32_t count = 0;
  for (int32_t i = 0; i < Script_Count(); ++i) {
    const CScript* s = Script_Get(i);
    if (!s || s->CodeIndex() < 0) continue;
    ++count;
    w.I32(s->CodeIndex());
    w.U32(VMDebug_CodeHandle(BytecodeOf(s->Code())));
    w.String(s->Name());
  }
  w.PatchU32(at, count);
}

void Debug_WriteNames(DebugWriter& w) {
  const int functions = FunctionRegistry_Count();
  w.I32(functions);
  for (int i = 0; i < functions; ++i) {
    const FunctionEntry* f = FunctionRegistry_Get(i);
    // A missing entry still sends an empty string: the count is already out, and a name's place in
    // the list is its function index.
    w.String(f ? f->name : "");
  }
  const int builtins = BuiltinVar_Count();
  w.I32(builtins);
  for (int i = 0; i < builtins; ++i) w.String(BuiltinVar_GetName(i));
  const int names = VariableName_Count();
  w.I32(names);
  for (int i = 0; i < names; ++i) {
    const char* name = VariableName_FromID(kFirstUserVariableId + i);
    w.I32(VariableName_Find(name));
    w.String(name);
  }
  const int64_t strings = VM_DataStringCount();
  w.U32(kDebugStringTableHandle);
  w.U32(uint32_t(strings));
  for (int64_t i = 0; i < strings; ++i) {
    // The handle is the base plus the string's index, so string 3 is sent as
    // kDebugStringHandleBase + 3.
    w.U32(kDebugStringHandleBase + uint32_t(i));
    w.String(VM_StringOperand(uint32_t(i)));
  }
}

// No section carries a byte length. A reader finds the next tag only by reading the section before
// it to its end, so the order and layout of the sections must stay as they are.
void Debug_WriteGameData(DebugWriter& w) {
  w.U32(0xBE11C0DEu);
  w.U32(44);
  w.U32(2);
  w.U32(kTagVersion);
  w.U32(1);
  w.U32(kTagCode);
  Debug_WriteGameCode(w);
  w.U32(kTagObjects);
  Debug_WriteObjects(w);
  w.U32(kTagScripts);
  Debug_WriteScripts(w);
  w.U32(kTagNames);
  Debug_WriteNames(w);
}
