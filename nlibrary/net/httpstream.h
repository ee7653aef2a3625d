// NHTTPStream: a minimal HTTP/1.0 client that is itself a byte stream.
//
// One of the Open operations connects to the server and prepares a GET or a
// POST request with form parameters; Transact sends it, reads the status
// line and the reply headers (following redirections) and leaves the socket
// at the first byte of the body, which the caller reads with Read until a
// read returns less than asked. Requests carry "Connection: Close": one
// request per connection. The stream owns its header lists, texts and body;
// it is used by one thread at a time. Reply errors throw NException code
// 513, network errors code 512.
//
//   NHTTPStream http;
//   http.OpenUrl("http://127.0.0.1:8080/index.html"_ns);
//   if (http.Transact(3)) { char b[4096]; int32_t n = http.Read(b, sizeof b); ... }
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/net/socket.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/streams/textstream.h"

#include <cstdint>

using NStringPairArray = NArray<NStringPair*, NOwn>;

class NHTTPStream : public NTcpClientStream {
public:
    // A reply line longer than this many bytes is refused.
    static constexpr int32_t kMaxReplyLine = 65536;
    // A reply with more header lines than this is refused.
    static constexpr int32_t kMaxReplyHeaders = 100;

    NHTTPStream() = default;
    ~NHTTPStream() override = default;

    // Connects to host:port and prepares a GET of the path with the
    // parameters (may be null) as its query, each value form-encoded.
    void OpenGet(const NString& host, const NString& path, const NStringPairArray* parameters,
                 uint16_t port);
    // The same for a whole URL (see SplitUrl); the text after the first "?"
    // of its path becomes the query.
    void OpenUrl(const NString& url);
    // Connects and prepares a POST whose body holds the parameters, form-encoded.
    void OpenPost(const NString& host, const NString& path, const NStringPairArray* parameters,
                  uint16_t port);
    // A header sent after the fixed ones, in the order added. A name or value
    // holding a carriage return, a line feed or U+0000 (which would end the
    // line early and let the text forge further headers) throws "Invalid HTTP
    // request header." (code 2).
    void AddRequestHeader(const NString& name, const NString& value);
    // Sends the request and reads the reply head, following at most
    // redirectionsLeft 3xx replies; true when the final status is 2xx. A
    // status outside 2xx is no error: the head stays readable. A host, path,
    // query or request header holding a carriage return, a line feed or
    // U+0000 throws "Invalid HTTP request header." (code 2) before anything
    // is sent.
    bool Transact(int32_t redirectionsLeft);
    // The value of a reply header of the last reply, names compared ignoring
    // case and accents; throws "Requested HTTP header not found." (code 513).
    NString GetHeader(const NString& name) const;
    // The content length of the last reply (0 without a "Content-length").
    int64_t GetSize() override { return m_contentLength; }
    // Called for every reply header; the base keeps it in the reply headers.
    virtual void AddReplyHeader(const NString& name, const NString& value);

    // Reads a reply head (status line, header lines, empty line) from the
    // source one byte per read, so that no byte after it is taken: status,
    // reason, content length and the reply headers (sorted by name) replace
    // those of an earlier reply. Bad input throws code 513: no status line
    // "Invalid HTTP reply header.", a status line without a blank or longer
    // than kMaxReplyLine "Invalid HTTP reply header line.", the end of the
    // data inside the head "NHTTPStream reading HTTP reply header.", a
    // header line without ":" or longer than kMaxReplyLine "NHTTPStream
    // invalid HTTP reply header line.", more than kMaxReplyHeaders header
    // lines "Too many HTTP reply header lines.", a Content-length too large
    // for 64 bits "Invalid HTTP reply content length.". Transact reads from
    // the socket.
    void ReadReply(NStream& source);

    // Cuts a URL into host, path (from the first "/", else "/") and port
    // (after a ":" in the host; 80 when absent or 0); any scheme is dropped.
    static void SplitUrl(const NString& url, NString& host, NString& path, uint16_t& port);
    // Characters whose low byte, read as a signed byte, is at most 32
    // become "%" and two upper-case hexadecimal digits of that byte.
    static NString EscapePath(const NString& text);
    // Letters A-Z, a-z and digits stay; every other character becomes "%"
    // and two upper-case hexadecimal digits of its low byte.
    static NString FormEncode(const NString& text);

    NTextWriter m_requestWriter;
    NTextReader m_replyReader;
    NStringPairArray m_requestHeaders;
    NStringPairArray m_replyHeaders;
    NString m_host;
    NString m_path;
    NString m_query;
    uint16_t m_port = 0;
    NMemoryStream m_body;
    int64_t m_contentLength = 0;
    int32_t m_status = -1;
    NString m_reason;
    int32_t m_method = 0; // 0 GET, 1 POST

private:
    // Hands the reply reader one byte per read and refuses overlong lines.
    class HeadSource : public NStream {
    public:
        int32_t Read(void* buffer, int32_t count) override;
        NStream* m_source = nullptr;
        int32_t m_lineBytes = 0;
        NString m_tooLong;
    };

    void Prepare(int32_t method, const NString& host, const NString& path, uint16_t port);
    void ConnectTo(const NString& host, uint16_t port);
    // Attaches writer and reader and sends the request; false for an unknown method.
    bool SendRequest();
    // Takes the new location from the 3xx reply and connects to it.
    void FollowRedirection();

    HeadSource m_headSource;
};
