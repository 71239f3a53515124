/*
 * Checks an instance from construction to deletion: the values it takes from its object, its
 * bounding box, frames, variables and physics fixture, and its place in depth-ordered lists,
 * object lists and the id map. Setters and object changes queue work in global pending lists, and
 * the tests call the matching apply function to see it reach the lists. The fixture installs a
 * small sprite table and checks at teardown that no instance is left alive. The second half
 * compares range-for walks with a plain walk along the links while visits insert, remove or move
 * instances.
 */
#include "core/instances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "object_fixtures.h"
#include "script/errors.h"
#include "script/memory_manager.h"

namespace {

using fixture::AddObject;

// Sprites the tests give instances: 0 is 32 × 32 with its origin in the
// middle and 3 frames, 1 has 6 frames and is precise, 2 is a 10 × 4 mask.
bool TestSprites(int32_t sprite, SpriteShape* out) {
  // The values run frame count, box left, top, right, bottom, origin x, origin y, precise. Right
  // and bottom name the last pixel, so 31 stands for a width of 32 and 9 for a width of 10.
  // Indices outside 0 to 2, such as the 42 and 9 used further down, report failure and leave the
  // output untouched.
  switch (sprite) {
    case 0: *out = {3, 0, 0, 31, 31, 16, 16, false}; return true;
    case 1: *out = {6, 0, 0, 31, 31, 16, 16, true}; return true;
    case 2: *out = {1, 0, 0, 9, 3, 0, 0, false}; return true;
    default: return false;
  }
}

// Installs the sprite table after the base setup. Each test runs on a fresh fixture object, so ids
// given out by Make start at 100001 again in each one.
class Instances : public fixture::Loaded {
 protected:
  void SetUp() override {
    fixture::Loaded::SetUp();
    Instance_SetSpriteLookup(TestSprites);
  }
  void TearDown() override {
    fixture::Loaded::TearDown();
    // Counted after the base teardown, because several tests return with instances still alive: a
    // list that goes out of scope lets its instances go without deleting them.
    EXPECT_EQ(Instance_LiveCount(), 0);
  }

  // An instance made the way a room makes one: listed, mapped.
  CObjInstance* Make(InstanceList& list, int32_t object, float depth, int32_t id = 0) {
    // An id of 0 stands for "take the next one". A given id does not advance nextId_, which lets a
    // test create two instances that share an id.
    auto* i = new CObjInstance(0, 0, id ? id : nextId_++, object, true);
    // Set before Insert, which places the instance by its depth. The plain field is written here,
    // not SetDepth, so nothing is queued in PendingDepthChanges.
    i->depth = depth;
    list.Insert(i);
    g_InstanceIdMap.Add(i);
    return i;
  }

  static std::vector<int32_t> Ids(const InstanceList& list) {
    std::vector<int32_t> out;
    for (CObjInstance* i : list) out.push_back(i->id);
    return out;
  }

