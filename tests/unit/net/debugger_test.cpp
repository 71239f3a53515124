// The remote debugger without a socket: the breakpoint table and its
// patching, the machine's breaks and steps, the state writers byte by byte,
// the command reader on hostile bytes, output capture and watches.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/instances.h"
#include "core/run_state.h"
#include "ds/grid.h"
#include "ds/list.h"
#include "ds/stack_queue.h"
#include "ds/store.h"
#include "net/debug_eval.h"
#include "net/debug_link.h"
#include "net/debug_wire.h"
#include "net/debugger.h"
#include "physics/physics.h"
#include "script/bytecode.h"
#include "script/value.h"
#include "script/variable_names.h"
#include "script/variables.h"
#include "script/vm.h"
#include "script/vm_debug.h"
#include "script/vm_verify.h"
#include "unit/world_reset.h"

namespace {

// Drives the debugger through byte buffers and small programs assembled by hand. Words are packed
// into a VMBuffer; its handle plus a byte offset is the address a breakpoint takes, and arming
// swaps the word there for the breakpoint word until it is disarmed. Runs that should stop use
// RecordingLoop, which notes each stop in g_stops and takes its replies from g_answers, so both
// are set up before the run. The writer tests read values back at fixed byte offsets, and the
// command tests turn raw packets into DebugCommands and those into replies.
constexpr uint32_t kPushE1 = VM_Word(kOpPush, kVMImmediate, 0, 1);
// Drops one int from the stack, the counterpart of kPushE1, whose value sits in the instruction
// word itself.
constexpr uint32_t kPopzI = VM_Word(kOpPopz, kVMInt, 0, 0);

// Copies the words as they lie in memory, so word n is at byte offset 4n. The tests' breakpoint
// addresses and stops count in these offsets.
std::unique_ptr<VMBuffer> Code(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return std::make_unique<VMBuffer>(bytes);
}

// push.e 1, push.d 2.5 (a word and two operand words), popz.d, popz.i:
// instructions at 0, 4, 16 and 20.
std::unique_ptr<VMBuffer> FourInstructions() {
  // The double is split bytewise into two words at offsets 8 and 12. They belong to push.d and
  // start no instruction, which the breakpoint table has to notice.
  uint32_t d[2];
  const double v = 2.5;
  std::memcpy(d, &v, 8);
  return Code({kPushE1, VM_Word(kOpPush, kVMDouble, 0, 0), d[0], d[1], VM_Word(kOpPopz, kVMDouble, 0, 0), kPopzI});
}

// Lays each word out with its lowest byte first whatever the host's order, so expected packets are
// spelt as they travel: 1 becomes 1, 0, 0, 0.
std::vector<uint8_t> WordBytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  return out;
}

// The caller must keep at + 4 within the buffer, as nothing is checked here. The copy also allows
// unaligned offsets, which occur after strings since these are not padded.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
  uint32_t w;
  std::memcpy(&w, b.data() + at, 4);
  return w;
}

// Names the suite. Its tests rely on starting with an empty breakpoint table, so that the first
// entry is 0, and with no break loop installed.
class Debugger : public ObjectWorldTest {};

