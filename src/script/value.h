// The script language's one value type (real, string or array), the
// reference-counted arrays behind it, and the small text routines every
// string operation uses.
//
// Ownership: copying a string shares its text block (the block counts its
// holders; a writer that changes a text in place first takes a block of its
// own, MemoryManager::Own), and copying an array shares it by reference
// count. An array has at most one owner value, which writes into it in place
// even while it is shared; any other holder that writes gets a private copy.
#pragma once
#include <cstddef>
#include <cstdint>

class ValueStream;
struct ScriptArray;

// The low 24 bits of the kind word; the high bits carry the flags that the
// data-structure containers put on reals they hold.
constexpr uint32_t kValueKindMask = 0x00FFFFFFu;
constexpr uint32_t kKindReal = 0;
constexpr uint32_t kKindString = 1;
constexpr uint32_t kKindArray = 2;

// A flat element index is row * kArrayRowStride + column.
constexpr int32_t kArrayRowStride = 32000;

struct ScriptValue {
  uint32_t kind = kKindReal;
  // One payload per kind. A string with a null text is the empty string; an
  // array value always has its array (except inside SetElement).
  union {
    double real = 0.0;
    char* text;
    ScriptArray* array;
  };

  uint32_t Kind() const { return kind & kValueKindMask; }
  bool IsReal() const { return Kind() == kKindReal; }
  bool IsString() const { return Kind() == kKindString; }
  bool IsArray() const { return Kind() == kKindArray; }
  // The number of a real (flags allowed); 0 for every other kind, since the
  // payload is shared with the pointers.
  double Real() const { return IsReal() ? real : 0.0; }
  // The text of a string, never null; "" for every other kind.
  const char* Text() const { return IsString() && text ? text : ""; }

  static ScriptValue FromReal(double r) {
    ScriptValue v;
    v.real = r;
    return v;
  }
};
static_assert(sizeof(ScriptValue) == 16, "values are packed into rows, stacks and save records");

struct ScriptArrayRow {
  int32_t length;    // visible elements: highest written column + 1
  int32_t capacity;  // elements allocated; slots past length are real 0
  ScriptValue* elements;
};

struct ScriptArray {
  int32_t refCount;
  ScriptArrayRow* rows;
  ScriptValue* owner;  // compared only, never dereferenced
  int32_t rowCount;
  int32_t rowCapacity;
};

// The last bad element access, worded into a message by the machine. Whoever
// reads it clears it before the access it checks, so an access that goes
// through leaves it as it is.
struct ArrayIndexErrorRecord {
  uint8_t error;
  int32_t row;
  int32_t column;
  int32_t rowCount;   // 0 when the value was not an array
  int32_t rowLength;  // -1 when the row does not exist
};
extern ArrayIndexErrorRecord ArrayIndexError;

// Growable text of compiled code.
struct StringBuilder {
  char* data = nullptr;
  int32_t capacity = 0;
  int32_t used = 0;  // text length without the terminator
};

// Arrays nest at most this deep in saved values and in the text form, so
// neither can recurse without bound (an array may even hold itself).
constexpr int kMaxValueNesting = 64;

