// What the machine works out once per checked code record so that common instruction runs need no decoding: a step
// per word of code. A step either sends its instruction to the generic handlers or runs a whole run of instructions
// at once: a variable read or write, a number pushed as a value, an array element read or write, an arithmetic or
// comparison with the pushes before it and the store or branch after it, a loop's step and test, a call of a script
// or a built-in with the pushes before it, a return.
//
// A step only takes its fast way in the plain case (operands that are reals, variables that exist and hold reals,
// elements inside their rows); otherwise the machine runs the step's first instruction on the generic handlers, so
// results, errors and the stack at every instruction stay exactly those of the generic path.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "script/bytecode.h"

class VMBuffer;
class VMCodeInfo;

// Where an operand comes from or a result goes; variables by slot lie before those by id: one compare finds them.
enum VMPlace : uint8_t {
  kPlaceStack,   // an item on the stack, of the step's type code
  kPlaceConst,   // a number pushed by the run itself
  // Variables by slot (VMPlan::LocalIds), their nodes kept by the frame.
  kPlaceLocal,   // a local variable
  kPlaceSlot,    // in code with a loop or locals, one of self or a global (VMPlan::SlotPlaces says which)
  kPlaceArgument,  // argument0 ... argument15 of self (reads only), by number
  kPlaceBuiltin,   // a built-in variable of self, by id, through its getter and setter
  // In code without a loop or locals, by id:
  kPlaceSelf,    // a user variable of self
  kPlacePlain,   // global when declared with globalvar, else self
  kPlaceGlobal,  // a global variable
  kPlaceBranch,  // the result decides a conditional branch
  kPlaceRegister,  // of an expression op: a loop root's register (kExEnter), by offset in bytes (a `real`: number)
};

