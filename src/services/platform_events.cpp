/*
 * Drains two hand-over channels whose state sits in one shared record: a queue of script calls and
 * a flagged purchase event. Each drain holds its channel's lock from its first check to its last
 * change, so scripts and event handlers run with that lock held. The accessors at the end take no
 * lock themselves; their callers must.
 */
#include "services/platform_events.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/dispatch_pattern.h"
#include "core/events.h"
#include "ds/queue.h"
#include "platform/mutex.h"
#include "script/code_run.h"
#include "script/scripts.h"
#include "script/value.h"

namespace {
constexpr int32_t kPurchaseEvent = 66;

// The queues the game named for the platform's events, -1 for none.
struct EventQueues {
  int32_t callback = -1;
  int32_t purchase = -1;
  bool purchase_pending = false;
};
EventQueues g_queues;

// A real of 0 or more.
bool NamesScript(const ScriptValue& v) { return v.IsReal() && v.real >= 0; }
}  // namespace

Mutex& Platform_AchievementLock() {
  static Mutex lock("comsachievementcache");
  return lock;
}

Mutex& Platform_PurchaseLock() {
  static Mutex lock("comsiapevents");
  return lock;
}

Mutex& Platform_CallbackLock() {
  static Mutex lock("comstwscallbacks");
  return lock;
}

void Platform_RunQueuedCallbacks() {
  MutexHold hold(Platform_CallbackLock());
  if (g_queues.callback < 0) return;
  // The size is read afresh each round, so calls queued by a running script are drained in the
  // same pass.
  while (DS_QueueSize(g_queues.callback) >= 1) {
    ScriptValue head{};
    DS_QueueDequeue(g_queues.callback, &head);
    if (!NamesScript(head)) {
      // Only this one value is dropped; the next one is then tried as a script index.
      ScriptValue_Free(&head);
      continue;
    }
    auto script = int32_t(head.real);
    ScriptValue count{};
    DS_QueueDequeue(g_queues.callback, &count);
    // The count is cut toward zero: 2.7 gives 2, while NaN and infinity give 0.
    double n = std::isfinite(count.Real()) ? std::trunc(count.Real()) : 0;
    ScriptValue_Free(&count);
    // Never more arguments than the queue still holds.
    auto argc = int(std::min<double>(std::max(n, 0.0), DS_QueueSize(g_queues.callback)));
    std::vector<ScriptValue> args(static_cast<size_t>(argc));
    for (ScriptValue& a : args) DS_QueueDequeue(g_queues.callback, &a);
    ScriptValue result{};
    Script_Run(script, nullptr, nullptr, argc, &result, args.data());
    Code_ReportPendingError();
    ScriptValue_Free(&result);
    // Dequeued values belong to this loop, so they are freed once the script has returned.
    for (ScriptValue& a : args) ScriptValue_Free(&a);
  }
}

void Platform_DispatchIAPEvent() {
  MutexHold hold(Platform_PurchaseLock());
  if (!g_queues.purchase_pending) return;
  Dispatch_All(kEventOther, kPurchaseEvent);
  // Cleared only after the dispatch, so the event's handlers can still read the entries.
  if (g_queues.purchase >= 0) DS_QueueClear(g_queues.purchase);
  g_queues.purchase_pending = false;
}

int32_t Platform_CallbackQueue() { return g_queues.callback; }
void Platform_SetCallbackQueue(int32_t id) { g_queues.callback = id; }
int32_t Platform_PurchaseQueue() { return g_queues.purchase; }
void Platform_SetPurchaseQueue(int32_t id) { g_queues.purchase = id; }
void Platform_RaisePurchaseEvent() { g_queues.purchase_pending = true; }

// Only the ids are forgotten; the queues themselves are not destroyed here.
void Platform_ResetEventQueues() { g_queues = EventQueues{}; }
