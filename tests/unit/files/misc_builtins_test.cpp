// The "Misc.." group's variables by name and the overlay switch, called as a
// script calls them with no instance.
#include <gtest/gtest.h>

#include <climits>

#include "files/files.h"
#include "files/misc_group.h"
#include "script/variables.h"
#include "unit/ds/ds_call.h"
#include "unit/script/builtin_group_check.h"

using dstest::Call;

namespace {

// The builtins are registered after the base class has set up its world. The overlay switch is
// taken out again in TearDown, since one installed by a test would otherwise still be called in
// the next.
class MiscBuiltins : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    InitMiscFunctions();
  }
  void TearDown() override {
    Misc_SetOverlaySwitch(nullptr);
    WorldTest::TearDown();
  }
  // What the global list holds at element `index` of `name`.
  static double Element(const char* name, int32_t index) {
    // Reads the store directly, so a setter is checked without relying on the matching getter. The
    // number is taken out before the value is freed.
    ScriptValue v;
    GlobalVar_List()->Read(VariableName_ToID(name), index, &v);
    const double r = v.Real();
    ScriptValue_Free(&v);
    return r;
  }
};

constexpr const char* kTooFar = "Array index >= 32000";

TEST_F(MiscBuiltins, GroupRegistersInItsOrder) { ExpectGroupRegistered(Files_MiscGroup()); }

TEST_F(MiscBuiltins, GlobalVariablesByName) {
  Call("variable_global_set", {"score_text", "high"});
  EXPECT_EQ(Call("variable_global_get", {"score_text"}).Text(), "high");
  Call("variable_global_array_set", {"a", 3, 7});
  Call("variable_global_array2_set", {"a", 2, 5, 9});
  EXPECT_EQ(Element("a", 3), 7);
  // Two indices share one flat numbering, row * 32000 + column, so row 2, column 5 is element
  // 64005.
  EXPECT_EQ(Element("a", 2 * 32000 + 5), 9);
  EXPECT_EQ(Call("variable_global_array_get", {"a", 3}).Real(), 7);
  EXPECT_EQ(Call("variable_global_array2_get", {"a", 2, 5}).Real(), 9);
  // The plain form reads the whole value: the array itself.
  dstest::Called whole = Call("variable_global_get", {"a"});
  EXPECT_TRUE(whole.result.IsArray());
  EXPECT_EQ(Call("variable_global_exists", {"a"}).Real(), 1);
}

TEST_F(MiscBuiltins, IndicesFrom32000AreReportedAndTouchNothing) {
  struct Case {
    const char* name;
    std::vector<dstest::Value> args;
  };
  // 32000 is the first index refused, in either place. Zeros are written 0.0 because a literal 0
  // also converts to a null pointer and could be taken for a text.
  const Case cases[] = {
      {"variable_global_array_get", {"b", 32000}},           {"variable_global_array2_get", {"b", 32000, 0.0}},
      {"variable_global_array2_get", {"b", 0.0, 32000}},     {"variable_global_array_set", {"b", 32000, 1}},
      {"variable_global_array2_set", {"b", 0.0, 40000, 1}},  {"variable_local_array_get", {"b", 1e9}},
      {"variable_local_array2_set", {"b", 32000, 32000, 1}},
  };
  for (const Case& c : cases) {
    // 55 is put in the result before the call, so finding it afterwards shows that the builtin
    // wrote no result.
    dstest::Called r = dstest::CallArgs(c.name, c.args, 55);
    EXPECT_NE(r.error.find(kTooFar), std::string::npos) << c.name;
    EXPECT_EQ(r.Real(), 55) << c.name << ": the result stays as the caller set it";
  }
  // The refused setters must not even have created the variable.
  EXPECT_EQ(GlobalVar_List()->Find(VariableName_ToID("b")), nullptr);
}

TEST_F(MiscBuiltins, HugeNegativeIndicesReachTheStoreAsAnErrorNotAWrappedElement) {
  Call("variable_global_array_set", {"c", 0.0, 1});
  // -70000 * 32000 wraps a 32-bit product onto a positive element.
  dstest::Called r = Call("variable_global_array2_set", {"c", -70000, 5, 4});
  // The product is -2240000000, which wraps to 2054967296 in 32 bits. The element set before must
  // be untouched, and below the row count of 1 shows that no row was added.
  EXPECT_EQ(Element("c", 0), 1);
  ScriptValue v;
  // Index -1 reads the whole value, here the array itself, and not an element.
  GlobalVar_List()->Read(VariableName_ToID("c"), -1, &v);
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v.array->rowCount, 1);
  ScriptValue_Free(&v);
  // Nothing is compared here: the call only has to come back with the most extreme indices.
  Call("variable_global_array2_get", {"c", INT_MIN, INT_MIN});
}

