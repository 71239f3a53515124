/*
 * Turns a parse tree into machine bytecode and a line table in one recursive walk. Statement and
 * Value switch on the node kind; Value leaves one more item on the machine's stack, and types_
 * mirrors what is pending there, so each step can read its operand types with Top or Pop. Jumps go
 * through Label, which collects forward branches until Place gives it an address, while loops_
 * tells break and continue where to go. Errors live in the shared CompileContext: once it has
 * failed, the walk unwinds without rebalancing the type stack, and Finish returns null instead of
 * the partial code.
 */
#include "script/codegen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/code.h"
#include "script/convert.h"
#include "script/operators.h"
#include "script/variables.h"
#include "script/vm.h"
#include "script/vm_verify.h"

namespace {

// The pseudo type of a with-statement's environment on the type stack.
constexpr uint8_t kTypeEnv = 7;

// One index per distinct text, so recompiling the same strings does not
// grow the machine's pool of compiled strings.
uint32_t StringIndex(const char* text) {
  // The map is static, so its indices outlive one compile and are shared by later ones. A new text
  // is entered with 0 and gets its real index right after, so the pool is touched only for a text
  // not met before.
  static std::unordered_map<std::string, uint32_t> indices;
  auto [it, added] = indices.emplace(text, 0);
  if (added) it->second = VM_AddCompiledString(text);
  return it->second;
}

// A jump target. While the address is -1, branches to it collect in fixups for Place to fill in,
// so a label that has been branched to must be placed before its statement is done.
struct Label {
  int32_t address = -1;
  std::vector<int32_t> fixups;
  // Counts the breaks to this label, not its other branches. Only the with statement reads it, to
  // see whether it needs an exit path.
  int uses = 0;
};

// An instance serves one run: Finish moves its code buffer out, and the type stack, labels and
// line state are not reset.
class CodeGen {
 public:
  explicit CodeGen(CompileContext* context)
      : ctx_(context), code_(std::make_unique<VMWriteBuffer>(16)), lines_(std::make_unique<VMWriteBuffer>(16)) {
    // Where each line of the source starts, so records are made per line.
    const char* text = context->code ? context->code->GetText() : "";
    // The forward scan yields the starts in ascending order, which the binary search in LineOf
    // needs. The first line gets no entry.
    for (const char* c = std::strchr(text, '\n'); c; c = std::strchr(c + 1, '\n'))
      lineStarts_.push_back(int32_t(c + 1 - text));
  }

  std::unique_ptr<VMWriteBuffer> Program(const ParseNode& root, std::unique_ptr<VMBuffer>* lineTable) {
    // A root of another kind yields empty code rather than an error.
    if (root.kind == kNodeBlock) {
      for (const ParseNode& s : root.children) Statement(s, 0);
    }
    return Finish(lineTable);
  }

  std::unique_ptr<VMWriteBuffer> Expression(const ParseNode& root, std::unique_ptr<VMBuffer>* lineTable) {
    Value(root, 0);
    // Whatever type the expression has, the run's result is a variable.
    To(kVMVariable);
    return Finish(lineTable);
  }

 private:
  bool Failed() const { return ctx_->failed; }

  std::unique_ptr<VMWriteBuffer> Finish(std::unique_ptr<VMBuffer>* lineTable) {
    // Emit and Branch drop what comes after the limit without a word, so the size has to be
    // checked before the code is handed out.
    if (!Failed() && code_->Position() > kCodeGenMaxCodeBytes) ctx_->Fail(0, "Code is too large.");
    if (Failed()) return nullptr;
    code_->Finish();
    lines_->Finish();
    // With no code or no records, the caller's pointer keeps its old value.
    if (lineTable && code_->Size() > 0 && lines_->Size() > 0) *lineTable = std::move(lines_);
    return std::move(code_);
  }

