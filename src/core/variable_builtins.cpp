// Variables by name, of the global scope or of the calling instance. A
// plain access is the whole value; element (i, j) lies at i * 32000 + j.
#include <cstdint>
#include <optional>

#include "core/instance_vars.h"
#include "core/misc_builtins.h"
#include "script/bind.h"
#include "script/errors.h"
#include "script/variables.h"

namespace {

using arg::Rounded;

constexpr int32_t kWhole = -1;

std::optional<int32_t> Element(int32_t i) {
  if (i >= kArrayRowStride) {
    Error_ReportRuntime(ErrorSeverity::kError, "Array index >= 32000");
    return std::nullopt;
  }
  return i;
}

// Negative indices go to the store as they are, which reports them; only
// the product is kept from wrapping onto a valid element.
std::optional<int32_t> Element(int32_t i, int32_t j) {
  if (i >= kArrayRowStride || j >= kArrayRowStride) {
    Error_ReportRuntime(ErrorSeverity::kError, "Array index >= 32000");
    return std::nullopt;
  }
  const int64_t index = int64_t(i) * kArrayRowStride + j;
  return index < INT32_MIN ? INT32_MIN : int32_t(index);
}

// The two scopes behind one set of built-ins.
struct Global {
  static bool Read(CObjInstance*, int32_t id, int32_t index, ScriptValue* out) {
    return GlobalVar_List()->Read(id, index, out);
  }
  static void Write(CObjInstance*, int32_t id, int32_t index, ScriptValue* value) {
    GlobalVar_List()->Write(id, index, value);
  }
};
struct Local {
  static bool Read(CObjInstance* self, int32_t id, int32_t index, ScriptValue* out) {
    return Instance_GetVar(self, id, index, out);
  }
  // A read-only built-in variable refuses the write without a word here.
  static void Write(CObjInstance* self, int32_t id, int32_t index, ScriptValue* value) {
    Instance_SetVar(self, id, index, value);
  }
};

// Reads look names up without adding them: a query about a name never set
// must not grow the name table for the rest of the run.
template <class Scope>
struct ByName {
  static bool Exists(arg::Self self, const char* name) {
    ScriptValue held;
    const bool ok = Scope::Read(self, VariableName_Find(name), kWhole, &held);
    ScriptValue_Free(&held);
    return ok;
  }
  static void Get(arg::Self self, arg::Result result, const char* name) {
    Scope::Read(self, VariableName_Find(name), kWhole, result);
  }
  static void ArrayGet(arg::Self self, arg::Result result, const char* name, Rounded i) {
    if (auto index = Element(i)) Scope::Read(self, VariableName_Find(name), *index, result);
  }
  static void Array2Get(arg::Self self, arg::Result result, const char* name, Rounded i, Rounded j) {
    if (auto index = Element(i, j)) Scope::Read(self, VariableName_Find(name), *index, result);
  }
  static void Set(arg::Self self, const char* name, const ScriptValue& value) { Write(self, name, kWhole, value); }
  static void ArraySet(arg::Self self, const char* name, Rounded i, const ScriptValue& value) {
    if (auto index = Element(i)) Write(self, name, *index, value);
  }
  static void Array2Set(arg::Self self, const char* name, Rounded i, Rounded j, const ScriptValue& value) {
    if (auto index = Element(i, j)) Write(self, name, *index, value);
  }

 private:
  // The argument stays the caller's: the store takes its own copy.
  static void Write(CObjInstance* self, const char* name, int32_t index, const ScriptValue& value) {
    ScriptValue held;
    ScriptValue_Copy(&held, &value);
    Scope::Write(self, VariableName_ToID(name), index, &held);
    ScriptValue_Free(&held);
  }
};

using G = ByName<Global>;
using L = ByName<Local>;

const NamedBuiltin kVariableBuiltins[] = {
    Bind<G::Exists>("variable_global_exists"),
    Bind<G::Get>("variable_global_get"),
    Bind<G::ArrayGet>("variable_global_array_get"),
    Bind<G::Array2Get>("variable_global_array2_get"),
    Bind<G::Set>("variable_global_set"),
    Bind<G::ArraySet>("variable_global_array_set"),
    Bind<G::Array2Set>("variable_global_array2_set"),
    Bind<L::Exists>("variable_local_exists"),
    Bind<L::Get>("variable_local_get"),
    Bind<L::ArrayGet>("variable_local_array_get"),
    Bind<L::Array2Get>("variable_local_array2_get"),
    Bind<L::Set>("variable_local_set"),
    Bind<L::ArraySet>("variable_local_array_set"),
    Bind<L::Array2Set>("variable_local_array2_set"),
};

}  // namespace

std::span<const NamedBuiltin> Core_VariableBuiltins() { return kVariableBuiltins; }
