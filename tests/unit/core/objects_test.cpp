/*
 * Checks the object table from loading to clearing. The first half builds OBJT chunks from
 * fixture::Game, loads them and looks at the fields, the events and the errors for bad data. The
 * second half makes objects by hand and follows parent links, inherited handlers, instance lists,
 * deletion and compiling. Parent links and handler searches depend on Object_LinkParents, which
 * the tests call after they change a parent_index.
 */
#include "core/objects.h"

#include <gtest/gtest.h>

#include <cctype>

#include "core/event_dispatch.h"
#include "core/run_state.h"
#include "object_fixtures.h"
#include "runner/error_hooks.h"
#include "script/errors.h"

namespace {

using fixture::AddObject;
using fixture::Handler;

class ObjectLoad : public fixture::Loaded {};

TEST_F(ObjectLoad, RecordFieldsEventsAndEmptySlots) {
  fixture::Game g;
  g.objt = true;
  g.code_records = 4;
  fixture::Object a;
  a.name = "obj_player";
  a.sprite = 7;
  a.visible = false;
  a.solid = true;
  a.persistent = true;
  a.depth = -20;
  a.parent = 2;
  a.mask = 9;
  a.physics = true;
  a.sensor = true;
  a.shape = 2;
  a.group = -3;
  a.points = {{1.5f, 2.5f}, {-3, 4}};
  a.events = {{kEventStep, 0, fixture::Action{3}}, {kEventOther, 70, fixture::Action{1}}};
  fixture::Object parent;
  parent.name = "obj_base";
  // The empty slot in the middle still takes index 1, so the parent's index 2 refers to the third
  // entry.
  g.objects = {a, std::nullopt, parent};
  Load(g);

  ASSERT_EQ(Object_Count(), 3);
  EXPECT_FALSE(Object_Exists(1));
  // An empty slot and an index past the end give the same name.
  EXPECT_EQ(Object_GetName(1), "<undefined>");
  EXPECT_EQ(Object_GetName(3), "<undefined>");
  EXPECT_EQ(Object_FindByName("obj_base"), 2);
  EXPECT_EQ(Object_FindByName("obj_missing"), -1);

  CObject* o = Object_Find(0);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->index, 0);
  EXPECT_EQ(o->Name(), "obj_player");
  EXPECT_EQ(o->sprite_index, 7);
  // Visible was written as false, so its flag must be missing while the other two are set.
  EXPECT_EQ(o->flags, kObjectFlagSolid | kObjectFlagPersistent);
  EXPECT_EQ(o->depth, -20);
  EXPECT_EQ(o->parent_index, 2);
  // The parent stands in a later slot than the child, so the link can be made only once record 2
  // has been read.
  EXPECT_EQ(o->Parent(), Object_Find(2));
  EXPECT_EQ(o->mask_index, 9);
  EXPECT_TRUE(o->uses_physics);
  EXPECT_TRUE(o->physics_sensor);
  EXPECT_EQ(o->physics_shape, 2);
  EXPECT_EQ(o->physics_group, -3);
  EXPECT_FLOAT_EQ(o->density, 0.5f);
  EXPECT_FLOAT_EQ(o->restitution, 0.1f);
  EXPECT_FLOAT_EQ(o->linear_damping, 0.2f);
  EXPECT_FLOAT_EQ(o->angular_damping, 0.3f);
  EXPECT_FLOAT_EQ(o->friction, 0.4f);
  EXPECT_TRUE(o->physics_awake);
  EXPECT_FALSE(o->physics_kinematic);
  ASSERT_EQ(o->physics_points.size(), 2u);
  EXPECT_FLOAT_EQ(o->physics_points[1].x, -3);
  EXPECT_FLOAT_EQ(o->physics_points[1].y, 4);

  // Events read after the points: code from the code table, by index.
  ASSERT_TRUE(o->GetEvent(kEventStep, 0));
  EXPECT_EQ(o->GetEvent(kEventStep, 0)->Code()->Index(), 3);
  EXPECT_TRUE(o->GetEvent(kEventStep, 0)->SourceText().empty());
  // The count is the highest subtype plus one, here 70 + 1, and not the number of handlers.
  // Subtypes in between, such as 69, have no event.
  EXPECT_EQ(o->EventCount(kEventOther), 71);
  EXPECT_EQ(o->GetEvent(kEventOther, 70)->Code()->Index(), 1);
  EXPECT_FALSE(o->GetEvent(kEventOther, 69));
  EXPECT_EQ(Object_Find(2)->EventCount(kEventStep), 0);
}

