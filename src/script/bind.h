// Built-ins declared once. A family entry `Bind<F>("name")` makes the handler
// that reads each argument as F's parameter type says, calls F and gives F's
// result back to the script; the entry also carries the count it reads, which
// the registry keeps beside the registered one. A declaration that checks
// its calls (`Bind<F, Checked()>`) says its texts when the count or the kind
// of a value is wrong and gives its failure result without calling F.
//
//   double   float         the real (0 for a string or a missing value)
//   arg::Rounded           the nearest int32, halves to even
//   arg::Truncated         the int32 toward zero
//   arg::Colour            the rounded number's bits
//   arg::Flag              above 0.5
//   arg::HalfFlag          from 0.5 up
//   const char*            the text ("" for a real or a missing value)
//   const std::string&     the same text, copied
//   const ScriptValue&     the value as given, of any kind
//   arg::Array             a value that must be an array where kinds are checked
//   arg::Rest              every value from its position on (any count)
//   arg::Unused            a value taken and never read, of any kind
//   arg::Self, arg::Other, arg::Result (arg::TextResult: always a text), arg::Count
//                          the call's instances, its result slot and its count;
//                          they take no argument
//
// The result: void leaves real 0 (or what was written through arg::Result);
// bool gives 1 or 0; a number, the real; const char* and std::string, a text;
// ScriptValue, the value itself (owned by the result from then on); an empty
// std::optional leaves the result as the call found it.
//
// Handlers that need the raw call (they read several kinds at one position
// or return into the arguments) stay in the raw form and are declared with
// `BindRaw`; they read only through script/builtin_args.h.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "script/builtin_args.h"
#include "script/builtin_group.h"
#include "script/errors.h"

namespace arg {

// A number read one way (the reading is part of the type), handed on as the
// plain type.
template <class T, T (*How)(const ScriptValue&)>
struct Read {
  T value;
  constexpr operator T() const { return value; }
  static constexpr T (*kHow)(const ScriptValue&) = How;
};
// Named types, not aliases, so the handlers' symbols stay short.
struct Rounded : Read<int32_t, ReadRounded> {};
struct Truncated : Read<int32_t, ReadTruncated> {};
struct Colour : Read<uint32_t, ReadColour> {};
struct Flag : Read<bool, ReadFlag> {};
struct HalfFlag : Read<bool, ReadHalfFlag> {};
struct Array {
  const ScriptValue* value;
  // The array, or null when the value is of another kind.
  ScriptArray* Get() const { return value->IsArray() ? value->array : nullptr; }
};
struct Rest {
  ScriptValue* values;
  int count;
  const ScriptValue& operator[](int i) const { return values[i]; }
};
// The call's instances.
template <class Which>
struct Instance {
  CObjInstance* value;
  operator CObjInstance*() const { return value; }
  CObjInstance* operator->() const { return value; }
};
using Self = Instance<struct SelfInstance>;
using Other = Instance<struct OtherInstance>;
struct Result {
  ScriptValue* value;
  operator ScriptValue*() const { return value; }
  ScriptValue* operator->() const { return value; }
};
// A result that is always a text.
struct TextResult : Result {};
struct Count {
  int value;
  constexpr operator int() const { return value; }
};
// A position the built-in takes and never reads.
struct Unused {};

}  // namespace arg

// What a checked declaration says and gives on misuse. An empty text is not
// checked.
struct Misuse {
  char count[96]{};   // the call's count is not the declared one
  char kind[96]{};    // a value is not of the kind its parameter reads
  int32_t fail = 0;   // the result after either
  int32_t most = -1;  // with arg::Rest: the most values a checked count allows
};

// "Illegal argument count" and "Illegal argument type", each after `prefix`,
// and `fail` as the result after them.
constexpr Misuse Checked(const char* prefix = "", int32_t fail = 0) {
  Misuse m;
  const char* count = "Illegal argument count";
  const char* kind = "Illegal argument type";
  size_t n = 0;
  for (; prefix[n]; ++n) m.count[n] = m.kind[n] = prefix[n];
  for (size_t i = 0; count[i]; ++i) m.count[n + i] = count[i];
  for (size_t i = 0; kind[i]; ++i) m.kind[n + i] = kind[i];
  m.fail = fail;
  return m;
}

