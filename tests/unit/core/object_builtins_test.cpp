// The object and timeline families of the resource group: definitions read
// and changed by index, the parent relation kept free of cycles, indices
// never reused for a new object, and timelines changed moment by moment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object_lists.h"
#include "object_fixtures.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "unit/script/builtins_call.h"

namespace object_builtins_test {

// A call's result and what it reported.
struct Said {
  // Freed together with the Said, so the helpers below hand out a double, a string or the report,
  // not the value itself.
  ScriptValue result;
  std::string report;
  ~Said() { ScriptValue_Free(&result); }
  double Real() const { return result.Real(); }
  std::string Text() const { return result.Text(); }
};

// Runs a function by its registered name and fills out in place. It returns void because ASSERT_GE
// can only leave a void function; after an unknown name out keeps what it held.
void CallInto(Said& out, const char* name, std::initializer_list<CallArg> args) {
  const int index = FunctionRegistry_Find(name);
  ASSERT_GE(index, 0) << name;
  std::vector<ScriptValue> values(args.size());
  size_t i = 0;
  for (const CallArg& a : args) ScriptValue_Copy(&values[i++], &a.value);
  // A marker the function has to overwrite. Tests that still read -12345 know the call left its
  // result alone, which a plain 0 or -1 could not show.
  out.result = ScriptValue::FromReal(-12345);
  // Cleared first, so an error from an earlier call is not taken for this one's.
  Error_ClearOccurred();
  // What the call prints is captured and dropped; the report comes from the error state instead.
  testing::internal::CaptureStdout();
  FunctionRegistry_Call(index, nullptr, nullptr, &out.result, int(values.size()), values.data());
  testing::internal::GetCapturedStdout();
  if (Error_Occurred()) out.report = Error_LastText();
  // The argument copies belong to this function and are freed here, while the result lives on in
  // out.
  for (ScriptValue& v : values) ScriptValue_Free(&v);
}

// Also demands silence: any report fails the test. Setters are called through it for that check
// alone, and calls expected to complain go through Report or CallInto.
double Real(const char* name, std::initializer_list<CallArg> args = {}) {
  Said s;
  CallInto(s, name, args);
  EXPECT_EQ(s.report, "") << name;
  return s.Real();
}
// Unlike Real, this does not look at the report.
std::string Text(const char* name, std::initializer_list<CallArg> args = {}) {
  Said s;
  CallInto(s, name, args);
  return s.Text();
}
// The report of a call (empty for none).
std::string Report(const char* name, std::initializer_list<CallArg> args = {}) {
  Said s;
  CallInto(s, name, args);
  return s.report;
}
bool Says(const std::string& report, const char* text) { return report.find(text) != std::string::npos; }

class ObjectBuiltins : public fixture::Loaded {
 protected:
  // CallInto finds functions by name, so both families are registered before a test body runs.
  void SetUp() override {
    fixture::Loaded::SetUp();
    Object_RegisterResourceFunctions();
    TimeLine_RegisterResourceFunctions();
  }
};

// Indices 0 to 4 exist. Object 2 gets a distinct value for nearly every getter, and object 4 only
// a name, so it still shows the defaults.
TEST_F(ObjectBuiltins, GettersOfAnObjectAndOfNone) {
  for (int i = 0; i < 5; ++i) fixture::AddObject();
  CObject* o = Object_Find(2);
  o->sprite_index = 7;
  o->mask_index = 8;
  o->depth = -40;
  // Assigned whole, which also drops the visible flag; hence object_get_visible expects 0 for
  // object 2 and 1 for an untouched object.
  o->flags = kObjectFlagSolid | kObjectFlagPersistent;
  o->uses_physics = true;
  Object_Find(4)->SetName("obj_four");
  const struct {
    const char* name;
    double of2, ofDefault;
  } getters[] = {
      {"object_get_sprite", 7, -1},    {"object_get_mask", 8, -1},   {"object_get_depth", -40, 0},
      {"object_get_parent", -1, -1},   {"object_get_solid", 1, 0},   {"object_get_visible", 0, 1},
      {"object_get_persistent", 1, 0}, {"object_get_physics", 1, 0}, {"object_exists", 1, 1},
  };
  for (const auto& g : getters) {
    // 2.5 reads as 2 and 1.5 as 2: halves go to the even neighbour.
    EXPECT_EQ(Real(g.name, {2.5}), g.of2) << g.name;
    EXPECT_EQ(Real(g.name, {1.5}), g.of2) << g.name;
    // 3.5 goes to the even 4, not to 3.
    EXPECT_EQ(Real(g.name, {3.5}), g.ofDefault) << g.name;
    // A missing object gives -1 even from the yes-or-no getters, so a caller can tell it from 0;
    // only object_exists answers 0.
    const double none = std::string(g.name) == "object_exists" ? 0 : -1;
    for (double missing : {-1.0, 5.0, 99999.0, 1e10})
      EXPECT_EQ(Real(g.name, {missing}), none) << g.name << " " << missing;
  }
  EXPECT_EQ(Text("object_name", {3.5}), "obj_four");
  EXPECT_EQ(Text("object_get_name", {0}), "__newobject0");
  EXPECT_EQ(Text("object_get_name", {5}), "<undefined>");
  // -0.6 rounds to -1, which is no object; cutting off the fraction would have found object 0.
  EXPECT_EQ(Text("object_name", {-0.6}), "<undefined>");
}

// The setters convert differently. Sprite and mask round halves to even (3.5 to 4, 2.5 to 2),
// depth drops the fraction (-2.7 to -2, 9.9 to 9), and a flag is on from 0.5 upwards, so 0.49 is
// off.
TEST_F(ObjectBuiltins, SettersChangeTheDefinitionOnly) {
  const int32_t a = fixture::AddObject();
  Real("object_set_sprite", {a, 3.5});
  Real("object_set_mask", {a, 2.5});
  Real("object_set_depth", {a, -2.7});
  Real("object_set_solid", {a, 0.5});
  Real("object_set_visible", {a, 0.49});
  Real("object_set_persistent", {a, 1});
  const CObject* o = Object_Find(a);
  EXPECT_EQ(o->sprite_index, 4);
  EXPECT_EQ(o->mask_index, 2);
  EXPECT_EQ(o->depth, -2);
  // The whole word is compared, so the visible flag a new object starts with must be gone as well.
  EXPECT_EQ(o->flags, kObjectFlagSolid | kObjectFlagPersistent);
  Real("object_set_depth", {a, 9.9});
  EXPECT_EQ(o->depth, 9);
  // A missing object: nothing happens and nothing is said.
  for (const char* setter : {"object_set_sprite", "object_set_depth", "object_set_solid", "object_set_parent"})
    EXPECT_EQ(Report(setter, {a + 1, 1}), "") << setter;
}

// The chain is c under b under a, with d on its own. object_is_ancestor takes the object first and
// the supposed ancestor second; an object is not its own ancestor, and a missing object gives -1.
TEST_F(ObjectBuiltins, TheParentRelationNeverClosesACycle) {
  const int32_t a = fixture::AddObject();
  const int32_t b = fixture::AddObject(a);
  const int32_t c = fixture::AddObject(b);
  const int32_t d = fixture::AddObject();
  EXPECT_EQ(Real("object_is_ancestor", {c, a}), 1);
  EXPECT_EQ(Real("object_is_ancestor", {c, b}), 1);
  EXPECT_EQ(Real("object_is_ancestor", {a, c}), 0);
  EXPECT_EQ(Real("object_is_ancestor", {d, d}), 0);
  EXPECT_EQ(Real("object_is_ancestor", {99, a}), -1);

  const struct {
    int32_t object;
    double parent;
    const char* says;
  } refused[] = {
      {a, double(a), "Creating a cycle in the parent relation."},
      {a, double(c), "Creating a cycle in the parent relation."},
      {b, double(c), "Creating a cycle in the parent relation."},
      {a, 99, "Setting a non-existing parent."},
      {a, 4.9, "Setting a non-existing parent."},
  };
  // The links are checked after each refusal, so a rejected parent must leave no partial change
  // behind.
  for (const auto& r : refused) {
    EXPECT_TRUE(Says(Report("object_set_parent", {r.object, r.parent}), r.says)) << r.object << " " << r.parent;
    EXPECT_EQ(Object_Find(a)->parent_index, -1);
    EXPECT_EQ(Object_Find(b)->parent_index, a);
    EXPECT_EQ(Object_Find(c)->parent_index, b);
  }
  // Truncated: 3.9 names d; a negative parent takes the parent away.
  Real("object_set_parent", {a, 3.9});
  EXPECT_EQ(Real("object_get_parent", {a}), d);
  // Moving a under d carries its descendants along: c now reaches d through b and a.
  EXPECT_EQ(Real("object_is_ancestor", {c, d}), 1);
  Real("object_set_parent", {b, -1.5});
  EXPECT_EQ(Real("object_get_parent", {b}), -1);
  // Any negative tried here is stored as -1, so -7 does not read back as -7.
  Real("object_set_parent", {b, -7});
  EXPECT_EQ(Real("object_get_parent", {b}), -1);
  // c still hangs under b, but b no longer leads to a.
  EXPECT_EQ(Real("object_is_ancestor", {c, a}), 0);
}

// Each of the 300 objects is the child of the one before, so the check has to follow 299 links
// from the last to the first to see the cycle.
TEST_F(ObjectBuiltins, ALongChainRefusesToCloseOnItself) {
  std::vector<int32_t> chain{fixture::AddObject()};
  for (int i = 1; i < 300; ++i) chain.push_back(fixture::AddObject(chain.back()));
  EXPECT_TRUE(
      Says(Report("object_set_parent", {chain.front(), chain.back()}), "Creating a cycle in the parent relation."));
  EXPECT_EQ(Object_Find(chain.front())->parent_index, -1);
  EXPECT_EQ(Real("object_is_ancestor", {chain.back(), chain.front()}), 1);
  // A loop written into the definitions is cut where it closes.
  Object_Find(chain.front())->parent_index = chain.back();
  // The line above writes parent_index directly and so passes by the check in object_set_parent;
  // relinking has to deal with the loop.
  Object_LinkParents();
  // No object 12345 exists, so the walk cannot stop at a match. It must run out of parents by
  // itself, or this call would never return.
  EXPECT_EQ(Real("object_is_ancestor", {chain.front(), 12345}), 0);
}

// The child has no handler of its own and is listed only through its parent. The lists are built
// once by hand; after that object_set_parent alone must keep them current, both when linking and
// when unlinking.
TEST_F(ObjectBuiltins, ANewParentReachesTheEventLists) {
  const int32_t parent = fixture::AddObject();
  fixture::Handler(Object_Find(parent), kEventStep, 0);
  const int32_t child = fixture::AddObject();
  ObjectLists_Build();
  // Fetches the list anew on each call and copies it, so no comparison relies on an older span.
  auto listed = [] {
    auto span = ObjectLists_Get(kEventStep, 0);
    return std::vector<int32_t>(span.begin(), span.end());
  };
  EXPECT_EQ(listed(), std::vector<int32_t>{parent});
  Real("object_set_parent", {child, parent});
  EXPECT_EQ(listed(), (std::vector<int32_t>{parent, child}));
  Real("object_set_parent", {child, -1});
  EXPECT_EQ(listed(), std::vector<int32_t>{parent});
}

// A list a dispatcher walks stays readable when an event's code rebuilds the
// lists and they outgrow it.
TEST_F(ObjectBuiltins, ListsOutgrownByARebuildStayReadable) {
  const int32_t parent = fixture::AddObject();
  fixture::Handler(Object_Find(parent), kEventStep, 0);
  ObjectLists_Build();
  // Kept as a view, not copied, because the read after the second build has to go through the old
  // storage.
  const auto walked = ObjectLists_Get(kEventStep, 0);
  for (int i = 0; i < 200; ++i) fixture::AddObject(parent);
  ObjectLists_Build();
  EXPECT_EQ(walked[0], parent);
  // The parent and its 200 children, which inherit the step handler.
  EXPECT_EQ(ObjectLists_Get(kEventStep, 0).size(), 201u);
}

TEST_F(ObjectBuiltins, AddedObjectsNeverTakeALiveIndex) {
  EXPECT_EQ(Real("object_add"), 0);
  EXPECT_EQ(Real("object_add"), 1);
  EXPECT_EQ(Real("object_add"), 2);
  // Marks object 1, so the check after the next add can show that it was not replaced.
  Real("object_set_depth", {1, 50});
  EXPECT_EQ(Real("object_delete", {0}), 1);
  EXPECT_EQ(Real("object_exists", {0}), 0);
  // Two objects are left, but index 2 is taken: the next one is 3.
  EXPECT_EQ(Real("object_add"), 3);
  EXPECT_EQ(Text("object_get_name", {3}), "__newobject3");
  EXPECT_EQ(Real("object_get_depth", {1}), 50);
  EXPECT_EQ(Text("object_get_name", {2}), "__newobject2");
  Said missing;
  // Called directly because both the report and the untouched result are checked, and Real would
  // fail on the report.
  CallInto(missing, "object_delete", {0});
  EXPECT_TRUE(Says(missing.report, "Trying to delete non-existing object."));
  EXPECT_EQ(missing.Real(), -12345) << "the result is left alone";
}

TEST_F(ObjectBuiltins, TimelinesAreNeverAddedAndDeletedOnesKeepTheirSlot) {
  fixture::Game g;
  g.tmln = true;
  g.code_records = 3;
  fixture::TimeLine a("tl_a"), b("tl_b");
  a.moments = {{10, fixture::Action{0}}, {20, fixture::Action{1}}};
  g.timelines = {a, b};
  Load(g);
  EXPECT_EQ(Real("timeline_add"), -1);
  EXPECT_EQ(TimeLine_Count(), 2);
  EXPECT_EQ(Text("timeline_name", {0.5}), "tl_a");
  // 1.5 rounds to 2, one past the last timeline, while 0.5 above rounds to 0.
  EXPECT_EQ(Text("timeline_get_name", {1.5}), "<undefined>");
  EXPECT_EQ(Real("timeline_exists", {1}), 1);
  EXPECT_EQ(Real("timeline_exists", {2}), 0);

  Said missing;
  CallInto(missing, "timeline_delete", {5});
  EXPECT_TRUE(Says(missing.report, "Trying to delete non-existing timeline."));
  EXPECT_EQ(missing.Real(), -12345);
  EXPECT_EQ(Real("timeline_delete", {0}), 1);
  EXPECT_EQ(Real("timeline_exists", {0}), 0);
  EXPECT_EQ(Text("timeline_name", {0}), "<undefined>");
  // The count includes the emptied slot, so tl_b keeps index 1 after timeline 0 is gone.
  EXPECT_EQ(TimeLine_Count(), 2);
  EXPECT_EQ(Text("timeline_name", {1}), "tl_b");
  EXPECT_EQ(Real("timeline_add"), -1);
}

TEST_F(ObjectBuiltins, MomentsClearedAndMadeToCallScripts) {
  fixture::Game g;
  g.tmln = true;
  g.code_records = 3;
  fixture::TimeLine a("tl_a");
  a.moments = {{10, fixture::Action{0}}, {20, fixture::Action{1}}};
  g.timelines = {a};
  Load(g);
  // Held through all the edits below, so steps and the code checks see each change in the timeline
  // itself.
  const CTimeLine* t = TimeLine_Get(0);
  auto steps = [t] {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < t->MomentCount(); ++i) out.push_back(t->GetMomentStep(i));
    return out;
  };
  // Step 15 is new and goes between 10 and 20, keeping the steps ascending. Step 20 exists, so its
  // code is replaced and no second moment appears. Timeline 1 does not exist, and that call passes
  // without a report.
  Real("timeline_moment_add_script", {0, 15, 4});
  Real("timeline_moment_add_script", {0, 20, 5});
  Real("timeline_moment_add_script", {1, 30, 5});
  EXPECT_EQ(steps(), (std::vector<int32_t>{10, 15, 20}));
  EXPECT_EQ(t->GetMomentCode(1).script, 4);
  EXPECT_EQ(t->GetMomentCode(2).script, 5);
  EXPECT_FALSE(t->GetMomentCode(0).IsScript());
  // 10.5 finds the moment at step 10; 11 below matches none and changes nothing.
  Real("timeline_moment_clear", {0, 10.5});
  EXPECT_EQ(steps(), (std::vector<int32_t>{15, 20}));
  Real("timeline_moment_clear", {0, 11});
  EXPECT_EQ(steps(), (std::vector<int32_t>{15, 20}));
  // Adding a moment from a string of code changes nothing and reports nothing.
  Real("timeline_moment_add", {0, 40, "x"});
  EXPECT_EQ(steps(), (std::vector<int32_t>{15, 20}));
  Real("timeline_clear", {0});
  EXPECT_EQ(t->MomentCount(), 0);
  // A missing timeline is ignored silently, which Real checks.
  Real("timeline_clear", {9});
}

}  // namespace object_builtins_test
