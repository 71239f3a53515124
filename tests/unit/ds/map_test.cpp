#include "ds/map.h"
#include "ds/spare_memory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ds/ds.h"
#include "ds/hash.h"
#include "ds/list.h"
#include "core/instances.h"
#include "script/builtins_string.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/variables.h"
#include "script/vm.h"
#include "script/text_index.h"
#include "unit/ds/ds_call.h"
#include "unit/world_reset.h"

namespace {

using dstest::Call;
using dstest::CallArgs;
using dstest::Value;
using ::testing::HasSubstr;

using dstest::kMissing;

double Bits(uint64_t bits) { return std::bit_cast<double>(bits); }
uint64_t BitsOf(double d) { return std::bit_cast<uint64_t>(d); }

uint32_t HashOf(const Value& key) { return DS_KeyHash(&key.v); }

// Two texts and two reals whose engine CRC-32 is one and the same.
const char* const kTextA = "uejgtcuo";
const char* const kTextB = "iiwucoup";
const double kRealA = Bits(0x408431FD112FD1ABull);  // 646.2485679374562
const double kRealB = Bits(0x40843BAFD7EA6918ull);  // 647.4608610452005

class DSMap : public dstest::DSWorld {
 protected:
  static double NewMap() { return Call("ds_map_create").Real(); }
  // The keys in walking order, through the find built-ins.
  static std::vector<std::string> Walk(double map) {
    std::vector<std::string> keys;
    Value key(0.0);
    {
      auto first = Call("ds_map_find_first", {map});
      ScriptValue_Copy(&key.v, &first.result);
    }
    const int size = int(Call("ds_map_size", {map}).Real());
    for (int n = 0; n < size; ++n) {
      keys.push_back(key.v.IsString() ? key.v.Text() : std::to_string(key.v.Real()));
      auto next = Call("ds_map_find_next", {map, key});
      ScriptValue_Copy(&key.v, &next.result);
    }
    EXPECT_FALSE(key.v.IsString()) << "the walk goes on past the size";
    EXPECT_EQ(key.v.Real(), 0);
    return keys;
  }
};

// Each step is a call on map 0 (created first) with what it returns; none reports.
struct Step {
  const char* name;
  std::vector<Value> args;
  Value expect;
};

void RunSteps(const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    dstest::Called out = CallArgs(s.name, s.args);
    EXPECT_EQ(out.error, "") << "step " << i << " " << s.name;
    EXPECT_EQ(out.result.kind, s.expect.v.kind) << "step " << i << " " << s.name;
    if (s.expect.v.IsString()) {
      EXPECT_EQ(out.Text(), s.expect.v.Text()) << "step " << i << " " << s.name;
    } else {
      EXPECT_EQ(out.Real(), s.expect.v.Real()) << "step " << i << " " << s.name;
    }
  }
}

TEST_F(DSMap, BuiltinsOnOneMap) {
  ASSERT_EQ(NewMap(), 0);
  RunSteps({
      {"ds_map_empty", {0.0}, 1},
      {"ds_map_add", {0.0, "k", 1}, 1},
      {"ds_map_add", {0.0, "k", 2}, 0.0},
      {"ds_map_find_value", {0.0, "k"}, 1},
      {"ds_map_set", {0.0, "k", 2}, -12345},
      {"ds_map_find_value", {0.0, "k"}, 2},
      {"ds_map_replace", {0.0, "new", 5}, 0.0},
      {"ds_map_replace", {0.0, "new", 6}, 1},
      {"ds_map_find_value", {0.0, "new"}, 6},
      {"ds_map_set_post", {0.0, "k", 3}, 2},
      {"ds_map_set_post", {0.0, "fresh", 3}, 3},
      {"ds_map_set_pre", {0.0, "k", "text"}, "text"},
      {"ds_map_find_value", {0.0, "k"}, "text"},
      {"ds_map_size", {0.0}, 3},
      {"ds_map_empty", {0.0}, 0.0},
      {"ds_map_exists", {0.0, "fresh"}, 1},
      {"ds_map_exists", {0.0, "absent"}, 0.0},
      {"ds_map_find_value", {0.0, "absent"}, 0.0},
      {"ds_map_delete", {0.0, "fresh"}, -12345},
      {"ds_map_delete", {0.0, "fresh"}, -12345},
      {"ds_map_exists", {0.0, "fresh"}, 0.0},
      // The real 1 and the text 1 are two keys.
      {"ds_map_add", {0.0, 1, "real"}, 1},
      {"ds_map_add", {0.0, "1", "text"}, 1},
      {"ds_map_find_value", {0.0, 1}, "real"},
      {"ds_map_find_value", {0.0, "1"}, "text"},
      // So are 0 and -0, as their hashes are.
      {"ds_map_add", {0.0, 0.0, "zero"}, 1},
      {"ds_map_add", {0.0, -0.0, "minus zero"}, 1},
      {"ds_map_find_value", {0.0, -0.0}, "minus zero"},
      {"ds_map_clear", {0.0}, -12345},
      {"ds_map_size", {0.0}, 0.0},
      {"ds_map_find_first", {0.0}, 0.0},
      {"ds_map_find_last", {0.0}, 0.0},
      {"ds_map_write", {0.0}, ""},
      // An id is rounded, halves to even.
      {"ds_map_add", {0.5, "r", 1}, 1},
      {"ds_map_size", {0.4}, 1},
  });
}

TEST_F(DSMap, BadIdsReportAndChangeNothing) {
  NewMap();
  NewMap();
  Call("ds_map_destroy", {1});
  struct Case {
    const char* name;
    std::vector<Value> args;
    double result;  // -12345: left as the caller set it
  } cases[] = {
      {"ds_map_clear", {1}, -12345},
      {"ds_map_copy", {0.0, 1}, -12345},
      {"ds_map_copy", {1, 0.0}, -12345},
      {"ds_map_size", {-1}, 0.0},
      {"ds_map_empty", {7}, 0.0},
      {"ds_map_add", {1, "k", 1}, 0.0},
      {"ds_map_set", {1, "k", 1}, -12345},
      {"ds_map_set_post", {1, "k", 1}, -12345},
      {"ds_map_add_list", {1, "k", 0.0}, 0.0},
      {"ds_map_replace", {1, "k", 1}, -12345},
      {"ds_map_delete", {1, "k"}, -12345},
      {"ds_map_exists", {1, "k"}, 0.0},
      {"ds_map_find_value", {1, "k"}, 0.0},
      {"ds_map_find_next", {1, "k"}, 0.0},
      {"ds_map_find_previous", {1, "k"}, 0.0},
      {"ds_map_find_first", {1}, 0.0},
      {"ds_map_find_last", {1}, 0.0},
      {"ds_map_write", {1}, -12345},
      {"ds_map_read", {1, ""}, -12345},
      {"ds_map_destroy", {2}, -12345},
      {"ds_map_destroy", {-1}, -12345},
  };
  for (const Case& c : cases) {
    dstest::Called out = CallArgs(c.name, c.args);
    EXPECT_THAT(out.error, HasSubstr(kMissing)) << c.name;
    EXPECT_EQ(out.Real(), c.result) << c.name;
  }
  // set_pre writes its result whatever the id.
  auto pre = Call("ds_map_set_pre", {1, "k", 4});
  EXPECT_THAT(pre.error, HasSubstr(kMissing));
  EXPECT_EQ(pre.Real(), 4);
  // Destroying a free slot inside the table is silent.
  EXPECT_EQ(Call("ds_map_destroy", {1}).error, "");
  EXPECT_EQ(Call("ds_map_size", {0.0}).Real(), 0);
}

// A text of `length` bytes, none of them NUL and not `a` itself, whose
// engine CRC-32 is a's: the CRC of texts of one length is affine in their
// bits, so four bytes flipped in a filler are solved for over GF(2).
std::string CrcTwin(const std::string& a, size_t length) {
  const uint32_t want = Crc32_Bytes(a.data(), int64_t(a.size()));
  for (char fill = 'a'; fill <= 'z'; ++fill) {
    std::string b(length, fill);
    auto crc = [&](const std::string& t) { return Crc32_Bytes(t.data(), int64_t(t.size())); };
    // Columns: the change of the CRC for each of the 32 bits at the end.
    uint32_t column[32], flip[32];
    for (int i = 0; i < 32; ++i) {
      std::string t = b;
      t[length - 4 + size_t(i / 8)] ^= char(1 << (i % 8));
      column[i] = crc(t) ^ crc(b);
      flip[i] = 1u << i;
    }
    uint32_t target = crc(b) ^ want, bits = 0;
    bool solved = true;
    for (int bit = 0; bit < 32 && solved; ++bit) {
      int row = bit;
      while (row < 32 && !(column[row] >> bit & 1)) ++row;
      if (row == 32) solved = false;
      if (!solved) break;
      std::swap(column[row], column[bit]);
      std::swap(flip[row], flip[bit]);
      for (int r = 0; r < 32; ++r)
        if (r != bit && (column[r] >> bit & 1)) {
          column[r] ^= column[bit];
          flip[r] ^= flip[bit];
        }
    }
    if (!solved) continue;
    for (int bit = 0; bit < 32; ++bit)
      if (target >> bit & 1) bits ^= flip[bit];
    for (int i = 0; i < 4; ++i) b[length - 4 + size_t(i)] ^= char(bits >> (8 * i));
    if (b != a && b.find('\0') == std::string::npos && crc(b) == want) return b;
  }
  return "";
}

// Keys of one CRC, of one length or of two, are told apart by their bytes
// whichever of them is compared first, in blocks made anew for each look-up.
TEST_F(DSMap, KeysOfOneChecksumAndAnyLengthStayApart) {
  for (const auto& [a, length] : std::vector<std::pair<std::string, size_t>>{
           {"wood", 7}, {"arrow", 5}, {"gold coin", 9}, {"healing potion", 14}, {"sixteen letters!", 16},
           {"seventeen letters", 17}, {"a key of twenty-four", 24}, {"gem", 5}, {"torch", 4}, {"iron ore", 13}}) {
    const std::string b = CrcTwin(a, length);
    ASSERT_EQ(b.size(), length) << a;
    ASSERT_EQ(HashOf(Value(a.c_str())), HashOf(Value(b.c_str()))) << a;
    const double m = NewMap();
    auto fresh = [](const std::string& t) {
      Value v("");
      for (char c : t) ScriptValue_AppendBytes(&v.v, &c, 1);
      return v;
    };
    EXPECT_EQ(Call("ds_map_add", {m, fresh(a), 1}).Real(), 1) << a;
    EXPECT_EQ(Call("ds_map_exists", {m, fresh(b)}).Real(), 0) << a;
    EXPECT_EQ(Call("ds_map_add", {m, fresh(b), 2}).Real(), 1) << a;
    EXPECT_EQ(Call("ds_map_find_value", {m, fresh(a)}).Real(), 1) << a;
    EXPECT_EQ(Call("ds_map_find_value", {m, fresh(b)}).Real(), 2) << a;
    Call("ds_map_delete", {m, fresh(a)});
    EXPECT_EQ(Call("ds_map_exists", {m, fresh(a)}).Real(), 0) << a;
    EXPECT_EQ(Call("ds_map_find_value", {m, fresh(b)}).Real(), 2) << a;
    EXPECT_EQ(Call("ds_map_size", {m}).Real(), 1) << a;
    Call("ds_map_destroy", {m});
  }
}

