#include "net/network.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/dispatch_pattern.h"
#include "core/events.h"
#include "core/run_state.h"
#include "ds/buffer.h"
#include "ds/map.h"
#include "ds/store.h"
#include "net/debugger.h"
#include "net/framing.h"
#include "platform/sockets.h"
#include "script/bind.h"
#include "script/console.h"
#include "script/errors.h"
#include "script/value.h"

namespace {

constexpr int kTypeTcp = 0;
constexpr int kTypeUdp = 1;
constexpr int kTypeBluetooth = 2;
constexpr int kMaxServerClients = 1014;
// The most connections waiting to be taken by a server's poll.
constexpr int kListenBacklog = 128;
// Each poll reads a connection in pieces of this size.
constexpr size_t kReadChunk = 65536;
// A send waits at most this long for room, whatever timeout the game set.
constexpr int kMaxSendWaitMs = 1000;

uint64_t g_serials = 0;
// The result of the last connect or name lookup.
int g_lastError = 0;

void Console(const char* text) { g_DebugConsole->Output("%s", text); }

class qxServer;

class qxSocket {
 public:
  explicit qxSocket(int kind) : type(kind) {}
  qxSocket(int accepted, int kind) : handle(accepted), type(kind) {}
  ~qxSocket() { CloseAll(); }
  qxSocket(const qxSocket&) = delete;
  qxSocket& operator=(const qxSocket&) = delete;

  int Close() {
    const int r = Socket_Close(handle);
    handle = -1;
    return r;
  }
  void CloseAll() {
    Close();
    Socket_Close(broadcast);
    broadcast = -1;
  }
  int SetTimeouts(int receiveMs, int sendMs) {
    receiveTimeout = receiveMs;
    sendTimeout = sendMs;
    return handle < 0 ? -1 : Socket_SetTimeouts(handle, receiveMs, sendMs);
  }
  int SendWaitMs() const { return std::clamp(sendTimeout, 0, kMaxSendWaitMs); }
  // While a connect is under way the bytes wait for it (up to a limit).
  long Send(std::span<const uint8_t> bytes) {
    if (dialing) {
      if (queued.size() + bytes.size() > kMaxConnectQueue) return -1;
      queued.insert(queued.end(), bytes.begin(), bytes.end());
      return long(bytes.size());
    }
    return handle < 0 ? -1 : Socket_SendAll(handle, bytes, SendWaitMs());
  }

  // Starts a connect that the poll carries on; 0, or what is known at once
  // (a resolver error, a bad port, a connect refused before it began).
  int Dial(const std::string& host, int port, bool withHandshake);
  int SendTo(const std::string& host, int port, std::span<const uint8_t> bytes);
  int SendBroadcast(int port, std::span<const uint8_t> bytes);

  int handle = -1;
  int broadcast = -1;
  int type = kTypeTcp;
  // 0 none, 1 greeted and waiting for the reply, 2 connected, 3 closed.
  int state = 0;
  int slot = 0;
  std::string address;
  int receiveTimeout = 120;
  int sendTimeout = 120;
  // The server that accepted it, while that server lists it.
  qxServer* owner = nullptr;
  // A connect under way: the connect itself (`tcpUp` once done), then for
  // network_connect the handshake, each part ending by `deadline`.
  bool dialing = false;
  bool tcpUp = false;
  bool handshake = false;
  NetClientStage stage = NetClientStage::kGreeting;
  int64_t deadline = 0;
  std::vector<uint8_t> queued;
  NetStreamReader reader;
  const uint64_t serial = ++g_serials;
};

class qxServer {
 public:
  ~qxServer() { Close(); }
  int Start(int kind, int port, int maximum);
  void SetId(int id) {
    slot = id;
    if (main) main->slot = id;
  }
  void Poll();
  void Close();
  // Takes a client out of the set and the count (its slot is the caller's).
  void Forget(qxSocket* client) {
    const auto at = std::find(clients.begin(), clients.end(), client);
    if (at == clients.end()) return;
    clients.erase(at);
    --connected;
    client->owner = nullptr;
  }

