// The fixed-function lights of the 3D drawing built-ins, set straight on the
// device. Eight slots; indices wrap (light 9 is light 1). Colours are script
// colours (0x00BBGGRR).
//
// Beside the device's own lights the built-ins keep the light table, laid out
// as shader uniforms want it: shaders read it through LightTable_Get.
#pragma once
#include <cstdint>

void Light_DefineAmbient(uint32_t colour);
void Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour);
void Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour);
void Light_Enable(int index, bool flag);

constexpr int kLightTableSlots = 8;

struct LightTable {
  // {x, y, z, range}; all 0 for a directional light.
  float positionRange[kLightTableSlots][4];
  // {red, green, blue, 1} in 0..1.
  float colour[kLightTableSlots][4];
  // {-dx, -dy, -dz, 1}, the direction normalised and negated; all 0 for a
  // point light.
  float direction[kLightTableSlots][4];
  // 1 or 0.
  float enabled[kLightTableSlots];
  uint32_t ambient;  // script colour
  bool lighting;     // the last d3d_set_lighting value
};

// What shaders read.
const LightTable& LightTable_Get();
bool LightTable_Lighting();

// The built-ins' back ends: each writes its table entry, then sets the
// device light. Indices are 0 to 7 (checked by the caller; others wrap).
void LightTable_DefineAmbient(uint32_t colour);
// A zero (or non-finite) direction lights nothing instead of turning NaN.
void LightTable_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour);
void LightTable_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour);
void LightTable_Enable(int index, bool flag);
// Stores the flag, then sets the LIGHTING render state.
void LightTable_SetLighting(bool flag);

// Every light off and zeroed, ambient black, lighting off.
void LightTable_Reset();