  // --- the line table ---
  // The source position of the instructions emitted from here on: the
  // machine's errors name its line.
  void At(int32_t position) { position_ = position; }
  int32_t LineOf(int32_t position) const {
    return int32_t(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position) - lineStarts_.begin());
  }
  // A line's first position (LineOf's numbering); past the last line, beyond any position.
  int32_t LineStart(int32_t line) const {
    if (line <= 0) return 0;
    return size_t(line) <= lineStarts_.size() ? lineStarts_[size_t(line - 1)] : INT32_MAX;
  }
  // One record per run of instructions from the same line: {offset, position}.
  void Mark() {
    // A negative position belongs to no source line, so no record is made.
    if (position_ < 0) return;
    // Most instructions come from the line of the last record: no search for those.
    if (line_ >= 0 && position_ >= LineStart(line_) && position_ < LineStart(line_ + 1)) return;
    line_ = LineOf(position_);
    const int32_t at = code_->Position();
    if (at == lineOffset_) {
      // Nothing was emitted for the line before: this record replaces it.
      lines_->SetWordAt(uint32_t(lines_->Position() - 4), uint32_t(position_));
      return;
    }
    lineOffset_ = at;
    lines_->AppendInt32(at);
    lines_->AppendInt32(position_);
  }

  // The line is marked before the word is appended, because a record holds the offset of the first
  // instruction of its run.
  void Emit(uint32_t word) {
    if (code_->Position() > kCodeGenMaxCodeBytes) return;  // reported by Finish
    Mark();
    code_->Append({word});
  }
  void EmitOp(uint8_t op, uint8_t type1, uint8_t type2 = 0, int16_t immediate = 0) {
    Emit(VM_Word(op, type1, type2, immediate));
  }

  // --- the type stack ---
  static int Bytes(uint8_t type) { return type == kTypeEnv ? kVMEnvBytes : type == kVMVariable ? 16 : int(kVMSlotBytes); }
  // Bookkeeping only: the caller emits the matching instruction. Both the count and the bytes are
  // bounded; 1024 variables at 16 bytes take 16384 bytes, so with variables alone the count limit
  // is met first.
  void Push(uint8_t type, int32_t position) {
    if (Failed()) return;
    if (int(types_.size()) >= kCodeGenMaxTypeStack || bytes_ + Bytes(type) > kCodeGenMaxStackBytes) {
      ctx_->Fail(position, "Expression is too complex.");
      return;
    }
    types_.push_back(type);
    bytes_ += Bytes(type);
  }
  uint8_t Pop() {
    // After a failure Push adds nothing while callers go on popping, so an empty stack must still
    // yield some type.
    if (types_.empty()) return kVMImmediate;
    const uint8_t t = types_.back();
    types_.pop_back();
    bytes_ -= Bytes(t);
    return t;
  }
  uint8_t Top() const { return types_.empty() ? uint8_t(kVMImmediate) : types_.back(); }
  // Converts the top item in place. The number of items stays the same but the bytes may grow, so
  // the new type goes back through Push and its limit check.
  void To(uint8_t want) {
    if (Failed()) return;
    const uint8_t have = Pop();
    if (have != want) EmitOp(kOpConv, have, want);
    Push(want, 0);
  }

  // --- labels ---
  void Branch(uint8_t op, Label* label) {
    if (code_->Position() > kCodeGenMaxCodeBytes) return;
    Mark();
    // A backward branch knows its address at once; a forward one is noted for Place. The type
    // stack is not touched here: the caller pops the condition that kOpBf or kOpBt consumes.
    if (label->address >= 0) {
      code_->AppendBranch(op, label->address);
    } else {
      label->fixups.push_back(code_->AppendBranchToLabel(op));
    }
  }
  void Place(Label* label) {
    // Branches made so far are patched now, and those made later find the address set.
    label->address = code_->Position();
    for (int32_t at : label->fixups) code_->PatchBranch(at, label->address);
    label->fixups.clear();
  }

  // --- values ---
  void Constant(const ParseNode& node) {
    At(node.position);
    if (node.value.IsString()) {
      EmitOp(kOpPush | 0, kVMString);
      Emit(StringIndex(node.value.Text()));
      return Push(kVMString, node.position);
    }
    const double v = node.value.real;
    // The range test stands before the cast because converting a double outside the int64_t range
    // is undefined; 9.2e18 lies just below 2^63.
    const bool whole = std::isfinite(v) && std::fabs(v) < 9.2e18 && double(int64_t(v)) == v;
    // The shortest form that holds the value is chosen: 5 goes into the instruction, 40000 takes
    // an extra word, 3000000000 an int64 and 0.5 a double. The immediate form still leaves an int
    // on the stack, hence kVMInt on the type stack.
    if (whole && v >= -32768 && v <= 32767) {
      EmitOp(kOpPush, kVMImmediate, 0, int16_t(v));
      return Push(kVMInt, node.position);
    }
    if (whole && v >= INT32_MIN && v <= INT32_MAX) {
      EmitOp(kOpPush, kVMInt);
      Emit(uint32_t(int32_t(v)));
      return Push(kVMInt, node.position);
    }
    if (whole) {
      EmitOp(kOpPush, kVMLong);
      code_->AppendInt64(int64_t(v));
      return Push(kVMLong, node.position);
    }
    EmitOp(kOpPush, kVMDouble);
    code_->AppendDouble(v);
    Push(kVMDouble, node.position);
  }

