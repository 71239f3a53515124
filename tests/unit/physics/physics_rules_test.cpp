// The world-free arithmetic of physics rooms.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "physics/physics_rules.h"

namespace {

struct SubStepCase {
  int32_t update, room;
  int32_t count;
  float full, last;
};

TEST(PhysicsSubSteps, SplitEachFrameIntoWorldStepsThatAddUpToTheFrame) {
  const SubStepCase cases[] = {
      {60, 30, 2, 1 / 60.0f, 1 / 60.0f},       // two whole steps
      {30, 30, 1, 1 / 30.0f, 1 / 30.0f},       // exactly one
      {45, 30, 2, 1 / 45.0f, 0.5f / 45.0f},    // a whole step and a half one
      {20, 30, 1, 1 / 20.0f, (2 / 3.0f) / 20}, // less than one: 1/30 s
      {0, 30, 0, 0, 0},                        // no update speed: nothing moves
      {-5, 30, 0, 0, 0},
      {60, 0, 0, 0, 0},
      {60, -1, 0, 0, 0},
  };
  for (const SubStepCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.update << " at room speed " << c.room);
    const PhysicsSubSteps s = Physics_SubSteps(c.update, c.room);
    ASSERT_EQ(s.count, c.count);
    if (!c.count) continue;
    EXPECT_FLOAT_EQ(s.Duration(0), c.count > 1 ? c.full : c.last);
    EXPECT_FLOAT_EQ(s.Duration(c.count - 1), c.last);
    double total = 0;
    for (int32_t i = 0; i < s.count; ++i) total += s.Duration(i);
    EXPECT_NEAR(total, 1.0 / c.room, 1e-6);
  }
}

TEST(PhysicsSubSteps, AHugeUpdateSpeedIsBoundedAndStillSimulatesTheWholeFrame) {
  // As a real count, 2^30 / 1 minus 1 is itself: a loop on it never ends.
  for (int32_t update : {1 << 25, 1 << 30, INT_MAX, kPhysicsMaxSubSteps + 1}) {
    const PhysicsSubSteps s = Physics_SubSteps(update, 1);
    ASSERT_EQ(s.count, kPhysicsMaxSubSteps) << update;
    double total = 0;
    for (int32_t i = 0; i < s.count; ++i) total += s.Duration(i);
    EXPECT_NEAR(total, 1.0, 1e-5) << update;
  }
  EXPECT_EQ(Physics_SubSteps(kPhysicsMaxSubSteps, 1).count, kPhysicsMaxSubSteps);
}

TEST(PhysicsFilters, ThirtyTwoCategoryBitsAndTheSignedGroupDecide) {
  struct Case {
    PhysicsFilter a, b;
    bool collide;
  } cases[] = {
      {{1u << 31, 1u << 31, 0}, {1u << 31, 1u << 31, 0}, true},   // the top bit survives
      {{1u << 31, 1u << 30, 0}, {1u << 31, 1u << 31, 0}, false},  // one mask lacks it
      {{1u << 17, 1u << 1, 0}, {1u << 1, 1u << 17, 0}, true},     // above 16 bits against a low one
      {{1u << 17, 1u << 2, 0}, {1u << 1, 1u << 17, 0}, false},
      {{1u << 16, 0xFFFFFFFFu, 0}, {1u, 0xFFFFu, 0}, false},       // 16-bit words would lose bit 16
      {{0, 0, 0}, {1, 0xFFFFFFFFu, 0}, false},                     // no category: nothing
      {{0, 0, 3}, {0, 0, 3}, true},                                // equal positive group: always
      {{1, 1, -3}, {1, 1, -3}, false},                             // equal negative group: never
      {{1, 1, -3}, {1, 1, 3}, true},                               // different groups: the words
      {{1, 1, -32768}, {1, 1, -32768}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Physics_FiltersCollide(c.a, c.b), c.collide) << c.a.category << " / " << c.b.category;
    EXPECT_EQ(Physics_FiltersCollide(c.b, c.a), c.collide) << "reversed";
  }
}

TEST(PhysicsPolygons, AddedPointsMustBeConvexAndClockwiseOnScreen) {
  using P = std::vector<PhysicsVec>;
  EXPECT_EQ(Physics_PolygonFailure(P{{0, 0}, {10, 0}, {10, 10}}), -1);
  EXPECT_EQ(Physics_PolygonFailure(P{{0, 0}, {10, 0}, {10, 10}, {0, 10}}), -1);
  EXPECT_EQ(Physics_PolygonFailure(P{{0, 0}, {10, 10}, {10, 0}}), 0);          // anti-clockwise
  EXPECT_GE(Physics_PolygonFailure(P{{0, 0}, {10, 0}, {5, 2}, {10, 10}, {0, 10}}), 0);  // concave
  EXPECT_GE(Physics_PolygonFailure(P{{0, 0}, {5, 0}, {10, 0}}), 0);           // collinear
  EXPECT_EQ(Physics_PolygonFailure(P{{0, 0}, {10, 0}}), -1);                  // too few to judge yet
}