// What one container version should load to. The record is always filled in the same way, so the
// differences come from the words that the version leaves out.
struct VersionCase {
  uint8_t version;
  bool physics;
  // The fixture writes 0.4 from version 9 on. Versions 6 and 8 carry no friction word and give
  // 0.2; version 5 has no physics block and gives 0.
  float friction;
  bool awake;
};

class ObjectVersions : public fixture::Loaded, public testing::WithParamInterface<VersionCase> {};

// The physics block arrives with version 6 and its last three words with
// version 9; the events follow wherever the record ends.
TEST_P(ObjectVersions, PhysicsBlockByVersion) {
  const VersionCase& c = GetParam();
  fixture::Game g;
  g.version = c.version;
  g.objt = true;
  fixture::Object o;
  o.physics = true;
  o.kinematic = true;
  o.points = {{1, 2}};
  // There is no code table in this game, so the action carries text.
  o.events = {{kEventCreate, 0, fixture::Action{0, "x = 1"}}};
  g.objects = {o};
  Load(g);
  CObject* obj = Object_Find(0);
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->uses_physics, c.physics);
  EXPECT_FLOAT_EQ(obj->friction, c.friction);
  EXPECT_EQ(obj->physics_awake, c.awake);
  EXPECT_EQ(obj->physics_kinematic, c.version >= 9);
  EXPECT_EQ(obj->physics_points.size(), c.physics ? 1u : 0u);
  ASSERT_TRUE(obj->GetEvent(kEventCreate, 0));
  // The event sits behind the physics block. Its text comes out right only if the reader took the
  // block to be as long as this version makes it.
  EXPECT_EQ(obj->GetEvent(kEventCreate, 0)->SourceText(), "x = 1");
}

// The versions stand on both sides of each change: 5 and 6 around the physics block, 8 and 9
// around its last three words.
INSTANTIATE_TEST_SUITE_P(Table, ObjectVersions,
                         testing::Values(VersionCase{5, false, 0.0f, false}, VersionCase{6, true, 0.2f, true},
                                         VersionCase{8, true, 0.2f, true}, VersionCase{9, true, 0.4f, true},
                                         VersionCase{13, true, 0.4f, true}));

// 0x80000003 loses its top bit and loads as 3. 0xFFFFFFFF and 0x90000001 also have the top bit set
// but keep their whole value, and 5 is plain.
TEST_F(ObjectLoad, SpriteWordMarkBit) {
  struct Case {
    uint32_t word;
    int32_t sprite;
  };
  for (const Case c : {Case{0xFFFFFFFFu, -1}, Case{0x90000001u, int32_t(0x90000001u)}, Case{5, 5},
                       Case{0x80000003u, 3}}) {
    fixture::Game g;
    g.objt = true;
    fixture::Object o;
    o.sprite = c.word;
    g.objects = {o};
    Load(g);
    // Each load replaces the table, so index 0 is the object of this round.
    EXPECT_EQ(Object_Find(0)->sprite_index, c.sprite) << std::hex << c.word;
  }
  // The marked word 0x80000003 comes last in the loop, so this holds even if a load starts the
  // mark afresh.
  EXPECT_TRUE(Object_SpriteMarkSeen());
}

TEST_F(ObjectLoad, EventWithoutActionsHasNoCodeAndRepeatedSubtypeKeepsTheLater) {
  fixture::Game g;
  g.objt = true;
  g.code_records = 3;
  fixture::Object o;
  o.events = {{kEventAlarm, 4, std::nullopt}, {kEventDraw, 0, fixture::Action{1}}, {kEventDraw, 0, fixture::Action{2}}};
  g.objects = {o};
  Load(g);
  CObject* obj = Object_Find(0);
  // The alarm entry has no action, yet its subtype 4 still counts, giving 4 + 1. Only the look-ups
  // come back empty.
  EXPECT_EQ(obj->EventCount(kEventAlarm), 5);
  EXPECT_FALSE(obj->GetEvent(kEventAlarm, 4));
  EXPECT_FALSE(Object_HasEventInherited(0, kEventAlarm, 4));
  EXPECT_EQ(obj->GetEvent(kEventDraw, 0)->Code()->Index(), 2);
}

// One way to break a good game. The function pointer takes lambdas without captures, so a case
// works only on the game it is handed.
struct BadCase {
  const char* what;
  void (*spoil)(fixture::Game&);
  // A part of the expected message; the test searches for it and does not compare the whole text.
  const char* message;
};

