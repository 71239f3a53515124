/*
 * Checks how render and sampler states travel from the setters to the recording device. Setters
 * mostly change wanted values in g_RenderStateCache, and Flush converts the ones that differ from
 * what was applied and sends them. A shadow of the device values, compared after conversion, drops
 * sends that would change nothing. Fog also depends on the projection and the device's caps, and
 * its range can bypass the cache's Flush. After a device reset, RenderState_ApplyAll has to send
 * the whole state again.
 */
#include <utility>
#include <vector>

#include "graphics_fixture.h"

namespace {

using gfx::RecordingDevice;
using Changes = std::vector<std::pair<gfx::RenderState, uint32_t>>;

class RenderStates : public GraphicsTest {};

TEST_F(RenderStates, NothingReachesTheDeviceBeforeAFlush) {
  RenderState_SetBlendMode(BlendMode_Add);
  RenderState_SetCulling(true);
  RenderState_SetInterpolation(false);
  EXPECT_TRUE(device.Calls().empty());
  g_RenderStateCache.Flush();
  // Only the destination factor appears for the blend mode, because additive and normal blending
  // share source factor 5.
  EXPECT_EQ(device.RenderStateChanges(),
            (Changes{{gfx::RS_DestBlend, gfx::Blend_One}, {gfx::RS_CullMode, gfx::Cull_CounterClockwise}}));
  EXPECT_EQ(device.SamplerChanges().size(), 16u);  // two filters on eight stages
}

TEST_F(RenderStates, AStateSetAndSetBackSendsNothing) {
  RenderState_SetBlendMode(BlendMode_Subtract);
  RenderState_SetBlendMode(BlendMode_Normal);
  RenderState_SetRepeatExt(3, true);  // wrap: the value already applied
  RenderState_SetRepeatExt(3, false);
  RenderState_SetRepeatExt(3, true);
  // Dirtiness compares the wanted value with the applied one, and does not record that a setter
  // ran. The round trips therefore leave nothing to flush.
  EXPECT_FALSE(g_RenderStateCache.AnyDirty());
  g_RenderStateCache.Flush();
  EXPECT_TRUE(device.Calls().empty());
}

TEST_F(RenderStates, ValuesAreConvertedOnTheWayToTheDevice) {
  struct Case {
    int id;
    uint32_t value;
    gfx::RenderState state;
    uint32_t sent;
  };
  // Values outside a state's range become a fixed fallback instead of reaching the device: blend
  // factor 17 passes but 18 becomes zero, and stencil operation 8 passes but 9 becomes keep. The
  // colour write mask keeps its low four bits, so 0x1A is sent as 0xA.
  const Case cases[] = {
      {RS_FILLMODE, 1, gfx::RS_FillMode, gfx::Fill_Point},
      {RS_FILLMODE, 2, gfx::RS_FillMode, gfx::Fill_Wireframe},
      {RS_FILLMODE, 7, gfx::RS_FillMode, gfx::Fill_Solid},
      {RS_SHADEMODE, 5, gfx::RS_ShadeMode, gfx::Shade_Gouraud},
      {RS_SRCBLEND, 0, gfx::RS_SrcBlend, gfx::Blend_Zero},
      {RS_SRCBLEND, 18, gfx::RS_SrcBlend, gfx::Blend_Zero},
      {RS_DESTBLEND, 17, gfx::RS_DestBlend, 17},
      {RS_CULLMODE, 1, gfx::RS_CullMode, gfx::Cull_Clockwise},
      {RS_CULLMODE, 9, gfx::RS_CullMode, gfx::Cull_None},
      {RS_ZFUNC, 0, gfx::RS_ZFunc, gfx::Cmp_Always},
      {RS_ZFUNC, 7, gfx::RS_ZFunc, 7},
      {RS_ALPHAFUNC, 8, gfx::RS_AlphaFunc, gfx::Cmp_Always},
      {RS_FOGTABLEMODE, 2, gfx::RS_FogTableMode, 2},
      {RS_FOGTABLEMODE, 7, gfx::RS_FogTableMode, gfx::Fog_Linear},
      {RS_FOGVERTEXMODE, 0, gfx::RS_FogVertexMode, 0},
      {RS_COLORWRITEENABLE, 0x1A, gfx::RS_ColorWriteEnable, 0xA},
      {RS_STENCILFAIL, 9, gfx::RS_StencilFail, gfx::Stencil_Keep},
      {RS_STENCILPASS, 8, gfx::RS_StencilPass, 8},
      {RS_STENCILFUNC, 0, gfx::RS_StencilFunc, gfx::Cmp_Always},
      {RS_STENCILWRITEMASK, 0xF0, gfx::RS_StencilWriteMask, 0xF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "id " << c.id << " value " << c.value);
    // Each row starts from the defaults; otherwise the previous row's state could add a change and
    // break the exact comparison below.
    RenderState_Reset();
    device.ClearLog();
    g_RenderStateCache.SetRenderState(c.id, c.value);
    g_RenderStateCache.Flush();
    EXPECT_EQ(device.RenderStateChanges(), (Changes{{c.state, c.sent}}));
  }
}

TEST_F(RenderStates, IdsWithoutADeviceStateAndBadIdsSendNothing) {
  // The list mixes ids that have no counterpart on the device with ids outside the table, negative
  // ones included. Such ids must be dropped before they index anything.
  for (int id : {0, 14, 19, 22, 33, -1, 1000}) g_RenderStateCache.SetRenderState(id, 77);
  // Stages run from 0 to 7, so 8 is the first one refused; sampler state 4 is refused in the same
  // way.
  g_RenderStateCache.SetSamplerState(8, 0, 1);
  g_RenderStateCache.SetSamplerState(0, 4, 1);
  g_RenderStateCache.Flush();
  EXPECT_TRUE(device.Calls().empty());
}

TEST_F(RenderStates, TheShadowDropsSetsThatChangeNothingOnTheDevice) {
  g_RenderStateCache.SetRenderState(RS_SRCBLEND, 0);
  g_RenderStateCache.Flush();
  // The cache sees 0 and 18 as different values, but both convert to the zero factor. Only the
  // comparison after conversion can drop the second send.
  g_RenderStateCache.SetRenderState(RS_SRCBLEND, 18);  // the same zero factor
  g_RenderStateCache.Flush();
  EXPECT_EQ(device.RenderStateChanges(), (Changes{{gfx::RS_SrcBlend, gfx::Blend_Zero}}));

  // These calls go to the device without a Flush, yet still pass the shadow, so the repeat is
  // dropped. So are indices from kRenderStateCount up. The count of 2 is one source blend and one
  // lighting call.
  RenderState_SetD3D(gfx::RS_Lighting, 1);
  RenderState_SetD3D(gfx::RS_Lighting, 1);
  RenderState_SetD3D(gfx::kRenderStateCount, 1);
  RenderState_SetD3D(0xFFFFFFFF, 1);
  EXPECT_EQ(device.CountOf(RecordingDevice::Op::SetRenderState), 2u);
}

TEST_F(RenderStates, SnapshotAndRestoreUndoChangesWithoutDeviceCalls) {
  RenderState_SetBlendMode(BlendMode_Max);
  g_RenderStateCache.Flush();
  device.ClearLog();
  // The snapshot is taken just after a flush, so the wanted values it saves equal the applied
  // ones. Restoring them leaves nothing to send, even though blend and filter settings changed in
  // between.
  g_RenderStateCache.Snapshot();
  RenderState_SetBlendMode(BlendMode_Normal);
  RenderState_SetInterpolationExt(2, false);
  g_RenderStateCache.Restore();
  g_RenderStateCache.Flush();
  EXPECT_TRUE(device.Calls().empty());
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_DESTBLEND], gfx::Blend_InvSrcColour);
}

