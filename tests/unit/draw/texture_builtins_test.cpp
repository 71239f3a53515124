// The texture handles scripts get for sprites, backgrounds and fonts, their
// texture coordinates, and handles that name nothing: forged numbers and
// handles of a page table since rebuilt.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "draw/primitives.h"
#include "graphics/render_states.h"
#include "graphics/textures.h"
#include "unit/draw/font_fixture.h"
#include "unit/draw/graphic_call.h"

namespace texture_builtins {

// Page 0 is 64 x 16: entries 0 to 3 are 8 x 8 cells at x = 0, 8, 16, 24,
// entry 4 a 16 x 8 cell at (32, 8). Sprite 0 has four frames (entries 0 to
// 3); background 0 lies on entry 4.
const char kImages[] = R"(
PAGE width=64 height=16 fill=0xFFFFFFFF
ENTRY x=0 y=0 width=8 height=8
ENTRY x=8 y=0 width=8 height=8
ENTRY x=16 y=0 width=8 height=8
ENTRY x=24 y=0 width=8 height=8
ENTRY x=32 y=8 width=16 height=8
SPRITE "four" width=8 height=8 right=7 bottom=7 frames=0,1,2,3
BGND "wide" entry=4
)";

// Reads the four texture coordinates from an array result. A result that is no array gives an
// empty vector, which then fails the comparison. The array is copied for each read, so the outcome
// itself is not handed to the element lookup.
std::vector<double> Reals(const Outcome& out) {
  std::vector<double> r;
  if (!out.result.IsArray()) return r;
  for (int32_t i = 0; i < 4; ++i) {
    ScriptValue element;
    ScriptValue source;
    ScriptValue_Copy(&source, &out.result);
    if (ScriptValue_GetElement(&element, &source, i)) r.push_back(element.Real());
    ScriptValue_Free(&element);
    ScriptValue_Free(&source);
  }
  return r;
}

// Loads the page, sprite and background above for each test. The base class is set up first
// because the images go into its tables.
class TextureBuiltins : public GraphicCallTest {
 protected:
  void SetUp() override {
    GraphicCallTest::SetUp();
    images_.Load(kImages);
  }

  // The handle a script gets, checked to name `entry` of the page table.
  int32_t HandleOf(const std::string& name, std::initializer_list<CallArg> args) {
    Outcome out = Call(name, args);
    EXPECT_FALSE(out.reported) << out.report;
    return int32_t(out.Real());
  }

  // Draws a triangle list with the handle; the device texture it drew with.
  gfx::TextureHandle DrawnWith(double handle, std::string* report) {
    // The log is not emptied between calls, so the count from before shows that this triangle made
    // exactly one new draw.
    const size_t before = device_.Draws().size();
    *report = Call("draw_primitive_begin_texture", {4, handle}).report;
    Call("draw_vertex_texture", {0, 0, 0, 0});
    Call("draw_vertex_texture", {8, 0, 1, 0});
    Call("draw_vertex_texture", {0, 8, 0, 1});
    Call("draw_primitive_end");
    // The triangle may still be in the batch, and the log is read right after this.
    VertexBatch_Flush();
    EXPECT_EQ(device_.Draws().size(), before + 1);
    return device_.Draws().empty() ? 0 : device_.Draws().back().texture;
  }
};

TEST_F(TextureBuiltins, HandlesNameThePageEntriesOfFramesAndBackgrounds) {
  CSprite* four = Sprite_Get(0);
  // A negative subimage takes the instance's own image, here 2.5, which rounds to the even 2.
  self_->image_index = 2.5;
  struct Case {
    double subimage;
    int frame;
  } cases[] = {{0, 0}, {1, 1}, {1.5, 2}, {2.5, 2}, {0.4, 0}, {-1, 2}, {-0.6, 2}, {5, 1}};
  // Subimages are rounded first, halves to even, and then wrapped over the four frames: 1.5 gives
  // 2, and 5 gives 5 - 4 = 1. -0.6 rounds to -1 and so also takes the instance's image.
  for (const Case& c : cases) {
    const int32_t h = HandleOf("sprite_get_texture", {0, c.subimage});
    EXPECT_GE(h, kTexturePageHandleBase) << c.subimage;
    EXPECT_EQ(TPage_FromHandle(h), four->FrameEntry(c.frame)) << "subimage " << c.subimage;
  }
  const int32_t b = HandleOf("background_get_texture", {0});
  EXPECT_EQ(TPage_FromHandle(b), TPage_Get(4));
}

