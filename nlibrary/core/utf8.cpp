#include "nlibrary/core/utf8.h"

size_t NUtf8Decode(const unsigned char* data, size_t size, char16_t* out) {
    size_t count = 0;
    int expected = 0;
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        unsigned char b = data[i];
        if (expected == 0) {
            if (b == 0)
                break;
            if (b < 0x80) {
                out[count++] = b;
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
            continue;
        }
        if ((b & 0xC0) != 0x80) {
            out[count++] = 1;
            expected = 0;
            continue;
        }
        value = (value << 6) | (b & 0x3F);
        if (--expected > 0)
            continue;
        if (value >= 0x10000) {
            // Values above U+10FFFF cannot be paired; keep what the units can carry.
            uint32_t v = (value - 0x10000) & 0xFFFFF;
            out[count++] = static_cast<char16_t>(0xD800 + (v >> 10));
            out[count++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else if (value != 0xFEFF) {
            out[count++] = static_cast<char16_t>(value);
        }
    }
    return count;
}

size_t NUtf8Encode(const char16_t* text, size_t n, unsigned char* out) {
    size_t k = 0;
    uint32_t pending = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = text[i];
        uint32_t v;
        if (pending) {
            uint32_t high = pending;
            pending = 0;
            if (c < 0xDC00 || c > 0xDFFF)
                continue; // the pending surrogate and this character are both dropped
            v = 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            continue;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            pending = c;
            continue;
        } else {
            v = c;
        }
        if (v < 0x80) {
            out[k++] = static_cast<unsigned char>(v);
        } else if (v < 0x800) {
            out[k++] = static_cast<unsigned char>(0xC0 | (v >> 6));
            out[k++] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        } else if (v < 0x10000) {
            out[k++] = static_cast<unsigned char>(0xE0 | (v >> 12));
            out[k++] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
            out[k++] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        } else {
            out[k++] = static_cast<unsigned char>(0xF0 | (v >> 18));
            out[k++] = static_cast<unsigned char>(0x80 | ((v >> 12) & 0x3F));
            out[k++] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
            out[k++] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        }
    }
    return k;
}
