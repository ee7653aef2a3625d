// Text operations on NString: replacing, markup, trimming, filtering,
// splitting and joining, and word-level comparisons.
//
// The replacing operations give the results of deleting each match and
// inserting its replacement, then searching on after it; they build them in
// one pass over the original text into a new text instead, without one move
// of the whole text per replacement.
#include "nlibrary/core/array.h"
#include "nlibrary/core/charfilter.h"
#include "nlibrary/core/string.h"
#include "nlibrary/core/stringbuilder.h"
#include "nlibrary/core/xmlentities.h"

#include <cstdint>
#include <vector>

namespace {

// Also the score for a perfect match in Similarity and WordMatchScore.
constexpr int32_t kMaxInt = 2147483647;
// The list form of ReplaceAllNoCase stops after this many passes.
constexpr int32_t kMaxReplacePasses = 64;

// Takes in U+0000 and all control characters up to the blank, but not U+00A0. Trimming, splitting
// and blank removal all follow this definition.
bool IsWhite(char16_t ch) noexcept {
    return ch <= 32;
}
// ASCII only, so 'é' is not a letter here: IsLetters rejects it and KeepAlphanumeric removes it.
bool IsLetter(char16_t ch) noexcept {
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
}
bool IsDigit(char16_t ch) noexcept {
    return ch >= u'0' && ch <= u'9';
}
char16_t LowerAscii(char16_t ch) noexcept {
    return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch + 32) : ch;
}
char16_t UpperAscii(char16_t ch) noexcept {
    return (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
}

// Appends text[from, to) to out.
void AppendRange(NString& out, const NString& text, int32_t from, int32_t to) {
    if (to <= from)
        return;
    // A text holds either literal bytes or wide characters, and LiteralData is null for the wide
    // kind. Appending by count keeps any U+0000 inside the range.
    if (const char* literal = text.LiteralData())
        out.AppendChars(literal + from, to - from);
    else
        out.AppendChars(text.WideData() + from, to - from);
}

// The first index at or after start where the lower-cased pattern occurs in
// text with A-Z folded to a-z; -1 when none does.
int32_t FindLowered(const NString& text, const NString& lowered, int32_t start) {
    // A pattern longer than the text makes length - n negative, so the loop never runs. An empty
    // pattern would match at start itself, which is why ReplaceAllNoCase turns it away first.
    int32_t n = lowered.Length();
    int32_t length = text.Length();
    for (int32_t i = start; i <= length - n; ++i) {
        int32_t j = 0;
        while (j < n && LowerAscii(text.CharAt(i + j)) == lowered.CharAt(j))
            ++j;
        if (j == n)
            return i;
    }
    return -1;
}

// Removes the characters for which drop is true; a text without any stays as it is.
template <typename Drop> void RemoveIf(NString& text, Drop drop) {
    int32_t length = text.Length();
    int32_t first = 0;
    while (first < length && !drop(text.CharAt(first)))
        ++first;
    if (first == length)
        return;
    // The buffer is asked for only once a character is known to go; the scan above only reads.
    char16_t* p = text.GetBuffer();
    // Everything before first stays in place. Since kept never passes i, no character is
    // overwritten before it is read: "a b c" without blanks becomes "abc" with kept ending at 3.
    int32_t kept = first;
    for (int32_t i = first; i < length; ++i) {
        if (!drop(p[i]))
            p[kept++] = p[i];
    }
    text.Truncate(kept);
}

template <typename Strip> void TrimLeftIf(NString& text, Strip strip) {
    int32_t n = 0;
    while (n < text.Length() && strip(text.CharAt(n)))
        ++n;
    text.Delete(0, n);
}

template <typename Strip> void TrimRightIf(NString& text, Strip strip) {
    int32_t n = text.Length();
    while (n > 0 && strip(text.CharAt(n - 1)))
        --n;
    text.Truncate(n);
}

// True for an empty text, and so are IsLetters, IsDigits, IsAlphanumeric and AllAccepted. Callers
// that need at least one character must test for that themselves, as CleanWords does.
template <typename Test> bool AllOf(const NString& text, Test test) {
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (!test(text.CharAt(i)))
            return false;
    }
    return true;
}

