/*
 * Supplies the default behaviour that byte streams inherit and the shared helpers built on top of
 * it. The defaults of the basic operations throw through ThrowNotImplemented, so a derived class
 * need only override what it can do. The helpers for lines, whole-content dumps, encoded text,
 * copying and comparing go through the virtual Read, Write, Seek and GetSize, and keep no state
 * between calls beyond the stream's own position. Helpers that read therefore use up the data, and
 * a second pass needs a seek to the start first. NStreamFanOut sends the same bytes to several
 * streams it does not own.
 */
#include "nlibrary/core/stream.h"

#include "nlibrary/core/numbers.h"

#include "nlibrary/core/base64.h"
#include "nlibrary/core/datetime.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/core/translation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {
// Indexed by a value from 0 to 15: the byte 0xAF gives entries 10 and 15, "AF".
const char kHexDigits[] = "0123456789ABCDEF";

} // namespace

void NStream::ThrowReadError() {
    throw NException(tr("Could not read the required data from stream."_ns), 256);
}

void NStream::ThrowNotImplemented(const NString& service) {
    throw NException(NFormat(tr("Service \"{0}\" is not implemented."_ns)).Arg(service).GetText(),
                     1);
}

int32_t NStream::ReadFully(void* buffer, int32_t count) {
    auto* bytes = static_cast<char*>(buffer);
    int32_t got = 0;
    while (got < count) {
        // Asks only for what is still missing, so a request for 10 bytes may be met by reads of 4,
        // 4 and 2.
        int32_t n = Read(bytes + got, count - got);
        if (n < 1)
            break;
        got += n;
    }
    return got;
}

// When this throws, the bytes that did arrive are already in the buffer and gone from the stream.
void NStream::ReadExactly(void* buffer, int32_t count) {
    if (ReadFully(buffer, count) < count)
        ThrowReadError();
}

NStream* NStream::GetSubstream() {
    ThrowNotImplemented("return substream"_ns);
}

void NStream::Write(const void*, int32_t) {
    ThrowNotImplemented("write to stream"_ns);
}

void NStream::WriteZeros(int32_t count) {
    char zeros[1024] = {};
    while (count > 0) {
        // A count of 2500 goes out as 1024, 1024 and 452; zero or a negative count writes nothing.
        int32_t n = std::min<int32_t>(count, 1024);
        Write(zeros, n);
        count -= n;
    }
}

int32_t NStream::Read(void*, int32_t) {
    ThrowNotImplemented("read from stream"_ns);
}

int32_t NStream::ReadLine(char* buffer, int32_t size) {
    // A buffer of size 0 has no room even for the terminating zero.
    if (size <= 0)
        return 1;
    if (size == 1) {
        buffer[0] = 0;
        return 1;
    }
    // Stays 2 until a byte is stored, which tells the end of the data apart from a last line
    // without a line feed: "abc" gives 0, and the next call gives 2.
    int32_t result = 2;
    int32_t stored = 0;
    // One place is kept for the terminating zero. With size 4 and "abc\n" the loop ends after
    // three bytes and 1 is returned; the unread line feed then gives an empty whole line at the
    // next call.
    while (size - stored > 1) {
        char b;
        if (Read(&b, 1) < 1) {
            buffer[stored] = 0;
            return result;
        }
        if (b == 0 || b == 10) {
            buffer[stored] = 0;
            return 0;
        }
        if (b == 13)
            continue;
        buffer[stored++] = b;
        result = 0;
    }
    buffer[stored] = 0;
    return 1;
}

void NStream::WriteString(const NString& text) {
    NSharedBuffer bytes = text.ToUtf8Block(false);
    if (bytes.GetSize() > 0)
        Write(bytes.GetData(), bytes.GetSize());
}

void NStream::WriteLine(const NString& text) {
    WriteString(text);
    char lf = 10;
    Write(&lf, 1);
}

