// The tile built-ins on the running room: ids that name no tile, adding,
// finding, deleting, and the layers by depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/draw/graphic_call.h"

namespace tile_builtins {

// Drives the tile script functions by name and reads the results back through other script
// functions and the room's tile count. The fixture loads the one-image page below, so background 0
// exists and other indices do not, and it sets the id counter so that ids can be predicted. Tests
// add tiles with Add and then change, find or delete them; later steps build on the tiles and
// positions left by earlier ones, so the order of calls within a test matters.
const char kImages[] = R"(
PAGE width=16 height=16 fill=0xFFFFFFFF
ENTRY x=0 y=0 width=16 height=16
BGND "b0" entry=0
)";

class TileBuiltins : public GraphicCallTest {
 protected:
  // With the counter put at 10000000 the first tile added gets 10000001, so a test can name the id
  // outright.
  void SetUp() override {
    GraphicCallTest::SetUp();
    images_.Load(kImages);
    Room_SetLastTileId(10000000);
  }

  // tile_add of a 16 x 16 region of background 0.
  int32_t Add(double x, double y, double depth) { return int32_t(Real("tile_add", {0, 0, 0, 16, 16, x, y, depth})); }

  // Matches a part of the report, so text around the message does not matter, and a call that
  // reported nothing fails whatever text it left.
  bool Says(const Outcome& out, const char* text) {
    return out.reported && out.report.find(text) != std::string::npos;
  }
};

TEST_F(TileBuiltins, AnIdThatNamesNoTileReportsAndGetsZero) {
  const int32_t id = Add(10, 10, 0);
  struct Case {
    const char* name;
    int extra;  // values after the id
  } cases[] = {{"tile_get_x", 0},          {"tile_get_y", 0},        {"tile_get_left", 0},
               {"tile_get_top", 0},        {"tile_get_width", 0},    {"tile_get_height", 0},
               {"tile_get_depth", 0},      {"tile_get_visible", 0},  {"tile_get_xscale", 0},
               {"tile_get_yscale", 0},     {"tile_get_blend", 0},    {"tile_get_alpha", 0},
               {"tile_get_background", 0}, {"tile_set_visible", 1},  {"tile_set_background", 1},
               {"tile_set_region", 4},     {"tile_set_position", 2}, {"tile_set_depth", 1},
               {"tile_set_scale", 2},      {"tile_set_blend", 1},    {"tile_set_alpha", 1},
               {"tile_delete", 0}};
  // The first id not yet given out, a negative one, zero, and a number far beyond the range of a
  // 32-bit id.
  for (double missing : {double(id) + 1, -1.0, 0.0, 1e300}) {
    for (const Case& c : cases) {
      // The setters pass 5 where the real tile has x 10, so one that hit the wrong tile would show
      // in the checks after the loops.
      Outcome out = c.extra == 0   ? Call(c.name, {missing})
                    : c.extra == 1 ? Call(c.name, {missing, 5})
                    : c.extra == 2 ? Call(c.name, {missing, 5, 5})
                                   : Call(c.name, {missing, 5, 5, 5, 5});
      EXPECT_TRUE(Says(out, "Tile does not exist.")) << c.name << " " << missing << ": " << out.report;
      EXPECT_EQ(out.Real(), 0) << c.name;
    }
    EXPECT_EQ(Real("tile_exists", {missing}), 0);
  }
  // The tile itself was left alone.
  EXPECT_EQ(room_.TileCount(), 1);
  EXPECT_EQ(Real("tile_get_x", {double(id)}), 10);
  EXPECT_EQ(Real("tile_get_visible", {double(id)}), 1);
}

TEST_F(TileBuiltins, AddReadAndChangeATile) {
  // Background 3 is not loaded. Neither refused add uses up an id, which is why the next good one
  // still gets 10000001.
  EXPECT_EQ(Call("tile_add", {3, 0, 0, 16, 16, 0, 0, 0}).Real(), -1);
  EXPECT_TRUE(Says(Call("tile_add", {3, 0, 0, 16, 16, 0, 0, 0}), "Background does not exist."));
  EXPECT_EQ(room_.TileCount(), 0);

  // Background and region are rounded with halves going to the even number: 0.4 gives 0, 1.5 and
  // 2.5 both give 2, 8.6 gives 9. Position and depth keep their fractions.
  const double id = Real("tile_add", {0.4, 1.5, 2.5, 8.6, 4, 10.25, 20.5, 100.5});
  EXPECT_EQ(id, 10000001);
  EXPECT_EQ(Real("tile_exists", {id}), 1);
  struct Case {
    const char* name;
    double want;
  } fresh[] = {{"tile_get_background", 0}, {"tile_get_left", 2},         {"tile_get_top", 2},
               {"tile_get_width", 9},      {"tile_get_height", 4},       {"tile_get_x", 10.25},
               {"tile_get_y", 20.5},       {"tile_get_depth", 100.5},    {"tile_get_xscale", 1},
               {"tile_get_yscale", 1},     {"tile_get_blend", 0xFFFFFF}, {"tile_get_alpha", 1},
               {"tile_get_visible", 1}};
  for (const Case& c : fresh) EXPECT_EQ(Real(c.name, {id}), c.want) << c.name;

  // The position is held as a float, so 0.1 reads back as double(0.1f) and not as the double 0.1.
  Real("tile_set_position", {id, 0.1, -3});
  // Rounded as in tile_add: 1.5 to 2, 0.5 to 0, 2.5 to 2.
  Real("tile_set_region", {id, 1.5, 0.5, 3, 2.5});
  Real("tile_set_scale", {id, 2, 0.5});
  Real("tile_set_blend", {id, 255.4});
  Real("tile_set_alpha", {id, 0.25});
  Real("tile_set_depth", {id, -7});
  Real("tile_set_visible", {id, 0.4});
  Real("tile_set_background", {id, 42.5});  // not looked up
  Case changed[] = {{"tile_get_x", double(0.1f)}, {"tile_get_y", -3},       {"tile_get_left", 2},
                    {"tile_get_top", 0},          {"tile_get_width", 3},    {"tile_get_height", 2},
                    {"tile_get_xscale", 2},       {"tile_get_yscale", 0.5}, {"tile_get_blend", 255},
                    {"tile_get_alpha", 0.25},     {"tile_get_depth", -7},   {"tile_get_visible", 0},
                    {"tile_get_background", 42}};
  for (const Case& c : changed) EXPECT_EQ(Real(c.name, {id}), c.want) << c.name;
}

