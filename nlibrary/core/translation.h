// tr: the library's one translation point, and the table it reads.
//
// tr returns the translation of a text (with an optional context text, the
// info) from the process-wide translation table, or the text itself when no
// table is installed or the pair has no entry. Never throws; no lock (an
// installed table is only read).
//
// The module framework builds a table (construct, Reset with the language,
// fill), then installs it; NInstallTranslationTable takes ownership and
// deletes the table it replaces. Installing must not race with tr.
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/object.h"
#include "nlibrary/core/string.h"

#include <cstdint>

class NStream;
class NXmlItem;

NString tr(const NString& text, const NString& info = NString());

// One translation: the text as the program passes it, its context and the
// text in the table's language. Texts are shared, not copied.
struct NTranslationEntry {
    NTranslationEntry(const NString& original, const NString& info, const NString& translation)
        : original(original), info(info), translation(translation) {}
    NString original;
    NString info;
    NString translation;
};

using NTranslationBucket = NArray<NTranslationEntry*, NOwn>;

// 256 buckets chosen by the low 8 bits of KeyHash, each owning its entries
// in ascending key order (a newer entry before older equal ones).
class NTranslationTable {
public:
    static constexpr int kBuckets = 256;

    NTranslationTable() = default;
    ~NTranslationTable();
    NTranslationTable(const NTranslationTable&) = delete;
    NTranslationTable& operator=(const NTranslationTable&) = delete;

    // The translation of (text, info), or a copy of the text.
    NString Translate(const NString& text, const NString& info) const;
    // Hash of original XOR hash of info.
    static uint32_t KeyHash(const NTranslationEntry& entry) noexcept;
    // Original, then info, ignoring case and accents.
    static int KeyCompare(const NTranslationEntry* a, const NTranslationEntry* b) noexcept;
    // Sets the language index and deletes every entry.
    void Reset(int32_t languageIndex);
    // Takes ownership of the entry, inserts it into its bucket and counts it.
    void Add(NTranslationEntry* entry);

    NTranslationBucket& Bucket(int i) { return m_buckets[i]; }
    const NTranslationBucket& Bucket(int i) const { return m_buckets[i]; }
    int32_t EntryCount() const noexcept { return m_entryCount; }
    void SetEntryCount(int32_t count) noexcept { m_entryCount = count; }
    int32_t LanguageIndex() const noexcept { return m_languageIndex; }
    // The translation files: defined with their formats in app/translationfile.cpp
    // (see app/translationfile.h).
    static void ReadLanguagesBinary(NStream& stream, NArray<int32_t>& languages);
    static void ReadLanguagesXml(const NXmlItem& root, NArray<int32_t>& languages);
    void LoadBinary(NStream& stream);
    void LoadXml(const NXmlItem& root);
    static void CompileBinary(const NArray<NXmlItem*, NKeep>& roots, NStream& output);

    // The owner fields: an owned object is deleted with the table when the mode is 2.
    void SetOwner(int32_t mode, NObject* object) noexcept {
        m_ownerMode = mode;
        m_owned = object;
    }

private:
    void Empty() noexcept;

    NTranslationBucket m_buckets[kBuckets];
    int32_t m_entryCount = 0;
    int32_t m_ownerMode = 0;
    NObject* m_owned = nullptr;
    int32_t m_languageIndex = 0;
};

// Inserts an owned entry before the first entry whose key is not less; returns its index.
int32_t InsertSorted(NTranslationBucket& bucket, NTranslationEntry* entry);

// Installs the process-wide table (or none), deleting the table it replaces.
void NInstallTranslationTable(NTranslationTable* table);
// The installed table, or null.
NTranslationTable* NInstalledTranslationTable() noexcept;
