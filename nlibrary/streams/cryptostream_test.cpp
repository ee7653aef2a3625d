/*
 * Checks the cipher streams against outside references and against themselves. Blowfish blocks are
 * compared with published vectors, and RSA and the scrambler with the same arithmetic in Python
 * where it is available. Round trips write through one stream object, take the bytes from the
 * memory stream under it and read them through a second object given the same key. Refusal tests
 * check message and code, and that a failed key load changes nothing.
 */
#include "nlibrary/streams/cryptostream.h"

#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/streams/memorystream.h"
#include "python_reference.h"
#include "test_support.h"

#include <cstring>
#include <random>

namespace {

std::string Bytes(const NMemoryStream& m) {
    // The buffer must live until the string has been built from it. The length is passed
    // explicitly, since cipher bytes may include zeros.
    NSharedBuffer b = m.TakeBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    NByteBlock block;
    block.FromHex(NString::FromUtf8(hex));
    return std::vector<uint8_t>(block.data, block.data + block.size);
}

// The published vectors are written with big-endian halves; our blocks hold
// each half little-endian.
std::vector<uint8_t> SwapHalves(std::vector<uint8_t> b) {
    // Needs exactly 8 bytes: 01 23 45 67 89 AB CD EF becomes 67 45 23 01 EF CD AB 89. Applying it
    // twice gives the input back, so it serves for plain and cipher text alike.
    std::reverse(b.begin(), b.begin() + 4);
    std::reverse(b.begin() + 4, b.end());
    return b;
}

// The second argument must be the stream that s writes to. Finish has to come before the bytes are
// taken, because an incomplete last block is still pending until then.
std::string Encipher(NCryptoStream& s, NMemoryStream& out, const std::string& plain) {
    s.Write(plain.data(), static_cast<int32_t>(plain.size()));
    s.Finish();
    return Bytes(out);
}

// The default piece of 7 is smaller than a Blowfish block, so reads start and stop inside blocks.
// A read shorter than the piece marks the end: 16 bytes come as 7, 7 and 2. A length that divides
// evenly needs one more read, which returns 0.
std::string Decipher(NCryptoStream& s, int32_t piece = 7) {
    std::string plain;
    std::string buffer(static_cast<size_t>(piece), '\0');
    for (;;) {
        const int32_t n = s.Read(buffer.data(), piece);
        plain.append(buffer.data(), static_cast<size_t>(n));
        if (n < piece)
            return plain;
    }
}

void Load(NMemoryStream& m, const std::string& bytes) {
    m.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end, so a reader would find nothing without this.
    m.Seek(0, 0);
}

TEST(BlowfishStream, PublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    // Eric Young's ECB set; an 8-byte key repeated seven times fills the 56
    // key bytes with the same schedule. The last key is the bytes i x 37 + 11.
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"", "0123456789ABCDEF", "E09CD5AD2F60C062"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        std::vector<uint8_t> key(56);
        if (*c.key != 0) {
            const std::vector<uint8_t> eight = FromHex(c.key);
            // 56 is a multiple of 8, so when the schedule wraps from byte 55 to byte 0 the
            // repeated pattern goes on unbroken.
            for (size_t i = 0; i < 56; ++i)
                key[i] = eight[i % 8];
        } else {
            // The values run 11, 48, 85 and wrap at 256: i = 7 gives 270, stored as 14.
            for (size_t i = 0; i < 56; ++i)
                key[i] = static_cast<uint8_t>(i * 37 + 11);
        }
        NMemoryStream m;
        NBlowfishStream s(&m, true);
        s.ReadKeyFromMemory(key.data(), 56, false);
        const std::vector<uint8_t> in = SwapHalves(FromHex(c.plain));
        uint8_t out[8], back[8];
        // Called directly, so neither chaining nor the inner stream takes part and the result is
        // the bare block cipher that the vectors describe.
        s.EncryptBlock(in.data(), out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), SwapHalves(FromHex(c.cipher)));
        s.DecryptBlock(out, back);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 8), in);
    }
}

