/*
 * Runs the socket streams end to end over the loopback interface, with real sockets and real
 * blocking calls. Most TCP tests build a Connection, act on one side and check what the other side
 * returns, throws or flags; the datagram tests pair two UDP streams instead. Listening and
 * datagram streams let the system choose a port and pass it on through m_address. Because delivery
 * takes time even on loopback, tests call WaitFor before a step that relies on something having
 * arrived. The signal test shares g_alarms with its handler and needs an AlarmTimer alive around
 * the waits.
 */
#include "nlibrary/net/socket.h"

#include "loopback_name_service.h"
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/time.h>
#include <thread>
#include <vector>

namespace {

// A listening server on 127.0.0.1, a client connected to it and the
// server's side of that connection.
struct Connection {
    // Declared first, so it is built before the streams and destroyed after them.
    LoopbackNames names;
    NSocketStream server;
    NTcpClientStream client;
    NSocketStream accepted;

    // The order matters: the port is known only after Listen. Open returns before Accept is called
    // because the system completes the connection into the backlog, so one thread can play both
    // sides.
    Connection() {
        server.Listen(0, 5, false);
        client.Open(server.m_address.m_port, "127.0.0.1"_ns);
        server.Accept(accepted);
    }
};

// Waits until the socket reports readable, at most about ten seconds.
bool WaitFor(NSocketStream& s) {
    // Readable also covers a peer's close and a waiting connection, and tests use it for all of
    // these.
    for (int i = 0; i < 100; ++i)
        if (s.WaitReadable(100))
            return true;
    return false;
}

bool IsCloseOnExec(NSocketHandle socket) {
    int flags = fcntl(static_cast<int>(socket), F_GETFD);
    // A failed fcntl gives -1, which has every bit set, so without the sign test a bad descriptor
    // would pass as close-on-exec.
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

} // namespace

TEST(SocketStream, WithoutASocket) {
    LoopbackNames names;
    NSocketStream s;
    EXPECT_EQ(s.m_disconnected, 1u);
    EXPECT_EQ(s.m_datagram, 0u);
    const char* message = "The network socket stream has not been initialized.";
    char buffer[4];
    // Even a read of 0 bytes needs a socket; the size does not short-cut the check.
    EXPECT_NEXCEPTION(s.Read(buffer, 0), message, 512);
    EXPECT_NEXCEPTION(s.Bind(0, false), message, 512);
    EXPECT_NEXCEPTION(s.WaitReadable(0), message, 512);
    NSocketStream client;
    EXPECT_NEXCEPTION(s.Accept(client), message, 512);
    // A stream write has its own text here, unlike the calls around it.
    EXPECT_NEXCEPTION(s.Write("x", 1), "Could not write to socket stream.", 512);
    EXPECT_NEXCEPTION(s.Broadcast("x", 1, 9, 0), message, 512);
    EXPECT_NEXCEPTION(s.SendTo("x", 1, 0, 9, 0), message, 512);
    s.m_datagram = 1; // a datagram write goes through SendTo
    EXPECT_NEXCEPTION(s.Write("x", 1), message, 512);
    s.m_datagram = 0;
    EXPECT_EQ(s.Close(), -1);
    EXPECT_NEXCEPTION(s.GetPosition(), "Service \"get stream position\" is not implemented.", 1);
    EXPECT_NEXCEPTION(s.Seek(0, 0), "Service \"get stream position\" is not implemented.", 1);

    NTcpClientStream c;
    c.m_remoteAddress.SetHost("127.0.0.1"_ns);
    // No CreateTcp came before, so Connect fails in its own words rather than with the
    // missing-socket text, and the port passed in appears in the message.
    EXPECT_NEXCEPTION(c.Connect(80),
                      "Could not connect to a TCP server (host 127.0.0.1, port 80, code -1).", 512);
}

TEST(SocketStream, ServerAndClientExchangeBytes) {
    Connection c;
    EXPECT_NE(c.server.m_address.m_port, 0); // the port the system chose
    EXPECT_EQ(c.client.m_disconnected, 0u);
    EXPECT_EQ(NNetworkAddress::ToText(c.accepted.m_address.m_address).ToUtf8(), "127.0.0.1");
    EXPECT_EQ(c.accepted.m_address.m_hostName.ToUtf8(), "localhost");

    c.client.Write("hello", 5);
    c.client.Write("", 0); // nothing to send
    char buffer[16] = {};
    EXPECT_EQ(c.accepted.Read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // Returns at once although the connection is open, blocking and has nothing waiting.
    EXPECT_EQ(c.accepted.Read(buffer, 0), 0);

    // The factor 7 is odd, so the pattern runs through all 256 byte values before repeating (0, 7,
    // 14, ...), and lost or shifted bytes show up in the comparison.
    std::vector<char> big(1 << 20);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    // One MiB may not fit in the socket buffers, in which case Write blocks until the other side
    // reads. Writing and reading on one thread could then wait forever.
    std::thread writer([&] { c.accepted.Write(big.data(), static_cast<int32_t>(big.size())); });
    std::vector<char> got(big.size());
    // A single Read has to gather the whole MiB, however many pieces it arrives in.
    EXPECT_EQ(c.client.Read(got.data(), static_cast<int32_t>(got.size())), 1 << 20);
    writer.join();
    EXPECT_EQ(got, big);
}

TEST(SocketStream, AcceptShowsThePeersPortInHostOrder) {
    LoopbackNames names;
    NSocketStream server;
    server.Listen(0, 5, false);
    NTcpClientStream client;
    client.CreateTcp();
    // Binding before connecting fixes the client's own port early, which gives a value to compare
    // with the one Accept reports.
    client.Bind(0, false);
    const uint16_t clientPort = client.m_address.m_port;
    ASSERT_NE(clientPort, 0);
    client.m_remoteAddress.SetHost("localhost"_ns);
    // Connect is used and not Open, because Open creates a new socket and would drop the bound
    // one.
    client.Connect(server.m_address.m_port);
    NSocketStream accepted;
    server.Accept(accepted);
    EXPECT_EQ(accepted.m_address.m_port, clientPort);
}

TEST(SocketStream, AcceptOnASocketThatDoesNotListen) {
    Connection c;
    NSocketStream plain;
    // Neither bound nor listening, so Accept fails at once and does not wait for a client.
    plain.CreateTcp();
    EXPECT_NEXCEPTION(plain.Accept(c.accepted), "Invalid client tried to connect to the server.",
                      512);
    EXPECT_EQ(c.accepted.m_socket, kNoSocket); // its earlier connection is closed
}

TEST(SocketStream, BindToAGivenPortRecordsIt) {
    LoopbackNames names;
    uint16_t port;
    {
        // The inner scope closes the probe, which frees its port for the bind below.
        NSocketStream probe;
        probe.CreateTcp();
        probe.Bind(0, false);
        port = probe.m_address.m_port;
    }
    NSocketStream s;
    s.CreateTcp();
    s.Bind(port, false);
    EXPECT_EQ(s.m_address.m_port, port);
    // The port is taken now: a second bind fails.
    NSocketStream t;
    t.CreateTcp();
    EXPECT_NEXCEPTION(t.Bind(port, false), "Could not bind socket to a port.", 512);
}

TEST(SocketStream, PeerClosedBeforeSendingReadsMinusOne) {
    Connection c;
    c.accepted.Close();
    char buffer[8];
    // Nothing was sent, so the orderly close is the first thing the read meets: -1, where 0 would
    // mean that nothing is waiting yet.
    EXPECT_EQ(c.client.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(c.client.m_disconnected, 1u);
}

TEST(SocketStream, PeerClosedAfterTenBytesReadsTen) {
    Connection c;
    c.accepted.Write("0123456789", 10);
    c.accepted.Close();
    char buffer[64];
    // The bytes received win over the close: the read asks for 64, gets 10, then meets the end and
    // returns 10, with the flag already set.
    EXPECT_EQ(c.client.Read(buffer, sizeof buffer), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(c.client.m_disconnected, 1u);
}

TEST(SocketStream, NonBlockingReadAndWrite) {
    Connection c;
    c.client.SetNonBlocking();
    char buffer[8];
    // An empty non-blocking read gives 0 and leaves the connection marked as alive.
    EXPECT_EQ(c.client.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(c.client.m_disconnected, 0u);
    // Nobody reads on the other side: the send buffers fill up.
    std::vector<char> block(1 << 20, 'x');
    bool threw = false;
    // At most 512 blocks of 1 MiB are offered, far more than the buffers are expected to hold; the
    // first exception ends the loop.
    for (int i = 0; i < 512 && !threw; ++i) {
        try {
            c.client.Write(block.data(), static_cast<int32_t>(block.size()));
        } catch (const NException& e) {
            threw = true;
            EXPECT_EQ(e.message.ToUtf8(), "Not all data have been sent.");
            EXPECT_EQ(e.code, 512u);
        }
    }
    EXPECT_TRUE(threw);
    // Full buffers are not a lost peer, so the flag stays clear even though Write threw.
    EXPECT_EQ(c.client.m_disconnected, 0u);
    c.client.SetBlocking();
}

TEST(SocketStream, WriteToAResetConnection) {
    Connection c;
    // Closing with unread data resets the connection.
    c.client.Write("unread", 6);
    // The six bytes must have reached the accepted side before it closes; otherwise nothing is
    // unread and the close is an ordinary one.
    ASSERT_TRUE(WaitFor(c.accepted));
    c.accepted.Close();
    // The reset shows as readable, and only once it has arrived is the next write sure to fail.
    ASSERT_TRUE(WaitFor(c.client));
    EXPECT_NEXCEPTION(c.client.Write("more", 4),
                      "All data were not sent before target disconnected.", 512);
    EXPECT_EQ(c.client.m_disconnected, 1u);
}

// By default SIGPIPE ends the process, so reaching the checks at the end is part of the proof.
TEST(SocketStream, WritingToAClosedPeerNeverRaisesSigpipe) {
    Connection c;
    c.accepted.Close();
    ASSERT_TRUE(WaitFor(c.client));
    // The first write may still be taken; a later one meets the closed peer.
    bool threw = false;
    for (int i = 0; i < 100 && !threw; ++i) {
        try {
            c.client.Write("x", 1);
        } catch (const NException& e) {
            threw = true;
            EXPECT_EQ(e.code, 512u);
        }
        // The pause lets the peer's answer to the last byte arrive; 100 rounds of 10 ms allow
        // about a second.
        if (!threw)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(c.client.m_disconnected, 1u);
}

TEST(SocketStream, WaitReadable) {
    Connection c;
    EXPECT_FALSE(c.client.WaitReadable(0)); // polls and returns at once
    c.accepted.Write("a", 1);
    EXPECT_TRUE(WaitFor(c.client));

    NTcpClientStream second;
    // The connection is completed by the system without an Accept, which makes the listening
    // socket readable.
    second.Open(c.server.m_address.m_port, "localhost"_ns);
    EXPECT_TRUE(WaitFor(c.server)); // a connection is waiting
}

TEST(SocketStream, SocketsAreCloseOnExec) {
    NLIB_LINUX_ONLY("checks descriptor flags with fcntl");
    Connection c;
    EXPECT_TRUE(IsCloseOnExec(c.server.m_socket));
    EXPECT_TRUE(IsCloseOnExec(c.client.m_socket));
    // Checked separately, since on Linux an accepted socket does not inherit this flag from the
    // listening one.
    EXPECT_TRUE(IsCloseOnExec(c.accepted.m_socket));
    NSocketStream udp;
    udp.CreateUdp();
    EXPECT_TRUE(IsCloseOnExec(udp.m_socket));
}

TEST(SocketStream, CreatingASecondSocketClosesTheFirst) {
    LoopbackNames names;
    NSocketStream server;
    server.Listen(0, 5, false);
    // Saved first, because CreateTcp resets the stream's address.
    const uint16_t port = server.m_address.m_port;
    server.CreateTcp(); // the listening socket goes
    NTcpClientStream client;
    client.CreateTcp();
    client.m_remoteAddress.SetHost("127.0.0.1"_ns);
    EXPECT_NEXCEPTION(client.Connect(port),
                      "Could not connect to a TCP server (host 127.0.0.1, port " +
                          std::to_string(port) + ", code -1).",
                      512);
    EXPECT_EQ(client.m_disconnected, 1u);
    // A result of 0, not -1, shows that the stream held the second socket.
    EXPECT_EQ(server.Close(), 0);
    EXPECT_EQ(server.m_socket, kNoSocket);
}

TEST(SocketStream, Datagrams) {
    LoopbackNames names;
    NSocketStream a, b;
    a.CreateUdp();
    b.CreateUdp();
    EXPECT_EQ(a.m_datagram, 1u);
    a.Bind(0, false);
    b.Bind(0, false);
    // Without this the empty reads below would block.
    b.SetNonBlocking();
    char buffer[32];
    EXPECT_EQ(b.Read(buffer, sizeof buffer), 0); // nothing waiting
    NSocketAddress from;
    int32_t length = sizeof from;
    EXPECT_EQ(b.ReceiveFrom(buffer, sizeof buffer, &from, &length, 0), 0);

    // A datagram Write takes its destination from these two fields, so they must be set before it.
    a.m_datagramPeerAddress = b.m_address.m_address;
    a.m_datagramPeerPort = b.m_address.m_port;
    a.Write("datagram", 8);
    ASSERT_TRUE(WaitFor(b));
    NNetworkAddress sender;
    EXPECT_EQ(b.ReceiveFromAddress(buffer, sizeof buffer, sender, 0), 8);
    EXPECT_EQ(std::string(buffer, 8), "datagram");
    EXPECT_EQ(sender.m_port, a.m_address.m_port);
    EXPECT_EQ(sender.m_hostName.ToUtf8(), "localhost");
    EXPECT_EQ(sender.m_valid, 1u);

    EXPECT_EQ(a.SendTo("12345", 5, b.m_address.m_address, b.m_address.m_port, 0), 5);
    ASSERT_TRUE(WaitFor(b));
    // The length is both input and output: the room on entry, the size of the sender's address on
    // return. It is set again before each receive.
    length = sizeof from;
    EXPECT_EQ(b.ReceiveFrom(buffer, sizeof buffer, &from, &length, 0), 5);
    EXPECT_EQ(length, 16);
    // The raw record keeps the port in network order, so it is converted before comparing.
    EXPECT_EQ(NPortFromNetwork(from.port), a.m_address.m_port);

    // A datagram of 0 bytes counts as -1 on both sides.
    EXPECT_EQ(a.SendTo("", 0, b.m_address.m_address, b.m_address.m_port, 0), -1);
    // An empty datagram still makes the socket readable, and the receive takes it off the queue.
    ASSERT_TRUE(WaitFor(b));
    length = sizeof from;
    EXPECT_EQ(b.ReceiveFrom(buffer, sizeof buffer, &from, &length, 0), -1);
}

// These are caller errors and carry code 0, unlike the 512 of socket failures.
TEST(SocketStream, NegativeSizesAreRefused) {
    Connection c;
    char buffer[4];
    EXPECT_NEXCEPTION(c.client.Read(buffer, -1), "Trying to read a block of negative size.", 0);
    EXPECT_NEXCEPTION(c.client.Write(buffer, -1), "Trying to write a block of negative size.", 0);
}

// A datagram larger than the buffer, a negative size and a sender-address
// buffer shorter than the address: nothing is written past either buffer.
TEST(SocketStream, DatagramBuffersAreNeverOverrun) {
    LoopbackNames names;
    NSocketStream a, b;
    a.CreateUdp();
    b.CreateUdp();
    a.Bind(0, false);
    b.Bind(0, false);
    const std::string big(200, 'd');
    const char* read = "Trying to read a block of negative size.";
    const char* write = "Trying to write a block of negative size.";
    // The guard directly follows the 8 bytes. A 200-byte datagram written in full would spill 192
    // bytes into it, and its 256 bytes keep that spill inside the struct.
    struct Guarded {
        char bytes[8];
        char guard[256];
    } buffer;
    std::memset(&buffer, 0x5A, sizeof buffer);
    NSocketAddress from;
    int32_t length = sizeof from;
    NNetworkAddress sender;
    EXPECT_NEXCEPTION(a.SendTo(big.data(), -1, b.m_address.m_address, b.m_address.m_port, 0), write,
                      0);
    EXPECT_NEXCEPTION(a.Broadcast(big.data(), -1, 9, 0), write, 0);

    // Each round sends a new datagram and takes it by a different route: a short data buffer, a
    // short address buffer, then ReceiveFromAddress.
    for (int step = 0; step < 3; ++step) {
        ASSERT_EQ(a.SendTo(big.data(), 200, b.m_address.m_address, b.m_address.m_port, 0), 200);
        ASSERT_TRUE(WaitFor(b));
        // The size must be refused before anything is received. If these calls consumed the
        // datagram, the blocking receive below would hang.
        EXPECT_NEXCEPTION(b.ReceiveFrom(buffer.bytes, -1, &from, &length, 0), read, 0);
        EXPECT_NEXCEPTION(b.ReceiveFromAddress(buffer.bytes, -1, sender, 0), read, 0);
        if (step == 0) {
            // The datagram is cut to the buffer (the rest is lost); whether
            // the system reports the part or a failure is its own.
            const int32_t n = b.ReceiveFrom(buffer.bytes, 8, &from, &length, 0);
            EXPECT_TRUE(n == 8 || n == -1) << n;
        } else if (step == 1) {
            // Two bytes are offered for the address; the other six are guards.
            uint8_t shortAddress[2 + 6];
            std::memset(shortAddress, 0x5A, sizeof shortAddress);
            int32_t shortLength = 2;
            char whole[256];
            EXPECT_EQ(b.ReceiveFrom(whole, sizeof whole, shortAddress, &shortLength, 0), 200);
            // The length reports what was stored, not the full size of the address.
            EXPECT_EQ(shortLength, 2);
            for (size_t i = 2; i < sizeof shortAddress; ++i)
                EXPECT_EQ(shortAddress[i], 0x5A) << i;
        } else {
            const int32_t n = b.ReceiveFromAddress(buffer.bytes, 8, sender, 0);
            EXPECT_TRUE(n == 8 || n == -1) << n;
        }
        for (char g : buffer.guard)
            ASSERT_EQ(g, 0x5A);
    }
}

namespace {
// Atomic because the handler can interrupt any thread, including the writer threads, while the
// test reads the count.
std::atomic<int> g_alarms{0};
#ifdef _WIN32
// Windows has no signals that interrupt a wait.
struct AlarmTimer {
    ~AlarmTimer() {}
};
#else
void CountAlarm(int) {
    ++g_alarms;
}

// A SIGALRM every 5 ms, handled with SA_RESTART, for the life of the object.
class AlarmTimer {
public:
    AlarmTimer() {
        struct sigaction action {};
        action.sa_handler = CountAlarm;
        // On Linux, poll and select return early on a signal even with SA_RESTART, so a wait built
        // on them still has to resume by itself.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        // Installed before the timer starts, since an unhandled SIGALRM ends the process.
        sigaction(SIGALRM, &action, &m_previous);
        itimerval every{{0, 5000}, {0, 5000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    // The timer stops before the old handler returns, for the same reason in reverse.
    ~AlarmTimer() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &m_previous, nullptr);
    }

private:
    struct sigaction m_previous {};
};
#endif
} // namespace

TEST(SocketStream, SignalsDuringAWaitDoNotEndIt) {
    NLIB_LINUX_ONLY("interrupts the wait with SIGALRM");
    Connection c;
    g_alarms = 0;
    {
        AlarmTimer timer;
        // Nothing arrives: the whole time passes, however many signals come.
        EXPECT_FALSE(c.client.WaitReadable(100));
        // About 20 alarms fit into the 100 ms. A wait that began its full time again after each
        // one would never finish.
        const int during = g_alarms;
        EXPECT_GT(during, 0);
        // Data arriving after some signals is still seen.
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            c.accepted.Write("x", 1);
        });
        // The limit is far above the 60 ms delay, so a slow machine does not fail the test.
        EXPECT_TRUE(c.client.WaitReadable(20000));
        writer.join();
        // A wait without limit is not ended by a signal either.
        char byte;
        // Takes the byte off the queue; left there, it would satisfy the next wait immediately.
        EXPECT_EQ(c.client.Read(&byte, 1), 1);
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            c.accepted.Write("y", 1);
        });
        // A negative time means no limit, so only the late byte can end this wait.
        EXPECT_TRUE(c.client.WaitReadable(-1));
        late.join();
    }
    EXPECT_GT(g_alarms, 0);
}
