#include "script/variable_names.h"

#include <cstring>
#include <unordered_map>

#include "script/memory_manager.h"

namespace {
namespace variable_names_local {

// The entries in id order, and each name's entry by hash: a game may declare
// many thousands of names, and each is looked up as its code is compiled.
struct VariableNameTable {
  char** names = nullptr;
  int count = 0;
  int capacity = 0;
  // Keys view the entries' own copies, which live as long as the table.
  std::unordered_map<std::string_view, int> positions;
};
VariableNameTable g_names;

int NoBuiltinFind(std::string_view) { return -1; }
const char* NoBuiltinName(int) { return "<unknown built-in variable>"; }
BuiltinVarLookups g_builtins = {NoBuiltinFind, NoBuiltinName};

int Position(std::string_view name) {
  auto found = g_names.positions.find(name);
  return found == g_names.positions.end() ? -1 : found->second;
}

}  // namespace variable_names_local
}  // namespace

int VariableName_FindOrAdd(std::string_view name) {
  using namespace variable_names_local;
  int pos = Position(name);
  if (pos >= 0) return kFirstUserVariableId + pos;
  if (g_names.count == g_names.capacity) {
    // Doubling keeps a long run of new names linear.
    g_names.capacity = g_names.capacity ? g_names.capacity * 2 : 256;
    MemoryManager::ResizeField(g_names.names, uint32_t(g_names.capacity) * sizeof(char*), __FILE__, __LINE__);
  }
  auto* copy = static_cast<char*>(TW_ALLOC(uint32_t(name.size() + 1), false));
  if (!name.empty()) std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  g_names.names[g_names.count] = copy;
  g_names.positions.emplace(std::string_view(copy, name.size()), g_names.count);
  return kFirstUserVariableId + g_names.count++;
}

int VariableName_Lookup(std::string_view name) {
  int pos = variable_names_local::Position(name);
  return pos < 0 ? -1 : kFirstUserVariableId + pos;
}

int VariableName_ToID(std::string_view name) {
  int builtin = variable_names_local::g_builtins.find(name);
  return builtin >= 0 ? builtin : VariableName_FindOrAdd(name);
}

int VariableName_Find(std::string_view name) {
  int builtin = variable_names_local::g_builtins.find(name);
  if (builtin >= 0) return builtin;
  int pos = variable_names_local::Position(name);
  return pos < 0 ? kNoVariableId : kFirstUserVariableId + pos;
}

const char* VariableName_FromID(int id) {
  if (id < kFirstUserVariableId) return variable_names_local::g_builtins.getName(id);
  int pos = id - kFirstUserVariableId;
  return pos < variable_names_local::g_names.count ? variable_names_local::g_names.names[pos] : "<unknown variable>";
}

int VariableName_Count() { return variable_names_local::g_names.count; }

void VariableName_Free() {}

void VariableName_SetBuiltinLookups(const BuiltinVarLookups& lookups) {
  variable_names_local::g_builtins = {lookups.find ? lookups.find : variable_names_local::NoBuiltinFind,
                                      lookups.getName ? lookups.getName : variable_names_local::NoBuiltinName};
}
