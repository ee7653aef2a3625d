// The UTF-8 rules of the library, shared by NString and the UTF-8 codec.
//
// Decoding never fails: a 0 byte ends the text, stray continuation bytes and
// 0xF8-0xFF are skipped, a sequence broken by a non-continuation byte becomes
// U+0001 (that byte is consumed with it), an incomplete sequence at the end
// vanishes, U+FEFF is dropped, values at or above 0x10000 become surrogate pairs.
// Overlong forms and encoded surrogates are not checked, as the format expects.
#pragma once

#include <cstddef>
#include <cstdint>

// The decoder's state between bytes, for input that arrives in pieces (a
// text reader's refills). Block decoding and line reading share it, so both
// treat bad input the same way.
struct NUtf8Decoder {
    int expected = 0;   // continuation bytes still to come
    uint32_t value = 0; // the value assembled so far

    // Result of Push when the byte is a 0 outside a sequence: the text ends.
    static constexpr int kEnd = -1;

    // Feeds one byte; stores 0, 1 or 2 units in out and returns their count,
    // or kEnd for a terminating 0 byte (nothing stored).
    int Push(unsigned char b, char16_t* out) noexcept {
        if (expected == 0) {
            if (b == 0)
                return kEnd;
            if (b < 0x80) {
                out[0] = b;
                return 1;
            }
            if ((b & 0xE0) == 0xC0) {
                expected = 1;
                value = b & 0x1F;
            } else if ((b & 0xF0) == 0xE0) {
                expected = 2;
                value = b & 0x0F;
            } else if ((b & 0xF8) == 0xF0) {
                expected = 3;
                value = b & 0x07;
            }
            return 0;
        }
        if ((b & 0xC0) != 0x80) {
            expected = 0;
            out[0] = 1;
            return 1;
        }
        value = (value << 6) | (b & 0x3F);
        if (--expected > 0)
            return 0;
        if (value >= 0x10000) {
            // Values above U+10FFFF cannot be paired; keep what the units can carry.
            uint32_t v = (value - 0x10000) & 0xFFFFF;
            out[0] = static_cast<char16_t>(0xD800 + (v >> 10));
            out[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
            return 2;
        }
        if (value == 0xFEFF)
            return 0;
        out[0] = static_cast<char16_t>(value);
        return 1;
    }
};

// Decodes size bytes into out, which must hold size characters; returns the count.
size_t NUtf8Decode(const unsigned char* data, size_t size, char16_t* out);

// Encodes n 16-bit units into out, which must hold 3 x n bytes; returns the byte count.
// A surrogate pair becomes one 4-byte sequence; lone surrogates are dropped.
size_t NUtf8Encode(const char16_t* text, size_t n, unsigned char* out);
// The same for text that arrives in pieces: *pending carries a high surrogate
// (0 for none) from one piece to the next; the caller drops one left at the end.
size_t NUtf8Encode(const char16_t* text, size_t n, unsigned char* out, uint32_t* pending);
