// The plan of a program compiled alone, for the tests of what the planner
// makes of it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "script/code.h"
#include "script/code_run.h"
#include "script/vm_plan.h"
#include "script/vm_verify.h"

// Null, with the failure reported, when the program does not compile or
// pass the check; `size` gets its code's size in bytes.
inline std::shared_ptr<const VMPlan> PlanOfProgram(const std::string& text, int32_t* size = nullptr) {
  CCode code(text, false);
  EXPECT_TRUE(code.Compile("plan")) << text << "\n" << Code_PendingErrorText();
  std::string why;
  const auto info = VM_Verify(*code.Bytecode(), &why);
  EXPECT_TRUE(info) << text << "\n" << why;
  if (size) *size = code.Bytecode()->Size();
  return info ? VMPlan_Build(*code.Bytecode(), *info) : nullptr;
}

// The first op of each expression step of `plan`, whose code is `size` bytes.
inline std::vector<const VMExprOp*> ExpressionStepsOf(const VMPlan& plan, int32_t size) {
  std::vector<const VMExprOp*> firsts;
  for (int32_t pc = 0; pc <= size; pc += 4) {
    const VMStep& st = plan.StepAt(pc);
    if (st.kind != kStepExpr) continue;
    const VMExprOp* op;
    std::memcpy(&op, &st.leftConst, sizeof op);
    firsts.push_back(op);
  }
  return firsts;
}

// The loop roots of a program whose locals go round in registers (kExEnter), and how many registers each.
inline std::vector<int> RegisterLoopsOf(const std::string& text) {
  int32_t size = 0;
  const auto plan = PlanOfProgram(text, &size);
  std::vector<int> loops;
  if (!plan) return loops;
  for (const VMExprOp* op : ExpressionStepsOf(*plan, size)) {
    // A run entered again past a script call (row: back to op 0) is counted at its first entry.
    if (op->code == kExEnter && op->row) continue;
    if (op->code == kExEnter) loops.push_back(op->index);
    // A while loop's first round, then its jump back to the kExEnter of the rounds after it.
    // (past a script call's statement, left and entered again: an entry counting no register there).
    for (; (op->code != kExEnter || !op->index) && (op->code != kExLeave || op->k) && op->code != kExDone && op->code != kExBranch &&
           op->code != kExStore && op->code != kExPush && op->code != kExLoop &&
           (op->code < kExLoopR || op->code > kExLoopRLast); ++op) {
      if ((op->code == kExJump || op->code == kExGoto) && op[op->ref].code == kExEnter) loops.push_back(op[op->ref].index);
    }
  }
  return loops;
}
