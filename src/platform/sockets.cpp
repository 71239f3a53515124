/*
 * Wraps IPv4 TCP and UDP sockets and reports failures by Winsock numbers. Most calls store their
 * outcome in a per-thread last error, which a success resets to 0, so it has to be read before the
 * next socket call on that thread. Connect calls return the code itself, while sends and receives
 * return a byte count or a negative value. Addresses are held in network byte order and ports in
 * host order. Name lookup reports its failure through its own argument instead.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// One per thread, so a worker's socket calls do not overwrite the error another thread is about to
// read.
thread_local int t_lastError = 0;

// errno as the Winsock code of the same meaning.
int WinsockCode(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETUNREACH: return 10051;
    case ECONNRESET: return 10054;
    case ENOTCONN: return 10057;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    // An errno without a case of its own has 10000 added: EPIPE, 32 on Linux, gives 10032.
    default: return 10000 + e;
  }
}

int Noted(int result) {
  // Reads errno, so the system call must be wrapped directly, with nothing in between that could
  // change it.
  t_lastError = result < 0 ? WinsockCode(errno) : 0;
  return result;
}

long NotedLong(long result) {
  t_lastError = result < 0 ? WinsockCode(errno) : 0;
  return result;
}

sockaddr_in Address(uint32_t address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Stored as it comes, already in network order; only the port is converted. Callers with a
  // host-order constant apply htonl first.
  a.sin_addr.s_addr = address;
  a.sin_port = htons(uint16_t(port));
  return a;
}

}  // namespace

int Socket_Create(SocketKind kind, bool nonBlocking) {
  int type = kind == SocketKind::kTcp ? SOCK_STREAM : SOCK_DGRAM;
  // Keeps the socket from being inherited by programs the game starts.
  type |= SOCK_CLOEXEC;
  if (nonBlocking) type |= SOCK_NONBLOCK;
  return Noted(socket(AF_INET, type, kind == SocketKind::kTcp ? IPPROTO_TCP : IPPROTO_UDP));
}

int Socket_SetNoDelay(int handle) {
  int on = 1;
  return Noted(setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on));
}

int Socket_SetLingerOff(int handle) {
  // All zero means lingering is off: close returns at once and the system goes on sending what is
  // queued.
  linger l{};
  return Noted(setsockopt(handle, SOL_SOCKET, SO_LINGER, &l, sizeof l));
}

int Socket_SetNonBlocking(int handle) {
  const int flags = fcntl(handle, F_GETFL);
  if (flags < 0) return Noted(flags);
  // The flags already set are read first and kept; writing O_NONBLOCK alone would clear the
  // others.
  return Noted(fcntl(handle, F_SETFL, flags | O_NONBLOCK));
}

int Socket_SetTimeouts(int handle, int receiveMs, int sendMs) {
  auto tv = [](int ms) {
    timeval t{};
    // Zero or negative milliseconds leave a zero timeval, which the system takes as no timeout at
    // all. 1500 becomes 1 second and 500000 microseconds.
    if (ms > 0) {
      t.tv_sec = ms / 1000;
      t.tv_usec = (ms % 1000) * 1000;
    }
    return t;
  };
  const timeval r = tv(receiveMs);
  const int result = Noted(setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r));
  // Returns before the second option, whose success would reset the last error to 0.
  if (result != 0) return result;
  const timeval s = tv(sendMs);
  return Noted(setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s));
}

int Socket_SetBroadcast(int handle) {
  int on = 1;
  return Noted(setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on));
}

int Socket_Bind(int handle, int port) {
  int on = 1;
  // Has to come before bind to have effect; it allows a port to be bound again while old
  // connections on it are in TIME_WAIT. Its own result is not noted, only that of bind.
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = Address(htonl(INADDR_ANY), port);
  return Noted(bind(handle, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

int Socket_BindLoopback(int handle, int port) {
  int on = 1;
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = Address(htonl(INADDR_LOOPBACK), port);
  return Noted(bind(handle, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

int Socket_Listen(int handle, int backlog) { return Noted(listen(handle, backlog)); }

int Socket_Accept(int handle, std::string* peer) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  // The new socket does not inherit the listening one's mode on Linux, so non-blocking and
  // close-on-exec are asked for here.
  const int h = Noted(accept4(handle, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (h >= 0 && peer) *peer = Socket_AddressText(a.sin_addr.s_addr);
  return h;
}

int Socket_Connect(int handle, uint32_t address, int port, int timeoutMs) {
  // The socket is made non-blocking for the attempt, so that poll can limit the wait; the flags
  // saved here are put back at the end.
  const int flags = fcntl(handle, F_GETFL);
  if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0) return t_lastError = WinsockCode(errno);
  const sockaddr_in a = Address(address, port);
  int result = connect(handle, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  int error = result == 0 ? 0 : errno;
  if (error == EINPROGRESS) {
    pollfd p{handle, POLLOUT, 0};
    // A negative timeout would make poll wait without limit, so it is taken as 0.
    const int n = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n == 0) {
      error = ETIMEDOUT;
    } else if (n < 0) {
      error = errno;
    } else {
      socklen_t length = sizeof error;
      // Being writable only says that the attempt is over; SO_ERROR tells whether it succeeded (0)
      // or why it failed.
      if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
    }
  }
  fcntl(handle, F_SETFL, flags);
  return t_lastError = WinsockCode(error);
}

int Socket_ConnectStart(int handle, uint32_t address, int port) {
  const sockaddr_in a = Address(address, port);
  // Returns early only on a non-blocking handle, with the code for EINPROGRESS;
  // Socket_ConnectCheck is then called until it gives something else.
  if (connect(handle, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return t_lastError = 0;
  // Interrupted, the connect still goes on.
  return t_lastError = WinsockCode(errno == EINTR ? EINPROGRESS : errno);
}

int Socket_ConnectCheck(int handle) {
  pollfd p{handle, POLLOUT, 0};
  // A timeout of 0 makes this a mere look: nothing to report yet gives kSocketInProgress.
  const int n = poll(&p, 1, 0);
  if (n < 0) return t_lastError = WinsockCode(errno);
  if (n == 0) return t_lastError = kSocketInProgress;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
  return t_lastError = WinsockCode(error);
}

long Socket_Send(int handle, std::span<const uint8_t> bytes) {
  // Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE and by
  // default end the process. May send fewer bytes than given.
  return NotedLong(send(handle, bytes.data(), bytes.size(), MSG_NOSIGNAL));
}

long Socket_Receive(int handle, std::span<uint8_t> into) {
  // On TCP, 0 for a non-empty buffer means the peer has finished sending; it is not an error.
  return NotedLong(recv(handle, into.data(), into.size(), 0));
}

long Socket_SendTo(int handle, uint32_t address, int port, std::span<const uint8_t> bytes) {
  const sockaddr_in a = Address(address, port);
  return NotedLong(
      sendto(handle, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

long Socket_ReceiveFrom(int handle, std::span<uint8_t> into, std::string* peer, int* port) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  const long n = NotedLong(recvfrom(handle, into.data(), into.size(), 0, reinterpret_cast<sockaddr*>(&a), &length));
  // `peer` and `port` are written only on success, and either may be null. An empty datagram gives
  // 0 and still counts.
  if (n >= 0) {
    if (peer) *peer = Socket_AddressText(a.sin_addr.s_addr);
    if (port) *port = ntohs(a.sin_port);
  }
  return n;
}

// 10035 is what WinsockCode makes of EAGAIN.
bool Socket_WouldBlock() { return t_lastError == 10035; }

long Socket_Available(int handle) {
  int n = 0;
  if (Noted(ioctl(handle, FIONREAD, &n)) < 0) return -1;
  return n;
}

int Socket_PollReadable(std::span<const int> handles, std::span<bool> ready, int timeoutMs) {
  std::vector<pollfd> fds(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) fds[i] = pollfd{handles[i], POLLIN, 0};
  const int n = Noted(poll(fds.data(), nfds_t(fds.size()), timeoutMs));
  for (size_t i = 0; i < handles.size() && i < ready.size(); ++i)
    ready[i] = n > 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return n;
}

int Socket_Close(int handle) {
  if (handle < 0) return -1;
  // Fails on a socket that is not connected, so its result is ignored and only that of close is
  // noted.
  shutdown(handle, SHUT_RDWR);
  return Noted(close(handle));
}

int Socket_LastError() { return t_lastError; }

bool Socket_Resolve(const std::string& host, uint32_t* address, int* error) {
  const std::string name = host == "localhost" ? "127.0.0.1" : host;
  in_addr a{};
  // A dotted address is parsed on the spot, without asking the resolver; "localhost" was replaced
  // above to take this path too.
  if (inet_pton(AF_INET, name.c_str(), &a) == 1) {
    *address = a.s_addr;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int e = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (e != 0 || !found) {
    // The resolver's codes are negative here; callers expect a positive one.
    *error = e < 0 ? 11000 - e : 11001;
    if (found) freeaddrinfo(found);
    return false;
  }
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

std::string Socket_AddressText(uint32_t address) {
  // Read byte by byte in memory order, which is network order, so the text comes out right on any
  // host byte order.
  const auto* b = reinterpret_cast<const uint8_t*>(&address);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

int64_t Socket_NowMs() {
  timespec t{};
  // The monotonic clock does not jump when the system time is set, so differences are fit for
  // deadlines; the value itself is no time of day.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

long Socket_SendAll(int handle, std::span<const uint8_t> bytes, int timeoutMs) {
  // Covers the whole transfer, not each send; zero or less means it never waits for room. It binds
  // only on a non-blocking handle, since a blocking send can outlast it.
  const int64_t deadline = Socket_NowMs() + (timeoutMs > 0 ? timeoutMs : 0);
  size_t sent = 0;
  while (sent < bytes.size()) {
    const long n = Socket_Send(handle, bytes.subspan(sent));
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    const int64_t left = deadline - Socket_NowMs();
    // Socket_WouldBlock refers to the send just made; Socket_NowMs leaves the last error alone.
    // Any failure other than a full buffer ends the loop.
    if (n == 0 || !Socket_WouldBlock() || left <= 0) break;
    pollfd p{handle, POLLOUT, 0};
    if (poll(&p, 1, int(left)) <= 0) break;
  }
  // A partial transfer returns its count, so callers must compare it with the size; -1 means
  // nothing went out, and empty input gives 0.
  if (sent == 0 && !bytes.empty()) return -1;
  return long(sent);
}

void Socket_SleepForTests() {
  // One million nanoseconds, that is 1 millisecond.
  timespec t{0, 1000000};
  nanosleep(&t, nullptr);
}
