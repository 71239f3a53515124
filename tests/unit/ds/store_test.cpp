/*
 * Checks the store that hands out container ids from one table per kind, and how destruction
 * spreads through marked values from a container to those it owns. The early tests fill the tables
 * with Holder, a container that counts its deletions, so that slot reuse, cycles and stale marks
 * can be seen without the script built-ins. The later tests sweep the registered group by name,
 * comparing how ids are read and whether the direct and handler forms agree. Tables, precision and
 * the last error are shared by the whole process, so the sweeps rebuild their containers before
 * each probe.
 */
#include "ds/store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ds/builtin_helpers.h"
#include "ds/ds.h"
#include "ds/ds_builtins.h"
#include "unit/ds/ds_call.h"
#include "unit/script/builtin_group_check.h"
#include "script/memory_manager.h"
#include "unit/world_reset.h"

namespace {

using dstest::Call;

// A container that counts its deletions and can hold marked values.
struct Holder : DSContainer {
  std::vector<ScriptValue> values;
  // One counter shared by the Holders, kept in a function so that no separate definition is
  // needed. It outlives a test, so SetUp has to set it back to 0.
  static int& Deleted() {
    static int n = 0;
    return n;
  }
  // Passes itself along with each value, so the store can tell the owner of a nested container
  // from a holder of a copied mark. Releasing an owned container runs that one's destructor in
  // turn, which is how destruction travels down a chain.
  ~Holder() override {
    ++Deleted();
    for (ScriptValue& v : values) DS_ReleaseNested(this, &v);
  }
  // Builds a value whose real part is the id and whose kind is the mark. Adoption comes after the
  // push and is given the element in the vector, not the local variable that is about to go away.
  void AddMarked(uint32_t mark, int id) {
    ScriptValue v = ScriptValue::FromReal(id);
    v.kind = mark;
    values.push_back(v);
    DS_AdoptNested(this, &values.back());
  }
};

class DSStore : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    InitDSFunctions();
    // Reset last, so that deletions during the set-up before it are not counted.
    Holder::Deleted() = 0;
  }
};

TEST_F(DSStore, IdsAreSlotsReusedPerKind) {
  EXPECT_EQ(DS_Add(eDS_List, new Holder), 0);
  EXPECT_EQ(DS_Add(eDS_List, new Holder), 1);
  EXPECT_EQ(DS_Add(eDS_List, new Holder), 2);
  DS_Destroy(eDS_List, 1);
  EXPECT_EQ(Holder::Deleted(), 1);
  EXPECT_EQ(DS_Add(eDS_Map, new Holder), 0);  // ids are separate per kind
  // The freed slot 1 is filled before the table grows, so the length stays at 3.
  EXPECT_EQ(DS_Add(eDS_List, new Holder), 1);
  EXPECT_EQ(DS_TableLength(eDS_List), 3);
}

TEST_F(DSStore, TablesGrowBySixteen) {
  DS_Add(eDS_Stack, new Holder);
  EXPECT_EQ(DS_TableCapacity(eDS_Stack), 16);
  // Sixteen more after the first make 17, one past the first block of 16 slots.
  for (int i = 1; i < 17; ++i) DS_Add(eDS_Stack, new Holder);
  EXPECT_EQ(DS_TableCapacity(eDS_Stack), 32);
  EXPECT_EQ(DS_TableLength(eDS_Stack), 17);
}

TEST_F(DSStore, ExistsRoundsItsArgumentsAndNeverReports) {
  DS_Add(eDS_List, new Holder);
  DS_Add(eDS_List, new Holder);
  DS_Add(eDS_List, new Holder);
  DS_Destroy(eDS_List, 1);
  // Lists 0 and 2 exist and 1 is gone. Id 0.5 rounds to 0 and 1.5 to 2, halves going to the even
  // number; type 2.4 rounds to 2, the list kind. Types 0 and 7 name no kind, and list id 3 lies
  // past the table; these give 0 without a report.
  struct Case {
    double id, type, expect;
  } cases[] = {
      {0.5, 2, 1}, {1.5, 2, 1}, {1, 2, 0}, {0, 7, 0}, {0, 0, 0}, {-1, 2, 0}, {3, 2, 0}, {0, 1, 0}, {2, 2.4, 1},
  };
  for (const Case& c : cases) {
    auto r = Call("ds_exists", {c.id, c.type});
    EXPECT_EQ(r.Real(), c.expect) << c.id << " " << c.type;
    EXPECT_EQ(r.error, "");
  }
}

