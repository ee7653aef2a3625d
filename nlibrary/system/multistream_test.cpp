/*
 * Tests the multi-part stream by writing patterned data, then looking at the part files directly
 * and reading them back through a second stream. The fixture leaves a finished set of three parts
 * and a definition on disk, which tests read, move, damage or replace. The remaining tests build
 * their own folders for refused input, streams without data and closing by destruction. Writers
 * are closed or destroyed before a reader opens the set, because the definition is saved only at
 * that point.
 */
#include "nlibrary/system/multistream.h"

#include "python_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode and stream-buffer iterators keep each byte as it is, white space included. The
    // empty second argument is the end iterator.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string Pattern(size_t size) {
    std::string s(size, '\0');
    // The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is
    // 1. Data read from the wrong offset is therefore likely to show up as a mismatch.
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
    return s;
}

NString N(const std::string& s) {
    return NString::FromUtf8(s);
}

// A stream of 2500 bytes in parts of 1000, written into a folder "set".
class MultiStreamSet : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = m_dir.path() + "/set";
        fs::create_directory(m_folder);
        m_definition = m_folder + "/data.xml";
        m_data = Pattern(2500);
        Write(m_data, 1000);
    }

    void Write(const std::string& data, int32_t partSize) {
        NMultiStream out;
        out.OpenWrite(N(m_definition), N(m_folder + "/data"), partSize);
        // Two calls, so that a part is filled by more than one write. The data must hold at least
        // 700 bytes. For 2500 bytes in parts of 1000, the second call adds 300 to the first part,
        // fills the second and puts 500 in the third.
        out.Write(data.data(), 700);
        out.Write(data.data() + 700, static_cast<int32_t>(data.size() - 700));
        out.Close();
    }

    TempDir m_dir;
    std::string m_folder;
    std::string m_definition;
    std::string m_data;
};

TEST_F(MultiStreamSet, WritingCutsPartsAndDescribesThem) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    EXPECT_EQ(ReadBytes(m_folder + "/data1.cab"), m_data.substr(0, 1000));
    EXPECT_EQ(ReadBytes(m_folder + "/data2.cab"), m_data.substr(1000, 1000));
    EXPECT_EQ(ReadBytes(m_folder + "/data3.cab"), m_data.substr(2000));
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    // The definition against Python's XML parser and hashlib.
    std::vector<std::string> lines =
        RunPythonLines("import hashlib, os, xml.etree.ElementTree as E\n"
                       "root = E.parse('" +
                       m_definition +
                       "').getroot()\n"
                       "print(root.tag, root.get('PartSize'))\n"
                       "for f in root.findall('File'):\n"
                       "    b = open(os.path.join('" +
                       m_folder +
                       "', f.get('Name')), 'rb').read()\n"
                       "    print(f.get('Name'), f.get('Size') == str(len(b)), "
                       "f.get('MD5') == hashlib.md5(b).hexdigest().upper())\n");
    // The script compares the size as text and the digest in upper case, so both the number format
    // and the letter case written by Close are fixed here.
    EXPECT_EQ(lines, (std::vector<std::string>{"MultiFileDefinition 1000", "data1.cab True True",
                                               "data2.cab True True", "data3.cab True True"}));
    EXPECT_EQ(ReadBytes(m_definition).substr(0, 5), "<?xml");
}

TEST_F(MultiStreamSet, ExactMultipleMakesNoEmptyPart) {
    // The fixture has already written three parts. Without clearing the folder, its data3.cab
    // would still be there and the check below would fail.
    fs::remove_all(m_folder);
    fs::create_directory(m_folder);
    Write(Pattern(2000), 1000);
    EXPECT_TRUE(fs::exists(m_folder + "/data2.cab"));
    EXPECT_FALSE(fs::exists(m_folder + "/data3.cab"));
    NMultiStream in;
    in.OpenRead(N(m_definition));
    EXPECT_EQ(in.GetSize(), 2000);
    EXPECT_EQ(in.Verify(), NString());
}

TEST_F(MultiStreamSet, ReadsBackAcrossParts) {
    NMultiStream in;
    in.OpenRead(N(m_definition));
    EXPECT_EQ(in.GetSize(), 2500);
    std::string back(3000, '\0');
    // Asking for more than the stream holds returns the 2500 bytes there are, gathered from three
    // files in one call.
    EXPECT_EQ(in.Read(back.data(), 3000), 2500);
    back.resize(2500);
    EXPECT_EQ(back, m_data);
    EXPECT_TRUE(in.IsEnd());
    EXPECT_EQ(in.GetPosition(), 2500);
    EXPECT_EQ(in.Read(back.data(), 10), 0);
}

