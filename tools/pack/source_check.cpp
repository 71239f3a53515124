#include "source_check.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/builtin_vars.h"
#include "ext/extensions.h"
#include "runner/startup.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/scripts.h"
#include "script/variables.h"
#include "script/vm.h"

namespace twpack {
namespace {

const DescriptionCode* g_code = nullptr;  // whose names the look-ups answer

template <ResourceKind Kind>
int32_t FindName(std::string_view name) {
  const std::vector<std::string>& names = g_code->names[size_t(Kind)];
  for (size_t i = 0; i < names.size(); ++i)
    if (!names[i].empty() && names[i] == name) return int32_t(i);
  return -1;
}

// What the runner registers before it compiles a game's code: built-in
// constants, variables and function groups (without reading any file).
void RegisterEngineNames() {
  static bool done = false;
  if (done) return;
  done = true;
  Runner_InstallWorld();
  VM_Init();
  GlobalVar_Init();
  BuiltinVar_RegisterAll();
  for (const BuiltinRegistration& g : Runner_BuiltinGroups())
    for (auto part : g.parts)
      if (part) part();
}

template <size_t... I>
void InstallLookups(std::index_sequence<I...>) {
  (Constant_SetResourceLookup(ResourceKind(I), FindName<ResourceKind(I)>), ...);
}

// The line `n` (from 1) of a text.
std::string LineOf(const std::string& text, int n) {
  size_t start = 0;
  for (int i = 1; i < n && start != std::string::npos; ++i) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  const size_t end = text.find('\n', start);
  std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::vector<std::string> CheckSources(const DescriptionCode& code, const std::string& file) {
  std::vector<std::string> errors;
  if (code.sources.empty()) return errors;
  RegisterEngineNames();
  g_code = &code;
  InstallLookups(std::make_index_sequence<size_t(ResourceKind::kCount)>());
  // Scripts resolve as functions by their names.
  std::vector<std::unique_ptr<CScript>> scripts;
  for (const std::string& name : code.names[size_t(ResourceKind::kScript)])
    scripts.push_back(name.empty() ? nullptr : std::make_unique<CScript>(name));
  Script_SetTable(std::move(scripts));
  // Extension functions resolve by name too, after the scripts.
  Extension_Reset();
  if (!code.extension_functions.empty()) {
    ExtensionPackage all;
    ExtensionFile& file = all.files.emplace_back();
    for (const auto& f : code.extension_functions) {
      ExtensionFunction& fn = file.functions.emplace_back();
      fn.name = f.name;
      fn.id = f.id;
      fn.arg_count = f.arg_count;
    }
    Extension_AddPackage(all);
  }
  Constant_FreeAll();
  Constant_RegisterBuiltins();
  for (const auto& [name, value] : code.constants) {
    if (!Constant_AddFromText(name, value)) errors.push_back(file + ": constant name " + name + " is not valid");
  }
  for (const SourceText& s : code.sources) {
    CCode compiled(s.text, false);
    if (compiled.Compile("check")) continue;
    const CodeErrorPlace& at = Code_PendingErrorPlace();
    errors.push_back(file + ":" + std::to_string(s.line) + ": " + s.owner + " does not compile: code line " +
                     std::to_string(at.line) + ", position " + std::to_string(at.column) + ": " + at.message +
                     "\n    " + LineOf(s.text, at.line) + "\n    " +
                     std::string(size_t(std::max(at.column - 1, 0)), ' ') + "^");
  }
  Code_ClearPendingError();
  Script_DeleteAll();
  Extension_Reset();
  Constant_ResetResourceLookups();
  g_code = nullptr;
  return errors;
}

std::vector<std::string> UnrunActions(const DescriptionCode& code, const std::string& file) {
  std::vector<std::string> warnings;
  for (const SourceText& s : code.unrun) {
    warnings.push_back(file + ":" + std::to_string(s.line) + ": warning: " + s.owner +
                       " is never run: the runner runs only the first action of an event or moment; put the "
                       "code in the EVENT or MOMENT line");
  }
  return warnings;
}

}  // namespace twpack
