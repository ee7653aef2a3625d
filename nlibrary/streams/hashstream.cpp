#include "nlibrary/streams/hashstream.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/streams/memorystream.h"

#include <cstring>

namespace {

inline uint32_t Rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadLe(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint32_t LoadBe(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline void StoreLe(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void StoreBe(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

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
    if (m_blockSize <= 0)
        throw NException(tr("Cryptographic hash stream has not been initialized."_ns), 0);
    if (count <= 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (count >= m_blockSize - m_fill) {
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

void NHashStream::Finalize() {
    if (m_fill > 0) {
        std::memset(m_block.get() + m_fill, 0, static_cast<size_t>(m_blockSize - m_fill));
        ProcessBlock(m_block.get());
        m_fill = 0;
    }
}

void NHashStream::ProcessBlock(const uint8_t*) {}

void NHashStream::SetBlockSize(int32_t n) {
    if (m_requiredBlockSize > 0 && n != m_requiredBlockSize)
        throw NException(NFormat(tr("Invalid hash block size {0}."_ns)).Arg(n).GetText(), 2);
    if (n != m_blockSize) {
        m_block.reset(n > 0 ? new uint8_t[static_cast<size_t>(n)] : nullptr);
        m_blockSize = n > 0 ? n : 0;
    }
    m_fill = 0;
}

NString NHashStream::GetDigestHex() {
    NMemoryStream digest;
    WriteDigest(digest);
    return digest.ReadAllHex(true);
}

// ---------------------------------------------------------------------------
// RIPEMD-160

namespace {

const uint32_t kRipemdStart[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Word order and rotations of the left and the right line, then their constants.
const uint8_t kRl[80] = {0, 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,
                         7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
                         3, 10, 14, 4,  9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,
                         1, 9,  11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2,
                         4, 0,  5,  9,  7,  12, 2,  10, 14, 1, 3,  8,  11, 6,  15, 13};
const uint8_t kRr[80] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                         6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
                         15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
                         8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,
                         12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
const uint8_t kSl[80] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                         7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                         11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                         11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,
                         9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
const uint8_t kSr[80] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                         9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                         9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                         15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,
                         8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
const uint32_t kKl[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
const uint32_t kKr[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

inline uint32_t RipemdF(int round, uint32_t x, uint32_t y, uint32_t z) {
    switch (round) {
    case 0:
        return x ^ y ^ z;
    case 1:
        return (x & y) | (~x & z);
    case 2:
        return (x | ~y) ^ z;
    case 3:
        return (x & z) | (y & ~z);
    default:
        return x ^ (y | ~z);
    }
}

void RipemdCompress(uint32_t* h, const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLe(block + 4 * i);
    uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int j = 0; j < 80; ++j) {
        const int round = j / 16;
        uint32_t t = Rol(al + RipemdF(round, bl, cl, dl) + x[kRl[j]] + kKl[round], kSl[j]) + el;
        al = el;
        el = dl;
        dl = Rol(cl, 10);
        cl = bl;
        bl = t;
        t = Rol(ar + RipemdF(4 - round, br, cr, dr) + x[kRr[j]] + kKr[round], kSr[j]) + er;
        ar = er;
        er = dr;
        dr = Rol(cr, 10);
        cr = br;
        br = t;
    }
    const uint32_t t = h[1] + cl + dr;
    h[1] = h[2] + dl + er;
    h[2] = h[3] + el + ar;
    h[3] = h[4] + al + br;
    h[4] = h[0] + bl + cr;
    h[0] = t;
}

} // namespace

NRipemd160Stream::NRipemd160Stream() {
    SetBlockSize(64);
    m_requiredBlockSize = 64;
    std::memcpy(m_state, kRipemdStart, sizeof m_state);
}

void NRipemd160Stream::Reset() {
    NHashStream::Reset();
    std::memcpy(m_state, kRipemdStart, sizeof m_state);
    m_byteCount = 0;
}

void NRipemd160Stream::ProcessBlock(const uint8_t* block) {
    RipemdCompress(m_state, block);
    m_byteCount += 64;
}

void NRipemd160Stream::Finalize() {
    m_byteCount += static_cast<uint64_t>(m_fill);
    uint8_t last[64];
    std::memcpy(last, m_block.get(), static_cast<size_t>(m_fill));
    last[m_fill] = 0x80;
    std::memset(last + m_fill + 1, 0, static_cast<size_t>(63 - m_fill));
    if (m_fill > 55) {
        RipemdCompress(m_state, last);
        std::memset(last, 0, sizeof last);
    }
    const uint64_t bits = m_byteCount * 8;
    StoreLe(last + 56, static_cast<uint32_t>(bits));
    StoreLe(last + 60, static_cast<uint32_t>(bits >> 32));
    RipemdCompress(m_state, last);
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

// The sine table of RFC 1321.
const uint32_t kMd5T[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};
const int kMd5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void Md5Compress(uint32_t* state, const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLe(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int g;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + Rol(a + f + kMd5T[i] + x[g], kMd5Shift[round][i % 4]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

NMd5Stream::NMd5Stream(uint32_t seed) : m_seed(seed) {
    Reset();
}

void NMd5Stream::Reset() {
    NHashStream::Reset();
    for (int i = 0; i < 4; ++i)
        m_state[i] = kMd5Start[i] + m_seed * kMd5SeedMultiplier[i];
    m_bitCount = 0;
}

void NMd5Stream::Update(const uint8_t* data, size_t count) {
    size_t used = static_cast<size_t>((m_bitCount >> 3) & 63);
    m_bitCount += static_cast<uint64_t>(count) * 8;
    while (count > 0) {
        const size_t n = std::min(count, 64 - used);
        std::memcpy(m_buffer + used, data, n);
        used += n;
        data += n;
        count -= n;
        if (used == 64) {
            Md5Compress(m_state, m_buffer);
            used = 0;
        }
    }
}

void NMd5Stream::Write(const void* data, int32_t count) {
    if (count > 0)
        Update(static_cast<const uint8_t*>(data), static_cast<size_t>(count));
}

void NMd5Stream::Finalize() {
    uint8_t length[8];
    StoreLe(length, static_cast<uint32_t>(m_bitCount));
    StoreLe(length + 4, static_cast<uint32_t>(m_bitCount >> 32));
    const size_t used = static_cast<size_t>((m_bitCount >> 3) & 63);
    static const uint8_t padding[64] = {0x80};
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

void NSha1Hash::Compress() {
    // The 80-word schedule lives in a ring of 16 words.
    for (int i = 0; i < 16; ++i)
        m_work[i] = LoadBe(m_buffer + 4 * i);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t w;
        if (i < 16) {
            w = m_work[i];
        } else {
            w = Rol(m_work[(i + 13) & 15] ^ m_work[(i + 8) & 15] ^ m_work[(i + 2) & 15] ^
                        m_work[i & 15],
                    1);
            m_work[i & 15] = w;
        }
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = Rol(a, 5) + f + e + k + w;
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = t;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

void NSha1Hash::Update(const uint8_t* data, size_t count) {
    size_t used = static_cast<size_t>((m_bitCount >> 3) & 63);
    m_bitCount += static_cast<uint64_t>(count) * 8;
    while (count > 0) {
        const size_t n = std::min(count, 64 - used);
        std::memcpy(m_buffer + used, data, n);
        used += n;
        data += n;
        count -= n;
        if (used == 64) {
            Compress();
            used = 0;
        }
    }
}

void NSha1Hash::Write(const void* data, int32_t count) {
    if (count > 0)
        Update(static_cast<const uint8_t*>(data), static_cast<size_t>(count));
}

void NSha1Hash::Finalize() {
    uint8_t length[8];
    StoreBe(length, static_cast<uint32_t>(m_bitCount >> 32));
    StoreBe(length + 4, static_cast<uint32_t>(m_bitCount));
    const size_t used = static_cast<size_t>((m_bitCount >> 3) & 63);
    static const uint8_t padding[64] = {0x80};
    Update(padding, used < 56 ? 56 - used : 120 - used);
    Update(length, 8);
    for (int i = 0; i < 5; ++i)
        StoreBe(m_digest + 4 * i, m_state[i]);
}

void NSha1Hash::WriteDigest(NStream& stream) {
    stream.Write(m_digest, 20);
}