TEST_F(Debugger, BreakpointTableTakesEachAddressOnceAndOnlyInstructionStarts) {
  auto code = FourInstructions();
  // The first request gives the block its handle, and asking again returns the same one. It is
  // never 0 here, and 0 is refused as an address below.
  const uint32_t h = VMDebug_CodeHandle(code.get());
  ASSERT_NE(h, 0u);
  EXPECT_EQ(VMDebug_CodeHandle(code.get()), h);
  EXPECT_EQ(Breakpoint_Set(h + 4), 0);
  // Setting the same address again returns its existing entry, so the next new address gets 1 and
  // not 2.
  EXPECT_EQ(Breakpoint_Set(h + 4), 0);
  EXPECT_EQ(Breakpoint_Set(h + 16), 1);
  // Inside push.d's operand, unaligned, past the end, before the first block.
  for (uint32_t bad : {h + 8, h + 12, h + 2, h + 24, h + 1000, h - 4, 0u, 0xFFFFFFFFu})
    EXPECT_EQ(Breakpoint_Set(bad), -1) << std::hex << bad;
  // The refused addresses have used up no entry.
  EXPECT_EQ(Breakpoint_Entry(2).address, -1);
  // Clearing an address that holds none changes nothing.
  Breakpoint_Clear(h);
  // Clearing one address does not move the others: the entries keep their index.
  EXPECT_EQ(Breakpoint_Entry(0).address, int64_t(h + 4));
  EXPECT_EQ(Breakpoint_Entry(1).address, int64_t(h + 16));

  Breakpoint_ArmAll();
  // Arming writes into the code itself, at the addresses set and nowhere else, so the push at 0 is
  // untouched.
  EXPECT_EQ(code->WordAt(4), kVMBreakpointWord);
  EXPECT_EQ(code->WordAt(16), kVMBreakpointWord);
  EXPECT_EQ(code->WordAt(0), kPushE1);
  Breakpoint_DisarmAll();
  EXPECT_EQ(code->WordAt(4), VM_Word(kOpPush, kVMDouble, 0, 0));
  EXPECT_EQ(code->WordAt(16), VM_Word(kOpPopz, kVMDouble, 0, 0));

  // Cleared while armed, its word comes back at once.
  Breakpoint_ArmAll();
  Breakpoint_Clear(h + 16);
  EXPECT_EQ(code->WordAt(16), VM_Word(kOpPopz, kVMDouble, 0, 0));
  // ClearAll likewise restores words that are still armed, here the one at 4, and empties the
  // whole table.
  Breakpoint_ClearAll();
  EXPECT_EQ(code->WordAt(4), VM_Word(kOpPush, kVMDouble, 0, 0));
  for (int i = 0; i < kBreakpointEntries; ++i) EXPECT_EQ(Breakpoint_Entry(i).address, -1);
}

TEST_F(Debugger, OnlyTwoHundredFiftyFiveBreakpointsAreHandedOut) {
  // Every word is an instruction of its own, so each multiple of 4 is a good address and only the
  // table's limit can refuse one.
  auto code = Code(std::vector<uint32_t>(300, kPushE1));
  const uint32_t h = VMDebug_CodeHandle(code.get());
  for (int i = 0; i < kBreakpointsHandedOut; ++i) ASSERT_EQ(Breakpoint_Set(h + 4 * uint32_t(i)), i);
  // The address is a good one, yet the table is full: the answer is 255 rather than -1, entry 255
  // stays empty, and arming leaves the word there alone.
  EXPECT_EQ(Breakpoint_Set(h + 4 * 255), kBreakpointsHandedOut);
  EXPECT_EQ(Breakpoint_Entry(255).address, -1);
  Breakpoint_ArmAll();
  EXPECT_EQ(code->WordAt(4 * 254), kVMBreakpointWord);
  EXPECT_EQ(code->WordAt(4 * 255), kPushE1);
}

TEST_F(Debugger, AFreedBlockTakesItsBreakpointsAndItsHandleWithIt) {
  auto code = FourInstructions();
  const uint32_t h = VMDebug_CodeHandle(code.get());
  Breakpoint_Set(h);
  Breakpoint_ArmAll();
  // The block dies while armed. Its entry must go with it, or the next disarm would write the
  // saved word into freed memory.
  code.reset();
  EXPECT_EQ(Breakpoint_Entry(0).address, -1);
  EXPECT_EQ(VMDebug_CodeAt(h, nullptr), nullptr);
  // Nothing is written into the freed block (the sanitizers would say).
  Breakpoint_DisarmAll();
  Breakpoint_ArmAll();
  // A new block never gets the old handle back.
  auto other = FourInstructions();
  // The allocator may reuse the freed memory, so a handle cannot rest on the block's place. An
  // address kept from the old block must not name code in the new one.
  EXPECT_NE(VMDebug_CodeHandle(other.get()), h);
}

// A break loop of the test's own: records where it stood, answers in turn.
std::vector<int32_t> g_stops;
// Taken from the front, one for each stop.
std::vector<VMBreakAnswer> g_answers;
// Once the answers run out it says to run on. A test therefore lists only the answers that matter,
// and an unexpected stop shows as an extra offset in g_stops instead of blocking the run.
VMBreakAnswer RecordingLoop() {
  g_stops.push_back(VM_CurrentFrame ? VM_CurrentFrame->pc : -1);
  if (g_answers.empty()) return VMBreakAnswer::kRun;
  const VMBreakAnswer a = g_answers.front();
  g_answers.erase(g_answers.begin());
  return a;
}

