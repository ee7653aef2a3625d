#include "nlibrary/core/format.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format_spec.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kSlots = 32;

struct Slot {
    int32_t position = -1;
    uint8_t flags = 0;
    uint8_t width = 0;
    char16_t pad = u' ';
    uint8_t precision = 4;
    uint8_t rank = 0;
};

// A radix that does not fit the conversion's 8 bits must not wrap into a valid one.
int8_t RadixArgument(int radix) {
    return static_cast<int8_t>(radix >= -128 && radix <= 127 ? radix : 0);
}

inline char16_t WidenChar(char c) {
    return NString::Widen(c);
}
inline char16_t WidenChar(char16_t c) {
    return c;
}

// The characters of a format as NString::CharAt gives them (literal bytes
// widened, U+0000 past the end), read straight from its storage.
template <typename C> struct FormatChars {
    const C* chars;
    int32_t length;
    char16_t operator[](int32_t k) const { return k < length ? WidenChar(chars[k]) : u'\0'; }
};

struct StringChars {
    const NString& text;
    char16_t operator[](int32_t k) const { return text.CharAt(k); }
};

// The characters of a format that end a run of plain text: braces and U+0000.
// For a word of 8 bytes or 4 16-bit units, the lowest set bit of the result
// lies in the first such character (the highest bit of its lane).
template <typename C> inline uint64_t SpecialLanes(uint64_t word) {
    constexpr uint64_t kLow = sizeof(C) == 1 ? 0x0101010101010101ull : 0x0001000100010001ull;
    constexpr uint64_t kHigh = kLow << (8 * sizeof(C) - 1);
    auto zeroLanes = [](uint64_t x) { return (x - kLow) & ~x & kHigh; };
    return zeroLanes(word) | zeroLanes(word ^ (kLow * '{')) | zeroLanes(word ^ (kLow * '}'));
}

// Widens the characters in kBytes bytes at from into to and returns the index
// of the first brace or U+0000 among them, or -1 when there is none.
template <typename C, int kBytes> inline int32_t WidenStep(const C* from, char16_t* to) {
    constexpr int kLanes = 8 / sizeof(C);
    unsigned char bytes[kBytes]; // a copy, so that the stores below cannot change it
    std::memcpy(bytes, from, kBytes);
    if constexpr (sizeof(C) == 1) {
        for (int k = 0; k < kBytes; ++k)
            to[k] = WidenChar(static_cast<char>(bytes[k]));
    } else {
        std::memcpy(to, bytes, kBytes);
    }
    for (int w = 0; w < kBytes / 8; ++w) {
        uint64_t word;
        std::memcpy(&word, bytes + 8 * w, 8);
        if (const uint64_t special = SpecialLanes<C>(word))
            return w * kLanes + std::countr_zero(special) / (8 * static_cast<int>(sizeof(C)));
    }
    return -1;
}

// Copies the plain characters from i on, up to the first brace, U+0000 or the
// end, widened into out, and returns how many there are. Whole steps at a time,
// so it may write up to 15 more characters after them, but never past out + n - i.
template <typename C> int32_t CopyPlainRun(const C* chars, int32_t i, int32_t n, char16_t* out) {
    const int32_t start = i;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr int32_t kWide = 16 / sizeof(C), kNarrow = 8 / sizeof(C);
        for (; i + kWide <= n; i += kWide)
            if (const int32_t k = WidenStep<C, 16>(chars + i, out + (i - start)); k >= 0)
                return i - start + k;
        if (i + kNarrow <= n) {
            if (const int32_t k = WidenStep<C, 8>(chars + i, out + (i - start)); k >= 0)
                return i - start + k;
            i += kNarrow;
        }
    }
    for (; i < n; ++i) {
        const char16_t c = WidenChar(chars[i]);
        if (c == u'{' || c == u'}' || c == 0)
            break;
        out[i - start] = c;
    }
    return i - start;
}

// The longest text an NString block holds at its largest (2^30 bytes, an
// 8-byte header and the terminating U+0000).
constexpr int64_t kMaxChars = ((int64_t{1} << 30) - 8) / 2 - 1;

// Room kept in the output for the arguments, so that they rarely need to grow it.
constexpr int32_t kArgumentRoom = 64;
// The output of a message lives inside the formatter's body up to this length.
constexpr int32_t kLocalChars = 256;

const char kDigits[] = "0123456789ABCDEF";

template <unsigned Radix> char16_t* Digits(uint64_t magnitude, char16_t* end) {
    do {
        *--end = static_cast<char16_t>(kDigits[magnitude % Radix]);
        magnitude /= Radix;
    } while (magnitude != 0);
    return end;
}

