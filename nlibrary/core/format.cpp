#include "nlibrary/core/format.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format_spec.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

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

// Whether none of eight bytes is a brace, a 0 or above 0x7F.
inline bool IsPlainAscii(uint64_t word) {
    constexpr uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    auto hasZero = [](uint64_t x) { return (x - kLow) & ~x & kHigh; };
    return ((word & kHigh) | hasZero(word) | hasZero(word ^ (kLow * '{')) |
            hasZero(word ^ (kLow * '}'))) == 0;
}

// Room kept in the output for the arguments, so that they rarely need a new block.
constexpr int32_t kArgumentRoom = 64;

const char kDigits[] = "0123456789ABCDEF";

// An integer's text as NString::FromInt writes it, with "+" in front when asked,
// written backwards from end; returns its first character. Radix 2-16, width 0-99.
char16_t* IntChars(uint64_t magnitude, bool negative, bool plus, unsigned radix, int width,
                   char16_t pad, char16_t* end) {
    char16_t* start = end;
    do {
        *--start = static_cast<char16_t>(kDigits[magnitude % radix]);
        magnitude /= radix;
    } while (magnitude != 0);
    while (end - start < width)
        *--start = pad;
    if (negative)
        *--start = u'-';
    if (plus)
        *--start = u'+';
    return start;
}

uint8_t ClampTo99(int64_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 99 ? 99 : value);
}

} // namespace

