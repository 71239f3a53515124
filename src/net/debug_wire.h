// The remote debugger's wire format and the machine-state writers.
//
// Words are unsigned 32-bit little-endian; f32 and f64 are IEEE floats in
// the same byte order; a string is a word with its length counting the NUL,
// then the bytes and the NUL. No address is ever written: code, arrays and
// strings are named by handles from tables of our own (script/vm_debug.h
// for code, the array table below, string handles from the data file's
// string index).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class CObjInstance;
class CVariableList;
struct ScriptValue;
struct ScriptArray;

// The reply being written; a reply is sent whole.
class DebugWriter {
 public:
  void U32(uint32_t v);
  void I32(int32_t v) { U32(uint32_t(v)); }
  // A real as a word: its integer part, negative ones as their two's
  // complement (-1 is 0xFFFFFFFF), out-of-range ones saturated.
  void RealWord(double v);
  void F32(float v);
  void F64(double v);
  void String(std::string_view text);
  // A word with n, the n bytes, then zeros up to a multiple of 4.
  void Block(const uint8_t* bytes, size_t n);
  size_t Position() const { return bytes_.size(); }
  void PatchU32(size_t at, uint32_t v);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  void Clear() { bytes_.clear(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Handles of arrays the debugger has been shown. The table holds a
// reference to each array, so a handle never names freed memory; it lets
// go of them all when the game runs on (and when it reaches its limit).
constexpr size_t kDebugMaxArrayHandles = 65536;
constexpr uint32_t kDebugArrayHandleBase = 0x80000000u;
uint32_t Debug_ArrayHandle(ScriptArray* array);
// Null for a handle the table does not hold.
const ScriptArray* Debug_ArrayAt(uint32_t handle);
void Debug_ReleaseArrays();
// The string table's handle and one string's (its index from a base).
constexpr uint32_t kDebugStringTableHandle = 0x0FFFFFF0u;
constexpr uint32_t kDebugStringHandleBase = 0x01000000u;

// The value's kind word (without the containers' flag bits), then its body.
void Debug_WriteValue(DebugWriter& w, const ScriptValue& v);
// The body alone: a string's text, a real's f64, an array's handle.
void Debug_WriteValueBody(DebugWriter& w, const ScriptValue& v);
// Count (patched), then per variable: id, kind word, body. Null: count 0.
void Debug_WriteVariables(DebugWriter& w, const CVariableList* list);
void Debug_WriteInstance(DebugWriter& w, CObjInstance* instance);
// The running frame (or 0xFFFFFFFF), globals, the collected output, and the
// six container sections.
void Debug_WriteState(DebugWriter& w);
void Debug_WriteLists(DebugWriter& w);
void Debug_WriteStacks(DebugWriter& w);
void Debug_WriteMaps(DebugWriter& w);
void Debug_WriteQueues(DebugWriter& w);
void Debug_WritePriorities(DebugWriter& w);
void Debug_WriteGrids(DebugWriter& w);

// The game-data message (header, version, code, objects, scripts, names).
void Debug_WriteGameData(DebugWriter& w);
void Debug_WriteGameCode(DebugWriter& w);
void Debug_WriteObjects(DebugWriter& w);
void Debug_WriteScripts(DebugWriter& w);
void Debug_WriteNames(DebugWriter& w);

// Console text collected for the debugger: written as a string and emptied.
void Debug_FlushOutput(DebugWriter& w);
