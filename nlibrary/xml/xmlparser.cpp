#include "nlibrary/xml/xmlparser.h"

#include "nlibrary/core/asciichars.h"
#include "nlibrary/core/codec.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/core/utf8.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/textstream.h"
#include "nlibrary/xml/xmlentity.h"
#include "nlibrary/xml/xmlitem.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h> // part of every x86-64 processor
#endif

namespace {

[[noreturn]] void ThrowInvalid(const NString& reason) {
    NString message = tr("Invalid file contents. "_ns);
    message.Append(tr(reason));
    throw NException(message, 256);
}

// Whether the text holds exactly these n characters, in either of its forms.
bool HoldsChars(const NString& text, const char16_t* chars, int32_t n) noexcept {
    if (text.Length() != n)
        return false;
    if (const char16_t* wide = text.WideData())
        return std::memcmp(wide, chars, static_cast<size_t>(n) * 2) == 0;
    return NAsciiChars::SameChars(text.LiteralData(), chars, n);
}

// Whether the two are one and the same storage (so equal texts).
bool SameStorage(const NString& a, const NString& b) noexcept {
    if (a.Length() != b.Length())
        return false;
    const char16_t* wide = a.WideData();
    return wide ? wide == b.WideData() : a.LiteralData() == b.LiteralData();
}

} // namespace

// --- Tokenizer ------------------------------------------------------------------------------

namespace {

constexpr int32_t kStreamBufferSize = 1024; // as the text reader of a load has

// A hash of a short text, four characters at a time; it only picks the
// slots of the table of shared texts, which compares the characters.
uint32_t HashChars(const char16_t* chars, int32_t n) {
    uint64_t h = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t w;
        std::memcpy(&w, chars + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    }
    for (; i < n; ++i)
        h = (h ^ chars[i]) * 0xC4CEB9FE1A85EC53ull;
    return static_cast<uint32_t>(h >> 32); // the bits that every character reaches
}

// The first c in [p, end), or null; eight or four characters at a time.
const char16_t* FindChar(const char16_t* p, const char16_t* end, char16_t c) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    for (; end - p >= 8; p += 8) {
        const int found = _mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), wanted));
        if (found != 0)
            return p + std::countr_zero(static_cast<unsigned>(found)) / 2;
    }
#endif
    const uint64_t ones = 0x0001000100010001ull;
    const uint64_t pattern = ones * c;
    for (; end - p >= 4; p += 4) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= pattern; // a lane of 0 where c stands
        if (((w - ones) & ~w & 0x8000800080008000ull) == 0)
            continue;
        for (int i = 0; i < 4; ++i)
            if (p[i] == c)
                return p + i;
    }
    for (; p < end; ++p)
        if (*p == c)
            return p;
    return nullptr;
}

} // namespace

void NXmlTokenizer::Chars::Grow(int32_t needed) {
    // As long as a text may be: a line or value beyond it cannot be held.
    if (needed < 0 || needed > (1 << 29))
        NThrowOutOfMemory();
    int32_t size = capacity < 256 ? 256 : capacity;
    while (size < needed)
        size *= 2;
    std::unique_ptr<char16_t[]> grown(new char16_t[static_cast<size_t>(size)]);
    if (length > 0)
        std::memcpy(grown.get(), data.get(), static_cast<size_t>(length) * 2);
    data = std::move(grown);
    capacity = size;
}

NXmlTokenizer::NXmlTokenizer(NTextReader* reader) : m_reader(reader) {
    SetClasses("", "");
}

NXmlTokenizer::NXmlTokenizer(NStream& stream) : m_stream(&stream) {
    SetClasses("", "");
    m_bytes.stream = &stream;
    m_bytes.data = static_cast<uint8_t*>(std::malloc(kStreamBufferSize));
    if (!m_bytes.data)
        NThrowOutOfMemory();
    m_bytes.capacity = kStreamBufferSize;
}

NXmlTokenizer::~NXmlTokenizer() {
    std::free(m_bytes.data);
}

void NXmlTokenizer::SetCodec(NCodec* codec) {
    if (m_reader)
        m_reader->SetCodec(codec);
    else if (m_stream)
        m_codec = dynamic_cast<NUtf8Codec*>(codec) ? nullptr : codec;
}

bool NXmlTokenizer::RefillBytes() {
    // As the codecs refill a reader's buffer: one read into the empty buffer.
    m_bytes.index = 0;
    m_bytes.count = 0;
    int32_t got = m_bytes.stream->Read(m_bytes.data, m_bytes.capacity);
    if (got <= 0)
        return false;
    m_bytes.count = got;
    return true;
}

