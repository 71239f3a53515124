#include "script/vm_plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "script/scripts.h"
#include "script/bytecode.h"
#include "script/function_registry.h"
#include "script/value.h"
#include "script/variable_names.h"
#include "script/vm_steps.h"
#include "script/vm_verify.h"
#include "script/world.h"

namespace {

bool g_enabled = true, g_expressions = true;

bool Comparison(uint8_t op) { return op >= kOpSlt && op <= kOpSgt; }
bool RealOperation(uint8_t op) { return op == kOpAdd || op == kOpSub || op == kOpMul || op == kOpDiv; }
bool IsLoop(const VMStep& s) { return s.kind >= kStepForLoop && s.kind < kStepArith; }
// A two-operand op's operation (VMExprBinary) and operand form (VMExprForm); -1 for another op's form.
int Binary(uint16_t code) { return (code - kExOps) / kExForms; }
int Form(uint16_t code) { return code >= kExOps ? (code - kExOps) % kExForms : -1; }
bool IsJump(const VMExprOp& o) { return o.code == kExJump || o.code == kExGoto; }
// A jump among run[1] to run[end - 1] but run[but] goes to an op from `from` to `to` (another op's ref is any).
bool JumpInto(const std::vector<VMExprOp>& run, size_t end, int32_t from, int32_t to, size_t but = 0) {
  for (size_t n = 1; n < end; ++n)
    if (IsJump(run[n]) && n != but && int32_t(n) + run[n].ref >= from && int32_t(n) + run[n].ref <= to) return true;
  return false;
}
bool IsCall(uint16_t code) { return code == kExCall || code == kExCallA; }
bool InSlot(VMPlace p) { return p == kPlaceLocal || p == kPlaceSlot; }
bool IsAppend(const VMStep& s) { return s.kind == kStepAppendPush || s.kind == kStepAppendAdd; }
template <class List, class X>
bool Has(const List& list, const X& x) { return std::find(std::begin(list), std::end(list), x) != std::end(list); }

// A value moved as it is, flags and all: its read, where it is kExLoadA, kExLoadEA or kExLoadRowA, made kExPlain.
void MakePlain(VMExprOp& o) {
  if (o.code != kExLoadA && o.code != kExLoadEA && o.code != kExLoadRowA) return;
  o.real = o.code == kExLoadA ? 0 : o.code == kExLoadEA ? 1 : 2, o.code = kExPlain;
}

struct Instruction {
  int32_t pc;
  uint32_t word;
  uint32_t operand;  // the first operand word, if any
  int32_t End() const { return pc + int32_t(VM_InstructionLength(word)); }
  int32_t Target() const { return pc + 4 * VM_BranchOffset(word); }
  // Of opcode `op`, and of types t1 and t2 where they are given.
  bool Is(uint8_t op, int t1 = -1, int t2 = -1) const {
    return VM_Opcode(word) == op && (t1 < 0 || VM_Type1(word) == t1) && (t2 < 0 || VM_Type2(word) == t2);
  }
  // push.i of the stride that makes a row and a column one element index.
  bool RowStride() const { return Is(kOpPush, kVMInt) && int32_t(operand) == kArrayRowStride; }
  // push.e or push.i: an int item.
  bool IntPush() const { return Is(kOpPush, kVMImmediate) || Is(kOpPush, kVMInt); }
};

// The code's instructions in order, and per word whether a branch leads there.
void ListInstructions(const VMBuffer& code, std::vector<Instruction>* list, std::vector<bool>* target) {
  const int32_t size = code.Size();
  target->assign(size_t(size) / 4 + 1, false);
  for (int32_t pc = 0; pc < size;) {
    const uint32_t word = code.WordAt(uint32_t(pc));
    const uint32_t length = VM_InstructionLength(word);
    list->push_back({pc, word, length > 4 ? code.WordAt(uint32_t(pc) + 4) : 0});
    const int64_t to = int64_t(pc) + 4 * int64_t(VM_BranchOffset(word));
    if (VM_IsBranch(VM_Opcode(word)) && to >= 0 && to <= size) (*target)[size_t(to) >> 2] = true;
    pc += int32_t(length);
  }
}

class Planner {
 public:
  Planner(const VMBuffer& code, const VMCodeInfo& info, const std::vector<Instruction>& list,
          const std::vector<bool>& target, std::vector<VMStep>& steps, std::vector<int32_t>& localIds,
          std::vector<VMPlace>& slotPlaces, std::vector<VMStep>& shadows)
      : code_(code), info_(info), list_(list), target_(target), steps_(steps), localIds_(localIds),
        slotPlaces_(slotPlaces), shadows_(shadows) {}

  // 1 + the highest argument number a step reads.
  int32_t ArgumentsRead() const { return argumentsRead_; }
  // A run may only be entered at its start: list_[i] joins the run before it when no branch leads there.
  bool Joinable(size_t i) const { return i < list_.size() && !target_[size_t(list_[i].pc) >> 2]; }
  // list_[k] joins the run before it and is of the shape Instruction::Is names.
  bool At(size_t k, uint8_t op, int t1 = -1, int t2 = -1) const { return Joinable(k) && list_[k].Is(op, t1, t2); }
  bool Reached(size_t i) const { return info_.StackAt(list_[i].pc) != VMCodeInfo::kNone; }
  VMStep& StepOf(size_t i) const { return steps_[size_t(list_[i].pc) >> 2]; }

  // Statements of two operations or more over variables, arguments and numbers, into a store, a branch or a return:
  // an expression step at the first word of each (kStepExpr). The steps of the words inside stay, for the generic
  // handlers to go on with when a guard fails.
  void Expressions(std::vector<VMExprOp>& ops) {
    for (size_t i = 0; i < list_.size(); ++i) {
      if (!ExpressionMayStart(i)) continue;
      const size_t first = ops.size();
      VMStep run;
      size_t end = 0;
      if (!Expression(i, ops, &run, &end) && !PushedExpression(i, first, ops, &run, &end)) {
        ops.resize(first);
        continue;
      }
      run.kind = kStepExpr, run.resultRef = int32_t(first);
      StepOf(i) = run;
      i = end;
    }
  }

  // Or a value worked out and left on the stack for what follows (a call's argument, an operand the steps take),
  // the longest such run first.
  bool PushedExpression(size_t i, size_t first, std::vector<VMExprOp>& ops, VMStep* run, size_t* end) {
    const uint32_t base = info_.StackAt(list_[i].pc);
    size_t k = i + 1;
    for (uint32_t s; k < list_.size() && k < i + 32 && Joinable(k) && (s = info_.StackAt(list_[k].pc)) != base &&
                     s != VMCodeInfo::kNone && s != VMCodeInfo::kEmpty;)
      ++k;
    while (--k > i) {
      ops.resize(first), *run = VMStep{};
      const VMCodeInfo::Node& top = info_.At(info_.StackAt(list_[k].pc));
      if (top.below == base && top.item == VMItem::kValue && Expression(i, ops, run, end, true, k)) return true;
    }
    return false;
  }

  // Runs of statements, two of them or more of the kind an expression step takes alone or reaching elements,
  // or a loop's whole body: one expression step at the first one's word, each statement's store its own op.
  // The ifs inside take their jumps as ops of the run (kExJump, kExGoto), forward to a statement of the run or
  // out of it (kExLeave); a run ends at a for-loop's step, going round it (LoopRoot), or back at its own first
  // word (a while loop's). No run takes a loop's first word but its own. The steps at the later statements'
  // words stay, for a failed guard to go on at; the first word's becomes the run's shadow (sourceRef).
  void Runs(std::vector<VMExprOp>& ops) {
    std::vector<bool> heads(target_.size(), false);
    for (const Instruction& in : list_) {
      const int32_t to = in.Target();
      if (VM_IsBranch(VM_Opcode(in.word)) && to < in.pc && to >= 0) heads[size_t(to) >> 2] = true;
      const VMStep& s = steps_[size_t(in.pc) >> 2];
      if (IsLoop(s)) heads[size_t(std::min(s.next, s.target2)) >> 2] = true;
    }
    std::vector<VMExprOp> run, one;
    std::vector<std::pair<int32_t, int32_t>> starts;  // of the statements and jumps: their word, their first op
    std::vector<size_t> resumes;  // the words past the statements calling a script, each entered again
    std::vector<bool> resumed(target_.size(), false);
    // A run first takes the loops inside its loop (`nest`), then, where that fails, stops at them.
    size_t nestOffAt = SIZE_MAX;
    // Left mid-way (a failed guard, the pump), a run with loops inside goes on in the runs planned at its words
    // as if it had none: its step waits at the first word while they are planned.
    VMStep nested;
    auto place = [&] {
      if (nestOffAt < list_.size() && nested.kind == kStepExpr) StepOf(nestOffAt) = nested;
      nested = {};
    };
    for (size_t i = 0; i < list_.size(); ++i) {
      if (i != nestOffAt) place();
      const VMStep& at = StepOf(i);
      if (!Reached(i) || IsLoop(at) || resumed[size_t(list_[i].pc) >> 2]) continue;
      const int32_t body = list_[i].pc;
      const bool nest = i != nestOffAt;
      bool inner = false;
      VMStep root;
      // Statements that are expression steps alone, or reach elements: a run of fewer costs more than their steps.
      size_t end = i, statements = 0, expressions = 0;
      bool closed = false, looped = false, stored = false;
      int32_t past = 0, exit = -1;  // exit: a while loop's way out past its test
      uint16_t tail = 0;
      // Jumps only where the run is a loop's whole body, first with its script calls as statements of their own
      // (each left by the run and entered again past it); else straight-line code up to a branch, as its root.
      for (int pass = 0; pass < 3 && !looped && !closed; ++pass) {
        const bool straight = pass == 2;
        if (pass == 1 && resumes.empty()) continue;
        resumes.clear(), run.clear(), starts.clear();
        root = VMStep{}, exit = -1, inner = false, end = i, statements = 0, expressions = 0;
        for (size_t k = i; k < list_.size() && !closed &&
                           (k == i || (straight || !nest ? (straight ? Joinable(k) : !heads[size_t(list_[k].pc) >> 2]) &&
                                                               ExpressionMayStart(k, true)
                                                         : Reached(k)));) {
          const int32_t pc = list_[k].pc;
          inner = inner || (k > i && !straight && heads[size_t(pc) >> 2]);
          if (VM_Opcode(list_[k].word) == kOpB) {
            const int32_t to = list_[k].Target();
            // Back to a while loop's test, which goes on into this run's first word: the test joins the run.
            const bool test = !straight && k > i && to < body && TestAbove(to, body, pc, one, &exit);
            // Or back to an inner while loop's test, a statement of the run.
            const bool back = nest && to > body && std::any_of(starts.begin(), starts.end(), [&](const auto& s) { return s.first == to; });
            if (straight || k == i || (to < pc && to != body && !test && !back) || run.size() >= 96) break;
            starts.push_back({pc, int32_t(run.size())});
            run.push_back({.code = kExGoto, .k = double(test ? to : pc + 4), .index = to});
            root.thenBranch = false;
            closed = to == body || test;
            end = k++;
            if (test) starts.push_back({to, int32_t(run.size())}), run.insert(run.end(), one.begin(), one.end());
            continue;
          }
          // A local stepped by a local, going round to the run's first word: the run's loop op (LoopRoot).
          VMStep loop;
          const bool looping = !straight && k > i && LoopAt(pc, &loop);
          if (looping && loop.source == kPlaceLocal && (loop.target2 == body || loop.next == body)) break;
          if (looping && nest) {
            if (!InnerLoopOp(k, starts, run)) break;
            end = k - 1, ++statements;
            continue;
          }
          one.clear();
          VMStep last;
          size_t lastWord;
          if (!Expression(k, one, &last, &lastWord, false)) {
            size_t resume;
            // Only a call some rounds jump past: one every round makes pays a write-back and a read each time.
            const bool skipped = std::any_of(run.begin(), run.end(), [&](const VMExprOp& o) { return o.code == kExJump && o.index > pc; });
            if (pass || !skipped || run.size() >= 94 || !CallsScript(k, &resume)) break;
            starts.push_back({pc, int32_t(run.size())});
            run.insert(run.end(), {{.code = kExLeave, .k = double(list_[resume].pc), .index = pc}, {kExEnter}});
            resumes.push_back(resume);
            root = VMStep{}, end = resume - 1, k = resume, ++statements;
            continue;
          }
          if (one.back().code == kExBranch) {
            if (!straight && last.target < pc && last.target != body) break;
            one.back() = {.code = kExJump, .real = uint8_t(last.branchIf), .k = double(last.next), .index = last.target};
            closed = !straight && last.target == body;
          } else if (one.back().code == kExStore) {
            // x = y keeps y's flags (kExMove); x = a[i] takes an element that has none.
            if (one.size() == 2 && one[0].code == kExLoadA) {
              one = {{.code = kExMove, .place = one[0].place, .ref = one[0].ref, .k = double(last.next),
                      .indexPlace = last.dest, .index = last.destRef}};
            } else {
              if (one.size() == 2) MakePlain(one[0]);
              one.back() = {kExStoreTo, last.dest, 0, last.destRef, double(last.next)};
            }
          }
          const bool plain = std::any_of(one.begin(), one.end(), [](const VMExprOp& o) { return o.code == kExPlain; });
          if (run.size() + one.size() > 96 || (straight && plain)) break;
          starts.push_back({pc, int32_t(run.size())});
          // A statement starting with the variable the one before stored finds it in a, or as an int in i where
          // that was made of i (exact both ways); not one a jump reaches.
          if (!run.empty() && run.back().code == kExStoreTo && (one[0].code == kExLoadA || one[0].code == kExLoadI) &&
              one.size() > 1 && one[0].place == run.back().place && one[0].ref == run.back().ref && Joinable(k)) {
            if (one[0].code == kExLoadA || run[run.size() - 2].code == kExToReal) one.erase(one.begin());
            else one[0] = {kExToInt};
          }
          run.insert(run.end(), one.begin(), one.end());
          expressions += StepOf(k).kind == kStepExpr || std::any_of(one.begin(), one.end(), ReachesElement);
          root = last, end = lastWord, ++statements;
          // The jump after a store goes as a statement of its own (kExGoto), where it can.
          k = lastWord + 1;
          if (one.back().code == kExPush || (straight && (one.back().code == kExJump || last.thenBranch))) break;
        }
        if (!statements) break;
        past = list_[end].End();
        tail = run.back().code;
        // Where the run goes on, for the layout; an inner loop's way back ends a statement as a store does.
        const bool back = tail == kExLoop || (tail == kExGoto && run.back().index < int32_t(run.back().k));
        if (tail == kExGoto && !closed && !back) root.thenBranch = true, root.target = run.back().index;
        stored = tail == kExStoreTo || tail == kExMove || tail == kExStoreElement || IsCall(tail) || tail == kExEnter || back;
        looped = !closed && (stored || tail == kExJump) && !root.thenBranch && LoopRoot(body, past, run, &root);
        // Calls only where the loop's registers can be kept round them.
        if (!resumes.empty()) {
          std::vector<VMExprOp> trial = run;
          int32_t out = 0;
          if (closed && tail == kExJump) trial.push_back({.code = kExLeave, .index = past});
          if ((!looped && !closed) || !Jumps(trial, starts, body, looped ? past : -1, &out) || !Registers(trial, root, looped))
            looped = closed = false;
        }
      }
      // Loops inside only where the run goes round a for loop, with no script call.
      if (inner && (!looped || !resumes.empty())) {
        nestOffAt = i--;
        continue;
      }
      if (!statements) continue;
      // A while loop's test at its top leaves it to the run that starts past it (TestAbove).
      if (closed && exit < 0 && starts.size() > 1 && run[size_t(starts[1].second) - 1].code == kExJump) continue;
      const bool jumps = std::any_of(run.begin(), run.end(), IsJump);
      if (!looped && !closed && expressions < 2) continue;
      if (closed) {
        // A while loop's: out where its first jump leaving the run goes.
        root = {.next = past, .target2 = body};
        if (tail == kExJump) run.push_back({.code = kExLeave, .index = past});
      } else if (!looped && tail == kExJump) {
        // Ending in an if's test: that is the run's branch.
        root.branchIf = run.back().real, root.target = run.back().index, root.next = int32_t(run.back().k);
        run.back() = {kExBranch};
      } else if (!looped && tail != kExGoto && tail != kExPush) {
        run.push_back({kExDone});
      }
      if ((jumps && !Jumps(run, starts, body, looped ? past : -1, closed ? &root.next : nullptr)) ||
          (looped && !Registers(run, root, true))) {
        // A loop whose counter cannot go into a register (an array too, say) keeps its steps.
        if (inner) nestOffAt = i--;
        continue;
      }
      if (inner) InnerWhiles(run);
      if (exit >= 0) root.next = exit;
      if (closed) {
        // A while loop's first round reads its locals where they lie; going round, they go into registers:
        // many such loops stop after a round or two.
        const std::vector<VMExprOp> once = run;
        if (Registers(run, root, false)) {
          Hoist(run, root);
          WhileTest(run, &root);
          run.insert(run.begin(), once.begin(), once.end());
          for (size_t n = 0; n < once.size(); ++n)
            if (IsJump(run[n]) && int32_t(n) + run[n].ref == 0) run[n].ref = int32_t(once.size() - n);
        }
      }
      root.kind = kStepExpr, root.resultRef = int32_t(ops.size());
      if (tail != kExPush) root.dest = tail == kExJump && !looped && !closed ? kPlaceBranch : kPlaceLocal;
      ops.insert(ops.end(), run.begin(), run.end());
      // The step planned at the first word runs where the first statement fails (an append, say).
      if (const int32_t kept = KeepPast(StepOf(i))) root.sourceRef = kept;
      if (inner) {
        nested = root;
        nestOffAt = i--;
        continue;
      }
      StepOf(i) = root;
      // Past each script call the run is entered again (kExEnter at the op after the call's kExLeave), as the
      // same loop's step; the step planned there before runs where it cannot.
      size_t n = size_t(root.resultRef);
      for (const size_t word : resumes) {
        while (ops[++n].code != kExEnter || !ops[n].row) {}
        VMStep again = root;
        again.resultRef = int32_t(n), again.sourceRef = KeepPast(StepOf(word));
        StepOf(word) = again;
        resumed[size_t(list_[word].pc) >> 2] = true;
      }
      i = end;
    }
    place();
  }