TEST_F(DSStore, CompareValuesUnderThePrecision) {
  auto real = [](double r) { return ScriptValue::FromReal(r); };
  auto cmp = [](ScriptValue a, ScriptValue b) { return DS_CompareValues(&a, &b); };
  EXPECT_EQ(cmp(real(0.1), real(0.1 + 1e-12)), 0);
  EXPECT_EQ(cmp(real(1), real(1.00000005)), 0);
  EXPECT_EQ(cmp(real(1), real(1.0000001)), -1);
  // A gap of 1e-6 at 100 counts as equal, though the smaller gap of 1e-7 at 1 did not, so equality
  // under the default precision is not one fixed difference.
  EXPECT_EQ(cmp(real(100), real(100.000001)), 0);
  EXPECT_EQ(cmp(real(0.000000001), real(0.000000002)), 0);
  EXPECT_EQ(cmp(real(3), real(2)), 1);
  dstest::Value abc("abc"), abd("abd"), again("abc"), high("\xc3\xa9");
  EXPECT_EQ(DS_CompareValues(&abc.v, &abd.v), -1);
  EXPECT_EQ(DS_CompareValues(&abc.v, &again.v), 0);
  EXPECT_EQ(DS_CompareValues(&high.v, &abc.v), 1);  // bytes compare unsigned
  ScriptValue one = real(1);
  EXPECT_EQ(DS_CompareValues(&one, &abc.v), -1);
  EXPECT_EQ(DS_CompareValues(&abc.v, &one), 1);
  // A string without text must be ordered without reading through its pointer; it is expected to
  // rank above "abc".
  ScriptValue nullText;
  nullText.kind = kKindString;
  nullText.text = nullptr;
  EXPECT_EQ(DS_CompareValues(&nullText, &abc.v), 1);
  ScriptValue marked = real(1);
  marked.kind = DS_MARK_LIST;
  EXPECT_EQ(DS_CompareValues(&marked, &one), 1);  // a marked value is no plain real

  // The sign is dropped, so the precision becomes 0.5. After that, 2 and 2.4 are equal, while a
  // gap of exactly 0.5 already counts as a difference.
  Call("ds_set_precision", {-0.5});
  EXPECT_EQ(DS_GetPrecision(), 0.5);
  EXPECT_EQ(cmp(real(2), real(2.4)), 0);
  EXPECT_EQ(cmp(real(2), real(2.5)), -1);
}

TEST_F(DSStore, AHolderDestroysWhatItOwnsAndSkipsWhatIsGone) {
  int outer = DS_Add(eDS_List, new Holder);
  int inner = DS_Add(eDS_List, new Holder);
  int innermost = DS_Add(eDS_Map, new Holder);
  int gone = DS_Add(eDS_List, new Holder);
  DS_GetAs<Holder>(eDS_List, inner)->AddMarked(DS_MARK_MAP, innermost);
  DS_GetAs<Holder>(eDS_List, outer)->AddMarked(DS_MARK_LIST, inner);
  DS_GetAs<Holder>(eDS_List, outer)->AddMarked(DS_MARK_LIST, gone);
  // Leaves the outer holder with a mark whose container has already been destroyed; releasing it
  // later must do nothing.
  DS_Destroy(eDS_List, gone);
  DS_Destroy(eDS_List, outer);
  EXPECT_EQ(DS_Get(eDS_List, inner), nullptr);
  EXPECT_EQ(DS_Get(eDS_Map, innermost), nullptr);
  // One deletion each for gone, outer, inner and innermost. A higher count would mean something
  // was deleted twice, a lower one that the chain stopped early.
  EXPECT_EQ(Holder::Deleted(), 4);
}

