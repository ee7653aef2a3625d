/*
 * Converts a colour between its bytes, one 32-bit value, text and hue forms, and finds the palette
 * entry nearest to a colour. The byte and the float hue routes both work out four levels, v, p, n
 * and t, and leave it to SetSector to hand them to the channels. Both palette searches run through
 * one template, and the cache asks its palette only for a colour it has not stored. The stream
 * forms pass the palette through a local byte buffer.
 */
#include "nlibrary/dsp/color.h"

#include "nlibrary/core/format.h"
#include "nlibrary/core/stream.h"

#include <cmath>
#include <cstdlib>

namespace {

// shift picks the byte to compare: 0 blue, 8 green, 16 red, 24 alpha. Both bytes turn signed
// before the subtraction, since an unsigned 3 - 5 would wrap.
int32_t Distance(uint32_t a, uint32_t b, int32_t shift) noexcept {
    return std::abs(static_cast<int32_t>((a >> shift) & 0xFF) -
                    static_cast<int32_t>((b >> shift) & 0xFF));
}

// Scores an entry by its largest channel difference and takes the least score. Against (60, 60,
// 60) the web entry (51, 51, 51) scores 9 and (102, 102, 102) scores 42, so index 43 wins.
template <bool kWithAlpha> uint8_t Nearest(const NPalette& palette, uint32_t color) noexcept {
    int32_t best = 0;
    int32_t bestDistance = 0x7FFFFFFF;
    for (int32_t i = 0; i < 256; ++i) {
        const uint32_t entry = palette.m_entries[i].GetValue();
        int32_t d = Distance(entry, color, 0);
        int32_t g = Distance(entry, color, 8);
        int32_t r = Distance(entry, color, 16);
        if (g > d)
            d = g;
        if (r > d)
            d = r;
        if (kWithAlpha) {
            int32_t a = Distance(entry, color, 24);
            if (a > d)
                d = a;
        }
        // The strict comparison keeps the earliest of equal entries. Stopping at 0 gives the same
        // answer, since no later entry could score less.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    return static_cast<uint8_t>(best);
}

// In each sixth of the hue circle one channel is at the top level v, one at the bottom level p and
// one between them: t rises in even sectors, n falls in odd ones.
void SetSector(NColor& color, int32_t sector, int32_t v, int32_t p, int32_t n, int32_t t) noexcept {
    int32_t r, g, b;
    switch (sector) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = n, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = n, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    case 5:
        r = v, g = p, b = n;
        break;
    default:
        return;
    }
    color.m_red = static_cast<uint8_t>(r);
    color.m_green = static_cast<uint8_t>(g);
    color.m_blue = static_cast<uint8_t>(b);
}

} // namespace

NColor NColor::FromValue(uint32_t value) noexcept {
    NColor c;
    c.m_blue = static_cast<uint8_t>(value);
    c.m_green = static_cast<uint8_t>(value >> 8);
    c.m_red = static_cast<uint8_t>(value >> 16);
    c.m_alpha = static_cast<uint8_t>(value >> 24);
    return c;
}

uint32_t NColor::GetValue() const noexcept {
    return static_cast<uint32_t>(m_blue) | static_cast<uint32_t>(m_green) << 8 |
           static_cast<uint32_t>(m_red) << 16 | static_cast<uint32_t>(m_alpha) << 24;
}

NString NColor::ToText() const {
    return NFormat("{0x;02}{1x;02}{2x;02}{3x;02}"_ns)
        .Arg(static_cast<unsigned>(m_red))
        .Arg(static_cast<unsigned>(m_green))
        .Arg(static_cast<unsigned>(m_blue))
        .Arg(static_cast<unsigned>(m_alpha))
        .GetText();
}

NColor NColor::FromText(const NString& text) {
    // Alpha lies lowest and red highest in this number, unlike GetValue's order: "0a0b0c80" gives
    // 0x0A0B0C80, which is red 0x0A and alpha 0x80.
    const uint32_t v = static_cast<uint32_t>(NString::ToInt(text, 16));
    NColor c;
    if (text.Length() == 8) {
        c.m_alpha = static_cast<uint8_t>(v);
        c.m_blue = static_cast<uint8_t>(v >> 8);
        c.m_green = static_cast<uint8_t>(v >> 16);
        c.m_red = static_cast<uint8_t>(v >> 24);
    } else {
        c.m_blue = static_cast<uint8_t>(v);
        c.m_green = static_cast<uint8_t>(v >> 8);
        c.m_red = static_cast<uint8_t>(v >> 16);
        c.m_alpha = 255;
    }
    return c;
}

void NColor::ToHSV(uint8_t& h, uint8_t& s, uint8_t& v) const noexcept {
    const int32_t r = m_red, g = m_green, b = m_blue;
    int32_t max = r > g ? r : g;
    if (b > max)
        max = b;
    int32_t min = r < g ? r : g;
    if (b < min)
        min = b;
    // A sixth of the hue circle is 255 / 6 = 42.5 steps, and the quotients below truncate towards
    // 0. Blue's base is -86, which as a byte is 170.
    const int32_t d = max - min;
    v = static_cast<uint8_t>(max);
    if (d == 0) {
        h = 0;
        s = 0;
        return;
    }
    // max is above 0 here: the channels differ, so the largest exceeds a smallest of at least 0.
    s = static_cast<uint8_t>(d * 255 / max);
    // Negative hues wrap into the high byte values.
    if (r == max)
        h = static_cast<uint8_t>((g - b) * 255 / (6 * d));
    else if (g == max)
        h = static_cast<uint8_t>((b - r) * 255 / (6 * d) + 85);
    else
        h = static_cast<uint8_t>((r - g) * 255 / (6 * d) - 86);
}