  // A word's planned step kept past the end step, for a step or run in front of it to fall back on (an append's
  // where the variable holds no string): the sourceRef naming it, or 0 for none.
  int32_t KeepPast(const VMStep& s) {
    if (s.kind == kStepGeneric || s.kind == kStepExpr) return 0;
    return shadows_.push_back(s), int32_t(shadows_.size());
  }

  // A statement from k calling a script, with no branch into or out of it: where it ends (`resume`, the
  // stack as at k again), for the registers of a loop around it to be written back and entered again.
  bool CallsScript(size_t k, size_t* resume) const {
    const uint32_t stack = info_.StackAt(list_[k].pc);
    bool script = false;
    for (size_t m = k; m < list_.size(); ++m) {
      const uint8_t op = VM_Opcode(list_[m].word);
      if (m > k && info_.StackAt(list_[m].pc) == stack) return script && Reached(m) && (*resume = m, true);
      if (VM_IsBranch(op) || op == kOpRet || op == kOpExit || (m > k && !Joinable(m))) return false;
      const int32_t called = int32_t(list_[m].operand);
      script |= op == kOpCall && called >= kFirstScriptFunction && called < kFirstExtensionFunction;
    }
    return false;
  }

  // The test at `at` of a while loop whose body starts at `body` (a branch out past `back`, the jump back to
  // the test, else on into the body), as ops going round to the run's start (op 0) or out (kExLeave).
  bool TestAbove(int32_t at, int32_t body, int32_t back, std::vector<VMExprOp>& test, int32_t* out) {
    const auto k = std::lower_bound(list_.begin(), list_.end(), at, [](const Instruction& in, int32_t pc) { return in.pc < pc; });
    VMStep last;
    size_t lastWord;
    test.clear();
    if (k == list_.end() || k->pc != at || !ExpressionMayStart(size_t(k - list_.begin()), true) ||
        !Expression(size_t(k - list_.begin()), test, &last, &lastWord, false) || test.back().code != kExBranch ||
        last.next != body || last.target <= back)
      return false;
    test.back() = {.code = kExJump, .real = uint8_t(!last.branchIf), .k = double(last.target), .index = body};
    test.push_back({.code = kExLeave, .index = last.target});
    return *out = last.target, true;
  }

  // The run's jumps to the ops they go to: a statement of the run (`starts`), the loop op where `loop` is
  // the for-loop step's word, else a kExLeave at the end, one per word. A closed loop's way out (`out`) is
  // the first. False where a jump goes into a statement.
  static bool Jumps(std::vector<VMExprOp>& run, const std::vector<std::pair<int32_t, int32_t>>& starts, int32_t body,
                    int32_t loop, int32_t* out) {
    const size_t ends = run.size();
    for (size_t n = 0; n < ends; ++n) {
      VMExprOp& o = run[n];
      if (!IsJump(o)) continue;
      int32_t to = -1;
      if (o.index == body) to = 0;
      for (const auto& [pc, op] : starts)
        if (pc == o.index && pc != body) to = op;
      if (o.index == loop) to = int32_t(ends - 1);
      for (size_t m = ends; to < 0 && m < run.size(); ++m)
        if (run[m].index == o.index) to = int32_t(m);
      if (to < 0) {
        if (o.index > body && o.index < starts.back().first) return false;
        if (out && run.size() == ends) *out = o.index;
        to = int32_t(run.size()), run.push_back({.code = kExLeave, .index = o.index});
      }
      run[n].ref = to - int32_t(n);
    }
    return true;
  }

  // Where the statements from `body` end at `at`, the step of a for-loop whose body they are: the loop's op
  // and the run's root (VMStep, kStepExpr).
  bool LoopRoot(int32_t body, int32_t at, std::vector<VMExprOp>& run, VMStep* root) {
    VMStep loop;
    if (at >= code_.Size() || !LoopAt(at, &loop) || (loop.target2 != body && loop.next != body)) return false;
    run.push_back({.code = kExLoop, .k = loop.leftConst, .index = at});
    return *root = ForLoop(at), true;
  }

  // The for-loop step at list_[k] of a loop whose test and body the run has taken (`starts`): its op going round
  // that body, k past the jump back to the test.
  bool InnerLoopOp(size_t& k, std::vector<std::pair<int32_t, int32_t>>& starts, std::vector<VMExprOp>& run) const {
    const int32_t at = list_[k].pc;
    const VMStep l = ForLoop(at);
    auto op = [&](int32_t pc) {
      for (const auto& [word, first] : starts)
        if (word == pc) return first;
      return -1;
    };
    const int32_t first = op(l.target2), here = int32_t(run.size());
    size_t m = k + 1;
    while (m < list_.size() && m < k + 8 && VM_Opcode(list_[m].word) != kOpB) ++m;
    if (op(l.target) < 0 || first < 1 || m >= list_.size() || list_[m].Target() != l.target || list_[m].End() != l.next ||
        run[size_t(first) - 1].code != kExJump || int32_t(run[size_t(first) - 1].k) != l.target2)
      return false;
    starts.push_back({at, here});
    run.push_back({.code = kExLoop, .k = double(l.next), .rowOffset = 1, .index = l.target, .row = at, .epoch = uint32_t((first - here) * int32_t(sizeof(VMExprOp)))});
    return k = m + 1, true;
  }

  // The for-loop step at `at` as a run's root or inner loop: its step (`left`, rightConst) and its limit (`right`,
  // leftConst) a local or a number, normalised so that `next` is the way out, which the layout follows.
  VMStep ForLoop(int32_t at) const {
    VMStep loop;
    LoopAt(at, &loop);
    const int shape = loop.kind - kStepForLoop;
    const bool in = loop.target2 < loop.next;
    return {.op = uint8_t(shape / 2 + 4), .left = loop.source == kPlaceLocal ? kPlaceLocal : kPlaceConst,
            .right = shape & 1 ? kPlaceLocal : kPlaceConst, .branchIf = in ? loop.branchIf : !loop.branchIf,
            .leftRef = loop.sourceRef, .rightRef = loop.rightRef, .destRef = loop.destRef,
            .next = std::max(loop.next, loop.target2), .target = loop.target, .target2 = std::min(loop.next, loop.target2),
            .leftConst = loop.leftConst, .rightConst = loop.rightConst};
  }

  // A loop or while op's limit, register n, as the word of its real (VMExprOp::real).
  static uint8_t LimitWord(int32_t n) { return uint8_t(2 * n + 1); }

  // A loop root's locals in registers (kExEnter): each local the run reads or writes, a for-loop's counter
  // and limit first (`counted`), up to kExRegisterCount. The arrays of elements stay in memory. No op of the
  // run but these reads a local.
  bool Registers(std::vector<VMExprOp>& run, const VMStep& root, bool counted) {
    constexpr int32_t bytes = sizeof(ScriptValue);  // a register's
    std::vector<int32_t> slots, memory, written;
    auto local = [&](VMPlace place, int32_t ref) { if (place == kPlaceLocal && !Has(slots, ref)) slots.push_back(ref); };
    auto counter = [&](const VMStep& l) {
      local(kPlaceLocal, l.destRef), local(l.right, l.rightRef), local(l.left, l.leftRef), written.push_back(l.destRef);
    };
    if (counted) counter(root);
    // An inner loop's counter, limit and step go round in registers too; those that are numbers take spare ones.
    std::vector<double> numbers;
    std::vector<VMStep> inner;
    for (const VMExprOp& o : run) {
      if (o.code != kExLoop || !o.rowOffset) continue;
      const VMStep& l = inner.emplace_back(ForLoop(o.row));
      counter(l);
      if (l.right == kPlaceConst) numbers.push_back(l.leftConst);
      if (l.left == kPlaceConst) numbers.push_back(l.rightConst);
    }
    for (const VMExprOp& o : run) {
      if (ReachesElement(o) || (o.code == kExText && o.place != kPlaceArgument)) {
        memory.push_back(o.ref);
        local(o.indexPlace, o.index);
        local(o.rowPlace, o.row);
      } else if (o.code == kExLoadA || o.code == kExLoadI || o.code == kExStoreTo || o.code == kExPlain ||
                 Form(o.code) == kExVariable) {
        local(o.place, o.ref);
        if (o.code == kExStoreTo) written.push_back(o.ref);
      } else if (o.code == kExMove) {
        // An element's array stays in memory; its variable, which may take a string, only where read as a real.
        if (o.real) memory.push_back(o.ref); else local(o.place, o.ref), local(o.indexPlace, o.index);
        written.push_back(o.index);
      }
    }
    std::erase_if(slots, [&](int32_t x) { return Has(memory, x); });
    if (numbers.size() >= size_t(kExRegisterCount)) return false;
    slots.resize(std::min(slots.size(), size_t(kExRegisterCount) - numbers.size()));
    // The written ones first: a write back copies those alone, with no test.
    const auto dirty = uint8_t(
        std::stable_partition(slots.begin(), slots.end(), [&](int32_t x) { return Has(written, x); }) - slots.begin());
    // A loop op reads its counter, limit and step in registers or not at all.
    auto held = [&](const VMStep& l) {
      return Has(slots, l.destRef) && (l.right != kPlaceLocal || Has(slots, l.rightRef)) &&
             (l.left != kPlaceLocal || Has(slots, l.leftRef));
    };
    if ((counted && !held(root)) || !std::all_of(inner.begin(), inner.end(), held)) return false;
    auto reg = [&](VMPlace place, int32_t ref, int32_t* to) {
      const auto at = std::find(slots.begin(), slots.end(), ref);
      if (place != kPlaceLocal || at == slots.end()) return false;
      *to = int32_t(at - slots.begin()) * bytes;
      return true;
    };
    double limit = 0;
    int32_t spare = int32_t(slots.size()), innerAt = 0;
    for (VMExprOp& o : run) {
      int32_t x = 0;
      if (o.code == kExLoop) {
        // Its limit and step where they are locals' registers; an inner loop's numbers in the spare ones, in the
        // order they were counted above, the root's in kExEnter's copies past them all.
        const bool nested = o.rowOffset;
        const VMStep& l = nested ? inner[size_t(innerAt++)] : root;
        x = bytes * (nested ? (l.right == kPlaceConst ? spare++ : 0) : kExRegisterCount + 1);
        o.row = bytes * (nested ? (l.left == kPlaceConst ? spare++ : 0) : kExRegisterCount);
        reg(l.right, l.rightRef, &x), reg(l.left, l.leftRef, &o.row), reg(kPlaceLocal, l.destRef, &o.ref);
        o.code = uint8_t(kExLoopR + l.op - 4 + 6 * !l.branchIf), o.real = LimitWord(x / bytes);
        // The root's goes back to op 1 once kExEnter is op 0.
        if (!nested) limit = o.k, o.k = double(root.next), o.index = root.target;
        if (!nested) o.epoch = uint32_t(-int32_t(&o - run.data()) * int32_t(sizeof(VMExprOp)));
      } else if (ReachesElement(o)) {
        if (reg(o.indexPlace, o.index, &o.index)) o.indexPlace = kPlaceRegister;
        if (reg(o.rowPlace, o.row, &o.row)) o.rowPlace = kPlaceRegister;
        if (o.code == kExStoreElement && o.indexPlace == kPlaceRegister) o.code = kExStoreElementR;
      } else if (o.code == kExMove) {
        if (reg(o.place, o.ref, &o.ref)) o.place = kPlaceRegister;
        if (reg(o.indexPlace, o.index, &o.index)) o.indexPlace = kPlaceRegister;
        if (o.place == kPlaceRegister && o.indexPlace == kPlaceRegister) o.code = kExMoveR;
      } else if (reg(o.place, o.ref, &x)) {
        if (Form(o.code) == kExVariable) o.code = uint16_t(o.code + kExRegister - kExVariable);
        else if (o.code == kExArgV) o.code = kExArgR;
        else if (o.code == kExPlain || IsCall(o.code)) o.place = kPlaceRegister;
        else if (o.code == kExLoadA || o.code == kExLoadI || o.code == kExStoreTo)
          o.code = o.code == kExLoadA ? kExLoadRA : o.code == kExLoadI ? kExLoadRI : kExStoreR;
        else continue;
        o.ref = x;
      }
    }
    if (slots.empty()) return false;
    const int32_t count = spare, listed = int32_t(run.size()) + 1;
    run.insert(run.begin(), VMExprOp{.code = kExEnter, .real = dirty, .ref = listed, .k = limit, .index = count});
    // Each entry past a call reads the same registers, as op 0's.
    for (int32_t n = 1; n < listed; ++n)
      if (run[size_t(n)].code == kExEnter) run[size_t(n)] = {.code = kExEnter, .ref = listed - n, .k = limit, .index = count, .row = -n};
    for (const int32_t slot : slots) run.push_back({kExEnter, kPlaceLocal, 0, slot});
    for (const double number : numbers) run.push_back({.code = kExEnter, .k = number});
    return true;
  }

