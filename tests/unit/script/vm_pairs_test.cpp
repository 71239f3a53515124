// How often each pair of adjacent instructions occurs in the code the
// compiler makes for the corpus of game-style programs (bench/corpus): the
// table that decides which pairs deserve a fused step. Every program must
// compile and pass the machine's check; with TW_VM_PAIRS set in the
// environment the table is printed.
//
//   TW_VM_PAIRS=40 tw_unit_tests --gtest_filter='VMPairs.*'
#include <gtest/gtest.h>

#include "unit/world_reset.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corpus/corpus.h"
#include "ds/ds.h"
#include "script/builtins_math.h"
#include "script/builtins_string.h"
#include "script/bytecode.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/errors.h"
#include "script/scripts.h"
#include "script/vm.h"
#include "script/vm_verify.h"

namespace {

class VMPairs : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    InitMathFunctions();
    InitStringFunctions();
    InitDSFunctions();
    VM_Init();
  }
};

// An instruction's name, with the scope of a variable operand (local,
// self, global or an element) and whether a push is of a number.
std::string Name(const VMBuffer& code, int32_t pc) {
  const uint32_t word = code.WordAt(uint32_t(pc));
  std::string name = VM_InstructionName(word);
  const uint8_t op = VM_Opcode(word);
  if ((op == kOpPush || op == kOpPop) && VM_Type1(word) == kVMVariable) {
    const VariableRef ref{code.WordAt(uint32_t(pc) + 4)};
    if (ref.Indexed()) name += "[]";
    else if (VM_Immediate(word) == kInstanceLocal) name += " local";
    else if (VM_Immediate(word) == kInstanceGlobal) name += " global";
    else name += " self";
  } else if (op == kOpPush && VM_Type1(word) != kVMVariable && VM_Type1(word) != kVMString) {
    name += " number";
  }
  return name;
}

TEST_F(VMPairs, EveryCorpusProgramCompilesAndTheTableCountsItsPairs) {
  const std::vector<twcorpus::Program> corpus = twcorpus::Load(TW_CORPUS_DIR);
  ASSERT_GE(corpus.size(), 30u);
  std::map<std::pair<std::string, std::string>, int> pairs;
  int64_t instructions = 0;
  auto count = [&](const VMBuffer& b) {
    std::string before;
    for (int32_t pc = 0; pc < b.Size(); pc += int32_t(VM_InstructionLength(b.WordAt(uint32_t(pc))))) {
      const std::string name = Name(b, pc);
      ++instructions;
      if (!before.empty()) ++pairs[{before, name}];
      before = name;
    }
  };
  for (const twcorpus::Program& p : corpus) {
    Script_DeleteAll();
    for (const auto& [name, body] : p.scripts) {
      auto script = std::make_unique<CScript>(name);
      script->SetText(twcorpus::WithSize(body, p.tiny));
      Script_AddForTests(std::move(script));
    }
    std::vector<const VMBuffer*> records;
    for (int32_t i = 0; i < Script_Count(); ++i) {
      ASSERT_TRUE(Script_Get(i)->Compile()) << p.name << " " << Script_Get(i)->Name() << "\n" << Code_PendingErrorText();
      records.push_back(Script_Get(i)->Code()->Bytecode());
    }
    CCode code(twcorpus::WithSize(p.main, p.tiny), false);
    ASSERT_TRUE(code.Compile(p.name.c_str())) << p.name << "\n" << Code_PendingErrorText();
    records.push_back(code.Bytecode());
    for (const VMBuffer* b : records) {
      std::string why;
      ASSERT_TRUE(b && VM_Verify(*b, &why)) << p.name << ": " << why;
      count(*b);
    }
  }
  Script_DeleteAll();
  EXPECT_GT(instructions, 1000);
  const char* wanted = std::getenv("TW_VM_PAIRS");
  if (!wanted) return;
  std::vector<std::pair<int, std::pair<std::string, std::string>>> sorted;
  for (const auto& [pair, n] : pairs) sorted.push_back({n, pair});
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const size_t rows = std::min(sorted.size(), size_t(std::max(1, std::atoi(wanted))));
  std::printf("%lld instructions in %zu programs\n%-20s %-20s %6s %6s\n", static_cast<long long>(instructions),
              corpus.size(), "first", "second", "count", "%");
  for (size_t i = 0; i < rows; ++i) {
    const auto& [n, pair] = sorted[i];
    std::printf("%-20s %-20s %6d %6.2f\n", pair.first.c_str(), pair.second.c_str(), n,
                100.0 * n / double(instructions));
  }
}

}  // namespace
