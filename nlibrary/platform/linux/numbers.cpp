#include "nlibrary/platform/numbers.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace {
// The "C" locale, made once; uselocale switches only the calling thread.
locale_t CLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

int NPlatformFormatDouble(char* buffer, size_t size, double value, int n, bool significant) {
    locale_t c = CLocale();
    locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    int length = std::snprintf(buffer, size, significant ? "%.*g" : "%.*f", n, value);
    if (c)
        uselocale(previous);
    return length;
}
