// The room family of the resource group: room definitions changed by index,
// instance and tile entries added with ids no one holds, and a duplicate
// that changes only itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rooms.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "sprites/backgrounds.h"
#include "sprites/resource_group.h"
#include "unit/script/builtins_call.h"

namespace room_resource_builtins_test {

// Holds what one call gave back and frees the result at the end of the scope. It is passed by
// reference, so that the value is freed once.
struct Said {
  ScriptValue result;
  std::string report;
  ~Said() { ScriptValue_Free(&result); }
  double Real() const { return result.Real(); }
};

// The outcome goes through a parameter because ASSERT needs a function that returns void.
void CallInto(Said& out, const char* name, std::initializer_list<CallArg> args) {
  const int index = FunctionRegistry_Find(name);
  ASSERT_GE(index, 0) << name;
  std::vector<ScriptValue> values(args.size());
  size_t i = 0;
  for (const CallArg& a : args) ScriptValue_Copy(&values[i++], &a.value);
  // A value that no built-in tested here returns: if it is still there after the call, the
  // built-in wrote no result.
  out.result = ScriptValue::FromReal(-12345);
  // An error left over from an earlier call would otherwise be taken for one of this call.
  Error_ClearOccurred();
  // Printed output is caught and dropped to keep it out of the test log. The capture has to be
  // ended before another one can start.
  testing::internal::CaptureStdout();
  FunctionRegistry_Call(index, nullptr, nullptr, &out.result, int(values.size()), values.data());
  testing::internal::GetCapturedStdout();
  if (Error_Occurred()) out.report = Error_LastText();
  for (ScriptValue& v : values) ScriptValue_Free(&v);
}

// A report fails the test here, so calls that are expected to report go through Report or CallInto
// instead.
double Real(const char* name, std::initializer_list<CallArg> args = {}) {
  Said s;
  CallInto(s, name, args);
  EXPECT_EQ(s.report, "") << name;
  return s.Real();
}
std::string Report(const char* name, std::initializer_list<CallArg> args = {}) {
  Said s;
  CallInto(s, name, args);
  return s.report;
}
bool Says(const std::string& report, const char* text) { return report.find(text) != std::string::npos; }

class RoomBuiltins : public RoomWorldTest {
 protected:
  // Backgrounds are cleared before one is made, and the room functions are registered before a
  // test looks them up by name.
  void SetUp() override {
    RoomWorldTest::SetUp();
    Background_Clear();
    Room_RegisterResourceFunctions();
    background_ = Background_CreateNew();
  }
  // Instances are deleted while the room table is still filled, before the base fixture is taken
  // down. Get() may give null for a slot, hence the check.
  void TearDown() override {
    for (int32_t i = 0; i < RoomStateTable.Count(); ++i)
      if (CGameRoom* r = RoomStateTable.Get(i)) r->DeleteAllInstances();
    Background_Clear();
    RoomWorldTest::TearDown();
  }
  int background_ = -1;
};

TEST_F(RoomBuiltins, SettersChangeTheDefinition) {
  const int r = int(Real("room_add"));
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Room_GetName(r), "__newroom0");
  // Sizes round halves to even: 320.5 gives 320 and 241.5 gives 242. The room index is rounded as
  // well, so r + 0.4 is still r.
  Real("room_set_width", {r, 320.5});
  Real("room_set_height", {r + 0.4, 241.5});
  Real("room_set_caption", {r, "Level one"});
  Real("room_set_persistent", {r, 0.5});
  Real("room_set_background_color", {r, 0x112233, 0.5});
  Real("room_set_view_enabled", {r, 0.5});
  const CGameRoom* room = Room_Get(r);
  EXPECT_EQ(room->width, 320);
  EXPECT_EQ(room->height, 242);
  EXPECT_EQ(room->caption, "Level one");
  EXPECT_TRUE(room->persistent);
  EXPECT_EQ(room->colour, 0x112233u);
  EXPECT_TRUE(room->show_colour);
  EXPECT_TRUE(room->views_enabled);
  // Flags turn true at 0.5, as in the calls above, and 0.49 is still false.
  Real("room_set_background_color", {r, 0, 0.49});
  EXPECT_FALSE(room->show_colour);

