// String comparisons and switches on strings: the planned steps against
// the generic handlers, and the results the language gives.
#include <gtest/gtest.h>

#include "unit/world_reset.h"

#include <string>
#include <vector>

#include "core/instances.h"
#include "script/builtins_math.h"
#include "script/builtins_string.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/errors.h"
#include "script/memory_manager.h"
#include "script/value.h"
#include "script/vm.h"
#include "script/vm_plan.h"
#include "script/vm_verify.h"
#include "unit/script/plan_of.h"

namespace {

class VMStrings : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    InitMathFunctions();
    InitStringFunctions();
  }
  void TearDown() override {
    VMPlan_SetEnabled(true);
    WorldTest::TearDown();
  }

  // The result as "s:text", "r:number" or "error: text", and the blocks
  // the run left behind.
  std::string Run(const std::string& text, bool planned, int* leaked = nullptr) {
    VMPlan_SetEnabled(planned);
    CCode code(text, false);
    EXPECT_TRUE(code.Compile("run")) << text << "\n" << Code_PendingErrorText();
    Error_ResetForTests();
    const uint32_t before = MemoryManager::LiveBlocks();
    ScriptValue result;
    Code_Run(&self_, &self_, &code, &result);
    std::string shown = result.IsString() ? std::string("s:") + result.Text()
                        : result.IsReal() ? "r:" + std::to_string(result.Real())
                                          : std::string("other");
    if (Error_Occurred()) shown = std::string("error: ") + Error_LastText();
    ScriptValue_Free(&result);
    if (leaked) *leaked = int(MemoryManager::LiveBlocks()) - int(before);
    VMPlan_SetEnabled(true);
    return shown;
  }

  // Planned and generic runs agree in result, error and blocks left; the
  // planned result is returned.
  std::string Same(const std::string& text) {
    int leakedPlanned = 0, leakedGeneric = 0;
    const std::string generic = Run(text, false, &leakedGeneric);
    const std::string planned = Run(text, true, &leakedPlanned);
    EXPECT_EQ(planned, generic) << text;
    EXPECT_EQ(leakedPlanned, leakedGeneric) << text;
    return planned;
  }

  static std::vector<VMStepKind> Kinds(const std::string& text) {
    int32_t size = 0;
    const auto plan = PlanOfProgram(text, &size);
    std::vector<VMStepKind> kinds;
    for (int32_t pc = 0; plan && pc <= size; pc += 4) kinds.push_back(plan->StepAt(pc).kind);
    return kinds;
  }
  static int Count(const std::vector<VMStepKind>& kinds, VMStepKind kind) {
    int n = 0;
    for (VMStepKind k : kinds) n += k == kind;
    return n;
  }

  CObjInstance self_{0, 0, 100001, -1, false};
};

// Values compared: the constant's own block, texts made at run time (equal
// and not), prefixes, the empty text, non-ASCII, a number, an undefined
// variable, an element.
const char* const kValues[] = {
    "'+'", "''", "'ab'", "'abc'", "'ab\u00e9'", "'\u00e9'", "string_upper('ab')", "string_lower('AB') + 'c'",
    "string_copy('xab', 2, 0)", "3", "nothing", "a[0]",
};
const char* const kConstants[] = {"'+'", "''", "'ab'", "'abd'", "'AB'", "'\u00e9'", "'ab\u00e9'"};

TEST_F(VMStrings, ComparisonsWithAConstantMatchTheGenericHandlers) {
  const char* ops[] = {"==", "!=", "<", "<=", ">", ">="};
  for (const char* v : kValues) {
    for (const char* k : kConstants) {
      for (const char* op : ops) {
        const std::string head = std::string("var t, n, a; a[0] = 'ab'; t = ") + v + "; n = 0; ";
        // Into a branch, onto the stack, and with the value on the stack.
        Same(head + "if (t " + op + " " + k + ") n = 1; return n;");
        Same(head + "n = (t " + op + " " + k + "); return n;");
        Same(head + "if (string(t) " + op + " " + k + ") n = 1; return n;");
        // Joined with the truth below by && || ^^, into a branch and onto the stack; two string values too.
        Same(head + "if (n == 0 && t " + op + " " + k + " || t == 'ab') n = 1; return n;");
        Same(head + "n = (t " + op + " " + k + ") ^^ (n < 1); return n;");
        Same(head + "var u; u = " + k + "; if (n == 0 || t " + op + " u && u " + op + " t) n = 1; return n;");
      }
    }
  }
}

