// NFormat: builds a text from a format with numbered placeholders.
//
// Arguments are added one by one in index order and the result taken with
// GetText:
//   NFormat(tr("Could not delete file \"{0}\"."_ns)).Arg(path).GetText()
// Placeholders: "{0}", "{1;02}", "{0;.2}", "{0:04}"; "{{" is a brace.
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

class NFormat {
public:
    explicit NFormat(const NString& format);
    ~NFormat();
    NFormat(const NFormat& other);
    NFormat& operator=(const NFormat& other);

    NFormat& Arg(const NString& text);
    NFormat& Arg(const char* text);
    NFormat& Arg(const char16_t* text);
    NFormat& Arg(char16_t ch);
    NFormat& Arg(int64_t value);
    NFormat& Arg(uint64_t value);
    NFormat& Arg(int64_t value, int radix);
    NFormat& Arg(uint64_t value, int radix);
    NFormat& Arg(double value);
    NFormat& Arg(double value, int precision);
    // Narrower integers widen to 64 bits (signed ones sign-extended).
    NFormat& Arg(int value) { return Arg(static_cast<int64_t>(value)); }
    NFormat& Arg(unsigned value) { return Arg(static_cast<uint64_t>(value)); }
    NFormat& Arg(long long value) { return Arg(static_cast<int64_t>(value)); }
    NFormat& Arg(unsigned long long value) { return Arg(static_cast<uint64_t>(value)); }

    NString GetText() const;

private:
    struct Body;
    Body* m_body;
};
