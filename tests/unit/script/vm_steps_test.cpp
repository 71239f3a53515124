// The machine's planned steps against its generic handlers: every program
// runs both ways and must give the same result, the same error and the same
// number of branches (the message pump's clock).
#include <gtest/gtest.h>

#include "unit/world_reset.h"
#include "unit/line_console.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runner/entry.h"
#include "core/instances.h"
#include "core/builtin_vars.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "ds/ds.h"
#include "ds/ds_builtins.h"
#include "script/bind.h"
#include "script/builtin_args.h"
#include "script/builtins_math.h"
#include "script/builtins_string.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/constants.h"
#include "script/convert.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/memory_manager.h"
#include "script/scripts.h"
#include "script/value.h"
#include "script/variable_names.h"
#include "script/variables.h"
#include "script/vm.h"
#include "script/vm_debug.h"
#include "script/vm_internal.h"
#include "script/vm_plan.h"
#include "script/vm_verify.h"
#include "unit/script/plan_of.h"

namespace {

struct Outcome {
  bool ran = false;
  std::string value;  // the result's kind and exact bits, or its text
  std::string error;
  uint64_t branches = 0;
};

// The machine's trace lines land in `text` while it lives; the console and the switch are put back after,
// also when an assertion ends the test early.
struct TraceCapture : LineConsole {
  tagIConsole* saved = g_DebugConsole;
  TraceCapture() {
    g_DebugConsole = this;
    g_TraceVM = true;
  }
  ~TraceCapture() {
    g_TraceVM = false;
    g_DebugConsole = saved;
  }
};

struct LoopCase {
  std::string text;
  bool registers;  // a loop goes round in one step with registers
};

class VMSteps : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    InitMathFunctions();
    InitStringFunctions();
    VM_Init();
  }
  void TearDown() override {
    VMPlan_SetExpressions(true);
    VMPlan_SetEnabled(true);
    WorldTest::TearDown();
  }

  // Scripts the programs may call, compiled afresh for each run.
  std::vector<std::pair<std::string, std::string>> scripts_;
  // The message pump the programs run with.
  bool (*pump_)() = nullptr;

  // The program stopped by an error both ways: the same error, and the same report of the locals; the planned
  // way's report.
  std::string ErrorDumpOfBothWays(const std::string& program) {
    testing::internal::CaptureStdout();
    const Outcome generic = Run(program, false);
    const std::string genericDump = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    const Outcome planned = Run(program, true);
    const std::string plannedDump = testing::internal::GetCapturedStdout();
    EXPECT_EQ(planned.error, generic.error);
    EXPECT_NE(planned.error, "");
    EXPECT_EQ(plannedDump, genericDump);
    return plannedDump;
  }

  // Runs the program with fresh variables (globals and self's) each time.
  Outcome Run(const std::string& text, bool planned) {
    VMPlan_SetEnabled(planned);
    Script_DeleteAll();
    for (const auto& [name, body] : scripts_) {
      auto script = std::make_unique<CScript>(name);
      script->SetText(body);
      Script_AddForTests(std::move(script));
    }
    for (int32_t i = 0; i < Script_Count(); ++i) EXPECT_TRUE(Script_Get(i)->Compile()) << Script_Get(i)->Name();
    GlobalVar_Init();
    g_MathEpsilon = 1e-16;
    CObjInstance self(0, 0, 100001, -1, false);
    Error_ResetForTests();
    CCode code(text, false);
    EXPECT_TRUE(code.Compile("steps")) << text << "\n" << Code_PendingErrorText();
    Outcome o;
    ScriptValue result;
    if (pump_) {
      // Each run starts a pump period afresh, so that both ways pump at the same branches.
      VM_SetMessagePump(nullptr);
      while (VM_BranchCount() % 4096 != 0) Code_CountBranch();
      VM_SetMessagePump(pump_);
    }
    const uint64_t before = VM_BranchCount();
    o.ran = Code_Run(&self, &self, &code, &result);
    o.branches = VM_BranchCount() - before;
    if (Error_Occurred()) o.error = Error_LastText();
    char bits[64];
    if (result.IsString()) {
      o.value = std::string("string ") + result.Text();
    } else if (result.IsArray()) {
      o.value = "array";  // its address tells nothing
    } else {
      uint64_t b;
      std::memcpy(&b, &result.real, 8);
      std::snprintf(bits, sizeof bits, "kind %u bits %016llx", result.kind, static_cast<unsigned long long>(b));
      o.value = bits;
    }
    ScriptValue_Free(&result);
    return o;
  }

  // Planned and generic give one value, each run after `reset` (for built-ins that count their calls).
  void ExpectSameValueEachAfter(void (*reset)(), const char* program) {
    reset();
    const Outcome generic = Run(program, false);
    reset();
    EXPECT_EQ(Run(program, true).value, generic.value) << program;
  }

  void ExpectAgree(const char* program) {
    const Outcome generic = Run(program, false);
    const Outcome planned = Run(program, true);
    EXPECT_EQ(planned.ran, generic.ran) << program;
    EXPECT_EQ(planned.value, generic.value) << program;
    EXPECT_EQ(planned.error, generic.error) << program;
    EXPECT_EQ(planned.branches, generic.branches) << program;
  }
  // And a planned run again leaves as many blocks as the one before (each
  // compiles the scripts afresh).
  // The planned run reports an error holding each of `parts`.
  void ExpectErrorHolds(const char* program, std::initializer_list<const char*> parts) {
    const Outcome o = Run(program, true);
    for (const char* part : parts) EXPECT_NE(o.error.find(part), std::string::npos) << program << "\n" << o.error;
  }

  // Planned and generic both give `expected`: agreeing on a wrong answer fails here.
  void ExpectBothGive(const char* program, double expected) {
    for (const bool planned : {true, false}) {
      EXPECT_EQ(Run(program, planned).value, Run("return " + std::to_string(expected) + ";", true).value) << program;
    }
  }

  // Planned and generic runs agree on each case, and its loop takes registers or not as the case says.
  template <size_t N>
  void ExpectLoopsAgree(const LoopCase (&cases)[N]) {
    for (const LoopCase& c : cases) {
      SCOPED_TRACE(c.text);
      ExpectAgree(c.text.c_str());
      VMPlan_SetEnabled(true);
      EXPECT_EQ(!RegisterLoopsOf(c.text).empty(), c.registers);
    }
  }
  // Planned and generic runs agree on `program`, and the pump (SeeLocals) saw the same each time; g_seen
  // keeps what it saw.
  void ExpectPumpSeesTheSame(const char* program);
  void ExpectAgreeAndKeepNoBlocks(const char* program) {
    ExpectAgree(program);
    const uint32_t before = MemoryManager::LiveBlocks();
    Run(program, true);
    EXPECT_EQ(MemoryManager::LiveBlocks(), before) << program;
  }

  // As above, with every call's locals entry given back.
  void ExpectAgreeAndKeepNoBlocksOrLocals(const char* program) {
    ExpectAgreeAndKeepNoBlocks(program);
    EXPECT_EQ(VM_LocalsInUse(), 0) << program;
  }
};

// Values a statement leaves unused, a join's operands and a call's
// arguments are released through one test in line of what they hold: each
// kind, planned and generic, has each block released once.
TEST_F(VMSteps, UnusedValuesOfEveryKindAreReleasedOnce) {
  scripts_ = {{"same", "return argument0;"}, {"made", "var a; a[1] = 2; return a;"}};
  for (const char* program : {
           "var s; s = \"ab\"; string_upper(s); same(s); same(\"cd\"); return s;",
           "same(2.5); real(\"4\"); return 1;",
           "var a; made(); a = made(); same(a); same(same(a)); return a[1];",
           "var t, u; t = \"x\" + string(3); u = t + t; same(t + u); string_length(t + u); return string_length(u);",
       }) {
    ExpectAgreeAndKeepNoBlocks(program);
  }
}

TEST_F(VMSteps, PlannedAndGenericRunsAgree) {
  const char* const programs[] = {
      // loops: step and test fused, constant and local limits, counting down
      "var i, t; t = 0; for (i = 0; i < 5000; i += 1) t += i; return t;",
      "var i, t; t = 0; for (i = 10; i > 0; i -= 0.5) t += i * 2; return t;",
      "var i, n, t; n = 7; t = 0; for (i = 0; i <= n; i += 1) t += i; return t;",
      "var i, j, t; t = 0; for (i = 0; i < 30; i += 1) for (j = i; j >= 0; j -= 3) t += i - j; return t;",
      "var i, t; i = 0; t = 0; while (i != 12) { i += 1; t = t * 3 + i; } return t;",
      "var i; i = 0; do { i += 2; } until (i >= 9); return i;",
      "var i, t; t = 1; for (i = 0; i < 10; i += 1) { if (i == 7) break; t *= 2; } return t;",
      // the limit stops being a real halfway: the test falls back
      "var i, n, t; n = 5; t = 0; for (i = 0; i < n; i += 1) { t += i; if (i == 3) n = \"x\"; } return t;",
      // the loop variable becomes a string
      "var i, t; t = 0; for (i = 0; i < 3; i += 1) { t += 1; i = \"s\"; } return t;",
      // every comparison, also within the epsilon
      "var a, b; a = 1; b = 1 + 0.00000000000000001; return (a < b) * 1 + (a <= b) * 2 + (a == b) * 4 + (a != b) * 8 + (a >= b) * 16 "
      "+ (a > b) * 32;",
      "var a, b, r; a = 2; b = 3; r = 0; if (a < b) r += 1; if (a <= b) r += 2; if (a == b) r += 4; if (a != b) r += 8; "
      "if (a >= b) r += 16; if (a > b) r += 32; return r;",
      "math_set_epsilon(0.5); var a, r; a = 1; r = 0; if (a == 1.3) r += 1; if (a < 1.4) r += 2; return r;",
      // equality at the epsilon's edge, and of NaN, infinities and -0
      "math_set_epsilon(0.5); var a, r; a = 1; r = 0; if (a == 1.5) r += 1; if (a != 1.5) r += 2; if (a == 0.5) r += 4; "
      "if (a != 0.5) r += 8; if (-0.0 == 0) r += 16; return r + (a == 1.5) * 32 + (a != 1.5) * 64;",
      "var inf, nan, k, r; inf = 1; for (k = 0; k < 31; k += 1) inf *= 10000000000; nan = inf - inf; r = 0; "
      "if (nan == nan) r += 1; if (nan != nan) r += 2; if (inf == inf) r += 4; if (inf != -inf) r += 8; "
      "if (nan != 0) r += 16; k = 0; while (nan != nan && k < 3) k += 1; while (inf != inf && k < 5) k += 10; "
      "return r + (nan == 1) * 32 + (nan != 1) * 64 + (inf == inf) * 128 + k * 1000;",
      // operands of every kind: strings fall back, mixed int and real
      "var a, b; a = \"x\"; b = \"y\"; a = a + b; return a;",
      "var a, b; a = \"ab\"; b = a * 3; return b;",
      "var a; a = 3; return a / 2 + 7 div 2 - (a < 4) + a mod 2;",
      "var a, b, c; a = 0.1; b = 0.2; c = a + b; c -= 0.3; c *= 100000000000000000; return c;",
      "var r, i; r = 0; for (i = 0; i < 100; i += 1) { r = r * 0.5 + i / 3 - 1.25; } return r;",
      // errors inside fused runs
      "var a, b; a = 1; b = 0; return a / b;",
      "var a, b; a = 1; b = 0.00000000001; return a / b;",
      "var a; a = \"s\"; return a - 1;",
      "var a; return a + 1;",
      "var a, b; a = 1; return a < \"z\";",
      // instance and global variables, with globalvar
      "iv = 0; for (ii = 0; ii < 50; ii += 1) { iv += ii; } return iv;",
      "global.g = 2; global.g *= 3; global.h = global.g - 1; return global.g * 10 + global.h;",
      "globalvar gg; gg = 4; gg += 1; return gg;",
      "self.sv = 1.5; sv += self.sv; return sv;",
      "return undefinedvar + 1;",
      "global.s = \"a\"; global.s += \"b\"; return global.s;",
  };
  for (const char* p : programs) ExpectAgree(p);
}

// A variable combined with an element read in one step, and every case
// where that step hands back to the generic handlers.
TEST_F(VMSteps, ArithmeticOnAnElementAgreesAndFallsBack) {
  const char* const programs[] = {
      "var a, i, t; t = 0; for (i = 0; i < 100; i += 1) a[i] = i * 2; for (i = 0; i < 100; i += 1) t += a[i]; return t;",
      "var a, i, t; t = 1000; for (i = 0; i < 10; i += 1) { a[i] = i + 1; t -= a[i]; } return t;",
      "var a, i, t; t = 1; for (i = 0; i < 10; i += 1) { a[i] = 1.5; t *= a[i]; } return t;",
      "var a, i, t; t = 1; for (i = 0; i < 10; i += 1) { a[i] = 2; t /= a[i]; } return t;",
      // the result to the stack, a new destination, a 2-D element, globals and self
      "var a, i, t; a[3] = 4; i = 3; t = 2; return t + a[i] * 2;",
      "var a, i, t, u; a[3] = 4; i = 3; t = 2; u = t - a[i]; return u;",
      "var a, i, j, t; for (i = 0; i < 5; i += 1) for (j = 0; j < 5; j += 1) a[i, j] = i * 10 + j; "
      "t = 0; for (i = 0; i < 5; i += 1) for (j = 0; j < 5; j += 1) t += a[i, j]; return t;",
      "global.ga[2] = 5; global.gt = 1; var i; i = 2; global.gt += global.ga[i]; return global.gt;",
      "sa[1] = 3; st = 4; var i; i = 1; st *= sa[i]; return st;",
      // a while loop whose body ends in the step: it takes the jump, and the
      // branch count passes the pump's 4096
      "var a, i, t; for (i = 0; i < 3000; i += 1) a[i] = i; i = 0; t = 0; while (i < 3000) { i += 1; t += a[i - 1]; } "
      "return t;",
      "var a, i, t; a[0] = 1; i = 0; t = 0; while (t < 5000) t += a[i]; return t;",
      // falls back: division by zero, a string element, a string or unset
      // operand, a missing element, an index past the row, not an array,
      // a string destination, a shared array read by its non-owner
      "var a, i, t; a[0] = 0; i = 0; t = 1; t /= a[i]; return t;",
      "var a, i, t; a[0] = \"x\"; i = 0; t = \"y\"; t += a[i]; return t;",
      "var a, i, t; a[0] = \"x\"; i = 0; t = 1; t += a[i]; return t;",
      "var a, i, t; a[0] = 2; i = 0; t = \"s\"; t *= a[i]; return t;",
      "var a, i, t; a[0] = 2; i = 0; t += a[i]; return t;",
      "var a, i, t; a[0] = 2; i = 5; t = 1; t += a[i]; return t;",
      "var a, i, t; a[0] = 2; i = 0; t = 1; t += a[i, 3]; return t;",
      "var a, i, t; a = 3; i = 0; t = 1; t += a[i]; return t;",
      "var a, i, t; a[0] = 1; i = -1; t = 1; t += a[i]; return t;",
      "var a, i, t, u; a[0] = 2; i = 0; t = 1; u = \"s\"; u = t + a[i]; return u;",
      "var a, b, i, t; a[0] = 2; b = a; i = 0; t = 1; t += b[i]; b[i] = 5; return t * 10 + a[0] + b[0];",
      "var a, i, t; i = 0; t = 1; t += a[i]; return t;",
  };
  for (const char* p : programs) ExpectAgree(p);
}

// Element writes the step makes itself: the value an arithmetic result,
// the array growing in rows and columns, and every case handed back.
TEST_F(VMSteps, IndicesOfAVariablePlusOrMinusANumberAgreeAndFallBack) {
  const char* const programs[] = {
      // compare and swap of neighbours, both ways round
      "var a, i, j, t, n; n = 40; for (i = 0; i < n; i += 1) a[i] = (i * 37) mod 23; "
      "for (i = 0; i < n - 1; i += 1) for (j = 0; j < n - 1 - i; j += 1) if (a[j] > a[j + 1]) "
      "{ t = a[j]; a[j] = a[j + 1]; a[j + 1] = t; } return a[0] + a[39] * 100 + a[20] * 10000;",
      "var a, i, s; for (i = 0; i < 30; i += 1) a[i] = i * i; s = 0; "
      "for (i = 1; i < 29; i += 1) s += a[i - 1] - 2 * a[i] + a[i + 1]; return s;",
      // two indices, each with its own offset; offsets at the ends of the small range and past it
      "var h, i, j, s; for (i = 0; i < 12; i += 1) for (j = 0; j < 12; j += 1) h[i, j] = i * 12 + j; s = 0; "
      "for (i = 1; i < 11; i += 1) for (j = 1; j < 11; j += 1) s += h[i - 1, j + 1] * h[i + 1, j - 1]; return s;",
      "var a, i; for (i = 0; i < 300; i += 1) a[i] = i; i = 130; return a[i + 127] + a[i - 128] + a[i + 128] + a[i - 129];",
      // fractional and huge variables, negative results, strings and unset variables
      "var a, i; a[0] = 5; a[1] = 6; i = 0.75; return a[i + 1] + a[i - 0];",
      "var a, i, t; a[0] = 5; i = 0; t = a[i - 1]; return 7;",
      "var a, i; a[0] = 5; i = 0; a[i - 1] = 3; return a[0];",
      "var a, i; a[0] = 5; i = 2147483647; return a[i + 1];",
      "var a, i; a[0] = 5; i = \"1\"; return a[i + 1];",
      "var a, i; a[0] = 5; return a[i + 1];",
      "var a, i, j; a[0, 0] = 1; i = 0; j = 31999; a[i + 1, j + 1] = 7; return a[2, 0] + array_height_2d(a);",
  };
  for (const char* p : programs) ExpectAgree(p);
}

TEST_F(VMSteps, ElementWritesAgreeAndFallBack) {
  const char* const programs[] = {
      "var a, i; for (i = 0; i < 3000; i += 1) a[i] = i * 2; return a[2999] + a[17] + array_length_1d(a);",
      "var a, i; for (i = 0; i < 100; i += 1) a[i] = i - 0.5; return a[99] + a[0];",
      "var a, i, j; for (i = 0; i < 40; i += 1) for (j = 0; j < 50; j += 1) a[i, j] = i + j; "
      "return a[39, 49] + a[7, 3] + array_height_2d(a) * 1000 + array_length_2d(a, 39) * 100000;",
      "var a, i, j; for (i = 39; i >= 0; i -= 1) for (j = 0; j < 50; j += 7) a[i, j] = j / (i + 1); "
      "return a[0, 49] + a[39, 7] + array_height_2d(a) + array_length_2d(a, 5);",
      "var a, i, k; k = 3; for (i = 0; i < 20; i += 1) a[i] = k / i; return a[1];",
      "global.ga[0] = 1; var i; for (i = 1; i < 50; i += 1) global.ga[i] = global.ga[i - 1] + i; return global.ga[49];",
      "var i; for (i = 0; i < 50; i += 1) sa[i] = i * i; return sa[49];",
      // the row index reaching into the next rows, and a gap of real zeros
      "var a, i; i = 32005; a[0, i] = 4 + 1; i = 10; a[i] = i * 3; return a[1, 5] + a[10] + a[9];",
      // a negative column taking from the row before, the last rows a flat
      // index reaches, and the first it cannot
      "var a, i, j, t; a[0, 31999] = 3; i = 1; j = -1; t = 1; t += a[i, j]; a[i, j] = t * 2; return a[0, 31999];",
      "var a, i, j; i = 67107; j = 31999; a[i, j] = i + j; i = 67108; j = 2; a[i, j] = i - j; "
      "return a[67108, 2] + a[67107, 31999] + array_height_2d(a);",
      "var a, i, j; a[0] = 1; i = 67110; j = 0; a[i, j] = i + j; return array_height_2d(a);",
      // falls back: a string operand, an unset one, a string element
      // overwritten, a shared array written by a non-owner, a bad index,
      // a string or real variable becoming an array
      "var a, i, s; s = \"x\"; i = 0; a[i] = s + 1; return a[0];",
      "var a, i, s; i = 0; a[i] = s * 2; return a[0];",
      "var a, i, s; a[0] = \"t\"; s = 2; i = 0; a[i] = s * 2; return a[0];",
      "var a, b, i, s; a[0] = 1; b = a; s = 3; i = 0; b[i] = s + 1; return a[0] * 10 + b[0];",
      "var a, b, i, s; a[0] = 1; b = a; s = 3; i = 0; a[i] = s + 1; return a[0] * 10 + b[0];",
      "var a, i, s; a[0] = 1; s = 3; i = -1; a[i, 2] = s + 1; return a[0];",
      "var a, i, s; a[0] = 1; s = 3; i = -2; a[i] = s - 1; return a[0];",
      "var a, i, s; a = \"str\"; s = 3; i = 2; a[i] = s + 1; return a[2] + a[0];",
      "var a, i, s; a = 7; s = 3; i = 2; a[i] = s / 0; return a[2];",
      "var a, i; i = 0; a[i] = q + 1; return a[0];",
      // an element stepped by a number where it lies: a sub, a shared array, a string element met halfway
      "var a, i, t; for (i = 0; i < 9; i += 1) a[i] = i; t = 0; for (i = 0; i < 9; i += 1) { a[i] -= 2; t = a[i] * 3 + t; } return t * 100 + a[8];",
      "var a, b, i; for (i = 0; i < 9; i += 1) a[i] = i; b = a; for (i = 0; i < 9; i += 1) b[i] += 0.5; return a[3] * 100 + b[3];",
      "var a, i, t; for (i = 0; i < 9; i += 1) a[i] = i; a[4] = \"s\"; t = 0; for (i = 0; i < 9; i += 1) { t += 1; a[i] += 1; } return a[3] + t;",
  };
  for (const char* p : programs) ExpectAgree(p);
}

TEST_F(VMSteps, EveryArithmeticShapeAgreesAndFallsBack) {
  // Each class of operand on either side (the stack, a constant, a local,
  // an instance variable plain and through self, a global), each operation
  // and each destination: the dispatch inlines some of these shapes and
  // calls out for the others. Reals take the fast way; a string, a divisor
  // of 0 and a variable never set send the step back to the generic
  // handlers, which must find the stack and position as the step found them.
  // x and y are built-in variables, read and written through their getters
  // and setters.
  const char* const lefts[] = {"(a * 1)", "2.5", "a", "v", "self.v", "global.g", "x"};
  const char* const rights[] = {"(b * 1)", "1.5", "b", "w", "self.w", "global.h", "self.y"};
  const char* const values[] = {"7", "3", "\"s\"", "4", "undefined"};
  const char* const others[] = {"2", "3", "2", "0", "2"};
  const char* const arithmetic[] = {"+", "-", "*", "/"};
  const char* const comparisons[] = {"<", "<=", "==", "!=", ">=", ">"};
  for (size_t k = 0; k < std::size(values); ++k) {
    // "undefined": the left variables are never set.
    const std::string left = values[k] == std::string("undefined") ? "" : values[k];
    const std::string set =
        (left.empty() ? std::string() : "a = " + left + "; v = " + left + "; global.g = " + left + "; x = " + left + "; ") +
        "b = " + others[k] + "; w = " + others[k] + "; global.h = " + others[k] + "; y = " + others[k] + "; ";
    const std::string prelude = "var a, b, t, r; " + set;
    for (const char* l : lefts) {
      for (const char* r : rights) {
        const std::string e = std::string(l) + " OP " + r;
        auto with = [&](const std::string& text, const char* op) {
          std::string out = text;
          out.replace(out.find("OP"), 2, op);
          return out;
        };
        for (const char* op : arithmetic) {
          for (const std::string& body : {"return " + e + ";", "t = " + e + "; return t;", "u = " + e + "; return u;",
                                          "global.k = " + e + "; return global.k;", "hspeed = " + e + "; return speed;"}) {
            ExpectAgree((prelude + with(body, op)).c_str());
          }
        }
        for (const char* op : comparisons) {
          // Stored, a truth is 0 or 1 in each destination; one holding a string is the generic handlers' to free.
          for (const std::string& body : {"return " + e + ";", "r = 0; if (" + e + ") r = 1; else r = 2; return r;",
                                          "t = " + e + "; return t;", "u = " + e + "; return u;",
                                          "global.k = " + e + "; return global.k;", "hspeed = " + e + "; return speed;",
                                          "t = \"old\"; t = " + e + "; return t;",
                                          "r = 1; if (r) t = " + e + "; else t = 5; return t;",
                                          "t = !(" + e + "); return t;", "u = -(" + e + "); return u;"}) {
            ExpectAgree((prelude + with(body, op)).c_str());
          }
        }
      }
    }
  }
  // Agreeing on a wrong answer fails here: shapes of each kind, with their values.
  const std::pair<const char*, double> anchors[] = {
      {"var a, b; a = 7; b = 2; return a - b;", 5},            // local, local to the stack: inlined
      {"var a, b; a = 7; b = 2; return a < b;", 0},            // a comparison left on the stack: called
      {"v = 7; w = 2; u = v * w; return u;", 14},              // instance variables: inlined
      {"var b; v = 7; b = 2; u = v / b; return u;", 3.5},      // a variable and a local: called
      {"global.h = 2; global.k = 3 - global.h; return global.k;", 1},  // a constant on the left: called
      {"var a, r; a = 4; r = 0; if (2.5 >= a) r = 1; else r = 2; return r;", 2},
      {"var a, b, t; a = 7; b = 2; t = a > b; return t;", 1},  // a comparison stored: popped by a store step
      {"var b; v = 2; b = 2; u = v <= b; return u;", 1},
      {"u = \"s\"; v = 1; w = 2; u = v == w; return u;", 0},
  };
  for (const auto& [program, expected] : anchors) {
    EXPECT_EQ(Run(program, true).value, Run("return " + std::to_string(expected) + ";", true).value) << program;
  }
  // A truth negated (all bits set) or inverted before its store, each op its own step: only a comparison's
  // truth is popped by the store's step.
  VMPlan_SetExpressions(false);
  for (const char* program : {"var a, b, t; a = 1; b = 2; t = -(a < b); return t;",
                              "var a, b, t; a = 1; b = 2; t = !(a < b); return t;",
                              "var a, b, t; a = 3; b = 2; t = a < b; return t;", "v = 2; w = 2; u = -(v >= w); return u;"})
    ExpectAgree(program);
}

// Bitwise operations of two ints on either side of each place, into each
// destination; values past the int range, strings and variables never set
// send the step back to the generic handlers.
TEST_F(VMSteps, BitwiseOperationsOfIntsAgreeAndFallBack) {
  const char* const lefts[] = {"(a + 0)", "a", "v", "global.g", "x", "1000"};
  const char* const rights[] = {"(b + 0)", "b", "w", "self.w", "3"};
  const char* const values[] = {"1234567", "-77", "3000000000", "\"s\"", "undefined", "2.75"};
  const char* const others[] = {"5", "33", "2", "1", "4", "-1.5"};
  const char* const ops[] = {"&", "|", "^", "<<", ">>"};
  for (size_t k = 0; k < std::size(values); ++k) {
    const std::string left = values[k] == std::string("undefined") ? "" : values[k];
    const std::string set =
        (left.empty() ? std::string() : "a = " + left + "; v = " + left + "; global.g = " + left + "; x = " + left + "; ") +
        "b = " + others[k] + "; w = " + others[k] + "; ";
    const std::string prelude = "var a, b, t; " + set;
    for (const char* l : lefts) {
      for (const char* r : rights) {
        for (const char* op : ops) {
          const std::string e = std::string(l) + " " + op + " " + r;
          for (const std::string& body :
               {"return " + e + ";", "t = " + e + "; return t;", "u = " + e + "; return u;", "x = " + e + "; return x;",
                "t = (" + e + ") ^ (" + e + " << 1); return t;", "h[" + e + " & 7] = 9; return h[1] + h[5];"}) {
            ExpectAgree((prelude + body).c_str());
          }
        }
      }
    }
  }
  // A sum or a variable turned into an int as an index, in and out of range.
  for (const char* value : {"3", "-3", "3000000000", "-3000000000", "\"s\""}) {
    for (const char* index : {"(a + b)", "(a * b)", "a", "(a + b) & 3"}) {
      const std::string program =
          std::string("var a, b; b = 1; h[0] = 5; h[4] = 6; a = ") + value + "; h[" + index + "] = 2; return h[" + index + "];";
      ExpectAgreeAndKeepNoBlocks(program.c_str());
    }
  }
  // and, or and xor of reals and ints mixed: in the int range, past it, with a fraction.
  for (const char* program : {
           "var k, c; k = 1234567; c = 0; while (k != 0) { k &= k - 1; c += 1; } return c;",
           "var a; a = 2.75; return (a & 3) + (a | 8) * 10 + (-a ^ 1) * 100;",
           "var a; a = 3000000000; return (a & $FFFFFFFF) + (a | 1) + (a ^ 7.5);",
           "var a, b; a = -2147483648; b = 2147483647.5; return (a | b) + (b & 5) * 10;",
           "h = 5; h ^= h >> 1; h |= 1; hx = h & 6.5; return h * 10 + hx;",
           "var a; a = \"s\"; return a & 1;",
       }) {
    ExpectAgree(program);
  }
  // Agreeing on a wrong answer fails here.
  const std::pair<const char*, double> anchors[] = {
      {"var k, c; k = 1234567; c = 0; while (k != 0) { k &= k - 1; c += 1; } return c;", 11},
      {"var a; a = 2.75; return (a & 3) + (a | 8) * 10 + (-a ^ 1) * 100;", 2},
      {"var a; a = 3000000000; return a & $FFFFFFFF;", 2147483647},
      {"var a; a = 316050594; a = (a ^ (a << 13)) & $7FFFFFFF; return a;", 1128451234},
      {"var a; a = 1700496034; a ^= a >> 17; return a;", 1700507663},
      {"var a, b; a = 12; b = 10; return (a & b) * 100 + (a | b) * 10 + (a ^ b);", 946},
      {"var a, b; a = -8; b = 1; return (a >> 1) + (b << 31);", 2147483644},
      {"var a, t; a = 5; t = a << 33; return t;", 10},
      {"var a; a = 3000000000; return a & 255;", 255},
  };
  for (const auto& [program, expected] : anchors) {
    char want[64];
    std::snprintf(want, sizeof want, "return %.17g;", expected);
    EXPECT_EQ(Run(program, true).value, Run(want, true).value) << program;
  }
}

TEST_F(VMSteps, BuiltInVariablesOfSelfAgree) {
  // Read and written whole through their getters and setters, whose side
  // effects must be the generic way's; elements, read-only variables and
  // values the getters refuse go back to the generic handlers.
  const char* const programs[] = {
      "x = 3; y = x + 2; x += y; return x * 100 + y;",
      "hspeed = 3; vspeed = 4; return speed * 1000 + direction;",
      "speed = 2; direction = 90; return hspeed * 10 + vspeed;",
      "x = -1; hspeed = -2; if ((x < 0 && hspeed < 0) || (x > 614 && hspeed > 0)) hspeed = -hspeed; return hspeed;",
      "var i; for (i = 0; i < 20; i += 1) { x += hspeed + 1; if (x > 10) x = 0; } return x;",
      "image_single = 3; return image_single * 10 + image_speed;",
      "x = \"s\"; return x;",
      "x = 2.75; return x;",
      "id = 5; return id;",
      "object_index += 1; return object_index;",
      "var a; a[2] = 7; x = 2; return a[x];",
      "alarm[1] = 4; alarm[1] -= 1; return alarm[1] + alarm;",
      "var t; t = 0; while (x < 5) { x += 1; t += x; } return t;",
      // an element's arithmetic planned onto the stack, then the setter's pop (a refused one too)
      "var a, i; a[1] = 3; i = 1; x = 2; x += a[i]; return x;",
      "var a, i; a[1] = 3; i = 1; id += a[i]; return id;",
  };
  for (const char* p : programs) ExpectAgree(p);
  EXPECT_EQ(Run("hspeed = 3; vspeed = 4; return speed;", true).value, Run("return 5;", true).value);
  EXPECT_EQ(Run("x = 2.75; return x;", true).value, Run("return 2.75;", true).value);
  const Outcome readOnly = Run("id = 5; return id;", true);
  EXPECT_NE(readOnly.error.find("read only variable?"), std::string::npos) << readOnly.error;
}

TEST_F(VMSteps, LogicOfComparisonsGivesTheTruthTable) {
  // && || ^^ of two comparisons take a short way; `and` of numbers the
  // general one. Both must give the same table.
  for (int p = 0; p < 2; ++p) {
    for (int q = 0; q < 2; ++q) {
      const std::string set = "var a, b; a = " + std::to_string(p) + "; b = " + std::to_string(q) + "; ";
      const struct {
        const char* op;
        const char* numbers;
        int expected;
      } cases[] = {{"&&", "and", p & q}, {"||", "or", p | q}, {"^^", "xor", p ^ q}};
      for (const auto& c : cases) {
        const std::string compared = set + "return (a > 0.5) " + c.op + " (b > 0.5);";
        const std::string numbers = set + "return a " + c.numbers + " b;";
        SCOPED_TRACE(compared);
        const Outcome o = Run(compared, true);
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.value, Run("return " + std::to_string(c.expected) + ";", true).value);
        EXPECT_EQ(o.value, Run(numbers, true).value);
      }
    }
  }
}

// An element compared with a variable or a number straight into a branch,
// the element on either side: every comparison, every place of the other
// side, and each kind of value that hands back to the generic handlers.
TEST_F(VMSteps, ElementsComparedIntoABranchAgreeAndFallBack) {
  const char* const elements[] = {"a[i]", "a[i + 1]", "sa[i]", "global.ga[i]", "g2[1, i]"};
  const char* const others[] = {"b", "w", "global.h", "2", "2.5", "x", "(b * 1)", "undefv"};
  // Each element holds the value; i = 9 reads past the rows' ends.
  const char* const values[] = {"2", "2.05", "-1", "\"s\"", "i = 9; 2",
                                "(power(10, 300) * power(10, 300) - power(10, 300) * power(10, 300))"};
  const char* const comparisons[] = {"<", "<=", "==", "!=", ">=", ">"};
  const char* const shapes[] = {"if (L OP R) r = 1; else r = 2; return r;",
                                "for (k = 0; k < 3; k += 1) { if (L OP R) r += k + 1; else r -= 1; } return r;"};
  for (const char* value : values) {
    std::string v = value, index = "i = 0; ";
    if (const size_t semi = v.find("; "); semi != std::string::npos) {
      index = v.substr(0, semi + 2);
      v = v.substr(semi + 2);
    }
    // Within the epsilon, 2.05 is 2 one way round as much as the other.
    const std::string set = std::string(v == "2.05" ? "math_set_epsilon(0.1); " : "") +
                            "var a, b, i, k, r; r = 0; b = 2; w = 2; global.h = 2; x = 2; a[0] = " + v +
                            "; a[1] = " + v + "; sa[0] = " + v + "; global.ga[0] = " + v + "; g2[1, 0] = " + v +
                            "; " + index;
    for (const char* element : elements) {
      for (const char* other : others) {
        for (const char* op : comparisons) {
          for (const char* shape : shapes) {
            for (const bool elementFirst : {true, false}) {
              std::string body = shape;
              body.replace(body.find('L'), 1, elementFirst ? element : other);
              body.replace(body.find("OP"), 2, op);
              body.replace(body.find('R'), 1, elementFirst ? other : element);
              ExpectAgree((set + body).c_str());
            }
          }
        }
      }
    }
  }
  // Arguments on the other side, inside and past their count.
  scripts_ = {{"sel", "var a, i; a[0] = 2; a[1] = 3; i = 0; if (a[i] < argument0) return 1; if (argument1 >= a[i + 1]) "
                      "return 2; if (argument2 == a[i]) return 3; return 4;"}};
  for (const char* args : {"5", "1, 3", "1, 1, 2", "1, 1", "1, \"s\"", "\"s\""}) {
    ExpectAgree((std::string("return sel(") + args + ");").c_str());
  }
  scripts_.clear();
  const char* const programs[] = {
      // the element's array shared: the read leaves the copy on write as the generic read does
      "var a, c, i, r; a[0] = 1; c = a; i = 0; r = 0; if (c[i] < 2) c[i] = 5; return a[0] * 10 + c[0];",
      "var a, c, i, r; a[0] = 1; c = a; i = 0; r = 0; if (2 > c[i]) a[i] = 5; return a[0] * 10 + c[0];",
      // a string on both sides, a string element against a number, an array not set
      "var a, i, s; a[0] = \"b\"; s = \"c\"; i = 0; if (a[i] < s) return 1; return 2;",
      "var a, i; a[0] = \"b\"; i = 0; if (a[i] < 3) return 1; return 2;",
      "var a, i; i = 0; if (a[i] < 3) return 1; return 2;",
      "var a, i; a = 4; i = 0; if (3 < a[i]) return 1; return 2;",
      // insertion sort's inner test, past the pump's 4096 branches
      "var a, n, i, j, v; n = 120; for (i = 0; i < n; i += 1) a[i] = (i * 7919) mod 101; for (i = 1; i < n; i += 1) "
      "{ v = a[i]; j = i - 1; while (j >= 0) { if (a[j] <= v) break; a[j + 1] = a[j]; j -= 1; } a[j + 1] = v; } "
      "return a[0] + a[60] * 1000 + a[119] * 1000000;",
  };
  for (const char* p : programs) ExpectAgree(p);
  // Agreeing on a wrong answer fails here: both sides, and the epsilon.
  const std::pair<const char*, double> anchors[] = {
      {"var a, i, r; a[0] = 1; a[1] = 3; i = 0; r = 0; if (a[i] < 2) r += 1; if (2 < a[i + 1]) r += 10; "
       "if (a[i + 1] >= 3) r += 100; if (3 >= a[i]) r += 1000; if (a[i] > 1) r += 10000; return r;", 1111},
      {"math_set_epsilon(0.1); var a, i, r; a[0] = 2.05; i = 0; r = 0; if (a[i] == 2) r += 1; if (2 < a[i]) r += 10; "
       "if (a[i] <= 2) r += 100; return r;", 101},
  };
  for (const auto& [program, expected] : anchors) ExpectBothGive(program, expected);
}

// < and >= at the epsilon's edge either side and for NaN, infinities and -0: into a branch, as a truth in an
// expression, and as the test of a loop and of a while loop going round in registers.
TEST_F(VMSteps, LessAndAtLeastAtTheEdgesAgreeInEveryStep) {
  const char* const epsilons[] = {"", "math_set_epsilon(0.5); ", "math_set_epsilon(0); "};
  const char* const pairs[][2] = {{"1", "1.5"}, {"1.5", "1"}, {"1", "1"},     {"0", "-0.0"},    {"1", "1.0000000000000002"},
                                  {"nan", "1"}, {"1", "nan"}, {"nan", "nan"}, {"inf", "-inf"}, {"-inf", "inf"},
                                  {"inf", "inf"}};
  for (const char* epsilon : epsilons) {
    for (const auto& [a, b] : pairs) {
      const std::string program =
          std::string(epsilon) +
          "var inf, nan, k, a, b, i, r; inf = 1; for (k = 0; k < 31; k += 1) inf *= 10000000000; nan = inf - inf; "
          "a = " + a + "; b = " + b + "; r = 0; if (a < b) r += 1; if (a >= b) r += 2; r += (a < b) * 4 + (a >= b) * 8; "
          "k = 0; for (i = a - 2; i < b; i += 1) { k = k + 1; if (k >= 5) i = nan; } r += k * 16; "
          "k = 0; for (i = b + 2; i >= a; i -= 1) { k = k + 1; if (k >= 5) i = nan; } r += k * 256; "
          "k = 0; i = a - 2; while (i < b) { k = k + 1; i = i + 1; if (k >= 5) i = nan; } r += k * 4096; "
          "k = 0; i = b + 2; while (i >= a) { k = k + 1; i = i - 1; if (k >= 5) i = nan; } return r + k * 65536;";
      SCOPED_TRACE(program);
      ExpectAgree(program.c_str());
    }
  }
  // Agreeing on a wrong answer fails here: 1 < 1.5 and 3 rounds of each loop; the edge of the epsilon.
  ExpectBothGive("var a, b, i, k, r; a = 1; b = 1.5; r = (a < b) + (a >= b) * 2; k = 0; for (i = a - 2; i < b; i += 1) "
                 "k = k + 1; r += k * 10; k = 0; for (i = b + 2; i >= a; i -= 1) k = k + 1; return r + k * 100;",
                 1 + 30 + 300);
  ExpectBothGive("math_set_epsilon(0.5); var a, b; a = 1; b = 1.5; return (a < b) + (a >= b) * 2 + (b < a) * 4 + "
                 "(b >= a) * 8;", 2 + 8);
}

// && || ^^ of comparisons evaluate both sides, in an expression step or in
// the steps of each part. Every comparison, every place of an operand,
// values of each kind.
TEST_F(VMSteps, ComparisonsJoinedByLogicAgreeAndFallBack) {
  const char* const rights[] = {"b", "w", "global.h", "2", "x", "(b * 1)"};
  const char* const values[] = {"1", "2", "2.5", "\"s\"", "undefined",
                                "(power(10, 300) * power(10, 300) - power(10, 300) * power(10, 300))"};
  const char* const comparisons[] = {"<", "<=", "==", "!=", ">=", ">"};
  const char* const logic[] = {"&&", "||", "^^"};
  const char* const chains[] = {"(k > 0) LOG (a OP R)", "(a OP R) LOG (k < 2) LOG (R OP a) LOG (k != 1)"};
  const char* const shapes[] = {"return E;", "if (E) r = 1; else r = 2; return r;",
                                "for (k = 0; k < 3; k += 1) if (E) r += k + 1; return r;"};
  for (const char* value : values) {
    const std::string set = std::string("var a, b, k, r; r = 0; k = 1; b = 2; w = 2; global.h = 2; x = 2; ") +
                            (value == std::string("undefined") ? "" : std::string("a = ") + value + "; ");
    for (const char* right : rights) {
      for (const char* op : comparisons) {
        for (const char* log : logic) {
          for (const char* chain : chains) {
            std::string e = chain;
            for (size_t at; (at = e.find("LOG")) != std::string::npos;) e.replace(at, 3, log);
            for (size_t at; (at = e.find("OP")) != std::string::npos;) e.replace(at, 2, op);
            for (size_t at; (at = e.find('R')) != std::string::npos;) e.replace(at, 1, right);
            for (const char* shape : shapes) {
              std::string body = shape;
              body.replace(body.find('E'), 1, e);
              ExpectAgree((set + body).c_str());
            }
          }
        }
      }
    }
  }
  const char* const programs[] = {
      // strings compared, joined with the truth below
      "var s, t; s = \"a\"; t = \"b\"; return (s < t) && (t <= s);",
      "var s, t, r; s = \"a\"; t = \"b\"; r = 0; if (s != t || s == t) r = 1; return r;",
      // the truth below from a number, a conversion and a not
      "var a, b; a = 1; b = 2; return 3 && a < b;",
      "var a, b, c; a = 1; b = 2; c = 0.7; return c && a < b;",
      "var a, b, c; a = 1; b = 2; c = 0.2; return !c ^^ a >= b;",
      // the bounds test of a grid walk, past the pump's 4096 branches
      "var i, j, w, n; w = 9; n = 0; for (i = -2; i < 40; i += 1) for (j = -3; j < 40; j += 1) if (i >= 0 && i < w && j >= 0 && j < w) n += 1; return n;",
  };
  for (const char* p : programs) ExpectAgree(p);
  // Agreeing on a wrong answer fails here.
  const std::pair<const char*, double> anchors[] = {
      {"var a, b, r; a = 1; b = 2; r = 0; if (a < b && b > a) r += 1; if (a > b || b < a) r += 10; "
       "if (a < b ^^ b > a) r += 100; if (a < b ^^ b < a) r += 1000; return r + (a == 1 && b == 2) * 10000;", 11001},
      {"var i, j, w, n; w = 9; n = 0; for (i = -2; i < 40; i += 1) for (j = -3; j < 40; j += 1) "
       "if (i >= 0 && i < w && j >= 0 && j < w) n += 1; return n;", 81},
  };
  for (const auto& [program, expected] : anchors) ExpectBothGive(program, expected);
}

// Truths of values (conv.v.b, maybe not.b) joined by && || ^^ with the truth
// below, into a branch or onto the stack: every kind of value, and a value
// that is no real halfway through a loop.
TEST_F(VMSteps, TruthsOfValuesJoinedByLogicAgreeAndFallBack) {
  const char* const values[] = {"0", "0.5", "0.6", "-1", "\"s\"", "undefined", "a[1]", "a[7]",
                                "(power(10, 300) * power(10, 300) - power(10, 300) * power(10, 300))"};
  const char* const shapes[] = {
      "if (!k && b || !a[1] ^^ k) r = 1; else r = 2; return r;",
      "r = (k > 1) && k; return r;",
      "r = !b || !k && (k != 3); return r;",
      "var i; for (i = 0; i < 5000; i += 1) { if (i == 4000) k = \"x\"; if (b && !k) r += 1; } return r;",
      // a negated truth as a value of a loop's run: NaN's truth is false, so its negation true
      "var i; for (i = 0; i < 3; i += 1) { a[i + 2] = (!k && !a[i]) * 3 + i; r += !a[i + 2] * 2; } return r;",
  };
  for (const char* value : values) {
    const std::string set = std::string("var a, b, k, r; a[1] = 1; b = 1; r = 0; ") +
                            (value == std::string("undefined") ? "" : std::string("k = ") + value + "; ");
    for (const char* shape : shapes) ExpectAgree((set + shape).c_str());
  }
  ExpectBothGive("var a, b, c, r; a = 0; b = 1; c = 0.7; r = 0; if (!a && b) r += 1; if (!b || c) r += 10; "
                 "if (!c ^^ !a) r += 100; return r + (!a && !b) * 1000 + (a || c) * 10000;", 10111);
  // There each negated truth is one op.
  VMPlan_SetEnabled(true);
  int32_t size = 0;
  const auto plan = PlanOfProgram(std::string("var a, b, k, r; ") + shapes[4], &size);
  ASSERT_TRUE(plan);
  int untrue = 0, nots = 0;
  for (const VMExprOp* o : ExpressionStepsOf(*plan, size)) {
    for (; o->code != kExDone && o->code != kExBranch && o->code != kExStore && o->code != kExPush &&
           (o->code < kExLoopR || o->code > kExLoopRLast); ++o) {
      untrue += o->code == kExUntrue;
      nots += o->code == kExBNot;
    }
  }
  EXPECT_GE(untrue, 3);
  EXPECT_EQ(nots, 0);
}

// An element compared with a variable or a number, on either side, or its
// truth, into a branch: the element's step and the comparison's agree with
// the generic handlers on reals, strings, undefined and missing elements.
TEST_F(VMSteps, AnElementComparedIntoABranchAgreesWithTheGenericHandlers) {
  const char* const shapes[] = {
      "if (a[i] < b) return 1; return 2;", "if (b < a[i]) return 1; return 2;",
      "if (a[i + 1] >= 3) return 1; return 2;", "if (3 >= a[i, 2]) return 1; return 2;",
      "if (3 != a[i]) return 1; return 2;", "if (a[i]) return 1; return 2;", "if (!a[i + 1]) return 1; return 2;",
      "for (i = 0; i < 4; i += 1) if (!a[i]) n += 1; return n;",
  };
  const char* const values[] = {"2.5", "0.6", "3", "\"s\"", "undefined"};
  for (const char* shape : shapes) {
    for (const char* value : values) {
      const std::string set = std::string("var a, b, i, n; i = 0; n = 0; b = 2.5; a[3] = 0; a[1, 2] = 1; ") +
                              (value == std::string("undefined") ? "" : std::string("a[0] = ") + value + "; a[1] = " + value + "; ");
      ExpectAgree((set + shape).c_str());
    }
    // an element past the row's end
    ExpectAgree((std::string("var a, b, i, n; i = 7; n = 0; b = 1; a[0] = 1; a[1, 2] = 1; ") + shape).c_str());
  }
}

// A text constant pushed alone (a store, an argument past the joined ones,
// an element's value, a switch subject) is a step of its own whose block is
// owned by nobody: results agree, no block is kept, and the push is planned.
TEST_F(VMSteps, TextConstantsPushedAloneAgreeAndAreSteps) {
  scripts_ = {{"s3", "return argument0 + argument1 + argument2;"}};
  const char* const programs[] = {
      "var w, i, n; n = 0; for (i = 0; i < 5000; i += 1) { w = \"\"; w += \"ab\"; n += string_length(w); } return n;",
      "var w; w = \"abc\"; w = \"d\"; return w + w;",
      "return s3(\"a\", \"b\", \"c\") + s3(\"\", \"xy\", \"\");",
      "var a; a[0] = \"p\"; a[1, 2] = \"q\"; return a[0] + a[1, 2];",
      "switch (\"k\") { case \"j\": return 1; case \"k\": return 2; } return 3;",
      "var t; t = \"x\"; t = t + \"y\"; return t + \"z\" + t;",
      "var w; w = \"\"; return string_length(w) + 1;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  EXPECT_EQ(Run("var a; a[0] = \"p\"; a[1, 2] = \"q\"; return a[0] + a[1, 2];", true).value, "string pq");
  int32_t size = 0;
  const auto plan = PlanOfProgram("var w; w = \"abc\"; return w;", &size);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->Steps()[0].kind, kStepPushItem);
  char* pushed;
  std::memcpy(&pushed, &plan->Steps()[0].leftConst, sizeof pushed);
  EXPECT_STREQ(pushed, "abc");
}

// == and != of texts, against constants and values: the same block, equal
// texts in two blocks, texts differing in the first, second or a later byte
// or only in length, empty ones; each order comparison beside them.
TEST_F(VMSteps, TextsComparedForEqualityAndOrderAgree) {
  const char* const subjects[] = {"\"abc\"", "string_lower(\"ABC\")", "\"xbc\"", "\"axc\"", "\"abx\"", "\"ab\"",
                                  "\"abcd\"", "\"\"", "string_lower(\"\")"};
  for (const char* subject : subjects) {
    const std::string program = std::string("var s, t, n; s = ") + subject +
                                "; t = string_lower(\"ABC\"); n = 0; if (s == \"abc\") n += 1; if (s != \"abc\") n += 2; "
                                "if (s == t) n += 4; if (s != t) n += 8; if (s < \"abc\") n += 16; if (s >= \"abc\") n += 32; "
                                "if (s > t) n += 64; if (s <= \"\") n += 128; switch (s) { case \"ab\": n += 256; break; "
                                "case \"abc\": n += 512; break; } return n;";
    ExpectAgree(program.c_str());
  }
  EXPECT_EQ(Run("var s, n; s = string_lower(\"ABC\"); n = (s == \"abc\") + (s != \"abc\") * 2 + (s == \"abd\") * 4 + "
                "(s != \"ab\") * 8; return n;", true).value,
            Run("return 9;", true).value);
}

// x = y with y holding a string: pushed as a copy, the pop's own step
// writing it; into every kind of place and over every kind of value, and
// a source of another kind left to the generic handlers.
TEST_F(VMSteps, StoresOfAVariableHoldingAStringAgree) {
  const char* const programs[] = {
      "var a, b, i, n; b = \"xy\"; n = 0; for (i = 0; i < 5000; i += 1) { a = b; b = a + \"z\"; a = b; n += string_length(a); } return n;",
      "var a, b; a = 1; b = \"s\"; a = b; b = 2; return a + string(b);",
      "var b; b = \"t\"; u = 3; u = b; global.g = b; return u + global.g + b;",
      "u = \"w\"; var a; a = u; u = 0; return a + string(u);",
      "var a, b; b[0] = 1; a = \"s\"; a = b; return a[0];",
      "var a, b; a[0] = 1; b = \"s\"; a = b; return a;",
      "var a, b; a = b; return a;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  EXPECT_EQ(Run("var a, b; a = 1; b = \"s\"; a = b; b = 2; return a + string(b);", true).value, "string s2");
}

// A call's text result popped into a variable releases what the variable held, once: a block of its own, one
// shared with another variable (which keeps it), one character's pinned block, a constant, a real, and the
// block the call was handed.
TEST_F(VMSteps, ACallsTextPoppedOverAVariableReleasesItsOldTextOnce) {
  const struct {
    const char* program;
    const char* value;
  } cases[] = {
      {"var t, i, n; n = 0; for (i = 0; i < 4; i += 1) { t = string(i) + \"x\"; t = string_char_at(\"hello\", i + 1); "
       "n += ord(t); } return string(n);", "string 421"},
      {"var s, t; s = \"a\" + \"bc\"; t = s; t = string_upper(s); return s + t;", "string abcABC"},
      {"var t, i; t = \"k\"; for (i = 1; i <= 3; i += 1) t = string_char_at(\"xyz\", i); return t;", "string z"},
      {"var t; t = 5; t = string_char_at(\"ab\", 2); t = string_char_at(t + \"cd\", 3); return t;", "string d"},
      {"var t, i; t = \"pq\" + \"rs\"; for (i = 0; i < 3; i += 1) t = string_copy(t + \"uv\", 2, 4); return t;",
       "string suuu"},
  };
  for (const auto& c : cases) {
    ExpectAgreeAndKeepNoBlocks(c.program);
    EXPECT_EQ(Run(c.program, true).value, c.value) << c.program;
  }
}

// A switch's cases compare the subject where it lies on the stack: each
// kind of subject against cases of every place, the subject kept for the
// next case, a default, and a loop of switches past the pump's 4096 branches.
// Steps lie in the order they run: each word keeps one step of its own, found
// from the word and giving the word back, the runs from word 0 on each lie
// right after the one before, and the shadows keep positions past the code.
TEST_F(VMSteps, StepsLieInTheOrderTheyRunAndEachWordKeepsItsOwn) {
  VMPlan_SetExpressions(false);  // a run of statements would make the chains from word 0 one step
  const char* const programs[] = {
      "var a, b, i; a = 0; b = 1; for (i = 0; i < 10; i += 1) { if (i mod 2 == 0) a += i; else b = i; } return a + b;",
      "var s, i, n; i = 0; n = i * 2; s = n + 1; s = \"\"; while (i < 3) { s += \"x\"; i += 1; } return s;",
      "var a, b; a = 1; b = a * 2; switch (a) { case 1: a = 2; break; default: a = 3; } return a;",
      // a jump out of each then-side and case, the else-side or the default falling into the join
      "var a, b, i, n; b = 0; n = 1; for (i = 0; i < 10; i += 1) { if (i mod 2 == 0) a[i] = i; else b = i; } "
      "return a[4] + b + n;",
      "var a, k, n, m; n = 0; m = 2; for (k = 0; k < 6; k += 1) { switch (k mod 3) { case 0: a[k] = 1; break; "
      "case 1: a[k] = m; break; default: a[k] = 3; } n -= a[k]; } return n;",
      "var a, b, i; a = 1; b = 0; for (i = 0; i < 4; i += 1) { if (a) b += 1; if (!b) a = 0; } return a + b;",
  };
  for (const char* program : programs) {
    int32_t size = 0;
    const auto plan = PlanOfProgram(program, &size);
    ASSERT_TRUE(plan) << program;
    const size_t words = size_t(size) / 4 + 1;
    std::vector<bool> taken(words, false);
    for (int32_t pc = 0; pc <= size; pc += 4) {
      const int32_t offset = plan->Places()[pc / 4];
      ASSERT_EQ(offset % int32_t(sizeof(VMStep)), 0) << program;
      const size_t place = size_t(offset) / sizeof(VMStep);
      ASSERT_LT(place, words) << program;
      EXPECT_FALSE(taken[place]) << program << " at " << pc;
      taken[place] = true;
      EXPECT_EQ(plan->Positions()[place], pc) << program;
      EXPECT_EQ(&plan->StepAt(pc), plan->Steps() + place) << program;
    }
    EXPECT_EQ(plan->Places()[0], 0) << program;
    int adjacent = 0;
    for (size_t i = 0; i + 1 < words; ++i, ++adjacent) {
      const VMStep& st = plan->Steps()[i];
      const bool loop = st.kind >= kStepForLoop && st.kind < kStepArith;
      if (st.kind == kStepGeneric || loop || st.dest == kPlaceBranch || st.thenBranch || st.next <= plan->Positions()[i]) break;
      EXPECT_EQ(plan->Positions()[i + 1], st.next) << program << " at " << plan->Positions()[i];
    }
    EXPECT_GE(adjacent, 3) << program;
    // A step marked chained goes on to the step laid after it; a branch a step decides names its target's.
    int chained = 0, decided = 0;
    for (size_t i = 0; i + 1 < words; ++i) {
      const VMStep& st = plan->Steps()[i];
      if (st.chained) {
        EXPECT_EQ(plan->Positions()[i + 1], st.next) << program << " at " << plan->Positions()[i];
      }
      chained += st.chained && st.kind != kStepPush && st.kind != kStepPushConst && st.kind != kStepPushItem;
      if ((st.kind == kStepConv || st.kind >= kStepArith) && st.dest == kPlaceBranch) {
        EXPECT_EQ(st.resultRef, plan->Places()[st.target / 4]) << program << " at " << plan->Positions()[i];
        ++decided;
      }
    }
    EXPECT_GT(chained, 0) << program;
    EXPECT_GT(decided, 0) << program;
    int shadows = 0;
    // A shadow's position is past the code, as the generic handlers expect of one.
    EXPECT_EQ(plan->Shadows(), plan->Steps() + words) << program;
    for (int32_t pc = 0; pc <= size; pc += 4) {
      if (const VMStep& st = plan->StepAt(pc); (st.kind == kStepAppendAdd || st.kind == kStepAppendPush) && st.sourceRef > 0) {
        EXPECT_GT(plan->Positions()[words + size_t(st.sourceRef) - 1], size) << program;
        ++shadows;
      }
    }
    EXPECT_EQ(shadows > 0, std::string(program).find("+= \"") != std::string::npos) << program;
    // A jump and a loop going round name the step they go to. The step a jump goes to lies after the
    // other way into it, where the code runs into it from its first word.
    std::vector<bool> reached(words, false);
    std::vector<int32_t> work = {0};
    auto reach = [&](int32_t pc) {
      if (pc >= 0 && pc <= size && !reached[size_t(pc) / 4]) reached[size_t(pc) / 4] = true, work.push_back(pc);
    };
    while (!work.empty()) {
      const VMStep& st = plan->StepAt(work.back());
      work.pop_back();
      const bool loop = st.kind >= kStepForLoop && st.kind < kStepArith;
      if (st.kind == kStepGeneric || st.kind == kStepReturn || st.kind == kStepEnd) continue;
      if (st.kind != kStepBranch && !st.thenBranch) reach(st.next);
      if (st.kind == kStepBranch || st.thenBranch || st.dest == kPlaceBranch) reach(st.target);
      if (loop) reach(st.target2);
    }
    int joins = 0;
    for (size_t i = 0; i + 1 < words; ++i) {
      const VMStep& st = plan->Steps()[i];
      if (st.kind >= kStepForLoop && st.kind < kStepArith) {
        EXPECT_EQ(st.resultRef, plan->Places()[st.next / 4]) << program;
      }
      if (st.kind != kStepBranch) continue;
      EXPECT_EQ(st.resultRef, plan->Places()[st.target / 4]) << program;
      if (!reached[size_t(plan->Positions()[i]) / 4]) continue;
      for (size_t j = 0; j + 1 < words; ++j) {
        const VMStep& in = plan->Steps()[j];
        if (reached[size_t(plan->Positions()[j]) / 4] && in.kind != kStepBranch && !in.thenBranch &&
            in.dest != kPlaceBranch && in.next == st.target) {
          EXPECT_EQ(plan->Positions()[j + 1], st.target) << program << " at " << plan->Positions()[j];
          ++joins;
        }
      }
    }
    EXPECT_EQ(joins > 0, std::string(program).find("switch") != std::string::npos ||
                             std::string(program).find("a[") != std::string::npos) << program;
  }
}

// A text pushed (a switch's subject, an argument, an element) or moved from an element into a variable shares
// its block: the block outlives the variable's next value while the copy holds it, one character's shared
// block is never released, and every block is released once at the end.
TEST_F(VMSteps, TextsCopiedByTheStepsAreHeldAndReleasedOnce) {
  const char* const programs[] = {
      // the subject's variable written over in the case it chose, then read again after the switch
      "var t, i, n; n = 0; t = \"ab\"; for (i = 0; i < 50; i += 1) { switch (t) { case \"ab\": t = string(i) + \"x\"; "
      "n += 1; break; case \"cd\": n += 100; break; default: t = \"c\" + \"d\"; n += 10; } } return string(n) + t;",
      // one character's block (shared, never released) as the subject, an argument, an element moved into a variable
      "var s, t, i, n, a; s = \"a+b*c\"; n = 0; for (i = 1; i <= 5; i += 1) { t = string_char_at(s, i); a[i] = t; "
      "switch (t) { case \"+\": n += 1; break; case \"*\": n += 2; break; default: n += string_length(t) * 10; } } "
      "for (i = 1; i <= 5; i += 1) { t = a[i]; n += ord(t); } return n;",
      // an element moved into the variable already holding its block, into itself, and texts pushed as arguments
      "var a, t, i, n; a[0] = \"p\" + \"q\"; a[1] = 5; t = a[0]; n = 0; for (i = 0; i < 6; i += 1) { t = a[i mod 2]; "
      "a[i mod 2] = t; n += string_length(string(a[i mod 2])); } t = a[0]; t = a[0]; return string(n) + t + a[0];",
      // the text moved over the variable's own text, then the variable's text changed while the element keeps it
      "var a, t, i; t = \"x\" + \"y\"; a[0] = t; for (i = 0; i < 3; i += 1) { t = a[0]; t += string(i); } "
      "return t + a[0];",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  ExpectBothGive("var s, t, i, n; s = \"ab\"; n = 0; for (i = 0; i < 4; i += 1) { switch (s) { case \"ab\": "
                 "s = \"c\" + \"d\"; n += 1; break; case \"cd\": n += 10; s = \"ab\"; break; } } return n;",
                 22);
}

TEST_F(VMSteps, SwitchCasesOfEveryPlaceAgreeAndFallBack) {
  const char* const subjects[] = {"1", "2", "2.5", "\"s\"", "undefined", "a[1]", "a[5]", "global.h",
                                  "(power(10, 300) * power(10, 300) - power(10, 300) * power(10, 300))"};
  for (const char* subject : subjects) {
    const std::string set = std::string("var a, b, k, n, w; a[1] = 2; b = 2; w = 1; global.h = 3; k = ") + subject + "; n = 0; ";
    for (const char* body : {
             "switch (k) { case 1: n = 1; break; case b: n = 2; break; case global.h: n = 3; break; case \"s\": n = 4; "
             "break; case w + 1.5: n = 5; break; default: n = 6; } return n;",
             "switch (k) { case 0: n = 1; case 2: n += 2; case 3: n += 4; } return n * 10 + k;",
             "var i; for (i = 0; i < 5000; i += 1) switch (k) { case 3: n -= 1; break; case 2: n += 2; break; "
             "case 1: n += 1; } return n;",
         }) {
      ExpectAgree((set + body).c_str());
    }
  }
  ExpectBothGive("var k, n, i; n = 0; for (i = 0; i < 7; i += 1) { k = i mod 4; switch (k) { case 0: n += 1; break; "
                 "case 1: n += 10; break; case 2: n += 100; break; default: n += 1000; } } return n;", 1222);
}

TEST_F(VMSteps, ScriptCallsArgumentsAndReturnsAgree) {
  scripts_ = {
      {"sfib", "if (argument0 < 2) return argument0; return sfib(argument0 - 1) + sfib(argument0 - 2);"},
      {"sargs", "return string(argument_count) + \":\" + string(argument0) + string(argument1) + string(argument2);"},
      {"snoret", "var a; a = argument0 * 2;"},
      {"sstr", "return argument0 + \"!\";"},
      {"sinner", "return argument0 * 10 + argument1;"},
      {"souter", "var t; t = sinner(argument0 + 1, argument0) + argument0; argument0 = \"w\"; return t;"},
      {"sdeep", "if (argument0 <= 0) return 0; return 1 + sdeep(argument0 - 1);"},
      // a variable returned from where it is, or by the generic way when it holds no real or is not set
      {"sret", "var a; if (argument0 == 0) a = 2.5; if (argument0 == 1) a = \"s\"; if (argument0 == 3) return x; "
               "if (argument0 == 4) return global.g; if (argument0 == 5) return argument1; return a;"},
      // callees with and without locals taking turns on the locals pool's entries
      {"slocals", "var a, b, c; a = argument0; b = a * 2; c = b + 1; if (argument0 > 0) c += snolocal(argument0 - 1); "
                  "return c;"},
      {"snolocal", "if (argument0 > 0) return slocals(argument0 - 1) + argument0; return 1;"},
  };
  const char* const programs[] = {
      "return sfib(15);",
      "var t; t = 5; return slocals(4) + snolocal(4) + t;",
      "return sargs(\"a\", 2);",
      "return sargs();",
      "var r; r = snoret(3); return r;",
      "return sstr(\"hi\") + sstr(\"yo\");",
      "return sstr(1);",
      "var t, i; t = 0; for (i = 0; i < 12; i += 1) t += sfib(i); return t;",
      "return souter(4) + souter(5);",
      "return sdeep(300);",
      "return sdeep(5000);",
      "global.g = \"G\"; x = 7; return string(sret(0)) + sret(1) + string(sret(3)) + sret(4) + sret(5, \"five\");",
      "return sret(5, 6) + sret(0);",
      "return sret(2);",
      "var a; a = 4; return a;",
  };
  for (const char* p : programs) ExpectAgree(p);
  EXPECT_EQ(Run("return sfib(15);", true).value, Run("return 610;", true).value);
  EXPECT_EQ(Run("return sargs(\"a\", 2);", true).value, "string 2:a20");
  EXPECT_EQ(Run("return slocals(4);", true).value, Run("return 19;", true).value);
}

// A return goes on at the caller's step past the call, and a call worked out where it stands at the step
// after it, wherever that lies: a test, a loop's step, another call's pushes, a switch, a with, the end,
// a call made by the generic handlers, one that stops the run or reports an error.
TEST_F(VMSteps, CallsGoOnAtTheCallersNextStepWhereverItLies) {
  scripts_ = {
      {"sid", "return argument0;"},
      {"sloc", "var a; a = argument0 + 1; return a;"},
      {"sfull", "var a; a = argument0; if (a < 2) return a; return sfull(a - 1) + sfull(a - 2) + sid(a);"},
      {"sexit", "var a; a = argument0; if (a > 1) exit; return a * 3;"},
      {"sbad", "var a; a = argument0; return a / (a - 2);"},
      {"scat", "var a; a = argument0; return a + \"!\";"},
      // the call past the depth limit is one worked out where it stands: the run stops there
      {"sdown", "if (argument0 <= 0) return sid(1) + 1; return sdown(argument0 - 1) + 1;"},
  };
  const char* const programs[] = {
      "var r; r = 0; if (sloc(1) > 1) r = 5; else r = 6; if (sid(0)) r += 1; return r + sloc(sid(2));",
      "var i, r; r = 0; for (i = 0; i < sloc(6); i += 1) r += sloc(i) * sid(i); return r;",
      "var i, r; r = 0; i = 0; while (sloc(i) < 9) { i += 1; r += sfull(i); } return r;",
      "var r; r = 0; switch (sloc(1)) { case 2: r = sid(7); break; default: r = 1; } return r + sfull(9);",
      "var r; r = 0; with (self) r += sloc(4) + sid(2); return r;",
      "var r; r = sid(sloc(sid(1)) + sloc(sfull(5)));",
      "sloc(1);",
      "return sfull(12) + sloc(\"s\" == \"s\");",
      "return string_length(scat(\"ab\") + scat(sid(\"c\"))) + sloc(1);",
      "var r; r = sloc(1) + sexit(1); r += sexit(2); return r + 100;",
      "var r; r = sloc(1); return r + sbad(5) + sbad(2);",
      "return scat(1) + 2;",
      "var i; for (i = 0; i < 3; i += 1) sid(i); return sloc(5000) + sfull(-1);",
      "var r; r = sdown(4094); return r + sdown(4095);",
      "var r; r = sdown(10); r += sdown(5000); return r;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocksOrLocals(p);
  // Agreeing on a wrong answer fails here.
  ExpectBothGive("var r; r = 0; if (sloc(1) > 1) r = 5; else r = 6; if (sid(0)) r += 1; return r + sloc(sid(2));", 8);
  ExpectBothGive("var i, r; r = 0; for (i = 0; i < sloc(6); i += 1) r += sloc(i) * sid(i); return r;", 112);
  ExpectBothGive("var r; r = 0; switch (sloc(1)) { case 2: r = sid(7); break; default: r = 1; } return r + sfull(9);", 228);
  ExpectErrorHolds("var r; r = sloc(1); return r + sbad(5) + sbad(2);", {"Divide by zero", "Script.sbad (line 1)"});
}

// A call's arguments pushed one after another go from push to push in one dispatch; whichever of them
// fails, the run goes on from that push as the generic handlers would, the ones before it pushed.
TEST_F(VMSteps, ArgumentsPushedOneAfterAnotherAgreeAndFallBackAnywhereInTheRun) {
  scripts_ = {
      {"n4", "return argument0 * 1000 + argument1 * 100 + argument2 * 10 + argument3;"},
      {"s4", "return string(argument0) + string(argument1) + string(argument2) + string(argument3);"},
      // a script's own arguments passed on, from where its call left them or from the slots
      {"pass4", "return n4(argument3, argument2, argument1, argument0);"},
      {"passs", "return s4(argument0, argument1, argument0, argument1);"},
  };
  const char* const programs[] = {
      "return pass4(1, 2, 3, 4) + pass4(4, 3, 2, 1) * 10000;",
      "return pass4(1, 2, 3);",
      "var a; a[0] = 1; return pass4(1, a, 3, 4);",
      "var s; s = \"y\"; return passs(\"x\", s) + passs(1, 2) + passs(s + s, 3);",
      "var a; a[0] = 1; return passs(a, \"y\");",
      "var a, b, c, d; a = 1; b = 2; c = 3; d = 4; return n4(a, b, c, d) + n4(d, c, b, a);",
      "var a, b, c, d; a = 1; b = \"x\"; c = 3; d = 4; return s4(a, b, c, d) + s4(b, a, b, c);",
      "var a, c, d; a = 1; c = 3; d = 4; return n4(a, b, c, d);",
      "var a, b, c, d; a = 1; b[0] = 2; c = 3; d = 4; return n4(a, b, c, d);",
      "x = 5; global.g = 6; var a; a = 7; return n4(x, global.g, a, x);",
      "var v, i, j; for (i = 0; i < 4; i += 1) v[i] = i + 1; i = 1; j = 2; "
      "return n4(v[i], v[j], v[i + 1], v[j - 2]) + n4(v[0], v[3], v[2], v[1]);",
      "var v, i; for (i = 0; i < 4; i += 1) v[i] = i + 1; i = 1; return n4(v[i], v[9], v[0], v[1]);",
      "var v, i; for (i = 0; i < 4; i += 1) v[i] = i + 1; i = 1; return n4(v[i], v[0], v[-1], v[1]);",
      "var v, i; for (i = 0; i < 4; i += 1) v[i] = i + 1; v[2] = \"s\"; i = 1; return s4(v[i], v[2], v[0], v[1]);",
      "var v, w, i; v[0] = 1; w = 5; i = 0; return n4(v[i], v[i], w[i], v[i]);",
      "var v, i; v[0] = 1; i = \"k\"; return n4(v[0], v[0], v[i], v[0]);",
      "var i; for (i = 0; i < 4; i += 1) { m[i] = i; global.gm[i] = i * 2; } i = 3; "
      "return n4(m[i], global.gm[i], m[i - 1], global.gm[i - 2]);",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocksOrLocals(p);
  ExpectBothGive("var v, i, j; for (i = 0; i < 4; i += 1) v[i] = i + 1; i = 1; j = 2; "
                 "return n4(v[i], v[j], v[i + 1], v[j - 2]) + n4(v[0], v[3], v[2], v[1]);", 2331 + 1432);
  ExpectBothGive("return pass4(1, 2, 3, 4) + pass4(4, 3, 2, 1) * 10000;", 4321 + 12340000);
  EXPECT_EQ(Run("var s; s = \"y\"; return passs(\"x\", s);", true).value, "string xyxy");
  ExpectErrorHolds("var v, i; for (i = 0; i < 4; i += 1) v[i] = i + 1; i = 1; return n4(v[i], v[9], v[0], v[1]);",
                   {"out of range", "[0,9]"});
  // The element pushes before the call go on from one to the next, the last to the call.
  int32_t size = 0;
  const auto plan = PlanOfProgram("var v, i; v[0] = 1; i = 0; return n4(v[i], v[i], v[i], v[i]);", &size);
  ASSERT_TRUE(plan);
  int chained = 0;
  for (size_t i = 0; i + 1 < size_t(size) / 4 + 1; ++i) {
    const VMStep& st = plan->Steps()[i];
    if (!st.chained) continue;
    ++chained;
    EXPECT_EQ(plan->Positions()[i + 1], st.next);
  }
  EXPECT_GE(chained, 4);
}

TEST_F(VMSteps, LocalsMadeByTheirFirstWriteInACallAgree) {
  // Each call's locals start unset and are made by their first write,
  // whichever step makes it: a store, arithmetic into the local, a loop's
  // counter; a write that fails after the local is found leaves the run to
  // the generic handlers, which report as they would.
  scripts_ = {
      {"sfirst", "var a, b, i, t; a = argument0; b = a * 2 + 1; t = 0; for (i = 0; i < a; i += 1) t += i * b; "
                 "return t;"},
      {"srec", "var k, s; k = argument0; if (k <= 0) return 1; s = srec(k - 1); s += srec(k - 2) * k; return s;"},
      {"sbad", "var a; a = argument0 - 1; return a;"},
      // a call passing on an argument and a number worked out, a local and a number, a string that cannot be
      {"spass", "var k; k = argument1; if (argument0 <= 0) return k; "
                "return spass(argument0 - 1, k * 2) + spass(argument0 - 2, k - 1);"},
      {"sunset", "var a, b; if (argument0 > 0) a = 1; b = a + 1; return b;"},
      {"sarr", "var a; a[argument0] = argument0; a[0] += 5; return a[0] + a[argument0];"},
      // a local array at every level of a recursion, each level's own
      {"sarrrec", "var a, k; k = argument0; a[k] = k * 3; a[0] = \"s\"; if (k > 0) a[0] = sarrrec(k - 1); "
                  "return a[0] + a[k];"},
      // locals written inside with-statements (self changes, the frame's nodes are forgotten)
      {"swith", "var a, b; with (self) { a = argument0; } b = a + 1; with (self) b += a; return b + a;"},
      // a local read in every level before its own level writes it
      {"searly", "var a, b; b = a; a = argument0; if (a > 0) b += searly(a - 1) * 10; return b + a;"},
  };
  const char* const programs[] = {
      "return sarrrec(6);",
      "return swith(4) + swith(\"s\");",
      "return searly(5);",
      "return sfirst(5) + sfirst(0) + sfirst(3);",
      "return srec(9);",
      "return sbad(4);",
      "return sbad(\"s\");",
      "return spass(6, 1) + spass(2.5, -3);",
      "return spass(\"s\", 1);",
      "return sunset(1);",
      "return sunset(0);",
      "return sarr(3) + sarr(0);",
      "var t, i; t = 0; for (i = 0; i < 40; i += 1) t += sfirst(i mod 7) + srec(i mod 5); return t;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  EXPECT_EQ(Run("return sfirst(3);", true).value, Run("return 21;", true).value);
}

TEST_F(VMSteps, LocalsTakeTheirNodesInTheOrderOfTheirFirstWritesWhateverMadeThemBefore) {
  // Each call's locals take nodes as they are first written: in a branch or
  // not, holding reals, strings or arrays, after a generic read of another
  // local put the call's nodes in the list, inside with-statements (self's
  // nodes forgotten, the locals' kept), read before their write (an error),
  // and at every level of a deep recursion.
  scripts_ = {
      {"skinds", "var r, s, a, u; if (argument0 > 1) s = \"s\" + string(argument0); if (argument0 > 2) a[2] = argument0; "
                 "if (argument0 mod 2) r = argument0 * 0.5; else r = -argument0; u = r; "
                 "if (argument0 > 1) u = s + string(r); return u;"},
      // the whole array read the generic way links the nodes; b and c come after
      {"slinked", "var a, b, c; a[1] = argument0; b = a; c = argument0 + 1; b[1] += c; return b[1] + c + a[1];"},
      {"swithfirst", "var a, b; with (self) a = argument0; with (self) { b = a * 2; a += b; } return a + b;"},
      {"sreadfirst", "var a, b; if (argument0 > 0) a = 1; return b + a;"},
      {"sdeeplocals", "var k, s; k = argument0; s = k mod 3; if (k > 0) s += sdeeplocals(k - 1); return s;"},
  };
  const char* const programs[] = {
      "return skinds(0) + skinds(1);",
      "return skinds(2) + skinds(3) + skinds(4) + skinds(5);",
      "var t, i; t = \"\"; for (i = 0; i < 12; i += 1) t += string(skinds(i mod 6)); return t;",
      "return slinked(2) + slinked(5);",
      "return swithfirst(3) + swithfirst(-1);",
      "return sreadfirst(1);",
      "return sreadfirst(0);",
      "return sdeeplocals(3000);",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocksOrLocals(p);
  ExpectBothGive("return sdeeplocals(3000);", 3000.0);
  ExpectBothGive("return slinked(2);", 10.0);
  ExpectBothGive("return swithfirst(3);", 15.0);
}

TEST_F(VMSteps, ArgumentsCopiedIntoLocalsAtTheCallAgreeAndFallBack) {
  // A script's leading `local = argumentN` stores may be made by its call: each until an argument holds no
  // real or a local comes again, read where they lie or from the slots (argument_count reads them there,
  // or the call passes fewer than the script reads).
  scripts_ = {
      {"scopy", "var a, b, c; b = argument1; a = argument0; c = a * 10 + b; return c;"},
      {"stwice", "var a, b; a = argument0; a = argument1; b = argument0; return a * 10 + b;"},
      {"stext", "var a, b, c; a = argument0; b = argument1; c = argument2; return c + b + a;"},
      {"scount", "var a, b; a = argument0; b = argument1; return a + b * argument_count;"},
      {"sunread", "var a; a = argument0; return a + argument1;"},
      {"sfibk", "var k; k = argument0; if (k < 2) return k; return sfibk(k - 1) + sfibk(k - 2);"},
      {"slater", "var a, b; a = 1; b = argument0; return a + b;"},
  };
  const char* const programs[] = {
      "return scopy(3, 4) + scopy(-1, 0.5);",
      "return stwice(1, 2);",
      "return stext(1, 2, 3);",
      "return stext(\"x\", \"y\", \"z\");",
      "return stext(1, \"y\", \"z\");",
      "return stext(1, 2, \"z\");",
      "var s; s = string(7) + \"x\"; return stext(s, s, s) + s;",
      "return scount(2, 5) + scount(1, 1, 9);",
      "return sunread(4);",
      "return sfibk(12);",
      "return slater(6);",
      "var t, i; t = 0; for (i = 0; i < 30; i += 1) t += scopy(i, i mod 4) + stwice(i, 1); return t;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocksOrLocals(p);
  ExpectBothGive("return scopy(3, 4);", 34.0);
  ExpectBothGive("return stwice(1, 2);", 21.0);
  ExpectBothGive("return sfibk(12);", 144.0);
  EXPECT_EQ(Run("return stext(\"x\", \"y\", \"z\");", true).value, "string zyx");
  // What the planner finds: the stores up to the first that is not one, or writes a local again.
  for (const auto& [text, copies] : std::vector<std::pair<const char*, size_t>>{
           {"var a, b, c; b = argument1; a = argument0; c = a * 10 + b; return c;", 2},
           {"var a, b; a = argument0; a = argument1; b = argument0; return a * 10 + b;", 1},
           {"var a, b; a = 1; b = argument0; return a + b;", 0},
           {"var a; a = argument0 + 1; return a;", 0}}) {
    const auto plan = PlanOfProgram(text);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->ArgumentCopies().size(), copies) << text;
  }
}

TEST_F(VMSteps, AnErrorAfterArgumentsCopiedAtTheCallListsTheLocalsAsTheGenericWayDoes) {
  // The copies are first writes: the report lists the locals as the stores make them, every one copied
  // (all reals) or only those before an argument that holds none.
  scripts_ = {{"sdump", "var p, q, r; q = argument1; p = argument0; r = argument2; return p - \"x\";"}};
  for (const char* program : {"return sdump(1, 2, 3);", "return sdump(1, 2, \"s\");"}) {
    SCOPED_TRACE(program);
    const std::string plannedDump = ErrorDumpOfBothWays(program);
    EXPECT_NE(plannedDump.find(") = 2\n"), std::string::npos) << "q, copied\n" << plannedDump;
  }
  EXPECT_EQ(VM_LocalsInUse(), 0);
}

TEST_F(VMSteps, ACallFindsNoLocalOfTheCallBeforeItInTheSameLocalsEntry) {
  // Calls one after another at one depth take the same pool entry: a local
  // the earlier call wrote is unset (read as 0) in the later one, whichever slot it has,
  // and a slot of the later one naming a variable of self reads self's.
  scripts_ = {
      {"stake", "var a, b, c; a = argument0; b = a + 1; c = b * 2; return a + b + c;"},
      {"sread", "var c, b, a; if (argument0 == 0) return a; if (argument0 == 1) return b; return c;"},
      {"sself", "var u; u = w; u += w; return u + w;"},
      {"sloop", "var t, i; t = 0; for (i = 0; i < argument0; i += 1) t += w; return t;"},
  };
  const char* const programs[] = {
      "return stake(1) + sread(0);",
      "return stake(1) + sread(1);",
      "return stake(1) + sread(2);",
      "w = 7; return stake(1) * 1000 + sself(0);",
      "w = 2; return stake(3) * 1000 + sloop(4) + stake(4) * 100 + sself(0);",
      "var t, i; t = 0; w = 1; for (i = 0; i < 6; i += 1) { t += stake(i) + sself(i); w += 1; } return t;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocksOrLocals(p);
  // the earlier call's a, b and c are 1, 2 and 4: none of them may show
  ExpectBothGive("return stake(1) + sread(0) + sread(1) * 10 + sread(2) * 100;", 7.0);
  ExpectBothGive("w = 7; return stake(1) * 1000 + sself(0);", 7021.0);
  ExpectBothGive("w = 2; return stake(3) * 1000 + sloop(4) + stake(4) * 100 + sself(0);", 16914.0);
}

TEST_F(VMSteps, ACallKeepsNothingOfTheEarlierCallsAtItsDepthButWhatStillHolds) {
  // A call at the depth of an earlier call of the same script finds that call's variables of self only for
  // the same self: runs on two instances, the scripts compiled once, each read their own self's.
  Script_DeleteAll();
  for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
           {"sw", "var u; u = w * 2; return u + w;"}, {"souter", "var k; k = argument0; return sw() + k;"}}) {
    auto script = std::make_unique<CScript>(name);
    script->SetText(body);
    Script_AddForTests(std::move(script));
  }
  for (int32_t i = 0; i < Script_Count(); ++i) ASSERT_TRUE(Script_Get(i)->Compile());
  GlobalVar_Init();
  CObjInstance a(0, 0, 100001, -1, false), b(0, 0, 100002, -1, false);
  const auto run = [](CObjInstance* self, const char* text) {
    CCode code(text, false);
    EXPECT_TRUE(code.Compile("steps")) << text;
    ScriptValue result;
    EXPECT_TRUE(Code_Run(self, self, &code, &result)) << text;
    const double r = result.Real();
    ScriptValue_Free(&result);
    return r;
  };
  EXPECT_EQ(run(&a, "w = 1; return sw() + souter(10) * 100;"), 3.0 + 1300.0);
  EXPECT_EQ(run(&b, "w = 2; return sw() + souter(10) * 100;"), 6.0 + 1600.0);
  EXPECT_EQ(run(&a, "return sw() + souter(20) * 100;"), 3.0 + 2300.0);
  // The locals an error lists are in the order of this call's first writes, whatever the call before at
  // its depth wrote first; strings a call's locals held are released at every depth.
  scripts_ = {
      {"sorder", "var a, b, c; if (argument0) { a = 1; b = \"s\"; } else { c = 3; b = 2; a = \"t\"; } "
                 "if (argument1) return a - b; return argument0;"},
      {"sdepth", "var s, k; k = argument0; s = string(k); if (k > 0) return sorder(k mod 2, 0) + sdepth(k - 1); "
                 "return sorder(1, 0) + sorder(0, 0) + sorder(0, 1);"},
  };
  const char* const programs[] = {
      "return sorder(1, 0) + sorder(0, 1);",
      "return sorder(0, 0) + sorder(1, 1);",
      "return sdepth(3);",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocksOrLocals(p);
  ExpectErrorHolds("return sorder(1, 0) + sorder(0, 1);", {"c", "b", "a"});
}

TEST_F(VMSteps, CallsPassingFewerArgumentsThanTheStepsReadAgree) {
  // A script whose steps read argument k takes a call passing k + 1 or more
  // where the call left them, and any other from the slots; both read
  // arguments past the count as 0, whatever their kinds.
  std::string reads = "return string(argument_count)";
  std::string weigh = "var t; t = 0";
  for (int k = 0; k < 16; ++k) {
    reads += " + \",\" + string(argument" + std::to_string(k) + ")";
    weigh += " + argument" + std::to_string(k) + " * " + std::to_string(k + 1);
  }
  scripts_ = {
      {"severy", reads + ";"},
      // a local keeps it from being worked out at the call
      {"ssum", "var t; t = argument0 + argument3 * 10 + argument15 * 100; return t;"},
      {"sweigh", weigh + "; return t;"},
      {"sfifth", "var t; t = argument5; if (t == 0) return -1; return t;"},
  };
  std::vector<std::string> programs;
  for (int argc = 0; argc <= 16; ++argc) {
    std::string reals, mixed;
    for (int k = 0; k < argc; ++k) {
      reals += (k ? ", " : "") + std::to_string(k + 1);
      mixed += (k ? ", " : "") + (k % 3 == 1 ? "\"t" + std::to_string(k) + "\"" : std::to_string(k) + ".5");
    }
    programs.push_back("return severy(" + reals + ") + \"|\" + severy(" + mixed + ");");
    programs.push_back("return ssum(" + reals + ");");
    // and inside a call whose other arguments lie right past its own
    programs.push_back("return sweigh(" + reals + ") + sweigh(1000, sweigh(" + reals + "), 100000);");
  }
  // the same script called with fewer and then enough, and the other way round, in one run
  programs.push_back("var t, i; t = 0; for (i = 0; i < 20; i += 1) { if (i mod 2) t += sfifth(1, 2, 3, 4, 5, i); "
                     "else t += sfifth(i); } return t;");
  programs.push_back("return sfifth() + sfifth(1, 2, 3, 4, 5, \"s\");");
  // the outer call's arguments lie right past the inner call's
  programs.push_back("return ssum(5, 6, ssum(1, 2, 3), 8, 9) + ssum(ssum(4), 7, 7, 7, 7, 7);");
  programs.push_back("return severy(\"a\", 2, severy(3, \"b\"), \"c\", 5, 6);");
  for (const std::string& p : programs) ExpectAgreeAndKeepNoBlocksOrLocals(p.c_str());
  ExpectBothGive("return ssum(1, 2, 3);", 1.0);
  ExpectBothGive("return ssum(1, 2, 3, 4);", 41.0);
  ExpectBothGive("return ssum(5, 6, ssum(1, 2, 3), 8, 9);", 85.0);
  ExpectBothGive("return sfifth(1, 2, 3, 4, 5) + sfifth(1, 2, 3, 4, 5, 6);", 5.0);
}

TEST_F(VMSteps, AStopInACalledScriptDumpsItsLocalsAsTheGenericWayDoes) {
  // Seventy locals share the list's 64 buckets; they are first written out
  // of the order they are declared in, some by steps the plan leaves to the
  // generic handlers (a string's join, an unset local read), and the run
  // stops three calls deep, where the report lists the innermost locals.
  std::string decl = "var", writes;
  for (int i = 0; i < 70; ++i) {
    decl += std::string(i ? ", " : " ") + "v" + std::to_string(i);
    const int v = (i * 37) % 70;
    writes += "v" + std::to_string(v) + (v % 5 == 0 ? " = \"s\" + string(argument0);" : " = argument0 + " + std::to_string(v) + ";");
  }
  scripts_ = {{"sdeep", decl + "; " + writes + " v69 += v68; if (argument0 > 0) return sdeep(argument0 - 1); return v1 - \"x\";"},
              {"sfew", "var q, a, b; b = argument0 * 2; q = string(b); if (argument0 > 0) return sfew(argument0 - 1); "
                       "a = b; return a - q;"},
              // b first written the generic way (an array), then by a planned store, once only in the list
              {"sgen", "var a, b, c; a[1] = argument0; b = a; b = argument0 * 3; c = b + 1; return c - \"x\";"}};
  for (const char* program : {"return sdeep(3);", "return sfew(2);", "return sgen(2);"}) {
    SCOPED_TRACE(program);
    const std::string plannedDump = ErrorDumpOfBothWays(program);
    EXPECT_NE(plannedDump.find("Local Variables : "), std::string::npos) << plannedDump;
  }
  const std::string id = std::to_string(VariableName_Lookup("b"));
  testing::internal::CaptureStdout();
  Run("return sfew(2);", true);
  const std::string dump = testing::internal::GetCapturedStdout();
  EXPECT_NE(dump.find("\nb(" + id + ") = 0\n"), std::string::npos) << "the innermost call's own b\n" << dump;
  EXPECT_EQ(VM_LocalsInUse(), 0);
}

// A built-in whose body runs code of its own, which reads the argument
// slots as its caller left them.
void RunsCode(ScriptValue* result, CObjInstance* self, CObjInstance* other, int, ScriptValue*) {
  CCode code("return string(argument_count) + \":\" + string(argument0) + string(argument1);", false);
  EXPECT_TRUE(code.Compile("inner"));
  Code_Run(self, other, &code, result);
}

// What the message pump sees of the argument slots each time it runs.
std::vector<std::string> g_slotsSeen;
bool SeeSlots() {
  std::string seen = std::to_string(g_ArgumentCount) + ":";
  for (const ScriptValue& v : std::span(g_ArgumentSlots, 3)) {
    seen += (v.IsString() ? std::string(v.Text()) : std::to_string(v.Real())) + ",";
  }
  g_slotsSeen.push_back(seen);
  return true;
}

TEST_F(VMSteps, ArgumentsLeftWhereTheCallPutThemAgreeWithTheSlots) {
  FunctionRegistry_Add("runs_code", RunsCode, 0);
  scripts_ = {
      {"sadd", "return argument0 + argument1 + argument2;"},
      {"sfib", "if (argument0 < 2) return argument0; return sfib(argument0 - 1) + sfib(argument0 - 2);"},
      // writes its arguments, reads them by count and index, and past its count
      {"swrite", "argument0 += 1; argument1 = \"w\"; return string(argument0 + argument2) + argument1;"},
      {"scount", "return argument_count * 100 + argument[argument_count - 1] + argument3 * 1000;"},
      {"sabsent", "return argument2 + argument15 + 1;"},
      {"s16", "return argument0 + argument1 + argument2 + argument3 + argument4 + argument5 + argument6 + argument7 "
              "+ argument8 + argument9 + argument10 + argument11 + argument12 + argument13 + argument14 + argument15;"},
      // its own arguments read again after a call with arguments of its own
      {"sagain", "var t; t = sadd(argument1, argument0, 1); return t * 10 + argument0 - argument1;"},
      // a generic step (mod) part way through, then more reads
      {"smid", "var t; t = argument0 * 2; t = t mod 7; return t + argument1 + sadd(argument1, 1, 1);"},
      // built-in variables and built-ins keep the slots
      {"sbuilt", "x = argument0; return x + argument1;"},
      {"sruns", "return runs_code() + string(argument0);"},
      {"sdiv", "return argument0 / argument1;"},
      {"sstr", "return argument0 + argument1;"},
      // a local made through an instance number read from an argument
      {"slocal", "(argument0).zz = argument1; return (argument0).zz + sadd(1, 2, 3);"},
      {"sdeep", "if (argument0 <= 0) return 0; return 1 + sdeep(argument0 - 1);"},
      {"sloop", "var i, t; t = 0; for (i = 0; i < 5000; i += 1) t += argument0 * argument1; return t;"},
      {"snone", "return 7;"},
      // pure built-ins leave the arguments in place, and their handlers see them in the slots
      {"spure", "return sqrt(argument0) + abs(argument1) + argument2;"},
      {"spuredeep", "if (argument0 <= 0) return 0; return abs(-1) + spuredeep(argument0 - 1);"},
      {"spurewith", "var t; t = floor(argument0); with (other) t += abs(argument1); return t + argument_count;"},
  };
  const char* const programs[] = {
      "return spure(16, -2, 1) + spure(4, 3) * 10 + spure(9, \"s\", 1) + spure(-4, 1, 1);",
      "return spure(\"s\", 1, 1);",
      "return spuredeep(3000);",
      "return spuredeep(5000);",
      "return spurewith(2.5, -3) + spurewith(\"s\", 1);",
      "var i, r; r = 0; for (i = 0; i < 500; i += 1) r += sadd(i, 1, 2); return r;",
      "return sfib(16);",
      "return swrite(1, 2, 3) + swrite(\"a\", 2, \"c\");",
      "return scount(5) + scount(1, 2, 3) + scount(1, 2, 3, 4);",
      "return sabsent(1) + sabsent(1, 2, 3);",
      "return s16(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);",
      ("return s16(\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\", \"i\", \"j\", \"k\", \"l\", \"m\", \"n\", "
       "\"o\", \"p\");"),
      "return snone() + snone(1, 2);",
      // blocks of arguments never read are released where they are
      "var s; s = \"b\"; return snone(\"a\", s) + snone(s + s, 1);",
      // a block in the last of an odd count, or alone in the middle, is found too
      "var s; s = \"b\"; return snone(1, 2, s + s) + snone(1, s + s, 3) + snone(s + s) + snone(1, 2, 3, s + s);",
      "return sagain(3, 4) + sagain(1.5, -2);",
      "return smid(5, 6) + smid(5, \"s\");",
      "return sbuilt(3, 4);",
      "return sruns(\"a\", 2) + sruns(1);",
      "return sdiv(7, 2);",
      "var a;\na = 1;\nreturn sdiv(a, 0);",
      "return sdiv(\"s\", 2);",
      "return sstr(\"ab\", \"cd\") + sstr(\"x\", \"y\");",
      "return sstr(1, \"y\");",
      "return slocal(-7, 5) + slocal(-7, 6);",
      "return sdeep(3000);",
      "return sdeep(5000);",
      "return sloop(2, 3);",
      "return sfib(\"s\");",
      // the caller's own arguments are still its own after calls that left theirs in place
      "return sagain(sadd(1, 2, 3), sfib(5)) + sadd(sfib(6), \"x\" == \"x\", 0);",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocksOrLocals(p);
  // Agreeing on a wrong answer fails here.
  EXPECT_EQ(Run("return sfib(16);", true).value, Run("return 987;", true).value);
  EXPECT_EQ(Run("return s16(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);", true).value,
            Run("return 136;", true).value);
  EXPECT_EQ(Run("return swrite(1, 2, 3);", true).value, "string 5w");
  EXPECT_EQ(Run("return scount(1, 2, 3);", true).value, Run("return 303;", true).value);
  EXPECT_EQ(Run("return sagain(3, 4);", true).value, Run("return 79;", true).value);
  EXPECT_EQ(Run("return sruns(\"a\", 2);", true).value, "string 2:a2a");
  EXPECT_EQ(Run("return slocal(-7, 5);", true).value, Run("return 11;", true).value);
  EXPECT_EQ(Run("return sstr(\"ab\", \"cd\");", true).value, "string abcd");
  EXPECT_EQ(Run("return spure(16, -2, 1) + spure(4, 3) * 10;", true).value, Run("return 57;", true).value);
  EXPECT_EQ(Run("return spurewith(2.5, -3);", true).value, Run("return 7;", true).value);
  ExpectErrorHolds("var a;\na = 1;\nreturn spure(-4, a, a);",
                   {"Cannot apply sqrt to negative number.",
                    "stack frame is\nScript.spure (line 1)\ncalled from - steps (line 3)"});
  // An error inside a called script names it, its line and its callers.
  ExpectErrorHolds("var a;\na = 1;\nreturn sdiv(a, 0);",
                   {"DoDiv :: Divide by zero",
                    "stack frame is\nScript.sdiv (line 1)\ncalled from - steps (line 3) - return sdiv(a, 0);"});
  const Outcome deep = Run("return sdeep(5000);", true);
  EXPECT_EQ(deep.value, Run("return 0;", true).value) << "the run ended where it overflowed";
}

// Twice a positive number, in its pure form too; for anything else its handler reads the argument slots.
bool PositiveOnly(double x, double* r) { return x > 0 && (*r = x * 2, true); }
void PositiveOrSlots(ScriptValue* result, CObjInstance*, CObjInstance*, int, ScriptValue* args) {
  double r = 0;
  if (!args[0].IsReal() || !PositiveOnly(args[0].real, &r)) r = g_ArgumentCount * 100 + g_ArgumentSlots[1].Real();
  Return(result, r);
}

// A script calling a pure built-in keeps its arguments where its call left them; a call the pure form
// declines hands over to the handler, which must see the script's own arguments in the slots.
TEST_F(VMSteps, ArgumentsLeftInPlaceReachTheSlotsBeforeAPureBuiltInsHandlerRuns) {
  FunctionRegistry_Add("pure_or_slots", PositiveOrSlots, 1);
  FunctionRegistry_SetPure("pure_or_slots", PositiveOnly);
  scripts_ = {{"spure", "return pure_or_slots(argument0) + argument1;"},
              {"sdeeper", "return spure(argument0 - 1, argument1 + 1) * 10 + argument0;"}};
  const char* const programs[] = {
      "return spure(3, 5);",
      "return spure(0, 5);",
      "return spure(\"s\", 7) + spure(2, 1) * 1000 + spure(-1, 3) * 100000;",
      "return sdeeper(1, 4) + sdeeper(5, 6) * 10000;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocksOrLocals(p);
  ExpectBothGive("return spure(3, 5);", 11);
  ExpectBothGive("return spure(0, 5);", 210);
  ExpectBothGive("return sdeeper(1, 4);", 2101);
}

TEST_F(VMSteps, ThePumpSeesTheArgumentSlotsOfAScriptAsTheGenericRunLeavesThem) {
  scripts_ = {{"sloop", "var i, t; t = 0; for (i = 0; i < 9000; i += 1) t += argument0 * argument1; return t;"},
              {"souter", "return sloop(argument1, 2) + argument0;"}};
  pump_ = SeeSlots;
  for (const char* program : {"return sloop(3, 4);", "return souter(\"a\", 5);"}) {
    g_slotsSeen.clear();
    const Outcome generic = Run(program, false);
    const std::vector<std::string> genericSeen = g_slotsSeen;
    g_slotsSeen.clear();
    const Outcome planned = Run(program, true);
    EXPECT_EQ(planned.value, generic.value) << program;
    EXPECT_EQ(planned.branches, generic.branches) << program;
    EXPECT_EQ(g_slotsSeen, genericSeen) << program;
    ASSERT_FALSE(g_slotsSeen.empty()) << program;
  }
  EXPECT_EQ(g_slotsSeen.front(), "2:5.000000,2.000000,0.000000,");
  pump_ = nullptr;
  VM_SetMessagePump(nullptr);
}

// The pump falls due at every 4096th branch and at no other, whatever part of
// its period had passed when the run began: at the edge one branch (a jump, a
// test) or two (a loop's step and test) before it, on it, and past it.
int g_duePumps = 0, g_pumpsOffPeriod = 0;
bool CountDuePump() {
  ++g_duePumps;
  if (VM_BranchCount() % 4096 != 0) ++g_pumpsOffPeriod;
  return true;
}

TEST_F(VMSteps, ThePumpFallsDueEvery4096BranchesFromAnyPartOfItsPeriod) {
  const char* const programs[] = {
      "var i, s; s = 0; for (i = 0; i < 2500; i += 1) s += i; return s;",
      "var i, n, s; n = 2500; s = 0; for (i = 0; i < n; i += 1) { if (i mod 3 == 0) s += 1; } return s;",
      "var i; i = 0; while (i < 2500) i += 1; return i;",
      "var i; i = 0; do { i += 1; } until (i >= 5000); return i;",
      "var a, i, s; a[0] = 1; s = 0; for (i = 0; i < 2500; i += 1) { if (a[0]) s += 1; } return s;",
      "var i, s; s = \"\"; for (i = 0; i < 2500; i += 1) { if (s == \"x\") break; } return i;",
  };
  for (const char* program : programs) {
    for (const int phase : {4093, 4094, 4095, 0, 1}) {
      for (const bool planned : {false, true}) {
        SCOPED_TRACE(std::string(program) + " from " + std::to_string(phase) + (planned ? " planned" : " generic"));
        VM_SetMessagePump(nullptr);
        while (VM_BranchCount() % 4096 != uint64_t(phase)) Code_CountBranch();
        g_duePumps = g_pumpsOffPeriod = 0;
        VM_SetMessagePump(CountDuePump);
        const Outcome o = Run(program, planned);
        VM_SetMessagePump(nullptr);
        EXPECT_TRUE(o.error.empty()) << o.error;
        EXPECT_GT(o.branches, 4096u);
        EXPECT_EQ(g_duePumps, int((uint64_t(phase) + o.branches) / 4096));
        EXPECT_EQ(g_pumpsOffPeriod, 0);
      }
    }
  }
}

// A value computed right before a call or a return joins it; where it is no
// real sum, or the return ends the run, the arithmetic runs on its own.
TEST_F(VMSteps, ArithmeticJoinedToACallOrAReturnAgreesAndFallsBack) {
  scripts_ = {
      {"sone", "return argument0 * 2;"},
      {"sret", "var a; a = argument1; return a - argument0;"},
      {"sstack", "return sone(argument0) / sone(argument1);"},
  };
  const char* const programs[] = {
      "var a; a = 3; return sone(a - 1) + sone(a * 0.5) + sone(2 / a) + sone(a + a);",
      "var a; a = \"s\"; return sone(a + \"t\");",
      "var a; a = 1; return sone(a / 0);",
      "var a; return sone(a + 1);",
      "g = 2; return sqrt(g * 8) + sone(g - 1);",
      "return sret(1, 5) + sret(0.5, 0.25);",
      "return sret(\"a\", \"b\");",
      "return sret(1, \"b\");",
      "return sstack(3, 4) + sstack(3, 0);",
      "return sstack(\"a\", 1);",
      // at the end of the run the return gives the run's result
      "var a, b; a = 2; b = 5; return a * b;",
      "var a, b; a = \"x\"; b = \"y\"; return a + b;",
      "var a; a = 1; return a / 0;",
  };
  for (const char* p : programs) ExpectAgree(p);
  EXPECT_EQ(Run("var a; a = 3; return sone(a - 1) + sone(a * 0.5) + sone(2 / a) + sone(a + a);", true).value,
            Run("return 4 + 3 + 4 / 3 + 12;", true).value);
  EXPECT_EQ(Run("return sret(1, 5) + sret(0.5, 0.25);", true).value, Run("return 3.75;", true).value);
  EXPECT_EQ(Run("return sstack(3, 4);", true).value, Run("return 0.75;", true).value);
}

// A script whose body returns an expression of its arguments and numbers is
// worked out at the call; any argument it cannot take that way, a division
// by zero, or a call the limits stop makes the call as the generic run does.
TEST_F(VMSteps, ScriptsReturningAnExpressionRunInPlaceAgreeAndFallBack) {
  scripts_ = {
      {"sadd", "return argument0 + argument1 + argument2;"},
      {"sexpr", "return (argument0 - 1.5) * argument1 / (argument2 + 2) - 3;"},
      {"spairs", "return argument0 * argument1 - argument2 * argument3;"},
      {"sdiv", "return argument1 / argument0;"},
      {"shigh", "return argument15 - argument14 * 2;"},
      // the caller's own arguments, count and locals after a leaf's call
      {"souter", "var t; t = sadd(argument1, 1, 2); return argument_count * 100 + t + argument0 - argument1;"},
      {"sdeep", "if (argument0 <= 0) return sadd(1, 2, 3); return 1 + sdeep(argument0 - 1);"},
      {"sinner", "return sdiv(argument0, 1);"},
      {"smod", "return argument0 mod argument1 + 1;"},
      {"sarg", "return argument1;"},
      {"sconst", "return 3;"},
  };
  const char* const programs[] = {
      ("var i, r; r = 0; for (i = 0; i < 300; i += 1) r += sadd(i, 1, 2) + sexpr(i, 2, i) + spairs(i, 3, 2, i); "
       "return r;"),
      "return sadd(0.1, 0.2, 0.3) + sexpr(-7, 0.25, 1000000007) + spairs(0.1, 10, -0.3, 10);",
      // fewer arguments than read (the rest read 0), and more
      "return sadd(1) + sadd() + sadd(1, 2, 3, 4, 5) + shigh(1, 2, 3) + spairs(5, 6);",
      "return shigh(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);",
      // arguments it does not take: strings, arrays, unset variables
      "return sadd(\"a\", \"b\", \"c\");",
      "return sadd(1, \"b\", 2);",
      "return sadd(1, 2, 3, \"not read\") + sadd(\"x\" + \"y\", 1, 2) * 0;",
      "var a; a[0] = 1; return sadd(a, 1, 2);",
      "var a; return sadd(1, a, 2);",
      // division by zero inside the leaf, directly and from another script
      "var a;\na = 0;\nreturn sdiv(a, 1);",
      "return sdiv(0.00000000001, 1) + sexpr(1, 2, -2);",
      "return sinner(2) + sinner(0);",
      "return souter(3, 4) + souter(\"s\", 2, 9);",
      // a leaf called where the call depth runs out
      "return sdeep(100);",
      "return sdeep(4094);",
      "return sdeep(4095);",
      "return sdeep(4096);",
      // an argument or a number returned, ints worked in the expression
      "return smod(7, 3) + smod(-7.5, 2) + sarg(1, 2) + sconst() + sconst(\"x\", 2) + sarg(1, 2, \"x\");",
      "return sarg(1, \"s\") + sarg(\"t\", \"u\");",
      "var a, b; a[0] = 2; b = sarg(0, a); return sarg(a, 1) + b[0];",
      "var a;\na = 0;\nreturn smod(7, a);",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  // Agreeing on a wrong answer fails here.
  EXPECT_EQ(Run("return smod(7, 3) + sarg(1, 2) + sconst();", true).value, Run("return 7;", true).value);
  EXPECT_EQ(Run("return sadd(1, 2, 3) + sexpr(5.5, 2, 2);", true).value, Run("return 6 + -1;", true).value);
  EXPECT_EQ(Run("return spairs(3, 4, 2, 5) + shigh(1, 2, 3) + sadd(4);", true).value, Run("return 6;", true).value);
  EXPECT_EQ(Run("return sadd(\"a\", \"b\", \"c\");", true).value, "string abc");
  EXPECT_EQ(Run("return souter(3, 4);", true).value, Run("return 206;", true).value);
  ExpectErrorHolds("var a;\na = 0;\nreturn sdiv(a, 1);",
                   {"DoDiv :: Divide by zero",
                    "stack frame is\nScript.sdiv (line 1)\ncalled from - steps (line 3) - return sdiv(a, 1);"});
  ExpectErrorHolds("return sinner(0);", {"Script.sdiv (line 1)\ncalled from - Script.sinner (line 1)"});
}

// Arguments read by an expression, where the call left them or in the slots (a script with a built-in
// call), found once per statement: reads of one argument many times, of one missing, written, not a real,
// out of the int range, after a built-in call, in a loop's registers, in nested calls and in recursion.
TEST_F(VMSteps, ArgumentReadsInExpressionsAgreeAndFallBack) {
  scripts_ = {
      {"smany", "return argument0 * argument0 + argument1 * argument0 - argument1 / (argument0 + 1);"},
      {"sslots", "return argument0 * argument0 + abs(argument1) * argument0 - argument1 + sqrt(argument2) * argument2;"},
      {"sslots2", "var t; t = abs(argument2); return argument0 * argument1 + argument0 - t * argument1;"},
      {"sint", "return (argument0 | argument1) + (argument1 << 2) + (argument0 & 6) + argument0 mod argument1;"},
      {"slocal", "var t; t = argument0 * 2 + argument1; t += argument0 - argument1 * t; return t + argument2;"},
      {"sloop", "var i, t; t = 0; for (i = 0; i < argument0; i += 1) t += argument1 * i + argument2; return t;"},
      {"swrite", "var t; t = argument0 + argument1; argument0 = t * 2; argument1 = \"w\"; "
                 "return argument0 * argument0 + t + argument2;"},
      {"snest", "var t; t = smany(argument1, argument0) + argument0 * argument1; return t + sint(argument0, 3) - argument1;"},
      {"srec", "if (argument0 <= 0) return argument1; return argument0 * argument1 + srec(argument0 - 1, argument1 + "
               "argument0) * argument1 - argument0;"},
      {"shigh", "var t; t = argument15 * argument14 + argument0; return t;"},
  };
  const char* const programs[] = {
      ("var i, r; r = 0; for (i = 0; i < 50; i += 1) r += smany(i, 2) + sslots(i, -i, i) + sint(i, 5) + slocal(i, 3, 1) "
       "+ sloop(i mod 7, 2, i) + swrite(i, 1, 2) + sslots2(i, 3, -i); return r;"),
      "return snest(3, 4) + snest(0.5, -2) + srec(5, 1) + srec(0, 7) + shigh(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);",
      // fewer arguments than read: the rest read 0
      "return smany(3) + sslots() + sint(9) + slocal(2) + sloop(3, 2) + swrite(1) + shigh(1, 2);",
      // an argument that is no real, at every read
      "return smany(\"a\", 1);",
      "return smany(1, \"b\");",
      "return sslots(1, 2, \"c\");",
      "return sslots2(1, \"b\", 2);",
      "return slocal(1, \"b\", 2);",
      "return slocal(1, 2, \"c\");",
      "return sloop(3, 2, \"c\");",
      "return swrite(1, 2, \"c\");",
      "var a; a[0] = 1; return sint(a, 1);",
      "var a; return smany(1, a);",
      // out of the int range, and a division by zero
      "return sint(10000000000, 1);",
      "return sint(1, 0);",
      "return smany(-1, 2);",
      "return srec(3, \"s\");",
      "return srec(4000, 1);",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  // Agreeing on a wrong answer fails here.
  ExpectBothGive("return smany(3, 4) + sint(5, 3) + sslots2(2, 5, -3);", 9 + 12 - 1 + 7 + 12 + 4 + 2 + 10 + 2 - 15);
  ExpectBothGive("return swrite(1, 2, 3) + sloop(4, 2, 1) + srec(2, 1);", 36 + 3 + 3 + 16 + 2 * 1 + (1 * 3 + 4 * 3 - 1) * 1 - 2);
  ExpectBothGive("return slocal(2, 3) + shigh(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);", -12 + 241);
  // Each argument read is the expression's own op: none goes the way of other variables.
  VMPlan_SetEnabled(true);
  for (const char* text : {"return argument0 * argument1 + argument0 - argument2;",
                           "var t; t = argument0 * argument1 + argument0; t += argument1 - argument0 * t; return t;"}) {
    int32_t size = 0;
    const auto plan = PlanOfProgram(text, &size);
    ASSERT_TRUE(plan);
    int reads = 0;
    for (const VMExprOp* op : ExpressionStepsOf(*plan, size)) {
      for (; op->code != kExPush && op->code != kExStore && op->code != kExDone; ++op) {
        if (op->place != kPlaceArgument || op->code == kExArgV) continue;
        EXPECT_TRUE(op->code == kExLoadArg || (op->code >= kExOps && (op->code - kExOps) % kExForms == kExArgument))
            << text << " op " << op->code;
        ++reads;
      }
    }
    EXPECT_GE(reads, 2) << text;
  }
}

// Deep calls grow the stack area under the call records: each record's
// caller and the arguments a caller still reads in place must move with
// it, for the returns, the argument reads after them, and the call stack of
// an error at the bottom.
TEST_F(VMSteps, CallRecordsAndArgumentsInPlaceFollowTheStackAreaAsItGrows) {
  scripts_ = {
      {"gdown", "var k, r; k = argument0; if (k <= 0) return gbottom(argument1, argument2); "
                "r = gdown(k - 1, argument1, argument2); if (argument1 == argument2 || argument_count != 3) return -1; "
                "return r;"},
      {"gbottom", "return argument0 + argument1;"},
      // arguments read where the call left them, after the deeper call
      {"gplace", "if (argument0 <= 0) return argument1; return gplace(argument0 - 1, argument1) + argument1;"},
      // the caller's arguments moved into the slots by a built-in's call
      {"gslots", "var k; k = argument0; if (k <= 0) return string_length(argument1); "
                 "return gslots(k - 1, argument1) + string_length(argument1) * 0 + 1;"},
      {"gfail", "var k;\nk = argument0;\nif (k <= 0) return argument1 / k;\nreturn gfail(k - 1, argument1);"},
  };
  const char* const programs[] = {
      "return gdown(3000, 1, 2);",
      "return gdown(3000, \"a\", \"b\");",
      "var a; a[2] = 7; return gdown(2500, 1, a[2]);",
      "return gdown(4094, 1, 2);",
      "return gdown(4095, 1, 2);",
      "return gslots(3000, \"text\");",
      "return gfail(3000, 1);",
      "return gfail(300, 1);",
      "return gplace(3000, 2);",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  EXPECT_EQ(Run("return gdown(3000, 1, 2);", true).value, Run("return 3;", true).value);
  EXPECT_EQ(Run("return gdown(3000, \"a\", \"b\");", true).value, "string ab");
  EXPECT_EQ(Run("return gslots(3000, \"text\");", true).value, Run("return 3004;", true).value);
  EXPECT_EQ(Run("return gplace(3000, 2);", true).value, Run("return 6002;", true).value);
  ExpectErrorHolds("return gfail(300, 1);",
                   {"DoDiv :: Divide by zero", "stack frame is\nScript.gfail (line 3)\ncalled from - Script.gfail (line 4)"});
}

// Leaves whose ops chain, each taking the one before as its left operand,
// are worked out straight from the call's arguments; each input that is an
// argument may hold anything, each division may fail, and the call may pass
// fewer or more arguments than read.
TEST_F(VMSteps, ChainedLeavesAgreeWithTheCallAndFallBack) {
  scripts_ = {
      {"cright", "return argument0 + 0.1;"},
      {"cleft", "return 3 - argument0;"},
      // out of order, argument1 unread
      {"cdiv", "return argument2 / argument0;"},
      {"ctwo", "return argument0 * 3 - argument1;"},
      {"cfirstdiv", "return 0.1 / argument1 + argument0;"},
      {"cthree", "return (argument0 - argument1) * 0.3 / argument2;"},
      {"csame", "return argument1 * argument1 * argument1 + 7;"},
      // the op before as the right operand
      {"cnot", "return argument0 - argument1 * argument2;"},
      {"clerp", "return argument0 + (argument1 - argument0) * argument2;"},
      {"cswapdiv", "return argument0 / (argument1 - 1) - 2 / argument2;"},
      // longer than a chain, and not chained: the ops one by one
      {"cfour", "return ((argument0 + 1) * argument1 - 2) / argument2;"},
      {"cpairs", "return argument0 * argument1 - argument2 * argument3;"},
      {"ccaller", "var t; t = cthree(argument0, 1, argument1); return t + argument_count;"},
  };
  const char* const programs[] = {
      ("var i, r; r = 0; for (i = 0; i < 200; i += 1) r += cright(i) + cleft(i) + cdiv(i + 1, 0, i) + "
       "ctwo(i, 0.7) + cfirstdiv(i, i + 0.5) + cthree(i, 0.1, i + 3) + csame(0, i * 0.01) + cfour(i, 3, 7) + "
       "cnot(i, 2, 0.5) + clerp(i, 0.3, 0.7) + cswapdiv(i, i + 2, 3) + cpairs(i, 0.1, 3, i); return r;"),
      // bits: negative zero, infinity, not a number, rounding at each step
      "return ctwo(0, 0) + cleft(3) * 0;",
      "return ctwo(-0.0 * 1, 0);",
      "var b, i; b = 1; for (i = 0; i < 308; i += 1) b *= 10; return cthree(b, -b, 0.5) + csame(0, b);",
      "var b, i; b = 1; for (i = 0; i < 309; i += 1) b *= 10; return cthree(b, b, 1);",
      "return cthree(0.1, 0.2, 0.7) + cfirstdiv(0.3, 3) + csame(0, 1.1);",
      // fewer arguments than read: the rest read 0
      "return cdiv(4) + ctwo(5) + cright() + csame();",
      "return cthree(1, 2);",
      // more arguments than read, and the unread one between those read
      "return cright(1, 2, 3) + cdiv(2, \"unread\", 8, \"past\");",
      "var a; a[0] = 1; return cdiv(2, a, 6) + ctwo(1, 2, a);",
      // an argument that is no real, at each input of the chain
      "return cright(\"s\");",
      "return cleft(\"s\");",
      "return cthree(\"a\", 1, 2);",
      "return cthree(1, \"b\", 2);",
      "return cthree(1, 2, \"c\");",
      "return csame(0, \"x\");",
      "var a; a[0] = 1; return cthree(1, 2, a);",
      "var a; return ctwo(1, a);",
      // division by zero or near it: in the first op, in the last, by a leaf called from a script
      "return cdiv(0, 1, 5);",
      "return cdiv(0.00000000001, 1, 5) + cdiv(0.0000000001, 1, 5);",
      "return cfirstdiv(1, 0);",
      "return cthree(1, 2, 0);",
      "return cfour(1, 2, 0);",
      "return cswapdiv(1, 1, 2);",
      "return cswapdiv(1, 2, 0);",
      "return clerp(1, \"b\", 2);",
      "return cnot(1, 2, \"c\");",
      "return ccaller(4, 2) + ccaller(4, 0);",
      "return ccaller(\"s\", 1);",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  // Agreeing on a wrong answer fails here.
  EXPECT_EQ(Run("return cright(1) + cleft(1) + cdiv(2, \"x\", 8) + ctwo(2, 1) + cfirstdiv(1, 0.1);", true).value,
            Run("return 1.1 + 2 + 4 + 5 + 2;", true).value);
  EXPECT_EQ(Run("return cthree(3, 1, 0.3) + csame(\"x\", 2) + cfour(1, 2, 2) + cnot(1, 2, 3);", true).value,
            Run("return (3 - 1) * 0.3 / 0.3 + 15 + 1 - 5;", true).value);
  EXPECT_EQ(Run("return clerp(2, 10, 0.25) + cswapdiv(6, 4, 1) + cpairs(2, 3, 4, 5);", true).value,
            Run("return 4 + 0 - 14;", true).value);
  ExpectErrorHolds("var a;\na = 0;\nreturn cthree(1, 2, a);",
                   {"DoDiv :: Divide by zero", "stack frame is\nScript.cthree (line 1)\ncalled from - steps (line 3)"});
  ExpectErrorHolds("return ccaller(1, 0);", {"Script.cthree (line 1)\ncalled from - Script.ccaller (line 1)"});
}

// A script that starts with `if (<test of arguments>) return <value>;` has
// its test made at the call: a test that holds gives the value in place, one
// that fails enters the script past it. Counted branches, errors, results
// and a run stopped by the pump must be the generic run's.
TEST_F(VMSteps, ScriptsStartingWithATestRunInPlaceAgreeAndFallBack) {
  scripts_ = {
      {"sfib", "if (argument0 < 2) return argument0; return sfib(argument0 - 1) + sfib(argument0 - 2);"},
      {"sfact", "if (argument0 <= 1) return 1; return argument0 * sfact(argument0 - 1);"},
      // a number on the left, a value of arithmetic, two arguments
      {"sgt", "if (2 > argument1) return argument0 * 2 + argument1; return sgt(argument0, argument1 - 1) + 1;"},
      // two arguments compared, within the epsilon
      {"seq", "if (argument0 == argument1) return 0; return 1 + seq(argument0, argument1 + 0.5);"},
      {"sne", "if (argument0 != 3) return argument0; return sne(2) * 10;"},
      {"sge", "if (argument0 >= 10) return argument2; return sge(argument0 + 1, 0, argument2 + 1) + 1;"},
      // an argument not passed reads 0
      {"sabsent", "if (argument3 < 1) return 7; return 8;"},
      // the value divides by zero at the bottom of the recursion
      {"sdiv", "if (argument0 < 1) return 1 / argument0; return sdiv(argument0 - 1);"},
      {"sstr", "if (argument0 < 2) return argument0; return 5;"},
      // the value is an argument the test does not read
      {"sother", "if (argument0 < 1) return argument1; return sother(argument0 - 1, argument1);"},
      // the test's arguments and the value's cover all three (as tak's base case)
      {"stak", "if (argument1 >= argument0) return argument2; return stak(argument0, argument1 + 1, argument2 + 1);"},
      // a script that is not one: the test is no argument's
      {"snot", "if (global.g < 2) return 1; return 2;"},
      // a test and a value worked out as expressions
      {"sexp", "if (argument0 * 2 < argument1 + 1) return argument0 mod 3 - argument1; return sexp(argument0 - 1, argument1) + 1;"},
      // an argument's truth as the test
      {"struth", "if (argument0) return argument1; return struth(argument0 + 1, argument1 * 2);"},
  };
  const char* const programs[] = {
      "return sfib(15);",
      "var i, r; r = 0; for (i = -2; i < 18; i += 1) r += sfib(i) + sfact(i) + sfib(i + 0.5); return r;",
      "return sgt(3, 9) + sgt(0.5, -1) + sgt(1, 2.0000001);",
      "return seq(3, 1) + seq(1, 1) + seq(1, 1 + 0.00000000000000001);",
      "return sne(3) + sne(4) + sne(3.0000000001);",
      "return sge(0, 0, 0) + sge(12) + sge(9, 1);",
      // >= and > turned round for the call, on either side of the epsilon
      "return sge(9.9999999, 0, 0) + sge(9.99, 0, 0) + sgt(1, 1.9999999) + sgt(1, 2.0000001);",
      "return stak(1, 0.9999999, 4) + stak(1.0000001, 1, 4) + stak(1.1, 1, 4);",
      "return sabsent(5) + sabsent(1, 2, 3, 4) + sabsent(1, 2, 3, 0.5);",
      "return sdiv(3);",
      "var a;\na = 2;\nreturn sdiv(a);",
      // operands that are no reals: the call is made and reports as it would
      "return sstr(\"a\");",
      "return sstr(\"a\", 1) + sfib(\"b\");",
      "var a; return sfib(a);",
      "var a; a[0] = 1; return sfib(a);",
      "return sgt(\"a\", 1) + sgt(\"b\", 3);",
      "global.g = 1; return snot(0) + snot(5);",
      "return sother(3, 0.5) + sother(0);",
      "return sother(2, \"x\");",
      "var a, b; a[0] = 5; b = sother(1, a); return b[0];",
      // strings and arrays passed where neither the test nor the value reads: released once
      "var a; a[0] = 1; return sge(10, \"s\", 3) + sge(12, a, 1, \"t\") + sother(0, 1, \"extra\", a);",
      "var a; a[0] = 1; return stak(1, 2, 3, \"s\", a) + stak(2, 1, 0, a) + stak(3, 1, 5, a);",
      "var a, b; a[0] = 4; b = stak(1, 2, a); return stak(1, 2, \"u\") + string(b[0]);",
      "var a; a[0] = 1; return stak(a, 1, 2);",
      "return stak(1, \"t\", 2);",
      // recursion near the call depth limit and past it
      "return sfact(4094);",
      "return sfact(4096);",
      "return sfact(5000);",
      "return sexp(5, 2) + sexp(0.5, 1.5) + sexp(4, 2, \"s\");",
      "return sexp(3, \"s\");",
      "var a;\na = 0;\nreturn sexp(a, a + 1) + sexp(1, a);",
      "return struth(0.5, 3) + struth(0.4, 3) + struth(-2, 1);",
      "return struth(\"s\", 1);",
      "var a; a[0] = 1; return struth(1, a) + struth(a, 1);",
  };
  // Sixteen arguments, a text among them, to a script with no test to run in place and to one with; the first
  // script found leaves the earlier ones of the table not found yet, and sfib is then found as the first call does.
  const char* const many = "global.g = 1; return snot(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, \"s\") + "
                           "sfib(15) + stak(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, \"t\");";
  ExpectAgreeAndKeepNoBlocks(many);
  EXPECT_EQ(Run(many, true).value, Run("return 614;", true).value);
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  // Agreeing on a wrong answer fails here.
  EXPECT_EQ(Run("return sfib(15) + sfact(5) + sgt(3, 9);", true).value, Run("return 610 + 120 + 15;", true).value);
  EXPECT_EQ(Run("return seq(3, 1) + sne(3) + sge(0, 0, 0) + sabsent(1, 2, 3, 4);", true).value,
            Run("return 4 + 20 + 20 + 8;", true).value);
  EXPECT_FALSE(Run("return sstr(\"a\");", true).error.empty()) << "a string compared with a number";
  EXPECT_EQ(Run("return sother(2, \"x\");", true).value, "string x");
  EXPECT_EQ(Run("var a; a[0] = 1; return stak(1, 2, 3, \"s\", a) + stak(2, 1, 0, a) + stak(3, 1, 5, a);", true).value,
            Run("return 11;", true).value);
  ExpectErrorHolds("var a;\na = 2;\nreturn sdiv(a);",
                   {"DoDiv :: Divide by zero", "stack frame is\nScript.sdiv (line 1)\ncalled from - Script.sdiv (line 1)"});

  // Stopped at its third pump: the calls made so far are the generic run's, with one comparison run in
  // place or two.
  scripts_.push_back(
      {"scount", "if (argument0 < 2) return argument0; global.calls += 1; return scount(argument0 - 1) + scount(argument0 - 2);"});
  scripts_.push_back({"stwo", "if (argument0 < 1) return 0; if (argument0 < 2) return argument0; global.calls += 1; "
                              "return stwo(argument0 - 1) + stwo(argument0 - 2);"});
  const int calls = VariableName_FindOrAdd("calls");
  static int pumps;
  auto stopped = [&](const char* program, bool planned) {
    VM_SetMessagePump(nullptr);
    while (VM_BranchCount() % 4096 != 0) Code_CountBranch();
    pumps = 0;
    VM_SetMessagePump([] { return ++pumps < 3; });
    const Outcome o = Run(program, planned);
    VM_SetMessagePump(nullptr);
    const VariableNode* n = GlobalVar_List()->Find(calls);
    return std::make_pair(o, n ? n->value.Real() : -1.0);
  };
  for (const char* program : {"global.calls = 0; return scount(20);", "global.calls = 0; return stwo(20);"}) {
    const auto [generic, genericCalls] = stopped(program, false);
    const auto [planned, plannedCalls] = stopped(program, true);
    EXPECT_EQ(planned.branches, generic.branches) << program;
    EXPECT_EQ(planned.value, generic.value) << program;
    EXPECT_EQ(plannedCalls, genericCalls) << program;
    EXPECT_GT(genericCalls, 1000) << program;
    EXPECT_LT(genericCalls, 10945) << program;  // the whole run's
  }
}

// A call passing on `argument op number` works the value out from the
// argument, and a return of two calls' results adds them; an argument or a
// result that is no real, or a division by zero, goes the generic way.
TEST_F(VMSteps, ArgumentArithmeticPassedOnAndResultsOfTwoCallsReturnedFallBack) {
  scripts_ = {
      {"sid", "return argument0;"},
      {"sminus", "return sid(argument0 - 1);"},
      {"sover", "return sid(argument0 / 0);"},
      {"snear", "return sid(argument0 / 0.00000000001) + sid(argument0 * 2);"},
      {"sjoin", "return sid(argument0) + sid(argument1);"},
      {"squot", "return sid(argument0) / sid(argument1);"},
      {"sless", "return sid(argument0) - sid(argument1);"},
  };
  const char* const programs[] = {
      "var i, r; r = 0; for (i = 0; i < 50; i += 1) r += sminus(i) + sjoin(i, 0.5) + squot(i, 3) + sless(i, 2); return r;",
      "return sminus(\"a\");",
      "var a; a[0] = 1; return sminus(a);",
      "var a; return sminus(a);",
      "return sminus();",
      "return sover(1);",
      "return snear(1);",
      "return sjoin(\"a\", \"b\");",
      "return sjoin(\"a\", 1);",
      "return sjoin(1, \"b\");",
      "var a; a[0] = 1; return sjoin(a, 1);",
      "return squot(1, 0);",
      "return sless(\"a\", \"b\");",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  // Agreeing on a wrong answer fails here.
  EXPECT_EQ(Run("return sminus(5) + sjoin(2, 0.5) + squot(9, 3) + sless(1, 4) + sminus();", true).value,
            Run("return 4 + 2.5 + 3 - 3 - 1;", true).value);
  EXPECT_EQ(Run("return sjoin(\"a\", \"b\");", true).value, "string ab");
  EXPECT_FALSE(Run("return sminus(\"a\");", true).error.empty());
  ExpectErrorHolds("return sover(1);", {"Divide by zero", "Script.sover (line 1)"});
  ExpectErrorHolds("return squot(1, 0);", {"Divide by zero", "Script.squot (line 1)"});
}

// A first step run in place that leads to an exit, to arguments read by
// index, or past the arguments passed: the call goes on into the script as
// the generic run goes, with its result, error and branches.
TEST_F(VMSteps, ScriptsRunInPlaceThatGoOnIntoTheScriptAgree) {
  scripts_ = {
      {"sexit", "if (argument0 >= 1) return argument0 * 2 + argument1; exit;"},
      {"sindex", "if (argument0 > 2) return argument1 - argument0 * 2; return argument[argument0] + 1;"},
      {"soff", "if (argument0 > 2) return argument3 * 2 + 1; return argument0;"},
      {"soffc", "return argument2 * 2 + 1;"},
      {"sbad", "if (argument0 > 2) return argument0 / (argument1 - 1);\nreturn argument[1] + \"s\";"},
      // comparisons leading to comparisons, one of texts, and values of each kind
      {"sclamp", "if (argument0 < argument1) return argument1; if (argument0 > argument2) return argument2; return argument0;"},
      {"schain", "if (argument0 < 1) return 1; if (argument0 < 2) return argument0 * 3 + 1; if (argument0 == \"x\") "
                 "return 7; if (argument0 * 2 >= 9) return argument0 mod 5; return -argument0;"},
  };
  const char* const programs[] = {
      "return sexit(3, 1) + sexit(0) + sexit(-1, 2) + sexit(2, \"s\");",
      "return sindex(0) + sindex(1, 5) + sindex(3, 1, 2, 3) + sindex(2, 1, 7) + sindex(2, 1);",
      "return sindex(1);",
      "return soff(1) + soff(4) + soff(3, 1, 2) + soff(5, 1, 2, 3) + soff(5, 1, 2, \"t\");",
      "return soffc() + soffc(1) + soffc(1, 2) + soffc(1, 2, 3) + soffc(1, 2, 3, 4);",
      "return sbad(3, 2) + sbad(4, 0);",
      "return sbad(3, 1);",
      "return sbad(1, 2);",
      "var i, t; t = 0; for (i = -3; i < 14; i += 0.5) t += sclamp(i, 0, 10) + schain(i); return t;",
      "return schain(\"x\") + schain(\"y\");",
      "return sclamp(5, 1, \"s\") + sclamp(0, 1, \"s\") + sclamp(3, 1, 2, \"extra\");",
      "return sclamp(\"a\", 1, 2);",
      "return sclamp(5, 1);",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  EXPECT_EQ(Run("return sexit(3, 1) + sexit(0) + soff(5, 1, 2, 3) + soffc(1, 2, 3);", true).value,
            Run("return 7 + 0 + 7 + 7;", true).value);
  ExpectErrorHolds("return sbad(3, 1);", {"DoDiv :: Divide by zero", "Script.sbad (line 1)"});
}

// Stepping answers every stop with another step and notes how deep in calls each stood.
std::vector<int32_t> g_stepDepths;
VMBreakAnswer StepEverywhere() {
  g_stepDepths.push_back(VM_CurrentFrame ? VM_CurrentFrame->callDepth : -1);
  return VMBreakAnswer::kStep;
}

// A debugger stepping through the code stops inside scripts a call could otherwise work out where it stands.
TEST_F(VMSteps, ADebuggerStepsIntoScriptsThatRunInPlace) {
  for (const char* body : {"return argument0 + argument1;", "if (argument0 < 2) return argument0; return argument1;"}) {
    SCOPED_TRACE(body);
    scripts_ = {{"pair", body}};
    g_stepDepths.clear();
    VMDebug_SetBreakLoop(StepEverywhere);
    g_VMDebug.step = true;
    const Outcome o = Run("return pair(1, 5) * 10;", true);
    VMDebug_Reset();
    EXPECT_EQ(o.value, Run("return " + std::to_string(std::string(body)[0] == 'r' ? 60 : 10) + ";", true).value);
    EXPECT_GT(std::count(g_stepDepths.begin(), g_stepDepths.end(), 1), 0);
  }
  scripts_.clear();
}

// With calls traced, scripts run in place are called as any script is, so
// the trace names each call the generic run names.
TEST_F(VMSteps, TracedCallsOfScriptsRunInPlaceAreEachTraced) {
  scripts_ = {
      {"sadd", "return argument0 + argument1 + argument2;"},
      {"sfib", "if (argument0 < 2) return argument0; return sfib(argument0 - 1) + sfib(argument0 - 2);"},
  };
  const char* program = "var i, r; r = 0; for (i = 0; i < 3; i += 1) r += sadd(i, 1, 2); return r + sfib(4);";
  TraceCapture trace;
  const Outcome generic = Run(program, false);
  const std::string genericTrace = trace.text;
  trace.text.clear();
  const Outcome planned = Run(program, true);
  g_TraceVM = false;
  EXPECT_EQ(planned.value, generic.value);
  EXPECT_EQ(planned.branches, generic.branches);
  EXPECT_EQ(trace.text, genericTrace);
  auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = trace.text.find(line); at != std::string::npos; at = trace.text.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("script call = sadd\n"), 3u) << trace.text;
  EXPECT_EQ(count("script call = sfib\n"), 9u) << trace.text;  // sfib(4) and the 8 calls below it
}

// The calls' targets were found untraced: a traced run of the same scripts still names every call, and
// an untraced one after it names none.
TEST_F(VMSteps, TracingBetweenRunsOfTheSameScriptsTracesEveryCall) {
  scripts_ = {{"sfib", "if (argument0 < 2) return argument0; return sfib(argument0 - 1) + sfib(argument0 - 2);"}};
  const Outcome first = Run("return sfib(4);", true);
  CObjInstance self(0, 0, 100001, -1, false);
  CCode code("return sfib(4);", false);
  ASSERT_TRUE(code.Compile("again"));
  TraceCapture trace;
  for (const bool traced : {true, false}) {
    g_TraceVM = traced;
    trace.text.clear();
    ScriptValue result;
    Code_Run(&self, &self, &code, &result);
    EXPECT_EQ(result.real, 3.0);
    size_t calls = 0;
    for (size_t at = trace.text.find("script call = sfib\n"); at != std::string::npos;
         at = trace.text.find("script call = sfib\n", at + 1)) {
      ++calls;
    }
    EXPECT_EQ(calls, traced ? 9u : 0u) << trace.text;
  }
  g_TraceVM = false;
  EXPECT_TRUE(first.ran);
}

// Tracing switched between runs of the same planned code, in both orders: every traced run names each
// built-in call as the generic run does (inside an expression, as a statement by its direct form or its
// handler, a pure one), and no untraced run names any.
TEST_F(VMSteps, TracingSwitchedBetweenRunsOfTheSameCodeTracesEveryBuiltInCall) {
  InitDSFunctions();
  const char* program =
      "var l, i, r, t; l = ds_list_create(); r = 0; for (i = 0; i < 3; i += 1) { ds_list_add(l, i); "
      "r += ds_list_size(l) * 10 + abs(-i) + ds_list_find_value(l, i); } t = \"a\"; string_upper(t); "
      "ds_list_clear(l); ds_list_destroy(l); return r;";
  TraceCapture trace;
  const Outcome generic = Run(program, false);
  const std::string genericTrace = trace.text;
  g_TraceVM = false;
  ASSERT_NE(genericTrace.find("func call = ds_list_size\n"), std::string::npos) << genericTrace;
  ASSERT_NE(genericTrace.find("func call = string_upper\n"), std::string::npos) << genericTrace;
  VMPlan_SetEnabled(true);
  for (const bool tracedFirst : {false, true}) {
    CObjInstance self(0, 0, 100001, -1, false);
    CCode code(program, false);
    ASSERT_TRUE(code.Compile("steps"));
    for (const bool traced : {tracedFirst, !tracedFirst, tracedFirst, !tracedFirst}) {
      SCOPED_TRACE(testing::Message() << "traced first " << tracedFirst << ", traced " << traced);
      g_TraceVM = traced;
      trace.text.clear();
      ScriptValue result;
      EXPECT_TRUE(Code_Run(&self, &self, &code, &result));
      EXPECT_EQ(result.real, 66.0);
      EXPECT_EQ(trace.text, traced ? genericTrace : "");
      ScriptValue_Free(&result);
    }
  }
  g_TraceVM = false;
  EXPECT_EQ(generic.value, Run("return 66;", true).value);
}

TEST_F(VMSteps, BuiltInCallsAndNumbersPushedAsValuesAgree) {
  scripts_ = {
      {"sargs", "return string(argument_count) + \":\" + string(argument0) + string(argument1) + string(argument2);"},
      {"sadd", "return argument0 + argument1 + argument2;"},
      {"sover", "return sover(1, 2) + 1;"},
      {"sgrow", "argument0 = argument0 + \"xyz\"; argument1 = 0; var t; t = \"qqqq\" + \"rrrr\"; return t;"},
  };
  const char* const programs[] = {
      // the pushes before a call join it; each falls back where its value is no real
      "var i, r; r = 0; for (i = 0; i < 5000; i += 1) r += sadd(i, 1, 2); return r;",
      "var a, b; a = \"s\"; b = 2; return sargs(a, b, 0.5);",
      "var a, b; a = 1; b = \"t\"; return sargs(a, b) + sargs(b, a);",
      "var a; return sargs(1, a);",
      "var a; return sargs(a, 1);",
      "x = 3; y = 4.5; return sargs(x, y, self.x);",
      "global.g = 2; u = 5; return sadd(global.g, u, global.g) + max(u, global.g);",
      "return sover(1, 2);",
      "var a; a[2] = 4; return sargs(a, 1);",
      // a string or array argument is the callee's own copy
      "var b, c, r; b = \"abcd\"; c[1] = 5; r = sgrow(b, c); return b + r + string(c[1]);",
      // built-ins in a loop past the pump's period, constants of every width as arguments
      "var i, r; r = 0; for (i = 0; i < 5000; i += 1) r += abs(-i) + floor(0.5) + sqrt(i); return r;",
      "return max(1, 100000, 2.5, -7) + min(0.1, 3);",
      "return sargs(1, 2.5, 100000) + sargs(0.1);",
      "var a; a = 7; a = 0.25; return a * 4;",
      "return string_length(\"abc\") + real(\"2.5\");",
      // the result is used by the arithmetic after it, and falls back on a string
      "var r; r = string(floor(2.5)) + \"x\"; return r;",
      "return 1 / floor(0.5);",
      // an error inside the built-in names the line of the call; one that stops the run
      "var r; r = 1;\nr += sqrt(-1);\nreturn r;",
      "var i, r; r = 0; for (i = 0; i < 3; i += 1)\n r += max(\"s\", 1);\nreturn r;",
      "math_set_epsilon(2);\nreturn 5;",
  };
  for (const char* p : programs) ExpectAgree(p);
  EXPECT_EQ(Run("return sargs(1, 2.5, 100000);", true).value, "string 3:12.50100000");
  EXPECT_EQ(Run("var a; a = 3; return sargs(a, 7, a + 1);", true).value, "string 3:374");
  EXPECT_EQ(Run("var b, c, r; b = \"abcd\"; c[1] = 5; r = sgrow(b, c); return b + r + string(c[1]);", true).value,
            "string abcdqqqqrrrr5");
  EXPECT_EQ(Run("var i, r; r = 0; for (i = 0; i < 4; i += 1) r += abs(-i) + floor(2.5); return r;", true).value,
            Run("return 14;", true).value);
  const Outcome sqrtError = Run("var r; r = 1;\nr += sqrt(-1);\nreturn r;", true);
  EXPECT_NE(sqrtError.error.find("Cannot apply sqrt to negative number."), std::string::npos) << sqrtError.error;
  EXPECT_NE(sqrtError.error.find("(line 2)"), std::string::npos) << sqrtError.error;
}

TEST_F(VMSteps, ACallFindsTheScriptsCodeAsItIsNow) {
  // The caller's code stays; the script it calls is given new code.
  scripts_ = {{"s", "return 1;"}};
  Run("return 0;", true);  // makes the script table
  CCode caller("return s() * 10 + s();", false);
  ASSERT_TRUE(caller.Compile("caller"));
  CObjInstance self(0, 0, 100001, -1, false);
  auto run = [&] {
    ScriptValue result;
    EXPECT_TRUE(Code_Run(&self, &self, &caller, &result));
    const double r = result.Real();
    ScriptValue_Free(&result);
    return r;
  };
  EXPECT_EQ(run(), 11);
  Script_Get(0)->SetText("return 2;");
  ASSERT_TRUE(Script_Get(0)->Compile());
  EXPECT_EQ(run(), 22);
  Script_Get(0)->SetText("return argument_count + 3;");
  ASSERT_TRUE(Script_Get(0)->Compile());
  EXPECT_EQ(run(), 33);
  Script_DeleteAll();
  auto other = std::make_unique<CScript>("s");
  other->SetText("return 4;");
  Script_AddForTests(std::move(other));
  ASSERT_TRUE(Script_Get(0)->Compile());
  EXPECT_EQ(run(), 44);
  // A leaf, worked out at the call, replaced by one that is not and by another leaf.
  Script_Get(0)->SetText("return argument0 + 5;");
  ASSERT_TRUE(Script_Get(0)->Compile());
  EXPECT_EQ(run(), 55);
  Script_Get(0)->SetText("if (argument0 > 1) return 0; return argument0 + 6;");
  ASSERT_TRUE(Script_Get(0)->Compile());
  EXPECT_EQ(run(), 66);
  Script_Get(0)->SetText("return argument0 * 2 + 7;");
  ASSERT_TRUE(Script_Get(0)->Compile());
  EXPECT_EQ(run(), 77);
}

TEST_F(VMSteps, LoopsOfArithmeticOnLocalsAgree) {
  // Such loops run as a whole with their locals in registers; whatever the
  // steps would leave to the generic handlers must come out the same.
  const char* const programs[] = {
      // bodies the whole run takes: for, while and do loops
      "var i, s; s = 0; for (i = 0; i < 3000; i += 1) { s += i * 2; } return s;",
      "var i, p, q, w; p = 0; q = 1.5; w = 0; for (i = 0; i < 500; i += 1) { p = p + q * 2 - i; w = w + p / 4; } return w;",
      "var i, t; i = 0; t = 0; while (i < 700) { t = t * 0.5 + i; i += 1; } return t;",
      "var i, t; i = 0; t = 0; do { t -= i / 7; i += 1; } until (i >= 300); return t;",
      "var i, t; t = 0; for (i = 100; i > 0; i -= 0.25) t = (t + i) * (t - i) / 1000000; return t;",
      "var i, j, t; t = 0; for (i = 0; i < 40; i += 1) for (j = 0; j < i; j += 1) t += i * j; return t;",
      // the body writes the limit or the counter; a local pushed and written
      "var i, n, t; n = 100; t = 0; for (i = 0; i < n; i += 1) { n = n - 0.5; t += i; } return t * 1000 + n;",
      "var i, t; t = 0; for (i = 0; i < 100; i += 1) { i = i + 2; t += i; } return t * 1000 + i;",
      "var i, t; t = 1; for (i = 0; i < 20; i += 1) { t = t * 2 + t - t / 3; } return t;",
      "var i, t; t = 0; for (i = 1; i < 1000; i += 1) { t += i; i = i * 1.5; } return t * 1000 + i;",
      "var i, t, u; t = 1; u = 2; for (i = 0; i < 30; i += 1) { t = u - t; u = t * u / 7; } return t + u;",
      // every comparison of the loop's test, also within the epsilon
      "var i, t; t = 0; for (i = 0; i <= 50; i += 1) t += i; return t;",
      "var i, t; t = 0; for (i = 50; i >= 0; i -= 1) t += i; return t;",
      "var i, t; t = 0; for (i = 0; i != 50; i += 1) t += i; return t;",
      "var i, t; t = 0; i = 0; do { t += i; i += 1; } until (i == 50); return t;",
      "math_set_epsilon(0.5); var i, t; t = 0; for (i = 0; i < 10.3; i += 1) t += i; return t * 100 + i;",
      "math_set_epsilon(0.5); var i, t; t = 0; for (i = 0; i <= 9.6; i += 1) t += i; return t * 100 + i;",
      // a local holding a string, or set only inside the loop
      "var i, t; t = \"a\"; for (i = 0; i < 5; i += 1) { t += i; } return t;",
      "var i, t, u; t = 0; u = \"x\"; for (i = 0; i < 5; i += 1) { t += i; u = u * 1; } return t;",
      "var i, t; for (i = 0; i < 50; i += 1) { t = i * 2; } return t;",
      "var i, t; for (i = 0; i < 50; i += 1) { t += i; } return t;",
      "var i, n, t; t = 0; for (i = 0; i < n; i += 1) { t += i; } return t;",
      // the counter becomes a string inside a fused loop after running a while
      "var i, t; t = 0; for (i = 0; i < 50; i += 1) { t += i; if (t > 100) i = \"s\"; } return t;",
      // a division by zero, or by nearly zero, halfway through the body
      "var i, t, w; t = 0; w = 0; for (i = -5; i < 5; i += 1) { t = t + 1; w = w + 10 / i; } return w;",
      "var i, d, t, w; t = 0; w = 0; d = 3; for (i = 0; i < 10; i += 1) { t = t + 1; d = d - 0.5; w = w + t / d; } "
      "return w;",
      "var i, t, w; t = 0; w = 0; for (i = -1; i < 1; i += 0.00000000001) { t = t + 1; w = w + 1 / i; if (t > 30) "
      "break; } return w;",
      "var i, t; t = 0; for (i = 0; i < 10; i += 1) { t = t + 1 / 0.00000000001; } return t;",
  };
  for (const char* p : programs) ExpectAgree(p);
  EXPECT_EQ(Run("var i, s; s = 0; for (i = 0; i < 3000; i += 1) { s += i * 2; } return s;", true).value,
            Run("return 8997000;", true).value);
  EXPECT_EQ(Run("var i, t; t = 0; for (i = 0; i < 100; i += 1) { i = i + 2; t += i; } return t * 1000 + i;", true)
                .value,
            Run("return 1751102;", true).value);
  const Outcome unset = Run("var i, t;\nfor (i = 0; i < 50; i += 1) {\nt += i; }\nreturn t;", true);
  EXPECT_EQ(unset.error, "");
  EXPECT_EQ(unset.value, Run("return 1225;", true).value) << "a local not set reads as 0";
  const Outcome zero =
      Run("var i, t, w; t = 0; w = 0; for (i = -5; i < 5; i += 1) { t = t + 1; w = w + 10 / i; } return w;", true);
  EXPECT_NE(zero.error.find("Divide by zero"), std::string::npos) << zero.error;
}

// Loops whose bodies read and write elements run as a whole too; where an
// access cannot be made in place the steps take over at that access, so
// each fallback below happens inside the loop, after rounds of the whole run.
TEST_F(VMSteps, LoopsOverElementsAgreeAndLeaveTheirWholeRunWhereTheStepsWould) {
  const char* const programs[] = {
      // fill and sum, 1-D and 2-D, an element read within an expression,
      // constant indices and values, truncated real indices
      "var a, i, k, t; for (i = 0; i < 3000; i += 1) a[i] = i * 2; t = 0; "
      "for (k = 0; k < 3; k += 1) for (i = 0; i < 3000; i += 1) t += a[i]; return t;",
      "var a, i, j, t; for (i = 0; i < 40; i += 1) for (j = 0; j < 50; j += 1) a[i, j] = i - j; t = 0; "
      "for (i = 0; i < 40; i += 1) for (j = 0; j < 50; j += 1) t = t * 0.5 + a[i, j]; "
      "return t + array_height_2d(a) * 1000 + array_length_2d(a, 39) * 100000;",
      "var a, i, u; for (i = 0; i < 100; i += 1) a[i] = 100 - i; u = 0; for (i = 0; i < 100; i += 1) u = a[i] * 3 + u; "
      "return u;",
      "var a, i, t, u; for (i = 0; i < 100; i += 1) a[i] = i / 4; t = 1; u = 0; "
      "for (i = 0; i < 100; i += 1) { u = (t - a[i]) * 2 + u; t *= a[i]; } return u + t;",
      "var a, i, t; a[0] = 1; t = 0; for (i = 0; i < 500; i += 1) { a[4] = i; a[i] = 2.5; t -= a[4]; } "
      "return t + a[499] + array_length_1d(a);",
      "var a, i, t; for (i = 0; i < 60; i += 1) a[i] = i; t = 0; for (i = 0; i < 50; i += 0.25) t += a[i]; return t;",
      "var a, i, t; t = 1; for (i = 0; i < 300; i += 1) { a[i] = t; t += a[i]; t = t / 2; } return t + a[299];",
      "var a, b, i, t; for (i = 0; i < 100; i += 1) a[i] = i; t = 0; for (i = 0; i < 100; i += 1) { b[i] = i * i; "
      "t += a[i]; t -= b[i]; } return t;",
      "var a, i, j; for (i = 1; i <= 30; i += 1) for (j = 40; j >= 0; j -= 1) a[i, j] = j / i; "
      "return a[30, 40] + a[3, 1] + array_length_2d(a, 29) + array_length_2d(a, 0) * 100;",
      // a division by an element, or of an element's value, reaching zero
      "var a, i, t; for (i = 0; i < 100; i += 1) a[i] = 50 - i; t = 1; for (i = 0; i < 100; i += 1) t /= a[i]; return t;",
      "var a, i, t; a[0] = 1; for (i = 1; i < 100; i += 1) a[i] = 0.00000000001; t = 1; "
      "for (i = 0; i < 100; i += 1) t /= a[i]; return t;",
      "var a, i, d, k; k = 3; for (i = 0; i < 10; i += 1) { d = 5 - i; a[i] = k / d; } return a[4];",
      // a string element read, or overwritten, halfway
      "var a, i, t; for (i = 0; i < 100; i += 1) a[i] = i; a[60] = \"s\"; t = 0; for (i = 0; i < 100; i += 1) t += a[i]; "
      "return t;",
      "var a, i, t; for (i = 0; i < 100; i += 1) a[i] = i; a[60] = \"s\"; t = 0; "
      "for (i = 0; i < 100; i += 1) t = a[i] * 2 + t; return t;",
      "var a, i, t; a[60] = \"s\"; a[70] = a; t = 0; for (i = 0; i < 100; i += 1) a[i] = i + 1; return a[60] + a[70];",
      // past the row, a row missing, a negative index, a column past the
      // stride reaching into the next row
      "var a, i, t; for (i = 0; i < 50; i += 1) a[i] = 1; t = 0; for (i = 0; i < 80; i += 1) t += a[i]; return t;",
      "var a, i, t; a[0, 0] = 1; a[1, 30] = 1; t = 0; for (i = 0; i < 5; i += 1) t += a[i, 0]; return t;",
      "var a, i, t; for (i = 0; i < 50; i += 1) a[i] = 1; t = 0; for (i = 40; i > -5; i -= 1) t += a[i]; return t;",
      "var a, i, t; a[0] = 1; for (i = 31990; i < 32010; i += 1) a[0, i] = i; t = 0; "
      "for (i = 31995; i < 32005; i += 1) t += a[0, i]; return t + a[1, 3] + array_height_2d(a);",
      "var a, i, t; for (i = 0; i < 50; i += 1) a[i] = 1; t = 0; for (i = 40; i > -5; i -= 1) a[i] = t; return t;",
      // the array shared: the owner writes in place, a reader sees it;
      // unset, not an array, or replaced by a real before the loop
      "var a, b, i, t; for (i = 0; i < 100; i += 1) a[i] = i; b = a; t = 0; "
      "for (i = 0; i < 100; i += 1) { a[i] = i * 2; t += b[i]; } return t + b[99];",
      "var a, b, i, t; for (i = 0; i < 100; i += 1) a[i] = i; b = a; for (i = 0; i < 100; i += 1) b[i] = -i; "
      "return a[50] * 1000 + b[50];",
      "var a, i, t; t = 0; for (i = 0; i < 10; i += 1) t += a[i]; return t;",
      "var a, i, t; a = 4; t = 0; for (i = 0; i < 10; i += 1) t += a[i]; return t;",
      "var a, i; a = 4; for (i = 0; i < 10; i += 1) a[i] = i; return a[9];",
      // a local that is not a real, as operand, destination or index
      "var a, i, s, t; for (i = 0; i < 10; i += 1) a[i] = i; s = \"x\"; t = 0; for (i = 0; i < 10; i += 1) a[i] = s; "
      "return a[3];",
      "var a, i, j, t; for (i = 0; i < 10; i += 1) a[i] = i; j = \"x\"; t = 0; for (i = 0; i < 10; i += 1) t += a[j]; "
      "return t;",
      "var a, i, t; for (i = 0; i < 10; i += 1) a[i] = i; t = \"x\"; for (i = 0; i < 10; i += 1) t += a[i]; return t;",
      // the counter written by the body between accesses
      "var a, i, t; for (i = 0; i < 100; i += 1) a[i] = i; t = 0; for (i = 0; i < 100; i += 1) { t += a[i]; i = i + 1; "
      "t += a[i]; } return t;",
  };
  for (const char* p : programs) ExpectAgree(p);
  EXPECT_EQ(Run("var a, i, k, t; for (i = 0; i < 3000; i += 1) a[i] = i * 2; t = 0; "
                "for (k = 0; k < 3; k += 1) for (i = 0; i < 3000; i += 1) t += a[i]; return t;",
                true)
                .value,
            Run("return 26991000;", true).value);
  const Outcome past =
      Run("var a, i, t; for (i = 0; i < 50; i += 1) a[i] = 1; t = 0; for (i = 0; i < 80; i += 1) t += a[i]; return t;",
          true);
  EXPECT_NE(past.error.find("out of range"), std::string::npos) << past.error;
}

// What the message pump sees of locals `i` and `t` each time it runs; it
// asks to quit at the third pump when g_quitAt says so.
std::vector<std::string> g_seen;
bool g_quitAt3 = false;
bool SeeLocals() {
  std::string seen;
  for (const char* name : {"i", "t"}) {
    const VariableNode* n = VM_Locals(VM_CurrentFrame)->Find(VariableName_Lookup(name));
    seen += n ? std::to_string(n->value.Real()) + " " : "unset ";
  }
  g_seen.push_back(seen);
  return !(g_quitAt3 && g_seen.size() == 3);
}

void VMSteps::ExpectPumpSeesTheSame(const char* program) {
  g_seen.clear();
  const Outcome generic = Run(program, false);
  const std::vector<std::string> genericSeen = g_seen;
  g_seen.clear();
  const Outcome planned = Run(program, true);
  EXPECT_EQ(planned.value, generic.value);
  EXPECT_EQ(planned.error, generic.error);
  EXPECT_EQ(planned.branches, generic.branches);
  EXPECT_EQ(g_seen, genericSeen);
}

// More locals than the registers hold: v0..v17, each from the one before (v0 from t) plus x, in `loop` where its
// "%" stands.
std::string ChainOfLocals(const std::string& vars, const std::string& x, const std::string& loop) {
  std::string many = "var " + vars, body;
  for (int k = 0; k < 18; ++k) {
    many += ", v" + std::to_string(k);
    const std::string from = k ? "v" + std::to_string(k - 1) : std::string("t");
    body += "v" + std::to_string(k) + " = " + from + " * 0.5 + " + x + "; ";
  }
  const size_t at = loop.find('%');
  return many + "; t = 0; " + loop.substr(0, at) + body + "t = v17 * 2 - t;" + loop.substr(at + 1) +
         " return t + v9 * 1000;";
}

// A loop root's locals go round in registers: whatever leaves it (the loop's end, a guard failing in any
// statement of any round, an error there) finds them written back as the steps would have left them.
TEST_F(VMSteps, LoopsWithLocalsInRegistersLeaveThemAsTheStepsWould) {
  const std::string many = ChainOfLocals("i, t", "i", "for (i = 0; i < 40; i += 1) { % }");
  const LoopCase cases[] = {
      // a division by nearly zero in the first, a middle and the last statement, rounds in
      {"var i, t, u, z; t = 1; u = 2; z = 4;\nfor (i = 0; i < 9; i += 1) {\nt = t * 2 + u / (z - i);\nu = u - t * 0.5;\n}\nreturn t;", true},
      {"var i, t, u, z; t = 1; u = 2; z = 4;\nfor (i = 0; i < 9; i += 1) {\nt = t * 2 + u;\nu = u - t / (z - i);\nt = t - 1;\n}\nreturn t;", true},
      {"var i, t, u, z; t = 1; u = 2; z = 4;\nfor (i = 0; i < 9; i += 1) {\nt = t * 2 + u;\nu = u - t * 0.5;\nt = t / (z - i) + u;\n}\nreturn t;", true},
      // a string element met halfway: an error listing the locals
      {"var a, i, t, u; for (i = 0; i < 9; i += 1) a[i] = i; a[5] = \"s\"; t = 0; u = 0;\nfor (i = 0; i < 9; i += 1) {\nu = u + i * 3;\nt = a[i] * 2 + t;\n}\nreturn t;", true},
      // an element store the steps must make: past the end, into a shared array, of a string element
      {"var a, i, t; a[0] = 0; t = 1; for (i = 0; i < 300; i += 1) { t = t * 0.5 + i; a[i + 1] = t * 2; } return a[300] + t;", true},
      {"var a, b, i, t; a[50] = 0; b = a; t = 0; for (i = 0; i < 50; i += 1) { t = t + i; b[i] = t * 2; } return a[3] * 1000 + b[3] + t;", true},
      {"var a, i, t; for (i = 0; i < 9; i += 1) a[i] = i; a[4] = \"s\"; t = 0; for (i = 0; i < 9; i += 1) { t = t + i; a[i] = t - 1; } return a[4] + t;", true},
      // int work past the int range, handed over and taken up again next round
      {"var i, t, u; t = 3; u = 0; for (i = 0; i < 60; i += 1) { t = t * 2 + 1; u = (t & 1023) * 2 + u; } return u;", true},
      // a truth's flags moved round in registers, a move from memory, the counter and the limit written
      {"var a, b, i, t; a = 1 < 2; t = 0; for (i = 0; i < 10; i += 1) { b = a; t = b * i + t; } return b;", true},
      {"var a, b, i, t; a = 1 < 2; t = 0; for (i = 0; i < 10; i += 1) { t = t + a * i; px = b; b = a; } return b;", true},
      {"var i, n, t; n = 100; t = 0; for (i = 0; i < n; i += 1) { t = t + i * 2; n = n - 1; i = i + t mod 3; } return t * 1000 + n + i;", true},
      // a local made by the body's first round, and more locals than registers
      {"var i, t, u; t = 0; for (i = 0; i < 20; i += 1) { u = i * 2 + 1; t = u * 3 + t; } return t + u;", true},
      {many, true},
      // an element store at an index the loop writes, worked out from the registers
      {"var a, i, j; j = 0; for (i = 0; i < 10; i += 1) { j = j + i mod 3; a[i, j] = i * 2 + 1; } return a[9, j] + j;", true},
      // a later statement adding to the variable it stores, which might hold a text: a number here, texts there
      {"var i, t, u; t = 0; for (i = 0; i < 30; i += 1) { u = i mod 7; t = t + u * 3; } return t;", true},
      {"var i, s, t, u, w; s = \"a\"; w = \"b\"; t = 0; for (i = 0; i < 5; i += 1) { u = i * 2; s = s + w; t = t + u; } return string_length(s) * 100 + t;", true},
      // an element's row read where its variable lies, the loop writing that variable
      {"var a, i, r, t; for (i = 0; i < 8; i += 1) { a[i, 1] = i * 10; } r = 0; t = 0; for (i = 0; i < 8; i += 1) { r = 7 - i; t = a[r, 1] * 2 + t; } return t * 100 + r;", true},
      // locals only read met before the ones written (one only in a late round), leaving at the end or by an error
      {"var n, a, b, c, i, t; n = 12; a = 3; b = 5; c = 1; t = 0; for (i = 0; i < n; i += 1) { t = a * b + t * c; if (i == 7) c = 2; } return t * 100 + c + a + b;", true},
      {"var n, a, b, c, i, t; n = 12; a = 3; b = 5; c = 1; t = 0;\nfor (i = 0; i < n; i += 1) {\nt = a * b + t * c;\nif (i == 7) c = 2;\nt = t + a / (n - 1 - i);\n}\nreturn t;", true},
      // a local stepped by a number in place: the next statement reading it, a later one handed over past the int range
      {"var c, i, t; c = 100; t = 0; for (i = 0; i < 20; i += 1) { c -= 3; t = c * 2 + t; c = c + 0.25; } return t * 1000 + c;", true},
      {"var c, i, t, u; c = 0; t = 3; u = 0; for (i = 0; i < 60; i += 1) { c += 1; t = t * 2 + 1; u = (t & 1023) * 2 + u; c -= 0.5; } return u * 1000 + c;", true},
      // int results stored into registers, the shift wrapping past 31 bits, a stored int tested by an if
      {"var i, k, m, c; k = 5; m = 1; c = 0; for (i = 0; i < 40; i += 1) { k = k ^ (i << 3); m = (m << 1) | 1; c = m; } return k * 3 + c;", true},
      {"var i, k, c; k = 1048575; c = 0; for (i = 0; i < 30; i += 1) { k &= k - 1; c += 1; if (k == 0) k = i * 99999 + 3; } return k + c;", true},
  };
  ExpectLoopsAgree(cases);
  ExpectErrorHolds(cases[1].text.c_str(), {"line 4"});
  ExpectErrorHolds(cases[3].text.c_str(), {"line 4"});
  ExpectErrorHolds(cases[18].text.c_str(), {"line 5"});
  ExpectBothGive("var i, t; t = 0; for (i = 0; i < 1000; i += 1) { t = t + i * 2; } return t;", 999000);
  // at most kExRegisterCount registers
  for (int n : RegisterLoopsOf(many)) EXPECT_EQ(n, kExRegisterCount);
}

// A loop whose body calls a script keeps its locals in registers: they are written back for the call's
// statement and read again past it, so the callee, a recursion entering the same loop, an error, a guard
// failing before or after the call in any round, and a way out between the call and the loop's end all find
// them as the steps leave them.
TEST_F(VMSteps, LoopsCallingScriptsKeepRegistersAndAgree) {
  scripts_ = {
      {"sid", "return argument0;"},
      {"squeen", "var r, c, t; r = argument0; if (r == 5) return 1; t = 0;\n"
                 "for (c = 0; c < 5; c += 1) { if (!cu[c] && !d1[r + c]) { cu[c] = 1; d1[r + c] = 1;\n"
                 "t += squeen(r + 1); cu[c] = 0; d1[r + c] = 0; } } return t;"},
      {"sinst", "w += argument0; arr[argument0] = w; return w mod 7;"},
      {"sbad", "var a; a = argument0; return a / (a - 2);"},
      {"stext", "if (argument0 == 3) return \"t\"; return argument0;"},
      {"snan", "return argument0 * infinity * 0;"},
      {"sexit", "if (argument0 > 2) exit; return argument0;"},
  };
  const LoopCase cases[] = {
      // recursion through the loop, each level's registers its own
      {"var i, t; for (i = 0; i < 20; i += 1) { cu[i] = 0; d1[i] = 0; } t = 0; for (i = 0; i < 3; i += 1) t += squeen(0); return t;", true},
      // a register changed before the call and read after it; the call the body's last statement
      {"var i, t, u; t = 1; u = 0; for (i = 0; i < 30; i += 1) { t = t * 3 mod 101 + i; if (i >= 0) u += sid(t); t = t - u mod 5; } return t * 1000 + u;", true},
      {"var i, t, u; t = 0; u = 2; for (i = 0; i < 30; i += 1) { t = t + i * u; if (i >= 0) u = sid(u + 1) mod 9; } return t * 100 + u;", true},
      // the call inside an if, the ifs going round it both ways, the callee reading and writing self's variables
      {"var i, t; w = 0; t = 0; for (i = 0; i < 40; i += 1) { if (i mod 3 == 0) { t = t + w; t += sinst(i); } t = t - arr[i - i mod 3] mod 4; } return t * 1000 + w;", true},
      // a guard failing past the call, in the round's first statement after the step past the call went round,
      // and in the statement past a call the round jumped over
      {"var i, t, u; t = 3; u = 0; for (i = 0; i < 60; i += 1) { t = t * 2 + 1; if (i >= 0) u += sid(1); u = (t & 1023) * 2 + u; } return u;", true},
      {"var i, t, u; t = 3; u = 0; for (i = 0; i < 60; i += 1) { u = (t & 1023) + u; if (i >= 0) t += sid(t + 1); } return u;", true},
      {"var i, t, u; t = 3; u = 0; for (i = 0; i < 60; i += 1) { if (i > 100) u += sid(1); u = (t & 1023) * 2 + u; t = t * 2 + 1; } return u;", true},
      // an error in the callee, and in the loop's statements before and after the call
      {"var i, t;\nt = 0;\nfor (i = 0; i < 9; i += 1) {\nt = t * 2 + i;\nif (i >= 0) t += sbad(i);\n}\nreturn t;", true},
      {"var i, t, z; z = 4;\nt = 0;\nfor (i = 0; i < 9; i += 1) {\nt = t * 2 + 1 / (z - i);\nif (i >= 0) t += sid(i);\n}\nreturn t;", true},
      {"var i, t, z; z = 4;\nt = 0;\nfor (i = 0; i < 9; i += 1) {\nt = t * 2 + i;\nif (i >= 0) t += sid(i);\nt = t + 1 / (z - i);\n}\nreturn t;", true},
      // a text or a NaN coming back into a register's local
      {"var i, t, u; t = 0; u = 0; for (i = 0; i < 6; i += 1) { t = t + i; if (i >= 0) u = stext(i); } return string(u) + string(t);", true},
      {"var i, t, u; t = 0; u = 0; for (i = 0; i < 6; i += 1) { t = t + i; if (i >= 0) u = snan(i); if (u == u) t += 100; } return t;", true},
      // break, return and exit between the call and the loop's end (a run takes no return), a callee that exits
      {"var i, t; t = 0; for (i = 0; i < 50; i += 1) { t = t + i; if (i >= 0) t += sid(i); if (t > 200) break; t = t - 1; } return t * 100 + i;", true},
      {"var i, t; t = 0; for (i = 0; i < 50; i += 1) { t = t + i; t += sid(i); if (t > 200) return t * 100 + i; t = t - 1; } return -1;", false},
      {"var i, t; t = 0; for (i = 0; i < 50; i += 1) { t = t + i; t += sid(i); if (t > 200) exit; t = t - 1; } return -1;", false},
      {"var i, t; t = 0; for (i = 0; i < 5; i += 1) { t = t + i; if (i >= 0) t += sexit(i); } return t;", true},
      // a call in the loop's test, as the body's first statement or in every round: no register to keep round it
      {"var i, t; t = 0; for (i = 0; i < sid(9); i += 1) { t = t * 2 + i; t += sid(i); } return t;", false},
      {"var i, t; t = 0; for (i = 0; i < 9; i += 1) { t += sid(i); } return t;", false},
      {"var i, t; t = 0; for (i = 0; i < 9; i += 1) { t = t * 2 + i; t += sid(i); } return t;", false},
  };
  ExpectLoopsAgree(cases);
  ExpectErrorHolds(cases[7].text.c_str(), {"sbad"});
  ExpectErrorHolds(cases[8].text.c_str(), {"line 4"});
  ExpectErrorHolds(cases[9].text.c_str(), {"line 6"});
  // one set of registers per loop (i and t), however many calls enter them again
  EXPECT_EQ(RegisterLoopsOf(cases[3].text), std::vector<int>{2});
  // the message pump, in the caller's rounds and in the callee, sees the locals as the steps leave them
  pump_ = SeeLocals;
  for (const bool quit : {false, true}) {
    g_quitAt3 = quit;
    ExpectPumpSeesTheSame("var i, t; t = 0; for (i = 0; i < 20000; i += 1) { t = t + i mod 3; if (i >= 0) t += sid(1); } return t;");
    EXPECT_EQ(g_seen.size() == 3u, quit);
  }
  g_quitAt3 = false;
  pump_ = nullptr;
  VM_SetMessagePump(nullptr);
}

TEST_F(VMSteps, TheMessagePumpSeesTheLocalsOfALoopAsTheStepsLeaveThem) {
  pump_ = SeeLocals;
  scripts_ = {{"sloop", "var t, i; t = 0; for (i = 0; i < 20000; i += 1) { t += i * 2; } return t;"}};
  for (const bool quit : {false, true}) {
    g_quitAt3 = quit;
    for (const char* program : {
             "var i, t; t = 0; for (i = 0; i < 20000; i += 1) { t += i * 2; } return t;",
             "var i, t; i = 0; t = 0; while (i < 20000) { t = t + i / 4; i += 1; } return t;",
             "var a, i, t; t = 0; for (i = 0; i < 20000; i += 1) { a[i] = i; t += a[i]; } return t;",
             // the loop going round inside a run's step, its locals in registers
             "var i, t; t = 0; for (i = 0; i < 20000; i += 1) { t = t + i mod 3; } return t;",
             "var a, i, t; t = 0; for (i = 0; i < 20000; i += 1) { a[i] = i * 2; t = t + a[i] / 2; } return t;",
             // a called script's, in the frame the pump finds
             "return sloop() + 1;",
         }) {
      SCOPED_TRACE(program);
      ExpectPumpSeesTheSame(program);
      EXPECT_EQ(g_seen.size(), quit ? 3u : 9u);
    }
  }
  pump_ = nullptr;
  VM_SetMessagePump(nullptr);
}

// A branch that a step decides (a truth, a comparison of any places, && of two, a jump) goes straight to
// its target's step, or on to the step laid after it; the pump falling due at any of them sees the locals,
// and stops the run there, as the generic run does.
TEST_F(VMSteps, BranchesStepsDecideGoToTheirTargetsAndPumpThere) {
  pump_ = SeeLocals;
  const char* const programs[] = {
      "var a, i, t; a = 1; t = 0; i = 0; while (i < 20000) { if (a) t += 1; if (!a) t -= 1; i += 1; } return t;",
      "var i, n, t; n = 20000; t = 0; i = 0; while (i < n) { if (i mod 2 == 0) t += 1; else t -= 3; i += 1; } return t;",
      "var i, t; t = 0; i = 0; do { i += 1; if (i > 3 && t < 100000) t += 2; } until (i >= 20000); return t;",
      "var a, i, t; a[0] = 1; a[1] = 0; t = 0; for (i = 0; i < 20000; i += 1) { if (a[i mod 2]) t += i; } return t;",
      "var i, t; t = 0; i = 0; while (true) { i += 1; if (i >= 20000) break; if (i > t) continue; t += 1; } return t;",
  };
  for (const bool expressions : {false, true}) {
    VMPlan_SetExpressions(expressions);
    for (const bool quit : {false, true}) {
      g_quitAt3 = quit;
      for (const char* program : programs) {
        SCOPED_TRACE(std::string(program) + (expressions ? " expressions" : "") + (quit ? " quit" : ""));
        ExpectPumpSeesTheSame(program);
        EXPECT_EQ(g_seen.size() == 3u, quit);
      }
    }
  }
  g_quitAt3 = false;
  pump_ = nullptr;
  VM_SetMessagePump(nullptr);
}

// A switch's cases of constants run in one dispatch, the subject read once: each kind of subject against
// chains of numbers, texts and both, duplicates, a default anywhere or none, fall-through, cases that are
// not constants between constants, nested switches, and a loop of switches with continue and break.
TEST_F(VMSteps, SwitchChainsAgreeForEverySubject) {
  const char* const subjects[] = {"0", "1", "2", "3", "-1", "7", "2.5", "1 / 20000000000000000", "1 / 2000000000000000", "\"a\"", "\"b\"",
                                  "\"\"", "undefined", "a", "a[0]"};
  const char* const bodies[] = {
      "switch (k) { case 0: n += 1; case 1: n += 2; break; case 2: case 3: n += 4; break; case -1: n += 8; break; "
      "default: n += 16; }",
      "switch (k) { case \"a\": n = 1; break; case \"\": n = 2; break; case \"ab\": n = 3; break; case \"b\": n = 4; }",
      // texts then numbers: a text subject tested past the texts meets a number
      "switch (k) { case \"a\": n = 1; break; case \"\": n = 2; break; case 1: n = 3; break; case 2: n = 4; }",
      "switch (k) { case 1: n = 1; break; case \"a\": n = 2; break; case 1: n = 3; break; case 2: n = 4; break; "
      "case \"a\": n = 5; break; case 3: n = 6; }",
      "switch (k) { default: n = 9; break; case 1: n = 1; break; case 2: n = 2; }",
      "switch (k) { case 1: n = 1; break; case 3: n = 3; default: n += 9; case 2: n += 2; break; case \"a\": n = 3; }",
      "switch (k) { case 0: n = 1; break; case w: n = 2; break; case 2: n = 3; break; case w + 2: n = 4; break; "
      "case \"b\": n = 5; break; case 3: n = 6; }",
      "switch (k) { case 1: case 2: switch (w * k) { case 2: n = 1; break; case 4: n = 2; } n += 10; break; "
      "case \"a\": switch (k) { case \"b\": n = 3; break; default: n = 4; } break; case 3: n = 7; }",
      "var i; for (i = 0; i < 6; i += 1) { switch (k) { case 0: continue; case 1: n += i; break; case 2: n -= 1; "
      "continue; case \"a\": if (i > 3) break; n += 100; case 3: n += 3; } n += 1000; }",
  };
  for (const char* subject : subjects) {
    const std::string set = std::string("var a, k, n, w; a[0] = 2; w = 1; k = ") + subject + "; n = 0; ";
    for (const char* body : bodies) ExpectAgreeAndKeepNoBlocks((set + body + " return n;").c_str());
  }
  ExpectBothGive("var k, n; n = 0; k = 1 / 20000000000000000; switch (k) { case 1: n = 5; break; case 0: n = 6; } return n;", 6);
  ExpectBothGive("var k, n; n = 0; k = \"b\"; switch (k) { case \"a\": n = 5; break; case \"b\": n = 6; } return n;", 6);
  // The pump falls due at each case of a chain in turn, and may stop the run there.
  pump_ = SeeLocals;
  for (const bool quit : {false, true}) {
    g_quitAt3 = quit;
    SCOPED_TRACE(quit);
    ExpectPumpSeesTheSame("var i, t; t = 0; for (i = 0; i < 9000; i += 1) { switch (i mod 7) { case 0: t += 1; break; "
                          "case 1: t -= 2; break; case 2: case 3: t += 3; break; case 5: t *= 0.5; break; case 4: t += i; } } return t;");
    ExpectPumpSeesTheSame("var i, t, s; t = 0; s = \"c\"; for (i = 0; i < 9000; i += 1) { switch (s) { case \"a\": t += 1; break; "
                          "case \"b\": t -= 2; break; case \"c\": t += 3; break; } } return t;");
  }
  pump_ = nullptr;
  VM_SetMessagePump(nullptr);
  // A chain of constants is walked from its first case: each case but the last goes on to the next in the
  // same dispatch.
  int32_t size = 0;
  const auto plan = PlanOfProgram("var k, n; n = 0; switch (k) { case 0: n = 1; break; case \"x\": n = 2; break; case 2: "
                                  "n = 3; break; case 3: n = 4; } return n;", &size);
  ASSERT_TRUE(plan);
  // The longest chain of cases laid one after the other, each going on to the next.
  int longest = 0;
  for (int32_t i = 0, n = 0; i <= size / 4; ++i) {
    const VMStep& st = plan->Steps()[i];
    n = st.kind == kStepTextCompare ? n + 1 : 0;
    longest = std::max(longest, n);
    if (!st.rightOffset) n = 0;
    else EXPECT_EQ(plan->Positions()[i + 1], st.next);
  }
  EXPECT_EQ(longest, 4);
}

// A switch over whole-number cases compares a whole subject with each exactly: every subject (whole, between
// wholes, past the int range, a text) under every epsilon, for cases of whole numbers or not, duplicates,
// negatives, a default anywhere and fall-through, gives what the one-by-one cases give, with the same
// branches, and the tree.
TEST_F(VMSteps, SwitchesOfWholeNumbersAgreeWithTheCasesAndTheTree) {
  const char* const subjects[] = {"0",   "1",   "2",    "3",   "4",    "5",          "-1",         "-2", "9",
                                  "12",  "2.5", "2.75", "1.25", "3 + 1 / 20000000000000000", "2147483648",
                                  "-2147483649", "100000000000000000000", "\"a\""};
  const char* const epsilons[] = {"", "math_set_epsilon(0); ", "math_set_epsilon(0.5); ", "math_set_epsilon(0.9); "};
  const char* const bodies[] = {
      "switch (k) { case 0: n += 1; case 1: n += 2; break; case 2: n += 4; default: n += 8; case 3: n += 16; break; "
      "case 4: n += 32; }",
      // duplicates, negatives, gaps: the first of equal cases decides
      "switch (k) { case -1: n = 1; break; case 2: n = 2; break; case -1: n = 3; break; case 5: n = 4; break; "
      "case 2: n = 5; break; case 9: n = 6; }",
      // sparse cases, and a case between wholes: the cases one by one
      "switch (k) { case 0: n = 1; break; case 100: n = 2; break; case 1000: n = 3; break; case -5: n = 4; }",
      "switch (k) { case 1: n = 1; break; case 2.5: n = 2; break; case 3: n = 3; break; case 2: n = 4; }",
      "switch (k) { default: n = 9; break; case 3: n = 1; break; case 2: n = 2; break; case 1: n = 3; }",
  };
  struct UseTree {
    ~UseTree() { g_UseVM = true; }
  } restore;
  for (const char* epsilon : epsilons) {
    for (const char* subject : subjects) {
      for (const char* body : bodies) {
        const std::string program =
            std::string("var k, n; n = 0; ") + epsilon + "k = " + subject + "; " + body + " return n;";
        ExpectAgree(program.c_str());
        // The tree compares a switch's numbers exactly and a text with a number as unequal: it agrees at the
        // default epsilon on numbers.
        if (*epsilon || *subject == '"') continue;
        g_UseVM = false;
        const Outcome tree = Run(program, false);
        g_UseVM = true;
        EXPECT_EQ(tree.value, Run(program, true).value) << program;
      }
    }
  }
  // Past the pump in a loop, a stop there included.
  pump_ = SeeLocals;
  for (const bool quit : {false, true}) {
    g_quitAt3 = quit;
    ExpectPumpSeesTheSame("var i, t; t = 0; for (i = 0; i < 9000; i += 1) { switch (i mod 9 - 2) { case -2: t += 1; "
                          "break; case 0: t -= 2; break; case 3: case 1: t += 3; break; case 5: t *= 0.5; break; "
                          "case 6: t += i; } } return t;");
  }
  pump_ = nullptr;
  VM_SetMessagePump(nullptr);
  // Each case of a chain of whole numbers is marked; of a chain holding another number, those past it alone.
  for (const char* cases : {"case 4: n = 1; break; case 0: n = 2; break; case -2: n = 3;",
                            "case 4: n = 1; break; case 0.5: n = 2; break; case -2: n = 3;"}) {
    int32_t size = 0;
    const auto plan = PlanOfProgram(std::string("var k, n; n = 0; switch (k) { ") + cases + " } return n;", &size);
    ASSERT_TRUE(plan);
    int marked = 0;
    for (int32_t i = 0; i <= size / 4; ++i) marked += plan->Steps()[i].kind == kStepTextCompare && plan->Steps()[i].target2;
    EXPECT_EQ(marked, std::string(cases).find('.') == std::string::npos ? 3 : 1) << cases;
  }
}

// A loop whose body holds ifs runs as one expression step, the ifs' tests and jumps ops of it, counted as
// the branches they stand for; a while loop's body goes back to its own first word. Each path of each if is
// taken, and a guard fails inside a then-block and an else-block after rounds of the loop: the locals in
// registers are written back and the steps go on at the failing statement's own word.
TEST_F(VMSteps, LoopBodiesWithIfsRunAsOneStepAndLeaveWhereTheStepsWould) {
  const LoopCase cases[] = {
      // if, if-else, else-if chains, && and || tests, every path taken
      {"var i, t, u; t = 0; u = 0; for (i = 0; i < 40; i += 1) { if (i mod 3 == 0) { t = t + i; u = u + 1; } } return t * 1000 + u;", true},
      {"var i, t, u; t = 0; u = 0; for (i = 0; i < 40; i += 1) { if (i mod 3 == 0) t = t + i; else u = u + i * 2; } return t * 1000 + u;", true},
      {"var i, t; t = 0; for (i = 0; i < 60; i += 1) { if (i < 10) t = t + 1; else if (i < 30) t = t * 0.5 + i; else t = t - i mod 7; } return t;", true},
      {"var i, t; t = 0; for (i = 0; i < 60; i += 1) { if (i > 10 && i mod 2 == 0 || i == 3) t = t + i; t = t * 0.75; } return t;", true},
      // nested ifs, a then-block ending in an inner if, a statement after the if
      {"var i, t, u; t = 0; u = 0; for (i = 0; i < 50; i += 1) { if (i mod 2 == 0) { if (i mod 3 == 0) t = t + i; } else { u = u + 1; } t = t + u * 0.5; } return t;", true},
      // while loops: a test of any form, ifs inside, bits of ints, a comparison of ints
      {"var k, c; k = 1234567; c = 0; while (k != 0) { k &= k - 1; c += 1; } return c;", true},
      {"var i, n, t; n = 37; t = 0; i = 0; while (i < n * 2 - 1) { if (i & 1) t = t + i; else t = t - 1; i += 1; } return t;", true},
      {"var w, c; w = 88172645; c = 0; while (c < 200) { w = (w * 48271) mod 2147483647; if ((w & 7) == 3) c += 2; else c += 1; } return w;", true},
      // moved values: elements and locals swapped, a truth's flags moved the steps' way
      {"var a, i, j, t, n, s; n = 30; for (i = 0; i < n; i += 1) a[i] = (i * 7919) mod 101; s = 0; for (i = 0; i < n - 1; i += 1) "
       "for (j = 0; j < n - 1 - i; j += 1) { if (a[j] > a[j + 1]) { t = a[j]; a[j] = a[j + 1]; a[j + 1] = t; s += 1; } } return s * 1000 + a[0] + a[n - 1];", true},
      {"var a, b, i, t; b = 1 < 2; for (i = 0; i < 9; i += 1) a[i] = i; a[4] = b; t = 0; for (i = 0; i < 9; i += 1) { if (i > 2) { t = a[i]; a[i - 1] = t; } } return a[3] + t;", true},
      {"var a, b, i, t; b = 1 < 2; t = 0; for (i = 0; i < 9; i += 1) { if (i == 4) t = b; a[i] = t; } return a[5];", true},
      // a guard failing inside the then-block and inside the else-block, rounds in
      {"var i, t, u, s; s = \"s\"; t = 0; u = 0;\nfor (i = 0; i < 20; i += 1) {\nif (i mod 2 == 0) {\nt = t + i;\nif (i == 10) u = s;\n} else {\nt = t - 1;\n}\n}\nreturn t;", true},
      {"var i, t, u, z; z = 0; t = 0; u = 1;\nfor (i = 0; i < 20; i += 1) {\nif (i mod 2 == 0) {\nt = t + i;\n} else {\nu = u + 1;\nt = t + u / (z + i - 7);\n}\n}\nreturn t;", true},
      {"var a, i, t; for (i = 0; i < 12; i += 1) a[i] = i; a[7] = \"x\"; t = 0;\nfor (i = 0; i < 12; i += 1) {\nif (i > 3) {\nt = t + a[i] * 2;\n}\n}\nreturn t;", true},
      // break and continue inside an if
      {"var i, t; t = 0; for (i = 0; i < 100; i += 1) { if (i * i > 300) break; t = t + i; } return t * 1000 + i;", true},
      {"var i, t; t = 0; for (i = 0; i < 100; i += 1) { if (i mod 4 == 1) continue; t = t + i; } return t;", true},
      {"var i, t; t = 0; i = 0; while (i < 100) { i += 1; if (i mod 5 == 0) continue; if (t > 900) break; t = t + i; } return t * 1000 + i;", true},
      // the counter made a string inside the body's if
      {"var i, s, t; s = \"s\"; t = 0; for (i = 0; i < 30; i += 1) { if (i == 20) i = s; t = t + 1; } return t;", true},
  };
  ExpectLoopsAgree(cases);
  ExpectErrorHolds(cases[12].text.c_str(), {"line 7"});
  ExpectErrorHolds(cases[13].text.c_str(), {"line 4"});
  ExpectBothGive(cases[0].text.c_str(), 273014);
  ExpectBothGive(cases[5].text.c_str(), 11);
  ExpectBothGive(cases[14].text.c_str(), 153018);
  // A loop of an if-else is one step, its jumps and the loop's own op.
  VMPlan_SetEnabled(true);
  int32_t size = 0;
  const auto plan = PlanOfProgram(cases[1].text, &size);
  ASSERT_TRUE(plan);
  int loops = 0;
  for (const VMExprOp* o : ExpressionStepsOf(*plan, size)) {
    bool jump = false, loop = false;
    for (; !loop && o->code != kExDone && o->code != kExBranch && o->code != kExStore && o->code != kExPush; ++o) {
      jump = jump || o->code == kExJump || o->code == kExGoto;
      loop = o->code >= kExLoopR && o->code <= kExLoopRLast;
    }
    loops += jump && loop;
  }
  EXPECT_EQ(loops, 1);
}

// The pump falls due on a jump of the run as it does on the branch the jump stands for, and a quit stops
// the loop there, the locals in registers written back first.
// A loop stepped by a local goes round in registers as one stepped by a number does, the step read each
// round; a body that changes the step, the counter or the array, or makes one of them no number, leaves
// what the generic handlers leave.
TEST_F(VMSteps, LoopsSteppedByALocalAgree) {
  const LoopCase cases[] = {
      {"var a, i, j, n, c; n = 300; c = 0; for (i = 0; i < n; i += 1) a[i] = 0; for (i = 2; i * i < n; i += 1) "
       "if (!a[i]) { for (j = i * i; j < n; j += i) a[j] = 1; } for (i = 2; i < n; i += 1) c += !a[i]; return c;", true},
      // the step and the limit changed by the body, a negative step, a while loop of that shape
      {"var i, d, t; d = 1; t = 0; for (i = 0; i < 1000; i += d) { t = t + i; d = d * 2; } return t * 1000 + i;", true},
      {"var i, d, n, t; d = -3; n = 0; t = 0; for (i = 100; i > n; i += d) { t = t + i; n = n + 1; } return t * 1000 + i;", true},
      {"var i, d, t; d = 0.25; t = 0; i = 0; while (i <= 50) { t = t + i * i; i += d; } return t;", true},
      {"var i, t; t = 0; for (i = 1; i < 5000; i += i) t = t * 2 + i; return t;", true},
      // the counter changed by the body, and made a string there
      {"var i, d, t; d = 5; t = 0; for (i = 0; i < 100; i += d) { t = t + i; if (i == 20) i = 43; } return t * 1000 + i;", true},
      {"var i, d, t, s; d = 1; t = 0; s = \"s\";\nfor (i = 0; i < 10; i += d) {\nt = t + i;\nif (i == 4) i = s;\n}\nreturn t;", true},
      // the step made a string or an array in the body, or no number from the start
      {"var i, d, t, s; d = 1; t = 0; s = \"x\";\nfor (i = 0; i < 10; i += d) {\nt = t + i;\nif (i == 4) d = s;\n}\nreturn t;", true},
      {"var i, d, t; d = 1; t = 0; for (i = 0; i < 10; i += d) { t = t + i; if (i == 4) d[0] = 1; } return t;", false},
      {"var i, d, t; d = \"1\"; t = 0;\nfor (i = 0; i < 10; i += d) t = t + i;\nreturn t;", true},
      // the array copied and reassigned inside the loop, an index out of range mid-loop
      {"var a, b, i, d; d = 2; for (i = 0; i < 40; i += d) { a[i] = i; if (i == 20) b = a; } return a[38] + b[20] + b[22];", true},
      {"var a, i, d; d = 3; a[0] = 0; for (i = 0; i < 30; i += d) { a[i] = i; if (i == 9) a = 5; } return a;", true},
      {"var a, i, d; d = -4; a[0] = 0;\nfor (i = 10; i > -10; i += d) a[i] = 1;\nreturn a[2];", true},
  };
  ExpectLoopsAgree(cases);
  ExpectErrorHolds(cases[6].text.c_str(), {"line 2"});
  ExpectErrorHolds(cases[7].text.c_str(), {"line 2"});
  ExpectErrorHolds(cases[9].text.c_str(), {"line 2"});
  ExpectErrorHolds(cases[12].text.c_str(), {"line 2"});
  ExpectBothGive(cases[0].text.c_str(), 62);
  ExpectBothGive(cases[4].text.c_str(), 53248);
}

// The inner loops of each run whose locals go round in registers: for loops' ops going back inside the run, and
// the tests while loops' jumps go back to.
std::vector<int> InnerLoopsOfEachRun(const std::string& text) {
  int32_t size = 0;
  const auto plan = PlanOfProgram(text, &size);
  std::vector<int> runs;
  if (!plan) return runs;
  for (const VMExprOp* op : ExpressionStepsOf(*plan, size)) {
    if (op->code != kExEnter || op->row) continue;
    // Each loop by the first op of its body: a jump back to a while loop's test counts as the loop's own op.
    std::vector<int> bodies;
    for (int n = 1; n < op->ref; ++n) {
      const VMExprOp& o = op[n];
      int body = -1;
      if (o.code >= kExLoopR && o.code <= kExLoopRLast && o.rowOffset) body = n + int(int32_t(o.epoch) / int(sizeof(VMExprOp)));
      if (o.code >= kExWhileR && o.code <= kExWhileRLast && o.rowOffset) body = n + o.row;
      if (o.code == kExGoto && o.ref < 0)
        for (body = n + o.ref; op[body - 1].code != kExJump;) ++body;
      if (body >= 0 && std::find(bodies.begin(), bodies.end(), body) == bodies.end()) bodies.push_back(body);
    }
    runs.push_back(int(bodies.size()));
  }
  return runs;
}

// An outer for loop goes round its inner for and while loops in one run, its registers shared with theirs: a
// break or a continue in either, an inner limit the outer loop writes, a guard failing in an inner loop in the
// first or a later round of the outer one, more locals than registers, and the branches counted as the steps
// count them.
TEST_F(VMSteps, InnerLoopsGoRoundInTheirOuterLoopsRunAndAgree) {
  const std::string many =
      ChainOfLocals("i, j, t", "j", "for (i = 0; i < 6; i += 1) { for (j = 0; j < 5; j += 1) { % } t += i; }");
  const LoopCase cases[] = {
      // for in for, the inner limit the outer counter; three deep, by numbers and locals; a statement after
      {"var i, j, t; t = 0; for (i = 0; i < 10; i += 1) { for (j = 0; j < i; j += 1) { t += j; } } return t;", true},
      {"var i, j, k, n, t; n = 4; t = 0; for (i = 0; i < n; i += 1) for (j = -1; j <= 1; j += 1) for (k = 0; k < n; k += 2) "
       "t = t * 0.5 + i * 9 + j * 3 + k; return t * 1000 + i + j + k;", true},
      {"var i, j, t, u; t = 0; u = 0; for (i = 0; i < 12; i += 1) { u = i * 2; for (j = 10; j > u; j -= 3) t += j - i; t = t * 0.5; } return t * 100 + j;", true},
      // a while loop inside: a popcount, a test of two locals, one never entered
      {"var i, k, c; c = 0; for (i = 0; i < 100; i += 1) { k = i; while (k != 0) { k &= k - 1; c += 1; } } return c;", true},
      {"var i, k, n, t; t = 0; for (i = 0; i < 20; i += 1) { k = 0; n = i mod 7; while (k < n) { t += k * i; k += 1; } } return t * 100 + k;", true},
      // break and continue in the inner for and in the inner while, and in the outer loop past them
      {"var i, j, t; t = 0; for (i = 0; i < 10; i += 1) { for (j = 0; j < 10; j += 1) { if (j * i > 20) break; t += j; } t += 100; } return t * 100 + j;", true},
      {"var i, j, t; t = 0; for (i = 0; i < 10; i += 1) { for (j = 0; j < 10; j += 1) { if ((j + i) mod 3 == 0) continue; t += j; } } return t;", true},
      {"var i, k, t; t = 0; for (i = 0; i < 10; i += 1) { k = 0; while (k < 20) { k += 1; if (k > i * 2) break; if (k mod 4 == 1) continue; t += k; } } return t * 100 + k;", true},
      {"var i, j, t; t = 0; for (i = 0; i < 10; i += 1) { if (i == 7) break; for (j = 0; j < 4; j += 1) t += j * i; if (i mod 2 == 1) continue; t += 1; } return t * 100 + i;", true},
      // the inner limit written inside the inner loop, and the inner counter changed there
      {"var i, j, n, t; t = 0; for (i = 0; i < 8; i += 1) { n = i + 3; for (j = 0; j < n; j += 1) { t += j; if (j == 4) n = 2; } } return t * 100 + n;", true},
      {"var i, j, t; t = 0; for (i = 0; i < 8; i += 1) { for (j = 0; j < 9; j += 1) { t += j; if (j == i) j += 3; } } return t * 100 + j;", true},
      // a guard failing in the inner loop: int work past the int range in a later outer round, a string met in
      // the first round and in a later one (an error naming the line), the inner counter made a string
      {"var i, j, t, u; t = 3; u = 0; for (i = 0; i < 12; i += 1) { for (j = 0; j < 5; j += 1) { t = t * 2 + 1; u = (t & 1023) + u; } } return u;", true},
      {"var a, i, j, t; for (i = 0; i < 6; i += 1) a[i] = i; a[1] = \"s\"; t = 0;\nfor (i = 0; i < 4; i += 1) {\nfor (j = 0; j < 6; j += 1) {\nt = a[j] * 2 + t;\n}\n}\nreturn t;", true},
      {"var a, i, j, s, t; for (i = 0; i < 6; i += 1) a[i] = i; s = \"s\"; t = 0;\nfor (i = 0; i < 4; i += 1) {\nfor (j = 0; j < 6; j += 1) {\nt = a[j] * 2 + t;\n}\nif (i == 2) a[3] = s;\n}\nreturn t;", true},
      {"var i, j, s, t; s = \"s\"; t = 0;\nfor (i = 0; i < 5; i += 1) {\nfor (j = 0; j < 5; j += 1) {\nt += j;\nif (i == 3 && j == 2) j = s;\n}\n}\nreturn t;", true},
      // a value moved that is no real, taken by the generic handlers and the loops going on
      {"var a, b, i, j, t; b = \"x\"; t = 0; for (i = 0; i < 5; i += 1) { for (j = 0; j < 3; j += 1) { a = b; t += j; } if (i == 2) b = 1; } return t * 10 + a;", true},
      // more locals than registers, the inner loop's counter and limit among those kept
      {many, true},
      // a while loop's body holding a for loop, and an inner loop calling a script: stopped at the inner loop
      {"var i, j, t; t = 0; i = 0; while (i < 6) { i += 1; for (j = 0; j < 4; j += 1) t += j * i; } return t * 100 + j;", true},
      {"var i, j, t; t = 0; for (i = 0; i < 6; i += 1) { for (j = 0; j < 4; j += 1) { t += j * i; if (j == i) t = t + twice(j); } } return t;", true},
  };
  scripts_ = {{"twice", "return argument0 * 2;"}};
  ExpectLoopsAgree(cases);
  ExpectBothGive(cases[0].text.c_str(), 120);
  ExpectBothGive(cases[3].text.c_str(), 316);
  ExpectErrorHolds(cases[12].text.c_str(), {"line 4"});
  ExpectErrorHolds(cases[13].text.c_str(), {"line 4"});
  ExpectErrorHolds(cases[14].text.c_str(), {"line 3"});
  // One run goes round the outer loop and its inner ones (both of three deep); none where the outer loop is a
  // while loop or the inner one calls a script.
  VMPlan_SetEnabled(true);
  auto most = [](const std::string& text) {
    const std::vector<int> runs = InnerLoopsOfEachRun(text);
    return runs.empty() ? -1 : *std::max_element(runs.begin(), runs.end());
  };
  for (const int c : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(most(cases[c].text), 1) << cases[c].text;
  EXPECT_EQ(most(cases[1].text), 2);
  EXPECT_EQ(most(many), 1);
  for (const int c : {17, 18}) EXPECT_EQ(most(cases[c].text), 0) << cases[c].text;
  // A while loop's jump back, test and jump out go as one op (the second's as a for loop's).
  for (const int c : {3, 4}) {
    int32_t size = 0;
    const auto plan = PlanOfProgram(cases[c].text, &size);
    ASSERT_TRUE(plan);
    int backs = 0, inner = 0;
    for (const VMExprOp* op : ExpressionStepsOf(*plan, size)) {
      for (int n = 1; op->code == kExEnter && !op->row && n < op->ref; ++n) {
        backs += op[n].code == kExGoto && op[n].ref < 0;
        inner += ((op[n].code >= kExWhileR && op[n].code <= kExWhileRLast) || (op[n].code >= kExLoopR && op[n].code <= kExLoopRLast)) &&
                 op[n].rowOffset;
      }
    }
    EXPECT_EQ(backs, 0) << cases[c].text;
    EXPECT_EQ(inner, 1) << cases[c].text;
  }
}

TEST_F(VMSteps, ThePumpSeesTheLocalsOfALoopWithIfsAsTheStepsLeaveThem) {
  pump_ = SeeLocals;
  for (const bool quit : {false, true}) {
    g_quitAt3 = quit;
    for (const char* program : {
             "var i, t; t = 0; for (i = 0; i < 9000; i += 1) { if (i mod 3 == 0) t = t + i; else t = t - 1; } return t;",
             "var i, t; t = 0; for (i = 0; i < 9000; i += 1) { if (i mod 7 == 2) continue; t = t + i mod 5; } return t;",
             "var i, t; t = 0; i = 0; while (i < 9000) { if (i & 1) t = t + 2; i += 1; } return t;",
             "var i, t; t = 0; i = 0; while (t < 20000) { t = t + i mod 4; i += 1; } return t;",
             "var i, d, t; d = 3; t = 0; for (i = 0; i < 27000; i += d) { t = t + i mod 5; } return t;",
             "var i, j, t; t = 0; for (i = 0; i < 90; i += 1) { for (j = 0; j < 100; j += 1) t = t + j mod 3; t -= 1; } return t;",
             "var i, k, t; t = 0; for (i = 0; i < 3000; i += 1) { k = i; while (k != 0) { k &= k - 1; t += 1; } } return t;",
         }) {
      SCOPED_TRACE(program);
      ExpectPumpSeesTheSame(program);
      EXPECT_GE(g_seen.size(), 3u);
    }
  }
  pump_ = nullptr;
  VM_SetMessagePump(nullptr);
}

// A while loop going round in registers takes its jump to the test, the test and the jump back as one op: by
// every comparison, against a number and a local the body changes, NaN both ways, a round ending in a
// break or a continue. Locals moved between registers keep -0 and a truth's flags.
TEST_F(VMSteps, AWhileLoopsTestAndJumpBackAgreeByEveryComparison) {
  struct Shape {
    const char* op;
    int from, by, rounds;
  };
  const Shape shapes[] = {{"<", 0, 1, 12}, {"<=", 0, 1, 13}, {">", 14, -1, 12}, {">=", 14, -1, 13}, {"==", 7, 1, 6}, {"!=", 0, 1, 12}};
  // Whether each loop's rounds after its first run the test as one op.
  auto fused = [](const std::string& text) {
    VMPlan_SetEnabled(true);
    int32_t size = 0;
    const auto plan = PlanOfProgram(text, &size);
    int count = 0;
    for (const VMExprOp* o : ExpressionStepsOf(*plan, size)) {
      for (; o->code != kExEnter && o->code != kExLeave && o->code != kExDone && o->code != kExBranch && o->code != kExPush &&
             o->code != kExStore;
           ++o) {
        if ((o->code == kExJump || o->code == kExGoto) && o[o->ref].code == kExEnter) {
          o += o->ref;
          break;
        }
      }
      if (o->code != kExEnter) continue;
      for (int n = 1; n < o->ref; ++n) count += o[n].code >= kExWhileR && o[n].code <= kExWhileRLast;
    }
    return count;
  };
  for (const Shape& s : shapes) {
    for (const char* limit : {"m", "7"}) {
      const std::string text = "var k, m, c; k = " + std::to_string(s.from) + "; m = 7; c = 0; while (k " + s.op + " " + limit +
                               ") { c += 1; if (c >= 6) k = k + " + std::to_string(s.by) + "; } return c * 100 + k;";
      SCOPED_TRACE(text);
      ExpectAgree(text.c_str());
      ExpectBothGive(text.c_str(), s.rounds * 100 + s.from + (s.rounds - 5) * s.by);
      EXPECT_EQ(fused(text), 1);
    }
  }
  const LoopCase cases[] = {
      // Euclid's loop on negatives and fractions: mod's sign and -0, locals moved
      {"var p, q, t; p = -1071; q = 462; while (q != 0) { t = p mod q; p = q; q = t; } return p;", true},
      {"var p, q, t; p = 1071.5; q = -0.75; while (q != 0) { t = p mod q; p = q; q = t; } return p;", true},
      {"var a, b, t, i; a = 0 * -1; b = 1 < 2; i = 0; while (i < 4) { t = a; a = b; b = t; i += 1; } return b;", true},
      {"var a, b, t, i; a = 0 * -1; b = 1 < 2; i = 0; while (i < 5) { t = a; a = b; b = t; i += 1; } return b;", true},
      // the limit a local the body changes, a break, NaN tested both ways
      {"var i, n, t; n = 10; i = 0; t = 0; while (i < n) { i += 1; if (i == 5) n = 20; t += i; } return t * 1000 + n;", true},
      {"var i, t; i = 0; t = 0; while (i < 100) { i += 1; if (t > 50) break; t += i; } return t * 1000 + i;", true},
      {"var inf, nan, k, c; inf = 1; for (k = 0; k < 31; k += 1) inf *= 10000000000; nan = inf - inf; k = 0; c = 0; "
       "while (k == 0) { c += 1; if (c == 3) k = nan; } k = 5; while (k != 1) { c += 10; if (c > 40) k = nan; } return c;", true},
      // the limit made a string inside the body: no registers, the test's error as the generic handlers give it
      {"var i, n, t; n = 10; i = 0; t = 0; while (i < n) { i += 1; if (i == 4) n = \"x\"; t += i; } return t;", false},
      // a continue, going round through the jump to the test
      {"var i, t; t = 0; i = 0; while (i < 100) { i += 1; if (i mod 5 == 0) continue; t = t + i; } return t * 1000 + i;", true},
      // a limit of locals the body leaves alone, worked out once: an inner loop's, one a continue goes round to
      {"var n, i, j, t; n = 9; t = 0; for (i = 0; i < n - 1; i += 1) for (j = 0; j < n - 1 - i; j += 1) t += j * 2 - i; return t * 100 + j;", true},
      {"var n, i, j, t; n = 40; i = 3; j = 0; t = 0; while (j < n * 0.5 + i) { j += 1; if (j mod 3 == 0) continue; t += j; } return t * 100 + j;", true},
      {"var i, j, t; i = 3; j = 0; t = 0; while (j < 40 - i * 2) { j += 1; t += j; } return t * 100 + j;", true},
      {"var n, i, j, t, z; n = 12; i = 2; z = 5; t = 0; j = 0;\nwhile (j < n - i) {\nt = t * 0.5 + 1 / (z - j);\nj += 1;\n}\nreturn t;", true},
      // a limit reading a local the body writes: the limit worked out each round
      {"var n, k, j, t; n = 30; k = 0; t = 0; for (j = 0; j < n * 2 - k; j += 1) { t += j; k += 3; } return t * 100 + k;", true},
      // a limit that is infinite or NaN, and one of a string or of a local never set: the test's error
      {"var n, i, j, t; n = 1; for (i = 0; i < 40; i += 1) n *= 10000000000; i = 2; t = 0; j = 0;\n"
       "while (j < n * n - i) { t += j; j += 1; if (t > 100) break; } while (j < n * n - n * n) j += 1; return t * 100 + j;", true},
      {"var n, i, j, t; n = \"9\"; i = 1; t = 0;\nfor (j = 0; j < n - 1 - i; j += 1) t += j;\nreturn t;", true},
      {"var n, i, j, t; i = 1; t = 0;\nfor (j = 0; j < n - 1 - i; j += 1) t += j;\nreturn t;", true},
  };
  ExpectLoopsAgree(cases);
  ExpectBothGive(cases[9].text.c_str(), 8401);
  ExpectBothGive(cases[11].text.c_str(), 59534);
  EXPECT_EQ(fused(cases[9].text), 1);
  EXPECT_EQ(fused(cases[10].text), 1);
  EXPECT_EQ(fused(cases[11].text), 1);
  EXPECT_EQ(fused(cases[12].text), 1);
  EXPECT_EQ(fused(cases[13].text), 0);
  ExpectErrorHolds(cases[12].text.c_str(), {"line 3"});
  ExpectErrorHolds(cases[15].text.c_str(), {"line 2"});
  ExpectBothGive(cases[0].text.c_str(), 21);
  ExpectBothGive(cases[6].text.c_str(), 43);
  ExpectBothGive(cases[4].text.c_str(), 210020);
  EXPECT_EQ(fused(cases[0].text), 1);
  EXPECT_EQ(fused(cases[6].text), 2);
  EXPECT_EQ(fused(cases[8].text), 1);
}

// A loop going round while its test is false (a negated test) has codes of its own, the round one jump: inner for
// and while loops by several comparisons, and outer loops and a NaN counter, agree with the generic handlers.
TEST_F(VMSteps, LoopsGoingRoundWhileTheirTestIsFalseAgree) {
  auto falseRounds = [](const std::string& text) {
    VMPlan_SetEnabled(true);
    int32_t size = 0;
    const auto plan = PlanOfProgram(text, &size);
    int count = 0;
    for (const VMExprOp* o : ExpressionStepsOf(*plan, size)) {
      for (; o->code != kExDone && o->code != kExBranch && o->code != kExStore && o->code != kExPush && o->code != kExLeave;
           ++o) {
        const bool loop = o->code >= kExLoopR && o->code <= kExLoopRLast;
        count += (loop && o->code >= kExLoopR + 6) || (o->code >= kExWhileR + 6 && o->code <= kExWhileRLast);
        if (loop && !o->rowOffset) break;
      }
    }
    return count;
  };
  struct Case {
    const char* text;
    double value;
    int falseRounds;  // loops planned with such a code
  };
  const Case cases[] = {
      {"var i, j, t; t = 0; for (i = 0; i < 4; i += 1) for (j = 0; !(j > i); j += 1) t += j + 1; return t;", 20, 1},
      {"var i, j, t; t = 0; for (i = 0; i < 4; i += 1) for (j = 9; !(j <= i); j -= 1.5) t += j; return t * 10 + j;", 1203, 1},
      {"var i, k, t; t = 0; for (i = 0; i < 5; i += 1) { k = 0; while (!(k >= i)) { k += 1; t += k; } } return t;", 20, 1},
      {"var i, k, t; t = 0; for (i = 0; i < 5; i += 1) { k = 0; while (!(k == i)) { k += 1; t += k; } } return t;", 20, 1},
      {"var i, t; t = 0; for (i = 0; !(i >= 10); i += 1) t += i; return t;", 45, 0},
      {"var k, c; k = 0; c = 0; while (!(k == 5)) { c += 2; k += 1; } return c * 100 + k;", 1005, 0},
      // NaN fails every test, so a negated one goes round until the break
      {"var inf, nan, k, c; inf = 1; for (k = 0; k < 31; k += 1) inf *= 10000000000; nan = inf - inf; k = 5; c = 0; "
       "while (!(k < 3)) { c += 1; if (c == 3) k = nan; if (c > 6) break; } return c;", 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectAgree(c.text);
    ExpectBothGive(c.text, c.value);
    EXPECT_EQ(falseRounds(c.text), c.falseRounds);
  }
}

TEST_F(VMSteps, AppendsAgreeAndFallBack) {
  scripts_ = {{"sets_s", "global.s = \"zz\"; return \"q\";"}, {"piece", "return \"p\" + string(argument0);"}};
  const char* const programs[] = {
      // locals, both forms, right sides of constants, built-ins and arithmetic
      "var i, s; s = \"\"; for (i = 0; i < 300; i += 1) { s += chr(65 + i mod 26); } return s;",
      "var i, s; s = \"k\"; for (i = 0; i < 200; i += 1) { s = s + string(i * 2) + \",\"; } return s;",
      "var i, s; s = \"\"; for (i = 0; i < 500; i += 1) { s += \"x\"; } return string_length(s);",
      "var i, s, t; s = \"a\"; t = \"bc\"; for (i = 0; i < 8; i += 1) { s += t + string_upper(t); } return s;",
      // the right side reads the variable itself
      "var i, s; s = \"ab\"; for (i = 0; i < 6; i += 1) { s += s; } return s;",
      "var s; s = \"ab\"; s += string_copy(s, 2, 1) + chr(ord(s)); return s;",
      // instance and global variables, plain, through self, declared
      "sv = \"\"; for (ii = 0; ii < 100; ii += 1) { sv += string(ii); } return sv;",
      "self.sv = \"<\"; self.sv += \"a\"; sv += \">\"; return self.sv;",
      "global.gs = \"\"; for (ii = 0; ii < 100; ii += 1) { global.gs += chr(97 + ii mod 3); } return global.gs;",
      "globalvar gv; gv = \"g\"; gv += \"h\"; gv = gv + \"i\"; return gv;",
      // UTF-8 and empty pieces
      "var i, s; s = \"\"; for (i = 0; i < 50; i += 1) { s += \"\u00e9\" + \"\"; s += \"\"; } return string(string_length(s)) + s;",
      "var s; s = \"\"; s += \"\"; return s;",
      // texts whose blocks know their length and ASCII flag appended to
      // ASCII ones, then walked both ways: the whole must not read as ASCII
      "var i, s, t, k; t = \"a\u00e9\u2014b\"; s = \"xy\"; for (i = 1; i <= 4; i += 1) s += string_char_at(t, i); "
      "k = \"\"; for (i = string_length(s); i >= 0; i -= 1) k += string(ord(string_char_at(s, i))) + \",\"; return k;",
      "var i, s, t; t = \"\u00e9\"; s = \"abc\"; s += t; s += t; s += \"d\"; "
      "return string(string_length(s)) + string_char_at(s, 5) + string_copy(s, 4, 2) + string(string_pos(\"d\", s));",
      // an appended text written in place first: what its block knew is gone
      "var s, t; t = \"abcd\"; t = string_set_byte_at(t, 2, 195); t = string_set_byte_at(t, 3, 169); s = \"x\"; s += t; "
      "return string(string_length(s)) + \":\" + string(ord(string_char_at(s, 3))) + s;",
      "sv = \"ab\"; sv += string_char_at(\"\u00fc\", 1); sv += sv; return string(string_length(sv)) + string_char_at(sv, 6) + sv;",
      // a right side that may change the variable is not appended in place
      "global.s = \"ab\"; global.s += sets_s(); return global.s;",
      "var i, s; s = \"\"; for (i = 0; i < 5; i += 1) { s += piece(i); } return s;",
      // a block grown by appends written over in place, then appended to
      "var i, s, t; s = \"\"; for (i = 0; i < 100; i += 1) { s += \"abc\"; } t = \"x\"; s = t; s += \"y\"; return s;",
      "var i, s; s = \"\"; for (i = 0; i < 40; i += 1) s += \"abc\"; s = string_set_byte_at(s, 3, 0); s += \"y\"; return s;",
      // fall backs: a variable not a string, not set, a right side not a string
      "var s; s = 1; s += \"x\"; return s;",
      "var s; s += \"x\"; return s;",
      "var s; s = \"a\"; s += 5; return s;",
      "var s, n; s = \"a\"; n = 2; s = s + n; return s;",
      "var s; s[0] = 1; s += \"x\"; return s;",
      "var s, u; s = \"a\"; s += chr(u); return s;",
      "var s, t; s = \"a\"; t = \"b\"; s += t - 1; return s;",
      "undefined_iv += \"x\"; return undefined_iv;",
      // a text built-in appended without a string made: its argument pushed
      // just before (UTF-8, a NUL, truncation, wrapping) or on the stack
      "var i, s; s = \"\"; for (i = 60; i < 200; i += 1) s += chr(i); return s;",
      "var s; s = \"a\"; s += chr(0); s += chr(65536); s += chr(-5); s += chr(66.9); s += chr(2000); return s;",
      "var i, s; s = \"\"; for (i = 0; i < 300; i += 1) s = s + ansi_char(i + 0.5); return s;",
      "var s; s = \"ab\"; s += chr(string_length(s) + 64); return s;",
      "sv = \"\"; for (ii = 0; ii < 40; ii += 1) sv += chr(ii + 48); return sv;",
      "global.gs = \"\"; for (ii = 0; ii < 40; ii += 1) global.gs += chr(ii * 300); return global.gs;",
      // a variable alone on the right: locals, instance, global and argument
      // variables, UTF-8, empty, the variable itself, a text shared with
      // another variable (which must not change), and its fall backs: the
      // right variable a number, an array or not set
      "var i, s, c, t; t = \"ab\u00e9 d\"; s = \"\"; for (i = 1; i <= 5; i += 1) { c = string_char_at(t, i); s += c; } "
      "return s + string(string_length(s));",
      "var s, t, u; t = \"x\"; s = t; u = s; s += t; s += u; t += \"\"; s += t; return s + \"|\" + t + \"|\" + u;",
      "var i, s; s = \"ab\"; for (i = 0; i < 5; i += 1) s += s; return s;",
      "var s, e; s = \"a\"; e = \"\"; s += e; s = s + e; return s;",
      "sv = \"p\"; global.gs = \"\u00fc\"; sv += global.gs; global.gs += sv; return sv + global.gs;",
      "var s, n; s = \"a\"; n = 3; s += n; return s;",
      "var s, a; s = \"a\"; a[0] = \"b\"; s += a; return s;",
      "var s, u; s = \"a\"; s += u; return s;",
      "var s; s = \"a\"; s += undefined_iv; return s;",
      "var s, n; n = 1; s = \"b\"; n += s; return n;",
      // its fall backs: an argument no real, a variable no string or not set
      "var s, t; s = \"a\"; t = \"b\"; s += chr(t); s += chr(t + \"c\"); return s;",
      "var s; s = 5; s += chr(65); return s;",
      "var s; s += chr(65); return s;",
      "var s, u; s = \"a\"; s += chr(u); return s;",
  };
  for (const char* p : programs) ExpectAgree(p);
  scripts_ = {{"tail", "var s; s = \"<\"; s += argument0; s += argument1; return s;"}};
  for (const char* p : {"return tail(\"a\", \"\u00e9\");", "return tail(\"a\");", "return tail(1, \"b\");"}) ExpectAgree(p);
  EXPECT_EQ(Run("return tail(\"a\", \"\u00e9\");", true).value, "string <a\u00e9");
  EXPECT_EQ(Run("var s, t, u; t = \"x\"; s = t; u = s; s += t; s += u; t += \"\"; s += t; return s + \"|\" + t + \"|\" + u;",
                true)
                .value,
            "string xxxx|x|x");
  EXPECT_EQ(Run("var i, s, t; t = \"\u00e9\"; s = \"abc\"; s += t; s += t; s += \"d\"; "
                "return string(string_length(s)) + string_char_at(s, 5) + string_copy(s, 4, 2) + string(string_pos(\"d\", s));",
                true)
                .value,
            "string 6\u00e9\u00e9\u00e96");
  EXPECT_EQ(Run("var i, s; s = \"\"; for (i = 65; i < 71; i += 1) s += chr(i); s += chr(0); s += chr(233); return s;",
                true)
                .value,
            "string ABCDEF\u00e9");
  // A handler put in place since drops the pure form: appends run the new one.
  FunctionRegistry_Replace("chr", [](ScriptValue* result, CObjInstance*, CObjInstance*, int, ScriptValue*) {
    ScriptValue_SetText(result, "<>");
  });
  for (const char* p : {"var i, s; s = \"\"; for (i = 0; i < 3; i += 1) s += chr(i + 65); return s;",
                        "var i, s; s = \"\"; for (i = 0; i < 3; i += 1) s += chr(i); return s;"}) {
    ExpectAgree(p);
    EXPECT_EQ(Run(p, true).value, "string <><><>") << p;
  }
}

// `v += a + b`: both pieces go onto v with no sum made, unless one is v's own text; any other case makes the
// sum as before. Pieces the run made are released once.
TEST_F(VMSteps, ASumAppendedAgreesWithTheSumMade) {
  scripts_ = {{"sets_s", "global.s = \"zz\"; return \"q\";"}};
  const char* const programs[] = {
      "var i, s, w; s = \"\"; for (i = 0; i < 60; i += 1) { w = string(i); s += \" \" + w; } return s;",
      "var i, s, w; s = \"<\"; for (i = 0; i < 60; i += 1) { w = chr(65 + i mod 26); s = s + (w + \",\"); } return s;",
      "var i, s, a; a[0] = \"x\"; a[1] = \"\u00e9\"; s = \"\"; for (i = 0; i < 30; i += 1) s += a[i mod 2] + \"|\"; return s;",
      // a piece that is v's own text, or v's text shared with another variable
      "var s; s = \"ab\"; s += s + \"x\"; s += \"y\" + s; return s;",
      "var s, t; s = \"ab\"; t = s; s += t + \"x\"; s += \"y\" + t; return s + \"|\" + t;",
      "var s, t; s = \"ab\"; t = s; s += \"c\" + \"d\"; return s + \"|\" + t;",
      // a left piece made by the run (a join, a call) and empty pieces
      "var s, t; s = \"a\"; t = \"b\"; s += t + \"c\" + string(1) + t; return s;",
      "var s, e; s = \"a\"; e = \"\"; s += string_upper(\"b\") + e; s += e + e; return s;",
      "var i, s; s = \"\"; for (i = 0; i < 20; i += 1) s += string_char_at(\"xyz\", i) + string(i); return s;",
      // instance and global variables, and a right side that changes the variable
      "sv = \"<\"; sv += \"a\" + string(2); global.gs = \"\"; global.gs += sv + \">\"; return sv + global.gs;",
      "global.s = \"ab\"; global.s += \"c\" + sets_s(); return global.s;",
      // fall backs: v no string or not set, a piece no string
      "var s, b; s = 1; b = \"b\"; s += \"a\" + b; return s;",
      "var s, b; b = \"b\"; s += \"a\" + b; return s;",
      "var s, n; s = \"a\"; n = 1; s += \"a\" + n; return s;",
      "var s, n; s = \"a\"; n = 2; s += n + \"b\"; return s;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  EXPECT_EQ(Run("var s, t; s = \"ab\"; t = s; s += t + \"x\"; s += \"y\" + t; return s + \"|\" + t;", true).value,
            "string ababxyab|ab");
}

// `s += x` and `s = s + x` of a variable x: the push of s appends x whole
// (nothing of x pushed); a right side of more than the variable does not.
TEST_F(VMSteps, AVariableAloneOnTheRightOfAnAppendIsAppendedByThePush) {
  const std::pair<const char*, int> cases[] = {
      {"var s, c; s = \"a\"; c = \"b\"; s += c; return s;", 1},
      {"var s, c; s = \"a\"; c = \"b\"; s = s + c; return s;", 1},
      {"s = \"a\"; global.c = \"b\"; s += global.c; return s;", 1},
      {"var s, c; s = \"a\"; c = \"b\"; s += c + c; return s;", 0},
      {"var s; s = \"a\"; s += \"b\"; return s;", 0},
  };
  for (const auto& [program, whole] : cases) {
    int32_t size = 0;
    const auto plan = PlanOfProgram(program, &size);
    ASSERT_TRUE(plan) << program;
    int pushes = 0, appended = 0;
    for (int32_t pc = 0; pc < size; pc += 4) {
      VMStep st = plan->StepAt(pc);
      if (st.kind != kStepAppendPush && st.sourceRef > 0) st = plan->Shadows()[size_t(st.sourceRef) - 1];
      if (st.kind != kStepAppendPush) continue;
      ++pushes;
      appended += st.op == 1;
    }
    EXPECT_EQ(pushes, 1) << program;
    EXPECT_EQ(appended, whole) << program;
    ExpectAgree(program);
  }
}

TEST_F(VMSteps, AnAppendStoppedByAnErrorOrThePumpLeavesTheVariableAsTheGenericRunDoes) {
  const int id = VariableName_FindOrAdd("s");
  auto text = [&] {
    const VariableNode* n = GlobalVar_List()->Find(id);
    return n ? std::string(n->value.IsString() ? "string " : "other ") + n->value.Text() : std::string("none");
  };
  const char* const programs[] = {
      "global.s = \"\"; for (ii = 0; ii < 20; ii += 1) { global.s += chr(65 + ii); if (ii == 9) global.s += ii; }",
      "global.s = \"ab\"; var u; global.s += \"c\" + chr(u); return 0;",
      "global.s = \"\"; for (ii = 0; ii < 9000; ii += 1) { global.s += chr(ii); } return 0;",
      "global.s = \"\"; for (ii = 0; ii < 100000; ii += 1) { global.s += \"x\"; } return 0;",
  };
  // Each run starts at the same point of the pump's clock and is stopped
  // at its third pump.
  static int pumps;
  auto run = [&](const char* p, bool planned) {
    VM_SetMessagePump(nullptr);
    while (VM_BranchCount() % 4096 != 0) Code_CountBranch();
    pumps = 0;
    VM_SetMessagePump([] { return ++pumps < 3; });
    auto o = Run(p, planned);
    VM_SetMessagePump(nullptr);
    return o;
  };
  for (const char* p : programs) {
    const Outcome generic = run(p, false);
    const std::string genericText = text();
    const Outcome planned = run(p, true);
    EXPECT_EQ(text(), genericText) << p;
    EXPECT_EQ(planned.error, generic.error) << p;
    EXPECT_EQ(planned.branches, generic.branches) << p;
  }
  // The pump stopped the long one part way.
  EXPECT_LT(text().size(), size_t(100000));
  EXPECT_GT(text().size(), size_t(4000));
}

TEST_F(VMSteps, TheResultsAreTheExpectedOnes) {
  // A few anchors, so that agreeing on a wrong answer fails too.
  EXPECT_EQ(Run("var i, t; t = 0; for (i = 0; i < 5000; i += 1) t += i; return t;", true).value,
            Run("return 12497500;", true).value);
  EXPECT_EQ(Run("var a, b; a = \"x\"; b = \"y\"; a = a + b; return a;", true).value, "string xy");
  EXPECT_EQ(Run("var i, s; s = \"\"; for (i = 0; i < 30; i += 1) { s += chr(65 + i mod 26); } return s;", true).value,
            "string ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
  EXPECT_EQ(Run("var i, s, t; s = \"\"; for (i = 0; i < 100; i += 1) { s += \"abc\"; } t = \"x\"; s = t; s += \"y\"; "
                "return s;",
                true)
                .value,
            "string xy");
  // mod of reals, of a real by an int and of a constant real, and its errors
  struct {
    const char* program;
    const char* same;
  } const mods[] = {
      {"var a, b; a = 7.5; b = 2; return a mod b;", "return 1.5;"},
      {"var a; a = -7; return a mod 3;", "return -1;"},
      {"var a; a = 7; return 7.25 mod a + a mod 2.5;", "return 2.25;"},
      {"var a, s; s = 0; for (a = 0; a < 30; a += 1) s += a mod 26; return s;", "return 331;"},
  };
  for (const auto& m : mods) EXPECT_EQ(Run(m.program, true).value, Run(m.same, true).value) << m.program;
  for (const char* bad : {"var a, b; a = 1; b = 0; return a mod b;", "var a; a = 1; return a mod 0.00000000001;"}) {
    const Outcome o = Run(bad, true);
    EXPECT_NE(o.error.find("DoMod :: Divide by zero"), std::string::npos) << bad << o.error;
  }
  const Outcome text = Run("var a; a = \"s\"; return a mod 2;", true);
  EXPECT_NE(text.error.find("DoMod :: Execution Engine - Cannot operate on string type"), std::string::npos) << text.error;
  const Outcome div = Run("var a, b; a = 1; b = 0; return a / b;", true);
  EXPECT_NE(div.error.find("DoDiv :: Divide by zero"), std::string::npos) << div.error;
  EXPECT_EQ(Run("math_set_epsilon(0.5); var a, r; a = 1; r = 0; if (a == 1.3) r += 1; if (a < 1.4) r += 2; return r;",
                true)
                .value,
            Run("return 1;", true).value);
}

// The generic handlers' mod of two values gives fmod's bits (a zero's sign, negative and fractional operands,
// wholes past 2^53 and 2^63, NaN and infinities), planned steps the same; a divisor near zero is their error.
TEST_F(VMSteps, GenericModOfValuesIsFmodBitForBit) {
  // inf - inf as the script works it out, at run time: the processor's NaN, its sign bit set.
  volatile double inf = std::numeric_limits<double>::infinity();
  const std::pair<const char*, double> values[] = {
      {"26", 26},        {"-26", -26},   {"7.5", 7.5},     {"-7.5", -7.5},   {"0.3", 0.3},
      {"-0.75", -0.75},  {"0", 0},       {"z", -0.0},      {"-1", -1},       {"3000000000", 3e9},
      {"9007199254740993", 9007199254740993.0},            {"10000000000000000000", 1e19},
      {"-9223372036854775808", -9223372036854775808.0},    {"inf", inf},     {"inf - inf", inf - inf},
      {"0.00000000001", 1e-11},
  };
  const char* const prelude =
      "var a, b, k, inf, z; inf = 1; for (k = 0; k < 31; k += 1) inf *= 10000000000; z = 0; z = -z; ";
  for (const auto& [l, x] : values) {
    for (const auto& [r, y] : values) {
      const std::string program = std::string(prelude) + "a = " + l + "; b = " + r + "; return a mod b;";
      const Outcome generic = Run(program, false);
      if (std::fabs(y) < 1e-10) {
        EXPECT_NE(generic.error.find("DoMod :: Divide by zero"), std::string::npos) << program << generic.error;
      } else {
        const double m = std::fmod(x, y);
        uint64_t bits;
        std::memcpy(&bits, &m, 8);
        char expected[64];
        std::snprintf(expected, sizeof expected, "kind %u bits %016llx", kKindReal, static_cast<unsigned long long>(bits));
        EXPECT_EQ(generic.value, expected) << program;
        EXPECT_EQ(generic.error, "") << program;
      }
      ExpectAgree(program.c_str());
    }
  }
}

TEST(RealMod, IsFmodBitForBit) {
  const double big = 9007199254740992.0;  // 2^53, where the whole numbers stop being exact
  const double values[] = {0.0,  -0.0, 1,    -1,   7,    -7,     26,    -26,   65,        100001, -100001,
                           2.5,  -2.5, 0.3,  1e-9, 1e300, -1e300, big - 1, -(big - 1), big, big + 2, -big,
                           3e15, 1e18, 4294967296.0 * 3 + 5, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           // whole past 2^53 up to the int64 range's ends, and just past them
                           4611686018427388928.0, -4611686018427387392.0, 9223372036854774784.0,
                           -9223372036854775808.0, 9223372036854775808.0, -9223372036854777856.0,
                           1e-11, -1e-11};
  auto bits = [](double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
  };
  for (double l : values) {
    for (double r : values) {
      double x = 0;
      // A divisor near zero is the caller's error; NaN's fmod is NaN.
      const bool zero = std::fabs(r) < 1e-10;
      ASSERT_EQ(vm::RealMod(l, r, &x), !zero) << l << " mod " << r;
      if (!zero) {
        EXPECT_EQ(bits(x), bits(std::fmod(l, r))) << l << " mod " << r;
      }
    }
  }
}

// The truncations every whole-number operation goes through, against the
// plain saturating form: the processor's answer for NaN and out of range is
// looked at again, and an in-range most negative value must survive that.
TEST(RealToInteger, TruncatesAndSaturatesAtEveryEdge) {
  const double two31 = 2147483648.0, two63 = 9223372036854775808.0;
  const double values[] = {0.0,
                           -0.0,
                           0.75,
                           -0.75,
                           -29.5,
                           two31 - 1,
                           two31 - 0.5,
                           two31,
                           two31 + 1,
                           -two31,
                           -two31 + 0.5,
                           -two31 - 0.5,
                           -two31 - 1,
                           9007199254740994.0,
                           -9007199254740994.0,
                           two63,
                           -two63,
                           two63 * 2,
                           -two63 * 2,
                           std::nextafter(-two63, 0.0),
                           std::nextafter(two63, 0.0),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN()};
  for (double x : values) {
    const int32_t n32 = std::isnan(x)               ? 0
                        : x >= 2147483647.0         ? INT32_MAX
                        : x <= -2147483648.0        ? INT32_MIN
                                                    : static_cast<int32_t>(x);
    const int64_t n64 = std::isnan(x) ? 0 : x >= two63 ? INT64_MAX : x <= -two63 ? INT64_MIN : static_cast<int64_t>(x);
    EXPECT_EQ(Real_ToInt32(x), n32) << x;
    EXPECT_EQ(Real_ToInt64(x), n64) << x;
  }
}

// Bitwise and whole-number operations in every shape the steps take them:
// ints from variables, numbers and the stack, .v with .i in compound
// assignments, && || ^^ of truths, into the stack, a local, a variable and
// a branch; each operand at the edges that send the step back to the
// generic handlers (out of the int range, past 2^53 and 2^63, NaN,
// fractions, negative and long shift counts, division by zero).
TEST_F(VMSteps, WholeNumberOperationsAgreeAtTheEdges) {
  const char* const prelude =
      "var a, b, t, k, inf, nan; inf = 1; for (k = 0; k < 31; k += 1) inf *= 10000000000; nan = inf - inf; ";
  const char* const values[][2] = {{"29", "7"},
                                   {"-29.5", "-4"},
                                   {"0.75", "-0.5"},
                                   {"3000000000", "3"},
                                   {"9007199254740993", "5"},
                                   {"-9007199254740995", "6"},
                                   {"10000000000000000000", "1"},
                                   {"-10000000000000000000", "2"},
                                   {"-2147483648", "1"},
                                   {"2147483647.5", "1"},
                                   {"nan", "3"},
                                   {"5", "nan"},
                                   {"inf", "1"},
                                   {"12", "-1"},
                                   {"-12", "-33"},
                                   {"-12", "64"},
                                   {"1", "65"},
                                   {"6", "0"},
                                   {"\"s\"", "1"},
                                   {"1", "\"s\""},
                                   {"-9223372036854775808", "-1"},
                                   {"4611686018427388928", "-3"},
                                   {"2147483648", "-2147483648"}};
  const char* const ops[] = {"&", "|", "^", "<<", ">>", "div", "mod"};
  for (const auto& [l, r] : values) {
    const std::string set = std::string(prelude) + "a = " + l + "; b = " + r + "; ";
    for (const char* op : ops) {
      const std::string e = std::string("a ") + op + " b";
      // t op= x where the operator has that form.
      const std::string into = std::strlen(op) == 1 ? std::string("t ") + op + "= " : std::string("t = t ") + op + " ";
      const std::string bodies[] = {
          "return " + e + ";",
          std::string("return (a + 0) ") + op + " (b * 1);",
          std::string("return a ") + op + " 3;",
          std::string("return 21 ") + op + " b;",
          "t = 1; t = " + e + "; return t;",
          "t = a; " + into + "b; return t;",
          "t = a; " + into + "(b + 0); return t;",
          "global.g = " + e + "; return global.g;",
          "x = 1; x = " + e + "; return x;",
          "t = 0; for (k = 0; k < 3; k += 1) t += (" + e + ") " + op + " (k + 1); return t;",
          "if ((" + e + ") != 0) return 1; return 2;",
          "return ~(" + e + ") + ~a;",
          // a constant on the right into each destination; variables outside the slots
          std::string("t = a ") + op + " 5; global.g = a " + op + " 6; x = a " + op + " 2; return t + global.g * 3 + x;",
          "ax = a; ay = b; return ax " + std::string(op) + " ay;",
          "ax = a; t = 0; for (k = 0; k < 2; k += 1) t += ax " + std::string(op) + " 3; return t;",
          // a statement reading as an int what the one before stored: -2^31 carried on, sums and indices of it
          "t = " + e + "; t = t | 1; t = t ^ (t >> 3); return t;",
          "t = " + e + "; t = t << 31; t = (t | 0) + (t & 1); h[t & 3] = t; return t + h[0];",
          "t = 0; for (k = 0; k < 3; k += 1) { t = (" + e + ") + k; t = (t << 1) ^ k; t = (t | 0) + (t & 1); } return t;",
          "t = " + e + "; k = 0; while (k < 40) { t = t >> 1; t = t & (t - 1); k += 1; } return t;",
      };
      for (const std::string& body : bodies) ExpectAgree((set + body).c_str());
    }
    for (const std::string logic : {"&&", "||", "^^"}) {
      const std::string e = "(a > 1) " + logic + " (b < 2)";
      ExpectAgree((set + "if (" + e + ") return 1; return 2;").c_str());
      ExpectAgree((set + "return " + e + ";").c_str());
      ExpectAgree((set + "t = 0; if (a " + logic + " b) t += 1; if (!(a " + logic + " b)) t += 10; return t;").c_str());
    }
  }
  // The planned steps give what the generic ones give; these pin what that is.
  EXPECT_EQ(Run("var a; a = -29.5; return (a & 6) + (a >> 1) * 100;", true).value,
            Run("return 2 - 1500;", true).value);
  EXPECT_EQ(Run("var a, b; a = 1; b = -1; return a << b;", true).value, Run("return -2147483648;", true).value);
  EXPECT_EQ(Run("var a, b; a = 0.4; b = 0.6; if (a || b) return 1; return 2;", true).value, Run("return 1;", true).value);
}

// push X, arithmetic of two pushes, the operation of the two and maybe one
// more with a variable, run as one step; every operand, the destination and
// each division hand back to the generic handlers at the push.
TEST_F(VMSteps, ArithmeticOfAVariableAndTwoPushesAgreesAndFallsBack) {
  scripts_ = {{"sargs", "return argument0 + argument1 * argument2 - argument3;"},
              {"sself", "av = av + argument0 * 2 - argument1; return av;"}};
  const char* const programs[] = {
      // each operation in each of the three places, to the stack, a local and variables
      "var i; ax = 0; ay = 1.5; for (i = 0; i < 50; i += 1) { ax = ax + ay * 2 - i; } return ax;",
      "var i; ax = 1; ay = 1.5; for (i = 1; i < 30; i += 1) { ax = ax - ay / 2 * i; } return ax;",
      "var i, t; ax = 3; ay = 2; t = 0; for (i = 1; i < 30; i += 1) { t = ax * (ay - i) / i; } return t;",
      "var i; ax = 100; ay = 4; for (i = 1; i < 30; i += 1) { ax = ax / (ay + i) + self.ay; } return ax;",
      "ax = 2; ay = 3; return ax - ay * 4;",
      "var k; ax = 2; ay = 3; k = 5; return ax * (k - ay) + ay;",
      "global.g = 2; ay = 3; global.g = global.g * (ay + 1) - ay; return global.g;",
      "globalvar gg; gg = 1; ay = 8; gg = gg - ay / 4 + gg; return gg;",
      "var k; k = 2; ax = 5; k = k + ax * ax - ax; return k;",
      // the variable is written in the middle of its run by nothing: the
      // destination is the variable read first, and another
      "ax = 1; ay = 2; ay = ax + ay * ay - ay; return ay * 10 + ax;",
      // operands not set yet: every one of them in turn
      "var i; for (i = 0; i < 5; i += 1) { ax = ax + ay * 2 - i; } return ax;",
      "var i; ay = 1; for (i = 0; i < 5; i += 1) { ax = ax + ay * 2 - i; } return ax;",
      "var i; ax = 1; for (i = 0; i < 5; i += 1) { ax = ax + ay * 2 - i; } return ax;",
      "var i; ax = 1; ay = 1; for (i = 0; i < 5; i += 1) { ax = ax + ay * 2 - az; } return ax;",
      // a variable created part way: the destination is new on the first round
      "var i; ay = 1; for (i = 0; i < 5; i += 1) { az = ay + ay * 2 - i; ay = az; } return az;",
      "var i, t; ay = 1; for (i = 0; i < 5; i += 1) { if (i == 2) ax = 10; t = ay + ay * 2 - i; } return t + ax;",
      // strings part way, in each operand and in the destination
      "var i; ax = 0; ay = 1.5; for (i = 0; i < 5; i += 1) { ax = ax + ay * 2 - i; if (i > 1) ay = \"s\"; }",
      "var i; ax = 0; ay = 1.5; for (i = 0; i < 5; i += 1) { ax = ax + ay * 2 - i; if (i > 1) ax = \"s\"; }",
      "var i; ax = 0; ay = 1; az = 1; for (i = 0; i < 5; i += 1) { ax = ax + ay * 2 - az; if (i) az = \"s\"; }",
      "var i, t; ax = 0; ay = 1.5; for (i = 0; i < 5; i += 1) { t = ax + ay * 2; if (i == 2) t = \"s\"; } return t;",
      "ax = \"a\"; ay = \"b\"; ax = ax + ay + ay; return ax;",
      "ax = \"a\"; ay = 2; ax = ax + ay * 2; return ax;",
      "ax = \"ab\"; ay = 2; az = ax * (ay + 1); return az;",
      // divisions refused in each place
      "ax = 1; ay = 0; ax = ax + 2 / ay; return ax;",
      "ax = 1; ay = 3; az = 0; az = ax / (ay - 3); return az;",
      "var z; ax = 1; ay = 3; z = 0; ax = (ax + ay * 2) / z; return ax;",
      "ax = 1; ay = 3; az = 0.00000000001; ax = (ax + ay * 2) / az; return ax;",
      // built-in variables keep their own steps; arguments and locals alone are left as they were
      "x = 1; ay = 2; x = x + ay * 2 - hspeed; return x;",
      "ax = 1; ax = ax + x * 2 - y; return ax;",
      "ax = 1; hspeed = ax + ax * 2 - ax; return speed;",
      "return sargs(1, 2, 3, 4) + sargs(ax, 2, 3, 4);",
      "av = 1; return sself(2, 3) + sself(\"s\", 3);",
      // the store followed by the jump back of a loop
      "var i; ax = 0; ay = 0.5; i = 0; while (i < 40) { i += 1; ax = ax + ay * i - i; } return ax;",
      // an append of the same shape: the step stands behind the append's
      "ax = \"a\"; ay = \"b\"; ax = ax + ay + ay; ax = 1; ay = 2; ax = ax + ay * 2; return ax;",
  };
  for (const char* p : programs) ExpectAgree(p);
  Variables_SetUnsetIsError(true);
  for (const char* p : {"var i; ay = 1; for (i = 0; i < 5; i += 1) { ax = ax + ay * 2 - i; } return ax;",
                        "var i; ax = 1; ay = 1; for (i = 0; i < 5; i += 1) { ax = ax + ay * 2 - az; } return ax;",
                        "var i; ay = 1; for (i = 0; i < 5; i += 1) { az = ay + ay * 2 - i; ay = az; } return az;"}) {
    ExpectAgree(p);
  }
  Variables_SetUnsetIsError(false);
  // Agreeing on a wrong answer fails here.
  const char* const bench = "var i; ax = 0; ay = 1.5; for (i = 0; i < 100; i += 1) ax = ax + ay * 2 - i; return ax;";
  EXPECT_EQ(Run(bench, true).value, Run("return -4650;", true).value);
  EXPECT_EQ(Run("globalvar gg; gg = 1; ay = 8; gg = gg - ay / 4 + gg; return gg;", true).value,
            Run("return 0;", true).value);
  EXPECT_EQ(Run("var k; k = 2; ax = 5; return k * (ax - k) / ax;", true).value, Run("return 1.2;", true).value);
}

// The same code run with another instance as self reads that instance's
// variables, whatever the instance before held.
TEST_F(VMSteps, ArithmeticOfInstanceVariablesReadsTheSelfOfEachRun) {
  CCode code("ax = ax + ay * 2 - az; return ax;", false);
  ASSERT_TRUE(code.Compile("selves"));
  const int ax = VariableName_FindOrAdd("ax"), ay = VariableName_FindOrAdd("ay"), az = VariableName_FindOrAdd("az");
  CObjInstance first(0, 0, 100001, -1, false), second(0, 0, 100002, -1, false);
  auto set = [](CObjInstance* o, int id, ScriptValue v) { Script_Instance(o)->variables->Write(id, -1, &v); };
  set(&first, ax, ScriptValue::FromReal(1));
  set(&first, ay, ScriptValue::FromReal(2));
  set(&first, az, ScriptValue::FromReal(3));
  set(&second, ay, ScriptValue::FromReal(10));
  set(&second, az, ScriptValue::FromReal(1));
  set(&second, ax, ScriptValue::FromReal(100));
  auto run = [&](CObjInstance* self) {
    ScriptValue result;
    EXPECT_TRUE(Code_Run(self, self, &code, &result));
    const double r = result.IsReal() ? result.real : -1;
    ScriptValue_Free(&result);
    return r;
  };
  EXPECT_EQ(run(&first), 2);
  EXPECT_EQ(run(&second), 119);
  EXPECT_EQ(run(&first), 3);
  // A variable of the second that becomes a string: that run falls back alone.
  ScriptValue text;
  ScriptValue_SetText(&text, "s");
  Script_Instance(&second)->variables->Write(ay, -1, &text);
  ScriptValue_Free(&text);
  Error_ResetForTests();
  run(&second);
  EXPECT_TRUE(Error_Occurred());
  Error_ResetForTests();
  EXPECT_EQ(run(&first), 4);
}

// A built-in that empties self's list and fills it again: the freed nodes
// come back for other names first.
void RefillSelf(ScriptValue* result, CObjInstance* self, CObjInstance*, int, ScriptValue*) {
  CVariableList* list = Script_Instance(self)->variables.get();
  list->Clear();
  for (const char* name : {"rf_one", "rf_two", "hp", "zz"}) {
    ScriptValue v = ScriptValue::FromReal(std::strlen(name) * 100.0 + name[0]);
    list->Write(VariableName_FindOrAdd(name), -1, &v);
  }
  *result = ScriptValue::FromReal(0);
}

// Self's variables and the globals are kept by slot while a run goes on:
// a with changes self, globalvar changes where a name leads, and freed
// nodes are taken again by other variables.
TEST_F(VMSteps, VariablesKeptBySlotFollowSelfGlobalvarAndFreedNodes) {
  CGameRoom room;
  g_Run.room = &room;
  Room_SetLastInstanceId(100100);
  CObjInstance* a = room.CreateInstance(0, 0, -1);
  CObjInstance* b = room.CreateInstance(0, 0, -1);
  FunctionRegistry_Add("vm_test_refill", RefillSelf, 0);
  const std::string ida = std::to_string(a->id), idb = std::to_string(b->id);
  auto fill = [&](const char* text) {
    // An instance number before a dot would read as a real: the ids go
    // through locals. Code with a loop keeps its variables by slot.
    std::string out = std::string("var ia, ib, lp; ia = IDA; ib = IDB; for (lp = 0; lp < 1; lp += 1) {} ") + text;
    for (auto [key, name] : {std::pair{"IDA.", "ia."}, std::pair{"IDB.", "ib."}}) {
      for (size_t at; (at = out.find(key)) != std::string::npos;) out.replace(at, 4, name);
    }
    for (auto [key, id] : {std::pair{"IDA", ida}, std::pair{"IDB", idb}}) {
      for (size_t at; (at = out.find(key)) != std::string::npos;) out.replace(at, 3, id);
    }
    return out;
  };
  const char* const programs[] = {
      "IDA.hp = 100; IDB.hp = 200; hp = 1; with (IDA) hp += 5; hp += 1; with (IDB) { hp *= 2; with (IDA) hp += 1; hp += 1; } "
      "hp += 1; return hp * 1000000 + IDA.hp * 1000 + IDB.hp;",
      "var i, t; IDA.hp = 0; hp = 3; t = 0; for (i = 0; i < 5; i += 1) { t += hp; with (IDA) { hp += i; t += hp * 10; } hp += 1; } "
      "return t * 1000 + IDA.hp;",
      // with over two instances: the body's variables are each one's own
      "IDA.hp = 1; IDB.hp = 2; hp = 7; with (IDA) { hp += 10; with (IDB) hp += other.hp; } return hp * 10000 + IDA.hp * 100 + IDB.hp;",
      // a variable absent from one instance, present in the other
      "IDA.only = 4; with (IDA) only += 1; with (IDB) only += 1; return IDA.only;",
      "var t; gv = 5; t = gv; globalvar gv; gv = 7; gv += 1; return t * 10000 + gv * 100 + self.gv;",
      "var t; global.k = 3; k = 4; t = k * 10 + global.k; globalvar k; return t * 100 + k;",
      "var t; hp = 1; zz = 2; t = hp + zz; vm_test_refill(); t += hp; hp += 1; return t * 1000 + hp + zz;",
      "var i, t; t = 0; for (i = 0; i < 3; i += 1) { hp = i; t += hp; vm_test_refill(); t += hp * 1000; } return t;",
  };
  for (const char* p : programs) ExpectAgree(fill(p).c_str());
  // The expected numbers, worked out by hand for the first and the refill.
  EXPECT_EQ(Run(fill(programs[0]), true).value, Run("return 3106401;", true).value);
  EXPECT_EQ(Run(fill(programs[6]), true).value, Run("return 307627;", true).value);
  g_Run.room = nullptr;
}

// A variable's value is found on the cold side of a failed read: a local read
// before anything wrote it, one a generic write made, a variable of self a
// generic write makes after the planned steps missed it, and one that a with
// makes another's between reads of the same slot.
TEST_F(VMSteps, VariablesFoundAfterAFailedReadAgree) {
  CGameRoom room;
  g_Run.room = &room;
  Room_SetLastInstanceId(100300);
  CObjInstance* a = room.CreateInstance(0, 0, -1);
  auto fill = [&](std::string out) {
    for (size_t at; (at = out.find("IDA")) != std::string::npos;) out.replace(at, 3, std::to_string(a->id));
    return out;
  };
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      // A local read before its first write (the generic read gives 0), inside loops the expression steps run,
      // in registers or not.
      {"var i, t, u; t = 0; for (i = 0; i < 5; i += 1) { t += i * 2; if (i == 3) t += u; } return t;", 20},
      {"var i, t, u; t = 0; for (i = 0; i < 5; i += 1) { t += u; u = i; } return t;", 6},
      {"var i, t, u; t = 0; i = 0; while (i < 4) { if (i == 2) u = 5; t += i; i += 1; } return t + u;", 11},
      // A local a generic write made (an element of a variable holding nothing yet), then read by the planned steps.
      {"var i, t, u; u[1] = 2; t = 0; for (i = 0; i < 4; i += 1) t += u[1] * i; return t;", 12},
      {"var i, t, u; u[0] = 1; u = 3; t = 0; for (i = 0; i < 4; i += 1) t += u * i; return t;", 18},
      {"var i, t, u, k; u[0] = 1; t = 0; for (i = 0; i < 4; i += 1) { k = i mod 2; t += u[k * 0] + i; } return t;", 10},
      // A variable of self that the planned write missed, made by the generic write, then found by reads.
      {"var i, t; t = 0; for (i = 0; i < 5; i += 1) { fresh = i * 2; t += fresh; } return t;", 20},
      {"var i, t; t = 0; for (i = 0; i < 5; i += 1) { if (i > 0) t += late * 10; late = i; } return t + late;", 64},
      {"var i, t; t = 0; for (i = 0; i < 3; i += 1) { row[i] = i + 1; t += row[i] * row[0]; } return t;", 6},
      // A with between reads of one slot: absent from self, present in the other, then made in self.
      {"var ia, i, t; ia = IDA; ia.w = 3; t = 0; for (i = 0; i < 3; i += 1) with (ia) t += w * i; w = 100; "
       "for (i = 0; i < 2; i += 1) t += w; return t;", 209},
      {"var ia, i, t; ia = IDA; ia.w = 3; w = 5; t = 0; for (i = 0; i < 3; i += 1) { t += w; with (ia) t += w * 10; } "
       "return t;", 105},
      {"var ia, i, t; ia = IDA; ia.v = 2; t = 0; for (i = 0; i < 2; i += 1) { with (ia) t += v; t += v; } return t;", 4},
  };
  for (const auto& c : cases) {
    const std::string text = fill(c.text);
    SCOPED_TRACE(text);
    ExpectAgree(text.c_str());
    EXPECT_EQ(Run(text, true).value, Run("return " + std::to_string(c.expected) + ";", true).value);
  }
  // Loops that go round in registers read their locals at the way in, one not found yet among them.
  EXPECT_FALSE(RegisterLoopsOf(cases[1].text).empty());
  EXPECT_FALSE(RegisterLoopsOf(cases[4].text).empty());
  g_Run.room = nullptr;
}

// A script's nodes of self's variables and the globals are kept from one
// call to the next at the same depth only while they are still the ones its
// variables lead to: another self, a return from inside a with, freed nodes
// and globalvar each find them again; its locals start unset each call.
TEST_F(VMSteps, NodesKeptFromCallToCallFollowSelfWithGlobalvarAndFreedNodes) {
  CGameRoom room;
  g_Run.room = &room;
  Room_SetLastInstanceId(100200);
  CObjInstance* a = room.CreateInstance(0, 0, -1);
  CObjInstance* b = room.CreateInstance(0, 0, -1);
  FunctionRegistry_Add("vm_test_refill_calls", RefillSelf, 0);
  // Each with a loop, so that its variables are kept by slot.
  scripts_ = {
      {"sbump", "var lp, t; for (lp = 0; lp < 1; lp += 1) {} if (argument0 == 1) return t; hp += 1; t = hp * 10 + zz; "
                "return t;"},
      {"swithret", "var lp, t; for (lp = 0; lp < 1; lp += 1) {} t = hp; with (argument0) { hp += 1; return hp * 1000 + t; } "
                   "return -1;"},
      {"srecself", "var lp, k; for (lp = 0; lp < 1; lp += 1) {} k = argument0; if (k <= 0) return hp; hp += 1; "
                   "return srecself(k - 1) + hp * 10;"},
  };
  const std::string ida = std::to_string(a->id), idb = std::to_string(b->id);
  auto fill = [&](std::string out) {
    for (auto [key, id] : {std::pair{"IDA", ida}, std::pair{"IDB", idb}}) {
      for (size_t at; (at = out.find(key)) != std::string::npos;) out.replace(at, 3, id);
    }
    return out;
  };
  const char* const programs[] = {
      "var i, t, ia, ib; ia = IDA; ib = IDB; ia.hp = 10; ib.hp = 20; ia.zz = 7; ib.zz = 1; hp = 1; zz = 5; t = 0; "
      "for (i = 0; i < 6; i += 1) { t = (t * 3 + sbump(0)) mod 1000003; with (IDA) t += sbump(0); "
      "if (i mod 2) with (IDB) t += sbump(0) * 2; t += sbump(0); } return t * 1000 + hp;",
      "var t; hp = 1; zz = 2; t = sbump(0); vm_test_refill_calls(); t = t * 10000 + sbump(0); return t * 10000 + sbump(0);",
      "var t; hp = 1; zz = 3; t = sbump(0); globalvar zz; zz = 50; t = t * 1000 + sbump(0); return t * 1000 + self.zz;",
      ("var t, ia; ia = IDA; ia.hp = 100; hp = 1; t = swithret(ia); t = t * 1000000 + swithret(ia); hp += 5; "
       "return t * 1000 + swithret(ia) mod 1000 + ia.hp;"),
      "hp = 0; return srecself(6) * 100 + srecself(3) + hp;",
      "zz = 1; hp = 1; return sbump(0) + sbump(1);",
  };
  for (const char* p : programs) ExpectAgree(fill(p).c_str());
  EXPECT_EQ(Run("hp = 0; return srecself(2);", true).value, Run("return 42;", true).value);
  g_Run.room = nullptr;
}

// Every kind of operand place in every position a step reads or writes
// one, in code kept by slot (with a loop) and by id (without), each holding
// a whole number, a fraction, a negative, NaN, a string, or nothing at all.
TEST_F(VMSteps, EveryOperandPlaceAgreesInEveryStepShape) {
  const char* const shapes[] = {
      "t = V + 1; return t;",       "t = 2 * V; return t;",         "if (V < 3) return 1; return 2;",
      "return V;",                  "t = V; return t;",             "a[0] = 5; a[1] = 6; t = a[V]; return t;",
      "a[1] = 7; a[V] = 2; return a[1] * 10 + a[0];", "a[1, 2] = 3; return a[V, V + 1];",
      "return -V;",                 "return floor(V) + 0;",           "V += 2; return V;",
      "if (V) return 1; return 2;", "return V | 1;",                "return string(V) + \"x\";",
      "return V == \"s\";",         "V = 4; return V * 10 + t;",    "t = V; t += V; return t;",
  };
  // A place: what sets it up, then the name the shape reads.
  const std::pair<const char*, const char*> places[] = {
      {"lv = X;", "lv"},       {"sv = X;", "sv"},       {"self.sv = X;", "self.sv"}, {"globalvar gv; gv = X;", "gv"},
      {"global.gg = X;", "global.gg"}, {"x = X;", "x"}, {"", "undefv"},
  };
  const char* const values[] = {"1", "2.5", "-1", "\"s\"", "(power(10, 300) * power(10, 300) - power(10, 300) * power(10, 300))"};
  for (const char* loop : {"", "for (lp = 0; lp < 1; lp += 1) {} "}) {
    for (const char* shape : shapes) {
      for (const auto& [setup, name] : places) {
        for (const char* value : values) {
          std::string set = setup, body = shape;
          for (size_t at; (at = set.find('X')) != std::string::npos;) set.replace(at, 1, value);
          for (size_t at; (at = body.find('V')) != std::string::npos;) body.replace(at, 1, name);
          ExpectAgree((std::string("var lv, t, a, lp; t = 0; ") + loop + set + " " + body).c_str());
        }
      }
    }
  }
  // Arguments inside their count, past it (the slots' real 0), and of a
  // script that leaves them where the call put them or moves them to the
  // slots (a built-in variable read).
  scripts_ = {{"sop", ""}, {"sopx", ""}};
  for (const char* loop : {"", "for (lp = 0; lp < 1; lp += 1) {} "}) {
    for (const char* shape : shapes) {
      for (const char* name : {"argument0", "argument1", "argument15"}) {
        std::string body = shape;
        for (size_t at; (at = body.find('V')) != std::string::npos;) body.replace(at, 1, name);
        if (body.find(std::string(name) + " +=") != std::string::npos || body.find(std::string(name) + " =") != std::string::npos)
          continue;
        scripts_[0].second = std::string("var t, a, lp; t = 0; ") + loop + body;
        scripts_[1].second = std::string("var t, a, lp; t = x; ") + loop + body;
        for (const char* value : values) {
          ExpectAgree((std::string("return sop(") + value + ");").c_str());
          ExpectAgree((std::string("return sop(") + value + ", " + value + ") + sopx(" + value + ");").c_str());
        }
      }
    }
  }
  scripts_.clear();
  // With no self: arguments, self's variables and built-in variables.
  auto runWithoutSelf = [&](const std::string& text, bool planned) {
    VMPlan_SetEnabled(planned);
    GlobalVar_Init();
    Error_ResetForTests();
    CCode code(text, false);
    EXPECT_TRUE(code.Compile("selfless")) << text;
    ScriptValue result;
    const uint64_t before = VM_BranchCount();
    const bool ran = Code_Run(nullptr, nullptr, &code, &result);
    std::string out = std::to_string(ran) + " " + std::to_string(VM_BranchCount() - before) + " " +
                      (Error_Occurred() ? Error_LastText() : std::string()) + " " +
                      (result.IsString() ? std::string(result.Text()) : std::to_string(result.real));
    ScriptValue_Free(&result);
    return out;
  };
  for (const char* loop : {"", "for (lp = 0; lp < 1; lp += 1) {} "}) {
    for (const char* name : {"argument0", "argument3", "sv", "x", "global.gg", "lv"}) {
      for (const char* shape : {"t = V + 1; return t;", "if (V < 3) return 1; return 2;", "return V;", "return a[V];"}) {
        std::string body = shape;
        for (size_t at; (at = body.find('V')) != std::string::npos;) body.replace(at, 1, name);
        const std::string program = std::string("var lv, t, a, lp; lv = 1; a[0] = 4; global.gg = 0; ") + loop + body;
        EXPECT_EQ(runWithoutSelf(program, true), runWithoutSelf(program, false)) << program;
      }
    }
  }
  VMPlan_SetEnabled(true);
  // Agreeing on a wrong answer fails here.
  EXPECT_EQ(Run("var lv, t, a, lp; for (lp = 0; lp < 1; lp += 1) {} global.gg = 1; a[0] = 5; a[1] = 6; return a[global.gg];", true).value,
            Run("return 6;", true).value);
}

// The instance the next vm_test_swap call destroys before it makes another
// (mostly in the same memory), and the room it lives in.
CGameRoom* g_swapRoom = nullptr;
CObjInstance* g_swapped = nullptr;

void SwapInstance(ScriptValue* result, CObjInstance*, CObjInstance*, int, ScriptValue*) {
  if (g_swapped) g_swapRoom->DeleteInstance(g_swapped);
  g_swapped = g_swapRoom->CreateInstance(0, 0, -1);
  *result = ScriptValue::FromReal(g_swapped->id);
}

// Nodes kept for a script's next call on the same self are found again
// after anything that frees or moves variables between the calls or inside
// them: an instance destroyed and another made in its memory, a variable of
// self made by the callee, globalvar inside the callee; deep recursion and
// strings and arrays passed as arguments release what they own.
TEST_F(VMSteps, NodesKeptForTheNextCallAreFoundAgainAfterVariablesChange) {
  CGameRoom room;
  g_Run.room = &room;
  g_swapRoom = &room;
  Room_SetLastInstanceId(100300);
  FunctionRegistry_Add("vm_test_swap", SwapInstance, 0);
  FunctionRegistry_Add("vm_test_refill_mid", RefillSelf, 0);
  // Each with a loop, so that its variables are kept by slot.
  scripts_ = {
      {"sbump", "var lp, t; for (lp = 0; lp < 1; lp += 1) {} hp += 1; t = hp * 10 + zz; return t;"},
      {"smake", "var lp; for (lp = 0; lp < 1; lp += 1) {} if (argument0 == 0) made = 1; else made += argument0; "
                "return made * 10 + hp;"},
      {"sglob", "var lp; for (lp = 0; lp < 1; lp += 1) {} gz += 1; if (argument0) { globalvar gz; gz = 40; } "
                "return gz;"},
      {"sdeepself", "var lp, k; for (lp = 0; lp < 1; lp += 1) {} k = argument0; if (k <= 0) return hp; hp += 1; "
                    "return (sdeepself(k - 1) + k) mod 1000;"},
      {"skeep", "var lp, i, n; for (lp = 0; lp < 1; lp += 1) {} kept = argument0; n = 0; "
                "for (i = 1; i < argument_count; i += 1) n += string_length(string(argument[i])); "
                "return string(kept) + string(n + hp);"},
      // self's nodes freed and taken again inside a call, zz not read after that
      {"srefill", "var lp, t; for (lp = 0; lp < 1; lp += 1) {} t = zz; if (argument0) vm_test_refill_mid(); "
                  "return t * 1000 + hp;"},
      // arguments read where the call left them, a string past them last or alone
      {"sadd2", "var t; t = argument0 * 1; return t + argument1;"},
      {"sarrarg", "var lp; for (lp = 0; lp < 1; lp += 1) {} argument0[1] = hp; hp += 1; return argument0[0] + argument0[1];"},
  };
  const char* const programs[] = {
      // the instance destroyed and another made, its variables written in another order
      "var ia, t; t = 0; ia = vm_test_swap(); ia.hp = 10; ia.zz = 1; with (ia) t += sbump(0); ia = vm_test_swap(); "
      "ia.zz = 7; ia.hp = 500; with (ia) t += sbump(0) * 1000; with (ia) t += sbump(0) * 1000000; return t;",
      "var ia, t; hp = 2; zz = 3; ia = vm_test_swap(); ia.hp = 10; ia.zz = 1; t = sbump(0); with (ia) t += sbump(0) * 100; "
      "t += sbump(0) * 10000; ia = vm_test_swap(); ia.zz = 5; ia.hp = 60; with (ia) t += sbump(0) * 1000000; return t;",
      // a variable of self the callee makes, read by the calls after it
      "hp = 3; return smake(0) + smake(2) * 100 + smake(5) * 10000;",
      "var ia, t; hp = 1; ia = vm_test_swap(); ia.hp = 9; t = smake(0); with (ia) t += smake(0) * 100; "
      "t += smake(4) * 10000; with (ia) t += smake(1) * 1000000; return t;",
      // globalvar inside the callee: the same name leads elsewhere from then on
      "gz = 1; global.gz = 100; return sglob(0) + sglob(1) * 100 + sglob(0) * 10000 + gz * 1000000;",
      "hp = 1; zz = 2; return srefill(0) + srefill(1) * 10000 + srefill(0) * 100000000;",
      // deep recursion on self's variables
      "hp = 0; return sdeepself(3000) * 10000 + hp;",
      // strings and arrays passed on, some past the ones read
      "hp = 4; return skeep(\"s\", \"ab\", 12345) + skeep(7) + skeep(\"t\", \"\", \"xyz\") + string(kept);",
      "var a; a[0] = 5; hp = 2; return sarrarg(a) * 100 + sarrarg(a) + a[0] * 10000;",
      "return string(sadd2(1, 2, \"odd\")) + string(sadd2(3, 4, 5, \"even\")) + sadd2(\"a\", \"b\") + "
      "string(sadd2(6, 7, \"x\", 8));",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  // Worked out by hand: the second instance's nodes, not the first's.
  EXPECT_EQ(Run(programs[0], true).value, Run("return 5032017111;", true).value);
  EXPECT_EQ(Run(programs[2], true).value, Run("return 833313;", true).value);
  if (g_swapped) room.DeleteInstance(g_swapped);
  g_swapped = nullptr;
  g_swapRoom = nullptr;
  g_Run.room = nullptr;
}

TEST_F(VMSteps, ModStepsAgreeAndFallBack) {
  const char* const programs[] = {
      // a variable by a constant, also negative (a zero keeps the sign of the left)
      "var i, s; s = 0; for (i = -60; i < 60; i += 1) s = s * 3 + i mod 7; return s;",
      "var a; a = -26; return a mod 26;",
      "var a; a = 0; a = -a; return a mod 5;",
      "var a; a = 7.5; return a mod 2;",
      "var a; a = -7.5; return a mod 0.3;",
      "var a; a = 10000000000000000000; return a mod 7;",
      "var a; a = 9007199254740993; return a mod 10;",
      // a variable by a variable, by a negative one; the left on the stack; instance and global variables
      "var a, n; a = 17; n = -5; return a mod n;",
      "var a; a = 3; return (a * 5) mod 4;",
      "var a; a = 4; return 7.25 mod a + 100 mod a;",
      "x = 23; v = 5; return x mod 7 + v mod 3;",
      "global.g = 11; return global.g mod 4.5;",
      // errors: by zero, by nearly zero, strings and unset variables on either side
      "var a, n; a = 5; n = 0; return a mod n;",
      "var a; a = 5; return a mod 0.00000000001;",
      "var a; a = \"x\"; return a mod 2;",
      "var a, n; a = 5; n = \"y\"; return a mod n;",
      "var a; return a mod 2;",
      "var a, n; a = 5; return a mod n;",
      "var a; a[0] = 1; return a mod 2;",
  };
  for (const char* p : programs) ExpectAgree(p);
  EXPECT_EQ(Run("var a; a = -26; return a mod 26;", true).value, Run("var a; a = 0; return -a;", true).value);
  EXPECT_EQ(Run("var a, n; a = 17; n = -5; return a mod n;", true).value, Run("return 2;", true).value);
}

TEST_F(VMSteps, ModAndBitwiseWorkIntoEveryDestinationAgreeAndFallBack) {
  // Left and right: a local, a self and a global variable, a number, a sum on the stack.
  const char* const lefts[] = {"a", "v", "global.g", "29", "(a + 1)"};
  const char* const rights[] = {"b", "w", "7", "(b * 2)"};
  const char* const values[][2] = {{"29", "7"},     {"-29.5", "-4"}, {"3000000000", "3"}, {"5", "0"},
                                   {"\"s\"", "2"}, {"6", "\"t\""}, {"", "3"},            {"12", "0.5"}};
  const char* const ops[] = {"mod", "div", "&", "|", "^", "<<", ">>"};
  for (const auto& [l, r] : values) {
    std::string prelude = "var a, b, t; b = " + std::string(r) + "; w = b; ";
    if (*l) prelude += "a = " + std::string(l) + "; v = a; global.g = a; ";
    for (const char* op : ops) {
      for (const char* left : lefts) {
        for (const char* right : rights) {
          const std::string e = std::string(left) + " " + op + " " + right;
          for (const std::string& body : {"return " + e + ";", "t = 1; t = " + e + "; return t;", "u = " + e + "; return u;",
                                          "global.h = " + e + "; return global.h;", "x = " + e + "; return x;",
                                          "if (" + e + " > 2) return 1; return 0;"}) {
            ExpectAgree((prelude + body).c_str());
          }
        }
      }
    }
  }
  EXPECT_EQ(Run("var a, t; a = -29.5; t = 1; t = a mod 7; global.h = a & 6; return t * 100 + global.h;", true).value,
            Run("return -150 + 2;", true).value);
}

TEST_F(VMSteps, BitwiseLogicAndIntDivisionStepsAgreeAndFallBack) {
  const char* const programs[] = {
      // locals, instance, global and argument-free variables; constants on either side
      "var a, b, h; h = 5381; for (a = 0; a < 300; a += 1) { b = a * 7; h = ((h << 5) + h) ^ b; h = h & 16777215; } return h;",
      "var a, b; a = 1234567; b = 89; return (a & b) + (a | b) * 3 + (a ^ b) - (a >> 3) + (b << 4);",
      "x = 255; y = 15; return (x & y) | (x >> 2) ^ (y << 1);",
      "global.g = 1024; return global.g >> 3 & 100;",
      "var a; a = 6; a |= 9; a &= 12; a ^= 3; return a;",
      "var a; a = 7; return 12 & a;",
      // shift counts past 31, negative ones, negative and fractional operands
      "var a, n; a = 1; n = 33; return (a << n) + (a << 31) + (-8 >> 1) + (a >> -1);",
      "var a, n; a = -2.75; n = 1.5; return (a << n) + (a & 6.9);",
      // operands out of the int range, NaN-free infinities, strings, arrays and unset variables
      "var a; a = 3000000000; return a & 7;",
      "var a; a = -3000000000; return a | 1;",
      "var a; a = \"x\"; return a & 2;",
      "var a, n; a = 5; n = \"y\"; return a << n;",
      "var a; return a ^ 2;",
      "var a; a[0] = 1; return a >> 1;",
      // div on reals, by zero and by -1, and on values the int range cannot hold
      "var a, b; a = 17; b = -5; return a div b + (a div 4) * 10;",
      "var a, b; a = 17; b = 0; return a div b;",
      "var a, b; a = -9223372036854775808; b = -1; return a div b;",
      "var a, b; a = 10000000000000000000; b = 3; return a div b;",
      "var a; a = 17.9; return a div 2.5;",
      // && || ^^ of comparisons and of converted variables, into a branch and onto the stack
      "var i, n, a, b; n = 0; for (i = 0; i < 40; i += 1) { a = i mod 3; b = i mod 5 - 2; if (a && b) n += 1; if (a || b > 0) n += 100; if (a ^^ b) n += 10000; if (i > 3 && i < 30 || i == 35) n += 1000000; } return n;",
      "var a, b, c; a = 0.4; b = 0.6; c = -1; return (a || b) * 100 + (b && c) * 10 + (a ^^ b);",
      "var a, b; a = \"x\"; b = 1; if (a && b) return 1; return 2;",
  };
  for (const char* p : programs) ExpectAgree(p);
  EXPECT_EQ(Run("var a, b; a = 12; b = 10; return (a & b) + (a | b) + (a ^ b);", true).value,
            Run("return 8 + 14 + 6;", true).value);
}

TEST_F(VMSteps, AVariableThatIsItsOwnDestinationAgreesAndFallsBack) {
  const char* const programs[] = {
      "iv = 0; for (ii = 0; ii < 100; ii += 1) { iv += ii; iv -= 0.5; iv *= 1.01; } return iv;",
      "global.g = 1; var i; for (i = 0; i < 20; i += 1) { global.g *= 3; global.g = global.g mod 1000; } return global.g;",
      "global.g = 3; globalvar gp; gp = 2; var i; for (i = 0; i < 20; i += 1) { gp += global.g; gp /= 1.5; } return gp;",
      // not a real, unset, then an array
      "iv = \"a\"; iv += 1; return iv;",
      "iv += 1; return iv;",
      "iv[0] = 1; iv *= 2; return 0;",
      "iv = 4; iv /= 0; return iv;",
  };
  for (const char* p : programs) ExpectAgree(p);
}

TEST_F(VMSteps, LocalsWithLocalsOrConstantsAgreeAndFallBack) {
  const char* const programs[] = {
      "var a, b, c, i; a = 1.5; b = 3; c = 0; for (i = 0; i < 50; i += 1) { c = a * b - c / 3; a = a + 0.25; if (a > b) c += 1; if (c <= 7) c = c * 2; b = c - a; } return c;",
      "var a, b; a = 7; b = 2; return (a - b) * (a / b) + (a < b) * 10 + (a != b) * 100;",
      // not reals on either side or at the destination; unset; division by zero
      "var a, b, c; a = \"x\"; b = 2; c = a + b; return c;",
      "var a, b, c; a = 2; b = \"y\"; c = a * b; return c;",
      "var a, b, c; a = 2; b = 3; c = \"z\"; c = a - b; return c;",
      "var a, b; a = \"s\"; if (a < 3) return 1; return 2;",
      "var a, b; if (a < b) return 1; return 2;",
      "var a, b; a = 1; b = 0; return a / b;",
      "var a; a = 1; return a / 0;",
  };
  for (const char* p : programs) ExpectAgree(p);
}

TEST_F(VMSteps, PureBuiltInsOfARealAgreeAndFallBack) {
  const char* const programs[] = {
      // every pure built-in, the argument on the stack, pushed just before, a constant
      "var i, r; r = 0; for (i = -20; i < 20; i += 0.75) r += abs(i) + round(i) + floor(i) + ceil(i) + sign(i) + "
      "frac(i) + sqr(i) + exp(i / 10) + abs(-i) + floor(i * 2); return r;",
      "var i, r; r = 0; for (i = 0.25; i < 40; i += 0.5) r += sqrt(i) + ln(i) + log10(i); return r;",
      "return round(2.5) + round(-2.5) + round(3.5) + floor(-0.5) + ceil(-0.5) + abs(-0) + sign(-0);",
      // a push joined before the argument is no argument
      "var r, i; r = 2; i = 9; return r + sqrt(i);",
      "var r, i; r = \"a\"; i = 9; return r + sqrt(i);",
      // errors inside fall back to the handler, with the line of the call
      "var a; a = -4;\nreturn sqrt(a);",
      "return sqrt(-4);",
      "var a; a = 2;\nreturn sqrt(a - 6);",
      // arguments that are no real
      "var a; a = \"9\"; return sqrt(a) + abs(a) + floor(a);",
      "var a; return abs(a);",
      "var a; a[1] = 2; return floor(a);",
      // text built-ins giving a real read a string where it is: a variable,
      // one joined after a number, the stack, a constant; UTF-8 and empty texts
      "var i, s, n; n = 0; for (i = 0; i < 300; i += 1) { s = \"k\" + string(i); n += string_length(s) + "
      "string_byte_length(s) + ord(s); } return n;",
      "var s; s = \"\u00e9a\u4e2d\"; return string_length(s) * 100 + string_byte_length(s) * 10 + ord(s);",
      "var s, n; s = \"\"; n = 1; return n + ord(s) + string_length(s);",
      "var s; s = \"ab\"; return string_length(s + \"cd\") + ord(\"z\") + string_length(\"abc\");",
      "sv = \"four\"; global.gs = \"to\"; return string_length(sv) + string_byte_length(global.gs);",
      // a real, an array or nothing: the handlers' answers
      "var a; a = 5; return string_length(a) + ord(a) + string_byte_length(12345);",
      "var a; a[0] = \"x\"; return string_length(a);",
      "var a; return string_length(a);",
      // a variable pushed negated, as a built-in's argument and elsewhere
      "var i, t; t = 0; for (i = -5; i < 5; i += 0.5) t += -i * 2 + abs(-i) - -i; return t;",
      "var a; a = 0; return -a;",
      "x = 3; global.g = 4; return -x + -self.x + -global.g;",
      "var a; a = \"s\"; return -a;",
      "var a; return -a;",
      "var a; a[0] = 1; return -a;",
  };
  for (const char* p : programs) ExpectAgree(p);
  EXPECT_EQ(Run("var a; a = -3.5; return abs(a) + floor(a) + sqrt(16);", true).value, Run("return 3.5;", true).value);
  EXPECT_EQ(Run("var a; a = 2; return -a * 3;", true).value, Run("return -6;", true).value);
  EXPECT_EQ(Run("var s; s = \"\u00e9a\u4e2d\"; return string_length(s) * 100 + string_byte_length(s) * 10 + ord(s);",
                true)
                .value,
            Run("return 593;", true).value);
  // A handler put in place since drops the pure form: calls run the new one.
  FunctionRegistry_Replace("abs", [](ScriptValue* result, CObjInstance*, CObjInstance*, int, ScriptValue*) {
    result->real = 42;
  });
  FunctionRegistry_Replace("string_length", [](ScriptValue* result, CObjInstance*, CObjInstance*, int, ScriptValue*) {
    result->real = 42;
  });
  for (const char* p : {"var a; a = -3; return abs(a);", "var a; a = -3; return abs(a * 2);",
                        "var s; s = \"ab\"; return string_length(s);"}) {
    ExpectAgree(p);
    EXPECT_EQ(Run(p, true).value, Run("return 42;", true).value) << p;
  }
}

}  // namespace

// Built-in calls with the pushes joined to them, planned and generic alike:
// container ids destroyed, never made or of the wrong kind, strings kept by
// a container, many arguments, and a built-in that runs a script which
// destroys the container and writes a variable the caller reads after.
TEST_F(VMSteps, BuiltInCallsOfEveryShapeAgreeAndKeepNoBlocks) {
  InitDSFunctions();
  Script_RegisterResourceFunctions();
  scripts_ = {{"drop", "ds_list_destroy(argument0); g = \"changed\"; return \"k\" + string(argument1);"}};
  const char* const programs[] = {
      "var l, r; l = ds_list_create(); ds_list_add(l, 5); ds_list_destroy(l); r = ds_list_size(l); "
      "return string(r) + string(ds_list_find_value(l, 0));",
      "return ds_list_size(-1) + ds_list_size(99) + ds_grid_get(7, 0, 0) + ds_map_size(0.5);",
      "var l, s; l = ds_list_create(); s = \"0\"; ds_list_add(s, 3); return ds_list_size(l) + ds_list_size(s);",
      "var a, l; l = ds_list_create(); ds_list_add(l, 4); a[0] = l; return ds_list_size(a) + ds_list_size(l);",
      "var u; return ds_list_size(u);",
      // strings into and out of a list; the variable changed after it was added
      "var l, s, t; l = ds_list_create(); s = \"ab\"; ds_list_add(l, s); ds_list_add(l, s + \"c\"); "
      "t = ds_list_find_value(l, 1) + ds_list_find_value(l, 0); s = \"zz\"; t += ds_list_find_value(l, 0) + s; "
      "ds_list_destroy(l); return t;",
      // a push joined before the call's own argument stays on the stack past it
      "var l, s, t; l = ds_list_create(); s = \"q\"; ds_list_add(l, s); t = s + ds_list_find_value(l, 0) + s; "
      "ds_list_destroy(l); return t;",
      "var m, k, t; m = ds_map_create(); k = \"key\"; ds_map_add(m, k, k + k); t = k + ds_map_find_value(m, k) + k; "
      "ds_map_destroy(m); return t;",
      // many arguments, constants and variables mixed
      "var a, b; a = 3; b = \"x\"; return max(a, 1, 7.5, a, 2) + string_length(string(a) + b) + choose(a, a, a);",
      "var l, s; l = ds_grid_create(4, 3); ds_grid_set(l, 1, 2, \"s\"); ds_grid_set(l, 3, 0, 2.5); "
      "s = ds_grid_get(l, 1, 2) + string(ds_grid_get(l, 3, 0)) + string(ds_grid_get(l, 9, 9)); ds_grid_destroy(l); return s;",
      // a built-in running a script that destroys the list and writes a variable the caller reads
      "var l, r; l = ds_list_create(); g = \"before\"; r = script_execute(drop, l, g); return r + g + string(ds_list_size(l));",
      "var l, i, r; l = ds_list_create(); r = \"\"; for (i = 0; i < 3; i += 1) { ds_list_add(l, i); "
      "r += script_execute(drop, l, i); l = ds_list_create(); } return r + string(ds_list_size(l));",
      // a value of another kind after the step has run on reals
      "var l, i, r, v; l = ds_list_create(); ds_list_add(l, 1); r = 0; "
      "for (i = 0; i < 6; i += 1) { if (i == 3) v = \"s\"; else v = i mod 2; r += ds_list_find_value(l, v); } return r;",
      // ids at and past the end of a kind's table, one freed and taken again, NaN
      "var a, b, n, r; a = ds_queue_create(); b = ds_queue_create(); ds_queue_enqueue(b, 4); n = 0; "
      "r = ds_queue_size(b + 1) + ds_queue_size(a - 1) + ds_queue_size(n / n) + ds_queue_size(2147483648); "
      "ds_queue_destroy(b); r += ds_queue_size(b); b = ds_queue_create(); ds_queue_enqueue(b, \"t\"); "
      "return string(r) + ds_queue_dequeue(b) + string(ds_queue_dequeue(b)) + string(ds_queue_head(a));",
      "var g, r; g = ds_grid_create(2, 2); ds_grid_set(g, 1, 1, \"c\"); "
      "r = string(ds_grid_get(g, -1, 0)) + string(ds_grid_get(g, 2, 1)) + string(ds_grid_get(g, 1, 2)) + "
      "ds_grid_get(g, 1, 1) + string(ds_grid_get(g, 0.5, 1.5)) + string(ds_grid_get(g + 1, 0, 0)); "
      "ds_grid_destroy(g); return r;",
      // the one-id built-ins' own forms: reals taken, a text left to the handler, empty and bad ids, ids to round
      "var s, q, r, i; s = ds_stack_create(); q = ds_queue_create(); r = \"\"; "
      "for (i = 0; i < 40; i += 1) { ds_stack_push(s, i * 1.5); ds_queue_enqueue(q, i); if (i mod 7 == 0) { "
      "ds_stack_push(s, \"t\" + string(i)); ds_queue_enqueue(q, \"u\"); } } "
      "for (i = 0; i < 50; i += 1) r += string(ds_stack_top(s)) + string(ds_stack_pop(s)) + string(ds_stack_size(s)) + "
      "string(ds_queue_head(q)) + string(ds_queue_dequeue(q)) + string(ds_queue_size(q)) + string(ds_queue_empty(q)) + "
      "string(ds_stack_empty(s)) + string(ds_list_empty(s)) + string(ds_list_size(q)); "
      "ds_stack_push(s, 9); r += string(ds_stack_pop(s + 0.5)) + string(ds_stack_pop(s - 0.5)) + string(ds_stack_size(-1)) + "
      "string(ds_stack_pop(\"0\")) + string(ds_queue_dequeue(q + 1)); ds_stack_destroy(s); ds_queue_destroy(q); "
      "return r + string(ds_stack_size(s)) + string(ds_stack_pop(s));",
      // one joined value of each kind: a number, a kept text, a text variable, an array
      "var l, s, a; l = ds_list_create(); s = \"0\"; a[0] = l; "
      "return string(ds_list_size(7)) + string(ds_list_size(\"0\")) + string(ds_list_size(s)) + string(ds_list_size(a));",
      // deletes of the last value and of one before it, texts and numbers, in a loop
      "var l, i, r; l = ds_list_create(); r = \"\"; for (i = 0; i < 6; i += 1) { ds_list_add(l, i); "
      "ds_list_add(l, \"t\" + string(i)); ds_list_delete(l, ds_list_size(l) - 1 - (i mod 3 == 0)); r += string(ds_list_size(l)); } "
      "ds_list_delete(l, 0); ds_list_delete(l, 99); r += string(ds_list_find_value(l, 0)) + ds_list_find_value(l, 2); "
      "ds_list_destroy(l); return r;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  EXPECT_EQ(Run("var l, s; l = ds_list_create(); s = \"q\"; ds_list_add(l, s); return s + ds_list_find_value(l, 0) + s;",
                true).value, "string qqq");
  ExpectErrorHolds("var l; l = ds_list_create(); ds_list_destroy(l); return ds_list_size(l);",
                   {"Data structure with index does not exist."});
  EXPECT_EQ(Run("var l, r; l = ds_list_create(); g = \"before\"; r = script_execute(drop, l, g); "
                "return r + g + string(ds_list_size(l));", true).value, "string kbeforechanged0");
}

// Arguments a call leaves on the stack (none of the pushes joined to it) are
// released after the built-in, whichever of them hold blocks: a text first,
// behind reals, an array, on ids destroyed or of another kind, and where a
// number is read from a text; in loops, so one released twice or never shows.
TEST_F(VMSteps, ArgumentsLeftOnTheStackAreReleasedWhereverTheirBlocksLie) {
  InitDSFunctions();
  InitStringFunctions();
  const char* const programs[] = {
      "var l, s, i, r; l = ds_list_create(); s = \"a\"; r = \"\"; for (i = 0; i < 5; i += 1) { "
      "ds_list_add(l, s + string(i)); ds_list_add(l, i * 2); } "
      "for (i = 0; i < 10; i += 1) r += string(ds_list_find_value(l, i)); ds_list_destroy(l); return r;",
      "var g, i, s, r; g = ds_grid_create(3, 3); s = \"c\"; r = \"\"; for (i = 0; i < 3; i += 1) { "
      "ds_grid_set(g, i + 0, (i + 1) mod 3, s + string(i)); ds_grid_set(g, i * 1, i * 1, i); } "
      "for (i = 0; i < 3; i += 1) r += string(ds_grid_get(g, i, (i + 1) mod 3)) + string(ds_grid_get(g, i, i)); "
      "ds_grid_destroy(g); return r;",
      "var s, t, i, r; s = \"abcdef\"; t = \"-\"; r = \"\"; for (i = 0; i < 4; i += 1) "
      "r += string_copy(s + t, i + 1, i mod 3) + string_insert(t + \"1\", s + \"2\", i + 1); return r;",
      "var a, g, i, r; a[0] = 1; g = ds_grid_create(3, 1); r = 0; for (i = 0; i < 3; i += 1) { "
      "ds_grid_set(g, i + 0, 0, a); r += is_array(ds_grid_get(g, i, 0)); } ds_grid_destroy(g); return r;",
      // a destroyed id, an id of another kind, texts where numbers go
      "var l, m, s, r; l = ds_list_create(); m = ds_map_create(); s = \"k\"; ds_list_destroy(l); "
      "ds_list_add(l, s + \"x\"); ds_map_add(l, s + \"y\", s + \"z\"); ds_map_add(m, s + \"w\", s + \"v\"); "
      "r = string(ds_map_size(m)) + ds_map_find_value(m, s + \"w\") + string(ds_list_size(l)); ds_map_destroy(m); return r;",
      "var l, s, g, r; l = ds_list_create(); ds_list_add(l, 4); ds_list_add(l, 5); s = \"1\"; g = ds_grid_create(2, 2); "
      "r = ds_list_find_value(l, s + \"\") + ds_grid_get(g, s + \"0\", s) + ds_list_size(s + \"0\"); "
      "ds_list_destroy(l); ds_grid_destroy(g); return r;",
      // pure forms of a number pushed as a constant, behind a push that is no argument
      "var i, r; r = 0; for (i = 0; i < 4; i += 1) r += i + sqrt(16) + string_length(\"abc\") + abs(-2.5); return r;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  ExpectErrorHolds("var l, s; l = ds_list_create(); s = \"t\"; ds_list_destroy(l); ds_list_add(l, s + \"u\"); return 0;",
                   {"Data structure with index does not exist."});
  EXPECT_EQ(Run("var s, t; s = \"ab\"; t = \"-\"; return string_insert(t + \"1\", s + \"2\", 2);", true).value,
            "string a-1b2");
}

// Bound built-ins that run code writing the caller's variable before they
// read what they were handed: a value kept by reference is the call's own
// copy, numbers are read before the code runs, on the planned steps as on
// the generic ones.
namespace {

void WriteG() {
  CCode code("global.g = \"changed\" + string(global.g);", false);
  EXPECT_TRUE(code.Compile("writer"));
  ScriptValue r;
  Code_Run(nullptr, nullptr, &code, &r);
  ScriptValue_Free(&r);
}
std::string WritesThenReads(const ScriptValue& v) {
  WriteG();
  return v.IsString() ? v.Text() : "real " + std::to_string(v.real);
}
double WritesThenAdds(arg::Rounded a, double b) {
  WriteG();
  return a + b;
}

}  // namespace

// Calls whose built-in reads each value where it lies (its direct form):
// every count of joined values, ids destroyed or of another kind, texts
// where numbers go, and built-ins that run code changing what they were given.
TEST_F(VMSteps, BuiltInsReadingTheirValuesInPlaceAgreeAndKeepNoBlocks) {
  InitDSFunctions();
  static const NamedBuiltin kWriters[] = {Bind<WritesThenReads>("writes_then_reads"),
                                          Bind<WritesThenAdds>("writes_then_adds")};
  BuiltinFamily_Register(kWriters);
  const char* const programs[] = {
      "var m, k, i, r; m = ds_map_create(); k = \"a\"; r = 0; for (i = 0; i < 4; i += 1) { "
      "if (ds_map_exists(m, k)) ds_map_replace(m, k, ds_map_find_value(m, k) + i); else ds_map_add(m, k, i); "
      "r += ds_map_size(m + 0) + ds_map_size(max(m, 0)) + ds_map_find_value(m, k + \"\"); } ds_map_destroy(m); return r;",
      "var m, k, r; m = ds_map_create(); k = \"a\"; ds_map_add(m, k, 1); ds_map_destroy(m); "
      "r = ds_map_find_value(m, k) + ds_map_exists(m, k) + ds_map_size(m); return r;",
      "var l, m, r; l = ds_list_create(); m = ds_map_create(); ds_map_add(m, \"k\", 5); ds_list_add(l, 7); "
      "r = string(ds_list_find_value(m, 0)) + string(ds_map_find_value(l, \"k\")) + string(ds_map_exists(l, 0)); "
      "ds_list_destroy(l); ds_map_destroy(m); return r;",
      "var l, g, s, r; l = ds_list_create(); ds_list_add(l, 3); ds_list_add(l, 4); g = ds_grid_create(2, 2); s = \"1\"; "
      "ds_grid_set(g, 1, 1, 9); r = ds_list_find_value(l, \"1\") + ds_list_find_value(l, s) + ds_grid_get(g, s, \"1\") + "
      "ds_grid_get(g, 1.5, 0.5) + ds_list_find_value(l, -1); ds_list_destroy(l); ds_grid_destroy(g); return r;",
      "global.g = \"before\"; return writes_then_reads(global.g) + global.g;",
      "var t; t = \"x\"; global.g = t; return writes_then_reads(global.g) + writes_then_reads(t + \"y\") + global.g;",
      "global.g = 3; return string(writes_then_adds(global.g, global.g)) + global.g;",
      "var i, r; r = \"\"; for (i = 0; i < 3; i += 1) { global.g = i + 0.5; "
      "r += string(writes_then_adds(global.g, i)) + global.g; } return r;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  EXPECT_EQ(Run("global.g = \"before\"; return writes_then_reads(global.g) + global.g;", true).value,
            "string beforechangedbefore");
  ExpectErrorHolds("var m; m = ds_map_create(); ds_map_destroy(m); return ds_map_find_value(m, \"k\");",
                   {"Data structure with index does not exist."});
}

// Built-in calls inside a statement's expression, planned and generic alike: a result of another kind than
// a real (after the call has run, the rest is the generic handlers'), an error inside the built-in, a call
// whose side effect a later call of the same statement sees, calls within calls, values kept in registers
// under a call, and calls in loops whose locals are in registers.
TEST_F(VMSteps, BuiltInCallsInsideExpressionsRunOnceAndAgree) {
  InitDSFunctions();
  const char* const programs[] = {
      // a text where reals were found before, in arithmetic, a comparison, a store and a branch
      "var l, i, r, s; l = ds_list_create(); for (i = 0; i < 5; i += 1) ds_list_add(l, i); ds_list_replace(l, 3, \"t\"); "
      "r = 0; s = \"\"; for (i = 0; i < 5; i += 1) { s = ds_list_find_value(l, i); "
      "if (ds_list_find_value(l, i) == 2 || ds_list_find_value(l, i) == \"t\") r += 10; "
      "r += string_length(string(ds_list_find_value(l, i))) + (ds_list_size(l) - 1) * 2; } ds_list_destroy(l); "
      "return string(r) + s;",
      "var l, r; l = ds_list_create(); ds_list_add(l, \"a\"); ds_list_add(l, 1); r = 2 * ds_list_find_value(l, 1) + "
      "ds_list_find_value(l, 0); return r;",
      // the side effect of one call seen by the next, the calls running once each in order
      "var s, q, r; s = ds_stack_create(); q = ds_queue_create(); ds_queue_enqueue(q, 5); ds_queue_enqueue(q, 9); "
      "ds_queue_enqueue(q, 2); r = ds_stack_size(s) * 100 + ds_stack_push(s, 7) + ds_stack_size(s) * 10 + "
      "ds_queue_dequeue(q) - ds_queue_dequeue(q) + ds_queue_size(q); return string(r) + string(ds_stack_pop(s));",
      "var q, r; q = ds_queue_create(); ds_queue_enqueue(q, 4); ds_queue_enqueue(q, \"x\"); ds_queue_enqueue(q, 6); "
      "r = ds_queue_dequeue(q) + ds_queue_dequeue(q) + ds_queue_dequeue(q); return r;",
      "var q, r; q = ds_queue_create(); ds_queue_enqueue(q, \"x\"); ds_queue_enqueue(q, \"y\"); "
      "r = ds_queue_size(q) + ds_queue_dequeue(q) + ds_queue_dequeue(q); return r;",
      // calls within calls, and a value kept through the inner one
      "var d, i, j, a, b, r; d = ds_grid_create(4, 4); r = 0; for (i = 0; i < 4; i += 1) for (j = 0; j < 4; j += 1) { "
      "a = (i + 1) mod 4; b = (j + 3) mod 4; ds_grid_set(d, i, j, ds_grid_get(d, a, b) + i * j + 1); "
      "r += ds_grid_get(d, ds_grid_get(d, 0, 0) mod 4, j) * (i + 1) - ds_grid_width(d); } "
      "r += point_distance(ds_grid_get(d, 1, 1), 0, ds_grid_get(d, 2, 2), ds_grid_height(d)); ds_grid_destroy(d); "
      "return r;",
      "var l, i, r; l = ds_list_create(); ds_list_add(l, 2); ds_list_add(l, \"k\"); r = 0; "
      "for (i = 0; i < 2; i += 1) r += abs(i - 5) * max(ds_list_find_value(l, i), 1); return r;",
      // a real of .d type worked out before a call, kept under it as the generic handlers keep it; a text found
      // there the second time repeats by it
      "var l, p, q, i, s, r; l = ds_list_create(); ds_list_add(l, 4); ds_list_add(l, \"t\"); p = 6; q = 3; r = \"\"; "
      "for (i = 0; i < 2; i += 1) { s = ((p | q) + 1.5) * ds_list_find_value(l, i); r += string(s); } "
      "ds_list_destroy(l); return r;",
      // a destroyed container: reported inside the built-in, the statement not run again
      "var g, s, r; g = ds_grid_create(2, 2); s = ds_stack_create(); ds_stack_push(s, 4); ds_grid_destroy(g); "
      "r = ds_stack_pop(s) + ds_grid_get(g, 0, 0) + ds_stack_size(s); return r;",
      "var l, r, i; l = ds_list_create(); r = 0; for (i = 0; i < 3; i += 1) { if (i == 1) ds_list_destroy(l); "
      "r += ds_list_size(l) + i; } return r;",
      // loops whose locals stay in registers through calls, a text found half way
      "var g, i, r; g = ds_grid_create(8, 2); for (i = 0; i < 8; i += 1) ds_grid_set(g, i, 1, i * 1.5); "
      "ds_grid_set(g, 5, 1, \"s\"); r = 0; for (i = 0; i < 8; i += 1) r = r + ds_grid_get(g, i, 1) * i; "
      "ds_grid_destroy(g); return r;",
      "var l, i, n; l = ds_list_create(); n = 0; for (i = 0; i < 6; i += 1) { ds_list_add(l, i); "
      "n = n + ds_list_size(l) - ds_list_find_value(l, i); } ds_list_destroy(l); return n;",
      // the first value read where it lies: a local a loop keeps in a register and changes, a text, an array,
      // a local never set, an argument
      "var a, b, i, k, r; a = ds_grid_create(2, 1); b = ds_grid_create(2, 1); ds_grid_set(b, 1, 0, 7); "
      "ds_grid_set(a, 0, 0, 3); k = -1; r = 0; for (i = 0; i < 6; i += 1) { k = a + (i mod 2) * (b - a); "
      "r = r * 10 + ds_grid_get(k, i mod 2, 0); } ds_grid_destroy(a); ds_grid_destroy(b); return r;",
      "var a, i, k, r; a = ds_list_create(); ds_list_add(a, 4); r = 0; for (i = 0; i < 5; i += 1) { k = a; "
      "if (i == 3) k = \"1\"; r = r * 10 + ds_list_size(k) * 2 + ds_list_find_value(k, 0); } ds_list_destroy(a); "
      "return r;",
      "var s, r; s = \"0\"; r = 1 + ds_list_size(s) + string_length(s) * 3; return r;",
      "var a, r; a[0] = 1; r = 1 + ds_list_size(a); return r;",
      "var l, r; r = 1 + ds_list_size(l); return r;",
      // a variable of self by slot, made while the loop runs: found at its first read, then read where it lies
      "var i, r; r = 0; for (i = 0; i < 4; i += 1) { if (i == 2) made = ds_list_create(); "
      "if (i >= 2) r = r * 10 + ds_list_size(made) + i; } return r;",
      "var l, r; l = ds_list_create(); r = 2 * ds_list_size(argument0) + ds_list_size(l); ds_list_destroy(l); "
      "return r;",
      // read by id in code without locals: a global, a variable of self, a built-in one, a text found in each
      "x = 3; global.g = \"ab\"; w = \"xyz\"; h = string_length(global.g) * 100 + string_length(w) * 10 + abs(x); "
      "global.g = \"c\"; w = \"\"; x = -12; return h + string_length(global.g) + string_length(w) + abs(x);",
      "x = 3; w = 2; h = string_length(w) + abs(x); return h;",
      // built-ins with pure forms alone, beside one another: each argument a text, a number or of another kind
      "var a, b, i, s, r; a[0] = \"ab\"; a[1] = 4; a[2] = \"\"; a[3] = -2.5; b[0] = 1; a[4] = b; r = 0; for (i = 0; i < 5; i += 1) "
      "{ s = a[i]; if (s != \"\" && string_length(s) + abs(-i) * 2 > 3) r += floor(i / 2) + abs(r - 9); } return r;",
  };
  for (const bool checked : {false, true}) {
    DS_SetGridAccessChecked(checked);
    for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  }
  // An array found: the error stops the run, the grid keeping it either way.
  ExpectAgree("var g, r, a; g = ds_grid_create(2, 2); a[0] = 1; ds_grid_set(g, 1, 1, a); "
              "r = (3 & 5) + ds_grid_get(g, 1, 1); return r;");
  // Each call ran once: the stack holds one pushed value, the queue gave two.
  ExpectBothGive("var s, q; s = ds_stack_create(); q = ds_queue_create(); ds_queue_enqueue(q, 5); "
                 "ds_queue_enqueue(q, 9); return ds_stack_size(s) * 100 + ds_stack_push(s, 7) + ds_stack_size(s) * 10 + "
                 "ds_queue_dequeue(q) - ds_queue_dequeue(q) + ds_queue_size(q);", 6);
  DS_SetGridAccessChecked(true);
  ExpectErrorHolds("var g, r; g = ds_grid_create(2, 2); ds_grid_destroy(g); r = 1 + ds_grid_get(g, 0, 0) * 2; return r;",
                   {"Data structure with index does not exist."});
  DS_SetGridAccessChecked(false);
}

// Texts lent to a call's arguments while a later argument's call runs: values found of another kind after that
// call (the generic handlers go on past it, owning the texts), calls dropped as statements, a guard failing after
// a call has run (it runs once), and traced calls, which hand the values under them to the generic handlers.
TEST_F(VMSteps, TextsLentUnderLaterCallsAreOwnedWhereTheGenericRunTakesThem) {
  InitDSFunctions();
  const char* const programs[] = {
      // counted by text keys, a value a text half way
      "var m, w, i, k; m = ds_map_create(); k[0] = \"ab\"; k[1] = \"cd\"; k[2] = \"ab\"; ds_map_add(m, \"ab\", 0); "
      "ds_map_add(m, \"cd\", \"x\"); for (i = 0; i < 6; i += 1) { w = k[i mod 3]; "
      "ds_map_replace(m, w, ds_map_find_value(m, w) + ds_map_find_value(m, w)); } "
      "w = string(ds_map_find_value(m, \"ab\")) + ds_map_find_value(m, \"cd\"); ds_map_destroy(m); return w;",
      // a constant text and a variable's lent under two calls, the inner one's result a text
      "var m, w, r; m = ds_map_create(); w = \"key\"; ds_map_add(m, w, 3); ds_map_add(m, \"t\", \"s\"); "
      "r = ds_map_find_value(m, w) * 2 + ds_map_size(m); ds_map_replace(m, \"t\", ds_map_find_value(m, \"t\") + w); "
      "ds_map_replace(m, w, ds_map_find_value(m, w) + ds_map_size(m) * ds_map_find_value(m, w)); "
      "r = string(r) + ds_map_find_value(m, \"t\") + string(ds_map_find_value(m, w)); ds_map_destroy(m); return r;",
      // a guard failing after the inner call ran: popped once, set once
      "var g, s, v, w, i, r; g = ds_grid_create(4, 1); s = ds_stack_create(); for (i = 0; i < 4; i += 1) "
      "ds_stack_push(s, i); v = 1; w = 2; for (i = 0; i < 4; i += 1) { if (i == 2) { v = \"a\"; w = \"b\"; } "
      "ds_grid_set(g, v + w, 0, ds_stack_pop(s)); } r = string(ds_grid_get(g, 0, 0)) + string(ds_grid_get(g, 3, 0)) "
      "+ string(ds_stack_size(s)); ds_grid_destroy(g); return r;",
      // dropped results, one of a call inside the last argument
      "var l, t, i; l = ds_list_create(); t = \"q\"; for (i = 0; i < 5; i += 1) ds_list_add(l, i); "
      "for (i = 0; i < 3; i += 1) ds_list_delete(l, ds_list_size(l) - 1); ds_list_insert(l, 0, t); "
      "ds_list_replace(l, ds_list_size(l) - 1, ds_list_find_value(l, 0) + t); "
      "t = string(ds_list_size(l)) + ds_list_find_value(l, 2) + string(ds_list_find_value(l, 1)); ds_list_destroy(l); "
      "return t;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  // A text found where a real was: reported as the generic run reports it, the key owned by then.
  ExpectAgreeAndKeepNoBlocks("var m, w, r; m = ds_map_create(); w = \"k\"; ds_map_add(m, w, \"v\"); "
              "ds_map_replace(m, w, ds_map_find_value(m, w) + 1); return 0;");
  // Traced, each call is the generic run's, on values the stack owns.
  TraceCapture trace;
  for (const char* p : programs) {
    const auto generic = Run(p, false);
    const std::string genericTrace = trace.text;
    trace.text.clear();
    const uint32_t before = MemoryManager::LiveBlocks();
    const auto planned = Run(p, true);
    EXPECT_EQ(MemoryManager::LiveBlocks(), before) << p;
    EXPECT_EQ(planned.value, generic.value) << p;
    EXPECT_EQ(trace.text, genericTrace) << p;
    trace.text.clear();
  }
  g_TraceVM = false;
}

// Every container built-in reads or copies the values it is handed, so each takes them where they lie, also
// after the grid's access is switched between its checked and unchecked forms: texts held by containers outlive
// the variables that held them, values of every kind and bad ids give what the generic handlers give.
TEST_F(VMSteps, ContainerBuiltInsBorrowTheirValuesInEveryAccessMode) {
  InitDSFunctions();
  const char* const programs[] = {
      "var g, s, t, r; g = ds_grid_create(3, 2); s = \"a\"; t = s + \"b\"; ds_grid_set(g, 1, 1, t); ds_grid_set(g, 0, 1, s); "
      "t = 5; s = \"z\"; r = ds_grid_get(g, 1, 1) + ds_grid_get(g, 0, 1) + s + string(t); ds_grid_set(g, 9, 0, s); "
      "ds_grid_set(g, \"1\", 0, 2); r += string(ds_grid_get(g, 1, 0)) + string(ds_grid_get(g, 9, 0)); ds_grid_destroy(g); "
      "ds_grid_set(g, 0, 0, s); return r + string(ds_grid_get(g, 0, 0));",
      "var st, q, p, l, s, i, r; st = ds_stack_create(); q = ds_queue_create(); p = ds_priority_create(); "
      "l = ds_list_create(); r = \"\"; for (i = 0; i < 4; i += 1) { s = \"v\" + string(i); ds_stack_push(st, s); "
      "ds_queue_enqueue(q, s); ds_priority_add(p, s, i); ds_list_insert(l, 0, s); ds_list_replace(l, 0, s + \"r\"); "
      "ds_list_set(l, i + 1, s); s = i; } r += ds_stack_pop(st) + ds_queue_dequeue(q) + ds_priority_delete_max(p) + "
      "ds_list_find_value(l, 0) + string(ds_list_find_index(l, \"v1\")) + string(ds_priority_find_priority(p, \"v0\")); "
      "ds_stack_destroy(st); ds_queue_destroy(q); ds_priority_destroy(p); ds_list_destroy(l); "
      "ds_stack_push(st, s); ds_list_insert(l, 0, s); return r + string(ds_stack_size(st));",
      // a value read from a container, then freed with it, then written over
      ("var l, s, t; l = ds_list_create(); s = \"x\" + \"y\"; ds_list_add(l, s); s = 0; t = ds_list_find_value(l, 0); "
       "ds_list_destroy(l); s = t + t; t = 1; return s + string(t);"),
  };
  // Marked as registered, on the entry a call's look-up finds.
  for (BuiltinFamily family : DS_Group().families)
    for (const NamedBuiltin& b : family()) {
      const FunctionEntry* e = FunctionRegistry_Get(FunctionRegistry_Find(b.name));
      EXPECT_TRUE(e && e->borrows) << b.name;
    }
  for (const char* name : {"string_char_at", "string_copy", "string_pos", "string_length"}) {
    const FunctionEntry* e = FunctionRegistry_Get(FunctionRegistry_Find(name));
    EXPECT_TRUE(e && e->borrows) << name;
  }
  // Checked last: as registered, and the form that reports a destroyed grid.
  for (const bool checked : {false, true}) {
    DS_SetGridAccessChecked(checked);
    for (const char* name : {"ds_grid_set", "ds_grid_get", "ds_list_add", "ds_stack_push", "ds_priority_add"}) {
      const FunctionEntry* e = FunctionRegistry_Get(FunctionRegistry_Find(name));
      ASSERT_TRUE(e) << name;
      EXPECT_TRUE(e->direct && e->borrows) << name << " checked " << checked;
    }
    for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  }
  ExpectErrorHolds("var g, s; g = ds_grid_create(2, 2); s = \"t\"; ds_grid_destroy(g); ds_grid_set(g, 0, 0, s); return 0;",
                   {"Data structure with index does not exist."});
}

// A built-in giving an array of `n` elements, each its index times `x`.
namespace {

ScriptValue ArrayOfSteps(double x, arg::Rounded n) {
  ScriptValue a;
  for (int32_t i = n - 1; i >= 0; --i) {
    ScriptValue e = ScriptValue::FromReal(x * i);
    ScriptValue_SetElement(&a, &e, i);
  }
  return a;
}

}  // namespace

// Direct forms with no argument on the stack, whose result is made where it
// is pushed, and behind a joined push that is no argument (it lies under the
// call, a text there copied): numbers, texts and arrays given back, texts
// and numbers of the other kind handed in, and a built-in that reports.
TEST_F(VMSteps, DirectFormsWithTheirResultWhereItIsPushedAgreeAndKeepNoBlocks) {
  InitStringFunctions();
  static const NamedBuiltin kArrays[] = {Bind<ArrayOfSteps>("array_of_steps")};
  BuiltinFamily_Register(kArrays);
  const char* const programs[] = {
      "var i, r, s; r = 0; s = \"abc\"; for (i = 0; i < 4; i += 1) { r += string_length(s) + floor(i / 3); "
      "r = r + abs(s); r = r - sqrt(i); r += ord(s) * ord(i); } return r;",
      "var i, r, s; r = \"\"; s = \"ab\"; for (i = 0; i < 4; i += 1) { r = r + string_upper(s); r += chr(65 + i); "
      "r = r + string_char_at(s, i); s = r; } return r + string(string_length(r));",
      "var i, r, s; r = 0; s = 5; for (i = 0; i < 3; i += 1) { r += string_length(s) + real(s) + abs(-s); "
      "s = string(s) + \"1\"; } return r;",
      "var i, a, r; r = 0; for (i = 0; i < 3; i += 1) { a = array_of_steps(i, 3); r += a[2] + a[1]; "
      "r = r + array_length_1d(array_of_steps(2, i + 1)); } return r;",
      "var r, s; r = \"x\"; s = 4; return r + string(sqrt(-s)) + string(sqrt(s));",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  ExpectErrorHolds("var r, s; r = 1; s = -4;\nr += sqrt(s);\nreturn r;",
                   {"Cannot apply sqrt to negative number.", "line 2"});
  ExpectBothGive("var r, s; r = 1; s = \"abcd\"; r += string_length(s); r = r * 10 + floor(2.5); return r;", 52);
}

// real() through its pure form on the planned steps, against the handler
// the generic ones call: texts in variables, constants and on the stack, of
// every form the reading takes, and values of other kinds; in a loop, so a
// text the step should release (or must not) shows.
TEST_F(VMSteps, RealOfEveryKindAgreesWithTheHandler) {
  InitStringFunctions();
  const char* const programs[] = {
      ("var s, t, i; t = 0; s[0] = \" 12 \"; s[1] = \"-7.5e1x\"; s[2] = \"\"; s[3] = \"0x10\"; s[4] = \"+-1\"; "
       "s[5] = \"\u00e93\"; s[6] = \"1234567890123456\"; s[7] = \" -0\"; "
       "for (i = 0; i < 16; i += 1) { t = t * 3 + real(s[i mod 8]); } return t;"),
      ("var s, i, t; t = \"\"; s = \"4\"; for (i = 0; i < 3; i += 1) { t += string(real(s) + real(s + \"1\")); "
       "s += \" \"; } return t + s;"),
      "var i, t; t = 0; for (i = 0; i < 3; i += 1) t += real(\"2.5\") + real(i) + real(i / 0.5); return t;",
      "var n; n = 0; return string(real(n / n)) + string(real(-n));",
      "var a; a[0] = \"3\"; return real(a);",
      "var u; return real(u);",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  ExpectBothGive("var s; s = \" \t42 \"; return real(s) + real(\"8 9\");", 50);
}

// Text constants joined to built-in calls: read in place by a built-in that
// borrows (a map keeps its own copy of the key), copied for one that keeps them or
// when the text stays on the stack past the call, beside variables that are
// missing or of another kind; in a loop, so a leaked or doubly released
// block shows.
TEST_F(VMSteps, BuiltInCallsWithTextConstantsAgreeAndKeepNoBlocks) {
  InitDSFunctions();
  InitStringFunctions();
  const char* const programs[] = {
      ("var m, i, r; m = ds_map_create(); r = \"\"; for (i = 0; i < 3; i += 1) { ds_map_add(m, \"k\", \"v\"); "
       "ds_map_replace(m, \"k\", ds_map_find_value(m, \"k\") + \"w\"); r += string(ds_map_exists(m, \"z\")); } "
       "r += ds_map_find_value(m, \"k\"); ds_map_destroy(m); return r;"),
      ("var l, t, i; l = ds_list_create(); for (i = 0; i < 3; i += 1) ds_list_add(l, \"ab\"); "
       "t = ds_list_find_value(l, 2) + \"c\"; ds_list_destroy(l); return t;"),
      "var l; l = ds_list_create(); ds_list_add(l, \"ab\"); ds_list_destroy(l); return 1;",
      "var s, i, n; s = \"q\"; n = \"\"; for (i = 0; i < 3; i += 1) n += \"x\" + string_upper(s); return n + s;",
      "return is_string(\"a\") * 10 + is_real(\"a\") + string_length(string_repeat(\"ab\", 3));",
      "var s; s = \"bab\"; return string_pos(\"a\", s) + string_count(\"b\", s) + string_pos(s, \"\");",
      "var a; a[0] = 1; return string_pos(\"a\", a);",
      "var u; return string_pos(\"a\", u);",
      "var u; return string_pos(u, \"a\");",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  EXPECT_EQ(Run("var m; m = ds_map_create(); ds_map_add(m, \"k\", \"v\"); return ds_map_find_value(m, \"k\");",
                true).value, "string v");
  // Traced, a joined text goes to the traced call as a copy, and the trace names each call.
  const char* program = "var m, r; m = ds_map_create(); ds_map_add(m, \"k\", 2); r = ds_map_find_value(m, \"k\") + "
                        "string_length(\"abc\") + string_pos(\"b\", \"abc\"); ds_map_destroy(m); return r;";
  TraceCapture trace;
  const auto generic = Run(program, false);
  const std::string genericTrace = trace.text;
  trace.text.clear();
  const uint32_t before = MemoryManager::LiveBlocks();
  const auto planned = Run(program, true);
  g_TraceVM = false;
  EXPECT_EQ(MemoryManager::LiveBlocks(), before);
  EXPECT_EQ(planned.value, generic.value);
  EXPECT_EQ(planned.value, Run("return 7;", true).value);
  EXPECT_EQ(trace.text, genericTrace);
  EXPECT_NE(trace.text.find("func call = string_pos\n"), std::string::npos) << trace.text;
}

// Built-ins that borrow get string variables as they lie; what stays on the
// stack past the call, and the variables themselves, must be as the generic
// run leaves them.
TEST_F(VMSteps, BuiltInsHandedStringVariablesAgreeAndLeaveThemIntact) {
  const char* const programs[] = {
      "var s, i, n; s = \"h\u00e9llo\"; n = 0; for (i = 1; i <= 5; i += 1) n += ord(string_char_at(s, i)); return n;",
      "var s, t; s = \"abc\"; t = s + string_upper(s); return t + s;",
      "var s, t; t = \"xy\"; s = \"\"; s += t + string_upper(t); s += t + string_length(t); return s + t;",
      "var s, t; s = \"abcdef\"; t = string_copy(s, 2, 3); s = string_delete(s, 1, 1); return t + \"|\" + s;",
      "var s; s = \"abc\"; s = string_insert(s, s, 2); return s;",
      "sv = \"inst\"; global.gs = \"glob\"; return string_upper(sv) + string_lower(global.gs) + sv + global.gs;",
      "var s, n; s = \"k\"; n = 3; return string_repeat(s, n) + string(n) + s;",
      // fall backs: an array, an unset variable, a number where a string goes
      "var a; a[0] = \"x\"; return string_length(a);",
      "var u; return string_length(u);",
      "var n; n = 12.5; return string_length(n) + string_char_at(n, 2);",
  };
  for (const char* p : programs) ExpectAgree(p);
}

// Built-ins that do not borrow get their own copies of string arguments,
// and whatever a call leaves the stack with is released once.
TEST_F(VMSteps, BuiltInCallsWithStringsOfEveryKindAgreeAndKeepNoBlocks) {
  const char* const programs[] = {
      "var s, n, i; s = \"abc\"; n = 0; for (i = 0; i < 4; i += 1) n += is_string(s) + is_real(s); return n;",
      "var s, t; s = \"b\"; t = \"a\"; return choose(s, s) + max(t, 2);",
      "var s, i, n; s = \"h\u00e9llo w\u00f6rld\"; n = 0; for (i = 12; i >= 0; i -= 1) n = n * 3 + ord(string_char_at(s, i)); return n;",
      "var s, i, k; s = string_repeat(\"\u00e9a\u2014\", 40); k = 0; for (i = 120; i >= 1; i -= 2) k += ord(string_char_at(s, i)) > 127; return k;",
      "var s, t; s = \"xyz\"; t = s + string_char_at(s, 2); return t + s;",
      "sv = \"inst\"; return is_string(sv) * 10 + string_length(sv);",
      "var a; a[0] = \"x\"; return is_string(a);",
      "var u; return is_string(u);",
      "var s; s = \"q\"; return string_char_at(s, 1) + string_char_at(s, 2) + string_char_at(s, -3);",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
}

// Whatever the pushes joined to a call are (reals, strings read in place or copied,
// an arithmetic, or values that are no arguments at all), the arguments
// pushed before them are released, and nothing else is.
TEST_F(VMSteps, BuiltInCallsReleaseOnlyTheArgumentsThatOwnSomething) {
  InitDSFunctions();
  const char* const programs[] = {
      // a string made on the stack, then joined reals
      "var s, i, j; s = \"abcdef\"; i = 2; j = 3; return string_copy(s + \"x\", i, j) + s;",
      "var s, i; s = \"abc\"; i = 2; return string_insert(s + \"!\", s, i) + s;",
      "var s, i, n; s = \"ab\"; n = 0; for (i = 1; i < 4; i += 1) n += string_length(string_copy(s + s, i, i)); return n;",
      // a copied string joined beside a real, on either side
      "var l, s, r; l = ds_list_create(); s = \"b\"; ds_list_add(l, s); r = ds_list_find_value(l, 0); "
      "ds_list_destroy(l); return r + s;",
      "var p, s, n, r; p = ds_priority_create(); s = \"x\"; n = 2; ds_priority_add(p, s, n); "
      "ds_priority_add(p, s + s, 1); r = ds_priority_delete_min(p) + ds_priority_delete_min(p); ds_priority_destroy(p); "
      "return r + s;",
      // pushes joined to a call that takes none of them
      "var s; s = \"a\"; return s + string(ds_list_create() * 0);",
      "var a, b; a = 1; b = 2; return a * b + ds_list_create() * 0;",
      "var s, t; s = \"a\"; t = \"b\"; return s + t + string(ds_list_create() * 0);",
      // many arguments of every kind, an arithmetic joined
      "var a, b, s; a = 1; b = 2; s = \"q\"; return string(max(a, string_length(s + s), b, a + b)) + s;",
      "var g, s, r; g = ds_grid_create(2, 2); s = \"w\"; ds_grid_set(g, 1, 1, s + s); ds_grid_set(g, 0, 1, s); "
      "r = ds_grid_get(g, 1, 1) + ds_grid_get(g, 0, 1); ds_grid_destroy(g); return r + s;",
      "var a, u; a[0] = 1; return string(max(2, a, u)) + string(is_array(a));",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  EXPECT_EQ(Run("var s, i, j; s = \"abcdef\"; i = 2; j = 3; return string_copy(s + \"x\", i, j) + s;", true).value,
            "string bcdabcdef");
}

// Text joined with +: constants, locals, instance and global variables,
// elements and call results, into the stack or a local, and every kind the
// generic add refuses or treats its own way.
TEST_F(VMSteps, TextAddsAgreeFallBackAndKeepNoBlocks) {
  scripts_ = {{"cat", "return argument0 + argument1 + \"!\";"}};
  const char* const programs[] = {
      "var s, t; s = \"ab\"; t = s + \"cd\"; return t + \"|\" + s;",
      "var s, t, u; s = \"a\"; t = \"b\"; u = 5; u = s + t; return u + u;",
      "var s, t, i; s = \"\"; t = \"ab\"; for (i = 0; i < 5; i += 1) s = s + t + \",\"; return s;",
      "var a, i, s; a[0] = \"x\"; a[1] = \"y\"; s = \"\"; for (i = 0; i < 6; i += 1) s = a[i mod 2] + s; return s;",
      "var s; s = \"\u00e9\"; return s + \"\u00fc\" + string(string_length(s + \"\u00fc\"));",
      "sv = \"p\"; global.gs = \"q\"; return sv + global.gs + \"r\" + sv;",
      "return cat(\"a\", \"b\") + cat(\"\", \"c\");",
      "var i, n, w; n = 0; for (i = 0; i < 30; i += 1) { w = \"k\" + string(i); if (w + \"\" == \"k12\") n = i; } return n;",
      "var s, i; s = \"\"; for (i = 0; i < 9; i += 1) { s = \"<\" + s + \">\"; } return string_length(s);",
      // blockless empty results, and the kinds the add refuses
      "return string_char_at(\"abc\", 10) + \"x\" + string_char_at(\"abc\", 10);",
      "var s; s = \"a\"; return s + 1;",
      "var s; s = \"a\"; return 1 + s;",
      "var a; a[0] = 1; return a + \"x\";",
      "var u; return u + \"x\";",
      "var s, t; s = \"a\"; t[0] = 2; t = s + \"b\"; return t;",
      // a left text only the stack holds grows in its block, across a block's
      // room (16 bytes) and the small blocks' limit (128), UTF-8 included
      ("var i, t, r; r = \"\"; for (i = 0; i < 70; i += 1) { t = string_repeat(\"ab\", i) + \"c\" + string(i) + "
       "\"\u00e9\"; r += t + \";\"; } return r + string(string_length(r));"),
      "var s; s = string_lower(\"\u00c9A\") + \"b\" + \"\u00e9\"; return s + string(string_length(s)) + string_char_at(s, 4);",
      // a call's result that shares its argument's block is not the stack's alone
      "var s, t; s = \"keep\"; t = string(s) + \"!\"; return s + t;",
      "var s, t; s = \"keep\"; t = string_copy(s, 1, 4) + \"!\" + s; return s + \"|\" + t;",
      "var a, t; a[0] = \"x\"; t = string(a[0]) + a[0] + \"y\"; return t + a[0];",
      "var s, t; s = \"ab\"; t = (s + \"c\") + (s + \"c\"); return t + s;",
      // a sum made an int for bitwise work (its conv.v.i joined to the add) is no text for the add to keep
      "var s, t, c; s = \"3\"; t = \"4\"; c = 2; return s + t | c;",
      "var s, t; s = \"3\"; t = \"4\"; return (s + t) >> 1;",
      "var s, t, a; s = \"a\"; t = \"b\"; a[0] = 5; return a[s + t];",
      // a sum starting from a constant, grown by later joins past the room it was given, each kept apart
      ("var i, a, t; for (i = 0; i < 80; i += 1) { t = \"k\" + string(i) + \":\" + string_repeat(\"x\", i) + \"!\"; "
       "a[i] = t; t += \"?\"; } return a[3] + a[79] + string(string_length(a[79]));"),
      // the sum is ASCII only where both pieces are; a piece whose block knows nothing of it is measured
      "var t; t = \"a\" + chr(233) + \"b\"; return string(string_length(t)) + string_char_at(t, 3) + t;",
      "var t; t = \"\u00e9\" + string(12) + \"z\"; return string(string_length(t)) + string_char_at(t, 4);",
      "var s, t; s = string_set_byte_at(\"abc\", 2, 66); t = s + \"d\" + s; return t + string(string_length(t));",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  EXPECT_EQ(Run("var t; t = \"a\" + chr(233) + \"b\"; return string(string_length(t)) + string_char_at(t, 3) + t;",
                true).value,
            "string 3ba\u00e9b");
  EXPECT_EQ(Run("var s, t; s = \"keep\"; t = string(s) + \"!\"; return s + t;", true).value, "string keepkeep!");
}

namespace {

// Built-ins that put a new handler in their own place on their first call.
void GivesTen(ScriptValue* result, CObjInstance*, CObjInstance*, int, ScriptValue*) { Return(result, 10); }
void SwapsToTen(ScriptValue* result, CObjInstance*, CObjInstance*, int, ScriptValue*) {
  FunctionRegistry_Replace("swapper", GivesTen);
  Return(result, 1);
}
void Vanishes(ScriptValue* result, CObjInstance*, CObjInstance*, int, ScriptValue*) {
  FunctionRegistry_Replace("vanishing", nullptr);
  Return(result, 5);
}
// A raw handler may write into the values it was given; they are never its caller's variables.
void WritesItsArgument(ScriptValue* result, CObjInstance*, CObjInstance*, int argc, ScriptValue* args) {
  Return(result, double(std::strlen(TextArg(argc, args, 0))));
  ScriptValue_SetText(&args[0], "written");
}
void BorrowsOnce(ScriptValue* result, CObjInstance*, CObjInstance*, int argc, ScriptValue* args) {
  FunctionRegistry_Replace("lender", WritesItsArgument);
  Return(result, double(std::strlen(TextArg(argc, args, 0))));
}

}  // namespace

// The calls after a built-in's handler changed, from the same step, run the
// new handler (none: the result stays 0), and a handler that writes its argument leaves the variable as it was.
TEST_F(VMSteps, ABuiltInReplacedWhileItsCallsRunIsCalledAfresh) {
  FunctionRegistry_Add("swapper", SwapsToTen, 1);
  FunctionRegistry_Add("lender", BorrowsOnce, 2);
  FunctionRegistry_Add("vanishing", Vanishes, 1);
  const char* swap = "var i, t; t = 0; for (i = 0; i < 3; i += 1) t += swapper(i); return t;";
  const char* lend = "var i, t, s, k; s = \"abc\"; k = 1; t = 0; for (i = 0; i < 3; i += 1) t += lender(s, k); "
                     "return string(t) + s;";
  for (const bool planned : {false, true}) {
    FunctionRegistry_Replace("swapper", SwapsToTen);
    EXPECT_EQ(Run(swap, planned).value, Run("return 21;", true).value) << planned;
    FunctionRegistry_Replace("vanishing", Vanishes);
    EXPECT_EQ(Run("var i, t; t = 0; for (i = 0; i < 3; i += 1) t += vanishing(i); return t;", planned).value,
              Run("return 5;", true).value) << planned;
    // The second run keeps no block the first did not.
    uint32_t before = 0;
    for (int run = 0; run < 2; ++run) {
      FunctionRegistry_Replace("lender", BorrowsOnce, nullptr, true);
      before = MemoryManager::LiveBlocks();
      EXPECT_EQ(Run(lend, planned).value, "string 9abc") << planned;
    }
    EXPECT_EQ(MemoryManager::LiveBlocks(), before) << planned;
  }
}

namespace {

// A built-in with a direct form that puts another one in its place on its first call.
double TimesTen(double x) { return x * 10; }
double SwapsToTimesTen(double x) {
  constexpr NamedBuiltin kTen = Bind<TimesTen>("direct_swapper");
  FunctionRegistry_Replace("direct_swapper", kTen.handler, kTen.direct);
  return x + 1;
}

}  // namespace

// Calls by the direct form, in an expression and as a statement: those after the replacement, from the same step
// and from later runs of the same plan, call the new one.
TEST_F(VMSteps, ADirectFormReplacedWhileItsCallsRunIsCalledAfresh) {
  static const NamedBuiltin kSwapper[] = {Bind<SwapsToTimesTen>("direct_swapper")};
  BuiltinFamily_Register(kSwapper);
  const std::pair<const char*, double> cases[] = {
      {"var i, t; t = 0; for (i = 1; i < 4; i += 1) t += direct_swapper(i) * 2 + direct_swapper(i); return t;", 164},
      {"var i, t, u; t = 0; for (i = 1; i < 4; i += 1) { u = direct_swapper(i); t = t * 100 + u; } return t;", 22030},
  };
  for (const auto& [program, expected] : cases) {
    SCOPED_TRACE(program);
    for (const bool planned : {false, true, true}) {
      FunctionRegistry_Replace("direct_swapper", kSwapper[0].handler, kSwapper[0].direct);
      EXPECT_EQ(Run(program, planned).value, Run(("return " + std::to_string(int(expected)) + ";").c_str(), true).value)
          << planned;
    }
  }
}

namespace {

// Two readings of reals, so that a call of it puts a computed second argument beside a variable's value.
double Weigh(double x, double y) { return x * 100 + y; }
// The count of its calls so far, so that a call run twice shows.
int g_weighed = 0;
double Counted(double x, double y) { return ++g_weighed + 0 * (x + y); }
double SwapsToWeigh(double x, double y) {
  constexpr NamedBuiltin kWeigh = Bind<Weigh>("weigh_swapper");
  FunctionRegistry_Replace("weigh_swapper", kWeigh.handler, kWeigh.direct);
  return x + y;
}
void ResetWeighed() { g_weighed = 0; }
const NamedBuiltin kWeighs[] = {Bind<Weigh>("weigh"), Bind<SwapsToWeigh>("weigh_swapper"),
                                Bind<Counted>("weigh_counted")};

}  // namespace

// A call whose first argument is a variable and whose second is computed just before it: the call puts the
// second in place itself. Locals, loop registers and variables of self; a first value of another kind, one
// never set, a call's result as the second, and a replacement of the built-in between two such calls.
TEST_F(VMSteps, ACallPuttingItsComputedSecondArgumentAgreesAndFallsBack) {
  BuiltinFamily_Register(kWeighs);
  const char* const programs[] = {
      "var i, t, g; g = 3; t = 0; for (i = 0; i < 5; i += 1) t += weigh(g, i * 2 + 1); return t;",
      "var i, t; gv = 2; t = 0; for (i = 0; i < 4; i += 1) { t += weigh(gv, i - 1); gv += 1; } return t;",
      ("var i, t, g; t = 0; for (i = 0; i < 6; i += 1) { g = i; if (i == 3) g = \"s\"; if (i == 4) { g = 0; g[0] = 1; } "
       "t += weigh(g, i + 0.5); } return t;"),
      "var i, t, g; g = 2; t = 0; for (i = 0; i < 3; i += 1) t += weigh(g, weigh(i, g) + 1) - weigh(i, -i); return t;",
      "var u, t; t = weigh(u, 1 + 1); return t;",
      "var g, t, z; g = 1; z = 0; t = weigh(g, 1 / z); return t;",
  };
  for (const char* p : programs) ExpectAgree(p);
  ExpectBothGive("var i, t, g; g = 3; t = 0; for (i = 0; i < 5; i += 1) t += weigh(g, i * 2 + 1); return t;", 1525);
  // A guard failing past the call in the same statement: the generic handlers go on past it, never calling it again.
  for (const char* p : {
           "var g, i, t, b; g = 1; t = 0; b = 1; for (i = 0; i < 4; i += 1) { t += weigh_counted(g, i * 2) * 10 + (b | 1); "
           "b *= 1000000; } return t;",
           "var g, i, t, a; g = 1; t = 0; a[0] = 1; for (i = 0; i < 4; i += 1) { t += weigh_counted(g, i * 2) * 10 + a[i mod 2]; "
           "a[1] = 2; } return t;",
       })
    ExpectSameValueEachAfter(ResetWeighed, p);
  const char* swap = "var i, t; t = 0; for (i = 1; i < 4; i += 1) t += weigh_swapper(i, i * 3 + 1); return t;";
  for (const bool planned : {false, true, true}) {
    FunctionRegistry_Replace("weigh_swapper", kWeighs[1].handler, kWeighs[1].direct);
    EXPECT_EQ(Run(swap, planned).value, Run("return 522;", true).value) << planned;
  }
}

// A call of two whose first argument is a variable and whose second is a variable or a constant: both read where
// they lie. A second of another kind, one never set, a text where a number goes, a guard failing past the call in
// its statement, and a replacement of the built-in between two such calls.
TEST_F(VMSteps, ACallReadingItsSecondArgumentInPlaceAgreesAndFallsBack) {
  BuiltinFamily_Register(kWeighs);
  const char* const programs[] = {
      "var t, g, h; g = 3; h = 4; t = weigh(g, h) + weigh(h, g) + weigh(g, 7) + weigh(h, \"7\"); return t;",
      "gv = 2; hv = 5; t = 0; repeat (4) { t += weigh(gv, hv) + weigh(gv, -1.5); hv += 1; } return t;",
      ("gv = 1; for (hv = 0; hv < 6; hv += 1) { if (hv == 2) hs = \"s\"; if (hv == 3) { hs = 0; hs[0] = 1; } "
       "if (hv >= 2) tv += weigh(gv, hs); } return tv;"),
      "var g, u; g = 1; return weigh(g, u);",
      "gv = 1; return weigh(gv, never_set_hv);",
  };
  for (const char* p : programs) ExpectAgree(p);
  ExpectBothGive("var t, g, h; g = 3; h = 4; t = weigh(g, h) + weigh(g, 7); return t;", 304 + 307);
  for (const char* p : {("gv = 1; hv = 2; b = 1; t = 0; repeat (4) { t += weigh_counted(gv, hv) * 10 + (b | 1); "
                         "b *= 1000000; } return t;"),
                        "gv = 1; b = 1; t = 0; repeat (4) { t += weigh_counted(gv, 2) * 10 + (b | 1); b *= 1000000; } return t;"})
    ExpectSameValueEachAfter(ResetWeighed, p);
  for (const char* swap : {"t = 0; hv = 5; repeat (3) t += weigh_swapper(hv, hv); return t;",
                           "t = 0; hv = 5; repeat (3) t += weigh_swapper(hv, 5); return t;"}) {
    for (const bool planned : {false, true, true}) {
      FunctionRegistry_Replace("weigh_swapper", kWeighs[1].handler, kWeighs[1].direct);
      EXPECT_EQ(Run(swap, planned).value, Run("return 1020;", true).value) << planned << swap;
    }
  }
}

// Code that ran its built-in call steps, run again once the registry is
// released: the call finds no built-in and says so, as the generic call does.
TEST_F(VMSteps, ACallStepRunAfterTheRegistryIsReleasedReportsTheMissingBuiltIn) {
  FunctionRegistry_Add("gone_later", GivesTen, 1);
  const int index = FunctionRegistry_Find("gone_later");
  CObjInstance self(0, 0, 100001, -1, false);
  CCode code("var i, t; t = 0; for (i = 0; i < 2; i += 1) t += gone_later(i); return t;", false);
  ASSERT_TRUE(code.Compile("gone"));
  ScriptValue result;
  Code_Run(&self, &self, &code, &result);
  EXPECT_EQ(result.real, 20);
  FunctionRegistry_Free();
  Error_ResetForTests();
  Code_Run(&self, &self, &code, &result);
  ASSERT_TRUE(Error_Occurred());
  EXPECT_NE(std::string(Error_LastText()).find("call to non-existent function " + std::to_string(index)),
            std::string::npos)
      << Error_LastText();
  ScriptValue_Free(&result);
}

// A statement's expression as one step (kStepExpr) against the generic
// handlers: every operation and operand place, with values that make each
// guard fail somewhere in the tree (a string, a variable never set, a
// division by zero, an int out of range, an int sum's overflow), into each
// root (a local, a variable of self, a global, a store before a jump, a
// branch), each way agreeing on the value, the error and the branches.
TEST_F(VMSteps, ExpressionStepsAgreeWithTheGenericHandlers) {
  const char* const expressions[] = {
      "a * b + c", "a - b * c", "c - a / b", "(a + b) / (c - 1)", "a mod b + c", "a div b * c", "(a * b) mod (c + 1)",
      "(a - c) mod 2.5 * b",
      "-a * b + c", "a * 2.5 - 1", "(a + 1) * (b + 2) - (c + 3) * (a - 4)",
      // more kept values than the step holds: the parts' steps
      "((a + 1) * (b + 2) - (c + 3) * (a - 4)) * ((a - b) * (b - c) + (c * a) * (b + a))",
      "(a & 255) | (b << 3)", "(a ^ (a << 13)) & $7FFFFFFF", "a ^ (b >> 2)", "(a | 0) + (b | 0)",
      "(a | 0) * (b | 0)", "(a & 7) - (b & 3)", "5 - (b & 3)", "~a + b", "(a >> 1) << (b & 7)", "1 << (b & 7)",
      "a < b && b <= c", "a == b || c != a", "a > b ^^ c >= a", "(a * 2 < b) + c", "!(a < b) * 3 + c",
      "(a < b) * 3 + c", "a * b > c", "c >= a - b",
      // the left operand a variable or number, the right worked out: the operation turned round
      "64 >> (b & 3)", "a / (b + c)", "a mod (b + 1)", "c < a * b", "c <= a * b", "c == a * b",
      // comparisons of two ints: by their wrapped difference, against the epsilon
      "(a & 7) == (b & 3)", "(a | 0) < (b | 0)", "(a >> 1) >= 2", "(a ^ b) != 0", "((a | 0) <= (b | 0)) + c",
      "3 > (a & b)",
      // the right operand needing more kept registers than the left: worked out first
      "(a - 1) - (b - c) * (c + a)", "(a + 2) / ((b - c) * (a - 1) - 3)", "(a + 1) < (b - c) * (c + a)",
      "a < b || (c > a && (b > 1 || c < 2))",
  };
  const char* const values[] = {
      "a = 3; b = 5; c = 7;", "a = 2.5; b = -1.25; c = 0;", "a = 0; b = 0; c = 0;", "a = 3000000000; b = 5; c = 1;",
      "a = 2147483647; b = 2147483647; c = 3;", "a = \"s\"; b = 2; c = 3;", "a = 1; b = \"t\"; c = 3;",
      "a = 1; b = 2; c = \"u\";", "a = -7; b = 3; c = 0.00000000001;", "b = 1; c = 2;",
      "a = 2147483647; b = -1; c = 0;", "a = -2147483648; b = 1; c = 0;", "math_set_epsilon(1.5); a = 3; b = 4; c = 1;",
  };
  const char* const roots[] = {
      "r = E; return r;", "v = E; return v;", "global.g = E; return global.g;", "r = \"x\"; r = E; return r;",
      "if (E) return 1; return 2;", "r = 0; r += E; return r;", "return E;", "return -(E);",
      "r = 0; for (i = 0; i < 6; i = i * 2 + (E) * 0 + 1) r += 1; return r;",
      // values left for a call: the last argument pushed, one under a joined push, a script's
      "r = max(E, b) + min(a, E); return r;", "r = f(E, a, E); return r;",
  };
  scripts_ = {{"f", "return argument0 - argument1 * argument2;"}};
  for (const char* e : expressions) {
    for (const char* root : roots) {
      std::string body = root;
      for (size_t at; (at = body.find('E')) != std::string::npos;) body.replace(at, 1, e);
      for (const char* v : values) ExpectAgreeAndKeepNoBlocks(("var a, b, c, r, i; " + std::string(v) + " " + body).c_str());
    }
  }
}

// Expression steps that follow one another run in one go; one failing on its
// first statement hands over at its own word, not at the first step's, which
// would run the counter `n` twice.
TEST_F(VMSteps, ExpressionStepsOneAfterAnotherHandOverAtTheFailingOne) {
  const char* const bodies[] = {
      "n = n * 2 + 1; r = v * 2 + n; return r * 100 + n;",
      "n = n * 2 + 1; if (n > 0) r = (v | 0) + n; return r * 100 + n;",
      "n = n * 2 + 1; if (n > v * 0) r = (v | 0) + n; else r = 1; return r * 100 + n;",
      "for (i = 0; i < 3; i += 1) { n = n * 2 + 1; if (i == 1) r = (v & 7) * 2 + n; } return r * 100 + n;",
      "while (r < 3) { n = n * 2 + 1; r = r + (v | 0) * 0 + 1; } return r * 100 + n;",
      "n = f(n) * 2 + 1; r = (v | 0) * 2 + n; n = n + r; return r * 100 + n;",
  };
  scripts_ = {{"f", "return argument0 + 1;"}};
  for (const char* v : {"3", "\"s\"", "3000000000", "-2147483649"}) {
    for (const char* body : bodies) {
      ExpectAgreeAndKeepNoBlocks((std::string("var n, v, r, i; n = 1; r = 0; v = ") + v + "; " + body).c_str());
    }
  }
}

// Elements of one-index arrays as operands, with an index from a variable,
// a variable plus or minus a number, a number or an argument: each index
// inside, past the row, negative, fractional, out of the int range or no
// real; an element holding a string or past a row's end; a variable holding
// no array; arrays of self and global.
TEST_F(VMSteps, ExpressionStepsReadElementsAsTheElementStepsDo) {
  scripts_ = {{"f", "var a, r; a[0] = 1; a[1] = 4; a[2] = 9; r = a[argument0] * 2 + a[argument0 - 1]; return r;"},
              {"o", "return argument0 < argument2 + argument3 && argument2 < argument0 + argument1;"}};
  const char* const indices[] = {"0", "1", "2", "3", "-1", "0.5", "1.5", "3000000000", "\"s\""};
  const char* const bodies[] = {
      "r = a[i] * b + a[i + 1]; return r;",
      "r = a[i + 1] - a[i - 1]; return r;",
      "r = (a[i] & 3) | (a[i + 1] << 1); return r;",
      "r = (a[i] | 0) + (b | 0); return r;",
      "r = b - (a[i] | 0) * 2; return r;",
      "if (a[i] < b && a[i + 1] > 0) return 1; return 2;",
      "if (b - a[i] < a[0]) return 1; return 2;",
      "r = b - a[(i + 1) mod 3] * 2; return r;",
      "r = a[1] * a[i] + a[2]; return r;",
      "g[0] = 4; g[1] = 8; global.h[1] = 3; r = g[i] * 2 + a[i] - global.h[i]; return r;",
      "a = 3; r = a[i] * 2 + 1; return r;",
      "m[1, 2] = 5; m[0, 1] = 6; r = m[i, 2] * b + m[0, i]; return r;",
      "r = f(i) + f(i + 1); return r;",
      "r = o(a[i], a[1], a[i + 1], b) + o(b, a[0], a[i], 1); return r;",
      "return a[i] * b - a[0];",
      // the index worked out
      "r = a[i + b - 5] * 2 + a[(i * 2) div 2]; return r;",
      "if (!a[i] && !a[b - i - 4]) return 1; return 2;",
  };
  for (const char* i : indices) {
    for (const char* body : bodies) {
      const std::string program =
          std::string("var a, b, r, i; a[0] = 2; a[1] = 3; a[2] = \"s\"; b = 5; i = ") + i + "; " + body;
      ExpectAgreeAndKeepNoBlocks(program.c_str());
    }
  }
  // An array no variable owns yet is made the reader's as the generic push makes it.
  scripts_ = {{"made", "var t; t[0] = 1; t[1] = 2; return t;"}};
  ExpectAgreeAndKeepNoBlocks("var a, b, r; a = made(); r = a[0] * 2 + a[1]; b = a; b[0] = 7; return r + a[0];");
}

// Stores into elements of one-index arrays as the statement's root (a[i] = e,
// a[i] op= e), with each index of the reads' table: inside, past the row
// (the array grown), negative, fractional, out of the int range or no real;
// an element holding a string, a shared array (written by its owner and by
// the other holder), a variable holding a number, a string or nothing, and
// arrays of self and global. The whole array is compared afterwards.
TEST_F(VMSteps, ExpressionStepsStoreIntoElementsAsTheElementStepsDo) {
  scripts_ = {
      {"f", "var a, i; i = argument0; a[0] = 1; a[i] = argument1 * 2 + 1; a[i + 1] += argument1; return a;"}};
  const char* const indices[] = {"0", "1", "2", "3", "40", "-1", "0.5", "1.5", "3000000000", "\"s\""};
  const char* const bodies[] = {
      "a[i] = b * 2 + 1;",
      "a[i] += b;",
      "a[i + 1] -= b * a[0];",
      "a[i - 1] = (b & 3) | 8;",
      "a[i] = a[i + 1] * b;",
      "a[i] = b < a[0];",
      "a[i] = -b * 2;",
      "a[i] = b / (a[0] - 2);",
      "c = a; a[i] = b + 1; a[0] = c[0] + c[i];",
      "c = a; c[i] = b + 1; a[0] = c[0] + c[i];",
      "g[0] = 1; g[i] = b * 3 - 1; global.h[0] = 2; global.h[i] += b; a[0] = g[0] + global.h[0];",
      "c = 3; c[i] = b + 1; a[0] = c[i] + c[0];",
      "c = \"t\"; c[i] = b + 1; a[0] = c[i];",
      "d[i] = b + 1; a[0] = d[i];",
      "a = f(i, b); a[i] *= 3;",
  };
  for (const char* i : indices) {
    for (const char* body : bodies) {
      const std::string program = std::string("var a, b, c, d, i, r, k; a[0] = 2; a[1] = 3; a[2] = \"s\"; ") +
                                  "b = 5; i = " + i + "; " + body +
                                  " r = 0; for (k = 0; k < array_length_1d(a); k += 1) r = r * 7 + a[k] * (k + 1);"
                                  " return r + array_length_1d(a) * 1000;";
      ExpectAgreeAndKeepNoBlocks(program.c_str());
    }
  }
  ExpectBothGive("var a, i; for (i = 0; i < 5; i += 1) { a[i] = i * 2 + 1; a[i] += i; } return a[4] * 10 + a[1];",
                 134);
}

// Elements of two-index arrays as operands, each part a variable, a variable
// plus or minus a number, a number, an argument or worked out, at each pair
// of the table: inside, in a row past the rows, in a row left empty, past a
// row's end, negative, fractional, out of the int range, no real, a column
// of 32000 or more (the generic access reads the next row there); an element
// holding a string; a variable holding no array or not set; an array shared
// with another variable; arrays of self and global.
TEST_F(VMSteps, ExpressionStepsReadTwoIndexElementsAsTheElementStepsDo) {
  scripts_ = {{"f", "var m, r; m[0, 0] = 1; m[1, 2] = 4; r = m[argument0, argument1] * 2 + m[argument0, 0]; return r;"},
              {"setw", "w = argument0;"}};
  const char* const pairs[] = {"0, 0", "1, 2", "3, 1", "2, 0", "5, 0", "0, 3", "-1, 0", "0, -1", "1, -1", "0.5, 1.5",
                               "3000000000, 0", "0, 3000000000", "\"s\", 0", "0, \"s\"", "1, 1", "0, 32000", "1, 31999"};
  const char* const bodies[] = {
      "r = m[i, j] * b + m[i, 0]; return r;",
      "r = m[i + 1, j - 1] - m[0, j] * m[3, 1]; return r;",
      "r = (m[i, j] & 3) | (m[j, i] << 1); return r;",
      "if (m[i, j] < b && m[i, 1] > 0) return 1; return 2;",
      "r = b - m[i, (j + 1) mod 3] * 2 + m[b - 5 + i, j]; return r;",
      "r = m[i * 1, j] * 2 - m[(i + j) div 1, 0]; return r;",
      "r = f(i, j) * 3 - 1; return r;",
      "g[1, 2] = 4; g[0, 1] = 6; global.h[1, 0] = 3; r = g[i, j] * 2 + global.h[i, 0] - m[i, j]; return r;",
      "c = m; c[0, 0] = 9; r = c[i, j] * 2 + m[i, j] - c[0, 0]; return r;",
      "c = 3; r = c[i, j] * 2 + 1; return r;",
      "r = d[i, j] * 2 + 1; return r;",
      "r = m[i, q] * 2 + m[qq, j]; return r;",
      // a row in a variable of self that another script set: its node found on the way
      "setw(i); r = m[w, j] * 2 + m[w, 0]; setw(j); r = r * 10 + m[w, 1] * 2 - m[w, 0]; return r;",
      "r = 0; for (k = 0; k < 3; k += 1) r += m[i, k] * m[k, j]; return r;",
  };
  for (const char* pair : pairs) {
    for (const char* body : bodies) {
      const std::string program = std::string("var m, b, c, d, r, i, j, k, q; m[0, 0] = 1; m[0, 1] = 2; m[0, 2] = 3; ") +
                                  "m[1, 0] = 4; m[1, 1] = \"s\"; m[1, 2] = 6; m[3, 1] = 7; m[3, 2] = 8; b = 5; i = " +
                                  std::string(pair).replace(std::string(pair).find(','), 1, "; j =") + "; " + body;
      ExpectAgreeAndKeepNoBlocks(program.c_str());
    }
  }
  ExpectBothGive("var m, i, j, r; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) m[i, j] = i * 3 + j; "
                 "r = 0; for (i = 0; i < 3; i += 1) r = r * 10 + m[i, 2 - i] * 2 - m[i, i]; return r;",
                 444);
}

// Stores into elements of two-index arrays as the statement's root, at each
// pair of the reads' table and past the rows and columns (the array grown):
// a shared array written by its owner and by the other holder, a variable
// holding a number, a string or nothing, arrays of self and global. The
// whole array is compared afterwards.
TEST_F(VMSteps, ExpressionStepsStoreIntoTwoIndexElementsAsTheElementStepsDo) {
  const char* const pairs[] = {"0, 0", "1, 2", "3, 1", "2, 0", "5, 0", "0, 3", "4, 40", "-1, 0", "0, -1", "1, -1",
                               "0.5, 1.5", "3000000000, 0", "0, 3000000000", "\"s\", 0", "0, \"s\"", "1, 1",
                               "0, 32000"};
  const char* const bodies[] = {
      "m[i, j] = b * 2 + 1;",
      "m[i, j] += b;",
      "m[i + 1, j - 1] -= b * m[0, 0];",
      "m[i, j] = m[j, i] * b + m[0, 1];",
      "m[1, j] = b < m[0, 0];",
      "m[i, 2] = b / (m[0, 0] - 1);",
      "c = m; m[i, j] = b + 1; m[0, 0] = c[0, 0] + c[i, j];",
      "c = m; c[i, j] = b + 1; m[0, 0] = c[0, 0] + c[i, j];",
      "g[0, 0] = 1; g[i, j] = b * 3 - 1; global.h[0, 0] = 2; global.h[i, j] += b; m[0, 0] = g[0, 0] + global.h[0, 0];",
      "c = 3; c[i, j] = b + 1; m[0, 0] = c[i, j] + c[0, 0];",
      "c = \"t\"; c[i, j] = b + 1; m[0, 0] = c[i, j];",
      "d[i, j] = b + 1; m[0, 0] = d[i, j];",
      "for (k = 0; k < 3; k += 1) m[i, k] = m[k, j] * 2 + k;",
  };
  for (const char* pair : pairs) {
    for (const char* body : bodies) {
      const std::string program =
          std::string("var m, b, c, d, r, i, j, k, p; m[0, 0] = 2; m[0, 1] = 3; m[1, 1] = \"s\"; m[1, 2] = 4; ") +
          "m[3, 1] = 7; b = 5; i = " + std::string(pair).replace(std::string(pair).find(','), 1, "; j =") + "; " +
          body +
          " r = 0; for (p = 0; p < array_height_2d(m); p += 1) for (k = 0; k < array_length_2d(m, p); k += 1)"
          " if (is_string(m[p, k])) r = r * 7 + 1; else r = r * 7 + m[p, k] * (k + 1);"
          " return r + array_height_2d(m) * 1000 + array_length_2d(m, 0) * 100000;";
      ExpectAgreeAndKeepNoBlocks(program.c_str());
    }
  }
  ExpectBothGive("var m, i, j; for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) { m[i, j] = i * 4 + j; "
                 "m[i, j] += i; } return m[2, 3] * 100 + m[1, 0] * 10 + array_length_2d(m, 2);",
                 13 * 100 + 5 * 10 + 4);
}

// Arguments and variables of self as operands, and a loop whose test and
// body are expressions running past the message pump's period.
TEST_F(VMSteps, ExpressionStepsReadArgumentsAndSelfAndPumpWhereTheStepsDo) {
  scripts_ = {{"f", "var r; r = argument0 * argument1 + argument0 / 2; return r;"},
              {"g", "var r; if (argument0 < argument1 && argument1 < 10) r = 1; else r = 2; return r;"},
              {"h", "return argument0 * argument1 + argument0 / 2;"},
              {"q", "return -(argument0 < argument1 || argument1 >= 2);"}};
  for (const char* program : {
           "return f(3, 4) + g(1, 2) + g(3, 2);",
           "return f(3, 0) + f(\"s\", 1);",
           "return f(3);",
           "return h(3, 4) + q(1, 2) + q(3, 1);",
           "return h(3, 0) + h(\"s\", 1);",
           "return h(3) + q(1);",
           "var r; x = 2; y = 3; r = x * y - x / y; return r;",
           "var r; x = 2; r = x * y - 1; return r;",
       }) {
    ExpectAgree(program);
  }
  pump_ = [] { return true; };
  ExpectAgree("var i, t; t = 0; i = 0; while (i * 2 < 10000 && t >= 0) { i += 1; t = t + i * 0.5 - 1; } return t;");
  ExpectAgree("var i, r; r = 1; for (i = 0; i < 9000; i += 1) r = (r ^ (r << 13)) & $7FFFFF; return r;");
}

// Variables found by id (code without slots) and built-in variables of self as operands, read by the statement
// and by scripts whose first step runs where the call stands; stores by id, not into a built-in. Each variable
// holding a real, a string, nothing, or declared with globalvar; built-ins that read the arguments.
TEST_F(VMSteps, ExpressionStepsReadVariablesByIdAndBuiltInsAsTheStepsDo) {
  scripts_ = {{"f", "return v * argument0 + global.g;"},
              {"t", "if (v < argument0 && global.g > 0) return 1; return 2;"},
              {"n", "return argument_count * 2 + argument0;"},
              {"m", "return argument0 * 2 + argument_count;"},
              {"w", "v = argument0 * 2 + v; return v;"},
              {"s", "return x * argument0 - y / 2;"}};
  const char* const values[] = {"v = 3; global.g = 2;", "v = \"s\"; global.g = 2;", "global.g = 2;", "v = 3;",
                                "globalvar v; v = 4; global.g = 1;", "v = 3; global.g = 3000000000; u = \"t\";",
                                "v = -1; global.g = -1; u = 2;"};
  const char* const bodies[] = {
      "u = v * 2 + global.g; return u;",
      "if (v < 5 || global.g >= 2) return 1; return 2;",
      "global.h = v * v - global.g; return global.h;",
      "v = v * 2 + 1; return v;",
      "u = x * 2 + y; return u;",
      "if (x < 0 || x > v) return 1; return 2;",
      "x = v * 2 + 1; return x;",
      "v = x - y * 2; return v + x;",
      "if (v == \"s\" || global.g > 1) return 1; return 2;",
      "return f(2) + t(4) + n(5, 1) + m(5, 1) + w(3) + s(2);",
      "return (v | 0) * 2 + (x & 7);",
      "var i, r; r = 0; for (i = 0; i < 10; i += 1) { if (x < i || y > i * 2) r += x * i - y; } return r;",
  };
  for (const char* v : values) {
    for (const char* body : bodies) {
      ExpectAgreeAndKeepNoBlocks((std::string("x = 3; y = -2; ") + v + " " + body).c_str());
    }
  }
}

// Where the expression steps stand: a statement of two operations or more,
// its variables by slot, by id or built-ins of self read; not one operation,
// not a store into a built-in, not a statement a branch leads into.
TEST_F(VMSteps, ExpressionStepsStandForWholeStatements) {
  auto count = [](const char* program) {
    int32_t size = 0;
    const auto plan = PlanOfProgram(program, &size);
    int n = 0;
    for (int32_t pc = 0; plan && pc < size; pc += 4) n += plan->Steps()[pc / 4].kind == kStepExpr;
    return n;
  };
  EXPECT_EQ(count("var a, b, r; r = a * b + 1; return r;"), 1);
  EXPECT_EQ(count("var a, b, r; r = a * b; return r;"), 0);
  EXPECT_EQ(count("v = w * z + 1; if (x < 0 || y > global.g) v = 1; return v * 2 - x;"), 3);
  EXPECT_EQ(count("x = y * z + 1;"), 0);
  // The while loop's test is one; going round, the loop's body and test run as another.
  EXPECT_EQ(count("var a, b; if (a < b && b < 3) a = 1; while (a * 2 < b) a += 1;"), 3);
  // Elements of one index or two are operands.
  EXPECT_EQ(count("var a, b, i, r; r = a[i] * 2 - a[i + 1]; r = a[i] - a[i + 1]; if (a[i] < b) r = 1; return r;"), 1);
  EXPECT_EQ(count("var a, i, r; r = a[i, 1] * 2 - a[i]; return r;"), 1);
  EXPECT_EQ(count("var a, i, j, r; r = a[i, j] - a[j, i]; return r;"), 0);
  EXPECT_EQ(count("var a, i, j, r; r = a[i + j] * 2 - 1; return r;"), 1);
  // A truth test is two, a conversion and a test, an element's too.
  EXPECT_EQ(count("var a, i, r; if (!a[i]) r = 1; return r;"), 1);
  EXPECT_EQ(count("var a, i, r; if (a[i]) r = 1; return r;"), 1);
  EXPECT_EQ(count("var a, r; if (a) r = 1; return r;"), 1);
  // A store into an element is a root: with one operation or more, not of a value passed as it is.
  for (const char* store : {"var a, b, i; a[i] = b + 1;", "var a, b, i; a[i] += b;", "var a, b, i; a[i + 1] = a[i] * 2 - b;",
                            "var a, b, i; a[i, 1] = b + 1;", "var a, b, i, j; a[i - 1, j + 1] += a[j, i] * b;"}) {
    EXPECT_EQ(count(store), 1) << store;
  }
  EXPECT_EQ(count("var a, b, i; a[i] = b; a[i] = a[i + 1]; a[i] = -b; a[i, 1] = a[1, i]; a[i] = 2;"), 0);
  // However many come before it in the code: the fortieth statement is one as the first is.
  std::string many = "var a, b, r; ";
  for (int k = 0; k < 40; ++k) many += "if (a < b) r = a * b + " + std::to_string(k) + "; ";
  EXPECT_EQ(count(many.c_str()), 40);
  // A returned value is pushed for the ret.
  EXPECT_EQ(count("return argument0 < argument1 && argument1 < 3;"), 1);
  EXPECT_EQ(count("var a, b; return a * b + 1;"), 1);
  // Of two sides worked out, the one needing more kept registers goes first: a long condition is one step.
  const auto condition = PlanOfProgram("var i, j, w, r; if (i == 0 || j == 0 || i == w - 1 || j == w - 1 || "
                                       "((i * 5 + j * 3) mod 17 == 0 && (i > 20 || j > 20))) r = 1; return r;");
  ASSERT_TRUE(condition);
  EXPECT_EQ(condition->StepAt(0).kind, kStepExpr);
  EXPECT_EQ(condition->StepAt(0).dest, kPlaceBranch);
  // A built-in call giving a real inside it; one with a pure form only beside another call.
  EXPECT_EQ(count("var i, r; r = sqrt(i) + 1; return r;"), 0);
  EXPECT_EQ(count("var s, t, r; if (s != \"\" && string_length(s) + string_length(t) > 3) r = 1; return r;"), 1);
  EXPECT_EQ(count("var g, i, j, w, r; r = point_distance(g, 0, (i + 1 + w) mod w, (j - 1 + w) mod w); return r;"), 1);
  EXPECT_EQ(count("var a, b, r; r = max((a + 1) * (b - 2), 0) + min(a * b + 1, 0); return r;"), 1);
  VMPlan_SetExpressions(false);
  EXPECT_EQ(count("var a, b, r; r = a * b + 1; return r;"), 0);
}
// Programs whose expression steps go on every way: a branch decided either way, a store with the jump after
// it, a run leaving at a word past it (continue, break, a while loop's end), a value pushed for a call.
const char* const kExpressionWaysOut[] = {
    "var i, t; t = 0; i = 0; while (i < 20000) { i += 1; if (i * 3 mod 7 < 3) t = t + i * 2; else t = t - i mod 5; } return t;",
    "var i, t; t = 0; for (i = 0; i < 20000; i += 1) { if (i mod 3 == 0) continue; t = t + i * 2; if (t > 1000000000000) break; } return t;",
    "var i, t; t = 0; i = 0; while (i < 20000) { i += 1; if (i mod 4 == 0) { t = t * 2 - i; } t = t mod 1000 + 1; } return t;",
    "var i, t; t = 0; i = 0; while (i < 20000) { t = t + stwice(i * 2 + t mod 7, 1) - 1; i += 1; } return t;",
};
const std::pair<std::string, std::string> kStwice{"stwice", "return argument0 * 2 + argument1;"};
// A test run in place whose branch goes back to the script's first word, round until the pump stops the run.
const std::pair<std::string, std::string> kSspin{"sspin", "do { } until (argument0 * 2 < argument1 + 1); return 5;"};

// An expression step names the steps it goes on at as the words there have them: its next, its branch's
// target or the target of the jump after its store, and each way out of a run to a word past it.
TEST_F(VMSteps, ExpressionStepsNameTheStepsTheyGoOnAt) {
  int branches = 0, jumps = 0, pushes = 0, leaves = 0;
  scripts_ = {kStwice};
  Run("return 0;", true);  // makes the script the calls name
  for (const char* program : kExpressionWaysOut) {
    SCOPED_TRACE(program);
    int32_t size = 0;
    const auto plan = PlanOfProgram(program, &size);
    ASSERT_TRUE(plan);
    const auto at = [&](int32_t pc) { return int32_t(sizeof(VMStep) * size_t(&plan->StepAt(pc) - plan->Steps())); };
    const auto leave = [&](const VMExprOp& o) {
      if (o.code != kExLeave) return false;
      EXPECT_EQ(o.ref, at(o.index)) << o.index;
      return ++leaves > 0;
    };
    for (int32_t pc = 0; pc < size; pc += 4) {
      const VMStep& st = plan->StepAt(pc);
      if (st.kind != kStepExpr) continue;
      // A pushed value's sign bit tells the machine to move its stack; bit 0, that an expression step is next.
      const auto named = [&](int32_t to) { return at(to) | (plan->StepAt(to).kind == kStepExpr); };
      EXPECT_EQ(st.resultRef, st.dest == kPlaceStack ? at(st.next) | INT32_MIN : named(st.next)) << pc;
      if (st.dest == kPlaceBranch || st.thenBranch) {
        EXPECT_EQ(st.target2, named(st.target)) << pc;
      }
      branches += st.dest == kPlaceBranch, jumps += st.thenBranch, pushes += st.dest == kPlaceStack;
      const VMExprOp* op;
      std::memcpy(&op, &st.leftConst, sizeof op);
      for (; !leave(*op) && (op->code < kExStore || op->code > kExPush) && op->code != kExDone && op->code != kExLoop &&
             op->code != kExBranchAt && (op->code < kExLoopR || op->code > kExLoopRLast); ++op) {
        if (op->code == kExJump || op->code == kExGoto) leave(op[op->ref]);
      }
    }
  }
  EXPECT_GT(branches, 0);
  EXPECT_GT(jumps, 0);
  EXPECT_GT(pushes, 0);
  EXPECT_GT(leaves, 0);
  // A test a call may run in place goes on at its word: the caller's steps cannot name the callee's.
  int32_t size = 0;
  const auto plan = PlanOfProgram("if (argument0 * 2 < argument1 + 1) return 1; return 2;", &size);
  ASSERT_TRUE(plan && plan->InPlaceMarks());
  const auto firsts = ExpressionStepsOf(*plan, size);
  ASSERT_FALSE(firsts.empty());
  const VMExprOp* op = firsts[0];
  while (op->code != kExBranch && op->code != kExBranchAt) ++op;
  EXPECT_EQ(op->code, kExBranchAt);
}

// Going on there, each agrees with the generic run, the pump falling due at any of them seeing the locals
// and stopping the run there as the generic run does.
TEST_F(VMSteps, ExpressionStepsGoOnWhereTheirWordsDoAndPumpThere) {
  scripts_ = {kStwice, kSspin};
  pump_ = SeeLocals;
  for (const bool quit : {false, true}) {
    g_quitAt3 = quit;
    for (const char* program : kExpressionWaysOut) {
      SCOPED_TRACE(std::string(program) + (quit ? " quit" : ""));
      ExpectPumpSeesTheSame(program);
      EXPECT_EQ(g_seen.size() == 3u, quit);
    }
  }
  ExpectPumpSeesTheSame("var i, t; t = sspin(1, 5); return t + sspin(3, 1);");
  EXPECT_EQ(g_seen.size(), 3u);
  g_quitAt3 = false;
  pump_ = nullptr;
  VM_SetMessagePump(nullptr);
}

namespace {
// The most ops of `codes` one expression step of the program's plan holds
// before its own end (-1: no plan).
int MostStoresOfAnExpressionStep(const char* program, std::initializer_list<int> codes) {
  VMPlan_SetEnabled(true);
  int32_t size = 0;
  const auto plan = PlanOfProgram(program, &size);
  if (!plan) return -1;
  int most = 0;
  for (const VMExprOp* op : ExpressionStepsOf(*plan, size)) {
    int here = 0;
    for (; op->code < kExStore || op->code > kExPush; ++op) {
      // A loop's run goes round (kExLoopR) or leaves (kExLeave) at its end.
      if (op->code == kExDone || op->code == kExLeave || op->code == kExLoop ||
          (op->code >= kExLoopR && op->code <= kExLoopRLast)) {
        break;
      }
      here += std::find(codes.begin(), codes.end(), int(op->code)) != codes.end();
    }
    most = std::max(most, here);
  }
  return most;
}
}  // namespace

// Statements of straight-line code run as one step, each stored before the
// next starts: a guard failing in any of them (a string, a division by zero,
// a variable missing) leaves the ones before done and the rest to the steps.
TEST_F(VMSteps, RunsOfStatementsAgreeWhereverAGuardFails) {
  const char* const runs[] = {
      "var a, b, c, d;\na = 1 + 2 * 3;\nb = a * 2 - 1;\nc = b / a + 4;\nd = c - b * a;\nreturn a + b * 10 + c * 100 + d;",
      // a division by zero in each statement in turn: the error's line, and the locals it lists
      "var a, b, c, d, z; z = 0;\na = 1 + 2 * 3 / z;\nb = a * 2 - 1;\nc = b / a + 4;\nreturn a + b + c;",
      "var a, b, c, d, z; z = 0; a = 1;\na = a + 2 * 3;\nb = a * 2 - 1 / z;\nc = b / a + 4;\nreturn a + b + c;",
      "var a, b, c, d, z; z = 0; a = 1;\na = a + 2 * 3;\nb = a * 2 - 1;\nc = b / z + 4;\nreturn a + b + c;",
      // a string met in the first, a middle and the last statement, joined by the generic add
      "var a, b, c, s; s = \"x\"; c = 2;\na = s + s + s;\nb = c * 3 + 1;\nreturn a + string(b);",
      "var a, b, c, s; s = \"x\"; c = 2;\na = c * 2 + 1;\nb = s + s + s;\nc = a * 3 + 1;\nreturn string(c) + b;",
      "var a, b, c, s; s = \"x\"; c = 2;\na = c * 2 + 1;\nc = a * 3 + 1;\nb = s + s + s;\nreturn string(c) + b;",
      "var a, b, c; a = 1; c = 1000000000000;\na = a * 2 + 1;\nb = (c & 255) + 1;\na = a * 2 + 1;\nreturn a * 1000 + b;",
      // moves and numbers, a move keeping a truth's flags, a move from a string
      "var a, b, c, d; a = 1 < 2; c = a * 2 + 1; b = a; d = c * 3 - 1; return b;",
      "var a, b, c, d; a = 1 < 2; c = a * 2 + 1; b = a; d = b * 2 + a; return d;",
      "var a, b, c, d; a = \"t\"; d = 2; c = d * 3 + 1; b = a; c = c * 2 - d; return b + string(c);",
      "var a, b, c, d; a = 2; d = a * 2 + 1; b = c; c = 3 * a - 1; return b + c + d;",
      // instance variables and arguments of the code, one not set yet
      "var k; k = 1; px = k * 3; py = px * 2 + 1; pz = py - px / 2; return px + py + pz;",
      "var k; k = 1; px = k * 3; py = px * 2 + 1; pz = qq - px / 2; return px + py + pz;",
      // a run ending in a branch, a return, and a store before a jump
      "var a, b; a = 3; b = a * 2 + 1; if (b - a > 2) return 1; return 2;",
      "var a, b; a = 3; b = a * 2 + 1; return a * b + 1;",
      "var a, b, i; i = 0; while (i < 3) { a = i * 2 + 1; b = (a - 1) / 2 + 1; i = b; } return a + b;",
      // an element written in a run: an array, not one, one shared, an index past the end or negative
      "var a, i, b, d; a[3] = 0; i = 2; d = i * 3 - 1; a[i] = i * 2 + 1; b = d * 3 + a[i]; return a[2] + b;",
      "var a, i, b, d; a = 5; i = 2; d = i * 3 - 1; a[i] = i * 2 + 1; b = d * 3 + 1; return b;",
      "var a, c, i, b, d; a[3] = 0; c = a; i = 2; d = i*3 - 1; a[i] = i*2 + 1; b = d*3 + c[2]; return a[2]*10 + b;",
      "var a, i, b, d; a[3] = 0; i = 9; d = i * 3 - 1; a[i] = i * 2 + 1; b = d * 3 + 1; return a[9] + array_length_1d(a);",
      "var a, i, b, d; a[3] = 0; i = -1; d = i * 3 - 1; a[i] = i * 2 + 1; b = d * 3 + 1; return a[0];",
  };
  for (const char* p : runs) {
    ExpectAgree(p);
    // Each is planned as a run: some step stores more than one statement.
    EXPECT_GE(MostStoresOfAnExpressionStep(p, {kExStoreTo, kExMove, kExStoreElement}), 1) << p;
  }
  ExpectErrorHolds(runs[2], {"line 3"});
  EXPECT_EQ(Run(runs[5], true).value, "string 16xxx");
  EXPECT_EQ(Run(runs[6], true).value, "string 16xxx");
  EXPECT_EQ(Run(runs[7], true).value, Run(runs[7], false).value) << "each statement runs once";
  EXPECT_NE(Run(runs[7], true).value, Run("return 15001;", true).value);
}

// An element stored at an index worked out (a[i + j] = e, a[k & 15] += 1) is the root of its statement's
// expression, alone or in a loop's run: every way the store hands over agrees with the steps.
TEST_F(VMSteps, ElementsStoredAtAnIndexWorkedOutAgreeAndHandOver) {
  const char* const programs[] = {
      // a histogram, its index bits of a register; the value needing ints of its own (kept in k0)
      "var h, k, r, t; for (k = 0; k < 16; k += 1) h[k] = 0; r = 7;\nfor (k = 0; k < 5000; k += 1) {\n"
      "r = (r * 75 + 74) mod 65537;\nh[r & 15] += 1;\n}\nt = 0; for (k = 0; k < 16; k += 1) t += h[k] * (k + 1); return t;",
      "var a, i, j; a[0] = 0; for (i = 0; i < 40; i += 1) { j = i * 3; a[i + j] = ((i ^ 5) | (j & 6)) + 0.5; } "
      "return a[4] * 100 + a[156] + array_length_1d(a);",
      // a number, a truth, a value moved as it is; a flat index past a row's stride
      "var a, i, j; i = 2; j = 3; a[i + j] = 1; a[i * j] = true; a[i - j + 9] = a[5]; return a[5] + a[6] * 10 + a[8];",
      "var a, i, j; i = 32000; j = 5; a[0] = 1; a[i + j] = 7; a[i * 0 + j] = 2; return a[0] + a[5];",
      // a string in the array halfway, the array made shared, not an array, a negative index with its line
      "var a, i, t; for (i = 0; i < 9; i += 1) a[i] = i; a[5] = \"s\"; t = 0;\nfor (i = 0; i < 8; i += 1) {\n"
      "a[i + 1 - 1] = a[i * 1] + 1;\nt += 1;\n}\nreturn t;",
      "var a, b, i, t, u; for (i = 0; i < 9; i += 1) { a[i] = i; b[i] = i; } b[5] = \"s\"; t = 0;\n"
      "for (i = 0; i < 8; i += 1) {\na[i * 1] += 1;\nu = b[i];\nt += a[i];\n}\nreturn t;",
      "var a, b, i; a[3] = 0; b = a; for (i = 0; i < 4; i += 1) a[i * 1] = i + 0.5; return a[2] * 10 + b[2];",
      "var a, i; a = 4; i = 1; a[i * 2] = i + 2; return a[2];",
      "var a, i; a[0] = 1;\nfor (i = 0; i < 10; i += 1) {\na[3 - i * 2] = i mod 3 + 1;\n}\nreturn a[0];",
      // left by a break, the counter changed in the body, a while loop's rounds past the pump
      "var a, i, n; n = 0; for (i = 0; i < 50; i += 1) { a[i * 2] = i + 1; if (i * i > 90) break; n += 1; } "
      "return n * 100 + a[18] + i;",
      "var a, i; for (i = 0; i < 30; i += 1) { a[i + i] = i * 2 + 1; i += 1; } return a[56] + array_length_1d(a);",
      "var a, i, k; i = 0; k = 0; while (i < 6000) { a[i & 31] = i * 2 + 1; k += a[(i + 1) & 31]; i += 1; } return k + a[7];",
  };
  for (const char* p : programs) ExpectAgree(p);
  ExpectErrorHolds(programs[8], {"line 3"});
  ExpectBothGive(programs[5], 36);
  ExpectBothGive("var a, i, j; i = 2; j = 3; a[i + j] = 1; a[i * j] = 4; return a[5] + a[6] * 10;", 41);
  // Each is a store of an expression step.
  for (const char* p : {programs[0], programs[1], programs[3], programs[5], programs[11]})
    EXPECT_GE(MostStoresOfAnExpressionStep(p, {kExStoreElement}), 1) << p;
}

// An element read at an index worked out into a variable (p = a[(lo + hi) div 2]) is moved as it is, alone,
// in a run or in a loop's registers, a string copied, and every way the move hands over
// (a string meeting a register, an index outside, no array, the array itself written) agreeing with the steps.
TEST_F(VMSteps, ElementsReadAtAnIndexWorkedOutAreMovedAsTheyAre) {
  const LoopCase cases[] = {
      // texts picked in a loop whose numbers go round in registers, then one kept as the name's text
      {"var items, i, r, c, name; items[0] = \"wood\"; items[1] = \"iron\"; items[2] = \"rope\"; c = 0; r = 1;\n"
       "for (i = 0; i < 60; i += 1) {\nr = (r * 75 + 74) mod 65537;\nname = items[r mod 3];\nif (name == \"iron\") c += 1;\n}\n"
       "return name + string(c * 1000 + r);", true},
      // a truth moved into a register and on
      {"var a, b, i, t, s; b = 1 < 2; for (i = 0; i < 9; i += 1) a[i] = i; a[3] = b; s = 0;\n"
       "for (i = 0; i < 8; i += 1) {\nt = a[(i * 3) mod 9];\ns = s + t;\n}\nreturn t;", true},
      // a string met by a move into a register, rounds in: the generic handlers take that statement
      {"var a, i, t, s; for (i = 0; i < 9; i += 1) a[i] = i; a[5] = \"s\"; s = 0;\n"
       "for (i = 0; i < 8; i += 1) {\nt = a[i * 2 mod 9];\nif (i != 7) s = s * 2 + t;\n}\nreturn s;", true},
      // an index past the array's end, then a negative one, with their line
      {"var a, i, t; for (i = 0; i < 4; i += 1) a[i] = i; t = 0;\nfor (i = 0; i < 8; i += 1) {\nt = t + a[i * 2 - 1];\n}\nreturn t;", true},
  };
  ExpectLoopsAgree(cases);
  ExpectErrorHolds(cases[3].text.c_str(), {"line 3"});
  const char* const programs[] = {
      "var a, i, lo, hi, p; for (i = 0; i < 9; i += 1) a[i] = i * i; lo = 2; hi = 7; p = a[(lo + hi) div 2]; return p;",
      "var a, i, t; for (i = 0; i < 9; i += 1) a[i] = i * i; i = 5;\nt = a[i * 2 - 12];\nreturn t;",
      "var a, b, i, t; b = 2 > 1; a[0] = 0; a[3] = b; i = 1; t = 5; t = a[i * 3]; return t;",
      // a string over a string (the same block too), a number over a string, no array, the array itself
      ("var a, s, i; a[0] = \"x\" + string(1); a[1] = \"y\"; a[2] = 7; s = a[0];\n"
       "for (i = 0; i < 7; i += 1) s = a[i mod 3];\nfor (i = 0; i < 4; i += 1) s = a[i mod 2];\na[0] = 0; return s;"),
      "var a, s, i; a[0] = \"x\" + string(2); s = \"x\"; i = 0; s = a[i * 2]; s = a[i + i]; a[0] = 0; return s;",
      "var a, i, t; a = 5; i = 1; t = a[i + 1]; return t;",
      "var a, i; for (i = 0; i < 4; i += 1) a[i] = \"v\" + string(i); i = 1; a = a[i * 2 + 1]; return a;",
      // an array of self's, not found before the first read
      "var i, t; qa[0] = 5; qa[1] = \"q\"; i = 0; t = qa[i + 1]; t = qa[i * 2]; return t;",
      // into self's variable and a global's, found by id
      ("var a, i, r; a[0] = \"x\" + string(3); a[1] = 4; i = 0; qv = a[i + 1]; global.gq = a[i * 2]; qv = a[i * 2];\n"
       "r = qv + global.gq + string(a[i + 1]); qv = 0; global.gq = 0; a[0] = 0; return r;"),
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  ExpectErrorHolds(programs[1], {"line 2"});
  ExpectBothGive(programs[0], 16);
  for (const char* p : {cases[0].text.c_str(), cases[1].text.c_str(), programs[0], programs[3], programs[8]})
    EXPECT_GE(MostStoresOfAnExpressionStep(p, {kExMove}), 1) << p;
}

// Elements of two indices read in a loop take their row from a register where the loop keeps the row's local:
// a row the loop steps, one changed in the body, a string met halfway, a row past the array, all as the steps.
TEST_F(VMSteps, RowsOfElementsReadInALoopComeFromItsRegisters) {
  const LoopCase cases[] = {
      {"var a, i, j, t; for (i = 0; i < 6; i += 1) for (j = 0; j < 6; j += 1) a[i, j] = i * 10 + j; t = 0;\n"
       "for (i = 0; i < 6; i += 1) {\nt = t * 0.5 + a[i, 2] + a[i, 3] * 2;\n}\nreturn t;", true},
      {"var a, i, j, t; for (i = 0; i < 6; i += 1) for (j = 0; j < 6; j += 1) a[i, j] = i + j; t = 0; j = 0;\n"
       "for (i = 0; i < 5; i += 1) {\nj = (j + 2) mod 5;\nt = t + a[j, i] * a[j + 1, i];\n}\nreturn t * 100 + j;", true},
      {"var a, i, j, t; for (i = 0; i < 6; i += 1) for (j = 0; j < 6; j += 1) a[i, j] = i + j; a[3, 1] = \"s\"; t = 0;\n"
       "for (i = 0; i < 6; i += 1) {\nt = t + a[i, 1] * 2;\n}\nreturn t;", true},
      {"var a, i, t; a[0, 0] = 1; a[1, 0] = 2; t = 0;\nfor (i = 0; i < 4; i += 1) {\nt = t + a[i, 0] * 2;\n}\nreturn t;",
       true},
      // the counter an array too: no registers, the statements keep their steps
      {"var i, t; t = 0;\nfor (i = 0; i < 4; i += 1) {\nt = t + i * 2;\nif (t > 100) t = i[0] + 1;\n}\nreturn t;", false},
  };
  ExpectLoopsAgree(cases);
  ExpectErrorHolds(cases[3].text.c_str(), {"line 3"});
}

// & | ^ of a value and an int (k &= k - 1) work on 64 bits: in an expression they are worked out in ints, and
// a value outside the int range, a fraction, a negative one or a string gives what the generic handlers give.
TEST_F(VMSteps, BitwiseWorkOfAValueAndAnIntAgrees) {
  const char* const programs[] = {
      "var k, c; k = 1000000007; c = 0; while (k != 0) { k &= k - 1; c += 1; } return c;",
      ("var k, c, i; c = 0; for (i = 0; i < 3000; i += 1) { k = i * 7919; k ^= k >> 3; k |= 5; c = (c + k) mod 100003; } "
       "return c;"),
      "var k, t; k = 2147483647; t = k; t &= k - 2; k = k + 1; t |= (k & 6) * 0; k ^= 3; return t * 10000000000 + k;",
      "var k, t; k = -2147483648; t = -2147483647; k &= 255; t &= 255; return k * 1000 + t;",
      "var k, t; k = 1099511627776 + 12; t = k; t &= 15; k ^= 1; return k + t;",
      "var k, t; k = 5.75; t = -5.75; k &= 6; t |= 1; return k * 100 + t;",
      "var k, t; k = -3; t = 0; t ^= k + 1; k |= 8; return k * 100 + t;",
      "var k; k = \"s\"; k &= 3; return k;",
  };
  for (const char* p : programs) ExpectAgree(p);
  ExpectBothGive(programs[0], 16);
  ExpectBothGive(programs[5], 395);
}

// A for-loop whose whole body is one run goes round inside the run's step:
// the loop's step and test counted as the steps count them, whatever leaves.
TEST_F(VMSteps, LoopsRunInsideARunAgreeAndLeaveWhereTheStepsWould) {
  const char* const loops[] = {
      // moves, mod, bitwise work, instance variables
      "var i, t, u; t = 0; u = 0; for (i = 0; i < 5000; i += 1) { u = t; t = u + i mod 7; } return t;",
      "var i, n, t; n = 300; t = 0; for (i = 0; i < n; i += 1) { t = t + i mod 5; n = n - 0.5; } return t * 1000 + n;",
      "var i, t; t = 0; for (i = 0; i < 100; i += 1) { i = i + i mod 3; t = t + i; } return t * 1000 + i;",
      "var i, t; i = 0; t = 0; while (i < 700) { t = t * 0.5 + i mod 9; i += 1; } return t;",
      "var i, t; t = 0; for (i = 0; i < 3000; i += 1) { t = (t ^ i) & 1023; } return t;",
      "var i; tx = 0; ty = 1; for (i = 0; i < 2000; i += 1) { tx = tx + ty * 2; ty = tx mod 13; } return tx;",
      "var a, i, t; for (i = 0; i < 100; i += 1) { a[i] = i mod 7 + 1; } t = 0; for (i = 0; i < 100; i += 1) "
      "{ t = t + a[i] mod 4; } return t;",
      // every comparison, and the epsilon
      "var i, t; t = 0; for (i = 0; i <= 50; i += 1) { t = t + i mod 4; } return t;",
      "var i, t; t = 0; for (i = 50; i >= 0; i -= 1) { t = t + i mod 4; } return t;",
      "var i, t; t = 0; for (i = 50; i > 0; i -= 0.5) { t = t + i mod 4; } return t;",
      "var i, t; t = 0; for (i = 0; i != 50; i += 1) { t = t + i mod 4; } return t;",
      "math_set_epsilon(0.5); var i, t; t = 0; for (i = 0; i < 10.3; i += 1) { t = t + i mod 4; } return t * 100 + i;",
      // the limit or the counter made a string in the body; a string met halfway
      "var i, n, s, t; n = 30; s = \"s\"; t = 0;\nfor (i = 0; i < n; i += 1) {\nt = t + i mod 3;\nn = s;\n}\nreturn t;",
      "var i, s, t; s = \"s\"; t = 0;\nfor (i = 0; i < 30; i += 1) {\nt = t + i mod 3;\ni = s;\n}\nreturn t;",
      "var i, s, t; s = 0; t = 0; for (i = 0; i < 30; i += 1) { t = t + i mod 3; s = i mod 2; } return t + s;",
      "var a, i, t; for (i = 0; i < 9; i += 1) a[i] = i; a[5] = \"s\"; t = 0; for (i = 0; i < 9; i += 1) "
      "{ t = t + a[i] mod 4; } return t;",
      // an error in the body, at its own line, after rounds of the loop
      "var i, t, z; z = 0; t = 0;\nfor (i = 0; i < 10; i += 1) {\nt = t + i mod 3;\nt = t / (z + i - 5);\n}\nreturn t;",
      "var a, i; a[0] = 1;\nfor (i = 0; i < 10; i += 1) {\na[4 - i] = i mod 3 + 1;\n}\nreturn a[0];",
  };
  for (const char* p : loops) ExpectAgree(p);
  ExpectErrorHolds(loops[16], {"line 4"});
  ExpectBothGive(loops[0], 14995);
  // The loop is one step, going back to itself.
  VMPlan_SetEnabled(true);
  int32_t size = 0;
  const auto plan = PlanOfProgram(loops[0], &size);
  ASSERT_TRUE(plan);
  int roots = 0;
  for (int32_t pc = 0; pc <= size; pc += 4) {
    const VMStep& st = plan->StepAt(pc);
    roots += st.kind == kStepExpr && st.target2 == pc && st.target > 0 && st.next > pc;
  }
  EXPECT_EQ(roots, 1);
}

// A not before a branch turns the branch instead of running: alone, in a loop's run, as a while loop's test,
// on every kind of truth and on what no truth is. A loop root's limit that is a number goes round as a local
// one does, for each comparison. An array written in a loop by a variable that does not own it is copied,
// or taken over when nothing else holds it, as the generic write does.
TEST_F(VMSteps, NotsBeforeBranchesNumberLimitsAndUnownedWritesAgree) {
  const char* const programs[] = {
      "var a, i, c; a[0] = 0; a[1] = 0.5; a[2] = 0.50001; a[3] = -1; a[4] = 7; c = 0; i = 2; "
      "if (!a[i]) c += 1; i = 1; if (!a[i]) c += 10; i = 3; if (!(a[i] > 0)) c += 100; return c;",
      "var a, i, c; for (i = 0; i < 200; i += 1) a[i] = (i mod 3) * 0.3; c = 0; "
      "for (i = 0; i < 200; i += 1) { if (!a[i]) c += 1; else c += 2; } return c;",
      "var a, i, c, t; for (i = 0; i < 50; i += 1) a[i] = i > 40; c = 0; t = 0; "
      "while (!a[c]) { c += 1; t += c; } return t;",
      "var done, n; n = 0; done = false; while (!done) { n += 1; done = n >= 5000; } return n;",
      // a not of what is not a truth
      "var a, i, c; a[0] = 'x'; i = 0; c = 0; if (!a[i]) c = 1; return c;",
      "var a, i, c; a[0] = 1; a[1] = 'x'; c = 0; for (i = 0; i < 2; i += 1) if (!a[i]) c += 1; return c;",
      // each comparison against a number, steps that pass it or land on it, a limit that no count reaches
      "var i, t; t = 0; for (i = 0; i < 100.5; i += 1) t += i; return t;",
      "var i, t; t = 0; for (i = 0; i <= 100; i += 2.5) t += i; return t;",
      "var i, t; t = 0; for (i = 100; i > 0.25; i -= 0.5) t += i; return t;",
      "var i, t; t = 0; for (i = 100; i >= -3; i -= 1) t += i; return t;",
      "var i, t; t = 0; for (i = 0; i != 10; i += 2.5) t += i; return t * 100 + i;",
      "var i, t; t = 0; for (i = 0; i == 0; i += 1) t += 1; return t * 100 + i;",
      "var a, i, j, t; t = 0; for (i = 0; i < 30; i += 1) for (j = 0; j < 9000; j += 700) a[j] = i + j; "
      "return a[8400] + a[700];",
      // the array shared with another variable, or left with none but its writer
      "var a, b, i; for (i = 0; i < 10; i += 1) a[i] = i; b = a; for (i = 0; i < 10; i += 1) b[i] = i * 3; "
      "return a[9] * 1000 + b[9];",
      "var a, b, i; for (i = 0; i < 10; i += 1) a[i] = i; b = a; for (i = 0; i < 10; i += 1) a[i] = i * 3; "
      "return a[9] * 1000 + b[9];",
      "var a, b, c, i; a[0] = 1; b = a; a = 0; for (i = 0; i < 10; i += 1) b[i] = i * 2; c = b; "
      "for (i = 0; i < 10; i += 1) b[i] = i; return c[9] * 100 + b[9];",
      "var a, b, i; a[0] = 1; b = a; for (i = 0; i < 40000; i += 1000) b[i] = i; return a[0] * 100000 + b[39000];",
  };
  for (const char* program : programs) ExpectAgree(program);
  // No not runs before the branch of `if (!a[i])`, alone or in the loop's run.
  VMPlan_SetEnabled(true);
  for (const char* program : {programs[0], programs[1]}) {
    int32_t size = 0;
    const auto plan = PlanOfProgram(program, &size);
    ASSERT_TRUE(plan);
    int nots = 0, steps = 0;
    for (const VMExprOp* o : ExpressionStepsOf(*plan, size)) {
      ++steps;
      for (; o->code != kExDone && o->code != kExBranch && o->code != kExStore && o->code != kExPush &&
             (o->code < kExLoopR || o->code > kExLoopRLast); ++o) {
        nots += o->code == kExBNot;
      }
    }
    EXPECT_GT(steps, 0) << program;
    EXPECT_EQ(nots, 0) << program;
  }
}

// A built-in with a pure form inside another call's arguments is an op of the
// statement's expression: its container destroyed or of another kind halfway,
// a text where the other call's result was a real, a taking built-in that must
// not run twice when a guard fails after it, the error at the statement's line.
TEST_F(VMSteps, PureCallsInsideAnotherCallAgree) {
  InitDSFunctions();
  const char* const programs[] = {
      "var l, i, b, r; l = ds_list_create(); r = 0; for (i = 0; i < 8; i += 1) { ds_list_add(l, i * 2); "
      "b = ds_list_find_value(l, ds_list_size(l) - 1); r += b; if (i == 5) ds_list_add(l, \"t\"); } return r;",
      "var l, i, r; l = ds_list_create(); r = \"\"; for (i = 0; i < 6; i += 1) { ds_list_add(l, i); ds_list_add(l, \"u\" + string(i)); "
      "ds_list_delete(l, ds_list_size(l) - 1 - (i mod 2)); r += string(ds_list_size(l)); } ds_list_destroy(l); return r;",
      // the list destroyed, then an id of another kind, then a text id
      "var l, q, i, r; l = ds_list_create(); q = ds_queue_create(); r = 0; ds_list_add(l, 3); "
      "for (i = 0; i < 6; i += 1) { if (i == 2) ds_list_destroy(l); if (i == 4) l = q; if (i == 5) l = \"0\"; "
      "r += ds_list_find_value(l, ds_list_size(l) - 1) + 1; } return r;",
      // dequeued values of each kind, each taken once
      "var q, l, i, r; q = ds_queue_create(); l = ds_list_create(); for (i = 0; i < 6; i += 1) { ds_queue_enqueue(q, i); "
      "if (i mod 3 == 0) ds_queue_enqueue(q, \"s\" + string(i)); } r = \"\"; for (i = 0; i < 10; i += 1) "
      "{ ds_list_add(l, ds_queue_dequeue(q)); r += string(ds_list_find_value(l, ds_list_size(l) - 1)); } "
      "r += string(ds_queue_size(q)); ds_list_destroy(l); ds_queue_destroy(q); return r;",
      "var g, s, i, r; g = ds_grid_create(3, 3); s = ds_stack_create(); r = 0; for (i = 0; i < 9; i += 1) "
      "{ ds_grid_set(g, i mod 3, i div 3, i); ds_stack_push(s, i); r += ds_grid_get(g, ds_stack_size(s) mod 3, 1) * "
      "ds_grid_get(g, 2, ds_stack_pop(s) mod 3); } ds_grid_destroy(g); ds_stack_destroy(s); return r;",
  };
  for (const char* p : programs) ExpectAgreeAndKeepNoBlocks(p);
  ExpectErrorHolds("var l, b; l = ds_list_create(); ds_list_destroy(l);\nb = ds_list_find_value(l, ds_list_size(l) - 1);\n"
                   "return b;",
                   {"Data structure with index does not exist.", "line 2"});
  // The statement is one expression step.
  VMPlan_SetEnabled(true);
  int32_t size = 0;
  const auto plan = PlanOfProgram("var l, b; l = ds_list_create(); b = ds_list_find_value(l, ds_list_size(l) - 1); "
                                  "return b;", &size);
  ASSERT_TRUE(plan);
  int expressions = 0;
  for (int32_t pc = 0; pc <= size; pc += 4) expressions += plan->StepAt(pc).kind == kStepExpr;
  EXPECT_EQ(expressions, 1);
}

// Built-ins called by loops whose locals are in registers: one that runs no code is called with the locals
// left there, one that runs code with them written back; whatever reads them by name meanwhile (a report of
// an error inside the built-in, the built-in itself) sees them as the steps leave them.
namespace {

// The local t of the running code, read by name.
double LocalT(double x) {
  const VariableNode* n = VM_Locals(VM_CurrentFrame)->Find(VariableName_Lookup("t"));
  return n ? n->value.Real() * 10 + x : -1;
}
// Runs code that reads and writes self's px.
double DoublesPx(double x) {
  CCode code("px = px * 2 + 1; return px;", false);
  EXPECT_TRUE(code.Compile("doubler"));
  ScriptValue r;
  Code_Run(VM_CurrentFrame->self, VM_CurrentFrame->self, &code, &r);
  const double out = r.Real() + x;
  ScriptValue_Free(&r);
  return out;
}

}  // namespace

TEST_F(VMSteps, LoopsCallingBuiltInsKeepTheirLocalsInRegistersAndShowThemWhenRead) {
  InitDSFunctions();
  static const NamedBuiltin kReaders[] = {Bind<LocalT>("local_t")};
  static const NamedBuiltin kRunners[] = {Bind<DoublesPx>("doubles_px")};
  BuiltinFamily_Register(kReaders, true);
  BuiltinFamily_Register(kRunners);
  const LoopCase cases[] = {
      // read by name inside a built-in that runs no code
      {"var i, t, u; t = 0; u = 0; for (i = 0; i < 9; i += 1) { t = t + i * 2; u = u + local_t(i); } return u * 1000 + t;", true},
      // a built-in whose code writes self's variable the loop reads
      {"var i, t; px = 1; t = 0; for (i = 0; i < 6; i += 1) { t = t * 0.5 + doubles_px(i) + px * i; } return t * 1000 + px;", true},
      // a built-in that runs code, then one that reads the running code's locals, in one expression and after
      {"var i, t, u; px = 1; t = 0; u = 0; for (i = 0; i < 5; i += 1) { t = t + i; u = u + doubles_px(i) + local_t(i); "
       "doubles_px(0); u = u + local_t(1); } return u * 1000 + px;", true},
      // a local passed and changed each round; a grid destroyed half way, reported inside the built-in
      {"var g, i, j, t; g = ds_grid_create(4, 4); ds_grid_set(g, 2, 3, 5); t = 0; j = 0;\nfor (i = 0; i < 9; i += 1) {\n"
       "j = (j + 3) mod 4;\nif (i == 5) ds_grid_destroy(g);\nt = t * 2 + ds_grid_get(g, 2, j) + j;\n}\nreturn t;", true},
      // left by break and return in the middle of a round
      {"var g, i, t; g = ds_grid_create(4, 4); ds_grid_set(g, 1, 1, 3); t = 0; for (i = 0; i < 50; i += 1) { "
       "t = t + ds_grid_get(g, i mod 4, 1) + 1; if (t > 20) break; t = t + i; } ds_grid_destroy(g); return t * 100 + i;", true},
      {"var g, i, t; g = ds_grid_create(4, 4); ds_grid_set(g, 1, 1, 3); t = 0; for (i = 0; i < 50; i += 1) { "
       "t = t + ds_grid_get(g, i mod 4, 1) + 1; if (t > 20) return t * 100 + i; t = t + i; } return -1;", false},
      // values that are no reals met in a local the loop keeps: a text, an array, NaN from the grid
      {"var g, i, t, k; g = ds_grid_create(4, 1); ds_grid_set(g, 2, 0, \"s\"); t = 0; k = 0; for (i = 0; i < 4; i += 1) { "
       "k = ds_grid_get(g, i, 0); t = t + i; } ds_grid_destroy(g); return string(k) + string(t);", true},
      {"var g, i, t, a; a[2] = 1; g = ds_grid_create(4, 1); ds_grid_set(g, 1, 0, a); t = 0; for (i = 0; i < 4; i += 1) { "
       "t = t + ds_grid_get(g, i, 0) * 2; } ds_grid_destroy(g); return t;", true},
      {"var g, i, t, n; n = 0; g = ds_grid_create(4, 1); ds_grid_set(g, 1, 0, sqrt(n) / n); t = 0; for (i = 0; i < 4; i += 1) { "
       "t = t + ds_grid_get(g, i, 0) * 2; } ds_grid_destroy(g); return t;", true},
      // built-ins with pure forms, one reporting a negative number from the fourth round on
      {"var i, t, u; t = 0; u = 3;\nfor (i = 0; i < 9; i += 1) {\nu = u - 1;\nt = t + sqrt(u) * 2 + abs(u);\n}\nreturn t;", true},
      {"var i, t; t = 0; for (i = 0; i < 50; i += 1) { t += floor(i / 3) + sqrt(i); } return t;", true},
  };
  ExpectLoopsAgree(cases);
  // Anything reported inside the built-in lists the locals as the generic run has them then.
  const std::string t = "\nt(" + std::to_string(VariableName_Lookup("t")) + ") = ";
  for (const auto& [c, first] : {std::pair{cases[3], t + "156\n"}, std::pair{cases[9], t + "7.828427\n"}}) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStdout();
    Run(c.text, false);
    const std::string genericDump = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    Run(c.text, true);
    const std::string plannedDump = testing::internal::GetCapturedStdout();
    EXPECT_EQ(plannedDump, genericDump);
    EXPECT_NE(plannedDump.find(first), std::string::npos) << plannedDump;
  }
  ExpectBothGive(cases[0].text.c_str(), 2436072);
  ExpectBothGive(cases[1].text.c_str(), 965283.25);
}
