// The value-text readers on arbitrary text: ParseTime never fails, ParseDate
// throws only its one NException, and what ParseDate reads formats back to a
// date it reads again the same.
#include "nlibrary/core/exception.h"
#include "nlibrary/core/valuetext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const NString text = NString::FromUtf8(reinterpret_cast<const char*>(data), size);
    FormatTime(ParseTime(text));
    try {
        NDate date = ParseDate(text);
        NDate again = ParseDate(FormatDate(date));
        if (again.year != date.year || again.month != date.month || again.day != date.day)
            std::abort();
    } catch (const NException& e) {
        if (e.code != 0)
            std::abort();
    }
    return 0;
}
