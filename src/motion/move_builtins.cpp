// The motion family of the "Game.." group: placement tests, contact and
// bounce moves, wrapping, snapping, random placement, motion vectors, the
// distance to a point and path motion, all on the calling instance. Without
// a calling instance a built-in does nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/instance_commands.h"
#include "core/instances.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "motion/game_builtins.h"
#include "motion/placement.h"
#include "script/bind.h"
#include "script/targets.h"

namespace {

using arg::HalfFlag;
using arg::Other;
using arg::Result;
using arg::Rounded;
using arg::Self;

// The tests and distance_to_point leave the result as it was without a
// calling instance.
void PlaceFree(Self self, Result result, float x, float y) {
  if (self) ReturnFlag(result, Instance_PlaceFree(self, x, y));
}

void PlaceEmpty(Self self, Result result, float x, float y) {
  if (self) ReturnFlag(result, Instance_PlaceEmpty(self, x, y));
}

void PlaceMeeting(Self self, Other other, Result result, float x, float y, Rounded object) {
  if (!self) return;
  // Self and other are replaced by the ids of those instances, since the test below receives only
  // the calling instance and a target number. When there is no other instance, its keyword is
  // passed on unchanged.
  int32_t target = object;
  if (target == kInstanceSelf) target = self->id;
  if (target == kInstanceOther && other) target = other->id;
  ReturnFlag(result, Instance_PlaceMeeting(self, target, x, y));
}

void PlaceSnapped(Self self, Result result, double hsnap, double vsnap) {
  if (self) ReturnFlag(result, Instance_PlaceSnapped(self, hsnap, vsnap));
}

void MoveSnap(Self self, float hsnap, float vsnap) {
  if (self) Instance_SnapToGrid(self, hsnap, vsnap);
}

void MoveTowardsPoint(Self self, float x, float y, float speed) {
  if (self) Instance_MoveTowardsPoint(self, x, y, speed);
}

void MoveRandom(Self self, Rounded hsnap, Rounded vsnap) {
  if (self) Instance_MoveRandom(self, hsnap, vsnap, 100);
}

// Chooses by the present position: from a free place the instance moves up to contact, and from an
// occupied one it moves out instead. Both calls pass false as the last flag, the same value
// move_contact_solid and move_outside_solid use.
void MoveContact(Self self, float direction) {
  if (!self) return;
  if (Instance_PlaceFree(self, self->x, self->y)) {
    Instance_MoveContact(self, direction, -1, false);
  } else {
    Instance_MoveOutside(self, direction, -1, false);
  }
}

// One body serves two built-ins, with the flag fixed where it is bound: false for the solid form,
// true for the all form. Inside these three templates kInstanceAll is this bool parameter, not the
// target number of the same name.
template <bool kInstanceAll>
void MoveContactOf(Self self, float direction, float maxDistance) {
  if (self) Instance_MoveContact(self, direction, maxDistance, kInstanceAll);
}

template <bool kInstanceAll>
void MoveOutsideOf(Self self, float direction, float maxDistance) {
  if (self) Instance_MoveOutside(self, direction, maxDistance, kInstanceAll);
}

// The false form is bound twice, as move_bounce and as move_bounce_solid, so a change here reaches
// both.
template <bool kInstanceAll>
void MoveBounceOf(Self self, HalfFlag advanced) {
  if (self) Instance_MoveBounce(self, advanced, kInstanceAll);
}

// One axis of move_wrap: below -margin comes in from the far side, then
// beyond size + margin from the near one.
float Wrapped(float v, float size, float margin) {
  // With size 640 and margin 16 the shift is 672: -20 becomes 652, which the next test leaves
  // alone since it is not above 656, and 660 becomes -12. Values exactly on -16 or 656 stay. Each
  // test shifts once, so -1000 only reaches -328.
  if (v < -margin) v = v + size + 2 * margin;
  if (v > size + margin) v = v - size - 2 * margin;
  return v;
}

void MoveWrap(Self self, HalfFlag horizontal, HalfFlag vertical, float margin) {
  if (!self) return;
  const CGameRoom* room = g_Run.room;
  // Without a room the size counts as 0, which leaves a shift of twice the margin.
  const float w = room ? float(room->width) : 0, h = room ? float(room->height) : 0;
  float nx = self->x, ny = self->y;
  if (horizontal) nx = Wrapped(nx, w, margin);
  if (vertical) ny = Wrapped(ny, h, margin);
  // Both axes are set in one call; an axis whose flag is off gets its old value back.
  self->SetPosition(nx, ny);
}

void MotionSet(Self self, float direction, float speed) {
  if (!self) return;
  self->SetDirection(direction);
  self->SetSpeed(speed);
}

void MotionAdd(Self self, float direction, float speed) {
  if (self) self->AddMotion(direction, speed);
}

// How far v lies outside [low, high] (inclusive pixel columns).
double Outside(double v, int32_t low, int32_t high) {
  // The result is signed, negative on the low side. For a range of 10 to 41, 5 gives -5, 45 gives
  // 4 and 20 gives 0.
  if (v < low) return v - low;
  if (v > high) return v - high;
  return 0;
}

void DistanceToPoint(Self self, Result result, double x, double y) {
  if (!self) return;
  // The box fields are read just below, so this has to come first.
  self->EnsureBoundingBox();
  const double dx = Outside(x, self->bbox_left, self->bbox_right);
  const double dy = Outside(y, self->bbox_top, self->bbox_bottom);
  // Squaring drops the signs. A point beside the box has one offset of 0 and gets the straight
  // distance; off a corner, offsets of 3 and -4 give 5. Inside or on the edge the distance is 0.
  Return(result, std::sqrt(dx * dx + dy * dy));
}

void PathStart(Self self, Rounded path, float speed, Rounded endAction, HalfFlag absolute) {
  // The flag is turned round on the way: StartPath receives true when the script did not ask for
  // absolute.
  if (self) self->StartPath(path, speed, 1, 0, !absolute, endAction);
}

void PathEnd(Self self) {
  // Ending goes through the same call as starting, with -1 in place of a path number and a speed
  // of 0.
  if (self) self->StartPath(-1, 0, 1, 0, false, 0);
}

}  // namespace

