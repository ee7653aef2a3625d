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

// Decodes size bytes into out, which must hold size characters; returns the count.
size_t NUtf8Decode(const unsigned char* data, size_t size, char16_t* out);

// Encodes n 16-bit units into out, which must hold 3 x n bytes; returns the byte count.
// A surrogate pair becomes one 4-byte sequence; lone surrogates are dropped.
size_t NUtf8Encode(const char16_t* text, size_t n, unsigned char* out);