namespace bind_detail {

struct Call {
  ScriptValue* result;
  CObjInstance* self;
  CObjInstance* other;
  int argc;
  // At least as many values as the readings take (Thunk::Run pads a short call).
  ScriptValue* args;
  const ScriptValue& At(int i) const { return args[i]; }
};
// A direct call (FunctionEntry::direct): each value where it lies.
struct DirectCall : Call {
  const ScriptValue* first;
  const ScriptValue* second;
  const ScriptValue* rest;
  const ScriptValue& At(int i) const { return i == 0 ? *first : i == 1 ? *second : rest[i - 2]; }
};

enum class Want { kNone, kReal, kText, kArray, kAny };

// How a parameter type is read: whether it takes an argument, the kind a
// checked call must give there, and the reading.
template <class T>
struct Reading {
  static_assert(!std::is_integral_v<T>,
                "say how an integer or flag argument is read: arg::Rounded, arg::Truncated, arg::Colour, "
                "arg::Flag or arg::HalfFlag");
  static_assert(std::is_integral_v<T>, "a built-in parameter of a type with no reading");
};
template <Want W, class T, T (*Read)(const ScriptValue&)>
struct ValueReading {
  static constexpr bool kTakes = true;
  static constexpr Want kWant = W;
  template <class C>
  [[gnu::always_inline]] static T Get(const C& c, int i) { return Read(c.At(i)); }
};
template <class T, T (*Read)(const Call&)>
struct CallReading {
  static constexpr bool kTakes = false;
  static constexpr Want kWant = Want::kNone;
  template <class C>
  [[gnu::always_inline]] static T Get(const C& c, int) { return Read(c); }
};

inline const ScriptValue& ReadAny(const ScriptValue& v) { return v; }
inline arg::Unused ReadNothing(const ScriptValue&) { return {}; }
inline arg::Array ReadArray(const ScriptValue& v) { return {&v}; }

template <>
struct Reading<double> : ValueReading<Want::kReal, double, ReadReal> {};
template <>
struct Reading<float> : ValueReading<Want::kReal, float, ReadFloat> {};
template <class T>
  requires requires { T::kHow; }
struct Reading<T> {
  static constexpr bool kTakes = true;
  static constexpr Want kWant = Want::kReal;
  template <class C>
  [[gnu::always_inline]] static T Get(const C& c, int i) { return T{{T::kHow(c.At(i))}}; }
};
template <>
struct Reading<const char*> : ValueReading<Want::kText, const char*, ReadText> {};
inline std::string ReadString(const ScriptValue& v) { return v.Text(); }
template <>
struct Reading<std::string> : ValueReading<Want::kText, std::string, ReadString> {};
template <>
struct Reading<const ScriptValue&> : ValueReading<Want::kAny, const ScriptValue&, ReadAny> {};
template <>
struct Reading<arg::Array> : ValueReading<Want::kArray, arg::Array, ReadArray> {};
template <>
struct Reading<arg::Unused> : ValueReading<Want::kAny, arg::Unused, ReadNothing> {};

inline arg::Self ReadSelf(const Call& c) { return {c.self}; }
inline arg::Other ReadOther(const Call& c) { return {c.other}; }
inline arg::Result ReadResult(const Call& c) { return {c.result}; }
inline arg::TextResult ReadTextResult(const Call& c) { return {{c.result}}; }
inline arg::Count ReadCount(const Call& c) { return {c.argc}; }
template <>
struct Reading<arg::Self> : CallReading<arg::Self, ReadSelf> {};
template <>
struct Reading<arg::Other> : CallReading<arg::Other, ReadOther> {};
template <>
struct Reading<arg::Result> : CallReading<arg::Result, ReadResult> {};
template <>
struct Reading<arg::TextResult> : CallReading<arg::TextResult, ReadTextResult> {};
template <>
struct Reading<arg::Count> : CallReading<arg::Count, ReadCount> {};
// The rest takes the position it stands at, and every one after it.
template <>
struct Reading<arg::Rest> {
  static constexpr bool kTakes = false;
  static constexpr Want kWant = Want::kNone;
  static arg::Rest Get(const Call& c, int i) {
    return i < c.argc ? arg::Rest{c.args + i, c.argc - i} : arg::Rest{c.args + c.argc, 0};
  }
};

template <class P>
using Param = std::conditional_t<std::is_same_v<std::remove_cvref_t<P>, ScriptValue>, const ScriptValue&,
                                 std::remove_cvref_t<P>>;

// The positions and kinds of a list of readings.
template <class... P>
struct Readings {
  // The argument position of each reading (the next one's, for those that
  // take none).
  static constexpr std::array<int, sizeof...(P) + 1> Positions() {
    std::array<int, sizeof...(P) + 1> at{};
    int next = 0;
    size_t k = 0;
    ((at[k++] = next, next += Reading<P>::kTakes ? 1 : 0), ...);
    at[k] = next;
    return at;
  }
  static constexpr int kTaken = Positions()[sizeof...(P)];
  static constexpr bool kRest = (std::is_same_v<P, arg::Rest> || ...);
  // Whether a reading sees the call's count (its own, or the rest's).
  static constexpr bool kCounted = kRest || (std::is_same_v<P, arg::Count> || ...);
  static constexpr std::array<Want, sizeof...(P) + 1> Wants() { return {Reading<P>::kWant..., Want::kNone}; }
};

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using Reads = Readings<Param<P>...>;
  // A text result; one given as a value may be any kind.
  static constexpr bool kText = std::is_same_v<R, std::string> || std::is_same_v<R, const char*> ||
                                std::is_same_v<R, char*> || std::is_same_v<R, std::optional<std::string>> ||
                                (std::is_same_v<P, arg::TextResult> || ...);
};
template <class R, class... P>
struct Signature<R (*)(P...) noexcept> : Signature<R (*)(P...)> {};

