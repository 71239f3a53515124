// Libraries loaded while the program runs: opened by path only (never
// searched for), their symbols found by name.
#pragma once
#include <string>

struct SharedLibrary;

// The library at `path`, which must name a regular file; null on failure,
// with SharedLibrary_LastError() saying why.
SharedLibrary* SharedLibrary_Open(const std::string& path);
// The address of `name` in the library, or null.
void* SharedLibrary_Symbol(SharedLibrary* library, const char* name);
void SharedLibrary_Close(SharedLibrary* library);
// Why the last open or lookup failed ("" when it did not).
const std::string& SharedLibrary_LastError();
// The system's error number of the last failed open (0 when it gave none).
int SharedLibrary_LastErrorNumber();
