// Extension packages: the data file's EXTN chunk, the functions they add to
// the script language (function index 500000 + id), their constants, and
// the initialisation and finalisation functions run at game start and end.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_data.h"
#include "script/builtin_group.h"

// The extensions' command-line switches.
struct ExtSwitches {
  bool no_external_calls = false;  // "-ext": calls into external libraries do nothing

  void Reset() { *this = ExtSwitches(); }
};
extern ExtSwitches g_ExtSwitches;
inline bool& g_NoExternalCalls = g_ExtSwitches.no_external_calls;

// The highest function id a package may use: the per-id tables hold one
// entry for every id up to the highest.
constexpr int32_t kExtensionMostId = 65535;
// The most library files the packages may load; functions of others stay
// inert.
constexpr int32_t kExtensionMostLibraries = 256;
// An argument or result kind of a package function.
constexpr int32_t kExtensionString = 1;
constexpr int32_t kExtensionReal = 2;
// A function record's calling kind that means cdecl; any other is stdcall.
constexpr int32_t kExtensionCdecl = 12;
// Kinds of package file.
enum ExtensionFileKind : int32_t { kExtensionLibrary = 1, kExtensionSource = 2, kExtensionOther = 4 };

struct ExtensionPackage;

// The texts of packages are views into one pool the manager keeps: a text
// that many records name is held once.
struct ExtensionFunction {
  std::string_view name;
  std::string_view external_name;
  int32_t calling_kind = 0;
  int32_t id = 0;
  int32_t arg_count = -1;  // -1: any
  std::array<int32_t, 16> arg_kinds{kExtensionReal, kExtensionReal, kExtensionReal, kExtensionReal,
                                    kExtensionReal, kExtensionReal, kExtensionReal, kExtensionReal,
                                    kExtensionReal, kExtensionReal, kExtensionReal, kExtensionReal,
                                    kExtensionReal, kExtensionReal, kExtensionReal, kExtensionReal};
  int32_t result_kind = kExtensionReal;
  const ExtensionPackage* package = nullptr;

  int32_t GetArgCount() const { return arg_count; }
  // The kind of argument i; real past the 16th.
  int32_t ArgKind(int i) const { return i >= 0 && i < 16 ? arg_kinds[size_t(i)] : kExtensionReal; }
};

struct ExtensionConstant {
  std::string_view name;
  std::string_view value;
};

struct ExtensionFile {
  std::string_view file_name;
  int32_t kind = 0;
  std::string_view init_name;
  std::string_view final_name;
  std::vector<ExtensionFunction> functions;
  std::vector<ExtensionConstant> constants;
};

struct ExtensionPackage {
  std::string_view name;
  std::string_view ident;
  std::vector<ExtensionFile> files;

  const ExtensionFunction* FindFunctionById(int32_t id) const;
  const ExtensionFunction* FindFunctionByName(std::string_view name) const;
};

// Reads the EXTN chunk, its offset list included. Throws DataError
// for records that do not lie in the container, ids outside 0 to
// kExtensionMostId, or more records than the container's bytes could hold.
void Extension_ReadChunk(const ChunkBody& body);
// The chunk loader's: Extension_ReadChunk, where damaged packages are all
// dropped with a warning and the game goes on without them. Always true.
bool Extension_Load(const ChunkBody& body);
// Adds a package as the chunk would, its texts copied into the pool (for
// tests, and packages made by hand).
void Extension_AddPackage(const ExtensionPackage& package);
std::span<const std::unique_ptr<ExtensionPackage>> Extension_Packages();
bool Extension_Prepare();
// The id of the first function named exactly `name`, or -1.
int32_t Extension_Find(std::string_view name);
// The argument count of function `id` (-1: any), or kNoSuchFunction.
int32_t Extension_ArgCount(int32_t id);
// The name of function `id`, or "" when none has one.
std::string Extension_GetName(int32_t id);
// The highest function id (0 when there is none).
int32_t Extension_HighestId();
// At every game start; false stops the start before the first room.
bool Extension_RunInitFunctions();
struct ScriptValue;
// Calls extension function `id` with `argc` values at `args`. False when
// nothing ran (no such function, or its body is script code): the result
// is then left as it came.
bool Extension_CallExternal(int32_t id, int argc, ScriptValue* args, ScriptValue* result);
// At game end; true makes the game end restore the default cursor.
bool Extension_RunFinalFunctions();
// Forgets every package and external definition (a fresh process's state).
void Extension_Reset();

// The external_ built-ins of the miscellaneous group.
std::span<const NamedBuiltin> Ext_ExternalBuiltins();
