// The reference entries of the built-ins, written in .twdoc files beside the
// code they describe (src/<folder>/<name>.twdoc), and their check against
// the registry. A file, line by line (UTF-8, no tabs):
//
//   # a comment
//   @topic Surfaces
//   function surface_create(width, height) -> surface id
//       Makes a surface of width x height pixels and returns its id, or -1
//       when it cannot be made.
//   function show_debug_message(value, ...) -> nothing
//       ...
//   variable image_alpha
//       The instance's opacity when drawn by default: 0 invisible to 1 opaque.
//   constant ev_step
//       ...
//
// `@topic` names the page section of the functions after it, one of
// Topics(). A function names exactly as many parameters as it is registered
// with, ending in `...` when it takes any number; after `->` a few words say
// what it gives (`nothing`, `real`, `string`, `id`, `true/false`...). Under
// each entry, 1-3 sentences indented by exactly 4 spaces: what it does, what
// comes back, the units, and what bad input gives. Variables and constants
// get an entry only where the name does not say it. One entry per name.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace twdoc {

// What the page's sections are, in the order the page shows them.
const std::vector<std::string>& Topics();

enum class Kind { kFunction, kVariable, kConstant };

struct Entry {
  Kind kind = Kind::kFunction;
  std::string name;
  std::vector<std::string> params;  // functions only; "..." last for any number
  std::string result;               // functions only
  std::string topic;                // empty outside any @topic
  std::vector<std::string> description;
  std::string file;
  int line = 0;
};

// A registered function: its name, its argument count (-1 for any number)
// and the group that registers it.
struct Function {
  std::string name;
  int argCount = 0;
  std::string group;
};

struct Registry {
  std::vector<Function> functions;  // in registration order
  std::map<std::string, int> functionIndex;
  std::map<std::string, int> variables;  // name to position
  std::map<std::string, int> constants;
};

// Messages, each "file:line: message" (or "tw-builtins-doc: message" when
// no line is to blame), in the order found.
using Errors = std::vector<std::string>;

// Reads one file's entries; `file` is the name its messages use.
void Parse(const std::string& file, const std::string& text, std::vector<Entry>* entries, Errors* errors);

struct Undocumented {
  std::string file;
  std::vector<std::pair<std::string, int>> names;  // name, line
};
Undocumented ParseUndocumented(const std::string& file, const std::string& text);

// Every entry names a registered built-in of its kind once, with the
// registered count; every registered function has an entry or is listed
// as undocumented, and nothing listed has an entry or is unregistered.
void Check(const Registry& registry, const std::vector<Entry>& entries, const Undocumented& undocumented,
           Errors* errors);

// The list without the names that have an entry or are not registered.
std::string Pruned(const Registry& registry, const std::vector<Entry>& entries, const Undocumented& undocumented);

}  // namespace twdoc
