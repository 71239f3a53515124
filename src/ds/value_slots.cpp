/*
 * Moves, frees and copies the script values of array-backed containers inside one vector. The
 * shifting methods move values as raw bytes, which hands over ownership without a copy, so they
 * reset the slots left behind to real 0; otherwise two slots would own one value.
 */
#include "ds/value_slots.h"

#include <algorithm>
#include <cstring>

void DSValueSlots::Grow(int32_t capacity) {
  if (capacity > Capacity()) slots_.resize(size_t(capacity));
}

void DSValueSlots::Clear() {
  for (ScriptValue& v : slots_) ScriptValue_Free(&v);
  slots_.clear();
}

void DSValueSlots::Release(int32_t i) {
  ScriptValue_Free(&slots_[size_t(i)]);
  slots_[size_t(i)] = ScriptValue{};
}

void DSValueSlots::OpenGap(int32_t at, int32_t end) {
  ScriptValue* slot = slots_.data() + at;
  std::memmove(static_cast<void*>(slot + 1), slot, sizeof(ScriptValue) * size_t(end - at));
  slots_[size_t(at)] = ScriptValue{};
}

void DSValueSlots::CloseGapMoving(int32_t at, int32_t end) {
  ScriptValue* slot = slots_.data() + at;
  ScriptValue_Free(slot);
  if (end - at > 1) std::memmove(static_cast<void*>(slot), slot + 1, sizeof(ScriptValue) * size_t(end - at - 1));
  slots_[size_t(end) - 1] = ScriptValue{};
}

void DSValueSlots::ShiftDown(int32_t from, int32_t end) {
  ScriptValue* slots = slots_.data();
  const size_t live = size_t(end - from);
  // With from 3 and end 5, two values land in slots 0 and 1, and slots 2 to 4 become real 0
  // without a free, since their contents moved or were empty.
  std::memmove(static_cast<void*>(slots), slots + from, sizeof(ScriptValue) * live);
  std::fill(slots + live, slots + end, ScriptValue{});
}

void DSValueSlots::CopyFrom(const DSValueSlots& source) {
  if (&source == this) return;
  Clear();
  slots_.resize(source.slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) ScriptValue_Copy(&slots_[i], &source.slots_[i]);
}

void DSValueSlots::Write(CMemoryStream* stream, int32_t from, int32_t to) const {
  for (int32_t i = from; i < to; ++i) DS_ValueWrite(stream, &slots_[size_t(i)]);
}

bool DSValueSlots::Read(CMemoryStream* stream, int32_t count) {
  // Every value takes at least its kind word: a count the text cannot hold
  // is refused before anything is allocated for it.
  if (!DS_StreamHolds(stream, count)) return false;
  // Reading into a separate set leaves the present slots as they were when the stream ends early;
  // after the swap, the old values are freed with `fresh`.
  DSValueSlots fresh;
  fresh.Grow(count);
  for (int32_t i = 0; i < count; ++i)
    if (!DS_ValueRead(&fresh[i], stream)) return false;
  Swap(fresh);
  return true;
}
