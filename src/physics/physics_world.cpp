/*
 * Runs one Box2D world per room and ties its bodies to game instances. Physics_World makes a
 * room's world on first use, RoomWorld_BindFixture turns a template into a fixture on the
 * instance's body, and Physics_StepRoom moves path followers, steps the world, writes positions
 * back and then runs the collision events gathered by the contact listener. Worlds, templates and
 * joints live in g_state, the last two under integer ids. The room scale converts the instances'
 * pixels to the world's metres. Bare pointers link bodies, instances, fixture words and joint
 * records, so each record must be dropped together with the object it names.
 */
#include "physics/physics_world.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/dispatch_pattern.h"
#include "core/event_dispatch.h"
#include "core/events.h"
#include "core/instances.h"
#include "core/object_lists.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "draw/draw.h"
#include "draw/primitives.h"
#include "physics/physics.h"
#include "script/console.h"
#include "script/errors.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kDefaultIterations = 10;
// A pair can touch in several sub-steps of one frame; Push keeps this many of its manifolds and
// drops later ones with a console warning.
constexpr int32_t kMaxManifolds = 8;
// Velocity changes past this are refused: the world's single-precision
// solver turns an infinite velocity into NaN positions.
constexpr double kMaxVelocityChange = 1e25;

bool Finite(float v) { return std::isfinite(v); }
// A NaN fails isfinite, so callers can test input with this alone; exactly 1e9 still passes.
bool InRange(double v) { return std::isfinite(v) && std::fabs(v) <= kPhysicsMaxMagnitude; }

// What the engine keeps with every fixture: its 32-bit filter words.
struct FixtureData {
  // Box2D's own b2Filter has 16 category and 16 mask bits, too few for 32 categories, so
  // ContactFilter reads these words instead. Each FixtureData is allocated in
  // RoomWorld_BindFixture and freed through FreeData.
  PhysicsFilter filter;
};
FixtureData* DataOf(b2Fixture* f) { return reinterpret_cast<FixtureData*>(f->GetUserData().pointer); }
// Clearing the pointer makes DataOf return null afterwards, which ContactFilter and RefreshFilters
// both check, so freed words are not read and a second call deletes nothing.
void FreeData(b2Fixture* f) {
  delete DataOf(f);
  f->GetUserData().pointer = 0;
}

CObjInstance* InstanceOf(b2Body* b) { return reinterpret_cast<CObjInstance*>(b->GetUserData().pointer); }

// Two fixtures in either order, for finding a pair's entry in one step.
struct FixturePair {
  const b2Fixture* lo;
  const b2Fixture* hi;
  // std::less gives a total order over unrelated pointers, which a plain < does not promise.
  // Sorting the two makes (a, b) and (b, a) equal and hash alike.
  FixturePair(const b2Fixture* a, const b2Fixture* b)
      : lo(std::less<const b2Fixture*>()(a, b) ? a : b), hi(std::less<const b2Fixture*>()(a, b) ? b : a) {}
  bool operator==(const FixturePair&) const = default;
};
struct FixturePairHash {
  size_t operator()(const FixturePair& p) const {
    return size_t((uint64_t(uintptr_t(p.lo)) * 0x9E3779B97F4A7C15ull) ^ uint64_t(uintptr_t(p.hi)));
  }
};

// Contact data of one fixture pair, copied out during the step because Box2D updates a contact's
// manifold from step to step. The fixture pointers become null through ForgetFixture when a
// fixture goes before its events have run.
struct ContactEntry {
  int32_t count = 0;
  b2Fixture* a = nullptr;
  b2Fixture* b = nullptr;
  b2Manifold manifolds[kMaxManifolds];
  b2WorldManifold world[kMaxManifolds];
};

}  // namespace

// A shape and material built up under an id before binding. Which size fields count depends on
// shape: radius for a circle, the half sizes for a box, points for an edge or polygon.
struct FixtureTemplate {
  enum class Shape { kNone, kCircle, kBox, kEdge, kPolygon };
  int32_t id = 0;
  float linear_damping = 0, angular_damping = 0;
  bool awake = true, kinematic = false;
  Shape shape = Shape::kNone;
  float radius = 0, half_width = 0, half_height = 0;
  std::vector<PhysicsVec> points;  // edge: 2; polygon: up to 8
  float friction = 0.2f, restitution = 0, density = 0;
  bool sensor = false;
  int16_t group = 0;
};

class RoomWorld;

// Ties one game instance to one Box2D body; instance->physics points to it, and deleting it
// destroys the body and its joints. offset_x and offset_y are in pixels from body to instance, in
// the body's frame, and keep the values given with the first fixture.
class InstanceBody final : public CInstancePhysics {
 public:
  InstanceBody(RoomWorld* w, b2Body* body, CObjInstance* instance, int32_t category, float ox, float oy)
      : world(w), body(body), instance(instance), category(category), offset_x(ox), offset_y(oy) {
    previous_x = body->GetPosition().x;
    previous_y = body->GetPosition().y;
  }
  ~InstanceBody() override;
  PhysicsBodyState Body() const override;
  void SetRotation(float degrees) override;
  void SetPosition(float x, float y) override;
  void SetAngularVelocity(float degreesPerSecond) override;
  void SetLinearVelocity(float x, float y) override;
  void SetDamping(float linear, float angular) override;
  void SetFlag(uint32_t flag, bool on) override;

  // Ids count up per body and are not reused, so the id of a removed fixture finds nothing. The
  // fixture is entered only if it is really in the body's list; the id is used up either way.
  int32_t AddFixture(b2Fixture* f) {
    const int32_t id = next_fixture++;
    for (b2Fixture* g = body->GetFixtureList(); g; g = g->GetNext())
      if (g == f) fixtures[id] = f;
    return id;
  }
  b2Fixture* Fixture(int32_t id) const {
    auto it = fixtures.find(id);
    return it == fixtures.end() ? nullptr : it->second;
  }

  RoomWorld* world;
  b2Body* body;
  CObjInstance* instance;
  int32_t category;
  float offset_x, offset_y;
  int32_t next_fixture = 0;
  std::map<int32_t, b2Fixture*> fixtures;
};

namespace {

// Box2D calls this in the middle of a step, when bodies and fixtures may not be made or destroyed.
// It therefore only records contacts; the events run later in RoomWorld::PerformCollisionEvents.
class ContactListener final : public b2ContactListener {
 public:
  explicit ContactListener(RoomWorld* w) : world_(w) {}
  void BeginContact(b2Contact* contact) override;
  void PostSolve(b2Contact* contact, const b2ContactImpulse*) override;

 private:
  RoomWorld* world_;
};

class ContactFilter final : public b2ContactFilter {
 public:
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
    const FixtureData* da = DataOf(a);
    const FixtureData* db = DataOf(b);
    if (!da || !db) return true;
    return Physics_FiltersCollide(da->filter, db->filter);
  }
};

// Bodies going with their fixtures release what the engine kept with them.
class DestructionListener final : public b2DestructionListener {
 public:
  // Nothing is done for joints here, so DeleteJointsOf must run before a body is destroyed, or
  // g_state.joints would keep pointers to freed joints.
  void SayGoodbye(b2Joint*) override {}
  // DestroyBody reports each fixture here, while DestroyFixture does not, which is why
  // Body_RemoveFixture frees the words itself.
  void SayGoodbye(b2Fixture* f) override { FreeData(f); }
};

class DebugRender final : public b2Draw {
 public:
  explicit DebugRender(RoomWorld* w) : world_(w) {}
  void DrawPolygon(const b2Vec2* v, int32 n, const b2Color& c) override;
  void DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& c) override;
  void DrawCircle(const b2Vec2& centre, float radius, const b2Color& c) override;
  void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& c) override;
  void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& c) override;
  void DrawTransform(const b2Transform& xf) override;
  void DrawPoint(const b2Vec2&, float, const b2Color&) override {}

 private:
  float S(float v) const;
  RoomWorld* world_;
};

}  // namespace

// One room's Box2D world with its settings, categories and the contacts waiting for events. The
// listeners are members passed to the world by address, so a RoomWorld must stay where it was
// made; g_state holds it by unique_ptr.
class RoomWorld {
 public:
  RoomWorld(CGameRoom* room, float scale, int32_t updateSpeed)
      : room(room),
        world(b2Vec2(0, 10)),
        scale(scale),
        update_speed(updateSpeed),
        listener(this),
        render(this) {
    world.SetContactListener(&listener);
    world.SetContactFilter(&filter);
    world.SetDestructionListener(&destruction);
    world.SetDebugDraw(&render);
    world.SetAllowSleeping(true);
    world.SetAutoClearForces(true);
  }
  ~RoomWorld();

  void SetGravity(float x, float y) {
    world.SetGravity(b2Vec2(x, y));
    // Sleeping bodies do not feel a gravity change, so they are woken to start falling the new
    // way. Zero gravity gives them no reason to move and leaves them asleep.
    if (x == 0 && y == 0) return;
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext())
      if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
  }
  void Push(b2Contact* contact);
  // Must run before a fixture is destroyed. It clears the pointers in queued contacts and in the
  // one whose events are running, so PerformCollisionEvents and CurrentFor skip the pair instead
  // of reading a freed fixture.
  void ForgetFixture(const b2Fixture* f) {
    for (ContactEntry& e : contacts) {
      if (e.a == f) e.a = nullptr;
      if (e.b == f) e.b = nullptr;
    }
    if (current) {
      if (current->a == f) current->a = nullptr;
      if (current->b == f) current->b = nullptr;
    }
  }
  void Step(int32_t roomSpeed);
  void PathPass();
  void WriteBack();
  void PerformCollisionEvents();
  void RefreshFilters();
  PhysicsFilter FilterOf(int32_t category) const {
    PhysicsFilter f;
    // Category -1 means no collision partners or no slot left. Zero words match no mask, so such a
    // fixture meets others only through a shared positive group.
    if (category < 0) {
      f.category = 0;
      f.mask = 0;
    } else {
      f.category = categories.At(category).bit;
      f.mask = categories.At(category).mask;
    }
    return f;
  }

  CGameRoom* room;
  b2World world;
  float scale;
  int32_t update_speed;
  int32_t iterations = kDefaultIterations;
  bool paused = false;
  PhysicsCategories categories;
  std::vector<ContactEntry> contacts;
  // Where each pair's entry stands in `contacts` during a step: a search
  // along the list for every contact grows with the square of the pile.
  std::unordered_map<FixturePair, size_t, FixturePairHash> contact_index;
  // The contact whose events are running, null outside PerformCollisionEvents; CurrentFor reads it
  // to answer contact queries.
  std::unique_ptr<ContactEntry> current;
  ContactListener listener;
  ContactFilter filter;
  DestructionListener destruction;
  DebugRender render;
};

