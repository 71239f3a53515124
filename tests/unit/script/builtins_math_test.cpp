/*
 * Checks the math, string, array and random built-ins, mostly by calling them by name through the
 * function registry, and compares results, error reports and global state with fixed expectations.
 * SetUp registers the group for each fixture test; arguments are then copied into ScriptValues,
 * CallArgs runs the handler, and an Outcome brings back the result and the last report. A
 * parameterised table covers calls with only real arguments, and separate tests cover strings,
 * arrays, seeding, short calls and hostile input. The generator's seed, the error state and
 * g_MathEpsilon outlive a single call, so several tests set or reset them between calls.
 */
#include "script/builtins_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "script/random.h"
#include "unit/script/builtins_call.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// This is the float nearest to pi, widened to double. It lies slightly above the true value, so
// sin of it is about -8.7e-8 before any snapping.
constexpr double kPi = 3.1415927410125732;  // the script constant pi

using MathBuiltins = BuiltinsTest;

// Position i in the registry must match entry i of the table, so a built-in added in the middle
// shifts all those after it. The count check also proves that nothing outside the group is
// registered.
TEST_F(MathBuiltins, RegistersTheGroupInItsFixedOrder) {
  struct Expected {
    const char* name;
    // -1 marks a built-in that takes a varying number of arguments, such as min, which other tests
    // call with none and with three.
    int argCount;
  };
  const Expected kOrder[] = {
      {"is_real", 1}, {"is_string", 1}, {"is_array", 1}, {"array_length_1d", 1}, {"array_length_2d", 2},
      {"array_height_2d", 1}, {"random", 1}, {"random_range", 2}, {"irandom", 1}, {"irandom_range", 2},
      {"random_set_seed", 1}, {"random_get_seed", 0}, {"randomize", 0}, {"abs", 1}, {"round", 1},
      {"floor", 1}, {"ceil", 1}, {"sign", 1}, {"frac", 1}, {"sqrt", 1}, {"sqr", 1}, {"exp", 1}, {"ln", 1},
      {"log2", 1}, {"log10", 1}, {"sin", 1}, {"cos", 1}, {"tan", 1}, {"arcsin", 1}, {"arccos", 1},
      {"arctan", 1}, {"arctan2", 2}, {"degtorad", 1}, {"radtodeg", 1}, {"power", 2}, {"logn", 2},
      {"min", -1}, {"max", -1}, {"min3", 3}, {"max3", 3}, {"mean", -1}, {"median", -1}, {"choose", -1},
      {"clamp", 3}, {"lerp", 3}, {"real", 1}, {"string", 1}, {"string_format", 3}, {"chr", 1},
      {"ansi_char", 1}, {"ord", 1}, {"string_length", 1}, {"string_pos", 2}, {"string_copy", 3},
      {"string_char_at", 2}, {"string_byte_length", 1}, {"string_byte_at", 2}, {"string_set_byte_at", 3},
      {"string_delete", 3}, {"string_insert", 3}, {"string_lower", 1}, {"string_upper", 1},
      {"string_repeat", 2}, {"string_letters", 1}, {"string_digits", 1}, {"string_lettersdigits", 1},
      {"string_replace", 3}, {"string_replace_all", 3}, {"string_count", 2}, {"point_distance", 4},
      {"point_direction", 4}, {"lengthdir_x", 2}, {"lengthdir_y", 2}, {"point_distance_3d", 6},
      {"dot_product", 4}, {"dot_product_normalised", 4}, {"dot_product_3d", 6},
      {"dot_product_3d_normalised", 6}, {"math_set_epsilon", 1}};
  // Fatal on purpose: the loop below indexes kOrder up to 79, so a table and registry of different
  // sizes must stop here. Change the number here and in the loop together with the table.
  ASSERT_EQ(FunctionRegistry_Count(), 79);
  for (int i = 0; i < 79; ++i) {
    const FunctionEntry* e = FunctionRegistry_Get(i);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, kOrder[i].name) << "position " << i;
    EXPECT_EQ(e->argCount, kOrder[i].argCount) << kOrder[i].name;
    EXPECT_NE(e->handler, nullptr) << kOrder[i].name;
  }
  // min3 and max3 are min and max under another count.
  EXPECT_EQ(FunctionRegistry_Get(FunctionRegistry_Find("min3"))->handler,
            FunctionRegistry_Get(FunctionRegistry_Find("min"))->handler);
}

