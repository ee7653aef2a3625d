// NCodePage: one of the 28 single-byte encodings the library reads and writes.
//
// A record holds the alias names and the characters of the bytes 0x80-0xFF
// (bytes below 0x80 are ASCII; undefined bytes are U+FFFD), and a reverse map
// from character to byte that it builds on its first encoding. The records
// are process-wide (NGlobals().codePages). Building the reverse map is
// guarded, so pages may encode from several threads; ResetCodecs empties the
// maps and must not run while another thread encodes.
#pragma once

#include "nlibrary/core/array.h"

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int kCodePageCount = 28;

// The constant part of a page, in the library's page order.
struct NCodePageDefinition {
    const char* names[7]; // alias names, the first is the codec's name; null ends the list
    uint16_t high[128];   // characters of the bytes 0x80-0xFF
};
extern const NCodePageDefinition NCodePageDefinitions[kCodePageCount];

// One entry of a reverse map.
struct NCodePageEntry {
    char16_t character;
    uint8_t byte;
};

class NCodePage {
public:
    explicit NCodePage(const NCodePageDefinition& definition) : m_definition(definition) {}
    NCodePage(const NCodePage&) = delete;
    NCodePage& operator=(const NCodePage&) = delete;

    const char* const* Names() const { return m_definition.names; }
    char16_t Decode(uint8_t b) const { return b < 0x80 ? b : m_definition.high[b - 0x80]; }
    // Builds the reverse map when it is empty.
    void BuildReverseMap();
    // The byte of a character, or -1 when the page has none. BuildReverseMap first.
    int Encode(char16_t c) const;
    // Empties the reverse map (count 0, every bucket freed).
    void ClearReverseMap();
    int32_t ReverseCount() const { return m_reverseCount; }

private:
    const NCodePageDefinition& m_definition;
    // Buckets by character AND 31, each sorted by character.
    NArray<NCodePageEntry> m_reverse[32];
    int32_t m_reverseCount = 0;
    std::atomic<bool> m_built{false};
    std::mutex m_buildLock;
};

// False once the code-page records are destroyed at exit (or before they are built).
extern bool NCodePagesAlive;

// The 28 records in page order.
struct NCodePageRecords {
    NCodePageRecords();
    NCodePage* pages[kCodePageCount];
    ~NCodePageRecords();
    NCodePageRecords(const NCodePageRecords&) = delete;
    NCodePageRecords& operator=(const NCodePageRecords&) = delete;
};