namespace {

// For joints other than gears uses stays zero, which matches no id because ids start at 1. The
// frequency and damping ratio are kept because Box2D stores only the stiffness and damping worked
// out from them.
struct JointRecord {
  b2Joint* joint = nullptr;
  RoomWorld* world = nullptr;
  // A gear's two joints, whose deletion takes the gear with it.
  int32_t uses[2] = {0, 0};
  // A distance joint's spring as scripts set it.
  float frequency = 0, damping_ratio = 0;
};

// Shared by all functions here. Ids of fixtures and joints come from counters raised before use,
// so the first is 1 and 0 can stand for none.
struct PhysicsState {
  std::unordered_map<const CGameRoom*, std::unique_ptr<RoomWorld>> worlds;
  std::map<int32_t, std::unique_ptr<FixtureTemplate>> fixtures;
  int32_t last_fixture = 0;
  std::map<int32_t, JointRecord> joints;
  int32_t last_joint = 0;
};
PhysicsState g_state;

void DeleteJointsOf(b2Body* body);

}  // namespace

// ---- Errors and checks --------------------------------------------------------------

void Physics_Error(const std::string& message) { Error_ReportRuntime(ErrorSeverity::kError, message.c_str()); }

bool Physics_Usable(double v, const char* what) {
  if (InRange(v)) return true;
  char text[256];
  std::snprintf(text, sizeof text, "%s: the value must be a finite number no larger than 1e9", what);
  Physics_Error(text);
  return false;
}

namespace {

// Splits the polygon into triangles from vertex 0. The unit square gives two halves of 0.5, so 1.
double PolygonArea(const b2PolygonShape& p) {
  double area = 0;
  for (int32 i = 1; i + 1 < p.m_count; ++i) {
    const b2Vec2 a = p.m_vertices[i] - p.m_vertices[0];
    const b2Vec2 b = p.m_vertices[i + 1] - p.m_vertices[0];
    area += (double(a.x) * b.y - double(a.y) * b.x) / 2;
  }
  return area;
}

// Whether the world can compute the shape's mass without asserting.
bool MassComputable(const b2Shape* s) {
  if (s->GetType() != b2Shape::e_polygon) return true;
  const auto* p = static_cast<const b2PolygonShape*>(s);
  return p->m_count >= 3 && PolygonArea(*p) > 1e-5;
}

// Whether the body's mass, recomputed from its fixtures (one of them with a
// new density, or one more fixture), passes the world's checks.
bool MassResetSafe(const b2Body* body, const b2Fixture* changed, float changedDensity, const b2Shape* extra,
                   float extraDensity, bool rotating) {
  // Box2D gives static and kinematic bodies no mass, so their fixtures cannot break the mass
  // checks.
  if (body->GetType() != b2_dynamicBody) return true;
  float mass = 0, inertia = 0;
  b2Vec2 centre(0, 0);
  bool ok = true;
  // Gathers the sums as Box2D's ResetMassData does, skipping fixtures of zero density. centre
  // holds a mass-weighted sum until it is divided by the whole mass below.
  auto add = [&](const b2Shape* s, float density) {
    if (density == 0) return;
    if (!MassComputable(s)) {
      ok = false;
      return;
    }
    b2MassData md;
    s->ComputeMass(&md, density);
    mass += md.mass;
    centre += md.mass * md.center;
    inertia += md.I;
  };
  for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
    add(f->GetShape(), f == changed ? changedDensity : f->GetDensity());
  if (extra) add(extra, extraDensity);
  if (!ok || !Finite(mass) || !Finite(inertia) || !Finite(centre.x) || !Finite(centre.y)) return false;
  if (mass > 0) centre *= 1.0f / mass;
  // Box2D asserts that the inertia about the centre of mass is above 0. Mass 2 centred at (3, 0)
  // with inertia 20 about the origin leaves 20 - 2 * 9 = 2, above the margin of 1e-5 * 20 =
  // 0.0002. A body with fixed rotation skips the check.
  if (inertia > 0 && rotating) {
    const float about = inertia - mass * b2Dot(centre, centre);
    return about > 1e-5f * inertia && about > 0;
  }
  return true;
}

}  // namespace

// ---- Fixture templates ---------------------------------------------------------------

FixtureTemplate* Physics_CreateFixture() {
  auto t = std::make_unique<FixtureTemplate>();
  t->id = ++g_state.last_fixture;
  FixtureTemplate* raw = t.get();
  g_state.fixtures[raw->id] = std::move(t);
  return raw;
}

FixtureTemplate* Physics_FindFixture(int32_t id) {
  auto it = g_state.fixtures.find(id);
  return it == g_state.fixtures.end() ? nullptr : it->second.get();
}

bool Physics_DeleteFixture(int32_t id) { return g_state.fixtures.erase(id) != 0; }

int32_t Fixture_Id(const FixtureTemplate* t) { return t->id; }

namespace {
// Clears the sizes of the former shape but leaves density, friction and the other material fields,
// so a template can change shape and keep its material.
void ResetShape(FixtureTemplate* t, FixtureTemplate::Shape shape) {
  t->shape = shape;
  t->points.clear();
  t->radius = t->half_width = t->half_height = 0;
}
}  // namespace

void Fixture_SetCircle(FixtureTemplate* t, float radius) {
  ResetShape(t, FixtureTemplate::Shape::kCircle);
  t->radius = std::fabs(radius);
}
void Fixture_SetBox(FixtureTemplate* t, float halfWidth, float halfHeight) {
  ResetShape(t, FixtureTemplate::Shape::kBox);
  // A box of negative half size is the same box.
  t->half_width = std::fabs(halfWidth);
  t->half_height = std::fabs(halfHeight);
}
void Fixture_SetEdge(FixtureTemplate* t, float x1, float y1, float x2, float y2) {
  ResetShape(t, FixtureTemplate::Shape::kEdge);
  t->points = {{x1, y1}, {x2, y2}};
}
void Fixture_SetPolygon(FixtureTemplate* t) {
  ResetShape(t, FixtureTemplate::Shape::kPolygon);
  t->points.reserve(kPhysicsMaxPolygonPoints);
}

// Returns false without a message when the shape is not a polygon or already has 8 points. A point
// that makes the outline concave is reported but stays in the list, and MakeShape tests the list
// again at binding.
bool Fixture_AddPoint(FixtureTemplate* t, float x, float y) {
  if (t->shape != FixtureTemplate::Shape::kPolygon || t->points.size() >= size_t(kPhysicsMaxPolygonPoints))
    return false;
  t->points.push_back({x, y});
  if (t->points.size() >= 3 && Physics_PolygonFailure(t->points) >= 0) {
    char text[160];
    std::snprintf(text, sizeof text, "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise",
                  t->id);
    Physics_Error(text);
    return false;
  }
  return true;
}

void Fixture_Set(FixtureTemplate* t, FixtureField field, float value) {
  switch (field) {
    case FixtureField::kDensity: t->density = value; break;
    case FixtureField::kRestitution: t->restitution = value; break;
    case FixtureField::kFriction: t->friction = value; break;
    case FixtureField::kLinearDamping: t->linear_damping = value; break;
    case FixtureField::kAngularDamping: t->angular_damping = value; break;
  }
}
void Fixture_SetSensor(FixtureTemplate* t, bool on) { t->sensor = on; }
void Fixture_SetAwake(FixtureTemplate* t, bool on) { t->awake = on; }
void Fixture_SetKinematic(FixtureTemplate* t) { t->kinematic = true; }
// Clamping keeps the sign, which decides between always and never colliding: 40000 becomes 32767,
// where a plain cast to 16 bits would give -25536.
void Fixture_SetGroup(FixtureTemplate* t, int32_t group) { t->group = int16_t(std::clamp(group, -32768, 32767)); }

// ---- Worlds --------------------------------------------------------------------------

namespace {

float RoomScale(const CGameRoom* room) { return room ? room->pixels_to_metres : 0; }

bool ScaleUsable(float scale) { return std::isfinite(scale) && scale > 0 && scale <= float(kPhysicsMaxMagnitude); }

RoomWorld* MakeWorld(CGameRoom* room, float scale) {
  auto w = std::make_unique<RoomWorld>(room, scale, room->speed);
  RoomWorld* raw = w.get();
  g_state.worlds[room] = std::move(w);
  return raw;
}

void ReportScale(const char* who, float scale) {
  char text[200];
  std::snprintf(text, sizeof text, "%s: a physics world needs a pixels-to-metres scale above 0, not %g", who,
                double(scale));
  Physics_Error(text);
}

}  // namespace

