/*
 * Opens shared libraries with dlopen, and reports a crash that happens while a guarded library
 * function runs. A guard has Install put OnCrash in place once and keeps the function's name in
 * g_running; OnCrash reads that name, writes its message and hands the signal back to the handler
 * that was there before. Failed opens go through Failed, which fills in the reason and one error
 * number shared by all threads; a successful open resets that number to 0.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace dynamic_library_detail {
std::atomic<const char*> g_running{nullptr};
bool g_installed = false;
}  // namespace dynamic_library_detail

namespace {

using dynamic_library_detail::g_installed;
using dynamic_library_detail::g_running;
constexpr int kGuarded[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction g_previous[sizeof(kGuarded) / sizeof(kGuarded[0])];

// Uses bare write calls because it runs inside a signal handler, where stdio and allocation could
// deadlock or touch a broken heap.
void Write(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

// Says which library function crashed, then puts back the handler that was
// there and returns: the faulting instruction runs again and ends the
// process the way it would have without us (a core, or the sanitizer's report).
void OnCrash(int signal, siginfo_t* info, void*) {
  // Taking the name out means a second crash during the report does not print it again.
  const char* what = g_running.exchange(nullptr);
  if (what) {
    char number[16];
    int n = signal, at = int(sizeof(number)) - 1;
    number[at] = '\0';
    // Digits are filled in from the end: signal 11 puts '1' at 14 and 13, so the text starts at
    // number + 13.
    do {
      number[--at] = char('0' + n % 10);
      n /= 10;
    } while (n > 0 && at > 0);
    Write("FATAL ERROR: the external function ");
    Write(what);
    Write(" crashed (signal ");
    Write(number + at);
    Write(")\n");
  }
  for (size_t i = 0; i < sizeof(kGuarded) / sizeof(kGuarded[0]); ++i)
    if (kGuarded[i] == signal) sigaction(signal, &g_previous[i], nullptr);
  // A signal sent by another process has no instruction to run again.
  if (!info || info->si_code <= 0) raise(signal);
}

}  // namespace

void dynamic_library_detail::Install() {
  // A second run would save OnCrash as its own predecessor, and a crash would then repeat without
  // end.
  if (g_installed) return;
  g_installed = true;
  struct sigaction action {};
  action.sa_sigaction = OnCrash;
  // SA_NODEFER leaves the signal unblocked in the handler, so the raise in OnCrash takes effect at
  // once.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof(kGuarded) / sizeof(kGuarded[0]); ++i)
    sigaction(kGuarded[i], &action, &g_previous[i]);
}

namespace {
std::atomic<int> g_lastErrorNumber{0};

void* Failed(std::string* error, const char* why, int number) {
  g_lastErrorNumber.store(number, std::memory_order_relaxed);
  if (error) *error = why;
  return nullptr;
}
}  // namespace

void* DynamicLibrary_Open(const std::string& path, std::string* error, DynamicLibrary_From from) {
  if (from == DynamicLibrary_From::RegularFile) {
    // dlopen would search the library path for a bare name, while stat would look in the working
    // directory.
    if (path.find('/') == std::string::npos) return Failed(error, std::strerror(EINVAL), EINVAL);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      const int e = errno;
      return Failed(error, std::strerror(e), e);
    }
    if (!S_ISREG(st.st_mode)) return Failed(error, "not a regular file", EINVAL);
  }
  // dlopen reports through dlerror and need not set errno, so a stale value is cleared first.
  errno = 0;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const int e = errno;
    const char* why = dlerror();
    return Failed(error, why ? why : "the library did not open", e);
  }
  g_lastErrorNumber.store(0, std::memory_order_relaxed);
  return library;
}

void* DynamicLibrary_Symbol(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return dlsym(library, name);
}

void DynamicLibrary_Close(void* library) {
  if (library) dlclose(library);
}

int DynamicLibrary_LastErrorNumber() { return g_lastErrorNumber.load(std::memory_order_relaxed); }
