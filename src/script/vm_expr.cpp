// Expression steps (kStepExpr): a statement's operations run one after the
// other in registers, each op's operands chosen when the code was planned,
// so no value goes through the stack or a variable between them. Nothing is
// written before the root, so a guard that fails anywhere hands the whole
// statement to the generic handlers, which report what they report.
#include <cstring>

#include "script/convert.h"
#include "script/vm_steps.h"

namespace vm {

bool RunExpr(VMFrame* f, const VMStep& st, int32_t& pc) {
  static void* const kLabels[] = {
      &&load_a,  &&load_b,  &&load_i,  &&load_j,  &&const_a, &&const_b, &&const_i, &&const_j,
      &&save_a0, &&save_a1, &&temp_b0, &&temp_b1, &&save_i0, &&save_i1, &&temp_j0, &&temp_j1,
      &&add,     &&sub,     &&mul,     &&div,     &&sub_r,   &&div_r,   &&real,    &&real_r,
      &&slt,     &&sle,     &&seq,     &&sne,     &&sge,     &&sgt,     &&neg,     &&bits_not,
      &&to_int,  &&to_real, &&truth,   &&truth_i, &&and_,    &&or_,     &&xor_,    &&shl,
      &&shr,     &&shl_r,   &&shr_r,   &&iadd,    &&isub,    &&imul,    &&isub_r,  &&ineg,
      &&inot,    &&bnot,    &&store,   &&branch};
  static_assert(std::size(kLabels) == kExCodes);
  const VMExprOp* u;
  std::memcpy(&u, &st.leftConst, sizeof u);
  double a = 0, b = 0, t0 = 0, t1 = 0;
  int32_t i = 0, j = 0, k0 = 0, k1 = 0;
  const ScriptValue* v;
  // The ops lie one after the other: the next is known before this one's value.
#define TW_EX_NEXT() goto* kLabels[(++u)->code]
#define TW_EX_READ(x)                                \
  v = PlaceValue(f, u->place, u->ref);               \
  if (!v || !v->IsReal()) [[unlikely]] return false; \
  x = v->real;
  // As conv.v.i makes it; out of the int range it may mark an index, the generic handlers' work.
#define TW_EX_INT(x)                                          \
  v = PlaceValue(f, u->place, u->ref);                        \
  if (!v || !v->IsReal()) [[unlikely]] return false;          \
  x = IndexOfReal(v->real);                                   \
  if (x == kIndexOutOfRange) [[unlikely]] return false;
  goto* kLabels[u->code];
load_a: TW_EX_READ(a) TW_EX_NEXT();
load_b: TW_EX_READ(b) TW_EX_NEXT();
load_i: TW_EX_INT(i) TW_EX_NEXT();
load_j: TW_EX_INT(j) TW_EX_NEXT();
const_a: a = u->k; TW_EX_NEXT();
const_b: b = u->k; TW_EX_NEXT();
const_i: i = u->ref; TW_EX_NEXT();
const_j: j = u->ref; TW_EX_NEXT();
save_a0: t0 = a; TW_EX_NEXT();
save_a1: t1 = a; TW_EX_NEXT();
temp_b0: b = t0; TW_EX_NEXT();
temp_b1: b = t1; TW_EX_NEXT();
save_i0: k0 = i; TW_EX_NEXT();
save_i1: k1 = i; TW_EX_NEXT();
temp_j0: j = k0; TW_EX_NEXT();
temp_j1: j = k1; TW_EX_NEXT();
add: a = a + b; TW_EX_NEXT();
sub: a = a - b; TW_EX_NEXT();
mul: a = a * b; TW_EX_NEXT();
div: if (!RealArith(kOpDiv, a, b, &a)) return false; TW_EX_NEXT();
sub_r: a = b - a; TW_EX_NEXT();
div_r: if (!RealArith(kOpDiv, b, a, &a)) return false; TW_EX_NEXT();
real: if (!RealBinary(uint8_t(u->ref), a, b, &a)) return false; TW_EX_NEXT();
real_r: if (!RealBinary(uint8_t(u->ref), b, a, &a)) return false; TW_EX_NEXT();
slt: i = Test<4>(a, b); TW_EX_NEXT();
sle: i = Test<5>(a, b); TW_EX_NEXT();
seq: i = Test<6>(a, b); TW_EX_NEXT();
sne: i = Test<7>(a, b); TW_EX_NEXT();
sge: i = Test<8>(a, b); TW_EX_NEXT();
sgt: i = Test<9>(a, b); TW_EX_NEXT();
neg: a = -a; TW_EX_NEXT();
bits_not: a = double(~Real_ToInt64(a)); TW_EX_NEXT();
to_int: i = IndexOfReal(a); if (i == kIndexOutOfRange) [[unlikely]] return false; TW_EX_NEXT();
to_real: a = double(i); TW_EX_NEXT();
truth: i = a > 0.5; TW_EX_NEXT();
truth_i: i = i != 0; TW_EX_NEXT();
and_: i = IntBitwise<0>(i, j); TW_EX_NEXT();
or_: i = IntBitwise<1>(i, j); TW_EX_NEXT();
xor_: i = IntBitwise<2>(i, j); TW_EX_NEXT();
shl: i = IntBitwise<3>(i, j); TW_EX_NEXT();
shr: i = IntBitwise<4>(i, j); TW_EX_NEXT();
shl_r: i = IntBitwise<3>(j, i); TW_EX_NEXT();
shr_r: i = IntBitwise<4>(j, i); TW_EX_NEXT();
  // As RunIntSum: an overflow, or an operand that may be an index's mark, is the generic handlers'.
#define TW_EX_SUM(label, x, y, builtin) \
label: if (builtin(x, y, &i) || x == kIndexOutOfRange || y == kIndexOutOfRange) [[unlikely]] return false; TW_EX_NEXT();
TW_EX_SUM(iadd, i, j, __builtin_add_overflow)
TW_EX_SUM(isub, i, j, __builtin_sub_overflow)
TW_EX_SUM(imul, i, j, __builtin_mul_overflow)
TW_EX_SUM(isub_r, j, i, __builtin_sub_overflow)
#undef TW_EX_SUM
ineg: i = int32_t(0u - uint32_t(i)); TW_EX_NEXT();
inot: i = ~i; TW_EX_NEXT();
bnot: i = !i; TW_EX_NEXT();
store: {
  ScriptValue* dv;
  if (st.dest == kPlaceLocal) {
    VariableNode* n = LocalNodeToWrite(f, st.destRef);
    dv = n ? &n->value : nullptr;
  } else {
    dv = PlaceValue(f, st.dest, st.destRef);
  }
  if (!dv || !dv->IsReal()) return false;
  dv->kind = kKindReal;
  dv->real = a;
  AfterStore(f, st, pc);
  return true;
}
branch:
  pc = Choose((i != 0) == st.branchIf, st.target, st.next);
  StepBranched(f, pc);
  return true;
#undef TW_EX_NEXT
#undef TW_EX_READ
#undef TW_EX_INT
}

}  // namespace vm