TEST_F(DSMap, KeysWithOneChecksumStayApart) {
  ASSERT_EQ(HashOf(kTextA), HashOf(kTextB));
  ASSERT_EQ(HashOf(kRealA), HashOf(kRealB));
  const double m = NewMap();
  for (const auto& [a, b] : {std::pair<Value, Value>{kTextA, kTextB}, std::pair<Value, Value>{kRealA, kRealB}}) {
    EXPECT_EQ(Call("ds_map_add", {m, a, "first"}).Real(), 1);
    EXPECT_EQ(Call("ds_map_add", {m, b, "second"}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m, a}).Text(), "first");
    EXPECT_EQ(Call("ds_map_find_value", {m, b}).Text(), "second");
    Call("ds_map_set", {m, b, "set"});
    EXPECT_EQ(Call("ds_map_find_value", {m, a}).Text(), "first");
    EXPECT_EQ(Call("ds_map_replace", {m, a, "replaced"}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m, b}).Text(), "set");
    // Walking from either key reaches the other: they share a bucket.
    auto next = Call("ds_map_find_next", {m, a});
    EXPECT_EQ(DS_CompareValues(&next.result, &b.v), 0);
    auto previous = Call("ds_map_find_previous", {m, b});
    EXPECT_EQ(DS_CompareValues(&previous.result, &a.v), 0);
    Call("ds_map_delete", {m, a});
    EXPECT_EQ(Call("ds_map_exists", {m, a}).Real(), 0);
    EXPECT_EQ(Call("ds_map_find_value", {m, b}).Text(), "set");
    Call("ds_map_delete", {m, b});
    EXPECT_EQ(Call("ds_map_size", {m}).Real(), 0);
  }
}

// The index looks a whole-number key up by its number and any other key by a
// hash of its bytes; a key of one sort can land where one of another does,
// and each must still find only itself.
TEST_F(DSMap, KeysThatShareAnIndexPlaceStayApart) {
  auto sameProbe = [](const char* text) { return double(int32_t(Hash::TextProbe(text, std::strlen(text)))); };
  const std::pair<Value, Value> pairs[] = {
      {0.5, 235227429.0}, {"wood", sameProbe("wood")}, {"iron ore", sameProbe("iron ore")}};
  const double m = NewMap();
  for (const auto& [a, b] : pairs) {
    ASSERT_EQ(Hash::Probe(&a.v), Hash::Probe(&b.v));
    EXPECT_EQ(Call("ds_map_add", {m, a, 1.0}).Real(), 1);
    EXPECT_EQ(Call("ds_map_exists", {m, b}).Real(), 0);
    EXPECT_EQ(Call("ds_map_add", {m, b, 2.0}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m, a}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m, b}).Real(), 2);
    Call("ds_map_delete", {m, a});
    EXPECT_EQ(Call("ds_map_exists", {m, a}).Real(), 0);
    EXPECT_EQ(Call("ds_map_find_value", {m, b}).Real(), 2);
  }
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 3);
}

// A text key is found by the checksum its block keeps once any map hashed
// it, or worked out afresh for a text that keeps none: a key added through
// one sort of text must be found, replaced and deleted through every other.
TEST_F(DSMap, TextKeysAreFoundWhetherOrNotTheirChecksumIsKept) {
  TextIndex_Reset();
  // Lengths on each side of the widths the index hashes by.
  const char* names[] = {"wood",
                         "iron ore",
                         "a",
                         "healing potion of the north",
                         ("gr\xC3\xBC\xC3\x9F" "e"),
                         "abc",
                         "sixteen bytes!!!",
                         "seventeen bytes!!",
                         "a name long enough to take three words and a tail"};
  // A block that has kept its checksum, a fresh block, and one built piece
  // by piece whose facts were learnt as it grew.
  auto make = [](int form, const char* name, const Value& held) -> Value {
    if (form == 0) return held;
    if (form == 1) return Value(name);
    Value v("");
    for (const char* p = name; *p; ++p) ScriptValue_AppendBytes(&v.v, p, 1);
    return v;
  };
  for (int adder = 0; adder < 3; ++adder)
    for (int finder = 0; finder < 3; ++finder) {
      const double m = NewMap();
      std::vector<Value> held;
      for (const char* name : names) {
        held.emplace_back(name);
        DS_KeyHash(&held.back().v);
      }
      for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(Call("ds_map_add", {m, make(adder, names[i], held[i]), double(i)}).Real(), 1);
      for (size_t i = 0; i < held.size(); ++i) {
        const Value key = make(finder, names[i], held[i]);
        SCOPED_TRACE(std::string(names[i]) + " added as form " + std::to_string(adder) + ", found as form " +
                     std::to_string(finder));
        EXPECT_EQ(Call("ds_map_add", {m, key, -1.0}).Real(), 0);
        EXPECT_EQ(Call("ds_map_find_value", {m, key}).Real(), double(i));
        EXPECT_EQ(Call("ds_map_replace", {m, key, double(i) + 10}).Real(), 1);
        EXPECT_EQ(Call("ds_map_find_value", {m, make(adder, names[i], held[i])}).Real(), double(i) + 10);
      }
      for (size_t i = 0; i < held.size(); i += 2) Call("ds_map_delete", {m, make(finder, names[i], held[i])});
      for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(Call("ds_map_exists", {m, make(adder, names[i], held[i])}).Real(), i % 2) << names[i];
      EXPECT_EQ(Call("ds_map_size", {m}).Real(), double(held.size() / 2));
      Call("ds_map_destroy", {m});
    }
}

// Texts whose index hashes agree (found by search) sit in one run of the
// index: each is found, replaced and deleted as itself, and the other
// survives its neighbour's removal and return, whichever came first.
TEST_F(DSMap, TextsOfOneIndexHashStayApart) {
  std::map<uint32_t, std::string> seen;
  std::string a, b;
  for (int i = 0; b.empty(); ++i) {
    const std::string text = "key" + std::to_string(i) + (i % 3 ? "" : "-with-a-longer-tail");
    const auto [at, fresh] = seen.emplace(Hash::TextProbe(text.c_str(), text.size()), text);
    if (!fresh) a = at->second, b = text;
  }
  for (int first = 0; first < 2; ++first) {
    const std::string& x = first ? b : a;
    const std::string& y = first ? a : b;
    const double m = NewMap();
    EXPECT_EQ(Call("ds_map_add", {m, x.c_str(), 1.0}).Real(), 1);
    EXPECT_EQ(Call("ds_map_exists", {m, y.c_str()}).Real(), 0);
    EXPECT_EQ(Call("ds_map_add", {m, y.c_str(), 2.0}).Real(), 1);
    EXPECT_EQ(Call("ds_map_replace", {m, y.c_str(), 3.0}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m, x.c_str()}).Real(), 1);
    Call("ds_map_delete", {m, x.c_str()});
    EXPECT_EQ(Call("ds_map_exists", {m, x.c_str()}).Real(), 0);
    EXPECT_EQ(Call("ds_map_find_value", {m, y.c_str()}).Real(), 3);
    EXPECT_EQ(Call("ds_map_add", {m, x.c_str(), 4.0}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m, x.c_str()}).Real(), 4);
    EXPECT_EQ(Call("ds_map_size", {m}).Real(), 2);
    Call("ds_map_destroy", {m});
  }
}

// A text of fewer than 8 bytes is told from another of its index hash by
// what the index keeps of it, with no look at the pair: texts of one hash
// (found by search) of one length, of two short lengths, and short beside
// long, each found, replaced and deleted as itself, added and asked for as
// texts built afresh.
TEST_F(DSMap, ShortTextsOfOneIndexHashStayApart) {
  // The i-th text of `length` printable bytes.
  auto text = [](size_t length, uint32_t i) {
    std::string t(length, ' ');
    for (size_t k = 0; k < length; ++k, i /= 95) t[k] = char(' ' + i % 95);
    return t;
  };
  auto built = [](const std::string& t) {
    Value v("");
    for (char c : t) ScriptValue_AppendBytes(&v.v, &c, 1);
    return v;
  };
  const std::pair<size_t, size_t> lengths[] = {{3, 3}, {5, 5}, {7, 7}, {3, 6}, {4, 7}, {7, 8}, {3, 12}};
  for (const auto& [la, lb] : lengths) {
    std::unordered_map<uint32_t, uint32_t> probes;  // the hash of each text of length la, and its number
    probes.reserve(300000);
    std::string a, b;
    for (uint32_t i = 0; probes.size() < (la == lb ? 300000u : 100000u); ++i) {
      const std::string t = text(la, i);
      const auto [at, fresh] = probes.emplace(Hash::TextProbe(t.data(), t.size()), i);
      if (!fresh && la == lb) {
        a = text(la, at->second), b = t;
        break;
      }
    }
    for (uint32_t i = 0; b.empty() && i < 2000000; ++i) {
      const std::string t = text(lb, i);
      if (const auto at = probes.find(Hash::TextProbe(t.data(), t.size())); at != probes.end() && la != lb)
        a = text(la, at->second), b = t;
    }
    SCOPED_TRACE("lengths " + std::to_string(la) + " and " + std::to_string(lb));
    ASSERT_FALSE(b.empty());
    ASSERT_EQ(Hash::TextProbe(a.data(), a.size()), Hash::TextProbe(b.data(), b.size()));
    const double m = NewMap();
    EXPECT_EQ(Call("ds_map_add", {m, built(a), 1.0}).Real(), 1);
    EXPECT_EQ(Call("ds_map_exists", {m, built(b)}).Real(), 0);
    EXPECT_EQ(Call("ds_map_find_value", {m, built(b)}).Real(), 0);
    EXPECT_EQ(Call("ds_map_add", {m, built(b), 2.0}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m, built(a)}).Real(), 1);
    EXPECT_EQ(Call("ds_map_replace", {m, built(b), 3.0}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m, a.c_str()}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m, b.c_str()}).Real(), 3);
    Call("ds_map_delete", {m, built(a)});
    EXPECT_EQ(Call("ds_map_exists", {m, built(a)}).Real(), 0);
    EXPECT_EQ(Call("ds_map_find_value", {m, built(b)}).Real(), 3);
    EXPECT_EQ(Call("ds_map_add", {m, built(a), 4.0}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {m, built(a)}).Real(), 4);
    EXPECT_EQ(Call("ds_map_size", {m}).Real(), 2);
    Call("ds_map_destroy", {m});
  }
}

