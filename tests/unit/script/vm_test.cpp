// The bytecode machine on assembled programs: every instruction class, every
// type pair of the arithmetic, the errors, the end of a run and its stack.
#include "script/vm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "code_fixture.h"
#include "core/code_chunks.h"
#include "core/game_data.h"
#include "pack.h"
#include "script/codegen.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/memory_manager.h"
#include "script/value.h"
#include "script/variable_names.h"
#include "script/variables.h"
#include "script/vm_plan.h"
#include "script/vm_verify.h"
#include "unit/world_reset.h"

namespace {

// Adds its real arguments; the machine passes argument 0 on top.
void TestSum(ScriptValue* result, CObjInstance*, CObjInstance*, int argc, ScriptValue* args) {
  double sum = 0;
  // Argument i is weighted by i + 1, so the sum shows the order in which arguments arrive: 10 and
  // 3 give 10 * 1 + 3 * 2 = 16, while the same two swapped would give 23.
  for (int i = 0; i < argc; ++i) sum += args[i].Real() * (i + 1);
  result->real = sum;
}

// Runs the code record named "inner" from inside a run, as a built-in that
// executes an event would.
int g_nestedRuns = 0;
// Executes record 0 again. Its test puts there the very program that makes this call, so the
// recursion has no end of its own and goes on until the machine refuses a deeper run. Self, other
// and the result are all null here, so the nested run's value goes nowhere.
void TestNest(ScriptValue*, CObjInstance*, CObjInstance*, int, ScriptValue*) {
  // Counted before the run is tried, so the call whose run is refused counts as well.
  ++g_nestedRuns;
  const CodeRecord* rec = Code_GetRecord(0);
  VM_Execute("nest", nullptr, nullptr, rec->code.get(), nullptr, nullptr, nullptr);
}

// Shared by CountPump and QuitAtSecondPump. A test that reads it, or depends on which pump is the
// second, sets it to 0 first.
int g_pumps = 0;
bool CountPump() {
  // Returning true lets the run go on; QuitAtSecondPump shows that false ends it.
  ++g_pumps;
  return true;
}

// Fixture for programs written as assembler text. Load turns a description into code records, Run
// executes record 0 and reports the error text, and result_ and leaked_ hold what the last run
// produced. Both stay readable until the next Run, so a test checks them in between.
class VM : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Set afresh for each test because some tests change this global. The value matters to the
    // tables: 0.30000000000000004 and 0.3 are about 5.6e-17 apart, which is inside 1e-16 and
    // therefore equal.
    g_MathEpsilon = 1e-16;
    // Registered under names the assembled programs call. The sum takes any argument count because
    // the tests call it with one argument and with two.
    FunctionRegistry_Add("tw_vm_sum", TestSum, kAnyArgCount);
    FunctionRegistry_Add("tw_vm_nest", TestNest, 0);
  }
  // The result and the code records are given up before the base class takes the world down, the
  // reverse of the order in which they came to be.
  void TearDown() override {
    ScriptValue_Free(&result_);
    Code_Clear();
    WorldTest::TearDown();
  }

  // The load of the code chunks, as the chunk walk does it; "" or the error.
  std::string Load(const std::string& description) {
    std::string error;
    // The file is kept in a member so that it outlives this call; the next Load replaces it. A
    // null file means the load was refused, and the error text is then what the caller gets.
    file_ = fixture::LoadCode(description, &error);
    if (!file_) return error;
    return "";
  }

  // Loads one record "main" with these lines and runs it. Returns the error
  // message reported ("" when none); leaked_ counts engine blocks the run
  // left behind, beyond the result's own.
  std::string Run(const std::string& lines, const std::string& more = "") {
    // The lines become record 0, which is the record executed below. Further records can be given
    // through more, and the other chunks follow empty.
    const std::string loadError =
        Load("CODE \"main\"\n" + lines + "\nEND\n" + more + "VARI\nFUNC\nSTRG\n");
    // The prefix keeps a refused load from passing for a message of the run itself.
    if (!loadError.empty()) return "load: " + loadError;
    // Clears the error of an earlier run, so that Error_Occurred below speaks of this run alone.
    Error_ResetForTests();
    // Taken after the load, so blocks the load itself allocates are not counted. A text still in
    // result_ from an earlier run is counted here, which is why Check frees the result before it
    // calls Run.
    const uint32_t before = MemoryManager::LiveBlocks();
    VM_Execute("main", nullptr, nullptr, Code_GetRecord(0)->code.get(), &result_, nullptr, nullptr);
    // A constant's text is pinned, outside the totals.
    const bool counted = result_.IsString() && result_.text &&
                         MemoryManager::Header(result_.text)->holders != MemoryManager::kPinned;
    // A text built by the run is the result's own block and is taken off: joining "ab" and "cd"
    // leaves one more block than before, and 1 - 1 = 0. A pinned constant returned as it is adds
    // nothing to the total, so nothing is taken off for it.
    leaked_ = int(MemoryManager::LiveBlocks()) - int(before) - (counted ? 1 : 0);
    if (!Error_Occurred()) return "";
    const std::string& text = Error_LastText();
    // The message is the last line of the header, before the closing rule.
    const size_t end = text.rfind("\n" + std::string(92, '#'));
    // The message starts after the last pair of blank lines before the closing rule. Searching
    // backwards from the rule keeps earlier blank lines of the header from being taken for it.
    const size_t start = text.rfind("\n\n\n", end);
    // When the layout is not the expected one the whole text is returned, so the failing
    // comparison shows what was really reported.
    if (start == std::string::npos || end == std::string::npos) return text;
    std::string message = text.substr(start + 3, end - start - 3);
    // Cuts off the line naming the place, so tables compare the message alone. If there is no such
    // line, rfind gives npos and the message stays whole.
    return message.substr(0, message.rfind("\n at "));
  }

  std::unique_ptr<GameDataFile> file_;
  // Handed to the machine as it stands, not reset by Run. Tests use this to put in a marker value
  // and see whether the run replaced it.
  ScriptValue result_;
  // Signed, so a run that releases more blocks than it took shows as a negative number instead of
  // wrapping.
  int leaked_ = 0;
};

using Expect = std::variant<double, const char*>;
// One table row. A row with an error text still needs a result to fill the field before it; that
// 0.0 is never compared.
struct Case {
  const char* program;
  Expect result;           // a real, or the text of a string result
  const char* error = "";  // the machine's message, when the program fails
};

class VMTable : public VM {
 protected:
  // Runs every row on its own load. A wrong value or message is noted and the table goes on, but a
  // result of the wrong type leaves the function, since reading it as the expected type would mean
  // nothing.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.program);
      ScriptValue_Free(&result_);
      // No row expects -12345, so a program that fails to deliver a value cannot match by accident
      // with what the row before left.
      result_ = ScriptValue::FromReal(-12345);
      EXPECT_EQ(Run(c.program), c.error);
      EXPECT_EQ(leaked_, 0) << "engine blocks left behind";
      // A failing program has no value to compare, but its blocks have been checked above: an
      // error must release what the stack held.
      if (*c.error) continue;
      if (std::holds_alternative<double>(c.result)) {
        ASSERT_TRUE(result_.IsReal());
        // Compared exactly, without an epsilon. Expected values are therefore written as the very
        // double the program yields, such as double(0.1f) for a number that passed through a
        // float.
        EXPECT_EQ(result_.real, std::get<double>(c.result));
      } else {
        ASSERT_TRUE(result_.IsString());
        EXPECT_STREQ(result_.Text(), std::get<const char*>(c.result));
      }
    }
  }
};

