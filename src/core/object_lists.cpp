#include "core/object_lists.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "core/events.h"
#include "core/objects.h"

namespace {
// Vectors keep their capacity between games; only the lengths are reset.
std::vector<int32_t> g_lists[kEventTypeCount][kObjectListSubtypes];
std::vector<CollisionPair> g_pairs;
// Storage a rebuild outgrew, kept while events run: a dispatcher may be
// walking it when an event's code rebuilds the lists.
std::vector<std::vector<int32_t>> g_retired;
std::vector<std::vector<CollisionPair>> g_retiredPairs;
std::vector<int32_t> g_fresh;

void ReleaseRetired() {
  if (Event_RunningCount() > 0) return;
  g_retired.clear();
  g_retiredPairs.clear();
}

// The new contents go into the list's own storage when they fit; storage too
// small is set aside, never freed under a walker.
template <class T>
void Install(std::vector<T>& list, const std::vector<T>& fresh, std::vector<std::vector<T>>& retired) {
  if (fresh.size() > list.capacity()) {
    std::vector<T> bigger;
    bigger.reserve(std::max(fresh.size(), 2 * list.capacity()));
    retired.push_back(std::move(list));
    list = std::move(bigger);
  }
  list.assign(fresh.begin(), fresh.end());
}

void ClearType(int type) {
  for (auto& list : g_lists[type]) list.clear();
}

// Every object index that has a handler for (type, subtype), in increasing order.
void BuildList(int type, int32_t subtype) {
  g_fresh.clear();
  const int32_t count = Object_Count();
  for (int32_t i = 0; i < count; ++i) {
    if (Object_Exists(i) && Object_FindEventInherited(i, type, subtype)) g_fresh.push_back(i);
  }
  Install(g_lists[type][subtype], g_fresh, g_retired);
}

void BuildSingle(int type) {
  ClearType(type);
  BuildList(type, 0);
}
}  // namespace

void ObjectLists_BuildType(int type, int lastSubtype) {
  if (type < 0 || type >= kEventTypeCount) return;
  ClearType(type);
  lastSubtype = std::min(lastSubtype, kObjectListSubtypes - 1);
  for (int32_t s = 0; s <= lastSubtype; ++s) BuildList(type, s);
}

void ObjectLists_BuildCollisionPairs() {
  std::vector<CollisionPair> pairs;
  std::unordered_set<uint64_t> stored;
  const int32_t count = Object_Count();
  std::vector<int32_t> handled;  // collision subtypes along i's chain
  for (int32_t i = 0; i < count; ++i) {
    CObject* object = Object_Find(i);
    if (!object) continue;
    handled.clear();
    for (CObject* c = object; c; c = c->Parent()) {
      c->ForEachEvent(kEventCollision, [&](int32_t subtype, CEvent* e) {
        if (e && e->HasCode()) handled.push_back(subtype);
      });
    }
    if (handled.empty()) continue;
    std::sort(handled.begin(), handled.end());
    auto handles = [&](int32_t j) { return std::binary_search(handled.begin(), handled.end(), j); };
    for (int32_t j = 0; j < count; ++j) {
      bool found = handles(j);
      if (!found) {
        // A handler written for an ancestor of the other object.
        CObject* other = Object_Find(j);
        for (CObject* a = other ? other->Parent() : nullptr; a && !found; a = a->Parent()) found = handles(a->index);
      }
      if (!found) continue;
      const uint64_t key = uint64_t(uint32_t(std::min(i, j))) << 32 | uint32_t(std::max(i, j));
      if (stored.insert(key).second) pairs.push_back({i, j});
    }
  }
  Install(g_pairs, pairs, g_retiredPairs);
}

void ObjectLists_Build() {
  ReleaseRetired();
  BuildSingle(kEventCreate);
  BuildSingle(kEventDestroy);
  ObjectLists_BuildType(kEventAlarm, 12);
  ObjectLists_BuildType(kEventStep, 16);
  ClearType(kEventCollision);  // collisions go by pairs
  ObjectLists_BuildType(kEventKeyboard, 128);
  ObjectLists_BuildType(kEventMouse, 128);
  ObjectLists_BuildType(kEventOther, 128);
  BuildSingle(kEventDraw);
  ObjectLists_BuildType(kEventKeyPress, 128);
  ObjectLists_BuildType(kEventKeyRelease, 128);
  ObjectLists_BuildCollisionPairs();
}

void ObjectLists_Free() {
  for (auto& type : g_lists)
    for (auto& list : type) std::vector<int32_t>().swap(list);
  std::vector<CollisionPair>().swap(g_pairs);
  g_retired.clear();
  g_retiredPairs.clear();
  std::vector<int32_t>().swap(g_fresh);
}

std::span<const int32_t> ObjectLists_Get(int type, int32_t subtype) {
  if (type < 0 || type >= kEventTypeCount || subtype < 0 || subtype >= kObjectListSubtypes) return {};
  return g_lists[type][subtype];
}

std::span<const CollisionPair> ObjectLists_CollisionPairs() { return g_pairs; }
