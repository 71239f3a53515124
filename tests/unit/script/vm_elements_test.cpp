// Element reads and writes on the machine: the planned one-step accesses
// and every case they hand back to the generic handlers (not an array, a
// shared array, a bad or growing index, an element holding a block).
#include <gtest/gtest.h>

#include "unit/world_reset.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "runner/entry.h"
#include "core/instances.h"
#include "core/builtin_vars.h"
#include "script/builtins_math.h"
#include "script/builtins_string.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/constants.h"
#include "script/errors.h"
#include "script/memory_manager.h"
#include "script/value.h"
#include "script/variable_names.h"
#include "script/variables.h"
#include "script/vm.h"
#include "script/vm_plan.h"
#include "script/vm_verify.h"
#include "unit/script/plan_of.h"

namespace {

class VMElements : public WorldTest {
 protected:
  void TearDown() override {
    VMPlan_SetExpressions(true);
    WorldTest::TearDown();
  }
  struct Outcome {
    ScriptValue result;
    std::string error;  // the reported text, "" when none
    int leaked = 0;     // engine blocks left behind by the run
  };

  Outcome Run(const std::string& text) {
    CCode code(text, false);
    Outcome out;
    EXPECT_TRUE(code.Compile("run")) << text << "\n" << Code_PendingErrorText();
    Error_ResetForTests();
    const uint32_t before = MemoryManager::LiveBlocks();
    Code_Run(&self_, &self_, &code, &out.result);
    if (Error_Occurred()) out.error = Error_LastText();
    ScriptValue kept;
    ScriptValue_Copy(&kept, &out.result);
    ScriptValue_Free(&out.result);
    out.leaked = int(MemoryManager::LiveBlocks()) - int(before);
    out.result = kept;
    return out;
  }

  // A result as the comparisons show it: its kind and value.
  static std::string Shown(const ScriptValue& v) {
    if (v.IsString()) return std::string("s:") + v.Text();
    if (v.IsReal()) return "r:" + std::to_string(v.Real());
    return std::string(v.IsArray() ? "array" : "other");
  }

  // The planned run gave what the generic one gave: error, leaks and
  // result. Frees both results.
  static void ExpectSameOutcome(const std::string& text, Outcome* planned, Outcome* generic) {
    EXPECT_EQ(planned->error, generic->error) << text;
    EXPECT_EQ(planned->leaked, generic->leaked) << text;
    EXPECT_EQ(Shown(planned->result), Shown(generic->result)) << text;
    ScriptValue_Free(&planned->result);
    ScriptValue_Free(&generic->result);
  }

  // The planned run of a program gives what its generic run gives, each
  // starting from the instance's and the global variables a generic run
  // leaves (the arrays a first run makes stay).
  void ExpectPlannedAsGeneric(const std::string& text) {
    VMPlan_SetEnabled(false);
    Outcome first = Run(text);
    ScriptValue_Free(&first.result);
    VMPlan_SetEnabled(true);
    Outcome planned = Run(text);
    VMPlan_SetEnabled(false);
    first = Run(text);
    ScriptValue_Free(&first.result);
    Outcome generic = Run(text);
    VMPlan_SetEnabled(true);
    ExpectSameOutcome(text, &planned, &generic);
  }

  // The kinds of the steps planned for a program.
  static bool Shadowed(const VMStep& s) {
    const VMStepKind k = s.kind;
    return (k == kStepAppendPush || k == kStepAppendAdd || k == kStepPush || k == kStepExpr || k >= kStepArith) &&
           s.sourceRef > 0;
  }
  static std::vector<VMStepKind> Kinds(const std::string& text) {
    int32_t size = 0;
    const auto plan = PlanOfProgram(text, &size);
    std::vector<VMStepKind> kinds;
    if (!plan) return kinds;
    for (int32_t pc = 0; pc <= size; pc += 4) {
      const VMStep& step = plan->StepAt(pc);
      kinds.push_back(step.kind);
      // An append stands in front of the step planned there, or an add or a push in front of an append, a run
      // of statements in front of any.
      for (const VMStep* s = &step; Shadowed(*s); kinds.push_back(s->kind)) s = &plan->Shadows()[s->sourceRef - 1];
    }
    return kinds;
  }

  // The plan of a program, for the planning tests.
  static std::shared_ptr<const VMPlan> PlanOf(const std::string& text, std::vector<VMStepKind>* kinds) {
    int32_t size = 0;
    auto plan = PlanOfProgram(text, &size);
    if (!plan) return nullptr;
    for (int32_t pc = 0; pc <= size; pc += 4) {
      const VMStep& step = plan->StepAt(pc);
      kinds->push_back(step.kind);
      for (const VMStep* s = &step; Shadowed(*s); kinds->push_back(s->kind)) s = &plan->Shadows()[s->sourceRef - 1];
    }
    return plan;
  }

  CObjInstance self_{0, 0, 100001, -1, false};
};

bool Has(const std::vector<VMStepKind>& kinds, VMStepKind kind) {
  for (VMStepKind k : kinds)
    if (k == kind) return true;
  return false;
}

TEST_F(VMElements, PlainAccessesArePlannedAsOneStep) {
  struct Case {
    const char* text;
    VMStepKind kind;
  };
  const Case cases[] = {
      {"var a, i; i = 1; a[i] = i;", kStepElementPop},
      {"var a, i; i = 1; a[i] = 2.5;", kStepElementPop},
      {"var a, i, j; i = 1; j = 2; a[i, j] = i + j;", kStepElementPop},
      {"var a; a[3, 4] = 1;", kStepElementPop},
      {"globalvar g; var i; i = 1; g[i] = 1;", kStepElementPop},
      {"var i; i = 1; v[i] = 1;", kStepElementPop},
      {"var a, i, b; i = 1; b = a[i];", kStepElementInto},
      {"var a, b; b = a[299, 299];", kStepElementInto},
      {"var a, i, t; i = 1; t += a[i];", kStepElementPush},
      {"var a, i; i = 1; a[i] = i * 2;", kStepElementPop},
      {"var i, k; i = 1; k = 3; v[i] = k / i;", kStepElementPop},
      {"var a, i, j, t; i = 1; j = 2; t = t * a[i, j];", kStepElementPush},
      {"var a, i, t; i = 1; return t - a[i];", kStepElementPush},
      {"var a, i; i = 1; gt /= a[i];", kStepElementPush},
  };
  for (const Case& c : cases) EXPECT_TRUE(Has(Kinds(c.text), c.kind)) << c.text;
  // Built-in variables keep their own setters.
  EXPECT_FALSE(Has(Kinds("var i; i = 1; alarm[i] = 1;"), kStepElementPop));
}

// A loop whose body reads or writes elements of arrays in locals goes round in one step, its locals in
// registers; the arrays stay in memory.
TEST_F(VMElements, LoopsOverElementsOfLocalArraysKeepTheirLocalsInRegisters) {
  struct Case {
    const char* text;
    int registers;  // of the loop root; -1: none
  };
  const Case cases[] = {
      {"var a, i; for (i = 0; i < 10; i += 1) a[i] = i * 2;", 1},
      {"var a, i, t; for (i = 0; i < 10; i += 1) t += a[i];", 2},
      {"var a, i, k; k = 3; for (i = 0; i < 10; i += 1) a[i] = k / i;", 2},
      {"var a, i, t; for (i = 0; i < 10; i += 1) t /= a[i];", 2},
      {"var a, i, u; for (i = 0; i < 10; i += 1) u = a[i] * 3 + u;", 2},
      {"var a, i, t, u; for (i = 0; i < 10; i += 1) { u = (t - a[i]) * 2 + u; t *= a[i]; }", 3},
      {"var a, b, i, t; for (i = 0; i < 10; i += 1) { b[i] = i * i; t = t + a[i] - b[i]; }", 2},
      {"var a, i, d; d = 3; for (i = 0; i < 10; i += 1) { d -= 1; a[i] = 6 / d; }", 2},
      {"var a, i, n, t; n = 10; for (i = 0; i < n; i += 1) { t = t + a[i + 1] * 2; }", 3},
      {"var a, i, n; n = 10; for (i = 0; i < n; i += 1) a[i] = false;", 2},
      {"var a, i, n; n = 10; for (i = 0; i < n; i += 1) a[i] = 0;", 2},
      // a store of two indices works its index out in registers too
      {"var a, i, j; i = 2; for (j = 0; j < 10; j += 1) a[i, j] = i + j;", 2},
      // arrays not in locals, an index that is computed or not a local
      {"var i; for (i = 0; i < 10; i += 1) global.ga[i] = i * 2;", 1},
      {"var a, i; for (i = 0; i < 10; i += 1) a[i + 1] = i * 2;", 1},
  };
  for (const Case& c : cases) {
    ExpectPlannedAsGeneric(c.text);
    const std::vector<int> loops = RegisterLoopsOf(c.text);
    EXPECT_EQ(loops, c.registers < 0 ? std::vector<int>{} : std::vector<int>{c.registers}) << c.text;
  }
}

TEST_F(VMElements, ResultsMatchTheGenericHandlers) {
  struct Case {
    const char* text;
    double result;
  };
  const Case cases[] = {
      {"var a, i; for (i = 0; i < 100; i += 1) a[i] = i * 2; return a[37] + a[99];", 272},
      {"var a, i; for (i = 99; i >= 0; i -= 1) a[i] = i; return a[0] + a[99];", 99},
      {"var a, i, j; for (i = 0; i < 20; i += 1) for (j = 0; j < 30; j += 1) a[i, j] = i * 100 + j; "
       "return a[19, 29] + a[3, 4];",
       1929 + 304},
      // Written as a string, overwritten by a real.
      {"var a, i, s; s = 'x'; i = 1; a[i] = s; a[i] = 4; return a[1];", 4},
      // A string variable becomes an array.
      {"var a, i; a = 'text'; i = 2; a[i] = 5; return a[2] + a[0];", 5},
      // Another holder of the owner's array gets its own copy when it writes.
      {"var a, b, i; i = 1; a[0] = 1; a[1] = 2; b = a; b[i] = 9; return a[1] * 10 + b[1];", 29},
      // The owner writes in place even while the array is shared.
      {"var a, b, i; i = 1; a[0] = 1; a[1] = 2; b = a; a[i] = 9; return b[1];", 9},
      // The last holder of an ownerless array becomes its owner by writing.
      {"var a, b, c, i; i = 1; a[1] = 1; b = a; a = 0; b[i] = 5; c = b; b[i] = 9; return c[1];", 9},
      // Past the length and past the allocation: zeros between.
      {"var a, i; a[0] = 1; i = 1000; a[i] = 3; i = 5; a[i] = 2; return a[999] + a[1000] * 10 + a[5] * 100;", 230},
      // A loop's writes past the length inside the allocation lengthen the row; the slots skipped read 0.
      {"var a, i; a[0] = 1; for (i = 0; i < 40; i += 2) a[i] = i; return a[38] * 1000 + a[37] * 10 + a[2];", 38002},
      // A new row, and a column of 32000 or more running into the next rows.
      {"var a, i, j; a[0, 0] = 1; i = 5; j = 2; a[i, j] = 7; return a[i, j] + a[0, 0] + a[5, 1];", 8},
      {"var a, i; a[0, 0] = 1; i = 32001; a[0, i] = 4; return a[1, 1];", 4},
      // Indices are truncated toward zero.
      {"var a, i; a[0] = 0; i = 2.7; a[i] = 1; i = -0.5; a[i] = 6; return a[2] * 10 + a[0];", 16},
      // Index -1 is the whole variable.
      {"var a, i; a[0] = 1; i = -1; a[i] = 5; return a;", 5},
      // An index variable never set reads as 0.
      {"var a, i; a[0] = 3; return a[i];", 3},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.text);
    EXPECT_EQ(o.error, "") << c.text;
    EXPECT_EQ(o.leaked, 0) << c.text;
    EXPECT_TRUE(o.result.IsReal()) << c.text;
    EXPECT_EQ(o.result.Real(), c.result) << c.text;
    ScriptValue_Free(&o.result);
  }
}