void NColor::FromHSV(uint8_t h, uint8_t s, uint8_t v) noexcept {
    if (s == 0) {
        m_red = m_green = m_blue = v;
        return;
    }
    // q is at most 1530, so its high part is a sector 0-5 and its low byte the position in it. h =
    // 85 gives 510, sector 1 at 254; with full s and v that leaves n at 1, not 0.
    const int32_t q = h * 6;
    const int32_t f = q & 255;
    const int32_t sector = q >> 8;
    // Multiplying by v + 1 before the shift keeps the full level: 255 * 256 >> 8 is 255.
    const int32_t p = ((255 - s) * (v + 1)) >> 8;
    int32_t n = 0, t = 0;
    if (sector & 1)
        n = ((255 - (((s + 1) * f) >> 8)) * (v + 1)) >> 8;
    else
        t = ((255 - (((255 - f) * (s + 1)) >> 8)) * (v + 1)) >> 8;
    SetSector(*this, sector, v, p, n, t);
}

void NColor::FromHSVFloat(float h, float s, float v) noexcept {
    // A grey ignores the hue, even one out of range, and truncates: v = 0.5 gives 127, where the
    // coloured path below rounds to 128.
    if (s == 0) {
        // lrint of the truncated value: an out-of-range v gives some byte, never
        // undefined behaviour.
        m_red = m_green = m_blue = static_cast<uint8_t>(std::lrint(std::trunc(v * 255.0f)));
        return;
    }
    const float h6 = h * 6;
    // The sector table has 0-5 only; anything else (NaN too) writes nothing.
    if (!(h6 >= 0 && h6 < 6))
        return;
    const int32_t i = static_cast<int32_t>(h6);
    const float f = h6 - i;
    const float p = (1 - s) * v;
    const float n = (1 - f * s) * v;
    const float t = (1 - (1 - f) * s) * v;
    SetSector(*this, i, std::lround(v * 255), std::lround(p * 255), std::lround(n * 255),
              std::lround(t * 255));
}

void NPalette::SetWeb() noexcept {
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t g = 0; g < 6; ++g)
            for (int32_t b = 0; b < 6; ++b) {
                NColor& c = m_entries[r * 36 + g * 6 + b];
                c.m_blue = static_cast<uint8_t>(b * 51);
                c.m_green = static_cast<uint8_t>(g * 51);
                c.m_red = static_cast<uint8_t>(r * 51);
                c.m_alpha = 255;
            }
    for (int32_t i = 216; i < 256; ++i)
        m_entries[i] = NColor::FromValue(0xFFFFFFFF);
}

void NPalette::SetGrey() noexcept {
    for (int32_t i = 0; i < 256; ++i) {
        const uint8_t level = static_cast<uint8_t>(i);
        m_entries[i] = NColor{level, level, level, 255};
    }
}

uint8_t NPalette::FindNearest(uint32_t color) const noexcept {
    return Nearest<false>(*this, color);
}

uint8_t NPalette::FindNearestWithAlpha(uint32_t color) const noexcept {
    return Nearest<true>(*this, color);
}

int32_t NPalette::WriteRaw(NStream& stream) const {
    uint8_t bytes[1024];
    for (int32_t i = 0; i < 256; ++i) {
        bytes[i * 4] = m_entries[i].m_blue;
        bytes[i * 4 + 1] = m_entries[i].m_green;
        bytes[i * 4 + 2] = m_entries[i].m_red;
        bytes[i * 4 + 3] = m_entries[i].m_alpha;
    }
    stream.Write(bytes, 1024);
    return 1024;
}

int32_t NPalette::ReadRaw(NStream& stream) {
    uint8_t bytes[1024];
    const int32_t count = stream.ReadFully(bytes, 1024);
    // Only whole entries are taken: after 5 bytes entry 0 passes (3 < 5), while entry 1 would need
    // byte 7 and keeps its old colour.
    for (int32_t i = 0; i < 256 && i * 4 + 3 < count; ++i)
        m_entries[i] = NColor{bytes[i * 4], bytes[i * 4 + 1], bytes[i * 4 + 2], bytes[i * 4 + 3]};
    return count;
}

int32_t NPalette::WriteRGB(NStream& stream) const {
    uint8_t bytes[768];
    for (int32_t i = 0; i < 256; ++i) {
        bytes[i * 3] = m_entries[i].m_red;
        bytes[i * 3 + 1] = m_entries[i].m_green;
        bytes[i * 3 + 2] = m_entries[i].m_blue;
    }
    stream.Write(bytes, 768);
    return 768;
}

void NPalette::ReadRGB(NStream& stream) {
    uint8_t bytes[768];
    if (stream.ReadFully(bytes, 768) < 768)
        NStream::ThrowReadError();
    // The stream has red first but NColor's fields start with blue, hence the reversed indices.
    for (int32_t i = 0; i < 256; ++i)
        m_entries[i] = NColor{bytes[i * 3 + 2], bytes[i * 3 + 1], bytes[i * 3], 255};
}

// The low 12 bits, all of blue and half of green, pick the bucket, so colours that differ only in
// alpha meet in the same one. A full cache averages 512 entries a bucket, searched one by one.
uint8_t NPaletteCache::FindNearest(uint32_t color) {
    NArray<Entry>& bucket = m_buckets[color & 0xFFF];
    for (const Entry& entry : bucket)
        if (((entry.color ^ color) & 0xFFFFFF) == 0)
            return entry.index;
    const uint8_t index = m_palette->FindNearest(color);
    // At the limit nothing is evicted: stored colours are still found, and a new one costs a
    // palette search on each call.
    if (m_count < kLimit) {
        bucket.Append(Entry{color, index});
        ++m_count;
    }
    return index;
}
