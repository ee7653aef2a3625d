/*
 * Tests the payload reader and writer on temporary files that play the program's executable. The
 * fixture registers a module under the empty name whose path is such a file, so the default
 * constructor opens what the test has just written. Expected files are put together byte by byte
 * here, independently of the writer. The cases cover the round trip, the reach of the footer
 * search, files without a footer and lengths that do not fit.
 */
#include "nlibrary/app/sfxpayload.h"

#include "nlibrary/app/module.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Neighbouring bytes differ by 13 modulo 256, whereas "N" and "S" differ by 5, so the footer's
// magic cannot turn up in a pattern by chance. Different seeds keep program and payload apart.
std::string Pattern(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    return s;
}

// The footer as the format writes it, built here byte by byte.
std::string Footer(int64_t length) {
    // Footer(5000) is the magic, then 88 13 and six zero bytes.
    std::string f = "NSFXNSFX";
    for (int i = 0; i < 8; ++i)
        f += static_cast<char>((static_cast<uint64_t>(length) >> (8 * i)) & 0xFF);
    return f;
}

// Reads until nothing more comes and neither seeks nor asks for the size, so it also works on the
// executable part, which forbids seeking.
std::string ReadAll(NStream& stream) {
    std::string out;
    char buffer[4096];
    for (int32_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    return out;
}

// A module under the empty name whose executable is a file of the test's.
class PayloadTest : public ::testing::Test {
protected:
    struct FileModule : NModule {
        explicit FileModule(const std::string& path) { m_executablePath = U(path.c_str()); }
    };

    void SetUp() override {
        m_exe = m_dir.path() + "/program";
        WriteBytes(m_exe, "");
        // The registry owns the module and deletes it when it is unregistered.
        NRegisterModuleInstance(NString(), new FileModule(m_exe));
    }
    // Frees the empty name for the next SetUp, and for the last test, which needs it unregistered.
    void TearDown() override { NUnregisterModuleInstance(NString()); }

    TempDir m_dir;
    std::string m_exe;
};

TEST_F(PayloadTest, WriterAndReaderRoundTrip) {
    const std::string program = Pattern(3000, 1);
    const std::string payload = Pattern(5000, 2);
    WriteBytes(m_exe, program);
    NSfxPayloadWriter writer;
    writer.Open(U(m_exe.c_str()));
    writer.Write(payload.data(), 2000);
    // Two writes make one payload: the footer holds their sum, 5000.
    writer.Write(payload.data() + 2000, 3000);
    writer.Close();
    EXPECT_EQ(ReadBytes(m_exe), program + payload + Footer(5000));

    NSfxPayloadStream stream; // the registered module's executable
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.GetSize(), 5000);
    EXPECT_EQ(ReadAll(stream), payload);
    EXPECT_TRUE(stream.IsEnd());
    stream.Seek(0, 0);
    char first = 0;
    ASSERT_EQ(stream.Read(&first, 1), 1);
    // Position 0 is the payload's start, not the file's: the payload begins with byte 2, the
    // program with byte 1.
    EXPECT_EQ(first, payload[0]);
    EXPECT_NEXCEPTION(stream.Write("x", 1),
                      "Error writing to file \"" + m_exe + "\". Probably the disk is full.", 256);

    std::unique_ptr<NStream> exe(stream.OpenExecutablePart());
    EXPECT_EQ(exe->GetSize(), 3000);
    EXPECT_EQ(ReadAll(*exe), program);
    EXPECT_NEXCEPTION(exe->Seek(0, 0), "Seeking operation is forbidden for the size-stream.", 256);
}

TEST_F(PayloadTest, WriterAddsFooterOnlyWhenTheFileGrew) {
    WriteBytes(m_exe, "program");
    NSfxPayloadWriter writer;
    writer.Open(U(m_exe.c_str()));
    writer.Close();
    EXPECT_EQ(ReadBytes(m_exe), "program");

    const std::string fresh = m_dir.path() + "/new.bin";
    // The same writer is opened again, so its starting size must be taken anew: 0 for the new
    // file, which gives a length of 3.
    writer.Open(U(fresh.c_str()));
    writer.Write("abc", 3);
    writer.Close();
    EXPECT_EQ(ReadBytes(fresh), "abc" + Footer(3));
    NSfxPayloadStream stream;
    stream.Open(U(fresh.c_str()));
    EXPECT_EQ(ReadAll(stream), "abc");
}

TEST_F(PayloadTest, FooterFollowedByOtherBytesIsFound) {
    // Two footers: the later one wins, and what follows it is no payload.
    const std::string body = "exe" + std::string("old") + Footer(3) + "PAYLOAD" + Footer(7);
    // In the 45-byte body the later footer begins at 29 and its length 7 leads back to 22, where
    // "PAYLOAD" starts. With no trailing bytes the footer ends the file; otherwise the backward
    // scan has to find it.
    struct Case {
        size_t trailing;
        bool found;
    } cases[] = {{0, true},
                 {100, true},
                 {(1u << 20) - 16, true},  // the footer begins exactly 1 MiB before the end
                 {(1u << 20) - 15, false}, // one byte too far
                 {(1u << 20) + 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trailing);
        WriteBytes(m_exe, body + std::string(c.trailing, 'z'));
        NSfxPayloadStream stream;
        ASSERT_EQ(stream.IsOpen(), c.found);
        if (c.found) {
            EXPECT_EQ(ReadAll(stream), "PAYLOAD");
        }
    }
}

TEST_F(PayloadTest, NoFooterLeavesTheStreamClosed) {
    // In turn: nothing, less than a footer, a file scanned whole, one longer than the scanned
    // mebibyte, and a magic lacking its last letter.
    for (const std::string& bytes : {std::string(), std::string("tiny"), Pattern(5000, 3),
                                     Pattern((1u << 20) + 5, 4), std::string("NSFXNSF")}) {
        SCOPED_TRACE(bytes.size());
        WriteBytes(m_exe, bytes);
        NSfxPayloadStream stream;
        EXPECT_FALSE(stream.IsOpen());
        // Without a payload the executable part is the whole file.
        std::unique_ptr<NStream> exe(stream.OpenExecutablePart());
        EXPECT_EQ(ReadAll(*exe), bytes);
    }
}

TEST_F(PayloadTest, LengthThatDoesNotFitIsRefused) {
    const std::string message = "The payload of file \"" + m_exe + "\" is damaged.";
    // Ten bytes precede the footer, so 11 is one too many. The extreme values show that the length
    // is checked before it is subtracted: 10 minus INT64_MIN would overflow.
    for (int64_t length : {int64_t(11), int64_t(-1), INT64_MIN, INT64_MAX}) {
        WriteBytes(m_exe, "0123456789" + Footer(length));
        // Stays null when the constructor throws, and deleting null does nothing; a stream that
        // did open would be freed.
        NSfxPayloadStream* stream = nullptr;
        EXPECT_NEXCEPTION(stream = new NSfxPayloadStream(), message, 256);
        delete stream;
    }
    // The whole file before the footer is a payload that fits.
    WriteBytes(m_exe, "0123456789" + Footer(10));
    NSfxPayloadStream stream;
    EXPECT_EQ(ReadAll(stream), "0123456789");
}

// Uses no fixture, so no module is registered; the assertion makes sure of that before the
// constructor is tried.
TEST(Payload, DefaultNeedsTheProgramModule) {
    ASSERT_EQ(NFindModuleInstance(NString()), nullptr);
    EXPECT_NEXCEPTION(NSfxPayloadStream(), "No module is registered for the executable payload.",
                      257);
}

} // namespace
