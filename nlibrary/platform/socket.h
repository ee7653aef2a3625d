// The platform layer for networking: the socket library's start-up, the
// name service (this computer's name, forward and reverse lookups), the
// protocol database and IPv4 sockets.
//
// Every socket call records the system's error as the last error
// (NPlatformGetLastError), so that NPlatformLastErrorIsWouldBlock answers for
// it, and reports failure by its result (-1, or false); none throws. Sockets
// are never inherited by started programs, and a peer that has gone makes a
// send fail instead of ending the process.
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

// A socket handle; kNoSocket (all bits set) means none.
using NSocketHandle = intptr_t;
constexpr NSocketHandle kNoSocket = -1;

// The IPv4 socket address record, 16 bytes: family, port in network order,
// address in network order, eight zero bytes.
struct NSocketAddress {
    uint16_t family = 0;
    uint16_t port = 0;
    uint32_t address = 0;
    uint8_t zero[8] = {};
};
static_assert(sizeof(NSocketAddress) == 16);
constexpr uint16_t kNAddressFamilyIPv4 = 2;

// A port between host and network byte order (the same swap both ways).
inline uint16_t NPortToNetwork(uint16_t port) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
    uint16_t result;
    __builtin_memcpy(&result, bytes, 2);
    return result;
}
inline uint16_t NPortFromNetwork(uint16_t port) {
    uint8_t bytes[2];
    __builtin_memcpy(bytes, &port, 2);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Starts the socket library (version 2.2); false when it cannot be used.
bool NPlatformStartSockets();
// Gives the socket library back at exit.
void NPlatformStopSockets();

// A host's first IPv4 address (network order) and its official name.
struct NHostEntry {
    NString name;
    uint32_t address = 0;
};

// The name service. Names go to the system as UTF-8 and come back decoded
// from it; a name holding U+0000 is never handed on and is not found.
struct NNameService {
    // This computer's name; false when the system gives none.
    bool (*hostName)(NString& name);
    // The entry of a host name or numeric text; false when there is none.
    bool (*resolve)(const NString& name, NHostEntry& entry);
    // The official name of a network-order address; false when it has none.
    // The address type is passed on as the caller gives it.
    bool (*reverse)(uint32_t address, int32_t type, NString& name);
};
// The system's own name service.
const NNameService& NPlatformSystemNameService();
// The service in use: the system's unless a test has replaced it.
const NNameService& NPlatformNameService();
// Replaces the name service (null restores the system's); returns the one it
// replaces. Tests use it so that no name but "localhost" reaches the resolver.
const NNameService* NPlatformReplaceNameService(const NNameService* service);

// The address parser for dotted text: the network-order address, or all
// bits set for a text that is no numeric address (and for 255.255.255.255).
uint32_t NPlatformParseAddress(const NString& text);

// A protocol entry of the protocol database; the records are static.
struct NProtocolEntry {
    const char* name;
    int32_t number;
};
// "tcp" and "udp" are known; null for any other name.
const NProtocolEntry* NPlatformFindProtocol(const char* name);

enum class NSocketKind { Stream, Datagram };
// A new IPv4 socket of the kind with the protocol number, or kNoSocket.
NSocketHandle NPlatformCreateSocket(NSocketKind kind, int32_t protocol);
// 0, or -1 on failure.
int32_t NPlatformCloseSocket(NSocketHandle socket);
int32_t NPlatformBindSocket(NSocketHandle socket, const NSocketAddress& address);
// The address the socket is bound to.
int32_t NPlatformSocketName(NSocketHandle socket, NSocketAddress& address);
int32_t NPlatformListen(NSocketHandle socket, int32_t backlog);
// The accepted socket and the peer's address, or kNoSocket.
NSocketHandle NPlatformAccept(NSocketHandle socket, NSocketAddress& peer);
int32_t NPlatformConnect(NSocketHandle socket, const NSocketAddress& address);
// Byte counts, or -1 on failure. The flags are the socket layer's, passed on.
int32_t NPlatformSend(NSocketHandle socket, const void* data, int32_t size, int32_t flags);
int32_t NPlatformReceive(NSocketHandle socket, void* buffer, int32_t size, int32_t flags);
int32_t NPlatformSendTo(NSocketHandle socket, const void* data, int32_t size, int32_t flags,
                        const NSocketAddress& address);
// address and *length are the caller's buffer and its length in bytes, in and
// out: *length comes back as the bytes of the sender's address written there,
// never more than given. A negative size fails.
int32_t NPlatformReceiveFrom(NSocketHandle socket, void* buffer, int32_t size, int32_t flags,
                             void* address, int32_t* length);
// Non-blocking mode on or off.
int32_t NPlatformSetNonBlocking(NSocketHandle socket, bool on);
// Allows sending to the broadcast address.
int32_t NPlatformSetBroadcast(NSocketHandle socket, bool on);
// 1 when the socket becomes readable within ms milliseconds (a negative ms
// waits without limit), 0 when the time passes, -1 on failure. A signal that
// arrives meanwhile does not end the wait.
int32_t NPlatformWaitReadable(NSocketHandle socket, int32_t ms);