TEST_F(DSStore, ACopiedMarkNeverDestroysAReusedId) {
  int a = DS_Add(eDS_List, new Holder);
  int b = DS_Add(eDS_List, new Holder);
  int nested = DS_Add(eDS_List, new Holder);
  DS_GetAs<Holder>(eDS_List, a)->AddMarked(DS_MARK_LIST, nested);
  DS_GetAs<Holder>(eDS_List, b)->AddMarked(DS_MARK_LIST, nested);  // as a copy would
  DS_Destroy(eDS_List, a);
  EXPECT_EQ(DS_Get(eDS_List, nested), nullptr);
  // Destroying a freed slots 0 and 2. The newcomer takes 0, the lower one, and the next list takes
  // 2, the id that b's mark still names.
  int newcomer = DS_Add(eDS_List, new Holder);
  EXPECT_EQ(newcomer, std::min(a, nested));
  int again = DS_Add(eDS_List, new Holder);
  // The mark in b now matches a live list that b never adopted. Going by the id alone would
  // destroy that list.
  DS_Destroy(eDS_List, b);
  EXPECT_NE(DS_Get(eDS_List, newcomer), nullptr);
  EXPECT_NE(DS_Get(eDS_List, again), nullptr);
}

TEST_F(DSStore, CyclesAndLongChainsOfOwnershipEnd) {
  int a = DS_Add(eDS_List, new Holder);
  int b = DS_Add(eDS_List, new Holder);
  DS_GetAs<Holder>(eDS_List, a)->AddMarked(DS_MARK_LIST, b);
  DS_GetAs<Holder>(eDS_List, b)->AddMarked(DS_MARK_LIST, a);
  // Releasing b from a's destructor leads back to a, which is already being destroyed, so the
  // store must notice this and stop.
  DS_Destroy(eDS_List, a);
  EXPECT_EQ(DS_Get(eDS_List, b), nullptr);

  int first = DS_Add(eDS_List, new Holder);
  int previous = first;
  // A release that nested one destructor inside another for each link would go 200,000 levels deep
  // and could run out of stack.
  for (int i = 0; i < 200000; ++i) {
    int next = DS_Add(eDS_List, new Holder);
    DS_GetAs<Holder>(eDS_List, previous)->AddMarked(DS_MARK_LIST, next);
    previous = next;
  }
  DS_Destroy(eDS_List, first);
  int length = 0;
  // Looks through the whole table instead of single ids, so a list left behind anywhere in the
  // chain or the cycle is found.
  DSContainer* const* items = DS_Items(eDS_List, &length);
  for (int i = 0; i < length; ++i) EXPECT_EQ(items[i], nullptr);
}

TEST_F(DSStore, MarksCountOnlyOnReals) {
  EXPECT_TRUE(DS_MarkCounts(DS_MARK_LIST));
  EXPECT_TRUE(DS_MarkCounts(DS_MARK_MAP | DS_MARK_LIST));
  // When both marks are set, the map mark decides the kind.
  EXPECT_EQ(DS_MarkedKind(DS_MARK_MAP | DS_MARK_LIST), eDS_Map);
  EXPECT_FALSE(DS_MarkCounts(DS_MARK_LIST | kKindString));
  EXPECT_FALSE(DS_MarkCounts(kKindReal));
}

TEST_F(DSStore, TheGroupRegistersInItsOrder) {
  // The count is fixed here on purpose: adding a built-in to the group means changing this number
  // too.
  EXPECT_EQ(DS_Group().order.size(), 126u);
  ExpectGroupRegistered(DS_Group());
}