// ---- Arithmetic ----------------------------------------------------------------------

TEST_F(VMTable, AddSubAndMulFollowTheirTypePairs) {
  // The first type names the top of the stack and the second the item under it: add.i.d has an int
  // on top of a double. The item below is the left operand, so 5 and 7.5 subtract to -2.5. In a
  // string product the count lies below the text, and the other order is an error; a count of 2.9
  // repeats twice, -1 not at all. For .l, -9223372036854775807 * 3 wraps to -9223372036854775805,
  // which as a double reads -9223372036854775808. Each program ends in a conversion to .v because
  // only a value becomes the result.
  Check({
      {"push.i 2\npush.i 3\nadd.i.i\nconv.i.v", 5.0},
      {"push.i 2147483647\npush.i 1\nadd.i.i\nconv.i.v", -2147483648.0},  // wraps in 32 bits
      {"push.d 1.5\npush.i 2\nadd.i.d\nconv.d.v", 3.5},
      {"push.i 2\npush.d 1.5\nadd.d.i\nconv.d.v", 3.5},
      {"push.l 4000000000\npush.i 1\nadd.i.l\nconv.l.v", 4000000001.0},
      {"push.l 9223372036854775807\npush.l 1\nadd.l.l\nconv.l.v", -9223372036854775808.0},
      {"push.l 5\npush.d 0.5\nadd.d.l\nconv.d.v", 5.5},
      {"push.d 7\nconv.d.v\npush.i 2\nadd.i.v", 9.0},
      {"push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nconv.s.v", "abcd"},
      {"push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\nadd.v.v", "ab"},
      {"push.d 1\nconv.d.v\npush.s \"b\"\nconv.s.v\nadd.v.v", 0.0, "DoAdd :: Execution Error"},
      {"push.f 1\npush.f 2\nadd.f.f\nconv.i.v", 0.0, "DoAdd :: Execution Error"},
      {"push.i 2\npush.s \"x\"\nadd.s.i\nconv.i.v", 0.0, "DoAdd :: Execution Error"},
      {"push.d 5\npush.d 7.5\nsub.d.d\nconv.d.v", -2.5},
      {"push.i -2147483648\npush.i 1\nsub.i.i\nconv.i.v", 2147483647.0},
      {"push.s \"a\"\npush.s \"b\"\nsub.s.s\nconv.s.v", 0.0, "DoSub :: Execution Engine - Cannot operate on string type"},
      {"push.d 1\nconv.d.v\npush.s \"b\"\nconv.s.v\nsub.v.v", 0.0,
       "DoSub :: Execution Engine - Cannot operate on string type"},
      {"push.b 1\npush.b 1\nsub.b.b\nconv.b.v", 0.0, "DoSub:: Execution Error"},
      {"push.d 2.5\npush.i 4\nmul.i.d\nconv.d.v", 10.0},
      {"push.l -9223372036854775807\npush.l 3\nmul.l.l\nconv.l.v", -9223372036854775808.0},
      {"push.i 3\npush.s \"ab\"\nmul.s.i\nconv.s.v", "ababab"},
      {"push.d 2.9\nconv.d.v\npush.s \"ab\"\nconv.s.v\nmul.v.v", "abab"},
      {"push.d -1\npush.s \"ab\"\nmul.s.d\nconv.s.v", ""},
      {"push.i 3\npush.s \"\"\nmul.s.i\nconv.s.v", ""},
      {"push.s \"ab\"\npush.i 3\nmul.i.s\nconv.i.v", 0.0, "DoMul :: Execution Error"},
  });
}

// The smallest int and the smallest long divided by -1 have no positive counterpart, and the
// processor's own division may trap on them; the rows pin the wrapped quotient and a remainder of
// 0.
TEST_F(VMTable, DivisionRemainderAndModuloNeverTrap) {
  // Here rem is the whole quotient and mod is the remainder. rem truncates both sides first: 7.9
  // and 2 give 7 / 2 = 3, and a divisor of 0.5 becomes 0 and counts as a division by zero. 1e300
  // saturates to 9223372036854775807 before it is divided by -1. For div on doubles a divisor of
  // 1e-11 is already refused as zero while 1e-10 still divides. Two ints divide to 3 where a value
  // holding 7 gives 3.5.
  Check({
      {"push.i 7\npush.i 2\ndiv.i.i\nconv.i.v", 3.0},
      {"push.d 7\nconv.d.v\npush.i 2\ndiv.i.v", 3.5},
      {"push.i -2147483648\npush.i -1\ndiv.i.i\nconv.i.v", -2147483648.0},
      {"push.l -9223372036854775808\npush.l -1\ndiv.l.l\nconv.l.v", -9223372036854775808.0},
      {"push.i 1\npush.i 0\ndiv.i.i\nconv.i.v", 0.0, "DoDiv :: Divide by zero"},
      {"push.d 1\npush.d 1e-11\ndiv.d.d\nconv.d.v", 0.0, "DoDiv :: Divide by zero"},
      {"push.d 1\npush.d 1e-10\ndiv.d.d\nconv.d.v", 1e10},
      {"push.d 7.9\npush.d 2\nrem.d.d\nconv.d.v", 3.0},
      {"push.d -7.9\npush.i 2\nrem.i.d\nconv.d.v", -3.0},
      {"push.d 1\npush.d 0.5\nrem.d.d\nconv.d.v", 0.0, "DoRem :: Divide by zero"},
      {"push.i -2147483648\npush.i -1\nrem.i.i\nconv.i.v", -2147483648.0},
      {"push.d 1e300\npush.d -1\nrem.d.d\nconv.d.v", -9223372036854775807.0},
      {"push.i -7\npush.i 3\nmod.i.i\nconv.i.v", -1.0},
      {"push.d 5.5\npush.i 2\nmod.i.d\nconv.d.v", 1.5},
      {"push.i 5\npush.i 0\nmod.i.i\nconv.i.v", 0.0, "DoMod :: Divide by zero"},
      {"push.i -2147483648\npush.i -1\nmod.i.i\nconv.i.v", 0.0},
      {"push.l -9223372036854775808\npush.l -1\nmod.l.l\nconv.l.v", 0.0},
      {"push.s \"a\"\npush.i 1\ndiv.i.s\nconv.i.v", 0.0, "DoDiv :: Execution Engine - Cannot operate on string type"},
      {"push.s \"a\"\npush.i 1\nrem.i.s\nconv.i.v", 0.0, "DoRem :: Execution Engine - Cannot operate on string type"},
      {"push.s \"a\"\npush.i 1\nmod.i.s\nconv.i.v", 0.0, "DoMod :: Execution Engine - Cannot operate on string type"},
      {"push.f 1\npush.f 1\ndiv.f.f\nconv.i.v", 0.0, "DoDiv :: Execution Error"},
  });
}

