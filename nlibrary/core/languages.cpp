/*
 * Answers lookups between index, code and name for languages and countries. Codes are read
 * straight from packed two-character tables and searched from the front, while names go through
 * index objects constructed at the first lookup. A failed code search returns 0, which is also a
 * valid index, so the result alone does not tell a miss from entry 0. NLocale joins one code of
 * each kind.
 */
#include "nlibrary/core/languages.h"

#include "nlibrary/core/enumtable.h"

namespace {

#include "nlibrary/core/languages_table.inc"

// Codes sit back to back without separators, so 142 languages need 284 characters plus the
// terminating zero; a missing or extra character stops the build.
static_assert(sizeof kLanguageCodes == 2 * NLanguageTable::kLanguageCount + 1);
static_assert(sizeof kCountryCodes == 2 * NLanguageTable::kCountryCount + 1);

NString CodeText(const char* codes, int32_t index) {
    char16_t code[2] = {NString::Widen(codes[2 * index]), NString::Widen(codes[2 * index + 1])};
    NString text;
    text.AppendChars(code, 2);
    return text;
}

int32_t FindCode(const char* codes, int32_t count, const NString& code) {
    // Exactly two characters are required, which also keeps both CharAt calls below within the
    // text.
    if (code.Length() != 2)
        return 0;
    char first = static_cast<char>(code.CharAt(0) & 0xFF);
    char second = static_cast<char>(code.CharAt(1) & 0xFF);
    for (int32_t i = 0; i < count; ++i)
        if (codes[2 * i] == first && codes[2 * i + 1] == second)
            return i;
    return 0;
}

NEnumTable& LanguageIndex() {
    static NEnumTable table(kLanguageNames, NLanguageTable::kLanguageCount);
    return table;
}

NEnumTable& CountryIndex() {
    static NEnumTable table(kCountryNames, NLanguageTable::kCountryCount);
    return table;
}

} // namespace

NString NLanguageTable::GetLanguageName(int32_t index) {
    return NString::Literal(kLanguageNames[index]);
}

NString NLanguageTable::GetLanguageDisplayName(int32_t index) {
    switch (index) {
    case 28:
        return NString("Cesky");
    case 42:
        return NString("Deutsch");
    case 58:
        return NString("Italiano");
    case 108:
        return NString("Slovensky");
    default:
        return NString(kLanguageNames[index]);
    }
}

int32_t NLanguageTable::FindLanguage(const NString& name) {
    return LanguageIndex().Lookup(name);
}

NString NLanguageTable::GetLanguageCode(int32_t index) {
    return CodeText(kLanguageCodes, index);
}

uint16_t NLanguageTable::GetLanguageCodeValue(int32_t index) {
    // The casts keep a signed char from contributing a negative number; "de" gives 100 * 256 + 101
    // = 25701.
    return static_cast<uint16_t>(static_cast<uint8_t>(kLanguageCodes[2 * index]) * 256 +
                                 static_cast<uint8_t>(kLanguageCodes[2 * index + 1]));
}

int32_t NLanguageTable::FindLanguageByCode(const NString& code) {
    return FindCode(kLanguageCodes, kLanguageCount, code);
}

int32_t NLanguageTable::FindLanguageByCodeValue(uint16_t value) {
    // Scans from the front, so 0x2020, the two blanks shared by indices 0 and 1, gives 0.
    for (int32_t i = 0; i < kLanguageCount; ++i)
        if (GetLanguageCodeValue(i) == value)
            return i;
    return 0;
}

NString NLanguageTable::GetCountryName(int32_t index) {
    return NString::Literal(kCountryNames[index]);
}

int32_t NLanguageTable::FindCountry(const NString& name) {
    return CountryIndex().Lookup(name);
}

NString NLanguageTable::GetCountryCode(int32_t index) {
    return CodeText(kCountryCodes, index);
}

int32_t NLanguageTable::FindCountryByCode(const NString& code) {
    return FindCode(kCountryCodes, kCountryCount, code);
}

NString NLocale::GetName() const {
    return NLanguageTable::GetLanguageCode(language) + "_"_ns +
           NLanguageTable::GetCountryCode(country);
}
