/*
 * Checks the window over memory streams whose bytes equal their offsets, so that a byte read tells
 * where it came from. Each test opens a window, drives it and then compares both the window's
 * position and the inner stream's. Ownership is checked by a stream that counts its own deletions.
 */
#include "nlibrary/streams/sizestream.h"

#include "nlibrary/streams/memorystream.h"
#include "test_support.h"

#include <string>

namespace {

// A memory stream of n bytes 0, 1, 2 ... positioned at the given offset.
NMemoryStream* Counting(int32_t n, int32_t position) {
    // The caller owns the result; the tests hand it to a window opened with the owning flag, which
    // deletes it.
    auto* m = new NMemoryStream;
    for (int32_t i = 0; i < n; ++i) {
        // The cast would wrap after 255; with n at 100 each value stays equal to its offset.
        auto b = static_cast<uint8_t>(i);
        m->Write(&b, 1);
    }
    m->Seek(position, 0);
    return m;
}

// Counts its deletions, to see who owns it.
struct TrackedStream : NMemoryStream {
    // The counter must outlive the stream, because the destructor still writes to it.
    explicit TrackedStream(int* deleted) : m_deleted(deleted) {}
    ~TrackedStream() override { ++*m_deleted; }
    int* m_deleted;
};

} // namespace

TEST(SizeStream, ReadStopsAtTheWindowEnd) {
    NMemoryStream* inner = Counting(100, 0);
    NSizeStream s;
    s.Open(inner, 10, true, true);
    uint8_t buffer[64];
    // 64 bytes are asked for and min(64, 10 - 0) = 10 are passed on.
    EXPECT_EQ(s.Read(buffer, 64), 10);
    EXPECT_EQ(buffer[9], 9);
    EXPECT_EQ(s.Read(buffer, 64), 0);
    EXPECT_TRUE(s.IsEnd());
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.GetSubstream(), inner);
    // The inner stream stands at 10, not 64: the window did not read ahead.
    EXPECT_EQ(inner->GetPosition(), 10);
}

TEST(SizeStream, SeekClampsAndMovesTheInnerStream) {
    NMemoryStream* inner = Counting(100, 30);
    NSizeStream s;
    s.Open(inner, 10, true, true);
    // 50 is clamped to 10, and the start of 30 puts the inner stream at 40.
    s.Seek(50, 0);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_EQ(inner->GetPosition(), 40);
    s.Seek(0, 0);
    EXPECT_EQ(inner->GetPosition(), 30);
    uint8_t b = 0;
    ASSERT_EQ(s.Read(&b, 1), 1);
    EXPECT_EQ(b, 30);
    // Origin 2 counts from the window's length, not the inner stream's: 10 - 3 = 7.
    s.Seek(-3, 2);
    EXPECT_EQ(s.GetPosition(), 7);
    // 7 - 100 = -93 is clamped to 0.
    s.Seek(-100, 1);
    EXPECT_EQ(s.GetPosition(), 0);
    s.Seek(INT64_MAX, 1);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_NEXCEPTION(s.Seek(0, 3), "Invalid seek origin.", 2);
}

TEST(SizeStream, WithoutSeekingTheStartIsZero) {
    NMemoryStream* inner = Counting(100, 30);
    NSizeStream s;
    s.Open(inner, 10, false, true);
    uint8_t b = 0;
    ASSERT_EQ(s.Read(&b, 1), 1);
    EXPECT_EQ(b, 30); // reads go on where the inner stream stands
    // The position counts from the opening, although the inner stream began at 30.
    EXPECT_EQ(s.GetPosition(), 1);
    EXPECT_NEXCEPTION(s.Seek(0, 0), "Seeking operation is forbidden for the size-stream.", 256);
}

TEST(SizeStream, WritingPastTheEndWritesWhatFitsThenThrows) {
    NMemoryStream inner;
    NSizeStream s;
    s.Open(&inner, 5, true, false);
    s.Write("abc", 3);
    // Three of five bytes are used, so "de" still goes out before the exception.
    EXPECT_NEXCEPTION(s.Write("defg", 4),
                      "The stream cannot be written, because its size is out of range.", 256);
    EXPECT_EQ(s.GetPosition(), 5);
    EXPECT_EQ(inner.GetSize(), 5);
    // The window is full now: nothing fits, and the inner stream is not called.
    EXPECT_NEXCEPTION(s.Write("x", 1),
                      "The stream cannot be written, because its size is out of range.", 256);
    EXPECT_EQ(inner.GetSize(), 5);
    s.Flush();
}

TEST(SizeStream, OwnershipAndClosedUse) {
    int deleted = 0;
    {
        NSizeStream s;
        s.Open(new TrackedStream(&deleted), 4, true, true);
        s.Close();
        EXPECT_EQ(deleted, 1);
        EXPECT_FALSE(s.IsOpen());
        char b;
        EXPECT_NEXCEPTION(s.Read(&b, 1), "Size stream is not initialized.", 258);
        EXPECT_NEXCEPTION(s.GetSize(), "Size stream is not initialized.", 258);
        // A closed window can be opened again; this second stream is deleted at the end of the
        // scope.
        s.Open(new TrackedStream(&deleted), 4, true, true);
    }
    EXPECT_EQ(deleted, 2); // the destructor deletes an owned stream
    // Declared outside the scope to outlive the window, and destroyed only after the last check,
    // so the count stays 2.
    TrackedStream kept(&deleted);
    {
        NSizeStream s;
        s.Open(&kept, 4, true, false);
        EXPECT_TRUE(s.IsOpen());
    }
    EXPECT_EQ(deleted, 2);
}

TEST(SizeStream, BadArguments) {
    NMemoryStream inner;
    NSizeStream s;
    // The inner stream is a local variable, so the owning flag must be false here; with true, Open
    // would delete it.
    EXPECT_NEXCEPTION(s.Open(&inner, -1, true, false),
                      "The size of the size-stream cannot be negative.", 2);
    EXPECT_FALSE(s.IsOpen());
    s.Open(&inner, 4, true, false);
    char b[4];
    EXPECT_NEXCEPTION(s.Read(b, -1), "Trying to read a block of negative size.", 0);
    EXPECT_NEXCEPTION(s.Write(b, -1), "Trying to write a block of negative size.", 0);
    EXPECT_EQ(s.GetPosition(), 0);
}