// Runs of separators, and separators at either end, yield no empty pieces: ",a,,b," gives "a" and
// "b". Pieces are appended to whatever the list already holds.
template <typename IsSeparator>
void SplitIf(const NString& text, NString::List& list, IsSeparator isSeparator) {
    int32_t length = text.Length();
    int32_t i = 0;
    while (i < length) {
        while (i < length && isSeparator(text.CharAt(i)))
            ++i;
        if (i == length)
            return;
        int32_t j = i + 1;
        while (j < length && !isSeparator(text.CharAt(j)))
            ++j;
        list.Append(text.Mid(i, j - i));
        // j is either a separator, which can be skipped, or the end of the text, where j + 1 still
        // ends the loop.
        i = j + 1;
    }
}

// Decodes the XML writer's default entities: each "&name;" whose name matches a
// pair (case and accents ignored) becomes the pair's character; any other "&" stays.
NString DecodeDefaultEntities(const NString& text) {
    int32_t length = text.Length();
    int32_t amp = text.Find(u'&');
    if (amp < 0)
        return text;
    NString out;
    int32_t copied = 0;
    for (; amp >= 0; amp = text.Find(u'&', amp + 1)) {
        for (const NXmlEntityPair& pair : NXmlDefaultEntities) {
            NString name = NString::Literal(pair.name);
            int32_t n = name.Length();
            // The name must be followed at once by ';' inside the text. The bound is tested first,
            // so CharAt is not asked for a position past the end.
            if (amp + 1 + n >= length || text.CharAt(amp + 1 + n) != u';' ||
                NString::CompareNoCase(text, amp + 1, name, 0, n) != 0)
                continue;
            AppendRange(out, text, copied, amp);
            out.AppendRepeated(static_cast<char16_t>(pair.character), 1);
            copied = amp + n + 2;
            // The loop's next Find starts at amp + 1, just after the ';'. Decoded characters go to
            // out and are not searched again, so with a pair named amp, "&amp;lt;" becomes "&lt;"
            // and stops there.
            amp = copied - 1;
            break;
        }
    }
    AppendRange(out, text, copied, length);
    return out;
}

} // namespace

// --- Replacing ------------------------------------------------------------------------------

int32_t NString::ReplaceFirstNoCase(const NString& pattern, const NString& replacement) {
    int32_t p = FindNoCase(pattern, 0);
    if (p < 0)
        return 0;
    Replace(p, pattern.Length(), replacement);
    return 1;
}

int32_t NString::ReplaceAllNoCase(const NString& pattern, const NString& replacement) {
    int32_t n = pattern.Length();
    // An empty pattern would match without moving copied forward, and the loop below would not
    // end.
    if (n == 0)
        return 0;
    NString lowered = ToLower(pattern);
    int32_t p = FindLowered(*this, lowered, 0);
    if (p < 0)
        return 0;
    // A search resumes after the replacement, which is where the original text goes on.
    NString out;
    int32_t copied = 0, count = 0;
    for (; p >= 0; p = FindLowered(*this, lowered, copied)) {
        AppendRange(out, *this, copied, p);
        out.Append(replacement);
        copied = p + n;
        ++count;
    }
    AppendRange(out, *this, copied, m_length);
    *this = out;
    return count;
}

int32_t NString::ReplaceAll(char16_t ch, const NString& replacement) {
    int32_t p = Find(ch);
    if (p < 0)
        return 0;
    // This text is changed only after the loop, so replacement may even be this same text.
    NString out;
    int32_t copied = 0, count = 0;
    for (; p >= 0; p = Find(ch, copied)) {
        AppendRange(out, *this, copied, p);
        out.Append(replacement);
        copied = p + 1;
        ++count;
    }
    AppendRange(out, *this, copied, m_length);
    *this = out;
    return count;
}

