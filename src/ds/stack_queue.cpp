/*
 * Implements the growing, removal, copying and text forms of the stack and queue, then binds them
 * to script built-ins. A stack lives in slots 0 to count_ - 1, a queue in slots head_ to tail_ -
 * 1, so dequeuing only advances an index until enough dead slots justify moving the rest down. The
 * built-ins look a container up by id and act only when one is found. The engine's queue functions
 * at the end run those same built-ins.
 */
#include "ds/stack_queue.h"

#include "ds/builtin_helpers.h"
#include "ds/ds_builtins.h"
#include "ds/memory_stream.h"
#include "ds/queue.h"

namespace {
namespace stack_queue_local {

// Storage grows by this many slots at a time.
constexpr int32_t kGrowth = 16;

}  // namespace stack_queue_local
}  // namespace

// The caller has already raised its count, so slot `at` is part of the container before it exists.
// A push at 16 with 16 slots full grows the storage to 32, then fills slot 16.
[[gnu::noinline]] void GrowAndCopyIn(DSValueSlots& items, int32_t at, const ScriptValue* value) {
  items.Grow(at + stack_queue_local::kGrowth);
  DS_CopyIn(&items[at], value);
}

// An empty stack leaves *out untouched, which is why ReturnTaken has to supply the 0.
bool CDS_Stack::Pop(ScriptValue* out) {
  if (count_ == 0) return false;
  --count_;
  DS_ReturnMoved(out, &items_[count_]);
  return true;
}

void CDS_Stack::Clear() {
  items_.Clear();
  count_ = 0;
}

void CDS_Stack::CopyFrom(const CDS_Stack& source) {
  if (&source == this) return;
  items_.CopyFrom(source.items_);
  count_ = source.count_;
}

std::optional<std::string> CDS_Stack::WriteText() const {
  return DS_TextForm(kTextHeader, {count_}, [&](CMemoryStream* s) { items_.Write(s, 0, count_); });
}

// count_ is replaced only after the slots were read, so a failed read keeps the old count.
bool CDS_Stack::ReadText(const char* text) {
  CMemoryStream stream;
  if (!DS_OpenText(&stream, text, kTextHeader)) return false;
  int32_t count = stream.ReadInt32();
  if (!items_.Read(&stream, count)) return false;
  count_ = count;
  return true;
}

bool CDS_Queue::Dequeue(ScriptValue* out) {
  if (head_ == tail_) return false;
  DS_ReturnMoved(out, &items_[head_]);
  ++head_;
  // With tail_ at 40, the dequeue that brings head_ to 21 compacts: 21 dead slots outnumber 19
  // live ones, which move to slots 0 to 18.
  if (head_ > kCompactAfter && head_ > tail_ / 2) Compact();
  return true;
}

void CDS_Queue::Compact() {
  items_.ShiftDown(head_, tail_);
  // tail_ must drop by the old head_ before head_ is zeroed, or the size would change.
  tail_ -= head_;
  head_ = 0;
}


void CDS_Queue::Clear() {
  items_.Clear();
  tail_ = head_ = 0;
}

// Both indexes are taken as they are, so the copy keeps the source's dead front slots too.
void CDS_Queue::CopyFrom(const CDS_Queue& source) {
  if (&source == this) return;
  items_.CopyFrom(source.items_);
  tail_ = source.tail_;
  head_ = source.head_;
}

std::optional<std::string> CDS_Queue::WriteText() const {
  const int32_t capacity = items_.Capacity();
  return DS_TextForm(kTextHeader, {tail_, head_, capacity}, [&](CMemoryStream* s) { items_.Write(s, 0, capacity); });
}

bool CDS_Queue::ReadText(const char* text) {
  CMemoryStream stream;
  if (!DS_OpenText(&stream, text, kTextHeader)) return false;
  int32_t tail = stream.ReadInt32();
  int32_t head = stream.ReadInt32();
  int32_t capacity = stream.ReadInt32();
  // Passing this gives 0 <= head <= tail <= capacity, which keeps both release loops below within
  // the slots read.
  if (head < 0 || head > tail || tail > capacity) return false;
  // The slots are read into a local and swapped in at the end, so a text that breaks off leaves
  // the queue as it was.
  DSValueSlots slots;
  if (!slots.Read(&stream, capacity)) return false;
  // Dead slots hold nothing, as they do after a dequeue; ours are written as
  // real 0 and read back the same.
  for (int32_t i = 0; i < head; ++i) slots.Release(i);
  // For head 2, tail 5 and capacity 16, slots 0, 1 and 5 to 15 are released and 2 to 4 stay.
  for (int32_t i = tail; i < capacity; ++i) slots.Release(i);
  items_.Swap(slots);
  tail_ = tail;
  head_ = head;
  return true;
}

