/*
 * Checks NXmlItem's binary values, plain and compressed, and then the save and load convention of
 * NXmlArchive. Sample makes repeatable data, BinaryValue turns it into value text, and the cases
 * read that text back through buffers and streams, whole or deliberately damaged. The short policy
 * given to GetBinaryValue runs through most of the cases, since it decides between an exception
 * and a cleared or partly filled buffer. One case runs Python's zlib, so it needs an interpreter
 * that RunPython can start.
 */
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlarchive.h"
#include "nlibrary/xml/xmlitem.h"
#include "python_reference.h"
#include "test_support.h"

#include <cstring>
#include <random>
#include <string>

namespace {

// The size is passed along, so zero bytes in the data do not end the string early.
std::string Content(const NMemoryStream& stream) {
    NSharedBuffer b = stream.TakeBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}

// The generator is seeded with n, so one length gives the same bytes on each call. About one step
// in four adds a random byte and the others a 12-character phrase, which makes data that
// compresses well yet holds arbitrary byte values.
std::string Sample(size_t n) {
    std::mt19937 rng(static_cast<unsigned>(n));
    std::string s;
    while (s.size() < n)
        s += (rng() % 4 == 0) ? std::string(1, static_cast<char>(rng())) : "curve point ";
    // The last piece may run past n, for the loop only looks at the size before adding.
    s.resize(n);
    return s;
}

NString BinaryValue(const std::string& bytes, bool compress) {
    NXmlItem item("Data"_ns);
    item.SetBinaryValue(bytes.data(), static_cast<int32_t>(bytes.size()), compress);
    return item.GetValue();
}

} // namespace

TEST(XmlBinaryValue, PlainDigitsAndShortBuffers) {
    const uint8_t bytes[] = {0, 171, 255};
    NXmlItem item("Data"_ns);
    item.SetBinaryValue(bytes, 3, false);
    EXPECT_EQ(item.GetValue(), "00ABFF"_ns);

    // The buffer is larger than the value and filled with 0x55, so that bytes the read left alone
    // can be told from bytes it wrote.
    uint8_t out[5];
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(item.GetBinaryValue(out, 3, false, 0), 3);
    EXPECT_EQ(std::memcmp(out, bytes, 3), 0);

    // With capacity 2 only min(6, 4) = 4 digits are decoded, "00AB", so the count equals the
    // capacity and even policy 0 is content.
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(item.GetBinaryValue(out, 2, false, 0), 2); // a full buffer is no failure
    EXPECT_EQ(out[1], 171);
    EXPECT_EQ(out[2], 0x55);

    // Three bytes go into a buffer of five. Policy 2 zeroes the two bytes left over, while 1 and
    // an unlisted number such as 7 leave them alone; each returns the true count, 3.
    struct Case {
        int32_t policy;
        uint8_t tail;
    } cases[] = {{2, 0}, {1, 0x55}, {7, 0x55}};
    for (const Case& c : cases) {
        std::memset(out, 0x55, sizeof out);
        EXPECT_EQ(item.GetBinaryValue(out, 5, false, c.policy), 3) << c.policy;
        EXPECT_EQ(out[2], 255);
        EXPECT_EQ(out[3], c.tail);
        EXPECT_EQ(out[4], c.tail);
    }
    EXPECT_NEXCEPTION(item.GetBinaryValue(out, 5, false, 0), "Value doesn't have correct format.",
                      0);
    // Capacity 0 decodes no digits, and a count of 0 equals the capacity, so this is a success
    // under policy 0 too.
    EXPECT_EQ(item.GetBinaryValue(out, 0, false, 0), 0);
    // The size check stands before the try block, so policy 1 does not turn this exception into a
    // return of 0.
    EXPECT_NEXCEPTION(item.GetBinaryValue(out, -1, false, 1),
                      "Trying to read a block of negative size.", 0);
}

TEST(XmlBinaryValue, BadDigits) {
    NXmlItem item("Data"_ns);
    item.SetValue("00ABF"_ns); // an odd last digit is not decoded
    uint8_t out[3] = {9, 9, 9};
    // Five digits give two whole bytes, fewer than the capacity of 3; policy 1 reports 2 and
    // leaves the third byte at 9.
    EXPECT_EQ(item.GetBinaryValue(out, 3, false, 1), 2);
    EXPECT_EQ(out[2], 9);

    // Here the decoder itself throws. Policy 0 passes its exception on unchanged, whereas the
    // other policies clear the buffer and return 0, not the number of bytes before the bad digit.
    item.SetValue("00ZZ11"_ns);
    EXPECT_NEXCEPTION(item.GetBinaryValue(out, 3, false, 0),
                      "Invalid character to be converted to a number.", 0);
    std::memset(out, 9, sizeof out);
    EXPECT_EQ(item.GetBinaryValue(out, 3, false, 2), 0);
    EXPECT_EQ(out[0], 0); // the whole buffer is cleared
    EXPECT_EQ(out[2], 0);

    // The value is decoded into a separate stream first, so a failure comes before the target is
    // touched.
    NMemoryStream target;
    target.Write("keep", 4);
    EXPECT_NEXCEPTION(item.WriteBinaryValueTo(target, false),
                      "Invalid character to be converted to a number.", 0);
    EXPECT_EQ(Content(target), "keep");
}