std::span<const NamedBuiltin> Motion_MoveBuiltins() {
  // Built on the first call and kept, because the returned span refers to this array. The template
  // forms get their solid or all meaning here, so the flag and the script name on a line must
  // agree.
  static const NamedBuiltin kEntries[] = {
      Bind<MoveRandom>("move_random"),
      Bind<PlaceFree>("place_free"),
      Bind<PlaceEmpty>("place_empty"),
      Bind<PlaceMeeting>("place_meeting"),
      Bind<PlaceSnapped>("place_snapped"),
      Bind<MoveSnap>("move_snap"),
      Bind<MoveTowardsPoint>("move_towards_point"),
      Bind<MoveContact>("move_contact"),
      Bind<MoveContactOf<false>>("move_contact_solid"),
      Bind<MoveContactOf<true>>("move_contact_all"),
      Bind<MoveOutsideOf<false>>("move_outside_solid"),
      Bind<MoveOutsideOf<true>>("move_outside_all"),
      Bind<MoveBounceOf<false>>("move_bounce"),
      Bind<MoveBounceOf<false>>("move_bounce_solid"),
      Bind<MoveBounceOf<true>>("move_bounce_all"),
      Bind<MoveWrap>("move_wrap"),
      Bind<MotionSet>("motion_set"),
      Bind<MotionAdd>("motion_add"),
      Bind<DistanceToPoint>("distance_to_point"),
      Bind<PathStart>("path_start"),
      Bind<PathEnd>("path_end"),
  };
  return kEntries;
}
