#include "ds/priority.h"

#include <bit>
#include <cmath>
#include <limits>

#include "ds/builtin_helpers.h"
#include "ds/ds_builtins.h"
#include "ds/memory_stream.h"

namespace {
namespace priority_local {

constexpr int32_t kGrowth = 16;

// Two whole finite floats are equal or at least 1 apart, also as the
// comparison subtracts them in float.
bool Plain(const ScriptValue& priority) {
  if (priority.kind != kKindReal) return false;
  const float f = float(priority.real);
  // Every float from 2^23 up is whole; NaN fails both tests.
  if (std::fabs(f) < 8388608.0f) return f == float(int32_t(f));
  return std::fabs(f) <= std::numeric_limits<float>::max();
}

// A precision of 0 or less makes equal floats compare as greater, and one
// above 1 ties whole floats apart: the scan is then no order.
bool PlainOrders() {
  const double precision = DS_GetPrecision();
  return precision > 0 && precision <= 1;
}

}  // namespace priority_local
}  // namespace

[[gnu::always_inline]] inline void CDS_Priority::Count(const ScriptValue& priority, int32_t delta) {
  // With none counted, the one going out is plain.
  if ((delta < 0 && irregular_ == 0) || priority_local::Plain(priority)) return;
  irregular_ += delta;
  if (Heaped()) DropHeaps();
}

void CDS_Priority::DropHeaps() {
  for (Heap& h : heaps_)
    if (h.built) h = Heap{};
}

uint64_t CDS_Priority::Key(int which, int32_t entry) const {
  // Negating a whole float is exact: the greatest comes first as the least.
  float f = float(priorities_[entry].real);
  if (which == 1) f = -f;
  if (f == 0) f = 0;  // -0 ties with 0
  // The bits of a float ordered as unsigned words: negatives reversed below
  // the positives.
  uint32_t u = std::bit_cast<uint32_t>(f);
  u = (u & 0x80000000u) ? ~u : u | 0x80000000u;
  return uint64_t(u) << 32 | uint32_t(entry);
}

void CDS_Priority::SiftUp(int which, int32_t place) const {
  Heap& h = heaps_[which];
  const uint64_t key = h.keys[size_t(place)];
  while (place > 0) {
    const int32_t parent = (place - 1) / kArity;
    if (key >= h.keys[size_t(parent)]) break;
    Put(h, place, h.keys[size_t(parent)]);
    place = parent;
  }
  Put(h, place, key);
}

void CDS_Priority::SiftDown(int which, int32_t place) const {
  Heap& h = heaps_[which];
  const uint64_t* keys = h.keys.data();
  const int32_t n = int32_t(h.keys.size());
  const uint64_t key = keys[size_t(place)];
  const int32_t top = place;
  // The hole goes down by the least child to the bottom, then the key
  // climbs back: a key sifted down (mostly the last one) belongs near the
  // bottom, so this saves a compare a level. Keys are unique, so the least
  // is the same whatever the arrangement.
  static_assert(kArity == 4, "the least of four is found in pairs");
  for (int32_t first; (first = kArity * place + 1) < n;) {
    int32_t child = first;
    if (first + kArity <= n) {
      // Two pairs, then their winners: no branch to mispredict.
      const uint64_t* k = keys + first;
      const int32_t a = k[1] < k[0] ? 1 : 0, b = k[3] < k[2] ? 3 : 2;
      child += k[b] < k[a] ? b : a;
    } else {
      for (int32_t c = first + 1; c < n; ++c)
        if (keys[size_t(c)] < keys[size_t(child)]) child = c;
    }
    Put(h, place, keys[size_t(child)]);
    place = child;
  }
  for (int32_t parent; place > top && keys[size_t(parent = (place - 1) / kArity)] > key; place = parent)
    Put(h, place, keys[size_t(parent)]);
  Put(h, place, key);
}

void CDS_Priority::Build(int which) const {
  Heap& h = heaps_[which];
  h.keys.resize(size_t(count_));
  h.at.resize(size_t(count_));
  for (int32_t i = 0; i < count_; ++i) Put(h, i, Key(which, i));
  for (int32_t i = (count_ - 2) / kArity; i >= 0; --i) SiftDown(which, i);
  h.built = true;
}

void CDS_Priority::Add(const ScriptValue* value, const ScriptValue* priority) {
  if (count_ >= values_.Capacity()) {
    values_.Grow(count_ + priority_local::kGrowth);
    priorities_.Grow(count_ + priority_local::kGrowth);
  }
  DS_CopyIn(&values_[count_], value);
  DS_CopyIn(&priorities_[count_], priority);
  const int32_t entry = count_++;
  Count(priorities_[entry], 1);
  for (Heap& h : heaps_) {
    if (!h.built) continue;
    // Removals leave `at` as long as it was; the sift writes the new place.
    h.keys.push_back(Key(int(&h - heaps_), entry));
    if (h.at.size() < size_t(count_)) h.at.resize(size_t(count_));
    SiftUp(int(&h - heaps_), entry);
  }
}

