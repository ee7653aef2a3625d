// NSocketStream and NTcpClientStream: byte streams over one TCP or UDP socket.
//
// One class serves as TCP server (Listen, then Accept into another stream),
// as a connected TCP stream (Read, Write) and as a UDP endpoint (datagrams
// to a set peer, to any address, and broadcast). NTcpClientStream adds the
// server's address and connects to it. A stream owns its socket and closes
// it when destroyed; it is used by one thread at a time. Failures throw
// NException code 512; reads never throw for a lost peer but report it
// through their result and the disconnected flag.
#pragma once

#include "nlibrary/core/stream.h"
#include "nlibrary/net/networkaddress.h"
#include "nlibrary/platform/socket.h"

#include <cstdint>

class NSocketStream : public NStream {
public:
    NSocketStream() = default;
    ~NSocketStream() override;
    NSocketStream(const NSocketStream&) = delete;
    NSocketStream& operator=(const NSocketStream&) = delete;

    // Throws "The network socket stream has not been initialized." without a socket.
    void CheckOpen() const;
    // A new TCP (UDP) socket; a socket already held is closed first. The
    // stream's address becomes this computer's (ResolveLocalHost).
    void CreateTcp();
    void CreateUdp();
    // Closes the socket when one is held; the system's result, -1 without one.
    int32_t Close();
    // Binds to the port (0: the system chooses, and the chosen port is
    // recorded) on this computer's address, or on every address when any is set.
    void Bind(uint16_t port, bool any);
    // CreateTcp, Bind, then listens with the backlog.
    void Listen(uint16_t port, int32_t backlog, bool any);
    // Waits for the next connection and hands its socket to the client
    // stream (closing a socket it held), whose address becomes the peer's
    // (port in host order, reverse looked-up name).
    void Accept(NSocketStream& client);
    // Non-blocking mode on or off; the system's result, unchecked.
    int32_t SetNonBlocking();
    int32_t SetBlocking();
    // Whether the socket becomes readable (data, a waiting connection, or the
    // peer's close) within ms milliseconds; 0 only polls.
    bool WaitReadable(int32_t ms);

    // Datagram mode: one datagram to the datagram peer, else "Not all data
    // have been sent.". Stream mode: sends until all is sent; a lost peer sets
    // the disconnected flag. A negative size throws "Trying to write a block
    // of negative size." (code 0).
    void Write(const void* data, int32_t size) override;
    // Receives until the buffer is full, the peer closes or (non-blocking)
    // nothing more is waiting: the bytes received, 0 when nothing was waiting,
    // -1 when the peer had gone before any byte. A negative size throws
    // "Trying to read a block of negative size." (code 0).
    int32_t Read(void* buffer, int32_t size) override;

    // Datagram operations: the system's count when positive, 0 for "would
    // block", -1 for any other failure and for a count of 0. Flags pass on.
    int32_t SendTo(const void* data, int32_t size, uint32_t address, uint16_t port, int32_t flags);
    int32_t ReceiveFrom(void* buffer, int32_t size, void* address, int32_t* length, int32_t flags);
    // Also fills the sender's address, port and name.
    int32_t ReceiveFromAddress(void* buffer, int32_t size, NNetworkAddress& sender, int32_t flags);
    // To 255.255.255.255 at the port, broadcasting enabled first.
    int32_t Broadcast(const void* data, int32_t size, uint16_t port, int32_t flags);

    NNetworkAddress m_address;
    NSocketHandle m_socket = kNoSocket;
    const NProtocolEntry* m_protocol = nullptr;
    uint32_t m_datagramPeerAddress = 0; // network order
    uint16_t m_datagramPeerPort = 0;    // host order
    uint32_t m_datagram = 0;
    uint32_t m_disconnected = 1;

private:
    void Create(NSocketKind kind);
};

class NTcpClientStream : public NSocketStream {
public:
    NTcpClientStream() = default;
    ~NTcpClientStream() override = default;

    // Connects to the remote address (a non-zero port replaces its port).
    // Throws "Could not connect to a TCP server (host {0}, port {1}, code {2}).".
    void Connect(uint16_t port);
    // CreateTcp, the remote address from the host text (numeric or a name),
    // then Connect.
    void Open(uint16_t port, const NString& host);

    NNetworkAddress m_remoteAddress;
};
