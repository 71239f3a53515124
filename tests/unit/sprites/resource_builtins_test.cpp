// The sprite and background built-ins of the resource group over the
// recording device with a screen: getters and setters, sprites and
// backgrounds from the screen and from surfaces, saving to PNG files and
// reading them back, and the edge cases of indices, sizes and reports.
#include <fstream>
#include <iterator>

#include "core/instance_commands.h"
#include "core/instances.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "graphics/display.h"
#include "graphics/surfaces.h"
#include "graphics/window.h"
#include "unit/sprites/image_files.h"

namespace {

using namespace imagefiles;

constexpr int kScreenW = 64, kScreenH = 48;

// A data-file sprite of two 4 x 3 frames on one page, and a background
// on the same page.
const char kPaged[] = "SPRITE \"paged\" width=4 height=3 frames=0,1\n"
                      "ENTRY x=0 y=0 width=4 height=3 page=0\n"
                      "ENTRY x=0 y=1 width=4 height=3 page=0\n"
                      "PAGE width=4 height=4 rgba=11111111222222223333333344444444"
                      "55555555666666667777777788888888"
                      "99999999AAAAAAAABBBBBBBBCCCCCCCC"
                      "DDDDDDDDEEEEEEEEFFFFFFFF12345678\n"
                      "BGND \"bpaged\" entry=0\n";

// Adds a marked screen and a running room to the image file fixture, so that built-ins can grab
// pixels and find instances that show a sprite.
class ResourceBuiltins : public ImageLoading {
 protected:
  // The order matters: the display gets the recording device and its size before GR_D3D_Init, and
  // the screen texture is filled after that has succeeded. A failed ASSERT here makes the test
  // framework skip the test body but still run TearDown.
  void SetUp() override {
    ImageLoading::SetUp();
    Objects_Reset();
    Rooms_Reset();
    Window_ResetForTests();
    Display_UseDeviceForTests(&device_);
    Display_SetScreenSize(kScreenW, kScreenH);
    ASSERT_TRUE(GR_D3D_Init(kScreenW, kScreenH, 0));
    // Every screen pixel told apart by its place.
    Words screen;
    // Rows are the outer loop, so the words lie row by row, as the pitch of kScreenW given to
    // UpdateTexture expects.
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) screen.push_back(Marked(x, y));
    ASSERT_TRUE(
        device_.UpdateTexture(Display_State().screenTexture, 0, 0, kScreenW, kScreenH, screen.data(), kScreenW));
    // The global only borrows the fixture's room, so TearDown has to clear it before the fixture
    // goes away.
    g_Run.room = &room_;
  }
  // Takes things down roughly in reverse: instances go before the objects are reset, surfaces and
  // textures while the display still has its device, and the base fixture last.
  void TearDown() override {
    room_.DeleteAllInstances();
    // Deactivated instances are kept in a list of their own, so emptying the active one is not
    // enough.
    room_.DeleteAllDeactivated();
    g_Run.room = nullptr;
    Surface_FreeAll();
    Textures_Reset();
    Display_UseDeviceForTests(nullptr);
    Window_ResetForTests();
    Rooms_Reset();
    Objects_Reset();
    ImageLoading::TearDown();
  }

