#include "script/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "script/common_strings.h"
#include "script/convert.h"
#include "script/memory_manager.h"
#include "script/errors.h"
#include "script/text_index.h"
#include "script/value_stream.h"

ArrayIndexErrorRecord ArrayIndexError = {};

namespace {

// A column stays below the stride; the highest row is the one a positive
// int32 index can reach.
constexpr int32_t kMaxColumns = kArrayRowStride;
constexpr int32_t kMaxRows = INT32_MAX / kArrayRowStride + 1;

// Blocks carry 31-bit sizes; a text that cannot fit one is as fatal as an
// exhausted heap.
uint32_t BlockBytes(size_t n) {
  if (n > 0x7FFFFFFFu) MemoryManager::OutOfMemory();
  return uint32_t(n);
}

char* NewText(const char* text, size_t n) {
  auto* block = static_cast<char*>(MemoryManager::Allocate(BlockBytes(n), __FILE__, __LINE__, false));
  std::memcpy(block, text, n);
  return block;
}

// The text as one more holder of its block, or (a block whose count is full,
// or a text outside the allocator's blocks) as a copy that knows what the
// source knows.
char* SharedText(char* text) {
  if (MemoryManager::Share(text)) return text;
  const TextSource from = Text_Source(text);
  char* copy = NewText(text, from.bytes + 1);
  Text_Inherit(copy, from);
  return copy;
}

// True when the value's own block can take `n` bytes in place: it is the
// value's alone and large enough.
bool Writable(const ScriptValue* value, size_t n) {
  return value->IsString() && value->text && !MemoryManager::IsShared(value->text) &&
         MemoryManager::BlockSize(value->text) >= n;
}

bool PointsInto(const void* p, const void* block, size_t bytes) {
  if (!block) return false;
  auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(block);
  return a >= b && a - b < bytes;
}

// Drops one holder's reference. Arrays whose count reaches 0 are destroyed
// from a work list rather than by recursion: run-time nesting has no bound.
void ReleaseArray(ScriptArray* array, const ScriptValue* holder) {
  if (array->owner == holder) array->owner = nullptr;
  if (--array->refCount > 0) return;
  std::vector<ScriptArray*> dead;
  for (ScriptArray* a = array; a;) {
    for (int32_t r = 0; r < a->rowCount; ++r) {
      ScriptArrayRow& row = a->rows[r];
      for (int32_t c = 0; c < row.length; ++c) {
        ScriptValue& e = row.elements[c];
        if (e.IsString()) {
          MemoryManager::Release(e.text);
        } else if (e.IsArray() && e.array) {
          ScriptArray* child = e.array;
          if (child->owner == &e) child->owner = nullptr;
          if (--child->refCount <= 0) dead.push_back(child);
        }
      }
      MemoryManager::Release(row.elements);
    }
    MemoryManager::Release(a->rows);
    MemoryManager::Release(a);
    if (dead.empty()) break;
    a = dead.back();
    dead.pop_back();
  }
}

// Releases what `old` (the former contents of the value at `at`) held.
void ReleaseHolding(const ScriptValue& old, const ScriptValue* at) {
  if (old.IsString()) {
    MemoryManager::Release(old.text);
  } else if (old.IsArray() && old.array) {
    ReleaseArray(old.array, at);
  }
}

// Puts new contents in place first and releases the old ones afterwards, so
// a source that lives inside the destination's old contents stays valid
// while it is copied.
void Install(ScriptValue* destination, const ScriptValue& fresh) {
  ScriptValue old = *destination;
  *destination = fresh;
  ReleaseHolding(old, destination);
}

// The text of one character: the pinned block every holder of it shares.
void SetPinned(ScriptValue* value, char* block) {
  if (value->IsString() && value->text == block) return;
  ScriptValue fresh;
  fresh.kind = kKindString;
  fresh.text = block;
  Install(value, fresh);
}

void CopyValue(ScriptValue* destination, const ScriptValue* source, bool deep) {
  if (destination == source) return;
  ScriptValue fresh;
  fresh.kind = source->kind;
  switch (source->Kind()) {
    case kKindString:
      if (source->text) {
        if (destination->IsString() && destination->text == source->text) {
          destination->kind = source->kind;
          return;
        }
        fresh.text = SharedText(source->text);
      } else {
        fresh.text = nullptr;
      }
      break;
    case kKindArray:
      if (deep) {
        fresh.array = ScriptArray_Clone(source->array, destination);
      } else {
        fresh.array = source->array;
        if (fresh.array) ++fresh.array->refCount;
      }
      break;
    default:
      fresh.real = source->real;  // a real, or a kind with no payload
      break;
  }
  Install(destination, fresh);
}

// Element blocks move when they grow; a nested array owned by a moved
// element follows it, so ownership is not lost to a stale address. A row's
// first block holds at least `first` elements.
void GrowRow(ScriptArrayRow* row, int32_t length, int32_t first) {
  if (length <= row->length) return;
  if (length > row->capacity) {
    int32_t capacity = row->capacity * 2 < length ? length : row->capacity * 2;
    if (row->capacity == 0 && capacity < first) capacity = first;
    if (capacity > kMaxColumns) capacity = length > kMaxColumns ? length : kMaxColumns;
    auto oldAddress = reinterpret_cast<uintptr_t>(row->elements);
    MemoryManager::ResizeField(row->elements, uint32_t(capacity) * sizeof(ScriptValue), __FILE__, __LINE__);
    if (reinterpret_cast<uintptr_t>(row->elements) != oldAddress) {
      for (int32_t c = 0; c < row->length; ++c) {
        ScriptValue& e = row->elements[c];
        if (e.IsArray() && e.array &&
            reinterpret_cast<uintptr_t>(e.array->owner) == oldAddress + uintptr_t(c) * sizeof(ScriptValue))
          e.array->owner = &e;
      }
    }
    row->capacity = capacity;
  }
  row->length = length;  // slots past the old length are still real 0
}

void GrowRows(ScriptArray* array, int32_t count) {
  if (count <= array->rowCount) return;
  if (count > array->rowCapacity) {
    int32_t capacity = array->rowCapacity * 2 < count ? count : array->rowCapacity * 2;
    if (capacity > kMaxRows) capacity = count > kMaxRows ? count : kMaxRows;
    MemoryManager::ResizeField(array->rows, uint32_t(capacity) * sizeof(ScriptArrayRow), __FILE__, __LINE__);
    array->rowCapacity = capacity;
  }
  array->rowCount = count;
}

// The rows of an array mostly have one length: a row starts as long as the
// one before it, so each row of a 2-D array filled in order is allocated once.
void GrowRowOf(ScriptArray* array, int32_t row, int32_t length) {
  GrowRow(&array->rows[row], length, row > 0 ? array->rows[row - 1].length : 0);
}

void SetIndexError(int32_t row, int32_t column, const ScriptArray* array) {
  ArrayIndexError.error = 1;
  ArrayIndexError.row = row;
  ArrayIndexError.column = column;
  ArrayIndexError.rowCount = array->rowCount;
  ArrayIndexError.rowLength = (row >= 0 && row < array->rowCount) ? array->rows[row].length : -1;
}

}  // namespace

