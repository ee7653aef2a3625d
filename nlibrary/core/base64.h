// Base64: conversion between bytes and base64 text in the standard alphabet
// ("A-Z a-z 0-9 + /", "=" padding), for the base64 text stream and the
// stream interface.
//
// The caller provides the output memory: encoding writes 4 characters for
// every 3 bytes or part of them (no NUL, no line breaks); decoding writes at
// most 3 bytes for every 4 characters plus 2.
//
//   char text[8];
//   int32_t n = Base64Encode(bytes, 5, text);   // 8 characters
#pragma once

#include <cstdint>

// Writes the base64 text of count bytes to out and returns the number of characters.
int32_t Base64Encode(const uint8_t* bytes, int32_t count, char* out);
// Encodes 1 or 2 last bytes as 4 characters padded with "==" or "=" and returns 4;
// any other count writes nothing and returns 0.
int32_t Base64EncodeTail(const uint8_t* bytes, int32_t count, char* out);

// Decodes up to length characters and returns the number of bytes written to out.
// Alphabet characters carry 6 bits each; a line feed is skipped; "=" ends the data,
// and so does the end of the input: a pending group of 2 or 3 characters then gives
// 1 or 2 more bytes (a lone character gives none). Any other character (CR, blank,
// any byte at or above 0x80, any character at or above U+0080) stops decoding at
// once: only the bytes of complete groups of 4 are kept.
int32_t Base64Decode(const char* text, int32_t length, uint8_t* out);
int32_t Base64Decode(const unsigned char* text, int32_t length, uint8_t* out);
int32_t Base64Decode(const char16_t* text, int32_t length, uint8_t* out);
