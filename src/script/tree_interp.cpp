/*
 * Executes a script by walking its parse tree node by node. TreeInterp_Run checks the instances,
 * the nesting count and the stack, then builds a Walker that evaluates a lone expression or runs a
 * program block. Expressions deliver a value through an out pointer, while statements hand a
 * result code upward: zero carries on, and a negative code unwinds until a loop, switch, with or
 * the run itself takes it. Self, other and the local variables belong to one Walker; the stack
 * limit and nesting count are globals shared by runs nested inside each other.
 */
#include "script/tree_interp.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/system.h"
#include "script/bytecode.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/convert.h"
#include "script/function_registry.h"
#include "script/lexer.h"
#include "script/operators.h"
#include "script/parse_tree.h"
#include "script/scripts.h"
#include "script/variable_names.h"
#include "script/variables.h"
#include "script/vm.h"
#include "script/world.h"

namespace {
namespace tree_interp_local {

// Statement results. A quit request seen by a loop's pump ends the code as
// exit does; code that ran it stops at its own next pump.
constexpr int kNormal = 0;
// Only kError makes TreeInterp_Run answer false. kExit passes through every loop, switch and with,
// while kBreak and kContinue are taken by the nearest construct that handles them.
constexpr int kError = -1;
constexpr int kExit = -2;
constexpr int kBreak = -3;
constexpr int kContinue = -4;

// Arguments past the sixteenth are not evaluated at all, so calls inside them do not happen.
constexpr int kArgumentLimit = 16;

// Where the outermost run started and how far down the walk may go.
const char* g_stackLimit = nullptr;
// Zero means the next run is the outermost one and sets g_stackLimit afresh; nested runs keep
// measuring against the limit it set.
int g_nestedRuns = 0;

// Bytes the walk may use. A limit of 0 is taken as 8 MiB, giving 4 MiB; a limit of 256 MiB is
// first cut to 64 MiB, giving 32 MiB.
size_t StackBudget() {
  size_t size = System_StackLimit();
  if (size == 0) size = 8u << 20;
  if (size > (64u << 20)) size = 64u << 20;
  // Half the stack: what ran before the outermost run, and the built-ins
  // called from the deepest level, need the rest.
  return size / 2;
}

// Makes the value a real 0, releasing what it held. The value must already be initialised, because
// its old kind decides whether there is anything to free.
inline void Empty(ScriptValue* v) {
  if (v->kind != kKindReal) ScriptValue_Free(v);
  v->kind = kKindReal;
  v->real = 0;
}

// As Empty, with a given number. A real owns nothing, so overwriting one real with another skips
// the free.
inline void SetReal(ScriptValue* v, double d) {
  if (v->kind != kKindReal) ScriptValue_Free(v);
  v->kind = kKindReal;
  v->real = d;
}

// Values on the walker's own stack, released however the walk unwinds.
struct Temp {
  ScriptValue v;
  Temp() = default;
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
  ~Temp() {
    if (v.kind != kKindReal) ScriptValue_Free(&v);
  }
};

// Maps a compound assignment to the binary operator it applies, so += yields plus. Plain
// assignment has no entry and gives 0; Assign handles that case before asking.
int AssignOperator(int op) {
  switch (op) {
    case kTokPlusAssign: return kTokPlus;
    case kTokMinusAssign: return kTokMinus;
    case kTokTimesAssign: return kTokTimes;
    case kTokDivideAssign: return kTokDivide;
    case kTokOrAssign: return kTokBitOr;
    case kTokAndAssign: return kTokBitAnd;
    case kTokXorAssign: return kTokBitXor;
  }
  return 0;
}

// The instances a with statement visits, taken before the body runs, so
// instances the body creates are not visited and nothing loops for ever.
void WithTargets(int32_t target, CObjInstance* self, CObjInstance* other, std::vector<CObjInstance*>& out) {
  // The caller's vector is emptied first, so a target that matches nothing leaves an empty list
  // and the body runs zero times.
  out.clear();
  switch (target) {
    case kInstanceNoone: return;
    case kInstanceOther:
      if (other) out.push_back(other);
      return;
    case kInstanceSelf:
    case kInstancePlain:
      if (self) out.push_back(self);
      return;
    default: break;
  }
  // An instance id names at most one instance, and one that is not live gives an empty list.
  // Targets not settled by now are expanded by gather.
  if (target >= kFirstInstanceId) {
    if (CObjInstance* one = g_ScriptWorld.findLive(target)) out.push_back(one);
    return;
  }
  g_ScriptWorld.gather(target, PendingTargets::kNone, out);
}

// State of a single run. self_ and other_ change while a with body runs and are put back
// afterwards; code_ is used for reporting errors. The locals are owned here and go with the
// Walker, so nested runs do not see each other's. Copying is disabled because two owners would
// delete the same list.
class Walker {
 public:
  Walker(CObjInstance* self, CObjInstance* other, const CCode* code) : self_(self), other_(other), code_(code) {}
  ~Walker() { delete locals_; }
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  int Program(const ParseNode& root, ScriptValue* result) {
    // An empty program succeeds and leaves the result at the 0 that TreeInterp_Run put there.
    if (root.kind == kNodeNothing) return kNormal;
    if (root.kind != kNodeBlock) return Fail(root.position, "This is not a program.");
    return Block(root, result);
  }

