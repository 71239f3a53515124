#include "script/builtins_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <algorithm>

#include "script/function_registry.h"
#include "script/memory_manager.h"
#include "script/text_index.h"
#include "script/vm.h"
#include "unit/script/builtins_call.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using StringBuiltins = BuiltinsTest;

TEST(StringRoutines, FindCountsCharactersAndRefusesEmptyTexts) {
  EXPECT_EQ(UTF8_Find("lo", "hello"), 3);
  EXPECT_EQ(UTF8_Find("b", "\xC3\xA9\xE2\x82\xAC" "b"), 2);  // after two multi-byte characters
  EXPECT_EQ(UTF8_Find("\xE2\x82\xAC", "a\xE2\x82\xAC"), 1);
  EXPECT_EQ(UTF8_Find("", "hello"), -1);
  EXPECT_EQ(UTF8_Find("h", ""), -1);
  EXPECT_EQ(UTF8_Find(nullptr, "hello"), -1);
  EXPECT_EQ(UTF8_Find("h", nullptr), -1);
  EXPECT_EQ(UTF8_Find("lox", "hello"), -1);
  EXPECT_EQ(UTF8_Find("llo!", "hello"), -1);  // runs past the end
}

TEST(StringRoutines, SubstringCountsCharacters) {
  EXPECT_EQ(String_Substring("h\xC3\xA9llo", 1, 2), "\xC3\xA9l");
  EXPECT_EQ(String_Substring("hello", 3, 100), "lo");
  EXPECT_EQ(String_Substring("hello", 5, 1), "");
  EXPECT_EQ(String_Substring("hello", 9, 1), "");
  EXPECT_EQ(String_Substring("hello", -1, 2), "");
  EXPECT_EQ(String_Substring("hello", 0, 0), "");
  EXPECT_EQ(String_Substring(nullptr, 0, 3), "");
  // A sequence cut short by the end never reads past the terminator.
  EXPECT_EQ(String_Substring("a\xE2\x82", 1, 5), "\xE2\x82");
}

struct TextCase {
  const char* name;
  std::initializer_list<CallArg> args;
  std::string expected;
};

