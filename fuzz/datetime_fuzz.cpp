// The date and time text readers on arbitrary text: they must never fail,
// and NDateTime::Parse may only throw its one NException.
#include "nlibrary/core/datetime.h"
#include "nlibrary/core/exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const NString text = NString::FromUtf8(reinterpret_cast<const char*>(data), size);
    NTime::Parse(text);
    NTime::ParseCompact(text);
    NDate::Parse(text);
    NDate::ParseCompact(text);
    try {
        const NDateTime value = NDateTime::Parse(text);
        value.ToText();
        value.ToFileNameText(true);
        NDate date = value.date;
        date.FromDayNumber(date.ToDayNumber());
    } catch (const NException&) {
    }
    return 0;
}
