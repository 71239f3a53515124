// Surfaces over the recording device: the table, the target slots and the
// saved-target stack, drawing, read-back, copies, saving, the view surfaces
// of the room drawing and the built-ins' checks.
#include "graphics/surfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/rooms.h"
#include "core/run_state.h"
#include "draw/draw.h"
#include "draw/draw_builtins.h"
#include "draw/draw_state.h"
#include "draw/room_draw.h"
#include "files/files.h"
#include "graphics/bitmap.h"
#include "graphics/frame.h"
#include "graphics/image_codecs.h"
#include "graphics/render_targets.h"
#include "image_fixtures.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/value.h"
#include "unit/graphics/graphics_fixture.h"

namespace surfaces_test {

using gfx::RecordingDevice;
using Op = RecordingDevice::Op;

constexpr int kScreenW = 64, kScreenH = 48;
// Script colours 0xAABBGGRR and the device words they become.
constexpr uint32_t kRed = 0xFF0000FFu, kDeviceRed = 0xFFFF0000u;
// The script's blue and the device's red are the same word, 0xFFFF0000, so a missed swap of the
// bytes turns one colour into the other.
constexpr uint32_t kBlue = 0xFFFF0000u, kDeviceBlue = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;

// Starts a 64 x 48 display with a frame open, so the screen texture is the render target when a
// test begins; the tests hold device.GetRenderTarget(0) against screen_ to see that drawing came
// back to it.
class Surfaces : public DisplayGraphicsTest {
 protected:
  void SetUp() override {
    DisplayGraphicsTest::SetUp();
    Textures_Reset();
    DrawState_Reset();
    Surface_Reset();
    device.captureVertices = true;
    Display_SetScreenSize(kScreenW, kScreenH);
    ASSERT_TRUE(GR_D3D_Init(kScreenW, kScreenH, 0));
    device.backBufferWidth = kScreenW;
    device.backBufferHeight = kScreenH;
    InitGraphicFunctions();
    LoadSave_SetSaveArea(dir_.path());
    Graphics_BeginFrame();
    // Read after Graphics_BeginFrame, since the frame draws into this texture. The log is cleared
    // after that, so start-up calls do not count in the tests.
    screen_ = Display_State().screenTexture;
    device.ClearLog();
  }
  void TearDown() override {
    // The view test points g_Run.room at room_, a member of this fixture, so the pointer has to go
    // before the fixture does. Surfaces are reset before the textures that back them.
    g_Run.room = nullptr;
    Surface_Reset();
    Textures_Reset();
    DrawState_Reset();
    LoadSave_SetSaveArea("");
    DisplayGraphicsTest::TearDown();
  }

  // Gives 0 when no texture stands behind the id, so a test that needs the handle after freeing
  // the surface reads it first.
  gfx::TextureHandle Handle(int id) {
    TextureD3D* t = Texture_GetD3D(Surface_GetTexture(id));
    return t ? t->texture : 0;
  }

  // A surface cleared to a script colour, the targets as they were after.
  int Filled(int width, int height, uint32_t colour) {
    const int id = Surface_Create(width, height);
    EXPECT_TRUE(Surface_SetTarget(id));
    Draw_Clear(colour);
    EXPECT_TRUE(Surface_ResetTarget());
    return id;
  }

  struct Outcome {
    double result = 0;
    std::string report;  // empty when nothing was reported
  };
  // Calls `name` with these values (texts made by T) and frees them.
  Outcome Call(const std::string& name, std::vector<ScriptValue> values) {
    const int index = FunctionRegistry_Find(name);
    EXPECT_GE(index, 0) << name;
    ScriptValue result;
    // An error left by an earlier call would otherwise be taken for this one's, as the report is
    // read from the last error whenever the flag is set.
    Error_ClearOccurred();
    testing::internal::CaptureStdout();
    FunctionRegistry_Call(index, nullptr, nullptr, &result, int(values.size()), values.data());
    testing::internal::GetCapturedStdout();
    Outcome out{result.Real(), Error_Occurred() ? Message(Error_LastText()) : ""};
    ScriptValue_Free(&result);
    // The call's values are ours, texts included.
    for (ScriptValue& v : values) ScriptValue_Free(&v);
    return out;
  }
  // The message alone, out of its framed report.
  static std::string Message(const std::string& report) {
    // The message stands between three newlines and the next single one. If no newline follows,
    // find gives npos and the count stays very large, which substr cuts to the end of the text.
    const size_t at = report.find("\n\n\n");
    if (at == std::string::npos) return report;
    return report.substr(at + 3, report.find('\n', at + 3) - at - 3);
  }
  static ScriptValue N(double v) { return ScriptValue::FromReal(v); }
  static ScriptValue T(const char* text) {
    ScriptValue v;
    ScriptValue_SetText(&v, text);
    return v;
  }