// Each match takes the white space on both sides with it: replacing ',' by ";" turns "a , b,c"
// into "a;b;c" and returns 2. If ch is itself a blank, a run of blanks becomes one replacement.
int32_t NString::ReplaceCharAndBlanks(char16_t ch, const NString& replacement) {
    int32_t p = Find(ch);
    if (p < 0)
        return 0;
    NString out;
    int32_t copied = 0, count = 0;
    for (; p >= 0; p = Find(ch, copied)) {
        int32_t l = p;
        // Stops at copied, so white space already taken by the previous match is not taken twice.
        while (l > copied && IsWhite(CharAt(l - 1)))
            --l;
        int32_t r = p;
        while (r < m_length - 1 && IsWhite(CharAt(r + 1)))
            ++r;
        AppendRange(out, *this, copied, l);
        out.Append(replacement);
        copied = r + 1;
        ++count;
    }
    AppendRange(out, *this, copied, m_length);
    *this = out;
    return count;
}

// Runs all pairs in order, pass after pass, because one pair's replacement can create a match for
// another. Extra entries in the longer list are ignored. The limit on passes ends cases that never
// settle: replacing "a" by "A" matches its own result again, so the text "a" counts one
// replacement in each of 64 passes and returns 64.
int32_t NString::ReplaceAllNoCase(const List& patterns, const List& replacements) {
    int32_t pairs =
        patterns.Count() < replacements.Count() ? patterns.Count() : replacements.Count();
    int32_t total = 0;
    for (int32_t pass = 0; pass < kMaxReplacePasses; ++pass) {
        int32_t replaced = 0;
        for (int32_t i = 0; i < pairs; ++i)
            replaced += ReplaceAllNoCase(patterns[i], replacements[i]);
        total += replaced;
        if (replaced == 0)
            break;
    }
    return total;
}

// --- Markup -----------------------------------------------------------------------------------

void NString::StripTags() {
    // A tag runs from '<' to the next '>', whatever lies between: "a<b<c>d" becomes "ad". A '<'
    // with no '>' after it stays, along with the rest of the text.
    int32_t open = Find(u'<');
    if (open < 0)
        return;
    NString out;
    int32_t copied = 0;
    // Without a closed tag out is still empty, and assigning it would lose the text.
    bool changed = false;
    for (; open >= 0; open = Find(u'<', copied)) {
        int32_t close = Find(u'>', open + 1);
        if (close < 0)
            break;
        AppendRange(out, *this, copied, open);
        copied = close + 1;
        changed = true;
    }
    if (!changed)
        return;
    AppendRange(out, *this, copied, m_length);
    *this = out;
}

// The order matters. Breaks become line feeds before StripTags would delete them, and entities are
// decoded only after it, so a '<' that came from an entity is kept as text and not taken for a
// tag.
void NString::HtmlToText() {
    static const char* const kBreaks[] = {"<br />", "<br/>", "<br>"};
    for (const char* pattern : kBreaks)
        ReplaceAllNoCase(NString::Literal(pattern), "\n"_ns);
    StripTags();
    *this = DecodeDefaultEntities(*this);
    ReplaceAllNoCase("&nbsp;"_ns, " "_ns);
}

// --- Trimming ---------------------------------------------------------------------------------

void NString::TrimLeft() {
    TrimLeftIf(*this, IsWhite);
}
void NString::TrimRight() {
    TrimRightIf(*this, IsWhite);
}
void NString::Trim() {
    TrimRight();
    TrimLeft();
}
// The filter names the characters to keep: trimming stops at the first one it accepts.
void NString::TrimLeft(const NCharFilter& filter) {
    TrimLeftIf(*this, [&](char16_t ch) { return !filter.Accept(ch); });
}
void NString::TrimRight(const NCharFilter& filter) {
    TrimRightIf(*this, [&](char16_t ch) { return !filter.Accept(ch); });
}

namespace {
bool IsWhiteOrLetter(char16_t ch) noexcept {
    return IsWhite(ch) || IsLetter(ch);
}
bool IsWhiteOrDigit(char16_t ch) noexcept {
    return IsWhite(ch) || IsDigit(ch);
}
} // namespace

