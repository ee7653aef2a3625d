/*
 * Runs NClipboard against the platform's clipboard, which all these tests share, so each test puts
 * there what it needs before reading. The helpers turn buffers and XML items into byte strings, so
 * that whole contents can be compared at once. The tests cover the stored byte layout, the
 * fallback between the text formats, error texts and the state after a failure, format numbers,
 * and round trips of streams and XML.
 */
#include "nlibrary/system/clipboard.h"

#include "nlibrary/platform/clipboard.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlitem.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The length comes from the string and not from a terminator, so zero bytes inside it are kept.
NSharedBuffer Bytes(const std::string& bytes) {
    NSharedBuffer buffer;
    NByteBlock& block = buffer.GetWritableBlock();
    block.Resize(static_cast<int32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i)
        block.data[i] = static_cast<uint8_t>(bytes[i]);
    return buffer;
}

// Returns the stored bytes with their zeros, which GetText would cut off. Exceptions of GetData
// pass through, so a test can also expect a failure here.
std::string Read(uint32_t format) {
    NSharedBuffer buffer;
    NClipboard::GetData(format, buffer);
    return std::string(reinterpret_cast<const char*>(buffer.GetData()),
                       static_cast<size_t>(buffer.GetSize()));
}

// Leaves only a byte of a private format on the clipboard.
void ClearText() {
    // SetData empties the clipboard before it stores, which removes text in both formats. The one
    // byte is needed because an empty buffer would change nothing.
    NClipboard::SetData(NClipboard::RegisterFormat(U("Test Filler")), Bytes("x"));
}

// The length is the stream's size, as the buffer behind it may be larger than what was written.
std::string Xml(const NXmlItem& item) {
    NMemoryStream stream;
    item.SaveToStream(stream, true, "utf-8"_ns);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer().GetData()),
                       static_cast<size_t>(stream.GetSize()));
}

// Gives the item one attribute with non-ASCII letters and characters XML must escape, and two
// sub-items, one with a value and one without.
void FillSample(NXmlItem& item) {
    item.SetAttribute(U("Name"), U("Grüße <&>"));
    item.AddSubItem(U("Child"))->SetValue(U("some text"));
    item.AddSubItem(U("Empty"));
}

TEST(Clipboard, TextGoesAsUtf16WithItsZero) {
    NClipboard::SetText(NString());
    EXPECT_EQ(Read(NClipboard::kText16), std::string(2, '\0'));
    NClipboard::SetText(U("aé€"));
    // Two bytes a character, low byte first: 61 00, E9 00, AC 20, then the zero 00 00. The length
    // 8 is given because the literal itself contains zeros.
    EXPECT_EQ(Read(NClipboard::kText16), std::string("a\0\xE9\0\xAC\x20\0\0", 8));
    EXPECT_EQ(NClipboard::GetText().ToUtf8(), "aé€");
    // An empty buffer leaves the clipboard as it was.
    NClipboard::SetData(NClipboard::kText16, NSharedBuffer());
    EXPECT_EQ(NClipboard::GetText().ToUtf8(), "aé€");
}

TEST(Clipboard, TextFallsBackTo8BitText) {
    // Ten bytes: five of "plain", the zero and four of "rest". Without the length the string would
    // end at the zero and the cut in GetText would go untested.
    NClipboard::SetData(NClipboard::kText8, Bytes(std::string("plain\0rest", 10)));
    EXPECT_EQ(NClipboard::GetText().ToUtf8(), "plain");
    ClearText();
#ifdef _WIN32
    // The system's own text follows; which one depends on the system.
    try {
        NClipboard::GetText();
        ADD_FAILURE() << "no exception";
    } catch (const NException& e) {
        // A search with rfind that may only start at 0 tests for a prefix; the rest of the message
        // is left open.
        EXPECT_EQ(e.message.ToUtf8().rfind("No data present in clipboard. ", 0), 0u);
    }
#else
    EXPECT_NEXCEPTION(NClipboard::GetText(), "No data present in clipboard. No data available", 0);
#endif
}

TEST(Clipboard, FailuresCarryTheSystemText) {
    NLIB_LINUX_ONLY("a second holder in the same process; Windows lets the holder open again");
    NClipboard::SetText(U("kept"));
    ASSERT_TRUE(NPlatformClipboardOpen()); // another holder
    EXPECT_NEXCEPTION(NClipboard::SetText(U("x")),
                      "Error opening system clipboard. Device or resource busy", 0);
    // Both reads inside GetText fail to open the clipboard; the exception seen here is that of the
    // second, 8-bit one.
    EXPECT_NEXCEPTION(NClipboard::GetText(),
                      "Error accessing system clipboard. Device or resource busy", 0);
    ASSERT_TRUE(NPlatformClipboardClose());
    // SetText failed at opening, before anything was emptied, so the earlier text is still there.
    EXPECT_EQ(NClipboard::GetText().ToUtf8(), "kept");
    // A refused format after emptying leaves the clipboard empty.
    EXPECT_NEXCEPTION(NClipboard::SetData(0, Bytes("x")),
                      "Error accessing system clipboard. Invalid argument", 0);
    EXPECT_NEXCEPTION(Read(NClipboard::kText16), "No data present in clipboard. No data available",
                      0);
}

