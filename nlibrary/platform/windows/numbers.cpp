#include "nlibrary/platform/numbers.h"

#include <clocale>
#include <cstdio>

int NPlatformFormatDouble(char* buffer, size_t size, double value, int n, bool significant) {
    // mingw-w64's own printf rounds correctly (the system runtime's does not
    // always), so the texts are the same as elsewhere.
    int length = __mingw_snprintf(buffer, size, significant ? "%.*g" : "%.*f", n, value);
    // It writes the locale's decimal point: the library's is always ".".
    const char* point = std::localeconv()->decimal_point;
    if (point && point[0] && point[0] != '.' && !point[1])
        for (size_t i = 0; i < size && buffer[i]; ++i)
            if (buffer[i] == point[0])
                buffer[i] = '.';
    return length;
}
