// Character-indexed string work through the kept facts of a text (length,
// ASCII, last position, key hash) against the plain count from the start:
// every answer must be the same bytes, whatever order the indices come in,
// and no writer may leave a text's facts behind when it changes the text.
#include "script/text_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/instances.h"
#include "script/builtins_string.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/common_strings.h"
#include "script/convert.h"
#include "script/memory_manager.h"
#include "script/variables.h"
#include "script/vm.h"
#include "script/vm_plan.h"
#include "unit/script/builtins_call.h"

namespace {

// ---- The plain walk from the start, as the built-ins counted before ----------------------

const char* Walk(const char* text, int64_t count) {
  while (count-- > 0 && *text) UTF8_DecodeChar(&text);
  return text;
}

std::string Sub(const char* text, int64_t start, int64_t count) {
  if (start < 0 || count <= 0) return {};
  const char* from = Walk(text, start);
  return std::string(from, Walk(from, count));
}

std::string RefCharAt(const char* text, int64_t index) { return Sub(text, std::max<int64_t>(index - 1, 0), 1); }

// string_copy's text; kReported marks the out-of-bounds report.
const std::string kReported = "<reported>";
std::string RefCopy(const char* text, int64_t index, int64_t wanted) {
  int64_t start = index < 1 ? 1 : index, n = wanted < 0 ? 0 : wanted;
  const int64_t characters = UTF8_Length(text);
  if (start - 1 + n > characters) n = characters - (start - 1);
  if (n < 0) return kReported;
  return Sub(text, start - 1, n);
}

std::string RefDelete(const char* text, int64_t index, int64_t n) {
  if (index < 1 || index > UTF8_Length(text) || n <= 0) return text;
  const char* cut = Walk(text, index - 1);
  return std::string(text, cut) + Walk(cut, n);
}

std::string RefInsert(const char* sub, const char* text, int64_t at) {
  const char* from = Walk(text, std::max<int64_t>(at - 1, 0));
  return std::string(text, from) + sub + from;
}

double RefByteAt(const char* text, int64_t index) {
  const auto length = int64_t(std::strlen(text));
  if (length == 0) return 0;
  return static_cast<int8_t>(text[std::clamp<int64_t>(index - 1, 0, length - 1)]);
}

// ASCII, UTF-8 of every width the decoder reads, and bytes that are no UTF-8
// at all: lone continuations, leads cut short by the end, a 4-byte lead
// (read as a 3-byte one), 0xFF.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t = {
        "",
        "a",
        "hello, world",
        "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC!",
        // Well formed from a first character of several bytes: walks back
        // step from the kept place right to the start.
        "\xE2\x80\x94\xC3\xA9t\xC3\xA9 caf\xC3\xA9\xE2\x80\x94",
        "\xE2\x82\xAC",
        "\x80\x80" "abc",
        "\xA0\xA0\xA0\xA0x",
        "a\xE2\x82",
        "\xC3",
        "\xF0\x9F\x98\x80 smile",
        "\xFF\xFEz\xC0\x80q",
    };
    std::string longAscii, longMixed;
    for (int i = 0; i < 24; ++i) {
      longAscii += "The quick fox. ";
      longMixed += i % 7 == 0 ? "\xE2\x80\x94" : i % 3 == 0 ? "\xC3\xBC" : "ab";
    }
    t.push_back(longAscii);
    t.push_back(longMixed);
    return t;
  }();
  return texts;
}

// Every index worth asking of a text: before, across and past its end.
std::vector<int64_t> Indices(const std::string& text, int order) {
  const int64_t n = UTF8_Length(text.c_str());
  std::vector<int64_t> at;
  for (int64_t i = -2; i <= n + 3; ++i) at.push_back(i);
  if (order == 1) std::reverse(at.begin(), at.end());
  if (order == 2) std::shuffle(at.begin(), at.end(), std::mt19937(uint32_t(n) * 31 + 7));
  return at;
}

class TextIndex : public BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    TextIndex_Reset();
  }
};

// The built-ins take their texts as copies (as the machine passes them), so
// each call meets the kept facts through a copy of one measured text.
TEST_F(TextIndex, CharacterBuiltinsGiveThePlainWalksResultsInAnyOrder) {
  for (const std::string& text : Texts()) {
    const char* t = text.c_str();
    for (int order = 0; order < 3; ++order) {
      CallArg held(t);
      for (int64_t i : Indices(text, order)) {
        SCOPED_TRACE(testing::Message() << "text \"" << text << "\" order " << order << " index " << i);
        EXPECT_EQ(Text("string_char_at", {held, double(i)}), RefCharAt(t, i));
        EXPECT_EQ(Real("string_length", {held}), UTF8_Length(t));
        EXPECT_EQ(Real("string_byte_length", {held}), double(text.size()));
        EXPECT_EQ(Real("string_byte_at", {held, double(i)}), RefByteAt(t, i));
        for (int64_t wanted : {int64_t(1), int64_t(3), int64_t(1) << 30}) {
          Outcome copy = Call("string_copy", {held, double(i), double(wanted)});
          const std::string want = RefCopy(t, i, wanted);
          EXPECT_EQ(copy.reported, want == kReported);
          EXPECT_EQ(copy.Text(), want == kReported ? "" : want);
        }
        EXPECT_EQ(Text("string_delete", {held, double(i), 2.0}), RefDelete(t, i, 2));
        EXPECT_EQ(Text("string_insert", {"\xC3\xA9Y", held, double(i)}), RefInsert("\xC3\xA9Y", t, i));
        const std::string needle = Sub(t, std::max<int64_t>(i, 0), 2);
        EXPECT_EQ(Real("string_pos", {needle.c_str(), held}), UTF8_Find(needle.c_str(), t) + 1);
      }
    }
  }
}

// Walks that step back start from the nearest mark before the index; a text
// too long to mark is walked from its start.
TEST_F(TextIndex, WalksBackOverLongTextsGiveThePlainWalksPlaces) {
  std::string mixed;
  for (int i = 0; i < 700; ++i) mixed += i % 5 == 0 ? "\xE2\x82\xAC" : i % 7 == 0 ? "\xA0\x80" : i % 3 == 0 ? "\xC3\xA9" : "x";
  std::string huge(size_t(1) << 20, 'a');
  huge += "\xC3\xA9 tail";
  for (const std::string* text : {&mixed, &huge}) {
    ScriptValue v;
    ScriptValue_SetText(&v, text->c_str());
    const int64_t n = UTF8_Length(v.text);
    EXPECT_EQ(Text_Length(v.text), n);
    std::vector<int64_t> at;
    if (text == &mixed) {
      for (int order = 1; order < 3; ++order)
        for (int64_t i : Indices(*text, order)) at.push_back(i);
    } else {
      at = {n, n - 3, n - 1, 5, 1 << 19, n + 2, 0, n};
    }
    for (int64_t i : at) ASSERT_EQ(Text_At(v.text, i), Walk(v.text, i)) << "index " << i << " of " << n;
    EXPECT_EQ(Text_Length(v.text), n);
    ScriptValue_Free(&v);
  }
  // Reversing through the built-in, as a game does.
  CallArg held(mixed.c_str());
  std::string reversed, expect;
  const int64_t n = UTF8_Length(mixed.c_str());
  for (int64_t i = n; i >= 1; --i) {
    reversed += Text("string_char_at", {held, double(i)});
    expect += RefCharAt(mixed.c_str(), i);
  }
  EXPECT_EQ(reversed, expect);
}

