// NString: the one text type of the library.
//
// A small value (pointer, length, flags) over either a static 8-bit literal
// that it does not own, or a reference-counted heap block of 16-bit
// characters shared by copies until one of them changes (copy on write).
//
// Two spellings for 8-bit input, never to be confused:
//   NString::Literal("abc") and "abc"_ns  wrap text of static lifetime, no copy;
//   NString("abc") and Assign(const char*) copy the bytes into a 16-bit block.
// Literal bytes widen as signed values (0x80-0xFF read as U+FF80-U+FFFF), so
// library literals are ASCII. Texts from Linux arrive as UTF-8: FromUtf8.
//
// Copies may cross threads (the reference count is atomic); one NString
// object is not synchronised.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class NCharFilter;
class NSharedBuffer;
class NSlabArena;
class NStream;
struct NDestroy;
template <typename T, typename Policy> class NArray;

class NString {
public:
    // The literal "".
    NString() noexcept : m_literal(""), m_length(0), m_flags(kLiteralFlag) {}
    // Copies the bytes, widened as signed values; null gives "".
    NString(const char* text);
    // Copies 16-bit text up to its U+0000; null gives "".
    NString(const char16_t* text);
    NString(const NString& other) noexcept;
    NString(NString&& other) noexcept;
    ~NString();

    NString& operator=(const NString& other) noexcept;
    NString& operator=(NString&& other) noexcept;

    // Wraps a NUL-terminated 8-bit text of static lifetime without copying.
    static NString Literal(const char* text) noexcept;
    // One character; U+0000 gives the empty text.
    static NString FromChar(char16_t ch);
    // The n characters in a block of exactly their size, for texts that are
    // made once and kept (a later append grows the block as usual); n <= 0
    // gives "". Characters that are all U+0001-U+007F are kept one byte each
    // and read as a literal's (IsLiteral, LiteralData), in half the memory. A
    // block past the block limit throws as Reserve does. With an arena, a small
    // block is placed in its slabs (see slab.h for what that costs); the text
    // behaves as any other, on any thread, after the arena too.
    static NString FromCharsExact(const char16_t* text, int32_t n, NSlabArena* arena = nullptr);
    // Remakes a 16-bit text whose block has room to spare (one that grew) as
    // FromCharsExact makes it; any other text stays as it is.
    void Compact(NSlabArena* arena = nullptr);
    // For a table that hands out many copies of its texts: TakeReferences takes
    // n references to the text's block in one locked step, CopyTaken makes a
    // copy that uses one of them (no locked step) and ReturnReferences gives
    // back those not used. The taker holds its own reference besides. For a
    // literal, which has no block, they are a plain copy and nothing.
    void TakeReferences(int32_t n) const noexcept;
    NString CopyTaken() const noexcept;
    void ReturnReferences(int32_t n) const noexcept;
    // Lets go of many texts that often share blocks (the names of a tree taken
    // apart) with one locked step for each run of one block; defined below.
    class ReleaseBatch;
    // printf into 8191 bytes at most, then copied as 8-bit text.
    static NString Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

    void Assign(const NString& other) noexcept { *this = other; }
    // Becomes a 16-bit copy of the bytes (not a literal).
    void Assign(const char* text);
    // Back to the literal "".
    void Clear() noexcept;

    // --- Storage and low-level editing ---------------------------------------------------
    // Private, 16-bit, room for n characters including the terminating U+0000.
    // A text whose block would pass the block limit (2^30 bytes, so about 2^29
    // characters) throws "Out of memory." (code 0) and stays as it was; so does
    // every operation below that would grow a text past it.
    void Reserve(int32_t n);
    // Sets the block limit in bytes, rounded down to a power of two between 16 and
    // 2^30, and returns the previous one. It is there so that tests reach the limit
    // without allocating gigabytes.
    static int32_t SetBlockLimit(int32_t bytes) noexcept;
    // The common case inline: a 16-bit text onto a private block with room. No
    // other text shares this block, so the source never overlaps the room it
    // fills (not even when the text is appended to itself).
    void Append(const NString& other) {
        const int32_t n = other.m_length;
        if (n == 0)
            return;
        if (other.IsLiteral() || !HasRoom(n)) {
            AppendSlowly(other);
            return;
        }
        const int32_t length = m_length;
        char16_t* const wide = m_wide;
        CopyChars(wide + length, other.m_wide, n);
        wide[length + n] = 0;
        m_length = length + n;
    }
    void Append(const char* text);
    void AppendChars(const char* text, int32_t n);
    void AppendChars(const char16_t* text, int32_t n);
    void AppendRepeated(char16_t ch, int32_t n);
    void AppendLineFeed() { AppendRepeated(u'\n', 1); }
    // Positions are clamped into 0..Length().
    void Insert(int32_t pos, const NString& other);
    int32_t InsertChar(int32_t pos, char16_t ch);
    // Inserts exactly n 16-bit characters from text before pos (clamped into
    // 0..Length()); n <= 0 inserts nothing.
    void InsertChars(int32_t pos, const char16_t* text, int32_t n);
    void Delete(int32_t pos, int32_t n);
    void Replace(int32_t pos, int32_t n, const NString& other);
    void Truncate(int32_t n);
    void Reverse();

