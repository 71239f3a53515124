// The draw state through its built-ins, the circle table, and clears on the
// recording device.
#include <gtest/gtest.h>

#include <cmath>

#include "draw/draw.h"
#include "draw/draw_state.h"
#include "graphics/display.h"
#include "graphics/frame.h"
#include "graphics/window.h"
#include "script/function_registry.h"
#include "script/value.h"
#include "unit/graphics/graphics_fixture.h"
#include "unit/script/builtins_call.h"

namespace {

// Registers the graphic built-ins afresh for each test and drives them by name through Call and
// Real. Draw_State() is shared by the whole program, so it is reset on both sides of a test:
// before, so that nothing set earlier is read, and after, so that nothing leaks out.
class DrawStateBuiltins : public BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    InitGraphicFunctions();
    DrawState_Reset();
  }
  void TearDown() override {
    DrawState_Reset();
    BuiltinsTest::TearDown();
  }
};

TEST_F(DrawStateBuiltins, AlphaIsClampedAndKeptAsAByte) {
  struct Case {
    double set, read;
  } cases[] = {{2, 1}, {0.5, 127 / 255.0}, {-3, 0}, {1, 1}, {0.999, 254 / 255.0}};
  for (const Case& c : cases) {
    Call("draw_set_alpha", {c.set});
    EXPECT_DOUBLE_EQ(Real("draw_get_alpha"), c.read) << c.set;
    EXPECT_EQ(Draw_State().colour >> 24, Draw_State().alpha) << "the colour carries the alpha";
  }
}

// Script colours have red in the low byte, while the stored colour has blue there. 0x123456 is
// therefore stored as 0x563412 under the alpha byte 0x7F, and Draw_GetColour exchanges the bytes
// back but leaves the alpha on.
TEST_F(DrawStateBuiltins, ColourKeepsTheAlphaAndNeverShowsIt) {
  Call("draw_set_alpha", {0.5});
  Call("draw_set_colour", {0x123456});
  EXPECT_EQ(Draw_State().colour, 0x7F563412u);
  EXPECT_EQ(Real("draw_get_colour"), 0x123456);
  EXPECT_EQ(Draw_GetColour(), 0x7F123456u);
  Call("draw_set_color", {-1});  // bits above the colour are dropped
  EXPECT_EQ(Real("draw_get_color"), 0xFFFFFF);
  // The colour is set while the alpha is still 0x7F, and the alpha after it, so the result holds
  // only if each direct setter leaves the other's bits alone.
  Direct_DrawSetColour(0xFF);
  Direct_DrawSetAlpha(1.0f);
  EXPECT_EQ(Draw_State().colour, 0xFFFF0000u);
}

// The value is rounded, halves to even, before it is checked: 1.5 and 2.5 both become 2. Anything
// outside 0..2 falls back to 0 and is not clamped to the nearest end, so 5 gives 0, not 2.
TEST_F(DrawStateBuiltins, AlignmentsKeepOnlyTheirThreeValues) {
  struct Case {
    double set;
    int stored;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 0}, {-1, 0}, {1.5, 2}, {2.5, 2}};
  for (const Case& c : cases) {
    Call("draw_set_halign", {c.set});
    Call("draw_set_valign", {c.set});
    EXPECT_EQ(Draw_State().halign, c.stored) << c.set;
    EXPECT_EQ(Draw_State().valign, c.stored) << c.set;
  }
}

TEST_F(DrawStateBuiltins, AMissingFontSelectsTheBuiltInFont) {
  // Starting from 3 and not from -1 makes the test fail if the call leaves the state untouched.
  Draw_State().font = 3;
  Call("draw_set_font", {7});
  EXPECT_EQ(Draw_State().font, -1);
}

TEST_F(DrawStateBuiltins, CirclePrecisionIsAMultipleOfFourFrom4To64) {
  // The value is brought into 4..64 and cut down to a multiple of four: 30 becomes 28, 7 becomes
  // 4, and 3 is raised to 4.
  struct Case {
    double set;
    int precision;
  } cases[] = {{3, 4}, {7, 4}, {30, 28}, {65, 64}, {100, 64}, {24, 24}, {-5, 4}};
  for (const Case& c : cases) {
    Call("draw_set_circle_precision", {c.set});
    EXPECT_EQ(Draw_GetCirclePrecision(), c.precision) << c.set;
  }
  // With precision 8 the table steps by 45 degrees, so entry 2 has cosine 0 and sine 1. It holds
  // one entry more than the precision; the last repeats the first, which closes the circle.
  Draw_SetCirclePrecision(8);
  const CircleTable& t = Draw_State().circle;
  for (int i = 0; i <= 8; ++i) {
    EXPECT_NEAR(t.cos[i], std::cos(2 * M_PI * i / 8), 1e-6) << i;
    EXPECT_NEAR(t.sin[i], std::sin(2 * M_PI * i / 8), 1e-6) << i;
  }
  EXPECT_NEAR(t.cos[8], t.cos[0], 1e-6);
}

