/*
 * Turns bytes into text on the way to the inner stream and text into bytes on the way back, in
 * pieces of at most 256 characters. The hexadecimal stream keeps no state but the inner pointer,
 * so its positions and seeks are the inner stream's, scaled by two. The base64 stream carries
 * state between calls: bytes held for writing and, for reading, a chain from m_text through
 * m_group to m_readHeld. Its two directions share the position counter, which adds up bytes from
 * both.
 */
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
        // 128 bytes give exactly the 256 digits the array holds; 300 bytes go out as 256, 256 and
        // 88 characters.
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
        // The first digit of a pair is the high one: "41" gives 4 * 16 + 1 = 65.
        for (int32_t i = 0; i < pairs; ++i)
            out[total + i] =
                static_cast<uint8_t>(NChar::GetHexValue(NString::Widen(digits[2 * i])) * 16 +
                                     NChar::GetHexValue(NString::Widen(digits[2 * i + 1])));
        total += pairs;
        // A short piece ends the call instead of asking the inner stream again, so callers repeat
        // Read until it gives 0.
        if (pairs < wanted)
            break;
    }
    return total;
}

void NHexTextStream::Seek(int64_t offset, int32_t origin) {
    NStream& inner = Inner();
    // Clamping to half the range keeps the doubling from overflowing.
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
        // The held bytes survive between calls, so writes of 1 and 2 bytes encode like one write
        // of 3. At most two are held on entry, which leaves room for this one.
        m_writeHeld[m_writeCount++] = bytes[i];
        if (m_writeCount < 3)
            continue;
        used += Base64Encode(m_writeHeld, 3, text + used);
        m_writeCount = 0;
        // Whole groups add four characters each, so the count meets 256 exactly, after 64 groups,
        // and never jumps past it.
        if (used == 256) {
            inner.Write(text, used);
            used = 0;
        }
    }
    if (used > 0)
        inner.Write(text, used);
    // Bytes still held count as written.
    m_position += count;
}

void NBase64TextStream::FinishWrite() {
    NStream& inner = Inner();
    if (m_writeCount == 0)
        return;
    char text[4];
    int32_t n = Base64EncodeTail(m_writeHeld, m_writeCount, text);
    // Cleared so that a second FinishWrite adds no second tail.
    m_writeCount = 0;
    inner.Write(text, n);
}

int32_t NBase64TextStream::Read(void* buffer, int32_t count) {
    NStream& inner = Inner();
    CheckCount(count, false);
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t copied = 0;
    // The text is decoded character by character, so that where the inner
    // stream's reads end never changes the bytes.
    while (copied < count) {
        // Waiting bytes go out before m_ended is looked at, because EndText can leave the last
        // group's bytes here while it sets that flag.
        if (m_readCount > 0) {
            const int32_t n = std::min(m_readCount, count - copied);
            std::memcpy(out + copied, m_readHeld, static_cast<size_t>(n));
            copied += n;
            m_readCount -= n;
            std::memmove(m_readHeld, m_readHeld + n, static_cast<size_t>(m_readCount));
            continue;
        }
        if (m_ended)
            break;
        if (m_textIndex == m_textCount) {
            const int32_t wanted = std::min<int32_t>(count - copied, 256);
            // Rounded up to whole groups: 1 byte asks for 4 characters, 101 for 104, and 256 is
            // the most, the size of m_text. Characters not needed now wait there for the next
            // call.
            const int32_t got = inner.Read(m_text, (wanted + 3) / 4 * 4);
            m_textIndex = 0;
            m_textCount = std::max<int32_t>(got, 0);
            if (got <= 0)
                EndText(true); // an incomplete last group gives the bytes it holds
            continue;
        }
        const char c = m_text[m_textIndex++];
        if (IsBase64Letter(c)) {
            m_group[m_groupCount++] = c;
            if (m_groupCount == 4) {
                // m_readHeld is empty at this point, since its bytes are handed out before another
                // character is taken, so nothing is overwritten.
                m_readCount = Base64Decode(m_group, 4, m_readHeld);
                m_groupCount = 0;
            }
        } else if (c != '\n') {
            EndText(c == '='); // any other character stops at the last whole group
        }
    }
    m_position += copied;
    return copied;
}

void NBase64TextStream::EndText(bool keepPartialGroup) {
    // "RA" gives one byte; a lone letter gives none. When the group is not kept, m_readCount is
    // still 0 from the loop in Read.
    if (keepPartialGroup)
        m_readCount = Base64Decode(m_group, m_groupCount, m_readHeld);
    m_groupCount = 0;
    m_ended = true;
}

void NBase64TextStream::Seek(int64_t, int32_t) {
    ThrowNotImplemented("seek"_ns);
}

int64_t NBase64TextStream::GetPosition() {
    Inner();
    return m_position;
}

int64_t NBase64TextStream::GetSize() {
    // (size + 3) / 4 x 3, without passing the 64-bit range on the way.
    const int64_t size = Inner().GetSize();
    // An upper limit: 8 characters give 6 even when "==" leaves only 4 bytes, and 6 characters
    // give 3 + 3 = 6.
    return size / 4 * 3 + (size % 4 > 0 ? 3 : 0);
}

void NBase64TextStream::Flush() {
    Inner().Flush();
}

// False does not promise another byte: after three bytes are read from "QUJD" and a line feed, the
// line feed is still to come, and the next Read gives 0.
bool NBase64TextStream::IsEnd() {
    NStream& inner = Inner();
    if (m_readCount > 0)
        return false;
    // A group of 2 or 3 characters at the end of the text still gives bytes.
    return m_ended || (m_textIndex == m_textCount && m_groupCount < 2 && inner.IsEnd());
}
