/*
 * Checks the stream defaults and helpers through three kinds of stream: one that overrides
 * nothing, a forward-only one over fixed bytes, and the library's memory stream as a target for
 * writes. ForwardStream leaves line reading, seeking and the rest to NStream, so it is the
 * inherited code that runs. Content turns what a memory stream holds into a string that can be
 * compared. Reading uses a stream up, which is why many checks build a new one.
 */
#include "nlibrary/core/stream.h"

#include "nlibrary/streams/memorystream.h"
#include "test_support.h"

#include <string>

namespace {

// A forward-only stream over fixed bytes: only Read, so every other
// operation shows NStream's default.
class ForwardStream : public NStream {
public:
    explicit ForwardStream(std::string bytes) : m_bytes(std::move(bytes)) {}
    int32_t Read(void* buffer, int32_t count) override {
        // Gives 0 once all bytes are read, the end mark that the loops in NStream wait for.
        int32_t n = std::min<int32_t>(count, static_cast<int32_t>(m_bytes.size() - m_at));
        std::memcpy(buffer, m_bytes.data() + m_at, static_cast<size_t>(n));
        m_at += static_cast<size_t>(n);
        return n;
    }
    // The default Seek needs the position for origins 0 and 2, and the size for origin 2.
    int64_t GetPosition() override { return static_cast<int64_t>(m_at); }
    int64_t GetSize() override { return static_cast<int64_t>(m_bytes.size()); }

private:
    std::string m_bytes;
    // Never passes the size of m_bytes, so the unsigned subtraction in Read cannot wrap.
    size_t m_at = 0;
};

// The length is passed explicitly so that zero bytes survive. The stream keeps its content: later
// checks write more to the same stream and find the old bytes still in front.
std::string Content(NMemoryStream& stream) {
    NSharedBuffer b = stream.TakeBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}

} // namespace

TEST(Stream, UnprovidedServicesThrow) {
    // With no overrides at all, each call below reaches the default. IsOpen is the one that
    // answers instead of throwing.
    class Bare : public NStream {
    } s;
    char b[4];
    EXPECT_NEXCEPTION(s.GetSubstream(), "Service \"return substream\" is not implemented.", 1);
    EXPECT_NEXCEPTION(s.Write(b, 1), "Service \"write to stream\" is not implemented.", 1);
    EXPECT_NEXCEPTION(s.Read(b, 1), "Service \"read from stream\" is not implemented.", 1);
    EXPECT_NEXCEPTION(s.GetPosition(), "Service \"get stream position\" is not implemented.", 1);
    EXPECT_NEXCEPTION(s.Flush(), "Service \"flush stream\" is not implemented.", 1);
    EXPECT_NEXCEPTION(s.IsEnd(), "Service \"end of stream test\" is not implemented.", 1);
    EXPECT_NEXCEPTION(s.Truncate(), "Service \"truncate stream\" is not implemented.", 1);
    EXPECT_NEXCEPTION(s.GetSize(), "Service \"stream size detection\" is not implemented.", 1);
    EXPECT_TRUE(s.IsOpen());
}

