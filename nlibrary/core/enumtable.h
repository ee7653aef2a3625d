// NEnumTable: the name index behind every enumeration stored as text.
//
// Built from a static list of names (the value of a name is its index) on the
// first lookup, with a hash over a prefix of the name whose length the
// builder chooses so that the buckets stay small. Lookups ignore case and
// fold accents. The first lookup builds the index without a lock: make it on
// one thread before several threads look names up.
//
//   static const char* const kNames[] = {"Idle", "Low", "Normal"};
//   static NEnumTable table(kNames, 3);
//   int32_t value = table.Lookup(text); // 0 for an unknown text
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>
#include <vector>

class NEnumTable {
public:
    // The names must outlive the table; a null name stands for "".
    NEnumTable(const char* const* names, uint32_t count) : m_names(names), m_count(count) {}

    // h = 1, then h XOR (i + 5) x (low 8 bits, signed, of character i with A-Z
    // lowered) over the first Prefix() characters.
    uint32_t Hash(const NString& text) const noexcept;
    // Chooses the prefix and fills the slots and their chains.
    void Build();
    // The index of the name equal to the text (NString::CompareNoCase) in the
    // text's chain; 0 for an empty or unmatched text. Builds the index first.
    int32_t Lookup(const NString& text);

    int32_t Prefix() const noexcept { return m_prefix; }
    void SetPrefix(int32_t prefix) noexcept { m_prefix = prefix; }
    bool IsBuilt() const noexcept { return m_built; }

private:
    NString Name(uint32_t index) const noexcept;

    const char* const* m_names;
    uint32_t m_count;
    std::vector<uint32_t> m_slot;
    std::vector<uint32_t> m_next;
    int32_t m_prefix = 0;
    bool m_built = false;
};