// On text the decoder reads as whole sequences a walk steps back from the
// kept place; every place must still be the plain walk's, in any order and
// across long jumps either way.
TEST_F(TextIndex, WalksBackFromTheKeptPlaceOnWellFormedText) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += i % 5 == 0 ? "\xE2\x82\xAC" : i % 3 == 0 ? "\xC3\xA9" : "x";
  ScriptValue v;
  ScriptValue_SetText(&v, text.c_str());
  const int64_t n = UTF8_Length(v.text);
  std::vector<int64_t> at;
  for (int64_t i = n + 2; i >= -1; --i) at.push_back(i);
  for (int64_t i : {int64_t(5), n - 5, int64_t(700), int64_t(699), int64_t(300), int64_t(2000), int64_t(1)}) at.push_back(i);
  std::mt19937 rng(3);
  for (int k = 0; k < 500; ++k) at.push_back(int64_t(rng() % uint32_t(n + 4)) - 1);
  for (int64_t i = 0; i < n; i += 97) {
    at.push_back(i);
    at.push_back(i - 1);
  }
  for (int64_t i : at) ASSERT_EQ(Text_At(v.text, i), Walk(v.text, i)) << "index " << i;
  EXPECT_EQ(Text_Length(v.text), n);
  ScriptValue_Free(&v);
}

// Once a text's count is known a walk near its end starts there and steps
// back, where the text allows it; a text with stray continuations, a cut
// sequence at its end or overlong forms is walked forwards, as the decoder
// reads it.
TEST_F(TextIndex, KnownCountsWalkBackFromTheEnd) {
  std::string wellFormed;
  for (int i = 0; i < 600; ++i) wellFormed += i % 4 == 0 ? "\xE2\x82\xAC" : i % 3 == 0 ? "\xC3\xA9" : "x";
  const std::string texts[] = {wellFormed, wellFormed + "\xA0", wellFormed + "\xE2\x82", "\xC1\xA1" + wellFormed,
                               "\xC3\xA9", "a\xC3\xA9" "b"};
  for (const std::string& text : texts) {
    for (int order = 0; order < 3; ++order) {
      ScriptValue v;
      ScriptValue_SetText(&v, text.c_str());
      const int64_t n = UTF8_Length(v.text);
      ASSERT_EQ(Text_Length(v.text), n);
      std::vector<int64_t> at;
      if (order == 0) at = {n - 1, n, n - 2, n + 4, 0, n - 1, n / 2, n - 3, 1, n - 1};
      if (order == 1)
        for (int64_t i = n + 1; i >= -1; --i) at.push_back(i);
      if (order == 2)
        for (int64_t i = n - 1; i >= 0; i -= 37) at.push_back(i);
      for (int64_t i : at) ASSERT_EQ(Text_At(v.text, i), Walk(v.text, i)) << "index " << i << " of " << n;
      ScriptValue_Free(&v);
    }
  }
}

// A count from the start learns on the way whether the text steps back: a
// text that breaks that anywhere (a stray continuation, a lead cut short by
// ASCII or by the end) is counted on as the decoder reads it and never walked
// back, and a well-formed one is walked back from its end at once.
TEST_F(TextIndex, CountsLearnWhetherATextStepsBack) {
  const std::string part = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 caf\xC3\xA9!";
  std::vector<std::string> texts = {
      part + part,
      "\xA0" + part,
      part + "\xBF" + part,
      part + "\xC3" "a" + part,
      part + "\xE2\x82" "b" + part,
      part + "\xF0\x9F\x98\x80" + part,
      part + "\xE2",
      "\xC3\xA9",
      "x\xC3\xA9",
  };
  // ASCII runs about a word's length, before a break and before the end.
  for (const size_t run : {7, 8, 9, 16, 17, 23}) {
    const std::string ascii(run, 'q');
    texts.push_back(part + ascii + "\xBF" + part);
    texts.push_back(ascii + "\xC3" "a" + ascii);
    texts.push_back(ascii + "\xE2\x80\x94" + ascii + "\xC3\xA9");
    texts.push_back(part + ascii + "\xE2");
  }
  for (const std::string& text : texts) {
    const char* t = text.c_str();
    const int64_t n = UTF8_Length(t);
    for (int order = 0; order < 2; ++order) {
      SCOPED_TRACE(testing::Message() << "text \"" << text << "\" order " << order);
      TextIndex_Reset();
      CallArg held(t);
      ASSERT_EQ(Real("string_length", {held}), double(n));
      std::string walked, expect;
      for (int64_t k = 0; k <= n + 1; ++k) {
        const int64_t i = order == 0 ? n + 1 - k : k;
        walked += Text("string_char_at", {held, double(i)});
        expect += RefCharAt(t, i);
      }
      EXPECT_EQ(walked, expect);
      EXPECT_EQ(Real("string_length", {held}), double(n));
    }
  }
}

