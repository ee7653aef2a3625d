/*
 * Converts text to bytes and back for ASCII, UTF-8, UTF-16 and the code pages, either as whole
 * blocks or line by line through a buffer in front of a stream. Line readers get their bytes from
 * Fill and collect characters in a LineCollector. Writers gather bytes in the caller's buffer and
 * pass it to the stream when room runs out, so the last bytes stay there until something flushes
 * them. FindCodec chooses a codec by name and fills the table of code page names on first need,
 * and ResetCodecs empties that table again.
 */
#include "nlibrary/core/codec.h"

#include "nlibrary/core/codepage.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/stream.h"
#include "nlibrary/core/utf8.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Characters of a line gathered in runs of 64 and appended a run at a time.
class LineCollector {
public:
    // Keeps a reference, so the line must outlive the collector. There is no flush on destruction:
    // whoever adds characters must call Flush before the line is used, or up to 63 of them are
    // missing.
    explicit LineCollector(NString& line) : m_line(line) {}
    void Add(char16_t c) {
        m_run[m_n++] = c;
        // Flushing as soon as the run is full keeps m_n below 64 between calls, so the store above
        // stays inside the array.
        if (m_n == 64)
            Flush();
    }
    void Flush() {
        m_line.AppendChars(m_run, m_n);
        m_n = 0;
    }

private:
    NString& m_line;
    char16_t m_run[64];
    int32_t m_n = 0;
};

// Makes at least `need` unread bytes available from buffer.index on: the
// remaining bytes move to the front and the stream is read into the rest
// until the need is met. A stream may give fewer bytes than asked at any
// read, so only a read of 0 bytes or fewer is the end of the data (false).
bool Fill(NTextReadBuffer& buffer, int32_t need) {
    // With capacity 8, index 7, count 8 and a need of 2, one byte remains. It moves to the front,
    // index becomes 0 and count 1, and the stream is asked for up to 7 more.
    int32_t remaining = buffer.count - buffer.index;
    if (remaining >= need)
        return true;
    if (remaining < 0)
        remaining = 0;
    // The two ranges can overlap, which memmove allows and memcpy does not.
    if (remaining > 0 && buffer.index > 0)
        std::memmove(buffer.data, buffer.data + buffer.index, static_cast<size_t>(remaining));
    // Index and count are updated before any read, so bytes that remain are still in the buffer
    // when the stream ends or throws.
    buffer.index = 0;
    buffer.count = remaining;
    if (!buffer.stream)
        return false;
    while (buffer.count < need) {
        // A need above the capacity cannot be met and ends here with false once the buffer is
        // full.
        int32_t room = buffer.capacity - buffer.count;
        if (room <= 0)
            return false;
        int32_t got = buffer.stream->Read(buffer.data + buffer.count, room);
        if (got <= 0)
            return false;
        buffer.count += got;
    }
    return true;
}

// One line through a per-byte rule: decode(byte, out) stores 0-2 characters
// and returns their count, or -1 for a byte that ends the line.
template <typename Decode>
bool ReadByteLine(NTextReadBuffer& buffer, NString& line, Decode decode) {
    // The result is true for a line that was ended, even an empty one, and for unended text at the
    // end of the data. "a\n" therefore gives "a" and then false, without an extra empty line.
    line.Clear();
    LineCollector out(line);
    while (Fill(buffer, 1)) {
        char16_t chars[2];
        int n = decode(buffer.data[buffer.index++], chars);
        if (n < 0) {
            out.Flush();
            return true;
        }
        for (int i = 0; i < n; ++i) {
            char16_t c = chars[i];
            // Carriage returns are dropped wherever they stand, so "\r\n" ends one line and "a\rb"
            // reads as "ab".
            if (c == 13)
                continue;
            // The decoded character is tested, not the byte, so a code page decides which byte is
            // its line feed.
            if (c == 0 || c == 10) {
                out.Flush();
                return true;
            }
            out.Add(c);
        }
    }
    out.Flush();
    return !line.IsEmpty();
}

// Writes the waiting bytes to the stream and empties the buffer.
void FlushBuffer(NTextBuffer& buffer) {
    if (buffer.count >= 1) {
        buffer.stream->Write(buffer.data, buffer.count);
        buffer.count = 0;
    }
}

