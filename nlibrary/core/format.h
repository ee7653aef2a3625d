// NFormat: builds a text from a format with numbered placeholders.
//
// Arguments are added one by one in index order and the result taken with
// GetText:
//   NFormat(tr("Could not delete file \"{0}\"."_ns)).Arg(path).GetText()
// Placeholders: "{0}", "{1;02}", "{0;.2}", "{0:04}"; "{{" is a brace.
//
// In a placeholder, after the index: "+" forces a sign, "x" asks for
// hexadecimal, "0" or a blank followed by up to two digits sets the pad and
// the minimum number of digits of an integer, "." and up to two digits the
// precision of a double (below 10: decimals, else significant digits; 4 by
// default); anything else is skipped. "}" followed by any character stands
// for that character. Copies share one result; one thread at a time.
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>
#include <type_traits>

class NFormat {
public:
    // Parses the format. A format that ends inside a placeholder throws
    // "Formatting string ends in an argument specification." (code 0). Formats
    // come from translation files, so bad ones stay harmless: a placeholder whose
    // index lies outside 0-31 is read and ignored, widths and precisions are
    // clamped to 0-99.
    explicit NFormat(const NString& format);
    ~NFormat();
    NFormat(const NFormat& other);
    NFormat& operator=(const NFormat& other);

    // Each Arg fills the next index, 0, 1, 2 ...; an index without a
    // placeholder, and every argument after the 32nd, inserts nothing.
    NFormat& Arg(const NString& text);
    NFormat& Arg(const char* text);
    NFormat& Arg(const char16_t* text);
    NFormat& Arg(char16_t ch);
    NFormat& Arg(int64_t value);
    NFormat& Arg(uint64_t value);
    // A radix outside 2-16 throws "Invalid radix {0}." (code 2).
    NFormat& Arg(int64_t value, int radix);
    NFormat& Arg(uint64_t value, int radix);
    NFormat& Arg(double value);
    NFormat& Arg(double value, int precision);
    // Narrower integers widen to 64 bits (signed ones sign-extended).
    NFormat& Arg(int value) { return Arg(static_cast<int64_t>(value)); }
    NFormat& Arg(unsigned value) { return Arg(static_cast<uint64_t>(value)); }
    // long and long long, whichever of them int64_t is not.
    template <typename T,
              std::enable_if_t<(std::is_same_v<T, long> ||
                                std::is_same_v<T, long long>)&&!std::is_same_v<T, int64_t>,
                               int> = 0>
    NFormat& Arg(T value) {
        return Arg(static_cast<int64_t>(value));
    }
    template <typename T, std::enable_if_t<
                              (std::is_same_v<T, unsigned long> ||
                               std::is_same_v<T, unsigned long long>)&&!std::is_same_v<T, uint64_t>,
                              int> = 0>
    NFormat& Arg(T value) {
        return Arg(static_cast<uint64_t>(value));
    }

    // The text with the arguments given so far; unfilled placeholders vanish.
    NString GetText() const;

    struct Body;

private:
    static Body* NewBody();
    static void FreeBody(Body* body) noexcept;

    Body* m_body;
};