// A text key held in the very block a pair keeps is found by that block's
// address alone. Every built-in on such a key must give what it gives on a
// fresh copy of the text, through adds, replaces of either kind of value,
// deletes and adds again; keys alike in their bytes, the number beside its
// text, the empty text, UTF-8 and two texts of one checksum stay apart.
TEST_F(DSMap, KeysInTheBlockAPairKeepsActAsFreshCopies) {
  TextIndex_Reset();
  const Value keys[] = {"1", 1.0, "", "item1", "item10", "Item1", "a", kTextA, kTextB, ("gr\xC3\xBC\xC3\x9F" "e")};
  struct Op {
    const char* name;
    int values;  // 0: the key alone; 1: a real; 2: a text
  };
  const Op ops[] = {{"ds_map_add", 1},          {"ds_map_exists", 0},       {"ds_map_find_value", 0},
                    {"ds_map_replace", 1},      {"ds_map_find_value", 0},   {"ds_map_replace", 2},
                    {"ds_map_find_value", 0},   {"ds_map_replace", 1},      {"ds_map_set_pre", 2},
                    {"ds_map_set_post", 1},     {"ds_map_add", 2},          {"ds_map_find_next", 0},
                    {"ds_map_find_previous", 0}, {"ds_map_delete", 0},      {"ds_map_exists", 0},
                    {"ds_map_find_value", 0},   {"ds_map_replace", 2},      {"ds_map_exists", 0},
                    {"ds_map_delete", 0},       {"ds_map_set", 1},          {"ds_map_find_value", 0}};
  auto fresh = [](const Value& k) { return k.v.IsString() ? Value(std::string(k.v.Text()).c_str()) : Value(k); };
  const double held = NewMap(), copied = NewMap();
  // The map of held keys takes each key's block with its first add.
  int step = 0;
  for (const Op& op : ops)
    for (const Value& k : keys) {
      SCOPED_TRACE(std::string(op.name) + " step " + std::to_string(step) + " key " +
                   (k.v.IsString() ? "\"" + std::string(k.v.Text()) + "\"" : "real"));
      const Value value = op.values == 2 ? Value(("v" + std::to_string(step)).c_str()) : Value(double(step));
      ++step;
      const Value again = fresh(k);
      std::vector<Value> a{held, k}, b{copied, again};
      if (op.values) {
        a.push_back(value);
        b.push_back(value);
      }
      const dstest::Called x = CallArgs(op.name, a), y = CallArgs(op.name, b);
      EXPECT_EQ(x.error, y.error);
      EXPECT_EQ(DS_CompareValues(&x.result, &y.result), 0) << x.Text() << " / " << y.Text();
      EXPECT_EQ(x.result.kind, y.result.kind);
    }
  EXPECT_EQ(Walk(held), Walk(copied));
}

// A key block the map alone held goes with its pair: a text made after it
// (whatever address it gets) is not taken for the key it replaced.
TEST_F(DSMap, AKeyBlockFreedWithItsPairIsNotKnownAgain) {
  const double m = NewMap();
  for (int round = 0; round < 200; ++round) {
    {
      const Value k(("key" + std::to_string(round % 7)).c_str());
      ASSERT_EQ(Call("ds_map_add", {m, k, double(round)}).Real(), 1);
      ASSERT_EQ(Call("ds_map_find_value", {m, k}).Real(), round);
    }
    // The map holds the block alone now; deleting frees it.
    Call("ds_map_delete", {m, ("key" + std::to_string(round % 7)).c_str()});
    const Value other(("kex" + std::to_string(round % 7)).c_str());
    ASSERT_EQ(Call("ds_map_exists", {m, other}).Real(), 0) << round;
    ASSERT_EQ(Call("ds_map_find_value", {m, other}).Real(), 0) << round;
    ASSERT_EQ(Call("ds_map_size", {m}).Real(), 0);
  }
  // The same after the map is cleared or read over.
  for (const char* reset : {"ds_map_clear", "ds_map_read"}) {
    {
      const Value k("gone");
      Call("ds_map_add", {m, k, 1.0});
      Call("ds_map_exists", {m, k});
    }
    if (std::strcmp(reset, "ds_map_clear") == 0) Call(reset, {m});
    else Call(reset, {m, "1:676F6F64:01"});  // "good" => 1
    const Value other("gony");
    EXPECT_EQ(Call("ds_map_exists", {m, other}).Real(), 0) << reset;
  }
}

// The empty text held as no text at all is a key like any other: a new map,
// a map whose known blocks were all let go and one that holds other keys
// know it absent until it is added, and absent again once deleted.
TEST_F(DSMap, AKeyWithNoTextIsFoundOnlyWhileItsPairLives) {
  const auto withNoText = [](const char* name, double map, double value = 0) {
    ScriptValue args[3] = {ScriptValue::FromReal(map), ScriptValue{}, ScriptValue::FromReal(value)};
    args[1].kind = kKindString;
    args[1].text = nullptr;
    ScriptValue result = ScriptValue::FromReal(-1);
    FunctionRegistry_Call(FunctionRegistry_Find(name), nullptr, nullptr, &result, 3, args);
    const double r = result.Real();
    ScriptValue_Free(&result);
    return r;
  };
  const double m = NewMap();
  EXPECT_EQ(withNoText("ds_map_exists", m), 0);
  for (int i = 0; i < 70; ++i) Call("ds_map_add", {m, ("k" + std::to_string(i)).c_str(), double(i)});
  for (int i = 0; i < 70; i += 2) Call("ds_map_delete", {m, ("k" + std::to_string(i)).c_str()});
  EXPECT_EQ(withNoText("ds_map_exists", m), 0);
  EXPECT_EQ(withNoText("ds_map_find_value", m), 0);
  EXPECT_EQ(withNoText("ds_map_add", m, 5), 1);
  EXPECT_EQ(withNoText("ds_map_find_value", m), 5);
  EXPECT_EQ(Call("ds_map_find_value", {m, ""}).Real(), 5);
  withNoText("ds_map_delete", m);
  EXPECT_EQ(withNoText("ds_map_exists", m), 0);
  EXPECT_EQ(Call("ds_map_exists", {m, ""}).Real(), 0);
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 35);
  Call("ds_map_clear", {m});
  EXPECT_EQ(withNoText("ds_map_exists", m), 0);
}

// A text made by appends, in a block of its own.
Value Built(const std::string& text) {
  Value v("");
  for (char c : text) ScriptValue_AppendBytes(&v.v, &c, 1);
  return v;
}

// A one-character key lives in a pinned block that may stand for a pair
// holding another block of its text: after that pair goes, or another takes
// its place, the pinned block must find what the map holds now. Enough keys
// that the blocks known by address push each other out.
TEST_F(DSMap, PinnedKeysFollowThePairsOfTheirText) {
  TextIndex_Reset();
  std::vector<std::string> texts;
  for (char c = '!'; c <= 'z'; ++c) texts.emplace_back(1, c);
  for (const char* t : {"\xC3\xA9", "\xE2\x82\xAC", "\xD0\x96"}) texts.emplace_back(t);
  std::vector<Value> pinned;
  for (const std::string& t : texts) {
    pinned.emplace_back(t.c_str());
    ASSERT_TRUE(MemoryManager::IsEngineBlock(pinned.back().v.text));
    ASSERT_TRUE(Text_Pinned(MemoryManager::Header(pinned.back().v.text))) << t;
  }
  const double m = NewMap();
  std::map<std::string, double> model;
  std::mt19937 rng(7);
  for (int step = 0; step < 20000; ++step) {
    const size_t i = rng() % texts.size();
    const std::string& t = texts[i];
    SCOPED_TRACE("step " + std::to_string(step) + " key " + t);
    const auto found = model.find(t);
    switch (rng() % 5) {
      case 0: {  // added or replaced through a block of its own
        const Value k = Built(t);
        Call("ds_map_replace", {m, k, double(step)});
        model[t] = step;
        break;
      }
      case 1: {
        const Value k = Built(t);
        Call("ds_map_delete", {m, k});
        model.erase(t);
        break;
      }
      default:
        ASSERT_EQ(Call("ds_map_exists", {m, pinned[i]}).Real(), found != model.end() ? 1 : 0);
        ASSERT_EQ(Call("ds_map_find_value", {m, pinned[i]}).Real(), found != model.end() ? found->second : 0);
    }
  }
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), double(model.size()));
}

// Blocks whose addresses agree in their low bits compete for the two places
// the map keeps texts known by address: used in turn, more of them than fit,
// each must still find its own pair, through replaces, deletes and adds
// again by a copy in another block.
TEST_F(DSMap, KeysCompetingForTheirKnownPlacesFindTheirOwnPairs) {
  // Where the heap puts the blocks depends on what ran before: the largest
  // group of agreeing ones is taken.
  std::vector<Value> made;
  made.reserve(2000);
  std::map<uintptr_t, std::vector<const Value*>> groups;
  for (int i = 0; i < 2000; ++i) {
    const Value& v = made.emplace_back(("key" + std::to_string(i)).c_str());
    groups[reinterpret_cast<uintptr_t>(v.v.text) & 0x3F0].push_back(&v);
  }
  std::vector<const Value*> alike;
  for (const auto& [bits, group] : groups)
    if (group.size() > alike.size()) alike = group;
  alike.resize(std::min<size_t>(alike.size(), 6));
  ASSERT_EQ(alike.size(), 6u);
  const double m = NewMap();
  std::map<std::string, double> model;
  for (size_t i = 0; i < alike.size(); ++i) {
    Call("ds_map_add", {m, *alike[i], double(i)});
    model[alike[i]->v.Text()] = double(i);
  }
  for (int step = 0; step < 400; ++step) {
    const Value& k = *alike[size_t(step) % alike.size()];
    const std::string text = k.v.Text();
    SCOPED_TRACE("step " + std::to_string(step) + " key " + text);
    if (step % 7 == 3) {
      Call("ds_map_delete", {m, Value(text.c_str())});
      model.erase(text);
    } else if (step % 7 == 5) {
      Call("ds_map_replace", {m, Value(text.c_str()), double(step)});
      model[text] = step;
    } else if (step % 11 == 0) {
      Call("ds_map_replace", {m, k, -double(step)});
      model[text] = -step;
    }
    for (const Value* other : alike) {
      const auto found = model.find(other->v.Text());
      ASSERT_EQ(Call("ds_map_exists", {m, *other}).Real(), found != model.end() ? 1 : 0) << other->v.Text();
      ASSERT_EQ(Call("ds_map_find_value", {m, *other}).Real(), found != model.end() ? found->second : 0);
    }
  }
}