class ObjectBadData : public fixture::Loaded, public testing::WithParamInterface<BadCase> {};

TEST_P(ObjectBadData, RefusedWithoutAnyObjectLeft) {
  fixture::Game g;
  g.objt = true;
  g.code_records = 2;
  fixture::Object first;
  first.name = "first";
  fixture::Object second;
  second.name = "second";
  second.events = {{kEventStep, 0, fixture::Action{1}}};
  // In most cases the second object is the broken one. The first has then been read without
  // trouble, and the count of 0 below shows that it is not kept either.
  g.objects = {first, second};
  GetParam().spoil(g);
  std::string error = LoadError(g);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  EXPECT_EQ(Object_Count(), 0);
}

// Several values are the first ones outside a limit: code index 2 in a table of 2, collision
// subtype 100000 after 99999. The two huge counts would wrap in 32 bits: 0x20000000 points of 8
// bytes and 0x40000000 pointers of 4 bytes both come to 2^32, which would look like 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectBadData,
    testing::Values(
        BadCase{"thirteen types", [](fixture::Game& g) { g.objects[1]->type_count = 13; }, "13 event types"},
        BadCase{"huge subtype",
                [](fixture::Game& g) { g.objects[1]->events[0] = {kEventOther, 0x7FFFFFFF, fixture::Action{0}}; },
                "subtype 2147483647, outside 0..255"},
        BadCase{"negative subtype",
                [](fixture::Game& g) { g.objects[1]->events[0] = {kEventKeyPress, -1, fixture::Action{0}}; },
                "subtype -1"},
        BadCase{"collision beyond object indices",
                [](fixture::Game& g) { g.objects[1]->events[0] = {kEventCollision, 100000, fixture::Action{0}}; },
                "outside 0..99999"},
        BadCase{"code index past the table", [](fixture::Game& g) { g.objects[1]->events[0].action->code = 2; },
                "names code entry 2, but the code table has 2 entries"},
        BadCase{"negative code index", [](fixture::Game& g) { g.objects[1]->events[0].action->code = -1; },
                "names code entry -1"},
        BadCase{"physics points past the end", [](fixture::Game& g) { g.objects[1]->point_count = 0x20000000; },
                "physics points run past the end"},
        BadCase{"event list count past the end", [](fixture::Game& g) { g.objects[1]->list_count = 0x40000000; },
                "more than the container holds"},
        BadCase{"shared record with many events",
                [](fixture::Game& g) {
                  g.objects.resize(1);
                  // 300 events read through 4000 slots would make 1,200,000 events from a small
                  // container. The loader has to refuse the repeated record instead of reading it
                  // for each slot.
                  for (int32_t s = 0; s < 300; ++s) g.objects[0]->events.push_back({kEventCollision, s, fixture::Action{0}});
                  g.shared_object_slots = 4000;
                },
                "overlap"}),
    [](const testing::TestParamInfo<BadCase>& info) {
      // gtest accepts only letters, digits and underscores in these names, so "thirteen types"
      // becomes "thirteen_types". Two descriptions must not end up the same.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(ObjectLoad, ObjectNamesOfTheRecordsInTheMessage) {
  fixture::Game g;
  g.objt = true;
  fixture::Object o;
  o.type_count = 99;
  g.objects = {std::nullopt, o};
  // rfind with position 0 tests for a prefix. The object number is the slot index, so the empty
  // slot 0 counts and the bad record is object 1.
  EXPECT_EQ(LoadError(g).rfind("OBJT object 1 at 0x", 0), 0u);
}

// ---- The parent relation ------------------------------------------------------

class ObjectTable : public fixture::Loaded {};

TEST_F(ObjectTable, ParentsAncestorsAndBrokenRelations) {
  const int32_t root = AddObject();
  const int32_t mid = AddObject(root);
  const int32_t leaf = AddObject(mid);
  // Two kinds of missing parent: 100000 is past the highest object index, 999 is a possible index
  // with no object behind it. Both leave the object without a parent.
  const int32_t outside = AddObject(100000);
  const int32_t missing = AddObject(999);
  EXPECT_EQ(Object_Find(leaf)->Parent(), Object_Find(mid));
  EXPECT_TRUE(Object_Find(leaf)->HasAncestor(root));
  EXPECT_TRUE(Object_Find(leaf)->HasAncestor(mid));
  // An object is not its own ancestor.
  EXPECT_FALSE(Object_Find(leaf)->HasAncestor(leaf));
  EXPECT_FALSE(Object_Find(root)->HasAncestor(leaf));
  EXPECT_FALSE(Object_Find(outside)->Parent());
  EXPECT_FALSE(Object_Find(missing)->Parent());
}