// Compiled code calls the pure forms in place of the handlers: each must
// give the handler's result bit for bit, and fail exactly where the handler
// reports an error.
TEST_F(MathBuiltins, PureFormsGiveTheHandlersResults) {
  // The list mixes signed zeros, halves that show the rounding rule, character codes of different
  // encoded lengths and values no integer type can hold. 65601 is 65536 + 65, so a code cut to 16
  // bits would come out as "A".
  const double reals[] = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 3.7, -3.7, 65, 127, 128, 233, 2000, 65536, 65601,
                          -5, 1e10, -1e10, 1e300, kInf, -kInf, kNaN};
  // Besides plain text there are multi-byte characters, bytes that are not valid UTF-8, a padded
  // minus zero, a number too large for a double and a number with trailing text.
  const char* const texts[] = {"", "a", "abc", "\u00e9a\u4e2d", "\xff\xfe", "12", " -0 ", "1e999", "3.5x", "\u00e97"};
  // Comparing the raw bits tells -0 from 0, which == does not, and lets a NaN match an identical
  // NaN, which == would refuse.
  auto bits = [](double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
  };
  // The loop skips entries without a pure form, so one that lost its form would go unnoticed;
  // comparing the names seen with this set catches both a lost form and an unlisted new one.
  const std::set<std::string> expected = {"abs",  "round", "floor", "ceil", "sign", "frac",
                                          "sqrt", "sqr",   "exp",   "ln",   "log10", "chr",
                                          "ansi_char", "ord", "string_length", "string_byte_length", "real"};
  std::set<std::string> seen;
  for (int i = 0; i < FunctionRegistry_Count(); ++i) {
    const FunctionEntry* e = FunctionRegistry_Get(i);
    if (!e->realOfReal && !e->textOfReal && !e->realOfText) continue;
    seen.insert(e->name);
    EXPECT_EQ(e->argCount, 1) << e->name;
    for (double x : reals) {
      const Outcome handler = Call(e->name, {x});
      if (e->realOfReal) {
        double r = 0;
        const bool ok = e->realOfReal(x, &r);
        // The pure form signals failure by returning false where the handler reports. For
        // sqrt(-0.5) the handler reports an error, so ok must be false, and r is then not
        // compared.
        EXPECT_EQ(ok, !handler.reported) << e->name << "(" << x << ")";
        if (ok) {
          EXPECT_EQ(bits(r), bits(handler.Real())) << e->name << "(" << x << ")";
        }
      }
      if (e->textOfReal) {
        char bytes[5] = "????";
        e->textOfReal(x, bytes);
        EXPECT_EQ(std::string(bytes), handler.Text()) << e->name << "(" << x << ")";
      }
    }
    for (const char* t : texts) {
      if (!e->realOfText) continue;
      double r = 0;
      // Text forms may not fail for any of these inputs, and Real below expects the handler to
      // make no report either.
      ASSERT_TRUE(e->realOfText(t, &r)) << e->name;
      EXPECT_EQ(bits(r), bits(Real(e->name, {t}))) << e->name << "(" << t << ")";
    }
  }
  EXPECT_EQ(seen, expected);
  // A new handler drops them.
  FunctionRegistry_Replace("floor", FunctionRegistry_Get(FunctionRegistry_Find("ceil"))->handler);
  // If floor kept its old pure form after taking ceil's handler, compiled code would still compute
  // floor while calls through the registry computed ceil.
  EXPECT_EQ(FunctionRegistry_Get(FunctionRegistry_Find("floor"))->realOfReal, nullptr);
}

// One row of the table test. The arguments are doubles only, so calls that need a string or an
// array have tests of their own; a NaN in expected accepts any NaN.
struct RealCase {
  const char* name;
  std::vector<double> args;
  double expected;
};

class MathTable : public BuiltinsTest, public testing::WithParamInterface<RealCase> {};

// Labels a failing case with its call, such as "lengthdir_x(10.000000, 90.000000)". std::to_string
// keeps six decimals, so a tiny argument like 1e-300 is shown as 0.000000.
std::string CaseName(const RealCase& c) {
  std::string s = c.name;
  s += "(";
  for (size_t i = 0; i < c.args.size(); ++i) s += (i ? ", " : "") + std::to_string(c.args[i]);
  return s + ")";
}

