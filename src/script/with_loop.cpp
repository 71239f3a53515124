/*
 * Steps self through the instances a with visits, backwards from the last of the list gathered at
 * the start. WithLoop_Begin saves self and other and makes the first visit, WithLoop_Next makes
 * the later ones, and WithLoop_End restores both and frees the array, so a loop that was begun has
 * to be ended.
 */
#include "script/with_loop.h"

#include <utility>

#include "script/memory_manager.h"
#include "script/world.h"

CObjInstance** WithLoop_Array(const std::vector<CObjInstance*>& list) {
  const size_t c = list.size();
  auto** array = static_cast<CObjInstance**>(TW_ALLOC(uint32_t(c * sizeof(CObjInstance*)), false));
  // The list must not be empty, since this slot is written regardless. {A, B, C} becomes {null, A,
  // B}: C is left to the caller, which visits it first.
  array[0] = nullptr;
  for (size_t i = 0; i + 1 < c; ++i) array[i + 1] = list[i];
  return array;
}

int WithLoop_Begin(WithLoop* loop, CObjInstance** self, CObjInstance** other, int32_t target) {
  *loop = WithLoop{*self, *other, nullptr, {nullptr}};
  // The first instance to visit becomes self; the caller is other.
  auto visit = [&](CObjInstance* first, int count) {
    *self = first;
    *other = loop->self;
    return count;
  };
  switch (target) {
    case kInstanceSelf:
    case kInstancePlain: return visit(loop->self, 1);
    case kInstanceOther: return visit(loop->other, 1);
    case kInstanceNoone:
    case kInstanceGlobal:
    case kInstanceLocal: return -1;
    default: break;
  }
  if (target < kInstanceLocal) return 0;
  if (target >= kFirstInstanceId) {
    CObjInstance* one = g_ScriptWorld.findLive(target);
    return one ? visit(one, 1) : 0;
  }
  std::vector<CObjInstance*> list;
  g_ScriptWorld.gather(target, PendingTargets::kObjectChanges, list);
  if (list.empty()) return 0;
  loop->array = WithLoop_Array(list);
  loop->cursor = loop->array + list.size();
  return visit(list.back(), int(list.size()));
}

bool WithLoop_Next(WithLoop* loop, CObjInstance** self) {
  CObjInstance* next = nullptr;
  if (loop->array) {
    do {
      // Instances gathered at the start may have died during the loop, so those no longer live are
      // passed over.
      next = *--loop->cursor;
    } while (next && !g_ScriptWorld.isLive(next));
    if (!next) ++loop->cursor;  // stays on the sentinel
  } else if ((next = std::exchange(loop->waiting, nullptr)) && !g_ScriptWorld.isLive(next)) {
    next = nullptr;
  }
  if (next) *self = next;
  return next != nullptr;
}

void WithLoop_End(WithLoop* loop, CObjInstance** self, CObjInstance** other) {
  if (loop->array) MemoryManager::Release(loop->array);
  loop->array = nullptr;
  loop->cursor = nullptr;
  *self = loop->self;
  *other = loop->other;
}