// Finds the room's world, or makes it on first use if the room asks for one. Null means no room,
// no physics flag or an unusable scale.
RoomWorld* Physics_World(CGameRoom* room) {
  if (!room) return nullptr;
  auto it = g_state.worlds.find(room);
  if (it != g_state.worlds.end()) return it->second.get();
  if (!room->physics_world) return nullptr;
  const float scale = RoomScale(room);
  if (!ScaleUsable(scale)) {
    // Said once: the room then plays without a world.
    room->physics_world = false;
    ReportScale("room", scale);
    return nullptr;
  }
  RoomWorld* w = MakeWorld(room, scale);
  const float gx = float(room->gravity_x), gy = float(room->gravity_y);
  // Out-of-range gravity is dropped, leaving the (0, 10) from the RoomWorld constructor.
  if (InRange(gx) && InRange(gy)) w->SetGravity(gx, gy);
  return w;
}

bool Physics_CreateWorld(CGameRoom* room, float scale) {
  if (!ScaleUsable(scale)) {
    ReportScale("physics_world_create", scale);
    return false;
  }
  // Physics_World may itself make the world here from the room's settings. Either way a world
  // already present keeps its bodies where they are in metres and only takes the new scale and
  // update speed.
  if (RoomWorld* w = Physics_World(room)) {
    w->scale = scale;
    w->update_speed = room->speed;
    return true;
  }
  room->physics_world = true;
  room->pixels_to_metres = scale;
  MakeWorld(room, scale);
  return true;
}

void Physics_DestroyWorld(CGameRoom* room) {
  auto it = g_state.worlds.find(room);
  if (it == g_state.worlds.end()) return;
  // Out of the table first: nothing reaches a world on its way out.
  std::unique_ptr<RoomWorld> w = std::move(it->second);
  g_state.worlds.erase(it);
  w.reset();
}

// Leaves the Box2D world empty while the destruction listener, a member declared after it and so
// destroyed before it, can still free each fixture's words. Joint records go too, since they hold
// pointers into this world.
RoomWorld::~RoomWorld() {
  world.SetContactListener(nullptr);
  // Every body goes with its instance's record; joints and gears first.
  std::vector<b2Body*> bodies;
  // Collected first because destroying a body unlinks it from the list being walked.
  for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) bodies.push_back(b);
  for (b2Body* b : bodies) {
    CObjInstance* i = InstanceOf(b);
    // The instance may by now have a body in another world; then only this world's body is
    // destroyed and the instance's record is left alone.
    if (i && i->physics && static_cast<InstanceBody*>(i->physics)->body == b) {
      delete i->physics;
      i->physics = nullptr;
    } else {
      DeleteJointsOf(b);
      world.DestroyBody(b);
    }
  }
  for (auto it = g_state.joints.begin(); it != g_state.joints.end();)
    it = it->second.world == this ? g_state.joints.erase(it) : std::next(it);
}

void Physics_Reset() {
  // The keys are copied because Physics_DestroyWorld erases from the map. Worlds go before the
  // joint table, which their destructors still search.
  std::vector<const CGameRoom*> rooms;
  for (auto& [room, w] : g_state.worlds) rooms.push_back(room);
  for (const CGameRoom* r : rooms) Physics_DestroyWorld(const_cast<CGameRoom*>(r));
  g_state.fixtures.clear();
  g_state.joints.clear();
  g_state.last_fixture = 0;
  g_state.last_joint = 0;
}

float RoomWorld_Scale(const RoomWorld* w) { return w->scale; }
void RoomWorld_SetGravity(RoomWorld* w, float x, float y) { w->SetGravity(x, y); }
void RoomWorld_SetUpdateSpeed(RoomWorld* w, int32_t speed) { w->update_speed = speed; }
void RoomWorld_SetIterations(RoomWorld* w, int32_t iterations) { w->iterations = iterations; }
void RoomWorld_SetPaused(RoomWorld* w, bool paused) { w->paused = paused; }
int32_t RoomWorld_UpdateSpeed(const RoomWorld* w) { return w->update_speed; }
int32_t RoomWorld_Iterations(const RoomWorld* w) { return w->iterations; }
int32_t RoomWorld_BodyCount(const RoomWorld* w) { return w->world.GetBodyCount(); }

// ---- The step ------------------------------------------------------------------------

bool Physics_StepRoom(CGameRoom* room) {
  RoomWorld* w = Physics_World(room);
  if (!w) return false;
  w->Step(room->speed);
  return true;
}

// Moves instances along their paths before the world steps and carries static and kinematic bodies
// with them. Dynamic bodies are left to the solver, so the step's WriteBack puts such an instance
// back where its body is.
void RoomWorld::PathPass() {
  uint64_t snapshot = Dispatch_Snapshot();
  for (CObjInstance* i : room->active) {
    if (!i->IsLive() || i->path_index < 0) continue;
    if (i->AdvancePath() && Dispatch_Eligible(i, snapshot)) Instance_PerformEvent(i, i, kEventOther, 8);
    // Read after the event, which may have bound or destroyed the instance's body.
    auto* p = static_cast<InstanceBody*>(i->physics);
    if (!p || p->world != this || p->body->GetType() == b2_dynamicBody) continue;
    const b2Vec2 at(i->x * scale, i->y * scale);
    if (!InRange(at.x) || !InRange(at.y)) continue;
    p->body->SetTransform(at, p->body->GetAngle());
    p->body->SetAwake(true);
  }
}

void RoomWorld::Step(int32_t roomSpeed) {
  if (roomSpeed <= 0) return;
  // Paths advance even in a paused world; the sub-steps, write-back and collision events do not
  // run.
  PathPass();
  if (paused) return;
  // Records where each body stood, in metres, before the sub-steps, so previous_x and previous_y
  // span the whole frame and not just the last sub-step.
  for (b2Body* b = world.GetBodyList(); b; b = b->GetNext())
    if (CObjInstance* i = InstanceOf(b); i && i->physics) {
      i->physics->previous_x = b->GetPosition().x;
      i->physics->previous_y = b->GetPosition().y;
    }
  const PhysicsSubSteps steps = Physics_SubSteps(update_speed, roomSpeed);
  // A setting of 0 or 1000 becomes 1 or 200 here; the stored value is not changed. It serves as
  // both the velocity and the position iteration count.
  const int32_t its = std::clamp(iterations, 1, kPhysicsMaxIterations);
  for (int32_t k = 0; k < steps.count; ++k) world.Step(steps.Duration(k), its, its);
  // Box2D clears forces after each step it runs; this also drops them when an update speed of 0
  // gave no steps, so they cannot pile up over frames.
  world.ClearForces();
  WriteBack();
  PerformCollisionEvents();
}

void RoomWorld::WriteBack() {
  for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
    CObjInstance* i = InstanceOf(b);
    if (!i || !i->physics) continue;
    const auto* p = static_cast<const InstanceBody*>(i->physics);
    // The offset is in pixels and turns with the body: a body at 9 m with scale 0.1, angle 0 and
    // offset 10 puts the instance at 9 / 0.1 + 10 = 100.
    const PhysicsVec at =
        Physics_InstancePosition(b->GetPosition().x, b->GetPosition().y, b->GetAngle(), p->offset_x, p->offset_y, scale);
    i->SetPosition(at.x, at.y);
    i->SetImageAngle(Physics_ImageAngle(b->GetAngle()));
    i->bbox_dirty = true;
  }
}

// ---- Contacts ------------------------------------------------------------------------

void ContactListener::BeginContact(b2Contact* contact) {
  // Sensors are not solved, so PostSolve does not come for them and their contact is taken when it
  // begins. Solid pairs are left to PostSolve; pushing them here too would record the first touch
  // twice.
  if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world_->Push(contact);
}
// Called each time a touching pair is solved, so a pair that stays in touch can add a manifold to
// its entry in every sub-step.
void ContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { world_->Push(contact); }

void RoomWorld::Push(b2Contact* contact) {
  b2WorldManifold wm;
  contact->GetWorldManifold(&wm);
  b2Fixture* fa = contact->GetFixtureA();
  b2Fixture* fb = contact->GetFixtureB();
  const FixturePair key(fa, fb);
  // contacts.size() is the index the new entry will get from emplace_back below. Indices are
  // stored rather than pointers because the vector moves its entries as it grows.
  const auto [at, fresh] = contact_index.try_emplace(key, contacts.size());
  if (!fresh) {
    ContactEntry& e = contacts[at->second];
    // An entry whose fixture has gone since matches nothing.
    if (FixturePair(e.a, e.b) == key) {
      if (e.count >= kMaxManifolds) {
        g_DebugConsole->Output("WARNING: Too many manifolds in collision\n");
        return;
      }
      e.manifolds[e.count] = *contact->GetManifold();
      e.world[e.count] = wm;
      ++e.count;
      return;
    }
    // Points the key at the new entry, so later contacts of this pair do not meet the stale one
    // again.
    at->second = contacts.size();
  }
  ContactEntry& e = contacts.emplace_back();
  e.count = 1;
  e.a = fa;
  e.b = fb;
  e.manifolds[0] = *contact->GetManifold();
  e.world[0] = wm;
}

// Runs the collision events of both instances for the recorded pairs, newest first. An event may
// destroy fixtures, bodies or this world, so the state is checked again after each one.
void RoomWorld::PerformCollisionEvents() {
  RoomWorld* self = this;
  CGameRoom* key = room;
  // A world destroyed by an event has left the table with its room.
  auto alive = [self, key] {
    auto it = g_state.worlds.find(key);
    return it != g_state.worlds.end() && it->second.get() == self;
  };
  // Its indices would go wrong once pop_back starts to shorten the list.
  contact_index.clear();
  while (!contacts.empty()) {
    // One entry's room for the whole drain; only the manifolds in use are
    // copied (an entry has room for eight).
    if (!current) current = std::make_unique<ContactEntry>();
    const ContactEntry& next = contacts.back();
    current->count = next.count;
    current->a = next.a;
    current->b = next.b;
    std::copy_n(next.manifolds, next.count, current->manifolds);
    std::copy_n(next.world, next.count, current->world);
    // Taken off before the events, which may remove fixtures and so walk the list through
    // ForgetFixture; the copy in current stays readable for contact queries.
    contacts.pop_back();
    const ContactEntry& e = *current;
    if (!e.a || !e.b) continue;
    CObjInstance* a = InstanceOf(e.a->GetBody());
    CObjInstance* b = InstanceOf(e.b->GetBody());
    if (!a || !b) continue;
    // Each instance gets the event filed under the other's object index, with the other passed as
    // the second instance.
    if (a->IsLive()) Instance_PerformEvent(a, b, kEventCollision, b->object_index);
    if (!alive()) return;
    // The first event may have removed either fixture (and so its body).
    if (current->a && current->b && b->IsLive()) Instance_PerformEvent(b, a, kEventCollision, a->object_index);
    if (!alive()) return;
  }
  current.reset();
}

