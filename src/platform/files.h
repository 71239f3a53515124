// Whole-file reading and writing, and the few directory operations the
// engine needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The most bytes a file read whole into memory may hold, unless its reader
// states another limit.
constexpr uint64_t kFileReadWholeLimit = uint64_t(256) << 20;

// Every file the engine reads is opened here: without blocking, so a named
// pipe or a device never stalls the open, and only when it is a regular file
// (with `noFollow`, also not when the name itself is a symbolic link). The
// descriptor, back in blocking mode, or -1 with `error` set to the reason;
// `size` gets the file's size.
int File_OpenForReading(const std::string& path, std::string* error = nullptr, bool noFollow = false,
                        uint64_t* size = nullptr);
// The same as a stdio stream, for libraries that read through one; null
// with `error` set when refused.
std::FILE* File_OpenStreamForReading(const std::string& path, std::string* error = nullptr);
// Why a whole-file read failed.
enum class FileReadFailure { kNone, kRefused, kTooLarge };
struct FileReadOptions {
  uint64_t most = kFileReadWholeLimit;  // a larger file is refused before any byte is read
  bool noFollow = false;                // a symbolic link by the name is refused
  FileReadFailure* failure = nullptr;
};
// The whole file, or nothing with `error` set to the reason.
std::optional<std::vector<uint8_t>> File_ReadAll(const std::string& path, std::string* error = nullptr,
                                                 const FileReadOptions& options = {});
// Hands the file to `take` in chunks of at most 64 KiB, holding no more than
// one chunk at a time; false with `error` set when it cannot be opened or read.
bool File_ReadInChunks(const std::string& path, const std::function<void(const uint8_t*, size_t)>& take,
                       std::string* error = nullptr);
// True when `path` names a regular file that can be opened for reading.
bool File_CanRead(const std::string& path);
// Writes through a temporary file (a short name of its own in the same
// folder) renamed over `path`, so a failed write never leaves a
// half-written file.
bool File_WriteAtomic(const std::string& path, const void* data, size_t size, std::string* error = nullptr);
// True when a later File_WriteAtomic (or, with `append`, File_Append) of
// `path` can succeed as far as names, kinds and permissions go: the name
// fits the system's limits, it is not a directory, and its folder takes a
// new file. Otherwise false with `error` set to the system's reason.
bool File_CanWrite(const std::string& path, bool append, std::string* error = nullptr);
// Creates `path` and any missing parents; true when the directory exists after.
bool File_MakeDirectories(const std::string& path);
// Removes a directory tree; missing trees are fine.
void File_RemoveTree(const std::string& path);
// True when `path` itself is a symbolic link.
bool File_IsSymlink(const std::string& path);
// Makes one directory (its parent must exist); false when it was not made.
bool Directory_Create(const std::string& path);
// The entries of a directory ("." and ".." left out), not following links.
struct DirectoryEntry {
  std::string name;
  bool plainFile = false;     // a regular file, not a link or a directory
  bool ownerWritable = false;
};
std::vector<DirectoryEntry> Directory_List(const std::string& path);

// What the file system says of a path, links followed.
struct FileInfo {
  bool exists = false;
  bool directory = false;
  bool regular = false;        // a plain file (not a device, pipe or socket)
  bool ownerWritable = false;
};
FileInfo File_Info(const std::string& path);
// Appends to `path`, creating it when missing.
bool File_Append(const std::string& path, const void* data, size_t size, std::string* error = nullptr);
// Removes a file; never a directory.
bool File_Remove(const std::string& path);
// Renames a file; false, and nothing changed, when `to` exists already.
bool File_RenameNoReplace(const std::string& from, const std::string& to);
// Moves the entry `name` of the working directory to the path whose parts
// are `path` (the last the new name), inside the working directory, making
// missing folders on the way. False, and the entry left where it is, when a
// part is empty, ".", ".." or holds a '/', when a part on the way is a
// symbolic link or no folder, or when the new name exists already.
bool File_MoveIntoTree(const std::string& name, const std::vector<std::string>& path);
// Removes a directory with every entry in it; links are removed, never
// followed, and read-only directories are made writable on the way. False
// when anything is left.
bool Directory_RemoveTree(const std::string& path);
// The entries of `directory` whose names match the shell pattern `pattern`
// (letter case ignored when asked; "." and ".." left out), sorted by name; kinds are those of the files links point to, and
// entries that are neither files nor directories (or dangling links) are left
// out.
struct MatchedEntry {
  std::string name;
  FileInfo info;
};
std::vector<MatchedEntry> Directory_Match(const std::string& directory, const std::string& pattern, bool ignoreCase);
// Makes a new directory named `prefix` followed by six characters of its
// own, readable by its owner alone; its path, or nothing.
std::optional<std::string> Directory_CreateUnique(const std::string& prefix);
