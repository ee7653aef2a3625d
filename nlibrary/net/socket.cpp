/*
 * Wraps one system socket as a byte stream, for TCP and UDP, on top of the platform layer's calls.
 * A stream gets its handle from a create call or from the accept of a listening stream, owns it,
 * and gives it back on close or destruction. A server listens, which also creates and binds its
 * socket, and accepts clients into other streams; a client creates a socket, sets the host and
 * connects. TCP writes and reads loop over partial transfers and mark the stream as disconnected
 * when the peer is gone, while a datagram stream sends each write in one piece to its stored peer.
 */
#include "nlibrary/net/socket.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/memory.h"
#include "nlibrary/core/translation.h"

namespace {
// Network failures carry code 512 and a translated text; the size checks below throw code 0 with
// the text as it stands.
[[noreturn]] void ThrowNetwork(const NString& message) {
    throw NException(tr(message), 512);
}

// A negative size would reach the system as a size of about 4 GB.
void CheckReadSize(int32_t size) {
    if (size < 0)
        throw NException("Trying to read a block of negative size."_ns, 0);
}

void CheckWriteSize(int32_t size) {
    if (size < 0)
        throw NException("Trying to write a block of negative size."_ns, 0);
}
} // namespace

NSocketStream::~NSocketStream() {
    Close();
}

void NSocketStream::CheckOpen() const {
    if (m_socket == kNoSocket)
        ThrowNetwork("The network socket stream has not been initialized."_ns);
}

// The protocol is looked up before the old socket is closed, so a failed lookup leaves that socket
// open. The datagram flag set at the end decides which way Write sends.
void NSocketStream::Create(NSocketKind kind) {
    const bool tcp = kind == NSocketKind::Stream;
    m_protocol = NPlatformFindProtocol(tcp ? "tcp" : "udp");
    if (!m_protocol)
        ThrowNetwork(tcp ? "Could not retrieve TCP protocol info."_ns
                         : "Could not retrieve UDP protocol info."_ns);
    // A socket held until now would be unreachable once replaced.
    Close();
    m_socket = NPlatformCreateSocket(kind, m_protocol->number);
    if (m_socket == kNoSocket)
        ThrowNetwork(tcp ? "Could not create TCP socket."_ns : "Could not create UDP socket."_ns);
    m_address.ResolveLocalHost();
    m_datagram = tcp ? 0 : 1;
}

void NSocketStream::CreateTcp() {
    Create(NSocketKind::Stream);
}

void NSocketStream::CreateUdp() {
    Create(NSocketKind::Datagram);
}

int32_t NSocketStream::Close() {
    if (m_socket == kNoSocket)
        return -1;
    int32_t result = NPlatformCloseSocket(m_socket);
    // Forgotten even when the system call failed, so a second Close cannot hit a handle number
    // that has been given out again.
    m_socket = kNoSocket;
    return result;
}

void NSocketStream::Bind(uint16_t port, bool any) {
    CheckOpen();
    m_address.FillSockAddr(port);
    // Address 0 means every local interface. It must be set after FillSockAddr, which fills in the
    // structure.
    if (any)
        m_address.m_sockAddr.address = 0;
    if (NPlatformBindSocket(m_socket, m_address.m_sockAddr) != 0)
        ThrowNetwork("Could not bind socket to a port."_ns);
    // Port 0 lets the system choose, so the real port is read back, in network order: port 80
    // arrives as bytes 00 50, which a little-endian machine reads as 20480.
    if (port == 0) {
        NSocketAddress bound;
        if (NPlatformSocketName(m_socket, bound) != 0)
            ThrowNetwork("Could not retrieve socket name after binding to a port."_ns);
        m_address.m_port = NPortFromNetwork(bound.port);
    }
}

void NSocketStream::Listen(uint16_t port, int32_t backlog, bool any) {
    CreateTcp();
    Bind(port, any);
    if (NPlatformListen(m_socket, backlog) != 0)
        ThrowNetwork("Could not listen to incoming clients."_ns);
}

void NSocketStream::Accept(NSocketStream& client) {
    CheckOpen();
    NSocketAddress peer;
    NSocketHandle accepted = NPlatformAccept(m_socket, peer);
    // The client's earlier socket would be unreachable once replaced.
    client.Close();
    // Stored before the check, so a failed accept leaves the client closed.
    client.m_socket = accepted;
    if (accepted == kNoSocket)
        ThrowNetwork("Invalid client tried to connect to the server."_ns);
    client.m_address.m_port = NPortFromNetwork(peer.port);
    client.m_address.SetIp(peer.address, 0);
}

int32_t NSocketStream::SetNonBlocking() {
    return NPlatformSetNonBlocking(m_socket, true);
}

int32_t NSocketStream::SetBlocking() {
    return NPlatformSetNonBlocking(m_socket, false);
}

