// The corpus of game-style programs: each NAME.tws beside NAME.lua (and
// NAME.jit.lua where LuaJIT needs its own bit library in place of Lua 5.4's
// operators). A .tws file is the main program, then its scripts, each after
// a line "#script NAME". Its header comments hold the sizes and the value
// Lua 5.4 gives at the tiny size:
//
//   // size: 20000 tiny: 40
//   // expect: 1234
//
// The word SIZE in any of the texts stands for the size a run picks.
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace twcorpus {

struct Program {
  std::string name;
  std::string main;                                          // the program, returning the checked value
  std::vector<std::pair<std::string, std::string>> scripts;  // name, body
  std::string lua, jitLua;                                   // jitLua: empty where the Lua text serves
  long size = 0, tiny = 0;
  double expect = 0;
  bool hasExpect = false;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` with every whole word SIZE replaced by n.
inline std::string WithSize(const std::string& text, long n) {
  const std::string word = "SIZE", value = std::to_string(n);
  auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string out;
  size_t at = 0;
  for (size_t found; (found = text.find(word, at)) != std::string::npos; at = found + word.size()) {
    out.append(text, at, found - at);
    const bool whole = (found == 0 || !identifier(text[found - 1])) &&
                       (found + word.size() == text.size() || !identifier(text[found + word.size()]));
    out += whole ? value : word;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// The value after "// key:" in the header, or "" when there is none.
inline std::string HeaderField(const std::string& text, const std::string& key) {
  const std::string tag = "// " + key + ":";
  const size_t at = text.find(tag);
  if (at == std::string::npos) return "";
  const size_t end = text.find('\n', at);
  return text.substr(at + tag.size(), end == std::string::npos ? std::string::npos : end - at - tag.size());
}

inline Program Parse(const std::string& name, const std::string& tws, const std::string& lua,
                     const std::string& jitLua) {
  Program p;
  p.name = name;
  p.lua = lua;
  p.jitLua = jitLua;
  const std::string sizes = HeaderField(tws, "size");
  const size_t tinyAt = sizes.find("tiny:");
  p.size = std::strtol(sizes.c_str(), nullptr, 10);
  if (tinyAt != std::string::npos) p.tiny = std::strtol(sizes.c_str() + tinyAt + 5, nullptr, 10);
  const std::string expect = HeaderField(tws, "expect");
  if (!expect.empty()) {
    p.expect = std::strtod(expect.c_str(), nullptr);
    p.hasExpect = true;
  }
  // Split at the "#script NAME" lines.
  std::istringstream lines(tws);
  std::string line, *into = &p.main;
  while (std::getline(lines, line)) {
    if (line.rfind("#script ", 0) == 0) {
      std::string script = line.substr(8);
      while (!script.empty() && std::isspace(static_cast<unsigned char>(script.back()))) script.pop_back();
      p.scripts.emplace_back(script, "");
      into = &p.scripts.back().second;
      continue;
    }
    *into += line;
    *into += '\n';
  }
  return p;
}

// Every program in `dir`, by name.
inline std::vector<Program> Load(const std::filesystem::path& dir) {
  std::vector<Program> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const auto& path = entry.path();
    if (path.extension() != ".tws") continue;
    const std::string name = path.stem().string();
    const auto jit = dir / (name + ".jit.lua");
    out.push_back(Parse(name, ReadFile(path), ReadFile(dir / (name + ".lua")),
                        std::filesystem::exists(jit) ? ReadFile(jit) : ""));
  }
  std::sort(out.begin(), out.end(), [](const Program& a, const Program& b) { return a.name < b.name; });
  return out;
}

}  // namespace twcorpus
