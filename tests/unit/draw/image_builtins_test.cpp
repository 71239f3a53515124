// The drawing group's registration and its sprite and background built-ins
// over the recording device: which frame, where, in what colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/instances.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "draw/draw.h"
#include "draw/draw_builtins.h"
#include "draw/draw_state.h"
#include "graphics/textures.h"
#include "graphics/viewport.h"
#include "script/builtin_args.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/value.h"
#include "unit/graphics/graphics_fixture.h"
#include "unit/script/builtin_group_check.h"

namespace {

// ---- Registration -----------------------------------------------------------------

TEST(GraphicGroup, RegistersInTheGroupsOrderWithItsCountsAndNoNameTwice) {
  // A plain TEST has no fixture, so the world is reset and cleared by hand around the
  // registration.
  World_Reset();
  InitGraphicFunctions();
  ExpectGroupRegistered(Draw_GraphicGroup());
  // Every name of the group is built now.
  for (const BuiltinGroupName& entry : Draw_GraphicGroup().order)
    EXPECT_GE(FunctionRegistry_Find(entry.name), 0) << entry.name << " is not registered";
  World_Clear();
}

// An empty body is enough, as the test that uses it compares names and does not call it.
TW_BUILTIN(F_Nothing) {}

// Supplies one name that Draw_ImageBuiltins already handles and one that lacks its last letter,
// for one fault of each kind. The array is static because the returned span only points at it.
std::span<const NamedBuiltin> Misnamed() {
  static const NamedBuiltin kEntries[] = {{"draw_sprite", F_Nothing}, {"draw_sprit", F_Nothing}};
  return kEntries;
}

TEST(GraphicGroup, ANameOutsideTheOrderOrHandledTwiceIsCaught) {
  // The real family comes first, so the draw_sprite in Misnamed is the second handling of that
  // name. The expected faults follow the order of the entries in Misnamed.
  const BuiltinFamily families[] = {Draw_ImageBuiltins, Misnamed};
  EXPECT_EQ(BuiltinGroup_Faults(Draw_GraphicGroup().order, families),
            (std::vector<std::string>{"draw_sprite: handled twice", "draw_sprit: not in the group's order"}));
}

// ---- Calls over a room and a recording device -----------------------------------------

// Page 64 x 16; entries 0 to 3 are 8 x 8 cells at x = 0, 8, 16, 24, entry 4
// a 16 x 8 cell at x = 32. Sprite 0 has four frames (entries 0 to 3) and its
// origin at (2, 1); sprites 1 to 6 one frame each on entry (index mod 4).
// Backgrounds 0 to 6 lie on entry (index mod 4), background 7 on entry 4.
const char kImages[] = R"(
PAGE width=64 height=16 fill=0xFFFFFFFF
ENTRY x=0 y=0 width=8 height=8
ENTRY x=8 y=0 width=8 height=8
ENTRY x=16 y=0 width=8 height=8
ENTRY x=24 y=0 width=8 height=8
ENTRY x=32 y=0 width=16 height=8
SPRITE "four" width=8 height=8 right=7 bottom=7 xorigin=2 yorigin=1 frames=0,1,2,3
SPRITE "s1" width=8 height=8 right=7 bottom=7 frames=1
SPRITE "s2" width=8 height=8 right=7 bottom=7 frames=2
SPRITE "s3" width=8 height=8 right=7 bottom=7 frames=3
SPRITE "s4" width=8 height=8 right=7 bottom=7 frames=0
SPRITE "s5" width=8 height=8 right=7 bottom=7 frames=1
SPRITE "s6" width=8 height=8 right=7 bottom=7 frames=2
BGND "b0" entry=0
BGND "b1" entry=1
BGND "b2" entry=2
BGND "b3" entry=3
BGND "b4" entry=0
BGND "b5" entry=1
BGND "b6" entry=2
BGND "wide" entry=4
)";