void NStream::Seek(int64_t offset, int32_t origin) {
    if (origin < 0 || origin > 2)
        throw NException("Invalid seek origin."_ns, 2);
    // From the current position the distance is the offset itself, so a
    // stream without a position (a pipe, a socket) can still skip forward.
    int64_t distance = offset;
    // Origins 0 and 2 need GetPosition, and origin 2 needs GetSize too, so a stream lacking them
    // throws here. With size 6, position 2, origin 2 and offset -1, the target is 5 and the
    // distance 3.
    if (origin != 1) {
        const int64_t position = GetPosition();
        const int64_t target = origin == 0 ? offset : NSaturatingAdd(GetSize(), offset);
        // INT64_MIN has no positive counterpart in 64 bits, so its negation is replaced by
        // INT64_MAX.
        distance = NSaturatingAdd(target, position == INT64_MIN ? INT64_MAX : -position);
    }
    if (distance < 0)
        ThrowNotImplemented("backward seek in a stream"_ns);
    // Moving forward means reading bytes and dropping them, at most 1024 at a time.
    char scratch[1024];
    for (int64_t left = distance; left > 0;) {
        int32_t got = Read(scratch, static_cast<int32_t>(std::min<int64_t>(left, 1024)));
        if (got < 1)
            break; // the end of the data
        left -= got;
    }
}

int64_t NStream::GetPosition() {
    ThrowNotImplemented("get stream position"_ns);
}

void NStream::Flush() {
    ThrowNotImplemented("flush stream"_ns);
}

bool NStream::IsEnd() {
    ThrowNotImplemented("end of stream test"_ns);
}

void NStream::Truncate() {
    ThrowNotImplemented("truncate stream"_ns);
}

int64_t NStream::GetSize() {
    ThrowNotImplemented("stream size detection"_ns);
}

bool NStream::IsOpen() {
    return true;
}

void NStream::ReadChar(char16_t& ch) {
    char b;
    while (Read(&b, 1) >= 1) {
        if (b != 0 && b != 13) {
            ch = NString::Widen(b);
            return;
        }
    }
    ch = 0;
}

// Joins the pieces that ReadLine returns with 1. Each holds at most 255 characters, so a line of
// 300 arrives as 255 and 45.
bool NStream::ReadLineText(NString& text) {
    text.Clear();
    char piece[256];
    int32_t r;
    do {
        r = ReadLine(piece, sizeof piece);
        text.Append(piece);
    } while (r == 1);
    // A result of 2 with text present means that the data ended just after a full piece; that
    // still counts as a line.
    return !text.IsEmpty() || r != 2;
}

void NStream::ReadLineOrThrow(NString& text) {
    if (!ReadLineText(text))
        throw NException(tr("Could not load a line from stream."_ns), 256);
}

// Reads everything first and filters afterwards, so the whole content is held in memory. With
// fromStart the stream must be able to seek back, which the default Seek refuses once bytes have
// been read.
NString NStream::ReadAllText(bool fromStart) {
    if (fromStart)
        Seek(0, 0);
    NString text;
    char piece[256];
    for (;;) {
        int32_t n = Read(piece, sizeof piece);
        if (n < 1)
            break;
        for (int32_t i = 0; i < n; ++i)
            if (piece[i] == 0)
                piece[i] = 10;
        text.AppendChars(piece, n);
    }
    int32_t length = text.Length();
    if (length == 0)
        return text;
    // GetBuffer gives a block that no other text shares, so the characters can be changed in
    // place.
    char16_t* chars = text.GetBuffer();
    int32_t kept = 0;
    for (int32_t i = 0; i < length; ++i) {
        char16_t c = chars[i];
        // Bytes from 0x80 up are widened to values far above 32 and stay. As kept never passes i,
        // no character is overwritten before it has been looked at.
        if (c >= 32 || c == 9 || c == 10)
            chars[kept++] = c;
    }
    text.Truncate(kept);
    return text;
}

NString NStream::ReadAllHex(bool fromStart) {
    if (fromStart)
        Seek(0, 0);
    NString text;
    unsigned char piece[128];
    // Two digits for each of the 128 bytes fill this exactly; no terminating zero is needed
    // because the count is passed along.
    char digits[256];
    for (;;) {
        int32_t n = Read(piece, sizeof piece);
        if (n < 1)
            break;
        for (int32_t i = 0; i < n; ++i) {
            digits[2 * i] = kHexDigits[piece[i] >> 4];
            digits[2 * i + 1] = kHexDigits[piece[i] & 15];
        }
        text.AppendChars(digits, 2 * n);
    }
    return text;
}

