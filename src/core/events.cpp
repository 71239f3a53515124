/*
 * Loads, compiles and runs the code of single events. LoadFromChunk attaches either an entry of
 * the code table or source text, Compile hands text to the installed compiler, and Execute runs
 * the result. A count of running events decides when events taken out of their tables may be
 * freed. Changes to an event's code bump the tables version, so remembered look-ups are made
 * again.
 */
#include "core/events.h"

#include <string>
#include <vector>

#include "core/code_chunks.h"
#include "core/event_names.h"
#include "core/objects.h"
#include "core/run_state.h"
#include "core/native_game.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/errors.h"

int32_t g_ArgumentRelative = 0;
uint64_t g_EventTablesVersion = 0;

namespace {
EventCompiler g_compiler = nullptr;
// Raised and lowered around each run in Execute; zero means no event code is on the stack.
int g_running = 0;
std::vector<std::unique_ptr<CEvent>> g_retired;

// Word offsets inside an action record.
constexpr uint32_t kActionCodeIndex = 32;
// Counted in bytes from the start of the record: 60 is word 15, as 32 is word 8.
constexpr uint32_t kActionCodeText = 60;

}  // namespace

void LoadBudget::Charge(uint64_t words) {
  // Compared before subtracting because the unsigned remainder would wrap: with 10 words left, a
  // charge of 4 leaves 6 and a further 7 throws.
  if (words > left_) {
    throw DataError(std::string("the ") + chunk_ +
                    " records name more objects, events, moments and points than the container holds: "
                    "records or lists overlap");
  }
  left_ -= words;
}

bool Event_CodeFromTable() { return NativeGame_Get().code_table != nullptr || Code_Count() > 0; }

void Event_SetCompiler(EventCompiler compiler) { g_compiler = compiler; }

void Event_Retire(std::unique_ptr<CEvent> event) {
  // With nothing running the event simply goes now.
  if (event && g_running > 0) g_retired.push_back(std::move(event));
}

int Event_RunningCount() { return g_running; }

CEvent::CEvent() = default;
CEvent::~CEvent() = default;

void CEvent::SetCode(std::unique_ptr<CCode> code, std::string sourceText) {
  code_ = std::move(code);
  source_ = std::move(sourceText);
  Event_TablesChanged();
}

// Old code is dropped first, so an empty list or a DataError leaves the event without code.
bool CEvent::LoadFromChunk(const GameDataFile& file, uint32_t actionList) {
  code_.reset();
  source_.clear();
  Event_TablesChanged();
  if (actionList == 0) return true;
  if (file.U32(actionList) == 0) return true;
  uint32_t action = file.U32(actionList + 4);
  if (action == 0) return true;
  if (action >= file.Size()) {
    throw DataError("action list at " + GameData_Hex(actionList) + " points to " + GameData_Hex(action) + ", outside the container");
  }
  if (Event_CodeFromTable()) {
    int32_t index = file.S32(action + kActionCodeIndex);
    const NativeGameHeader& native = NativeGame_Get();
    // Compiled-in code takes precedence over the CODE chunk, so the index is checked against the
    // table in use; 5 entries allow 0 to 4.
    int64_t count = native.code_table ? native.code_count : int64_t(Code_Count());
    if (index < 0 || index >= count) {
      throw DataError("the action at " + GameData_Hex(action) + " names code entry " + std::to_string(index) +
                      ", but the code table has " + std::to_string(count) + " entries");
    }
    code_ = std::make_unique<CCode>(int(index), false);
  } else {
    source_ = std::string(file.String(file.U32(action + kActionCodeText)));
    code_ = std::make_unique<CCode>(source_, false);
  }
  return true;
}

bool CEvent::Compile() {
  if (!code_ || code_->Compiled()) return true;
  // Text code: only the run-time compiler can turn it into something to run.
  if (!g_compiler) return true;
  // The name comes from the run globals, so the caller must set the event's object, type, number
  // and action first. Longer names are cut to fit the buffer.
  char name[1024];
  std::snprintf(name, sizeof name, "Object.%s.%s.%d", Object_GetName(g_Run.event_object).c_str(),
                Event_ShortName(g_Run.event_type, g_Run.event_number).c_str(), g_Run.event_action);
  if (g_compiler(code_.get(), name)) return true;
  std::string message = "COMPILATION ERROR in code action\n" + Code_PendingErrorText();
  Error_ReportRuntime(ErrorSeverity::kAbort, message.c_str());
  return false;
}

bool CEvent::Execute(CObjInstance* self, CObjInstance* other) {
  // Kept on the stack so that a nested event leaves the caller's flag as it was.
  int32_t relative = g_ArgumentRelative;
  g_ArgumentRelative = 0;
  ScriptValue result;
  ++g_running;
  bool ok = Code_RunReportingErrors(self, other, code_.get(), &result);
  --g_running;
  ScriptValue_Free(&result);
  g_ArgumentRelative = relative;
  // Only the outermost run frees retired events. This event may be among them, so nothing after
  // the block may touch its members; the result is a local.
  if (g_running == 0 && !g_retired.empty()) {
    // Freeing may not reenter this list: a retired event is never running.
    std::vector<std::unique_ptr<CEvent>> retired;
    retired.swap(g_retired);
  }
  return ok;
}
