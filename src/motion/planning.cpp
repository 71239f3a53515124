/*
 * Moves an instance towards a goal around blocked spots, one step at a time, or rehearses the
 * whole walk and records it in a path. Both step functions ask Motion_IsFreeAt before they move
 * anything; the linear one knows a single direction, the potential one fans out from the goal's
 * direction. The path functions call the matching step in a loop on the real instance, and a
 * Remembered object puts the instance back on every way out. The turning limits are shared state
 * that the potential functions read afresh on each call.
 */
#include "motion/planning.h"

#include <cmath>

#include "core/instance_collision.h"
#include "core/instance_commands.h"
#include "core/instances.h"
#include "core/paths.h"
#include "script/convert.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kPathPointSpeed = 100;

// The setter keeps the three numbers at 1 or more. The direction loop needs that to end, and the
// division by maxrot needs it too.
MotionPotentialSettings g_settings;

// Written as v >= 1 so that a NaN fails the test and becomes 1.
float AtLeastOne(float v) { return v >= 1 ? v : 1; }

float Radians(float degrees) { return degrees * kPi / 180.0f; }

float Distance(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1, dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

// A goal off every map, or a step that is no number, leads nowhere; an
// endless step still reaches any goal.
bool Reachable(float xgoal, float ygoal, float step) {
  return std::isfinite(xgoal) && std::isfinite(ygoal) && !std::isnan(step);
}

// Into 0 <= a < 360; not finite: 0.
float Wrapped(float a) {
  if (!std::isfinite(a)) return 0;
  a = std::fmod(a, 360.0f);
  // fmod keeps the sign: -450 becomes -90, then 270 here.
  if (a < 0) a += 360.0f;
  // A tiny negative angle plus 360 rounds to 360.
  return a >= 360.0f ? a - 360.0f : a;
}

// The direction has to be taken before the move; afterwards both points would coincide and it
// would come out as 0.
void MoveTowards(CObjInstance* instance, float x, float y) {
  instance->SetDirection(Motion_PointDirection(instance->x, instance->y, x, y));
  instance->SetPosition(x, y);
}

// What a path walk changes of the instance, put back when it ends.
class Remembered {
 public:
  explicit Remembered(CObjInstance* i)
      : i_(i), x_(i->x), y_(i->y), direction_(i->Direction()), hspeed_(i->hspeed), vspeed_(i->vspeed) {}
  ~Remembered() {
    // The current speed is good enough because the walk itself sets only direction and position.
    // hspeed and vspeed are handed back as saved, not derived again from an angle, which could
    // round differently.
    i_->StoreMotion(direction_, i_->Speed(), hspeed_, vspeed_);
    i_->SetPosition(x_, y_);
  }
  // A copy would put the instance back a second time when it ended.
  Remembered(const Remembered&) = delete;
  Remembered& operator=(const Remembered&) = delete;

 private:
  CObjInstance* i_;
  float x_, y_, direction_, hspeed_, vspeed_;
};

// Runs as soon as the arguments are accepted, so the path's earlier points are gone even when the
// plan then fails.
void StartPlan(CMotionPath* path) {
  path->Clear();
  path->SetKind(0);
  path->SetClosed(false);
}

}  // namespace

const MotionPotentialSettings& Motion_PotentialSettings() { return g_settings; }

void Motion_SetPotentialSettings(float maxrot, float rotstep, float ahead, bool onspot) {
  g_settings.maxrot = AtLeastOne(maxrot);
  g_settings.rotstep = AtLeastOne(rotstep);
  g_settings.ahead = AtLeastOne(ahead);
  g_settings.onspot = onspot;
}

void Motion_ResetPotentialSettings() { g_settings = MotionPotentialSettings{}; }

bool Motion_IsFreeAt(CObjInstance* instance, float x, float y, int32_t target, bool checkAll) {
  // checkAll matters only for this target; for an object or an id it is ignored.
  if (target == kInstanceAll)
    return checkAll ? Instance_PlaceEmpty(instance, x, y) : Instance_PlaceFree(instance, x, y);
  return !Instance_PlaceMeeting(instance, target, x, y);
}

float Motion_PointDirection(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1, dy = y2 - y1;
  // Vertical lines get exact angles without atan2, and two equal points give 0.
  if (dx == 0) return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
  // y grows downwards, so the angle is mirrored: from (0, 0) to (1, 1) d is 45 and the answer 315;
  // to (1, -1) d is -45 and the answer 45.
  const float d = float(std::atan2(double(dy), double(dx))) * 180.0f / kPi;
  return Wrapped(d <= 0 ? -d : 360.0f - d);
}

float Motion_AngleDifference(float a, float b) {
  // For 350 and 10 the plain difference is 340, so the shorter way round is 20.
  const float d = std::fabs(Wrapped(b) - Wrapped(a));
  return d > 180.0f ? 360.0f - d : d;
}

