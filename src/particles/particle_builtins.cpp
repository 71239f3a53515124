// The particle built-ins of the "Particle.." group: each converts its
// arguments and calls the particle operation. Ids are looked up by the
// operations, so a missing or destroyed one does nothing (or answers 0 / -1).

#include <iterator>
#include <span>

#include "particles/particle_draw.h"
#include "particles/particle_effects.h"
#include "particles/particles.h"
#include "script/bind.h"

namespace {

using arg::Colour;
using arg::HalfFlag;
using arg::Rounded;

// The kind is a template argument because Bind takes a function and a script name, with no room
// for an extra value. Each instantiation is a function of its own, so these five wrappers serve
// all five kinds. A system not in use answers -1.
template <PartModifier K>
int32_t ModCreate(Rounded system) {
  return PartModifier_Create(K, system);
}
// Frees just the one slot: the other components of the system keep their indexes, and a later
// create may hand this index out again.
template <PartModifier K>
void ModDestroy(Rounded system, Rounded index) {
  PartModifier_Destroy(K, system, index);
}
// Drops the whole list of this kind in the system, so the next create starts again at index 0. The
// other kinds in the same system are untouched.
template <PartModifier K>
void ModDestroyAll(Rounded system) {
  PartModifier_DestroyAll(K, system);
}
// False for a system not in use, an index out of range and a destroyed component alike, so a
// script cannot tell the three apart.
template <PartModifier K>
bool ModExists(Rounded system, Rounded index) {
  return PartModifier_Exists(K, system, index);
}
// Puts the component's settings back to their defaults but leaves it in use under the same index,
// unlike a destroy followed by a create, which may return a different one.
template <PartModifier K>
void ModClear(Rounded system, Rounded index) {
  PartModifier_Clear(K, system, index);
}

// The layer is a template argument for the same reason as the kind above: the two script names
// differ in nothing else. The remaining arguments keep the script's order and follow the flag
// unchanged.
template <bool kBelow>
void CreateEffect(Rounded kind, float x, float y, Rounded size, Colour colour) {
  Effect_Create(kBelow, kind, x, y, size, colour);
}

// The first five entries of a component kind, in their fixed order.
#define TW_COMPONENT_ENTRIES(prefix, kind)                                                       \
  Bind<ModCreate<kind>>(prefix "_create"), Bind<ModDestroy<kind>>(prefix "_destroy"),            \
      Bind<ModDestroyAll<kind>>(prefix "_destroy_all"), Bind<ModExists<kind>>(prefix "_exists"), \
      Bind<ModClear<kind>>(prefix "_clear")

// BindAs names one converter for each parameter, in parameter order: Rounded for ids, counts and
// kinds, HalfFlag for switches, Colour for colours and float for measures. Plain Bind is enough
// for functions without parameters and for the wrappers above, whose signatures already carry the
// converters. Two functions appear under two names each: part_type_color is the same call as
// part_type_color3, and part_type_alpha the same as part_type_alpha3.
constexpr NamedBuiltin kEntries[] = {
    Bind<PartType_Create>("part_type_create"),
    BindAs<PartType_Destroy, Rounded>("part_type_destroy"),
    BindAs<PartType_Exists, Rounded>("part_type_exists"),
    BindAs<PartType_Clear, Rounded>("part_type_clear"),
    BindAs<PartType_Shape, Rounded, Rounded>("part_type_shape"),
    BindAs<PartType_Sprite, Rounded, Rounded, HalfFlag, HalfFlag, HalfFlag>("part_type_sprite"),
    BindAs<PartType_Size, Rounded, float, float, float, float>("part_type_size"),
    BindAs<PartType_Scale, Rounded, float, float>("part_type_scale"),
    BindAs<PartType_Life, Rounded, Rounded, Rounded>("part_type_life"),
    BindAs<PartType_Step, Rounded, Rounded, Rounded>("part_type_step"),
    BindAs<PartType_Death, Rounded, Rounded, Rounded>("part_type_death"),
    BindAs<PartType_Speed, Rounded, float, float, float, float>("part_type_speed"),
    BindAs<PartType_Direction, Rounded, float, float, float, float>("part_type_direction"),
    BindAs<PartType_Orientation, Rounded, float, float, float, float, HalfFlag>("part_type_orientation"),
    BindAs<PartType_Gravity, Rounded, float, float>("part_type_gravity"),
    BindAs<PartType_ColorMix, Rounded, Colour, Colour>("part_type_color_mix"),
    BindAs<PartType_ColorRGB, Rounded, Rounded, Rounded, Rounded, Rounded, Rounded, Rounded>("part_type_color_rgb"),
    BindAs<PartType_ColorHSV, Rounded, Rounded, Rounded, Rounded, Rounded, Rounded, Rounded>("part_type_color_hsv"),
    BindAs<PartType_Color1, Rounded, Colour>("part_type_color1"),
    BindAs<PartType_Color2, Rounded, Colour, Colour>("part_type_color2"),
    BindAs<PartType_Color3, Rounded, Colour, Colour, Colour>("part_type_color3"),
    BindAs<PartType_Color3, Rounded, Colour, Colour, Colour>("part_type_color"),
    BindAs<PartType_Alpha1, Rounded, float>("part_type_alpha1"),
    BindAs<PartType_Alpha2, Rounded, float, float>("part_type_alpha2"),
    BindAs<PartType_Alpha3, Rounded, float, float, float>("part_type_alpha3"),
    BindAs<PartType_Alpha3, Rounded, float, float, float>("part_type_alpha"),
    BindAs<PartType_Blend, Rounded, HalfFlag>("part_type_blend"),
    Bind<PartSystem_Create>("part_system_create"),
    BindAs<PartSystem_Destroy, Rounded>("part_system_destroy"),
    BindAs<PartSystem_Exists, Rounded>("part_system_exists"),
    BindAs<PartSystem_Clear, Rounded>("part_system_clear"),
    BindAs<PartSystem_DrawOrder, Rounded, HalfFlag>("part_system_draw_order"),
    BindAs<PartSystem_Depth, Rounded, float>("part_system_depth"),
    BindAs<PartSystem_Position, Rounded, float, float>("part_system_position"),
    BindAs<PartSystem_AutomaticUpdate, Rounded, HalfFlag>("part_system_automatic_update"),
    BindAs<PartSystem_AutomaticDraw, Rounded, HalfFlag>("part_system_automatic_draw"),
    BindAs<PartSystem_Update, Rounded>("part_system_update"),
    BindAs<PartSystem_Draw, Rounded>("part_system_drawit"),
    BindAs<PartParticles_Create, Rounded, float, float, Rounded, Rounded>("part_particles_create"),
    BindAs<PartParticles_CreateColor, Rounded, float, float, Rounded, Colour, Rounded>(
        "part_particles_create_color"),
    BindAs<PartParticles_Clear, Rounded>("part_particles_clear"),
    BindAs<PartParticles_Count, Rounded>("part_particles_count"),
    TW_COMPONENT_ENTRIES("part_emitter", PartModifier::Emitter),
    BindAs<PartEmitter_Region, Rounded, Rounded, float, float, float, float, Rounded, Rounded>(
        "part_emitter_region"),
    BindAs<PartEmitter_Burst, Rounded, Rounded, Rounded, Rounded>("part_emitter_burst"),
    BindAs<PartEmitter_Stream, Rounded, Rounded, Rounded, Rounded>("part_emitter_stream"),
    TW_COMPONENT_ENTRIES("part_attractor", PartModifier::Attractor),
    BindAs<PartAttractor_Position, Rounded, Rounded, float, float>("part_attractor_position"),
    BindAs<PartAttractor_Force, Rounded, Rounded, float, float, Rounded, HalfFlag>("part_attractor_force"),
    TW_COMPONENT_ENTRIES("part_destroyer", PartModifier::Destroyer),
    BindAs<PartDestroyer_Region, Rounded, Rounded, float, float, float, float, Rounded>("part_destroyer_region"),
    TW_COMPONENT_ENTRIES("part_deflector", PartModifier::Deflector),
    BindAs<PartDeflector_Region, Rounded, Rounded, float, float, float, float>("part_deflector_region"),
    BindAs<PartDeflector_Kind, Rounded, Rounded, Rounded>("part_deflector_kind"),
    BindAs<PartDeflector_Friction, Rounded, Rounded, float>("part_deflector_friction"),
    TW_COMPONENT_ENTRIES("part_changer", PartModifier::Changer),
    BindAs<PartChanger_Region, Rounded, Rounded, float, float, float, float, Rounded>("part_changer_region"),
    BindAs<PartChanger_Kind, Rounded, Rounded, Rounded>("part_changer_kind"),
    BindAs<PartChanger_Types, Rounded, Rounded, Rounded, Rounded>("part_changer_types"),
    Bind<CreateEffect<true>>("effect_create_below"),
    Bind<CreateEffect<false>>("effect_create_above"),
    Bind<Effect_Clear>("effect_clear"),
};
#undef TW_COMPONENT_ENTRIES
// Stops the build when an entry is lost or added without thought. Each use of the component macro
// counts as five: 27 type entries, 11 system, 4 particle, 37 component (8 emitter, 7 attractor, 6
// destroyer, 8 deflector, 8 changer) and 3 effect entries make 82.
static_assert(std::size(kEntries) == 82);

}  // namespace

// Registers the table as one family. The table is a namespace constant with static storage, so it
// stays valid however long the registration refers to it.
void InitParticleFunctions() { BuiltinFamily_Register(kEntries); }
