// Objects: the definitions instances are made from, the object table, the
// parent relation and the instance lists every object keeps.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/game_data.h"
#include "core/object_lists.h"

class CObject;
class CObjInstance;
class ObjectInstanceList;

constexpr int32_t kObjectFlagSolid = 1;
constexpr int32_t kObjectFlagVisible = 2;
constexpr int32_t kObjectFlagPersistent = 4;
// Object indices lie below this; larger targets name instance ids.
constexpr int32_t kObjectIndexLimit = 100000;
// Subtypes other than collisions (whose subtype is an object index) lie in 0..255.
constexpr int32_t kMaxEventSubtype = 255;

// One place of an instance in one object's instance list. The instance owns
// its links, so taking it out never searches and never misses.
struct ObjectLink {
  ObjectLink* next = nullptr;
  ObjectLink* prev = nullptr;
  CObjInstance* instance = nullptr;
  ObjectInstanceList* list = nullptr;  // null: not in a list
};

// Bumped whenever an instance list (a room's or an object's) is destroyed:
// a walk still under way then stops trusting its list's array.
extern uint64_t g_InstanceListEpoch;

// A list's entries in list order, for its walks: rebuilt after a change of
// shape (Changed), so that a walk can fetch instances far ahead while the
// list keeps its shape.
template <typename Entry>
class WalkOrder {
 public:
  void Changed() { ++version_; }
  uint64_t Version() const { return version_; }
  // The entries, filled by `build` into an empty vector when stale.
  template <typename Build>
  const std::vector<Entry>& Current(Build&& build) const {
    if (built_ != version_) {
      entries_.clear();
      build(entries_);
      built_ = version_;
    }
    return entries_;
  }

 private:
  uint64_t version_ = 0;
  mutable uint64_t built_ = ~uint64_t(0);
  mutable std::vector<Entry> entries_;
};

// Instances lie scattered in memory: a walk bound by cache misses otherwise.
constexpr size_t kWalkAhead = 6;
inline void FetchInstance(const void* i) {
  __builtin_prefetch(i);
  __builtin_prefetch(static_cast<const char*>(i) + 64);
}

// Instances of an object in the order they joined.
class ObjectInstanceList {
  struct Entry {
    ObjectLink* link;
    CObjInstance* instance;
  };

 public:
  ObjectInstanceList() = default;
  ~ObjectInstanceList();
  ObjectInstanceList(const ObjectInstanceList&) = delete;
  ObjectInstanceList& operator=(const ObjectInstanceList&) = delete;

  void Append(ObjectLink* link);
  void Remove(ObjectLink* link);
  // Detaches every link; their instances stay in their other lists.
  void Clear();
  CObjInstance* First() const { return first_ ? first_->instance : nullptr; }
  int32_t Count() const { return count_; }

  // Walks read the next link before the current instance is handed out, so
  // taking the current instance out of the list does not end the walk. As
  // the room's instance lists do, a walk goes through an array of the links
  // while the list keeps its shape, fetching instances ahead, and along the
  // links once it changes.
  class Iterator {
   public:
    Iterator() = default;
    explicit Iterator(const ObjectInstanceList* list) : list_(list) {
      if (!list->first_) return;
      const std::vector<Entry>& order = list->Order();
      order_ = order.data();
      size_ = order.size();
      version_ = list->order_.Version();
      epoch_ = g_InstanceListEpoch;
      link_ = order_[0].link;
      instance_ = order_[0].instance;
      next_ = size_ > 1 ? order_[1].link : nullptr;
      for (size_t k = 1; k <= kWalkAhead && k < size_; ++k) FetchInstance(order_[k].instance);
    }
    CObjInstance* operator*() const { return instance_; }
    Iterator& operator++() {
      link_ = next_;
      if (!link_) return *this;
      if (order_ && epoch_ == g_InstanceListEpoch && list_->order_.Version() == version_) {
        ++at_;
        instance_ = order_[at_].instance;
        next_ = at_ + 1 < size_ ? order_[at_ + 1].link : nullptr;
        if (at_ + kWalkAhead < size_) FetchInstance(order_[at_ + kWalkAhead].instance);
      } else {
        order_ = nullptr;
        instance_ = link_->instance;
        next_ = link_->next;
      }
      return *this;
    }
    bool operator!=(const Iterator& o) const { return link_ != o.link_; }

   private:
    const ObjectInstanceList* list_ = nullptr;
    const Entry* order_ = nullptr;  // null once walking the links
    size_t size_ = 0, at_ = 0;
    uint64_t version_ = 0, epoch_ = 0;
    ObjectLink* link_ = nullptr;
    ObjectLink* next_ = nullptr;
    CObjInstance* instance_ = nullptr;
  };
  Iterator begin() const { return Iterator(this); }
  Iterator end() const { return Iterator(); }

 private:
  const std::vector<Entry>& Order() const;
  ObjectLink* first_ = nullptr;
  ObjectLink* last_ = nullptr;
  int32_t count_ = 0;
  WalkOrder<Entry> order_;
};

// The links by which one instance stands in object lists: the own list of
// its object and the all-instances lists of that object and its ancestors.
// Leaving takes out exactly what joining put in, whatever became of the
// parent relation in between.
class ObjectMembership {
 public:
  explicit ObjectMembership(CObjInstance* owner) : owner_(owner) {}
  ~ObjectMembership() { Leave(); }
  ObjectMembership(const ObjectMembership&) = delete;
  ObjectMembership& operator=(const ObjectMembership&) = delete;