void ScriptValue_FreeHeld(ScriptValue* value) {
  switch (value->Kind()) {
    case kKindString: {
      // Cleared first, so that the release ends the call (no frame).
      char* text = value->text;
      value->text = nullptr;
      MemoryManager::Release(text);
      break;
    }
    case kKindArray: {
      ScriptArray* array = value->array;
      value->kind = kKindReal;
      value->real = 0.0;
      if (array) ReleaseArray(array, value);
      break;
    }
    default:
      break;
  }
}

void ScriptValue_CopyHeld(ScriptValue* destination, const ScriptValue* source) {
  // A string over a real or a string: one more holding, one less.
  if (source->kind == kKindString && source->text && destination->kind <= kKindString &&
      MemoryManager::Share(source->text)) {
    char* old = destination->kind == kKindString ? destination->text : nullptr;
    destination->kind = kKindString;
    destination->text = source->text;
    MemoryManager::Release(old);
    return;
  }
  CopyValue(destination, source, false);
}

void ScriptValue_DeepCopy(ScriptValue* destination, const ScriptValue* source) {
  CopyValue(destination, source, true);
}

void ScriptValue_SetText(ScriptValue* value, const char* text) {
  ScriptValue fresh;
  fresh.kind = kKindString;
  fresh.text = nullptr;
  if (text) {
    size_t n = std::strlen(text) + 1;
    if (n <= 4)
      if (char* pinned = Text_PinnedChar(text, n - 1)) return SetPinned(value, pinned);
    if (Writable(value, n)) {
      std::memmove(value->text, text, n);
      Text_CopyFacts(value->text, text, n - 1);
      value->kind = kKindString;
      return;
    }
    fresh.text = NewText(text, n);
    Text_CopyFacts(fresh.text, text, n - 1);
  }
  Install(value, fresh);
}