  int32_t nextId_ = 100001;
};

// The object is filled in before the instance is built, since the constructor reads it. Only the
// solid and persistent flags are set, hence visible comes out false. Fields without a source in
// the object get fixed starting values, such as -1 for the alarms and 1 for scales and speeds.
TEST_F(Instances, ANewInstanceTakesItsObjectsDefinition) {
  const int32_t o = AddObject(-1, 35);
  CObject* obj = Object_Find(o);
  obj->flags = kObjectFlagSolid | kObjectFlagPersistent;
  obj->sprite_index = 1;
  obj->mask_index = 2;
  // The constructor copies this global into creation_stamp. It is put back to 0 at the end,
  // because it outlives the test and the copy test further down expects a stamp of 0.
  g_DispatchStamp = 41;
  CObjInstance i(10, 20, 100007, o, true);
  EXPECT_EQ(i.creation_stamp, 41u);
  EXPECT_EQ(i.id, 100007);
  EXPECT_EQ(i.object, obj);
  EXPECT_FLOAT_EQ(i.xstart, 10);
  EXPECT_FLOAT_EQ(i.xprevious, 10);
  EXPECT_FLOAT_EQ(i.ystart, 20);
  EXPECT_FLOAT_EQ(i.yprevious, 20);
  EXPECT_FLOAT_EQ(i.image_speed, 1);
  EXPECT_FLOAT_EQ(i.image_xscale, 1);
  EXPECT_FLOAT_EQ(i.image_alpha, 1);
  EXPECT_EQ(i.image_blend, 0xFFFFFFu);
  EXPECT_FLOAT_EQ(i.gravity_direction, 270);
  EXPECT_FLOAT_EQ(i.timeline_speed, 1);
  EXPECT_FLOAT_EQ(i.path_scale, 1);
  for (int a = 0; a < kAlarmCount; ++a) EXPECT_EQ(i.alarm[a], -1);
  EXPECT_EQ(i.path_index, -1);
  EXPECT_EQ(i.timeline_index, -1);
  EXPECT_TRUE(i.solid);
  EXPECT_FALSE(i.visible);
  EXPECT_TRUE(i.persistent);
  EXPECT_FLOAT_EQ(i.depth, 35);
  EXPECT_EQ(i.sprite_index, 1);
  EXPECT_EQ(i.mask_index, 2);
  EXPECT_TRUE(i.bbox_dirty);
  EXPECT_TRUE(i.variables);
  EXPECT_FALSE(i.slots);
  EXPECT_EQ(obj->OwnInstances().First(), &i);
  g_DispatchStamp = 0;
}

// Index -1 is stored as 0, while the unused index 7 is kept as given; both leave the object
// pointer null. object_index 0 therefore does not tell whether an instance has an object, the
// pointer does.
TEST_F(Instances, ObjectIndicesThatNameNothing) {
  CObjInstance none(0, 0, 100001, -1, true);
  EXPECT_EQ(none.object_index, 0);
  EXPECT_EQ(none.object, nullptr);
  EXPECT_TRUE(none.visible == false && none.sprite_index == -1 && none.depth == 0);
  CObjInstance missing(0, 0, 100002, 7, true);
  EXPECT_EQ(missing.object_index, 7);
  EXPECT_EQ(missing.object, nullptr);
}

// The machine reaches an instance's variables at the instance's own address.
TEST_F(Instances, TheScriptRuntimeSeesTheVariablesAtTheInstancesAddress) {
  CObjInstance one(0, 0, 100001, -1, true);
  ScriptInstance* part = Script_Instance(&one);
  EXPECT_EQ(static_cast<void*>(part), static_cast<void*>(static_cast<ScriptInstance*>(&one)));
  EXPECT_EQ(&part->variables, &one.variables);
}

// The step's and the draw's walks over every instance read these; kept in
// the first two cache lines, a walk of a large room costs two misses an
// instance instead of five or six.
TEST_F(Instances, WhatEveryWalkReadsLiesInTheFirstTwoCacheLines) {
  // Offsets are measured from a live instance and not with offsetof, so they hold for the type
  // whatever its bases are. Adding a field ahead of the listed ones, or widening one, can push a
  // later one past the limit.
  CObjInstance one(0, 0, 100001, -1, true);
  const char* base = reinterpret_cast<const char*>(&one);
  struct Field {
    const char* name;
    const void* at;
    size_t size;
  };
  const Field fields[] = {
      {"deactivated", &one.deactivated, sizeof one.deactivated},
      {"visible", &one.visible, sizeof one.visible},
      {"bbox_dirty", &one.bbox_dirty, sizeof one.bbox_dirty},
      {"timeline_running", &one.timeline_running, sizeof one.timeline_running},
      {"x", &one.x, sizeof one.x},
      {"y", &one.y, sizeof one.y},
      {"xprevious", &one.xprevious, sizeof one.xprevious},
      {"yprevious", &one.yprevious, sizeof one.yprevious},
      {"hspeed", &one.hspeed, sizeof one.hspeed},
      {"vspeed", &one.vspeed, sizeof one.vspeed},
      {"image_index", &one.image_index, sizeof one.image_index},
      {"image_speed", &one.image_speed, sizeof one.image_speed},
      {"sprite_index", &one.sprite_index, sizeof one.sprite_index},
      {"friction", &one.friction, sizeof one.friction},
      {"gravity", &one.gravity, sizeof one.gravity},
      {"path_index", &one.path_index, sizeof one.path_index},
      {"path_position", &one.path_position, sizeof one.path_position},
      {"creation_stamp", &one.creation_stamp, sizeof one.creation_stamp},
      {"depth", &one.depth, sizeof one.depth},
      {"object_index", &one.object_index, sizeof one.object_index},
      {"image_xscale", &one.image_xscale, sizeof one.image_xscale},
      {"image_yscale", &one.image_yscale, sizeof one.image_yscale},
      {"image_angle", &one.image_angle, sizeof one.image_angle},
      {"image_alpha", &one.image_alpha, sizeof one.image_alpha},
      {"image_blend", &one.image_blend, sizeof one.image_blend},
  };
  for (const Field& f : fields) {
    const ptrdiff_t offset = static_cast<const char*>(f.at) - base;
    EXPECT_GE(offset, 0) << f.name;
    // The end of the field counts, not its start: a four-byte field may begin at offset 124 at the
    // latest to stay within two lines of 64 bytes.
    EXPECT_LE(offset + ptrdiff_t(f.size), 128) << f.name;
  }
  // Made the way rooms make them, instances start on a line: two lines, not three.
  std::vector<std::unique_ptr<CObjInstance>> made;
  for (int n = 0; n < 5; ++n) {
    made.push_back(std::make_unique<CObjInstance>(0, 0, 100002 + n, -1, true));
    // The offsets above mean two lines only if the instance itself starts on a line. From an
    // address 32 bytes into a line, the same 128 bytes would touch three. Five are kept alive
    // together so that five different addresses get checked.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made.back().get()) % 64, 0u);
  }
}

// With a slot count set, an instance gets an array of that many values, each starting as real 0,
// in place of the variable list. The override has to come before the constructor, which chooses
// between the two.
TEST_F(Instances, CompiledSlotsInsteadOfAVariableList) {
  Instance_OverrideSlotCount(3);
  // Taken before the instance exists and compared after its scope has closed. The text put in slot
  // 1 takes a block of its own, so the counts match only if the destructor frees the slot values
  // as well as the array.
  const uint32_t blocks = MemoryManager::LiveBlocks();
  {
    CObjInstance i(0, 0, 100001, -1, false);
    EXPECT_FALSE(i.variables);
    ASSERT_TRUE(i.slots);
    EXPECT_EQ(i.SlotCount(), 3);
    EXPECT_TRUE(i.slots[2].IsReal());
    EXPECT_EQ(i.slots[2].real, 0);
    ScriptValue_SetText(&i.slots[1], "a text that takes a block");
  }
  EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
}

// One row of the box table: the shape and transform put in, then the four edges and the precise
// flag expected out. Right and bottom are inclusive, as in the sprite table.
struct BoxCase {
  const char* what;
  int32_t sprite, mask;
  float x, y, xscale, yscale, angle;
  int32_t left, top, right, bottom;
  bool precise;
};

class BoundingBoxes : public Instances, public testing::WithParamInterface<BoxCase> {};

// The fields are written directly, without the setters. That works because a new instance starts
// with bbox_dirty set, so EnsureBoundingBox has to compute.
TEST_P(BoundingBoxes, Computed) {
  const BoxCase& c = GetParam();
  CObjInstance i(c.x, c.y, 100001, -1, false);
  i.sprite_index = c.sprite;
  i.mask_index = c.mask;
  i.image_xscale = c.xscale;
  i.image_yscale = c.yscale;
  i.image_angle = c.angle;
  // Starts as the opposite of the expected value, so the check below passes only if the
  // computation really writes the flag.
  i.precise = !c.precise;
  i.EnsureBoundingBox();
  EXPECT_FALSE(i.bbox_dirty);
  EXPECT_EQ((std::vector<int32_t>{i.bbox_left, i.bbox_top, i.bbox_right, i.bbox_bottom}),
            (std::vector<int32_t>{c.left, c.top, c.right, c.bottom}));
  EXPECT_EQ(i.precise, c.precise);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoundingBoxes,
    testing::Values(BoxCase{"no sprite", -1, -1, 3.7f, -2.5f, 1, 1, 0, 3, -2, 3, -2, false},
                    BoxCase{"plain", 0, -1, 100, 100, 1, 1, 0, 84, 84, 115, 115, false},
                    BoxCase{"mirrored", 0, -1, 100, 100, -1, 1, 0, 83, 84, 116, 115, false},
                    BoxCase{"flipped and doubled", 1, -1, 100, 100, 1, -2, 0, 84, 67, 115, 132, true},
                    BoxCase{"mask before sprite", 0, 2, 50, 60, 1, 1, 0, 50, 60, 59, 63, false},
                    BoxCase{"quarter turn", 0, -1, 100, 100, 1, 1, 90, 84, 85, 115, 116, false},
                    BoxCase{"halves to even", 2, -1, 0.5f, 1.5f, 1, 1, 0, 0, 2, 9, 5, false}),
    [](const testing::TestParamInfo<BoxCase>& info) {
      // Test names may hold only letters, digits and underscores, so "quarter turn" becomes
      // "quarter_turn". The texts in the table must stay distinct after this replacement, since
      // gtest refuses duplicate names.
      std::string name = info.param.what;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

// ComputeBoundingBox clears the mark, then each setter is handed the value the instance already
// has. Marking on such calls would make scripts that assign the same position each step pay for a
// new box each time.
TEST_F(Instances, SettersMarkTheBoxOnlyWhenTheValueChanges) {
  CObjInstance i(5, 5, 100001, -1, false);
  i.ComputeBoundingBox();
  i.SetPosition(5, 5);
  i.SetMaskIndex(-1);
  i.SetImageXScale(1);
  i.SetImageYScale(1);
  i.SetImageAngle(0);
  EXPECT_FALSE(i.bbox_dirty);
  i.SetPosition(5, 6);
  EXPECT_TRUE(i.bbox_dirty);
  i.ComputeBoundingBox();
  i.SetImageAngle(45);
  EXPECT_TRUE(i.bbox_dirty);

  // An alarm index past the end reads as -1, the same as an alarm that is not set. Index 11 is the
  // last valid one; writes to 12 and -1 go through the same setter and must be harmless to make.
  EXPECT_EQ(i.GetAlarm(12), -1);
  i.SetAlarm(12, 5);
  i.SetAlarm(-1, 5);
  i.SetAlarm(11, 5);
  EXPECT_EQ(i.GetAlarm(11), 5);
  // Path positions are held within 0 to 1: 1.5 is stored as 1 and, for the previous position, -0.5
  // as 0.
  i.SetPathPosition(1.5f);
  EXPECT_FLOAT_EQ(i.path_position, 1);
  i.SetPathPositionPrevious(-0.5f);
  EXPECT_FLOAT_EQ(i.path_positionprevious, 0);
}

// A frame survives when it is below the new sprite's frame count, otherwise it goes back to 0.
// Frame 5 fits six frames but not three, and 2.9 still fits three and keeps its fraction. An
// unknown sprite has no frames, so any frame falls back to 0.
TEST_F(Instances, ChangingSpriteKeepsTheFrameOnlyWhenItExists) {
  CObjInstance i(0, 0, 100001, -1, false);
  i.image_index = 5;
  i.SetSpriteIndex(1);  // six frames
  EXPECT_FLOAT_EQ(i.image_index, 5);
  EXPECT_EQ(i.GetImageNumber(), 6);
  i.SetSpriteIndex(0);  // three frames
  EXPECT_FLOAT_EQ(i.image_index, 0);
  i.image_index = 2.9f;
  i.SetSpriteIndex(0);
  EXPECT_FLOAT_EQ(i.image_index, 2.9f);
  i.SetSpriteIndex(42);
  EXPECT_FLOAT_EQ(i.image_index, 0);
  EXPECT_EQ(i.GetImageNumber(), 0);
}

// ChangeObject switches index, sprite and depth at once but leaves the object lists alone until
// the apply call, so a walk of an object's instances is not disturbed halfway. After two changes
// in one step previous_object is still the first object, a, since that is the list the instance is
// really in.
TEST_F(Instances, ObjectChangesReachTheListsWhenApplied) {
  const int32_t a = AddObject(-1, 5);
  const int32_t b = AddObject(-1, -7);
  const int32_t c = AddObject(-1, 9);
  Object_Find(c)->sprite_index = 1;
  InstanceList active;
  CObjInstance* i = Make(active, a, 5);
  i->ChangeObject(b);
  i->ChangeObject(c);
  EXPECT_EQ(i->previous_object, Object_Find(a));
  EXPECT_EQ(i->object_index, c);
  EXPECT_EQ(i->sprite_index, 1);
  EXPECT_FLOAT_EQ(i->depth, 9);
  EXPECT_EQ(Object_Find(a)->OwnInstances().Count(), 1);
  EXPECT_EQ(Object_Find(c)->OwnInstances().Count(), 0);
  EXPECT_EQ(PendingObjectChanges.Count(), 1);
  EXPECT_TRUE(PendingDepthChanges.Contains(i));

  // Moves the instance straight from a's list to c's; b, passed through in between, does not get
  // it. The sort key also reaches the new depth 9 here, without a call to
  // Instance_ApplyDepthChanges.
  Instance_ApplyObjectChanges();
  EXPECT_TRUE(PendingObjectChanges.Empty());
  EXPECT_EQ(i->previous_object, nullptr);
  EXPECT_EQ(Object_Find(a)->OwnInstances().Count(), 0);
  EXPECT_EQ(Object_Find(b)->OwnInstances().Count(), 0);
  EXPECT_EQ(Object_Find(c)->OwnInstances().First(), i);
  EXPECT_FLOAT_EQ(i->sort_key, 9);

  // A change into an object that does not exist leaves the instance without one.
  i->ChangeObject(99);
  // The pointer is null as soon as the change is made, while c's list lets the instance go only at
  // the next apply.
  EXPECT_EQ(i->object, nullptr);
  Instance_ApplyObjectChanges();
  EXPECT_EQ(Object_Find(c)->OwnInstances().Count(), 0);
}

// The copy takes the source's id and object and joins that object's list, giving a count of 2. It
// does not take the creation stamp, the room list or a place in a pending list, which belong to
// the source alone.
TEST_F(Instances, CopiesTakeStateAndDeepVariablesButNotIdentityOfPlace) {
  const int32_t o = AddObject();
  InstanceList active;
  CObjInstance* source = Make(active, o, 3);
  source->path_index = 4;
  source->path_xstart = 12;
  source->path_ystart = -8;
  source->timeline_running = true;
  source->alarm[3] = 17;
  source->creation_stamp = 99;
  ScriptValue element = ScriptValue::FromReal(5);
  source->variables->Write(100000, 2, &element);
  // Queues the source, so that the check that the copy is not pending has something to tell apart.
  PendingDepthChanges.AddUnique(source);

  CObjInstance copy(0, 0, 1, -1, false);
  copy.CopyFrom(*source, true);
  EXPECT_EQ(copy.id, source->id);
  EXPECT_EQ(copy.path_index, 4);
  EXPECT_FLOAT_EQ(copy.path_xstart, 12);
  EXPECT_FLOAT_EQ(copy.path_ystart, -8);
  EXPECT_TRUE(copy.timeline_running);
  EXPECT_EQ(copy.alarm[3], 17);
  EXPECT_EQ(copy.creation_stamp, 0u);
  EXPECT_EQ(copy.List(), nullptr);
  EXPECT_FALSE(PendingDepthChanges.Contains(&copy));
  EXPECT_EQ(Object_Find(o)->OwnInstances().Count(), 2);

  // Writes the same array element in the copy. The source still reading 5 shows that the arrays
  // are separate and not one shared between both lists.
  ScriptValue changed = ScriptValue::FromReal(6);
  copy.variables->Write(100000, 2, &changed);
  ScriptValue out;
  source->variables->Read(100000, 2, &out);
  EXPECT_EQ(out.real, 5);
  ScriptValue_Free(&out);
}

// ---- Physics bodies ---------------------------------------------------------------

std::vector<PhysicsFixtureRequest> g_bound;

// Replaces the physics world with a scale of 0.5 and a recorder that keeps each requested fixture.
// Both hooks ignore the room they are given, which is why the test can pass a null one. Clearing
// g_bound first matters because it is a global.
void UsePhysicsHooks() {
  g_bound.clear();
  InstancePhysicsHooks hooks;
  hooks.world_scale = [](CGameRoom*) { return 0.5f; };
  hooks.bind_fixture = [](CGameRoom*, CObjInstance*, const PhysicsFixtureRequest& f) { g_bound.push_back(f); };
  Instance_SetPhysicsHooks(hooks);
}

// Points are multiplied by world scale and image scale: (4, 2) with an x scale of -1 becomes (4 ×
// 0.5 × -1, 2 × 0.5) = (-2, 1). Mirroring one axis turns the winding of a polygon around, so the
// points are handed over in reverse to keep it.
TEST_F(Instances, PhysicsFixturesFollowTheShapeAndTheImageScale) {
  UsePhysicsHooks();
  const int32_t o = AddObject();
  CObject* obj = Object_Find(o);
  obj->SetName("obj_ball");
  obj->sprite_index = 0;
  obj->uses_physics = true;
  obj->physics_shape = 2;
  obj->density = 0.75f;
  obj->physics_points = {{0, 0}, {4, 0}, {4, 2}};
  CObjInstance mirrored(0, 0, 100001, o, false);
  mirrored.image_xscale = -1;
  mirrored.CreatePhysicsBody(nullptr);
  ASSERT_EQ(g_bound.size(), 1u);
  ASSERT_EQ(g_bound[0].points.size(), 3u);
  EXPECT_FLOAT_EQ(g_bound[0].points[0].x, -2);  // reversed: (4, 2) comes first
  EXPECT_FLOAT_EQ(g_bound[0].points[0].y, 1);
  EXPECT_FLOAT_EQ(g_bound[0].points[2].x, 0);
  EXPECT_FLOAT_EQ(g_bound[0].density, 0.75f);

  obj->physics_shape = 0;
  CObjInstance circle(0, 0, 100002, o, false);
  // Both axes are scaled alike, so the circle keeps its shape and the size of the scale counts
  // without its sign: 4 × 0.5 × 3 = 6.
  circle.image_xscale = circle.image_yscale = -3;
  circle.CreatePhysicsBody(nullptr);
  EXPECT_FLOAT_EQ(g_bound.back().radius, 4 * 0.5f * 3);

  // The next calls report an error on purpose. Display is turned off and stdout captured to keep
  // the test log readable; the old setting is put back below.
  const bool showErrors = g_ShowErrors;
  g_ShowErrors = false;
  testing::internal::CaptureStdout();
  // The scales are now -3 and 2, which would need an ellipse. The error is reported and the image
  // scale is left out of the radius: 4 × 0.5 = 2. The fixture is still bound.
  circle.image_yscale = 2;
  circle.CreatePhysicsBody(nullptr);
  EXPECT_FLOAT_EQ(g_bound.back().radius, 2);
  EXPECT_EQ(Error_LastText(),
            "Image scale for physics object using circle collision should not vary across axes: obj_ball\n");
  // One point is too few to give a radius. The fixture is still bound, as the fourth one, with
  // radius 0.
  obj->physics_points.resize(1);
  circle.CreatePhysicsBody(nullptr);
  // Must be called even though the text is not used: it ends the capture, and gtest allows only
  // one capture of stdout at a time.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_bound.size(), 4u);
  EXPECT_FLOAT_EQ(g_bound.back().radius, 0);
  g_ShowErrors = showErrors;
  Error_ResetForTests();

  // No sprite, or no physics: no body.
  circle.sprite_index = 9;
  circle.CreatePhysicsBody(nullptr);
  obj->uses_physics = false;
  mirrored.CreatePhysicsBody(nullptr);
  EXPECT_EQ(g_bound.size(), 4u);
}

// ---- Instance lists ---------------------------------------------------------------------

TEST_F(Instances, InsertionKeepsDepthOrderAndInsertionOrderForTies) {
  InstanceList list;
  for (float d : {0.0f, 10.0f, 0.0f, -5.0f}) Make(list, -1, d);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{100004, 100001, 100003, 100002}));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.First()->id, 100004);
  EXPECT_EQ(list.Last()->id, 100002);
  EXPECT_EQ(list.Last()->Prev()->id, 100003);
}

