// The colour and palette readers on arbitrary bytes: a colour text always
// reads, a raw palette takes what the stream holds, and an RGB palette either
// reads fully or throws its one read error and stays as it was.
#include "nlibrary/core/exception.h"
#include "nlibrary/dsp/color.h"
#include "nlibrary/streams/memorystream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const NString text = NString::FromUtf8(reinterpret_cast<const char*>(data), size);
    NColor color = NColor::FromText(text);
    if (text.Length() != 8 && color.m_alpha != 255)
        std::abort();
    if (NColor::FromText(color.ToText()).GetValue() != color.GetValue())
        std::abort();

    const int32_t count = static_cast<int32_t>(size > 4096 ? 4096 : size);
    NPalette palette;
    palette.SetGrey();
    NMemoryStream raw;
    raw.Write(data, count);
    raw.Seek(0, 0);
    if (palette.ReadRaw(raw) != (count < 1024 ? count : 1024))
        std::abort();

    NPalette before = palette;
    NMemoryStream rgb;
    rgb.Write(data, count);
    rgb.Seek(0, 0);
    try {
        palette.ReadRGB(rgb);
        if (count < 768)
            std::abort();
    } catch (const NException& e) {
        if (e.code != 256 || count >= 768 || std::memcmp(&before, &palette, sizeof palette) != 0)
            std::abort();
    }
    return 0;
}