void ScriptValue_SetBytes(ScriptValue* value, const char* text, size_t bytes, int asciiKnown) {
  if (bytes == 0) return ScriptValue_SetText(value, nullptr);
  if (bytes <= 3)
    if (char* pinned = Text_PinnedChar(text, bytes)) return SetPinned(value, pinned);
  // Results are mostly short pieces: what they are is learnt as they are made.
  const bool ascii = asciiKnown == 1 || Text_IsAscii(text, bytes);
  if (Writable(value, bytes + 1)) {
    std::memmove(value->text, text, bytes);
    value->text[bytes] = '\0';
    Text_Know(value->text, bytes, ascii);
    value->kind = kKindString;
    return;
  }
  ScriptValue fresh;
  fresh.kind = kKindString;
  fresh.text = static_cast<char*>(MemoryManager::Allocate(BlockBytes(bytes + 1), __FILE__, __LINE__, false));
  std::memcpy(fresh.text, text, bytes);
  fresh.text[bytes] = '\0';
  // The block was made for the bytes (a text too long for the hint stays unknown).
  if (bytes < MemoryManager::kHintLengthMask) Text_KnowFitting(MemoryManager::Header(fresh.text), bytes, ascii);
  Install(value, fresh);
}

namespace {

// `ascii`: 1 when the appended bytes are known all ASCII, 0 known not, -1
// unknown (looked at here).
[[gnu::noinline]] void AppendToShared(ScriptValue* value, const char* text, size_t bytes, int ascii) {
  char* shared = value->text;
  // An empty text (a constant "", mostly) has nothing to measure.
  const TextFacts facts = *shared ? Text_Facts(shared) : TextFacts{};
  const size_t need = facts.bytes + bytes + 1;
  if (need > kMaxTextLength + 1) MemoryManager::OutOfMemory();
  // Room for the appends that mostly follow.
  size_t room = need * 2 < 16 ? 16 : need * 2;
  if (room > kMaxTextLength + 1) room = kMaxTextLength + 1;
  auto* block = static_cast<char*>(MemoryManager::Allocate(uint32_t(room), __FILE__, __LINE__, false));
  // Mostly a first character onto "": no copy calls for that.
  if (facts.bytes != 0) std::memcpy(block, shared, facts.bytes);
  if (bytes == 1) block[facts.bytes] = *text;
  else Text_CopyBytes(block + facts.bytes, text, bytes);
  block[need - 1] = '\0';
  Text_KnowFitting(MemoryManager::Header(block), need - 1,
                   facts.ascii && (ascii < 0 ? Text_IsAscii(text, bytes) : ascii == 1));
  value->kind = kKindString;
  value->text = block;
  MemoryManager::Release(shared);
}

// The same for one ASCII character onto the empty text, the start of most
// texts built a character at a time, with nothing to measure or size.
[[gnu::noinline]] void StartWithAsciiChar(ScriptValue* value, char c) {
  char* shared = value->text;
  auto* block = static_cast<char*>(MemoryManager::Allocate(16, __FILE__, __LINE__, false));
  block[0] = c;
  block[1] = '\0';
  Text_KnowFitting(MemoryManager::Header(block), 1, true);
  value->kind = kKindString;
  value->text = block;
  MemoryManager::Release(shared);
}

// An append the value's block cannot take in place.
[[gnu::noinline]] void AppendElsewhere(ScriptValue* value, const char* text, size_t bytes, int asciiAppended) {
  // A shared block stays as the other holders see it (the appended text may
  // lie in it: it lives on with them); the whole is made in a new block.
  if (MemoryManager::IsShared(value->text)) return AppendToShared(value, text, bytes, asciiAppended);
  char* block = value->text;
  size_t length = 0, capacity = 0;
  // An empty text is all ASCII.
  bool ascii = true;
  if (block) {
    capacity = MemoryManager::BlockSize(block);
    const TextFacts facts = Text_Facts(block);
    length = facts.bytes;
    ascii = facts.ascii;
  }
  const size_t need = length + bytes + 1;
  if (need > kMaxTextLength + 1) MemoryManager::OutOfMemory();
  if (need > capacity) {
    const bool inside = PointsInto(text, block, capacity);
    const size_t offset = inside ? size_t(text - block) : 0;
    // Doubling keeps a run of appends linear in the final length.
    size_t grown = capacity * 2;
    if (grown < need) grown = need;
    if (grown < 16) grown = 16;
    if (grown > kMaxTextLength + 1) grown = kMaxTextLength + 1;
    block = static_cast<char*>(MemoryManager::Resize(block, uint32_t(grown), __FILE__, __LINE__));
    value->text = block;
    if (inside) text = block + offset;
  }
  if (ascii) ascii = asciiAppended < 0 ? Text_IsAscii(text, bytes) : asciiAppended == 1;
  std::memmove(block + length, text, bytes);
  block[length + bytes] = '\0';
  value->kind = kKindString;
  Text_Know(block, length + bytes, ascii);
}

// The one append (`bytes` > 0), its block's header read once: onto the
// value's own block in place when it knows its text and has room (the bytes,
// being a text, cannot overlap the room after it); elsewhere otherwise.
[[gnu::noinline]] void AppendKnowing(ScriptValue* value, const char* text, size_t bytes, int asciiAppended) {
  if (auto* h = const_cast<MemBlockHeader*>(Text_KnownHeader(value->text))) {
    const size_t length = Text_KnownLength(h);
    const size_t need = length + bytes + 1;
    char* block = value->text;
    // A small block grows within the room its size class gave it.
    if (h->holders == 0 && (h->textFlags & MemoryManager::kTextAsciiKnown) && need <= kMaxTextLength + 1 &&
        (need <= (h->size & MemoryManager::kSizeMask) || MemoryManager::GrowInPlace(block, uint32_t(need)))) {
      Text_CopyBytes(block + length, text, bytes);
      block[need - 1] = '\0';
      const bool ascii = (h->textFlags & MemoryManager::kTextAscii) &&
                         (asciiAppended < 0 ? Text_IsAscii(text, bytes) : asciiAppended == 1);
      Text_KnowFitting(h, need - 1, ascii);
      value->kind = kKindString;
      return;
    }
  } else if (value->text && !*value->text) {
    // The empty text (mostly a shared constant) takes a new block at once.
    return AppendToShared(value, text, bytes, asciiAppended);
  }
  AppendElsewhere(value, text, bytes, asciiAppended);
}

// The same with no call but the last: one byte of a known kind onto a block
// with room, the usual append in a loop, while the thread has a number in
// hand; anything else goes on to AppendKnowing.
[[gnu::always_inline]] inline void AppendTo(ScriptValue* value, const char* text, size_t bytes, int asciiAppended) {
  if (bytes != 1 || asciiAppended < 0) return AppendKnowing(value, text, bytes, asciiAppended);
  auto* h = const_cast<MemBlockHeader*>(Text_KnownHeader(value->text));
  // The empty text (mostly a shared constant, as a text built in a loop
  // starts) takes a new block at once.
  if (!h && value->text && !*value->text)
    return asciiAppended == 1 ? StartWithAsciiChar(value, *text) : AppendToShared(value, text, bytes, asciiAppended);
  if (!h || h->holders != 0 || !(h->textFlags & MemoryManager::kTextAsciiKnown) ||
      text_detail::t_nextId == text_detail::t_idEnd)
    return AppendKnowing(value, text, bytes, asciiAppended);
  const size_t length = Text_KnownLength(h);
  if (length + 2 > (h->size & MemoryManager::kSizeMask) || length + 2 > kMaxTextLength + 1)
    return AppendKnowing(value, text, bytes, asciiAppended);
  // The text stays what it was, one byte longer, under the number checked above to be in hand: the
  // length fits the hint with room (it is at most the longest text).
  h->textId = text_detail::t_nextId++;
  h->textHash = 0;
  h->textFlags &= asciiAppended == 1 ? MemoryManager::kTextAsciiKnown | MemoryManager::kTextAscii
                                     : MemoryManager::kTextAsciiKnown;
  ++h->lengthHint;
  value->text[length] = *text;
  value->text[length + 1] = '\0';
  value->kind = kKindString;
}

}  // namespace