  // Odd values are put in beforehand to tell reset fields from untouched ones: the setter puts the
  // scale back to 1 and leaves the blend alone.
  Room_Get(r)->backgrounds[2].blend = 0x123456;
  Room_Get(r)->backgrounds[2].xscale = 3;
  Real("room_set_background", {r, 2, 1, 0.5, background_, 10.5, 20, 0, 1, 1.5, -2, 0.25});
  const RoomBackground& b = room->backgrounds[2];
  EXPECT_TRUE(b.visible);
  EXPECT_TRUE(b.foreground);
  EXPECT_EQ(b.index, background_);
  EXPECT_EQ(b.x, 10.5);
  EXPECT_EQ(b.y, 20);
  EXPECT_FALSE(b.tile_h);
  EXPECT_TRUE(b.tile_v);
  EXPECT_EQ(b.hspeed, 1.5);
  EXPECT_EQ(b.vspeed, -2);
  EXPECT_EQ(b.xscale, 1);
  EXPECT_EQ(b.yscale, 1);
  EXPECT_EQ(b.alpha, 0.25);
  EXPECT_EQ(b.blend, 0x123456u);

  // No argument of room_set_view carries the angle, so it has to survive the call.
  Room_Get(r)->views[1].angle = 30;
  Real("room_set_view", {r, 1, 1, 10.5, 11.5, 100, 80, 5, 6, 200, 160, 12, 13, 4, -1, 7});
  const RoomView& v = room->views[1];
  EXPECT_TRUE(v.visible);
  // View positions are whole numbers, with 10.5 going to 10 and 11.5 to 12, while a background
  // layer keeps its 10.5.
  EXPECT_EQ(v.xview, 10);
  EXPECT_EQ(v.yview, 12);
  EXPECT_EQ(v.wview, 100);
  EXPECT_EQ(v.hview, 80);
  EXPECT_EQ(v.xport, 5);
  EXPECT_EQ(v.yport, 6);
  EXPECT_EQ(v.wport, 200);
  EXPECT_EQ(v.hport, 160);
  EXPECT_EQ(v.hborder, 12);
  EXPECT_EQ(v.vborder, 13);
  EXPECT_EQ(v.hspeed, 4);
  EXPECT_EQ(v.vspeed, -1);
  EXPECT_EQ(v.object, 7);
  EXPECT_EQ(v.angle, 30);
}

