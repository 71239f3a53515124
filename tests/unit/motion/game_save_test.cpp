// The saved game: its stream read back field by field, what a load brings
// back, the queue in front of the next step, and damaged saves.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/instances.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "ds/buffer.h"
#include "ds/save_stream.h"
#include "files/files.h"
#include "input/input.h"
#include "motion/game_save.h"
#include "script/console.h"
#include "script/errors.h"
#include "script/variable_names.h"
#include "script/variables.h"
#include "unit/line_console.h"
#include "unit/files/temp_save_area.h"
#include "unit/motion/motion_world.h"

namespace fs = std::filesystem;

namespace {

using motion_world::GameGroupTest;

// FindOrAdd gives an unknown name a number too, so a test can use a name that nothing has
// declared.
int32_t Var(const char* name) { return VariableName_FindOrAdd(name); }

// Returns -999 when there is no list or no such variable. The tests store no such value, so a
// variable lost in a load shows up in Describe.
double ReadVar(CObjInstance* i, const char* name) {
  VariableNode* n = i->variables ? i->variables->Find(Var(name)) : nullptr;
  return n ? n->value.Real() : -999;
}

// The old value is freed before it is overwritten, since it may own a text. The fresh ScriptValue
// then takes the number.
void SetVar(CVariableList* list, const char* name, double value) {
  VariableNode* n = list->FindOrInsert(Var(name));
  ScriptValue_Free(&n->value);
  n->value = ScriptValue{};
  n->value.real = value;
}

// Fixture for the save and load cycle: BuildWorld sets up a known world, Saved writes it to a
// buffer, Disturb changes it, Load queues and performs the load, and Describe turns the world into
// text for comparing. The engine's console is swapped for log_, so that warnings can be read back.
class GameSave : public GameGroupTest {
 protected:
  void SetUp() override {
    GameGroupTest::SetUp();
    Rooms_Reset();
    saved_ = g_DebugConsole;
    g_DebugConsole = &log_;
    Instance_SetSpriteLookup(motion_world::Sprites);
  }
  void TearDown() override {
    // The room table owns the rooms, so the current-room pointer is dropped before Clear, or it
    // would point at a destroyed room.
    g_Run.room = nullptr;
    RoomStateTable.Clear();
    // log_ goes away with the fixture, so the engine must have its own console back before then.
    g_DebugConsole = saved_;
    Rooms_Reset();
    GameGroupTest::TearDown();
  }

  // Room 0 running with two instances and two tiles, room 1 never visited,
  // room 2 a persistent room left earlier with one instance waiting in it.
  void BuildWorld() {
    plain_ = Motion_AddObject(0, -1, false);
    solid_ = Motion_AddObject(0, -1, true);
    RoomStateTable.Resize(3);
    // Slot 1 is left empty on purpose: the stream marks it with a single 0, and a save that names
    // it as the current room must be refused.
    RoomStateTable.Set(0, std::make_unique<CGameRoom>());
    RoomStateTable.Set(2, std::make_unique<CGameRoom>());
    room0_ = RoomStateTable.Get(0);
    room0_->caption = "Level one";
    room0_->width = 320;
    room0_->height = 200;
    g_Run.room = room0_;
    g_Run.room_index = 0;

    a_ = room0_->CreateInstance(10, 20, plain_);
    // These fields get values other than their defaults, so that one a load forgets shows up in
    // the comparison. 0.25 is exact in a float.
    a_->alarm[3] = 7;
    a_->depth = -5;
    a_->path_index = 2;
    a_->path_position = 0.25f;
    a_->path_speed = 3;
    a_->StoreMotion(90, 4, 0, 0);
    if (a_->variables) SetVar(a_->variables.get(), "hp", 12);
    b_ = room0_->CreateInstance(50, 60, solid_);
    b_->depth = 10;
    // Sets the list order to a_, b_. The stream holds instances in list order and Describe prints
    // them in it, so the order is part of what is compared.
    room0_->active.Reinsert(std::vector<CObjInstance*>{a_, b_});

    RoomTile t;
    t.x = 4;
    t.width = 16;
    t.height = 16;
    t.depth = 100;
    room0_->AddTile(t);
    room0_->AddTile(t);
    room0_->DeleteTile(0);  // the tile left keeps the second id

    CGameRoom* room2 = RoomStateTable.Get(2);
    room2->persistent = true;
    // Built directly instead of through CreateInstance, so it is in neither the id map nor its
    // object's list, as fits an instance in a room that is not running. The room's list holds it
    // and the fixture does not delete it.
    waiting_ = new CObjInstance(5, 5, Room_NewInstanceId(), plain_, false);
    room2->active.Insert(waiting_);

    g_Run.score = 42;
    g_Run.lives = 3;
    g_Run.health = 55.5;
    g_Run.caption_score = "S:";
    g_Run.step_counter = 99;
    SetVar(GlobalVar_List(), "gold", 8);
  }

