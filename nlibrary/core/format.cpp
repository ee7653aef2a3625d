// Interim formatter: substitutes "{n}" placeholders in index order.
#include "nlibrary/core/format.h"

#include <atomic>
#include <cstdio>

struct NFormat::Body {
    std::atomic<int32_t> references{1};
    NString format;
    int next = 0;
};

NFormat::NFormat(const NString& format) : m_body(new Body) {
    m_body->format = format;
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
    NString placeholder = NString::Printf("{%d}", m_body->next++);
    int32_t at = m_body->format.Find(placeholder);
    if (at >= 0)
        m_body->format.Replace(at, placeholder.Length(), text);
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
NFormat& NFormat::Arg(int64_t value) {
    return Arg(NString::Printf("%lld", (long long)value));
}
NFormat& NFormat::Arg(uint64_t value) {
    return Arg(NString::Printf("%llu", (unsigned long long)value));
}
NFormat& NFormat::Arg(int64_t value, int) {
    return Arg(value);
}
NFormat& NFormat::Arg(uint64_t value, int) {
    return Arg(value);
}
NFormat& NFormat::Arg(double value) {
    return Arg(NString::Printf("%.4f", value));
}
NFormat& NFormat::Arg(double value, int precision) {
    return Arg(NString::Printf("%.*f", precision, value));
}

NString NFormat::GetText() const {
    return m_body->format;
}