// Kinds past kStepForLoop and kStepArith name their specialised handlers.
enum VMStepKind : uint16_t {
  kStepGeneric,
  kStepEnd,     // the word past the code
  kStepPush,    // push.v of a variable: `left`; an append behind it: sourceRef
  kStepPop,     // pop.v.<rightType> into a variable: `dest`
  kStepBranch,  // b to `target`, whose step lies at byte offset resultRef from Steps()
  // An element of an array variable `dest` at row `left`, column `right` (places: a constant in the ref, or a
  // variable converted to an int); a one-index access has row 0. A store's value is on the stack, or comes from the
  // push before the run: a variable (`source`, `sourceRef`) or the constant `leftConst`.
  kStepElementPop,   // [value push,] push.e instance, index, pop.v.<rightType> [indexed]
  kStepElementPush,  // push.e instance, index, push.v [indexed]
  // A call of script (kStepCall; its return resumes at the step at byte offset resultRef from Steps()) or built-in
  // `destRef` with `target` arguments; a run of `op` pushes of values before it (0 to 2: `left` then `right`,
  // variables or numbers) joins it. With `op` 3, a script's one value pushed as real arithmetic of the argument
  // `left` and the number `right` (opcode `resultType`) joins it instead, the arithmetic's own step kept as shadow
  // `sourceRef`.
  kStepCall,
  kStepReturn,  // ret.v with the value alone on the code's stack
  kStepPushConst,    // push.i or push.d of `leftConst`, then conv to .v
  // As kStepCall; its first call keeps what it read of the built-in's entry
  // in `target2` and `resultRef` (ResolveBuiltinCall).
  kStepCallBuiltin,
  // v += <string> and v = v + <string> of a variable `left` holding a string: the push of v leaves a place holder
  // instead of a copy (the right side cannot change v), and the add appends to v's own block and skips the store
  // (`next`). The add's right item is of type `rightType`. When the variable holds no string, the step planned there
  // before (sourceRef, VMPlan::Shadows) runs instead; where that is an add into the variable or a push of it, that
  // step is planned in front and the append runs when it cannot.
  kStepAppendPush,
  kStepAppendAdd,
  // A call of a built-in of one argument with a pure form giving a real (FunctionEntry::realOfReal, realOfText),
  // `destRef`, the pushes before it joined as kStepCallBuiltin's; for an argument the pure form does not take, it
  // runs as that step.
  kStepCallReal,
  // An append (kStepAppendAdd) whose right side is a call of a built-in `destRef` with a pure text form
  // (FunctionEntry::textOfReal): the bytes of its argument on the stack go onto the variable `left` with no string
  // made; otherwise the step planned there before runs (sourceRef).
  kStepAppendText,
  kStepPushNeg,  // push.v of a variable, then neg.v: `left`
  // conv.v.b (`op` 1: with the not.b after it) of the value on the stack, its truth going on as a comparison's
  // (into the branch after it).
  kStepConv,
  kStepPushItem,  // push.e, push.i, push.d or push.s of a kept text alone: the item's bits in leftConst
  // A comparison (`op`) of a string value with the string constant `rightRef` (kept block in leftConst, or
  // null), pushed just before it: the value in the variable `left` pushed before that, or on the stack
  // (`leftOffset` 1: a switch's dup.v of it joins, and it stays there). Into a branch or onto the stack.
  // `rightType` .s; with .d, a switch's case of the number rightConst: its subject, kept, equal to it.
  // rightOffset 1: a switch's case whose next case is laid after it; target2 1 where it and the cases after it
  // in the chain are of whole numbers.
  kStepTextCompare,
  // A push of the variable `source` (`sourceRef`) or of the number
  // leftConst, then its pop into the variable `dest`: a real moved, a string copied.
  kStepStore,
  kStepPopz,  // popz of an item of type `rightType`
  // A conv.v.i of a value on the stack and the indexed push.v it indexes, whose instance is a push.e of a local,
  // self or global array (`dest`, `destRef`).
  kStepElementPushAt,
  // add of two items on the stack, a .s and a .v: when both hold strings, their text joined into one new block.
  kStepTextAdd,
  // kStepElementPush and kStepElementPushAt with the pop.v.v after them into a variable (`source`,
  // `sourceRef`; no built-in) joined: the element written there as the pop writes it.
  kStepElementInto, kStepElementIntoAt,
  // A statement's whole expression (VMExprOp) from its first word, its values in registers, into its root: a store
  // into the variable `dest` (as an arithmetic step's, with thenBranch) or into an element (as kStepElementPop
  // writes it), the branch after it, or the value a return pushes. The ops' address in leftConst. Laid out,
  // resultRef names the step at `next` (its sign bit set where the root pushes), target2 that at `target` where the
  // root branches or jumps after its store (byte offsets from Steps()). A run of statements ends in the last one's
  // root. One that is a for-loop's whole body goes round it: the loop's local destRef stepped by rightConst,
  // compared (VMOpIndex `op`) with the local rightRef (`right` kPlaceLocal) or a number, back to the run's start
  // (target2) while the test gives branchIf, else on at `next`; `target` the test's word, as the loop step's.
  kStepExpr,
  // A loop's step and test (see VMStep); + VMForLoopShape(...).
  kStepForLoop,
  // left op right into dest (+ VMDestClass): any of the two-operand operations on reals, each operand in any place.
  kStepArith = kStepForLoop + 12,
};

