// Builds a physics room from arbitrary commands: fixture templates of any
// shape and material bound to a few instances, pushes, masses, velocities,
// joints of every kind, deletions and world steps with any update speed.
// Whatever the numbers (NaN, infinities, zero sizes, bodies joined to
// themselves), the physics library must never abort, nothing may hang, and
// every body, fixture and joint is given back with the room.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/instances.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "physics/physics.h"
#include "fuzz_reader.h"
#include "physics/physics_world.h"
#include "runner/startup.h"
#include "script/errors.h"

namespace {

// Turns the input bytes into a stream of physics commands and runs them against one room. The
// reader decodes bytes into flags, small indices and floats; the entry point spends the first ones
// on the room's settings and its instances, then loops, taking a command byte and its operands
// until nothing is left. Commands share three tables, of instances, fixture templates and joint
// ids, so later commands act on what earlier ones made. The room is destroyed before the physics
// state is reset.
struct Input : FuzzReader {
  uint8_t Byte() { return Take<uint8_t>(); }
  bool Done() const { return size == 0; }
  // Mostly ordinary numbers, now and then the ones that break arithmetic.
  float Real() {
    // Twenty entries against the 80 byte values from 160 to 239, so each is picked by exactly four
    // of them; 173 % 20 = 13 gives NaN.
    static const float kSpecial[] = {0, 1, -1, 0.5f, 2, 10, -10, 100, 1e-3f, 1e-30f, 1e9f, -1e9f, 1e30f,
                                     NAN, INFINITY, -INFINITY, 3.1415927f, 0.004f, 1e-7f, 45};
    const uint8_t k = Byte();
    // Quarter steps from -20 (k = 0) through 0 (k = 80) to 19.75 (k = 159).
    if (k < 160) return float(int(k) - 80) / 4;
    if (k < 240) return kSpecial[k % (sizeof kSpecial / sizeof kSpecial[0])];
    // The last 16 byte values take four more bytes as raw float bits, first byte highest, which
    // can reach any float, denormals and NaN payloads included.
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // Gives 0 to n - 1 from a single byte. n must not be zero, so callers test that a list has
  // entries first; in a list longer than 256, only the first 256 can be picked.
  int32_t Small(int32_t n) { return int32_t(Byte() % n); }
};

constexpr int kInstances = 6;
// Caps world steps per input. Step commands past the cap do nothing, while the other commands go
// on.
constexpr int kMaxSteps = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initializer installs the world once per process, not once per input.
  static const bool kWorld = (Runner_InstallWorld(), true);
  (void)kWorld;
  g_ShowErrors = false;
  // Longer inputs are skipped, which bounds the number of commands, since each takes at least one
  // byte.
  if (size > 4096) return 0;
  Error_ResetForTests();
  Input in{data, size};
  {
    auto room = std::make_unique<CGameRoom>();
    room->physics_world = true;
    // The usual scale is 0.1; the remaining 56 byte values allow zero, negative or NaN scales.
    room->pixels_to_metres = in.Byte() < 200 ? 0.1f : in.Real();
    room->gravity_y = in.Small(21) - 10;
    // Otherwise a speed from -10 to 189, so zero and negative speeds occur too.
    room->speed = in.Byte() < 220 ? 30 : in.Small(200) - 10;
    g_Run.room = room.get();
    RoomWorld* w = Physics_World(room.get());
    std::vector<CObjInstance*> instances;
    for (int i = 0; i < kInstances; ++i) instances.push_back(room->CreateInstance(in.Real() * 10, in.Real() * 10, -1));
    std::vector<FixtureTemplate*> templates;
    std::vector<int32_t> joints;
    int steps = 0;
    // Picks one of the instances and gives its body, or null, which every caller tests before use.
    auto body = [&]() -> InstanceBody* { return Physics_BodyOf(instances[size_t(in.Small(kInstances))]); };
    // Without a world, all commands are skipped but the teardown below still runs.
    while (w && !in.Done()) {
      // Cases 0 to 21 are commands, and the leftover values 22 and 23 step the world. Fixture
      // binding and joint creation hold two values each, so they come up about twice as often as
      // the others.
      switch (in.Byte() % 24) {
        case 0: templates.push_back(Physics_CreateFixture()); break;
        case 1:
          if (!templates.empty()) {
            FixtureTemplate* t = templates[size_t(in.Small(int32_t(templates.size())))];
            switch (in.Small(5)) {
              case 0: Fixture_SetCircle(t, in.Real()); break;
              case 1: Fixture_SetBox(t, in.Real(), in.Real()); break;
              case 2: Fixture_SetEdge(t, in.Real(), in.Real(), in.Real(), in.Real()); break;
              case 3: Fixture_SetPolygon(t); break;
              default: Fixture_AddPoint(t, in.Real(), in.Real()); break;
            }
          }
          break;
        case 2:
          if (!templates.empty()) {
            FixtureTemplate* t = templates[size_t(in.Small(int32_t(templates.size())))];
            // Fields 0 to 4 are passed on as numeric fixture fields; 5 to 8 choose the sensor,
            // awake, kinematic and group setters, with groups from -2 to 2.
            const int32_t field = in.Small(9);
            if (field < 5) Fixture_Set(t, FixtureField(field), in.Real());
            else if (field == 5) Fixture_SetSensor(t, in.Byte() & 1);
            else if (field == 6) Fixture_SetAwake(t, in.Byte() & 1);
            else if (field == 7) Fixture_SetKinematic(t);
            else Fixture_SetGroup(t, in.Small(5) - 2);
          }
          break;
        case 3:
        case 4:
          if (!templates.empty()) {
            FixtureTemplate* t = templates[size_t(in.Small(int32_t(templates.size())))];
            // The template stays in its list after binding, so it can be changed again and bound
            // to other instances.
            RoomWorld_BindFixture(w, t, instances[size_t(in.Small(kInstances))], in.Real(), in.Real());
          }
          break;
        case 5:
          if (InstanceBody* b = body()) Body_RemoveFixture(b, in.Small(8));
          break;
        case 6:
          if (InstanceBody* b = body()) Body_ApplyForce(b, in.Real(), in.Real(), in.Real(), in.Real(), in.Byte() & 1);
          break;
        case 7:
          if (InstanceBody* b = body())
            Body_ApplyImpulse(b, in.Real(), in.Real(), in.Real(), in.Real(), in.Byte() & 1);
          break;
        case 8:
          if (InstanceBody* b = body()) Body_ApplyTorque(b, in.Real());
          break;
        case 9:
          if (InstanceBody* b = body()) Body_SetMassData(b, in.Real(), in.Real(), in.Real(), in.Real());
          break;
        case 10:
          if (InstanceBody* b = body()) Body_SetMaterial(b, in.Small(4), BodyMaterial(in.Small(3)), in.Real());
          break;
        case 11: {
          CObjInstance* i = instances[size_t(in.Small(kInstances))];
          // The instance may have no body, and then the command ends before reading its operands.
          if (!i->physics) break;
          switch (in.Small(7)) {
            case 0: i->physics->SetPosition(in.Real(), in.Real()); break;
            case 1: i->physics->SetRotation(in.Real()); break;
            case 2: i->physics->SetLinearVelocity(in.Real(), in.Real()); break;
            case 3: i->physics->SetAngularVelocity(in.Real()); break;
            case 4: i->physics->SetDamping(in.Real(), in.Real()); break;
            case 5: i->physics->SetFlag(kBodyFixedRotation, in.Byte() & 1); break;
            default: i->physics->SetFlag(in.Byte() & 1 ? kBodyBullet : kBodyActive, in.Byte() & 1); break;
          }
          break;
        }
        case 12:
        case 13: {
          InstanceBody* a = body();
          // Drawn independently of the first, so both ends of a joint can be the same body.
          InstanceBody* b = body();
          if (!a || !b) break;
          // Stays -1 when no joint is attempted, as for a gear with fewer than two recorded
          // joints, so nothing is recorded below.
          int32_t id = -1;
          switch (in.Small(5)) {
            case 0:
              id = Joint_CreateDistance(w, a, b, in.Real(), in.Real(), in.Real(), in.Real(), in.Byte() & 1);
              break;
            case 1:
              id = Joint_CreateRevolute(w, a, b, in.Real(), in.Real(), in.Real(), in.Real(), in.Byte() & 1, in.Real(),
                                        in.Real(), in.Byte() & 1, in.Byte() & 1);
              break;
            case 2:
              id = Joint_CreatePrismatic(w, a, b, in.Real(), in.Real(), in.Real(), in.Real(), in.Real(), in.Real(),
                                         in.Byte() & 1, in.Real(), in.Real(), in.Byte() & 1, in.Byte() & 1);
              break;
            case 3:
              id = Joint_CreatePulley(w, a, b, in.Real(), in.Real(), in.Real(), in.Real(), in.Real(), in.Real(),
                                      in.Real(), in.Real(), in.Real(), in.Real(), in.Real(), in.Byte() & 1);
              break;
            default:
              // A gear names two earlier joints; the two picks may coincide or name joints already
              // deleted.
              if (joints.size() >= 2)
                id = Joint_CreateGear(w, a, b, joints[size_t(in.Small(int32_t(joints.size())))],
                                      joints[size_t(in.Small(int32_t(joints.size())))], in.Real());
              break;
          }
          if (id > 0) joints.push_back(id);
          break;
        }
        case 14:
          // The id is left in the list, so later commands can also use ids of deleted joints.
          if (!joints.empty()) Joint_Delete(joints[size_t(in.Small(int32_t(joints.size())))]);
          break;
        case 15:
          if (!joints.empty()) {
            const int32_t j = joints[size_t(in.Small(int32_t(joints.size())))];
            if (in.Byte() & 1) Joint_SetValue(j, in.Small(23), in.Real());
            else (void)Joint_GetValue(j, in.Small(23));
            Joint_EnableMotor(j, in.Byte() & 1);
          }
          break;
        case 16: {
          const float x = in.Real(), y = in.Real();
          // Only finite components of at most 1e9 in size are passed on; for others the command
          // has no effect, though its bytes are spent.
          if (std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= 1e9f && std::fabs(y) <= 1e9f)
            RoomWorld_SetGravity(w, x, y);
          break;
        }
        // Mostly 0 to 129, otherwise one of the three largest int32_t values, 2147483645 to
        // 2147483647.
        case 17: RoomWorld_SetUpdateSpeed(w, in.Byte() < 200 ? in.Small(130) : int32_t(0x7FFFFFFF) - in.Small(3)); break;
        case 18: RoomWorld_SetIterations(w, in.Byte() < 200 ? in.Small(20) : int32_t(0x7FFFFFFF)); break;
        case 19: RoomWorld_SetPaused(w, in.Byte() & 1); break;
        case 20: {
          // An instance goes with its body and joints.
          CObjInstance*& i = instances[size_t(in.Small(kInstances))];
          room->DeleteInstance(i);
          // Written through the reference, so the new instance takes the deleted one's slot and
          // later commands never pick the old pointer.
          i = room->CreateInstance(in.Real(), in.Real(), -1);
          break;
        }
        case 21: {
          CObjInstance* a = instances[size_t(in.Small(kInstances))];
          CObjInstance* b = instances[size_t(in.Small(kInstances))];
          Physics_TestOverlap(a, b, in.Real(), in.Real(), in.Real());
          break;
        }
        default:
          if (steps < kMaxSteps) {
            ++steps;
            Physics_StepRoom(room.get());
          }
          break;
      }
    }
    // Cleared before the closing brace destroys the room, so the global never points to a freed
    // room.
    g_Run.room = nullptr;
  }
  Physics_Reset();
  return 0;
}
