/*
 * Advances the game by one step and draws it. Run_GameStep reads the input, advances the
 * animations, then fires events in a fixed order: begin step, timelines, alarms, keys, joysticks,
 * mouse, step, movement, boundaries, asynchronous completions, collisions, end step. Between
 * these, FlushAndCheck applies the queued object, depth and activation changes and stops the step
 * once a room change is due. The timeline, alarm, boundary and collision passes hold instances
 * against a dispatch snapshot before firing. The mouse points and the previous step time last from
 * step to step until Run_ResetStep clears them.
 */
#include "runner/game_step.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/async_requests.h"
#include "core/dispatch_pattern.h"
#include "core/event_dispatch.h"
#include "core/events.h"
#include "core/instances.h"
#include "core/object_lists.h"
#include "core/objects.h"
#include "core/options.h"
#include "core/rooms.h"
#include "core/timelines.h"
#include "draw/room_draw.h"
#include "ds/map.h"
#include "files/files.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "motion/game_save.h"
#include "net/debugger.h"
#include "particles/particles.h"
#include "physics/physics_world.h"
#include "platform/joystick.h"
#include "runner/entry.h"
#include "runner/profiler.h"
#include "runner/run_loop.h"
#include "services/dialogs.h"
#include "services/http.h"
#include "services/platform_events.h"
#include "steam/steam.h"

