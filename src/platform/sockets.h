// IPv4 TCP and UDP sockets over the system's socket calls. Handles are plain
// ints (-1 = none); errors come back as the Winsock-style codes the engine's
// messages print (Socket_LastError). Nothing here raises SIGPIPE.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

enum class SocketKind { kTcp, kUdp };

// A new socket, or -1. Non-blocking sockets never wait in a receive or send.
int Socket_Create(SocketKind kind, bool nonBlocking);
// Each returns 0 or a negative result, as the system call does.
int Socket_SetNoDelay(int handle);
int Socket_SetLingerOff(int handle);
int Socket_SetNonBlocking(int handle);
int Socket_SetTimeouts(int handle, int receiveMs, int sendMs);
int Socket_SetBroadcast(int handle);
// Binds every local address (INADDR_ANY) at `port`.
int Socket_Bind(int handle, int port);
// Binds 127.0.0.1 only (the debugger's listener).
int Socket_BindLoopback(int handle, int port);
int Socket_Listen(int handle, int backlog);
// A non-blocking accepted handle and the peer's address text, or -1.
int Socket_Accept(int handle, std::string* peer);
// Connects to the IPv4 address (network byte order) waiting at most
// `timeoutMs`; 0 on success, else a Winsock-style code (10060 timed out,
// 10061 refused, ...).
int Socket_Connect(int handle, uint32_t address, int port, int timeoutMs);
// A connect that never waits, on a non-blocking handle: 0 when connected at
// once, kSocketInProgress while it goes on, else a Winsock-style code.
// Socket_ConnectCheck answers the same for one under way.
constexpr int kSocketInProgress = 10036;
int Socket_ConnectStart(int handle, uint32_t address, int port);
int Socket_ConnectCheck(int handle);
// Byte counts, 0 at an orderly close (receive), -1 on an error; a receive on
// a non-blocking socket with nothing waiting gives -1 and Socket_WouldBlock.
long Socket_Send(int handle, std::span<const uint8_t> bytes);
long Socket_Receive(int handle, std::span<uint8_t> into);
long Socket_SendTo(int handle, uint32_t address, int port, std::span<const uint8_t> bytes);
long Socket_ReceiveFrom(int handle, std::span<uint8_t> into, std::string* peer, int* port);
bool Socket_WouldBlock();
// The bytes waiting to be read, or -1 when the query fails.
long Socket_Available(int handle);
// Marks each handle that has something to read (or a close or an error) in
// `ready` (same length), waiting at most `timeoutMs` (0 = not at all). The
// count of ready handles, or -1.
int Socket_PollReadable(std::span<const int> handles, std::span<bool> ready, int timeoutMs);
int Socket_Close(int handle);
// The last error of a socket call in this thread, as a Winsock-style code
// (0 when there was none).
int Socket_LastError();
// "localhost" is 127.0.0.1, a dotted address is taken as it is, anything
// else goes to the system resolver (its first IPv4 answer). The address in
// network byte order, or false with the resolver's error in *error.
bool Socket_Resolve(const std::string& host, uint32_t* address, int* error);
// "%d.%d.%d.%d" of an address in network byte order.
std::string Socket_AddressText(uint32_t address);
// Real monotonic milliseconds (never the virtual clock): bounds the waits
// of a connection.
int64_t Socket_NowMs();
// Sends every byte, waiting at most `timeoutMs` in all for room to send.
// The bytes that went out, or -1 when none went out and the send failed.
long Socket_SendAll(int handle, std::span<const uint8_t> bytes, int timeoutMs);
// A short real pause (1 ms) for loops that wait on a peer.
void Socket_SleepForTests();
