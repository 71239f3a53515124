// The registry store: a small key-value store for scripts, keys compared
// without regard to letter case, every value held as text. It lives in
// memory and is kept in a file of the save area, read at its first use and
// written again at the end of a step that changed it and at the end of the
// run, so it outlives the run.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/file_group.h"
#include "files/files.h"
#include "script/bind.h"

namespace {
namespace registry_local {

struct RegistryKey {
  std::string name;
  std::string value;
  bool hasValue = false;
};

// In the order of first writing.
std::vector<RegistryKey> g_keys;
bool g_loaded = false;
bool g_changed = false;

constexpr char kRegistryFile[] = ".registry";

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// One line per key: the name, a tab and the value (no tab: no value), with
// backslashes, tabs and line ends escaped.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

RegistryKey* Registry_FindKey(const std::string& name) {
  for (RegistryKey& key : g_keys)
    if (SameName(key.name, name)) return &key;
  return nullptr;
}

RegistryKey* Registry_AddKey(const std::string& name) {
  g_keys.push_back(RegistryKey{name, "", false});
  return &g_keys.back();
}

std::string StorePath() { return LoadSave_GetSaveArea() + kRegistryFile; }

void Load() {
  if (g_loaded) return;
  g_loaded = true;
  g_keys.clear();
  auto bytes = LoadSave_ReadWholeFile(StorePath());
  if (!bytes) return;
  const std::string text(bytes->begin(), bytes->end());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    RegistryKey key{Unescaped(line.substr(0, tab)), "", false};
    if (tab != std::string::npos) {
      key.value = Unescaped(line.substr(tab + 1));
      key.hasValue = true;
    }
    if (!Registry_FindKey(key.name)) g_keys.push_back(std::move(key));
  }
}

void Save() {
  g_changed = false;
  std::string text;
  for (const RegistryKey& key : g_keys) {
    text += Escaped(key.name);
    if (key.hasValue) text += "\t" + Escaped(key.value);
    text += "\n";
  }
  LoadSave_WritePath(StorePath(), text.data(), text.size());
}

RegistryKey* Find(const std::string& name) {
  Load();
  return Registry_FindKey(name);
}

void Write(const std::string& name, const std::string& value) {
  RegistryKey* key = Find(name);
  if (!key) key = Registry_AddKey(name);
  key->value = value;
  key->hasValue = true;
  g_changed = true;
}

void WriteReal(const char* name, double value) {
  char text[512];
  std::snprintf(text, sizeof text, "%f", value);
  Write(name, text);
}

const char* ReadString(const char* name) {
  const RegistryKey* key = Find(name);
  return key ? key->value.c_str() : "";
}

double ReadNumber(const char* name) {
  const RegistryKey* key = Find(name);
  return key ? std::atof(key->value.c_str()) : 0;
}

bool Exists(const char* name) { return Find(name) != nullptr; }

// The forms with a key path and the root stand for places this store does
// not have: they keep nothing and find nothing.
void WriteStringExt(const char*, const char*, const char*) {}
void WriteRealExt(const char*, const char*, double) {}
const char* ReadStringExt(const char*, const char*) { return ""; }
double ReadRealExt(const char*, const char*) { return 0; }
bool ExistsExt(const char*, const char*) { return false; }
void SetRoot(double) {}

const NamedBuiltin kRegistryBuiltins[] = {
    BindAs<Write, const char*, const char*>("registry_write_string"),
    Bind<WriteReal>("registry_write_real"),
    Bind<ReadString>("registry_read_string"),
    Bind<ReadNumber>("registry_read_real"),
    Bind<Exists>("registry_exists"),
    Bind<WriteStringExt>("registry_write_string_ext"),
    Bind<WriteRealExt>("registry_write_real_ext"),
    Bind<ReadStringExt>("registry_read_string_ext"),
    Bind<ReadRealExt>("registry_read_real_ext"),
    Bind<ExistsExt>("registry_exists_ext"),
    Bind<SetRoot>("registry_set_root"),
};

}  // namespace registry_local
}  // namespace

std::span<const NamedBuiltin> Files_RegistryBuiltins() { return registry_local::kRegistryBuiltins; }

void Registry_Flush() {
  if (registry_local::g_changed) registry_local::Save();
}

void Registry_Forget() {
  registry_local::g_keys.clear();
  registry_local::g_loaded = false;
  registry_local::g_changed = false;
}
