#include "nlibrary/streams/hashcores.h"

#include "nlibrary/platform/system.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NLIB_HAVE_SHA_INTRINSICS 1
#ifdef __SSE2__
#define NLIB_HAVE_SSE2_SCHEDULE 1
#endif
#endif

// The rounds are written out (loops over compile-time constants, unrolled) so
// that every message index, rotation and round function is fixed in the code.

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

// ---------------------------------------------------------------------------
// MD5 (RFC 1321)

constexpr uint32_t kMd5T[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};
constexpr int kMd5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The four round functions, in forms with fewer operations.
template <int Round> inline uint32_t Md5F(uint32_t b, uint32_t c, uint32_t d) {
    if constexpr (Round == 0)
        return d ^ (b & (c ^ d)); // (b & c) | (~b & d)
    else if constexpr (Round == 1)
        return c ^ (d & (b ^ c)); // (d & b) | (~d & c)
    else if constexpr (Round == 2)
        return b ^ c ^ d;
    else
        return c ^ (b | ~d);
}

constexpr int Md5Index(int i) {
    return i < 16 ? i : i < 32 ? (5 * i + 1) % 16 : i < 48 ? (3 * i + 5) % 16 : (7 * i) % 16;
}

// One step: a = b + ((a + f(b, c, d) + x + t) <<< s). Round 1's function is
// added in two halves, (d & b) + (~d & c), so that only the first waits for b.
template <int Round>
inline uint32_t Md5Step(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t xt, int s) {
    if constexpr (Round == 1)
        return b + Rol(a + xt + (~d & c) + (d & b), s);
    else
        return b + Rol(a + xt + Md5F<Round>(b, c, d), s);
}

template <int Round>
inline void Md5Round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x) {
    constexpr const int* shift = kMd5Shift[Round];
#pragma GCC unroll 16
    for (int i = 16 * Round; i < 16 * Round + 16; i += 4) {
        a = Md5Step<Round>(a, b, c, d, x[Md5Index(i)] + kMd5T[i], shift[0]);
        d = Md5Step<Round>(d, a, b, c, x[Md5Index(i + 1)] + kMd5T[i + 1], shift[1]);
        c = Md5Step<Round>(c, d, a, b, x[Md5Index(i + 2)] + kMd5T[i + 2], shift[2]);
        b = Md5Step<Round>(b, c, d, a, x[Md5Index(i + 3)] + kMd5T[i + 3], shift[3]);
    }
}

// ---------------------------------------------------------------------------
// RIPEMD-160 (Dobbertin, Bosselaers, Preneel)

// Word order and rotations of the left and the right line, then their constants.
constexpr uint8_t kRl[80] = {0, 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,
                             7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
                             3, 10, 14, 4,  9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,
                             1, 9,  11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2,
                             4, 0,  5,  9,  7,  12, 2,  10, 14, 1, 3,  8,  11, 6,  15, 13};
constexpr uint8_t kRr[80] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                             6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
                             15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
                             8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,
                             12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr uint8_t kSl[80] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                             7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                             11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                             11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,
                             9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kSr[80] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                             9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                             9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                             15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,
                             8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
constexpr uint32_t kKl[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t kKr[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

template <int F> inline uint32_t RipemdF(uint32_t x, uint32_t y, uint32_t z) {
    if constexpr (F == 0)
        return x ^ y ^ z;
    else if constexpr (F == 1)
        return z ^ (x & (y ^ z)); // (x & y) | (~x & z)
    else if constexpr (F == 2)
        return (x | ~y) ^ z;
    else if constexpr (F == 3)
        return y ^ (z & (x ^ y)); // (x & z) | (y & ~z)
    else
        return x ^ (y | ~z);
}

struct RipemdLine {
    uint32_t a, b, c, d, e;
};

// One step of a line: the five words move round by one.
template <int F> inline void RipemdStep(RipemdLine& l, uint32_t x, uint32_t k, int s) {
    const uint32_t t = Rol(l.a + RipemdF<F>(l.b, l.c, l.d) + x + k, s) + l.e;
    l.a = l.e;
    l.e = l.d;
    l.d = Rol(l.c, 10);
    l.c = l.b;
    l.b = t;
}

template <int Round>
inline void RipemdRound(RipemdLine& left, RipemdLine& right, const uint32_t* x) {
#pragma GCC unroll 16
    for (int j = 16 * Round; j < 16 * Round + 16; ++j) {
        RipemdStep<Round>(left, x[kRl[j]], kKl[Round], kSl[j]);
        RipemdStep<4 - Round>(right, x[kRr[j]], kKr[Round], kSr[j]);
    }
}

// ---------------------------------------------------------------------------
// SHA-1 (FIPS 180-4)

constexpr uint32_t kSha1K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

// One step. wordPlusK (the schedule word plus the round's constant) and e
// are known early, so they are added first; what depends on the step just
// before, F(b, c, d) and then a, comes last.
template <int Round>
inline void Sha1Step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                     uint32_t wordPlusK) {
    uint32_t t = e + wordPlusK;
    if constexpr (Round == 0) {
        t += d ^ (b & (c ^ d)); // (b & c) | (~b & d)
    } else if constexpr (Round == 2) {
        // The majority as two parts with no bit in common, so added one by one.
        t += b & (c ^ d);
        t += c & d;
    } else {
        t += b ^ c ^ d;
    }
    t += Rol(a, 5);
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = t;
}

// Twenty steps; the schedule lives in a ring of 16 words.
template <int Round>
inline void Sha1Round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                      uint32_t* w) {
#pragma GCC unroll 20
    for (int i = 20 * Round; i < 20 * Round + 20; ++i) {
        uint32_t word;
        if (i < 16) {
            word = w[i];
        } else {
            word = Rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
            w[i & 15] = word;
        }
        Sha1Step<Round>(a, b, c, d, e, word + kSha1K[Round]);
    }
}

