// The machine's errors and its count of branches for the message pump.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/message_box.h"
#include "script/errors.h"
#include "script/vm_internal.h"

bool g_TraceVM = false;

namespace vm {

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

using vm::CountBranches;
using vm::kPumpEvery;

void VM_SetFatalErrorsEndProcess(bool end) { Error_SetFatalEndsProcess(end); }
void VM_SetMessagePump(bool (*pump)()) { vm::g_pump = pump; }

bool Code_CountBranch() { return !CountBranches(1) || vm::g_pump(); }
void Code_CountWork(size_t bytes) {
  const auto branches = int64_t(bytes / kTextBytesPerBranch);
  // Never below one: the check falls due at the next branch, where the
  // running code can stop.
  if (branches > 0) vm::g_branchesLeft = std::max<int64_t>(vm::g_branchesLeft - branches, 1);
}
uint64_t VM_BranchCount() {
  return vm::g_pumpRounds * uint64_t(kPumpEvery) + uint64_t(kPumpEvery - vm::g_branchesLeft);
}

// Where the report returns (debugger evaluation, tests), the frame stops.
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
