// The script and asset families of the resource group: names and texts,
// scripts run by number with their own argument counts, and resources looked
// up by name across the kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/instances.h"
#include "script/builtins_string.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/constants.h"
#include "script/scripts.h"
#include "script/variables.h"
#include "script/vm.h"
#include "unit/script/builtins_call.h"

namespace script_builtins_test {

// Fixture for tests that reach scripts by number. Scripts fills the table, then a test calls a
// built-in directly or uses Run to compile and execute a whole program around it.
class ScriptBuiltins : public BuiltinsTest {
 protected:
  // The base fixture comes first, then the function families are registered, before any test
  // compiles a text that names them. The string family is needed because several scripts build
  // their result with string().
  void SetUp() override {
    BuiltinsTest::SetUp();
    InitStringFunctions();
    Script_RegisterResourceFunctions();
    VM_Init();
    GlobalVar_Init();
  }
  // The tests count on their first script having index 0, so the table is emptied after each one.
  void TearDown() override {
    Script_DeleteAll();
    BuiltinsTest::TearDown();
  }

  // Scripts in this order, every one compiled; their indices from 0.
  static void Scripts(std::vector<std::pair<std::string, std::string>> scripts) {
    for (auto& [name, text] : scripts) {
      auto script = std::make_unique<CScript>(name);
      script->SetText(text);
      Script_AddForTests(std::move(script));
    }
    // Compiling waits until every script is in the table, so a text may name one that was added
    // after it. A failed assertion here leaves only this helper, not the test that called it.
    for (int32_t i = 0; i < Script_Count(); ++i) ASSERT_TRUE(Script_Get(i)->Compile()) << Script_Get(i)->Name();
  }

  // The program's result, run for an instance.
  std::string Run(const std::string& text) {
    CCode code(text, false);
    EXPECT_TRUE(code.Compile("test")) << text;
    ScriptValue result;
    Error_ClearOccurred();
    // Whatever the run prints, such as the report of a failing script, is captured and dropped to
    // keep it out of the test output.
    testing::internal::CaptureStdout();
    Code_Run(&self_, &self_, &code, &result);
    testing::internal::GetCapturedStdout();
    // A real is written with six decimals, so a program returning 5 gives "5.000000". The text is
    // copied into out before the result is freed.
    std::string out = result.IsString() ? result.Text() : std::to_string(result.Real());
    ScriptValue_Free(&result);
    return out;
  }

