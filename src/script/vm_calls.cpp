// Script and function calls, their records on the stack, the stack areas
// and the pool of locals.
#include <algorithm>
#include <memory>
#include <vector>

#include "script/code.h"
#include "script/console.h"
#include "script/function_registry.h"
#include "script/scripts.h"
#include "script/variable_names.h"
#include "script/vm_debug.h"
#include "script/vm_internal.h"
#include "script/vm_script_calls.h"
#include "script/vm_steps.h"
#include "script/world.h"

namespace vm {

std::vector<LocalsEntry*>& g_localsPool = *new std::vector<LocalsEntry*>{new LocalsEntry};
int g_localsInUse = 0;
int g_localsBound = 0;  // past the last entry bound since all nodes were last forgotten
LocalsEntry* const* g_localsAt = g_localsPool.data();

void GrowLocalsPool() {
  g_localsPool.insert(g_localsPool.end() - 1, new LocalsEntry);
  g_localsAt = g_localsPool.data();
}

void GrowLocalsEntry(LocalsEntry* e, size_t slots) {
  // Only between calls, while no list links the entry's nodes.
  e->values.resize(slots);
  e->own.assign(slots, VariableNode{nullptr, nullptr, ScriptValue(), 0, true});
  e->ownSlots.resize(slots);
}

LocalsEntry* BindLocals(const VMFrame* f, int32_t slots, VMKeptNodes* kept) {
  // The kept nodes start again, for calls on self in this generation.
  if (kept->self != f->self || kept->generation != g_nodeGeneration) {
    std::fill_n(kept->values.get(), slots, g_unfound);
    kept->self = f->self;
    kept->generation = g_nodeGeneration;
  }
  LocalsEntry* e = AcquireLocalSlots(size_t(slots), f->view, kept->values.get());
  e->boundTo = kept;
  e->self = f->self;
  g_localsBound = std::max(g_localsBound, g_localsInUse);
  return e;
}

void ReleaseOwnValues(LocalsEntry* e) {
  for (int32_t i = 0; i < e->writtenCount; ++i) ScriptValue_Free(&e->own[size_t(e->ownSlots[size_t(i)])].value);
}

LocalsEntry& g_noLocals = *new LocalsEntry;

std::vector<StackArea> g_areas;
int g_nesting = 0;

bool GrowStack(VMFrame* f, int64_t want) {
  StackArea& area = g_areas[size_t(f->level)];
  int64_t size = f->stackSize;
  while (size - (f->stackBase + f->stackSize - f->sp) < want) size += kVMStackStep;
  if (size > kVMMaxStackBytes) return false;
  std::unique_ptr<uint8_t[]> grown(new uint8_t[size_t(size)]);
  // The old contents end at the new top end, so distances from the top stay.
  const ptrdiff_t delta = (grown.get() + size) - (f->stackBase + f->stackSize);
  const size_t used = size_t(f->stackBase + f->stackSize - f->sp);
  if (used) std::memcpy(f->sp + delta, f->sp, used);
  f->sp += delta;
  // Each record points to its caller's, the last to where the run started.
  uint8_t** link = &f->callRecord;
  for (int depth = 0; depth < f->callDepth; ++depth, link = &reinterpret_cast<VMCallRecord*>(*link)->callRecord) {
    *link += delta;
    if (uint8_t*& args = reinterpret_cast<VMCallRecord*>(*link)->args) args += delta;
  }
  *link += delta;
  if (f->args) f->args += delta;
  area.bytes = std::move(grown);
  area.size = int32_t(size);
  f->stackBase = area.bytes.get();
  f->stackSize = area.size;
  return true;
}

uint8_t* Unwind(VMFrame* f, const VMCodeInfo* info, uint32_t node, uint8_t* sp) {
  while (node != VMCodeInfo::kEmpty && node != VMCodeInfo::kNone) {
    const VMCodeInfo::Node& n = info->At(node);
    switch (n.item) {
      case VMItem::kValue: ScriptValue_Free(ValueAt(sp)); break;
      case VMItem::kString: FreeItem(sp, kVMString); break;
      case VMItem::kEnv: WithLoop_End(std::launder(reinterpret_cast<WithLoop*>(sp)), &f->self, &f->other); break;
      default: break;
    }
    sp += VM_ItemBytes(n.item);
    node = n.below;
  }
  return sp;
}

bool g_callTargetsTraced = false;
CallTarget* g_callTargetAt = nullptr;

namespace {

// A table given up while call records may still point into it is kept
// until no run has any.
std::vector<std::vector<CallTarget>>& g_formerCallTargets = *new std::vector<std::vector<CallTarget>>;

// By script index, while the script table stays in generation g_callTargetsOf; room for every script is
// kept from the start, so that the views that call records point to never move.
std::vector<CallTarget>& g_callTargets = *new std::vector<CallTarget>;
uint64_t g_callTargetsOf = ~uint64_t(0);

// A new table, with room for `room` scripts at least.
void RenewCallTargets(const VMFrame* f, int32_t room) {
  if (g_nesting <= 1 && f->callDepth == 0) g_formerCallTargets.clear();
  if (!g_callTargets.empty()) g_formerCallTargets.push_back(std::move(g_callTargets));
  g_callTargets = std::vector<CallTarget>();
  g_callTargets.reserve(size_t(std::max({Script_Count(), room, 1})));
  g_callTargetAt = g_callTargets.data();
  g_ScriptCallTargetCount = 0;
  g_callTargetsOf = g_ScriptTableGeneration;
  g_callTargetsTraced = g_TraceVM;
}

}  // namespace

const CallTarget* FindCallTarget(VMFrame* f, int32_t index) {
  CScript* script = Script_Get(index);
  if (!script) {
    VM_FatalError(f, "call to non-existent script\n");
    return nullptr;
  }
  CCode* code = script->Code();
  const VMBuffer* bytecode = code ? code->Bytecode() : nullptr;
  if (!bytecode || bytecode->Size() <= 0) return nullptr;
  const VMCodeInfo* info = CheckedInfo(bytecode, code->Name().c_str());
  if (!info) return nullptr;
  if (g_callTargetsOf != g_ScriptTableGeneration || g_callTargetsTraced != g_TraceVM ||
      size_t(index) >= g_callTargets.capacity())
    RenewCallTargets(f, index + 1);
  if (g_callTargets.size() <= size_t(index)) {
    g_callTargets.resize(size_t(index) + 1);
    g_callTargetAt = g_callTargets.data();
    g_ScriptCallTargetCount = uint32_t(g_callTargets.size());
  }
  // Kept nodes are about to change or move: no entry's cache may take them for its own.
  for (LocalsEntry* e : g_localsPool) e->boundTo = nullptr;
  CallTarget& t = g_callTargets[size_t(index)];
  const VMPlan* plan = info->Plan();
  const int32_t locals = plan->LocalCount();
  t = {{bytecode, info, bytecode->Data(), plan->Steps(), plan->Places(), plan->PositionBase(), code->LineTable(),
        code->GetText(), code->Name().c_str(), bytecode->Size(), &t.kept, plan->LocalIds().data(), locals},
       script};
  t.localSlots = locals ? (locals + 2) & ~1 : 1;
  t.maxStack = info->MaxStack();
  t.argsInPlaceFrom = plan->ArgumentsInPlaceFrom();
  t.inPlace = plan->InPlaceMarks();
  if (t.inPlace) t.inPlaceArguments = plan->InPlaceArguments();
  constexpr int64_t kTraced = int64_t(1) << 62;
  t.enterRoom = g_TraceVM ? kTraced : t.maxStack + kVMStackHeadroom;
  t.inPlaceRoom = g_TraceVM ? kTraced : t.enterRoom + int64_t(sizeof(VMCallRecord));
  t.kept.values.reset(new ScriptValue*[size_t(t.localSlots)]);
  std::fill_n(t.kept.values.get(), t.localSlots, g_unfound);
  const auto& copies = plan->ArgumentCopies();
  if (!copies.empty()) t.copies = copies.data(), t.copiesEnd = copies.data() + copies.size();
  return &t;
}

uint8_t* CallScriptWithoutBytecode(VMFrame* f, int32_t index, int argc, uint8_t* sp) {
  ScriptValue result;
  const CScript* script = Script_Get(index);
  if (script && script->Native()) {
    f->sp = sp;
    Script_Run(index, f->self, f->other, argc, &result, ValueAt(sp));
  }
  return PutResult(sp, argc, result);
}

uint8_t* CallOverflow(VMFrame* f, int argc, uint8_t* sp) {
  sp = PutResult(sp, argc, ScriptValue());
  // The run ends here; the items on the stack have the layout after the call.
  ShowStackOverflow(f->runName);
  Stop(f);
  return sp;
}

void ScriptCallTrace(const CallTarget* target) {
  g_DebugConsole->Output("script call = %s\n", target->script->Name().c_str());
}

// The caller's argument slots a call moved aside, the innermost call's last.
std::vector<ScriptValue>& g_keptSlots = *new std::vector<ScriptValue>;

uint8_t* SlotsBack(const VMCallRecord* rec, int argCount) {
  const int32_t saved = rec->savedSlots, used = g_ArgumentSlotsUsed;
  for (int i = 0; i < used; ++i) ScriptValue_Free(&g_ArgumentSlots[i]);
  const size_t from = g_keptSlots.size() - size_t(saved);
  std::copy(g_keptSlots.begin() + ptrdiff_t(from), g_keptSlots.end(), g_ArgumentSlots);
  g_keptSlots.resize(from);
  for (int i = saved; i < used; ++i) new (&g_ArgumentSlots[i]) ScriptValue;
  g_ArgumentSlotsUsed = saved;
  return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(rec)) + sizeof(VMCallRecord) + 16 * argCount - 16;
}

