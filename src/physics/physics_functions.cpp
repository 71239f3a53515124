// The physics built-in functions: the room's world, fixture templates, the
// calling instance's body and joints.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "core/instances.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "physics/physics.h"
#include "physics/physics_world.h"
#include "script/bind.h"

namespace {
namespace physics_functions_local {

constexpr float kPi = 3.1415927f;
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";

// The silent lookup, for callers that stay quiet without a world or report it in their own words.
// NeedWorld is the one that reports.
RoomWorld* CurrentWorld() { return Physics_World(g_Run.room); }

// The world, or null after the no-world message.
RoomWorld* NeedWorld(const char* prefix = "") {
  // The prefix goes directly in front of the message, so it has to bring its own trailing space,
  // as PauseEnable's does.
  RoomWorld* w = CurrentWorld();
  if (!w) Physics_Error(std::string(prefix) + kNoWorld);
  return w;
}

// Reports an unknown id itself, so callers just stop on null and must not add a second message.
FixtureTemplate* NeedFixture(int32_t id) {
  FixtureTemplate* t = Physics_FindFixture(id);
  if (!t) Physics_Error(kNoFixture);
  return t;
}

// Follows the same pattern as NeedFixture: the message has already been given when this returns
// null.
InstanceBody* NeedBody(CObjInstance* self) {
  InstanceBody* b = Physics_BodyOf(self);
  if (!b) Physics_Error(kNoBody);
  return b;
}

// Pixels to metres, refusing what the world cannot take.
bool Metres(RoomWorld* w, std::initializer_list<double> pixels, float* out, const char* who) {
  // Values are written to `out` in list order, so the caller's array needs at least as many
  // elements as the list. At a scale of 0.1, {50, 20} gives 5 and 2. A refusal part of the way
  // through leaves the earlier elements written and the rest unset, so callers must not use the
  // array after false.
  for (double p : pixels) {
    const double m = p * RoomWorld_Scale(w);
    // The test is made on the scaled value, still in double, because that is the quantity the
    // physics library will receive; narrowing comes after it.
    if (!Physics_Usable(m, who)) return false;
    *out++ = float(m);
  }
  return true;
}

// Every instance a bind, removal or overlap target names, in order; false
// (after the message) for an instance id that names none.
bool ForTargets(CObjInstance* self, int32_t target, const char* invalid, const std::function<void(CObjInstance*)>& fn) {
  // A call without a calling instance visits nobody and still counts as a valid target.
  if (target == -1) {
    if (self) fn(self);
    return true;
  }
  // Covers the live instances on the room's active list, and no room is treated as an empty list.
  // The list is walked in place, so `fn` must not add to it or remove from it.
  if (target == -3) {
    if (!g_Run.room) return true;
    for (CObjInstance* i : g_Run.room->active)
      if (i->IsLive()) fn(i);
    return true;
  }
  // Numbers from 100000 up are instance ids and smaller ones are object indices. This is the one
  // branch that can return false, and it passes on the instance it finds without the IsLive test
  // that the two loops make.
  if (target >= 100000) {
    CObjInstance* i = g_InstanceIdMap.Find(target);
    if (!i) {
      Physics_Error(invalid);
      return false;
    }
    fn(i);
    return true;
  }
  // An unknown object index is handled like an object with no instances: no message, and true.
  const CObject* o = Object_Find(target);
  if (!o) return true;
  for (CObjInstance* i : o->AllInstances())
    if (i->IsLive()) fn(i);
  return true;
}

// ---- World ----------------------------------------------------------------------------

void WorldCreate(float scale) {
  // A world belongs to a room, so there must be one before anything can be created.
  if (!g_Run.room) {
    Physics_Error("No room is available to create a physics world for");
    return;
  }
  Physics_CreateWorld(g_Run.room, scale);
}
void WorldGravity(float x, float y) {
  RoomWorld* w = NeedWorld();
  // Both components are tested before the world is touched, so a bad y can't leave a half-changed
  // gravity. The tests stop at the first refusal.
  if (w && Physics_Usable(x, "physics_world_gravity") && Physics_Usable(y, "physics_world_gravity"))
    RoomWorld_SetGravity(w, x, y);
}
void WorldUpdateSpeed(arg::Rounded speed) {
  if (RoomWorld* w = NeedWorld()) RoomWorld_SetUpdateSpeed(w, speed);
}
void WorldUpdateIterations(arg::Rounded count) {
  if (RoomWorld* w = NeedWorld()) RoomWorld_SetIterations(w, count);
}
void WorldDrawDebug(arg::Truncated flags) {
  if (RoomWorld* w = NeedWorld()) RoomWorld_DrawDebug(w, flags);
}
void PauseEnable(arg::Flag on) {
  if (RoomWorld* w = NeedWorld("physics_pause_enable() ")) RoomWorld_SetPaused(w, on);
}

// ---- Fixture templates -------------------------------------------------------------------

int32_t FixtureCreate() { return Fixture_Id(Physics_CreateFixture()); }
void FixtureSetKinematic(arg::Rounded id) {
  if (FixtureTemplate* t = NeedFixture(id)) Fixture_SetKinematic(t);
}
void FixtureSetAwake(arg::Rounded id, arg::Flag on) {
  if (FixtureTemplate* t = NeedFixture(id)) Fixture_SetAwake(t, on);
}
// One body serves each numeric property of a template; the field is fixed at compile time by the
// instantiations in the table at the end. The value is passed on without scaling.
template <FixtureField F>
void FixtureSet(arg::Rounded id, float value) {
  if (FixtureTemplate* t = NeedFixture(id)) Fixture_Set(t, F, value);
}
void FixtureSetGroup(arg::Rounded id, arg::Rounded group) {
  if (FixtureTemplate* t = NeedFixture(id)) Fixture_SetGroup(t, group);
}
void FixtureSetSensor(arg::Rounded id, arg::Flag on) {
  if (FixtureTemplate* t = NeedFixture(id)) Fixture_SetSensor(t, on);
}
// The template and the world, or null after the message.
FixtureTemplate* ShapeTemplate(int32_t id, RoomWorld** w) {
  // The fixture is looked up before the world, so a call wrong in both ways reports just the
  // fixture. When null is returned, `*w` may not have been set here, which is why callers start it
  // at null and test the template first. Shapes need the world because its scale turns their sizes
  // into metres.
  FixtureTemplate* t = NeedFixture(id);
  if (!t) return nullptr;
  *w = NeedWorld();
  return *w ? t : nullptr;
}
void FixtureSetCircle(arg::Rounded id, double radius) {
  RoomWorld* w = nullptr;
  float m[1];
  // Metres runs only once ShapeTemplate has succeeded, so `w` is never null inside it. The other
  // shape setters depend on the same order.
  if (FixtureTemplate* t = ShapeTemplate(id, &w); t && Metres(w, {radius}, m, "physics_fixture_set_circle_shape"))
    Fixture_SetCircle(t, m[0]);
}
void FixtureSetBox(arg::Rounded id, double halfWidth, double halfHeight) {
  RoomWorld* w = nullptr;
  float m[2];
  if (FixtureTemplate* t = ShapeTemplate(id, &w);
      t && Metres(w, {halfWidth, halfHeight}, m, "physics_fixture_set_box_shape"))
    Fixture_SetBox(t, m[0], m[1]);
}
void FixtureSetPolygon(arg::Rounded id) {
  RoomWorld* w = nullptr;
  // Takes no sizes, yet still requires a world. The corners come later, one at a time, through
  // FixtureAddPoint.
  if (FixtureTemplate* t = ShapeTemplate(id, &w)) Fixture_SetPolygon(t);
}
void FixtureSetEdge(arg::Rounded id, double x1, double y1, double x2, double y2) {
  RoomWorld* w = nullptr;
  float m[4];
  if (FixtureTemplate* t = ShapeTemplate(id, &w); t && Metres(w, {x1, y1, x2, y2}, m, "physics_fixture_set_edge_shape"))
    Fixture_SetEdge(t, m[0], m[1], m[2], m[3]);
}
void FixtureAddPoint(arg::Rounded id, double x, double y) {
  RoomWorld* w = nullptr;
  float m[2];
  FixtureTemplate* t = ShapeTemplate(id, &w);
  if (!t || !Metres(w, {x, y}, m, "physics_fixture_add_point")) return;
  // One message covers each reason Fixture_AddPoint can refuse a corner, so it lists the
  // conditions together.
  if (!Fixture_AddPoint(t, m[0], m[1]))
    Physics_Error("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}
int32_t BindTo(CObjInstance* self, int32_t id, int32_t target, double ox, double oy) {
  FixtureTemplate* t = NeedFixture(id);
  if (!t) return -1;
  // Uses the silent lookup because binding has its own message for a missing world.
  RoomWorld* w = CurrentWorld();
  if (!w) {
    Physics_Error("Cannot bind a fixture if no physics world exists for the current room");
    return -1;
  }
  // The offsets are tested but not converted here; RoomWorld_BindFixture gets them as the script
  // gave them. Testing them before the loop means a bad offset binds nothing, instead of failing
  // after some targets are done.
  if (!Physics_Usable(ox, "physics_fixture_bind_ext") || !Physics_Usable(oy, "physics_fixture_bind_ext")) return -1;
  // Each bind overwrites the result, so with three matching instances the caller gets the third
  // one's value. It stays -1 when the target names nobody or is an invalid id.
  int32_t result = -1;
  ForTargets(self, target, "  is not valid.", [&](CObjInstance* i) {
    // A template deleted by nothing here stays valid through the loop.
    result = RoomWorld_BindFixture(w, t, i, float(ox), float(oy));
  });
  return result;
}
int32_t FixtureBind(arg::Self self, arg::Rounded id, arg::Rounded target) { return BindTo(self, id, target, 0, 0); }
int32_t FixtureBindExt(arg::Self self, arg::Rounded id, arg::Rounded target, double ox, double oy) {
  return BindTo(self, id, target, ox, oy);
}
void FixtureDelete(arg::Rounded id) {
  if (!Physics_DeleteFixture(id)) Physics_Error(kNoFixture);
}

// ---- The calling instance's body -----------------------------------------------------------

template <bool Impulse, bool Local>
void Push(arg::Self self, double x, double y, float px, float py) {
  // Handles force and impulse, in world or local form, by template flags: Push<true, true> is the
  // local impulse. The body is looked up before the world, so a failure gives one message. The
  // vector x, y is scaled by Metres, while the point px, py is passed on unscaled, so the two must
  // not be treated alike. The local forms report under the same names as the plain ones.
  InstanceBody* b = NeedBody(self);
  RoomWorld* w = b ? NeedWorld() : nullptr;
  float m[2];
  if (!w || !Metres(w, {x, y}, m, Impulse ? "physics_apply_impulse" : "physics_apply_force")) return;
  if (Impulse) Body_ApplyImpulse(b, m[0], m[1], px, py, Local);
  else Body_ApplyForce(b, m[0], m[1], px, py, Local);
}
void ApplyTorque(arg::Self self, float torque) {
  // The torque goes to the body as given, so this works without asking for a world.
  if (InstanceBody* b = NeedBody(self)) Body_ApplyTorque(b, torque);
}
void MassProperties(arg::Self self, float mass, double cx, double cy, float inertia) {
  InstanceBody* b = NeedBody(self);
  RoomWorld* w = b ? NeedWorld() : nullptr;
  float m[2];
  // Only the centre of mass is a position, so only it is scaled; mass and inertia pass through
  // unchanged.
  if (w && Metres(w, {cx, cy}, m, "physics_mass_properties")) Body_SetMassData(b, mass, m[0], m[1], inertia);
}
void DrawDebug(arg::Self self) {
  // Both lookups are silent, so an instance without a body, or a room without a world, draws
  // nothing and reports nothing.
  InstanceBody* b = Physics_BodyOf(self);
  RoomWorld* w = CurrentWorld();
  // Drawing goes from metres back to pixels, so the scale is inverted: 0.1 becomes 10 pixels per
  // metre.
  if (b && w) Body_DrawDebug(b, 1.0f / RoomWorld_Scale(w));
}
int32_t TestOverlap(arg::Self self, double x, double y, double angle, arg::Rounded target) {
  RoomWorld* w = NeedWorld();
  // A missing world is reported, but a calling instance without a body simply overlaps nothing and
  // gives 0.
  if (!w || !Physics_BodyOf(self)) return 0;
  float m[2];
  if (!Metres(w, {x, y}, m, "physics_test_overlap") || !Physics_Usable(angle, "physics_test_overlap")) return 0;
  // Scripts give degrees and the overlap test takes radians: 90 becomes about 1.5708.
  const float radians = float(angle) * kPi / 180.0f;
  bool hit = false;
  ForTargets(self, target, "physics_test_overlap:   is not valid.", [&](CObjInstance* i) {
    // ForTargets has no way to stop early, so once something is hit the remaining targets are
    // still visited but skip the overlap test.
    if (!hit && Physics_TestOverlap(self, i, m[0], m[1], radians)) hit = true;
  });
  return hit ? 1 : 0;
}
int32_t RemoveFixture(arg::Self self, arg::Rounded target, arg::Rounded fixture) {
  if (!CurrentWorld()) {
    Physics_Error("Cannot bind a fixture if no physics world exists for the current room");
    return -1;
  }
  // Stays -1 when no visited instance has a body. Otherwise it holds 1 or 0 for the last body
  // visited: if the removal succeeds on the first of two bodies and fails on the second, the
  // result is 0. Instances without a body leave it as it was.
  int32_t result = -1;
  ForTargets(self, target, "  is not valid.", [&](CObjInstance* i) {
    if (InstanceBody* b = Physics_BodyOf(i)) result = Body_RemoveFixture(b, fixture) ? 1 : 0;
  });
  return result;
}
template <BodyMaterial M>
double GetMaterial(arg::Self self, arg::Rounded fixture) {
  // Without a body the script gets the message and -1.
  InstanceBody* b = NeedBody(self);
  return b ? Body_GetMaterial(b, fixture, M) : -1;
}
template <BodyMaterial M>
void SetMaterial(arg::Self self, arg::Rounded fixture, float value) {
  if (InstanceBody* b = NeedBody(self)) Body_SetMaterial(b, fixture, M, value);
}

// ---- Joints ----------------------------------------------------------------------------

// -1 self, -2 other, below 100000 the first instance of the object, else the
// instance with that id.
CObjInstance* JointInstance(CObjInstance* self, CObjInstance* other, int32_t which) {
  CObjInstance* i = nullptr;
  if (which == -1) i = self;
  else if (which == -2) i = other;
  else if (which >= 100000) i = g_InstanceIdMap.Find(which);
  else if (const CObject* o = Object_Find(which)) {
    // The loop exists just to take the first item of the range; an object with no instances leaves
    // `i` null and falls through to the message below.
    for (CObjInstance* c : o->AllInstances()) {
      i = c;
      break;
    }
  }
  if (!i) {
    // The fixed text is 25 characters and the longest int32_t takes 11, so with the terminator 37
    // of the 64 bytes are used at most. Check this again if the text grows.
    char text[64];
    std::snprintf(text, sizeof text, "Unable to find instance: %d", which);
    Physics_Error(text);
  }
  return i;
}

// The two bodies and the world, or false after the message.
bool JointBodies(const char* who, CObjInstance* self, CObjInstance* other, int32_t i1, int32_t i2, InstanceBody** a,
                 InstanceBody** b, RoomWorld** w) {
  // The first instance is settled before the second is looked up, so two bad ids give one message,
  // about the first. On these early returns the output pointers are never written.
  CObjInstance* first = JointInstance(self, other, i1);
  if (!first) return false;
  CObjInstance* second = JointInstance(self, other, i2);
  if (!second) return false;
  *a = Physics_BodyOf(first);
  *b = Physics_BodyOf(second);
  *w = CurrentWorld();
  // When something is missing, the absent world is reported ahead of an absent body, even if both
  // are missing.
  if (*a && *b && *w) return true;
  if (*w) Physics_Error(std::string(who) + ": An instance does not have an associated physics representation");
  else Physics_Error(kNoWorld);
  return false;
}

// Unlike a test for non-zero, this treats negative numbers as off: 1 is on, 0 and -1 are off.
bool JointFlag(int32_t v) { return v > 0; }

int32_t JointDistance(arg::Self self, arg::Other other, arg::Rounded i1, arg::Rounded i2, double ax, double ay,
                      double bx, double by, arg::Rounded collide) {
  const char* who = "physics_joint_distance_create";
  InstanceBody *a, *b;
  RoomWorld* w;
  float m[4];
  // `a`, `b` and `w` start uninitialised, so JointBodies has to come first in this condition: the
  // `||` keeps Metres from reading `w` unless it has been filled in. The other joint functions
  // that convert distances rely on this too. Both kinds of failure give -1 in place of a joint id.
  if (!JointBodies(who, self, other, i1, i2, &a, &b, &w) || !Metres(w, {ax, ay, bx, by}, m, who)) return -1;
  return Joint_CreateDistance(w, a, b, m[0], m[1], m[2], m[3], JointFlag(collide));
}
int32_t JointRevolute(arg::Self self, arg::Other other, arg::Rounded i1, arg::Rounded i2, double x, double y,
                      float lower, float upper, arg::Rounded limit, float maxTorque, float speed, arg::Rounded motor,
                      arg::Rounded collide) {
  const char* who = "physics_joint_revolute_create";
  InstanceBody *a, *b;
  RoomWorld* w;
  float m[2];
  if (!JointBodies(who, self, other, i1, i2, &a, &b, &w) || !Metres(w, {x, y}, m, who)) return -1;
  // The angle limits change from degrees to radians here, so -45 becomes about -0.785. The torque
  // and the motor speed are passed on as given.
  return Joint_CreateRevolute(w, a, b, m[0], m[1], lower * kPi / 180.0f, upper * kPi / 180.0f, JointFlag(limit),
                              maxTorque, speed, JointFlag(motor), JointFlag(collide));
}
int32_t JointPrismatic(arg::Self self, arg::Other other, arg::Rounded i1, arg::Rounded i2, double x, double y,
                       float axisX, float axisY, double lower, double upper, arg::Rounded limit, float maxForce,
                       float speed, arg::Rounded motor, arg::Rounded collide) {
  const char* who = "physics_joint_prismatic_create";
  InstanceBody *a, *b;
  RoomWorld* w;
  float m[4];
  // The limits of this joint are distances along the axis, not angles as in the revolute joint, so
  // they are scaled together with the anchor and end up in m[2] and m[3]. The axis components are
  // left unscaled.
  if (!JointBodies(who, self, other, i1, i2, &a, &b, &w) || !Metres(w, {x, y, lower, upper}, m, who)) return -1;
  return Joint_CreatePrismatic(w, a, b, m[0], m[1], axisX, axisY, m[2], m[3], JointFlag(limit), maxForce, speed,
                               JointFlag(motor), JointFlag(collide));
}
int32_t JointPulley(arg::Self self, arg::Other other, arg::Rounded i1, arg::Rounded i2, double g1x, double g1y,
                    double g2x, double g2y, double l1x, double l1y, double l2x, double l2y, float ratio, double max1,
                    double max2, arg::Rounded collide) {
  const char* who = "physics_joint_pulley_create";
  InstanceBody *a, *b;
  RoomWorld* w;
  float m[10];
  // The list order fixes what each slot of `m` means: 0 to 3 are the g points, 4 to 7 the l
  // points, and 8 and 9 the two maximums. The array size, this list and the call below must be
  // changed together. The ratio is no length and stays out of it.
  if (!JointBodies(who, self, other, i1, i2, &a, &b, &w) ||
      !Metres(w, {g1x, g1y, g2x, g2y, l1x, l1y, l2x, l2y, max1, max2}, m, who))
    return -1;
  return Joint_CreatePulley(w, a, b, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], ratio, m[8], m[9],
                            JointFlag(collide));
}
int32_t JointGear(arg::Self self, arg::Other other, arg::Rounded i1, arg::Rounded i2, arg::Rounded j1,
                  arg::Rounded j2, float ratio) {
  const char* who = "physics_joint_gear_create";
  InstanceBody *a, *b;
  RoomWorld* w;
  // Nothing here is a distance, so there is no conversion step; `j1` and `j2` are joint ids and
  // the ratio goes on as it is.
  if (!JointBodies(who, self, other, i1, i2, &a, &b, &w)) return -1;
  return Joint_CreateGear(w, a, b, j1, j2, ratio);
}
// The joint counterpart of NeedFixture, except that it answers with a bool, since the joint
// functions work from the id itself.
bool NeedJoint(int32_t id) {
  if (Joint_Exists(id)) return true;
  Physics_Error("A joint does not exist");
  return false;
}
void JointEnableMotor(arg::Rounded id, arg::Rounded on) {
  if (NeedJoint(id)) Joint_EnableMotor(id, JointFlag(on));
}
// An unknown joint gives 0 after the message, which a script can't tell from a real reading of 0
// by the value alone. `value` selects which quantity is read, and the result is returned without
// unit conversion.
double JointGetValue(arg::Rounded id, arg::Rounded value) { return NeedJoint(id) ? Joint_GetValue(id, value) : 0; }
void JointSetValue(arg::Rounded id, arg::Rounded value, float v) {
  if (NeedJoint(id)) Joint_SetValue(id, value, v);
}
void JointDelete(arg::Rounded id) {
  // The world test comes first, so without a world just that is reported and no deletion is tried.
  if (NeedWorld() && !Joint_Delete(id)) Physics_Error("A joint does not exist");
}

}  // namespace physics_functions_local
}  // namespace

void InitPhysicsFunctions() {
  using namespace physics_functions_local;
  // Connects script names to the functions above. Bind takes the function as a template argument,
  // so a templated one appears once for each instantiation: Push<false, true> is
  // physics_apply_local_force, and GetMaterial has one entry per material property. A new function
  // can't be reached from scripts through this table until it has an entry here, and swapped flags
  // in an entry would compile but run the wrong variant.
  static const NamedBuiltin kEntries[] = {
      Bind<WorldCreate>("physics_world_create"),
      Bind<WorldGravity>("physics_world_gravity"),
      Bind<WorldUpdateSpeed>("physics_world_update_speed"),
      Bind<WorldUpdateIterations>("physics_world_update_iterations"),
      Bind<WorldDrawDebug>("physics_world_draw_debug"),
      Bind<PauseEnable>("physics_pause_enable"),
      Bind<FixtureCreate>("physics_fixture_create"),
      Bind<FixtureSetKinematic>("physics_fixture_set_kinematic"),
      Bind<FixtureSetAwake>("physics_fixture_set_awake"),
      Bind<FixtureSet<FixtureField::kDensity>>("physics_fixture_set_density"),
      Bind<FixtureSet<FixtureField::kRestitution>>("physics_fixture_set_restitution"),
      Bind<FixtureSet<FixtureField::kFriction>>("physics_fixture_set_friction"),
      Bind<FixtureSetGroup>("physics_fixture_set_collision_group"),
      Bind<FixtureSetSensor>("physics_fixture_set_sensor"),
      Bind<FixtureSet<FixtureField::kLinearDamping>>("physics_fixture_set_linear_damping"),
      Bind<FixtureSet<FixtureField::kAngularDamping>>("physics_fixture_set_angular_damping"),
      Bind<FixtureSetCircle>("physics_fixture_set_circle_shape"),
      Bind<FixtureSetBox>("physics_fixture_set_box_shape"),
      Bind<FixtureSetPolygon>("physics_fixture_set_polygon_shape"),
      Bind<FixtureSetEdge>("physics_fixture_set_edge_shape"),
      Bind<FixtureAddPoint>("physics_fixture_add_point"),
      Bind<FixtureBind>("physics_fixture_bind"),
      Bind<FixtureBindExt>("physics_fixture_bind_ext"),
      Bind<FixtureDelete>("physics_fixture_delete"),
      Bind<Push<false, false>>("physics_apply_force"),
      Bind<Push<true, false>>("physics_apply_impulse"),
      Bind<Push<false, true>>("physics_apply_local_force"),
      Bind<Push<true, true>>("physics_apply_local_impulse"),
      Bind<ApplyTorque>("physics_apply_torque"),
      Bind<MassProperties>("physics_mass_properties"),
      Bind<DrawDebug>("physics_draw_debug"),
      Bind<TestOverlap>("physics_test_overlap"),
      Bind<RemoveFixture>("physics_remove_fixture"),
      Bind<GetMaterial<BodyMaterial::kFriction>>("physics_get_friction"),
      Bind<GetMaterial<BodyMaterial::kDensity>>("physics_get_density"),
      Bind<GetMaterial<BodyMaterial::kRestitution>>("physics_get_restitution"),
      Bind<SetMaterial<BodyMaterial::kFriction>>("physics_set_friction"),
      Bind<SetMaterial<BodyMaterial::kDensity>>("physics_set_density"),
      Bind<SetMaterial<BodyMaterial::kRestitution>>("physics_set_restitution"),
      Bind<JointDistance>("physics_joint_distance_create"),
      Bind<JointRevolute>("physics_joint_revolute_create"),
      Bind<JointPrismatic>("physics_joint_prismatic_create"),
      Bind<JointPulley>("physics_joint_pulley_create"),
      Bind<JointGear>("physics_joint_gear_create"),
      Bind<JointEnableMotor>("physics_joint_enable_motor"),
      Bind<JointGetValue>("physics_joint_get_value"),
      Bind<JointSetValue>("physics_joint_set_value"),
      Bind<JointDelete>("physics_joint_delete"),
  };
  // Hands over the whole table at once, so its entries must be complete before this call.
  BuiltinFamily_Register(kEntries);
}
