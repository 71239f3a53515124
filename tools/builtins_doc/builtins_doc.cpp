// tw-builtins-doc OUT.md: writes the reference of every built-in function,
// variable and constant from the registry and the entries of the .twdoc
// files under src/.
// tw-builtins-doc --check FILE: fails when an entry is wrong, a function has
// none, or FILE differs from the page.
// tw-builtins-doc --prune-undocumented: takes off docs/undocumented.txt the
// names that have an entry now or are no longer registered.
// --src DIR and --undocumented FILE read other entries and another list.
#include <algorithm>
#include <charconv>
#include <filesystem>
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
#include "twdoc.h"

namespace fs = std::filesystem;
using twdoc::Entry;
using twdoc::Kind;

namespace {

// to_chars without a precision gives the shortest text that reads back as the same double,
// whatever the locale: 0.1 gives "0.1", not a long tail of digits. It writes no NUL, so the string
// is built from the range.
std::string Number(double v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

// False when the file can't be opened, with *text left as it was. Binary mode keeps the bytes
// unchanged, which the comparison under --check relies on.
bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// The registry as the runner fills it: functions by group, the built-in
// variables and both tables of constants.
struct Engine {
  twdoc::Registry registry;
  // A group runs up to the next one's first function, and the last group to the end of the
  // function list, so no end is stored.
  std::vector<std::pair<std::string, int>> groups;  // label, first function
  int instanceVariables = 0;
  int platformConstants = 0;  // the last ones of the constants
};

// Fills the process-wide tables of functions, variables and constants and copies their names into
// the registry. Page later reads variables and constants from those same tables by index, so this
// has to run before it and nothing may change the tables in between.
Engine ReadEngine() {
  Runner_InstallWorld();
  Engine e;
  for (const BuiltinRegistration& g : Runner_BuiltinGroups()) {
    // The count before and after a group's parts run gives the group's range: 40 before and 52
    // after make it functions 40 to 51.
    const int first = FunctionRegistry_Count();
    for (auto part : g.parts)
      if (part) part();
    const int end = FunctionRegistry_Count();
    if (end == first) continue;  // a group not built yet
    std::string label = g.label;
    while (!label.empty() && label.back() == '.') label.pop_back();
    // first is an index in the function registry, but Page uses it on registry.functions. The two
    // agree because the function registry is empty at the start and each function is copied in
    // order.
    e.groups.emplace_back(label, first);
    for (int i = first; i < end; ++i) {
      const FunctionEntry* f = FunctionRegistry_Get(i);
      // The size before the push is the index the function is about to get, so this line must come
      // before the push.
      e.registry.functionIndex.emplace(f->name, static_cast<int>(e.registry.functions.size()));
      e.registry.functions.push_back({f->name, f->argCount, label});
    }
  }
  BuiltinVar_RegisterAll();
  // Read once the variables are registered. Ids below this number are the instances' own variables
  // and the rest belong to the game and the room, which is how Page splits its two tables.
  e.instanceVariables = g_ScriptWorld.instanceBuiltins;
  for (int id = 0; id < BuiltinVar_Count(); ++id) e.registry.variables.emplace(BuiltinVar_GetName(id), id);
  // The platform's constants are registered alone in an emptied table just to count them. The
  // table is then emptied again and filled with the full set, whose tail Page takes to be the
  // platform's.
  Constant_FreeAll();
  Platform_RegisterConstants();
  e.platformConstants = Constant_Count();
  Constant_FreeAll();
  Constant_RegisterBuiltins();
  for (int i = 0; i < Constant_Count(); ++i) e.registry.constants.emplace(Constant_Name(i), i);
  return e;
}

// Every .twdoc file under `root`, in path order; `shown` prefixes the names
// the messages use.
void ReadEntries(const fs::path& root, const std::string& shown, std::vector<Entry>* entries,
                 twdoc::Errors* errors) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code forms make an unreadable directory end the walk and be reported below, instead
  // of throwing. Files found before that are still parsed.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".twdoc") files.push_back(it->path());
  if (ec) errors->push_back("tw-builtins-doc: cannot read " + root.string() + ": " + ec.message());
  // Directory iteration has no fixed order. Sorting keeps the page the same on each machine, since
  // entries appear within a topic in the order they were read.
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    // With the root /x/src shown as "src", the file /x/src/a/b.twdoc is named "src/a/b.twdoc" in
    // messages.
    const std::string name = (fs::path(shown) / p.lexically_relative(root)).generic_string();
    std::string text;
    if (!ReadFile(p.string(), &text))
      errors->push_back("tw-builtins-doc: cannot read " + name);
    else
      twdoc::Parse(name, text, entries, errors);
  }
}

