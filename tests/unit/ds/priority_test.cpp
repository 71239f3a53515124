#include "ds/priority.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ds/ds.h"
#include "script/memory_manager.h"
#include "unit/ds/ds_call.h"
#include "unit/world_reset.h"

namespace {

using dstest::Call;
using dstest::Value;

class DSPriority : public dstest::DSWorld {
 protected:
  void SetUp() override {
    DSWorld::SetUp();
    id_ = Call("ds_priority_create").Real();
  }
  void Add(const Value& value, const Value& priority) { Call("ds_priority_add", {id_, value, priority}); }
  CDS_Priority* Queue() const { return DS_GetAs<CDS_Priority>(eDS_Priority, int(id_)); }
  // The values in storage order, as text.
  std::vector<std::string> Order() const {
    std::vector<std::string> out;
    for (int i = 0; i < Queue()->Size(); ++i) {
      const ScriptValue* v = Queue()->ValueAt(i);
      out.push_back(v->IsString() ? v->Text() : std::to_string(int(v->real)));
    }
    return out;
  }
  // The entry the value comparison's left-to-right scan picks.
  int32_t Scan(int sign) const {
    int32_t best = 0;
    for (int32_t i = 1; i < Queue()->Size(); ++i)
      if (DS_CompareValues(Queue()->PriorityAt(i), Queue()->PriorityAt(best)) == sign) best = i;
    return best;
  }
  double id_ = 0;
};

TEST_F(DSPriority, TiesKeepTheEarliestAndRemovalMovesTheLastEntryIn) {
  Add("a", 5);
  Add("b", 3);
  Add("c", 3);
  Add("d", 4);
  EXPECT_EQ(Call("ds_priority_find_min", {id_}).Text(), "b");
  EXPECT_EQ(Call("ds_priority_find_max", {id_}).Text(), "a");
  EXPECT_EQ(Call("ds_priority_delete_min", {id_}).Text(), "b");
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "d", "c"}));
  EXPECT_EQ(Call("ds_priority_find_min", {id_}).Text(), "c");
  EXPECT_EQ(Call("ds_priority_delete_max", {id_}).Text(), "a");
  EXPECT_EQ(Order(), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(Call("ds_priority_delete_max", {id_}).Text(), "d");  // the last entry just goes
  EXPECT_EQ(Order(), (std::vector<std::string>{"c"}));
  EXPECT_EQ(Call("ds_priority_size", {id_}).Real(), 1);
}

TEST_F(DSPriority, PrioritiesCompareUnderThePrecisionAndRealsComeBeforeStrings) {
  Add("x", 1);
  Add("y", 1.000000001);
  EXPECT_EQ(Call("ds_priority_find_max", {id_}).Text(), "x");
  EXPECT_EQ(Call("ds_priority_find_min", {id_}).Text(), "x");
  Add("text", "10");
  Add("z", 1e9);
  EXPECT_EQ(Call("ds_priority_find_min", {id_}).Text(), "x");
  EXPECT_EQ(Call("ds_priority_find_max", {id_}).Text(), "text");
  Call("ds_set_precision", {0.5});
  Add("w", 0.6);
  EXPECT_EQ(Call("ds_priority_find_min", {id_}).Text(), "x");  // 0.6 ties with 1
}

TEST_F(DSPriority, EmptyQueuesGiveRealZeroWithoutAReport) {
  for (const char* name : {"ds_priority_delete_min", "ds_priority_delete_max", "ds_priority_find_min",
                           "ds_priority_find_max"}) {
    auto r = Call(name, {id_});
    EXPECT_EQ(r.Real(), 0) << name;
    EXPECT_FALSE(r.IsString()) << name;
    EXPECT_EQ(r.error, "") << name;
  }
  EXPECT_EQ(Call("ds_priority_empty", {id_}).Real(), 1);
  EXPECT_EQ(Call("ds_priority_find_priority", {id_, "a"}).Real(), 0);
}