  // A while loop's test of a register against sums and products of registers the loop never writes, and numbers: the
  // limit worked out once, on the way in, into a spare register. Registers hold reals, so nothing there can fail.
  static void Hoist(std::vector<VMExprOp>& run, const VMStep& root) {
    const int32_t spare = run[0].index * int32_t(sizeof(ScriptValue)), kept = run[0].real * int32_t(sizeof(ScriptValue));
    size_t n = 1;
    while (n < run.size() && (run[n].code != kExGoto || run[n].ref != 1)) ++n;
    size_t m = n + 1;
    while (m < run.size() && run[m].code != kExJump) ++m;
    if (run[0].index >= kExRegisterCount || m >= run.size() || m < n + 4 || run[m].ref >= 0 || int32_t(run[m].k) != root.next ||
        (run[n + 1].code != kExConstA && (run[n + 1].code != kExLoadRA || run[n + 1].ref < kept)) ||
        Form(run[m - 1].code) != kExRegister || Binary(run[m - 1].code) < kExTest || Binary(run[m - 1].code) >= kExTest + 6)
      return;
    if (JumpInto(run, size_t(run[0].ref), int32_t(n) + 2, int32_t(m) - 1)) return;
    for (size_t x = 1; x < size_t(run[0].ref); ++x) {
      const int binary = Binary(run[x].code), form = Form(run[x].code);
      if ((x > n + 1 && x + 1 < m && (run[x].code < kExOps || binary > kExSubR || binary == kExDiv ||
                                      (form != kExNumber && (form != kExRegister || run[x].ref < kept)))) ||
          run[x].code == kExEnter)
        return;
    }
    // The new places: the limit's ops past kExEnter, the test's two in place of the old.
    const int32_t h = int32_t(m - n) - 1;
    auto at = [&](int32_t x) { return x == 0 ? 0 : x <= int32_t(n) + 1 ? x + h : x + 2; };
    std::vector<VMExprOp> out{run[0]};
    out.insert(out.end(), run.begin() + int32_t(n) + 1, run.begin() + int32_t(m) - 1);
    // Its k 0: a guard failing in the first statement past it still goes on at the run's own word.
    out.push_back({.code = kExStoreR, .ref = spare});
    out.insert(out.end(), run.begin() + 1, run.begin() + int32_t(n) + 1);
    out.push_back({.code = kExLoadRA, .ref = spare});
    out.insert(out.end(), run.begin() + int32_t(m) - 1, run.end());
    for (int32_t x = 0; x < int32_t(run.size()); ++x) {
      if (x > int32_t(n) + 1 && x < int32_t(m) - 1) continue;
      VMExprOp& o = out[size_t(at(x))];
      if (x == 0 || IsJump(o)) o.ref = at(x + o.ref) - at(x);
    }
    run = std::move(out);
  }

  // An inner while loop's jump back to its test of a register against a register or number, the test and its
  // jump out to the op after that jump, as one op (kExWhileR with rowOffset 1; a number's limit in a spare
  // register) going back `row` ops to the body, or out to the word `k`; its test's word in `epoch`.
  static void InnerWhiles(std::vector<VMExprOp>& run) {
    for (int32_t n = 1; n < run[0].ref; ++n) {
      const VMExprOp& go = run[size_t(n)];
      if (go.code != kExGoto || go.ref >= 0 || n + go.ref < 1) continue;
      const int32_t t = n + go.ref;
      const VMExprOp &load = run[size_t(t)], &test = run[size_t(t) + 1], &jump = run[size_t(t) + 2];
      const int op = RegisterTest(&load);
      if (op < 0 || t + 2 + jump.ref != n + 1 || jump.index != int32_t(go.k) ||
          JumpInto(run, size_t(run[0].ref), t + 1, t + 2))
        continue;
      int32_t limit = test.ref / int32_t(sizeof(ScriptValue));
      if (Form(test.code) == kExNumber) {
        if (run[0].index >= kExRegisterCount || size_t(run[0].ref + run[0].index) != run.size()) return;
        run.push_back({.code = kExEnter, .k = test.k});
        limit = run[0].index++;
      }
      run[size_t(n)] = {.code = uint16_t(kExWhileR + op + 6 * jump.real), .real = LimitWord(limit),
                        .ref = load.ref, .k = go.k, .rowOffset = 1, .index = int32_t(jump.k), .row = t + 3 - n,
                        .epoch = uint32_t(go.index)};
    }
  }

  // Of a register read (o[0]), its test against a register or a number and the jump that test decides: the
  // test's VMOpIndex - 4, else -1.
  static int RegisterTest(const VMExprOp* o) {
    const int test = Binary(o[1].code) - kExTest, form = Form(o[1].code);
    const bool shaped = o[0].code == kExLoadRA && (form == kExRegister || form == kExNumber) && o[2].code == kExJump;
    return shaped && test >= 0 && test < 6 ? test : -1;
  }

  // A while loop's jump to its test, a register's test and the jump back, which nothing else reaches, as one op
  // (kExWhileR) in a run whose registers are entered (run[0]).
  static void WhileTest(std::vector<VMExprOp>& run, VMStep* root) {
    for (size_t n = 1; n + 3 < run.size(); ++n) {
      const VMExprOp &go = run[n], &load = run[n + 1], &test = run[n + 2], &jump = run[n + 3];
      const int shape = RegisterTest(&load);
      if (go.code != kExGoto || go.ref != 1 || shape < 0 || jump.ref >= 0 || int32_t(jump.k) != root->next) continue;
      if (JumpInto(run, run.size(), int32_t(n) + 1, int32_t(n) + 1, n)) return;
      VMExprOp op{.code = uint8_t(kExWhileR + shape + 6 * !jump.real),
                  .real = LimitWord(test.ref / int32_t(sizeof(ScriptValue))), .ref = load.ref, .index = jump.index,
                  .row = 3 + jump.ref};
      if (Form(test.code) == kExNumber) op.real = LimitWord(kExRegisterCount + 1), run[0].k = test.k;
      root->target = go.index, root->branchIf = jump.real, run[n] = op;
      return;
    }
  }

  // An expression step may start at list_[i]'s word; or, `later`, a run's statement after its first, whose
  // word keeps its step for a failed guard to go on at.
  bool ExpressionMayStart(size_t i, bool later = false) const {
    if (!Reached(i)) return false;
    const VMStep& at = StepOf(i);
    // Steps with another in front of or behind them, and loops, keep their place.
    return !((!later && (IsAppend(at) || at.kind == kStepAppendText ||
                         ((at.kind == kStepPush || at.kind >= kStepArith) && at.sourceRef > 0))) || IsLoop(at));
  }

  void Run() {
    // Code without a loop or locals reaches each variable a few times a run: finding it where it stands costs less
    // than keeping it by slot, where the frame would take a list for nothing else.
    for (const Instruction& in : list_) {
      const uint8_t op = VM_Opcode(in.word);
      slotted_ = slotted_ || ((op == kOpB || op == kOpBt || op == kOpBf) && VM_BranchOffset(in.word) < 0) ||
               ((op == kOpPush || op == kOpPop) && VM_Type1(in.word) == kVMVariable &&
                VariableRef{in.operand}.InstanceFromImmediate() && VM_Immediate(in.word) == kInstanceLocal);
    }

    for (size_t i = 0; i < list_.size(); ++i) {
      const Instruction& in = list_[i];
      if (!Reached(i)) continue;
      VMStep& step = steps_[size_t(in.pc) >> 2];
      const uint8_t op = VM_Opcode(in.word), t1 = VM_Type1(in.word), t2 = VM_Type2(in.word);
      const int32_t next = in.End();
      if (Element(i, &step)) continue;
      if (StackStep(i, &step)) continue;
      if (op == kOpCall) {
        const int32_t function = int32_t(in.operand);
        const bool script = function >= kFirstScriptFunction && function < kFirstExtensionFunction;
        if (!script && (function < 0 || function >= kFirstScriptFunction)) continue;
        const FunctionEntry* e = script || VM_Immediate(in.word) != 1 ? nullptr : FunctionRegistry_Get(function);
        step.kind = script ? kStepCall : e && (e->realOfReal || e->realOfText) ? kStepCallReal : kStepCallBuiltin;
        step.destRef = script ? function - kFirstScriptFunction : function;
        step.target = uint16_t(VM_Immediate(in.word)), step.next = next;
        CallWithPushes(i, step);
        continue;
      }
      if (size_t conv = i + 1; op == kOpPush && Joinable(conv) && VM_Opcode(list_[conv].word) == kOpConv &&
                               PushedValue(conv, &step.left, &step.leftRef, &step.leftConst)) {
        step.kind = kStepPushConst, step.next = list_[i + 1].End();
        continue;
      }
      if (op == kOpRet && t1 == kVMVariable) {
        const uint32_t stack = info_.StackAt(in.pc);
        if (Bytes(stack) == 16 && info_.At(stack).item == VMItem::kValue) step.kind = kStepReturn;
        continue;
      }
      if (op == kOpPush && t1 == kVMVariable && Variable(in, &step.left, &step.leftRef, true)) {
        const bool neg = At(i + 1, kOpNeg, kVMVariable);  // -v: the push negates what it pushed
        step.kind = neg ? kStepPushNeg : kStepPush, step.next = neg ? list_[i + 1].pc + 4 : next;
        continue;
      }
      // A truth a comparison pushed (0 or 1) has a store of its own: the arithmetic steps store reals alone.
      const bool popped = t2 == kVMVariable || t2 == kVMDouble || t2 == kVMInt || t2 == kVMString ||
                          (t2 == kVMBool && i >= 1 && Joinable(i) && Comparison(VM_Opcode(list_[i - 1].word)));
      if (op == kOpPop && t1 == kVMVariable && popped && Variable(in, &step.dest, &step.destRef)) {
        step.kind = kStepPop, step.rightType = t2, step.next = next;
        // x = y and x = <number>: one step from the push.
        VMStep run = step;
        size_t j = i;
        if (step.dest != kPlaceBuiltin && t2 != kVMString &&
            OperandBefore(j, t2, &run.source, &run.sourceRef, &run.leftConst) &&
            (StepOf(j).kind == kStepPush || StepOf(j).kind == kStepPushItem))
          run.kind = kStepStore, StepOf(j) = run;
        // x = a[i]: the element's steps that end at the pop (at most a dozen instructions back) write x.
        const bool into = step.dest != kPlaceBuiltin && t2 == kVMVariable && Joinable(i);
        for (size_t k = i; into && k-- > 0 && k + 12 > i;) {
          VMStep& e = StepOf(k);
          if ((e.kind != kStepElementPush && e.kind != kStepElementPushAt) || e.next != in.pc) continue;
          e.kind = e.kind == kStepElementPush ? kStepElementInto : kStepElementIntoAt;
          e.source = step.dest, e.sourceRef = step.destRef, e.next = next;
        }
        continue;
      }
      if (!Arithmetic(op)) continue;
      // Operands the fast way can read, and a real as the result: a shift of an int left operand works in 32 bits.
      // Work of two ints is the expression steps' or the generic handlers'.
      auto usable = [](uint8_t t) { return t == kVMDouble || t == kVMVariable || t == kVMInt; };
      const bool ints = t1 == kVMInt && t2 == kVMInt;
      // Text joined with +: a constant's .s and a value.
      if (op == kOpAdd && ((t1 == kVMString && t2 == kVMVariable) || (t1 == kVMVariable && t2 == kVMString))) {
        step = {.kind = kStepTextAdd, .leftType = t2, .rightType = t1, .next = next};
        continue;
      }
      if (!usable(t1) || !usable(t2) || ints || ((op == kOpShl || op == kOpShr) && t2 == kVMInt)) continue;

      VMStep run{.op = op, .leftType = t2, .rightType = t1, .next = next};
      size_t first = i;
      if (OperandBefore(first, t1, &run.right, &run.rightRef, &run.rightConst))
        OperandBefore(first, t2, &run.left, &run.leftRef, &run.leftConst);
      run.resultType =
          uint8_t(Comparison(op) ? kVMBool : t1 == kVMVariable || t2 == kVMVariable ? kVMVariable : kVMDouble);
      if (Comparison(op)) BranchAt(i + 1, &run);
      else if (At(i + 1, kOpPop, kVMVariable, run.resultType) && Variable(list_[i + 1], &run.dest, &run.destRef))
        StoreEnds(i + 1, &run);
      const int dest = DestClass(run.dest), form = VMArithForm(dest, op);
      const bool paired = VMArithPaired(dest, form % kVMArithFormsPerDest) && run.left == kPlaceLocal &&
                          run.leftType == kVMVariable;
      const int pair = !paired ? kVMPairAny
                       : run.right == kPlaceLocal && run.rightType == kVMVariable ? kVMPairLocals
                       : run.right == kPlaceConst ? kVMPairLocalConst : kVMPairAny;
      run.kind = VMStepKind(kStepArith + pair * kVMArithForms + form);
      StepOf(first) = run;
      // A switch's case of a number: the dup of the subject joins, the subject staying on the stack.
      if (run.dest == kPlaceBranch && op == kOpSeq && run.left == kPlaceStack && run.right == kPlaceConst &&
          run.leftType == kVMVariable && first >= 1 && Joinable(first) && SubjectDup(first - 1)) {
        run.kind = kStepTextCompare, run.leftOffset = 1, run.rightType = kVMDouble;
        StepOf(first - 1) = run;
      }
    }
    Appends();
    ForLoops();
    ArithmeticBeforeAppends();
  }

