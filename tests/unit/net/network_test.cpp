// The socket table and the network built-ins in one process: slot ids,
// argument checks, a server and its clients on 127.0.0.1 driven by
// Network_Poll, and hostile clients dropped without touching the others.
#include "net/network.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ds/buffer.h"
#include "net/debugger.h"
#include "net/framing.h"
#include "platform/sockets.h"
#include "unit/ds/ds_call.h"
#include "unit/line_console.h"

using dstest::Call;
using dstest::Value;

namespace {

class Network : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    InitNetworkingFunctions();
  }
  void TearDown() override {
    Network_DestroyAll();
    for (int h : peers_) Socket_Close(h);
    WorldTest::TearDown();
  }

  // A free TCP port on this machine.
  static int FreePort() {
    for (int port = 42000 + (Socket_NowMs() % 2000); port < 65000; port += 7) {
      const int h = Socket_Create(SocketKind::kTcp, true);
      const bool free = Socket_Bind(h, port) == 0;
      Socket_Close(h);
      if (free) return port;
    }
    return 0;
  }

  // A raw peer connected to 127.0.0.1:port.
  int Peer(int port) {
    const int h = Socket_Create(SocketKind::kTcp, false);
    uint32_t ip = 0;
    int error = 0;
    EXPECT_TRUE(Socket_Resolve("127.0.0.1", &ip, &error));
    EXPECT_EQ(Socket_Connect(h, ip, port, 2000), 0);
    Socket_SetNonBlocking(h);
    peers_.push_back(h);
    return h;
  }

  // Polls until `want` bytes came to the peer, the peer was closed, or
  // the bounded tries run out.
  static std::vector<uint8_t> Read(int h, size_t want) {
    std::vector<uint8_t> got;
    uint8_t chunk[256];
    for (int tries = 0; tries < 400 && got.size() < want; ++tries) {
      Network_Poll();
      const long n = Socket_Receive(h, chunk);
      if (n > 0) got.insert(got.end(), chunk, chunk + n);
      else if (n == 0) break;
      else Socket_SleepForTests();
    }
    return got;
  }
  static void Send(int h, const std::vector<uint8_t>& bytes) { ASSERT_EQ(Socket_Send(h, bytes), long(bytes.size())); }
  static void PollSome() {
    for (int i = 0; i < 20; ++i) {
      Network_Poll();
      Socket_SleepForTests();
    }
  }
  static bool Handshake(int h) {
    if (Read(h, 18) != std::vector<uint8_t>(kNetGreeting.begin(), kNetGreeting.end())) return false;
    Send(h, Net_Words(kClientReply));
    return Read(h, 12) == Net_Words(kServerAnswer);
  }
  // Whether the server closed the peer within the bounded polls.
  static bool Closed(int h) {
    uint8_t chunk[64];
    for (int tries = 0; tries < 200; ++tries) {
      Network_Poll();
      const long n = Socket_Receive(h, chunk);
      if (n == 0 || (n < 0 && !Socket_WouldBlock())) return true;
      Socket_SleepForTests();
    }
    return false;
  }

  struct Served {
    int port = 0, server = -1, peer = -1;
  };
  // A server on a free port with one client through the handshake.
  Served ServerWithAClient(double maximum) {
    Served r;
    r.port = FreePort();
    EXPECT_GT(r.port, 0);
    r.server = int(Call("network_create_server", {0.0, double(r.port), maximum}).Real());
    r.peer = Peer(r.port);
    EXPECT_TRUE(Handshake(r.peer));
    EXPECT_EQ(Network_ServerClientCount(r.server), 1);
    return r;
  }

  // Polls until slot `id`'s connect ended (bounded); its link state then.
  static int Settle(int id) {
    for (int tries = 0; tries < 2000 && Network_LinkState(id) == 1; ++tries) {
      Network_Poll();
      Socket_SleepForTests();
    }
    return Network_LinkState(id);
  }

  std::vector<int> peers_;
};

TEST_F(Network, SlotsAreTakenFirstFreeAndRefusedWhenAllAreInUse) {
  for (int i = 0; i < kNetworkSlots; ++i) EXPECT_EQ(Call("network_create_socket", {0.0}).Real(), i);
  EXPECT_EQ(Call("network_create_socket", {1.0}).Real(), -1);
  EXPECT_EQ(Call("network_create_server", {0.0, 0.0, 1.0}).Real(), -1);
  EXPECT_EQ(Call("network_destroy", {5.0}).Real(), -1);
  EXPECT_FALSE(Network_SlotInUse(5));
  EXPECT_EQ(Call("network_create_socket", {1.0}).Real(), 5);
  // Ids outside the table are refused quietly.
  for (double id : {-1.0, 64.0, 1e12}) EXPECT_EQ(Call("network_destroy", {id}).error, "");
}