// The count reads long texts 16 bytes at a time: a character cut by a
// block's edge, and a break of every kind at every offset about one, must
// count and step back as the byte-wise walk does.
TEST_F(TextIndex, CountsOfEveryBreakAtEveryOffsetAboutABlocksEdge) {
  const std::string breaks[] = {"", "\x80", "\xC3" "a", "\xE2\x82" "b", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82"};
  const std::string fill[] = {"x", "\xC3\xA9", "\xE2\x80\x94"};
  for (size_t lead = 0; lead < 40; ++lead) {
    std::string head;
    for (size_t k = 0; head.size() < lead; ++k) head += fill[(k * 7 + lead) % 3];
    for (const std::string& fault : breaks) {
      // A cut sequence only at the end; the others with text after them.
      const bool last = fault == "\xC3" || fault == "\xE2\x82";
      const std::string text = head + fault + (last ? "" : "\xC3\xBC" + std::string(20, 'z') + "\xE2\x82\xAC");
      const char* t = text.c_str();
      const int64_t n = UTF8_Length(t);
      SCOPED_TRACE(testing::Message() << "head " << lead << " break " << fault.size() << " bytes");
      TextIndex_Reset();
      CallArg held(t);
      ASSERT_EQ(Real("string_length", {held}), double(n));
      std::string walked, expect;
      for (int64_t i = n; i >= 1; --i) {
        walked += Text("string_char_at", {held, double(i)});
        expect += RefCharAt(t, i);
      }
      ASSERT_EQ(walked, expect);
    }
  }
}

// Pieces of every length about the short copies' bounds land as memmove
// puts them, apart or overlapping either way, and touch nothing around them.
TEST(TextCopyBytes, MovesAsMemmoveAtEveryLengthAndOverlap) {
  for (size_t n = 0; n <= 40; ++n)
    for (int shift : {-64, -9, -5, -3, -1, 0, 1, 2, 4, 8, 17, 64}) {
      char got[200], want[200];
      for (size_t i = 0; i < sizeof got; ++i) got[i] = want[i] = char('a' + i % 26);
      const size_t from = 80, to = size_t(int(from) + shift);
      Text_CopyBytes(got + to, got + from, n);
      std::memmove(want + to, want + from, n);
      ASSERT_EQ(std::string(got, sizeof got), std::string(want, sizeof want)) << "n " << n << " shift " << shift;
    }
}

// The step a walk takes is the decoder's on any bytes: ASCII, every lead,
// sequences cut by the end or by a byte no continuation.
TEST(TextCharBytes, StepsAsTheDecoderOnEveryLead) {
  for (int lead = 1; lead < 256; ++lead)
    for (int second : {0x00, 0x41, 0x80, 0xBF, 0xC3, 0xE2})
      for (int third : {0x00, 0x62, 0x80, 0xA0}) {
        const char bytes[] = {char(lead), char(second), char(third), '\0'};
        const char* p = bytes;
        UTF8_DecodeChar(&p);
        ASSERT_EQ(Text_CharBytes(bytes), size_t(p - bytes)) << lead << " " << second << " " << third;
      }
}

// Walks by character index as game code makes them, each answer checked
// against the plain count from the start: one by one either way, in strides
// up to and past the short walks done in line, and random jumps, over texts
// of 2-, 3- and 4-byte characters and bytes no UTF-8 at all.
TEST_F(TextIndex, WalksOfEveryShapeGiveThePlainWalksCharacters) {
  // (overlong: two-byte leads below 0xC2, which the decoder reads as two
  // bytes all the same, beside the usual two- and three-byte characters.)
  std::string mixed, invalid, overlong;
  for (int i = 0; i < 400; ++i) {
    mixed += i % 6 == 0 ? "\xE2\x80\x94" : i % 4 == 0 ? "\xC3\xBC" : i % 9 == 0 ? "\xF0\x9F\x98\x80" : "k";
    invalid += i % 5 == 0 ? "\xA0" : i % 7 == 0 ? "\xC3" "a" : i % 3 == 0 ? "\xE2\x82\xAC" : "z";
    overlong += i % 5 == 0 ? "\xC0\xA9" : i % 7 == 0 ? "\xC1\xBF" : i % 3 == 0 ? "\xDF\xBF" : i % 2 ? "\xC2\x80" : "e";
  }
  struct Walk {
    const char* name;
    std::vector<int64_t> (*at)(int64_t n);
  };
  const Walk walks[] = {
      {"forward", [](int64_t n) { std::vector<int64_t> at; for (int64_t i = 1; i <= n + 1; ++i) at.push_back(i); return at; }},
      {"backward", [](int64_t n) { std::vector<int64_t> at; for (int64_t i = n + 1; i >= 0; --i) at.push_back(i); return at; }},
      {"strides", [](int64_t n) {
         std::vector<int64_t> at;
         for (int64_t stride = 2; stride <= 10; ++stride)
           for (int64_t i = 1; i <= n + stride; i += stride) at.push_back(i);
         return at;
       }},
      {"jumps", [](int64_t n) {
         std::vector<int64_t> at;
         std::mt19937 rng{uint32_t(n)};
         for (int k = 0; k < 300; ++k) {
           const int64_t i = int64_t(rng() % uint32_t(n + 3));
           at.insert(at.end(), {i, i + 1, i - 1, i + 9, i});
         }
         return at;
       }},
      // Two walks through one text at once, each from its own kept place.
      {"both ends", [](int64_t n) {
         std::vector<int64_t> at;
         for (int64_t i = 0; i <= n + 2; ++i) at.insert(at.end(), {i, n + 1 - i});
         return at;
       }},
      {"two walks apart", [](int64_t n) {
         std::vector<int64_t> at;
         for (int64_t i = 1; i <= n + 1; ++i) at.insert(at.end(), {i, i + n / 2, i + 1, i + n / 2 - 1});
         return at;
       }},
      {"one walk and a fixed index", [](int64_t n) {
         std::vector<int64_t> at;
         for (int64_t i = n; i >= 0; --i) at.insert(at.end(), {i, n / 3});
         return at;
       }},
      // Indices before the start, past the end and out of any int32 between
      // the steps of a walk from both ends.
      {"hostile between", [](int64_t n) {
         std::vector<int64_t> at;
         const int64_t hostile[] = {0, -1, -7, n + 1, n + 9, int64_t(1) << 31, -(int64_t(1) << 40), int64_t(1) << 53};
         for (int64_t i = 1; i <= n; ++i) at.insert(at.end(), {i, n + 1 - i, hostile[i % 8]});
         return at;
       }},
  };
  for (const std::string& text : {mixed, invalid, overlong, std::string("\xF0\x9F\x98\x80\xC3\xA9")}) {
    const int64_t n = UTF8_Length(text.c_str());
    for (const Walk& walk : walks) {
      SCOPED_TRACE(walk.name);
      TextIndex_Reset();
      CallArg held(text.c_str());
      for (int64_t i : walk.at(n)) {
        ASSERT_EQ(Text("string_char_at", {held, double(i)}), RefCharAt(text.c_str(), i)) << "index " << i;
        Outcome copy = Call("string_copy", {held, double(i), 2.0});
        ASSERT_EQ(copy.reported ? kReported : copy.Text(), RefCopy(text.c_str(), i, 2)) << "index " << i;
      }
    }
  }
}

// A text read from both ends at once keeps a place for each walk, so that
// neither walks from the start or a mark; the place kept before always
// starts as the text's start.
TEST_F(TextIndex, AWalkFromEachEndKeepsAPlaceForEach) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += i % 5 == 0 ? "\xE2\x82\xAC" : i % 3 == 0 ? "\xC3\xA9" : "x";
  CallArg held(text.c_str());
  const char* t = held.value.text;
  const int64_t n = UTF8_Length(t);
  ASSERT_EQ(Real("string_length", {held}), n);
  const text_detail::Place& at = text_detail::PlaceOf(Text_Facts(t).id);
  for (int64_t i = 1; i <= n; ++i) {
    ASSERT_EQ(Text("string_char_at", {held, double(i)}), RefCharAt(t, i)) << "index " << i;
    ASSERT_EQ(Text("string_char_at", {held, double(n + 1 - i)}), RefCharAt(t, n + 1 - i)) << "index " << n + 1 - i;
    // (Where the walks meet, either place serves both.)
    if (2 * i >= n) continue;
    ASSERT_EQ(at.atChar, uint32_t(n - i));
    ASSERT_EQ(at.atByte, uint32_t(Walk(t, n - i) - t));
    ASSERT_EQ(at.otherChar, uint32_t(i - 1));
    ASSERT_EQ(at.otherByte, uint32_t(Walk(t, i - 1) - t));
  }
  // The same through Text_At, as string_copy finds its start.
  for (int64_t i = 0; 2 * (i + 37) < n; i += 37) {
    ASSERT_EQ(Text_At(t, i), Walk(t, i));
    ASSERT_EQ(Text_At(t, n - i), Walk(t, n - i));
    ASSERT_EQ(at.atChar, uint32_t(n - i));
    ASSERT_EQ(at.otherChar, uint32_t(i));
  }
}

