// Surfaces on the OpenGL device: what is drawn into a surface lands where
// the surface is drawn, reads back top row first, and a surface drawn into
// itself or into a view comes out whole. Skips when no OpenGL 3.3 context
// can be made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/rooms.h"
#include "core/run_state.h"
#include "draw/room_draw.h"
#include "graphics/batching.h"
#include "graphics/bitmap.h"
#include "graphics/display.h"
#include "graphics/frame.h"
#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "graphics/render_targets.h"
#include "graphics/surfaces.h"
#include "graphics/textures.h"
#include "graphics/viewport.h"
#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/gl/gl_window.h"
#include "platform/leaks_ignored.h"
#include "unit/graphics/graphics_fixture.h"
#include "unit/gfx/gl_test_window.h"

namespace gl_surfaces_test {

constexpr int kW = 64, kH = 48;
// Script colours (0xAABBGGRR) and the device words (0xAARRGGBB) they give.
constexpr uint32_t kRed = 0xFF0000FFu, kDeviceRed = 0xFFFF0000u;
// The two orders swap red and blue, so kBlue is the same number as kDeviceRed: a missed swap reads
// back as the other colour.
constexpr uint32_t kBlue = 0xFFFF0000u, kDeviceBlue = 0xFF0000FFu;
// Green sits in the middle byte of both orders, so this one word serves as script colour and
// device word alike.
constexpr uint32_t kDeviceGreen = 0xFF00FF00u;

class GlSurfaces : public WorldTest {
  // Constructed before the context and destroyed after it.
  [[maybe_unused]] LeaksIgnored leaksIgnored_;

 protected:
  // A skip returns before the device is made and leaves it null, which TearDown checks. The final
  // clear gives the opaque black that the tests expect wherever nothing was drawn.
  void SetUp() override {
    WorldTest::SetUp();
    std::string why;
    window = GlTestWindow("gl surfaces test", kW, kH, &why);
    if (!window) GTEST_SKIP() << why;
    device = std::make_unique<gfx::GLDevice>(window->Window());
    GraphicsState_Reset(device.get());
    Textures_Reset();
    Surface_Reset();
    RenderState_ApplyAll();
    Graphics_SetViewport(0, 0, kW, kH);
    Graphics_SetViewProjection(0, 0, kW, kH, 0);
    device->Clear(gfx::Clear_Target | gfx::Clear_ZBuffer, 0xFF000000u, 1.0f, 0);
  }
  void TearDown() override {
    if (device) {
      // The view test points this at a room on its own stack, and a failed ASSERT there returns
      // before it clears the pointer.
      g_Run.room = nullptr;
      Surface_Reset();
      Textures_Reset();
      Display_UseDeviceForTests(nullptr);
      GraphicsState_Clear();
    }
    // The device goes before the window it was constructed on.
    device.reset();
    window.reset();
    WorldTest::TearDown();
  }

  // Goes from surface id to texture to device handle. A surface without a texture gives 0, which
  // ReadPixels takes as the back buffer.
  gfx::TextureHandle Handle(int id) {
    TextureD3D* t = Texture_GetD3D(Surface_GetTexture(id));
    return t ? t->texture : 0;
  }

  uint32_t BackBufferAt(int x, int y) {
    uint32_t p = 0;
    EXPECT_TRUE(device->ReadPixels(0, x, y, 1, 1, &p));
    return p;
  }

  // A surface cleared to red with a green 4 x 4 block at its top-left.
  int Marked(int width, int height) {
    const int id = Surface_Create(width, height);
    EXPECT_GE(id, 0);
    EXPECT_TRUE(Surface_SetTarget(id));
    Graphics_Clear(kRed, 1.0f, 0, 1);
    std::vector<uint32_t> green(16, kDeviceGreen);
    const int block = Texture_AddFromPixels(4, 4, green.data(), green.size() * 4);
    // No VertexBatch_Flush comes between this draw and the reset, yet the tests expect the block
    // in the surface and not on the back buffer.
    EXPECT_TRUE(Texture_Draw(block, 0, 0));
    EXPECT_TRUE(Surface_ResetTarget());
    return id;
  }