TEST_F(Network, ArgumentChecksAndTheirResults) {
  const int buffer = Buffer_Create(8, 0, 1);
  struct Case {
    const char* name;
    std::vector<Value> args;
    double result;  // -12345: left as the caller had it
    const char* error;
  };
  const Case cases[] = {
      {"network_create_server", {0.0, 0.0, 0.0}, -1, "Illegal number of clients for server"},
      {"network_create_server", {0.0, 0.0, 1015.0}, -1, "Illegal number of clients for server"},
      {"network_create_socket", {}, -1, "Illegal argument count"},
      {"network_connect", {0.0, 5.0, 80.0}, -12345, "Illegal argument type"},
      {"network_send_packet", {0.0, "b", 1.0}, -1, "Illegal argument type"},
      {"network_send_packet", {0.0, double(buffer), 1.0}, -1, ""},  // slot 0 is free
      {"network_send_raw", {70.0, double(buffer), 1.0}, -1, ""},
      {"network_send_udp", {0.0, "127.0.0.1", 9.0, double(buffer), 1.0}, -1, ""},
      {"network_send_broadcast", {0.0, 9.0, 999.0, 1.0}, 0, "Illegal Buffer ID"},
      {"network_receive_packet", {0.0, 999.0, 1.0}, 0, "Illegal Buffer ID"},
      {"network_receive_packet", {0.0, double(buffer), 1.0}, 0, ""},
      {"network_set_timeout", {3.0, 10.0, 10.0}, 0, ""},
  };
  for (const Case& c : cases) {
    const auto got = dstest::CallArgs(c.name, c.args);
    EXPECT_EQ(got.Real(), c.result) << c.name;
    EXPECT_NE(got.error.find(c.error), std::string::npos) << c.name << ": " << got.error;
    if (!*c.error) {
      EXPECT_EQ(got.error, "") << c.name;
    }
  }
  const auto resolved = Call("network_resolve", {"localhost"});
  EXPECT_EQ(resolved.Text(), "127.0.0.1");
  EXPECT_EQ(Call("network_resolve", {"10.1.2.3"}).Text(), "10.1.2.3");
  const auto wrong = Call("network_resolve", {1.0});
  EXPECT_TRUE(wrong.IsString());
  EXPECT_EQ(wrong.Text(), "");
  EXPECT_NE(wrong.error.find("Illegal argument type"), std::string::npos);
}

TEST_F(Network, ServerGreetsAnswersRefusesWhenFullAndEchoesNothingOnItsOwn) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const int server = int(Call("network_create_server", {0.0, double(port), 2.0}).Real());
  ASSERT_EQ(server, 0);
  EXPECT_EQ(Call("network_set_timeout", {0.0, 50.0, 50.0}).Real(), 0) << "applies to the main socket";
  const int a = Peer(port);
  ASSERT_TRUE(Handshake(a));
  const int b = Peer(port);
  ASSERT_TRUE(Handshake(b));
  EXPECT_EQ(Network_ServerClientCount(server), 2);
  EXPECT_TRUE(Network_SlotInUse(1) && Network_SlotInUse(2));
  const int c = Peer(port);
  EXPECT_EQ(Read(c, 6), std::vector<uint8_t>(kNetRefusal.begin(), kNetRefusal.end()));
  EXPECT_TRUE(Closed(c));
  // One goes; a new client takes its place and its slot.
  Socket_Close(b);
  peers_.pop_back();
  peers_.pop_back();
  Socket_Close(c);
  PollSome();
  EXPECT_EQ(Network_ServerClientCount(server), 1);
  EXPECT_FALSE(Network_SlotInUse(2));
  const int d = Peer(port);
  ASSERT_TRUE(Handshake(d));
  EXPECT_TRUE(Network_SlotInUse(2));
  // The game destroys a client: the server forgets it.
  Call("network_destroy", {2.0});
  EXPECT_EQ(Network_ServerClientCount(server), 1);
  EXPECT_TRUE(Closed(d));
  EXPECT_EQ(Network_ServerClientCount(server), 1);
}