TEST_F(RoomBuiltins, ALayerOrViewOutsideTheEightChangesNothing) {
  const int r = int(Real("room_add"));
  const CGameRoom* room = Room_Get(r);
  // Layers run from 0 to 7. 7.5 is rounded to the even 8 and so falls outside, and 1e10 does not
  // fit a 32-bit index.
  for (double layer : {8.0, -1.0, 7.5, 1e10}) {
    Real("room_set_background", {r, layer, 1, 1, background_, 10, 20, 0, 0, 1, 1, 0.5});
    Real("room_set_view", {r, layer, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  }
  // The eight layers and views must still have the values a new room starts with, such as no
  // background (-1) and a view 640 wide.
  for (int i = 0; i < kRoomLayers; ++i) {
    EXPECT_FALSE(room->backgrounds[size_t(i)].visible) << i;
    EXPECT_EQ(room->backgrounds[size_t(i)].index, -1) << i;
    EXPECT_FALSE(room->views[size_t(i)].visible) << i;
    EXPECT_EQ(room->views[size_t(i)].wview, 640) << i;
  }
}

TEST_F(RoomBuiltins, AMissingRoomOrBackground) {
  const int r = int(Real("room_add"));
  // Room 0 is the one room there is, so 1 is one past the end, and 1e12 is beyond a 32-bit index.
  for (double missing : {-1.0, 1.0, 1e12}) {
    for (const char* setter : {"room_set_width", "room_set_persistent", "room_set_view_enabled",
                               "room_instance_clear", "room_tile_clear"})
      EXPECT_EQ(Report(setter, {missing, 1}), "") << setter;
    EXPECT_EQ(Real("room_exists", {missing}), 0);
    EXPECT_EQ(Real("room_instance_add", {missing, 0, 0, 0}), -1);
    EXPECT_EQ(Real("room_tile_add", {missing, background_, 0, 0, 4, 4, 0, 0, 0}), -1);
    EXPECT_EQ(Real("room_tile_add_ext", {missing, background_, 0, 0, 4, 4, 0, 0, 0, 1, 1, 1}), -1);
  }
  // The background is asked first, whether or not the room exists.
  for (double room : {double(r), 5.0}) {
    EXPECT_TRUE(
        Says(Report("room_tile_add", {room, background_ + 1, 0, 0, 4, 4, 0, 0, 0}), "Background does not exist."));
    EXPECT_TRUE(
        Says(Report("room_tile_add_ext", {room, -1, 0, 0, 4, 4, 0, 0, 0, 1, 1, 1}), "Background does not exist."));
  }
  // The two built-ins store tiles in different places, the definition's record and the room's own
  // array, so both are checked for leftovers.
  EXPECT_TRUE(Room_Get(r)->Record()->tiles.empty());
  EXPECT_EQ(Room_Get(r)->TileCount(), 0);
  Said dup;
  // Called directly, because both the report and the untouched result are of interest.
  CallInto(dup, "room_duplicate", {3});
  EXPECT_TRUE(Says(dup.report, "Trying to duplicate non-existing room."));
  EXPECT_EQ(dup.Real(), -12345);
  EXPECT_TRUE(Says(Report("room_assign", {r, 3}), "Error assigning a room."));
  EXPECT_TRUE(Says(Report("room_assign", {3, r}), "Error assigning a room."));
  EXPECT_EQ(Room_Count(), 1);
}

// A header's counter may lag behind the ids in use: a new entry takes none of them.
TEST_F(RoomBuiltins, InstanceEntriesTakeIdsNoOneHolds) {
  const int r = int(Real("room_add"));
  Room_SetLastInstanceId(100000);
  // This room is not in the room table, yet the id of its live instance counts as held.
  CGameRoom running;
  CObjInstance* live = running.CreateInstance(0, 0, 0);
  ASSERT_EQ(live->id, 100001);
  // Puts the counter back behind the live instance, so the next id by plain counting, 100001, is
  // taken.
  Room_SetLastInstanceId(100000);
  EXPECT_EQ(Real("room_instance_add", {r, 10.7, -3.2, 0}), 100002);
  Room_SetLastInstanceId(100000);
  // 100001 belongs to the live instance and 100002 to the entry just added, which leaves 100003.
  EXPECT_EQ(Real("room_instance_add", {r, 0, 0, 1}), 100003);
  // Past the top the count starts over, still skipping what is held.
  Room_SetLastInstanceId(0x7FFFFFFF);
  EXPECT_EQ(Real("room_instance_add", {r, 0, 0, 1}), 100000);
  // Counting goes on from 100000 and passes over 100001 to 100003, which are held.
  EXPECT_EQ(Real("room_instance_add", {r, 0, 0, 1}), 100004);
  const auto& entries = Room_Get(r)->Record()->instances;
  ASSERT_EQ(entries.size(), 4u);
  // Positions of entries lose their fraction towards zero: 10.7 gives 10, and -3.2 gives -3 and
  // not -4.
  EXPECT_EQ(entries[0].x, 10);
  EXPECT_EQ(entries[0].y, -3);
  EXPECT_EQ(entries[1].object, 1);
  running.DeleteAllInstances();
}

TEST_F(RoomBuiltins, ADuplicateChangesOnlyItself) {
  const int r = int(Real("room_add"));
  Real("room_set_width", {r, 300});
  Real("room_instance_add", {r, 1, 2, 0});
  Real("room_tile_add", {r, background_, 0, 0, 4, 4, 8, 8, 10});
  const int d = int(Real("room_duplicate", {r}));
  EXPECT_EQ(d, 1);
  EXPECT_EQ(Room_GetName(d), "__newroom1");
  EXPECT_EQ(Room_Get(d)->width, 300);
  ASSERT_EQ(Room_Get(d)->Record()->instances.size(), 1u);
  Real("room_instance_add", {d, 5, 6, 0});
  Real("room_tile_add", {d, background_, 0, 0, 2, 2, 0, 0, 0});
  // The copy has two entries and the original still one, so the record was copied and is not
  // shared.
  EXPECT_EQ(Room_Get(d)->Record()->instances.size(), 2u);
  EXPECT_EQ(Room_Get(d)->Record()->tiles.size(), 2u);
  EXPECT_EQ(Room_Get(r)->Record()->instances.size(), 1u);
  EXPECT_EQ(Room_Get(r)->Record()->tiles.size(), 1u);
  Real("room_instance_clear", {d});
  EXPECT_TRUE(Room_Get(d)->Record()->instances.empty());
  EXPECT_EQ(Room_Get(r)->Record()->instances.size(), 1u);
  EXPECT_EQ(Real("room_add"), 2);
}

TEST_F(RoomBuiltins, TilesOfTheDefinitionAndOfTheArray) {
  const int r = int(Real("room_add"));
  Room_SetLastTileId(10000000);
  // The tile's size is rounded, 3.5 to 4, but its position is cut, 20.7 to 20.
  EXPECT_EQ(Real("room_tile_add", {r, background_, 1, 2, 3.5, 4, 20.7, 30, 100}), 10000001);
  const RoomRecordTile& t = Room_Get(r)->Record()->tiles.at(0);
  EXPECT_EQ(t.background, background_);
  EXPECT_EQ(t.left, 1);
  EXPECT_EQ(t.top, 2);
  EXPECT_EQ(t.width, 4);
  EXPECT_EQ(t.height, 4);
  EXPECT_EQ(t.x, 20);
  EXPECT_EQ(t.depth, 100);
  EXPECT_EQ(t.xscale, 1);
  EXPECT_EQ(t.colour, 0xFFFFFFFFu);

  // This built-in answers with the place in the room's array, 0 and then 1, where room_tile_add
  // answers with the tile's id.
  EXPECT_EQ(Real("room_tile_add_ext", {r, background_, 0, 0, 4, 4, 1.5, 2.5, -10, 2, 3, 0.5}), 0);
  EXPECT_EQ(Real("room_tile_add_ext", {r, background_, 0, 0, 4, 4, 0, 0, 0, 1, 1, 1}), 1);
  // The reference is taken after both adds, since growing an array can move its elements.
  const RoomTile& e = Room_Get(r)->TileAt(0);
  EXPECT_EQ(e.x, 1.5);
  EXPECT_EQ(e.y, 2.5);
  EXPECT_EQ(e.depth, -10);
  EXPECT_EQ(e.xscale, 2);
  EXPECT_EQ(e.yscale, 3);
  EXPECT_EQ(e.alpha, 0.5);
  EXPECT_TRUE(e.visible);
  // Both kinds of tile draw on one id counter: the definition's tile took 10000001, so this one
  // gets the next.
  EXPECT_EQ(e.id, 10000002);
  Real("room_tile_clear", {r});
  EXPECT_EQ(Room_Get(r)->TileCount(), 0);
  EXPECT_EQ(Room_Get(r)->Record()->tiles.size(), 1u) << "the definition's list is another";
}

}  // namespace room_resource_builtins_test
