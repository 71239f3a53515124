// The path family of the resource group: registration, what each built-in
// gives or changes, and the misuse it reports.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "motion/motion.h"
#include "unit/script/builtins_call.h"

namespace {

// Each test starts and ends with an empty path table, so the tests can count on indices: the first
// path_add gives 0, the next 1, and literals such as 7 or 9 name no path.
class PathBuiltins : public BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    Path_RegisterResourceFunctions();
    // Clears whatever paths are left over, since the expected name "__newpath0" and the index 1 of
    // a first duplicate hold only when numbering starts from an empty table.
    Path_FreeAll();
  }
  void TearDown() override {
    Path_FreeAll();
    BuiltinsTest::TearDown();
  }

  // A new straight open path through the points, speed 100.
  static int Line(std::initializer_list<std::pair<float, float>> points) {
    const int p = int(Real("path_add"));
    // The path is opened explicitly because the length tests count on it: (0, 0) to (30, 40) must
    // measure 50, with no way back to the start.
    Call("path_set_closed", {p, 0});
    for (auto [x, y] : points) Call("path_add_point", {p, x, y, 100});
    return p;
  }
};

TEST_F(PathBuiltins, RegisteredInOrderWithTheirCounts) {
  const std::pair<const char*, int> order[] = {
      {"path_name", 1},         {"path_exists", 1},          {"path_get_name", 1},      {"path_get_length", 1},
      {"path_get_kind", 1},     {"path_get_closed", 1},      {"path_get_precision", 1}, {"path_get_number", 1},
      {"path_get_point_x", 2},  {"path_get_point_y", 2},     {"path_get_point_speed", 2}, {"path_get_x", 2},
      {"path_get_y", 2},        {"path_get_speed", 2},       {"path_set_kind", 2},      {"path_set_closed", 2},
      {"path_set_precision", 2}, {"path_add", 0},            {"path_duplicate", 1},     {"path_assign", 2},
      {"path_append", 2},       {"path_delete", 1},          {"path_add_point", 4},     {"path_insert_point", 5},
      {"path_change_point", 5}, {"path_delete_point", 2},    {"path_clear_points", 1},  {"path_reverse", 1},
      {"path_mirror", 1},       {"path_flip", 1},            {"path_rotate", 2},        {"path_rescale", 3},
      {"path_shift", 3},
  };
  // Starting at -1 lets the first built-in have index 0. The comparison is strict but allows gaps,
  // so it checks the relative order of these names and not that they are adjacent.
  int last = -1;
  for (auto [name, count] : order) {
    const int index = FunctionRegistry_Find(name);
    EXPECT_GT(index, last) << name;
    last = index;
    EXPECT_EQ(FunctionRegistry_GetArgCount(index), count) << name;
  }
}

TEST_F(PathBuiltins, GettersOfAPathAndOfNone) {
  const int p = Line({{0, 0}, {30, 40}});
  // Gives the two ends different speeds, 100 and 50, so that path_get_speed halfway along must
  // blend them to 75.
  Call("path_change_point", {p, 1, 30, 40, 50});
  EXPECT_EQ(Real("path_exists", {p}), 1);
  EXPECT_EQ(Text("path_get_name", {p}), "__newpath0");
  EXPECT_EQ(Text("path_name", {p}), "__newpath0");
  // The arguments after the path index, and the answer expected. A point index of 1.4 picks point
  // 1, a missing point 99 gives 0, and a position of 2 gives the end of the path.
  const struct {
    const char* name;
    std::vector<double> args;
    double value;
  } getters[] = {
      {"path_get_length", {}, 50},       {"path_get_kind", {}, 0},         {"path_get_closed", {}, 0},
      {"path_get_precision", {}, 4},     {"path_get_number", {}, 2},       {"path_get_point_x", {1}, 30},
      {"path_get_point_y", {1.4}, 40},   {"path_get_point_speed", {1}, 50}, {"path_get_point_x", {99}, 0},
      {"path_get_x", {0.5}, 15},         {"path_get_y", {0.5}, 20},        {"path_get_speed", {0.5}, 75},
      {"path_get_y", {2}, 40},
  };
  for (const auto& g : getters) {
    std::vector<ScriptValue> with(1 + g.args.size()), without(1 + g.args.size());
    with[0].real = p;
    // With a single path in the table, p + 1 does not exist. Every getter here must then answer -1
    // without a report, which differs from the 0 given for a missing point of a real path.
    without[0].real = p + 1;
    for (size_t i = 0; i < g.args.size(); ++i) with[i + 1].real = without[i + 1].real = g.args[i];
    EXPECT_DOUBLE_EQ(CallArgs(g.name, with).Real(), g.value) << g.name;
    const Outcome none = CallArgs(g.name, without);
    EXPECT_EQ(none.Real(), -1) << g.name << " of no path";
    EXPECT_FALSE(none.reported) << g.name;
  }
  EXPECT_EQ(Real("path_exists", {p + 1}), 0);
  EXPECT_EQ(Text("path_get_name", {-1}), "<undefined>");
}