// C++ leaves a shift by the operand's width or more undefined, so the rows fix what such counts
// give for each type.
TEST_F(VMTable, BitwiseAndShiftsStayDefinedForEveryCount) {
  // Doubles are truncated to whole numbers first: 6.9 and 3.2 give 6 & 3 = 2. An int shifted by an
  // int or a double uses the count modulo 32, so 33 shifts by 1 and 35 by 3. With a long on either
  // side the shift is done in 64 bits: 1 by 40 gives 1099511627776, a count of 64 leaves 0, and -5
  // shifted right by 70 fills with the sign to -1. A shift with a value on one side and a long on
  // the other is an error in both orders.
  Check({
      {"push.d 6.9\npush.d 3.2\nand.d.d\nconv.d.v", 2.0},
      {"push.i 12\npush.i 10\nor.i.i\nconv.i.v", 14.0},
      {"push.l 12\npush.l 10\nxor.l.l\nconv.l.v", 6.0},
      {"push.b 1\npush.b 0\nand.b.b\nconv.b.v", 0.0},
      {"push.b 1\npush.b 0\nor.b.b\nconv.b.v", 1.0},
      {"push.b 1\npush.b 1\nxor.b.b\nconv.b.v", 0.0},
      {"push.d 1e300\npush.d 1\nand.d.d\nconv.d.v", 1.0},  // saturates, never undefined
      {"push.s \"a\"\npush.i 1\nand.i.s\nconv.i.v", 0.0, "DoAnd :: Execution Engine - Cannot operate on string type"},
      {"push.s \"a\"\npush.i 1\nor.i.s\nconv.i.v", 0.0, "DoOr :: Execution Engine - Cannot operate on string type"},
      {"push.s \"a\"\npush.i 1\nxor.i.s\nconv.i.v", 0.0, "DoXor :: Execution Engine - Cannot operate on string type"},
      {"push.i 1\npush.i 33\nshl.i.i\nconv.i.v", 2.0},
      {"push.i -8\npush.i 1\nshr.i.i\nconv.i.v", -4.0},
      {"push.i 1\npush.i 31\nshl.i.i\nconv.i.v", -2147483648.0},
      {"push.l 1\npush.l 64\nshl.l.l\nconv.l.v", 0.0},
      {"push.l -5\npush.l 70\nshr.l.l\nconv.l.v", -1.0},
      {"push.l 1\npush.i 256\nshl.i.l\nconv.l.v", 1.0},  // the count's low 8 bits
      {"push.i 1\npush.l 40\nshl.l.i\nconv.l.v", 1099511627776.0},
      {"push.d 1\npush.d 3\nshl.d.d\nconv.d.v", 8.0},
      {"push.i 1\npush.d 35\nshl.d.i\nconv.d.v", 8.0},
      {"push.d 1e300\npush.d 1e300\nshl.d.d\nconv.d.v", 0.0},
      {"push.d 1\nconv.d.v\npush.l 1\nshl.l.v", 0.0, "DoShl :: Execution Error"},
      {"push.l 1\npush.d 1\nconv.d.v\nshr.v.l", 0.0, "DoShr :: Execution Error"},
      {"push.s \"a\"\npush.i 1\nshl.i.s\nconv.i.v", 0.0, "DoShl :: Execution Engine - Cannot operate on string type"},
  });
}

// Each operation keeps the type of its operand, which is why the conversion that follows names the
// same type.
TEST_F(VMTable, NegationAndNotWorkInPlace) {
  // On numbers not is the bitwise complement of the truncated operand: 5.7 becomes 5 and then -6.
  // On a bool it is logical, 1 to 0 and 0 to 1. Negating a bool true leaves it true. The smallest
  // int negates to itself, and 1e300 saturates to 9223372036854775807 before its complement is
  // taken.
  Check({
      {"push.d 2.5\nneg.d\nconv.d.v", -2.5},
      {"push.f 2.5\nneg.f\nconv.f.v", -2.5},
      {"push.i -2147483648\nneg.i\nconv.i.v", -2147483648.0},
      {"push.l 5\nneg.l\nconv.l.v", -5.0},
      {"push.b 1\nneg.b\nconv.b.v", 1.0},
      {"push.d 3\nconv.d.v\nneg.v", -3.0},
      {"push.s \"a\"\nconv.s.v\nneg.v", 0.0, "DoNeg :: Execution Engine - Cannot operate on string type"},
      {"push.s \"a\"\nneg.s\nconv.s.v", 0.0, "DoNeg :: Execution Engine - Cannot operate on string type"},
      {"push.d 5.7\nnot.d\nconv.d.v", -6.0},
      {"push.f 5.7\nnot.f\nconv.f.v", -6.0},
      {"push.i 0\nnot.i\nconv.i.v", -1.0},
      {"push.b 1\nnot.b\nconv.b.v", 0.0},
      {"push.l 5\nnot.l\nconv.l.v", -6.0},
      {"push.b 0\nnot.b\nconv.b.v", 1.0},
      {"push.d 5.7\nconv.d.v\nnot.v", -6.0},
      {"push.s \"a\"\nnot.s\nconv.s.v", 0.0, "DoNot :: Execution Engine - Cannot operate on string type"},
      {"push.d 1e300\nnot.d\nconv.d.v", -9223372036854775808.0},
      {"push.s \"a\"\nconv.s.v\nnot.v", 0.0, "DoNot :: Execution Engine - Cannot operate on string type"},
  });
}

