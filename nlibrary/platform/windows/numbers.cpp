#include "nlibrary/platform/numbers.h"

#include <cstdio>
#include <locale.h>

int NPlatformFormatDouble(char* buffer, size_t size, double value, int n, bool significant) {
    // The runtime's "C" locale object formats with "." whatever the process
    // locale is, and touches no shared state.
    static _locale_t c = _create_locale(LC_ALL, "C");
    if (size == 0)
        return _scprintf_l(significant ? "%.*g" : "%.*f", c, n, value);
    int length = _snprintf_l(buffer, size, significant ? "%.*g" : "%.*f", c, n, value);
    if (length < 0 || static_cast<size_t>(length) >= size) {
        buffer[size - 1] = '\0';
        length = _scprintf_l(significant ? "%.*g" : "%.*f", c, n, value);
    }
    return length;
}