namespace {

// Looks the world up without making one. An instance gets the contact only if it is one of the two
// in the running collision event; others get null.
const ContactEntry* CurrentFor(CGameRoom* room, CObjInstance* instance) {
  auto it = g_state.worlds.find(room);
  if (it == g_state.worlds.end() || !instance) return nullptr;
  const ContactEntry* e = it->second->current.get();
  if (!e || !e->a || !e->b) return nullptr;
  if (InstanceOf(e->a->GetBody()) != instance && InstanceOf(e->b->GetBody()) != instance) return nullptr;
  return e;
}

int32_t ContactPointCount(CGameRoom* room, CObjInstance* instance) {
  const ContactEntry* e = CurrentFor(room, instance);
  if (!e) return 0;
  int32_t n = 0;
  for (int32_t m = 0; m < e->count; ++m) n += e->manifolds[m].pointCount;
  return n;
}

// Numbers the points across the manifolds in order: with two points in each, n = 3 is point 1 of
// the second manifold. Points come back in pixels; the normal is a direction shared by the points
// of its manifold and is not scaled.
bool ContactPoint(CGameRoom* room, CObjInstance* instance, int32_t n, float* x, float* y, bool normal) {
  const ContactEntry* e = CurrentFor(room, instance);
  if (!e || n < 0) return false;
  const float scale = g_state.worlds[room]->scale;
  int32_t first = 0;
  for (int32_t m = 0; m < e->count; ++m) {
    const int32_t count = e->manifolds[m].pointCount;
    if (n < first + count) {
      if (normal) {
        *x = e->world[m].normal.x;
        *y = e->world[m].normal.y;
      } else {
        *x = e->world[m].points[n - first].x / scale;
        *y = e->world[m].points[n - first].y / scale;
      }
      return true;
    }
    first += count;
  }
  return false;
}

}  // namespace

// ---- Categories and binding ----------------------------------------------------------

namespace {

// Gives PhysicsCategories its view of the object tables. A pair counts for either side, and the
// else keeps an object paired with itself from being visited twice for one pair.
const PhysicsCategories::Objects& GameObjects() {
  static const PhysicsCategories::Objects objects{
      [](int32_t o, std::function<void(int32_t)> fn) {
        for (const CollisionPair& p : ObjectLists_CollisionPairs()) {
          if (p.a == o && p.b != -1) fn(p.b);
          else if (p.b == o && p.a != -1) fn(p.a);
        }
      },
      [](int32_t o) {
        const CObject* obj = Object_Find(o);
        return obj && obj->Parent() ? obj->Parent()->index : -1;
      }};
  return objects;
}

std::string ObjectName(const CObjInstance* i) {
  const CObject* o = Object_Find(i->object_index);
  return o ? o->Name() : std::string("<undefined>");
}

// The template's shape as the world takes it, or false (with a message).
bool MakeShape(const FixtureTemplate* t, const CObjInstance* instance, b2CircleShape* circle, b2PolygonShape* polygon,
               b2EdgeShape* edge, const b2Shape** out) {
  // The shape is built in one of the caller's objects and out points to it, so those must outlive
  // the use of out; CreateFixture makes its own copy. A break leaves the switch for the
  // out-of-range message at the end.
  char text[320];
  switch (t->shape) {
    case FixtureTemplate::Shape::kNone:
      std::snprintf(text, sizeof text, "No fixture shape data present for %s\n", ObjectName(instance).c_str());
      Physics_Error(text);
      return false;
    case FixtureTemplate::Shape::kCircle:
      if (!InRange(t->radius)) break;
      circle->m_radius = t->radius;
      *out = circle;
      return true;
    case FixtureTemplate::Shape::kBox:
      if (!InRange(t->half_width) || !InRange(t->half_height)) break;
      // A box without density needs no mass and may be flat. With density, half sizes of 0.001
      // give 4e-6 and are refused, while 0.002 gives 1.6e-5 and passes.
      if (t->density > 0 && !(double(t->half_width) * t->half_height * 4 > 1e-5)) {
        std::snprintf(text, sizeof text, "The box shape of fixture %d has no area and cannot have a density (%s)",
                      t->id, ObjectName(instance).c_str());
        Physics_Error(text);
        return false;
      }
      polygon->SetAsBox(t->half_width, t->half_height);
      *out = polygon;
      return true;
    case FixtureTemplate::Shape::kEdge: {
      const PhysicsVec& a = t->points[0];
      const PhysicsVec& b = t->points[1];
      if (!InRange(a.x) || !InRange(a.y) || !InRange(b.x) || !InRange(b.y)) break;
      const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
      // Compared as squares: an edge must be longer than Box2D's linear slop, which also turns
      // away two equal points.
      if (!(dx * dx + dy * dy > double(b2_linearSlop) * b2_linearSlop)) {
        std::snprintf(text, sizeof text, "The edge shape of fixture %d is too short for %s", t->id,
                      ObjectName(instance).c_str());
        Physics_Error(text);
        return false;
      }
      edge->SetTwoSided(b2Vec2(a.x, a.y), b2Vec2(b.x, b.y));
      *out = edge;
      return true;
    }
    case FixtureTemplate::Shape::kPolygon: {
      if (t->points.size() < 3) {
        std::snprintf(text, sizeof text, "Too few vertices in polygon shape fixture for %s",
                      ObjectName(instance).c_str());
        Physics_Error(text);
        return false;
      }
      if (Physics_PolygonFailure(t->points) >= 0 || !Physics_PolygonUsable(t->points)) {
        std::snprintf(text, sizeof text,
                      "The polygon shape of fixture %d is too small, concave or ordered anti-clockwise for %s",
                      t->id, ObjectName(instance).c_str());
        Physics_Error(text);
        return false;
      }
      b2Vec2 v[kPhysicsMaxPolygonPoints];
      for (size_t k = 0; k < t->points.size(); ++k) v[k].Set(t->points[k].x, t->points[k].y);
      polygon->Set(v, int32(t->points.size()));
      *out = polygon;
      return true;
    }
  }
  std::snprintf(text, sizeof text, "The shape of fixture %d is out of range for %s", t->id,
                ObjectName(instance).c_str());
  Physics_Error(text);
  return false;
}

}  // namespace

// Assign can add bits to the slots of partners whose bodies already exist, so each successful bind
// ends by copying the current words to the bodies that have a category. The group belongs to the
// fixture and is left as it is.
void RoomWorld::RefreshFilters() {
  for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
    CObjInstance* i = InstanceOf(b);
    if (!i || !i->physics) continue;
    const auto* p = static_cast<const InstanceBody*>(i->physics);
    if (p->category < 0) continue;
    const PhysicsFilter words = FilterOf(p->category);
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
      FixtureData* d = DataOf(f);
      if (!d || (d->filter.category == words.category && d->filter.mask == words.mask)) continue;
      d->filter.category = words.category;
      d->filter.mask = words.mask;
      // Box2D keeps a contact's earlier filter answer until it is told to ask again.
      f->Refilter();
    }
  }
}

