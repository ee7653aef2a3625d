/*
 * Maps the platform layer's socket calls onto Winsock, for IPv4 only. Addresses cross through
 * ToSystem and FromSystem, and a failed socket call comes back as -1 or kNoSocket with Winsock's
 * code stored as the layer's last error. Name lookups go through a replaceable table of functions:
 * g_nameService holds the replacement, and null there selects the system's own table.
 * NPlatformStartSockets has to succeed before the calls that reach Winsock can work.
 */
#include "nlibrary/platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/wide.h"

#include <atomic>
#include <cstring>

namespace {

// The system calls take NUL-terminated text, so "host", U+0000, "x" would be looked up as plain
// "host". Callers refuse such text instead.
bool HoldsNul(const NString& text) {
    return text.Find(u'\0') >= 0;
}

// Port and address are copied without byte swapping, so NSocketAddress must already hold them in
// network order: port 80 (0x0050) is stored as 0x5000 on this little-endian platform.
sockaddr_in ToSystem(const NSocketAddress& address) {
    sockaddr_in result{};
    result.sin_family = address.family == kNAddressFamilyIPv4 ? AF_INET : address.family;
    result.sin_port = address.port;
    result.sin_addr.s_addr = address.address;
    return result;
}

void FromSystem(const sockaddr_in& in, NSocketAddress& out) {
    out = NSocketAddress();
    out.family = in.sin_family == AF_INET ? kNAddressFamilyIPv4 : in.sin_family;
    out.port = in.sin_port;
    out.address = in.sin_addr.s_addr;
}

SOCKET Sock(NSocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

// Must run straight after the failing call, because a later system call on the same thread can
// overwrite the code that WSAGetLastError returns.
void RecordSocketError() {
    NPlatformSetLastError(WSAGetLastError());
}

// A socket call's result, with the socket layer's error kept on failure.
int32_t Checked(int result) {
    if (result == SOCKET_ERROR) {
        RecordSocketError();
        return -1;
    }
    return result;
}

bool SystemHostName(NString& name) {
    wchar_t buffer[256];
    if (GetHostNameW(buffer, 256) != 0) {
        RecordSocketError();
        return false;
    }
    name = NFromWide(buffer);
    return true;
}

// Gives the first IPv4 address found, in network order, and leaves entry untouched on failure. A
// failed lookup does not set the layer's last error.
bool SystemResolve(const NString& name, NHostEntry& entry) {
    if (name.IsEmpty() || HoldsNul(name))
        return false;
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    ADDRINFOW* list = nullptr;
    if (GetAddrInfoW(NWide(name).c_str(), nullptr, &hints, &list) != 0 || !list)
        return false;
    // The hints ask for AF_INET alone, which is what makes this cast valid.
    const sockaddr_in* first = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    entry.address = first->sin_addr.s_addr;
    // The list owns the address and the name, so both are taken before it is freed.
    entry.name = list->ai_canonname ? NFromWide(list->ai_canonname) : NString();
    FreeAddrInfoW(list);
    return true;
}

// With NI_NAMEREQD an address that has no name is a failure; without it the call would succeed and
// give the address back as digits.
bool SystemReverse(uint32_t address, int32_t, NString& name) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    wchar_t host[NI_MAXHOST];
    if (GetNameInfoW(reinterpret_cast<const sockaddr*>(&in), sizeof in, host, NI_MAXHOST, nullptr,
                     0, NI_NAMEREQD) != 0)
        return false;
    name = NFromWide(host);
    return true;
}

const NNameService g_systemNameService{SystemHostName, SystemResolve, SystemReverse};
// Holds a borrowed pointer: nothing here deletes a service, so a replacement must live for as long
// as it can be in use.
std::atomic<const NNameService*> g_nameService{nullptr};

const NProtocolEntry g_tcp{"tcp", IPPROTO_TCP};
const NProtocolEntry g_udp{"udp", IPPROTO_UDP};

} // namespace

// Winsock counts successful starts, so each one needs its own NPlatformStopSockets. The error code
// is reduced to false and not recorded.
bool NPlatformStartSockets() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void NPlatformStopSockets() {
    WSACleanup();
}

const NNameService& NPlatformSystemNameService() {
    return g_systemNameService;
}

const NNameService& NPlatformNameService() {
    const NNameService* service = g_nameService.load();
    return service ? *service : g_systemNameService;
}

// Swaps in one atomic step. The result is never null, so a caller can pass it back later to
// restore what was there; passing null selects the system's service again.
const NNameService* NPlatformReplaceNameService(const NNameService* service) {
    const NNameService* previous = g_nameService.exchange(service);
    return previous ? previous : &g_systemNameService;
}

uint32_t NPlatformParseAddress(const NString& text) {
    if (HoldsNul(text))
        return INADDR_NONE;
    return inet_addr(text.ToUtf8().c_str());
}

// Matches exact lower-case names, and name must not be null. The entry is static and is not the
// caller's to free.
const NProtocolEntry* NPlatformFindProtocol(const char* name) {
    if (std::strcmp(name, "tcp") == 0)
        return &g_tcp;
    if (std::strcmp(name, "udp") == 0)
        return &g_udp;
    return nullptr;
}