TEST_F(TextureBuiltins, TextureCoordinatesOfEntriesOwnTexturesAndNone) {
  // A run-time sprite: each frame is a texture of its own.
  const int own = Sprite_CreateNew();
  ASSERT_TRUE(
      Sprite_Get(own)->SetFrameBitmaps({CBitmap32::FromPixels(4, 2, std::vector<uint32_t>(8, 0xFFFFFFFFu)),
                                        CBitmap32::FromPixels(4, 2, std::vector<uint32_t>(8, 0xFF000000u))}));
  const int32_t ownHandle = HandleOf("sprite_get_texture", {own, 1});
  // A frame with a texture of its own has no page entry, so the script gets the plain texture
  // index.
  EXPECT_EQ(ownHandle, Sprite_Get(own)->textures[1]);
  EXPECT_TRUE(Texture_Exists(ownHandle));

  // Coordinates are the entry's edges divided by the page size of 64 x 16. Frame 3 runs from 24 /
  // 64 = 0.375 to 32 / 64 = 0.5, and the background from 32 / 64 = 0.5 to 48 / 64 = 0.75. A
  // texture of its own spans 0 to 1. The second argument, 99, does not matter for a background.
  struct Case {
    const char* name;
    double index, second;
    std::vector<double> uvs;
  } cases[] = {
      {"sprite_get_uvs", 0, 0, {0, 0, 0.125, 0.5}},
      {"sprite_get_uvs", 0, 3, {0.375, 0, 0.5, 0.5}},
      {"sprite_get_uvs", double(own), 1, {0, 0, 1, 1}},
      {"background_get_uvs", 0, 99, {0.5, 0.5, 0.75, 1}},
  };
  for (const Case& c : cases) {
    Outcome out = Call(c.name, {c.index, c.second});
    EXPECT_FALSE(out.reported) << out.report;
    EXPECT_EQ(Reals(out), c.uvs) << c.name << " " << c.index << " " << c.second;
  }
}

TEST_F(TextureBuiltins, MissingResourcesReportTheirOwnTexts) {
  struct Case {
    const char* name;
    std::vector<double> args;
    const char* text;
  } cases[] = {
      {"sprite_get_texture", {7, 0}, "Trying to get texture from non-existing sprite."},
      {"sprite_get_uvs", {-1, 0}, "Trying to get texture from non-existing sprite."},
      {"background_get_texture", {3}, "Trying to get texture from non-existing background."},
      {"background_get_uvs", {3, 0}, "Trying to get texture from non-existing background."},
      {"font_get_texture", {0}, "trying to get texture from non-existing font"},
      {"font_get_uvs", {12, 0}, "trying to get texture from non-existing font"},
  };
  for (const Case& c : cases) {
    // The helper takes an initializer_list, whose length is fixed in the source, so one and two
    // arguments need a call each.
    Outcome out = c.args.size() == 1 ? Call(c.name, {c.args[0]}) : Call(c.name, {c.args[0], c.args[1]});
    EXPECT_EQ(Message(out), c.text) << c.name;
    EXPECT_FALSE(out.result.IsArray()) << c.name;
  }
}

TEST_F(TextureBuiltins, AForgedOrStaleHandleDrawsWithNoTexture) {
  const int32_t good = HandleOf("sprite_get_texture", {0, 1});
  const gfx::TextureHandle page = Texture_GetD3D(TPage_Get(1)->texture)->texture;
  std::string report;
  EXPECT_EQ(DrawnWith(good, &report), page);
  EXPECT_EQ(report, "");

  // In turn: a number far off, an entry past the five that exist, the same entry under another
  // generation, a value too large for 32 bits, and a negative one other than -1.
  for (double forged : {123456789.0, double(good) + 5, double(good) + kTexturePageHandleStride, 1e12, -2.0}) {
    EXPECT_EQ(DrawnWith(forged, &report), 0u) << forged;
    EXPECT_NE(report.find("Illegal texture supplied."), std::string::npos) << forged;
  }

  // The page table is built again: the old handle names nothing, though an
  // entry of the same index exists again.
  Textures_Reset();
  // Loading the same images fills the table exactly as before, so only the generation inside the
  // handle can tell the old one from the new.
  images_.Load(kImages);
  ASSERT_NE(TPage_Get(1), nullptr);
  EXPECT_EQ(TPage_FromHandle(good), nullptr);
  EXPECT_EQ(DrawnWith(good, &report), 0u);
  EXPECT_NE(report.find("Illegal texture supplied."), std::string::npos);
  const int32_t fresh = HandleOf("sprite_get_texture", {0, 1});
  EXPECT_NE(fresh, good);
  EXPECT_EQ(TPage_FromHandle(fresh), TPage_Get(1));
}

TEST_F(TextureBuiltins, TheTableQueriesTakeIndicesOnly) {
  const int32_t entryHandle = HandleOf("sprite_get_texture", {0, 0});
  const int page = TPage_Get(0)->texture;
  EXPECT_EQ(Real("texture_exists", {double(page)}), 1);
  // A page entry handle is no index into the texture table, so these queries treat it like any
  // number out of range: it does not exist and measures 1 x 1.
  for (double bad : {-1.0, 99.0, double(entryHandle), 1e10}) {
    EXPECT_EQ(Real("texture_exists", {bad}), 0) << bad;
    EXPECT_EQ(Real("texture_get_width", {bad}), 1) << bad;
    EXPECT_EQ(Real("texture_get_height", {bad}), 1) << bad;
  }
  EXPECT_EQ(Real("texture_get_width", {double(page)}), 1);
  Real("texture_preload", {double(entryHandle)});
  Real("texture_set_priority", {1e10, 3});
}