inline bool Fits(Want want, const ScriptValue& v) {
  switch (want) {
    case Want::kReal: return v.IsReal();
    case Want::kText: return v.IsString();
    case Want::kArray: return v.IsArray();
    default: return true;
  }
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class R>
void Give(ScriptValue* result, R&& value) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsOptional<T>::value) {
    if (value) Give(result, *std::forward<R>(value));
  } else if constexpr (std::is_same_v<T, ScriptValue>) {
    // The value moves in. An array held by nothing else is owned by the
    // result from now on, not by the function's local it was made in.
    ScriptValue_Free(result);
    *result = value;
    if (result->IsArray() && result->array && result->array->refCount == 1) result->array->owner = result;
  } else if constexpr (std::is_same_v<T, std::string>) {
    ScriptValue_SetText(result, value.c_str());
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
    ScriptValue_SetText(result, value);
  else if constexpr (std::is_same_v<T, bool>) Return(result, value ? 1.0 : 0.0);
  else {
    static_assert(std::is_arithmetic_v<T>, "a built-in result of a type with no giving");
    Return(result, double(value));
  }
}

template <bool kWhole, class P, class C>
[[gnu::always_inline]] inline P ReadAt(const C& c, int i) {
  if constexpr (kWhole && std::is_same_v<P, arg::Rounded>) return P{{ReadNearest(c.At(i))}};
  else return Reading<P>::Get(c, i);
}

inline void Fail(ScriptValue* result, const char* text, int32_t fail) {
  Error_ReportRuntime(ErrorSeverity::kError, text);
  if (fail != 0) Return(result, fail);
}

// The handlers of one list of readings for F: F on the readings, and the
// same after the checks a declaration asks for. One function per built-in,
// as a handler written out would be; an unchecked one's name does not carry
// the texts.
template <auto F, class Positions, class... P>
struct Thunk;
template <auto F, size_t... K, class... P>
struct Thunk<F, std::index_sequence<K...>, P...> {
  using S = Readings<P...>;
  static constexpr auto kAt = S::Positions();