// A loop's write of a value worked out just before hands over at that
// statement, which the steps then run again: a division that fails, an
// element the steps must write, an array grown on the way.
TEST_F(VMElements, LoopWritesOfArithmeticHandOverAtTheArithmetic) {
  const char* const texts[] = {
      "var a, i, d; d = 3; for (i = 0; i < 6; i += 1) { d -= 1; a[i] = 6 / d; } return a[1];",
      "var a, i, k; k = 2; a[3] = 'x'; for (i = 0; i < 6; i += 1) a[i] = i * k; return a[3] + a[5];",
      "var a, i, k; k = 0.5; a[0] = 1; for (i = 0; i < 300; i += 1) a[i] = i / k; return a[299] + a[3];",
      "var a, i, j, k; k = 7; for (i = 0; i < 4; i += 1) for (j = 0; j < 40; j += 1) a[j] = j - k * i; return a[39];",
  };
  for (const char* text : texts) {
    std::vector<VMStepKind> kinds;
    const auto plan = PlanOf(text, &kinds);
    ASSERT_TRUE(plan) << text;
    EXPECT_FALSE(RegisterLoopsOf(text).empty()) << text;
    ExpectPlannedAsGeneric(text);
  }
}

TEST_F(VMElements, InstanceAndGlobalArraysTakeTheSameWay) {
  struct Case {
    const char* text;
    double result;
  };
  const Case cases[] = {
      {"var i; i = 2; v[i] = 3; v[i] += 1; return self.v[2];", 4},
      {"var i; i = 2; v[i] = 1; v[0] = 5; return v[i] + v[0];", 6},
      {"globalvar g; var i; i = 2; g[i] = 3; g[i] *= 2; return global.g[2];", 6},
      {"var i; i = 1; global.h[i] = 3; global.h[i] += 1; return global.h[1];", 4},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.text);
    EXPECT_EQ(o.error, "") << c.text;
    EXPECT_EQ(o.result.Real(), c.result) << c.text;
  }
}

// An array with no rows yet (as a loaded or a built-in value may be) read and written at row 0 by the planned
// steps, which take its row 0 as there without a test of the row count: every access as the generic handlers.
TEST_F(VMElements, AnArrayWithoutRowsMatchesTheGenericHandlers) {
  GlobalVar_Init();
  const int32_t id = VariableName_FindOrAdd("e");
  auto empty = [id] {
    ScriptValue v = ScriptValue::FromReal(0);
    GlobalVar_List()->Write(id, -1, &v);
    ScriptValue& held = GlobalVar_List()->Find(id)->value;
    ScriptValue_Free(&held);
    held.kind = kKindArray;
    held.array = ScriptArray_Create(&held);
  };
  const char* const bodies[] = {
      "return e[0];",
      "var i; i = 0; return e[i];",
      "var i; i = 0; return e[i] + 1;",
      "var i; i = 0; if (!e[i]) return 1; return 2;",
      "e[0] = 5; return e[0];",
      "var i; i = 2; e[i] = 7; return e[i] * 10 + e[0];",
      "var i; i = 0; e[i] += 1; return e[i];",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) { e[i] = i + 1; s += e[i]; } return s;",
      "var i, s; s = 0; for (i = 0; i < 4; i += 1) s += e[i]; return s;",
      "return e[0, 0];",
      "var i; i = 1; e[i, 2] = 3; return e[i, 2] + e[0, 0];",
      "var a, b; a = e; a[0] = 1; b = e; b[1] = 2; return a[0] + b[1] * 10;",
      "var a, i; a = e; i = 0; return a[i];",
  };
  for (const char* body : bodies) {
    const std::string text = std::string("globalvar e; ") + body;
    empty();
    VMPlan_SetEnabled(true);
    Outcome planned = Run(text);
    empty();
    VMPlan_SetEnabled(false);
    Outcome generic = Run(text);
    VMPlan_SetEnabled(true);
    ExpectSameOutcome(text, &planned, &generic);
  }
  Variable_FreeAll();
}

TEST_F(VMElements, BlocksInElementsAreCopiedAndReleased) {
  Outcome o = Run("var a, i, s; s = 'ab'; i = 3; a[i] = s; s = 0; a[0] = 1; return a[i];");
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.leaked, 0) << "the result's text is the constant's, pinned outside the totals";
  EXPECT_STREQ(o.result.Text(), "ab");
  ScriptValue_Free(&o.result);
  o = Run("var a, b, i; i = 1; b[0] = 7; a[i] = b; b = 0; return a[i];");
  EXPECT_EQ(o.error, "");
  ASSERT_TRUE(o.result.IsArray());
  EXPECT_EQ(o.result.array->rows[0].elements[0].real, 7);
  EXPECT_EQ(o.leaked, 3) << "only the result's array, its rows and its row";
  ScriptValue_Free(&o.result);
}

TEST_F(VMElements, IndexingARealIsFatalAndWhereTheReportReturnsReadsTheReal) {
  Outcome o = Run("var a, i; a = 2; i = 0; return a[i];");
  EXPECT_NE(o.error.find("FATAL ERROR in"), std::string::npos) << o.error;
  EXPECT_NE(o.error.find("trying to index variable that is not an array"), std::string::npos) << o.error;
  EXPECT_EQ(o.leaked, 0);
  EXPECT_TRUE(o.result.IsReal());
  EXPECT_EQ(o.result.Real(), 2);
  ScriptValue_Free(&o.result);
}

TEST_F(VMElements, BadIndicesKeepTheirErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"var a, i; a[0] = 1; i = -2; a[i] = 5;", "Pop :: Execution Error - Variable index out of range a"},
      {"var a, i; a[0] = 1; i = 70000; a[i, 0] = 5;", "Pop :: Execution Error - Variable index out of range a"},
      {"var a, i; a[0] = 1; a[1] = 2; i = 5; return a[i];", "Push :: Execution Error - Variable Index [0,5] out of range [1,2]"},
      {"var a, i; a[0] = 1; i = 3; return a[i, 0];", "Push :: Execution Error - Variable Index [3,0] out of range [1,-1]"},
      {"var a, i; a[0] = 1; i = -3; return a[i];", "Push :: Execution Error - Variable Index [0,-3] out of range [1,1]"},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.text);
    EXPECT_NE(o.error.find(c.error), std::string::npos) << c.text << "\n" << o.error;
    ScriptValue_Free(&o.result);
  }
}

// A switch on an element in a loop: the element pushed as its subject, the cases compared with it where it lies,
// and whatever they cannot take (a text, a missing element, a bad index, an array replaced inside the loop) the
// generic handlers', with their errors.
TEST_F(VMElements, ASwitchOnAnElementMatchesTheGenericHandlers) {
  const std::string loop = "var a, b, i, n, t; a[0] = 1; a[1] = 3; a[2] = 2; a[3] = 0.5; b[0] = 'x'; b[1] = 'y'; "
                           "b[2] = 'z'; n = 0; ";
  const std::string body = " { case 0: n += 1; break; case 1: n += 10; break; "
                           "case 2: a[i] -= 1; n += 1000; break; default: n += 10000; } ";
  const std::string texts = " { case 'x': n += 1; break; case 'y': n += 10; break; default: n += 100; } ";
  const std::string tail = " return n + a[2];";
  const std::string cases[] = {
      loop + "for (i = 0; i < 4; i += 1) switch (a[i])" + body + tail,
      // Twice round, the third element counted down to the case before it.
      loop + "for (t = 0; t < 8; t += 1) { i = t mod 4; switch (a[i])" + body + "}" + tail,
      // Elements holding texts, against text cases and against number cases.
      loop + "for (i = 0; i < 3; i += 1) switch (b[i])" + texts + tail,
      loop + "for (i = 0; i < 3; i += 1) switch (b[i])" + body + tail,
      loop + "b[1] = 1; for (i = 0; i < 3; i += 1) switch (b[i])" + texts + tail,
      // At an index of a variable plus a number, and of another row.
      loop + "for (i = -1; i < 3; i += 1) switch (a[i + 1])" + body + tail,
      loop + "a[1, 2] = 1; for (i = 0; i < 3; i += 1) switch (a[1, i])" + body + "return n;",
      // The array replaced by a number, or by a shorter array, between two rounds.
      loop + "for (i = 0; i < 4; i += 1) { switch (a[i])" + body + "if (i == 1) a = 3; }" + tail,
      loop + "for (i = 0; i < 4; i += 1) { switch (a[i])" + body + "if (i == 1) { a = 0; a[0] = 2; } }" + tail,
      // Past the end, a negative index, an index that is no number.
      loop + "for (i = 0; i < 6; i += 1) switch (a[i])" + body + tail,
      loop + "for (i = 1; i > -3; i -= 1) switch (a[i])" + body + tail,
      loop + "t = sqrt(-1); for (i = 0; i < 2; i += 1) switch (a[t])" + body + tail,
      loop + "t = 's'; for (i = 0; i < 2; i += 1) switch (a[t])" + body + tail,
  };
  InitMathFunctions();
  EXPECT_TRUE(Has(Kinds(cases[0]), kStepElementPush));
  EXPECT_TRUE(Has(Kinds(cases[0]), kStepTextCompare));
  for (const std::string& c : cases) ExpectPlannedAsGeneric(c);
  // Planned, twice round: 10 + 10000 + 1000 + 10000, then 10 + 10000 + 10 + 10000, and a[2] left at 1.
  Outcome o = Run(cases[1]);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(Shown(o.result), "r:" + std::to_string(41031.0));
  ScriptValue_Free(&o.result);
}

