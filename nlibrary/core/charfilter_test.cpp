/*
 * Runs every filter over a table of characters it must accept and characters it must refuse, and
 * checks its kind code. The refused ones include neighbours of the ASCII ranges, such as "@" and
 * "[" around A-Z.
 */
#include "nlibrary/core/charfilter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CharFilter, ClassesAndKinds) {
    struct Case {
        // A reference, because the base class is abstract and the call must reach the derived
        // filter.
        const NCharFilter& filter;
        uint8_t kind;
        std::u16string accepted;
        std::u16string rejected;
    } cases[] = {
        {NAnyCharFilter::Instance(), 23, u"a \x0001\xFFFF\x00E9", u""},
        {NLetterCharFilter::Instance(), 1, u"azAZ", u"09 -@[`{\x00E9\x0141"},
        {NTextCharFilter::Instance(), 7, u"aZ09-., ", u"_\t+/\x00E9"},
        {NAlphanumericCharFilter::Instance(), 3, u"aZ09", u" -.\x00E9\xFF10"},
        {NIntegerCharFilter::Instance(), 2, u"09-", u"+.,a \x0130"},
        // Hexadecimal letters are judged by the low 8 bits, digits by the whole code.
        {NHexCharFilter::Instance(), 10, u"09afAF\x0141\x0166", u"gG-\x0130 "},
        {NNumberCharFilter::Instance(), 6, u"09-.,", u"+ e\x0130"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(c.filter.GetKind(), c.kind);
        for (char16_t ch : c.accepted)
            EXPECT_TRUE(c.filter.Accept(ch)) << static_cast<int>(ch);
        // The list is empty for the filter that accepts everything, so nothing is checked here for
        // it.
        for (char16_t ch : c.rejected)
            EXPECT_FALSE(c.filter.Accept(ch)) << static_cast<int>(ch);
    }
}

} // namespace