bool Motion_LinearStep(CObjInstance* instance, float xgoal, float ygoal, float step, int32_t target, bool checkAll) {
  if (instance->x == xgoal && instance->y == ygoal) return true;
  if (!Reachable(xgoal, ygoal, step)) return false;
  const float d = Distance(instance->x, instance->y, xgoal, ygoal);
  const bool reached = step >= d;
  float tx = xgoal, ty = ygoal;
  if (!reached) {
    // Plus infinity already counts as reached, so this stops minus infinity.
    if (!std::isfinite(step)) return false;
    // From (0, 0) to (30, 40) with step 10, d is 50 and the spot is (6, 8).
    tx = instance->x + (xgoal - instance->x) * step / d;
    ty = instance->y + (ygoal - instance->y) * step / d;
  }
  if (Motion_IsFreeAt(instance, tx, ty, target, checkAll)) MoveTowards(instance, tx, ty);
  return reached;
}

bool Motion_PotentialTryDirection(float d, CObjInstance* instance, float step, int32_t target, bool checkAll) {
  if (Motion_AngleDifference(d, instance->Direction()) > g_settings.maxrot) return false;
  const float dx = std::cos(Radians(d)), dy = -std::sin(Radians(d));
  // With step 4 and ahead 3 the spot 12 away is tested first, then the one 4 away; only the 4 are
  // walked, and nothing between the two is tested.
  const float reach = step * g_settings.ahead;
  if (!Motion_IsFreeAt(instance, instance->x + dx * reach, instance->y + dy * reach, target, checkAll)) return false;
  const float bx = instance->x + dx * step, by = instance->y + dy * step;
  if (!Motion_IsFreeAt(instance, bx, by, target, checkAll)) return false;
  instance->SetDirection(d);
  instance->SetPosition(bx, by);
  return true;
}

bool Motion_PotentialStep(CObjInstance* instance, float xgoal, float ygoal, float step, int32_t target,
                          bool checkAll) {
  if (instance->x == xgoal && instance->y == ygoal) return true;
  if (!Reachable(xgoal, ygoal, step)) return false;
  // The last step ignores the turn limit and the look-ahead.
  if (step >= Distance(instance->x, instance->y, xgoal, ygoal)) {
    if (Motion_IsFreeAt(instance, xgoal, ygoal, target, checkAll)) MoveTowards(instance, xgoal, ygoal);
    return true;
  }
  if (!std::isfinite(step)) return false;
  const float g = Motion_PointDirection(instance->x, instance->y, xgoal, ygoal);
  // The rotation step is at least 1, so at most 180 turns each way.
  for (float m = 0; m < 180.0f; m += g_settings.rotstep) {
    // With rotstep 10 the order is g, g-10, g+10, g-20 and so on, so the free direction nearest
    // the goal wins. False after a move means the goal is still further off.
    if (Motion_PotentialTryDirection(g - m, instance, step, target, checkAll)) return false;
    if (m > 0 && Motion_PotentialTryDirection(g + m, instance, step, target, checkAll)) return false;
  }
  // Turning shifts the range that maxrot allows, so a later step can try directions refused now.
  if (g_settings.onspot) instance->SetDirection(instance->Direction() + g_settings.maxrot);
  return false;
}

bool Motion_LinearPath(CObjInstance* instance, CMotionPath* path, float xgoal, float ygoal, float step,
                       int32_t target, bool checkAll) {
  if (!instance || !path || !(step > 0)) return false;
  Remembered start(instance);
  StartPlan(path);
  for (int32_t n = 0; n < kMotionPlanMaxSteps; ++n) {
    const float px = instance->x, py = instance->y;
    path->AddPoint(px, py, kPathPointSpeed);
    if (Motion_LinearStep(instance, xgoal, ygoal, step, target, checkAll)) {
      path->AddPoint(xgoal, ygoal, kPathPointSpeed);
      return true;
    }
    // The same step from the same place would fail again.
    if (instance->x == px && instance->y == py) return false;
  }
  return false;
}

bool Motion_PotentialPath(CObjInstance* instance, CMotionPath* path, float xgoal, float ygoal, float step,
                          float factor, int32_t target, bool checkAll) {
  if (!instance || !path || !(factor >= 1) || !(step > 0)) return false;
  Remembered start(instance);
  StartPlan(path);
  path->AddPoint(instance->x, instance->y, kPathPointSpeed);
  const float limit = factor * Distance(instance->x, instance->y, xgoal, ygoal);
  // Standing still while turning a whole circle on the spot (or once, when
  // it does not turn) means no direction will ever open: the walk would
  // repeat its last point for ever.
  const float turns = std::ceil(360.0f / g_settings.maxrot);
  // With maxrot 30, turns is 12 and the limit 13 steps in a row without movement.
  const int32_t stillLimit = g_settings.onspot ? Real_ToInt32(turns) + 1 : 1;
  int32_t still = 0;
  for (int32_t n = 0; n < kMotionPlanMaxSteps; ++n) {
    const float px = instance->x, py = instance->y;
    if (Motion_PotentialStep(instance, xgoal, ygoal, step, target, checkAll)) {
      path->AddPoint(xgoal, ygoal, kPathPointSpeed);
      return true;
    }
    path->AddPoint(instance->x, instance->y, kPathPointSpeed);
    // Tested after each new point: a goal 200 away with factor 4 allows a path of 800.
    if (path->GetLength() > limit) return false;
    still = instance->x == px && instance->y == py ? still + 1 : 0;
    if (still >= stillLimit) return false;
  }
  return false;
}