TEST_F(MultiStreamSet, SeeksAcrossParts) {
    NMultiStream in;
    in.OpenRead(N(m_definition));
    char c = 0;
    // At a part's end the stream stays in that part; the next byte is the next part's first.
    in.Seek(1000, 0);
    EXPECT_EQ(in.GetPosition(), 1000);
    EXPECT_FALSE(in.IsEnd());
    ASSERT_EQ(in.Read(&c, 1), 1);
    EXPECT_EQ(c, m_data[1000]);

    in.Seek(1500, 0);
    // Position 1510 is offset 510 in the second part, so a relative seek has to count the part
    // before it.
    in.Seek(10, 1);
    EXPECT_EQ(in.GetPosition(), 1510);
    ASSERT_EQ(in.Read(&c, 1), 1);
    EXPECT_EQ(c, m_data[1510]);

    // One byte before the end is position 2499, offset 499 in the third part.
    in.Seek(-1, 2);
    ASSERT_EQ(in.Read(&c, 1), 1);
    EXPECT_EQ(c, m_data[2499]);
    in.Seek(2500, 0);
    EXPECT_TRUE(in.IsEnd());

    // A failed seek leaves the position where it was.
    in.Seek(1234, 0);
    EXPECT_NEXCEPTION(in.Seek(2501, 0), "Could not perform file seek.", 256);
    EXPECT_NEXCEPTION(in.Seek(-1, 0), "Could not perform file seek.", 256);
    // Adding the current position 1234 to this offset overflows 64 bits, which must be reported
    // like any other target out of range.
    EXPECT_NEXCEPTION(in.Seek(INT64_MAX, 1), "Could not perform file seek.", 256);
    EXPECT_NEXCEPTION(in.Seek(0, 3), "Invalid seek origin.", 2);
    EXPECT_EQ(in.GetPosition(), 1234);
    // Reading a byte shows that the part's file did not move either, which the reported position
    // alone would not prove.
    ASSERT_EQ(in.Read(&c, 1), 1);
    EXPECT_EQ(c, m_data[1234]);
    EXPECT_NEXCEPTION(in.Write("x", 1), "Invalid operation (writing to a read-only multistream).",
                      0);
}

TEST_F(MultiStreamSet, PartsAreSearchedInTheFoldersAbove) {
    // The definition stays in "set" while this part moves one folder up, where only the climb
    // through the parent folders can find it.
    fs::rename(m_folder + "/data2.cab", m_dir.path() + "/data2.cab");
    {
        NMultiStream in;
        in.OpenRead(N(m_definition));
        std::string back(2500, '\0');
        EXPECT_EQ(in.Read(back.data(), 2500), 2500);
        EXPECT_EQ(back, m_data);
        EXPECT_EQ(in.Verify(), NString());
    }
    fs::remove(m_dir.path() + "/data2.cab");
    NMultiStream in;
    EXPECT_NEXCEPTION(in.OpenRead(N(m_definition)), "Could not find file data2.cab.", 0);
    // The first part was already open when the second was not found. A size of 0 shows that it was
    // released again.
    EXPECT_EQ(in.GetSize(), 0);
    EXPECT_EQ(in.Read(nullptr, 0), 0);
}

TEST_F(MultiStreamSet, VerifyNamesTheChangedPart) {
    std::string second = ReadBytes(m_folder + "/data2.cab");
    // Flipping one bit keeps the size, so the digest alone can reveal the change.
    second[500] ^= 1;
    WriteBytes(m_folder + "/data2.cab", second);
    NMultiStream in;
    in.OpenRead(N(m_definition));
    // Position 1700 lies in the changed part, so the check below covers the file that is hashed
    // and then rejected.
    in.Seek(1700, 0);
    EXPECT_TRUE(in.VerifyPart(0));
    EXPECT_FALSE(in.VerifyPart(1));
    EXPECT_EQ(in.Verify().ToUtf8(), m_folder + "/data2.cab");
    // Hashing the parts did not move the stream.
    EXPECT_EQ(in.GetPosition(), 1700);
    char c = 0;
    ASSERT_EQ(in.Read(&c, 1), 1);
    EXPECT_EQ(c, m_data[1700]);
    EXPECT_NEXCEPTION(in.VerifyPart(3), "Index out of range.", 0);

    // A part of another size fails before its digest is looked at.
    WriteBytes(m_folder + "/data3.cab", m_data.substr(2000, 499));
    NMultiStream again;
    again.OpenRead(N(m_definition));
    EXPECT_FALSE(again.VerifyPart(2));
}

