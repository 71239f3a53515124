// Character positions through a text's kept facts against the plain walk
// from its start, on any bytes, while copies of the text are made, asked in
// any order and written over in place: a difference stops the run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "fuzz_reader.h"
#include "script/common_strings.h"
#include "script/text_index.h"
#include "script/value.h"

namespace {

const char* Walk(const char* text, int64_t count) {
  while (count-- > 0 && *text) UTF8_DecodeChar(&text);
  return text;
}

uint32_t ContentHash(const char* text) { return uint32_t(std::hash<std::string>()(text)); }

void Check(const ScriptValue& v) {
  const char* t = v.Text();
  if (Text_Length(t) != UTF8_Length(t)) __builtin_trap();
  if (Text_Facts(t).bytes != std::strlen(t)) __builtin_trap();
}

void CheckAt(const ScriptValue& v, int64_t index) {
  const char* t = v.Text();
  if (Text_At(t, index) != Walk(t, index)) __builtin_trap();
}

// A step of one character either way (or none) from the text's kept place, as
// the character built-in takes it: the place it keeps and the character it
// gives are the plain walk's.
void CheckStep(const ScriptValue& v, int delta) {
  const char* t = v.Text();
  const TextFacts facts = Text_Facts(t);
  text_detail::Place& at = text_detail::PlaceOf(facts.id);
  if (facts.ascii || at.id != facts.id || int64_t(at.atChar) + delta < 0) return;
  const int64_t count = int64_t(at.atChar) + delta;
  const char* one = text_detail::StepChar(t, count, at);
  if (at.atChar != uint32_t(count)) return;  // not a step it takes
  const char* p = Walk(t, count);
  if (t + at.atByte != p) __builtin_trap();
  if (one && std::string(one) != std::string(p, Walk(p, 1))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text runs to the first NUL; the bytes after it are the steps.
  const void* nul = std::memchr(data, 0, size);
  const size_t textBytes = nul ? size_t(static_cast<const uint8_t*>(nul) - data) : size;
  const std::string text(reinterpret_cast<const char*>(data), textBytes);
  FuzzReader r{data + textBytes, size - textBytes};
  r.Take<uint8_t>();  // the NUL

  ScriptValue held[3];
  ScriptValue_SetText(&held[0], text.c_str());
  TextIndex_Reset();
  while (r.size > 0) {
    const uint8_t op = r.Take<uint8_t>();
    ScriptValue& v = held[op % 3];
    switch ((op >> 2) % 7) {
      case 0: CheckAt(v, r.Take<int8_t>()); break;
      case 5: CheckStep(v, int(r.Take<uint8_t>() % 3) - 1); break;
      case 1: Check(v); break;
      case 2: ScriptValue_Copy(&v, &held[(op >> 5) % 3]); break;
      case 3: {
        // Part of the text written over the value's own block.
        const size_t from = r.Take<uint8_t>() % (text.size() + 1);
        ScriptValue_SetText(&v, text.c_str() + from);
        break;
      }
      case 4:
        if (v.IsString() && v.text) v.text = String_Join(v.text, v.text + r.Take<uint8_t>() % (std::strlen(v.text) + 1), "\xC3\xA9");
        break;
      default: {
        // A kept hash must be the one of the text as it is now.
        uint32_t hash = 0;
        if (Text_CachedHash(v.Text(), &hash) && hash != ContentHash(v.Text())) __builtin_trap();
        Text_Facts(v.Text());
        Text_KeepHash(v.Text(), ContentHash(v.Text()));
        break;
      }
    }
  }
  for (ScriptValue& v : held) {
    Check(v);
    ScriptValue_Free(&v);
  }
  return 0;
}