  // Evaluates a node into `out`, which must be an initialised value since its old content is
  // released. The answer is kNormal or kError, never a loop or exit code, so callers can turn
  // anything but kNormal into kError.
  int Expression(const ParseNode& n, ScriptValue* out) {
    switch (n.kind) {
      case kNodeConstant:
        if (n.value.kind == kKindReal) {
          SetReal(out, n.value.real);
        } else {
          // Operators work in place on `out`, so it needs its own copy of the constant, which
          // stays in the tree for the next time this node is reached.
          ScriptValue_Copy(out, &n.value);
        }
        return kNormal;
      // Index -1 stands for a variable named without an array index.
      case kNodeSimpleVariable: return Read(n.instance, n.operand, -1, n.position, out);
      case kNodeVariable: {
        int32_t instance, index;
        if (Target(n, &instance, &index) != kNormal) return kError;
        return Read(instance, n.operand, index, n.position, out);
      }
      case kNodeCall:
        // A script call can start another run on the same stack, so room is checked here as well
        // as in Statement.
        if (!StackLeft()) return Fail(n.position, "Stack overflow: code nests too deeply.");
        return Call(n, out);
      case kNodeUnary: {
        const ParseNode& operand = n.children[0];
        if (Expression(operand, out) != kNormal) return kError;
        if (out->kind == kKindReal) {
          // The common operators on a real, without the general routine.
          if (n.operand == kTokMinus) {
            out->real = -out->real;
            return kNormal;
          }
          if (n.operand == kTokNot) {
            // A real of 0.5 or more counts as true, so not 0.5 gives 0 and not 0.4 gives 1.
            out->real = out->real >= 0.5 ? 0 : 1;
            return kNormal;
          }
        }
        return Code_OperatorUnary(code_, operand.position, n.operand, out) ? kNormal : kError;
      }
      case kNodeBinary: {
        const ParseNode& right = n.children[1];
        if (Expression(n.children[0], out) != kNormal) return kError;
        // The left value waits in `out` while the right one is computed here. Both sides are
        // evaluated before the operator is looked at, so "and" and "or" do not short-circuit:
        // calls on the right run even when the left settles the answer.
        Temp r;
        if (Expression(right, &r.v) != kNormal) return kError;
        if (out->kind == kKindReal && r.v.kind == kKindReal && Arithmetic(n.operand, out, r.v.real)) return kNormal;
        if (!Code_OperatorBinary(code_, right.position, n.operand, out, &r.v)) return kError;
        // "^^" on a string reports and still answers: the report ends the run.
        return Code_HasPendingError() ? kError : kNormal;
      }
      default: return Fail(n.position, "(Sub-)expression expected.");
    }
  }

 private:
  int Fail(int position, const char* message) {
    Code_ReportError(code_, position, message);
    return kError;
  }

  static bool StackLeft() {
    // The address of a local stands in for the stack pointer. The stack grows towards lower
    // addresses, so there is room as long as this address is above the limit.
    char here;
    return &here > g_stackLimit;
  }