// Keys of every origin find one pair: a held block, a copy in another
// block, a text built by appends (hashed fresh, from the length its block
// keeps), a pinned constant, a number; "1" and 1 stay two keys. A built key
// appended to in place after it was hashed is a new text, not the old one.
TEST_F(DSMap, TextKeysOfEveryOriginFindOnePair) {
  TextIndex_Reset();
  const double m = NewMap();
  const Value held("healing potion");
  Call("ds_map_add", {m, held, 1.0});
  Call("ds_map_add", {m, "1", 2.0});
  Call("ds_map_add", {m, 1.0, 3.0});
  Call("ds_map_add", {m, "x", 4.0});
  Call("ds_map_add", {m, "long key of more than thirty-two bytes", 5.0});
  struct Case {
    const char* name;
    Value key;
    double value;
  };
  const Case cases[] = {
      {"held", Value(held), 1},
      {"copy", Value("healing potion"), 1},
      {"built", Built("healing potion"), 1},
      {"built text one", Built("1"), 2},
      {"pinned one", Value("1"), 2},
      {"number one", Value(1.0), 3},
      {"pinned", Value("x"), 4},
      {"built long", Built("long key of more than thirty-two bytes"), 5},
      {"built missing", Built("healing potions"), 0},
      {"empty", Built(""), 0},
  };
  for (int round = 0; round < 3; ++round)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      EXPECT_EQ(Call("ds_map_find_value", {m, c.key}).Real(), c.value);
      EXPECT_EQ(Call("ds_map_exists", {m, c.key}).Real(), c.value != 0 ? 1 : 0);
      EXPECT_EQ(DS_KeyHash(&c.key.v), c.key.v.IsString() ? Crc32_String(c.key.v.Text()) : DS_KeyHash(&c.key.v));
    }
  Value grown = Built("healing potio");
  EXPECT_EQ(Call("ds_map_find_value", {m, grown}).Real(), 0);
  ScriptValue_AppendBytes(&grown.v, "n", 1);
  EXPECT_EQ(Call("ds_map_find_value", {m, grown}).Real(), 1);
  EXPECT_EQ(DS_KeyHash(&grown.v), Crc32_String("healing potion"));
  ScriptValue_AppendBytes(&grown.v, "s", 1);
  EXPECT_EQ(Call("ds_map_exists", {m, grown}).Real(), 0);
  EXPECT_EQ(DS_KeyHash(&grown.v), Crc32_String("healing potions"));
  Call("ds_map_add", {m, grown, 6.0});
  EXPECT_EQ(Call("ds_map_find_value", {m, Built("healing potions")}).Real(), 6);
  EXPECT_EQ(Call("ds_map_find_value", {m, held}).Real(), 1);
}

// A count kept under a name built afresh, the name then asked for by exists,
// find and replace in turn: each step reads and writes the name's own pair,
// through a value of another kind, a delete and re-add, and the name
// changed in place into another key.
TEST_F(DSMap, ANameBuiltAfreshKeepsItsOwnCount) {
  TextIndex_Reset();
  const double m = NewMap();
  Call("ds_map_add", {m, Built("apple"), 1.0});
  Call("ds_map_add", {m, Built("pear"), 10.0});
  Value name = Built("apple");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Call("ds_map_exists", {m, name}).Real(), 1);
    const double count = Call("ds_map_find_value", {m, name}).Real();
    EXPECT_EQ(Call("ds_map_replace", {m, name, count + 1}).Real(), 1);
  }
  EXPECT_EQ(Call("ds_map_find_value", {m, "apple"}).Real(), 4);
  EXPECT_EQ(Call("ds_map_find_value", {m, "pear"}).Real(), 10);
  Call("ds_map_replace", {m, name, "red"});
  EXPECT_EQ(Call("ds_map_find_value", {m, name}).Text(), "red");
  Call("ds_map_replace", {m, name, 5.0});
  EXPECT_EQ(Call("ds_map_find_value", {m, name}).Real(), 5);
  Call("ds_map_delete", {m, "apple"});
  EXPECT_EQ(Call("ds_map_exists", {m, name}).Real(), 0);
  EXPECT_EQ(Call("ds_map_find_value", {m, name}).Real(), 0);
  EXPECT_EQ(Call("ds_map_replace", {m, name, 6.0}).Real(), 0);
  EXPECT_EQ(Call("ds_map_find_value", {m, name}).Real(), 6);
  Value grown = Built("pea");
  EXPECT_EQ(Call("ds_map_exists", {m, grown}).Real(), 0);
  ScriptValue_AppendBytes(&grown.v, "r", 1);
  EXPECT_EQ(Call("ds_map_exists", {m, grown}).Real(), 1);
  EXPECT_EQ(Call("ds_map_replace", {m, grown, 11.0}).Real(), 1);
  EXPECT_EQ(Call("ds_map_find_value", {m, Built("pear")}).Real(), 11);
  EXPECT_EQ(Call("ds_map_find_value", {m, name}).Real(), 6);
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 2);
}

// Each look-up as the first one of a text built afresh (no block or number
// of it asked for before), present and absent, its value a number or a text.
TEST_F(DSMap, EachLookUpFirstOnATextBuiltAfresh) {
  TextIndex_Reset();
  const double m = NewMap();
  Call("ds_map_add", {m, Built("count"), 3.0});
  Call("ds_map_add", {m, Built("label"), "red"});
  for (int i = 0; i < 40; ++i) Call("ds_map_add", {m, Built("filler" + std::to_string(i)), double(i)});
  EXPECT_EQ(Call("ds_map_exists", {m, Built("count")}).Real(), 1);
  EXPECT_EQ(Call("ds_map_exists", {m, Built("label")}).Real(), 1);
  EXPECT_EQ(Call("ds_map_exists", {m, Built("counts")}).Real(), 0);
  EXPECT_EQ(Call("ds_map_find_value", {m, Built("count")}).Real(), 3);
  EXPECT_EQ(Call("ds_map_find_value", {m, Built("label")}).Text(), "red");
  EXPECT_EQ(Call("ds_map_find_value", {m, Built("filler17")}).Real(), 17);
  EXPECT_EQ(Call("ds_map_find_value", {m, Built("colour")}).Real(), 0);
  EXPECT_EQ(Call("ds_map_replace", {m, Built("count"), 4.0}).Real(), 1);
  EXPECT_EQ(Call("ds_map_replace", {m, Built("label"), 5.0}).Real(), 1);
  EXPECT_EQ(Call("ds_map_replace", {m, Built("colour"), "blue"}).Real(), 0);
  EXPECT_EQ(Call("ds_map_find_value", {m, "count"}).Real(), 4);
  EXPECT_EQ(Call("ds_map_find_value", {m, "label"}).Real(), 5);
  EXPECT_EQ(Call("ds_map_find_value", {m, "colour"}).Text(), "blue");
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 43);
}

// A text asked for in vain, and asked again through the same block, is found
// as soon as a pair of its text comes in, whichever way and in whichever
// block; a pair of another text leaves it absent, and a delete makes it
// absent again.
TEST_F(DSMap, ATextAskedForInVainIsFoundOnceItsPairComesIn) {
  TextIndex_Reset();
  const double source = NewMap();
  Call("ds_map_add", {source, "other", 1.0});
  Call("ds_map_add", {source, Built("wanted"), 7.0});
  struct Way {
    const char* name;
    void (*add)(double map, double source);
  };
  const Way ways[] = {
      {"add", [](double m, double) { Call("ds_map_add", {m, Built("wanted"), 7.0}); }},
      {"set", [](double m, double) { Call("ds_map_set", {m, Built("wanted"), 7.0}); }},
      {"replace", [](double m, double) { Call("ds_map_replace", {m, Built("wanted"), 7.0}); }},
      {"read", [](double m, double) { Call("ds_map_read", {m, "1:6F74686572:3FF0,1:77616E746564:401C"}); }},
      {"copy", [](double m, double from) { Call("ds_map_copy", {m, from}); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const double m = NewMap();
    Call("ds_map_add", {m, "filler", 2.0});
    const Value asked = Built("wanted");
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Call("ds_map_exists", {m, asked}).Real(), 0);
      EXPECT_EQ(Call("ds_map_find_value", {m, asked}).Real(), 0);
      Call("ds_map_add", {m, Built("unwanted"), 3.0});
      EXPECT_EQ(Call("ds_map_exists", {m, asked}).Real(), 0);
      way.add(m, source);
      EXPECT_EQ(Call("ds_map_exists", {m, asked}).Real(), 1) << round;
      EXPECT_EQ(Call("ds_map_find_value", {m, asked}).Real(), 7) << round;
      Call("ds_map_delete", {m, Built("wanted")});
      EXPECT_EQ(Call("ds_map_find_value", {m, asked}).Real(), 0) << round;
      Call("ds_map_delete", {m, "unwanted"});
    }
    Call("ds_map_destroy", {m});
  }
}

// A text read twice (the same one-character text is one shared block) keeps
// the first value until that pair is deleted, then shows the second.
TEST_F(DSMap, ARepeatedTextKeyReadFromATextKeepsTheFirst) {
  const double m = NewMap();
  Call("ds_map_read", {m, "1:61:3FF0,1:61:4000,1:776F6F64:4008,1:776F6F64:4010"});  // a a wood wood
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 4);
  for (const char* k : {"a", "wood"}) {
    const Value key(k);
    EXPECT_EQ(Call("ds_map_find_value", {m, key}).Real(), k[0] == 'a' ? 1 : 3);
    EXPECT_EQ(Call("ds_map_exists", {m, key}).Real(), 1);
    Call("ds_map_delete", {m, key});
    EXPECT_EQ(Call("ds_map_find_value", {m, key}).Real(), k[0] == 'a' ? 2 : 4);
    Call("ds_map_delete", {m, key});
    EXPECT_EQ(Call("ds_map_exists", {m, key}).Real(), 0);
  }
}

// A walk that reaches the second pair of a repeated key hands out that
// pair's own key; asking with it still finds the first pair, in the map read
// and in a copy of it (text keys in blocks of their own, and a number).
TEST_F(DSMap, AWalkOntoARepeatedKeyStillFindsTheFirstPair) {
  const double read = NewMap();
  const double copy = NewMap();
  Call("ds_map_read", {read, "1:776F6F64:3FF0,1:776F6F64:4000,0:4004:4008,0:4004:4010"});  // wood wood 2.5 2.5
  Call("ds_map_copy", {copy, read});
  for (double m : {read, copy}) {
    for (const Value& k : {Value("wood"), Value(2.5)}) {
      const double first = k.v.IsString() ? 1 : 3;
      Value key(0.0);
      {
        auto found = Call("ds_map_find_next", {m, k});
        ScriptValue_Copy(&key.v, &found.result);
      }
      ASSERT_EQ(key.v.kind, k.v.kind);
      if (key.v.IsString()) EXPECT_STREQ(key.v.Text(), "wood");
      else EXPECT_EQ(key.v.Real(), 2.5);
      EXPECT_EQ(Call("ds_map_find_value", {m, key}).Real(), first);
      EXPECT_EQ(Call("ds_map_find_value", {m, k}).Real(), first);
    }
  }
}