// Between two questions a text's place may be taken by another text's, or
// its block freed and written with another text: no kept place or count may
// answer for a text it was not found in.
TEST_F(TextIndex, KeptPlacesNeverServeAnotherText) {
  // More texts than kept places, walked side by side.
  std::vector<std::string> texts;
  for (int k = 0; k < 300; ++k) {
    std::string t;
    for (int i = 0; i < 12 + k % 5; ++i) t += (i + k) % 3 == 0 ? "\xC3\xA9" : (i + k) % 4 == 0 ? "\xE2\x82\xAC" : "x";
    texts.push_back(t);
  }
  std::vector<ScriptValue> values(texts.size());
  for (size_t k = 0; k < texts.size(); ++k) ScriptValue_SetText(&values[k], texts[k].c_str());
  for (int64_t i = 0; i <= 18; ++i)
    for (size_t k = 0; k < texts.size(); ++k) {
      const int64_t at = k % 2 ? i : 18 - i;
      ASSERT_EQ(Text_At(values[k].text, at), Walk(values[k].text, at)) << "text " << k << " index " << at;
      ASSERT_EQ(Text_Length(values[k].text), UTF8_Length(texts[k].c_str()));
    }
  // The same through string_char_at, which steps from a kept place in line.
  for (int64_t i = 0; i <= 18; ++i)
    for (size_t k = 0; k < texts.size(); ++k) {
      const int64_t at = k % 2 ? i : 18 - i;
      ASSERT_EQ(Text("string_char_at", {CallArg(values[k]), double(at)}), RefCharAt(texts[k].c_str(), at))
          << "text " << k << " index " << at;
    }
  for (ScriptValue& v : values) ScriptValue_Free(&v);

  // A block freed and taken for a text of the same size, its place kept.
  for (int round = 0; round < 20; ++round) {
    ScriptValue v;
    const std::string a = round % 2 ? "\xC3\xA9\xC3\xA9\xC3\xA9zz" : "\xE2\x82\xAC\xE2\x82\xAC" "ab";
    const std::string b = round % 2 ? "q\xE2\x82\xAC\xC3\xA9yyy" : "\xC3\xA9xy\xC3\xA9" "abc";
    ScriptValue_SetText(&v, a.c_str());
    const char* block = v.text;
    ASSERT_EQ(Text_Length(v.text), UTF8_Length(a.c_str()));
    ASSERT_EQ(Text_At(v.text, 3), Walk(v.text, 3));
    ScriptValue_Free(&v);
    ScriptValue_SetText(&v, b.c_str());
    SCOPED_TRACE(v.text == block ? "same block" : "another block");
    for (int64_t i : {3, 4, 2, 5, 9, 1}) ASSERT_EQ(Text_At(v.text, i), Walk(v.text, i)) << "index " << i;
    EXPECT_EQ(Text_Length(v.text), UTF8_Length(b.c_str()));
    ScriptValue_Free(&v);
  }

  // The same through string_char_at, whose steps either way from a kept
  // place are taken in line: the place is left one step from where the next
  // text is asked, so a stale one would answer; in the second row both kept
  // places are.
  struct Walks {
    std::string a, b[2];
    std::vector<int64_t> first, then;
  };
  const Walks walks[] = {
      {"\xE2\x80\x94\xC3\xA9\xC3\xA9zz\xC3\xBC",
       {"\xC3\xBC\xC3\xBCxy\xC3\xA9\xC3\xA9", "q\xC3\xA9\xE2\x80\x94yy\xC3\xBC"},
       {6, 5, 4, 3},
       {2, 3, 4, 1, 2, 6, 7, 8}},
      {"\xC3\xA9\xE2\x80\x94\xC3\xA9zz\xC3\xBC\xC3\xA9",
       {"\xC3\xBCx\xC3\xBCy\xC3\xA9\xC3\xA9\xE2\x80\x94", "\xE2\x80\x94q\xC3\xA9yy\xC3\xBCz"},
       {7, 1, 6, 2},
       {3, 5, 1, 7, 2, 6}},
  };
  for (const Walks& w : walks) {
    for (int round = 0; round < 20; ++round) {
      const std::string& b = w.b[round % 2];
      const char* block;
      {
        CallArg held(w.a.c_str());
        block = held.value.text;
        for (int64_t i : w.first) ASSERT_EQ(Text("string_char_at", {held, double(i)}), RefCharAt(w.a.c_str(), i));
      }
      CallArg held(b.c_str());
      SCOPED_TRACE(held.value.text == block ? "same block" : "another block");
      for (int64_t i : w.then)
        ASSERT_EQ(Text("string_char_at", {held, double(i)}), RefCharAt(b.c_str(), i)) << "index " << i;
    }
  }
}

// Halves, and indices outside the int32 range or no number at all (which
// take the rounding call), on ASCII and other text.
TEST_F(TextIndex, HalfIndicesRoundAsBefore) {
  for (const char* text : {"h\xC3\xA9llo", "hello"}) {
    CallArg held(text);
    for (double i : {0.5, 1.5, 2.5, 2.4999, 3.5, -0.5, std::nan(""), 1e12, -1e12, -2147483648.0, 2147483648.0,
                     2147483647.5, -2147483648.5}) {
      const int64_t r = Real_RoundToInt32(i);
      EXPECT_EQ(Text("string_char_at", {held, i}), RefCharAt(text, r)) << text << " " << i;
    }
  }
}

// A match may come from a sequence that decodes to an ASCII character, so
// the byte search serves only when both texts are ASCII.
TEST_F(TextIndex, PositionsOfOverlongSequencesStayTheDecodersOnes) {
  EXPECT_EQ(Real("string_pos", {"\xC1\xA1", "banana"}), 2);  // decodes as 'a'
  EXPECT_EQ(Real("string_pos", {"a", "b\xC1\xA1" "a"}), 2);
  EXPECT_EQ(Real("string_pos", {"na", "banana"}), 3);
  EXPECT_EQ(Real("string_pos", {"nab", "banana"}), 0);
}