// push.e 1, push.e 2, add.i.i, conv.i.v: the value 3 (breaks at 4 and 8).
std::unique_ptr<VMBuffer> Sum() {
  return Code({kPushE1, VM_Word(kOpPush, kVMImmediate, 0, 2), VM_Word(kOpAdd, kVMInt, kVMInt, 0),
               VM_Word(kOpConv, kVMInt, kVMVariable, 0)});
}

// The Sum code has no return instruction: the value left at its end becomes the result.
double RunSum(const VMBuffer* code) {
  ScriptValue result;
  VM_Execute("sum", nullptr, nullptr, code, &result, nullptr, nullptr);
  return result.Real();
}

TEST_F(Debugger, ABreakpointRunsTheInstructionItCoversWithOrWithoutAServer) {
  auto code = Sum();
  const uint32_t h = VMDebug_CodeHandle(code.get());
  // Offset 4 is the push of 2, so the sum is 3 only if the covered instruction really runs, and
  // runs once.
  Breakpoint_Set(h + 4);
  Breakpoint_ArmAll();
  // No server: the covered instruction runs and the code goes on.
  EXPECT_EQ(RunSum(code.get()), 3.0);
  EXPECT_EQ(code->WordAt(4), kVMBreakpointWord);

  g_stops.clear();
  g_answers.clear();
  VMDebug_SetBreakLoop(RecordingLoop);
  EXPECT_EQ(RunSum(code.get()), 3.0);
  EXPECT_EQ(g_stops, std::vector<int32_t>{4});
  // Armed again after the instruction, so the next run stops again.
  EXPECT_EQ(code->WordAt(4), kVMBreakpointWord);

  // A step answer stops at the very next instruction as well.
  g_stops.clear();
  // The step is answered at 4, which stops the run again at 8 where no breakpoint is set. By then
  // the list is empty and the run goes on to its end.
  g_answers = {VMBreakAnswer::kStep};
  EXPECT_EQ(RunSum(code.get()), 3.0);
  EXPECT_EQ(g_stops, (std::vector<int32_t>{4, 8}));

  // A stop answer ends the run before the instruction: no result.
  g_stops.clear();
  g_answers = {VMBreakAnswer::kStop};
  // The sum cannot give -1, so finding it afterwards shows that the stopped run left the result
  // alone.
  ScriptValue result = ScriptValue::FromReal(-1);
  VM_Execute("sum", nullptr, nullptr, code.get(), &result, nullptr, nullptr);
  EXPECT_EQ(result.Real(), -1.0);
  EXPECT_EQ(g_stops, std::vector<int32_t>{4});
  // The breakpoint stays armed even though the instruction under it was not run.
  EXPECT_EQ(code->WordAt(4), kVMBreakpointWord);
}

TEST_F(Debugger, AReturnUnderABreakpointStillHandsBackItsValue) {
  // The sum, then ret.v: the breakpoint covers the return itself.
  auto code = Code({kPushE1, VM_Word(kOpPush, kVMImmediate, 0, 2), VM_Word(kOpAdd, kVMInt, kVMInt, 0),
                    VM_Word(kOpConv, kVMInt, kVMVariable, 0), VM_Word(kOpRet, kVMVariable, 0, 0)});
  const uint32_t h = VMDebug_CodeHandle(code.get());
  // Four words come before the return, so it stands at 16.
  Breakpoint_Set(h + 16);
  Breakpoint_ArmAll();
  g_stops.clear();
  g_answers.clear();
  VMDebug_SetBreakLoop(RecordingLoop);
  EXPECT_EQ(RunSum(code.get()), 3.0);
  EXPECT_EQ(g_stops, std::vector<int32_t>{16});
  // No instruction follows the return, so putting the breakpoint word back cannot wait for a next
  // one.
  EXPECT_EQ(code->WordAt(16), kVMBreakpointWord);
}

TEST_F(Debugger, AStepRequestBreaksAtTheNextInstructionRunAnywhere) {
  auto code = Sum();
  g_stops.clear();
  g_answers.clear();
  VMDebug_SetBreakLoop(RecordingLoop);
  // Asks for a step before any code runs. The run then stops at its first instruction, at 0,
  // without any breakpoint, and the stop uses the request up.
  g_VMDebug.step = true;
  EXPECT_EQ(RunSum(code.get()), 3.0);
  EXPECT_EQ(g_stops, std::vector<int32_t>{0});
  EXPECT_FALSE(g_VMDebug.step);
}

