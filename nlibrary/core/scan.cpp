/*
 * Cuts an input text along a format once, in the constructor, and afterwards only hands out the
 * stored fields. Cut walks format and input side by side, stores each field under its
 * placeholder's index and counts it; the getters then move a position through the indices until it
 * reaches that count. Lowering the count is how a strict getter ends the scan. Copies share one
 * reference-counted body, and with it the reading position, so a getter run on one copy advances
 * the others.
 */
#include "nlibrary/core/scan.h"

#include "nlibrary/core/format_spec.h"

#include <atomic>

namespace {
constexpr int kFields = 32;

// U+0000 also passes, so a field loop that waits for white space stops at the end of the input
// too.
bool IsSpace(char16_t c) {
    return c <= 32;
}
} // namespace

struct NScan::Body {
    std::atomic<int32_t> references{1};
    NString fields[kFields];
    uint8_t flags[kFields] = {};
    NString input;
    int32_t count = 0;
    int32_t highest = 0;
    int32_t next = 0;

    void Cut(const NString& format);
};

void NScan::Body::Cut(const NString& format) {
    int32_t i = 0, j = 0;
    for (;;) {
        char16_t c = format.CharAt(i++);
        // Input used up before a placeholder leaves that field uncut: "{0}:{1}" on "12" counts one
        // field.
        if (c == 0 || input.CharAt(j) == 0)
            return;
        if (c == u'{' && format.CharAt(i) == u'{') {
            if (input.CharAt(j) != u'{')
                return;
            ++i;
            ++j;
            continue;
        }
        if (c == u'{') {
            int64_t index = NFormatReadNumber(format, i, 3);
            uint8_t fieldFlags = 0, width = 0, precision = 0;
            char16_t pad = u' ';
            NFormatReadSpec(format, i, &fieldFlags, &width, &pad, &precision);
            char16_t d = format.CharAt(i);
            int32_t end = j;
            if (IsSpace(d)) {
                while (!IsSpace(input.CharAt(end)))
                    ++end;
            } else if (d == u'{' && format.CharAt(i + 1) != u'{' && width > 0) {
                // Placeholders without a separator: the width says where the field ends.
                while (end - j < width && !IsSpace(input.CharAt(end)))
                    ++end;
            } else {
                // Without a width, a placeholder directly before another also lands here and runs
                // to the next "{" in the input, or to its end.
                while (end < input.Length() && input.CharAt(end) != d)
                    ++end;
            }
            if (index >= 0 && index < kFields) {
                int32_t k = static_cast<int32_t>(index);
                if (count < kFields) // a repeated index counts again, but never past the fields
                    ++count;
                if (k + 1 > highest)
                    highest = k + 1;
                fields[k] = input.Mid(j, end - j);
                flags[k] = fieldFlags;
            }
            // Moves on even when the index was out of range, so the later fields still line up.
            j = end;
            continue;
        }
        // The first "}" is skipped and the character after it is matched, so "}}" stands for one
        // "}".
        if (c == u'}') {
            c = format.CharAt(i++);
            if (c == 0)
                return;
        }
        if (IsSpace(c)) {
            if (!IsSpace(input.CharAt(j)))
                return;
            // The checks for 0 are needed because IsSpace accepts it; without them both loops
            // would run past the end of their texts.
            while (format.CharAt(i) != 0 && IsSpace(format.CharAt(i)))
                ++i;
            while (input.CharAt(j) != 0 && IsSpace(input.CharAt(j)))
                ++j;
            continue;
        }
        if (input.CharAt(j) != c)
            return;
        ++j;
    }
}

NScan::NScan(const NString& format, const NString& input) : m_body(new Body) {
    m_body->input = input;
    // The destructor does not run for an object whose constructor throws, so the body must be
    // deleted here.
    try {
        m_body->Cut(format);
    } catch (...) {
        delete m_body;
        throw;
    }
}

NScan::~NScan() {
    if (--m_body->references == 0)
        delete m_body;
}

NScan::NScan(const NScan& other) : m_body(other.m_body) {
    ++m_body->references;
}

NScan& NScan::operator=(const NScan& other) {
    // Counting up first keeps the body alive when a scanner is assigned to itself or to a copy.
    ++other.m_body->references;
    if (--m_body->references == 0)
        delete m_body;
    m_body = other.m_body;
    return *this;
}

// Reads the field at the current position without advancing; each getter moves on itself, which
// lets a strict one refuse.
bool NScan::Next(NString& field, uint8_t& flags) {
    if (m_body->next >= m_body->count || m_body->next >= kFields)
        return false;
    field = m_body->fields[m_body->next];
    flags = m_body->flags[m_body->next];
    return true;
}

NScan& NScan::Get(NString& text) {
    uint8_t flags = 0;
    if (Next(text, flags))
        ++m_body->next;
    return *this;
}

NScan& NScan::Get(char16_t& ch) {
    NString field;
    uint8_t flags = 0;
    if (Next(field, flags)) {
        ch = field.CharAt(0);
        ++m_body->next;
    }
    return *this;
}

NScan& NScan::Get(int64_t& value, bool strict) {
    NString field;
    uint8_t flags = 0;
    if (!Next(field, flags))
        return *this;
    int32_t used = 0;
    value = NString::ToInt(field, (flags & kHexFlag) ? 16 : 10, &used);
    // With three fields cut and the second refused, next is 1, so count drops from 3 to 1 and
    // later getters find nothing.
    if (strict && used == 0)
        m_body->count = m_body->next;
    else
        ++m_body->next;
    return *this;
}

int32_t NScan::GetCount() const {
    return m_body->count;
}

// True even when the field is refused, so the narrower getters then store the 0 that the
// conversion gave.
bool NScan::TakeStrict(int64_t& value) {
    if (m_body->next >= m_body->count)
        return false;
    Get(value, true);
    return true;
}

NScan& NScan::Get(int32_t& value) {
    int64_t v = 0;
    if (TakeStrict(v))
        value = static_cast<int32_t>(v);
    return *this;
}

NScan& NScan::Get(int16_t& value) {
    int64_t v = 0;
    if (TakeStrict(v))
        value = static_cast<int16_t>(v);
    return *this;
}

NScan& NScan::Get(int8_t& value) {
    int64_t v = 0;
    // Only the low 8 bits survive the cast: -129 becomes 127.
    if (TakeStrict(v))
        value = static_cast<int8_t>(v);
    return *this;
}

NScan& NScan::Get(uint64_t& value) {
    int64_t v = 0;
    if (TakeStrict(v))
        value = static_cast<uint64_t>(v);
    return *this;
}

NScan& NScan::Get(uint32_t& value) {
    int64_t v = 0;
    if (TakeStrict(v))
        value = static_cast<uint32_t>(v);
    return *this;
}

NScan& NScan::Get(uint16_t& value) {
    int64_t v = 0;
    if (TakeStrict(v))
        value = static_cast<uint16_t>(v);
    return *this;
}

NScan& NScan::Get(uint8_t& value) {
    int64_t v = 0;
    if (TakeStrict(v))
        value = static_cast<uint8_t>(v);
    return *this;
}

NScan& NScan::Get(double& value) {
    NString field;
    uint8_t flags = 0;
    if (Next(field, flags)) {
        // A field that is no number does not end the scan here, unlike in the strict integer
        // getters.
        value = NString::ToDouble(field);
        ++m_body->next;
    }
    return *this;
}