TEST_F(Network, HostileClientsAreDroppedAndTheOthersKeepTheirSlots) {
  const auto [port, server, good] = ServerWithAClient(8);
  ASSERT_EQ(Network_ServerClientCount(server), 1);

  struct Case {
    const char* what;
    std::vector<uint8_t> handshake;  // empty: the real one
    std::vector<uint8_t> after;
  };
  std::vector<uint8_t> oversize = Net_Words(std::vector<uint32_t>{kPacketMagic, 12, kMaxPacketPayload + 1});
  const Case cases[] = {
      {"garbage reply", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}},
      {"three bytes that start no reply", {9, 9, 9}, {}},
      {"oversize length", {}, oversize},
  };
  for (const Case& c : cases) {
    const int h = Peer(port);
    if (c.handshake.empty()) {
      ASSERT_TRUE(Handshake(h)) << c.what;
      Send(h, c.after);
    } else {
      ASSERT_EQ(Read(h, 18).size(), 18u) << c.what;
      Send(h, c.handshake);
    }
    EXPECT_TRUE(Closed(h)) << c.what;
    EXPECT_EQ(Network_ServerClientCount(server), 1) << c.what;
  }
  EXPECT_TRUE(Network_SlotInUse(1));
  // The good client still gets through: a framed packet comes in whole
  // even when sent in two pieces, and the connection stays.
  const std::vector<uint8_t> packet = Net_Frame(std::vector<uint8_t>{'h', 'i'});
  Send(good, std::vector<uint8_t>(packet.begin(), packet.begin() + 5));
  PollSome();
  Send(good, std::vector<uint8_t>(packet.begin() + 5, packet.end()));
  PollSome();
  EXPECT_TRUE(Network_SlotInUse(1));
  EXPECT_EQ(Network_ServerClientCount(server), 1);
}

TEST_F(Network, ConnectInOneProcessCompletesAgainstItsOwnServer) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  ASSERT_EQ(Call("network_create_server", {0.0, double(port), 1.0}).Real(), 0);
  const int sock = int(Call("network_create_socket", {0.0}).Real());
  // The connect returns at once; the polls carry the handshake on, the
  // game's own server answering in the same polls.
  EXPECT_EQ(Call("network_connect", {double(sock), "localhost", double(port)}).Real(), 0);
  EXPECT_EQ(Network_LinkState(sock), 1);
  EXPECT_EQ(Settle(sock), 2);
  EXPECT_EQ(Network_ServerClientCount(0), 1);
  const int buffer = Buffer_Create(4, 0, 1);
  EXPECT_EQ(Call("network_send_packet", {double(sock), double(buffer), 100.0}).Real(), 16)
      << "the size is cut to the buffer's";
  EXPECT_EQ(Call("network_send_raw", {double(sock), double(buffer), 3.0}).Real(), 3);
  EXPECT_EQ(Call("network_send_packet", {0.0, double(buffer), 1.0}).Real(), -1) << "a server sends nothing";
  // A second connect is refused by the full server: the greeting is
  // "TW:BYE", so the handshake fails.
  const int other = int(Call("network_create_socket", {0.0}).Real());
  EXPECT_EQ(Call("network_connect", {double(other), "127.0.0.1", double(port)}).Real(), 0);
  EXPECT_EQ(Settle(other), 0);
  // Nothing listens here: the refusal comes through the polls too.
  const int closed = FreePort();
  EXPECT_EQ(Call("network_connect_raw", {double(other), "127.0.0.1", double(closed)}).Real(), 0);
  EXPECT_EQ(Settle(other), 0);
  // What is known at once is the result: a bad port, an unknown host.
  EXPECT_EQ(Call("network_connect_raw", {double(other), "127.0.0.1", 70000.0}).Real(), 10049);
  EXPECT_EQ(Network_LinkState(other), 0);
  EXPECT_STREQ(Network_SocketErrorText(10061), "Error (WSAECONNREFUSED): Connection refused.\r\n");
}

TEST_F(Network, AServersClientConnectingElsewhereLeavesTheServer) {
  const auto [port, server, peer] = ServerWithAClient(4);
  ASSERT_EQ(Network_ServerClientCount(server), 1);
  ASSERT_TRUE(Network_SlotInUse(1));
  // Slot 1 is the client the server took; the game connects it to the
  // server itself, as a plain socket of its own.
  EXPECT_EQ(Call("network_connect", {1.0, "127.0.0.1", double(port)}).Real(), 0);
  EXPECT_EQ(Settle(1), 2);
  EXPECT_EQ(Network_ServerClientCount(server), 1) << "the old connection left, the new one came";
  EXPECT_TRUE(Network_SlotInUse(2));
}

