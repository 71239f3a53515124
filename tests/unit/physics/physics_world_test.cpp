// A room's world over the physics library: bodies from templates, the step,
// inputs the library would abort on, joints and the world's end.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/instances.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "physics/physics.h"
#include "physics/physics_world.h"
#include "script/errors.h"
#include "unit/physics/physics_room_fixture.h"
#include "unit/world_reset.h"

namespace {

// Drives a room's physics world through its public calls and checks what comes back on the
// instances, the bodies, the joint ids and the error flag. The usual path is to build a template,
// bind it to an instance so that it gains a body, step the room, then read the result. Instances
// are placed in pixels while shapes, anchors and velocities are in metres, at 0.1 m a pixel in the
// fixture's room. The error flag is shared and stays set until cleared, so a check for a refusal
// should start with it clear.
class PhysicsWorldTest : public PhysicsRoomTest {
 protected:
  // A box template of the half size in metres.
  FixtureTemplate* Box(float hw, float hh, float density) {
    // The density also decides the kind of body: the tests below expect a static one from 0 and a
    // dynamic one from 1. A half size of 1 m spans 10 px either side of the instance.
    FixtureTemplate* t = Physics_CreateFixture();
    Fixture_SetBox(t, hw, hh);
    Fixture_Set(t, FixtureField::kDensity, density);
    return t;
  }
  // Returns the new fixture's id on the instance, 0 for its first, or -1 when the world refuses
  // the template.
  int32_t Bind(FixtureTemplate* t, CObjInstance* i) { return RoomWorld_BindFixture(world_, t, i, 0, 0); }
  // Whether the call reported an error, cleared for the next.
  static bool Reported() {
    // Read before clearing, since the flag would otherwise be lost. A second call straight after
    // the first gives false.
    const bool r = Error_Occurred();
    Error_ClearOccurred();
    return r;
  }
};

TEST_F(PhysicsWorldTest, ABoxFallsOntoStaticGroundAndRestsOnIt) {
  CObjInstance* ground = Make(320, 400);
  CObjInstance* crate = Make(320, 100);
  // Without collision events the instances have no categories: a shared
  // positive group makes them collide all the same.
  FixtureTemplate* floor = Box(10, 1, 0);
  // A box 2 m on a side at density 1 has a mass of 4.
  FixtureTemplate* box = Box(1, 1, 1);
  Fixture_SetGroup(floor, 1);
  Fixture_SetGroup(box, 1);
  ASSERT_EQ(Bind(floor, ground), 0);
  ASSERT_EQ(Bind(box, crate), 0);
  EXPECT_EQ(ground->physics->Body().type, 0);
  EXPECT_EQ(crate->physics->Body().type, 2);
  // One frame: 1/30 s of gravity 10 from rest.
  ASSERT_TRUE(Physics_StepRoom(room_.get()));
  // Gravity adds 10 * 1/30 = 0.333 m/s in the single step.
  EXPECT_NEAR(crate->physics->Body().vy, 10.0f / 30, 1e-4);
  // The library updates the velocity before the position, so the first frame already moves: 0.333
  // m/s * 1/30 s = 0.0111 m, or 0.111 px.
  EXPECT_NEAR(crate->y, 100 + 10.0f / 30 / 30 / 0.1f, 1e-3);
  // The previous position is kept in metres, not pixels: 100 px * 0.1 = 10, where the body stood
  // before the step.
  EXPECT_FLOAT_EQ(crate->physics->previous_y, 10.0f);
  // Ten seconds at room speed 30. The 28 m drop takes about 2.4 s, which leaves ample time to
  // settle.
  for (int i = 0; i < 300; ++i) Physics_StepRoom(room_.get());
  // Ground top at 390 px, the crate's half height 10 px: about 380, less the
  // skin the world keeps between shapes.
  EXPECT_NEAR(crate->y, 380, 0.5);
  EXPECT_NEAR(crate->x, 320, 0.01);
  EXPECT_FLOAT_EQ(ground->y, 400);
  EXPECT_FALSE(Reported());
  // Without the group nothing stops it: it falls through.
  CObjInstance* ghost = Make(320, 100);
  // Group 0 and no category leave the filter nothing to match, so this box passes through the
  // resting crate as well as the floor at 400 px.
  ASSERT_EQ(Bind(Box(1, 1, 1), ghost), 0);
  for (int i = 0; i < 300; ++i) Physics_StepRoom(room_.get());
  EXPECT_GT(ghost->y, 1000);
}

TEST_F(PhysicsWorldTest, TheUpdateSpeedSplitsTheFrameButSimulatesOneRoomStep) {
  // At room speed 30 these give two whole steps, a whole and a half one (1/45 + 1/90 = 1/30 s),
  // exactly one, and one shortened to 1/30 s. The speed gained depends only on the total time, so
  // it is the same for each.
  for (int32_t update : {60, 45, 30, 20}) {
    SCOPED_TRACE(update);
    CObjInstance* crate = Make(0, 0);
    ASSERT_EQ(Bind(Box(1, 1, 1), crate), 0);
    RoomWorld_SetUpdateSpeed(world_, update);
    Physics_StepRoom(room_.get());
    EXPECT_NEAR(crate->physics->Body().vy, 10.0f / 30, 1e-4);
    // Each case needs a body starting from rest; a crate kept from the last one would carry its
    // speed along.
    room_->DeleteInstance(crate);
  }
  CObjInstance* still = Make(0, 0);
  ASSERT_EQ(Bind(Box(1, 1, 1), still), 0);
  // With no update speed the frame has no steps at all, so even gravity leaves the body at rest.
  RoomWorld_SetUpdateSpeed(world_, 0);
  Physics_StepRoom(room_.get());
  EXPECT_EQ(still->physics->Body().vy, 0);
  // A huge update speed is bounded, not a step loop without end.
  RoomWorld_SetUpdateSpeed(world_, 1 << 30);
  RoomWorld_SetIterations(world_, 1 << 30);
  Physics_StepRoom(room_.get());
  // The body was still at rest after the frame without steps, so one full frame gives 10/30 again.
  // The tolerance is wider than above because the speed is now the sum of a great many tiny float
  // additions.
  EXPECT_NEAR(still->physics->Body().vy, 10.0f / 30, 1e-3);
}

TEST_F(PhysicsWorldTest, APausedWorldKeepsItsBodiesWhereTheyAre) {
  CObjInstance* crate = Make(50, 50);
  ASSERT_EQ(Bind(Box(1, 1, 1), crate), 0);
  RoomWorld_SetPaused(world_, true);
  // Paused frames must not be saved up either: the single step after resuming is an ordinary one.
  for (int i = 0; i < 5; ++i) Physics_StepRoom(room_.get());
  EXPECT_FLOAT_EQ(crate->y, 50);
  RoomWorld_SetPaused(world_, false);
  Physics_StepRoom(room_.get());
  EXPECT_GT(crate->y, 50);
}

TEST_F(PhysicsWorldTest, FixtureIdsCountPerInstanceAndRemovedOnesStayGone) {
  CObjInstance* i = Make(0, 0);
  FixtureTemplate* t = Box(1, 1, 1);
  // One template can be bound repeatedly, each time making a separate fixture with the next id.
  EXPECT_EQ(Bind(t, i), 0);
  EXPECT_EQ(Bind(t, i), 1);
  EXPECT_EQ(Bind(t, i), 2);
  InstanceBody* b = Physics_BodyOf(i);
  EXPECT_TRUE(Body_RemoveFixture(b, 1));
  EXPECT_FALSE(Body_RemoveFixture(b, 1));
  // The freed id 1 is not handed out again, so a script holding it can't reach a newer fixture by
  // mistake.
  EXPECT_EQ(Bind(t, i), 3);
  // Fixtures 0, 2 and 3 remain. The count is therefore not the next id, and ids can't be used as
  // positions in a packed list.
  EXPECT_EQ(Body_FixtureCount(b), 3);
  EXPECT_FLOAT_EQ(Body_GetMaterial(b, 2, BodyMaterial::kDensity), 1);
  // Reading a removed or unknown fixture gives 0 instead of failing.
  EXPECT_EQ(Body_GetMaterial(b, 1, BodyMaterial::kDensity), 0);
  EXPECT_EQ(Body_GetMaterial(b, 99, BodyMaterial::kFriction), 0);
  // Template ids run on, deleted or not.
  const int32_t before = Fixture_Id(t);
  // The id was read beforehand because the template is gone after this call.
  EXPECT_TRUE(Physics_DeleteFixture(before));
  EXPECT_FALSE(Physics_DeleteFixture(before));
  EXPECT_EQ(Fixture_Id(Physics_CreateFixture()), before + 1);
}

TEST_F(PhysicsWorldTest, InputsTheLibraryWouldAbortOnAreRefusedWithAMessage) {
  CObjInstance* i = Make(10, 10);
  struct Case {
    const char* what;
    // A function and not a finished template, so that each one is created inside its own case.
    std::function<FixtureTemplate*()> make;
  } cases[] = {
      {"zero-size box with density", [&] { return Box(0, 0, 1); }},
      {"flat box with density", [&] { return Box(1, 0, 1); }},
      {"no shape", [] { return Physics_CreateFixture(); }},
      {"polygon of no point", [] {
         FixtureTemplate* t = Physics_CreateFixture();
         Fixture_SetPolygon(t);
         return t;
       }},
      {"polygon of one point", [] {
         FixtureTemplate* t = Physics_CreateFixture();
         Fixture_SetPolygon(t);
         Fixture_AddPoint(t, 0, 0);
         return t;
       }},
      {"polygon of two points", [] {
         FixtureTemplate* t = Physics_CreateFixture();
         Fixture_SetPolygon(t);
         Fixture_AddPoint(t, 0, 0);
         Fixture_AddPoint(t, 1, 0);
         return t;
       }},
      {"tiny polygon", [] {
         FixtureTemplate* t = Physics_CreateFixture();
         Fixture_SetPolygon(t);
         // The points run clockwise on screen, the accepted direction, so only the size is wrong:
         // the library merges points this close and too few would remain for a polygon.
         Fixture_AddPoint(t, 0, 0);
         Fixture_AddPoint(t, 0.001f, 0);
         Fixture_AddPoint(t, 0.001f, 0.001f);
         Fixture_Set(t, FixtureField::kDensity, 1);
         return t;
       }},
      {"NaN radius", [] {
         FixtureTemplate* t = Physics_CreateFixture();
         Fixture_SetCircle(t, NAN);
         return t;
       }},
      {"infinite box", [&] { return Box(INFINITY, 1, 0); }},
      {"NaN density", [&] { return Box(1, 1, NAN); }},
      {"negative density", [&] { return Box(1, 1, -1); }},
      {"negative damping", [&] {
         FixtureTemplate* t = Box(1, 1, 1);
         Fixture_Set(t, FixtureField::kLinearDamping, -1);
         return t;
       }},
      {"zero-length edge", [] {
         FixtureTemplate* t = Physics_CreateFixture();
         // Both ends are (1, 1), which leaves the edge no direction.
         Fixture_SetEdge(t, 1, 1, 1, 1);
         return t;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A flag left from setting up or from an earlier case would let this one pass without a
    // message of its own.
    Error_ClearOccurred();
    EXPECT_EQ(Bind(c.make(), i), -1);
    EXPECT_TRUE(Reported());
    // A refusal must not leave an empty body on the instance. The cases share one instance, so a
    // body left by one would show up here.
    EXPECT_EQ(i->physics, nullptr);
  }
  // The instance can still get a body afterwards.
  EXPECT_EQ(Bind(Box(1, 1, 1), i), 0);
  // An instance where the world cannot place a body.
  CObjInstance* far = Make(INFINITY, 0);
  EXPECT_EQ(Bind(Box(1, 1, 1), far), -1);
  EXPECT_TRUE(Reported());
}

TEST_F(PhysicsWorldTest, BodyOperationsRefuseWhatTheLibraryWouldAbortOrBlowUpOn) {
  CObjInstance* i = Make(10, 10);
  ASSERT_EQ(Bind(Box(1, 1, 1), i), 0);
  InstanceBody* b = Physics_BodyOf(i);
  // Inertia about the centre would be negative.
  EXPECT_FALSE(Body_SetMassData(b, 1, 10, 0, 1));
  EXPECT_TRUE(Reported());
  EXPECT_FALSE(Body_SetMassData(b, NAN, 0, 0, 1));
  EXPECT_TRUE(Reported());
  // With the centre on the origin nothing is subtracted, so the inertia stays at 1 and is
  // accepted.
  EXPECT_TRUE(Body_SetMassData(b, 2, 0, 0, 1));
  EXPECT_FALSE(Reported());
  Body_SetMaterial(b, 0, BodyMaterial::kDensity, -1);
  EXPECT_TRUE(Reported());
  Body_SetMaterial(b, 0, BodyMaterial::kDensity, NAN);
  EXPECT_TRUE(Reported());
  i->physics->SetPosition(NAN, 0);
  EXPECT_TRUE(Reported());
  i->physics->SetLinearVelocity(INFINITY, 0);
  EXPECT_TRUE(Reported());
  i->physics->SetDamping(-1, 0);
  EXPECT_TRUE(Reported());
  // A feather: the library's solver would turn this impulse into NaN.
  FixtureTemplate* light = Box(1, 1, 1e-30f);
  CObjInstance* f = Make(100, 10);
  ASSERT_EQ(Bind(light, f), 0);
  // The mass is 4 * 1e-30, so the impulse would give 1e9 / 4e-30 = 2.5e38 m/s. That still fits a
  // float, but its square does not. The point (10, 1) is the box's centre in metres, so no spin is
  // involved.
  Body_ApplyImpulse(Physics_BodyOf(f), 10, 1, 1e9f, 0, false);
  EXPECT_TRUE(Reported());
  Body_ApplyForce(Physics_BodyOf(f), 10, 1, NAN, 0, false);
  EXPECT_TRUE(Reported());
  // Refusing is not enough if a bad value was stored on the way; it would spread into the
  // positions once the world steps.
  for (int k = 0; k < 3; ++k) Physics_StepRoom(room_.get());
  EXPECT_TRUE(std::isfinite(f->x) && std::isfinite(f->y));
  EXPECT_TRUE(std::isfinite(i->x) && std::isfinite(i->y));
}

TEST_F(PhysicsWorldTest, ForcesActOnDynamicBodiesOnly) {
  CObjInstance* d = Make(0, 0);
  CObjInstance* s = Make(100, 0);
  ASSERT_EQ(Bind(Box(1, 1, 1), d), 0);
  ASSERT_EQ(Bind(Box(1, 1, 0), s), 0);
  // Without gravity the impulses are the only source of speed.
  RoomWorld_SetGravity(world_, 0, 0);
  Body_ApplyImpulse(Physics_BodyOf(d), 0, 0, 4, 0, false);   // mass 4: 1 m/s
  Body_ApplyImpulse(Physics_BodyOf(s), 10, 0, 4, 0, false);
  // An impulse changes the velocity at once, so no step is needed before reading it.
  EXPECT_FLOAT_EQ(d->physics->Body().vx, 1);
  EXPECT_EQ(s->physics->Body().vx, 0);
  // A static body given a speed turns kinematic and keeps it.
  s->physics->SetLinearVelocity(3, 0);
  EXPECT_EQ(s->physics->Body().type, 1);
  EXPECT_FLOAT_EQ(s->physics->Body().vx, 3);
}

TEST_F(PhysicsWorldTest, JointsOfABodyWithItselfOrBadLimitsAreRefused) {
  CObjInstance* a = Make(0, 0);
  CObjInstance* b = Make(50, 0);
  ASSERT_EQ(Bind(Box(1, 1, 1), a), 0);
  ASSERT_EQ(Bind(Box(1, 1, 1), b), 0);
  InstanceBody* ba = Physics_BodyOf(a);
  InstanceBody* bb = Physics_BodyOf(b);
  EXPECT_EQ(Joint_CreateDistance(world_, ba, ba, 0, 0, 1, 1, false), -1);
  EXPECT_TRUE(Reported());
  // The lower limit 1 lies above the upper limit -1 with limits switched on, which the library
  // asserts against. The prismatic joint below has the same fault with 2 and 1.
  EXPECT_EQ(Joint_CreateRevolute(world_, ba, bb, 0, 0, 1, -1, true, 0, 0, false, false), -1);
  EXPECT_TRUE(Reported());
  EXPECT_EQ(Joint_CreatePrismatic(world_, ba, bb, 0, 0, 1, 0, 2, 1, true, 0, 0, false, false), -1);
  EXPECT_TRUE(Reported());
  EXPECT_EQ(Joint_CreatePulley(world_, ba, bb, 0, -5, 5, -5, 0, 0, 0, 0, 0, 10, 10, false), -1);
  EXPECT_TRUE(Reported());
  // Differs from the pulley above in one number only, -1 for 0, so the check has to turn away
  // negative values as well as zero.
  EXPECT_EQ(Joint_CreatePulley(world_, ba, bb, 0, -5, 5, -5, 0, 0, 0, 0, -1, 10, 10, false), -1);
  EXPECT_TRUE(Reported());
  EXPECT_EQ(Joint_CreateDistance(world_, ba, bb, NAN, 0, 1, 1, false), -1);
  EXPECT_TRUE(Reported());
  // The anchors (0, 0) and (5, 0) are the two bodies' centres in metres, and their distance
  // becomes the rod's length, read back below as value 15.
  const int32_t d = Joint_CreateDistance(world_, ba, bb, 0, 0, 5, 0, false);
  ASSERT_GT(d, 0);
  EXPECT_FLOAT_EQ(Joint_GetValue(d, 15), 5);
  // Shorter and longer again: the rod takes each length.
  Joint_SetValue(d, 15, 2);
  EXPECT_FLOAT_EQ(Joint_GetValue(d, 15), 2);
  Joint_SetValue(d, 15, 7);
  EXPECT_FLOAT_EQ(Joint_GetValue(d, 15), 7);
  Joint_SetValue(d, 18, 4);
  Joint_SetValue(d, 17, 0.5f);
  EXPECT_FLOAT_EQ(Joint_GetValue(d, 18), 4);
  EXPECT_FLOAT_EQ(Joint_GetValue(d, 17), 0.5f);
  // A value this kind of joint does not have reads as 0.
  EXPECT_EQ(Joint_GetValue(d, 10), 0);
  const int32_t r = Joint_CreateRevolute(world_, ba, bb, 2, 0, -0.5f, 0.5f, true, 0, 0, false, false);
  // Value 19 is in degrees while the limits were created in radians: 60 degrees is about 1.05 rad,
  // above 0.5. The refused change leaves the old lower limit, -0.5 rad or -28.65 degrees.
  Joint_SetValue(r, 19, 60);  // above the upper limit
  EXPECT_TRUE(Reported());
  EXPECT_NEAR(Joint_GetValue(r, 19), -0.5f * 180 / 3.1415927f, 1e-3);
  // Steps the joints as edited, so that a length or limit the solver cannot take would show here.
  for (int k = 0; k < 3; ++k) Physics_StepRoom(room_.get());
}

TEST_F(PhysicsWorldTest, GearsGoWithTheJointsAndBodiesTheyUse) {
  CObjInstance* ground = Make(0, 0);
  CObjInstance* a = Make(20, 0);
  CObjInstance* b = Make(40, 0);
  ASSERT_EQ(Bind(Box(1, 1, 0), ground), 0);
  ASSERT_EQ(Bind(Box(1, 1, 1), a), 0);
  ASSERT_EQ(Bind(Box(1, 1, 1), b), 0);
  InstanceBody* g = Physics_BodyOf(ground);
  InstanceBody* ba = Physics_BodyOf(a);
  InstanceBody* bb = Physics_BodyOf(b);
  // The ground comes first and the wheel second in both revolutes, the order a gear needs.
  const int32_t r1 = Joint_CreateRevolute(world_, g, ba, 2, 0, 0, 0, false, 0, 0, false, false);
  const int32_t r2 = Joint_CreateRevolute(world_, g, bb, 4, 0, 0, 0, false, 0, 0, false, false);
  const int32_t dist = Joint_CreateDistance(world_, ba, bb, 2, 0, 4, 0, false);
  EXPECT_EQ(Joint_CreateGear(world_, ba, bb, r1, dist, 1), -1);  // a distance joint has no gear
  // The world moves each joint's second body by the gear: a static one is refused.
  const int32_t backwards = Joint_CreateRevolute(world_, ba, g, 2, 0, 0, 0, false, 0, 0, false, false);
  EXPECT_EQ(Joint_CreateGear(world_, ba, bb, backwards, r2, 1), -1);
  EXPECT_TRUE(Reported());
  EXPECT_TRUE(Joint_Delete(backwards));
  const int32_t gear = Joint_CreateGear(world_, ba, bb, r1, r2, 2);
  ASSERT_GT(gear, 0);
  Physics_StepRoom(room_.get());
  // Deleting a joint the gear uses takes the gear along.
  EXPECT_TRUE(Joint_Delete(r1));
  EXPECT_FALSE(Joint_Delete(r1));
  EXPECT_FALSE(Joint_Exists(gear));
  Physics_StepRoom(room_.get());
  // A second gear; the ground body going takes both revolutes and the gear.
  const int32_t r3 = Joint_CreateRevolute(world_, g, ba, 2, 0, 0, 0, false, 0, 0, false, false);
  const int32_t gear2 = Joint_CreateGear(world_, ba, bb, r3, r2, 1);
  // Joint ids keep rising after deletions, so the id of the dead gear does not come to name the
  // new one.
  ASSERT_GT(gear2, gear);
  room_->DeleteInstance(ground);
  EXPECT_FALSE(Joint_Exists(r2));
  EXPECT_FALSE(Joint_Exists(r3));
  EXPECT_FALSE(Joint_Exists(gear2));
  // The rod joins only the two moving bodies, so losing the ground does not concern it.
  EXPECT_TRUE(Joint_Exists(dist));
  Physics_StepRoom(room_.get());
}

TEST_F(PhysicsWorldTest, AWorldGoesWithItsRoomWhicheverRoomIsCurrent) {
  CGameRoom other;
  other.physics_world = true;
  other.pixels_to_metres = 0.5f;
  // The world is made on the first request, from the room's flag and scale.
  RoomWorld* w = Physics_World(&other);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(w, world_);
  CObjInstance* i = other.CreateInstance(0, 0, -1);
  FixtureTemplate* t = Box(1, 1, 1);
  ASSERT_EQ(RoomWorld_BindFixture(w, t, i, 0, 0), 0);
  CObjInstance* j = Make(0, 0);
  // A template belongs to no world: the same one has just been bound in the other room.
  ASSERT_EQ(Bind(t, j), 0);
  const int32_t joint = Joint_CreateDistance(w, Physics_BodyOf(i), Physics_BodyOf(i), 0, 0, 1, 0, false);
  EXPECT_EQ(joint, -1);
  // The result is dropped on purpose; the call only clears the refusal's flag before the checks
  // below.
  Reported();
  // Not the current room, yet its world goes with it, and the current
  // room's world stays.
  other.Clear();
  EXPECT_EQ(Physics_World(&other), nullptr);
  EXPECT_EQ(Physics_World(room_.get()), world_);
  // Only the body bound in the current room is counted.
  EXPECT_EQ(RoomWorld_BodyCount(world_), 1);
  // A scale the world cannot use leaves the room without a world.
  CGameRoom zero;
  zero.physics_world = true;
  zero.pixels_to_metres = 0;
  EXPECT_EQ(Physics_World(&zero), nullptr);
  EXPECT_TRUE(Reported());
  EXPECT_FALSE(Physics_CreateWorld(&zero, NAN));
  EXPECT_TRUE(Reported());
  // The scale passed in is used, not the room's own, which is still 0, and the earlier refusals do
  // not stand in the way.
  EXPECT_TRUE(Physics_CreateWorld(&zero, 0.25f));
  EXPECT_FLOAT_EQ(RoomWorld_Scale(Physics_World(&zero)), 0.25f);
}

TEST_F(PhysicsWorldTest, BodiesFromObjectSettingsTakeTemplateIdsButKeepNoTemplates) {
  PhysicsFixtureRequest r;
  r.shape = 1;
  r.points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  r.density = 1;
  for (int k = 0; k < 3; ++k) {
    CObjInstance* i = Make(float(k * 100), 0);
    Instance_PhysicsHooks().bind_fixture(room_.get(), i, r);
    ASSERT_NE(i->physics, nullptr);
    EXPECT_EQ(i->physics->Body().type, 2);
  }
  EXPECT_EQ(Physics_FindFixture(1), nullptr);
  // The three bodies took ids 1 to 3 for templates that were dropped at once, so the next is 4.
  // This relies on the count starting afresh for each test.
  EXPECT_EQ(Fixture_Id(Physics_CreateFixture()), 4);
  // Points given anti-clockwise are refused, not handed to the world.
  r.points = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  CObjInstance* bad = Make(500, 0);
  Instance_PhysicsHooks().bind_fixture(room_.get(), bad, r);
  EXPECT_EQ(bad->physics, nullptr);
  EXPECT_TRUE(Reported());
}

TEST_F(PhysicsWorldTest, OverlapTestPlacesTheBodyWhereAsked) {
  CObjInstance* a = Make(0, 0);
  CObjInstance* b = Make(100, 0);
  ASSERT_EQ(Bind(Box(1, 1, 1), a), 0);
  ASSERT_EQ(Bind(Box(1, 1, 1), b), 0);
  EXPECT_TRUE(Physics_TestOverlap(a, a, 0, 0, 0));
  EXPECT_FALSE(Physics_TestOverlap(a, b, 0, 0, 0));
  // The position is in metres: a box centred at 9.5 reaches 10.5, while the other spans 9 to 11.
  // They overlap though neither has a group or category, so the collision filter has no say here.
  EXPECT_TRUE(Physics_TestOverlap(a, b, 9.5f, 0, 0));
  // A position that is not a number counts as no overlap.
  EXPECT_FALSE(Physics_TestOverlap(a, b, NAN, 0, 0));
}

}  // namespace
