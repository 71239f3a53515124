#include "script/builtins_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "script/bind.h"
#include "script/builtins_string.h"
#include "script/convert.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/random.h"
#include "script/value.h"

double g_MathEpsilon = kDefaultMathEpsilon;

double Math_Abs(double x) { return std::fabs(x); }

double Math_Sign(double x) { return x > 0 ? 1.0 : x == 0 ? 0.0 : -1.0; }

double Math_AbsForCompare(double x) { return x >= 0 ? x : -0.0 - x; }

namespace {

// Scripts see the single-precision pi.
constexpr float kPi = 3.1415927f;
constexpr double kPiD = kPi;

inline float F(double x) { return static_cast<float>(x); }

// Adding +0.0 turns -0.0 into 0, so whole results print and compare as the
// integers they stand for.
inline double Whole(double x) { return x + 0.0; }


// ---- Types and arrays ---------------------------------------------------------

using arg::Count;
using arg::Rest;
using arg::Result;

// The whole kind word counts: a flagged real is none of the three.
template <uint32_t kKind>
bool IsKind(Count count, const ScriptValue& v) {
  return count >= 1 && v.kind == kKind;
}

void ArrayLength1D(Result result, arg::Array value) {
  const ScriptArray* a = value.Get();
  if (!a) return;
  Return(result, a->rowCount > 0 ? a->rows[0].length : 0);
}

void ArrayLength2D(Result result, Count count, arg::Array value, const ScriptValue& index) {
  const ScriptArray* a = value.Get();
  if (count != 2 || !a || !index.IsReal()) return;
  const int32_t row = Real_ToIndex(index.real);
  if (row >= 0 && row < a->rowCount) Return(result, a->rows[row].length);
}

void ArrayHeight2D(Result result, Count count, arg::Array value) {
  const ScriptArray* a = value.Get();
  if (count != 1 || !a) return;
  Return(result, a->rowCount);
}

// ---- Random numbers -------------------------------------------------------------

// Two draws, the first as the low word, the second as the high word without
// its top bit.
uint64_t Draw63() {
  uint64_t low = Random_Next32();
  uint64_t high = Random_Next32() & 0x7FFFFFFFu;
  return high << 32 | low;
}

double RandomTo(double x) { return Random_Real(1.0) * x; }

double RandomRange(double a, double b) { return Random_Real(1.0) * std::fabs(b - a) + std::min(a, b); }

void IRandom(Result result, double x) {
  int64_t n = Real_ToInt64(x >= 0 ? x + 1 : x - 1);
  if (n == 0) return;  // only NaN gets here; a zero range has one answer
  uint64_t range = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
  double r = double(Draw63() % range);
  Return(result, n < 0 ? 0.0 - r : r);
}

double IRandomRange(double a, double b) {
  double lo = a < b ? a : b;
  int64_t range = Real_ToInt64(std::fabs(b - a) + 1);
  if (range < 1) range = 1;  // NaN bounds: no modulo by zero
  return Whole(double(Real_ToInt64(lo)) + double(Draw63() % uint64_t(range)));
}

void RandomSetSeed(arg::Truncated seed) { Random_SetSeed(seed); }

double RandomGetSeed() { return double(uint32_t(Random_GetSeed())); }

double Randomize() {
  // The run's clock plus its base is the platform clock itself.
  auto t = uint64_t(Clock_Microseconds());
  auto low = uint32_t(t), high = uint32_t(t >> 32);
  uint32_t seed = (low + high) ^ uint32_t((t >> 16) & 0xFFFF) ^ (low << 16);
  Random_SetSeed(int32_t(seed));
  return double(seed);
}

// ---- Rounding and arithmetic ------------------------------------------------------

// The built-ins of one real that compiled code may call in their pure form
// (FunctionRegistry_SetPure); the handlers are made of the same functions.
bool AbsOf(double x, double* r) {
  *r = std::fabs(F(x));
  return true;
}
// Rounding keeps the whole real: integers beyond 32 bits stay exact and NaN
// stays NaN rather than turning into some 32-bit number.
bool RoundOf(double x, double* r) {
  *r = Whole(std::nearbyint(x));
  return true;
}
bool FloorOf(double x, double* r) {
  *r = Whole(std::floor(x));
  return true;
}
bool CeilOf(double x, double* r) {
  *r = Whole(std::ceil(x));
  return true;
}
bool SignOf(double x, double* r) {
  *r = Math_Sign(x);
  return true;
}
bool FracOf(double x, double* r) {
  double whole;
  *r = Whole(std::modf(x, &whole));
  return true;
}
// A negative number is an error the handler reports.
bool SqrtOf(double x, double* r) {
  if (x < 0) return false;
  *r = std::sqrt(x);
  return true;
}
bool SqrOf(double x, double* r) {
  *r = x * x;
  return true;
}
bool ExpOf(double x, double* r) {
  *r = std::exp(x);
  return true;
}
bool LnOf(double x, double* r) {
  *r = std::log(x);
  return true;
}
bool Log10Of(double x, double* r) {
  *r = std::log10(x);
  return true;
}

template <RealOfReal kPure>
void OfReal(Result result, double x) {
  double r;
  if (kPure(x, &r)) Return(result, r);
}

void Sqrt(Result result, double x) {
  double r;
  if (!SqrtOf(x, &r)) return Error_ReportRuntime(ErrorSeverity::kError, "Cannot apply sqrt to negative number.");
  Return(result, r);
}

double Log2(double x) { return std::log(x) / std::log(2.0); }
double Power(double x, double n) { return std::pow(x, n); }
double LogN(double n, double x) { return std::log(x) / std::log(n); }

// ---- Trigonometry, in single precision ---------------------------------------------

// Results this close to zero are the rounding noise of the float pi.
double SnapTrig(float r) { return std::fabs(double(r)) < 0.00001 ? 0.0 : double(r); }

template <double (*Fn)(double)>
double Trig(float x) {
  return SnapTrig(F(Fn(x)));
}

double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double ArcTan(double x) { return std::atan(x); }

void ArcSin(Result result, float x) {
  if (!(x >= -1.0f && x <= 1.0f)) return Error_ReportRuntime(ErrorSeverity::kError, "Error in function arcsin().");
  Return(result, SnapTrig(F(std::asin(double(x)))));
}

void ArcCos(Result result, float x) {
  if (!(x >= -1.0f && x <= 1.0f)) return Error_ReportRuntime(ErrorSeverity::kError, "Error in function arccos().");
  Return(result, SnapTrig(F(std::acos(double(x)))));
}

double ArcTan2(float y, float x) { return SnapTrig(F(std::atan2(double(y), double(x)))); }

double DegToRad(double x) { return x * kPiD / 180.0; }
double RadToDeg(double x) { return x * 180.0 / kPiD; }

// ---- Aggregates --------------------------------------------------------------------

template <bool kMax>
void MinMax(Result result, Rest values) {
  if (values.count <= 0) return;
  for (int i = 0; i < values.count; ++i) {
    if (values[i].kind != kKindReal) {
      return Error_ReportRuntime(ErrorSeverity::kError,
                                 kMax ? "Error max(): illegal argument; strings not permitted"
                                      : "Error min(): illegal argument; strings not permitted");
    }
  }
  int best = 0;  // the earliest wins ties
  for (int i = 1; i < values.count; ++i)
    if (kMax ? values[i].real > values[best].real : values[i].real < values[best].real) best = i;
  Return(result, values[best].real);
}

void Mean(Result result, Rest values) {
  if (values.count <= 0) return;
  double sum = 0;
  for (int i = 0; i < values.count; ++i) sum += values[i].Real();
  Return(result, sum / values.count);
}

// The middle of the sorted arguments (the upper middle for an even count).
// The caller's arguments are left alone and every real takes part at its own
// size, however large; NaN sorts after everything.
void Median(Result result, Rest values) {
  if (values.count <= 0) return;
  std::vector<double> v;
  v.reserve(size_t(values.count));
  for (int i = 0; i < values.count; ++i) v.push_back(values[i].Real());
  std::stable_sort(v.begin(), v.end(), [](double a, double b) {
    return a < b || (!std::isnan(a) && std::isnan(b));
  });
  Return(result, v[size_t(values.count / 2)]);
}

void Choose(Result result, Rest values) {
  if (values.count <= 0) return;
  int k = std::min(Random_Int(values.count), values.count - 1);
  ScriptValue_Copy(result, &values[k]);
}

void Clamp(Result result, Count count, double r, double lo, double hi) {
  if (count < 3) return;
  if (r < lo) r = lo;
  if (hi < r) r = hi;
  Return(result, r);
}

void Lerp(Result result, Count count, double a, double b, double t) {
  if (count != 3) return;
  Return(result, (b - a) * t + a);
}

// ---- Geometry ----------------------------------------------------------------------

// Products of floats are exact in double; the sum is rounded once more to float.
float LengthF(float dx, float dy, float dz = 0.0f) {
  float sum = F(double(dx) * dx + double(dy) * dy + double(dz) * dz);
  return F(std::sqrt(double(sum)));
}

float PointDistance(float x1, float y1, float x2, float y2) { return LengthF(x2 - x1, y2 - y1); }

float PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2) {
  return LengthF(x2 - x1, y2 - y1, z2 - z1);
}