// Binds a template to an instance: the first fixture also makes the body, later ones join it. The
// checks come before CreateFixture, because Box2D asserts on mass data it cannot use. Returns the
// fixture's id within its body, or -1 after a message.
int32_t RoomWorld_BindFixture(RoomWorld* w, FixtureTemplate* t, CObjInstance* instance, float offsetX,
                              float offsetY) {
  b2CircleShape circle;
  b2PolygonShape polygon;
  b2EdgeShape edge;
  const b2Shape* shape = nullptr;
  if (!MakeShape(t, instance, &circle, &polygon, &edge, &shape)) return -1;
  if (!InRange(t->density) || t->density < 0 || !InRange(t->friction) || !InRange(t->restitution) ||
      !InRange(t->linear_damping) || t->linear_damping < 0 || !InRange(t->angular_damping) ||
      t->angular_damping < 0) {
    char text[200];
    std::snprintf(text, sizeof text, "The material of fixture %d is out of range (density and damping must be 0 or more)",
                  t->id);
    Physics_Error(text);
    return -1;
  }
  bool full = false;
  const int32_t category = w->categories.Assign(instance->object_index, GameObjects(), &full);
  // A full table is reported but does not stop the bind: category stays -1 and the fixture gets
  // zero words.
  if (full) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                  "collision overheads where possible.",
                  ObjectName(instance).c_str());
    Physics_Error(text);
  }
  b2FixtureDef def;
  def.shape = shape;
  def.friction = t->friction;
  def.restitution = t->restitution;
  def.density = t->density;
  def.isSensor = t->sensor;
  PhysicsFilter words = w->FilterOf(category);
  words.group = t->group;

  auto* existing = static_cast<InstanceBody*>(instance->physics);
  if (existing && existing->world != w) {
    // A body left in another room's world: the instance's body is now here.
    delete existing;
    instance->physics = nullptr;
    existing = nullptr;
  }
  // Only the template's shape, material, sensor flag and group matter from here on; body type,
  // damping, awake state and offset were settled by the body's first fixture.
  if (existing) {
    if (int32_t(existing->fixtures.size()) >= kPhysicsMaxFixturesPerBody) {
      Physics_Error("A physics body may hold at most 1024 fixtures");
      return -1;
    }
    if (!MassResetSafe(existing->body, nullptr, 0, shape, def.density, !existing->body->IsFixedRotation())) {
      Physics_Error("The fixture would give its body mass data the physics world cannot use");
      return -1;
    }
    // Allocated only after the last check, so a refused fixture leaves nothing to free.
    def.userData.pointer = reinterpret_cast<uintptr_t>(new FixtureData{words});
    b2Fixture* f = existing->body->CreateFixture(&def);
    const int32_t id = existing->AddFixture(f);
    w->RefreshFilters();
    return id;
  }

  b2BodyDef bd;
  // Density decides first: a template with density above 0 makes a dynamic body even if it is
  // marked kinematic.
  bd.type = t->density > 0 ? b2_dynamicBody : t->kinematic ? b2_kinematicBody : b2_staticBody;
  // Image angles turn the other way from the body's angle, as in Physics_ImageAngle: 90 degrees
  // becomes -1.5708 radians.
  const float angle = -instance->image_angle * kPi / 180.0f;
  const float c = std::cos(angle), s = std::sin(angle);
  const float rx = offsetX * c - offsetY * s, ry = offsetX * s + offsetY * c;
  // Undoes what Physics_InstancePosition adds, so write-back returns the instance to its place: x
  // = 100 with offset 10, no turn and scale 0.1 puts the body at 9 m.
  bd.position.Set((instance->x - rx) * w->scale, (instance->y - ry) * w->scale);
  bd.angle = angle;
  if (!InRange(bd.position.x) || !InRange(bd.position.y) || !InRange(bd.angle)) {
    Physics_Error("The instance's position is out of the physics world's range: " + ObjectName(instance));
    return -1;
  }
  bd.linearDamping = t->linear_damping;
  bd.angularDamping = t->angular_damping;
  bd.awake = t->awake;
  bd.allowSleep = true;
  bd.userData.pointer = reinterpret_cast<uintptr_t>(instance);
  b2Body* body = w->world.CreateBody(&bd);
  if (!MassResetSafe(body, nullptr, 0, shape, def.density, true)) {
    w->world.DestroyBody(body);
    Physics_Error("The fixture would give its body mass data the physics world cannot use");
    return -1;
  }
  def.userData.pointer = reinterpret_cast<uintptr_t>(new FixtureData{words});
  b2Fixture* f = body->CreateFixture(&def);
  auto* p = new InstanceBody(w, body, instance, category, offsetX, offsetY);
  instance->physics = p;
  const int32_t id = p->AddFixture(f);
  w->RefreshFilters();
  return id;
}

// ---- Instance bodies -----------------------------------------------------------------

InstanceBody::~InstanceBody() {
  // The order matters: joint records are dropped while the joints still exist, then the fixtures
  // are forgotten while the list can still be walked, and the body goes last.
  DeleteJointsOf(body);
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) world->ForgetFixture(f);
  // The world's destruction listener frees each fixture's words.
  world->world.DestroyBody(body);
  if (instance && instance->physics == this) instance->physics = nullptr;
}

PhysicsBodyState InstanceBody::Body() const {
  PhysicsBodyState s;
  s.type = int32_t(body->GetType());
  s.angle = body->GetAngle();
  s.x = body->GetPosition().x;
  s.y = body->GetPosition().y;
  s.vx = body->GetLinearVelocity().x;
  s.vy = body->GetLinearVelocity().y;
  s.angular_velocity = body->GetAngularVelocity();
  s.linear_damping = body->GetLinearDamping();
  s.angular_damping = body->GetAngularDamping();
  if (body->IsAwake()) s.flags |= kBodyAwake;
  if (body->IsBullet()) s.flags |= kBodyBullet;
  if (body->IsFixedRotation()) s.flags |= kBodyFixedRotation;
  if (body->IsEnabled()) s.flags |= kBodyActive;
  s.mass = body->GetMass();
  s.local_cx = body->GetLocalCenter().x;
  s.local_cy = body->GetLocalCenter().y;
  // The world gives the inertia about the body origin.
  s.inertia = body->GetInertia() - s.mass * (s.local_cx * s.local_cx + s.local_cy * s.local_cy);
  s.world_cx = body->GetWorldCenter().x;
  s.world_cy = body->GetWorldCenter().y;
  return s;
}

namespace {
void Wake(b2Body* b) { b->SetAwake(true); }
}  // namespace

// Degrees here turn the same way as the body's radians, without the sign change used for image
// angles; 90 becomes 1.5708. The range test is made on the converted value.
void InstanceBody::SetRotation(float degrees) {
  const float a = degrees * kPi / 180.0f;
  if (!Physics_Usable(a, "phy_rotation")) return;
  body->SetTransform(body->GetPosition(), a);
  Wake(body);
}

void InstanceBody::SetPosition(float x, float y) {
  if (!Physics_Usable(x, "phy_position_x") || !Physics_Usable(y, "phy_position_y")) return;
  body->SetTransform(b2Vec2(x, y), body->GetAngle());
  Wake(body);
}

void InstanceBody::SetAngularVelocity(float degreesPerSecond) {
  const float w = degreesPerSecond * kPi / 180.0f;
  if (!Physics_Usable(w, "phy_angular_velocity")) return;
  if (body->GetType() != b2_staticBody) body->SetAngularVelocity(w);
  Wake(body);
}