TEST_F(Debugger, AStepThatLandsOnABreakpointStopsThereOnce) {
  auto code = Sum();
  const uint32_t h = VMDebug_CodeHandle(code.get());
  Breakpoint_Set(h + 4);
  Breakpoint_Set(h + 8);
  Breakpoint_ArmAll();
  g_stops.clear();
  // Only the stop at 4 answers with a step. The stop at 8 finds the list empty and runs on, so a
  // further stop at 12 would mean that the step was still pending.
  g_answers = {VMBreakAnswer::kStep};
  VMDebug_SetBreakLoop(RecordingLoop);
  EXPECT_EQ(RunSum(code.get()), 3.0);
  // The step is spent on the breakpoint it meets, not carried on to the instruction after it.
  EXPECT_EQ(g_stops, (std::vector<int32_t>{4, 8}));
  EXPECT_FALSE(g_VMDebug.step);
}

TEST_F(Debugger, TheLoadCheckRefusesABreakpointWordButKeepsTheIndexCheck) {
  std::string why;
  auto bad = Code({kPushE1, kVMBreakpointWord, kPopzI});
  // VM_Verify returns null when it refuses the code and puts the reason into why.
  EXPECT_EQ(VM_Verify(*bad, &why), nullptr);
  EXPECT_NE(why.find("is a breakpoint"), std::string::npos) << why;
  // A kOpBreak word with an int type and -1 is an ordinary instruction, so the check must not
  // refuse the opcode as a whole.
  auto indexCheck = Code({kPushE1, VM_Word(kOpBreak, kVMInt, 0, -1), kPopzI});
  EXPECT_NE(VM_Verify(*indexCheck, &why), nullptr) << why;
}

