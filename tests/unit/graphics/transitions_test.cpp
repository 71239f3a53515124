// The transition table: which kinds exist, how defined kinds are stored,
// how far the table grows and what a reset leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/transitions.h"
#include "runner/reset.h"
#include "script/console.h"
#include "script/function_registry.h"
#include "script/scripts.h"
#include "unit/line_console.h"
#include "unit/world_reset.h"

namespace {

// Checks a global table that ties transition kinds to a script name and a function number. Tests
// add scripts, define kinds by script name or store them directly, and read the table back through
// its size, name and function lookups. Whether a kind exists is a separate question that the table
// does not affect. The fixture swaps the debug console for one that keeps its text, so log output
// can be compared.
class Transitions : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    saved_ = g_DebugConsole;
    g_DebugConsole = &log_;
  }
  // The console pointer goes back first, since log_ is destroyed with the test and the global must
  // not outlive it. The table is global too, so it is cleared for the next test.
  void TearDown() override {
    g_DebugConsole = saved_;
    Transition_ClearDefined();
    WorldTest::TearDown();
  }
  // The script is empty because only its name and index matter here. The index, added to
  // kFirstScriptFunction, is the number a defined kind stores.
  static int32_t AddScript(const char* name) {
    auto script = std::make_unique<CScript>(name);
    script->SetText("");
    return Script_AddForTests(std::move(script));
  }
  LineConsole log_;
  tagIConsole* saved_ = nullptr;
};

TEST_F(Transitions, OnlyTheBuiltInKindsExistAndTheRestAreLogged) {
  const struct {
    int32_t kind;
    // The values sit on both sides of the limits: 1 and 21 exist, 0 and 22 do not.
    bool exists;
  } cases[] = {{1, true}, {11, true}, {21, true}, {0, false}, {-1, false}, {22, false}, {5000, false}};
  for (const auto& c : cases) {
    log_.text.clear();
    EXPECT_EQ(TransFunctionExists(c.kind), c.exists) << c.kind;
    EXPECT_EQ(log_.text, c.exists ? "" : "TransFunctionExists()\n") << c.kind;
  }
}

TEST_F(Transitions, ADefinedKindIsStoredButStillDoesNotExist) {
  const int32_t script = AddScript("scr_wipe");
  ASSERT_GE(script, 0);
  EXPECT_TRUE(Transition_Define(22, "scr_wipe"));
  EXPECT_EQ(Transition_Function(22), kFirstScriptFunction + script);
  EXPECT_EQ(Transition_Name(22), "scr_wipe");
  EXPECT_FALSE(TransFunctionExists(22));
  // Redefining a built-in kind stores it too; it exists either way.
  EXPECT_TRUE(Transition_Define(3, "scr_wipe"));
  EXPECT_TRUE(TransFunctionExists(3));
}

TEST_F(Transitions, NamesThatResolveToNothingStoreNothing) {
  AddScript("scr_wipe");
  // "SCR_WIPE" fails because names are matched with case. A failed define must not grow the table
  // either, so its size stays 0.
  for (const char* name : {"", "scr_missing", "SCR_WIPE"}) {
    EXPECT_FALSE(Transition_Define(30, name)) << name;
    EXPECT_EQ(Transition_Function(30), -1) << name;
    EXPECT_EQ(Transition_TableSize(), 0) << name;
  }
}

TEST_F(Transitions, TheTableGrowsAThousandPastTheKindAndIgnoresKindsOutOfRange) {
  const struct {
    int32_t kind;
    int32_t size;
  } cases[] = {{0, 0},           {-5, 0},   {1000000, 0}, {INT32_MAX, 0},
               {INT32_MIN, 0},   {1, 1001}, {5000, 6000}, {40, 6000},  // inside the table: no growth
               {999999, 1000999}};
  for (const auto& c : cases) {
    Transition_SetFunction(c.kind, "scr_x", 7);
    EXPECT_EQ(Transition_TableSize(), c.size) << c.kind;
    EXPECT_EQ(Transition_Function(c.kind), c.size > 0 ? 7 : -1) << c.kind;
  }
  // The entries the growth made hold nothing.
  EXPECT_EQ(Transition_Function(4999), -1);
  EXPECT_EQ(Transition_Name(4999), "");
  // The last slot of the table, 1000999 - 1, which the final growth must also have set to empty.
  EXPECT_EQ(Transition_Function(1000998), -1);
}

TEST_F(Transitions, RedefiningReplacesTheNameWhateverItsLength) {
  const struct {
    const char* name;
    int32_t index;
    const char* reads;
  } steps[] = {{"scr_a", 1, "scr_a"},
               {"scr_a_much_longer_name", 2, "scr_a_much_longer_name"},
               {"scr_b", 3, "scr_b"},
               {nullptr, 4, ""},
               {"scr_c", 5, "scr_c"}};
  for (const auto& s : steps) {
    Transition_SetFunction(50, s.name, s.index);
    EXPECT_EQ(Transition_Function(50), s.index) << s.index;
    EXPECT_EQ(Transition_Name(50), s.reads) << s.index;
  }
}

TEST_F(Transitions, TheResetForgetsEveryDefinedKind) {
  AddScript("scr_wipe");
  ASSERT_TRUE(Transition_Define(5000, "scr_wipe"));
  // After the reset, kind 5000 lies past the end of an empty table, and the lookups answer -1 and
  // an empty name.
  Runner_ResetState();
  EXPECT_EQ(Transition_TableSize(), 0);
  EXPECT_EQ(Transition_Function(5000), -1);
  EXPECT_EQ(Transition_Name(5000), "");
}

}  // namespace