  std::unique_ptr<qxSocket> main;
  std::vector<qxSocket*> clients;
  int slot = 0;
  int type = kTypeTcp;
  int maximum = kMaxServerClients;
  int connected = 0;
  // The last accept's error, told once until the backlog is empty again.
  int acceptError = 0;
  const uint64_t serial = ++g_serials;

 private:
  void Accept();
  void TakeClient(int handle, const std::string& peer);
  void ReadClient(qxSocket* client);
  void ProcessPacket(qxSocket* client, std::span<const uint8_t> bytes);
  void Disconnect(qxSocket* client);
  void PollDatagrams();
};

struct NetworkSlot {
  bool in_use = false;
  std::unique_ptr<qxSocket> socket;
  std::unique_ptr<qxServer> server;
};

std::array<NetworkSlot, kNetworkSlots> g_slots;
int g_eventMap = -1;

bool ValidId(int id) { return id >= 0 && id < kNetworkSlots && g_slots[size_t(id)].in_use; }
NetworkSlot& SlotAt(int id) { return g_slots[size_t(id)]; }

qxSocket* SocketAt(int id) { return ValidId(id) ? SlotAt(id).socket.get() : nullptr; }
qxServer* ServerAt(int id) { return ValidId(id) ? SlotAt(id).server.get() : nullptr; }

// Events run scripts, which may destroy any slot: whatever was in hand is
// found again by its slot and serial before it is touched.
bool SocketAlive(int id, uint64_t serial) {
  const qxSocket* s = SocketAt(id);
  return s && s->serial == serial;
}
bool ServerAlive(int id, uint64_t serial) {
  const qxServer* s = ServerAt(id);
  return s && s->serial == serial;
}

int AllocSlot() {
  for (int i = 0; i < kNetworkSlots; ++i) {
    NetworkSlot& s = SlotAt(i);
    if (s.in_use) continue;
    s.in_use = true;
    return i;
  }
  return -1;
}

// Frees the slot holding this socket (which is deleted); its index or -1.
int FreeSlot(const qxSocket* socket) {
  for (int i = 0; i < kNetworkSlots; ++i) {
    NetworkSlot& s = SlotAt(i);
    if (!s.in_use || s.socket.get() != socket) continue;
    s.in_use = false;
    s.socket.reset();
    s.server.reset();
    return i;
  }
  return -1;
}

int EventMap() {
  auto* map = g_eventMap >= 0 ? DS_GetAs<CDS_HashMap>(eDS_Map, g_eventMap) : nullptr;
  if (map) {
    map->Clear();
    return g_eventMap;
  }
  g_eventMap = DS_Add(eDS_Map, new CDS_HashMap(8));
  return g_eventMap;
}

void PerformEvent(int map) {
  const int32_t saved = g_Run.async_load;
  g_Run.async_load = map;
  Dispatch_All(kEventOther, kNetworkEventSubtype);
  g_Run.async_load = saved;
}

// `succeeded` (1 or 0) only for the end of a game's own connect.
void FireConnectEvent(int serverId, int clientId, bool connected, int succeeded = -1) {
  const int map = EventMap();
  if (map < 0) return;
  const qxSocket* client = SocketAt(clientId);
  DS_MapAddReal(map, "type", connected ? 1 : 2);
  DS_MapAddReal(map, "id", serverId);
  DS_MapAddReal(map, "socket", clientId);
  DS_MapAddString(map, "ip", client ? client->address.c_str() : "");
  if (succeeded >= 0) DS_MapAddReal(map, "succeeded", succeeded);
  PerformEvent(map);
}

// The payload lives in a fixed buffer only while the event runs.
void FireDataEvent(int id, std::span<const uint8_t> payload, const std::string& ip) {
  const int bufferId = Buffer_Create(int(payload.size()), eBuffer_Fixed, 1);
  IBuffer* buffer = Buffer_Get(bufferId);
  if (!buffer) return;
  std::memcpy(buffer->Data(), payload.data(), payload.size());
  const int map = EventMap();
  if (map >= 0) {
    DS_MapAddReal(map, "type", 3);
    DS_MapAddReal(map, "id", id);
    DS_MapAddReal(map, "buffer", bufferId);
    DS_MapAddReal(map, "size", double(payload.size()));
    DS_MapAddString(map, "ip", ip.c_str());
    PerformEvent(map);
  }
  // The game may have deleted it, and the id since named another buffer.
  if (Buffer_Get(bufferId) == buffer) Buffer_Delete(bufferId);
}

using Payloads = std::vector<std::vector<uint8_t>>;

NetPayloadSink Collect(Payloads* into) {
  return [into](std::span<const uint8_t> p) { into->emplace_back(p.begin(), p.end()); };
}

// Delivers payloads for socket `id` while it lives; false when it went.
bool DeliverAll(const Payloads& payloads, int id, uint64_t serial, const std::string& ip) {
  for (const std::vector<uint8_t>& p : payloads) {
    if (!SocketAlive(id, serial) && !ServerAlive(id, serial)) return false;
    FireDataEvent(id, p, ip);
  }
  return SocketAlive(id, serial) || ServerAlive(id, serial);
}

enum class ReadEnd { kOpen, kClosed };

// Reads what waits on a stream into `got`, at most kMaxReadPerPoll.
ReadEnd ReadStream(const qxSocket* s, std::vector<uint8_t>* got) {
  static std::vector<uint8_t> chunk(kReadChunk);
  size_t took = 0;
  while (took < kMaxReadPerPoll) {
    const long n = Socket_Receive(s->handle, chunk);
    if (n > 0) {
      got->insert(got->end(), chunk.begin(), chunk.begin() + n);
      took += size_t(n);
      continue;
    }
    if (n < 0 && Socket_WouldBlock()) return ReadEnd::kOpen;
    return ReadEnd::kClosed;
  }
  return ReadEnd::kOpen;
}

// Datagrams waiting on a UDP socket, each split and delivered with `id`. A
// datagram of no bytes delivers nothing and is taken like any other.
void ReadDatagrams(int handle, int id, uint64_t serial, std::string* lastSender) {
  std::vector<uint8_t> datagram(65536);
  for (int k = 0; k < kMaxDatagramsPerPoll; ++k) {
    std::string peer;
    int port = 0;
    const long n = Socket_ReceiveFrom(handle, datagram, &peer, &port);
    if (n < 0) return;
    if (n == 0) continue;
    *lastSender = peer;
    Payloads payloads;
    Net_SplitDatagram(std::span<const uint8_t>(datagram.data(), size_t(n)), Collect(&payloads));
    if (!DeliverAll(payloads, id, serial, peer)) return;
  }
}

// Ends a connect: queued sends go out, or the handle goes; then the
// connect event tells the game. True when the socket is still there.
bool EndDial(int id, bool ok) {
  qxSocket* s = SocketAt(id);
  s->dialing = false;
  const std::vector<uint8_t> queued = std::move(s->queued);
  s->queued.clear();
  if (ok && !queued.empty()) s->Send(queued);
  if (!ok) {
    s->Close();
    s->reader.Clear();
  }
  const uint64_t serial = s->serial;
  FireConnectEvent(id, id, true, ok ? 1 : 0);
  return SocketAlive(id, serial);
}

// Carries a connect on without waiting; true once it ended and the socket
// is still there.
bool AdvanceDial(int id) {
  qxSocket* s = SocketAt(id);
  const int64_t now = Socket_NowMs();
  if (!s->tcpUp) {
    const int r = Socket_ConnectCheck(s->handle);
    if (r == kSocketInProgress && now < s->deadline) return false;
    if (r != 0) return EndDial(id, false);
    s->tcpUp = true;
    s->deadline = now + kNetHandshakeWaitMs;
  }
  if (!s->handshake) return EndDial(id, true);
  std::vector<uint8_t> got;
  const ReadEnd end = ReadStream(s, &got);
  NetClientStep step = Net_ClientReceive(&s->stage, &s->reader, got);
  if (step == NetClientStep::kSendReply) {
    const std::vector<uint8_t> reply = Net_Words(kClientReply);
    if (Socket_SendAll(s->handle, reply, s->SendWaitMs()) != long(reply.size())) return EndDial(id, false);
    s->deadline = now + kNetHandshakeWaitMs;
    step = NetClientStep::kMore;
  }
  if (step == NetClientStep::kConnected) return EndDial(id, true);
  if (step == NetClientStep::kFailed || end == ReadEnd::kClosed || now >= s->deadline) return EndDial(id, false);
  return false;
}

// A socket of the table that no server reads for it.
void PollClient(int id) {
  qxSocket* s = SocketAt(id);
  if (!s || s->owner || s->handle < 0) return;
  if (s->dialing) {
    if (!AdvanceDial(id)) return;
    // The event may have started another connect or closed this one.
    s = SocketAt(id);
    if (s->dialing || s->handle < 0) return;
  }
  const uint64_t serial = s->serial;
  if (s->type == kTypeUdp) {
    ReadDatagrams(s->handle, id, serial, &s->address);
    return;
  }
  std::vector<uint8_t> got;
  const ReadEnd end = ReadStream(s, &got);
  s->reader.Append(got);
  Payloads payloads;
  const bool fits = s->reader.Split(Collect(&payloads));
  const std::string ip = s->address;
  if (!DeliverAll(payloads, id, serial, ip)) return;
  // A connect the game started in one of these events owns the handle now.
  if (s->dialing) return;
  // A closed or oversize stream has nothing more to give: the socket keeps
  // its slot without a handle.
  if (end == ReadEnd::kClosed || !fits) {
    s->Close();
    s->reader.Clear();
  }
}

int qxSocket::Dial(const std::string& host, int port, bool withHandshake) {
  uint32_t ip = 0;
  int error = 0;
  if (!Socket_Resolve(host, &ip, &error)) return g_lastError = error;
  address = Socket_AddressText(ip);
  // A server's client connecting elsewhere is the server's no more: its
  // polls would never carry the connect on.
  if (owner) owner->Forget(this);
  CloseAll();
  reader.Clear();
  dialing = false;
  queued.clear();
  if (port < 0 || port > 65535) return g_lastError = 10049;
  handle = Socket_Create(SocketKind::kTcp, true);
  if (handle < 0) return g_lastError = Socket_LastError();
  Socket_SetNoDelay(handle);
  const int r = Socket_ConnectStart(handle, ip, port);
  if (r != 0 && r != kSocketInProgress) {
    Close();
    return g_lastError = r;
  }
  g_lastError = 0;
  dialing = true;
  tcpUp = r == 0;
  handshake = withHandshake;
  stage = NetClientStage::kGreeting;
  deadline = Socket_NowMs() + (tcpUp ? kNetHandshakeWaitMs : kNetConnectTimeoutMs);
  return 0;
}

// -2 when the send failed, -3 when a part went out, else 0.
int DatagramSent(long sent, size_t length) {
  if (sent < 0) return -2;
  return size_t(sent) < length ? -3 : 0;
}

int qxSocket::SendTo(const std::string& host, int port, std::span<const uint8_t> bytes) {
  uint32_t ip = 0;
  int error = 0;
  if (!Socket_Resolve(host, &ip, &error)) return g_lastError = error;
  if (handle < 0 || port < 0 || port > 65535) return -2;
  return DatagramSent(Socket_SendTo(handle, ip, port, bytes), bytes.size());
}

int qxSocket::SendBroadcast(int port, std::span<const uint8_t> bytes) {
  if (broadcast < 0) {
    broadcast = Socket_Create(SocketKind::kUdp, true);
    if (broadcast < 0) return -1;
    Socket_SetBroadcast(broadcast);
  }
  if (port < 0 || port > 65535) return -2;
  return DatagramSent(Socket_SendTo(broadcast, 0xFFFFFFFFu, port, bytes), bytes.size());
}

int qxServer::Start(int kind, int port, int most) {
  maximum = most;
  type = kind;
  if (kind != kTypeTcp && kind != kTypeUdp) return -1;
  main = std::make_unique<qxSocket>(kind);
  main->handle = Socket_Create(kind == kTypeTcp ? SocketKind::kTcp : SocketKind::kUdp, true);
  if (main->handle < 0) {
    Console("Error: Can't create socket\n");
    Console("Error: Can't open main server socket\n");
    main.reset();
    return -1;
  }
  if (kind == kTypeTcp) {
    Socket_SetNoDelay(main->handle);
    Socket_SetLingerOff(main->handle);
  }
  main->SetTimeouts(main->receiveTimeout, main->sendTimeout);
  const int bound = port < 0 || port > 65535 ? -1 : Socket_Bind(main->handle, port);
  if (bound < 0) {
    Console("Error: Can't bind port\n");
    Console("cannot bind port ");
    main.reset();
    return bound;
  }
  if (kind == kTypeTcp) {
    // Clients are taken once a step: a burst of connects larger than a
    // backlog of 5 would have its extra handshakes dropped and retried by
    // the peers' systems seconds later.
    const int listening = Socket_Listen(main->handle, std::clamp(maximum, 5, kListenBacklog));
    if (listening < 0) {
      Console("Error: Can't listen to socket\n");
      Console("cannot listen on selected port");
      main.reset();
      return listening;
    }
  }
  return 0;
}

void qxServer::Close() {
  main.reset();
  // Accepted clients keep their slots and are read as plain sockets now.
  for (qxSocket* c : clients) c->owner = nullptr;
  clients.clear();
  connected = 0;
}

void qxServer::Poll() {
  if (!main) return;
  if (type == kTypeUdp) {
    PollDatagrams();
    return;
  }
  std::vector<int> handles{main->handle};
  std::vector<qxSocket*> ready;
  for (qxSocket* c : clients) handles.push_back(c->handle);
  {
    auto flags = std::make_unique<bool[]>(handles.size());
    if (Socket_PollReadable(handles, std::span<bool>(flags.get(), handles.size()), 0) <= 0) return;
    for (size_t i = 1; i < handles.size(); ++i)
      if (flags[i]) ready.push_back(clients[i - 1]);
    if (flags[0]) Accept();
  }
  // Clients as they were when the poll looked; each found again first.
  struct Held {
    int slot;
    uint64_t serial;
  };
  std::vector<Held> held;
  for (qxSocket* c : ready) held.push_back({c->slot, c->serial});
  const int id = slot;
  const uint64_t self = serial;
  for (const Held& h : held) {
    if (!ServerAlive(id, self)) return;
    qxSocket* c = SocketAt(h.slot);
    if (!c || c->serial != h.serial || c->owner != this) continue;
    ReadClient(c);
  }
}

// Takes what waits in the backlog, a bounded number a poll.
void qxServer::Accept() {
  for (int k = 0; k < kMaxAcceptsPerPoll && main; ++k) {
    std::string peer;
    const int h = Socket_Accept(main->handle, &peer);
    if (h < 0) {
      // The backlog is empty: the server has caught up.
      if (Socket_WouldBlock()) {
        acceptError = 0;
        return;
      }
      // Out of descriptors, say: the connection waits in the backlog and
      // is tried again next step. Told once until the backlog is empty.
      const int error = Socket_LastError();
      if (error != acceptError) Console(Network_SocketErrorText(error));
      acceptError = error;
      return;
    }
    TakeClient(h, peer);
  }
}

void qxServer::TakeClient(int h, const std::string& peer) {
  if (connected >= maximum) {
    g_DebugConsole->Output("Client Refused: %s\n", peer.c_str());
    const auto* bye = reinterpret_cast<const uint8_t*>(kNetRefusal.data());
    if (Socket_SendAll(h, std::span<const uint8_t>(bye, kNetRefusal.size()), 0) < long(kNetRefusal.size()))
      Console("send error");
    Socket_Close(h);
    return;
  }
  const int id = AllocSlot();
  if (id < 0) {
    Socket_Close(h);
    return;
  }
  auto client = std::make_unique<qxSocket>(h, type);
  qxSocket* c = client.get();
  SlotAt(id).socket = std::move(client);
  c->slot = id;
  c->owner = this;
  c->address = peer;
  ++connected;
  clients.push_back(c);
  g_DebugConsole->Output("Client(%d) Conected: %s\n", id, peer.c_str());
  c->state = 1;
  const auto* hello = reinterpret_cast<const uint8_t*>(kNetGreeting.data());
  if (c->Send(std::span<const uint8_t>(hello, kNetGreeting.size())) < long(kNetGreeting.size())) {
    // Read no more; the slot stays until the game destroys it.
    clients.erase(std::find(clients.begin(), clients.end(), c));
    c->owner = nullptr;
    Console("send error");
  }
}

void qxServer::ReadClient(qxSocket* c) {
  std::vector<uint8_t> got;
  const ReadEnd end = ReadStream(c, &got);
  const int id = slot;
  const uint64_t self = serial;
  const int clientId = c->slot;
  const uint64_t clientSerial = c->serial;
  ProcessPacket(c, got);
  if (end != ReadEnd::kClosed || !ServerAlive(id, self) || !SocketAlive(clientId, clientSerial)) return;
  if (c->owner == this) Disconnect(c);
}

void qxServer::Disconnect(qxSocket* c) {
  g_DebugConsole->Output("Client(%d) Disconnected: %s\n", c->slot, c->address.c_str());
  Forget(c);
  c->Close();
  c->state = 3;
  const int freed = FreeSlot(c);
  FireConnectEvent(slot, freed, false);
}

void qxServer::ProcessPacket(qxSocket* c, std::span<const uint8_t> bytes) {
  Payloads payloads;
  const NetServerStep step = Net_ServerReceive(&c->state, &c->reader, bytes, Collect(&payloads));
  if (step == NetServerStep::kAnswer) {
    c->Send(Net_Words(kServerAnswer));
    FireConnectEvent(slot, c->slot, true);
    return;
  }
  if (step == NetServerStep::kRefuse) {
    // Not one of ours: dropped without an event.
    Forget(c);
    c->Close();
    FreeSlot(c);
    return;
  }
  const int id = slot;
  const uint64_t self = serial;
  const std::string ip = c->address;
  if (!DeliverAll(payloads, c->slot, c->serial, ip)) return;
  if (step == NetServerStep::kOversize && ServerAlive(id, self) && c->owner == this) Disconnect(c);
}

void qxServer::PollDatagrams() { ReadDatagrams(main->handle, slot, serial, &main->address); }

// ---- built-ins ----

// The buffer's first `size` bytes, never past its end.
std::span<const uint8_t> BufferBytes(IBuffer* b, int32_t size) {
  const int n = std::clamp(size, 0, b->Size());
  return std::span<const uint8_t>(b->Data(), size_t(n));
}

// The socket of a slot for the sends: none for a server's slot.
qxSocket* SendingSocket(int32_t id) { return id >= 0 && id < kNetworkSlots ? SocketAt(id) : nullptr; }

void BluetoothMissing() { Console("Error: Bluetooth not yet implemented"); }

double CreateSocket(arg::Truncated type) {
  const int id = AllocSlot();
  if (id < 0) return -1;
  if (type == kTypeBluetooth) BluetoothMissing();
  auto s = std::make_unique<qxSocket>(int(type));
  s->slot = id;
  if (type == kTypeUdp) s->handle = Socket_Create(SocketKind::kUdp, true);
  SlotAt(id).socket = std::move(s);
  return id;
}

double CreateServer(arg::Truncated type, arg::Truncated port, arg::Truncated maximum) {
  if (maximum < 1 || maximum > kMaxServerClients) {
    Error_ReportRuntime(ErrorSeverity::kError, "Illegal number of clients for server");
    return -1;
  }
  if (type == kTypeBluetooth) BluetoothMissing();
  const int id = AllocSlot();
  if (id < 0) return -1;
  auto server = std::make_unique<qxServer>();
  if (server->Start(type, port, maximum) < 0) {
    SlotAt(id).in_use = false;
    return -1;
  }
  server->SetId(id);
  SlotAt(id).server = std::move(server);
  return id;
}

// The connect goes on across steps; its end is a connect event.
double Connect(arg::Truncated id, const char* host, arg::Truncated port) {
  qxSocket* s = SocketAt(id);
  if (!s) return 0;
  return s->Dial(host, port, true);
}

double ConnectRaw(arg::Truncated id, const char* host, arg::Truncated port) {
  qxSocket* s = SocketAt(id);
  if (!s) return 0;
  return s->Dial(host, port, false);
}

double SendPacket(arg::Truncated id, arg::Truncated bufferId, arg::Truncated size) {
  qxSocket* s = SendingSocket(id);
  IBuffer* b = Buffer_Get(bufferId);
  if (!s || !b) return -1;
  return double(s->Send(Net_Frame(BufferBytes(b, size))));
}

double SendRaw(arg::Truncated id, arg::Truncated bufferId, arg::Truncated size) {
  qxSocket* s = SendingSocket(id);
  IBuffer* b = Buffer_Get(bufferId);
  if (!s || !b) return -1;
  return double(s->Send(BufferBytes(b, size)));
}

double SendUdp(arg::Truncated id, const char* host, arg::Truncated port, arg::Truncated bufferId,
               arg::Truncated size) {
  qxSocket* s = SendingSocket(id);
  IBuffer* b = Buffer_Get(bufferId);
  if (!s || !b) return -1;
  return s->SendTo(host, port, Net_Frame(BufferBytes(b, size)));
}

void IllegalBuffer() { Error_ReportRuntime(ErrorSeverity::kError, "Illegal Buffer ID"); }

double SendBroadcast(arg::Truncated id, arg::Truncated port, arg::Truncated bufferId, arg::Truncated size) {
  IBuffer* b = Buffer_Get(bufferId);
  if (!b) {
    IllegalBuffer();
    return 0;
  }
  qxSocket* s = SocketAt(id);
  if (qxServer* server = ServerAt(id)) s = server->main.get();
  if (!s) return 0;
  return s->SendBroadcast(port, BufferBytes(b, size));
}

void Resolve(ScriptValue* result, CObjInstance*, CObjInstance*, int argc, ScriptValue* args) {
  ScriptValue_SetText(result, "");
  if (argc != 1) return Error_ReportRuntime(ErrorSeverity::kError, "Illegal argument count");
  if (!args[0].IsString()) return Error_ReportRuntime(ErrorSeverity::kError, "Illegal argument type");
  uint32_t ip = 0;
  int error = 0;
  if (!Socket_Resolve(args[0].Text(), &ip, &error)) {
    g_lastError = error;
    return;
  }
  ScriptValue_SetText(result, Socket_AddressText(ip).c_str());
}

double ReceivePacket(arg::Truncated, arg::Truncated bufferId, arg::Truncated) {
  if (!Buffer_Get(bufferId)) IllegalBuffer();
  return 0;
}

double Destroy(arg::Truncated id) {
  Network_Destroy(id);
  return -1;
}

double SetTimeout(arg::Truncated id, arg::Truncated receiveMs, arg::Truncated sendMs) {
  qxSocket* s = SocketAt(id);
  if (qxServer* server = ServerAt(id)) s = server->main.get();
  if (!s) return 0;
  return s->SetTimeouts(receiveMs, sendMs);
}

const NamedBuiltin kNetworkBuiltins[] = {
    Bind<CreateSocket, Checked("", -1)>("network_create_socket"),
    Bind<CreateServer, Checked("", -1)>("network_create_server"),
    Bind<Connect, Checked()>("network_connect"),
    Bind<ConnectRaw, Checked()>("network_connect_raw"),
    Bind<SendPacket, Checked("", -1)>("network_send_packet"),
    Bind<SendRaw, Checked("", -1)>("network_send_raw"),
    Bind<SendUdp, Checked("", -1)>("network_send_udp"),
    Bind<SendBroadcast, Checked()>("network_send_broadcast"),
    BindRaw("network_resolve", Resolve, 1),
    Bind<ReceivePacket, Checked()>("network_receive_packet"),
    Bind<Destroy, Checked("", -1)>("network_destroy"),
    Bind<SetTimeout, Checked()>("network_set_timeout"),
};

}  // namespace