TEST_F(ObjectTable, ParentLoopsAreCutWhereTheyClose) {
  const int32_t a = AddObject();
  const int32_t b = AddObject(a);
  const int32_t self = AddObject();
  // Neither loop can be made through AddObject, since the index of b is not known when a is added.
  // So the fields are set here and linked again.
  Object_Find(a)->parent_index = b;  // a <-> b
  Object_Find(self)->parent_index = self;
  Object_LinkParents();
  // a comes first in index order, so b's link back to a closes the loop.
  EXPECT_EQ(Object_Find(a)->Parent(), Object_Find(b));
  EXPECT_FALSE(Object_Find(b)->Parent());
  EXPECT_FALSE(Object_Find(self)->Parent());
  EXPECT_FALSE(Object_Find(self)->HasAncestor(self));
  EXPECT_FALSE(Object_Find(a)->HasAncestor(a));
  // Look-ups along the cut chain end.
  Handler(Object_Find(b), kEventStep, 0);
  // The link from a to b is kept, so a still inherits from b.
  EXPECT_TRUE(Object_FindEventInherited(a, kEventStep, 0));
  // A search without a match walks the chain to its end, and would not return if self were still
  // linked to itself.
  EXPECT_FALSE(Object_FindEventInherited(self, kEventStep, 1));
}

TEST_F(ObjectTable, InheritedHandlersAndTheCollisionRule) {
  const int32_t grand = AddObject();
  const int32_t parent = AddObject(grand);
  const int32_t child = AddObject(parent);
  const int32_t a = AddObject();
  const int32_t aChild = AddObject(a);
  CEvent* step = Handler(Object_Find(parent), kEventStep, 0);
  CEvent* forGrand = Handler(Object_Find(a), kEventCollision, grand);
  CEvent* forParent = Handler(Object_Find(a), kEventCollision, parent);

  // -7 is no object index, so a result that was not written would show.
  int32_t found = -7;
  EXPECT_EQ(Object_FindEventInherited(child, kEventStep, 0, &found), step);
  EXPECT_EQ(found, parent);
  EXPECT_FALSE(Object_FindEventInherited(child, kEventStep, 1, &found));
  // When nothing is found, the result is the object that was asked about, not the earlier value.
  EXPECT_EQ(found, child);
  EXPECT_TRUE(Object_HasEventInherited(child, kEventStep, 0));
  EXPECT_FALSE(Object_FindEventInherited(999, kEventStep, 0));

  // The nearest ancestor of the other object wins, searched through the
  // whole chain of the object with the handler.
  EXPECT_EQ(Object_FindEventInherited(aChild, kEventCollision, child, &found), forParent);
  EXPECT_EQ(found, a);
  EXPECT_EQ(Object_FindEventInherited(a, kEventCollision, parent), forParent);
  EXPECT_EQ(Object_FindEventInherited(a, kEventCollision, grand), forGrand);
  // No collision rule for the plain question.
  EXPECT_FALSE(Object_HasEventInherited(a, kEventCollision, child));
  // The handler belongs to a. Asking from the other side finds nothing.
  EXPECT_FALSE(Object_FindEventInherited(child, kEventCollision, a));
}

