// The placeholder reader shared by NFormat and NScan (not a public interface).
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

constexpr uint8_t kHexFlag = 1;
constexpr uint8_t kSignFlag = 2;

// Reads a decimal number with an optional leading "-" from at most maxChars
// characters at i and moves i past the characters used (none: 0).
int64_t NFormatReadNumber(const NString& format, int32_t& i, int32_t maxChars);

// Reads the spec characters of a placeholder after its index, up to and
// including the closing "}", recognised by the low 8 bits of each character;
// widths and precisions are clamped to 0-99. Returns i after the "}". A format
// that ends first throws "Formatting string ends in an argument specification." (code 0).
int32_t NFormatReadSpec(const NString& format, int32_t& i, uint8_t* flags, uint8_t* width,
                        char16_t* pad, uint8_t* precision);