// Whole conditions of text comparisons are one expression step (kExText), their guard handing a value that is
// no string to the generic handlers: chains of && || ! with the constant on either side, in a loop whose locals
// go round in registers, the compared variable written earlier in the same run.
TEST_F(VMStrings, TextComparisonsInsideExpressionsMatchTheGenericHandlers) {
  const char* const programs[] = {
      "if (t == '+' || t == '-' || t == '' || t == 'ab\u00e9') n = 1; return n;",
      "if ((t >= 'a' && t <= 'b') || t < '\u00e9' && !(t != 'ab')) n = 1; return n;",
      "if ('ab' > t || '' == t || '\u00e9' <= t) n = 2; return n;",
      "n = (t == 'ab') + (t > 'a') * 2 + ('ab' >= t) * 4 - (t != '') * 8; return n;",
      "var i; for (i = 0; i < 4; i += 1) { if (t == 'ab' || t == '+' || i == 2) n += i; } return n;",
      "var i; for (i = 0; i < 3; i += 1) { n += 1; if (t != 'ab' && t != '' && n > 1) n += 10; } return n;",
      "var i, c; c = t; for (i = 0; i < 3; i += 1) { c = i; if (c == 1 || i > 1) n += 1; c = 'ab'; if (c == 'ab' && i < 9) n += 2; } return n;",
      "var i; i = 0; while (i < 3 && t != '+' && t != 'abd') { i += 1; n += 2; } return n + i;",
  };
  for (const char* v : kValues) {
    for (const char* program : programs) {
      Same(std::string("var t, n, a; a[0] = 'ab'; t = ") + v + "; n = 0; " + program);
    }
  }
  Same("var n; if (nothing == 'a' || nothing == 'b') n = 1; return n;");
  int32_t size = 0;
  const auto plan = PlanOfProgram("var c, n; c = 'x'; if (c == ' ' || c == ',' || c < '0') n = 1; return n;", &size);
  ASSERT_TRUE(plan);
  const auto steps = ExpressionStepsOf(*plan, size);
  ASSERT_EQ(steps.size(), 1u);
  int texts = 0;
  for (const VMExprOp* op = steps[0]; op->code != kExBranch; ++op) texts += op->code == kExText;
  EXPECT_EQ(texts, 3);
}

// A chain comparing one variable reads it once, and a truth that decides the join skips the compares after it;
// a compare of another variable in the chain still reads and checks its own (its error when it is no string).
TEST_F(VMStrings, ChainsOnOneVariableMatchTheGenericHandlers) {
  const char* const programs[] = {
      "if (t == 'ab' || t == '+' || u == 'x') n = 1; return n;",
      "if (t != 'ab' && t != '' && u != 'x') n = 1; return n;",
      "if ((u == 'ab' && t == '+') || t == 'ab' || t < 'b') n = 1; return n;",
      "if (t == '+' && t == 'ab' || t == '' && u > 'a') n = 1; return n;",
      "n = (t == 'ab' || t == '') + (u != '+' && u != 'ab') * 2; return n;",
  };
  const char* const others[] = {"'ab'", "'x'", "3", "nothing"};
  for (const char* v : kValues) {
    for (const char* w : others) {
      for (const char* program : programs) {
        Same(std::string("var t, u, n, a; a[0] = 'ab'; t = ") + v + "; u = " + w + "; n = 0; " + program);
      }
    }
  }
  int32_t size = 0;
  const auto plan = PlanOfProgram("var c, d, n; c = 'x'; d = c; if (c == ' ' || c == ',' || d == '' || d == 'a' && c == 'x') n = 1; return n;", &size);
  ASSERT_TRUE(plan);
  const auto steps = ExpressionStepsOf(*plan, size);
  ASSERT_EQ(steps.size(), 1u);
  std::string reads;
  for (const VMExprOp* op = steps[0]; op->code != kExBranch; ++op) {
    if (op->code == kExText) reads += op->rowOffset ? '-' : 'r';
  }
  EXPECT_EQ(reads, "r-r-r");
}

