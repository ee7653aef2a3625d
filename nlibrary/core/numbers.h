// NChar: the digit value of one character, the companion of the number
// conversions of NString (FromInt, ToInt, ToDouble, declared in string.h).
#pragma once

#include <cstdint>

struct NChar {
    // 0-9 for "0"-"9", 10-15 for "A"-"F" and "a"-"f"; any other character throws
    // "Invalid character to be converted to a number." (code 0).
    static int32_t GetHexValue(char16_t ch);
};
