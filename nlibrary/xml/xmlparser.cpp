#include "nlibrary/xml/xmlparser.h"

#include "nlibrary/core/codec.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/textstream.h"
#include "nlibrary/xml/xmlentity.h"
#include "nlibrary/xml/xmlitem.h"

#include <cstring>

namespace {

[[noreturn]] void ThrowInvalid(const NString& reason) {
    NString message = tr("Invalid file contents. "_ns);
    message.Append(tr(reason));
    throw NException(message, 256);
}

} // namespace

// --- Tokenizer ------------------------------------------------------------------------------

NXmlTokenizer::NXmlTokenizer(NTextReader* reader) : m_reader(reader) {
    SetClasses("", "");
}

bool NXmlTokenizer::ReadLine() {
    m_index = 0;
    if (!m_reader || !m_reader->ReadLine(m_line)) {
        m_line.Clear();
        m_chars = nullptr;
        m_length = 0;
        m_end = true;
        return false;
    }
    m_length = m_line.Length();
    m_chars = m_length > 0 ? m_line.GetBuffer() : nullptr;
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
    if (!SkipSeparators())
        return NString();
    char16_t c = m_chars[m_index];
    if (ClassOf(c) == kSingle)
        return NString::FromChar(c);
    int32_t start = m_index;
    while (m_index < m_length && ClassOf(m_chars[m_index]) == kWord)
        ++m_index;
    NString word;
    word.AppendChars(m_chars + start, m_index - start);
    if (m_index < m_length && ClassOf(m_chars[m_index]) == kSeparator)
        ++m_index;
    return word;
}

char16_t NXmlTokenizer::PeekChar() {
    return EnsureData() ? m_chars[m_index] : 0;
}

char16_t NXmlTokenizer::ReadChar() {
    return EnsureData() ? m_chars[m_index++] : 0;
}