  // A PNG written into the save area: its size and pixels (0xAARRGGBB).
  struct Png {
    int width = -1, height = -1;
    std::vector<uint32_t> pixels;
  };
  Png ReadSaved(const std::string& name) {
    Png png;
    auto bytes = File_ReadAll(dir_.path() + "/" + name);
    if (!bytes) return png;
    uint32_t* px = PNG_Load(bytes->data(), bytes->size(), &png.width, &png.height);
    // The pixels are copied because px is released on the next line; a failed load leaves the
    // vector empty.
    if (px) png.pixels.assign(px, px + size_t(png.width) * size_t(png.height));
    PNG_Free(px);
    return png;
  }

  // Needs device.captureVertices, which SetUp turns on. The bytes are copied into real vertices
  // instead of being cast, so their alignment does not matter.
  std::vector<TexturedVertex> Vertices(const RecordingDevice::Draw& d) {
    std::vector<TexturedVertex> v(d.vertices.size() / sizeof(TexturedVertex));
    std::memcpy(v.data(), d.vertices.data(), v.size() * sizeof(TexturedVertex));
    return v;
  }

  image_fixtures::TempDir dir_;
  gfx::TextureHandle screen_ = 0;
  CGameRoom room_;
};

TEST_F(Surfaces, IdsAreCheckedAndAFreedIdIsReusedFirst) {
  const int a = Surface_Create(16, 8), b = Surface_Create(4, 4);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(Surface_GetWidth(a), 16);
  EXPECT_EQ(Surface_GetHeight(a), 8);
  EXPECT_TRUE(Texture_Exists(Surface_GetTexture(a)));
  Surface_Free(a);
  EXPECT_FALSE(Surface_Exists(a));
  // The freed id, the value for no surface, the first id past the table and one far beyond it get
  // the same answers.
  for (int bad : {a, -1, 2, 1 << 30}) {
    EXPECT_EQ(Surface_GetWidth(bad), -1) << bad;
    EXPECT_EQ(Surface_GetHeight(bad), -1) << bad;
    EXPECT_EQ(Surface_GetTexture(bad), -1) << bad;
    EXPECT_FALSE(Surface_SetTarget(bad)) << bad;
    Surface_Free(bad);  // ignored
  }
  // Id 0 is free and 1 is taken, so the new surface gets 0 and not 2.
  EXPECT_EQ(Surface_Create(2, 2), a);
  EXPECT_EQ(Surface_Count(), 2);
}

TEST_F(Surfaces, SizesNoTextureCanHoldGiveMinusOneWithoutAllocating) {
  const size_t before = device.CountOf(Op::CreateTexture);
  // Zero, negative, one past the limit and 2^30. The unchanged CreateTexture count shows that
  // these sizes are refused before the device is asked; the limit itself is allowed.
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 5}, {Texture_GetMaxSize() + 1, 1}, {1, 1 << 30}})
    EXPECT_EQ(Surface_Create(w, h), -1) << w << "x" << h;
  EXPECT_EQ(device.CountOf(Op::CreateTexture), before);
  EXPECT_EQ(Surface_Count(), 0);
  EXPECT_GE(Surface_Create(Texture_GetMaxSize(), 1), 0);
  // A device that refuses the texture leaves no surface behind.
  device.failCreates = 1;
  EXPECT_EQ(Surface_Create(8, 8), -1);
  EXPECT_EQ(Surface_Count(), 1);
}

