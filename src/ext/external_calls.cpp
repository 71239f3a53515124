#include "ext/external_calls.h"

#include <ffi.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <unordered_map>
#include <utility>

#include "ext/extensions.h"
#include "files/files.h"
#include "platform/dynamic_library.h"
#include "platform/paths.h"
#include "script/console.h"
#include "script/value.h"

namespace {

struct ExternalFunction {
  std::string library;  // the path it was opened from
  void* module = nullptr;  // null once freed
  std::string name;
  void* address = nullptr;
  int convention = kExternalCdecl;
  int argCount = 0;
  std::array<bool, kExternalMostArgs> argIsString{};
  bool resultIsString = false;
  bool realsOnly = false;  // no string argument and a real result
  // What the crash guard names: "NAME in LIBRARY".
  std::string description;
  // The call's shape for libffi; the types point into the arrays below.
  ffi_cif cif{};
  std::array<ffi_type*, kExternalMostArgs> types{};
};

struct ExternalState {
  std::vector<std::unique_ptr<ExternalFunction>> functions;
  // Libraries each opened once, with the path they came from.
  std::vector<std::pair<std::string, void*>> modules;
  // Where each library name was found (or that it was refused): a package of
  // many functions of one library looks it up once.
  std::unordered_map<std::string, std::optional<std::string>> paths;

  void Reset() {
    for (auto& [path, module] : modules) DynamicLibrary_Close(module);
    modules.clear();
    functions.clear();
    paths.clear();
  }
} g_external;

bool EndsWithDll(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".dll";
}

bool Under(const std::string& path, const std::string& dir) {
  if (dir.empty()) return false;
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

// Functions of reals only with a real result, the common case, are called
// directly: on this platform such a call is exactly a call through a
// pointer of that type, and it costs a tenth of libffi's.
template <size_t... I>
double CallReals(void* address, const double* reals, std::index_sequence<I...>) {
  using Fn = double (*)(decltype(I, 0.0)...);
  return reinterpret_cast<Fn>(address)(reals[I]...);
}

template <size_t... N>
constexpr auto RealCalls(std::index_sequence<N...>) {
  return std::array<double (*)(void*, const double*), sizeof...(N)>{
      [](void* address, const double* reals) { return CallReals(address, reals, std::make_index_sequence<N>()); }...};
}
constexpr auto kRealCalls = RealCalls(std::make_index_sequence<kExternalMostArgs + 1>());

void* OpenModule(const std::string& path) {
  for (auto& [p, module] : g_external.modules)
    if (p == path) return module;
  std::string error;
  void* module = DynamicLibrary_Open(path, &error);
  if (!module) {
    g_DebugConsole->Output("External library %s did not load: %s\n", path.c_str(), error.c_str());
    return nullptr;
  }
  g_external.modules.emplace_back(path, module);
  return module;
}

// External_LibraryPath, remembered by name.
const std::optional<std::string>& PathOf(const std::string& library) {
  auto it = g_external.paths.find(library);
  if (it != g_external.paths.end()) return it->second;
  std::string why;
  std::optional<std::string> path = External_LibraryPath(library, &why);
  if (!path) g_DebugConsole->Output("External library %s refused: %s\n", library.c_str(), why.c_str());
  return g_external.paths.emplace(library, std::move(path)).first->second;
}

void CloseModule(void* module) {
  auto& m = g_external.modules;
  auto it = std::find_if(m.begin(), m.end(), [&](const auto& e) { return e.second == module; });
  if (it == m.end()) return;
  DynamicLibrary_Close(module);
  m.erase(it);
}

}  // namespace

std::vector<std::string> External_LibraryNames(const std::string& rawName) {
  std::string name = rawName;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!EndsWithDll(name)) return {name};
  return {name.substr(0, name.size() - 4) + ".so", name};
}

std::optional<std::string> External_LibraryPath(const std::string& name, std::string* why) {
  std::string reason = "it is neither in the game's directory nor a bare name";
  const std::optional<std::string> area = Path_Resolve(LoadSave_GetSaveArea());
  for (const std::string& candidate : External_LibraryNames(name)) {
    if (candidate.empty()) continue;
    const std::string mapped = LoadSave_MapToBundle(candidate);
    if (!mapped.empty() && File_Exists(mapped)) {
      // A game or a download can write to the save area: code never loads
      // from there, even where the save area lies inside the game's directory.
      const std::optional<std::string> real = Path_Resolve(mapped);
      if (real && !(area && (Under(*real, *area) || *real == *area))) return real;
      reason = "it lies in the save area";
      continue;
    }
    // The system's library path, for a bare name only.
    if (candidate.find('/') == std::string::npos) return candidate;
  }
  if (why) *why = reason;
  return std::nullopt;
}

