/*
 * Sets the device's fixed-function lights and ambient colour, and keeps a table of the same values
 * in the layout shaders read. The Light_ functions talk to the device alone and do nothing without
 * one. The LightTable_ functions write g_lightTable first and then pass the values on, so the
 * table stays current even when there is no device. Both paths mask the slot to 0 to 7, which
 * keeps them on the same light.
 */
#include "graphics/lights.h"

#include <cmath>

#include "graphics/render_states.h"

namespace {

// Red sits in the lowest byte: 0x00804020 gives red 32/255, green 64/255 and blue 128/255. The top
// byte is ignored.
gfx::ColourValue Diffuse(uint32_t colour) {
  return {(colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f, 0.0f};
}

}  // namespace

void Light_DefineAmbient(uint32_t colour) {
  gfx::Device* device = Graphics_Device();
  if (!device) return;
  gfx::Material m;
  m.diffuse = m.ambient = m.specular = {1, 1, 1, 1};
  m.power = 1.0f;
  device->SetMaterial(m);
  // Straight to the device: red and blue swap places.
  device->SetRenderState(gfx::RS_Ambient, ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF));
}

void Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour) {
  gfx::Device* device = Graphics_Device();
  if (!device) return;
  gfx::Light l;
  l.type = gfx::Light_Directional;
  l.diffuse = Diffuse(colour);
  l.direction = {dx, dy, dz};
  device->SetLight(index & 7, l);
}

void Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour) {
  gfx::Device* device = Graphics_Device();
  if (!device) return;
  gfx::Light l;
  l.type = gfx::Light_Point;
  l.diffuse = Diffuse(colour);
  l.position = {x, y, z};
  l.range = range;
  l.attenuation0 = 1.0f;
  // The linear term is the reciprocal of the range, so 200 gives 0.005. The test keeps a zero
  // range from dividing by zero and a negative one from giving a negative term.
  l.attenuation1 = range > 0 ? 1.0f / range : 0.0f;
  device->SetLight(index & 7, l);
}

void Light_Enable(int index, bool flag) {
  if (gfx::Device* device = Graphics_Device()) device->LightEnable(index & 7, flag);
}

namespace {

LightTable g_lightTable{};

void SetColour(float* out, uint32_t colour) {
  out[0] = (colour & 0xFF) / 255.0f;
  out[1] = ((colour >> 8) & 0xFF) / 255.0f;
  out[2] = ((colour >> 16) & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

void Set4(float* out, float a, float b, float c, float d) {
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

}  // namespace

const LightTable& LightTable_Get() { return g_lightTable; }
bool LightTable_Lighting() { return g_lightTable.lighting; }

void LightTable_DefineAmbient(uint32_t colour) {
  g_lightTable.ambient = colour;
  Light_DefineAmbient(colour);
}

void LightTable_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour) {
  const int i = index & 7;
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Without a length there is no direction: the light shines nowhere rather
  // than filling every lit pixel with NaN.
  const float k = length > 0.0f && std::isfinite(length) ? 1.0f / length : 0.0f;
  // (0, 3, 4) has length 5, so k is 0.2 and the result (0, 0.6, 0.8).
  float x = dx * k, y = dy * k, z = dz * k;
  // Infinity or NaN times zero is NaN, so a zero k alone would not clear the components.
  if (k == 0.0f) x = y = z = 0.0f;
  SetColour(g_lightTable.colour[i], colour);
  Set4(g_lightTable.direction[i], -x, -y, -z, 1.0f);
  Set4(g_lightTable.positionRange[i], 0, 0, 0, 0);
  Light_DefineDirection(i, x, y, z, colour | 0xFF000000u);
}

void LightTable_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour) {
  const int i = index & 7;
  Set4(g_lightTable.direction[i], 0, 0, 0, 0);
  Set4(g_lightTable.positionRange[i], x, y, z, range);
  SetColour(g_lightTable.colour[i], colour);
  Light_DefinePoint(i, x, y, z, range, colour & 0xFFFFFFu);
}

void LightTable_Enable(int index, bool flag) {
  g_lightTable.enabled[index & 7] = flag ? 1.0f : 0.0f;
  Light_Enable(index & 7, flag);
}

void LightTable_SetLighting(bool flag) {
  g_lightTable.lighting = flag;
  RenderState_SetLighting(flag);
}

// Only the table is cleared; the device keeps its lights and render states until they are set
// again.
void LightTable_Reset() { g_lightTable = LightTable{}; }
