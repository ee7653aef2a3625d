#include "nlibrary/streams/textcodingstream.h"

#include "nlibrary/core/base64.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/numbers.h"
#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/core/translation.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

[[noreturn]] void ThrowNotInitialized() {
    throw NException(tr("Text stream is not initialized."_ns), 258);
}

void CheckCount(int32_t count, bool writing) {
    if (count < 0)
        throw NException(writing ? "Trying to write a block of negative size."_ns
                                 : "Trying to read a block of negative size."_ns,
                         0);
}

bool IsBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// The length of text that ends with its last complete group of four letters.
// The letters after it are moved to pending (line feeds dropped), so that the
// group decodes whole with the next piece. Text that holds the end of the
// data ("=" or any other character that stops decoding) is decoded entirely.
int32_t CompleteGroups(const char* text, int32_t length, char* pending, int32_t& pendingCount) {
    int32_t letters = 0;
    int32_t groupsEnd = 0;
    for (int32_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '\n')
            continue;
        if (!IsBase64Letter(c)) {
            pendingCount = 0;
            return length;
        }
        if (++letters % 4 == 0)
            groupsEnd = i + 1;
    }
    pendingCount = 0;
    for (int32_t i = groupsEnd; i < length; ++i)
        if (text[i] != '\n')
            pending[pendingCount++] = text[i];
    return groupsEnd;
}

} // namespace

// --- hexadecimal ------------------------------------------------------------------------------

NStream& NHexTextStream::Inner() {
    if (!m_inner)
        ThrowNotInitialized();
    return *m_inner;
}

void NHexTextStream::Write(const void* data, int32_t count) {
    NStream& inner = Inner();
    CheckCount(count, true);
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        int32_t n = std::min<int32_t>(count, 128);
        NByteBlock piece;
        piece.Attach(bytes, n);
        char digits[256];
        int32_t length = piece.ToHex().CopyTo(digits, false);
        inner.Write(digits, length);
        bytes += n;
        count -= n;
    }
}

int32_t NHexTextStream::Read(void* buffer, int32_t count) {
    NStream& inner = Inner();
    CheckCount(count, false);
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    while (total < count) {
        int32_t wanted = std::min<int32_t>(count - total, 128);
        char digits[256];
        int32_t got = inner.Read(digits, 2 * wanted);
        // A short read that splits a pair would shift every later byte: finish the pair.
        if (got > 0 && got % 2 == 1)
            got += std::max<int32_t>(inner.Read(digits + got, 1), 0);
        int32_t pairs = std::max<int32_t>(got, 0) / 2;
        for (int32_t i = 0; i < pairs; ++i)
            out[total + i] =
                static_cast<uint8_t>(NChar::GetHexValue(NString::Widen(digits[2 * i])) * 16 +
                                     NChar::GetHexValue(NString::Widen(digits[2 * i + 1])));
        total += pairs;
        if (pairs < wanted)
            break;
    }
    return total;
}

void NHexTextStream::Seek(int64_t offset, int32_t origin) {
    NStream& inner = Inner();
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 2;
    inner.Seek(std::clamp(offset, -kLimit, kLimit) * 2, origin);
}

int64_t NHexTextStream::GetPosition() {
    return Inner().GetPosition() / 2;
}

int64_t NHexTextStream::GetSize() {
    return Inner().GetSize() / 2;
}

void NHexTextStream::Flush() {
    Inner().Flush();
}

bool NHexTextStream::IsEnd() {
    return Inner().IsEnd();
}

// --- base64 -----------------------------------------------------------------------------------

NStream& NBase64TextStream::Inner() {
    if (!m_inner)
        ThrowNotInitialized();
    return *m_inner;
}

void NBase64TextStream::Write(const void* data, int32_t count) {
    NStream& inner = Inner();
    CheckCount(count, true);
    const auto* bytes = static_cast<const uint8_t*>(data);
    char text[256];
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        m_writeHeld[m_writeCount++] = bytes[i];
        if (m_writeCount < 3)
            continue;
        used += Base64Encode(m_writeHeld, 3, text + used);
        m_writeCount = 0;
        if (used == 256) {
            inner.Write(text, used);
            used = 0;
        }
    }
    if (used > 0)
        inner.Write(text, used);
    m_position += count;
}

void NBase64TextStream::FinishWrite() {
    NStream& inner = Inner();
    if (m_writeCount == 0)
        return;
    char text[4];
    int32_t n = Base64EncodeTail(m_writeHeld, m_writeCount, text);
    m_writeCount = 0;
    inner.Write(text, n);
}

int32_t NBase64TextStream::Read(void* buffer, int32_t count) {
    NStream& inner = Inner();
    CheckCount(count, false);
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t copied = std::min(m_readCount, count);
    std::memcpy(out, m_readHeld, static_cast<size_t>(copied));
    m_readCount -= copied;
    std::memmove(m_readHeld, m_readHeld + copied, static_cast<size_t>(m_readCount));

    while (copied < count) {
        int32_t wanted = count - copied;
        int32_t c = std::min<int32_t>(256, (std::min<int32_t>(wanted, 256) + 3) / 4 * 4);
        char text[3 + 256];
        int32_t pendingCount = m_pendingCount;
        std::memcpy(text, m_pending, static_cast<size_t>(pendingCount));
        int32_t got = inner.Read(text + pendingCount, c);
        int32_t length;
        if (got <= 0) {
            // The end of the text: an incomplete last group gives what it holds.
            if (pendingCount == 0)
                break;
            length = pendingCount;
            m_pendingCount = 0;
        } else {
            length = CompleteGroups(text, pendingCount + got, m_pending, m_pendingCount);
        }
        uint8_t decoded[(3 + 256) / 4 * 3 + 2];
        int32_t n = Base64Decode(text, length, decoded);
        int32_t take = std::min(n, wanted);
        std::memcpy(out + copied, decoded, static_cast<size_t>(take));
        copied += take;
        if (n > take) {
            // At most three bytes are left over, since a piece holds no more
            // groups than the bytes wanted need.
            m_readCount = std::min<int32_t>(n - take, sizeof m_readHeld);
            std::memcpy(m_readHeld, decoded + take, static_cast<size_t>(m_readCount));
            break;
        }
        if (got <= 0)
            break;
    }
    m_position += copied;
    return copied;
}

void NBase64TextStream::Seek(int64_t, int32_t) {
    ThrowNotImplemented("seek"_ns);
}

int64_t NBase64TextStream::GetPosition() {
    Inner();
    return m_position;
}

int64_t NBase64TextStream::GetSize() {
    return (Inner().GetSize() + 3) / 4 * 3;
}

void NBase64TextStream::Flush() {
    Inner().Flush();
}

bool NBase64TextStream::IsEnd() {
    return Inner().IsEnd() && m_readCount == 0 && m_pendingCount == 0;
}