// 100,000 text keys, far more than the blocks known by address: each is
// found through its own block and through a copy, deletes leave the rest,
// and the walk is the one a map built from copies gives.
TEST_F(DSMap, AHundredThousandTextKeys) {
  constexpr int kKeys = 100000;
  std::vector<Value> held;
  held.reserve(kKeys);
  for (int i = 0; i < kKeys; ++i) held.emplace_back(("k" + std::to_string(i)).c_str());
  CDS_HashMap byBlock, byCopy;
  for (int i = 0; i < kKeys; ++i) {
    const Value v{double(i)}, copy{std::string(held[size_t(i)].v.Text()).c_str()};
    ASSERT_TRUE(byBlock.Add(&held[size_t(i)].v, &v.v));
    ASSERT_TRUE(byCopy.Add(&copy.v, &v.v));
  }
  for (int i = 0; i < kKeys; i += 3) ASSERT_TRUE(byBlock.Delete(&held[size_t(i)].v));
  for (int i = 0; i < kKeys; i += 3) {
    const Value copy(std::string(held[size_t(i)].v.Text()).c_str());
    ASSERT_TRUE(byCopy.Delete(&copy.v));
  }
  ASSERT_EQ(byBlock.Size(), byCopy.Size());
  for (int i = 0; i < kKeys; ++i) {
    const Value copy(std::string(held[size_t(i)].v.Text()).c_str());
    for (const ScriptValue* k : {&std::as_const(held[size_t(i)].v), &copy.v}) {
      const HashPair* p = byBlock.Find(k);
      ASSERT_EQ(p != nullptr, i % 3 != 0) << i;
      if (p) {
        ASSERT_EQ(p->value.real, i);
      }
    }
  }
  const HashPair* a = byBlock.FindFirst();
  const HashPair* b = byCopy.FindFirst();
  for (; a && b; a = byBlock.FindNext(&a->key), b = byCopy.FindNext(&b->key))
    ASSERT_STREQ(a->key.Text(), b->key.Text());
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
}

// A map built on the blocks a dropped one gave back starts clean: the same
// pairs, the same walk.
TEST_F(DSMap, AMapOnReusedMemoryStartsClean) {
  auto fill = [](double m, int count, double scale) {
    for (int i = 0; i < count; ++i) Call("ds_map_add", {m, i * scale, i * 2.0});
  };
  const double first = NewMap();
  fill(first, 20000, 0.25);
  const std::vector<std::string> walk = Walk(first);
  Call("ds_map_destroy", {first});
  EXPECT_GT(DS_SpareBytes(), size_t(0));
  // Another map takes the kept blocks with other pairs first.
  const double other = NewMap();
  fill(other, 20000, 3.0);
  Call("ds_map_destroy", {other});
  const double again = NewMap();
  fill(again, 20000, 0.25);
  EXPECT_EQ(Walk(again), walk);
  EXPECT_EQ(Call("ds_map_find_value", {again, 4999.75}).Real(), 39998);
  EXPECT_EQ(Call("ds_map_exists", {again, 3.0 * 19999}).Real(), 0);
}

TEST(DSSpareMemory, KeepsLargeBlocksUpToABoundAndHandsThemBack) {
  const size_t large = size_t(1) << 20;
  void* block = DS_SpareTake(large);
  const size_t before = DS_SpareBytes();
  DS_SpareGive(block, large);
  EXPECT_EQ(DS_SpareBytes(), before + large);
  EXPECT_EQ(DS_SpareTake(large), block);
  EXPECT_EQ(DS_SpareBytes(), before);
  DS_SpareGive(block, large);
  // Far more than the bound given back: the oldest go.
  for (int i = 0; i < 40; ++i) DS_SpareGive(DS_SpareTake(large + 64), large + 64);
  std::vector<void*> held;
  for (int i = 0; i < 70; ++i) held.push_back(DS_SpareTake(large * 2));
  for (void* b : held) DS_SpareGive(b, large * 2);
  EXPECT_LE(DS_SpareBytes(), size_t(128) << 20);
  // Small blocks are never kept.
  const size_t spare = DS_SpareBytes();
  DS_SpareGive(DS_SpareTake(256), 256);
  EXPECT_EQ(DS_SpareBytes(), spare);
}

TEST_F(DSMap, WalksBucketsInOrderAndEachBucketInInsertionOrder) {
  const double m = NewMap();
  std::vector<std::string> keys = {"a", "b", "c"};
  // Two more keys that land in the bucket of "a", found here.
  const uint32_t bucketA = HashOf("a") & 4095;
  for (int i = 0; keys.size() < 5; ++i) {
    std::string k = "k" + std::to_string(i);
    if ((HashOf(k.c_str()) & 4095) == bucketA) keys.push_back(k);
  }
  std::vector<Value> keyValues;
  for (const std::string& k : keys) Call("ds_map_add", {m, k.c_str(), 1});
  std::vector<std::string> expect = keys;
  std::stable_sort(expect.begin(), expect.end(), [](const std::string& x, const std::string& y) {
    return (HashOf(x.c_str()) & 4095) < (HashOf(y.c_str()) & 4095);
  });
  EXPECT_EQ(Walk(m), expect);
  EXPECT_EQ(Call("ds_map_find_last", {m}).Text(), expect.back());
  EXPECT_EQ(Call("ds_map_find_previous", {m, expect.back().c_str()}).Text(), expect[expect.size() - 2]);
  EXPECT_EQ(Call("ds_map_find_previous", {m, expect.front().c_str()}).Real(), 0);
  EXPECT_EQ(Call("ds_map_find_next", {m, "absent"}).Real(), 0);
  // Replacing a value keeps the pair's place.
  Call("ds_map_replace", {m, keys[2].c_str(), 9});
  Call("ds_map_set", {m, keys[3].c_str(), 9});
  EXPECT_EQ(Walk(m), expect);

  // With one bucket the walk is the order of insertion.
  const double m1 = Call("ds_map_create", {1}).Real();
  for (const char* k : {"z", "y", "x", "w"}) Call("ds_map_add", {m1, k, 0.0});
  Call("ds_map_delete", {m1, "y"});
  Call("ds_map_add", {m1, "y", 0.0});
  EXPECT_EQ(Walk(m1), (std::vector<std::string>{"z", "x", "w", "y"}));
  EXPECT_EQ(DS_GetAs<CDS_HashMap>(eDS_Map, int(m1))->BucketCount(), 1);
}

// Keys passed as copies of held texts reuse the hash kept for the text; the
// walk must still be the engine CRC's bucket order, and a text changed where
// it lies must be hashed anew.
TEST_F(DSMap, KeptKeyHashesAreTheChecksumsOfTheTextsTheyKeep) {
  TextIndex_Reset();
  const double m = NewMap();
  std::vector<Value> held;
  for (const char* k : {"sword", "shield", "healing potion", "arrow", "gr\xC3\xBC\xC3\x9F" "e", "bow"})
    held.emplace_back(k);
  for (int round = 0; round < 3; ++round)
    for (const Value& k : held) {
      Call("ds_map_set", {m, k, double(round)});
      const Value copy(k);
      EXPECT_EQ(DS_KeyHash(&copy.v), Crc32_String(k.v.Text())) << k.v.Text();
    }
  std::vector<std::string> expect;
  for (const Value& k : held) expect.push_back(k.v.Text());
  std::stable_sort(expect.begin(), expect.end(), [](const std::string& x, const std::string& y) {
    return (Crc32_String(x.c_str()) & 4095) < (Crc32_String(y.c_str()) & 4095);
  });
  EXPECT_EQ(Walk(m), expect);
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 6);

  // "sword" becomes "swore" in its own block: the old hash must not follow.
  Value& changed = held[0];
  uint32_t kept = 0;
  ASSERT_TRUE(Text_CachedHash(changed.v.text, &kept));
  ASSERT_EQ(kept, Crc32_String("sword"));
  ScriptValue_SetText(&changed.v, "swore");
  EXPECT_EQ(DS_KeyHash(&changed.v), Crc32_String("swore"));
  EXPECT_EQ(Call("ds_map_exists", {m, changed}).Real(), 0);
  EXPECT_EQ(Call("ds_map_find_value", {m, "sword"}).Real(), 2);
  Call("ds_map_add", {m, changed, 7});
  EXPECT_EQ(Call("ds_map_find_value", {m, "swore"}).Real(), 7);
}

// The index places whole-number reals by their number and everything else
// by its hash: keys of every kind, including runs of whole numbers that one
// power of two divides, must find their own pairs through adds, deletes and
// growth, with the walk still in bucket order.
TEST_F(DSMap, KeysOfEveryKindAgreeWithAModel) {
  std::vector<Value> universe;
  for (double r : {0.0, -0.0, 1.0, -1.0, 0.5, -2147483648.0, 2147483647.0, 2147483648.0, 1e300, -1e-300,
                   std::nan(""), 4294967296.0 + 7, kRealA, kRealB})
    universe.emplace_back(r);
  for (int i = 0; i < 200; ++i) universe.emplace_back(double(i));
  for (int i = 0; i < 200; ++i) universe.emplace_back(double(i) * 65536.0);
  for (int i = 0; i < 100; ++i) universe.emplace_back(double(i) * 4194304.0 - 3.0);
  for (const char* t : {"1", "0", "", "-0", kTextA, kTextB, "\x01\x7F", "caf\xC3\xA9", "caf\xC3\xA8", "\xFF\xFE"})
    universe.emplace_back(t);
  auto same = [](const ScriptValue& a, const ScriptValue& b) {
    if (a.kind != b.kind) return false;
    return a.IsString() ? std::strcmp(a.Text(), b.Text()) == 0 : BitsOf(a.real) == BitsOf(b.real);
  };
  std::mt19937 rng(11);
  CDS_HashMap map(64);
  std::vector<std::pair<size_t, int>> model;  // universe index, value
  auto findModel = [&](size_t k) {
    return std::find_if(model.begin(), model.end(), [&](const auto& e) { return same(universe[e.first].v, universe[k].v); });
  };
  for (int step = 0; step < 40000; ++step) {
    const size_t k = rng() % universe.size();
    // A fresh copy of the key, in a block of its own for a text.
    const Value key(universe[k]);
    const int v = int(rng() % 1000);
    const Value value(double{1.0 * v});
    auto it = findModel(k);
    switch (rng() % 4) {
      case 0:
        ASSERT_EQ(map.Add(&key.v, &value.v), it == model.end()) << step;
        if (it == model.end()) model.emplace_back(k, v);
        break;
      case 1:
        map.Set(&key.v, &value.v);
        if (it == model.end()) model.emplace_back(k, v);
        else it->second = v;
        break;
      case 2:
        ASSERT_EQ(map.Delete(&key.v), it != model.end()) << step;
        if (it != model.end()) model.erase(it);
        break;
      default: {
        const HashPair* p = map.Find(&key.v);
        ASSERT_EQ(p != nullptr, it != model.end()) << step;
        if (p) {
          EXPECT_EQ(p->value.real, it->second);
          EXPECT_TRUE(same(p->key, key.v));
        }
      }
    }
  }
  ASSERT_EQ(map.Size(), int32_t(model.size()));
  uint32_t lastBucket = 0;
  int32_t walked = 0;
  for (const HashPair* p = map.FindFirst(); p; p = map.FindNext(&p->key), ++walked) {
    const uint32_t bucket = DS_KeyHash(&p->key) & 63;
    EXPECT_GE(bucket, lastBucket);
    lastBucket = bucket;
  }
  EXPECT_EQ(walked, map.Size());
}