  // Leaves any lists first, so joining twice never lists the instance twice.
  void Join(CObject* object);
  void Leave();
  bool Joined() const { return own_.list != nullptr; }

 private:
  CObjInstance* owner_;
  ObjectLink own_;
  std::unique_ptr<ObjectLink[]> all_;
  int32_t allCount_ = 0;
  int32_t allCapacity_ = 0;
};

// A physics shape point as stored in the object record.
struct PhysicsPoint {
  float x;
  float y;
};

class CObject {
 public:
  explicit CObject(int32_t index);
  ~CObject();
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  // Back to a definition with no sprite, parent, mask or events.
  void Reset();
  // Reads the record at container offset `record`; DataError on bad data.
  void LoadFromChunk(const GameDataFile& file, uint32_t record, LoadBudget& budget);
  void SetName(std::string_view name) { name_.assign(name); }
  const std::string& Name() const { return name_; }
  bool Compile();

  // The event of this object's own table, when it has code.
  CEvent* GetEvent(int type, int32_t subtype) const;
  // The event at (type, subtype), made empty when there is none yet; null
  // for a type or subtype the tables cannot hold.
  CEvent* AddEvent(int type, int32_t subtype);
  // What Object_FindEventInherited gives for this object, remembered until
  // the event tables change.
  CEvent* FindHandler(int type, int32_t subtype, int32_t* foundObject = nullptr);
  // Table size of a type: the highest subtype with an event, plus 1.
  int32_t EventCount(int type) const;
  // Every event of one type, by ascending subtype: fn(subtype, event).
  template <typename Fn>
  void ForEachEvent(int type, Fn&& fn) const {
    if (type < 0 || type >= kEventTypeCount) return;
    for (const EventSlot& s : events_[type]) fn(s.subtype, s.event.get());
  }

  // Through the parent chain (the object itself does not count).
  bool HasAncestor(int32_t index) const;
  CObject* Parent() const { return parent_; }

  void AddInstance(CObjInstance* instance);
  void RemoveInstance(CObjInstance* instance);
  const ObjectInstanceList& OwnInstances() const { return own_; }
  const ObjectInstanceList& AllInstances() const { return all_; }

  int32_t flags = kObjectFlagVisible;
  int32_t sprite_index = -1;
  int32_t depth = 0;
  // After changing it, Object_LinkParents makes the chain follow.
  int32_t parent_index = -1;
  int32_t mask_index = -1;
  const int32_t index;
  bool uses_physics = false;
  bool physics_sensor = false;
  int32_t physics_shape = 0;
  int32_t physics_group = 0;
  float density = 0, restitution = 0, linear_damping = 0, angular_damping = 0, friction = 0;
  bool physics_awake = false;
  bool physics_kinematic = false;
  std::vector<PhysicsPoint> physics_points;

 private:
  friend class ObjectMembership;
  friend void Object_LinkParents();
  struct EventSlot {
    int32_t subtype;
    std::unique_ptr<CEvent> event;
  };
  void ClearEvents();
  void LoadEvents(const GameDataFile& file, uint32_t at, LoadBudget& budget);

  std::string name_;
  CObject* parent_ = nullptr;
  std::vector<EventSlot> events_[kEventTypeCount];  // ascending subtype
  // The step and draw events are looked up for every instance every frame.
  struct RememberedHandler {
    uint64_t version = ~uint64_t(0);
    int type = -1;
    int32_t subtype = 0;
    CEvent* event = nullptr;
    int32_t found = 0;
  };
  static constexpr uint32_t kRememberedHandlers = 16;
  RememberedHandler handlers_[kRememberedHandlers];
  int32_t eventCount_[kEventTypeCount] = {};
  ObjectInstanceList own_;
  ObjectInstanceList all_;
};

// ---- The object table ----------------------------------------------------

void Object_Init();
// The OBJT chunk; DataError on bad data.
bool Object_Load(const ChunkBody& body);
// Deletes every object; the table is left empty.
void Object_Clear();
// Points every object at its parent. A parent index outside 0..99999 or
// naming no object ends the chain; so does a parent that would close a loop
// (the chain is cut where the loop closes, in index order).
void Object_LinkParents();
bool Object_Prepare();
void Object_FreeAll();

CObject* Object_Find(int32_t index);
bool Object_Exists(int32_t index);
// The name of object `index`; "<undefined>" for a bad index or empty slot.
std::string Object_GetName(int index);
// First in table order with exactly this name, or -1.
int32_t Object_FindByName(std::string_view name);
// Number of slots, including empty ones.
int32_t Object_Count();
// A new empty object "__newobject<index>" at index = count.
int32_t Object_Add();
// Instances of a deleted object keep its index but lose the definition.
bool Object_Delete(int32_t index);

// The handler an instance of `object` runs for (type, subtype): its own or
// its nearest ancestor's; for collisions also one written for an ancestor of
// the other object. `foundObject` gets the object whose table holds it.
CEvent* Object_FindEventInherited(int32_t object, int type, int32_t subtype, int32_t* foundObject = nullptr);
// Own table, then the parent chain; no collision rule.
bool Object_HasEventInherited(int32_t object, int type, int32_t subtype);

// object_name ... object_event_add, the object family of the resource
// built-ins.
void Object_RegisterResourceFunctions();

// Set when an object record carried the mark bit in its sprite word; the
// frame-timing overlay shows it.
bool Object_SpriteMarkSeen();