    NString operator+(const NString& right) const;
    friend NString operator+(const char* left, const NString& right);
    NString& operator+=(const NString& right) {
        Append(right);
        return *this;
    }

    // --- Reading, searching and case ------------------------------------------------------
    int32_t Length() const noexcept { return m_length; }
    bool IsEmpty() const noexcept { return m_length == 0; }
    // True for the 8-bit form: a literal, or ASCII kept one byte each.
    bool IsLiteral() const noexcept { return (m_flags & kLiteralFlag) != 0; }
    // Character i (a literal byte widened as a signed value); U+0000 outside the text.
    char16_t CharAt(int32_t i) const noexcept {
        if (i < 0 || i >= m_length)
            return 0;
        return IsLiteral() ? Widen(m_literal[i]) : m_wide[i];
    }
    char16_t operator[](int32_t i) const noexcept { return CharAt(i); }
    // The 8-bit bytes of the 8-bit form, or null for the 16-bit form; they live
    // as long as the text does.
    const char* LiteralData() const noexcept { return IsLiteral() ? m_literal : nullptr; }
    // The 16-bit characters, or null for the 8-bit form.
    const char16_t* WideData() const noexcept { return IsLiteral() ? nullptr : m_wide; }
    // Makes the string private and 16-bit and returns its characters for writing.
    char16_t* GetBuffer();

    NString Mid(int32_t start, int32_t count) const;
    int32_t Find(char16_t ch, int32_t start = 0) const noexcept;
    int32_t FindReverse(char16_t ch, int32_t start = 2147483647) const noexcept;
    int32_t Find(const NString& text, int32_t start = 0) const noexcept;
    int32_t FindNoCase(const NString& text, int32_t start = 0) const;
    static NString ToUpper(const NString& text);
    static NString ToLower(const NString& text);
    uint32_t Hash() const noexcept;

    // Accents folded, case kept; 0 or the difference of the first differing pair.
    static int32_t Compare(const NString& a, int32_t offsetA, const NString& b, int32_t offsetB,
                           int32_t maxLength = 2147483647) noexcept;
    // The same with A-Z folded to a-z as well.
    static int32_t CompareNoCase(const NString& a, int32_t offsetA, const NString& b,
                                 int32_t offsetB, int32_t maxLength = 2147483647) noexcept;
    static int32_t Compare(const NString& a, const NString& b) noexcept {
        return Compare(a, 0, b, 0);
    }
    static int32_t CompareNoCase(const NString& a, const NString& b) noexcept {
        return CompareNoCase(a, 0, b, 0);
    }

    // Replaces every character by its accent-folded base character.
    void RemoveAccents();
    static NString RemoveAccents(const NString& text);

