// The handlers of the machine's planned steps (vm_plan.h), inlined into the dispatch loop. A handler that takes no
// position (pc) goes on at its step's `next` when it runs the step.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/sanitizer.h"
#include "script/scripts.h"
#include "script/text_index.h"
#include "script/common_strings.h"
#include "script/function_registry.h"
#include "script/vm_internal.h"
#include "script/world.h"

namespace vm {

// The arithmetic steps' forms (VMArithForm), as M(destination, form, pair): a comparison only onto the stack or
// into a branch, a real onto the stack or into a variable.
#define TW_ARITH_SUMS(M, d, p) M(d, 0, p) M(d, 1, p) M(d, 2, p) M(d, 3, p)
#define TW_ARITH_TESTS(M, d, p) M(d, 4, p) M(d, 5, p) M(d, 6, p) M(d, 7, p) M(d, 8, p) M(d, 9, p)
#define TW_ARITH_ANY(M)                                                                                  \
  TW_ARITH_SUMS(M, kDestStack, 0) M(kDestStack, 10, 0) TW_ARITH_TESTS(M, kDestStack, 0)                   \
  TW_ARITH_TESTS(M, kDestBranch, 0) TW_ARITH_SUMS(M, kDestLocal, 0) M(kDestLocal, 10, 0)                  \
  TW_ARITH_SUMS(M, kDestVariable, 0) M(kDestVariable, 10, 0)
// The forms of a local with a local or a constant (VMArithPaired).
#define TW_ARITH_PAIRED(M, p) TW_ARITH_SUMS(M, kDestStack, p) TW_ARITH_TESTS(M, kDestBranch, p) TW_ARITH_SUMS(M, kDestLocal, p)
#define TW_ARITH_FORMS(M) TW_ARITH_ANY(M) TW_ARITH_PAIRED(M, 1) TW_ARITH_PAIRED(M, 2)
// Every loop shape, as M(comparison, limit is a local).
#define TW_LOOP_ALL(M) \
  M(4, 0) M(4, 1) M(5, 0) M(5, 1) M(6, 0) M(6, 1) M(7, 0) M(7, 1) M(8, 0) M(8, 1) M(9, 0) M(9, 1)

// The step handlers are forced inline into the dispatch loop, except under the sanitizers, where the inlined
// handlers make one function too large to instrument in reasonable time and speed does not matter.
#if TW_ADDRESS_SANITIZER
#define TW_STEP_INLINE [[gnu::noinline]] inline
#else
#define TW_STEP_INLINE [[gnu::always_inline]] inline
#endif

// A variable's value by its slot: g_unfound until it is found. Never null, which the compiler is told so
// that the tests of values that may be missing fold away.
TW_STEP_INLINE ScriptValue* SlotValue(VMFrame* f, int32_t slot) {
  ScriptValue* v = f->slotValues[slot];
  if (!v) __builtin_unreachable();
  return v;
}

// Finds the variable of a slot the cache has not found yet and keeps its value there (for one of self or a
// global, until self changes or nodes are freed: VM_ForgetNodes); false while it does not exist.
[[gnu::noinline, gnu::cold]] bool FindUnfound(VMFrame* f, int32_t slot);

// A read of a planned step failed: true where a variable it reads by slot (`place`, `slot`) was not found
// yet and is now, so that the read runs again. The lookup is on no read's way: the unfound value fails
// the read's own kind test. A ref past the slots is a field the step does not use.
TW_STEP_INLINE bool FoundSlot(VMFrame* f, VMPlace place, int32_t slot) {
  return (place == kPlaceLocal || place == kPlaceSlot) && uint32_t(slot) < uint32_t(f->view->slotCount) &&
         SlotValue(f, slot)->kind == kKindUnfound && FindUnfound(f, slot);
}
// FoundSlot of any variable a step names by slot.
[[gnu::noinline]] bool FoundSlots(VMFrame* f, const VMStep& st);

// A local about to be written: made on its first write, as the generic write would make it, so that a call's first
// store to each of its locals stays on the planned steps.
[[gnu::noinline, gnu::cold]] ScriptValue* MakeLocal(VMFrame* f, int32_t slot);

TW_STEP_INLINE ScriptValue* LocalToWrite(VMFrame* f, int32_t slot) {
  ScriptValue* v = SlotValue(f, slot);
  if (v->kind == kKindUnfound) [[unlikely]] {
    // A local has its own node only while the cache points to it: a first
    // write takes the next, unless a generic write may have made the local's.
    LocalsEntry* e = static_cast<LocalsEntry*>(f->locals);
    if (e->Count() > 0) return MakeLocal(f, slot);
    v = f->slotValues[slot] = &TakeOwnNode(e, slot)->value;
  }
  return v;
}

// Built-in variable `id` of self read through its getter into `into`; g_unfound, with nothing kept, when there is no
// self or the getter gives no real (the generic handlers then read it again and report what is wrong). Getters only
// read, so reading twice changes nothing.
TW_STEP_INLINE ScriptValue* BuiltinValue(VMFrame* f, int32_t id, ScriptValue* into) {
  if (!f->self) return g_unfound;
  if (const int32_t* fields = g_ScriptWorld.floatFieldOf;
      fields && uint32_t(id) < uint32_t(g_ScriptWorld.instanceBuiltins)) [[likely]] {
    if (const int32_t at = fields[id]; at >= 0) [[likely]] {
      *into = ScriptValue::FromReal(double(Load<float>(reinterpret_cast<const uint8_t*>(f->self) + at)));
      return into;
    }
  }
  *into = ScriptValue{};
  if (g_ScriptWorld.getVar(f->self, id, -1, into) && into->IsReal()) [[likely]] return into;
  ScriptValue_Free(into);
  return g_unfound;
}

// An error flagged by a write that went through: reported as the generic
// write reports it, the run stopping after the write (at `next`).
[[gnu::cold, gnu::noinline]] void ReportBuiltinWrite(VMFrame* f, int32_t id, int32_t next);

// Writes `value` into built-in variable `id` of self through its setter; false, with nothing changed, when there is
// no self or the variable cannot be written (the generic handlers then report it). `next` is where the run goes on.
TW_STEP_INLINE bool WriteBuiltin(VMFrame* f, int32_t id, ScriptValue* value, int32_t next) {
  if (!f->self) return false;
  // Anything reported on the way names the line of the write.
  f->pc = next;
  ArrayIndexError.error = 0;
  if (!g_ScriptWorld.setVar(f->self, id, -1, value)) return false;
  if (ArrayIndexError.error) [[unlikely]] ReportBuiltinWrite(f, id, next);
  return true;
}

// The node of a variable of self or a global by id (kPlaceSelf, kPlacePlain, kPlaceGlobal); null if none.
[[gnu::noinline]] VariableNode* NodeById(const VMFrame* f, VMPlace place, int32_t id);

// Where the running script's arguments lie: where the call left them, else in the slots (a call without
// self, or passing fewer than the steps read, leaves none in place: EnterScript). Null where none are read.
TW_STEP_INLINE uint8_t* ArgumentBase(const VMFrame* f) {
  if (uint8_t* args = f->args) [[likely]] return args;
  if (!f->self || g_BuiltinArgumentDoor.firstId < 0) [[unlikely]] return nullptr;
  return reinterpret_cast<uint8_t*>(g_BuiltinArgumentDoor.slots);
}

// The value of a variable place (never the stack or a constant); g_unfound while the variable does not exist or is
// not found yet (FoundSlot). A built-in variable is read into the frame's read slot `which` (0 or 1).
TW_STEP_INLINE ScriptValue* PlaceValue(VMFrame* f, VMPlace place, int32_t ref, int which = 0) {
  // Tests in a chain rather than a jump table: each step's place is fixed,
  // so the branches are predicted where the table's jump often is not.
  if (place <= kPlaceSlot) [[likely]] return SlotValue(f, ref);
  if (place == kPlaceArgument) {
    uint8_t* args = ArgumentBase(f);
    return args ? ValueAt(args + 16 * intptr_t(ref)) : g_unfound;
  }
  if (place == kPlaceBuiltin) return BuiltinValue(f, ref, &f->builtinReads[which]);
  VariableNode* n = NodeById(f, place, ref);
  return n ? &n->value : g_unfound;
}

// The value a store into a variable place writes: a local's made at its first write, as the generic write makes it.
TW_STEP_INLINE ScriptValue* WrittenValue(VMFrame* f, VMPlace place, int32_t ref) {
  return place == kPlaceLocal ? LocalToWrite(f, ref) : PlaceValue(f, place, ref);
}

// A stack item of type .v, .d or .i as a real (a value keeps its flags);
// false for a value holding anything else. `s` moves past the item.
TW_STEP_INLINE bool StackReal(uint8_t type, uint8_t*& s, ScriptValue* out) {
  if (type == kVMVariable) {
    if (!ValueAt(s)->IsReal()) return false;
    MoveValue(out, s);
    s += 16;
    return true;
  }
  *out = ScriptValue::FromReal(type == kVMDouble ? Load<double>(s) : double(Load<int32_t>(s)));
  s += kVMSlotBytes;
  return true;
}

// A variable place holding a real (flags kept), or a constant: an operand pushed before a call or computed into an
// element; false when the variable does not exist or holds anything else.
TW_STEP_INLINE bool PushedReal(VMFrame* f, VMPlace place, int32_t ref, double constant, int which, ScriptValue* out) {
  if (place == kPlaceConst) {
    *out = ScriptValue::FromReal(constant);
    return true;
  }
  const ScriptValue* v = PlaceValue(f, place, ref, which);
  if (!v->IsReal()) return false;
  MoveValue(out, v);
  return true;
}

// add, sub, mul or div of two reals as the generic handlers compute them; false for a division they refuse.
TW_STEP_INLINE bool RealArith(uint8_t op, double l, double r, double* x) {
  switch (op) {
    case kOpAdd: *x = l + r; return true;
    case kOpSub: *x = l - r; return true;
    case kOpMul: *x = l * r; return true;
    default:
      if (std::fabs(r) < 1e-10) return false;
      *x = l / r;
      return true;
  }
}

// Real_ToIndex without its second range test: inside (-2^31, 2^31) the truncation needs no saturation. The
// processor's truncation gives kIndexOutOfRange itself for NaN and anything outside.
TW_STEP_INLINE int32_t IndexOfReal(double x) {
#if defined(__SSE2__)
  static_assert(kIndexOutOfRange == INT32_MIN);
  return _mm_cvttsd_si32(_mm_set_sd(x));
#else
  return std::fabs(x) < 2147483648.0 ? int32_t(x) : kIndexOutOfRange;
#endif
}

// The pushes that joined a call step (VMStep::op of them, or the value computed by op 3); false, with nothing
// pushed, where the generic handlers must run the first of them.
TW_STEP_INLINE bool PushBeforeCall(VMFrame* f, const VMStep& st, uint8_t*& sp) {
  if (st.op == 0) return true;
  ScriptValue first, last;
  if (st.op == 3) {
    const ScriptValue* a = PlaceValue(f, kPlaceArgument, st.leftRef);
    if (!a->IsReal() || !RealArith(st.resultType, a->real, st.rightConst, &last.real)) return false;
    sp = PushReal(sp, last.real);
    return true;
  }
  if (st.op == 2 && !PushedReal(f, st.left, st.leftRef, st.leftConst, 0, &first)) return false;
  if (!PushedReal(f, st.right, st.rightRef, st.rightConst, 1, &last)) return false;
  if (st.op == 2) MoveValue(sp -= 16, &first);
  MoveValue(sp -= 16, &last);
  return true;
}

// A push joined to a call: a constant (made in `c`: a number, or a kept text,
// its kind in `ref`, its bits in `k`), or a variable holding a real or a string; null otherwise.
TW_STEP_INLINE const ScriptValue* JoinedValue(VMFrame* f, VMPlace at, int32_t ref, double k, int i, ScriptValue* c) {
  if (at == kPlaceConst) return std::memcpy(&c->real, &k, sizeof k), c->kind = uint32_t(ref), c;
  const ScriptValue* v = PlaceValue(f, at, ref, i);
  return v->IsReal() || v->IsString() ? v : nullptr;
}

// A joined real pushed as it is, or a string as an owned copy, which the built-in may keep or change (a built-in
// that borrows reads it in place by its direct form). True when the pushed value owns nothing.
TW_STEP_INLINE bool PutJoined(uint8_t* at, const ScriptValue* v) {
  if (!v->IsReal()) return ScriptValue_Copy(new (at) ScriptValue, v), false;
  MoveValue(at, v);
  return true;
}

// A built-in's direct form (kVMDirect) on the kJoined values joined to the call where they lie (`right` pushed last,
// then `left`) and the arguments on the stack under them.
template <int kJoined>
TW_STEP_INLINE void CallDirect(VMFrame* f, const VMStep& st, uint8_t*& sp, const ScriptValue* right,
                               const ScriptValue* left) {
  // Whatever the count: addresses past the arguments are made, never read.
  const ScriptValue* first = kJoined > 0 ? right : ValueAt(sp);
  const ScriptValue* second = kJoined > 1 ? left : ValueAt(sp + 16 * (1 - kJoined));
  const ScriptValue* rest = ValueAt(sp + 16 * (2 - kJoined));
  f->pc = st.next;
  if (st.target == kJoined) {
    // No argument lies on the stack: the result is made where it is pushed,
    // past the stack's top until then (code the built-in runs has a stack of its own).
    g_FunctionTable.entries[st.destRef].direct(new (sp -= 16) ScriptValue, first, second, rest);
    return;
  }
  ScriptValue result;
  g_FunctionTable.entries[st.destRef].direct(&result, first, second, rest);
  sp = PutResult(sp, st.target - kJoined, result);
}

// A call of a built-in (kStepCallBuiltin, or kStepCallReal where its pure form does not apply) with the pushes
// joined to it, as one step: the values are read where they lie (by the direct form, or pushed), and the handler is
// called straight. False, with nothing pushed, where the generic handlers must run the first push (a value of
// another kind, a missing variable).
TW_STEP_INLINE bool RunBuiltinCall(VMFrame* f, const VMStep& st, uint8_t*& sp) {
  const int argc = st.target;
  // The entry as an earlier call read it, read again once the registry has changed.
  if (uint32_t(st.target2) != g_FunctionTable.epoch) [[unlikely]] ResolveBuiltinCall(st);
  uint8_t* s = sp;
  int bare = 0;  // arguments on top that own nothing (joined reals), left unreleased
  if (st.op == 2) [[likely]] {
    // Two joined, the commonest: both read, left first, before anything is pushed (a failure changes nothing).
    alignas(ScriptValue) unsigned char spare[2][sizeof(ScriptValue)];  // a constant's value, made only when joined
    ScriptValue* constants = reinterpret_cast<ScriptValue*>(spare);
    const ScriptValue* left = JoinedValue(f, st.left, st.leftRef, st.leftConst, 0, &constants[0]);
    if (!left) return false;
    const ScriptValue* right = JoinedValue(f, st.right, st.rightRef, st.rightConst, 1, &constants[1]);
    if (!right) return false;
    if (st.resultRef & kVMDirect) {
      if (argc > 1) return CallDirect<2>(f, st, sp, right, left), true;
      // The left value is no argument: it lies under the call's, pushed as it is.
      PutJoined(sp -= 16, left);
      return CallDirect<1>(f, st, sp, right, nullptr), true;
    }
    const bool leftBare = PutJoined(s -= 16, left);
    if (PutJoined(s -= 16, right)) bare = leftBare ? 2 : 1;
  } else if (st.op == 1) {
    // One variable or number, read as one of two would be.
    alignas(ScriptValue) unsigned char spare[sizeof(ScriptValue)];
    const ScriptValue* right =
        JoinedValue(f, st.right, st.rightRef, st.rightConst, 1, reinterpret_cast<ScriptValue*>(spare));
    if (!right) return false;
    if (st.resultRef & kVMDirect) return CallDirect<1>(f, st, sp, right, nullptr), true;
    bare = PutJoined(s -= 16, right);
  } else if (st.resultRef & kVMDirect) {
    return CallDirect<0>(f, st, sp, nullptr, nullptr), true;
  }
  f->pc = st.next;
  f->sp = s;
  // Still unknown: the entry has no handler or calls are traced (target2 0, an epoch the registry never has).
  if (uint32_t(st.target2) != g_FunctionTable.epoch) [[unlikely]] {
    sp = CallBuiltin(f, st.destRef, argc, s, bare);
    return true;
  }
  ScriptValue result;
  g_FunctionTable.handlers[st.destRef](&result, f->self, f->other, argc, ValueAt(s));
  sp = PutResult(s, argc, result, bare);
  return true;
}

// A new item at `at` copying the string x as the generic read copies it, an engine block shared in line.
TW_STEP_INLINE void PutText(uint8_t* at, const ScriptValue* x) {
  ScriptValue* d = new (at) ScriptValue;
  if (!x->text || !MemoryManager::Share(x->text)) return ScriptValue_Copy(d, x);
  d->kind = kKindString;
  d->text = x->text;
}

// A push of a variable holding a real (kStepPush), negated for kStepPushNeg.
template <bool kNegate>
TW_STEP_INLINE bool RunPush(VMFrame* f, const VMStep& st, uint8_t*& sp) {
  const ScriptValue* v = PlaceValue(f, st.left, st.leftRef);
  if (!v->IsReal()) {
    // A copy of a string, as the generic read makes it, unless an append stands behind the push (sourceRef).
    if (kNegate || !v->IsString() || st.sourceRef > 0) return false;
    PutText(sp -= 16, v);
    return true;
  }
  MoveValue(sp -= 16, v);
  if constexpr (kNegate) ValueAt(sp)->real = -ValueAt(sp)->real;
  return true;
}

// Counts a branch already taken to `pc`; the message pump may stop the run.
TW_STEP_INLINE void StepBranched(VMFrame* f, int32_t& pc) {
  if (CountBranches(1)) [[unlikely]] {
    f->pc = pc;
    Pump(f);
    pc = f->pc;
  }
}

// A real conditional jump rather than a select: the processor then predicts
// the next step instead of waiting for the test's operands.
TW_STEP_INLINE int32_t Choose(bool taken, int32_t yes, int32_t no) {
  if (taken) {
    asm volatile("");
    return yes;
  }
  return no;
}

// A comparison of reals as the steps make it, by VMOpIndex; most steps know it, and it folds.
TW_STEP_INLINE bool TestReals(int index, double l, double r) {
  const double h = l - r, e = g_MathEpsilon;
  // r - l is exactly -h (rounding is symmetric), and needs no negated e.
  switch (index) {
    case 4: return r - l > e;
    case 5: return h <= e;
    // As -e < h < e and its negation, NaN false both ways, and so for any e: one test of |h|.
    case 6: return std::fabs(h) < e;
    case 7: return std::fabs(h) > e;
    case 8: return r - l <= e;
    default: return h > e;
  }
}
template <int kOpIndex>
TW_STEP_INLINE bool Test(double l, double r) { return TestReals(kOpIndex, l, r); }

// Goes on after a step's store: to the jump that followed it (counted), or to the next step.
TW_STEP_INLINE void AfterStore(VMFrame* f, const VMStep& st, int32_t& pc) {
  if (st.thenBranch) {
    pc = st.target;
    StepBranched(f, pc);
  } else {
    pc = st.next;
  }
}

// An operand of an arithmetic step as a plain real: the variable found before (`v`, null for other places), the
// constant, or the item on the stack (`s` moves past it); false when that holds anything else.
TW_STEP_INLINE bool ArithOperand(VMPlace place, const ScriptValue* v, double constant, uint8_t type, uint8_t*& s,
                                 double* out) {
  if (v) {
    if (!v->IsReal()) return false;
    *out = v->real;
    return true;
  }
  if (place == kPlaceConst) {
    *out = constant;
    return true;
  }
  if (type == kVMVariable) {
    if (!ValueAt(s)->IsReal()) return false;
    *out = ValueAt(s)->real;
    s += 16;
    return true;
  }
  *out = type == kVMDouble ? Load<double>(s) : double(Load<int32_t>(s));
  s += kVMSlotBytes;
  return true;
}

// An operation of the real form (not + - * / or a comparison) as the generic handlers work it out; false where they
// report an error instead. Tests in a chain, mod first: the commonest.
TW_STEP_INLINE bool RealBinary(uint8_t op, double l, double r, double* x) {
  if (op == kOpMod) return RealMod(l, r, x);
  const int64_t a = Real_ToInt64(l), b = Real_ToInt64(r);
  if (op == kOpAnd) {
    *x = double(a & b);
  } else if (op == kOpOr) {
    *x = double(a | b);
  } else if (op == kOpXor) {
    *x = double(a ^ b);
  } else if (op == kOpRem) {
    if (b == 0) return false;
    *x = double(b == -1 ? int64_t(0 - uint64_t(a)) : a / b);
  } else {
    *x = double(Shift64(a, b, op == kOpShl));
  }
  return true;
}

template <int kIndex>  // VMBitsIndex, fixed by the op
TW_STEP_INLINE int32_t IntBitwise(int32_t a, int32_t b) {
  return kIndex == 0 ? a & b : kIndex == 1 ? a | b : kIndex == 2 ? a ^ b
         : kIndex == 3 ? int32_t(uint32_t(a) << (b & 31)) : a >> (b & 31);
}

// A comparison's truth, taken as the step's branch or pushed.
TW_STEP_INLINE bool PutTest(VMFrame* f, const VMStep& st, uint8_t*& sp, int32_t& pc, bool result) {
  if (st.dest != kPlaceBranch) {
    sp -= kVMSlotBytes;
    Store<uint64_t>(sp, result ? 1 : 0);
    pc = st.next;
    return true;
  }
  pc = Choose(result == st.branchIf, st.target, st.next);
  StepBranched(f, pc);
  return true;
}

// An arithmetic step (kStepArith + kDest); 0, with nothing changed, when an operand or the destination is not a real
// or the operation would fail. Into a branch, 1 + whether it is taken, which the dispatch takes and counts. A pair's
// places are the kind's (VMArithPaired): known here, the reads below fold to a local's node or the constant.
template <int kDest, int kForm, int kPair>
TW_STEP_INLINE int RunArith(VMFrame* f, const VMStep& st, uint8_t*& sp, int32_t& pc) {
  const VMPlace left = kPair == kVMPairAny ? st.left : kPlaceLocal;
  const VMPlace right = kPair == kVMPairLocals ? kPlaceLocal : kPair == kVMPairLocalConst ? kPlaceConst : st.right;
  uint8_t* s = sp;
  double x = 0;
  bool test = false;
  ScriptValue* dv = nullptr;
  // Variables are found first: a built-in's getter is a call, and no value is then held across it.
  const ScriptValue *rv = nullptr, *lv = nullptr;
  if (right > kPlaceConst) rv = PlaceValue(f, right, st.rightRef, 1);
  if (left > kPlaceConst) lv = PlaceValue(f, left, st.leftRef, 0);
  if constexpr (kDest == kDestLocal) {
    // A local left operand is often the destination too.
    dv = left == kPlaceLocal && st.leftRef == st.destRef ? const_cast<ScriptValue*>(lv)
                                                         : LocalToWrite(f, st.destRef);
  } else if constexpr (kDest == kDestVariable) {
    // A built-in destination is written through its setter once the result
    // is known; a left operand that is the destination (v += x) is found once.
    if (st.dest != kPlaceBuiltin)
      dv = st.dest == left && st.destRef == st.leftRef ? const_cast<ScriptValue*>(lv)
                                                       : PlaceValue(f, st.dest, st.destRef);
  }
  // The right operand is the stack's top.
  double l, r;
  if (!ArithOperand(right, rv, st.rightConst, st.rightType, s, &r) ||
      !ArithOperand(left, lv, st.leftConst, st.leftType, s, &l) || (dv && !dv->IsReal())) {
    return false;
  }
  if constexpr (kForm < 4) {
    constexpr uint8_t kOps[] = {kOpAdd, kOpSub, kOpMul, kOpDiv};
    if (!RealArith(kOps[kForm], l, r, &x)) return false;
  } else if constexpr (kForm < kVMArithRealOps) {
    test = Test<kForm>(l, r);
  } else if (!RealBinary(st.op, l, r, &x)) {
    return false;
  }
  if constexpr (kDest == kDestStack) {
    if (st.resultType == kVMVariable) {
      sp = PushReal(s, x);
    } else {
      if constexpr (kForm < 4) {
        // No step plans a sum as an int (resultType .i) any more; without this form of it, VM_Execute's code
        // moves and permutations takes 11% more time, popcount 7%.
        if (st.resultType == kVMInt && IndexOfReal(x) == kIndexOutOfRange) return false;
      }
      sp = s - kVMSlotBytes;
      if (st.resultType == kVMDouble) Store<double>(sp, x);
      else PutInt(sp, kForm < 4 ? int32_t(x) : int32_t(test));
    }
  } else if constexpr (kDest == kDestBranch) {
    sp = s;
    return 1 + (test == st.branchIf);
  } else {
    if (dv) {
      dv->kind = kKindReal;
      dv->real = x;
    } else {
      ScriptValue result = ScriptValue::FromReal(x);
      if (!WriteBuiltin(f, st.destRef, &result, st.next)) return false;
      // An error in the write has stopped the run.
      if (f->stopped) [[unlikely]] {
        sp = s;
        pc = f->pc;
        return true;
      }
    }
    sp = s;
    AfterStore(f, st, pc);
  }
  return true;
}

// Counts the two branches of a loop step (the jump to the test, then the test's) where one of them reaches the
// message pump. The test leaves the stack as the jump found it, so a stop at either point unwinds the same items; a
// stop at the jump leaves the second branch uncounted, as the generic handlers do.
[[gnu::cold, gnu::noinline]] int32_t LoopPump(VMFrame* f, int32_t test, int32_t pc);

// An expression step (kStepExpr), and those after it that are expression steps too, give the step to go on at
// (byte offset, pointer-wide so that the dispatch adds it as it is; sign bit set: past a value pushed) or,
// complemented, the word where the generic handlers go on, stack at f->sp (0: f->exprStep's own, nothing done; a
// step run in place: its test's).
[[gnu::noinline]] intptr_t RunExprStep(VMFrame* f, const VMStep* st, uint8_t* sp);

// A loop's step and test: the local destRef stepped by rightConst, then comparison `test` (VMOpIndex) of it against
// the limit (the local rightRef with `limitLocal`, else leftConst), the branch taken and counted. False, with
// nothing changed, where the local is not found or holds no real.
TW_STEP_INLINE bool StepAndTest(VMFrame* f, const VMStep& st, int32_t& pc, bool limitLocal, int test) {
  ScriptValue* n = SlotValue(f, st.destRef);
  if (!n->IsReal()) return false;
  const double x = n->real + st.rightConst;
  n->kind = kKindReal;
  n->real = x;
  double limit = st.leftConst;
  if (limitLocal) {
    const ScriptValue* m = SlotValue(f, st.rightRef);
    if (!m->IsReal()) {
      pc = st.target;  // the test's own step goes on from there
      StepBranched(f, pc);
      return true;
    }
    limit = m->real;
  }
  pc = Choose(TestReals(test, x, limit) == st.branchIf, st.target2, st.next);
  if (!TakeBranches(2)) [[unlikely]] pc = LoopPump(f, st.target, pc);
  return true;
}

// ---- Element steps ----------------------------------------------------------------

// A part of an element index as conv.v.i gives it; kIndexOutOfRange when the variable is not found or holds
// no real, or the real is past the int range: no access below takes such a part.
TW_STEP_INLINE int32_t IndexOfValue(const ScriptValue* v, double offset) {
  // The sum as add.i.v makes it, then conv.v.i; adding 0 moves no truncation.
  return v->IsReal() ? IndexOfReal(v->real + offset) : kIndexOutOfRange;
}

// access(v, r, c) on the array value v of a step's variable and the parts of the step's index (row r, column
// c); false when it holds no array (whose kind has no flags). A row 0 is known here: its tests and place fold away.
#define TW_ACCESS_INLINE __attribute__((always_inline))
template <typename Access>
TW_STEP_INLINE bool OnElement(VMFrame* f, const VMStep& st, Access&& access) {
  // The array and the index parts in slots: no place to decode.
  if (st.inSlots == kSlotsRowZero) [[likely]] {
    ScriptValue* a = SlotValue(f, st.destRef);
    return a->kind == kKindArray && access(a, 0, IndexOfValue(SlotValue(f, st.rightRef), st.rightConst));
  }
  if (st.inSlots == kSlotsRows) [[likely]] {
    ScriptValue* a = SlotValue(f, st.destRef);
    const int32_t c = IndexOfValue(SlotValue(f, st.rightRef), st.rightConst);
    const int32_t r = IndexOfValue(SlotValue(f, st.leftRef), st.leftOffset);
    return a->kind == kKindArray && access(a, r, c);
  }
  auto part = [f](VMPlace place, int32_t ref, double offset) TW_ACCESS_INLINE {
    return place == kPlaceConst ? ref : IndexOfValue(PlaceValue(f, place, ref), offset);
  };
  const int32_t r = part(st.left, st.leftRef, st.leftOffset), c = part(st.right, st.rightRef, st.rightConst);
  ScriptValue* v = PlaceValue(f, st.dest, st.destRef);
  return v->kind == kKindArray && access(v, r, c);
}

// Whether row `row` lies past the array's rows. Every array keeps a row 0 (empty, of no room, until it is
// written), so a row known to be 0 needs no test.
TW_STEP_INLINE bool RowOutside(const ScriptArray* array, uint32_t row) {
  return !(__builtin_constant_p(row) && row == 0) && row >= uint32_t(array->rowCount);
}

// Writes the real x over a real element at column c (below the capacity) of a row of v's array; else false.
template <bool kOwned = false>
TW_STEP_INLINE bool PutElement(ScriptValue* v, ScriptArrayRow& row, int32_t c, const ScriptValue& x) {
  ScriptValue& e = row.elements[uint32_t(c)];
  // Slots past the length are real 0, so anything else lies inside it.
  if (uint32_t(c) >= uint32_t(row.length)) [[unlikely]] row.length = c + 1;
  else if (!e.IsReal()) return false;
  if (!kOwned && !v->array->owner) v->array->owner = v;
  e = x;
  return true;
}

// As WriteElementAt for an array v does not own, or past the array's rows or a row's capacity: the parts
// joined as the code's int arithmetic joins them, the array grown first; false, nothing changed, when it is
// shared or they make no index or a negative or large one.
[[gnu::noinline, gnu::cold]] bool WriteGrown(ScriptValue* v, int32_t r, int32_t c, ScriptValue x);

// Below this row every column of a row is inside the int index range.
constexpr uint32_t kWholeRows = INT32_MAX / kArrayRowStride;

// Writes the real x into the element at index parts r and c of the array the variable v may write in place
// (growing it as the generic write does), over an element holding nothing to release; else false, nothing changed.
TW_STEP_INLINE bool WriteElementAt(ScriptValue* v, int32_t r, int32_t c, const ScriptValue& x) {
  ScriptArray* array = v->array;
  // Unsigned, a negative or failed part is out; a column in a row is below the stride. Most lie below the length.
  if (array->owner != v || RowOutside(array, uint32_t(r)) || uint32_t(r) >= kWholeRows ||
      (uint32_t(c) >= uint32_t(array->rows[uint32_t(r)].length) &&
       uint32_t(c) >= uint32_t(array->rows[uint32_t(r)].capacity))) [[unlikely]]
    return WriteGrown(v, r, c, x);
  return PutElement<true>(v, array->rows[uint32_t(r)], c, x);
}

TW_STEP_INLINE bool RunElementPop(VMFrame* f, const VMStep& st, uint8_t*& sp) {
  ScriptValue x;
  uint8_t* s = sp;
  if (st.source == kPlaceStack ? !StackReal(st.rightType, s, &x)
                               : !PushedReal(f, st.source, st.sourceRef, st.leftConst, 0, &x)) {
    return false;
  }
  auto write = [&x](ScriptValue* v, int32_t r, int32_t c) TW_ACCESS_INLINE { return WriteElementAt(v, r, c, x); };
  if (!OnElement(f, st, write)) return false;
  sp = s;
  return true;
}

// A real element (with kText, or a string) at index parts r and c of array v, read as the generic push reads
// it (an ownerless array becomes v's); otherwise null with nothing changed. Unsigned, a negative or failed part
// is out too; a column below a row's length is below the row stride, so the parts are the position.
template <bool kText = false, bool kOwned = false>
TW_STEP_INLINE const ScriptValue* ElementRealAt(ScriptValue* v, int32_t r, int32_t c) {
  ScriptArray* array = v->array;
  const uint32_t row = uint32_t(r), column = uint32_t(c);  // indices need no widening
  if (RowOutside(array, row) || column >= uint32_t(array->rows[row].length)) return nullptr;
  const ScriptValue* e = &array->rows[row].elements[column];
  if (!e->IsReal() && !(kText && e->IsString())) return nullptr;
  if (!kOwned && !array->owner) array->owner = v;
  return e;
}

// A copy of x written into a variable holding a real or a string, as a pop writes the copy a push makes (the
// copy releases what it held); else false, nothing written.
TW_STEP_INLINE bool CopyInto(VMFrame* f, VMPlace place, int32_t ref, const ScriptValue* x) {
  ScriptValue* v = WrittenValue(f, place, ref);
  if (!(v->IsReal() || v->IsString())) return false;
  if (x->kind == kKindString && x->text && MemoryManager::Share(x->text)) {
    char* old = v->IsString() ? v->text : nullptr;
    v->kind = kKindString;
    v->text = x->text;
    MemoryManager::Release(old);
    return true;
  }
  ScriptValue_Copy(v, x);
  return true;
}

// Pushes a real or string element that exists, a string copied as the generic read copies it (kInto: copied into
// the variable of the pop joined to the push, kStepElementInto); otherwise false with nothing changed. kAt: the
// instance and the index's value, the column of row 0, are on the stack (kStepElementPushAt).
template <bool kAt, bool kInto>
TW_STEP_INLINE bool RunElementPush(VMFrame* f, const VMStep& st, uint8_t*& sp) {
  const ScriptValue* e = nullptr;
  int bytes = 0;  // of the instance and the index
  if constexpr (!kAt) {
    OnElement(f, st, [&e](ScriptValue* v, int32_t r, int32_t c)
                         TW_ACCESS_INLINE { return e = ElementRealAt<true>(v, r, c); });
  } else {
    // The array first: its find may call out of line, and no index is then held across the call.
    ScriptValue* a = PlaceValue(f, st.dest, st.destRef);
    if (a->kind != kKindArray) return false;
    if (!ValueAt(sp)->IsReal()) return false;
    e = ElementRealAt<true>(a, 0, IndexOfReal(ValueAt(sp)->real));
    bytes = 16 + kVMSlotBytes;
  }
  if (!e || (kInto && !CopyInto(f, st.source, st.sourceRef, e))) return false;
  sp += bytes;
  if (!kInto) {
    sp -= 16;
    if (e->kind & kKindString) [[unlikely]] PutText(sp, e);  // a real's flags are high
    else MoveValue(sp, e);
  }
  return true;
}

// ---- Truth tests, conversions, stack items ----------------------------------------

// A real value's truth (kStepConv), negated for a not.b joined to it (`op` 1), going on as a comparison's; 0 for
// anything but a real. Into a branch, as RunArith.
TW_STEP_INLINE int RunConv(VMFrame* f, const VMStep& st, uint8_t*& sp, int32_t& pc) {
  const ScriptValue* v = ValueAt(sp);
  if (!v->IsReal()) return 0;
  sp += 16;
  const bool result = (v->real > 0.5) != (st.op != 0);
  if (st.dest == kPlaceBranch) return 1 + (result == st.branchIf);
  return PutTest(f, st, sp, pc, result);
}

// ---- Text -------------------------------------------------------------------------

// A string value or .s item popped into a variable holding a real or a string: the text moves in, the old text goes
// (the generic write copies, then frees).
TW_STEP_INLINE bool RunPopText(VMFrame* f, const VMStep& st, uint8_t*& sp) {
  const bool item = st.rightType == kVMString;
  if ((!item && (st.rightType != kVMVariable || !ValueAt(sp)->IsString())) || st.dest == kPlaceBuiltin) return false;
  ScriptValue* v = WrittenValue(f, st.dest, st.destRef);
  if (!(v->IsReal() || v->IsString())) return false;
  if (!v->IsReal() && !Text_IsOneChar(v->text)) ScriptValue_FreeHeld(v);  // one character's text, the usual, is pinned
  if (item) {
    new (v) ScriptValue;
    v->kind = kKindString;
    v->text = Load<char*>(sp);
    sp += kVMSlotBytes;
  } else {
    MoveValue(v, sp);
    sp += 16;
  }
  return true;
}

// A store (kStepStore) from a variable holding a string into one holding a real or a string: written as the
// pop writes the copy the push makes. The source's bits are taken first, as finding the destination may make it.
[[gnu::noinline]] inline bool RunStoreText(VMFrame* f, const VMStep& st, uint8_t*&, int32_t& pc) {
  if (st.source == kPlaceConst) return false;
  ScriptValue x;
  MoveValue(&x, PlaceValue(f, st.source, st.sourceRef));
  if (!x.IsString() || !CopyInto(f, st.dest, st.destRef, &x)) return false;
  pc = st.next;
  return true;
}

// Whether comparison `op` (slt ... sgt) holds for strcmp's answer c: by a mask of the orders it takes (below, equal,
// above), with no jump; texts are mostly compared for equality, which needs no order.
TW_STEP_INLINE bool OrderHolds(uint8_t op, int c) {
  if (op == kOpSeq || op == kOpSne) return (c == 0) == (op == kOpSeq);
  static constexpr uint8_t kOrders[] = {0b001, 0b011, 0b010, 0b101, 0b110, 0b100};
  return (kOrders[op - kOpSlt] >> ((c > 0) - (c < 0) + 1)) & 1;
}

// strcmp's order, the first two bytes compared in line: most texts compared in a loop are short and differ there.
TW_STEP_INLINE int CompareText(const char* a, const char* b) {
  int c = int(uint8_t(a[0])) - int(uint8_t(b[0]));
  if (c != 0 || a[0] == 0) return c;
  c = int(uint8_t(a[1])) - int(uint8_t(b[1]));
  if (c != 0 || a[1] == 0) return c;
  return std::strcmp(a + 2, b + 2);
}

// A value `v` against the step's constant of its kind: a number, or a string never copied (a copy of it holds its
// block, so no byte need be read).
TW_STEP_INLINE bool ConstantHolds(const VMStep& st, const ScriptValue* v) {
  if (st.rightType != kVMString) return Test<6>(v->real, st.rightConst);
  const char* constant = std::bit_cast<const char*>(st.leftConst);
  if (!constant) constant = VM_StringOperand(uint32_t(st.rightRef));
  return OrderHolds(st.op, v->text == constant ? 0 : CompareText(v->Text(), constant));
}

// A string value compared with a string constant (kStepTextCompare): the value in a variable or on the stack.
TW_STEP_INLINE bool RunTextCompare(VMFrame* f, const VMStep& st, uint8_t*& sp, int32_t& pc) {
  const ScriptValue* v = st.left == kPlaceStack ? ValueAt(sp) : PlaceValue(f, st.left, st.leftRef);
  if (!(st.rightType == kVMString ? v->IsString() : v->IsReal())) return false;
  const bool result = ConstantHolds(st, v);
  if (st.left == kPlaceStack && !st.leftOffset) {
    if (v->IsString()) MemoryManager::Release(v->text);
    sp += 16;
  }
  return PutTest(f, st, sp, pc, result);
}

// A switch's cases laid one after another (`cur` the first, rightOffset on each but the last): the subject
// on the stack read once and tested against each constant of its own kind until one decides, the tests'
// branches counted at once: the case that decided. Null, nothing changed, at a case of the other kind (the
// generic handlers' error) or where the count reaches a pump among them: the cases then run one by one.
TW_STEP_INLINE const VMStep* RunCases(const VMStep* cur, uint8_t* sp, int32_t& pc) {
  const ScriptValue* v = ValueAt(sp);
  const VMStep* c = cur;
  int64_t n = 1;
  if (cur->target2 && v->IsReal() && double(IndexOfReal(v->real)) == v->real && g_MathEpsilon > 0) {
    // Cases of whole numbers: a whole number equals one within an epsilon below 1 only where it is that number.
    const double x = v->real;
    while (c->rightConst != x && c->rightOffset) ++c, ++n;
    if (!TakeBranches(n)) return nullptr;
    pc = c->rightConst == x ? c->target : c->next;
    return c;
  }
  const int kind = v->IsReal() ? kVMDouble : v->IsString() ? kVMString : -1;
  int32_t to;
  for (;; ++c, ++n) {
    if (c->rightType != kind) return nullptr;
    if (ConstantHolds(*c, v) == c->branchIf) {
      to = c->target;
      break;
    }
    if (!c->rightOffset) {
      to = c->next;
      break;
    }
  }
  if (!TakeBranches(n)) return nullptr;
  pc = to;
  return c;
}

// An operand of a text add or test: a string value in a variable or on the stack, or a .s item on the stack.
struct TextOperand {
  char* text = nullptr;
  uint8_t* item = nullptr;  // the stack item the add releases, if any
};
// The step's two operands, the right one (the stack's top) first; false where one is none of them or a string
// without a block (an empty result, which joins the generic way).
TW_STEP_INLINE bool ReadTextOperands(VMFrame* f, const VMStep& st, uint8_t*& s, TextOperand* l, TextOperand* r) {
  auto read = [f, &s](VMPlace place, int32_t ref, uint8_t type, int which, TextOperand* out) TW_ACCESS_INLINE {
    const ScriptValue* v;
    if (place == kPlaceStack) {
      out->item = s;
      if (type == kVMString) {
        out->text = Load<char*>(s);
        s += kVMSlotBytes;
        return out->text != nullptr;
      }
      v = ValueAt(s);
      s += 16;
    } else {
      if (place == kPlaceConst || place == kPlaceBuiltin) return false;
      v = PlaceValue(f, place, ref, which);
    }
    if (type != kVMVariable) return false;
    out->text = v->IsString() ? v->text : nullptr;
    return out->text != nullptr;
  };
  return read(st.right, st.rightRef, st.rightType, 1, r) && read(st.left, st.leftRef, st.leftType, 0, l);
}

// A comparison step (any places, onto the stack or into a branch) whose operands are two string values: compared
// where they lie, the stack's released as the generic comparison releases them.
[[gnu::noinline]] inline bool RunTextTest(VMFrame* f, const VMStep& st, uint8_t*& sp, int32_t& pc) {
  if (st.leftType != kVMVariable || st.rightType != kVMVariable) return false;
  uint8_t* s = sp;
  TextOperand l, r;
  if (!ReadTextOperands(f, st, s, &l, &r)) return false;
  const bool result = OrderHolds(st.op, l.text == r.text ? 0 : CompareText(l.text, r.text));
  // Two stack values holding one block are two holders: each is released (in line: mostly pinned characters).
  if (r.item) MemoryManager::Release(r.text);
  if (l.item) MemoryManager::Release(l.text);
  sp = s;
  return PutTest(f, st, sp, pc, result);
}

// v += a + b, the add's operands read and an append's holder under them: when the add at `next` is that
// append (or stands in front of it), both go onto v with no sum made, unless one of them is v's own text.
TW_STEP_INLINE bool AppendSum(VMFrame* f, const VMStep& st, const TextOperand& l, const TextOperand& r, int32_t& pc) {
  const VMStep* add = &f->view->steps[size_t(f->view->places[st.next >> 2]) / sizeof(VMStep)];
  if (add->kind >= kStepArith && add->sourceRef > 0) {
    const int form = (add->kind - kStepArith) % kVMArithForms;
    if (form != VMArithForm(kDestLocal, kOpAdd) && form != VMArithForm(kDestVariable, kOpAdd)) return false;
    add = &f->view->steps[(size_t(f->view->codeSize) >> 2) + size_t(add->sourceRef)];
  }
  if (add->kind != kStepAppendAdd || add->rightType != kVMVariable) return false;
  ScriptValue* v = PlaceValue(f, add->left, add->leftRef);
  if (!v->IsString() || v->text == l.text || v->text == r.text) return false;
  ScriptValue_Append(v, l.text);
  ScriptValue_Append(v, r.text);
  v->kind = kKindString;
  if (r.item) MemoryManager::Release(r.text);
  if (l.item) MemoryManager::Release(l.text);
  ArrayIndexError.error = 0;
  pc = add->next;
  return true;
}

// An add of two strings (kStepTextAdd, or an add step of values that hold strings): the joined text made in one
// block sized once, onto the stack or into a local, the stack's operands released as the generic add releases them.
// False where the generic handlers must run (any other kind, a destination that is not a real or a string).
template <int kDest>
[[gnu::noinline]] bool RunTextAdd(VMFrame* f, const VMStep& st, uint8_t*& sp, int32_t& pc) {
  uint8_t* s = sp;
  TextOperand l, r;
  if (!ReadTextOperands(f, st, s, &l, &r)) return false;
  ScriptValue* dv = nullptr;
  if constexpr (kDest == kDestLocal) {
    dv = LocalToWrite(f, st.destRef);
    if (!dv->IsReal() && !dv->IsString()) return false;
  }
  // Both blocks' headers read once, for their facts and the left one's holders and room.
  constexpr uint32_t kAscii = MemoryManager::kTextAsciiKnown | MemoryManager::kTextAscii;
  const MemBlockHeader* hl = Text_KnownHeader(l.text);
  const MemBlockHeader* hr = hl ? Text_KnownHeader(r.text) : nullptr;
  const bool known = hr && (hl->textFlags & hr->textFlags & MemoryManager::kTextAsciiKnown);
  const size_t na = known ? Text_KnownLength(hl) : Text_Bytes(l.text), nb = known ? Text_KnownLength(hr) : Text_Bytes(r.text);
  const size_t n = na + nb;
  if (n > kMaxTextLength) return false;
  // A left text the stack alone holds (a join's or a call's result) grows
  // into the result in its own block, which the right text cannot lie in.
  char* block = l.text;
  const bool own = l.item && (hl ? hl->holders == 0 : MemoryManager::IsEngineBlock(block) && MemoryManager::Header(block)->holders == 0);
  // Any other sum an append takes is not made.
  if constexpr (kDest == kDestStack)
    if (!own && s < f->stackBase + f->stackSize && ValueAt(s)->kind == kKindAppendHolder && AppendSum(f, st, l, r, pc))
      return sp = s + 16, true;
  // A block with the room already (grown before) takes the sum with no call.
  const bool grow = own && ((hl && n + 1 <= (hl->size & MemoryManager::kSizeMask)) ||
                            MemoryManager::GrowInPlace(block, uint32_t(n + 1)));
  if (!grow) {
    // A short sum starting from a text constant mostly starts a text that more is joined to: room for as
    // much again (within the small blocks' sizes) spares those joins a new block.
    const bool room = st.leftType == kVMString && n < 64;
    block = static_cast<char*>(TW_ALLOC(uint32_t(room ? 2 * n + 2 : n + 1), false));
    Text_CopyBytes(block, l.text, na);
  }
  Text_CopyBytes(block + na, r.text, nb);
  block[n] = '\0';
  // The next reader (an append, a length) then need not measure it.
  if (n)
    Text_KnowFitting(MemoryManager::Header(block), n,
                     known ? (hl->textFlags & hr->textFlags & kAscii) == kAscii : Text_IsAscii(block, n));
  if (r.item) MemoryManager::Release(r.text);
  if (l.item && !grow) MemoryManager::Release(l.text);
  if constexpr (kDest == kDestLocal) {
    if (dv->IsString()) MemoryManager::Release(dv->text);
    dv->kind = kKindString;
    dv->text = block;
    sp = s;
    AfterStore(f, st, pc);
  } else {
    sp = PushStringValue(s, block);
    pc = st.next;
  }
  return true;
}

// ---- Appends -----------------------------------------------------------------------

// The push of an append's variable: a place holder while it holds a string.
TW_STEP_INLINE bool RunAppendPush(VMFrame* f, const VMStep& st, uint8_t*& sp, int32_t& pc) {
  ScriptValue* v = PlaceValue(f, st.left, st.leftRef);
  if (!v->IsString()) return false;
  // A variable alone on the right (`op` 1) holding a string: appended here,
  // with no copy of it pushed, on to the end of the append (`target`).
  if (st.op == 1)
    if (const ScriptValue* x = PlaceValue(f, st.right, st.rightRef, 1); x->IsString()) {
      ScriptValue_Append(v, x->text);
      v->kind = kKindString;
      ArrayIndexError.error = 0;
      pc = st.target;
      return true;
    }
  (new (sp -= 16) ScriptValue)->kind = kKindAppendHolder;
  pc = st.next;
  return true;
}

// The add of an append: a string right side goes onto the variable's text and the store after the add is done with
// it. Anything else puts a copy of the variable in the place holder, and the generic add then runs on what it would
// have found.
TW_STEP_INLINE bool RunAppendAdd(VMFrame* f, const VMStep& st, uint8_t*& sp) {
  uint8_t* leftAt = sp + SlotBytes(st.rightType);
  if (ValueAt(leftAt)->kind != kKindAppendHolder) return false;
  ScriptValue* v = PlaceValue(f, st.left, st.leftRef);
  const bool item = st.rightType == kVMString;
  char* text = item ? Load<char*>(sp) : ValueAt(sp)->text;  // a value's only when it holds a string
  if (!v->IsString() || (!item && !ValueAt(sp)->IsString())) {
    // The variable as the push would have found it, its value for the generic add.
    if (FoundSlot(f, st.left, st.leftRef)) v = PlaceValue(f, st.left, st.leftRef);
    ScriptValue* left = new (leftAt) ScriptValue;
    if (v->kind != kKindUnfound) ScriptValue_Copy(left, v);
    return false;
  }
  ScriptValue_Append(v, text);
  v->kind = kKindString;
  MemoryManager::Release(text);
  sp = leftAt + 16;
  ArrayIndexError.error = 0;
  return true;
}

// The built-in of a step calling a pure form, while the registry still gives it one (a handler replaced since drops
// it); null while calls are traced.
TW_STEP_INLINE const FunctionEntry* PureBuiltin(int32_t id) {
  if (uint32_t(id) >= uint32_t(g_FunctionTable.count) || g_TraceVM) return nullptr;
  return &g_FunctionTable.entries[id];
}

TW_STEP_INLINE bool RunAppendText(VMFrame* f, const VMStep& st, uint8_t*& sp) {
  uint8_t* s = sp + 16;
  if (!ValueAt(sp)->IsReal() || ValueAt(s)->kind != kKindAppendHolder) return false;
  const FunctionEntry* e = PureBuiltin(st.destRef);
  if (!e || !e->textOfReal) return false;
  ScriptValue* v = PlaceValue(f, st.left, st.leftRef);
  if (!v->IsString()) return false;
  char bytes[5];
  e->textOfReal(ValueAt(sp)->real, bytes);
  ScriptValue_Append(v, bytes);
  v->kind = kKindString;
  sp = s + 16;
  ArrayIndexError.error = 0;
  return true;
}

// kStepCallReal: the pushes joined to the call (the first of two is no
// argument). A string argument is read where it is, never copied.
TW_STEP_INLINE bool RunCallReal(VMFrame* f, const VMStep& st, uint8_t*& sp) {
  uint8_t* s = sp;
  ScriptValue first;
  alignas(ScriptValue) unsigned char spare[sizeof(ScriptValue)];  // made only where the argument is no variable
  ScriptValue* constant = reinterpret_cast<ScriptValue*>(spare);
  const ScriptValue* arg;
  if (st.op == 0) {
    arg = ValueAt(s);
    s += 16;
  } else if (st.right == kPlaceConst) {
    arg = new (constant) ScriptValue(ScriptValue::FromReal(st.rightConst));
  } else {
    arg = PlaceValue(f, st.right, st.rightRef, 1);
  }
  if (st.op == 2 && !PushedReal(f, st.left, st.leftRef, st.leftConst, 0, &first)) return false;
  const FunctionEntry* e = PureBuiltin(st.destRef);
  double r;
  if (!e) return false;
  if (arg->IsReal()) {
    if (!e->realOfReal || !e->realOfReal(arg->real, &r)) return false;
  } else if (!arg->IsString() || !e->realOfText || !e->realOfText(arg->Text(), &r)) {
    return false;
  }
  if (st.op == 0 && arg->IsString()) MemoryManager::Release(arg->text);  // in line: mostly a pinned character
  if (st.op == 2) MoveValue(s -= 16, &first);
  sp = PushReal(s, r);
  return true;
}

}  // namespace vm
