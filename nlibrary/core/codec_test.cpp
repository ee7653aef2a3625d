/*
 * Checks each codec's bytes-to-text and text-to-bytes rules against literal expectations, iconv
 * and Python's codecs. Block tests go through small helpers that look the codec up by name on each
 * call, while line tests drive the same codecs through readers and writers over memory streams.
 * The codec cache and the code pages' reverse maps are process-wide, so the reset test must leave
 * them in a state from which later look-ups can refill them. Random texts come from fixed seeds,
 * so a failing run can be repeated.
 */
#include "nlibrary/core/codec.h"

#include "nlibrary/core/codepage.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/streams/textstream.h"
#include "python_reference.h"
#include "test_support.h"

#include <iconv.h>
#include <random>
#include <sstream>

namespace {

// The size is passed explicitly, so 0 bytes inside the block survive into the comparison.
std::string Bytes(const NSharedBuffer& block) {
    return std::string(reinterpret_cast<const char*>(block.GetData()),
                       static_cast<size_t>(block.GetSize()));
}

// Hands over the full byte count, so a 0 byte in the input reaches the codec and the codec decides
// whether it ends the text.
NString Decode(const char* codec, const std::string& bytes) {
    return FindCodec(NString(codec))->Decode(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Encodes without a terminator. EncodeBlock trims its block to the bytes written, so the string's
// length is the exact encoded length and an empty result means that every character was dropped.
std::string Encode(const char* codec, const NString& text) {
    return Bytes(FindCodec(NString(codec))->EncodeBlock(text, false));
}

// Builds text from raw UTF-16 units, which lets a test state lone surrogates and U+FFFD exactly.
NString Units(std::initializer_list<char16_t> units) {
    NString text;
    for (char16_t u : units)
        text.AppendChars(&u, 1);
    return text;
}

// Converts with glibc's iconv; false when it does not know the pair.
bool Iconv(const char* from, const char* to, const std::string& in, std::string& out) {
    // iconv_open takes the target encoding first, the reverse of this function's parameter order.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // iconv does not grow its output and fails when it runs out of room. One input byte gets 20
    // bytes here, far more than the single UTF-16 unit expected from a code-page byte.
    out.assign(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // iconv lowers dstLeft by what it wrote. For one byte that becomes U+20AC in UTF-16LE, 20 - 18
    // leaves a 2-byte result.
    out.resize(out.size() - dstLeft);
    // Invalid or incomplete input also gives false, and out then holds only the part converted
    // before the error.
    return r != static_cast<size_t>(-1);
}

std::string Utf16Bytes(const NString& text) {
    std::string out;
    for (int32_t i = 0; i < text.Length(); ++i) {
        // Low byte first, as the name UTF-16LE promises iconv: U+20AC becomes AC 20. No FF FE
        // header is added.
        out.push_back(static_cast<char>(text[i] & 0xFF));
        out.push_back(static_cast<char>(text[i] >> 8));
    }
    return out;
}

// Random valid text: ASCII, Latin, CJK and characters outside the BMP.
NString RandomText(std::mt19937& rng, int n, bool withLineEnds) {
    NString text;
    std::uniform_int_distribution<int> kind(0, 9);
    for (int i = 0; i < n; ++i) {
        uint32_t v;
        // The value n counts characters, so the text can have up to 2n units. The ranges step
        // around the surrogates, and neither U+0000 nor CR is ever produced: the first would end
        // decoding and the second would be skipped by line reading. Kinds 5 to 9 share the
        // default, so about half the text is printable ASCII.
        switch (kind(rng)) {
        case 0:
            v = 0x80 + rng() % 0x780;
            break;
        case 1:
            v = 0x800 + rng() % (0xD800 - 0x800);
            break;
        case 2:
            v = 0xE000 + rng() % (0xFFFE - 0xE000);
            break;
        case 3:
            v = 0x10000 + rng() % 0x100000;
            break;
        case 4:
            v = withLineEnds ? u'\n' : u'x';
            break;
        default:
            v = 0x20 + rng() % 0x5F;
        }
        // A U+FEFF at the start of UTF-8 data is dropped by the decoder as a byte-order mark,
        // which would break the round trip.
        if (v == 0xFEFF)
            v = 'b';
        if (v >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two halves. For U+1D11E the rest is 0xD11E,
            // whose upper bits give 0x34 and lower bits 0x11E, hence D834 DD1E.
            char16_t pair[2] = {static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10)),
                                static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF))};
            text.AppendChars(pair, 2);
        } else {
            char16_t c = static_cast<char16_t>(v);
            text.AppendChars(&c, 1);
        }
    }
    return text;
}

