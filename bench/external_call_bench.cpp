// One external_call of a two-real function through libffi, against a direct
// C call of the same function, and against a trivial built-in (abs) for the
// cost every built-in call has. The goal: external_call costs at most three
// direct calls more than abs does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "ext/extensions.h"
#include "ext/external_calls.h"
#include "files/files.h"
#include "platform/dynamic_library.h"
#include "script/builtin_group.h"
#include "script/function_registry.h"
#include "script/value.h"

namespace {

using Add = double (*)(double, double);

struct Setup {
  int absIndex = -1;
  int callIndex = -1;
  int32_t id = -1;
  int32_t mixedId = -1;  // a real and a string
  Add direct = nullptr;

  Setup() {
    const std::filesystem::path library(TW_BENCH_EXTERNAL_LIBRARY);
    LoadSave_SetBundleDirectory(library.parent_path().string());
    LoadSave_SetSaveArea((std::filesystem::temp_directory_path() / "tw-external-bench").string());
    InitMathFunctions();
    BuiltinFamily_Register(Ext_ExternalBuiltins());
    absIndex = FunctionRegistry_Find("abs");
    callIndex = FunctionRegistry_Find("external_call");
    const bool reals[2] = {false, false};
    id = DLL_Define(library.filename().string(), "add2", kExternalCdecl, 2, reals, false);
    const bool mixed[2] = {false, true};
    mixedId = DLL_Define(library.filename().string(), "scaled_length", kExternalCdecl, 2, mixed, false);
    std::string error;
    direct = reinterpret_cast<Add>(
        DynamicLibrary_Symbol(DynamicLibrary_Open(library.string(), &error), "add2"));
  }
};

Setup& Get() {
  static Setup setup;
  return setup;
}

void BM_DirectCall(benchmark::State& state) {
  // Through a pointer the compiler cannot see into, as a call of a library is.
  Add volatile fn = Get().direct;
  double a = 2.5, b = 4;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    double r = fn(a, b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DirectCall);

void BM_BuiltinAbs(benchmark::State& state) {
  const int index = Get().absIndex;
  ScriptValue arg = ScriptValue::FromReal(-2.5), result;
  for (auto _ : state) {
    FunctionRegistry_Call(index, nullptr, nullptr, &result, 1, &arg);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_BuiltinAbs);

void BM_ExternalCall(benchmark::State& state) {
  Setup& s = Get();
  if (s.id < 0 || !s.direct) {
    state.SkipWithError("the library did not load");
    return;
  }
  ScriptValue args[3] = {ScriptValue::FromReal(s.id), ScriptValue::FromReal(2.5), ScriptValue::FromReal(4)};
  ScriptValue result;
  for (auto _ : state) {
    FunctionRegistry_Call(s.callIndex, nullptr, nullptr, &result, 3, args);
    benchmark::DoNotOptimize(result);
  }
  if (result.Real() != 6.5) state.SkipWithError("external_call gave the wrong sum");
}
BENCHMARK(BM_ExternalCall);

// A string argument takes the general path through libffi.
void BM_ExternalCallWithText(benchmark::State& state) {
  Setup& s = Get();
  if (s.mixedId < 0) {
    state.SkipWithError("the library did not load");
    return;
  }
  ScriptValue args[3] = {ScriptValue::FromReal(s.mixedId), ScriptValue::FromReal(2)};
  ScriptValue_SetText(&args[2], "abc");
  ScriptValue result;
  for (auto _ : state) {
    FunctionRegistry_Call(s.callIndex, nullptr, nullptr, &result, 3, args);
    benchmark::DoNotOptimize(result);
  }
  if (result.Real() != 6) state.SkipWithError("external_call gave the wrong length");
  ScriptValue_Free(&args[2]);
}
BENCHMARK(BM_ExternalCallWithText);

}  // namespace

BENCHMARK_MAIN();
