/*
 * Finds text with accents, and on request case, ignored, and builds filters for lists on top of
 * that search. Set prepares the pattern once as bytes with a skip table; Find prepares each text
 * character in the same way while it compares, so the text itself is never copied or changed.
 * NSearchExpression combines such patterns into alternatives of terms that must all occur. The
 * list functions at the end share Select and differ in which texts they keep and where these go.
 */
#include "nlibrary/core/searchpattern.h"

#include "nlibrary/core/accentfold.h"

#include <cstring>

// A skip of 1 is what Set computes for an empty pattern, n + 1 with n = 0.
NSearchPattern::NSearchPattern() noexcept {
    for (uint32_t& s : m_shift)
        s = 1;
}

// The case setting stays as it was, which has no effect: Find answers for an empty pattern before
// reading it.
void NSearchPattern::Clear() {
    m_pattern.Reset();
    m_matchesNothing = false;
    for (uint32_t& s : m_shift)
        s = 1;
}

void NSearchPattern::Set(const NString& text, bool caseSensitive) {
    m_caseSensitive = caseSensitive ? 1 : 0;
    NString prepared = NString::RemoveAccents(text);
    if (!caseSensitive)
        prepared = NString::ToLower(prepared);
    int32_t n = prepared.Length();
    m_matchesNothing = false;
    for (int32_t i = 0; i < n; ++i) {
        // The pattern is stored as one byte per character, so a character still at or above 0x80
        // after accent removal rules out every match.
        if (prepared.CharAt(i) >= 0x80)
            m_matchesNothing = true;
    }
    NSharedBuffer pattern;
    NByteBlock& block = pattern.GetWritableBlock();
    block.Resize(n);
    if (n > 0)
        prepared.CopyTo(reinterpret_cast<char*>(block.data), false);
    m_pattern = pattern;
    for (uint32_t& s : m_shift)
        s = static_cast<uint32_t>(n) + 1;
    // Going left to right lets the last occurrence of a character win, which gives the shortest
    // skip. For "abca" a ends at 1, b at 3 and c at 2, while all other characters keep 5.
    for (int32_t i = 0; i < n; ++i)
        m_shift[block.data[i]] = static_cast<uint32_t>(n - i);
}

namespace {

// A text character prepared as the pattern was.
template <typename Char, bool Fold, bool Lower> inline char16_t Prepare(Char c) noexcept {
    char16_t ch;
    if constexpr (sizeof(Char) == 1)
        ch = NString::Widen(static_cast<char>(c));
    else
        ch = static_cast<char16_t>(c);
    if constexpr (Fold)
        ch = NFoldAccent(ch);
    // Lowering A to Z is enough, as a pattern that can match holds only ASCII. It must follow the
    // folding, which can turn an accented capital into a plain one.
    if constexpr (Lower)
        ch = (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch + 32) : ch;
    return ch;
}

// Sunday's quick search: after a mismatch the window moves by the skip of the
// character just after it.
template <typename Char, bool Fold, bool Lower>
int32_t QuickSearch(const uint8_t* pattern, int32_t n, const uint32_t* shift, const Char* text,
                    int32_t length, int32_t start) {
    // In 64 bits the window can move past the end of a very long text without overflowing.
    int64_t last = static_cast<int64_t>(length) - n;
    int64_t p = start;
    while (p <= last) {
        int32_t i = 0;
        // Pattern bytes are all below 0x80 here, so comparing them as characters is exact.
        while (i < n && Prepare<Char, Fold, Lower>(text[p + i]) == pattern[i])
            ++i;
        if (i == n)
            return static_cast<int32_t>(p);
        // The skip table holds prepared bytes, so the character after the window is
        // prepared too; its low 8 bits only choose a skip, never a match.
        char16_t after = p + n < length ? Prepare<Char, Fold, Lower>(text[p + n]) : 0;
        // Pattern "abd" on "abcabd": the window at 0 fails on "c", the character after it is "a"
        // with skip 3, and the window at 3 matches. A wide character that shares its low byte with
        // a pattern byte can only shorten the skip, so no match is missed.
        p += shift[after & 0xFF];
    }
    return -1;
}

} // namespace