 private:
  // The steps of single instructions that need no operand places, and of an element access whose index is on the stack.
  bool StackStep(size_t i, VMStep* step) {
    const Instruction& in = list_[i];
    const uint8_t op = VM_Opcode(in.word), t1 = VM_Type1(in.word), t2 = VM_Type2(in.word);
    const int32_t next = in.End();
    if (op == kOpB) return *step = {.kind = kStepBranch, .target = in.Target()}, true;
    if (op == kOpPopz && t1 != kVMImmediate) return *step = {.kind = kStepPopz, .rightType = t1, .next = next}, true;
    // A kept text constant's block is the same at every push, and owned by nobody.
    const char* text = op == kOpPush && t1 == kVMString ? Text_KeptConstant(in.operand) : nullptr;
    if (op == kOpPush && (t1 == kVMImmediate || t1 == kVMInt || t1 == kVMDouble || text)) {
      // A number alone (an instance, say); a step joining it takes its place.
      uint64_t bits = t1 == kVMImmediate ? uint32_t(VM_Immediate(in.word)) : text ? uint64_t(uintptr_t(text)) : in.operand;
      if (t1 == kVMDouble) bits |= uint64_t(code_.WordAt(uint32_t(in.pc) + 8)) << 32;
      *step = {.kind = kStepPushItem, .next = next, .leftConst = std::bit_cast<double>(bits)};
      return false;
    }
    if (Comparison(op) && t1 == kVMString && t2 == kVMVariable && i >= 1 && Joinable(i)) TextCompare(i);
    if (op != kOpConv) return false;
    if (t1 == kVMVariable && t2 == kVMBool) return Truth(i, step);
    return t1 == kVMVariable && t2 == kVMInt && Joinable(i + 1) && ElementAt(i + 1, step);
  }

  // A switch's dup.v of its subject at list_[k].
  bool SubjectDup(size_t k) const { return list_[k].Is(kOpDup, kVMVariable) && VM_Immediate(list_[k].word) == 0; }

  // A bt or bf at list_[k] that a step joins to what is before it: the step's result decides it, and its run
  // then ends past it.
  bool BranchAt(size_t k, VMStep* run) {
    if (!At(k, kOpBt) && !At(k, kOpBf)) return false;
    run->dest = kPlaceBranch, run->branchIf = list_[k].Is(kOpBt);
    return run->target = list_[k].Target(), run->next = list_[k].pc + 4, true;
  }

  // A store at list_[k] ends the step; a b just after it joins (a loop's step, an if's end).
  void StoreEnds(size_t k, VMStep* run) const {
    run->next = list_[k].End();
    if (At(k + 1, kOpB)) run->thenBranch = true, run->target = list_[k + 1].Target();
  }

  // A comparison at list_[i] of a value with the string pushed just before.
  void TextCompare(size_t i) {
    const Instruction& text = list_[i - 1];
    if (!text.Is(kOpPush, kVMString) || !Reached(i - 1)) return;
    VMStep run{.kind = kStepTextCompare, .op = VM_Opcode(list_[i].word), .rightType = kVMString,
               .rightRef = int32_t(text.operand), .next = list_[i].pc + 4,
               .leftConst = std::bit_cast<double>(Text_KeptConstant(text.operand))};
    BranchAt(i + 1, &run);
    steps_[size_t(text.pc) >> 2] = run;
    // Its left: a variable's push just before, or the stack where that is a switch's dup.
    VMStep* push = i >= 2 && Joinable(i - 1) ? &StepOf(i - 2) : nullptr;
    const bool dup = push && SubjectDup(i - 2);
    if (!push || (!dup && (push->kind != kStepPush || push->next != text.pc))) return;
    run.leftOffset = dup, run.left = dup ? kPlaceStack : push->left, run.leftRef = push->leftRef, *push = run;
  }

  // conv.v.b at list_[i], maybe not.b, then bt or bf or && || ^^ with the truth below. A variable's truth is
  // the expression step's.
  bool Truth(size_t i, VMStep* step) {
    const size_t j = i + At(i + 1, kOpNot, kVMBool);
    *step = {.kind = kStepConv, .op = uint8_t(j - i), .next = list_[j].pc + 4};
    return BranchAt(j + 1, step), true;
  }

  // An indexed push.v at list_[a] with the instance from the stack, as a step at the conv.v.i of its index before
  // it. Such a store is the expression step's.
  bool ElementAt(size_t a, VMStep* step) {
    const Instruction& access = list_[a];
    const uint32_t top = info_.StackAt(access.pc);
    if (!access.Is(kOpPush) || !ElementAccess(access) || top == VMCodeInfo::kNone || top == VMCodeInfo::kEmpty)
      return false;
    // The instance: the push.e that made the item under the index. The stack never drops below that item between the
    // two, so the last instruction that found the stack as it was below the item is that push.
    const uint32_t under = info_.At(top).below;
    if (under == VMCodeInfo::kEmpty) return false;
    const uint32_t floor = info_.At(under).below;
    size_t k = a;
    do {
      if (k == 0 || !Joinable(k)) return false;
    } while (info_.StackAt(list_[--k].pc) != floor);
    if (!list_[k].Is(kOpPush, kVMImmediate) || info_.StackAt(list_[k + 1].pc) != under) return false;
    VMStep run{.kind = kStepElementPushAt, .next = access.End()};
    if (!Scope(VM_Immediate(list_[k].word), VariableRef{access.operand}.Id(), false, false, &run.dest, &run.destRef))
      return false;
    *step = run;
    return true;
  }

  // v += <string expression> and v = v + <string expression>: push.v v, the right side, add.<s|v>.v, pop.v.v v. The
  // right side may only push, compute and call built-ins that run no script and write no variable, with no branch,
  // so v is the same at the add as at the push and nothing but the add reaches the item the push left.
  void Appends() {
    // Looked up for each plan: the registry may be built again (tests do).
    std::vector<int32_t> pure;
    for (const char* name : {"chr", "ansi_char", "ord", "string", "real", "floor", "round", "abs", "string_length",
                             "string_char_at", "string_copy", "string_upper", "string_lower", "string_repeat"})
      if (const int id = FunctionRegistry_Find(name); id >= 0) pure.push_back(id);
    constexpr size_t kMaxRightSide = 64;
    for (size_t i = 1; i + 1 < list_.size(); ++i) {
      const Instruction &add = list_[i], &store = list_[i + 1];
      const uint8_t t1 = VM_Type1(add.word);
      const uint32_t atAdd = info_.StackAt(add.pc);
      VMPlace place, readPlace;
      int32_t ref, readRef;
      if (!At(i, kOpAdd, -1, kVMVariable) || (t1 != kVMString && t1 != kVMVariable) ||
          !At(i + 1, kOpPop, kVMVariable, kVMVariable) || atAdd == VMCodeInfo::kNone ||
          atAdd == VMCodeInfo::kEmpty || !Variable(store, &place, &ref) || place == kPlaceBuiltin)
        continue;
      const uint32_t left = info_.At(atAdd).below;
      if (left == VMCodeInfo::kEmpty || info_.At(left).item != VMItem::kValue) continue;
      // Back from the add to the instruction that pushed the left item, over the right side's, which leave it be.
      auto above = [&](size_t k) {
        const uint32_t after = info_.StackAt(list_[k + 1].pc);
        return after != VMCodeInfo::kNone && Reached(k) && Bytes(after) > Bytes(left);
      };
      size_t k = i - 1;
      while (k > 0 && i - k < kMaxRightSide && above(k) && Joinable(k + 1) && PureRightSide(list_[k], pure)) --k;
      const Instruction& push = list_[k];
      if (!Joinable(k + 1) || info_.StackAt(list_[k + 1].pc) != left ||
          info_.StackAt(push.pc) != info_.At(left).below || !push.Is(kOpPush, kVMVariable) ||
          !Variable(push, &readPlace, &readRef, true) || readPlace != place || readRef != ref ||
          NumericRightSide(list_[i - 1]))
        continue;
      const int32_t end = store.End();
      VMStep& first = AppendStep(push.pc, kStepAppendPush, place, ref, list_[k + 1].pc);
      // A right side of one variable: the push of v appends it whole.
      if (k + 2 == i && list_[k + 1].Is(kOpPush, kVMVariable) &&
          Variable(list_[k + 1], &readPlace, &readRef, true) && readPlace != kPlaceBuiltin)
        first.op = 1, first.right = readPlace, first.rightRef = readRef, first.target = end;
      AppendStep(add.pc, kStepAppendAdd, place, ref, end).rightType = t1;
      if (t1 == kVMVariable) AppendTextCall(i, place, ref, end);
    }
  }

  // An append at list_[i] whose right side is a call of a built-in of one argument with a pure text form: the call
  // appends.
  void AppendTextCall(size_t i, VMPlace place, int32_t ref, int32_t end) {
    const Instruction& call = list_[i - 1];
    if (!call.Is(kOpCall) || VM_Immediate(call.word) != 1) return;
    const int32_t function = int32_t(call.operand);
    const FunctionEntry* e = function < kFirstScriptFunction ? FunctionRegistry_Get(function) : nullptr;
    if (e && e->textOfReal) AppendStep(call.pc, kStepAppendText, place, ref, end).destRef = function;
  }

  // `v += x` with v holding a number is commoner than with v holding a string: where an append's push stands in
  // front of an add into the variable or of a plain push of it, or an append's add in front of an add, that step
  // runs first and the append only when it cannot (its sourceRef), going on to the generic handlers from there.
  void ArithmeticBeforeAppends() {
    auto addInto = [](const VMStep& s) {
      return s.kind >= kStepArith && (s.kind - kStepArith) % kVMArithForms % kVMArithFormsPerDest == 0 && s.op == kOpAdd &&
             s.dest != kPlaceStack && s.dest != kPlaceBranch && s.sourceRef == 0;
    };
    for (VMStep& step : steps_) {
      if (!IsAppend(step) || step.sourceRef <= 0) continue;
      const VMStep first = Planned(step);
      const bool push = step.kind == kStepAppendPush && first.kind == kStepPush && first.left == step.left &&
                        first.leftRef == step.leftRef;
      if (!push && !addInto(first)) continue;
      VMStep append = std::exchange(step, first);
      append.sourceRef = 0;
      step.sourceRef = KeepPast(append);
    }
  }

  // An append step of variable `ref` at `pc`, in front of what was planned there.
  VMStep& AppendStep(int32_t pc, VMStepKind kind, VMPlace place, int32_t ref, int32_t next) {
    VMStep& step = steps_[size_t(pc) >> 2];
    step = {.kind = kind, .left = place, .leftRef = ref, .sourceRef = KeepPast(step), .next = next};
    return step;
  }

  // A right side whose last instruction can only leave a number: no append is planned, so the arithmetic keeps its
  // own steps.
  static bool NumericRightSide(const Instruction& in) {
    const uint8_t op = VM_Opcode(in.word), t1 = VM_Type1(in.word);
    const bool numberType = t1 != kVMVariable && t1 != kVMString;
    if (op == kOpPush || op == kOpConv) return numberType;
    // A product may repeat a string; a sum may join two.
    return op != kOpMul && op != kOpAdd && op >= kOpDiv && op <= kOpSgt;
  }

  // The step planned at a word, looking through an append to the step it stands in front of.
  const VMStep& Planned(const VMStep& step) const {
    return IsAppend(step) && step.sourceRef > 0 ? shadows_[size_t(step.sourceRef) - 1] : step;
  }

  // An instruction of an append's right side: it leaves every variable and the items below its operands as they are.
  static bool PureRightSide(const Instruction& in, const std::vector<int32_t>& pure) {
    const uint8_t op = VM_Opcode(in.word);
    if (op == kOpPush || op == kOpConv || (op >= kOpMul && op <= kOpSgt)) return true;
    return op == kOpCall && Has(pure, int32_t(in.operand));
  }

  // A local stepped by a constant and then jumped to its test against a constant or a local: the two steps become one.
  void ForLoops() {
    for (VMStep& step : steps_)
      if (VMStep st; LoopStep(Planned(step), &st) && st.source != kPlaceLocal) step = st;
  }

  // The loop step at `at`: planned, or one LoopStep makes of the step there.
  bool LoopAt(int32_t at, VMStep* loop) const {
    *loop = steps_[size_t(at) >> 2];
    return IsLoop(*loop) || LoopStep(Planned(*loop), loop);
  }

  // A local stepped and then jumped to its test against a constant or a local, as one loop step (kStepForLoop);
  // stepped by a local (`source` kPlaceLocal, sourceRef) it is a loop root's alone (LoopRoot).
  bool LoopStep(VMStep st, VMStep* loop) const {
    const bool local = st.right == kPlaceLocal && st.op == kOpAdd;
    if (st.kind < kStepArith || st.dest != kPlaceLocal || !st.thenBranch || st.left != kPlaceLocal ||
        st.leftRef != st.destRef || (!local && (st.right != kPlaceConst || (st.op != kOpAdd && st.op != kOpSub))))
      return false;
    const VMStep& test = Planned(steps_[size_t(st.target) >> 2]);
    if (test.kind < kStepArith || test.dest != kPlaceBranch || test.left != kPlaceLocal ||
        test.leftRef != st.destRef || (test.right != kPlaceConst && test.right != kPlaceLocal) ||
        (local && !Comparison(test.op)))
      return false;
    // a - b is a + (-b) exactly.
    if (st.op == kOpSub) st.rightConst = -st.rightConst;
    if (local) st.source = kPlaceLocal, st.sourceRef = st.rightRef, st.rightConst = 0;
    st.op = kOpAdd, st.rightRef = test.rightRef, st.leftConst = test.rightConst;
    st.target2 = test.target, st.next = test.next, st.branchIf = test.branchIf;
    st.kind = VMStepKind(kStepForLoop + VMForLoopShape(VMOpIndex(test.op), test.right == kPlaceLocal));
    return *loop = st, true;
  }