TEST_F(MultiStreamSet, RewritingAfterABackwardSeekKeepsTheParts) {
    NMultiStream out;
    out.OpenWrite(N(m_definition), N(m_folder + "/data"), 1000);
    const std::string data = Pattern(2500);
    out.Write(data.data(), 2500);
    // The first rewrite stays inside the first part, at 900 to 919. The second starts at 990 and
    // puts 10 bytes there and 10 at the start of the second part, which must be reused and not
    // created anew.
    out.Seek(900, 0);
    out.Write("ABCDEFGHIJKLMNOPQRST", 20);
    EXPECT_EQ(out.GetPosition(), 920);
    out.Seek(990, 0);
    out.Write("0123456789abcdefghij", 20); // crosses into the second part
    // Overwriting in place adds no bytes and no parts.
    EXPECT_EQ(out.GetSize(), 2500);
    out.Close();
    std::string expected = data;
    expected.replace(900, 20, "ABCDEFGHIJKLMNOPQRST");
    expected.replace(990, 20, "0123456789abcdefghij");
    EXPECT_EQ(ReadBytes(m_folder + "/data1.cab") + ReadBytes(m_folder + "/data2.cab") +
                  ReadBytes(m_folder + "/data3.cab"),
              expected);
    NMultiStream in;
    in.OpenRead(N(m_definition));
    // Passes because the digests are taken in Close, after the rewrites, and not while the data is
    // first written.
    EXPECT_EQ(in.Verify(), NString());
}

TEST(MultiStream, RefusesBadDefinitionsAndPartSizes) {
    TempDir dir;
    const std::string definition = dir.path() + "/d.xml";
    // A real part, so that the first case can fail for nothing but its missing "PartSize".
    WriteBytes(dir.path() + "/p1.cab", "x");
    struct Case {
        std::string xml;
        std::string message;
        uint32_t code;
    } cases[] = {
        {"<MultiFileDefinition><File Name=\"p1.cab\"/></MultiFileDefinition>",
         "Could not find required attribute (PartSize).", 0},
        {"<MultiFileDefinition PartSize=\"1\"><File/></MultiFileDefinition>",
         "Could not find required attribute (Name).", 0},
        {"<MultiFileDefinition PartSize=\"1\"><File Name=\"../d.xml\"/></MultiFileDefinition>",
         "Invalid part file name \"../d.xml\".", 256},
        {"<MultiFileDefinition PartSize=\"1\"><File Name=\"/etc/passwd\"/></MultiFileDefinition>",
         "Invalid part file name \"/etc/passwd\".", 256},
        {"<MultiFileDefinition PartSize=\"1\"><File Name=\"..\"/></MultiFileDefinition>",
         "Invalid part file name \"..\".", 256},
        {"<MultiFileDefinition PartSize=\"1\"><File Name=\"\"/></MultiFileDefinition>",
         "Invalid part file name \"\".", 256},
    };
    for (const Case& c : cases) {
        WriteBytes(definition, c.xml);
        NMultiStream in;
        EXPECT_NEXCEPTION(in.OpenRead(N(definition)), c.message, c.code);
        // Whatever had been loaded before the failure is gone again.
        EXPECT_EQ(in.GetSize(), 0);
    }
    NMultiStream out;
    EXPECT_NEXCEPTION(out.OpenWrite(N(definition), N(dir.path() + "/p"), 0), "Invalid part size 0.",
                      2);
    // The refused part size left the stream closed, so writing is rejected as on a stream opened
    // for reading.
    EXPECT_NEXCEPTION(out.Write("x", 1), "Invalid operation (writing to a read-only multistream).",
                      0);
}

TEST(MultiStream, EmptyStreams) {
    TempDir dir;
    const std::string definition = dir.path() + "/d.xml";
    NMultiStream out;
    out.OpenWrite(N(definition), N(dir.path() + "/p"), 10);
    // Before the first write: nothing to read, position 0, no file made.
    EXPECT_EQ(out.GetPosition(), 0);
    EXPECT_TRUE(out.IsEnd());
    // Without parts, position 0 is the one valid target; the next line shows that even 1 is
    // refused.
    out.Seek(0, 0);
    EXPECT_NEXCEPTION(out.Seek(1, 0), "Could not perform file seek.", 256);
    // Still saves a definition, with a part size but no "File" elements, which the reader below
    // must accept.
    out.Close();
    EXPECT_FALSE(fs::exists(dir.path() + "/p1.cab"));
    NMultiStream in;
    in.OpenRead(N(definition));
    char c;
    EXPECT_EQ(in.Read(&c, 1), 0);
    EXPECT_TRUE(in.IsEnd());
    EXPECT_EQ(in.GetSize(), 0);
    EXPECT_EQ(in.Verify(), NString());
}

TEST(MultiStream, DestroyingAnOpenStreamWritesTheDefinition) {
    TempDir dir;
    const std::string definition = dir.path() + "/d.xml";
    {
        NMultiStream out;
        out.OpenWrite(N(definition), N(dir.path() + "/p"), 4);
        // Six bytes in parts of 4 make "abcd" and "ef". The end of the block destroys the stream
        // without an explicit Close, and this must save the definition before the reader opens it.
        out.Write("abcdef", 6);
    }
    NMultiStream in;
    in.OpenRead(N(definition));
    EXPECT_EQ(in.GetSize(), 6);
    EXPECT_EQ(in.Verify(), NString());
}

} // namespace
