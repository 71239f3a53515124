/*
 * Tests the templates that turn an ordinary C++ function into a script built-in, with the
 * parameter types deciding how each script value is read. Small functions record what they were
 * handed in one global, a table binds them under bt_ names, and the fixture clears the record and
 * registers the table before each test. Tests then call by name and compare both the result and
 * the record. Checked bindings must refuse a wrong call before the function runs. The last tests
 * compare the direct form, which reads values where they lie, with the ordinary handler.
 */
#include "script/bind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "unit/script/builtins_call.h"

namespace {

// What the bound functions were handed.
struct Seen {
  int calls = 0;
  // The odd starting values are ones the cases never expect, so a field the function did not write
  // is not mistaken for a value read as 0.
  double real = -99;
  float single = -99;
  int32_t rounded = -99, truncated = -99;
  uint32_t colour = 0;
  bool flag = false, halfFlag = false;
  std::string text;
  CObjInstance* self = nullptr;
  CObjInstance* other = nullptr;
  int count = -1;
  int rest = -1;
  double restLast = -99;
};
// Global because the bound functions are template arguments and have no object to write to. Calls
// add up until the record is cleared, so a test that counts them must know what ran before.
Seen g_handed;

void Numbers(double real, float single, arg::Rounded rounded, arg::Truncated truncated, arg::Colour colour) {
  ++g_handed.calls;
  g_handed.real = real;
  g_handed.single = single;
  g_handed.rounded = rounded;
  g_handed.truncated = truncated;
  g_handed.colour = colour;
}
// The two readings differ at 0.5, where flag is false and halfFlag is true; negative numbers and
// NaN give false for both.
void Flags(arg::Flag flag, arg::HalfFlag halfFlag) {
  ++g_handed.calls;
  g_handed.flag = flag;
  g_handed.halfFlag = halfFlag;
}
double TextLength(const char* text) {
  ++g_handed.calls;
  // Copies the characters, so the record does not depend on the argument's text after the call.
  g_handed.text = text;
  return double(std::string(text).size());
}
// Only the unnamed double comes from the script's arguments. The instances and the count come from
// the call itself, so the built-in is registered with one argument.
void Context(arg::Self self, double, arg::Other other, arg::Count count) {
  ++g_handed.calls;
  g_handed.self = self;
  g_handed.other = other;
  g_handed.count = count;
}
double Sum(double first, arg::Rest rest) {
  ++g_handed.calls;
  g_handed.rest = rest.count;
  double sum = first;
  // Index 0 of the rest is the value just after first, so first is not added twice.
  for (int i = 0; i < rest.count; ++i) sum += rest[i].Real();
  return sum;
}
bool IsArray(arg::Array a) { return a.Get() != nullptr; }
const char* Kind(const ScriptValue& v) { return v.IsString() ? "text" : v.IsArray() ? "array" : "real"; }
std::string Twice(const std::string& text) { return text + text; }
ScriptValue Echo(const ScriptValue& v) {
  ScriptValue out;
  ScriptValue_Copy(&out, &v);
  return out;
}
ScriptValue NewArray() {
  ScriptValue local;
  local.kind = kKindArray;
  // The array is created with the local value as its owner, yet it leaves the function inside
  // another value. The binding has to hand the ownership on to the call's result, or the owner
  // would point at a local that is gone.
  local.array = ScriptArray_Create(&local);
  ScriptValue one = ScriptValue::FromReal(1);
  ScriptValue_SetElement(&local, &one, 0);
  return local;
}
void Nothing() { ++g_handed.calls; }
// Gives an empty optional for zero, negative numbers and NaN. The unused parameter still takes up
// an argument position.
std::optional<double> HalfWhenPositive(double x, arg::Unused) {
  if (x > 0) return x / 2;
  return std::nullopt;
}
// Plain int32_t parameters do not say how a fraction is read, so the bindings name the readings:
// bt_add truncates the first and rounds the second, while bt_checked_add rounds both.
int32_t Add(int32_t a, int32_t b) { return a + b; }
// Two rounded positions around a value taken as it is, and the count.
void RoundedAround(arg::Rounded first, const ScriptValue& between, arg::Count count, arg::Rounded last) {
  ++g_handed.calls;
  g_handed.rounded = first;
  // The last position is rounded too, despite the field it is kept in; the truncated column of the
  // cases that use this function means this value.
  g_handed.truncated = last;
  g_handed.count = count;
  g_handed.text = between.IsString() ? between.Text() : between.IsReal() ? std::to_string(between.real) : "?";
}
// Has no return value: it writes through the result parameter, which takes no argument position.
void WriteResult(arg::Result result, double x) { Return(result, x * 2); }

std::span<const NamedBuiltin> TestFamily() {
  // Static, so the span returned below still points at live entries after the function ends. Some
  // functions are bound more than once, with and without checks, to compare the two on the same
  // code.
  static const NamedBuiltin kEntries[] = {
      Bind<Numbers>("bt_numbers"),
      Bind<Flags>("bt_flags"),
      Bind<TextLength>("bt_text_length"),
      Bind<Context>("bt_context"),
      Bind<Sum>("bt_sum"),
      Bind<IsArray>("bt_is_array"),
      Bind<Kind>("bt_kind"),
      Bind<Twice>("bt_twice"),
      Bind<Echo>("bt_echo"),
      Bind<Nothing>("bt_nothing"),
      Bind<NewArray>("bt_new_array"),
      Bind<HalfWhenPositive>("bt_half_when_positive"),
      Bind<HalfWhenPositive, Checked()>("bt_checked_half"),
      BindAs<Add, arg::Truncated, arg::Rounded>("bt_add"),
      Bind<WriteResult>("bt_write_result"),
      Bind<TextLength, Checked()>("bt_checked_text"),
      Bind<Numbers, Checked("bt_checked_numbers: ", -1)>("bt_checked_numbers"),
      Bind<Sum, Misuse{.count = "Sum: Illegal argument count", .fail = -7, .most = 3}>("bt_sum_to_three"),
      Bind<IsArray, Misuse{.kind = "Array expected"}>("bt_checked_array"),
      BindCheckedAs<Add, Checked(), arg::Rounded, arg::Rounded>("bt_checked_add"),
      Bind<RoundedAround>("bt_rounded_around"),
      Bind<RoundedAround, Checked()>("bt_checked_rounded_around"),
  };
  return kEntries;
}

class BindTest : public BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    g_handed = {};
    BuiltinFamily_Register(TestFamily());
  }
};

