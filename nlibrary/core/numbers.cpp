#include "nlibrary/core/numbers.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/string.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/numbers.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {

const char kDigits[] = "0123456789ABCDEF";

// Room for 64 binary digits, a pad of up to 127 characters and the sign.
constexpr int kIntBuffer = 64 + 128 + 1;

// Digits come out lowest first, so the buffer is filled from its end backwards. For 255 in radix
// 16 with width 4 and pad '0', two divisions give "FF" and the padding makes it "00FF".
NString IntText(uint64_t magnitude, bool negative, int8_t radix, int8_t width, char16_t pad) {
    if (radix < 2 || radix > 16)
        throw NException(
            NFormat(tr("Invalid radix {0}."_ns)).Arg(static_cast<int64_t>(radix)).GetText(), 2);
    char16_t buffer[kIntBuffer];
    int end = kIntBuffer, start = end;
    uint64_t base = static_cast<uint64_t>(radix);
    // The body runs once even for zero, which gives "0" and not an empty text.
    do {
        buffer[--start] = static_cast<char16_t>(kDigits[magnitude % base]);
        magnitude /= base;
    } while (magnitude != 0);
    // The width covers the digits only, since the sign goes in front afterwards: -5 with width 3
    // and spaces gives "-  5". A negative width never enters the loop, and an int8_t cannot ask
    // for more than 127.
    while (end - start < width)
        buffer[--start] = pad;
    if (negative)
        buffer[--start] = u'-';
    NString text;
    text.AppendChars(buffer + start, end - start);
    return text;
}

// The digit may be written although the answer is false, as for '9' in radix 8, so callers use it
// only after true.
bool IsDigitOf(char16_t ch, int radix, int& digit) {
    if (ch >= u'0' && ch <= u'9')
        digit = ch - u'0';
    else if (radix != 10 && ch >= u'A' && ch <= u'F')
        digit = ch - u'A' + 10;
    else if (radix != 10 && ch >= u'a' && ch <= u'f')
        digit = ch - u'a' + 10;
    else
        return false;
    return digit < radix;
}

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDecimal(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

NString NString::FromInt(int64_t value, int8_t radix, int8_t width, char16_t pad) {
    uint64_t magnitude = static_cast<uint64_t>(value);
    // Negating in unsigned arithmetic is defined for INT64_MIN too and gives 2^63, where -value
    // would overflow.
    if (value < 0)
        magnitude = 0 - magnitude;
    return IntText(magnitude, value < 0, radix, width, pad);
}

NString NString::FromInt(uint64_t value, int8_t radix, int8_t width, char16_t pad) {
    return IntText(value, false, radix, width, pad);
}

// Below 10, n counts decimals; from 10 on it counts significant digits. So 1234.5 gives "1234.50"
// for 2 and "1234.5" for 12.
NString NString::FromDouble(double value, int n) {
    if (n < 0)
        n = 0;
    if (n > 99)
        n = 99;
    char buffer[512];
    int length = NPlatformFormatDouble(buffer, sizeof buffer, value, n, n >= 10);
    if (length < 0)
        return NString();
    // The length leaves out the terminator, so a length equal to the buffer size already means a
    // cut text; the second pass gets one char more than the length.
    if (static_cast<size_t>(length) < sizeof buffer)
        return NString(buffer);
    std::vector<char> large(static_cast<size_t>(length) + 1);
    NPlatformFormatDouble(large.data(), large.size(), value, n, n >= 10);
    return NString(large.data());
}

// Neither white space nor '+' is skipped. A leading '-' counts as used even when no digit follows,
// so "-" gives 0 with one character used.
int64_t NString::ToInt(const NString& text, int radix, int32_t* used) {
    int32_t i = 0;
    bool negative = text.CharAt(0) == u'-';
    if (negative)
        i = 1;
    uint64_t value = 0;
    int digit = 0;
    while (i < text.Length() && IsDigitOf(text.CharAt(i), radix, digit)) {
        // Overflow wraps modulo 2^64: 18446744073709551617 reads as 1.
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
        ++i;
    }
    if (used)
        *used = i;
    return static_cast<int64_t>(negative ? 0 - value : value);
}

uint64_t NString::ToUnsigned(const NString& text, int32_t* used) {
    int32_t i = 0;
    uint64_t value = 0;
    int digit = 0;
    while (i < text.Length() && IsDigitOf(text.CharAt(i), 10, digit)) {
        value = value * 10 + static_cast<uint64_t>(digit);
        ++i;
    }
    if (used)
        *used = i;
    return value;
}

double NString::ToDouble(const NString& text) {
    // The number is read from the characters themselves: anything outside ASCII
    // ends it (its low byte could otherwise pass for a digit or a sign).
    std::string ascii;
    ascii.reserve(static_cast<size_t>(text.Length()));
    for (int32_t k = 0; k < text.Length(); ++k) {
        char16_t c = text.CharAt(k);
        if (c == 0 || c > 127)
            break;
        ascii += static_cast<char>(c);
    }
    const char* p = ascii.c_str();
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    // Just one sign is consumed, so "--1" finds no digit and gives 0.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const char* start = p;
    int digits = 0;
    int firstNonZero = -1; // decimal exponent of the leading non-zero digit, for range errors
    int intDigits = 0;
    while (IsDecimal(*p)) {
        if (firstNonZero < 0 && *p != '0')
            firstNonZero = intDigits;
        ++intDigits;
        ++digits;
        ++p;
    }
    // For "00123" this is 5 - 2 - 1 = 2, as 123 is 1.23e2.
    int leadingExponent = firstNonZero >= 0 ? intDigits - firstNonZero - 1 : 0;
    std::string number(start, p);
    if (*p == '.' || *p == ',') {
        ++p;
        // A comma is rewritten too, because std::from_chars knows only the point.
        number += '.';
        int fraction = 0;
        while (IsDecimal(*p)) {
            ++fraction;
            if (firstNonZero < 0 && *p != '0') {
                // Here the value only marks that a non-zero digit was seen; for "0.05" the
                // exponent becomes -2.
                firstNonZero = 0;
                leadingExponent = -fraction;
            }
            number += *p++;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool exponentNegative = false;
        if (*q == '+' || *q == '-')
            exponentNegative = *q++ == '-';
        // The exponent is taken only when a digit follows; otherwise "1e+" reads as 1.
        if (IsDecimal(*q)) {
            number += 'e';
            if (exponentNegative)
                number += '-';
            while (IsDecimal(*q)) {
                // The cap keeps the sum below a million, so a long exponent cannot overflow;
                // number still receives the digits in full.
                if (exponent < 100000)
                    exponent = exponent * 10 + (*q - '0');
                number += *q++;
            }
            if (exponentNegative)
                exponent = -exponent;
        }
    }
    double value = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // Both range errors share one code, so the decimal exponent tells them apart: 1e999 has 0 +
    // 999 and becomes infinity, 1e-999 has -999 and becomes 0.
    if (error == std::errc::result_out_of_range) {
        // The reader's contract: overflow saturates to infinity, underflow goes to zero.
        value = (firstNonZero >= 0 && leadingExponent + exponent > 0) ? HUGE_VAL : 0.0;
    } else if (error != std::errc()) {
        value = 0.0;
    }
    // The sign goes on last, so "-0" and "-1e-999" give negative zero.
    return negative ? -value : value;
}

int32_t NChar::GetHexValue(char16_t ch) {
    int32_t value = HexDigitValue(ch);
    if (value >= 0)
        return value;
    throw NException(tr("Invalid character to be converted to a number."_ns), 0);
}