std::span<const NamedBuiltin> Network_Builtins() { return kNetworkBuiltins; }

const char* Network_SocketErrorText(int code) {
  switch (code) {
    case 10004: return "Error (WSAEINTR): interrupted system call\r\n";
    case 10009: return "Error (WSAEBADF): bad file number\r\n";
    case 10013: return "Error (WSAEACCES): permission denied\r\n";
    case 10014: return "Error (WSAEFAULT): bad address\r\n";
    case 10022: return "Error (WSAEINVAL): invalid argument\r\n";
    case 10024: return "Error (WSAEMFILE): too many open files\r\n";
    case 10035: return "Error (WSAEWOULDBLOCK): operation would block\r\n";
    case 10036: return "Error (WSAEINPROGRESS): operation now in progress\r\n";
    case 10037: return "Error (WSAEALREADY): operation already in progress\r\n";
    case 10038: return "Error (WSAENOTSOCK): socket operation on non-socket\r\n";
    case 10039: return "Error (WSAEDESTADDRREQ): destination address required\r\n";
    case 10040: return "Error (WSAEDESTADDRREQ): message too long\r\n";
    case 10041: return "Error (WSAEPROTOTYPE): protocol wrong type for socket\r\n";
    case 10042: return "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\r\n";
    case 10043: return "Error (WSAEPROTONOSUPPORT): protocol not suppported\r\n";
    case 10045: return "Error (WSAEOPNOTSUPP): operation not supported on socket\r\n";
    case 10060: return "Error (WSAETIMEDOUT): Connection timed out.\r\n";
    case 10061: return "Error (WSAECONNREFUSED): Connection refused.\r\n";
    case 10108: return "Error (WSASERVICE_NOT_FOUND): (Winsock2)\r\n";
    default: return "";
  }
}

