// The file-system built-ins: existence, deletion, renaming, copying,
// directories, search, attributes, pieces of file names, other programs, the
// command line and the environment. Names go through the save sandbox
// (looked for in the save area, then the game's own directory; changed in the
// save area only), except the pieces of names, which only cut text, and the
// programs, which are started as named, and only when the player allowed it.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "files/file_group.h"
#include "files/files.h"
#include "files/script_output.h"
#include "platform/files.h"
#include "platform/process.h"
#include "script/bind.h"
#include "script/builtins_string.h"

namespace {

// File attribute bits as scripts know them.
constexpr int kReadOnly = 0x01;
constexpr int kHidden = 0x02;
constexpr int kDirectory = 0x10;
constexpr int kArchive = 0x20;
constexpr int kAttributeMask = 0x37;

std::vector<std::string> g_programArguments;

struct Search {
  bool active = false;
  size_t index = 0;
  std::vector<std::string> names;
};
Search g_search;

// A downloaded game starts no program unless the player asked for it.
struct ProgramStarts {
  bool allowed = false;
  bool refusalSaid = false;  // the console heard why, once is enough
};
ProgramStarts g_programStarts;

// A directory's name without the separators it may end in.
std::string DirectoryName(std::string name) {
  while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  return name;
}

// Read-only when its owner may not write it, hidden when its name starts
// with a dot; plain files count as changed since the last backup.
int AttributesOf(const std::string& name, const FileInfo& info) {
  int bits = 0;
  if (!info.ownerWritable) bits |= kReadOnly;
  if (!name.empty() && name[0] == '.') bits |= kHidden;
  if (info.directory) bits |= kDirectory;
  if (info.regular) bits |= kArchive;
  return bits;
}

bool FileExists(const char* file) {
  const std::string name = file;
  return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name);
}

bool FileDelete(const char* file) {
  const std::string name = file;
  return LoadSave_SaveFileExists(name) && File_Remove(LoadSave_MapToSaveArea(name));
}

bool FileRename(const char* oldName, const char* newName) {
  const std::string from = oldName;
  if (!LoadSave_SaveFileExists(from)) return false;
  const std::string to = LoadSave_MapToSaveArea(newName);
  // An existing file of the new name is never lost.
  return !to.empty() && File_RenameNoReplace(LoadSave_MapToSaveArea(from), to);
}

int FileCopy(const char* sourceName, const char* destinationName) {
  const std::string source = sourceName;
  const std::string destination = destinationName;
  std::string from;
  if (LoadSave_SaveFileExists(source)) from = LoadSave_MapToSaveArea(source);
  else if (LoadSave_BundleFileExists(source)) from = LoadSave_MapToBundle(source);
  auto bytes = from.empty() ? std::nullopt : LoadSave_ReadWholeFile(from);
  if (!bytes) {
    Files_Say("Unable to open source file %s\n", source.c_str());
    return -1;
  }
  // No directories are made for the copy, except the save area itself on a
  // game's first run.
  const std::string to = LoadSave_MapToSaveArea(destination);
  const std::string toDirectory = File_GetDirectory(to);
  if (!to.empty() && toDirectory + "/" == LoadSave_GetSaveArea()) File_MakeDirectories(toDirectory);
  if (to.empty() || (!toDirectory.empty() && !Directory_Exists(toDirectory)) ||
      !File_WriteAtomic(to, bytes->data(), bytes->size())) {
    Files_Say("Unable to open destination file %s\n", destination.c_str());
    return -1;
  }
  return 0;
}

bool DirectoryExists(const char* directory) {
  const std::string name = DirectoryName(directory);
  return Directory_Exists(LoadSave_MapToSaveArea(name)) || Directory_Exists(LoadSave_MapToBundle(name));
}

void DirectoryCreate(const char* directory) {
  const std::string path = LoadSave_MapToSaveArea(DirectoryName(directory));
  if (!path.empty()) File_CreateDirectoryTree(path);
}