TEST(DebugWriter, WordsStringsAndBlocksByteByByte) {
  DebugWriter w;
  w.U32(0x01020304);
  // A string's length counts its terminator, so "ab" is written as 3, and no padding follows.
  w.String("ab");
  const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
  // A block's length is its real size, but its bytes are filled up to a multiple of four: six
  // bytes gain two zeros, while the four of the next block gain none.
  w.Block(six, 6);
  w.Block(six, 4);
  w.F64(1.5);
  // A real written as one 32-bit integer word, so -1 is four bytes of 0xFF.
  w.RealWord(-1);
  const std::vector<uint8_t> want = {4, 3, 2, 1, 3, 0, 0, 0,    'a',  'b',  0,    6,    0,   0, 0,
                                     1, 2, 3, 4, 5, 6, 0, 0,    4,    0,    0,    0,    1,   2, 3,
                                     4, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(w.Bytes(), want);
}

TEST_F(Debugger, VariablesValuesAndArraysAsTheDebuggerReadsThem) {
  DebugWriter w;
  // A null list is written as a count of zero, so the reader still finds a whole word.
  Debug_WriteVariables(w, nullptr);
  EXPECT_EQ(w.Bytes(), std::vector<uint8_t>(4, 0));

  CVariableList list;
  const int a = VariableName_FindOrAdd("dbg_a"), s = VariableName_FindOrAdd("dbg_s");
  ScriptValue v = ScriptValue::FromReal(2.0);
  // Index -1 means the variable itself, not an element of an array.
  list.Write(a, -1, &v);
  ScriptValue t;
  ScriptValue_SetText(&t, "hi");
  list.Write(s, -1, &t);
  // The text is freed before the list is dumped, so the list must hold it in its own right.
  ScriptValue_Free(&t);
  w.Clear();
  Debug_WriteVariables(w, &list);
  const std::vector<uint8_t>& b = w.Bytes();
  ASSERT_EQ(WordAt(b, 0), 2u);
  // Bucket order: the ids' low six bits.
  const bool aFirst = (a & 63) <= (s & 63);
  // The count takes 4 bytes. The text entry takes 15: id, kind and length of 4 each, then "hi"
  // with its terminator. The real is thus at 4 or at 19.
  const size_t realAt = aFirst ? 4 : 4 + 4 + 4 + 4 + 3;
  EXPECT_EQ(WordAt(b, realAt), uint32_t(a));
  EXPECT_EQ(WordAt(b, realAt + 4), kKindReal);
  EXPECT_EQ(b.size(), 4u + (4 + 4 + 8) + (4 + 4 + 4 + 3));

  // An array gets a handle that reads it back, until the table lets go.
  ScriptValue arr;
  // Writing element 1 turns the real stored before into an array.
  ASSERT_TRUE(list.Write(a, 1, &v));
  list.Read(a, -1, &arr);
  ASSERT_TRUE(arr.IsArray());
  w.Clear();
  Debug_WriteValue(w, arr);
  // The word after the kind is the handle by which the array can be asked for later.
  const uint32_t handle = WordAt(w.Bytes(), 4);
  EXPECT_EQ(WordAt(w.Bytes(), 0), kKindArray);
  EXPECT_EQ(Debug_ArrayAt(handle), arr.array);
  EXPECT_EQ(Debug_ArrayAt(handle + 1), nullptr);
  Debug_ReleaseArrays();
  // The array is still alive in arr, so the null comes from the released table and not from the
  // array's end.
  EXPECT_EQ(Debug_ArrayAt(handle), nullptr);
  ScriptValue_Free(&arr);
}

TEST_F(Debugger, AnInstanceDumpHasItsFixedPartThenItsVariables) {
  CObjInstance i(3.0f, 4.0f, 100123, -1, false);
  DebugWriter w;
  Debug_WriteInstance(w, &i);
  const std::vector<uint8_t>& b = w.Bytes();
  // id, object, 11 floats, 9 image words, 12 alarms, 7 path words, 18
  // physics places, 5 timeline words, the variable count.
  ASSERT_EQ(b.size(), size_t(4 * (2 + 11 + 9 + 12 + 7 + 18 + 5 + 1)));
  EXPECT_EQ(WordAt(b, 0), 100123u);
  float x;
  // The floats start at byte 8, after the id and the object, and are stored as their bits.
  std::memcpy(&x, b.data() + 8, 4);
  EXPECT_EQ(x, 3.0f);
  // Alarms are -1; no body: the physics places are zeros.
  EXPECT_EQ(WordAt(b, 4 * (2 + 11 + 9)), 0xFFFFFFFFu);
  for (int k = 0; k < 18; ++k) EXPECT_EQ(WordAt(b, 4 * size_t(2 + 11 + 9 + 12 + 7 + k)), 0u);
}

// A body of known state, as the physics layer would hold it.
class FixedBody : public CInstancePhysics {
 public:
  PhysicsBodyState Body() const override {
    PhysicsBodyState b;
    // The figures are picked so that each conversion shows: half a turn in radians must come out
    // as 180 degrees, and the mass centre lies 1 away from the origin so that the inertia has to
    // be shifted.
    b.angular_velocity = 3.1415927f;  // half a turn a second
    b.angle = -3.1415927f / 2;
    b.mass = 2;
    b.inertia = 1;
    b.local_cx = 1;
    b.local_cy = 0;
    return b;
  }
  // The dump only reads Body, so the setters do nothing.
  void SetRotation(float) override {}
  void SetPosition(float, float) override {}
  void SetAngularVelocity(float) override {}
  void SetLinearVelocity(float, float) override {}
  void SetDamping(float, float) override {}
  void SetFlag(uint32_t, bool) override {}
};

float FloatAt(const std::vector<uint8_t>& b, size_t at) {
  float f;
  std::memcpy(&f, b.data() + at, 4);
  return f;
}

TEST_F(Debugger, AnInstanceWithABodyShowsItsBodyInDegreesAndAboutItsOrigin) {
  CObjInstance i(0, 0, 100124, -1, false);
  FixedBody body;
  i.physics = &body;
  DebugWriter w;
  Debug_WriteInstance(w, &i);
  // The body is declared after the instance and destroyed before it, so the pointer is taken back
  // while both still live.
  i.physics = nullptr;
  // Word 41, byte 164. The numbers added to it below are places within the 18 physics words.
  const size_t physics = 4 * size_t(2 + 11 + 9 + 12 + 7);
  EXPECT_FLOAT_EQ(FloatAt(w.Bytes(), physics + 4 * 2), 180.0f);  // angular velocity
  EXPECT_FLOAT_EQ(FloatAt(w.Bytes(), physics + 4 * 9), -90.0f);  // angle
  // The inertia is given about the mass centre and shown about the origin, which adds the mass
  // times the squared distance: 1 + 2 = 3.
  EXPECT_FLOAT_EQ(FloatAt(w.Bytes(), physics + 4 * 15), 3.0f);   // 1 + 2 x 1^2
  EXPECT_FLOAT_EQ(FloatAt(w.Bytes(), physics + 4 * 16), 2.0f);   // mass
}

TEST_F(Debugger, ContainersAreWrittenSlotBySlotInTheirOwnOrder) {
  // DS_Add hands the containers over to the store, so none is deleted here and DS_ResetAll ends
  // the test.
  auto* list = new CDS_List;
  auto* stack = new CDS_Stack;
  auto* queue = new CDS_Queue;
  for (double x : {1.0, 2.0, 3.0}) {
    const ScriptValue v = ScriptValue::FromReal(x);
    list->Add(&v);
    stack->Push(&v);
    queue->Enqueue(&v);
  }
  ScriptValue out;
  // Takes the 1 off the front: the dump has to begin at the queue's present head, with 2 and 3
  // left.
  queue->Dequeue(&out);
  const int first = DS_Add(eDS_List, new CDS_List);
  const int listId = DS_Add(eDS_List, list);
  // Destroyed only after the second list has its slot, which leaves a hole at 0 and keeps the list
  // at 1.
  DS_Destroy(eDS_List, first);
  DS_Add(eDS_Stack, stack);
  DS_Add(eDS_Queue, queue);
  auto* grid = new CDS_Grid(2, 2);
  *grid->Cell(1, 0) = ScriptValue::FromReal(9);
  DS_Add(eDS_Grid, grid);

  // Reads n elements of 12 bytes each, a kind word and then the eight bytes of the double.
  auto reals = [](const std::vector<uint8_t>& b, size_t at, int n) {
    std::vector<double> out;
    for (int k = 0; k < n; ++k, at += 12) {
      EXPECT_EQ(WordAt(b, at), kKindReal);
      double d;
      std::memcpy(&d, b.data() + at + 4, 8);
      out.push_back(d);
    }
    return out;
  };
  DebugWriter w;
  Debug_WriteLists(w);
  // The freed slot before it is 0xFFFFFFFF.
  ASSERT_EQ(first, 0);
  ASSERT_EQ(listId, 1);
  // The count is of slots, the freed one included, so a reader can take a slot's place as its id.
  EXPECT_EQ(WordAt(w.Bytes(), 0), 2u);
  EXPECT_EQ(WordAt(w.Bytes(), 4), 0xFFFFFFFFu);
  // Past the slot count and the marker of the freed slot.
  const size_t at = 8;
  EXPECT_EQ(WordAt(w.Bytes(), at), 3u);
  EXPECT_EQ(reals(w.Bytes(), at + 4, 3), (std::vector<double>{1, 2, 3}));
  w.Clear();
  Debug_WriteStacks(w);
  // A stack is written from its top, so the value pushed last comes first.
  EXPECT_EQ(reals(w.Bytes(), 8, 3), (std::vector<double>{3, 2, 1}));
  w.Clear();
  Debug_WriteQueues(w);
  EXPECT_EQ(WordAt(w.Bytes(), 4), 2u);
  EXPECT_EQ(reals(w.Bytes(), 8, 2), (std::vector<double>{2, 3}));
  w.Clear();
  Debug_WriteGrids(w);
  // A grid gives two size words before its cells, which therefore start at 12 and not at 8 as in
  // the others.
  EXPECT_EQ(WordAt(w.Bytes(), 4), 2u);
  EXPECT_EQ(WordAt(w.Bytes(), 8), 2u);
  // Column by column: (0,0) (0,1) (1,0) (1,1).
  EXPECT_EQ(reals(w.Bytes(), 12, 4), (std::vector<double>{0, 0, 9, 0}));
  DS_ResetAll();
}

TEST_F(Debugger, AStateDumpWithNoFrameStartsWithAllOnes) {
  DebugWriter w;
  Debug_WriteState(w);
  const std::vector<uint8_t>& b = w.Bytes();
  ASSERT_GE(b.size(), 4u + 4 + 5 + 6 * 4);
  EXPECT_EQ(WordAt(b, 0), 0xFFFFFFFFu);
}

// Here used is the number of bytes the reader has finished with, drop says that it gives up on the
// stream, and commands are the numbers accepted, in order. Nothing used and no drop means that it
// waits for more bytes.
struct ParseCase {
  const char* what;
  std::vector<uint8_t> bytes;
  size_t used;
  bool drop;
  std::vector<uint32_t> commands;
};

// Builds a packet of the fixed 44 bytes: four words, the flag byte at 16, and zeros for the rest.
std::vector<uint8_t> Command(uint32_t n, uint32_t word12 = 0, uint8_t flag = 0) {
  std::vector<uint8_t> b = WordBytes({kDebugMagic, 44, n, word12});
  b.push_back(flag);
  b.resize(44, 0);
  return b;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(DebugCommands, HostileBytesAreWaitedForIgnoredOrDropped) {
  const std::vector<uint8_t> status = Command(1);
  // A bad magic word or length ends the stream, since the next packet cannot be located. A bad
  // body within a good length is only skipped by that length: the packet claiming 1000 items uses
  // its 24 bytes, the status after it 44, so 68 are used and just the status is delivered.
  const std::vector<ParseCase> cases = {
      {"nothing", {}, 0, false, {}},
      {"half a magic word", {0xDE, 0xC0}, 0, false, {}},
      {"garbage", WordBytes({1, 2, 3}), 0, true, {}},
      {"another kind of packet", WordBytes({0xDEADC0DE, 12, 0}), 0, true, {}},
      {"a whole status", status, 44, false, {1}},
      {"a status short of one byte", std::vector<uint8_t>(status.begin(), status.end() - 1), 0, false, {}},
      {"two, then garbage", Join({status, Command(3), WordBytes({7})}), 88, true, {1, 3}},
      {"an unknown command is skipped", Join({Command(99), status}), 88, false, {1}},
      {"an oversize length", WordBytes({kDebugMagic, 44, 7, 0xFFFFFFFF, 1}), 0, true, {}},
      {"a length below the header", WordBytes({kDebugMagic, 44, 11, 16, 0}), 0, true, {}},
      {"a packet not yet whole", WordBytes({kDebugMagic, 44, 11, 28, 2, 5}), 0, false, {}},
      {"items past the length", Join({WordBytes({kDebugMagic, 44, 7, 24, 1000, 1}), status}), 68, false, {1}},
      {"a count of zero", WordBytes({kDebugMagic, 44, 11, 20, 0}), 20, false, {11}},
      {"a string past the packet", WordBytes({kDebugMagic, 44, 9, 32, 1, 5, 0xFFFFFFF0, 0}), 32, false, {}},
      {"a string over the limit",
       Join({WordBytes({kDebugMagic, 44, 9, 28 + 70000, 1, 5, 70000}), std::vector<uint8_t>(70000, 'a')}),
       28 + 70000,
       false,
       {}},
  };
  for (const ParseCase& c : cases) {
    std::vector<DebugCommand> got;
    const DebugParse p = Debug_ParseCommands(c.bytes, &got);
    EXPECT_EQ(p.used, c.used) << c.what;
    EXPECT_EQ(p.drop, c.drop) << c.what;
    std::vector<uint32_t> numbers;
    for (const DebugCommand& d : got) numbers.push_back(d.number);
    EXPECT_EQ(numbers, c.commands) << c.what;
  }
}

TEST(DebugCommands, RequestsAreReadWithinTheirPacket) {
  std::vector<DebugCommand> got;
  // An unterminated string ends at its length; a breakpoint's flag byte.
  const auto watch = Join(
      {WordBytes({kDebugMagic, 44, 9, 36, 2, 7, 4}), {'1', '+', '1', '+'}, WordBytes({8, 1}), {0, 0, 0, 0}});
  // The length of 36 covers 28 bytes of words, 4 of text and the tag 8, and ends there. The second
  // string's own length already lies outside.
  Debug_ParseCommands(watch, &got);
  ASSERT_EQ(got.size(), 0u);  // its second watch runs past the packet: ignored whole
  const auto good = Join({WordBytes({kDebugMagic, 44, 9, 41, 2, 7, 4}),
                          {'1', '+', '1', '+'},
                          WordBytes({8, 1}),
                          {0},
                          Command(8, 0x10000004, 1)});
  // Now the length is 41: four more bytes for the second string's length and one for its
  // terminator, which is why that watch reads as empty.
  Debug_ParseCommands(good, &got);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].watches.size(), 2u);
  EXPECT_EQ(got[0].watches[0].tag, 7u);
  EXPECT_EQ(got[0].watches[0].text, "1+1+");
  EXPECT_EQ(got[0].watches[1].text, "");
  // The address is the word at byte 12 and the flag is the byte at 16, as Command lays them out.
  EXPECT_EQ(got[1].address, 0x10000004u);
  EXPECT_TRUE(got[1].set);
}