TEST_F(StringBuiltins, EditingAndSlicing) {
  const std::string e = "\xC3\xA9";  // a two-byte character
  const TextCase cases[] = {
      {"string_copy", {"hello", 2, 3}, "ell"},
      {"string_copy", {"hello", 0, 2}, "he"},
      {"string_copy", {"hello", 6, 2}, ""},
      {"string_copy", {"hello", 2.5, 1.5}, "el"},  // halves to even: 2 and 2
      {"string_copy", {"hello", 4, -3}, ""},
      {"string_copy", {("h" + e + "llo").c_str(), 2, 2}, e + "l"},
      {"string_copy", {"hello", kNaN, kNaN}, ""},
      {"string_copy", {"hello", -kInf, kInf}, "hello"},
      {"string_copy", {"hello", 1, 1e300}, "hello"},
      {"string_delete", {"abcd", 2, 2}, "ad"},
      {"string_delete", {"abcd", 3, 0}, "abcd"},
      {"string_delete", {"abcd", 3, 10}, "ab"},
      {"string_delete", {"abcd", 0, 2}, "abcd"},
      {"string_delete", {"abcd", 5, 1}, "abcd"},
      {"string_delete", {("a" + e + "b").c_str(), 2, 1}, "ab"},
      {"string_delete", {"abcd", 2, kInf}, "a"},
      {"string_delete", {"abcd", kNaN, 1}, "abcd"},
      {"string_insert", {"XY", "abc", 2}, "aXYbc"},
      {"string_insert", {"XY", "abc", 10}, "abcXY"},
      {"string_insert", {"XY", "abc", -4}, "XYabc"},
      {"string_insert", {"XY", "abc", kNaN}, "XYabc"},
      {"string_insert", {"XY", "abc", 1e300}, "abcXY"},
      {"string_insert", {"", "abc", 2}, "abc"},
      {"string_insert", {"X", ("a" + e + "b").c_str(), 3}, "a" + e + "Xb"},
      {"string_replace_all", {"aaaa", "aa", "b"}, "bb"},
      {"string_replace", {"aaaa", "aa", "b"}, "baa"},
      {"string_replace_all", {"abc", "", "x"}, "abc"},
      {"string_replace_all", {"abc", 5, "x"}, "abc"},
      {"string_replace_all", {"abcb", "b", 7}, "ac"},
      {"string_replace_all", {("x" + e + "x" + e).c_str(), e.c_str(), "-"}, "x-x-"},
      {"string_replace", {"abc", "abc", "\xE2\x82\xAC"}, "\xE2\x82\xAC"},
      {"string_repeat", {"ab", 3}, "ababab"},
      {"string_repeat", {"ab", 2.5}, "abab"},
      {"string_repeat", {"ab", 0}, ""},
      {"string_repeat", {"ab", -1}, ""},
      {"string_repeat", {"", 5}, ""},
      {"string_repeat", {"ab", kNaN}, ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Text(c.name, c.args), c.expected) << c.name;
}

TEST_F(StringBuiltins, UnusableArgumentsGiveTheEmptyString) {
  const TextCase cases[] = {
      {"string_copy", {5, 1, 1}, ""},          {"string_copy", {"abc", "1", 1}, ""},
      {"string_delete", {5, 1, 1}, ""},        {"string_insert", {5, "abc", 1}, ""},
      {"string_insert", {"x", 5, 1}, ""},      {"string_replace", {5, "a", "b"}, ""},
      {"string_repeat", {5, 2}, ""},           {"string_lower", {5}, ""},
      {"string_upper", {5}, ""},               {"string_letters", {5}, ""},
      {"string_digits", {"abc"}, ""},          {"string_char_at", {5, 1}, ""},
      {"string_char_at", {"abc", "1"}, ""},
  };
  for (const TextCase& c : cases) {
    Outcome out = Call(c.name, c.args);
    EXPECT_TRUE(out.IsText()) << c.name;
    EXPECT_EQ(out.Text(), "") << c.name;
    EXPECT_FALSE(out.reported) << c.name;
  }
}

TEST_F(StringBuiltins, CopyOutOfBoundsReports) {
  Outcome out = Call("string_copy", {"hello", 7, 1});
  EXPECT_TRUE(out.reported);
  EXPECT_NE(out.report.find("string_copy(hello, 7, 1): Index is out of bounds"), std::string::npos) << out.report;
  EXPECT_EQ(out.report.find("FATAL"), std::string::npos);
  EXPECT_TRUE(out.IsText());
  EXPECT_EQ(out.Text(), "");
  Outcome far = Call("string_copy", {"abc", 1e300, 2});
  EXPECT_NE(far.report.find("string_copy(abc, 2147483647, 2): Index is out of bounds"), std::string::npos);
  EXPECT_FALSE(Error_Aborting());
}

TEST_F(StringBuiltins, CharactersAndBytes) {
  const std::string e = "\xC3\xA9";
  const std::string text = "a" + e + "\xE2\x82\xAC" "z";
  EXPECT_EQ(Text("string_char_at", {text.c_str(), 2}), e);
  EXPECT_EQ(Text("string_char_at", {text.c_str(), 3}), "\xE2\x82\xAC");
  EXPECT_EQ(Text("string_char_at", {text.c_str(), 4}), "z");
  EXPECT_EQ(Text("string_char_at", {text.c_str(), 5}), "");
  EXPECT_EQ(Text("string_char_at", {text.c_str(), -3}), "a");
  EXPECT_EQ(Text("string_char_at", {text.c_str(), kNaN}), "a");
  EXPECT_EQ(Text("string_char_at", {text.c_str(), kInf}), "");
  EXPECT_EQ(Text("string_char_at", {"", 1}), "");
  // A string with no block at all reads as "" on every path: a whole index,
  // one that needs rounding, and one before the start.
  ScriptValue blockless;
  blockless.kind = kKindString;
  blockless.text = nullptr;
  for (double index : {1.0, 2.0, 0.0, kNaN, 1e300}) EXPECT_EQ(Text("string_char_at", {blockless, index}), "") << index;
  // All-ASCII text is indexed by byte: the same answers at every edge.
  const struct {
    double index;
    const char* want;
  } ascii[] = {{1, "q"}, {3, "~"}, {4, "z"}, {5, ""}, {0, "q"}, {-3, "q"}, {kNaN, "q"}, {kInf, ""}, {3.6, "z"}, {1e300, ""}};
  for (const auto& c : ascii) EXPECT_EQ(Text("string_char_at", {"q!~z", c.index}), c.want) << c.index;
  // The first byte of the two-byte character, as a signed byte.
  EXPECT_EQ(Real("string_byte_at", {text.c_str(), 2}), -61);
  EXPECT_EQ(Real("string_byte_at", {text.c_str(), 1}), 'a');
  EXPECT_EQ(Real("string_byte_at", {text.c_str(), -5}), 'a');
  EXPECT_EQ(Real("string_byte_at", {text.c_str(), 1e300}), 'z');
  EXPECT_EQ(Real("string_byte_at", {text.c_str(), kNaN}), 'a');
  EXPECT_EQ(Real("string_byte_at", {"", 1}), 0);
  EXPECT_EQ(Real("string_byte_at", {5, 1}), 0);
  EXPECT_EQ(Real("string_length", {text.c_str()}), 4);
  EXPECT_EQ(Real("string_byte_length", {text.c_str()}), 7);
  EXPECT_EQ(Real("string_length", {5}), 0);
  EXPECT_EQ(Real("string_byte_length", {""}), 0);
  EXPECT_EQ(Real("ord", {"\xE2\x82\xAC" "a"}), 0x20AC);
  EXPECT_EQ(Real("ord", {""}), 0);
  EXPECT_EQ(Real("ord", {65}), 0);
}

// Characters by a plain walk, the reference the byte-range paths of ASCII
// texts must agree with.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (const char* p = text.c_str(); *p;) {
    const char* from = p;
    UTF8_DecodeChar(&p);
    out.emplace_back(from, p);
  }
  return out;
}
std::string Joined(const std::vector<std::string>& cs, int64_t from, int64_t to) {
  std::string out;
  for (int64_t i = from; i < to; ++i) out += cs[size_t(i)];
  return out;
}