  // The instance and indices of a variable node, leaving its VariableRef.
  uint32_t Target(const ParseNode& node, int depth) {
    // Child 0 is the instance and the children after it are the indices. The instance goes on
    // first, with the index above it.
    Value(node.children[0], depth + 1);
    To(kVMInt);
    const size_t indices = node.children.size() - 1;
    if (indices >= 1) {
      Value(node.children[1], depth + 1);
      To(kVMInt);
    }
    // Row 2 and column 5 give 2 * 32000 + 5 = 64005, so the variable instruction deals with one
    // index in either case.
    if (indices == 2) {
      // The index pair as row * 32000 + column.
      EmitOp(kOpPush, kVMInt);
      Emit(uint32_t(kArrayRowStride));
      Push(kVMInt, node.position);
      EmitOp(kOpMul, kVMInt, kVMInt);
      // Two ints went in and one came out: dropping one type leaves the other to stand for the
      // product. The sum below works the same way.
      Pop();
      Value(node.children[2], depth + 1);
      To(kVMInt);
      EmitOp(kOpAdd, kVMInt, kVMInt);
      Pop();
    }
    // The caller's next instruction consumes the index and the instance, so their types go now.
    // For a store, this leaves the value to be stored on top of the type stack again.
    if (indices >= 1) Pop();
    Pop();
    return (uint32_t(node.operand) & VariableRef::kIdMask) | (indices == 0 ? VariableRef::kNoIndex : 0);
  }

  // A simple variable's instance as an immediate, when it fits one.
  static bool SimpleRef(const ParseNode& node, int16_t* immediate, uint32_t* ref) {
    const int32_t instance = node.instance;
    uint32_t bits = VariableRef::kNoIndex | VariableRef::kImmediateInstance;
    int32_t value = instance;
    // An id is kept as its distance from kFirstInstanceId: kFirstInstanceId + 5 becomes the
    // immediate 5 with kInstanceId set. A smaller value is kept as it is, with the flag clear.
    if (instance >= kFirstInstanceId) {
      value = instance - kFirstInstanceId;
      bits |= VariableRef::kInstanceId;
    }
    // The distance is what must fit, so ids up to kFirstInstanceId + 32767 pass. On false neither
    // output is written, and the caller must not read them.
    if (value < -32768 || value > 32767) return false;
    *immediate = int16_t(value);
    *ref = bits | (uint32_t(node.operand) & VariableRef::kIdMask);
    return true;
  }

  void ReadVariable(const ParseNode& node, int depth) {
    if (node.kind == kNodeSimpleVariable) {
      At(node.position);
      int16_t immediate;
      uint32_t ref;
      if (SimpleRef(node, &immediate, &ref)) {
        EmitOp(kOpPush, kVMVariable, 0, immediate);
        Emit(ref);
        return Push(kVMVariable, node.position);
      }
      // An instance no immediate can hold goes through the stack.
      EmitOp(kOpPush, kVMInt);
      Emit(uint32_t(node.instance));
      // The pair leaves the type stack unchanged but runs the limit check for the slot the
      // instance takes until the next instruction consumes it.
      Push(kVMInt, node.position);
      Pop();
      EmitOp(kOpPush, kVMVariable);
      Emit(VariableRef::kNoIndex | (uint32_t(node.operand) & VariableRef::kIdMask));
      return Push(kVMVariable, node.position);
    }
    const uint32_t ref = Target(node, depth);
    At(node.position);
    EmitOp(kOpPush, kVMVariable);
    Emit(ref);
    Push(kVMVariable, node.position);
  }