NSocketHandle NPlatformCreateSocket(NSocketKind kind, int32_t protocol) {
    // WSASocketW without WSA_FLAG_OVERLAPPED's companion inherit flag: the
    // handle is not inherited by started programs.
    SOCKET s = WSASocketW(AF_INET, kind == NSocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM, protocol,
                          nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        RecordSocketError();
        return kNoSocket;
    }
    return static_cast<NSocketHandle>(s);
}

int32_t NPlatformCloseSocket(NSocketHandle socket) {
    return Checked(closesocket(Sock(socket)));
}

int32_t NPlatformBindSocket(NSocketHandle socket, const NSocketAddress& address) {
    sockaddr_in in = ToSystem(address);
    return Checked(bind(Sock(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in));
}

int32_t NPlatformSocketName(NSocketHandle socket, NSocketAddress& address) {
    sockaddr_in in{};
    int length = sizeof in;
    if (Checked(getsockname(Sock(socket), reinterpret_cast<sockaddr*>(&in), &length)) < 0)
        return -1;
    FromSystem(in, address);
    return 0;
}

int32_t NPlatformListen(NSocketHandle socket, int32_t backlog) {
    return Checked(listen(Sock(socket), backlog));
}

NSocketHandle NPlatformAccept(NSocketHandle socket, NSocketAddress& peer) {
    sockaddr_in in{};
    int length = sizeof in;
    SOCKET s = accept(Sock(socket), reinterpret_cast<sockaddr*>(&in), &length);
    if (s == INVALID_SOCKET) {
        RecordSocketError();
        return kNoSocket;
    }
    // Gives an accepted socket the same rule as one from NPlatformCreateSocket: started programs
    // do not inherit it.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    FromSystem(in, peer);
    return static_cast<NSocketHandle>(s);
}

int32_t NPlatformConnect(NSocketHandle socket, const NSocketAddress& address) {
    sockaddr_in in = ToSystem(address);
    return Checked(connect(Sock(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in));
}

// The result is the number of bytes taken, which on a non-blocking socket can be less than size;
// the caller sends the rest.
int32_t NPlatformSend(NSocketHandle socket, const void* data, int32_t size, int32_t flags) {
    return Checked(send(Sock(socket), static_cast<const char*>(data), size, flags));
}

// On a stream socket, 0 means that the peer has closed its side, while -1 is an error.
int32_t NPlatformReceive(NSocketHandle socket, void* buffer, int32_t size, int32_t flags) {
    return Checked(recv(Sock(socket), static_cast<char*>(buffer), size, flags));
}

int32_t NPlatformSendTo(NSocketHandle socket, const void* data, int32_t size, int32_t flags,
                        const NSocketAddress& address) {
    sockaddr_in in = ToSystem(address);
    return Checked(sendto(Sock(socket), static_cast<const char*>(data), size, flags,
                          reinterpret_cast<const sockaddr*>(&in), sizeof in));
}

int32_t NPlatformReceiveFrom(NSocketHandle socket, void* buffer, int32_t size, int32_t flags,
                             void* address, int32_t* length) {
    // The system refuses a sender buffer shorter than the address (WSAEFAULT)
    // and loses the datagram: it receives into a whole one, and the caller
    // gets as much of it as its buffer holds.
    const int given = length && *length > 0 ? *length : 0;
    sockaddr_storage sender{};
    int systemLength = sizeof sender;
    const int n = recvfrom(Sock(socket), static_cast<char*>(buffer), size, flags,
                           address ? reinterpret_cast<sockaddr*>(&sender) : nullptr,
                           address ? &systemLength : nullptr);
    if (n == SOCKET_ERROR) {
        RecordSocketError();
        return -1;
    }
    // The shorter length wins: an IPv4 sender takes 16 bytes, so a caller with room for 8 gets 8
    // and one with room for 32 gets 16. The length reported is what was copied, not the sender's
    // full size.
    const int copied = systemLength < given ? systemLength : given;
    if (address)
        std::memcpy(address, &sender, static_cast<size_t>(copied));
    if (length)
        *length = copied;
    return n;
}

// Once this is on, a call that would have to wait returns -1 instead, and
// NPlatformLastErrorIsWouldBlock tells that case from a real failure.
int32_t NPlatformSetNonBlocking(NSocketHandle socket, bool on) {
    u_long value = on ? 1 : 0;
    return Checked(ioctlsocket(Sock(socket), FIONBIO, &value));
}

int32_t NPlatformSetBroadcast(NSocketHandle socket, bool on) {
    BOOL value = on ? TRUE : FALSE;
    return Checked(setsockopt(Sock(socket), SOL_SOCKET, SO_BROADCAST,
                              reinterpret_cast<const char*>(&value), sizeof value));
}

// Returns 1 when the socket is ready, 0 when the time runs out and -1 on error. A negative ms
// waits without limit.
int32_t NPlatformWaitReadable(NSocketHandle socket, int32_t ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Sock(socket), &readable);
    // Copied after FD_SET so that both sets name the socket. An exceptional condition thus ends
    // the wait too and counts as ready.
    fd_set failed = readable;
    // Splits into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    const int n = select(0, &readable, nullptr, &failed, ms < 0 ? nullptr : &limit);
    if (n == SOCKET_ERROR) {
        RecordSocketError();
        return -1;
    }
    return n > 0 ? 1 : 0;
}
