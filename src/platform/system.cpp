/*
 * Asks the kernel, the C library and SDL about the machine, and adjusts the heap and the calling
 * thread's priority. The queries turn a failed call into a plain fallback such as false, 0, 1 or
 * 96, so callers need no error path. No state is kept here, so each query reads the system afresh.
 * The address-space guard builds on the probe before it.
 */
#include "platform/system.h"

#include <SDL.h>
#include <ifaddrs.h>
#include <linux/if.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

bool System_KernelVersion(int* major, int* minor) {
  utsname name{};
  // Both numbers must parse: a release of "5.15.0-generic" gives 5 and 15, and the rest is
  // ignored.
  return uname(&name) == 0 && std::sscanf(name.release, "%d.%d", major, minor) == 2;
}

size_t System_StackLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return size_t(limit.rlim_cur);
}

void System_KeepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void System_LimitHeapArenas() {
#ifdef __GLIBC__
  if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 2);
#endif
}

bool System_AddressSpaceFree(size_t bytes) {
  // PROT_NONE with MAP_NORESERVE claims only a range of addresses, so this tests the address-space
  // limit without using memory for the pages.
  void* block = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return false;
  munmap(block, bytes);
  return true;
}

void System_EnsureAddressSpace(size_t bytes) {
  if (System_AddressSpaceFree(bytes)) return;
  // With no handler installed this returns normally, and the caller goes on.
  if (std::new_handler handler = std::get_new_handler()) handler();
}

int System_ProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

bool System_SetThreadNice(int nice) {
  // Niceness is per thread here: the thread id names the main thread alone.
  const auto tid = id_t(syscall(SYS_gettid));
  return setpriority(PRIO_PROCESS, tid, nice) == 0;
}

bool System_NetworkConnected() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool connected = false;
  for (ifaddrs* a = list; a && !connected; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, which must not be read.
    if (!a->ifa_addr) continue;
    const int family = a->ifa_addr->sa_family;
    const unsigned flags = a->ifa_flags;
    connected = (family == AF_INET || family == AF_INET6) && (flags & IFF_UP) && (flags & IFF_RUNNING) &&
                !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return connected;
}

namespace {
int ScreenDpi(bool across) {
  float h = 0, v = 0;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayDPI(0, nullptr, &h, &v) != 0) return 96;
  const float dpi = across ? h : v;
  // The range check comes before the conversion and also turns away NaN; adding 0.5 rounds, so
  // 95.6 gives 96.
  return dpi >= 1.0f && dpi < 100000.0f ? int(dpi + 0.5f) : 96;
}
}  // namespace

int System_ScreenDpiX() { return ScreenDpi(true); }
int System_ScreenDpiY() { return ScreenDpi(false); }