NString NStream::ReadAllBase64(bool fromStart, bool withPrefix) {
    if (fromStart)
        Seek(0, 0);
    NString text = withPrefix ? "$"_ns : NString();
    // Every piece but the last is whole, so that padding comes only at the end.
    uint8_t piece[192];
    // 192 bytes are 64 groups of three, and each group becomes four characters, which makes
    // exactly 256.
    char encoded[256];
    int32_t n;
    do {
        // ReadFully rather than Read, since a short read in the middle would put padding inside
        // the text. Data of exactly 192 bytes takes a second round with n of 0, which ends the
        // loop.
        n = ReadFully(piece, sizeof piece);
        text.AppendChars(encoded, Base64Encode(piece, n, encoded));
    } while (n == sizeof piece);
    return text;
}

// The prefix test looks at the first character, so an empty text has to leave before it.
void NStream::WriteEncodedText(const NString& text, bool prefixed) {
    if (text.IsEmpty())
        return;
    if (prefixed && text.CharAt(0) != u'$') {
        WriteHex(text);
        return;
    }
    NString base64 = prefixed ? text.Mid(1, text.Length() - 1) : text;
    int32_t n = base64.Length();
    // Three bytes for each started group of four characters, plus two spare: "QUJD" gets 5 bytes
    // and decodes to 3.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>((n + 3) / 4) * 3 + 2]);
    std::u16string chars = base64.ToU16String();
    int32_t count = Base64Decode(chars.data(), n, bytes.get());
    if (count > 0)
        Write(bytes.get(), count);
}

void NStream::WriteHex(const NString& hex) {
    for (int32_t i = 0; i + 1 < hex.Length(); i += 2) {
        // Both digits are converted before the write, so a pair with a bad digit writes nothing.
        // "41" becomes 4 * 16 + 1 = 65.
        unsigned char b = static_cast<unsigned char>(NChar::GetHexValue(hex.CharAt(i)) * 16 +
                                                     NChar::GetHexValue(hex.CharAt(i + 1)));
        Write(&b, 1);
    }
}

// Needs a stream that can seek to its start and tell its size, because the array length is printed
// before any byte is read.
NString NStream::DumpAsCArray(const NString& typePrefix, const NString& name, int32_t bytesPerLine,
                              bool hexadecimal, const NString& indentation) {
    Seek(0, 0);
    int64_t size = GetSize();
    NString result = typePrefix;
    if (!result.IsEmpty())
        result.Append(" ");
    result.Append(NFormat("unsigned char {0}[{1}] = "_ns).Arg(name).Arg(size).GetText());
    result.Append("{");
    result.AppendLineFeed();
    // With no bytes per line the loop below would read nothing and stop without output.
    if (bytesPerLine < 1)
        bytesPerLine = 1;
    // A line never holds more than the stream's bytes, however long it may be.
    bytesPerLine =
        static_cast<int32_t>(std::min<int64_t>(bytesPerLine, std::max<int64_t>(size, 1)));
    std::unique_ptr<unsigned char[]> piece(new unsigned char[static_cast<size_t>(bytesPerLine)]);
    int64_t done = 0;
    while (done < size) {
        int32_t n = ReadFully(piece.get(),
                              static_cast<int32_t>(std::min<int64_t>(bytesPerLine, size - done)));
        if (n < 1)
            break; // the data ended before the stream's size: stop rather than loop
        done += n;
        NString line = indentation;
        for (int32_t i = 0; i < n; ++i) {
            // The longest entry, "0xFF,", takes five characters and its terminating zero.
            char entry[8];
            if (hexadecimal)
                std::snprintf(entry, sizeof entry, "0x%c%c,", kHexDigits[piece[i] >> 4],
                              kHexDigits[piece[i] & 15]);
            else
                std::snprintf(entry, sizeof entry, "%u,", piece[i]);
            line.Append(entry);
        }
        // Drops the comma after the last value. If the data ends before the stated size, this is
        // not reached and the comma stays.
        if (done >= size)
            line.Truncate(line.Length() - 1);
        result.Append(line);
        result.AppendLineFeed();
    }
    result.Append("};");
    return result;
}

