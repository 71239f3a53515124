// Variable access of the generic handlers, and the machine's with-statement.
#include <utility>

#include "script/variable_names.h"
#include "script/vm_internal.h"
#include "script/vm_steps.h"
#include "script/world.h"

namespace vm {

// Fills the slot's entry in slotValues once its variable exists. While it doesn't, the answer is
// false and the entry stays as it was, so a later attempt searches again.
bool FindUnfound(VMFrame* f, int32_t slot) {
  const VMPlan* plan = f->view->info->Plan();
  const int32_t id = plan->LocalIds()[size_t(slot)];
  const VMPlace place = plan->SlotPlaces()[size_t(slot)];
  // A local the cache has no node of has no own node: a generic write may have made one.
  VariableNode* n = place == kPlaceLocal ? f->locals->Find(id) : NodeById(f, place, id);
  if (!n) return false;
  VMKeptNodes* k = f->view->kept;
  // The pointer is kept beyond this frame only when the kept set was made for the same self and
  // the same node generation; otherwise it could name another instance's node or a stale one.
  // Locals belong to the running code's own list, so they are left out.
  if (place != kPlaceLocal && k && k->self == f->self && k->generation == g_nodeGeneration)
    k->values[size_t(slot)] = &n->value;
  f->slotValues[slot] = &n->value;
  return true;
}

// Stops at the first operand whose FoundSlot answers true, so true doesn't mean that all four
// slots are found.
bool FoundSlots(VMFrame* f, const VMStep& st) {
  return FoundSlot(f, st.dest, st.destRef) || FoundSlot(f, st.left, st.leftRef) ||
         FoundSlot(f, st.right, st.rightRef) || FoundSlot(f, st.source, st.sourceRef);
}

VariableNode* NodeById(const VMFrame* f, VMPlace place, int32_t id) {
  if (place == kPlaceGlobal || (place == kPlacePlain && GlobalVar_IsDeclared(id))) return GlobalVar_List()->Find(id);
  ScriptInstance* self = Script_Instance(f->self);
  return self && self->variables ? self->variables->Find(id) : nullptr;
}

// The list is searched before a node is taken, because a generic write may already have made this
// local; a second node would split its value in two. f->locals must already be a LocalsEntry.
ScriptValue* MakeLocal(VMFrame* f, int32_t slot) {
  LocalsEntry* e = static_cast<LocalsEntry*>(f->locals);
  const int32_t id = f->view->localIds[slot];
  VariableNode* n = e->Find(id);
  return f->slotValues[slot] = &(n ? n : TakeOwnNode(e, slot))->value;
}

// Row and column are joined into one flat index and split again, so a column past the stride
// carries into the next row: row 1, column kArrayRowStride + 5 becomes row 2, column 5. False from
// the checks means the array is untouched, as when another value owns it and it has further
// references.
bool WriteGrown(ScriptValue* v, int32_t r, int32_t c, ScriptValue x) {
  if (v->array->owner != v && v->array->refCount != 1) return false;
  if (r == kIndexOutOfRange || c == kIndexOutOfRange) return false;
  const int64_t index = int64_t(r) * kArrayRowStride + c;
  if (index < 0 || index > INT32_MAX) return false;
  r = int32_t(index / kArrayRowStride), c = int32_t(index % kArrayRowStride);
  ScriptArray_Reserve(v->array, r, c);
  return PutElement(v, v->array->rows[r], c, x);
}

namespace {

struct Target {
  int32_t instance;
  int32_t index;
};

// The index, if there is one, lies above the instance, so it must come off first. An index of -1
// stands for a plain variable.
uint8_t* PopTarget(uint32_t word, VariableRef ref, uint8_t* sp, Target* t) {
  t->index = ref.Indexed() ? Load<int32_t>(sp) : -1;
  if (ref.Indexed()) sp += kVMSlotBytes;
  t->instance = ref.InstanceFromImmediate() ? VM_Immediate(word) : Load<int32_t>(sp);
  if (!ref.InstanceFromImmediate()) sp += kVMSlotBytes;
  if (ref.InstanceIsId()) t->instance += kFirstInstanceId;
  return sp;
}

// Reads variable `id` of the target into `v` or writes `v` there; in line, or a pop's write would be a call more.
[[gnu::always_inline]] inline bool AccessVariable(VMFrame* f, bool write, Target t, int32_t id, ScriptValue* v) {
  // Noone counts as success: a read leaves `v` as the caller set it up, and a write is dropped.
  if (t.instance == kInstanceNoone) return true;
  if (t.instance != kInstanceLocal) return World_AccessVar(write, t.instance, f->self, f->other, id, t.index, v);
  if (!write) return f->locals && VM_Locals(f)->Read(id, t.index, v);
  // Code without local slots takes a list of its own (a cache of the spare slot and one more) at its first.
  if (f->locals == &g_noLocals) UseLocals(f, 2);
  VM_Locals(f)->Write(id, t.index, v);
  return true;
}

// A write of variable `id` that failed or flagged a bad index, reported as a pop reports it.
[[gnu::cold, gnu::noinline]] void ReportWriteFailure(VMFrame* f, int32_t id) {
  const char* name = VariableName_FromID(id);
  if (ArrayIndexError.error)
    VM_FatalError(f, "Pop :: Execution Error - Variable index out of range %s", name ? name : "");
  else VM_FatalError(f, "Pop :: Execution Error - Variable set failed %s - read only variable?", name ? name : "");
}

// Sinks the top item below the next m.bytes bytes. With a 16-byte item and m.bytes 8, the 8 bytes
// slide up to sp and the item lands at sp + 8. The move is looked up at pc - 4 because pc is
// already past the instruction word.
uint8_t* StackMove(uint32_t word, uint8_t* sp, VMFrame* f) {
  const int size = SlotBytes(VM_Type2(word));
  const VMCodeInfo::Move& m = f->view->info->MoveAt(f->pc - 4);
  alignas(16) uint8_t saved[16];
  std::memcpy(saved, sp, size_t(size));
  std::memmove(sp, sp + size, size_t(m.bytes));
  std::memcpy(sp + m.bytes, saved, size_t(size));
  return sp + m.drop;
}

std::vector<CObjInstance*>& g_gathered = *new std::vector<CObjInstance*>;

}  // namespace

// The target is copied out before the value is built, since the value may overwrite its slots. A
// failed read still leaves one 16-byte item, so the stack layout holds.
uint8_t* PushVariableGeneric(uint32_t word, const uint8_t* operand, uint8_t* sp, VMFrame* f) {
  const VariableRef ref{Load<uint32_t>(operand)};
  Target t;
  sp = PopTarget(word, ref, sp, &t);
  sp -= 16;
  ScriptValue* v = new (sp) ScriptValue;
  ArrayIndexError.error = 0;
  if (!AccessVariable(f, false, t, ref.Id(), v)) {
    const char* name = VariableName_FromID(ref.Id());
    if (ArrayIndexError.error)
      VM_FatalError(f, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                    ArrayIndexError.row, ArrayIndexError.column, ArrayIndexError.rowCount, ArrayIndexError.rowLength,
                    t.instance, name ? name : "", ref.Id(), t.index);
    else
      VM_FatalError(f, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", t.instance, name ? name : "",
                    ref.Id(), t.index);
  }
  return sp;
}

uint8_t* PopVariable(uint32_t word, const uint8_t* operand, uint8_t* sp, VMFrame* f) {
  const int form = VM_Type1(word), type = VM_Type2(word);
  if (form == kVMImmediate) return StackMove(word, sp, f);
  const VariableRef ref{Load<uint32_t>(operand)};
  ScriptValue value;
  Target t;
  // The form tells where the value lies: above the target for kVMInt, below it for kVMVariable.
  if (form == kVMInt) value = TakeItem(sp, type), sp += SlotBytes(type);
  sp = PopTarget(word, ref, sp, &t);
  if (form == kVMVariable) value = TakeItem(sp, type), sp += SlotBytes(type);
  if (type == kVMFloat) {
    VM_FatalError(f, "Pop :: Execution Engine");
    return sp;
  }
  ArrayIndexError.error = 0;
  const bool written = AccessVariable(f, true, t, ref.Id(), &value);
  // Both are tested because a write may report success and still have flagged a bad index.
  if (!written || ArrayIndexError.error) ReportWriteFailure(f, ref.Id());
  ScriptValue_Free(&value);
  return sp;
}

void ReportBuiltinWrite(VMFrame* f, int32_t id, int32_t next) {
  f->pc = next;
  ReportWriteFailure(f, id);
}

static_assert(sizeof(WithLoop) == kVMEnvBytes);

uint8_t* PushEnv(uint32_t word, uint8_t* sp, VMFrame* f) {
  // Read first: the 32-byte environment built next covers this slot.
  const int32_t target = Load<int32_t>(sp);
  sp += kVMSlotBytes - kVMEnvBytes;
  WithLoop* env = new (sp) WithLoop{f->self, f->other, nullptr, {nullptr}};
  if (target == kInstanceLocal || target == kInstanceGlobal) {
    VM_FatalError(f, "Cannot use %s in with statement", target == kInstanceLocal ? "local" : "global");
    return sp;
  }
  int count;
  if (target == kInstanceAll || (target >= 0 && target < kFirstInstanceId)) {
    g_ScriptWorld.gather(target, PendingTargets::kObjectAndActivationChanges, g_gathered);
    const size_t c = g_gathered.size();
    // Of two, the second waits in the environment itself.
    if (c == 2) env->waiting = g_gathered[1];
    if (c > 2) env->cursor = (env->array = WithLoop_Array(g_gathered)) + c;
    // The environment already holds the old pair, so both can be replaced here; the old self
    // becomes other. With no instances neither changes.
    if (c > 0) f->other = std::exchange(f->self, g_gathered[c == 2 ? 0 : c - 1]);
    count = int(c);
    g_gathered.clear();
  } else {
    count = WithLoop_Begin(env, &f->self, &f->other, target);
  }
  // The offset counts 4-byte words from the instruction's start, and pc is already 4 past it:
  // offset 10 adds 36. The environment stays on the stack even when the body is skipped.
  if (count <= 0) f->pc += 4 * VM_BranchOffset(word) - 4;
  else VM_ForgetNodes(f);
  return sp;
}

}  // namespace vm