// Gives each test a small room, the images above and an instance at (50, 60) showing sprite 0.
// Tests clear the device log, run a built-in through Call and read the resulting vertices back
// through Drawn.
class ImageBuiltins : public RoomWorldTest {
 protected:
  void SetUp() override {
    RoomWorldTest::SetUp();
    GraphicsState_Reset(&device_);
    Textures_Reset();
    DrawState_Reset();
    device_.captureVertices = true;
    Graphics_SetViewRect(0, 0, 640, 480);
    InitGraphicFunctions();
    // The images are loaded after Textures_Reset, which would otherwise come between them and the
    // tests.
    images_.Load(kImages);
    room_.width = 40;
    room_.height = 24;
    g_Run.room = &room_;
    self_ = room_.CreateInstance(50, 60, Object_Add());
    self_->sprite_index = 0;
    // A fraction shows that the frame is floored: a negative subimage in draw_sprite must pick
    // frame 2, whose texels start at 16.
    self_->image_index = 2.5f;
    // Leaves the log empty, so that what a test reads back comes from its own calls and not from
    // the setup.
    device_.ClearLog();
  }
  void TearDown() override {
    room_.DeleteAllInstances();
    // The running room is a member of the fixture, so the global pointer to it is cleared before
    // the fixture goes away.
    g_Run.room = nullptr;
    Textures_Reset();
    DrawState_Reset();
    GraphicsState_Clear();
    RoomWorldTest::TearDown();
  }

  // Calls `name` as `self_` with exactly these values in a block of their own.
  struct Outcome {
    double result = 0;
    std::string report;  // empty when nothing was reported
  };
  // Runs the built-in with self_ as both instances and returns its numeric result with any report.
  // An unregistered name fails the expectation but does not stop the call.
  Outcome Call(const std::string& name, const std::vector<double>& values) {
    const int index = FunctionRegistry_Find(name);
    EXPECT_GE(index, 0) << name;
    // A heap block of exactly this many values lets a sanitizer notice a read past the last
    // argument, which spare room in a larger buffer would hide.
    auto args = std::make_unique<ScriptValue[]>(values.size());
    for (size_t i = 0; i < values.size(); ++i) args[i].real = values[i];
    ScriptValue result;
    // The error flag outlasts a call, so it is cleared here; otherwise an earlier report would be
    // taken for one from this call.
    Error_ClearOccurred();
    testing::internal::CaptureStdout();
    FunctionRegistry_Call(index, self_, self_, &result, int(values.size()), args.get());
    testing::internal::GetCapturedStdout();
    // Both values are copied out before the result is freed. The report text is read only when the
    // flag is set, so a quiet call gives an empty string.
    Outcome out{result.Real(), Error_Occurred() ? Error_LastText() : ""};
    ScriptValue_Free(&result);
    return out;
  }

  // Flushes the batch, then joins the vertices of the draws in the log in the order they were
  // made. They accumulate until ClearLog, so a test that wants one call's output clears the log
  // first.
  std::vector<TexturedVertex> Drawn() {
    VertexBatch_Flush();
    std::vector<TexturedVertex> all;
    for (const auto& d : device_.Draws()) {
      // The device records vertices as raw bytes, so the count comes from the size of a vertex and
      // the bytes are copied into typed storage.
      const size_t n = d.vertices.size() / sizeof(TexturedVertex);
      const size_t at = all.size();
      all.resize(at + n);
      std::memcpy(all.data() + at, d.vertices.data(), n * sizeof(TexturedVertex));
    }
    return all;
  }

  gfx::RecordingDevice device_;
  CGameRoom room_;
  CObjInstance* self_ = nullptr;
  ImageChunks images_;
};

// What a call drew: the box of its vertices, the leftmost texel it reads (in
// page pixels, so 8 x frame for a whole 8 x 8 frame) and its corner colours.
struct Picture {
  float left, top, right, bottom;
  float texel;
  // A set drops repeats and order: a plain quad leaves one colour and a four-colour quad leaves
  // four, without telling which corner had which.
  std::set<uint32_t> colours;
};

