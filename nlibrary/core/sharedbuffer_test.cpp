/*
 * Tests the byte block's comparison, hexadecimal conversion and ownership, then the sharing of
 * blocks between handles. Bytes and Contents turn vectors into blocks and back, so expectations
 * can be written as plain lists. Conversion is also compared with Python's binascii, which needs a
 * Python that RunPython can start. The handle tests follow the reference count and the data
 * pointer through copying, writing, assignment and reset, and finish with several threads copying
 * one handle. Some memory faults, such as leaks, show up just when the tests run under a
 * sanitizer.
 */
#include "nlibrary/core/sharedbuffer.h"

#include "python_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// An empty list reaches Resize(0), which leaves the block with a null pointer and size 0.
NByteBlock Bytes(std::vector<uint8_t> bytes) {
    NByteBlock block;
    block.Resize(static_cast<int32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i)
        block.data[i] = bytes[i];
    return block;
}

std::vector<uint8_t> Contents(const NByteBlock& block) {
    return std::vector<uint8_t>(block.data, block.data + block.size);
}

TEST(ByteBlock, CompareOrdersBySizeThenUnsignedBytes) {
    struct Case {
        std::vector<uint8_t> a, b;
        int32_t expected;
    } cases[] = {
        {{9, 9, 9}, {0, 0, 0, 0, 0}, -2}, {{0, 0, 0, 0, 0}, {9, 9, 9}, 2},
        {{1, 2, 3}, {1, 2, 3}, 0},        {{}, {}, 0},
        {{1, 2}, {1, 0xFF}, -1},          {{0x80}, {0x7F}, 1},
    };
    // Sizes decide first: three nines against five zeros give 3 - 5 = -2. The last two cases would
    // come out reversed if bytes were compared as signed, since 0xFF and 0x80 would be negative.
    for (const Case& c : cases)
        EXPECT_EQ(Bytes(c.a).Compare(Bytes(c.b)), c.expected);
}

TEST(ByteBlock, HexRoundTrip) {
    EXPECT_EQ(Bytes({0x0A, 0xFF}).ToHex(), "0AFF");
    EXPECT_EQ(Bytes({}).ToHex(), "");
    NByteBlock block;
    block.FromHex("0aff"_ns);
    EXPECT_EQ(Contents(block), (std::vector<uint8_t>{0x0A, 0xFF}));
    block.FromHex(U("12aB"));
    EXPECT_EQ(Contents(block), (std::vector<uint8_t>{0x12, 0xAB}));
    block.FromHex(""_ns);
    EXPECT_EQ(block.size, 0);
}

TEST(ByteBlock, HexMatchesBinascii) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(300);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    NString hex = Bytes(bytes).ToHex();
    // Python decodes our digits and encodes them again after the 256 possible byte values. The
    // reference therefore depends on ToHex output that Python can read, and covers every byte
    // value.
    std::string reference =
        RunPython("import binascii,sys; print(binascii.hexlify(bytes(range(256)) + "
                  "bytes.fromhex(sys.argv[1])).decode().upper(), end='')",
                  {hex.ToUtf8()});
    // Builds the same sequence as the script: 0 to 255, then the random bytes.
    std::vector<uint8_t> all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<uint8_t>(i));
    all.insert(all.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(Bytes(all).ToHex().ToUtf8(), reference);

    // Decoding lower-case and mixed-case digits agrees with binascii.unhexlify.
    std::string mixed = "00ff7fA0bCdE19";
    std::string decoded = RunPython(
        "import binascii,sys; print(binascii.unhexlify(sys.argv[1]).hex(), end='')", {mixed});
    NByteBlock block;
    block.FromHex(NString(mixed.c_str()));
    std::string ours = block.ToHex().ToUtf8();
    // ToHex writes upper case while Python's hex() writes lower case. The cast matters because
    // tolower is undefined for negative char values other than EOF.
    for (char& c : ours)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ours, decoded);
}

TEST(ByteBlock, FromHexRejectsBadInput) {
    NByteBlock block = Bytes({1, 2, 3});
    // Three digits are refused before the block is resized, which is why the old bytes survive.
    EXPECT_NEXCEPTION(block.FromHex("ABC"_ns), "Invalid hexa buffer length.", 0);
    EXPECT_EQ(Contents(block), (std::vector<uint8_t>{1, 2, 3})); // untouched

    EXPECT_NEXCEPTION(block.FromHex("GG"_ns), "Invalid character to be converted to a number.", 0);
    // Bytes before the bad pair stay; the rest are zero, not left over or uninitialised.
    block = Bytes({9, 9, 9, 9});
    // The ten characters form the pairs 01, 02, x3, 04 and 05. Decoding stops at the third, so the
    // last two bytes stay zero although their digits are valid.
    EXPECT_NEXCEPTION(block.FromHex("0102x30405"_ns),
                      "Invalid character to be converted to a number.", 0);
    EXPECT_EQ(Contents(block), (std::vector<uint8_t>{1, 2, 0, 0, 0}));
    // A non-ASCII character is no digit, whatever its low byte.
    EXPECT_NEXCEPTION(block.FromHex(U("\xE3\x80\xB1"
                                      "0")),
                      "Invalid character to be converted to a number.", 0);
}

