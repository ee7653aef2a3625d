// Reading XML text: a line-based tokenizer over a text reader, an event
// parser that reports elements and text to a handler, and the handler that
// builds an NXmlItem tree (NXmlTreeBuilder).
//
// The parser is small and forgiving. It knows elements, attributes (values in
// quotation marks, apostrophes or bare words), text, comments, CDATA sections
// and the XML declaration, from which it takes only the encoding; it knows no
// DTD. It decodes the six entities of the default table and numeric
// character references ("&#233;", "&#x20AC;"), except those to characters a
// saved document could not carry back: white space other than the line feed
// in element text, carriage returns in attribute values, U+0000, U+FEFF and
// surrogates stay as written. Text pieces have their runs of white space
// collapsed to one blank. A name read twice in one tag is reported once, with
// the last value; processing instructions ("<?...?>", "<?x/>") are never
// reported as elements. Nothing here owns the reader, the stream or the
// tree; everything lives for one parse. Bad markup throws NException code 256
// with "Invalid file contents. " and the reason.
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/slab.h"
#include "nlibrary/core/string.h"
#include "nlibrary/core/textbuffer.h"

#include <cstdint>
#include <memory>

class NCodec;
class NStream;
class NTextReader;
class NXmlItem;

class NXmlTokenizer {
public:
    // A null reader reads as empty input.
    explicit NXmlTokenizer(NTextReader* reader);
    // Reads the stream itself as a text reader with the UTF-8 codec and a
    // buffer of 1024 bytes would (the same reads of the stream, the same
    // characters), until SetCodec names another codec.
    explicit NXmlTokenizer(NStream& stream);
    ~NXmlTokenizer();
    NXmlTokenizer(const NXmlTokenizer&) = delete;
    NXmlTokenizer& operator=(const NXmlTokenizer&) = delete;

    // The next line (without its line end); false, with the end set, when the
    // input is used up.
    bool ReadLine();
    // True when unread characters are left on the line; otherwise reads lines
    // until one has any (blank lines never end the input).
    bool EnsureData();
    // Every class becomes "word"; codes 0-32 and each character of separators
    // become separators, each character of singles a single character.
    void SetClasses(const char* separators, const char* singles);
    // Skips separators across lines; a single character is returned and left in
    // place; a run of word characters is returned and the separator after it
    // consumed. "" at the end of the input.
    NString NextToken();
    // The same token's characters in place, no text made: valid until the
    // next read; null at the end of the input.
    const char16_t* NextTokenChars(int32_t* n);
    // The next character, left in place or consumed; 0 at the end.
    char16_t PeekChar();
    char16_t ReadChar();
    // Skips separators across lines; consumes and returns a single character,
    // returns 0 and consumes nothing before a word character, 0 at the end.
    // Inline where the next character decides.
    char16_t SkipToSingle() {
        if (m_index < m_length) {
            const char16_t c = m_chars[m_index];
            const uint8_t kind = ClassOf(c);
            if (kind == kSingle) {
                ++m_index;
                return c;
            }
            if (kind == kWord)
                return 0;
        }
        return SkipSeparatorsToSingle();
    }
    // Skips codes 0-32 across lines; consumes and returns the next character.
    char16_t ReadNonBlank();
    // Text up to the terminator, which is consumed; every run of codes 0-32 and
    // line ends becomes one blank. At the end of the input: what was collected.
    NString ReadWordsUntil(char16_t terminator);
    // Text up to the delimiter, which is consumed: with collapse as
    // ReadWordsUntil, without it exactly as it stands, lines joined with
    // nothing between. The end of the input before the delimiter throws
    // "Invalid file contents. No ending delimiter found." (code 256).
    NString ReadUntilDelimiter(char16_t delimiter, bool collapse);
    // Blank-separated words until one contains the delimiter; the part of that
    // word before it ends the result, and the delimiter is consumed. Throws as
    // ReadUntilDelimiter at the end of the input.
    NString ReadUntilText(const NString& delimiter);

    // Decodes the lines after the current one with the codec (a declaration
    // naming its encoding).
    void SetCodec(NCodec* codec);

    bool IsEnd() const { return m_end; }
    NTextReader* GetReader() const { return m_reader; }

private:
    friend class NXmlParseHandler;