TEST_F(Surfaces, SettingTargetsPushesOncePerRedirectionAndResetRestoresTheScreen) {
  const int a = Surface_Create(16, 8), b = Surface_Create(32, 32);
  // An odd viewport, so that its return after the reset can be told from one set to the size of
  // the screen.
  Graphics_SetViewport(1, 2, 30, 40);
  // The open frame has a record of its own on the stack, so depths are compared with this one and
  // not with 0.
  const int base = RenderTarget_Depth();
  ASSERT_TRUE(Surface_SetTarget(a));
  EXPECT_EQ(RenderTarget_Depth(), base + 1);
  EXPECT_EQ(device.GetRenderTarget(0), Handle(a));
  int vp[4];
  Graphics_GetViewport(&vp[0], &vp[1], &vp[2], &vp[3]);
  // Setting a target also sets the viewport to the whole surface, 16 x 8 here.
  EXPECT_EQ(std::vector<int>(vp, vp + 4), (std::vector<int>{0, 0, 16, 8}));
  // The same surface again: nothing more is saved.
  ASSERT_TRUE(Surface_SetTarget(a));
  EXPECT_EQ(RenderTarget_Depth(), base + 1);
  // Another on slot 0 resets first: still one record.
  ASSERT_TRUE(Surface_SetTarget(b));
  EXPECT_EQ(RenderTarget_Depth(), base + 1);
  EXPECT_EQ(device.GetRenderTarget(0), Handle(b));
  EXPECT_EQ(Surface_TargetOf(0), b);
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(RenderTarget_Depth(), base);
  EXPECT_EQ(device.GetRenderTarget(0), screen_);
  Graphics_GetViewport(&vp[0], &vp[1], &vp[2], &vp[3]);
  // The values from before the first target come back, though a and then b were set, because
  // changing from a to b went back to the screen in between.
  EXPECT_EQ(std::vector<int>(vp, vp + 4), (std::vector<int>{1, 2, 30, 40}));
  EXPECT_EQ(Surface_TargetOf(0), -1);
  // A reset with nothing set never takes the frame's own record.
  EXPECT_FALSE(Surface_ResetTarget());
  EXPECT_EQ(RenderTarget_Depth(), base);
  EXPECT_EQ(device.GetRenderTarget(0), screen_);
  // Slots the device lacks are refused and save nothing.
  EXPECT_FALSE(Surface_SetTargetExt(1, a));
  EXPECT_FALSE(Surface_SetTargetExt(4, a));
  EXPECT_EQ(RenderTarget_Depth(), base);
}

TEST_F(Surfaces, AFullStackRefusesTheTargetAndLeavesDrawingWhereItWas) {
  const int a = Surface_Create(8, 8);
  while (RenderTarget_Depth() < kRenderTargetStackDepth) ASSERT_TRUE(RenderTarget_Push());
  // With no room for a record there would be no way back to the screen, so the target is refused
  // and slot 0 stays as it was.
  EXPECT_FALSE(Surface_SetTarget(a));
  EXPECT_EQ(device.GetRenderTarget(0), screen_);
  EXPECT_EQ(Surface_TargetOf(0), -1);
}

TEST_F(Surfaces, FreeingTheCurrentTargetRestoresThePreviousOneBeforeTheTextureGoes) {
  const int a = Surface_Create(8, 8);
  ASSERT_TRUE(Surface_SetTarget(a));
  const gfx::TextureHandle handle = Handle(a);
  device.ClearLog();
  Surface_Free(a);
  EXPECT_EQ(device.GetRenderTarget(0), screen_);
  EXPECT_EQ(Surface_TargetOf(0), -1);
  // SIZE_MAX means not seen. If the screen is not put back, restored keeps that value and the
  // comparison at the end fails; a missing release is caught by the assertion before it.
  size_t restored = SIZE_MAX, released = SIZE_MAX;
  const auto& calls = device.Calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op == Op::SetRenderTarget && calls[i].a == 0 && calls[i].b == screen_ && restored == SIZE_MAX)
      restored = i;
    if (calls[i].op == Op::ReleaseTexture && calls[i].a == handle) released = i;
  }
  ASSERT_NE(released, SIZE_MAX);
  EXPECT_LT(restored, released);
}

