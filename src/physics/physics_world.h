// The rigid-body worlds of physics rooms, the fixture templates scripts
// build bodies from, and the joints between bodies.
#pragma once
#include <cstdint>
#include <string>

#include "physics/physics_rules.h"

class CGameRoom;
class CObjInstance;
class RoomWorld;
struct FixtureTemplate;

// Installs the instance hooks through which rooms make and drop bodies.
void Physics_InstallHooks();
// Every world, template and joint goes (a new game, or the end).
void Physics_Reset();

// The room's world: the one it has, or one made now from the room's own
// settings (physics flag, gravity, scale). Null when it has none.
RoomWorld* Physics_World(CGameRoom* room);
// Makes the room's world with `scale` metres per pixel, or changes the scale
// of the one it has and resets its update speed to the room speed. False
// (with a message) for a scale the world cannot use.
bool Physics_CreateWorld(CGameRoom* room, float scale);
// Destroys the room's world with every body and joint in it.
void Physics_DestroyWorld(CGameRoom* room);
// The game step's motion in a room with a world: the path pass, the world's
// steps, the write-back and the collision events. False when the room has
// no world (ordinary motion then runs).
bool Physics_StepRoom(CGameRoom* room);

float RoomWorld_Scale(const RoomWorld* w);
void RoomWorld_SetGravity(RoomWorld* w, float x, float y);
void RoomWorld_SetUpdateSpeed(RoomWorld* w, int32_t speed);
void RoomWorld_SetIterations(RoomWorld* w, int32_t iterations);
void RoomWorld_SetPaused(RoomWorld* w, bool paused);
void RoomWorld_DrawDebug(RoomWorld* w, int32_t flags);
int32_t RoomWorld_UpdateSpeed(const RoomWorld* w);
int32_t RoomWorld_Iterations(const RoomWorld* w);
// The number of bodies, for tests.
int32_t RoomWorld_BodyCount(const RoomWorld* w);

// Fixture templates, by id (ids from 1, never reused within a game).
FixtureTemplate* Physics_CreateFixture();
FixtureTemplate* Physics_FindFixture(int32_t id);
bool Physics_DeleteFixture(int32_t id);
int32_t Fixture_Id(const FixtureTemplate* t);
// Shapes in metres.
void Fixture_SetCircle(FixtureTemplate* t, float radius);
void Fixture_SetBox(FixtureTemplate* t, float halfWidth, float halfHeight);
void Fixture_SetEdge(FixtureTemplate* t, float x1, float y1, float x2, float y2);
void Fixture_SetPolygon(FixtureTemplate* t);
// False when the template is no polygon or is full; reports a concave or
// anti-clockwise polygon (the point stays).
bool Fixture_AddPoint(FixtureTemplate* t, float x, float y);
enum class FixtureField { kDensity, kRestitution, kFriction, kLinearDamping, kAngularDamping };
void Fixture_Set(FixtureTemplate* t, FixtureField field, float value);
void Fixture_SetSensor(FixtureTemplate* t, bool on);
void Fixture_SetAwake(FixtureTemplate* t, bool on);
void Fixture_SetKinematic(FixtureTemplate* t);
void Fixture_SetGroup(FixtureTemplate* t, int32_t group);
// Binds the template to the instance in the world: the per-instance fixture
// id, or -1 (with a message) when nothing was bound. The offset, in pixels,
// places the instance origin against a new body's origin.
int32_t RoomWorld_BindFixture(RoomWorld* w, FixtureTemplate* t, CObjInstance* instance, float offsetX,
                              float offsetY);

// The calling instance's body (null without one).
class InstanceBody;
InstanceBody* Physics_BodyOf(CObjInstance* instance);
// Forces and impulses in the world's units; world or local points.
void Body_ApplyForce(InstanceBody* b, float px, float py, float fx, float fy, bool local);
void Body_ApplyImpulse(InstanceBody* b, float px, float py, float ix, float iy, bool local);
void Body_ApplyTorque(InstanceBody* b, float torque);
// False (with a message) when the body cannot take the mass data.
bool Body_SetMassData(InstanceBody* b, float mass, float cx, float cy, float inertia);
enum class BodyMaterial { kFriction, kDensity, kRestitution };
float Body_GetMaterial(InstanceBody* b, int32_t fixture, BodyMaterial what);
void Body_SetMaterial(InstanceBody* b, int32_t fixture, BodyMaterial what, float value);
bool Body_RemoveFixture(InstanceBody* b, int32_t fixture);
void Body_DrawDebug(InstanceBody* b, float factor);
// Whether `self`'s fixtures placed at (x, y) metres turned by `angle`
// radians overlap any fixture of `target`'s body where it is.
bool Physics_TestOverlap(CObjInstance* self, CObjInstance* target, float x, float y, float angle);
int32_t Body_FixtureCount(const InstanceBody* b);

// Joints (lengths in metres, angles in radians). Each gives the new id or
// -1 (with a message) when the world could not take it.
int32_t Joint_CreateDistance(RoomWorld* w, InstanceBody* a, InstanceBody* b, float ax, float ay, float bx, float by,
                             bool collide);
int32_t Joint_CreateRevolute(RoomWorld* w, InstanceBody* a, InstanceBody* b, float x, float y, float lower,
                             float upper, bool limit, float maxTorque, float speed, bool motor, bool collide);
int32_t Joint_CreatePrismatic(RoomWorld* w, InstanceBody* a, InstanceBody* b, float x, float y, float axisX,
                              float axisY, float lower, float upper, bool limit, float maxForce, float speed,
                              bool motor, bool collide);
int32_t Joint_CreatePulley(RoomWorld* w, InstanceBody* a, InstanceBody* b, float g1x, float g1y, float g2x,
                           float g2y, float l1x, float l1y, float l2x, float l2y, float ratio, float max1,
                           float max2, bool collide);
int32_t Joint_CreateGear(RoomWorld* w, InstanceBody* a, InstanceBody* b, int32_t joint1, int32_t joint2,
                         float ratio);
bool Joint_Exists(int32_t id);
bool Joint_Delete(int32_t id);
void Joint_EnableMotor(int32_t id, bool on);
float Joint_GetValue(int32_t id, int32_t value);
void Joint_SetValue(int32_t id, int32_t value, float v);

// A non-fatal runtime error of the physics layer.
void Physics_Error(const std::string& message);
// Whether a script value may reach the world: finite and within
// kPhysicsMaxMagnitude. Reports `what` when not.
bool Physics_Usable(double v, const char* what);
