#include "script/vm_debug.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/bytecode.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/vm.h"

VMDebugRequests g_VMDebug;

namespace {

// Handles start here and never pass kHandleEnd.
constexpr uint32_t kHandleBase = 0x10000000u;
constexpr uint32_t kHandleEnd = 0x7FFFFFF0u;

struct CodeEntry {
  const VMBuffer* code = nullptr;
  int32_t size = 0;
  std::vector<bool> starts;  // per word: an instruction begins there
};

struct DebugTables {
  std::map<uint32_t, CodeEntry> byHandle;
  std::unordered_map<const VMBuffer*, uint32_t> byCode;
  uint32_t next = kHandleBase;
  Breakpoint entries[kBreakpointEntries];
  bool armed = false;
  int used = 0;  // entries holding an address
  VMBreakAnswer (*loop)() = nullptr;
};

DebugTables& Tables() {
  static DebugTables* t = new DebugTables;  // kept to the end: blocks may go after exit handlers
  return *t;
}

// The instruction boundaries of the code, read with the breakpoint words out of it.
std::vector<bool> Starts(const VMBuffer& code) {
  VMDebugUnarmed unarmed;
  std::vector<bool> starts(size_t(code.Size()) / 4 + 1, false);
  for (uint32_t pc = 0; pc + 4 <= uint32_t(code.Size());) {
    starts[pc / 4] = true;
    pc += VM_InstructionLength(code.WordAt(pc));
  }
  return starts;
}

// Writes `word` at a breakpoint's address while its code is known.
void Patch(int64_t address, uint32_t word) {
  int32_t offset = 0;
  // Blocks are the heap objects of their owners; only their words change.
  if (const VMBuffer* code = VMDebug_CodeAt(uint32_t(address), &offset))
    const_cast<VMBuffer*>(code)->SetWordAt(uint32_t(offset), word);
}

// Every breakpoint's address gets the break word, or its saved word back.
void PatchAll(bool armed) {
  DebugTables& t = Tables();
  t.armed = armed;
  for (const Breakpoint& b : t.entries)
    if (b.address >= 0) Patch(b.address, armed ? kVMBreakpointWord : b.savedWord);
}

}  // namespace

uint32_t VMDebug_CodeHandle(const VMBuffer* code) {
  if (!code || code->Size() <= 0) return 0;
  DebugTables& t = Tables();
  if (auto at = t.byCode.find(code); at != t.byCode.end()) return at->second;
  // A gap of 16 bytes keeps one block's end from being the next one's start.
  const uint64_t span = (uint64_t(code->Size()) + 3) / 4 * 4 + 16;
  if (uint64_t(t.next) + span > kHandleEnd) return 0;
  const uint32_t handle = t.next;
  t.next = uint32_t(t.next + span);
  t.byHandle.emplace(handle, CodeEntry{code, code->Size(), Starts(*code)});
  t.byCode.emplace(code, handle);
  return handle;
}

const VMBuffer* VMDebug_CodeAt(uint32_t address, int32_t* offset) {
  DebugTables& t = Tables();
  auto at = t.byHandle.upper_bound(address);
  if (at == t.byHandle.begin()) return nullptr;
  --at;
  const uint32_t off = address - at->first;
  const CodeEntry& e = at->second;
  if (off % 4 != 0 || off >= uint32_t(e.size) || !e.starts[off / 4]) return nullptr;
  if (offset) *offset = int32_t(off);
  return e.code;
}

void VMDebug_ForgetCode(const VMBuffer* code) {
  DebugTables& t = Tables();
  auto at = t.byCode.find(code);
  if (at == t.byCode.end()) return;
  const uint32_t base = at->second;
  const uint32_t end = base + uint32_t(t.byHandle[base].size);
  for (Breakpoint& b : t.entries) {
    if (b.address >= int64_t(base) && b.address < int64_t(end)) {
      b = Breakpoint{};
      --t.used;
    }
  }
  t.byHandle.erase(base);
  t.byCode.erase(at);
}