TEST_F(TileBuiltins, FindAndDeleteByPlace) {
  // The tiles start at x 10 and x 40 and are 16 wide, so they do not overlap and a point can hit
  // one at most.
  const double back = Add(10, 10, 0), front = Add(40, 10, -5);
  EXPECT_EQ(Real("tile_find", {5, 5, 0}), -1) << "an empty place";
  EXPECT_EQ(Real("tile_find", {5, 5, 1}), -1);
  EXPECT_EQ(Real("tile_find", {10, 10, 0}), back);
  // Finding leaves the far edge out: the tile runs from 10 to 26, so 25 hits and 26 misses.
  EXPECT_EQ(Real("tile_find", {25.4, 25, 0}), back) << "rounded to 25";
  EXPECT_EQ(Real("tile_find", {25.6, 25, 0}), -1) << "rounded to 26";
  EXPECT_EQ(Real("tile_find", {10, 10, 1}), -1) << "depth 0 is background";
  EXPECT_EQ(Real("tile_find", {45, 15, 1}), front);
  EXPECT_EQ(Real("tile_find", {45, 15, 0}), -1);

  // The closed rectangle: the far corner deletes too, and depth 0 is both.
  Real("tile_delete_at", {26, 26, 1});
  // The point 26, 26 is the far corner of the tile at 10, 10. It went although the flag was 1,
  // which tile_find does not match with depth 0.
  EXPECT_EQ(Real("tile_exists", {back}), 0);
  EXPECT_EQ(Real("tile_exists", {front}), 1);
  Real("tile_delete", {front});
  EXPECT_EQ(Real("tile_exists", {front}), 0);
  EXPECT_EQ(room_.TileCount(), 0);
}

TEST_F(TileBuiltins, LayersByExactDepth) {
  const double a = Add(0, 0, 100), b = Add(20, 0, 100), c = Add(40, 0, 100.5);
  // Moves a to 2.5, -1 and b to 22.5, -1; the finds and the delete further down count on these
  // places.
  Real("tile_layer_shift", {100, 2.5, -1});
  EXPECT_EQ(Real("tile_get_x", {a}), 2.5);
  EXPECT_EQ(Real("tile_get_y", {b}), -1);
  EXPECT_EQ(Real("tile_get_x", {c}), 40) << "another depth";

  Real("tile_layer_hide", {100});
  EXPECT_EQ(Real("tile_get_visible", {a}), 0);
  EXPECT_EQ(Real("tile_get_visible", {c}), 1);
  Real("tile_layer_show", {100});
  EXPECT_EQ(Real("tile_get_visible", {b}), 1);

  // After the shift b covers x from 22.5 to 38.5, so 23 hits it. At 45 there is just c, which is
  // on depth 100.5.
  EXPECT_EQ(Real("tile_layer_find", {100, 23, 5}), b);
  EXPECT_EQ(Real("tile_layer_find", {100, 45, 5}), -1);
  EXPECT_EQ(Real("tile_layer_find", {100.5, 45, 5}), c) << "depth unrounded";

  Real("tile_layer_depth", {100.5, 7});
  EXPECT_EQ(Real("tile_get_depth", {c}), 7);
  // Hits the left edge of a. The other tile of the layer begins at 22.5 and stays for the layer
  // delete.
  Real("tile_layer_delete_at", {100, 2.5, 0});
  EXPECT_EQ(Real("tile_exists", {a}), 0);
  EXPECT_EQ(Real("tile_exists", {b}), 1);
  Real("tile_layer_delete", {100});
  EXPECT_EQ(Real("tile_exists", {b}), 0);
  EXPECT_EQ(Real("tile_exists", {c}), 1);
}

TEST_F(TileBuiltins, WithoutARoomNothingIsFoundOrAdded) {
  // Background 0 is still loaded, so the -1 from tile_add comes from the absent room and not from
  // the image.
  g_Run.room = nullptr;
  EXPECT_EQ(Real("tile_add", {0, 0, 0, 16, 16, 0, 0, 0}), -1);
  EXPECT_EQ(Real("tile_find", {0, 0, 0}), -1);
  EXPECT_EQ(Real("tile_layer_find", {0, 0, 0}), -1);
  EXPECT_EQ(Real("tile_exists", {1}), 0);
  EXPECT_TRUE(Says(Call("tile_get_x", {1}), "Tile does not exist."));
  // These two have no result to compare; they must simply get through without a room.
  Real("tile_layer_shift", {0, 1, 1});
  Real("tile_delete_at", {0, 0, 1});
}

}  // namespace tile_builtins