double PointDirection(float x1, float y1, float x2, float y2) {
  float dx = x2 - x1;
  float dy = y2 - y1;
  if (dx == 0.0f) return dy > 0 ? 270.0 : dy < 0 ? 90.0 : 0.0;
  float a = F(std::atan2(double(dy), double(dx)));
  a = a * 180.0f;
  a = a / kPi;
  // Room y grows downwards, so the angle turns the other way.
  float r = a <= 0 ? -a : 360.0f - a;
  return Whole(r);
}

// A result within 0.0001 of a whole number is taken as that number.
double SnapLength(float r) {
  float whole = std::trunc(r);
  return Whole(std::fabs(r - whole) < 0.0001f ? whole : r);
}

float Radians(float degrees) { return degrees * kPi / 180.0f; }

double LengthDirX(float length, float direction) {
  float c = F(std::cos(double(Radians(direction))));
  return SnapLength(c * length);
}

double LengthDirY(float length, float direction) {
  float s = F(std::sin(double(Radians(direction))));
  return SnapLength(-s * length);
}

double DotProduct(double x1, double y1, double x2, double y2) { return x1 * x2 + y1 * y2; }

double DotProduct3D(double x1, double y1, double z1, double x2, double y2, double z2) {
  return x1 * x2 + y1 * y2 + z1 * z2;
}