#ifdef NLIB_HAVE_SSE2_SCHEDULE

// Big-endian words from bytes without SSSE3's byte shuffle: swap the halves
// of each word, then the bytes of each half.
inline __m128i Sha1LoadWords(const uint8_t* p) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

template <int N> inline __m128i Sha1RolWords(__m128i x) {
    return _mm_or_si128(_mm_slli_epi32(x, N), _mm_srli_epi32(x, 32 - N));
}

// Schedule words W[i..i+3] from the sixteen before them (w16 holds
// W[i-16..i-13], w4 holds W[i-4..i-1]). W[i+3] needs W[i] from this same
// step: its lane is computed with 0 in W[i]'s place and then xored with
// rol(W[i], 1), which is lane 0's sum before its rotation, rotated by 2.
inline __m128i Sha1NextWords(__m128i w16, __m128i w12, __m128i w8, __m128i w4) {
    const __m128i w3 = _mm_srli_si128(w4, 4); // W[i-3..i-1], 0
    // W[i-14..i-11]
    const __m128i w14 = _mm_or_si128(_mm_srli_si128(w16, 8), _mm_slli_si128(w12, 8));
    const __m128i x = _mm_xor_si128(_mm_xor_si128(w3, w16), _mm_xor_si128(w14, w8));
    return _mm_xor_si128(Sha1RolWords<1>(x), Sha1RolWords<2>(_mm_slli_si128(x, 12)));
}

// Four steps of group g (steps 4g..4g+3), while the schedule of group g + 4
// goes into the ring of words plus constants, eight groups long so that the
// group being written is never one still being read.
template <int Round>
inline void Sha1Group(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                      __m128i* words, uint32_t* ring, const uint32_t* read, int g) {
    if (g + 4 < 20) {
        const __m128i next =
            Sha1NextWords(words[g & 3], words[(g + 1) & 3], words[(g + 2) & 3], words[(g + 3) & 3]);
        words[g & 3] = next;
        _mm_store_si128(reinterpret_cast<__m128i*>(ring) + ((g + 4) & 7),
                        _mm_add_epi32(next, _mm_set1_epi32(static_cast<int>(kSha1K[(g + 4) / 5]))));
    }
    for (int k = 0; k < 4; ++k)
        Sha1Step<Round>(a, b, c, d, e, read[(4 * g + k) & 31]);
}

#endif

#ifdef NLIB_HAVE_SHA_INTRINSICS

// Five groups of four rounds with the round function F; the message words of
// a group come from the four before it (sha1msg1, xor, sha1msg2).
template <int F>
__attribute__((target("sha,sse4.1"))) inline void Sha1ShaGroups(__m128i& abcd, __m128i& e,
                                                                __m128i& previous, __m128i* w) {
#pragma GCC unroll 5
    for (int g = 5 * F; g < 5 * F + 5; ++g) {
        __m128i& word = w[g & 3];
        if (g >= 4)
            word = _mm_sha1msg2_epu32(
                _mm_xor_si128(_mm_sha1msg1_epu32(word, w[(g + 1) & 3]), w[(g + 2) & 3]),
                w[(g + 3) & 3]);
        if (g >= 1)
            e = _mm_sha1nexte_epu32(previous, word);
        previous = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e, F);
    }
}

#endif

} // namespace

// The block functions are long unrolled loops whose speed depends on where
// they fall against the processor's 64-byte fetch lines (RIPEMD-160 ran at
// half speed in one placement): each starts on such a line.
#define NLIB_HASH_CORE __attribute__((aligned(64)))

