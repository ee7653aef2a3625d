#include "nlibrary/core/asciichars.h"
#include "nlibrary/core/string.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

// The four-at-a-time steps against the plain definitions, on texts of every
// length up to 19 made of the characters at the edges of the one-byte range.
TEST(AsciiChars, StepsAgreeWithThePlainDefinitions) {
    const char16_t edges[] = {0, 1, u'A', 0x7E, 0x7F, 0x80, 0xFF, 0x100, 0x7F7F, 0xFF80, 0xFFFF};
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        const int n = static_cast<int>(random() % 20);
        std::u16string chars(static_cast<size_t>(n), u'a');
        // Mostly ASCII, so that both answers come up at every length.
        for (char16_t& c : chars)
            if (random() % 8 == 0)
                c = edges[random() % std::size(edges)];
        bool ascii = true;
        for (char16_t c : chars)
            ascii = ascii && c >= 1 && c <= 0x7F;
        ASSERT_EQ(NAsciiChars::AllAscii(chars.data(), n), ascii);

        std::string bytes(static_cast<size_t>(n), '\0');
        for (int i = 0; i < n; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>(chars[static_cast<size_t>(i)]);
        if (ascii) {
            std::string narrowed(static_cast<size_t>(n), '\x55');
            NAsciiChars::Narrow(narrowed.data(), chars.data(), n);
            ASSERT_EQ(narrowed, bytes);
        }
        bool same = true;
        for (int i = 0; i < n; ++i)
            same = same &&
                   NString::Widen(bytes[static_cast<size_t>(i)]) == chars[static_cast<size_t>(i)];
        ASSERT_EQ(NAsciiChars::SameChars(bytes.data(), chars.data(), n), same) << round;
    }
}