TEST_F(TextureBuiltins, SamplerSettingsReachTheStages) {
  // 0.5 already switches a setting on and 0.4 does not, unlike the corner ids in the next test.
  Real("texture_set_interpolation", {0.5});
  EXPECT_TRUE(RenderState_GetInterpolation());
  Real("texture_set_interpolation", {0.4});
  EXPECT_FALSE(RenderState_GetInterpolation());
  Real("texture_set_repeat", {1});
  EXPECT_TRUE(RenderState_GetRepeat());
  // A stage outside the device's is ignored.
  Real("texture_set_repeat_ext", {99, 0});
  Real("texture_set_interpolation_ext", {-3, 1});
  // Repeat was switched on above, so a call that let stage 99 fall back to a real stage could show
  // up here.
  EXPECT_TRUE(RenderState_GetRepeat());
}

TEST_F(TextureBuiltins, CornerIdsSwitchAboveOneHalf) {
  Outcome on = Call("shader_enable_corner_id", {0.6});
  EXPECT_EQ(on.Real(), -1);
  EXPECT_TRUE(Draw_State().cornerId);
  // The result is -1 whether the switch goes on or off, so the state itself has to be looked at.
  EXPECT_EQ(Real("shader_enable_corner_id", {0.5}), -1);
  EXPECT_FALSE(Draw_State().cornerId);

  // Set by hand before the refused calls: both would switch it off if their argument were used, so
  // finding it still on shows that they changed nothing.
  Draw_State().cornerId = true;
  Outcome text = Call("shader_enable_corner_id", {"1"});
  EXPECT_EQ(Message(text), "draw_enable_corner_id: Illegal argument type");
  EXPECT_EQ(text.Real(), -1);
  Outcome two = Call("shader_enable_corner_id", {0, 0});
  EXPECT_EQ(Message(two), "draw_enable_corner_id: Illegal argument count");
  EXPECT_TRUE(Draw_State().cornerId) << "left as it was";
}

class FontTextures : public fonttest::FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    InitGraphicFunctions();
  }
  // Copies the arguments into values of its own and frees them after the call. The result stays in
  // the returned outcome, so a test can still read an array from it.
  Outcome Call(const std::string& name, std::initializer_list<CallArg> args) {
    std::vector<ScriptValue> values(args.size());
    size_t i = 0;
    for (const CallArg& a : args) ScriptValue_Copy(&values[i++], &a.value);
    Outcome out;
    Error_ClearOccurred();
    testing::internal::CaptureStdout();
    FunctionRegistry_Call(FunctionRegistry_Find(name), nullptr, nullptr, &out.result, int(values.size()),
                          values.data());
    testing::internal::GetCapturedStdout();
    out.reported = Error_Occurred();
    for (ScriptValue& v : values) ScriptValue_Free(&v);
    return out;
  }
};

TEST_F(FontTextures, AFontOnAPageEntryGivesTheEntrysHandleAndRectangle) {
  // The font has no glyphs, as both built-ins need just the page entry it lies on.
  Load(fonttest::FontContainer({fonttest::Font{}}));
  Outcome tex = Call("font_get_texture", {0});
  EXPECT_FALSE(tex.reported);
  EXPECT_EQ(TPage_FromHandle(int64_t(tex.Real())), TPage_Get(0));
  Outcome uvs = Call("font_get_uvs", {0, 0});
  EXPECT_EQ(Reals(uvs), (std::vector<double>{0.25, 0.25, 0.75, 0.75}));
}

TEST(TexturePageHandles, AreIndicesOfTheTableAsItIsNow) {
  TPage_Clear();
  const int a = TPage_Add(TexturePageEntry{});
  const int32_t h = TPage_Handle(a);
  EXPECT_GE(h, kTexturePageHandleBase);
  EXPECT_EQ(TPage_FromHandle(h), TPage_Get(a));
  // An index one past the end has no handle and gives -1, the value that stands for no texture.
  EXPECT_EQ(TPage_Handle(a + 1), -1);
  EXPECT_EQ(TPage_FromHandle(h + 1), nullptr);
  // Widened to 64 bits before adding, so the sum cannot overflow a 32-bit handle.
  EXPECT_EQ(TPage_FromHandle(int64_t(h) + kTexturePageHandleStride), nullptr) << "another generation";
  EXPECT_EQ(TPage_FromHandle(kTexturePageHandleBase - 1), nullptr);
  // The extremes of the 64-bit range must be refused too, without the subtraction of the base
  // overflowing into a valid index.
  EXPECT_EQ(TPage_FromHandle(INT64_MAX), nullptr);
  EXPECT_EQ(TPage_FromHandle(INT64_MIN), nullptr);
  // Every rebuild moves the handles on.
  for (int i = 0; i < 3; ++i) {
    // Entry 0 exists again after each pass, so it is the change of generation, not an empty table,
    // that makes the old handle fail.
    TPage_Clear();
    TPage_Add(TexturePageEntry{});
    EXPECT_EQ(TPage_FromHandle(h), nullptr);
    EXPECT_NE(TPage_Handle(0), h);
  }
  // The page table is global, so it is left empty for the tests that follow.
  TPage_Clear();
}

}  // namespace texture_builtins