int32_t NSearchPattern::Find(const NString& text, int32_t start) const {
    if (start < 0)
        start = 0;
    const NByteBlock& block = m_pattern.GetBlock();
    int32_t n = block.size;
    int32_t length = text.Length();
    // An empty pattern is found wherever the search starts, the end of the text included.
    if (n == 0)
        return start <= length ? start : -1;
    if (m_matchesNothing || start > length - n)
        return -1;
    bool lower = m_caseSensitive == 0;
    if (const char* literal = text.LiteralData()) {
        // Literal texts are ASCII and are not accent-folded.
        auto* bytes = reinterpret_cast<const signed char*>(literal);
        return lower ? QuickSearch<signed char, false, true>(block.data, n, m_shift, bytes, length,
                                                             start)
                     : QuickSearch<signed char, false, false>(block.data, n, m_shift, bytes, length,
                                                              start);
    }
    const char16_t* wide = text.WideData();
    return lower ? QuickSearch<char16_t, true, true>(block.data, n, m_shift, wide, length, start)
                 : QuickSearch<char16_t, true, false>(block.data, n, m_shift, wide, length, start);
}

// Splits at "|" first and at "&" within each piece, so "a&b|c" means both a and b, or else c.
void NSearchExpression::Set(const NString& text) {
    m_alternatives.DeleteAll();
    NStringArray pieces;
    text.Split(u'|', pieces);
    for (const NString& piece : pieces) {
        NStringArray terms;
        piece.Split(u'&', terms);
        // An alternative without terms would make Matches accept every text, so none is created.
        if (terms.IsEmpty())
            continue;
        auto* alternative = new Terms;
        // Appended before it is filled, as each pattern is below, so an exception midway leaves
        // both reachable from m_alternatives.
        m_alternatives.Append(alternative);
        for (const NString& term : terms) {
            auto* pattern = new NSearchPattern;
            alternative->Append(pattern);
            pattern->Set(term, false);
        }
    }
}

bool NSearchExpression::Matches(const NString& text) const {
    // An expression without alternatives filters nothing out.
    if (m_alternatives.IsEmpty())
        return true;
    for (const Terms* alternative : m_alternatives) {
        bool all = true;
        for (const NSearchPattern* term : *alternative) {
            if (term->Find(text, 0) < 0) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

namespace {

// The texts of list for which containing text (case and accents ignored) equals wanted.
NStringArray Select(const NStringArray& list, const NString& text, bool wanted) {
    NSearchPattern pattern;
    pattern.Set(text, false);
    NStringArray selected;
    for (const NString& item : list) {
        // Empty text is found in each item, so wanted = true selects the whole list and wanted =
        // false nothing.
        if ((pattern.Find(item, 0) >= 0) == wanted)
            selected.Append(item);
    }
    return selected;
}

} // namespace

// Unless always is set, a filter that would leave nothing is dropped and the list stays as it was.
void NKeepMatching(NStringArray& list, const NString& text, bool always) {
    NStringArray kept = Select(list, text, true);
    if (!kept.IsEmpty() || always)
        list = std::move(kept);
}

// With empty text nothing is kept, so the list is emptied when always is set and untouched
// otherwise.
void NRemoveMatching(NStringArray& list, const NString& text, bool always) {
    NStringArray kept = Select(list, text, false);
    if (!kept.IsEmpty() || always)
        list = std::move(kept);
}

void NCollectMatching(const NStringArray& list, const NString& text, NStringArray& found) {
    // Selecting into a separate array first means found may even be the same array as list.
    NStringArray selected = Select(list, text, true);
    for (const NString& item : selected)
        found.Append(item);
}
