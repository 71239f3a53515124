/*
 * Reads reference entries from text into Entry records and compares them with the registry of
 * built-ins, collecting messages instead of stopping at the first problem. Parse works line by
 * line, carrying the current topic and the entry still open for description lines, and appends to
 * a list that several files can share. ParseUndocumented reads the list of functions that have no
 * entry yet. Check and Pruned take both results: Check reports where entries, list and registry
 * disagree, and Pruned gives the text of the list without its settled names.
 */
#include "twdoc.h"

#include <set>
#include <sstream>

namespace twdoc {

// Built on the first call, then shared. Parse compares an @topic name with these strings exactly,
// so renaming one here makes files that use the old name fail.
const std::vector<std::string>& Topics() {
  static const std::vector<std::string> topics = {
      "Drawing", "Colours and blending", "Text and fonts", "Surfaces", "Sprites and backgrounds", "3D", "Shaders",
      "Vertex buffers", "Instances", "Objects and events", "Motion and paths", "Collisions", "Rooms and views",
      "Time lines", "Keyboard and mouse", "Gamepads and virtual keys", "Sound and music", "Particles",
      "Data structures", "Strings", "Maths", "Date and time", "Files and INI", "Buffers", "Networking",
      "HTTP and web services", "Physics", "Game, window and display", "Debugging and errors",
      "Drag-and-drop actions", "Extensions", "Steam", "Legacy multiplayer", "Variables and arrays",
      "Miscellaneous"};
  return topics;
}

namespace {

std::string Where(const std::string& file, int line) { return file + ":" + std::to_string(line); }

// Plain ASCII ranges, so the locale has no say and the bytes of accented UTF-8 letters are
// refused.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsName(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!IsNameChar(c)) return false;
  return true;
}

// Strips spaces alone; a tab or other blank stays. A string of nothing but spaces gives an empty
// one, because a stops at b.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    // getline leaves the '\r' of a CRLF ending, which would otherwise end up in names and results.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "function NAME(PARAMS) -> RESULT"; false with a message when malformed.
bool ParseFunction(const std::string& rest, Entry* e, std::string* why) {
  // For "f(a, b) -> real", open is 1, close 6 and arrow 7, so the result starts at 11, past the
  // four characters of " -> ".
  const size_t open = rest.find('(');
  const size_t close = rest.find(')');
  const size_t arrow = rest.find(" -> ");
  if (open == std::string::npos || close == std::string::npos || close < open || arrow == std::string::npos ||
      arrow < close) {
    *why = "expected \"function NAME(PARAMS) -> RESULT\"";
    return false;
  }
  e->name = rest.substr(0, open);
  if (!IsName(e->name)) {
    *why = "\"" + e->name + "\" is not a function name";
    return false;
  }
  // Nothing but spaces may stand between ")" and the arrow: "f(a) x -> real" is refused here.
  if (!Trim(rest.substr(close + 1, arrow - close - 1)).empty()) {
    *why = "expected \" -> RESULT\" right after the parameters";
    return false;
  }
  const std::string inside = rest.substr(open + 1, close - open - 1);
  if (!Trim(inside).empty()) {
    std::istringstream in(inside);
    std::string p;
    while (std::getline(in, p, ',')) e->params.push_back(Trim(p));
    // getline gives no empty last piece after a trailing comma, so "a," would pass as one
    // parameter. The empty one added here fails the name check below.
    if (inside.back() == ',') e->params.emplace_back();
  }
  for (size_t i = 0; i < e->params.size(); ++i) {
    const std::string& p = e->params[i];
    if (p == "..." && i + 1 == e->params.size()) continue;
    if (p == "...") {
      *why = "\"...\" may only end the parameters";
      return false;
    }
    if (!IsName(p)) {
      *why = "parameter " + std::to_string(i + 1) + " (\"" + p + "\") is not a name";
      return false;
    }
  }
  e->result = Trim(rest.substr(arrow + 4));
  if (e->result.empty()) {
    *why = "no result after \"->\" (write `nothing` when it gives nothing)";
    return false;
  }
  return true;
}

const char* KindWord(Kind k) {
  return k == Kind::kFunction ? "function" : k == Kind::kVariable ? "variable" : "constant";
}

}  // namespace