// ord decodes a two-byte character in line: every lead byte past ASCII with
// every second byte (a NUL ending it short) gives what the decoder gives.
TEST_F(StringBuiltins, OrdAgreesWithTheDecoderOnEveryTwoBytePair) {
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int next = 0; next < 0x100; ++next) {
      const char bytes[] = {char(lead), char(next), '\x80', '\0'};
      const char* cursor = bytes;
      ASSERT_EQ(Real("ord", {bytes}), UTF8_DecodeChar(&cursor)) << lead << " " << next;
    }
  }
}

// Pieces of a text known all ASCII are made as byte ranges: each result's
// block knows its own length and that it is ASCII, and one character is the
// shared one.
TEST_F(StringBuiltins, AsciiPiecesKnowWhatTheyHold) {
  CallArg held("the keeper of the gate");
  EXPECT_EQ(Real("string_length", {held}), 22);  // the block now knows the text
  struct Case {
    const char* name;
    double from, count;
    const char* expected;
  };
  const Case cases[] = {
      {"string_copy", 5, 6, "keeper"}, {"string_copy", 1, 1, "t"},       {"string_copy", 22, 9, "e"},
      {"string_copy", 19, 99, "gate"}, {"string_delete", 1, 4, "keeper of the gate"},
      {"string_delete", 2, 21, "t"},   {"string_delete", 1, 21, "e"},    {"string_delete", 12, 99, "the keeper "},
  };
  for (const Case& c : cases) {
    const Outcome out = Call(c.name, {held, c.from, c.count});
    SCOPED_TRACE(std::string(c.name) + " " + c.expected);
    ASSERT_EQ(out.Text(), c.expected);
    const MemBlockHeader* h = Text_KnownHeader(out.result.text);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Text_KnownLength(h), std::strlen(c.expected));
    EXPECT_TRUE(Text_KnownAscii(h));
    if (!c.expected[1]) {
      EXPECT_EQ(out.result.text, Text_OneChar(uint8_t(c.expected[0])));
    }
  }
  EXPECT_EQ(Text("string_delete", {held, 1, 22}), "");
  EXPECT_EQ(Text("string_delete", {held, 23, 1}), "the keeper of the gate");
}

