/*
 * Turns tables of named handlers into function registry entries, either in a group's fixed order
 * or in a family's own. Group registration passes over mismatched names silently;
 * BuiltinGroup_Faults lists them, except order names that no family handles.
 */
#include "script/builtin_group.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

BuiltinHandler BuiltinFamily_Find(std::span<const NamedBuiltin> family, std::string_view name) {
  for (const NamedBuiltin& b : family)
    if (name == b.name) return b.handler;
  return nullptr;
}

void BuiltinGroup_Register(const BuiltinGroup& group) {
  // Keys and pointers refer into the families' tables, so those must outlive this map.
  std::unordered_map<std::string_view, const NamedBuiltin*> handlers;
  for (BuiltinFamily family : group.families) {
    // emplace keeps the first entry, so a name handled twice registers the earlier family's
    // handler.
    for (const NamedBuiltin& b : family()) handlers.emplace(b.name, &b);
  }
  for (const BuiltinGroupName& n : group.order) {
    auto it = handlers.find(n.name);
    if (it != handlers.end())
      FunctionRegistry_Add(n.name, it->second->handler, n.args,
                           BuiltinArity{it->second->least, it->second->most, it->second->direct,
                                        it->second->directKeeps, group.borrows, it->second->givesText});
  }
}

void BuiltinFamily_Register(std::span<const NamedBuiltin> family, bool borrows) {
  // Equal bounds give a fixed count: 2 and 2 register 2, while 1 and 3 register kAnyArgCount.
  for (const NamedBuiltin& b : family)
    FunctionRegistry_Add(b.name, b.handler, b.most == b.least ? b.least : kAnyArgCount,
                         BuiltinArity{b.least, b.most, b.direct, b.directKeeps, borrows, b.givesText});
}

std::vector<std::string> BuiltinGroup_Faults(std::span<const BuiltinGroupName> order,
                                             std::span<const BuiltinFamily> families) {
  std::unordered_set<std::string_view> ordered, seen;
  for (const BuiltinGroupName& n : order) ordered.insert(n.name);
  std::vector<std::string> faults;
  for (BuiltinFamily family : families) {
    for (const NamedBuiltin& b : family()) {
      if (!ordered.contains(b.name)) faults.push_back(std::string(b.name) + ": not in the group's order");
      // Each repeat adds a line, so a name handled three times is reported twice.
      if (!seen.insert(b.name).second) faults.push_back(std::string(b.name) + ": handled twice");
    }
  }
  return faults;
}
