// The built-in function registry. Each subsystem registers its built-ins by
// name at start-up; code resolves a name to a function index once, and calls
// go by index. One index space names three kinds of function:
//   0 .. 99999        a built-in, by its position in the registry;
//   100000 + n        script n;
//   500000 + n        extension function n.
#pragma once
#include <cstdint>
#include <string_view>

struct ScriptValue;
class CObjInstance;

constexpr int kFirstScriptFunction = 100000;
constexpr int kFirstExtensionFunction = 500000;
// Argument count of a function that takes any number of arguments.
constexpr int kAnyArgCount = -1;
// GetArgCount's answer for an index that names no function.
constexpr int kNoSuchFunction = -100;

// A built-in's body. `args` holds `argc` values that belong to the caller:
// read them, never keep them. The result arrives zeroed (real 0) and is left
// so when the built-in returns nothing.
using BuiltinHandler = void (*)(ScriptValue* result, CObjInstance* self, CObjInstance* other,
                                int argc, ScriptValue* args);

// A built-in's body for a call of exactly its declared count that reads each
// value where it lies, as the handler reads `args[i]`: the first two where
// they are, the ones after them in order from `rest` on (a call's stack), so
// no copy of them is made for the call and the values travel in registers.
using DirectHandler = void (*)(ScriptValue* result, const ScriptValue* first, const ScriptValue* second,
                               const ScriptValue* rest);

// The pure form of a built-in of one argument for a real argument, which
// compiled code may call in place of the handler: it gives what the
// handler would, or false where the handler must run (to report an error).
using RealOfReal = bool (*)(double x, double* result);
// ... of a built-in giving a short text: its bytes up to the first NUL
// (at most 4, and the NUL).
using TextOfReal = void (*)(double x, char* bytes);
// ... of a built-in giving a real for a string argument (its text, never null).
using RealOfText = bool (*)(const char* text, double* result);

struct FunctionEntry {
  char name[64];  // NUL-terminated, at most 63 characters
  BuiltinHandler handler;
  int32_t argCount;   // exact number of arguments, or kAnyArgCount
  int32_t callCount;  // -1 at registration; the tree interpreter counts calls
  // The counts the handler reads, from its declaration: least to most, most
  // kAnyArgCount for no limit; kUndeclared when registered without one.
  int16_t least;
  int16_t most;
  RealOfReal realOfReal;  // null when it has none; a new handler drops it
  TextOfReal textOfReal;
  RealOfText realOfText;
  // The handler runs no code and writes no variable, so a caller may hand it
  // the values of variables where they lie rather than copies of them. A new
  // handler drops it.
  bool borrows;
  // Its direct form, or null; it keeps a value by reference while it runs
  // (directKeeps), so takes variables' values in place only when it borrows.
  // A new handler drops it.
  bool directKeeps;
  // Its declared result is a text, which the machine's expressions leave to the call steps. A new handler
  // keeps it: the forms a subsystem swaps give alike.
  bool givesText;
  DirectHandler direct;
};

constexpr int16_t kUndeclared = -2;
struct BuiltinArity {
  int16_t least = kUndeclared;
  int16_t most = kUndeclared;
  DirectHandler direct = nullptr;  // FunctionEntry::direct
  bool directKeeps = false;
  bool borrows = false;  // FunctionEntry::borrows
  bool givesText = false;  // FunctionEntry::givesText
};

// Appends an entry. A name registered twice gives two entries; look-ups find
// the first. Names longer than 63 characters are cut to 63.
void FunctionRegistry_Add(std::string_view name, BuiltinHandler handler, int argCount, BuiltinArity declared = {});
// Gives the first entry named exactly `name` a new handler and direct form
// (null: none), marked FunctionEntry::borrows as `borrows` says; none, nothing.
void FunctionRegistry_Replace(std::string_view name, BuiltinHandler handler, DirectHandler direct = nullptr,
                              bool borrows = false);
// Gives the first entry named `name` its pure form; none, nothing.
void FunctionRegistry_SetPure(std::string_view name, RealOfReal realOfReal, TextOfReal textOfReal = nullptr,
                              RealOfText realOfText = nullptr);
// Function index of `name` (scripts first, then extension functions, then
// built-ins); -1 when none. Names compare exactly (case matters).
int FunctionRegistry_Find(std::string_view name);
// The argument count a call to `index` must have: kAnyArgCount for any
// number, kNoSuchFunction when the index names nothing.
int FunctionRegistry_GetArgCount(int index);
// The registry's entries; inline below, as compiled code looks up its pure
// built-ins at each call.
struct FunctionTable {
  FunctionEntry* entries = nullptr;
  // Each entry's handler again, packed, for the machine's calls.
  BuiltinHandler* handlers = nullptr;
  int count = 0;
  int capacity = 0;
  // Changes (never to 0) whenever a handler or a borrows flag changes or the
  // table is released: what a caller read of an entry holds while it stays.
  uint32_t epoch = 1;
};
extern FunctionTable g_FunctionTable;
// The built-in at `index`, or null when the index is not a registry position.
inline FunctionEntry* FunctionRegistry_Get(int index) {
  return uint32_t(index) < uint32_t(g_FunctionTable.count) ? &g_FunctionTable.entries[index] : nullptr;
}
// Its handler, or null for none.
inline BuiltinHandler FunctionRegistry_Handler(int index) {
  return uint32_t(index) < uint32_t(g_FunctionTable.count) ? g_FunctionTable.handlers[index] : nullptr;
}
// Runs the built-in at `index` on `argc` values at `args` and returns
// `result`. An index that is not a registry position runs nothing and leaves
// the result as it was.
ScriptValue* FunctionRegistry_Call(int index, CObjInstance* self, CObjInstance* other,
                                   ScriptValue* result, int argc, ScriptValue* args);
// A new epoch, the entries unchanged: what callers read of them is read again.
void FunctionRegistry_Renew();
int FunctionRegistry_Count();
int FunctionRegistry_Capacity();
// Releases the table (shutdown).
void FunctionRegistry_Free();
// Changes whenever the table is released, so whoever filled it can tell
// whether its entries are still there.
uint32_t FunctionRegistry_Generation();

// Name look-ups of the script and extension bands. Until the script table and
// the extension packages install theirs, those bands are empty. Each owner
// sets only its own band, so loading one never forgets the other; null
// empties the band.
void FunctionRegistry_SetScriptLookup(int (*findScript)(std::string_view name));  // script index, or -1
void FunctionRegistry_SetExtensionLookups(int (*findExtension)(std::string_view name),  // id, or -1
                                          int (*extensionArgCount)(int id));  // a count or kNoSuchFunction

void InitMathFunctions();