  // The operators whose real results need no error check.
  static bool Arithmetic(int op, ScriptValue* left, double right) {
    // The result replaces the left operand in place. Operators not listed return false with the
    // left operand untouched, so the caller can still pass both values to Code_OperatorBinary.
    double& l = left->real;
    switch (op) {
      case kTokPlus: l += right; return true;
      case kTokMinus: l -= right; return true;
      case kTokTimes: l *= right; return true;
      case kTokLess: l = l - right < 0; return true;
      case kTokLessEqual: l = l - right <= 0; return true;
      case kTokGreater: l = l - right > 0; return true;
      case kTokGreaterEqual: l = l - right >= 0; return true;
      // Inside an expression a single "=" compares, exactly as "==" does.
      case kTokAssign:
      case kTokEqual: l = l - right == 0; return true;
      case kTokNotEqual: l = l - right != 0; return true;
      case kTokAnd: l = l >= 0.5 && right >= 0.5; return true;
      case kTokOr: l = l >= 0.5 || right >= 0.5; return true;
    }
    return false;
  }

  int Block(const ParseNode& block, ScriptValue* result) {
    for (const ParseNode& child : block.children) {
      // Clearing before each statement keeps an earlier one's value from leaking into the result.
      // The value of a return survives because its kExit leaves this loop before the next clear.
      Empty(result);
      if (const int r = Statement(child, result)) return r;
    }
    return kNormal;
  }

  // A condition's truth for if (above 0.5) or for the loops (0.5 or more in
  // single precision); a string reports `message`.
  int Condition(const ParseNode& n, const char* message, bool* truth, bool loop) {
    Temp c;
    if (Expression(n, &c.v) != kNormal) return kError;
    if (c.v.IsString()) return Fail(n.position, message);
    // The two tests differ at the edge: exactly 0.5 is false for if and true for a loop.
    // 0.4999999999 is also true for a loop, since it rounds to 0.5 in single precision. NaN is
    // false for if and true for a loop.
    const double d = c.v.Real();
    *truth = loop ? !(float(d) < 0.5f) : d > 0.5;
    return kNormal;
  }

  int Statement(const ParseNode& n, ScriptValue* result) {
    // Every nested statement passes through here, so deep blocks and repeated script calls end in
    // a reported error before the stack runs out.
    if (!StackLeft()) return Fail(n.position, "Stack overflow: code nests too deeply.");
    switch (n.kind) {
      case kNodeCall: {
        // A call's value is dropped: only return gives code a result.
        Temp discard;
        return Call(n, &discard.v);
      }
      case kNodeAssign: return Assign(n);
      case kNodeBlock: return Block(n, result);
      case kNodeIf: {
        bool truth;
        if (Condition(n.children[0], "Expression expected", &truth, false) != kNormal) return kError;
        if (truth) return Statement(n.children[1], result);
        if (n.children.size() > 2) return Statement(n.children[2], result);
        return kNormal;
      }
      case kNodeWhile:
        for (;;) {
          // Each loop asks this once per pass, before doing any work, so even a loop with an empty
          // body can be stopped. A refusal ends the code as kExit, which is not an error.
          if (!Code_CountBranch()) return kExit;
          bool truth;
          if (Condition(n.children[0], "bool expression expected", &truth, true) != kNormal) return kError;
          if (!truth) return kNormal;
          Empty(result);
          const int r = Statement(n.children[1], result);
          if (r == kBreak) return kNormal;
          if (r != kNormal && r != kContinue) return r;
        }
      case kNodeDo:
        for (;;) {
          if (!Code_CountBranch()) return kExit;
          const int r = Statement(n.children[0], result);
          if (r == kBreak) return kNormal;
          if (r != kNormal && r != kContinue) return r;
          bool truth;
          // A continue in the body arrives here too, so the condition is still tested. The loop
          // ends when it is true, the reverse of while.
          if (Condition(n.children[1], "bool expression expected", &truth, true) != kNormal) return kError;
          if (truth) return kNormal;
        }
      case kNodeFor: {
        // The children are the initial statement, the condition, the step and the body, in that
        // order; the body is run before the step.
        if (const int r = Statement(n.children[0], result)) return r;
        for (;;) {
          if (!Code_CountBranch()) return kExit;
          bool truth;
          if (Condition(n.children[1], "Expression expected", &truth, true) != kNormal) return kError;
          if (!truth) return kNormal;
          const int r = Statement(n.children[3], result);
          if (r == kBreak) return kNormal;
          if (r != kNormal && r != kContinue) return r;
          // Reached after a normal pass and after continue, so continue does not skip the step. A
          // break returns before it.
          if (const int s = Statement(n.children[2], result)) return s;
        }
      }
      case kNodeRepeat: {
        Temp count;
        if (Expression(n.children[0], &count.v) != kNormal) return kError;
        if (count.v.IsString()) return Fail(n.children[0].position, "Repeat count must be a number");
        // The count is evaluated and rounded once, so changing its variables in the body does not
        // alter the number of passes. Zero or a negative count runs nothing.
        const int32_t times = Real_RoundToInt32(count.v.Real());
        for (int32_t i = 0; i < times; ++i) {
          if (!Code_CountBranch()) return kExit;
          const int r = Statement(n.children[1], result);
          if (r == kBreak) return kNormal;
          if (r != kNormal && r != kContinue) return r;
        }
        return kNormal;
      }
      case kNodeExit: return kExit;
      case kNodeBreak: return kBreak;
      case kNodeContinue: return kContinue;
      case kNodeWith: return With(n, result);
      case kNodeReturn:
        // The value goes straight into the run's result. Without a value the code still ends, and
        // the result keeps what it held.
        if (!n.children.empty() && Expression(n.children[0], result) != kNormal) return kError;
        return kExit;
      case kNodeSwitch: return Switch(n, result);
      case kNodeCase:
      case kNodeConstantCase: return Fail(n.position, "Case statement only allowed inside switch statement.");
      case kNodeDefault: return Fail(n.position, "Default statement only allowed inside switch statement.");
      // Nothing to do at run time: a local comes into being when Write first stores to it.
      case kNodeVar: return kNormal;
      case kNodeGlobalVar:
        for (const ParseNode& name : n.children) GlobalVar_Declare(name.operand);
        return kNormal;
      default: return Fail(n.position, "Statement expected.");
    }
  }