TEST_F(StringBuiltins, SlicesAgreeWithAWalkByCharactersAtEveryEdge) {
  // Each text twice: its block not yet measured, then knowing its facts.
  for (const std::string text : {"hello", "a", "h\xC3\xA9llo", "\xE2\x82\xAC" "ab\xC3\xA9", "xy"}) {
    const std::vector<std::string> cs = Characters(text);
    const auto n = int64_t(cs.size());
    CallArg held(text.c_str());
    const double nd = double(n);
    for (const double from : {-2.0, 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, nd - 1, nd, nd + 0.5, nd + 1, nd + 2}) {
      const int64_t at = std::llrint(from);  // halves to even, as the built-ins round
      const std::string where = text + " at " + std::to_string(from);
      const int64_t c = std::max<int64_t>(at, 1) - 1;
      EXPECT_EQ(Text("string_char_at", {held, from}), c < n ? cs[size_t(c)] : "") << where;
      for (const double count : {-1.0, 0.0, 1.0, 1.5, 2.0, nd, nd + 3}) {
        const int64_t k = std::llrint(count);
        int64_t take = std::max<int64_t>(k, 0);
        if (c + take > n) take = n - c;
        const Outcome copy = Call("string_copy", {held, from, count});
        EXPECT_EQ(copy.Text(), take < 0 ? "" : Joined(cs, c, c + take)) << where << " copy " << count;
        EXPECT_EQ(copy.reported, take < 0) << where << " copy " << count;
        const bool kept = at < 1 || at > n || k <= 0;
        const int64_t cut = std::min(n, at - 1 + std::max<int64_t>(k, 0));
        EXPECT_EQ(Text("string_delete", {held, from, count}),
                  kept ? text : Joined(cs, 0, at - 1) + Joined(cs, cut, n))
            << where << " delete " << count;
      }
    }
    EXPECT_EQ(Real("string_length", {held}), double(n)) << text;
  }
}

// One block read through every state its facts pass: unknown, known all
// ASCII, changed in place (facts dropped) to hold UTF-8, then walked back
// and forth from index 0 to past the end; every answer is the plain walk's.
TEST_F(StringBuiltins, CharAtFollowsOneBlockThroughItsStates) {
  CallArg held("abcd");
  ScriptValue& v = held.value;
  const auto expectWalk = [&](const std::string& text, bool backFirst) {
    const std::vector<std::string> cs = Characters(text);
    const auto n = int64_t(cs.size());
    std::vector<int64_t> order;
    for (int64_t i = 0; i <= n + 1; ++i) order.push_back(backFirst ? n + 1 - i : i);
    for (int64_t i = 0; i <= n + 1; ++i) order.push_back(backFirst ? i : n + 1 - i);
    for (const int64_t at : order)
      EXPECT_EQ(Text("string_char_at", {held, double(at)}), at <= n ? cs[size_t(std::max<int64_t>(at, 1) - 1)] : "")
          << text << " at " << at;
  };
  MemoryManager::SetLengthHint(v.text, 0);
  expectWalk("abcd", false);  // measured on the first call
  TextFacts facts;
  ASSERT_TRUE(Text_KnownFacts(v.text, &facts) && facts.ascii);
  expectWalk("abcd", true);  // read in line
  v.text = static_cast<char*>(MemoryManager::Own(v.text));
  v.text[1] = '\xC3';
  v.text[2] = '\xA9';
  MemoryManager::SetLengthHint(v.text, 0);
  expectWalk("a\xC3\xA9" "d", true);
  v.text[3] = 'e';  // after a walk kept a position in it
  MemoryManager::SetLengthHint(v.text, 0);
  expectWalk("a\xC3\xA9" "e", false);
}