TEST_F(Debugger, RepliesCarryTheirLengthAndRefuseWhatNamesNothing) {
  DebugWriter w;
  DebugCommand arrays;
  arrays.number = 11;
  // None of these is a handle that was given out. Each still gets its 8 bytes in the reply, so the
  // asker can match answers to requests by position.
  arrays.items = {0, 0x80000001u, 0xFFFFFFFFu};
  Debug_RunCommand(arrays, w);
  const std::vector<uint8_t>& b = w.Bytes();
  ASSERT_EQ(b.size(), 20u + 3 * 8);
  // The fourth word is the length of the whole reply, header included: 20 + 24 = 44. The fifth is
  // the item count.
  EXPECT_EQ(WordAt(b, 12), uint32_t(b.size()));
  EXPECT_EQ(WordAt(b, 16), 3u);
  // The second word of the second item: 0, because no array belongs to it.
  EXPECT_EQ(WordAt(b, 20 + 8 + 4), 0u);

  w.Clear();
  DebugCommand ids;
  ids.number = 7;
  ids.items = {4242};
  Debug_RunCommand(ids, w);
  EXPECT_EQ(w.Bytes().size(), 24u);
  // An id without an instance is answered by this one word in place of the instance's data, 24
  // bytes with the header.
  EXPECT_EQ(WordAt(w.Bytes(), 20), 0xFFFFFFFFu);

  // The state while the game runs: the two header words only.
  w.Clear();
  g_Run.paused = false;
  DebugCommand state;
  state.number = 10;
  Debug_RunCommand(state, w);
  EXPECT_EQ(w.Bytes(), WordBytes({kDebugMagic, 44}));
}