void InstanceBody::SetLinearVelocity(float x, float y) {
  if (!Physics_Usable(x, "phy_linear_velocity") || !Physics_Usable(y, "phy_linear_velocity")) return;
  // A static body cannot have a velocity, so a non-zero one first turns it kinematic. A zero
  // velocity leaves it static.
  if ((x != 0 || y != 0) && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
  if (body->GetType() != b2_staticBody) body->SetLinearVelocity(b2Vec2(x, y));
  Wake(body);
}

void InstanceBody::SetDamping(float linear, float angular) {
  if (!Physics_Usable(linear, "phy_linear_damping") || !Physics_Usable(angular, "phy_angular_damping")) return;
  if (linear < 0 || angular < 0) {
    Physics_Error("phy_linear_damping, phy_angular_damping: damping must be 0 or more");
    return;
  }
  body->SetLinearDamping(linear);
  body->SetAngularDamping(angular);
  Wake(body);
}

void InstanceBody::SetFlag(uint32_t flag, bool on) {
  switch (flag) {
    case kBodyBullet: body->SetBullet(on); break;
    // Releasing a fixed rotation brings the inertia check back, hence !on as the rotating
    // argument.
    case kBodyFixedRotation:
      // Either way the world recomputes the mass from the fixtures.
      if (!MassResetSafe(body, nullptr, 0, nullptr, 0, !on)) {
        Physics_Error("phy_fixed_rotation: the body's fixtures give mass data the physics world cannot use");
        return;
      }
      body->SetFixedRotation(on);
      break;
    case kBodyActive: body->SetEnabled(on); break;
    default: break;
  }
  Wake(body);
}

InstanceBody* Physics_BodyOf(CObjInstance* instance) {
  return instance ? static_cast<InstanceBody*>(instance->physics) : nullptr;
}

int32_t Body_FixtureCount(const InstanceBody* b) { return int32_t(b->fixtures.size()); }

namespace {

b2Vec2 Point(InstanceBody* b, float x, float y, bool local) {
  return local ? b->body->GetWorldPoint(b2Vec2(x, y)) : b2Vec2(x, y);
}
b2Vec2 Direction(InstanceBody* b, float x, float y, bool local) {
  return local ? b->body->GetWorldVector(b2Vec2(x, y)) : b2Vec2(x, y);
}

// Whether a change of velocity by `amount` (per unit mass and inertia) and
// `spin` stays within what the world's solver can carry.
bool VelocityChangeFits(const b2Body* body, double amount, double spin) {
  const b2MassData md = [&] {
    b2MassData m;
    body->GetMassData(&m);
    return m;
  }();
  // Zero stands for a part the push cannot change. A push of 1e9 on a mass of 1e-17 would change
  // the speed by 1e26 and is refused; on 1e-15 it gives 1e24 and passes.
  const double invMass = md.mass > 0 ? 1.0 / md.mass : 0;
  const double about = double(body->GetInertia()) - double(md.mass) * b2Dot(md.center, md.center);
  const double invI = about > 0 ? 1.0 / about : 0;
  const double dv = amount * invMass, dw = spin * invI;
  return std::isfinite(dv) && std::isfinite(dw) && dv <= kMaxVelocityChange && dw <= kMaxVelocityChange;
}

bool PushUsable(InstanceBody* b, const b2Vec2& point, const b2Vec2& push, const char* what) {
  // The callers have tested the raw input; this tests the values after Point and Direction, since
  // adding the body's position can carry a local point out of range.
  if (!InRange(point.x) || !InRange(point.y) || !InRange(push.x) || !InRange(push.y)) {
    Physics_Usable(NAN, what);
    return false;
  }
  const b2Vec2 arm = point - b->body->GetWorldCenter();
  // The turning part of the push: an arm of (2, 0) and a push of (0, 3) give a spin of 6.
  const double spin = std::fabs(double(arm.x) * push.y - double(arm.y) * push.x);
  if (!VelocityChangeFits(b->body, std::hypot(double(push.x), double(push.y)), spin)) {
    Physics_Error(std::string(what) + ": the push is too large for the body's mass");
    return false;
  }
  return true;
}

}  // namespace

// Does nothing for static and kinematic bodies. The input is tested before Point and Direction
// convert it, and PushUsable tests the result. Box2D sums the force until the next step, whereas
// Body_ApplyImpulse changes the velocity at once.
void Body_ApplyForce(InstanceBody* b, float px, float py, float fx, float fy, bool local) {
  if (b->body->GetType() != b2_dynamicBody) return;
  const char* what = local ? "physics_apply_local_force" : "physics_apply_force";
  if (!InRange(px) || !InRange(py) || !InRange(fx) || !InRange(fy)) {
    Physics_Usable(NAN, what);
    return;
  }
  const b2Vec2 point = Point(b, px, py, local), force = Direction(b, fx, fy, local);
  if (!PushUsable(b, point, force, what)) return;
  b->body->ApplyForce(force, point, true);
}

void Body_ApplyImpulse(InstanceBody* b, float px, float py, float ix, float iy, bool local) {
  if (b->body->GetType() != b2_dynamicBody) return;
  const char* what = local ? "physics_apply_local_impulse" : "physics_apply_impulse";
  if (!InRange(px) || !InRange(py) || !InRange(ix) || !InRange(iy)) {
    Physics_Usable(NAN, what);
    return;
  }
  const b2Vec2 point = Point(b, px, py, local), impulse = Direction(b, ix, iy, local);
  if (!PushUsable(b, point, impulse, what)) return;
  b->body->ApplyLinearImpulse(impulse, point, true);
}

void Body_ApplyTorque(InstanceBody* b, float torque) {
  if (b->body->GetType() != b2_dynamicBody) return;
  if (!Physics_Usable(torque, "physics_apply_torque")) return;
  if (!VelocityChangeFits(b->body, 0, std::fabs(double(torque)))) {
    Physics_Error("physics_apply_torque: the torque is too large for the body's inertia");
    return;
  }
  b->body->ApplyTorque(torque, true);
}

bool Body_SetMassData(InstanceBody* b, float mass, float cx, float cy, float inertia) {
  if (!InRange(mass) || !InRange(cx) || !InRange(cy) || !InRange(inertia)) {
    Physics_Usable(NAN, "physics_mass_properties");
    return false;
  }
  if (b->body->GetType() != b2_dynamicBody) return true;  // the world ignores it
  // Box2D replaces a mass of 0 or below with 1, so the inertia check must use that value as well.
  const double m = mass > 0 ? mass : 1;
  const double about = double(inertia) - m * (double(cx) * cx + double(cy) * cy);
  if (inertia > 0 && !b->body->IsFixedRotation() && !(about > 1e-5 * inertia)) {
    Physics_Error("physics_mass_properties: the inertia must exceed the mass times the squared distance of the centre");
    return false;
  }
  b2MassData md;
  md.mass = mass;
  md.center.Set(cx, cy);
  md.I = inertia;
  // These values hold until Box2D next recomputes the mass from the fixtures, as a density change
  // or fixture removal makes it do.
  b->body->SetMassData(&md);
  return true;
}

float Body_GetMaterial(InstanceBody* b, int32_t fixture, BodyMaterial what) {
  const b2Fixture* f = b->Fixture(fixture);
  if (!f) return 0;
  switch (what) {
    case BodyMaterial::kFriction: return f->GetFriction();
    case BodyMaterial::kDensity: return f->GetDensity();
    case BodyMaterial::kRestitution: return f->GetRestitution();
  }
  return 0;
}

// Unknown fixture ids are ignored. Box2D mixes friction and restitution into a contact when it is
// made, so contacts that already exist keep the old values.
void Body_SetMaterial(InstanceBody* b, int32_t fixture, BodyMaterial what, float value) {
  b2Fixture* f = b->Fixture(fixture);
  if (!f) return;
  switch (what) {
    case BodyMaterial::kFriction:
      if (Physics_Usable(value, "physics_set_friction")) f->SetFriction(value);
      break;
    case BodyMaterial::kRestitution:
      if (Physics_Usable(value, "physics_set_restitution")) f->SetRestitution(value);
      break;
    case BodyMaterial::kDensity:
      if (!(InRange(value) && value >= 0)) {
        Physics_Error("physics_set_density: the density must be a finite number of 0 or more");
        return;
      }
      if (!MassResetSafe(b->body, f, value, nullptr, 0, !b->body->IsFixedRotation())) {
        Physics_Error("physics_set_density: the density would give the body mass data the physics world cannot use");
        return;
      }
      f->SetDensity(value);
      // SetDensity alone does not touch the body's mass.
      b->body->ResetMassData();
      break;
  }
}

bool Body_RemoveFixture(InstanceBody* b, int32_t fixture) {
  b2Fixture* f = b->Fixture(fixture);
  if (!f) return false;
  // The rest of the body must keep a mass the world can use: as if this
  // fixture had no density.
  if (!MassResetSafe(b->body, f, 0, nullptr, 0, !b->body->IsFixedRotation())) {
    Physics_Error("physics_remove_fixture: the rest of the body would have mass data the physics world cannot use");
    return false;
  }
  // Forgetting the fixture and freeing its words both need f to be still alive or at least
  // unreused, so they come before DestroyFixture.
  b->world->ForgetFixture(f);
  FreeData(f);
  b->body->DestroyFixture(f);
  b->fixtures.erase(fixture);
  return true;
}

bool Physics_TestOverlap(CObjInstance* self, CObjInstance* target, float x, float y, float angle) {
  InstanceBody* a = Physics_BodyOf(self);
  InstanceBody* b = Physics_BodyOf(target);
  if (!a || !b) return false;
  if (!InRange(x) || !InRange(y) || !InRange(angle)) {
    Physics_Usable(NAN, "physics_test_overlap");
    return false;
  }
  // Tests self as if it stood at x, y (metres) and angle (radians) without moving its body; target
  // is taken where it is. Child index 0 is enough because circles, boxes, edges and polygons have
  // a single child each.
  const b2Transform xa(b2Vec2(x, y), b2Rot(angle));
  const b2Transform& xb = b->body->GetTransform();
  for (b2Fixture* fa = a->body->GetFixtureList(); fa; fa = fa->GetNext())
    for (b2Fixture* fb = b->body->GetFixtureList(); fb; fb = fb->GetNext())
      if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, xa, xb)) return true;
  return false;
}

// ---- Debug drawing -------------------------------------------------------------------

namespace {
void Colour(const b2Color& c) { Draw_SetColour(Physics_DebugColour(c.r, c.g, c.b)); }
}  // namespace

float DebugRender::S(float v) const { return v / world_->scale; }

void DebugRender::DrawPolygon(const b2Vec2* v, int32 n, const b2Color& c) {
  Colour(c);
  for (int32 i = 0; i < n; ++i) {
    const b2Vec2& a = v[i];
    const b2Vec2& b = v[(i + 1) % n];
    Draw_Line(S(a.x), S(a.y), S(b.x), S(b.y));
  }
}
void DebugRender::DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& c) {
  Colour(c);
  // A fan from v[0]: four points give the triangles 0-1-2 and 0-2-3, which covers a convex
  // polygon.
  for (int32 i = 1; i + 1 < n; ++i)
    Draw_Triangle(S(v[0].x), S(v[0].y), S(v[i].x), S(v[i].y), S(v[i + 1].x), S(v[i + 1].y), false);
}
void DebugRender::DrawCircle(const b2Vec2& centre, float radius, const b2Color& c) {
  Colour(c);
  Draw_Ellipse(S(centre.x - radius), S(centre.y - radius), S(centre.x + radius), S(centre.y + radius), true);
}
void DebugRender::DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& c) {
  Colour(c);
  Draw_Ellipse(S(centre.x - radius), S(centre.y - radius), S(centre.x + radius), S(centre.y + radius), false);
}
void DebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& c) {
  Colour(c);
  Draw_Line(S(p1.x), S(p1.y), S(p2.x), S(p2.y));
}
void DebugRender::DrawTransform(const b2Transform& xf) {
  const b2Vec2 p = xf.p;
  const b2Vec2 ex = p + 0.4f * xf.q.GetXAxis();
  const b2Vec2 ey = p + 0.4f * xf.q.GetYAxis();
  Draw_SetColour(255);
  Draw_Line(S(p.x), S(p.y), S(ex.x), S(ex.y));
  Draw_SetColour(0xFF0000);
  Draw_Line(S(p.x), S(p.y), S(ey.x), S(ey.y));
}

void RoomWorld_DrawDebug(RoomWorld* w, int32_t flags) {
  uint32 f = 0;
  // The bits are translated one by one because Box2D numbers them differently: 5 gives shapes and
  // centres of mass. Other bits are ignored.
  if (flags & 1) f |= b2Draw::e_shapeBit;
  if (flags & 2) f |= b2Draw::e_jointBit;
  if (flags & 4) f |= b2Draw::e_centerOfMassBit;
  if (flags & 8) f |= b2Draw::e_aabbBit;
  if (flags & 64) f |= b2Draw::e_pairBit;
  w->render.SetFlags(f);
  w->world.DebugDraw();
  w->render.SetFlags(0);
}