TEST_F(StringBuiltins, AOneCharacterResultReleasesWhatTheResultHeldBefore) {
  const uint32_t before = MemoryManager::LiveBlocks();
  ScriptValue result;
  ScriptValue_SetText(&result, "a text in a block of its own");
  std::vector<ScriptValue> args(2);
  ScriptValue_SetText(&args[0], "xyz");
  args[1].real = 2;
  FunctionRegistry_Call(FunctionRegistry_Find("string_char_at"), nullptr, nullptr, &result, 2, args.data());
  EXPECT_STREQ(result.Text(), "y");
  EXPECT_EQ(result.text, Text_OneChar('y'));
  for (ScriptValue& v : args) ScriptValue_Free(&v);
  ScriptValue_Free(&result);
  EXPECT_EQ(MemoryManager::LiveBlocks(), before);
}

TEST_F(StringBuiltins, SetByteAtChangesACopy) {
  EXPECT_EQ(Text("string_set_byte_at", {"abc", 2, 'X'}), "aXc");
  EXPECT_EQ(Text("string_set_byte_at", {"abc", 1, 256 + 'Y'}), "Ybc");  // low 8 bits
  EXPECT_EQ(Text("string_set_byte_at", {"abc", 3.4, 'Z'}), "abZ");
  // The argument's block is shared with the caller's value, which keeps its text.
  ScriptValue held;
  ScriptValue_SetText(&held, "abc");
  EXPECT_EQ(Text("string_set_byte_at", {held, 2, 'X'}), "aXc");
  EXPECT_STREQ(held.text, "abc");
  ScriptValue_Free(&held);
  for (double bad : {0.0, 4.0, -1.0, kNaN, kInf, 1e300}) {
    Outcome out = Call("string_set_byte_at", {"abc", bad, 'X'});
    EXPECT_TRUE(out.reported) << bad;
    EXPECT_NE(out.report.find("string_set_byte_at : index beyond end of string"), std::string::npos);
    EXPECT_EQ(out.Text(), "abc") << bad;
  }
  Outcome empty = Call("string_set_byte_at", {"", 1, 'X'});
  EXPECT_TRUE(empty.reported);
  // Whatever the other arguments, the result is first a copy of the first.
  Outcome real = Call("string_set_byte_at", {12, 1, 'X'});
  EXPECT_TRUE(real.IsReal());
  EXPECT_EQ(real.Real(), 12);
  EXPECT_FALSE(real.reported);
  EXPECT_EQ(Text("string_set_byte_at", {"abc", "1", 'X'}), "abc");
}

TEST_F(StringBuiltins, SearchingAndCounting) {
  EXPECT_EQ(Real("string_pos", {"lo", "hello"}), 4);
  EXPECT_EQ(Real("string_pos", {"", "hello"}), 0);
  EXPECT_EQ(Real("string_pos", {"z", "hello"}), 0);
  EXPECT_EQ(Real("string_pos", {"l", 5}), 0);
  EXPECT_EQ(Real("string_pos", {"x", "\xE2\x82\xAC" "x"}), 2);
  // One-byte needles: the first match, at either end, and none past the text.
  const struct {
    const char* needle;
    const char* text;
    double at;
  } single[] = {{"h", "hello", 1}, {"o", "hello", 5}, {"l", "hello", 3}, {"!", "hello", 0}, {"o", "h", 0},
                {"\xC3\xA9", "caf\xC3\xA9", 4}, {"\xA9", "caf\xC3\xA9", 0}, {"f", "\xC3\xA9" "f", 2}};
  for (const auto& c : single) {
    CallArg text(c.text);
    EXPECT_EQ(Real("string_pos", {c.needle, text}), c.at) << c.needle << " in " << c.text;
    EXPECT_EQ(Real("string_pos", {c.needle, text}), c.at) << c.needle << " in " << c.text << ", known";
  }
  EXPECT_EQ(Real("string_count", {"aa", "aaaa"}), 3);
  EXPECT_EQ(Real("string_count", {"", "aaaa"}), 0);
  EXPECT_EQ(Real("string_count", {"a", ""}), 0);
  EXPECT_EQ(Real("string_count", {"\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC"}), 2);
}