bool NXmlTokenizer::ReadUtf8Line() {
    // The UTF-8 codec's line reading: the decoder starts afresh on each line,
    // CR is skipped, LF, U+0000 or a 0 byte ends the line. Runs of plain ASCII
    // are copied without the decoder.
    m_wide.length = 0;
    NUtf8Decoder decoder;
    for (;;) {
        if (m_bytes.index >= m_bytes.count && !RefillBytes())
            return m_wide.length > 0;
        const uint8_t* p = m_bytes.data + m_bytes.index;
        const uint8_t* end = m_bytes.data + m_bytes.count;
        char16_t* out = m_wide.Room(static_cast<int32_t>(end - p) + 2);
        char16_t* start = out;
        while (p < end) {
            // Plain ASCII bytes (1-127 but for LF and CR) sixteen or eight at a time.
            if (decoder.expected == 0) {
#if defined(__SSE2__)
                const __m128i zero = _mm_setzero_si128();
                const __m128i lf = _mm_set1_epi8(10), cr = _mm_set1_epi8(13);
                while (end - p >= 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    const __m128i stops = _mm_or_si128(
                        _mm_or_si128(v, _mm_cmpeq_epi8(v, zero)), // the top bit: 0x80 and up
                        _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
                    const int mask = _mm_movemask_epi8(stops);
                    // All sixteen widened; as many kept as come before a stop.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                                     _mm_unpackhi_epi8(v, zero));
                    const int plain =
                        mask == 0 ? 16 : std::countr_zero(static_cast<unsigned>(mask));
                    out += plain;
                    p += plain;
                    if (plain < 16)
                        break;
                }
#endif
                constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
                auto hasZero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
                while (end - p >= 8) {
                    uint64_t w;
                    std::memcpy(&w, p, 8);
                    if (((w & kHigh) | hasZero(w) | hasZero(w ^ (kOnes * 10)) |
                         hasZero(w ^ (kOnes * 13))) != 0)
                        break;
                    for (int i = 0; i < 8; ++i)
                        out[i] = p[i];
                    out += 8;
                    p += 8;
                }
                if (p == end)
                    break;
            }
            uint8_t b = *p;
            if (b != 0 && b < 0x80 && decoder.expected == 0) {
                // What the decoder gives for a byte of its own: the byte.
                ++p;
                if (b == 10) {
                    m_wide.length += static_cast<int32_t>(out - start);
                    m_bytes.index = static_cast<int32_t>(p - m_bytes.data);
                    return true;
                }
                if (b != 13)
                    *out++ = b;
                continue;
            }
            ++p;
            char16_t chars[3];
            int n = decoder.Push(b, chars);
            if (decoder.ended) // a 0 byte: the line ends after any U+FFFD it caused
                chars[n++] = 0;
            bool ended = false;
            for (int i = 0; i < n && !ended; ++i) {
                char16_t c = chars[i];
                if (c == 0 || c == 10)
                    ended = true;
                else if (c != 13)
                    *out++ = c;
            }
            if (ended) {
                m_wide.length += static_cast<int32_t>(out - start);
                m_bytes.index = static_cast<int32_t>(p - m_bytes.data);
                return true;
            }
        }
        m_wide.length += static_cast<int32_t>(out - start);
        m_bytes.index = m_bytes.count;
    }
}

bool NXmlTokenizer::ReadLine() {
    m_index = 0;
    bool read;
    if (m_stream && !m_codec) {
        read = ReadUtf8Line();
        if (read) {
            m_chars = m_wide.data.get();
            m_length = m_wide.length;
        }
    } else if (m_stream) {
        read = m_codec->ReadLine(m_bytes, m_line);
    } else {
        read = m_reader && m_reader->ReadLine(m_line);
    }
    if (!read) {
        m_line.Clear();
        m_chars = nullptr;
        m_length = 0;
        m_end = true;
        return false;
    }
    if (!m_stream || m_codec) {
        m_length = m_line.Length();
        m_chars = m_length > 0 ? m_line.GetBuffer() : nullptr;
    }
    m_lineRead = true;
    return true;
}

bool NXmlTokenizer::EnsureData() {
    while (m_index >= m_length)
        if (!ReadLine())
            return false;
    return true;
}

void NXmlTokenizer::SetClasses(const char* separators, const char* singles) {
    for (int i = 0; i < 256; ++i)
        m_classes[i] = i <= 32 ? kSeparator : kWord;
    for (const char* p = separators; *p; ++p)
        m_classes[static_cast<unsigned char>(*p)] = kSeparator;
    for (const char* p = singles; *p; ++p)
        m_classes[static_cast<unsigned char>(*p)] = kSingle;
}

NString NXmlTokenizer::MakeText(const char16_t* chars, int32_t n) {
    // Names and values are made once and kept: each in a block of its size.
    if (n <= 0)
        return NString();
    if (n > kSharedLength)
        return NString::FromCharsExact(chars, n, m_arena);
    // Names and short values repeat: equal ones share one block.
    if (!m_shared)
        m_shared = std::make_unique<Shared[]>(kSharedSlots);
    uint32_t hash = HashChars(chars, n);
    for (int32_t probe = 0; probe < 4; ++probe) {
        Shared& slot = m_shared[(hash + static_cast<uint32_t>(probe)) & (kSharedSlots - 1)];
        if (slot.text.IsEmpty()) {
            slot.hash = hash;
            slot.text = NString::FromCharsExact(chars, n, m_arena);
            return CopyOf(slot);
        }
        if (slot.hash == hash && HoldsChars(slot.text, chars, n))
            return CopyOf(slot);
    }
    return NString::FromCharsExact(chars, n, m_arena);
}

NString NXmlTokenizer::CopyOf(Shared& slot) {
    constexpr int32_t kBatch = 256;
    if (slot.taken == 0) {
        slot.text.TakeReferences(kBatch);
        slot.taken = kBatch;
    }
    --slot.taken;
    return slot.text.CopyTaken();
}

bool NXmlTokenizer::SkipSeparators() {
    for (;;) {
        if (!EnsureData())
            return false;
        while (m_index < m_length && ClassOf(m_chars[m_index]) == kSeparator)
            ++m_index;
        if (m_index < m_length)
            return true;
    }
}

NString NXmlTokenizer::NextToken() {
    int32_t n;
    const char16_t* chars = NextTokenChars(&n);
    return MakeText(chars, n);
}

const char16_t* NXmlTokenizer::NextTokenChars(int32_t* n) {
    *n = 0;
    if (!SkipSeparators())
        return nullptr;
    const char16_t* start = m_chars + m_index;
    if (ClassOf(*start) == kSingle) {
        *n = 1;
        return start;
    }
    while (m_index < m_length && ClassOf(m_chars[m_index]) == kWord)
        ++m_index;
    *n = static_cast<int32_t>(m_chars + m_index - start);
    if (m_index < m_length && ClassOf(m_chars[m_index]) == kSeparator)
        ++m_index;
    return start;
}

char16_t NXmlTokenizer::PeekChar() {
    return EnsureData() ? m_chars[m_index] : 0;
}

char16_t NXmlTokenizer::ReadChar() {
    return EnsureData() ? m_chars[m_index++] : 0;
}

char16_t NXmlTokenizer::SkipSeparatorsToSingle() {
    if (!SkipSeparators())
        return 0;
    char16_t c = m_chars[m_index];
    if (ClassOf(c) != kSingle)
        return 0;
    ++m_index;
    return c;
}

char16_t NXmlTokenizer::ReadNonBlank() {
    for (;;) {
        if (!EnsureData())
            return 0;
        while (m_index < m_length && m_chars[m_index] <= 32)
            ++m_index;
        if (m_index < m_length)
            return m_chars[m_index++];
    }
}

void NXmlTokenizer::CollectWordsUntil(char16_t terminator) {
    m_text.length = 0;
    bool blank = AtLineEnd();
    for (;;) {
        if (!EnsureData()) {
            if (blank)
                *m_text.Room(1) = u' ', ++m_text.length;
            return;
        }
        // Room for the rest of the line and the blanks between its words.
        char16_t* out = m_text.Room(m_length - m_index + 1);
        char16_t* start = out;
        while (m_index < m_length) {
#if defined(__SSE2__)
            // Eight characters a step where the collapse keeps them as they
            // are: words and single spaces. A run of blanks at the front is
            // skipped; anything else is left to the steps below.
            if (terminator > 32) {
                const __m128i end = _mm_set1_epi16(terminator), space = _mm_set1_epi16(32);
                const __m128i zero = _mm_setzero_si128();
                while (m_length - m_index >= 8) {
                    const __m128i v =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_chars + m_index));
                    const int ends = _mm_movemask_epi8(_mm_cmpeq_epi16(v, end));
                    // Two mask bits a character: up to U+0020, and U+0020 itself.
                    const int blanks =
                        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, space), zero));
                    const int spaces = _mm_movemask_epi8(_mm_cmpeq_epi16(v, space));
                    if ((blanks & 3) != 0) {
                        const int words = ~blanks & 0xFFFF;
                        m_index +=
                            words == 0 ? 8 : std::countr_zero(static_cast<unsigned>(words)) / 2;
                        blank = true;
                        continue;
                    }
                    if ((ends & 3) != 0)
                        break;
                    if (blank) {
                        *out++ = u' ';
                        blank = false;
                    }
                    // Room: eight characters are left to read, so eight may be
                    // written (a blank written here stands for blanks read).
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
                    if (ends == 0 && blanks == spaces && (blanks & (blanks >> 2)) == 0 &&
                        (blanks >> 14) == 0) {
                        out += 8;
                        m_index += 8;
                        continue;
                    }
                    const int plain = std::countr_zero(static_cast<unsigned>(ends | blanks)) / 2;
                    out += plain;
                    m_index += plain;
                    break;
                }
                if (m_index == m_length)
                    break;
            }