NLIB_HASH_CORE void NMd5Blocks(uint32_t state[4], const uint8_t* data, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLe(data + 4 * i);
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        Md5Round<0>(a, b, c, d, x);
        Md5Round<1>(a, b, c, d, x);
        Md5Round<2>(a, b, c, d, x);
        Md5Round<3>(a, b, c, d, x);
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

NLIB_HASH_CORE void NRipemd160Blocks(uint32_t h[5], const uint8_t* data, size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLe(data + 4 * i);
        RipemdLine left{h[0], h[1], h[2], h[3], h[4]};
        RipemdLine right = left;
        RipemdRound<0>(left, right, x);
        RipemdRound<1>(left, right, x);
        RipemdRound<2>(left, right, x);
        RipemdRound<3>(left, right, x);
        RipemdRound<4>(left, right, x);
        const uint32_t t = h[1] + left.c + right.d;
        h[1] = h[2] + left.d + right.e;
        h[2] = h[3] + left.e + right.a;
        h[3] = h[4] + left.a + right.b;
        h[4] = h[0] + left.b + right.c;
        h[0] = t;
    }
}

NLIB_HASH_CORE void NSha1BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBe(data + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        Sha1Round<0>(a, b, c, d, e, w);
        Sha1Round<1>(a, b, c, d, e, w);
        Sha1Round<2>(a, b, c, d, e, w);
        Sha1Round<3>(a, b, c, d, e, w);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#ifdef NLIB_HAVE_SSE2_SCHEDULE

NLIB_HASH_CORE void NSha1BlocksSse2(uint32_t state[5], const uint8_t* data, size_t blocks) {
    alignas(16) uint32_t ring[32];
    // The steps read the ring through a pointer the compiler cannot follow,
    // so that it loads the words rather than pulling each out of a vector
    // register, which takes more of the integer unit than the step itself.
    const uint32_t* read = ring;
    asm("" : "+r"(read));
    for (; blocks > 0; --blocks, data += 64) {
        __m128i words[4];
        for (int g = 0; g < 4; ++g) {
            words[g] = Sha1LoadWords(data + 16 * g);
            _mm_store_si128(reinterpret_cast<__m128i*>(ring) + g,
                            _mm_add_epi32(words[g], _mm_set1_epi32(static_cast<int>(kSha1K[0]))));
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#pragma GCC unroll 20
        for (int g = 0; g < 20; ++g) {
            if (g < 5)
                Sha1Group<0>(a, b, c, d, e, words, ring, read, g);
            else if (g < 10)
                Sha1Group<1>(a, b, c, d, e, words, ring, read, g);
            else if (g < 15)
                Sha1Group<2>(a, b, c, d, e, words, ring, read, g);
            else
                Sha1Group<3>(a, b, c, d, e, words, ring, read, g);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#else

void NSha1BlocksSse2(uint32_t state[5], const uint8_t* data, size_t blocks) {
    NSha1BlocksPortable(state, data, blocks);
}

#endif

bool NSha1HasShaInstructions() {
#ifdef NLIB_HAVE_SHA_INTRINSICS
    static const bool has = [] {
        if (NPlatformCpuid(0, 0).eax < 7)
            return false;
        const NCpuidRegisters leaf1 = NPlatformCpuid(1, 0);
        const bool ssse3 = (leaf1.ecx >> 9) & 1, sse41 = (leaf1.ecx >> 19) & 1;
        const bool sha = (NPlatformCpuid(7, 0).ebx >> 29) & 1;
        return ssse3 && sse41 && sha;
    }();
    return has;
#else
    return false;
#endif
}

#ifdef NLIB_HAVE_SHA_INTRINSICS

__attribute__((target("sha,sse4.1"))) void NSha1BlocksSha(uint32_t state[5], const uint8_t* data,
                                                          size_t blocks) {
    // Words in the registers' order: A in the highest lane, the bytes big-endian.
    const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdSaved = abcd, eSaved = e0;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteOrder);
        __m128i e = _mm_add_epi32(e0, w[0]);
        __m128i previous = abcd;
        Sha1ShaGroups<0>(abcd, e, previous, w);
        Sha1ShaGroups<1>(abcd, e, previous, w);
        Sha1ShaGroups<2>(abcd, e, previous, w);
        Sha1ShaGroups<3>(abcd, e, previous, w);
        e0 = _mm_sha1nexte_epu32(previous, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#else

void NSha1BlocksSha(uint32_t state[5], const uint8_t* data, size_t blocks) {
    NSha1BlocksSse2(state, data, blocks);
}

#endif

void NSha1Blocks(uint32_t state[5], const uint8_t* data, size_t blocks) {
    static const auto core = NSha1HasShaInstructions() ? NSha1BlocksSha : NSha1BlocksSse2;
    core(state, data, blocks);
}