// Comparisons with NaN are false, so a plain search for a greater depth would walk past a NaN and
// put 3 behind it. Insertion has to treat NaN as greater than any number, and two NaNs as a tie
// kept in insertion order.
TEST_F(Instances, NaNDepthsSortLast) {
  InstanceList list;
  Make(list, -1, std::nanf(""));
  Make(list, -1, 3);
  Make(list, -1, std::nanf(""));
  Make(list, -1, 1);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{100004, 100002, 100001, 100003}));
}

// SetDepth changes the field and queues the instance once, however often it is called; place and
// sort_key follow at the flush. Until then the list is in order by sort_key, not by depth.
TEST_F(Instances, DepthChangesWaitForTheFlush) {
  InstanceList list;
  Make(list, -1, 0);
  CObjInstance* mover = Make(list, -1, 10);
  mover->SetDepth(-100);
  mover->SetDepth(-100);
  EXPECT_EQ(PendingDepthChanges.Count(), 1);
  EXPECT_EQ(list.Last(), mover);
  Instance_ApplyDepthChanges(list);
  EXPECT_EQ(list.First(), mover);
  EXPECT_FLOAT_EQ(mover->sort_key, -100);
  EXPECT_TRUE(PendingDepthChanges.Empty());
  // Deactivated instances and instances of other lists are not moved.
  InstanceList other;
  CObjInstance* elsewhere = Make(other, -1, 1);
  // The flush drops both entries without moving them: the deactivated instance stays first in
  // spite of its depth of 50, and the other one keeps its own list. Entries that are passed over
  // must not remain queued for a later flush.
  mover->deactivated = true;
  mover->SetDepth(50);
  elsewhere->SetDepth(-50);
  Instance_ApplyDepthChanges(list);
  EXPECT_EQ(list.First(), mover);
  EXPECT_EQ(elsewhere->List(), &other);
  EXPECT_TRUE(PendingDepthChanges.Empty());
}

