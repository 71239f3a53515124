// Script calls and returns, inlined into the dispatch loop's call and
// return steps; Call and LeaveScript (vm_internal.h) run them for the
// generic handlers.
#pragma once
#include <cstdint>
#include <vector>

#include "script/scripts.h"
#include "script/vm_internal.h"
#include "script/vm_steps.h"

namespace vm {

// What a call of a script needs of it, found once while the script table
// stays as it is; a call would otherwise walk script, code, bytecode and
// check in turn, each a load waiting for the one before.
struct CallTarget {
  // What the frame takes of the code, each otherwise a load or two away;
  // view.info null: not found yet.
  VMCodeView view{};
  CScript* script = nullptr;
  // The plan's local slots plus the locals cache's spare one, made even
  // (AcquireLocalSlots copies pairs): the count is otherwise three loads away.
  int32_t localSlots = 0;
  int32_t maxStack = 0;
  int32_t argsInPlaceFrom = 0;  // VMPlan::ArgumentsInPlaceFrom
  const VMLeaf* leaf = nullptr;  // VMPlan::Leaf
  const VMBaseCase* baseCase = nullptr;  // VMPlan::BaseCase
  mutable VMKeptNodes kept;  // view.kept
};

// By script index, while the script table stays in generation
// g_callTargetsOf; room for every script is kept from the start, so that
// the views that call records point to never move.
extern std::vector<CallTarget>& g_callTargets;
extern uint64_t g_callTargetsOf;
// g_callTargets' elements, a load on the call's path where the vector's
// data is two; their count is g_ScriptCallTargetCount.
extern CallTarget* g_callTargetAt;

// A new table, with room for `room` scripts at least.
[[gnu::noinline]] void RenewCallTargets(const VMFrame* f, int32_t room);
// The target of a call of script `index`; null, after reporting anything
// to report, when the call has nothing to run and yields 0.
[[gnu::noinline]] const CallTarget* FindCallTarget(VMFrame* f, int32_t index);
// A script without bytecode: a compiled body runs through the script
// table; anything else yields 0.
[[gnu::noinline]] uint8_t* CallScriptWithoutBytecode(VMFrame* f, int32_t index, int argc, uint8_t* sp);
// A call past the limits: its arguments give way to 0 and the run stops.
[[gnu::cold, gnu::noinline]] uint8_t* CallOverflow(VMFrame* f, int argc, uint8_t* sp);
[[gnu::cold, gnu::noinline]] void ScriptCallTrace(const CallTarget* target);

TW_STEP_INLINE const CallTarget* CallTargetOf(VMFrame* f, int32_t index) {
  if (uint32_t(index) < g_ScriptCallTargetCount) [[likely]] {
    const CallTarget& t = g_callTargetAt[index];
    if (t.view.info && t.view.code->Info() == t.view.info) [[likely]] return &t;
  }
  return FindCallTarget(f, index);
}

// Releases `count` values from `v` on (reals own nothing).
TW_STEP_INLINE void ReleaseValues(ScriptValue* v, int count) {
  for (int i = 0; i < count; ++i) ScriptValue_Free(&v[i]);
}

// Whether a call of the target may be worked out where it stands: whatever
// the call would report (a trace, the depth or stack limits) or read without
// self is left to the call itself.
TW_STEP_INLINE bool WorkedOutHere(const VMFrame* f, const CallTarget* target, const uint8_t* sp) {
  constexpr int64_t kRoom = int64_t(sizeof(VMCallRecord)) + 16 * kScriptArgumentSlots + kVMStackHeadroom;
  return f->self && !g_TraceVM && f->callDepth < kVMMaxCallDepth && sp - f->stackBase >= kRoom + target->maxStack;
}

// The value of a leaf over a call's arguments; false where an argument it
// reads holds no real or a division fails.
TW_STEP_INLINE bool LeafValue(const VMLeaf& leaf, int argc, uint8_t* sp, double* out) {
  double r[VMLeaf::kMaxArguments + VMLeaf::kMaxConstants + VMLeaf::kMaxOps];
  int k = 0;
  for (; k < leaf.argumentCount; ++k) {
    const ScriptValue* v = leaf.arguments[k] < argc ? ValueAt(sp + 16 * leaf.arguments[k]) : &g_absentArgument;
    if (!v->IsReal()) return false;
    r[k] = v->real;
  }
  for (int i = 0; i < leaf.constantCount; ++i) r[k++] = leaf.constants[i];
  for (int i = 0; i < leaf.opCount; ++i, ++k) {
    const VMLeaf::Op& o = leaf.ops[i];
    if (!RealArith(o.op, r[o.left], r[o.right], &r[k])) return false;
  }
  *out = r[k - 1];
  return true;
}

// An operand of a base case's test, or a plain value: an argument passed
// and holding a real, or the number; false where the call must be made (an
// argument not passed reads as 0 there).
TW_STEP_INLINE bool TestOperand(int8_t argument, double number, int argc, uint8_t* sp, double* out) {
  if (argument < 0) {
    *out = number;
    return true;
  }
  if (argument >= argc) return false;
  const ScriptValue* v = ValueAt(sp + 16 * argument);
  if (!v->IsReal()) return false;
  *out = v->real;
  return true;
}

// The value of a base case or leaf; one with no op is its one argument or
// number, found without the general loop.
TW_STEP_INLINE bool ValueOf(const VMLeaf& leaf, int argc, uint8_t* sp, double* out) {
  if (leaf.opCount) return LeafValue(leaf, argc, sp, out);
  return TestOperand(leaf.argumentCount ? int8_t(leaf.arguments[0]) : int8_t(-1), leaf.constants[0], argc, sp, out);
}

// The call's arguments give way to the value of `leaf` over them.
TW_STEP_INLINE uint8_t* CallResult(const VMLeaf& leaf, int argc, uint8_t* sp, double x) {
  // Arguments left unread may hold blocks; those read were reals.
  if (argc > leaf.argumentsCovered) [[unlikely]] {
    ReleaseValues(ValueAt(sp + 16 * leaf.argumentsCovered), argc - leaf.argumentsCovered);
  }
  return PushReal(sp + 16 * argc, x);
}

// A call of a leaf script worked out where it stands, its result in place
// of its arguments; null, with nothing changed, where the call must be made.
TW_STEP_INLINE uint8_t* RunLeaf(VMFrame* f, const CallTarget* target, int argc, uint8_t* sp) {
  double x;
  if (!WorkedOutHere(f, target, sp) || !LeafValue(*target->leaf, argc, sp, &x)) return nullptr;
  return CallResult(*target->leaf, argc, sp, x);
}

// A call of a script with a base case whose test holds, worked out where it
// stands; null, with nothing changed, where the call must be made: from
// `*start`, past the test when it fails.
TW_STEP_INLINE uint8_t* RunBaseCase(VMFrame* f, const CallTarget* target, int argc, uint8_t* sp, int32_t* start) {
  // The test's branch is counted here; one that would reach the message
  // pump is left to the script.
  if (g_branchesLeft <= 1 || !WorkedOutHere(f, target, sp)) return nullptr;
  const VMBaseCase& base = *target->baseCase;
  double l, r;
  if (!TestOperand(base.left, base.leftConst, argc, sp, &l) || !TestOperand(base.right, base.rightConst, argc, sp, &r)) {
    return nullptr;
  }
  if (!TestReals(base.test, l, r)) {
    --g_branchesLeft;
    *start = base.past;
    return nullptr;
  }
  double x;
  if (!ValueOf(base.value, argc, sp, &x)) return nullptr;
  --g_branchesLeft;
  return CallResult(base.value, argc, sp, x);
}

TW_STEP_INLINE uint8_t* EnterScript(VMFrame* f, int32_t index, int argc, uint8_t* sp) {
  const CallTarget* target = CallTargetOf(f, index);
  if (!target) return CallScriptWithoutBytecode(f, index, argc, sp);
  if (target->leaf) {
    if (uint8_t* done = RunLeaf(f, target, argc, sp)) return done;
  }
  int32_t start = 0;
  if (target->baseCase) {
    if (uint8_t* done = RunBaseCase(f, target, argc, sp, &start)) return done;
  }
  // Only the caller's slots in use are kept; the others hold real 0. The
  // run's own slots may have been written by anyone: they are counted once.
  if (!f->slotsCounted) {
    f->slotsCounted = true;
    g_ArgumentSlotsUsed = Arguments_CountUsed();
  }
  const int32_t saved = g_ArgumentSlotsUsed;
  f->sp = sp;
  // Past a base case's test, WorkedOutHere has found the depth, the room
  // and no trace.
  if (!start) {
    if (f->callDepth >= kVMMaxCallDepth ||
        !EnsureStack(f, int32_t(sizeof(VMCallRecord)) + 16 * saved + target->maxStack)) {
      return CallOverflow(f, argc, f->sp);
    }
    sp = f->sp;
    if (g_TraceVM) [[unlikely]] ScriptCallTrace(target);
  }

  // Room for the caller's slots goes right below the arguments, the record
  // below it.
  uint8_t* at = sp - 16 * saved - sizeof(VMCallRecord);
  VMCallRecord* rec = new (at) VMCallRecord;
  static_cast<VMCaller&>(*rec) = *f;
  rec->pc = f->pc;
  rec->savedSlots = saved;

  f->pc = start;
  f->view = &target->view;
  f->callRecord = at;
  f->argCount = g_ArgumentCount = argc;
  f->args = sp;
  // Argument reads without self fail, and only the slots' way asks.
  if (argc < target->argsInPlaceFrom || !f->self) ArgumentsToSlots(f);
  UseLocals(f, target->localSlots, &target->kept);
  ++f->callDepth;
  return at;
}

TW_STEP_INLINE uint8_t* ReturnFromScript(VMFrame* f, const ScriptValue& result) {
  VMCallRecord* rec = reinterpret_cast<VMCallRecord*>(f->callRecord);
  if (f->locals != &g_noLocals) ReleaseLocals(f->locals);
  uint8_t* place;
  if (uint8_t* args = f->args) {
    // Arguments still in place are released there; mostly reals, whose
    // kinds one pass finds all clear.
    const int count = f->argCount;
    place = args + 16 * count - 16;
    uint32_t kinds = 0;
    const uint8_t* a = args;
    for (; a < place; a += 32) kinds |= Load<uint32_t>(a) | Load<uint32_t>(a + 16);
    if (a == place) kinds |= Load<uint32_t>(a);
    if (kinds & kValueKindMask) [[unlikely]] ReleaseValues(ValueAt(args), count);
  } else {
    // The callee's slots are released, the caller's come back.
    const int32_t saved = rec->savedSlots, used = g_ArgumentSlotsUsed;
    ReleaseValues(g_ArgumentSlots, used);
    const uint8_t* kept = reinterpret_cast<const uint8_t*>(rec) + sizeof(VMCallRecord);
    for (int i = 0; i < saved; ++i) MoveValue(&g_ArgumentSlots[i], kept + 16 * i);
    for (int i = saved; i < used; ++i) new (&g_ArgumentSlots[i]) ScriptValue;
    g_ArgumentSlotsUsed = saved;
    // Where the call's arguments ended.
    place = const_cast<uint8_t*>(kept) + 16 * (saved + f->argCount) - 16;
  }
  --f->callDepth;
  f->pc = rec->pc;
  static_cast<VMCaller&>(*f) = *rec;
  g_ArgumentCount = f->argCount;
  MoveValue(place, &result);
  return place;
}

}  // namespace vm