void ScriptValue_AppendBytes(ScriptValue* value, const char* text, size_t bytes) {
  if (bytes != 0) AppendTo(value, text, bytes, -1);
}

namespace {
// The append of a text whose block knows nothing of it, measured here alone
// (asking its block would take a slot of the position table).
[[gnu::noinline]] void AppendMeasured(ScriptValue* value, const char* text) {
  if (*text && !text[1]) return AppendTo(value, text, 1, uint8_t(*text) < 0x80);
  if (const size_t bytes = std::strlen(text)) AppendKnowing(value, text, bytes, -1);
}
}  // namespace

namespace {
// Apart, so that the other appends keep no registers for it.
[[gnu::noinline]] void AppendAsciiChar(ScriptValue* value, const char* text) { AppendTo(value, text, 1, 1); }
}  // namespace

void ScriptValue_Append(ScriptValue* value, const char* text) {
  if (!text) return;
  // One ASCII character, the usual append in a loop, tells what it is by
  // its first two bytes: no look at its block.
  if (uint8_t(*text) - 1u < 0x7Fu && !text[1]) return AppendAsciiChar(value, text);
  // A text whose block knows it is not measured again.
  TextFacts facts;
  if (!Text_KnownFacts(text, &facts)) return AppendMeasured(value, text);
  if (facts.bytes != 0) AppendTo(value, text, facts.bytes, facts.ascii ? 1 : 0);
}

