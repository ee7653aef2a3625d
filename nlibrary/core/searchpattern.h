// NSearchPattern and NSearchExpression: fast text search that can ignore case
// and accents, queries of alternatives of terms, and list filters built on them.
//
// A pattern is prepared once (Set) and then searched for in many texts. Its
// prepared form is ASCII: accents are removed (and A-Z lower-cased when case is
// ignored); a pattern that still holds a character at or above U+0080 after
// that matches nothing. Patterns and expressions belong to one thread at a time.
//
//   NSearchPattern p;
//   p.Set("cafe"_ns, false);
//   p.Find(U("Un CAFÉ"), 0);   // 3
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/core/string.h"

#include <cstdint>

class NSearchPattern {
public:
    NSearchPattern() noexcept;

    // Prepares the pattern and its skip table. With caseSensitive false, A-Z and a-z
    // are alike; accents are ignored either way.
    void Set(const NString& text, bool caseSensitive);
    // The first index at or after start where the pattern occurs in text (characters
    // prepared as the pattern was), or -1. An empty pattern is found at start when
    // start <= the text's length. A negative start counts as 0.
    int32_t Find(const NString& text, int32_t start) const;
    // Back to the empty pattern (a fresh empty buffer; the old one is released).
    void Clear();

    bool IsCaseSensitive() const noexcept { return m_caseSensitive != 0; }
    // The prepared pattern bytes.
    const NSharedBuffer& GetPattern() const noexcept { return m_pattern; }

private:
    template <typename Char, bool Fold>
    int32_t Scan(const Char* text, int32_t length, int32_t start) const;

    uint8_t m_caseSensitive = 0;
    NSharedBuffer m_pattern;
    uint32_t m_shift[256];
    // The prepared form held a character at or above U+0080.
    bool m_matchesNothing = false;
};

// Alternatives separated by "|", each made of terms separated by "&"; a text
// matches when all terms of some alternative occur in it (case and accents
// ignored). Blanks belong to the terms.
class NSearchExpression {
public:
    // Replaces the alternatives by those of the expression text.
    void Set(const NString& text);
    // True when there is no alternative, or when some alternative has all its terms in text.
    bool Matches(const NString& text) const;
    int32_t Count() const noexcept { return m_alternatives.Count(); }

private:
    using Terms = NArray<NSearchPattern*, NOwn>;
    NArray<Terms*, NOwn> m_alternatives;
};

// List filters: a text qualifies when it contains text, case and accents ignored.
// Keeps only the qualifying texts; when none qualifies and always is false, the list
// stays unchanged.
void NKeepMatching(NStringArray& list, const NString& text, bool always);
// Keeps only the texts that do not qualify; when none remains and always is false,
// the list stays unchanged.
void NRemoveMatching(NStringArray& list, const NString& text, bool always);
// Appends a copy of every qualifying text of list to found.
void NCollectMatching(const NStringArray& list, const NString& text, NStringArray& found);
