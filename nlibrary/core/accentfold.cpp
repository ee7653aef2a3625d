/*
 * Looks up a character's row by binary search and compares two texts character by character
 * through that lookup. The eight comparison functions differ in text width and case handling and
 * share one template, which widens, folds and, when asked, lowers each pair until two differ, both
 * texts end or the length runs out.
 */
#include "nlibrary/core/accentfold.h"

#include "nlibrary/core/string.h"

const NAccentFoldRow NAccentFoldTable[988] = {
#include "nlibrary/core/accentfold_table.inc"
};

int32_t NAccentFold(char16_t ch) noexcept {
    int32_t low = 0, high = 987;
    while (low <= high) {
        int32_t n = high - low + 1;
        // An even span takes the lower of its two middle rows, so the full 988 rows are first
        // probed at 493. The search depends on ascending characters in the table.
        int32_t middle = (n & 1) ? low + n / 2 : low + n / 2 - 1;
        char16_t c = NAccentFoldTable[middle].character;
        if (c == ch)
            return middle;
        if (c > ch)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

namespace {

inline char16_t Read(const char* p) noexcept {
    // A byte of 0x80 or above becomes 0xFF80 or above, past the last row, so it never folds.
    return NString::Widen(*p);
}
inline char16_t Read(const char16_t* p) noexcept {
    return *p;
}
inline char16_t Lower(char16_t c) noexcept {
    return (c >= u'A' && c <= u'Z') ? c + 32 : c;
}

template <bool NoCase, typename A, typename B>
int32_t CompareImpl(const A* a, const B* b, int32_t maxLength) noexcept {
    for (int32_t i = 0; i < maxLength; ++i) {
        char16_t x = NFoldAccent(Read(a + i));
        char16_t y = NFoldAccent(Read(b + i));
        // Lowering has to follow folding, since it knows A-Z alone: 'É' becomes 'E', then 'e'.
        if (NoCase) {
            x = Lower(x);
            y = Lower(y);
        }
        if (x != y)
            return static_cast<int32_t>(x) - static_cast<int32_t>(y);
        // Both characters are equal here, so a zero ends both texts; going on would read past
        // their terminators.
        if (x == 0)
            return 0;
    }
    return 0;
}

} // namespace

int32_t NCompareNoCase(const char* a, const char* b, int32_t m) noexcept {
    return CompareImpl<true>(a, b, m);
}
int32_t NCompareNoCase(const char* a, const char16_t* b, int32_t m) noexcept {
    return CompareImpl<true>(a, b, m);
}
int32_t NCompareNoCase(const char16_t* a, const char* b, int32_t m) noexcept {
    return CompareImpl<true>(a, b, m);
}
int32_t NCompareNoCase(const char16_t* a, const char16_t* b, int32_t m) noexcept {
    return CompareImpl<true>(a, b, m);
}
int32_t NCompareFolded(const char* a, const char* b, int32_t m) noexcept {
    return CompareImpl<false>(a, b, m);
}
int32_t NCompareFolded(const char* a, const char16_t* b, int32_t m) noexcept {
    return CompareImpl<false>(a, b, m);
}
int32_t NCompareFolded(const char16_t* a, const char* b, int32_t m) noexcept {
    return CompareImpl<false>(a, b, m);
}
int32_t NCompareFolded(const char16_t* a, const char16_t* b, int32_t m) noexcept {
    return CompareImpl<false>(a, b, m);
}