// A zero-length vector has no direction: 0 instead of 0/0.
double Normalised(float dot, float length1, float length2) {
  float denominator = length1 * length2;
  return denominator == 0.0f ? 0.0 : double(dot / denominator);
}

double DotProductNormalised(float x1, float y1, float x2, float y2) {
  float dot = x1 * x2 + y1 * y2;
  return Normalised(dot, std::sqrt(x1 * x1 + y1 * y1), std::sqrt(x2 * x2 + y2 * y2));
}

double DotProduct3DNormalised(float x1, float y1, float z1, float x2, float y2, float z2) {
  float dot = x1 * x2 + y1 * y2 + z1 * z2;
  return Normalised(dot, std::sqrt(x1 * x1 + y1 * y1 + z1 * z1), std::sqrt(x2 * x2 + y2 * y2 + z2 * z2));
}

void MathSetEpsilon(Count count, const ScriptValue& value) {
  if (count != 1 || value.IsString()) return;
  double x = value.Real();
  if (!(value.IsReal() && x >= 0 && x < 1))
    return Error_ReportRuntime(ErrorSeverity::kAbort, "math_set_epsilon :: value should be between 0 and 1");
  g_MathEpsilon = x;
}

constexpr NamedBuiltin kBefore[] = {
    Bind<IsKind<kKindReal>>("is_real"),
    Bind<IsKind<kKindString>>("is_string"),
    Bind<IsKind<kKindArray>>("is_array"),
    Bind<ArrayLength1D>("array_length_1d"),
    Bind<ArrayLength2D>("array_length_2d"),
    Bind<ArrayHeight2D>("array_height_2d"),
    Bind<RandomTo>("random"),
    Bind<RandomRange>("random_range"),
    Bind<IRandom>("irandom"),
    Bind<IRandomRange>("irandom_range"),
    Bind<RandomSetSeed>("random_set_seed"),
    Bind<RandomGetSeed>("random_get_seed"),
    Bind<Randomize>("randomize"),
    Bind<OfReal<AbsOf>>("abs"),
    Bind<OfReal<RoundOf>>("round"),
    Bind<OfReal<FloorOf>>("floor"),
    Bind<OfReal<CeilOf>>("ceil"),
    Bind<OfReal<SignOf>>("sign"),
    Bind<OfReal<FracOf>>("frac"),
    Bind<Sqrt>("sqrt"),
    Bind<OfReal<SqrOf>>("sqr"),
    Bind<OfReal<ExpOf>>("exp"),
    Bind<OfReal<LnOf>>("ln"),
    Bind<Log2>("log2"),
    Bind<OfReal<Log10Of>>("log10"),
    Bind<Trig<Sin>>("sin"),
    Bind<Trig<Cos>>("cos"),
    Bind<Trig<Tan>>("tan"),
    Bind<ArcSin>("arcsin"),
    Bind<ArcCos>("arccos"),
    Bind<Trig<ArcTan>>("arctan"),
    Bind<ArcTan2>("arctan2"),
    Bind<DegToRad>("degtorad"),
    Bind<RadToDeg>("radtodeg"),
    Bind<Power>("power"),
    Bind<LogN>("logn"),
    Bind<MinMax<false>>("min"),
    Bind<MinMax<true>>("max"),
    // min and max themselves, taken at three values.
    BindRaw("min3", Bind<MinMax<false>>("min3").handler, 3),
    BindRaw("max3", Bind<MinMax<true>>("max3").handler, 3),
    Bind<Mean>("mean"),
    Bind<Median>("median"),
    Bind<Choose>("choose"),
    Bind<Clamp>("clamp"),
    Bind<Lerp>("lerp"),
};

