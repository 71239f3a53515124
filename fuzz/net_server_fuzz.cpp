// Feeds bytes to a server's receive path for one connection, handshake
// included, in reads of sizes the input picks, and the same bytes to a
// client's handshake. The state only moves forward, a refused connection
// gives nothing more, every payload is one of the bytes received and the
// unfinished packet kept never passes its limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "net/framing.h"

namespace {

// Reads of 1 to 32 bytes, or (mode 0) everything at once.
size_t PieceSize(uint8_t mode, size_t size) { return mode % 33 == 0 ? std::max<size_t>(size, 1) : mode % 33; }

void Server(uint8_t mode, std::span<const uint8_t> bytes) {
  int state = 1;
  NetStreamReader reader;
  size_t received = 0;
  size_t delivered = 0;
  bool answered = false;
  const size_t piece = PieceSize(mode, bytes.size());
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const std::span<const uint8_t> read = bytes.subspan(at, std::min(piece, bytes.size() - at));
    received += read.size();
    const int before = state;
    const NetServerStep step = Net_ServerReceive(&state, &reader, read, [&](std::span<const uint8_t> p) {
      if (p.empty() || before != 2) std::abort();
      delivered += p.size();
    });
    if (state < before) std::abort();
    if (step == NetServerStep::kAnswer && (answered || state != 2)) std::abort();
    if (step == NetServerStep::kAnswer) answered = true;
    if (step == NetServerStep::kRefuse && state != 3) std::abort();
    if (delivered > received) std::abort();
    if (reader.Pending().size() > kPacketHeaderSize + kMaxPacketPayload) std::abort();
    // A server drops the connection here: nothing more is read from it.
    if (step == NetServerStep::kRefuse || step == NetServerStep::kOversize) break;
  }
}

void Client(uint8_t mode, std::span<const uint8_t> bytes) {
  NetClientStage stage = NetClientStage::kGreeting;
  NetStreamReader reader;
  const size_t piece = PieceSize(uint8_t(mode >> 1), bytes.size());
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const std::span<const uint8_t> read = bytes.subspan(at, std::min(piece, bytes.size() - at));
    const NetClientStep step = Net_ClientReceive(&stage, &reader, read);
    if (step == NetClientStep::kFailed) break;
    if (step == NetClientStep::kConnected) {
      // What follows the answer is the first data of a connected socket.
      size_t delivered = 0;
      if (!reader.Split([&](std::span<const uint8_t> p) { delivered += p.size(); }) && !reader.Pending().empty())
        std::abort();
      if (delivered > bytes.size()) std::abort();
      break;
    }
    // Waiting for the greeting or the answer never holds more than either.
    if (reader.Pending().size() >= kNetGreeting.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  Server(data[0], bytes);
  Client(data[0], bytes);
  return 0;
}