// Releases what the value holds. A string stays a string (empty); an array
// value becomes real 0. Most values are reals: only the kind is tested in
// line, the release of a block is out of line (ScriptValue_FreeHeld).
[[gnu::noinline]] void ScriptValue_FreeHeld(ScriptValue* value);
inline void ScriptValue_Free(ScriptValue* value) {
  if (!value->IsReal()) ScriptValue_FreeHeld(value);
}
// Strings and arrays are shared. Whatever the destination held is released
// after the copy is made, so the source may live inside it. A real over a
// real is copied in line, flags and all.
[[gnu::noinline]] void ScriptValue_CopyHeld(ScriptValue* destination, const ScriptValue* source);
inline void ScriptValue_Copy(ScriptValue* destination, const ScriptValue* source) {
  if (!source->IsReal() || !destination->IsReal()) return ScriptValue_CopyHeld(destination, source);
  destination->kind = source->kind;
  destination->real = source->real;
}
// As Copy, but an array is cloned and owned by the destination.
void ScriptValue_DeepCopy(ScriptValue* destination, const ScriptValue* source);
// Makes the value a string holding a copy of text (null: the empty string).
void ScriptValue_SetText(ScriptValue* value, const char* text);
// As SetText, of the `bytes` bytes at text (no NUL among them), which may lie
// inside the value's own text; `ascii` 1 when they are known all ASCII.
void ScriptValue_SetBytes(ScriptValue* value, const char* text, size_t bytes, int ascii = -1);
// Appends `bytes` bytes of text (no NUL among them; they may lie inside the
// value's own text) to a string value in its own block, grown geometrically,
// so a run of appends costs time linear in the final length. A text all
// ASCII stays known to be while what is appended is ASCII. A whole longer
// than kMaxTextLength is fatal, as a join's is.
void ScriptValue_AppendBytes(ScriptValue* value, const char* text, size_t bytes);
// The same for a whole text (null: nothing), whose block, when it knows its
// length and ASCII flag, is not measured again.
void ScriptValue_Append(ScriptValue* value, const char* text);

// One more holding of a string value's text: the same block, or a copy
// when it cannot be shared. Null stays null.
char* ScriptText_Hold(char* text);

ScriptArray* ScriptArray_Create(ScriptValue* owner);
// Rows and elements copied; nested arrays shared. Null gives null.
ScriptArray* ScriptArray_Clone(const ScriptArray* array, ScriptValue* newOwner);

// Index -1 is the whole value. A bad index fills ArrayIndexError, sets the
// destination to real 0 and returns false. Reading an ownerless array makes
// the source its owner.
bool ScriptValue_GetElement(ScriptValue* destination, ScriptValue* source, int32_t index);
// Writes grow the array to the index; a non-owner writing into a shared
// array gets a private copy first. A negative row or column writes nothing,
// fills ArrayIndexError and returns false.
bool ScriptValue_SetElement(ScriptValue* destination, ScriptValue* source, int32_t index);

// Makes room for element (row, column) of an array written in place: rows up
// to row + 1, the row's length up to column + 1, allocations growing
// geometrically; new elements are real 0. Row and column are valid indices.
void ScriptArray_Reserve(ScriptArray* array, int32_t row, int32_t column);

// Appends the text form of the value at *cursor, growing *buffer (an engine
// block of *capacity bytes) as needed; *cursor ends on the terminator. False,
// with the text made so far kept, when the whole would pass kMaxTextLength.
bool ScriptValue_AppendText(char** cursor, char** buffer, int32_t* capacity, const ScriptValue* value);
bool TextBuffer_Append(char** cursor, char** buffer, int32_t* capacity, const char* text);
// A real's text form (as above) written at `out`; its length.
constexpr size_t kRealTextBytes = 400;
size_t ScriptValue_RealText(double r, char (&out)[kRealTextBytes]);

// The binary form. Save returns false when the buffer refused a write or an
// array nested deeper than kMaxValueNesting had to be written as real 0.
bool ScriptValue_Save(const ScriptValue* value, ValueStream* buffer);
// Releases what the value held, then reads a value. The bytes are untrusted:
// on any fault (short data, unterminated text, bad count, too deep) the
// result is false and the value is real 0, with nothing leaked.
bool ScriptValue_Load(ScriptValue* value, ValueStream* buffer);

// UTF-8 of at most three bytes per character, without validation; a NUL
// inside a sequence ends it there, so decoding never runs past a terminator.
int UTF8_DecodeChar(const char** cursor);
void UTF8_EncodeChar(char** cursor, int codePoint);
int UTF8_Length(const char* text);
// 0 when the first n characters match, else the difference of the code
// points at the first mismatch (an ended text counts as 0).
int UTF8_CompareN(const char* a, const char* b, int n);

StringBuilder* StringBuilder_Append(StringBuilder* builder, const char* text);

void* CodeMem_Alloc(uint32_t size);
void CodeMem_Free(void* pointer);
