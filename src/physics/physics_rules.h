// The arithmetic of physics rooms that needs no world: sub-steps, collision
// filters, polygon rules, write-back geometry, debug colours and collision
// categories.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>

// A frame is split into at most this many world steps, and a world step
// runs at most this many solver iterations.
constexpr int32_t kPhysicsMaxSubSteps = 120;
constexpr int32_t kPhysicsMaxIterations = 200;
// A polygon fixture has at most this many points.
constexpr int32_t kPhysicsMaxPolygonPoints = 8;
// Lengths, forces and the like past this magnitude (in the world's units)
// are refused like NaN: the world's arithmetic is single precision.
constexpr double kPhysicsMaxMagnitude = 1e9;
// One body holds at most this many fixtures.
constexpr int32_t kPhysicsMaxFixturesPerBody = 1024;

// The world steps of one frame at room speed `roomSpeed` and update speed
// `updateSpeed`: durations in seconds, adding up to 1 / roomSpeed. None when
// either speed is 0 or below. Past kPhysicsMaxSubSteps the frame is split
// into that many equal steps instead.
struct PhysicsSubSteps {
  int32_t count = 0;
  // Each full step lasts `full`; the last one `last` (equal when the update
  // speed divides evenly).
  float full = 0, last = 0;
  float Duration(int32_t i) const { return i + 1 < count ? full : last; }
};
PhysicsSubSteps Physics_SubSteps(int32_t updateSpeed, int32_t roomSpeed);

// The words a fixture's filter keeps: 32 category bits, 32 mask bits and a
// 16-bit signed group.
struct PhysicsFilter {
  uint32_t category = 1;
  uint32_t mask = 0xFFFFFFFFu;
  int16_t group = 0;
};
// Equal non-zero groups decide alone (positive: always, negative: never);
// otherwise each category must be in the other's mask.
bool Physics_FiltersCollide(const PhysicsFilter& a, const PhysicsFilter& b);

struct PhysicsVec {
  float x = 0, y = 0;
};
// Whether the points are convex and clockwise on a y-down screen: for each
// edge i -> i + 1 (closing to 0) every other point lies strictly on its
// right. The index of the first failing edge, or -1.
int32_t Physics_PolygonFailure(std::span<const PhysicsVec> points);
// Whether the world can take the polygon (in metres) as a shape: 3 to 8
// points, none closer to another than the world merges, convex and
// clockwise with a real margin, and an area the world can divide by.
bool Physics_PolygonUsable(std::span<const PhysicsVec> points);

// The instance position written back from a body at (bx, by) metres turned by
// `angle` radians, with the instance offset (ox, oy) pixels from the body.
PhysicsVec Physics_InstancePosition(float bx, float by, float angle, float ox, float oy, float scale);
// The image angle, in degrees, of a body turned by `angle` radians.
float Physics_ImageAngle(float angle);

// A debug-draw colour (channels 0 to 1) as a script colour 0xBBGGRR; each
// channel is clamped, so 1 is full.
uint32_t Physics_DebugColour(float r, float g, float b);

// The 32 collision categories of one world.
class PhysicsCategories {
 public:
  struct Slot {
    int32_t object = -1;
    uint32_t bit = 0;
    uint32_t mask = 0;
  };
  // How the table learns about objects: the partners of an object (the
  // objects it has collision pairs with, -1 skipped, itself when paired with
  // itself) and its parent (-1 for none).
  struct Objects {
    std::function<void(int32_t object, std::function<void(int32_t partner)>)> partners;
    std::function<int32_t(int32_t object)> parent;
  };
  PhysicsCategories() = default;
  // The slot of `object`'s category, made and linked to its partners' slots
  // as needed; -1 when it has no partner or when all 32 slots are used
  // (*full is then set).
  int32_t Assign(int32_t object, const Objects& objects, bool* full = nullptr);
  const Slot& At(int32_t slot) const { return slots_[size_t(slot)]; }
  void Clear() { slots_ = {}; }

 private:
  std::array<Slot, 32> slots_{};
};