// Draws the body's shapes and joints by multiplying metres by factor. Edge fixtures are not drawn.
// MakeShape leaves circles centred on the body origin, so the position alone places them.
void Body_DrawDebug(InstanceBody* b, float factor) {
  const b2Vec2 at = b->body->GetPosition();
  const float angle = b->body->GetAngle();
  const float c = std::cos(angle), s = std::sin(angle);
  for (b2Fixture* f = b->body->GetFixtureList(); f; f = f->GetNext()) {
    const b2Shape* shape = f->GetShape();
    if (shape->GetType() == b2Shape::e_circle) {
      const float r = shape->m_radius;
      Draw_Ellipse((at.x - r) * factor, (at.y - r) * factor, (at.x + r) * factor, (at.y + r) * factor, true);
    } else if (shape->GetType() == b2Shape::e_polygon) {
      const auto* p = static_cast<const b2PolygonShape*>(shape);
      for (int32 i = 0; i < p->m_count; ++i) {
        const b2Vec2& u = p->m_vertices[i];
        const b2Vec2& v = p->m_vertices[(i + 1) % p->m_count];
        Draw_Line((at.x + u.x * c - u.y * s) * factor, (at.y + u.x * s + u.y * c) * factor,
                  (at.x + v.x * c - v.y * s) * factor, (at.y + v.x * s + v.y * c) * factor);
      }
    }
  }
  for (b2JointEdge* e = b->body->GetJointList(); e; e = e->next) {
    b2Joint* j = e->joint;
    const b2Vec2 a = j->GetAnchorA();
    switch (j->GetType()) {
      case e_revoluteJoint:
        // The cross reaches 2 drawing units each way whatever the factor: at factor 10 the arm is
        // 2 / 10 m, times 10 again.
        Draw_Line((a.x - 2 / factor) * factor, (a.y - 2 / factor) * factor, (a.x + 2 / factor) * factor,
                  (a.y + 2 / factor) * factor);
        Draw_Line((a.x + 2 / factor) * factor, (a.y - 2 / factor) * factor, (a.x - 2 / factor) * factor,
                  (a.y + 2 / factor) * factor);
        break;
      case e_prismaticJoint: Draw_Line(a.x * factor, a.y * factor, at.x * factor, at.y * factor); break;
      case e_distanceJoint: {
        const b2Vec2 bb = j->GetAnchorB();
        Draw_Line(a.x * factor, a.y * factor, bb.x * factor, bb.y * factor);
        break;
      }
      case e_pulleyJoint: {
        const auto* p = static_cast<const b2PulleyJoint*>(j);
        const bool isA = j->GetBodyA() == b->body;
        const b2Vec2 mine = isA ? p->GetAnchorA() : p->GetAnchorB();
        const b2Vec2 ground = isA ? p->GetGroundAnchorA() : p->GetGroundAnchorB();
        Draw_Line(mine.x * factor, mine.y * factor, ground.x * factor, ground.y * factor);
        Draw_Line(p->GetGroundAnchorA().x * factor, p->GetGroundAnchorA().y * factor,
                  p->GetGroundAnchorB().x * factor, p->GetGroundAnchorB().y * factor);
        break;
      }
      default: break;
    }
  }
}

// ---- Joints --------------------------------------------------------------------------

namespace {

void DeleteJointRecord(int32_t id) {
  auto it = g_state.joints.find(id);
  if (it == g_state.joints.end()) return;
  // Gears over this joint go first: the world would keep pointers into it.
  std::vector<int32_t> gears;
  for (const auto& [gid, r] : g_state.joints)
    if (r.uses[0] == id || r.uses[1] == id) gears.push_back(gid);
  // The gear ids were gathered first because this call erases from the map being searched.
  for (int32_t g : gears) DeleteJointRecord(g);
  it = g_state.joints.find(id);
  if (it == g_state.joints.end()) return;
  JointRecord r = it->second;
  // The record leaves the table before the joint is destroyed, so no id leads to a freed joint.
  g_state.joints.erase(it);
  r.world->world.DestroyJoint(r.joint);
}

void DeleteJointsOf(b2Body* body) {
  // A gear names the bodies of its two joints too, not only its own two.
  for (;;) {
    // The scan starts over after each deletion, since removing one joint can take its gears along
    // and spoil the iterator. Ids start at 1, so 0 means nothing is left.
    int32_t victim = 0;
    for (const auto& [id, r] : g_state.joints) {
      if (r.joint->GetBodyA() == body || r.joint->GetBodyB() == body) {
        victim = id;
        break;
      }
      if (r.joint->GetType() == e_gearJoint) {
        auto* g = static_cast<b2GearJoint*>(r.joint);
        if (g->GetJoint1()->GetBodyA() == body || g->GetJoint1()->GetBodyB() == body ||
            g->GetJoint2()->GetBodyA() == body || g->GetJoint2()->GetBodyB() == body) {
          victim = id;
          break;
        }
      }
    }
    if (!victim) return;
    DeleteJointRecord(victim);
  }
}

int32_t AddJoint(RoomWorld* w, const b2JointDef& def, int32_t use1 = 0, int32_t use2 = 0) {
  JointRecord r;
  r.world = w;
  r.joint = w->world.CreateJoint(&def);
  r.uses[0] = use1;
  r.uses[1] = use2;
  const int32_t id = ++g_state.last_joint;
  r.joint->GetUserData().pointer = uintptr_t(id);
  g_state.joints[id] = r;
  return id;
}

bool Distinct(InstanceBody* a, InstanceBody* b, const char* who) {
  if (a->body != b->body && a->world == b->world) return true;
  Physics_Error(std::string(who) + ": a joint needs two different bodies in one world");
  return false;
}

bool AllUsable(std::initializer_list<double> values, const char* who) {
  for (double v : values)
    if (!InRange(v)) return Physics_Usable(NAN, who);
  return true;
}

JointRecord* Find(int32_t id) {
  auto it = g_state.joints.find(id);
  return it == g_state.joints.end() ? nullptr : &it->second;
}

}  // namespace

int32_t Joint_CreateDistance(RoomWorld* w, InstanceBody* a, InstanceBody* b, float ax, float ay, float bx, float by,
                             bool collide) {
  const char* who = "physics_joint_distance_create";
  if (!Distinct(a, b, who) || !AllUsable({ax, ay, bx, by}, who)) return -1;
  b2DistanceJointDef def;
  // Anchors are world points in metres; Initialize takes their present distance as the length. The
  // record's frequency of 0 leaves the joint a rod until Joint_SetValue sets one.
  def.Initialize(a->body, b->body, b2Vec2(ax, ay), b2Vec2(bx, by));
  def.collideConnected = collide;
  return AddJoint(w, def);
}

int32_t Joint_CreateRevolute(RoomWorld* w, InstanceBody* a, InstanceBody* b, float x, float y, float lower,
                             float upper, bool limit, float maxTorque, float speed, bool motor, bool collide) {
  const char* who = "physics_joint_revolute_create";
  if (!Distinct(a, b, who) || !AllUsable({x, y, lower, upper, maxTorque, speed}, who)) return -1;
  if (lower > upper) {
    Physics_Error(std::string(who) + ": the lower angle is above the upper angle");
    return -1;
  }
  b2RevoluteJointDef def;
  def.Initialize(a->body, b->body, b2Vec2(x, y));
  // Box2D reads these limits in radians and they are passed on unconverted, whereas Joint_SetValue
  // takes them in degrees.
  def.lowerAngle = lower;
  def.upperAngle = upper;
  def.enableLimit = limit;
  def.maxMotorTorque = maxTorque;
  def.motorSpeed = speed;
  def.enableMotor = motor;
  def.collideConnected = collide;
  return AddJoint(w, def);
}

int32_t Joint_CreatePrismatic(RoomWorld* w, InstanceBody* a, InstanceBody* b, float x, float y, float axisX,
                              float axisY, float lower, float upper, bool limit, float maxForce, float speed,
                              bool motor, bool collide) {
  const char* who = "physics_joint_prismatic_create";
  if (!Distinct(a, b, who) || !AllUsable({x, y, axisX, axisY, lower, upper, maxForce, speed}, who)) return -1;
  if (lower > upper) {
    Physics_Error(std::string(who) + ": the lower translation is above the upper translation");
    return -1;
  }
  // Box2D needs a direction it can bring to unit length. The squared length must exceed 1e-12,
  // that is a length above 1e-6.
  if (!(double(axisX) * axisX + double(axisY) * axisY > 1e-12)) {
    Physics_Error(std::string(who) + ": the axis has no direction");
    return -1;
  }
  b2PrismaticJointDef def;
  def.Initialize(a->body, b->body, b2Vec2(x, y), b2Vec2(axisX, axisY));
  def.lowerTranslation = lower;
  def.upperTranslation = upper;
  def.enableLimit = limit;
  def.maxMotorForce = maxForce;
  def.motorSpeed = speed;
  def.enableMotor = motor;
  def.collideConnected = collide;
  return AddJoint(w, def);
}

int32_t Joint_CreatePulley(RoomWorld* w, InstanceBody* a, InstanceBody* b, float g1x, float g1y, float g2x,
                           float g2y, float l1x, float l1y, float l2x, float l2y, float ratio, float max1,
                           float max2, bool collide) {
  const char* who = "physics_joint_pulley_create";
  if (!Distinct(a, b, who) || !AllUsable({g1x, g1y, g2x, g2y, l1x, l1y, l2x, l2y, ratio, max1, max2}, who))
    return -1;
  // The rope keeps length A plus ratio times length B constant: at ratio 2, B growing by 1
  // shortens A by 2.
  if (!(ratio > 1e-3f)) {
    Physics_Error(std::string(who) + ": the ratio must be above 0");
    return -1;
  }
  // Initialize wants world anchors, so the bodies' local points are converted; the ground points
  // are world points already.
  const b2Vec2 anchor1 = a->body->GetWorldPoint(b2Vec2(l1x, l1y));
  const b2Vec2 anchor2 = b->body->GetWorldPoint(b2Vec2(l2x, l2y));
  b2PulleyJointDef def;
  def.Initialize(a->body, b->body, b2Vec2(g1x, g1y), b2Vec2(g2x, g2y), anchor1, anchor2, ratio);
  // The world takes the lengths the anchors give; scripts' maximum lengths
  // have no place in this build's definition.
  (void)max1;
  (void)max2;
  def.collideConnected = collide;
  return AddJoint(w, def);
}

int32_t Joint_CreateGear(RoomWorld* w, InstanceBody* a, InstanceBody* b, int32_t joint1, int32_t joint2,
                         float ratio) {
  const char* who = "physics_joint_gear_create";
  JointRecord* j1 = Find(joint1);
  JointRecord* j2 = Find(joint2);
  if (!j1 || !j2) {
    Physics_Error("A joint does not exist");
    return -1;
  }
  // Gears join only revolute and prismatic joints; others end in -1 without a message. This also
  // keeps gears from being built on gears, so DeleteJointRecord goes one level deep.
  auto geared = [](const b2Joint* j) {
    return j->GetType() == e_revoluteJoint || j->GetType() == e_prismaticJoint;
  };
  if (!geared(j1->joint) || !geared(j2->joint)) return -1;
  if (!Distinct(a, b, who) || !AllUsable({ratio}, who)) return -1;
  if (j1 == j2 || j1->world != w || j2->world != w) {
    Physics_Error(std::string(who) + ": a gear needs two different joints of this world");
    return -1;
  }
  // The world moves each joint's second body by the gear: it must be dynamic.
  if (j1->joint->GetBodyB()->GetType() != b2_dynamicBody || j2->joint->GetBodyB()->GetType() != b2_dynamicBody) {
    Physics_Error(std::string(who) + ": the second instance of each joint a gear uses must have a dynamic body");
    return -1;
  }
  b2GearJointDef def;
  def.bodyA = a->body;
  def.bodyB = b->body;
  def.joint1 = j1->joint;
  def.joint2 = j2->joint;
  def.ratio = ratio;
  def.collideConnected = false;
  return AddJoint(w, def, joint1, joint2);
}

