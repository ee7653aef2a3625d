// Accent folding and the library's text comparisons.
//
// A fixed table of 988 precomposed characters (U+00C0-U+FB4E) maps each to
// the first character of its canonical decomposition ('é' to 'e'). The
// comparison primitives fold accents (and, in the no-case forms, A-Z to a-z,
// after folding) and return the difference of the first differing pair.
// 8-bit texts are literals: their bytes widen as signed values.
#pragma once

#include <cstdint>

struct NAccentFoldRow {
    char16_t character;
    char16_t base;
};

extern const NAccentFoldRow NAccentFoldTable[988];

// Index of ch's row, or -1.
int32_t NAccentFold(char16_t ch) noexcept;

// ch's base character, or ch when it has no row.
inline char16_t NFoldAccent(char16_t ch) noexcept {
    if (ch < 0xC0)
        return ch;
    int32_t row = NAccentFold(ch);
    return row < 0 ? ch : NAccentFoldTable[row].base;
}

// Accents and case folded; at most maxLength characters; 0 when maxLength < 1.
int32_t NCompareNoCase(const char* a, const char* b, int32_t maxLength) noexcept;
int32_t NCompareNoCase(const char* a, const char16_t* b, int32_t maxLength) noexcept;
int32_t NCompareNoCase(const char16_t* a, const char* b, int32_t maxLength) noexcept;
int32_t NCompareNoCase(const char16_t* a, const char16_t* b, int32_t maxLength) noexcept;
// Accents folded, case kept.
int32_t NCompareFolded(const char* a, const char* b, int32_t maxLength) noexcept;
int32_t NCompareFolded(const char* a, const char16_t* b, int32_t maxLength) noexcept;
int32_t NCompareFolded(const char16_t* a, const char* b, int32_t maxLength) noexcept;
int32_t NCompareFolded(const char16_t* a, const char16_t* b, int32_t maxLength) noexcept;