// Places bytes one by one as the contract says (the buffer is written out
// before a byte goes into a full one), in whole runs.
void PutBytes(NTextBuffer& buffer, const uint8_t* bytes, int32_t n) {
    // With capacity 4, 3 bytes waiting and 6 to place, 1 byte fills the buffer, 4 more fill it
    // again after a write, and the last one waits after a second write. A buffer that is exactly
    // full at the end is not written yet.
    while (n > 0) {
        if (buffer.count >= buffer.capacity) {
            FlushBuffer(buffer);
            if (buffer.capacity < 1) {
                buffer.stream->Write(bytes, n); // no buffer to gather in
                return;
            }
        }
        int32_t k = std::min(n, buffer.capacity - buffer.count);
        std::memcpy(buffer.data + buffer.count, bytes, static_cast<size_t>(k));
        buffer.count += k;
        bytes += k;
        n -= k;
    }
}

// A text of n characters, character i given by at(i).
template <typename At> NString BuildText(int32_t n, At at) {
    NString text;
    if (n <= 0)
        return text;
    text.Reserve(n + 1);
    char16_t run[256];
    // Characters are appended in runs of at most 256, so a text of 600 takes runs of 256, 256 and
    // 88.
    for (int32_t i = 0; i < n;) {
        int32_t k = std::min<int32_t>(256, n - i);
        for (int32_t j = 0; j < k; ++j)
            run[j] = at(i + j);
        text.AppendChars(run, k);
        i += k;
    }
    return text;
}

// These have no state that changes with use, so one object of each serves every caller of
// FindCodec.
const NAsciiCodec g_ascii;
const NUtf8Codec g_utf8;
const NUtf16Codec g_utf16;

} // namespace

// --- NCodec -----------------------------------------------------------------------------------

NString NCodec::DecodeBlock(const NSharedBuffer& block) const {
    return Decode(block.GetData(), block.GetSize());
}

NSharedBuffer NCodec::EncodeBlock(const NString& text, bool addNul) const {
    NSharedBuffer result;
    NByteBlock& block = result.GetWritableBlock();
    // The block first gets the largest size the text may need, because Encode writes without
    // checking for room. It is then cut to the count of bytes really written.
    block.Resize(MaxEncodedSize(text.Length(), addNul));
    block.Resize(Encode(text, addNul, block.data));
    return result;
}

void NCodec::ReadHeader(NStream&) const {}

void NCodec::WriteHeader(NStream&) const {}

void NCodec::WriteLine(NTextBuffer& buffer, const NString& text) const {
    WriteText(buffer, text);
    // The line feed goes through the codec as well, so UTF-16 writes it as the two bytes 0A 00.
    WriteText(buffer, "\n"_ns);
}

bool NCodec::DefaultReadLine(NTextReadBuffer& buffer, NString& line) const {
    line.Clear();
    // The raw bytes of a line are gathered and decoded together, so a character of several bytes
    // stays whole across refills. This suits encodings in which the bytes 0, 10 and 13 do not
    // occur inside other characters, which rules out UTF-16.
    NArray<uint8_t> bytes;
    // Stays true when the data runs out before a line end. That is what tells an empty line from
    // the end of the data.
    bool ended = true;
    while (Fill(buffer, 1)) {
        uint8_t b = buffer.data[buffer.index++];
        if (b == 13)
            continue;
        if (b == 10 || b == 0) {
            ended = false;
            break;
        }
        bytes.Append(b);
    }
    if (!bytes.IsEmpty())
        line = Decode(bytes.Data(), bytes.Count());
    return !(ended && line.IsEmpty());
}

void NCodec::DefaultWriteText(NTextBuffer& buffer, const NString& text) const {
    std::unique_ptr<uint8_t[]> bytes(
        new uint8_t[static_cast<size_t>(MaxEncodedSize(text.Length(), false))]);
    int32_t n = Encode(text, false, bytes.get());
    // The encoded text goes to the stream past the buffer, so the bytes already waiting must be
    // written first to keep the order.
    FlushBuffer(buffer);
    if (n > 0)
        buffer.stream->Write(bytes.get(), n);
}

// --- "ascii" ----------------------------------------------------------------------------------

NString NAsciiCodec::GetName() const {
    return "ascii"_ns;
}

NString NAsciiCodec::Decode(const void* data, int32_t size) const {
    const char* bytes = static_cast<const char*>(data);
    int32_t n = 0;
    // Text ends at the first zero byte or at size, whichever comes first, so a terminator in the
    // data is not part of the text.
    while (n < size && bytes[n] != 0)
        ++n;
    NString text;
    text.AppendChars(bytes, n);
    return text;
}