int Breakpoint_Set(uint32_t address) {
  DebugTables& t = Tables();
  Breakpoint* free = nullptr;
  for (int i = 0; i < kBreakpointsHandedOut; ++i) {
    if (t.entries[i].address == int64_t(address)) return i;
    if (!free && t.entries[i].address == -1) free = &t.entries[i];
  }
  int32_t offset = 0;
  const VMBuffer* code = VMDebug_CodeAt(address, &offset);
  if (!code) return -1;
  if (!free) return kBreakpointsHandedOut;
  const uint32_t word = code->WordAt(uint32_t(offset));
  // A break word here would be one of ours: saving it would lose the code.
  if (word == kVMBreakpointWord) return -1;
  *free = Breakpoint{word, address};
  ++t.used;
  if (t.armed) Patch(address, kVMBreakpointWord);
  return int(free - t.entries);
}

void Breakpoint_Clear(uint32_t address) {
  DebugTables& t = Tables();
  for (Breakpoint& b : t.entries) {
    if (b.address != int64_t(address)) continue;
    if (t.armed) Patch(address, b.savedWord);
    b = Breakpoint{};
    --t.used;
    return;
  }
}

void Breakpoint_ClearAll() {
  DebugTables& t = Tables();
  // Every saved word goes back first; the code stays armed (with nothing).
  VMDebugUnarmed unarmed;
  for (Breakpoint& b : t.entries) b = Breakpoint{};
  t.used = 0;
}

void Breakpoint_ArmAll() { PatchAll(true); }
void Breakpoint_DisarmAll() { PatchAll(false); }

const Breakpoint& Breakpoint_Entry(int index) {
  static const Breakpoint none;
  return index >= 0 && index < kBreakpointEntries ? Tables().entries[index] : none;
}

void VMDebug_SetBreakLoop(VMBreakAnswer (*loop)()) { Tables().loop = loop; }
// Breakpoints and requests come only from the debugger's polls, which run at the end of a frame or inside a break,
// that is, inside a run that took the word-by-word path: a run that starts with none of them cannot meet one.
bool VMDebug_Active() { return (Tables().armed && Tables().used > 0) || g_VMDebug.step || g_VMDebug.lineStep; }

int32_t VMDebug_LineOf(const VMFrame* f) {
  if (!f || !f->view) return -1;
  const VMLineRecord* record = VMDebugInfo_Find(f->view->lineTable, f->pc);
  return SourceText_LineNumber(record, f->view->source ? f->view->source : "", nullptr);
}

bool VMDebug_BeforeInstruction(VMFrame* f, uint32_t* word, bool* stop) {
  // A watch the debugger evaluates never stops for it.
  if (g_DebugEvaluating) return false;
  if (g_VMDebug.lineStep) {
    // The line is looked up again only when the line record changes.
    static const VMLineRecord* lastRecord = nullptr;
    static const VMBuffer* lastTable = nullptr;
    static int32_t lastLine = -1;
    const VMLineRecord* record = VMDebugInfo_Find(f->view->lineTable, f->pc);
    if (record != lastRecord || f->view->lineTable != lastTable || !record) {
      lastRecord = record;
      lastTable = f->view->lineTable;
      lastLine = SourceText_LineNumber(record, f->view->source ? f->view->source : "", nullptr);
    }
    if (f->view->source != g_VMDebug.text || lastLine != g_VMDebug.line) {
      g_VMDebug.step = true;
      g_VMDebug.lineStep = false;
    }
  }
  // A pending step is taken at whatever word comes.
  if (!std::exchange(g_VMDebug.step, false) && *word != kVMBreakpointWord) return false;
  Breakpoint_DisarmAll();
  const VMBreakAnswer answer = Tables().loop ? Tables().loop() : VMBreakAnswer::kRun;
  *stop = answer == VMBreakAnswer::kStop;
  // One instruction, then the next break.
  if (answer == VMBreakAnswer::kStep) g_VMDebug.step = true;
  *word = f->view->code->WordAt(uint32_t(f->pc));
  return true;
}

VMDebugUnarmed::VMDebugUnarmed() : wasArmed_(Tables().armed) {
  if (wasArmed_) Breakpoint_DisarmAll();
}
VMDebugUnarmed::~VMDebugUnarmed() {
  if (wasArmed_) Breakpoint_ArmAll();
}

void VMDebug_Reset() {
  Breakpoint_ClearAll();
  Tables() = DebugTables{};
  g_VMDebug = VMDebugRequests{};
}
