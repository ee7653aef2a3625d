/*
 * Wraps the IPv4 socket calls and the name lookups of the system. Addresses pass through ToSystem
 * on the way in and FromSystem on the way out, and failed socket calls leave errno as the last
 * error. Transfers, accepts and polls interrupted by a signal are repeated, so callers do not see
 * EINTR from them. Name lookups go through a replaceable table of functions held in one atomic
 * pointer, with the system's own table as the fallback. Sockets need no setup here, so starting
 * and stopping them does nothing.
 */
#include "nlibrary/platform/socket.h"

#include "nlibrary/platform/process.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// A text for the system, or false when it holds U+0000 (the system would see
// only the part before it).
bool ToSystemText(const NString& text, std::string& out) {
    for (int32_t i = 0; i < text.Length(); ++i)
        if (text.CharAt(i) == 0)
            return false;
    out = text.ToUtf8();
    return true;
}

// Port and address are copied without swapping, so NSocketAddress must already hold both in
// network byte order.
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

int Fd(NSocketHandle socket) {
    return static_cast<int>(socket);
}

// The result of a system call, with errno kept as the last error on failure.
template <typename T> T Checked(T result) {
    if (result < 0)
        NPlatformCaptureErrno();
    return result;
}

bool SystemHostName(NString& name) {
    char buffer[256];
    if (gethostname(buffer, sizeof buffer) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    // A name that was cut to fit the buffer need not be terminated by gethostname.
    buffer[sizeof buffer - 1] = 0;
    name = NString::FromUtf8(buffer);
    return true;
}

// Takes the first IPv4 address found. getaddrinfo reports failure through its own return codes, so
// no last error is recorded here.
bool SystemResolve(const NString& name, NHostEntry& entry) {
    std::string text;
    if (!ToSystemText(name, text) || text.empty())
        return false;
    addrinfo hints{};
    // Asking for IPv4 only is what makes the cast of ai_addr to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    // Without a socket type the list would repeat an address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0 || !list)
        return false;
    const sockaddr_in* first = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    entry.address = first->sin_addr.s_addr;
    entry.name = list->ai_canonname ? NString::FromUtf8(list->ai_canonname) : NString();
    // The canonical name belongs to the list, so it is converted before the list is freed.
    freeaddrinfo(list);
    return true;
}

bool SystemReverse(uint32_t address, int32_t, NString& name) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail; otherwise the digits of the address would
    // come back as its name.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&in), sizeof in, host, sizeof host, nullptr,
                    0, NI_NAMEREQD) != 0)
        return false;
    name = NString::FromUtf8(host);
    return true;
}

const NNameService g_systemNameService{SystemHostName, SystemResolve, SystemReverse};
// Null stands for the system's service, so the pointer needs no set-up before first use.
std::atomic<const NNameService*> g_nameService{nullptr};

// The two protocols the library uses, with their assigned numbers: the
// system's protocol database may be missing, the socket layer knows them.
const NProtocolEntry g_tcp{"tcp", IPPROTO_TCP};
const NProtocolEntry g_udp{"udp", IPPROTO_UDP};

} // namespace

bool NPlatformStartSockets() {
    return true;
}

void NPlatformStopSockets() {}

const NNameService& NPlatformSystemNameService() {
    return g_systemNameService;
}

const NNameService& NPlatformNameService() {
    const NNameService* service = g_nameService.load();
    return service ? *service : g_systemNameService;
}

// Null restores the system's service. The answer is never null, so it can be passed back later to
// undo the replacement. Only the pointer is kept: the table must outlive its use.
const NNameService* NPlatformReplaceNameService(const NNameService* service) {
    const NNameService* previous = g_nameService.exchange(service);
    return previous ? previous : &g_systemNameService;
}

// The result is in network byte order, ready for NSocketAddress; text that is no address gives
// INADDR_NONE.
uint32_t NPlatformParseAddress(const NString& text) {
    std::string bytes;
    if (!ToSystemText(text, bytes))
        return INADDR_NONE;
    return inet_addr(bytes.c_str());
}

// The match is exact and case-sensitive. The entry returned is static and must not be freed.
const NProtocolEntry* NPlatformFindProtocol(const char* name) {
    if (std::strcmp(name, "tcp") == 0)
        return &g_tcp;
    if (std::strcmp(name, "udp") == 0)
        return &g_udp;
    return nullptr;
}

NSocketHandle NPlatformCreateSocket(NSocketKind kind, int32_t protocol) {
    // Close-on-exec is set in the same call, so a program started by another thread at that moment
    // cannot inherit the socket.
    int type = (kind == NSocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC;
    int fd = socket(AF_INET, type, protocol);
    if (fd < 0) {
        NPlatformCaptureErrno();
        return kNoSocket;
    }
    return fd;
}

// Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit
// one that another thread has just opened.
int32_t NPlatformCloseSocket(NSocketHandle socket) {
    return Checked(close(Fd(socket)));
}

int32_t NPlatformBindSocket(NSocketHandle socket, const NSocketAddress& address) {
    sockaddr_in in = ToSystem(address);
    return Checked(bind(Fd(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in));
}

int32_t NPlatformSocketName(NSocketHandle socket, NSocketAddress& address) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    // On failure the caller's address is left as it was.
    if (Checked(getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&in), &length)) < 0)
        return -1;
    FromSystem(in, address);
    return 0;
}

int32_t NPlatformListen(NSocketHandle socket, int32_t backlog) {
    return Checked(listen(Fd(socket), backlog));
}

