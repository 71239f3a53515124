// Functions of external libraries: defined by library, exported name and
// argument kinds, which gives an external id, then called by that id with
// script values. Reals cross as doubles, strings as pointers to their text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ScriptValue;

constexpr int kExternalMostArgs = 16;
// Functions of more arguments than this take reals only.
constexpr int kExternalMostMixedArgs = 4;
enum ExternalConvention { kExternalCdecl = 0, kExternalStdcall = 1 };

// Defines a function; its external id, or -1 when the count or kinds are
// refused, the library does not load or the name is not exported (as given
// or as "_NAME@BYTES"). `argIsString` holds at least max(argCount, 0)
// flags; a negative count is a function that no call's count matches.
int32_t DLL_Define(const std::string& library, const std::string& name, int convention, int argCount,
                   const bool* argIsString, bool resultIsString);
// Calls function `id` with `argc` values; `result` is always written, real 0
// unless a call took place and gave something else.
void DLL_Call(int32_t id, int argc, const ScriptValue* args, ScriptValue* result);
// Whether the library a name maps to is loaded, or loads now.
bool DLL_LibraryLoads(const std::string& library);
// Unloads the library a name maps to; its ids stay defined and do nothing.
void DLL_Free(const std::string& library);
// The number of ids defined.
int32_t DLL_Count();

// The names a library name is looked up under, in order: a name ending in
// ".dll" (any case) is tried with ".so" in its place first.
std::vector<std::string> External_LibraryNames(const std::string& name);
// What a library name opens: the full path of a regular file of the game's
// own directory, or a bare name for the system's library path. Never a file
// of the save area, and nothing for a name that leaves the game's directory.
// nullopt with the reason in *why when refused.
std::optional<std::string> External_LibraryPath(const std::string& name, std::string* why = nullptr);

// Forgets every definition and unloads every library.
void External_Reset();
