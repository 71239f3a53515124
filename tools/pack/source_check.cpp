/*
 * Compiles a description's source texts and translates its shaders through the engine, and turns
 * each failure into a message. CheckSources loads the description's names, scripts, extension
 * functions and constants into the engine's global tables and compiles against them. The name
 * look-ups are plain functions, so they reach the description through g_code, which is set only
 * while CheckSources runs. Because of this shared state, two source checks must not run at once.
 */
#include "source_check.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <chrono>

#include "core/builtin_vars.h"
#include "platform/gfx/shader_translate.h"
#include "ext/extensions.h"
#include "runner/startup.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/scripts.h"
#include "script/variables.h"
#include "script/vm.h"

namespace twpack {
namespace {

// The whole translation of a description's shaders, as long as a game's load
// may take.
constexpr int kShaderCheckSeconds = 30;

const DescriptionCode* g_code = nullptr;  // whose names the look-ups answer

// The first slot with the name wins, and its position is the resource index. Empty slots hold "",
// which must not match: with names {"a", "", "b"}, "b" gives 2 and "" gives -1.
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

// Makes one call for each kind from 0 to kCount - 1, each with its own FindName instance, since
// the callback receives a name but no kind.
template <size_t... I>
void InstallLookups(std::index_sequence<I...>) {
  (Constant_SetResourceLookup(ResourceKind(I), FindName<ResourceKind(I)>), ...);
}

// The line `n` (from 1) of a text.
std::string LineOf(const std::string& text, int n) {
  // Steps over n - 1 newlines; a text with fewer lines gives an empty result.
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
  // Without sources the engine's tables stay untouched, and the constants are not checked either.
  if (code.sources.empty()) return errors;
  RegisterEngineNames();
  g_code = &code;
  InstallLookups(std::make_index_sequence<size_t(ResourceKind::kCount)>());
  // Scripts resolve as functions by their names.
  std::vector<std::unique_ptr<CScript>> scripts;
  // An empty name still takes a null slot, so that each script's position stays its resource
  // index.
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
  // Constants of an earlier check must go before this description's own are added. A bad one is
  // reported, and the compiling goes on.
  Constant_FreeAll();
  Constant_RegisterBuiltins();
  for (const auto& [name, value] : code.constants) {
    if (!Constant_AddFromText(name, value)) errors.push_back(file + ": constant name " + name + " is not valid");
  }
  for (const SourceText& s : code.sources) {
    CCode compiled(s.text, false);
    if (compiled.Compile("check")) continue;
    const CodeErrorPlace& at = Code_PendingErrorPlace();
    // A block's code lines are the description's own: point at the line.
    const int line = s.place.first_line > 0 ? s.place.first_line + std::max(at.line, 1) - 1 : s.line;
    // The caret line puts column - 1 spaces before the mark, so column 5 gets four.
    errors.push_back(
        file + ":" + std::to_string(line) + ": " + s.owner +
        " does not compile: " + (s.place.file.empty() ? "code line " : "\"" + s.place.file + "\" line ") +
        std::to_string(at.line) + ", position " + std::to_string(at.column) + ": " + at.message + "\n    " +
        LineOf(s.text, at.line) + "\n    " + std::string(size_t(std::max(at.column - 1, 0)), ' ') + "^");
  }
  Code_ClearPendingError();
  Script_DeleteAll();
  Extension_Reset();
  Constant_ResetResourceLookups();
  g_code = nullptr;
  return errors;
}

std::vector<std::string> CheckShaders(const DescriptionCode& code, const std::string& file) {
  // One message per shader, in the description's order.
  std::vector<std::string> messages(code.shaders.size());
  std::vector<gfx::StagePair> pairs;
  // Maps a pair back to its shader, as incomplete shaders are left out: when only shader 1 of
  // three is incomplete, this holds {0, 2}.
  std::vector<size_t> of;
  for (size_t i = 0; i < code.shaders.size(); ++i) {
    const ShaderSource& s = code.shaders[i];
    const bool vertex = s.vertex && !s.vertex->empty(), pixel = s.pixel && !s.pixel->empty();
    if (!vertex && pixel) {
      messages[i] = "has a pixel stage but no vertex stage: a shader needs both (vertex= or vertex_file=)";
    } else if (vertex && !pixel) {
      messages[i] = "has a vertex stage but no pixel stage: a shader needs both (pixel= or pixel_file=)";
    } else if (!vertex) {
      messages[i] = "has no stages: give vertex= and pixel= (or vertex_file= and pixel_file=)";
    } else {
      pairs.push_back({*s.vertex, *s.pixel});
      of.push_back(i);
    }
  }
  if (!pairs.empty()) {
    // One deadline covers all pairs together, not each pair.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kShaderCheckSeconds);
    const std::vector<gfx::TranslatedPair> done = gfx::TranslateHlslPairs(pairs, deadline, {});
    for (size_t k = 0; k < done.size(); ++k) {
      const bool vertex_ok = done[k].vertex.ok;
      // When both stages fail, only the vertex stage is reported.
      const gfx::TranslatedShader& failed = vertex_ok ? done[k].pixel : done[k].vertex;
      if (failed.ok) continue;
      std::string text = failed.messages;
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      // Indents the continuation lines; the search resumes after the newline just handled, so none
      // is indented twice.
      for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        text.insert(at + 1, "    ");
      messages[of[k]] = std::string("does not translate: its ") + (vertex_ok ? "pixel" : "vertex") +
                        " stage fails:\n    " + text;
    }
  }
  std::vector<std::string> errors;
  for (size_t i = 0; i < messages.size(); ++i)
    if (!messages[i].empty())
      errors.push_back(file + ":" + std::to_string(code.shaders[i].line) + ": shader \"" + code.shaders[i].name +
                       "\" " + messages[i]);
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