  // A value pushed by list_[j] or, for a number or (with `texts`) a kept text, list_[j - 1] and the conv to a
  // value after it: a variable read or a constant, as Operand reads them. Moves j to its first instruction, which
  // the code reaches.
  bool PushedValue(size_t& j, VMPlace* place, int32_t* ref, double* constant, bool texts = false) {
    const Instruction& in = list_[j];
    if (in.Is(kOpPush, kVMVariable)) return Reached(j) && Variable(in, place, ref, true);
    const uint8_t from = VM_Type1(in.word);
    if (!in.Is(kOpConv, -1, kVMVariable) || (from != kVMInt && from != kVMDouble && (!texts || from != kVMString)))
      return false;
    return OperandBefore(j, from, place, ref, constant);
  }

  // The same, pushed just before list_[j] and joined to it.
  bool PushedBefore(size_t& j, VMPlace* place, int32_t* ref, double* constant, bool texts) {
    size_t k = j - 1;
    if (j == 0 || !Joinable(j) || !PushedValue(k, place, ref, constant, texts)) return false;
    return j = k, true;
  }

  // The values pushed just before a call (one or two, arguments or not; before a built-in's own step,
  // kStepCallBuiltin, a kept text too) join it: the run starts at the first push, the call's own step
  // staying for a way in after the pushes.
  void CallWithPushes(size_t i, const VMStep& call) {
    VMStep run = call;
    size_t j = i;
    const bool texts = call.kind == kStepCallBuiltin;
    // Found last to first: the last push is `right`, one before it `left`.
    int pushes = PushedBefore(j, &run.right, &run.rightRef, &run.rightConst, texts);
    if (pushes) pushes += PushedBefore(j, &run.left, &run.leftRef, &run.leftConst, texts);
    if (pushes == 0) {
      // Or, for a script, one value computed from an argument and a number, as recursion passes on `n - 1`
      // (other operands' steps have paired forms that cost less than a joined one).
      VMStep* arith = call.kind == kStepCall ? ArithmeticBefore(i) : nullptr;
      if (!arith || arith->left != kPlaceArgument || arith->right != kPlaceConst) return;
      run.op = 3, run.resultType = arith->op;
      run.left = arith->left, run.leftRef = arith->leftRef, run.leftConst = arith->leftConst;
      run.right = arith->right, run.rightRef = arith->rightRef, run.rightConst = arith->rightConst;
      run.sourceRef = KeepPast(*arith);
      *arith = run;
      return;
    }
    run.op = uint8_t(pushes);
    StepOf(j) = run;
  }

  // The step of real arithmetic leaving a value on the stack that ends right before list_[i] (add, sub, mul or div,
  // with the pushes of its operands).
  VMStep* ArithmeticBefore(size_t i) {
    if (!Joinable(i)) return nullptr;
    for (size_t k = i >= 3 ? i - 3 : 0; k < i; ++k) {
      VMStep& a = StepOf(k);
      if (a.kind >= kStepArith && a.next == list_[i].pc && a.dest == kPlaceStack && !a.thenBranch &&
          a.resultType == kVMVariable && RealOperation(a.op))
        return &a;
    }
    return nullptr;
  }

  static int DestClass(VMPlace p) {
    return p == kPlaceStack ? kDestStack : p == kPlaceBranch ? kDestBranch : p == kPlaceLocal ? kDestLocal : kDestVariable;
  }
  // Two-operand operations a step can take on reals.
  static bool Arithmetic(uint8_t op) { return (op >= kOpMul && op <= kOpXor) || op == kOpShl || op == kOpShr || Comparison(op); }

  // Variables of self and globals share the locals' slots: the frame keeps their nodes there too, found on first use.
  int32_t Slot(VMPlace place, int32_t id) {
    auto [it, added] = slots_.emplace(int64_t(place) << 32 | uint32_t(id), int32_t(localIds_.size()));
    if (added) localIds_.push_back(id), slotPlaces_.push_back(place);
    return it->second;
  }

  // A push.v or pop.v.* of a whole variable whose scope the word names.
  bool Variable(const Instruction& in, VMPlace* place, int32_t* ref, bool read = false) {
    const VariableRef v{in.operand};
    if (v.Indexed() || !v.InstanceFromImmediate() || v.InstanceIsId()) return false;
    return Scope(VM_Immediate(in.word), v.Id(), read, true, place, ref);
  }

  // The place of variable `id` of an instance number. Reads may also take argument0 ... argument15, whose writes go
  // through their setters. A whole built-in variable of self is a place of its own, read and written through its
  // getter and setter; its elements are left to the generic handlers.
  bool Scope(int32_t instance, int32_t id, bool read, bool whole, VMPlace* place, int32_t* ref) {
    const bool self = instance == kInstanceSelf || instance == kInstancePlain;
    if (instance == kInstanceLocal) {
      *place = kPlaceLocal, *ref = Slot(kPlaceLocal, id);
    } else if (self && read && BuiltinVar_ArgumentSlot(id)) {
      *place = kPlaceArgument, *ref = id - g_BuiltinArgumentDoor.firstId;
      argumentsRead_ = std::max(argumentsRead_, *ref + 1);
    } else if (self && id < kFirstUserVariableId) {
      // globalvar never names a built-in, so plain is self here.
      if (!whole || id < 0 || id >= g_ScriptWorld.instanceBuiltins) return false;
      *place = kPlaceBuiltin, *ref = id;
    } else if (self || instance == kInstanceGlobal) {
      const VMPlace by = instance == kInstanceSelf ? kPlaceSelf : self ? kPlacePlain : kPlaceGlobal;
      *place = slotted_ ? kPlaceSlot : by, *ref = slotted_ ? Slot(by, id) : id;
    } else {
      return false;
    }
    return true;
  }

  // An element access: push.e of the instance, the index (one part, or row * kArrayRowStride + column in int
  // arithmetic), then the indexed push.v or pop.v of the variable. With `join`, a store takes the value pushed before
  // it into its step there.
  bool Element(size_t i, VMStep* step, bool join = true) {
    const Instruction& in = list_[i];
    const int32_t instance = VM_Immediate(in.word);
    if (!in.Is(kOpPush, kVMImmediate) || (instance != kInstanceLocal && instance != kInstanceSelf &&
                                          instance != kInstancePlain && instance != kInstanceGlobal))
      return false;
    size_t j = i + 1;
    VMStep run{.left = kPlaceConst};
    if (!IndexPart(j, &run.right, &run.rightRef, &run.rightOffset)) return false;
    if (Joinable(j) && list_[j].RowStride()) {
      run.left = run.right, run.leftRef = run.rightRef, run.leftOffset = run.rightOffset, j += 2;
      if (!At(j - 1, kOpMul, kVMInt, kVMInt) || !IndexPart(j, &run.right, &run.rightRef, &run.rightOffset) ||
          !At(j++, kOpAdd, kVMInt, kVMInt))
        return false;
    }
    if (!Joinable(j) || !ElementAccess(list_[j])) return false;
    const Instruction& access = list_[j];
    if (!Scope(instance, VariableRef{access.operand}.Id(), false, false, &run.dest, &run.destRef)) return false;
    const bool pop = VM_Opcode(access.word) == kOpPop;
    run.kind = pop ? kStepElementPop : kStepElementPush, run.next = access.End(), run.rightConst = run.rightOffset;
    if (pop) run.rightType = VM_Type2(access.word);
    if (InSlot(run.dest) && InSlot(run.right) && (run.left == kPlaceConst ? run.leftRef == 0 : InSlot(run.left)))
      run.inSlots = run.left == kPlaceConst ? kSlotsRowZero : kSlotsRows;
    *step = run;
    if (join && pop && OperandBefore(i, run.rightType, &run.source, &run.sourceRef, &run.leftConst)) StepOf(i) = run;
    return true;
  }

  // An indexed push.v, or a pop.v of an item a real comes from, whose instance is on the stack.
  static bool ElementAccess(const Instruction& in) {
    const VariableRef v{in.operand};
    const uint8_t t2 = VM_Type2(in.word);
    return v.Indexed() && !v.InstanceFromImmediate() && !v.InstanceIsId() &&
           (in.Is(kOpPush, kVMVariable) ||
            (in.Is(kOpPop, kVMVariable) && (t2 == kVMVariable || t2 == kVMDouble || t2 == kVMInt)));
  }

  // One part of an element index at list_[j]: an int constant, or a variable converted by conv.v.i, or a variable
  // plus or minus a small int (`offset`) converted. Moves j past it.
  bool IndexPart(size_t& j, VMPlace* place, int32_t* ref, int8_t* offset) {
    *offset = 0;
    if (!Joinable(j)) return false;
    const Instruction& in = list_[j];
    if (in.IntPush()) {
      *place = kPlaceConst, *ref = int32_t(Number(in));
      return ++j, true;
    }
    if (!in.Is(kOpPush, kVMVariable)) return false;
    size_t k = j + 1;
    // push.e n or push.i n, then add.i.v or sub.i.v
    const bool sub = At(k + 1, kOpSub, kVMInt, kVMVariable);
    if (Joinable(k) && list_[k].IntPush() && (sub || At(k + 1, kOpAdd, kVMInt, kVMVariable))) {
      const int64_t n = int64_t(Number(list_[k])) * (sub ? -1 : 1);
      if (n >= INT8_MIN && n <= INT8_MAX) *offset = int8_t(n), k += 2;
    }
    if (!At(k, kOpConv, kVMVariable, kVMInt) || !Variable(in, place, ref, true)) return false;
    return j = k + 1, true;
  }

  // The push just before list_[j], joined to it, as Operand reads it: an operand of the arithmetic there, or the
  // value a store there takes. Moves j to it.
  bool OperandBefore(size_t& j, uint8_t type, VMPlace* place, int32_t* ref, double* constant) {
    if (j == 0 || !Joinable(j) || !Reached(j - 1) || !Operand(list_[j - 1], type, place, ref, constant))
      return false;
    return --j, true;
  }

  // A push of a variable, a number or a kept text whose item is of type `type`: an operand of the arithmetic after
  // it, or the value of an element store. A number's ref is 0; a text's is its kind, its block the constant.
  bool Operand(const Instruction& in, uint8_t type, VMPlace* place, int32_t* ref, double* constant) {
    if (VM_Opcode(in.word) != kOpPush) return false;
    const uint8_t t = VM_Type1(in.word);
    if (t == kVMVariable) return type == kVMVariable && Variable(in, place, ref, true);
    // push.e and push.i leave an int item, push.d a real one.
    const char* text = t == kVMString ? Text_KeptConstant(in.operand) : nullptr;
    if (t == kVMString ? type != kVMString || !text
        : t == kVMDouble ? type != kVMDouble : type != kVMInt || (t != kVMImmediate && t != kVMInt))
      return false;
    *place = kPlaceConst, *ref = text ? int32_t(kKindString) : 0, *constant = text ? std::bit_cast<double>(text) : Number(in);
    return true;
  }

  // The number of a push.e, push.i or push.d.
  double Number(const Instruction& in) const {
    const uint8_t t = VM_Type1(in.word);
    if (t == kVMImmediate) return VM_Immediate(in.word);
    if (t == kVMInt) return int32_t(in.operand);
    return std::bit_cast<double>(uint64_t(in.operand) | uint64_t(code_.WordAt(uint32_t(in.pc) + 8)) << 32);
  }

  // An expression's value as it is worked out: the op reading it (a variable, number or element: kExLoadA, kExConstA
  // with an int's number in ref, kExLoadEA) or making it of one (VMExprCode) or two (kExOps + VMExprBinary, the real
  // form's opcode in ref) others.
  enum ExType : uint8_t { kValReal, kValInt, kValTruth, kValNone, kValText };
  struct ExNode : VMExprOp {
    ExType type = kValReal;
    int left = -1, right = -1;
    bool call = false;  // a call of a built-in (kExCall, at word `index`) is or lies inside it
    int kept = -1;  // where it is kept through a call (EmitCall: t0 t1 k0 k1, or 4 in its place on the stack)
    size_t at = 0;  // the instruction that pushed it, or the call
    std::vector<int> args = {};  // of a call, the first on top
    std::vector<int> pending = {};  // of a call, the values under its arguments, the top last
  };
  ExNode& Node(int x) { return nodes_[size_t(x)]; }
  const ExNode& Node(int x) const { return nodes_[size_t(x)]; }
  // A real the ops work out, with no flags: not a variable or element read as it is, nor a negation keeping them.
  static bool Fresh(const ExNode& n) {
    return n.type == kValReal && n.code != kExNeg && n.code != kExElementAt && n.code != kExLoadA &&
           n.code != kExLoadEA;
  }
  static ExType TypeOf(uint8_t t) {
    return t == kVMVariable || t == kVMDouble ? kValReal : t == kVMInt ? kValInt : t == kVMBool ? kValTruth : kValNone;
  }

