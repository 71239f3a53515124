// The corpus of game-style programs (bench/corpus), each at its tiny size,
// on the machine with its planned steps, on the machine's generic handlers
// and on the tree interpreter: all three must give the value Lua 5.4 gives
// for the same program, which each file records. The machine's two ways
// must also count the same branches.
#include <gtest/gtest.h>

#include "unit/world_reset.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corpus/corpus.h"
#include "core/instances.h"
#include "ds/ds.h"
#include "script/builtins_math.h"
#include "script/builtins_string.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/errors.h"
#include "script/scripts.h"
#include "script/value.h"
#include "script/variables.h"
#include "script/vm.h"
#include "script/vm_plan.h"

namespace {

// Loads the corpus on the first call and keeps it for the whole process, so references to its
// programs stay valid. The suite's parameter range and test names call this too, before a fixture
// exists.
const std::vector<twcorpus::Program>& Corpus() {
  static const std::vector<twcorpus::Program> programs = twcorpus::Load(TW_CORPUS_DIR);
  return programs;
}

struct CorpusOutcome {
  // Comparing bits rather than numbers tells 0 from -0 and lets two NaNs with the same bits match.
  std::string value;  // the result's kind and exact bits, or its text
  std::string error;
  // Stays 0 when the program returns a string.
  double real = 0;
  uint64_t branches = 0;  // the message pump's clock
};

enum class CorpusWay { kPlanned, kGeneric, kTree };

class ScriptCorpus : public WorldTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    InitMathFunctions();
    InitStringFunctions();
    InitDSFunctions();
    VM_Init();
  }
  void TearDown() override {
    // Both switches are global and outlive the test, so they go back on for whatever runs next.
    VMPlan_SetEnabled(true);
    g_UseVM = true;
    WorldTest::TearDown();
  }

  // One run with fresh scripts, globals and self.
  CorpusOutcome Run(const twcorpus::Program& p, CorpusWay way) {
    // Planned sets both switches, generic only this one, tree neither.
    g_UseVM = way != CorpusWay::kTree;
    VMPlan_SetEnabled(way == CorpusWay::kPlanned);
    Script_DeleteAll();
    for (const auto& [name, body] : p.scripts) {
      auto script = std::make_unique<CScript>(name);
      script->SetText(twcorpus::WithSize(body, p.tiny));
      Script_AddForTests(std::move(script));
    }
    // Compiling waits until every script of the program has been added.
    for (int32_t i = 0; i < Script_Count(); ++i)
      EXPECT_TRUE(Script_Get(i)->Compile()) << Script_Get(i)->Name() << "\n" << Code_PendingErrorText();
    GlobalVar_Init();
    Error_ResetForTests();
    CObjInstance self(0, 0, 100001, -1, false);
    CCode code(twcorpus::WithSize(p.main, p.tiny), false);
    EXPECT_TRUE(code.Compile(p.name.c_str())) << Code_PendingErrorText();
    CorpusOutcome o;
    ScriptValue result;
    // The counter is not reset between runs, so a run's branches are the difference across
    // Code_Run alone.
    const uint64_t before = VM_BranchCount();
    EXPECT_TRUE(Code_Run(&self, &self, &code, &result));
    o.branches = VM_BranchCount() - before;
    if (Error_Occurred()) o.error = Error_LastText();
    if (result.IsString()) {
      o.value = std::string("string ") + result.Text();
    } else {
      uint64_t bits;
      std::memcpy(&bits, &result.real, 8);
      char text[64];
      std::snprintf(text, sizeof text, "kind %u bits %016llx", result.kind, static_cast<unsigned long long>(bits));
      o.value = text;
      o.real = result.real;
    }
    // By now the text has been copied into the outcome, which therefore outlives the result.
    ScriptValue_Free(&result);
    Script_DeleteAll();
    return o;
  }
};

TEST_P(ScriptCorpus, AllThreeWaysGiveLuasValue) {
  const twcorpus::Program& p = Corpus()[GetParam()];
  const CorpusOutcome planned = Run(p, CorpusWay::kPlanned);
  const CorpusOutcome generic = Run(p, CorpusWay::kGeneric);
  const CorpusOutcome tree = Run(p, CorpusWay::kTree);
  // With the error comparisons below, this requires all three ways to finish without an error.
  EXPECT_EQ(planned.error, "");
  EXPECT_EQ(planned.value, generic.value);
  EXPECT_EQ(planned.error, generic.error);
  // The tree's branch count is left out: only the machine's two ways must agree on it.
  EXPECT_EQ(planned.branches, generic.branches);
  EXPECT_EQ(tree.value, generic.value);
  EXPECT_EQ(tree.error, generic.error);
  // Exact equality with no tolerance; unlike the bit comparison it takes 0 and -0 as equal, and a
  // NaN would never pass.
  EXPECT_EQ(planned.real, p.expect) << "Lua 5.4's value; planned gives " << planned.real;
}

// gtest accepts only letters, digits and underscores in these names and needs them unique, so
// "a-b" and "a_b" would clash, both becoming "a_b".
std::string CorpusProgramName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name = Corpus()[info.param].name;
  // The cast matters because isalnum is undefined for a negative char.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The parameter is an index into the corpus, so an empty corpus would give no cases here; the size
// check below catches that.
INSTANTIATE_TEST_SUITE_P(Programs, ScriptCorpus, ::testing::Range<size_t>(0, Corpus().size()), CorpusProgramName);

// A wrong path or a half-added program would leave programs out silently.
TEST(ScriptCorpusFiles, EveryProgramHasItsLuaTwinSizesAndExpectedValue) {
  // A floor, not an exact count: adding programs needs no change here.
  EXPECT_GE(Corpus().size(), 30u);
  for (const twcorpus::Program& p : Corpus()) {
    EXPECT_FALSE(p.lua.empty()) << p.name;
    EXPECT_TRUE(p.hasExpect) << p.name;
    EXPECT_GT(p.tiny, 0) << p.name;
    EXPECT_GT(p.size, p.tiny) << p.name;
    EXPECT_NE(p.main.find("return"), std::string::npos) << p.name;
  }
}

TEST(ScriptCorpusFiles, SizeReplacesTheWholeWordOnly) {
  // An underscore counts as part of a word, so SIZE_2 stays, while parentheses end one, so (SIZE)
  // becomes (7).
  EXPECT_EQ(twcorpus::WithSize("SIZE + MAXSIZE + SIZE_2 + (SIZE)", 7), "7 + MAXSIZE + SIZE_2 + (7)");
  const twcorpus::Program p =
      twcorpus::Parse("p", "// size: 100 tiny: 3\n// expect: 12.5\nreturn f(SIZE);\n#script f\nreturn argument0;\n",
                      "return SIZE", "");
  EXPECT_EQ(p.size, 100);
  EXPECT_EQ(p.tiny, 3);
  EXPECT_EQ(p.expect, 12.5);
  ASSERT_EQ(p.scripts.size(), 1u);
  EXPECT_EQ(p.scripts[0].first, "f");
  EXPECT_EQ(p.scripts[0].second, "return argument0;\n");
  // Parsing leaves SIZE in place; Run puts the number in later through WithSize.
  EXPECT_NE(p.main.find("return f(SIZE);"), std::string::npos);
}

}  // namespace
