/*
 * Runs table-driven checks of the name operations in both directions, calling each enumeration's
 * static functions through plain function pointers so that one loop serves them all.
 */
#include "nlibrary/dsp/enumerations.h"

#include "test_support.h"

#include <gtest/gtest.h>

TEST(NDspEnumerations, Names) {
    // Covers first and last entries as well as values just outside a table, 12 of twelve slopes
    // and -1, which give an empty text.
    struct Case {
        NString (*toName)(int32_t);
        int32_t value;
        const char* name;
    } cases[] = {
        {NLowPassSlope::ToName, 0, "Off"},
        {NLowPassSlope::ToName, 11, "LP 120"},
        {NHighPassSlope::ToName, 3, "HP 24"},
        {NFilterSlope::ToName, 5, "120dB/oct"},
        {NDriveCharacter::ToName, 3, "Ugly"},
        {NNoiseType::ToName, 2, "Clicks & pops"},
        {NBrightnessMode::ToName, 2, "Brightness only saturated"},
        {NLowPassSlope::ToName, 12, ""},
        {NNoiseType::ToName, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.toName(c.value).ToUtf8(), c.name);
}

TEST(NDspEnumerations, Lookups) {
    // A result of 0 is also the first entry, so a miss looks like "Off" or "12dB/oct": "LP 25", a
    // high-pass name asked of the low-pass table and a trailing space all end there.
    struct Case {
        int32_t (*fromName)(const NString&);
        const char* text;
        int32_t value;
    } cases[] = {
        {NLowPassSlope::FromName, "lp 24", 3},
        {NLowPassSlope::FromName, "LP 25", 0},
        {NLowPassSlope::FromName, "", 0},
        {NLowPassSlope::FromName, "HP 24", 0},
        {NHighPassSlope::FromName, "HP 120", 11},
        {NFilterSlope::FromName, "48DB/OCT", 2},
        {NFilterSlope::FromName, "48dB/oct ", 0},
        {NDriveCharacter::FromName, "rough", 2},
        {NDriveCharacter::FromName, "Rôugh", 2},
        {NNoiseType::FromName, "Pink Noise", 1},
        {NNoiseType::FromName, "Stairs", 3},
        {NBrightnessMode::FromName, "linear brightness", 1},
    };
    for (const Case& c : cases) {
        // The UTF-8 route takes every text, including the accented one, whose o is stored as two
        // bytes starting with C3.
        EXPECT_EQ(c.fromName(NString::FromUtf8(c.text)), c.value) << c.text;
        // The 8-bit literal form looks up the same way for ASCII texts.
        const bool ascii = std::string(c.text).find('\xC3') == std::string::npos;
        if (ascii) {
            EXPECT_EQ(c.fromName(NString::Literal(c.text)), c.value) << c.text;
        }
    }
}
