/*
 * Opens, reads, writes, moves and removes files and folders through POSIX calls, reporting failure
 * by return value and, where the caller passes `error`, a reason. The readers share one path:
 * File_OpenForReading checks the file on its open descriptor, ReadChunks pulls the bytes, and
 * File_ReadAll or File_ReadInChunks supplies the callback and closes the descriptor. File_CanWrite
 * and File_WriteAtomic both go through TemporaryBeside, so the check tries the very step the write
 * begins with. Directory_RemoveTree works down through open directory descriptors rather than
 * rebuilt paths. No state is kept between calls.
 */
#include "platform/files.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

int File_OpenForReading(const std::string& path, std::string* error, bool noFollow, uint64_t* size) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    if (error) *error = errno == ELOOP && noFollow ? "Is a symbolic link" : std::strerror(errno);
    return -1;
  }
  // The kind is read from the descriptor, not the path, so it describes the file that was opened
  // even if the name is replaced meanwhile.
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    if (error)
      *error = !known ? std::strerror(errno) : S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file";
    close(fd);
    return -1;
  }
  // Reads of a regular file never wait anyway; the flag only guarded the open.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (size) *size = uint64_t(st.st_size);
  return fd;
}

std::FILE* File_OpenStreamForReading(const std::string& path, std::string* error) {
  const int fd = File_OpenForReading(path, error);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor and fclose closes it; on failure it is still ours to
  // close.
  std::FILE* f = fdopen(fd, "rb");
  if (!f) {
    if (error) *error = std::strerror(errno);
    close(fd);
  }
  return f;
}