// A search mask as a shell pattern: '*' and '?' as they are, "*.*" for every
// name, everything else literal.
std::string MaskPattern(const std::string& mask) {
  if (mask == "*.*") return "*";
  std::string pattern;
  for (char c : mask) {
    if (c == '[' || c == ']') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

void FindAll(const std::string& path, int attributes) {
  if (path.empty()) return;
  const size_t slash = path.find_last_of('/');
  const std::string directory = path.substr(0, slash);
  for (const MatchedEntry& e : Directory_Match(directory, MaskPattern(path.substr(slash + 1)), true)) {
    if (e.info.directory) {
      if (!(attributes & kDirectory)) continue;
    } else if ((attributes & ~kDirectory) != 0 && (AttributesOf(e.name, e.info) & kAttributeMask & attributes) == 0) {
      continue;
    }
    bool known = false;
    for (const std::string& n : g_search.names) known = known || n == e.name;
    if (!known) g_search.names.push_back(e.name);
  }
}

std::string FindFirst(const char* maskName, arg::Truncated attributes) {
  g_search = Search();
  const std::string mask = maskName;
  FindAll(LoadSave_MapToSaveArea(mask), attributes);
  FindAll(LoadSave_MapToBundle(mask), attributes);
  g_search.active = !g_search.names.empty();
  return g_search.active ? g_search.names[0] : std::string();
}

std::string FindNext() {
  if (g_search.active) ++g_search.index;
  return g_search.active && g_search.index < g_search.names.size() ? g_search.names[g_search.index] : "";
}

void FindClose() { g_search = Search(); }

// The second argument (which attributes to test) does not narrow the answer.
int FileAttributes(const char* file, const ScriptValue&) {
  const std::string name = file;
  FileInfo info = File_Info(LoadSave_MapToSaveArea(name));
  if (!info.exists) info = File_Info(LoadSave_MapToBundle(name));
  return info.exists ? AttributesOf(File_GetName(name), info) & kAttributeMask : 0;
}

// ---- Pieces of names -----------------------------------------------------------

std::string FileNameDir(const char* name) {
  std::string dir = File_GetDirectory(name);
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

std::string FileNameChangeExt(const ScriptValue& name, const ScriptValue& extension) {
  if (!name.IsString() || !extension.IsString()) return "";
  // At most the name, a dot and the extension.
  if (!String_ResultFits("filename_change_ext", uint64_t(std::strlen(name.Text())) + 1 + std::strlen(extension.Text())))
    return "";
  return File_ChangeExtension(ReadText(name), ReadText(extension));
}

// ---- Other programs ------------------------------------------------------------

// Starts `program`; -1 (and a console line) when it cannot start or may not.
int Execute(const std::string& program, const std::string& arguments, bool wait, bool open) {
  if (!g_programStarts.allowed) {
    if (!g_programStarts.refusalSaid) {
      Files_Say("Cannot execute %s: starting programs is off; run with -allowexec to allow it\n", program.c_str());
    }
    g_programStarts.refusalSaid = true;
    return -1;
  }
  std::optional<int> pid = Process_Start(program, Support_SplitArguments(arguments));
  // A document or an address that is no program opens with the desktop's
  // own choice of program.
  if (!pid && open) pid = Process_Start("xdg-open", {program});
  if (!pid) {
    Files_Say("Cannot execute %s\n", program.c_str());
    return -1;
  }
  if (!wait) {
    Process_Detach(*pid);
    return 0;
  }
  // No frames run meanwhile, but the window keeps answering.
  while (!Process_Wait(*pid, 50000)) Run_PumpMessages();
  return 0;
}

int ExecuteProgram(const char* program, const char* arguments, arg::HalfFlag wait) {
  return Execute(program, arguments, wait, false);
}

int ExecuteShell(const char* program, const char* arguments) { return Execute(program, arguments, false, true); }

// ---- The command line and the environment ------------------------------------

double ParameterCount() { return double(g_programArguments.size()); }

std::string ParameterString(arg::Rounded index) {
  const bool inside = index >= 0 && size_t(index) < g_programArguments.size();
  return inside ? g_programArguments[size_t(index)] : std::string();
}

const char* EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

const NamedBuiltin kSystemBuiltins[] = {
    Bind<FileExists>("file_exists"),
    Bind<FileDelete>("file_delete"),
    Bind<FileRename>("file_rename"),
    Bind<FileCopy>("file_copy"),
    Bind<DirectoryExists>("directory_exists"),
    Bind<DirectoryCreate>("directory_create"),
    Bind<FindFirst>("file_find_first"),
    Bind<FindNext>("file_find_next"),
    Bind<FindClose>("file_find_close"),
    Bind<FileAttributes>("file_attributes"),
    BindAs<File_GetName, const char*>("filename_name"),
    BindAs<File_GetDirectory, const char*>("filename_path"),
    Bind<FileNameDir>("filename_dir"),
    BindAs<File_GetDrive, const char*>("filename_drive"),
    BindAs<File_GetExtension, const char*>("filename_ext"),
    Bind<FileNameChangeExt>("filename_change_ext"),
    Bind<ExecuteProgram>("execute_program"),
    Bind<ExecuteShell>("execute_shell"),
    Bind<ParameterCount>("parameter_count"),
    Bind<ParameterString>("parameter_string"),
    Bind<EnvironmentVariable>("environment_get_variable"),
};

}  // namespace

std::span<const NamedBuiltin> Files_SystemBuiltins() { return kSystemBuiltins; }

void Files_SetProgramArguments(std::vector<std::string> arguments) { g_programArguments = std::move(arguments); }

void Files_SetProgramsAllowed(bool allowed) { g_programStarts = ProgramStarts{allowed}; }

bool Files_ProgramsAllowed() { return g_programStarts.allowed; }

std::vector<std::string> Support_SplitArguments(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  bool inWord = false, quoted = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      size_t n = 0;
      while (i < text.size() && text[i] == '\\') ++n, ++i;
      if (i < text.size() && text[i] == '"') {
        // Backslashes before a quote: each pair is one backslash, and an odd
        // one makes the quote a character.
        current.append(n / 2, '\\');
        if (n % 2) current += '"', ++i;
      } else {
        current.append(n, '\\');
      }
      inWord = true;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) out.push_back(current);
      current.clear();
      inWord = false;
    } else {
      current += c;
      inWord = true;
    }
    ++i;
  }
  if (inWord) out.push_back(current);
  return out;
}

void FileSearch_Reset() { g_search = Search(); }
