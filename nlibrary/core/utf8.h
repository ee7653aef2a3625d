// The UTF-8 rules of the library, shared by NString and the UTF-8 codec.
//
// Decoding never fails: a 0 byte ends the text; stray continuation bytes and
// 0xF8-0xFF are skipped; a sequence broken by a byte that cannot continue it
// becomes U+FFFD, and that byte is then read as itself (so a line feed after
// a cut sequence still ends the line); a value above U+10FFFF becomes U+FFFD;
// an incomplete sequence at the end vanishes; U+FEFF is dropped; values at or
// above 0x10000 become surrogate pairs. Overlong forms and encoded surrogates
// are not checked.
#pragma once

#include <cstddef>
#include <cstdint>

// The decoder's state between bytes, for input that arrives in pieces (a
// text reader's refills). Block decoding and line reading share it, so both
// treat bad input the same way.
struct NUtf8Decoder {
    int expected = 0;   // continuation bytes still to come
    uint32_t value = 0; // the value assembled so far
    bool ended = false; // a 0 byte came: the text ends there

    // Feeds one byte; stores 0, 1 or 2 units in out and returns their count.
    // A 0 byte sets ended (after the U+FFFD of a sequence it broke, if any).
    int Push(unsigned char b, char16_t* out) noexcept {
        int n = 0;
        if (expected > 0) {
            if ((b & 0xC0) == 0x80) {
                value = (value << 6) | (b & 0x3F);
                return --expected > 0 ? 0 : Complete(out);
            }
            expected = 0;
            out[n++] = 0xFFFD; // the broken sequence; b starts afresh below
        }
        if (b == 0) {
            ended = true;
        } else if (b < 0x80) {
            out[n++] = b;
        } else if ((b & 0xE0) == 0xC0) {
            expected = 1;
            value = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            expected = 2;
            value = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            expected = 3;
            value = b & 0x07;
        }
        return n;
    }

private:
    int Complete(char16_t* out) const noexcept {
        if (value > 0x10FFFF) {
            out[0] = 0xFFFD;
            return 1;
        }
        if (value >= 0x10000) {
            uint32_t v = value - 0x10000;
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

// Decodes size bytes into out, which must hold size characters (no byte gives
// more units than it and the bytes before it in its sequence); returns the count.
size_t NUtf8Decode(const unsigned char* data, size_t size, char16_t* out);

// Encodes n 16-bit units into out, which must hold 3 x n bytes; returns the byte count.
// A surrogate pair becomes one 4-byte sequence; a lone surrogate is dropped
// by itself, the character after it is kept.
size_t NUtf8Encode(const char16_t* text, size_t n, unsigned char* out);
// The same for text that arrives in pieces: *pending carries a high surrogate
// (0 for none) from one piece to the next; the caller drops one left at the end.
size_t NUtf8Encode(const char16_t* text, size_t n, unsigned char* out, uint32_t* pending);
