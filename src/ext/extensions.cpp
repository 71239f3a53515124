/*
 * Holds the extension packages in the shared state g_ext and turns their functions into calls.
 * ChunkReader parses the EXTN chunk into packages whose texts live in one pool, and Reindex builds
 * the look-ups the function registry uses. Extension_Prepare then drops the maker's own packages,
 * registers constants, defines library functions through DLL_Define and fills the tables indexed
 * by function id. Extension_CallExternal and the init and final runs read those tables, so library
 * functions can be called only once Extension_Prepare has run.
 */
#include "ext/extensions.h"

#include <deque>
#include <unordered_map>

#include "core/instances.h"
#include "ext/external_calls.h"
#include "script/code_run.h"
#include "script/console.h"
#include "script/constants.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/scripts.h"
#include "script/value.h"

ExtSwitches g_ExtSwitches;

namespace {

// The maker's own packages, which a game never runs.
constexpr std::string_view kMakerIdent = "VeskGames";
// Call kinds of the per-id table.
enum CallKind : int32_t { kCallLibrary = 0, kCallCode = 1, kCallNothing = 2 };

// The pool is a deque because appending to it leaves existing strings in place; the views in
// packages and maps would dangle if the strings moved.
struct ExtensionState {
  std::vector<std::unique_ptr<ExtensionPackage>> packages;  // null: an empty or dropped slot
  // The packages' texts, each held once: by container offset for the
  // chunk's, by content for packages added by hand.
  std::deque<std::string> pool;
  std::unordered_map<uint32_t, std::string_view> byOffset;
  std::unordered_map<std::string_view, std::string_view> byText;
  int32_t highest = 0;
  // These three tables are indexed by function id and sized together by Extension_Prepare, to
  // highest + 1. The pointers in `functions` point into the packages' own vectors, so those must
  // not be resized while the table is in use.
  std::vector<int32_t> externalIds;
  std::vector<int32_t> callKinds;
  std::vector<const ExtensionFunction*> functions;
  // What the registry asks while code compiles, answered without a walk of
  // every package: the first function of each name, and the argument count
  // of the first function of each id.
  std::unordered_map<std::string_view, int32_t> idOfName;
  std::unordered_map<int32_t, int32_t> countOfId;

  // emplace leaves an existing key alone, which is what makes the first function win for both
  // maps. It must run again whenever a package is added or dropped, or the maps answer for the old
  // set.
  void Reindex() {
    idOfName.clear();
    countOfId.clear();
    for (const auto& p : packages) {
      if (!p) continue;
      for (const ExtensionFile& f : p->files) {
        for (const ExtensionFunction& fn : f.functions) {
          idOfName.emplace(fn.name, fn.id);
          countOfId.emplace(fn.id, fn.arg_count);
        }
      }
    }
  }

  void Reset() {
    idOfName.clear();
    countOfId.clear();
    packages.clear();
    byOffset.clear();
    byText.clear();
    pool.clear();
    highest = 0;
    externalIds.clear();
    callKinds.clear();
    functions.clear();
  }

  // The map's key is the pooled view, not the caller's `text`, whose characters may be gone after
  // the call.
  std::string_view Keep(std::string_view text) {
    if (auto it = byText.find(text); it != byText.end()) return it->second;
    std::string_view kept = pool.emplace_back(text);
    byText.emplace(kept, kept);
    return kept;
  }
} g_ext;

std::string Hex(uint32_t offset) { return GameData_Hex(offset); }

// Reads the records of the chunk. Records may be shared between lists; the
// lists together may name no more records than the container's bytes could
// hold apart, so shared records cannot multiply the work or the memory.
class ChunkReader {
 public:
  // The divisors are the smallest bytes an entry takes: 12 for a package's fixed fields plus 4 for
  // its offset, 20 for a file's fields, 24 for a function's. A container of 2400 bytes thus allows
  // 150 packages, 120 file slots and 100 functions. The budgets run across the whole chunk, not
  // per package.
  explicit ChunkReader(const GameDataFile& file)
      : file_(file),
        packagesLeft_(file.Size() / 16),
        fileSlotsLeft_(file.Size() / 20),
        functionsLeft_(file.Size() / 24) {}

  std::unique_ptr<ExtensionPackage> Package(uint32_t record) {
    Spend(packagesLeft_, "package");
    auto p = std::make_unique<ExtensionPackage>();
    p->ident = Text(Field(record, 0));
    p->name = Text(Field(record, 4));
    const uint32_t count = Count(record, 8, "package", "files", fileSlotsLeft_);
    p->files.resize(count);
    // An offset of 0 leaves a default file with no functions, so the other files keep their
    // places; in a file's function list a 0 is an error instead.
    for (uint32_t i = 0; i < count; ++i)
      if (const uint32_t at = Field(record, 12 + 4 * i)) File(at, &p->files[i]);
    return p;
  }

