// Framing of network packets on plain bytes: whole frames, raw bytes, frames
// that arrive in pieces, oversize announcements and garbage.
#include "net/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the characters without a terminating zero, so Text("abc") is three bytes and the lengths
// in the tests count only what is written in the literal.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Builds the 12 header bytes alone, with n free to disagree with what follows. Tests use it to
// announce payloads that come late, in part or not at all, which Net_Frame cannot produce because
// it takes the length from its payload.
Bytes Header(uint32_t n) {
  const uint32_t words[3] = {kPacketMagic, kPacketHeaderSize, n};
  return Net_Words(words);
}

// Runs one split over the whole input. Each delivered payload is copied into its own string, so
// the size of the result is the number of deliveries; how far the split got and whether it met an
// oversize length go to r.
std::vector<std::string> SplitStream(const Bytes& bytes, NetSplit* r) {
  std::vector<std::string> out;
  *r = Net_SplitStream(bytes, [&](std::span<const uint8_t> p) { out.emplace_back(p.begin(), p.end()); });
  return out;
}

TEST(Framing, HeaderIsLittleEndianMagicTwelveAndLength) {
  const Bytes f = Net_Frame(Text("abc"));
  // The bytes are written out rather than built with Header, so a change of byte order or header
  // size fails here even if the helpers change with it. The length 3 counts the payload only, not
  // the 12 header bytes.
  const Bytes want = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(f, want);
}

TEST(Framing, StreamSplitsWholeFramesAndRawBytes) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> payloads;
    // Bytes consumed from the front; the rest has to be offered again together with later input. A
    // complete frame counts its header too: "one" and "second" give (12 + 3) + (12 + 6) = 33,
    // while a trailing partial frame adds nothing, so "a" followed by an unfinished frame gives
    // 13.
    size_t used;
  };
  // A header is looked for only at the start of what remains. After a frame, "hello" is raw and
  // goes out at once, but once raw bytes begin they run to the end of the input: "xy" plus a
  // 13-byte frame is one payload of 15. Input that could still grow into a header or a full
  // payload is held back with used at 0.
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
    // These bytes contain zeros and are no readable text, so the table leaves the payload list
    // empty and the check is by shape: one payload holding all 12 bytes, header look-alike
    // included.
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
  // Besides the first value over the limit, the lengths sit at the top of the 32-bit range, where
  // adding the header size can wrap: 0xFFFFFFFF + 12 is 11 in 32 bits, which would pass for a tiny
  // frame. The length must be compared with the limit before any arithmetic on it.
  for (uint32_t n : {kMaxPacketPayload + 1, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    NetSplit r;
    const std::vector<std::string> got = SplitStream(Cat({Net_Frame(Text("ok")), Header(n), Text("tail")}), &r);
    EXPECT_EQ(got, std::vector<std::string>{"ok"}) << n;
    EXPECT_TRUE(r.oversize) << n;
    // Only the good frame counts, 12 + 2 = 14. The split stops in front of the bad header, and
    // "tail" is not delivered as raw bytes.
    EXPECT_EQ(r.used, 14u) << n;
  }
  NetSplit r;
  // No payload follows, so a length exactly at the limit just waits for its bytes.
  SplitStream(Header(kMaxPacketPayload), &r);
  EXPECT_FALSE(r.oversize) << "the limit itself is allowed";
}

TEST(Framing, ReaderJoinsAFrameArrivingByteByByte) {
  // 17 + 13 + 3 = 33 bytes, of which the loop feeds the first 30. The tail is kept out of it
  // because a byte that cannot start a header is delivered immediately, so "raw" fed singly would
  // arrive as three payloads.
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
  // The false result also empties the reader: the header and the junk behind it are gone, so
  // nothing stale can be joined to a later Append.
  reader.Append(Cat({Header(0x7FFFFFFF), Text("junk")}));
  EXPECT_FALSE(reader.Split([](std::span<const uint8_t>) { FAIL() << "nothing is delivered"; }));
  EXPECT_TRUE(reader.Pending().empty());
}

TEST(Framing, DatagramDropsAFrameRunningPastItsEnd) {
  std::vector<std::string> got;
  const auto sink = [&](std::span<const uint8_t> p) { got.emplace_back(p.begin(), p.end()); };
  // A datagram has no later bytes to wait for. The frame announcing 100 bytes with only 5 present
  // is dropped, not kept, and the frame before it is still delivered. Two bytes of the magic alone
  // come out as raw data here, whereas the stream split holds them back.
  Net_SplitDatagram(Cat({Net_Frame(Text("a")), Header(100), Text("short")}), sink);
  Net_SplitDatagram(Cat({Header(0xFFFFFFFF)}), sink);
  Net_SplitDatagram(Bytes{0xDE, 0xC0}, sink);
  EXPECT_EQ(got, (std::vector<std::string>{"a", std::string("\xDE\xC0")}));
}

TEST(Framing, HandshakeWordsNeedTheirBytes) {
  const Bytes reply = Net_Words(kClientReply);
  // The reply is matched on its first three words, 12 bytes. With 11 bytes the full match fails
  // but the prefix test holds, which is how a receiver tells "wait for more" from "wrong".
  const std::span<const uint32_t> three(kClientReply, 3);
  EXPECT_TRUE(Net_StartsWithWords(reply, three));
  EXPECT_FALSE(Net_StartsWithWords(std::span<const uint8_t>(reply.data(), 11), three));
  EXPECT_TRUE(Net_IsPrefixOfWords(std::span<const uint8_t>(reply.data(), 11), three));
  // Four bytes are short enough to be a prefix, so the refusal comes from their content.
  EXPECT_FALSE(Net_IsPrefixOfWords(Bytes{0xBE, 0xBA, 0xFE, 0xCB}, three));
  EXPECT_FALSE(Net_IsPrefixOfWords(reply, three)) << "whole words are not a prefix";
}

