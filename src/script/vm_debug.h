// The machine's side of the remote debugger: code handles, the breakpoint table and its patching of code words, and
// the requests through which the debugger link stops the machine.
//
// No memory address ever reaches the debugger. Every bytecode block it is shown gets a handle: a base in a 32-bit
// space of our own, so that the "address" of an instruction is the block's handle plus its byte offset. An address
// is turned back into a block and an offset only through this table, and only at an instruction boundary of a live
// block; anything else names nothing. A block that goes away leaves the table and takes its breakpoints with it, so
// nothing is ever written into freed code.
#pragma once
#include <cstdint>

class VMBuffer;
struct VMFrame;

constexpr int kBreakpointEntries = 256;
constexpr int kBreakpointsHandedOut = 255;

struct Breakpoint {
  uint32_t savedWord = 0;
  int64_t address = -1;  // -1: free
};

// The handle of a block (registering it on first sight); 0 for null, for an
// empty block, or when the handle space is used up.
uint32_t VMDebug_CodeHandle(const VMBuffer* code);
// The block and byte offset an address names, or null when it names no live block or no instruction boundary of it.
const VMBuffer* VMDebug_CodeAt(uint32_t address, int32_t* offset);
// Called as a block is destroyed.
void VMDebug_ForgetCode(const VMBuffer* code);

// The index of the entry that holds the address now; 255 when none was free,
// -1 when the address names no instruction (nothing stored either way).
int Breakpoint_Set(uint32_t address);
void Breakpoint_Clear(uint32_t address);
void Breakpoint_ClearAll();
void Breakpoint_ArmAll();
void Breakpoint_DisarmAll();
const Breakpoint& Breakpoint_Entry(int index);

// Requests the debugger link sets and the machine reads and clears.
struct VMDebugRequests {
  bool step = false;      // break before the next instruction (break-now)
  bool lineStep = false;  // break once the line or the source text changes
  int32_t line = -1;      // where the line step started
  const char* text = nullptr;
};
extern VMDebugRequests g_VMDebug;

// What a break answers: run on, go on with one step pending, or stop the
// running code (a quit request came while the game stood still).
enum class VMBreakAnswer { kRun, kStep, kStop };
// Installed by the debugger link once its server runs; a breakpoint waits in
// it (without one, the covered instruction runs and the code goes on).
void VMDebug_SetBreakLoop(VMBreakAnswer (*loop)());
// True while anything may stop the machine: a breakpoint is armed or a step is pending. A run that starts then takes
// the machine's word-by-word path, which honours them; any other run keeps its planned steps.
bool VMDebug_Active();

// The source line of the frame's current instruction, -1 when unknown.
int32_t VMDebug_LineOf(const VMFrame* frame);

// Called by the machine before it executes `*word` at frame->pc while the debugger is active. Returns true when the
// instruction is a break that was served: `*word` is then the instruction to execute in its place (the saved one),
// and the breakpoints must be armed again after it. Sets `*stop` when the run must end here without executing it.
bool VMDebug_BeforeInstruction(VMFrame* frame, uint32_t* word, bool* stop);

// While one lives, the breakpoint words are out of the code (the check and the planner read it).
class VMDebugUnarmed {
 public:
  VMDebugUnarmed();
  ~VMDebugUnarmed();
  VMDebugUnarmed(const VMDebugUnarmed&) = delete;
  VMDebugUnarmed& operator=(const VMDebugUnarmed&) = delete;

 private:
  bool wasArmed_;
};

// Back to a fresh process's state (no handles, no breakpoints, no requests).
void VMDebug_Reset();
