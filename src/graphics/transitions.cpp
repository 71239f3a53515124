/*
 * Keeps a table indexed by transition kind that holds a function index and an optional name.
 * Transition_Define resolves a script name through the function registry and passes the result to
 * Transition_SetFunction, where the table grows; the lookups treat a kind beyond the table as
 * unset. TransFunctionExists looks at the built-in range alone and never at the table.
 */
#include "graphics/transitions.h"

#include <memory>
#include <string>
#include <vector>

#include "script/console.h"
#include "script/function_registry.h"

namespace {
constexpr int32_t kLastBuiltInKind = 21;
constexpr int32_t kLastKind = 999999;
// Room for a run of neighbouring kinds without growing at each one.
constexpr int32_t kGrowth = 1000;

struct TransitionTable {
  // -1 marks a kind without a function. Both vectors are resized together, so an index valid in
  // one is valid in the other.
  std::vector<int32_t> function;
  std::vector<std::unique_ptr<std::string>> name;
};

TransitionTable& Table() {
  static TransitionTable table;
  return table;
}
}  // namespace

void Transition_SetFunction(int32_t kind, const char* name, int32_t functionIndex) {
  // The upper bound keeps a hostile kind from growing the table without end.
  if (kind < 1 || kind > kLastKind) return;
  TransitionTable& t = Table();
  if (size_t(kind) >= t.function.size()) {
    // On an empty table, kind 30 makes 1030 entries, so kinds up to 1029 fit without another
    // resize.
    t.function.resize(size_t(kind) + kGrowth, -1);
    t.name.resize(size_t(kind) + kGrowth);
  }
  t.function[size_t(kind)] = functionIndex;
  if (name) t.name[size_t(kind)] = std::make_unique<std::string>(name);
  else t.name[size_t(kind)].reset();
}

bool Transition_Define(int32_t kind, std::string_view scriptName) {
  const int index = FunctionRegistry_Find(scriptName);
  if (index < 0) return false;
  // A string_view need not end in a null character, so the copy supplies one for c_str().
  const std::string name(scriptName);
  Transition_SetFunction(kind, name.c_str(), index);
  return true;
}

bool TransFunctionExists(int32_t kind) {
  if (kind >= 1 && kind <= kLastBuiltInKind) return true;
  g_DebugConsole->Output("TransFunctionExists()\n");
  return false;
}

int32_t Transition_Function(int32_t kind) {
  const TransitionTable& t = Table();
  if (kind < 0 || size_t(kind) >= t.function.size()) return -1;
  return t.function[size_t(kind)];
}

// The view points into the stored string, so it lasts only until the kind is set again or the
// table is cleared.
std::string_view Transition_Name(int32_t kind) {
  const TransitionTable& t = Table();
  if (kind < 0 || size_t(kind) >= t.name.size() || !t.name[size_t(kind)]) return {};
  return *t.name[size_t(kind)];
}

int32_t Transition_TableSize() { return int32_t(Table().function.size()); }

void Transition_ClearDefined() { Table() = TransitionTable{}; }
