// The XML writer's default entity pairs: the six characters that the library
// escapes in XML text, with the names written between "&" and ";".
//
// A constant table in core so that text operations below the XML layer
// (NString::HtmlToText) decode the same entities the XML writer produces.
#pragma once

#include <cstdint>

struct NXmlEntityPair {
    uint32_t character; // an 8-bit code
    const char* name;   // without "&" and ";"
};

// "amp", "lt", "gt", "apos", "quot", "#10", in this order: the ampersand comes
// first, so escaping pair by pair never escapes an entity produced by a later pair.
inline constexpr int32_t NXmlDefaultEntityCount = 6;
extern const NXmlEntityPair NXmlDefaultEntities[NXmlDefaultEntityCount];