  // The expression from list_[i] to its store or branch, as ops (ending in the root's) and the step's root fields;
  // `end` its last instruction. With `pushAt`, the value left at that instruction is pushed for it instead; a
  // statement of a run (`alone` false) needs no operations to pay.
  bool Expression(size_t i, std::vector<VMExprOp>& ops, VMStep* run, size_t* end, bool alone = true,
                  size_t pushAt = SIZE_MAX) {
    constexpr size_t kMaxNodes = 64, kMaxDepth = 16;
    const size_t start = ops.size();
    temps_[0] = temps_[1] = calls_ = pureCalls_ = 0;
    nodes_.clear();
    int stack[kMaxDepth], depth = 0;
    base_ = Bytes(info_.StackAt(list_[i].pc));
    auto add = [&](ExNode n) {
      n.call = n.call || (n.left >= 0 && Node(n.left).call) || (n.right >= 0 && Node(n.right).call);
      return nodes_.push_back(n), int(nodes_.size() - 1);
    };
    // An operand of real work: an int or truth made a real (a number at once).
    auto real = [&](int x) {
      ExNode& n = Node(x);
      if (n.code == kExConstA && n.type != kValReal) n.type = kValReal, n.k = n.ref;
      return n.type == kValReal ? x : add({{kExToReal}, kValReal, x});
    };
    for (size_t k = i; k < list_.size() && nodes_.size() < kMaxNodes; ++k) {
      if (k > i && !Joinable(k)) return false;
      const Instruction& in = list_[k];
      const uint8_t op = k == pushAt ? uint8_t(kOpRet) : VM_Opcode(in.word), t1 = VM_Type1(in.word), t2 = VM_Type2(in.word);
      if (op == kOpPush) {
        if (depth == int(kMaxDepth)) return false;
        ExNode n{{kExConstA}, kValInt};
        size_t last = k;
        if (t1 == kVMImmediate && ElementRead(k, &n, &last)) {
          k = last;
        } else if (t1 == kVMVariable && VariableRef{in.operand}.Indexed()) {
          // An element at an index worked out: the instance's number, then the index, pushed under it.
          if (depth < 2 || !ArrayAt(in, stack + depth - 2, &n.place, &n.ref)) return false;
          n = {{kExElementAt, n.place, 0, n.ref}, kValReal, stack[depth - 1]};
          depth -= 2;
        } else if (t1 == kVMString) {
          // A string constant, which only a comparison with a variable takes.
          const char* kept = Text_KeptConstant(in.operand);
          n = {{.code = kExText, .k = std::bit_cast<double>(kept), .index = int32_t(in.operand)}, kValText};
        } else if (double c = 0; Operand(in, t1 == kVMImmediate ? uint8_t(kVMInt) : t1, &n.place, &n.ref, &c)) {
          // An int's number in ref; a variable and a real number are reals.
          if (t1 != kVMVariable && t1 != kVMDouble) n.ref = int32_t(c);
          else n.type = kValReal, n.code = t1 == kVMVariable ? kExLoadA : kExConstA, n.k = c;
        } else {
          return false;
        }
        n.at = k;
        stack[depth++] = add(n);
        continue;
      }
      if (op == kOpCall) {
        // A built-in whose direct form takes the call where no value is copied for it (ResolveBuiltinCall).
        const int argc = uint16_t(VM_Immediate(in.word));
        const FunctionEntry* e = FunctionRegistry_Get(int32_t(in.operand));
        // Not the step's first word: a guard failing at the call goes on there.
        if (!e || !e->handler || !e->direct || e->givesText || e->least != argc ||
            e->most != argc || argc > kVMDirectMost || (e->directKeeps && !e->borrows) || depth < argc || k == i)
          return false;
        ExNode n{{.code = kExCall, .ref = int32_t(in.operand), .index = in.End()}};
        n.call = true, n.at = k, ++calls_, pureCalls_ += e->realOfReal || e->realOfText;
        for (int a = 0; a < argc; ++a) {
          const ExNode& x = Node(stack[depth - 1 - a]);
          if (x.type != kValReal && x.code != kExArg) return false;
          n.args.push_back(stack[depth - 1 - a]);
        }
        depth -= argc;
        n.pending.assign(stack, stack + depth);
        stack[depth++] = add(n);
        continue;
      }
      if (op == kOpConv || op == kOpNeg || op == kOpNot) {
        if (depth == 0) return false;
        const int x = stack[depth - 1];
        const ExType from = Node(x).type;
        if (op == kOpConv && from == kValText && t2 == kVMVariable && Node(x).k != 0) {
          // A kept text made a value: only ever a call's argument.
          Node(x) = {{kExArg, kPlaceConst, 0, int32_t(kKindString), Node(x).k}, kValNone};
          continue;
        }
        if (from != TypeOf(t1)) return false;
        if (op == kOpNot && Node(x).code == kExTruth && (Node(x).code = kExUntrue)) continue;
        // conv.v.d and a conversion to the same type fail in the generic handlers; conv.d.v and conv.b.i change
        // nothing here.
        const ExType to = op == kOpConv ? TypeOf(t2) : from;
        if (op == kOpConv && (to == kValNone || t1 == t2 || (t1 == kVMVariable && t2 == kVMDouble))) return false;
        if (op == kOpConv && (from == to || (from == kValTruth && to == kValInt))) {
          Node(x).type = to;
          continue;
        }
        // -x of a real, !b of a truth.
        const int code = op == kOpNeg ? (from == kValReal ? kExNeg : kExCodes)
                         : op == kOpNot ? (from == kValTruth ? kExBNot : kExCodes)
                         : to == kValReal ? kExToReal : to == kValInt ? (from == kValReal ? kExToInt : kExCodes)
                         : from == kValReal ? kExTruth : kExTruthI;
        if (code == kExCodes) return false;
        stack[depth - 1] = add({{uint16_t(code)}, to, x});
        continue;
      }
      if (Comparison(op) && (t1 == kVMString) != (t2 == kVMString) && depth >= 2) {
        // A variable compared with a string constant on either side (c < "x" is "x" > c).
        const bool right = t1 == kVMString;
        const ExNode& v = Node(stack[depth - 1 - right]);
        ExNode n = Node(stack[depth - 2 + right]);
        if (n.type != kValText || v.code != kExLoadA || v.place == kPlaceBuiltin || (right ? t2 : t1) != kVMVariable)
          return false;
        const int test = VMOpIndex(op) - 4;
        const uint8_t as = right || test == 2 || test == 3 ? op : uint8_t(kOpSlt + 5 - test);
        n = {{.code = kExText, .place = v.place, .real = as, .ref = v.ref, .k = n.k, .index = n.index}, kValTruth};
        stack[--depth - 1] = add(n);
        continue;
      }
      if (Arithmetic(op)) {
        if (depth < 2) return false;
        int r = stack[depth - 1], l = stack[depth - 2];
        const ExType rt = Node(r).type, lt = Node(l).type;
        if (rt != TypeOf(t1) || lt != TypeOf(t2) || rt == kValNone || lt == kValNone) return false;
        ExNode n;
        const uint8_t bitwise = uint8_t(kExOps + int(kExAnd) + VMBitsIndex(op));
        const ExNode test{{uint16_t(kExOps + int(kExTest) + VMOpIndex(op) - 4)}, kValTruth};
        // & | ^ of a value and an int work on 64 bits, which inside the int range are the ints' own: the value
        // made an int (one outside the range is the generic handlers'), the result a real again.
        const bool narrowed = (op == kOpAnd || op == kOpOr || op == kOpXor) && (rt == kValInt) != (lt == kValInt) &&
                             rt != kValTruth && lt != kValTruth;
        auto bits = [&](int x) { return Node(x).type == kValInt ? x : add({{kExToInt}, kValInt, x}); };
        if (narrowed) {
          r = bits(r), l = bits(l), n = {{bitwise}, kValInt};
        } else if (rt == kValTruth || lt == kValTruth) {
          if (rt != lt || (op != kOpAnd && op != kOpOr && op != kOpXor)) return false;
          n = {{bitwise}, kValTruth};
        } else if (rt == kValInt && lt == kValInt && Comparison(op)) {
          // Two ints compare by their difference, the sum failing where the generic handlers' would wrap.
          const int difference = add({{kExOps + int(kExISub)}, kValInt, l, r});
          r = add({{kExConstA}}), l = real(difference), n = test;
        } else if (rt == kValInt && lt == kValInt) {
          // div and mod of ints stay generic.
          const bool sum = op == kOpAdd || op == kOpSub || op == kOpMul;
          if (!sum && op != kOpAnd && op != kOpOr && op != kOpXor && op != kOpShl && op != kOpShr) return false;
          n = {{uint16_t(sum ? kExOps + int(kExIAdd) + VMOpIndex(op) : bitwise)}, kValInt};
        } else {
          // A shift of a value by an int counts as 64-bit work of another kind.
          if ((op == kOpShl || op == kOpShr) && (rt != kValReal || lt != kValReal)) return false;
          r = real(r), l = real(l);
          const int real = RealOperation(op) ? kExAdd + VMOpIndex(op) : op == kOpMod ? int(kExMod) : int(::kExReal);
          n = Comparison(op) ? test : ExNode{{uint16_t(kExOps + real), kPlaceConst, 0, op}};
        }
        n.left = l, n.right = r;
        stack[--depth - 1] = add(n);
        if (narrowed) stack[depth - 1] = add({{kExToReal}, kValReal, stack[depth - 1]});
        continue;
      }
      // An element stored, or a call's result dropped: the statement ends with the call, the popz left to a result
      // of another kind.
      const bool element = op == kOpPop && depth == 3;
      if (pushAt == SIZE_MAX &&
          (element || (op == kOpPopz && t1 == kVMVariable && depth == 1 && Node(stack[0]).code == kExCall))) {
        if (element ? Node(stack[0]).call || !ElementStore(k, stack, ops, alone) : !Emit(stack[0], ops))
          return false;
        run->dest = kPlaceLocal, *end = k;
        StoreEnds(k, run);
        // Stored by its last op: alone, the statement ends the step.
        return !alone || (ops.push_back({kExDone}), Worthwhile(ops, start, i, k, 2));
      }
      // The root, taking the one value left.
      if (depth != 1) return false;
      const int top = stack[0], topCode = Node(top).code;
      if (op == kOpPop) {
        // A value negated in place keeps its flags: such a store stays the steps'. An element read at i is moved.
        if (t1 != kVMVariable || TypeOf(t2) == kValTruth || TypeOf(t2) != Node(top).type || topCode == kExNeg ||
            !Variable(in, &run->dest, &run->destRef) || run->dest == kPlaceBuiltin)
          return false;
        StoreEnds(k, run);
        if (!Emit(real(top), ops)) return false;
        VMExprOp& o = ops.back();
        if (topCode == kExElementAt)
          o = {kExMove, o.place, 1, o.ref, double(run->next), run->dest, {}, 0, run->destRef};
        if (o.code != kExMove || alone) ops.push_back({uint16_t(o.code == kExMove ? kExDone : kExStore)});
      } else if (op == kOpRet) {
        // A returned value, made a fresh real (.v) before the ret, pushed for it.
        if ((t1 != kVMVariable && k != pushAt) || !Fresh(Node(top)) || !Emit(top, ops)) return false;
        run->dest = kPlaceStack, run->next = in.pc;
        ops.push_back({kExPush});
        --k;
      } else {
        if (Node(top).type != kValTruth || !BranchAt(k, run) || !Emit(top, ops)) return false;
        ops.push_back({kExBranch});
      }
      *end = k;
      // A pushed value goes through memory all the same: it takes one operation more to pay.
      const bool pays = !alone || Worthwhile(ops, start, i, k, pushAt == SIZE_MAX ? 2 : 3);
      // A not of the truth a branch takes turns the branch instead (judged as the steps would run it).
      if (ops.back().code == kExBranch && ops.size() - start > 2 && ops.end()[-2].code == kExBNot)
        ops.erase(ops.end() - 2), run->branchIf = !run->branchIf;
      else if (ops.back().code == kExBranch && ops.end()[-2].code == kExUntrue)
        ops.end()[-2].code = kExTruth, run->branchIf = !run->branchIf;
      return pays;
    }
    return false;
  }

  static bool ReachesElement(const VMExprOp& o) {
    return (o.code >= kExLoadEA && o.code <= kExElementB) || o.code == kExElementAt ||
           o.code == kExStoreElement || (o.code == kExPlain && o.real) || Form(o.code) == kExElement;
  }

  // Two operations at least, or today's steps do as well (element reads not counted: their steps join one; an
  // element store counted); nor a statement from list_[i] to list_[k] with elements that one step already runs.
  bool Worthwhile(const std::vector<VMExprOp>& ops, size_t start, size_t i, size_t k, int least) const {
    int operations = 0, elements = 0;
    for (auto o = ops.begin() + ptrdiff_t(start); o != ops.end(); ++o) {
      operations += ((o->code >= kExNeg && o->code < kExStore) || o->code >= kExOps || o->code == kExStoreElement) +
                    (o->code == kExUntrue || o->code == kExTruth) +  // a truth test: its conversion and test
                    IsCall(o->code) - (o->code == kExElementAt);  // a call: its step, and its result's push or pop
      elements += ReachesElement(*o);
    }
    // A built-in with a pure form is an op of a statement alone only beside another call: else its own step costs
    // less than the expression step's entry. Beside another it saves its own step and the one of the value it gives.
    if ((pureCalls_ && calls_ == 1) || operations + pureCalls_ < least) return false;
    int steps = 0;
    for (int32_t pc = list_[i].pc; elements && pc <= list_[k].pc && steps < 2; ++steps) {
      const VMStep& s = steps_[size_t(pc) >> 2];
      pc = s.kind == kStepGeneric || s.next <= pc ? pc + int32_t(VM_InstructionLength(code_.WordAt(uint32_t(pc))))
                                                  : s.next;
    }
    return !elements || steps >= 2;
  }

  // The array of an indexed access `in` whose instance is a number and whose index an int, worked out on the
  // expression's stack at `items` (the instance first): its place, kept in a slot.
  bool ArrayAt(const Instruction& in, const int* items, VMPlace* place, int32_t* ref) {
    const VariableRef var{in.operand};
    const ExNode& instance = Node(items[0]);
    return !var.InstanceFromImmediate() && !var.InstanceIsId() && instance.code == kExConstA &&
           instance.type == kValInt && Node(items[1]).type == kValInt &&
           Scope(instance.ref, var.Id(), false, false, place, ref) && InSlot(*place);
  }

