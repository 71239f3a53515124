#include "script/builtins_string.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "script/bind.h"
#include "script/common_strings.h"
#include "script/convert.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/memory_manager.h"
#include "script/text_index.h"
#include "script/value.h"
#include "script/vm.h"

int UTF8_Find(const char* needle, const char* text) {
  if (!needle || !text || !*needle || !*text) return -1;
  int length = UTF8_Length(needle);
  int position = 0;
  for (const char* p = text; *p; ++position) {
    if (UTF8_CompareN(p, needle, length) == 0) return position;
    UTF8_DecodeChar(&p);
  }
  return -1;
}

namespace {

// The text `count` characters on from `text`, or its end, counted from
// `text` itself (a place inside a text has no kept positions).
const char* Advance(const char* text, int64_t count) {
  while (count-- > 0 && *text) text += Text_CharBytes(text);
  return text;
}

// The characters [start, start + count) of a text whose facts the caller
// has, clipped to it: a byte range when the text is all ASCII, else found
// from the kept position.
struct Piece {
  const char* from;
  const char* to;
};
Piece PieceOf(const char* text, int64_t start, int64_t count, const TextFacts& facts) {
  if (start < 0 || count <= 0) return {text, text};
  if (facts.ascii) {
    const auto bytes = int64_t(facts.bytes);
    const int64_t a = std::min(start, bytes), b = count > bytes - a ? bytes : a + count;
    return {text + a, text + b};
  }
  const char* from = Text_At(text, start, facts);
  return {from, Advance(from, count)};
}

}  // namespace

std::string String_Substring(const char* text, long long start, long long count) {
  if (!text) return {};
  const Piece piece = PieceOf(text, start, count, Text_Facts(text));
  return std::string(piece.from, piece.to);
}

