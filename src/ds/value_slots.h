// The storage of the array-backed containers (stacks, queues, priority
// queues): owned script values whose counted capacity grows in the steps the
// text forms and copies show, while the memory underneath grows
// geometrically, so appending stays O(1) amortised. A slot that holds
// nothing is real 0.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "ds/memory_stream.h"
#include "ds/spare_memory.h"
#include "script/value.h"

// A copy of `value` into a slot; a number over a number needs no call.
inline void DS_CopyIn(ScriptValue* slot, const ScriptValue* value) {
  if (value->kind == kKindReal && slot->Kind() == kKindReal) {
    slot->kind = kKindReal;
    slot->real = value->real;
  } else {
    ScriptValue_Copy(slot, value);
  }
}

// The same into a slot that holds nothing (real 0): a number is its real
// alone, with no test of the slot.
inline void DS_CopyInFree(ScriptValue* slot, const ScriptValue* value) {
  if (value->kind == kKindReal) slot->real = value->real;
  else ScriptValue_Copy(slot, value);
}

class DSValueSlots {
 public:
  DSValueSlots() = default;
  ~DSValueSlots() { Clear(); }
  DSValueSlots(const DSValueSlots&) = delete;
  DSValueSlots& operator=(const DSValueSlots&) = delete;

  int32_t Capacity() const { return int32_t(slots_.size()); }
  // Slot `at` as an address, up to the capacity; End() is the capacity's, so
  // an append finds its slot and whether there is room by one address.
  ScriptValue* Slot(int32_t at) { return slots_.data() + at; }
  const ScriptValue* End() const { return slots_.data() + slots_.size(); }
  ScriptValue& operator[](int32_t i) { return slots_[size_t(i)]; }
  const ScriptValue& operator[](int32_t i) const { return slots_[size_t(i)]; }

  // To `capacity` slots when that is more; the new ones are real 0.
  void Grow(int32_t capacity);
  // Frees every slot; the capacity becomes 0 and the memory stays for reuse.
  void Clear();
  // Frees what slot i holds, leaving real 0.
  void Release(int32_t i);
  // Slot `to` gives up its value and takes slot `from`'s; `from` is left
  // real 0 (one slot: freed).
  void Move(int32_t from, int32_t to) {
    ScriptValue* s = slots_.data();
    ScriptValue_Free(&s[to]);
    s[to] = s[from];
    s[from] = ScriptValue{};
  }
  // Slots [at, end) move up one place, leaving slot `at` real 0; slot `end`
  // (below the capacity) must hold nothing.
  void OpenGap(int32_t at, int32_t end);
  // Frees slot `at`; slots (at, end) move down one place, leaving slot
  // end - 1 real 0.
  void CloseGap(int32_t at, int32_t end) {
    ScriptValue* slot = slots_.data() + at;
    // A number in the last slot (a stack's pop) owns nothing and moves nothing: no call.
    if (end - at == 1 && slot->IsReal()) [[likely]] {
      *slot = ScriptValue{};
      return;
    }
    CloseGapMoving(at, end);
  }
  // Slots [from, end) move down to 0 and the rest up to `end` is left
  // real 0; the slots below `from` must hold nothing.
  void ShiftDown(int32_t from, int32_t end);
  // The source's capacity and a copy of every slot; nothing onto itself.
  void CopyFrom(const DSValueSlots& source);
  void Swap(DSValueSlots& other) { slots_.swap(other.slots_); }

  // Slots [from, to) in the text form's value encoding.
  void Write(CMemoryStream* stream, int32_t from, int32_t to) const;
  // Replaces the slots by `count` values read from the stream (capacity
  // `count`). False, with nothing changed, when the count is negative or the
  // stream runs out before the last value.
  bool Read(CMemoryStream* stream, int32_t count);

 private:
  [[gnu::noinline]] void CloseGapMoving(int32_t at, int32_t end);
  std::vector<ScriptValue, DSSpareAllocator<ScriptValue>> slots_;
};

// The stream's hex text, or none when it would pass kMaxTextLength (the
// header makes a written form never empty).
inline std::optional<std::string> DS_HexText(const CMemoryStream& stream) {
  std::string text = stream.ToHexText();
  if (text.empty()) return std::nullopt;
  return text;
}

// A container's text form: the header, its int32 fields, then what `values`
// writes, as hex; none when the hex would be longer than a text may be.
template <class WriteValues>
std::optional<std::string> DS_TextForm(int32_t header, std::initializer_list<int32_t> fields, WriteValues values) {
  CMemoryStream stream;
  stream.WriteInt32(header);
  for (int32_t field : fields) stream.WriteInt32(field);
  values(&stream);
  return DS_HexText(stream);
}
