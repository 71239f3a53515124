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

// Sets the calling thread's scheduling niceness (-20 .. 19); false when the
// system refuses, as it does for a raise without the privilege.
bool System_SetThreadNice(int nice);
// Whether some network interface other than loopback is up with an address.
bool System_NetworkConnected();
// The screen's logical pixels per inch across and down; 96 when video is
// not up or the display does not say.
int System_ScreenDpiX();
int System_ScreenDpiY();
