/*
 * Tests the hash streams through their public calls: write, finalize, read the digest as
 * hexadecimal. Digest builds a fresh stream of a given type and feeds it in pieces, so the same
 * message can be cut at different places and must still give the same result. Expected values come
 * from published vectors and from Python's hashlib. The later tests cover seeds, repeated
 * Finalize, Reset and block sizes, with BareHash standing in for a real algorithm to show what the
 * base class does alone.
 */
#include "nlibrary/streams/hashstream.h"

#include "nlibrary/streams/memorystream.h"
#include "python_reference.h"
#include "test_support.h"

#include <random>

namespace {

std::string Hex(NHashStream& hash) {
    return hash.GetDigestHex().ToUtf8();
}

// Writes the data in pieces of the given sizes, cycling through them.
template <typename H> std::string Digest(const std::string& data, std::vector<size_t> pieces) {
    H hash;
    size_t at = 0, i = 0;
    while (at < data.size()) {
        // The last piece is cut to what is left, so a huge piece size means the whole message in
        // one Write. Empty data skips the loop and tests Finalize alone.
        const size_t n = std::min(pieces[i++ % pieces.size()], data.size() - at);
        hash.Write(data.data() + at, static_cast<int32_t>(n));
        at += n;
    }
    hash.Finalize();
    return Hex(hash);
}

// hashlib prints lower-case digits and GetDigestHex upper-case ones. The cast to unsigned char is
// needed because toupper is undefined for negative values other than EOF.
std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(HashStream, PublishedVectors) {
    const std::string million(1000000, 'a');
    struct Case {
        std::string input;
        const char* md5;
        const char* ripemd160;
        const char* sha1;
    };
    // RFC 1321, the RIPEMD-160 authors' page and FIPS 180.
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E", "9C1185A5C5E9FC54612808977EE8F548B2258D31",
         "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72", "8EB208F7E05D987A9B044A8E98C6B087F15A0BFC",
         "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0",
         "5D0689EF49D2FAE572B881B123A85FFA21595F36", "C12252CEDA8BE8994D5FA0290A47231C1D16AAE3"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "8215EF0796A20BCAAAE116D3876C664A", "12A053384A9C0C88E405A06C27DCF49ADA62EB2B",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A", "9B752E45573D4B39F4DBD3323CAB82BF63326BFB",
         "50ABF5706A150990A08B2C5EA40FA0E585554732"},
        {million, "7707D6AE4E027C70EEA2A935C2296F21", "52783243C1697BDBE16D37F97F68F08325DC1528",
         "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    // Whole, byte by byte, and in pieces that straddle the 64-byte blocks.
    const std::vector<std::vector<size_t>> splits = {{1u << 30}, {1}, {63, 1, 65, 7}};
    // The pieces 63, 1, 65 and 7 leave a block one byte short, complete it exactly, pass a whole
    // block plus one byte, and then add to a partly filled buffer.
    for (const Case& c : cases) {
        for (const auto& split : splits) {
            // Byte by byte is left out for the million-byte input, where it would take a million
            // Write calls per algorithm.
            if (c.input.size() > 1000 && split.size() == 1 && split[0] == 1)
                continue;
            SCOPED_TRACE(c.input.substr(0, 20) + " pieces " + std::to_string(split[0]));
            EXPECT_EQ(Digest<NMd5Stream>(c.input, split), c.md5);
            EXPECT_EQ(Digest<NRipemd160Stream>(c.input, split), c.ripemd160);
            EXPECT_EQ(Digest<NSha1Hash>(c.input, split), c.sha1);
        }
    }
}

TEST(HashStream, MatchesHashlibOnRandomData) {
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    std::mt19937 rng(7);
    std::string script = "import hashlib,sys\n";
    std::vector<std::string> inputs;
    // The sizes lie around the points where the ending changes: 55 bytes still leave room for 0x80
    // and the length in the same block, while 56 need another. 119 and 120 repeat that one block
    // later.
    for (size_t size : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u, 4097u}) {
        std::string data(size, '\0');
        for (char& ch : data)
            ch = static_cast<char>(rng());
        inputs.push_back(data);
    }
    std::string hexes;
    for (const std::string& data : inputs) {
        NMemoryStream m;
        m.Write(data.data(), static_cast<int32_t>(data.size()));
        // The space separates the inputs for split() in the script, which handles them all in one
        // Python process.
        hexes += m.ReadAllHex(true).ToUtf8() + " ";
    }
    script += "for h in sys.argv[1].split():\n"
              "  d = bytes.fromhex(h)\n"
              "  print(*(hashlib.new(n, d).hexdigest() for n in ('md5','ripemd160','sha1')))\n";
    std::istringstream out(RunPython(script, {hexes}));
    for (const std::string& data : inputs) {
        std::string md5, ripemd, sha1;
        // Each output line holds the three digests in the order of the names in the script.
        out >> md5 >> ripemd >> sha1;
        SCOPED_TRACE(data.size());
        // One round of pieces is 78 bytes, 14 more than a block, so the cuts fall at different
        // offsets in the blocks from round to round.
        EXPECT_EQ(Digest<NMd5Stream>(data, {13, 64, 1}), Upper(md5));
        EXPECT_EQ(Digest<NRipemd160Stream>(data, {13, 64, 1}), Upper(ripemd));
        EXPECT_EQ(Digest<NSha1Hash>(data, {13, 64, 1}), Upper(sha1));
    }
}

