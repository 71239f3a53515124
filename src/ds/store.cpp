/*
 * Keeps the containers in one table per kind, where an id is an index into the table, and decides
 * when they are deleted. Destroying empties the slot first and queues the container, and a single
 * loop deletes the queue, so owned containers go without recursion. Ownership of nested containers
 * is recorded by the holder's serial number. The comparison of script values under the shared
 * precision is here as well.
 */
#include "ds/store.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "script/errors.h"

namespace {

constexpr double kDefaultPrecision = 0.00000001;

struct DSStore {
  uint64_t nextSerial = 1;
  // Containers detached from their slots and waiting to be deleted: deleting
  // one can detach more, so a chain of owned containers never recurses.
  std::vector<DSContainer*> doomed;
  // True while the loop in DeleteDoomed runs or a DSDeferDeletes is alive; newly doomed containers
  // then just wait in the list.
  bool deleting = false;
};

// Plain globals, not function statics: every look-up would test a guard.
constinit DSStore g_store;

DSStore& Store() { return g_store; }

DSTable* Table(DSKind kind) {
  if (kind < eDS_Map || kind > eDS_Priority) return nullptr;
  return &ds_detail::g_tables[kind];
}

// If a map owns a list, deleting the map can call DS_Destroy for the list. That nested call finds
// `deleting` set and returns, and this loop takes the list next. The container is popped before
// its delete because the destructor may push onto the same vector.
void DeleteDoomed() {
  DSStore& s = Store();
  if (s.deleting) return;
  s.deleting = true;
  while (!s.doomed.empty()) {
    DSContainer* c = s.doomed.back();
    s.doomed.pop_back();
    delete c;
  }
  s.deleting = false;
}

}  // namespace

constinit DSTable ds_detail::g_tables[7];
constinit double ds_detail::g_precision = kDefaultPrecision;

// Serials count up and are not reset with the tables, so a new container that reuses an id is not
// mistaken for an earlier owner.
DSContainer::DSContainer() : serial_(Store().nextSerial++) {}
DSContainer::~DSContainer() = default;

// Returns the lowest free id, or -1 for an unknown kind. The slot stays null until DS_Store fills
// it, so a second call before that returns the same id.
int DS_Alloc(DSKind kind) {
  DSTable* t = Table(kind);
  if (!t) return -1;
  for (size_t i = t->noFreeBelow; i < t->items.size(); ++i)
    if (!t->items[i]) {
      t->noFreeBelow = i;
      return int(i);
    }
  t->noFreeBelow = t->items.size();
  // Id 0 sets the counted capacity to 16, and id 16 raises it to 32.
  int id = int(t->items.size());
  // The counted capacity grows by 16; the vector underneath grows as it likes.
  if (id >= t->capacity) t->capacity = id + 16;
  t->items.push_back(nullptr);
  t->length = uint32_t(t->items.size());
  return id;
}

// Takes ownership of the container in every case, even when it cannot be stored.
void DS_Store(DSKind kind, int id, DSContainer* container) {
  DSTable* t = Table(kind);
  if (!t || id < 0 || size_t(id) >= t->items.size() || t->items[size_t(id)]) {
    delete container;  // a slot that was not reserved: never leak, never overwrite
    return;
  }
  t->items[size_t(id)] = container;
}

// For an unknown kind the id is -1, and DS_Store deletes the container.
int DS_Add(DSKind kind, DSContainer* container) {
  int id = DS_Alloc(kind);
  DS_Store(kind, id, container);
  return id;
}

int DS_AllocListIndex() { return DS_Alloc(eDS_List); }
int DS_AllocMapIndex() { return DS_Alloc(eDS_Map); }

void DS_Destroy(DSKind kind, int id) {
  DSContainer* c = DS_Get(kind, id);
  if (!c) return;
  DSTable* t = Table(kind);
  // The slot is emptied before the delete, so a look-up of this id from a destructor finds
  // nothing.
  t->items[size_t(id)] = nullptr;
  // Destroying id 2 when the mark is 5 lowers it to 2, so the next DS_Alloc searches from there
  // and reuses 2.
  t->noFreeBelow = std::min(t->noFreeBelow, size_t(id));
  Store().doomed.push_back(c);
  DeleteDoomed();
}

