// Shared libraries opened at run time, and a guard that names the library
// function running when the process crashes.
#pragma once
#include <atomic>
#include <string>

// Where a library may come from.
enum class DynamicLibrary_From {
  // A full path, or a bare name the system looks up on its library path.
  PathOrSystem,
  // Only a path (never searched for) naming a regular file: the loader opens
  // the file blocking, and a named pipe by the name would hang the program.
  RegularFile,
};

// Opens the library at `path`; null, with the reason in *error, when it does
// not open.
void* DynamicLibrary_Open(const std::string& path, std::string* error,
                          DynamicLibrary_From from = DynamicLibrary_From::PathOrSystem);
// The address `name` is exported at, or null.
void* DynamicLibrary_Symbol(void* library, const char* name);
void DynamicLibrary_Close(void* library);
// The system's error number of the last failed open on any thread (0 when it
// gave none, or the last open succeeded).
int DynamicLibrary_LastErrorNumber();

// While a guard lives, a crash (a bad access, an illegal instruction, a
// division fault) first writes "the external function `what` crashed" with
// the signal to stderr, then ends the process as the crash would have. `what`
// must outlive the guard. Guards do not nest.
namespace dynamic_library_detail {
extern std::atomic<const char*> g_running;
extern bool g_installed;
void Install();
}  // namespace dynamic_library_detail

// Inline, as it wraps every library call. Only a signal on this thread reads
// the name, so ordering against the compiler alone is enough.
class DynamicLibrary_CrashGuard {
 public:
  explicit DynamicLibrary_CrashGuard(const char* what) {
    using namespace dynamic_library_detail;
    if (!g_installed) [[unlikely]]
      Install();
    g_running.store(what, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~DynamicLibrary_CrashGuard() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    dynamic_library_detail::g_running.store(nullptr, std::memory_order_relaxed);
  }
  DynamicLibrary_CrashGuard(const DynamicLibrary_CrashGuard&) = delete;
  DynamicLibrary_CrashGuard& operator=(const DynamicLibrary_CrashGuard&) = delete;
};
