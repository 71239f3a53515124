// Instance motion: conversions between the two descriptions of motion,
// friction and gravity, path following and the small positioning commands.
#include <cmath>

#include "core/instance_commands.h"
#include "core/instances.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "core/paths.h"

namespace {
namespace instance_motion_local {

constexpr float kPi = 3.1415927f;

// Values within a ten-thousandth of a whole number become that number, so
// that sums of sines and cosines land on whole pixels.
float Snap(float v) {
  float n = std::nearbyint(v);
  return std::fabs(v - n) < 0.0001f ? n : v;
}

}  // namespace instance_motion_local
}  // namespace

// Derives direction_ and speed_ from hspeed and vspeed, then clears the stale mark. Room y grows
// downwards while angles run anticlockwise, so the sign of atan2 is turned round: (1, 1) gives a =
// 45 and a direction of 315, (1, -1) gives a = -45 and a direction of 45. With no horizontal part
// the angle is picked directly, 0 when standing still.
void CObjInstance::WorkOutPolar() const {
  float d;
  if (hspeed == 0) {
    d = vspeed > 0 ? 270.0f : vspeed < 0 ? 90.0f : 0.0f;
  } else {
    float a = static_cast<float>(std::atan2(vspeed, hspeed) * 180.0 / instance_motion_local::kPi);
    d = a <= 0 ? -a : 360.0f - a;
  }
  // Snapping can turn 359.99995 into 360; the fmod then brings it to 0, keeping the direction
  // below 360.
  direction_ = std::fmod(instance_motion_local::Snap(d), 360.0f);
  speed_ = instance_motion_local::Snap(
      static_cast<float>(std::sqrt(double(vspeed) * vspeed + double(hspeed) * hspeed)));
  polar_stale_ = false;
}

// Takes all four values as given, without checking that the two descriptions agree; clearing the
// mark keeps the given pair from being counted as stale.
void CObjInstance::StoreMotion(float direction, float speed, float h, float v) {
  direction_ = direction;
  speed_ = speed;
  hspeed = h;
  vspeed = v;
  polar_stale_ = false;
}

// The opposite way to WorkOutPolar. It reads the stored direction_ and speed_ directly, so callers
// bring them up to date first. Direction 90 at speed 4 gives (0, -4), the snap removing the tiny
// cosine left by the rounded pi.
void CObjInstance::ComputeHVSpeed() {
  float r = direction_ * instance_motion_local::kPi / 180.0f;
  hspeed = instance_motion_local::Snap(std::cos(r) * speed_);
  vspeed = instance_motion_local::Snap(-speed_ * std::sin(r));
  bbox_dirty = true;
}

void CObjInstance::SetDirection(float degrees) {
  // ComputeHVSpeed below multiplies by speed_, so the polar pair must be current before direction_
  // is replaced.
  Polar();
  // A non-finite angle has no place on the circle; NaN loops would not end.
  if (!std::isfinite(degrees)) degrees = 0;
  degrees = std::fmod(degrees, 360.0f);
  if (degrees < 0) degrees += 360.0f;
  if (degrees == 0) degrees = 0;  // no negative zero
  // A tiny negative angle plus 360 can round to exactly 360 in a float; this second fmod makes it
  // 0.
  direction_ = std::fmod(degrees, 360.0f);
  ComputeHVSpeed();
}

// A negative speed is stored as it is with direction_ unchanged, so the components point
// backwards. Speed 0 also leaves direction_ alone, and a later speed picks the same heading up
// again.
void CObjInstance::SetSpeed(float value) {
  if (value == Speed()) return;
  speed_ = value;
  ComputeHVSpeed();
}

void CObjInstance::SetHSpeed(float value) {
  // An unchanged component leaves the polar pair alone too, so a negative speed_ is not rewritten
  // as a positive one with the opposite direction.
  if (value == hspeed) return;
  hspeed = value;
  ComputeSpeedDirection();
}