Picture Describe(const std::vector<TexturedVertex>& v) {
  // The starting box is inside out, so the first vertex replaces every bound. With no vertices it
  // stays that way, with left at 1e9 and right at -1e9, and matches none of the expected pictures.
  Picture p{1e9f, 1e9f, -1e9f, -1e9f, 1e9f, {}};
  for (const TexturedVertex& t : v) {
    p.left = std::min(p.left, t.x);
    p.top = std::min(p.top, t.y);
    p.right = std::max(p.right, t.x);
    p.bottom = std::max(p.bottom, t.y);
    // Multiplying by the page width of 64 turns u back into pixels: frame 1 starts at u = 0.125,
    // which gives 8. Taking the minimum makes the value independent of mirroring.
    p.texel = std::min(p.texel, t.u * 64);
    p.colours.insert(t.colour);
  }
  return p;
}

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

TEST_F(ImageBuiltins, EachCallDrawsItsFrameWhereAndHowItsArgumentsSay) {
  const struct Case {
    const char* name;
    std::vector<double> args;
    // For draw_sprite_ext at (10, 20) with scales 2 and 3, the origin (2, 1) moves the corner to
    // 10 - 4 = 6 and 20 - 3 = 17, and the 8 x 8 frame then ends at 22 and 41. Colour arguments
    // hold red in the low byte while vertices hold it in bits 16 to 23, so 0x0000FF is expected as
    // 0xFFFF0000.
    Picture want;
  } cases[] = {
      // Origin (2, 1); subimage floored, -1 and -0.5 the instance's frame
      // (image_index 2.5), 2.9999999999 is 3 in single precision, 5 wraps.
      {"draw_sprite", {0, 1, 10, 20}, {8, 19, 16, 27, 8, {kOpaqueWhite}}},
      {"draw_sprite", {0, 2.7, 10, 20}, {8, 19, 16, 27, 16, {kOpaqueWhite}}},
      {"draw_sprite", {0, -1, 10, 20}, {8, 19, 16, 27, 16, {kOpaqueWhite}}},
      {"draw_sprite", {0, -0.5, 10, 20}, {8, 19, 16, 27, 16, {kOpaqueWhite}}},
      {"draw_sprite", {0, 2.9999999999, 10, 20}, {8, 19, 16, 27, 24, {kOpaqueWhite}}},
      {"draw_sprite", {0, 5, 10, 20}, {8, 19, 16, 27, 8, {kOpaqueWhite}}},
      // The sprite index truncates: 5.9 is sprite 5 (entry 1), -0.9 sprite 0.
      {"draw_sprite", {5.9, 0, 10, 20}, {10, 20, 18, 28, 8, {kOpaqueWhite}}},
      {"draw_sprite", {-0.9, 0, 10, 20}, {8, 19, 16, 27, 0, {kOpaqueWhite}}},
      {"draw_sprite_ext", {0, 1, 10, 20, 2, 3, 0, 0x0000FF, 1}, {6, 17, 22, 41, 8, {0xFFFF0000u}}},
      // Colours round: 255.4 is red.
      {"draw_sprite_ext", {0, 0, 10, 20, -1, 1, 0, 255.4, 1}, {4, 19, 12, 27, 0, {0xFFFF0000u}}},
      // The subimage only truncates: -1 wraps to the last frame.
      {"draw_sprite_pos", {0, -1, 0, 0, 10, 0, 10, 12, 0, 12, 1}, {0, 0, 10, 12, 24, {kOpaqueWhite}}},
      {"draw_sprite_pos", {0, 1.9, 0, 0, 10, 0, 10, 12, 0, 12, 1}, {0, 0, 10, 12, 8, {kOpaqueWhite}}},
      {"draw_sprite_stretched", {0, 1, 10, 20, 16, 4}, {10, 20, 26, 24, 8, {kOpaqueWhite}}},
      {"draw_sprite_stretched_ext", {0, 1, 10, 20, 16, 4, 0x00FF00, 1}, {10, 20, 26, 24, 8, {0xFF00FF00u}}},
      {"draw_sprite_part", {0, 1, 2, 3, 4, 5, 10, 20}, {10, 20, 14, 25, 10, {kOpaqueWhite}}},
      {"draw_sprite_part_ext", {0, 1, 2, 3, 4, 5, 10, 20, 2, 3, 0xFF0000, 1}, {10, 20, 18, 35, 10, {0xFF0000FFu}}},
      {"draw_sprite_general",
       {0, 1, 2, 3, 4, 5, 10, 20, 2, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1},
       {10, 20, 18, 25, 10, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, kOpaqueWhite}}},
      {"draw_background", {5.5, 10, 20}, {10, 20, 18, 28, 16, {kOpaqueWhite}}},  // halves to even: 6
      {"draw_background", {4.5, 10, 20}, {10, 20, 18, 28, 0, {kOpaqueWhite}}},   // and 4
      {"draw_background_ext", {7, 10, 20, 2, 3, 0, 0x00FF00, 1}, {10, 20, 42, 44, 32, {0xFF00FF00u}}},
      {"draw_background_stretched", {1, 10, 20, 4, 16}, {10, 20, 14, 36, 8, {kOpaqueWhite}}},
      {"draw_background_stretched_ext", {1, 10, 20, 4, 16, 0xFF0000, 1}, {10, 20, 14, 36, 8, {0xFF0000FFu}}},
      {"draw_background_part", {7, 2, 3, 4, 5, 10, 20}, {10, 20, 14, 25, 34, {kOpaqueWhite}}},
      {"draw_background_part_ext", {7, 2, 3, 4, 5, 10, 20, 2, 3, 0x0000FF, 1}, {10, 20, 18, 35, 34, {0xFFFF0000u}}},
      {"draw_background_general",
       {7, 2, 3, 4, 5, 10, 20, 1, 2, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1},
       {10, 20, 14, 30, 34, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, kOpaqueWhite}}},
  };
  for (const Case& c : cases) {
    device_.ClearLog();
    const auto out = Call(c.name, c.args);
    EXPECT_EQ(out.report, "") << c.name;
    const Picture got = Describe(Drawn());
    // Names the call and its arguments in each failure below, since the same built-in appears in
    // several rows.
    SCOPED_TRACE(std::string(c.name) + " " + ::testing::PrintToString(c.args));
    EXPECT_FLOAT_EQ(got.left, c.want.left);
    EXPECT_FLOAT_EQ(got.top, c.want.top);
    EXPECT_FLOAT_EQ(got.right, c.want.right);
    EXPECT_FLOAT_EQ(got.bottom, c.want.bottom);
    EXPECT_FLOAT_EQ(got.texel, c.want.texel);
    EXPECT_EQ(got.colours, c.want.colours);
  }
}