TEST(BlowfishStream, KeyTextIsTheLowBytesOfUpTo56Characters) {
    const std::string plain = "sixteen bytes!!!";
    NMemoryStream a, b;
    NBlowfishStream byText(&a, true), byKey(&b, true);
    byText.SetKeyText("abc"_ns);
    // The initialiser sets the other 53 bytes to zero, which matches the padding of a short key
    // text.
    uint8_t key[56] = {'a', 'b', 'c'};
    byKey.ReadKeyFromMemory(key, 56, false);
    EXPECT_EQ(Encipher(byText, a, plain), Encipher(byKey, b, plain));

    NMemoryStream c, d;
    NBlowfishStream longA(&c, true), longB(&d, true);
    const std::string base(56, 'k');
    // The two texts differ from character 57 on, past the 56 that count, so the keys must be
    // equal.
    longA.SetKeyText(NString::FromUtf8(base + "one"));
    longB.SetKeyText(NString::FromUtf8(base + "two"));
    EXPECT_EQ(Encipher(longA, c, plain), Encipher(longB, d, plain));

    // The stored key is what the text gave.
    NMemoryStream stored;
    byText.WriteKey(stored, false);
    EXPECT_TRUE(Bytes(stored) == std::string(reinterpret_cast<char*>(key), 56));
}

TEST(BlowfishStream, RoundTripsAndLeavesAShortTailUnenciphered) {
    // A null inner stream is enough here, since making and storing a key touches only the key
    // state and the stream given to WriteKey.
    NBlowfishStream keySource(nullptr, true);
    keySource.GenerateKey(false);
    NMemoryStream keyBytes;
    keySource.WriteKey(keyBytes, true);
    ASSERT_EQ(keyBytes.GetSize(), 56);

    // Two whole blocks, one block with a tail of 5, less than one block, and 125 whole blocks.
    for (size_t size : {16u, 13u, 5u, 1000u}) {
        SCOPED_TRACE(size);
        std::string plain;
        for (size_t i = 0; i < size; ++i)
            plain.push_back(static_cast<char>('A' + i % 23));
        NMemoryStream out;
        NBlowfishStream writer(&out, true);
        // The previous ReadKey left this stream at its end, so it is rewound before each use.
        keyBytes.Seek(0, 0);
        writer.ReadKey(keyBytes, true);
        const std::string cipher = Encipher(writer, out, plain);
        ASSERT_EQ(cipher.size(), size);
        if (size < 8)
            EXPECT_EQ(cipher, plain); // shorter than a block: stored as it stands
        else
            EXPECT_NE(cipher.substr(0, size / 8 * 8), plain.substr(0, size / 8 * 8));
        const size_t tail = size % 8;
        if (size >= 8 && tail > 0) {
            // The tail is the plain tail masked with the previous plain block.
            const size_t at = size - tail;
            // For 13 bytes, at is 8 and byte 8 + i is masked with byte i.
            for (size_t i = 0; i < tail; ++i)
                EXPECT_EQ(cipher[at + i], static_cast<char>(plain[at + i] ^ plain[at - 8 + i]));
        }
        NMemoryStream in;
        Load(in, cipher);
        NBlowfishStream reader(&in, true);
        keyBytes.Seek(0, 0);
        reader.ReadKey(keyBytes, true);
        EXPECT_EQ(Decipher(reader), plain);
    }
}

TEST(BlowfishStream, GeneratedKeysDiffer) {
    NBlowfishStream a(nullptr, true), b(nullptr, true);
    a.GenerateKey(false);
    b.GenerateKey(false);
    NMemoryStream ka, kb;
    a.WriteKey(ka, false);
    b.WriteKey(kb, false);
    EXPECT_FALSE(Bytes(ka) == Bytes(kb)); // no key bytes in the failure text
}

TEST(BlowfishStream, Refusals) {
    NMemoryStream m;
    NBlowfishStream s(&m, true);
    // Blowfish does not override SetKeySize, so the answer comes from the base class.
    EXPECT_NEXCEPTION(s.SetKeySize(128), "Service \"set crypto key length\" is not implemented.",
                      1);
}

TEST(BlowfishStream, NoKeyAndShortKeyThrow) {
    NMemoryStream m;
    NBlowfishStream s(&m, true);
    // Eight bytes make a full block, so Write reaches the block cipher and its key check without
    // waiting for Finish.
    EXPECT_NEXCEPTION(s.Write("12345678", 8), "The cipher stream has no key for this operation.",
                      258);
    uint8_t key[56] = {1, 2, 3};
    s.ReadKeyFromMemory(key, 56, false);
    // The stored key is captured before and after the failed load; equal bytes show that the 5
    // bytes read did not reach m_key.
    NMemoryStream before;
    s.WriteKey(before, false);
    EXPECT_NEXCEPTION(s.ReadKeyFromMemory("short", 5, false),
                      "Could not read the required data from stream.", 256);
    NMemoryStream after;
    s.WriteKey(after, false);
    EXPECT_TRUE(Bytes(before) == Bytes(after));
}