  // Strict match without conversion: the real 1 does not match the string "1", and reals must be
  // exactly equal. A null text matches only another null text.
  static bool SameCase(const ScriptValue& a, const ScriptValue& b) {
    if (a.Kind() != b.Kind()) return false;
    if (a.IsReal()) return a.real == b.real;
    if (a.IsString()) {
      if (a.text == b.text) return true;
      if (!a.text || !b.text) return false;
      return std::strcmp(a.text, b.text) == 0;
    }
    return false;
  }

  int Switch(const ParseNode& n, ScriptValue* result) {
    Temp value;
    if (Expression(n.children[0], &value.v) != kNormal) return kError;
    // Position of the first statement to run. Child 0 is the switch value, so 0 can safely mean
    // that no label has matched yet.
    size_t start = 0;
    // Labels are tried in the order written and the first that fits, default included, ends the
    // search. Statements between the labels are passed over here.
    for (size_t i = 1; i < n.children.size() && !start; ++i) {
      const ParseNode& label = n.children[i];
      switch (label.kind) {
        case kNodeDefault: start = i + 1; break;
        case kNodeConstantCase:
          if (SameCase(value.v, label.children[0].value)) start = i + 1;
          break;
        case kNodeCase: {
          // An error in a case's value only makes that case miss.
          const bool pending = Code_HasPendingError();
          Temp c;
          const bool ok = Expression(label.children[0], &c.v) == kNormal;
          if (!pending) Code_ClearPendingError();
          if (ok && SameCase(value.v, c.v)) start = i + 1;
          break;
        }
        default: break;
      }
    }
    if (!start) return kNormal;
    for (size_t i = start; i < n.children.size(); ++i) {
      const ParseNode& s = n.children[i];
      // Labels met while running are stepped over, so execution falls through from one case into
      // the next until a break.
      if (s.kind == kNodeCase || s.kind == kNodeConstantCase || s.kind == kNodeDefault) continue;
      const int r = Statement(s, result);
      if (r == kBreak) return kNormal;
      // A switch takes break for itself but passes continue, exit and errors on, so a continue
      // inside it reaches the enclosing loop.
      if (r != kNormal) return r;
    }
    return kNormal;
  }