namespace {
namespace stack_queue_local {

using arg::Result;
using arg::Rounded;
using Stack = DSBuiltins<CDS_Stack, eDS_Stack>;
using Queue = DSBuiltins<CDS_Queue, eDS_Queue>;

// Pop and dequeue: the removed value, or real 0 when there is none.
void ReturnTaken(ScriptValue* result, bool taken) {
  if (!taken) Return(result, 0);
}

void Push(Rounded id, const ScriptValue& value) {
  if (CDS_Stack* s = Stack::Named(id)) s->Push(&value);
}

// Pop writes a removed value straight into the result; ReturnTaken adds the 0 only when it reports
// an empty stack.
void Pop(Result result, Rounded id) {
  if (CDS_Stack* s = Stack::Named(id)) ReturnTaken(result, s->Pop(result));
}

// The value stays on the stack, so it is returned as a stored value rather than moved out.
void Top(Result result, Rounded id) {
  if (CDS_Stack* s = Stack::Named(id)) DS_ReturnStored(result, s->Top());
}

void Enqueue(Rounded id, const ScriptValue& value) {
  if (CDS_Queue* q = Queue::Named(id)) q->Enqueue(&value);
}

void Dequeue(Result result, Rounded id) {
  if (CDS_Queue* q = Queue::Named(id)) ReturnTaken(result, q->Dequeue(result));
}

void Head(Result result, Rounded id) {
  if (CDS_Queue* q = Queue::Named(id)) DS_ReturnStored(result, q->Head());
}

void Tail(Result result, Rounded id) {
  if (CDS_Queue* q = Queue::Named(id)) DS_ReturnStored(result, q->Tail());
}

// The operations common to containers come from DSBuiltins; push, pop and top are the functions
// above.
const NamedBuiltin kStackBuiltins[] = {
    Bind<Stack::Create>("ds_stack_create"),
    Bind<Stack::Destroy>("ds_stack_destroy"),
    Bind<Stack::Clear>("ds_stack_clear"),
    Bind<Stack::Copy>("ds_stack_copy"),
    Bind<Stack::Size>("ds_stack_size"),
    Bind<Stack::Empty>("ds_stack_empty"),
    Bind<Push>("ds_stack_push"),
    Bind<Pop>("ds_stack_pop"),
    Bind<Top>("ds_stack_top"),
    Bind<Stack::WriteText>("ds_stack_write"),
    Bind<Stack::ReadText>("ds_stack_read"),
};

const NamedBuiltin kQueueBuiltins[] = {
    Bind<Queue::Create>("ds_queue_create"),
    Bind<Queue::Destroy>("ds_queue_destroy"),
    Bind<Queue::Clear>("ds_queue_clear"),
    Bind<Queue::Copy>("ds_queue_copy"),
    Bind<Queue::Size>("ds_queue_size"),
    Bind<Queue::Empty>("ds_queue_empty"),
    Bind<Enqueue>("ds_queue_enqueue"),
    Bind<Dequeue>("ds_queue_dequeue"),
    Bind<Head>("ds_queue_head"),
    Bind<Tail>("ds_queue_tail"),
    Bind<Queue::WriteText>("ds_queue_write"),
    Bind<Queue::ReadText>("ds_queue_read"),
};

}  // namespace stack_queue_local
}  // namespace

// The span points at an array of static storage, so it stays valid for the whole run.
std::span<const NamedBuiltin> DS_StackBuiltins() { return stack_queue_local::kStackBuiltins; }
std::span<const NamedBuiltin> DS_QueueBuiltins() { return stack_queue_local::kQueueBuiltins; }

// An id below 0 leaves *out as the caller set it.
void DS_QueueDequeue(int id, ScriptValue* out) {
  if (id >= 0) stack_queue_local::Dequeue({out}, {id});
}

int DS_QueueSize(int id) {
  if (id < 0) return 0;
  ScriptValue size;
  stack_queue_local::Queue::Size({&size}, {id});
  return ReadRounded(size);
}

void DS_QueueClear(int id) {
  if (id >= 0) stack_queue_local::Queue::Clear({id});
}