TEST(RsaStream, KeySizesAndBlockSizes) {
    NMemoryStream m;
    // 1000 is no multiple of 64 and is raised to 1024 bits, hence 128 bytes, and 256 for modulus
    // and exponent together.
    NRsaStream s(&m, true, 1000);
    EXPECT_EQ(s.GetKeyBytes(), 128);
    s.GenerateKey(false);
    NMemoryStream publicKey;
    s.WriteKey(publicKey, false);
    EXPECT_EQ(publicKey.GetSize(), 256);
    // 100 bytes: two input blocks of 64, the second zero-filled, 128 bytes each.
    std::string plain(100, 'p');
    EXPECT_EQ(Encipher(s, m, plain).size(), 256u);
    NRsaStream exact(&m, true, 1024);
    EXPECT_EQ(exact.GetKeyBytes(), 128);
    // The accepted range is 1 to 6400, so these two calls test the nearest values outside it.
    EXPECT_NEXCEPTION(s.SetKeySize(0), "RSA key length 0 is not supported.", 2);
    EXPECT_NEXCEPTION(s.SetKeySize(6401), "RSA key length 6401 is not supported.", 2);
    // Size 0 skips SetKeySize, so the numbers have no words and the refusal comes from the big
    // integer code.
    NRsaStream unsized(&m, true, 0);
    EXPECT_NEXCEPTION(unsized.GenerateKey(false), "Big integer object has not been initialized.",
                      0);
    EXPECT_NEXCEPTION(s.SetKeyText("x"_ns),
                      "Service \"set crypto-stream key in text form\" is not implemented.", 1);
}

TEST(RsaStream, RoundTripWithAGeneratedKeyAndPythonChecksIt) {
    NLIB_LINUX_ONLY("its Python reference checks a key drawn from the secure random source");
    for (bool randomExponent : {false, true}) {
        SCOPED_TRACE(randomExponent);
        NMemoryStream keyHolder;
        NRsaStream generator(&keyHolder, true, 512);
        generator.GenerateKey(randomExponent);
        NMemoryStream publicKey, privateKey;
        generator.WriteKey(publicKey, false);
        generator.WriteKey(privateKey, true);
        ASSERT_EQ(publicKey.GetSize(), 128);

        std::string plain;
        for (int i = 0; i < 150; ++i)
            plain.push_back(static_cast<char>(i * 7));
        NMemoryStream out;
        NRsaStream writer(&out, true, 512);
        publicKey.Seek(0, 0);
        writer.ReadKey(publicKey, false);
        const std::string cipher = Encipher(writer, out, plain);
        ASSERT_EQ(cipher.size(), 5u * 64); // 150 bytes: five blocks of 32 in, 64 out

        // Deciphering needs the private part: the public one alone refuses.
        NMemoryStream in;
        Load(in, cipher);
        NRsaStream publicOnly(&in, true, 512);
        publicKey.Seek(0, 0);
        publicOnly.ReadKey(publicKey, false);
        char b[4];
        // Reading has to decipher a block, which needs m_d, and only m_e was loaded.
        EXPECT_NEXCEPTION(publicOnly.Read(b, 4), "The cipher stream has no key for this operation.",
                          258);

        // The refused read may already have taken bytes from the inner stream, so the next reader
        // starts from the beginning again.
        in.Seek(0, 0);
        NRsaStream reader(&in, true, 512);
        privateKey.Seek(0, 0);
        reader.ReadKey(privateKey, true);
        // 150 bytes fill four blocks of 32 and 22 bytes of a fifth. Deciphering gives whole
        // blocks, 160 bytes, so ten zeros follow the text. Pieces of 5 divide 160 evenly, so the
        // loop ends on a read of 0.
        EXPECT_EQ(Decipher(reader, 5), plain + std::string(10, '\0'));

        if (!HavePython())
            continue;
        // Python reads the stored key layout and checks the first block:
        // c = m^e mod n, m = c^d mod n, and a modulus of exactly 512 bits.
        const std::string script = R"(
import sys
pub, prv, c, m = (bytes.fromhex(x) for x in sys.argv[1:5])
n = int.from_bytes(pub[:64], 'little'); e = int.from_bytes(pub[64:], 'little')
d = int.from_bytes(prv[64:], 'little')
msg = int.from_bytes(m, 'little')
print(pow(msg, e, n) == int.from_bytes(c, 'little'), pow(pow(msg, e, n), d, n) == msg,
      n.bit_length())
)";
        NMemoryStream first, firstPlain, pubHex, prvHex;
        // One block is enough for the check: 32 plain bytes went in and these 64 cipher bytes came
        // out.
        first.Write(cipher.data(), 64);
        firstPlain.Write(plain.data(), 32);
        // The last figure shows that the product of the two 256-bit primes kept its top bit, so
        // the modulus is not a bit short.
        EXPECT_EQ(
            RunPython(script,
                      {publicKey.ReadAllHex(true).ToUtf8(), privateKey.ReadAllHex(true).ToUtf8(),
                       first.ReadAllHex(true).ToUtf8(), firstPlain.ReadAllHex(true).ToUtf8()}),
            "True True 512\n");
    }
}

