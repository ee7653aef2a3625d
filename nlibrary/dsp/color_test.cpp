/*
 * Checks colours, palettes and the palette cache, largely against values worked out by hand. Two
 * tests also compare the HSV conversions with Python's colorsys module: they run a script, read
 * one case from each output line, and skip that part where no Python is found. The stream checks
 * write a palette to memory, look at single bytes and read it back, also through a stream that
 * gives only a few bytes at a time.
 */
#include "nlibrary/dsp/color.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/streams/memorystream.h"
#include "python_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// Takes red first, whereas NColor's own initialiser list starts with blue; the swap is made here
// once.
NColor Rgb(int r, int g, int b, int a = 255) {
    return NColor{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r),
                  static_cast<uint8_t>(a)};
}

void ExpectRgb(const NColor& c, int r, int g, int b) {
    EXPECT_EQ(c.m_red, r);
    EXPECT_EQ(c.m_green, g);
    EXPECT_EQ(c.m_blue, b);
}

} // namespace

TEST(NColor, TextForms) {
    NColor c = Rgb(0x30, 0x20, 0x10, 0xFF);
    EXPECT_EQ(c.GetValue(), 0xFF302010u);
    EXPECT_EQ(c.ToText(), "302010FF");
    EXPECT_EQ(NColor::FromText(U("302010FF")).GetValue(), 0xFF302010u);
    EXPECT_EQ(NColor::FromText(U("302010")).GetValue(), 0xFF302010u);
    EXPECT_EQ(NColor::FromText(U("0a0b0c80")).GetValue(), 0x800A0B0Cu);
    // Small and zero channels must still print as two digits each, or the text would lose its
    // fixed length of 8.
    EXPECT_EQ(Rgb(0, 0xAB, 1, 0).ToText(), "00AB0100");
    // Not a number: 0, with alpha 255 unless the text has 8 characters.
    EXPECT_EQ(NColor::FromText(U("xyz")).GetValue(), 0xFF000000u);
    EXPECT_EQ(NColor::FromText(U("nothex!!")).GetValue(), 0u);
    EXPECT_EQ(NColor::FromText(U("")).GetValue(), 0xFF000000u);
}

TEST(NColor, ToHSV) {
    // Grey and black have equal channels and take ToHSV's early return; without it black would
    // divide by a max of 0.
    struct Case {
        NColor color;
        int h, s, v;
    } cases[] = {
        {Rgb(255, 0, 0), 0, 255, 255},     {Rgb(0, 255, 0), 85, 255, 255},
        {Rgb(0, 0, 255), 170, 255, 255},   {Rgb(128, 128, 128), 0, 0, 128},
        {Rgb(255, 0, 255), 214, 255, 255}, // (-255 x 255 / 1530) wraps
        {Rgb(0, 0, 0), 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint8_t h, s, v;
        c.color.ToHSV(h, s, v);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(v, c.v);
    }
}

TEST(NColor, ByteHsvAgreesWithColorsys) {
    if (!HavePython())
        GTEST_SKIP();
    // 16 reds, 6 greens and 4 blues make 384 colours, with 0 and 255 among each channel's values.
    // Python's results run 0..1 and are scaled by 255 to meet the byte form.
    std::vector<std::string> lines = RunPythonLines(R"(
import colorsys
for r in range(0,256,17):
  for g in range(0,256,51):
    for b in range(0,256,85):
      h,s,v=colorsys.rgb_to_hsv(r/255,g/255,b/255)
      print(r,g,b,h*255,s*255,v*255)
)");
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        std::istringstream in(line);
        int r, g, b;
        double h, s, v;
        in >> r >> g >> b >> h >> s >> v;
        uint8_t hh, ss, vv;
        Rgb(r, g, b).ToHSV(hh, ss, vv);
        double hueDifference = std::fabs(hh - h);
        // Hue is a circle, so the shorter way round counts: 254 and 1 are 3 apart, not 253.
        hueDifference = std::fmin(hueDifference, 256 - hueDifference);
        EXPECT_LE(hueDifference, 3) << line;
        EXPECT_NEAR(ss, s, 1) << line;
        // Value is the largest channel itself and must agree exactly; lround only takes off the
        // error of dividing and multiplying by 255.
        EXPECT_EQ(vv, std::lround(v)) << line;

        // And back: byte hues are coarse (42.5 steps a sector one way, 42.7 the
        // other), so the colour comes back within a few percent.
        NColor back = Rgb(1, 2, 3);
        back.FromHSV(hh, ss, vv);
        EXPECT_NEAR(back.m_red, r, 12) << line;
        EXPECT_NEAR(back.m_green, g, 12) << line;
        EXPECT_NEAR(back.m_blue, b, 12) << line;
    }
}