TEST_F(Network, SendsWhileConnectingWaitForTheConnectAndDestroyWorksAtAnyMoment) {
  // A listener of the test's own that takes the connection itself.
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const int listener = Socket_Create(SocketKind::kTcp, true);
  peers_.push_back(listener);
  ASSERT_EQ(Socket_Bind(listener, port), 0);
  ASSERT_EQ(Socket_Listen(listener, 4), 0);
  const int sock = int(Call("network_create_socket", {0.0}).Real());
  ASSERT_EQ(Call("network_connect_raw", {double(sock), "127.0.0.1", double(port)}).Real(), 0);
  ASSERT_EQ(Network_LinkState(sock), 1);
  const int buffer = Buffer_Create(3, 0, 1);
  Buffer_Get(buffer)->Data()[0] = 'a';
  EXPECT_EQ(Call("network_send_packet", {double(sock), double(buffer), 3.0}).Real(), 15);
  EXPECT_EQ(Call("network_send_raw", {double(sock), double(buffer), 1.0}).Real(), 1);
  // The queue is bounded: a send past it is refused and nothing of it kept.
  const int big = Buffer_Create(int(kMaxConnectQueue), 0, 1);
  EXPECT_EQ(Call("network_send_raw", {double(sock), double(big), double(kMaxConnectQueue)}).Real(), -1);
  std::string peer;
  int accepted = -1;
  for (int tries = 0; tries < 2000 && accepted < 0; ++tries) {
    accepted = Socket_Accept(listener, &peer);
    if (accepted < 0) Socket_SleepForTests();
  }
  ASSERT_GE(accepted, 0);
  peers_.push_back(accepted);
  EXPECT_EQ(Settle(sock), 2);
  std::vector<uint8_t> want = Net_Frame(std::vector<uint8_t>{'a', 0, 0});
  want.push_back('a');
  EXPECT_EQ(Read(accepted, want.size()), want) << "queued sends go out in order once connected";

  // Destroyed while its connect is under way: the slot is free at once and
  // the polls after it touch nothing.
  const int again = int(Call("network_create_socket", {0.0}).Real());
  ASSERT_EQ(Call("network_connect", {double(again), "127.0.0.1", double(port)}).Real(), 0);
  Network_Poll();
  EXPECT_EQ(Call("network_destroy", {double(again)}).Real(), -1);
  EXPECT_FALSE(Network_SlotInUse(again));
  PollSome();
  EXPECT_EQ(Network_LinkState(again), -1);
}

// Counts the times `needle` stands in `text`.
size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(Network, AServerOutOfDescriptorsSaysSoOnceAndTakesTheWaitingClientsLater) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const int server = int(Call("network_create_server", {0.0, double(port), 8.0}).Real());
  ASSERT_EQ(server, 0);
  // Both connections complete into the backlog before the server looks.
  const int a = Peer(port);
  const int b = Peer(port);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Every descriptor below the lowest free one is taken: with that as the
  // limit, no accept can get one.
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  LineConsole log;
  {
    // The console and the limit come back however the polls end.
    struct Starved {
      tagIConsole* saved;
      rlimit limit;
      ~Starved() {
        setrlimit(RLIMIT_NOFILE, &limit);
        g_DebugConsole = saved;
      }
    } restore{g_DebugConsole, limit};
    g_DebugConsole = &log;
    // A first call through the console before the limit: the undefined-
    // behaviour sanitizer's check of such a call opens descriptors of its
    // own the first time (later ones it remembers).
    g_DebugConsole->Output("%s", "");
    rlimit starved = limit;
    starved.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &starved), 0);
    for (int i = 0; i < 50; ++i) Network_Poll();
  }
  EXPECT_EQ(Network_ServerClientCount(server), 0);
  EXPECT_EQ(Occurrences(log.text, "Error (WSAEMFILE): too many open files"), 1u) << log.text;
  // With descriptors again, both are greeted and served.
  EXPECT_TRUE(Handshake(a));
  EXPECT_TRUE(Handshake(b));
  EXPECT_EQ(Network_ServerClientCount(server), 2);
}

}  // namespace

namespace {

TEST_F(Network, ABurstOfConnectsBeforeAPollIsAllTakenAtTheNextOne) {
  // Thirty players connect within one step: every connect completes while
  // the server has not polled yet, and the next polls greet them all.
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const int server = int(Call("network_create_server", {0.0, double(port), 64.0}).Real());
  ASSERT_GE(server, 0);
  std::vector<int> burst;
  for (int i = 0; i < 30; ++i) burst.push_back(Peer(port));
  for (int h : burst) EXPECT_TRUE(Handshake(h));
  EXPECT_EQ(Network_ServerClientCount(server), 30);
}

}  // namespace
