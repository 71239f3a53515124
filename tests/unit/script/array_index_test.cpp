// Element indices that no element has: huge, negative, NaN, and index pairs
// whose row * 32000 + column leaves the int32 range. Each executor (the tree
// interpreter, the machine's generic handlers and its planned steps) reports
// them as out of range; none wraps them onto another element.
#include <gtest/gtest.h>

#include "unit/world_reset.h"

#include <string>

#include "core/instances.h"
#include "script/builtins_math.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/errors.h"
#include "script/value.h"
#include "script/vm.h"
#include "script/vm_plan.h"

namespace {

enum class Executor { kTree, kGeneric, kPlanned };

const char* Name(Executor e) {
  return e == Executor::kTree ? "tree" : e == Executor::kGeneric ? "generic" : "planned";
}

class ArrayIndex : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    InitMathFunctions();
    VM_Init();
  }
  void TearDown() override {
    g_UseVM = true;
    VMPlan_SetEnabled(true);
    WorldTest::TearDown();
  }

  struct Outcome {
    double result = 0;
    std::string error;
  };

  Outcome Run(const std::string& text, Executor e) {
    g_UseVM = e != Executor::kTree;
    VMPlan_SetEnabled(e == Executor::kPlanned);
    CCode code(text, false);
    EXPECT_TRUE(code.Compile("index")) << text << "\n" << Code_PendingErrorText();
    Error_ResetForTests();
    Outcome out;
    ScriptValue result;
    Code_Run(&self_, &self_, &code, &result);
    if (Error_Occurred()) out.error = Error_LastText();
    if (Code_HasPendingError()) out.error += Code_PendingErrorText();
    Code_ClearPendingError();
    out.result = result.Real();
    ScriptValue_Free(&result);
    return out;
  }

  CObjInstance self_{0, 0, 100001, -1, false};
};

// A NaN no constant folding can see: infinity less itself.
#define TW_NAN "n = 100000000000000000000; n = n * n; n = n * n; n = n * n; n = n * n; n = n - n; "

TEST_F(ArrayIndex, IndicesNoElementHasAreOutOfRangeEverywhere) {
  constexpr const char* kPush = "Push :: Execution Error - Variable Index [";
  constexpr const char* kPop = "Pop :: Execution Error - Variable index out of range ";
  constexpr const char* kBig = "Array index >= 32000";
  constexpr const char* kNegative = "Negative array index";
  struct Case {
    const char* text;  // run after a[0] = 7, with a the instance's own
    const char* machine;
    const char* tree;
  };
  const Case cases[] = {
      // Writes: nothing lands anywhere.
      {"a[10000000000] = 5;", kPop, kBig},  // 2^32 * 2 + 1410065408
      {"i = 10000000000; a[i] = 5;", kPop, kBig},
      {"i = 2147483648; a[i] = 5;", kPop, kBig},
      {"i = -10000000000; a[i] = 5;", kPop, kNegative},
      {TW_NAN "a[n] = 5;", kPop, kBig},
      {"i = 200000; a[i, 0] = 5;", kPop, kBig},      // row * 32000 past 2^32
      {"i = -10000000000; a[i, 5] = 5;", kPop, kNegative},  // the saturated row * 32000 wraps to 0
      {"i = 0; j = 10000000000; a[i, j] = 5;", kPop, kBig},
      {"i = 67108; j = 27648; a[i, j] = 5;", kPop, kBig},  // one past 2^31 - 1
      {TW_NAN "a[n, 0] = 5;", kPop, kBig},
      {TW_NAN "a[0, n] = 5;", kPop, kBig},
      {"i = 4294967296; a[i] += 1;", kPush, kBig},
      // Reads: none finds element 0.
      {"return a[4294967296];", kPush, kBig},
      {"i = 4294967296; return a[i];", kPush, kBig},
      {TW_NAN "return a[n];", kPush, kBig},
      {"i = -10000000000; return a[i, 0];", kPush, kNegative},
      {TW_NAN "return a[n, 0];", kPush, kBig},
      // Loops over local arrays, which run as a whole where they can.
      {"var b, k, m, n; b[0] = 7; " TW_NAN "m = 0; for (k = 0; k < 2; k += 1) m += b[n * k]; return m;", kPush,
       kBig},
      {"var b, k, m; b[0] = 7; m = 0; for (k = 1; k < 3; k += 1) m += b[k * 4294967296]; return m;", kPush, kBig},
      {"var b, k, n; b[0] = 1; " TW_NAN "for (k = 0; k < 2; k += 1) b[n * k] = 7; return b[0];", kPop, kBig},
  };
  for (const Executor e : {Executor::kTree, Executor::kGeneric, Executor::kPlanned}) {
    for (const Case& c : cases) {
      const std::string where = std::string(Name(e)) + ": " + c.text;
      Run("a = 0; a[0] = 7;", e);
      const Outcome o = Run(c.text, e);
      EXPECT_NE(o.error.find(e == Executor::kTree ? c.tree : c.machine), std::string::npos) << where << "\n"
                                                                                            << o.error;
      EXPECT_NE(o.result, 7) << where;
      // The array is as it was.
      const Outcome shape = Run("return array_height_2d(a) * 100000 + array_length_1d(a) * 10 + a[0];", e);
      EXPECT_EQ(shape.result, 100017) << where;
      EXPECT_EQ(shape.error, "") << where;
    }
  }
}

TEST_F(ArrayIndex, IndicesAtTheEdgesStillAddress) {
  struct Case {
    const char* text;
    double result;
  };
  const Case cases[] = {
      {"a = 0; a[3] = 5; i = 3.9; return a[i];", 5},
      {"a = 0; a[0, 31999] = 5; i = 0; j = 31999; return a[i, j];", 5},
      {"a = 0; a[2, 1] = 5; i = 2; return a[i, 1] + array_length_2d(a, 2) * 10;", 25},
      {"a = 0; a[0] = 1; " TW_NAN "return array_length_2d(a, n) + array_length_2d(a, 10000000000) * 10;", 0},
  };
  for (const Executor e : {Executor::kTree, Executor::kGeneric, Executor::kPlanned}) {
    for (const Case& c : cases) {
      const Outcome o = Run(c.text, e);
      EXPECT_EQ(o.error, "") << Name(e) << ": " << c.text;
      EXPECT_EQ(o.result, c.result) << Name(e) << ": " << c.text;
    }
  }
}

}  // namespace
