// Framed packets over TCP on 127.0.0.1 within one process: a writer thread
// sends, the main thread receives and splits. "Engine" goes through the
// engine's socket layer (non-blocking handles, its send that waits for
// room, its receive and readiness test) and its framing (each packet framed,
// the reads gathered and split into payloads as a poll of the game does);
// "Posix" is the same traffic on plain blocking sockets, the receiver
// reading each 12-byte header and then exactly its payload. Packets of 64
// bytes and of 16 KiB; items are packets, bytes are payload bytes.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "net/framing.h"
#include "platform/sockets.h"

namespace {

// Payload bytes each timed batch carries.
constexpr size_t kBatchBytes = 8u << 20;

size_t PacketsPerBatch(size_t size) { return std::max<size_t>(kBatchBytes / size, 1000); }

// A connected pair on 127.0.0.1 (writer, reader), both blocking.
struct Pair {
  int writer = -1, reader = -1;
  Pair() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    writer = socket(AF_INET, SOCK_STREAM, 0);
    connect(writer, reinterpret_cast<sockaddr*>(&a), sizeof a);
    reader = accept(listener, nullptr, nullptr);
    close(listener);
    int on = 1;
    setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~Pair() {
    close(writer);
    close(reader);
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
};

// The same pair made by the engine's socket layer, both non-blocking.
struct EnginePair {
  int writer = -1, reader = -1;
  EnginePair() {
    const int listener = Socket_Create(SocketKind::kTcp, true);
    int port = 0;
    for (port = 43000; port < 65000 && Socket_Bind(listener, port) != 0; port += 13) {
    }
    Socket_Listen(listener, 1);
    uint32_t ip = 0;
    int error = 0;
    Socket_Resolve("127.0.0.1", &ip, &error);
    writer = Socket_Create(SocketKind::kTcp, true);
    Socket_SetNoDelay(writer);
    Socket_ConnectStart(writer, ip, port);
    const int handles[1] = {listener};
    bool ready[1] = {false};
    Socket_PollReadable(handles, ready, 5000);
    std::string peer;
    reader = Socket_Accept(listener, &peer);
    while (Socket_ConnectCheck(writer) == kSocketInProgress) Socket_SleepForTests();
    Socket_Close(listener);
  }
  ~EnginePair() {
    Socket_Close(writer);
    Socket_Close(reader);
  }
  EnginePair(const EnginePair&) = delete;
  EnginePair& operator=(const EnginePair&) = delete;
};

void BM_EngineFramedLoopback(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  const size_t packets = PacketsPerBatch(size);
  EnginePair pair;
  const std::vector<uint8_t> payload(size, 0x5A);
  std::vector<uint8_t> chunk(65536);
  NetStreamReader reader;
  for (auto _ : state) {
    std::thread writer([&] {
      for (size_t i = 0; i < packets; ++i) Socket_SendAll(pair.writer, Net_Frame(payload), 5000);
    });
    size_t got = 0;
    const NetPayloadSink sink = [&](std::span<const uint8_t> p) {
      ++got;
      benchmark::DoNotOptimize(p.data());
    };
    bool open = true;
    while (got < packets && open) {
      // One poll's reads: what waits, at most as much as a poll takes.
      size_t took = 0;
      bool waiting = false;
      while (took < kMaxReadPerPoll) {
        const long n = Socket_Receive(pair.reader, chunk);
        if (n > 0) {
          reader.Append(std::span<const uint8_t>(chunk.data(), size_t(n)));
          took += size_t(n);
          continue;
        }
        waiting = n < 0 && Socket_WouldBlock();
        open = waiting;
        break;
      }
      reader.Split(sink);
      if (waiting && got < packets) {
        const int handles[1] = {pair.reader};
        bool ready[1] = {false};
        Socket_PollReadable(handles, ready, 1000);
      }
    }
    writer.join();
    if (got != packets) state.SkipWithError("packets lost");
  }
  state.SetItemsProcessed(int64_t(state.iterations() * packets));
  state.SetBytesProcessed(int64_t(state.iterations() * packets * size));
}

bool ReadExactly(int fd, uint8_t* into, size_t n) {
  while (n > 0) {
    const ssize_t r = recv(fd, into, n, MSG_WAITALL);
    if (r <= 0) return false;
    into += r;
    n -= size_t(r);
  }
  return true;
}

void BM_PosixFramedLoopback(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  const size_t packets = PacketsPerBatch(size);
  Pair pair;
  // Header and payload go out in one write, as the engine's send does.
  std::vector<uint8_t> packet(12 + size, 0x5A);
  const uint32_t header[3] = {kPacketMagic, kPacketHeaderSize, uint32_t(size)};
  std::memcpy(packet.data(), header, sizeof header);
  std::vector<uint8_t> payload(size);
  for (auto _ : state) {
    std::thread writer([&] {
      for (size_t i = 0; i < packets; ++i) {
        size_t sent = 0;
        while (sent < packet.size()) {
          const ssize_t r = send(pair.writer, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
          if (r <= 0) return;
          sent += size_t(r);
        }
      }
    });
    size_t got = 0;
    uint8_t head[12];
    while (got < packets && ReadExactly(pair.reader, head, sizeof head)) {
      uint32_t n = 0;
      std::memcpy(&n, head + 8, 4);
      if (n != size || !ReadExactly(pair.reader, payload.data(), n)) break;
      benchmark::DoNotOptimize(payload.data());
      ++got;
    }
    writer.join();
    if (got != packets) state.SkipWithError("packets lost");
  }
  state.SetItemsProcessed(int64_t(state.iterations() * packets));
  state.SetBytesProcessed(int64_t(state.iterations() * packets * size));
}

BENCHMARK(BM_EngineFramedLoopback)->Arg(64)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PosixFramedLoopback)->Arg(64)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