  // Stores the item on top of the stack into the variable.
  void Store(const ParseNode& node, int depth) {
    // The pop instruction names the type of the value, so a store needs no conversion first.
    const uint8_t valueType = Top();
    if (node.kind == kNodeSimpleVariable) {
      At(node.position);
      int16_t immediate;
      uint32_t ref;
      if (SimpleRef(node, &immediate, &ref)) {
        EmitOp(kOpPop, kVMVariable, valueType, immediate);
        Emit(ref);
        Pop();
        return;
      }
      EmitOp(kOpPush, kVMInt);
      Emit(uint32_t(node.instance));
      Push(kVMInt, node.position);
      Pop();
      EmitOp(kOpPop, kVMVariable, valueType);
      Emit(VariableRef::kNoIndex | (uint32_t(node.operand) & VariableRef::kIdMask));
      Pop();
      return;
    }
    const uint32_t ref = Target(node, depth);
    At(node.position);
    EmitOp(kOpPop, kVMVariable, valueType);
    Emit(ref);
    Pop();
  }

  // kTokAssign inside an expression compares, as kTokEqual does. Logical and bitwise tokens share
  // an opcode; the operand types that Operand has prepared tell them apart. A token not listed
  // gives 0.
  static uint8_t BinaryOpcode(int op) {
    switch (op) {
      case kTokAssign:
      case kTokEqual: return kOpSeq;
      case kTokLess: return kOpSlt;
      case kTokLessEqual: return kOpSle;
      case kTokNotEqual: return kOpSne;
      case kTokGreaterEqual: return kOpSge;
      case kTokGreater: return kOpSgt;
      case kTokAnd:
      case kTokBitAnd: return kOpAnd;
      case kTokOr:
      case kTokBitOr: return kOpOr;
      case kTokXor:
      case kTokBitXor: return kOpXor;
      case kTokPlus: return kOpAdd;
      case kTokMinus: return kOpSub;
      case kTokTimes: return kOpMul;
      case kTokDivide: return kOpDiv;
      case kTokDiv: return kOpRem;
      case kTokMod: return kOpMod;
      case kTokShiftLeft: return kOpShl;
      case kTokShiftRight: return kOpShr;
    }
    return 0;
  }

  // Prepares the top item for the operator. It must run after each side and before the next is
  // pushed, since To reaches only the top. Comparisons are not listed and keep the types they
  // have.
  void Operand(int op) {
    switch (op) {
      case kTokAnd:
      case kTokOr:
      case kTokXor: return To(kVMBool);
      case kTokPlus:
      case kTokMinus:
      case kTokTimes:
      case kTokDivide:
      case kTokDiv:
      case kTokMod:
        // Arithmetic takes a bool as an int, so true + 1 is an addition of two ints.
        if (Top() == kVMBool) To(kVMInt);
        return;
      case kTokBitOr:
      case kTokBitAnd:
      case kTokBitXor:
      case kTokShiftLeft:
      case kTokShiftRight: return To(kVMInt);
    }
  }

  // The instruction of a two-operand operator over the two top items.
  void Operate(uint8_t op, int32_t position) {
    At(position);
    // The right operand was pushed last and comes off first. The two declarators run from left to
    // right; swapped, 7 - 2 would be computed as 2 - 7.
    const uint8_t right = Pop(), left = Pop();
    EmitOp(op, right, left);
    Push(uint8_t(VM_ResultType(op, right, left)), position);
  }

  // Unless it fails, a call adds exactly one item to the stack. The depth limit turns a very deep
  // tree into an error before the recursion can exhaust the native stack.
  void Value(const ParseNode& node, int depth) {
    if (Failed()) return;
    if (depth > kMaxTreeDepth) return ctx_->Fail(node.position, "Code is nested too deeply.");
    switch (node.kind) {
      case kNodeConstant: return Constant(node);
      case kNodeVariable:
      case kNodeSimpleVariable: return ReadVariable(node, depth);
      case kNodeCall: return Call(node, depth);
      case kNodeUnary: {
        Value(node.children[0], depth + 1);
        if (Failed()) return;
        At(node.position);
        const uint8_t t = Top();
        const bool number = t == kVMDouble || t == kVMFloat || t == kVMInt || t == kVMLong || t == kVMVariable;
        // Both kinds of "not" use kOpNot and differ only in operand type: !5 is first converted to
        // bool, while ~5 runs on the int itself.
        switch (node.operand) {
          case kTokNot:
            if (number) To(kVMBool);
            EmitOp(kOpNot, Top());
            break;
          case kTokMinus: EmitOp(kOpNeg, t); break;
          case kTokBitNot:
            if (t == kVMDouble || t == kVMFloat || t == kVMVariable) To(kVMInt);
            EmitOp(kOpNot, Top());
            break;
        }
        return;
      }
      case kNodeBinary: {
        // Both sides are evaluated, also for && and ||: no branch skips the right one.
        Value(node.children[0], depth + 1);
        Operand(node.operand);
        Value(node.children[1], depth + 1);
        Operand(node.operand);
        if (Failed()) return;
        return Operate(BinaryOpcode(node.operand), node.position);
      }
      default:
        // Only expressions reach here from the parser; anything else pushes 0.
        At(node.position);
        EmitOp(kOpPush, kVMImmediate, 0, 0);
        return Push(kVMInt, node.position);
    }
  }