constexpr NamedBuiltin kAfter[] = {
    Bind<PointDistance>("point_distance"),
    Bind<PointDirection>("point_direction"),
    Bind<LengthDirX>("lengthdir_x"),
    Bind<LengthDirY>("lengthdir_y"),
    Bind<PointDistance3D>("point_distance_3d"),
    Bind<DotProduct>("dot_product"),
    Bind<DotProductNormalised>("dot_product_normalised"),
    Bind<DotProduct3D>("dot_product_3d"),
    Bind<DotProduct3DNormalised>("dot_product_3d_normalised"),
    Bind<MathSetEpsilon>("math_set_epsilon"),
};

}  // namespace

void InitMathFunctions() {
  BuiltinFamily_Register(kBefore);
  static const struct {
    const char* name;
    RealOfReal pure;
  } kPure[] = {{"abs", AbsOf},   {"round", RoundOf}, {"floor", FloorOf}, {"ceil", CeilOf},
               {"sign", SignOf}, {"frac", FracOf},   {"sqrt", SqrtOf},   {"sqr", SqrOf},
               {"exp", ExpOf},   {"ln", LnOf},       {"log10", Log10Of}};
  for (const auto& p : kPure) FunctionRegistry_SetPure(p.name, p.pure);
  InitStringFunctions();
  BuiltinFamily_Register(kAfter);
}