int DS_LiveCount(DSKind kind) {
  DSTable* t = Table(kind);
  if (!t) return 0;
  return int(std::count_if(t->items.begin(), t->items.end(), [](const DSContainer* c) { return c != nullptr; }));
}

// outermost_ is read before the body sets the flag. A nested guard, or one made during a running
// delete loop, therefore leaves the flag alone when it ends.
DSDeferDeletes::DSDeferDeletes() : outermost_(!Store().deleting) { Store().deleting = true; }

DSDeferDeletes::~DSDeferDeletes() {
  if (!outermost_) return;
  Store().deleting = false;
  DeleteDoomed();
}

// Counts emptied slots too, unlike DS_LiveCount.
int DS_TableLength(DSKind kind) {
  DSTable* t = Table(kind);
  return t ? int(t->items.size()) : 0;
}

int DS_TableCapacity(DSKind kind) {
  DSTable* t = Table(kind);
  return t ? t->capacity : 0;
}

// The array may hold nulls, and the pointer holds only until the table grows or is reset.
DSContainer* const* DS_Items(DSKind kind, int* length) {
  DSTable* t = Table(kind);
  if (length) *length = t ? int(t->items.size()) : 0;
  return t ? t->items.data() : nullptr;
}

void DS_ResetAll() {
  DSStore& s = Store();
  for (int k = eDS_Map; k <= eDS_Priority; ++k) {
    DSTable& t = ds_detail::g_tables[k];
    // Every slot is emptied before the first delete, so destructors that look up nested containers
    // find none and nothing is queued twice.
    for (DSContainer*& c : t.items)
      if (c) {
        s.doomed.push_back(c);
        c = nullptr;
      }
  }
  DeleteDoomed();
  for (DSTable& t : ds_detail::g_tables) t = DSTable{};
  ds_detail::g_precision = kDefaultPrecision;
}

void DS_SetPrecision(double precision) { ds_detail::g_precision = std::fabs(precision); }

int DS_CompareValues(const ScriptValue* a, const ScriptValue* b) {
  if (a->kind == kKindReal && b->kind == kKindReal) {
    // Both reals are narrowed to float first, so 16777217 and 16777216 become the same float and
    // tie under the default precision.
    float d = float(float(a->real) - float(b->real));
    if (ds_detail::g_precision > std::fabs(d)) return 0;
    return d < 0 ? -1 : 1;
  }
  if (a->kind == kKindString && b->kind == kKindString) {
    if (!a->text || !b->text) return 1;
    int c = std::strcmp(a->text, b->text);  // unsigned bytes, as strcmp compares
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Kinds differ here, or neither pair above applied: a real sorts before anything that is not a
  // real.
  if (a->kind == kKindReal) return -1;
  return 1;
}

// Records the holder's serial once, however often it stores the same container; a container stored
// in itself gets no owner.
void DS_AdoptNested(const DSContainer* holder, const ScriptValue* value) {
  if (!holder || !DS_MarkCounts(value->kind)) return;
  DSContainer* nested = DS_Get(DS_MarkedKind(value->kind), Real_ToInt32(value->real));
  if (!nested || nested == holder) return;
  auto& owners = nested->owners_;
  if (std::find(owners.begin(), owners.end(), holder->Serial()) == owners.end())
    owners.push_back(holder->Serial());
}

void DS_ReleaseNested(const DSContainer* holder, ScriptValue* value) {
  if (holder && DS_MarkCounts(value->kind)) {
    DSKind kind = DS_MarkedKind(value->kind);
    int id = Real_ToInt32(value->real);
    DSContainer* nested = DS_Get(kind, id);
    if (nested && nested != holder) {
      const auto& owners = nested->owners_;
      // Only a recorded owner destroys the nested container. With several owners the first to
      // release it does so, and later ones no longer find it by that id.
      if (std::find(owners.begin(), owners.end(), holder->Serial()) != owners.end()) DS_Destroy(kind, id);
    }
  }
  // The value itself is dropped in every case, after its kind and id were read above.
  DS_DropValue(value);
}

void DS_ReportMissing() { Error_ReportRuntime(ErrorSeverity::kError, "Data structure with index does not exist."); }
