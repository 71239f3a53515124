// Vertex buffers on the OpenGL device: the same triangles light the same
// pixels submitted from memory, submitted frozen, and drawn as a primitive
// through the drawing built-ins. Skips when no OpenGL 3.3 context can be
// made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "draw/vertex_buffers.h"
#include "graphics/batching.h"
#include "graphics/display.h"
#include "graphics/render_states.h"
#include "graphics/textures.h"
#include "graphics/viewport.h"
#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/gl/gl_window.h"
#include "platform/leaks_ignored.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/value.h"
#include "unit/graphics/graphics_fixture.h"
#include "unit/gfx/gl_test_window.h"

namespace gl_vertex_buffer_test {

constexpr int kW = 64, kH = 48;

// Runs the script built-ins by name against a real device, so that each way of drawing can be
// compared pixel by pixel through Frame.
class GlVertexBuffers : public WorldTest {
  // Constructed before the context and destroyed after it.
  [[maybe_unused]] LeaksIgnored leaksIgnored_;

 protected:
  void SetUp() override {
    WorldTest::SetUp();
    std::string why;
    window = GlTestWindow("gl vertex buffer test", kW, kH, &why);
    if (!window) GTEST_SKIP() << why;
    device = std::make_unique<gfx::GLDevice>(window->Window());
    GraphicsState_Reset(device.get());
    Textures_Reset();
    RenderState_ApplyAll();
    Graphics_SetViewport(0, 0, kW, kH);
    Graphics_SetViewProjection(0, 0, kW, kH, 0);
    // These register the built-ins that Call looks up by name.
    InitGraphicFunctions();
    InitVertexFormatFunctions();
    InitVertexBufferFunctions();
    device->Clear(gfx::Clear_Target | gfx::Clear_ZBuffer, 0xFF000000u, 1.0f, 0);
  }
  void TearDown() override {
    if (device) {
      // Buffers and textures are dropped while the device is still there to release them.
      Vertex_ResetAll();
      Textures_Reset();
      GraphicsState_Clear();
    }
    device.reset();
    window.reset();
    WorldTest::TearDown();
  }

  // Passes every argument as a real and returns the result as one, which is how format and buffer
  // ids come back. The error state is reset first, so a reported error belongs to this call.
  double Call(const char* name, std::vector<double> args = {}) {
    std::vector<ScriptValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) values[i].real = args[i];
    ScriptValue result;
    Error_ResetForTests();
    const int index = FunctionRegistry_Find(name);
    EXPECT_GE(index, 0) << name;
    FunctionRegistry_Call(index, nullptr, nullptr, &result, int(values.size()), values.data());
    EXPECT_FALSE(Error_Occurred()) << name << ": " << Error_LastText();
    return result.Real();
  }

  // Flushes batched drawing before reading, then clears to black, so each frame holds only what
  // was drawn since the last call.
  std::vector<uint32_t> Frame() {
    VertexBatch_Flush();
    std::vector<uint32_t> p(size_t{kW} * kH);
    EXPECT_TRUE(device->ReadPixels(0, 0, 0, kW, kH, p.data()));
    device->Clear(gfx::Clear_Target | gfx::Clear_ZBuffer, 0xFF000000u, 1.0f, 0);
    return p;
  }

  std::unique_ptr<gfx::GLWindow> window;
  std::unique_ptr<gfx::GLDevice> device;
};

// Overlapping triangles of several colours, half transparent, so blending
// and every corner's colour show in the pixels.
struct Corner {
  double x, y, u, v, colour, alpha;
};
// Every three corners make a triangle, and all lie inside the 64 x 48 window. Colours are in
// script order with red in the low byte, so 0x0000FF is red.
const std::vector<Corner> kTriangles = {
    {2, 3, 0, 0, 0x0000FF, 1.0},      {40, 5, 1, 0, 0x00FF00, 1.0},  {10, 44, 0, 1, 0xFF0000, 1.0},
    {20, 10, 0, 0, 0xFFFFFF, 0.5},    {60, 20, 1, 1, 0x00FFFF, 0.5}, {30, 40, 0, 1, 0xFF00FF, 0.5},
    {50, 30, 0.5, 0, 0x808080, 0.75}, {63, 47, 1, 1, 0x102030, 1.0}, {35, 47, 0, 1, 0x306090, 0.25},
};