TEST_F(RenderStates, BlendModes) {
  struct Case {
    int mode;
    uint32_t src, dest;
  };
  // Modes outside the known ones, here 99 and -1, fall back to the normal factors 5 and 6.
  const Case cases[] = {{BlendMode_Normal, 5, 6}, {BlendMode_Add, 5, 2}, {BlendMode_Max, 5, 4},
                        {BlendMode_Subtract, 1, 4}, {99, 5, 6}, {-1, 5, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Starting from a different mode makes the check meaningful: a call that did nothing would
    // leave the other mode's factors behind.
    RenderState_SetBlendMode(BlendMode_Subtract == c.mode ? BlendMode_Add : BlendMode_Subtract);
    RenderState_SetBlendMode(c.mode);
    EXPECT_EQ(g_RenderStateCache.renderWanted[RS_SRCBLEND], c.src);
    EXPECT_EQ(g_RenderStateCache.renderWanted[RS_DESTBLEND], c.dest);
  }
}

TEST_F(RenderStates, ColourWriteMaskAndShading) {
  RenderState_SetColorWriteEnable(true, false, true, false);
  // The first and third arguments land in bits 0 and 2, giving 0b0101.
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_COLORWRITEENABLE], 0b0101u);
  RenderState_SetShading(true);
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_SHADEMODE], 2u);
  RenderState_SetShading(false);
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_SHADEMODE], 1u);
}