// The element stores of expression steps that write the element the statement read (kExStoreRead).
int KeptStoresOf(const std::string& text) {
  int32_t size = 0;
  const auto plan = PlanOfProgram(text, &size);
  std::set<const VMExprOp*> kept;  // the steps of a run's statements share its ops
  if (!plan) return 0;
  for (const VMExprOp* op : ExpressionStepsOf(*plan, size)) {
    for (; op->code != kExLeave && op->code != kExDone && op->code != kExBranch && op->code != kExStore &&
           op->code != kExPush && op->code != kExLoop && (op->code < kExLoopR || op->code > kExLoopRLast); ++op) {
      if (op->code == kExStoreRead) kept.insert(op);
    }
  }
  return int(kept.size());
}

// a[i] op= x finds the element once, and hands whatever the read or the write cannot take in place to the
// generic handlers: a shared array, an element holding no real, an index out of range, a failed operation.
TEST_F(VMElements, AnElementModifiedWhereItLiesMatchesTheGenericHandlers) {
  struct Case {
    const char* text;
    bool kept;
  };
  const Case cases[] = {
      {"var a, i; i = 2; a[i] = 5; a[i] -= 1; return a[i];", 1},
      {"var i; i = 1; v[i] = 3; v[i] *= 2; return v[1];", 1},
      {"var a, i; a[0] = 1; a[1] = 2; i = 0; a[i + 1] += a[i] * 3; return a[1];", 1},
      {"var a, i, j; a[0] = 1; a[1] = 2; i = 0; j = 1; a[i] = a[j] + 1; return a[0];", 0},
      {"var a, i, j; a[0, 1] = 4; i = 0; j = 1; a[i, j] += 1; return a[0, 1];", 0},
      // registers of a loop root
      {"var a, i; for (i = 0; i < 10; i += 1) a[i] = i; for (i = 0; i < 10; i += 1) a[i] += i * 2; return a[9];", 1},
      // a shared array: its other holder copies it, its owner writes in place
      {"var a, b, i; i = 1; a[0] = 1; a[1] = 2; b = a; b[i] += 9; return a[1] * 100 + b[1];", 1},
      {"var a, b, i; i = 1; a[0] = 1; a[1] = 2; b = a; a[i] += 9; return b[1];", 1},
      {"var a, i; i = 0; a[0] = 'x'; a[i] += 'y'; return a[0];", 0},
      {"var a, i; a[0] = 1; i = 0; a[i] += 'y'; return a[0];", 0},
      {"var a, i; a[0] = 1; i = 5; a[i] += 1; return a[5];", 1},
      {"var a, i; a[0] = 4; i = 0; a[i] /= 0; return a[0];", 1},
      // a variable read after the element: it is found again
      {"var a, i, d; a[0] = 4; i = 0; d = 0; a[i] /= d; return a[0];", 0},
      {"var a, i, n; n = 'x'; a[0] = 4; i = 0; a[i] -= n; return a[0];", 0},
  };
  for (const Case& c : cases) {
    ExpectPlannedAsGeneric(c.text);
    EXPECT_EQ(KeptStoresOf(c.text) > 0, c.kept) << c.text;
  }
}

// Steps of single stack instructions (conversions, truth tests, bitwise work,
// discarded and duplicated values) and element accesses whose index is an
// expression: planned where expected, and giving what the generic
// handlers give, errors and leaks included, on every way out of the fast one.
TEST_F(VMElements, StackStepsAndExpressionIndicesMatchTheGenericHandlers) {
  // The steps of the parts, not the statement's expression step.
  VMPlan_SetExpressions(false);
  struct Case {
    const char* text;
    VMStepKind kind;  // planned somewhere in the program
  };
  const Case cases[] = {
      {"var a, i; for (i = 0; i < 10; i += 1) a[i * 2 + 1] = i; return a[7] + a[19] * 10;", kStepGeneric},
      {"var a, i, t; for (i = 0; i < 10; i += 1) a[i] = i; for (i = 0; i < 5; i += 1) t += a[i * 2 + 1]; return t;",
       kStepElementPushAt},
      {"var a, i; a[0] = 1; i = 1; a[i + 1] = 'x'; return a[i + 1];", kStepElementPushAt},
      {"var a, i; a[0] = 1; i = 1; a[(i & 3) + 1] = 4; return a[(i | 2) - 1];", kStepGeneric},
      {"var a, i; a[0] = 1; i = 2; return a[i * 3];", kStepElementPushAt},
      {"var a, i; a[0] = 1; i = 1; a[i - 4] = 5;", kStepGeneric},
      {"var a, i; a[0] = 1; i = 1; return a[i - 4];", kStepElementPushAt},
      {"var a, i; a[0] = 1; i = 1; a[i * 2.5] = 3; return a[2];", kStepGeneric},
      {"var i; i = 1; v[i + 1] = 2; v[i * 2] += 3; return v[2];", kStepGeneric},
      {"globalvar g; var i; i = 1; g[i + 1] = 2; global.h[i * 3] = 4; return g[2] + global.h[3];", kStepGeneric},
      {"var i; i = 1; u[i + 1] = 2; return u[i + 1];", kStepElementPushAt},
      {"var a, i, n; a[0] = 0; a[1] = 1; a[2] = 0.6; for (i = 0; i < 3; i += 1) if (!a[i]) n += 1; return n;",
       kStepElementPush},
      {"var a, i, n; a[0] = 0; a[1] = 's'; for (i = 0; i < 2; i += 1) if (a[i]) n += 1; return n;",
       kStepElementPush},
      {"var w, n; w = 0.4; if (w) n = 1; w = 0.6; if (!w) n += 2; else n += 4; return n;", kStepConv},
      {"var w; w = 'text'; if (!w) return 1; return 2;", kStepConv},
      {"var a, b, i, n; a[3] = 0; b[4] = 1; i = 3; if (!a[i] && b[i + 1]) n = 1; return n;", kStepConv},
      // A truth made a value again is the generic handlers' conversion.
      {"var w, q; w = 1; q = 0; return (w > 0) + (q < 0) * 2;", kStepGeneric},
      // Work of ints is the generic handlers' or the expression step's.
      {"var i, k; i = 5; k = (i & 7) + (i | 8) - (i ^ 1) * (i >> 1); return k;", kStepGeneric},
      {"var i; i = 1; return (i << 30) + (i << 30);", kStepGeneric},
      {"var i; i = 3; return (i << 20) * (i << 20);", kStepGeneric},
      {"var i, k; i = 37; k = i & 7; return k;", kStepGeneric},
      // comparisons joined by && onto the stack for the generic handlers; the form of a real mod
      {"var a, b, n; a = 1; b = 2; if (a < b && b < 3) n = 1; return n;",
       VMStepKind(kStepArith + VMArithForm(kDestStack, kOpSlt))},
      {"var i; i = -7.5; return i mod 2;", VMStepKind(kStepArith + VMArithForm(kDestStack, kOpMod))},
      {"sqrt(4); string(5); return 1;", kStepPopz},
      {"var a; a[0] = 1; a[2] = 'x'; a[1] = a[0] + 1; sqrt(a[1]); return a[1];", kStepPopz},
      // A case's dup of the subject joins its comparison.
      {"var w, n; w = 2; switch (w) { case 1: n = 1; break; case 2: n = 2; break; default: n = 3; } return n;",
       kStepTextCompare},
      {"var w, n; w = 'b'; switch (w) { case 'a': n = 1; break; case 'b': n = 2; break; } return n;",
       kStepTextCompare},
      {"var w, n; w = 'b'; switch (w) { case 1: n = 1; break; case 'b': n = 2; break; } return n;",
       VMStepKind(kStepArith + VMArithForm(kDestBranch, kOpSeq))},
      {"var a; a = 1; a = 2.5; return a;", kStepPop},
      {"var a, b; a = 3; b = a; b = 2.5; return a + b;", kStepStore},
      {"var s, t; s = 'x'; t = s; t = 4; s = t; return s;", kStepStore},
      {"globalvar g; var a; vv = 2; g = vv; a = g; return a + vv;", kStepStore},
      {"var a, b; a[0] = 1; b = 2; b = a; return b[0];", kStepStore},
      // Text: constants pushed as values, compared where they lie, moved into variables.
      {"var s, n; s = 'ab'; if (s == 'ab') n += 1; if (s != 'ab') n += 2; if (s < 'b') n += 4; return n;",
       kStepTextCompare},
      {"var s; s = 'b'; return (s > 'a') + (s >= 'c') * 2 + (s <= 'b') * 4;", kStepTextCompare},
      {"var s, n; s = 3; if (s == 'x') n = 1; return n;", kStepTextCompare},
      {"var a, i; a[0] = 'p'; a[1] = 'q'; i = 0; if (a[i + 1] == 'q') return a[i]; return 0;", kStepTextCompare},
      {"var s, t; s = 'one'; t = s; s = 'two'; t = 5; t = s; return t + s;", kStepPop},
      {"var s, a; s = 'x'; a[0] = 1; s = a; s = 'y'; return s;", kStepPop},
      {"var a, i; i = 1; a[i] = 'p'; a[i + 1] = 'q'; return a[1] + a[i + 1] + string_upper('r') + "
       "string(string_pos(a[i] + 'q', 'rpq'));",
       kStepTextAdd},
      {"var s; s = ''; s = 'z'; return s;", kStepPop},
      {"var s, t, n; s = 'ab'; t = 'ac'; if (s < t) n += 1; if (s == t) n += 2; return n + (t >= s) * 4;",
       VMStepKind(kStepArith + kVMPairLocals * kVMArithForms + VMArithForm(kDestBranch, kOpSlt))},
      {"var s, n; s = 'abc'; if (string_upper(s) == string_upper('ABC')) n = 1; return n;",
       VMStepKind(kStepArith + VMArithForm(kDestBranch, kOpSeq))},
      {"var a, i, n; a[0] = string_upper('abc'); i = 0; if (a[i] == a[i]) n = 1; return n;",
       VMStepKind(kStepArith + VMArithForm(kDestBranch, kOpSeq))},
      // Empty texts and texts on the stack, compared as the generic handlers compare them.
      {"var s, t, n; s = ''; t = ''; if (s == t) n += 1; if (s < t) n += 2; if (string_upper(s) <= t) n += 4; "
       "if (t != string_lower('A')) n += 8; return n;",
       VMStepKind(kStepArith + kVMPairLocals * kVMArithForms + VMArithForm(kDestBranch, kOpSeq))},
      {"var s, t, n; s = 'abc'; t = 3; if (s == t) n = 1; return n;",
       VMStepKind(kStepArith + kVMPairLocals * kVMArithForms + VMArithForm(kDestBranch, kOpSeq))},
      // Text joined with +: a constant among the items, or values alone.
      {"var s; s = 'ab'; return s + 'cd' + s;", kStepTextAdd},
      {"var s, t; s = '\u00e9'; t = 3; t = 'x' + s + 'y'; return t + string(string_length(t));", kStepTextAdd},
      {"var s; s = 3; return s + 'x';", kStepTextAdd},
      {"var a; a[0] = 1; return 'x' + a;", kStepTextAdd},
      {"return string_char_at('abc', 9) + 'x';", kStepTextAdd},
      {"var s, t, u; s = 'a'; t = 'b'; u = 0; u = s + t; t = u + u; return t;",
       VMStepKind(kStepArith + kVMPairLocals * kVMArithForms + VMArithForm(kDestLocal, kOpAdd))},
      {"var s, t, u; s = 'a'; t = 'b'; u[0] = 1; u = s + t; return u;",
       VMStepKind(kStepArith + kVMPairLocals * kVMArithForms + VMArithForm(kDestLocal, kOpAdd))},
      {"var s, t; s = 'a'; t = 'b'; return s + t + s;",
       VMStepKind(kStepArith + kVMPairLocals * kVMArithForms + VMArithForm(kDestStack, kOpAdd))},
      {"var s, t, u; s = 'a'; t = 2; u = s + t; return u;",
       VMStepKind(kStepArith + kVMPairLocals * kVMArithForms + VMArithForm(kDestLocal, kOpAdd))},
  };
  InitMathFunctions();
  InitStringFunctions();
  for (const Case& c : cases) {
    EXPECT_TRUE(Has(Kinds(c.text), c.kind)) << c.text;
    ExpectPlannedAsGeneric(c.text);
  }
}