  // What a player (or a test) could tell apart in the world.
  static std::string Describe() {
    // One text for the whole world lets a single comparison cover it. Backgrounds, views and
    // deactivated instances are not printed, so a test about those needs checks of its own.
    std::ostringstream o;
    // The two id counters are included because a load that restored the instances but not the
    // counters would hand out wrong ids later.
    o << "room " << g_Run.room_index << " score " << g_Run.score << " lives " << g_Run.lives << " health "
      << g_Run.health << " steps " << g_Run.step_counter << " ids " << Room_LastInstanceId() << "/"
      << Room_LastTileId();
    VariableNode* gold = GlobalVar_List()->Find(Var("gold"));
    o << " gold " << (gold ? gold->value.Real() : -1) << "\n";
    for (int32_t n = 0; n < RoomStateTable.Count(); ++n) {
      CGameRoom* r = RoomStateTable.Get(n);
      if (!r) {
        o << n << ": none\n";
        continue;
      }
      o << n << ": " << r->caption << " " << r->width << "x" << r->height << (r == g_Run.room ? " current" : "")
        << " tiles";
      for (const RoomTile& t : r->Tiles()) o << " " << t.id << "@" << t.x;
      o << "\n";
      for (CObjInstance* i : r->active) {
        // The words mapped and listed tell whether the instance can be found by id and whether it
        // is linked into its object's list. A load has to rebuild both besides the fields.
        o << "  " << i->id << " obj " << i->object_index << " at " << i->x << "," << i->y << " depth " << i->depth
          << " alarm3 " << i->alarm[3] << " path " << i->path_index << "/" << i->path_position << "/"
          << i->path_speed << " speed " << i->Speed() << " dir " << i->Direction() << " hp " << ReadVar(i, "hp")
          << (Instance_FindByID(i->id) == i ? " mapped" : "") << (i->ObjectLinks().Joined() ? " listed" : "")
          << "\n";
      }
    }
    return o.str();
  }

  int NewBuffer() { return Buffer_Create(0, eBuffer_Grow, 1); }
  // A buffer holding the game saved now, positioned at its start.
  int Saved() {
    const int id = NewBuffer();
    EXPECT_TRUE(GameSave_SaveToBuffer(id));
    // Saving leaves the position at the end of the stream and loading reads from the current
    // position, so without this step the load would find nothing to read.
    Buffer_Get(id)->Seek(eBuffer_SeekStart, 0);
    return id;
  }
  // Changes every kind of thing a load must put back.
  void Disturb() {
    a_->SetPosition(300, 300);
    a_->alarm[3] = -1;
    if (a_->variables) SetVar(a_->variables.get(), "hp", 1);
    // b_ must not be used after this. Tests that need the instance again keep its id beforehand
    // and look it up after the load.
    room0_->DeleteInstance(b_);
    room0_->CreateInstance(1, 1, solid_);
    RoomTile t;
    room0_->AddTile(t);
    room0_->caption = "changed";
    g_Run.score = 0;
    g_Run.step_counter = 5;
    SetVar(GlobalVar_List(), "gold", 0);
  }
  bool Load(int id) {
    // Queueing must succeed even for a damaged stream, because the contents are read only by the
    // second call. A false result from Load therefore comes from that reading.
    EXPECT_TRUE(GameSave_QueueLoad(id));
    return GameSave_PerformQueuedLoad();
  }