// White space goes together with the letters, in any mixture, so TrimLetters turns "ab 12 cd" into
// "12". The digit versions below work the same way.
void NString::TrimLettersLeft() {
    TrimLeftIf(*this, IsWhiteOrLetter);
}
void NString::TrimLettersRight() {
    TrimRightIf(*this, IsWhiteOrLetter);
}
void NString::TrimLetters() {
    TrimLettersRight();
    TrimLettersLeft();
}
void NString::TrimDigitsLeft() {
    TrimLeftIf(*this, IsWhiteOrDigit);
}
void NString::TrimDigitsRight() {
    TrimRightIf(*this, IsWhiteOrDigit);
}
void NString::TrimDigits() {
    TrimDigitsRight();
    TrimDigitsLeft();
}

// --- Removing and filtering -------------------------------------------------------------------

void NString::RemoveWhiteSpace() {
    RemoveIf(*this, IsWhite);
}
void NString::RemoveLineFeeds() {
    RemoveIf(*this, [](char16_t ch) { return ch == u'\n'; });
}
// Tab, line feed and U+0000 stay; a carriage return goes.
void NString::RemoveControlChars() {
    RemoveIf(*this,
             [](char16_t ch) { return ch >= 1 && ch <= 0x1F && ch != u'\t' && ch != u'\n'; });
}
// Unlike RemoveControlChars, this keeps the length and turns tabs, line feeds and U+0000 into
// blanks too. A text with nothing to change returns before its buffer is requested.
void NString::BlankControlChars() {
    if (AllOf(*this, [](char16_t ch) { return !IsWhite(ch) || ch == u' '; }))
        return;
    char16_t* p = GetBuffer();
    for (int32_t i = 0; i < m_length; ++i) {
        if (IsWhite(p[i]))
            p[i] = u' ';
    }
}
void NString::KeepAlphanumeric() {
    RemoveIf(*this, [](char16_t ch) { return !IsLetter(ch) && !IsDigit(ch); });
}
void NString::FilterChars(const NCharFilter& filter) {
    RemoveIf(*this, [&](char16_t ch) { return !filter.Accept(ch); });
}

// --- Tests ------------------------------------------------------------------------------------

bool NString::IsLetters() const noexcept {
    return AllOf(*this, IsLetter);
}
bool NString::IsDigits() const noexcept {
    return AllOf(*this, IsDigit);
}
bool NString::IsAlphanumeric() const noexcept {
    return AllOf(*this, [](char16_t ch) { return IsLetter(ch) || IsDigit(ch); });
}
bool NString::AllAccepted(const NCharFilter& filter) const {
    return AllOf(*this, [&](char16_t ch) { return filter.Accept(ch); });
}

// --- Splitting and joining --------------------------------------------------------------------

void NString::Split(char16_t separator, List& list) const {
    SplitIf(*this, list, [separator](char16_t ch) { return ch == separator; });
}

void NString::SplitWhiteSpace(List& list) const {
    SplitIf(*this, list, IsWhite);
}

// A new piece starts at an ASCII capital that follows white space, so "New york City Hall" gives
// "New york", "City" and "Hall". Leading white space is skipped, and a blank text adds nothing.
void NString::SplitAtCapitals(List& list) const {
    int32_t s = 0;
    while (s < m_length && IsWhite(CharAt(s)))
        ++s;
    if (s == m_length)
        return;
    for (;;) {
        // The nearest possible next piece is two characters on: one character, one blank, then the
        // capital, as in "A B".
        int32_t p = s + 2;
        while (p < m_length && !(IsWhite(CharAt(p - 1)) && CharAt(p) >= u'A' && CharAt(p) <= u'Z'))
            ++p;
        if (p >= m_length) {
            NString rest = Mid(s, m_length - s);
            rest.Trim();
            list.Append(rest);
            return;
        }
        NString piece = Mid(s, p - s - 1);
        piece.Trim();
        list.Append(piece);
        s = p;
    }
}