TEST_F(Surfaces, ASurfaceDrawnAtAPointPutsItsTopLeftPixelThere) {
  const int a = Filled(16, 8, kRed);
  device.ClearLog();
  Surface_Draw(a, 10, 20);
  VertexBatch_Flush();
  ASSERT_EQ(device.Draws().size(), 1u);
  const auto& d = device.Draws()[0];
  EXPECT_EQ(d.texture, Handle(a));
  // A 16 x 8 surface at 10, 20 ends at 26, 28. The flags start false, so a corner with no vertex
  // fails too.
  bool topLeft = false, bottomRight = false;
  for (const TexturedVertex& v : Vertices(d)) {
    if (v.u == 0 && v.v == 0) topLeft = v.x == 10 && v.y == 20;
    if (v.u == 1 && v.v == 1) bottomRight = v.x == 26 && v.y == 28;
  }
  EXPECT_TRUE(topLeft);
  EXPECT_TRUE(bottomRight);
  // What the clear drew is what the surface holds.
  EXPECT_EQ(Surface_GetPixel(a, 0, 0), kDeviceRed);
  EXPECT_EQ((*device.TexturePixels(Handle(a)))[0], kDeviceRed);
}

TEST_F(Surfaces, EveryDrawOfTheCurrentTargetSamplesACopyOfIt) {
  const int a = Surface_Create(8, 8);
  ASSERT_TRUE(Surface_SetTarget(a));
  Draw_Clear(kRed);
  // A texture cannot reliably be sampled while it is being drawn to, so these ways of drawing a
  // have to take a copy first.
  const std::vector<std::function<void()>> draws = {
      [&] { Surface_Draw(a, 1, 1); },
      [&] { Surface_DrawExt(a, 1, 1, 1, 1, 30, 0xFFFFFF, 1); },
      [&] { Surface_DrawStretched(a, 1, 1, 4, 4, 0xFFFFFF, 1); },
      [&] { Surface_DrawPart(a, 0, 0, 4, 4, 1, 1, 1, 1, 0xFFFFFF, 1); },
      [&] { Surface_DrawGeneral(a, 0, 0, 4, 4, 1, 1, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1); },
      [&] { Surface_DrawTiled(a, 0, 0, 1, 1, true, true, 0, 0, 16, 16, 0xFFFFFF, 1); },
  };
  for (size_t i = 0; i < draws.size(); ++i) {
    device.ClearLog();
    draws[i]();
    VertexBatch_Flush();
    ASSERT_FALSE(device.Draws().empty()) << i;
    for (const auto& d : device.Draws()) {
      EXPECT_NE(d.texture, Handle(a)) << i;
      const std::vector<uint32_t>* copy = device.TexturePixels(d.texture);
      ASSERT_NE(copy, nullptr);
      // 8 x 8 is 64 pixels, all red: the copy has to hold what Draw_Clear put into the surface,
      // not an empty texture.
      EXPECT_EQ(*copy, std::vector<uint32_t>(64, kDeviceRed)) << i;
    }
  }
  // Once drawing goes back to the screen, the surface itself is sampled.
  ASSERT_TRUE(Surface_ResetTarget());
  device.ClearLog();
  Surface_Draw(a, 0, 0);
  VertexBatch_Flush();
  ASSERT_EQ(device.Draws().size(), 1u);
  EXPECT_EQ(device.Draws()[0].texture, Handle(a));
}

TEST_F(Surfaces, StretchedDrawsOfNoSizeDrawNothing) {
  const int a = Surface_Create(8, 8);
  device.ClearLog();
  Surface_DrawStretched(a, 0, 0, 0, 4, 0xFFFFFF, 1);
  Surface_DrawStretched(a, 0, 0, 4, -1, 0xFFFFFF, 1);
  VertexBatch_Flush();
  EXPECT_TRUE(device.Draws().empty());
}

