/*
 * Tests the HTTP client in three settings. Reply heads are parsed from bytes in memory, without a
 * connection; requests are compared byte for byte with what a small C++ server on a thread
 * received; and whole exchanges, redirections included, run against Python's http.server in a
 * child process. Both servers handle a limited number of connections and their destructors wait
 * for them to end, so each test has to make the requests its server was set up for. The Python
 * tests are skipped where no interpreter is found.
 */
#include "nlibrary/net/httpstream.h"

#include "loopback_name_service.h"
#include "python_reference.h"
#include "test_support.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

// --- The reply head parser over fixed bytes ----------------------------------------------------

struct Parsed {
    NHTTPStream http;
    NMemoryStream in;
    // The stream is rewound after writing, so that ReadReply starts at the first byte.
    explicit Parsed(const std::string& bytes) {
        in.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        in.Seek(0, 0);
    }
    // Gives what ReadReply left unread, which shows whether the parser took bytes beyond the empty
    // line.
    std::string Rest() {
        std::string rest(static_cast<size_t>(in.GetSize() - in.GetPosition()), '\0');
        in.Read(rest.data(), static_cast<int32_t>(rest.size()));
        return rest;
    }
};

// --- An independent HTTP server: Python's http.server on 127.0.0.1 ---------------------------

// Answers GET and POST with a body that repeats what it received: "LINE "
// and the request line, "HDR name: value" per header, "BODY " and the body.
// /redirect-relative/a answers 302 to "b?x=1", /redirect-root 302 to "/echo",
// /top 302 to "echo",
// /missing 404. It serves the given number of requests, then ends; an idle
// wait of ten seconds or a minute in all end it as well.
const char kServerScript[] = R"PY(
import http.server, signal, sys
signal.alarm(60)
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def log_message(self, *args):
        pass
    def answer(self, body):
        if self.path == '/redirect-relative/a':
            self.send_response(302)
            self.send_header('Location', 'b?x=1')
            self.send_header('X-Step', 'first')
            self.end_headers()
            return
        if self.path == '/redirect-root':
            self.send_response(302)
            self.send_header('Location', '/echo')
            self.end_headers()
            return
        if self.path == '/top':
            self.send_response(302)
            self.send_header('Location', 'echo')
            self.end_headers()
            return
        if self.path == '/missing':
            self.send_response(404, 'Not here')
            self.end_headers()
            self.wfile.write(b'gone')
            return
        lines = ['LINE ' + self.requestline]
        lines += ['HDR %s: %s' % item for item in self.headers.items()]
        if body is not None:
            lines.append('BODY ' + body.decode('latin-1'))
        data = ('\n'.join(lines) + '\n').encode('latin-1')
        self.send_response(200, '  All fine  ')
        self.send_header('Content-Length', str(len(data)))
        self.send_header('X-Step', 'final')
        self.end_headers()
        self.wfile.write(data)
    def do_GET(self):
        self.answer(None)
    def do_POST(self):
        self.answer(self.rfile.read(int(self.headers['Content-Length'])))
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
server.timeout = 10
print(server.server_address[1], flush=True)
for _ in range(int(sys.argv[1])):
    server.handle_request()
)PY";

// Runs the script above as a child process for a fixed number of requests. Every redirection a
// client follows is a request of its own, since each one is made on a new connection.
class PythonServer {
public:
    explicit PythonServer(int requests) {
        const std::string script = m_dir.path() + "/server.py";
        std::ofstream(script) << kServerScript;
        const std::string command = "/usr/bin/python3 " + script + " " + std::to_string(requests);
        m_pipe = popen(command.c_str(), "r");
        char line[32] = {};
        // Waits until the script prints its port, which it does after binding its socket, so a
        // client can connect as soon as the constructor returns. If no line comes, the port stays
        // 0.
        if (m_pipe && std::fgets(line, sizeof line, m_pipe))
            m_port = static_cast<uint16_t>(std::stoi(line));
    }
    ~PythonServer() {
        // Waits for the script to end. A request count higher than what the test sends therefore
        // costs the script's idle wait of ten seconds for each missing request.
        if (m_pipe)
            pclose(m_pipe);
    }
    uint16_t port() const { return m_port; }

private:
    // Members are destroyed after the destructor's body, so the directory with the script outlives
    // the process that runs it.
    TempDir m_dir;
    FILE* m_pipe = nullptr;
    uint16_t m_port = 0;
};