TEST_F(BindTest, EachParameterTypeReadsItsValue) {
  struct Case {
    double in;
    int32_t rounded, truncated;
    bool flag, halfFlag;
  };
  // Rounding takes a half to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  // Truncation goes towards zero, so -2.7 gives -2 where rounding gives -3. Numbers beyond the
  // int32 range stop at its nearer end, and NaN reads as 0.
  const Case cases[] = {
      {2.5, 2, 2, true, true},
      {3.5, 4, 3, true, true},
      {-2.5, -2, -2, false, false},
      {-2.7, -3, -2, false, false},
      {0.5, 0, 0, false, true},
      {0.6, 1, 0, true, true},
      {1e12, INT32_MAX, INT32_MAX, true, true},
      // Whole numbers read as themselves; the int32 edges and just past them.
      {7, 7, 7, true, true},
      {-7, -7, -7, false, false},
      {0, 0, 0, false, false},
      {-0.0, 0, 0, false, false},
      {2147483647.0, INT32_MAX, INT32_MAX, true, true},
      {-2147483648.0, INT32_MIN, INT32_MIN, false, false},
      {2147483648.0, INT32_MAX, INT32_MAX, true, true},
      {-2147483649.0, INT32_MIN, INT32_MIN, false, false},
      {2147483646.5, 2147483646, 2147483646, true, true},
      {-1e12, INT32_MIN, INT32_MIN, false, false},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0, false, false},
      {std::numeric_limits<double>::infinity(), INT32_MAX, INT32_MAX, true, true},
      // Not whole, next to the processor's out-of-range answer INT32_MIN.
      {-2147483648.5, INT32_MIN, INT32_MIN, false, false},
      {-2147483647.5, INT32_MIN, -2147483647, false, false},
      {-std::numeric_limits<double>::infinity(), INT32_MIN, INT32_MIN, false, false},
      {1e-300, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    g_handed = {};
    Outcome out = Call("bt_numbers", {c.in, c.in, c.in, c.in, 255.4});
    EXPECT_EQ(g_handed.calls, 1);
    EXPECT_FALSE(out.reported);
    // NaN is unequal to itself, so an equality check would fail even when the value came through
    // intact.
    if (std::isnan(c.in)) {
      EXPECT_TRUE(std::isnan(g_handed.real));
      EXPECT_TRUE(std::isnan(g_handed.single));
    } else {
      EXPECT_EQ(g_handed.real, c.in);
      // Compared with the converted value because a float cannot hold every case: 1e-300 becomes
      // 0.
      EXPECT_EQ(g_handed.single, float(c.in));
    }
    EXPECT_EQ(g_handed.rounded, c.rounded);
    EXPECT_EQ(g_handed.truncated, c.truncated);
    EXPECT_EQ(g_handed.colour, 255u);
    Call("bt_flags", {c.in, c.in});
    EXPECT_EQ(g_handed.flag, c.flag);
    EXPECT_EQ(g_handed.halfFlag, c.halfFlag);
  }
  EXPECT_EQ(Real("bt_text_length", {"abc"}), 3);
  EXPECT_EQ(g_handed.text, "abc");
}