uint64_t g_nodeGeneration = 0;

uint8_t* LeaveScript(VMFrame* f, const ScriptValue& result) { return ReturnFromScript(f, result); }

void ArgumentsToSlots(VMFrame* f) {
  // The run's own slots may have been written by anyone: they are counted once, when a call first moves them.
  if (!f->slotsCounted) f->slotsCounted = true, g_ArgumentSlotsUsed = Arguments_CountUsed();
  VMCallRecord* rec = reinterpret_cast<VMCallRecord*>(f->callRecord);
  const int32_t saved = rec->savedSlots = g_ArgumentSlotsUsed, argc = f->argCount;
  const uint8_t* args = f->args;
  // Only the caller's slots in use are kept; the others hold real 0.
  g_keptSlots.insert(g_keptSlots.end(), g_ArgumentSlots, g_ArgumentSlots + saved);
  for (int i = 0; i < argc; ++i) MoveValue(&g_ArgumentSlots[i], args + 16 * i);
  for (int i = argc; i < saved; ++i) new (&g_ArgumentSlots[i]) ScriptValue;
  g_ArgumentSlotsUsed = argc;
  f->args = nullptr;
}

void ArgumentsBefore(VMFrame* f, uint32_t word, const uint8_t* operand) {
  const uint8_t op = VM_Opcode(word);
  if ((op == kOpPush || op == kOpPop) && VM_Type1(word) == kVMVariable) {
    // A variable a script names has no getter or setter.
    if (VariableRef{Load<uint32_t>(operand)}.Id() >= kFirstUserVariableId) return;
  } else if (op != kOpCall && op != kOpPushEnv) {
    return;
  }
  ArgumentsToSlots(f);
}

