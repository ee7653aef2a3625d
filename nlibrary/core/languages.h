// NLanguageTable: the fixed tables of 142 languages and 241 countries, each
// with a two-letter code and an English name, and the lookups between index,
// code and name. A language index names the language of a translation table,
// a translation file and a module (31, "en", by default).
//
// Static data: only the two name indexes change, built on the first name
// lookup without a lock, so make the first FindLanguage and FindCountry calls
// on one thread. Indices are not checked: pass 0-141 and 0-240.
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

class NLanguageTable {
public:
    static constexpr int32_t kLanguageCount = 142;
    static constexpr int32_t kCountryCount = 241;
    static constexpr int32_t kEnglish = 31;

    // The English name, a literal (no copy).
    static NString GetLanguageName(int32_t index);
    // The name to show: the English name, or the language's own for cs, de, it and sk.
    static NString GetLanguageDisplayName(int32_t index);
    // The index of an English name, ignoring case and accents; 0 for "" or an unknown name.
    static int32_t FindLanguage(const NString& name);
    // Two characters; two blanks for indices 0 and 1.
    static NString GetLanguageCode(int32_t index);
    // First letter x 256 + second letter.
    static uint16_t GetLanguageCodeValue(int32_t index);
    // The first index whose code equals the two characters (low 8 bits, case
    // kept); 0 for a text of another length or an unknown code.
    static int32_t FindLanguageByCode(const NString& code);
    static int32_t FindLanguageByCodeValue(uint16_t value);

    static NString GetCountryName(int32_t index);
    static int32_t FindCountry(const NString& name);
    static NString GetCountryCode(int32_t index);
    static int32_t FindCountryByCode(const NString& code);
};

// A language and a country by index.
struct NLocale {
    int32_t language = 0;
    int32_t country = 0;
    // The language code, "_", the country code ("de_DE"); blank codes stay blanks.
    NString GetName() const;
};
