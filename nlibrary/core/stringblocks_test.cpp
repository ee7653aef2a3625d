/*
 * Pins down the exact bytes NString produces for its stream forms and blocks, then reads them back
 * to check the round trip. The stream tests write to a memory stream and rewind it with Seek(0, 0)
 * before reading, because writing leaves the position at the end. Expected values that contain
 * zero bytes are built with an explicit length, since a plain C string would stop at the first
 * zero. The block tests also compare pointers, to tell borrowed memory from converted copies.
 */
#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/core/string.h"
#include "nlibrary/streams/memorystream.h"
#include "test_support.h"

#include <string>

namespace {
// The stream keeps its content after this call: the tests below rewind it and read the forms back
// afterwards.
std::string Content(NMemoryStream& stream) {
    NSharedBuffer b = stream.TakeBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}
std::string Bytes(const NSharedBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}
} // namespace

TEST(StringBlocks, StreamForms) {
    NString e = U("é");
    NMemoryStream chars, utf8, utf16;
    e.WriteCharsTo(chars);
    e.WriteTo(utf8);
    e.WriteUtf16To(utf16);
    // The char form is lossy: 'é' is folded to 'e' (0x65), so reading it back further down gives
    // "e" and not the original text.
    EXPECT_EQ(Content(chars), std::string("\x01\x00\x65", 3));
    EXPECT_EQ(Content(utf8), std::string("\x02\x00\xC3\xA9", 4));
    EXPECT_EQ(Content(utf16), std::string("\x02\x00\xE9\x00", 4));

    NString back;
    utf8.Seek(0, 0);
    back.ReadFrom(utf8);
    EXPECT_EQ(back, e);
    utf16.Seek(0, 0);
    back.ReadUtf16From(utf16);
    EXPECT_EQ(back, e);
    chars.Seek(0, 0);
    back.ReadCharsFrom(chars);
    EXPECT_EQ(back, U("e"));
}

TEST(StringBlocks, EmptyTextAndSkip) {
    NMemoryStream m;
    NString().WriteTo(m);
    U("abc").WriteTo(m);
    U("d").WriteTo(m);
    EXPECT_EQ(Content(m).substr(0, 2), std::string("\0\0", 2));
    m.Seek(0, 0);
    // Starts non-empty, so the check shows that reading an empty form clears the old text.
    NString text = U("x");
    text.ReadFrom(m);
    EXPECT_EQ(text, U(""));
    NString::Skip(m);
    // The empty form takes 2 bytes and "abc" takes 2 + 3, so the next form starts at 7.
    EXPECT_EQ(m.GetPosition(), 7);
    text.ReadFrom(m);
    EXPECT_EQ(text, U("d"));
}

TEST(StringBlocks, ShortStreamThrows) {
    // The first stream ends inside the count; the second promises 5 bytes and holds 2. The literal
    // is split because 'a' and 'b' are hex digits and would otherwise join the \x00 escape.
    for (std::string bytes : {std::string("\x05", 1), std::string("\x05\x00"
                                                                  "ab",
                                                                  4)}) {
        NMemoryStream m;
        m.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        m.Seek(0, 0);
        NString text = U("kept");
        EXPECT_NEXCEPTION(text.ReadFrom(m), "Could not read the required data from stream.", 256);
        EXPECT_EQ(text, U("kept"));
    }
}

TEST(StringBlocks, LongFormIsCut) {
    NString text;
    text.AppendRepeated(u'é', 35000); // 70,000 bytes of UTF-8
    NMemoryStream m;
    text.WriteTo(m);
    std::string content = Content(m);
    // 2 count bytes plus 65535 of content. That is an odd number, so 32767 whole two-byte
    // sequences fit and one lead byte is left over.
    ASSERT_EQ(content.size(), 65537u);
    EXPECT_EQ(content.substr(0, 2), "\xFF\xFF");
    EXPECT_EQ(content.substr(2, 4), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(content.back(), '\xC3'); // the last sequence is cut in half
}

TEST(StringBlocks, Blocks) {
    NString wide = U("abc");
    NSharedBuffer u16 = wide.ToUtf16Block(true);
    EXPECT_EQ(u16.GetSize(), 8);
    EXPECT_EQ(static_cast<const void*>(u16.GetData()), static_cast<const void*>(wide.WideData()));
    EXPECT_FALSE(u16.GetBlock().OwnsData());

    NString literal = "ab"_ns;
    EXPECT_EQ(static_cast<const void*>(literal.ToCharBlock(false).GetData()),
              static_cast<const void*>(literal.LiteralData()));
    EXPECT_EQ(Bytes(literal.ToUtf16Block(true)), std::string("a\0b\0\0\0", 6));
    EXPECT_EQ(Bytes(U("é").ToUtf8Block(true)), std::string("\xC3\xA9\0", 3));
    // 'Ł' is U+0141 and comes out as its low byte 0x41, which is 'A'; only 'é' is folded to its
    // base letter.
    EXPECT_EQ(Bytes(U("éŁ").ToCharBlock(false)), "eA");

    NString text;
    text.FromUtf8Block(U("€").ToUtf8Block(false));
    EXPECT_EQ(text, U("€"));
    text.FromCharBlock(U("aé\xC2\x81").ToCharBlock(true));
    EXPECT_EQ(text, NString("ae\x81")); // 'é' folded to 'e'; U+0081 keeps its low byte
    text.FromUtf16Block(U("xy").ToUtf16Block(true));
    EXPECT_EQ(text, U("xy"));
    // The static form: a new string, up to the first 0 unit, an odd last byte ignored.
    EXPECT_EQ(NString::FromUtf16Block("x\0\xAC\x20\0\0z\0", 8), U("x€"));
    EXPECT_EQ(NString::FromUtf16Block("x\0y", 3), U("x"));
    EXPECT_EQ(NString::FromUtf16Block(nullptr, 0), U(""));
}