// The hexadecimal text has two digits per digest byte: 32 for 16 bytes and 40 for 20.
TEST(HashStream, DigestSizesAndHexLength) {
    NMd5Stream md5;
    NRipemd160Stream ripemd;
    NSha1Hash sha1;
    EXPECT_EQ(md5.GetDigestSize(), 16);
    EXPECT_EQ(ripemd.GetDigestSize(), 20);
    EXPECT_EQ(sha1.GetDigestSize(), 20);
    md5.Finalize();
    ripemd.Finalize();
    EXPECT_EQ(md5.GetDigestHex().Length(), 32);
    EXPECT_EQ(ripemd.GetDigestHex().Length(), 40);
}

// No data is written, so a difference from the standard digest of the empty message can only come
// from the start values.
TEST(HashStream, SeedChangesTheMd5StartValues) {
    NMd5Stream seeded(1);
    seeded.Finalize();
    EXPECT_NE(Hex(seeded), "D41D8CD98F00B204E9800998ECF8427E");
    // Reset returns to the seeded start, not the standard one.
    const std::string first = Hex(seeded);
    seeded.Reset();
    seeded.Finalize();
    EXPECT_EQ(Hex(seeded), first);
}

TEST(HashStream, FinalizingTwiceRunsTheEndingAgainUntilReset) {
    NMd5Stream md5;
    NRipemd160Stream ripemd;
    NSha1Hash sha1;
    // Working through base pointers also checks that Write, Finalize and Reset reach the derived
    // versions.
    NHashStream* all[] = {&md5, &ripemd, &sha1};
    for (NHashStream* h : all) {
        h->Write("abc", 3);
        h->Finalize();
        const std::string once = Hex(*h);
        // The second ending hashes at least one more block into the state, so the digest changes.
        // For MD5, "abc" has become 64 bytes with its padding, and the new ending adds 64 more
        // with a length of 512 bits.
        h->Finalize();
        EXPECT_NE(Hex(*h), once);
        h->Reset();
        h->Write("abc", 3);
        h->Finalize();
        EXPECT_EQ(Hex(*h), once);
    }
}

TEST(HashStream, TextDigestUsesTheEightBitForm) {
    EXPECT_EQ(NMd5Stream::GetTextDigestHex("abc"_ns).ToUtf8(), "900150983CD24FB0D6963F7D28E17F72");
    // The 8-bit form folds the accent: "é" is hashed as the byte "e".
    EXPECT_EQ(NMd5Stream::GetTextDigestHex(U("é")).ToUtf8(), "E1671797C52E15F763380B45E841EC32");
}

// A hash stream that has no block function, to reach the base's checks.
class BareHash : public NHashStream {
public:
    void WriteDigest(NStream&) override {}
    int32_t GetDigestSize() override { return 0; }
    // Only the first byte of each block is recorded, which is enough to tell where each block
    // began.
    void ProcessBlock(const uint8_t* block) override { blocks.push_back(block[0]); }
    using NHashStream::SetBlockSize;
    std::vector<uint8_t> blocks;
};

TEST(HashStream, BaseGathersBlocksAndRefusesWithoutABlockSize) {
    BareHash h;
    // A new stream has block size 0 and no buffer, so Write has to refuse before it touches
    // memory.
    EXPECT_NEXCEPTION(h.Write("x", 1), "Cryptographic hash stream has not been initialized.", 0);
    h.SetBlockSize(4);
    h.Write("abcdefghij", 10);
    // Ten bytes in blocks of 4 give "abcd" and "efgh"; "ij" stays gathered until Finalize.
    EXPECT_EQ(h.blocks, (std::vector<uint8_t>{'a', 'e'}));
    h.Finalize(); // the partial block "ij" zero-filled
    EXPECT_EQ(h.blocks.back(), 'i');
    // Size 0 frees the buffer and returns the stream to its uninitialized condition.
    h.SetBlockSize(0);
    EXPECT_NEXCEPTION(h.Write("x", 1), "Cryptographic hash stream has not been initialized.", 0);
    char buffer[4];
    EXPECT_NEXCEPTION(h.Read(buffer, 4), "Service \"read from stream\" is not implemented.", 1);
}

TEST(HashStream, RipemdRefusesAnotherBlockSize) {
    NRipemd160Stream ripemd;
    // Two bytes are gathered before the refused calls. The digest of "abc" below comes out right
    // only if those calls leave the bytes and the count alone.
    ripemd.Write("ab", 2);
    for (int32_t n : {128, 32, 1, 0, -64})
        EXPECT_NEXCEPTION(ripemd.SetBlockSize(n),
                          "Invalid hash block size " + std::to_string(n) + ".", 2);
    ripemd.Write("c", 1);
    ripemd.Finalize();
    EXPECT_EQ(Hex(ripemd), "8EB208F7E05D987A9B044A8E98C6B087F15A0BFC"); // "abc"
    ripemd.SetBlockSize(64); // its own size drops the gathered bytes, as for any stream
    // Reset is needed here because SetBlockSize does not restore the state words or the byte count
    // left by the first digest.
    ripemd.Reset();
    ripemd.Finalize();
    EXPECT_EQ(Hex(ripemd), "9C1185A5C5E9FC54612808977EE8F548B2258D31");
}

} // namespace