TEST_F(DSPriority, ValueSearchFindsTheFirstEqualEntry) {
  Add("a", 1);
  Add("b", 2);
  Add("c", 3);
  Add(7, "seven");
  Add("b", 9);
  EXPECT_EQ(Call("ds_priority_find_priority", {id_, "b"}).Real(), 2);
  EXPECT_EQ(Call("ds_priority_find_priority", {id_, 7.0000000001}).Text(), "seven");
  EXPECT_EQ(Call("ds_priority_find_priority", {id_, "nothing"}).Real(), 0);
  Call("ds_priority_change_priority", {id_, "b", 0.0});
  EXPECT_EQ(Call("ds_priority_find_min", {id_}).Text(), "b");
  EXPECT_EQ(Queue()->PriorityAt(4)->real, 9);  // only the first "b" changed
  const std::string before = Call("ds_priority_write", {id_}).Text();
  Call("ds_priority_change_priority", {id_, "absent", 100});
  Call("ds_priority_delete_value", {id_, "absent"});
  EXPECT_EQ(Call("ds_priority_write", {id_}).Text(), before);

  Call("ds_priority_delete_value", {id_, "a"});
  EXPECT_EQ(Order(), (std::vector<std::string>{"b", "b", "c", "7"}));
}

TEST_F(DSPriority, DeletingTheFirstOfThreeLeavesCThenB) {
  Add("a", 1);
  Add("b", 2);
  Add("c", 3);
  Call("ds_priority_delete_value", {id_, "a"});
  EXPECT_EQ(Order(), (std::vector<std::string>{"c", "b"}));
}

TEST_F(DSPriority, BothArraysGrowBySixteenAndClearEmptiesThem) {
  for (int i = 0; i < 17; ++i) Add(i, -i);
  EXPECT_EQ(Queue()->ValueCapacity(), 32);
  EXPECT_EQ(Queue()->PriorityCapacity(), 32);
  EXPECT_EQ(Call("ds_priority_find_min", {id_}).Real(), 16);
  Call("ds_priority_clear", {id_});
  EXPECT_EQ(Queue()->ValueCapacity(), 0);
  EXPECT_EQ(Queue()->PriorityCapacity(), 0);
  EXPECT_EQ(Call("ds_priority_size", {id_}).Real(), 0);
  Add("again", 1);
  EXPECT_EQ(Call("ds_priority_find_max", {id_}).Text(), "again");
}

// A removed entry's value and priority are released at once, not left behind
// the count until the queue is cleared.
TEST_F(DSPriority, RemovedEntriesReleaseTheirValues) {
  const uint32_t before = MemoryManager::LiveBlocks();
  Add("one", "p1");
  Add("two", "p2");
  Add("three", "p3");
  Call("ds_priority_delete_min", {id_});
  Call("ds_priority_delete_max", {id_});
  Call("ds_priority_delete_value", {id_, "two"});
  EXPECT_EQ(MemoryManager::LiveBlocks(), before);
}

TEST_F(DSPriority, CopyIsIndependentAndOntoItselfChangesNothing) {
  Add("a", 2);
  Add("b", "high");
  double other = Call("ds_priority_create").Real();
  Call("ds_priority_add", {other, "old", 1});
  Call("ds_priority_copy", {other, id_});
  const std::string text = Call("ds_priority_write", {id_}).Text();
  EXPECT_EQ(Call("ds_priority_write", {other}).Text(), text);
  EXPECT_EQ(DS_GetAs<CDS_Priority>(eDS_Priority, int(other))->ValueCapacity(), 16);
  Call("ds_priority_delete_max", {other});
  EXPECT_EQ(Call("ds_priority_write", {id_}).Text(), text);
  Call("ds_priority_copy", {id_, id_});
  EXPECT_EQ(Call("ds_priority_write", {id_}).Text(), text);
}

