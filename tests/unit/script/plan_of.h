// The plan of a program compiled alone, for the tests of what the planner
// makes of it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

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