// Self's variables read by slot, and an argument the run was not given.
TEST_F(VMStrings, TextComparisonsOfInstanceVariablesMatchTheGenericHandlers) {
  for (const char* v : kValues) {
    const std::string head = std::string("var t, n, a, i; a[0] = 'ab'; t = ") + v + "; n = 0; tx = t; ";
    Same(head + "for (i = 0; i < 2; i += 1) if (tx == 'ab' || tx <= '+' || !(tx != '')) n += 1; tx = 0; return n;");
  }
  Same("var n; if (argument0 == 'a' || argument0 != '') n = 1; return n;");
}

TEST_F(VMStrings, ComparisonResultsAreByteOrder) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"var t; t = 'ab'; return (t == 'ab') + (t < 'abc') * 2 + (t > 'a') * 4 + (t != '') * 8;", "r:15.000000"},
      {"var t; t = string_upper('ab'); return (t == 'AB') + (t == 'ABC') * 2 + (t >= 'AB') * 4;", "r:5.000000"},
      // A text's bytes order as unsigned: the é's lead byte is above any ASCII one.
      {"var t; t = '\u00e9'; return (t > 'z') + (t == '\u00e9') * 2;", "r:3.000000"},
      {"var t; t = ''; return (t == '') + (t < 'a') * 2;", "r:3.000000"},
      {"var t; t = 3; return t == 'a';", "error: "},
  };
  for (const Case& c : cases) {
    const std::string got = Same(c.text);
    EXPECT_EQ(got.substr(0, std::string(c.result).size()), c.result) << c.text;
  }
}

TEST_F(VMStrings, SwitchesOnStringsMatchTheGenericHandlers) {
  for (const char* v : kValues) {
    const std::string head = std::string("var t, n, a; a[0] = 'ab'; t = ") + v + "; n = 0; ";
    Same(head +
         "switch (t) { case '+': n = 1; break; case '': n = 2; break; case 'ab': n = 3; break;"
         " case 'ab\u00e9': n = 4; break; case '\u00e9': n = 5; break; default: n = 6; } return n;");
    // No default; a case falling through; a number case among the texts.
    Same(head + "switch (t) { case 'abd': n = 1; case 'ab': n += 2; break; case 3: n = 7; } return n;");
    // The switched value read inside the cases, and in a loop of switches.
    Same(head + "var i, s; s = ''; for (i = 0; i < 3; i += 1) { switch (t) { case 'ab': s += t; break;"
                " case '': s += '-'; break; default: s += string(i); } } return s;");
  }
  EXPECT_EQ(Same("var t, n; t = string_lower('AB'); switch (t) { case 'a': n = 1; break; case 'ab': n = 2; break; }"
                 " return n;"),
            "r:2.000000");
}

TEST_F(VMStrings, ASwitchCaseOnAStringConstantComparesWithoutACopy) {
  // Each case's dup, push and compare are one step, a case on a number too
  // (and its push and compare another, where the case runs after a fallback).
  const std::vector<VMStepKind> kinds =
      Kinds("var t, n; t = 'b'; switch (t) { case 'a': n = 1; break; case 'b': n = 2; break; } return n;");
  EXPECT_EQ(Count(kinds, kStepTextCompare), 4);
  const std::vector<VMStepKind> mixed =
      Kinds("var t, n; t = 'b'; switch (t) { case 1: n = 1; break; case 'b': n = 2; } return n;");
  EXPECT_EQ(Count(mixed, kStepTextCompare), 3);
  EXPECT_EQ(Count(mixed, VMStepKind(kStepArith + VMArithForm(kDestBranch, kOpSeq))), 1);
}

