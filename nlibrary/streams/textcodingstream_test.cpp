/*
 * Checks both filter streams against fixed texts and against Python's own encoders. PieceStream
 * stands in for the inner stream: it logs write sizes and cuts reads short, so that digit pairs
 * and base64 groups get split at awkward places. ReadAll drains a filter in pieces of a chosen
 * size, and the reading tests combine both sizes to show that neither changes the decoded bytes.
 */
#include "nlibrary/streams/textcodingstream.h"

#include "nlibrary/streams/memorystream.h"
#include "python_reference.h"
#include "test_support.h"

#include <random>
#include <string>
#include <vector>

namespace {

std::string Content(const NMemoryStream& stream) {
    NSharedBuffer b = stream.TakeBuffer();
    // Built from pointer and size, so that zero bytes do not cut the string short.
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}

// A memory stream that records the size of every write and hands out at most
// `limit` bytes per read, as a socket or a decompressor may.
struct PieceStream : NMemoryStream {
    explicit PieceStream(const std::string& text = std::string(), int32_t limit = 1 << 30)
        : m_limit(limit) {
        // The base class is named so that this first fill stays out of `writes`; a plain Write
        // would record it.
        NMemoryStream::Write(text.data(), static_cast<int32_t>(text.size()));
        // Rewound, since the fill leaves the position behind the text.
        NMemoryStream::Seek(0, 0);
    }
    void Write(const void* data, int32_t count) override {
        writes.push_back(count);
        NMemoryStream::Write(data, count);
    }
    int32_t Read(void* buffer, int32_t count) override {
        return NMemoryStream::Read(buffer, std::min(count, m_limit));
    }
    std::vector<int32_t> writes;
    int32_t m_limit;
};

// Reads the whole stream in pieces of `piece` bytes.
std::string ReadAll(NStream& stream, int32_t piece) {
    std::string out;
    std::vector<char> buffer(static_cast<size_t>(piece));
    for (;;) {
        int32_t n = stream.Read(buffer.data(), piece);
        if (n == 0)
            break;
        out.append(buffer.data(), static_cast<size_t>(n));
    }
    return out;
}

std::string RandomBytes(size_t n, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on
    // every run and a failure can be repeated.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

std::string PythonEncode(const std::string& bytes, const char* function) {
    // The bytes travel as hexadecimal digits because a command-line argument cannot carry a zero
    // byte.
    std::string hex;
    // Unsigned, so that the shift gives an index from 0 to 15; a negative char would index before
    // the table.
    for (unsigned char c : bytes) {
        const char* d = "0123456789abcdef";
        hex += d[c >> 4];
        hex += d[c & 15];
    }
    // The function name is pasted into the script; the tests pass "b64encode" for one unbroken
    // line and "encodebytes" for wrapped lines.
    return RunPython(std::string("import base64, binascii, sys\n"
                                 "sys.stdout.write(base64.") +
                         function + "(binascii.unhexlify(sys.argv[1])).decode())",
                     {hex});
}

} // namespace

TEST(HexTextStream, WritesUpperCaseDigitsInPiecesOf256) {
    PieceStream inner;
    NHexTextStream hex(&inner);
    std::string bytes;
    // From i = 37 the product passes 255 (259 becomes 3), which the script below matches with %
    // 256.
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>(i * 7);
    hex.Write(bytes.data(), 300);
    // 300 bytes are cut into 128, 128 and 44, and each gives two digits.
    EXPECT_EQ(inner.writes, (std::vector<int32_t>{256, 256, 88}));
    std::string text = Content(inner);
    // The first four bytes are 0, 7, 14 and 21.
    EXPECT_EQ(text.substr(0, 8), "00070E15");
    EXPECT_EQ(text, RunPython("import sys\nsys.stdout.write(bytes((i * 7) % 256 for i in "
                              "range(300)).hex().upper())"));
    // The inner stream holds 600 characters and stands at their end; both figures are halved.
    EXPECT_EQ(hex.GetSize(), 300);
    EXPECT_EQ(hex.GetPosition(), 300);
}

TEST(HexTextStream, ReadsPairsInEitherCase) {
    struct Case {
        std::string text;
        int32_t piece;
        std::string bytes;
    } cases[] = {
        {"00abFF7f", 100, std::string("\x00\xAB\xFF\x7F", 4)},
        {"00ABF", 100, std::string("\x00\xAB", 2)}, // an odd last digit is dropped
        {"", 10, ""},
    };
    for (const Case& c : cases) {
        PieceStream inner(c.text);
        NHexTextStream hex(&inner);
        EXPECT_EQ(ReadAll(hex, c.piece), c.bytes) << c.text;
        // The dropped odd digit has been consumed too, so the stream is at its end.
        EXPECT_TRUE(hex.IsEnd());
    }
}

TEST(HexTextStream, ShortInnerReadsKeepPairsTogether) {
    std::string bytes = RandomBytes(1000, 1);
    PieceStream encoded;
    NHexTextStream writer(&encoded);
    writer.Write(bytes.data(), 1000);
    // Limits 1, 3 and 255 split pairs of digits; 257 is above the 256 characters asked for at once
    // and cuts nothing.
    for (int32_t limit : {1, 3, 255, 257}) {
        PieceStream inner(Content(encoded), limit);
        NHexTextStream hex(&inner);
        // 333 bytes take pieces of 128, 128 and 77, so the last piece of a call is a partial one.
        EXPECT_EQ(ReadAll(hex, 333), bytes) << limit;
    }
}

TEST(HexTextStream, BadDigitsAndSeeking) {
    PieceStream inner("41G2");
    NHexTextStream hex(&inner);
    char b[4];
    // "41" is a good pair; the G in the second pair throws.
    EXPECT_NEXCEPTION(hex.Read(b, 4), "Invalid character to be converted to a number.", 0);
    hex.Seek(1, 0);
    EXPECT_EQ(inner.GetPosition(), 2);
    // Two characters back from the end at 4 leave the inner stream at 2, which is byte 1.
    hex.Seek(-1, 2);
    EXPECT_EQ(inner.GetPosition(), 2);
    EXPECT_EQ(hex.GetPosition(), 1);
    NHexTextStream none(nullptr);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_NEXCEPTION(none.Read(b, 1), "Text stream is not initialized.", 258);
}

TEST(Base64TextStream, HoldsAnIncompleteGroupUntilFinishWrite) {
    PieceStream inner;
    NBase64TextStream b64(&inner);
    b64.Write("\x01\x02\x03\x04", 4);
    // Three of the four bytes make a whole group; the fourth is held, and Flush does not release
    // it.
    EXPECT_EQ(Content(inner), "AQID");
    b64.Flush();
    EXPECT_EQ(Content(inner), "AQID");
    b64.FinishWrite();
    EXPECT_EQ(Content(inner), "AQIDBA==");
    b64.FinishWrite();
    EXPECT_EQ(Content(inner), "AQIDBA==");
    // The position counts the 4 bytes handed in, not the 8 characters written.
    EXPECT_EQ(b64.GetPosition(), 4);
}

TEST(Base64TextStream, WritesMatchPython) {
    // The lengths leave every remainder modulo 3, so the tail is tested with no, one and two
    // filling characters. With 0 nothing is written.
    for (size_t n : {0, 1, 2, 3, 191, 192, 193, 1000}) {
        std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
        PieceStream inner;
        NBase64TextStream b64(&inner);
        // Uneven pieces, so that groups of three straddle the writes.
        for (size_t at = 0; at < n;) {
            // The pieces grow as 1, 2, 4, 8 and so on, and the remainder keeps them at 101 bytes
            // or fewer.
            size_t piece = std::min<size_t>(n - at, 1 + at % 101);
            b64.Write(bytes.data() + at, static_cast<int32_t>(piece));
            at += piece;
        }
        b64.FinishWrite();
        EXPECT_EQ(Content(inner), PythonEncode(bytes, "b64encode")) << n;
        for (int32_t w : inner.writes)
            EXPECT_LE(w, 256);
    }
}

TEST(Base64TextStream, ReadHoldsDecodedBytes) {
    PieceStream inner("AQID");
    NBase64TextStream b64(&inner);
    uint8_t b = 0;
    // The first read decodes the whole group and holds two bytes, so the end is reported only once
    // the third is out.
    for (uint8_t expected : {1, 2, 3}) {
        ASSERT_EQ(b64.Read(&b, 1), 1);
        EXPECT_EQ(b, expected);
        EXPECT_EQ(b64.IsEnd(), expected == 3);
    }
    // A read at the end gives 0 and leaves the position at 3.
    EXPECT_EQ(b64.Read(&b, 1), 0);
    EXPECT_EQ(b64.GetPosition(), 3);
    EXPECT_EQ(b64.GetSize(), 3);
    EXPECT_NEXCEPTION(b64.Seek(0, 0), "Service \"seek\" is not implemented.", 1);
}

TEST(Base64TextStream, ReadsWrappedAndPiecewiseText) {
    std::string bytes = RandomBytes(2000, 7);
    // 76-character lines with line feeds, as MIME writes them.
    std::string wrapped = PythonEncode(bytes, "encodebytes");
    std::string plain = PythonEncode(bytes, "b64encode");
    for (const std::string* text : {&plain, &wrapped})
        for (int32_t limit : {1, 5, 77, 1 << 30})
            for (int32_t piece : {1, 2, 4, 100, 4096}) {
                PieceStream inner(*text, limit);
                NBase64TextStream b64(&inner);
                EXPECT_EQ(ReadAll(b64, piece), bytes) << limit << " " << piece;
            }
}

TEST(Base64TextStream, EndsOfText) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QUJDRA", "ABCD"}, // a last group without "=" gives what it holds
        {"QUJDRA==", "ABCD"},
        {"QUJDR", "ABC"}, // a lone last character holds no byte
        {"QU JD", ""},    // a blank ends the text; its incomplete group is lost
        {"QUJD\nRA==\n", "ABCD"},
        // "=" and any stopping character end the whole text, not one piece of it.
        {"QUJD=QUJD", "ABC"},
        {"QUI=QUJD", "AB"},
        {"QUJD\r\nREVG\r\n", "ABC"},
        {"QUJDRE*VG", "ABC"},
    };
    // With limit 1 a stopping character arrives in a read of its own, and with piece 1 more reads
    // follow it. Without a lasting end mark, the second group of "QUJD=QUJD" would then be
    // decoded.
    for (const Case& c : cases)
        for (int32_t limit : {1, 3, 1 << 30})
            for (int32_t piece : {1, 2, 64}) {
                PieceStream inner(c.text, limit);
                NBase64TextStream b64(&inner);
                EXPECT_EQ(ReadAll(b64, piece), c.bytes) << c.text << " " << limit << " " << piece;
                EXPECT_TRUE(b64.IsEnd());
            }
}