void FreeArguments(uint8_t* from, uint8_t* last) {
  for (uint8_t* a = from; a <= last; a += 16) ScriptValue_Free(ValueAt(a));
}

uint8_t* CallBuiltin(VMFrame* f, int32_t n, int argc, uint8_t* sp, int lent) {
  ScriptValue result;
  FunctionEntry* entry = FunctionRegistry_Get(n);
  if (!entry) [[unlikely]] {
    VM_FatalError(f, "DoCall :: call to non-existent function %d", n);
  } else {
    if (g_TraceVM) [[unlikely]]
      g_DebugConsole->Output("func call = %s\n", entry->name);
    if (entry->handler) entry->handler(&result, f->self, f->other, argc, ValueAt(sp));
  }
  return PutResult(sp, argc, result, lent);
}

void ResolveBuiltinCall(const VMStep& st) {
  // A plan's steps are its own, and this one keeps what it read of the entry.
  VMStep& step = const_cast<VMStep&>(st);
  const FunctionEntry* e = FunctionRegistry_Get(st.destRef);
  const bool found = e && e->handler && !g_TraceVM;
  // At least one joined value an argument (the first of two may lie under them); a value kept by
  // reference only from a built-in that borrows.
  const bool direct = found && e->direct && e->least == st.target && e->most == st.target &&
                      (st.op == 0 || st.target > 0) && st.target <= kVMDirectMost && (!e->directKeeps || e->borrows);
  step.resultRef = direct ? kVMDirect : 0;
  step.target2 = found ? int32_t(g_FunctionTable.epoch) : 0;
}