TEST(RsaStream, ShortKeyThrowsAndKeepsThePreviousKey) {
    NMemoryStream m;
    // 256 bits make m_k 32, so a key part needs 32 + 32 = 64 bytes and 63 run out inside the
    // exponent.
    NRsaStream s(&m, true, 256);
    std::vector<uint8_t> key(63, 1);
    EXPECT_NEXCEPTION(s.ReadKeyFromMemory(key.data(), 63, false),
                      "Could not read the required data from stream.", 256);
    // 16 bytes are one full input block. The refusal shows that the modulus, which had been read
    // whole, was not kept either.
    EXPECT_NEXCEPTION(s.Write(std::string(16, 'x').data(), 16),
                      "The cipher stream has no key for this operation.", 258);
}

TEST(ScrambleStream, RoundTripAndTheFirstSteps) {
    const std::string plain = "scrambled, not enciphered";
    NMemoryStream out;
    NScrambleStream writer(&out, 0);
    writer.Write(plain.data(), static_cast<int32_t>(plain.size()));
    const std::string stored = Bytes(out);
    // State 0 leaves the first byte; the increment 2531011 gives the second 0xC3.
    EXPECT_EQ(stored[0], plain[0]);
    EXPECT_EQ(static_cast<uint8_t>(stored[1]), static_cast<uint8_t>(plain[1] + 0xC3));
    NMemoryStream in;
    Load(in, stored);
    NScrambleStream reader(&in, 0);
    char buffer[64];
    // Asks for more than there is; the result counts the bytes that came, not the size of the
    // buffer.
    EXPECT_EQ(reader.Read(buffer, 64), static_cast<int32_t>(plain.size()));
    EXPECT_EQ(std::string(buffer, plain.size()), plain);
}

TEST(ScrambleStream, MatchesTheGeneratorForNegativeKeys) {
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    // Python's >> on negative ints is arithmetic, as the key's split is.
    const std::string script = R"(
import sys
for key in (-1, -65536, -65537, 123456789):
    m = key >> 16
    m = 1 if m == -1 else m + 1
    inc, state, out = (m * 2531011) & 0xFFFFFFFF, key & 0xFFFFFFFF, []
    for b in range(20):
        out.append('%02X' % ((b + state) & 255))
        state = (state * 214013 + inc) & 0xFFFFFFFF
    print(''.join(out))
)";
    // The script prints one line per key, so the loop below must go through the same keys in the
    // same order.
    std::istringstream expected(RunPython(script));
    // The first two keys have a high half of -1 and take the special increment, -65537 has -2 and
    // gives a negative factor, and the last is an ordinary positive key.
    for (int32_t key : {-1, -65536, -65537, 123456789}) {
        NMemoryStream out;
        NScrambleStream s(&out, key);
        uint8_t bytes[20];
        for (int i = 0; i < 20; ++i)
            bytes[i] = static_cast<uint8_t>(i);
        s.Write(bytes, 20);
        std::string line;
        expected >> line;
        EXPECT_EQ(out.ReadAllHex(true).ToUtf8(), line) << key;
    }
}

} // namespace