// Reference: remove every moved instance, then insert each in pending order
// before the first instance of greater depth.
std::vector<int32_t> ReinsertedOneByOne(std::vector<std::pair<float, int32_t>> list,
                                        const std::vector<std::pair<float, int32_t>>& moved) {
  // Takes out all moved entries before putting any back, so none is placed relative to the
  // outdated position of another. With equal depths the later one in pending order ends up behind
  // the earlier one.
  for (const auto& m : moved)
    std::erase_if(list, [&](const std::pair<float, int32_t>& e) { return e.second == m.second; });
  for (const auto& m : moved) {
    auto at = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first > m.first; });
    list.insert(at, m);
  }
  std::vector<int32_t> ids;
  for (const auto& e : list) ids.push_back(e.second);
  return ids;
}

// Compares the batched result with the simple reference for a few, some and all of 200 instances.
// Just twelve different starting depths make ties common, and the order among ties is what a
// batched merge can most easily get wrong.
TEST_F(Instances, BatchedDepthChangesMatchInsertingOneByOne) {
  std::mt19937 random(7);
  for (size_t movedCount : {3u, 8u, 9u, 60u, 200u}) {
    InstanceList list;
    std::vector<CObjInstance*> all;
    for (int n = 0; n < 200; ++n) all.push_back(Make(list, -1, float(random() % 12)));
    std::vector<std::pair<float, int32_t>> before;
    for (CObjInstance* i : list) before.push_back({i->sort_key, i->id});
    // Shuffled so that the pending order differs from the list order; otherwise mixing up the two
    // would go unnoticed among ties.
    std::shuffle(all.begin(), all.end(), random);
    std::vector<std::pair<float, int32_t>> moved;
    for (size_t k = 0; k < movedCount; ++k) {
      float d = float(random() % 12);
      // Depths are drawn from 0 to 11, so adding 12 gives a value the instance cannot have.
      // Without this SetDepth would queue nothing, yet the reference would still take the entry
      // out and put it behind its ties.
      if (d == all[k]->depth) d += 12;  // an unchanged depth is not a change
      all[k]->SetDepth(d);
      moved.push_back({all[k]->depth, all[k]->id});
    }
    Instance_ApplyDepthChanges(list);
    EXPECT_EQ(Ids(list), ReinsertedOneByOne(before, moved)) << movedCount << " moved";
    EXPECT_EQ(list.Count(), 200);
    list.DeleteAll();
  }
}

