/*
 * Checks the action group's own lists against the function registry: the names, their argument
 * counts and a handler for each. The group's order gives the name and count, and its families give
 * the entries that do the work, so the tests walk both and compare. The rest covers retired names
 * and the relative flag, a global that outlives the call which set it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "actions/action_group.h"
#include "actions/actions.h"
#include "unit/script/builtin_group_check.h"
#include "unit/script/builtins_call.h"

namespace {

class ActionGroup : public BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    InitActionFunctions();
  }
};

TEST_F(ActionGroup, RegistersItsNamesInTheirOrderWithTheirCounts) {
  const auto names = ExpectGroupRegistered(Action_Group());
  EXPECT_EQ(names.size(), 136u);
  // The order is walked separately, to show that a listed name can also be found for calling.
  for (const BuiltinGroupName& n : Action_Group().order)
    EXPECT_GE(FunctionRegistry_Find(n.name), 0) << n.name << " has no handler";
}

// Each family entry reads exactly the count the group's order gives its name,
// so the registry's check of a call's count and the reading agree.
TEST_F(ActionGroup, EveryEntryDeclaresTheCountItsNameIsRegisteredWith) {
  std::map<std::string, int> counts;
  for (const BuiltinGroupName& n : Action_Group().order) counts[n.name] = n.args;
  for (BuiltinFamily family : Action_Group().families) {
    for (const NamedBuiltin& b : family()) {
      // Asserted first, since indexing the map with an unknown name would insert a count of 0.
      ASSERT_TRUE(counts.count(b.name)) << b.name;
      // Least and most both equal the listed count, so no action declares optional arguments.
      EXPECT_EQ(b.least, counts[b.name]) << b.name;
      EXPECT_EQ(b.most, counts[b.name]) << b.name;
    }
  }
}

TEST_F(ActionGroup, RetiredNamesCanBeCalledAndDoNothing) {
  for (const char* name : {"action_path_old", "action_draw_font", "action_draw_font_old", "action_fill_color",
                           "action_fill_colour", "action_line_color", "action_line_colour", "action_highscore"}) {
    // One argument list is used for all of the retired names.
    const Outcome out = Call(name, {1, 2, 3, 4, 5, 6});
    EXPECT_FALSE(out.reported) << name;
    EXPECT_EQ(out.Real(), 0) << name;
  }
}

TEST_F(ActionGroup, TheRelativeFlagIsSetFromAHalfAndStaysUntilChanged) {
  EXPECT_FALSE(Action_GetRelative());
  Call("action_set_relative", {0.5});
  EXPECT_TRUE(Action_GetRelative());
  Call("action_set_relative", {0.49});
  EXPECT_FALSE(Action_GetRelative());
  // The call returns the new state, and a number other than 0 or 1, such as 7, turns the flag on.
  EXPECT_TRUE(Action_SetRelative(7));
  EXPECT_TRUE(Action_GetRelative());
  EXPECT_FALSE(Action_SetRelative(0));
  Action_SetRelative(1);
  Action_Reset();
  EXPECT_FALSE(Action_GetRelative());
}

}  // namespace
