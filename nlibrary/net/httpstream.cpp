/*
 * Runs an HTTP/1.0 exchange over the socket that the object itself is. An Open call connects and
 * stores the host, the path and the query or form body; Transact then repeats SendRequest,
 * ReadReply and, for a 3xx reply, FollowRedirection, which rewrites the stored host, path and port
 * for the next pass. Reply heads come in through HeadSource a byte at a time, which leaves the
 * socket at the start of the body. ReadReply sorts the headers it collected, because GetHeader
 * finds them by binary search.
 */
#include "nlibrary/net/httpstream.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/sort.h"
#include "nlibrary/core/translation.h"

namespace {

[[noreturn]] void ThrowReply(const NString& message) {
    throw NException(tr(message), 513);
}

const char kHexDigits[] = "0123456789ABCDEF";

// Uses only the low byte of the character: U+00E9 gives "%E9", and U+0120 gives "%20", the same as
// a blank.
void AppendPercent(NString& out, char16_t c) {
    const uint8_t low = static_cast<uint8_t>(c & 0xFF);
    const char16_t escaped[3] = {u'%', static_cast<char16_t>(kHexDigits[low >> 4]),
                                 static_cast<char16_t>(kHexDigits[low & 15])};
    out.AppendChars(escaped, 3);
}

bool IsFormKept(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Characters that would end or split the request line: the query is sent as
// it stands, so these are escaped on their way out.
NString EscapeLineBreakers(const NString& text) {
    NString out;
    for (int32_t i = 0; i < text.Length(); ++i) {
        char16_t c = text.CharAt(i);
        // A "%" is above 32 and passes unchanged, so a query that is already escaped is not
        // escaped twice.
        if (c <= 32)
            AppendPercent(out, c);
        else
            out.AppendChars(&c, 1);
    }
    return out;
}

bool BreaksHeaderLine(const NString& text) {
    for (int32_t i = 0; i < text.Length(); ++i) {
        char16_t c = text.CharAt(i);
        if (c == 0 || c == 10 || c == 13)
            return true;
    }
    return false;
}

// A null list gives an empty text. The pairs a=1 and b="x y" give "a=1&b=x%20y".
NString JoinParameters(const NStringPairArray* parameters) {
    NString text;
    if (!parameters)
        return text;
    for (int32_t i = 0; i < parameters->Count(); ++i) {
        const NStringPair* pair = (*parameters)[i];
        if (i > 0)
            text.Append("&"_ns);
        text.Append(pair->name);
        text.Append("="_ns);
        text.Append(NHTTPStream::FormEncode(pair->value));
    }
    return text;
}

// A request text that would end its line early and let the rest forge
// further header lines of the caller's choosing.
void CheckRequestText(const NString& text) {
    if (BreaksHeaderLine(text))
        throw NException(tr("Invalid HTTP request header."_ns), 2);
}

// The decimal value of a Content-length as ToInt reads it, but a value too
// large for 64 bits is refused instead of wrapping to a smaller length.
int64_t ParseContentLength(const NString& text) {
    const bool negative = text.CharAt(0) == u'-';
    // The negative range reaches one further than the positive one, so 2^63 is allowed after a
    // minus sign only.
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    uint64_t value = 0;
    for (int32_t i = negative ? 1 : 0; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        if (c < u'0' || c > u'9')
            break;
        const uint64_t digit = static_cast<uint64_t>(c - u'0');
        // Tested before multiplying, so value * 10 + digit cannot pass the limit. With value
        // 922337203685477580 and the positive limit, digit 7 gives a bound of 922337203685477580
        // and is taken; digit 8 gives 922337203685477579 and is refused.
        if (value > (limit - digit) / 10)
            ThrowReply("Invalid HTTP reply content length."_ns);
        value = value * 10 + digit;
    }
    // Negating in unsigned arithmetic lets a magnitude of 2^63 become INT64_MIN without a signed
    // overflow.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// Must order names exactly as the comparison in GetHeader does, or its binary search would miss
// headers that are present.
int CompareNames(const NStringPair* a, const NStringPair* b) {
    return NString::CompareNoCase(a->name, b->name);
}

NString Trimmed(NString text) {
    text.Trim();
    return text;
}

} // namespace

// Delivers one byte however many are asked for, so the reader above cannot take bytes of the body
// into a buffer of its own. An end or a failure of the source is passed on as it came.
int32_t NHTTPStream::HeadSource::Read(void* buffer, int32_t count) {
    if (count <= 0 || !m_source)
        return 0;
    int32_t n = m_source->Read(buffer, 1);
    if (n != 1)
        return n;
    const uint8_t b = *static_cast<uint8_t*>(buffer);
    // The count covers the bytes since the last line feed or zero byte, a carriage return
    // included. Byte 65536 of a line still passes and the next one throws, which bounds the memory
    // a server can make the reader use for a line.
    if (b == 10 || b == 0)
        m_lineBytes = 0;
    else if (++m_lineBytes > kMaxReplyLine)
        ThrowReply(m_tooLong);
    return 1;
}

void NHTTPStream::ConnectTo(const NString& host, uint16_t port) {
    CreateTcp();
    m_remoteAddress.SetHost(host);
    Connect(port);
    SetBlocking();
}

// The status becomes -1 before connecting, so a failed connection does not leave an old status
// behind. The request headers are not touched: those added for an earlier request go out again
// with the next one.
void NHTTPStream::Prepare(int32_t method, const NString& host, const NString& path, uint16_t port) {
    m_status = -1;
    m_method = method;
    ConnectTo(host, port);
    m_body.Reset();
    m_host = host;
    m_path = path;
    m_port = port;
}

void NHTTPStream::OpenGet(const NString& host, const NString& path,
                          const NStringPairArray* parameters, uint16_t port) {
    Prepare(0, host, path, port);
    m_query = JoinParameters(parameters);
}

void NHTTPStream::OpenUrl(const NString& url) {
    NString host, path;
    uint16_t port = 80;
    SplitUrl(url, host, path, port);
    Prepare(0, host, path, port);
    // The query is copied out before the path is cut at the "?". It keeps the spelling it had in
    // the URL and is not form-encoded.
    const int32_t question = m_path.Find(u'?');
    if (question >= 0) {
        m_query = m_path.Mid(question + 1, m_path.Length());
        m_path.Truncate(question);
    } else {
        m_query.Clear();
    }
}

void NHTTPStream::OpenPost(const NString& host, const NString& path,
                           const NStringPairArray* parameters, uint16_t port) {
    Prepare(1, host, path, port);
    NTextWriter writer(&m_body, "utf-8"_ns);
    writer.Write(JoinParameters(parameters));
    // The text must have reached m_body here, since SendRequest takes the Content-Length from the
    // size of that stream.
    writer.Flush();
}

// Both texts are checked before the list changes, so a refused header leaves nothing behind. The
// list owns the new pair.
void NHTTPStream::AddRequestHeader(const NString& name, const NString& value) {
    CheckRequestText(name);
    CheckRequestText(value);
    m_requestHeaders.Append(new NStringPair{name, value});
}

bool NHTTPStream::Transact(int32_t redirectionsLeft) {
    // Each redirection sends the same request again on a new connection; a
    // loop, so that a server's chain of redirections cannot exhaust the stack.
    for (;; --redirectionsLeft) {
        if (!SendRequest())
            return false;
        ReadReply(*this);
        // The budget is tested after the reply is read. With redirectionsLeft at 1, a first 302 is
        // followed and the count drops to 0, so the second reply is final whatever its status: at
        // most redirectionsLeft + 1 requests are sent.
        if (redirectionsLeft <= 0 || m_status / 100 != 3)
            return m_status / 100 == 2;
        FollowRedirection();
    }
}

bool NHTTPStream::SendRequest() {
    m_requestWriter.Open(this, "utf-8"_ns);
    m_headSource.m_source = this;
    m_replyReader.Open(&m_headSource, "utf-8"_ns, 1);
    if (m_method != 0 && m_method != 1)
        return false;
    // Every text of the head is checked before its first byte is written.
    CheckRequestText(m_host);
    // These checks run again on every pass of Transact's loop, so a host or path taken from a
    // server's Location header is held to the same rule as the caller's own.
    CheckRequestText(m_path);
    CheckRequestText(m_query);
    for (int32_t i = 0; i < m_requestHeaders.Count(); ++i) {
        CheckRequestText(m_requestHeaders[i]->name);
        CheckRequestText(m_requestHeaders[i]->value);
    }

    NTextWriter& w = m_requestWriter;
    if (m_method == 1) {
        w.Write(NFormat("POST {0} HTTP/1.0\n"_ns).Arg(EscapePath(m_path)).GetText());
        w.Write("Content-Type: application/x-www-form-urlencoded\n"_ns);
        w.Write(NFormat("Content-Length: {0}\n"_ns).Arg(m_body.GetSize()).GetText());
    } else {
        NString target = EscapePath(m_path);
        if (!m_query.IsEmpty()) {
            target.Append("?"_ns);
            target.Append(EscapeLineBreakers(m_query));
        }
        w.Write(NFormat("GET {0} HTTP/1.0\n"_ns).Arg(target).GetText());
    }
    w.Write(NFormat("Host: {0}:{1}\n"_ns).Arg(m_host).Arg(unsigned{m_port}).GetText());
    w.Write("Connection: Close\n"_ns);
    for (int32_t i = 0; i < m_requestHeaders.Count(); ++i)
        w.Write(NFormat("{0}: {1}\n"_ns)
                    .Arg(m_requestHeaders[i]->name)
                    .Arg(m_requestHeaders[i]->value)
                    .GetText());
    w.Write("\n"_ns);
    // The body goes straight to the socket and not through the writer, so the head has to be out
    // before it.
    w.Flush();

    if (m_body.GetSize() > 0) {
        // Filling the body, or copying it for an earlier pass, leaves the position at its end;
        // without the rewind a redirected POST would go out without its form.
        m_body.Seek(0, 0);
        m_body.CopyTo(*this);
    }

    return true;
}

// A 3xx reply without a Location header ends in the exception of GetHeader. The method and the
// form body stay as they are, so a POST is repeated as a POST.
void NHTTPStream::FollowRedirection() {
    const NString location = GetHeader("Location"_ns);
    if (location.FindNoCase("://"_ns) >= 0) {
        SplitUrl(location, m_host, m_path, m_port);
    } else if (location.CharAt(0) == u'/') {
        m_path = location; // a path from the server's root
    } else {
        // From "/redirect-relative/a", the location "b?x=1" leads to "/redirect-relative/b?x=1".
        // For a path directly under the root the result can lack its leading "/", which is then
        // put back.
        m_path = ReplaceFileName(m_path, location);
        if (m_path.CharAt(0) != u'/')
            m_path.Insert(0, "/"_ns);
    }
    // The old query belongs to the old address. A query in the new location stays inside m_path,
    // where EscapePath leaves "?" alone.
    m_query.Clear();
    Open(m_port, m_host);
    SetBlocking();
}

void NHTTPStream::ReadReply(NStream& source) {
    m_headSource.m_source = &source;
    // An earlier head may have broken off in the middle of a line, so the count starts afresh.
    m_headSource.m_lineBytes = 0;
    m_replyReader.Open(&m_headSource, "utf-8"_ns, 1);
    m_replyHeaders.Clear();

    NString line;
    // HeadSource throws by itself in the middle of ReadLine, so its message has to be set before
    // the read. It changes once the status line is done.
    m_headSource.m_tooLong = "Invalid HTTP reply header line."_ns;
    if (!m_replyReader.ReadLine(line))
        ThrowReply("Invalid HTTP reply header."_ns);
    const int32_t blank = line.Find(u' ');
    if (blank < 0)
        ThrowReply("Invalid HTTP reply header line."_ns);
    // In "HTTP/1.0 200  Fine thanks" the blank is at 8, the status is the three characters from 9,
    // and the reason is the trimmed text from 12 on.
    m_status = static_cast<int32_t>(NString::ToInt(line.Mid(blank + 1, 3)));
    m_reason = Trimmed(line.Mid(blank + 4, line.Length()));

    m_contentLength = 0;
    m_headSource.m_tooLong = "NHTTPStream invalid HTTP reply header line."_ns;
    int32_t headers = 0;
    for (;;) {
        if (!m_replyReader.ReadLine(line))
            ThrowReply("NHTTPStream reading HTTP reply header."_ns);
        if (line.IsEmpty())
            break;
        const int32_t colon = line.Find(u':');
        if (colon < 0)
            ThrowReply("NHTTPStream invalid HTTP reply header line."_ns);
        // Counted before the header is stored, so the 101st line is refused.
        if (++headers > kMaxReplyHeaders)
            ThrowReply("Too many HTTP reply header lines."_ns);
        const NString name = Trimmed(line.Mid(0, colon));
        const NString value = Trimmed(line.Mid(colon + 1, line.Length()));
        AddReplyHeader(name, value);
        // Looked up in the line itself and not in the list, so the length is found even when an
        // override of AddReplyHeader keeps nothing. When the header is repeated, the last one
        // counts.
        if (NString::CompareNoCase(name, "Content-length"_ns) == 0)
            m_contentLength = ParseContentLength(value);
    }
    if (m_replyHeaders.Count() > 1)
        NQuickSort(m_replyHeaders, 0, m_replyHeaders.Count() - 1, CompareNames);
}

void NHTTPStream::AddReplyHeader(const NString& name, const NString& value) {
    m_replyHeaders.Append(new NStringPair{name, value});
}

// Relies on the order ReadReply left. Among headers of the same name, which one is found is not
// fixed.
NString NHTTPStream::GetHeader(const NString& name) const {
    const int32_t index = BinarySearch(0, m_replyHeaders.Count() - 1, m_replyHeaders, name,
                                       [](const NStringPair* pair, const NString& key) {
                                           return NString::CompareNoCase(pair->name, key);
                                       });
    if (index < 0)
        ThrowReply("Requested HTTP header not found."_ns);
    return m_replyHeaders[index]->value;
}

void NHTTPStream::SplitUrl(const NString& url, NString& host, NString& path, uint16_t& port) {
    NString rest = url;
    const int32_t scheme = rest.FindNoCase("://"_ns);
    // The scheme has to go first, or the search for "/" would stop at its own slashes.
    if (scheme >= 0)
        rest.Delete(0, std::min(scheme + 3, rest.Length()));
    const int32_t slash = rest.Find(u'/');
    if (slash >= 0) {
        host = rest.Mid(0, slash);
        path = rest.Mid(slash, rest.Length());
    } else {
        host = rest;
        path = "/"_ns;
    }
    port = 80;
    const int32_t colon = host.Find(u':');
    if (colon >= 0) {
        // The cast keeps the low 16 bits, so 65617 becomes 81. A text without digits, such as
        // "abc", reads as 0 and falls back to 80.
        port = static_cast<uint16_t>(NString::ToInt(host.Mid(colon + 1, host.Length())));
        host.Truncate(colon);
        if (port == 0)
            port = 80;
    }
}

NString NHTTPStream::EscapePath(const NString& text) {
    NString out;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        // As signed bytes 0x80 to 0xFF are negative, so U+20AC with low byte 0xAC becomes "%AC".
        // U+0141 has low byte 0x41 and stays whole, as do "%", "?" and "/".
        if (static_cast<int8_t>(c & 0xFF) <= 32)
            AppendPercent(out, c);
        else
            out.AppendChars(&c, 1);
    }
    return out;
}

// A blank becomes "%20", not "+".
NString NHTTPStream::FormEncode(const NString& text) {
    NString out;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        if (IsFormKept(c))
            out.AppendChars(&c, 1);
        else
            AppendPercent(out, c);
    }
    return out;
}