int32_t CDS_Priority::Find(const ScriptValue* value) const {
  for (int32_t i = 0; i < count_; ++i)
    if (DS_CompareValues(&values_[i], value) == 0) return i;
  return -1;
}

void CDS_Priority::ChangePriority(const ScriptValue* value, const ScriptValue* priority) {
  int32_t i = Find(value);
  if (i < 0) return;
  Count(priorities_[i], -1);
  ScriptValue_Copy(&priorities_[i], priority);
  Count(priorities_[i], 1);
  for (int which = 0; which < 2 && Heaped(); ++which) {
    Heap& h = heaps_[which];
    if (!h.built) continue;
    h.keys[size_t(h.at[size_t(i)])] = Key(which, i);
    SiftUp(which, h.at[size_t(i)]);
    SiftDown(which, h.at[size_t(i)]);
  }
}

const ScriptValue* CDS_Priority::FindPriority(const ScriptValue* value) const {
  int32_t i = Find(value);
  return i >= 0 ? &priorities_[i] : nullptr;
}

void CDS_Priority::DeleteValue(const ScriptValue* value) {
  int32_t i = Find(value);
  if (i >= 0) Remove(i);
}

namespace {
namespace priority_local {

// The scan of CDS_Priority::Extreme, one per sign: DS_CompareValues written
// out for a real against a real best. It gives 0 where the precision
// exceeds |d|, else the sign of d (1 for NaN), also under a NaN precision.
template <int kSign>
bool RealWins(float d, double precision) {
  return kSign < 0 ? d < 0 && !(precision > -d) : !(precision > std::fabs(d)) && !(d < 0);
}

// From i on, the first entry that is not a real or may be below `bound`:
// fours of reals none of which is (NaN is not) pass by one test, of the
// least of them and the bound, a NaN never kept.
int32_t PassFours(const ScriptValue* p, int32_t i, int32_t count, double bound) {
  for (; count - i >= 4; i += 4) {
    const ScriptValue* q = p + i;
    if ((q[0].kind | q[1].kind | q[2].kind | q[3].kind) != kKindReal) break;
    double least = bound;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) least = q[k].real < least ? q[k].real : least;
    if (least < bound) break;
  }
  return i;
}

// A run of reals from i on against a real best: no call in the loop, so the
// best's float and the precision stay in registers. The first entry that is
// not a real, or count.
template <int kSign>
int32_t RealRun(const ScriptValue* priorities, int32_t i, int32_t count, double precision, int32_t* best) {
  int32_t b = *best;
  float bestFloat = float(priorities[b].real);
  for (; i < count && priorities[i].kind == kKindReal; ++i) {
    if constexpr (kSign < 0) {
      i = PassFours(priorities, i, count, double(bestFloat));
      if (i == count || priorities[i].kind != kKindReal) break;
    }
    const double r = priorities[i].real;
    // Not below the best's float (or NaN): its own float is not below it
    // either, so it cannot be a new minimum. No conversion.
    if (kSign < 0 && !(r < double(bestFloat))) continue;
    const float f = float(r);
    if (RealWins<kSign>(f - bestFloat, precision)) b = i, bestFloat = f;
  }
  *best = b;
  return i;
}

template <int kSign>
int32_t ExtremeOf(const DSValueSlots& priorities, int32_t count) {
  int32_t best = 0;
  const double precision = DS_GetPrecision();
  for (int32_t i = 1; i < count; ++i) {
    if (priorities[best].kind == kKindReal) i = RealRun<kSign>(&priorities[0], i, count, precision, &best);
    if (i == count) break;
    if (DS_CompareValues(&priorities[i], &priorities[best]) == kSign) best = i;
  }
  return best;
}

}  // namespace priority_local
}  // namespace

int32_t CDS_Priority::Extreme(int sign) const {
  if (count_ == 0) return -1;
  if (irregular_ == 0 && priority_local::PlainOrders()) {
    const int which = sign < 0 ? 0 : 1;
    if (!heaps_[which].built) Build(which);
    return int32_t(uint32_t(heaps_[which].keys[0]));
  }
  if (sign < 0) return priority_local::ExtremeOf<-1>(priorities_, count_);
  return priority_local::ExtremeOf<1>(priorities_, count_);
}

int32_t CDS_Priority::MinIndex() const { return Extreme(-1); }
int32_t CDS_Priority::MaxIndex() const { return Extreme(1); }

void CDS_Priority::Take(int32_t i, ScriptValue* out) {
  DS_ReturnMoved(out, &values_[i]);
  Remove(i);
}