// An integer's text as NString::FromInt writes it, with "+" in front when asked,
// written backwards from end; returns its first character. Radix 2-16, width 0-99.
char16_t* IntChars(uint64_t magnitude, bool negative, bool plus, unsigned radix, int width,
                   char16_t pad, char16_t* end) {
    // The common radixes divide by a constant, which compiles to a multiplication.
    char16_t* start = radix == 10   ? Digits<10>(magnitude, end)
                      : radix == 16 ? Digits<16>(magnitude, end)
                                    : nullptr;
    if (!start) {
        start = end;
        do {
            *--start = static_cast<char16_t>(kDigits[magnitude % radix]);
            magnitude /= radix;
        } while (magnitude != 0);
    }
    while (end - start < width)
        *--start = pad;
    if (negative)
        *--start = u'-';
    if (plus)
        *--start = u'+';
    return start;
}

// printf's "%.nf" of a finite value for n of 0-9, written backwards from end;
// null when the value is too large for this path (|value| from 2^53 on, or
// |value| x 10^n from 2^62 on), which std::to_chars then writes. The value is
// mantissa x 2^exponent exactly, so mantissa x 10^n is formed exactly in 128
// bits and shifted down with the half that is cut off rounded to even, as
// printf rounds the exact value.
char16_t* FixedChars(double value, int n, char16_t* end) {
    static constexpr uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000, 1000000000};
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased != 0)
        mantissa |= uint64_t{1} << 52;
    const int shift = (biased != 0 ? 1075 - biased : 1074); // value = mantissa / 2^shift
    if (shift < 0)
        return nullptr;
    // product = mantissa x 10^n = high x 2^64 + low, below 2^83
    const uint64_t power = kPowers[n];
    const uint64_t lowPart = (mantissa & 0xFFFFFFFFu) * power;
    const uint64_t highPart = (mantissa >> 32) * power;
    const uint64_t low = lowPart + (highPart << 32);
    const uint64_t high = (highPart >> 32) + (low < lowPart ? 1 : 0);
    uint64_t digits;
    if (shift == 0) {
        if (high != 0)
            return nullptr;
        digits = low;
    } else if (shift > 83) {
        digits = 0; // the product is below 2^83 <= half of 2^shift: rounds to 0
    } else {
        // halves = product / 2^(shift - 1): the digits and the first bit cut off
        const int t = shift - 1;
        uint64_t halves;
        bool rest; // whether any lower bit is cut off as well
        if (t == 0) {
            if (high != 0)
                return nullptr;
            halves = low;
            rest = false;
        } else if (t < 64) {
            if ((high >> t) != 0)
                return nullptr;
            halves = (low >> t) | (high << (64 - t));
            rest = (low & ((uint64_t{1} << t) - 1)) != 0;
        } else {
            halves = high >> (t - 64);
            rest = low != 0 || (high & ((uint64_t{1} << (t - 64)) - 1)) != 0;
        }
        if (halves >> 63)
            return nullptr;
        digits = halves >> 1;
        if ((halves & 1) && (rest || (digits & 1)))
            ++digits;
    }
    char16_t* start = end;
    for (int k = 0; k < n; ++k) {
        *--start = static_cast<char16_t>(u'0' + digits % 10);
        digits /= 10;
    }
    if (n > 0)
        *--start = u'.';
    start = Digits<10>(digits, start);
    if (bits >> 63)
        *--start = u'-';
    return start;
}

uint8_t ClampTo99(int64_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 99 ? 99 : value);
}