TEST_F(RenderStates, InterpolationAndRepeatDriveEveryStage) {
  RenderState_SetInterpolation(false);
  RenderState_SetRepeat(false);
  g_RenderStateCache.Flush();
  for (int stage = 0; stage < 8; ++stage) {
    EXPECT_EQ(device.SamplerValue(stage, gfx::SS_MagFilter), gfx::Filter_Point) << stage;
    EXPECT_EQ(device.SamplerValue(stage, gfx::SS_MinFilter), gfx::Filter_Point) << stage;
    EXPECT_EQ(device.SamplerValue(stage, gfx::SS_AddressU), gfx::Address_Clamp) << stage;
    EXPECT_EQ(device.SamplerValue(stage, gfx::SS_AddressV), gfx::Address_Clamp) << stage;
  }
  RenderState_SetInterpolation(true);
  RenderState_SetRepeatExt(6, true);
  // An unknown stage must be ignored and not wrap round to stage 0 or write past the eight.
  RenderState_SetRepeatExt(8, false);  // no such stage
  g_RenderStateCache.Flush();
  EXPECT_EQ(device.SamplerValue(7, gfx::SS_MinFilter), gfx::Filter_Linear);
  EXPECT_EQ(device.SamplerValue(6, gfx::SS_AddressV), gfx::Address_Wrap);
  EXPECT_EQ(device.SamplerValue(5, gfx::SS_AddressV), gfx::Address_Clamp);
  EXPECT_TRUE(RenderState_GetInterpolation());
  // Setting a single stage does not alter the general answer: stage 6 wraps now, but repeat as a
  // whole still reads as off.
  EXPECT_FALSE(RenderState_GetRepeat());
}

TEST_F(RenderStates, AlphaTestWithoutADeviceChangesNothing) {
  // Without a device the setter leaves both its flag and the cache alone. If only the flag
  // changed, the getter would report a test that the cache never sends.
  Graphics_SetDevice(nullptr);
  RenderState_SetAlphaTest(true);
  EXPECT_FALSE(RenderState_GetAlphaTest());
  EXPECT_FALSE(g_RenderStateCache.AnyDirty());
  Graphics_SetDevice(&device);
  RenderState_SetAlphaTest(true);
  EXPECT_TRUE(RenderState_GetAlphaTest());
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ALPHATESTENABLE], 1u);
}

TEST_F(RenderStates, DepthTestFollowsTheThreeDMode) {
  RenderState_SetZTest(true);
  // Asking for the depth test outside 3D mode leaves it off in the cache. Switching the mode
  // rewrites the state, so it goes on with 3D mode and off again when that ends.
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ZENABLE], 0u);
  Graphics_Set3DMode(true);
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ZENABLE], 1u);
  EXPECT_TRUE(RenderState_GetPerspectiveFlag());
  Graphics_Set3DMode(false);
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ZENABLE], 0u);
}

TEST_F(RenderStates, FogFollowsTheDeviceSupport) {
  struct Case {
    bool table, vertex;
    Changes expected;
  };
  // Table fog wins when the device has both kinds; vertex fog is used only without it, and turns
  // on range fog. With neither, nothing is sent. The colour 0x0000FF arrives as 0xFFFF0000, with
  // red and blue swapped and full alpha.
  const Case cases[] = {
      {true, true, {{gfx::RS_FogEnable, 1}, {gfx::RS_FogColor, 0xFFFF0000u}, {gfx::RS_FogTableMode, gfx::Fog_Linear}}},
      {false, true, {{gfx::RS_FogEnable, 1}, {gfx::RS_FogColor, 0xFFFF0000u}, {gfx::RS_RangeFogEnable, 1}}},
      {false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.table << c.vertex);
    RenderState_Reset();
    device.caps.fogTable = c.table;
    device.caps.fogVertex = c.vertex;
    RenderState_SetFog(true, 0x0000FF, 0, 100);  // script red
    // Under the orthographic projection SetFog sends the fog range straight away. Clearing the log
    // afterwards leaves only the states that the cache sends.
    device.ClearLog();
    g_RenderStateCache.Flush();
    EXPECT_EQ(device.RenderStateChanges(), c.expected);
    EXPECT_EQ(RenderState_SentFlags().fog, c.table || c.vertex);
  }
}

TEST_F(RenderStates, FogRangeIsNotCutToSixteenBits) {
  Projection_SetPerspective(0, 0, 640, 480, 0);
  // Both distances lie above 32767 and the second above 65535, so a 16-bit conversion would change
  // them. The half also shows that the fraction survives.
  RenderState_SetFog(true, 0, 40000.0, 70000.5);
  // Under a perspective projection the range is sent by the batch flush, so the device values are
  // read only after it.
  VertexBatch_Flush();
  EXPECT_EQ(device.RenderStateValue(gfx::RS_FogStart), Bits(40000.0f));
  EXPECT_EQ(device.RenderStateValue(gfx::RS_FogEnd), Bits(70000.5f));
}