// Whole numbers at rounded positions are read in place; a fraction, NaN, a
// number out of range or another kind at any of them sends the call through
// a copy: the other positions and the count must reach the function as given,
// and the caller's values stay as they were.
TEST_F(BindTest, RoundedPositionsReadAlikeWholeOrNotAndLeaveTheOthersAsGiven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    CallArg first, last;
    // A text reads as 0 here even when it spells a number, so "9" does not give 9.
    int32_t rounded, truncated;  // what the two rounded positions read
  };
  const Case cases[] = {
      {3, 4, 3, 4},
      {2.5, 4, 2, 4},
      {3, 5.5, 3, 6},
      {-0.5, -1.5, 0, -2},
      {nan, 1e12, 0, INT32_MAX},
      {"9", 7, 0, 7},
      {7, "9", 7, 0},
      {-2147483648.0, 2147483647.0, INT32_MIN, INT32_MAX},
      // Rounding onto INT32_MIN (the processor's out-of-range answer) or
      // just past the top of the range.
      {-2147483648.4, -2147483647.5, INT32_MIN, INT32_MIN},
      {-2147483648.6, 2147483647.5, INT32_MIN, INT32_MAX},
      {2147483646.5, -2147483646.5, 2147483646, -2147483646},
  };
  for (const char* name : {"bt_rounded_around", "bt_checked_rounded_around"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << name << " " << c.rounded << " " << c.truncated);
      // Index 3 is the first letter after bt_, which is c for the checked binding and r for the
      // other.
      const bool checked = name[3] == 'c';
      // Only the two outer positions need a number; the middle one is taken as it is and accepts
      // any kind, so its text is never a reason to refuse the call.
      const bool kinds = c.first.value.IsReal() && c.last.value.IsReal();
      for (const char* between : {"mid", ""}) {
        g_handed = {};
        std::vector<ScriptValue> values(3);
        ScriptValue_Copy(&values[0], &c.first.value);
        ScriptValue_SetText(&values[1], between);
        ScriptValue_Copy(&values[2], &c.last.value);
        // Keeps the address and not the characters: an equal text in a new block would mean that
        // the caller's value had been replaced.
        const char* text = values[1].text;
        Outcome out = CallArgs(name, values);
        if (checked && !kinds) {
          EXPECT_TRUE(out.reported);
          EXPECT_EQ(g_handed.calls, 0);
        } else {
          EXPECT_FALSE(out.reported) << out.report;
          EXPECT_EQ(g_handed.calls, 1);
          EXPECT_EQ(g_handed.rounded, c.rounded);
          EXPECT_EQ(g_handed.truncated, c.last.value.IsReal() ? c.truncated : 0);
          EXPECT_EQ(g_handed.count, 3);
          EXPECT_EQ(g_handed.text, between);
        }
        // The caller's values are untouched, the text still the same block.
        EXPECT_EQ(values[1].text, text);
        EXPECT_EQ(values[0].kind, c.first.value.kind);
        // A NaN cannot be compared for equality, so for that case only the kind is checked.
        if (values[0].IsReal() && !std::isnan(c.first.value.real)) {
          EXPECT_EQ(values[0].real, c.first.value.real);
        }
        // The values were copied for this one call and are given back before the next text is
        // tried.
        for (ScriptValue& v : values) ScriptValue_Free(&v);
      }
    }
  }
  // A short call pads before it rounds; a long unchecked one keeps its count.
  g_handed = {};
  // The value 1.5 rounds to 2, the missing last position reads as 0, and the count stays 1 rather
  // than the 3 positions filled in.
  EXPECT_FALSE(Call("bt_rounded_around", {1.5}).reported);
  EXPECT_EQ(g_handed.rounded, 2);
  EXPECT_EQ(g_handed.truncated, 0);
  EXPECT_EQ(g_handed.count, 1);
  // The first rounds from 0.5 to 0 and the third from 2.5 to 2. The fourth value is read by no
  // parameter but still shows in the count.
  Call("bt_rounded_around", {0.5, "x", 2.5, 9});
  EXPECT_EQ(g_handed.rounded, 0);
  EXPECT_EQ(g_handed.truncated, 2);
  EXPECT_EQ(g_handed.count, 4);
  EXPECT_EQ(g_handed.text, "x");
}