 private:
  void File(uint32_t record, ExtensionFile* f) {
    f->file_name = Text(Field(record, 0));
    f->final_name = Text(Field(record, 4));
    f->init_name = Text(Field(record, 8));
    f->kind = int32_t(Field(record, 12));
    const uint32_t count = Count(record, 16, "file", "functions", functionsLeft_);
    f->functions.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = Field(record, 20 + 4 * i);
      if (at == 0) throw DataError("EXTN file record " + Hex(record) + " lists function " + std::to_string(i) + " at 0");
      Function(at, &f->functions[i]);
    }
  }

  void Function(uint32_t record, ExtensionFunction* fn) {
    fn->name = Text(Field(record, 0));
    fn->id = int32_t(Field(record, 4));
    // The id sizes the per-id tables in Extension_Prepare, so the limit also bounds their memory.
    if (fn->id < 0 || fn->id > kExtensionMostId) {
      throw DataError("EXTN function record " + Hex(record) + " has the id " + std::to_string(fn->id) +
                      ", outside 0 to " + std::to_string(kExtensionMostId));
    }
    fn->calling_kind = int32_t(Field(record, 8));
    fn->result_kind = int32_t(Field(record, 12));
    fn->external_name = Text(Field(record, 16));
    fn->arg_count = int32_t(Field(record, 20));
    // Only the first 16 kinds are kept, and only they need to be there.
    const int32_t kinds = fn->arg_count < 0 ? 0 : fn->arg_count < 16 ? fn->arg_count : 16;
    for (int32_t i = 0; i < kinds; ++i) fn->arg_kinds[size_t(i)] = int32_t(Field(record, 24 + 4 * uint32_t(i)));
  }

  uint32_t Field(uint32_t record, uint32_t field) const {
    // The sum is taken in 64 bits, since a record offset near the top of the 32-bit range would
    // wrap round and pass the size check.
    const uint64_t at = uint64_t(record) + field;
    if (at + 4 > file_.Size())
      throw DataError("EXTN record " + Hex(record) + " runs past the end of the container");
    return file_.U32(uint32_t(at));
  }

  // The count at `field` of a record, whose list of offsets follows it: the
  // list must lie in the container, and the count is spent from `left`.
  uint32_t Count(uint32_t record, uint32_t field, const char* what, const char* items, uint64_t& left) {
    const uint32_t count = Field(record, field);
    // For a record at 100 with its count of 3 at field 8, the list fills bytes 112 to 123, so the
    // container must hold at least 124. Both checks come before the caller resizes a vector by the
    // count.
    if (uint64_t(record) + field + 4 + 4 * uint64_t(count) > file_.Size()) {
      throw DataError(std::string("EXTN ") + what + " record " + Hex(record) + " lists " + std::to_string(count) + " " +
                      items + ", more than the container holds");
    }
    if (count > left) throw DataError(std::string("EXTN names more extension ") + items + " than the container can hold");
    left -= count;
    return count;
  }

  static void Spend(uint64_t& left, const char* what) {
    // Tested before the decrement, because the unsigned budget would wrap from 0 to a huge number.
    if (left == 0) throw DataError(std::string("EXTN names more ") + what + " records than the container can hold");
    --left;
  }

  std::string_view Text(uint32_t ref) {
    if (ref == 0) return {};
    // Shared by offset alone: equal texts at two different offsets are held twice, and these texts
    // are not entered in byText.
    if (auto it = g_ext.byOffset.find(ref); it != g_ext.byOffset.end()) return it->second;
    std::string_view kept = g_ext.pool.emplace_back(file_.String(ref));
    g_ext.byOffset.emplace(ref, kept);
    return kept;
  }

  const GameDataFile& file_;
  uint64_t packagesLeft_;
  uint64_t fileSlotsLeft_;
  uint64_t functionsLeft_;
};

template <class Visit>
void EachFunction(const ExtensionPackage& p, Visit visit) {
  for (const ExtensionFile& f : p.files)
    for (const ExtensionFunction& fn : f.functions) visit(f, fn);
}

// The size test matters before Extension_Prepare: `highest` is then 0, so id 0 would pass the
// range test while the tables are still empty.
bool Known(int32_t id) { return id >= 0 && id <= g_ext.highest && size_t(id) < g_ext.callKinds.size(); }