// Equal texts in separate blocks are one key, whatever their blocks know;
// texts of one length that differ are two.
TEST_F(DSMap, TextKeysCompareByTheirBytes) {
  TextIndex_Reset();
  const double m = NewMap();
  Value a("potion"), b("potion"), c("lotion");
  Text_Facts(a.v.text);
  Text_Facts(c.v.text);
  Call("ds_map_set", {m, a, 1.0});
  EXPECT_EQ(Call("ds_map_find_value", {m, b}).Real(), 1);
  Text_Facts(b.v.text);
  EXPECT_EQ(Call("ds_map_find_value", {m, b}).Real(), 1);
  EXPECT_FALSE(Call("ds_map_exists", {m, c}).Real());
  Call("ds_map_set", {m, c, 2.0});
  const Value copy(a);
  EXPECT_EQ(Call("ds_map_find_value", {m, copy}).Real(), 1);
  EXPECT_EQ(Call("ds_map_find_value", {m, "lotion"}).Real(), 2);
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 2);
  EXPECT_EQ(Call("ds_map_find_value", {m, 0.0}).Real(), 0);
}

// Code hands the map built-ins its variables where they lie (the tree
// interpreter) or as copies (the machine): a key text changed in place after
// the map took it must leave the map's own copy alone.
TEST_F(DSMap, KeysFromVariablesAreTheMapsOwn) {
  VM_Init();
  GlobalVar_Init();
  InitStringFunctions();
  CObjInstance self{0, 0, 100001, -1, false};
  const char* program =
      "var m, k, r; m = ds_map_create(); k = \"sword\"; ds_map_set(m, k, 3); k += \"s\"; ds_map_set(m, k, 4);"
      " k = string_copy(k, 1, 5); ds_map_replace(m, k, ds_map_find_value(m, k) + 10); ds_map_add(m, k, 0);"
      " r = string(ds_map_find_value(m, \"sword\")) + string(ds_map_find_value(m, \"swords\")) + string(ds_map_size(m));"
      " ds_map_delete(m, k); r += string(ds_map_exists(m, k)); ds_map_destroy(m); return r;";
  for (bool machine : {true, false}) {
    g_UseVM = machine;
    CCode code(program, false);
    ASSERT_TRUE(code.Compile("keys")) << Code_PendingErrorText();
    ScriptValue result;
    EXPECT_TRUE(Code_Run(&self, &self, &code, &result));
    EXPECT_STREQ(result.Text(), "13420") << (machine ? "machine" : "tree");
    ScriptValue_Free(&result);
  }
  g_UseVM = true;
}

TEST_F(DSMap, FindNextComparesKindAndValue) {
  const double m = Call("ds_map_create", {1}).Real();
  Call("ds_map_add", {m, "1", "text"});
  Call("ds_map_add", {m, 1, "real"});
  Call("ds_map_add", {m, "end", 0.0});
  auto afterReal = Call("ds_map_find_next", {m, 1});
  EXPECT_EQ(afterReal.Text(), "end");
  auto afterText = Call("ds_map_find_next", {m, "1"});
  EXPECT_FALSE(afterText.IsString());
  EXPECT_EQ(afterText.Real(), 1);
}

TEST_F(DSMap, BucketCountsOutsideTheModelAreTakenIntoRange) {
  struct Case {
    double asked;
    int32_t buckets;
  } cases[] = {{1, 1}, {64, 64}, {3.9, 3}, {0, 1}, {-5, 1}, {NAN, 1}, {1e12, CDS_HashMap::kMaxBuckets}};
  for (const Case& c : cases) {
    const double m = Call("ds_map_create", {c.asked}).Real();
    auto* map = DS_GetAs<CDS_HashMap>(eDS_Map, int(m));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->BucketCount(), c.buckets) << c.asked;
    for (double i = 0; i < 50; ++i) Call("ds_map_add", {m, i, i});
    EXPECT_EQ(Walk(m).size(), 50u) << c.asked;
    EXPECT_EQ(Call("ds_map_find_value", {m, 49}).Real(), 49);
    Call("ds_map_destroy", {m});
  }
  // Any other count of arguments makes the usual map.
  EXPECT_EQ(DS_GetAs<CDS_HashMap>(eDS_Map, int(NewMap()))->BucketCount(), 4096);
}

// A model of the map: pairs in walking order, found by key equality.
TEST_F(DSMap, AgreesWithAModelUnderRandomOperations) {
  std::mt19937 rng(7);
  for (int buckets : {8, 4096}) {
    CDS_HashMap map(buckets);
    struct Entry {
      std::string key;
      int value;
      uint64_t seq;
    };
    std::vector<Entry> model;
    uint64_t seq = 0;
    auto bucketOf = [&](const std::string& k) { return HashOf(k.c_str()) & uint32_t(buckets - 1); };
    auto findModel = [&](const std::string& k) {
      return std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.key == k; });
    };
    // Colliding texts join the key set so the index meets them too.
    std::vector<std::string> universe = {kTextA, kTextB};
    for (int i = 0; i < 300; ++i) universe.push_back("key" + std::to_string(i));
    for (int step = 0; step < 20000; ++step) {
      const std::string& k = universe[rng() % universe.size()];
      Value key(k.c_str());
      const int v = int(rng() % 1000);
      Value value(double{1.0 * v});
      auto it = findModel(k);
      switch (rng() % 4) {
        case 0:
          EXPECT_EQ(map.Add(&key.v, &value.v), it == model.end());
          if (it == model.end()) model.push_back({k, v, seq++});
          break;
        case 1:
          map.Set(&key.v, &value.v);
          if (it == model.end()) model.push_back({k, v, seq++});
          else it->value = v;
          break;
        case 2:
          EXPECT_EQ(map.Delete(&key.v), it != model.end());
          if (it != model.end()) model.erase(it);
          break;
        default: {
          const HashPair* p = map.Find(&key.v);
          ASSERT_EQ(p != nullptr, it != model.end()) << k;
          if (p) {
            EXPECT_EQ(p->value.real, it->value);
          }
        }
      }
    }
    std::vector<Entry> order = model;
    std::stable_sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
      return bucketOf(a.key) != bucketOf(b.key) ? bucketOf(a.key) < bucketOf(b.key) : a.seq < b.seq;
    });
    ASSERT_EQ(map.Size(), int32_t(order.size()));
    const HashPair* p = map.FindFirst();
    for (const Entry& e : order) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->key.Text(), e.key);
      EXPECT_EQ(p->value.real, e.value);
      p = map.FindNext(&p->key);
    }
    EXPECT_EQ(p, nullptr);
    p = map.FindLast();
    for (auto e = order.rbegin(); e != order.rend(); ++e) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->key.Text(), e->key);
      p = map.FindPrevious(&p->key);
    }
    EXPECT_EQ(p, nullptr);
  }
}

// A walk goes on, either way, while pairs come and go around it: each step
// from the key the last one handed out gives the model's neighbour in
// walking order (nothing once that pair is gone), and that key, held as a
// script holds it, finds its pair.
TEST_F(DSMap, AWalkAmidAddsAndDeletesAgreesWithAModel) {
  std::mt19937 rng(5);
  std::vector<Value> universe = {Value(kTextA), Value(kTextB), Value(kRealA), Value(kRealB)};
  for (int i = 0; i < 40; ++i) {
    universe.emplace_back(("k" + std::to_string(i)).c_str());
    universe.emplace_back(i % 2 ? i * 1.5 : double(i));
  }
  for (int buckets : {8, 4096}) {
    CDS_HashMap map(buckets);
    struct Entry {
      size_t key;
      int value;
      uint64_t seq;
    };
    std::vector<Entry> model;
    uint64_t seq = 0;
    auto bucketOf = [&](size_t k) { return HashOf(universe[k]) & uint32_t(buckets - 1); };
    auto ordered = [&] {
      std::vector<Entry> order = model;
      std::stable_sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
        return bucketOf(a.key) != bucketOf(b.key) ? bucketOf(a.key) < bucketOf(b.key) : a.seq < b.seq;
      });
      return order;
    };
    auto at = [&](size_t k) {
      return std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.key == k; });
    };
    Value held(0.0);  // the key the walk last handed out
    size_t cursor = SIZE_MAX;
    bool forward = true;
    for (int step = 0; step < 20000; ++step) {
      const size_t k = rng() % 4 == 0 && cursor != SIZE_MAX ? cursor : rng() % universe.size();
      const int v = int(rng() % 1000);
      const Value value(double{1.0 * v});
      auto it = at(k);
      switch (rng() % 6) {
        case 0:
          map.Set(&universe[k].v, &value.v);
          if (it == model.end()) model.push_back({k, v, seq++});
          else it->value = v;
          break;
        case 1:
          EXPECT_EQ(map.Delete(&universe[k].v), it != model.end());
          if (it != model.end()) model.erase(it);
          break;
        case 2:
          // A walk may start from any key: one a walk never handed out, or
          // one whose node was freed and given to another key since.
          if (it != model.end() && rng() % 2) {
            ScriptValue_Copy(&held.v, &universe[k].v);
            cursor = k;
          }
          [[fallthrough]];
        default: {
          const std::vector<Entry> order = ordered();
          const HashPair* p;
          const Entry* want = nullptr;
          if (cursor == SIZE_MAX) {
            forward = rng() % 2;
            p = forward ? map.FindFirst() : map.FindLast();
            if (!order.empty()) want = forward ? &order.front() : &order.back();
          } else {
            p = forward ? map.FindNext(&held.v) : map.FindPrevious(&held.v);
            auto here = std::find_if(order.begin(), order.end(), [&](const Entry& e) { return e.key == cursor; });
            if (here != order.end()) {
              if (forward && here + 1 != order.end()) want = &here[1];
              if (!forward && here != order.begin()) want = &here[-1];
            }
          }
          ASSERT_EQ(p != nullptr, want != nullptr) << "step " << step;
          if (!p) {
            cursor = SIZE_MAX;
            break;
          }
          ASSERT_TRUE(DS_KeysEqual(&p->key, &universe[want->key].v)) << "step " << step;
          ScriptValue_Copy(&held.v, &p->key);
          cursor = want->key;
          const HashPair* found = map.Find(&held.v);
          ASSERT_NE(found, nullptr);
          EXPECT_EQ(found->value.real, want->value) << "step " << step;
        }
      }
    }
  }
}

// The pair a walk stands on is deleted and its node goes to a new key in
// another bucket: steps from the new key follow the new key's bucket.
TEST_F(DSMap, AStepFromAKeyOnAWalkedPairsReusedNodeFollowsItsOwnBucket) {
  constexpr int kBuckets = 8;
  auto bucketOf = [](const std::string& k) { return HashOf(k.c_str()) & uint32_t(kBuckets - 1); };
  for (int walked = 0; walked < 12; ++walked) {
    CDS_HashMap map(kBuckets);
    std::vector<std::string> keys;
    for (int i = 0; i < 12; ++i) {
      keys.push_back("w" + std::to_string(i));
      const Value key(keys.back().c_str()), value(double{1.0 * i});
      map.Add(&key.v, &value.v);
    }
    const HashPair* p = map.FindFirst();
    for (int i = 0; i < walked; ++i) p = map.FindNext(&p->key);
    const std::string gone = p->key.Text();
    std::string fresh;
    for (int i = 100; fresh.empty(); ++i)
      if (bucketOf("w" + std::to_string(i)) != bucketOf(gone)) fresh = "w" + std::to_string(i);
    const Value goneKey(gone.c_str()), freshKey(fresh.c_str()), value(-1.0);
    map.Delete(&goneKey.v);
    map.Add(&freshKey.v, &value.v);
    keys.erase(std::find(keys.begin(), keys.end(), gone));
    keys.push_back(fresh);
    // The model: by bucket, and in each the order the keys came in.
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const std::string& a, const std::string& b) { return bucketOf(a) < bucketOf(b); });
    const auto at = std::find(keys.begin(), keys.end(), fresh) - keys.begin();
    const HashPair* next = map.FindNext(&freshKey.v);
    const HashPair* previous = map.FindPrevious(&freshKey.v);
    EXPECT_EQ(next ? next->key.Text() : std::string("none"), size_t(at + 1) < keys.size() ? keys[at + 1] : "none");
    EXPECT_EQ(previous ? previous->key.Text() : std::string("none"), at > 0 ? keys[at - 1] : "none");
  }
}