TEST_F(ImageBuiltins, PlainFormsUseWhiteAndTheDrawAlpha) {
  // Half of 255 is 127.5, which is truncated to 127, so the expected alpha byte is 0x7F.
  Draw_SetAlpha(0.5f);
  Draw_SetColour(0x123456);  // the draw colour plays no part
  for (const char* name : {"draw_sprite_stretched", "draw_sprite_part", "draw_sprite_tiled"}) {
    device_.ClearLog();
    // One list suits all three argument orders. The stretched form reads 8 x 8 as its size after x
    // and y, the part form reads it as the size of the piece after left and top, and the tiled
    // form needs just the first four values.
    Call(name, {0, 0, 0, 0, 8, 8, 0, 0});
    EXPECT_EQ(Describe(Drawn()).colours, (std::set<uint32_t>{0x7FFFFFFFu})) << name;
  }
  for (const char* name : {"draw_background_stretched", "draw_background_part", "draw_background_tiled"}) {
    device_.ClearLog();
    // The same idea without a subimage, so there is one zero fewer before the 8 x 8 size.
    Call(name, {0, 0, 0, 8, 8, 0, 0});
    EXPECT_EQ(Describe(Drawn()).colours, (std::set<uint32_t>{0x7FFFFFFFu})) << name;
  }
}