TEST(NColor, FromHSV) {
    NColor c = Rgb(1, 2, 3, 77);
    c.FromHSV(0, 255, 255);
    ExpectRgb(c, 255, 0, 0);
    EXPECT_EQ(c.m_alpha, 77);
    c.FromHSV(85, 255, 255);
    ExpectRgb(c, 1, 255, 0);
    c.FromHSV(200, 0, 90);
    ExpectRgb(c, 90, 90, 90);
    // The highest byte hue stops just short of pure red: 255 * 6 = 1530 is sector 5 at 250, which
    // leaves blue at 5.
    c.FromHSV(255, 255, 255);
    ExpectRgb(c, 255, 0, 5);
}

TEST(NColor, FromHSVFloatMatchesColorsys) {
    NColor c = Rgb(1, 2, 3, 9);
    c.FromHSVFloat(0.3f, 0, 0.5f);
    ExpectRgb(c, 127, 127, 127);
    c.FromHSVFloat(0.5f, 1, 1);
    ExpectRgb(c, 0, 255, 255);
    EXPECT_EQ(c.m_alpha, 9);
    // This hue and the next are out of range and must leave the cyan set before. If they wrapped
    // round, 1.0 would give red and -0.25 a violet.
    c.FromHSVFloat(1.0f, 1, 1);
    ExpectRgb(c, 0, 255, 255);
    c.FromHSVFloat(-0.25f, 1, 1);
    ExpectRgb(c, 0, 255, 255);
    if (!HavePython())
        GTEST_SKIP();
    // No saturation here is 0, so only the rounding path is compared. The script uses floor(x *
    // 255 + 0.5) because Python's round takes halves to the even number, unlike lround.
    std::vector<std::string> lines = RunPythonLines(R"(
import colorsys, math
for h in [0.0, 0.05, 0.2, 0.34, 0.5, 0.61, 0.8, 0.99]:
  for s in [0.25, 0.5, 1.0]:
    for v in [0.1, 0.7, 1.0]:
      r,g,b=colorsys.hsv_to_rgb(h,s,v)
      print(h,s,v,*(math.floor(x*255+0.5) for x in (r,g,b)))
)");
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        std::istringstream in(line);
        float h, s, v;
        int r, g, b;
        in >> h >> s >> v >> r >> g >> b;
        c.FromHSVFloat(h, s, v);
        // Floats against Python's doubles: at most one step apart.
        EXPECT_NEAR(c.m_red, r, 1) << line;
        EXPECT_NEAR(c.m_green, g, 1) << line;
        EXPECT_NEAR(c.m_blue, b, 1) << line;
    }
}

TEST(NPalette, PresetsAndNearest) {
    NPalette web;
    web.SetWeb();
    EXPECT_EQ(web.m_entries[0].GetValue(), 0xFF000000u);
    EXPECT_EQ(web.m_entries[5 * 36 + 3 * 6 + 1].GetValue(), 0xFFFF9933u);
    EXPECT_EQ(web.m_entries[216].GetValue(), 0xFFFFFFFFu);
    EXPECT_EQ(web.m_entries[255].GetValue(), 0xFFFFFFFFu);
    EXPECT_EQ(web.FindNearest(Rgb(60, 60, 60).GetValue()), 36 + 6 + 1);
    // White is found first at 215; ties keep the first entry.
    EXPECT_EQ(web.FindNearest(0x00FFFFFF), 215);
    // 25 is 25 away from step 0 and 26 from step 51, so this is the last red that still goes to
    // black.
    EXPECT_EQ(web.FindNearest(Rgb(25, 0, 0).GetValue()), 0);

    NPalette grey;
    grey.SetGrey();
    EXPECT_EQ(grey.m_entries[200].GetValue(), 0xFFC8C8C8u);
    // Level 20 is at most 10 away from each channel; 19 is 11 away from blue and 21 is 11 away
    // from red.
    EXPECT_EQ(grey.FindNearest(Rgb(10, 20, 30, 0).GetValue()), 20);
    // Entry 7 gets the colour of entry 20 but alpha 0. Without alpha both score 0 and 7 comes
    // first; for alpha 255 entry 7 scores 255 and entry 20 wins.
    grey.m_entries[7] = Rgb(20, 20, 20, 0);
    // Alpha counts only in the second search.
    EXPECT_EQ(grey.FindNearestWithAlpha(Rgb(20, 20, 20, 0).GetValue()), 7);
    EXPECT_EQ(grey.FindNearest(Rgb(20, 20, 20, 0).GetValue()), 7);
    EXPECT_EQ(grey.FindNearestWithAlpha(Rgb(20, 20, 20, 255).GetValue()), 20);
}