  LineConsole log_;
  tagIConsole* saved_ = nullptr;
  int32_t plain_ = 0, solid_ = 0;
  CGameRoom* room0_ = nullptr;
  CObjInstance *a_ = nullptr, *b_ = nullptr, *waiting_ = nullptr;
};

// ---- The stream ---------------------------------------------------------------------

struct ViewRecord {
  // Nine integers, a float and six integers make sixteen values of four bytes for each view, the
  // 16 in the skip over room 2 further down.
  int32_t n[9];
  float angle;
  int32_t m[6];
};

// Reads the stream by hand, one value at a time, instead of through the loader. A field added,
// dropped or moved on the writing side shifts all that follows and fails here, even if the loader
// was changed to match.
TEST_F(GameSave, StreamHoldsEveryPartInOrder) {
  BuildWorld();
  // The settings changed here differ from their defaults, so that a swapped or missing field
  // cannot pass by chance.
  g_Run.show_lives = true;
  g_Run.caption_changed = true;
  g_Run.transition_kind = 5;
  g_Run.cursor_sprite = 7;
  g_Run.draw_enabled = false;
  g_Run.new_room = 2;
  room0_->backgrounds[1].visible = true;
  room0_->backgrounds[1].index = 4;
  room0_->backgrounds[1].x = 1.5;
  room0_->backgrounds[1].alpha = 0.5;
  room0_->views[0].visible = true;
  room0_->views[0].wport = 333;
  room0_->views[0].object = a_->id;
  room0_->views_enabled = true;
  VirtualButton* button = IO_VirtualButton(5);
  button->flags = 3;
  button->x = 11;
  button->key = 32;
  const int id = Saved();
  const int again = NewBuffer();  // the same stream again, for its length
  ASSERT_TRUE(GameSave_SaveToBuffer(again));
  IBuffer* buffer = Buffer_Get(id);
  SaveReader r(buffer);

  // Run globals.
  EXPECT_EQ(r.S32(), 851);
  EXPECT_EQ(r.S32(), 0);  // game id
  EXPECT_EQ(r.S32(), 0);  // room
  EXPECT_EQ(r.S32(), 2);  // new-room request
  EXPECT_EQ(r.S32(), 5);
  EXPECT_EQ(r.S32(), 42);
  EXPECT_EQ(r.S32(), 1);  // show score
  EXPECT_EQ(r.S32(), 1);  // caption set
  EXPECT_EQ(r.Text(), "S:");
  EXPECT_EQ(r.S32(), 3);
  EXPECT_EQ(r.S32(), 1);  // show lives
  EXPECT_EQ(r.Text(), "Lives: ");
  EXPECT_EQ(r.F64(), 55.5);
  EXPECT_EQ(r.S32(), 0);  // show health
  EXPECT_EQ(r.Text(), "Health: ");
  EXPECT_EQ(r.S32(), 7);
  EXPECT_EQ(r.S32(), 99);
  // draw_enabled was set to false above, hence the 0.
  EXPECT_EQ(r.S32(), 0);  // draw events
  ASSERT_TRUE(r.Ok());

  // Global variables.
  CVariableList globals;
  // The list reads from the same buffer as r and moves the shared position past its own data, so r
  // goes on right behind it.
  ASSERT_TRUE(globals.Load(buffer));
  ASSERT_NE(globals.Find(Var("gold")), nullptr);
  EXPECT_EQ(globals.Find(Var("gold"))->value.Real(), 8);
  const int32_t table = r.S32();
  EXPECT_EQ(table, GlobalVar_TableSize());
  // The entries depend on the global names declared so far, so only their number is checked and
  // the values are skipped.
  for (int32_t n = 0; n < table; ++n) r.S32();

  // Rooms.
  EXPECT_EQ(r.S32(), 3);
  EXPECT_EQ(r.S32(), Room_LastInstanceId());
  EXPECT_EQ(r.S32(), Room_LastTileId());
  // Each room slot starts with 1 or 0 for present or absent. Only a present one is followed by a
  // room record.
  EXPECT_EQ(r.S32(), 1);  // slot 0 present
  EXPECT_EQ(r.Text(), "Level one");
  EXPECT_EQ(r.S32(), 320);
  EXPECT_EQ(r.S32(), 200);
  EXPECT_EQ(r.S32(), 30);  // speed
  EXPECT_EQ(r.S32(), 0);   // persistent
  EXPECT_EQ(r.U32(), 0xC0C0C0u);
  EXPECT_EQ(r.S32(), 1);  // show colour
  EXPECT_EQ(r.Text(), "");
  // A layer is thirteen values of four bytes: three integers, two floats, two integers, four
  // floats, an integer and a float. All eight layers are written, used or not.
  for (int layer = 0; layer < 8; ++layer) {
    const int32_t visible = r.S32(), foreground = r.S32(), index = r.S32();
    const float x = r.F32(), y = r.F32();
    const int32_t tileH = r.S32(), tileV = r.S32();
    const float hs = r.F32(), vs = r.F32(), xs = r.F32(), ys = r.F32();
    const int32_t blend = r.S32();
    const float alpha = r.F32();
    (void)foreground, (void)y, (void)tileH, (void)tileV, (void)hs, (void)vs, (void)xs, (void)ys;
    EXPECT_EQ(visible, layer == 1 ? 1 : 0) << layer;
    EXPECT_EQ(index, layer == 1 ? 4 : -1) << layer;
    // 1.5 and 0.5 are exact in 32 bits, so comparing the floats for equality is sound.
    EXPECT_EQ(x, layer == 1 ? 1.5f : 0.0f) << layer;
    EXPECT_EQ(blend, 0xFFFFFF) << layer;
    EXPECT_EQ(alpha, layer == 1 ? 0.5f : 1.0f) << layer;
  }
  EXPECT_EQ(r.S32(), 1);  // views enabled
  for (int v = 0; v < 8; ++v) {
    ViewRecord rec;
    for (int32_t& n : rec.n) n = r.S32();
    rec.angle = r.F32();
    for (int32_t& m : rec.m) m = r.S32();
    EXPECT_EQ(rec.n[0], v == 0 ? 1 : 0);
    EXPECT_EQ(rec.n[7], v == 0 ? 333 : 640);  // wport
    EXPECT_EQ(rec.m[4], v == 0 ? a_->id : -1);  // object
    EXPECT_EQ(rec.m[5], -1);                      // surface
  }
  // Two tiles were added and the first deleted. The one left is written with its own id, not its
  // place in the list.
  EXPECT_EQ(r.S32(), 1);  // tiles
  EXPECT_EQ(r.F32(), 4.0f);
  EXPECT_EQ(r.F32(), 0.0f);
  for (int32_t expected : {0, 0, 0, 16, 16}) EXPECT_EQ(r.S32(), expected);
  EXPECT_EQ(r.F32(), 100.0f);
  EXPECT_EQ(r.S32(), room0_->TileAt(0).id);
  EXPECT_EQ(r.F32(), 1.0f);
  EXPECT_EQ(r.F32(), 1.0f);
  EXPECT_EQ(r.S32(), 0xFFFFFF);
  EXPECT_EQ(r.F32(), 1.0f);
  EXPECT_EQ(r.S32(), 1);

  EXPECT_EQ(r.S32(), 2);  // active instances, in list order
  ASSERT_EQ(room0_->active.First(), a_);
  // The fixed part of an instance is 62 values of four bytes, followed by its variable list, whose
  // length varies. The fields not compared are still read, to keep the position right.
  for (CObjInstance* expected : {a_, b_}) {
    EXPECT_EQ(r.S32(), expected->id);
    EXPECT_EQ(r.S32(), 0);  // deactivated
    EXPECT_EQ(r.S32(), expected->object_index);
    EXPECT_EQ(r.S32(), 0);  // sprite
    for (int n = 0; n < 6; ++n) r.F32();
    EXPECT_EQ(r.U32(), 0xFFFFFFu);
    EXPECT_EQ(r.S32(), -1);  // mask
    EXPECT_EQ(r.F32(), expected->depth);
    EXPECT_EQ(r.S32(), 0);  // precise
    EXPECT_EQ(r.F32(), expected->x);
    EXPECT_EQ(r.F32(), expected->y);
    for (int n = 0; n < 5; ++n) r.F32();
    EXPECT_EQ(r.F32(), expected->Speed());
    for (int n = 0; n < 5; ++n) r.F32();
    // Bounds are whole numbers and the far one is inclusive: a_ at x 10 spans 10 to 19.
    EXPECT_EQ(r.S32(), int32_t(expected->x));  // bbox_left
    EXPECT_EQ(r.S32(), int32_t(expected->x) + 9);  // bbox_right
    EXPECT_EQ(r.S32(), int32_t(expected->y));  // bbox_top
    r.S32();
    EXPECT_EQ(r.S32(), 1);  // visible
    EXPECT_EQ(r.S32(), expected == b_ ? 1 : 0);  // solid
    EXPECT_EQ(r.S32(), 0);
    for (int n = 0; n < 12; ++n) EXPECT_EQ(r.S32(), expected->alarm[n]);
    EXPECT_EQ(r.S32(), 0);  // marked dead
    EXPECT_EQ(r.S32(), expected->path_index);
    EXPECT_EQ(r.F32(), expected->path_position);
    r.F32();
    EXPECT_EQ(r.F32(), expected->path_speed);
    for (int n = 0; n < 2; ++n) r.F32();
    r.S32();
    for (int n = 0; n < 2; ++n) r.F32();
    EXPECT_EQ(r.S32(), -1);  // timeline
    for (int n = 0; n < 2; ++n) r.F32();
    for (int n = 0; n < 3; ++n) r.S32();
    CVariableList vars;
    ASSERT_TRUE(vars.Load(buffer));
    // Only a_ was given a variable, hp. b_ still writes a list, with no entries.
    EXPECT_EQ(vars.Count(), expected == a_ ? 1 : 0);
  }
  EXPECT_EQ(r.S32(), 0);  // deactivated instances
  EXPECT_EQ(r.S32(), 0);  // slot 1 absent
  EXPECT_EQ(r.S32(), 1);  // slot 2 present
  r.Text();
  // Width, height and speed.
  for (int n = 0; n < 3; ++n) r.S32();
  EXPECT_EQ(r.S32(), 1);  // persistent
  r.U32();
  r.S32();
  r.Text();
  // This is 104 values for backgrounds, one for the views switch and 128 for views, 233 in all.
  // Floats can be skipped as integers because both take four bytes.
  for (int n = 0; n < 8 * 13 + 1 + 8 * 16; ++n) r.S32();  // backgrounds and views: 4 bytes each
  EXPECT_EQ(r.S32(), 0);  // tiles
  EXPECT_EQ(r.S32(), 1);  // the instance waiting there
  EXPECT_EQ(r.S32(), waiting_->id);
  // The id was read just above, which leaves 61 of the 62 fixed values.
  for (int n = 0; n < 61; ++n) r.S32();
  CVariableList vars;
  ASSERT_TRUE(vars.Load(buffer));
  EXPECT_EQ(r.S32(), 0);

  // Virtual buttons, with their own tag.
  EXPECT_EQ(r.S32(), 851);
  EXPECT_EQ(r.S32(), kVirtualButtonCount);
  // The whole table is written, free records included. A record is two 16-bit values and ten
  // 32-bit ones, 44 bytes, a size the truncation test relies on.
  for (int n = 0; n < kVirtualButtonCount; ++n) {
    const int32_t flags = r.S16();
    r.S16();
    const int32_t x = r.S32();
    for (int k = 0; k < 7; ++k) r.S32();
    const int32_t key = r.S32();
    r.S32();
    EXPECT_EQ(flags, n == 5 ? 3 : 0);
    EXPECT_EQ(x, n == 5 ? 11 : 0);
    EXPECT_EQ(key, n == 5 ? 32 : 0);
  }
  ASSERT_TRUE(r.Ok());
  // Nothing follows: the second save of the same game is exactly as long.
  EXPECT_EQ(buffer->Position(), Buffer_Get(again)->Position());
}

TEST_F(GameSave, SaveOfARoomWithAPhysicsWorldReportsItAndStillWrites) {
  BuildWorld();
  // The flag alone is enough to bring the report; no physics world has to exist.
  room0_->physics_world = true;
  testing::internal::CaptureStdout();
  const int id = NewBuffer();
  EXPECT_TRUE(GameSave_SaveToBuffer(id));
  testing::internal::GetCapturedStdout();
  // An error is raised although the save returned true, so callers cannot take the return value as
  // a sign that nothing was reported.
  EXPECT_TRUE(Error_Occurred());
  EXPECT_NE(Error_LastText().find("ERROR: game_save unavailable for rooms using physics"), std::string::npos);
  EXPECT_GT(Buffer_Get(id)->Position(), 0);
}

TEST_F(GameSave, AFixedBufferTooSmallForTheSaveIsAFailureNotASuccess) {
  BuildWorld();
  // A fixed buffer cannot grow. Fourteen integers and a double in the run globals already fill the
  // 64 bytes, before any of the three captions.
  const int id = Buffer_Create(64, eBuffer_Fixed, 1);
  EXPECT_FALSE(GameSave_SaveToBuffer(id));
  EXPECT_NE(log_.text.find("Game save failed"), std::string::npos);
  EXPECT_FALSE(GameSave_SaveToBuffer(id + 7));  // no such buffer
}

// ---- Loading ----------------------------------------------------------------------

TEST_F(GameSave, LoadBringsBackInstancesTilesGlobalsAndVariables) {
  BuildWorld();
  const std::string before = Describe();
  // Kept now because Disturb deletes b_ and leaves the pointer dangling.
  const int32_t bId = b_->id;
  const int id = Saved();
  Disturb();
  // The instance made by Disturb has the highest id so far, one above the saved counter.
  const int32_t newcomer = Room_LastInstanceId();
  // Shows that the disturbance is visible in the text. Otherwise the equality after the load would
  // prove nothing.
  ASSERT_NE(Describe(), before);

  ASSERT_TRUE(Load(id));
  EXPECT_EQ(Describe(), before);
  EXPECT_EQ(Instance_FindByID(newcomer), nullptr);
  CObjInstance* b = Instance_FindByID(bId);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->solid);
  // Back in its object's list, so events and with-loops reach it.
  bool listed = false;
  for (CObjInstance* i : Object_Find(solid_)->OwnInstances()) listed |= i == b;
  EXPECT_TRUE(listed);
  // The persistent room's instance waits out of play, as when it was left.
  CObjInstance* waiting = RoomStateTable.Get(2)->active.First();
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(Instance_FindByID(waiting->id), nullptr);
  EXPECT_FALSE(waiting->ObjectLinks().Joined());
  // New instances and tiles go on numbering from the saved counters.
  EXPECT_EQ(g_Run.room->CreateInstance(0, 0, plain_)->id, newcomer);
}

