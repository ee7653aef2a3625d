/*
 * Checks the buffering stream through a toy transform simple enough to work out stored bytes by
 * hand. Encode writes plain text in uneven pieces through a ToyStream into a memory stream and
 * finishes it; Decode reads stored bytes back in a chosen piece size until a read comes up short.
 * The tests compare stored bytes with computed ones or run the two helpers back to back.
 */
#include "nlibrary/streams/bufferingstream.h"

#include "nlibrary/streams/memorystream.h"
#include "test_support.h"

#include <random>

namespace {

// A toy block transform: each byte plus its index plus 1; an output block
// wider than the input carries the input bytes, then 0xEE padding.
class ToyStream : public NBufferingStream {
public:
    ToyStream(NStream* inner, int32_t in, int32_t out, bool cbc) : NBufferingStream(inner, true) {
        // The base owns the mode. It is set before the sizes, and SetBlockSizes then passes them
        // on to it.
        if (cbc)
            SetBlockMode(new NCbcBlockMode);
        SetBlockSizes(in, out);
        m_in = in;
        m_out = out;
    }
    void EncryptBlock(const uint8_t* input, uint8_t* output) override {
        // The index offset makes a byte's place in its block visible: 'a' (0x61) is stored as 0x62
        // at index 0 and as 0x68 at index 6. With sizes 4 and 8, bytes 4 to 7 are padding, which
        // DecryptBlock leaves unread.
        for (int32_t i = 0; i < m_out; ++i)
            output[i] = i < m_in ? static_cast<uint8_t>(input[i] + i + 1) : 0xEE;
    }
    void DecryptBlock(const uint8_t* output, uint8_t* input) override {
        for (int32_t i = 0; i < m_in; ++i)
            input[i] = static_cast<uint8_t>(output[i] - i - 1);
    }

private:
    int32_t m_in, m_out;
};

// Gives at most 3 bytes a read, as a decompressor or a socket may.
class TrickleStream : public NStream {
public:
    explicit TrickleStream(NMemoryStream* inner) : m_inner(inner) {}
    int32_t Read(void* buffer, int32_t count) override {
        // An 8-byte block needs at least three of these reads, so a decoder that took one short
        // read for the end would lose data.
        return m_inner->Read(buffer, std::min(count, 3));
    }

private:
    NMemoryStream* m_inner;
};

std::string Bytes(const NMemoryStream& m) {
    NSharedBuffer b = m.TakeBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}

std::string Encode(const std::string& plain, bool cbc, int32_t in = 8, int32_t out = 8) {
    NMemoryStream m;
    ToyStream s(&m, in, out, cbc);
    // Uneven pieces across the block edges.
    for (size_t at = 0; at < plain.size();) {
        // Pieces start at 0, 1, 3, 7 and 10, so the one from 7 to 9 already spans the edge at 8.
        const size_t n = std::min<size_t>(plain.size() - at, 1 + at % 5);
        s.Write(plain.data() + at, static_cast<int32_t>(n));
        at += n;
    }
    s.Finish();
    return Bytes(m);
}

std::string Decode(const std::string& stored, bool cbc, int32_t piece, int32_t in = 8,
                   int32_t out = 8, bool trickle = false) {
    NMemoryStream m;
    m.Write(stored.data(), static_cast<int32_t>(stored.size()));
    m.Seek(0, 0);
    TrickleStream t(&m);
    ToyStream s(trickle ? static_cast<NStream*>(&t) : &m, in, out, cbc);
    std::string plain;
    std::string buffer(static_cast<size_t>(piece), '\0');
    for (;;) {
        const int32_t n = s.Read(buffer.data(), piece);
        plain.append(buffer.data(), static_cast<size_t>(n));
        if (n < piece)
            break;
    }
    return plain;
}

std::string Sample(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

TEST(BufferingStream, DefaultModeZeroFillsAndEnciphersTheLastBlock) {
    const std::string plain = Sample(20);
    const std::string stored = Encode(plain, false);
    // 20 bytes are two full blocks and 4 left over, filled up to 8; the four zeros are stored as 5
    // to 8.
    ASSERT_EQ(stored.size(), 24u);
    std::string last = plain.substr(16) + std::string(4, '\0');
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(static_cast<uint8_t>(stored[16 + i]), static_cast<uint8_t>(last[i] + i + 1));
    // Read back, the zero fill comes with the data.
    EXPECT_EQ(Decode(stored, false, 100), plain + std::string(4, '\0'));
}

TEST(BufferingStream, CbcChainsAndMasksThePartialLastBlock) {
    const std::string plain = Sample(20);
    const std::string stored = Encode(plain, true);
    ASSERT_EQ(stored.size(), 20u);
    // C1 = E(P1), C2 = E(P2 xor C1), tail = P3 xor the first bytes of P2.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(static_cast<uint8_t>(stored[i]), static_cast<uint8_t>(plain[i] + i + 1));
        // With plain[8] = 'i' (0x69) and stored[0] = 0x62, the xor gives 0x0B and the stored byte
        // is 0x0C.
        EXPECT_EQ(static_cast<uint8_t>(stored[8 + i]),
                  static_cast<uint8_t>((plain[8 + i] ^ stored[i]) + i + 1));
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(stored[16 + i], static_cast<char>(plain[16 + i] ^ plain[8 + i]));
}

TEST(BufferingStream, CbcStreamShorterThanABlockIsStoredAsItStands) {
    const std::string stored = Encode("hello", true);
    EXPECT_EQ(stored, "hello");
    EXPECT_EQ(Decode(stored, true, 100), "hello");
}

TEST(BufferingStream, IdenticalBlocksDifferOnlyUnderCbc) {
    const std::string plain(16, 'x');
    const std::string ecb = Encode(plain, false);
    const std::string cbc = Encode(plain, true);
    // 'x' is 0x78, so both blocks begin with 0x79 here; chained, the second begins with (0x78 ^
    // 0x79) + 1 = 0x02.
    EXPECT_EQ(ecb.substr(0, 8), ecb.substr(8, 8));
    EXPECT_NE(cbc.substr(0, 8), cbc.substr(8, 8));
}

TEST(BufferingStream, RoundTripsInAnyPieceSize) {
    struct Case {
        size_t size;
        int32_t in, out;
    };
    // 77 leaves a tail of 5 in blocks of 8 and of 1 in blocks of 4; 300 leaves 12 in blocks of 16.
    // The last two cases store more bytes per full block than they take in.
    const Case cases[] = {{0, 8, 8}, {1, 8, 8}, {8, 8, 8}, {77, 8, 8}, {77, 4, 8}, {300, 16, 24}};
    for (const Case& c : cases) {
        const std::string plain = Sample(c.size);
        const std::string stored = Encode(plain, true, c.in, c.out);
        for (int32_t piece : {1, 3, 8, 1000}) {
            SCOPED_TRACE(std::to_string(c.size) + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(Decode(stored, true, piece, c.in, c.out), plain);
            // An inner stream that gives short reads before its end.
            EXPECT_EQ(Decode(stored, true, piece, c.in, c.out, true), plain);
        }
    }
}

TEST(BufferingStream, RefusesWithoutBlockSizes) {
    NMemoryStream m;
    ToyStream s(&m, 0, 8, false);
    char buffer[4];
    EXPECT_NEXCEPTION(s.Write("x", 1), "Buffering stream has not been initialized.", 258);
    EXPECT_NEXCEPTION(s.Read(buffer, 4), "Buffering stream has not been initialized.", 258);
    ToyStream negative(&m, -8, 8, true);
    EXPECT_NEXCEPTION(negative.Write("x", 1), "Buffering stream has not been initialized.", 258);
}

TEST(BufferingStream, FinishWithNothingGatheredWritesNothing) {
    NMemoryStream m;
    ToyStream s(&m, 8, 8, false);
    // Exactly one block leaves no partial one, so neither Finish may add a zero-filled block: the
    // size stays 8, not 16 or 24.
    s.Write("12345678", 8);
    s.Finish();
    s.Finish();
    EXPECT_EQ(m.GetSize(), 8);
}

} // namespace