TEST_F(StringBuiltins, CaseAndCharacterClassesAreAscii) {
  const std::string text = "\xC3\x80" "bC-1\xC3\xA9" "2z";  // A grave, e acute
  EXPECT_EQ(Text("string_lower", {text.c_str()}), "\xC3\x80" "bc-1\xC3\xA9" "2z");
  EXPECT_EQ(Text("string_upper", {text.c_str()}), "\xC3\x80" "BC-1\xC3\xA9" "2Z");
  EXPECT_EQ(Text("string_letters", {text.c_str()}), "bCz");
  EXPECT_EQ(Text("string_digits", {text.c_str()}), "12");
  EXPECT_EQ(Text("string_lettersdigits", {text.c_str()}), "bC12z");
  EXPECT_EQ(Text("string_letters", {"123"}), "");
  EXPECT_EQ(Text("string_lower", {"@[`{"}), "@[`{");  // the neighbours of the letters
  EXPECT_EQ(Text("string_upper", {"@[`{"}), "@[`{");
}

TEST_F(StringBuiltins, ConversionFromText) {
  struct Case {
    CallArg arg;
    double expected;
  };
  ScriptValue array;
  ScriptValue one = ScriptValue::FromReal(1);
  ScriptValue_SetElement(&array, &one, 0);
  const Case cases[] = {
      {CallArg(" 12.5xyz "), 12.5}, {CallArg("abc"), 0},        {CallArg(""), 0},         {CallArg(7.25), 7.25},
      {CallArg("\t-3e2\n"), -300},  {CallArg("+4"), 4},          {CallArg("+-4"), 0},      {CallArg(".5"), 0.5},
      {CallArg("1\xC3\xA9" "5"), 15}, {CallArg("0x10"), 0},      {CallArg("1e999"), kInf}, {CallArg("-1e999"), -kInf},
      {CallArg("1e-999"), 0},       {CallArg("12e"), 12},        {CallArg(array), 0},
      // Whole numbers, read without the general parse up to 15 digits.
      {CallArg("3"), 3},            {CallArg("007"), 7},         {CallArg("-12"), -12},    {CallArg("+0"), 0},
      {CallArg("12a"), 12},         {CallArg("-"), 0},           {CallArg("+"), 0},        {CallArg("--1"), 0},
      {CallArg("1-2"), 1},          {CallArg(" 42 "), 42},       {CallArg("999999999999999"), 999999999999999.0},
      {CallArg("-123456789012345"), -123456789012345.0},         {CallArg("9007199254740993"), 9007199254740992.0},
      {CallArg("12345678901234567890"), 12345678901234567890.0},
      // Where the one pass over a whole number hands over to the general read.
      {CallArg("\x01 5\x02"), 5},  {CallArg("12 3"), 12},      {CallArg(" "), 0},        {CallArg("-  5"), 0},
      {CallArg("12\xC3\xA9"), 12}, {CallArg("\xC3\xA9" "7"), 7}, {CallArg("000000000000000012"), 12},
      {CallArg("123456789012345 "), 123456789012345.0},          {CallArg(" +9\t"), 9},   {CallArg("7."), 7},
      {CallArg("1234567890123456"), 1234567890123456.0},         {CallArg("9\x01"), 9},  {CallArg("90"), 90},
      {CallArg("5.25"), 5.25},
      // Digits alone, read before any look for a sign or spaces: up to 15 of them, and past that a sum that wraps.
      {CallArg("0"), 0},           {CallArg("123456789012345"), 123456789012345.0},
      {CallArg("1234567890123456789012345"), 1234567890123456789012345.0},
  };
  // The machine calls the pure form in place of the handler.
  const FunctionEntry* real = FunctionRegistry_Get(FunctionRegistry_Find("real"));
  ASSERT_TRUE(real && real->realOfText && real->realOfReal);
  for (const Case& c : cases) {
    Outcome out = Call("real", {c.arg});
    EXPECT_TRUE(out.IsReal());
    EXPECT_EQ(out.Real(), c.expected) << c.arg.value.Text();
    double pure = -1;
    if (c.arg.value.IsString()) EXPECT_TRUE(real->realOfText(c.arg.value.Text(), &pure));
    else if (c.arg.value.IsReal()) EXPECT_TRUE(real->realOfReal(c.arg.value.real, &pure));
    else continue;
    EXPECT_EQ(pure, c.expected) << c.arg.value.Text();
  }
  EXPECT_TRUE(std::isnan(Real("real", {"nan"})));
  EXPECT_TRUE(std::signbit(Real("real", {"-0"})));
  EXPECT_TRUE(std::signbit(Real("real", {" -0 "})));
  EXPECT_FALSE(std::signbit(Real("real", {"0"})));
  ScriptValue_Free(&array);
}