// The first type is the source and the second the target. Pairs that are missing from the
// machine's table, such as .v to .d or a type to itself other than .v, end in an error rather than
// passing the item through.
TEST_F(VMTable, ConversionsFollowTheirTable) {
  // Doubles out of range saturate, but a long going to an int keeps its low bits: 8589934593 is 2
  // * 4294967296 + 1 and gives 1. A string becoming a long is held to the int range. A double is
  // true above 0.5, so 0.5 itself is false. The long 9007199791611905 lies one above the midpoint
  // of two neighbouring floats and rounds up; as a double it would first lose that one, land on
  // the midpoint and then go down to the even neighbour.
  Check({
      {"push.d 2.7\nconv.d.i\nconv.i.v", 2.0},
      {"push.d 1e300\nconv.d.i\nconv.i.v", 2147483647.0},
      {"push.d -1e300\nconv.d.l\nconv.l.v", -9223372036854775808.0},
      {"push.d 0.5\nconv.d.b\nconv.b.v", 0.0},
      {"push.d 0.6\nconv.d.b\nconv.b.v", 1.0},
      {"push.d 1e300\nconv.d.s\nconv.s.v", "1e+300"},
      {"push.d 0.1\nconv.d.f\nconv.f.v", double(0.1f)},
      {"push.f 2.7\nconv.f.d\nconv.d.v", 2.0},  // truncated first
      {"push.f 2.5\nconv.f.s\nconv.s.v", "2.5"},
      {"push.i -5\nconv.i.s\nconv.s.v", "-5"},
      {"push.i -2147483648\nconv.i.s\nconv.s.v", "-2147483648"},
      {"push.i 3\nconv.i.b\nconv.b.v", 1.0},
      {"push.l 8589934593\nconv.l.i\nconv.i.v", 1.0},  // the low 32 bits
      {"push.l -9000000000\nconv.l.s\nconv.s.v", "-9000000000"},
      {"push.b 1\nconv.b.s\nconv.s.v", "true"},
      {"push.b 0\nconv.b.s\nconv.s.v", "false"},
      {"push.b 1\nconv.b.d\nconv.d.v", 1.0},
      {"push.s \"true\"\nconv.s.b\nconv.b.v", 1.0},
      {"push.s \"True\"\nconv.s.b\nconv.b.v", 0.0},
      {"push.s \"  42abc\"\nconv.s.i\nconv.i.v", 42.0},
      {"push.s \"99999999999\"\nconv.s.i\nconv.i.v", 2147483647.0},
      {"push.s \"-99999999999\"\nconv.s.l\nconv.l.v", -2147483648.0},
      {"push.s \"3.5x\"\nconv.s.d\nconv.d.v", 3.5},
      {"push.s \"x\"\nconv.s.d\nconv.d.v", 0.0},
      {"push.s \"hi\"\nconv.s.v", "hi"},
      {"push.s \"7\"\nconv.s.v\nconv.v.i\nconv.i.v", 7.0},
      {"push.d 2\nconv.d.v\nconv.v.s\nconv.s.v", "2"},
      {"push.d 2\nconv.d.v\nconv.v.v", 2.0},
      {"push.d 2\nconv.d.v\nconv.v.d\nconv.d.v", 0.0, "DoConv :: Execution Error"},
      {"push.s \"a\"\nconv.s.v\nconv.v.s\nconv.s.v", 0.0, "DoConv :: Execution Error"},
      {"push.i 1\nconv.i.i\nconv.i.v", 0.0, "DoConv :: Execution Error"},
      {"push.f 2.5\nconv.f.i\nconv.i.v", 2.0},
      {"push.f -2.5\nconv.f.l\nconv.l.v", -2.0},
      {"push.f 0.6\nconv.f.b\nconv.b.v", 1.0},
      {"push.l 5\nconv.l.f\nconv.f.v", 5.0},
      // Rounded once, straight to a float: by way of a double the tie would round down.
      {"push.l 9007199791611905\nconv.l.f\nconv.f.v", 9007200328482816.0},
      {"push.s \"0.1\"\nconv.s.f\nconv.f.v", double(0.1f)},
      {"push.i 3\nconv.i.d\nconv.d.v", 3.0},
      {"push.l 0\nconv.l.b\nconv.b.v", 0.0},
      {"push.b 1\nconv.b.f\nconv.f.v", 1.0},
      // A bool byte other than 1 converts as true.
      {"push.i 2\nconv.b.v", 1.0},
      {"push.i 2\nconv.b.i\nconv.i.v", 1.0},
      {"push.i 2\nconv.b.s\nconv.s.v", "true"},
      {"push.b 0\nconv.b.b\nconv.b.v", 0.0, "DoConv :: Execution Error"},
  });
}

// Numbers are compared through their difference, and what type that difference is taken in decides
// several of these rows.
TEST_F(VMTable, ComparisonsUseTheEpsilonAndNaNIsNeverEqual) {
  // Against a bool the difference is truncated: 1.5 - 1 = 0.5 becomes 0, hence equal. Two ints
  // wrap: -2147483648 - 1 turns into 2147483647, so the smaller one does not test as less. An int
  // against a long is compared wider: -1 and 4294967295 share their low 32 bits and yet differ.
  // Long against long has no comparison at all, though long against a value has. Texts order by
  // bytes, so "B" comes before "a".
  Check({
      {"push.d 0.30000000000000004\npush.d 0.3\nseq.d.d\nconv.b.v", 1.0},
      {"push.d 0.30000000000000004\npush.d 0.3\nsne.d.d\nconv.b.v", 0.0},
      {"push.d 0.3\npush.d 0.30000000000000004\nslt.d.d\nconv.b.v", 0.0},
      {"push.d 1\npush.d 2\nslt.d.d\nconv.b.v", 1.0},
      {"push.d 2\npush.d 2\nsle.d.d\nconv.b.v", 1.0},
      {"push.d 2\npush.i 2\nsge.i.d\nconv.b.v", 1.0},
      {"push.i 3\npush.l 2\nsgt.l.i\nconv.b.v", 1.0},
      {"push.l 2\npush.l 2\nseq.l.l\nconv.b.v", 0.0, "DoSet :: Invalid comparison type"},
      {"push.i 1\npush.b 1\nseq.b.i\nconv.b.v", 1.0},
      {"push.d 1.5\npush.b 1\nseq.b.d\nconv.b.v", 1.0},  // the difference is truncated
      {"push.d 0\npush.d 0\ndiv.d.d\nconv.d.v", 0.0, "DoDiv :: Divide by zero"},
      {"push.s \"abc\"\npush.s \"abd\"\nslt.s.s\nconv.b.v", 1.0},
      {"push.s \"B\"\npush.s \"a\"\nslt.s.s\nconv.b.v", 1.0},
      {"push.s \"\"\nconv.s.v\npush.s \"\"\nseq.s.v\nconv.b.v", 1.0},
      {"push.s \"a\"\npush.d 1\nseq.d.s\nconv.b.v", 0.0, "DoSet :: Invalid comparison type"},
      {"push.f 1\npush.f 1\nseq.f.f\nconv.b.v", 0.0, "DoSet :: Invalid comparison type"},
      {"push.l 1\npush.b 1\nseq.b.l\nconv.b.v", 0.0, "DoSet :: Invalid comparison type"},
      {"push.s \"a\"\npush.s \"a\"\nsle.s.s\nconv.b.v", 1.0},
      {"push.s \"a\"\npush.s \"a\"\nsge.s.s\nconv.b.v", 1.0},
      {"push.s \"a\"\npush.s \"a\"\nsne.s.s\nconv.b.v", 0.0},
      {"push.s \"b\"\npush.s \"a\"\nsgt.s.s\nconv.b.v", 1.0},
      {"push.s \"b\"\nconv.s.v\npush.s \"a\"\nconv.s.v\nsle.v.v\nconv.b.v", 0.0},
      {"push.d 2\nconv.d.v\npush.l 2\nseq.l.v\nconv.b.v", 1.0},
      {"push.i -1\npush.l 4294967295\nslt.l.i\nconv.b.v", 1.0},
      // Ints and bools compare as 32-bit differences, a bool by its whole byte.
      {"push.i -2147483648\npush.i 1\nslt.i.i\nconv.b.v", 0.0},
      {"push.i 2\npush.i 2\nseq.b.i\nconv.b.v", 1.0},
      {"push.d 2.5\npush.i 2\nsgt.b.d\nconv.b.v", 0.0},
  });
}

