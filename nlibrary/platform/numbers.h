// The platform layer for the runtime library's number formatting: printf's
// "%.nf" and "%.ng" of a double, always with "." as the decimal point.
// Safe on any thread; the process locale is neither read nor changed.
#pragma once

#include <cstddef>

// Writes the double with n decimals (significant = false, "%.nf") or n
// significant digits (significant = true, "%.ng") into buffer, NUL-terminated
// and cut to size - 1 bytes; returns the length of the whole text.
int NPlatformFormatDouble(char* buffer, size_t size, double value, int n, bool significant);