// A built-in call step's resultRef: its direct form (FunctionEntry::direct) takes the call, of at most
// kVMDirectMost values.
constexpr int32_t kVMDirect = 1, kVMDirectMost = 4;
constexpr uint8_t kSlotsRows = 1, kSlotsRowZero = 2;  // VMStep::inSlots
// Where an arithmetic step's result goes.
enum VMDestClass : uint8_t { kDestStack, kDestBranch, kDestLocal, kDestVariable };
// The comparisons slt ... sgt as 4 to 9 (add, sub, mul, div are 0 to 3).
constexpr int VMOpIndex(uint8_t op) {
  return op == kOpAdd ? 0 : op == kOpSub ? 1 : op == kOpMul ? 2 : op == kOpDiv ? 3 : op - kOpSlt + 4;
}
// An arithmetic step's handler is specialised for its destination and its operation: the ten commonest on reals
// (VMOpIndex); the others share one form (kVMArithRealOps): kStepArith + VMArithForm(...).
constexpr int kVMArithRealOps = 10, kVMArithFormsPerDest = 11;
constexpr int VMBitsIndex(uint8_t op) { return op == kOpAnd ? 0 : op == kOpOr ? 1 : op == kOpXor ? 2 : op == kOpShl ? 3 : 4; }
constexpr int VMArithForm(int dest, uint8_t op) {
  const bool common = op == kOpAdd || op == kOpSub || op == kOpMul || op == kOpDiv || (op >= kOpSlt && op <= kOpSgt);
  return dest * kVMArithFormsPerDest + (common ? VMOpIndex(op) : kVMArithRealOps);
}
// As for register-register and register-constant operations elsewhere, the commonest forms also come for a local
// left operand (holding a value) with a local right one or a constant: + kVMArithForms * the pair.
enum VMArithPair { kVMPairAny, kVMPairLocals, kVMPairLocalConst };
constexpr int kVMArithForms = 4 * kVMArithFormsPerDest;
constexpr bool VMArithPaired(int dest, int form) {
  return (dest == kDestStack && form < 4) || (dest == kDestBranch && form >= 4 && form < kVMArithRealOps) ||
         (dest == kDestLocal && form < 4);
}
constexpr int kVMStepKinds = kStepArith + 3 * kVMArithForms;
constexpr int VMForLoopShape(int compareIndex, bool limitIsLocal) { return (compareIndex - 4) * 2 + limitIsLocal; }

// A loop step (kStepForLoop) keeps the local in destRef and the increment in rightConst; its test's limit is
// leftConst or the local in slot rightRef, its branch goes to target2 and its fall-through to next (whose step lies
// at byte offset resultRef from VMPlan::Steps).
struct alignas(64) VMStep {
  VMStepKind kind = kStepGeneric;
  uint8_t op = 0;
  VMPlace left = kPlaceStack, right = kPlaceStack, dest = kPlaceStack;
  VMPlace source = kPlaceStack;         // of an element store's value
  uint8_t leftType = 0, rightType = 0;  // of stack operands, and of the item a pop takes
  uint8_t resultType = 0;               // of the item pushed when dest is the stack
  bool branchIf = false;                // kPlaceBranch: taken when the comparison gives this
  bool thenBranch = false;              // a store followed by b: go on at `target` (and target2)
  // Of an element's index parts in variables: added to the variable (i + 1), the column's also as rightConst.
  int8_t leftOffset = 0, rightOffset = 0;
  // Of an element step: the array and the column in slots, the row too (kSlotsRows) or the number 0
  // (kSlotsRowZero: a one-index access, its row then known to the handler).
  uint8_t inSlots = 0;
  // The step laid after it is the one at `next`: a step that goes on there goes straight on.
  bool chained = false;
  int32_t leftRef = 0, rightRef = 0, destRef = 0;  // a local's slot, else a variable id
  int32_t sourceRef = 0;
  int32_t next = 0;                     // byte offset past the run
  int32_t target = 0;                   // of the branch
  int32_t target2 = 0;  // of a loop step, and a built-in call's (VMStep, kStepCallBuiltin)
  int32_t resultRef = 0;
  double leftConst = 0, rightConst = 0;
};
// One cache line, and an index the machine finds with a shift.
static_assert(sizeof(VMStep) == 64);