// Nothing is converted between kinds: the text "7" reads as 0 at a number, and the number 12 reads
// as an empty text.
TEST_F(BindTest, UncheckedCallsReadOtherKindsAndMissingValuesAsZeroOrEmpty) {
  Outcome out = Call("bt_numbers", {"7", "7"});
  EXPECT_FALSE(out.reported);
  EXPECT_EQ(g_handed.calls, 1);
  EXPECT_EQ(g_handed.real, 0);
  EXPECT_EQ(g_handed.single, 0);
  EXPECT_EQ(g_handed.rounded, 0);
  EXPECT_EQ(g_handed.colour, 0u);
  EXPECT_EQ(Real("bt_text_length", {12}), 0);
  EXPECT_EQ(Real("bt_text_length"), 0);
  EXPECT_EQ(g_handed.text, "");
}

// A call with fewer values than the readings take reads the missing ones as
// real 0, and a reading of the count sees the call's own.
TEST_F(BindTest, ShortCallsReadTheMissingValuesAsZeroAndKeepTheirCount) {
  Call("bt_numbers", {3.5, 2.25});
  EXPECT_EQ(g_handed.real, 3.5);
  EXPECT_EQ(g_handed.single, 2.25f);
  EXPECT_EQ(g_handed.rounded, 0);
  EXPECT_EQ(g_handed.truncated, 0);
  EXPECT_EQ(g_handed.colour, 0u);
  // 2.9 is truncated to 2 and the missing second number adds 0.
  EXPECT_EQ(Real("bt_add", {2.9}), 2);
  EXPECT_EQ(Real("bt_add"), 0);
  EXPECT_EQ(Real("bt_write_result"), 0);
  // Any non-null address will do, as Context only stores the pointer and the test only compares
  // it.
  CObjInstance* self = reinterpret_cast<CObjInstance*>(uintptr_t(0x10));
  CallAs(self, nullptr, "bt_context", {});
  EXPECT_EQ(g_handed.count, 0);
  EXPECT_EQ(g_handed.self, self);
  // This binding sets a text for a wrong kind but none for a wrong count. A missing value is
  // therefore not reported, although a number given in its place is.
  Outcome out = Call("bt_checked_array");
  EXPECT_FALSE(out.reported) << out.report;
  EXPECT_EQ(out.Real(), 0);
}

TEST_F(BindTest, ContextParametersTakeNoArgument) {
  CObjInstance* self = reinterpret_cast<CObjInstance*>(uintptr_t(0x10));
  CObjInstance* other = reinterpret_cast<CObjInstance*>(uintptr_t(0x20));
  CallAs(self, other, "bt_context", {1});
  EXPECT_EQ(g_handed.self, self);
  EXPECT_EQ(g_handed.other, other);
  EXPECT_EQ(g_handed.count, 1);
  // The result parameter takes no argument, so 4 is read as x and doubled to 8.
  EXPECT_EQ(Real("bt_write_result", {4}), 8);
}

