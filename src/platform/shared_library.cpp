/*
 * Opens shared libraries by path, looks up their symbols and records why a call failed. The
 * SharedLibrary pointer is the loader's own handle under another type, so it must be neither
 * dereferenced nor deleted. The error text and number are globals shared by all libraries.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {
std::string g_lastError;
int g_lastErrorNumber = 0;

void SetError(const char* text, int number) {
  g_lastError = text ? text : "";
  g_lastErrorNumber = number;
}
}  // namespace

SharedLibrary* SharedLibrary_Open(const std::string& path) {
  // The loader opens the file blocking: a named pipe by the name would hang
  // the program, so only a regular file is handed to it.
  struct stat st {};
  if (path.find('/') == std::string::npos || ::stat(path.c_str(), &st) != 0) {
    // dlopen would search the system's directories for a name without '/', so such a name is
    // refused.
    const int e = path.find('/') == std::string::npos ? EINVAL : errno;
    SetError(std::strerror(e), e);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    SetError("not a regular file", EINVAL);
    return nullptr;
  }
  // Cleared so that a failure which sets no errno is recorded as 0, not as some older error.
  errno = 0;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const int e = errno;
    SetError(::dlerror(), e);
    return nullptr;
  }
  SetError(nullptr, 0);
  return static_cast<SharedLibrary*>(handle);
}

void* SharedLibrary_Symbol(SharedLibrary* library, const char* name) {
  if (!library || !name) return nullptr;
  ::dlerror();
  void* found = ::dlsym(library, name);
  // A null address alone does not prove an error to dlsym, so dlerror is asked; here a null symbol
  // is refused as well.
  const char* error = ::dlerror();
  if (error || !found) {
    SetError(error ? error : "no such symbol", 0);
    return nullptr;
  }
  return found;
}

void SharedLibrary_Close(SharedLibrary* library) {
  if (library) ::dlclose(library);
}

const std::string& SharedLibrary_LastError() { return g_lastError; }
int SharedLibrary_LastErrorNumber() { return g_lastErrorNumber; }