#endif
            char16_t c = m_chars[m_index];
            if (c == terminator) {
                ++m_index;
                if (blank)
                    *out++ = u' ';
                m_text.length += static_cast<int32_t>(out - start);
                return;
            }
            if (c <= 32) {
                blank = true;
                ++m_index;
                continue;
            }
            if (blank) {
                *out++ = u' ';
                blank = false;
            }
            *out++ = c;
            ++m_index;
        }
        m_text.length += static_cast<int32_t>(out - start);
        blank = true; // the line end
    }
}

NString NXmlTokenizer::ReadWordsUntil(char16_t terminator) {
    CollectWordsUntil(terminator);
    if (m_text.length == 1 && m_text.data[0] == u' ')
        return " "_ns;
    NString out;
    out.AppendChars(m_text.data.get(), m_text.length);
    return out;
}

void NXmlTokenizer::CollectUntilDelimiter(char16_t delimiter) {
    m_text.length = 0;
    for (;;) {
        if (!EnsureData())
            ThrowInvalid("No ending delimiter found."_ns);
        int32_t start = m_index;
        const char16_t* found = FindChar(m_chars + start, m_chars + m_length, delimiter);
        m_index = found ? static_cast<int32_t>(found - m_chars) : m_length;
        int32_t n = m_index - start;
        std::memcpy(m_text.Room(n), m_chars + start, static_cast<size_t>(n) * 2);
        m_text.length += n;
        if (m_index < m_length) {
            ++m_index;
            return;
        }
    }
}