// The winner is the left-to-right scan that keeps the best so far and lets an
// entry take over only when it compares strictly better: under the precision
// that is not a total order, so the scan is the reference whatever the
// priorities hold.
TEST_F(DSPriority, MinAndMaxAreTheScanOfTheValueComparison) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double precision;
    std::vector<Value> priorities;
  };
  std::vector<Case> cases = {
      {"ties go to the earliest", 1e-8, {3.0, 1.0, 2.0, 1.0, 3.0}},
      {"a chain under the precision", 1e-8, {0.0, -0.6e-8, -1.2e-8, -1.8e-8, 0.6e-8, 1.2e-8}},
      {"a wide precision chains", 0.5, {1.0, 0.6, 0.2, 1.4, 1.8, 0.7}},
      {"precision zero: equal counts as greater", 0, {2.0, 2.0, 1.0, 1.0, 3.0, 3.0}},
      {"NaN counts as greater both ways", 1e-8, {nan, 1.0, nan, 0.0, nan}},
      {"a NaN first", 1e-8, {nan, 5.0, -5.0}},
      {"infinities", 1e-8, {inf, -inf, 0.0, -inf, inf}},
      {"floats that differ only as doubles tie", 1e-8, {1.00000001, 1.00000002, 1.0}},
      {"reals before strings", 1e-8, {"b", 4.0, "a", -1.0, "a"}},
      {"strings only", 1e-8, {"m", "b", "z", "b", "z"}},
      {"the best turns from a string to reals", 1e-8, {"z", "a", 3.0, nan, 1.0, 2.0, "b", 1.0}},
      {"runs of reals broken by strings, one last", 1e-8, {2.0, 1.0, "s", 0.5, 3.0, -1.0, "t", 0.25, "u"}},
      {"one entry", 1e-8, {7.0}},
      {"past the float range", 1e-8, {1e300, 1e301, -1e300, -1e301, 3.4e38, 3.5e38, -3.5e38, inf, -inf}},
      {"just under the best's float", 1e-8, {1.0, 0.9999999999, 1.0 - 1e-7, 0.9999999, 0.99999, nan, 0.99998}},
      {"just under, precision zero", 0, {1.0, 0.9999999999, 1.0 - 1e-7, 1.0000000001, 0.9999998, 0.9999998}},
      {"a NaN precision ties nothing", nan, {2.0, 1.0, 1.0, 3.0, 0.5, 0.5, 4.0, -1.0, 0.0}},
  };
  // Long runs, which the scan passes four at a time: the best at every place
  // of a four, ties, NaN and texts inside a four, a chain under the precision.
  auto run = [](int n, auto at) {
    std::vector<Value> v;
    for (int i = 0; i < n; ++i) v.push_back(at(i));
    return v;
  };
  cases.push_back({"long, falling", 1e-8, run(23, [](int i) { return Value(50.0 - i); })});
  cases.push_back({"long, rising", 1e-8, run(23, [](int i) { return Value(i + 0.5); })});
  cases.push_back({"long, ties of the least", 1e-8, run(30, [](int i) { return Value(double(i * 7 % 11)); })});
  for (int at = 0; at < 9; ++at)
    cases.push_back({"long, one least", 1e-8, run(13, [at](int i) { return Value(i == at ? -2.0 : 4.0 + i % 3); })});
  cases.push_back({"long, NaN and texts inside fours", 1e-8, run(40, [nan](int i) {
                     return i % 5 == 3 ? Value(nan) : i % 9 == 4 ? Value("s") : Value(30.0 - i % 13);
                   })});
  cases.push_back({"long, a chain under the precision", 1e-8, run(25, [](int i) { return Value(1.0 - i * 0.6e-8); })});
  for (const Case& c : cases) {
    Call("ds_set_precision", {c.precision});
    Call("ds_priority_clear", {id_});
    for (size_t i = 0; i < c.priorities.size(); ++i) Add(double(i), c.priorities[i]);
    for (int sign : {-1, 1}) {
      int32_t best = 0;
      for (int32_t i = 1; i < Queue()->Size(); ++i)
        if (DS_CompareValues(Queue()->PriorityAt(i), Queue()->PriorityAt(best)) == sign) best = i;
      const char* find = sign < 0 ? "ds_priority_find_min" : "ds_priority_find_max";
      EXPECT_EQ(Call(find, {id_}).Real(), best) << c.name << " " << find;
    }
  }
}