  // Passed to the runs in both instance positions, so self and other are the same instance.
  CObjInstance self_{0, 0, 100001, -1, false};
};

// An index is rounded with halves to even: 0.5 finds script 0, while 1.5 and 2.5 both find script
// 2. NaN counts as 0. Outside the table the name is "<undefined>" and the text is empty, without a
// failure.
TEST_F(ScriptBuiltins, NamesTextsAndTheirIndices) {
  Scripts({{"scr_a", "return 1;"}, {"scr_b", "return 2;"}, {"scr_c", "return 3;"}});
  const struct {
    double index;
    const char* name;
    double exists;
    const char* text;
  } cases[] = {
      {0, "scr_a", 1, "return 1;"},   {2.5, "scr_c", 1, "return 3;"},
      {1.5, "scr_c", 1, "return 3;"}, {0.5, "scr_a", 1, "return 1;"},
      {3, "<undefined>", 0, ""},      {-1, "<undefined>", 0, ""},
      {1e300, "<undefined>", 0, ""},  {std::nan(""), "scr_a", 1, "return 1;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text("script_name", {c.index}), c.name) << c.index;
    EXPECT_EQ(Text("script_get_name", {c.index}), c.name) << c.index;
    EXPECT_EQ(Real("script_exists", {c.index}), c.exists) << c.index;
    EXPECT_EQ(Text("script_get_text", {c.index}), c.text) << c.index;
  }
}

TEST_F(ScriptBuiltins, ExecuteRefusesAnythingButAScriptNumber) {
  Scripts({{"scr_a", "return 7;"}});
  // With a single script only 0 is valid, so 1 is the first number past the end. A string is
  // refused even when it spells a valid number or the script's own name.
  const std::vector<CallArg> firsts = {"scr_a", "0", -1, 1, 1e12, -1e12, std::numeric_limits<double>::infinity()};
  for (const CallArg& first : firsts) {
    const Outcome out = Call("script_execute", {first, 1, 2});
    EXPECT_TRUE(out.reported) << first.value.Real();
    EXPECT_NE(out.report.find("Trying to execute non-existing script."), std::string::npos) << out.report;
  }
  EXPECT_TRUE(Call("script_execute", {}).reported);
  EXPECT_EQ(Real("script_execute", {0}), 7);
  EXPECT_EQ(Real("script_execute", {0.4}), 7);
}

// The compiler stops a call at 16 values; a handler may still be given more.
TEST_F(ScriptBuiltins, ExecutePassesAtMostFifteenArgumentsAndTheirValues) {
  Scripts({{"count", "return argument_count;"},
           {"last", "return string(argument0) + \"/\" + string(argument14) + \"/\" + string(argument_count);"}});
  std::vector<ScriptValue> args(100000);
  for (size_t i = 0; i < args.size(); ++i) args[i].real = double(i);
  args[0].real = 0;
  // The first value is the script number, so n values carry n - 1 arguments, capped at 15. 16
  // values just reach the cap, and 17 is the first count to lose one.
  for (int n : {1, 2, 16, 17, 21, 100000}) {
    std::vector<ScriptValue> some(args.begin(), args.begin() + n);
    EXPECT_EQ(CallArgs("script_execute", some, &self_, &self_).Real(), std::min(n - 1, 15)) << n;
  }
  // The 21 values are the script number and twenty arguments holding 1 to 20. argument0 is
  // therefore 1, argument14 is 15, and the rest are dropped: "1/15/15".
  std::vector<ScriptValue> twenty(args.begin(), args.begin() + 21);
  twenty[0].real = 1;
  EXPECT_EQ(CallArgs("script_execute", twenty, &self_, &self_).Text(), "1/15/15");
  // The global count must be back at its value from outside any script once the calls have
  // returned.
  EXPECT_EQ(g_ArgumentCount, 0);
}

TEST_F(ScriptBuiltins, ANestedRunSeesItsOwnCountAndTheCallersComesBack) {
  Scripts({{"inner", "return argument_count;"},
           {"outer", "var before, got; before = argument_count; got = script_execute(0, 1); "
                     "return string(before) + \":\" + string(got) + \":\" + string(argument_count) + \":\" + "
                     "argument2;"}});
  // outer gets three arguments and inner one, so the parts read 3 before the call, 1 from inner, 3
  // again afterwards, and then the third argument, which the nested call must not disturb. The
  // next line expects the same when outer is called by its name.
  EXPECT_EQ(Run("return script_execute(1, 10, 20, \"x\");"), "3:1:3:x");
  EXPECT_EQ(Run("return outer(10, 20, \"y\");"), "3:1:3:y");
}

TEST_F(ScriptBuiltins, AFailingScriptIsReportedAndTheCallerGoesOn) {
  Scripts({{"broken", "return argument0 + undefined_thing;"}, {"self_call", "return script_execute(1);"}});
  // argument0 is supplied, which leaves the unknown variable as the cause of the failure. The
  // report has to name the script.
  const Outcome out = Call("script_execute", {0, 1});
  EXPECT_TRUE(out.reported);
  EXPECT_NE(out.report.find("broken"), std::string::npos) << out.report;
  // Runs that call themselves without end stop at the nesting limit.
  EXPECT_EQ(Run("script_execute(1); return 5;"), "5.000000");
}

// Look-ups of a few kinds; a name may be both a sprite and a room.
int32_t AssetSprites(std::string_view name) { return name == "both" ? 3 : name == "spr" ? 0 : -1; }
// A look-up answers -1 for a name it does not know. 0 is a real index, as the sprite "spr" shows,
// so it must not be taken for a miss.
int32_t AssetRooms(std::string_view name) { return name == "both" ? 7 : name == "rm" ? 2 : -1; }
int32_t AssetScripts(std::string_view name) { return name == "scr" ? 4 : -1; }
int32_t AssetSounds(std::string_view name) { return name == "snd" ? 1 : -1; }
int32_t AssetAudioAssets(std::string_view name) { return name == "aud" ? 5 : -1; }
int32_t AssetTimelines(std::string_view name) { return name == "tl" ? 6 : -1; }

// "both" is sprite 3 and room 7, and the sprite wins because its kind is searched first. Sounds
// and audio assets share type 2. A constant such as c_red gives its value as the index but has
// type -1, and an argument that is not a string finds nothing.
TEST_F(ScriptBuiltins, AssetsAreFoundInTheKindsOrderThenAsConstants) {
  Asset_RegisterResourceFunctions();
  Constant_SetResourceLookup(ResourceKind::kSprite, AssetSprites);
  Constant_SetResourceLookup(ResourceKind::kRoom, AssetRooms);
  Constant_SetResourceLookup(ResourceKind::kScript, AssetScripts);
  Constant_SetResourceLookup(ResourceKind::kSound, AssetSounds);
  Constant_SetResourceLookup(ResourceKind::kAudioAsset, AssetAudioAssets);
  Constant_SetResourceLookup(ResourceKind::kTimeline, AssetTimelines);
  const struct {
    CallArg name;
    double index, type;
  } cases[] = {
      {"both", 3, 1}, {"spr", 0, 1},      {"rm", 2, 3},        {"scr", 4, 6}, {"snd", 1, 2}, {"aud", 5, 2},
      {"tl", 6, 8},   {"c_red", 255, -1}, {"nothing", -1, -1}, {"", -1, -1},  {5, -1, -1},   {3.0, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call("asset_get_index", {c.name}).Real(), c.index) << c.name.value.Text();
    EXPECT_EQ(Call("asset_get_type", {c.name}).Real(), c.type) << c.name.value.Text();
  }
  // A second argument makes the call fail with -1 even though "both" alone would be found.
  EXPECT_EQ(Call("asset_get_index", {"both", "x"}).Real(), -1);
  EXPECT_EQ(Call("asset_get_type", {"both", "x"}).Real(), -1);
  // The look-ups are set outside the fixture's own state, so they are reset here to keep these
  // names from resolving in later tests.
  Constant_ResetResourceLookups();
}

}  // namespace script_builtins_test