  std::unique_ptr<gfx::GLWindow> window;
  std::unique_ptr<gfx::GLDevice> device;
};

TEST_F(GlSurfaces, ASurfaceDrawnAtAPointPutsItsTopLeftPixelThere) {
  const int a = Marked(16, 16);
  EXPECT_EQ(device->GetRenderTarget(0), 0u);
  Surface_Draw(a, 10, 20);
  VertexBatch_Flush();
  // The 4 x 4 block covers x 10 to 13 and y 20 to 23, so x = 14 is the first red column. The
  // surface ends at 25, 35, with background on either side.
  EXPECT_EQ(BackBufferAt(10, 20), kDeviceGreen);
  EXPECT_EQ(BackBufferAt(13, 23), kDeviceGreen);
  EXPECT_EQ(BackBufferAt(14, 20), kDeviceRed);
  EXPECT_EQ(BackBufferAt(25, 35), kDeviceRed);
  EXPECT_EQ(BackBufferAt(9, 20), 0xFF000000u);
  EXPECT_EQ(BackBufferAt(26, 36), 0xFF000000u);
}

TEST_F(GlSurfaces, PixelsReadBackTopRowFirst) {
  const int a = Marked(16, 8);
  EXPECT_EQ(Surface_GetPixel(a, 0, 0), kDeviceGreen);
  EXPECT_EQ(Surface_GetPixel(a, 4, 0), kDeviceRed);
  // With the rows upside down the block would fill rows 4 to 7, and this pixel would be green.
  EXPECT_EQ(Surface_GetPixel(a, 0, 7), kDeviceRed);
  std::unique_ptr<TBitmap> bitmap = Surface_GetBitmap(a, 0, 0, 16, 8);
  ASSERT_TRUE(bitmap);
  const auto* first = reinterpret_cast<const uint32_t*>(bitmap->PixelStart());
  const auto* last = reinterpret_cast<const uint32_t*>(bitmap->PixelStart() + 7 * bitmap->Stride());
  EXPECT_EQ(first[0], kDeviceGreen);
  EXPECT_EQ(last[0], kDeviceRed);
  const int b = Surface_Create(2, 2);
  ASSERT_TRUE(Surface_SetTarget(b));
  Graphics_Clear(kBlue, 1.0f, 0, 1);
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(Surface_GetPixel(b, 1, 1), kDeviceBlue);
}

TEST_F(GlSurfaces, ASurfaceDrawnIntoItselfSamplesWhatItHeldBefore) {
  const int a = Marked(16, 16);
  ASSERT_TRUE(Surface_SetTarget(a));
  // OpenGL leaves sampling a texture that is also being drawn into undefined, so the draw must
  // read the contents from before it. Source 0 to 7 lands on 8 to 15 and the rest is clipped:
  // pixel 12, 8 comes from 4, 0, which is red.
  Surface_Draw(a, 8, 8);
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(Surface_GetPixel(a, 8, 8), kDeviceGreen);
  EXPECT_EQ(Surface_GetPixel(a, 11, 11), kDeviceGreen);
  EXPECT_EQ(Surface_GetPixel(a, 12, 8), kDeviceRed);
  EXPECT_EQ(Surface_GetPixel(a, 15, 15), kDeviceRed);
  EXPECT_EQ(Surface_GetPixel(a, 0, 0), kDeviceGreen);
}

TEST_F(GlSurfaces, FreeingTheCurrentTargetSendsDrawingBack) {
  const int a = Surface_Create(8, 8);
  ASSERT_TRUE(Surface_SetTarget(a));
  // Freed while still the target: the device must return to target 0 and the target stack must be
  // empty, so that the next clear reaches the back buffer.
  Surface_Free(a);
  EXPECT_EQ(device->GetRenderTarget(0), 0u);
  EXPECT_EQ(RenderTarget_Depth(), 0);
  Graphics_Clear(kBlue, 1.0f, 0, 1);
  EXPECT_EQ(BackBufferAt(0, 0), kDeviceBlue);
}

TEST_F(GlSurfaces, AViewWithASurfaceFillsItAndLeavesTheScreenUntouched) {
  // This test uses the display's own start-up and frame calls, so the state from SetUp is dropped
  // and the display is given the fixture's device before GR_D3D_Init.
  GraphicsState_Clear();
  Display_UseDeviceForTests(device.get());
  GraphicsState_Reset(device.get());
  Display_SetScreenSize(kW, kH);
  ASSERT_TRUE(GR_D3D_Init(kW, kH, 0));
  ASSERT_TRUE(Graphics_BeginFrame());
  // Within a frame the screen is this texture, so the check below reads it and not target 0.
  const gfx::TextureHandle screen = Display_State().screenTexture;
  Graphics_Clear(0xFF00FF00u, 1.0f, 0, 1);
  const int a = Surface_Create(16, 12);
  CGameRoom room;
  room.width = room.height = 100;
  room.colour = 0xFF0000;  // blue
  room.show_colour = true;
  room.views_enabled = true;
  RoomView& v = room.views[0];
  v.visible = true;
  // View, port and surface are all 16 x 12 and the room is larger, so the room colour must fill
  // every surface pixel at scale 1.
  v.xview = v.yview = v.xport = v.yport = 0;
  v.wview = v.wport = 16;
  v.hview = v.hport = 12;
  v.surface = a;
  g_Run.room = &room;
  Graphics_DrawScreen();
  VertexBatch_Flush();
  std::vector<uint32_t> inSurface(16 * 12), onScreen(size_t(kW) * kH);
  ASSERT_TRUE(device->ReadPixels(Handle(a), 0, 0, 16, 12, inSurface.data()));
  ASSERT_TRUE(device->ReadPixels(screen, 0, 0, kW, kH, onScreen.data()));
  EXPECT_EQ(inSurface, std::vector<uint32_t>(16 * 12, kDeviceBlue));
  EXPECT_EQ(onScreen, std::vector<uint32_t>(size_t(kW) * kH, kDeviceGreen));
  Graphics_EndFrame(false);
  g_Run.room = nullptr;
}

}  // namespace gl_surfaces_test