// An op of an expression step, run in order. Registers: a real `a`, an int or truth `i`, two of each kind kept for
// later (t0 t1, k0 k1). An op reads a variable (`place`, `ref`), the number `k` (an int's in `ref`) or the
// registers; one whose guard fails (an operand no real, an int out of range, a division by zero, an int sum's
// overflow) leaves the statement to the generic handlers, nothing yet written.
enum VMExprCode : uint8_t {
  kExLoadA, kExConstA, kExLoadI, kExConstI,    // a or i = a variable (as conv.v.i makes it) or the number
  kExLoadEA, kExLoadEI,                        // a or i = an element (VMExprOp's array and index)
  kExLoadRowA, kExLoadRowI, kExElementB,       // a, i or b = an element in any row (its `row` and `rowOffset`)
  kExSaveA0, kExSaveA1, kExSaveI0, kExSaveI1,  // t0 = a ...
  kExNeg, kExToInt, kExToReal, kExTruth, kExTruthI, kExBNot,
  kExUntrue,  // i = the truth of a, negated (kExTruth, then kExBNot)
  kExText,  // i = the variable's string compared (opcode `real`) with the string constant `index` (kept block: k),
            // joined to i by `row` (1 &&, 2 ||); rowOffset 1: the variable the op before read
  kExElementAt,  // a = element i of row 0 of the array in the variable
  kExStore, kExBranch, kExPush,  // the root: a into the variable, i decides the branch, or a pushed
  // Of a run of statements, each store's own: a into the variable, or the variable `place` (with `real` its
  // element at i, a string too; also a root before kExDone) moved as it is (flags kept) into `indexPlace` `index`;
  // the next statement starts at k. The run then ends as a store step does, or goes round the for-loop whose body
  // it is (its limit k, the loop step's word `index`): the planner's mark, which always runs as kExLoopR.
  kExStoreTo, kExMove, kExDone, kExLoop,
  // a into the element of the array in the variable at the index element reads take (`indexPlace`), or at i
  // (k0 where `real`) with kPlaceStack; split into a row and a column as the generic write splits it. The next
  // statement at `row`.
  kExStoreElement,
  // A loop root's locals in registers (kPlaceRegister), read on the way in and written back on every way out:
  // kExEnter reads the `index` locals listed from `ref` ops on (register n: slot `ref`; the first `real` written),
  // past the loop op. As kExLoadA, kExLoadI, kExStoreTo, kExStoreElement (its index in a register) and kExLoop
  // (counter in register `ref`, the limit's real at word `real`, the step in `row`: a local's or, past them, copies
  // of the root's step and of a limit that is a number, kExEnter's `k`; + VMOpIndex - 4 of the test, + 6 more going
  // round while it is false) with registers. A kExEnter past a script call's kExLeave enters them again for the step
  // there, as op 0 `row` ops back. kExLoopR: going round `epoch` bytes back; else out, to the word `k`, `index` the
  // test's word. With rowOffset 1 an inner loop's, its step and limit in registers (numbers in the ones
  // past the locals', listed after them with place kPlaceConst), out on to the next op.
  kExEnter, kExLoadRA, kExLoadRI, kExStoreR, kExStoreElementR, kExLoopR, kExLoopRLast = kExLoopR + 11,
  // A run's own jumps, each counted as the branch it stands for: kExJump where i decides it (taken when i is
  // `real`), kExGoto always; to the op `ref` places on from itself, the branch's target `index` (pc). The
  // statement after them starts at k. kExLeave ends the run at `index`, a jump's target outside it or a
  // statement calling a script, which ends at k (its step at byte offset `ref`).
  kExJump, kExGoto, kExLeave,
  // A value moved as it is (into a variable or an element) read into a as a real with no flags: with `real`
  // 0 as kExLoadA (or a register), 1 as kExLoadEA, 2 as kExLoadRowA.
  kExPlain,
  // A built-in's direct form called on the arguments (`real` of them) as the generic handlers push them, each
  // put there by kExArg (`index` bytes below the step's stack): a (place kPlaceStack), a constant (kExArgK, its kind
  // in `row`) or a variable's value as it is (kExArgV). The values under them kept in registers go there too by kExSpill
  // (t0 or k0, t1 or k1 by `real`, a value, int or real item by rowOffset), or a real value or an int by
  // kExKeepA0 to I1 as it is kept (kExSaveA0 to I1 putting it at `index` too); kExArgR a register's. kExCall:
  // `k` the direct form, good while the registry keeps `epoch` (0 if traced), `row` the first argument's bytes
  // below the step's stack (the result's lie 16 * (real - 1) under them), that argument read where it lies when a
  // variable (`place`, `ref`; kExCallV a local or slot), `index` the word after it (rowOffset past its own).
  kExArg, kExSpill, kExCall, kExKeepA0, kExKeepA1, kExKeepI0, kExKeepI1, kExArgR, kExCallV,
  // a[i] op= x: kExStoreElement (or R) of the element that the last op to read a variable or an element read
  // (as a real, kExLoadEA or an operand of a real operation), written there without finding it again.
  kExStoreRead,
  // A loop root's register moved into another as it is (kExMove of two registers, both holding reals).
  kExMoveR,
  // A while loop's kExGoto to its test, the test of register `ref` against the real at word `real` (a number: kExEnter's
  // copy, its `k`) and the test's kExJump back `row` ops, as one op counted as both (its codes as kExLoopR's),
  // going back while the test gives what the jump took; the root's `target` and `next` as a loop root's. The three
  // ops stay behind it, unreached. An inner while loop's (rowOffset 1) goes out on to the next op instead.
  kExWhileR, kExWhileRLast = kExWhileR + 11,
  kExLoadArg,  // a = argument `ref`, read from the frame's arguments found once per step
  kExBranchAt,  // kExBranch of a test a call may run in place: on at its word as a later statement goes on
  kExArgK, kExArgV,  // kExArg of a constant, of a variable's value
  // x += k (kExLoadRA, the add of the number, kExStoreR) and a[i] += k (kExLoadEA, the add, kExStoreRead) at once.
  kExAddRK, kExAddEK,
  kExCallA, kExCallVA,  // kExCall and kExCallV putting a, the second argument, in place first (the kExArg's work)
  kExStoreIR, kExStoreI,  // kExToReal and the kExStoreR or kExStore after it at once
  // kExCallV of two whose second is read in place: a local or slot (`row`), or a constant (its kind in `row`, its
  // bits in the next op's `k`). The kExArgV or kExArgK that would have put it there lies after it, unrun.
  kExCallVV, kExCallVK,
  // Two-operand ops (VMExprBinary) by their right operand's form: VMExprOpCode.
  kExOps,
};
// a = a op b or i = i op j, with R b op a; b or j the operand; kExReal: the real form's operation `real` (mod, div,
// bitwise), kExMod its mod; add sub mul of ints in 32 bits without overflow.
enum VMExprBinary : uint8_t {
  kExAdd, kExSub, kExMul, kExDiv, kExSubR, kExDivR, kExReal, kExRealR, kExMod,
  kExTest,  // i = a compared with b (+ VMOpIndex - 4)
  kExAnd = kExTest + 6, kExOr, kExXor, kExShl, kExShr, kExShlR, kExShrR, kExIAdd, kExISub, kExIMul, kExISubR,
  kExBinaries
};
// The operand: a variable (as an int by conv.v.i for int work), the number, a kept register, a real element
// of row 0 of the array in a variable, at the index the element steps make of `index` and `k`, b, read by
// the op before (kExElementB: an element of another row, whose place the element steps make of `row` and
// `rowOffset`, a number or a variable by slot), a loop root's register, or an argument (as kExLoadArg).
enum VMExprForm : uint8_t { kExVariable, kExNumber, kExKept0, kExKept1, kExElement, kExInB, kExRegister, kExArgument, kExForms };
constexpr int kExRegisterCount = 16;
constexpr uint16_t VMExprOpCode(int binary, int form) { return uint16_t(kExOps + binary * kExForms + form); }
constexpr int kExCodes = kExOps + int(kExBinaries) * kExForms;
struct VMExprOp {
  uint16_t code = 0;
  VMPlace place = kPlaceConst;
  uint8_t real = 0;
  int32_t ref = 0;
  double k = 0;
  VMPlace indexPlace = kPlaceConst, rowPlace = kPlaceConst;
  int8_t rowOffset = 0;
  int32_t index = 0;  // an element's index: a variable's ref (its offset in k) or the number
  int32_t row = 0;
  uint32_t epoch = 0;  // kExCall's
};