namespace {

using arg::Count;
using arg::Result;
using arg::TextResult;
using arg::Rounded;

// Text the empty-string results have: a string value without a block.
void ReturnEmpty(ScriptValue* result) { ScriptValue_SetText(result, nullptr); }

void ReturnText(ScriptValue* result, const std::string& text) {
  ScriptValue_SetText(result, text.c_str());
  Code_CountWork(text.size());
}

// `ascii`: 1 when the piece is known all ASCII, -1 when not known.
void ReturnPiece(ScriptValue* result, Piece piece, int ascii = -1) {
  const auto bytes = size_t(piece.to - piece.from);
  ScriptValue_SetBytes(result, piece.from, bytes, ascii);
  Code_CountWork(bytes);
}

// A block of its own becomes the result's text.
[[gnu::always_inline]] inline void ReturnBlock(ScriptValue* result, char* block) {
  ScriptValue_Free(result);
  result->kind = kKindString;
  result->text = block;
}

// A block for an all-ASCII text of n bytes, ended and knowing what it holds;
// the caller writes the n bytes.
[[gnu::always_inline]] inline char* NewAsciiBlock(size_t n) {
  auto* text = static_cast<char*>(MemoryManager::Allocate(uint32_t(n + 1), __FILE__, __LINE__, false));
  text[n] = '\0';
  Text_KnowFitting(MemoryManager::Header(text), n, true);
  if (n >= kTextBytesPerBranch) Code_CountWork(n);
  return text;
}

// An all-ASCII piece of n > 0 bytes as the result, with no look at what it
// is: a shared character, or a block of its own.
void ReturnAscii(ScriptValue* result, const char* from, size_t n) {
  char* text;
  if (n == 1) {
    text = Text_OneChar(uint8_t(*from));
  } else {
    text = NewAsciiBlock(n);
    Text_CopyBytes(text, from, n);
  }
  ReturnBlock(result, text);
}

// A result made of up to three pieces, written once into its own block;
// `ascii` when the pieces are known to be all ASCII.
void ReturnJoined(ScriptValue* result, Piece a, Piece b, Piece c, bool ascii) {
  const auto na = size_t(a.to - a.from), nb = size_t(b.to - b.from), nc = size_t(c.to - c.from);
  const size_t n = na + nb + nc;
  if (n == 0) return ReturnEmpty(result);
  auto* block = static_cast<char*>(MemoryManager::Allocate(uint32_t(n + 1), __FILE__, __LINE__, false));
  // A cut at either end leaves a piece empty: no call for it.
  if (na) std::memcpy(block, a.from, na);
  if (nb) std::memcpy(block + na, b.from, nb);
  if (nc) std::memcpy(block + na + nb, c.from, nc);
  block[n] = '\0';
  Text_KnowFitting(MemoryManager::Header(block), n, ascii || Text_IsAscii(block, n));
  ReturnBlock(result, block);
  Code_CountWork(n);
}

// The same for two ASCII pieces, a + b > 0 bytes.
void ReturnAsciiJoined(ScriptValue* result, const char* a, size_t na, const char* b, size_t nb) {
  const size_t n = na + nb;
  if (n == 1) return ReturnAscii(result, na ? a : b, 1);
  char* text = NewAsciiBlock(n);
  if (na) Text_CopyBytes(text, a, na);
  if (nb) Text_CopyBytes(text + na, b, nb);
  ReturnBlock(result, text);
}

// A value the call gave that is a real: one past the call's count is none.
bool IsRealAt(Count count, int at, const ScriptValue& v) { return at < count && v.IsReal(); }

// ---- Conversion ------------------------------------------------------------------

// The longest decimal number at the start of [begin, end); none gives 0.
double LeadingReal(const char* begin, const char* end) {
  // A whole number of up to 15 digits, the usual text, is exact in a double
  // and needs no parse.
  const bool negative = begin < end && *begin == '-';
  const char* digits = begin + (begin < end && (*begin == '-' || *begin == '+'));
  if (digits < end && end - digits <= 15) {
    int64_t whole = 0;
    const char* d = digits;
    for (; d < end && unsigned(*d - '0') < 10u; ++d) whole = whole * 10 + (*d - '0');
    if (d == end) return negative ? -double(whole) : double(whole);
  }
  const char* p = begin;
  if (p < end && *p == '+') {
    ++p;  // from_chars takes no plus sign; "+-1" is not a number
    if (p < end && (*p == '-' || *p == '+')) return 0.0;
  }
  double value = 0.0;
  auto [stop, error] = std::from_chars(p, end, value, std::chars_format::general);
  if (error == std::errc::invalid_argument) return 0.0;
  if (error == std::errc::result_out_of_range) {
    // Beyond the range of a double: strtod gives the infinity or the zero.
    std::string digits(p, stop);
    value = std::strtod(digits.c_str(), nullptr);
  }
  return value;
}

// TextToReal of any text but the usual one.
[[gnu::noinline]] double TextToRealParsed(const char* text) {
  const TextFacts facts = Text_Facts(text);
  if (facts.ascii) {
    const char* first = text;
    const char* last = text + facts.bytes;
    while (first < last && static_cast<unsigned char>(*first) <= 32) ++first;
    while (last > first && static_cast<unsigned char>(last[-1]) <= 32) --last;
    return LeadingReal(first, last);
  }
  std::string ascii;
  for (const char* q = text; *q;) {
    int c = UTF8_DecodeChar(&q);
    if (c > 0 && c < 128) ascii.push_back(char(c));
  }
  size_t first = 0, last = ascii.size();
  while (first < last && static_cast<unsigned char>(ascii[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(ascii[last - 1]) <= 32) --last;
  return LeadingReal(ascii.data() + first, ascii.data() + last);
}

// real() of a text: only the characters below 128 take part, and spaces
// and control characters around the number do not. The usual text, a whole
// number of up to 15 digits with spaces around it, is read in one pass.
[[gnu::noinline]] double TextToRealSpaced(const char* text) {
  const char* p = text;
  while (*p && static_cast<unsigned char>(*p) <= 32) ++p;
  const bool negative = *p == '-';
  const char* digits = p + (*p == '-' || *p == '+');
  int64_t whole = 0;
  const char* d = digits;
  // Sixteen digits at most: the sum cannot overflow, and a longer number reads the usual way.
  for (; unsigned(*d - '0') < 10u && d - digits < 16; ++d) whole = whole * 10 + (*d - '0');
  const char* after = d;
  while (*after && static_cast<unsigned char>(*after) <= 32) ++after;
  if (!*after && d > digits && d - digits <= 15) return negative ? -double(whole) : double(whole);
  return TextToRealParsed(text);
}
// Digits alone, the text a token or a field mostly holds, need no look for a sign or spaces (past 15 of them
// the sum may wrap, and they are read as above).
inline double TextToReal(const char* text) {
  uint64_t whole = 0;
  const char* d = text;
  for (; unsigned(*d - '0') < 10u; ++d) whole = whole * 10 + unsigned(*d - '0');
  return !*d && d > text && d - text <= 15 ? double(int64_t(whole)) : TextToRealSpaced(text);
}

// The pure forms of real(), which never reports.
bool RealSame(double x, double* r) {
  *r = x;
  return true;
}
bool RealOfItsText(const char* text, double* r) {
  *r = TextToReal(text);
  return true;
}

void ToReal(Result result, Count count, const ScriptValue& value) {
  if (count < 1) return;
  // Anything but a real or a string (an array) has no text and reads as 0.
  Return(result, value.IsReal() ? value.real : TextToReal(value.Text()));
}

// A whole number's text, as ScriptValue_RealText writes it, made in the
// result's block with no buffer for all a real's forms; a digit is a shared one.
void ReturnWhole(ScriptValue* result, int32_t whole) {
  if (uint32_t(whole) < 10u) return ReturnBlock(result, Text_OneChar(uint8_t('0' + whole)));
  char digits[32];  // more than a number's 11 characters: the copy moves up to 16 bytes at once
  const auto n = size_t(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits);
  char* text = NewAsciiBlock(n);
  Text_CopyBytes(text, digits, n);
  ReturnBlock(result, text);
}

void ToString(TextResult result, Count count, const ScriptValue& value) {
  if (count < 1) return;
  if (value.kind == kKindString) return ScriptValue_Copy(result, &value);  // the same text, shared
  if (value.kind == kKindReal) {
    if (const int32_t whole = Real_NearestOrMin(value.real); double(whole) == value.real)
      return ReturnWhole(result, whole);
    // A number's text is all ASCII.
    char number[kRealTextBytes];
    return ReturnAscii(result, number, ScriptValue_RealText(value.real, number));
  }
  char* buffer = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  if (!ScriptValue_AppendText(&cursor, &buffer, &capacity, &value)) {
    MemoryManager::Release(buffer);
    String_ReportTooLong("string");
    return ReturnEmpty(result);
  }
  // The text's own block becomes the result's.
  ReturnBlock(result, buffer);
}

// Formatted results are cut to this many characters.
constexpr size_t kFormatLimit = 255;
// A double's exact decimal expansion ends within this many decimals, so more
// decimals only add zeros.
constexpr int64_t kMaxDecimals = 1100;

// The number in a field of (total - decimals) characters with that many
// decimals, right-aligned (left-aligned for a negative width, as the "%-"
// form of the field would do). Negative decimals give none.
void StringFormat(TextResult result, Count count, const ScriptValue& value, arg::Truncated totalWidth,
                  arg::Truncated decimalCount) {
  if (count < 3) return;
  if (value.IsString()) return ScriptValue_Copy(result, &value);
  int64_t total = totalWidth, decimals = decimalCount;
  int64_t width = total - decimals;
  int precision = int(decimals < 0 ? 0 : decimals > kMaxDecimals ? kMaxDecimals : decimals);
  double x = value.Real();
  int n = std::snprintf(nullptr, 0, "%.*f", precision, x);
  std::string number(size_t(n > 0 ? n : 0), '\0');
  std::snprintf(number.data(), number.size() + 1, "%.*f", precision, x);
  uint64_t field = width < 0 ? uint64_t(-width) : uint64_t(width);
  size_t pad = field > number.size() ? size_t(std::min<uint64_t>(field - number.size(), kFormatLimit)) : 0;
  std::string text = width < 0 ? number + std::string(pad, ' ') : std::string(pad, ' ') + number;
  if (text.size() > kFormatLimit) text.resize(kFormatLimit);
  ReturnText(result, text);
}

// The bytes of chr and ansi_char, NUL-terminated (the character NUL gives
// none); compiled code may call them in place of the handlers.
void ChrBytes(double x, char* bytes) {
  int32_t n = Real_ToInt32(x);
  char* cursor = bytes;
  if (n < 128)
    *cursor++ = char(n & 0x7F);
  else
    UTF8_EncodeChar(&cursor, n & 0xFFFF);
  *cursor = '\0';
}

void AnsiCharBytes(double x, char* bytes) {
  bytes[0] = char(Real_RoundToInt32(x) & 0xFF);
  bytes[1] = '\0';
}

template <TextOfReal kPure>
void TextOf(TextResult result, double x) {
  char bytes[5];
  kPure(x, bytes);
  ScriptValue_SetText(result, bytes);
}

// The built-ins of one text giving a real, which compiled code may call in
// their pure form for a string.
template <RealOfText kPure>
void RealOf(Result result, const char* text) {
  double x;
  if (kPure(text, &x)) Return(result, x);
}

// Out of line, so that an ASCII character's call keeps no frame.
[[gnu::noinline]] bool OrdDecoded(const char* text, double* r) {
  *r = UTF8_DecodeChar(&text);
  return true;
}

bool OrdOf(const char* text, double* r) {
  const auto* b = reinterpret_cast<const unsigned char*>(text);
  // Two bytes, the usual character past ASCII, decoded as the decoder does.
  if (b[0] < 0x80) *r = b[0];
  else if (!(b[0] & 0x20) && b[1]) *r = (b[0] & 0x1F) * 64 + (b[1] & 0x3F);
  else return OrdDecoded(text, r);
  return true;
}

// ---- Measuring and searching ----------------------------------------------------------

bool LengthOf(const char* text, double* r) {
  *r = Text_Length(text);
  return true;
}
bool ByteLengthOf(const char* text, double* r) {
  *r = double(Text_Bytes(text));
  return true;
}

// In ASCII texts a character is a byte, and the decoder's matches are the
// bytes' (no sequence can stand for an ASCII character).
int StringPos(const char* needle, const char* text) {
  if (!*needle || !*text) return 0;
  const TextFacts facts = Text_Facts(text);
  if (facts.ascii && !needle[1] && uint8_t(*needle) < 0x80) {
    // One byte, the usual needle, looked for within the known length.
    const void* at = std::memchr(text, *needle, facts.bytes);
    return at ? int(static_cast<const char*>(at) - text) + 1 : 0;
  }
  if (facts.ascii && Text_Facts(needle).ascii) {
    const char* at = std::strstr(text, needle);
    return at ? int(at - text) + 1 : 0;
  }
  return UTF8_Find(needle, text) + 1;
}

// Byte-wise, restarting one byte after each match, so overlaps count.
void StringCount(Result result, const char* needle, const char* text) {
  if (!*needle || !*text) return;
  int64_t count = 0;
  for (const char* p = std::strstr(text, needle); p; p = std::strstr(p + 1, needle)) ++count;
  Return(result, double(count));
}

// ---- Character and byte access ----------------------------------------------------------

// The character's one-character text is shared (ASCII and the usual UTF-8),
// with nothing counted or copied.
[[gnu::noinline]] void ReturnSharedFreeing(ScriptValue* result, char* one) {
  ScriptValue_FreeHeld(result);
  result->kind = kKindString;
  result->text = one;
}
// (A call's result is mostly a fresh real: then there is no call in it.)
void ReturnShared(ScriptValue* result, char* one) {
  if (!result->IsReal()) return ReturnSharedFreeing(result, one);
  result->kind = kKindString;
  result->text = one;
}

// Character n (from 0) of a text.
[[gnu::noinline]] void CharAtMeasured(ScriptValue* result, const char* t, int64_t n) {
  const TextFacts facts = Text_Facts(t);
  char* one;
  if (facts.ascii) {
    if (uint64_t(n) >= facts.bytes) return ReturnEmpty(result);
    one = Text_OneChar(uint8_t(t[n]));
  } else if (!(one = Text_SharedChar(Text_At(t, n, facts)))) {
    return ReturnPiece(result, PieceOf(t, n, 1, facts));
  }
  ReturnShared(result, one);
}

// The same from the other place kept in the text: a text read from both
// ends at once steps from a place for each walk.
[[gnu::noinline]] void CharAtOtherPlace(ScriptValue* result, const char* t, int64_t n, text_detail::Place& at) {
  if (text_detail::TakeOtherPlace(n, at))
    if (char* one = text_detail::StepChar(t, n, at)) return ReturnShared(result, one);
  CharAtMeasured(result, t, n);
}

// The same, for a text known not all ASCII, a step either way from the place
// found in it last (the usual walk) in line, with no call.
[[gnu::noinline]] void CharAtNotAscii(ScriptValue* result, const char* t, int64_t n, const MemBlockHeader* h) {
  // A kept place is only ever made for a text that is not all ASCII.
  const uint64_t id = h->textId;
  text_detail::Place& at = text_detail::PlaceOf(id);
  if (at.id == id) {
    if (char* one = text_detail::StepChar(t, n, at)) return ReturnShared(result, one);
    return CharAtOtherPlace(result, t, n, at);
  }
  CharAtMeasured(result, t, n);
}

// The same at an index that needs the rounding call.
[[gnu::noinline]] void CharAtRounded(ScriptValue* result, const char* t, double index) {
  const int64_t n = int64_t(Real_RoundToInt32(index)) - 1;
  CharAtMeasured(result, t, n < 0 ? 0 : n);
}

// In line in its call's thunk, where the count is known.
[[gnu::always_inline]] inline void StringCharAt(TextResult result, Count count, const ScriptValue& text,
                                                const ScriptValue& index) {
  if (!text.IsString() || !IsRealAt(count, 1, index)) return ReturnEmpty(result);
  // (A string without a block reads as "": the measured path sees to it.)
  const char* t = text.text;
  const int32_t i = ReadNearest(index);
  if (i == INT32_MIN) [[unlikely]] return CharAtRounded(result, t, index.real);
  // The usual text, known all ASCII, is read in line: a character is a byte.
  const MemBlockHeader* h = Text_KnownHeader(t);
  if (!h) return CharAtMeasured(result, t, i < 1 ? 0 : int64_t(i) - 1);
  if (!Text_KnownAscii(h)) return CharAtNotAscii(result, t, i < 1 ? 0 : int64_t(i) - 1, h);
  // (An index before the start reads the first character.)
  if (const auto n = uint64_t(int64_t(i) - 1); n < Text_KnownLength(h)) [[likely]]
    return ReturnShared(result, Text_OneChar(uint8_t(t[n])));
  if (i < 1) return ReturnShared(result, Text_OneChar(uint8_t(t[0])));
  ReturnEmpty(result);
}

void StringByteAt(Result result, Count count, const ScriptValue& value, const ScriptValue& index) {
  if (!value.IsString() || !IsRealAt(count, 1, index)) return;
  const char* text = value.Text();
  auto length = int64_t(Text_Bytes(text));
  if (length == 0) return;
  int64_t b = int64_t(ReadRounded(index)) - 1;
  if (b < 0) b = 0;
  if (b >= length) b = length - 1;
  Return(result, static_cast<int8_t>(text[b]));
}

void StringSetByteAt(Result result, Count count, const ScriptValue& value, const ScriptValue& index,
                     const ScriptValue& byte) {
  if (count < 1) return;
  ScriptValue_Copy(result, &value);
  if (count < 3 || !value.IsString() || !index.IsReal() || !byte.IsReal()) return;
  int64_t length = int64_t(Text_Bytes(result->text));
  int64_t p = int64_t(ReadRounded(index)) - 1;
  if (p < 0 || p >= length) {
    Error_ReportRuntime(ErrorSeverity::kError, "string_set_byte_at : index beyond end of string");
    return;
  }
  // The copy shares the argument's block until it is written.
  char* text = result->text = static_cast<char*>(MemoryManager::Own(result->text));
  text[p] = char(Real_ToInt32(byte.real) & 0xFF);
  MemoryManager::SetLengthHint(text, 0);
}

// ---- Slicing and editing -----------------------------------------------------------------

// string_copy of any text but one known all ASCII (whose header, when it is
// known, is h), out of line so that the usual text's call keeps no frame.
[[gnu::noinline]] void CopyMeasured(ScriptValue* result, const char* text, int64_t index, int64_t wanted,
                                    const MemBlockHeader* h) {
  const int64_t start = index < 1 ? 1 : index;
  int64_t n = wanted < 0 ? 0 : wanted;
  const TextFacts facts = Text_Facts(text, h);
  const int64_t characters = Text_Length(text, facts);
  if (start - 1 + n > characters) n = characters - (start - 1);
  if (n < 0) {
    std::string message = "string_copy(" + std::string(text) + ", " + std::to_string(index) + ", " +
                          std::to_string(wanted) + "): Index is out of bounds";
    Error_ReportRuntime(ErrorSeverity::kError, message.c_str());
    return ReturnEmpty(result);
  }
  // A piece of an ASCII text is a byte range, and ASCII.
  if (facts.ascii) return ReturnPiece(result, {text + start - 1, text + start - 1 + n}, 1);
  // One character is string_char_at's: its shared text, found a step from
  // the place kept last.
  if (n == 1) return h ? CharAtNotAscii(result, text, start - 1, h) : CharAtMeasured(result, text, start - 1);
  ReturnPiece(result, PieceOf(text, start - 1, n, facts));
}

// In line in its call's thunk, where the count is known.
[[gnu::always_inline]] inline void StringCopy(TextResult result, Count count, const ScriptValue& value,
                                              const ScriptValue& from, const ScriptValue& length) {
  if (!value.IsString() || !IsRealAt(count, 1, from) || !IsRealAt(count, 2, length)) return ReturnEmpty(result);
  const char* text = value.Text();
  const int64_t index = ReadRounded(from), wanted = ReadRounded(length);
  // The usual text, known all ASCII: a byte range, read in line.
  const MemBlockHeader* h = Text_KnownHeader(text);
  if (h && Text_KnownAscii(h)) {
    const int64_t start = index < 1 ? 1 : index;
    int64_t n = wanted < 0 ? 0 : wanted;
    const auto bytes = int64_t(Text_KnownLength(h));
    if (start - 1 + n > bytes) n = bytes - (start - 1);
    if (n > 0) return ReturnAscii(result, text + start - 1, size_t(n));
  }
  CopyMeasured(result, text, index, wanted, h);
}

void StringDelete(TextResult result, const ScriptValue& value, Rounded from, Rounded count) {
  if (!value.IsString()) return ReturnEmpty(result);
  const char* text = value.Text();
  const int64_t index = from, n = count;
  if (const MemBlockHeader* h = Text_KnownHeader(text); h && Text_KnownAscii(h) && index >= 1 && n > 0) {
    const auto bytes = int64_t(Text_KnownLength(h));
    if (index > bytes) return ScriptValue_Copy(result, &value);
    const int64_t cut = n > bytes - (index - 1) ? bytes - (index - 1) : n;
    if (cut == bytes) return ReturnEmpty(result);
    return ReturnAsciiJoined(result, text, size_t(index - 1), text + index - 1 + cut, size_t(bytes - (index - 1) - cut));
  }
  const TextFacts facts = Text_Facts(text);
  const int64_t length = Text_Length(text, facts);
  if (index < 1 || index > length || n <= 0) return ScriptValue_Copy(result, &value);
  const Piece cut = PieceOf(text, index - 1, n, facts);
  const char* end = text + facts.bytes;
  ReturnJoined(result, {text, cut.from}, {cut.to, end}, {end, end}, facts.ascii);
}

void StringInsert(TextResult result, const ScriptValue& substring, const ScriptValue& value, Rounded at) {
  if (!substring.IsString() || !value.IsString()) return ReturnEmpty(result);
  const char* sub = substring.Text();
  const char* text = value.Text();
  int64_t p = int64_t(at) - 1;
  if (p < 0) p = 0;  // past the end, Advance stops at the end
  if (!String_ResultFits("string_insert", uint64_t(Text_Bytes(text)) + Text_Bytes(sub)))
    return ReturnEmpty(result);
  const TextFacts facts = Text_Facts(text);
  const char* from = PieceOf(text, p, 1, facts).from;
  const char* end = text + facts.bytes;
  ReturnJoined(result, {text, from}, {sub, sub + Text_Bytes(sub)}, {from, end},
               facts.ascii && Text_Facts(sub).ascii);
}

template <bool kAll>
void Replace(TextResult result, const ScriptValue& value, const ScriptValue& oldValue, const char* replacement) {
  if (!value.IsString()) return ReturnEmpty(result);
  const char* rest = value.Text();
  const char* old = oldValue.Text();
  if (!oldValue.IsString() || !*old) return ScriptValue_Copy(result, &value);
  int oldLength = UTF8_Length(old);
  const char* name = kAll ? "string_replace_all" : "string_replace";
  // A text whose matches could make it longer than any text may be has them
  // counted first, so that it is refused before anything is built.
  const uint64_t length = std::strlen(rest), oldBytes = std::strlen(old), newBytes = std::strlen(replacement);
  if (newBytes > oldBytes && length + length / oldBytes * (newBytes - oldBytes) > kMaxTextLength) {
    uint64_t matches = 0;
    for (const char* p = rest;;) {
      const int c = UTF8_Find(old, p);
      if (c < 0) break;
      ++matches;
      if (!kAll) break;
      p = Advance(Advance(p, c), oldLength);
    }
    if (!String_ResultFits(name, length + matches * (newBytes - oldBytes))) return ReturnEmpty(result);
  }
  std::string out;
  for (int c; (c = UTF8_Find(old, rest)) >= 0;) {
    const char* at = Advance(rest, c);
    out.append(rest, at);
    out += replacement;
    rest = Advance(at, oldLength);
    if (!kAll) break;
  }
  out += rest;
  if (!String_ResultFits(name, out.size())) return ReturnEmpty(result);
  ReturnText(result, out);
}

void StringRepeat(TextResult result, const ScriptValue& value, Rounded count) {
  if (!value.IsString()) return ReturnEmpty(result);
  std::string_view text = value.Text();
  const int64_t times = count;
  if (text.empty() || times < 1) return ReturnEmpty(result);
  if (!String_ResultFits("string_repeat", uint64_t(times) * text.size())) return ReturnEmpty(result);
  char* block = String_Repeat(text.data(), text.size(), uint64_t(times));
  ReturnBlock(result, block);
}

// ---- Case and character classes ----------------------------------------------------------

bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsLetter(unsigned char c) { return IsUpper(c) || IsLower(c); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(unsigned char c) { return IsLetter(c) || IsDigit(c); }

// Only ASCII letters change; the bytes of other characters are all above 127.
template <bool kUpper>
void StringCase(TextResult result, const ScriptValue& value) {
  if (!value.IsString()) return ReturnEmpty(result);
  std::string out = value.Text();
  for (char& ch : out) {
    auto c = static_cast<unsigned char>(ch);
    if (kUpper ? IsLower(c) : IsUpper(c)) ch = char(c ^ 0x20);
  }
  ReturnText(result, out);
}

template <bool (*Keep)(unsigned char)>
void StringFilter(TextResult result, const ScriptValue& value) {
  if (!value.IsString()) return ReturnEmpty(result);
  std::string out;
  for (const char* p = value.Text(); *p; ++p)
    if (Keep(static_cast<unsigned char>(*p))) out.push_back(*p);
  if (out.empty()) return ReturnEmpty(result);
  ReturnText(result, out);
}

constexpr NamedBuiltin kEntries[] = {
    Bind<ToReal>("real"),
    Bind<ToString>("string"),
    Bind<StringFormat>("string_format"),
    Bind<TextOf<ChrBytes>>("chr"),
    Bind<TextOf<AnsiCharBytes>>("ansi_char"),
    Bind<RealOf<OrdOf>>("ord"),
    Bind<RealOf<LengthOf>>("string_length"),
    Bind<StringPos>("string_pos"),
    Bind<StringCopy>("string_copy"),
    Bind<StringCharAt>("string_char_at"),
    Bind<RealOf<ByteLengthOf>>("string_byte_length"),
    Bind<StringByteAt>("string_byte_at"),
    Bind<StringSetByteAt>("string_set_byte_at"),
    Bind<StringDelete>("string_delete"),
    Bind<StringInsert>("string_insert"),
    Bind<StringCase<false>>("string_lower"),
    Bind<StringCase<true>>("string_upper"),
    Bind<StringRepeat>("string_repeat"),
    Bind<StringFilter<IsLetter>>("string_letters"),
    Bind<StringFilter<IsDigit>>("string_digits"),
    Bind<StringFilter<IsLetterOrDigit>>("string_lettersdigits"),
    Bind<Replace<false>>("string_replace"),
    Bind<Replace<true>>("string_replace_all"),
    Bind<StringCount>("string_count"),
};

}  // namespace

// A result longer than any text may be is reported and not built.
bool String_ResultFits(const char* function, uint64_t length) {
  if (length <= kMaxTextLength) return true;
  String_ReportTooLong(function);
  return false;
}

void String_ReportTooLong(const char* function) {
  char message[128];
  std::snprintf(message, sizeof message, "%s : the result would be longer than %zu bytes", function, kMaxTextLength);
  Error_ReportRuntime(ErrorSeverity::kError, message);
}

void InitStringFunctions() {
  // None of them runs code or writes a variable.
  BuiltinFamily_Register(kEntries, true);
  FunctionRegistry_SetPure("real", RealSame, nullptr, RealOfItsText);
  FunctionRegistry_SetPure("chr", nullptr, ChrBytes);
  FunctionRegistry_SetPure("ansi_char", nullptr, AnsiCharBytes);
  FunctionRegistry_SetPure("ord", nullptr, nullptr, OrdOf);
  FunctionRegistry_SetPure("string_length", nullptr, nullptr, LengthOf);
  FunctionRegistry_SetPure("string_byte_length", nullptr, nullptr, ByteLengthOf);
}
