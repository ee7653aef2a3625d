// NStringBuilder: appends characters to a text through a buffer of 255, so
// that building a text character by character costs no reallocation per
// character.
//
// The builder does not own its target, which must outlive it; pending
// characters reach the target at each full buffer, at Flush and when the
// builder is destroyed. Read the target only after a Flush.
//
//   NString text;
//   { NStringBuilder b(&text); b.Add(u'x'); b.AddString("yz"_ns); } // text is "xyz"
#pragma once

#include "nlibrary/core/string.h"

class NStringBuilder {
public:
    static constexpr int32_t kChunk = 255;

    explicit NStringBuilder(NString* target) noexcept : m_target(target) {}
    ~NStringBuilder() { Flush(); }
    NStringBuilder(const NStringBuilder&) = delete;
    NStringBuilder& operator=(const NStringBuilder&) = delete;

    void Add(char16_t ch) {
        m_buffer[m_count++] = ch;
        if (m_count == kChunk)
            Flush();
    }
    // Add for each character (literal bytes widened as signed values).
    void AddString(const NString& text);
    // Appends the pending characters, U+0000 included, to the target.
    void Flush();

private:
    NString* m_target;
    char16_t m_buffer[kChunk + 1];
    int32_t m_count = 0;
};
