/*
 * Turns written bytes into MD5, RIPEMD-160 and SHA-1 digests by cutting them into 64-byte blocks
 * for the block functions. RIPEMD-160 uses the gathering buffer of the base class, whose Write
 * calls ProcessBlock; MD5 and SHA-1 override Write and go through Update and FeedBlocks, which
 * pass runs of whole blocks in one call. Each Finalize adds a 0x80 byte, zeros and the message
 * length in bits, so it has to run after the last Write and before the digest is taken. Reset
 * restores the start values and the counters.
 */
#include "nlibrary/streams/hashstream.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/streams/hashcores.h"
#include "nlibrary/streams/memorystream.h"

#include <algorithm>
#include <cstring>

namespace {

// Lowest byte first: 0x67452301 is stored as 01 23 45 67.
inline void StoreLe(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Highest byte first: 0x67452301 is stored as 67 45 23 01.
inline void StoreBe(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Feeds count bytes to a block function through a 64-byte buffer that already
// holds used bytes: whole blocks are taken straight from the data.
void FeedBlocks(void (*blocksOf)(uint32_t*, const uint8_t*, size_t), uint32_t* state,
                uint8_t* buffer, size_t used, const uint8_t* data, size_t count) {
    // The caller keeps used below 64. With used 60 and count 200, 4 bytes complete the buffer, 192
    // go as three blocks straight from the data and the last 4 are kept in the buffer.
    if (used > 0) {
        const size_t n = std::min(count, 64 - used);
        std::memcpy(buffer + used, data, n);
        used += n;
        data += n;
        count -= n;
        if (used < 64)
            return;
        blocksOf(state, buffer, 1);
    }
    if (count >= 64) {
        blocksOf(state, data, count / 64);
        data += count / 64 * 64;
        count %= 64;
    }
    // Fewer than 64 bytes remain here, and they start at the front of the buffer because its
    // earlier content has been processed.
    std::memcpy(buffer, data, count);
}

// The local buffer holds five words, so n must not exceed 5.
void WriteWordsLe(NStream& stream, const uint32_t* words, int n) {
    uint8_t bytes[20];
    for (int i = 0; i < n; ++i)
        StoreLe(bytes + 4 * i, words[i]);
    stream.Write(bytes, 4 * n);
}

} // namespace

// ---------------------------------------------------------------------------
// NHashStream

void NHashStream::Write(const void* data, int32_t count) {
    // This check also protects the loop below: with a block size of 0 and nothing gathered, its
    // condition would hold without end.
    if (m_blockSize <= 0)
        throw NException(tr("Cryptographic hash stream has not been initialized."_ns), 0);
    if (count <= 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // A block is processed as soon as it is full, so m_fill is below m_blockSize whenever Write
    // returns. Finalize relies on this.
    while (count >= m_blockSize - m_fill) {
        if (m_fill == 0) { // a whole block in the data: no need to gather it
            ProcessBlock(bytes);
            bytes += m_blockSize;
            count -= m_blockSize;
            continue;
        }
        const int32_t n = m_blockSize - m_fill;
        std::memcpy(m_block.get() + m_fill, bytes, static_cast<size_t>(n));
        ProcessBlock(m_block.get());
        m_fill = 0;
        bytes += n;
        count -= n;
    }
    std::memcpy(m_block.get() + m_fill, bytes, static_cast<size_t>(count));
    m_fill += count;
}

void NHashStream::Reset() {
    m_fill = 0;
}

// With nothing gathered this does nothing, so data that ends on a block boundary gets no extra
// block.
void NHashStream::Finalize() {
    if (m_fill > 0) {
        std::memset(m_block.get() + m_fill, 0, static_cast<size_t>(m_blockSize - m_fill));
        ProcessBlock(m_block.get());
        m_fill = 0;
    }
}

void NHashStream::ProcessBlock(const uint8_t*) {}

void NHashStream::SetBlockSize(int32_t n) {
    // The check comes before any change, so a refused size leaves the buffer and the gathered
    // bytes as they were.
    if (m_requiredBlockSize > 0 && n != m_requiredBlockSize)
        throw NException(NFormat(tr("Invalid hash block size {0}."_ns)).Arg(n).GetText(), 2);
    if (n != m_blockSize) {
        // The size is set after the allocation, so if new throws, the old buffer and the old size
        // still belong together.
        m_block.reset(n > 0 ? new uint8_t[static_cast<size_t>(n)] : nullptr);
        m_blockSize = n > 0 ? n : 0;
    }
    m_fill = 0;
}

// Takes the bytes from the derived WriteDigest and does not call Finalize itself.
NString NHashStream::GetDigestHex() {
    NMemoryStream digest;
    WriteDigest(digest);
    return digest.ReadAllHex(true);
}

// ---------------------------------------------------------------------------
// RIPEMD-160

namespace {

const uint32_t kRipemdStart[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

} // namespace

NRipemd160Stream::NRipemd160Stream() {
    SetBlockSize(64);
    // From here on SetBlockSize accepts only 64, which keeps m_fill at 63 or less and lets
    // Finalize use a 64-byte local block.
    m_requiredBlockSize = 64;
    std::memcpy(m_state, kRipemdStart, sizeof m_state);
}

void NRipemd160Stream::Reset() {
    NHashStream::Reset();
    std::memcpy(m_state, kRipemdStart, sizeof m_state);
    m_byteCount = 0;
}

void NRipemd160Stream::ProcessBlock(const uint8_t* block) {
    NRipemd160Blocks(m_state, block, 1);
    m_byteCount += 64;
}

void NRipemd160Stream::Finalize() {
    // ProcessBlock has counted the whole blocks, so only the gathered tail is added. The ending
    // goes directly to NRipemd160Blocks, because ProcessBlock would count the padding as message
    // bytes.
    m_byteCount += static_cast<uint64_t>(m_fill);
    uint8_t last[64];
    std::memcpy(last, m_block.get(), static_cast<size_t>(m_fill));
    last[m_fill] = 0x80;
    std::memset(last + m_fill + 1, 0, static_cast<size_t>(63 - m_fill));
    // The length needs bytes 56 to 63. A tail of 55 bytes puts 0x80 at index 55 and still fits;
    // from 56 on, this block goes out without a length and a second one of zeros carries it.
    if (m_fill > 55) {
        NRipemd160Blocks(m_state, last, 1);
        std::memset(last, 0, sizeof last);
    }
    const uint64_t bits = m_byteCount * 8;
    // The low word goes first: "abc" has 24 bits, so byte 56 is 0x18 and the rest of the length is
    // zero.
    StoreLe(last + 56, static_cast<uint32_t>(bits));
    StoreLe(last + 60, static_cast<uint32_t>(bits >> 32));
    NRipemd160Blocks(m_state, last, 1);
    m_fill = 0;
}

void NRipemd160Stream::WriteDigest(NStream& stream) {
    WriteWordsLe(stream, m_state, 5);
}

// ---------------------------------------------------------------------------
// MD5

namespace {

const uint32_t kMd5Start[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
// The multipliers of the seed, one per start word.
const uint32_t kMd5SeedMultiplier[4] = {0x9E3779B1, 0x85EBCA77, 0xC2B2AE3D, 0x27D4EB2F};

} // namespace

// The initializer list sets m_seed before the body runs, and Reset needs it for the start values.
NMd5Stream::NMd5Stream(uint32_t seed) : m_seed(seed) {
    Reset();
}

void NMd5Stream::Reset() {
    NHashStream::Reset();
    // The arithmetic wraps at 32 bits. Seed 0 leaves the standard values; seed 1 makes the first
    // word 0x67452301 + 0x9E3779B1 = 0x057C9CB2.
    for (int i = 0; i < 4; ++i)
        m_state[i] = kMd5Start[i] + m_seed * kMd5SeedMultiplier[i];
    m_bitCount = 0;
}

void NMd5Stream::Update(const uint8_t* data, size_t count) {
    // The buffer's fill is derived from the bit count, not stored: after 100 bytes the count is
    // 800, and 100 & 63 gives 36. It must be read before the count is advanced.
    const size_t used = static_cast<size_t>((m_bitCount >> 3) & 63);
    m_bitCount += static_cast<uint64_t>(count) * 8;
    FeedBlocks(NMd5Blocks, m_state, m_buffer, used, data, count);
}

// Replaces the base Write, which would throw here because this class never sets a block size.
void NMd5Stream::Write(const void* data, int32_t count) {
    if (count > 0)
        Update(static_cast<const uint8_t*>(data), static_cast<size_t>(count));
}

void NMd5Stream::Finalize() {
    uint8_t length[8];
    // The length is saved first, since the Update calls below add the padding to m_bitCount.
    StoreLe(length, static_cast<uint32_t>(m_bitCount));
    StoreLe(length + 4, static_cast<uint32_t>(m_bitCount >> 32));
    const size_t used = static_cast<size_t>((m_bitCount >> 3) & 63);
    static const uint8_t padding[64] = {0x80};
    // Pads up to 56 bytes modulo 64, with 1 to 64 bytes. With 3 bytes used it adds 53; with 56
    // used it adds 64, reaching 120, and the length then ends the second block at 128.
    Update(padding, used < 56 ? 56 - used : 120 - used);
    Update(length, 8);
}

void NMd5Stream::WriteDigest(NStream& stream) {
    WriteWordsLe(stream, m_state, 4);
}

NString NMd5Stream::GetTextDigestHex(const NString& text) {
    NSharedBuffer bytes = text.ToCharBlock(false);
    NMd5Stream md5(0);
    md5.Write(bytes.GetData(), bytes.GetSize());
    md5.Finalize();
    return md5.GetDigestHex();
}

// ---------------------------------------------------------------------------
// SHA-1

namespace {

const uint32_t kSha1Start[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

} // namespace

NSha1Hash::NSha1Hash() {
    Reset();
}

void NSha1Hash::Reset() {
    NHashStream::Reset();
    std::memcpy(m_state, kSha1Start, sizeof m_state);
    m_bitCount = 0;
}

void NSha1Hash::Update(const uint8_t* data, size_t count) {
    const size_t used = static_cast<size_t>((m_bitCount >> 3) & 63);
    m_bitCount += static_cast<uint64_t>(count) * 8;
    FeedBlocks(NSha1Blocks, m_state, m_buffer, used, data, count);
}

void NSha1Hash::Write(const void* data, int32_t count) {
    if (count > 0)
        Update(static_cast<const uint8_t*>(data), static_cast<size_t>(count));
}

void NSha1Hash::Finalize() {
    uint8_t length[8];
    // Same ending as MD5, but the high word and the high bytes of the length come first.
    StoreBe(length, static_cast<uint32_t>(m_bitCount >> 32));
    StoreBe(length + 4, static_cast<uint32_t>(m_bitCount));
    const size_t used = static_cast<size_t>((m_bitCount >> 3) & 63);
    static const uint8_t padding[64] = {0x80};
    Update(padding, used < 56 ? 56 - used : 120 - used);
    Update(length, 8);
    // The digest is kept apart from the state, so later writes or a Reset leave it unchanged until
    // the next Finalize.
    for (int i = 0; i < 5; ++i)
        StoreBe(m_digest + 4 * i, m_state[i]);
}

void NSha1Hash::WriteDigest(NStream& stream) {
    stream.Write(m_digest, 20);
}