  // The pixels of a PNG file in the save area, as 0xAARRGGBB words.
  Words ReadSaved(const std::string& name, int* w, int* h) {
    std::ifstream in(dir_ / "save" / name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t* pixels = PNG_Load(bytes.data(), bytes.size(), w, h);
    // An image that does not decode gives an empty result. Tests that index the words check the
    // width first.
    if (!pixels) return {};
    // The pixels are copied out, so that the decoder's buffer can go back through PNG_Free at
    // once.
    Words out(pixels, pixels + size_t(*w) * size_t(*h));
    PNG_Free(pixels);
    return out;
  }

  // A sprite of `frames` frames from a marked strip file.
  int StripSprite(int w, int h, int frames) {
    // The same file name is written over by each call. Sprites made earlier keep their pixels,
    // since a sprite does not go back to its file.
    Write("strip.png", MarkedPng(w, h));
    return int(Real("sprite_add", {"strip.png", frames, 0, 0, 0, 0}));
  }

  CGameRoom room_;
};

// ---- Getters, setters and edge cases ----------------------------------------------------------

TEST_F(ResourceBuiltins, GettersGiveTheFieldsOrMinusOneAndIndicesRoundHalvesToEven) {
  // Sprites 0 to 4 of widths 1 to 5, then a background.
  for (int i = 0; i < 5; ++i) {
    // Sprite i is i + 1 wide, so a width read back tells which index was really used.
    Write("w.png", MarkedPng(i + 1, 2));
    ASSERT_EQ(Real("sprite_add", {"w.png", 1, 0, 0, 0, 0}), i);
  }
  const double bg = Real("background_create_color", {7, 3, 0x0000FF});
  struct Case {
    const char* name;
    double index;
    double want;
  };
  // An index of 2.5 becomes 2, whose width is 3, and 3.5 becomes 4, whose width is 5. Index 5 is
  // one past the last sprite. The right edge of the box is inclusive, so sprite 4, five wide,
  // gives 4.
  const Case cases[] = {
      {"sprite_get_width", 2.5, 3},
      {"sprite_get_width", 3.5, 5},
      {"sprite_get_width", -1, -1},
      {"sprite_get_width", 5, -1},
      {"sprite_get_height", 1, 2},
      {"sprite_get_number", 0, 1},
      {"sprite_get_number", 99, -1},
      {"sprite_get_xoffset", -1, -1},
      {"sprite_get_precise", 0, 0},
      {"sprite_get_preload", 0, 1},
      {"sprite_get_transparent", 0, 0},
      {"sprite_get_bbox_right", 4, 4},
      {"sprite_get_bbox_mode", 9, -1},
      {"sprite_exists", 4.5, 1},
      {"sprite_exists", 5, 0},
      {"background_get_width", bg, 7},
      {"background_get_height", bg + 0.5, 3},
      {"background_get_width", -1, -1},
      {"background_get_preload", bg, 1},
      {"background_get_smooth", bg + 1, -1},
      {"background_exists", bg + 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Real(c.name, {c.index}), c.want) << c.name << "(" << c.index << ")";
  // Names have a different answer for a missing index: the text "<undefined>" instead of -1.
  EXPECT_EQ(Text("sprite_name", {-1}), "<undefined>");
  // 1.5 goes up to the even 2.
  EXPECT_EQ(Text("sprite_get_name", {1.5}), "__newsprite2");
  EXPECT_EQ(Text("background_name", {bg + 1}), "<undefined>");
  EXPECT_EQ(Text("background_get_name", {bg}), "__newbackground" + std::to_string(int(bg)));
  // Built-ins are looked up by this exact text, so the spelling sprite_get_tpe has to stay as it
  // is registered.
  for (const char* name : {"sprite_set_cache_size", "font_set_cache_size", "sprite_get_tpe"})
    EXPECT_EQ(Real(name, {0, 1}), 0) << name;
  EXPECT_EQ(Real("sprite_set_cache_size_ext", {0, 1, 2}), 0);
}

TEST_F(ResourceBuiltins, SettersChangeTheSpriteAndMarkEveryInstanceShowingIt) {
  const int s = StripSprite(10, 8, 1), other = StripSprite(4, 4, 1);
  CObjInstance* shows = room_.CreateInstance(0, 0, Object_Add());
  CObjInstance* masked = room_.CreateInstance(0, 0, Object_Add());
  CObjInstance* asleep = room_.CreateInstance(0, 0, Object_Add());
  CObjInstance* unrelated = room_.CreateInstance(0, 0, Object_Add());
  // Two instances show the sprite, one of them asleep, and a third uses it just as its mask. The
  // fourth has nothing to do with it and is there to catch a setter that marks too much.
  shows->sprite_index = asleep->sprite_index = s;
  masked->sprite_index = other;
  masked->mask_index = s;
  unrelated->sprite_index = other;
  // Deactivating takes both calls, the request and the applying of it, and the assertion below
  // makes sure the instance is asleep before the setters run.
  Instance_Deactivate(asleep);
  Instance_ApplyActivationChanges(room_.active, room_.deactivated);
  ASSERT_TRUE(asleep->deactivated);
  // Clears the marks before a setter is tried. Otherwise those left by the setter before it would
  // let the next check pass.
  auto settle = [&] {
    for (CObjInstance* i : {shows, masked, asleep, unrelated}) i->bbox_dirty = false;
  };
  auto marked = [&] {
    return shows->bbox_dirty && masked->bbox_dirty && asleep->bbox_dirty && !unrelated->bbox_dirty;
  };

  settle();
  // 3.5 becomes 4, so the far corner lies 10 - 4 = 6 across and 8 + 2 = 10 down from the origin:
  // 36 + 100 gives the 136 used below.
  Call("sprite_set_offset", {s, 3.5, -2});
  EXPECT_TRUE(marked());
  EXPECT_EQ(Sprite_Get(s)->xOrigin, 4);
  EXPECT_EQ(Sprite_Get(s)->yOrigin, -2);
  // The radius reaches the far corner (10, 8) from the new origin, ceil of
  // sqrt(136), no longer 13 from (0, 0): drawing culls by it.
  EXPECT_EQ(Sprite_Get(s)->radius, 12);

  settle();
  // The mode is set before the box, and the box given next is kept, as its bottom of 4 shows.
  Call("sprite_set_bbox_mode", {s, 2});
  EXPECT_TRUE(marked());
  settle();
  Call("sprite_set_bbox", {s, 1, 2, 3, 4});
  EXPECT_TRUE(marked());
  EXPECT_EQ(Real("sprite_get_bbox_bottom", {s}), 4);
  settle();
  Call("sprite_set_precise", {s, 0.5});
  EXPECT_TRUE(marked());
  EXPECT_EQ(Real("sprite_get_precise", {s}), 1);
  settle();
  // The box is clipped to the 10 by 8 sprite: -10 becomes 0, 100 becomes 9, the last column, and 5
  // is inside and stays.
  Call("sprite_collision_mask", {s, 1, 2, -10, -10, 100, 5, 1, 0});
  EXPECT_TRUE(marked());
  EXPECT_EQ(Real("sprite_get_bbox_left", {s}), 0);
  EXPECT_EQ(Real("sprite_get_bbox_right", {s}), 9);
  EXPECT_EQ(Real("sprite_get_bbox_bottom", {s}), 5);

  // A missing sprite changes and marks nothing.
  settle();
  for (const char* name : {"sprite_set_offset", "sprite_set_bbox_mode", "sprite_set_precise"}) {
    // These setters pass over a missing sprite without an error report.
    const Outcome out = Call(name, {99, 1, 1});
    EXPECT_FALSE(out.reported) << name;
  }
  EXPECT_FALSE(shows->bbox_dirty);
  // Unlike the three setters above, this built-in does report a missing sprite, with the same text
  // as sprite_save.
  const Outcome out = Call("sprite_collision_mask", {99, 1, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_NE(out.report.find("Trying to save non-existing sprite bitmap."), std::string::npos) << out.report;
}

TEST_F(ResourceBuiltins, MisuseIsReportedAndHugeOrNegativeSizesAreRefused) {
  const int s = StripSprite(6, 2, 2);
  const int sprites = Sprite_Count(), backgrounds = Background_Count();
  struct Case {
    const char* name;
    // The arrays behind these lists live as long as the table, because its braces initialise the
    // members directly. A Case copied out to outlive the table would point at arrays that are
    // gone.
    std::initializer_list<CallArg> args;
    const char* report;
  };
  // The index `sprites` is one past the last sprite, and no background has been made, so 0 is
  // missing already. Where both sprites of a merge are missing, the report names the destination.
  // The sizes of 1e9 would overflow a 32-bit pixel count if they were multiplied before being
  // checked.
  const Case cases[] = {
      {"sprite_delete", {99}, "Trying to delete non-existing sprite."},
      {"sprite_duplicate", {-1}, "Trying to duplicate non-existing sprite."},
      {"sprite_assign", {sprites, s}, "Error assigning a sprite."},
      {"sprite_assign", {s, 99}, "Error assigning a sprite."},
      {"sprite_merge", {99, 99}, "Trying to merge to non-existing sprite."},
      {"sprite_merge", {s, 99}, "Trying to merge from non-existing sprite."},
      {"sprite_add_from_screen", {99, 0, 0, 4, 4, 0, 0}, "Trying to add to non-existing sprite."},
      {"sprite_add_from_surface", {99, 0, 0, 0, 4, 4, 0, 0}, "Trying to add to non-existing sprite."},
      {"sprite_save", {99, 0, "a.png"}, "Trying to save non-existing sprite bitmap."},
      {"sprite_save", {s, 0, ""}, "Trying to save sprite bitmap to empty image file name."},
      {"sprite_save_strip", {99, "a.png"}, "Trying to save non-existing sprite bitmap."},
      {"sprite_save_strip", {s, ""}, "Trying to save sprite bitmap to empty image file name."},
      {"background_delete", {0}, "Trying to delete non-existing background."},
      {"background_duplicate", {0}, "Trying to duplicate non-existing background."},
      {"background_assign", {1, 0}, "Error assigning a background."},
      {"background_save", {0, "a.png"}, "Trying to save non-existing background bitmap."},
      {"background_create_color", {1e9, 1e9, 0}, "background_create_color: size"},
      {"background_create_color", {-4, 5, 0}, "background_create_color: size"},
      {"background_create_color", {0, 5, 0}, "background_create_color: size"},
      {"background_create_gradient", {5, 4097, 0, 0, 0}, "background_create_gradient: size"},
  };
  for (const Case& c : cases) {
    const Outcome out = Call(c.name, c.args);
    EXPECT_NE(out.report.find(c.report), std::string::npos) << c.name << ": " << out.report;
  }
  // The refused calls that named this sprite, such as the merge from sprite 99, must have left its
  // two frames alone.
  EXPECT_EQ(Real("sprite_get_number", {s}), 2);
  EXPECT_EQ(Sprite_Count(), sprites);
  EXPECT_EQ(Background_Count(), backgrounds);
  // A refused size also gives -1 in place of an index. The width of 0.4 is rounded to 0 first.
  EXPECT_EQ(Call("background_create_color", {0.4, 0, 0}).Real(), -1);
  EXPECT_EQ(Background_Count(), backgrounds);

  // A frame count of a billion is cut at one pixel per frame.
  EXPECT_EQ(Real("sprite_get_number", {StripSprite(5, 2, 1e9)}), 5);
  // A count below one is taken as one frame of the whole image.
  EXPECT_EQ(Real("sprite_get_number", {StripSprite(5, 2, -1e9)}), 1);

  // Names of the other platforms' sprite functions: -1 and the log line.
  log_.text.clear();
  EXPECT_EQ(Real("sprite_add_sprite", {"x"}), -1);
  EXPECT_EQ(Real("background_replace_background", {0, "x"}), -1);
  EXPECT_EQ(log_.text, "unsupported function\nunsupported function\n");
}

// ---- Whole sprites and backgrounds -----------------------------------------------------------

TEST_F(ResourceBuiltins, DeleteDuplicateAndAssignKeepIndicesAndGiveTheNextOne) {
  const int a = StripSprite(4, 2, 1), b = StripSprite(9, 3, 3);
  const int copy = int(Real("sprite_duplicate", {b}));
  EXPECT_EQ(copy, Sprite_Count() - 1);
  EXPECT_EQ(Real("sprite_get_number", {copy}), 3);
  // The copy is named after its own index and not after the sprite it came from.
  EXPECT_EQ(Text("sprite_get_name", {copy}), "__newsprite" + std::to_string(copy));
  // The first argument is the one written to: sprite a goes from a width of 4 to the 9 / 3 = 3 of
  // sprite b.
  Call("sprite_assign", {a, b});
  EXPECT_EQ(Real("sprite_get_width", {a}), 3);
  // Sprite b goes away after a was assigned from it, and a is duplicated next, so a may not depend
  // on b still being there.
  EXPECT_EQ(Real("sprite_delete", {b}), 1);
  EXPECT_EQ(Real("sprite_exists", {b}), 0);
  // A deleted index is not given again.
  EXPECT_EQ(Real("sprite_duplicate", {a}), copy + 1);

  // Three hundred backgrounds: the duplicate is the three hundred and first.
  for (int i = 0; i < 300; ++i) Background_CreateNew();
  EXPECT_EQ(Real("background_duplicate", {2}), 300);
  const int colour = int(Real("background_create_color", {3, 2, 0x00FF00}));
  EXPECT_EQ(colour, 301);
  // Background 5 takes over the content while keeping its index, so its width becomes 3.
  Call("background_assign", {5, colour});
  EXPECT_EQ(Real("background_get_width", {5}), 3);
  EXPECT_EQ(Real("background_delete", {colour}), 1);
  EXPECT_EQ(Real("background_exists", {colour}), 0);
}

TEST_F(ResourceBuiltins, SpriteMergeAppendsTheOthersFramesResized) {
  const int into = StripSprite(16, 4, 2);  // two 8 x 4 frames
  Write("big.png", MarkedPng(32, 8));
  const int from = int(Real("sprite_add", {"big.png", 2, 0, 0, 0, 0}));  // two 16 x 8
  Call("sprite_merge", {into, from});
  EXPECT_EQ(Real("sprite_get_number", {into}), 4);
  EXPECT_EQ(Real("sprite_get_width", {into}), 8);
  const CSprite* s = Sprite_Get(into);
  // Frame 3 is the second frame of big.png, which starts at column 16. Halving 16 by 8 to 8 by 4
  // makes pixel (7, 3) come from (14, 6) of that frame, taken as it is and not blended with its
  // neighbours.
  EXPECT_EQ(s->bitmaps[3].At(7, 3), Marked(16 + 14, 6));
}

// ---- From the screen and from surfaces --------------------------------------------------------

TEST_F(ResourceBuiltins, SpritesAndBackgroundsFromTheScreenTakeItsPixels) {
  const int s = int(Real("sprite_create_from_screen", {2, 1, 4, 3, 0, 0, 1, 2}));
  ASSERT_EQ(s, Sprite_Count() - 1);
  const CSprite* sprite = Sprite_Get(s);
  ASSERT_EQ(sprite->frameCount, 1);
  EXPECT_EQ(sprite->width, 4);
  EXPECT_EQ(sprite->height, 3);
  EXPECT_EQ(sprite->xOrigin, 1);
  // Both are expected although the two flags passed are 0.
  EXPECT_TRUE(sprite->precise);
  EXPECT_TRUE(sprite->preload);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(sprite->bitmaps[0].At(x, y), Marked(2 + x, 1 + y));

  // Added frames are cut to the sprite's size.
  Call("sprite_add_from_screen", {s, 10, 10, 8, 6, 0, 0});
  ASSERT_EQ(Real("sprite_get_number", {s}), 2);
  // The 8 by 6 grab ends up as 4 by 3, so pixel (1, 1) comes from (2, 2) of the grab, which is
  // (12, 12) on the screen.
  EXPECT_EQ(sprite->bitmaps[1].At(1, 1), Marked(12, 12));

  // Nothing to grab: a new index all the same, with an empty sprite.
  const int empty = int(Real("sprite_create_from_screen", {kScreenW, 0, 10, 10, 0, 0, 0, 0}));
  // The grab started at x = 64, the first column past the right edge, so nothing was left of it
  // after clipping.
  EXPECT_EQ(empty, s + 1);
  EXPECT_EQ(Real("sprite_exists", {empty}), 1);
  EXPECT_EQ(Real("sprite_get_number", {empty}), 0);
  // A width of 0 adds no frame to a sprite that exists; the count stays at 2.
  Call("sprite_add_from_screen", {s, 0, 0, 0, 5, 0, 0});
  EXPECT_EQ(Real("sprite_get_number", {s}), 2);

  const int bg = int(Real("background_create_from_screen", {60, 40, 100, 100, 0, 0}));
  // 64 - 60 leaves 4 columns, and 48 - 40 leaves 8 rows.
  EXPECT_EQ(Real("background_get_width", {bg}), 4);  // clipped to the screen
  EXPECT_EQ(Real("background_get_height", {bg}), 8);
  EXPECT_EQ(Real("background_get_preload", {bg}), 0);
  // The last pixel of the clipped background is the bottom right corner of the screen.
  EXPECT_EQ(Background_Get(bg)->Bitmap()->At(3, 7), Marked(63, 47));
  // A negative width is treated like an empty grab: the background exists and is 0 wide.
  const int none = int(Real("background_create_from_screen", {0, 0, -5, 5, 0, 0}));
  EXPECT_EQ(Real("background_exists", {none}), 1);
  EXPECT_EQ(Real("background_get_width", {none}), 0);
}

TEST_F(ResourceBuiltins, ASpriteFromASurfaceSavesTheSurfacesPixelsExactly) {
  const int surface = Surface_Create(8, 6);
  ASSERT_GE(surface, 0);
  Words pixels;
  // Alpha differs from pixel to pixel, from 0 up to 7 * 30 + 5 = 215, which still fits its byte. A
  // save that dropped alpha or multiplied the colours by it would not give the same words back.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      pixels.push_back(uint32_t(x * 30 + y) << 24 | uint32_t(x) << 16 | uint32_t(y) << 8 | 7);
  ASSERT_TRUE(
      device_.UpdateTexture(Texture_GetD3D(Surface_GetTexture(surface))->texture, 0, 0, 8, 6, pixels.data(), 8));

  const int s = int(Real("sprite_create_from_surface", {surface, 0, 0, 8, 6, 0, 0, 0, 0}));
  ASSERT_EQ(Real("sprite_get_width", {s}), 8);
  // With the arguments used in these tests, a sprite is preloaded when it comes from the screen
  // and not from a surface; for backgrounds it is the other way round.
  EXPECT_EQ(Real("sprite_get_preload", {s}), 0);
  Call("sprite_save", {s, 0, "saved.png"});
  int w = 0, h = 0;
  EXPECT_EQ(ReadSaved("saved.png", &w, &h), pixels);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 6);

  // A part of it, and a frame added from another part.
  const int part = int(Real("sprite_create_from_surface", {surface, 2, 1, 3, 2, 0, 0, 0, 0}));
  // The part from (5, 4), 3 by 2, ends exactly at the surface's last pixel (7, 5), so nothing of
  // it is clipped.
  Call("sprite_add_from_surface", {part, surface, 5, 4, 3, 2, 0, 0});
  ASSERT_EQ(Real("sprite_get_number", {part}), 2);
  // The first part starts at (2, 1), which is word 1 * 8 + 2 = 10 of the surface.
  EXPECT_EQ(Sprite_Get(part)->bitmaps[0].At(0, 0), pixels[1 * 8 + 2]);
  EXPECT_EQ(Sprite_Get(part)->bitmaps[1].At(2, 1), pixels[5 * 8 + 7]);

  const int bg = int(Real("background_create_from_surface", {surface, 0, 0, 8, 6, 0, 0}));
  EXPECT_EQ(Real("background_get_preload", {bg}), 1);
  Call("background_save", {bg, "bg.png"});
  EXPECT_EQ(ReadSaved("bg.png", &w, &h), pixels);

  // A missing surface or a rectangle larger than any texture takes nothing.
  const int none = int(Real("sprite_create_from_surface", {surface + 1, 0, 0, 8, 6, 0, 0, 0, 0}));
  // The sprite is made even though there was nothing to take, so scripts get a valid index with no
  // frames behind it.
  EXPECT_EQ(Real("sprite_get_number", {none}), 0);
  const int huge = int(Real("sprite_create_from_surface", {surface, 0, 0, 1e9, 1e9, 0, 0, 0, 0}));
  EXPECT_EQ(Real("sprite_get_number", {huge}), 0);
  // One side alone is enough to refuse: 5000 by 6 is just 30000 pixels, but too wide.
  const int hugeBg = int(Real("background_create_from_surface", {surface, 0, 0, 5000, 6, 0, 0}));
  EXPECT_EQ(Real("background_get_width", {hugeBg}), 0);
}

// ---- Saving -----------------------------------------------------------------------------------

TEST_F(ResourceBuiltins, SavedFramesAndStripsReadBackAsTheFileTheyCameFrom) {
  const int s = StripSprite(96, 32, 3);
  ASSERT_EQ(Real("sprite_get_width", {s}), 32);
  Call("sprite_save", {s, 1, "frame1.png"});
  int w = 0, h = 0;
  const Words frame = ReadSaved("frame1.png", &w, &h);
  ASSERT_EQ(w, 32);
  ASSERT_EQ(h, 32);
  // Frame 1 covers columns 32 to 63 of the strip, hence the 32 added to x.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(frame[size_t(y * 32 + x)], Marked(32 + x, y)) << x << "," << y;

  // The test does not create the folder in this name; saving has to work without that.
  Call("sprite_save_strip", {s, "dir/strip.png"});
  const Words strip = ReadSaved("dir/strip.png", &w, &h);
  // The three frames are put back side by side in order, which gives the 96 columns of the source
  // file.
  ASSERT_EQ(w, 96);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 96; ++x) ASSERT_EQ(strip[size_t(y * 96 + x)], Marked(x, y)) << x << "," << y;

  // A frame outside the sprite has no bitmap.
  log_.text.clear();
  // Frames run from 0 to 2, so 3 is the first one outside. The failure goes to the log and no file
  // is made.
  Call("sprite_save", {s, 3, "none.png"});
  EXPECT_EQ(log_.text, "sprite_save() failed - no bitmap data available\n");
  EXPECT_FALSE(fs::exists(dir_ / "save" / "none.png"));

  // A sprite without frames writes nothing and says nothing.
  log_.text.clear();
  Call("sprite_save_strip", {Sprite_CreateNew(), "empty.png"});
  EXPECT_EQ(log_.text, "");
  EXPECT_FALSE(fs::exists(dir_ / "save" / "empty.png"));

  // Script colours carry red in the low byte, so 0x0000FF is red and 0xFF0000 is blue, the
  // opposite of the words read back from the file.
  const int gradient = int(Real("background_create_gradient", {4, 2, 0x0000FF, 0xFF0000, 0}));
  Call("background_save", {gradient, "gradient.png"});
  const Words g = ReadSaved("gradient.png", &w, &h);
  ASSERT_EQ(w, 4);
  EXPECT_EQ(g[0], 0xFFFF0000u);  // colour 1, red
  // Word 6 is column 2 of row 1, as 6 = 1 * 4 + 2. Two of four columns is half way, and half of
  // 255 is rounded up to 0x80 for both red and blue.
  EXPECT_EQ(g[6], 0xFF800080u);  // half way to blue
}

TEST_F(ResourceBuiltins, FramesOnTheDataFilesPagesSaveOnlyOnceDuplicated) {
  ImageChunks images;
  images.Load(kPaged);
  // Drops whatever loading the chunks has logged, so the comparison below sees the three saves
  // alone.
  log_.text.clear();
  Call("sprite_save", {0, 0, "paged.png"});
  Call("sprite_save_strip", {0, "strip.png"});
  Call("background_save", {0, "bg.png"});
  EXPECT_EQ(log_.text, "sprite_save() failed - no bitmap data available\n"
                       "sprite_save_strip() failed - Missing bitmap data\n"
                       "background_save() failed - no bitmap data available\n");
  for (const char* name : {"paged.png", "strip.png", "bg.png"}) EXPECT_FALSE(fs::exists(dir_ / "save" / name));

  // The duplicate has bitmaps of its own, which is what saving needs; the original has its frames
  // just as entries on the page.
  const int copy = int(Real("sprite_duplicate", {0}));
  Call("sprite_save", {copy, 1, "paged.png"});
  int w = 0, h = 0;
  const Words frame = ReadSaved("paged.png", &w, &h);
  ASSERT_EQ(w, 4);
  ASSERT_EQ(h, 3);
  // Frame 1 starts at the page's second row.
  EXPECT_EQ(frame[0], Sprite_Get(copy)->bitmaps[1].At(0, 0));
  // The page is 4 wide, so its fifth word opens the second row, where the entry with y=1 starts.
  // Its alpha of 0x55 comes through the save unchanged.
  EXPECT_EQ(frame[0], 0x55555555u);

  const int bg = int(Real("background_duplicate", {0}));
  Call("background_save", {bg, "bg.png"});
  // 4 * 3 pixels are 12 words; an empty result would mean that no file was saved.
  EXPECT_EQ(ReadSaved("bg.png", &w, &h).size(), 12u);

  // Merging from or into the original needs the duplicate.
  Call("sprite_merge", {copy, 0});
  // The original has no bitmaps to hand over, so the copy still has its own two frames.
  EXPECT_EQ(Real("sprite_get_number", {copy}), 2);
  // A frame from the screen can be added to the original even so: 2 + 1 = 3.
  Call("sprite_add_from_screen", {0, 0, 0, 4, 3, 0, 0});
  EXPECT_EQ(Real("sprite_get_number", {0}), 3);
}

}  // namespace