// Every built-in of the group that takes an id reads it rounded, halves to
// even, but for the two that truncate. Containers 0 and 2 of each kind exist
// and 1 is gone, so each probe meets a different one under each reading.
TEST_F(DSStore, EveryIdIsReadAsItsBuiltinSays) {
  const std::set<std::string> truncating = {"ds_list_find_index", "ds_grid_sort"};
  // These pass over a free slot inside the table silently.
  const std::set<std::string> holders = {"ds_list_destroy", "ds_map_destroy"};
  // Built-ins left out because the probe would not test an id lookup that reports; ds_exists, for
  // one, takes an id but never reports a missing container.
  const std::set<std::string> noId = {"ds_set_precision", "ds_exists", "ds_grid_create"};
  int probed = 0;
  for (const BuiltinGroupName& n : DS_Group().order) {
    if (n.args == 0 || noId.count(n.name)) continue;
    // 0.6 rounds to the missing 1 but truncates to 0; 1.5 rounds to 2 but truncates to the missing
    // 1. 2.5 gives 2 both ways, while rounding halves up would ask for 3, which does not exist.
    for (double probe : {0.6, 1.5, 2.5}) {
      const bool truncates = truncating.count(n.name) > 0;
      const bool meetsTheGap = truncates ? probe == 1.5 : probe == 0.6;
      if (meetsTheGap && holders.count(n.name)) continue;
      // Built again for each probe, since the call may destroy or change the container it reaches.
      DS_ResetAll();
      for (int i = 0; i < 3; ++i)
        for (const char* create :
             {"ds_map_create", "ds_list_create", "ds_stack_create", "ds_queue_create", "ds_priority_create"})
          Call(create);
      for (int i = 0; i < 3; ++i) Call("ds_grid_create", {2.0, 2.0});
      for (DSKind kind : {eDS_Map, eDS_List, eDS_Stack, eDS_Queue, eDS_Grid, eDS_Priority}) DS_Destroy(kind, 1);

      std::vector<dstest::Value> args = {probe};
      while (int(args.size()) < n.args) args.push_back(0.0);
      // Only the message for a missing container counts. The filler zeros may bring other reports,
      // which say nothing about how the id was read.
      const bool reported = dstest::CallArgs(n.name, args).error.find(dstest::kMissing) != std::string::npos;
      EXPECT_EQ(reported, meetsTheGap) << n.name << " with id " << probe;
      ++probed;
    }
  }
  // A lower bound, so that the test cannot pass by skipping nearly everything.
  EXPECT_GT(probed, 300);
}

}  // namespace