bool NSocketStream::WaitReadable(int32_t ms) {
    CheckOpen();
    int32_t result = NPlatformWaitReadable(m_socket, ms);
    if (result < 0)
        ThrowNetwork("Could not wait for network event."_ns);
    return result > 0;
}

void NSocketStream::Write(const void* data, int32_t size) {
    CheckWriteSize(size);
    if (m_datagram) {
        int32_t sent = SendTo(data, size, m_datagramPeerAddress, m_datagramPeerPort, 0);
        if (sent < size)
            ThrowNetwork("Not all data have been sent."_ns);
        return;
    }
    if (m_socket == kNoSocket)
        ThrowNetwork("Could not write to socket stream."_ns);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int32_t sent = 0;
    // Each call may take only part: if 4 of 11 bytes go out, the next call starts at offset 4 with
    // 7 left.
    while (sent < size) {
        int32_t n = NPlatformSend(m_socket, bytes + sent, size - sent, 0);
        if (n > 0) {
            sent += n;
            continue;
        }
        // A full send buffer ends the loop without marking a disconnect; the short count then
        // throws below.
        if (n < 0 && NPlatformLastErrorIsWouldBlock())
            break;
        m_disconnected = 1;
        if (sent == 0)
            ThrowNetwork("All data were not sent before target disconnected."_ns);
        break;
    }
    if (sent < size)
        ThrowNetwork("Not all data have been sent."_ns);
}

int32_t NSocketStream::Read(void* buffer, int32_t size) {
    CheckOpen();
    CheckReadSize(size);
    // Needed before the loop, where a receive result of 0 is taken for a disconnect.
    if (size == 0)
        return 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    for (;;) {
        int32_t n = NPlatformReceive(m_socket, bytes + total, size - total, 0);
        if (n > 0) {
            total += n;
            if (total == size)
                return total;
            continue;
        }
        // No data for now gives what has arrived so far, possibly 0; a lost connection with
        // nothing read gives -1 instead.
        if (n < 0 && NPlatformLastErrorIsWouldBlock())
            return total;
        m_disconnected = 1;
        return total > 0 ? total : -1;
    }
}

// The address goes to the system unchanged, while the port is given in host order and converted
// here.
int32_t NSocketStream::SendTo(const void* data, int32_t size, uint32_t address, uint16_t port,
                              int32_t flags) {
    CheckOpen();
    CheckWriteSize(size);
    NSocketAddress target;
    target.family = kNAddressFamilyIPv4;
    target.port = NPortToNetwork(port);
    target.address = address;
    return NSocketResult(NPlatformSendTo(m_socket, data, size, flags, target));
}

int32_t NSocketStream::ReceiveFrom(void* buffer, int32_t size, void* address, int32_t* length,
                                   int32_t flags) {
    CheckOpen();
    CheckReadSize(size);
    return NSocketResult(NPlatformReceiveFrom(m_socket, buffer, size, flags, address, length));
}

int32_t NSocketStream::ReceiveFromAddress(void* buffer, int32_t size, NNetworkAddress& sender,
                                          int32_t flags) {
    CheckOpen();
    CheckReadSize(size);
    NSocketAddress from;
    int32_t length = sizeof from;
    int32_t n = NSocketResult(NPlatformReceiveFrom(m_socket, buffer, size, flags, &from, &length));
    // The sender stays as it was after an error or an empty datagram.
    if (n > 0) {
        sender.m_port = NPortFromNetwork(from.port);
        sender.SetIp(from.address, 0);
    }
    return n;
}

int32_t NSocketStream::Broadcast(const void* data, int32_t size, uint16_t port, int32_t flags) {
    CheckOpen();
    // The system refuses broadcast sends until the socket allows them. The address 0xFFFFFFFF
    // reads the same in either byte order.
    NPlatformSetBroadcast(m_socket, true);
    return SendTo(data, size, 0xFFFFFFFFu, port, flags);
}

void NTcpClientStream::Connect(uint16_t port) {
    m_remoteAddress.FillSockAddr(port);
    int32_t result =
        m_socket == kNoSocket ? -1 : NPlatformConnect(m_socket, m_remoteAddress.m_sockAddr);
    if (result != 0)
        throw NException(
            NFormat(tr("Could not connect to a TCP server (host {0}, port {1}, code {2})."_ns))
                .Arg(NNetworkAddress::ToText(m_remoteAddress.m_address))
                .Arg(NNetworkAddress::PortToText(m_remoteAddress.m_port))
                .Arg(-1)
                .GetText(),
            512);
    m_disconnected = 0;
}

void NTcpClientStream::Open(uint16_t port, const NString& host) {
    CreateTcp();
    // The host must be set before Connect, which builds the socket address from it.
    m_remoteAddress.SetHost(host);
    Connect(port);
}