void Parse(const std::string& file, const std::string& text, std::vector<Entry>* entries, Errors* errors) {
  const std::vector<std::string> lines = Lines(text);
  std::string topic;
  Entry* open = nullptr;  // the entry whose description lines may follow
  bool described = false;
  // Ends the current entry: at a blank line, before a topic or entry line, and at the end of the
  // text. A missing description is reported at the entry's own line, not where the gap was
  // noticed.
  auto close = [&] {
    if (open && !described)
      errors->push_back(Where(file, open->line) + ": " + open->name + " has no description (lines indented " +
                        "by 4 spaces right under the entry)");
    open = nullptr;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i) + 1;
    const std::string& line = lines[i];
    auto fail = [&](const std::string& msg) { errors->push_back(Where(file, lineNo) + ": " + msg); };
    if (line.find('\t') != std::string::npos) {
      fail("a tab; indent with spaces");
      continue;
    }
    if (Trim(line).empty()) {
      close();
      continue;
    }
    // A comment does not close the entry, so its description may go on below.
    if (line[0] == '#') continue;
    if (line[0] == ' ') {
      // The line is not blank, so one that starts with 4 spaces has a fifth character and line[4]
      // exists. Three or five spaces both fail.
      if (line.compare(0, 4, "    ") != 0 || line[4] == ' ') {
        fail("a description line is indented by exactly 4 spaces");
      } else if (!open) {
        fail("a description line must sit right under its entry");
      } else {
        open->description.push_back(Trim(line));
        described = true;
      }
      continue;
    }
    close();
    if (line.rfind("@topic ", 0) == 0) {
      const std::string name = Trim(line.substr(7));
      bool known = false;
      for (const std::string& t : Topics()) known |= t == name;
      if (known) {
        topic = name;
        continue;
      }
      std::string all;
      for (const std::string& t : Topics()) all += (all.empty() ? "" : "; ") + t;
      fail("unknown topic \"" + name + "\" (the topics: " + all + ")");
      // Without this, the functions that follow would land in the previous section. Now they are
      // reported as having no topic.
      topic.clear();
      continue;
    }
    Entry e;
    e.file = file;
    e.line = lineNo;
    e.topic = topic;
    std::string why;
    // All three keywords with their space are nine characters long, hence substr(9) in both
    // branches. rfind from position 0 tests only the start of the line.
    if (line.rfind("function ", 0) == 0) {
      e.kind = Kind::kFunction;
      // A malformed entry is not added. close() has already run, so description lines under it are
      // reported too.
      if (!ParseFunction(Trim(line.substr(9)), &e, &why)) {
        fail(why);
        continue;
      }
    } else if (line.rfind("variable ", 0) == 0 || line.rfind("constant ", 0) == 0) {
      e.kind = line[0] == 'v' ? Kind::kVariable : Kind::kConstant;
      e.name = Trim(line.substr(9));
      if (!IsName(e.name)) {
        fail("\"" + e.name + "\" is not a " + KindWord(e.kind) + " name");
        continue;
      }
    } else {
      fail("expected \"@topic NAME\", \"function NAME(PARAMS) -> RESULT\", \"variable NAME\", "
           "\"constant NAME\", a description line or a comment");
      continue;
    }
    // The entry is added all the same, so Check does not also report the function as having none.
    if (e.kind == Kind::kFunction && topic.empty()) fail(e.name + " comes before any @topic");
    entries->push_back(std::move(e));
    // Points into the vector, so it holds only until the next push_back; close() resets it before
    // that.
    open = &entries->back();
    described = false;
  }
  close();
}

// Takes each nonblank line whole, without a name check and without comments: a line "# old"
// becomes a name, which Check then looks up like the others.
Undocumented ParseUndocumented(const std::string& file, const std::string& text) {
  Undocumented u;
  u.file = file;
  const std::vector<std::string> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string name = Trim(lines[i]);
    if (!name.empty()) u.names.emplace_back(name, static_cast<int>(i) + 1);
  }
  return u;
}

