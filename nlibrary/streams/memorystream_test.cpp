/*
 * Checks the memory stream through its public calls: growth, clamped seeks, error texts, sharing,
 * attached memory, lines and equality. Each test builds its own streams, so the order of tests
 * does not matter. Bytes are compared through Content, which works on a copy and leaves the
 * stream's position alone.
 */
#include "nlibrary/streams/memorystream.h"

#include "test_support.h"

#include <string>

namespace {
// TakeBuffer gives a block of exactly the stream's size, so spare capacity never shows up in a
// comparison.
std::string Content(const NMemoryStream& stream) {
    NSharedBuffer b = stream.TakeBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}
} // namespace

TEST(MemoryStream, CapacityGrowth) {
    NMemoryStream m;
    m.Write("abc", 3);
    EXPECT_EQ(m.GetCapacity(), 3);
    m.Write("d", 1);
    EXPECT_EQ(m.GetCapacity(), 4);
    // 4 + 5 = 9 bytes are needed, and the next power of two is 16. The first write took exactly 3
    // because the capacity was still 0.
    m.Write("efghi", 5);
    EXPECT_EQ(m.GetCapacity(), 16);
    EXPECT_EQ(Content(m), "abcdefghi");
    m.ShrinkToFit();
    EXPECT_EQ(m.GetCapacity(), 9);
    m.SetSize(2);
    EXPECT_EQ(Content(m), "ab");
    EXPECT_EQ(m.GetPosition(), 2);
}

TEST(MemoryStream, SeekReadAndNegativeSizes) {
    NMemoryStream m;
    m.Write("0123456789", 10);
    m.Seek(-5, 0);
    EXPECT_EQ(m.GetPosition(), 0);
    m.Seek(10, 2);
    EXPECT_EQ(m.GetPosition(), 10);
    // From 10 back to 6, which leaves 4 bytes for a read that asks for 10.
    m.Seek(-4, 1);
    char buffer[10];
    EXPECT_EQ(m.Read(buffer, 10), 4);
    EXPECT_EQ(m.GetPosition(), 10);
    EXPECT_TRUE(m.IsEnd());
    EXPECT_EQ(m.Read(buffer, 10), 0);
    EXPECT_NEXCEPTION(m.Seek(0, 5), "Invalid seek origin.", 2);
    EXPECT_NEXCEPTION(m.Write("x", -1), "Trying to write a block of negative size.", 0);
    EXPECT_NEXCEPTION(m.Read(buffer, -1), "Trying to read a block of negative size.", 0);
    EXPECT_NEXCEPTION(m.ReadLine(buffer, -1), "Trying to read a string of negative size.", 0);
}

TEST(MemoryStream, CopyOnWrite) {
    NMemoryStream m;
    m.Write("abc", 3);
    // This second handle on the block forces the write of "X" to change a copy.
    NSharedBuffer shared = m.GetBuffer();
    m.Seek(0, 0);
    m.Write("X", 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shared.GetData()), 3), "abc");
    EXPECT_EQ(Content(m), "Xbc");

    NMemoryStream other;
    other.ShareContent(m);
    other.Write("Y", 1);
    EXPECT_EQ(Content(m), "Xbc");
    EXPECT_EQ(Content(other), "Ybc");
}

TEST(MemoryStream, AttachedMemoryIsNeverWritten) {
    char outside[4] = {'a', 'b', 'c', 'd'};
    NMemoryStream m;
    m.Attach(outside, 4);
    char b[2];
    EXPECT_EQ(m.Read(b, 2), 2);
    // Position 2 plus 3 bytes needs 5, one more than the attached 4, so growth and the copy into
    // an own block happen in the same call.
    m.Write("XYZ", 3); // past the end of the outside memory
    EXPECT_EQ(std::string(outside, 4), "abcd");
    EXPECT_EQ(Content(m), "abXYZ");
}

TEST(MemoryStream, ReadLine) {
    NMemoryStream m;
    m.Write("ab\r\ncd", 6);
    m.Seek(0, 0);
    char buffer[8];
    EXPECT_EQ(m.ReadLine(buffer, 8), 0);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(m.ReadLine(buffer, 8), 0);
    EXPECT_STREQ(buffer, "cd");
    EXPECT_EQ(m.ReadLine(buffer, 8), 2);
    EXPECT_STREQ(buffer, "");
    m.Seek(0, 0);
    // Size 2 has room for one character and the zero byte, so "a" comes back with 1 and "b" stays
    // unread.
    EXPECT_EQ(m.ReadLine(buffer, 2), 1);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(m.ReadLine(buffer, 0), 0);
}

TEST(MemoryStream, TextBuffersAndEquality) {
    NMemoryStream a, b;
    a.SetText(U("hé"));
    // The 8-bit form turns é into a plain e, and the terminating zero counts as content, which
    // makes 3 bytes.
    EXPECT_EQ(Content(a), std::string("he\0", 3));
    b.Assign(a);
    EXPECT_TRUE(a.Equals(b));
    b.Seek(0, 2);
    b.Write("!", 1);
    EXPECT_FALSE(a.Equals(b));
    NSharedBuffer taken = b.TakeBuffer();
    EXPECT_EQ(taken.GetSize(), 4);
    a.SetBuffer(taken);
    EXPECT_TRUE(a.Equals(b));
    a.Reset();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetCapacity(), 0);
}

TEST(MemoryStream, WriteOfItsOwnBytesWhileGrowing) {
    NMemoryStream m;
    m.Write("abcd", 4);
    m.Seek(0, 0);
    const uint8_t* own = m.GetDataAtPosition();
    m.Seek(0, 2);
    // The source points into the block that has to grow from 4 to 8 bytes, so without a copy made
    // beforehand it could point to freed memory.
    m.Write(own, 4);
    EXPECT_EQ(Content(m), "abcdabcd");
}