TEST_F(VM, NaNMakesEveryComparisonFalse) {
  // inf - inf is NaN, and so is the difference of anything with it.
  const char* ops[] = {"slt", "sle", "seq", "sne", "sge", "sgt"};
  // sne is in the list on purpose: unlike != in C++, it is false as well when the difference is
  // NaN, because the test asks whether the difference lies beyond the epsilon.
  for (const char* op : ops) {
    SCOPED_TRACE(op);
    ScriptValue_Free(&result_);
    // 1e308 * 1e308 overflows to infinity; two of them are subtracted, and the NaN is then
    // compared with 1.
    ASSERT_EQ(Run(std::string("push.d 1e308\npush.d 1e308\nmul.d.d\npush.d 1e308\npush.d 1e308\nmul.d.d\nsub.d.d\n"
                              "push.d 1\n") + op + ".d.d\nconv.b.v"),
              "");
    EXPECT_EQ(result_.real, 0.0);
  }
}

TEST_F(VM, TheEpsilonIsReadAtEachComparison) {
  const char* program = "push.d 0.30000000000000004\npush.d 0.3\nseq.d.d\nconv.b.v";
  ASSERT_EQ(Run(program), "");
  EXPECT_EQ(result_.real, 1.0);
  // With an epsilon of 0 the tiny gap between the two numbers counts again, and the program that
  // gave 1 gives 0.
  g_MathEpsilon = 0;
  ASSERT_EQ(Run(program), "");
  EXPECT_EQ(result_.real, 0.0);
  // 1, 1.5 and 0.5 are exact in binary, so the difference equals the epsilon with no rounding.
  // That tests the border itself: equal needs less than the epsilon, unequal needs more.
  g_MathEpsilon = 0.5;
  ASSERT_EQ(Run("push.d 1\npush.d 1.5\nseq.d.d\nconv.b.v"), "");
  EXPECT_EQ(result_.real, 0.0) << "exactly at the epsilon neither seq nor sne holds";
  ASSERT_EQ(Run("push.d 1\npush.d 1.5\nsne.d.d\nconv.b.v"), "");
  EXPECT_EQ(result_.real, 0.0);
}

// ---- Stack instructions and the end of a run -------------------------------------------

TEST_F(VMTable, PushesDupsAndPops) {
  // The number after dup is one less than the count. dup.i 1 copies the top two ints, 1 2 becoming
  // 1 2 1 2, so both subtractions give -1; dup.s 1 adds two copies of the one string, leaving
  // three to join. push.e holds a signed 16-bit number, so 65535 reads as -1. pop.e.i 1 moves the
  // 3 beneath the string, which is why the string is popped first after it.
  Check({
      {"push.e 65535\nconv.i.v", -1.0},
      {"push.e -7\nconv.i.v", -7.0},
      {"push.f 1.5\nconv.f.v", 1.5},
      {"push.l -3\nconv.l.v", -3.0},
      {"push.b 1\nconv.b.v", 1.0},
      {"push.i 1\npush.i 2\ndup.i 1\nsub.i.i\nconv.i.v\npopz.v\nsub.i.i\nconv.i.v", -1.0},
      {"push.d 4\ndup.d 0\nmul.d.d\nconv.d.v", 16.0},
      {"push.s \"x\"\ndup.s 1\nadd.s.s\nadd.s.s\nconv.s.v", "xxx"},
      {"push.s \"x\"\nconv.s.v\ndup.v 0\npopz.v", "x"},
      {"push.s \"x\"\nconv.s.v\ndup.v 0\npush.s \"y\"\nconv.s.v\nadd.v.v\nadd.v.v", "xxy"},
      {"push.d 1\npush.d 2\npopz.d\nconv.d.v", 1.0},
      {"push.d 5\nconv.d.v\npush.s \"left\"\npush.i 3\npop.e.i 1\npopz.s\npopz.i", 5.0},
      {"word 0\nword 16777216\nword 33554432\npush.d 9\nconv.d.v", 9.0},  // opcodes 0 to 2
  });
}

TEST_F(VM, BranchesFollowTheirLabelsAndPumpMessages) {
  VM_SetMessagePump(CountPump);
  g_pumps = 0;
  // 10000 rounds of a counting loop over a local.
  ASSERT_EQ(Run("push.d 0\npop.v.d local.i\n"
                "top:\n"
                "push.v local.i\npush.d 10000\nslt.d.v\nbf done\n"
                "push.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\n"
                "b top\n"
                "done:\n"
                "push.v local.i"),
            "");
  EXPECT_EQ(result_.real, 10000.0);
  // Each round meets two branches, the bf and the jump back. 10000 rounds make 20000 branches, and
  // 20000 / 4096 is a little under 5.
  EXPECT_GE(g_pumps, 4) << "once every 4096 branches";
  EXPECT_EQ(VM_LocalsInUse(), 0);

  // The same program with the condition true and then false, so both the taken and the untaken way
  // of bt are seen.
  ASSERT_EQ(Run("push.b 1\nbt yes\npush.d 1\nconv.d.v\nb out\nyes:\npush.d 2\nconv.d.v\nout:"), "");
  EXPECT_EQ(result_.real, 2.0);
  ASSERT_EQ(Run("push.b 0\nbt yes\npush.d 1\nconv.d.v\nb out\nyes:\npush.d 2\nconv.d.v\nout:"), "");
  EXPECT_EQ(result_.real, 1.0);
}

TEST_F(VM, OnlyAValueBecomesTheResultAndLeftoversAreReleased) {
  // When taken is false the run must leave the caller's result as it was, and value is not looked
  // at.
  struct End {
    const char* program;
    bool taken;
    double value;
  };
  const End ends[] = {
      {"push.d 3\nconv.d.v", true, 3},
      {"push.d 3", false, 0},  // a raw double is no value
      {"push.d 3\nconv.d.v\nret.v\npush.d 4\nconv.d.v", true, 3},
      {"push.d 3\nret.d", false, 0},
      // exit inside a repeat, a switch and a with: counter, value and
      // environment stay behind and are released, never taken.
      {"push.i 5\npush.s \"s\"\nconv.s.v\npush.e -1\npushenv end\nbody:\npush.s \"t\"\nexit.i\nend:\npopenv body", false,
       0},
      {"push.s \"a\"\nconv.s.v\nexit.i", false, 0},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.program);
    ScriptValue_Free(&result_);
    // The marker for a result the run did not touch; no program in the table yields -1.
    result_ = ScriptValue::FromReal(-1);
    ASSERT_EQ(Run(e.program), "");
    EXPECT_EQ(leaked_, 0);
    EXPECT_EQ(result_.real, e.taken ? e.value : -1.0);
  }
  // Code of no bytes runs nothing and leaves the result alone.
  ScriptValue_Free(&result_);
  // A text rather than a number, so that clearing or replacing the result would show either way.
  ScriptValue_SetText(&result_, "kept");
  Load("CODE \"main\"\nEND\n");
  VM_Execute("main", nullptr, nullptr, Code_GetRecord(0)->code.get(), &result_, nullptr, nullptr);
  EXPECT_STREQ(result_.Text(), "kept");
}

