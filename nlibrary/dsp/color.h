// Colours and palettes: a four-byte colour with its hexadecimal text form and
// RGB/HSV conversions, a 256-entry palette with two presets, nearest-entry
// search and stream forms, and a cache of nearest-entry answers.
//
// A colour lies in memory as blue, green, red, alpha; read as one 32-bit
// value (GetValue) it is 0xAARRGGBB, the form the palette search takes. A
// palette cache keeps a pointer to its palette: the palette must outlive it,
// and a palette changed after answers were cached gives stale answers.
//
//   NPalette web;
//   web.SetWeb();
//   uint8_t index = web.FindNearest(NColor::FromText("3C3C3C"_ns).GetValue());
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/string.h"

#include <cstdint>

class NStream;

struct NColor {
    uint8_t m_blue = 0;
    uint8_t m_green = 0;
    uint8_t m_red = 0;
    uint8_t m_alpha = 0;

    static NColor FromValue(uint32_t value) noexcept;
    // 0xAARRGGBB.
    uint32_t GetValue() const noexcept;

    // Eight upper-case hexadecimal digits RRGGBBAA.
    NString ToText() const;
    // Reads the text as a hexadecimal number (from its first character up to
    // the first one that is no hex digit; none gives 0, never an error).
    // Exactly 8 characters are RRGGBBAA, any other length RRGGBB with alpha
    // 255.
    static NColor FromText(const NString& text);

    // Hue 0 (red), 85 (green), 170 (blue); saturation and value 0..255.
    void ToHSV(uint8_t& h, uint8_t& s, uint8_t& v) const noexcept;
    // Sets red, green and blue; alpha stays.
    void FromHSV(uint8_t h, uint8_t s, uint8_t v) noexcept;
    // h in [0, 1), s and v in [0, 1]; sets red, green and blue, alpha stays.
    // A hue outside [0, 1) leaves the channels unchanged.
    void FromHSVFloat(float h, float s, float v) noexcept;
};

// 256 colours and nothing else.
struct NPalette {
    NColor m_entries[256];

    // Entry r x 36 + g x 6 + b is (r, g, b) x 51 for r, g, b = 0..5, opaque;
    // entries 216-255 are opaque white.
    void SetWeb() noexcept;
    // Entry i is the opaque grey (i, i, i).
    void SetGrey() noexcept;
    // The first entry with the least largest channel difference to the
    // 0xAARRGGBB colour; alpha is ignored, or counted by the second form.
    uint8_t FindNearest(uint32_t color) const noexcept;
    uint8_t FindNearestWithAlpha(uint32_t color) const noexcept;

    // The 1024 entry bytes as stored (blue, green, red, alpha per entry);
    // WriteRaw returns 1024, ReadRaw the count read (reading until 1024 bytes
    // or the stream's end). A short stream fills only the entries it reached.
    int32_t WriteRaw(NStream& stream) const;
    int32_t ReadRaw(NStream& stream);
    // 768 bytes: red, green, blue per entry. Returns 768.
    int32_t WriteRGB(NStream& stream) const;
    // Reads 768 bytes (over as many reads as the stream needs); fewer throw
    // "Could not read the required data from stream." (code 256) and leave
    // the palette unchanged. Every entry becomes opaque.
    void ReadRGB(NStream& stream);
};

// Nearest-entry answers of one palette, kept for up to 0x200000 colours.
class NPaletteCache {
public:
    explicit NPaletteCache(const NPalette& palette) noexcept : m_palette(&palette) {}
    NPaletteCache(const NPaletteCache&) = delete;
    NPaletteCache& operator=(const NPaletteCache&) = delete;

    // NPalette::FindNearest of the 0xAARRGGBB colour, remembered per blue,
    // green and red (alpha is not compared).
    uint8_t FindNearest(uint32_t color);
    int32_t Count() const noexcept { return m_count; }

    static constexpr int32_t kLimit = 0x200000;

private:
    struct Entry {
        uint32_t color;
        uint8_t index;
    };

    NArray<Entry> m_buckets[4096];
    int32_t m_count = 0;
    const NPalette* m_palette;
};