  void Call(const ParseNode& node, int depth) {
    // Arguments are evaluated from last to first, which leaves the first on top; in f(a, b), b
    // runs before a. As each becomes a variable, the instruction needs only their count.
    for (size_t i = node.children.size(); i-- > 0;) {
      Value(node.children[i], depth + 1);
      To(kVMVariable);
    }
    if (Failed()) return;
    // The call consumes its arguments, so their types go before the result is pushed and are not
    // counted beside it.
    for (size_t i = 0; i < node.children.size(); ++i) Pop();
    At(node.position);
    EmitOp(kOpCall, kVMInt, 0, int16_t(node.children.size()));
    Emit(uint32_t(node.operand));
    Push(kVMVariable, node.position);
  }

  // --- statements ---
  struct Loop {
    // Both labels are locals of the Statement or Switch call that pushed the entry, so the entry
    // must be popped before that call returns.
    Label* breakLabel;     // null: break does nothing
    Label* continueLabel;  // null: continue does nothing
    std::vector<uint8_t> switchValues;  // of the switches entered since the continue label's statement
  };

  // A statement leaves the type stack as deep as it found it. Loops and joined branches rely on
  // this, since a label must be reached at one depth whichever way control comes.
  void Statement(const ParseNode& node, int depth) {
    if (Failed()) return;
    if (depth > kMaxTreeDepth) return ctx_->Fail(node.position, "Code is nested too deeply.");
    At(node.position);
    switch (node.kind) {
      case kNodeBlock:
        for (const ParseNode& s : node.children) Statement(s, depth + 1);
        return;
      case kNodeCall:
        Call(node, depth);
        // A call leaves a result even when nothing uses it, so as a statement it has to discard
        // it.
        EmitOp(kOpPopz, Pop());
        return;
      case kNodeAssign: return Assign(node, depth);
      case kNodeIf: {
        Label elseLabel, end;
        Value(node.children[0], depth + 1);
        To(kVMBool);
        // The branch consumes the bool, so its type goes before the arms are generated and both
        // start at the same depth.
        Pop();
        Branch(kOpBf, &elseLabel);
        Statement(node.children[1], depth + 1);
        if (node.children.size() > 2) {
          Branch(kOpB, &end);
          Place(&elseLabel);
          Statement(node.children[2], depth + 1);
          Place(&end);
        } else {
          Place(&elseLabel);
        }
        return;
      }
      case kNodeWhile: {
        Label repeat, end;
        Place(&repeat);
        Value(node.children[0], depth + 1);
        To(kVMBool);
        Pop();
        Branch(kOpBf, &end);
        Body(node.children[1], depth, &end, &repeat);
        Branch(kOpB, &repeat);
        Place(&end);
        return;
      }
      case kNodeDo: {
        Label repeat, next, end;
        Place(&repeat);
        Body(node.children[0], depth, &end, &next);
        // A continue lands on the condition, not on the start of the body. The loop goes back
        // while the condition is false, as the kOpBf below shows.
        Place(&next);
        Value(node.children[1], depth + 1);
        To(kVMBool);
        Pop();
        Branch(kOpBf, &repeat);
        Place(&end);
        return;
      }
      case kNodeFor: {
        Label start, repeat, end;
        Statement(node.children[0], depth + 1);
        Place(&start);
        Value(node.children[1], depth + 1);
        To(kVMBool);
        Pop();
        Branch(kOpBf, &end);
        Body(node.children[3], depth, &end, &repeat);
        // A continue lands here, so the step in child 2 still runs before the condition is tested
        // again.
        Place(&repeat);
        Statement(node.children[2], depth + 1);
        Branch(kOpB, &start);
        Place(&end);
        return;
      }
      case kNodeRepeat: {
        Label repeat, next, end;
        Value(node.children[0], depth + 1);
        To(kVMInt);
        // The counter stays on the stack for the whole loop, and types_ holds its int. Copies made
        // for the tests are consumed at once and not tracked. For a count of 3, the test 3 <= 0
        // fails, then the body runs with 3, 2 and 1 on the stack, and the loop ends when the
        // counter reaches 0.
        EmitOp(kOpDup, kVMInt);
        EmitOp(kOpPush, kVMInt);
        Emit(0);
        EmitOp(kOpSle, kVMInt, kVMInt);
        Branch(kOpBt, &end);
        Place(&repeat);
        Body(node.children[1], depth, &end, &next);
        Place(&next);
        EmitOp(kOpPush, kVMInt);
        Emit(1);
        EmitOp(kOpSub, kVMInt, kVMInt);
        EmitOp(kOpDup, kVMInt);
        EmitOp(kOpConv, kVMInt, kVMBool);
        Branch(kOpBt, &repeat);
        Place(&end);
        // A count of zero or less, a finished loop and a break all arrive with the counter still
        // on the stack, so one pop serves them all.
        EmitOp(kOpPopz, Pop());
        return;
      }
      case kNodeWith: {
        Label start, popEnv, end, cleanUp;
        Value(node.children[0], depth + 1);
        To(kVMInt);
        Pop();
        // The instance is consumed and an environment takes its place; its type reserves the room
        // while the body is generated.
        Push(kTypeEnv, node.position);
        // The two instructions point at each other: kOpPushEnv names the place of kOpPopEnv, and
        // kOpPopEnv names the start of the body. A continue goes to kOpPopEnv as well.
        Branch(kOpPushEnv, &popEnv);
        Place(&start);
        Body(node.children[1], depth, &end, &popEnv);
        Place(&popEnv);
        Branch(kOpPopEnv, &start);
        // A break bypasses kOpPopEnv, so its path gets the exit word, and the normal path must
        // jump over that word. Without a break, neither is emitted.
        if (end.uses > 0) {
          Branch(kOpB, &cleanUp);
          Place(&end);
          Emit(kVMPopEnvExitWord);
          Place(&cleanUp);
        } else {
          Place(&end);
        }
        Pop();
        return;
      }
      case kNodeSwitch: return Switch(node, depth);
      case kNodeExit: EmitOp(kOpExit, kVMInt); return;
      case kNodeReturn:
        Value(node.children[0], depth + 1);
        To(kVMVariable);
        EmitOp(kOpRet, Pop());
        return;
      case kNodeBreak:
        // The innermost entry may be a switch, which then takes the break. Outside any entry no
        // code is emitted.
        if (!loops_.empty() && loops_.back().breakLabel) {
          ++loops_.back().breakLabel->uses;
          Branch(kOpB, loops_.back().breakLabel);
        }
        return;
      case kNodeContinue: {
        // The innermost loop or with; the switches between are left behind.
        for (size_t i = loops_.size(); i-- > 0;) {
          if (!loops_[i].continueLabel) continue;
          // Each switch left behind still has its value on the stack, and without these pops the
          // label would be reached too deep. The type stack stays as it is, because code after the
          // continue is generated at the old depth.
          for (size_t j = i + 1; j < loops_.size(); ++j) EmitOp(kOpPopz, loops_[j].switchValues.front());
          Branch(kOpB, loops_[i].continueLabel);
          return;
        }
        return;
      }
      case kNodeGlobalVar:
        // Declared when the code is compiled, not when it runs.
        for (const ParseNode& name : node.children) GlobalVar_Declare(name.operand);
        return;
      default: return;
    }
  }