// The handler an object remembers for an event answers as the search
// through the chain does after every change that can alter it, the first
// look-up having been made before the change.
TEST_F(ObjectTable, RememberedHandlersFollowEveryChange) {
  struct Case {
    const char* name;
    // The change; the ids are the objects grand <- parent <- child and other.
    void (*change)(int32_t grand, int32_t parent, int32_t child, int32_t other);
  };
  const Case cases[] = {
      {"nothing changes", [](int32_t, int32_t, int32_t, int32_t) {}},
      {"the child gets a handler of its own",
       [](int32_t, int32_t, int32_t child, int32_t) { Handler(Object_Find(child), kEventStep, 0); }},
      {"the parent's handler loses its code",
       [](int32_t, int32_t parent, int32_t, int32_t) {
         // AddEvent hands back the event that is already there for this subtype, so this strips
         // the code from the existing handler.
         Object_Find(parent)->AddEvent(kEventStep, 0)->SetCode(nullptr);
       }},
      {"an empty event is added where the handler was looked for",
       [](int32_t, int32_t, int32_t child, int32_t) { Object_Find(child)->AddEvent(kEventStep, 0); }},
      {"the child is moved under the other object",
       [](int32_t, int32_t, int32_t child, int32_t other) {
         // The new index takes effect through Object_LinkParents, which is also the point where
         // remembered answers can go stale.
         Object_Find(child)->parent_index = other;
         Object_LinkParents();
       }},
      {"the child loses its parent",
       [](int32_t, int32_t, int32_t child, int32_t) {
         Object_Find(child)->parent_index = -1;
         Object_LinkParents();
       }},
      {"the parent is deleted",
       [](int32_t, int32_t parent, int32_t, int32_t) { Object_Delete(parent); }},
      {"the grandparent gets the draw handler",
       [](int32_t grand, int32_t, int32_t, int32_t) { Handler(Object_Find(grand), kEventDraw, 0); }},
      {"a collision handler for the parent's ancestor",
       [](int32_t grand, int32_t, int32_t, int32_t other) { Handler(Object_Find(other), kEventCollision, grand); }},
  };
  struct Ask {
    int type;
    int32_t subtype;  // -1: a collision with the child
  };
  // These cover an event handled at the start by the parent, one handled by the other object, a
  // draw event that only one change adds, a second draw subtype, and a collision.
  const Ask asks[] = {{kEventStep, 0}, {kEventStep, 1}, {kEventDraw, 0}, {kEventDraw, 64}, {kEventCollision, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t grand = AddObject();
    const int32_t parent = AddObject(grand);
    const int32_t child = AddObject(parent);
    const int32_t other = AddObject();
    Handler(Object_Find(parent), kEventStep, 0);
    Handler(Object_Find(other), kEventStep, 1);
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      for (int32_t object : {grand, parent, child, other}) {
        CObject* o = Object_Find(object);
        // One of the changes deletes the parent, so a former id may have no object.
        if (!o) continue;
        for (const Ask& a : asks) {
          const int32_t subtype = a.subtype < 0 ? child : a.subtype;
          // The three start values differ, so results that were left unwritten cannot match by
          // chance.
          int32_t wantFound = -1, gotFound = -2, dispatchFound = -3;
          // The search through the chain is the reference. The remembered answer and
          // Object_FindEvent must agree with it, both on the handler and on the object that has
          // it.
          CEvent* want = Object_FindEventInherited(object, a.type, subtype, &wantFound);
          EXPECT_EQ(o->FindHandler(a.type, subtype, &gotFound), want) << object << " " << a.type << " " << subtype;
          EXPECT_EQ(gotFound, wantFound);
          EXPECT_EQ(Object_FindEvent(object, a.type, subtype, &dispatchFound), want);
          EXPECT_EQ(dispatchFound, wantFound);
        }
      }
    };
    check("before");
    c.change(grand, parent, child, other);
    check("after");
    // Empties the table so that the next case starts with fresh objects and nothing remembered
    // from this one.
    Object_Clear();
  }
}

TEST_F(ObjectTable, InstancesJoinTheirObjectAndEveryAncestor) {
  const int32_t root = AddObject();
  const int32_t mid = AddObject(root);
  const int32_t leaf = AddObject(mid);
  CObjInstance rootInstance(0, 0, 100001, root, true);
  // Held by pointer so that the test can destroy it while the objects are still there.
  auto leafInstance = std::make_unique<CObjInstance>(0, 0, 100002, leaf, true);
  EXPECT_EQ(Object_Find(root)->OwnInstances().Count(), 1);
  // The root's own instance plus the leaf's. OwnInstances leaves out the leaf's, and mid, with no
  // instance of its own, still has the leaf's in AllInstances.
  EXPECT_EQ(Object_Find(root)->AllInstances().Count(), 2);
  EXPECT_EQ(Object_Find(mid)->OwnInstances().Count(), 0);
  EXPECT_EQ(Object_Find(mid)->AllInstances().First(), leafInstance.get());
  EXPECT_EQ(Object_Find(leaf)->OwnInstances().First(), leafInstance.get());

  // Joining again never lists the instance twice.
  Object_Find(leaf)->AddInstance(leafInstance.get());
  EXPECT_EQ(Object_Find(root)->AllInstances().Count(), 2);

  // The relation changes under the instance; leaving still takes it out of
  // exactly the lists it joined.
  Object_Find(leaf)->parent_index = -1;
  // Now leaf's chain no longer leads to mid and root. Leaving by the present chain would miss
  // their lists, so the lists that were joined have to be known in another way.
  Object_LinkParents();
  Object_Find(leaf)->RemoveInstance(leafInstance.get());
  EXPECT_EQ(Object_Find(root)->AllInstances().Count(), 1);
  EXPECT_EQ(Object_Find(mid)->AllInstances().Count(), 0);
  EXPECT_EQ(Object_Find(leaf)->OwnInstances().Count(), 0);
  Object_Find(leaf)->AddInstance(leafInstance.get());
  // Destroying the instance takes it out of its lists. It had joined again after the parent was
  // removed, so only the leaf's lists are concerned.
  leafInstance.reset();
  EXPECT_EQ(Object_Find(leaf)->AllInstances().Count(), 0);
  EXPECT_EQ(Object_Find(root)->AllInstances().First(), &rootInstance);
}