// x = a[i]: the element step writes x where the pop after it would, reals and texts alike, and hands every
// other case (no element, no array, x holding an array or the array itself) to the generic handlers. So does
// the store of a text in a variable.
TEST_F(VMElements, ElementsAndTextsMovedIntoVariablesMatchTheGenericHandlers) {
  struct Case {
    const char* text;
    VMStepKind kind;  // planned somewhere in the program, with expression steps off
  };
  const Case cases[] = {
      // real over real, text over real, the same text again, real over text, text over a text made here
      {"var a, t, i; a[0] = 'ab'; a[1] = 2.5; i = 1; t = 7; t = a[i]; i = 0; t = a[i]; t = a[i]; i = 1; t = a[i]; "
       "i = 0; t = string_upper('q'); t = a[i]; return t + a[0];",
       kStepElementInto},
      {"var a, t, i; a[0] = '\u00e9'; a[1] = ''; i = 1; t = a[i]; i = 0; t = a[i]; return t + a[1] + a[0];",
       kStepElementInto},
      // first written there; variables of self and globals
      {"var a, i; a[0] = 'p'; i = 0; t = a[i]; global.g = a[i]; return t + global.g;", kStepElementInto},
      {"var a, b, t; a[1, 2] = 'r'; t = 1; b = 2; t = a[t, b]; return t;", kStepElementInto},
      // past the row, inside it but never written, not an array, an undefined index
      {"var a, t, i; a[0] = 'p'; i = 3; t = 'q'; t = a[i]; return t;", kStepElementInto},
      {"var a, t, i; a[2] = 'p'; i = 1; t = 'q'; t = a[i]; return t;", kStepElementInto},
      {"var a, t, i; a = 'p'; i = 0; t = a[i]; return t;", kStepElementInto},
      {"var a, t, i; a[0] = 'p'; t = a[i]; return t;", kStepElementInto},
      // into an array, into the array read
      {"var a, t, i; a[0] = 'p'; t[0] = 1; i = 0; t = a[i]; return t;", kStepElementInto},
      {"var a, i; a[0] = 'p'; i = 0; a = a[i]; return a;", kStepElementInto},
      // the index worked out on the stack
      {"var a, t, k; a[0] = 'x'; a[1] = 'yz'; a[2] = 3; t = 0; for (k = 0; k < 7; k += 1) t = a[k mod 3]; "
       "return t + a[1];",
       kStepElementIntoAt},
      {"var a, t, k; a[0] = 'x'; a[1] = 4; t = 'q'; k = 1; t = a[k * 2]; return t;", kStepElementIntoAt},
      {"var a, t, k; a[0] = 'x'; t[0] = 2; k = 0; t = a[k * 2]; return t;", kStepElementIntoAt},
      // a built-in variable keeps its setter
      {"var a, i; a[0] = 3; i = 0; x = a[i]; return x;", kStepPop},
      // a text moved from a variable: over a text, itself, a first write, an array, from an undefined variable
      {"var s, t; s = 'ab'; t = 'cd'; t = s; s = '\u00e9'; t = s; t = t; return t + s;", kStepStore},
      {"var s; s = string_upper('ab'); u = s; global.gs = s; s = u; return u + s + global.gs;", kStepStore},
      {"var s, t; s = 'ab'; t[0] = 1; t = s; return t;", kStepStore},
      {"var s, t; t = 'x'; t = s; return t;", kStepStore},
  };
  InitMathFunctions();
  InitStringFunctions();
  for (const Case& c : cases) {
    VMPlan_SetExpressions(false);
    EXPECT_TRUE(Has(Kinds(c.text), c.kind)) << c.text;
    ExpectPlannedAsGeneric(c.text);
    VMPlan_SetExpressions(true);
    ExpectPlannedAsGeneric(c.text);
  }
  VMPlan_SetExpressions(false);
  for (const char* text : {"var a, i; a[0] = 3; i = 0; x = a[i]; return x;", "var a, k; a[0] = 3; k = 0; x = a[k * 2];"}) {
    const auto kinds = Kinds(text);
    EXPECT_FALSE(Has(kinds, kStepElementInto) || Has(kinds, kStepElementIntoAt)) << text;
  }
}

// Every element step on a variable holding no array (a text, a number, nothing yet, or an array replaced by a
// text between two rounds) leaves it to the generic handlers, which report what they report.
TEST_F(VMElements, ElementStepsOnAVariableHoldingNoArrayMatchTheGenericHandlers) {
  const char* holders[] = {"a = 'pq';", "a = 3;", "", "a[0] = 1; a[1] = 2; a[2, 1] = 4; a = 'pq';"};
  struct Access {
    const char* text;  // after the holder; `a` the variable read or written
    VMStepKind kind;   // planned somewhere in the program, with expression steps off
  };
  const Access accesses[] = {
      {"i = 1; return a[i] + 1;", kStepElementPush},
      {"i = 1; t = a[i]; return t;", kStepElementInto},
      {"i = 1; a[i] = 5; return a[1];", kStepElementPop},
      {"i = 1; j = 2; return a[j, i] + 1;", kStepElementPush},
      {"i = 1; j = 2; a[j, i] = 5; return a[2, 1];", kStepElementPop},
      {"k = 1; return a[k * 2] + 1;", kStepElementPushAt},
      {"k = 1; t = a[k * 2]; return t;", kStepElementIntoAt},
      {"i = 1; global.ga = a; return global.ga[i] + 1;", kStepElementPush},
  };
  for (const Access& access : accesses) {
    for (const char* holder : holders) {
      const std::string text = std::string("var a, i, j, k, t; ") + holder + " " + access.text;
      VMPlan_SetExpressions(false);
      EXPECT_TRUE(Has(Kinds(text), access.kind)) << text;
      ExpectPlannedAsGeneric(text);
      VMPlan_SetExpressions(true);
      ExpectPlannedAsGeneric(text);
    }
  }
  // The array replaced by a text while a loop reads and writes it.
  for (const char* text : {
           "var a, k, t; a[0] = 1; a[1] = 2; a[2] = 3; t = 0; for (k = 0; k < 3; k += 1) { t += a[k]; if (k == 1) "
           "a = 'x'; } return t;",
           "var a, k, t; a[0] = 1; a[1] = 2; a[2] = 3; for (k = 0; k < 3; k += 1) { a[k] = k * 5; if (k == 1) a = "
           "'x'; } return a;",
           "var a, k, t; a[0, 0] = 1; a[1, 0] = 2; t = 0; for (k = 0; k < 2; k += 1) { t += a[k, 0]; a = 'x'; } "
           "return t;",
       }) {
    VMPlan_SetExpressions(false);
    ExpectPlannedAsGeneric(text);
    VMPlan_SetExpressions(true);
    ExpectPlannedAsGeneric(text);
  }
}

}  // namespace

// `v += x` may be a string append or arithmetic: which one is known only
// when it runs, so an append must not cost the arithmetic its loop steps.
TEST_F(VMElements, AppendsLeaveNumericLoopsTheirSteps) {
  struct Case {
    const char* text;
    bool append;  // an append step is planned
  };
  const Case cases[] = {
      {"var i, t; t = 0; for (i = 0; i < 10; i += 1) { t += i; } return t;", true},
      {"var i, s; s = 0; for (i = 0; i < 10; i += 1) { s += i * 2; } return s;", true},
      {"var i, t; t = 0; for (i = 0; i < 10; i = i + 1) { t = t + i; } return t;", true},
      {"var i, t; t = 0; for (i = 0; i < 10; i += 1) { t += i / 2; } return t;", false},
      {"var i, t; t = 0; for (i = 0; i < 10; i += 1) { t -= i; } return t;", false},
  };
  for (const Case& c : cases) {
    std::vector<VMStepKind> kinds;
    const auto plan = PlanOf(c.text, &kinds);
    ASSERT_TRUE(plan) << c.text;
    EXPECT_EQ(Has(kinds, kStepAppendPush), c.append) << c.text;
    // The loop's step and test are one, and its body runs as a whole.
    int loops = 0;
    for (VMStepKind k : kinds) loops += k >= kStepForLoop && k < kStepArith;
    EXPECT_EQ(loops, 1) << c.text;
    EXPECT_EQ(RegisterLoopsOf(c.text).size(), 1u) << c.text;
  }
  // A string building loop keeps its append.
  std::vector<VMStepKind> kinds;
  ASSERT_TRUE(PlanOf("var i, s; s = \"\"; for (i = 0; i < 10; i += 1) { s += \"x\"; } return s;", &kinds));
  EXPECT_TRUE(Has(kinds, kStepAppendPush));
  EXPECT_TRUE(Has(kinds, kStepAppendAdd));
}