// Records every Write: its size.
class RecordingStream : public NMemoryStream {
public:
    // Notes the size before forwarding, so a test can check how the output was cut into writes as
    // well as the bytes themselves.
    void Write(const void* data, int32_t count) override {
        writes.push_back(count);
        NMemoryStream::Write(data, count);
    }
    std::vector<int32_t> writes;
};

} // namespace

// Compares canonical names, because several aliases lead to one codec: "ISO-8859-1" gives
// windows-1252 and "KOI8-RU" gives KOI8-U.
TEST(Codec, FindCodecByName) {
    struct Case {
        const char* name;
        const char* codec;
    } cases[] = {
        {"", "ascii"},
        {"UTF-8", "utf8"},
        {"utf8", "utf8"},
        {"Utf-16", "utf16"},
        {"UTF16", "utf16"},
        {"latin2", "ISO-8859-2"},
        {"ISO-8859-1", "windows-1252"},
        {"ISO 8859-8-I", "ISO-8859-8"},
        {"koi8-r", "KOI8-R"},
        {"WINDOWS-1252", "windows-1252"},
        {"hp-roman8", "roman8"},
        {"apple roman", "Apple Roman"},
        {"KOI8-RU", "KOI8-U"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCodec(NString(c.name))->GetName().ToUtf8(), c.codec) << c.name;
    // Only letter case is ignored, not punctuation: "ISO 8859-8-I" with a space is an alias, the
    // same name with a hyphen is not.
    EXPECT_NEXCEPTION(FindCodec("ISO-8859-8-I"_ns), "No codec found for encoding ISO-8859-8-I.", 0);
    EXPECT_NEXCEPTION(FindCodec("utf-32"_ns), "No codec found for encoding utf-32.", 0);
}

TEST(Codec, ResetEmptiesCacheAndReverseMaps) {
    NCodec* koi = FindCodec("KOI8-R"_ns);
    koi->EncodeBlock(U("й"), false);
    // KOI8-R is page 0. The 128 entries match the bytes 0x80 to 0xFF.
    EXPECT_EQ(NGlobals().codePages.pages[0]->ReverseCount(), 128);
    // One code-page look-up fills the cache with the aliases of every page, not just the one asked
    // for. Adding or removing an alias changes this number.
    EXPECT_EQ(NGlobals().codecCache.set.count, 72);
    ResetCodecs();
    EXPECT_EQ(NGlobals().codecCache.set.count, 0);
    EXPECT_EQ(NGlobals().codePages.pages[0]->ReverseCount(), 0);
    // The reset empties the look-up structures but leaves the codec objects in place, so a pointer
    // obtained earlier must still be the one returned.
    EXPECT_EQ(FindCodec("KOI8-R"_ns), koi);
    EXPECT_EQ(Encode("KOI8-R", U("й")), "\xCA");
    EXPECT_EQ(NGlobals().codePages.pages[0]->ReverseCount(), 128);
    // Pages with undefined bytes hold an entry for every byte all the same.
    Encode("ISO-8859-3", U("a"));
    // The undefined bytes of ISO-8859-3 all decode to U+FFFD, so the count reaches 128 only if
    // entries with equal characters are kept side by side.
    EXPECT_EQ(NGlobals().codePages.pages[3]->ReverseCount(), 128);
}

// Separates three fates of bad input. A broken or out-of-range sequence gives one U+FFFD, a stray
// byte such as 80, F8 or FF vanishes, and so does a sequence cut off by the end of the data. Thus
// F4 90 80 80, which would be 0x110000, yields one U+FFFD, not four.
TEST(Codec, Utf8Decoding) {
    struct Case {
        // Some literals are split because a hex escape would otherwise take a following "A" as
        // another digit, and those with a 0 byte need an explicit length.
        std::string bytes;
        NString text;
    } cases[] = {
        {"\xC3\xA9", Units({0xE9})},
        {"\xE2\x82\xAC", Units({0x20AC})},
        {"\xF0\x9D\x84\x9E", Units({0xD834, 0xDD1E})},
        {"\xEF\xBB\xBF"
         "A",
         U("A")},
        // A broken sequence is U+FFFD; the byte that broke it is read as itself,
        // even when it starts a sequence of its own.
        {"\xC3\x41\x42", Units({0xFFFD, u'A', u'B'})},
        {"\xE2\x82\xC3\xA9", Units({0xFFFD, 0xE9})},
        {std::string("\xF0\0B", 3), Units({0xFFFD})},
        // Values above U+10FFFF have no character: U+FFFD, never a masked one.
        {"\xF4\x90\x80\x80"
         "A",
         Units({0xFFFD, u'A'})},
        {"\xF7\xBF\xBF\xBF", Units({0xFFFD})},
        {"\xF4\x8F\xBF\xBF", Units({0xDBFF, 0xDFFF})},
        {"\x80\x41", U("A")},
        {std::string("A\0B", 3), U("A")},
        {"A\xC3", U("A")},
        {"\xF8\xFF"
         "A",
         U("A")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode("utf-8", c.bytes), c.text);
}

// In D800 D801 DC00 the first unit has no low surrogate after it and is dropped alone. The other
// two form U+10400, which gives F0 90 90 80.
TEST(Codec, Utf8Encoding) {
    struct Case {
        NString text;
        std::string bytes;
    } cases[] = {
        {Units({u'A', 0xD834, 0xDD1E, u'B'}), "A\xF0\x9D\x84\x9E"
                                              "B"},
        // Every scalar value is standard UTF-8, U+10FE41 included.
        {Units({0xDBFF, 0xDE41}), "\xF4\x8F\xB9\x81"},
        // A lone surrogate is dropped by itself; its neighbours stay.
        {Units({0xD800, u'A'}), "A"},
        {Units({0xD800, 0xD801, 0xDC00}), "\xF0\x90\x90\x80"},
        {Units({u'x', 0xDC00, u'y'}), "xy"},
        {Units({0xDC00}), ""},
        {Units({0xE9, 0x20AC}), "\xC3\xA9\xE2\x82\xAC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode("utf-8", c.text), c.bytes);
    // The terminator is one byte in UTF-8: one for "a" and one for the 0.
    EXPECT_EQ(FindCodec("utf8"_ns)->EncodeBlock(U("a"), true).GetSize(), 2);
    // Surrogates around the encoder's internal run boundary (512 characters)
    // follow the same rules as anywhere else.
    for (int32_t at = 505; at < 515; ++at) {
        // The range slides the surrogates across the boundary. At 510 it falls between D801 and
        // DC00, at 508 between D834 and DD1E, and at 511 it parts the lone D800 from the pair
        // after it.
        NString text;
        text.AppendRepeated(u'a', at);
        text.Append(Units({0xD800, 0xD801, 0xDC00, 0xD834, 0xDD1E, u'b'}));
        // The lone D800 adds nothing and the two pairs add four bytes each, so the result has at +
        // 9 bytes.
        std::string expected = std::string(static_cast<size_t>(at), 'a') + "\xF0\x90\x90\x80" +
                               "\xF0\x9D\x84\x9E" + "b";
        EXPECT_EQ(Encode("utf-8", text), expected) << at;
    }
}

TEST(Codec, UnicodeCodecsMatchIconvOnRandomText) {
    NLIB_LINUX_ONLY("compares with iconv");
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        // Lengths of 1 to 2000 characters also take the encoder past its 512-character runs.
        NString text = RandomText(rng, 1 + static_cast<int>(rng() % 2000), false);
        std::string utf16 = Utf16Bytes(text), utf8;
        ASSERT_TRUE(Iconv("UTF-16LE", "UTF-8", utf16, utf8));
        EXPECT_EQ(Encode("utf-8", text), utf8);
        EXPECT_EQ(Decode("utf-8", utf8), text);
        // Equal to the headerless iconv input, because EncodeBlock adds no FF FE; only WriteHeader
        // does.
        EXPECT_EQ(Encode("utf-16", text), utf16);
        EXPECT_EQ(Decode("utf-16", utf16), text);
    }
}

TEST(Codec, Utf16) {
    // The eight bytes are the units A, U+00E9, 0 and B, and decoding stops at the third.
    EXPECT_EQ(Decode("utf16", std::string("A\0\xE9\0\0\0B\0", 8)), Units({u'A', 0xE9}));
    EXPECT_EQ(Decode("utf16", std::string("A\0B", 3)), U("A"));
    // The UTF-16 terminator is a whole 0 unit, so "A" takes 2 + 2 bytes.
    EXPECT_EQ(FindCodec("utf16"_ns)->EncodeBlock(U("A"), true).GetSize(), 4);

    NMemoryStream stream;
    NTextBuffer buffer;
    uint8_t data[16];
    buffer.stream = &stream;
    buffer.data = data;
    buffer.capacity = 16;
    NCodec* codec = FindCodec("utf-16"_ns);
    // The header goes straight to the stream, past the buffer, so it has to be written before any
    // buffered text is delivered.
    codec->WriteHeader(stream);
    codec->WriteText(buffer, Units({u'A', 0xE9}));
    // The four bytes of text fit the 16-byte buffer, so WriteText leaves them pending and the test
    // has to deliver them in the writer's place.
    stream.Write(buffer.data, buffer.count);
    EXPECT_EQ(Bytes(stream.TakeBuffer()), std::string("\xFF\xFE"
                                                      "A\0\xE9\0",
                                                      6));

    NMemoryStream wrong;
    wrong.Write("\xFE\xFF", 2);
    // Writing leaves the position at the end; without going back the header read would find no
    // bytes and raise the other error.
    wrong.Seek(0, 0);
    EXPECT_NEXCEPTION(codec->ReadHeader(wrong), "Invalid UTF8 header.", 0);
    NMemoryStream shortStream;
    shortStream.Write("\xFF", 1);
    shortStream.Seek(0, 0);
    EXPECT_NEXCEPTION(codec->ReadHeader(shortStream),
                      "Could not read the required data from stream.", 256);
}

TEST(Codec, Ascii) {
    // As a signed byte E9 is -23, which widens to U+FFE9 and not to U+00E9.
    EXPECT_EQ(Decode("", "\xE9"), Units({0xFFE9}));
    EXPECT_EQ(Decode("", std::string("a\0b", 3)), U("a"));
    // Block encoding folds the accent away, unlike the writer below, which keeps U+00E9 as the
    // byte E9.
    EXPECT_EQ(Encode("", Units({0xE9})), "e");
    NMemoryStream stream;
    {
        // The inner scope destroys the writer before the stream is examined, which delivers its
        // pending bytes. U+0141 and U+20AC lie outside both writable ranges and become "?".
        NTextWriter writer(&stream, NString());
        writer.Write(Units({0xE9, 0x141, 0xFFE9, 0x20AC}));
    }
    EXPECT_EQ(Bytes(stream.TakeBuffer()), "\xE9?\xE9?");
}

TEST(Codec, CodePageEdgeCases) {
    EXPECT_EQ(Decode("windows-1252", "\x80"), Units({0x20AC}));
    EXPECT_EQ(Decode("ISO-8859-2", "\x80"), Units({0x80}));
    EXPECT_EQ(Decode("KOI8-R", "\x80"), Units({0x2500}));
    EXPECT_EQ(Decode("windows-1252", "\x81"), Units({0xFFFD}));
    std::string undefined = Encode("windows-1252", Units({0xFFFD}));
    // The check below reads the first byte, so an empty result must stop the test here.
    ASSERT_EQ(undefined.size(), 1u);
    // Five bytes of this page decode to U+FFFD, so encoding it may return whichever the reverse
    // map finds. The test accepts any of them.
    EXPECT_NE(std::string("\x81\x8D\x8F\x90\x9D").find(undefined[0]), std::string::npos);
    EXPECT_EQ(Encode("ISO-8859-2", Units({0x20AC, u'A'})), "A");
    EXPECT_EQ(Encode("ISO-8859-1", Units({0xE9})), "\xE9");
    EXPECT_EQ(Encode("IBM850", Units({0xE9})), "\x82");
    // A code page does not fold accents as "ascii" does: without a byte for U+00E9 the result is
    // empty, not "e".
    EXPECT_EQ(Encode("ISO-8859-5", Units({0xE9})), "");
    EXPECT_EQ(Decode("latin5", std::string("A\0\xE9", 3)), U("A"));
    EXPECT_EQ(FindCodec("latin2"_ns)->EncodeBlock(U("a"), true).GetSize(), 2);
    // The pages' own variants.
    EXPECT_EQ(Decode("greek", "\xA4\xA5\xAA"), Units({0xFFFD, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(Decode("hebrew", "\xAF\xFD\xFE"), Units({0x203E, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(Decode("roman8", "\x80\x9F\xA1"), Units({0xFFFD, 0xFFFD, 0xC0}));
    EXPECT_EQ(Decode("Apple Roman", "\xDB"), Units({0x20AC}));
    EXPECT_EQ(Decode("CP874", "\x80"), Units({0x20AC}));
}

// Every page against Python's codecs in both directions, and against glibc's
// iconv where the two references agree; the pages' own variants are listed.
TEST(Codec, CodePagesMatchPython) {
    // The position in this list is the page number, so the order must follow the page definitions.
    // The iconv names below are matched in the same way.
    const char* pythonNames[kCodePageCount] = {
        "koi8_r",     "koi8_u",     "iso8859_2", "iso8859_3", "iso8859_4",  "iso8859_5",
        "iso8859_6",  "iso8859_7",  "iso8859_8", "iso8859_9", "iso8859_10", "iso8859_13",
        "iso8859_14", "iso8859_16", "cp850",     "cp874",     "cp866",      "cp1250",
        "cp1251",     "cp1252",     "cp1253",    "cp1254",    "cp1255",     "cp1256",
        "cp1257",     "cp1258",     "mac_roman", "hp_roman8"};
    const char* iconvNames[kCodePageCount] = {
        "KOI8-R",      "KOI8-U",      "ISO-8859-2", "ISO-8859-3", "ISO-8859-4",  "ISO-8859-5",
        "ISO-8859-6",  "ISO-8859-7",  "ISO-8859-8", "ISO-8859-9", "ISO-8859-10", "ISO-8859-13",
        "ISO-8859-14", "ISO-8859-16", "CP850",      "CP874",      "CP866",       "CP1250",
        "CP1251",      "CP1252",      "CP1253",     "CP1254",     "CP1255",      "CP1256",
        "CP1257",      "CP1258",      "MACINTOSH",  "HP-ROMAN8"};
    // Prints one row per codec name in argument order, with 128 decimal values for the bytes 0x80
    // to 0xFF. Undefined bytes come out as U+FFFD, like the pages' own rule.
    std::string script = "import sys\n"
                         "for name in sys.argv[1:]:\n"
                         "    row = []\n"
                         "    for b in range(128, 256):\n"
                         "        t = bytes([b]).decode(name, 'replace')\n"
                         "        row.append(str(ord(t) if len(t) == 1 else 0xFFFD))\n"
                         "    print(' '.join(row))\n";
    std::string out = RunPython(script, std::vector<std::string>(pythonNames, pythonNames + 28));
    std::istringstream lines(out);
    struct Variant {
        int page;
        int byte;
        char16_t ch;
    };
    // Lists the bytes where a page deliberately departs from Python: page 7 is ISO-8859-7 and page
    // 8 is ISO-8859-8. An entry here replaces Python's value and also turns off the iconv
    // comparison for that byte when the two differ.
    std::vector<Variant> variants = {{7, 0xA4, 0xFFFD}, {7, 0xA5, 0xFFFD}, {7, 0xAA, 0xFFFD},
                                     {8, 0xAF, 0x203E}, {8, 0xFD, 0xFFFD}, {8, 0xFE, 0xFFFD}};
    for (int b = 0x80; b < 0xA0; ++b)
        variants.push_back({27, b, 0xFFFD});
    for (int page = 0; page < kCodePageCount; ++page) {
        std::string line;
        // Rows are matched to pages by order alone, so a missing row ends the test.
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream values(line);
        NCodec* codec = FindCodec(NString::Literal(NCodePageDefinitions[page].names[0]));
        for (int b = 0x80; b < 0x100; ++b) {
            unsigned python = 0;
            // The value is read even where a variant replaces it; otherwise every later byte of
            // the row would be compared with its neighbour's value.
            values >> python;
            char16_t expected = static_cast<char16_t>(python);
            for (const Variant& v : variants)
                if (v.page == page && v.byte == b)
                    expected = v.ch;
            char byte = static_cast<char>(b);
            NString decoded = codec->Decode(&byte, 1);
            ASSERT_EQ(decoded.Length(), 1);
            EXPECT_EQ(int(decoded[0]), int(expected)) << pythonNames[page] << " byte " << b;
            std::string viaIconv;
            // glibc's Mac Roman follows an older Apple table at 0xC6 and 0xF0.
            bool iconvDiffers = page == 26 && (b == 0xC6 || b == 0xF0);
            // iconv serves as a second witness only where Python's value is defined and expected
            // unchanged. A name iconv does not know makes the call false and skips the comparison
            // without failing.
            if (expected == python && python != 0xFFFD && !iconvDiffers &&
                Iconv(iconvNames[page], "UTF-16LE", std::string(1, byte), viaIconv) &&
                viaIconv.size() == 2) {
                // The casts to unsigned matter where char is signed: a low byte of 0x80 or more
                // would otherwise set all the higher bits. AC 20 gives 0x20AC.
                int fromIconv =
                    static_cast<uint8_t>(viaIconv[0]) | (static_cast<uint8_t>(viaIconv[1]) << 8);
                EXPECT_EQ(int(decoded[0]), fromIconv) << iconvNames[page] << " byte " << b;
            }
            // Undefined bytes share U+FFFD and so have no unique way back. A defined character
            // must return to exactly the byte it came from.
            if (expected != 0xFFFD) {
                NSharedBuffer encoded = codec->EncodeBlock(decoded, false);
                EXPECT_TRUE(encoded.GetSize() == 1 && encoded.GetData()[0] == b)
                    << pythonNames[page] << " character " << int(expected);
            }
        }
        // ASCII is the same in every page.
        EXPECT_EQ(codec->Decode("Az~\x7F", 4), Units({u'A', u'z', u'~', 0x7F}));
        EXPECT_EQ(Bytes(codec->EncodeBlock(U("Az~"), false)), "Az~");
    }
}

TEST(Codec, ReadLineSplitsLines) {
    // UTF-16 is left out because its reader expects the FF FE header and two-byte units.
    for (const char* name : {"", "utf-8", "latin2"}) {
        NMemoryStream stream;
        stream.Write("ab\r\ncd", 6);
        stream.Seek(0, 0);
        NTextReader reader(&stream, NString(name), 1024);
        NString line;
        EXPECT_TRUE(reader.ReadLine(line));
        EXPECT_EQ(line, U("ab"));
        // The last line has no line feed, yet the result is true because the line is not empty.
        // Only the next call reports the end, and it also clears the line.
        EXPECT_TRUE(reader.ReadLine(line));
        EXPECT_EQ(line, U("cd"));
        EXPECT_FALSE(reader.ReadLine(line));
        EXPECT_EQ(line, U(""));

        NMemoryStream single;
        single.Write("\n", 1);
        single.Seek(0, 0);
        NTextReader second(&single, NString(name), 1024);
        // An empty line closed by a line feed counts as a line, so callers must go by the return
        // value and not by whether the text is empty.
        EXPECT_TRUE(second.ReadLine(line));
        EXPECT_EQ(line, U(""));
        EXPECT_FALSE(second.ReadLine(line));
    }
}

TEST(Codec, ReadLineEndsAtZero) {
    for (const char* name : {"", "utf-8", "latin2"}) {
        NMemoryStream stream;
        stream.Write("a\0b", 3);
        stream.Seek(0, 0);
        NTextReader reader(&stream, NString(name), 16);
        NString line;
        EXPECT_TRUE(reader.ReadLine(line));
        EXPECT_EQ(line, U("a")) << name;
        EXPECT_TRUE(reader.ReadLine(line));
        EXPECT_EQ(line, U("b")) << name;
        EXPECT_FALSE(reader.ReadLine(line));
    }
    NMemoryStream wide;
    wide.Write("\xFF\xFE"
               "a\0\0\0b\0",
               8);
    wide.Seek(0, 0);
    // Creating the reader consumes the header. The odd 3-byte buffer lets a two-byte unit, the
    // ending 0 unit included, be split between refills.
    NTextReader reader(&wide, "utf-16"_ns, 3);
    NString line;
    EXPECT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, U("a"));
    EXPECT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, U("b"));
    EXPECT_FALSE(reader.ReadLine(line));
}

// A sequence cut by a line end must not take the line end with it: the two
// lines (or two HTTP header lines) stay two.
TEST(Codec, Utf8ReadLineKeepsTheLineEndAfterABrokenSequence) {
    NMemoryStream stream;
    stream.Write("A: \xF0\nLocation: /x\n\xE2\x82", 20);
    stream.Seek(0, 0);
    // The first four bytes end with F0, so the line feed that breaks the sequence arrives only
    // with the next refill. It must still be read as a line end after the U+FFFD.
    NTextReader reader(&stream, "utf-8"_ns, 4);
    NString line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, Units({u'A', u':', u' ', 0xFFFD}));
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, U("Location: /x"));
    EXPECT_FALSE(reader.ReadLine(line)); // an incomplete sequence at the end vanishes
}

// Lines written through each codec read back with buffers of 2-7 bytes, so
// that multi-byte sequences and UTF-16 units split across refills.
TEST(Codec, ReadLineAcrossRefills) {
    std::mt19937 rng(11);
    for (const char* name : {"utf-8", "utf-16", "KOI8-U", "windows-1252", ""}) {
        NString text = RandomText(rng, 600, true);
        if (NString(name) != U("utf-8") && NString(name) != U("utf-16")) {
            // Only what the page can carry survives a round trip.
            NCodec* codec = FindCodec(NString(name));
            // Passing the text through the codec once removes or replaces what it cannot hold. For
            // "ascii" this leaves only characters that its writer stores as their low byte.
            text = codec->DecodeBlock(codec->EncodeBlock(text, false));
        }
        NMemoryStream stream;
        {
            NTextWriter writer(&stream, NString(name));
            writer.Write(text);
        }
        // The smallest buffer is shorter than a four-byte UTF-8 sequence or a surrogate pair. Each
        // size needs a rewind, because the reader before it used up the stream.
        for (int32_t size = 2; size <= 7; ++size) {
            stream.Seek(0, 0);
            NTextReader reader(&stream, NString(name), size);
            NString line, joined;
            bool first = true;
            while (reader.ReadLine(line)) {
                // Line feeds go between lines and not after the last, since ReadLine does not tell
                // whether the final line had one.
                if (!first)
                    joined.AppendLineFeed();
                joined.Append(line);
                first = false;
            }
            NString expected = text;
            // A final line feed closes the last line and does not open an empty one: "a\nb\n"
            // reads as two lines and joins to "a\nb". Just one is removed, as an earlier one
            // closes a line of its own.
            if (expected.Length() > 0 && expected[expected.Length() - 1] == u'\n')
                expected.Truncate(expected.Length() - 1);
            EXPECT_EQ(joined, expected) << name << " buffer " << size;
        }
    }
}

TEST(Codec, WriteLineAddsOneLineFeed) {
    for (const char* name : {"", "utf-8", "utf-16", "latin2"}) {
        NMemoryStream stream;
        NTextWriter writer(&stream, NString(name));
        writer.WriteLine(U("x"));
        // The line is still in the writer's buffer at this point; without the flush the stream
        // would lack it.
        writer.Flush();
        std::string bytes = Bytes(stream.TakeBuffer());
        if (NString(name) == U("utf-16"))
            EXPECT_EQ(bytes, std::string("\xFF\xFEx\0\n\0", 6));
        else
            EXPECT_EQ(bytes, "x\n") << name;
    }
}

// Calls the shared helpers directly, because the UTF-8 codec overrides ReadLine and WriteText and
// the ordinary path would not reach them.
TEST(Codec, DefaultLineOperations) {
    NCodec* codec = FindCodec("utf-8"_ns);
    NMemoryStream in;
    in.Write("\xC3\xA9\r\nb", 5);
    in.Seek(0, 0);
    NTextReadBuffer read;
    uint8_t data[3];
    read.stream = &in;
    read.data = data;
    // Three bytes hold C3 A9 and the CR, so the line feed comes with the second refill and the
    // collected bytes must outlast the first.
    read.capacity = 3;
    NString line;
    EXPECT_TRUE(codec->DefaultReadLine(read, line));
    EXPECT_EQ(line, Units({0xE9}));
    EXPECT_TRUE(codec->DefaultReadLine(read, line));
    EXPECT_EQ(line, U("b"));
    EXPECT_FALSE(codec->DefaultReadLine(read, line));

    RecordingStream out;
    NTextBuffer write;
    uint8_t pending[4] = {'a'};
    write.stream = &out;
    write.data = pending;
    write.capacity = 4;
    write.count = 1;
    // The two encoded bytes would fit beside the pending "a", but this path does not buffer them:
    // it writes the one old byte, then the two new ones. The count must drop to 0, or a later
    // flush would send "a" again.
    codec->DefaultWriteText(write, Units({0xE9}));
    EXPECT_EQ(write.count, 0);
    EXPECT_EQ(out.writes, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Bytes(out.TakeBuffer()), "a\xC3\xA9");
}

TEST(TextWriter, BuffersKilobyteWrites) {
    RecordingStream stream;
    NTextWriter writer(&stream, "utf-8"_ns);
    NString text;
    // One byte more than the writer's buffer holds, so a single full write happens and one byte
    // stays pending.
    text.AppendRepeated(u'a', 1025);
    writer.Write(text);
    EXPECT_EQ(stream.writes, std::vector<int32_t>{1024});
    writer.Flush();
    EXPECT_EQ(stream.writes, (std::vector<int32_t>{1024, 1}));
    writer.Flush();
    EXPECT_EQ(stream.writes.size(), 2u);
    // Flush closes the writer as well as emptying it: a second Flush adds no write, and writing
    // needs a new Open.
    EXPECT_NEXCEPTION(writer.Write(U("x")), "Text writer is not open.", 258);
}

TEST(TextWriter, ReopeningDeliversPendingBytes) {
    NMemoryStream first, second;
    NTextWriter writer(&first, "utf-8"_ns);
    writer.Write(U("kept"));
    // "kept" is far below the buffer size, so it is still pending here. Open must deliver it to
    // the old stream before switching, or it would be lost or end up in the second one.
    writer.Open(&second, "utf-8"_ns);
    writer.Write(U("next"));
    writer.Flush();
    EXPECT_EQ(Bytes(first.TakeBuffer()), "kept");
    EXPECT_EQ(Bytes(second.TakeBuffer()), "next");
}

TEST(TextWriter, HeaderOnlyForUtf16) {
    NMemoryStream a, b;
    // No text is written, yet the header appears, so it belongs to opening the writer and not to
    // the first Write.
    NTextWriter(&a, "utf-16"_ns).Flush();
    NTextWriter(&b, "utf-8"_ns).Flush();
    EXPECT_EQ(Bytes(a.TakeBuffer()), "\xFF\xFE");
    EXPECT_EQ(b.GetSize(), 0);
}

TEST(TextReader, EmptyStreamAndUnknownCodec) {
    NMemoryStream empty;
    NTextReader reader(&empty, "utf-8"_ns, 1024);
    NString line;
    EXPECT_FALSE(reader.ReadLine(line));
    // The failed Open leaves the reader closed although it was open before, so the next call
    // throws and does not go on with the old stream and codec.
    EXPECT_NEXCEPTION(reader.Open(&empty, "klingon"_ns, 16), "No codec found for encoding klingon.",
                      0);
    EXPECT_NEXCEPTION(reader.ReadLine(line), "Text reader is not open.", 258);
}

// A failing read of the inner stream is an error, never the end of the text.
TEST(TextReader, ReadFailureIsNotEndOfText) {
    class Failing : public NStream {
    public:
        int32_t Read(void*, int32_t) override { throw NException(U("broken"), 256); }
    } failing;
    // UTF-8 has no header to read, so creating the reader does not touch the stream and the error
    // first appears in ReadLine, with its message and code unchanged.
    NTextReader reader(&failing, "utf-8"_ns, 16);
    NString line;
    EXPECT_NEXCEPTION(reader.ReadLine(line), "broken", 256);
}
