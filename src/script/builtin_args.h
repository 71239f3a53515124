// How a built-in's argument values are read: the one place every reading is
// written. Bound built-ins (script/bind.h) read through these by their
// parameter types; the raw handlers that remain read through the *Arg forms.
// The registry does not compare a call's count with the registered one, so
// one past argc reads as real 0 (or the empty text), never past the caller's
// values.
#pragma once
#include <cmath>
#include <cstdint>

#include "script/convert.h"
#include "script/value.h"

class CObjInstance;

#define TW_BUILTIN(name) \
  void name(ScriptValue* result, CObjInstance* self, CObjInstance* other, int argc, ScriptValue* args)

// The value a call gives at position i; real 0 past argc.
inline const ScriptValue& ArgValue(int argc, const ScriptValue* args, int i) {
  static constexpr ScriptValue kNone{};
  return i < argc ? args[i] : kNone;
}

// The readings of one value. A value of another kind reads as real 0 or the
// empty text.
inline double ReadReal(const ScriptValue& v) { return v.Real(); }
inline float ReadFloat(const ScriptValue& v) { return float(v.Real()); }
// A real's number rounded as nearbyint rounds; INT32_MIN for NaN and
// anything outside.
inline int32_t ReadNearest(const ScriptValue& v) { return Real_NearestOrMin(v.real); }
// Of a value known to be a real: whether ReadNearest gives its rounding, in
// range or the one whole real that is INT32_MIN itself (a handler's values
// fixed up to whole ones pass). The rare test reads the real afresh, so the
// conversion reads it from memory and no register holds it on the common path.
inline bool NumberFits(const ScriptValue& v) {
  if (ReadNearest(v) != INT32_MIN) [[likely]] return true;
  return *static_cast<const volatile double*>(&v.real) == -2147483648.0;
}
// Nearest integer, halves to even. Ids, positions and cells are nearly
// always in range: no rounding call.
inline int32_t ReadRounded(const ScriptValue& v) {
  if (v.IsReal()) {
    const int32_t n = ReadNearest(v);
    if (n != INT32_MIN) [[likely]] return n;
  }
  return Real_RoundToInt32(v.Real());
}
inline int32_t ReadTruncated(const ScriptValue& v) { return Real_ToInt32(v.Real()); }
// A script colour: the rounded number's bits.
inline uint32_t ReadColour(const ScriptValue& v) { return uint32_t(ReadRounded(v)); }
// A flag is true above 0.5 ...
inline bool ReadFlag(const ScriptValue& v) { return v.Real() > 0.5; }
// ... or, for the groups that say so, from 0.5 up.
inline bool ReadHalfFlag(const ScriptValue& v) { return v.Real() >= 0.5; }
inline const char* ReadText(const ScriptValue& v) { return v.Text(); }

inline float FloatArg(int argc, const ScriptValue* args, int i) { return ReadFloat(ArgValue(argc, args, i)); }
inline const char* TextArg(int argc, const ScriptValue* args, int i) { return ReadText(ArgValue(argc, args, i)); }

inline void Return(ScriptValue* result, double x) {
  result->kind = kKindReal;
  result->real = x;
}
inline void ReturnFlag(ScriptValue* result, bool on) { Return(result, on ? 1.0 : 0.0); }