    // --- Numbers as text (numbers.cpp) --------------------------------------------------
    // Digits "0123456789ABCDEF", at least one; while fewer than width digits stand the pad
    // character goes in front, and "-" stands before the pad. A width of 0 or less pads
    // nothing. A radix outside 2-16 throws "Invalid radix {0}." (code 2).
    static NString FromInt(int64_t value, int8_t radix = 10, int8_t width = 0, char16_t pad = u' ');
    static NString FromInt(int32_t value, int8_t radix = 10, int8_t width = 0,
                           char16_t pad = u' ') {
        return FromInt(static_cast<int64_t>(value), radix, width, pad);
    }
    static NString FromInt(uint64_t value, int8_t radix = 10, int8_t width = 0,
                           char16_t pad = u' ');
    // n below 10: n decimals ("%.nf"); n of 10 or more: n significant digits ("%.ng").
    // "." is the decimal point whatever the process locale; n is clamped to 0-99.
    static NString FromDouble(double value, int n);
    // An optional leading "-", then digits below the radix (0-9, A-F, a-f; radix 10 reads
    // 0-9 only) until the first other character; wraps in 64 bits. Never fails: a text
    // without digits gives 0. *used receives the characters consumed, the "-" included.
    static int64_t ToInt(const NString& text, int radix, int32_t* used = nullptr);
    static int64_t ToInt(const NString& text, int32_t* used = nullptr) {
        return ToInt(text, 10, used);
    }
    // The leading decimal digits (no sign), wrapping in 64 bits; as ToInt otherwise.
    static uint64_t ToUnsigned(const NString& text, int32_t* used = nullptr);
    // Reads a decimal number with every "," taken as ".": white space (blank, tab, line
    // feed, vertical tab, form feed, carriage return) is skipped, then [+|-] digits
    // [. digits] [(e|E) [+|-] digits] with at least one digit in the mantissa, in ASCII
    // characters only; the number ends at the first character that cannot continue it,
    // and an exponent without digits is not part of it. No hexadecimal, "inf" or "nan".
    // A text that does not begin with a number gives 0; beyond the range of a double
    // gives +-infinity, below it +-0. Independent of the process locale.
    static double ToDouble(const NString& text);

    // --- String operations (stringops.cpp) -----------------------------------------------
    // White space is every character of code 32 or less; letters are A-Z and a-z,
    // digits 0-9. Lists are NArray<NString> (NStringArray) that the caller owns:
    // operations append to them and never clear them first.
    using List = NArray<NString, NDestroy>;

    // Replacing, in place; each returns the number of replacements.
    // The first occurrence of pattern (A-Z and a-z alike).
    int32_t ReplaceFirstNoCase(const NString& pattern, const NString& replacement);
    // Every occurrence, left to right; a replacement is not searched again.
    int32_t ReplaceAllNoCase(const NString& pattern, const NString& replacement);
    // Every occurrence of ch.
    int32_t ReplaceAll(char16_t ch, const NString& replacement);
    // Every ch together with the white space on both sides of it; a run of such
    // characters separated only by white space becomes one replacement.
    int32_t ReplaceCharAndBlanks(char16_t ch, const NString& replacement);
    int32_t ReplaceLineBreaks(const NString& replacement) {
        return ReplaceCharAndBlanks(u'\n', replacement);
    }
    // Passes of ReplaceAllNoCase for each pair (patterns[i], replacements[i]) in list
    // order, repeated while a pass replaces something, at most 64 passes (a replacement
    // that re-creates a pattern would otherwise never end). Extra entries of the longer
    // list are ignored. Returns the total.
    int32_t ReplaceAllNoCase(const List& patterns, const List& replacements);

    // Markup.
    // Removes each span from "<" to the next ">"; an unclosed "<" and what follows stay.
    void StripTags();
    // Line breaks for "<br>", "<br/>", "<br />" (any case), tags stripped, the XML
    // writer's default entities decoded, "&nbsp;" (any case) to a blank.
    void HtmlToText();

    // Trimming, in place.
    void TrimLeft();
    void TrimRight();
    void Trim();
    // Leading or trailing characters that the filter rejects.
    void TrimLeft(const NCharFilter& filter);
    void TrimRight(const NCharFilter& filter);
    // White space and letters.
    void TrimLettersLeft();
    void TrimLettersRight();
    void TrimLetters();
    // White space and digits.
    void TrimDigitsLeft();
    void TrimDigitsRight();
    void TrimDigits();

    // Removing and filtering characters, in place.
    void RemoveWhiteSpace();
    void RemoveLineFeeds();
    // Drops U+0001-U+001F except TAB and LF.
    void RemoveControlChars();
    // Every white-space character becomes a blank.
    void BlankControlChars();
    void KeepAlphanumeric();
    // Keeps the characters that the filter accepts.
    void FilterChars(const NCharFilter& filter);

    // Tests; the empty text passes each.
    bool IsLetters() const noexcept;
    bool IsDigits() const noexcept;
    bool IsAlphanumeric() const noexcept;
    bool AllAccepted(const NCharFilter& filter) const;

    // Splitting and joining. Split appends the non-empty pieces between separators.
    void Split(char16_t separator, List& list) const;
    void SplitWhiteSpace(List& list) const;
    // Pieces that begin with a capital A-Z standing after white space, each trimmed.
    void SplitAtCapitals(List& list) const;
    // The texts with the separator between them; an empty list gives "".
    static NString Join(const List& list, const NString& separator);
    static NString Concat(const List& list);