  // The count is tested once for all the readings: a call with fewer values
  // reads the missing ones as real 0 from a padded copy. Rounded numbers
  // in the int32 range (ids, positions, cells) read with one conversion
  // each; any other sends the call to a copy that rounds, so the handler itself
  // makes no rounding call and keeps its values in registers.
  [[gnu::always_inline]] static void Run(ScriptValue* result, CObjInstance* self, CObjInstance* other, int argc,
                                         ScriptValue* args) {
    if constexpr (S::kTaken > 0) {
      if (argc < S::kTaken) [[unlikely]] return Short(result, self, other, argc, args);
    }
    if constexpr (kViaDirect) {
      // Only the positions it takes are pointers into the values.
      Direct(result, args, S::kTaken > 1 ? args + 1 : nullptr, S::kTaken > 2 ? args + 2 : nullptr);
    } else {
      if constexpr (kRounds) {
        if (!AllWhole(Call{result, self, other, argc, args})) [[unlikely]]
          return Rounding(result, self, other, argc, args);
      }
      Body<kRounds>(Call{result, self, other, argc, args});
    }
  }

  // A direct form reads no instance, and takes its count exactly (the count a reading sees).
  static constexpr bool kDirect = !(std::is_same_v<P, arg::Self> || ...) && !(std::is_same_v<P, arg::Other> || ...);
  // It holds a value by reference (or a text in one) while F runs.
  static constexpr bool kKeeps = ((Reading<P>::kWant == Want::kText || Reading<P>::kWant == Want::kArray ||
                                   Reading<P>::kWant == Want::kAny) || ...);
  // Where F reads nothing but values at fixed positions, a handler call
  // goes through the direct form too: F then has one call site, so the
  // compiler keeps it inside the direct form instead of calling it from two
  // (the direct form itself is not copied into the handler for that reason).
  static constexpr bool kViaDirect = kDirect && !S::kCounted && !S::kRest;
  [[gnu::noinline]] static void Direct(ScriptValue* result, const ScriptValue* first, const ScriptValue* second,
                                       const ScriptValue* rest) {
    const DirectCall c{{result, nullptr, nullptr, S::kTaken, nullptr}, first, second, rest};
    if constexpr (kRounds) {
      if (!AllWhole(c)) [[unlikely]] return DirectRounding(result, first, second, rest);
    }
    Body<kRounds>(c);
  }
  [[gnu::cold, gnu::noinline]] static void DirectRounding(ScriptValue* result, const ScriptValue* first,
                                                          const ScriptValue* second, const ScriptValue* rest) {
    const DirectCall c{{result, nullptr, nullptr, S::kTaken, nullptr}, first, second, rest};
    ScriptValue copies[S::kTaken > 0 ? S::kTaken : 1];
    for (int i = 0; i < S::kTaken; ++i) copies[i] = c.At(i);
    Rounding(result, nullptr, nullptr, S::kTaken, copies);
  }

  static constexpr bool kRounds = (std::is_same_v<P, arg::Rounded> || ...) && !S::kRest;
  // Whether every rounded value is a real that NumberFits: their kinds
  // tested at once, then each number.
  template <class C>
  [[gnu::always_inline]] static bool AllWhole(const C& c) {
    constexpr bool kIs[] = {std::is_same_v<P, arg::Rounded>...};
    const uint32_t kinds = ((kIs[K] ? c.At(kAt[K]).kind : 0u) | ...);
    return (kinds & kValueKindMask) == 0 && ((!kIs[K] || NumberFits(c.At(kAt[K]))) && ...);
  }
  // A copy of the values (the caller's still own theirs) with each rounded
  // one replaced by its whole number, run again: F has one call site, so it
  // stays in the handler.
  [[gnu::cold, gnu::noinline]] static void Rounding(ScriptValue* result, CObjInstance* self, CObjInstance* other,
                                                    int argc, ScriptValue* args) {
    ScriptValue whole[S::kTaken];
    for (int i = 0; i < S::kTaken; ++i) whole[i] = args[i];
    ((std::is_same_v<P, arg::Rounded> ? void(whole[kAt[K]] = ScriptValue::FromReal(ReadRounded(args[kAt[K]])))
                                      : void()),
     ...);
    Handler(result, self, other, argc, whole);
  }

  [[gnu::cold, gnu::noinline]] static void Short(ScriptValue* result, CObjInstance* self, CObjInstance* other,
                                                 int argc, ScriptValue* args) {
    ScriptValue padded[S::kTaken > 0 ? S::kTaken : 1];
    for (int i = 0; i < argc; ++i) padded[i] = args[i];
    // Where no reading sees the count, the padded call is a full one.
    if constexpr (S::kCounted) Body<false>(Call{result, self, other, argc, padded});
    else Handler(result, self, other, S::kTaken, padded);
  }