  // a[i] = e, alone or in a run, the pop at list_[k] (`stack` the instance, the index and the value under them):
  // the value written into the element the generic write would write, at an index of one part read as the
  // element steps read it, or worked out as the code makes it (a row and a column joined).
  bool ElementStore(size_t k, const int* stack, std::vector<VMExprOp>& ops, bool alone) {
    const ExNode& v = Node(stack[0]);
    const Instruction& pop = list_[k];
    // An int number goes in as the element step writes it: a real. In a run, a value moved as it is (kExPlain).
    const bool number = v.code == kExConstA && v.type == kValInt && TypeOf(VM_Type2(pop.word)) == kValInt;
    const bool moved = !alone && v.type == kValReal && (v.code == kExLoadA || v.code == kExLoadEA);
    if (!number && !moved && (!Fresh(v) || TypeOf(VM_Type2(pop.word)) != kValReal)) return false;
    const int32_t next = pop.End();
    VMExprOp store{.code = kExStoreElement, .indexPlace = kPlaceStack, .row = next};
    if (!ArrayAt(pop, stack + 1, &store.place, &store.ref)) return false;
    // From the instance's push, an index of one part as the element step reads it.
    if (VMStep e; Element(Node(stack[1]).at, &e, false) && e.kind == kStepElementPop && e.next == next &&
                  e.left == kPlaceConst && e.leftRef == 0 && e.right != kPlaceBuiltin)
      store.indexPlace = e.right, store.index = e.rightRef, store.k = e.rightOffset;
    const bool computed = store.indexPlace == kPlaceStack;
    if (computed && !Emit(stack[2], ops)) return false;
    // A worked out index stays in i while the value needs no int register, else it is kept in k0.
    const size_t at = ops.size();
    temps_[1] += computed;
    if (number) ops.push_back({kExConstA, kPlaceConst, 0, 0, double(v.ref)});
    else if (!Emit(stack[0], ops)) return false;
    temps_[1] -= computed;
    if (moved) MakePlain(ops.back());
    if (computed && (ops.size() > at + 1 || (ops[at].code != kExConstA && ops[at].code != kExPlain)))
      ops.insert(ops.begin() + ptrdiff_t(at), VMExprOp{kExSaveI0}), store.real = 1;
    return ops.push_back(store), true;
  }

  // A real read from an array in a local or slot variable at list_[k] (the instance's push.e), as the
  // element step would make it (a variable's index part converted by conv.v.i): the node, and the access word.
  // A row from an argument is worked out as an index instead.
  bool ElementRead(size_t k, ExNode* n, size_t* last) {
    VMStep e;
    if (!Element(k, &e, false) || e.kind != kStepElementPush || (e.left != kPlaceConst && !InSlot(e.left)) ||
        !InSlot(e.dest) || (e.right != kPlaceConst && e.right != kPlaceArgument && !InSlot(e.right)))
      return false;
    *n = {{kExLoadEA, e.dest, 0, e.destRef, double(e.rightOffset), e.right, e.left, e.leftOffset, e.rightRef,
           e.leftRef}};
    while (list_[*last].End() < e.next) ++*last;
    return true;
  }

  // A value read as the operand of real work (`ints` false: into b) or of int work (into j), its form in `code`; false
  // for one worked out.
  bool ExLeaf(int x, bool ints, VMExprOp* op) const {
    const ExNode& n = Node(x);
    const ExNode* c = n.code == kExToInt ? &Node(n.left) : nullptr;
    if (ints ? c && c->code == kExLoadEA : n.code == kExLoadEA && n.type == kValReal) {
      const ExNode& e = ints ? *c : n;
      // Of another row than 0 b holds it, read by an op of its own.
      *op = e, op->code = e.rowPlace == kPlaceConst && e.row == 0 ? kExElement : kExInB;
    } else if (!ints) {
      if (n.type != kValReal || (n.code != kExLoadA && n.code != kExConstA)) return false;
      *op = {n.code == kExLoadA ? kExVariable : kExNumber, n.place, 0, n.ref, n.k};
    } else if (n.code == kExConstA && n.type != kValReal) {
      *op = {kExNumber, kPlaceConst, 0, n.ref, 0};
    } else if (c && c->code == kExLoadA) {
      *op = {kExVariable, c->place, 0, c->ref, 0};
    } else if (c && c->code == kExConstA && vm::IndexOfReal(c->k) != kIndexOutOfRange) {
      *op = {kExNumber, kPlaceConst, 0, vm::IndexOfReal(c->k), 0};
    } else {
      return false;
    }
    return true;
  }

  // The ops leaving node x in a (a real) or i; temps_ says how many of the kept registers of each are in use.
  bool Emit(int x, std::vector<VMExprOp>& ops) {
    const ExNode& n = Node(x);
    VMExprOp leaf;
    if (n.code == kExText) return ops.push_back(n), true;
    if (ExLeaf(x, n.type != kValReal, &leaf)) {
      // Read into a or i, by the form it would have as an operand.
      constexpr uint16_t kLoads[2][kExInB + 1] = {{kExLoadA, kExConstA, 0, 0, kExLoadEA, kExLoadRowA},
                                                  {kExLoadI, kExConstI, 0, 0, kExLoadEI, kExLoadRowI}};
      leaf.code = kLoads[n.type != kValReal][leaf.code];
      return ops.push_back(leaf), true;
    }
    if (n.code == kExCall) return EmitCall(x, ops);
    if (n.code < kExOps) {
      if (!Emit(n.left, ops)) return false;
      // An index of two parts (row * kArrayRowStride + column) is left to the element steps, which split it.
      const auto stride = [](const ExNode& y) { return y.code == kExConstA && y.type == kValInt && y.ref == kArrayRowStride; };
      if (n.code == kExElementAt && std::ranges::any_of(nodes_, stride)) return false;
      return ops.push_back({n.code, n.place, 0, n.ref}), true;
    }
    const int bin = n.code - kExOps;
    const bool ints = bin >= kExAnd;
    if ((bin == kExAnd || bin == kExOr) && n.type == kValTruth && Node(n.right).code == kExText) {
      if (!Emit(n.left, ops) || !Emit(n.right, ops)) return false;
      VMExprOp &before = ops[ops.size() - 2], &text = ops.back();
      text.row = bin == kExAnd ? 1 : 2;
      text.rowOffset = before.code == kExText && before.place == text.place && before.ref == text.ref;
      return true;
    }
    // The same operation with its operands the other way round (a < b is b > a).
    const int test = bin - kExTest;
    const int swapped = bin == kExSub ? int(kExSubR) : bin == kExDiv ? int(kExDivR) : bin == ::kExReal || bin == kExMod ? int(kExRealR)
                        : bin == kExShl || bin == kExShr ? bin + 2 : bin == kExISub ? int(kExISubR)
                        : test >= 0 && test < 6 ? kExTest + (test == 2 || test == 3 ? test : 5 - test)
                                                : bin;
    VMExprOp operand;
    int as = bin;
    if (ExLeaf(n.right, ints, &operand)) {
      if (!Emit(n.left, ops)) return false;
    } else if (!Node(n.right).call && ExLeaf(n.left, ints, &operand)) {
      if (!Emit(n.right, ops)) return false;
      as = swapped;
    } else {
      // A left operand is read before a call on the right, and kept in its register through it. With no call, the
      // side needing more registers goes first, the other worked out with one fewer free.
      int& kept = temps_[ints];
      const bool flip = !n.call && Needs(n.right) > Needs(n.left);
      const int first = flip ? n.right : n.left;
      if (kept == 2 || !Emit(first, ops)) return false;
      Node(first).kept = (ints ? 2 : 0) + kept;
      ops.push_back({uint8_t((ints ? kExSaveI0 : kExSaveA0) + kept++)});
      if (!Emit(flip ? n.left : n.right, ops)) return false;
      operand = {uint8_t(kExKept0 + --kept)};
      as = flip ? bin : swapped;
    }
    if (operand.code == kExInB) ops.push_back(operand), ops.back().code = kExElementB;
    operand.code = VMExprOpCode(as, operand.code), operand.real = uint8_t(n.ref);
    return ops.push_back(operand), true;
  }

  // About the kept registers node x's ops take: an operand read where it lies takes none, and of two worked out
  // the one needing more goes first.
  int Needs(int x) const {
    const ExNode& n = Node(x);
    if (n.left < 0) return 0;
    if (n.right < 0 || Node(n.right).left < 0) return Needs(n.left);
    const int l = Needs(n.left), r = Needs(n.right);
    return Node(n.left).left < 0 ? r : l == r ? l + 1 : std::max(l, r);
  }

  // The bytes of the stack from its item x down.
  int32_t Bytes(uint32_t x) const {
    return x == VMCodeInfo::kEmpty ? 0 : VM_ItemBytes(info_.At(x).item) + Bytes(info_.At(x).below);
  }

  // The call x: its arguments in the order they are pushed, each put where the generic push puts it (kExArg),
  // one that must stay through a call among the later ones a real with no flags; then the values under them
  // kept in registers put there too (kExSpill).
  bool EmitCall(int x, std::vector<VMExprOp>& ops) {
    const ExNode& n = Node(x);
    const int argc = int(n.args.size());
    const Instruction& in = list_[n.at];
    const int32_t top = Bytes(info_.StackAt(in.pc)) - base_;
    VMExprOp call{.code = kExCall, .real = uint8_t(argc), .index = n.index};
    for (int a = argc - 1; a >= 0; --a) {
      const int y = n.args[size_t(a)];
      const ExNode& v = Node(y);
      const bool kept = std::any_of(n.args.begin(), n.args.begin() + a, [&](int b) { return Node(b).call; });
      VMExprOp arg{.code = kExArg, .place = kPlaceStack, .index = top - 16 * a};
      if ((v.code == kExArg && !kept) || (v.code == kExConstA && v.type == kValReal)) {
        arg.code = kExArgK, arg.place = kPlaceConst, arg.k = v.k;
        arg.row = v.code == kExArg ? v.ref : int32_t(kKindReal);
      } else if (v.code == kExLoadA && a == 0) {
        // The first, pushed last, is read by the call where it lies.
        call.place = v.place, call.ref = v.ref;
        continue;
      } else if (v.code == kExLoadA && !kept) {
        arg.code = kExArgV, arg.place = v.place, arg.ref = v.ref;
      } else {
        const size_t at = ops.size();
        if (v.code == kExArg || !Emit(y, ops)) return false;
        // A value read as it is, flags and all: one with flags is the generic handlers'.
        if (ops.size() == at + 1) MakePlain(ops[at]);
      }
      Node(y).kept = arg.place == kPlaceStack || arg.row == int32_t(kKindReal) ? 4 : -1;
      ops.push_back(arg);
    }
    // The values under the arguments, from the top down: those kept in registers put in place.
    int32_t below = top - 16 * argc;
    uint32_t item = info_.StackAt(in.pc);
    for (int a = 0; a < argc; ++a) item = info_.At(item).below;
    for (auto p = n.pending.rbegin(); p != n.pending.rend(); ++p, item = info_.At(item).below) {
      const int from = Node(*p).kept;
      const VMItem kind = info_.At(item).item;
      const bool ints = Node(*p).type != kValReal;
      if (from < 0 || ints != (from == 2 || from == 3) || ints != (kind == VMItem::kNum4) || kind > VMItem::kValue) return false;
      // A real value or an int is put there by the op that keeps it: nothing writes its place before the call,
      // and an earlier call's keeping already put it. The last op to keep into that register kept it.
      const auto keeps = [&](const VMExprOp& o) { return o.code == kExSaveA0 + from || o.code == kExKeepA0 + from; };
      const auto keep = std::find_if(ops.rbegin(), ops.rend(), keeps);
      if (from < 4 && kind == (from < 2 ? VMItem::kValue : VMItem::kNum4) && keep != ops.rend() &&
          (keep->code < kExKeepA0 || keep->index == below)) {
        keep->code = uint16_t(kExKeepA0 + from), keep->index = below;
      } else if (from < 4) {
        const int8_t as = int8_t(kind == VMItem::kValue ? 0 : kind == VMItem::kNum4 ? 1 : 2);
        ops.push_back({.code = kExSpill, .real = uint8_t(from & 1), .rowOffset = as, .index = below});
      }
      below -= VM_ItemBytes(kind);
    }
    call.row = Bytes(info_.StackAt(n.index)) - base_ - 16 + 16 * argc;
    // The second argument, a when the call comes, put in place by the call (the first read where it lies).
    if (argc > 1 && call.place != kPlaceConst && ops.back().code == kExArg && ops.back().index == top - 16)
      ops.pop_back(), call.code = kExCallA;
    call.k = std::bit_cast<double>(FunctionRegistry_Get(n.ref)->direct);
    call.epoch = g_TraceVM ? 0 : g_FunctionTable.epoch, call.rowOffset = int8_t(n.index - in.pc);
    return ops.push_back(call), true;
  }