namespace {
int64_t g_previousStepTime = 0;

// Subtypes the asynchronous pump fires; the purchase (66) and networking (68)
// events are fired by their own services.
bool IsPumpedAsyncSubtype(int subtype) {
  return (subtype >= 60 && subtype <= 64) || subtype == 67 || (subtype >= 69 && subtype <= 71);
}

void DispatchAlarms() {
  uint64_t snapshot = Dispatch_Snapshot();
  for (int a = 0; a < kAlarmCount; ++a) {
    for (int32_t index : ObjectLists_Get(kEventAlarm, a)) {
      CObject* object = Object_Find(index);
      if (!object) continue;
      for (CObjInstance* i : object->OwnInstances()) {
        // Only instances of objects listed for this alarm count down. A value of 1 reaches 0 and
        // fires now, 3 fires on the third step; 0 drops to -1 without an event, and below zero the
        // alarm rests.
        if (!Dispatch_Eligible(i, snapshot) || i->alarm[a] < 0) continue;
        if (--i->alarm[a] == 0) Instance_PerformEvent(i, i, kEventAlarm, a);
      }
    }
  }
}

void DispatchTimelines() {
  uint64_t snapshot = Dispatch_Snapshot();
  for (CObjInstance* i : g_Run.room->active) {
    if (!Dispatch_Eligible(i, snapshot) || !i->timeline_running || i->timeline_speed == 0 || i->timeline_index < 0) continue;
    CTimeLine* t = TimeLine_Get(i->timeline_index);
    if (!t || t->MomentCount() == 0) continue;
    // Kept aside because a moment may switch the instance to another timeline; the remaining
    // moments of this step still come from the one it began with.
    int32_t index = i->timeline_index;
    if (i->timeline_speed > 0) {
      // The span runs from the old position up to but not including the new one. With moments at
      // steps 0 and 5, moving from 4 to 5 fires nothing and moving from 5 to 6 fires the second,
      // so neighbouring steps do not repeat a moment.
      int32_t from = t->FirstMomentAtOrAfter(i->timeline_position);
      i->timeline_position += i->timeline_speed;
      int32_t to = t->FirstMomentAtOrAfter(i->timeline_position);
      for (int32_t m = from; m < to; ++m) TimeLine_PerformMoment(i, i, index, m);
      // A moment may have deleted the timeline.
      if (!(t = TimeLine_Get(index))) continue;
      // Starts over at exactly 0 and drops any overshoot: with the last moment at step 10,
      // position 13 becomes 0.
      if (i->timeline_loop && i->timeline_position > t->GetMomentStep(t->MomentCount() - 1)) i->timeline_position = 0;
    } else {
      // Backwards the span includes the old position and excludes the new one: moving from 5 to 4
      // fires the moment at step 5, and one at step 4 waits for the next step.
      int32_t from = t->LastMomentAtOrBefore(i->timeline_position);
      i->timeline_position += i->timeline_speed;
      int32_t to = t->LastMomentAtOrBefore(i->timeline_position);
      for (int32_t m = from; m > to; --m) TimeLine_PerformMoment(i, i, index, m);
      if (!(t = TimeLine_Get(index))) continue;
      if (i->timeline_loop && i->timeline_position < 0)
        i->timeline_position = float(t->GetMomentStep(t->MomentCount() - 1));
    }
  }
}

void DispatchKeys() {
  bool anyHeld = false, anyPressed = false, anyReleased = false;
  for (int key = 8; key <= 255; ++key) {
    bool down = IO_KeyIsDown(key), pressed = IO_KeyWasPressed(key), released = IO_KeyWasReleased(key);
    // A key pressed and let go between two steps is no longer down, yet still gets its keyboard
    // event this step.
    if (down || pressed) {
      anyHeld = true;
      Dispatch_All(kEventKeyboard, key);
    }
    if (pressed) {
      anyPressed = true;
      Dispatch_All(kEventKeyPress, key);
    }
    if (released) {
      anyReleased = true;
      Dispatch_All(kEventKeyRelease, key);
    }
  }
  // Subtypes 1 and 0 stand for any key and no key, so one of the two is dispatched for each of the
  // three kinds; the scan above starts at 8 and does not meet them.
  Dispatch_All(kEventKeyboard, anyHeld ? 1 : 0);
  Dispatch_All(kEventKeyPress, anyPressed ? 1 : 0);
  Dispatch_All(kEventKeyRelease, anyReleased ? 1 : 0);
}

// The mouse in room coordinates at this step's mouse dispatch and at the
// one before. Until the first dispatch there is no earlier point: it lies
// in no instance, so nothing is left at the first sight of the mouse.
struct MousePoint {
  bool known = false;
  int32_t x = 0, y = 0;
};
MousePoint g_mouse, g_previousMouse;

bool Contains(CObjInstance* i, const MousePoint& p) {
  return p.known && i->CollidesWithPoint(float(p.x), float(p.y), true);
}

// Instances under the mouse.
void Run_DispatchMouseLocal(int32_t subtype) {
  Dispatch_Listed(kEventMouse, subtype, Snapshots::kOnePerObject,
                 [](CObjInstance* i) { return Contains(i, g_mouse); });
}

// Every instance, wherever the mouse is.
void Run_DispatchMouseGlobal(int32_t subtype) {
  Dispatch_Listed(kEventMouse, subtype, Snapshots::kOnePerObject, [](CObjInstance*) { return true; });
}

void Run_DispatchMouseEnterLeave() {
  // Both points are tested against the instance where it stands now, so the mouse's own movement
  // decides: a mouse at rest gives the same answer twice and neither event.
  Dispatch_Listed(kEventMouse, kMouseEnter, Snapshots::kOnePerObject,
                 [](CObjInstance* i) { return Contains(i, g_mouse) && !Contains(i, g_previousMouse); });
  Dispatch_Listed(kEventMouse, kMouseLeave, Snapshots::kOnePerObject,
                 [](CObjInstance* i) { return Contains(i, g_previousMouse) && !Contains(i, g_mouse); });
}

void Run_DispatchJoystickEvent(int32_t subtype) {
  Dispatch_Listed(kEventMouse, subtype, Snapshots::kOnePerObject, [](CObjInstance*) { return true; });
}

void Run_DispatchJoysticks() {
  for (int32_t subtype : Run_JoystickSubtypes()) Run_DispatchJoystickEvent(subtype);
}

void Run_DispatchMouse(int32_t roomX, int32_t roomY) {
  g_previousMouse = g_mouse;
  g_mouse = {true, roomX, roomY};
  bool anyHeld = false;
  for (int b = 0; b < kMouseButtons; ++b) {
    // Buttons count from 1 in the input calls and from 0 in the subtypes: b = 1 asks for button 2
    // and fires kMouseButton + 1. A press already released still counts as held.
    if (!IO_MouseIsDown(b + 1, 0) && !IO_MouseWasPressed(b + 1, 0)) continue;
    anyHeld = true;
    Run_DispatchMouseLocal(kMouseButton + b);
    Run_DispatchMouseGlobal(kMouseGlobalButton + b);
  }
  if (!anyHeld) Run_DispatchMouseLocal(kMouseNoButton);
  for (int b = 0; b < kMouseButtons; ++b) {
    if (!IO_MouseWasPressed(b + 1, 0)) continue;
    Run_DispatchMouseLocal(kMousePress + b);
    // Fires once for each button pressed, so two buttons in one step give it twice.
    Run_DispatchMouseGlobal(kMouseGlobalPress);
    Run_DispatchMouseGlobal(kMouseGlobalButtonPress + b);
  }
  for (int b = 0; b < kMouseButtons; ++b) {
    if (!IO_MouseWasReleased(b + 1, 0)) continue;
    Run_DispatchMouseLocal(kMouseRelease + b);
    Run_DispatchMouseGlobal(kMouseGlobalRelease);
    Run_DispatchMouseGlobal(kMouseGlobalButtonRelease + b);
  }
  Run_DispatchMouseEnterLeave();
  if (IO_WheelUp(0)) Run_DispatchMouseGlobal(kMouseWheelUp);
  if (IO_WheelDown(0)) Run_DispatchMouseGlobal(kMouseWheelDown);
}

bool HasExtent(const CObjInstance* i) {
  SpriteShape shape;
  return Instance_LookUpSprite(i->sprite_index, &shape) || Instance_LookUpSprite(i->mask_index, &shape);
}

struct Area {
  double left, top, right, bottom;
};

bool PositionInside(const CObjInstance* i, const Area& a) {
  return i->x >= a.left && i->x <= a.right && i->y >= a.top && i->y <= a.bottom;
}

// Whether the instance touches `a` or lies fully within it; without an
// extent both ask for its position.
bool Touches(CObjInstance* i, const Area& a) {
  if (!HasExtent(i)) return PositionInside(i, a);
  i->EnsureBoundingBox();
  // Edges count as touching: in a room 640 wide, a box whose left side is at 640 still touches it
  // and is outside only beyond that.
  return i->bbox_right >= a.left && i->bbox_left <= a.right && i->bbox_bottom >= a.top && i->bbox_top <= a.bottom;
}

bool Within(CObjInstance* i, const Area& a) {
  if (!HasExtent(i)) return PositionInside(i, a);
  i->EnsureBoundingBox();
  return i->bbox_left >= a.left && i->bbox_right <= a.right && i->bbox_top >= a.top && i->bbox_bottom <= a.bottom;
}

Area ViewArea(const RoomView& v) {
  return {double(v.xview), double(v.yview), double(v.xview + v.wview), double(v.yview + v.hview)};
}

template <typename Test>
void DispatchBoundary(int32_t subtype, Test&& test) {
  Dispatch_Listed(kEventOther, subtype, Snapshots::kOnePerDispatch, test);
}

// Subtype 0 fires when an instance leaves the room and not again until it has touched it; the
// boundary and view events carry no such flag and repeat on later steps while their test holds.
// View v uses subtypes 40 + v and 50 + v, so index 2 gives 42 and 52.
void DispatchOutsideBoundary() {
  CGameRoom* room = g_Run.room;
  Area whole{0, 0, double(room->width), double(room->height)};
  {
    uint64_t snapshot = Dispatch_Snapshot();
    for (int32_t index : ObjectLists_Get(kEventOther, 0)) {
      CObject* object = Object_Find(index);
      if (!object) continue;
      for (CObjInstance* i : object->OwnInstances()) {
        if (!Dispatch_Eligible(i, snapshot)) continue;
        if (Touches(i, whole)) {
          i->outside_room = false;
          continue;
        }
        // Once per excursion.
        if (!i->outside_room) Instance_PerformEvent(i, i, kEventOther, 0);
        i->outside_room = true;
      }
    }
  }
  DispatchBoundary(1, [&](CObjInstance* i) { return !Within(i, whole); });
  if (!room->views_enabled) return;
  // Every view's outside events, then every view's boundary events.
  for (int v = 0; v < kRoomLayers; ++v) {
    if (!room->views[v].visible) continue;
    Area a = ViewArea(room->views[v]);
    DispatchBoundary(40 + v, [&](CObjInstance* i) { return !Touches(i, a); });
  }
  for (int v = 0; v < kRoomLayers; ++v) {
    if (!room->views[v].visible) continue;
    Area a = ViewArea(room->views[v]);
    DispatchBoundary(50 + v, [&](CObjInstance* i) { return !Within(i, a); });
  }
}

bool Collide(CObjInstance* a, CObjInstance* b) { return a->CollidesWithInstance(b, true); }

void StepBack(CObjInstance* i) {
  i->SetPosition(i->xprevious, i->yprevious);
  i->SetPathPosition(i->path_positionprevious);
}

void DispatchCollisions() {
  for (const CollisionPair& pair : ObjectLists_CollisionPairs()) {
    uint64_t snapshot = Dispatch_Snapshot();
    CObject* a = Object_Find(pair.a);
    CObject* b = Object_Find(pair.b);
    if (!a || !b) continue;
    for (CObjInstance* s : a->OwnInstances()) {
      for (CObjInstance* t : b->OwnInstances()) {
        // Tested again for each couple, since the events of an earlier couple may have moved or
        // destroyed either one.
        if (!Dispatch_Eligible(s, snapshot) || !Dispatch_Eligible(t, snapshot) || !Collide(s, t)) continue;
        bool solid = s->solid || t->solid;
        // If either is solid, both return to where Run_GameStep recorded them at the start of the
        // step, path position included, so the events see them before their movement.
        if (solid) {
          StepBack(s);
          StepBack(t);
        }
        PerformEvent(s, t, s->object_index, kEventCollision, t->object_index);
        PerformEvent(t, s, t->object_index, kEventCollision, s->object_index);
        if (solid) {
          // The speeds are applied again as the events left them. With x at 14, xprevious 10 and
          // hspeed 4, the step back gives 10; an event that sets hspeed to -4 leads to 6, while an
          // unchanged speed leads to 14 again and, if the two still collide, back to 10.
          s->SetPosition(s->x + s->hspeed, s->y + s->vspeed);
          t->SetPosition(t->x + t->hspeed, t->y + t->vspeed);
          if (Collide(s, t)) {
            StepBack(s);
            StepBack(t);
          }
        }
      }
    }
  }
}

// Friction and gravity, the path step (with its end-of-path event), then the
// speeds; in a room with a physics world, the world's step instead. True
// when a world stepped (its contacts then stand for the collision pass).
bool MoveInstances() {
  if (Physics_StepRoom(g_Run.room)) return true;
  uint64_t snapshot = Dispatch_Snapshot();
  for (CObjInstance* i : g_Run.room->active) {
    if (!i->IsLive()) continue;
    i->ApplyFrictionGravity();
    // The speeds are read after the event, so a change it makes to them moves the instance in this
    // same step.
    if (i->AdvancePath() && Dispatch_Eligible(i, snapshot)) Instance_PerformEvent(i, i, kEventOther, 8);  // end of path
    if (i->hspeed != 0 || i->vspeed != 0) i->SetPosition(i->x + i->hspeed, i->y + i->vspeed);
  }
  return false;
}

// Runs the flush and tells whether the step must stop (a room change is due).
bool FlushAndCheck() {
  Run_FlushPendingChanges();
  return g_Run.new_room != kNewRoomNone;
}
}  // namespace

