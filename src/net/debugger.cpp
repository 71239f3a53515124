#include "net/debugger.h"

// The debugger server arrives with the networking subsystem; until then it
// does not exist. The debug window is net/debug_window.cpp.
bool Debug_ServerStarted() { return false; }
void Debug_CollectOutput(const char*) {}
void Debug_StartServer() {}
void Debug_Tick() {}