TEST_F(TextIndex, FactsTravelWithCopiesAndStayWithTheirText) {
  ScriptValue a, b, c;
  ScriptValue_SetText(&a, "gr\xC3\xBC\xC3\x9F" "e");
  const TextFacts fa = Text_Facts(a.text);
  EXPECT_EQ(fa.bytes, 7u);
  EXPECT_FALSE(fa.ascii);
  EXPECT_NE(fa.id, 0u);
  ScriptValue_Copy(&b, &a);
  EXPECT_EQ(Text_Facts(b.text).id, fa.id);
  EXPECT_EQ(Text_Length(b.text), 5);
  // A copy over a longer text shares the source's block and its facts.
  ScriptValue_SetText(&c, "a much longer ascii text than that");
  EXPECT_TRUE(Text_Facts(c.text).ascii);
  ScriptValue_Copy(&c, &a);
  EXPECT_EQ(c.text, a.text);
  EXPECT_EQ(Text_Facts(c.text).id, fa.id);
  EXPECT_FALSE(Text_Facts(c.text).ascii);
  EXPECT_EQ(std::string(Text_At(c.text, 3)), "\xC3\x9F" "e");
  // ...and a text set on it goes to a block of its own, with facts of its own.
  ScriptValue_SetText(&c, "plain");
  EXPECT_NE(c.text, a.text);
  EXPECT_TRUE(Text_Facts(c.text).ascii);
  EXPECT_EQ(Text_Length(c.text), 5);
  EXPECT_NE(Text_Facts(c.text).id, fa.id);
  EXPECT_EQ(Text_Length(a.text), 5);
  EXPECT_FALSE(Text_Facts(a.text).ascii);
  // Set again, it is written in place: the block is its alone.
  char* own = c.text;
  ScriptValue_SetText(&c, "flat");
  EXPECT_EQ(c.text, own);
  EXPECT_EQ(Text_Length(c.text), 4);
  for (ScriptValue* v : {&a, &b, &c}) ScriptValue_Free(v);
  // Texts outside the allocator's blocks are counted where they are.
  const std::string outside = "x\xC3\xA9y";
  EXPECT_EQ(Text_Facts(outside.c_str()).id, 0u);
  EXPECT_EQ(Text_Length(outside.c_str()), 3);
  EXPECT_EQ(std::string(Text_At(outside.c_str(), 2)), "y");
}

TEST_F(TextIndex, AKeptHashBelongsToItsText) {
  ScriptValue a, b;
  ScriptValue_SetText(&a, "sword");
  uint32_t hash = 0;
  EXPECT_FALSE(Text_CachedHash(a.text, &hash));
  Text_Facts(a.text);
  Text_KeepHash(a.text, 1234);
  ScriptValue_Copy(&b, &a);
  ASSERT_TRUE(Text_CachedHash(b.text, &hash));
  EXPECT_EQ(hash, 1234u);
  // A copy made before the hash was kept finds it through the text's number.
  ScriptValue c;
  ScriptValue_SetText(&c, "shield");
  Text_Facts(c.text);
  ScriptValue d;
  ScriptValue_Copy(&d, &c);
  Text_KeepHash(d.text, 99);
  ASSERT_TRUE(Text_CachedHash(c.text, &hash));
  EXPECT_EQ(hash, 99u);
  // A changed text has none.
  ScriptValue_SetText(&b, "swore");
  EXPECT_FALSE(Text_CachedHash(b.text, &hash));
  for (ScriptValue* v : {&a, &b, &c, &d}) ScriptValue_Free(v);
}

// Every way a text's bytes change where they lie drops what was known of
// them; the next question measures the new text.
TEST_F(TextIndex, WritersInPlaceDropTheFacts) {
  ScriptValue v;
  ScriptValue_SetText(&v, "abcdef");
  ASSERT_TRUE(Text_Facts(v.text).ascii);

  // A join into the text's own block.
  v.text = String_Join(v.text, "ab", "\xC3\xA9" "f");
  EXPECT_FALSE(Text_Facts(v.text).ascii);
  EXPECT_EQ(Text_Length(v.text), 4);

  // The growable text buffer.
  ScriptValue_SetText(&v, "0123456789");
  ASSERT_TRUE(Text_Facts(v.text).ascii);
  char* buffer = v.text;
  char* cursor = buffer + 2;
  int32_t capacity = int32_t(MemoryManager::BlockSize(buffer));
  ASSERT_TRUE(TextBuffer_Append(&cursor, &buffer, &capacity, "\xE2\x82\xAC"));
  v.text = buffer;
  EXPECT_FALSE(Text_Facts(v.text).ascii);
  EXPECT_EQ(Text_Length(v.text), 3);
  EXPECT_EQ(std::string(Text_At(v.text, 2)), "\xE2\x82\xAC");

  // The length hint the appending writer sets.
  ScriptValue_SetText(&v, "abc");
  ASSERT_TRUE(Text_Facts(v.text).ascii);
  v.text = static_cast<char*>(MemoryManager::Resize(v.text, 16, __FILE__, __LINE__));
  std::memcpy(v.text + 3, "\xC3\xA9", 3);
  MemoryManager::SetLengthHint(v.text, 6);
  EXPECT_EQ(MemoryManager::LengthHint(v.text), 6u);
  EXPECT_FALSE(Text_Facts(v.text).ascii);
  EXPECT_EQ(Text_Length(v.text), 4);
  ScriptValue_Free(&v);
}

TEST_F(TextIndex, SetByteAtResultIsMeasuredAfresh) {
  CallArg held("abcd");
  EXPECT_EQ(Real("string_length", {held}), 4);
  Outcome changed = Call("string_set_byte_at", {held, 2.0, double(0xC3)});
  ASSERT_TRUE(changed.IsText());
  EXPECT_EQ(changed.Text(), "a\xC3" "cd");
  CallArg next(changed.result);
  EXPECT_EQ(Real("string_length", {next}), UTF8_Length("a\xC3" "cd"));
  EXPECT_EQ(Text("string_char_at", {next, 2.0}), "\xC3" "c");
  // A NUL written in shortens the text.
  Outcome cut = Call("string_set_byte_at", {held, 2.0, 0.0});
  CallArg shorter(cut.result);
  EXPECT_EQ(Real("string_length", {shorter}), 1);
  EXPECT_EQ(Real("string_byte_length", {shorter}), 1);
}

// Appends in place: the text, what its block knows after (ASCII or not,
// length), appends of the value's own text, and growth by doubling.
TEST_F(TextIndex, AppendsInPlaceKeepWhatTheTextIs) {
  const struct {
    const char* start;  // null: a string value with no text yet
    std::vector<const char*> pieces;
  } cases[] = {
      {nullptr, {"a", "bc", "d"}},
      {"abc", {"def"}},
      {"abc", {"\xC3\xA9", "x"}},
      {"h\xC3\xA9", {"llo", "!"}},
      {"", {"\xE2\x82\xAC"}},
      {"x", {"", "y", ""}},
      {"a\xC3", {"\xA9" "b"}},  // a sequence completed by the append
  };
  for (const auto& c : cases) {
    ScriptValue v;
    v.kind = kKindString;
    v.text = nullptr;
    if (c.start) ScriptValue_SetText(&v, c.start);
    std::string expect = c.start ? c.start : "";
    // What the block knew before the append must not survive it.
    Text_Length(v.Text());
    for (const char* piece : c.pieces) {
      ScriptValue_AppendBytes(&v, piece, std::strlen(piece));
      expect += piece;
      SCOPED_TRACE(expect);
      ASSERT_TRUE(v.IsString());
      EXPECT_EQ(std::string(v.Text()), expect);
      const bool ascii = std::all_of(expect.begin(), expect.end(), [](char ch) { return uint8_t(ch) < 128; });
      EXPECT_EQ(Text_Facts(v.Text()).ascii, ascii);
      EXPECT_EQ(Text_Bytes(v.Text()), expect.size());
      EXPECT_EQ(Text_Length(v.Text()), UTF8_Length(expect.c_str()));
      const int64_t n = UTF8_Length(expect.c_str());
      for (int64_t i = n; i >= 0; --i) ASSERT_EQ(Text_At(v.Text(), i) - v.Text(), Walk(expect.c_str(), i) - expect.c_str());
    }
    ScriptValue_Free(&v);
  }

  // The value's own text, whole and in part, as the block moves.
  ScriptValue v;
  ScriptValue_SetText(&v, "ab");
  for (int i = 0; i < 6; ++i) ScriptValue_AppendBytes(&v, v.text, std::strlen(v.text));
  std::string doubled = "ab";
  for (int i = 0; i < 6; ++i) doubled += doubled;
  EXPECT_EQ(std::string(v.text), doubled);
  ScriptValue_AppendBytes(&v, v.text + 1, 2);
  EXPECT_EQ(std::string(v.text + 128), "ba");

  // Doubling: a long run of one-byte appends moves the block a few times.
  ScriptValue_SetText(&v, "x");
  int moves = 0;
  for (int i = 0; i < 100000; ++i) {
    const char* before = v.text;
    ScriptValue_AppendBytes(&v, "y", 1);
    moves += v.text != before;
  }
  EXPECT_LE(moves, 20);
  EXPECT_EQ(Text_Bytes(v.text), 100001u);
  EXPECT_TRUE(Text_Facts(v.text).ascii);
  ScriptValue_Free(&v);
}

