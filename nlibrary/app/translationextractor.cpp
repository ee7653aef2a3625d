/*
 * Finds translatable string literals in source text and merges them into an XML definition. The
 * constructor loads the definition, collects its language codes and builds a sorted list of known
 * texts. ScanSourceFile then walks a source character by character, parses the arguments of each
 * marker with ExpectChar and ReadStringLiteral, and looks the result up in that list. A pair that
 * is not found goes to the document, the list and the log. The list must stay sorted by
 * CompareTexts, since the lookup is a binary search and later scans share it.
 */
#include "nlibrary/app/translationextractor.h"

#include "nlibrary/core/sort.h"
#include "nlibrary/system/file.h"

namespace {

// In the order they are tested; from index 2 on they take an info argument.
const char* const kMarkers[] = {"tr", "trinternal", "tr_", "trinternal_", "trmark", "trmark_"};

// Orders by text, then by info, both ignoring case, so "Open" and "OPEN" with equal infos are one
// text. Sorting, searching and inserting must all use this same order.
int CompareTexts(const NTranslatableText* a, const NTranslatableText* b) {
    int result = NString::CompareNoCase(a->m_text, b->m_text);
    if (result != 0)
        return result;
    return NString::CompareNoCase(a->m_info, b->m_info);
}

bool IsLetterOrDigit(char16_t ch) {
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9');
}

} // namespace

NTranslationExtractor::NTranslationExtractor(const NString& definitionPath)
    : m_definitionPath(definitionPath), m_document("translation"_ns) {
    if (m_definitionPath.IsEmpty() || NFile::Exists(m_definitionPath))
        m_document.LoadFromFile(m_definitionPath);
    m_log.Open(m_definitionPath + ".log"_ns, NFileStream::kWrite | NFileStream::kCreate);
    NXmlItem* items = m_document.GetOrAddSubItem("items"_ns);
    NXmlItem* languages = m_document.GetOrAddSubItem("languages"_ns);
    NArray<NXmlItem*, NKeep> list;
    languages->CollectSubItems("language"_ns, list);
    for (NXmlItem* language : list)
        m_languageCodes.Append(language->GetRequiredAttribute("code"_ns));
    list.Clear();
    items->CollectSubItems("item"_ns, list);
    for (NXmlItem* item : list) {
        m_knownTexts.Append(new NTranslatableText(item->GetRequiredAttribute("original"_ns),
                                                  item->GetAttributeOr("info"_ns, NString()), 0));
        // A language newly listed in the definition gets an empty attribute on the old items;
        // NTranslationTable::LoadXml throws on an item that lacks it.
        for (const NString& code : m_languageCodes)
            if (!item->HasAttribute(code))
                item->SetAttribute(code, NString());
    }
    NQuickSort(m_knownTexts, 0, m_knownTexts.Count() - 1, CompareTexts);
}

bool NTranslationExtractor::ExpectChar(NStream& stream, char16_t wanted) {
    for (;;) {
        char16_t ch;
        stream.ReadChar(ch);
        if (ch == wanted)
            return true;
        if (ch == 0)
            return false;
        if (ch < 33 || ch == u'\\')
            continue;
        return false;
    }
}

char16_t NTranslationExtractor::ReadStringLiteral(NStream& stream, NString& text) {
    if (!ExpectChar(stream, u'"'))
        return 0;
    for (;;) {
        char16_t ch;
        stream.ReadChar(ch);
        if (ch == 0)
            return 0;
        if (ch == u'"') {
            // The literal ends; a literal that follows joins it.
            do
                stream.ReadChar(ch);
            while (ch != 0 && (ch <= 32 || ch == u'\\'));
            if (ch == 0)
                return 0;
            // The character is already consumed, so it is handed back for the caller to tell a
            // comma from a closing bracket.
            if (ch != u'"')
                return ch;
            continue;
        }
        if (ch == u'\\') {
            stream.ReadChar(ch);
            if (ch == u'"')
                text.AppendRepeated(u'"', 1);
            else if (ch == u'n')
                text.AppendLineFeed();
            continue;
        }
        text.AppendRepeated(ch, 1);
    }
}

void NTranslationExtractor::ScanSourceFile(const NString& sourcePath) {
    NFileStream file(sourcePath, NFileStream::kRead);
    NXmlItem* items = m_document.GetOrAddSubItem("items"_ns);
    bool atBoundary = true;
    int64_t size = file.GetSize();
    while (file.GetPosition() < size) {
        char16_t ch;
        file.ReadChar(ch);
        // The data may end before the size the file had at opening (a file
        // shrunk while it is scanned): the scan ends with the data.
        if (ch == 0)
            break;
        // Only a lower-case t starts a word, so "Tr" is passed over while "tR" matches. An
        // underscore counts as a boundary here, so the "tr" in "my_tr" is tested too.
        if (!(atBoundary && ch == u't')) {
            atBoundary = !IsLetterOrDigit(ch);
            continue;
        }
        NString word("t"_ns);
        for (;;) {
            file.ReadChar(ch);
            if (!IsLetterOrDigit(ch) && ch != u'_')
                break;
            word.AppendRepeated(ch, 1);
        }
        atBoundary = true;
        int marker = -1;
        for (int i = 0; i < 6; ++i)
            if (NString::CompareNoCase(word, NString::Literal(kMarkers[i])) == 0) {
                marker = i;
                break;
            }
        if (marker < 0)
            continue;
        file.Seek(-1, 1); // the character after the word is read again
        if (!ExpectChar(file, u'('))
            continue;
        NString text, info;
        char16_t after = ReadStringLiteral(file, text);
        if (after == 0)
            continue;
        // For tr and trinternal the info stays empty: tr("Open", "menu") is looked up as "Open"
        // without info.
        if (after == u',' && marker >= 2)
            ReadStringLiteral(file, info);

        NTranslatableText key(text, info, 1);
        int32_t found = BinarySearch(0, m_knownTexts.Count() - 1, m_knownTexts, &key, CompareTexts);
        if (found >= 0) {
            m_knownTexts[found]->m_found = 1;
            continue;
        }
        NXmlItem* item = items->AddSubItem("item"_ns);
        item->SetAttribute("original"_ns, text);
        // trmark("A") gets an empty info attribute and tr("A") gets none, yet both give the same
        // key, because the constructor reads a missing info as empty.
        if (marker >= 2)
            item->SetAttribute("info"_ns, info);
        item->SetAttribute("source"_ns, sourcePath);
        for (const NString& code : m_languageCodes)
            item->SetAttribute(code, NString());
        auto* known = new NTranslatableText(text, info, 1);
        // The list owns the entry only once it is inserted; until then a throw would leak it,
        // hence the delete.
        try {
            InsertSorted(m_knownTexts, known, CompareTexts);
        } catch (...) {
            delete known;
            throw;
        }
        m_log.WriteLine(NString());
        NString rule;
        rule.AppendRepeated(u'-', 51);
        m_log.WriteLine(rule);
        m_log.WriteLine(sourcePath);
        m_log.WriteLine(NString());
        m_log.WriteLine(text);
    }
    file.Close();
}
