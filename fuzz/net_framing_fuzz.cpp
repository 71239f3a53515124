// Feeds bytes to the receive path of the network framing: as one datagram,
// as a stream cut into pieces at sizes the input picks, and to the
// handshake-word checks. A payload must lie inside the bytes received, a
// stream never keeps more than one unfinished frame, and every byte is
// delivered at most once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "net/framing.h"

namespace {

void CheckPayload(std::span<const uint8_t> payload, std::span<const uint8_t> received) {
  if (payload.empty()) std::abort();
  if (payload.data() < received.data() || payload.data() + payload.size() > received.data() + received.size())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::span<const uint8_t> bytes(data + 1, size - 1);

  size_t delivered = 0;
  Net_SplitDatagram(bytes, [&](std::span<const uint8_t> p) {
    CheckPayload(p, bytes);
    delivered += p.size();
  });
  if (delivered > bytes.size()) std::abort();

  const NetSplit whole = Net_SplitStream(bytes, [&](std::span<const uint8_t> p) { CheckPayload(p, bytes); });
  if (whole.used > bytes.size()) std::abort();

  // The same bytes arriving in pieces of 1 to 16 bytes.
  NetStreamReader reader;
  size_t streamed = 0;
  const size_t piece = size_t(mode % 16) + 1;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const std::span<const uint8_t> part = bytes.subspan(at, std::min(piece, bytes.size() - at));
    reader.Append(part);
    const size_t before = reader.Pending().size();
    const bool fits = reader.Split([&](std::span<const uint8_t> p) {
      if (p.empty() || p.size() > before) std::abort();
      streamed += p.size();
    });
    if (!fits && !reader.Pending().empty()) std::abort();
    if (reader.Pending().size() > kPacketHeaderSize + kMaxPacketPayload) std::abort();
    if (!fits) break;
  }
  if (streamed > bytes.size()) std::abort();

  (void)Net_StartsWithWords(bytes, kClientReply);
  (void)Net_IsPrefixOfWords(bytes, kServerAnswer);
  return 0;
}
