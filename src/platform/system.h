// Facts about the system the program runs on.
#pragma once
#include <cstddef>

// The running kernel's version as major and minor numbers; false when it
// cannot be read.
bool System_KernelVersion(int* major, int* minor);
// The stack size the process may grow to, in bytes; 0 when unlimited or
// unknown.
size_t System_StackLimit();

// Memory freed stays with the process up to the bounds the heap itself
// settles at after freeing a large block (blocks below 32 MB come from the
// heap; up to 64 MB of free top is kept), rather than starting low and going
// back to the system at each large free: a program that builds and frees
// the same large arrays again and again then does not fault their pages in
// every time.
void System_KeepFreedMemory();

// Caps the heap's per-thread arenas at two (unless MALLOC_ARENA_MAX says
// otherwise). Each arena reserves 64 MB of address space, and the drivers'
// threads each take one: under a limit on address space that alone passes a
// gigabyte. Call before any thread starts.
void System_LimitHeapArenas();
// Whether `bytes` of address space can still be reserved (they are given
// back at once).
bool System_AddressSpaceFree(size_t bytes);
// For calls into libraries that crash instead of failing when memory runs
// out (the software OpenGL driver): when `bytes` cannot be reserved, memory
// has run out here, and the installed new-handler runs (the engine's, which
// ends the game with "Out of Memory!").
void System_EnsureAddressSpace(size_t bytes);
// The processors online; at least 1.
int System_ProcessorCount();

// Sets the calling thread's scheduling niceness (-20 .. 19); false when the
// system refuses, as it does for a raise without the privilege.
bool System_SetThreadNice(int nice);
// Whether some network interface other than loopback is up with an address.
bool System_NetworkConnected();
// The screen's logical pixels per inch across and down; 96 when video is
// not up or the display does not say.
int System_ScreenDpiX();
int System_ScreenDpiY();