TEST(Stream, DefaultReadLine) {
    char buffer[16] = {'x', 'x'};
    ForwardStream none("");
    EXPECT_EQ(none.ReadLine(buffer, 0), 1);
    EXPECT_EQ(buffer[0], 'x'); // size 0: nothing stored
    ForwardStream one("abc");
    EXPECT_EQ(one.ReadLine(buffer, 1), 1);
    EXPECT_STREQ(buffer, "");
    // The carriage return is dropped and the line feed ends the line, leaving "c" unread.
    ForwardStream crlf("ab\r\nc");
    EXPECT_EQ(crlf.ReadLine(buffer, 16), 0);
    EXPECT_STREQ(buffer, "ab");
    ForwardStream tail("abc");
    EXPECT_EQ(tail.ReadLine(buffer, 16), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(tail.ReadLine(buffer, 16), 2);
    EXPECT_STREQ(buffer, "");
    // Size 4 has room for three characters, so the result is 1 and "def" waits for the next call.
    ForwardStream full("abcdef\n");
    EXPECT_EQ(full.ReadLine(buffer, 4), 1);
    EXPECT_STREQ(buffer, "abc");
}

TEST(Stream, ReadLineTextAndReadChar) {
    // Longer than the 255 characters one piece can hold, so the line has to be joined from two.
    std::string longLine(300, 'q');
    ForwardStream s(longLine + "\n\nend");
    NString line;
    EXPECT_TRUE(s.ReadLineText(line));
    EXPECT_EQ(line.Length(), 300);
    // The second line feed follows at once: an empty line still counts as a line.
    EXPECT_TRUE(s.ReadLineText(line));
    EXPECT_EQ(line, U(""));
    EXPECT_TRUE(s.ReadLineText(line));
    EXPECT_EQ(line, U("end"));
    EXPECT_FALSE(s.ReadLineText(line));
    EXPECT_NEXCEPTION(s.ReadLineOrThrow(line), "Could not load a line from stream.", 256);

    // The explicit length is needed because the first byte is zero and would otherwise end the
    // string.
    ForwardStream chars(std::string("\0\r\xE9", 3));
    char16_t ch = 1;
    chars.ReadChar(ch);
    // The byte 0xE9 is negative as a signed value, so widening fills the upper half with ones.
    EXPECT_EQ(ch, 0xFFE9);
    chars.ReadChar(ch);
    EXPECT_EQ(ch, 0);
}

TEST(Stream, ReadAllTextAndHex) {
    // The zero byte turns into a line feed, the carriage return and the byte 1 disappear, and the
    // tab and the real line feed remain.
    ForwardStream s(std::string("a\0b\r\n\x01\t", 7));
    EXPECT_EQ(s.ReadAllText(false), U("a\nb\n\t"));
    ForwardStream h("\x0A\xFF");
    EXPECT_EQ(h.ReadAllHex(false), U("0AFF"));
    NMemoryStream m;
    // Five digits make two bytes, and the last "c" has no partner.
    m.WriteHex(U("41f2c"));
    EXPECT_EQ(Content(m), "A\xF2");
    // "42" is written before "zz" throws, so the byte 0x42 shows up in the next check.
    EXPECT_NEXCEPTION(m.WriteHex(U("42zz")), "Invalid character to be converted to a number.", 0);
    EXPECT_EQ(Content(m), "A\xF2\x42");
}

TEST(Stream, DumpAsCArray) {
    NMemoryStream m;
    m.Write("\x01\xFF", 2);
    EXPECT_EQ(m.DumpAsCArray(NString(), U("d"), 16, true, NString()),
              U("unsigned char d[2] = {\n0x01,0xFF\n};"));
    // The dump seeks to the start itself, so one stream can be dumped repeatedly. One value per
    // line shows that only the last loses its comma.
    EXPECT_EQ(m.DumpAsCArray(U("static"), U("d"), 1, false, U("  ")),
              U("static unsigned char d[2] = {\n  1,\n  255\n};"));
    // However many bytes a line may hold, it takes no more room than the stream has.
    EXPECT_EQ(m.DumpAsCArray(NString(), U("d"), INT32_MAX, true, NString()),
              U("unsigned char d[2] = {\n0x01,0xFF\n};"));
}

TEST(Stream, CompareAndCopy) {
    struct Case {
        std::string a, b;
        // The third case differs in length, 3 - 2 = 1, and is decided without looking at the
        // bytes.
        int32_t result;
    } cases[] = {{"abc", "abc", 0}, {"abc", "abd", -1}, {"abc", "ab", 1}, {"", "", 0}};
    for (const Case& c : cases) {
        // Compare reads both streams to the deciding block, so each case needs a fresh pair.
        ForwardStream a(c.a), b(c.b);
        EXPECT_EQ(a.Compare(b), c.result) << c.a << " " << c.b;
    }
    // Sizes at and around the copy piece, so that the last short read ends the copy.
    for (size_t size : {0u, 4095u, 4096u, 8192u, 8193u}) {
        std::string bytes(size, 'z');
        ForwardStream source(bytes);
        NMemoryStream copy;
        source.CopyTo(copy);
        EXPECT_EQ(copy.GetSize(), static_cast<int64_t>(size));
        ForwardStream again(bytes);
        NMemoryStream all;
        again.CopyAll(all);
        EXPECT_EQ(all.GetSize(), static_cast<int64_t>(size));
    }
    ForwardStream part(std::string(10000, 'y'));
    NMemoryStream some;
    // 5000 is more than one piece of 4096, so the second read must be limited to 904.
    part.CopyN(some, 5000);
    EXPECT_EQ(some.GetSize(), 5000);
}

TEST(Stream, DefaultSeekIsForwardOnly) {
    ForwardStream s("abcdef");
    // The position goes to 2, then 3 by the relative seek, then 4 after reading "d"; one step back
    // from there is refused.
    s.Seek(2, 0);
    EXPECT_EQ(s.GetPosition(), 2);
    s.Seek(1, 1);
    char c;
    s.Read(&c, 1);
    EXPECT_EQ(c, 'd');
    EXPECT_NEXCEPTION(s.Seek(-1, 1), "Service \"backward seek in a stream\" is not implemented.",
                      1);
    // The origin is checked before anything is read, so the position does not change.
    EXPECT_NEXCEPTION(s.Seek(0, 3), "Invalid seek origin.", 2);
    s.Seek(100, 0); // stops quietly at the end
    EXPECT_EQ(s.GetPosition(), 6);
}

TEST(Stream, WritesAndFanOut) {
    NMemoryStream a, b;
    a.WriteZeros(3);
    a.WriteFill(7, 300);
    a.WriteLine(U("é"));
    a.Printf("%d-%s", 5, "x");
    std::string content = Content(a);
    EXPECT_EQ(content.substr(0, 3), std::string(3, '\0'));
    EXPECT_EQ(content.substr(3, 300), std::string(300, '\7'));
    // The text starts after 3 zeros and 300 filled bytes. The accented letter takes two bytes in
    // UTF-8, then come the line feed and the formatted text.
    EXPECT_EQ(content.substr(303), "\xC3\xA9\n5-x");

    NStreamFanOut fan;
    fan.streams.Append(&a);
    fan.streams.Append(&b);
    fan.Printf("%s", "hi");
    fan.Flush();
    EXPECT_EQ(Content(b), "hi");
    // The first stream already held content, so only what follows the old size is compared.
    EXPECT_EQ(Content(a).substr(content.size()), "hi");
}

TEST(Stream, EncodedTextRoundTrips) {
    NMemoryStream source;
    source.Write("ABC", 3);
    // Three bytes make exactly four base64 characters, so no padding appears after the prefix.
    EXPECT_EQ(source.ReadAllBase64(true, true), U("$QUJD"));
    EXPECT_EQ(source.ReadAllHex(true), U("414243"));
    // The three inputs take the three routes: prefixed base64, hexadecimal without the "$", and
    // plain base64.
    for (auto [text, prefixed] :
         {std::pair{U("$QUJD"), true}, std::pair{U("414243"), true}, std::pair{U("QUJD"), false}}) {
        NMemoryStream out;
        out.WriteEncodedText(text, prefixed);
        EXPECT_EQ(Content(out), "ABC") << text.ToUtf8();
    }
    NMemoryStream nothing;
    nothing.WriteEncodedText(NString(), true);
    EXPECT_EQ(nothing.GetSize(), 0);
}

TEST(Stream, WriteRandomAndFillRandom) {
    NMemoryStream m;
    m.WriteRandom(21);
    // 21 is no multiple of 8, so the last round has to write only five of its bytes.
    EXPECT_EQ(m.GetSize(), 21);
    NMemoryStream f;
    f.SetSize(64);
    f.FillRandom();
    std::string bytes = Content(f);
    // Fails if the fill left all 64 bytes the same, as an untouched or constant buffer would be.
    EXPECT_NE(bytes, std::string(64, bytes[0]));
}