// Write-enable flags hold above 0.5; blend factors and modes round, halves
// to even.
TEST_F(DrawStateBuiltins, RenderStateBuiltinsReadFlagsAboveAHalfAndRoundTheirValues) {
  // Points into the shared cache, so each check below sees what the latest call asked for.
  const uint32_t* wanted = g_RenderStateCache.renderWanted;
  Call("draw_set_color_write_enable", {0.5, 0.6, 1, 0.4});
  // 0.5 is not above a half and 0.4 is below it, which leaves the second and third arguments: bits
  // 1 and 2.
  EXPECT_EQ(wanted[RS_COLORWRITEENABLE], 0b0110u);
  Call("draw_set_blend_mode_ext", {4.5, 5.5});
  EXPECT_EQ(wanted[RS_SRCBLEND], 4u);
  EXPECT_EQ(wanted[RS_DESTBLEND], 6u);
  Call("draw_set_blend_mode", {1.5});  // 2, the max mode: source alpha, inverse source colour
  EXPECT_EQ(wanted[RS_SRCBLEND], 5u);
  EXPECT_EQ(wanted[RS_DESTBLEND], 4u);
  // The cache outlives the test, so the write mask and the blend mode are put back for the tests
  // that follow.
  RenderState_SetColorWriteEnable(true, true, true, true);
  RenderState_SetBlendMode(BlendMode_Normal);
}

// Clears reach the device as the colour, with depth 1 and stencil 0.
class DrawClear : public DisplayGraphicsTest {
 protected:
  // The log is emptied last, so that calls made while the device was brought up are not taken for
  // the test's own.
  void SetUp() override {
    DisplayGraphicsTest::SetUp();
    Display_SetScreenSize(64, 48);
    ASSERT_TRUE(GR_D3D_Init(64, 48, 0));
    device.ClearLog();
  }
  // Walks the whole log and keeps the latest clear. Without one it returns a value-initialised
  // call.
  gfx::RecordingDevice::Call LastClear() {
    gfx::RecordingDevice::Call last{};
    for (const auto& c : device.Calls())
      if (c.op == gfx::RecordingDevice::Op::Clear) last = c;
    return last;
  }
};

TEST_F(DrawClear, ClearsTargetDepthAndStencil) {
  struct Case {
    uint32_t colour;
    float alpha;
    uint32_t device;
  } cases[] = {
      {0x0000FF, 1.0f, 0xFFFF0000u},
      {0x123456, 0.5f, 0x7F563412u},
      {0xFFFFFFFF, 0.0f, 0x00FFFFFFu},  // high bits never reach the alpha
      {0x00FF00, 2.0f, 0xFF00FF00u},
  };
  // Clearing uses the same conversions as the draw colour: 0x123456 at alpha 0.5 becomes
  // 0x7F563412, and an alpha of 2 is clamped to 0xFF.
  for (const Case& c : cases) {
    device.ClearLog();
    Draw_ClearAlpha(c.colour, c.alpha);
    auto call = LastClear();
    ASSERT_EQ(call.op, gfx::RecordingDevice::Op::Clear);
    // The flags are three bits, 1 + 2 + 4, for target, depth and stencil together.
    EXPECT_EQ(call.a, 7u);
    EXPECT_EQ(call.b, c.device) << std::hex << c.colour;
    EXPECT_EQ(call.c, Bits(1.0f));
    EXPECT_EQ(call.d, 0u);
  }
}

// This fixture does not derive from BuiltinsTest, so the registry is emptied and filled by hand
// here, and freed again at the end.
TEST_F(DrawClear, AlphaTestBuiltinsReachTheRenderStates) {
  FunctionRegistry_Free();
  InitGraphicFunctions();
  // Getters are called with an argument count of 0, although the pointer to one value is still
  // passed.
  auto call = [](const char* name, double arg, int argc) {
    ScriptValue a = ScriptValue::FromReal(arg), result;
    FunctionRegistry_Call(FunctionRegistry_Find(name), nullptr, nullptr, &result, argc, &a);
    return result.Real();
  };
  call("draw_set_alpha_test", 0.6, 1);
  EXPECT_EQ(call("draw_get_alpha_test", 0, 0), 1);
  call("draw_set_alpha_test", 0.5, 1);
  EXPECT_EQ(call("draw_get_alpha_test", 0, 0), 0);
  call("draw_set_alpha_test_ref_value", 40.5, 1);
  EXPECT_EQ(call("draw_get_alpha_test_ref_value", 0, 0), 40);
  FunctionRegistry_Free();
}

}  // namespace