TEST_F(BindTest, ResultsAreGivenByTheirType) {
  EXPECT_EQ(Text("bt_kind", {"x"}), "text");
  EXPECT_EQ(Text("bt_kind", {1}), "real");
  EXPECT_EQ(Text("bt_twice", {"ab"}), "abab");
  EXPECT_EQ(Text("bt_echo", {"kept"}), "kept");
  EXPECT_EQ(Real("bt_echo", {2.25}), 2.25);
  EXPECT_EQ(Real("bt_is_array", {1}), 0);
  EXPECT_EQ(Real("bt_add", {2.9, 2.5}), 4);  // 2 truncated + 2 rounded
  Outcome out = Call("bt_nothing");
  EXPECT_TRUE(out.IsReal());
  EXPECT_EQ(out.Real(), 0);
  // The count is 1 because none of the functions called earlier in this test adds to it; using one
  // that does would break this check.
  EXPECT_EQ(g_handed.calls, 1);
}

// An empty optional leaves what the call found; an unused position is
// counted and takes any kind, even where kinds are checked.
TEST_F(BindTest, AnEmptyOptionalLeavesTheResultAndUnusedPositionsCount) {
  for (double x : {4.0, -4.0}) {
    // The result is filled beforehand with a number the function cannot give here, so a result
    // left alone can be told from one set to 0. That is also why the registry is called directly.
    ScriptValue result = ScriptValue::FromReal(-12345);
    ScriptValue args[2] = {ScriptValue::FromReal(x), ScriptValue::FromReal(0)};
    FunctionRegistry_Call(FunctionRegistry_Find("bt_half_when_positive"), nullptr, nullptr, &result, 2, args);
    EXPECT_EQ(result.Real(), x > 0 ? 2 : -12345) << x;
  }
  EXPECT_EQ(FunctionRegistry_GetArgCount(FunctionRegistry_Find("bt_half_when_positive")), 2);
  // The text lands in the unused position, which is exempt from the kind check; 8 is halved to 4.
  Outcome out = Call("bt_checked_half", {8, "any"});
  EXPECT_FALSE(out.reported) << out.report;
  EXPECT_EQ(out.Real(), 4);
  // The unused position still counts, so one value is too few for the checked form.
  EXPECT_TRUE(Call("bt_checked_half", {8}).reported);
}

// An array made in the function is owned by the result it moved into, so
// writes through the result need no copy.
TEST_F(BindTest, AnArrayResultIsOwnedByTheResult) {
  ScriptValue result;
  FunctionRegistry_Call(FunctionRegistry_Find("bt_new_array"), nullptr, nullptr, &result, 0, nullptr);
  ASSERT_TRUE(result.IsArray());
  // The address is compared, so the result must be the very variable passed to the call and not a
  // copy of it. A reference count of 1 shows that the function's local kept no share.
  EXPECT_EQ(result.array->owner, &result);
  EXPECT_EQ(result.array->refCount, 1);
  ScriptValue_Free(&result);
}

TEST_F(BindTest, RestTakesEveryValueFromItsPosition) {
  EXPECT_EQ(Real("bt_sum", {1}), 1);
  EXPECT_EQ(g_handed.rest, 0);
  // The first value is 1 and the rest are 2, 3 and 4, which makes 10 with a rest of three.
  EXPECT_EQ(Real("bt_sum", {1, 2, 3, 4}), 10);
  EXPECT_EQ(g_handed.rest, 3);
  EXPECT_EQ(Real("bt_sum"), 0);  // unchecked: the first is real 0, nothing after it
  EXPECT_EQ(g_handed.rest, 0);
}