// Each case is the reads one connection gets, in order, and the steps the
// server's receive answers for them, with the payloads it handed on.
TEST(Framing, ServerReceiveWalksTheHandshakeThenTheFrames) {
  const Bytes reply = Net_Words(kClientReply);
  struct Case {
    const char* what;
    std::vector<Bytes> reads;
    std::vector<NetServerStep> steps;
    // The connection starts at 1 while the reply is awaited, goes to 2 once it is accepted and to
    // 3 when it is refused. An oversize length is reported through the step alone and leaves the
    // state at 2.
    int state;
    std::vector<std::string> payloads;
  };
  using S = NetServerStep;
  const Case cases[] = {
      {"reply whole, then a frame", {reply, Net_Frame(Text("hi"))}, {S::kAnswer, S::kNone}, 2, {"hi"}},
      {"reply in pieces",
       {Bytes(reply.begin(), reply.begin() + 5), Bytes(reply.begin() + 5, reply.end())},
       {S::kNone, S::kAnswer},
       2,
       {}},
      // Only its first three words count, and what follows in the same
      // read is no data.
      {"reply with a frame in the same read",
       {Cat({Bytes(reply.begin(), reply.begin() + 12), Net_Frame(Text("x"))})},
       {S::kAnswer},
       2,
       {}},
      {"garbage for a reply", {Text("GET / HTTP/1.0\r\n")}, {S::kRefuse}, 3, {}},
      {"a wrong first byte", {Bytes{0xBF}}, {S::kRefuse}, 3, {}},
      {"frame in pieces, raw after",
       {reply, Cat({Header(3), Text("a")}), Text("bc"), Text("tail")},
       {S::kAnswer, S::kNone, S::kNone, S::kNone},
       2,
       {"abc", "tail"}},
      {"oversize announced",
       {reply, Cat({Net_Frame(Text("ok")), Header(kMaxPacketPayload + 1)})},
       {S::kAnswer, S::kOversize},
       2,
       {"ok"}},
  };
  for (const Case& c : cases) {
    int state = 1;
    // State and reader live across all reads of one case, since a reply or frame cut between two
    // reads is completed from what the reader kept.
    NetStreamReader reader;
    std::vector<std::string> got;
    std::vector<NetServerStep> steps;
    for (const Bytes& read : c.reads)
      steps.push_back(Net_ServerReceive(&state, &reader, read,
                                        [&](std::span<const uint8_t> p) { got.emplace_back(p.begin(), p.end()); }));
    EXPECT_EQ(steps, c.steps) << c.what;
    EXPECT_EQ(state, c.state) << c.what;
    EXPECT_EQ(got, c.payloads) << c.what;
  }
}

TEST(Framing, ClientReceiveChecksTheGreetingAndTheAnswer) {
  const Bytes greeting(kNetGreeting.begin(), kNetGreeting.end());
  const Bytes answer = Net_Words(kServerAnswer);
  using S = NetClientStep;
  struct Case {
    const char* what;
    std::vector<Bytes> reads;
    std::vector<NetClientStep> steps;
    std::string left;  // what the reader holds at the end
  };
  // Bytes behind the greeting fail the connection, while bytes behind the answer stay in the
  // reader as the first data. Wrong input fails as soon as it cannot match: a single zero byte is
  // enough, without waiting for the full answer.
  const Case cases[] = {
      {"greeting, then answer", {greeting, answer}, {S::kSendReply, S::kConnected}, ""},
      {"both in pieces",
       {Bytes(greeting.begin(), greeting.begin() + 3), Bytes(greeting.begin() + 3, greeting.end()),
        Bytes(answer.begin(), answer.begin() + 7), Bytes(answer.begin() + 7, answer.end())},
       {S::kMore, S::kSendReply, S::kMore, S::kConnected},
       ""},
      {"data after the answer is kept",
       {greeting, Cat({answer, Net_Frame(Text("d"))})},
       {S::kSendReply, S::kConnected},
       std::string(reinterpret_cast<const char*>(Net_Frame(Text("d")).data()), 13)},
      {"the refusal of a full server", {Text("TW:BYE")}, {S::kFailed}, ""},
      {"a greeting with more after it", {Cat({greeting, Text("x")})}, {S::kFailed}, ""},
      {"a wrong answer",
       {greeting, Net_Words(std::vector<uint32_t>{0xDEAFBEAD, 0xF00DBEEB, 13})},
       {S::kSendReply, S::kFailed},
       ""},
      {"an answer wrong from its first byte", {greeting, Bytes{0}}, {S::kSendReply, S::kFailed}, ""},
  };
  for (const Case& c : cases) {
    NetClientStage stage = NetClientStage::kGreeting;
    NetStreamReader reader;
    std::vector<NetClientStep> steps;
    for (const Bytes& read : c.reads) {
      steps.push_back(Net_ClientReceive(&stage, &reader, read));
      // Nothing is fed after a failure, so kFailed can only be the last step. Each case has at
      // least one read, which keeps steps.back() valid below.
      if (steps.back() == S::kFailed) break;
    }
    EXPECT_EQ(steps, c.steps) << c.what;
    // What is left in the reader is compared only for a finished handshake; after a failure it is
    // not checked.
    if (steps.back() == S::kConnected) {
      EXPECT_EQ(std::string(reader.Pending().begin(), reader.Pending().end()), c.left) << c.what;
    }
  }
}

}  // namespace