int32_t NAsciiCodec::MaxEncodedSize(int32_t length, bool addNul) const {
    return length + (addNul ? 1 : 0);
}

int32_t NAsciiCodec::Encode(const NString& text, bool addNul, uint8_t* out) const {
    return text.CopyTo(reinterpret_cast<char*>(out), addNul);
}

bool NAsciiCodec::ReadLine(NTextReadBuffer& buffer, NString& line) const {
    return ReadByteLine(buffer, line, [](uint8_t b, char16_t* out) {
        // A zero byte ends the line through -1. A line feed is passed on and recognised in
        // ReadByteLine.
        if (b == 0)
            return -1;
        out[0] = NString::Widen(static_cast<char>(b));
        return 1;
    });
}

void NAsciiCodec::WriteText(NTextBuffer& buffer, const NString& text) const {
    // A text held as literal bytes already has its 8-bit form and is copied unchanged. Other texts
    // are narrowed below: U+00E9 and U+FFE9 both give the byte E9, while U+0141 gives "?".
    if (const char* literal = text.LiteralData()) {
        PutBytes(buffer, reinterpret_cast<const uint8_t*>(literal), text.Length());
        return;
    }
    const char16_t* chars = text.WideData();
    uint8_t run[256];
    for (int32_t i = 0; i < text.Length();) {
        int32_t n = std::min<int32_t>(256, text.Length() - i);
        for (int32_t k = 0; k < n; ++k) {
            char16_t c = chars[i + k];
            // U+0000-U+00FF and the widened bytes U+FF80-U+FFFF have an 8-bit form;
            // anything else would come out as an unrelated byte.
            run[k] = c <= 0xFF || c >= 0xFF80 ? static_cast<uint8_t>(c) : '?';
        }
        PutBytes(buffer, run, n);
        i += n;
    }
}

// --- UTF-8 ------------------------------------------------------------------------------------

NString NUtf8Codec::GetName() const {
    return "utf8"_ns;
}

NString NUtf8Codec::Decode(const void* data, int32_t size) const {
    if (size <= 0)
        return NString();
    return NString::FromUtf8(static_cast<const char*>(data), static_cast<size_t>(size));
}

int32_t NUtf8Codec::MaxEncodedSize(int32_t length, bool) const {
    // A UTF-16 unit needs at most 3 bytes, and a surrogate pair needs 4 for its two units. The
    // byte for the terminator is counted whether or not it is asked for, so 10 characters give 31.
    return 3 * length + 1;
}

namespace {
// Encodes the text in runs of 512 characters (a literal's bytes widen as signed
// values), handing each run's bytes to sink(bytes, count).
template <typename Sink> void EncodeUtf8Runs(const NString& text, Sink sink) {
    char16_t wide[512];
    unsigned char bytes[3 * 512];
    // Handed to every call, so that what the encoder keeps at the end of one run, such as the
    // first half of a surrogate pair, reaches the next run.
    uint32_t pending = 0;
    for (int32_t i = 0; i < text.Length();) {
        int32_t k = std::min<int32_t>(512, text.Length() - i);
        const char16_t* chars = text.WideData();
        if (chars) {
            chars += i;
        } else {
            for (int32_t j = 0; j < k; ++j)
                wide[j] = text.CharAt(i + j);
            chars = wide;
        }
        size_t n = NUtf8Encode(chars, static_cast<size_t>(k), bytes, &pending);
        sink(bytes, static_cast<int32_t>(n));
        i += k;
    }
}
} // namespace

int32_t NUtf8Codec::Encode(const NString& text, bool addNul, uint8_t* out) const {
    int32_t n = 0;
    EncodeUtf8Runs(text, [&](const unsigned char* bytes, int32_t count) {
        std::memcpy(out + n, bytes, static_cast<size_t>(count));
        n += count;
    });
    if (addNul)
        out[n++] = 0;
    return n;
}

bool NUtf8Codec::ReadLine(NTextReadBuffer& buffer, NString& line) const {
    // A new decoder for each line, so a sequence left unfinished at the end of one line does not
    // affect the next.
    NUtf8Decoder decoder;
    return ReadByteLine(buffer, line, [&decoder](uint8_t b, char16_t* out) {
        int n = decoder.Push(b, out);
        // The end is signalled by a stored 0 and not by -1, because -1 would make ReadByteLine
        // ignore the characters already placed in out.
        if (decoder.ended) {
            decoder.ended = false;
            out[n++] = 0; // ends the line, after the U+FFFD of a sequence it broke
        }
        return n;
    });
}