TEST_F(ObjectTable, AddDeleteAndTableOrder) {
  // 600 objects go past 512, so the last 88 share a remainder with a lower index. Index 513 has
  // remainder 1 and so sorts ahead of index 2.
  for (int i = 0; i < 600; ++i) AddObject();
  EXPECT_EQ(Object_GetName(599), "__newobject599");
  Object_Find(2)->SetName("dup");
  Object_Find(513)->SetName("dup");
  // Table order goes by index modulo 512 first: 513 comes before 2.
  EXPECT_EQ(Object_FindByName("dup"), 513);

  const int32_t parent = 3, child = 4;
  Object_Find(child)->parent_index = parent;
  Object_LinkParents();
  auto orphan = std::make_unique<CObjInstance>(0, 0, 100001, parent, true);
  CObjInstance childInstance(0, 0, 100002, child, true);
  EXPECT_TRUE(Object_Delete(parent));
  EXPECT_FALSE(Object_Delete(parent));
  EXPECT_FALSE(Object_Exists(parent));
  // Object_Count gives the size of the table, not the number of living objects, so deleting leaves
  // it at 600.
  EXPECT_EQ(Object_Count(), 600);
  EXPECT_FALSE(Object_Find(child)->Parent());
  // Deleting the definition clears the instance's pointer but leaves its index, so code that uses
  // the pointer has to expect null.
  EXPECT_EQ(orphan->object, nullptr);
  EXPECT_EQ(orphan->object_index, parent);
  orphan.reset();  // must not reach the deleted definition
  EXPECT_EQ(Object_Find(child)->AllInstances().Count(), 1);
  // The new object goes to the end; the free slot 3 is not used again.
  EXPECT_EQ(Object_Add(), 600);
}

TEST_F(ObjectTable, PrepareCompilesTextCodeUnderItsEventName) {
  // Static because the compiler hook takes a lambda without captures. It outlives the test, hence
  // the clear before use.
  static std::vector<std::string> names;
  names.clear();
  // Stands in for the compiler: it notes the name it is given and reports failure only for the
  // step event of the object named bad.
  Event_SetCompiler([](CCode*, const std::string& name) {
    names.push_back(name);
    return name != "Object.bad.Step.0";
  });
  const int32_t good = AddObject();
  Object_Find(good)->SetName("good");
  Object_Find(good)->AddEvent(kEventCreate, 0)->SetCode(std::make_unique<CCode>("x = 1", false), "x = 1");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Object_Prepare());
  // The whole output is compared, including the object count, so this call has to come before the
  // second object is added.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Preparing 1 objects:\n\tObjects 0: good\n");
  EXPECT_EQ(names, std::vector<std::string>{"Object.good.Create.0"});

  const bool showErrors = g_ShowErrors;
  g_ShowErrors = false;
  Runner_InstallErrorHooks();  // the header names the object
  const int32_t bad = AddObject();
  Object_Find(bad)->SetName("bad");
  Object_Find(bad)->AddEvent(kEventStep, 0)->SetCode(std::make_unique<CCode>("x =", false), "x =");
  testing::internal::CaptureStdout();
  // One failed event makes the whole preparation fail. The error text is checked further down.
  EXPECT_FALSE(Object_Prepare());
  testing::internal::GetCapturedStdout();
  EXPECT_NE(Error_LastText().find("COMPILATION ERROR in code action\n"), std::string::npos);
  EXPECT_NE(Error_LastText().find("for object bad"), std::string::npos);
  // The flag, the hooks, the last error, g_Run and the compiler are global. They are put back here
  // so that later tests in the same process do not see them changed.
  g_ShowErrors = showErrors;
  Runner_RemoveErrorHooks();
  Error_ResetForTests();
  g_Run.new_room = kNewRoomNone;
  Event_SetCompiler(nullptr);
}

}  // namespace