namespace {

// Containers 0 and 2 of each kind, each holding a value, and 1 gone.
void MakeProbedWorld() {
  DS_ResetAll();
  for (int i = 0; i < 3; ++i) {
    for (const char* create :
         {"ds_map_create", "ds_list_create", "ds_stack_create", "ds_queue_create", "ds_priority_create"})
      Call(create);
    Call("ds_grid_create", {2.0, 2.0});
  }
  // Filled so that a call which changes or empties a container shows up in its text.
  for (double id : {0.0, 2.0}) {
    Call("ds_map_add", {id, "k", "held"});
    Call("ds_list_add", {id, 4.5});
    Call("ds_stack_push", {id, "held"});
    Call("ds_queue_enqueue", {id, 3.0});
    Call("ds_priority_add", {id, "held", 2.0});
    Call("ds_grid_set", {id, 1.0, 1.0, "held"});
  }
  for (DSKind kind : {eDS_Map, eDS_List, eDS_Stack, eDS_Queue, eDS_Grid, eDS_Priority}) DS_Destroy(kind, 1);
}

// Every container's text form, or a mark where there is none.
std::string WorldText() {
  // Four slots per kind: the three that were made, and one more for a container that the tested
  // call may add.
  std::string text;
  for (DSKind kind : {eDS_Map, eDS_List, eDS_Stack, eDS_Queue, eDS_Grid, eDS_Priority})
    for (int id = 0; id < 4; ++id)
      text += (DS_Get(kind, id) ? Call(DS_WriteName(kind), {double(id)}).Text() : std::string("-")) + "|";
  return text;
}

struct Effect {
  uint32_t kind = 0;
  double real = 0;
  std::string text, error, world;
  int64_t blocks = 0;  // blocks left after the call, its result freed, and the world's
};

// The call on a fresh probed world, through the handler or the direct form.
Effect CallOnce(const FunctionEntry& e, const std::vector<dstest::Value>& args, bool direct) {
  MakeProbedWorld();
  Effect out;
  const uint32_t before = MemoryManager::LiveBlocks();
  // The call works on copies, so whatever it does to its arguments, the other form starts from the
  // same values.
  std::vector<ScriptValue> copies(args.size());
  for (size_t i = 0; i < args.size(); ++i) ScriptValue_Copy(&copies[i], &args[i].v);
  // The direct form takes three pointers whatever the argument count, and null fills the places
  // that have no argument.
  auto at = [&](size_t i) -> const ScriptValue* { return i < copies.size() ? &copies[i] : nullptr; };
  // An unlikely starting value, so a call that never sets its result does not look like one that
  // gave 0.
  ScriptValue result = ScriptValue::FromReal(-12345);
  Error_ResetForTests();
  if (direct) e.direct(&result, at(0), at(1), at(2));
  else e.handler(&result, nullptr, nullptr, int(copies.size()), copies.data());
  // Has to come before WorldText, which calls built-ins of its own and could disturb the last
  // error.
  if (Error_Occurred()) out.error = Error_LastText();
  out.kind = result.kind;
  out.real = result.real;
  out.text = result.Text();
  out.world = WorldText();
  ScriptValue_Free(&result);
  for (ScriptValue& v : copies) ScriptValue_Free(&v);
  // Signed, because a destroying call leaves fewer blocks than before and an unsigned difference
  // would wrap.
  out.blocks = int64_t(MemoryManager::LiveBlocks()) - int64_t(before);
  return out;
}

}  // namespace

// The direct form of every container built-in that has one gives what its
// handler gives: the result, the report, what the containers hold after it,
// and the blocks left. Ids live, gone, to round, of another kind or NaN;
// the other values reals and texts.
TEST_F(DSStore, EveryDirectFormAgreesWithItsHandler) {
  // Shuffles draw random numbers, so two runs need not leave the same order and cannot be
  // compared.
  const std::set<std::string> drawsNumbers = {"ds_list_shuffle", "ds_grid_shuffle"};
  const dstest::Value ids[] = {0.0, 1.0, 2.5, 0.6, "2", std::nan(""), -1.0};
  int compared = 0;
  for (const BuiltinGroupName& n : DS_Group().order) {
    const int index = FunctionRegistry_Find(n.name);
    ASSERT_GE(index, 0) << n.name;
    const FunctionEntry& e = *FunctionRegistry_Get(index);
    if (!e.direct || drawsNumbers.count(n.name)) continue;
    for (const dstest::Value& id : ids) {
      for (bool textsAfter : {false, true}) {
        std::vector<dstest::Value> args;
        if (n.args > 0) args.push_back(id);
        while (int(args.size()) < n.args) args.push_back(textsAfter ? dstest::Value("k") : dstest::Value(1.0));
        SCOPED_TRACE(testing::Message() << n.name << " id " << id.v.Real() << (textsAfter ? " texts" : " reals"));
        const Effect byHandler = CallOnce(e, args, false);
        const Effect byDirect = CallOnce(e, args, true);
        EXPECT_EQ(byDirect.kind, byHandler.kind);
        EXPECT_EQ(byDirect.text, byHandler.text);
        // NaN does not equal itself, and the real part is compared only where the result is a
        // real. The kinds have been compared already in either case.
        if (byHandler.kind == kKindReal && !std::isnan(byHandler.real)) {
          EXPECT_EQ(byDirect.real, byHandler.real);
        }
        EXPECT_EQ(byDirect.error, byHandler.error);
        EXPECT_EQ(byDirect.world, byHandler.world);
        EXPECT_EQ(byDirect.blocks, byHandler.blocks);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000);
}