void NUtf8Codec::WriteText(NTextBuffer& buffer, const NString& text) const {
    EncodeUtf8Runs(text, [&buffer](const unsigned char* bytes, int32_t count) {
        PutBytes(buffer, bytes, count);
    });
}

// --- UTF-16 -----------------------------------------------------------------------------------

NString NUtf16Codec::GetName() const {
    return "utf16"_ns;
}

NString NUtf16Codec::Decode(const void* data, int32_t size) const {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // An odd last byte is ignored: 5 bytes hold 2 units. Units are put together from single bytes,
    // so neither the alignment of the data nor the machine's byte order matters.
    int32_t units = size / 2;
    int32_t n = 0;
    while (n < units && (bytes[2 * n] | bytes[2 * n + 1]) != 0)
        ++n;
    return BuildText(n, [bytes](int32_t i) {
        return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    });
}

int32_t NUtf16Codec::MaxEncodedSize(int32_t length, bool addNul) const {
    return 2 * (length + (addNul ? 1 : 0));
}

int32_t NUtf16Codec::Encode(const NString& text, bool addNul, uint8_t* out) const {
    int32_t n = 0;
    // Units are written low byte first, and surrogates are copied as they are, so the size is
    // exactly two bytes per unit.
    for (int32_t i = 0; i < text.Length(); ++i) {
        char16_t c = text.CharAt(i);
        out[n++] = static_cast<uint8_t>(c & 0xFF);
        out[n++] = static_cast<uint8_t>(c >> 8);
    }
    if (addNul) {
        out[n++] = 0;
        out[n++] = 0;
    }
    return n;
}

void NUtf16Codec::ReadHeader(NStream& stream) const {
    // The stream must start with the byte order mark FF FE, the little-endian form that
    // WriteHeader writes. Both bytes are consumed even when they do not match.
    uint8_t first = 0, second = 0;
    if (stream.Read(&first, 1) != 1)
        NStream::ThrowReadError();
    if (stream.Read(&second, 1) != 1)
        NStream::ThrowReadError();
    if (first != 0xFF || second != 0xFE)
        throw NException("Invalid UTF8 header."_ns, 0);
}

void NUtf16Codec::WriteHeader(NStream& stream) const {
    uint8_t first = 0xFF, second = 0xFE;
    stream.Write(&first, 1);
    stream.Write(&second, 1);
}

bool NUtf16Codec::ReadLine(NTextReadBuffer& buffer, NString& line) const {
    line.Clear();
    LineCollector out(line);
    // Asking for two bytes keeps a unit whole when it straddles a refill. The buffer needs a
    // capacity of at least 2, and a single byte left at the end of the data adds no character.
    while (Fill(buffer, 2)) {
        char16_t c =
            static_cast<char16_t>(buffer.data[buffer.index] | (buffer.data[buffer.index + 1] << 8));
        buffer.index += 2;
        if (c == 13)
            continue;
        if (c == 0 || c == 10) {
            out.Flush();
            return true;
        }
        out.Add(c);
    }
    out.Flush();
    return !line.IsEmpty();
}

void NUtf16Codec::WriteText(NTextBuffer& buffer, const NString& text) const {
    for (int32_t i = 0; i < text.Length(); ++i) {
        char16_t c = text.CharAt(i);
        // A unit is not split between two writes: with capacity 5 and 4 bytes waiting, the buffer
        // is written out although one byte is free.
        if (buffer.capacity - buffer.count < 2)
            FlushBuffer(buffer);
        uint8_t unit[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
        if (buffer.capacity < 2) {
            buffer.stream->Write(unit, 2);
            continue;
        }
        buffer.data[buffer.count++] = unit[0];
        buffer.data[buffer.count++] = unit[1];
    }
}

// --- Code pages -------------------------------------------------------------------------------

NString NCodePageCodec::GetName() const {
    // The page is set when FindCodec fills its table. Before that the name is empty, and the
    // methods below, which use the page without a check, must not be called.
    if (!page || !page->Names()[0])
        return NString();
    return NString::Literal(page->Names()[0]);
}

NString NCodePageCodec::Decode(const void* data, int32_t size) const {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int32_t n = 0;
    while (n < size && bytes[n] != 0)
        ++n;
    const NCodePage* record = page;
    return BuildText(n, [bytes, record](int32_t i) { return record->Decode(bytes[i]); });
}

int32_t NCodePageCodec::MaxEncodedSize(int32_t length, bool addNul) const {
    return length + (addNul ? 1 : 0);
}

int32_t NCodePageCodec::Encode(const NString& text, bool addNul, uint8_t* out) const {
    // Needed before each encoding, because ResetCodecs clears the map from characters to bytes.
    page->BuildReverseMap();
    int32_t n = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        int b = page->Encode(text.CharAt(i));
        // Characters without a byte in the page are left out, not replaced, so the result can be
        // shorter than the text.
        if (b >= 0)
            out[n++] = static_cast<uint8_t>(b);
    }
    if (addNul)
        out[n++] = 0;
    return n;
}