// The local time alone decides the sequence. Each round advances the 64-bit state, wrapping on
// overflow, and writes its eight bytes; 21 bytes take rounds of 8, 8 and 5.
void NStream::WriteRandom(int32_t count) {
    uint64_t t = NDateTime::LocalNow().ToMicroseconds();
    uint64_t s = (t + 1) * (t * kNRandomMixConstant);
    while (count > 0) {
        s = s * 214013 + 2531011;
        uint8_t bytes[8];
        // Taken lowest byte first by shifting, so the result does not depend on the machine's byte
        // order.
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>(s >> (8 * i));
        int32_t n = std::min<int32_t>(count, 8);
        Write(bytes, n);
        count -= n;
    }
}

void NStream::WriteFill(uint8_t value, int32_t count) {
    unsigned char buffer[256];
    std::memset(buffer, value, sizeof buffer);
    while (count > 0) {
        int32_t n = std::min<int32_t>(count, 256);
        Write(buffer, n);
        count -= n;
    }
}

void NStream::CopyTo(NStream& destination) {
    char buffer[4096];
    for (int32_t n; (n = Read(buffer, sizeof buffer)) > 0;)
        destination.Write(buffer, n);
}

void NStream::CopyAll(NStream& destination) {
    constexpr int32_t kPiece = 1048576;
    // Allocated on the heap, as a buffer of this size could overflow a thread's stack.
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (int32_t n; (n = Read(buffer.get(), kPiece)) > 0;)
        destination.Write(buffer.get(), n);
}

void NStream::CopyN(NStream& destination, int32_t count) {
    char buffer[4096];
    while (count >= 1) {
        // Asks for no more than is still wanted, so the source is left right after the last copied
        // byte. 5000 bytes are asked for as 4096 and 904.
        int32_t n = Read(buffer, std::min<int32_t>(count, 4096));
        if (n < 1)
            break;
        destination.Write(buffer, n);
        count -= n;
    }
}

int32_t NStream::Compare(NStream& other) {
    // Blocks filled as far as each stream goes, so that the read sizes of the
    // two streams do not matter.
    unsigned char a[4096], b[4096];
    int32_t na;
    do {
        na = ReadFully(a, sizeof a);
        int32_t nb = other.ReadFully(b, sizeof b);
        // Length is tested before content: "b" against "aa" gives 1 - 2 = -1, although its first
        // byte is the greater one.
        if (na != nb)
            return na - nb;
        for (int32_t i = 0; i < na; ++i)
            if (a[i] != b[i])
                return a[i] < b[i] ? -1 : 1;
    } while (na == 4096);
    return 0;
}

namespace {
// Shared by both Printf methods. vsnprintf returns the length the whole output would have had, so
// an output of 10000 bytes must be clamped to the 8191 that were stored. A formatting error gives
// 0.
int32_t FormatInto(char (&buffer)[8192], const char* format, va_list args) {
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0)
        return 0;
    return std::min<int32_t>(n, 8191);
}
} // namespace

void NStream::Printf(const char* format, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, format);
    int32_t n = FormatInto(buffer, format, args);
    va_end(args);
    Write(buffer, n);
}

// An exception from one stream ends the loop, and the streams after it do not get the data.
void NStreamFanOut::Write(const void* data, int32_t count) {
    for (NStream* stream : streams)
        stream->Write(data, count);
}

// Formats once and passes the finished bytes to Write, so the streams all receive the same text
// and the argument list is walked a single time.
void NStreamFanOut::Printf(const char* format, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, format);
    int32_t n = FormatInto(buffer, format, args);
    va_end(args);
    Write(buffer, n);
}

void NStreamFanOut::Flush() {
    for (NStream* stream : streams)
        stream->Flush();
}