// Joystick 1's directions are subtypes 16 to 19 and its buttons 1 to 8 are
// 21 to 28; joystick 2's are 15 higher. A joystick that cannot be read
// gives none.
std::vector<int32_t> Run_JoystickSubtypes() {
  std::vector<int32_t> out;
  for (int pad = 0; pad < 2; ++pad) {
    int32_t x = 0, y = 0;
    uint32_t buttons = 0;
    if (!Joystick_Axis(pad, 0, &x) || !Joystick_Axis(pad, 1, &y) || !Joystick_Buttons(pad, &buttons)) continue;
    const int32_t base = pad * 15;
    // Readings from 20000 to 44000 give no direction, and a diagonal gives two. The offset keeps
    // the pads apart: button 3 of the second pad is 15 + 20 + 3 = 38.
    if (x < 20000) out.push_back(base + 16);
    if (x > 44000) out.push_back(base + 17);
    if (y < 20000) out.push_back(base + 18);
    if (y > 44000) out.push_back(base + 19);
    for (int n = 1; n <= 8; ++n)
      if (buttons & (uint32_t(1) << (n - 1))) out.push_back(base + 20 + n);
  }
  return out;
}

void Run_ApplyObjectChanges() { Instance_ApplyObjectChanges(); }

void Run_ApplyDepthChanges() {
  if (g_Run.room) {
    Instance_ApplyDepthChanges(g_Run.room->active);
  } else {
    PendingDepthChanges.Clear();
  }
}