TEST(XmlBinaryValue, CompressedAgreesWithPythonZlib) {
    std::string bytes = Sample(5000);
    NXmlItem item("Data"_ns);
    item.SetValue(BinaryValue(bytes, true));
    std::string value = item.GetValue().ToUtf8();
    // Hex doubles the size, so this holds only if the zlib form takes less than half of the 5000
    // bytes.
    EXPECT_LT(value.size(), bytes.size());
    EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Python expands our value, and its own compression of the bytes expands through ours.
    std::string hex = BinaryValue(bytes, false).ToUtf8();
    // The first argument is our compressed value and the second the plain bytes, both in hex. The
    // script prints its verdict on one line and its own compression of the bytes on the next.
    std::string verdict = RunPython("import sys, zlib\n"
                                    "data = bytes.fromhex(sys.argv[2])\n"
                                    "ok = zlib.decompress(bytes.fromhex(sys.argv[1])) == data\n"
                                    "print('ok' if ok else 'differs')\n"
                                    "print(zlib.compress(data, 6).hex())\n",
                                    {value, hex});
    // The rest is read by position: three characters of verdict, then the hex with the newline of
    // print, which pop_back removes. Hence the assertion that stops the case here if the verdict
    // differs.
    ASSERT_EQ(verdict.substr(0, 3), "ok\n");
    NXmlItem fromPython("Data"_ns);
    std::string pythonValue = verdict.substr(3);
    pythonValue.pop_back();
    fromPython.SetValue(NString::FromUtf8(pythonValue)); // lower-case digits read as well
    std::string out(bytes.size(), '\0');
    EXPECT_EQ(fromPython.GetBinaryValue(out.data(), static_cast<int32_t>(out.size()), true, 0),
              static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(out, bytes);

    // The buffer is ten bytes too long, so the count of 5000 falls short of 5010 and policy 2
    // zeroes just those ten.
    std::string longer(bytes.size() + 10, 'x');
    EXPECT_EQ(item.GetBinaryValue(longer.data(), static_cast<int32_t>(longer.size()), true, 2),
              static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(longer.substr(0, bytes.size()), bytes);
    EXPECT_EQ(longer.substr(bytes.size()), std::string(10, '\0'));
}

TEST(XmlBinaryValue, DamagedCompressedValue) {
    std::string bytes = Sample(300);
    NString good = BinaryValue(bytes, true);
    NXmlItem item("Data"_ns);
    // Each case breaks another layer: the end of the data, the hex digits, and the zlib header.
    // FFFF cannot be a header, because 65535 leaves 1 when divided by 31 and a header must leave
    // 0.
    struct Case {
        NString value;
    } cases[] = {
        {good.Mid(0, good.Length() / 2)},                // cut short
        {good.Mid(0, 10) + "G"_ns + good.Mid(11, 1000)}, // not a digit
        {"FFFF"_ns + good.Mid(4, 1000)},                 // no zlib header
    };
    for (const Case& c : cases) {
        item.SetValue(c.value);
        std::string out(bytes.size(), 'x');
        // Policy 1 keeps a short but sound value, yet after an exception the whole buffer is
        // zeroed, including bytes already expanded into it.
        EXPECT_EQ(item.GetBinaryValue(out.data(), static_cast<int32_t>(out.size()), true, 1), 0);
        EXPECT_EQ(out, std::string(bytes.size(), '\0'));
        EXPECT_THROW(item.GetBinaryValue(out.data(), static_cast<int32_t>(out.size()), true, 0),
                     NException);
        NMemoryStream target;
        EXPECT_THROW(item.WriteBinaryValueTo(target, true), NException);
        EXPECT_EQ(target.GetSize(), 0);
    }
    // A cut value is reported by the decompressor, not by the comparison of count and capacity,
    // which has a message of its own. The code here is 0; the wrong checksum in the next case
    // gives 256.
    item.SetValue(good.Mid(0, good.Length() / 2));
    std::string out(1000, 'x');
    EXPECT_NEXCEPTION(item.GetBinaryValue(out.data(), 1000, true, 0),
                      "Source compressed stream has invalid content.", 0);
}

TEST(XmlBinaryValue, DamageAfterTheBufferIsFullIsFound) {
    // The damage lies in the checksum at the end, after every byte that
    // the buffer takes: the read must still go on to it.
    std::string bytes = Sample(300);
    NString good = BinaryValue(bytes, true);
    int32_t n = good.Length();
    // Alters the high digit of the last byte: '0' becomes '1' and anything else becomes '0', so
    // the digit is sure to change and stays a valid one.
    NString damaged =
        good.Mid(0, n - 2) + (good.CharAt(n - 2) == u'0' ? "1"_ns : "0"_ns) + good.Mid(n - 1, 1);
    NXmlItem item("Data"_ns);
    // At 300 the buffer holds exactly the data, so filling it can end before the checksum is
    // reached; at 100 there are still 200 expanded bytes to drop on the way there.
    for (int32_t capacity : {300, 100}) {
        std::string out(static_cast<size_t>(capacity), 'x');
        item.SetValue(damaged);
        EXPECT_EQ(item.GetBinaryValue(out.data(), capacity, true, 1), 0);
        EXPECT_EQ(out, std::string(out.size(), '\0'));
        EXPECT_NEXCEPTION(item.GetBinaryValue(out.data(), capacity, true, 0),
                          "Source compressed stream has invalid content.", 256);
        // The intact value fills the buffer, longer data or not.
        item.SetValue(good);
        EXPECT_EQ(item.GetBinaryValue(out.data(), capacity, true, 1), capacity);
        EXPECT_EQ(out, bytes.substr(0, out.size()));
    }
}

TEST(XmlBinaryValue, StreamsInAndOut) {
    for (bool compress : {false, true}) {
        std::string bytes = Sample(10000);
        NMemoryStream source;
        source.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        source.Seek(1234, 0); // the whole stream is taken, from its start
        NXmlItem item("Data"_ns);
        item.ReadBinaryValueFrom(source, compress);
        // The stream arrives in pieces of 4096, 4096 and 1808 bytes, and BinaryValue writes all
        // 10000 at once; the text must not depend on that.
        EXPECT_EQ(item.GetValue(), BinaryValue(bytes, compress));

        NMemoryStream target;
        target.Write("0123456789", 10);
        item.WriteBinaryValueTo(target, compress);
        // Writing starts at the target's current position, 10, and the stream is then put back
        // there, ready for reading what was written.
        EXPECT_EQ(target.GetPosition(), 10);
        EXPECT_EQ(Content(target), "0123456789" + bytes);
    }
    NXmlItem empty("Data"_ns);
    NMemoryStream nothing;
    empty.ReadBinaryValueFrom(nothing, false);
    EXPECT_EQ(empty.GetValue(), ""_ns);
    EXPECT_NEXCEPTION(empty.SetBinaryValue("x", -1, false),
                      "Trying to write a block of negative size.", 0);
}

namespace {

// A record stored the library's way: one function for both directions.
struct Record {
    // The defaults differ from the values saved below, so a field that loading skipped can be
    // recognised.
    NString name = "none"_ns;
    int32_t count = -1;
    double gain = 0.5;

    // The archive must have an item in both directions. Each HasAttribute has to come directly
    // before its GetCachedAttribute, which returns whatever the last successful lookup found.
    void Serialize(NXmlArchive& archive) {
        NXmlItem& item = *archive.item;
        if (archive.saving) {
            item.SetAttribute("Name"_ns, name);
            item.SetAttributeInt("Count"_ns, count);
            item.SetAttributeDouble("Gain"_ns, gain);
            return;
        }
        if (item.HasAttribute("Name"_ns))
            name = archive.GetCachedAttribute();
        if (item.HasAttribute("Count"_ns))
            count = static_cast<int32_t>(NString::ToInt(archive.GetCachedAttribute()));
        if (item.HasAttribute("Gain"_ns))
            gain = NXmlTextToDouble(archive.GetCachedAttribute());
    }
};

} // namespace

TEST(XmlArchive, SavesAndLoadsARecord) {
    Record saved{"curve"_ns, 42, -3.25};
    NXmlItem item("Record"_ns);
    NXmlArchive out{true, &item};
    saved.Serialize(out);
    EXPECT_EQ(item.GetAttributeOr("Count"_ns, ""_ns), "42"_ns);

    Record loaded;
    NXmlArchive in{false, &item};
    loaded.Serialize(in);
    EXPECT_EQ(loaded.name, "curve"_ns);
    EXPECT_EQ(loaded.count, 42);
    // -3.25 and 0.5 are exact in binary, so they can be compared for equality.
    EXPECT_EQ(loaded.gain, -3.25);

    NXmlItem partial("Record"_ns);
    partial.SetAttribute("count"_ns, "7"_ns); // names ignore case
    Record kept;
    NXmlArchive some{false, &partial};
    kept.Serialize(some);
    EXPECT_EQ(kept.count, 7);
    EXPECT_EQ(kept.name, "none"_ns);
    EXPECT_EQ(kept.gain, 0.5);

    NXmlArchive none;
    EXPECT_NEXCEPTION(none.GetCachedAttribute(), "XML archive has no item.", 0);
}