  int With(const ParseNode& n, ScriptValue* result) {
    Temp target;
    if (Expression(n.children[0], &target.v) != kNormal) return kError;
    if (target.v.IsString()) return Fail(n.children[0].position, "Object id expected");
    const int32_t t = Real_RoundToInt32(target.v.Real());
    if (t == kInstanceLocal) return Fail(n.children[0].position, "Cannot use local in with statement.");
    if (t == kInstanceGlobal) return Fail(n.children[0].position, "Cannot use global in with statement.");
    std::vector<CObjInstance*> visit;
    WithTargets(t, self_, other_, visit);
    CObjInstance* const savedSelf = self_;
    CObjInstance* const savedOther = other_;
    int outcome = kNormal;
    // Self, other and a plain target give at most the one instance already at hand, so the
    // liveness test below applies only to looked-up targets.
    const bool many = t != kInstanceSelf && t != kInstanceOther && t != kInstancePlain;
    for (CObjInstance* i : visit) {
      // Destroyed or deactivated by an earlier visit: skipped.
      if (many && !g_ScriptWorld.isLive(i)) continue;
      self_ = i;
      // Inside the body, other is the instance that was self outside the with, for every instance
      // visited.
      other_ = savedSelf;
      const int r = Statement(n.children[1], result);
      if (r == kNormal || r == kContinue) continue;
      // Break ends the visits but counts as a normal end of the with; exit and errors go on
      // upward.
      outcome = r == kBreak ? kNormal : r;
      break;
    }
    // No path returns from inside the visiting loop, so the outer self and other come back after
    // break, exit and errors alike.
    self_ = savedSelf;
    other_ = savedOther;
    return outcome;
  }

  // The instance and flat index of a variable node with children.
  int Target(const ParseNode& n, int32_t* instance, int32_t* index) {
    Temp v;
    const ParseNode& which = n.children[0];
    if (Expression(which, &v.v) != kNormal) return kError;
    if (v.v.IsString()) return Fail(which.position, "Wrong type of variable index");
    *instance = Real_RoundToInt32(v.v.Real());
    *index = -1;
    // One index is used as it stands; two are combined as row times stride plus column. With a
    // stride of 32000, [2, 5] becomes 64005. Each index is kept below the stride, so rows cannot
    // overlap and the largest result, 1023999999, fits in 32 bits.
    for (size_t k = 1; k < n.children.size() && k <= 2; ++k) {
      const ParseNode& at = n.children[k];
      if (Expression(at, &v.v) != kNormal) return kError;
      if (v.v.IsString()) return Fail(at.position, "Wrong type of array index");
      const double d = v.v.Real();
      if (d < 0) return Fail(at.position, "Negative array index");
      // Written as a negated "less than" so that NaN is rejected too, before the conversion to an
      // integer.
      if (!(d < kArrayRowStride)) return Fail(at.position, "Array index >= 32000");
      const int32_t i = Real_ToInt32(d);
      *index = k == 1 ? i : *index * kArrayRowStride + i;
    }
    return kNormal;
  }

  [[gnu::always_inline]] bool ReadAt(int32_t instance, int32_t id, int32_t index, ScriptValue* out) {
    // Locals are held by the Walker and not by the world. Before the first write there is no list,
    // and every local read misses.
    if (instance == kInstanceLocal) return locals_ && locals_->Read(id, index, out);
    return instance != kInstanceNoone && World_AccessVar(false, instance, self_, other_, id, index, out);
  }

  int UnknownVariable(int32_t id, int32_t index, int position) {
    std::string text = std::string("Unknown variable ") + VariableName_FromID(id);
    // -1 means no index was given, so only indexed accesses mention the bounds.
    if (index != -1) text += " or array index out of bounds";
    Code_ReportError(code_, position, text.c_str());
    return kError;
  }

  [[gnu::always_inline]] int Read(int32_t instance, int32_t id, int32_t index, int position, ScriptValue* out) {
    if (ReadAt(instance, id, index, out)) return kNormal;
    if (Variables_UnsetIsError()) {
      SetReal(out, 0);
      return kNormal;
    }
    return UnknownVariable(id, index, position);
  }

  [[gnu::always_inline]] bool Write(int32_t instance, int32_t id, int32_t index, ScriptValue* value) {
    if (instance == kInstanceLocal) {
      // The list is made on the first local write, so code that sets no locals allocates nothing.
      if (!locals_) locals_ = new CVariableList(CVariableList::Locals{});
      locals_->Write(id, index, value);
      return true;
    }
    return instance != kInstanceNoone && World_AccessVar(true, instance, self_, other_, id, index, value);
  }

