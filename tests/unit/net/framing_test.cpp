// Framing of network packets on plain bytes: whole frames, raw bytes, frames
// that arrive in pieces, oversize announcements and garbage.
#include "net/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Header(uint32_t n) {
  const uint32_t words[3] = {kPacketMagic, kPacketHeaderSize, n};
  return Net_Words(words);
}

std::vector<std::string> SplitStream(const Bytes& bytes, NetSplit* r) {
  std::vector<std::string> out;
  *r = Net_SplitStream(bytes, [&](std::span<const uint8_t> p) { out.emplace_back(p.begin(), p.end()); });
  return out;
}

TEST(Framing, HeaderIsLittleEndianMagicTwelveAndLength) {
  const Bytes f = Net_Frame(Text("abc"));
  const Bytes want = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(f, want);
}

TEST(Framing, StreamSplitsWholeFramesAndRawBytes) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> payloads;
    size_t used;
  };
  const Case cases[] = {
      {"two frames, in order", Cat({Net_Frame(Text("one")), Net_Frame(Text("second"))}), {"one", "second"}, 33},
      {"frame then raw", Cat({Net_Frame(Text("pk")), Text("hello")}), {"pk", "hello"}, 19},
      {"raw with a header later is one payload", Cat({Text("xy"), Net_Frame(Text("z"))}),
       {std::string("xy") + std::string(reinterpret_cast<const char*>(Net_Frame(Text("z")).data()), 13)}, 15},
      {"empty frame delivers nothing", Cat({Header(0), Net_Frame(Text("a"))}), {"a"}, 25},
      {"header alone waits", Header(5), {}, 0},
      {"part of a payload waits", Cat({Header(5), Text("ab")}), {}, 0},
      {"frame then a partial one", Cat({Net_Frame(Text("a")), Header(4), Text("x")}), {"a"}, 13},
      {"start of the magic waits", Bytes{0xDE, 0xC0}, {}, 0},
      {"eight header bytes wait for the length", Bytes{0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0}, {}, 0},
      {"magic with another size is raw", Bytes{0xDE, 0xC0, 0xAD, 0xDE, 13, 0, 0, 0, 1, 0, 0, 0}, {}, 12},
      {"one odd byte is raw", Bytes{0x41}, {"A"}, 1},
  };
  for (const Case& c : cases) {
    NetSplit r;
    std::vector<std::string> got = SplitStream(c.bytes, &r);
    if (std::string(c.what) == "magic with another size is raw") {
      ASSERT_EQ(got.size(), 1u) << c.what;
      EXPECT_EQ(got[0].size(), 12u) << c.what;
    } else {
      EXPECT_EQ(got, c.payloads) << c.what;
    }
    EXPECT_EQ(r.used, c.used) << c.what;
    EXPECT_FALSE(r.oversize) << c.what;
  }
}

TEST(Framing, OversizeAnnouncementStopsBeforeTheLengthIsUsed) {
  for (uint32_t n : {kMaxPacketPayload + 1, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    NetSplit r;
    const std::vector<std::string> got = SplitStream(Cat({Net_Frame(Text("ok")), Header(n), Text("tail")}), &r);
    EXPECT_EQ(got, std::vector<std::string>{"ok"}) << n;
    EXPECT_TRUE(r.oversize) << n;
    EXPECT_EQ(r.used, 14u) << n;
  }
  NetSplit r;
  SplitStream(Header(kMaxPacketPayload), &r);
  EXPECT_FALSE(r.oversize) << "the limit itself is allowed";
}

TEST(Framing, ReaderJoinsAFrameArrivingByteByByte) {
  const Bytes stream = Cat({Net_Frame(Text("hello")), Net_Frame(Text("w")), Text("raw")});
  NetStreamReader reader;
  std::vector<std::string> got;
  const auto sink = [&](std::span<const uint8_t> p) { got.emplace_back(p.begin(), p.end()); };
  // Everything but the raw tail one byte at a time: each frame comes out
  // whole once its last byte is in.
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    reader.Append(std::span<const uint8_t>(&stream[i], 1));
    ASSERT_TRUE(reader.Split(sink));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"hello", "w"}));
  EXPECT_TRUE(reader.Pending().empty());
  reader.Append(std::span<const uint8_t>(stream.data() + stream.size() - 3, 3));
  ASSERT_TRUE(reader.Split(sink));
  EXPECT_EQ(got.back(), "raw");
}

TEST(Framing, ReaderDropsEverythingAtAnOversizeLength) {
  NetStreamReader reader;
  reader.Append(Cat({Header(0x7FFFFFFF), Text("junk")}));
  EXPECT_FALSE(reader.Split([](std::span<const uint8_t>) { FAIL() << "nothing is delivered"; }));
  EXPECT_TRUE(reader.Pending().empty());
}

TEST(Framing, DatagramDropsAFrameRunningPastItsEnd) {
  std::vector<std::string> got;
  const auto sink = [&](std::span<const uint8_t> p) { got.emplace_back(p.begin(), p.end()); };
  Net_SplitDatagram(Cat({Net_Frame(Text("a")), Header(100), Text("short")}), sink);
  Net_SplitDatagram(Cat({Header(0xFFFFFFFF)}), sink);
  Net_SplitDatagram(Bytes{0xDE, 0xC0}, sink);
  EXPECT_EQ(got, (std::vector<std::string>{"a", std::string("\xDE\xC0")}));
}

TEST(Framing, HandshakeWordsNeedTheirBytes) {
  const Bytes reply = Net_Words(kClientReply);
  const std::span<const uint32_t> three(kClientReply, 3);
  EXPECT_TRUE(Net_StartsWithWords(reply, three));
  EXPECT_FALSE(Net_StartsWithWords(std::span<const uint8_t>(reply.data(), 11), three));
  EXPECT_TRUE(Net_IsPrefixOfWords(std::span<const uint8_t>(reply.data(), 11), three));
  EXPECT_FALSE(Net_IsPrefixOfWords(Bytes{0xBE, 0xBA, 0xFE, 0xCB}, three));
  EXPECT_FALSE(Net_IsPrefixOfWords(reply, three)) << "whole words are not a prefix";
}

}  // namespace