// Appends of texts whose blocks know them (one-character texts, made
// pieces), onto a block with room: the text gets a new number, so no hash,
// position or count kept for what it was can answer for what it is.
// An append onto the empty text makes a block of the value's own: a shared
// empty text stays empty for its other holders.
TEST_F(TextIndex, AppendsOntoTheEmptyTextLeaveItsOtherHoldersBe) {
  for (const char* piece : {"a", "\xC3\xA9", "abc", "x\xE2\x82\xAC"}) {
    ScriptValue empty, v;
    ScriptValue_SetBytes(&empty, "x", 1);
    ScriptValue_SetText(&empty, "");
    ScriptValue_Copy(&v, &empty);
    ScriptValue_Append(&v, piece);
    ScriptValue_Append(&v, piece);
    const std::string expect = std::string(piece) + piece;
    SCOPED_TRACE(expect);
    EXPECT_EQ(std::string(v.Text()), expect);
    EXPECT_EQ(std::string(empty.Text()), "");
    EXPECT_EQ(Text_Bytes(v.text), expect.size());
    EXPECT_EQ(Text_Facts(v.text).ascii,
              std::all_of(expect.begin(), expect.end(), [](char ch) { return uint8_t(ch) < 128; }));
    EXPECT_EQ(Text_Length(v.text), UTF8_Length(expect.c_str()));
    ScriptValue_Free(&v);
    ScriptValue_Free(&empty);
  }
}

TEST_F(TextIndex, AppendsOfKnownTextsInPlaceRenumberTheText) {
  ScriptValue v;
  ScriptValue_SetText(&v, "ab");
  ScriptValue_Append(&v, Text_OneChar('c'));  // the block grows with room
  const char* block = v.text;
  std::string expect = "abc";
  for (int byte = 1; byte < 256; ++byte) {
    ScriptValue piece;
    const char ch = char(byte);
    ScriptValue_SetBytes(&piece, &ch, 1);
    const TextFacts before = Text_Facts(v.text);
    Text_KeepHash(v.text, 77);
    Text_Length(v.text);
    ScriptValue_Append(&v, piece.text);
    expect += ch;
    SCOPED_TRACE(byte);
    ASSERT_EQ(std::string(v.text), expect);
    const TextFacts after = Text_Facts(v.text);
    EXPECT_NE(after.id, before.id);
    EXPECT_EQ(after.bytes, expect.size());
    EXPECT_EQ(after.ascii, byte < 128);
    uint32_t hash = 0;
    EXPECT_FALSE(Text_CachedHash(v.text, &hash));
    EXPECT_EQ(Text_Length(v.text), UTF8_Length(expect.c_str()));
    ScriptValue_Free(&piece);
  }
  EXPECT_NE(v.text, block);  // it grew past its first rooms on the way
  // A whole two-byte character onto an ASCII text, then ASCII again.
  ScriptValue w;
  ScriptValue_SetText(&w, "xyz");
  ScriptValue_Append(&w, Text_OneChar('!'));
  ScriptValue_Append(&w, Text_PinnedChar("\xC3\xA9", 2));
  ScriptValue_Append(&w, Text_OneChar('?'));
  EXPECT_STREQ(w.text, "xyz!\xC3\xA9?");
  EXPECT_FALSE(Text_Facts(w.text).ascii);
  EXPECT_EQ(Text_Length(w.text), 6);
  EXPECT_STREQ(Text_PinnedChar("\xC3\xA9", 2), "\xC3\xA9");
  EXPECT_STREQ(Text_OneChar('!'), "!");
  for (ScriptValue* x : {&v, &w}) ScriptValue_Free(x);
}

// One-byte appends where writing in place cannot serve or must learn more:
// a shared block, a block with no room, a byte measured here, and a thread
// whose run of text numbers is spent.
TEST_F(TextIndex, OneByteAppendsKeepEveryHolderAndFactRight) {
  ScriptValue v, w;
  ScriptValue_SetText(&v, "ab");
  ScriptValue_Append(&v, Text_OneChar('c'));  // now with room
  ScriptValue_Copy(&w, &v);
  ScriptValue_Append(&v, Text_OneChar('!'));
  EXPECT_STREQ(v.text, "abc!");
  EXPECT_STREQ(w.text, "abc");
  EXPECT_EQ(Text_Facts(w.text).bytes, 3u);
  const uint64_t before = Text_Facts(v.text).id;
  text_detail::t_idEnd = text_detail::t_nextId;
  ScriptValue_Append(&v, Text_OneChar('?'));
  EXPECT_STREQ(v.text, "abc!?");
  EXPECT_NE(Text_Facts(v.text).id, before);
  EXPECT_NE(Text_Facts(v.text).id, Text_Facts(w.text).id);
  const char lead[] = "\xC3", tail[] = "\xA9";  // outside any block: measured
  ScriptValue_Append(&w, lead);
  EXPECT_FALSE(Text_Facts(w.text).ascii);
  ScriptValue_Append(&w, tail);
  EXPECT_STREQ(w.text, "abc\xC3\xA9");
  EXPECT_EQ(Text_Length(w.text), 4);
  ScriptValue x;
  ScriptValue_SetText(&x, "abc");  // a block of four bytes, full
  ScriptValue_Append(&x, "d");
  EXPECT_STREQ(x.text, "abcd");
  EXPECT_EQ(Text_Facts(x.text).bytes, 4u);
  EXPECT_TRUE(Text_Facts(x.text).ascii);
  for (ScriptValue* y : {&v, &w, &x}) ScriptValue_Free(y);
}

