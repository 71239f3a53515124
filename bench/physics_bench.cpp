// A pile of 1,000 boxes falling into a bin of static walls, stepped through
// the room's own step (world step, write-back, collision events: every box
// has a collision event with boxes and with walls), beside the same world
// stepped with the library's calls alone in the same process. Each
// iteration builds both from scratch and times the same run of frames;
// the counters give each side's time per frame and their ratio.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/instances.h"
#include "core/object_lists.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "physics/physics.h"
#include "physics/physics_world.h"
#include "script/code.h"

namespace {

constexpr float kScale = 0.1f;  // metres per pixel
constexpr int32_t kSpeed = 60;
constexpr int32_t kFrames = 300;
constexpr int32_t kColumns = 25, kRows = 40;  // 1,000 boxes
constexpr float kHalf = 0.5f;                  // a box's half size, metres

// Where everything stands, in metres: a floor and two walls as (centre,
// half size), and the boxes' centres in a grid above the floor.
struct Layout {
  struct Wall {
    float x, y, hw, hh;
  };
  std::vector<Wall> walls{{15, 60, 16, 0.5f}, {-0.5f, 30, 0.5f, 30}, {30.5f, 30, 0.5f, 30}};
  std::vector<b2Vec2> boxes;
  Layout() {
    for (int32_t r = 0; r < kRows; ++r)
      for (int32_t c = 0; c < kColumns; ++c)
        boxes.emplace_back(1.0f + c * 1.15f + (r % 2) * 0.2f, 58.0f - r * 1.15f - 10);
  }
};

constexpr const char* kHit = "var hit = 1;";

// A place in metres as the room's instance leaves it: through pixels and
// back, so both worlds start from the same bits and stay alike.
float Metres(float m) { return m / kScale * kScale; }

using Clock = std::chrono::steady_clock;

double EngineRun(const Layout& layout, benchmark::State& state) {
  state.PauseTiming();
  Object_Clear();
  const int32_t box = Object_Add();
  const int32_t wall = Object_Add();
  // Handlers with a line of script each: the pairs need code to count.
  for (int32_t other : {box, wall})
    Object_Find(box)->AddEvent(kEventCollision, other)->SetCode(std::make_unique<CCode>(kHit, false), kHit);
  ObjectLists_Build();
  Room_SetLastInstanceId(100000);
  Physics_InstallHooks();
  auto room = std::make_unique<CGameRoom>();
  room->physics_world = true;
  room->pixels_to_metres = kScale;
  room->gravity_y = 10;
  room->speed = kSpeed;
  g_Run.room = room.get();
  RoomWorld* world = Physics_World(room.get());
  for (const Layout::Wall& w : layout.walls) {
    FixtureTemplate* t = Physics_CreateFixture();
    Fixture_SetBox(t, w.hw, w.hh);
    RoomWorld_BindFixture(world, t, room->CreateInstance(w.x / kScale, w.y / kScale, wall), 0, 0);
  }
  FixtureTemplate* t = Physics_CreateFixture();
  Fixture_SetBox(t, kHalf, kHalf);
  Fixture_Set(t, FixtureField::kDensity, 1);
  for (const b2Vec2& p : layout.boxes)
    RoomWorld_BindFixture(world, t, room->CreateInstance(p.x / kScale, p.y / kScale, box), 0, 0);
  state.ResumeTiming();
  const auto start = Clock::now();
  for (int32_t f = 0; f < kFrames; ++f) Physics_StepRoom(room.get());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  state.PauseTiming();
  room->DeleteAllInstances();
  g_Run.room = nullptr;
  room.reset();
  Physics_Reset();
  ObjectLists_Free();
  Object_Clear();
  state.ResumeTiming();
  return seconds;
}

double ReferenceRun(const Layout& layout, benchmark::State& state) {
  state.PauseTiming();
  auto world = std::make_unique<b2World>(b2Vec2(0, 10));
  for (const Layout::Wall& w : layout.walls) {
    b2BodyDef def;
    def.position.Set(Metres(w.x), Metres(w.y));
    b2PolygonShape shape;
    shape.SetAsBox(w.hw, w.hh);
    world->CreateBody(&def)->CreateFixture(&shape, 0);
  }
  for (const b2Vec2& p : layout.boxes) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(Metres(p.x), Metres(p.y));
    b2PolygonShape shape;
    shape.SetAsBox(kHalf, kHalf);
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = 1;
    fd.friction = 0.2f;
    world->CreateBody(&def)->CreateFixture(&fd);
  }
  state.ResumeTiming();
  const auto start = Clock::now();
  for (int32_t f = 0; f < kFrames; ++f) {
    world->Step(1.0f / kSpeed, 10, 10);
    world->ClearForces();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  state.PauseTiming();
  world.reset();
  state.ResumeTiming();
  return seconds;
}

void BM_PhysicsPileOfBoxes(benchmark::State& state) {
  const Layout layout;
  double engine = 0, reference = 0;
  for (auto _ : state) {
    const double e = EngineRun(layout, state);
    const double r = ReferenceRun(layout, state);
    engine += e;
    reference += r;
    state.SetIterationTime(e);
  }
  const double frames = double(kFrames) * double(state.iterations());
  state.counters["engine_us_per_step"] = engine / frames * 1e6;
  state.counters["box2d_us_per_step"] = reference / frames * 1e6;
  state.counters["ratio"] = reference > 0 ? engine / reference : 0;
}
BENCHMARK(BM_PhysicsPileOfBoxes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
