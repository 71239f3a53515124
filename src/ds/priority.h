// Priority queues: values paired with priorities in two unsorted arrays,
// searched linearly with the data-structure comparison, so priorities may be
// reals or strings and priorities closer than the precision tie.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ds/store.h"
#include "ds/value_slots.h"

class CDS_Priority : public DSContainer {
 public:
  static constexpr int32_t kTextHeader = 501;

  void Add(const ScriptValue* value, const ScriptValue* priority);
  // The first entry whose value compares equal gets the priority.
  void ChangePriority(const ScriptValue* value, const ScriptValue* priority);
  // The priority of the first entry whose value compares equal; null when none.
  const ScriptValue* FindPriority(const ScriptValue* value) const;
  void DeleteValue(const ScriptValue* value);
  // The entry of the smallest (largest) priority, the earliest of those that
  // tie; -1 when empty.
  int32_t MinIndex() const;
  int32_t MaxIndex() const;
  // Moves the value of entry i into *out (without marks) and removes
  // the entry: the last entry takes its place.
  void Take(int32_t i, ScriptValue* out);
  const ScriptValue* ValueAt(int32_t i) const { return &values_[i]; }
  const ScriptValue* PriorityAt(int32_t i) const { return &priorities_[i]; }
  int32_t Size() const { return count_; }
  int32_t ValueCapacity() const { return values_.Capacity(); }
  int32_t PriorityCapacity() const { return priorities_.Capacity(); }
  void Clear();
  void CopyFrom(const CDS_Priority& source);
  // Header, count, the priorities, then the values.
  std::optional<std::string> WriteText() const;
  // False, with nothing changed, for another header or a damaged text.
  bool ReadText(const char* text);

 private:
  int32_t Find(const ScriptValue* value) const;
  // The entry whose priority wins every comparison that gives `sign`.
  int32_t Extreme(int sign) const;
  void Remove(int32_t i);

  // While every priority is plain (a real whose float is whole and finite)
  // and the precision is in (0, 1], the comparison orders priorities as
  // their floats, and the scan's winner is the first entry of the least
  // (greatest) float: a heap on (float, entry) finds it without the scan.
  // One heap for the least (0) and one for the greatest (1), each kept from
  // its first use until a priority is not plain. Each place holds its
  // entry's key: the float's order in the high half, the entry in the low,
  // so a sift compares whole words and never looks up a priority.
  // Four children a place, side by side: half the levels of a binary
  // heap for a few more compares a level.
  static constexpr int32_t kArity = 4;
  struct Heap {
    bool built = false;
    std::vector<uint64_t> keys;  // heap order
    std::vector<int32_t> at;     // by entry, its place in `keys`
  };
  uint64_t Key(int which, int32_t entry) const;
  static void Put(Heap& h, int32_t place, uint64_t key) {
    h.keys[size_t(place)] = key;
    h.at[uint32_t(key)] = place;
  }
  void SiftUp(int which, int32_t place) const;
  void SiftDown(int which, int32_t place) const;
  void Build(int which) const;
  // Counts a priority in (+1) or out (-1) of the plain ones; heaps go when
  // one is not.
  void Count(const ScriptValue& priority, int32_t delta);
  void DropHeaps();
  bool Heaped() const { return heaps_[0].built || heaps_[1].built; }

  int32_t count_ = 0;
  DSValueSlots values_;
  DSValueSlots priorities_;
  int32_t irregular_ = 0;  // priorities that are not plain
  mutable Heap heaps_[2];
};