NString NString::Join(const List& list, const NString& separator) {
    NString result;
    if (list.IsEmpty())
        return result;
    {
        // The inner braces matter: the builder's destructor flushes the last pending characters,
        // up to 254, into result, and this must happen before result is returned.
        NStringBuilder builder(&result);
        for (int32_t i = 0; i < list.Count(); ++i) {
            if (i > 0)
                builder.AddString(separator);
            builder.AddString(list[i]);
        }
    }
    return result;
}

NString NString::Concat(const List& list) {
    return Join(list, NString());
}

// --- Words and similarity ---------------------------------------------------------------------

NString NString::Capitalize() const {
    NString copy(*this);
    copy.TrimLeft();
    copy.TrimRight();
    // Needed before p[0] is written: a text of white space alone is empty after trimming.
    if (copy.IsEmpty())
        return copy;
    char16_t* p = copy.GetBuffer();
    p[0] = UpperAscii(p[0]);
    // The next letter or digit after the first character decides. If it is a lower-case letter,
    // the rest is left alone: "mcDonald" becomes "McDonald". Otherwise the rest is lowered: "hELLO
    // wORLD" becomes "Hello world".
    int32_t i = 1;
    while (i < copy.m_length && !IsLetter(p[i]) && !IsDigit(p[i]))
        ++i;
    if (i < copy.m_length && p[i] >= u'a' && p[i] <= u'z')
        return copy; // already mixes cases
    for (int32_t k = 1; k < copy.m_length; ++k)
        p[k] = LowerAscii(p[k]);
    return copy;
}

// A text that already fits comes back unchanged, blanks included. Otherwise the words are
// capitalized and run together, and shortened only if they are still too long.
NString NString::Abbreviate(int32_t maximum) const {
    if (m_length <= maximum)
        return *this;
    NArray<NString, NDestroy> words;
    SplitWhiteSpace(words);
    int64_t sum = 0;
    int32_t longest = 0;
    for (NString& word : words) {
        char16_t* p = word.GetBuffer();
        // Words from SplitWhiteSpace have at least one character, so p[0] exists.
        p[0] = UpperAscii(p[0]);
        sum += word.Length();
        if (word.Length() > longest)
            longest = word.Length();
    }
    if (sum <= maximum)
        return Concat(words);
    // Looks for the largest k for which cutting every word to at most k characters fits. The full
    // length, longest, has already failed. "general purpose unit" with a maximum of 12 has words
    // of 7, 7 and 4: k = 6 gives 16, 5 gives 14 and 4 gives 12, so the result is "GenePurpUnit".
    for (int32_t k = longest - 1; k >= 1; --k) {
        int64_t cut = 0;
        for (const NString& word : words)
            cut += word.Length() < k ? word.Length() : k;
        if (cut <= maximum) {
            for (NString& word : words)
                word.Truncate(k);
            return Concat(words);
        }
    }
    // Reached when there are more words than maximum, so only the first initials fit: "a b c d"
    // with a maximum of 3 gives "ABC".
    for (NString& word : words)
        word.Truncate(1);
    NString result = Concat(words);
    result.Truncate(maximum);
    return result;
}

// Cleans the list in place, dropping words left empty and joining a number to the entry before it:
// "windows", "10" becomes "windows 10". Several numbers in a row all join the same entry; a number
// at the front stays on its own.
void NString::CleanWords(List& list) {
    int32_t i = 0;
    while (i < list.Count()) {
        NString& word = list[i];
        word.RemoveWhiteSpace();
        word.FilterChars(NAlphanumericCharFilter::Instance());
        if (word.IsEmpty()) {
            // i stays put, because the next word has moved into this place.
            list.RemoveAt(i);
        } else if (i >= 1 && word.IsDigits()) {
            NString& previous = list[i - 1];
            previous.AppendRepeated(u' ', 1);
            previous.Append(word);
            // Only now, since word refers to the entry being removed and has just been appended
            // from.
            list.RemoveAt(i);
        } else {
            ++i;
        }
    }
}

