// The 3D state family of the "3D.." group: the 3D mode, depth, lighting,
// shading, fog and culling switches, the projections, the world transform
// and its stack, the lights, and the alpha-blend switch.
#include <span>

#include "draw/d3d_builtins.h"
#include "graphics/batching.h"
#include "graphics/lights.h"
#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "graphics/textures.h"
#include "script/bind.h"
#include "script/errors.h"

namespace {

using arg::Colour;
using arg::HalfFlag;
using arg::Truncated;

// The returned value tells which mode is now on rather than whether the call worked: true here,
// false from D3DEnd.
bool D3DStart() {
  Graphics_Set3DMode(true);
  return true;
}

bool D3DEnd() {
  Graphics_Set3DMode(false);
  return false;
}

// Start and end arrive truncated; they are not cut to 16 bits, which would
// turn a far fog end negative.
void D3DSetFog(HalfFlag enable, Colour colour, Truncated start, Truncated end) {
  // Cut to 16 signed bits, a fog end of 40000 would read as -25536, so both distances go on at
  // full width.
  RenderState_SetFog(enable, colour, start, end);
}

// The range is spelled out in the text, while LightIndexFits tests against kLightTableSlots. A
// change to the table size has to be made in both places.
constexpr const char* kLightIndex = "Light index out of range - must be between 0 and 7 (inclusive)";

// Guards the light table against an index outside its slots. Negative numbers and kLightTableSlots
// itself are refused with a script error, and the caller then leaves the table alone.
bool LightIndexFits(int32_t index) {
  if (index >= 0 && index < kLightTableSlots) return true;
  Error_ReportRuntime(ErrorSeverity::kError, kLightIndex);
  return false;
}

// Takes the raw script value so that its type can be tested first: anything but a real is ignored
// without a report, and the ambient colour stays as it was.
void D3DLightDefineAmbient(const ScriptValue& colour) {
  if (colour.IsReal()) LightTable_DefineAmbient(uint32_t(ReadTruncated(colour)));
}

// Gives -1 whether or not the light was stored, so a script learns of a bad index from the
// reported error and not from the result. The colour passes through int32_t to keep its bits: -1
// becomes 0xFFFFFFFF.
int32_t D3DLightDefineDirection(Truncated index, float dx, float dy, float dz, Truncated colour) {
  if (LightIndexFits(index)) LightTable_DefineDirection(index, dx, dy, dz, uint32_t(int32_t(colour)));
  return -1;
}

int32_t D3DLightDefinePoint(Truncated index, float x, float y, float z, float range, Truncated colour) {
  if (LightIndexFits(index)) LightTable_DefinePoint(index, x, y, z, range, uint32_t(int32_t(colour)));
  return -1;
}

int32_t D3DLightEnable(Truncated index, HalfFlag flag) {
  if (LightIndexFits(index)) LightTable_Enable(index, flag);
  return -1;
}

// Unlike the HalfFlag switches, the number is truncated and written as it is: 0.9 arrives as 0 and
// 2 stays 2. It goes straight to the render state cache.
void EnableAlphaBlend(Truncated value) {
  g_RenderStateCache.SetRenderState(RS_ALPHABLENDENABLE, uint32_t(int32_t(value)));
}

// Builds the argument rules for EnableAlphaBlend with their own error text. It has to be constexpr
// because the result is a template argument of Bind, and the text is copied into the struct
// because a pointer to a string literal cannot be part of such an argument.
constexpr Misuse AlphaBlendMisuse() {
  Misuse m = Checked();
  const char* kind = "Illegal argument type: true/false expected";
  // Stops before the terminating zero, so the end of the text depends on what Checked() left in
  // the rest of kind.
  for (size_t i = 0; kind[i]; ++i) m.kind[i] = kind[i];
  return m;
}

// The batch goes first, so vertices already collected are sent before the textures they may use
// are flushed.
void DrawTextureFlush() {
  VertexBatch_Flush();
  Texture_Flush();
}

}  // namespace

// The table is static because the returned span only points into it. Names whose function needs no
// extra check are bound straight to the graphics module; BindAs spells out the script conversions
// where the function's own parameter types do not name them.
std::span<const NamedBuiltin> Draw_3DStateBuiltins() {
  static const NamedBuiltin kEntries[] = {
      Bind<D3DStart>("d3d_start"),
      Bind<D3DEnd>("d3d_end"),
      BindAs<RenderState_SetPerspectiveFlag, HalfFlag>("d3d_set_perspective"),
      BindAs<RenderState_SetZTest, HalfFlag>("d3d_set_hidden"),
      Bind<Graphics_SetDepth>("d3d_set_depth"),
      BindAs<LightTable_SetLighting, HalfFlag>("d3d_set_lighting"),
      BindAs<RenderState_SetShading, HalfFlag>("d3d_set_shading"),
      Bind<D3DSetFog>("d3d_set_fog"),
      BindAs<RenderState_SetCulling, HalfFlag>("d3d_set_culling"),
      BindAs<RenderState_SetZWriteEnable, HalfFlag>("d3d_set_zwriteenable"),
      Bind<Projection_SetLookAt>("d3d_set_projection"),
      Bind<Projection_SetExt>("d3d_set_projection_ext"),
      Bind<Projection_SetOrtho>("d3d_set_projection_ortho"),
      Bind<Projection_SetPerspective>("d3d_set_projection_perspective"),
      Bind<Transform_SetIdentity>("d3d_transform_set_identity"),
      Bind<Transform_SetTranslation>("d3d_transform_set_translation"),
      Bind<Transform_SetScaling>("d3d_transform_set_scaling"),
      Bind<Transform_SetRotationX>("d3d_transform_set_rotation_x"),
      Bind<Transform_SetRotationY>("d3d_transform_set_rotation_y"),
      Bind<Transform_SetRotationZ>("d3d_transform_set_rotation_z"),
      Bind<Transform_SetRotationAxis>("d3d_transform_set_rotation_axis"),
      Bind<Transform_AddTranslation>("d3d_transform_add_translation"),
      Bind<Transform_AddScaling>("d3d_transform_add_scaling"),
      Bind<Transform_AddRotationX>("d3d_transform_add_rotation_x"),
      Bind<Transform_AddRotationY>("d3d_transform_add_rotation_y"),
      Bind<Transform_AddRotationZ>("d3d_transform_add_rotation_z"),
      Bind<Transform_AddRotationAxis>("d3d_transform_add_rotation_axis"),
      Bind<MatrixStack_Clear>("d3d_transform_stack_clear"),
      Bind<MatrixStack_IsEmpty>("d3d_transform_stack_empty"),
      Bind<MatrixStack_Push>("d3d_transform_stack_push"),
      Bind<MatrixStack_Pop>("d3d_transform_stack_pop"),
      Bind<MatrixStack_Top>("d3d_transform_stack_top"),
      Bind<MatrixStack_Discard>("d3d_transform_stack_discard"),
      Bind<D3DLightDefineAmbient>("d3d_light_define_ambient"),
      Bind<D3DLightDefineDirection>("d3d_light_define_direction"),
      Bind<D3DLightDefinePoint>("d3d_light_define_point"),
      Bind<D3DLightEnable>("d3d_light_enable"),
      Bind<EnableAlphaBlend, AlphaBlendMisuse()>("Vesk_EnableAlphaBlend"),
      Bind<EnableAlphaBlend, AlphaBlendMisuse()>("draw_enable_alphablend"),
      Bind<DrawTextureFlush>("draw_texture_flush"),
  };
  return kEntries;
}