namespace {

// The first entry of each function name.
std::map<std::string, const Entry*> FunctionEntries(const std::vector<Entry>& entries) {
  // emplace keeps the first entry of a repeated name. The pointers lead into `entries`, which must
  // not change while the map is in use.
  std::map<std::string, const Entry*> first;
  for (const Entry& e : entries)
    if (e.kind == Kind::kFunction) first.emplace(e.name, &e);
  return first;
}

std::string Arguments(int n) {
  return n == 1 ? "1 argument" : std::to_string(n) + " arguments";
}

}  // namespace

void Check(const Registry& registry, const std::vector<Entry>& entries, const Undocumented& undocumented,
           Errors* errors) {
  // One map per Kind, indexed by the enum's value, so a variable and a function may share a name.
  // A fourth kind needs a larger array.
  std::map<std::string, const Entry*> seen[3];
  for (const Entry& e : entries) {
    const std::string at = Where(e.file, e.line) + ": ";
    auto& kindSeen = seen[static_cast<int>(e.kind)];
    const auto [first, isNew] = kindSeen.emplace(e.name, &e);
    if (!isNew) {
      errors->push_back(at + e.name + " is documented twice (first at " + Where(first->second->file,
                                                                              first->second->line) + ")");
      continue;
    }
    if (e.kind == Kind::kVariable) {
      if (!registry.variables.count(e.name)) errors->push_back(at + e.name + " is not a built-in variable");
      continue;
    }
    if (e.kind == Kind::kConstant) {
      if (!registry.constants.count(e.name)) errors->push_back(at + e.name + " is not a built-in constant");
      continue;
    }
    const auto it = registry.functionIndex.find(e.name);
    if (it == registry.functionIndex.end()) {
      errors->push_back(at + e.name + " is not a registered built-in function");
      continue;
    }
    // functionIndex holds positions in functions, so the two must be kept in step.
    const int count = registry.functions[it->second].argCount;
    // (value, ...) fits a count of -1, whatever number of names precedes the dots. With a count of
    // 2, (a) gives "takes 2 arguments, but its entry names 1".
    const bool any = !e.params.empty() && e.params.back() == "...";
    const int named = static_cast<int>(e.params.size());
    if (count < 0 && !any)
      errors->push_back(at + e.name + " takes any number of arguments: end its parameters with \"...\"");
    else if (count >= 0 && any)
      errors->push_back(at + e.name + " takes " + Arguments(count) + ", not any number");
    else if (count >= 0 && named != count)
      errors->push_back(at + e.name + " takes " + Arguments(count) + ", but its entry names " +
                        std::to_string(named));
  }
  const auto documented = FunctionEntries(entries);
  std::set<std::string> listed;
  for (const auto& [name, line] : undocumented.names) {
    const std::string at = Where(undocumented.file, line) + ": ";
    const auto entry = documented.find(name);
    // The insert comes first, so an unregistered name is remembered too, and its second line is
    // reported only as a repeat.
    if (!listed.insert(name).second)
      errors->push_back(at + name + " is listed twice");
    else if (!registry.functionIndex.count(name))
      errors->push_back(at + name + " is not a registered built-in function; take it off the list");
    else if (entry != documented.end())
      errors->push_back(at + name + " has an entry (" + Where(entry->second->file, entry->second->line) +
                        "); take it off the list");
  }
  // An entry with the wrong argument count still counts as documented here, so it does not bring a
  // second message.
  for (const Function& f : registry.functions)
    if (!documented.count(f.name) && !listed.count(f.name))
      errors->push_back("tw-builtins-doc: " + f.name + " has no entry: describe it in a .twdoc file beside its " +
                        "code (group " + f.group + ", " +
                        (f.argCount < 0 ? std::string("any number of arguments") : Arguments(f.argCount)) + ")");
}

std::string Pruned(const Registry& registry, const std::vector<Entry>& entries, const Undocumented& undocumented) {
  const auto documented = FunctionEntries(entries);
  std::set<std::string> kept;
  std::string out;
  // The insert stands last, so it sees only names that passed both tests and drops their repeats.
  // One name per line is the form ParseUndocumented reads back.
  for (const auto& [name, line] : undocumented.names)
    if (registry.functionIndex.count(name) && !documented.count(name) && kept.insert(name).second)
      out += name + "\n";
  return out;
}

}  // namespace twdoc