TEST_F(ImageBuiltins, TiledFormsCoverTheRunningRoom) {
  const struct Case {
    const char* name;
    std::vector<double> args;
    float size;  // of one tile
    float texel;
  } cases[] = {
      {"draw_sprite_tiled", {3, 0, 5, 6}, 8, 24},
      {"draw_sprite_tiled_ext", {3, 0, 5, 6, 2, 2, 0xFFFFFF, 1}, 16, 24},
      {"draw_background_tiled", {2, 5, 6}, 8, 16},
      {"draw_background_tiled_ext", {2, 5, 6, 0.5, 0.5, 0xFFFFFF, 1}, 4, 16},
  };
  for (const Case& c : cases) {
    device_.ClearLog();
    Call(c.name, c.args);
    const std::vector<TexturedVertex> drawn = Drawn();
    const Picture p = Describe(drawn);
    SCOPED_TRACE(c.name);
    // Tiles line up with (5, 6) and cover the 40 x 24 room; the page drawer
    // starts one tile further back than it needs.
    EXPECT_LE(p.left, 0);
    EXPECT_LE(p.top, 0);
    EXPECT_GE(p.right, 40);
    EXPECT_GE(p.bottom, 24);
    // The upper and lower limits together allow the extra tile at the start but stop a drawer that
    // runs on far outside the room.
    EXPECT_GT(p.left, -2 * c.size);
    EXPECT_GT(p.top, -2 * c.size);
    EXPECT_LT(p.right, 40 + c.size);
    EXPECT_LT(p.bottom, 24 + c.size);
    for (const TexturedVertex& t : drawn) {
      // std::fmod keeps the sign of its first operand, so ten tile sizes are added to keep it
      // positive without changing the remainder. A size 8 tile at x = -3 gives -3 - 5 + 80 = 72,
      // which divides evenly by 8.
      EXPECT_FLOAT_EQ(std::fmod(t.x - 5 + 10 * c.size, c.size), 0) << t.x;
      EXPECT_FLOAT_EQ(std::fmod(t.y - 6 + 10 * c.size, c.size), 0) << t.y;
    }
    EXPECT_FLOAT_EQ(p.texel, c.texel);
  }
}

TEST_F(ImageBuiltins, DrawSelfDrawsTheInstancesSpriteAsItStands) {
  self_->image_index = 2.9f;
  self_->image_xscale = 2;
  self_->image_yscale = 3;
  self_->image_blend = 0x00FF00;
  self_->image_alpha = 0.5f;
  EXPECT_EQ(Call("draw_self", {}).report, "");
  const Picture p = Describe(Drawn());
  // The origin (2, 1) scaled by 2 and 3 takes 4 and 3 off the position. The scaled frame is 16 x
  // 24, so it ends 12 to the right of the instance and 21 below it.
  EXPECT_FLOAT_EQ(p.left, 50 - 4);
  EXPECT_FLOAT_EQ(p.top, 60 - 3);
  EXPECT_FLOAT_EQ(p.right, 50 + 12);
  EXPECT_FLOAT_EQ(p.bottom, 60 + 21);
  EXPECT_FLOAT_EQ(p.texel, 16);  // frame 2
  EXPECT_EQ(p.colours, (std::set<uint32_t>{0x7F00FF00u}));
}