    // Words and similarity.
    // Trimmed; first character upper-cased and the rest lower-cased, unless the text
    // already has a lower-case letter as its first letter or digit after the first.
    NString Capitalize() const;
    // Fits the text into maximum characters: words with capitalised first letters,
    // joined without blanks and shortened evenly.
    NString Abbreviate(int32_t maximum) const;
    // Each word reduced to its letters and digits; empty words dropped; a word of
    // digits only joined (after a blank) to the word before it.
    static void CleanWords(List& list);
    // 2147483647 minus the edit distance (insert, delete, substitute; exact characters).
    int32_t Similarity(const NString& other) const;
    // How well the words of this text occur, in runs, in the other text: the sum of the
    // squared run lengths; 2147483647 when this text has no words or when every word of
    // this text, or as many words as the other has, occur in the other.
    int32_t WordMatchScore(const NString& other) const;
    // The longest run, up to maximum, in which b from any start matches a from offset,
    // A-Z and a-z alike.
    static int32_t LongestMatchNoCase(const NString& a, int32_t offset, const NString& b,
                                      int32_t maximum);

    // --- Conversions ------------------------------------------------------------------------
    // Decodes UTF-8 as the UTF-8 codec does (utf8.h): stray bytes skipped, a broken
    // sequence gives U+FFFD and the byte that broke it is read as itself, an
    // incomplete one at the end vanishes, U+FEFF dropped, a 0 byte ends.
    static NString FromUtf8(const char* text);
    static NString FromUtf8(const char* data, size_t size);
    static NString FromUtf8(std::string_view text) { return FromUtf8(text.data(), text.size()); }
    // Standard UTF-8 of every scalar value; lone surrogates are dropped.
    std::string ToUtf8() const;
    // The 8-bit form: accents folded, then the low byte; returns Length() + addNul.
    int32_t CopyTo(char* out, bool addNul) const;
    // The 16-bit characters; returns the byte count 2 x (Length() + addNul).
    int32_t CopyTo(char16_t* out, bool addNul) const;
    // The UTF-8 form; returns the number of bytes written.
    int32_t CopyUtf8To(char* out, bool addNul) const;
    std::u16string ToU16String() const;

    // --- Byte blocks and stream forms (stringblocks.cpp) --------------------------------
    // Byte forms of the text in a shared block; addNul appends one NUL unit of the
    // form, counted in the size. A block that wraps the string's own memory is
    // valid only while this string lives unchanged.
    // The 8-bit form; a literal's bytes are wrapped as they stand.
    NSharedBuffer ToCharBlock(bool addNul) const;
    // The UTF-8 form; a literal's bytes are wrapped, taken as already encoded.
    NSharedBuffer ToUtf8Block(bool addNul) const;
    // The 16-bit characters, little-endian; a 16-bit string is wrapped, a literal
    // is widened into a new block.
    NSharedBuffer ToUtf16Block(bool addNul) const;
    // Bytes widened as signed values, up to the first 0 byte or the block's end.
    void FromCharBlock(const NSharedBuffer& block);
    // Decoded by the UTF-8 codec (see FromUtf8 for bad input).
    void FromUtf8Block(const NSharedBuffer& block);
    // 16-bit little-endian units up to the first 0 unit; an odd last byte is ignored.
    void FromUtf16Block(const NSharedBuffer& block);
    // The same as a new string, from size bytes at data.
    static NString FromUtf16Block(const void* data, int32_t size);

    // The stream forms: a 16-bit little-endian byte count n, then n bytes of the
    // form; a form longer than 65535 bytes is cut there (UTF-8 may lose part of a
    // sequence, UTF-16 half a character). Reading throws "Could not read the
    // required data from stream." (code 256) when the stream ends inside the count
    // or the payload, and leaves the text unchanged then.
    void WriteTo(NStream& stream) const;
    void ReadFrom(NStream& stream);
    void WriteUtf16To(NStream& stream) const;
    void ReadUtf16From(NStream& stream);
    void WriteCharsTo(NStream& stream) const;
    void ReadCharsFrom(NStream& stream);
    // Reads the count and seeks past the payload without decoding it.
    static void Skip(NStream& stream);

    // Exact equality of the 16-bit characters (no folding).
    bool operator==(const NString& other) const noexcept;
    bool operator==(const char* literal) const noexcept;