    static constexpr uint8_t kWord = 0, kSeparator = 1, kSingle = 2;
    uint8_t ClassOf(char16_t c) const { return c > 255 ? kWord : m_classes[c]; }
    char16_t SkipSeparatorsToSingle();
    bool SkipSeparators();
    // A line end lies right behind the reading position.
    bool AtLineEnd() const { return m_lineRead && m_index >= m_length; }
    // The UTF-8 line reading of the stream mode, into m_wide.
    bool ReadUtf8Line();
    bool RefillBytes();
    // ReadWordsUntil and ReadUntilDelimiter without collapse, into m_text.
    void CollectWordsUntil(char16_t terminator);
    void CollectUntilDelimiter(char16_t delimiter);
    // A text of the characters; short ones are shared with earlier equal ones.
    NString MakeText(const char16_t* chars, int32_t n);

    // Characters gathered for a line or a text, reused from one to the next.
    struct Chars {
        std::unique_ptr<char16_t[]> data;
        int32_t capacity = 0;
        int32_t length = 0;
        // Room for n more characters.
        char16_t* Room(int32_t n) {
            if (length + n > capacity)
                Grow(length + n);
            return data.get() + length;
        }
        void Grow(int32_t needed);
    };

    NTextReader* m_reader = nullptr;
    NStream* m_stream = nullptr;
    NCodec* m_codec = nullptr; // stream mode: null while the lines are UTF-8
    NTextReadBuffer m_bytes;
    Chars m_wide; // stream mode: the current UTF-8 line
    Chars m_text; // the text being collected
    uint8_t m_classes[256];
    NString m_line;
    const char16_t* m_chars = nullptr;
    int32_t m_length = 0;
    int32_t m_index = 0;
    bool m_lineRead = false;
    bool m_end = false;
    // A shared text and the references it has taken for its copies, so that
    // handing one out needs no locked step.
    struct Shared {
        ~Shared() { text.ReturnReferences(taken); }
        uint32_t hash = 0;
        int32_t taken = 0;
        NString text;
    };
    static NString CopyOf(Shared& slot);
    static constexpr int32_t kSharedSlots = 1024;
    static constexpr int32_t kSharedLength = 24;
    std::unique_ptr<Shared[]> m_shared; // made on the first short text
    NSlabArena* m_arena = nullptr;      // a tree builder's, while it parses
};

class NXmlParseHandler {
public:
    virtual ~NXmlParseHandler() = default;
    // An element start (closing false) or end (closing true). The handler may
    // take the pairs out of the list. True stops the parse.
    virtual bool OnElement(const NString& name, NArray<NStringPair*, NOwn>* attributes,
                           bool closing) = 0;
    // A piece of text, entities decoded. True stops the parse.
    virtual bool OnText(const NString& text) = 0;

    // Runs the parse to the end of the input or until a handler stops it.
    // Returns true when OnElement stopped it, else whether any markup (a
    // construct beginning with "<") was read. A declaration naming an
    // encoding switches the reader to that codec for the lines after it (an
    // unknown name throws "No codec found for encoding {0}.").
    bool Parse(NXmlTokenizer& tokenizer);
};

// Builds the tree into a root item: the first element names the root, the
// elements inside it become its sub-items, and the parse stops when the root
// element closes. Text outside every element throws "Text outside of any
// element." (code 0); an end tag that does not match the open element throws
// "Invalid file contents. Invalid closing element name." (code 256).
class NXmlTreeBuilder : public NXmlParseHandler {
public:
    explicit NXmlTreeBuilder(NXmlItem* root) : m_root(root) {}

    bool OnElement(const NString& name, NArray<NStringPair*, NOwn>* attributes,
                   bool closing) override;
    // Trims the text; joins it to the element's value after one blank.
    bool OnText(const NString& text) override;

private:
    friend class NXmlParseHandler;
    // OnText for characters in the parser's buffer.
    void AddText(const char16_t* chars, int32_t n);
    // OnElement's two halves, the name taken over by the new item.
    void OpenElement(NString&& name, NArray<NStringPair*, NOwn>* attributes);
    // Whether the open element has this name (the end tag's, in place).
    bool IsOpen(const char16_t* chars, int32_t n) const;
    // Ends the open element, whose name matches the end tag's (or throws).
    bool CloseElement(bool matches);

    NXmlItem* m_root;
    NXmlItem* m_current = nullptr;
    // The new items and their texts, for this load only (the pieces outlive it).
    NSlabArena m_arena;
    static constexpr int32_t kMaxSpare = 256;
    NArray<NStringPair*, NOwn> m_spare; // emptied pairs, for the parser to fill again
};
