// The external_ built-ins of the miscellaneous group.
#include <array>
#include <string>

#include "ext/external_calls.h"
#include "ext/extensions.h"
#include "script/bind.h"

namespace {

// Only a kind that rounds to 1 means a string; 0, 2 or -1 all stand for a real.
bool IsStringKind(const ScriptValue& v) { return ReadRounded(v) == 1; }

// Defines and gives the id, saying so when the definition fails.
void Define(ScriptValue* result, const ScriptValue* args, int convention, int n, const bool* kinds,
            const ScriptValue& resultKind) {
  const int32_t id = DLL_Define(ReadText(args[0]), ReadText(args[1]), convention, n, kinds, IsStringKind(resultKind));
  if (id < 0) Error_ReportRuntime(ErrorSeverity::kError, "Error defining an external function.");
  // A failed definition still hands the script its negative id. DLL_Call turns such an id away
  // before any lookup, so calls through it give real 0.
  Return(result, double(id));
}

TW_BUILTIN(ExternalDefine) {
  (void)self, (void)other;
  // args[4] holds the number of kinds that follow, so a count of 2 needs argc 7. The sum is taken
  // in 64 bits because a huge count plus 5 would overflow an int. Testing for fewer than 5 first
  // keeps args[4] from being read when absent, and stops a negative count from matching.
  if (argc < 5 || argc != int64_t(ReadRounded(args[4])) + 5) {
    Error_ReportRuntime(ErrorSeverity::kError, "Wrong number of arguments to external_define()");
    return;
  }
  const int n = argc - 5;
  if (n > kExternalMostArgs) {
    Error_ReportRuntime(ErrorSeverity::kError, "DLL functions can have at most 16 arguments");
    return;
  }
  std::array<bool, kExternalMostArgs> kinds{};
  for (int i = 0; i < n; ++i) {
    // Stricter than IsStringKind: a kind of 2 is refused here, yet counts as a real in a function
    // of four or fewer arguments.
    if (n > kExternalMostMixedArgs && ReadRounded(args[5 + i]) != 0) {
      Error_ReportRuntime(ErrorSeverity::kError, "DLL functions with more than 4 arguments cannot have string arguments");
      return;
    }
    kinds[size_t(i)] = IsStringKind(args[5 + i]);
  }
  // Any number but the stdcall one falls back to cdecl rather than failing.
  const int convention = ReadRounded(args[2]) == kExternalStdcall ? kExternalStdcall : kExternalCdecl;
  Define(result, args, convention, n, kinds.data(), args[3]);
}

// external_defineN: the library, the name, N kinds when N is at most 4, and
// the result kind; cdecl.
template <int N>
TW_BUILTIN(ExternalDefineN) {
  (void)self, (void)other;
  // Beyond four arguments no kinds are read, so all flags stay false and the result kind moves up
  // to index 2. For N = 3 the kinds sit at 2 to 4 and the result kind at 5.
  constexpr int kKinds = N <= kExternalMostMixedArgs ? N : 0;
  std::array<bool, kExternalMostArgs> kinds{};
  for (int i = 0; i < kKinds; ++i) kinds[size_t(i)] = IsStringKind(ArgValue(argc, args, 2 + i));
  Define(result, args, kExternalCdecl, N, kinds.data(), ArgValue(argc, args, 2 + kKinds));
}

TW_BUILTIN(ExternalCall) {
  (void)self, (void)other;
  // The id takes one place, so at most 17 values pass.
  if (argc < 1 || argc - 1 > kExternalMostArgs) return Return(result, 0);
  DLL_Call(ReadRounded(args[0]), argc - 1, args + 1, result);
}

template <int N>
TW_BUILTIN(ExternalCallN) {
  (void)self, (void)other;
  // The registered count is N + 1; fewer values call nothing.
  if (argc < N + 1) return Return(result, 0);
  // DLL_Call still compares N with the defined count: external_call2 on a function of three
  // arguments gives 0.
  DLL_Call(ReadRounded(args[0]), N, args + 1, result);
}

void ExternalFree(const char* library) { DLL_Free(library); }

const NamedBuiltin kExternal[] = {
    BindRaw("external_define", ExternalDefine, 5, kAnyArgCount),
    BindRaw("external_call", ExternalCall, 1, kAnyArgCount),
    Bind<ExternalFree>("external_free"),
    BindRaw("external_define0", ExternalDefineN<0>, 3),
    BindRaw("external_call0", ExternalCallN<0>, 1),
    BindRaw("external_define1", ExternalDefineN<1>, 4),
    BindRaw("external_call1", ExternalCallN<1>, 2),
    BindRaw("external_define2", ExternalDefineN<2>, 5),
    BindRaw("external_call2", ExternalCallN<2>, 3),
    BindRaw("external_define3", ExternalDefineN<3>, 6),
    BindRaw("external_call3", ExternalCallN<3>, 4),
    BindRaw("external_define4", ExternalDefineN<4>, 7),
    BindRaw("external_call4", ExternalCallN<4>, 5),
    BindRaw("external_define5", ExternalDefineN<5>, 3),
    BindRaw("external_call5", ExternalCallN<5>, 6),
    BindRaw("external_define6", ExternalDefineN<6>, 3),
    BindRaw("external_call6", ExternalCallN<6>, 7),
    BindRaw("external_define7", ExternalDefineN<7>, 3),
    BindRaw("external_call7", ExternalCallN<7>, 8),
    BindRaw("external_define8", ExternalDefineN<8>, 3),
    BindRaw("external_call8", ExternalCallN<8>, 9),
};

}  // namespace

std::span<const NamedBuiltin> Ext_ExternalBuiltins() { return kExternal; }