    static char16_t Widen(char c) noexcept {
        return static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
    }

private:
    // A literal has kLiteralFlag alone and no block. An 8-bit text in a block of
    // its own (ASCII, from FromCharsExact) has both flags; it is never written
    // in place: any change makes it 16-bit first, as a literal.
    static constexpr uint8_t kLiteralFlag = 1;
    static constexpr uint8_t kByteBlockFlag = 2;
    bool HasBlock() const noexcept { return m_flags != kLiteralFlag; }
    // The shared block: an 8-byte header, then the characters and their U+0000
    // (bytes and a 0 byte for the 8-bit form). A block from a slab is never
    // grown in place: it is copied to a new block.
    struct Block {
        static constexpr uint32_t kInSlab = 0x80000000u; // above every capacity (2^30 at most)
        uint32_t bits; // the capacity, and kInSlab for a block in a slab
        std::atomic<int32_t> references;
        char16_t* Chars() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
        char* Bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
        // The whole block in bytes, header included.
        int32_t Capacity() const noexcept { return static_cast<int32_t>(bits & ~kInSlab); }
        bool InSlab() const noexcept { return (bits & kInSlab) != 0; }
        // Gives the memory back to the heap or to its slab.
        void Free() noexcept;
    };
    Block* GetBlock() const noexcept { return reinterpret_cast<Block*>(m_wide) - 1; }

public:
    class ReleaseBatch {
    public:
        ReleaseBatch() noexcept = default;
        // Lets go of what is still held.
        ~ReleaseBatch();
        ReleaseBatch(const ReleaseBatch&) = delete;
        ReleaseBatch& operator=(const ReleaseBatch&) = delete;
        // The text becomes "" and its reference is let go now or with others
        // of the same block, at the latest when the batch goes.
        void Add(NString& text) noexcept;

    private:
        static constexpr int kSlots = 16; // blocks held at once, by address
        void LetGo(int slot) noexcept;
        Block* m_blocks[kSlots] = {};
        int32_t m_counts[kSlots] = {};
    };

private:
    void Release() noexcept;
    // Lets go of n references to the block; the last frees it.
    static void ReleaseBlock(Block* block, int32_t n = 1) noexcept;
    void AddRef() const noexcept;
    void InitFromWide(const char16_t* text, int32_t length);
    // Reserve for a text of length characters, a count that may lie past the 32-bit range.
    void ReserveLength(int64_t length);
    // Copies n > 0 characters between blocks that do not overlap; texts of up to 16
    // characters inline, in two moves that may overlap each other.
    static void CopyChars(char16_t* to, const char16_t* from, int32_t n) noexcept {
        const size_t bytes = static_cast<size_t>(n) * 2;
        if (bytes > 32) {
            std::memcpy(to, from, bytes);
        } else if (bytes >= 16) {
            Move<16>(to, from, bytes);
        } else if (bytes >= 8) {
            Move<8>(to, from, bytes);
        } else if (bytes >= 4) {
            Move<4>(to, from, bytes);
        } else {
            *to = *from;
        }
    }
    // The first and the last k bytes, both read before either is written.
    template <size_t k>
    static void Move(char16_t* to, const char16_t* from, size_t bytes) noexcept {
        unsigned char head[k], tail[k];
        std::memcpy(head, from, k);
        std::memcpy(tail, reinterpret_cast<const unsigned char*>(from) + bytes - k, k);
        std::memcpy(to, head, k);
        std::memcpy(reinterpret_cast<unsigned char*>(to) + bytes - k, tail, k);
    }
    // Whether added characters fit in the private block as it stands.
    bool HasRoom(int32_t added) const noexcept {
        if (IsLiteral())
            return false;
        const Block* block = GetBlock();
        return block->Capacity() >= 10 + 2 * (static_cast<int64_t>(m_length) + added) &&
               block->references.load(std::memory_order_acquire) < 2;
    }
    // Append when a new block may be needed.
    void AppendSlowly(const NString& other);
    // Clamps the offsets, then moves them past the characters that both texts share
    // exactly (before any U+0000) and shortens maxLength by as many; true when no
    // character is left to compare.
    static bool SkipSamePrefix(const NString& a, int32_t& offsetA, const NString& b,
                               int32_t& offsetB, int32_t& maxLength) noexcept;

    union {
        const char* m_literal;
        char16_t* m_wide;
    };
    int32_t m_length;
    uint8_t m_flags;
};

inline NString operator""_ns(const char* text, size_t) noexcept {
    return NString::Literal(text);
}

// Prints an NString in test failure messages.
void PrintTo(const NString& text, std::ostream* os);