TEST_F(StringBuiltins, ConversionToText) {
  ScriptValue array;
  ScriptValue a = ScriptValue::FromReal(1), b = ScriptValue::FromReal(2.5);
  ScriptValue_SetElement(&array, &a, 0);
  ScriptValue_SetElement(&array, &b, 1);
  EXPECT_EQ(Text("string", {3}), "3");
  EXPECT_EQ(Text("string", {0.5}), "0.50");
  EXPECT_EQ(Text("string", {1e10}), "10000000000.00");
  EXPECT_EQ(Text("string", {kNaN}), "NaN");
  EXPECT_EQ(Text("string", {"text"}), "text");
  EXPECT_EQ(Text("string", {""}), "");
  EXPECT_EQ(Text("string", {array}), "{ 1,2.50 }");
  ScriptValue_Free(&array);
  // Whole numbers as digits up to the int32 range's ends, decimals past them.
  const struct {
    double x;
    const char* text;
  } numbers[] = {{0, "0"},
                 {-0.0, "0"},
                 {9, "9"},
                 {10, "10"},
                 {-1, "-1"},
                 {2147483647.0, "2147483647"},
                 {-2147483648.0, "-2147483648"},
                 {2147483648.0, "2147483648.00"},
                 {-2147483649.0, "-2147483649.00"},
                 {2.5, "2.50"},
                 {-9.5, "-9.50"},
                 {kInf, "inf"}};
  for (const auto& n : numbers) EXPECT_EQ(Text("string", {n.x}), n.text) << n.x;
  // A number's text knows its length and that it is all ASCII as it is made.
  for (const double x : {3.0, 12345.0, -7.0, -0.5, 1e300, -kInf, kNaN}) {
    const Outcome out = Call("string", {x});
    TextFacts facts;
    ASSERT_TRUE(Text_KnownFacts(out.result.text, &facts)) << x;
    EXPECT_EQ(facts.bytes, out.Text().size()) << x;
    EXPECT_TRUE(facts.ascii) << x;
    EXPECT_EQ(Real("string_length", {out.result}), double(out.Text().size())) << x;
  }

  EXPECT_EQ(Text("string_format", {3.14159, 8, 2}), "  3.14");
  EXPECT_EQ(Text("string_format", {3.14159, 2, 2}), "3.14");
  EXPECT_EQ(Text("string_format", {-2.5, 6, 0}), "    -2");  // halves to even
  EXPECT_EQ(Text("string_format", {"as is", 8, 2}), "as is");
  EXPECT_EQ(Text("string_format", {1.5, 0, 4}), "1.5000");  // the "%-" form of the field
  EXPECT_EQ(Text("string_format", {1.5, 9.9, 3.9}), " 1.500");
  EXPECT_EQ(Text("string_format", {2.75, 4, -3}), "      3");  // no decimals below zero
  EXPECT_EQ(Text("string_format", {2.75, kNaN, kNaN}), "3");
  EXPECT_EQ(Text("string_format", {1, 1e300, 2}), std::string(255, ' '));
  EXPECT_EQ(Text("string_format", {1, 255, 2}), std::string(249, ' ') + "1.00");
  // The cut keeps the start of the field, so a wide field is all blanks.
  EXPECT_EQ(Text("string_format", {1, 300, 2}), std::string(255, ' '));
  std::string many = Text("string_format", {1.0 / 3, 0, 1e300});
  EXPECT_EQ(many.size(), 255u);
  EXPECT_EQ(many.substr(0, 6), "0.3333");
  std::string left = Text("string_format", {1, -300, 2});
  EXPECT_EQ(left.size(), 255u);
  EXPECT_EQ(left.substr(0, 5), "1.00 ");
}

