// The machine's set-up (start, the strings of compiled code, and the check and plan of code at its first run), its
// errors and its count of branches for the message pump.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/message_box.h"
#include "script/compiler.h"
#include "script/errors.h"
#include "script/vm_debug.h"
#include "script/vm_internal.h"
#include "script/vm_plan.h"
#include "script/world.h"

bool g_TraceVM = false;
bool g_UseVM = true;

namespace vm {

std::vector<std::string> g_compiledStrings;

const VMCodeInfo* CheckAndPlan(const VMBuffer* code, const char* name) {
  VMDebugUnarmed unarmed;
  const VMCodeInfo* info = code->Info();
  if (!info) {
    std::string why;
    std::shared_ptr<const VMCodeInfo> checked = VM_Verify(*code, &why);
    if (!checked) {
      Error_ReportRuntime(ErrorSeverity::kError,
                          ("Code " + std::string(name ? name : "") + " cannot run: " + why).c_str());
      return nullptr;
    }
    code->SetInfo(checked);
    info = checked.get();
  }
  if (!info->Plan()) info->SetPlan(VMPlan_Build(*code, *info));
  return info;
}

int64_t g_branchesLeft = kPumpEvery;
uint64_t g_pumpRounds = 0;
// None until the runner installs the window messages' pump.
bool (*g_pump)() = nullptr;

uint64_t g_errorStops = 0;

void ShowStackOverflow(const char* name) {
  ++g_errorStops;
  // A watch the debugger evaluates opens no window.
  if (!g_DebugEvaluating) MessageBox_Show("Stack overflow...", name ? name : "");
}

bool PumpDue(int64_t n) {
  g_branchesLeft += kPumpEvery - n;
  ++g_pumpRounds;
  return g_pump != nullptr;
}

void Pump(VMFrame* f) {
  // Whatever the pump runs may look at the arguments.
  if (f->args) ArgumentsToSlots(f);
  if (!g_pump()) Stop(f);
}

}  // namespace vm

void VM_Init() { Compiler_Install(); }

const char* VM_StringOperand(uint32_t index) {
  if (index >= kVMCompiledStringBase) {
    const size_t n = index - kVMCompiledStringBase;
    return n < vm::g_compiledStrings.size() ? vm::g_compiledStrings[n].c_str() : "";
  }
  if (index >= g_ScriptWorld.stringCount()) return "";
  // The table's records are terminated in the container.
  return g_ScriptWorld.string(index).data();
}

uint32_t VM_AddCompiledString(const char* text) {
  vm::g_compiledStrings.emplace_back(text ? text : "");
  return kVMCompiledStringBase + uint32_t(vm::g_compiledStrings.size() - 1);
}

int64_t VM_DataStringCount() { return int64_t(g_ScriptWorld.stringCount()); }

void VM_SetMessagePump(bool (*pump)()) { vm::g_pump = pump; }

bool Code_CountBranch() { return !vm::CountBranches(1) || vm::g_pump(); }
void Code_CountWork(size_t bytes) {
  const auto branches = int64_t(bytes / kTextBytesPerBranch);
  // Never below one: the check falls due at the next branch, where the running code can stop.
  if (branches > 0) vm::g_branchesLeft = std::max<int64_t>(vm::g_branchesLeft - branches, 1);
}
uint64_t VM_BranchCount() {
  return vm::g_pumpRounds * uint64_t(vm::kPumpEvery) + uint64_t(vm::kPumpEvery - vm::g_branchesLeft);
}

void VM_FatalError(VMFrame* frame, const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  VMFrame* saved = VM_CurrentFrame;
  if (frame) VM_CurrentFrame = frame;
  Error_ReportRuntime(ErrorSeverity::kFatal, text);
  VM_CurrentFrame = saved;
  ++vm::g_errorStops;
  if (frame) vm::Stop(frame);
}

uint64_t VM_ErrorStops() { return vm::g_errorStops; }

bool VM_PumpMessages() { return !vm::g_pump || vm::g_pump(); }
