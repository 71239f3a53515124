// The packet framing of the network built-ins and the words of the
// connection handshake, on plain bytes (no sockets), so the splitting of
// untrusted bytes is tested and fuzzed on its own.
//
// A framed packet is the words 0xDEADC0DE and 12 and the payload length n
// (little-endian), then n bytes. Bytes that do not start with a header are
// one raw payload, never searched for a later header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

constexpr uint32_t kPacketMagic = 0xDEADC0DEu;
constexpr uint32_t kPacketHeaderSize = 12;
// The longest payload a framed packet may announce; a peer announcing more
// is dropped (its bytes would otherwise be held without limit).
constexpr uint32_t kMaxPacketPayload = 16u << 20;
// The most bytes one connection's reads take in one poll; the rest waits.
constexpr size_t kMaxReadPerPoll = 1u << 20;

// "TW:Rellum-Connect" and its NUL, sent by a server to each new client.
constexpr std::string_view kNetGreeting{"TW:Rellum-Connect", 18};
// Sent by a server that is full; no NUL.
constexpr std::string_view kNetRefusal{"TW:BYE", 6};
constexpr uint32_t kClientReply[4] = {0xCAFEBABEu, 0xDEADB00Bu, 16, 0};
constexpr uint32_t kServerAnswer[3] = {0xDEAFBEADu, 0xF00DBEEBu, 12};

// The word at `at`; the caller has checked that 4 bytes are there.
uint32_t Net_ReadWord(std::span<const uint8_t> bytes, size_t at);
void Net_PutWord(std::vector<uint8_t>* out, uint32_t word);
std::vector<uint8_t> Net_Words(std::span<const uint32_t> words);
// Header and payload.
std::vector<uint8_t> Net_Frame(std::span<const uint8_t> payload);
// True when `bytes` start with these words (false when too short).
bool Net_StartsWithWords(std::span<const uint8_t> bytes, std::span<const uint32_t> words);
// True when `bytes` (shorter than the words) agree with their start: more
// may still come.
bool Net_IsPrefixOfWords(std::span<const uint8_t> bytes, std::span<const uint32_t> words);

using NetPayloadSink = std::function<void(std::span<const uint8_t>)>;

struct NetSplit {
  size_t used = 0;        // bytes consumed from the front
  bool oversize = false;  // a header announced more than kMaxPacketPayload
};

// Splits one datagram: every payload of one byte or more goes to `sink`; a
// frame running past the datagram's end is dropped with what follows it.
void Net_SplitDatagram(std::span<const uint8_t> bytes, const NetPayloadSink& sink);

// Splits the bytes of a stream. A frame not yet whole (header or payload)
// stops the walk: its bytes are left unconsumed for the next read. An
// oversize announcement stops it too and sets `oversize`.
NetSplit Net_SplitStream(std::span<const uint8_t> bytes, const NetPayloadSink& sink);

// The bytes of one connection that are not yet a whole frame.
class NetStreamReader {
 public:
  void Append(std::span<const uint8_t> bytes);
  // Hands every whole payload to `sink` and keeps the rest; false when the
  // peer announced an oversize packet (the bytes are then all dropped).
  bool Split(const NetPayloadSink& sink);
  std::span<const uint8_t> Pending() const { return pending_; }
  void Consume(size_t count);
  void Clear() { pending_.clear(); }

 private:
  std::vector<uint8_t> pending_;
};

// The handshake of a connection as the server reads it: `*state` is 1 while
// the client's reply is awaited, 2 once connected, 3 once refused. The
// bytes of one read go to `reader`; what the server must do next comes
// back, and whole payloads of a connected client go to `sink`.
enum class NetServerStep {
  kNone,      // nothing (the reply is not yet whole, or payloads went out)
  kAnswer,    // the reply was right: send the answer, raise the connect event
  kRefuse,    // the reply was wrong: drop the client without an event
  kOversize,  // a packet announced too much: drop the client
};
NetServerStep Net_ServerReceive(int* state, NetStreamReader* reader, std::span<const uint8_t> bytes,
                                const NetPayloadSink& sink);

// The handshake as a client reads it: the greeting, then (after the reply
// went out) the server's answer. Bytes that can no longer become what is
// awaited fail at once, without waiting for the rest.
enum class NetClientStage { kGreeting, kAnswer, kConnected };
enum class NetClientStep {
  kMore,       // wait for more bytes
  kSendReply,  // the greeting was right: send the reply
  kConnected,  // the answer was right: what `reader` still holds is data
  kFailed,
};
NetClientStep Net_ClientReceive(NetClientStage* stage, NetStreamReader* reader, std::span<const uint8_t> bytes);
