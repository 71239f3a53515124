/*
 * Cuts received bytes into payloads and steps both ends of the connection handshake. Each read is
 * appended to a NetStreamReader; during the handshake its pending bytes are compared with the
 * awaited ones, and on the server a connected client's bytes then go through Split to SplitBytes,
 * which datagrams share. What SplitBytes leaves unused goes back to the reader and is tried again
 * with the next read. The client side does not split: once connected it leaves the data in the
 * reader for its caller.
 */
#include "net/framing.h"

#include <algorithm>

namespace {

constexpr uint32_t kHeaderStart[2] = {kPacketMagic, kPacketHeaderSize};

// The walks differ only in a tail of 1 to 7 bytes that could begin a header: a stream keeps it for
// the next read, a datagram hands it out as a raw payload.
enum class Walk { kStream, kDatagram };

// In a stream, a frame with n = 5 followed by the first 4 header bytes gives one sink call and
// used = 17; the 4 bytes stay.
NetSplit SplitBytes(std::span<const uint8_t> bytes, const NetPayloadSink& sink, Walk walk) {
  NetSplit r;
  size_t at = 0;
  while (at < bytes.size()) {
    const std::span<const uint8_t> rest = bytes.subspan(at);
    if (Net_StartsWithWords(rest, kHeaderStart)) {
      // With 8 to 11 bytes the two fixed words match but the length word is not whole, so reading
      // it would run past the end.
      if (rest.size() < kPacketHeaderSize) break;
      const uint32_t n = Net_ReadWord(rest, 8);
      // Exactly kMaxPacketPayload still passes, and the limit keeps the 32-bit sum of header and n
      // below from wrapping.
      if (n > kMaxPacketPayload) {
        r.oversize = true;
        break;
      }
      // Checked before the payload is touched: never read past the bytes.
      if (n > rest.size() - kPacketHeaderSize) break;
      // An empty frame is consumed without a sink call.
      if (n > 0) sink(rest.subspan(kPacketHeaderSize, n));
      at += kPacketHeaderSize + n;
      continue;
    }
    if (walk == Walk::kStream && Net_IsPrefixOfWords(rest, kHeaderStart)) break;
    sink(rest);
    at = bytes.size();
  }
  r.used = at;
  return r;
}

}  // namespace

uint32_t Net_ReadWord(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

void Net_PutWord(std::vector<uint8_t>* out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(word >> (8 * i)));
}

std::vector<uint8_t> Net_Words(std::span<const uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) Net_PutWord(&out, w);
  return out;
}

// Keep the payload within kMaxPacketPayload, or SplitBytes will stop at the frame as oversize.
std::vector<uint8_t> Net_Frame(std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  out.reserve(kPacketHeaderSize + payload.size());
  Net_PutWord(&out, kPacketMagic);
  Net_PutWord(&out, kPacketHeaderSize);
  Net_PutWord(&out, uint32_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

bool Net_StartsWithWords(std::span<const uint8_t> bytes, std::span<const uint32_t> words) {
  if (bytes.size() < words.size() * 4) return false;
  for (size_t i = 0; i < words.size(); ++i)
    if (Net_ReadWord(bytes, i * 4) != words[i]) return false;
  return true;
}

// Empty input counts as a prefix; input as long as the words does not, even when equal, so callers
// pair this with Net_StartsWithWords.
bool Net_IsPrefixOfWords(std::span<const uint8_t> bytes, std::span<const uint32_t> words) {
  if (bytes.size() >= words.size() * 4) return false;
  const std::vector<uint8_t> want = Net_Words(words);
  return std::equal(bytes.begin(), bytes.end(), want.begin());
}

// The result is dropped because an unfinished datagram has no later read to complete it.
void Net_SplitDatagram(std::span<const uint8_t> bytes, const NetPayloadSink& sink) {
  SplitBytes(bytes, sink, Walk::kDatagram);
}

NetSplit Net_SplitStream(std::span<const uint8_t> bytes, const NetPayloadSink& sink) {
  return SplitBytes(bytes, sink, Walk::kStream);
}

void NetStreamReader::Append(std::span<const uint8_t> bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }

bool NetStreamReader::Split(const NetPayloadSink& sink) {
  // The sink may append to or clear this reader (a script's event), so it
  // works on its own copy of what is pending now.
  const std::vector<uint8_t> now = std::move(pending_);
  pending_.clear();
  const NetSplit r = Net_SplitStream(now, sink);
  // Payloads ahead of the oversize header have already reached the sink.
  if (r.oversize) return false;
  // The leftover goes in front because anything the sink appended arrived after it.
  pending_.insert(pending_.begin(), now.begin() + std::ptrdiff_t(r.used), now.end());
  return true;
}

void NetStreamReader::Consume(size_t count) {
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(std::min(count, pending_.size())));
}

NetServerStep Net_ServerReceive(int* state, NetStreamReader* reader, std::span<const uint8_t> bytes,
                                const NetPayloadSink& sink) {
  reader->Append(bytes);
  if (*state == 1) {
    const std::span<const uint8_t> pending = reader->Pending();
    // Only the reply's first three words are read.
    const std::span<const uint32_t> reply(kClientReply, 3);
    // A correct start shorter than 12 bytes waits for more; one wrong byte goes on to be refused
    // at once.
    if (Net_IsPrefixOfWords(pending, reply)) return NetServerStep::kNone;
    // What came with the reply in the same read is not data.
    reader->Clear();
    if (Net_StartsWithWords(pending, reply)) {
      *state = 2;
      return NetServerStep::kAnswer;
    }
    *state = 3;
    return NetServerStep::kRefuse;
  }
  // After a refusal, further bytes are discarded so they cannot pile up.
  if (*state != 2) {
    reader->Clear();
    return NetServerStep::kNone;
  }
  return reader->Split(sink) ? NetServerStep::kNone : NetServerStep::kOversize;
}

NetClientStep Net_ClientReceive(NetClientStage* stage, NetStreamReader* reader, std::span<const uint8_t> bytes) {
  reader->Append(bytes);
  // Taken after Append, which may move the storage this view points into.
  const std::span<const uint8_t> pending = reader->Pending();
  if (*stage == NetClientStage::kGreeting) {
    const auto* greeting = reinterpret_cast<const uint8_t*>(kNetGreeting.data());
    // Only what has arrived is compared: a correct 3 bytes give kMore, 19 bytes fail.
    const size_t n = std::min(pending.size(), kNetGreeting.size());
    // The greeting is exactly its 18 bytes: more in the same wait fails.
    if (!std::equal(pending.begin(), pending.begin() + std::ptrdiff_t(n), greeting) ||
        pending.size() > kNetGreeting.size())
      return NetClientStep::kFailed;
    if (pending.size() < kNetGreeting.size()) return NetClientStep::kMore;
    reader->Clear();
    *stage = NetClientStage::kAnswer;
    return NetClientStep::kSendReply;
  }
  if (*stage == NetClientStage::kAnswer) {
    // Must precede the full match, which is also false for an answer that is merely short.
    if (Net_IsPrefixOfWords(pending, kServerAnswer)) return NetClientStep::kMore;
    if (!Net_StartsWithWords(pending, kServerAnswer)) return NetClientStep::kFailed;
    // What came after the answer is the first data.
    reader->Consume(sizeof kServerAnswer);
    *stage = NetClientStage::kConnected;
    return NetClientStep::kConnected;
  }
  return NetClientStep::kConnected;
}
