// Stacks (last in, first out) and queues (first in, first out) of script
// values. A slot outside the live range holds real 0: popping or dequeuing
// releases the value at once.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "ds/store.h"
#include "ds/value_slots.h"

// Slot `at` (the capacity) made and filled. Out of line, with the count
// taken before the copy: the usual push keeps no register across a call.
void GrowAndCopyIn(DSValueSlots& items, int32_t at, const ScriptValue* value);

class CDS_Stack : public DSContainer {
 public:
  static constexpr int32_t kTextHeader = 101;

  // In line: a push into spare room calls nothing.
  void Push(const ScriptValue* value) {
    const int32_t at = count_++;
    ScriptValue* slot = items_.Slot(at);
    if (slot == items_.End()) [[unlikely]] return GrowAndCopyIn(items_, at, value);
    DS_CopyInFree(slot, value);
  }
  // Moves the top value into *out (a copy without marks); false when empty.
  bool Pop(ScriptValue* out);
  // The top when it is a real, taken as Pop takes it; false, with nothing changed, otherwise.
  bool PopReal(double* out) {
    if (count_ == 0 || items_[count_ - 1].Kind() != kKindReal) return false;
    --count_;
    *out = items_[count_].real;
    items_[count_] = ScriptValue{};
    return true;
  }
  // Null when empty.
  const ScriptValue* Top() const { return count_ > 0 ? &items_[count_ - 1] : nullptr; }
  // The value `i` places below the top (0: the top); the caller keeps i in
  // 0 .. Size() - 1.
  const ScriptValue& FromTop(int32_t i) const { return items_[count_ - 1 - i]; }
  int32_t Size() const { return count_; }
  int32_t Capacity() const { return items_.Capacity(); }
  void Clear();
  void CopyFrom(const CDS_Stack& source);
  // Header, count, the values from the bottom.
  std::optional<std::string> WriteText() const;
  // False, with nothing changed, for another header or a damaged text.
  bool ReadText(const char* text);

 private:
  int32_t count_ = 0;
  DSValueSlots items_;  // items_[count_ - 1] is the top
};

class CDS_Queue : public DSContainer {
 public:
  static constexpr int32_t kTextHeader = 201;

  void Enqueue(const ScriptValue* value) {
    const int32_t at = tail_++;
    ScriptValue* slot = items_.Slot(at);
    if (slot == items_.End()) [[unlikely]] return GrowAndCopyIn(items_, at, value);
    DS_CopyInFree(slot, value);
  }
  // Moves the front value into *out (a copy without marks); false when empty.
  bool Dequeue(ScriptValue* out);
  // The front when it is a real, taken as Dequeue takes it; false, with
  // nothing changed, otherwise. Only the rare compaction makes a call.
  bool DequeueReal(double* out) {
    if (head_ == tail_ || items_[head_].Kind() != kKindReal) return false;
    *out = items_[head_].real;
    items_[head_++] = ScriptValue{};
    if (head_ > kCompactAfter && head_ > tail_ / 2) [[unlikely]] Compact();
    return true;
  }
  // Null when empty.
  const ScriptValue* Head() const { return head_ < tail_ ? &items_[head_] : nullptr; }
  const ScriptValue* Tail() const { return head_ < tail_ ? &items_[tail_ - 1] : nullptr; }
  int32_t Size() const { return tail_ - head_; }
  // Slot i (head index .. tail index - 1 are the values in order).
  const ScriptValue& Slot(int32_t i) const { return items_[i]; }
  int32_t HeadIndex() const { return head_; }
  int32_t TailIndex() const { return tail_; }
  int32_t Capacity() const { return items_.Capacity(); }
  void Clear();
  void CopyFrom(const CDS_Queue& source);
  // Header, tail, head, capacity, then every slot, dead ones included.
  std::optional<std::string> WriteText() const;
  // False, with nothing changed, for another header or a damaged text.
  bool ReadText(const char* text);

 private:
  // Dequeuing moves the live values down once more than this many slots at
  // the front are dead and they outnumber the live ones.
  static constexpr int32_t kCompactAfter = 16;
  void Compact();

  int32_t tail_ = 0;  // one past the last value
  int32_t head_ = 0;  // the front value
  DSValueSlots items_;
};
