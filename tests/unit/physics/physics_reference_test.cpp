// A room's world against the same world built with the library's own calls,
// frame by frame, and joints holding their bodies the way the library's
// solver promises.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/instances.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "physics/physics.h"
#include "physics/physics_world.h"
#include "script/errors.h"
#include "unit/physics/physics_room_fixture.h"

namespace physics_reference {

constexpr float kRefScale = 0.1f;  // metres per pixel, as the fixture's room
constexpr double kRefPi = 3.14159265358979323846;

class PhysicsReferenceTest : public PhysicsRoomTest {
 protected:
  // A body of the box (half sizes in metres) for the instance, in a shared
  // positive group so it meets the others without collision events.
  InstanceBody* BoxBody(CObjInstance* i, float hw, float hh, float density) {
    FixtureTemplate* t = Physics_CreateFixture();
    Fixture_SetBox(t, hw, hh);
    Fixture_Set(t, FixtureField::kDensity, density);
    Fixture_SetGroup(t, 1);
    EXPECT_EQ(RoomWorld_BindFixture(world_, t, i, 0, 0), 0);
    return Physics_BodyOf(i);
  }
};

// The library's world for a box dropped on a static floor and a smaller one
// dropped onto its corner after it, in the same order the room builds them.
struct ReferenceDrop {
  b2World world{b2Vec2(0, 10)};
  b2Body* box = nullptr;
  b2Body* tipper = nullptr;
  ReferenceDrop(float floorX, float floorY, float boxX, float boxY, float tipX, float tipY) {
    b2BodyDef floorDef;
    floorDef.position.Set(floorX * kRefScale, floorY * kRefScale);
    b2PolygonShape floorShape;
    floorShape.SetAsBox(10, 1);
    b2FixtureDef ff;
    ff.shape = &floorShape;
    ff.friction = 0.2f;
    world.CreateBody(&floorDef)->CreateFixture(&ff);
    b2BodyDef boxDef;
    boxDef.type = b2_dynamicBody;
    boxDef.position.Set(boxX * kRefScale, boxY * kRefScale);
    box = world.CreateBody(&boxDef);
    b2PolygonShape boxShape;
    boxShape.SetAsBox(1, 1);
    b2FixtureDef bf;
    bf.shape = &boxShape;
    bf.density = 1;
    bf.friction = 0.2f;
    box->CreateFixture(&bf);
    boxDef.position.Set(tipX * kRefScale, tipY * kRefScale);
    tipper = world.CreateBody(&boxDef);
    b2PolygonShape tipShape;
    tipShape.SetAsBox(0.5f, 0.5f);
    bf.shape = &tipShape;
    tipper->CreateFixture(&bf);
  }
  void Frame(const std::vector<float>& steps) {
    for (float dt : steps) world.Step(dt, 10, 10);
    world.ClearForces();
  }
};

TEST_F(PhysicsReferenceTest, AFallingBoxLandsWhereTheLibraryPutsItEveryFrame) {
  struct Case {
    int32_t room_speed, update_speed;
    std::vector<float> steps;  // the library's steps of one frame, seconds
  } cases[] = {{30, 30, {1.0f / 30}},
               {30, 60, {1.0f / 60, 1.0f / 60}},
               {60, 60, {1.0f / 60}},
               {30, 45, {1.0f / 45, 1.0f / 90}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "room " << c.room_speed << " update " << c.update_speed);
    NewRoom(c.room_speed);
    RoomWorld_SetUpdateSpeed(world_, c.update_speed);
    CObjInstance* floor = Make(320, 400);
    CObjInstance* crate = Make(317, 100);
    BoxBody(floor, 10, 1, 0);
    BoxBody(crate, 1, 1, 1);
    CObjInstance* tipper = Make(330, 20);
    BoxBody(tipper, 0.5f, 0.5f, 1);
    ReferenceDrop ref(320, 400, 317, 100, 330, 20);
    bool landed = false;
    int32_t frames = 0;
    // Through the fall, the landing and well into the rest.
    const int32_t total = 4 * c.room_speed;
    for (; frames < total; ++frames) {
      ASSERT_TRUE(Physics_StepRoom(room_.get()));
      ref.Frame(c.steps);
      const double rx = ref.box->GetPosition().x / kRefScale, ry = ref.box->GetPosition().y / kRefScale;
      // Free fall while the reference has not reached the floor's top less
      // the box's half height (380 px).
      const bool falling = ry < 379 && ref.box->GetContactList() == nullptr;
      landed = landed || !falling;
      const double tolerance = falling ? 0.01 : 0.5;
      ASSERT_NEAR(crate->x, rx, tolerance) << "frame " << frames;
      ASSERT_NEAR(crate->y, ry, tolerance) << "frame " << frames;
      ASSERT_NEAR(crate->image_angle, -ref.box->GetAngle() * 180 / kRefPi, 0.01) << "frame " << frames;
      // The small box lands on the crate's corner and tumbles off it.
      const bool tipping = ref.tipper->GetContactList() == nullptr && ref.tipper->GetPosition().y / kRefScale < 300;
      const double tipTolerance = tipping ? 0.01 : 0.5;
      ASSERT_NEAR(tipper->x, ref.tipper->GetPosition().x / kRefScale, tipTolerance) << "frame " << frames;
      ASSERT_NEAR(tipper->y, ref.tipper->GetPosition().y / kRefScale, tipTolerance) << "frame " << frames;
      ASSERT_NEAR(tipper->image_angle, -ref.tipper->GetAngle() * 180 / kRefPi, 0.5) << "frame " << frames;
    }
    // It came off the crate's top onto the floor.
    EXPECT_GT(std::fabs(tipper->x - crate->x), 15);
    EXPECT_NEAR(tipper->y, 385, 1);
    EXPECT_TRUE(landed);
    EXPECT_NEAR(crate->y, 380, 0.5);
    EXPECT_FALSE(Error_Occurred());
  }
}

// The angle of a pendulum released at `start` radians, sampled every frame;
// the period from the times its angle crosses zero, interpolated.
TEST_F(PhysicsReferenceTest, ARevolutePendulumSwingsWithThePeriodOfItsLength) {
  NewRoom(60);
  RoomWorld_SetUpdateSpeed(world_, 240);
  // A pivot at (0, 0) and a small heavy bob 4 m below, 0.05 rad aside.
  const double length = 4, start = 0.05;
  CObjInstance* pivot = Make(0, 0);
  CObjInstance* bob =
      Make(float(length * std::sin(start) / kRefScale), float(length * std::cos(start) / kRefScale));
  InstanceBody* p = BoxBody(pivot, 0.1f, 0.1f, 0);
  InstanceBody* b = BoxBody(bob, 0.05f, 0.05f, 1);
  const int32_t joint = Joint_CreateRevolute(world_, p, b, 0, 0, 0, 0, false, 0, 0, false, false);
  ASSERT_GT(joint, 0);
  // The bob's angle about the pivot from where it hangs still.
  auto swing = [&] { return std::atan2(double(bob->x), double(bob->y)); };
  std::vector<double> crossings;
  double before = swing();
  const double dt = 1.0 / 60;
  for (int32_t frame = 1; frame <= 60 * 30 && crossings.size() < 9; ++frame) {
    Physics_StepRoom(room_.get());
    const double now = swing();
    if ((before > 0) != (now > 0)) crossings.push_back(dt * (frame - 1 + before / (before - now)));
    before = now;
  }
  ASSERT_EQ(crossings.size(), 9u);
  // Eight half periods between the first crossing and the ninth.
  const double period = (crossings.back() - crossings.front()) / 4;
  const double expected = 2 * kRefPi * std::sqrt(length / 10);
  EXPECT_NEAR(period, expected, expected * 0.01);
  // The rod holds its length.
  EXPECT_NEAR(std::hypot(double(bob->x), double(bob->y)) * kRefScale, length, 0.01);
  EXPECT_FALSE(Error_Occurred());
}

TEST_F(PhysicsReferenceTest, APrismaticJointKeepsItsBodyWithinTheLimits) {
  struct Case {
    const char* what;
    float axis_x, axis_y, lower, upper;
    float push_x, push_y;  // a force on the slider each frame, newtons
  } cases[] = {
      {"down the axis under gravity", 0, 1, -1, 2, 0, 0},
      {"up against the upper limit", 0, -1, -0.5f, 1.5f, 0, 0},
      {"pushed along a slant", 1, 1, 0, 3, 200, 0},
      {"pushed back along a slant", 1, 1, -2, 0.5f, -200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CObjInstance* base = Make(0, 0);
    CObjInstance* slider = Make(0, 0);
    InstanceBody* bb = BoxBody(base, 0.5f, 0.5f, 0);
    InstanceBody* sb = BoxBody(slider, 0.5f, 0.5f, 1);
    // Its own group, so it slides through the base instead of resting on it.
    const int32_t joint = Joint_CreatePrismatic(world_, bb, sb, 0, 0, c.axis_x, c.axis_y, c.lower, c.upper, true,
                                                0, 0, false, false);
    ASSERT_GT(joint, 0);
    const double norm = std::hypot(double(c.axis_x), double(c.axis_y));
    double lowest = 0, highest = 0;
    for (int32_t frame = 0; frame < 120; ++frame) {
      if (c.push_x != 0 || c.push_y != 0) {
        const PhysicsBodyState s = slider->physics->Body();
        Body_ApplyForce(sb, s.x, s.y, c.push_x, c.push_y, false);
      }
      Physics_StepRoom(room_.get());
      const double t = Joint_GetValue(joint, 11);
      // The translation the world reports is the one the instance shows.
      const double shown = (double(slider->x) * c.axis_x + double(slider->y) * c.axis_y) / norm * kRefScale;
      ASSERT_NEAR(t, shown, 1e-3) << "frame " << frame;
      lowest = std::min(lowest, t);
      highest = std::max(highest, t);
      // Off the axis it does not drift either.
      const double off = (double(slider->x) * -c.axis_y + double(slider->y) * c.axis_x) / norm * kRefScale;
      ASSERT_NEAR(off, 0, 0.01) << "frame " << frame;
    }
    EXPECT_GE(lowest, c.lower - 0.01);
    EXPECT_LE(highest, c.upper + 0.01);
    // Something drives it to one of the limits, and it stays there.
    const double t = Joint_GetValue(joint, 11);
    EXPECT_TRUE(std::fabs(t - c.lower) < 0.01 || std::fabs(t - c.upper) < 0.01) << t;
    room_->DeleteInstance(slider);
    room_->DeleteInstance(base);
    EXPECT_FALSE(Joint_Exists(joint));
  }
  EXPECT_FALSE(Error_Occurred());
}

TEST_F(PhysicsReferenceTest, AGearTurnsItsSecondWheelByTheRatio) {
  for (float ratio : {1.0f, 2.0f, -0.5f}) {
    SCOPED_TRACE(ratio);
    CObjInstance* ground = Make(0, 0);
    CObjInstance* w1 = Make(0, 0);
    CObjInstance* w2 = Make(50, 0);
    InstanceBody* g = BoxBody(ground, 0.1f, 0.1f, 0);
    // Wheels in a group of their own so neither touches the ground body.
    auto wheel = [&](CObjInstance* i) {
      FixtureTemplate* t = Physics_CreateFixture();
      Fixture_SetCircle(t, 1);
      Fixture_Set(t, FixtureField::kDensity, 1);
      Fixture_SetGroup(t, -1);
      EXPECT_EQ(RoomWorld_BindFixture(world_, t, i, 0, 0), 0);
      return Physics_BodyOf(i);
    };
    InstanceBody* b1 = wheel(w1);
    InstanceBody* b2 = wheel(w2);
    const int32_t r1 = Joint_CreateRevolute(world_, g, b1, 0, 0, 0, 0, false, 0, 0, false, false);
    const int32_t r2 = Joint_CreateRevolute(world_, g, b2, 5, 0, 0, 0, false, 0, 0, false, false);
    const int32_t gear = Joint_CreateGear(world_, b1, b2, r1, r2, ratio);
    ASSERT_GT(gear, 0);
    // A steady torque on the first wheel only: the gear alone turns the second.
    double turned = 0;
    for (int32_t frame = 0; frame < 90; ++frame) {
      Body_ApplyTorque(b1, 50);
      Physics_StepRoom(room_.get());
      const double a1 = Joint_GetValue(r1, 8), a2 = Joint_GetValue(r2, 8);
      ASSERT_NEAR(a1 + ratio * a2, 0, 0.01) << "frame " << frame;
      turned = a1;
    }
    EXPECT_GT(std::fabs(turned), 1);
    // The instances show the same turn.
    EXPECT_NEAR(-w1->image_angle * kRefPi / 180, turned, 0.01);
    room_->DeleteInstance(w1);
    room_->DeleteInstance(w2);
    room_->DeleteInstance(ground);
    EXPECT_FALSE(Joint_Exists(gear));
  }
  EXPECT_FALSE(Error_Occurred());
}

}  // namespace physics_reference