TEST(ByteBlock, AttachedMemoryIsNeitherFreedNorReallocated) {
    uint8_t outside[4] = {1, 2, 3, 4};
    {
        NByteBlock block;
        EXPECT_EQ(block.Attach(outside, 4), 4);
        EXPECT_FALSE(block.OwnsData());
        // Five bytes would not fit the four outside. The block lets go of the outside pointer and
        // allocates before it writes.
        block.FromHex("AABBCCDDEE"_ns); // must take memory of its own
        EXPECT_TRUE(block.OwnsData());
        EXPECT_EQ(Contents(block), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));

        block.Attach(outside, 4); // frees the owned bytes (the leak checker watches)
        // Shrinking an attached block also copies: the first two bytes move to owned memory and
        // the outside array stays whole.
        block.Resize(2);
        EXPECT_TRUE(block.OwnsData());
        EXPECT_EQ(Contents(block), (std::vector<uint8_t>{1, 2}));
        block.Attach(outside, 4);
    } // destroying an attached block leaves the memory alone
    // Had FromHex written through the attached pointer, the first byte would now be 0xAA.
    EXPECT_EQ(outside[0], 1);
    EXPECT_EQ(outside[3], 4);

    NByteBlock attached;
    attached.Attach(outside, 4);
    NByteBlock copy(attached); // a deep copy owns its bytes
    EXPECT_TRUE(copy.OwnsData());
    EXPECT_NE(copy.data, outside);
    // Compare looks at size and bytes, not at ownership, so a copy equals its attached source.
    EXPECT_EQ(copy.Compare(attached), 0);
}

TEST(SharedBuffer, CopiesShareAndWritersCopyFirst) {
    NSharedBuffer a;
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
    a.GetWritableBlock().FromHex("0102"_ns);
    NSharedBuffer b(a);
    EXPECT_EQ(a.GetReferenceCount(), 2);
    // Equal pointers show that the copy shares the bytes instead of duplicating them.
    EXPECT_EQ(b.GetData(), a.GetData());

    // The count is 2 here, so b moves to a body of its own before the write. Both counts are 1
    // afterwards.
    b.GetWritableBlock().data[0] = 0x7F;
    EXPECT_EQ(a.GetBlock().ToHex(), "0102");
    EXPECT_EQ(b.GetBlock().ToHex(), "7F02");
    EXPECT_EQ(a.GetReferenceCount(), 1);
    EXPECT_EQ(b.GetReferenceCount(), 1);

    // A private body is written in place.
    const uint8_t* before = b.GetData();
    b.GetWritableBlock().data[1] = 0;
    EXPECT_EQ(b.GetData(), before);
}

TEST(SharedBuffer, AssignmentAndReset) {
    NSharedBuffer a, b;
    a.GetWritableBlock().FromHex("AA"_ns);
    // The empty body b started with had no other handle and is deleted here.
    b = a;
    EXPECT_EQ(a.GetReferenceCount(), 2);
    const NSharedBuffer& same = b;
    // Both sides hold the same body, so the assignment leaves the count at 2.
    b = same; // self-assignment changes nothing
    EXPECT_EQ(b.GetReferenceCount(), 2);
    EXPECT_EQ(b.GetBlock().ToHex(), "AA");

    // Gives up b's share of the body; a keeps the bytes and is again the sole handle.
    b.Reset();
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.GetReferenceCount(), 1);
    EXPECT_EQ(a.GetReferenceCount(), 1);
    EXPECT_EQ(a.GetBlock().ToHex(), "AA");
}

TEST(SharedBuffer, LastHandleOnAttachedMemoryFreesOnlyTheBody) {
    static const char kText[] = "outside";
    {
        NSharedBuffer a;
        // Seven bytes, without the terminating zero. The array is static and so outlives both
        // handles.
        a.GetWritableBlock().Attach(kText, 7);
        NSharedBuffer b = a;
        EXPECT_EQ(b.GetData(), reinterpret_cast<const uint8_t*>(kText));
        // A writer of a shared attached body gets an owned copy.
        NByteBlock& own = b.GetWritableBlock();
        EXPECT_TRUE(own.OwnsData());
        EXPECT_EQ(own.Compare(a.GetBlock()), 0);
    } // freeing static memory here would crash under the sanitizer
    EXPECT_STREQ(kText, "outside");
}

TEST(SharedBuffer, HandlesCrossThreads) {
    NSharedBuffer shared;
    shared.GetWritableBlock().FromHex("00112233"_ns);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                // A round adds two references, through copy and other, and drops both at its end.
                // With four threads the count can reach 1 + 4 * 2 = 9.
                NSharedBuffer copy(shared);
                NSharedBuffer other;
                // Deletes the fresh body of other and shares the common one, so assignment is
                // exercised along with copying.
                other = copy;
                if (other.GetData()[3] != 0x33)
                    std::abort();
            }
        });
    }
    // The threads use shared by reference, so they must end before the count is read and before
    // shared is destroyed. A lost increment or decrement would leave a count other than 1.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared.GetReferenceCount(), 1);
    EXPECT_EQ(shared.GetBlock().ToHex(), "00112233");
}

} // namespace