TEST_F(GameSave, CompiledSlotsComeBackAndACountMismatchWarns) {
  // Must come before BuildWorld, because the instances get their slots when they are created.
  Instance_OverrideSlotCount(3);
  BuildWorld();
  ScriptValue_SetText(&a_->slots[0], "name");
  a_->slots[2].real = 6.5;
  const int32_t aId = a_->id;
  const int id = Saved();
  // The slot owns its text, so it is freed before the slot is overwritten.
  ScriptValue_Free(&a_->slots[0]);
  a_->slots[0] = ScriptValue{};
  a_->slots[2].real = 0;
  ASSERT_TRUE(Load(id));
  // Looked up again by id, since the load replaces the instances and a_ is no longer valid.
  CObjInstance* a = Instance_FindByID(aId);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->slots[0].Text(), "name");
  EXPECT_EQ(a->slots[2].Real(), 6.5);
  EXPECT_EQ(log_.text.find("mismatch"), std::string::npos);

  struct Case {
    int32_t slots;
    double third;  // slot 2 after the load
  };
  // The save holds three slots. With two, the third value has nowhere to go; with five, slot 2
  // still gets 6.5 and slot 4 reads 0. The -1 of the first case is not compared.
  for (const Case c : {Case{2, -1}, Case{5, 6.5}}) {
    SCOPED_TRACE(c.slots);
    // Cleared so that the warning found below belongs to this load.
    log_.text.clear();
    Instance_OverrideSlotCount(c.slots);
    // The load before this one moved the position to the end, so each further load needs its own
    // seek.
    Buffer_Get(id)->Seek(eBuffer_SeekStart, 0);
    ASSERT_TRUE(Load(id));
    EXPECT_NE(log_.text.find("WARNING! game_load variable mismatch - unpredictable results!"), std::string::npos);
    a = Instance_FindByID(aId);
    ASSERT_EQ(a->SlotCount(), c.slots);
    EXPECT_STREQ(a->slots[0].Text(), "name");
    if (c.slots > 2) {
      EXPECT_EQ(a->slots[2].Real(), c.third);
    }
    if (c.slots > 3) {
      EXPECT_EQ(a->slots[4].Real(), 0);
    }
  }
}

