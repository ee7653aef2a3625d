// NTranslationExtractor: keeps a translation definition in step with the
// program's source code.
//
// It loads the definition (or starts one named "translation"), then scans
// source files byte by byte for calls of the markers tr, trinternal, tr_,
// trinternal_, trmark and trmark_ whose first argument is a string literal,
// and appends every (text, info) pair the definition does not know yet as an
// item with an empty translation per language. Each addition is also logged
// to the file beside the definition whose name adds ".log". The scanner
// knows nothing of comments, strings or preprocessor lines.
//
// The document changes in memory only: the caller saves it (Document()) and
// closes the log (Log().Close()) when it has scanned its files.
//
//   NTranslationExtractor extractor(definitionPath);
//   extractor.ScanSourceFile(sourcePath);
//   extractor.Document().SaveToFile(definitionPath, false, "utf-8"_ns);
//   extractor.Log().Close();
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/string.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/xml/xmlitem.h"

#include <cstdint>

// A text the definition holds or a scan has met.
struct NTranslatableText {
    NTranslatableText(const NString& text, const NString& info, int32_t found)
        : m_text(text), m_info(info), m_found(found) {}
    NString m_text;
    NString m_info;
    // 0 when made from the definition, 1 once a scan has met the text.
    int32_t m_found;
};

class NTranslationExtractor {
public:
    // Loads the definition when the path exists (an empty path fails in the
    // file stream), else starts an empty one; creates the log, replacing an
    // old one. A "language" without "code" or an "item" without "original"
    // throws "Could not find required attribute ({0})." (code 0); files that
    // cannot be opened throw the file stream's errors.
    explicit NTranslationExtractor(const NString& definitionPath);
    NTranslationExtractor(const NTranslationExtractor&) = delete;
    NTranslationExtractor& operator=(const NTranslationExtractor&) = delete;

    // Scans one source file and adds the texts the definition lacks. A file
    // that ends inside or right after a literal adds nothing for that call.
    void ScanSourceFile(const NString& sourcePath);

    // Skips blanks, control characters and backslashes (NUL and CR bytes
    // never count); true when the next other character is the wanted one,
    // false at the end or at any other character, which is consumed.
    static bool ExpectChar(NStream& stream, char16_t wanted);
    // Reads one string literal and any literals that directly follow it into
    // the text; \" gives a quote, \n a line feed, any other escape is dropped.
    // Returns the first significant character after the literals (consumed),
    // or 0 when there is no literal or the stream ends inside or after it
    // (the text keeps what was read).
    static char16_t ReadStringLiteral(NStream& stream, NString& text);

    NXmlItem& Document() { return m_document; }
    NFileStream& Log() { return m_log; }
    const NArray<NTranslatableText*, NOwn>& KnownTexts() const { return m_knownTexts; }

private:
    NString m_definitionPath;
    NFileStream m_log;
    NXmlItem m_document;
    NArray<NString> m_languageCodes;
    NArray<NTranslatableText*, NOwn> m_knownTexts;
};