// Deleting an instance takes it out of its list and out of the id map; the list's owner does not
// have to remove it first.
TEST_F(Instances, DeletingTheOnlyInstanceEmptiesTheList) {
  InstanceList list;
  delete Make(list, -1, 0);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(g_InstanceIdMap.Count(), 0);
}

TEST_F(Instances, DeadInstancesStayUntilRemovedAndLeaveEveryList) {
  const int32_t o = AddObject();
  InstanceList list;
  CObjInstance* first = Make(list, o, 0);
  CObjInstance* doomed = Make(list, o, 0);
  Make(list, o, 0);
  int walked = 0;
  for (CObjInstance* i : list) {
    ++walked;
    // Marks an instance the walk has not reached yet. It stays linked and is still visited, so
    // three visits are counted; only DeleteMarkedDead unlinks it.
    if (i == first) doomed->SetMarkedDead(true);
  }
  EXPECT_EQ(walked, 3);
  // Puts the doomed instance in all three pending lists before it is deleted. An entry left behind
  // would be a dangling pointer at the next flush.
  doomed->SetDepth(4);
  doomed->ChangeObject(o);
  PendingActivationChanges.AddUnique(doomed);
  // Saved now, since the instance is gone by the time its id is looked up.
  const int32_t id = doomed->id;
  list.DeleteMarkedDead();
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(Instance_FindByID(id), nullptr);
  EXPECT_TRUE(PendingDepthChanges.Empty());
  EXPECT_TRUE(PendingObjectChanges.Empty());
  EXPECT_TRUE(PendingActivationChanges.Empty());
  // Take has to return no entries at all, so a null left in the place of the deleted instance
  // would count as a failure.
  EXPECT_TRUE(PendingDepthChanges.Take().empty());
  EXPECT_EQ(Object_Find(o)->OwnInstances().Count(), 2);
}