TEST_F(VMElements, IndicesOfAVariablePlusOrMinusANumberAreOneStep) {
  const char* const planned[] = {
      "var a, j; j = 1; return a[j + 1];",
      "var a, j; j = 1; return a[j - 1];",
      "var a, i, j; i = 1; j = 1; return a[i - 1, j + 127];",
      "var a, j; j = 1; a[j - 128] = 2;",
  };
  for (const char* text : planned) EXPECT_TRUE(Has(Kinds(text), kStepElementPush) || Has(Kinds(text), kStepElementPop)) << text;
  // past a small offset, an offset on the left, a real offset
  for (const char* text : {"var a, j; j = 1; return a[j + 128];", "var a, j; j = 1; return a[1 + j];",
                           "var a, j; j = 1; return a[j + 0.5];"}) {
    EXPECT_FALSE(Has(Kinds(text), kStepElementPush)) << text;
  }
}

TEST_F(VMElements, ALocalWithALocalOrAConstantHasItsOwnForm) {
  std::vector<VMStepKind> kinds;
  const auto plan = PlanOf("var a, b, c; a = 1; b = 2; c = a + b; c = a * 3; if (a < b) c = 1; c = a + global.g; return c;", &kinds);
  ASSERT_TRUE(plan);
  int locals = 0, constant = 0, any = 0;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] < kStepArith) continue;
    const int pair = (kinds[i] - kStepArith) / kVMArithForms;
    locals += pair == kVMPairLocals;
    constant += pair == kVMPairLocalConst;
    any += pair == kVMPairAny;
  }
  EXPECT_EQ(locals, 2);    // a + b, a < b
  EXPECT_EQ(constant, 1);  // a * 3
  EXPECT_EQ(any, 1);       // a + global.g
}

// A local with a local or a constant, onto the stack, into a branch or into a local (itself or another),
// gives what the generic handlers give when either holds no real.
TEST_F(VMElements, ArithmeticOfLocalsWithLocalsOrConstantsMatchesTheGenericHandlers) {
  VMPlan_SetExpressions(false);
  InitMathFunctions();
  const char* const values[] = {"2", "-0.5", "'s'", "sqrt(-1)", "u"};
  const char* const bodies[] = {
      "c = a + b; c = a - 3; c *= b; a = a / b; return c + a;",
      "if (a < b) return 1; if (a == 3) return 2; if (a >= b) return 3; return 4;",
      "return (a * b) + (a - 1);",
      "c = b; c = c / a; return c;",
  };
  for (const char* a : values) {
    for (const char* b : values) {
      for (const char* body : bodies) ExpectPlannedAsGeneric(std::string("var a, b, c; a = ") + a + "; b = " + b + "; c = 1; " + body);
    }
  }
}