TEST_F(GameSave, ActivationStateComesBack) {
  BuildWorld();
  b_->deactivated = true;
  room0_->ApplyActivationChanges();
  PendingActivationChanges.Clear();
  const int32_t bId = b_->id;
  const int id = Saved();
  // Undone in the live world before loading, so the deactivated state checked afterwards can only
  // have come from the stream.
  b_->deactivated = false;
  room0_->ApplyActivationChanges();
  ASSERT_TRUE(Load(id));
  CObjInstance* b = Instance_FindByID(bId);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->deactivated);
  EXPECT_TRUE(g_Run.room->deactivated.Contains(b));
  // A deactivated instance is out of its object's list, so only a_ is left among the active ones.
  EXPECT_FALSE(b->ObjectLinks().Joined());
  EXPECT_EQ(g_Run.room->active.Count(), 1);
}

// A stream that is wrong anywhere changes nothing.
TEST_F(GameSave, DamagedStreamsLoadNothing) {
  // No globalvar table (a game that declares none), so that the stream is
  // short enough for every cut to be tried.
  IBuffer empty(0, eBuffer_Grow, 1);
  // The first zero is an empty variable list and the second an empty table. They are loaded before
  // BuildWorld, so that the gold it sets is part of the stream.
  SaveWriter(&empty).S32(0);
  SaveWriter(&empty).S32(0);
  empty.Seek(eBuffer_SeekStart, 0);
  ASSERT_TRUE(GlobalVar_Load(&empty));
  BuildWorld();
  const std::string before = Describe();
  // The stream's length: where a second save ends.
  const int second = NewBuffer();
  GameSave_SaveToBuffer(second);
  // This buffer is not rewound after its save, so its position is the length of the stream.
  const int size = Buffer_Get(second)->Position();

  struct Poke {
    const char* what;
    int offset;
    int32_t value;
  };
  // Offset 0 is the leading 851, 4 the game id and 8 the room index. There are three slots, so 3
  // is the first index past them, and slot 1 exists but holds no room.
  for (const Poke p : {Poke{"first value not 851", 0, 852}, Poke{"another game", 4, 77},
                       Poke{"room index past the rooms", 8, 3}, Poke{"room index negative", 8, -1},
                       Poke{"room index of an absent slot", 8, 1}}) {
    SCOPED_TRACE(p.what);
    const int bad = NewBuffer();
    IBuffer* b = Buffer_Get(bad);
    // Each case starts from a fresh copy, so that only one value is wrong at a time.
    b->CopyFromMemory(Buffer_Get(second)->Data(), size, 0, size, 0);
    ScriptValue v;
    v.real = p.value;
    b->Poke(p.offset, eBuffer_S32, &v);
    b->Seek(eBuffer_SeekStart, 0);
    EXPECT_FALSE(Load(bad));
    EXPECT_EQ(Describe(), before);
  }

  // Every truncation: the reads stop at the end and nothing is applied.
  // The button records after the first two are like them, so sampled.
  const int buttonsAt = size - 8 - kVirtualButtonCount * 44;
  // Takes each cut up to the end of the second button record, then each multiple of 37, and last
  // the stream short of one byte. As 37 and 44 share no factor, the sampled cuts fall at varying
  // places within a record.
  std::vector<int> cuts;
  for (int cut = 0; cut < size; ++cut)
    if (cut < buttonsAt + 8 + 2 * 44 || cut % 37 == 0 || cut == size - 1) cuts.push_back(cut);
  for (int cut : cuts) {
    const int bad = NewBuffer();
    Buffer_Get(bad)->CopyFromMemory(Buffer_Get(second)->Data(), size, 0, cut, 0);
    // Resizing makes the buffer really end at the cut, so a read past it fails instead of finding
    // zeros.
    Buffer_Get(bad)->Resize(cut);
    Buffer_Get(bad)->Seek(eBuffer_SeekStart, 0);
    ASSERT_FALSE(Load(bad)) << "cut at " << cut;
    // Deleted at once, since the loop would otherwise leave a buffer in the table for each cut.
    Buffer_Delete(bad);
  }
  EXPECT_EQ(Describe(), before);
  Buffer_Get(second)->Seek(eBuffer_SeekStart, 0);
  EXPECT_TRUE(Load(second));  // the undamaged stream still loads
  EXPECT_EQ(Describe(), before);
}

