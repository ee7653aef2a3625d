// Fuzzes the decoding of the hexadecimal and base64 text streams. The first
// byte picks the stream, the inner stream's read limit and the piece size;
// the rest is the text. Base64 text must decode as Base64Decode decodes the
// whole text at once, whatever the read sizes, and its bytes must re-encode
// to text that decodes to them again.
#include "nlibrary/core/base64.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/streams/textcodingstream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct LimitedStream : NMemoryStream {
    int32_t limit = 1;
    int32_t Read(void* buffer, int32_t count) override {
        return NMemoryStream::Read(buffer, std::min(count, limit));
    }
};

std::string Drain(NStream& stream, int32_t piece) {
    std::string out;
    std::vector<char> buffer(static_cast<size_t>(piece));
    for (;;) {
        int32_t n = stream.Read(buffer.data(), piece);
        if (n < 0 || n > piece)
            std::abort();
        if (n == 0)
            return out;
        out.append(buffer.data(), static_cast<size_t>(n));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    uint8_t control = data[0];
    LimitedStream inner;
    inner.Write(data + 1, static_cast<int32_t>(size - 1));
    inner.Seek(0, 0);
    inner.limit = 1 + (control >> 4) * 37;
    int32_t piece = 1 + (control & 7) * 45;
    try {
        if (control & 8) {
            NHexTextStream hex(&inner);
            std::string bytes = Drain(hex, piece);
            if (bytes.size() > (size - 1) / 2)
                std::abort();
        } else {
            NBase64TextStream b64(&inner);
            std::string bytes = Drain(b64, piece);
            if (bytes.size() > (size - 1) / 4 * 3 + 2)
                std::abort();
            std::vector<uint8_t> whole((size - 1) / 4 * 3 + 3);
            int32_t n = Base64Decode(data + 1, static_cast<int32_t>(size - 1), whole.data());
            if (bytes != std::string(whole.begin(), whole.begin() + n))
                std::abort();
            NMemoryStream text;
            NBase64TextStream writer(&text);
            writer.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
            writer.FinishWrite();
            text.Seek(0, 0);
            NBase64TextStream reader(&text);
            if (Drain(reader, piece) != bytes)
                std::abort();
        }
    } catch (const NException&) {
    }
    return 0;
}