TEST_F(BindTest, CheckedCallsSayTheirTextAndGiveTheFailureWithoutCalling) {
  struct Case {
    const char* name;
    std::vector<CallArg> args;
    const char* report;  // null: called, nothing said
    double result;
  };
  // What a binding does not set it does not check. The one for bt_sum_to_three has a count text, a
  // failure value of -7 and a most of 3 but no kind text, so four values are refused while the
  // text "1" is accepted and read as 0. Where no failure value is named, as with the plain checked
  // bindings, a refused call gives 0.
  const Case cases[] = {
      {"bt_checked_text", {"abcd"}, nullptr, 4},
      {"bt_checked_text", {}, "Illegal argument count", 0},
      {"bt_checked_text", {"a", "b"}, "Illegal argument count", 0},
      {"bt_checked_text", {5}, "Illegal argument type", 0},
      {"bt_checked_numbers", {1, 2, 3, 4}, "bt_checked_numbers: Illegal argument count", -1},
      {"bt_checked_numbers", {1, 2, 3, "4", 5}, "bt_checked_numbers: Illegal argument type", -1},
      {"bt_checked_numbers", {1, 2, 3, 4, 5}, nullptr, 0},
      {"bt_sum_to_three", {1, 2, 3}, nullptr, 6},
      {"bt_sum_to_three", {1, 2, 3, 4}, "Sum: Illegal argument count", -7},
      {"bt_sum_to_three", {}, "Sum: Illegal argument count", -7},
      {"bt_sum_to_three", {"1"}, nullptr, 0},  // kinds unchecked
      {"bt_checked_array", {1}, "Array expected", 0},
      {"bt_checked_add", {1, 2}, nullptr, 3},
      {"bt_checked_add", {1, "2"}, "Illegal argument type", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_handed = {};
    std::vector<ScriptValue> values(c.args.size());
    for (size_t i = 0; i < values.size(); ++i) ScriptValue_Copy(&values[i], &c.args[i].value);
    Outcome out = CallArgs(c.name, values);
    for (ScriptValue& v : values) ScriptValue_Free(&v);
    if (c.report) {
      EXPECT_TRUE(out.reported);
      // A search rather than an equality, so the report may carry more text around the expected
      // words.
      EXPECT_NE(out.report.find(c.report), std::string::npos) << out.report;
      // Shows that the refusal came before the function ran, not after it.
      EXPECT_EQ(g_handed.calls, 0);
    } else {
      EXPECT_FALSE(out.reported) << out.report;
    }
    EXPECT_EQ(out.Real(), c.result);
  }
}

TEST_F(BindTest, DeclarationsCarryTheCountsTheyRead) {
  struct Case {
    const char* name;
    int registered, least, most;
  };
  // A fixed declaration has the same number in all three columns. One that takes a range is
  // registered as any count, and its limits stand only in least and most: bt_sum has no upper
  // limit, while bt_sum_to_three ends at 3.
  const Case cases[] = {
      {"bt_numbers", 5, 5, 5},
      {"bt_context", 1, 1, 1},
      {"bt_nothing", 0, 0, 0},
      {"bt_write_result", 1, 1, 1},
      {"bt_sum", kAnyArgCount, 1, kAnyArgCount},
      {"bt_sum_to_three", kAnyArgCount, 1, 3},
      {"bt_add", 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int index = FunctionRegistry_Find(c.name);
    ASSERT_GE(index, 0);
    EXPECT_EQ(FunctionRegistry_GetArgCount(index), c.registered);
    EXPECT_EQ(FunctionRegistry_Get(index)->least, c.least);
    EXPECT_EQ(FunctionRegistry_Get(index)->most, c.most);
  }
}

// The direct form reads each value where it lies as the handler reads its
// copy: numbers whole or to round (the rounding copy), texts, arrays and
// other kinds, the result written; the values themselves stay as they were.
TEST_F(BindTest, DirectFormsGiveWhatTheHandlerGivesAndLeaveTheValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ScriptValue array;
  array.kind = kKindArray;
  array.array = ScriptArray_Create(&array);
  struct Case {
    const char* name;
    std::vector<CallArg> args;
  };
  const Case cases[] = {
      {"bt_numbers", {7, 2.5, -2147483648.0, 3.7, 255.4}},
      {"bt_numbers", {1e12, nan, 2147483648.0, "9", -0.5}},
      {"bt_text_length", {"abcd"}},
      {"bt_text_length", {4}},
      {"bt_kind", {array}},
      {"bt_kind", {"t"}},
      {"bt_echo", {"kept"}},
      {"bt_write_result", {21}},
      {"bt_add", {2.9, 3.5}},
      {"bt_add", {"x", 1e12}},
      {"bt_half_when_positive", {-4, "u"}},
      {"bt_twice", {"ab"}},
      {"bt_rounded_around", {0.5, "x", 2.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FunctionEntry* e = FunctionRegistry_Get(FunctionRegistry_Find(c.name));
    ASSERT_NE(e, nullptr);
    // Stops the test here, because the pointer is called below.
    ASSERT_NE(e->direct, nullptr);
    // The handler gets copies, so the originals reach the direct form unchanged and can be
    // compared with those copies at the end.
    std::vector<ScriptValue> copies(c.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) ScriptValue_Copy(&copies[i], &c.args[i].value);
    Outcome byHandler = CallArgs(c.name, copies);
    // The values after the second lie in order, as on a call's stack: copies of the bits, owning nothing.
    std::vector<ScriptValue> rest;
    for (size_t i = 2; i < c.args.size(); ++i) rest.push_back(c.args[i].value);
    // Stands in for a missing first or second value, so the direct form is given an address for
    // both even when the case has a single argument.
    const ScriptValue none{};
    ScriptValue result;
    // Saved before the direct call, which writes to the same record.
    const Seen byHandlerSaw = g_handed;
    // The first two values are passed by their own addresses and the later ones as a run in
    // memory. For bt_rounded_around that is 0.5, then "x", then a run holding 2.5.
    e->direct(&result, c.args.empty() ? &none : &c.args[0].value, c.args.size() < 2 ? &none : &c.args[1].value,
              rest.data());
    EXPECT_EQ(g_handed.count, byHandlerSaw.count);
    EXPECT_EQ(g_handed.text, byHandlerSaw.text);
    EXPECT_EQ(result.Kind(), byHandler.result.Kind());
    EXPECT_EQ(std::string(result.Text()), byHandler.Text());
    if (result.IsReal()) {
      // Two NaN results count as equal here, which a plain comparison would deny.
      EXPECT_TRUE(result.real == byHandler.Real() || (std::isnan(result.real) && std::isnan(byHandler.Real())));
    }
    for (size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(c.args[i].value.kind, copies[i].kind);
      EXPECT_EQ(std::string(c.args[i].value.Text()), copies[i].Text());
    }
    ScriptValue_Free(&result);
    for (ScriptValue& v : copies) ScriptValue_Free(&v);
  }
  ScriptValue_Free(&array);
}

// Only a declaration of a fixed count, reading no instance, and unchecked,
// has a direct form; it says whether it keeps a
// value by reference while it runs; a new handler drops it.
TEST_F(BindTest, DirectFormsAreMadeForPlainDeclarationsAndDroppedByANewHandler) {
  struct Case {
    const char* name;
    bool direct, keeps;
  };
  // In these rows bt_context has no direct form because it reads instances, bt_sum because its
  // count is open, and the two checked bindings because they check. The keeps column is true where
  // a parameter refers into the value itself, as a text pointer, a value reference or an array
  // does, and false where numbers are read out.
  const Case cases[] = {
      {"bt_numbers", true, false},     {"bt_nothing", true, false},     {"bt_add", true, false},
      {"bt_write_result", true, false}, {"bt_text_length", true, true}, {"bt_echo", true, true},
      {"bt_is_array", true, true},     {"bt_context", false, false},    {"bt_sum", false, false},
      {"bt_rounded_around", true, true}, {"bt_checked_half", false, true}, {"bt_checked_add", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FunctionEntry* e = FunctionRegistry_Get(FunctionRegistry_Find(c.name));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->direct != nullptr, c.direct);
    // Without a direct form the keeps column is not compared, so its entry in those rows has no
    // effect.
    if (c.direct) {
      EXPECT_EQ(e->directKeeps, c.keeps);
    }
  }
  // A direct form left in place would still reach the old function and pass the new handler by.
  FunctionRegistry_Replace("bt_numbers", NothingHandler);
  EXPECT_EQ(FunctionRegistry_Get(FunctionRegistry_Find("bt_numbers"))->direct, nullptr);
}

}  // namespace
