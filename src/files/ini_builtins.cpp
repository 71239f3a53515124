// The INI built-ins: scripts reach one open INI file at a time.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "files/file_group.h"
#include "files/ini_file.h"
#include "script/bind.h"
#include "script/builtins_string.h"
#include "script/errors.h"

namespace {

std::unique_ptr<IniFile> g_ini;

void Report(const std::string& message) { Error_ReportRuntime(ErrorSeverity::kError, message.c_str()); }

void ReportSaveFailure(const IniFile& ini, const std::string& why) {
  Report("Cannot save the INI file " + ini.Name() + ": " + why);
}

// Saves the open INI when it changed, reporting a failed write.
std::string SaveOpen() {
  std::string why;
  if (!g_ini->Save(&why)) ReportSaveFailure(*g_ini, why);
  return g_ini->Text();
}

void Replace(std::unique_ptr<IniFile> next) {
  if (g_ini) SaveOpen();
  g_ini = std::move(next);
}

void Write(const char* section, const char* key, const std::string& value) {
  std::string why;
  if (g_ini->WriteString(section, key, value, &why)) return;
  if (std::string_view(section) == "SYSTEM_COMMAND") {
    ReportSaveFailure(*g_ini, why);
  } else {
    Report(std::string("Cannot keep the key \"") + key + "\" of the section \"" + section + "\" in an INI file");
  }
}

// "%f" when that reads back as the same number, as most values do; else the
// shortest text that does, so small and precise values are not lost.
std::string RealText(double v) {
  char text[64];
  if (std::isfinite(v) && std::fabs(v) < 1e15) {
    std::snprintf(text, sizeof text, "%f", v);
    if (std::strtod(text, nullptr) == v) return text;
  }
  auto done = std::to_chars(text, text + sizeof text, v);
  return std::string(text, done.ptr);
}

bool NeedOpen(const char* message) {
  if (g_ini) return true;
  Report(message);
  return false;
}

constexpr char kUndefinedRead[] = "Trying to read from undefined INI file";
constexpr char kUndefinedChange[] = "Trying to change undefined INI file";

using Any = const ScriptValue&;

// Opening needs exactly one text; any other call is fatal.
void Open(arg::Count count, Any name) {
  if (count != 1 || !name.IsString()) return Error_ReportRuntime(ErrorSeverity::kFatal, "invalid parameter");
  Replace(std::make_unique<IniFile>(name.Text()));
}

void OpenFromString(const char* text) {
  auto ini = std::make_unique<IniFile>();
  ini->OpenFromString(text);
  Replace(std::move(ini));
}

std::string Close() {
  std::string text;
  if (g_ini) text = SaveOpen();
  g_ini.reset();
  // The file is saved whatever its size; only the text given back is held to
  // the longest a text may be.
  if (!String_ResultFits("ini_close", text.size())) text.clear();
  return text;
}

// The readers and writers check their kinds themselves, after the open file
// (ini_read_real before it), and a failed call leaves the caller's result.
void ReadString(arg::Result result, Any section, Any key, Any fallback) {
  if (!NeedOpen(kUndefinedRead)) return;
  if (!section.IsString() || !key.IsString() || !fallback.IsString())
    return Report("ini_read_string wrong type of arguments");
  const std::string value(g_ini->ReadString(section.Text(), key.Text(), fallback.Text()));
  ScriptValue_SetText(result, value.c_str());
}

void ReadNumber(arg::Result result, Any section, Any key, Any fallback) {
  if (!section.IsString() || !key.IsString() || !fallback.IsReal())
    return Report("ini_read_real wrong type of arguments");
  if (!NeedOpen(kUndefinedRead)) return Return(result, fallback.Real());
  const IniKey* found = g_ini->FindKey(section.Text(), key.Text());
  Return(result, found ? std::strtod(found->value.c_str(), nullptr) : fallback.Real());
}

void WriteString(Any section, Any key, Any value) {
  if (!NeedOpen(kUndefinedRead)) return;
  if (!section.IsString() || !key.IsString() || !value.IsString())
    return Report("Wrong argument types for ini_write_string");
  Write(section.Text(), key.Text(), value.Text());
}

void WriteNumber(Any section, Any key, Any value) {
  if (!NeedOpen(kUndefinedRead)) return;
  if (!section.IsString() || !key.IsString() || !value.IsReal())
    return Report("Wrong argument types for ini_write_real");
  Write(section.Text(), key.Text(), RealText(value.Real()));
}

void KeyExists(arg::Result result, const char* section, const char* key) {
  if (!NeedOpen(kUndefinedRead)) return;
  Return(result, g_ini->FindKey(section, key) ? 1 : 0);
}

void SectionExists(arg::Result result, const char* section) {
  if (!NeedOpen(kUndefinedRead)) return;
  Return(result, g_ini->FindSection(section) ? 1 : 0);
}

void KeyDelete(const char* section, const char* key) {
  if (!NeedOpen(kUndefinedChange)) return;
  g_ini->DeleteKey(section, key);
}

void SectionDelete(const char* section) {
  if (!NeedOpen(kUndefinedChange)) return;
  g_ini->DeleteSection(section);
}

const NamedBuiltin kIniBuiltins[] = {
    Bind<OpenFromString>("ini_open_from_string"),
    Bind<Open>("ini_open"),
    Bind<Close>("ini_close"),
    Bind<ReadString>("ini_read_string"),
    Bind<ReadNumber>("ini_read_real"),
    Bind<WriteString>("ini_write_string"),
    Bind<WriteNumber>("ini_write_real"),
    Bind<KeyExists>("ini_key_exists"),
    Bind<SectionExists>("ini_section_exists"),
    Bind<KeyDelete>("ini_key_delete"),
    Bind<SectionDelete>("ini_section_delete"),
};

}  // namespace

std::span<const NamedBuiltin> Files_IniBuiltins() { return kIniBuiltins; }

void Files_DiscardOpenIni() { g_ini.reset(); }
