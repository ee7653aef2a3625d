// Sizes, offsets and settings at the limits of their types: each gives
// "Out of memory." (code 0), the designed error or a clamped value, never a
// wrap. Nothing here allocates more than a few kilobytes: huge sizes come
// from blocks over small memory and from streams that only report them.
#include "nlibrary/core/memory.h"
#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/streams/sizestream.h"
#include "nlibrary/streams/textcodingstream.h"
#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A stream that stands at a far position of a far size and holds 10 bytes
// from there on; seeks that reach it are recorded, not performed.
class FarStream : public NStream {
public:
    FarStream(int64_t position, int64_t size) : m_position(position), m_size(size) {}
    int32_t Read(void* buffer, int32_t count) override {
        int32_t n = std::min(count, m_left);
        std::memset(buffer, 'x', static_cast<size_t>(std::max(n, 0)));
        m_left -= n;
        m_position += n;
        return n;
    }
    int64_t GetPosition() override { return m_position; }
    int64_t GetSize() override { return m_size; }

    int64_t m_position;
    int64_t m_size;
    int32_t m_left = 10;
};

class SeekRecorder : public FarStream {
public:
    using FarStream::FarStream;
    void Seek(int64_t offset, int32_t origin) override { seeks.push_back({offset, origin}); }
    std::vector<std::pair<int64_t, int32_t>> seeks;
};

template <typename S> std::string RoundTrip(int32_t quality, const std::string& plain) {
    NMemoryStream packed;
    {
        S out(&packed, true, quality);
        out.Write(plain.data(), static_cast<int32_t>(plain.size()));
        out.Finish();
    }
    packed.Seek(0, 0);
    S in(&packed, false, 0);
    std::string back(plain.size() + 16, '\0');
    back.resize(static_cast<size_t>(in.ReadFully(back.data(), static_cast<int32_t>(back.size()))));
    return back;
}

} // namespace

TEST(SizeLimits, RefusedSizes) {
    static uint8_t small[16];
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* message;
        uint32_t code;
    } cases[] = {
        {"an aligned block of SIZE_MAX - 8 bytes", [] { NAllocAligned(SIZE_MAX - 8, 16); },
         "Out of memory.", 0},
        {"an aligned block of SIZE_MAX bytes", [] { NAllocAligned(SIZE_MAX, 64); },
         "Out of memory.", 0},
        {"an alignment of 24", [] { NAllocAligned(16, 24); },
         "The alignment of a memory block must be a power of two.", 2},
        {"an alignment of 0", [] { NAllocAligned(16, 0); },
         "The alignment of a memory block must be a power of two.", 2},
        {"ToHex of 2^30 bytes",
         [] {
             NByteBlock block;
             block.Attach(small, 0x40000000);
             block.ToHex();
         },
         "Out of memory.", 0},
        {"ToHex of 2^31 - 1 bytes",
         [] {
             NByteBlock block;
             block.Attach(small, INT32_MAX);
             block.ToHex();
         },
         "Out of memory.", 0},
        {"a backward seek to INT64_MIN",
         [] {
             FarStream far(100, 200);
             far.Seek(INT64_MIN, 1);
         },
         "Service \"backward seek in a stream\" is not implemented.", 1},
        {"a backward seek from the largest position",
         [] {
             FarStream far(INT64_MAX, INT64_MAX);
             far.Seek(INT64_MIN, 2);
         },
         "Service \"backward seek in a stream\" is not implemented.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEXCEPTION(c.run(), c.message, c.code);
    }
}

TEST(SizeLimits, ClampedOffsetsAndSizes) {
    struct Case {
        const char* what;
        std::function<int64_t()> run;
        int64_t expected;
    } cases[] = {
        // The default seek reads forward to a target beyond every position: to the end.
        {"default seek by INT64_MAX from near INT64_MAX",
         [] {
             FarStream far(INT64_MAX - 20, INT64_MAX);
             far.Seek(INT64_MAX, 1);
             return far.GetPosition();
         },
         INT64_MAX - 10},
        {"default seek to INT64_MAX from the end",
         [] {
             FarStream far(5, INT64_MAX - 1);
             far.Seek(INT64_MAX, 2);
             return far.GetPosition();
         },
         15},
        // A size stream over an inner stream far out seeks the inner stream no further
        // than the largest position.
        {"size stream window past INT64_MAX",
         [] {
             SeekRecorder inner(INT64_MAX - 5, INT64_MAX);
             NSizeStream window;
             window.Open(&inner, INT64_MAX, true, false);
             window.Seek(INT64_MAX, 0);
             return inner.seeks.at(0).first;
         },
         INT64_MAX},
        {"size stream seek by INT64_MIN",
         [] {
             SeekRecorder inner(0, 100);
             NSizeStream window;
             window.Open(&inner, 50, true, false);
             window.Seek(INT64_MIN, 1);
             return window.GetPosition();
         },
         0},
        {"size stream seek by INT64_MAX from its end",
         [] {
             SeekRecorder inner(0, 100);
             NSizeStream window;
             window.Open(&inner, 50, true, false);
             window.Seek(INT64_MAX, 2);
             return window.GetPosition();
         },
         50},
        {"hex text stream seek to INT64_MAX",
         [] {
             SeekRecorder inner(0, 100);
             NHexTextStream hex(&inner);
             hex.Seek(INT64_MAX, 0);
             return inner.seeks.at(0).first;
         },
         INT64_MAX / 2 * 2},
        {"base64 text stream over INT64_MAX characters",
         [] {
             FarStream inner(0, INT64_MAX);
             NBase64TextStream b64(&inner);
             return b64.GetSize();
         },
         INT64_MAX / 4 * 3 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(), c.expected);
    }
}

// Qualities far outside 1-100 count as the nearer end: level 0 (stored) and
// level 9 for zlib, 100 kB and 900 kB blocks for bzip2.
TEST(SizeLimits, CompressionQualityClamps) {
    const std::string plain(5000, 'a');
    for (int32_t quality : {INT32_MIN, -1, 0, 1, 100, 101, INT32_MAX}) {
        SCOPED_TRACE(quality);
        EXPECT_EQ(RoundTrip<NZlibStream>(quality, plain), plain);
        EXPECT_EQ(RoundTrip<NBzip2Stream>(quality, plain), plain);
    }
    NMemoryStream stored, best;
    for (auto [quality, out] : {std::pair{INT32_MIN, &stored}, std::pair{INT32_MAX, &best}}) {
        NZlibStream zlib(out, true, quality);
        zlib.Write(plain.data(), static_cast<int32_t>(plain.size()));
        zlib.Finish();
    }
    EXPECT_GT(stored.GetSize(), 5000); // level 0 stores the bytes as they are
    EXPECT_LT(best.GetSize(), 100);
}