TEST_F(VM, AnErrorStopsTheRunAndReleasesWhatItHeld) {
  // When the subtraction fails, a value and two strings are involved and all must be released. The
  // final push never runs; had the run gone on, its 1 would be the result.
  ASSERT_EQ(Run("push.s \"held\"\nconv.s.v\npush.s \"a\"\npush.s \"b\"\nsub.s.s\npush.d 1\nconv.d.v"),
            "DoSub :: Execution Engine - Cannot operate on string type");
  EXPECT_EQ(leaked_, 0);
  EXPECT_EQ(result_.real, 0.0) << "the run stopped before its value";
  EXPECT_NE(Error_LastText().find("FATAL ERROR in"), std::string::npos);
  // Run strips the line naming the place, so it is checked here on the full text.
  EXPECT_NE(Error_LastText().find(" at main (line -1) - <unknown source line>"), std::string::npos);
  // The run must unlink its frame on the error path too, or later code would see a frame that has
  // ended.
  EXPECT_EQ(VM_CurrentFrame, nullptr);
}

// Raises an error from inside the pump, while the frame of the running code is the current one. It
// returns true so that the error, and not a quit, is what ends the run.
bool StopRun() {
  VM_FatalError(VM_CurrentFrame, "stopped from the pump");
  return true;
}

// Neither loop can end by itself; only the pump does that. The unconditional and the conditional
// jump are tried separately, since each has to notice the error and leave the loop.
TEST_F(VM, ALoopStoppedWhileBranchingReleasesWhatItHeld) {
  VM_SetMessagePump(StopRun);
  EXPECT_EQ(Run("push.s \"held\"\npush.d 1\nconv.d.v\ntop:\nb top"), "stopped from the pump");
  EXPECT_EQ(leaked_, 0);
  EXPECT_EQ(Run("push.s \"held\"\ntop:\npush.b 1\nbt top"), "stopped from the pump");
  EXPECT_EQ(leaked_, 0);
}

// The player asks to quit while the second pump runs.
bool QuitAtSecondPump() { return ++g_pumps < 2; }

TEST_F(VM, AQuitSeenByThePumpEndsARunawayLoopQuietly) {
  VM_SetMessagePump(QuitAtSecondPump);
  // Three kinds of loop: an unconditional jump, a conditional one, and a counting loop whose limit
  // of 1e15 rounds is out of reach for a test.
  const char* const programs[] = {
      "push.s \"held\"\nconv.s.v\ntop:\nb top",
      "push.s \"held\"\ntop:\npush.b 1\nbt top",
      // A counting loop whose test and jump run as one step.
      ("push.d 0\npop.v.d local.i\ntop:\npush.v local.i\npush.d 1e15\nslt.d.v\nbf done\n"
       "push.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\nb top\ndone:"),
  };
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    // The pump counts on this global, so without the reset the second program would be stopped at
    // its first pump and the count below would be wrong.
    g_pumps = 0;
    ScriptValue_Free(&result_);
    result_ = ScriptValue::FromReal(-1);
    EXPECT_EQ(Run(program), "") << "a quit is no error";
    EXPECT_EQ(g_pumps, 2) << "the run ends at the pump that saw the quit";
    EXPECT_EQ(leaked_, 0);
    EXPECT_EQ(result_.real, -1.0) << "a stopped run has no value";
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    EXPECT_EQ(VM_LocalsInUse(), 0);
  }
}

TEST_F(VM, TheArrayIndexCheckLooksWithoutPopping) {
  // The index has to lie in 0 to 31999. The check only looks at it: in the last program the index
  // is still on the stack afterwards and is converted to the result.
  EXPECT_EQ(Run("push.i -1\nbreak -1\npopz.i"), "Array index must be +'ve");
  EXPECT_EQ(Run("push.i 32000\nbreak -1\npopz.i"), "Array index must be < 32000");
  EXPECT_EQ(Run("push.i 31999\nbreak -1\nconv.i.v"), "");
  EXPECT_EQ(result_.real, 31999.0);
}

// ---- Variables, calls and with-statements --------------------------------------------

TEST_F(VM, LocalsAndGlobalsKeepWhatIsStored) {
  ASSERT_EQ(Run("push.d 2.5\npop.v.d local.a\npush.s \"g\"\npop.v.s global.b\n"
                "push.v global.b\npush.s \"!\"\nconv.s.v\nadd.v.v\npop.v.v global.b\npush.v global.b"),
            "");
  EXPECT_STREQ(result_.Text(), "g!");
  // Locals go with the run; the next run starts with none.
  EXPECT_EQ(Run("push.v local.a"), "");
  // A local that was never stored reads as 0 and reports no error.
  EXPECT_EQ(result_.real, 0.0);
  // The value is pushed first and the instance, -4, on top of it. Storing to that instance is no
  // error and has no effect, and reading from it gives 0.
  EXPECT_EQ(Run("push.d 1\npush.e -4\npop.v.d stack.x\npush.v noone.x"), "");
  EXPECT_EQ(result_.real, 0.0);
}

TEST_F(VM, CodeIsPlannedWithItsVariableOperandsBound) {
  // Loading binds the variable operands after the load-time check; the plan
  // made at the first run must name the bound variables.
  ASSERT_EQ(Run("push.d 1\npop.v.d local.i\npush.d 5\npop.v.d global.g\n"
                "push.v local.i\npush.v global.g\nadd.v.v\npop.v.v local.i\npush.v local.i"),
            "");
  // The stored 1 + 5. A plan with the wrong variables bound would read something else here.
  EXPECT_EQ(result_.real, 6.0);
  // The record keeps its info after the run, and with it the plan the run made. The list expected
  // below has the local i before the global g, the order in which the program first uses them.
  const VMCodeInfo* info = Code_GetRecord(0)->code->Info();
  ASSERT_TRUE(info && info->Plan());
  // Code with locals keeps the global by slot too.
  EXPECT_EQ(info->Plan()->LocalIds(), (std::vector<int32_t>{VariableName_Lookup("i"), VariableName_Lookup("g")}));
}

TEST_F(VM, CallsPassArgumentZeroOnTopAndReleaseThem) {
  // sum(a0, a1) with argument 0 on top: 1 * 10 + 2 * 3.
  ASSERT_EQ(Run("push.d 3\nconv.d.v\npush.d 10\nconv.d.v\ncall.i tw_vm_sum 2"), "");
  EXPECT_EQ(result_.real, 16.0);
  // A string argument is owned by the stack, not by the built-in, so the machine has to release it
  // after the call.
  ASSERT_EQ(Run("push.s \"x\"\nconv.s.v\ncall.i tw_vm_sum 1"), "");
  EXPECT_EQ(leaked_, 0);
  EXPECT_EQ(result_.real, 0.0);
}

