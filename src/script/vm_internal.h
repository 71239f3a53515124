// Shared between the pieces of the machine: its dispatch, value handlers,
// calls and stack, variable access and with-statements, errors and set-up.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "script/bytecode.h"
#include "script/convert.h"
#include "script/memory_manager.h"
#include "script/value.h"
#include "script/variables.h"
#include "script/vm.h"
#include "script/vm_plan.h"
#include "script/vm_verify.h"

// The values of self's variables and globals that calls of a script found,
// kept for its next call on the same self until nodes are forgotten.
struct VMKeptNodes {
  std::unique_ptr<ScriptValue*[]> values;  // by slot, with the spare; locals' stay vm::g_unfound
  CObjInstance* self = nullptr;
  uint64_t generation = 0;  // vm::g_nodeGeneration when they were found
};

namespace vm {

template <typename T>
inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
// An int item: the value in the slot's low half, its high half clear.
inline void PutInt(uint8_t* p, int32_t n) { Store<uint64_t>(p, uint32_t(n)); }

constexpr int SlotBytes(int type) {
  if (type == kVMVariable) return 16;
  return type > kVMString ? 0 : kVMSlotBytes;
}

inline ScriptValue* ValueAt(uint8_t* p) { return reinterpret_cast<ScriptValue*>(p); }

// Pushes a real value / string value (the block moves into it).
inline uint8_t* PushReal(uint8_t* sp, double d) {
  (new (sp -= 16) ScriptValue)->real = d;
  return sp;
}
inline uint8_t* PushStringValue(uint8_t* sp, char* text) {
  ScriptValue* v = new (sp -= 16) ScriptValue;
  v->kind = kKindString;
  v->text = text;
  return sp;
}

// Releases whatever an item of this type owns: the test in line, the release out of line.
[[gnu::noinline]] void FreeHeldItem(uint8_t* at, int type);
inline void FreeItem(uint8_t* at, int type) {
  if (type == kVMVariable ? !ValueAt(at)->IsReal() : type == kVMString && Load<char*>(at)) FreeHeldItem(at, type);
}

// The kind of the place holder an append's push leaves for the value of its
// variable: it owns nothing, so unwinding it releases nothing.
constexpr uint32_t kKindAppendHolder = 0x7F;

// The value a slot's cache holds until its variable is found (VMCaller::slotValues): of a kind no read of
// a planned step takes, so that the read's own kind test is the only one on its way, and the lookup waits
// for the cold side of a failed read (FoundSlot). Never written.
constexpr uint32_t kKindUnfound = 0x7E;
inline constexpr ScriptValue kUnfoundValue{kKindUnfound, {}};
// Known to the compiler, so that a read of it folds; read-only, as nothing may write it.
inline constexpr ScriptValue* g_unfound = const_cast<ScriptValue*>(&kUnfoundValue);

// x mod n on reals into *x: fmod exactly, without its long division when both are whole numbers in the int64 range
// (as counters mostly are), where fmod's result, exact, is the integers' remainder with the sign of x. A divisor of
// -1 is left to fmod (the most negative int64 divided by it traps), as is one near zero: false where the generic
// handlers report a division by zero.
inline bool RealMod(double l, double r, double* x) {
  int64_t a, b;
  if (WholeInt64(l, &a) && WholeInt64(r, &b) && uint64_t(b) + 1 > 1) {
    const int64_t q = a % b;
    *x = q == 0 ? std::copysign(0.0, l) : double(q);
    return true;
  }
  if (std::fabs(r) < 1e-10) return false;
  *x = std::fmod(l, r);
  return true;
}

// Shift of a 64-bit value by the low 8 bits of a count; 64 or more gives 0 (or -1 for shr of a negative value).
inline int64_t Shift64(int64_t value, int64_t count, bool left) {
  const unsigned n = unsigned(uint64_t(count) & 0xFF);
  if (n >= 64) return left ? 0 : (value < 0 ? -1 : 0);
  return left ? int64_t(uint64_t(value) << n) : value >> n;
}

// An int result at pc that left the int32 range or came from an index out of range: kIndexOutOfRange where the
// instruction makes an element index (VMPlan::IndexArithmetic), else `otherwise` (int arithmetic wraps, reals
// saturate).
[[gnu::cold, gnu::noinline]] int32_t IndexResult(const VMFrame* f, int32_t pc, int32_t otherwise);

// Handlers of the value instructions; each returns the new stack pointer.
uint8_t* DoConv(uint32_t word, uint8_t* sp, VMFrame* frame);
uint8_t* DoBinary(uint32_t word, uint8_t* sp, VMFrame* frame);  // and comparisons
uint8_t* DoUnary(uint32_t word, uint8_t* sp, VMFrame* frame);   // neg and not

// Copies a value's kind word and payload one by one: values are mostly written so just before, and one wide read of
// them would wait for those writes to reach the cache.
inline void MoveValue(void* to, const void* from) {
  uint32_t kind;
  uint64_t payload;
  std::memcpy(&kind, from, 4);
  std::memcpy(&payload, static_cast<const uint8_t*>(from) + 8, 8);
  std::memcpy(to, &kind, 4);
  std::memcpy(static_cast<uint8_t*>(to) + 8, &payload, 8);
}

// An item as a value (its block, if any, moves into it).
inline ScriptValue TakeItem(const uint8_t* at, int type) {
  ScriptValue v;
  switch (type) {
    case kVMDouble: v.real = Load<double>(at); break;
    case kVMFloat: v.real = Load<float>(at); break;
    case kVMInt: v.real = Load<int32_t>(at); break;
    case kVMLong: v.real = double(Load<int64_t>(at)); break;
    case kVMBool: v.real = at[0] ? 1.0 : 0.0; break;
    case kVMVariable: MoveValue(&v, at); break;
    case kVMString:
      v.kind = kKindString;
      v.text = Load<char*>(at);
      break;
    default: break;
  }
  return v;
}

// ---- Branch counting and errors (vm_setup.cpp) -------------------------------------

// Branches are counted down to the next pump of the window messages, every
// kPumpEvery branches; the count so far is worked out from the pumps done.
constexpr int64_t kPumpEvery = 4096;
extern int64_t g_branchesLeft;

// Takes `n` branches off the count while that leaves it above 0; false, the count untouched, where it would reach a
// pump. One subtraction in memory, its flags deciding: compilers otherwise load, subtract, store and test.
inline bool TakeBranches(int64_t n) {
#if defined(__x86_64__)
  asm goto("subq %1, %0\n\tjle %l[due]" : : "m"(g_branchesLeft), "er"(n) : "cc", "memory" : due);
  return true;
due:
#else
  if ((g_branchesLeft -= n) > 0) return true;
#endif
  g_branchesLeft += n;
  return false;
}
[[gnu::cold, gnu::noinline]] bool PumpDue(int64_t n);  // the count reached a pump: taken off and started again

// Takes `n` (1 or 2) branches off the count; true when that reaches a pump.
inline bool CountBranches(int64_t n) { return !TakeBranches(n) && PumpDue(n); }

void ShowStackOverflow(const char* name);

inline void Stop(VMFrame* f) {
  if (f->stopped) return;
  f->stopped = true;
  f->resumePc = f->pc;
  f->pc = f->view->codeSize;
}

// Pumps the window messages; a quit request seen there stops the run where it stands (f->pc: where it goes on).
[[gnu::cold, gnu::noinline]] void Pump(VMFrame* f);

// ---- Code set-up (vm_setup.cpp) -----------------------------------------------------

// Checks code not checked yet and plans it at its first run (loading binds variable and function operands after
// the load-time check, and the plan must see them bound); null (after a report) when it fails the check.
__attribute__((noinline)) const VMCodeInfo* CheckAndPlan(const VMBuffer* code, const char* name);

// The code's facts from the load-time check, and its plan, made now where they are not yet.
inline const VMCodeInfo* CheckedInfo(const VMBuffer* code, const char* name) {
  const VMCodeInfo* info = code->Info();
  if (!info) [[unlikely]] return CheckAndPlan(code, name);
  if (!info->Plan()) [[unlikely]] CheckAndPlan(code, name);
  return info;
}

// ---- Locals, stack areas and calls (vm_calls.cpp) -----------------------------------

// Kept for the whole process (never destroyed, so the lists never outlive the node pool). Each list comes with the
// cache of its values by the running code's local slots, and nodes of its own, which the call's locals take one by
// one at their first writes; the list links those in that order only when asked (VM_Locals), so that calls leave it
// alone.
struct LocalsEntry : CVariableList {
  LocalsEntry() : CVariableList(CVariableList::Locals{}) {}
  std::vector<ScriptValue*> values{g_unfound};  // the spare slot alone until the entry first grows
  std::vector<VariableNode> own;                // by slot, with the slot's id
  std::vector<int32_t> ownSlots;  // the slots of the first writtenCount taken in this call, in that order
  int32_t writtenCount = 0;
  int32_t linkedCount = 0;  // of those, linked into the list
  // Between calls the cache keeps the slots of the last script that had it (the script's kept nodes),
  // found for `self`: a call of it at the same depth then needs no copy of them. Forgetting all nodes
  // unbinds the entries not in use (those below g_localsBound).
  const VMKeptNodes* boundTo = nullptr;
  CObjInstance* self = nullptr;
};

// The entry's own node of local `slot`, written for the first time.
inline VariableNode* TakeOwnNode(LocalsEntry* e, int32_t slot) {
  e->ownSlots[size_t(e->writtenCount++)] = slot;
  VariableNode* n = &e->own[size_t(slot)];
  n->value = ScriptValue();
  return n;
}

extern uint64_t g_nodeGeneration;  // moved on by VM_ForgetAllNodes

// Nodes of self's variables or globals are no longer the cache's; the
// locals' own nodes stay, as a local has one only while the cache has it.
inline void ForgetNodes(LocalsEntry* e, size_t slots) {
  const void *own = e->own.data(), *end = e->own.data() + e->own.size();
  for (ScriptValue** v = e->values.data(); v < e->values.data() + slots; ++v)
    if (*v < own || *v >= end) *v = g_unfound;
}

// Self changed: the frame's nodes of self's variables are no longer its.
inline void VM_ForgetNodes(VMFrame* f) {
  LocalsEntry* e = static_cast<LocalsEntry*>(f->locals);
  ForgetNodes(e, size_t(f->view->slotCount));
  e->self = f->self;
}
// The pool's entries and past them one bound to nothing, so that a call
// finds its entry bound or not with no test of the pool's size.
extern std::vector<LocalsEntry*>& g_localsPool;
extern int g_localsInUse;
extern LocalsEntry* const* g_localsAt;  // g_localsPool's data

__attribute__((noinline)) void GrowLocalsPool();
__attribute__((noinline)) void GrowLocalsEntry(LocalsEntry* e, size_t slots);

// `slots`: the local slots of the code `view` shows, plus one spare so that the cache is never empty and its address
// is valid. The cache starts as `kept` (null: every variable found anew; else `slots` is even).
inline LocalsEntry* AcquireLocalSlots(size_t slots, const VMCodeView* view, ScriptValue* const* kept = nullptr) {
  if (g_localsInUse == int(g_localsPool.size()) - 1) GrowLocalsPool();
  LocalsEntry* e = g_localsPool[size_t(g_localsInUse)];
  if (e->values.size() < slots) GrowLocalsEntry(e, slots);
  for (int32_t i = 0; i < view->slotCount; ++i) e->own[size_t(i)].id = view->localIds[i];
  ScriptValue** values = e->values.data();
  if (kept) {
    // By pairs of fixed size, `slots` even: a call of memcpy costs more than a few slots.
    for (size_t i = 0; i < slots; i += 2) std::memcpy(static_cast<void*>(values + i), kept + i, 16);
  } else std::fill(values, values + slots, g_unfound);
  e->boundTo = nullptr;
  ++g_localsInUse;
  return e;
}

// An entry for a call of code whose kept nodes are `kept`, bound to them.
[[gnu::noinline]] LocalsEntry* BindLocals(const VMFrame* f, int32_t slots, VMKeptNodes* kept);

// The list of a called script whose plan has no local slots, shared and left empty: such a script takes a list of
// its own only when a generic write makes a local (PopVariable).
extern LocalsEntry& g_noLocals;

// The frame takes a list for code of `slots` local slots (with the spare), its cache starting from the nodes `kept`
// for the code, or shares the empty one.
inline void UseLocals(VMFrame* f, int32_t slots, VMKeptNodes* kept = nullptr) {
  LocalsEntry* e = &g_noLocals;
  if (slots > 1) {
    if (!kept) {
      e = AcquireLocalSlots(size_t(slots), f->view);
    } else if ((e = g_localsAt[g_localsInUse])->boundTo == kept && e->self == f->self) [[likely]] {
      ++g_localsInUse;
    } else {
      e = BindLocals(f, slots, kept);
    }
  }
  f->locals = e;
  f->slotValues = e->values.data();
}

[[gnu::noinline]] void ReleaseOwnValues(LocalsEntry* e);  // of the nodes written in the call
// The frame's list `locals`, the last taken from the pool, goes back.
inline void ReleaseLocals(CVariableList* locals) {
  --g_localsInUse;
  LocalsEntry* e = static_cast<LocalsEntry*>(locals);
  // The cache may point to nodes of the list's own.
  if (e->Count() > 0) e->Clear(), e->boundTo = nullptr;
  // Mostly reals, whose kinds one pass finds all clear; the locals' cache goes back to unfound.
  uint32_t kinds = 0;
  ScriptValue** values = e->values.data();
  const int32_t* slot = e->ownSlots.data();
  for (const int32_t* end = slot + e->writtenCount; slot < end; ++slot) {
    kinds |= e->own[size_t(*slot)].value.kind;
    values[*slot] = g_unfound;
  }
  if (kinds & kValueKindMask) [[unlikely]] ReleaseOwnValues(e);
  e->writtenCount = e->linkedCount = 0;
}

// One stack area per nesting level, kept for the next run at that level.
struct StackArea {
  std::unique_ptr<uint8_t[]> bytes;
  int32_t size = 0;
  VMFrame* outer = nullptr;  // the frame current when the run at this level began, current again when it ends
};
extern std::vector<StackArea> g_areas;
extern int g_nesting;

// Grows the frame's area so that `want` bytes are free below the stack pointer; false past the limit.
__attribute__((noinline)) bool GrowStack(VMFrame* f, int64_t want);

// Makes room for `need` more bytes below the stack pointer (plus headroom); false when that would pass the limit.
inline bool EnsureStack(VMFrame* f, int32_t need) {
  const int64_t want = int64_t(need) + kVMStackHeadroom;
  if (f->sp - f->stackBase >= want) return true;
  return GrowStack(f, want);
}

// Releases the items of the layout `node` from the stack pointer up.
uint8_t* Unwind(VMFrame* f, const VMCodeInfo* info, uint32_t node, uint8_t* sp);

// Leaves the innermost script: the caller resumes with `result` on top.
uint8_t* LeaveScript(VMFrame* f, const ScriptValue& result);
// Moves the running script's arguments, still where its call left them,
// into the argument slots (keeping the caller's in the room left for them).
[[gnu::cold, gnu::noinline]] void ArgumentsToSlots(VMFrame* f);
// Before a generic handler runs the instruction `word`: built-in variables (through their getters and setters),
// calls and with-statements may reach the slots.
[[gnu::cold, gnu::noinline]] void ArgumentsBefore(VMFrame* f, uint32_t word, const uint8_t* operand);
// Replaces the call's arguments by its result; the first `lent` (the last pushed) own nothing.
[[gnu::noinline]] void FreeArguments(uint8_t* from, uint8_t* last);
inline uint8_t* PutResult(uint8_t* sp, int argc, const ScriptValue& result, int lent = 0) {
  uint8_t* last = sp + 16 * size_t(unsigned(argc)) - 16;  // no sign extension of the counts
  // Arguments are mostly reals: the walk over them calls nothing, so it needs no saved registers.
  for (uint8_t* a = sp + 16 * size_t(unsigned(lent)); a <= last; a += 16) {
    if (!ValueAt(a)->IsReal()) [[unlikely]] {
      FreeArguments(a, last);
      break;
    }
  }
  MoveValue(last, &result);
  return last;
}
// A call of built-in `n` with `argc` arguments on the stack, replaced by its result. The first `lent` arguments (on
// top) own nothing (RunBuiltinCall: joined reals) and are not released.
uint8_t* CallBuiltin(VMFrame* f, int32_t n, int argc, uint8_t* sp, int lent = 0);
// Reads the entry of a built-in call step's function into the step: whether its direct form takes the call
// (VMStep::resultRef) and, when it has a handler, the registry's epoch (target2), so calls read neither again while
// the registry stays as it is (target2 0 where it has no handler or calls are traced).
[[gnu::cold]] void ResolveBuiltinCall(const VMStep& st);
// call: of a built-in, an extension function or a script.
uint8_t* Call(uint32_t word, const uint8_t* operand, uint8_t* sp, VMFrame* f);

// ---- Variables and with-statements (vm_access.cpp) ----------------------------------

__attribute__((noinline)) uint8_t* PushVariableGeneric(uint32_t word, const uint8_t* operand, uint8_t* sp, VMFrame* f);

uint8_t* PopVariable(uint32_t word, const uint8_t* operand, uint8_t* sp, VMFrame* f);

// A with-environment: a WithLoop on the stack, its array an engine block; popenv's loop runs in the dispatch.
uint8_t* PushEnv(uint32_t word, uint8_t* sp, VMFrame* f);

// Writes back the locals a step keeps in registers (VMFrame::held) where they lie.
void WriteBackHeld(VMFrame* f);

}  // namespace vm