char* ScriptText_Hold(char* text) { return text ? SharedText(text) : nullptr; }

ScriptArray* ScriptArray_Create(ScriptValue* owner) {
  auto* array = static_cast<ScriptArray*>(TW_ALLOC(sizeof(ScriptArray), true));
  array->refCount = 1;
  array->owner = owner;
  // Row 0 always lies there, empty until written: the machine reads it with no test of the row count.
  array->rows = static_cast<ScriptArrayRow*>(TW_ALLOC(sizeof(ScriptArrayRow), true));
  array->rowCapacity = 1;
  return array;
}

ScriptArray* ScriptArray_Clone(const ScriptArray* array, ScriptValue* newOwner) {
  if (!array) return nullptr;
  ScriptArray* clone = ScriptArray_Create(newOwner);
  GrowRows(clone, array->rowCount);
  for (int32_t r = 0; r < array->rowCount; ++r) {
    const ScriptArrayRow& from = array->rows[r];
    if (from.length <= 0) continue;
    ScriptArrayRow& to = clone->rows[r];
    to.elements = static_cast<ScriptValue*>(TW_ALLOC(uint32_t(from.length) * sizeof(ScriptValue), true));
    to.length = to.capacity = from.length;
    for (int32_t c = 0; c < from.length; ++c) ScriptValue_Copy(&to.elements[c], &from.elements[c]);
  }
  return clone;
}

namespace {
// Kept out of line so the reads of plain values stay short.
[[gnu::noinline, gnu::cold]] void ReportNotAnArray() {
  Error_ReportRuntime(ErrorSeverity::kFatal, "trying to index variable that is not an array");
}
}  // namespace

bool ScriptValue_GetElement(ScriptValue* destination, ScriptValue* source, int32_t index) {
  if (!source->IsArray() || !source->array) {
    if (index != -1) [[unlikely]] ReportNotAnArray();
    ScriptValue_Copy(destination, source);
    return true;
  }
  ScriptArray* array = source->array;
  if (!array->owner) array->owner = source;
  if (index == -1) {
    ScriptValue_Copy(destination, source);
    return true;
  }
  int32_t row = index / kArrayRowStride, column = index % kArrayRowStride;
  if (row >= 0 && row < array->rowCount && column >= 0 && column < array->rows[row].length) {
    ScriptValue_Copy(destination, &array->rows[row].elements[column]);
    return true;
  }
  SetIndexError(row, column, array);
  Install(destination, ScriptValue{});
  return false;
}

