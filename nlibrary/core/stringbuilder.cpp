#include "nlibrary/core/stringbuilder.h"

void NStringBuilder::AddString(const NString& text) {
    int32_t n = text.Length();
    for (int32_t i = 0; i < n; ++i)
        Add(text.CharAt(i));
}

void NStringBuilder::Flush() {
    // Appended by count, so a U+0000 in the text does not cut the chunk short.
    m_target->AppendChars(m_buffer, m_count);
    m_count = 0;
}