TEST(Clipboard, RegisteredFormatsAreNumberedByName) {
    const uint32_t a = NClipboard::RegisterFormat(U("Norvantic Binary"));
    // Windows numbers registered formats from 0xC000 up, clear of the predefined ones such as 1
    // and 13.
    EXPECT_GE(a, 0xC000u);
    // Upper and lower case make no difference to the name.
    EXPECT_EQ(NClipboard::RegisterFormat(U("NORVANTIC binary")), a);
    EXPECT_NE(NClipboard::RegisterFormat(U("Norvantic XML")), a);
    EXPECT_EQ(NClipboard::RegisterFormat(NString()), 0u);
}

TEST(Clipboard, StreamsCarryTheirBytes) {
    const uint32_t format = NClipboard::RegisterFormat(U("Test Bytes"));
    NMemoryStream out;
    out.Write("12345", 5);
    NClipboard::SetStream(format, out);
    NMemoryStream in;
    NClipboard::GetStream(format, in);
    // Not an exact 5, since a system may hand back a block larger than the one stored; only the
    // first five characters are compared below.
    EXPECT_GE(in.GetSize(), 5);
    EXPECT_EQ(in.GetPosition(), 0);
    EXPECT_EQ(in.ReadAllText(true).ToUtf8().substr(0, 5), "12345");
}

TEST(Clipboard, XmlRoundTripsUnderAFormat) {
    const uint32_t format = NClipboard::RegisterFormat(U("Test XML"));
    NXmlItem item(U("Root"));
    FillSample(item);
    NClipboard::SetXml(format, item);
    NXmlItem back;
    NClipboard::GetXml(format, back);
    EXPECT_EQ(Xml(back), Xml(item));
}

TEST(Clipboard, XmlRoundTripsAsHexText) {
    NXmlItem item(U("Root"));
    FillSample(item);
    NClipboard::CopyXmlAsText(item, true);
    const std::string hex = NClipboard::GetText().ToUtf8();
    ASSERT_FALSE(hex.empty());
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    std::string wrapped;
    // Seven is odd, so breaks also fall between the two digits of a byte. The start i runs 0, 7,
    // 14 and so on, which alternates the two kinds of blanks.
    for (size_t i = 0; i < hex.size(); i += 7)
        wrapped += hex.substr(i, 7) + (i % 2 == 0 ? "\r\n" : " \t");
    NClipboard::SetText(NString::FromUtf8(wrapped));
    NXmlItem back;
    NClipboard::PasteXmlFromText(back);
    EXPECT_EQ(Xml(back), Xml(item));
}

TEST(Clipboard, XmlAsPlainTextIsTheIndentedXml) {
    NXmlItem item(U("Root"));
    FillSample(item);
    NClipboard::CopyXmlAsText(item, false);
    const std::string text = NClipboard::GetText().ToUtf8();
    // The attribute's "<&>" must arrive escaped, while the letters stay readable.
    EXPECT_NE(text.find("Grüße &lt;&amp;&gt;"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    NXmlItem back;
    NMemoryStream in;
    in.Write(text.data(), static_cast<int32_t>(text.size()));
    in.Seek(0, 0);
    // Plain XML is loaded here through the same method that reads the compressed form.
    back.LoadCompressed(in);
    EXPECT_EQ(Xml(back), Xml(item));
}

TEST(Clipboard, PastingBlanksEmptiesTheItem) {
    NXmlItem item(U("Root"));
    FillSample(item);
    // Each of these characters is at most 32, so no digits are left to convert.
    NClipboard::SetText(U("  \r\n\t "));
    NClipboard::PasteXmlFromText(item);
    EXPECT_EQ(item.GetName().ToUtf8(), "Root");
    EXPECT_EQ(item.GetAttributeCount(), 0);
    EXPECT_EQ(item.GetSubItemCount(), 0);
    EXPECT_TRUE(item.GetValue().IsEmpty());
    FillSample(item);
    // Without the blank this is "0Azz": a valid byte comes first, so the failure occurs partway
    // through the digits, and the item must still have both sub-items.
    NClipboard::SetText(U("0A zz"));
    EXPECT_NEXCEPTION(NClipboard::PasteXmlFromText(item),
                      "Invalid character to be converted to a number.", 0);
    EXPECT_EQ(item.GetSubItemCount(), 2);
}

} // namespace