  // A loop's or with's body, with its break and continue labels.
  void Body(const ParseNode& body, int depth, Label* breakLabel, Label* continueLabel) {
    loops_.push_back({breakLabel, continueLabel, {}});
    Statement(body, depth + 1);
    loops_.pop_back();
  }

  void Assign(const ParseNode& node, int depth) {
    const ParseNode& target = node.children[0];
    const ParseNode& value = node.children[1];
    const int op = node.operand;
    if (op == kTokAssign) {
      // The value is generated before the target's instance and index, so in a[g()] = f(), f runs
      // first.
      Value(value, depth + 1);
      if (!Failed()) Store(target, depth);
      return;
    }
    // The old value goes on first and becomes the left operand: x -= 3 computes x - 3.
    ReadVariable(target, depth);
    Value(value, depth + 1);
    if (Failed()) return;
    uint8_t opcode = 0;
    switch (op) {
      case kTokPlusAssign: opcode = kOpAdd; break;
      case kTokMinusAssign: opcode = kOpSub; break;
      case kTokTimesAssign: opcode = kOpMul; break;
      case kTokDivideAssign: opcode = kOpDiv; break;
      case kTokOrAssign: opcode = kOpOr; break;
      case kTokAndAssign: opcode = kOpAnd; break;
      case kTokXorAssign: opcode = kOpXor; break;
    }
    if (opcode == kOpOr || opcode == kOpAnd || opcode == kOpXor) {
      // An int or a long goes in unchanged; other types become an int.
      if (Top() != kVMInt && Top() != kVMLong) To(kVMInt);
    } else if (Top() == kVMBool) {
      To(kVMInt);
    }
    Operate(opcode, node.position);
    if (!Failed()) Store(target, depth);
  }