// String constants pushed as their kept blocks: written to variables,
// appended to, copied and changed, compared, keyed and joined; the planned
// push against the generic one, in results and blocks left. A constant
// changed in place by any writer would show in the later uses of it.
TEST_F(VMStrings, PushedStringConstantsMatchTheGenericPushAndStayAsWritten) {
  const char* const programs[] = {
      "var s; s = 'abc'; s += 'd'; return s + 'abc';",
      "var s, t; s = 'x'; t = s; t += 'y'; s += 'z'; return s + t + 'x';",
      "var s, i; s = ''; for (i = 0; i < 40; i += 1) s += 'ab'; return s + string(string_length('ab'));",
      "var s, i; s = '\u00e9'; for (i = 0; i < 3; i += 1) s += '\u00e9'; return string(string_length(s)) + s + '\u00e9';",
      "var s; s = ''; s += ''; return s + '|';",
      "var k; k = 'key'; k += ''; return string_replace_all('key' + k, 'k', 'K') + string_upper('key') + 'key';",
      "var a; a[0] = 'p'; a[1] = 'p'; a[0] += 'q'; return a[0] + a[1] + 'p';",
      "var s; s = 'abc'; s = string_set_byte_at(s, 1, 65); return s + 'abc';",
      "var s; s = 'n'; return s + nothing;",
      "var s; s = 'w'; return s + 1;",
      "var s; s = 'abc'; return string_char_at(s, 10) + string_char_at('abc', 2) + 'abc';",
  };
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    Same(program);
  }
  EXPECT_EQ(Same("var s, t; s = 'x'; t = s; t += 'y'; s += 'z'; return s + t + 'x';"), "s:xzxyx");
  EXPECT_EQ(Same("var s; s = 'abc'; s = string_set_byte_at(s, 1, 65); return s + 'abc';"), "s:Abcabc");
}

}  // namespace

// A step standing in front of another (an append, a call with arithmetic
// joined) that cannot run hands over to the step it stands for, and when
// that one cannot run either, the generic handler runs at the front step's
// position: errors name the line of the front step, and what the run
// leaves matches the generic run.
TEST_F(VMStrings, StepsBehindAnotherFallBackAtItsPosition) {
  const char* const programs[] = {
      // append, the variable holding a real: the add behind it meets a string
      "var s;\ns = 1;\ns += 'x';\nreturn s;",
      "var s;\ns = 1;\ns = s + 'x';\nreturn s;",
      "var s;\ns = 2;\ns += string(3);\nreturn s;",
      "var s, a;\na[0] = 1;\ns = a;\ns += 'x';\nreturn s;",
      // the variable undefined, then holding nothing to append to
      "var s;\ns += 'x';\nreturn s;",
      "var s;\ns = nothing;\ns = s + 'x';\nreturn s;",
      // a call with arithmetic joined: its operand a string, undefined, an array
      "var a;\na = 'x';\nreturn sqrt(a / 4);",
      "var a;\na = 'x';\nreturn max(a / 4, 1);",
      "var a;\nreturn sqrt(a - 1);",
      "var a, b;\nb[0] = 2;\na = b;\nreturn sqrt(a * 2);",
      // the plain ways, for contrast
      "var s;\ns = 'a';\ns += 'x';\ns = s + string(4);\nreturn s;",
      "var a;\na = 16;\nreturn sqrt(a / 4) + max(a / 4, 1);",
  };
  int fronts = 0, errors = 0;
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    errors += Same(program).rfind("error", 0) == 0;
    for (VMStepKind k : Kinds(program)) {
      fronts += k == kStepAppendPush || k == kStepAppendAdd || k == kStepAppendText || k == kStepCallReal;
    }
  }
  EXPECT_GE(fronts, 8);
  EXPECT_GE(errors, 6);
}