int32_t DLL_Define(const std::string& library, const std::string& name, int convention, int argCount,
                   const bool* argIsString, bool resultIsString) {
  if (argCount > kExternalMostArgs) return -1;
  const int kinds = std::max(argCount, 0);
  if (argCount > kExternalMostMixedArgs && argIsString && std::any_of(argIsString, argIsString + kinds, [](bool s) {
        return s;
      }))
    return -1;
  const std::optional<std::string> path = PathOf(library);
  if (!path) return -1;
  void* module = OpenModule(*path);
  if (!module) return -1;

  auto f = std::make_unique<ExternalFunction>();
  f->library = *path;
  f->module = module;
  f->name = name;
  f->convention = convention == kExternalStdcall ? kExternalStdcall : kExternalCdecl;
  f->argCount = argCount;
  for (int i = 0; i < kinds; ++i) f->argIsString[size_t(i)] = argIsString && argIsString[i];
  f->resultIsString = resultIsString;
  f->address = DynamicLibrary_Symbol(module, name.c_str());
  if (!f->address) {
    int bytes = 0;
    for (int i = 0; i < kinds; ++i) bytes += f->argIsString[size_t(i)] ? 4 : 8;
    const std::string decorated = "_" + name + "@" + std::to_string(bytes);
    f->address = DynamicLibrary_Symbol(module, decorated.c_str());
  }
  if (!f->address) return -1;
  // Both conventions are this platform's one calling convention.
  for (int i = 0; i < kinds; ++i) f->types[size_t(i)] = f->argIsString[size_t(i)] ? &ffi_type_pointer : &ffi_type_double;
  if (ffi_prep_cif(&f->cif, FFI_DEFAULT_ABI, unsigned(kinds), resultIsString ? &ffi_type_pointer : &ffi_type_double,
                   f->types.data()) != FFI_OK)
    return -1;
  f->realsOnly = !resultIsString && std::none_of(f->argIsString.begin(), f->argIsString.begin() + kinds,
                                                  [](bool s) { return s; });
  f->description = name + " in " + *path;
  g_external.functions.push_back(std::move(f));
  return int32_t(g_external.functions.size() - 1);
}

void DLL_Call(int32_t id, int argc, const ScriptValue* args, ScriptValue* result) {
  ScriptValue_Free(result);
  *result = ScriptValue();
  if (id < 0 || size_t(id) >= g_external.functions.size()) return;
  ExternalFunction& f = *g_external.functions[size_t(id)];
  if (argc != f.argCount || !f.module || argc > kExternalMostArgs) return;
  // Only the first argc entries are read: left unfilled, as clearing them
  // costs more than the call itself.
  std::array<double, kExternalMostArgs> reals;
  std::array<const char*, kExternalMostArgs> texts;
  std::array<void*, kExternalMostArgs> values;
  for (int i = 0; i < argc; ++i) {
    const ScriptValue& v = args[i];
    if (f.argIsString[size_t(i)]) {
      // A value of another kind passes the empty text, never a null pointer.
      texts[size_t(i)] = v.Text();
      values[size_t(i)] = &texts[size_t(i)];
    } else {
      reals[size_t(i)] = v.Real();
      values[size_t(i)] = &reals[size_t(i)];
    }
  }
  if (g_NoExternalCalls) return;
  if (f.realsOnly) {
    DynamicLibrary_CrashGuard guard(f.description.c_str());
    result->real = kRealCalls[size_t(argc)](f.address, reals.data());
    return;
  }
  union {
    double real;
    const char* text;
    ffi_arg word;
  } out{};
  {
    DynamicLibrary_CrashGuard guard(f.description.c_str());
    ffi_call(&f.cif, FFI_FN(f.address), &out, values.data());
  }
  if (f.resultIsString) ScriptValue_SetText(result, out.text ? out.text : "");
  else result->real = out.real;
}

bool DLL_LibraryLoads(const std::string& library) {
  const std::optional<std::string>& path = PathOf(library);
  return path && OpenModule(*path);
}

void DLL_Free(const std::string& library) {
  const std::optional<std::string> path = PathOf(library);
  if (!path) return;
  void* module = nullptr;
  for (auto& f : g_external.functions) {
    if (f->library != *path || !f->module) continue;
    module = f->module;
    f->module = nullptr;
  }
  if (module) CloseModule(module);
}

int32_t DLL_Count() { return int32_t(g_external.functions.size()); }

void External_Reset() { g_external.Reset(); }