TEST_F(GlVertexBuffers, SubmittedFrozenOrNotOrDrawnAsAPrimitiveTheTrianglesLightTheSamePixels) {
  for (bool textured : {false, true}) {
    SCOPED_TRACE(textured ? "textured" : "plain");
    // Stays -1 in the plain pass, where it stands for no texture in both the primitive and the
    // submit calls.
    double texture = -1;
    if (textured) {
      // A 2 x 2 texture of four colours, sampled at each corner's u, v.
      const uint32_t texels[] = {0xFFFFFFFFu, 0xFFFF8000u, 0xFF0080FFu, 0xFF80FF80u};
      texture = Texture_AddFromPixels(2, 2, texels, sizeof texels);
      ASSERT_GE(texture, 0);
    }

    Call("draw_primitive_begin_texture", {4, texture});
    for (const Corner& c : kTriangles) {
      if (textured) Call("draw_vertex_texture_color", {c.x, c.y, c.u, c.v, c.colour, c.alpha});
      else Call("draw_vertex_colour", {c.x, c.y, c.colour, c.alpha});
    }
    Call("draw_primitive_end");
    const std::vector<uint32_t> primitive = Frame();

    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    // The fields are added in the order the loop below writes them: position, colour, then texture
    // coordinates.
    if (textured) Call("vertex_format_add_textcoord");
    const double format = Call("vertex_format_end");
    const double buffer = Call("vertex_create_buffer_ext", {16});
    Call("vertex_begin", {buffer, format});
    for (const Corner& c : kTriangles) {
      Call("vertex_position", {buffer, c.x, c.y});
      Call("vertex_colour", {buffer, c.colour, c.alpha});
      if (textured) Call("vertex_texcoord", {buffer, c.u, c.v});
    }
    Call("vertex_end", {buffer});
    Call("vertex_submit", {buffer, 4, texture});
    const std::vector<uint32_t> unfrozen = Frame();
    // The same buffer is submitted again without being refilled, so the first submit must have
    // left its vertices in place.
    Call("vertex_freeze", {buffer});
    Call("vertex_submit", {buffer, 4, texture});
    const std::vector<uint32_t> frozen = Frame();

    int lit = 0, differ = 0, differFrozen = 0;
    for (size_t i = 0; i < primitive.size(); ++i) {
      // The background is opaque black, so the alpha byte is masked off and only colour counts as
      // lit.
      lit += (primitive[i] & 0xFFFFFFu) != 0;
      differ += unfrozen[i] != primitive[i];
      // The count is raised before this test, so only the first five differing pixels are printed.
      // Index 130 is shown as 2,2, since rows are 64 wide.
      if (unfrozen[i] != primitive[i] && differ < 6)
        ADD_FAILURE() << i % kW << "," << i / kW << ": " << std::hex << unfrozen[i] << " vs " << primitive[i];
      differFrozen += frozen[i] != primitive[i];
    }
    // More than 1024 of the 3072 pixels must be lit; otherwise three blank frames would pass as
    // equal.
    EXPECT_GT(lit, kW * kH / 3);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(differFrozen, 0);
  }
}

TEST_F(GlVertexBuffers, ElementsBeyondTheFixedPipelineDoNotDisturbItsInputs) {
  // Extra elements before the position move every field; the pixels stay
  // those of the plain position and colour format.
  auto draw = [&](bool extra) {
    Call("vertex_format_begin");
    if (extra) {
      Call("vertex_format_add_custom", {4, 8});  // tangent
      Call("vertex_format_add_custom", {6, 6});  // blend indices
    }
    Call("vertex_format_add_position_3d");
    Call("vertex_format_add_colour");
    const double format = Call("vertex_format_end");
    const double buffer = Call("vertex_create_buffer");
    Call("vertex_begin", {buffer, format});
    for (const Corner& c : kTriangles) {
      if (extra) {
        // These four floats and the four bytes after them put 20 bytes ahead of each position. If
        // the position were still read from the start of the vertex, every corner would fall on 9,
        // 9 and the triangles would vanish.
        Call("vertex_float4", {buffer, 9, 9, 9, 9});
        Call("vertex_ubyte4", {buffer, 1, 2, 3, 4});
      }
      Call("vertex_position_3d", {buffer, c.x, c.y, 0});
      Call("vertex_colour", {buffer, c.colour, c.alpha});
    }
    Call("vertex_end", {buffer});
    Call("vertex_submit", {buffer, 4, -1});
    return Frame();
  };
  const std::vector<uint32_t> plain = draw(false);
  // Drawn between the plain format and the fixed-layout draw, so input settings left over from the
  // extra elements would show in the frame after it.
  const std::vector<uint32_t> extra = draw(true);
  // A fixed-layout draw after them still reads only its own fields.
  Call("draw_primitive_begin", {4});
  for (const Corner& c : kTriangles) Call("draw_vertex_colour", {c.x, c.y, c.colour, c.alpha});
  Call("draw_primitive_end");
  const std::vector<uint32_t> fixed = Frame();
  EXPECT_EQ(extra, plain);
  EXPECT_EQ(fixed, plain);
  // Equal frames prove nothing if all are blank, so the plain one must differ from the clear
  // colour.
  EXPECT_NE(plain, std::vector<uint32_t>(plain.size(), 0xFF000000u));
}

}  // namespace gl_vertex_buffer_test
