// NScan: the reverse of NFormat. Cuts an input text into fields at the
// literal text of a format with numbered placeholders and hands the fields
// out in index order as typed values:
//   int64_t day = 0, month = 0, year = 0;
//   NScan("{2}.{1}.{0}"_ns, text).Get(year).Get(month).Get(day);
// A mismatch between format and input ends the scan quietly: the fields cut
// so far stay available and further getters leave their targets unchanged.
// One scanner belongs to one thread at a time; copies share the result.
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

class NScan {
public:
    // Cuts the fields. A field ends at the character that follows its
    // placeholder in the format, or at white space when that character is white
    // space or the format's end. Between two placeholders with nothing in
    // between, a width in the first ("{0:02}{1:02}") limits its field to that
    // many characters. Only a format that ends inside a placeholder throws:
    // "Formatting string ends in an argument specification." (code 0). Indices
    // outside 0-31 cut their part of the input and keep nothing.
    NScan(const NString& format, const NString& input);
    ~NScan();
    NScan(const NScan& other);
    NScan& operator=(const NScan& other);

    // Each getter takes the field of the next index (0, 1, 2 ...) while fewer
    // getters than cut fields have run; otherwise it leaves its target alone.
    NScan& Get(NString& text);
    // The field's first character, U+0000 for an empty field.
    NScan& Get(char16_t& ch);
    // NString::ToInt of the field, radix 16 when its placeholder had "x". Plain
    // (strict = false): never ends the scan. Strict: a field without a digit
    // stores 0 and ends the scan, so no later getter yields anything.
    NScan& Get(int64_t& value, bool strict = false);
    // Strict integer getters: the low bits of the 64-bit value.
    NScan& Get(int32_t& value);
    NScan& Get(int16_t& value);
    NScan& Get(int8_t& value);
    NScan& Get(uint64_t& value);
    NScan& Get(uint32_t& value);
    NScan& Get(uint16_t& value);
    NScan& Get(uint8_t& value);
    // NString::ToDouble of the field.
    NScan& Get(double& value);

    // The number of fields cut, less those after a field that a strict getter refused.
    int32_t GetCount() const;

private:
    struct Body;
    bool Next(NString& field, uint8_t& flags);
    // The strict 64-bit getter; false when no field was left.
    bool TakeStrict(int64_t& value);
    Body* m_body;
};