// Makes the link target of a heading: spaces become hyphens, capitals become small letters, and
// characters other than letters, digits, hyphens and underscores are dropped. "Built-in variables"
// gives "built-in-variables". The result has to match what a Markdown viewer derives from the same
// heading, or the topic links lead nowhere.
std::string Anchor(const std::string& title) {
  std::string a;
  for (char c : title) {
    if (c == ' ')
      a += '-';
    else if (c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
      a += c;
    else if (c >= 'A' && c <= 'Z')
      a += static_cast<char>(c - 'A' + 'a');
  }
  return a;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += (s.empty() ? "" : " ") + l;
  return s;
}

// A bare bar would end the table cell, so "a|b" becomes "a\|b".
std::string Cell(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

// A table's last cell: the entry's description, when there is one.
std::string DescriptionCell(const std::map<std::string, const Entry*>& described, const std::string& name) {
  const auto d = described.find(name);
  return d == described.end() ? " |" : " " + Cell(Joined(d->second->description)) + " |";
}

// A negative count marks a function that takes any number of arguments.
std::string Count(int argCount) { return argCount < 0 ? std::string("any") : std::to_string(argCount); }

void Introduction(std::ostream& out) {
  out << "# Built-in functions, variables and constants\n\n"
         "Everything a game's code can call or read without defining it. Made by\n"
         "`tw-builtins-doc` (`tools/builtins_doc/`) from the engine's own registry and\n"
         "the entries of the `.twdoc` files beside the code (`src/**/*.twdoc`); the\n"
         "build writes it to `build/docs/builtins.md`.\n\n"
         "## Reading an entry\n\n"
         "An entry such as\n\n"
         "    surface_create(width, height) → surface id\n\n"
         "names the function, its parameters in order and what it gives back.\n\n"
         "- A function takes exactly the parameters shown; `...` stands for any\n"
         "  number of further values. Scripts of the game are called the same way.\n"
         "- \"nothing\" means the call gives 0, which means nothing; \"true/false\"\n"
         "  gives 1 or 0.\n"
         "- Colours are one number, 0xBBGGRR: blue in the high byte, red in the low.\n"
         "  In code write `$BBGGRR` (`$0000FF` is red), a constant such as `c_red`,\n"
         "  or `make_colour_rgb(r, g, b)`. Alpha runs from 0 (invisible) to 1 (opaque).\n"
         "- Angles are in degrees, counter-clockwise, 0 pointing right; in a room y\n"
         "  grows downwards. Positions and sizes are in pixels, times in steps\n"
         "  unless an entry says otherwise.\n"
         "- Resources (sprites, sounds, objects, rooms...) and the things functions\n"
         "  make (surfaces, lists, files...) are named by ids, numbers the game keeps.\n"
         "  An instance is named by its id, or by its object (each instance of it),\n"
         "  or by `self`, `other`, `all` or `noone`.\n"
         "- Functions without a description yet appear only under\n"
         "  [Registration order](#registration-order), with their argument count.\n";
}

// Builds the whole page in memory, so main can either write it or compare it with a file. The maps
// hold pointers into entries, which must stay unchanged until the page is done. It expects the
// tables as ReadEngine left them.
std::string Page(const Engine& engine, const std::vector<Entry>& entries) {
  std::map<std::string, std::vector<const Entry*>> byTopic;
  std::map<std::string, const Entry*> functions, variables, constants;
  for (const Entry& e : entries) {
    if (e.kind == Kind::kFunction) {
      byTopic[e.topic].push_back(&e);
      functions.emplace(e.name, &e);
    } else {
      (e.kind == Kind::kVariable ? variables : constants).emplace(e.name, &e);
    }
  }
  std::ostringstream out;
  Introduction(out);
  out << "\n## Topics\n\n";
  // Topics() sets the order of the sections. A topic without entries is left out here and below,
  // so no link points to a missing heading; the count test also keeps byTopic[t] from adding an
  // empty topic.
  for (const std::string& t : twdoc::Topics())
    if (byTopic.count(t)) out << "- [" << t << "](#" << Anchor(t) << ") (" << byTopic[t].size() << ")\n";
  out << "- [Built-in variables](#built-in-variables)\n"
         "- [Built-in constants](#built-in-constants)\n"
         "- [Registration order](#registration-order) (every function, described or not)\n";
  for (const std::string& t : twdoc::Topics()) {
    if (!byTopic.count(t)) continue;
    out << "\n## " << t << "\n";
    for (const Entry* e : byTopic[t]) {
      std::string params;
      for (const std::string& p : e->params) params += (params.empty() ? "" : ", ") + p;
      out << "\n### " << e->name << "\n\n`" << e->name << "(" << params << ")` → " << e->result << "\n\n"
          << Joined(e->description) << "\n";
    }
  }

  out << "\n## Built-in variables\n\nRead-only ones refuse a write with an error.\n";
  // Covers ids from "from" up to but not including "to", so the two calls below share the boundary
  // without repeating or losing a variable.
  auto variableTable = [&](const char* title, int from, int to) {
    out << "\n### " << title << " (" << to - from << ")\n\n| variable | access | description |\n|---|---|---|\n";
    for (int id = from; id < to; ++id) {
      const std::string name = BuiltinVar_GetName(id);
      // A variable without a set function is the one shown as read-only.
      out << "| `" << name << "` | " << (BuiltinVar_Access(id).set ? "read and write" : "read-only") << " |"
          << DescriptionCell(variables, name) << "\n";
    }
  };
  variableTable("Each instance's own", 0, engine.instanceVariables);
  variableTable("The game's and the room's", engine.instanceVariables, BuiltinVar_Count());

  out << "\n## Built-in constants\n\nA game's own constants and its resources' names are constants too, and\n"
         "come before these when a name is looked up.\n";
  auto constantTable = [&](const char* title, int from, int to) {
    out << "\n### " << title << " (" << to - from << ")\n\n| constant | value | description |\n|---|---|---|\n";
    for (int i = from; i < to; ++i) {
      const ScriptValue* v = Constant_Value(i);
      // Text values are put in quotes to tell them from numbers, and escaped after that, so a bar
      // inside the text can't break the row.
      out << "| `" << Constant_Name(i) << "` | "
          << Cell(v->IsReal() ? Number(v->real) : "\"" + std::string(v->Text()) + "\"") << " |"
          << DescriptionCell(constants, Constant_Name(i)) << "\n";
    }
  };
  const int constantCount = Constant_Count();
  // With 100 constants of which 5 are the platform's, this table takes 0 to 94 and the next one 95
  // to 99.
  constantTable("The engine's", 0, constantCount - engine.platformConstants);
  constantTable("The platform's", constantCount - engine.platformConstants, constantCount);

  out << "\n## Registration order\n\n"
         "The runner registers the functions in these groups, in this order. Each\n"
         "takes exactly the number of arguments given; \"any\" takes any number.\n";
  const auto& all = engine.registry.functions;
  for (size_t g = 0; g < engine.groups.size(); ++g) {
    const int first = engine.groups[g].second;
    // For groups that start at 0, 12 and 20 in a list of 30 functions, the ranges are 0 to 11, 12
    // to 19 and 20 to 29.
    const int end = g + 1 < engine.groups.size() ? engine.groups[g + 1].second : static_cast<int>(all.size());
    out << "\n### " << engine.groups[g].first << " (" << end - first
        << ")\n\n| function | arguments | topic |\n|---|---|---|\n";
    for (int i = first; i < end; ++i) {
      // Only a function with an entry has a heading of its own to link to; the others get a plain
      // name and an empty topic.
      const auto d = functions.find(all[i].name);
      if (d == functions.end())
        out << "| `" << all[i].name << "` | " << Count(all[i].argCount) << " | |\n";
      else
        out << "| [`" << all[i].name << "`](#" << all[i].name << ") | " << Count(all[i].argCount) << " | "
            << d->second->topic << " |\n";
    }
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  // TW_SOURCE_DIR has to be a string literal, as it is joined to the next one at compile time. The
  // second string is the name used in messages, so these don't depend on where the source tree
  // lies.
  std::string src = TW_SOURCE_DIR "/src", srcShown = "src";
  std::string list = TW_SOURCE_DIR "/docs/undocumented.txt", listShown = "docs/undocumented.txt";
  std::string check, outPath;
  bool prune = false, usage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--src" && hasValue) {
      // Given on the command line, the directory is shown in messages just as it was typed.
      src = srcShown = argv[++i];
    } else if (a == "--undocumented" && hasValue) {
      list = listShown = argv[++i];
    } else if (a == "--check" && hasValue) {
      check = argv[++i];
    } else if (a == "--prune-undocumented") {
      prune = true;
    } else if (!a.empty() && a[0] != '-' && outPath.empty()) {
      outPath = a;
    } else {
      // Also reached by an option that lacks its value, since it starts with a hyphen and can't
      // pass for the output path, and by a second output path.
      usage = true;
    }
  }
  // Each term is 1 when its mode was not asked for, so exactly one mode gives 2. OUT.md alone
  // gives 1 + 0 + 1; no mode gives 3, and two modes give 1.
  if (usage || (check.empty() + outPath.empty() + !prune) != 2) {
    std::cerr << "usage: tw-builtins-doc [--src DIR] [--undocumented FILE] OUT.md | --check FILE | "
                 "--prune-undocumented\n";
    // Status 2 is kept for a wrong command line; failures of the work itself give 1.
    return 2;
  }

  const Engine engine = ReadEngine();
  std::vector<Entry> entries;
  twdoc::Errors errors;
  ReadEntries(src, srcShown, &entries, &errors);
  std::string listText;
  ReadFile(list, &listText);  // no list: every function has an entry
  const twdoc::Undocumented undocumented = twdoc::ParseUndocumented(listShown, listText);

  // Comes before the check, which would otherwise stop on the very names that pruning takes off.
  // The old list was read above, so truncating the file here loses nothing Pruned needs.
  if (prune) {
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    out << twdoc::Pruned(engine.registry, entries, undocumented);
    // Closing flushes the last buffered bytes, so a failed write, on a full disk for instance,
    // shows in the stream's state tested next. The page's own write below does the same.
    out.close();
    if (!out) {
      std::cerr << "tw-builtins-doc: cannot write " << list << "\n";
      return 1;
    }
    return 0;
  }

  // Adds to the errors from reading the entries, so one run prints them all. With even one error,
  // no page is built, compared or written.
  twdoc::Check(engine.registry, entries, undocumented, &errors);
  for (const std::string& e : errors) std::cerr << e << "\n";
  if (!errors.empty()) {
    std::cerr << "tw-builtins-doc: " << errors.size() << (errors.size() == 1 ? " error" : " errors")
              << " in the built-ins' reference (tests/README.md says how to write an entry; "
                 "tw-builtins-doc --prune-undocumented takes off the list the names it may no longer hold)\n";
    return 1;
  }
  const std::string page = Page(engine, entries);
  if (!check.empty()) {
    std::string text;
    // The match is byte for byte, and a file that can't be read counts as out of step too.
    if (ReadFile(check, &text) && text == page) return 0;
    std::cerr << "tw-builtins-doc: " << check
              << " is not in step with the engine's registry and the .twdoc entries; refresh it from the build "
                 "tree:\n"
                 "  build/tools/builtins_doc/tw-builtins-doc docs/builtins.md\n"
                 "(or copy build/docs/builtins.md, which every build writes, over it)\n";
    return 1;
  }
  // Reached only with an output path: the usage test lets one mode through, and the other two have
  // returned by now.
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out << page;
  out.close();
  if (!out) {
    std::cerr << "tw-builtins-doc: cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}