// The one-character texts of ASCII are there before any is asked for: each
// its own pinned block that knows its text, numbered apart from every text
// made later.
TEST_F(TextIndex, OneCharacterTextsOfEveryByteAreKnownPinnedBlocks) {
  ScriptValue made;
  ScriptValue_SetText(&made, "made");
  const uint64_t later = Text_Facts(made.text).id;
  std::vector<uint64_t> ids;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char* one = Text_OneChar(uint8_t(byte));
    const char expect = char(byte & 0x7F);
    EXPECT_EQ(one[0], expect);
    EXPECT_EQ(one[1], '\0');
    EXPECT_EQ(MemoryManager::Header(one)->holders, MemoryManager::kPinned);
    if (expect == 0) continue;
    EXPECT_EQ(Text_PinnedChar(&expect, 1), one);
    TextFacts facts;
    ASSERT_TRUE(Text_KnownFacts(one, &facts));
    EXPECT_EQ(facts.bytes, 1u);
    EXPECT_TRUE(facts.ascii);
    EXPECT_LT(facts.id, later);
    if (byte < 128) ids.push_back(facts.id);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  for (unsigned char lone : {0x80u, 0xC3u, 0xFFu}) EXPECT_EQ(Text_PinnedChar(reinterpret_cast<const char*>(&lone), 1), nullptr);
  ScriptValue_Free(&made);
}

// The shared text of the character at a place is the one Text_PinnedChar
// gives for the decoder's bytes there, on every lead and follower, before the
// text is made and after; the in-line lookup finds only made ones.
TEST_F(TextIndex, SharedCharactersAreThePinnedTextsOfTheDecodersBytes) {
  for (int made = 0; made < 2; ++made)
    for (int lead = 0; lead < 256; ++lead)
      for (int second : {0x00, 0x41, 0x80, 0x9F, 0xBF, 0xC3})
        for (int third : {0x00, 0x62, 0x80, 0xBF}) {
          const char bytes[] = {char(lead), char(second), char(third), '\0'};
          SCOPED_TRACE(testing::Message() << lead << " " << second << " " << third << " made " << made);
          char* expect = lead ? Text_PinnedChar(bytes, Text_CharBytes(bytes)) : nullptr;
          char* inLine = Text_SharedCharMade(bytes);
          ASSERT_TRUE(inLine == nullptr || inLine == expect);
          if (made) {
            ASSERT_EQ(inLine, expect);
          }
          ASSERT_EQ(Text_SharedChar(bytes), expect);
        }
}

// A one-character copy of a text past ASCII is the character's shared text,
// the block string_char_at gives; a character no shared text has (a 4-byte
// sequence, a lone continuation) is copied into a block of its own.
TEST_F(TextIndex, OneCharacterCopiesShareTheCharactersText) {
  const char* t = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80z";
  CallArg held(t);
  for (int64_t i = 1; i <= UTF8_Length(t); ++i) {
    SCOPED_TRACE(i);
    Outcome copy = Call("string_copy", {held, double(i), 1.0});
    Outcome at = Call("string_char_at", {held, double(i)});
    ASSERT_EQ(copy.Text(), RefCharAt(t, i));
    ASSERT_EQ(at.Text(), copy.Text());
    const bool shared = i <= 3 || i == 6;
    EXPECT_EQ(copy.result.text == at.result.text, shared);
    EXPECT_EQ(Text_Pinned(MemoryManager::Header(copy.result.text)), shared);
  }
}

// Compiled code: the machine's appends (planned and generic) and the tree
// interpreter's, between character questions about the same variable.
class TextIndexCode : public TextIndex {
 protected:
  void SetUp() override {
    TextIndex::SetUp();
    VM_Init();
    GlobalVar_Init();
  }
  void TearDown() override {
    VMPlan_SetEnabled(true);
    g_UseVM = true;
    TextIndex::TearDown();
  }

  std::string Run(const std::string& text, bool machine, bool planned) {
    g_UseVM = machine;
    VMPlan_SetEnabled(planned);
    CCode code(text, false);
    EXPECT_TRUE(code.Compile("text")) << text;
    ScriptValue result;
    Code_ClearPendingError();
    const bool ran = Code_Run(&self_, &self_, &code, &result);
    std::string out = result.IsString() ? std::string("\"") + result.Text() + "\"" : std::to_string(result.Real());
    if (!ran) out = "error: " + Code_PendingErrorText();
    Code_ClearPendingError();
    ScriptValue_Free(&result);
    return out;
  }

  CObjInstance self_{0, 0, 100001, -1, false};
};

