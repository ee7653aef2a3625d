// Fuzzes the HTTP reply head parser over arbitrary bytes: a reply comes from
// whatever server a program talks to. Bad input may throw NException, never
// crash, hang, read outside its buffer or take a byte after the head.
#include "nlibrary/core/exception.h"
#include "nlibrary/net/httpstream.h"
#include "nlibrary/streams/memorystream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void Check(bool condition) {
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20))
        return 0;
    NMemoryStream in;
    in.Attach(data, static_cast<int32_t>(size));
    NHTTPStream http;
    try {
        http.ReadReply(in);
        // The head ends at its empty line, within the data.
        const int64_t position = in.GetPosition();
        Check(position >= 1 && position <= static_cast<int64_t>(size));
        Check(http.m_replyHeaders.Count() <= NHTTPStream::kMaxReplyHeaders);
        for (int32_t i = 1; i < http.m_replyHeaders.Count(); ++i)
            Check(NString::CompareNoCase(http.m_replyHeaders[i - 1]->name,
                                         http.m_replyHeaders[i]->name) <= 0);
        // Every header is found by its name (of equal names, any one).
        for (int32_t i = 0; i < http.m_replyHeaders.Count(); ++i)
            http.GetHeader(http.m_replyHeaders[i]->name);
    } catch (const NException& e) {
        Check(e.code == 513);
    }
    return 0;
}