namespace {
// Reads what is left of `fd` in chunks, handing each to `take`; false with
// `error` set on a read error.
template <typename Take>
bool ReadChunks(int fd, std::string* error, Take take) {
  static constexpr size_t kChunk = size_t(1) << 16;
  std::vector<uint8_t> chunk(kChunk);
  for (;;) {
    const ssize_t n = read(fd, chunk.data(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    // A false from `take` stops the reading without touching `error`; a caller that can refuse a
    // chunk has to set the reason itself.
    if (!take(chunk.data(), size_t(n))) return false;
  }
}

std::string TooLarge(uint64_t most) {
  return "larger than " + std::to_string(most) + " bytes, the most read at once";
}
}  // namespace

std::optional<std::vector<uint8_t>> File_ReadAll(const std::string& path, std::string* error,
                                                 const FileReadOptions& options) {
  // Set in advance so that failures to open or read need no code of their own; the size limit and
  // success overwrite it.
  if (options.failure) *options.failure = FileReadFailure::kRefused;
  uint64_t size = 0;
  const int fd = File_OpenForReading(path, error, options.noFollow, &size);
  if (fd < 0) return std::nullopt;
  if (size > options.most) {
    if (error) *error = TooLarge(options.most);
    if (options.failure) *options.failure = FileReadFailure::kTooLarge;
    close(fd);
    return std::nullopt;
  }
  std::vector<uint8_t> data;
  // The size has passed the limit by now, so the reservation is bounded by it too.
  data.reserve(size_t(size));
  bool grew = false;
  // The data never exceeds the limit, so the subtraction below cannot wrap. With a limit of 100
  // and 90 bytes held, a chunk of 20 is more than the 10 left and stops the read.
  const bool ok = ReadChunks(fd, error, [&](const uint8_t* p, size_t n) {
    // The file may grow while it is read: the limit holds all the same.
    if (n > options.most - data.size()) {
      grew = true;
      return false;
    }
    data.insert(data.end(), p, p + n);
    return true;
  });
  close(fd);
  // ReadChunks returns false both for a read error and for a refused chunk; `grew` tells them
  // apart, as only the read error has filled in `error`.
  if (grew) {
    if (error) *error = TooLarge(options.most);
    if (options.failure) *options.failure = FileReadFailure::kTooLarge;
  }
  if (!ok) return std::nullopt;
  if (options.failure) *options.failure = FileReadFailure::kNone;
  return data;
}

bool File_ReadInChunks(const std::string& path, const std::function<void(const uint8_t*, size_t)>& take,
                       std::string* error) {
  const int fd = File_OpenForReading(path, error);
  if (fd < 0) return false;
  const bool ok = ReadChunks(fd, error, [&](const uint8_t* p, size_t n) {
    take(p, n);
    return true;
  });
  close(fd);
  return ok;
}

bool File_CanRead(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

namespace {
// A write may take fewer bytes than asked, so it goes on from where the last one stopped. On
// failure errno is left for the caller, and part of the data may already be written.
bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

// A new empty file with a short name of its own in the folder of `path`, so
// that a name as long as the system allows can still be replaced through
// it; its descriptor, or -1 with errno set.
int TemporaryBeside(const std::string& path, std::string* tmp) {
  // The slash is kept: "a/b.txt" gives "a/.tw-XXXXXX" and "b.txt" gives ".tw-XXXXXX". Staying in
  // the same folder keeps the later rename within one file system, without which it would fail.
  const size_t slash = path.rfind('/');
  *tmp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".tw-XXXXXX";
  // Replaces the X's in place, so *tmp holds the real name afterwards.
  return mkostemp(tmp->data(), O_CLOEXEC);
}

}  // namespace

bool File_CanWrite(const std::string& path, bool append, std::string* error) {
  auto fail = [&](int code) {
    if (error) *error = std::strerror(code);
    return false;
  };
  const size_t slash = path.rfind('/');
  // For "a/b.txt" the size is 7 and the slash is at 1, which leaves 5. An empty path or one ending
  // in '/' gives 0 and is refused as a directory.
  const size_t nameLength = slash == std::string::npos ? path.size() : path.size() - slash - 1;
  if (nameLength == 0) return fail(EISDIR);
  if (nameLength > NAME_MAX || path.size() >= PATH_MAX) return fail(ENAMETOOLONG);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    // Only appending opens the existing file for writing; an atomic write replaces the name, which
    // depends on the folder's permissions instead.
    if (append && access(path.c_str(), W_OK) != 0) return fail(errno);
  } else if (errno != ENOENT) {
    return fail(errno);
  }
  // The folder takes a new file: the temporary the write will go through.
  std::string tmp;
  // Creating a file for real also catches what permission bits do not show, such as a read-only
  // file system.
  const int fd = TemporaryBeside(path, &tmp);
  if (fd < 0) return fail(errno);
  close(fd);
  unlink(tmp.c_str());
  return true;
}

bool File_WriteAtomic(const std::string& path, const void* data, size_t size, std::string* error) {
  std::string tmp;
  int fd = TemporaryBeside(path, &tmp);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  bool ok = WriteAll(fd, data, size);
  // The data must reach the disk before the rename, or a system crash could leave the new name on
  // a file with missing contents.
  if (ok && fsync(fd) != 0) ok = false;
  // Kept before close, which may overwrite errno; the later steps replace it only when they are
  // the first to fail.
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  // Until the rename succeeds `path` still has its old contents, so removing the temporary is all
  // the cleanup needed.
  if (!ok) {
    unlink(tmp.c_str());
    if (error) *error = std::strerror(saved);
  }
  return ok;
}

bool File_MakeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // create_directories returns false for a folder that was already there, so the answer comes from
  // looking at the result.
  return std::filesystem::is_directory(path, ec);
}

// Errors are dropped, unlike in Directory_RemoveTree, which also changes permissions on the way
// and reports what stayed.
void File_RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

bool File_IsSymlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Directory_Create(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

std::vector<DirectoryEntry> Directory_List(const std::string& path) {
  std::vector<DirectoryEntry> entries;
  DIR* dir = opendir(path.c_str());
  if (!dir) return entries;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry{name};
    struct stat st;
    const std::string full = path.empty() || path.back() == '/' ? path + name : path + "/" + name;
    // An entry that vanished or cannot be examined is still listed, with both flags false.
    if (lstat(full.c_str(), &st) == 0) {
      entry.plainFile = S_ISREG(st.st_mode);
      entry.ownerWritable = (st.st_mode & S_IWUSR) != 0;
    }
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  return entries;
}

namespace {

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.exists = true;
  info.directory = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  info.ownerWritable = (st.st_mode & S_IWUSR) != 0;
  return info;
}

// Opens the directory `name` inside `at` without following a link, making
// it readable, writable and searchable for its owner first when it is not.
int OpenDirectoryForRemoval(int at, const char* name) {
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Opening needs read permission, so the mode is changed by name first. The mask drops the file
  // type bits and keeps the rest: 0055 becomes 0755.
  if (fd < 0 && errno == EACCES) {
    struct stat st;
    if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        fchmodat(at, name, (st.st_mode & 07777) | S_IRWXU, 0) == 0)
      fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return -1;
  struct stat st;
  // A directory may open for reading and still not let its entries be removed: 0555 opens, but
  // needs to become 0755. A failure here shows up later, when the removals fail.
  if (fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
  return fd;
}

// Removes every entry of the directory open as `fd`, which it closes; goes
// on past a failure so that as much as possible goes.
bool EmptyDirectory(int fd) {
  // The stream takes over the descriptor, and closedir closes it at the end.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  // The names are gathered before anything is removed, because changing a directory while readdir
  // walks it may skip entries.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  const int at = dirfd(dir);
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = OpenDirectoryForRemoval(at, name.c_str());
      // The order matters: the subdirectory must be open to be emptied, and empty to be removed.
      // EmptyDirectory closes `sub` whatever its result, and one descriptor stays open per level
      // of depth.
      if (sub < 0 || !EmptyDirectory(sub) || unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(at, name.c_str(), 0) != 0) {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

}  // namespace

FileInfo File_Info(const std::string& path) {
  struct stat st;
  // Links are followed, so a dangling link comes back as not existing.
  if (path.empty() || stat(path.c_str(), &st) != 0) return {};
  return InfoOf(st);
}

// Writes straight into the file, so unlike File_WriteAtomic a failure part way leaves the bytes
// added so far.
bool File_Append(const std::string& path, const void* data, size_t size, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  bool ok = fd >= 0 && WriteAll(fd, data, size);
  int saved = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok && error) *error = std::strerror(saved);
  return ok;
}

bool File_Remove(const std::string& path) {
  struct stat st;
  // lstat looks at the name itself, so a link to a directory counts as a file and the link is what
  // gets removed.
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(path.c_str()) == 0;
}

namespace {
// Never replaces what `to` names. A file system without the flag gets a hard
// link, which fails on an existing name as well, and the old name removed.
bool RenameAtNoReplace(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE) == 0) return true;
  // These two errors mean the flag or the call is not supported; others, such as EEXIST for a
  // taken name, are final. Hard links are not made for directories, so the fallback moves files
  // only.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (linkat(fromDirectory, from, toDirectory, to, 0) != 0) return false;
  unlinkat(fromDirectory, from, 0);
  return true;
}

// One name inside a directory: not empty, ".", ".." or holding a '/'.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
}  // namespace

bool File_RenameNoReplace(const std::string& from, const std::string& to) {
  return RenameAtNoReplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

bool File_MoveIntoTree(const std::string& name, const std::vector<std::string>& path) {
  // Checked in full before the first folder is made, so a bad part leaves nothing behind.
  if (!IsPlainName(name) || path.empty() || !std::all_of(path.begin(), path.end(), IsPlainName)) return false;
  // Each folder is opened from the one before without following a link, so
  // nothing swapped in meanwhile leads the walk out of the working directory.
  const int top = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return false;
  int folder = top;
  // Stops short of the last part, which is the new name: for {"a", "b", "c"} it enters a, then b,
  // and c is left for the rename. With a single part it does not run, and the rename stays in the
  // working directory.
  for (size_t i = 0; folder >= 0 && i + 1 < path.size(); ++i) {
    mkdirat(folder, path[i].c_str(), 0777);  // whatever is there already is checked next
    const int next = openat(folder, path[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // `top` stays open because the rename still needs it as the source directory.
    if (folder != top) close(folder);
    folder = next;
  }
  const bool moved = folder >= 0 && RenameAtNoReplace(top, name.c_str(), folder, path.back().c_str());
  if (folder >= 0 && folder != top) close(folder);
  close(top);
  return moved;
}

bool Directory_RemoveTree(const std::string& path) {
  if (path.empty()) return false;
  const int fd = OpenDirectoryForRemoval(AT_FDCWD, path.c_str());
  if (fd < 0) return false;
  const bool emptied = EmptyDirectory(fd);
  // EmptyDirectory has closed the descriptor. rmdir is tried even after a failure and itself
  // refuses a directory that still has entries.
  return rmdir(path.c_str()) == 0 && emptied;
}

std::vector<MatchedEntry> Directory_Match(const std::string& directory, const std::string& pattern, bool ignoreCase) {
  std::vector<MatchedEntry> found;
  DIR* dir = opendir(directory.c_str());
  if (!dir) return found;
  const int at = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // Without FNM_PERIOD a leading dot is nothing special, so "*" matches hidden names too.
    if (fnmatch(pattern.c_str(), e->d_name, ignoreCase ? FNM_CASEFOLD : 0) != 0) continue;
    struct stat st;
    if (fstatat(at, e->d_name, &st, 0) != 0) continue;
    FileInfo info = InfoOf(st);
    if (info.directory || info.regular) found.push_back({e->d_name, info});
  }
  closedir(dir);
  // readdir gives no useful order. Names compare byte by byte, even when case was ignored in
  // matching, so "B" comes before "a".
  std::sort(found.begin(), found.end(), [](const MatchedEntry& a, const MatchedEntry& b) { return a.name < b.name; });
  return found;
}

std::optional<std::string> Directory_CreateUnique(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp writes the chosen characters over the X's, which turns `pattern` into the path
  // returned.
  if (!mkdtemp(pattern.data())) return std::nullopt;
  return pattern;
}