TEST_F(ImageBuiltins, MissingResourcesAreReportedAndDrawNothing) {
  // Deleting leaves a hole inside the index range, so the cases cover an empty slot as well as
  // indices below and beyond the range: sprites run from 0 to 6 and backgrounds from 0 to 7.
  ASSERT_TRUE(Sprite_Delete(4));
  ASSERT_TRUE(Background_Delete(3));
  const struct Case {
    const char* name;
    std::vector<double> args;
    // Null marks a call that must succeed: it has to report nothing and draw something. Sprite 6.5
    // is such a case, because it truncates to the existing sprite 6, where rounding could have led
    // to the missing 7.
    const char* message;
  } cases[] = {
      {"draw_sprite", {7, 0, 0, 0}, "Trying to draw non-existing sprite."},
      {"draw_sprite", {4, 0, 0, 0}, "Trying to draw non-existing sprite."},  // a deleted slot
      {"draw_sprite", {-1, 0, 0, 0}, "Trying to draw non-existing sprite."},
      {"draw_sprite", {6.5, 0, 0, 0}, nullptr},  // truncated, not rounded
      {"draw_sprite_ext", {1e300, 0, 0, 0, 1, 1, 0, 0, 1}, "Trying to draw non-existing sprite."},
      {"draw_sprite_pos", {-2, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}, "Trying to draw non-existing sprite."},
      {"draw_sprite_general", {9, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1}, "Trying to draw non-existing sprite."},
      {"draw_sprite_tiled_ext", {9, 0, 0, 0, 1, 1, 0, 1}, "Trying to draw non-existing sprite."},
      {"draw_background", {3, 0, 0}, "Trying to draw non-existing background."},
      {"draw_background", {7.5, 0, 0}, "Trying to draw non-existing background."},  // rounds to 8
      {"draw_background_ext", {-1, 0, 0, 1, 1, 0, 0, 1}, "Trying to draw non-existing background."},
      {"draw_background_tiled", {8, 0, 0}, "Trying to draw non-existing background."},
  };
  for (const Case& c : cases) {
    device_.ClearLog();
    const auto out = Call(c.name, c.args);
    if (c.message) {
      EXPECT_NE(out.report.find(c.message), std::string::npos) << c.name << ": " << out.report;
      EXPECT_TRUE(Drawn().empty()) << c.name;
    } else {
      EXPECT_EQ(out.report, "") << c.name;
      EXPECT_FALSE(Drawn().empty()) << c.name;
    }
  }
  self_->sprite_index = 4;
  EXPECT_NE(Call("draw_self", {}).report.find("Trying to draw non-existing sprite."), std::string::npos);
  self_->sprite_index = -1;
  EXPECT_NE(Call("draw_self", {}).report.find("Trying to draw non-existing sprite."), std::string::npos);
  // One check covers both draw_self calls, because the log was last cleared before the final case
  // of the loop and that case draws nothing either.
  EXPECT_TRUE(Drawn().empty());
}

// No built-in of the group may read past the values its caller passed: each
// is called with none and with its registered count, in a heap block of
// exactly that size, so the sanitizer build sees any read beyond it.
TEST_F(ImageBuiltins, NoBuiltinReadsBeyondItsArguments) {
  int called = 0;
  for (const BuiltinGroupName& n : Draw_GraphicGroup().order) {
    const int index = FunctionRegistry_Find(n.name);
    if (index < 0) continue;
    // With no arguments any read at all is out of bounds; with the registered count only a read
    // past the last one is.
    for (int argc : {0, n.args}) {
      auto args = std::make_unique<ScriptValue[]>(size_t(argc));
      // Gives the pattern 0, 1, 1, 0, 1 and so on. The first argument is 0, an index that exists
      // for both sprites and backgrounds, so calls that begin with a resource get past the lookup
      // and go on to read the rest.
      for (int i = 0; i < argc; ++i) args[i].real = i % 3 == 0 ? 0 : 1;
      ScriptValue result;
      testing::internal::CaptureStdout();
      FunctionRegistry_Call(index, self_, self_, &result, argc, args.get());
      testing::internal::GetCapturedStdout();
      ScriptValue_Free(&result);
      for (int i = 0; i < argc; ++i) ScriptValue_Free(&args[i]);
      ++called;
    }
  }
  // Names that are not registered are skipped above, so this makes sure the loop did not pass by
  // skipping nearly everything: more than 60 built-ins must have run, twice each.
  EXPECT_GT(called, 2 * 60);
}

}  // namespace