  void Switch(const ParseNode& node, int depth) {
    Value(node.children[0], depth + 1);
    if (Failed()) return;
    // The switched value stays on the stack until the end of the switch, and each case compares
    // against a copy of it.
    const uint8_t c = Top();
    Label end;
    // A switch keeps the continue label of the loop around it.
    loops_.push_back({&end, nullptr, {c}});
    // Indexed like the children, so entry 0, which belongs to the switched expression, is not
    // used.
    std::vector<Label> clauses(node.children.size());
    for (size_t i = 1; i < node.children.size() && !Failed(); ++i) {
      const ParseNode& s = node.children[i];
      if (s.kind == kNodeCase || s.kind == kNodeConstantCase) {
        EmitOp(kOpDup, c);
        Push(c, s.position);
        Value(s.children[0], depth + 2);
        if (Failed()) break;
        // The comparison consumes the copy and the case value, and the branch consumes the bool,
        // so the next test again starts with just the switched value.
        const uint8_t valueType = Pop();
        Pop();
        EmitOp(kOpSeq, valueType, c);
        Branch(kOpBt, &clauses[i]);
      } else if (s.kind == kNodeDefault) {
        Branch(kOpB, &clauses[i]);
      }
    }
    Branch(kOpB, &end);
    std::vector<size_t> waiting;
    for (size_t i = 1; i < node.children.size() && !Failed(); ++i) {
      const ParseNode& s = node.children[i];
      if (s.kind == kNodeCase || s.kind == kNodeConstantCase || s.kind == kNodeDefault) {
        // Labels in a row wait for the next statement and share its address: in "case 1: case 2:
        // foo()", both tests branch to foo.
        waiting.push_back(i);
        continue;
      }
      for (size_t w : waiting) Place(&clauses[w]);
      waiting.clear();
      // No branch is added after a statement, so control runs on into the next clause unless a
      // break leaves.
      Statement(s, depth + 1);
    }
    Place(&end);
    // Labels with no statement after them land on the end.
    for (size_t w : waiting) Place(&clauses[w]);
    loops_.pop_back();
    // The end is reached with the switched value still on the stack, by a break or otherwise.
    EmitOp(kOpPopz, Pop());
  }

  CompileContext* ctx_;
  std::unique_ptr<VMWriteBuffer> code_;
  std::unique_ptr<VMWriteBuffer> lines_;
  std::vector<int32_t> lineStarts_;
  int32_t position_ = -1;
  int32_t line_ = -1;        // of the last record
  int32_t lineOffset_ = -1;  // of the last record
  // Types of the pending items, with the top at the back. bytes_ is the sum of Bytes over them, so
  // the two change together.
  std::vector<uint8_t> types_;
  int bytes_ = 0;
  std::vector<Loop> loops_;
};

}  // namespace

std::unique_ptr<VMWriteBuffer> CodeGen_Program(CompileContext* context, const ParseNode& root,
                                               std::unique_ptr<VMBuffer>* lineTable) {
  if (context->failed) return nullptr;
  return CodeGen(context).Program(root, lineTable);
}

std::unique_ptr<VMWriteBuffer> CodeGen_Expression(CompileContext* context, const ParseNode& root,
                                                  std::unique_ptr<VMBuffer>* lineTable) {
  if (context->failed) return nullptr;
  return CodeGen(context).Expression(root, lineTable);
}