// Whole priorities are found through a heap, every other through the scan:
// through adds, takes from both ends, changed priorities, deleted values and
// precisions on both sides of the heap's, the winner stays the scan's.
TEST_F(DSPriority, AnyRunOfOperationsFindsWhatTheScanFinds) {
  const double nan = std::nan("");
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto scan = [this](int sign) { return Scan(sign); };
  const double precisions[] = {1e-8, 1e-8, 1e-8, 1, 0.5, 0, -1, 2, nan};
  double added = 0;
  std::string saved;
  for (int step = 0; step < 6000; ++step) {
    // Mostly whole priorities with many ties; now and then one of another kind.
    const bool odd = step % 2000 > 1400 && next(4) == 0;
    const Value odds[] = {2.5, "p", nan, 1e39, -0.0, 0.25, 1e-9};
    const Value priority = odd ? odds[next(7)] : Value(double(next(40)) - 10);
    if (step % 500 == 0) Call("ds_set_precision", {precisions[next(9)]});
    const double id = id_;
    // Contents that come in whole, through a text or a copy, are counted anew.
    if (step % 700 == 0) saved = Call("ds_priority_write", {id}).Text();
    if (step % 700 == 350) Call("ds_priority_read", {id, saved.c_str()});
    if (step % 900 == 450) {
      const double other = Call("ds_priority_create").Real();
      Call("ds_priority_copy", {other, id});
      Add(added++, 0.5);
      Call("ds_priority_copy", {id, other});
      Call("ds_priority_destroy", {other});
    }
    const int size = Queue()->Size();
    switch (next(size < 5 ? 2 : 8)) {
      case 0:
      case 1: Add(added++, priority); break;
      case 2:
      case 3: {
        const int sign = next(2) ? 1 : -1;
        const ScriptValue expected = *Queue()->ValueAt(scan(sign));
        const auto got = Call(sign < 0 ? "ds_priority_delete_min" : "ds_priority_delete_max", {id});
        ASSERT_EQ(got.Real(), expected.real) << "step " << step;
        break;
      }
      case 4: Call("ds_priority_change_priority", {id, Value(double(next(uint32_t(added)))), priority}); break;
      case 5: Call("ds_priority_delete_value", {id, Value(double(next(uint32_t(added))))}); break;
      default: break;
    }
    if (Queue()->Size() == 0) continue;
    ASSERT_EQ(Call("ds_priority_find_min", {id}).Real(), Queue()->ValueAt(scan(-1))->real) << "step " << step;
    ASSERT_EQ(Call("ds_priority_find_max", {id}).Real(), Queue()->ValueAt(scan(1))->real) << "step " << step;
  }
  Call("ds_set_precision", {1e-8});
}

// Whole priorities of either sign, both zeros, and reals that round to one
// float: taken from both ends, each is the scan's pick (the earliest of a
// tie), however the heap keys order them.
TEST_F(DSPriority, WholePrioritiesOfEverySignAndSizeLeaveInTheScansOrder) {
  const double big = std::numeric_limits<float>::max();
  const double priorities[] = {0.0,       -0.0, 5,          -5,        16777217, 16777216, -16777217, -16777216,
                               3e38,      -3e38, big,       -big,      1,        -1,       -0.0,      0.0,
                               8388608.0, -8388609.0, 4,    -4,        1e30,     -1e30,    2,         -2};
  for (size_t i = 0; i < std::size(priorities); ++i) Add(double(i), priorities[i]);
  for (int step = 0; Queue()->Size() > 0; ++step) {
    const int sign = step % 3 == 0 ? 1 : -1;
    const double expected = Queue()->ValueAt(Scan(sign))->real;
    ASSERT_EQ(Call(sign < 0 ? "ds_priority_delete_min" : "ds_priority_delete_max", {id_}).Real(), expected)
        << "step " << step;
    if (Queue()->Size() == 0) break;
    ASSERT_EQ(Call("ds_priority_find_min", {id_}).Real(), Queue()->ValueAt(Scan(-1))->real) << "step " << step;
    ASSERT_EQ(Call("ds_priority_find_max", {id_}).Real(), Queue()->ValueAt(Scan(1))->real) << "step " << step;
  }
}