char16_t NXmlTokenizer::SkipToSingle() {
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

NString NXmlTokenizer::ReadWordsUntil(char16_t terminator) {
    NString out;
    bool blank = AtLineEnd();
    for (;;) {
        if (!EnsureData()) {
            if (blank)
                out.AppendRepeated(u' ', 1);
            return out;
        }
        while (m_index < m_length) {
            char16_t c = m_chars[m_index];
            if (c == terminator) {
                ++m_index;
                if (blank)
                    out.AppendRepeated(u' ', 1);
                return out;
            }
            if (c <= 32) {
                blank = true;
                ++m_index;
                continue;
            }
            if (blank) {
                out.AppendRepeated(u' ', 1);
                blank = false;
            }
            // Copy the run up to the next blank or terminator in one piece.
            int32_t start = m_index;
            while (m_index < m_length && m_chars[m_index] > 32 && m_chars[m_index] != terminator)
                ++m_index;
            out.AppendChars(m_chars + start, m_index - start);
        }
        blank = true; // the line end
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
    NString out;
    for (;;) {
        if (!EnsureData())
            ThrowInvalid("No ending delimiter found."_ns);
        int32_t start = m_index;
        while (m_index < m_length && m_chars[m_index] != delimiter)
            ++m_index;
        out.AppendChars(m_chars + start, m_index - start);
        if (m_index < m_length) {
            ++m_index;
            return out;
        }
    }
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

void InsertPair(NArray<NStringPair*, NOwn>& pairs, const NString& name, const NString& value) {
    int32_t at = 0;
    while (at < pairs.Count() && NString::CompareNoCase(pairs[at]->name, name) < 0)
        ++at;
    NStringPair* pair = new NStringPair{name, value};
    *pairs.InsertNewAt(at) = pair;
}

// The encoding named by a declaration. A value written in apostrophes (as
// Python's ElementTree writes it) reaches here as a bare word with its
// apostrophes, and with the "?" of "?>" when it came last.
NString DeclaredEncoding(const NString& value) {
    NString name = value;
    if (name.CharAt(0) != u'\'')
        return name;
    if (name.CharAt(name.Length() - 1) == u'?')
        name.Truncate(name.Length() - 1);
    if (name.Length() >= 2 && name.CharAt(name.Length() - 1) == u'\'')
        name = name.Mid(1, name.Length() - 2);
    return name;
}

} // namespace

bool NXmlParseHandler::Parse(NXmlTokenizer& tokenizer) {
    tokenizer.SetClasses("", "<>\"/!=");
    NXmlEntityCodec entities;
    int32_t processed = 0;
    NArray<NStringPair*, NOwn> attributes;
    const NString cdata = "CDATA"_ns;
    for (;;) {
        NString text = entities.Unescape(tokenizer.ReadWordsUntil(u'<'));
        if (!text.IsEmpty() && OnText(text))
            return processed > 0;
        if (tokenizer.IsEnd())
            return processed > 0;
        char16_t c = tokenizer.SkipToSingle();
        if (c == u'/') {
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
            bool closing = false;
            for (;;) {
                char16_t s = tokenizer.SkipToSingle();
                if (s == u'/') {
                    if (tokenizer.SkipToSingle() != u'>')
                        ThrowInvalid("Invalid element finishing sequence."_ns);
                    if (OnElement(name, &attributes, false))
                        return true;
                    closing = true;
                    break;
                }
                if (s == u'>')
                    break;
                if (s != 0)
                    ThrowInvalid("Special character found where attribute was expected."_ns);
                NString key = tokenizer.NextToken();
                if (key == "?") {
                    if (tokenizer.SkipToSingle() != u'>')
                        ThrowInvalid("Invalid special element sequence."_ns);
                    closing = true;
                    break;
                }
                if (tokenizer.SkipToSingle() != u'=')
                    ThrowInvalid("Invalid character found where attribute was expected."_ns);
                NString value;
                char16_t quote = tokenizer.SkipToSingle();
                if (quote == u'"')
                    value = tokenizer.ReadUntilDelimiter(u'"', false);
                else if (quote != 0)
                    // "a=>" or "a=/": an attribute without a value, whose
                    // value would otherwise swallow the end of the tag.
                    ThrowInvalid("Invalid character found where attribute was expected."_ns);
                else
                    value = tokenizer.NextToken();
                InsertPair(attributes, key, entities.Unescape(value));
            }
            if (name.CharAt(0) == u'?') {
                for (const NStringPair* pair : attributes) {
                    if (NString::CompareNoCase(pair->name, "encoding"_ns) != 0)
                        continue;
                    NCodec* codec = FindCodec(DeclaredEncoding(pair->value));
                    if (tokenizer.GetReader())
                        tokenizer.GetReader()->SetCodec(codec);
                    break;
                }
            } else if (OnElement(name, &attributes, closing)) {
                return true;
            }
        }
        attributes.Clear();
        ++processed;
    }
}

// --- Tree builder ---------------------------------------------------------------------------

bool NXmlTreeBuilder::OnElement(const NString& name, NArray<NStringPair*, NOwn>* attributes,
                                bool closing) {
    if (closing) {
        if (!m_current || NString::CompareNoCase(m_current->GetName(), name) != 0)
            ThrowInvalid("Invalid closing element name."_ns);
        // The root may itself be a sub-item of a larger tree: its end ends the parse.
        m_current = m_current == m_root ? nullptr : m_current->GetParent();
        return m_current == nullptr;
    }
    if (m_current) {
        m_current = m_current->AddSubItem(name);
    } else {
        m_root->SetName(name);
        m_current = m_root;
    }
    m_current->TakeAttributes(*attributes);
    return false;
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
    NTextReader reader(&stream, "utf-8"_ns, 1024);
    NXmlTokenizer tokenizer(&reader);
    bool result = builder.Parse(tokenizer);
    if (result && m_name.IsEmpty())
        throw NException(tr("The XML does not contain any elements."_ns), 0);
    return result;
}

void NXmlItem::LoadFromFile(const NString& path) {
    NFileStream file(path, NFileStream::kRead);
    LoadFromStream(file);
}

void NXmlItem::LoadCompressed(NStream& stream) {
    int64_t start = stream.GetPosition();
    try {
        NZlibStream zip(&stream, false, 100);
        if (!LoadFromStream(zip))
            throw NException(NString(), 0);
    } catch (const NException&) {
        stream.Seek(start, 0);
        LoadFromStream(stream);
    }
}

void NXmlItem::LoadCompressedFromFile(const NString& path) {
    NFileStream file(path, NFileStream::kRead);
    LoadCompressed(file);
}