  // kWhole: every rounded value is known to round in range (NumberFits).
  template <bool kWhole, class C>
  [[gnu::always_inline]] static void Body(const C& c) {
    using R = decltype(F(ReadAt<kWhole, P>(c, kAt[K])...));
    if constexpr (std::is_void_v<R>) F(ReadAt<kWhole, P>(c, kAt[K])...);
    else Give(c.result, F(ReadAt<kWhole, P>(c, kAt[K])...));
  }

  static void Handler(ScriptValue* result, CObjInstance* self, CObjInstance* other, int argc, ScriptValue* args) {
    Run(result, self, other, argc, args);
  }

  template <Misuse M>
  static void Checked(ScriptValue* result, CObjInstance* self, CObjInstance* other, int argc, ScriptValue* args) {
    if constexpr (M.count[0] != '\0') {
      const bool fits = S::kRest ? argc >= S::kTaken && (M.most < 0 || argc <= M.most) : argc == S::kTaken;
      if (!fits) return Fail(result, M.count, M.fail);
    }
    if constexpr (M.kind[0] != '\0') {
      constexpr auto wants = S::Wants();
      const bool fits = ((kAt[K] >= argc || Fits(wants[K], args[kAt[K]])) && ...);
      if (!fits) return Fail(result, M.kind, M.fail);
    }
    Run(result, self, other, argc, args);
  }
};

template <auto F, Misuse M, class... P>
constexpr BuiltinHandler HandlerOf() {
  using T = Thunk<F, std::index_sequence_for<P...>, P...>;
  if constexpr (M.count[0] == '\0' && M.kind[0] == '\0') return T::Handler;
  else return T::template Checked<M>;
}

template <auto F, Misuse M, class... P>
constexpr NamedBuiltin Entry(const char* name, Readings<P...>) {
  using S = Readings<P...>;
  using T = Thunk<F, std::index_sequence_for<P...>, P...>;
  constexpr bool direct = M.count[0] == '\0' && M.kind[0] == '\0' && !S::kRest && T::kDirect;
  return NamedBuiltin{name, HandlerOf<F, M, P...>(), int16_t(S::kTaken),
                      int16_t(S::kRest ? (M.most >= 0 ? M.most : kAnyArgCount) : S::kTaken),
                      direct ? &T::Direct : nullptr, T::kKeeps, Signature<decltype(F)>::kText};
}

}  // namespace bind_detail

// Reads as F's own parameter types say.
template <auto F, Misuse M = Misuse{}>
constexpr NamedBuiltin Bind(const char* name) {
  return bind_detail::Entry<F, M>(name, typename bind_detail::Signature<decltype(F)>::Reads{});
}

// Reads as the listed types say, each handed to F's parameter in its place:
// for subsystem functions whose own types (int, bool, uint32_t) do not say
// how a value is read.
template <auto F, class... As>
constexpr NamedBuiltin BindAs(const char* name) {
  return bind_detail::Entry<F, Misuse{}>(name, bind_detail::Readings<As...>{});
}
template <auto F, Misuse M, class... As>
constexpr NamedBuiltin BindCheckedAs(const char* name) {
  return bind_detail::Entry<F, M>(name, bind_detail::Readings<As...>{});
}

// A raw handler reading `least` to `most` values (kAnyArgCount: no limit).
constexpr NamedBuiltin BindRaw(const char* name, BuiltinHandler handler, int least, int most) {
  return NamedBuiltin{name, handler, int16_t(least), int16_t(most)};
}
constexpr NamedBuiltin BindRaw(const char* name, BuiltinHandler handler, int count) {
  return BindRaw(name, handler, count, count);
}

// A built-in that takes `count` values and does nothing with them: names old
// games still call.
inline void NothingHandler(ScriptValue*, CObjInstance*, CObjInstance*, int, ScriptValue*) {}
constexpr NamedBuiltin BindNothing(const char* name, int count) { return BindRaw(name, NothingHandler, count); }