NString NXmlTokenizer::ReadUntilDelimiter(char16_t delimiter, bool collapse) {
    if (collapse) {
        NString out;
        bool blank = AtLineEnd();
        for (;;) {
            if (!EnsureData())
                ThrowInvalid("No ending delimiter found."_ns);
            while (m_index < m_length) {
                char16_t c = m_chars[m_index++];
                if (c == delimiter) {
                    if (blank)
                        out.AppendRepeated(u' ', 1);
                    return out;
                }
                if (c <= 32) {
                    blank = true;
                    continue;
                }
                if (blank) {
                    out.AppendRepeated(u' ', 1);
                    blank = false;
                }
                out.AppendRepeated(c, 1);
            }
            blank = true;
        }
    }
    CollectUntilDelimiter(delimiter);
    NString out;
    out.AppendChars(m_text.data.get(), m_text.length);
    return out;
}

NString NXmlTokenizer::ReadUntilText(const NString& delimiter) {
    NString out;
    bool blank = AtLineEnd();
    for (;;) {
        if (!EnsureData())
            ThrowInvalid("No ending delimiter found."_ns);
        while (m_index < m_length) {
            if (m_chars[m_index] <= 32) {
                blank = true;
                ++m_index;
                continue;
            }
            int32_t start = m_index;
            while (m_index < m_length && m_chars[m_index] > 32)
                ++m_index;
            NString word;
            word.AppendChars(m_chars + start, m_index - start);
            if (blank) {
                out.AppendRepeated(u' ', 1);
                blank = false;
            }
            int32_t at = word.Find(delimiter);
            if (at >= 0) {
                out.Append(word.Mid(0, at));
                m_index = start + at + delimiter.Length();
                return out;
            }
            out.Append(word);
        }
        blank = true;
    }
}

// --- Parser ---------------------------------------------------------------------------------

namespace {

// The order of two names as NString::CompareNoCase gives it (its sign, or
// 0), taken from the first characters where both are ASCII and differ, as
// the names of one tag mostly do; texts shared from the tokenizer's table
// are equal at once.
int32_t NameOrder(const NString& a, const NString& b) {
    char16_t x = a.CharAt(0), y = b.CharAt(0);
    if (x != 0 && y != 0 && x < 0x80 && y < 0x80) {
        x = x >= u'A' && x <= u'Z' ? static_cast<char16_t>(x + 32) : x;
        y = y >= u'A' && y <= u'Z' ? static_cast<char16_t>(y + 32) : y;
        if (x != y)
            return static_cast<int32_t>(x) - static_cast<int32_t>(y);
    }
    if (SameStorage(a, b))
        return 0;
    return NString::CompareNoCase(a, b);
}

// Names compared as everywhere in the tree; names read by one tokenizer are
// often the very same text.
bool SameName(const NString& a, const NString& b) {
    if (SameStorage(a, b))
        return true;
    return NString::CompareNoCase(a, b) == 0;
}

// SameName for a name still in the tokenizer's buffer: equal characters at
// once, any other pair as a text.
bool SameName(const NString& a, const char16_t* chars, int32_t n) {
    if (n > 0 && HoldsChars(a, chars, n))
        return true;
    return SameName(a, NString::FromCharsExact(chars, n));
}

// The attributes of one tag as they are read. A name read again takes the
// new value in the place (and spelling) of the first, so an element holds
// each name once. Pairs arrive in any order: they are kept in reading order
// and sorted once when the tag is complete, which places them exactly where
// inserting each before the first pair not less than it would.
class AttributeList {
public:
    // Pairs emptied earlier are taken from spare (when given) before new ones.
    AttributeList(NArray<NStringPair*, NOwn>& pairs, NArray<NStringPair*, NOwn>* spare)
        : m_pairs(pairs), m_spare(spare) {}

