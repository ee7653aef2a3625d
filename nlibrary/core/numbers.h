// NChar: the digit value of one character, the companion of the number
// conversions of NString (FromInt, ToInt, ToDouble, declared in string.h).
#pragma once

#include <cstdint>

struct NChar {
    // 0-9 for "0"-"9", 10-15 for "A"-"F" and "a"-"f"; any other character throws
    // "Invalid character to be converted to a number." (code 0).
    static int32_t GetHexValue(char16_t ch);
    // The same, with -1 for any other character.
    static int32_t HexDigitValue(char16_t ch) noexcept {
        if (ch >= u'0' && ch <= u'9')
            return ch - u'0';
        if (ch >= u'A' && ch <= u'F')
            return ch - u'A' + 10;
        if (ch >= u'a' && ch <= u'f')
            return ch - u'a' + 10;
        return -1;
    }
};