TEST_F(Surfaces, GetPixelGivesScriptColours) {
  const int a = Filled(4, 4, kBlue);
  // The _ext form keeps the alpha byte, 0xFFFF0000; the plain one drops it and gives 0xFF0000.
  EXPECT_EQ(Call("surface_getpixel_ext", {N(a), N(0), N(0)}).result, double(0xFFFF0000u));
  EXPECT_EQ(Call("surface_getpixel", {N(a), N(1.4), N(2.6)}).result, double(0xFF0000u));
  // x = 4 is one past the last column of a surface 4 wide, and the result is 0.
  EXPECT_EQ(Call("surface_getpixel", {N(a), N(4), N(0)}).result, 0);
  const Outcome bad = Call("surface_getpixel_ext", {N(a + 1), N(0), N(0)});
  EXPECT_EQ(bad.result, 0);
  EXPECT_EQ(bad.report, "Trying to use non-existing surface.");
}

TEST_F(Surfaces, SavedRowZeroIsTheSurfacesTopAndPartsOutsideSaveClear) {
  const int a = Surface_Create(4, 4);
  ASSERT_TRUE(Surface_SetTarget(a));
  // A clear stays inside the viewport, so rows 0 and 1 turn red and rows 2 and 3 blue, and an
  // upside-down file would swap the colours.
  Graphics_SetViewport(0, 0, 4, 2);
  Draw_Clear(kRed);
  Graphics_SetViewport(0, 2, 4, 2);
  Draw_Clear(kBlue);
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(Call("surface_save", {N(a), T("whole.png")}).report, "");
  Png whole = ReadSaved("whole.png");
  ASSERT_EQ(whole.width, 4);
  ASSERT_EQ(whole.height, 4);
  EXPECT_EQ(whole.pixels[0], kDeviceRed);
  EXPECT_EQ(whole.pixels[15], kDeviceBlue);
  Call("surface_save_part", {N(a), T("part.png"), N(2), N(1), N(4), N(2)});
  Png part = ReadSaved("part.png");
  ASSERT_EQ(part.width, 4);
  ASSERT_EQ(part.height, 2);
  // The part starts at column 2, row 1. Columns 2 and 3 exist, 4 and 5 do not and are saved as 0;
  // row 1 is red and row 2 blue.
  EXPECT_EQ(part.pixels, (std::vector<uint32_t>{kDeviceRed, kDeviceRed, 0, 0, kDeviceBlue, kDeviceBlue, 0, 0}));
  EXPECT_EQ(Call("surface_save", {N(a), T("")}).report, "Trying to save surface to empty image file name.");
  // Hostile sizes write nothing and allocate nothing.
  Call("surface_save_part", {N(a), T("huge.png"), N(0), N(0), N(1e9), N(1e9)});
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/huge.png"));
}

TEST_F(Surfaces, BitmapsReadPastTheSurfacesEdgeAsZero) {
  const int surface = Filled(64, 64, 0xFF332211u);
  std::unique_ptr<TBitmap> bitmap = Surface_GetBitmap(surface, 62, 0, 4, 1);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->GetWidth(), 4);
  const uint32_t* row = reinterpret_cast<const uint32_t*>(bitmap->PixelStart());
  // Columns 62 to 65 of a surface 64 wide: two real pixels, then two zeros. The script colour
  // 0xFF332211 has its red in the low byte, hence the device word 0xFF112233.
  EXPECT_EQ(std::vector<uint32_t>(row, row + 4), (std::vector<uint32_t>{0xFF112233u, 0xFF112233u, 0, 0}));
  EXPECT_FALSE(Surface_GetBitmap(surface + 1, 0, 0, 4, 4));
  // At x = 64 the whole rectangle lies outside, so there is no bitmap at all rather than one of
  // zeros. The width of 1 << 20 below is refused although it starts inside.
  EXPECT_FALSE(Surface_GetBitmap(surface, 64, 0, 4, 4));
  EXPECT_FALSE(Surface_GetBitmap(surface, 0, 0, 1 << 20, 1));
}