    void Add(NString&& name, NString&& value) {
        int32_t n = m_pairs.Count();
        if (n > 0) {
            int32_t order = NameOrder(m_pairs[n - 1]->name, name);
            if (order == 0) {
                m_pairs[n - 1]->value = std::move(value);
                return;
            }
            if (order > 0)
                m_sorted = false;
        }
        NStringPair* pair;
        if (m_spare && !m_spare->IsEmpty()) {
            pair = (*m_spare)[m_spare->Count() - 1];
            m_spare->RemoveAt(m_spare->Count() - 1, true);
            pair->name = std::move(name);
            pair->value = std::move(value);
        } else {
            pair = new NStringPair{std::move(name), std::move(value)};
        }
        *m_pairs.AppendNew() = pair;
    }

    // Sorts by name and merges namesakes; nothing to do for pairs read in order.
    void Finish() {
        if (m_sorted)
            return;
        m_sorted = true;
        NStringPair** first = m_pairs.Data();
        const int32_t count = m_pairs.Count();
        if (count <= kFewPairs) {
            // A stable insertion sort: the order stable_sort gives, without
            // its buffer.
            for (int32_t i = 1; i < count; ++i) {
                NStringPair* pair = first[i];
                int32_t j = i;
                for (; j > 0 && NameOrder(first[j - 1]->name, pair->name) > 0; --j)
                    first[j] = first[j - 1];
                first[j] = pair;
            }
        } else {
            std::stable_sort(first, first + count, [](const NStringPair* a, const NStringPair* b) {
                return NameOrder(a->name, b->name) < 0;
            });
        }
        int32_t kept = 0;
        for (int32_t i = 0; i < m_pairs.Count(); ++i) {
            NStringPair* pair = m_pairs[i];
            m_pairs[i] = nullptr;
            if (kept > 0 && NameOrder(m_pairs[kept - 1]->name, pair->name) == 0) {
                m_pairs[kept - 1]->value = std::move(pair->value);
                delete pair;
            } else {
                m_pairs[kept++] = pair;
            }
        }
        m_pairs.Truncate(kept);
    }

private:
    static constexpr int32_t kFewPairs = 16;
    NArray<NStringPair*, NOwn>& m_pairs;
    NArray<NStringPair*, NOwn>* m_spare;
    bool m_sorted = true;
};

// A numeric character reference at text[at] ("&#233;", "&#x20AC;"): its
// code in *value and the length of the reference, or 0 when none stands there.
int32_t NumericReference(const char16_t* text, int32_t at, int32_t n, uint32_t* value) {
    int32_t i = at + 2;
    if (i >= n || text[at + 1] != u'#')
        return 0;
    bool hex = text[i] == u'x';
    if (hex)
        ++i;
    uint32_t v = 0;
    int32_t start = i;
    for (; i < n; ++i) {
        char16_t c = text[i];
        uint32_t d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            break;
        v = v * (hex ? 16 : 10) + d;
        if (v > 0x10FFFF)
            return 0;
    }
    if (i == start || i >= n || text[i] != u';')
        return 0;
    *value = v;
    return i + 1 - at;
}

// Whether a saved document carries the character back to the same place:
// element text is read with its runs of white space collapsed, attribute
// values lose carriage returns, the decoder drops U+FEFF and the writer
// lone surrogates.
bool SurvivesSaving(uint32_t c, bool attribute) {
    if (c == 0 || c == 0xFEFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    if (attribute)
        return c != 13;
    return c > 32 || c == 10;
}

// Whether the characters after an "&" spell the pair's name and ";", the
// name compared ignoring case and accents.
bool MatchesEntity(const char16_t* chars, int32_t at, int32_t n, const char* name, int32_t k) {
    if (at + 1 + k >= n || chars[at + 1 + k] != u';')
        return false;
    bool folded = false;
    for (int32_t i = 0; i < k; ++i) {
        char16_t c = chars[at + 1 + i];
        if (c >= 0xC0) {
            folded = true; // a letter with an accent may fold onto the name's
            break;
        }
        char16_t lower = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        char16_t want = static_cast<char16_t>(name[i]);
        if (lower != (want >= u'A' && want <= u'Z' ? want + 32 : want))
            return false;
    }
    if (!folded)
        return true;
    NString window;
    window.AppendChars(chars + at + 1, k);
    return NString::CompareNoCase(window, 0, NString::Literal(name), 0, k) == 0;
}

// The lengths of the default entities' names.
struct EntityNameLengths {
    int32_t length[NXmlDefaultEntityCount];
    EntityNameLengths() {
        for (int32_t i = 0; i < NXmlDefaultEntityCount; ++i)
            length[i] = static_cast<int32_t>(std::strlen(NXmlDefaultEntities[i].name));
    }
};
// Made before any parse: the table it reads is a constant.
const EntityNameLengths kEntityNames;

// Decodes the references in the characters where they stand (a reference
// is never shorter than what it decodes to) and returns the new length: the
// six default entities as NXmlEntityCodec::Unescape does, then the numeric
// character references that other tools write. A reference to a character
// that a save could not carry back (SurvivesSaving) stays as it stands, as
// does anything else after an "&".
// The length of "&lt;", "&gt;", "&amp;", "&quot;" or "&apos;" spelt so at
// chars (n characters on), with its character in *c; 0 for anything else,
// which the general match below then reads (other cases, accents, "#10").
int32_t CommonReference(const char16_t* chars, int32_t n, uint32_t* c) {
    if (n >= 4 && chars[3] == u';' && chars[2] == u't') {
        if (chars[1] == u'l')
            return *c = '<', 4;
        if (chars[1] == u'g')
            return *c = '>', 4;
    } else if (n >= 5 && chars[4] == u';' && chars[1] == u'a' && chars[2] == u'm' &&
               chars[3] == u'p') {
        return *c = '&', 5;
    } else if (n >= 6 && chars[5] == u';') {
        if (chars[1] == u'q' && chars[2] == u'u' && chars[3] == u'o' && chars[4] == u't')
            return *c = '"', 6;
        if (chars[1] == u'a' && chars[2] == u'p' && chars[3] == u'o' && chars[4] == u's')
            return *c = '\'', 6;
    }
    return 0;
}

int32_t UnescapeInPlace(char16_t* chars, int32_t n, bool attribute) {
    const char16_t* amp = n >= 4 ? FindChar(chars, chars + n, u'&') : nullptr;
    if (!amp)
        return n; // no reference is shorter than "&lt;"
    int32_t at = static_cast<int32_t>(amp - chars);
    int32_t copied = 0;  // chars[copied .. at) is still to be moved down
    int32_t written = 0; // the decoded text so far: chars[0 .. written)
    while (at >= 0) {
        uint32_t c = 0;
        int32_t length = CommonReference(chars + at, n - at, &c);
        for (int32_t i = 0; i < NXmlDefaultEntityCount && !length; ++i) {
            const char* name = NXmlDefaultEntities[i].name;
            int32_t k = kEntityNames.length[i];
            if (MatchesEntity(chars, at, n, name, k)) {
                length = k + 2;
                c = NString::Widen(static_cast<char>(NXmlDefaultEntities[i].character));
            }
        }
        if (!length) {
            length = NumericReference(chars, at, n, &c);
            if (length && !SurvivesSaving(c, attribute))
                length = 0;
        }
        int32_t from = length ? at + length : at + 1;
        if (length) {
            std::memmove(chars + written, chars + copied, static_cast<size_t>(at - copied) * 2);
            written += at - copied;
            if (c >= 0x10000) {
                chars[written++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                chars[written++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                chars[written++] = static_cast<char16_t>(c);
            }
            copied = from;
        }
        const char16_t* next = from < n ? FindChar(chars + from, chars + n, u'&') : nullptr;
        at = next ? static_cast<int32_t>(next - chars) : -1;
    }
    std::memmove(chars + written, chars + copied, static_cast<size_t>(n - copied) * 2);
    return written + n - copied;
}

NString UnescapeRead(NString text, bool attribute) {
    if (text.Find(u'&') < 0)
        return text;
    NString wide = std::move(text);
    char16_t* chars = wide.GetBuffer();
    int32_t n = UnescapeInPlace(chars, wide.Length(), attribute);
    NString result;
    result.AppendChars(chars, n);
    return result;
}

} // namespace

bool NXmlParseHandler::Parse(NXmlTokenizer& tokenizer) {
    tokenizer.SetClasses("", "<>\"/!=");
    int32_t processed = 0;
    NArray<NStringPair*, NOwn> attributes;
    const NString cdata = "CDATA"_ns;
    // The tree builder itself takes its texts straight from the tokenizer's
    // buffer; any other handler (a class derived from it too) is called.
    NXmlTreeBuilder* builder =
        typeid(*this) == typeid(NXmlTreeBuilder) ? static_cast<NXmlTreeBuilder*>(this) : nullptr;
    // The builder's texts go to its arena, for this parse only.
    struct ArenaScope {
        NXmlTokenizer& tokenizer;
        NSlabArena* saved;
        ~ArenaScope() { tokenizer.m_arena = saved; }
    } arenaScope{tokenizer, tokenizer.m_arena};
    if (builder)
        tokenizer.m_arena = &builder->m_arena;
    // A value read into the tokenizer's buffer, its references decoded there.
    auto collectedValue = [&](bool attribute) {
        char16_t* chars = tokenizer.m_text.data.get();
        tokenizer.m_text.length = UnescapeInPlace(chars, tokenizer.m_text.length, attribute);
        return std::pair<const char16_t*, int32_t>(chars, tokenizer.m_text.length);
    };
    for (;;) {
        tokenizer.CollectWordsUntil(u'<');
        if (builder) {
            auto [chars, n] = collectedValue(false);
            builder->AddText(chars, n);
        } else if (tokenizer.m_text.length > 0) {
            auto [chars, n] = collectedValue(false);
            NString text = n == 1 && chars[0] == u' ' ? " "_ns : NString();
            if (text.IsEmpty())
                text.AppendChars(chars, n);
            if (!text.IsEmpty() && OnText(text))
                return processed > 0;
        }
        if (tokenizer.IsEnd())
            return processed > 0;
        char16_t c = tokenizer.SkipToSingle();
        if (c == u'/' && builder) {
            // The end tag's name is compared where it was read: it is not kept.
            int32_t n;
            const char16_t* chars = tokenizer.NextTokenChars(&n);
            bool matches = builder->IsOpen(chars, n);
            if (tokenizer.SkipToSingle() != u'>')
                ThrowInvalid("Invalid closing element syntax."_ns);
            if (builder->CloseElement(matches))
                return true;
        } else if (c == u'/') {
            NString name = tokenizer.NextToken();
            if (tokenizer.SkipToSingle() != u'>')
                ThrowInvalid("Invalid closing element syntax."_ns);
            if (OnElement(name, &attributes, true))
                return true;
        } else if (c == u'!') {
            char16_t c2 = tokenizer.ReadNonBlank();
            if (c2 == u'-') {
                tokenizer.ReadUntilText("-->"_ns);
            } else if (c2 == u'[') {
                NString keyword = tokenizer.ReadWordsUntil(u'[');
                NString content = tokenizer.ReadUntilText("]]>"_ns);
                if (NString::CompareNoCase(keyword, cdata) == 0) {
                    content.Trim();
                    if (!content.IsEmpty())
                        OnText(content);
                }
            } else {
                tokenizer.ReadUntilDelimiter(u'>', true);
            }
        } else if (c == 0) {
            NString name = tokenizer.NextToken();
            if (name.IsEmpty())
                ThrowInvalid("No element name found."_ns);
            const bool instruction = name.CharAt(0) == u'?';
            bool closing = false;
            bool opened = false; // by the builder, taking the name
            AttributeList list(attributes, builder ? &builder->m_spare : nullptr);
            for (;;) {
                char16_t s = tokenizer.SkipToSingle();
                if (s == u'/') {
                    if (tokenizer.SkipToSingle() != u'>')
                        ThrowInvalid("Invalid element finishing sequence."_ns);
                    list.Finish();
                    // A processing instruction ("<?x/>") is never an element.
                    if (!instruction && builder) {
                        builder->OpenElement(std::move(name), &attributes);
                        opened = true;
                    } else if (!instruction && OnElement(name, &attributes, false)) {
                        return true;
                    }
                    closing = true;
                    break;
                }
                if (s == u'>')
                    break;
                if (s != 0)
                    ThrowInvalid("Special character found where attribute was expected."_ns);
                NString key = tokenizer.NextToken();
                if (key.Length() == 1 && key.CharAt(0) == u'?') {
                    if (tokenizer.SkipToSingle() != u'>')
                        ThrowInvalid("Invalid special element sequence."_ns);
                    closing = true;
                    break;
                }
                if (tokenizer.SkipToSingle() != u'=')
                    ThrowInvalid("Invalid character found where attribute was expected."_ns);
                char16_t quote = tokenizer.SkipToSingle();
                if (quote == 0 && tokenizer.PeekChar() == u'\'')
                    quote = tokenizer.ReadChar();
                if (quote == u'"' || quote == u'\'') {
                    tokenizer.CollectUntilDelimiter(quote);
                    auto [chars, n] = collectedValue(true);
                    list.Add(std::move(key), tokenizer.MakeText(chars, n));
                } else if (quote != 0) {
                    // "a=>" or "a=/": an attribute without a value, whose
                    // value would otherwise swallow the end of the tag.
                    ThrowInvalid("Invalid character found where attribute was expected."_ns);
                } else {
                    list.Add(std::move(key), UnescapeRead(tokenizer.NextToken(), true));
                }
            }
            list.Finish();
            if (instruction) {
                for (const NStringPair* pair : attributes) {
                    if (NString::CompareNoCase(pair->name, "encoding"_ns) != 0)
                        continue;
                    tokenizer.SetCodec(FindCodec(pair->value));
                    break;
                }
            } else if (opened) {
                // "<a/>": the element just opened ends.
                if (builder->CloseElement(true))
                    return true;
            } else if (builder && !closing) {
                builder->OpenElement(std::move(name), &attributes);
            } else if (OnElement(name, &attributes, closing)) {
                return true;
            }
        }
        attributes.Clear(false, false);
        ++processed;
    }
}

// --- Tree builder ---------------------------------------------------------------------------

bool NXmlTreeBuilder::OnElement(const NString& name, NArray<NStringPair*, NOwn>* attributes,
                                bool closing) {
    if (closing)
        return CloseElement(m_current && SameName(m_current->m_name, name));
    OpenElement(NString(name), attributes);
    return false;
}

bool NXmlTreeBuilder::IsOpen(const char16_t* chars, int32_t n) const {
    return m_current && SameName(m_current->m_name, chars, n);
}

bool NXmlTreeBuilder::CloseElement(bool matches) {
    if (!matches)
        ThrowInvalid("Invalid closing element name."_ns);
    // A value joined from pieces grew its block: made exact once it is whole.
    m_current->m_value.Compact(&m_arena);
    // The root may itself be a sub-item of a larger tree: its end ends the parse.
    m_current = m_current == m_root ? nullptr : m_current->GetParent();
    return m_current == nullptr;
}

void NXmlTreeBuilder::OpenElement(NString&& name, NArray<NStringPair*, NOwn>* attributes) {
    if (m_current) {
        NXmlItem* item = new (m_arena) NXmlItem();
        item->m_name = std::move(name);
        m_current->LinkNewSubItem(item);
        m_current = item;
    } else {
        m_root->m_name = std::move(name);
        m_current = m_root;
    }
    // The texts move into the item's block, sized once for the whole tag; the
    // emptied pairs are kept for the tags still to come.
    if (attributes->IsEmpty())
        return;
    NArray<NStringPair>& target = m_current->m_attributes;
    if (target.IsEmpty())
        m_current->m_attributeCache = nullptr;
    target.ReserveIn(target.Count() + attributes->Count(), m_arena);
    for (NStringPair* pair : *attributes) {
        target.Append(NStringPair{std::move(pair->name), std::move(pair->value)});
        if (m_spare.Count() < kMaxSpare)
            m_spare.Append(pair);
        else
            delete pair;
    }
    attributes->Clear(true, false);
}

void NXmlTreeBuilder::AddText(const char16_t* chars, int32_t n) {
    while (n > 0 && chars[0] <= 32)
        ++chars, --n;
    while (n > 0 && chars[n - 1] <= 32)
        --n;
    if (n == 0)
        return;
    if (!m_current)
        throw NException(tr("Text outside of any element."_ns), 0);
    NString& value = m_current->m_value;
    if (value.IsEmpty()) {
        value = NString::FromCharsExact(chars, n, &m_arena); // most values are one piece
        return;
    }
    value.AppendRepeated(u' ', 1);
    value.AppendChars(chars, n);
}

bool NXmlTreeBuilder::OnText(const NString& text) {
    NString trimmed = text;
    trimmed.Trim();
    if (trimmed.IsEmpty())
        return false;
    if (!m_current)
        throw NException(tr("Text outside of any element."_ns), 0);
    NString value = m_current->GetValue();
    m_current->SetValue(NString()); // the value's one reference: appending stays in place
    if (!value.IsEmpty())
        value.AppendRepeated(u' ', 1);
    value.Append(trimmed);
    m_current->SetValue(value);
    return false;
}

// --- Loading --------------------------------------------------------------------------------

bool NXmlItem::LoadFromStream(NStream& stream) {
    ClearContent();
    NXmlTreeBuilder builder(this);
    NXmlTokenizer tokenizer(stream);
    bool result = builder.Parse(tokenizer);
    if (result && m_name.IsEmpty())
        throw NException(tr("The XML does not contain any elements."_ns), 0);
    return result;
}

void NXmlItem::LoadFromFile(const NString& path) {
    NFileStream file(path, NFileStream::kRead);
    LoadFromStream(file);
}

namespace {

// The most bytes a compressed document may expand to: far beyond any real
// document, but a bound on what a small damaged or hostile file can cost.
constexpr int64_t kMaxExpandedBytes = 64 << 20;

// Passes the decompressed bytes through and throws once more than the bound
// has come out.
class NExpansionLimit : public NStream {
public:
    NExpansionLimit(NStream& inner, bool* exceeded) : m_inner(inner), m_exceeded(exceeded) {}
    int32_t Read(void* buffer, int32_t count) override {
        int32_t n = m_inner.Read(buffer, count);
        if (n > 0 && (m_total += n) > kMaxExpandedBytes) {
            *m_exceeded = true;
            NString message = tr("Invalid file contents. "_ns);
            message.Append(NFormat(tr("The compressed XML expands to more than {0} bytes."_ns))
                               .Arg(kMaxExpandedBytes)
                               .GetText());
            throw NException(message, 256);
        }
        return n;
    }

private:
    NStream& m_inner;
    bool* m_exceeded;
    int64_t m_total = 0;
};

} // namespace

void NXmlItem::LoadCompressed(NStream& stream) {
    int64_t start = stream.GetPosition();
    bool exceeded = false;
    try {
        NZlibStream zip(&stream, false, 100);
        NExpansionLimit limited(zip, &exceeded);
        if (!LoadFromStream(limited))
            throw NException(NString(), 0);
        return;
    } catch (const NException&) {
        // Too much to be a document: reading the same bytes again as plain
        // text would only hide the reason.
        if (exceeded)
            throw;
    }
    stream.Seek(start, 0);
    LoadFromStream(stream);
}

void NXmlItem::LoadCompressedFromFile(const NString& path) {
    NFileStream file(path, NFileStream::kRead);
    LoadCompressed(file);
}