bool Joint_Exists(int32_t id) { return Find(id) != nullptr; }

bool Joint_Delete(int32_t id) {
  if (!Find(id)) return false;
  DeleteJointRecord(id);
  return true;
}

void Joint_EnableMotor(int32_t id, bool on) {
  JointRecord* r = Find(id);
  if (!r) return;
  b2Joint* j = r->joint;
  if (j->GetType() == e_revoluteJoint) {
    // Wakes both bodies, since joints between sleeping bodies are not solved and the motor would
    // have no effect.
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
    static_cast<b2RevoluteJoint*>(j)->EnableMotor(on);
  } else if (j->GetType() == e_prismaticJoint) {
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
    static_cast<b2PrismaticJoint*>(j)->EnableMotor(on);
  }
}

float Joint_GetValue(int32_t id, int32_t value) {
  JointRecord* r = Find(id);
  if (!r) return 0;
  b2Joint* j = r->joint;
  // Box2D stores impulses, and impulse times steps per second gives force: at update speed 60 an
  // impulse of 0.5 reads as 30.
  const float invDt = float(r->world->update_speed);
  const auto type = j->GetType();
  auto* rev = type == e_revoluteJoint ? static_cast<b2RevoluteJoint*>(j) : nullptr;
  auto* pri = type == e_prismaticJoint ? static_cast<b2PrismaticJoint*>(j) : nullptr;
  auto* dis = type == e_distanceJoint ? static_cast<b2DistanceJoint*>(j) : nullptr;
  auto* pul = type == e_pulleyJoint ? static_cast<b2PulleyJoint*>(j) : nullptr;
  switch (value) {
    case 0: return j->GetAnchorA().x;
    case 1: return j->GetAnchorA().y;
    case 2: return j->GetAnchorB().x;
    case 3: return j->GetAnchorB().y;
    case 4: return j->GetReactionForce(invDt).x;
    case 5: return j->GetReactionForce(invDt).y;
    case 6: return j->GetReactionTorque(invDt);
    case 7: return rev ? rev->GetMotorSpeed() : pri ? pri->GetMotorSpeed() : 0;
    case 8: return rev ? rev->GetJointAngle() : 0;
    case 9: return rev ? rev->GetMotorTorque(invDt) : 0;
    case 11: return pri ? pri->GetJointTranslation() : 0;
    case 12: return pri ? pri->GetJointSpeed() : 0;
    case 13: return pri ? pri->GetMotorForce(invDt) : 0;
    case 15: return dis ? dis->GetLength() : pul ? pul->GetLengthA() : 0;
    case 16: return pul ? pul->GetLengthB() : 0;
    case 17: return dis ? r->damping_ratio : 0;
    case 18: return dis ? r->frequency : 0;
    case 19: return rev ? rev->GetLowerLimit() * 180.0f / kPi : 0;
    case 20: return rev ? rev->GetUpperLimit() * 180.0f / kPi : 0;
    case 21: return rev && rev->IsLimitEnabled() ? 1 : 0;
    default: return 0;
  }
}

void Joint_SetValue(int32_t id, int32_t value, float v) {
  JointRecord* r = Find(id);
  if (!r || !InRange(v)) {
    if (r) Physics_Usable(v, "physics_joint_set_value");
    return;
  }
  b2Joint* j = r->joint;
  const auto type = j->GetType();
  auto* rev = type == e_revoluteJoint ? static_cast<b2RevoluteJoint*>(j) : nullptr;
  auto* pri = type == e_prismaticJoint ? static_cast<b2PrismaticJoint*>(j) : nullptr;
  auto* dis = type == e_distanceJoint ? static_cast<b2DistanceJoint*>(j) : nullptr;
  // This library's distance joint is a rod unless its lengths may vary; a
  // frequency above 0 makes it the spring scripts ask for.
  auto lengths = [&](float length) {
    // Box2D keeps the minimum at or below the maximum, so the minimum is dropped first to let the
    // maximum shrink, then raised to its real value.
    dis->SetMinLength(b2_linearSlop);
    dis->SetMaxLength(r->frequency > 0 ? float(kPhysicsMaxMagnitude) : std::max(length, b2_linearSlop));
    dis->SetMinLength(r->frequency > 0 ? b2_linearSlop : length);
    dis->SetLength(length);
  };
  auto spring = [&] {
    float stiffness = 0, damping = 0;
    // Stiffness is mass times (2 pi f) squared: for an effective mass of 1 and frequency 2 about
    // 157.9. At frequency 0 both results are 0, so a damping ratio set first waits in the record
    // until a frequency arrives.
    b2LinearStiffness(stiffness, damping, r->frequency, r->damping_ratio, j->GetBodyA(), j->GetBodyB());
    if (Finite(stiffness) && Finite(damping)) {
      dis->SetStiffness(stiffness);
      dis->SetDamping(damping);
    }
    lengths(dis->GetLength());
  };
  switch (value) {
    case 7:
      if (rev || pri) {
        j->GetBodyA()->SetAwake(true);
        j->GetBodyB()->SetAwake(true);
        if (rev) rev->SetMotorSpeed(v);
        else pri->SetMotorSpeed(v);
      }
      break;
    case 10:
      if (rev) rev->SetMaxMotorTorque(v);
      break;
    case 14:
      if (pri) pri->SetMaxMotorForce(v);
      break;
    case 15:
      if (dis) lengths(std::max(v, b2_linearSlop));
      break;
    case 17:
      if (dis && v >= 0) {
        r->damping_ratio = v;
        spring();
      }
      break;
    case 18:
      if (dis && v >= 0) {
        r->frequency = v;
        spring();
      }
      break;
    case 19:
    case 20:
      if (rev) {
        // Only the named limit changes and the other is read back, so order matters: moving 0..30
        // degrees to 40..60 needs the upper limit (20) first, because a lower limit of 40 above 30
        // is refused.
        float lower = rev->GetLowerLimit(), upper = rev->GetUpperLimit();
        (value == 19 ? lower : upper) = v * kPi / 180.0f;
        if (lower > upper) {
          Physics_Error("physics_joint_set_value: the lower limit would be above the upper limit");
          return;
        }
        rev->SetLimits(lower, upper);
      }
      break;
    case 21:
      if (rev) rev->EnableLimit(v > 0.5f);
      break;
    default: break;
  }
}

// ---- Hooks ---------------------------------------------------------------------------

namespace {

float HookScale(CGameRoom* room) {
  // Asking for the scale makes the world if the room wants one; 0 means there is none.
  RoomWorld* w = Physics_World(room);
  return w ? w->scale : 0;
}

// Builds a short-lived template from the request and binds it with no offset. An r.shape of 0 is a
// circle, any other value a polygon. RoomWorld_BindFixture reports failures itself, so its result
// is not used.
void HookBind(CGameRoom* room, CObjInstance* instance, const PhysicsFixtureRequest& r) {
  RoomWorld* w = Physics_World(room);
  if (!w) return;
  FixtureTemplate* t = Physics_CreateFixture();
  if (r.shape == 0) {
    Fixture_SetCircle(t, r.radius);
  } else {
    Fixture_SetPolygon(t);
    for (const PhysicsPoint& p : r.points) {
      // The object's points were checked when it was made: only the count
      // limits them here.
      if (t->points.size() >= size_t(kPhysicsMaxPolygonPoints)) break;
      t->points.push_back({p.x, p.y});
    }
  }
  t->sensor = r.sensor;
  Fixture_SetGroup(t, r.group);
  t->density = r.density;
  t->restitution = r.restitution;
  t->linear_damping = r.linear_damping;
  t->angular_damping = r.angular_damping;
  t->friction = r.friction;
  t->awake = r.awake;
  t->kinematic = r.kinematic;
  RoomWorld_BindFixture(w, t, instance, 0, 0);
  // The id stays taken, but nothing names the template again: it goes now
  // rather than pile up with every instance made.
  Physics_DeleteFixture(Fixture_Id(t));
}

void HookDestroyBody(CGameRoom*, CObjInstance* instance) {
  delete instance->physics;
  instance->physics = nullptr;
}

int32_t HookPointCount(CGameRoom* room, CObjInstance* instance) { return ContactPointCount(room, instance); }
bool HookPoint(CGameRoom* room, CObjInstance* instance, int32_t n, float* x, float* y) {
  return ContactPoint(room, instance, n, x, y, false);
}
bool HookNormal(CGameRoom* room, CObjInstance* instance, int32_t n, float* x, float* y) {
  return ContactPoint(room, instance, n, x, y, true);
}

}  // namespace

// Hands the instance code function pointers, so it can bind fixtures, destroy bodies and worlds
// and read contacts without naming Box2D.
void Physics_InstallHooks() {
  InstancePhysicsHooks h;
  h.world_scale = HookScale;
  h.bind_fixture = HookBind;
  h.destroy_body = HookDestroyBody;
  h.destroy_world = Physics_DestroyWorld;
  h.collision_point_count = HookPointCount;
  h.collision_point = HookPoint;
  h.collision_normal = HookNormal;
  Instance_SetPhysicsHooks(h);
}