// Views are used with their edges computed in 32 bits; a saved view whose
// edge does not fit is refused rather than overflowing there.
TEST_F(GameSave, AViewWhoseEdgeOverflowsIsRefused) {
  BuildWorld();
  const std::string before = Describe();
  // Each round pushes one edge out of range. With the origin at 2 and a size of INT32_MAX - 1, the
  // sum is 2147483648, one more than a 32-bit integer holds.
  for (int side = 0; side < 4; ++side) {
    SCOPED_TRACE(side);
    RoomView& v = room0_->views[3];
    const RoomView kept = v;
    int32_t* edge[] = {&v.xview, &v.yview, &v.xport, &v.yport};
    *edge[side] = 2;
    v.wview = v.hview = v.wport = v.hport = INT32_MAX - 1;
    const int id = Saved();
    // The live view is restored once the stream is written, so the bad value exists only in the
    // save and the next side starts from the same view.
    v = kept;
    EXPECT_FALSE(Load(id));
    EXPECT_EQ(Describe(), before);
  }
}

TEST_F(GameSave, HostileCountsAreRefusedBeforeAnythingIsMade) {
  BuildWorld();
  const std::string before = Describe();
  struct Case {
    const char* what;
    // After the globals and an empty global scope: the numbers written as
    // they stand, except -1 (a blank room record, then a huge tile count)
    // and -2 (a blank room record, no tiles, then a huge instance count).
    std::vector<int32_t> tail;
  };
  const Case cases[] = {
      {"room slots", {0x7FFFFFFF, 0, 0}},
      {"negative room slots", {-5, 0, 0}},
      {"tiles", {1, 0, 0, 1, -1}},
      {"instances", {1, 0, 0, 1, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int id = NewBuffer();
    IBuffer* b = Buffer_Get(id);
    SaveWriter w(b);
    // A header with correct leading values, so the load gets past it and reaches the bad count. It
    // follows the order checked in the stream test.
    w.S32(851);
    w.S32(0);  // game id
    // Room index, new-room request, transition kind and score.
    for (int n = 0; n < 4; ++n) w.S32(0);
    w.S32(1);
    w.S32(0);
    w.Text("");
    w.S32(0);
    w.S32(0);
    w.Text("");
    w.F64(0);
    w.S32(0);
    w.Text("");
    w.S32(-1);
    w.S32(0);
    w.S32(1);
    w.S32(0);  // global variables
    w.S32(0);  // globalvar table
    // In the cases that start with 1, the tail reads: one slot, two zero id counters, slot
    // present. The room record for it follows, ending in the count under test.
    for (int32_t v : c.tail) {
      if (v != -1 && v != -2) {
        w.S32(v);
        continue;
      }
      // Writes a room field by field: caption, four integers, colour, its switch, a text, and the
      // 233 values of backgrounds and views. The tile count comes next.
      w.Text("");
      for (int n = 0; n < 4; ++n) w.S32(0);
      w.U32(0);
      w.S32(0);
      w.Text("");
      for (int n = 0; n < 8 * 13 + 1 + 8 * 16; ++n) w.S32(0);
      if (v == -1) {
        // The stream ends right behind this count, so a loader that reserved room for it first
        // would ask for a billion entries.
        w.S32(1000000000);
      } else {
        w.S32(0);
        w.S32(1000000000);
      }
    }
    b->Seek(eBuffer_SeekStart, 0);
    EXPECT_FALSE(Load(id));
    EXPECT_EQ(Describe(), before);
  }
}

// ---- The queue ----------------------------------------------------------------------

class GameSaveFiles : public GameSave {
 protected:
  // Counts the table entries that are not null. Tests compare the number to see that buffers made
  // for files are deleted again.
  static int BuffersInUse() {
    int n = 0;
    for (int i = 0; i < Buffer_TableLength(); ++i) n += Buffer_Get(i) != nullptr;
    return n;
  }
  TempSaveArea temp_;
  // Refers into temp_, so temp_ has to be declared first.
  const std::string& root_ = temp_.area;
};

TEST_F(GameSaveFiles, GameSaveAndGameLoadGoThroughTheSaveArea) {
  BuildWorld();
  const std::string before = Describe();
  // The built-in returns -1 here and for wrong arguments below alike, so the test looks for the
  // file to tell whether it was written.
  EXPECT_EQ(Real("game_save", {"slot1.sav"}), -1);
  ASSERT_TRUE(fs::exists(fs::path(root_) / "slot1.sav"));
  Disturb();
  EXPECT_EQ(Real("game_load", {"slot1.sav"}), -1);
  // Queued, not loaded, until the next step begins.
  EXPECT_NE(Describe(), before);
  EXPECT_TRUE(GameSave_PerformQueuedLoad());
  EXPECT_EQ(Describe(), before);
  EXPECT_EQ(BuffersInUse(), 0);  // the file's buffer is gone with the load
  // The first call emptied the queue; a load is performed once.
  EXPECT_FALSE(GameSave_PerformQueuedLoad());
}

TEST_F(GameSaveFiles, OnlyOneArgumentOfTheRightKindActs) {
  BuildWorld();
  // A number in place of the file name, then one argument too many.
  EXPECT_EQ(Real("game_save", {3}), -1);
  EXPECT_EQ(Real("game_save", {"a.sav", "b.sav"}), -1);
  EXPECT_FALSE(fs::exists(root_));  // nothing was written
  const int id = NewBuffer();
  // A text is not converted to a buffer number. The position of 0 shows that the buffer was not
  // written to.
  EXPECT_EQ(Real("game_save_buffer", {"0"}), -1);
  EXPECT_EQ(Buffer_Get(id)->Position(), 0);
  EXPECT_EQ(Real("game_save_buffer", {id}), -1);
  EXPECT_GT(Buffer_Get(id)->Position(), 0);
  EXPECT_EQ(Real("game_load_buffer", {"0"}), -1);
  EXPECT_FALSE(GameSave_PerformQueuedLoad());
}

TEST_F(GameSaveFiles, AMissingFileWarnsAndChangesNothing) {
  BuildWorld();
  const std::string before = Describe();
  // The file is looked for when the load is requested, so the warning comes at once and nothing is
  // queued for the step.
  GameSave_LoadFile("nothing.sav");
  EXPECT_NE(log_.text.find("WARNING: Game load failed, nothing.sav not found\n"), std::string::npos);
  EXPECT_FALSE(GameSave_PerformQueuedLoad());
  EXPECT_EQ(Describe(), before);
  EXPECT_EQ(BuffersInUse(), 0);
}

TEST_F(GameSaveFiles, TheFirstOfTwoFileLoadsInAStepWins) {
  BuildWorld();
  ASSERT_TRUE(GameSave_SaveFile("first.sav"));
  const std::string first = Describe();
  // The two saves differ only in the score, 42 and 1000, so the comparison below tells which one
  // was loaded.
  g_Run.score = 1000;
  ASSERT_TRUE(GameSave_SaveFile("second.sav"));
  GameSave_LoadFile("first.sav");
  GameSave_LoadFile("second.sav");
  EXPECT_NE(log_.text.find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);
  // A buffer queued after a file load is ignored too.
  const int id = Saved();
  EXPECT_FALSE(GameSave_QueueLoad(id));
  EXPECT_TRUE(GameSave_PerformQueuedLoad());
  EXPECT_EQ(Describe(), first);
  EXPECT_EQ(BuffersInUse(), 1);  // only the script's own buffer is left
}

TEST_F(GameSave, TheLastOfTwoBufferLoadsInAStepWins) {
  BuildWorld();
  const int first = Saved();
  g_Run.score = 1000;
  const int second = Saved();
  g_Run.score = 0;
  // Buffer loads behave the other way round from file loads: a later request replaces the one
  // waiting, so the score becomes 1000.
  EXPECT_EQ(Real("game_load_buffer", {first}), -1);
  EXPECT_EQ(Real("game_load_buffer", {second}), -1);
  EXPECT_TRUE(GameSave_PerformQueuedLoad());
  EXPECT_EQ(g_Run.score, 1000);
  // The script's buffers stay with it.
  EXPECT_NE(Buffer_Get(first), nullptr);
  EXPECT_NE(Buffer_Get(second), nullptr);
}

TEST_F(GameSave, AQueuedBufferDeletedBeforeTheStepIsNotRead) {
  BuildWorld();
  const int id = Saved();
  Disturb();
  const std::string disturbed = Describe();
  // A number without a buffer is refused at the time of queueing.
  EXPECT_FALSE(GameSave_QueueLoad(id + 5));
  EXPECT_NE(log_.text.find("WARNING: No buffer available for " + std::to_string(id + 5)), std::string::npos);
  ASSERT_TRUE(GameSave_QueueLoad(id));
  // The queue keeps the buffer's number, not its contents, so the buffer has to be looked up again
  // when the step begins.
  Buffer_Delete(id);
  // Without this, a message left from queueing could be mistaken for one from the load.
  log_.text.clear();
  EXPECT_FALSE(GameSave_PerformQueuedLoad());
  EXPECT_NE(log_.text.find("WARNING: No buffer available for " + std::to_string(id)), std::string::npos);
  EXPECT_EQ(Describe(), disturbed);
}

// ---- Virtual buttons ----------------------------------------------------------------

TEST(VirtualButtonsSave, RecordsComeBackAndOnlyAWholeTableWithItsTagLoads) {
  // This test runs without the fixture, so it empties the global table itself, here and at its
  // end.
  IO_VirtualButtonsClear();
  const int a = IO_VirtualButtonAlloc();
  ASSERT_EQ(a, 0);
  *IO_VirtualButton(a) = VirtualButton{1, 0, 10, 20, 30, 40, 20, 20, 0, 0, 32, 0};
  const int b = IO_VirtualButtonAlloc();
  ASSERT_EQ(b, 1);
  *IO_VirtualButton(b) = VirtualButton{3, 1, 0, 0, 5, 5, 5, 5, 1, 2, 0, 1};
  IBuffer saved(0, eBuffer_Grow, 1);
  IO_VirtualButtonsSave(&saved);
  const int end = saved.Position();
  IO_VirtualButtonsClear();
  // Shows that the table is empty, so the records checked below must come from the stream.
  EXPECT_EQ(IO_VirtualButtonAlloc(), 0);

  saved.Seek(eBuffer_SeekStart, 0);
  ASSERT_TRUE(IO_VirtualButtonsLoad(&saved));
  EXPECT_EQ(saved.Position(), end);
  EXPECT_EQ(IO_VirtualButton(0)->x2, 30);
  EXPECT_EQ(IO_VirtualButton(0)->key, 32);
  EXPECT_EQ(IO_VirtualButton(1)->flags, 3);
  EXPECT_EQ(IO_VirtualButton(1)->button, 1);
  // Records 0 and 1 are taken again after the load, so 2 is the first free one.
  EXPECT_EQ(IO_VirtualButtonAlloc(), 2);

  // Wrong tag, a count past the table, a cut record: false and unchanged.
  struct Case {
    int offset;
    int32_t value;
    int size;
  };
  // The first case breaks the tag and the second asks for one record too many. The last claims two
  // records but has 62 bytes: tag, count, one whole record and 10 bytes of the next.
  for (const Case c : {Case{0, 850, end}, Case{4, kVirtualButtonCount + 1, end}, Case{4, 2, 4 + 4 + 44 + 10}}) {
    IBuffer bad(0, eBuffer_Grow, 1);
    bad.CopyFromMemory(saved.Data(), end, 0, c.size, 0);
    bad.Resize(c.size);
    ScriptValue v;
    v.real = c.value;
    bad.Poke(c.offset, eBuffer_S32, &v);
    bad.Seek(eBuffer_SeekStart, 0);
    // Record 1 keeps its flags after each refusal, so a table that fails to load leaves the
    // current one in place.
    EXPECT_FALSE(IO_VirtualButtonsLoad(&bad)) << c.offset << " " << c.value;
    EXPECT_EQ(IO_VirtualButton(1)->flags, 3);
  }
  // A count of 0 holds no records and frees them all.
  IBuffer none(0, eBuffer_Grow, 1);
  SaveWriter w(&none);
  w.S32(851);
  w.S32(0);
  none.Seek(eBuffer_SeekStart, 0);
  EXPECT_TRUE(IO_VirtualButtonsLoad(&none));
  EXPECT_EQ(IO_VirtualButtonAlloc(), 0);
  IO_VirtualButtonsClear();
}

}  // namespace
