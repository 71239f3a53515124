/*
 * Works out the parts of room physics that need only numbers: how a frame splits into world steps,
 * which filters meet, whether a polygon fits the world, and how angles, positions and colours
 * convert. These functions keep no state and can be called in any order. PhysicsCategories is the
 * exception: its slot table fills up as Assign is called, which reads objects through two
 * callbacks and links the object's slot to the slots its partners already hold.
 */
#include "physics/physics_rules.h"

#include <algorithm>
#include <cmath>

PhysicsSubSteps Physics_SubSteps(int32_t updateSpeed, int32_t roomSpeed) {
  PhysicsSubSteps s;
  if (updateSpeed <= 0 || roomSpeed <= 0) return s;
  // Counted as integers: a real count loses its fraction (and 1) when large.
  const int64_t whole = updateSpeed / roomSpeed;
  // At update speed 100 and room speed 30, whole is 3 and rest 10, so count is 4: three steps of
  // 0.01 s and a last one of 10 / 30 / 100 = 0.00333 s, together 1/30 s.
  const int64_t rest = updateSpeed % roomSpeed;
  const int64_t count = whole + (rest ? 1 : 0);
  if (count > kPhysicsMaxSubSteps) {
    s.count = kPhysicsMaxSubSteps;
    s.full = s.last = float(1.0 / (double(roomSpeed) * kPhysicsMaxSubSteps));
    return s;
  }
  s.count = int32_t(count);
  s.full = float(1.0 / double(updateSpeed));
  s.last = rest ? float(double(rest) / double(roomSpeed) / double(updateSpeed)) : s.full;
  return s;
}

bool Physics_FiltersCollide(const PhysicsFilter& a, const PhysicsFilter& b) {
  if (a.group == b.group && a.group != 0) return a.group > 0;
  return (a.category & b.mask) != 0 && (b.category & a.mask) != 0;
}

namespace {
double Cross(const PhysicsVec& o, const PhysicsVec& a, const PhysicsVec& b) {
  return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}
}  // namespace

int32_t Physics_PolygonFailure(std::span<const PhysicsVec> p) {
  const size_t n = p.size();
  if (n < 3) return -1;
  for (size_t i = 0; i < n; ++i) {
    const PhysicsVec& a = p[i];
    const PhysicsVec& b = p[(i + 1) % n];
    for (size_t j = 0; j < n; ++j) {
      if (j == i || j == (i + 1) % n) continue;
      const float c = (p[j].y - a.y) * (b.x - a.x) - (p[j].x - a.x) * (b.y - a.y);
      // Written as a negated test so that NaN fails as well as a point on the edge's line. For the
      // square (0,0), (1,0), (1,1), (0,1), edge 0 gives c = 1 for point 2 and passes.
      if (!(c > 0)) return int32_t(i);
    }
  }
  return -1;
}

bool Physics_PolygonUsable(std::span<const PhysicsVec> p) {
  const size_t n = p.size();
  if (n < 3 || n > size_t(kPhysicsMaxPolygonPoints)) return false;
  for (const PhysicsVec& v : p)
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || std::fabs(v.x) > kPhysicsMaxMagnitude ||
        std::fabs(v.y) > kPhysicsMaxMagnitude)
      return false;
  // The world merges points closer than half its linear slop (0.005 m).
  constexpr double kWeld = 0.0025 * 2;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      const double dx = double(p[i].x) - p[j].x, dy = double(p[i].y) - p[j].y;
      if (dx * dx + dy * dy <= kWeld * kWeld) return false;
    }
  // Every point a corner with a margin, so the world's hull keeps them all.
  for (size_t i = 0; i < n; ++i) {
    const PhysicsVec& a = p[i];
    const PhysicsVec& b = p[(i + 1) % n];
    const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
    const double elen = std::sqrt(ex * ex + ey * ey);
    for (size_t j = 0; j < n; ++j) {
      if (j == i || j == (i + 1) % n) continue;
      const double vx = double(p[j].x) - a.x, vy = double(p[j].y) - a.y;
      // The cross product over both lengths is the sine of the angle at a, so each point must
      // stand off the edge by a sine above 1e-4 whatever the polygon's size.
      if (!(Cross(a, b, p[j]) > 1e-4 * elen * std::sqrt(vx * vx + vy * vy))) return false;
    }
  }
  double area = 0;
  for (size_t i = 1; i + 1 < n; ++i) area += Cross(p[0], p[i], p[i + 1]) / 2;
  // The world divides by the area, which must pass its epsilon well.
  return area > 1e-5;
}

PhysicsVec Physics_InstancePosition(float bx, float by, float angle, float ox, float oy, float scale) {
  if (ox != 0 || oy != 0) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float rx = ox * c - oy * s;
    const float ry = ox * s + oy * c;
    ox = rx;
    oy = ry;
  }
  return {bx / scale + ox, by / scale + oy};
}

float Physics_ImageAngle(float angle) { return -angle * 180.0f / 3.1415927f; }

uint32_t Physics_DebugColour(float r, float g, float b) {
  auto channel = [](float c) -> uint32_t {
    // NaN fails this test and becomes 0; 0.5 gives 127.5, which rounds to 128.
    if (!(c > 0)) return 0;
    if (c >= 1) return 255;
    return uint32_t(std::lround(c * 255.0f));
  };
  return channel(r) | channel(g) << 8 | channel(b) << 16;
}

int32_t PhysicsCategories::Assign(int32_t object, const Objects& objects, bool* full) {
  if (full) *full = false;
  auto partnerCount = [&](int32_t o) {
    int32_t n = 0;
    objects.partners(o, [&](int32_t) { ++n; });
    return n;
  };
  const int32_t own = partnerCount(object);
  if (own == 0) return -1;
  // Share an ancestor's slot while the ancestors have as many partners. The
  // walk is bounded: a parent chain cannot be longer than the slots' worth
  // of distinct objects it could ever name, and a loop must not hang.
  int32_t owner = object;
  for (int guard = 0; guard < 1 << 16; ++guard) {
    // Only the counts are compared, not the partners themselves; a parent with a different count
    // ends the climb and owner stays at the last match.
    const int32_t parent = objects.parent(owner);
    if (parent < 0 || parent == owner || partnerCount(parent) != own) break;
    owner = parent;
  }
  int32_t slot = -1;
  for (int32_t k = 0; k < 32 && slot < 0; ++k)
    if (slots_[size_t(k)].object == owner) slot = k;
  for (int32_t k = 0; k < 32 && slot < 0; ++k)
    if (slots_[size_t(k)].object < 0) {
      slot = k;
      slots_[size_t(k)] = {owner, 1u << k, 0};
    }
  if (slot < 0) {
    if (full) *full = true;
    return -1;
  }
  Slot& mine = slots_[size_t(slot)];
  objects.partners(object, [&](int32_t p) {
    for (Slot& other : slots_)
      if (other.object >= 0 && other.object == p) {
        // Links run both ways because Physics_FiltersCollide needs each bit in the other's mask; a
        // slot whose object is its own partner gets its own bit in its mask.
        mine.mask |= other.bit;
        other.mask |= mine.bit;
      }
  });
  return slot;
}