TEST_F(Surfaces, CopiesAreClippedToBothSurfaces) {
  const int source = Filled(8, 8, kRed);
  const int destination = Filled(8, 8, 0);
  // The 8 x 8 block lands on columns -2 to 5 and rows 6 to 13, which leaves columns 0 to 5 of rows
  // 6 and 7.
  Call("surface_copy_part", {N(destination), N(-2), N(6), N(source), N(0), N(0), N(8), N(8)});
  const std::vector<uint32_t>& px = *device.TexturePixels(Handle(destination));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(px[size_t(y * 8 + x)], (y >= 6 && x < 6) ? kDeviceRed : 0u) << x << "," << y;
  Call("surface_copy", {N(destination), N(0), N(0), N(source)});
  EXPECT_EQ(*device.TexturePixels(Handle(destination)), std::vector<uint32_t>(64, kDeviceRed));
  EXPECT_EQ(Call("surface_copy", {N(destination), N(0), N(0), N(source + 5)}).report,
            "Trying to use non-existing surface.");
}

TEST_F(Surfaces, ForgedOrStaleIdsReportAndDrawNothing) {
  const int a = Surface_Create(8, 8), stale = Surface_Create(8, 8);
  Surface_Free(stale);
  const struct Case {
    const char* name;
    std::vector<double> rest;  // the arguments after the id
  } cases[] = {
      {"draw_surface", {0, 0}},
      {"draw_surface_ext", {0, 0, 1, 1, 0, 0xFFFFFF, 1}},
      {"draw_surface_stretched", {0, 0, 4, 4}},
      {"draw_surface_stretched_ext", {0, 0, 4, 4, 0xFFFFFF, 1}},
      {"draw_surface_part", {0, 0, 4, 4, 0, 0}},
      {"draw_surface_part_ext", {0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1}},
      {"draw_surface_general", {0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1}},
      {"draw_surface_tiled", {0, 0}},
      {"draw_surface_tiled_ext", {0, 0, 1, 1, 0xFFFFFF, 1}},
      {"surface_set_target", {}},
  };
  // The freed id, -1, one far past the table, 2^32, which would become the live id 0 if cut to 32
  // bits, and a number far beyond the range of a 64-bit integer.
  for (double id : {double(stale), -1.0, 99.0, 4294967296.0, 1e300}) {
    for (const Case& c : cases) {
      std::vector<ScriptValue> args{N(id)};
      for (double v : c.rest) args.push_back(N(v));
      device.ClearLog();
      EXPECT_EQ(Call(c.name, args).report, "Trying to use non-existing surface.") << c.name << " " << id;
      VertexBatch_Flush();
      EXPECT_TRUE(device.Draws().empty()) << c.name << " " << id;
      EXPECT_EQ(device.GetRenderTarget(0), screen_);
    }
    EXPECT_EQ(Call("surface_get_width", {N(id)}).result, -1);
    EXPECT_EQ(Call("surface_exists", {N(id)}).result, 0);
  }
  EXPECT_EQ(Call("surface_exists", {N(a)}).result, 1);
}

TEST_F(Surfaces, CreateChecksItsDimensionsBeforeRounding) {
  const Outcome zero = Call("surface_create", {N(0), N(10)});
  EXPECT_EQ(zero.report, "Invalid surface dimensions");
  EXPECT_EQ(Surface_Count(), 0);
  // 0.4 passes the check and rounds to nothing: no surface.
  EXPECT_EQ(Call("surface_create", {N(0.4), N(10)}).result, -1);
  EXPECT_EQ(Call("surface_create", {N(1e12), N(1e12)}).result, -1);
  // NaN compares false with any number, so a test for sizes of 0 or less would let it through; it
  // is reported all the same.
  EXPECT_EQ(Call("surface_create", {N(std::nan("")), N(4)}).report, "Invalid surface dimensions");
  // Halves round to the even number: 2.5 gives 2 and 3.5 gives 4. The id is 0 because the failed
  // calls used none up.
  EXPECT_EQ(Call("surface_create", {N(2.5), N(3.5)}).result, 0);
  EXPECT_EQ(Surface_GetWidth(0), 2);
  EXPECT_EQ(Surface_GetHeight(0), 4);
}

