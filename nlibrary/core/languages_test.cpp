/*
 * Checks the language and country tables by fixed samples, by round trips from index to text and
 * back, and against iso-codes data read through Python. The samples pin index numbers, so
 * reordering a table breaks them even when its contents stay right. The round trips also reveal
 * duplicate codes, since the later entry would find the earlier one.
 */
#include "nlibrary/core/languages.h"

#include "python_reference.h"
#include "test_support.h"

#include <set>
#include <string>

namespace {

std::string Text(const NString& s) {
    return s.ToUtf8();
}

TEST(Languages, CodesAndNames) {
    EXPECT_EQ(Text(NLanguageTable::GetLanguageCode(31)), "en");
    EXPECT_EQ(NLanguageTable::FindLanguageByCode("en"_ns), 31);
    // Case counts for codes, unlike names; the next two inputs fall on either side of the required
    // length 2.
    EXPECT_EQ(NLanguageTable::FindLanguageByCode("EN"_ns), 0);
    EXPECT_EQ(NLanguageTable::FindLanguageByCode("e"_ns), 0);
    EXPECT_EQ(NLanguageTable::FindLanguageByCode("enx"_ns), 0);
    EXPECT_EQ(NLanguageTable::FindLanguageByCode("  "_ns), 0); // the blank code finds Default
    EXPECT_EQ(NLanguageTable::FindLanguageByCode("nn"_ns), 141);
    EXPECT_EQ(Text(NLanguageTable::GetLanguageCode(1)), "  ");
    EXPECT_EQ(Text(NLanguageTable::GetLanguageName(42)), "German");
    EXPECT_TRUE(NLanguageTable::GetLanguageName(42).IsLiteral());
    EXPECT_EQ(Text(NLanguageTable::GetLanguageDisplayName(42)), "Deutsch");
    EXPECT_EQ(Text(NLanguageTable::GetLanguageDisplayName(28)), "Cesky");
    EXPECT_EQ(Text(NLanguageTable::GetLanguageDisplayName(58)), "Italiano");
    EXPECT_EQ(Text(NLanguageTable::GetLanguageDisplayName(108)), "Slovensky");
    EXPECT_EQ(Text(NLanguageTable::GetLanguageDisplayName(31)), "English");
    EXPECT_FALSE(NLanguageTable::GetLanguageDisplayName(31).IsLiteral());
    EXPECT_EQ(NLanguageTable::GetLanguageCodeValue(42), 25701);
    EXPECT_EQ(NLanguageTable::FindLanguageByCodeValue(25701), 42);
    EXPECT_EQ(NLanguageTable::FindLanguageByCodeValue(0x2020), 0);
    // No code has the value 1, so this 0 means not found; the 0 above is a real match with the
    // blank code at index 0.
    EXPECT_EQ(NLanguageTable::FindLanguageByCodeValue(1), 0);
}

TEST(Languages, NameLookups) {
    EXPECT_EQ(NLanguageTable::FindLanguage(""_ns), 0);
    EXPECT_EQ(NLanguageTable::FindLanguage("german"_ns), 42);
    EXPECT_EQ(NLanguageTable::FindLanguage("Klingon"_ns), 0);
    EXPECT_EQ(NLanguageTable::FindCountryByCode("DE"_ns), 82);
    EXPECT_EQ(NLanguageTable::FindCountryByCode("de"_ns), 0);
    EXPECT_EQ(NLanguageTable::FindCountry("unitedkingdom"_ns), 224);
    EXPECT_EQ(Text(NLanguageTable::GetCountryName(82)), "Germany");
    EXPECT_EQ(Text(NLanguageTable::GetCountryCode(240)), "ZW");
    // Every name finds its own index, in any case.
    for (int32_t i = 0; i < NLanguageTable::kLanguageCount; ++i)
        EXPECT_EQ(
            NLanguageTable::FindLanguage(NString::ToUpper(NLanguageTable::GetLanguageName(i))), i);
    // Languages were tried in upper case, countries are tried in lower case; two names equal but
    // for case would fail here at one of their indices.
    for (int32_t i = 0; i < NLanguageTable::kCountryCount; ++i)
        EXPECT_EQ(NLanguageTable::FindCountry(NString::ToLower(NLanguageTable::GetCountryName(i))),
                  i);
    // Codes are unique, so each finds its own index.
    for (int32_t i = 2; i < NLanguageTable::kLanguageCount; ++i)
        EXPECT_EQ(NLanguageTable::FindLanguageByCode(NLanguageTable::GetLanguageCode(i)), i);
    // Countries start at 1 but languages at 2, because language 1 shares its blank code with
    // language 0 and would come back as 0.
    for (int32_t i = 1; i < NLanguageTable::kCountryCount; ++i)
        EXPECT_EQ(NLanguageTable::FindCountryByCode(NLanguageTable::GetCountryCode(i)), i);
}

TEST(Languages, LocaleName) {
    EXPECT_EQ(Text(NLocale{42, 82}.GetName()), "de_DE");
    EXPECT_EQ(Text(NLocale{0, 0}.GetName()), "  _  ");
    EXPECT_EQ(Text(NLocale{31, 225}.GetName()), "en_US");
}

// The codes against Debian's iso-codes: each language code is an ISO 639-1
// code there (or one withdrawn since), each country code an ISO 3166-1 code
// (or a withdrawn one of ISO 3166-3).
TEST(Languages, CodesExistInIsoCodes) {
    // The Python script below spells this path again, so change both together.
    const char* folder = "/usr/share/iso-codes/json";
    if (!HavePython() || access((std::string(folder) + "/iso_639-2.json").c_str(), R_OK) != 0)
        GTEST_SKIP() << "python3 or iso-codes missing";
    // ISO 639-2 entries without a two-letter code are left out. An ISO 3166-3 code has four
    // letters, the first two being the withdrawn country code, as YU in YUCS.
    std::vector<std::string> lines = RunPythonLines(
        "import json\n"
        "d = '/usr/share/iso-codes/json/'\n"
        "l = [e['alpha_2'] for e in json.load(open(d + 'iso_639-2.json'))['639-2'] if 'alpha_2' in "
        "e]\n"
        "c = [e['alpha_2'] for e in json.load(open(d + 'iso_3166-1.json'))['3166-1']]\n"
        "w = [e['alpha_4'][:2] for e in json.load(open(d + 'iso_3166-3.json'))['3166-3']]\n"
        "print(' '.join(l)); print(' '.join(c)); print(' '.join(w))\n");
    // ASSERT ends the test here on a wrong count, before lines[0] to lines[2] are read.
    ASSERT_EQ(lines.size(), 3u);
    auto words = [](const std::string& line) {
        std::set<std::string> set;
        size_t at = 0;
        while (at < line.size()) {
            size_t end = line.find(' ', at);
            // The last word has no space after it: for "aa ab" the second search finds none, end
            // becomes 5, and at moves to 6, which ends the loop.
            if (end == std::string::npos)
                end = line.size();
            set.insert(line.substr(at, end - at));
            at = end + 1;
        }
        return set;
    };
    std::set<std::string> languages = words(lines[0]), countries = words(lines[1]),
                          withdrawn = words(lines[2]);
    // Moldavian and Serbo-Croatian lost their two-letter codes.
    const std::set<std::string> withdrawnLanguages = {"mo", "sh"};
    for (int32_t i = 2; i < NLanguageTable::kLanguageCount; ++i) {
        std::string code = Text(NLanguageTable::GetLanguageCode(i));
        EXPECT_TRUE(languages.count(code) || withdrawnLanguages.count(code)) << i << " " << code;
    }
    for (int32_t i = 1; i < NLanguageTable::kCountryCount; ++i) {
        std::string code = Text(NLanguageTable::GetCountryCode(i));
        // The check runs one way: each table code from index 1 on must be known to ISO, but an ISO
        // code need not be in the table.
        EXPECT_TRUE(countries.count(code) || withdrawn.count(code)) << i << " " << code;
    }
}

} // namespace