bool ScriptValue_SetElement(ScriptValue* destination, ScriptValue* source, int32_t index) {
  if (index == -1) {
    if (destination->IsArray() && source->IsArray() && source->array && !source->array->owner)
      source->array->owner = source;
    ScriptValue_Copy(destination, source);
    return true;
  }

  // The source may be the destination itself, or an element of the row that
  // is about to move; then a copy of it is written instead.
  ScriptValue held;
  const ScriptValue* from = source;
  if (source == destination) {
    ScriptValue_Copy(&held, source);
    from = &held;
  }

  if (!destination->IsArray()) {
    ScriptValue_Free(destination);
    destination->kind = kKindArray;
    destination->array = nullptr;
  }
  ScriptArray* array = destination->array;
  if (!array) {
    array = destination->array = ScriptArray_Create(destination);
  } else if (array->owner != destination && array->refCount != 1) {
    ScriptArray* clone = ScriptArray_Clone(array, destination);
    --array->refCount;  // others still hold it, so it stays alive
    array = destination->array = clone;
  }
  if (!array->owner) array->owner = destination;

  int32_t row = index / kArrayRowStride, column = index % kArrayRowStride;
  bool written = false;
  if (row >= array->rowCount) GrowRows(array, row + 1);
  if (row < 0 || column < 0) {
    SetIndexError(row, column, array);
  } else {
    ScriptArrayRow& r = array->rows[row];
    if (column >= r.capacity && from != &held &&
        PointsInto(from, r.elements, size_t(r.capacity) * sizeof(ScriptValue))) {
      ScriptValue_Copy(&held, from);
      from = &held;
    }
    GrowRowOf(array, row, column + 1);
    ScriptValue_Copy(&r.elements[column], from);
    written = true;
  }
  ScriptValue_Free(&held);
  return written;
}

void ScriptArray_Reserve(ScriptArray* array, int32_t row, int32_t column) {
  GrowRows(array, row + 1);
  GrowRowOf(array, row, column + 1);
}

bool TextBuffer_Append(char** cursor, char** buffer, int32_t* capacity, const char* text) {
  if (!text) text = "";
  int64_t position = *buffer ? *cursor - *buffer : 0;
  if (MemoryManager::IsShared(*buffer)) {
    // The text may lie in the shared block, which lives on with its holders.
    *buffer = static_cast<char*>(MemoryManager::Own(*buffer));
    *cursor = *buffer + position;
  }
  MemoryManager::SetLengthHint(*buffer, 0);  // its text changes in place
  size_t length = std::strlen(text);
  int64_t need = position + int64_t(length) + 1;
  if (need > int64_t(kMaxTextLength) + 1) return false;
  if (!*buffer || need > *capacity) {
    // The text may be part of the block being replaced.
    bool inside = PointsInto(text, *buffer, size_t(*capacity));
    int64_t offset = inside ? text - *buffer : 0;
    int64_t grown = int64_t(*capacity) * 2;
    if (grown < need) grown = need + 1;
    if (grown > int64_t(kMaxTextLength) + 1) grown = int64_t(kMaxTextLength) + 1;
    *buffer = static_cast<char*>(MemoryManager::Resize(*buffer, BlockBytes(size_t(grown)), __FILE__, __LINE__));
    *capacity = int32_t(grown);
    *cursor = *buffer + position;
    if (inside) text = *buffer + offset;
  }
  std::memmove(*cursor, text, length + 1);
  *cursor += length;
  return true;
}

size_t ScriptValue_RealText(double r, char (&number)[kRealTextBytes]) {
  // A whole number, the usual case, with no rounding call.
  if (const int32_t whole = Real_NearestOrMin(r); double(whole) == r) {
    char* end = std::to_chars(number, number + sizeof number - 1, whole).ptr;
    *end = '\0';
    return size_t(end - number);
  }
  if (std::isnan(r)) return size_t(std::snprintf(number, sizeof number, "NaN"));
  return size_t(std::snprintf(number, sizeof number, "%.2f", r));
}

