// Expression steps (kStepExpr): a statement's operations run one after the other in registers, each op's operands
// chosen when the code was planned, so no value goes through the stack or a variable between them. Nothing is
// written before the root, so a guard that fails anywhere hands the whole statement to the generic handlers, which
// report what they report. A run of statements stores each whole before the next starts: a failed guard leaves the
// ones before done and goes on at the failing one's own step.
// A built-in call cannot run twice. Its arguments and the values under them are put where the generic handlers push
// them (kExArg, kExSpill), so at the call the stack is theirs: a guard failing there goes on at the call's own word.
// Once a call has run, a failure goes on at the word after the last one, its result put back on top; what lies under
// it is as the generic handlers left it there, since only the next call's spills write it.
#include <cstring>

#include "script/convert.h"
#include "script/vm_steps.h"

// A loop root's registers, read by its kExEnter (`entered`); past them its step and a limit that is a number.
struct VMHeldRegisters {
  VMHeldRegisters() {}
  const VMExprOp* entered;
  union {
    ScriptValue r[kExRegisterCount + 2];
  };
};

namespace vm {

// As the text compare step compares; a copy of the constant holds its block, so no byte need be read.
TW_STEP_INLINE bool TextHolds(const VMExprOp& u, const char* text) {
  const char *kept = std::bit_cast<const char*>(u.k), *constant = kept ? kept : VM_StringOperand(uint32_t(u.index));
  return OrderHolds(u.real, text == constant ? 0 : CompareText(text, constant));
}

int32_t LoopPump(VMFrame* f, int32_t test, int32_t pc) {
  if (CountBranches(1)) {
    f->pc = test;
    Pump(f);
    if (f->stopped) return f->pc;
  }
  if (CountBranches(1)) {
    f->pc = pc;
    Pump(f);
    pc = f->pc;
  }
  return pc;
}

// The step a branch to pc goes on at, counted where the count reaches the message pump, which may move it.
[[gnu::cold, gnu::noinline]] static int32_t BranchedStep(VMFrame* f, int32_t pc) {
  StepBranched(f, pc);
  return f->view->places[size_t(pc) >> 2];
}

// Registers hold reals throughout, flags and all, so a write back of one not written yet changes nothing.
// Their locals were found by kExEnter, and nothing forgets a local's node on the way.
#define TW_EX_COPY_BACK() \
  for (int n = 0; n < entered->real; ++n) *SlotValue(f, entered[entered->ref + n].ref) = r[n];
#define TW_EX_WRITE_BACK() { f->held = nullptr; TW_EX_COPY_BACK() }
void WriteBackHeld(VMFrame* f) {
  const VMExprOp* const entered = f->held->entered;
  const ScriptValue* const r = f->held->r;
  TW_EX_COPY_BACK()
}

// kExCallVV or kExCallVK: the second argument read in place.
static bool ReadsSecondInPlace(const VMExprOp* o) { return uint16_t(o->code - kExCallVV) < 2; }
// A call op's first argument, bytes below the stack (kExCallVV and VK keep their second in `row`; the next op says).
static int32_t CallRow(const VMExprOp* o) { return ReadsSecondInPlace(o) ? o[1].index + 16 : o->row; }
// A constant argument of kind `kind`: its kind and its bits written alone.
static void PutConstant(ScriptValue* x, int32_t kind, const double* bits) {
  x->kind = uint32_t(kind);
  std::memcpy(&x->real, bits, sizeof x->real);
}

// On a cache line of its own, as VM_Execute is: where its labels fall then moves with nothing linked before it.
[[gnu::aligned(64)]] intptr_t RunExprStep(VMFrame* f, const VMStep* st, uint8_t* sp) {
  // By VMExprCode, then each VMExprBinary in each operand form (VMExprForm).
#define TW_EX_FORMS(n) &&n##_v, &&n##_k, &&n##_t0, &&n##_t1, &&n##_e, &&n##_b, &&n##_r, &&n##_a,
#define TW_EX_TESTS(n) &&n##4, &&n##5, &&n##6, &&n##7, &&n##8, &&n##9,
  static void* const kLabels[] = {
      &&load_a, &&const_a, &&load_i, &&const_i, &&load_ea, &&load_ei, &&load_rowa, &&load_rowi, &&element_b, &&save_a0, &&save_a1, &&save_i0, &&save_i1,
      &&neg, &&to_int, &&to_real, &&truth, &&truth_i, &&bnot, &&untrue, &&text, &&element_at, &&store, &&branch, &&push,
      &&store_to, &&move, &&done, &&fail, &&store_element, &&enter, &&load_ra, &&load_ri, &&store_r,
      &&store_element_r, TW_EX_TESTS(loop_r) TW_EX_TESTS(loop_u) &&jump, &&go, &&leave, &&plain, &&arg, &&spill, &&call,
      &&keep_a0, &&keep_a1, &&keep_i0, &&keep_i1, &&arg_r, &&call_v, &&store_read, &&move_r,
      TW_EX_TESTS(while_r) TW_EX_TESTS(while_u) &&load_arg, &&branch_at, &&arg_k, &&arg_v, &&add_rk, &&add_ek, &&call_a, &&call_va, &&store_ir, &&store_i, &&call_vv, &&call_vk,
      TW_EX_FORMS(add) TW_EX_FORMS(sub) TW_EX_FORMS(mul) TW_EX_FORMS(div) TW_EX_FORMS(sub_r) TW_EX_FORMS(div_r)
      TW_EX_FORMS(real) TW_EX_FORMS(real_r) TW_EX_FORMS(mod) TW_EX_FORMS(slt) TW_EX_FORMS(sle) TW_EX_FORMS(seq) TW_EX_FORMS(sne)
      TW_EX_FORMS(sge) TW_EX_FORMS(sgt) TW_EX_FORMS(and_) TW_EX_FORMS(or_) TW_EX_FORMS(xor_) TW_EX_FORMS(shl)
      TW_EX_FORMS(shr) TW_EX_FORMS(shl_r) TW_EX_FORMS(shr_r) TW_EX_FORMS(iadd) TW_EX_FORMS(isub) TW_EX_FORMS(imul)
      TW_EX_FORMS(isub_r)};
#undef TW_EX_FORMS
  static_assert(std::size(kLabels) == kExCodes);
  const VMExprOp* u = std::bit_cast<const VMExprOp*>(st->leftConst);
  // The planner writes each register before an op reads it; clearing them all would cost every statement.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  int32_t pc;
  double a, b, t0, t1, y;  // y: an operand read by the op before
  int32_t i, j, k0, k1;
  const ScriptValue* v;
  const char* chars;  // of v, a string
  VMHeldRegisters held;
  ScriptValue* const r = held.r;
  const VMExprOp* entered = nullptr;
  double result;  // of the last call
  // The arguments, in place or in the slots, found again at each read (mostly f->args alone): a statement's entry
  // sets nothing for them. Null while none can be read, the generic handlers saying why.
  uint8_t* args;
  // A register by its offset in bytes, as the planner gives it: no scaling at each read.
#define TW_EX_R(offset) (*reinterpret_cast<ScriptValue*>(reinterpret_cast<char*>(r) + (offset)))
  // The ops lie one after the other: the next is known before this one's value.
#define TW_EX_NEXT() goto* kLabels[(++u)->code]
  // A step named with bit 0 set is an expression step too, run in this activation as VM_Execute would run it.
#define TW_EX_ON(to) { if ((pc = (to)) & 1) [[unlikely]] goto on; return pc; }
#define TW_EX_READ(x)                        \
  v = PlaceValue(f, u->place, u->ref);       \
  if (!v->IsReal()) [[unlikely]] goto fail; \
  x = v->real;
#define TW_EX_ARG(x)                                               \
  if (!(args = ArgumentBase(f))) [[unlikely]] goto fail;           \
  v = ValueAt(args + 16 * intptr_t(u->ref));                       \
  if (!v->IsReal()) [[unlikely]] goto fail;                        \
  x = v->real;
  // As conv.v.i makes it; out of the int range it may mark an index, the generic handlers' work.
#define TW_EX_TO_INT(x)  \
  x = IndexOfReal(b); \
  if (x == kIndexOutOfRange) [[unlikely]] goto fail;
  // As the element steps read it: a real there. An ownerless array, which the read would make its
  // variable's, is left to the generic handlers, so a failed guard later changes nothing.
#define TW_EX_ELEMENT_AT(x, row, column)                                           \
  {                                                                                \
    ScriptValue* array = SlotValue(f, u->ref);                                     \
    if (array->kind != kKindArray || !array->array->owner) [[unlikely]] goto fail; \
    v = ElementRealAt<false, true>(array, row, column);                            \
    if (!v) [[unlikely]] goto fail;                                                \
    x = v->real;                                                                   \
  }
  // The places of a counter first: a loop root's register, then a variable's by slot (one unsigned test).
#define TW_EX_INDEX()                                                                                              \
  (u->indexPlace == kPlaceRegister ? IndexOfReal(TW_EX_R(u->index).real + u->k)                                    \
   : uint8_t(u->indexPlace - kPlaceLocal) <= kPlaceSlot - kPlaceLocal ? IndexOfValue(SlotValue(f, u->index), u->k) \
   : u->indexPlace == kPlaceConst ? u->index                                                                       \
                                  : IndexOfValue(PlaceValue(f, u->indexPlace, u->index), u->k))
#define TW_EX_ELEMENT(x) TW_EX_ELEMENT_AT(x, 0, TW_EX_INDEX())
#define TW_EX_ELEMENT_ROW(x)                                                                  \
  {                                                                                           \
    int32_t row = u->row;                                                                     \
    if (u->rowPlace == kPlaceRegister) row = IndexOfReal(TW_EX_R(row).real + u->rowOffset);   \
    else if (u->rowPlace != kPlaceConst) row = IndexOfValue(SlotValue(f, row), u->rowOffset); \
    TW_EX_ELEMENT_AT(x, row, TW_EX_INDEX())                                                   \
  }
  // An operation on reals (into b) or ints (into j, made one by `to`) with its operand in each form.
#define TW_EX_BINARY(n, k, t0, t1, to, ...)                          \
  n##_v: TW_EX_READ(b) to { __VA_ARGS__; } TW_EX_NEXT();             \
  n##_k: k; { __VA_ARGS__; } TW_EX_NEXT();                           \
  n##_t0: t0; { __VA_ARGS__; } TW_EX_NEXT();                         \
  n##_t1: t1; { __VA_ARGS__; } TW_EX_NEXT();                         \
  n##_e: TW_EX_ELEMENT(b) to { __VA_ARGS__; } TW_EX_NEXT();          \
  n##_b: b = y; to { __VA_ARGS__; } TW_EX_NEXT();                    \
  n##_r: b = TW_EX_R(u->ref).real; to { __VA_ARGS__; } TW_EX_NEXT(); \
  n##_a: TW_EX_ARG(b) to { __VA_ARGS__; } TW_EX_NEXT();
#define TW_EX_REAL(n, ...) TW_EX_BINARY(n, b = u->k, b = t0, b = t1, , __VA_ARGS__)
#define TW_EX_INTS(n, ...) TW_EX_BINARY(n, j = u->ref, j = k0, j = k1, TW_EX_TO_INT(j), __VA_ARGS__)
  // An overflow, or an operand that may be an index's mark, is the generic handlers'.
#define TW_EX_SUM(x, y, builtin)                                                                      \
  int32_t sum;                                                                                        \
  if (builtin(x, y, &sum) || x == kIndexOutOfRange || y == kIndexOutOfRange) [[unlikely]] goto fail; \
  i = sum
  // a into a variable holding a real, as the store steps write it.
#define TW_EX_STORE(place, ref)                    \
  {                                                \
    ScriptValue* dv = WrittenValue(f, place, ref); \
    if (!dv->IsReal()) goto fail;                  \
    dv->kind = kKindReal;                          \
    dv->real = a;                                  \
  }
  goto* kLabels[u->code];
load_a: TW_EX_READ(a) TW_EX_NEXT();
const_a: a = u->k; TW_EX_NEXT();
load_i: TW_EX_READ(b) TW_EX_TO_INT(i) TW_EX_NEXT();
const_i: i = u->ref; TW_EX_NEXT();
load_ea: TW_EX_ELEMENT(a) TW_EX_NEXT();
store_read: {
  // Read as a real, the element needs only the write's test of the array's sharing.
  const ScriptValue* array = SlotValue(f, u->ref);
  if (array->array->owner != array && array->array->refCount != 1) goto fail;
  *const_cast<ScriptValue*>(v) = ScriptValue::FromReal(a);
  TW_EX_NEXT();
}
load_arg: TW_EX_ARG(a) TW_EX_NEXT();
load_ei: TW_EX_ELEMENT(b) TW_EX_TO_INT(i) TW_EX_NEXT();
load_rowa: TW_EX_ELEMENT_ROW(a) TW_EX_NEXT();
load_rowi: TW_EX_ELEMENT_ROW(b) TW_EX_TO_INT(i) TW_EX_NEXT();
element_b: TW_EX_ELEMENT_ROW(y) TW_EX_NEXT();
save_a0: t0 = a; TW_EX_NEXT();
save_a1: t1 = a; TW_EX_NEXT();
save_i0: k0 = i; TW_EX_NEXT();
save_i1: k1 = i; TW_EX_NEXT();
neg: a = -a; TW_EX_NEXT();
to_int: i = IndexOfReal(a); if (i == kIndexOutOfRange) [[unlikely]] goto fail; TW_EX_NEXT();
to_real: a = double(i); TW_EX_NEXT();
truth: i = a > 0.5; TW_EX_NEXT();
truth_i: i = i != 0; TW_EX_NEXT();
bnot: i = !i; TW_EX_NEXT();
untrue: i = !(a > 0.5); TW_EX_NEXT();
text:
  // Joined by && (row 1) or || (row 2) to the truth before it. One on the text the op before read (rowOffset)
  // cannot fail: skipped where that truth decides the join, else its own truth is the join's.
  if (u->rowOffset) {
    if (i != u->row - 1) i = TextHolds(*u, chars);
    TW_EX_NEXT();
  }
  v = PlaceValue(f, u->place, u->ref);
  if (!v->IsString()) [[unlikely]] goto fail;
  chars = v->text ? v->text : "";
  j = TextHolds(*u, chars);
  i = u->row == 2 ? (i | j) : u->row == 1 ? (i & j) : j;
  TW_EX_NEXT();
element_at: TW_EX_ELEMENT_AT(a, 0, i) TW_EX_NEXT();
TW_EX_REAL(add, a = a + b)
TW_EX_REAL(sub, a = a - b)
TW_EX_REAL(mul, a = a * b)
TW_EX_REAL(div, if (!RealArith(kOpDiv, a, b, &a)) goto fail)
TW_EX_REAL(sub_r, a = b - a)
TW_EX_REAL(div_r, if (!RealArith(kOpDiv, b, a, &a)) goto fail)
TW_EX_REAL(real, if (!RealBinary(u->real, a, b, &a)) goto fail)
TW_EX_REAL(real_r, if (!RealBinary(u->real, b, a, &a)) goto fail)
TW_EX_REAL(mod, if (!RealMod(a, b, &a)) goto fail)
TW_EX_REAL(slt, i = Test<4>(a, b))
TW_EX_REAL(sle, i = Test<5>(a, b))
TW_EX_REAL(seq, i = Test<6>(a, b))
TW_EX_REAL(sne, i = Test<7>(a, b))
TW_EX_REAL(sge, i = Test<8>(a, b))
TW_EX_REAL(sgt, i = Test<9>(a, b))
TW_EX_INTS(and_, i = IntBitwise<0>(i, j))
TW_EX_INTS(or_, i = IntBitwise<1>(i, j))
TW_EX_INTS(xor_, i = IntBitwise<2>(i, j))
TW_EX_INTS(shl, i = IntBitwise<3>(i, j))
TW_EX_INTS(shr, i = IntBitwise<4>(i, j))
TW_EX_INTS(shl_r, i = IntBitwise<3>(j, i))
TW_EX_INTS(shr_r, i = IntBitwise<4>(j, i))
TW_EX_INTS(iadd, TW_EX_SUM(i, j, __builtin_add_overflow))
TW_EX_INTS(isub, TW_EX_SUM(i, j, __builtin_sub_overflow))
TW_EX_INTS(imul, TW_EX_SUM(i, j, __builtin_mul_overflow))
TW_EX_INTS(isub_r, TW_EX_SUM(j, i, __builtin_sub_overflow))
store: TW_EX_STORE(st->dest, st->destRef)
done:
  // Past the root's store: on at the next step, or at the target of the jump after it, counted.
  if (!st->thenBranch) TW_EX_ON(st->resultRef)
  if (!TakeBranches(1)) [[unlikely]] return BranchedStep(f, st->target);
  TW_EX_ON(st->target2)
branch:
  if (!TakeBranches(1)) [[unlikely]] return BranchedStep(f, Choose(i == st->branchIf, st->target, st->next));
  if (i == st->branchIf) TW_EX_ON(st->target2)
  TW_EX_ON(st->resultRef)
push:
  PushReal(sp, a);
  return st->resultRef;
branch_at:
  // Run in place, the code's steps are not the frame's: its word, complemented, as a later statement's.
  pc = Choose(i == st->branchIf, st->target, st->next);
  StepBranched(f, pc);
  f->sp = sp;
  return ~pc;
store_to: TW_EX_STORE(u->place, u->ref) TW_EX_NEXT();
move:
  // With `real`, x = a[i]: the element at i of row 0, a string too, copied as kStepElementIntoAt copies it.
  if (!u->real) v = u->place == kPlaceRegister ? &TW_EX_R(u->ref) : PlaceValue(f, u->place, u->ref);
  else if (ScriptValue* array = SlotValue(f, u->ref);
           array->kind != kKindArray || !(v = ElementRealAt<true>(array, 0, i))) goto fail;
  if (!v->IsReal() && (u->indexPlace == kPlaceRegister || !v->IsString())) goto fail;
  if (u->indexPlace == kPlaceRegister) TW_EX_R(u->index) = *v;
  else if (!CopyInto(f, u->indexPlace, u->index, v)) goto fail;
  TW_EX_NEXT();
store_element:
  j = u->indexPlace == kPlaceStack ? (u->real ? k0 : i) : TW_EX_INDEX();
  if (uint32_t(j) >= uint32_t(kArrayRowStride)) [[unlikely]] {
    // A worked out index past a row's stride (row * kArrayRowStride + column), split as the generic access does.
    ScriptValue* array = SlotValue(f, u->ref);
    const int32_t row = j / kArrayRowStride, column = j % kArrayRowStride;
    if (array->kind != kKindArray || !WriteElementAt(array, row, column, ScriptValue::FromReal(a))) goto fail;
    TW_EX_NEXT();
  }
  goto write_row0;
store_element_r:
  j = IndexOfReal(TW_EX_R(u->index).real + u->k);
write_row0: {
  // The array as kExElementAt finds it. An index of one part is row 0's, joined and split again past a row's
  // capacity (WriteGrown).
  ScriptValue* array = SlotValue(f, u->ref);
  if (array->kind != kKindArray || !WriteElementAt(array, 0, j, ScriptValue::FromReal(a))) goto fail;
  TW_EX_NEXT();
}
enter:
  for (int n = 0; n < u->index; ++n) {
    // An inner loop's step or limit that is a number has a register of its own, past the locals'.
    if (u[u->ref + n].place == kPlaceConst) {
      r[n] = ScriptValue::FromReal(u[u->ref + n].k);
      continue;
    }
    const int32_t slot = u[u->ref + n].ref;
    const ScriptValue* local = SlotValue(f, slot);
    if (!local->IsReal()) [[unlikely]] {
      if (FoundSlot(f, kPlaceLocal, slot)) goto enter;
      // Nothing is written yet: the generic handlers take the run's first statement.
      f->exprStep = st;
      return ~0;
    }
    r[n] = *local;
  }
  r[kExRegisterCount].real = st->rightConst;
  r[kExRegisterCount + 1].real = u->k;
  // Entered again past a script call, they are op 0's.
  entered = held.entered = u + u->row;
  f->held = &held;
  TW_EX_NEXT();
load_ra: a = TW_EX_R(u->ref).real; TW_EX_NEXT();
load_ri: b = TW_EX_R(u->ref).real; TW_EX_TO_INT(i) TW_EX_NEXT();
store_r: TW_EX_R(u->ref) = ScriptValue::FromReal(a); TW_EX_NEXT();
add_rk: a = TW_EX_R(u->ref).real + u[1].k; TW_EX_R(u->ref) = ScriptValue::FromReal(a); u += 3; goto* kLabels[u->code];
add_ek: TW_EX_ELEMENT(a) a += u[1].k; u += 2; goto store_read;
store_ir: a = double(i); TW_EX_R(u->ref) = ScriptValue::FromReal(a); u += 2; goto* kLabels[u->code];
store_i: a = double(i); goto store;
  // The limit's real by its 8-byte word in the registers: one scaled load, no shift.
#define TW_EX_LIMIT(u) (*reinterpret_cast<const double*>(reinterpret_cast<const char*>(r) + 8 * size_t((u)->real)))
  // As StepAndTest, whose guards the registers always pass; by comparison, as the loop steps are. An inner
  // loop's (rowOffset) goes on with the op after it; back is `epoch` ops away for both.
#define TW_EX_BACK(u) reinterpret_cast<const VMExprOp*>(reinterpret_cast<const char*>(u) + int32_t(u->epoch))
  // Its two branches counted (the pump's at the word `to`), then out, or round again while the test is true (r), false (u).
#define TW_EX_ROUND(round, to, pump, back) \
  if (!TakeBranches(2)) [[unlikely]] {     \
    pc = to;                               \
    goto pump;                             \
  }                                        \
  if (!round) [[unlikely]] {               \
    if (u->rowOffset) TW_EX_NEXT();        \
    goto loop_out;                         \
  }                                        \
  u = back;                                \
  goto* kLabels[u->code];
#define TW_EX_SIX(m, as, t) m(4, as, t) m(5, as, t) m(6, as, t) m(7, as, t) m(8, as, t) m(9, as, t)
#define TW_EX_LOOP_R(n, as, t)                                                                         \
  loop_##as##n : {                                                                                     \
    const double x = TW_EX_R(u->ref).real + TW_EX_R(u->row).real;                                      \
    TW_EX_R(u->ref) = ScriptValue::FromReal(x);                                                        \
    const bool round = Test<n>(x, TW_EX_LIMIT(u)) == t;                                                 \
    TW_EX_ROUND(round, !round ? int32_t(u->k) : u->rowOffset ? int32_t(TW_EX_BACK(u)[-1].k) : st->target2, \
                loop_pump, TW_EX_BACK(u))                                                              \
  }
TW_EX_SIX(TW_EX_LOOP_R, r, true)
jump:
  // Counted as the bt or bf it stands for; where that reaches the pump, the registers go back first.
  if (!TakeBranches(1)) [[unlikely]] {
    pc = i == u->real ? u->index : int32_t(u->k);
    goto jump_pump;
  }
  if (i != u->real) TW_EX_NEXT();  // a truth is 0 or 1
  u += u->ref;
  goto* kLabels[u->code];
go:
  if (!TakeBranches(1)) [[unlikely]] {
    pc = u->index;
    goto jump_pump;
  }
  u += u->ref;
  goto* kLabels[u->code];
jump_pump:
  if (entered) TW_EX_WRITE_BACK()
  return BranchedStep(f, pc);
plain:
  if (u->real == 0) {
    v = u->place == kPlaceRegister ? &TW_EX_R(u->ref) : PlaceValue(f, u->place, u->ref);
    a = v->real;
  } else if (u->real == 1) {
    TW_EX_ELEMENT(a)
  } else {
    TW_EX_ELEMENT_ROW(a)
  }
  if (v->kind != kKindReal) [[unlikely]] goto fail;
  TW_EX_NEXT();
arg: *ValueAt(sp - u->index) = ScriptValue::FromReal(a); TW_EX_NEXT();
arg_k: PutConstant(ValueAt(sp - u->index), u->row, &u->k); TW_EX_NEXT();
arg_v:
  // A value as push.v copies it, which a built-in that borrows reads where it lies.
  v = PlaceValue(f, u->place, u->ref);
  if (!v->IsReal() && !v->IsString()) goto fail;
  MoveValue(ValueAt(sp - u->index), v);
  TW_EX_NEXT();
arg_r: *ValueAt(sp - u->index) = TW_EX_R(u->ref); TW_EX_NEXT();
keep_a0: t0 = a; *ValueAt(sp - u->index) = ScriptValue::FromReal(a); TW_EX_NEXT();
keep_a1: t1 = a; *ValueAt(sp - u->index) = ScriptValue::FromReal(a); TW_EX_NEXT();
keep_i0: k0 = i; Store<int32_t>(sp - u->index, i); TW_EX_NEXT();
keep_i1: k1 = i; Store<int32_t>(sp - u->index, i); TW_EX_NEXT();
spill:
  if (u->rowOffset == 0) *ValueAt(sp - u->index) = ScriptValue::FromReal(u->real ? t1 : t0);
  else if (u->rowOffset == 1) Store<int32_t>(sp - u->index, u->real ? k1 : k0);
  else Store<double>(sp - u->index, u->real ? t1 : t0);
  TW_EX_NEXT();
// The first argument, a variable's value, is read where it lies: written out for each way it is found, so that the
// commonest (call_v) joins no other, a join the compiler pads. Anything reported names the call's line; whatever
// reads the locals by name has them written back (VM_Locals), and code the built-in runs has frames and stacks of its
// own: f->sp waits for a hand-over.
#define TW_EX_CALL(put, second, rest, past)                                                                         \
  {                                                                                                                \
    if (!v->IsReal() && !v->IsString()) goto fail;                                                                 \
    [[maybe_unused]] ScriptValue* first = ValueAt(sp - u->row);                                                    \
    put if (u->epoch != g_FunctionTable.epoch) [[unlikely]] goto call_renewed;                                     \
    ScriptValue out;                                                                                               \
    f->pc = u->index;                                                                                              \
    std::bit_cast<DirectHandler>(u->k)(&out, v, second, rest);                                                     \
    /* Another kind than a real, or a stop: one test for both (a real's kind is 0). */                             \
    if ((out.kind | uint32_t(f->stopped)) != kKindReal) [[unlikely]] {                                            \
      if (entered) TW_EX_WRITE_BACK()                                                                              \
      f->sp = sp - CallRow(u) + 16 * (u->real - 1); /* found again: kept, it costs a register saved around the call */ \
      MoveValue(f->sp, &out);                                                                                      \
      return ~f->pc;                                                                                               \
    }                                                                                                              \
    a = result = out.real;                                                                                         \
    past TW_EX_NEXT();                                                                                             \
  }
call_v: v = SlotValue(f, u->ref); TW_EX_CALL(, first + 1, first + 2, )
call: v = u->place == kPlaceConst ? ValueAt(sp - u->row) : u->place == kPlaceRegister ? &TW_EX_R(u->ref) : PlaceValue(f, u->place, u->ref);
  TW_EX_CALL(, first + 1, first + 2, )
call_va: v = SlotValue(f, u->ref); TW_EX_CALL(first[1] = ScriptValue::FromReal(a);, first + 1, first + 2, )
call_a: ValueAt(sp - u->row)[1] = ScriptValue::FromReal(a); goto call;
call_vv: {
  // The second argument read in place, the op after the call passed over; one not found yet is found, and run again.
  const ScriptValue* const w = SlotValue(f, u->row);
  if (!w->IsReal() && !w->IsString()) [[unlikely]] {
    if (FoundSlot(f, kPlaceSlot, u->row)) goto call_vv;
    goto fail;
  }
  v = SlotValue(f, u->ref);
  TW_EX_CALL(, w, nullptr, ++u;)
}
call_vk: {
  alignas(ScriptValue) unsigned char spare[sizeof(ScriptValue)];  // the constant: its kind and bits written alone
  ScriptValue* const c = reinterpret_cast<ScriptValue*>(spare);
  PutConstant(c, u->row, &u[1].k);
  v = SlotValue(f, u->ref);
  TW_EX_CALL(, c, nullptr, ++u;)
}
call_renewed: {
  // The registry changed since planning: the generic call, on values of its own.
  ScriptValue* first = ValueAt(sp - CallRow(u));
  if (v != first) MoveValue(first, v);
  if (u->code == kExCallVV) MoveValue(first + 1, SlotValue(f, u->row));
  if (u->code == kExCallVK) PutConstant(first + 1, u->row, &u[1].k);
  if (entered) TW_EX_WRITE_BACK()
  for (int n = 0; n < u->real; ++n) {
    const ScriptValue lent = first[n];
    if (lent.IsString()) ScriptValue_Copy(new (&first[n]) ScriptValue, &lent);
  }
  f->sp = reinterpret_cast<uint8_t*>(first);
  return ~(u->index - u->rowOffset);
}
leave:
  if (entered) TW_EX_WRITE_BACK()
  return u->ref;
loop_pump:
  TW_EX_WRITE_BACK()
  return f->view->places[size_t(LoopPump(f, u->index, pc)) >> 2];
loop_out:
  TW_EX_WRITE_BACK()
  TW_EX_ON(st->resultRef)
fail: {
  // An op that failed on a variable not found yet finds it and runs again: it has written nothing.
  if (FoundSlot(f, u->place, u->ref) || FoundSlot(f, u->indexPlace, u->index) || FoundSlot(f, u->rowPlace, u->row))
    goto* kLabels[u->code];
  // The failing statement starts past the last store before it, or at the step's own word (0).
  if (entered) TW_EX_WRITE_BACK()
  // Past a while loop's first round its ops start again at kExEnter. A step entering them past a script call
  // starts at its own op (as its word), or went round from the loop body's first word.
  const VMExprOp* const own = std::bit_cast<const VMExprOp*>(st->leftConst);
  const VMExprOp* o = entered ? entered : own;
  const VMExprOp* last = nullptr;  // a call after the last store: the generic handlers go on past it
  for (pc = own->code == kExEnter && own->row ? st->target2 : 0; o != u; ++o) {
    if (o == own) pc = 0, last = nullptr;
    // A script call's statement (its kExLeave) ends where the run is entered again.
    if (o->code == kExStoreTo || o->code == kExMove || o->code == kExMoveR || o->code == kExStoreR || o->code == kExJump ||
        o->code == kExGoto || (o->code == kExLeave && o->k) || (o->code >= kExLoopR && o->code <= kExLoopRLast) ||
        (o->code >= kExWhileR && o->code <= kExWhileRLast)) {
      pc = int32_t(o->k), last = nullptr;
    }
    if (o->code == kExStoreElement || o->code == kExStoreElementR || o->code == kExStoreRead) pc = o->row, last = nullptr;
    const bool call = o->code == kExCall || o->code == kExCallV || o->code == kExCallA || o->code == kExCallVA;
    if (call || ReadsSecondInPlace(o)) last = o;
  }
  f->sp = sp;
  f->exprStep = st;
  if (last) {
    pc = last->index;
    f->sp = sp - CallRow(last) + 16 * (last->real - 1);
    new (f->sp) ScriptValue(ScriptValue::FromReal(result));
  }
  return ~pc;
}
on:
  st = reinterpret_cast<const VMStep*>(reinterpret_cast<const char*>(f->view->steps) + (pc - 1));
  u = std::bit_cast<const VMExprOp*>(st->leftConst) - 1;
  entered = nullptr;
  TW_EX_NEXT();
// Laid past the others: among the loop ops they moved the call ops' code, slower at the same instruction counts.
#define TW_EX_WHILE_R(n, as, t)                                                                           \
  while_##as##n : {                                                                                       \
    const bool round = Test<n>(TW_EX_R(u->ref).real, TW_EX_LIMIT(u)) == t;                                \
    TW_EX_ROUND(round, round ? u->index : u->rowOffset ? int32_t(u->k) : st->next, while_pump, u + u->row) \
  }
TW_EX_SIX(TW_EX_WHILE_R, r, true)
move_r: TW_EX_R(u->index) = TW_EX_R(u->ref); TW_EX_NEXT();
// As loop_pump, apart: sharing it, gcc keeps `a` in memory through every op.
while_pump:
  TW_EX_WRITE_BACK()
  return f->view->places[size_t(LoopPump(f, u->rowOffset ? int32_t(u->epoch) : st->target, pc)) >> 2];
// The rarer rounds, while a test is false, last: where they lay they moved the code after them.
TW_EX_SIX(TW_EX_LOOP_R, u, false) TW_EX_SIX(TW_EX_WHILE_R, u, false)
#pragma GCC diagnostic pop
}

}  // namespace vm