TEST_F(Surfaces, ScreenSavePartClipsToTheScreen) {
  Draw_Clear(kGreen);
  // From -10 to 40 each way, so 40 x 40 pixels are on the screen. The next part starts at 60, 40
  // and keeps 64 - 60 = 4 by 48 - 40 = 8.
  Call("screen_save_part", {T("corner.png"), N(-10), N(-10), N(50), N(50)});
  Png corner = ReadSaved("corner.png");
  EXPECT_EQ(corner.width, 40);
  EXPECT_EQ(corner.height, 40);
  EXPECT_EQ(corner.pixels, std::vector<uint32_t>(40 * 40, 0xFF00FF00u));
  Call("screen_save_part", {T("edge.png"), N(60), N(40), N(50), N(50)});
  Png edge = ReadSaved("edge.png");
  EXPECT_EQ(edge.width, 4);
  EXPECT_EQ(edge.height, 8);
  Call("screen_save_part", {T("outside.png"), N(kScreenW), N(0), N(10), N(10)});
  // Added in 32 bits, -2147483647 and -2147483647 wrap to 2, which would look like a right edge on
  // the screen.
  Call("screen_save_part", {T("wrapped.png"), N(-2147483647.0), N(0), N(-2147483647.0), N(10)});
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/outside.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/wrapped.png"));
  EXPECT_EQ(Call("screen_save_part", {T(""), N(0), N(0), N(1), N(1)}).report,
            "Trying to save screen to empty image file name.");
}

TEST_F(Surfaces, AViewWithASurfaceFillsItAndLeavesTheScreenUntouched) {
  std::vector<uint32_t> green(size_t(kScreenW) * kScreenH, 0xFF00FF00u);
  // Green is put straight into the screen texture, so a single pixel of blue drawn there by the
  // view would show in the comparison below.
  ASSERT_TRUE(device.UpdateTexture(screen_, 0, 0, kScreenW, kScreenH, green.data(), kScreenW));
  const int a = Surface_Create(16, 12);
  room_.width = 100;
  room_.height = 100;
  room_.colour = 0xFF0000;  // blue
  room_.show_colour = true;
  room_.views_enabled = true;
  RoomView& v = room_.views[0];
  v.visible = true;
  v.xview = v.yview = 0;
  // The view, its port and the surface are all 16 x 12, so the room colour should fill the surface
  // exactly.
  v.wview = 16;
  v.hview = 12;
  v.xport = v.yport = 0;
  v.wport = 16;
  v.hport = 12;
  v.surface = a;
  g_Run.room = &room_;
  const int base = RenderTarget_Depth();
  Graphics_DrawScreen();
  VertexBatch_Flush();
  EXPECT_EQ(RenderTarget_Depth(), base);
  EXPECT_EQ(device.GetRenderTarget(0), screen_);
  EXPECT_EQ(*device.TexturePixels(Handle(a)), std::vector<uint32_t>(16 * 12, kDeviceBlue));
  EXPECT_EQ(*device.TexturePixels(screen_), green);
  // A surface that does not exist leaves the view on the screen.
  v.surface = a + 3;
  Graphics_DrawScreen();
  VertexBatch_Flush();
  // The port starts at 0, 0, so the screen's first pixel is now the room's blue and no longer
  // green.
  EXPECT_EQ((*device.TexturePixels(screen_))[0], kDeviceBlue);
}