TEST(PhysicsPolygons, OnlyPolygonsTheWorldCanTakeAreUsable) {
  using P = std::vector<PhysicsVec>;
  EXPECT_TRUE(Physics_PolygonUsable(P{{0, 0}, {1, 0}, {1, 1}}));
  EXPECT_TRUE(Physics_PolygonUsable(P{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  EXPECT_FALSE(Physics_PolygonUsable(P{}));
  EXPECT_FALSE(Physics_PolygonUsable(P{{0, 0}}));
  EXPECT_FALSE(Physics_PolygonUsable(P{{0, 0}, {1, 0}}));
  // Points the world would merge, a sliver, and a nearly straight corner.
  EXPECT_FALSE(Physics_PolygonUsable(P{{0, 0}, {0.001f, 0}, {1, 1}}));
  EXPECT_FALSE(Physics_PolygonUsable(P{{0, 0}, {1, 0}, {1, 0.00001f}}));
  EXPECT_FALSE(Physics_PolygonUsable(P{{0, 0}, {1, 0}, {2, 1e-7f}, {1, 1}}));
  EXPECT_FALSE(Physics_PolygonUsable(P{{0, 0}, {1, 0}, {NAN, 1}}));
  EXPECT_FALSE(Physics_PolygonUsable(P{{0, 0}, {INFINITY, 0}, {1, 1}}));
  // Nine points are one too many, however good.
  P nine;
  for (int i = 0; i < 9; ++i) nine.push_back({std::cos(i * 0.69813f) * 5, std::sin(i * 0.69813f) * 5});
  EXPECT_EQ(Physics_PolygonFailure(nine), -1);
  EXPECT_FALSE(Physics_PolygonUsable(nine));
  nine.pop_back();
  EXPECT_TRUE(Physics_PolygonUsable(nine));
}

TEST(PhysicsWriteBack, BodyPositionsAndAnglesBecomeInstancePositionsAndImageAngles) {
  PhysicsVec p = Physics_InstancePosition(10, 5, 0, 0, 0, 0.1f);
  EXPECT_FLOAT_EQ(p.x, 100);
  EXPECT_FLOAT_EQ(p.y, 50);
  // The offset turns with the body: (8, 0) at a quarter turn is (0, 8).
  p = Physics_InstancePosition(10, 5, 3.1415927f / 2, 8, 0, 0.1f);
  EXPECT_NEAR(p.x, 100, 1e-4);
  EXPECT_NEAR(p.y, 58, 1e-4);
  p = Physics_InstancePosition(10, 5, 0, 8, -3, 0.1f);
  EXPECT_FLOAT_EQ(p.x, 108);
  EXPECT_FLOAT_EQ(p.y, 47);
  EXPECT_NEAR(Physics_ImageAngle(0.5f), -28.6479f, 1e-3);
  EXPECT_FLOAT_EQ(Physics_ImageAngle(0), 0);
}

TEST(PhysicsDebugColour, ChannelsAreClampedSoFullIsWhite) {
  EXPECT_EQ(Physics_DebugColour(1, 1, 1), 0xFFFFFFu);  // not black
  EXPECT_EQ(Physics_DebugColour(0, 0, 0), 0u);
  EXPECT_EQ(Physics_DebugColour(1, 0, 0), 0x0000FFu);  // red in the low byte
  EXPECT_EQ(Physics_DebugColour(0, 0, 1), 0xFF0000u);
  EXPECT_EQ(Physics_DebugColour(0.5f, 0.9f, 0.7f), 0x80u | 0xE6u << 8 | 0xB3u << 16);
  EXPECT_EQ(Physics_DebugColour(2, -1, NAN), 0xFFu);
}

// Objects 0..39 each paired with itself; 100 and 101 paired with each other;
// 200 is 201's parent and has as many partners.
PhysicsCategories::Objects TestObjects() {
  return {[](int32_t o, std::function<void(int32_t)> fn) {
            if (o >= 0 && o < 40) fn(o);
            if (o == 100) fn(101);
            if (o == 101) fn(100);
            if (o == 200 || o == 201) fn(100);
          },
          [](int32_t o) { return o == 201 ? 200 : -1; }};
}

TEST(PhysicsCategories, ObjectsGetTheLowestFreeSlotAndMasksLinkPartners) {
  PhysicsCategories c;
  EXPECT_EQ(c.Assign(50, TestObjects()), -1);  // no partner, no category
  EXPECT_EQ(c.Assign(100, TestObjects()), 0);
  EXPECT_EQ(c.At(0).mask, 0u);  // its partner has no slot yet
  EXPECT_EQ(c.Assign(101, TestObjects()), 1);
  EXPECT_EQ(c.At(0).mask, 2u);
  EXPECT_EQ(c.At(1).mask, 1u);
  EXPECT_EQ(c.Assign(100, TestObjects()), 0);  // the same slot again
  // A child with as many partners as its parent uses the parent's slot.
  EXPECT_EQ(c.Assign(201, TestObjects()), 2);
  EXPECT_EQ(c.At(2).object, 200);
  EXPECT_EQ(c.Assign(200, TestObjects()), 2);
}

TEST(PhysicsCategories, ThirtyTwoSlotsReachBitThirtyOneAndTheNextObjectFindsThemFull) {
  PhysicsCategories c;
  for (int32_t o = 0; o < 32; ++o) ASSERT_EQ(c.Assign(o, TestObjects()), o);
  EXPECT_EQ(c.At(31).bit, 1u << 31);
  EXPECT_EQ(c.At(31).mask, 1u << 31);  // paired with itself
  PhysicsFilter top{c.At(31).bit, c.At(31).mask, 0};
  EXPECT_TRUE(Physics_FiltersCollide(top, top));
  PhysicsFilter seventeen{c.At(17).bit, c.At(17).mask, 0};
  EXPECT_FALSE(Physics_FiltersCollide(top, seventeen));
  bool full = false;
  EXPECT_EQ(c.Assign(32, TestObjects(), &full), -1);
  EXPECT_TRUE(full);
}

}  // namespace
