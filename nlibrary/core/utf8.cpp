/*
 * Converts between UTF-8 and UTF-16 and returns the number of units written. The output buffer
 * must be large enough, as no size is checked: encoding writes up to three bytes a unit, and one
 * more when a high surrogate is carried in. That surrogate passes between calls through the
 * pending state, so a pair may be split over two pieces of text.
 */
#include "nlibrary/core/utf8.h"

size_t NUtf8Decode(const unsigned char* data, size_t size, char16_t* out) {
    NUtf8Decoder decoder;
    size_t count = 0;
    for (size_t i = 0; i < size; ++i) {
        count += static_cast<size_t>(decoder.Push(data[i], out + count));
        // Once the decoder reports its end, the remaining bytes are ignored.
        if (decoder.ended)
            break;
    }
    return count;
}

size_t NUtf8Encode(const char16_t* text, size_t n, unsigned char* out) {
    // The state is local, so a high surrogate at the very end is dropped.
    uint32_t pending = 0;
    return NUtf8Encode(text, n, out, &pending);
}

size_t NUtf8Encode(const char16_t* text, size_t n, unsigned char* out, uint32_t* pendingState) {
    size_t k = 0;
    uint32_t pending = *pendingState;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = text[i];
        uint32_t v;
        if (pending && c >= 0xDC00 && c <= 0xDFFF) {
            // Example: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0
            // 9F 98 80.
            v = 0x10000 + ((pending - 0xD800) << 10) + (c - 0xDC00);
            pending = 0;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            continue; // a low surrogate without its high one
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            pending = c; // one still pending had no low surrogate and is dropped
            continue;
        } else {
            pending = 0; // likewise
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
    *pendingState = pending;
    return k;
}
