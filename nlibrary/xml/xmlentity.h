// The XML entity codec: escapes the special characters of a text as entity
// references and turns the references back into characters.
//
// A codec works over a constant table of pairs that it does not own (the
// default is the six pairs of nlibrary/core/xmlentities.h). Escaping goes
// pair by pair until Build makes the one-pass lookup table. A codec is used
// by one thread at a time; EscapeDefault may be called from any thread.
//
//   NXmlEntityCodec codec;
//   codec.Build();
//   NString escaped = codec.Escape(text);   // "a<b" gives "a&lt;b"
#pragma once

#include "nlibrary/core/string.h"
#include "nlibrary/core/xmlentities.h"

#include <cstdint>
#include <memory>

// Character codes 0-255 with an entity, and their entity texts.
struct NXmlEntityTable {
    uint8_t flags[256] = {};
    NString entities[256];

    void SetEntity(uint32_t character, const NString& text);
    // Each flagged character 0-255 becomes its entity text; every other
    // character, codes above 255 included, is copied.
    NString Escape(const NString& text) const;
};

class NXmlEntityCodec {
public:
    // Over the six default pairs.
    NXmlEntityCodec();
    NXmlEntityCodec(const NXmlEntityPair* pairs, int32_t count);
    ~NXmlEntityCodec();
    NXmlEntityCodec(const NXmlEntityCodec&) = delete;
    NXmlEntityCodec& operator=(const NXmlEntityCodec&) = delete;

    // Makes the lookup table, replacing any earlier one.
    void Build();
    NString Escape(const NString& text) const;
    // Each "&name;" of a pair (the name compared ignoring case and accents)
    // becomes its character; anything else, an unknown name or an "&" without
    // its ";", stays as it is. Only the codec's own names are known: "&#13;"
    // or "&#x41;" stay.
    NString Unescape(const NString& text) const;
    // Escapes pair by pair with a process-wide codec over the default pairs.
    static NString EscapeDefault(const NString& text);
    // The lookup table made by Build, or null before.
    const NXmlEntityTable* GetTable() const { return m_table.get(); }

private:
    int32_t m_count;
    const NXmlEntityPair* m_pairs;
    std::unique_ptr<NXmlEntityTable> m_table;
};