void InitNetworkingFunctions() {
  for (int i = 0; i < kNetworkSlots; ++i) Network_Destroy(i);
  BuiltinFamily_Register(kNetworkBuiltins);
}

void Network_Destroy(int id) {
  if (!ValidId(id)) return;
  NetworkSlot& s = SlotAt(id);
  if (s.socket && s.socket->owner) s.socket->owner->Forget(s.socket.get());
  // Taken out first: closing may not reach back into this slot.
  std::unique_ptr<qxServer> server = std::move(s.server);
  std::unique_ptr<qxSocket> socket = std::move(s.socket);
  s.in_use = false;
}

void Network_DestroyAll() {
  for (int i = 0; i < kNetworkSlots; ++i) Network_Destroy(i);
}

void Network_Reset() {
  Network_DestroyAll();
  g_eventMap = -1;
}

void Network_Poll() {
  for (int i = 0; i < kNetworkSlots; ++i) {
    if (qxServer* server = ServerAt(i)) server->Poll();
    else PollClient(i);
  }
}

void Network_PollServers() {
  for (int i = 0; i < kNetworkSlots; ++i)
    if (qxServer* server = ServerAt(i)) server->Poll();
}

bool Network_SlotInUse(int id) { return ValidId(id); }

int Network_LinkState(int id) {
  const qxSocket* s = SocketAt(id);
  if (!s) return -1;
  if (s->dialing) return 1;
  return s->handle >= 0 ? 2 : 0;
}

int Network_ServerClientCount(int id) {
  const qxServer* s = ServerAt(id);
  return s ? s->connected : -1;
}

int Network_CreateSocket(int type) { return int(CreateSocket(arg::Truncated{{type}})); }
