/*
 * Keeps the table of scripts and runs them by number. A script is given a code index, source text
 * or a native body; Compile makes it runnable, and Script_Prepare does so for the whole table.
 * Script_Run saves the caller's argument slots, fills them for the script, runs it and puts them
 * back, so that scripts can call one another. Changes to the table or to a script's code go
 * through ScriptTableChanged, which voids what callers remember of them.
 */
#include "script/scripts.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "script/code.h"
#include "script/code_run.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/native_code.h"

ScriptValue g_ArgumentSlots[kScriptArgumentSlots];
uint64_t g_ScriptTableGeneration = 0;
uint32_t g_ScriptCallTargetCount = 0;

void ScriptTableChanged() {
  ++g_ScriptTableGeneration;
  g_ScriptCallTargetCount = 0;
}
int32_t g_ArgumentCount = 0;
int32_t g_ArgumentSlotsUsed = kScriptArgumentSlots;
BuiltinArgumentDoor g_BuiltinArgumentDoor{-1, g_ArgumentSlots};

namespace {
std::vector<std::unique_ptr<CScript>> g_scripts;
// Parallel to g_scripts and of the same length, with an empty name for an absent script.
std::vector<std::string> g_names;
ScriptCompiler g_compiler = nullptr;

int FindForRegistry(std::string_view name) { return Script_Find(name); }

void InstallLookup() { FunctionRegistry_SetScriptLookup(FindForRegistry); }

// The error text of a failed call prefixed with the script's name. The
// message itself is never cut off, and a recursion that failed deep down
// names each script once rather than once per level.
std::string WithScriptName(const std::string& name, const std::string& text) {
  // Only the first line is compared, so two scripts calling each other would add a line per level;
  // the count below stops that at eight.
  const std::string line = "In script " + name + ":\n";
  if (text.compare(0, line.size(), line) == 0) return text;
  int lines = 0;
  for (size_t at = 0; text.compare(at, 10, "In script ") == 0 && lines < 8; ++lines) {
    at = text.find('\n', at);
    if (at == std::string::npos) break;
    ++at;
  }
  if (lines >= 8) return text;
  return line + text;
}
}  // namespace

CScript::CScript(std::string name) : name_(std::move(name)) {}
// Defined here, where CCode is a complete type, as the unique_ptr needs to delete it.
CScript::~CScript() { ScriptTableChanged(); }

void CScript::SetCodeIndex(int32_t index) {
  ScriptTableChanged();
  code_.reset();
  native_ = nullptr;
  text_.clear();
  index_ = index;
}

void CScript::SetText(std::string text) {
  ScriptTableChanged();
  code_.reset();
  native_ = nullptr;
  text_ = std::move(text);
  index_ = -1;
}

// Script_Run tries Code() before Native(), so old code must go for the entry to take effect. The
// entry is not owned.
void CScript::BindNative(const NativeCodeEntry* entry) {
  ScriptTableChanged();
  code_.reset();
  native_ = entry;
}

// A native table wins over a code index, and an index over text. Without a compiler, text counts
// as prepared, so Script_Prepare carries on.
bool CScript::Compile() {
  ScriptTableChanged();
  if (Code_HasNativeTable()) {
    BindNative(Code_NativeEntry(index_));
    return true;
  }
  if (index_ >= 0) {
    code_ = std::make_unique<CCode>(int(index_), false);
    return true;
  }
  code_ = std::make_unique<CCode>(text_, false);
  std::string name = "Script." + name_;
  if (name.size() > 255) name.resize(255);
  code_->SetName(name);
  return !g_compiler || g_compiler(code_.get(), code_->Name());
}

void Script_SetCompiler(ScriptCompiler compiler) { g_compiler = compiler; }

void Script_DeleteAll() {
  ScriptTableChanged();
  g_scripts.clear();
  g_names.clear();
}

void Script_Clear() { Script_DeleteAll(); }

void Script_SetTable(std::vector<std::unique_ptr<CScript>> scripts) {
  Script_DeleteAll();
  g_names.assign(scripts.size(), std::string());
  // Names are read before the move below empties the parameter.
  for (size_t i = 0; i < scripts.size(); ++i)
    if (scripts[i]) g_names[i] = scripts[i]->Name();
  g_scripts = std::move(scripts);
  // Script_DeleteAll announced a change before the new scripts were in place, so it is announced
  // again.
  ScriptTableChanged();
  InstallLookup();
}