// The rest of the stream: reads until a read gives less than asked.
std::string ReadBody(NHTTPStream& http) {
    std::string body;
    char buffer[4096];
    // The bound stops a stream that never gives a short read: 1000 reads of 4096 bytes are about 4
    // MB, far above the bodies used here.
    for (int i = 0; i < 1000; ++i) {
        int32_t n = http.Read(buffer, sizeof buffer);
        if (n > 0)
            body.append(buffer, static_cast<size_t>(n));
        if (n < static_cast<int32_t>(sizeof buffer))
            break;
    }
    return body;
}

// --- A hostile server written here: it keeps the exact bytes of each request ---------------

// Serves one connection on 127.0.0.1: reads the request head up to its empty
// line and as many body bytes as its Content-Length says, keeps them, sends
// the reply and closes. A client that sends nothing and closes leaves the
// request empty.
class CaptureServer {
public:
    explicit CaptureServer(std::string reply) : m_reply(std::move(reply)) {
        // Port 0 lets the system choose a free one, which port() reads back. Listening starts
        // before the thread does, so a client can connect even if Serve has not reached Accept
        // yet.
        m_listener.Listen(0, 5, false);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CaptureServer() {
        // A test that failed before connecting leaves the server waiting.
        if (!m_accepted) {
            // Connecting ends the wait in Accept. The client lives in this block only, so it
            // closes before the join below; otherwise Serve would wait for its first byte while
            // the destructor waits for Serve.
            NTcpClientStream wake;
            wake.Open(port(), "127.0.0.1"_ns);
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    uint16_t port() const { return m_listener.m_address.m_port; }
    // The bytes received, once the connection is over.
    const std::string& Request() {
        // Joining first means the thread has stopped writing m_request before it is read here. It
        // also means that the call blocks until the client has sent a whole request or closed its
        // connection.
        if (m_thread.joinable())
            m_thread.join();
        return m_request;
    }

private:
    // Reads byte by byte in two phases. While body is npos the head is still coming in; after its
    // empty line, body holds the total number of bytes to wait for, head included.
    void Serve() {
        NSocketStream peer;
        m_listener.Accept(peer);
        m_accepted = true;
        char byte;
        size_t body = std::string::npos;
        while (body == std::string::npos || m_request.size() < body) {
            if (peer.Read(&byte, 1) != 1)
                return; // the client closed without finishing its request
            m_request += byte;
            // The client ends its lines with a bare line feed, so two of them in a row close the
            // head.
            if (body == std::string::npos && m_request.size() >= 2 &&
                m_request.compare(m_request.size() - 2, 2, "\n\n") == 0) {
                // The number starts 16 characters on, the length of "Content-Length: ". A POST
                // with 11 bytes of form data sets the target to the size of the head plus 11;
                // without the header the request is complete at once.
                const size_t at = m_request.find("Content-Length: ");
                body = m_request.size() +
                       (at == std::string::npos ? 0 : std::stoul(m_request.substr(at + 16)));
            }
        }
        // The reply goes out only when the request is complete, so a client that was refused in
        // the middle gets none.
        peer.Write(m_reply.data(), static_cast<int32_t>(m_reply.size()));
    }

    NSocketStream m_listener;
    std::string m_reply;
    std::string m_request;
    // Written by the server thread and read by the destructor on the test's thread, hence atomic.
    std::atomic<bool> m_accepted{false};
    std::thread m_thread;
};

// The reply uses carriage returns and line feeds although the client's requests have line feeds
// only; the reader has to take both.
const char kOkReply[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

// The second value holds a blank to show the encoding. Joined, the two make "a=1&b=x%20y", the 11
// bytes that the POST tests count on.
NStringPairArray TwoParameters() {
    NStringPairArray parameters;
    parameters.Append(new NStringPair{"a"_ns, "1"_ns});
    parameters.Append(new NStringPair{"b"_ns, "x y"_ns});
    return parameters;
}

} // namespace

TEST(HTTPStream, SplitUrl) {
    struct Case {
        const char* url;
        const char* host;
        const char* path;
        uint16_t port;
    } cases[] = {
        {"http://example.com", "example.com", "/", 80},
        {"http://example.com:8080/a/b?c=d", "example.com", "/a/b?c=d", 8080},
        {"HTTP://h:0/x", "h", "/x", 80},
        {"http://h:abc/x", "h", "/x", 80},
        {"h:81/p", "h", "/p", 81},
        {"ftp://h/p", "h", "/p", 80},
        {"h:65617/", "h", "/", 81}, // the low 16 bits
        {"://", "", "/", 80},
    };
    for (const Case& c : cases) {
        NString host, path;
        // Starts at 0, a value SplitUrl does not return, so an expected 80 shows that the port was
        // really written.
        uint16_t port = 0;
        NHTTPStream::SplitUrl(NString(c.url), host, path, port);
        EXPECT_EQ(host.ToUtf8(), c.host) << c.url;
        EXPECT_EQ(path.ToUtf8(), c.path) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
}

TEST(HTTPStream, FormEncodeAndEscapePath) {
    struct Case {
        const char* text;
        const char* form;
        const char* path;
    } cases[] = {
        {"a b", "a%20b", "a%20b"},       {"x-y", "x%2Dy", "x-y"},
        {"\xc3\xa9", "%E9", "%E9"},      {"/p?q=1", "%2Fp%3Fq%3D1", "/p?q=1"},
        {"Az09", "Az09", "Az09"},        {"\t\n\r", "%09%0A%0D", "%09%0A%0D"},
        {"\xc4\xa0", "%20", "%20"},      // U+0120: the low byte counts
        {"\xe2\x82\xac", "%AC", "%AC"},  // U+20AC: its low byte 0xAC reads as negative
        {"\xc5\x81", "%41", "\xc5\x81"}, // U+0141: low byte 0x41 is kept in a path
    };
    for (const Case& c : cases) {
        // The two encoders differ on "-", "/", "?" and "=", which only the form escapes, and on
        // U+0141: the form reduces it to its low byte while the path keeps the character.
        EXPECT_EQ(NHTTPStream::FormEncode(U(c.text)).ToUtf8(), c.form) << c.text;
        EXPECT_EQ(NHTTPStream::EscapePath(U(c.text)).ToUtf8(), c.path) << c.text;
    }
}

// The head mixes what the parser has to cope with: two blanks before the reason, a header name in
// odd case, an empty value, and a value with a colon of its own, where only the first colon of the
// line separates.
TEST(HTTPStream, ReadsAReplyHead) {
    Parsed p("HTTP/1.0 200  Fine thanks \r\nServer: test\r\ncontent-LENGTH: 42\r\n"
             "X-Empty:\r\nA:  first : second \r\n\r\nbody\nbytes");
    p.http.ReadReply(p.in);
    EXPECT_EQ(p.http.m_status, 200);
    EXPECT_EQ(p.http.m_reason.ToUtf8(), "Fine thanks");
    EXPECT_EQ(p.http.GetSize(), 42);
    EXPECT_EQ(p.http.GetHeader("SERVER"_ns).ToUtf8(), "test");
    EXPECT_EQ(p.http.GetHeader("a"_ns).ToUtf8(), "first : second");
    EXPECT_EQ(p.http.GetHeader("x-empty"_ns).ToUtf8(), "");
    EXPECT_NEXCEPTION(p.http.GetHeader("Location"_ns), "Requested HTTP header not found.", 513);
    // The names arrive as Server, content-LENGTH, X-Empty and A; after sorting, A is first and
    // X-Empty last.
    ASSERT_EQ(p.http.m_replyHeaders.Count(), 4);
    EXPECT_EQ(p.http.m_replyHeaders[0]->name.ToUtf8(), "A"); // sorted by name
    EXPECT_EQ(p.http.m_replyHeaders[3]->name.ToUtf8(), "X-Empty");
    EXPECT_EQ(p.Rest(), "body\nbytes"); // nothing after the head was taken

    // A second reply replaces the first one's headers; no length gives 0.
    Parsed q("HTTP/1.1 404 Not Found\nServer: other\n\n");
    q.http.ReadReply(q.in);
    EXPECT_EQ(q.http.m_status, 404);
    EXPECT_EQ(q.http.GetSize(), 0);
    NMemoryStream again;
    // The 30 bytes are 15 for the status line, 14 for the header line and 1 for the empty line.
    again.Write("HTTP/1.0 500 x\nServer: third\n\n", 30);
    again.Seek(0, 0);
    // Uses the object that already holds four headers and a length of 42, so anything left from
    // the first reply would show.
    p.http.ReadReply(again);
    EXPECT_EQ(p.http.m_status, 500);
    EXPECT_EQ(p.http.GetSize(), 0);
    EXPECT_EQ(p.http.m_replyHeaders.Count(), 1);
    EXPECT_EQ(p.http.GetHeader("server"_ns).ToUtf8(), "third");
}

TEST(HTTPStream, BadReplyHeads) {
    // One byte over the limit, so the line is refused even before its prefix is counted.
    const std::string longLine(NHTTPStream::kMaxReplyLine + 1, 'x');
    std::string manyHeaders = "HTTP/1.0 200 OK\n";
    // The "<=" is deliberate: it makes headers H0 to H100, which is 101 lines and one more than
    // allowed.
    for (int i = 0; i <= NHTTPStream::kMaxReplyHeaders; ++i)
        manyHeaders += "H" + std::to_string(i) + ": v\n";
    manyHeaders += "\n";
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"", "Invalid HTTP reply header."},
        {"HTTP/1.0\n\n", "Invalid HTTP reply header line."},
        {"\n", "Invalid HTTP reply header line."},
        {"HTTP/1.0 200 OK", "NHTTPStream reading HTTP reply header."},
        {"HTTP/1.0 200 OK\nA: b\n", "NHTTPStream reading HTTP reply header."},
        {"HTTP/1.0 200 OK\nno colon here\n\n", "NHTTPStream invalid HTTP reply header line."},
        {"HTTP/1.0 " + longLine + "\n\n", "Invalid HTTP reply header line."},
        {"HTTP/1.0 200 OK\nA: " + longLine + "\n\n", "NHTTPStream invalid HTTP reply header line."},
        {manyHeaders, "Too many HTTP reply header lines."},
    };
    // An empty input fails to give any line, while a lone line feed gives an empty one that lacks
    // the blank, hence their different messages. A status line without a line feed is still read,
    // and the failure comes when the first header line is missing.
    for (const Case& c : cases) {
        Parsed p(c.bytes);
        EXPECT_NEXCEPTION(p.http.ReadReply(p.in), c.message, 513);
    }
    // A line of exactly the longest length is read.
    Parsed p("HTTP/1.0 200 OK\nA: " + std::string(NHTTPStream::kMaxReplyLine - 3, 'v') + "\n\n");
    // The three characters of "A: " and 65533 of "v" make 65536, the last length that passes.
    p.http.ReadReply(p.in);
    EXPECT_EQ(p.http.GetHeader("A"_ns).Length(), NHTTPStream::kMaxReplyLine - 3);
}

TEST(HTTPStream, RequestHeadersCannotForgeLines) {
    NHTTPStream http;
    EXPECT_NEXCEPTION(http.AddRequestHeader("X"_ns, "a\r\nInjected: 1"_ns),
                      "Invalid HTTP request header.", 2);
    EXPECT_NEXCEPTION(http.AddRequestHeader("X\n"_ns, "a"_ns), "Invalid HTTP request header.", 2);
    // A colon and a tab do not end a line, so they are allowed in a value. The count of 1 below
    // shows that the two refused headers were not stored.
    http.AddRequestHeader("X"_ns, "a: b\tc"_ns);
    EXPECT_EQ(http.m_requestHeaders.Count(), 1);
}

// Covers both edges of the signed 64-bit range and the first value beyond each.
// 18446744073709551626 is 2^64 + 10, which would pass as a length of 10 if the arithmetic were
// left to wrap.
TEST(HTTPStream, ContentLengthBeyond64BitsIsRefused) {
    Parsed top("HTTP/1.0 200 OK\nContent-Length: 9223372036854775807\n\n");
    top.http.ReadReply(top.in);
    EXPECT_EQ(top.http.GetSize(), INT64_MAX);
    Parsed bottom("HTTP/1.0 200 OK\nContent-Length: -9223372036854775808\n\n");
    bottom.http.ReadReply(bottom.in);
    EXPECT_EQ(bottom.http.GetSize(), INT64_MIN);
    Parsed digits("HTTP/1.0 200 OK\nContent-Length: 12abc\n\n"); // read as far as digits go
    digits.http.ReadReply(digits.in);
    EXPECT_EQ(digits.http.GetSize(), 12);
    for (const char* value :
         {"9223372036854775808", "18446744073709551626", "-9223372036854775809"}) {
        Parsed p(std::string("HTTP/1.0 200 OK\nContent-length: ") + value + "\n\n");
        EXPECT_NEXCEPTION(p.http.ReadReply(p.in), "Invalid HTTP reply content length.", 513);
    }
}

// Compares the complete request, so the order of the headers, the bare line feeds and the empty
// line are all fixed by this test. Changing any of them in SendRequest means changing the expected
// texts here.
TEST(HTTPStream, RequestBytesExactly) {
    LoopbackNames names;
    {
        CaptureServer server(kOkReply);
        NHTTPStream http;
        NStringPairArray parameters = TwoParameters();
        http.OpenGet("127.0.0.1"_ns, "/echo path"_ns, &parameters, server.port());
        http.AddRequestHeader("X-First"_ns, "one"_ns);
        ASSERT_TRUE(http.Transact(0));
        EXPECT_EQ(ReadBody(http), "ok");
        // The added header comes after the fixed ones. The blank is escaped both in the path and
        // in the parameter value.
        EXPECT_EQ(server.Request(), "GET /echo%20path?a=1&b=x%20y HTTP/1.0\n"
                                    "Host: 127.0.0.1:" +
                                        std::to_string(server.port()) +
                                        "\nConnection: Close\nX-First: one\n\n");
    }
    {
        CaptureServer server(kOkReply);
        NHTTPStream http;
        NStringPairArray parameters = TwoParameters();
        http.OpenPost("localhost"_ns, "/form"_ns, &parameters, server.port());
        ASSERT_TRUE(http.Transact(0));
        // The form follows directly after the empty line, without a line feed at its end, and its
        // 11 bytes match the Content-Length.
        EXPECT_EQ(server.Request(), "POST /form HTTP/1.0\n"
                                    "Content-Type: application/x-www-form-urlencoded\n"
                                    "Content-Length: 11\n"
                                    "Host: localhost:" +
                                        std::to_string(server.port()) +
                                        "\nConnection: Close\n\na=1&b=x%20y");
    }
}

// A line break or U+0000 in any text of the head would let the caller's
// text forge header lines: each is refused before a byte is sent.
TEST(HTTPStream, ForgedRequestTextsAreRefusedBeforeSending) {
    LoopbackNames names;
    NString nul;
    const char16_t zero = 0;
    nul.AppendChars(&zero, 1);
    // HostField: a host that no resolver takes, set after opening.
    enum Where { Host, HostField, Path, Query, HeaderName, HeaderValue, Url };
    struct Case {
        Where where;
        NString text;
    } cases[] = {
        {Host, "127.0.0.1\r\nX-Injected: yes"_ns},
        {Host, "127.0.0.1\nX-Injected: yes"_ns},
        {HostField, "127.0.0.1"_ns + nul + "x"_ns},
        {Path, "/a\r\nX-Injected: yes"_ns},
        {Query, "a=1\nX-Injected: yes"_ns},
        {Query, "a"_ns + nul},
        {HeaderName, "X\rY"_ns},
        {HeaderValue, "v\nX-Injected: yes"_ns},
        {Url, "http://127.0.0.1\r\nX-Inj:PORT/echo"_ns},
        {Url, "http://127.0.0.1:PORT/echo?a=1 HTTP/1.0\r\nX-Forged: 1"_ns},
    };
    for (const Case& c : cases) {
        CaptureServer server(kOkReply);
        const NString port = NString::FromInt(static_cast<int32_t>(server.port()));
        {
            // The client's block ends before Request is called. Its destructor closes the
            // connection, which ends the server's read; with the client still open, Request would
            // wait for a thread that is waiting for bytes.
            NHTTPStream http;
            if (c.where == Url) {
                NString url = c.text;
                url.ReplaceAllNoCase("PORT"_ns, port);
                http.OpenUrl(url);
            } else {
                http.OpenGet(c.where == Host ? c.text : "127.0.0.1"_ns,
                             c.where == Path ? c.text : "/"_ns, nullptr, server.port());
            }
            // Set after opening, because the name is used for connecting first; SendRequest reads
            // the field afresh.
            if (c.where == HostField)
                http.m_host = c.text;
            if (c.where == Query)
                http.m_query = c.text;
            // Set directly: AddRequestHeader refuses them already.
            if (c.where == HeaderName)
                http.m_requestHeaders.Append(new NStringPair{c.text, "v"_ns});
            if (c.where == HeaderValue)
                http.m_requestHeaders.Append(new NStringPair{"X"_ns, c.text});
            EXPECT_NEXCEPTION(http.Transact(0), "Invalid HTTP request header.", 2);
        }
        // An empty request proves that the checks came before the first byte, and not after part
        // of the head had gone out.
        EXPECT_EQ(server.Request(), "") << c.text.ToUtf8();
    }
}

// A new object has method 0 and empty texts, which pass the checks, so the first failure is the
// write to a socket that was never connected. With method 2, SendRequest returns before it writes,
// so there is no exception but a plain false.
TEST(HTTPStream, TransactWithoutOpenFails) {
    NHTTPStream http;
    EXPECT_NEXCEPTION(http.Transact(0), "Could not write to socket stream.", 512);
    http.m_method = 2; // neither GET nor POST: nothing is sent
    EXPECT_FALSE(http.Transact(0));
}

// --- Against Python's server --------------------------------------------------------------

TEST(HTTPStream, GetWithParameters) {
    NLIB_LINUX_ONLY("its server is a Python program");
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    LoopbackNames names;
    PythonServer server(1);
    // Stops here if the script did not start, instead of failing later with a confusing connection
    // error.
    ASSERT_NE(server.port(), 0);
    NHTTPStream http;
    NStringPairArray parameters = TwoParameters();
    http.OpenGet("127.0.0.1"_ns, "/echo path"_ns, &parameters, server.port());
    // Opening connects but sends nothing yet, so there is no status to report.
    EXPECT_EQ(http.m_status, -1);
    http.AddRequestHeader("X-First"_ns, "one"_ns);
    http.AddRequestHeader("X-Second"_ns, "two"_ns);
    ASSERT_TRUE(http.Transact(0));
    EXPECT_EQ(http.m_status, 200);
    // The server sends the reason with blanks on both sides, and they are trimmed.
    EXPECT_EQ(http.m_reason.ToUtf8(), "All fine");
    EXPECT_EQ(http.GetHeader("x-step"_ns).ToUtf8(), "final");
    const std::string port = std::to_string(server.port());
    // The body repeats the headers in the order they arrived, so it also checks that added headers
    // follow the fixed ones as they were added.
    const std::string expected = "LINE GET /echo%20path?a=1&b=x%20y HTTP/1.0\n"
                                 "HDR Host: 127.0.0.1:" +
                                 port +
                                 "\n"
                                 "HDR Connection: Close\n"
                                 "HDR X-First: one\n"
                                 "HDR X-Second: two\n";
    EXPECT_EQ(http.GetSize(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(ReadBody(http), expected);
}

TEST(HTTPStream, PostSendsTheFormAsBody) {
    NLIB_LINUX_ONLY("its server is a Python program");
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    LoopbackNames names;
    PythonServer server(1);
    NHTTPStream http;
    NStringPairArray parameters = TwoParameters();
    http.OpenPost("localhost"_ns, "/form"_ns, &parameters, server.port());
    // The form is encoded when the request is opened, so its size is known before anything is
    // sent.
    EXPECT_EQ(http.m_body.GetSize(), 11);
    ASSERT_TRUE(http.Transact(0));
    const std::string expected = "LINE POST /form HTTP/1.0\n"
                                 "HDR Content-Type: application/x-www-form-urlencoded\n"
                                 "HDR Content-Length: 11\n"
                                 "HDR Host: localhost:" +
                                 std::to_string(server.port()) +
                                 "\n"
                                 "HDR Connection: Close\n"
                                 "BODY a=1&b=x%20y\n";
    EXPECT_EQ(ReadBody(http), expected);
}

TEST(HTTPStream, OpenUrlAndItsQuery) {
    NLIB_LINUX_ONLY("its server is a Python program");
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    LoopbackNames names;
    // One request for each of the two OpenUrl calls below.
    PythonServer server(2);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    NHTTPStream http;
    http.OpenUrl(NString((base + "/echo?k=v&w=1").c_str()));
    EXPECT_EQ(http.m_path.ToUtf8(), "/echo");
    EXPECT_EQ(http.m_query.ToUtf8(), "k=v&w=1");
    ASSERT_TRUE(http.Transact(0));
    // The 34 characters reach just past the request line; the "HD" of the next line shows that
    // nothing follows the version.
    EXPECT_EQ(ReadBody(http).substr(0, 34), "LINE GET /echo?k=v&w=1 HTTP/1.0\nHD");

    // A blank in the query cannot split the request line.
    http.OpenUrl(NString((base + "/echo?a=1 HTTP/1.0").c_str()));
    ASSERT_TRUE(http.Transact(0));
    // Without the escape the server would see a second " HTTP/1.0" in the request line. The slash
    // inside the query does no harm, since the path starts at the first slash after the host.
    EXPECT_EQ(ReadBody(http).substr(0, 38), "LINE GET /echo?a=1%20HTTP/1.0 HTTP/1.0");
}

TEST(HTTPStream, FollowsARelativeRedirection) {
    NLIB_LINUX_ONLY("its server is a Python program");
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    LoopbackNames names;
    // Two requests for the followed redirection and one for the 302 that is kept as the answer.
    PythonServer server(3);
    NHTTPStream http;
    http.OpenGet("127.0.0.1"_ns, "/redirect-relative/a"_ns, nullptr, server.port());
    ASSERT_TRUE(http.Transact(1));
    EXPECT_EQ(http.m_status, 200);
    // The query of the new location stays part of m_path, while m_query is empty after a
    // redirection.
    EXPECT_EQ(http.m_path.ToUtf8(), "/redirect-relative/b?x=1");
    // Only the final reply's headers remain.
    EXPECT_EQ(http.GetHeader("X-Step"_ns).ToUtf8(), "final");
    EXPECT_NEXCEPTION(http.GetHeader("Location"_ns), "Requested HTTP header not found.", 513);
    EXPECT_EQ(ReadBody(http).substr(0, 45), "LINE GET /redirect-relative/b?x=1 HTTP/1.0\nHD");

    // With no redirection left the 3xx reply is the answer.
    http.OpenGet("127.0.0.1"_ns, "/redirect-relative/a"_ns, nullptr, server.port());
    // False because 302 is not a 2xx status, yet the head can still be read, so a caller can
    // follow the Location itself.
    EXPECT_FALSE(http.Transact(0));
    EXPECT_EQ(http.m_status, 302);
    EXPECT_EQ(http.GetHeader("location"_ns).ToUtf8(), "b?x=1");
}

TEST(HTTPStream, RedirectionToAPathFromTheRoot) {
    NLIB_LINUX_ONLY("its server is a Python program");
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    LoopbackNames names;
    // Two requests for "/top" and "/echo", then two more for the POST and its repetition.
    PythonServer server(4);
    NHTTPStream http;
    // A sibling of a path at the root is still a path from the root.
    http.OpenGet("127.0.0.1"_ns, "/top"_ns, nullptr, server.port());
    // The location is "echo" without a slash, relative to "/top", which is the case where
    // FollowRedirection has to put the leading "/" back.
    ASSERT_TRUE(http.Transact(1));
    EXPECT_EQ(http.m_path.ToUtf8(), "/echo");
    EXPECT_EQ(ReadBody(http).substr(0, 25), "LINE GET /echo HTTP/1.0\nH");

    NStringPairArray parameters = TwoParameters();
    http.OpenPost("127.0.0.1"_ns, "/deep/down/redirect-root"_ns, &parameters, server.port());
    // The script compares the whole path, so the one given to OpenPost would not redirect.
    // Changing the field works because the path is read when the request is sent, not when it is
    // opened.
    http.m_path = "/redirect-root"_ns;
    // Only one of the five redirections is used; the loop stops at the first reply that is not
    // 3xx.
    ASSERT_TRUE(http.Transact(5));
    EXPECT_EQ(http.m_path.ToUtf8(), "/echo");
    const std::string body = ReadBody(http);
    EXPECT_EQ(body.substr(0, 29), "LINE POST /echo HTTP/1.0\nHDR ");
    // The form arrives in full a second time, which depends on the rewind of m_body before each
    // copy.
    EXPECT_NE(body.find("BODY a=1&b=x%20y\n"), std::string::npos) << body; // the same body again
}

TEST(HTTPStream, NotFoundIsNoError) {
    NLIB_LINUX_ONLY("its server is a Python program");
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    LoopbackNames names;
    PythonServer server(1);
    NHTTPStream http;
    http.OpenGet("localhost"_ns, "/missing"_ns, nullptr, server.port());
    // A 404 returns at once without using up redirections, so the server needs to serve one
    // request only.
    EXPECT_FALSE(http.Transact(3));
    EXPECT_EQ(http.m_status, 404);
    EXPECT_EQ(http.m_reason.ToUtf8(), "Not here");
    // This reply has no Content-Length, so the end of the body is known only from the server
    // closing the connection.
    EXPECT_EQ(ReadBody(http), "gone");
}