uint8_t* Call(uint32_t word, const uint8_t* operand, uint8_t* sp, VMFrame* f) {
  const int32_t n = Load<int32_t>(operand);
  const int argc = uint16_t(VM_Immediate(word));
  if (n >= kFirstScriptFunction && n < kFirstExtensionFunction)
    return EnterScript(f, n - kFirstScriptFunction, argc, sp, StepAtPc(*f->view, f->pc), !VMDebug_Active());
  // Below 0 no built-in is found, and that is reported.
  if (n < kFirstScriptFunction) return CallBuiltin(f, n, argc, sp);
  // Nothing ran (no such function or no package): the result stays the zero real.
  ScriptValue result;
  if (!g_ScriptWorld.callExternal(n - kFirstExtensionFunction, argc, ValueAt(sp), &result)) {
    ScriptValue_Free(&result);
    result = ScriptValue();
  }
  return PutResult(sp, argc, result);
}

}  // namespace vm

CVariableList* VM_Locals(const VMFrame* frame) {
  if (!frame || !frame->locals) return nullptr;
  if (frame->held) vm::WriteBackHeld(const_cast<VMFrame*>(frame));
  vm::LocalsEntry* e = static_cast<vm::LocalsEntry*>(frame->locals);
  while (e->linkedCount < e->writtenCount) e->Link(&e->own[size_t(e->ownSlots[size_t(e->linkedCount++)])]);
  return e;
}

int VM_LocalsInUse() { return vm::g_localsInUse; }

const VMCallRecord* VM_CallRecord(const VMFrame* frame, int depth) {
  if (!frame || depth < 0 || depth >= frame->callDepth) return nullptr;
  const uint8_t* at = frame->callRecord;
  for (int i = 0; i < depth; ++i) at = reinterpret_cast<const VMCallRecord*>(at)->callRecord;
  return reinterpret_cast<const VMCallRecord*>(at);
}

void VM_ForgetAllNodes() {
  ++vm::g_nodeGeneration;
  for (int i = 0; i < vm::g_localsInUse; ++i) {
    vm::LocalsEntry* e = vm::g_localsPool[size_t(i)];
    vm::ForgetNodes(e, e->values.size());
  }
  for (int i = vm::g_localsInUse; i < vm::g_localsBound; ++i) vm::g_localsPool[size_t(i)]->boundTo = nullptr;
  vm::g_localsBound = vm::g_localsInUse;
}