bool Script_Prepare() {
  for (auto& script : g_scripts) {
    if (!script || script->Compile()) continue;
    char text[2048];
    std::snprintf(text, sizeof text, "COMPILATION ERROR in Script: %s\n%s", script->Name().c_str(),
                  Code_PendingErrorText().c_str());
    Error_Report(ErrorSeverity::kAbort, text);
    return false;
  }
  return true;
}

void Script_Shutdown() { Script_DeleteAll(); }

void Arguments_FreeAll() {
  for (ScriptValue& v : g_ArgumentSlots) ScriptValue_Free(&v);
}

// Scans down from the top, so gaps count: values in slots 0 and 2 alone give 3. Bits are compared
// rather than values, so a negative zero counts as used.
int32_t Arguments_CountUsed() {
  int32_t used = kScriptArgumentSlots;
  while (used > 0) {
    const ScriptValue& v = g_ArgumentSlots[used - 1];
    uint64_t bits;
    std::memcpy(&bits, &v.real, sizeof bits);
    if (v.kind != kKindReal || bits != 0) break;
    --used;
  }
  return used;
}

int32_t Script_Count() { return int32_t(g_scripts.size()); }

CScript* Script_Get(int32_t index) {
  if (index < 0 || size_t(index) >= g_scripts.size()) return nullptr;
  return g_scripts[size_t(index)].get();
}

bool Script_Exists(int32_t index) { return Script_Get(index) != nullptr; }

std::string Script_GetName(int32_t index) { return Script_Exists(index) ? g_names[size_t(index)] : "<undefined>"; }

int32_t Script_Find(std::string_view name) {
  for (size_t i = 0; i < g_scripts.size(); ++i) {
    // The pointer is tested first, or an empty search name would match an absent script.
    if (g_scripts[i] && g_names[i] == name) return int32_t(i);
  }
  return -1;
}

bool Script_Run(int32_t index, CObjInstance* self, CObjInstance* other, int argc, ScriptValue* result,
                const ScriptValue* args) {
  CScript* script = Script_Get(index);
  if (!script) return false;
  ScriptValue saved[kScriptArgumentSlots];
  std::memcpy(static_cast<void*>(saved), g_ArgumentSlots, sizeof saved);
  const int32_t savedCount = g_ArgumentCount;
  const int32_t savedUsed = g_ArgumentSlotsUsed;
  if (argc < 0) argc = 0;
  const int used = argc < kScriptArgumentSlots ? argc : kScriptArgumentSlots;
  // The script sees its own count, and the caller gets its own back.
  g_ArgumentCount = used;
  g_ArgumentSlotsUsed = used;
  for (int i = 0; i < kScriptArgumentSlots; ++i) {
    // Constructed anew without a free, because the bytes in saved now own the caller's value. The
    // slot is renewed before args[i] is read, so args must not point into g_ArgumentSlots.
    new (&g_ArgumentSlots[i]) ScriptValue;
    if (i < used) ScriptValue_Copy(&g_ArgumentSlots[i], &args[i]);
  }
  bool ok = true;
  if (CCode* code = script->Code()) {
    if (!Code_RunOrErrorValue(self, other, code, result)) {
      Code_SetPendingErrorText(WithScriptName(script->Name(), Code_PendingErrorText()));
      ok = false;
    }
  } else if (const NativeCodeEntry* native = script->Native()) {
    if (native->script) {
      ScriptValue* slots[kScriptArgumentSlots];
      for (int i = 0; i < kScriptArgumentSlots; ++i) slots[i] = &g_ArgumentSlots[i];
      // The count handed on is the one the slots hold, so the body never
      // reads past them.
      native->script(self, other, result, used, slots);
    } else if (native->fn) {
      native->fn(self, other);
    }
  }
  // All 16 are freed, as the script may have written slots past its arguments. This must come
  // before the saved bytes return, or the caller's values would be freed.
  for (ScriptValue& v : g_ArgumentSlots) ScriptValue_Free(&v);
  std::memcpy(static_cast<void*>(g_ArgumentSlots), saved, sizeof saved);
  g_ArgumentCount = savedCount;
  g_ArgumentSlotsUsed = savedUsed;
  return ok;
}

int32_t Script_AddForTests(std::unique_ptr<CScript> script) {
  g_names.push_back(script ? script->Name() : std::string());
  g_scripts.push_back(std::move(script));
  ScriptTableChanged();
  InstallLookup();
  return int32_t(g_scripts.size() - 1);
}