TEST_F(VMElements, EveryTwoOperandOperationOnRealsIsOneStep) {
  VMPlan_SetExpressions(false);
  struct Case {
    const char* text;
    uint8_t op;
    int count;  // arithmetic steps of that operation
  };
  const Case cases[] = {
      {"var i, s; i = 3; return i mod 26;", kOpMod, 1},
      {"var a; a = 4; return 7.25 mod a + (a * 2) mod 3;", kOpMod, 2},
      {"var a, b; a = 4; b = 3; return a mod b;", kOpMod, 1},
      {"var a, b; a = 4; b = 3; return a div b;", kOpRem, 1},
      // bitwise work is of ints (conv.v.i): an expression step's, or the generic handlers'
      {"var a, b; a = 4; b = 3; a = a & b; a = a | 1; return a ^ b;", kOpAnd, 0},
      {"var a, b; a = 4; b = 3; a = (a << b) + (b >> 1); return a;", kOpShl, 0},
      // both numbers: no value to push
      {"return 7 mod 3;", kOpMod, 0},
      {"return 7 & 3;", kOpAnd, 0},
      // truths joined: an expression step's, or the generic handlers'
      {"var a, b; a = 1; b = 2; if (a < 2 && b > 1 || a == b) return 1; return 0;", kOpAnd, 0},
      {"var a, b; a = 1; b = 2; if (a < 2 && b > 1 || a == b) return 1; return 0;", kOpOr, 0},
  };
  for (const Case& c : cases) {
    std::vector<VMStepKind> kinds;
    const auto plan = PlanOf(c.text, &kinds);
    ASSERT_TRUE(plan) << c.text;
    int count = 0;
    for (size_t i = 0; i < kinds.size(); ++i) count += plan->Steps()[i].kind >= kStepArith && plan->Steps()[i].op == c.op;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

// Each operation of ints, into every destination, with a constant on the
// right or a value pushed there, gives what the generic handlers give (as the
// steps of the parts and as a whole statement), on values past the int range,
// strings, fractions, shifts of 32 and more and negative ones; and of truths.
TEST_F(VMElements, EachOperationOfIntsAndTruthsMatchesTheGenericHandlers) {
  const char* const ops[] = {"&", "|", "^", "<<", ">>"};
  const char* const lefts[] = {"37", "-37", "3000000000", "-2147483648", "2.75", "'s'"};
  const char* const counts[] = {"3", "31", "32", "33", "-1"};
  for (const char* op : ops) {
    for (const char* value : lefts) {
      for (const char* n : counts) {
        const std::string set = std::string("var i, j, k; i = ") + value + "; j = " + n + "; ";
        const std::string o = std::string(" ") + op + " ";
        const std::string bodies[] = {
            "return i" + o + n + ";",
            "k = i" + o + n + "; return k;",
            "u = (i + 1)" + o + n + "; return u;",
            "return i" + o + "j;",
            "k = (i * 2)" + o + "j; return k;",
            "u = i" + o + "j; return u;",
            "return (i + 0)" + o + "(j + 0);",
            "k = i" + o + "(j - 1); return k;",
            "u = " + std::string(n) + o + "(j * 2); return u;",
        };
        for (const std::string& body : bodies) {
          const std::string text = set + body;
          VMPlan_SetExpressions(false);
          ExpectPlannedAsGeneric(text);
          VMPlan_SetExpressions(true);
          ExpectPlannedAsGeneric(text);
        }
      }
    }
  }
  // && || ^^ of comparisons into a branch, as the parts' steps and as a whole statement.
  for (const char* op : {"&&", "||", "^^"}) {
    for (const char* b : {"0", "2", "'s'"}) {
      const std::string text = std::string("var a, b, n; a = 1; b = ") + b + "; if (a < 2 " + op + " b > 1) n = 1; else n = 2; return n;";
      VMPlan_SetExpressions(false);
      ExpectPlannedAsGeneric(text);
      VMPlan_SetExpressions(true);
      ExpectPlannedAsGeneric(text);
    }
  }
  // add, sub and mul of two ints, in range and overflowing: the expression step's.
  const char* const sums[] = {
      "var i; i = 1; return (i << 3) + (i << 1);", "var i; i = 1; return (i << 30) + (i << 30);",
      "var i; i = 1; return (i << 3) - (i << 1);", "var i; i = 1; return (i << 31) - (i << 0);",
      "var i; i = 3; return (i << 2) * (i << 1);", "var i; i = 3; return (i << 20) * (i << 20);",
  };
  for (const char* text : sums) {
    EXPECT_TRUE(Has(Kinds(text), kStepExpr)) << text;
    ExpectPlannedAsGeneric(text);
    VMPlan_SetExpressions(false);
    ExpectPlannedAsGeneric(text);
    VMPlan_SetExpressions(true);
  }
}

// A long statement of bitwise work (three cells of a bit row, say) is one expression step, and gives what
// the generic handlers give on values past the int range, fractions, strings and shifts out of range.
TEST_F(VMElements, LongStatementsOfIntWorkAreOneExpression) {
  const char* const values[] = {"5", "1023", "3000000000", "-7", "2.75", "'s'"};
  const char* const counts[] = {"2", "0", "33", "-1"};
  for (const char* v : values) {
    for (const char* j : counts) {
      const std::string text = std::string("var up, row, down, j, nb; up = ") + v + "; row = 6; down = 3; j = " + j +
                               "; nb = 1; nb += ((up >> (j - 1)) & 1) + ((row >> (j - 1)) & 1) + ((down >> (j - 1)) & 1); ";
      EXPECT_TRUE(Has(Kinds(text + "return nb;"), kStepExpr)) << text;
      ExpectPlannedAsGeneric(text + "return nb;");
      ExpectPlannedAsGeneric(text + "nb = nb * 2 + ((up >> j) & (row << 1)) - ((down << j) | (up ^ 5)); return nb;");
    }
  }
}

TEST_F(VMElements, NegationsPureBuiltInsAndTextAppendsArePlanned) {
  // The steps of the parts, not the statement's expression step.
  VMPlan_SetExpressions(false);
  InitMathFunctions();
  struct Case {
    const char* text;
    VMStepKind kind;
    int count;  // steps of that kind
  };
  const Case cases[] = {
      // at the call, and from the push joined to it
      {"var i, r; i = 3; r = abs(-i) + floor(0.5);", kStepCallReal, 3},
      {"var r, i; r = 2; i = 9; return r + sqrt(i);", kStepCallReal, 2},
      {"var i; i = 3; return string(i);", kStepCallReal, 0},
      {"var s; s = \"ab\"; return string_length(s);", kStepCallReal, 2},
      {"var s; s = \" 4\"; return real(s) + real(\"5\");", kStepCallReal, 3},
      {"var i; i = 3; return -i + abs(-i);", kStepPushNeg, 2},
      {"var i; i = 3; return max(i);", kStepCallReal, 0},
      // at the call
      {"var i, s; s = \"\"; i = 3; s += chr(i);", kStepAppendText, 1},
      {"var i, s; s = \"\"; i = 3; s += chr(65 + i mod 26);", kStepAppendText, 1},
      {"var s; s = \"\"; s = s + ansi_char(200);", kStepAppendText, 1},
      {"var i, s; s = \"\"; i = 3; s += \"a\" + chr(i);", kStepAppendText, 0},
      {"var i, s; s = \"\"; i = 3; s += string(i);", kStepAppendText, 0},
  };
  for (const Case& c : cases) {
    int count = 0;
    for (VMStepKind k : Kinds(c.text)) count += k == c.kind;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

namespace {

// A variable combined with arithmetic of two pushes, and an operation with a
// variable after that: the arithmetic steps give what the generic handlers do,
// with strings, undefined variables and divisions by zero among the operands.
TEST_F(VMElements, ArithmeticOfAVariableAndTwoPushesMatchesTheGenericHandlers) {
  const char* const cases[] = {
      "var i; ax = 0; ay = 1.5; for (i = 0; i < 9; i += 1) { ax = ax + ay * 2 - i; } return ax;",
      "var t; v = 1; w = 2; t = v * (w - 1); return t;",
      "v = 1; w = 2; v = v + w * 2 - 1; return v;",
      "global.g = 1; w = 2; global.g = global.g * (w + 1) + v; return global.g;",
      "globalvar gg; gg = 1; w = 2; gg = gg - w / 4; return gg;",
      "v = 1; w = 3; u = v / (w - 3); return u;",
      "var k; k = 1; self.v = k + self.w * 2 - k; return self.v;",
      "v = 1; w = 2; return v + w * 3;",
      "v = 's'; w = 2; v = v + w * 2 - 1; return v;",
      "v = 1; w = 't'; v = v + w * 2; return v;",
      "v = 1; v = v + nowhere * 2; return v;",
      "v = 1; w = 0; v = v - 4 / w; return v;",
      "v = 1; w = 2; v = v * (w + 1) / (w - 2); return v;",
  };
  for (const char* text : cases) {
    ExpectPlannedAsGeneric(text);
  }
  // A script returning such a sum is still run in place by its call.
  std::vector<VMStepKind> kinds;
  EXPECT_NE(PlanOf("return argument0 + argument1 * argument2 - argument3;", &kinds)->InPlaceMarks(), nullptr);
}

// Only a script's call takes the arithmetic of its argument (and only of an argument and a number): a built-in's
// keeps the arithmetic's own step, joining the pushes of variables and numbers alone.
TEST_F(VMElements, ArithmeticFeedingABuiltInCallKeepsItsOwnStep) {
  InitMathFunctions();
  struct Case {
    const char* text;
    VMStepKind kind;
    int op;  // of the joined step; -1: nothing joins
  };
  const Case cases[] = {
      {"return sqrt(argument0 - 1);", kStepCallReal, -1},
      {"var a; a = 2; return sqrt(a / 4);", kStepCallReal, -1},
      {"var a; a = 2; return max(a / 4);", kStepCallBuiltin, -1},
      // comparisons, and arithmetic over what is on the stack, do not join a call
      {"return argument0 < 2;", kStepReturn, -1},
      {"var a; a = 2; return sqrt(a < 3);", kStepCallReal, -1},
      {"var a; a = 2; return sqrt(sqrt(a) + 1);", kStepCallReal, -1},
  };
  for (const Case& c : cases) {
    std::vector<VMStepKind> kinds;
    const auto plan = PlanOf(c.text, &kinds);
    ASSERT_TRUE(plan) << c.text;
    const VMStep* joined = nullptr;
    for (size_t i = 0; i < kinds.size(); ++i) {
      const VMStep& st = plan->Steps()[i];
      if (st.kind == c.kind && (st.op == 2 || st.op == 3) && st.sourceRef > 0) joined = &st;
    }
    if (c.op < 0) {
      EXPECT_EQ(joined, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(joined, nullptr) << c.text;
    EXPECT_EQ(joined->op, c.op) << c.text;
    // The arithmetic's own step stays for the way back.
    EXPECT_GE(plan->Shadows()[size_t(joined->sourceRef) - 1].kind, kStepArith) << c.text;
  }
}

// A returned sum is worked out by its own arithmetic step, onto the stack,
// and the return step after it takes the value from there.
TEST_F(VMElements, ArithmeticFeedingAReturnIsItsOwnStep) {
  InitMathFunctions();
  for (const char* text : {"return argument0 + argument1;", "var a; a = 2; return a * 3;",
                           "var a; a = 2; return sqrt(a) - 1;"}) {
    std::vector<VMStepKind> kinds;
    const auto plan = PlanOf(text, &kinds);
    ASSERT_TRUE(plan) << text;
    int fed = 0;
    for (size_t i = 0; i < kinds.size(); ++i) {
      const VMStep& st = plan->Steps()[i];
      if (st.kind < kStepArith || st.dest != kPlaceStack) continue;
      const VMStep& after = plan->StepAt(st.next);
      fed += after.kind == kStepReturn && after.op == 0;
    }
    EXPECT_EQ(fed, 1) << text;
  }
}

TEST_F(VMElements, ArgumentsStayOnTheStackOnlyWhereNothingElseReachesTheSlots) {
  InitMathFunctions();
  // From how many arguments passed a call leaves them in place: every one the steps read.
  constexpr int32_t kNever = INT32_MAX;
  struct Case {
    const char* text;
    int32_t from;
  };
  const Case cases[] = {
      {"return argument0 + argument1 + argument2;", 3},
      {"return argument5 - argument1;", 6},
      {"if (argument0 < 2) return argument0; return argument0 - 1;", 1},
      {"var i, t; t = 0; for (i = 0; i < argument0; i += 1) t += argument1; return t;", 2},
      {"return argument_count;", 0},  // read by a generic step, which first moves them
      {"return argument[0];", 0},
      {"argument0 = 1; return argument0;", 1},  // the write is a generic step
      // a built-in variable's getter or setter, or a built-in, may look at the slots
      {"return argument0 + x;", kNever},
      {"x = argument0; return 0;", kNever},
      {"return max(argument0, 1);", kNever},
      {"return sqrt(argument0);", 1},  // a pure built-in's step moves them before any handler runs
  };
  for (const Case& c : cases) {
    std::vector<VMStepKind> kinds;
    const auto plan = PlanOf(c.text, &kinds);
    ASSERT_TRUE(plan) << c.text;
    EXPECT_EQ(plan->ArgumentsInPlaceFrom(), c.from) << c.text;
  }
  // With planning off nothing is left in place.
  VMPlan_SetEnabled(false);
  std::vector<VMStepKind> kinds;
  EXPECT_EQ(PlanOf("return argument0;", &kinds)->ArgumentsInPlaceFrom(), kNever);
  VMPlan_SetEnabled(true);
}

// What a call may run of a script where it stands: a first step reading
// arguments and numbers (and, in an expression, variables by id) that gives
// the returned value, or a comparison falling through to such a value.
TEST_F(VMElements, ScriptsWhoseFirstStepNeedsNoFrameRunInPlace) {
  InitMathFunctions();
  struct Case {
    const char* text;
    bool inPlace;
    bool test = false;  // a comparison first
    int arguments = 0;  // more than any argument read
    int covered = 0;    // every argument below it read; -1: the value is no such step
  };
  const Case cases[] = {
      {"return argument0 + argument1 + argument2;", true, false, 3, 3},
      {"return (argument3 - 1.5) * argument1 / 2;", true, false, 4, 0},
      {"return argument0 * argument1 - argument2 * argument15;", true, false, 16, 3},
      {"return argument0 mod 2 + 1;", true, false, 1, 1},
      {"return -argument0 + 1;", true, false, 1, 1},
      {"return argument1;", true, false, 2, 0},
      {"return 3;", true},
      {"if (argument0 < 2) return argument0; return 1;", true, true, 1, 1},
      {"if (argument0 <= 1) return 1; return argument0;", true, true, 1, 1},
      {"if (2 > argument1) return argument0 * 2 + argument1; return 0;", true, true, 2, 2},
      {"if (argument1 >= argument0) return argument2; return 0;", true, true, 3, 3},
      {"if (argument2 < 1) return argument0; return 0;", true, true, 3, 1},
      {"if (argument1 < argument3) return argument0; return 0;", true, true, 4, 2},
      {"if (argument0 * 2 < argument1 + 1) return argument1; return 0;", true, true, 2, 2},
      {"if (argument0 >= 1) return argument0 * 2 + argument1; exit;", true, true, 2, 2},
      {"if (argument0) return 1; return 2;", true, true, 1, 1},
      // a comparison whose way on where it holds is no such step (then entered there)
      {"if (argument0 < 2) return sqrt(argument0); return 2;", true, true, 1, -1},
      {"if (argument0 < 2) return \"s\"; return 2;", true, true, 1, -1},
      {"if (argument0 < 2) { g = 1; return 1; } return 2;", true, true, 1, -1},
      // a value or a test reading what the caller's frame cannot give, or storing, or no return after it
      {"return argument0 + x;", false},
      {"return sqrt(argument0) + 1;", false},
      {"return argument0 + \"s\";", false},
      {"return argument[0] + 1;", false},
      {"var a; a = argument0; return a + 1;", false},
      {"argument0 = 2; return argument0 + 1;", false},
      {"g = argument0 + argument1 * 2; return 1;", false},
      {"if (global.g < 2) return 1; return 2;", false},
      {"var a; a = 1; if (argument0 < a) return 1; return 2;", false},
      {"var i; for (i = 0; i < 3; i += 1) {} return argument0 * 2 + 1;", false},
  };
  for (const Case& c : cases) {
    std::vector<VMStepKind> kinds;
    const auto plan = PlanOf(c.text, &kinds);
    ASSERT_TRUE(plan) << c.text;
    const uint8_t* marks = plan->InPlaceMarks();
    ASSERT_EQ(marks != nullptr, c.inPlace) << c.text;
    if (!c.inPlace) continue;
    const VMStep& first = plan->Steps()[0];
    EXPECT_EQ(first.dest == kPlaceBranch, c.test) << c.text;
    EXPECT_EQ(plan->InPlaceArguments(), c.arguments) << c.text;
    // The value given where the comparison holds, and the arguments it leaves read.
    const VMStep& value = c.test ? plan->StepAt(first.next) : first;
    EXPECT_EQ(marks[size_t(plan->Positions()[&value - plan->Steps()]) >> 2], 1 + c.covered) << c.text;
    EXPECT_EQ(marks[0], c.test ? 1 : 1 + c.covered) << c.text;
  }
  // Comparisons leading to comparisons, each way on marked where it runs in place.
  std::vector<VMStepKind> kinds;
  const auto chain = PlanOf("if (argument0 < argument1) return argument1; if (argument0 > argument2) return argument2; "
                            "if (argument0 == 5) return \"five\"; return argument0;", &kinds);
  ASSERT_TRUE(chain && chain->InPlaceMarks());
  const uint8_t* marks = chain->InPlaceMarks();
  const VMStep& second = chain->StepAt(chain->Steps()[0].target);
  ASSERT_EQ(marks[chain->Steps()[0].target >> 2], 1);
  EXPECT_EQ(marks[second.next >> 2], 1 + 3);  // argument2, and the first step's two
  const VMStep& third = chain->StepAt(second.target);
  EXPECT_EQ(marks[second.target >> 2], 1);
  EXPECT_EQ(marks[third.next >> 2], 0);  // a string
  EXPECT_EQ(chain->InPlaceArguments(), 3);
  VMPlan_SetEnabled(false);
  EXPECT_EQ(PlanOf("if (argument0 < 2) return argument0; return 1;", &kinds)->InPlaceMarks(), nullptr);
  EXPECT_EQ(PlanOf("return argument0 + argument1 + argument2;", &kinds)->InPlaceMarks(), nullptr);
  VMPlan_SetEnabled(true);
}

}  // namespace

// Indices at the edges of a row, a column and the int range, made by every
// way an access takes its index (a local, a local and a number, an
// expression on the stack, a loop run as a whole): planned and generic
// give the same result, error and leaks.
TEST_F(VMElements, IndicesAtTheEdgesMatchTheGenericHandlers) {
  const char* const bodies[] = {
      // A column just inside and just past a row's width, flat or as a pair.
      "i = 31999.9; a[i] = 1; i = 32000; a[i] = 2; return a[0, 31999] + a[1, 0] * 10;",
      "i = 1; j = 31999; a[i, j] = 3; j = 32000; a[i, j] = 4; return a[1, 31999] + a[2, 0] * 10;",
      // The last row a pair can name in place, and the first past it.
      "i = 67107; a[i, 0] = 5; return a[67107, 0];",
      "i = 67108; a[i, 1] = 6; return a[67108, 1];",
      "i = 67108; j = 2; a[0] = 1; a[i, j] = 7;",
      // Parts between -1 and 0 truncate to 0; -1 itself is the whole variable.
      "a[0] = 2; i = -0.999; a[i] = 8; j = -0.5; return a[j] + a[i, j];",
      "a[0] = 2; i = -1; return a[i];",
      "a[0] = 2; i = -1; j = 0; return a[i, j];",
      // Past the int range, and not a number at all.
      "a[0] = 2; i = 2147483648; return a[i];",
      "a[0] = 2; i = 2147483647; return a[i];",
      "a[0] = 2; i = -2147483649; a[i] = 1;",
      "a[0] = 2; i = power(10, 400); return a[i];",
      "a[0] = 2; i = sqrt(-1); return a[i];",
      // Offsets carrying a part over an edge.
      "a[0] = 2; i = -1.5; a[i + 1] = 3; return a[0] + a[i + 2];",
      "a[0] = 2; i = 31999; a[i + 1] = 9; return a[1, 0] + a[0, i + 1];",
      "a[0] = 2; i = 2147483647; return a[i + 1];",
      // Indices on the stack.
      "a[0] = 1; i = 15999.5; a[i * 2] = 4; a[i * 2 + 1] = 5; return a[31999] + a[i * 2 + 1] * 10;",
      "a[0] = 1; i = 1073741824; return a[i * 2];",
      "a[0] = 1; i = -0.25; a[i * 2] = 6; return a[i * 3];",
      // A loop run as a whole, over a column edge and off the array's end.
      "for (i = 31990; i < 32010; i += 1) a[i] = i; for (i = 31990; i < 32010; i += 1) t += a[i]; return t;",
      "for (i = 0; i < 5; i += 1) a[i] = i; for (i = 0; i < 9; i += 1) t += a[i]; return t;",
      "for (i = 0; i < 5; i += 1) a[i] = i; for (i = 3; i > -3; i -= 1) t += a[i]; return t;",
  };
  InitMathFunctions();
  for (const char* body : bodies) {
    const std::string text = std::string("var a, i, j, t; ") + body;
    VMPlan_SetEnabled(true);
    Outcome planned = Run(text);
    VMPlan_SetEnabled(false);
    Outcome generic = Run(text);
    VMPlan_SetEnabled(true);
    ExpectSameOutcome(text, &planned, &generic);
  }
}

// `v += x` runs its add first and its append only when the add cannot:
// whatever v and x hold, in whatever order, in a local, an instance or a
// global variable, the planned steps give what the generic handlers give.
TEST_F(VMElements, AnAddInFrontOfAnAppendMatchesTheGenericHandlers) {
  const char* const texts[] = {
      "var v, u; v = 1; u = 2; v += u; return v;",
      "var v, u; v = 'a'; u = 'b'; v += u; v += u; return v;",
      "var v, u, i; v = 0; for (i = 0; i < 4; i += 1) { u = i; if (i == 2) { v = string(v); u = 'z'; } v += u; } "
      "return v;",
      "var v, u, i; v = 'a'; for (i = 0; i < 3; i += 1) { u = 'b'; v = v + u; } v = 5; u = 1; v = v + u; return v;",
      "var u; u = 'q'; sv = 'p'; sv += u; u = 'r'; sv += u; return sv;",
      "var u; u = 3; sv = 4; sv += u; sv = 'w'; u = 'y'; sv += u; return sv;",
      "globalvar gv; var u; u = 'k'; gv = 'j'; gv += u; gv = 1; u = 2; gv += u; return gv;",
      "var v, u; v = 1; u = 'b'; v += u; return v;",
      "var v, u; v = 'a'; u = 1; v += u; return v;",
      "var v, u; v[0] = 1; u = 2; v += u; return v;",
      // Right sides of more than a variable: the push of v stands in front.
      "var v, a, i; a[0] = 'x'; a[1] = 2; v = 'p'; v += a[0]; v = 1; i = 1; v += a[i] * 3; return v;",
      "var v, a, i; a[0] = 'x'; a[1] = 2; v = 1; i = 0; v += a[i]; return v;",
      "var s, i; s = ''; for (i = 0; i < 5; i += 1) s += string(i * 2) + ','; return s;",
      "var s, i, a; for (i = 0; i < 4; i += 1) a[i] = i * 0.5; s = 0; for (i = 0; i < 4; i += 1) s += a[i] * a[i]; "
      "return s;",
      "sv = 'n'; sv += string(7) + 'm'; sv = 2; sv += sqrt(16) * 2; return sv;",
  };
  InitMathFunctions();
  InitStringFunctions();
  int addsFirst = 0;
  for (const char* text : texts) {
    std::vector<VMStepKind> kinds;
    ASSERT_TRUE(PlanOf(text, &kinds)) << text;
    for (size_t i = 0; i + 1 < kinds.size(); ++i) {
      addsFirst += (kinds[i] >= kStepArith || kinds[i] == kStepPush) &&
                   (kinds[i + 1] == kStepAppendPush || kinds[i + 1] == kStepAppendAdd);
    }
    ExpectPlannedAsGeneric(text);
  }
  EXPECT_GE(addsFirst, 10);
}

// Element reads and writes of arrays in every place the steps reach them (a
// local, self, a declared global, global.x) and of one they leave alone (an
// argument), in code with and without a loop (variables by slot or by id),
// with one index and two: the planned steps give what the generic handlers
// give on the plain way and on every edge that hands an access back.
TEST_F(VMElements, ElementAccessesOfEveryPlaceMatchTheGenericHandlers) {
  const char* const bodies[] = {
      // Writes that grow the array, reads back, one index and a pair.
      "for (i = 0; i < 4; i += 1) A[i] = i * 2; i = 3; j = 2; A[i, j] = 5; return A[3] + A[i, j] * 10 + A[i - 1];",
      "A[0] = 1; i = 40000; A[i] = 2; j = 8000; i = 1; return A[i, j] + A[i, j + 1];",
      // A row at the end of the index range: columns inside its allocation
      // but past the int range.
      "i = 67108; j = 27000; A[i, j] = 1; j = 27500; A[i, j] = 2; j = 28000; A[i, j] = 3; return A[i, 27500];",
      "i = 67108; j = 27000; A[i, j] = 1; j = 27500; A[i, j] = 2; j = 28000; return A[i, j];",
      // Parts that make no index: a variable never set, text, NaN, too large.
      "A[0] = 1; i = 70000; A[i, u] = 4; return A[0];",
      "A[0] = 1; i = 70000; return A[i, u];",
      "A[0] = 1; j = 'x'; A[j] = 2; return A[0];",
      "A[0] = 1; i = 70000; j = '3'; A[i, j] = 2; return A[0];",
      "A[0] = 1; j = sqrt(-1); A[1, j] = 5; return A[0];",
      "A[0] = 1; j = sqrt(-1); return A[j];",
      "A[0] = 1; i = 2147483648; A[i] = 5; return A[0];",
      "A[0] = 1; i = -2; A[i] = 5; return A[0];",
      "A[0] = 1; i = 70000; A[i, 0] = 5; return A[0];",
      "A[0] = 1; i = 2; return A[i];",
      "A[0] = 1; i = 1; j = 0; return A[i, j];",
      // A negative row part with a column that carries it back into range.
      "A[0] = 1; i = -1; j = 40000; A[i, j] = 6; return A[0, 8000] + A[i, j];",
      // Not an array; an element holding text; a second holder.
      "A = 3; i = 0; return A[i];",
      "A[0] = 'x'; i = 0; A[i] = 2; A[i + 1] = 'y'; return A[i] + A[1];",
      "A[0] = 1; b = A; i = 0; A[i] = 2; b[i] = 3; return A[0] * 10 + b[0];",
      "b[0] = 1; A = b; i = 0; A[i] = 5; return b[0] * 10 + A[0];",
      // Indices computed on the stack.
      "A[0] = 1; i = 35000; A[i * 2] = 3; return A[i * 2] + A[2, 6000];",
      "A[0] = 1; i = -1; A[i * 2] = 3;",
      "A[0] = 1; i = 0.5; return A[i * 2] + A[i * 4];",
      // Loops over the elements, off the end.
      "for (i = 0; i < 5; i += 1) A[i] = i; for (i = 4; i > -3; i -= 1) t += A[i]; return t;",
      "for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) A[i, j] = i + j; for (i = 0; i < 4; i += 1) t += A[i, i];",
  };
  const char* const arrays[] = {"a", "v", "g", "global.h", "argument0"};
  InitMathFunctions();
  for (const char* array : arrays) {
    for (const char* body : bodies) {
      std::string text = std::string("globalvar g; var a, b, i, j, t; A = 0; ") + body;
      for (size_t at; (at = text.find('A')) != std::string::npos;) text.replace(at, 1, array);
      ExpectPlannedAsGeneric(text);
      // Without a loop, the places of self and globals are by id.
      if (text.find("for (") == std::string::npos) ExpectPlannedAsGeneric("t = 0; " + text);
    }
  }
}
// An element read as the right operand of arithmetic whose left operand
// is already on the stack (worked out, or another element), in every place
// of the array, gives what the generic handlers give on every edge that
// hands back (comparisons of the same shapes alongside).
TEST_F(VMElements, ArithmeticOfAValueOnTheStackAndAnElementMatchesTheGenericHandlers) {
  const char* const bodies[] = {
      "for (i = 0; i < 6; i += 1) A[i] = 6 - i; for (i = 0; i < 5; i += 1) if (A[i] > A[i + 1]) t += 1; return t;",
      "for (i = 0; i < 6; i += 1) A[i] = i mod 3; for (i = 0; i < 5; i += 1) if (A[i] == A[i + 1] + 0) t += 1; "
      "return t;",
      "for (i = 0; i < 4; i += 1) A[i] = i + 1; for (i = 0; i < 4; i += 1) t = t * 2 + A[i] * A[3 - i]; return t;",
      "for (i = 0; i < 4; i += 1) A[i] = i + 1; t = 10; for (i = 0; i < 3; i += 1) t = (t + 1) / A[i]; return t;",
      "for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) A[i, j] = i - j; j = 1; "
      "for (i = 0; i < 2; i += 1) t += (i + 1) - A[i, j + 1]; return t;",
      "for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) A[i, j] = i * j; i = 1; "
      "if (i * 2 < A[i + 1, 2]) return 1; return 2;",
      // A division by an element holding 0.
      "A[0] = 0; A[1] = 4; i = 0; t = (i + 3) / A[i]; return t;",
      // Text on either side: on the stack, in the element.
      "A[0] = 'b'; A[1] = 2; i = 0; t = 'a' + A[i]; return t;",
      "A[0] = 1; A[1] = 2; i = 1; t = string(i) + A[i]; return t;",
      "A[0] = 'b'; A[1] = 'a'; i = 0; if (A[i + 1] < A[i]) return 1; return 2;",
      "A[0] = 1; i = 0; if (string(i) == A[i]) return 1; return 2;",
      // Indices out of range, negative, NaN, not a number; no array; a value never set.
      "A[0] = 1; i = 1; t = (i + 1) * A[i]; return t;",
      "A[0] = 1; i = -1; t = (i + 1) * A[i]; return t;",
      "A[0] = 1; i = sqrt(-1); t = (t + 1) * A[i]; return t;",
      "A[0] = 1; i = 'x'; t = (t + 1) * A[i]; return t;",
      "A[0] = 1; i = 0.7; j = -0.5; t = (t + 2) * A[i] + (t + 3) * A[j]; return t;",
      "A = 3; i = 0; t = (i + 1) * A[i]; return t;",
      "A[0] = 1; i = 0; if ((i + 1) > A[u]) return 1; return 2;",
      // NaN on the stack against an element.
      "A[0] = 1; i = 0; if (sqrt(-1) + 0 == A[i]) return 1; if (sqrt(-1) + 0 < A[i]) return 2; return 3;",
      // A read that makes an ownerless shared array the reader's, then writes.
      "b[0] = 1; A = b; b = 0; c = A; i = 0; t = (i + 1) + A[i]; A[i] = 7; return c[0] * 10 + A[0] + t;",
      "b[0] = 1; A = b; i = 0; t = (i + 1) + A[i]; A[i] = 7; b[i] = 8; return b[0] * 10 + A[0] + t;",
  };
  const char* const arrays[] = {"a", "v", "g", "global.h", "argument0"};
  InitMathFunctions();
  InitStringFunctions();
  int joined = 0;
  for (const char* array : arrays) {
    for (const char* body : bodies) {
      std::string text = std::string("globalvar g; var a, b, c, i, j, t; A = 0; t = 0; ") + body;
      for (size_t at; (at = text.find('A')) != std::string::npos;) text.replace(at, 1, array);
      CCode code(text, false);
      ASSERT_TRUE(code.Compile("plan")) << text;
      std::string why;
      const auto info = VM_Verify(*code.Bytecode(), &why);
      ASSERT_TRUE(info) << why;
      const auto plan = VMPlan_Build(*code.Bytecode(), *info);
      for (int32_t pc = 0; pc < code.Bytecode()->Size(); pc += 4) {
        const VMStep& st = plan->StepAt(pc);
        joined += st.kind == kStepElementPush || st.kind == kStepExpr;
      }
      ExpectPlannedAsGeneric(text);
    }
  }
  EXPECT_GE(joined, 50);
}

// Element steps read the array and the index parts straight from the frame's
// slots when all of them are in slots (the row may be the number 0, as in a
// one-index access, the handler then knowing it); any other place (by id in
// code without a loop or locals, a built-in, an argument, a constant column,
// another number row) takes the general way. Each way gives what the generic
// handlers give, on the plain accesses and on every edge that hands back.
TEST_F(VMElements, AccessesInSlotsAndOutsideThemMatchTheGenericHandlers) {
  struct Case {
    const char* text;
    uint8_t inSlots;  // of every element step the program plans
  };
  const Case plans[] = {
      {"var a, i; i = 1; a[i] = 2; return a[i + 1];", kSlotsRowZero},
      {"var a, i, j; i = 1; j = 2; a[i, j] = 3; return a[i - 1, j + 1];", kSlotsRows},
      {"var a, j; j = 2; a[0, j] = 3; return a[0, j - 1];", kSlotsRowZero},
      {"var a, j; j = 2; a[1, j] = 3; return a[1, j - 1];", 0},
      {"var i; i = 1; v[i] = 2; return v[i];", kSlotsRowZero},
      {"var a, i; i = 1; a[i, 0] = 2; return a[i, 3];", 0},
      {"var a; x = 1; a[x] = 2; return a[x];", 0},
      {"v[0] = 1; i = 0; v[i] = 2; return v[i];", 0},
  };
  for (const Case& c : plans) {
    std::vector<VMStepKind> kinds;
    const auto plan = PlanOf(c.text, &kinds);
    ASSERT_TRUE(plan) << c.text;
    int elements = 0;
    for (size_t k = 0; k < kinds.size(); ++k) {
      const VMStep& st = plan->Steps()[k];
      if (st.kind != kStepElementPush && st.kind != kStepElementPop) continue;
      ++elements;
      EXPECT_EQ(st.inSlots, c.inSlots) << c.text;
    }
    EXPECT_GE(elements, 1) << c.text;
  }
  const char* const bodies[] = {
      "A[0] = 1; A[1] = 2; i = 1; A[i + 1] = 3; return A[i] + A[i - 1] * 10 + A[i + 1] * 100;",
      "A[0] = 1; i = 1; j = 2; A[i, j] = 5; A[i, j + 1] = 6; return A[i, j] + A[i - 1, j - 2] * 10;",
      "A[0] = 1; i = 1; j = 2; return A[i, j];",
      "A[0] = 1; i = 1.5; A[i] = 2; j = -0.5; return A[i] + A[j] * 10;",
      "A[0] = 1; i = -0.5; A[i + 1] = 3; return A[i + 1] + A[0];",
      "A[0] = 1; i = -2; return A[i];",
      "A[0] = 1; i = -2; A[i] = 4;",
      "A[0] = 1; i = 'x'; return A[i];",
      "A[0] = 1; i = sqrt(-1); A[i] = 1;",
      "A[0] = 1; i = power(2, 40); return A[i];",
      "A[0] = 1; return A[u];",
      "A[0] = 1; A[u] = 2;",
      "A[0] = 1; i = 0; return A[u, i];",
      "i = 0; return N[i];",
      "i = 0; N[i, i] = 4; return N[0, 0];",
      "A = 3; i = 0; return A[i];",
      "A[0] = 'p'; i = 0; A[i + 1] = 'q'; return A[i] + A[i + 1];",
      "A[0] = 1; B = A; i = 0; A[i] = 2; return B[i] * 10 + A[i];",
      "B[0] = 1; A = B; B = 0; C = A; i = 0; t = A[i]; A[i] = 7; return C[0] * 10 + A[0] + t;",
      "x = 1; A[0] = 4; A[1] = 5; t = A[x]; A[x] = 7; return t + A[1] * 10;",
      "x = 0.5; y = 2; A[x, y] = 4; return A[x, y] + A[0, y];",
      // Row 0 known to the handler: growing the row, past its end, below it, and number rows past it.
      "A[0] = 1; i = 40; A[i] = 2; A[0, i + 1] = 3; return A[i] + A[i - 1] + A[0, i + 1] * 10;",
      "A[0] = 1; i = 3; return A[0, i];",
      "A[0] = 1; i = -1; A[0, i] = 3;",
      "A[0] = 1; i = 31999; A[i] = 3; return A[i] + A[0, i];",
      "A[0] = 1; i = 32000; A[i] = 3;",
      "A[0] = 1; j = 1; A[1, j] = 3; return A[1, j] + A[1, 0] + A[2, j];",
      "A[0] = 1; B = A; j = 1; A[0, j] = 2; return B[0] + A[0, j] * 10;",
  };
  const char* const prefixes[] = {"", "var i, j, t; ", "var i, j, t; for (t = 0; t < 1; t += 1) {} t = 0; "};
  const char* const arrays[] = {"v", "g", "global.h"};
  InitMathFunctions();
  InitStringFunctions();
  for (const char* prefix : prefixes) {
    for (const char* array : arrays) {
      for (const char* body : bodies) {
        std::string text = std::string("globalvar g; t = 0; A = 0; ") + prefix + body;
        for (size_t at; (at = text.find('A')) != std::string::npos;) text.replace(at, 1, array);
        ExpectPlannedAsGeneric(text);
      }
    }
  }
}
