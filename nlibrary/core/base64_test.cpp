#include "nlibrary/core/base64.h"

#include "python_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes) {
    std::string out(bytes.size() / 3 * 4 + 4, '?');
    int32_t n = Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int32_t>(bytes.size()), out.data());
    out.resize(static_cast<size_t>(n));
    return out;
}

// Decodes through each of the three forms and checks that they agree.
std::string Decode(const std::u16string& text) {
    int32_t length = static_cast<int32_t>(text.size());
    std::vector<uint8_t> out(text.size() / 4 * 3 + 2);
    std::string narrow;
    for (char16_t ch : text)
        narrow.push_back(static_cast<char>(ch));
    int32_t n = Base64Decode(text.data(), length, out.data());
    std::string result(out.begin(), out.begin() + n);
    bool narrowable = true;
    for (char16_t ch : text)
        narrowable = narrowable && ch < 0x100;
    if (narrowable) {
        n = Base64Decode(narrow.data(), length, out.data());
        EXPECT_EQ(std::string(out.begin(), out.begin() + n), result) << "signed 8-bit form";
        n = Base64Decode(reinterpret_cast<const unsigned char*>(narrow.data()), length, out.data());
        EXPECT_EQ(std::string(out.begin(), out.begin() + n), result) << "unsigned 8-bit form";
    }
    return result;
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
        {"a", "YQ=="},
        {"ab", "YWI="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(Wide(c.text)), c.bytes);
    }
}

TEST(Base64, TailEncodesOnlyOneOrTwoBytes) {
    const uint8_t bytes[] = {0xFF, 0xEE, 0xDD};
    char out[5] = "????";
    EXPECT_EQ(Base64EncodeTail(bytes, 1, out), 4);
    EXPECT_STREQ(out, "/w==");
    EXPECT_EQ(Base64EncodeTail(bytes, 2, out), 4);
    EXPECT_STREQ(out, "/+4=");
    char untouched[5] = "????";
    EXPECT_EQ(Base64EncodeTail(bytes, 0, untouched), 0);
    EXPECT_EQ(Base64EncodeTail(bytes, 3, untouched), 0);
    EXPECT_STREQ(untouched, "????");
}

TEST(Base64, DecodingRulesForBreaksBlanksAndPadding) {
    struct Case {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"YW\nJj", "abc"}, // a line feed is skipped
        {u"\nYWJj\n\n", "abc"},
        {u"YW Jj", ""},        // a blank stops; the partial group is dropped
        {u"YWJjYW Jj", "abc"}, // complete groups before the stop stay
        {u"YWJj\r\n", "abc"},  // so does CR
        {u"YWJjYQ\r", "abc"},  // a stop drops even a group that could give a byte
        {u"YQ==YWJj", "a"},    // "=" ends the data
        {u"YWJjYQ=", "abca"},
        {u"YWI", "ab"}, // the end completes a group of 2 or 3
        {u"YQ", "a"},
        {u"Y", ""}, // a lone character gives nothing
        {u"YWJjY", "abc"},
        {u"=", ""},
        {u"YWJj\x00E9YQ", "abc"},       // any character at or above 0x80 stops
        {u"YWJjYQ\x0141\x0141", "abc"}, // U+0141 is no "A" despite its low byte
        {u"YWJj-_", "abc"},             // the URL-safe alphabet is not accepted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(Decode(c.text), c.bytes);
    }
}

TEST(Base64, AgreesWithPython) {
    // Python encodes random bytes (plain and with its 76-column line feeds); we
    // encode the same bytes and decode both texts.
    std::string lines = RunPython(R"PY(
import base64, random
random.seed(11)
for n in list(range(0, 20)) + [57, 58, 59, 200, 1000]:
    data = bytes(random.getrandbits(8) for _ in range(n))
    print(data.hex() or "-", base64.b64encode(data).decode() or "-",
          base64.encodebytes(data).decode().replace("\n", "|") or "-")
)PY");
    std::stringstream in(lines);
    std::string hex, plain, wrapped;
    int count = 0;
    while (in >> hex >> plain >> wrapped) {
        std::string bytes;
        if (hex == "-")
            hex.clear();
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        if (plain == "-")
            plain.clear();
        for (char& ch : wrapped)
            ch = ch == '|' ? '\n' : ch;
        if (wrapped == "-")
            wrapped.clear();
        EXPECT_EQ(Encode(bytes), plain);
        EXPECT_EQ(Decode(Wide(plain)), bytes);
        EXPECT_EQ(Decode(Wide(wrapped)), bytes);
        ++count;
    }
    EXPECT_EQ(count, 25);
}

} // namespace
