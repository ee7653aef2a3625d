/*
 * Turns special characters of a text into entity references and back, over a borrowed array of
 * character and name pairs. Escape has two paths: one pass over a 256-slot table once Build has
 * run, or a whole-text replacement per pair before that. Unescape reads the pair array directly,
 * so Build makes no difference to it.
 */
#include "nlibrary/xml/xmlentity.h"

#include <cstring>

void NXmlEntityTable::SetEntity(uint32_t character, const NString& text) {
    flags[character & 255] = 1;
    entities[character & 255] = text;
}

NString NXmlEntityTable::Escape(const NString& text) const {
    int32_t n = text.Length();
    int32_t first = 0;
    while (first < n) {
        char16_t c = text.CharAt(first);
        if (c < 256 && flags[c])
            break;
        ++first;
    }
    if (first == n)
        return text; // nothing to escape: share the text
    NString out;
    out.Reserve(n + 16);
    // Characters are gathered here so that out grows by blocks of 1024; the last, partly filled
    // block is appended after the loop.
    char16_t buffer[1024];
    int32_t used = 0;
    auto put = [&](char16_t c) {
        if (used == 1024) {
            out.AppendChars(buffer, used);
            used = 0;
        }
        buffer[used++] = c;
    };
    for (int32_t i = 0; i < n; ++i) {
        char16_t c = text.CharAt(i);
        if (c < 256 && flags[c]) {
            const NString& entity = entities[c];
            for (int32_t k = 0; k < entity.Length(); ++k)
                put(entity.CharAt(k));
        } else {
            put(c);
        }
    }
    out.AppendChars(buffer, used);
    return out;
}

NXmlEntityCodec::NXmlEntityCodec() : NXmlEntityCodec(NXmlDefaultEntities, NXmlDefaultEntityCount) {}

// Keeps the pointer, so the pairs must outlive the codec.
NXmlEntityCodec::NXmlEntityCodec(const NXmlEntityPair* pairs, int32_t count)
    : m_count(count), m_pairs(pairs) {}

NXmlEntityCodec::~NXmlEntityCodec() = default;

void NXmlEntityCodec::Build() {
    m_table = std::make_unique<NXmlEntityTable>();
    for (int32_t i = 0; i < m_count; ++i) {
        NString entity = "&"_ns;
        entity.Append(m_pairs[i].name);
        entity.Append(";"_ns);
        m_table->SetEntity(m_pairs[i].character, entity);
    }
}

NString NXmlEntityCodec::Escape(const NString& text) const {
    if (m_table)
        return m_table->Escape(text);
    NString out = text;
    // Pairs are applied in table order, and a later pair also sees the text that earlier ones
    // inserted. A pair for '&' has to come first, or the '&' of a fresh "&lt;" would be escaped
    // again.
    for (int32_t i = 0; i < m_count; ++i) {
        NString entity = "&"_ns;
        entity.Append(m_pairs[i].name);
        entity.Append(";"_ns);
        out.ReplaceAll(
            static_cast<char16_t>(NString::Widen(static_cast<char>(m_pairs[i].character))), entity);
    }
    return out;
}

NString NXmlEntityCodec::Unescape(const NString& text) const {
    int32_t at = text.Find(u'&');
    if (at < 0)
        return text;
    // One pass into a new text: long values with many references stay linear.
    int32_t n = text.Length();
    NString out;
    out.Reserve(n + 1);
    int32_t copied = 0; // text[copied .. at) is still to be appended
    while (at >= 0) {
        int32_t matched = -1;
        int32_t length = 0;
        for (int32_t i = 0; i < m_count && matched < 0; ++i) {
            length = static_cast<int32_t>(std::strlen(m_pairs[i].name));
            if (at + 1 + length < n &&
                NString::CompareNoCase(text, at + 1, NString::Literal(m_pairs[i].name), 0,
                                       length) == 0 &&
                text.CharAt(at + 1 + length) == u';')
                matched = i;
        }
        if (matched < 0) {
            at = text.Find(u'&', at + 1);
            continue;
        }
        out.Append(text.Mid(copied, at - copied));
        out.AppendRepeated(NString::Widen(static_cast<char>(m_pairs[matched].character)), 1);
        // In "a&lt;b" at is 1 and length 2, so copying resumes at 5, the 'b'. The search resumes
        // there too, so a character just produced never starts another reference.
        copied = at + length + 2;
        at = text.Find(u'&', copied);
    }
    out.Append(text.Mid(copied, n - copied));
    return out;
}

NString NXmlEntityCodec::EscapeDefault(const NString& text) {
    // C++ initialises the local static once even when threads race for it, and afterwards it is
    // only read.
    static const NXmlEntityCodec codec;
    return codec.Escape(text);
}