void Run_FlushPendingChanges() {
  if (!PendingObjectChanges.Empty()) Run_ApplyObjectChanges();
  if (!PendingDepthChanges.Empty()) Run_ApplyDepthChanges();
  if (!PendingActivationChanges.Empty()) {
    if (g_Run.room) g_Run.room->ApplyActivationChanges();
    PendingActivationChanges.Clear();
  }
}

void Run_ClearPendingChanges() {
  PendingObjectChanges.Clear();
  PendingDepthChanges.Clear();
}

void Run_ResetStep() {
  Run_ClearPendingChanges();
  PendingActivationChanges.Clear();
  // Makes both points unknown, so the next mouse dispatch fires no leave event for a place the
  // mouse held before the reset.
  g_mouse = g_previousMouse = MousePoint{};
  g_previousStepTime = 0;
}

void Run_DispatchAsyncEvent(int subtype) {
  if (IsPumpedAsyncSubtype(subtype)) Dispatch_All(kEventOther, subtype);
}

void Run_ProcessAsyncQueue() {
  Platform_DispatchIAPEvent();
  Platform_RunQueuedCallbacks();
  Http_Poll();
  AsyncDialog_Poll();
  // Each completion may run events that add records, so the walk starts
  // again from the head after every one.
  HTTP_REQ_CONTEXT* r = AsyncRequests_Head();
  while (r) {
    if (r->state != kAsyncFinished) {
      r = r->next;
      continue;
    }
    // Unlinked first, so events run by the completion do not meet this record in the list again;
    // from here on it belongs to this loop, which deletes it.
    AsyncRequest_Unlink(r);
    // -1 means no map. The completion may store the id of one here for its event to read; the map
    // is destroyed right after, so scripts must copy what they want to keep.
    g_Run.async_load = -1;
    if (r->completion) {
      int subtype = r->completion(r, r->user_buffer, &g_Run.async_load);
      if (subtype >= 60) Run_DispatchAsyncEvent(subtype);
    }
    if (g_Run.async_load >= 0) DS_MapDestroy(g_Run.async_load);
    g_Run.async_load = -1;
    if (r->cleanup) r->cleanup(r);
    delete r;
    r = AsyncRequests_Head();
  }
}

