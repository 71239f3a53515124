// The collision and instance-query family of the "Game.." group. Found
// instances are answered by id, -4 when there is none. Only live instances
// are ever found; -1 and -2 mean self and other only where a built-in says
// so (instance_number, instance_exists, position_meeting,
// distance_to_object).
#include "core/instance_collision.h"
#include "core/instance_commands.h"
#include "core/instances.h"
#include "motion/game_builtins.h"
#include "motion/queries.h"
#include "script/bind.h"
#include "script/bytecode.h"

namespace {

using arg::HalfFlag;
using arg::Other;
using arg::Rounded;
using arg::Self;
using arg::Truncated;

// The built-ins that answer with an instance pass their pointer through here, so a null from a
// query needs no handling of its own.
double IdOf(const CObjInstance* found) { return found ? found->id : kInstanceNoone; }

double CollisionPoint(Self self, float x, float y, Rounded object, HalfFlag precise, HalfFlag notMe) {
  return IdOf(Collision_Point(self, x, y, object, precise, notMe));
}

using BoxQuery = CObjInstance* (*)(CObjInstance*, float, float, float, float, int32_t, bool, bool);

// The arguments x1, y1, x2, y2, obj, prec, notme of the shape queries.
template <BoxQuery kQuery>
double Box(Self self, float x1, float y1, float x2, float y2, Rounded object, HalfFlag precise, HalfFlag notMe) {
  // The query is a template argument, so rectangle, ellipse and line share one wrapper and one
  // script argument order. A query with another parameter order would not fit BoxQuery.
  return IdOf(kQuery(self, x1, y1, x2, y2, object, precise, notMe));
}

double CollisionCircle(Self self, double xc, double yc, double r, Rounded object, HalfFlag precise, HalfFlag notMe) {
  // A circle is asked for as the ellipse in its bounding square: centre (100, 50) with r = 10
  // gives the corners (90, 40) and (110, 60). The sums are done in double and narrowed to float
  // only at the end.
  return IdOf(
      Collision_Ellipse(self, float(xc - r), float(yc - r), float(xc + r), float(yc + r), object, precise, notMe));
}

double InstanceFind(Truncated object, Truncated n) { return IdOf(Instance_FindNth(object, n)); }

double InstanceNumber(Self self, Other other, Rounded target) {
  // Self and other are each one instance at most, so the count is 1 or 0, and a missing or dead
  // one gives 0. Other targets are counted by Instance_Number.
  if (target == kInstanceSelf || target == kInstanceOther) {
    const CObjInstance* one = target == kInstanceSelf ? self.value : other.value;
    return one && one->IsLive() ? 1 : 0;
  }
  return Instance_Number(target);
}

double InstancePosition(float x, float y, Rounded object) { return IdOf(Instance_Position(x, y, object)); }

double InstanceNearest(float x, float y, Rounded object) { return IdOf(Instance_Nearest(x, y, object)); }

double InstanceFurthest(float x, float y, Rounded object) { return IdOf(Instance_Furthest(x, y, object)); }

double InstancePlace(Self self, float x, float y, Rounded object) {
  // Without a calling instance there is nothing to place, and the null becomes the "none" id.
  return IdOf(self ? Instance_Place(self, x, y, object) : nullptr);
}

bool PositionEmpty(float x, float y) { return !Position_Occupied(x, y, kInstanceAll); }

bool PositionMeeting(Self self, Other other, float x, float y, Truncated object) {
  int32_t target = object;
  // Self and other are turned into ids before the query. When the instance is missing, the target
  // keeps its negative value and is passed on like that.
  if (target == kInstanceSelf && self) target = self->id;
  if (target == kInstanceOther && other) target = other->id;
  return Position_Occupied(x, y, target);
}

}  // namespace

std::span<const NamedBuiltin> Motion_QueryBuiltins() {
  // The returned span only points at this table, so it must be static; a local array would be gone
  // when the caller reads it.
  static const NamedBuiltin kEntries[] = {
      BindAs<Instance_DistanceToObject, Self, Other, Truncated>("distance_to_object"),
      Bind<CollisionPoint>("collision_point"),
      Bind<Box<Collision_Rectangle>>("collision_rectangle"),
      Bind<CollisionCircle>("collision_circle"),
      Bind<Box<Collision_Ellipse>>("collision_ellipse"),
      Bind<Box<Collision_Line>>("collision_line"),
      Bind<InstanceFind>("instance_find"),
      BindAs<Instance_Exists, Self, Other, Truncated>("instance_exists"),
      Bind<InstanceNumber>("instance_number"),
      Bind<InstancePosition>("instance_position"),
      Bind<InstanceNearest>("instance_nearest"),
      Bind<InstanceFurthest>("instance_furthest"),
      Bind<InstancePlace>("instance_place"),
      Bind<PositionEmpty>("position_empty"),
      Bind<PositionMeeting>("position_meeting"),
  };
  return kEntries;
}