  const VMBuffer& code_;
  const VMCodeInfo& info_;
  const std::vector<Instruction>& list_;
  const std::vector<bool>& target_;  // per word: a branch leads there
  std::vector<VMStep>& steps_;
  std::vector<int32_t>& localIds_;
  std::vector<VMPlace>& slotPlaces_;
  std::vector<VMStep>& shadows_;
  std::unordered_map<int64_t, int32_t> slots_;
  int temps_[2] = {};         // of an expression's reals and ints: registers kept
  std::vector<ExNode> nodes_;  // of the expression being planned
  int32_t base_ = 0;  // the bytes of the stack where it starts
  int calls_ = 0, pureCalls_ = 0;  // of the expression being planned
  bool slotted_ = false;
  int32_t argumentsRead_ = 0;
};

// The conversions and int arithmetic that make an element index: the instruction that leaves the index of an indexed
// push.v or pop.v, the row * 32000 of an index pair (push.i 32000 then mul.i.i, which the code has nowhere else) and
// the conversions feeding them. Their results are kept from wrapping onto other elements (vm_internal.h,
// IndexResult).
std::vector<uint8_t> IndexArithmetic(const std::vector<Instruction>& list, const std::vector<bool>& target) {
  std::vector<uint8_t> marks(target.size(), 0);
  // list[i] goes on from the instruction before, which no branch passes by.
  auto joined = [&](size_t i) { return i >= 1 && i < list.size() && !target[size_t(list[i].pc) >> 2]; };
  auto conv = [&](size_t i) { return list[i].Is(kOpConv, -1, kVMInt); };
  auto mark = [&](size_t i) { marks[size_t(list[i].pc) >> 2] = 1; };
  for (size_t i = 0; i < list.size(); ++i) {
    const Instruction& in = list[i];
    if ((in.Is(kOpPush, kVMVariable) || in.Is(kOpPop, kVMVariable)) && VariableRef{in.operand}.Indexed() &&
        joined(i)) {
      const Instruction& index = list[i - 1];
      const bool add = index.Is(kOpAdd, kVMInt, kVMInt);
      if (conv(i - 1) || add || index.Is(kOpSub, kVMInt, kVMInt) || index.Is(kOpMul, kVMInt, kVMInt)) mark(i - 1);
      if (add && joined(i - 1) && conv(i - 2)) mark(i - 2);  // a pair's column
    }
    if (in.RowStride() && joined(i + 1) && list[i + 1].Is(kOpMul, kVMInt, kVMInt)) {
      mark(i + 1);
      if (joined(i) && conv(i - 1)) mark(i - 1);  // a pair's row
    }
  }
  return marks;
}

// Of the steps a call may run in place (VMPlan::InPlaceMarks), by word: 0, a comparison's 1, or a value's
// 1 + the arguments from the first read by it or by the first step; none where the first is no such step.
// Every argument they read sets its bit in `all`. A marked expression test's branch op becomes kExBranchAt.
std::vector<uint8_t> InPlaceMarks(VMPlan& plan, size_t steps, uint32_t* all) {
  if (plan.LocalCount() > 0) return {};
  uint32_t reads = 0;
  // An operand read where the call stands: a built-in variable may look at the caller's arguments.
  auto read = [&reads](VMPlace place, int32_t ref, bool byId) {
    if (place == kPlaceArgument) reads |= 1u << ref;
    return place == kPlaceConst || place == kPlaceArgument ||
           (byId && (place == kPlaceSelf || place == kPlacePlain || place == kPlaceGlobal));
  };
  // An expression that reads and ends in `root`, storing nothing on the way. A test so goes on at its word
  // (kExBranchAt): the caller's steps cannot name the callee's.
  auto expression = [&](const VMStep& st, uint8_t root) {
    for (auto o = std::bit_cast<VMExprOp*>(st.leftConst);; ++o) {
      if (o->code == root) return o->code = root == kExBranch ? uint8_t(kExBranchAt) : root, true;
      if ((o->code >= kExStore && o->code < kExOps) || !read(o->place, o->ref, true)) return false;
    }
  };
  auto value = [&](const VMStep& st) {
    const bool push = st.kind == kStepPush;
    if (!push && st.kind != kStepPushConst && (st.kind != kStepExpr || st.dest != kPlaceStack)) return false;
    return plan.StepAt(st.next).kind == kStepReturn && (push   ? read(st.left, st.leftRef, false)
                                                        : st.kind == kStepPushConst || expression(st, kExPush));
  };
  // An expression's goes on at its word complemented (kExBranchAt): not word 0, which reads as not run.
  auto test = [&](const VMStep& st) {
    if (st.dest != kPlaceBranch || st.thenBranch) return false;
    return st.kind == kStepExpr ? st.target != 0 && expression(st, kExBranch)
                                : st.kind >= kStepArith && Comparison(st.op) &&
                                      read(st.left, st.leftRef, false) && read(st.right, st.rightRef, false);
  };
  std::vector<uint8_t> marks(steps, 0);
  uint32_t first = 0;
  for (size_t i = 0; i < steps; ++i, reads = 0) {
    const VMStep& st = plan.Steps()[i];
    uint8_t& mark = marks[size_t(plan.Positions()[i]) >> 2];
    if (test(st)) mark = 1;
    else if (reads = 0, value(st)) mark = uint8_t(1 + std::countr_one(first | reads));
    else if (i == 0) return {};
    else continue;
    if (i == 0) first = reads;
    *all |= reads;
  }
  return marks;
}

// a[i] op= x: an element store of the element the statement last read a value from, as a real, finds it
// once (kExStoreRead). Ops between that read nothing but registers and numbers leave the read's element there.
void KeepElements(std::vector<VMExprOp>& ops) {
  for (size_t n = 1; n < ops.size(); ++n) {
    VMExprOp& o = ops[n];
    if ((o.code != kExStoreElement || o.indexPlace == kPlaceStack) && o.code != kExStoreElementR) continue;
    for (size_t l = n - 1;; --l) {
      const VMExprOp& e = ops[l];
      const int form = Form(e.code);
      const bool operand = Binary(e.code) < kExTest && form == kExElement;
      if ((e.code == kExLoadEA || operand) && e.ref == o.ref && e.indexPlace == o.indexPlace && e.index == o.index &&
          e.k == o.k)
        o.code = kExStoreRead;
      // On through ops that read no variable or element, and so lie inside the statement.
      const bool apart = e.code == kExConstA || e.code == kExConstI || (e.code >= kExSaveA0 && e.code < kExText) ||
                         e.code == kExLoadRA || e.code == kExLoadRI ||
                         (e.code >= kExOps && form != kExVariable && form != kExElement);
      if (!apart || l == 0) break;
    }
  }
  // x += k and a[i] += k on a register or the element read: one op, the add (a sub made one) and the store skipped.
  for (size_t n = 0; n + 2 < ops.size(); ++n) {
    VMExprOp &load = ops[n], &add = ops[n + 1];
    const int binary = Binary(add.code), store = ops[n + 2].code;
    if (Form(add.code) == kExNumber && (binary == kExAdd || binary == kExSub) && ops[n + 2].ref == load.ref &&
        ((load.code == kExLoadRA && store == kExStoreR) || (load.code == kExLoadEA && store == kExStoreRead))) {
      if (binary == kExSub) add = {.code = VMExprOpCode(kExAdd, kExNumber), .k = -add.k};
      load.code = load.code == kExLoadRA ? kExAddRK : kExAddEK;
    }
  }
  // An int's result stored into a register (x &= y, say) or by the root: one op, the store skipped.
  for (size_t n = 0; n + 1 < ops.size(); ++n) {
    const uint16_t store = ops[n + 1].code;
    if (ops[n].code == kExToReal && (store == kExStoreR || store == kExStore))
      ops[n] = {.code = store == kExStore ? kExStoreI : kExStoreIR, .ref = ops[n + 1].ref};
  }
}

// Where a step mostly goes on: past its run, or to its jump's target; -1 where none follows.
int32_t FallThrough(const VMStep& s, const VMBuffer& code, int32_t pc) {
  if (IsLoop(s)) return s.target2;  // past the loop: its body's step is named
  switch (s.kind) {
    case kStepEnd:
    case kStepBranch:  // it names its target's step, laid after the other way into it
    case kStepReturn: return -1;
    case kStepAppendPush: return s.op == 1 ? s.target : s.next;
    case kStepGeneric: {
      const uint32_t word = code.WordAt(uint32_t(pc));
      const uint8_t op = VM_Opcode(word);
      if (op == kOpRet || op == kOpExit) return -1;
      return op == kOpB ? pc + 4 * VM_BranchOffset(word) : pc + int32_t(VM_InstructionLength(word));
    }
    default: return s.thenBranch ? s.target : s.next;
  }
}

// Steps laid out in chains of what runs after what, so that a step's successor is mostly the next: from
// word 0 and then from each jump's target, which thus lies after the way that falls into it where there
// is one; last, the words inside runs, which run only when their run cannot.
void LayOut(const VMBuffer& code, std::vector<bool> target, size_t words, std::vector<VMStep>& steps,
            std::vector<int32_t>& places, std::vector<int32_t>& positions) {
  std::vector<VMStep> laid(steps);
  positions.assign(steps.size() + 1, -1);
  for (size_t i = words; i < steps.size(); ++i) positions[i] = int32_t(i) * 4;
  places.assign(words, -1);
  target[0] = true;
  size_t at = 0;
  for (size_t first = 0; first < 2 * words; ++first) {
    if (first < words && !target[first]) continue;
    for (size_t w = first % words; w < words && places[w] < 0; ++at) {
      places[w] = int32_t(at * sizeof(VMStep));
      positions[at] = int32_t(w) * 4;
      laid[at] = steps[w];
      const int32_t to = FallThrough(steps[w], code, int32_t(w) * 4);
      w = to < 0 || to > code.Size() || (to & 3) ? words : size_t(to) >> 2;
    }
  }
  auto place = [&](int32_t pc) { return places[size_t(pc) >> 2]; };
  // An expression step names its next step and its branch's target's with bit 0 set where that is an
  // expression step too, which it runs itself.
  auto named = [&](int32_t pc) { return place(pc) | (laid[size_t(place(pc)) / sizeof(VMStep)].kind == kStepExpr); };
  // A jump, and a loop going round, cannot have their step laid next: they name it.
  for (VMStep& s : laid) {
    // A branch a step decides goes to its target's step, named as the jump's.
    if (s.kind == kStepBranch || ((s.kind == kStepConv || s.kind == kStepTextCompare || s.kind >= kStepArith) &&
                                  s.dest == kPlaceBranch))
      s.resultRef = place(s.target);
    // A script call's return resumes at the step past it.
    if (IsLoop(s) || s.kind == kStepCall) s.resultRef = place(s.next);
    // One that pushes names its next step with the sign bit set instead: VM_Execute goes on there.
    if (s.kind == kStepExpr) s.resultRef = s.dest == kPlaceStack ? place(s.next) | INT32_MIN : named(s.next);
    if (s.kind == kStepExpr && (s.thenBranch || s.dest == kPlaceBranch)) s.target2 = named(s.target);
  }
  // A switch's case whose next case is laid after it: a failed test goes on there in the same dispatch.
  auto kept = [](const VMStep& c) { return c.kind == kStepTextCompare && c.leftOffset && c.dest == kPlaceBranch; };
  for (size_t i = 0; i + 1 < words; ++i) {
    if (kept(laid[i])) laid[i].rightOffset = kept(laid[i + 1]) && positions[i + 1] == laid[i].next;
    laid[i].chained = positions[i + 1] == laid[i].next;
  }
  // Backwards: target2 marks a number case whose chain from it on holds whole numbers alone.
  for (size_t i = words; i-- > 0;) {
    VMStep& c = laid[i];
    if (c.kind != kStepTextCompare) continue;
    const double k = c.rightConst;
    c.target2 = c.rightType == kVMDouble && c.branchIf && std::fabs(k) < 1e9 && k == double(int32_t(k)) &&
                (!c.rightOffset || laid[i + 1].target2);
  }
  steps.swap(laid);
}

}  // namespace

std::shared_ptr<const VMPlan> VMPlan_Build(const VMBuffer& code, const VMCodeInfo& info) {
  auto plan = std::make_shared<VMPlan>();
  plan->steps_.assign(size_t(code.Size()) / 4 + 1, VMStep{});
  plan->steps_.back().kind = kStepEnd;
  std::vector<Instruction> list;
  std::vector<bool> target;
  ListInstructions(code, &list, &target);
  plan->indexArithmetic_ = IndexArithmetic(list, target);
  plan->shadowsAt_ = plan->steps_.size();
  if (!g_enabled) {
    LayOut(code, target, plan->shadowsAt_, plan->steps_, plan->places_, plan->positions_);
    return plan;
  }
  std::vector<VMStep> shadows;
  Planner planner(code, info, list, target, plan->steps_, plan->localIds_, plan->slotPlaces_, shadows);
  planner.Run();
  // A built-in may hand over to its handler, which may read the slots; kStepCallReal's moves them first.
  auto apart = [](const VMStep& s) {
    return s.kind != kStepCallBuiltin && s.kind != kStepAppendText &&
           !Has(std::array{s.left, s.right, s.dest, s.source}, kPlaceBuiltin);
  };
  if (g_expressions) {
    planner.Expressions(plan->exprOps_);
    planner.Runs(plan->exprOps_);
    KeepElements(plan->exprOps_);
  }
  if (std::ranges::all_of(plan->steps_, apart) && std::ranges::all_of(shadows, apart) &&
      std::ranges::none_of(plan->exprOps_, [](const VMExprOp& o) { return o.place == kPlaceBuiltin; }))
    plan->argumentsInPlaceFrom_ = planner.ArgumentsRead();
  // Past the end step, where the machine finds them from the code's size.
  plan->steps_.insert(plan->steps_.end(), shadows.begin(), shadows.end());
  for (VMStep& s : plan->steps_)
    if (s.kind == kStepExpr) s.leftConst = std::bit_cast<double>(plan->exprOps_.data() + s.resultRef);
  LayOut(code, target, plan->shadowsAt_, plan->steps_, plan->places_, plan->positions_);
  for (int32_t pc = 0; pc < code.Size();) {
    const VMStep& s = plan->StepAt(pc);
    auto& copies = plan->argumentCopies_;
    if (s.kind != kStepStore || s.thenBranch || s.source != kPlaceArgument || s.dest != kPlaceLocal ||
        std::ranges::any_of(copies, [&](const auto& c) { return c.slot == s.destRef; }))
      break;
    copies.push_back({s.destRef, s.sourceRef, s.next});
    pc = s.next;
  }
  uint32_t reads = 0;
  plan->inPlaceMarks_ = InPlaceMarks(*plan, plan->shadowsAt_, &reads);
  plan->inPlaceArguments_ = uint8_t(std::bit_width(reads));
  // An expression finds where the arguments lie once, not at each read; one with a built-in call, which may
  // run code that moves them, finds them at every read.
  // A run entered again past a script call (kExEnter with a way back to op 0) is one with its first entry.
  std::vector<size_t> starts{plan->exprOps_.size()};
  for (const VMStep& s : plan->steps_) {
    const VMExprOp* first = std::bit_cast<const VMExprOp*>(s.leftConst);
    if (s.kind == kStepExpr && !(first->code == kExEnter && first->row)) starts.push_back(size_t(first - plan->exprOps_.data()));
  }
  std::sort(starts.begin(), starts.end());
  for (size_t n = 0; n + 1 < starts.size(); ++n) {
    const auto from = plan->exprOps_.begin() + ptrdiff_t(starts[n]), to = plan->exprOps_.begin() + ptrdiff_t(starts[n + 1]);
    if (std::any_of(from, to, [](const VMExprOp& o) { return IsCall(o.code); })) continue;
    for (auto o = from; o != to; ++o) {
      if (o->place == kPlaceArgument && o->code == kExLoadA) o->code = kExLoadArg;
      if (o->place == kPlaceArgument && Form(o->code) == kExVariable) o->code += kExArgument - kExVariable;
    }
  }
  for (VMExprOp& o : plan->exprOps_) {
    // A run's way out to a word names that word's step.
    if (o.code == kExLeave) o.ref = plan->places_[size_t(o.index) >> 2];
    if (IsCall(o.code) && InSlot(o.place)) o.code = o.code == kExCall ? kExCallV : kExCallVA;
    // Of two arguments, the second put in place just before the call (a local's or slot's value, or a constant) is
    // read where it lies by the call, which takes that op's place; the op stays after it, unrun, saying where it lay.
    VMExprOp* const arg = &o - 1;
    if (o.code == kExCallV && o.real == 2 && &o != plan->exprOps_.data() && arg->index == o.row - 16 &&
        ((arg->code == kExArgV && InSlot(arg->place)) || arg->code == kExArgK)) {
      std::swap(o, *arg);
      arg->code = o.code == kExArgV ? kExCallVV : kExCallVK;
      arg->row = o.code == kExArgV ? o.ref : o.row;
    }
  }
  return plan;
}

void VMPlan_SetEnabled(bool enabled) { g_enabled = enabled; }
void VMPlan_SetExpressions(bool enabled) { g_expressions = enabled; }
