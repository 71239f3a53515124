#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/startup.h"
#include "script/function_registry.h"
#include "unit/world_reset.h"

namespace {

using Registration = WorldTest;

// The resource group's families come in one order: sprites and backgrounds,
// sounds, fonts, then scripts, paths and time lines, then objects, rooms and
// assets.
TEST_F(Registration, TheResourceFamiliesComeInTheirOrder) {
  InitTWSFunctions();
  const char* order[] = {"sprite_add",      "sound_name",     "sound_exists",     "sound_delete", "font_name",
                         "script_name",     "script_execute", "path_name",        "path_shift",   "timeline_name",
                         "timeline_clear",  "object_name",    "object_event_add", "room_name",    "room_tile_clear",
                         "asset_get_index", "asset_get_type"};
  int last = -1;
  for (const char* name : order) {
    const int index = FunctionRegistry_Find(name);
    ASSERT_GE(index, 0) << name;
    EXPECT_GT(index, last) << name;
    last = index;
  }
  EXPECT_GT(FunctionRegistry_Find("action_move"), FunctionRegistry_Find("draw_text"));
  EXPECT_LT(FunctionRegistry_Find("action_effect"), FunctionRegistry_Find("file_exists"));
}

// Every built-in is registered with the count its declaration reads: a fixed
// count for a fixed declaration, any count for one that takes a range.
TEST_F(Registration, EveryBuiltinIsRegisteredWithTheCountItsDeclarationReads) {
  InitTWSFunctions();
  ASSERT_GT(FunctionRegistry_Count(), 800);
  std::vector<std::string> faults;
  for (int i = 0; i < FunctionRegistry_Count(); ++i) {
    const FunctionEntry& e = *FunctionRegistry_Get(i);
    const std::string says = std::string(e.name) + " (registered " + std::to_string(e.argCount) + ", declared " +
                             std::to_string(e.least) + " to " + std::to_string(e.most) + ")";
    if (e.least == kUndeclared || e.most == kUndeclared) faults.push_back(says + ": no declaration");
    else if (e.argCount == kAnyArgCount ? e.least == e.most : e.least != e.argCount || e.most != e.argCount)
      faults.push_back(says);
  }
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << FunctionRegistry_Count() << ":\n" << all;
}

}  // namespace
