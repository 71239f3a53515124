// The action particle system: one system with 16 numbered type slots and 16
// numbered emitter slots, so drag-and-drop games make particles without
// keeping indices themselves. A slot number outside 0..15 names no slot: the
// action then does nothing at all and reports nothing.
#include <array>

#include "actions/action_args.h"
#include "actions/action_group.h"
#include "particles/particles.h"
#include "script/bind.h"
#include "script/errors.h"

namespace {

constexpr int kSlots = 16;

int32_t g_system = -1;
std::array<int32_t, kSlots> g_types{};
std::array<int32_t, kSlots> g_emitters{};

// The slot the number names, or null outside 0..15.
int32_t* Slot(std::array<int32_t, kSlots>& slots, int32_t n) {
  return n >= 0 && n < kSlots ? &slots[size_t(n)] : nullptr;
}

int32_t EnsureSystem() {
  if (g_system < 0) g_system = PartSystem_Create();
  return g_system;
}

// The system made if need be, then the type of the slot (made if need be);
// -1 without touching anything when the slot number names no slot.
int32_t EnsureType(int32_t n) {
  int32_t* slot = Slot(g_types, n);
  if (!slot) return -1;
  EnsureSystem();
  if (*slot < 0) *slot = PartType_Create();
  return *slot;
}

void SystemCreate(arg::Rounded depth) {
  const int32_t system = EnsureSystem();
  PartSystem_Clear(system);
  PartSystem_Depth(system, float(depth));
  g_types.fill(-1);
  g_emitters.fill(-1);
}

void SystemDestroy() {
  if (g_system >= 0) PartSystem_Destroy(g_system);
  g_system = -1;
  // The emitters went with the system; kept, their numbers would name
  // emitters of whatever system comes next. Types outlive systems.
  g_emitters.fill(-1);
}

void SystemClear() {
  if (g_system >= 0) PartParticles_Clear(g_system);
}

void TypeCreateOld(arg::Rounded slot, arg::Rounded shape, float sizeMin, float sizeMax, arg::Colour colour1,
                   arg::Colour colour2) {
  const int32_t type = EnsureType(slot);
  if (type == -1) return;
  PartType_Shape(type, shape);
  PartType_Size(type, sizeMin, sizeMax, 0, 0);
  PartType_Color2(type, colour1, colour2);
}

void TypeCreate(arg::Rounded slot, arg::Rounded shape, arg::Rounded sprite, float sizeMin, float sizeMax,
                float sizeIncrease) {
  const int32_t type = EnsureType(slot);
  if (type == -1) return;
  PartType_Shape(type, shape);
  PartType_Sprite(type, sprite, true, false, false);
  PartType_Size(type, sizeMin, sizeMax, sizeIncrease, 0);
}

void TypeColour(arg::Rounded slot, arg::Rounded changing, arg::Colour colour1, arg::Colour colour2, float alpha1,
                float alpha2) {
  const int32_t type = EnsureType(slot);
  if (type == -1) return;
  if (changing != 0) PartType_Color2(type, colour1, colour2);
  else PartType_ColorMix(type, colour1, colour2);
  PartType_Alpha2(type, alpha1, alpha2);
}

void TypeLife(arg::Rounded slot, arg::Rounded lifeMin, arg::Rounded lifeMax) {
  const int32_t type = EnsureType(slot);
  if (type != -1) PartType_Life(type, lifeMin, lifeMax);
}

void TypeSpeed(arg::Rounded slot, float speedMin, float speedMax, float directionMin, float directionMax,
               float friction) {
  const int32_t type = EnsureType(slot);
  if (type == -1) return;
  PartType_Speed(type, speedMin, speedMax, -friction, 0);
  PartType_Direction(type, directionMin, directionMax, 0, 0);
}

void TypeGravity(arg::Rounded slot, float amount, float direction) {
  const int32_t type = EnsureType(slot);
  if (type != -1) PartType_Gravity(type, amount, direction);
}

void TypeSecondary(arg::Rounded slot, arg::Rounded stepSlot, arg::Rounded stepCount, arg::Rounded deathSlot,
                   arg::Rounded deathCount) {
  const int32_t* step = Slot(g_types, stepSlot);
  const int32_t* death = Slot(g_types, deathSlot);
  if (!step || !death || !Slot(g_types, slot)) return;
  // The step and death slots are read as they are, made or not.
  const int32_t type = EnsureType(slot);
  PartType_Step(type, stepCount, *step);
  PartType_Death(type, deathCount, *death);
}

void EmitterCreate(arg::Rounded slot, arg::Rounded shape, float xmin, float xmax, float ymin, float ymax) {
  int32_t* emitter = Slot(g_emitters, slot);
  if (!emitter) return;
  const int32_t system = EnsureSystem();
  if (*emitter < 0) *emitter = PartEmitter_Create(system);
  PartEmitter_Region(system, *emitter, xmin, xmax, ymin, ymax, shape, kPsDistrLinear);
}

void EmitterDestroy(arg::Rounded slot) {
  int32_t* emitter = Slot(g_emitters, slot);
  if (!emitter) return;
  const int32_t system = EnsureSystem();
  if (*emitter < 0) return;
  PartEmitter_Destroy(system, *emitter);
  *emitter = -1;
}

// The emitter and the type the burst and stream actions name, the system
// made first; false when a slot number names no slot or the emitter is not
// made yet (reported).
bool EmitterAndType(int32_t emitterSlot, int32_t typeSlot, int32_t* emitter, int32_t* type) {
  const int32_t* e = Slot(g_emitters, emitterSlot);
  const int32_t* t = Slot(g_types, typeSlot);
  if (!e || !t) return false;
  EnsureSystem();
  if (*e < 0) {
    Action_Report("The particle emitter must first be created.");
    return false;
  }
  *emitter = *e;
  *type = *t;
  return true;
}

void EmitterBurst(arg::Rounded emitterSlot, arg::Rounded typeSlot, arg::Rounded count) {
  int32_t emitter = 0, type = 0;
  if (EmitterAndType(emitterSlot, typeSlot, &emitter, &type)) PartEmitter_Burst(g_system, emitter, type, count);
}

void EmitterStream(arg::Rounded emitterSlot, arg::Rounded typeSlot, arg::Rounded count) {
  int32_t emitter = 0, type = 0;
  if (EmitterAndType(emitterSlot, typeSlot, &emitter, &type)) PartEmitter_Stream(g_system, emitter, type, count);
}

const NamedBuiltin kParticles[] = {
    Bind<SystemCreate>("action_partsyst_create"),     Bind<SystemDestroy>("action_partsyst_destroy"),
    Bind<SystemClear>("action_partsyst_clear"),       Bind<TypeCreateOld>("action_parttype_create_old"),
    Bind<TypeCreate>("action_parttype_create"),       Bind<TypeColour>("action_parttype_color"),
    Bind<TypeColour>("action_parttype_colour"),       Bind<TypeLife>("action_parttype_life"),
    Bind<TypeSpeed>("action_parttype_speed"),         Bind<TypeGravity>("action_parttype_gravity"),
    Bind<TypeSecondary>("action_parttype_secondary"), Bind<EmitterCreate>("action_partemit_create"),
    Bind<EmitterDestroy>("action_partemit_destroy"),  Bind<EmitterBurst>("action_partemit_burst"),
    Bind<EmitterStream>("action_partemit_stream"),
};

}  // namespace

std::span<const NamedBuiltin> Action_ParticleBuiltins() { return kParticles; }

void ActionParticles_Reset() {
  g_system = -1;
  g_types.fill(0);
  g_emitters.fill(0);
}