// Returns kMaxInt minus the number of single-character edits, so higher means closer and equal
// texts give kMaxInt. "kitten" and "sitting" are 3 edits apart and give 2147483644. Case counts as
// a difference.
int32_t NString::Similarity(const NString& other) const {
    // Levenshtein distance over two rows of the table instead of the whole table.
    size_t m = static_cast<size_t>(m_length);
    size_t n = static_cast<size_t>(other.m_length);
    std::vector<size_t> previous(n + 1), current(n + 1);
    // Row zero: turning an empty text into the first j characters of other takes j insertions.
    for (size_t j = 0; j <= n; ++j)
        previous[j] = j;
    for (size_t i = 1; i <= m; ++i) {
        current[0] = i;
        char16_t a = CharAt(static_cast<int32_t>(i - 1));
        for (size_t j = 1; j <= n; ++j) {
            size_t substitute =
                previous[j - 1] + (a == other.CharAt(static_cast<int32_t>(j - 1)) ? 0 : 1);
            size_t remove = previous[j] + 1;
            size_t insert = current[j - 1] + 1;
            size_t best = substitute < remove ? substitute : remove;
            current[j] = best < insert ? best : insert;
        }
        // After the swap previous holds the row just finished, so the result is read from it, also
        // when this text is empty and the loop never ran.
        previous.swap(current);
    }
    return kMaxInt - static_cast<int32_t>(previous[n]);
}

// Gives kMaxInt if this text has no words left, or if the count of its words found in other,
// matched by exact case, reaches the number of words on either side. Otherwise it scores shared
// runs of words, ignoring case, by the square of their length, so words in the same order count
// for more.
int32_t NString::WordMatchScore(const NString& other) const {
    NArray<NString, NDestroy> a, b;
    Split(u' ', a);
    other.Split(u' ', b);
    CleanWords(a);
    CleanWords(b);
    int32_t found = 0;
    for (const NString& word : a) {
        for (const NString& candidate : b) {
            if (Compare(word, candidate) == 0) {
                ++found;
                break;
            }
        }
    }
    if (a.IsEmpty() || found >= a.Count() || found >= b.Count())
        return kMaxInt;
    int64_t score = 0;
    for (int32_t i = 0; i < a.Count(); ++i) {
        int32_t j = 0;
        while (j < b.Count()) {
            if (CompareNoCase(a[i], b[j]) != 0) {
                ++j;
                continue;
            }
            // Shorter tails of a run score again from later words. For "red big car now" against
            // "big car blue", "big car" adds 4 from i = 1 and "car" adds 1 from i = 2, giving 5.
            int32_t r = 1;
            while (i + r < a.Count() && j + r < b.Count() && CompareNoCase(a[i + r], b[j + r]) == 0)
                ++r;
            score += static_cast<int64_t>(r) * r;
            j += r;
        }
    }
    return score > kMaxInt ? kMaxInt : static_cast<int32_t>(score);
}

// The length of the longest stretch anywhere in b that matches a from offset on, ignoring ASCII
// case and capped at maximum. For a = "xAbcd", offset 1 and b = "zabcq" it is 3. An offset outside
// a gives 0.
int32_t NString::LongestMatchNoCase(const NString& a, int32_t offset, const NString& b,
                                    int32_t maximum) {
    int32_t best = 0;
    if (offset < 0 || offset >= a.Length())
        return 0;
    int32_t room = a.Length() - offset; // a's U+0000 at its end matches no character of b
    if (maximum > room)
        maximum = room;
    for (int32_t q = 0; q < b.Length() && b.CharAt(q) != 0; ++q) {
        int32_t k = 0;
        // k is bounded by a's remaining length only; on b's side the loop relies on the U+0000
        // that ends it. An earlier U+0000 in b therefore ends the search too.
        while (k < maximum && b.CharAt(q + k) != 0 &&
               UpperAscii(b.CharAt(q + k)) == UpperAscii(a.CharAt(offset + k)))
            ++k;
        if (k > best)
            best = k;
    }
    return best;
}
