/*
 * Checks NRegistryKey against values written straight through the platform calls, so the class
 * under test only opens, reads and closes. The fixture clears the store around each test, then a
 * test puts its values under kRoot, opens their key and compares the text read. Failures are
 * checked by exact message and code, and by the handle the object holds afterwards.
 */
#include "nlibrary/system/registry.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

#ifdef _WIN32
// The system's registry: keys the test writes where the user may write. It
// is shared by the tests that run side by side, so each test writes keys of
// its own.
const NRegistryHandle kRoot = NPlatformRegistryCurrentUser;
#else
const NRegistryHandle kRoot = NPlatformRegistryLocalMachine;
#endif

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override { NPlatformRegistryClearStore(); }
    void TearDown() override { NPlatformRegistryClearStore(); }

    // Creates no key explicitly: the tests rely on setting a value to bring its whole path into
    // being.
    static void Put(const char* path, const char* name, uint32_t type,
                    const std::vector<uint8_t>& bytes) {
        NPlatformRegistrySetValue(kRoot, U(path), U(name), type, bytes.data(),
                                  static_cast<uint32_t>(bytes.size()));
    }
    // Low byte first, with no terminator added: "abc" gives 61 00 62 00 63 00. A case that wants a
    // terminating zero must carry it in its text.
    static std::vector<uint8_t> Utf16(const std::u16string& text) {
        std::vector<uint8_t> out;
        for (char16_t c : text) {
            out.push_back(static_cast<uint8_t>(c & 0xFF));
            out.push_back(static_cast<uint8_t>(c >> 8));
        }
        return out;
    }
};

TEST_F(RegistryKeyTest, ReadsEachTypeAsText) {
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> bytes;
        const char* expected;
    };
    // The count keeps the embedded zeros, 5 + 1 + 6 + 2 = 14 units; without it the string would
    // end after "first".
    const std::u16string twoStrings(u"first\0second\0\0", 14);
    // The short inputs depend on the zero-filled block in ReadValueText. Three bytes of text get
    // (3 + 2 + 1) / 2 + 4 = 7 units, so the missing high byte of "b" reads as zero; the one-byte
    // number 7 is copied as 07 00 00 00.
    const Case cases[] = {
        {"text", NPlatformRegistryText, Utf16(std::u16string(u"C:\\Tools\0", 9)), "C:\\Tools"},
        {"unterminated", NPlatformRegistryText, Utf16(u"abc"), "abc"},
        {"odd size", NPlatformRegistryText, {'a', 0, 'b'}, "ab"},
        {"expand", NPlatformRegistryExpandText, Utf16(std::u16string(u"%TEMP%\0", 7)), "%TEMP%"},
        {"multi", NPlatformRegistryMultiText, Utf16(twoStrings), "first"},
        {"empty0", NPlatformRegistryText, {}, ""},
        {"empty2", NPlatformRegistryText, {0, 0}, ""},
        {"dword -1", NPlatformRegistryNumber32, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {"dword 42", NPlatformRegistryNumber32, {42, 0, 0, 0}, "42"},
        {"short dword", NPlatformRegistryNumber32, {7}, "7"},
        {"qword", NPlatformRegistryNumber64, {0, 0, 0, 0, 0, 0, 0, 0x80}, "-9223372036854775808"},
        {"binary", NPlatformRegistryBinary, {1, 2, 3}, ""},
    };
    for (const Case& c : cases)
        Put("software\\test", c.name, c.type, c.bytes);
    NRegistryKey key;
    // Spelled in another case than the path written above, so the lookup has to ignore case.
    key.Open(kRoot, U("SOFTWARE\\Test"));
    for (const Case& c : cases)
        EXPECT_EQ(key.ReadValueText(U(c.name)).ToUtf8(), c.expected) << c.name;
}

TEST_F(RegistryKeyTest, FailuresThrowJoinedMessages) {
    Put("software\\joined", "v", NPlatformRegistryText, Utf16(u"x"));
    NRegistryKey key;
    EXPECT_NEXCEPTION(key.Open(kRoot, U("software\\missing")),
                      "Cannot open registry key software\\missing.", 0u);
    EXPECT_EQ(key.GetHandle(), 0u);
    // The value exists, but no key is open: the query on handle 0 has to fail.
    EXPECT_NEXCEPTION(key.ReadValueText(U("v")), "Cannot get registry value v.", 0u);
    key.Open(kRoot, U("software\\joined"));
    EXPECT_NEXCEPTION(key.ReadValueText(U("nope")), "Cannot get registry value nope.", 0u);
}

TEST_F(RegistryKeyTest, FailedOpenKeepsTheOpenKey) {
    Put("software\\kept", "v", NPlatformRegistryText, Utf16(u"kept"));
    NRegistryKey key;
    key.Open(kRoot, U("software\\kept"));
    const NRegistryHandle first = key.GetHandle();
    EXPECT_NEXCEPTION(key.Open(kRoot, U("other")), "Cannot open registry key other.", 0u);
    EXPECT_EQ(key.GetHandle(), first);
    EXPECT_EQ(key.ReadValueText(U("v")).ToUtf8(), "kept");
}

TEST_F(RegistryKeyTest, ReopeningClosesTheFirstKey) {
    Put("software\\a\\b", "v", NPlatformRegistryText, Utf16(u"inner"));
    NRegistryKey key;
    key.Open(kRoot, U("software\\a"));
    const NRegistryHandle first = key.GetHandle();
    // The parent is the object's own key, which works only because Open obtains the new handle
    // before it closes the old one.
    key.Open(key.GetHandle(), U("b"));
    EXPECT_NE(key.GetHandle(), first);
    EXPECT_EQ(NPlatformRegistryClose(first), NPlatformRegistryBadHandle); // already closed
    EXPECT_EQ(key.ReadValueText(U("v")).ToUtf8(), "inner");
    EXPECT_EQ(key.Close(), 0);
    // With the handle already 0, this returns without calling the system.
    EXPECT_EQ(key.Close(), 0);
    EXPECT_EQ(key.GetHandle(), 0u);
}

TEST_F(RegistryKeyTest, ReadOnlyKeyRefusesFullAccess) {
    NLIB_LINUX_ONLY("marks keys read-only in the registry stand-in");
    NPlatformRegistrySetKey(kRoot, U("software\\locked"));
    NPlatformRegistrySetReadOnly(kRoot, U("software\\locked"), true);
    NRegistryKey key;
    // Open asks for full access, so a key that exists but is read-only fails with the same message
    // as a missing one.
    EXPECT_NEXCEPTION(key.Open(kRoot, U("software\\locked")),
                      "Cannot open registry key software\\locked.", 0u);
}

} // namespace