TEST_F(Instances, ListsCountTheirDeadSoThatRemovalFindsEveryOne) {
  // Removing the dead walks a list only while it holds some, so its count
  // must follow every mark, move between lists, copy and deletion.
  const int32_t o = AddObject();
  InstanceList active, other;
  CObjInstance* first = Make(active, o, 0);
  CObjInstance* middle = Make(active, o, 1);
  CObjInstance* last = Make(active, o, 2);
  EXPECT_EQ(active.DeadCount(), 0);
  active.DeleteMarkedDead();
  EXPECT_EQ(active.Count(), 3);

  last->SetMarkedDead(true);
  last->SetMarkedDead(true);  // marked twice, counted once
  EXPECT_EQ(active.DeadCount(), 1);
  // A dead instance moved to another list is counted there.
  other.Append(last);
  EXPECT_EQ(active.DeadCount(), 0);
  EXPECT_EQ(other.DeadCount(), 1);
  // Inserting an instance that is still in another list moves it, so the dead count goes down in
  // one list and up in the other.
  active.Insert(last);
  EXPECT_EQ(other.DeadCount(), 0);
  EXPECT_EQ(active.DeadCount(), 1);
  // A copy takes the source's mark, either way.
  first->CopyFrom(*last, false);
  EXPECT_EQ(active.DeadCount(), 2);
  // middle is alive, so first loses the mark it had just copied and the count drops from 2 to 1. A
  // copy has to adjust the count in both directions.
  first->CopyFrom(*middle, false);
  EXPECT_EQ(active.DeadCount(), 1);
  // Not listed: nothing to count; listed later: counted then.
  auto* loose = new CObjInstance(0, 0, 100050, o, true);
  loose->SetMarkedDead(true);
  EXPECT_EQ(active.DeadCount(), 1);
  active.Insert(loose);
  EXPECT_EQ(active.DeadCount(), 2);

  // The last instance of the list is dead too: the walk reaches it.
  const int32_t lastId = last->id;
  active.DeleteMarkedDead();
  EXPECT_EQ(Ids(active), (std::vector<int32_t>{first->id, middle->id}));
  EXPECT_EQ(active.DeadCount(), 0);
  EXPECT_EQ(Instance_FindByID(lastId), nullptr);
  // Clearing the mark must lower the count again. The list then holds no dead instance, and the
  // removal leaves both in place.
  middle->SetMarkedDead(true);
  middle->SetMarkedDead(false);
  active.DeleteMarkedDead();
  EXPECT_EQ(active.Count(), 2);
  active.DeleteAll();
}

TEST_F(Instances, ActivationMovesBetweenTheListsAndTheObjectLists) {
  const int32_t o = AddObject();
  InstanceList active, deactivated;
  CObjInstance* a = Make(active, o, 1);
  CObjInstance* b = Make(active, o, 2);
  // Deactivated and reactivated in one step: nothing moves.
  b->deactivated = true;
  // The apply step looks at the state that is left, not at the number of changes, so b stays where
  // it is.
  b->deactivated = false;
  a->deactivated = true;
  // Moves a to the deactivated list and out of its object's list, which drops to 1. The id map
  // keeps it, so lookup by id still finds a deactivated instance.
  Instance_ApplyActivationChanges(active, deactivated);
  EXPECT_EQ(Ids(active), std::vector<int32_t>{b->id});
  EXPECT_EQ(deactivated.First(), a);
  EXPECT_EQ(Object_Find(o)->OwnInstances().Count(), 1);
  EXPECT_EQ(Instance_FindByID(a->id), a);

  a->deactivated = false;
  // Changed while the instance is out of the active list. On its return it is placed by the new
  // depth 5, behind b at 2; by its old depth of 1 it would have come first.
  a->depth = 5;
  Instance_ApplyActivationChanges(active, deactivated);
  EXPECT_EQ(Ids(active), (std::vector<int32_t>{b->id, a->id}));
  EXPECT_EQ(deactivated.Count(), 0);
  EXPECT_EQ(Object_Find(o)->OwnInstances().Count(), 2);
}

// ---- The instance-id map -------------------------------------------------------------

TEST_F(Instances, SharedIdsFindTheOlderAndRemoveOnlyTheOneAsked) {
  InstanceList list;
  CObjInstance* older = Make(list, -1, 0, 100050);
  CObjInstance* newer = Make(list, -1, 0, 100050);
  CObjInstance* neighbour = Make(list, -1, 0, 100050 + 512);
  EXPECT_EQ(Instance_FindByID(100050), older);
  delete newer;
  EXPECT_EQ(Instance_FindByID(100050), older);
  newer = Make(list, -1, 0, 100050);
  delete older;
  EXPECT_EQ(Instance_FindByID(100050), newer);
  EXPECT_EQ(Instance_FindByID(100050 + 512), neighbour);
  EXPECT_EQ(g_InstanceIdMap.Count(), 2);
  g_InstanceIdMap.Add(newer);  // already there
  EXPECT_EQ(g_InstanceIdMap.Count(), 2);
  EXPECT_EQ(Instance_FindByID(-4), nullptr);
}