void CDS_Priority::Remove(int32_t i) {
  Count(priorities_[i], -1);
  const bool heaped = Heaped();
  // Out of the heaps while every other entry still has its priority.
  for (int which = 0; which < 2 && heaped; ++which) {
    Heap& h = heaps_[which];
    if (!h.built) continue;
    const int32_t place = h.at[size_t(i)];
    const uint64_t last = h.keys.back();
    h.keys.pop_back();
    if (place == int32_t(h.keys.size())) continue;
    Put(h, place, last);
    SiftUp(which, place);
    SiftDown(which, h.at[uint32_t(last)]);
  }
  --count_;
  // The removed entry's values are released, not left behind the count.
  values_.Move(count_, i);
  priorities_.Move(count_, i);
  // The last entry, now at i, comes before every entry it tied with.
  if (count_ == i || !heaped) return;
  for (int which = 0; which < 2; ++which) {
    Heap& h = heaps_[which];
    if (!h.built) continue;
    const int32_t place = h.at[size_t(count_)];
    Put(h, place, (h.keys[size_t(place)] & ~uint64_t(0xFFFFFFFFu)) | uint32_t(i));
    SiftUp(which, place);
  }
}

void CDS_Priority::Clear() {
  values_.Clear();
  priorities_.Clear();
  count_ = 0;
  irregular_ = 0;
  DropHeaps();
}

void CDS_Priority::CopyFrom(const CDS_Priority& source) {
  if (&source == this) return;
  values_.CopyFrom(source.values_);
  priorities_.CopyFrom(source.priorities_);
  count_ = source.count_;
  irregular_ = source.irregular_;
  DropHeaps();
}

std::optional<std::string> CDS_Priority::WriteText() const {
  return DS_TextForm(kTextHeader, {count_}, [&](CMemoryStream* s) {
    priorities_.Write(s, 0, count_);
    values_.Write(s, 0, count_);
  });
}

bool CDS_Priority::ReadText(const char* text) {
  CMemoryStream stream;
  if (!DS_OpenText(&stream, text, kTextHeader)) return false;
  int32_t count = stream.ReadInt32();
  // Both arrays must fit the text before either is allocated.
  if (!DS_StreamHolds(&stream, int64_t(count) * 2)) return false;
  DSValueSlots priorities, values;
  if (!priorities.Read(&stream, count) || !values.Read(&stream, count)) return false;
  priorities_.Swap(priorities);
  values_.Swap(values);
  count_ = count;
  irregular_ = 0;
  for (int32_t i = 0; i < count_; ++i) irregular_ += priority_local::Plain(priorities_[i]) ? 0 : 1;
  DropHeaps();
  return true;
}

namespace {
namespace priority_local {

using arg::Result;
using arg::Rounded;
using Priority = DSBuiltins<CDS_Priority, eDS_Priority>;

void Add(Rounded id, const ScriptValue& value, const ScriptValue& priority) {
  if (CDS_Priority* p = Priority::Named(id)) p->Add(&value, &priority);
}

void ChangePriority(Rounded id, const ScriptValue& value, const ScriptValue& priority) {
  if (CDS_Priority* p = Priority::Named(id)) p->ChangePriority(&value, &priority);
}

void FindPriority(Result result, Rounded id, const ScriptValue& value) {
  if (CDS_Priority* p = Priority::Named(id)) DS_ReturnStored(result, p->FindPriority(&value));
}

void DeleteValue(Rounded id, const ScriptValue& value) {
  if (CDS_Priority* p = Priority::Named(id)) p->DeleteValue(&value);
}

// Delete min and max: the value of the winning entry, removed; real 0 when
// empty. Find min and max leave it in place.
template <bool kMax, bool kTake>
void Extreme(Result result, Rounded id) {
  CDS_Priority* p = Priority::Named(id);
  if (!p) return;
  const int32_t i = kMax ? p->MaxIndex() : p->MinIndex();
  if (kTake && i >= 0) p->Take(i, result);
  else DS_ReturnStored(result, i >= 0 ? p->ValueAt(i) : nullptr);
}

const NamedBuiltin kPriorityBuiltins[] = {
    Bind<Priority::Create>("ds_priority_create"),
    Bind<Priority::Destroy>("ds_priority_destroy"),
    Bind<Priority::Clear>("ds_priority_clear"),
    Bind<Priority::Copy>("ds_priority_copy"),
    Bind<Priority::Size>("ds_priority_size"),
    Bind<Priority::Empty>("ds_priority_empty"),
    Bind<Add>("ds_priority_add"),
    Bind<ChangePriority>("ds_priority_change_priority"),
    Bind<FindPriority>("ds_priority_find_priority"),
    Bind<DeleteValue>("ds_priority_delete_value"),
    Bind<Extreme<false, true>>("ds_priority_delete_min"),
    Bind<Extreme<false, false>>("ds_priority_find_min"),
    Bind<Extreme<true, true>>("ds_priority_delete_max"),
    Bind<Extreme<true, false>>("ds_priority_find_max"),
    Bind<Priority::WriteText>("ds_priority_write"),
    Bind<Priority::ReadText>("ds_priority_read"),
};

}  // namespace priority_local
}  // namespace

std::span<const NamedBuiltin> DS_PriorityBuiltins() { return priority_local::kPriorityBuiltins; }
