// The instance, image, alarm, timeline and test actions. Actions that change
// an instance do nothing without one; test actions answer 1 or 0.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "actions/action_args.h"
#include "actions/action_group.h"
#include "actions/actions.h"
#include "core/event_dispatch.h"
#include "core/events.h"
#include "core/instance_commands.h"
#include "core/instances.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "draw/room_draw.h"
#include "files/files.h"
#include "graphics/frame.h"
#include "input/input.h"
#include "motion/placement.h"
#include "script/bind.h"
#include "script/errors.h"
#include "script/random.h"
#include "services/dialogs.h"

namespace {


// ---- Instances and images -------------------------------------------------------

// The point relative to self while the relative flag is set.
void Place(const CObjInstance* self, double* x, double* y) {
  if (!Action_GetRelative() || !self) return;
  *x += self->x;
  *y += self->y;
}

// A new instance at (x, y), relative to self under the relative flag; the
// motion, when given, is set before its create event runs.
CObjInstance* Create(CObjInstance* self, int32_t object, double x, double y, const float* speedDirection) {
  if (!Object_Exists(object)) {
    Action_Report(("Creating instance for non-existing object: " + std::to_string(object)).c_str());
    return nullptr;
  }
  if (!g_Run.room) return nullptr;
  Place(self, &x, &y);
  CObjInstance* made = g_Run.room->CreateInstance(float(x), float(y), object);
  if (speedDirection) {
    made->SetSpeed(speedDirection[0]);
    made->SetDirection(speedDirection[1]);
  }
  Instance_PerformEvent(made, made, kEventCreate, 0);
  made->created = true;
  return made;
}

void CreateObject(arg::Self self, arg::Rounded object, double x, double y) {
  Action_CreateObject(self, object, x, y);
}

void CreateObjectMotion(arg::Self self, arg::Rounded object, double x, double y, float speed, float direction) {
  const float motion[2] = {speed, direction};
  Create(self, object, x, y, motion);
}

// Draws among the four objects until one exists; none existing is no error.
void CreateObjectRandom(arg::Self self, arg::Rounded object1, arg::Rounded object2, arg::Rounded object3,
                        arg::Rounded object4, double x, double y) {
  const int32_t objects[4] = {object1, object2, object3, object4};
  bool any = false;
  for (int32_t object : objects) any = any || Object_Exists(object);
  if (!any) return;
  int32_t object = 0;
  do {
    object = objects[Random_Int(4)];
  } while (!Object_Exists(object));
  Action_CreateObject(self, object, x, y);
}

void ChangeObject(arg::Self self, arg::Rounded object, arg::HalfFlag performEvents) {
  if (self || !Object_Exists(object)) Instance_ChangeObject(self, object, performEvents);
}

void KillPosition(arg::Self self, double x, double y) {
  Place(self, &x, &y);
  Position_Destroy(float(x), float(y));
}

// The sprite, when it exists (a missing one is reported and changes
// nothing more).
bool SetSprite(CObjInstance* self, int32_t sprite) {
  SpriteShape shape;
  const bool exists = Instance_LookUpSprite(sprite, &shape);
  if (self || !exists) Instance_SetSprite(self, sprite);
  return exists && self;
}

void SetSpriteScaled(arg::Self self, arg::Rounded sprite, float scale) {
  if (!SetSprite(self, sprite)) return;
  if (scale > 0) {
    self->SetImageXScale(scale);
    self->SetImageYScale(scale);
  }
}

void SpriteSet(arg::Self self, arg::Rounded sprite, float subimage, float speed) {
  if (!SetSprite(self, sprite)) return;
  if (subimage >= 0) self->image_index = subimage;
  self->image_speed = speed;
}

void SpriteTransform(arg::Self self, float xs, float ys, float angle, arg::Rounded mirror) {
  if (!self) return;
  self->SetImageXScale(mirror == 1 || mirror == 3 ? -xs : xs);
  self->SetImageYScale(mirror == 2 || mirror == 3 ? -ys : ys);
  self->SetImageAngle(angle);
}

void SpriteColour(arg::Self self, arg::Colour blend, float alpha) {
  if (!self) return;
  self->image_blend = blend;
  self->image_alpha = alpha;
}

// ---- Alarms, timelines and time ----------------------------------------------------

void SetTimeline(arg::Self self, arg::Rounded timeline, arg::Rounded position) {
  if (!self) return;
  self->timeline_index = timeline;
  self->timeline_position = float(position);
  self->timeline_running = true;
}

void SetTimelinePosition(arg::Self self, arg::Rounded position) {
  if (self) self->timeline_position = Relative(float(position), self->timeline_position);
}

void SetTimelineSpeed(arg::Self self, float speed) {
  if (self) self->timeline_speed = Relative(speed, self->timeline_speed);
}

// A start argument of 0 starts at once; only a loop argument of 1 loops.
void TimelineSet(arg::Self self, arg::Rounded timeline, arg::Rounded position, arg::Rounded start,
                 arg::Rounded loop) {
  if (!self) return;
  self->timeline_index = timeline;
  self->timeline_position = float(position);
  self->timeline_running = start == 0;
  self->timeline_loop = loop == 1;
}

void TimelineStart(arg::Self self) {
  if (self) self->timeline_running = true;
}

void TimelinePause(arg::Self self) {
  if (self) self->timeline_running = false;
}

void TimelineStop(arg::Self self) {
  if (!self) return;
  self->timeline_position = 0;
  self->timeline_running = false;
}

// The wait is held to 3 seconds by Time_Wait.
void Sleep(double milliseconds, arg::HalfFlag redraw) {
  if (redraw) {
    Graphics_DrawScreen();
    Graphics_EndFrame(true);
    Graphics_BeginFrame();
  }
  Time_Wait(Real_ToInt64(milliseconds * 1000.0));
}

// ---- Tests ----------------------------------------------------------------------

// d's sign against a comparison code: 1 smaller, 2 larger, 3 and 4 (where
// allowed) at most and at least, anything else equal.
bool Compared(int d, int32_t operation, bool orEqual) {
  switch (operation) {
    case 1: return d < 0;
    case 2: return d > 0;
    case 3: return orEqual ? d <= 0 : d == 0;
    case 4: return orEqual ? d >= 0 : d == 0;
    default: return d == 0;
  }
}

// The sign of a - b, 0 for equal values (infinities included) and for NaN.
int Sign(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Reals by value, strings byte by byte as unsigned bytes; values of
// different kinds are reported and answer false.
bool Action_Compare(const ScriptValue& a, const ScriptValue& b, int32_t operation) {
  if (a.IsString() != b.IsString()) {
    Action_Report("Cannot compare arguments.");
    return false;
  }
  const int d = a.IsString() ? Sign(std::strcmp(a.Text(), b.Text()), 0) : Sign(a.Real(), b.Real());
  return Compared(d, operation, true);
}

// The game-state value against the value with the comparison code.
bool CompareState(double state, double value, int32_t operation) {
  return Compared(Sign(state, value), operation, false);
}

// The value itself; without one the result is left as it was.
void If(arg::Result result, const ScriptValue& value, arg::Count count) {
  if (count > 0) ScriptValue_Copy(result, &value);
}

// objects rounding to 0: free of solid instances; otherwise of any.
bool Empty(CObjInstance* self, double x, double y, int32_t objects) {
  Place(self, &x, &y);
  return objects == 0 ? Instance_PlaceFree(self, float(x), float(y)) : Instance_PlaceEmpty(self, float(x), float(y));
}

// The tests that need an instance leave the result as it was without one.
void IfEmpty(arg::Self self, arg::Result result, double x, double y, arg::Rounded objects) {
  if (self) ReturnFlag(result, Empty(self, x, y, objects));
}

void IfCollision(arg::Self self, arg::Result result, double x, double y, arg::Rounded objects) {
  if (self) ReturnFlag(result, !Empty(self, x, y, objects));
}

void IfObject(arg::Self self, arg::Result result, arg::Rounded object, double x, double y) {
  if (!self) return;
  Place(self, &x, &y);
  ReturnFlag(result, Instance_PlaceMeeting(self, object, float(x), float(y)));
}

bool IfNumber(arg::Rounded object, double number, arg::Rounded operation) {
  return CompareState(Instance_Number(object), number, operation);
}

// One chance in `sides` (a thousandth more): sides * 1000 drawn against 1001.
bool IfDice(double sides) { return sides <= 1 || Random_Int(Real_RoundToInt32(sides * 1000)) < 1001; }

bool IfQuestion(const char* question) {
  std::string text = question;
  Support_ConvertHashNewlines(&text);
  const bool yes = Question_Show("", text);
  IO_Clear();
  return yes;
}

// Buttons 1 to 3: held or released this step; anything else: no button down.
bool IfMouse(arg::Rounded button) {
  if (button >= 1 && button <= 3) return IO_MouseIsDown(button, 0) || IO_MouseWasReleased(button, 0);
  return IO_GetMouseButton(0) == 0;
}

void IfAligned(arg::Self self, arg::Result result, double hsnap, double vsnap) {
  if (self) ReturnFlag(result, Instance_PlaceSnapped(self, hsnap, vsnap));
}

bool IfVariable(const ScriptValue& a, const ScriptValue& b, arg::Rounded operation) {
  return Action_Compare(a, b, operation);
}

bool IfScore(double value, arg::Rounded operation) { return CompareState(g_Run.score, value, operation); }
bool IfLife(double value, arg::Rounded operation) { return CompareState(g_Run.lives, value, operation); }
bool IfHealth(double value, arg::Rounded operation) { return CompareState(g_Run.health, value, operation); }

bool IfPreviousRoom() { return g_Run.room_index != Room_First(); }
bool IfNextRoom() { return g_Run.room_index != Room_Last(); }

const NamedBuiltin kInstance[] = {
    BindAs<Action_KillObject, arg::Self>("action_kill_object"),
    Bind<CreateObject>("action_create_object"),
    Bind<CreateObjectMotion>("action_create_object_motion"),
    Bind<CreateObjectRandom>("action_create_object_random"),
    Bind<ChangeObject>("action_change_object"),
    Bind<KillPosition>("action_kill_position"),
    Bind<SetSpriteScaled>("action_set_sprite"),
    Bind<SpriteSet>("action_sprite_set"),
    Bind<SpriteTransform>("action_sprite_transform"),
    Bind<SpriteColour>("action_sprite_color"),
    Bind<SpriteColour>("action_sprite_colour"),
    BindAs<Action_SetAlarm, arg::Self, double, double>("action_set_alarm"),
    Bind<Sleep>("action_sleep"),
    Bind<SetTimeline>("action_set_timeline"),
    Bind<SetTimelinePosition>("action_set_timeline_position"),
    Bind<SetTimelineSpeed>("action_set_timeline_speed"),
    Bind<TimelineSet>("action_timeline_set"),
    Bind<TimelineStart>("action_timeline_start"),
    Bind<TimelinePause>("action_timeline_pause"),
    Bind<TimelineStop>("action_timeline_stop"),
    Bind<If>("action_if"),
    Bind<IfEmpty>("action_if_empty"),
    Bind<IfCollision>("action_if_collision"),
    Bind<IfObject>("action_if_object"),
    Bind<IfNumber>("action_if_number"),
    Bind<IfDice>("action_if_dice"),
    Bind<IfQuestion>("action_if_question"),
    Bind<IfMouse>("action_if_mouse"),
    Bind<IfAligned>("action_if_aligned"),
    Bind<IfVariable>("action_if_variable"),
    Bind<IfScore>("action_if_score"),
    Bind<IfLife>("action_if_life"),
    Bind<IfHealth>("action_if_health"),
    Bind<IfPreviousRoom>("action_if_previous_room"),
    Bind<IfNextRoom>("action_if_next_room"),
};

}  // namespace

std::span<const NamedBuiltin> Action_InstanceBuiltins() { return kInstance; }

CObjInstance* Action_CreateObject(CObjInstance* self, int32_t object, double x, double y) {
  return Create(self, object, x, y, nullptr);
}

void Action_KillObject(CObjInstance* self) { Instance_Destroy(self); }

// Under the relative flag the steps add to an alarm that is running.
void Action_SetAlarm(CObjInstance* self, double steps, double alarm) {
  if (!self) return;
  const int n = Real_RoundToInt32(alarm);
  int64_t value = Real_RoundToInt32(steps);
  if (Action_GetRelative() && self->GetAlarm(n) >= 0) value += self->GetAlarm(n);
  self->SetAlarm(n, int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
}