// Texts held in variables are looked up again and again: the map knows them
// again by their block or their text's number. A pair deleted, its node
// reused by another key, a cleared map, and keys asked for through a fresh
// copy or a built copy (numbers of their own) must never find a stale pair.
TEST_F(DSMap, TextKeysHeldAndAskedForAgainAgreeWithAModel) {
  TextIndex_Reset();
  std::mt19937 rng(11);
  std::vector<std::string> names = {kTextA, kTextB};
  for (int i = 0; i < 22; ++i) names.push_back("item" + std::to_string(i));
  std::vector<Value> held;
  for (const std::string& n : names) {
    held.emplace_back(n.c_str());
    if (held.size() % 2) DS_KeyHash(&held.back().v);
  }
  auto key = [&](size_t i) -> Value {
    switch (rng() % 4) {
      case 0: return Value(names[i].c_str());
      case 1: {
        Value v("");
        for (char c : names[i]) ScriptValue_AppendBytes(&v.v, &c, 1);
        return v;
      }
      default: return held[i];
    }
  };
  CDS_HashMap map(8);
  std::map<std::string, int> model;
  for (int step = 0; step < 20000; ++step) {
    const size_t i = rng() % names.size();
    const Value k = key(i);
    const Value value{double(step)};
    const bool present = model.count(names[i]) != 0;
    SCOPED_TRACE("step " + std::to_string(step) + " key " + names[i]);
    switch (rng() % 8) {
      case 0:
      case 1:
        ASSERT_EQ(map.Add(&k.v, &value.v), !present);
        if (!present) model[names[i]] = step;
        break;
      case 2:
        ASSERT_EQ(map.Replace(&k.v, &value.v), present);
        model[names[i]] = step;
        break;
      case 3:
      case 4:
        ASSERT_EQ(map.Delete(&k.v), present);
        model.erase(names[i]);
        break;
      case 5:
        if (rng() % 64 == 0) {
          map.Clear();
          model.clear();
        }
        break;
      default: {
        const HashPair* p = map.Find(&k.v);
        ASSERT_EQ(p != nullptr, present);
        if (p) {
          EXPECT_EQ(p->key.Text(), names[i]);
          EXPECT_EQ(p->value.real, model[names[i]]);
        }
      }
    }
  }
  EXPECT_EQ(map.Size(), int32_t(model.size()));
}

// Number keys: counted up from 0 (found by their number), around the places
// where that table doubles, far apart, negative, -0 beside 0, fractions and
// texts, under random adds, sets and deletes; lookups and the walk agree
// with a model.
TEST_F(DSMap, NumberKeysAgreeWithAModelUnderRandomOperations) {
  std::mt19937 rng(11);
  std::vector<double> universe;
  for (int i = 0; i < 300; ++i) universe.push_back(i);
  for (double k : {511.0, 512.0, 513.0, 1023.0, 1024.0, 4096.0, 1e6, 2147483647.0, 2147483648.0, -1.0, -64.0,
                   -0.0, 0.5, 63.5, 1e-300, 3e9})
    universe.push_back(k);
  for (int buckets : {8, 4096}) {
    CDS_HashMap map(buckets);
    struct Entry {
      double key;
      int value;
      uint64_t seq;
    };
    std::vector<Entry> model;
    uint64_t seq = 0;
    auto same = [](double a, double b) { return BitsOf(a) == BitsOf(b); };
    auto bucketOf = [&](double k) { return HashOf(k) & uint32_t(buckets - 1); };
    for (int step = 0; step < 30000; ++step) {
      // Early on, count keys up in order, as a game filling a table does.
      const double k = step < 400 ? double(step % 300) : universe[rng() % universe.size()];
      Value key(k);
      const int v = int(rng() % 1000);
      Value value(double{1.0 * v});
      auto it = std::find_if(model.begin(), model.end(), [&](const Entry& e) { return same(e.key, k); });
      switch (step < 400 ? 0 : rng() % 4) {
        case 0:
          EXPECT_EQ(map.Add(&key.v, &value.v), it == model.end()) << k;
          if (it == model.end()) model.push_back({k, v, seq++});
          break;
        case 1:
          map.Set(&key.v, &value.v);
          if (it == model.end()) model.push_back({k, v, seq++});
          else it->value = v;
          break;
        case 2:
          EXPECT_EQ(map.Delete(&key.v), it != model.end()) << k;
          if (it != model.end()) model.erase(it);
          break;
        default: {
          const HashPair* p = map.Find(&key.v);
          ASSERT_EQ(p != nullptr, it != model.end()) << k;
          if (p) {
            EXPECT_TRUE(same(p->key.real, k));
            EXPECT_EQ(p->value.real, it->value);
          }
        }
      }
    }
    std::vector<Entry> order = model;
    std::stable_sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
      return bucketOf(a.key) != bucketOf(b.key) ? bucketOf(a.key) < bucketOf(b.key) : a.seq < b.seq;
    });
    ASSERT_EQ(map.Size(), int32_t(order.size()));
    const HashPair* p = map.FindFirst();
    for (const Entry& e : order) {
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(same(p->key.real, e.key)) << p->key.real << " " << e.key;
      p = map.FindNext(&p->key);
    }
    EXPECT_EQ(p, nullptr);
  }
}

// A text that repeats a number key: the first is found, and the second
// once the first is gone.
TEST_F(DSMap, ARepeatedNumberKeyReadFromATextKeepsTheFirst) {
  const double m = NewMap();
  Call("ds_map_read", {m, "0:40:3FF0,0:40:40,0:80:4008,0:80:4010"});
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 4);
  for (double k : {2.0, -0.0}) {
    EXPECT_EQ(Call("ds_map_find_value", {m, k}).Real(), k == 2.0 ? 1 : 3);
    Call("ds_map_delete", {m, k});
    EXPECT_EQ(Call("ds_map_find_value", {m, k}).Real(), k == 2.0 ? 2 : 4);
  }
  EXPECT_EQ(Call("ds_map_exists", {m, 0.0}).Real(), 0);
  // 64 first, then 0 to 31, then 64 again: by then the table of counted
  // keys reaches 64, but the first 64 still wins.
  auto field = [](double d) {
    std::string hex;
    char byte[3];
    for (uint64_t bits = BitsOf(d); bits != 0; bits <<= 8) {
      std::snprintf(byte, sizeof byte, "%02X", unsigned(bits >> 56));
      hex += byte;
    }
    return hex;
  };
  std::string text = "0:" + field(64) + ":" + field(1);
  for (int i = 0; i < 32; ++i) text += ",0:" + field(i) + ":" + field(100 + i);
  text += ",0:" + field(64) + ":" + field(2);
  Call("ds_map_read", {m, text.c_str()});
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 34);
  EXPECT_EQ(Call("ds_map_find_value", {m, 31.0}).Real(), 131);
  EXPECT_EQ(Call("ds_map_find_value", {m, 64.0}).Real(), 1);
  Call("ds_map_delete", {m, 64.0});
  EXPECT_EQ(Call("ds_map_find_value", {m, 64.0}).Real(), 2);
}

TEST_F(DSMap, TextFormOfThePairs) {
  struct Case {
    std::vector<std::pair<Value, Value>> pairs;
    const char* text;
  } cases[] = {
      {{{"a", 1}}, "1:61:3FF0"}, {{{2, "hi"}}, "2:40:6869"}, {{{0.0, -1}}, "0::BFF0"},
      {{{100, 0.0}}, "0:4059:"}, {{{-0.0, ""}}, "2:80:"},    {{{"", "x"}}, "3::78"},
  };
  for (const Case& c : cases) {
    const double m = NewMap();
    for (const auto& [k, v] : c.pairs) Call("ds_map_add", {m, k, v});
    EXPECT_EQ(Call("ds_map_write", {m}).Text(), c.text);
    const double back = NewMap();
    Call("ds_map_read", {back, c.text});
    EXPECT_EQ(Call("ds_map_write", {back}).Text(), c.text);
  }
}

// Written here from the format alone: flags, then each field as hex.
std::string Field(const Value& v) {
  char buffer[40];
  std::string out;
  if (v.v.IsString()) {
    for (const char* c = v.v.Text(); *c; ++c) {
      std::snprintf(buffer, sizeof buffer, "%02X", unsigned(uint8_t(*c)));
      out += buffer;
    }
    return out;
  }
  std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(BitsOf(v.v.real)));
  out = buffer;
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "00") == 0) out.resize(out.size() - 2);
  return out;
}

TEST_F(DSMap, ReadsATextWrittenFromTheFormatAndWritesItBack) {
  const std::vector<std::pair<Value, Value>> pairs = {
      {"name", "Ada"},  {"score", 1234.5}, {7, "seven"},
      {-3.25, 1e300},   {"tiny", 5e-324},  {"neg", -0.0},
      {"é", "ünïcode"}, {1e-310, 0.1},     {"nan", Bits(0x7FF8000000000001ull)},
      {"x", ""},        {kTextA, 1},       {kTextB, 2},
      {kRealA, 3},      {kRealB, 4},
  };
  std::string text;
  for (const auto& [k, v] : pairs) {
    if (!text.empty()) text += ",";
    text += std::to_string((k.v.IsString() ? 1 : 0) + (v.v.IsString() ? 2 : 0)) + ":" + Field(k) + ":" + Field(v);
  }
  const double m = NewMap();
  Call("ds_map_add", {m, "old", 1});
  Call("ds_map_read", {m, text.c_str()});
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), double(pairs.size()));
  EXPECT_EQ(Call("ds_map_exists", {m, "old"}).Real(), 0);
  for (const auto& [k, v] : pairs) {
    auto found = Call("ds_map_find_value", {m, k});
    ASSERT_EQ(found.result.kind, v.v.kind) << Field(k);
    if (v.v.IsString()) {
      EXPECT_EQ(found.Text(), v.v.Text());
    } else {
      EXPECT_EQ(BitsOf(found.result.real), BitsOf(v.v.real)) << Field(k);
    }
  }
  // Written back and read into another map: the same text again.
  const std::string written = Call("ds_map_write", {m}).Text();
  const double copy = NewMap();
  Call("ds_map_read", {copy, written.c_str()});
  EXPECT_EQ(Call("ds_map_write", {copy}).Text(), written);
  // Lower-case digits read as well.
  std::string lower = written;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
  const double fromLower = NewMap();
  Call("ds_map_read", {fromLower, lower.c_str()});
  EXPECT_EQ(Call("ds_map_write", {fromLower}).Text(), written);
}

