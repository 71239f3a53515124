// tw-builtins-doc OUT.md: writes the reference of every built-in function,
// variable and constant, grouped as the runner registers them.
// tw-builtins-doc --check FILE: fails when FILE differs from that page.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/builtin_vars.h"
#include "runner/startup.h"
#include "script/constants.h"
#include "script/function_registry.h"
#include "script/value.h"
#include "script/world.h"

namespace {

std::string Number(double v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

void Functions(std::ostream& out) {
  out << "## Functions\n\n"
         "Each takes exactly the number of arguments given; \"any\" takes any number.\n"
         "Scripts of the game are called the same way, by their names.\n";
  for (const BuiltinRegistration& g : Runner_BuiltinGroups()) {
    const int first = FunctionRegistry_Count();
    for (auto part : g.parts)
      if (part) part();
    const int end = FunctionRegistry_Count();
    if (end == first) continue;  // a group not built yet
    std::string label = g.label;
    while (!label.empty() && label.back() == '.') label.pop_back();
    out << "\n### " << label << " (" << end - first << ")\n\n| function | arguments |\n|---|---|\n";
    for (int i = first; i < end; ++i) {
      const FunctionEntry* f = FunctionRegistry_Get(i);
      out << "| `" << f->name << "` | "
          << (f->argCount == kAnyArgCount ? std::string("any") : std::to_string(f->argCount)) << " |\n";
    }
  }
}

void Variables(std::ostream& out) {
  BuiltinVar_RegisterAll();
  const int instance = g_ScriptWorld.instanceBuiltins;
  const int count = BuiltinVar_Count();
  out << "\n## Variables\n\nRead-only ones refuse a write with an error.\n";
  auto table = [&](const char* title, int from, int to) {
    out << "\n### " << title << " (" << to - from << ")\n\n| variable | access |\n|---|---|\n";
    for (int id = from; id < to; ++id)
      out << "| `" << BuiltinVar_GetName(id) << "` | "
          << (BuiltinVar_Access(id).set ? "read and write" : "read-only") << " |\n";
  };
  table("Each instance's own", 0, instance);
  table("The game's and the room's", instance, count);
}

void Constants(std::ostream& out) {
  Constant_FreeAll();
  Platform_RegisterConstants();
  const int platform = Constant_Count();
  Constant_FreeAll();
  Constant_RegisterBuiltins();
  const int count = Constant_Count();
  out << "\n## Constants\n\nA game's own constants and its resources' names are constants too, and\n"
         "come before these when a name is looked up.\n";
  auto table = [&](const char* title, int from, int to) {
    out << "\n### " << title << " (" << to - from << ")\n\n| constant | value |\n|---|---|\n";
    for (int i = from; i < to; ++i) {
      const ScriptValue* v = Constant_Value(i);
      out << "| `" << Constant_Name(i) << "` | "
          << (v->IsReal() ? Number(v->real) : "\"" + std::string(v->Text()) + "\"") << " |\n";
    }
  };
  table("The engine's", 0, count - platform);
  table("The platform's", count - platform, count);
}

std::string Page() {
  Runner_InstallWorld();
  std::ostringstream out;
  out << "# Built-in functions, variables and constants\n\n"
         "Everything a game's code can call or read without defining it, in the\n"
         "order the runner registers it at start-up. Made by `tw-builtins-doc`\n"
         "(`tools/builtins_doc/`) from the engine's own registry; the build writes\n"
         "it to `build/docs/builtins.md`.\n\n";
  Functions(out);
  Variables(out);
  Constants(out);
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 3 && first == "--check") {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (in && text.str() == Page()) return 0;
    std::cerr << "tw-builtins-doc: " << argv[2]
              << " is not in step with the engine's registry; refresh it from the build tree:\n"
                 "  build/tools/builtins_doc/tw-builtins-doc docs/builtins.md\n"
                 "(or copy build/docs/builtins.md, which every build writes, over it)\n";
    return 1;
  }
  if (argc != 2 || first.empty() || first[0] == '-') {
    std::cerr << "usage: tw-builtins-doc OUT.md | tw-builtins-doc --check FILE\n";
    return 2;
  }
  std::ofstream out(first, std::ios::binary | std::ios::trunc);
  out << Page();
  out.close();
  if (!out) {
    std::cerr << "tw-builtins-doc: cannot write " << first << "\n";
    return 1;
  }
  return 0;
}
