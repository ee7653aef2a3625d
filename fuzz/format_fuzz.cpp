// Feeds arbitrary formats and arguments to NFormat and arbitrary formats and
// texts to NScan. The input: one byte of argument kinds per argument, up to a
// 0xFF byte; then the format, a 0x00 byte and the text to scan (both UTF-8).
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

uint64_t Take(const uint8_t* data, size_t size, size_t& at) {
    uint64_t value = 0;
    for (int i = 0; i < 8 && at < size; ++i)
        value = (value << 8) | data[at++];
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* kindsEnd = static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
    size_t kinds = kindsEnd ? static_cast<size_t>(kindsEnd - data) : 0;
    size_t rest = kindsEnd ? kinds + 1 : 0;
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data + rest, 0, size - rest));
    size_t formatEnd = split ? static_cast<size_t>(split - data) : size;
    NString format =
        NString::FromUtf8(reinterpret_cast<const char*>(data + rest), formatEnd - rest);
    NString text =
        split ? NString::FromUtf8(reinterpret_cast<const char*>(split + 1), size - formatEnd - 1)
              : NString();

    // Argument values come from the text's bytes, so they vary with the input.
    // The format goes in both storages: decoded to 16 bits and as 8-bit bytes.
    const std::string bytes(reinterpret_cast<const char*>(data + rest), formatEnd - rest);
    for (const NString& form : {format, NString::Literal(bytes.c_str())}) {
        size_t at = formatEnd;
        try {
            NFormat f(form);
            for (size_t k = 0; k < kinds && k < 40; ++k) {
                uint64_t v = Take(data, size, at);
                switch (data[k] % 8) {
                case 0:
                    f.Arg(static_cast<int64_t>(v));
                    break;
                case 1:
                    f.Arg(v);
                    break;
                case 2:
                    f.Arg(static_cast<int64_t>(v), static_cast<int>(v & 0x1F));
                    break;
                case 3: {
                    double d;
                    std::memcpy(&d, &v, sizeof d);
                    f.Arg(d);
                    break;
                }
                case 4: {
                    double d;
                    std::memcpy(&d, &v, sizeof d);
                    f.Arg(d, static_cast<int>(static_cast<int8_t>(v)));
                    break;
                }
                case 5:
                    f.Arg(text);
                    break;
                case 6:
                    f.Arg(static_cast<char16_t>(v));
                    break;
                default:
                    f.Arg("abc");
                    break;
                }
            }
            (void)f.GetText();
        } catch (const NException&) {
        }
    }

    try {
        NScan scan(format, text);
        NString s;
        char16_t c = 0;
        int64_t i64 = 0;
        int32_t i32 = 0;
        uint8_t u8 = 0;
        double d = 0;
        for (int k = 0; k < 6; ++k)
            scan.Get(s).Get(c).Get(i64).Get(d).Get(i32).Get(u8).Get(i64, true);
    } catch (const NException&) {
    }
    return 0;
}