void Run_GameStep() {
  int64_t now = Time_Microseconds();
  Run_SetDeltaTime(now - g_previousStepTime);
  // Stored before the early returns, so time spent without a room or frozen is not added to the
  // next step's delta.
  g_previousStepTime = now;
  // A load queued by the last step comes before anything else; keys held
  // when it was asked for mean nothing in the loaded game.
  if (GameSave_PerformQueuedLoad()) IO_Clear();
  CGameRoom* room = g_Run.room;
  if (!room) return;
  {
    ProfilerSection io(0xFF00FF00u, "IO&Vesk");
    IO_Update();
    Platform_Tick();
  }
  // Input and platform are still served while frozen, but nothing moves, draws or counts as a
  // step.
  if (Options_Get().freeze_inactive && !Window_IsActive()) return;

  // Every early return below still closes its section.
  ProfilerSection update(0xFF0000FFu, "Update");
  bool anyTimeline = false;
  // The animation-end event is looked up only for objects that have one
  // (the lists are rebuilt whenever events change).
  const std::span<const int32_t> animationEnd = ObjectLists_Get(kEventOther, 7);
  auto animationEnded = [&](CObjInstance* i) {
    // The binary search needs the list in ascending order of object index.
    if (std::binary_search(animationEnd.begin(), animationEnd.end(), i->object_index))
      Instance_PerformEvent(i, i, kEventOther, 7);
  };
  for (CObjInstance* i : room->active) {
    if (!i->IsLive()) continue;
    i->xprevious = i->x;
    i->yprevious = i->y;
    i->SetPathPositionPrevious(i->path_position);
    // Wraps in both directions: with 4 frames and speed 0.5, index 3.5 becomes 4 and then 0; at
    // speed -0.5, index 0 becomes -0.5 and then 3.5. Either wrap counts as the animation's end.
    i->image_index += i->image_speed;
    float frames = float(i->GetImageNumber());
    if (std::trunc(i->image_index) >= frames) {
      i->image_index -= frames;
      animationEnded(i);
    } else if (i->image_index < 0) {
      i->image_index += frames;
      animationEnded(i);
    }
    if (i->timeline_running) anyTimeline = true;
  }

  Dispatch_All(kEventStep, 1);
  if (FlushAndCheck()) return;
  Network_Poll();
  Steam_Process();
  if (FlushAndCheck()) return;
  if (anyTimeline) DispatchTimelines();
  if (FlushAndCheck()) return;
  DispatchAlarms();
  if (FlushAndCheck()) return;
  DispatchKeys();
  if (FlushAndCheck()) return;
  Run_DispatchJoysticks();
  if (FlushAndCheck()) return;
  if (Window_IsVisible()) Run_DispatchMouse(Window_ViewsMouseGetX(0), Window_ViewsMouseGetY(0));
  if (FlushAndCheck()) return;
  Dispatch_All(kEventStep, 0);
  if (FlushAndCheck()) return;
  const bool stepped = MoveInstances();
  if (FlushAndCheck()) return;
  DispatchOutsideBoundary();
  if (FlushAndCheck()) return;
  Run_ProcessAsyncQueue();
  if (FlushAndCheck()) return;
  if (!stepped) DispatchCollisions();
  if (FlushAndCheck()) return;
  Dispatch_All(kEventStep, 2);
  if (FlushAndCheck()) return;
  PartSystem_UpdateAll();
  // Closed by hand so that the drawing below is not timed as part of the update.
  update.Close();

  {
    ProfilerSection draw(0xFF00FFFFu, "Draw");
    room->RemoveDeadInstances();
    if (g_Run.draw_enabled) {
      Graphics_DrawScreen();
      Run_FlushPendingChanges();
    }
  }
  ProfilerSection scroll(0xFF008080u, "Scroll");
  // This step's picture is already drawn, so the new offsets show from the next one.
  room->ScrollBackgrounds();
  Run_FlushPendingChanges();
  // Reached only by steps that ran to the end; one cut short by a room change or a freeze is not
  // counted.
  ++g_Run.step_counter;
  if (g_DebugMode && Debug_WindowExists()) Debug_RefreshWindow();
}
