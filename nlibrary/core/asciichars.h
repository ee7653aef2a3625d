// ASCII between its 16-bit and its one-byte forms, four characters a step:
// NString keeps texts that are all ASCII one byte each, and the XML reader
// compares such texts with the characters it has just read.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h> // part of every x86-64 processor
#endif

namespace NAsciiChars {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Whether all n characters are U+0001-U+007F, so that one byte holds each.
inline bool AllAscii(const char16_t* chars, int32_t n) noexcept {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(0x80);
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
        // As signed 16-bit lanes: above 0 and below 0x80.
        const __m128i in = _mm_and_si128(_mm_cmpgt_epi16(v, zero), _mm_cmplt_epi16(v, top));
        if (_mm_movemask_epi8(in) != 0xFFFF)
            return false;
    }
#endif
    if constexpr (kLittleEndian) {
        constexpr uint64_t ones = 0x0001000100010001ull;
        for (; i + 4 <= n; i += 4) {
            uint64_t w;
            std::memcpy(&w, chars + i, 8);
            // Every lane below 0x80, and (so exactly) none of them 0.
            if ((w & 0xFF80FF80FF80FF80ull) != 0 || ((w - ones) & ~w & 0x8000800080008000ull) != 0)
                return false;
        }
    }
    for (; i < n; ++i)
        if (static_cast<uint16_t>(chars[i] - 1) >= 0x7F)
            return false;
    return true;
}

// The low bytes of n characters that AllAscii accepted.
inline void Narrow(char* out, const char16_t* chars, int32_t n) noexcept {
    int32_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
#endif
    if constexpr (kLittleEndian) {
        for (; i + 4 <= n; i += 4) {
            uint64_t w;
            std::memcpy(&w, chars + i, 8);
            w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
            const auto bytes = static_cast<uint32_t>(w | (w >> 16));
            std::memcpy(out + i, &bytes, 4);
        }
    }
    for (; i < n; ++i)
        out[i] = static_cast<char>(chars[i]);
}

// Whether n bytes, read as NString reads a literal's (widened as signed
// values), are the n characters.
inline bool SameChars(const char* bytes, const char16_t* chars, int32_t n) noexcept {
    int32_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i));
        if ((_mm_movemask_epi8(b) & 0xFF) != 0)
            break; // a byte that widens to U+FF80-U+FFFF: one at a time below
        const __m128i wide = _mm_unpacklo_epi8(b, _mm_setzero_si128());
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, v)) != 0xFFFF)
            return false;
    }
#endif
    if constexpr (kLittleEndian) {
        for (; i + 4 <= n; i += 4) {
            uint32_t b;
            std::memcpy(&b, bytes + i, 4);
            if ((b & 0x80808080u) != 0)
                break; // a byte that widens to U+FF80-U+FFFF: one at a time below
            uint64_t x = b;
            x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
            x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
            uint64_t w;
            std::memcpy(&w, chars + i, 8);
            if (x != w)
                return false;
        }
    }
    for (; i < n; ++i)
        if (static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(bytes[i]))) !=
            chars[i])
            return false;
    return true;
}

} // namespace NAsciiChars