bool NCodePageCodec::ReadLine(NTextReadBuffer& buffer, NString& line) const {
    const NCodePage* record = page;
    return ReadByteLine(buffer, line, [record](uint8_t b, char16_t* out) {
        if (b == 0)
            return -1;
        out[0] = record->Decode(b);
        return 1;
    });
}

void NCodePageCodec::WriteText(NTextBuffer& buffer, const NString& text) const {
    page->BuildReverseMap();
    uint8_t run[256];
    int32_t n = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        int b = page->Encode(text.CharAt(i));
        if (b < 0)
            continue;
        run[n++] = static_cast<uint8_t>(b);
        if (n == 256) {
            PutBytes(buffer, run, n);
            n = 0;
        }
    }
    // Places the rest of the last run. PutBytes does nothing when that is empty.
    PutBytes(buffer, run, n);
}

// --- The registry -----------------------------------------------------------------------------

NCodec* FindCodec(const NString& name) {
    // An empty name means ASCII. The cast only fits the return type: the object itself is const,
    // so callers must not modify it.
    if (name.IsEmpty())
        return const_cast<NAsciiCodec*>(&g_ascii);
    if (NString::CompareNoCase(name, "utf8"_ns) == 0 ||
        NString::CompareNoCase(name, "utf-8"_ns) == 0)
        return const_cast<NUtf8Codec*>(&g_utf8);
    if (NString::CompareNoCase(name, "utf16"_ns) == 0 ||
        NString::CompareNoCase(name, "utf-16"_ns) == 0)
        return const_cast<NUtf16Codec*>(&g_utf16);
    // Without the code pages just the names above are known, and any other name ends in the
    // exception below.
    if (NCodePagesAlive) {
        NLibraryGlobals& globals = NGlobals();
        NCodecCache& cache = globals.codecCache;
        // Held during both filling and lookup, so two threads cannot fill the table at once or
        // search it half filled. The returned pointer stays valid after the release because it
        // points to a codec in the globals, not into the table.
        std::lock_guard<std::mutex> guard(cache.lock);
        if (!cache.filled) {
            for (int i = 0; i < kCodePageCount; ++i) {
                NCodePageCodec& codec = globals.codePageCodecs.codecs[i];
                codec.page = globals.codePages.pages[i];
                // A page has at most 7 names, and a shorter list ends with a null pointer. All
                // names of a page lead to the same codec.
                for (const char* const* alias = codec.page->Names();
                     alias < codec.page->Names() + 7 && *alias; ++alias)
                    cache.set.Insert(NCodecEntry<NCodec>{NString::Literal(*alias), &codec});
            }
            cache.filled = true;
        }
        if (NCodecEntry<NCodec>* entry = cache.set.Lookup(name))
            if (entry->value)
                return entry->value;
    }
    throw NException(NFormat("No codec found for encoding {0}."_ns).Arg(name).GetText(), 0);
}

void ResetCodecs() {
    if (!NCodePagesAlive)
        return;
    NLibraryGlobals& globals = NGlobals();
    {
        // The lock covers emptying the table and clearing the flag together, so a lookup cannot
        // find an empty table marked as filled. The next lookup of a code page name fills it
        // again.
        std::lock_guard<std::mutex> guard(globals.codecCache.lock);
        NSortedHashSet<NCodecEntry<NCodec>>& set = globals.codecCache.set;
        set.count = 0;
        for (auto& bucket : set.buckets)
            bucket.Clear(false, true);
        globals.codecCache.filled = false;
    }
    // The codecs keep their pages, so pointers handed out earlier still work, and their next
    // encoding calls BuildReverseMap again.
    for (NCodePage* page : globals.codePages.pages)
        page->ClearReverseMap();
}