namespace {

bool AppendValue(char** cursor, char** buffer, int32_t* capacity, const ScriptValue* value, int depth) {
  switch (value->kind) {  // the whole word: flagged values have no text form
    case kKindReal: {
      char number[kRealTextBytes];
      ScriptValue_RealText(value->real, number);
      return TextBuffer_Append(cursor, buffer, capacity, number);
    }
    case kKindString:
      return !value->text || !*value->text || TextBuffer_Append(cursor, buffer, capacity, value->text);
    case kKindArray: {
      const ScriptArray* array = value->array;
      if (depth >= kMaxValueNesting) return TextBuffer_Append(cursor, buffer, capacity, "{ ... }");
      if (!TextBuffer_Append(cursor, buffer, capacity, "{ ")) return false;
      for (int32_t r = 0; array && r < array->rowCount; ++r) {
        const ScriptArrayRow& row = array->rows[r];
        for (int32_t c = 0; c < row.length; ++c) {
          if (c > 0 && !TextBuffer_Append(cursor, buffer, capacity, ",")) return false;
          if (!AppendValue(cursor, buffer, capacity, &row.elements[c], depth + 1)) return false;
        }
      }
      return TextBuffer_Append(cursor, buffer, capacity, " }");
    }
    default:
      return true;
  }
}

bool WriteNumber(ValueStream* buffer, int type, double number) {
  ScriptValue v = ScriptValue::FromReal(number);
  return buffer->Write(type, &v) == 0;
}

bool SaveValue(const ScriptValue* value, ValueStream* buffer, int depth) {
  if (value->IsArray() && depth >= kMaxValueNesting) {
    // Loading refuses anything deeper, so a real 0 stands in for it.
    ScriptValue zero;
    SaveValue(&zero, buffer, depth);
    return false;
  }
  bool ok = WriteNumber(buffer, eBuffer_S32, double(int32_t(value->kind)));
  switch (value->Kind()) {
    case kKindReal:
    case kKindString:
      ok &= WriteNumber(buffer, eBuffer_F64, value->Real());
      ok &= buffer->WriteString(value->IsString() ? value->text : nullptr) == 0;
      break;
    case kKindArray: {
      const ScriptArray* array = value->array;
      int32_t rows = array ? array->rowCount : 0;
      ok &= WriteNumber(buffer, eBuffer_S32, rows);
      for (int32_t r = 0; r < rows; ++r) {
        const ScriptArrayRow& row = array->rows[r];
        ok &= WriteNumber(buffer, eBuffer_S32, row.length);
        for (int32_t c = 0; c < row.length; ++c) ok &= SaveValue(&row.elements[c], buffer, depth + 1);
      }
      break;
    }
    default:
      break;
  }
  return ok;
}

// Reads refuse items that are not wholly present, so a damaged record ends
// the load instead of turning into a run of -3 markers.
bool ReadInt(ValueStream* buffer, int32_t* out) {
  if (buffer->BytesLeft() < 4) return false;
  ScriptValue v;
  buffer->Read(eBuffer_S32, &v);
  *out = int32_t(v.real);
  return true;
}

bool ReadDouble(ValueStream* buffer, double* out) {
  if (buffer->BytesLeft() < 8) return false;
  ScriptValue v;
  buffer->Read(eBuffer_F64, &v);
  *out = v.real;
  return true;
}

// Every element costs at least one 4-byte kind word, so a count can be
// checked against the bytes left before anything is allocated for it.
bool CountFits(ValueStream* buffer, int32_t count, int32_t limit) {
  return count >= 0 && count <= limit && int64_t(count) * 4 <= buffer->BytesLeft();
}

// `value` is real 0 on entry. On failure it may hold a partial array, which
// is always well formed, so the caller's single free releases everything.
bool LoadValue(ScriptValue* value, ValueStream* buffer, int depth) {
  int32_t kindWord;
  if (!ReadInt(buffer, &kindWord)) return false;
  uint32_t kind = uint32_t(kindWord);
  switch (kind & kValueKindMask) {
    case kKindReal:
    case kKindString: {
      double real;
      if (!ReadDouble(buffer, &real)) return false;
      if (!buffer->HasTerminatedString()) return false;
      char* text = buffer->ReadString();
      value->kind = kind;
      if ((kind & kValueKindMask) == kKindString) {
        value->text = text;
      } else {
        value->real = real;
        MemoryManager::Release(text);  // a real carries no text
      }
      return true;
    }
    case kKindArray: {
      if (depth >= kMaxValueNesting) return false;
      int32_t rows;
      if (!ReadInt(buffer, &rows) || !CountFits(buffer, rows, kMaxRows)) return false;
      value->kind = kind;
      value->array = ScriptArray_Create(value);
      ScriptArray* array = value->array;
      for (int32_t r = 0; r < rows; ++r) {
        GrowRows(array, r + 1);
        int32_t length;
        if (!ReadInt(buffer, &length) || !CountFits(buffer, length, kMaxColumns)) return false;
        ScriptArrayRow* row = &array->rows[r];
        for (int32_t c = 0; c < length; ++c) {
          GrowRowOf(array, r, c + 1);
          if (!LoadValue(&row->elements[c], buffer, depth + 1)) return false;
        }
      }
      return true;
    }
    default:
      value->kind = kind;  // an unknown kind has no payload
      return true;
  }
}

}  // namespace

