#include "nlibrary/xml/xmlparser.h"

#include "nlibrary/core/codec.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/textstream.h"
#include "nlibrary/xml/xmlentity.h"
#include "nlibrary/xml/xmlitem.h"

#include <algorithm>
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

// The attributes of one tag as they are read. A name read again takes the
// new value in the place (and spelling) of the first, so an element holds
// each name once. Pairs arrive in any order: they are kept in reading order
// and sorted once when the tag is complete, which places them exactly where
// inserting each before the first pair not less than it would.
class AttributeList {
public:
    explicit AttributeList(NArray<NStringPair*, NOwn>& pairs) : m_pairs(pairs) {}

    void Add(const NString& name, const NString& value) {
        int32_t n = m_pairs.Count();
        if (n > 0) {
            int32_t order = NString::CompareNoCase(m_pairs[n - 1]->name, name);
            if (order == 0) {
                m_pairs[n - 1]->value = value;
                return;
            }
            if (order > 0)
                m_sorted = false;
        }
        NStringPair* pair = new NStringPair{name, value};
        *m_pairs.AppendNew() = pair;
    }

    // Sorts by name and merges namesakes; nothing to do for pairs read in order.
    void Finish() {
        if (m_sorted)
            return;
        m_sorted = true;
        NStringPair** first = m_pairs.Data();
        std::stable_sort(first, first + m_pairs.Count(),
                         [](const NStringPair* a, const NStringPair* b) {
                             return NString::CompareNoCase(a->name, b->name) < 0;
                         });
        int32_t kept = 0;
        for (int32_t i = 0; i < m_pairs.Count(); ++i) {
            NStringPair* pair = m_pairs[i];
            m_pairs[i] = nullptr;
            if (kept > 0 && NString::CompareNoCase(m_pairs[kept - 1]->name, pair->name) == 0) {
                m_pairs[kept - 1]->value = pair->value;
                delete pair;
            } else {
                m_pairs[kept++] = pair;
            }
        }
        m_pairs.Truncate(kept);
    }

private:
    NArray<NStringPair*, NOwn>& m_pairs;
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

// Decodes the references in text read from a document: the six default
// entities as NXmlEntityCodec::Unescape does, then the numeric character
// references that other tools write. A reference to a character that a save
// could not carry back (SurvivesSaving) stays as it stands, as does anything
// else after an "&".
NString UnescapeRead(const NString& text, bool attribute) {
    int32_t at = text.Find(u'&');
    if (at < 0)
        return text;
    const char16_t* chars = text.WideData();
    if (!chars)
        return NXmlEntityCodec().Unescape(text); // a literal: only from the library itself
    int32_t n = text.Length();
    NString out;
    out.Reserve(n + 1);
    int32_t copied = 0; // text[copied .. at) is still to be appended
    while (at >= 0) {
        int32_t length = 0;
        uint32_t c = 0;
        for (int32_t i = 0; i < NXmlDefaultEntityCount && !length; ++i) {
            const char* name = NXmlDefaultEntities[i].name;
            int32_t k = static_cast<int32_t>(std::strlen(name));
            if (at + 1 + k < n &&
                NString::CompareNoCase(text, at + 1, NString::Literal(name), 0, k) == 0 &&
                chars[at + 1 + k] == u';') {
                length = k + 2;
                c = NString::Widen(static_cast<char>(NXmlDefaultEntities[i].character));
            }
        }
        if (!length) {
            length = NumericReference(chars, at, n, &c);
            if (length && !SurvivesSaving(c, attribute))
                length = 0;
        }
        if (!length) {
            at = text.Find(u'&', at + 1);
            continue;
        }
        out.AppendChars(chars + copied, at - copied);
        if (c >= 0x10000) {
            char16_t pair[2] = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
            out.AppendChars(pair, 2);
        } else {
            out.AppendRepeated(static_cast<char16_t>(c), 1);
        }
        copied = at + length;
        at = text.Find(u'&', copied);
    }
    out.AppendChars(chars + copied, n - copied);
    return out;
}

} // namespace

bool NXmlParseHandler::Parse(NXmlTokenizer& tokenizer) {
    tokenizer.SetClasses("", "<>\"/!=");
    int32_t processed = 0;
    NArray<NStringPair*, NOwn> attributes;
    const NString cdata = "CDATA"_ns;
    for (;;) {
        NString text = UnescapeRead(tokenizer.ReadWordsUntil(u'<'), false);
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
            AttributeList list(attributes);
            for (;;) {
                char16_t s = tokenizer.SkipToSingle();
                if (s == u'/') {
                    if (tokenizer.SkipToSingle() != u'>')
                        ThrowInvalid("Invalid element finishing sequence."_ns);
                    list.Finish();
                    // A processing instruction ("<?x/>") is never an element.
                    if (name.CharAt(0) != u'?' && OnElement(name, &attributes, false))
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
                else if (tokenizer.PeekChar() == u'\'') {
                    tokenizer.ReadChar();
                    value = tokenizer.ReadUntilDelimiter(u'\'', false);
                } else
                    value = tokenizer.NextToken();
                list.Add(key, UnescapeRead(value, true));
            }
            list.Finish();
            if (name.CharAt(0) == u'?') {
                for (const NStringPair* pair : attributes) {
                    if (NString::CompareNoCase(pair->name, "encoding"_ns) != 0)
                        continue;
                    NCodec* codec = FindCodec(pair->value);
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