TEST_F(RenderStates, OrthographicFogIsMappedToTheDepthRangeAndSentAtOnce) {
  ASSERT_TRUE(Projection_IsOrthographic());
  RenderState_SetFog(true, 0, 16000.5, 32000.0);
  // The distance becomes (z - near) / (far - near) with near 1 and far 32000: 15999.5 / 31999 =
  // 0.5, and the end 32000 gives 1. No flush comes first, because the range is sent inside SetFog.
  EXPECT_EQ(device.RenderStateValue(gfx::RS_FogStart), Bits((16000.5f - 1.0f) / 31999.0f));
  EXPECT_EQ(device.RenderStateValue(gfx::RS_FogEnd), Bits(1.0f));
  // Leaving the orthographic projection sends the plain range.
  Projection_SetPerspective(0, 0, 640, 480, 0);
  VertexBatch_Flush();
  EXPECT_EQ(device.RenderStateValue(gfx::RS_FogStart), Bits(16000.5f));
  EXPECT_EQ(device.RenderStateValue(gfx::RS_FogEnd), Bits(32000.0f));
}

TEST_F(RenderStates, ApplyAllAfterAResetRestoresEveryState) {
  // The states are moved off their defaults and flushed, so that the cache counts them as applied
  // before the device loses them.
  g_RenderStateCache.SetRenderState(RS_STENCILENABLE, 1);
  g_RenderStateCache.SetRenderState(RS_STENCILREF, 7);
  g_RenderStateCache.SetRenderState(RS_STENCILFUNC, 3);
  RenderState_SetRepeat(false);
  RenderState_SetInterpolation(false);
  RenderState_SetBlendMode(BlendMode_Add);
  g_RenderStateCache.Flush();

  device.Reset(gfx::PresentParameters{});
  // This proves the reset really cleared the device; without it the checks below could pass on
  // values left from before.
  ASSERT_EQ(device.RenderStateValue(gfx::RS_StencilEnable), 0u);
  // The cache still holds these states as applied, so an ordinary flush would find no difference
  // and send none of them. ApplyAll must send them regardless.
  RenderState_ApplyAll();

  EXPECT_EQ(device.RenderStateValue(gfx::RS_StencilEnable), 1u);
  EXPECT_EQ(device.RenderStateValue(gfx::RS_StencilRef), 7u);
  EXPECT_EQ(device.RenderStateValue(gfx::RS_StencilFunc), 3u);
  EXPECT_EQ(device.RenderStateValue(gfx::RS_StencilMask), 0xFFFFFFFFu);
  EXPECT_EQ(device.RenderStateValue(gfx::RS_DestBlend), gfx::Blend_One);
  EXPECT_EQ(device.RenderStateValue(gfx::RS_AlphaBlendEnable), 1u);
  EXPECT_EQ(device.RenderStateValue(gfx::RS_FogEnd), Bits(1.0f));
  // Strictly greater: with the default reference 0 a clear pixel is dropped.
  EXPECT_EQ(device.RenderStateValue(gfx::RS_AlphaFunc), gfx::Cmp_Greater);
  EXPECT_EQ(device.RenderStateValue(gfx::RS_AlphaRef), 0u);
  // The reset cleared every stage; all eight get their samplers back.
  for (int stage = 0; stage < 8; ++stage) {
    EXPECT_EQ(device.SamplerValue(stage, gfx::SS_MagFilter), gfx::Filter_Point) << stage;
    EXPECT_EQ(device.SamplerValue(stage, gfx::SS_MinFilter), gfx::Filter_Point) << stage;
    EXPECT_EQ(device.SamplerValue(stage, gfx::SS_AddressU), gfx::Address_Clamp) << stage;
    EXPECT_EQ(device.SamplerValue(stage, gfx::SS_AddressV), gfx::Address_Clamp) << stage;
  }
  EXPECT_EQ(device.TextureStageValue(0, gfx::TSS_ColourOp), gfx::TOp_Modulate);
  // Wanted and applied values agree again, so the next flush does not repeat the work.
  EXPECT_FALSE(g_RenderStateCache.AnyDirty());
}

TEST_F(RenderStates, ReapplyWithoutAResetCostsNoDeviceCalls) {
  RenderState_ApplyAll();
  device.ClearLog();
  // The shadow still matches the device here, so each value being reapplied is dropped. Only a
  // reset makes reapplying cost calls.
  g_RenderStateCache.ReapplyAll();
  EXPECT_TRUE(device.Calls().empty());
}

TEST_F(RenderStates, ApplyAllWithoutADeviceDoesNothing) {
  Graphics_SetDevice(nullptr);
  RenderState_ApplyAll();
  // The device is attached again before the check, which also shows that attaching it sends
  // nothing held back from the earlier call.
  Graphics_SetDevice(&device);
  EXPECT_TRUE(device.Calls().empty());
}

}  // namespace