TEST_F(Debugger, CollectedOutputKeepsWholeLinesBelowItsCapacity) {
  Debug_SetCollecting(true);
  const std::string line(999, 'x');
  // With its newline each line is 1000 bytes, so the 40 of them are well over the capacity.
  for (int i = 0; i < 40; ++i) Debug_CollectOutput((line + "\n").c_str());
  Debug_CollectOutput("short\n");
  DebugWriter w;
  DebugCommand status;
  status.number = 1;
  g_Run.paused = true;
  Debug_RunCommand(status, w);
  const std::vector<uint8_t>& b = w.Bytes();
  EXPECT_EQ(WordAt(b, 8), 1u);
  // 32 lines of 1000 bytes fit below 32767; the 33rd does not, "short" does.
  const std::string text(reinterpret_cast<const char*>(b.data()) + 16, WordAt(b, 12) - 1);
  EXPECT_EQ(text.size(), 32u * 1000 + 6);
  EXPECT_EQ(text.substr(text.size() - 6), "short\n");
  // Taken: the next status has the empty string.
  w.Clear();
  Debug_RunCommand(status, w);
  // An empty string still has its terminator: length 1 and a single zero byte.
  EXPECT_EQ(w.Bytes(), Join({WordBytes({kDebugMagic, 44, 1, 1}), {0}}));
}