TEST(NPalette, StreamForms) {
    NPalette p;
    p.SetWeb();
    p.m_entries[3] = Rgb(1, 2, 3, 4);
    NMemoryStream raw;
    EXPECT_EQ(p.WriteRaw(raw), 1024);
    EXPECT_EQ(raw.GetSize(), 1024);
    // Entry 3 starts at byte 3 * 4 = 12 in the raw form, and at 3 * 3 = 9 in the RGB form further
    // down.
    raw.Seek(12, 0);
    uint8_t bytes[4];
    raw.Read(bytes, 4);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 4);
    raw.Seek(0, 0);
    NPalette q;
    q.SetGrey();
    EXPECT_EQ(q.ReadRaw(raw), 1024);
    EXPECT_EQ(q.m_entries[3].GetValue(), p.m_entries[3].GetValue());
    EXPECT_EQ(q.m_entries[100].GetValue(), p.m_entries[100].GetValue());

    NMemoryStream rgb;
    EXPECT_EQ(p.WriteRGB(rgb), 768);
    EXPECT_EQ(rgb.GetSize(), 768);
    rgb.Seek(9, 0);
    rgb.Read(bytes, 3);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[2], 3);
    rgb.Seek(0, 0);
    q.SetGrey();
    q.ReadRGB(rgb);
    // The RGB form carries no alpha, so entry 3, written with alpha 4, comes back opaque.
    EXPECT_EQ(q.m_entries[3].GetValue(), 0xFF010203u);
    EXPECT_EQ(q.m_entries[215].GetValue(), 0xFFFFFFFFu);

    // A short stream: the RGB form throws and keeps the palette; the raw form
    // fills what it read.
    NMemoryStream shortStream;
    shortStream.Write(bytes, 3);
    shortStream.Seek(0, 0);
    q.SetGrey();
    EXPECT_NEXCEPTION(q.ReadRGB(shortStream), "Could not read the required data from stream.", 256);
    EXPECT_EQ(q.m_entries[0].GetValue(), 0xFF000000u);
    NMemoryStream five;
    five.Write("\x01\x02\x03\x04\x05", 5);
    five.Seek(0, 0);
    EXPECT_EQ(q.ReadRaw(five), 5);
    EXPECT_EQ(q.m_entries[0].GetValue(), 0x04030201u);
    EXPECT_EQ(q.m_entries[1].GetValue(), 0xFF010101u);

    // A stream that gives a few bytes per read still gives the whole palette.
    class Trickle : public NStream {
    public:
        explicit Trickle(NStream& inner) : m_inner(inner) {}
        // 7 is a multiple of neither 3 nor 4, so reads break off inside entries, and the palette
        // must keep reading until its byte count is full.
        int32_t Read(void* buffer, int32_t size) override {
            return m_inner.Read(buffer, size < 7 ? size : 7);
        }

    private:
        NStream& m_inner;
    };
    rgb.Seek(0, 0);
    q.SetGrey();
    Trickle trickleRgb(rgb);
    q.ReadRGB(trickleRgb);
    EXPECT_EQ(q.m_entries[3].GetValue(), 0xFF010203u);
    EXPECT_EQ(q.m_entries[255].GetValue(), p.m_entries[255].GetValue() | 0xFF000000u);
    raw.Seek(0, 0);
    q.SetGrey();
    Trickle trickleRaw(raw);
    EXPECT_EQ(q.ReadRaw(trickleRaw), 1024);
    EXPECT_EQ(q.m_entries[255].GetValue(), p.m_entries[255].GetValue());
}

TEST(NPaletteCache, AgreesWithThePalette) {
    NPalette web;
    web.SetWeb();
    NPaletteCache cache(web);
    uint32_t seed = 12345;
    for (int32_t i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps by definition, so each run sees the same colours. The shift
        // below drops the low 8 bits, the least random ones of such a generator.
        seed = seed * 1103515245 + 12345;
        // Few distinct colours, so that many answers come from the cache.
        const uint32_t color = (seed >> 8) & 0xFF0F0F0F;
        ASSERT_EQ(cache.FindNearest(color), web.FindNearest(color)) << color;
    }
    EXPECT_LE(cache.Count(), 4096 * 16);
    // Taken after the loop, whose last colour is asked for again below under other alphas and is
    // already stored.
    const int32_t count = cache.Count();
    // Alpha is not compared: a known colour with another alpha adds nothing.
    cache.FindNearest(0x12000000 | ((seed >> 8) & 0x0F0F0F));
    cache.FindNearest(0x34000000 | ((seed >> 8) & 0x0F0F0F));
    EXPECT_LE(cache.Count(), count + 1);
}

TEST(NColor, FromHSVFloatOutsideItsRangeIsHarmless) {
    // Checks only that the calls return, as 1e20 has no byte to expect. NaN fails the hue
    // comparison and 7.0 gives 42, so the last two calls write no channel.
    NColor c = Rgb(1, 2, 3);
    c.FromHSVFloat(0.2f, 0, 1e20f);
    c.FromHSVFloat(0.2f, 0.5f, 1e20f);
    c.FromHSVFloat(std::nanf(""), 0.5f, 1);
    c.FromHSVFloat(7.0f, 0.5f, 1);
    SUCCEED();
}