// NString::ToInt in radix 10 over at most maxChars characters, without a copy.
template <typename Chars> int64_t ReadNumber(const Chars& at, int32_t& i, int32_t maxChars) {
    const int32_t end = i + maxChars;
    const bool negative = at[i] == u'-';
    if (negative)
        ++i;
    int64_t value = 0;
    for (; i < end; ++i) {
        const char16_t c = at[i];
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

template <typename Chars>
int32_t ReadSpec(const Chars& at, int32_t& i, uint8_t* flags, uint8_t* width, char16_t* pad,
                 uint8_t* precision) {
    for (;;) {
        char16_t c = at[i++];
        switch (static_cast<char>(c & 0xFF)) {
        case '+':
            *flags |= kSignFlag;
            break;
        case 'x':
            *flags |= kHexFlag;
            break;
        case '0':
        case ' ':
            *pad = (c & 0xFF) == '0' ? u'0' : u' ';
            *width = ClampTo99(ReadNumber(at, i, 2));
            break;
        case '.':
            *precision = ClampTo99(ReadNumber(at, i, 2));
            break;
        case '}':
            return i;
        case '\0':
            throw NException("Formatting string ends in an argument specification."_ns, 0);
        default:
            break;
        }
    }
}

} // namespace

int64_t NFormatReadNumber(const NString& format, int32_t& i, int32_t maxChars) {
    return ReadNumber(StringChars{format}, i, maxChars);
}

int32_t NFormatReadSpec(const NString& format, int32_t& i, uint8_t* flags, uint8_t* width,
                        char16_t* pad, uint8_t* precision) {
    return ReadSpec(StringChars{format}, i, flags, width, pad, precision);
}

// The output is kept in the body itself and becomes an NString only in GetText,
// as one block of its exact size: no block is grown or shared on the way.
struct NFormat::Body {
    std::atomic<int32_t> references{1};
    Slot slots[kSlots];
    int32_t count = 0;
    int32_t next = 0;
    // The format's literal text with the arguments given so far: in local, or on
    // the heap when longer.
    char16_t* output = local;
    int32_t length = 0;
    int32_t capacity = kLocalChars;
    std::unique_ptr<char16_t[]> heap;
    char16_t local[kLocalChars];

    void Parse(const NString& format);
    template <typename C> void Parse(const C* chars, int32_t n);
    // Room for at least needed characters, keeping the output.
    void Grow(int64_t needed);
    // Opens n characters at the position of the next slot, moves the later slots
    // and advances to the next slot; returns where the argument goes, or null
    // when it inserts nothing.
    char16_t* Open(int32_t n);
    template <typename C> void Insert(const C* chars, int32_t n);
    void Insert(const NString& text);
    // Back to the state of a new body.
    void Reset() noexcept;
};

void NFormat::Body::Grow(int64_t needed) {
    if (needed > kMaxChars)
        NThrowOutOfMemory();
    int64_t size = 2 * static_cast<int64_t>(capacity);
    if (size < needed)
        size = needed;
    if (size > kMaxChars)
        size = kMaxChars;
    std::unique_ptr<char16_t[]> grown(new (std::nothrow) char16_t[static_cast<size_t>(size)]);
    if (!grown)
        NThrowOutOfMemory();
    std::memcpy(grown.get(), output, static_cast<size_t>(length) * 2);
    heap = std::move(grown);
    output = heap.get();
    capacity = static_cast<int32_t>(size);
}

void NFormat::Body::Reset() noexcept {
    // Parse touches only the slots below the count.
    for (int32_t k = 0; k < count; ++k)
        slots[k] = Slot();
    count = 0;
    next = 0;
    length = 0;
    heap.reset();
    output = local;
    capacity = kLocalChars;
    references.store(1, std::memory_order_relaxed);
}

namespace {

// The last format parsed on this thread and what the parse made of it. A parse
// depends on the format's characters alone, and the same messages are formatted
// again and again: an equal format takes the result without a parse.
constexpr int32_t kParsedChars = 192;
struct ParsedFormat {
    bool literal = false;
    int32_t length = -1; // of the format; -1 while none is kept
    unsigned char format[2 * kParsedChars] = {};
    int32_t used = 0;
    int32_t count = 0;
    char16_t output[kParsedChars] = {};
    Slot slots[kSlots] = {};
};
static_assert(kParsedChars <= kLocalChars, "a kept output must fit a body's own room");
thread_local ParsedFormat t_parsed;

} // namespace

void NFormat::Body::Parse(const NString& format) {
    const bool literal = format.IsLiteral();
    const int32_t n = format.Length();
    const void* chars = literal ? static_cast<const void*>(format.LiteralData())
                                : static_cast<const void*>(format.WideData());
    const size_t bytes = static_cast<size_t>(n) * (literal ? 1 : 2);
    ParsedFormat& last = t_parsed;
    if (n == last.length && literal == last.literal &&
        std::memcmp(chars, last.format, bytes) == 0) {
        std::memcpy(output, last.output, static_cast<size_t>(last.used) * 2);
        length = last.used;
        std::copy(last.slots, last.slots + last.count, slots);
        count = last.count;
        return;
    }
    if (literal)
        Parse(format.LiteralData(), n);
    else
        Parse(format.WideData(), n);
    if (n <= kParsedChars) {
        last.literal = literal;
        last.length = n;
        std::memcpy(last.format, chars, bytes);
        last.used = length;
        std::memcpy(last.output, output, static_cast<size_t>(length) * 2);
        last.count = count;
        std::copy(slots, slots + count, last.slots);
    }
}

// The output holds only literal text until the first argument arrives, never
// more characters than the format has.
template <typename C> void NFormat::Body::Parse(const C* chars, int32_t n) {
    if (n + static_cast<int64_t>(kArgumentRoom) > capacity)
        Grow(n + static_cast<int64_t>(kArgumentRoom));
    const FormatChars<C> at{chars, n};
    char16_t* const out = output;
    int32_t used = 0;
    int32_t lastPlaceholder = -1;
    int32_t i = 0;
    for (;;) {
        const int32_t run = CopyPlainRun(chars, i, n, out + used);
        used += run;
        i += run;
        const char16_t c = at[i++];
        if (c == 0)
            break;
        if (c == u'{' && at[i] == u'{') {
            out[used++] = u'{';
            ++i;
        } else if (c == u'{') {
            // "{n}", the common case: one digit and no spec characters.
            const char16_t first = at[i];
            const bool plain = first >= u'0' && first <= u'9' && at[i + 1] == u'}';
            const int64_t index = plain ? first - u'0' : ReadNumber(at, i, 3);
            // Formats come from translation files: an index outside the slots is read
            // and then ignored, so it can never reach memory outside them.
            Slot ignored;
            Slot* slot = &ignored;
            if (index >= 0 && index < kSlots) {
                const int32_t k = static_cast<int32_t>(index);
                if (k + 1 > count)
                    count = k + 1;
                slot = &slots[k];
                slot->position = used;
                // Every position given so far lies at or before the last placeholder's.
                if (used == lastPlaceholder)
                    for (int32_t other = 0; other < count; ++other)
                        if (other != k && slots[other].position == used)
                            ++slot->rank;
            }
            lastPlaceholder = used;
            if (plain)
                i += 2;
            else
                ReadSpec(at, i, &slot->flags, &slot->width, &slot->pad, &slot->precision);
        } else {
            // "}" stands for the character after it.
            const char16_t escaped = at[i++];
            if (escaped == 0)
                break;
            out[used++] = escaped;
        }
    }
    length = used;
}

char16_t* NFormat::Body::Open(int32_t n) {
    if (next >= kSlots)
        return nullptr; // more arguments than slots: nothing to insert
    const Slot& slot = slots[next];
    const int32_t p = slot.position;
    if (p < 0 || n <= 0) {
        ++next;
        return nullptr;
    }
    if (n > capacity - length)
        Grow(static_cast<int64_t>(length) + n);
    std::memmove(output + p + n, output + p, static_cast<size_t>(length - p) * 2);
    length += n;
    for (int32_t k = next + 1; k < count; ++k) {
        Slot& s = slots[k];
        if (s.position > p || (s.position == p && s.rank > slot.rank))
            s.position += n;
    }
    ++next;
    return output + p;
}

template <typename C> void NFormat::Body::Insert(const C* chars, int32_t n) {
    if (char16_t* to = Open(n)) {
        if constexpr (sizeof(C) == 2) {
            std::memcpy(to, chars, static_cast<size_t>(n) * 2);
        } else {
            for (int32_t k = 0; k < n; ++k)
                to[k] = WidenChar(chars[k]);
        }
    }
}

void NFormat::Body::Insert(const NString& text) {
    if (text.IsLiteral())
        Insert(text.LiteralData(), text.Length());
    else
        Insert(text.WideData(), text.Length());
}

namespace {

// Each thread keeps the body of its last formatter for the next one: messages
// are formatted one after another, and the body is the formatter's largest block.
struct SpareBody {
    NFormat::Body* body = nullptr;
    ~SpareBody();
};
thread_local SpareBody t_spare;

} // namespace

NFormat::Body* NFormat::NewBody() {
    Body* body = t_spare.body;
    if (!body)
        return new Body;
    t_spare.body = nullptr;
    return body;
}

void NFormat::FreeBody(Body* body) noexcept {
    if (t_spare.body) {
        delete body;
        return;
    }
    body->Reset();
    t_spare.body = body;
}

SpareBody::~SpareBody() {
    delete body;
    body = nullptr;
}

NFormat::NFormat(const NString& format) : m_body(NewBody()) {
    try {
        m_body->Parse(format);
    } catch (...) {
        FreeBody(m_body);
        throw;
    }
}

NFormat::~NFormat() {
    // The only handle needs no atomic step: no other thread can reach the body.
    if (m_body->references.load(std::memory_order_acquire) == 1 || --m_body->references == 0)
        FreeBody(m_body);
}

NFormat::NFormat(const NFormat& other) : m_body(other.m_body) {
    ++m_body->references;
}

NFormat& NFormat::operator=(const NFormat& other) {
    ++other.m_body->references;
    if (--m_body->references == 0)
        FreeBody(m_body);
    m_body = other.m_body;
    return *this;
}

NFormat& NFormat::Arg(const NString& text) {
    m_body->Insert(text);
    return *this;
}

NFormat& NFormat::Arg(const char* text) {
    return Arg(NString::Literal(text));
}

NFormat& NFormat::Arg(const char16_t* text) {
    int32_t n = 0;
    if (text)
        while (text[n])
            ++n;
    m_body->Insert(text, n);
    return *this;
}

NFormat& NFormat::Arg(char16_t ch) {
    m_body->Insert(&ch, ch ? 1 : 0);
    return *this;
}

namespace {
const Slot& CurrentSlot(const Slot* slots, int32_t next) {
    static const Slot unused;
    return next < kSlots ? slots[next] : unused;
}
} // namespace

NFormat& NFormat::Arg(int64_t value) {
    const Slot& slot = CurrentSlot(m_body->slots, m_body->next);
    return Arg(value, (slot.flags & kHexFlag) ? 16 : 10);
}

NFormat& NFormat::Arg(uint64_t value) {
    const Slot& slot = CurrentSlot(m_body->slots, m_body->next);
    return Arg(value, (slot.flags & kHexFlag) ? 16 : 10);
}

NFormat& NFormat::Arg(int64_t value, int radix) {
    const Slot& slot = CurrentSlot(m_body->slots, m_body->next);
    const bool plus = (slot.flags & kSignFlag) && value > 0;
    if (radix < 2 || radix > 16) // NString::FromInt throws the radix error
        return Arg(NString::FromInt(value, RadixArgument(radix), 0, slot.pad));
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0)
        magnitude = 0 - magnitude;
    char16_t buffer[128];
    char16_t* end = buffer + 128;
    char16_t* start = IntChars(magnitude, value < 0, plus, static_cast<unsigned>(radix), slot.width,
                               slot.pad, end);
    m_body->Insert(start, static_cast<int32_t>(end - start));
    return *this;
}