// Queues of every shape a heap level can end in (a lone place, a part-filled
// family, a full one), built at once from whole priorities with many ties,
// then drained from both ends with adds and deletes between: each pick is
// the scan's.
TEST_F(DSPriority, HeapsOfEverySizeDrainInTheScansOrder) {
  for (const int size : {1, 2, 3, 4, 5, 6, 7, 17, 20, 21, 22, 23, 84, 85, 86, 87, 341, 342, 1000}) {
    Call("ds_priority_clear", {id_});
    double added = 0;
    for (int i = 0; i < size; ++i) Add(added++, double(i * 7 % 13));
    for (int step = 0; Queue()->Size() > 0; ++step) {
      if (step % 5 == 1) Add(added++, double(step % 11));
      if (step % 7 == 3) Call("ds_priority_delete_value", {id_, double(step * 3 % int(added))});
      if (Queue()->Size() == 0) break;
      const int sign = step % 3 == 0 ? 1 : -1;
      const double expected = Queue()->ValueAt(Scan(sign))->real;
      ASSERT_EQ(Call(sign < 0 ? "ds_priority_delete_min" : "ds_priority_delete_max", {id_}).Real(), expected)
          << "size " << size << " step " << step;
    }
  }
}

// A taken text moves into the result: whatever the result held before is
// freed, and nothing is left behind in the priority, stack or queue slots.
TEST_F(DSPriority, TakenValuesMoveIntoTheResultWithoutLeaks) {
  const uint32_t before = MemoryManager::LiveBlocks();
  const double stack = Call("ds_stack_create").Real();
  const double queue = Call("ds_queue_create").Real();
  auto* values = new std::vector<Value>{"first text", 2.5, "third"};
  for (const Value& v : *values) {
    Add(v, 1);  // equal priorities: the earliest goes first
    Call("ds_stack_push", {stack, v});
    Call("ds_queue_enqueue", {queue, v});
  }
  const struct {
    const char* take;
    const char* size;
    double id;
    std::vector<std::string> order;
  } cases[] = {
      {"ds_priority_delete_min", "ds_priority_size", id_, {"first text", "third", "2.5"}},
      {"ds_stack_pop", "ds_stack_size", stack, {"third", "2.5", "first text"}},
      {"ds_queue_dequeue", "ds_queue_size", queue, {"first text", "2.5", "third"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (size_t k = 0; k < values->size(); ++k) {
      // The result slot starts as a text, as a reused temporary may.
      ScriptValue result{};
      ScriptValue_SetText(&result, "left over in the result");
      ScriptValue arg = ScriptValue::FromReal(c.id);
      FunctionRegistry_Call(FunctionRegistry_Find(c.take), nullptr, nullptr, &result, 1, &arg);
      got.push_back(result.IsString() ? std::string(result.Text()) : (result.Real() == 2.5 ? "2.5" : "?"));
      ScriptValue_Free(&result);
    }
    EXPECT_EQ(got, c.order) << c.take;
    EXPECT_EQ(Call(c.size, {c.id}).Real(), 0) << c.take;
  }
  delete values;
  Call("ds_stack_destroy", {stack});
  Call("ds_queue_destroy", {queue});
  EXPECT_EQ(MemoryManager::LiveBlocks(), before);
}

}  // namespace