TEST_F(StringBuiltins, CharactersFromCodes) {
  EXPECT_EQ(Text("chr", {8364}), "\xE2\x82\xAC");
  EXPECT_EQ(Text("chr", {233.9}), "\xC3\xA9");  // truncated
  EXPECT_EQ(Text("chr", {65}), "A");
  EXPECT_EQ(Text("chr", {-191}), "A");  // -191 & 0x7F
  EXPECT_EQ(Text("chr", {65536 + 66}), "B");
  EXPECT_EQ(Text("chr", {0}), "");
  EXPECT_EQ(Text("chr", {kNaN}), "");
  EXPECT_EQ(Text("chr", {1e300}), "\xEF\xBF\xBF");
  EXPECT_EQ(Text("ansi_char", {200}), "\xC8");  // one byte, not encoded
  EXPECT_EQ(Text("ansi_char", {256 + 65}), "A");
  EXPECT_EQ(Text("ansi_char", {-191}), "A");
  EXPECT_EQ(Text("ansi_char", {65.5}), "B");  // rounded, halves to even
  EXPECT_EQ(Text("ansi_char", {256}), "");
}

TEST_F(StringBuiltins, ResultsPastTheLongestTextAreReportedNotBuilt) {
  // Each would take seconds to build, or more memory than there is.
  const TextCase cases[] = {
      {"string_repeat", {"xx", 1e9}, "string_repeat"},
      {"string_repeat", {"abc", 1e18}, "string_repeat"},
      {"string_repeat", {"abc", kInf}, "string_repeat"},
      {"string_repeat", {"x", 268435457}, "string_repeat"},
  };
  for (const TextCase& c : cases) {
    Outcome out = Call(c.name, c.args);
    EXPECT_TRUE(out.IsText()) << c.name;
    EXPECT_EQ(out.Text(), "") << c.name;
    EXPECT_TRUE(out.reported) << c.name;
    EXPECT_NE(out.report.find(c.expected + " : the result would be longer than 268435456 bytes"), std::string::npos)
        << out.report;
  }
  // Growing past it by replacing: the matches are counted, nothing built.
  const std::string xs(1 << 20, 'x');
  Outcome grown = Call("string_replace_all", {xs.c_str(), "x", std::string(300, 'y').c_str()});
  EXPECT_EQ(grown.Text(), "");
  EXPECT_NE(grown.report.find("string_replace_all : the result would be longer than"), std::string::npos);
  // Below it, repeats are whole (made by doubling, which an odd count ends
  // part way).
  std::string expected;
  for (int i = 0; i < 100001; ++i) expected += "ab\xC3\xA9";
  EXPECT_TRUE(Text("string_repeat", {"ab\xC3\xA9", 100001}) == expected);
}

TEST_F(StringBuiltins, LongResultsBringTheNextCheckForMessagesNear) {
  // A loop calling such built-ins runs few branches, so the texts made count
  // toward the next check: 4 MiB as many branches as lie between two checks.
  static int pumps;
  VM_SetMessagePump(nullptr);
  while (VM_BranchCount() % 4096 != 0) Code_CountBranch();
  pumps = 0;
  VM_SetMessagePump([] { return ++pumps > 0; });
  EXPECT_EQ(Text("string_repeat", {"ab", 1000}).size(), 2000u);
  EXPECT_EQ(Text("string_replace_all", {"abc", "b", "x"}), "axc");
  Code_CountBranch();
  EXPECT_EQ(pumps, 0) << "short texts count for nothing";
  EXPECT_EQ(Text("string_repeat", {"ab", 2 << 20}).size(), size_t(4) << 20);
  Code_CountBranch();
  EXPECT_EQ(pumps, 1) << "due at the next branch";
  while (VM_BranchCount() % 4096 != 0) Code_CountBranch();
  EXPECT_EQ(Text("string_replace_all", {std::string(4 << 20, 'a').c_str(), "a", "b"}).size(), size_t(4) << 20);
  Code_CountBranch();
  EXPECT_EQ(pumps, 2);
  VM_SetMessagePump(nullptr);
}

}  // namespace