void CObjInstance::SetVSpeed(float value) {
  if (value == vspeed) return;
  vspeed = value;
  ComputeSpeedDirection();
}

void CObjInstance::AddMotion(float degrees, float amount) {
  float r = degrees * instance_motion_local::kPi / 180.0f;
  hspeed += std::cos(r) * amount;
  vspeed -= std::sin(r) * amount;
  ComputeSpeedDirection();
}

void CObjInstance::ApplyFrictionGravityNow() {
  if (friction != 0 && Speed() != 0) {
    // Friction pulls towards 0 from either side: 2 with friction 0.5 becomes 1.5, and -2 becomes
    // -1.5.
    float next = speed_ > 0 ? speed_ - friction : speed_ + friction;
    // Crossing 0 means friction used up the motion: 0.3 less 0.5 stops at 0 instead of turning
    // back at -0.2.
    if ((speed_ > 0 && next < 0) || (speed_ < 0 && next > 0)) {
      speed_ = 0;
    } else if (next != speed_) {
      speed_ = next;
    }
    ComputeHVSpeed();
  }
  // Gravity comes after friction, so what it adds now is not slowed until the next call.
  if (gravity != 0) AddMotion(gravity_direction, gravity);
}

void CObjInstance::StartPath(int32_t path, float pathSpeed, float scale, float orientation, bool relative,
                             int32_t endAction) {
  path_index = path;
  if (path < 0) return;
  CMotionPath* p = Path_Get(path);
  // Written as a negated comparison so that a NaN length is refused as well; AdvancePathNow
  // divides by the length.
  if (!p || !(p->GetLength() > 0)) {
    path_index = -1;
    return;
  }
  path_speed = pathSpeed;
  // A backward run begins at the far end of the path, position 1.
  path_position = pathSpeed >= 0 ? 0.0f : 1.0f;
  path_positionprevious = path_position;
  path_scale = scale;
  if (scale < 0) {
    path_index = -1;
    return;
  }
  path_orientation = orientation;
  path_endaction = endAction;
  if (!relative) SetPosition(p->XPosition(path_position), p->YPosition(path_position));
  // Wherever the instance now stands, moved or not, becomes the origin to which AdvancePathNow
  // adds its offsets.
  path_xstart = x;
  path_ystart = y;
}