// 7919 and 20011 share no factor, so the first 5000 ids are distinct yet scattered. With the extra
// holder 5001 instances exist; deleting the even positions 0 to 5000 removes 2501, both holders of
// the shared id among them, and leaves 2500.
TEST_F(Instances, TheMapGrowsAndKeepsEveryInstance) {
  InstanceList list;
  std::vector<CObjInstance*> made;
  for (int n = 0; n < 5000; ++n) made.push_back(Make(list, -1, 0, 100000 + (n * 7919) % 20011));
  made.push_back(Make(list, -1, 0, made[0]->id));  // a second holder of one id
  for (size_t n = 0; n < made.size(); n += 2) delete made[n];
  EXPECT_EQ(g_InstanceIdMap.Count(), 2500);
  for (size_t n = 1; n < made.size(); n += 2) EXPECT_EQ(Instance_FindByID(made[n]->id), made[n]);
  Instance_DestroyAll();
  EXPECT_EQ(g_InstanceIdMap.Count(), 0);
  EXPECT_EQ(list.Count(), 0);
  // A second call with nothing left must do no harm.
  Instance_DestroyAll();
  EXPECT_EQ(g_InstanceIdMap.Count(), 0);
}

}  // namespace

// ---- Walks while the lists change -----------------------------------------------------

namespace {

// What a visit does to the list being walked.
enum class Change {
  kNone,
  kInsert,           // a new instance at `depth`
  kRemoveCurrent,    // the visited instance leaves the list
  kRemoveNeighbour,  // the one after it in the walk's direction leaves
  kMoveCurrent,      // the visited instance goes to `depth`
  kInsertAndNest,    // a new instance at `depth`, then a whole walk of the list inside this one
};

// Steps are tied to the count of visits and not to an instance, so one that is met twice does not
// repeat its change.
struct WalkStep {
  int32_t at;  // the visit (counted from 0) that makes the change
  Change change;
  float depth = 0;
};

// A list given by its depths, the direction of the walk and the changes made on the way. With
// rising depths the ids 100001, 100002 and so on follow the list order.
struct WalkCase {
  const char* name;
  std::vector<float> depths;
  bool backwards;
  std::vector<WalkStep> steps;
};

// A walk along the links alone, reading the next instance before handing
// out the current one: what every walk must keep doing.
template <typename Visit>
void LinkedWalk(const InstanceList& list, bool backwards, Visit&& visit) {
  auto step = [&](CObjInstance* i) { return backwards ? i->Prev() : i->Next(); };
  CObjInstance* cur = backwards ? list.Last() : list.First();
  CObjInstance* next = cur ? step(cur) : nullptr;
  while (cur) {
    visit(cur);
    cur = next;
    // Read before the visit, so the visit may take the current instance out. This also fixes the
    // edge cases: something inserted right behind the current instance is missed, and a next
    // instance that was removed is still met, after which its cleared links end the walk.
    next = cur ? step(cur) : nullptr;
  }
}

}  // namespace

// Runs a case on a list built anew, once through the plain linked walk and once through the list's
// own iterators, with the same changes at the same visits. Equal id sequences mean that the
// iterators keep to the rules of the links.
class InstanceWalks : public Instances {
 protected:
  // The ids visited by the walk under test (or by the reference walk) with
  // the case's changes made at their visits.
  std::vector<int32_t> Visit(const WalkCase& c, bool reference) {
    // Restarted so that both runs hand out the same ids, including those of instances made during
    // the walk; otherwise the two sequences could not be compared.
    nextId_ = 100001;
    InstanceList list;
    std::vector<CObjInstance*> made;
    for (float d : c.depths) made.push_back(Make(list, -1, d));
    std::vector<int32_t> seen;
    int32_t visit = 0;
    auto onVisit = [&](CObjInstance* i) {
      seen.push_back(i->id);
      for (const WalkStep& s : c.steps) {
        if (s.at != visit) continue;
        switch (s.change) {
          case Change::kNone: break;
          case Change::kInsert: made.push_back(Make(list, -1, s.depth)); break;
          case Change::kRemoveCurrent: list.Remove(i); break;
          case Change::kRemoveNeighbour:
            if (CObjInstance* n = c.backwards ? i->Prev() : i->Next()) list.Remove(n);
            break;
          case Change::kMoveCurrent:
            i->depth = s.depth;
            // The instance is still linked here; Insert takes it out of its old place and puts it
            // where the new depth belongs.
            list.Insert(i);
            break;
          case Change::kInsertAndNest: {
            made.push_back(Make(list, -1, s.depth));
            int32_t inner = 0;
            // Walks the whole list while the outer walk is under way and just after an insertion.
            // It has to meet the new instance too, and the outer walk must then carry on as the
            // reference does.
            for (CObjInstance* j : list) inner += j != nullptr;
            EXPECT_EQ(inner, list.Count());
            break;
          }
        }
      }
      ++visit;
    };
    if (reference) {
      LinkedWalk(list, c.backwards, onVisit);
    } else if (c.backwards) {
      for (CObjInstance* i : list.Backwards()) onVisit(i);
    } else {
      for (CObjInstance* i : list) onVisit(i);
    }
    // Instances taken out of the list are still in made, so they are deleted here as well. This
    // has to happen before the next run, which uses the same ids again.
    for (CObjInstance* i : made) delete i;
    return seen;
  }
};