TEST_F(Debugger, AWatchWhoseRunStopsOnAMachineErrorCannotBeEvaluated) {
  CObjInstance self(0, 0, 100777, -1, false);
  ScriptValue one = ScriptValue::FromReal(1);
  const int arr = VariableName_FindOrAdd("dbg_arr");
  // Writing index 0 makes a global array of one element, so index 0 can be read below and index 5
  // cannot.
  ASSERT_TRUE(GlobalVar_List()->Write(arr, 0, &one));
  ScriptValue r;
  EXPECT_TRUE(Debug_EvaluateText("global.dbg_arr[0] + 1", "execute_debug_script", &self, &r));
  EXPECT_EQ(r.Real(), 2.0);
  // Past the array's end: the machine stops the run with an error.
  EXPECT_FALSE(Debug_EvaluateText("global.dbg_arr[5] + 1", "execute_debug_script", &self, &r));
  // The failure text replaces the 2 of the call before, so the caller can show the result either
  // way.
  EXPECT_STREQ(r.Text(), "Unable to evaluate");
  // This one fails as text, before anything can run, and gives the same answer as the failed run.
  EXPECT_FALSE(Debug_EvaluateText("1 +", "execute_debug_script", &self, &r));
  EXPECT_STREQ(r.Text(), "Unable to evaluate");
  ScriptValue_Free(&r);
}

}  // namespace
