/*
 * Keeps the built-ins in two parallel growing arrays, full entries and packed handlers, and turns
 * names into indexes in three bands. Adding appends to both arrays and records the name's position
 * in a map; a look-up asks the script hook, then the extension hook, then that map, and calls go
 * by index alone. Replacing a handler, renewing and freeing move the epoch, which tells callers to
 * read again what they remembered of an entry.
 */
#include "script/function_registry.h"

#include <algorithm>
#include <cstring>

#include "script/memory_manager.h"
#include "script/name_map.h"

FunctionTable g_FunctionTable;

namespace {

FunctionTable& g_registry = g_FunctionTable;
uint32_t g_generation = 0;

constexpr int kGrowBy = 500;

void Changed() {
  // The counter wraps from 4294967295 to 0, which is skipped, so 0 can never match a live epoch.
  if (++g_registry.epoch == 0) g_registry.epoch = 1;
}

// Stand in for look-ups that are not installed, so the hooks are never null and are called without
// a test.
int NoName(std::string_view) { return -1; }
int NoArgCount(int) { return kNoSuchFunction; }
int (*g_findScript)(std::string_view) = NoName;
int (*g_findExtension)(std::string_view) = NoName;
int (*g_extensionArgCount)(int) = NoArgCount;

// Each stored name's first entry; made on first use and never destroyed, as
// the table may be filled or freed while globals are made or destroyed.
NameMap<int>& Positions() {
  static auto* positions = new NameMap<int>;
  return *positions;
}

int Position(std::string_view name) {
  const auto found = Positions().find(name);
  return found == Positions().end() ? -1 : found->second;
}

}  // namespace

void FunctionRegistry_Add(std::string_view name, BuiltinHandler handler, int argCount, BuiltinArity declared) {
  // Both arrays grow together, 500 places at a time, so one index is valid in both. Growth may
  // move them: hold no entry pointer across an add.
  if (g_registry.count == g_registry.capacity) {
    g_registry.capacity += kGrowBy;
    MemoryManager::ResizeField(g_registry.entries,
                               uint32_t(g_registry.capacity) * sizeof(FunctionEntry), __FILE__,
                               __LINE__);
    MemoryManager::ResizeField(g_registry.handlers, uint32_t(g_registry.capacity) * sizeof(BuiltinHandler),
                               __FILE__, __LINE__);
  }
  g_registry.handlers[g_registry.count] = handler;
  FunctionEntry& e = g_registry.entries[g_registry.count++];
  // One byte is kept for the NUL: a name of 70 characters is stored as its first 63.
  size_t n = std::min(name.size(), sizeof e.name - 1);
  if (n) std::memcpy(e.name, name.data(), n);
  e.name[n] = '\0';
  // The map keeps the position already there when a name comes again, so the first entry stays the
  // one found.
  Positions().emplace(std::string(e.name), g_registry.count - 1);
  e.handler = handler;
  e.argCount = argCount;
  e.callCount = -1;
  e.least = declared.least;
  e.most = declared.most;
  e.realOfReal = nullptr;
  e.textOfReal = nullptr;
  e.realOfText = nullptr;
  e.borrows = declared.borrows;
  e.direct = declared.direct;
  e.directKeeps = declared.directKeeps;
  e.givesText = declared.givesText;
}

void FunctionRegistry_Replace(std::string_view name, BuiltinHandler handler, DirectHandler direct, bool borrows) {
  int pos = Position(name);
  if (pos < 0) return;
  FunctionEntry& e = g_registry.entries[pos];
  // The handler lives in both arrays and calls read either one, so both must change together.
  e.handler = g_registry.handlers[pos] = handler;
  // The pure forms answer for the old handler; left in place, compiled code could go on calling
  // them instead of the new one.
  e.realOfReal = nullptr;
  e.textOfReal = nullptr;
  e.realOfText = nullptr;
  e.borrows = borrows;
  e.direct = direct;
  Changed();
}

void FunctionRegistry_SetPure(std::string_view name, RealOfReal realOfReal, TextOfReal textOfReal,
                              RealOfText realOfText) {
  int pos = Position(name);
  if (pos < 0) return;
  g_registry.entries[pos].realOfReal = realOfReal;
  g_registry.entries[pos].textOfReal = textOfReal;
  g_registry.entries[pos].realOfText = realOfText;
}

int FunctionRegistry_Find(std::string_view name) {
  if (name.empty()) return -1;
  // A script hides an extension function or built-in of the same name.
  if (int n = g_findScript(name); n >= 0) return kFirstScriptFunction + n;
  // Extension function 3 comes back as 500003, just as script 7 comes back as 100007.
  if (int n = g_findExtension(name); n >= 0) return kFirstExtensionFunction + n;
  return Position(name);
}

int FunctionRegistry_GetArgCount(int index) {
  // The highest band is tested first, because 500003 would also pass the script test below.
  if (index >= kFirstExtensionFunction)
    return g_extensionArgCount(index - kFirstExtensionFunction);
  if (index >= kFirstScriptFunction) return kAnyArgCount;
  // A negative index gets here too; it turns huge in the unsigned bound check and gives null.
  const FunctionEntry* e = FunctionRegistry_Get(index);
  return e ? e->argCount : kNoSuchFunction;
}

ScriptValue* FunctionRegistry_Call(int index, CObjInstance* self, CObjInstance* other,
                                   ScriptValue* result, int argc, ScriptValue* args) {
  // Compiled code's indexes were resolved at load; a stale or corrupt one
  // must not become a jump through an arbitrary pointer.
  const FunctionEntry* e = FunctionRegistry_Get(index);
  if (e && e->handler) e->handler(result, self, other, argc, args);
  return result;
}

void FunctionRegistry_Renew() { Changed(); }

int FunctionRegistry_Count() { return g_registry.count; }
int FunctionRegistry_Capacity() { return g_registry.capacity; }

void FunctionRegistry_Free() {
  MemoryManager::Release(g_registry.entries);
  MemoryManager::Release(g_registry.handlers);
  Positions().clear();
  // Everything but the epoch is reset. Starting again at 1 could repeat an epoch that a caller
  // still remembers.
  g_registry = {.epoch = g_registry.epoch};
  Changed();
  ++g_generation;
}

uint32_t FunctionRegistry_Generation() { return g_generation; }

void FunctionRegistry_SetScriptLookup(int (*findScript)(std::string_view)) {
  g_findScript = findScript ? findScript : NoName;
}

void FunctionRegistry_SetExtensionLookups(int (*findExtension)(std::string_view), int (*extensionArgCount)(int)) {
  g_findExtension = findExtension ? findExtension : NoName;
  g_extensionArgCount = extensionArgCount ? extensionArgCount : NoArgCount;
}