TEST_F(VM, WithOverSelfRunsOnceAndOverNooneSkips) {
  ASSERT_EQ(Run("push.d 0\npop.v.d local.n\n"
                "push.e -1\npushenv end1\nbody1:\npush.v local.n\npush.d 1\nadd.d.v\npop.v.v local.n\nend1:\npopenv body1\n"
                "push.e -4\npushenv end2\nbody2:\npush.v local.n\npush.d 100\nadd.d.v\npop.v.v local.n\nend2:\npopenv body2\n"
                "push.v local.n"),
            "");
  // The first body adds 1 and the second would add 100, so 1 shows one round over self and none
  // over noone. The sum also shows that a with body shares the locals of the code around it.
  EXPECT_EQ(result_.real, 1.0);
  EXPECT_EQ(Run("push.e -7\npushenv e\nb:\ne:\npopenv b"), "Cannot use local in with statement");
  EXPECT_EQ(leaked_, 0);
}

// ---- Limits -------------------------------------------------------------------------------

TEST_F(VM, TheStackGrowsAndKeepsEveryItem) {
  // 3000 values of 16 bytes are more than the first area holds.
  std::string program;
  // 3000 * 16 = 48000 bytes, which is still below the 65536 the load-time check allows.
  for (int i = 1; i <= 3000; ++i) program += "push.d " + std::to_string(i) + "\nconv.d.v\n";
  // Starts at 1 because 3000 values need 2999 additions; one more would find too little on the
  // stack, and the load would be refused.
  for (int i = 1; i < 3000; ++i) program += "add.v.v\n";
  ASSERT_EQ(Run(program), "");
  EXPECT_EQ(result_.real, 3000.0 * 3001 / 2);
}

TEST_F(VM, RunsNestedTooDeepEndInStackOverflowAndTheGameGoesOn) {
  g_nestedRuns = 0;
  // The overflow is reported on stderr and not as a script error, so Run returns "" and the text
  // has to be caught here.
  testing::internal::CaptureStderr();
  ASSERT_EQ(Run("call.i tw_vm_nest 0\npopz.v\npush.d 1\nconv.d.v"), "");
  const std::string err = testing::internal::GetCapturedStderr();
  // Every run makes the nested call once, the deepest one included, whose call is the refused one.
  // The number of calls is therefore the number of runs that were allowed, the outermost among
  // them.
  EXPECT_EQ(g_nestedRuns, kVMMaxNestedRuns);
  EXPECT_NE(err.find("Stack overflow..."), std::string::npos) << err;
  EXPECT_EQ(result_.real, 1.0) << "the outer runs went on";
  EXPECT_EQ(VM_LocalsInUse(), 0);
}

// ---- The load-time check -------------------------------------------------------------------

std::unique_ptr<VMBuffer> Words(std::vector<uint32_t> words) {
  // The words are viewed as bytes in the order the host stores them, four for each word.
  return std::make_unique<VMBuffer>(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4));
}

// Builds an instruction word from the opcode, the first type, the second type and the 16-bit
// number it carries. Operands that follow are words of their own and have to be listed by the
// caller.
uint32_t W(uint8_t op, int t1 = 0, int t2 = 0, int16_t imm = 0) { return VM_Word(op, uint8_t(t1), uint8_t(t2), imm); }
// The offset counts words from the branch itself: 5 at the start of the code leads to byte 20, or
// +0x14, and -2 at +0xC leads to +0x4.
uint32_t Br(uint8_t op, int32_t off) { return VM_BranchWord(op, off); }