TEST_F(Surfaces, AViewsSurfaceDrawnOrFreedDuringItsViewIsHandledLikeATarget) {
  const int a = Filled(8, 8, kRed);
  const int base = RenderTarget_Depth();
  ASSERT_TRUE(Surface_PushViewTarget(a));
  EXPECT_EQ(device.GetRenderTarget(0), Handle(a));
  device.ClearLog();
  // The view's surface counts as a target like one set by a script, so drawing it samples a copy.
  Surface_Draw(a, 0, 0);
  VertexBatch_Flush();
  ASSERT_EQ(device.Draws().size(), 1u);
  EXPECT_NE(device.Draws()[0].texture, Handle(a));
  // Freed by a draw event of the view: the screen comes back first, and the
  // view's own pop finds nothing left to undo.
  Surface_Free(a);
  EXPECT_EQ(device.GetRenderTarget(0), screen_);
  EXPECT_EQ(RenderTarget_Depth(), base);
  // The record went with the surface. Popping once more here would take the frame's own record,
  // which the unchanged depth rules out.
  Surface_PopViewTarget();
  EXPECT_EQ(RenderTarget_Depth(), base);
  EXPECT_EQ(device.GetRenderTarget(0), screen_);
}

TEST_F(Surfaces, TargetsSetInsideAViewsSurfaceUnwindToItAndThenToTheScreen) {
  // What a draw event of the view does with a second surface b: set and
  // reset it, leave it set, or set it and free it.
  enum class Then { kReset, kLeaveSet, kFree };
  for (Then then : {Then::kReset, Then::kLeaveSet, Then::kFree}) {
    SCOPED_TRACE(int(then));
    const int a = Surface_Create(8, 8), b = Surface_Create(4, 4);
    const int base = RenderTarget_Depth();
    ASSERT_TRUE(Surface_PushViewTarget(a));
    // The script's redirection goes on top of the view's, so resetting it must return to a and not
    // to the screen.
    ASSERT_TRUE(Surface_SetTarget(b));
    EXPECT_EQ(device.GetRenderTarget(0), Handle(b));
    if (then == Then::kReset) {
      EXPECT_TRUE(Surface_ResetTarget());
      EXPECT_EQ(device.GetRenderTarget(0), Handle(a));
      EXPECT_TRUE(Surface_IsTarget(a));
      // Nothing of the script's is left to reset: the view's surface stays.
      EXPECT_FALSE(Surface_ResetTarget());
      EXPECT_EQ(device.GetRenderTarget(0), Handle(a));
    } else if (then == Then::kFree) {
      Surface_Free(b);
      EXPECT_EQ(device.GetRenderTarget(0), Handle(a));
    }
    // With kLeaveSet b is still the target here, so the pop has to undo the script's redirection
    // as well as the view's to get back to base.
    Surface_PopViewTarget();
    EXPECT_EQ(device.GetRenderTarget(0), screen_);
    EXPECT_EQ(RenderTarget_Depth(), base);
    EXPECT_FALSE(Surface_IsTarget(a));
    EXPECT_EQ(Surface_TargetOf(0), -1);
    Surface_Free(a);
    Surface_Free(b);
  }
}

TEST_F(Surfaces, ADeviceResetAndTheResetPathFreeEverySurface) {
  const int a = Surface_Create(8, 8);
  Surface_Create(8, 8);
  ASSERT_TRUE(Surface_SetTarget(a));
  const size_t live = device.LiveTextures();
  // The frame ends with a still set as the target, and ending it takes a off slot 0.
  Graphics_EndFrame(false);
  EXPECT_EQ(Surface_TargetOf(0), -1);
  ASSERT_TRUE(Graphics_FullReset());
  EXPECT_FALSE(Surface_Exists(0));
  EXPECT_FALSE(Surface_Exists(1));
  EXPECT_LE(device.LiveTextures(), live - 2);
  // A texture flush loses every surface too, and takes drawing off them.
  const int b = Surface_Create(8, 8);
  ASSERT_TRUE(Graphics_BeginFrame());
  ASSERT_TRUE(Surface_SetTarget(b));
  // Read again because the reset may have given the screen a new texture, which would leave
  // screen_ out of date.
  const gfx::TextureHandle frameTarget = Display_State().screenTexture;
  Texture_Flush();
  EXPECT_FALSE(Surface_Exists(b));
  EXPECT_EQ(device.GetRenderTarget(0), frameTarget);
  Surface_Create(8, 8);
  Graphics_ResetState();
  EXPECT_EQ(Surface_Count(), 0);
  EXPECT_EQ(Surface_TargetOf(0), -1);
}

}  // namespace surfaces_test