bool ScriptValue_AppendText(char** cursor, char** buffer, int32_t* capacity, const ScriptValue* value) {
  return AppendValue(cursor, buffer, capacity, value, 0);
}

bool ScriptValue_Save(const ScriptValue* value, ValueStream* buffer) { return SaveValue(value, buffer, 0); }

bool ScriptValue_Load(ScriptValue* value, ValueStream* buffer) {
  ScriptValue_Free(value);
  *value = ScriptValue{};
  if (LoadValue(value, buffer, 0)) return true;
  ScriptValue_Free(value);
  *value = ScriptValue{};
  return false;
}

int UTF8_DecodeChar(const char** cursor) {
  const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
  unsigned lead = p[0];
  if (lead < 0x80) {
    *cursor += 1;
    return int(lead);
  }
  if (lead & 0x20) {
    unsigned c = (lead & 0x0F) << 12;
    if (p[1] == 0) {
      *cursor += 1;
      return int(c);
    }
    c |= (p[1] & 0x3Fu) << 6;
    if (p[2] == 0) {
      *cursor += 2;
      return int(c);
    }
    *cursor += 3;
    return int((c | (p[2] & 0x3Fu)) & 0xFFFF);
  }
  unsigned c = (lead & 0x1F) * 64;
  if (p[1] == 0) {
    *cursor += 1;
    return int(c);
  }
  *cursor += 2;
  return int((c + (p[1] & 0x3Fu)) & 0xFFFF);
}

void UTF8_EncodeChar(char** cursor, int codePoint) {
  auto c = unsigned(codePoint);
  char* p = *cursor;
  if (c < 0x80) {
    *p++ = char(c);
  } else if (c < 0x800) {
    *p++ = char(0xC0 | ((c >> 6) & 0x1F));
    *p++ = char(0x80 | (c & 0x3F));
  } else {
    *p++ = char(0xE0 | ((c >> 12) & 0x0F));
    *p++ = char(0x80 | ((c >> 6) & 0x3F));
    *p++ = char(0x80 | (c & 0x3F));
  }
  *cursor = p;
}

int UTF8_Length(const char* text) {
  if (!text) return 0;
  int n = 0;
  while (*text) {
    UTF8_DecodeChar(&text);
    ++n;
  }
  return n;
}

int UTF8_CompareN(const char* a, const char* b, int n) {
  if (!a) a = "";
  if (!b) b = "";
  for (int matched = 0; matched < n; ++matched) {
    bool endA = !*a, endB = !*b;
    if (endA && endB) return 0;
    int ca = endA ? 0 : UTF8_DecodeChar(&a);
    int cb = endB ? 0 : UTF8_DecodeChar(&b);
    if (ca != cb) return ca - cb;
  }
  return 0;
}

StringBuilder* StringBuilder_Append(StringBuilder* builder, const char* text) {
  if (!text) return builder;
  int64_t length = int64_t(std::strlen(text));
  int64_t used = builder->used, capacity = builder->capacity;
  if (capacity - used - 1 < length + 1) {
    int64_t grown = capacity == 0 ? (length + 1) * 3 / 2 : capacity * 3 / 2;
    if (grown < used + length + 1) grown = (used + length + 1) * 3 / 2;
    // The text may be part of the builder's own data.
    bool inside = PointsInto(text, builder->data, size_t(capacity));
    int64_t offset = inside ? text - builder->data : 0;
    auto* data = static_cast<char*>(CodeMem_Alloc(BlockBytes(size_t(grown))));
    if (builder->data) std::memcpy(data, builder->data, size_t(capacity));
    CodeMem_Free(builder->data);
    builder->data = data;
    builder->capacity = int32_t(grown);
    if (inside) text = data + offset;
  }
  std::memmove(builder->data + used, text, size_t(length) + 1);
  builder->used = int32_t(used + length);
  return builder;
}

void* CodeMem_Alloc(uint32_t size) { return MemoryManager::Allocate(size, __FILE__, __LINE__, false); }

void CodeMem_Free(void* pointer) { MemoryManager::Release(pointer); }