// Each program breaks one rule and must be refused with a message that names it. These programs
// are only checked and never run.
TEST(VMVerify, RefusesEveryKindOfDamagedProgram) {
  // push.e carries its number in the word itself, so one word is a whole instruction. The pushes
  // on the next line need operands behind them, two words for a double and one for a string.
  const uint32_t pushE = W(kOpPush, kVMImmediate, 0, 1);
  const uint32_t pushD = W(kOpPush, kVMDouble), pushS = W(kOpPush, kVMString);
  struct Bad {
    const char* what;
    std::vector<uint32_t> words;
    const char* expect;
  };
  // The code is only 32800 bytes long, so the stack limit alone can refuse it: 8200 items of 8
  // bytes take 65600 bytes, just over 65536.
  std::vector<uint32_t> deep;
  for (int i = 0; i < 8200; ++i) deep.push_back(pushE);
  // Where paths meet, the check compares the stacks they bring: the bt that skips a push arrives
  // with nothing where the other way brings an int, and a loop around a push arrives one item
  // deeper. The last program is one word longer than the largest code allowed.
  const Bad cases[] = {
      {"an operand past the end", {pushD, 0}, "needs 12 bytes, but the code ends 8 bytes later"},
      {"a branch into an operand", {pushD, 0, 0, Br(kOpB, -2)}, "leads to +0x4, which is not an instruction"},
      {"a branch out of the code", {Br(kOpB, 5)}, "leads to +0x14"},
      {"a branch before the code", {Br(kOpB, -1)}, "leads to -0x4"},
      {"a type code that is no type", {pushE, pushE, W(kOpAdd, 9, kVMInt)}, "names a type code that is no type"},
      {"a push of type 8", {W(kOpPush, 8)}, "no type"},
      {"a conversion into .e", {pushE, W(kOpConv, kVMInt, kVMImmediate)}, "no type"},
      {"an unknown opcode", {W(0x30)}, "has an opcode the machine does not know"},
      {"popping an empty stack", {W(kOpAdd, kVMDouble, kVMDouble)}, "needs an 8-byte number on the stack, which is empty"},
      {"a string read as a number", {pushS, 0, pushD, 0, 0, W(kOpAdd, kVMDouble, kVMDouble)},
       "needs an 8-byte number on the stack, but finds a string"},
      {"a value read as a string", {pushE, W(kOpConv, kVMInt, kVMVariable), W(kOpPopz, kVMString)}, "finds a value"},
      {"paths meeting with different stacks", {W(kOpPush, kVMBool), 1, Br(kOpBt, 2), pushE, W(kOpPopz, kVMInt)},
       "with a stack unlike the one another path brings there"},
      {"a loop that grows the stack", {pushE, Br(kOpB, -1)}, "unlike"},
      {"a dup of too many items", {pushE, W(kOpDup, kVMInt, 0, 16)}, "duplicates 17 items; at most 16"},
      {"a dup splitting an item", {pushD, 0, 0, W(kOpDup, kVMInt, 0, 0)}, "splits an item"},
      {"a raw dup of a string", {pushS, 0, W(kOpDup, kVMInt, 0, 0)}, "moves a string as raw bytes"},
      {"a dup past the stack", {pushE, W(kOpDup, kVMInt, 0, 1)}, "holds fewer"},
      {"a dup.v of a number", {pushE, W(kOpDup, kVMVariable, 0, 0)}, "needs a value on the stack, but finds a 4-byte"},
      {"a dup.s of an empty stack", {W(kOpDup, kVMString, 0, 1)}, "needs a string on the stack, which is empty"},
      {"a call with too many arguments", {W(kOpCall, kVMInt, 0, 17), 0}, "passes 17 arguments; at most 16"},
      {"a call that is not .i", {W(kOpCall, kVMDouble, 0, 0), 0, 0}, "first type is not .i"},
      {"a call short of arguments", {pushE, W(kOpConv, kVMInt, kVMVariable), W(kOpCall, kVMInt, 0, 2), 0},
       "needs a value on the stack, which is empty"},
      {"a popenv without an environment", {pushE, Br(kOpPopEnv, 0)}, "needs a with-environment"},
      {"an environment dropped as a value", {pushE, Br(kOpPushEnv, 2), W(kOpPopz, kVMVariable)},
       "needs a value on the stack, but finds a with-environment"},
      {"a stack move by a negative depth", {pushE, pushE, W(kOpPop, kVMImmediate, kVMInt, int16_t(0x00FF))},
       "negative amount"},
      {"a stack move dropping a string", {pushS, 0, pushE, W(kOpPop, kVMImmediate, kVMInt, int16_t(0x0200))},
       "moves a string as raw bytes"},
      {"a store from an empty stack", {W(kOpPop, kVMVariable, kVMDouble), 0xA0000000u | 100000u}, "empty"},
      {"an element read with a string for its instance",
       {pushS, 0, pushE, W(kOpPush, kVMVariable), 100000},
       "needs a 4-byte number on the stack, but finds a string"},
      {"a string stored under an element's index and instance as a number",
       {pushS, 0, pushE, pushE, W(kOpPop, kVMVariable, kVMDouble), 100000},
       "needs an 8-byte number on the stack, but finds a string"},
      {"a stack deeper than the limit", deep, "takes the stack beyond 65536 bytes"},
      {"ret of the wrong kind", {pushE, W(kOpRet, kVMVariable)}, "needs a value on the stack"},
      {"code larger than the compiler makes", std::vector<uint32_t>(size_t(kCodeGenMaxCodeBytes) / 4 + 1, pushE),
       "larger than the 16777216 bytes code may take"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(VM_Verify(*Words(c.words), &why), nullptr);
    // Looks for a part of the message only, so a row states the point that matters and leaves the
    // rest of the wording free.
    EXPECT_NE(why.find(c.expect), std::string::npos) << why;
  }
}

TEST(VMVerify, AcceptsEveryInstructionClassAndRecordsTheStack) {
  const uint32_t pushE = W(kOpPush, kVMImmediate, 0, 3);
  // The numbers at the right are byte offsets, followed by the stack after the instruction. The bf
  // at 40 jumps three words to 52, past the negation at 44 and the empty word at 48, so both ways
  // reach 52 with one value. The pushenv at 56 leads to the popenv at 60, which has itself as its
  // target.
  const std::vector<uint32_t> words = {
      W(kOpPush, kVMDouble), 0, 0,                      // 0: .d
      pushE,                                            // 12: .i
      W(kOpAdd, kVMInt, kVMDouble),                     // 16: .d
      W(kOpConv, kVMDouble, kVMVariable),               // 20: .v
      W(kOpDup, kVMVariable, 0, 0),                     // 24: .v .v
      W(kOpPopz, kVMVariable),                          // 28: .v
      W(kOpPush, kVMBool), 1,                           // 32: .v .b
      Br(kOpBf, 3),                                     // 40: .v
      W(kOpNeg, kVMVariable),                           // 44
      W(0),                                             // 48: nothing
      pushE,                                            // 52 .v .i
      Br(kOpPushEnv, 1),                                // 56: .v env
      Br(kOpPopEnv, 0),                                 // 60: back to itself
      W(kOpCall, kVMInt, 0, 1), 5,                      // 64: .v
      W(kOpPopz, 9),                                    // 72: nothing
      W(kOpExit, kVMInt),                               // 76
  };
  std::string why;
  auto info = VM_Verify(*Words(words), &why);
  ASSERT_NE(info, nullptr) << why;
  // Counts the items by following the chain from the top entry down. Ask only for places the code
  // reaches: the walk ends at kEmpty alone, and an unreached place holds kNone.
  auto depth = [&](int32_t pc) {
    int n = 0;
    for (uint32_t s = info->StackAt(pc); s != VMCodeInfo::kEmpty; s = info->At(s).below) ++n;
    return n;
  };
  EXPECT_EQ(depth(0), 0);
  EXPECT_EQ(depth(24), 1);
  EXPECT_EQ(depth(28), 2);
  EXPECT_EQ(depth(44), 1) << "both ways into the negation bring one value";
  EXPECT_EQ(info->At(info->StackAt(60)).item, VMItem::kEnv);
  // The exit at 76 ends the code, so nothing flows on to 80, the offset just behind the last word.
  EXPECT_EQ(info->StackAt(80), VMCodeInfo::kNone) << "the end is never reached";
  EXPECT_GE(info->MaxStack(), 32 + 16);
}

TEST_F(VM, DamagedCodeIsRefusedAtLoadWithItsPlace) {
  // push.d takes 12 bytes, which puts the addition at +0xC. It needs two numbers and finds one.
  const std::string error = Load("CODE \"main\"\npush.d 1\nadd.d.d\nEND\n");
  EXPECT_NE(error.find("CODE record 0 \"main\": the add.d.d instruction at +0xC needs an 8-byte number"),
            std::string::npos)
      << error;
  EXPECT_EQ(Code_GetRecord(0), nullptr) << "a refused chunk leaves no table";
  // A refused load must not spoil the next one. Both records here pass, the second with a branch
  // to the instruction right behind it.
  EXPECT_EQ(Load("CODE \"main\"\npush.d 1\nEND\nCODE \"second\"\npush.s \"a\"\nb x\nx:\npopz.s\nEND\nSTRG\n"), "");
  // The info is there although nothing has run, so the check was made during the load.
  EXPECT_NE(Code_GetRecord(1)->code->Info(), nullptr);
}

TEST_F(VM, CodeUncheckedIsCheckedAndPlannedAtItsFirstRun) {
  // Refused at every run, with its name and place, and never taken as checked.
  const auto bad = Words({W(kOpPush, kVMDouble), 0, 0, W(kOpAdd, kVMDouble, kVMDouble)});
  // Run twice because a refusal must not be remembered as a check that passed; the second attempt
  // has to fail in the same way.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Error_ResetForTests();
    VM_Execute("damaged", nullptr, nullptr, bad.get(), &result_, nullptr, nullptr);
    ASSERT_TRUE(Error_Occurred());
    EXPECT_NE(Error_LastText().find("Code damaged cannot run: the add.d.d instruction at +0xC needs an 8-byte number"),
              std::string::npos)
        << Error_LastText();
    EXPECT_EQ(bad->Info(), nullptr);
  }
  // A buffer made by hand has had no load to check it, so the first run makes both the info and
  // the plan that are looked for below.
  const auto good = Words({W(kOpPush, kVMImmediate, 0, 7), W(kOpConv, kVMInt, kVMVariable)});
  Error_ResetForTests();
  VM_Execute("good", nullptr, nullptr, good.get(), &result_, nullptr, nullptr);
  EXPECT_FALSE(Error_Occurred());
  ASSERT_TRUE(result_.IsReal());
  EXPECT_EQ(result_.real, 7.0);
  ASSERT_NE(good->Info(), nullptr);
  EXPECT_NE(good->Info()->Plan(), nullptr);
}

}  // namespace