// The initialisation or finalisation function of each file, by `name`.
bool RunFileFunctions(std::string_view ExtensionFile::*which, const char* missing) {
  for (const auto& p : g_ext.packages) {
    if (!p) continue;
    for (const ExtensionFile& f : p->files) {
      const std::string_view name = f.*which;
      if (name.empty()) continue;
      // Each file gets a fresh instance to run as, and fresh arguments, so nothing one function
      // leaves in them reaches the next.
      CObjInstance blank(0, 0, 0, -1, false);
      ScriptValue args[16];
      ScriptValue result;
      // A script of that name takes precedence; only without one is the name sought among the
      // functions of the same package.
      if (const int32_t script = Script_Find(name); script >= 0) {
        const bool ran = Script_Run(script, &blank, &blank, 0, &result, args);
        // Freed before the outcome is tested, so the failing path does not leak it.
        ScriptValue_Free(&result);
        if (!ran) {
          Error_Report(ErrorSeverity::kAbort, Code_PendingErrorText().c_str());
          return false;
        }
        continue;
      }
      const ExtensionFunction* fn = p->FindFunctionByName(name);
      if (!fn) {
        char text[512];
        std::snprintf(text, sizeof text, missing, std::string(name).c_str());
        Error_Report(ErrorSeverity::kAbort, text);
        return false;
      }
      // A function that exists but is not a library call is passed over without an error; only a
      // missing name stops the run.
      if (Known(fn->id) && g_ext.callKinds[size_t(fn->id)] == kCallLibrary)
        DLL_Call(g_ext.externalIds[size_t(fn->id)], 0, args, &result);
      ScriptValue_Free(&result);
    }
  }
  return true;
}

}  // namespace

const ExtensionFunction* ExtensionPackage::FindFunctionById(int32_t id) const {
  for (const ExtensionFile& f : files)
    for (const ExtensionFunction& fn : f.functions)
      if (fn.id == id) return &fn;
  return nullptr;
}

const ExtensionFunction* ExtensionPackage::FindFunctionByName(std::string_view wanted) const {
  for (const ExtensionFile& f : files)
    for (const ExtensionFunction& fn : f.functions)
      if (fn.name == wanted) return &fn;
  return nullptr;
}

bool Extension_Load(const ChunkBody& body) {
  try {
    Extension_ReadChunk(body);
  } catch (const DataError& e) {
    // The rest of the game may still play: its code cannot name what is gone.
    g_ext.Reset();
    Console_Error("The game data's extension packages are damaged (%s); the game runs without them\n", e.what());
  }
  return true;
}

void Extension_ReadChunk(const ChunkBody& body) {
  g_ext.Reset();
  ChunkReader reader(body.File());
  const std::vector<uint32_t> records = body.OffsetList();
  for (size_t i = 0; i < records.size(); ++i) {
    if (!records[i]) {
      // The empty slot keeps package positions equal to those in the offset list, so walks over
      // the packages must test for null.
      g_ext.packages.emplace_back();
      continue;
    }
    try {
      g_ext.packages.push_back(reader.Package(records[i]));
    } catch (const DataError& e) {
      // Rethrown with the package's position in front, since the inner message names only a record
      // offset.
      throw DataError("EXTN package " + std::to_string(i) + ": " + e.what());
    }
  }
  g_ext.Reindex();
  FunctionRegistry_SetExtensionLookups(Extension_Find, Extension_ArgCount);
}

void Extension_AddPackage(const ExtensionPackage& package) {
  // The copied package still has views of the caller's characters, so every text goes through Keep
  // before Reindex uses the names as keys. The function can be found by name at once, but the
  // per-id tables change only in Extension_Prepare.
  auto p = std::make_unique<ExtensionPackage>(package);
  p->name = g_ext.Keep(p->name);
  p->ident = g_ext.Keep(p->ident);
  for (ExtensionFile& f : p->files) {
    f.file_name = g_ext.Keep(f.file_name);
    f.init_name = g_ext.Keep(f.init_name);
    f.final_name = g_ext.Keep(f.final_name);
    for (ExtensionFunction& fn : f.functions) {
      fn.name = g_ext.Keep(fn.name);
      fn.external_name = g_ext.Keep(fn.external_name);
    }
    for (ExtensionConstant& c : f.constants) {
      c.name = g_ext.Keep(c.name);
      c.value = g_ext.Keep(c.value);
    }
  }
  g_ext.packages.push_back(std::move(p));
  g_ext.Reindex();
  FunctionRegistry_SetExtensionLookups(Extension_Find, Extension_ArgCount);
}

std::span<const std::unique_ptr<ExtensionPackage>> Extension_Packages() { return g_ext.packages; }