  int Assign(const ParseNode& n) {
    const ParseNode& target = n.children[0];
    // The target's instance and index are settled before the right side runs, so in a[i] = f() a
    // change that f makes to i does not move the write.
    int32_t instance, index = -1;
    if (target.kind == kNodeSimpleVariable) {
      instance = target.instance;
    } else if (Target(target, &instance, &index) != kNormal) {
      return kError;
    }
    // s = s + x, with x free of calls (so reading s after x changes nothing):
    // x appended to s where it lies.
    const ParseNode& source = n.children[1];
    // The shape must match exactly: plain "=", a plus on the right, and its left operand the same
    // variable of the same instance. Anything else takes the general path.
    if (n.operand == kTokAssign && target.kind == kNodeSimpleVariable && source.kind == kNodeBinary &&
        source.operand == kTokPlus && source.children[0].kind == kNodeSimpleVariable &&
        source.children[0].operand == target.operand && source.children[0].instance == instance) {
      if (ScriptValue* held = Place(instance, target.operand); held && held->IsString() && !Calls(source.children[1]))
        return AppendTo(held, source.children[1]);
    }
    Temp value;
    if (Expression(source, &value.v) != kNormal) return kError;
    ScriptValue* written = &value.v;
    Temp current;
    // The place is looked up only after the right side has run, because calls in it may create or
    // change variables and a pointer taken earlier could be stale.
    if (n.operand == kTokPlusAssign && index == -1 && value.v.IsString()) {
      if (ScriptValue* held = Place(instance, target.operand); held && held->IsString()) {
        ScriptValue_Append(held, value.v.Text());
        return kNormal;
      }
    }
    if (n.operand != kTokAssign) {
      // The old value is read after the right side, so x += f() builds on whatever f left in x.
      if (!ReadAt(instance, target.operand, index, &current.v)) {
        if (Variables_UnsetIsError()) return kNormal;
        return UnknownVariable(target.operand, index, target.position);
      }
      const int op = AssignOperator(n.operand);
      if (!Code_OperatorBinary(code_, n.children[1].position, op, &current.v, &value.v)) return kError;
      // The operator leaves its result in its left operand, so that is the value to store, not the
      // evaluated right side.
      written = &current.v;
    }
    if (!Write(instance, target.operand, index, written)) return Fail(target.position, "Cannot assign to the variable");
    return kNormal;
  }

  // The variable's own value where a plain read or write of it would find
  // it (user variables only: built-in ones have getters and setters); null
  // when there is none yet or it lies elsewhere.
  ScriptValue* Place(int32_t instance, int32_t id) {
    if (id < kFirstUserVariableId) return nullptr;
    VariableNode* node = nullptr;
    switch (instance) {
      case kInstanceLocal:
        if (locals_) node = locals_->Find(id);
        break;
      case kInstanceGlobal: node = GlobalVar_List()->Find(id); break;
      case kInstancePlain:
        // A name declared with globalvar resolves to the global list even when written plainly;
        // other plain names fall through to self.
        if (GlobalVar_IsDeclared(id)) {
          node = GlobalVar_List()->Find(id);
          break;
        }
        [[fallthrough]];
      case kInstanceSelf: {
        ScriptInstance* self = Script_Instance(self_);
        if (self && self->variables) node = self->variables->Find(id);
        break;
      }
      default: break;
    }
    return node ? &node->value : nullptr;
  }

  // A call may be handed variables where they lie when its arguments make
  // no calls, which could change those variables.
  static bool Lends(const ParseNode& call, int argc) {
    // Looks only at the arguments that will really be passed, whole subtrees included, so a call
    // buried in an index or operand counts as well.
    for (int i = 0; i < argc; ++i)
      if (Calls(call.children[size_t(i)])) return false;
    return true;
  }

  static bool Calls(const ParseNode& n) {
    if (n.kind == kNodeCall) return true;
    for (const ParseNode& child : n.children)
      if (Calls(child)) return true;
    return false;
  }

  // The right side of s = s + x, s a string: as the join would, but in
  // place (the left side is read, then x; x has no calls, so neither order
  // changes anything).
  int AppendTo(ScriptValue* held, const ParseNode& right) {
    Temp value;
    if (Expression(right, &value.v) != kNormal) return kError;
    if (value.v.IsString()) {
      ScriptValue_Append(held, value.v.Text());
      return kNormal;
    }
    Temp left;
    // The operator works on a copy, and the variable is replaced only after success, so a failing
    // join leaves its old text in place.
    ScriptValue_Copy(&left.v, held);
    if (!Code_OperatorBinary(code_, right.position, kTokPlus, &left.v, &value.v)) return kError;
    ScriptValue_Copy(held, &left.v);
    return kNormal;
  }

