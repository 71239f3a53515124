// Sockets and servers of the network built-ins, their 64-slot table and the
// network events (event 7, subtype 68). Everything runs on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "script/builtin_group.h"

constexpr int kNetworkSlots = 64;
constexpr int kNetworkEventSubtype = 68;
// How long a connect may take, and each wait of the handshake; both go on
// across steps, never inside one.
constexpr int kNetConnectTimeoutMs = 5000;
constexpr int kNetHandshakeWaitMs = 5000;
// Datagrams one UDP socket takes in one poll; the rest waits for the next.
constexpr int kMaxDatagramsPerPoll = 256;
// Connections a server accepts in one poll; the rest wait in the backlog.
constexpr int kMaxAcceptsPerPoll = 64;
// Bytes a socket holds for sending while its connect is under way.
constexpr size_t kMaxConnectQueue = 1u << 20;

std::span<const NamedBuiltin> Network_Builtins();

// Console text for a Winsock-style error code (nothing for other codes).
const char* Network_SocketErrorText(int code);

// Every server of the table once.
void Network_PollServers();
// Frees slot `id` with its socket or server (nothing when it is free).
void Network_Destroy(int id);
// network_create_socket's work: a slot with a new socket of the type, or -1.
int Network_CreateSocket(int type);
// Forgets the event map (the data structures go with the world).
void Network_Reset();
// For tests: whether slot `id` is in use, and the server's connected count
// (-1 when the slot holds no server).
bool Network_SlotInUse(int id);
int Network_ServerClientCount(int id);
// For tests: -1 no socket in the slot, 0 no connection, 1 connecting,
// 2 connected.
int Network_LinkState(int id);