TEST_F(PathBuiltins, SettersAndEdits) {
  const int p = Line({{0, 0}, {10, 0}});
  Call("path_set_closed", {p, 0.5});
  EXPECT_EQ(Real("path_get_closed", {p}), 1) << "closed from 0.5 up";
  // Opens the path again, just under the 0.5 threshold; the last check of this test expects it
  // still open after the points are cleared.
  Call("path_set_closed", {p, 0.49});
  Call("path_set_precision", {p, 20});
  EXPECT_EQ(Real("path_get_precision", {p}), 8);
  Call("path_set_kind", {p, 1});
  EXPECT_EQ(Real("path_get_kind", {p}), 1);
  Call("path_set_kind", {p, 5});
  EXPECT_EQ(Real("path_get_kind", {p}), 0);
  // The points become (0, 0), (5, 5), (10, 0), and deleting point 2 leaves the first two.
  Call("path_insert_point", {p, 1, 5, 5, 100});
  Call("path_delete_point", {p, 2});
  EXPECT_EQ(Real("path_get_point_y", {p, 1}), 5);
  EXPECT_EQ(Real("path_get_number", {p}), 2);
  // The shift gives (1, 2), (6, 7) and the reversal swaps them, so point 0 is now (6, 7) and point
  // 1 is (1, 2).
  Call("path_shift", {p, 1, 2});
  Call("path_reverse", {p});
  EXPECT_EQ(Real("path_get_point_x", {p, 0}), 6);
  EXPECT_EQ(Real("path_get_point_y", {p, 1}), 2);
  // Point 1 lies (-2.5, -2.5) from the centre; doubled, that puts it at (-1.5, -0.5).
  Call("path_rescale", {p, 2, 2});  // about the centre (3.5, 4.5)
  EXPECT_EQ(Real("path_get_point_x", {p, 1}), -1.5);
  EXPECT_EQ(Real("path_get_point_y", {p, 1}), -0.5);
  // Mirror and flip reflect x and y about the same centre, taking point 1 to (8.5, 9.5). The half
  // turn below brings it back, within a small tolerance for rounding.
  Call("path_mirror", {p});
  Call("path_flip", {p});
  EXPECT_EQ(Real("path_get_point_x", {p, 1}), 8.5);
  EXPECT_EQ(Real("path_get_point_y", {p, 1}), 9.5);
  Call("path_rotate", {p, 180});
  EXPECT_NEAR(Real("path_get_point_x", {p, 1}), -1.5, 1e-4);
  EXPECT_NEAR(Real("path_get_point_y", {p, 1}), -0.5, 1e-4);
  EXPECT_EQ(Real("path_get_point_speed", {p, 1}), 100) << "transforms keep speeds";
  Call("path_clear_points", {p});
  EXPECT_EQ(Real("path_get_number", {p}), 0);
  EXPECT_EQ(Real("path_get_closed", {p}), 0) << "clearing keeps the flags";
}

TEST_F(PathBuiltins, TableBuiltinsAndTheirMisuse) {
  // Kept as doubles because the misuse table puts them in braced lists of double, where an int
  // variable would be a narrowing error.
  const double a = Line({{0, 0}, {10, 0}});
  const double b = Real("path_duplicate", {a});
  EXPECT_EQ(b, 1);
  EXPECT_EQ(Real("path_get_length", {b}), 10);
  // Copies the two points of b onto the end of a, giving 4.
  Call("path_append", {a, b});
  EXPECT_EQ(Real("path_get_number", {a}), 4);
  // Only paths 0 and 1 exist here, so 7 is missing. Assigning a path to itself is refused with the
  // same message as assigning from a missing one.
  const struct {
    const char* name;
    std::vector<double> args;
    const char* report;
  } misuse[] = {
      {"path_duplicate", {7}, "Trying to duplicate non-existing path."},
      {"path_append", {7, a}, "Appending to non-existing path."},
      {"path_append", {a, 7}, "Appending a non-existing path."},
      {"path_assign", {a, a}, "Error assigning a path."},
      {"path_assign", {a, 7}, "Error assigning a path."},
      {"path_delete", {7}, "Trying to delete non-existing path."},
  };
  for (const auto& m : misuse) {
    std::vector<ScriptValue> args(m.args.size());
    for (size_t i = 0; i < m.args.size(); ++i) args[i].real = m.args[i];
    const Outcome out = CallArgs(m.name, args);
    EXPECT_NE(out.report.find(m.report), std::string::npos) << m.name << ": " << out.report;
    // For path_duplicate this 0 is not an answer: the built-in leaves its result untouched, as the
    // next test shows with a slot that starts at -7.
    EXPECT_EQ(out.Real(), 0) << m.name;
  }
  EXPECT_EQ(Real("path_get_number", {a}), 4) << "nothing appended";
  EXPECT_EQ(Real("path_delete", {b}), 1);
  EXPECT_EQ(Real("path_exists", {b}), 0);
  // Assigning into the deleted slot makes a path there again.
  Call("path_assign", {b, a});
  EXPECT_EQ(Real("path_get_number", {b}), 4);
  // Slot 1 is in use again after the assignment, so a new path takes index 2.
  EXPECT_EQ(Real("path_add"), 2);
  // Edits of a path that is not there do nothing and report nothing.
  EXPECT_FALSE(Call("path_add_point", {9, 1, 1, 100}).reported);
  EXPECT_FALSE(Call("path_rotate", {9, 90}).reported);
}

// A missing path to duplicate leaves the result as it was; one to delete
// answers 0.
TEST_F(PathBuiltins, AMissingPathLeavesTheDuplicateResultAndFailsTheDelete) {
  for (const auto& [name, expected] : {std::pair{"path_duplicate", -7.0}, std::pair{"path_delete", 0.0}}) {
    // Starts the slot at -7, a value neither failure would write, so an untouched result can be
    // told from an answered 0. Calling the registry directly is what lets the test choose that
    // start.
    ScriptValue result = ScriptValue::FromReal(-7);
    ScriptValue missing = ScriptValue::FromReal(7);
    // Clears the flag on each pass; otherwise an error from the first built-in would satisfy the
    // check for the second.
    Error_ClearOccurred();
    testing::internal::CaptureStdout();
    FunctionRegistry_Call(FunctionRegistry_Find(name), nullptr, nullptr, &result, 1, &missing);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.Real(), expected) << name;
    EXPECT_TRUE(Error_Occurred()) << name;
  }
}

}  // namespace
