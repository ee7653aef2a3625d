/*
 * Answers tr from one process-wide table: the key's hash picks a bucket and a binary search finds
 * the entry in it. Add and Translate must use the same hash and the same comparison, or stored
 * entries would not be found.
 */
#include "nlibrary/core/translation.h"

#include "nlibrary/core/sort.h"

namespace {
NTranslationTable* installedTable = nullptr;
} // namespace

NString tr(const NString& text, const NString& info) {
    if (!installedTable)
        return text;
    return installedTable->Translate(text, info);
}

void NInstallTranslationTable(NTranslationTable* table) {
    // The pointer changes before the old table is deleted, so it is not left pointing at a dead
    // one. Installing the same table again deletes nothing.
    NTranslationTable* previous = installedTable;
    installedTable = table;
    if (previous != table)
        delete previous;
}

NTranslationTable* NInstalledTranslationTable() noexcept {
    return installedTable;
}

uint32_t NTranslationTable::KeyHash(const NTranslationEntry& entry) noexcept {
    return entry.original.Hash() ^ entry.info.Hash();
}

int NTranslationTable::KeyCompare(const NTranslationEntry* a, const NTranslationEntry* b) noexcept {
    int result = NString::CompareNoCase(a->original, b->original);
    if (result != 0)
        return result;
    return NString::CompareNoCase(a->info, b->info);
}

NString NTranslationTable::Translate(const NString& text, const NString& info) const {
    NTranslationEntry key(text, info, NString());
    const NTranslationBucket& bucket = m_buckets[KeyHash(key) & 255];
    // An empty bucket gives the range 0 to -1, and a negative result means no entry.
    int32_t found = BinarySearch(0, bucket.Count() - 1, bucket, &key, KeyCompare);
    if (found < 0)
        return text;
    return bucket[found]->translation;
}

int32_t InsertSorted(NTranslationBucket& bucket, NTranslationEntry* entry) {
    // The entry is already owned here, so a failed insertion must free it before the exception
    // goes on; Add then leaves its count unchanged.
    try {
        return InsertSorted(bucket, entry, NTranslationTable::KeyCompare);
    } catch (...) {
        delete entry;
        throw;
    }
}

void NTranslationTable::Add(NTranslationEntry* entry) {
    InsertSorted(m_buckets[KeyHash(*entry) & 255], entry);
    ++m_entryCount;
}

void NTranslationTable::Empty() noexcept {
    m_entryCount = 0;
    for (NTranslationBucket& bucket : m_buckets)
        bucket.DeleteAll();
}

void NTranslationTable::Reset(int32_t languageIndex) {
    m_languageIndex = languageIndex;
    Empty();
}

NTranslationTable::~NTranslationTable() {
    Empty();
    if (m_ownerMode == 2)
        delete m_owned;
    m_ownerMode = 0;
}
