// The bytecode machine: one frame per run, a typed stack of raw items, and the dispatch of instructions to their
// handlers.
//
// The stack is a heap area per nesting level that grows downwards. Items take 8-byte slots (a value 16, a
// with-environment 32), so strings are pointers of the host's width and values stay aligned. Code is checked before
// it first runs (vm_verify.h): the handlers trust what the check proved and test nothing per instruction beyond what
// scripts can change.
#pragma once
#include <cstdint>

#include "script/bytecode.h"
#include "script/value.h"
#include "script/with_loop.h"

class CObjInstance;
class CVariableList;
class VMCodeInfo;
struct VMKeptNodes;
struct VMStep;

extern bool g_TraceVM;  // "-trace"
extern bool g_UseVM;    // off with "-oldexec": code runs on the tree interpreter
// The epsilon of the equality and ordering tests; math_set_epsilon sets it.
extern double g_MathEpsilon;

// Limits in place of the thread's stack: past one, the run stops with "Stack overflow..." and the game goes on.
constexpr int32_t kVMStackStep = 16384;        // bytes the area grows by
constexpr int32_t kVMMaxStackBytes = 8 << 20;  // of one run's area
constexpr int32_t kVMMaxCallDepth = 4096;      // script calls inside one run
constexpr int32_t kVMMaxNestedRuns = 64;       // runs started from inside runs
constexpr int32_t kVMStackHeadroom = 1024;     // kept free beyond a code's own need

// What a frame takes of the code it runs, in one place for each script (and
// each run's first code) for as long as a call record may name it.
struct VMCodeView {
  const VMBuffer* code{};
  const VMCodeInfo* info{};
  const uint8_t* codeWords{};
  const VMStep* steps{};
  const int32_t* places{};   // VMPlan::Places
  uintptr_t positionBase{};  // VMPlan::PositionBase
  const VMBuffer* lineTable{};
  const char* source{};
  const char* name{};
  int32_t codeSize{};
  VMKeptNodes* kept{};        // a script's (vm_script_calls.h); null for a run's first code
  const int32_t* localIds{};  // VMPlan::LocalIds, three loads away otherwise
  int32_t slotCount{};        // their count
};

// What a script call keeps of its caller's frame in its record and its return puts back, copied as one block.
// Self and other stay the frame's: a call keeps them, and a with left by a return puts them back as it unwinds.
struct VMCaller {
  CVariableList* locals;  // the "local" variables of the code now running (read them through VM_Locals)
  uint8_t* callRecord;    // of the innermost script call; the starting stack pointer at depth 0
  // The values of the plan's slots (locals, self's variables and globals), found on first use: until then
  // (and while one does not exist) vm::g_unfound, which no read of a planned step takes.
  ScriptValue** slotValues;
  // The running script's arguments while they stay where its call left them (null: in the slots); see VMCallRecord.
  uint8_t* args;
  const VMCodeView* view;  // of the code now running
  int32_t argCount;        // argument_count of the running script
  int32_t pc;              // byte offset into the code now running; a record's, the caller's past the call
};

struct VMFrame : VMCaller {
  CObjInstance* self;
  CObjInstance* other;
  uint8_t* stackBase;  // lowest byte of the stack area
  int32_t stackSize;
  int32_t callDepth;
  uint8_t* sp;          // the top item
  int32_t level;        // the nesting level whose stack area this is
  const char* runName;  // of the code the run started with

  // Set when an error or an overflow stops the run; resumePc is the point whose stack layout the items left have.
  bool stopped;
  int32_t resumePc;

  // Set once the run's first call to move arguments into the slots has counted the slots in use.
  bool slotsCounted;

  // Built-in variables of self read by the running step (its left and right operand); they hold reals only.
  ScriptValue builtinReads[2];
  // While a step keeps locals in registers, those registers: VM_Locals writes them back first.
  struct VMHeldRegisters* held;
  // The expression step a run of them handed back whole, nothing done (RunExprStep's ~0).
  const struct VMStep* exprStep;
};

// Written by a script call right below its arguments; the callee's result is left in the last 16 bytes before where
// the arguments ended. Holds what resumes the caller: its frame, whose callRecord is the caller's own record
// (GrowStack moves them with the area), and its args, still where its call left them or null. The arguments move
// into the slots, the caller's slots in use aside, at the call or, for a script whose plan reads its arguments only
// where they are (VMPlan::ArgumentsInPlaceFrom), when anything else may look at them.
struct VMCallRecord : VMCaller {
  const VMStep* resume;  // pc's step, found at the call: the return then waits on no lookup
  int32_t savedSlots;    // of the caller's argument slots moved aside; written only when they are
};

// The record of the call `depth` levels out (0: the innermost); null past the frame's call depth.
const VMCallRecord* VM_CallRecord(const VMFrame* frame, int depth);

// The frame executing; null outside VM_Execute (and after a nested run ends
// until the outer one executes its next instruction).
extern VMFrame* VM_CurrentFrame;

// Runs code to its end. A value left on top by running off the end, or returned by ret.v, becomes the result;
// anything else left on the stack is released. Code that has not passed the check is checked here first; code that
// fails it is reported and does not run.
void VM_Execute(const char* name, CObjInstance* self, CObjInstance* other, const VMBuffer* code, ScriptValue* result,
                const VMBuffer* lineTable, const char* source);

// The frame's "local" variables, every one written so far in the list.
CVariableList* VM_Locals(const VMFrame* frame);
int VM_LocalsInUse();

// A machine error: reported as fatal, then the program ends in order with -1 (Error_FatalExit); while the debugger
// evaluates an expression (or where tests ask, Error_SetFatalEndsProcess) the frame stops and the run unwinds.
void VM_FatalError(VMFrame* frame, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Machine errors and stack overflows met so far (each stops its run, or
// ends the process): a run during which the count moved raised one.
uint64_t VM_ErrorStops();
// Pumps the window messages once; false when a quit was asked for.
bool VM_PumpMessages();
// The window messages are pumped through this every 4096 branches; when it
// answers false (a quit request) the running code stops there.
void VM_SetMessagePump(bool (*pump)());
// One branch of code run outside the machine (the tree interpreter's loops),
// counted with the machine's own; false when the code must stop.
bool Code_CountBranch();
// Texts that built-ins make (string results, repeated strings) count as branches, one for every kTextBytesPerBranch
// bytes, so that a loop of long ones still checks for window messages every few megabytes; past a check's due point
// the next branch makes it. Copies and joins made on the way are not counted: they differ between the machine's
// paths, which must count alike.
constexpr size_t kTextBytesPerBranch = 1024;
void Code_CountWork(size_t bytes);
uint64_t VM_BranchCount();

void VM_Init();

// The type of the item an arithmetic, logic or comparison instruction leaves (type1 the right operand, type2 the
// left). Pairs without a rule still leave this type, holding zero, after their error.
int VM_ResultType(uint8_t op, int type1, int type2);

// a and b (null as "") joined in a new engine block; null where both are.
char* String_Concat(const char* a, const char* b);

// The text of a string operand. Indices below 2^31 name the data file's
// string table; from 2^31 up the pool of code compiled at run time.
const char* VM_StringOperand(uint32_t index);
uint32_t VM_AddCompiledString(const char* text);
constexpr uint32_t kVMCompiledStringBase = 0x80000000u;
// Strings the check may allow: the data file's count.
int64_t VM_DataStringCount();