bool Extension_Prepare() {
  g_ext.highest = 0;
  for (auto& p : g_ext.packages) {
    if (!p) continue;
    if (p->ident == kMakerIdent) {
      // The slot stays as null. Its names remain in the look-ups until the Reindex at the end,
      // while its constants and ids are skipped here.
      p.reset();
      continue;
    }
    for (const ExtensionFile& f : p->files)
      for (const ExtensionConstant& c : f.constants) Constant_AddFromText(c.name, c.value);
    EachFunction(*p, [](const ExtensionFile&, const ExtensionFunction& fn) {
      if (fn.id > g_ext.highest) g_ext.highest = fn.id;
    });
  }
  // Ids 3 and 7 give 8 entries, 0 to 7, with unused ids left at the defaults. With no functions
  // there is still one entry.
  const size_t n = size_t(g_ext.highest) + 1;
  g_ext.externalIds.assign(n, -1);
  g_ext.callKinds.assign(n, kCallLibrary);
  g_ext.functions.assign(n, nullptr);
  // Whether each library file loads, tried once per name and for at most
  // kExtensionMostLibraries names.
  std::unordered_map<std::string_view, bool> loads;
  auto Loads = [&](std::string_view name) {
    if (auto it = loads.find(name); it != loads.end()) return it->second;
    const bool tried = loads.size() < size_t(kExtensionMostLibraries);
    // The map holds exactly 256 names only when the 257th arrives; that name is then stored as not
    // loading, so the warning appears once per call of Extension_Prepare.
    if (loads.size() == size_t(kExtensionMostLibraries))
      Console_Error("The extension packages name more than %d libraries; the rest are not loaded\n",
                    kExtensionMostLibraries);
    return loads.emplace(name, tried && DLL_LibraryLoads(std::string(name))).first->second;
  };
  for (auto& p : g_ext.packages) {
    if (!p) continue;
    for (ExtensionFile& f : p->files) {
      // The order of the tests matters: a file of another kind, or one with no functions, does not
      // use up the library limit.
      const bool library = f.kind == kExtensionLibrary && !f.functions.empty() && Loads(f.file_name);
      for (ExtensionFunction& fn : f.functions) {
        fn.package = p.get();
        // Ids from the chunk are already checked, but Extension_AddPackage takes them as given, so
        // a negative one gets no table entry.
        if (fn.id < 0 || size_t(fn.id) >= n) continue;
        const size_t id = size_t(fn.id);
        g_ext.functions[id] = &fn;
        if (f.kind == kExtensionLibrary) {
          if (!library) continue;  // inert: its calls give 0
          bool isString[kExternalMostArgs + 1] = {};
          for (int i = 0; i < kExternalMostArgs; ++i) isString[i] = fn.ArgKind(i) == kExtensionString;
          const int convention = fn.calling_kind == kExtensionCdecl ? kExternalCdecl : kExternalStdcall;
          g_ext.externalIds[id] = DLL_Define(std::string(f.file_name), std::string(fn.external_name), convention,
                                             fn.arg_count, isString, fn.result_kind == kExtensionString);
        } else if (f.kind == kExtensionOther) {
          g_ext.callKinds[id] = kCallNothing;
        }
        // A script-source function carries no code in the data file: it
        // keeps no external id and its calls do nothing.
      }
    }
  }
  g_ext.Reindex();
  FunctionRegistry_SetExtensionLookups(Extension_Find, Extension_ArgCount);
  return true;
}

int32_t Extension_Find(std::string_view name) {
  const auto it = g_ext.idOfName.find(name);
  return it == g_ext.idOfName.end() ? -1 : it->second;
}

// -1 is a real answer here, meaning any number of arguments, so a missing id needs kNoSuchFunction
// to be told apart.
int32_t Extension_ArgCount(int32_t id) {
  const auto it = g_ext.countOfId.find(id);
  return it == g_ext.countOfId.end() ? kNoSuchFunction : it->second;
}

// The look-up maps have no path from id to name, so this walks the packages.
std::string Extension_GetName(int32_t id) {
  // The first package's function of that id with a name.
  for (const auto& p : g_ext.packages)
    if (p)
      for (const ExtensionFile& f : p->files)
        for (const ExtensionFunction& fn : f.functions)
          if (fn.id == id && !fn.name.empty()) return std::string(fn.name);
  return {};
}

int32_t Extension_HighestId() { return g_ext.highest; }

bool Extension_CallExternal(int32_t id, int argc, ScriptValue* args, ScriptValue* result) {
  if (!Known(id)) return false;
  switch (g_ext.callKinds[size_t(id)]) {
    case kCallLibrary: DLL_Call(g_ext.externalIds[size_t(id)], argc, args, result); return true;
    // Counts as handled although nothing is called; `result` keeps what the caller put in it.
    case kCallNothing: return true;
    default: return false;
  }
}

bool Extension_RunInitFunctions() {
  return RunFileFunctions(&ExtensionFile::init_name, "Could not locate initialization function %s");
}

bool Extension_RunFinalFunctions() {
  return RunFileFunctions(&ExtensionFile::final_name, "Could not locate finalization function %s");
}

// The external ids in g_ext refer to definitions made by DLL_Define, so both sides are cleared
// together.
void Extension_Reset() {
  g_ext.Reset();
  External_Reset();
}
