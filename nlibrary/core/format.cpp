#include "nlibrary/core/format.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format_spec.h"

#include <atomic>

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

// Collects literal text in a small buffer so that a long format is not
// appended to the output one character at a time.
class Appender {
public:
    explicit Appender(NString& out) : m_out(out) {}
    void Add(char16_t ch) {
        if (m_used == kSize)
            Flush();
        m_buffer[m_used++] = ch;
        ++m_total;
    }
    int32_t Total() const { return m_total; }
    void Flush() {
        if (m_used > 0)
            m_out.AppendChars(m_buffer, m_used);
        m_used = 0;
    }

private:
    static constexpr int kSize = 255;
    NString& m_out;
    char16_t m_buffer[kSize];
    int m_used = 0;
    int32_t m_total = 0;
};

// A radix that does not fit the conversion's 8 bits must not wrap into a valid one.
int8_t RadixArgument(int radix) {
    return static_cast<int8_t>(radix >= -128 && radix <= 127 ? radix : 0);
}

uint8_t ClampTo99(int64_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 99 ? 99 : value);
}

} // namespace

int64_t NFormatReadNumber(const NString& format, int32_t& i, int32_t maxChars) {
    // NString::ToInt in radix 10 over at most maxChars characters, without a copy.
    int32_t end = i + maxChars;
    bool negative = format.CharAt(i) == u'-';
    if (negative)
        ++i;
    int64_t value = 0;
    while (i < end && format.CharAt(i) >= u'0' && format.CharAt(i) <= u'9')
        value = value * 10 + (format.CharAt(i++) - u'0');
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
    void Insert(const NString& text);
};

void NFormat::Body::Parse(const NString& format) {
    // The output holds only literal text until the first argument arrives.
    {
        Appender out(output);
        int32_t i = 0;
        for (;;) {
            char16_t c = format.CharAt(i++);
            if (c == 0)
                break;
            if (c == u'{' && format.CharAt(i) == u'{') {
                out.Add(u'{');
                ++i;
            } else if (c == u'{') {
                int64_t index = NFormatReadNumber(format, i, 3);
                // Formats come from translation files: an index outside the slots is read
                // and then ignored, so it can never reach memory outside them.
                Slot ignored;
                Slot* slot = &ignored;
                if (index >= 0 && index < kSlots) {
                    int32_t k = static_cast<int32_t>(index);
                    if (k + 1 > count)
                        count = k + 1;
                    slot = &slots[k];
                    slot->position = out.Total();
                    for (int32_t other = 0; other < count; ++other)
                        if (other != k && slots[other].position == slot->position)
                            ++slot->rank;
                }
                NFormatReadSpec(format, i, &slot->flags, &slot->width, &slot->pad,
                                &slot->precision);
            } else if (c == u'}') {
                char16_t escaped = format.CharAt(i++);
                if (escaped == 0)
                    break;
                out.Add(escaped);
            } else {
                out.Add(c);
            }
        }
        out.Flush();
    }
}

void NFormat::Body::Insert(const NString& text) {
    if (next >= kSlots)
        return; // more arguments than slots: nothing to insert
    Slot& slot = slots[next];
    int32_t p = slot.position;
    if (p >= 0) {
        output.Insert(p, text);
        int32_t n = text.Length();
        for (int32_t k = next + 1; k < count; ++k) {
            Slot& s = slots[k];
            if (s.position > p || (s.position == p && s.rank > slot.rank))
                s.position += n;
        }
    }
    ++next;
}

NFormat::NFormat(const NString& format) : m_body(new Body) {
    try {
        m_body->Parse(format);
    } catch (...) {
        delete m_body;
        throw;
    }
}

NFormat::~NFormat() {
    if (--m_body->references == 0)
        delete m_body;
}

NFormat::NFormat(const NFormat& other) : m_body(other.m_body) {
    ++m_body->references;
}

NFormat& NFormat::operator=(const NFormat& other) {
    ++other.m_body->references;
    if (--m_body->references == 0)
        delete m_body;
    m_body = other.m_body;
    return *this;
}

NFormat& NFormat::Arg(const NString& text) {
    m_body->Insert(text);
    return *this;
}

NFormat& NFormat::Arg(const char* text) {
    return Arg(NString(text));
}

NFormat& NFormat::Arg(const char16_t* text) {
    return Arg(NString(text));
}

NFormat& NFormat::Arg(char16_t ch) {
    return Arg(NString::FromChar(ch));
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
    NString text =
        NString::FromInt(value, RadixArgument(radix), static_cast<int8_t>(slot.width), slot.pad);
    if ((slot.flags & kSignFlag) && value > 0)
        text = "+"_ns + text;
    return Arg(text);
}

NFormat& NFormat::Arg(uint64_t value, int radix) {
    const Slot& slot = CurrentSlot(m_body->slots, m_body->next);
    NString text =
        NString::FromInt(value, RadixArgument(radix), static_cast<int8_t>(slot.width), slot.pad);
    if ((slot.flags & kSignFlag) && value != 0)
        text = "+"_ns + text;
    return Arg(text);
}

NFormat& NFormat::Arg(double value) {
    return Arg(value, CurrentSlot(m_body->slots, m_body->next).precision);
}

NFormat& NFormat::Arg(double value, int precision) {
    const Slot& slot = CurrentSlot(m_body->slots, m_body->next);
    NString text = NString::FromDouble(value, precision);
    if ((slot.flags & kSignFlag) && value > 1e-20)
        text = "+"_ns + text;
    return Arg(text);
}

NString NFormat::GetText() const {
    return m_body->output;
}