// Bit-exact, with any NaN matching NaN, so single-precision rounding and the
// sign of zero are both checked.
TEST_P(MathTable, GivesTheExactResult) {
  const RealCase& c = GetParam();
  std::vector<ScriptValue> values;
  for (double x : c.args) values.push_back(ScriptValue::FromReal(x));
  Outcome out = CallArgs(c.name, values);
  ASSERT_TRUE(out.IsReal()) << CaseName(c);
  EXPECT_FALSE(out.reported) << CaseName(c) << ": " << out.report;
  // NaN is unequal even to itself, so EXPECT_EQ would fail on a correct NaN result and needs this
  // separate branch.
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(out.Real())) << CaseName(c) << " gave " << out.Real();
  } else {
    EXPECT_EQ(out.Real(), c.expected) << CaseName(c);
    // -0 and 0 compare equal above, so only the sign bit shows that, for example, ceil(-0.5) gives
    // 0 and not -0.
    EXPECT_EQ(std::signbit(out.Real()), std::signbit(c.expected)) << CaseName(c) << " sign of zero";
  }
}

// Many rows pin down one rule each. 16777217 is 2^24 + 1, which no float holds, so abs gives
// 16777216. Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. An even count has the
// upper middle as its median: 1, 2, 3, 4 gives 3. clamp(5, 10, 0) applies the lower bound first,
// giving 10, and then the upper, giving 0; the other order would end at 10. Directions take y as
// growing downwards, so a point straight below lies at 270 degrees.
INSTANTIATE_TEST_SUITE_P(
    Cases, MathTable,
    testing::Values(
        // abs goes through a float; the direct form does not.
        RealCase{"abs", {16777217}, 16777216}, RealCase{"abs", {-2.5}, 2.5},
        RealCase{"abs", {1e300}, kInf},
        // Whole results stay whole beyond 32 bits, NaN stays NaN, -0 becomes 0.
        RealCase{"round", {2.5}, 2}, RealCase{"round", {3.5}, 4}, RealCase{"round", {-2.5}, -2},
        RealCase{"round", {-0.4}, 0}, RealCase{"round", {1e10 + 0.5}, 1e10},
        RealCase{"round", {kNaN}, kNaN}, RealCase{"floor", {1e10 + 0.5}, 1e10},
        RealCase{"floor", {-3e9 - 0.5}, -3e9 - 1}, RealCase{"floor", {-0.0}, 0},
        RealCase{"ceil", {-0.5}, 0}, RealCase{"ceil", {4294967296.5}, 4294967297},
        RealCase{"floor", {kInf}, kInf}, RealCase{"sign", {-0.0}, 0}, RealCase{"sign", {kNaN}, -1},
        RealCase{"sign", {1e-300}, 1}, RealCase{"frac", {-2.5}, -0.5}, RealCase{"frac", {-2.0}, 0},
        RealCase{"frac", {kInf}, 0}, RealCase{"sqr", {-3}, 9}, RealCase{"sqrt", {kNaN}, kNaN},
        RealCase{"exp", {0}, 1}, RealCase{"ln", {0}, -kInf}, RealCase{"log2", {8}, 3},
        RealCase{"log10", {1000}, 3}, RealCase{"logn", {2, 8}, 3}, RealCase{"logn", {1, 5}, kInf},
        RealCase{"power", {2, 10}, 1024}, RealCase{"power", {0, -1}, kInf},
        // Trigonometry in single precision, with noise near zero snapped.
        RealCase{"sin", {kPi}, 0}, RealCase{"cos", {kPi / 2}, 0}, RealCase{"tan", {0}, 0},
        RealCase{"sin", {1}, double(float(std::sin(1.0)))}, RealCase{"cos", {kPi}, -1},
        RealCase{"arctan", {1}, double(float(std::atan(1.0)))},
        RealCase{"arctan2", {1, -1}, double(float(std::atan2(1.0, -1.0)))},
        RealCase{"arcsin", {1}, double(float(std::asin(1.0)))}, RealCase{"arccos", {1}, 0},
        // Aggregates.
        RealCase{"min", {3, 1, 1}, 1}, RealCase{"max", {3, 7, -1}, 7}, RealCase{"min", {}, 0},
        RealCase{"min3", {2, -4, 9}, -4}, RealCase{"max3", {2, -4, 9}, 9}, RealCase{"mean", {1, 2, 6}, 3},
        RealCase{"mean", {}, 0}, RealCase{"median", {3, 1, 2}, 2}, RealCase{"median", {4, 1, 3, 2}, 3},
        RealCase{"median", {}, 0}, RealCase{"median", {7}, 7},
        // Large arguments are ordered as themselves, not after a 32-bit stand-in.
        RealCase{"median", {3e9, 1, 2}, 2}, RealCase{"median", {5e9, 4e9, 3e9}, 4e9},
        RealCase{"median", {1e20, -1e20, 2147483647, 5e9}, 5e9}, RealCase{"median", {kNaN, 1, 2}, 2},
        RealCase{"clamp", {5, 10, 0}, 0}, RealCase{"clamp", {5, 0, 10}, 5}, RealCase{"clamp", {-1, 0, 10}, 0},
        RealCase{"lerp", {10, 20, 0.25}, 12.5}, RealCase{"lerp", {10, 20}, 0},
        // Geometry.
        RealCase{"point_direction", {0, 0, 0, 10}, 270}, RealCase{"point_direction", {0, 0, 10, 0}, 0},
        RealCase{"point_direction", {0, 0, 10, -10}, 45}, RealCase{"point_direction", {0, 0, 0, -10}, 90},
        RealCase{"point_direction", {5, 5, 5, 5}, 0}, RealCase{"point_direction", {0, 0, -10, 0}, 180},
        RealCase{"point_direction", {0, 0, 10, 10}, 315}, RealCase{"point_distance", {0, 0, 3, 4}, 5},
        RealCase{"point_distance", {0, 0, 0.1, 0}, double(0.1f)},
        RealCase{"point_distance_3d", {1, 2, 3, 3, 5, 9}, 7}, RealCase{"lengthdir_x", {10, 90}, 0},
        RealCase{"lengthdir_y", {10, 90}, -10}, RealCase{"lengthdir_x", {10, 180}, -10},
        RealCase{"lengthdir_y", {10, 0}, 0}, RealCase{"lengthdir_x", {1e-5, 0}, 0},
        RealCase{"lengthdir_x", {2.00001, 0}, 2}, RealCase{"lengthdir_y", {-7.00005, 90}, 7},
        // cos 60 degrees as a float is just below one half: nothing to snap.
        RealCase{"lengthdir_x", {2, 60}, double(float(std::cos(double(60.0f * float(kPi) / 180.0f))) * 2.0f)},
        RealCase{"dot_product", {1, 2, 3, 4}, 11}, RealCase{"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        RealCase{"dot_product_normalised", {3, 4, 3, 4}, 1}, RealCase{"dot_product_normalised", {1, 0, 0, 1}, 0},
        RealCase{"dot_product_normalised", {2, 0, -5, 0}, -1},
        // A zero-length vector has no direction.
        RealCase{"dot_product_normalised", {0, 0, 1, 1}, 0},
        RealCase{"dot_product_3d_normalised", {0, 0, 0, 1, 2, 3}, 0},
        RealCase{"dot_product_3d_normalised", {0, 0, 2, 0, 0, 7}, 1}));

// These functions are called directly, not through the registry, and must not pass through a
// float: 16777217 survives here, while the registered abs rounds it to 16777216.
TEST(MathDirectForms, KeepDoublePrecision) {
  EXPECT_EQ(Math_Abs(-16777217), 16777217);
  EXPECT_EQ(Math_Sign(-3), -1);
  EXPECT_EQ(Math_Sign(0), 0);
  EXPECT_EQ(Math_Sign(kNaN), -1);
  EXPECT_EQ(Math_AbsForCompare(-2.5), 2.5);
  EXPECT_EQ(Math_AbsForCompare(2.5), 2.5);
  EXPECT_EQ(Math_AbsForCompare(-0.0), 0);
  EXPECT_TRUE(std::isnan(Math_AbsForCompare(kNaN)));
}

// Half of the single-precision pi is not exactly a right angle: its cosine is about -4.4e-8. The
// exact comparisons with 0 and 1 therefore hold only if degtorad's result, fed into sin and cos,
// has that noise removed.
TEST_F(MathBuiltins, AnglesUseTheSinglePrecisionPi) {
  EXPECT_DOUBLE_EQ(Real("degtorad", {180}), kPi);
  EXPECT_DOUBLE_EQ(Real("radtodeg", {kPi}), 180);
  EXPECT_EQ(Real("cos", {Real("degtorad", {90})}), 0);
  EXPECT_EQ(Real("sin", {Real("degtorad", {180})}), 0);
  EXPECT_EQ(Real("sin", {Real("degtorad", {90})}), 1);
}

// A domain error is not fatal: the call reports it, returns 0 and leaves the script running, hence
// the checks for no "FATAL" and no abort.
TEST_F(MathBuiltins, DomainErrorsReportAndGiveZero) {
  struct Case {
    const char* name;
    double x;
    const char* message;
  };
  // The range is tested after rounding to float. -1.0000001 lies nearer to the next float beyond
  // -1, about -1.00000012, and is refused, while 1.00000001 at the end of this test rounds to
  // exactly 1 and is accepted.
  const Case cases[] = {{"sqrt", -1, "Cannot apply sqrt to negative number."},
                        {"sqrt", -kInf, "Cannot apply sqrt to negative number."},
                        {"arcsin", 1.5, "Error in function arcsin()."},
                        {"arcsin", kNaN, "Error in function arcsin()."},
                        {"arccos", -1.0000001, "Error in function arccos()."},
                        {"arccos", kInf, "Error in function arccos()."}};
  for (const Case& c : cases) {
    Outcome out = Call(c.name, {c.x});
    EXPECT_TRUE(out.reported) << c.name << "(" << c.x << ")";
    EXPECT_NE(out.report.find(c.message), std::string::npos) << out.report;
    EXPECT_EQ(out.report.find("FATAL"), std::string::npos) << out.report;
    EXPECT_EQ(out.Real(), 0);
    EXPECT_FALSE(Error_Aborting());
  }
  // A value that rounds into the range as a float is accepted.
  EXPECT_EQ(Real("arcsin", {1.00000001}), double(float(std::asin(1.0))));
}

TEST_F(MathBuiltins, MinAndMaxRefuseStrings) {
  for (const char* name : {"min", "max", "min3", "max3"}) {
    Outcome out = Call(name, {4, "x", 1});
    EXPECT_TRUE(out.reported) << name;
    // min3 and max3 run the handlers of min and max, so their reports carry the three-letter name:
    // a call to "min3" reports an error in min().
    std::string fn = std::string(name).substr(0, 3);
    EXPECT_NE(out.report.find("Error " + fn + "(): illegal argument; strings not permitted"), std::string::npos)
        << out.report;
    EXPECT_TRUE(out.IsReal());
    EXPECT_EQ(out.Real(), 0);
  }
  // Reals carrying container flags are not plain reals either.
  ScriptValue flagged = ScriptValue::FromReal(5);
  // Overwrites the whole kind word while the stored number stays 5, so a check that looked at the
  // number alone would accept this value.
  flagged.kind = 0x01000000;
  EXPECT_TRUE(Call("max", {1, flagged}).reported);
}

TEST_F(MathBuiltins, MedianLeavesTheCallersArgumentsAlone) {
  std::vector<ScriptValue> values = {ScriptValue::FromReal(9), ScriptValue::FromReal(1), ScriptValue::FromReal(5)};
  // Uses CallArgs directly because Call hands the built-in copies, and a median that reordered its
  // arguments in place would then go unseen. The three values must still stand as 9, 1, 5
  // afterwards.
  EXPECT_EQ(CallArgs("median", values).Real(), 5);
  EXPECT_EQ(values[0].real, 9);
  EXPECT_EQ(values[1].real, 1);
  EXPECT_EQ(values[2].real, 5);
}

TEST_F(MathBuiltins, TypeQueriesReadTheWholeKindWord) {
  ScriptValue array;
  ScriptValue one = ScriptValue::FromReal(1);
  // Storing an element turns the fresh value into an array, which is what is_array must recognise
  // below.
  ScriptValue_SetElement(&array, &one, 0);
  ScriptValue flagged = ScriptValue::FromReal(2);
  flagged.kind = 0x02000000;
  struct Case {
    CallArg value;
    double real, string, isArray;
  };
  // Each CallArg holds its own copy of its value and frees it itself; the local array is still
  // freed by hand at the end. The flagged value must answer 0 to all three queries, since it is
  // neither a plain real nor a string nor an array.
  const Case cases[] = {{CallArg(3.0), 1, 0, 0}, {CallArg("s"), 0, 1, 0}, {CallArg(array), 0, 0, 1}, {CallArg(flagged), 0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Real("is_real", {c.value}), c.real);
    EXPECT_EQ(Real("is_string", {c.value}), c.string);
    EXPECT_EQ(Real("is_array", {c.value}), c.isArray);
  }
  ScriptValue_Free(&array);
}

TEST_F(MathBuiltins, ArrayLengthsAndHeight) {
  // Row 0 of length 3, row 1 empty, row 2 of length 6.
  ScriptValue array, x = ScriptValue::FromReal(7);
  ScriptValue_SetElement(&array, &x, 2);
  // One index encodes row and column as row * kArrayRowStride + column, so this writes row 2,
  // column 5. That makes row 2 six long and the array three rows high, although nothing was stored
  // in row 1.
  ScriptValue_SetElement(&array, &x, 2 * kArrayRowStride + 5);
  EXPECT_EQ(Real("array_length_1d", {array}), 3);
  EXPECT_EQ(Real("array_height_2d", {array}), 3);
  // A fractional row is cut down, so 2.9 reads row 2. Rows that do not exist give length 0,
  // including NaN, infinite and huge values that could not be converted to an int.
  const std::pair<double, double> rows[] = {{0, 3},  {1, 0},    {2, 6},    {2.9, 6}, {3, 0},
                                            {-1, 0}, {kNaN, 0}, {1e300, 0}, {-kInf, 0}};
  for (auto [row, length] : rows) EXPECT_EQ(Real("array_length_2d", {array, row}), length) << row;
  EXPECT_EQ(Real("array_length_2d", {array, "1"}), 0);
  for (const char* name : {"array_length_1d", "array_height_2d"}) {
    EXPECT_EQ(Real(name, {5}), 0) << name;
    EXPECT_EQ(Real(name, {"abc"}), 0) << name;
  }
  ScriptValue empty;
  empty.kind = kKindArray;
  // Builds an array that has no rows at all, a state that storing an element cannot produce; both
  // size queries must give 0 for it.
  empty.array = ScriptArray_Create(&empty);
  EXPECT_EQ(Real("array_length_1d", {empty}), 0);
  EXPECT_EQ(Real("array_height_2d", {empty}), 0);
  ScriptValue_Free(&empty);
  ScriptValue_Free(&array);
}

TEST_F(MathBuiltins, RandomRangesCoverTheirEnds) {
  // The fixed seed makes the draws repeatable, and 2000 rounds are ample for each of the at most
  // six possible values to turn up. The integer forms include both ends, while random and
  // random_range leave out the upper one; bounds given in reverse are accepted.
  Random_SetSeed(7);
  std::set<double> ir5, irm5, range16, range33, chosen;
  for (int i = 0; i < 2000; ++i) {
    ir5.insert(Real("irandom", {5}));
    irm5.insert(Real("irandom", {-5}));
    range16.insert(Real("irandom_range", {6, 1}));
    range33.insert(Real("irandom_range", {3, 3}));
    double r = Real("random", {10});
    EXPECT_TRUE(r >= 0 && r < 10) << r;
    double rr = Real("random_range", {5, -5});
    EXPECT_TRUE(rr >= -5 && rr < 5) << rr;
    chosen.insert(Real("choose", {4}));
  }
  EXPECT_EQ(ir5, (std::set<double>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(irm5, (std::set<double>{-5, -4, -3, -2, -1, 0}));
  EXPECT_EQ(range16, (std::set<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(range33, (std::set<double>{3}));
  EXPECT_EQ(chosen, (std::set<double>{4}));
  EXPECT_EQ(Real("choose"), 0);
}

TEST_F(MathBuiltins, IRandomDrawsSixtyThreeBitsFromTwoDraws) {
  Random_SetSeed(99);
  // The declarators are evaluated from left to right, so the first draw becomes the low 32 bits
  // and the second, without its top bit, the high 31. Swapping them would build a different
  // number.
  uint64_t low = Random_Next32(), high = Random_Next32() & 0x7FFFFFFFu;
  uint64_t draw = high << 32 | low;
  Random_SetSeed(99);
  // The modulus is the bound plus one because the upper end can be drawn. The seed is set again
  // before each call, since a call uses up two draws and the next would otherwise start further
  // along the sequence.
  EXPECT_EQ(Real("irandom", {1e12}), double(draw % uint64_t(1e12 + 1)));
  Random_SetSeed(99);
  EXPECT_EQ(Real("irandom", {-1e12}), -double(draw % uint64_t(1e12 + 1)));
  Random_SetSeed(99);
  // The lower bound is cut towards zero to -10, leaving 10 - (-10) + 1 = 21 possible values: a
  // remainder of 0 gives -10 and a remainder of 20 gives 10.
  EXPECT_EQ(Real("irandom_range", {-10.5, 10}), -10.0 + double(draw % 21));
}

TEST_F(MathBuiltins, RandomWithUnusableBoundsStaysDefined) {
  // NaN and infinite ranges would otherwise be a modulo by zero or an
  // out-of-range conversion.
  EXPECT_EQ(Real("irandom", {kNaN}), 0);
  // For infinite bounds the test fixes no particular number, only that the result is finite and
  // has the sign of the bound.
  double r = Real("irandom", {kInf});
  EXPECT_TRUE(r >= 0 && std::isfinite(r));
  r = Real("irandom", {-kInf});
  EXPECT_TRUE(r <= 0 && std::isfinite(r));
  EXPECT_EQ(Real("irandom_range", {kNaN, kNaN}), 0);
  r = Real("irandom_range", {4, kNaN});
  EXPECT_TRUE(std::isfinite(r));
  r = Real("irandom_range", {-1e300, 1e300});
  EXPECT_TRUE(std::isfinite(r));
}

TEST_F(MathBuiltins, SeedsAreSetReadAndRandomised) {
  // The setter drops the fraction and itself returns 0. Setting 1234 again further down must then
  // replay the same first draw as 1234.9 did.
  EXPECT_EQ(Real("random_set_seed", {1234.9}), 0);
  EXPECT_EQ(Random_GetSeed(), 1234);
  EXPECT_EQ(Real("random_get_seed"), 1234);
  double first = Real("random", {1});
  Real("random_set_seed", {1234});
  EXPECT_EQ(Real("random", {1}), first);
  // The seed reads back as an unsigned 32-bit number.
  Real("random_set_seed", {-1});
  // -1 wraps round to 2^32 - 1. A getter that treated the seed as signed would give -1 here.
  EXPECT_EQ(Real("random_get_seed"), 4294967295.0);
  Real("random_set_seed", {kNaN});
  EXPECT_EQ(Real("random_get_seed"), 0);
  // randomize returns the seed it chose, so a script can note it and replay the run later.
  double seed = Real("randomize");
  EXPECT_EQ(Real("random_get_seed"), seed);
  EXPECT_TRUE(seed >= 0 && seed <= 4294967295.0);
}

TEST_F(MathBuiltins, EpsilonAcceptsZeroUpToOneAndOtherwiseIsFatal) {
  // Expects the default to be in force when the test starts, so a test that changes this global
  // and leaves it changed could break this one.
  EXPECT_EQ(g_MathEpsilon, 1e-16);
  EXPECT_EQ(Real("math_set_epsilon", {0.25}), 0);
  EXPECT_EQ(g_MathEpsilon, 0.25);
  EXPECT_EQ(Real("math_set_epsilon", {0}), 0);
  EXPECT_EQ(g_MathEpsilon, 0);
  // A string changes nothing and reports nothing.
  Real("math_set_epsilon", {"0.5"});
  EXPECT_EQ(g_MathEpsilon, 0);
  for (double bad : {1.0, -0.001, kNaN, kInf}) {
    // Clears the abort state left by the previous fatal error; CallArgs clears only the occurred
    // flag, so without this Error_Aborting could be true from an earlier round. The epsilon must
    // keep its last accepted value, 0, through every refusal.
    Error_ResetForTests();
    Outcome out = Call("math_set_epsilon", {bad});
    EXPECT_TRUE(out.reported) << bad;
    EXPECT_NE(out.report.find("FATAL ERROR"), std::string::npos) << out.report;
    EXPECT_NE(out.report.find("math_set_epsilon :: value should be between 0 and 1"), std::string::npos);
    EXPECT_TRUE(Error_Aborting());
    EXPECT_EQ(g_MathEpsilon, 0);
  }
}

// A call short of values leaves out the ones it lacks; none is taken as a
// real 0 (which would give a row, a clamp, a character or a byte here).
TEST_F(MathBuiltins, ShortCallsTakeNoMissingValueAsZero) {
  ScriptValue array, x = ScriptValue::FromReal(7);
  ScriptValue_SetElement(&array, &x, 2);
  struct Case {
    const char* name;
    std::vector<CallArg> args;
    double real;       // the result, when it is a real
    const char* text;  // or the text it is
  };
  // The arguments are chosen so that a missing value read as 0 would show. clamp(-5, -10) would
  // give -5, lerp(1, 3) would give 1, and array_length_2d would give 3, the length of row 0, where
  // 0 is expected each time.
  const Case cases[] = {
      {"is_real", {}, 0, nullptr},
      {"array_length_2d", {CallArg(array)}, 0, nullptr},
      {"clamp", {-5, -10}, 0, nullptr},
      {"lerp", {1, 3}, 0, nullptr},
      {"string", {}, 0, nullptr},
      {"string_format", {5, 3}, 0, nullptr},
      {"string_char_at", {"abc"}, 0, ""},
      {"string_byte_at", {"abc"}, 0, nullptr},
      {"string_set_byte_at", {"abc", 1}, 0, "abc"},
  };
  ScriptValue_Free(&array);
  for (const Case& c : cases) {
    // The arguments sit in a vector, which Call's initializer_list cannot take, so the copying,
    // calling and freeing that CallAs does is repeated here.
    std::vector<ScriptValue> values(c.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) ScriptValue_Copy(&values[i], &c.args[i].value);
    Outcome out = CallArgs(c.name, values);
    for (ScriptValue& v : values) ScriptValue_Free(&v);
    EXPECT_FALSE(out.reported) << c.name;
    if (c.text) {
      EXPECT_TRUE(out.IsText()) << c.name;
      EXPECT_EQ(out.Text(), c.text) << c.name;
    } else {
      EXPECT_TRUE(out.IsReal()) << c.name;
      EXPECT_EQ(out.Real(), c.real) << c.name;
    }
  }
  // 0 is a valid epsilon, so a missing argument taken as 0 would be stored silently; starting from
  // 0.25 makes that visible. The default is put back afterwards because the variable is global.
  g_MathEpsilon = 0.25;
  Call("math_set_epsilon");
  EXPECT_EQ(g_MathEpsilon, 0.25);
  g_MathEpsilon = kDefaultMathEpsilon;
}

// Every built-in of the group, called with every count of hostile arguments
// the parser allows for it: nothing may read past its arguments, crash or
// misbehave under the sanitizers, whatever it returns.
TEST_F(MathBuiltins, HostileArgumentsAreHarmless) {
  ScriptValue array, x = ScriptValue::FromReal(1);
  ScriptValue_SetElement(&array, &x, kArrayRowStride + 1);
  // Among the texts are UTF-8 sequences that break off early, which tempt a decoder to read past
  // the end, and the reals include the first whole numbers beyond either end of the 32-bit signed
  // range.
  std::vector<CallArg> pool = {CallArg(kNaN), CallArg(kInf), CallArg(-kInf), CallArg(1e300), CallArg(-1e300), CallArg(-0.0), CallArg(2147483648.0),
                           CallArg(-2147483649.0), CallArg(""), CallArg("\xE2"), CallArg("a\xE2\x82"), CallArg("\xC3"),
                           CallArg("\xFF\xFF\x80"), CallArg("h\xC3\xA9llo"), CallArg(array), CallArg(0.5), CallArg(3.0)};
  ScriptValue_Free(&array);
  std::vector<std::string> odd;
  // The loop calls the registry directly because CallArgs starts a capture of its own and gtest
  // allows one at a time. Failures are gathered in odd for the same reason: one printed inside the
  // loop would vanish into the captured text.
  testing::internal::CaptureStdout();  // the reports some of these make
  for (int index = 0; index < FunctionRegistry_Count(); ++index) {
    std::string name = FunctionRegistry_Get(index)->name;
    // Every built-in gets each count from 0 to 6 whatever it declares; 6 is the largest fixed
    // count in the group.
    for (int argc = 0; argc <= 6; ++argc) {
      for (size_t shift = 0; shift < pool.size(); ++shift) {
        // Exactly argc values in a block of their own, so reading past them is seen.
        std::vector<ScriptValue> values(static_cast<size_t>(argc));
        // Steps through the pool five places at a time. Its 17 entries share no factor with 5, so
        // up to six arguments are all different: shift 0 picks entries 0, 5, 10, 15, 3 and 8. Over
        // all shifts each entry reaches each argument position. A pool size divisible by 5 would
        // bring repeats.
        for (int i = 0; i < argc; ++i)
          ScriptValue_Copy(&values[size_t(i)], &pool[(shift + size_t(i) * 5) % pool.size()].value);
        ScriptValue result;
        FunctionRegistry_Call(index, nullptr, nullptr, &result, argc, values.data());
        // Relies on kKindArray being the highest plain kind, so a kind word with garbage or flag
        // bits above it is caught.
        if (result.kind > kKindArray) odd.push_back(name);
        ScriptValue_Free(&result);
        for (ScriptValue& v : values) ScriptValue_Free(&v);
        // Resets the error state after each call, so that a fatal error, such as one from
        // math_set_epsilon, does not carry over into the next.
        Error_ResetForTests();
      }
    }
  }
  testing::internal::GetCapturedStdout();
  // gtest evaluates the streamed message only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(odd.empty()) << odd.front() << " returned a value of no kind";
}

}  // namespace