TEST_F(DSMap, ReadingTheEmptyTextEmptiesAndARepeatedKeyKeepsTheFirst) {
  const double m = NewMap();
  Call("ds_map_add", {m, "k", 1});
  Call("ds_map_read", {m, ""});
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 0);
  Call("ds_map_read", {m, "1:61:3FF0,1:61:40,"});
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 2);
  EXPECT_EQ(Call("ds_map_find_value", {m, "a"}).Real(), 1);
  Call("ds_map_delete", {m, "a"});
  EXPECT_EQ(Call("ds_map_find_value", {m, "a"}).Real(), 2);
}

TEST_F(DSMap, DamagedTextChangesNothing) {
  const double m = NewMap();
  Call("ds_map_add", {m, "keep", "me"});
  dstest::ExpectTextsRefused("ds_map_read", "ds_map_write", m,
                             {
                                 "1:61",                       // no value
                                 "1:61:3FF",                   // odd digits
                                 "1:6:3FF0",                   // odd digits in a text
                                 "4:61:3FF0",                  // no such flags
                                 "1;61:3FF0",                  // no ":" after the flags
                                 "1:61:3FF0,,",                // an empty entry
                                 "0:0102030405060708090A:00",  // more than 8 bytes in a real
                                 "1:6G:00",                    // not a digit
                                 "1:61:3F:F0",                 // a third field
                                 "1:61:3FF0;0:40:40",          // the wrong separator
                                 ":",                          // no flags
                                 "1",                          // flags alone
                             });
}

TEST_F(DSMap, NestedListsAndMaps) {
  const double m = NewMap();
  const double list = Call("ds_list_create").Real();
  const double inner = NewMap();
  EXPECT_EQ(Call("ds_map_add_list", {m, "l", list}).Real(), 1);
  EXPECT_EQ(Call("ds_map_add_list", {m, "l", list}).Real(), 0);
  EXPECT_EQ(Call("ds_map_add_map", {m, "m", inner}).Real(), 1);
  auto found = Call("ds_map_find_value", {m, "l"});
  EXPECT_EQ(found.result.kind, kKindReal);  // no mark reaches the script
  EXPECT_EQ(found.Real(), list);
  // The value is written as the id it holds.
  EXPECT_NE(Call("ds_map_write", {m}).Text().find("1:6C:" + Field(double(list))), std::string::npos);

  struct Bad {
    const char* name;
    Value value;
    const char* error;
  } bad[] = {
      {"ds_map_add_list", 99, "Invalid list index for value"},
      {"ds_map_add_list", "0", "Invalid list index for value"},
      {"ds_map_add_list", -1, "Invalid list index for value"},
      {"ds_map_replace_list", 99, "Invalid list index for value"},
      {"ds_map_add_map", 99, "Invalid map index for value"},
      {"ds_map_replace_map", "1", "Invalid map index for value"},
  };
  for (const Bad& b : bad) {
    auto r = Call(b.name, {m, "bad", b.value});
    EXPECT_THAT(r.error, HasSubstr(b.error)) << b.name;
    EXPECT_EQ(r.Real(), 0) << b.name;
    EXPECT_EQ(Call("ds_map_exists", {m, "bad"}).Real(), 0) << b.name;
  }

  // Deleting the key leaves the list alive; destroying the map takes what it owns.
  Call("ds_map_delete", {m, "l"});
  EXPECT_EQ(Call("ds_exists", {list, 2}).Real(), 1);
  EXPECT_EQ(Call("ds_map_replace_list", {m, "l", list}).Real(), 0);
  Call("ds_map_destroy", {m});
  EXPECT_EQ(Call("ds_exists", {list, 2}).Real(), 0);
  EXPECT_EQ(Call("ds_exists", {inner, 1}).Real(), 0);
}

TEST_F(DSMap, OverwritingANestedValueLeavesItsContainerAlive) {
  const double m = NewMap();
  const double a = Call("ds_list_create").Real();
  const double b = Call("ds_list_create").Real();
  const double c = Call("ds_list_create").Real();
  Call("ds_map_add_list", {m, "a", a});
  Call("ds_map_add_list", {m, "b", b});
  Call("ds_map_add_list", {m, "c", c});
  EXPECT_EQ(Call("ds_map_replace", {m, "a", 0.0}).Real(), 1);
  Call("ds_map_set", {m, "b", 0.0});
  EXPECT_EQ(Call("ds_map_replace_list", {m, "c", a}).Real(), 1);  // c now owns a
  Call("ds_map_clear", {m});
  EXPECT_EQ(Call("ds_exists", {a, 2}).Real(), 0);
  EXPECT_EQ(Call("ds_exists", {b, 2}).Real(), 1);
  EXPECT_EQ(Call("ds_exists", {c, 2}).Real(), 1);
  EXPECT_EQ(Call("ds_map_size", {m}).Real(), 0);
}

TEST_F(DSMap, ACopyOwnsTheMarksToo) {
  const double a = NewMap();
  const double b = NewMap();
  const double nested = Call("ds_list_create").Real();
  Call("ds_map_add_list", {a, "l", nested});
  Call("ds_map_add", {a, "n", 1});
  Call("ds_map_copy", {b, a});
  EXPECT_EQ(Call("ds_map_write", {b}).Text(), Call("ds_map_write", {a}).Text());
  // Whichever holder goes first takes the nested list with it ...
  Call("ds_map_destroy", {b});
  EXPECT_EQ(Call("ds_exists", {nested, 2}).Real(), 0);
  // ... and the other never destroys a newcomer that took over its id.
  const double newcomer = Call("ds_list_create").Real();
  EXPECT_EQ(newcomer, nested);
  Call("ds_map_destroy", {a});
  EXPECT_EQ(Call("ds_exists", {newcomer, 2}).Real(), 1);
  // The map ids come back too, and a new map holds nothing of the old.
  EXPECT_EQ(NewMap(), std::min(a, b));
  EXPECT_EQ(Call("ds_map_size", {std::min(a, b)}).Real(), 0);
}

TEST_F(DSMap, CopyingOntoItselfKeepsThePairs) {
  const double m = NewMap();
  Call("ds_map_add", {m, "k", "v"});
  Call("ds_map_copy", {m, m});
  EXPECT_EQ(Call("ds_map_find_value", {m, "k"}).Text(), "v");
  // Copying over a map drops its pairs, not the containers they named.
  const double other = NewMap();
  const double list = Call("ds_list_create").Real();
  Call("ds_map_add_list", {other, "l", list});
  Call("ds_map_copy", {other, m});
  EXPECT_EQ(Call("ds_map_write", {other}).Text(), Call("ds_map_write", {m}).Text());
  EXPECT_EQ(Call("ds_exists", {list, 2}).Real(), 1);
}

TEST_F(DSMap, ReadTextNeverOwnsWhatItNames) {
  const double m = NewMap();
  const double list = Call("ds_list_create").Real();
  Call("ds_map_add_list", {m, "l", list});
  const std::string text = Call("ds_map_write", {m}).Text();
  const double back = NewMap();
  Call("ds_map_read", {back, text.c_str()});
  EXPECT_EQ(Call("ds_map_find_value", {back, "l"}).Real(), list);
  Call("ds_map_destroy", {back});
  EXPECT_EQ(Call("ds_exists", {list, 2}).Real(), 1);
  // Reading over the first map drops its mark without destroying the list.
  Call("ds_map_read", {m, text.c_str()});
  Call("ds_map_destroy", {m});
  EXPECT_EQ(Call("ds_exists", {list, 2}).Real(), 1);
}

TEST_F(DSMap, ContainersOwningEachOtherEnd) {
  // A map owning a list that owns the map back, each owning one more list
  // after that: clearing or destroying either takes all four, and neither is
  // used after it is gone while the rest of its values are let go.
  for (const char* how : {"ds_map_clear", "ds_map_destroy", "ds_list_clear", "ds_list_destroy"}) {
    const double m = Call("ds_map_create", {1.0}).Real();  // one bucket: the order of insertion
    const double l = Call("ds_list_create").Real();
    const double afterL = Call("ds_list_create").Real();
    const double afterM = Call("ds_list_create").Real();
    Call("ds_map_add_map", {m, "self", m});
    Call("ds_map_add_list", {m, "l", l});
    Call("ds_map_add_list", {m, "after", afterL});
    Call("ds_list_add", {l, m});
    Call("ds_list_mark_as_map", {l, 0.0});
    Call("ds_list_add", {l, afterM});
    Call("ds_list_mark_as_list", {l, 1.0});
    const bool onMap = std::strncmp(how, "ds_map", 6) == 0;
    Call(how, {onMap ? m : l});
    EXPECT_EQ(Call("ds_exists", {m, 1.0}).Real(), 0) << how;
    for (double list : {l, afterL, afterM}) EXPECT_EQ(Call("ds_exists", {list, 2.0}).Real(), 0) << how;
  }
}

TEST_F(DSMap, EngineEntryPoints) {
  const DSMapPair pairs[] = {{"id", 7}, {"result", 0, "the text"}, {"id", 8}, {"status", -1}};
  const int id = DS_MapCreateFromPairs(pairs);
  const double mapId = id;
  EXPECT_EQ(Call("ds_map_size", {mapId}).Real(), 3);
  EXPECT_EQ(Call("ds_map_find_value", {mapId, "id"}).Real(), 7);
  EXPECT_EQ(Call("ds_map_find_value", {mapId, "result"}).Text(), "the text");
  EXPECT_EQ(Call("ds_map_find_value", {mapId, "status"}).Real(), -1);
  EXPECT_EQ(DS_GetAs<CDS_HashMap>(eDS_Map, id)->BucketCount(), 4096);
  EXPECT_EQ(DS_MapAddReal(id, "value", 2.5), 1);
  EXPECT_EQ(DS_MapAddReal(id, "value", 3.5), 0);
  EXPECT_EQ(DS_MapAddString(id, "url", "http://x"), 1);
  EXPECT_EQ(Call("ds_map_find_value", {mapId, "value"}).Real(), 2.5);
  EXPECT_EQ(Call("ds_map_find_value", {mapId, "url"}).Text(), "http://x");
  // The next map takes the first free slot.
  EXPECT_EQ(DS_MapCreateFromPairs({}), id + 1);
  DS_MapDestroy(id);
  EXPECT_EQ(DS_Get(eDS_Map, id), nullptr);
  EXPECT_EQ(DS_MapAddReal(id, "k", 1), 0);
  EXPECT_EQ(DS_MapAddString(-1, "k", "v"), 0);
  EXPECT_EQ(DS_MapCreateFromPairs(pairs), id);
  // Written in place, as a completion routine does.
  const double listed = DS_MapCreateFromPairs({{"status", 200}, {"result", 0, "body"}});
  EXPECT_EQ(Call("ds_map_find_value", {listed, "status"}).Real(), 200);
  EXPECT_EQ(Call("ds_map_find_value", {listed, "result"}).Text(), "body");
}

}  // namespace