NFormat& NFormat::Arg(uint64_t value, int radix) {
    const Slot& slot = CurrentSlot(m_body->slots, m_body->next);
    const bool plus = (slot.flags & kSignFlag) && value != 0;
    if (radix < 2 || radix > 16)
        return Arg(NString::FromInt(value, RadixArgument(radix), 0, slot.pad));
    char16_t buffer[128];
    char16_t* end = buffer + 128;
    char16_t* start =
        IntChars(value, false, plus, static_cast<unsigned>(radix), slot.width, slot.pad, end);
    m_body->Insert(start, static_cast<int32_t>(end - start));
    return *this;
}

NFormat& NFormat::Arg(double value) {
    return Arg(value, CurrentSlot(m_body->slots, m_body->next).precision);
}

NFormat& NFormat::Arg(double value, int precision) {
    const Slot& slot = CurrentSlot(m_body->slots, m_body->next);
    const bool plus = (slot.flags & kSignFlag) && value > 1e-20;
    const int n = precision < 0 ? 0 : precision > 99 ? 99 : precision;
    if (std::isfinite(value)) {
        // Short decimals of ordinary values are written here; std::to_chars gives
        // exactly the bytes of printf's "%.nf" and "%.ng" for every other finite
        // value, without the locale switch and the allocation of FromDouble.
        char16_t wide[40];
        char16_t* const end = wide + 40;
        if (char16_t* start = n < 10 ? FixedChars(value, n, end) : nullptr) {
            if (plus)
                *--start = u'+';
            m_body->Insert(start, static_cast<int32_t>(end - start));
            return *this;
        }
        char bytes[512];
        char* p = bytes;
        if (plus)
            *p++ = '+';
        const std::to_chars_result written =
            std::to_chars(p, bytes + sizeof bytes, value,
                          n >= 10 ? std::chars_format::general : std::chars_format::fixed, n);
        if (written.ec == std::errc()) {
            m_body->Insert(bytes, static_cast<int32_t>(written.ptr - bytes));
            return *this;
        }
    }
    NString text = NString::FromDouble(value, n);
    if (plus)
        text = "+"_ns + text;
    return Arg(text);
}

NString NFormat::GetText() const {
    NString text;
    text.AppendChars(m_body->output, m_body->length);
    return text;
}
