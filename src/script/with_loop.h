// The with-statement's walk over the instances it visits: compiled game code runs its loop on it, and the machine
// keeps one on its stack as a with-environment.
#pragma once
#include <cstdint>
#include <vector>

class CObjInstance;

struct WithLoop {
  CObjInstance* self;
  CObjInstance* other;
  CObjInstance** array;  // null, then the instances still to visit; null when none
  union {
    CObjInstance** cursor;  // past the next of the array's instances to visit
    CObjInstance* waiting;  // without an array: the one instance still to visit, if any (the machine's with of two)
  };
};
// Instances of the target to visit: 0 none, -1 a target a with cannot take.
int WithLoop_Begin(WithLoop* loop, CObjInstance** self, CObjInstance** other, int32_t target);
bool WithLoop_Next(WithLoop* loop, CObjInstance** self);
void WithLoop_End(WithLoop* loop, CObjInstance** self, CObjInstance** other);
// An engine block of the instances but the last, null first, so that a backwards walk ends.
CObjInstance** WithLoop_Array(const std::vector<CObjInstance*>& list);