TEST_F(TextIndexCode, AppendsChangeWhatCharacterBuiltinsSee) {
  const struct {
    const char* program;
    const char* result;
  } cases[] = {
      {"var s, n; s = \"abc\"; n = string_length(s) + string_length(string_char_at(s, 3)); s += \"\xC3\xA9x\";"
       "return string(n) + \"/\" + string(string_length(s)) + \"/\" + string(ord(string_char_at(s, 4)));",
       "\"4/5/233\""},
      {"var s, i, k; s = \"\"; k = 0; for (i = 0; i < 40; i += 1) { s += chr(65 + i mod 3) + \"\xC3\xBC\";"
       " if (string_char_at(s, string_length(s) - 1) == \"A\") k += 1; } return string(k) + \":\" + string_copy(s, 77, 4);",
       "\"14:C\xC3\xBC" "A\xC3\xBC\""},
      {"var s, t; s = \"xyz\"; t = string_char_at(s, 2); s = string_set_byte_at(s, 2, 195); "
       "return string(string_length(s)) + string_char_at(s, 2) + t;",
       "\"2\xC3zy\""},
      {"g_text = \"h\xC3\xA9llo\"; g_text += \"!\"; return string_copy(g_text, 2, 3) + string(string_pos(\"!\", g_text));",
       "\"\xC3\xA9ll6\""},
      // Appends where the value lies must leave its copies alone.
      {"var s, t; s = \"ab\"; t = s; s += \"x\"; s = s + \"y\"; return t + \"/\" + s;", "\"ab/abxy\""},
      {"var s, t; s = \"ab\"; t = s; t = t + s; t += t; return s + \"/\" + t;", "\"ab/abababab\""},
      {"global.g_s = \"q\"; var i; for (i = 0; i < 5; i += 1) { global.g_s += string(i); global.g_s += \"-\"; }"
       " return global.g_s;",
       "\"q0-1-2-3-4-\""},
      {"self_s = \"\"; self.self_s += \"a\"; self_s = self_s + \"\xC3\xA9\"; return string(string_length(self_s)) + self_s;",
       "\"2a\xC3\xA9\""},
      // The right side reads the variable after a call changed it.
      {"var s; s = \"a\"; s = s + string(string_length(s)); s = s + chr(66); return s;", "\"a1B\""},
      {"var s; s = \"ab\"; s = s + s + \"c\"; return s;", "\"ababc\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.program, true, true), c.result) << c.program;
    EXPECT_EQ(Run(c.program, true, false), c.result) << c.program;
    EXPECT_EQ(Run(c.program, false, false), c.result) << c.program;
  }
}

// Walks with string_char_at and ord both ways over mixed text, the text
// changed between walks (a byte set to a stray continuation, an append): no
// walk may meet a position kept for the text before.
TEST_F(TextIndexCode, CharacterWalksEitherWaySeeTheTextAsItIsNow) {
  const std::string start = "a\xC3\xA9\xE2\x82\xAC b\xC3\xBCx";
  const std::string walks =
      "for (i = string_length(s) + 1; i >= -1; i -= 1) r += string_char_at(s, i) + \".\";"
      "for (i = -1; i <= string_length(s) + 1; i += 1) k += ord(string_char_at(s, i)) * (i + 2);"
      "r += string(k) + \"|\"; k = 0;";
  const std::string program = "var s, i, r, k; r = \"\"; k = 0; s = \"" + start + "\";" + walks +
                              "s = string_set_byte_at(s, 3, 160);" + walks + "s += \"\xC3\xA9z\";" + walks +
                              "return r;";
  std::string changed = start;
  changed[2] = char(160);
  std::string expect;
  for (const std::string& t : {start, changed, changed + "\xC3\xA9z"}) {
    const int64_t n = UTF8_Length(t.c_str());
    for (int64_t i = n + 1; i >= -1; --i) expect += RefCharAt(t.c_str(), i) + ".";
    int64_t k = 0;
    for (int64_t i = -1; i <= n + 1; ++i) {
      const std::string c = RefCharAt(t.c_str(), i);
      const char* p = c.c_str();
      k += (c.empty() ? 0 : UTF8_DecodeChar(&p)) * (i + 2);
    }
    expect += std::to_string(k) + "|";
  }
  EXPECT_EQ(Run(program, true, true), "\"" + expect + "\"");
  EXPECT_EQ(Run(program, true, false), "\"" + expect + "\"");
  EXPECT_EQ(Run(program, false, false), "\"" + expect + "\"");
}

// A joined value that is no string fails as the join always did, at the
// right side's place, and leaves the variable as it was.
TEST_F(TextIndexCode, TreeAppendsOfOtherValuesFailAsJoinsDo) {
  const struct {
    const char* program;
    int position;
  } cases[] = {
      {"var s; s = \"a\"; s = s + 5; return s;", 25},
      {"var s; s = \"a\"; s += 5; return s;", 22},
      {"g_t = \"a\"; g_t = g_t + 1;", 24},
  };
  for (const auto& c : cases) {
    const std::string out = Run(c.program, false, false);
    EXPECT_NE(out.find("at position " + std::to_string(c.position) + ": Wrong type of arguments to +."), std::string::npos)
        << out;
  }
  EXPECT_EQ(Run("return g_t;", false, false), "\"a\"");
}

TEST_F(TextIndexCode, AppendsChangeWhatCharacterBuiltinsSeeToo) {
  const struct {
    const char* program;
    const char* result;
  } cases[] = {
      {"var s; s = \"\"; repeat (3) s = s + \"ab\"; s += \"\xC3\xA9\"; return string_char_at(s, 7) + string_char_at(s, 6);",
       "\"\xC3\xA9" "b\""},
      // Built-ins handed variables where they lie, the result written over
      // one of them.
      {"var s, t; s = \"h\xC3\xA9llo\"; t = string_insert(s, s, 3) + string_char_at(s, 2) + string_delete(s, 1, 1);"
       " s = string_copy(s, 2, 3); return s + \"/\" + t;",
       "\"\xC3\xA9ll/h\xC3\xA9h\xC3\xA9llollo\xC3\xA9\xC3\xA9llo\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.program, true, true), c.result) << c.program;
    EXPECT_EQ(Run(c.program, true, false), c.result) << c.program;
    EXPECT_EQ(Run(c.program, false, false), c.result) << c.program;
  }
}

}  // namespace

namespace {

// Joins record what they make (length, all ASCII or not) from what their
// sides knew, and string() of a number makes a known text: every later
// question must see the text's own bytes, whichever side was known.
TEST_F(TextIndexCode, JoinsAndNumberTextsKnowWhatTheyMade) {
  const struct {
    const char* program;
    const char* result;
  } cases[] = {
      // Two known sides, one not ASCII: characters are no longer bytes.
      {"var s; s = \"ab\" + \"\xC3\xA9z\"; return string(string_length(s)) + string_char_at(s, 3) + string_char_at(s, 4);",
       "\"4\xC3\xA9z\""},
      {"var s, t; t = \"\xC3\xA9\"; s = t + \"ab\"; s += \"c\"; return string(string_length(s)) + string_char_at(s, 2);",
       "\"4a\""},
      // A side no block knows (written in place, not UTF-8 any more).
      {"var s, t; s = string_set_byte_at(\"abc\", 2, 195); t = s + \"\xC3\xA9\"; t += \"!\";"
       " return string(string_length(t)) + \"/\" + string(string_byte_length(t)) + string_char_at(t, 3);",
       "\"4/6\xC3\xA9\""},
      {"var s; s = string_set_byte_at(\"abc\", 2, 100) + \"x\"; return string(string_length(s)) + string_char_at(s, 4);",
       "\"4x\""},
      // Empty sides.
      {"var s; s = \"\" + \"\"; s += \"a\"; return string(string_length(s)) + s;", "\"1a\""},
      {"var s; s = \"\" + \"\xE2\x82\xAC\"; return string(string_length(s)) + string_char_at(s, 1);", "\"1\xE2\x82\xAC\""},
      // A joined text shared, then one holder changed.
      {"var a, b; a = \"x\" + \"y\"; b = a; a += \"\xC3\xA9\"; b += \"z\"; return b + \"/\" + a + string(string_length(a));",
       "\"xyz/xy\xC3\xA9" "3\""},
      // Long sides.
      {"var s; s = string_repeat(\"\xC3\xA9\", 3000) + string_repeat(\"a\", 3000);"
       " return string(string_length(s)) + string_char_at(s, 3000) + string_char_at(s, 3001);",
       "\"6000\xC3\xA9" "a\""},
      // Numbers' texts: one digit (a shared text), others, appended to and joined.
      {"var s, t; s = string(7); t = s; s += \"\xC3\xA9\"; return t + s + string(string_length(s));", "\"77\xC3\xA9" "2\""},
      {"var s; s = string(-12.5) + string(10000000000 * 10000000000) + string(0) + string(2147483647);"
       " return s + \"|\" + string(string_length(s)) + string_char_at(s, 7);",
       "\"-12.50100000000000000000000.0002147483647|411\""},
      {"var s; s = string(3.999); s += string(-0.001); return s + string(string_length(s));", "\"4.00-0.009\""},
      // Whole numbers below zero, at the int32 ends, -0; a number's own text appended to.
      {"var s, t; t = string(10); t += \"\xC3\xA9\"; s = string(-7) + string(-2147483648) + string(-0) + string(-2147483649);"
       " return s + \"|\" + t + string(string_length(t)) + string_char_at(t, 3);",
       "\"-7-21474836480-2147483649.00|10\xC3\xA9" "3\xC3\xA9\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.program, true, true), c.result) << c.program;
    EXPECT_EQ(Run(c.program, true, false), c.result) << c.program;
    EXPECT_EQ(Run(c.program, false, false), c.result) << c.program;
  }
}

}  // namespace