class VMPlan {
 public:
  // A call may run the code's leading steps where it stands, in the caller's frame, the arguments read
  // where the call pushed them (vm_script_calls.h, RunInPlace): in code without local slots, steps that
  // read arguments and numbers alone (and, in an expression, variables by id), each a comparison deciding a
  // branch or the value the return after it returns (a pushed expression, argument or number). By word:
  // 0 for others, 1 for a comparison, for a value 1 + the arguments from the first that it or the first
  // step reads. Null unless the first step is one; they read arguments below InPlaceArguments().
  const uint8_t* InPlaceMarks() const { return inPlaceMarks_.empty() ? nullptr : inPlaceMarks_.data(); }
  uint8_t InPlaceArguments() const { return inPlaceArguments_; }
  // One per word, the end step, then the steps an append or a call stands in front of, and the appends an add stands
  // in front of: its sourceRef counts them from the end step. The words' steps lie in the order they mostly run in,
  // the next one usually right after (Places, Positions); the shadows keep their own area.
  const VMStep* Steps() const { return steps_.data(); }
  const VMStep* Shadows() const { return steps_.data() + shadowsAt_; }
  const VMStep& StepAt(int32_t pc) const { return steps_[size_t(places_[size_t(pc) >> 2]) / sizeof(VMStep)]; }
  // By word: its step's byte offset from Steps(). By step and one past the
  // last: its word's position (a shadow's past the code's end, 4 times its index).
  const int32_t* Places() const { return places_.data(); }
  const int32_t* Positions() const { return positions_.data(); }
  // Positions less Steps() over 16: a step's address over 16 indexes its position (steps are 64-byte aligned).
  uintptr_t PositionBase() const {
    return reinterpret_cast<uintptr_t>(Positions()) - (reinterpret_cast<uintptr_t>(Steps()) >> 4);
  }
  // Variable ids of the slots: locals, and the variables of self and the globals the steps reach.
  const std::vector<int32_t>& LocalIds() const { return localIds_; }
  // By slot: kPlaceLocal, or the kPlaceSelf, kPlacePlain or kPlaceGlobal
  // that a kPlaceSlot operand of that slot stands for.
  const std::vector<VMPlace>& SlotPlaces() const { return slotPlaces_; }
  int32_t LocalCount() const { return int32_t(localIds_.size()); }
  // No planned step reaches the argument slots but through its argument reads (no built-in variable, no built-in
  // call but kStepCallReal): a script call passing at least this many arguments, every one the steps read, may leave
  // them on the stack, to be moved into the slots only when a generic handler runs. Otherwise more than any call
  // passes.
  int32_t ArgumentsInPlaceFrom() const { return argumentsInPlaceFrom_; }
  // The leading steps that each store an argument into a local not yet written, in order: a call that leaves
  // its arguments where they lie may make those first writes itself and go on at the last one's `next`.
  struct ArgumentCopy {
    int32_t slot, argument, next;
  };
  const std::vector<ArgumentCopy>& ArgumentCopies() const { return argumentCopies_; }
  // The conversion or int arithmetic at pc makes an element index.
  bool IndexArithmetic(int32_t pc) const { return indexArithmetic_[size_t(pc) >> 2] != 0; }

 private:
  friend std::shared_ptr<const VMPlan> VMPlan_Build(const VMBuffer& code, const VMCodeInfo& info);
  std::vector<VMStep> steps_;
  size_t shadowsAt_ = 0;
  std::vector<int32_t> places_, positions_, localIds_;
  std::vector<VMPlace> slotPlaces_;
  std::vector<VMExprOp> exprOps_;
  std::vector<uint8_t> indexArithmetic_;  // per word
  int32_t argumentsInPlaceFrom_ = INT32_MAX;
  std::vector<uint8_t> inPlaceMarks_;
  uint8_t inPlaceArguments_ = 0;
  std::vector<ArgumentCopy> argumentCopies_;
};

// For code that has passed the check.
std::shared_ptr<const VMPlan> VMPlan_Build(const VMBuffer& code, const VMCodeInfo& info);
// With planning off, code checked from then on runs on the generic handlers alone (tests compare the two ways).
void VMPlan_SetEnabled(bool enabled);
// With expression steps off, statements keep the steps of their parts (tests of those steps).
void VMPlan_SetExpressions(bool enabled);