  int Call(const ParseNode& n, ScriptValue* out) {
    ScriptValue args[kArgumentLimit];
    // Frees the arguments on every way out, including an error halfway through the list. Slots
    // marked as lent are skipped because their text still belongs to the variable.
    struct Release {
      ScriptValue* a;
      bool lent[kArgumentLimit] = {};
      ~Release() {
        for (int i = 0; i < kArgumentLimit; ++i)
          if (a[i].kind != kKindReal && !lent[i]) ScriptValue_Free(&a[i]);
      }
    } release{args};
    const int argc = int(n.children.size() < size_t(kArgumentLimit) ? n.children.size() : size_t(kArgumentLimit));
    const int f = n.operand;
    FunctionEntry* entry = f >= 0 && f < kFirstScriptFunction ? FunctionRegistry_Get(f) : nullptr;
    if (entry && entry->borrows && Lends(n, argc)) {
      // The texts of variables go in where they lie; nothing in the call can
      // change them before the handler is done.
      for (int i = 0; i < argc; ++i) {
        const ParseNode& a = n.children[size_t(i)];
        const ScriptValue* held = a.kind == kNodeSimpleVariable ? Place(a.instance, a.operand) : nullptr;
        if (held && held->IsString()) {
          // Copies the struct, not the text: the argument points at the variable's own string,
          // which is why the slot has to be marked as lent on the next line.
          args[i] = *held;
          release.lent[i] = true;
        } else if (const int r = Expression(a, &args[i])) {
          return r;
        }
      }
    } else {
      for (int i = 0; i < argc; ++i)
        if (const int r = Expression(n.children[size_t(i)], &args[i])) return r;
    }
    // Cleared only after the arguments are evaluated and before dispatch, so a function that sets
    // nothing yields 0.
    Empty(out);
    if (f >= 0 && f < kFirstScriptFunction) {
      if (!entry) return Fail(n.position, "Unknown function.");
      ++entry->callCount;
      // A registered function without a handler still counts as called and yields 0.
      if (entry->handler) entry->handler(out, self_, other_, argc, args);
      return kNormal;
    }
    // Function ids are split into ranges: built-ins from 0, then scripts, then extension
    // functions. The start of the range is subtracted to get the index within it.
    if (f >= kFirstScriptFunction && f < kFirstExtensionFunction) {
      if (Script_Run(f - kFirstScriptFunction, self_, other_, argc, out, args)) return kNormal;
      // An error raised inside the script is already pending and is kept; this general message is
      // used only when there is none.
      if (!Code_HasPendingError()) Code_ReportError(code_, n.position, "Unknown script.");
      return kError;
    }
    if (f >= kFirstExtensionFunction) {
      // Nothing ran (no package loaded): the value stays 0, as on the machine.
      if (!g_ScriptWorld.callExternal(f - kFirstExtensionFunction, argc, args, out)) Empty(out);
      return kNormal;
    }
    return Fail(n.position, "Unknown function.");
  }

  CObjInstance* self_;
  CObjInstance* other_;
  const CCode* code_;
  CVariableList* locals_ = nullptr;
};

}  // namespace tree_interp_local
}  // namespace

bool TreeInterp_Run(CObjInstance* self, CObjInstance* other, const CCode* code, ScriptValue* result) {
  using namespace tree_interp_local;
  const ParseNode* root = code ? code->Tree() : nullptr;
  // Code without a tree succeeds with nothing run, and `result` is left untouched, not cleared.
  if (!root) return true;
  if (!self || !other) {
    Code_ReportError(code, 0, "Internal Error: Executing code for nil instance.");
    return false;
  }
  char here;
  // Must come before the test below, which compares against this limit. Only the outermost run
  // sets it; if nested runs did, each would get a fresh budget and the total would have no bound.
  if (g_nestedRuns == 0) g_stackLimit = &here - StackBudget();
  if (g_nestedRuns >= kTreeMaxNestedRuns || &here <= g_stackLimit) {
    Code_ReportError(code, 0, "Stack overflow: code nests too deeply.");
    return false;
  }
  // Raised only after every early return above, so each increase is matched by the decrease after
  // the walk.
  ++g_nestedRuns;
  Empty(result);
  int outcome;
  {
    // The inner scope destroys the Walker, and its locals with it, before the nesting count drops.
    Walker walker(self, other, code);
    outcome = code->Kind() == CCode::kExpression ? walker.Expression(*root, result) : walker.Program(*root, result);
  }
  --g_nestedRuns;
  // Exit counts as success, and so does a break or continue outside any loop, which simply ends
  // the program there.
  return outcome != kError;
}
