// The one way a real becomes an integer. Script numbers are untrusted: a
// plain cast of NaN or of a value out of range is undefined behaviour, so
// every conversion saturates and NaN gives 0.
#pragma once
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Truncates toward zero, saturating at the int32 range.
inline int32_t Real_ToInt32(double x) {
#if defined(__SSE2__)
  // The processor's truncation gives the most negative value for NaN and
  // for anything out of range: only that answer needs looking at again.
  const int32_t n = _mm_cvttsd_si32(_mm_set_sd(x));
  if (n != INT32_MIN) [[likely]] return n;
#endif
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Truncates toward zero, saturating at the int64 range.
inline int64_t Real_ToInt64(double x) {
#if defined(__SSE2__) && defined(__x86_64__)
  const int64_t n = _mm_cvttsd_si64(_mm_set_sd(x));
  if (n != INT64_MIN) [[likely]] return n;
#endif
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775807.0) return INT64_MAX;  // the literal is 2^63
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// x when it is a whole number in the int64 range; NaN and infinities are not.
inline bool WholeInt64(double x, int64_t* out) {
#if defined(__SSE2__) && defined(__x86_64__)
  // Out of range the processor answers INT64_MIN, whole only for -2^63 itself.
  *out = _mm_cvttsd_si64(_mm_set_sd(x));
#else
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return false;
  *out = static_cast<int64_t>(x);
#endif
  return double(*out) == x;
}

// Integer arithmetic done in 64 bits, brought back to the int32 range.
inline int32_t Int64_ToInt32(int64_t x) {
  return x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : int32_t(x);
}

// Nearest integer, halves to even, saturating.
inline int32_t Real_RoundToInt32(double x) { return Real_ToInt32(std::nearbyint(x)); }

// x rounded as nearbyint rounds (the current mode: halves to even); INT32_MIN
// for NaN and anything outside, which compares equal only where it is the
// answer. One conversion, no compare with the real after it.
inline int32_t Real_NearestOrMin(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  const double r = std::nearbyint(x);
  return std::fabs(r) < 2147483648.0 ? static_cast<int32_t>(r) : INT32_MIN;
#endif
}

// What an array index becomes when it cannot address an element: NaN, a
// number beyond the int32 range, or index arithmetic that overflowed. It is
// negative, so every access refuses it, and it stays itself through index
// arithmetic instead of wrapping onto another element.
constexpr int32_t kIndexOutOfRange = INT32_MIN;

// A part of an array index: truncated toward zero, kIndexOutOfRange where
// saturating would alias another element.
inline int32_t Real_ToIndex(double x) {
  if (!(std::fabs(x) < 2147483648.0)) return kIndexOutOfRange;
  return Real_ToInt32(x);
}