NSocketHandle NPlatformAccept(NSocketHandle socket, NSocketAddress& peer) {
    sockaddr_in in{};
    int fd;
    do {
        // The system overwrites the length, so each try starts again with the full size.
        socklen_t length = sizeof in;
        fd = accept4(Fd(socket), reinterpret_cast<sockaddr*>(&in), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        NPlatformCaptureErrno();
        return kNoSocket;
    }
    FromSystem(in, peer);
    return fd;
}

// Returns 0 once connected, or -1 with the last error set. Calling connect again after a signal
// would report EALREADY or EISCONN, not the outcome, so an interrupted call is finished with poll
// and SO_ERROR.
int32_t NPlatformConnect(NSocketHandle socket, const NSocketAddress& address) {
    sockaddr_in in = ToSystem(address);
    if (connect(Fd(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0)
        return 0;
    if (errno != EINTR) {
        NPlatformCaptureErrno();
        return -1;
    }
    // An interrupted connect goes on in the background: wait for its outcome.
    pollfd p{Fd(socket), POLLOUT, 0};
    int n;
    do {
        n = poll(&p, 1, -1);
    } while (n < 0 && errno == EINTR);
    int error = 0;
    socklen_t length = sizeof error;
    if (n < 0 || getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        NPlatformCaptureErrno();
        return -1;
    }
    // poll also reports a failed attempt as writable; only SO_ERROR tells the two apart, and its
    // value is the errno of the connect.
    if (error != 0) {
        NPlatformSetLastError(error);
        return -1;
    }
    return 0;
}

int32_t NPlatformSend(NSocketHandle socket, const void* data, int32_t size, int32_t flags) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a send to a closed connection into an EPIPE error; the default
        // SIGPIPE would end the process.
        n = send(Fd(socket), data, static_cast<size_t>(size), flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // The count is at most size, so it fits in 32 bits. It may be less than size, and the caller
    // then sends the rest.
    return static_cast<int32_t>(Checked(n));
}

// Zero means that a stream's peer has finished sending, or that an empty datagram arrived; -1 is a
// failure.
int32_t NPlatformReceive(NSocketHandle socket, void* buffer, int32_t size, int32_t flags) {
    ssize_t n;
    do {
        n = recv(Fd(socket), buffer, static_cast<size_t>(size), flags);
    } while (n < 0 && errno == EINTR);
    return static_cast<int32_t>(Checked(n));
}

int32_t NPlatformSendTo(NSocketHandle socket, const void* data, int32_t size, int32_t flags,
                        const NSocketAddress& address) {
    sockaddr_in in = ToSystem(address);
    ssize_t n;
    do {
        n = sendto(Fd(socket), data, static_cast<size_t>(size), flags | MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&in), sizeof in);
    } while (n < 0 && errno == EINTR);
    return static_cast<int32_t>(Checked(n));
}

int32_t NPlatformReceiveFrom(NSocketHandle socket, void* buffer, int32_t size, int32_t flags,
                             void* address, int32_t* length) {
    // A negative size would turn into a huge size_t and let the system write past the buffer.
    if (size < 0) {
        NPlatformSetLastError(EINVAL);
        return -1;
    }
    // The room for the address, with a null, zero or negative length counted as none. With 8 given
    // and 16 reported by the system, the caller gets 8 back; with 32 given it gets 16.
    const socklen_t given = length && *length > 0 ? static_cast<socklen_t>(*length) : 0;
    socklen_t systemLength = given;
    ssize_t n;
    do {
        n = recvfrom(Fd(socket), buffer, static_cast<size_t>(size), flags,
                     static_cast<sockaddr*>(address), address ? &systemLength : nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        NPlatformCaptureErrno();
        return -1;
    }
    // The system gives the sender's full length even when it wrote only part
    // of it: the caller learns how much of its buffer holds the address.
    if (length)
        *length = static_cast<int32_t>(systemLength < given ? systemLength : given);
    return static_cast<int32_t>(n);
}

int32_t NPlatformSetNonBlocking(NSocketHandle socket, bool on) {
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK changes.
    int flags = fcntl(Fd(socket), F_GETFL);
    if (flags < 0) {
        NPlatformCaptureErrno();
        return -1;
    }
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return Checked(fcntl(Fd(socket), F_SETFL, flags));
}

int32_t NPlatformSetBroadcast(NSocketHandle socket, bool on) {
    int value = on ? 1 : 0;
    return Checked(setsockopt(Fd(socket), SOL_SOCKET, SO_BROADCAST, &value, sizeof value));
}

namespace {
// Unaffected by changes of the wall clock. 2 s and 345678901 ns give 2345.
int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
} // namespace

// Returns 1 when readable, 0 when the time runs out and -1 on failure; a negative ms waits without
// limit. With ms = 500 and a signal after 200 ms, the next poll gets the remaining 300.
int32_t NPlatformWaitReadable(NSocketHandle socket, int32_t ms) {
    pollfd p{Fd(socket), POLLIN, 0};
    // A handled signal ends the wait early (poll is never restarted): wait
    // again for the time that is left.
    const int64_t deadline = ms < 0 ? 0 : MonotonicMs() + ms;
    int n;
    for (;;) {
        int timeout = -1;
        if (ms >= 0) {
            const int64_t left = deadline - MonotonicMs();
            // Clamped at zero, because poll takes a negative timeout as endless.
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        n = poll(&p, 1, timeout);
        if (n >= 0 || errno != EINTR)
            break;
    }
    if (n < 0) {
        NPlatformCaptureErrno();
        return -1;
    }
    // A hang-up or an error counts as readable, since a receive then returns at once and reports
    // it.
    return n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}