TEST_F(MiscBuiltins, ExistsAddsNoNameAndFollowsTheUnsetOption) {
  EXPECT_EQ(VariableName_Lookup("never_seen"), -1);
  // With the option off, a name that was never set still counts as existing. The lookups on both
  // sides show that asking did not enter it in the name table.
  EXPECT_EQ(Call("variable_global_exists", {"never_seen"}).Real(), 1);
  EXPECT_EQ(VariableName_Lookup("never_seen"), -1);
  Variables_SetUnsetIsError(true);
  EXPECT_EQ(Call("variable_global_exists", {"still_unset"}).Real(), 0);
  Call("variable_global_set", {"now_set", 2});
  EXPECT_EQ(Call("variable_global_exists", {"now_set"}).Real(), 1);
  // The option outlives the test, so it is put back. A failed EXPECT does not leave the function,
  // so this line is reached even then.
  Variables_SetUnsetIsError(false);
}

// Every read by name, many times over with names never set: the name table
// keeps its size, and a name set afterwards is still found.
TEST_F(MiscBuiltins, ReadsByUnknownNameAddNothingToTheNameTable) {
  struct Case {
    const char* name;
    int extra;  // index arguments after the name
  };
  const Case cases[] = {
      {"variable_global_exists", 0}, {"variable_global_get", 0},   {"variable_global_array_get", 1},
      {"variable_global_array2_get", 2}, {"variable_local_exists", 0}, {"variable_local_get", 0},
      {"variable_local_array_get", 1}, {"variable_local_array2_get", 2},
  };
  const int before = VariableName_Count();
  for (const Case& c : cases) {
    for (int i = 0; i < 200; ++i) {
      const std::string name = std::string("nq_") + c.name + std::to_string(i);
      // `name` lives until the call below has returned, so it does not matter whether the argument
      // keeps the pointer or a copy.
      std::vector<dstest::Value> args = {name.c_str()};
      for (int k = 0; k < c.extra; ++k) args.push_back(0.0);
      dstest::CallArgs(c.name, args);
    }
    // One check after 200 different names is enough, since even a single added name would change
    // the count.
    EXPECT_EQ(VariableName_Count(), before) << c.name;
  }
  // This is one of the names the loop read while it was unset, so a failed lookup must not be
  // remembered as final. The name ending in 8 was read in the same way but is never set.
  Call("variable_global_set", {"nq_variable_global_get7", 5});
  EXPECT_EQ(Call("variable_global_get", {"nq_variable_global_get7"}).Real(), 5);
  Variables_SetUnsetIsError(true);
  EXPECT_EQ(Call("variable_global_exists", {"nq_variable_global_get7"}).Real(), 1);
  EXPECT_EQ(Call("variable_global_exists", {"nq_variable_global_get8"}).Real(), 0);
  Variables_SetUnsetIsError(false);
}

TEST_F(MiscBuiltins, LocalVariablesWithoutAnInstanceReadNothing) {
  dstest::Called r = Call("variable_local_get", {"x"}, 8);
  EXPECT_EQ(r.Real(), 8);
  // Without an instance the answer is 0 even though the unset option is off, where the global form
  // answers 1.
  EXPECT_EQ(Call("variable_local_exists", {"x"}).Real(), 0);
  Call("variable_local_set", {"x", 3});
}

// The switch callback captures nothing, so it reports through this global. It is set to -1 before
// each call, a value the callback never stores.
int g_overlay = -1;

TEST_F(MiscBuiltins, OverlaySwitchTakesOnlyOneReal) {
  Misc_SetOverlaySwitch([](bool on) { g_overlay = on; });
  struct Case {
    std::vector<dstest::Value> args;
    int expected;  // -1: not switched
  };
  // A real counts as on only above 0.5, so 0.5 itself is off. A text, no argument or two arguments
  // must not reach the switch at all.
  const Case cases[] = {
      {{1}, 1}, {{0.5}, 0}, {{0.51}, 1}, {{0.0}, 0}, {{"1"}, -1}, {{}, -1}, {{1, 1}, -1},
  };
  for (const Case& c : cases) {
    g_overlay = -1;
    dstest::CallArgs("show_debug_overlay", c.args);
    EXPECT_EQ(g_overlay, c.expected) << c.args.size();
  }
}

}  // namespace