TEST_F(InstanceWalks, ChangesDuringAWalkMeetTheSameInstancesAsAWalkAlongTheLinks) {
  const std::vector<float> five = {0, 1, 2, 3, 4};
  // When the second of five moves to depth 3.5, the list becomes 1, 3, 4, 2, 5 (last digits of the
  // ids) and the walk meets 1, 2, 3, 4, 2, 5. When the third is removed during the second visit,
  // the walk meets 1, 2, 3 and stops, because the removed instance no longer leads anywhere.
  const WalkCase cases[] = {
      {"no change, forwards", five, false, {}},
      {"no change, backwards", five, true, {}},
      {"a new instance ahead of the walk is met", five, false, {{1, Change::kInsert, 3.5f}}},
      {"a new instance behind the walk is not", five, false, {{3, Change::kInsert, 0.5f}}},
      {"a new instance ahead, walking backwards", five, true, {{1, Change::kInsert, 0.5f}}},
      {"a new instance at the end, made at the last visit", five, false, {{4, Change::kInsert, 9}}},
      {"a new instance at the end, made earlier", five, false, {{0, Change::kInsert, 9}}},
      {"a new instance right after the current one is not met", five, false, {{1, Change::kInsert, 1}}},
      {"the current instance leaves", five, false, {{2, Change::kRemoveCurrent}}},
      {"the next instance leaves: met all the same, and the walk ends there", five, false,
       {{1, Change::kRemoveNeighbour}}},
      {"the next instance leaves, backwards", five, true, {{1, Change::kRemoveNeighbour}}},
      {"the current instance moves ahead and is met again", five, false, {{1, Change::kMoveCurrent, 3.5f}}},
      {"the current instance moves behind", five, false, {{3, Change::kMoveCurrent, -1}}},
      {"several changes, one after another", five, false,
       {{0, Change::kInsert, 2.5f}, {2, Change::kRemoveCurrent}, {3, Change::kInsert, 9}}},
      {"a walk inside the walk after a change", five, false,
       {{1, Change::kInsertAndNest, 3.5f}, {3, Change::kInsertAndNest, 0.5f}}},
      {"a walk inside the walk, backwards", five, true, {{1, Change::kInsertAndNest, 1.5f}}},
      {"one instance that leaves", {7}, false, {{0, Change::kRemoveCurrent}}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected ids come from the reference run, not from the table, so a new case needs only
    // its depths and steps.
    const std::vector<int32_t> expected = Visit(c, true);
    EXPECT_EQ(Visit(c, false), expected);
  }
}

// Walks the same list again after an insertion and a removal, so an order remembered from an
// earlier walk must not be used once the list has changed.
TEST_F(InstanceWalks, AWalkAfterChangesSeesTheListAsItIsNow) {
  InstanceList list;
  CObjInstance* a = Make(list, -1, 0);
  CObjInstance* b = Make(list, -1, 1);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{a->id, b->id}));
  CObjInstance* c = Make(list, -1, 0.5f);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{a->id, c->id, b->id}));
  list.Remove(a);
  std::vector<int32_t> back;
  for (CObjInstance* i : list.Backwards()) back.push_back(i->id);
  EXPECT_EQ(back, (std::vector<int32_t>{b->id, c->id}));
  // Deleted by hand, as it is no longer in the list and DeleteAll would not reach it.
  delete a;
  list.DeleteAll();
  EXPECT_TRUE(Ids(list).empty());
  for (CObjInstance* i : list.Backwards()) ADD_FAILURE() << "an empty list has nothing to walk, met " << i->id;
}

// An object's own instances, walked while instances of the object come,
// leave and come back; ids are 100001 on.
TEST_F(InstanceWalks, ObjectListsWalkedWhileTheyChange) {
  struct Case {
    const char* name;
    int32_t at;  // the visit that makes the change
    enum { kLeave, kLeaveNext, kNew, kRejoin } change;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"the current instance leaves", 1, Case::kLeave, {100001, 100002, 100003, 100004}},
      {"the next one leaves: met, and the walk ends with it", 1, Case::kLeaveNext, {100001, 100002, 100003}},
      {"a new instance joins at the end and is met", 1, Case::kNew, {100001, 100002, 100003, 100004, 100005}},
      {"a new instance made at the last visit is not", 3, Case::kNew, {100001, 100002, 100003, 100004}},
      {"the current instance leaves and joins again at the end", 0, Case::kRejoin,
       {100001, 100002, 100003, 100004, 100001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nextId_ = 100001;
    // A new object for each case, so its list holds just the instances this case makes.
    const int32_t object = AddObject();
    InstanceList room;
    std::vector<CObjInstance*> made;
    for (int n = 0; n < 4; ++n) made.push_back(Make(room, object, 0));
    std::vector<int32_t> seen;
    int32_t visit = 0;
    for (CObjInstance* i : Object_Find(object)->OwnInstances()) {
      seen.push_back(i->id);
      // Counts each visit, also those without a change. In the rejoin case the instance is met
      // again as visit 4, which no longer equals 0, so it does not leave and rejoin without end.
      if (visit++ != c.at) continue;
      switch (c.change) {
        case Case::kLeave: i->LeaveObjectLists(); break;
        case Case::kLeaveNext:
          // Finds the next instance by id: ids rise by one in joining order, so the one after
          // 100002 is 100003.
          for (CObjInstance* j : made)
            if (j->id == i->id + 1) j->LeaveObjectLists();
          break;
        case Case::kNew: made.push_back(Make(room, object, 0)); break;
        case Case::kRejoin:
          i->LeaveObjectLists();
          i->JoinObjectLists();
          break;
      }
    }
    EXPECT_EQ(seen, c.expected);
    for (CObjInstance* i : made) delete i;
  }
}

// The walk stops trusting its array once the list it walks is gone.
TEST_F(InstanceWalks, AListDestroyedDuringAWalkEndsWhereTheLinksEnd) {
  auto* list = new InstanceList;
  std::vector<CObjInstance*> made;
  for (int n = 0; n < 3; ++n) made.push_back(Make(*list, -1, float(n)));
  std::vector<int32_t> seen;
  // The range expression is evaluated once, at the start of the loop, so setting the pointer to
  // null inside the body does not affect the walk itself.
  for (CObjInstance* i : *list) {
    seen.push_back(i->id);
    // Only the first visit deletes the list. The second instance had already been read as the next
    // one and is still met; its links are cleared by then, so the third is not reached.
    if (list) {
      delete list;  // lets every instance go, links cleared
      list = nullptr;
    }
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{100001, 100002}));
  // The list does not own its instances, so they outlive it and are deleted here.
  for (CObjInstance* i : made) delete i;
}