int64_t NFormatReadNumber(const NString& format, int32_t& i, int32_t maxChars) {
    // NString::ToInt in radix 10 over at most maxChars characters, without a copy.
    const int32_t end = i + maxChars;
    const bool negative = format.CharAt(i) == u'-';
    if (negative)
        ++i;
    int64_t value = 0;
    for (; i < end; ++i) {
        const char16_t c = format.CharAt(i);
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

int32_t NFormatReadSpec(const NString& format, int32_t& i, uint8_t* flags, uint8_t* width,
                        char16_t* pad, uint8_t* precision) {
    for (;;) {
        char16_t c = format.CharAt(i++);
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
            *width = ClampTo99(NFormatReadNumber(format, i, 2));
            break;
        case '.':
            *precision = ClampTo99(NFormatReadNumber(format, i, 2));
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

struct NFormat::Body {
    std::atomic<int32_t> references{1};
    Slot slots[kSlots];
    NString output;
    int32_t count = 0;
    int32_t next = 0;

    void Parse(const NString& format);
    template <typename C> void Parse(const NString& format, const C* chars);
    // Inserts n characters at the position of the next slot and moves the later slots.
    void Insert(const char16_t* chars, int32_t n);
    void Insert(const NString& text);
};

void NFormat::Body::Parse(const NString& format) {
    if (format.IsLiteral())
        Parse(format, format.LiteralData());
    else
        Parse(format, format.WideData());
}

// The output holds only literal text until the first argument arrives; it is
// gathered in a buffer and stored once, with room for the arguments.
template <typename C> void NFormat::Body::Parse(const NString& format, const C* chars) {
    const int32_t length = format.Length();
    char16_t local[256];
    std::unique_ptr<char16_t[]> large;
    char16_t* out = local;
    if (length > 256) {
        large.reset(new char16_t[static_cast<size_t>(length)]);
        out = large.get();
    }
    int32_t used = 0;
    auto at = [&](int32_t k) -> char16_t { return k < length ? WidenChar(chars[k]) : 0; };
    int32_t i = 0;
    for (;;) {
        // A run of plain characters first; ASCII literals go eight at a time.
        if constexpr (sizeof(C) == 1) {
            while (i + 8 <= length) {
                uint64_t word;
                std::memcpy(&word, chars + i, 8);
                if (!IsPlainAscii(word))
                    break;
                for (int k = 0; k < 8; ++k)
                    out[used + k] = static_cast<unsigned char>(chars[i + k]);
                used += 8;
                i += 8;
            }
        }
        for (; i < length; ++i) {
            const char16_t c = WidenChar(chars[i]);
            if (c == u'{' || c == u'}' || c == 0)
                break;
            out[used++] = c;
        }
        const char16_t c = at(i++);
        if (c == 0)
            break;
        if (c == u'{' && at(i) == u'{') {
            out[used++] = u'{';
            ++i;
        } else if (c == u'{') {
            int32_t spec = i; // the readers move it; i itself stays in a register
            int64_t index;
            const char16_t first = at(i);
            const bool plain = first >= u'0' && first <= u'9' && at(i + 1) == u'}';
            if (plain) { // "{n}", the common case: one digit and no spec characters
                index = first - u'0';
                spec = i + 2;
            } else {
                index = NFormatReadNumber(format, spec, 3);
            }
            // Formats come from translation files: an index outside the slots is read
            // and then ignored, so it can never reach memory outside them.
            Slot ignored;
            Slot* slot = &ignored;
            if (index >= 0 && index < kSlots) {
                int32_t k = static_cast<int32_t>(index);
                if (k + 1 > count)
                    count = k + 1;
                slot = &slots[k];
                slot->position = used;
                for (int32_t other = 0; other < count; ++other)
                    if (other != k && slots[other].position == slot->position)
                        ++slot->rank;
            }
            if (!plain)
                NFormatReadSpec(format, spec, &slot->flags, &slot->width, &slot->pad,
                                &slot->precision);
            i = spec;
        } else if (c == u'}') {
            const char16_t escaped = at(i++);
            if (escaped == 0)
                break;
            out[used++] = escaped;
        } else {
            out[used++] = c;
        }
    }
    if (used > 0) {
        output.Reserve(used + kArgumentRoom);
        output.AppendChars(out, used);
    }
}

void NFormat::Body::Insert(const char16_t* chars, int32_t n) {
    if (next >= kSlots)
        return; // more arguments than slots: nothing to insert
    Slot& slot = slots[next];
    int32_t p = slot.position;
    if (p >= 0) {
        output.InsertChars(p, chars, n);
        for (int32_t k = next + 1; k < count; ++k) {
            Slot& s = slots[k];
            if (s.position > p || (s.position == p && s.rank > slot.rank))
                s.position += n;
        }
    }
    ++next;
}

void NFormat::Body::Insert(const NString& text) {
    if (text.IsEmpty()) {
        Insert(u"", 0);
        return;
    }
    if (text.IsLiteral()) {
        // Literal arguments are short messages and names: widen them on the stack.
        char16_t local[256];
        if (text.Length() <= 256) {
            const char* bytes = text.LiteralData();
            for (int32_t i = 0; i < text.Length(); ++i)
                local[i] = NString::Widen(bytes[i]);
            Insert(local, text.Length());
            return;
        }
        NString wide = text;
        wide.Reserve(wide.Length() + 1);
        Insert(wide.WideData(), wide.Length());
        return;
    }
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
    body->output.Clear();
    // Parse touches only the slots below the count.
    for (int32_t k = 0; k < body->count; ++k)
        body->slots[k] = Slot();
    body->count = 0;
    body->next = 0;
    body->references.store(1, std::memory_order_relaxed);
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
    if (--m_body->references == 0)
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
    if (!text)
        return Arg(NString());
    int32_t n = 0;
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
    // std::to_chars gives exactly the bytes of printf's "%.nf" and "%.ng" for every
    // finite value, without the locale switch and the allocation of FromDouble.
    char bytes[512];
    std::to_chars_result written{bytes, std::errc::value_too_large};
    if (std::isfinite(value))
        written = std::to_chars(bytes, bytes + sizeof bytes, value,
                                n >= 10 ? std::chars_format::general : std::chars_format::fixed, n);
    if (written.ec != std::errc()) {
        NString text = NString::FromDouble(value, n);
        if (plus)
            text = "+"_ns + text;
        return Arg(text);
    }
    char16_t wide[sizeof bytes + 1];
    int32_t used = 0;
    if (plus)
        wide[used++] = u'+';
    for (const char* p = bytes; p < written.ptr; ++p)
        wide[used++] = static_cast<char16_t>(*p);
    m_body->Insert(wide, used);
    return *this;
}

NString NFormat::GetText() const {
    return m_body->output;
}