// Moves path_position on, deals with the ends, then places the instance from the path point,
// turned and scaled about path_xstart and path_ystart. True when an end was reached with a speed
// other than 0.
bool CObjInstance::AdvancePathNow() {
  CMotionPath* p = Path_Get(path_index);
  if (!p) return false;
  float length = p->GetLength();
  if (!(length > 0)) return false;
  float a = path_orientation * instance_motion_local::kPi / 180.0f;
  float c = std::cos(a), s = std::sin(a);
  float px, py, ps;
  // Only the speed factor ps is used from this call; the point is read again once the position has
  // moved.
  p->GetPosition(path_position, &px, &py, &ps);
  // A scale of 0 would divide by zero: such a path does not move on.
  if (path_scale != 0) path_position += path_speed * (ps / (100.0f * path_scale)) / length;
  bool ended = false;
  if (path_position >= 1 || path_position <= 0) {
    ended = path_speed != 0;
    // Which end was reached: going backwards, a position of exactly 0 is the
    // start, not the far end (which would jump the instance across the path).
    const bool farEnd = path_position >= 0 && !(path_position == 0 && path_speed < 0);
    switch (path_endaction) {
      case 0:
        if (path_speed != 0) {
          path_position = 1;
          path_index = -1;
        }
        break;
      // The overshoot carries into the next lap: 1.03 becomes 0.03, and -0.03 becomes 0.97.
      case 1: path_position = farEnd ? path_position - 1 : path_position + 1; break;
      case 2: {
        const PathComputedPoint& first = p->Computed().front();
        const PathComputedPoint& last = p->Computed().back();
        float dx = last.x - first.x, dy = last.y - first.y;
        // The turned and scaled way from first to last point; shifting the origin by it starts the
        // next lap where this one ended.
        float mx = (c * dx + s * dy) * path_scale, my = (c * dy - s * dx) * path_scale;
        if (farEnd) {
          path_xstart += mx;
          path_ystart += my;
          path_position -= 1;
        } else {
          path_xstart -= mx;
          path_ystart -= my;
          path_position += 1;
        }
        break;
      }
      case 3:
        if (farEnd) {
          // Reflects the overshoot, 1.04 to 0.96. The speed's sign is set by the end reached, not
          // flipped.
          path_position = 2 - path_position;
          path_speed = -std::fabs(path_speed);
        } else {
          path_position = -path_position;
          path_speed = std::fabs(path_speed);
        }
        break;
      default:
        path_position = 1;
        path_index = -1;
        break;
    }
  }
  const PathComputedPoint& first = p->Computed().front();
  p->GetPosition(path_position, &px, &py, &ps);
  float qx = px - first.x, qy = py - first.y;
  // Orientation 90 and scale 2 take an offset of (10, 0) to (0, -20), upwards on screen.
  float nx = path_xstart + (c * qx + s * qy) * path_scale;
  float ny = path_ystart + (c * qy - s * qx) * path_scale;
  // The step is stored as motion first so that the direction follows the path; the speed is then
  // zeroed, which keeps that direction but leaves no motion to move the instance a second time.
  // SetPosition comes last because these differences need the old x and y.
  if (nx - x != hspeed) SetHSpeed(nx - x);
  if (ny - y != vspeed) SetVSpeed(ny - y);
  if (Speed() != 0) {
    speed_ = 0;
    ComputeHVSpeed();
  }
  if (nx != x || ny != y) SetPosition(nx, ny);
  return ended;
}

void Instance_SnapToGrid(CObjInstance* instance, float hsnap, float vsnap) {
  float nx = instance->x, ny = instance->y;
  // Halves go to the even multiple in the default rounding mode: on a grid of 16, 8 goes to 0 and
  // 24 to 32.
  if (hsnap > 0) nx = std::nearbyint(nx / hsnap) * hsnap;
  if (vsnap > 0) ny = std::nearbyint(ny / vsnap) * vsnap;
  instance->SetPosition(nx, ny);
}

void Instance_Wrap(CObjInstance* instance, bool horizontal, bool vertical) {
  SpriteShape shape;
  float w = 0, h = 0;
  if (Instance_LookUpSprite(instance->sprite_index, &shape)) {
    w = shape.width * instance->image_xscale;
    h = shape.height * instance->image_yscale;
  }
  const CGameRoom* room = g_Run.room;
  float roomW = room ? float(room->width) : 0, roomH = room ? float(room->height) : 0;
  if (horizontal) {
    // Only an instance moving outwards wraps, so one placed beyond the opposite edge is not sent
    // straight back. In a room 640 wide with a 32 wide sprite, -5 moving left becomes 667, and 645
    // moving right becomes -27.
    if (instance->hspeed < 0 && instance->x < 0) {
      instance->SetPosition(roomW + instance->x + w, instance->y);
    } else if (instance->hspeed > 0 && instance->x >= roomW) {
      instance->SetPosition(instance->x - roomW - w, instance->y);
    }
  }
  if (vertical) {
    if (instance->vspeed < 0 && instance->y < 0) {
      instance->SetPosition(instance->x, roomH + instance->y + h);
    } else if (instance->vspeed > 0 && instance->y >= roomH) {
      instance->SetPosition(instance->x, instance->y - roomH - h);
    }
  }
}

// The offset to the point serves as a temporary speed that fixes the direction; SetSpeed then
// changes its length. An offset of (3, -4) at speed 10 ends as (6, -8).
void Instance_MoveTowardsPoint(CObjInstance* instance, float x, float y, float speed) {
  instance->SetHSpeed(x - instance->x);
  instance->SetVSpeed(y - instance->y);
  instance->SetSpeed(speed);
}
