/*
 * Checks each SHA-1 block function on its own, without the stream class that normally feeds it.
 * Sha1Hex does the padding and prints the state, so the core under test sees only whole blocks.
 * Sha1Cores lists the paths this processor can run, and both tests loop over that list, first with
 * fixed digests and then against Python's hashlib.
 */
#include "nlibrary/streams/hashcores.h"

#include "python_reference.h"
#include "test_support.h"

#include <cstdio>
#include <random>

namespace {

using Sha1Core = void (*)(uint32_t*, const uint8_t*, size_t);

// SHA-1 of a message through one block function: the published padding, then
// every block in one call, so that a core that runs several blocks is tested too.
std::string Sha1Hex(Sha1Core core, const std::string& message) {
    // For "abc" the 0x80 byte makes 4 bytes, zeros bring it to 56 and the length to 64: one block.
    // A 64-byte message grows to 65, then 120, then 128: two blocks.
    std::string padded = message;
    padded += '\x80';
    while (padded.size() % 64 != 56)
        padded += '\0';
    // The length is that of the unpadded message in bits, appended with its highest byte first.
    const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
    for (int i = 7; i >= 0; --i)
        padded += static_cast<char>(bits >> (8 * i));
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    core(state, reinterpret_cast<const uint8_t*>(padded.data()), padded.size() / 64);
    char hex[41];
    // Printing each word as a number gives its big-endian digits. Each call writes 8 digits and a
    // null that the next call overwrites; the last null lands in hex[40].
    for (int i = 0; i < 5; ++i)
        std::snprintf(hex + 8 * i, 9, "%08x", state[i]);
    return hex;
}

// Every path: the portable code and the SSE2 schedule always, the SHA
// instructions where the processor has them.
std::vector<std::pair<const char*, Sha1Core>> Sha1Cores() {
    std::vector<std::pair<const char*, Sha1Core>> cores = {{"portable", NSha1BlocksPortable},
                                                           {"SSE2 schedule", NSha1BlocksSse2}};
    if (NSha1HasShaInstructions())
        cores.push_back({"SHA instructions", NSha1BlocksSha});
    return cores;
}

TEST(HashCores, Sha1PathsGivePublishedDigests) {
    const struct {
        std::string input;
        const char* sha1;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& [name, core] : Sha1Cores())
        for (const auto& c : cases)
            EXPECT_EQ(Sha1Hex(core, c.input), c.sha1) << name << " " << c.input.size();
}

TEST(HashCores, Sha1PathsMatchHashlibOnRandomData) {
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    // A fixed seed gives the same inputs in each run.
    std::mt19937 random(5);
    std::vector<std::string> inputs;
    std::string hexes;
    for (size_t size : {1u, 55u, 64u, 119u, 128u, 1000u, 20000u}) {
        std::string data(size, '\0');
        for (char& ch : data)
            ch = static_cast<char>(random());
        inputs.push_back(data);
        // The unsigned type keeps bytes from 0x80 up at two digits; a negative char would be
        // widened with leading f digits.
        for (unsigned char ch : data) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", ch);
            hexes += two;
        }
        hexes += ' ';
    }
    std::istringstream out(RunPython("import hashlib,sys\n"
                                     "for h in sys.argv[1].split():\n"
                                     "  print(hashlib.sha1(bytes.fromhex(h)).hexdigest())\n",
                                     {hexes}));
    // Python prints one digest per input in the order given, so reading word by word keeps the two
    // lists in step. An empty input would vanish in split() and shift the digests after it.
    for (const std::string& data : inputs) {
        std::string expected;
        out >> expected;
        for (const auto& [name, core] : Sha1Cores())
            EXPECT_EQ(Sha1Hex(core, data), expected) << name << " " << data.size();
    }
}

} // namespace
