#include "nlibrary/streams/filestream.h"

#include "nlibrary/app/module.h"
#include "nlibrary/core/codec.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/platform/fileio.h"

#include "test_support.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The unnamed stream is destroyed at the end of the statement, so the content has reached the file
// before this returns.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}
// A file that cannot be opened gives the same empty string as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(FileStream, CreateReplacesAnExistingFile) {
    TempDir dir;
    std::string path = dir.path() + "/a.bin";
    WriteFile(path, "old content");
    {
        // 6 is kWrite | kCreate (2 | 4), which deletes the old file first, hence the size of 0.
        NFileStream f(NString::FromUtf8(path), 6);
        EXPECT_EQ(f.GetSize(), 0);
        f.Write("new", 3);
        f.Close();
    }
    EXPECT_EQ(ReadFile(path), "new");
}

TEST(FileStream, OpenFailures) {
    NLIB_LINUX_ONLY("states the C library's error texts");
    TempDir dir;
    NString missing = NString::FromUtf8(dir.path() + "/missing.txt");
    EXPECT_NEXCEPTION(NFileStream(missing, 1),
                      "File \"" + missing.ToUtf8() +
                          "\" could not be opened. Make sure that it exists.\nError: \"No such "
                          "file or directory\".",
                      257);
    NString folder = NString::FromUtf8(dir.path());
    EXPECT_NEXCEPTION(NFileStream(folder, 1),
                      "File \"" + folder.ToUtf8() +
                          "\" could not be opened. Make sure that it exists.\nError: \"Is a "
                          "directory\".",
                      257);
    NString inMissingFolder = NString::FromUtf8(dir.path() + "/no/x");
    EXPECT_NEXCEPTION(NFileStream(inMissingFolder, 6),
                      "File \"" + inMissingFolder.ToUtf8() +
                          "\" could not be created. Make sure there is no write-protected file "
                          "already existing.\nError: \"No such file or directory\".",
                      257);
    // No name was ever stored here, so the empty name has nothing to reopen: code 0, not 257.
    NFileStream empty;
    EXPECT_NEXCEPTION(empty.Open(NString(), 1),
                      "Empty filename cannot be created. This is an internal error.", 0);
    EXPECT_FALSE(empty.IsOpen());
    EXPECT_NEXCEPTION(empty.Write("x", 1), "File stream is not initialized.", 258);
}

TEST(FileStream, ReadingAndTheEndTest) {
    TempDir dir;
    std::string path = dir.path() + "/r.txt";
    WriteFile(path, "abc");
    NFileStream f(NString::FromUtf8(path), 1);
    EXPECT_FALSE(f.IsEnd());
    char buffer[8];
    EXPECT_EQ(f.Read(buffer, 3), 3);
    // Three bytes read of a size of 3: the end shows at once, without a further read that returns
    // 0.
    EXPECT_TRUE(f.IsEnd());
    EXPECT_EQ(f.Read(buffer, 8), 0);
    f.Seek(1, 0);
    EXPECT_EQ(f.GetPosition(), 1);
    EXPECT_EQ(f.ReadAllText(false), U("bc"));
    // Reopening with an empty name opens the stored one again.
    f.Open(NString(), 2);
    // Origin 2 counts from the end and origin 0 from the start. "d" lands at offset 3, making
    // "abcd", and the cut at 1 leaves "a"; a buffered "d" written after the cut would show up in
    // the content.
    f.Seek(0, 2);
    f.Write("d", 1);
    f.Seek(1, 0);
    f.Truncate();
    f.Close();
    EXPECT_EQ(ReadFile(path), "a");
}

TEST(FileStream, HandlesAreNotInherited) {
    NLIB_LINUX_ONLY("reads /proc/self/fd");
    TempDir dir;
    std::string path = dir.path() + "/cloexec";
    NFileStream f(NString::FromUtf8(path), 6);
    int found = 0;
    // Descriptors 0 to 2 are the standard ones. Numbers not in use make readlink fail and are
    // skipped.
    for (int fd = 3; fd < 1024; ++fd) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        // readlink adds no terminating zero, so the string below is built from the returned
        // length.
        ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n <= 0 || std::string(target, static_cast<size_t>(n)) != path)
            continue;
        ++found;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    // Without this count the test would pass when no descriptor matched at all.
    EXPECT_EQ(found, 1);
}

// A pipe cannot seek: it opens all the same, with no size, and reads to its end.
TEST(FileStream, OpensAPipe) {
    NLIB_LINUX_ONLY("makes a FIFO");
    TempDir dir;
    std::string path = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Open for reading and writing does not wait for a reader, so the data
    // can wait in the pipe until the stream opens it.
    int writer = open(path.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "through a pipe", 14), 14);
    NFileStream f(NString::FromUtf8(path), NFileStream::kRead);
    // Only after the stream has opened: opening a FIFO for reading waits for a writer, and its
    // data is lost once no end is open. With the last writer gone, the second read returns 0
    // instead of blocking.
    close(writer);
    EXPECT_TRUE(f.IsOpen());
    char buffer[32];
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 14);
    EXPECT_EQ(std::string(buffer, 14), "through a pipe");
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 0);
    EXPECT_FALSE(f.IsEnd());
    EXPECT_NEXCEPTION(f.GetSize(), "Could not perform file seek.", 256);

    // Appending to a pipe is writing to it.
    int reader = open(path.c_str(), O_RDWR);
    // This descriptor counts as a reader, so the append neither waits in open nor writes to a
    // broken pipe, and the bytes outlive the stream's Close.
    ASSERT_GE(reader, 0);
    NFileStream log;
    log.OpenForAppend(NString::FromUtf8(path));
    log.Write("appended", 8);
    log.Close();
    EXPECT_EQ(read(reader, buffer, sizeof buffer), 8);
    EXPECT_EQ(std::string(buffer, 8), "appended");
    close(reader);
}

TEST(FileStream, AttachedHandlesNeverReachTheEnd) {
    TempDir dir;
    std::string path = dir.path() + "/attached";
    WriteFile(path, "xy");
    NFileStream f;
    // The stream takes over the handle and closes it in Close. It did not open the file itself, so
    // even a regular file of 2 bytes has no known size for the end test.
    f.Attach(NPlatformOpenFile(NString::FromUtf8(path), NPlatformOpenMode::Read));
    char buffer[4];
    EXPECT_EQ(f.Read(buffer, 4), 2);
    EXPECT_FALSE(f.IsEnd());
    EXPECT_EQ(f.GetName(), U(""));
    f.Close();
    EXPECT_FALSE(f.IsOpen());
}

TEST(FileStream, SeeksIn64Bits) {
    TempDir dir;
    NFileStream f(NString::FromUtf8(dir.path() + "/big"), 6);
    // 5 << 30 is 5368709120, beyond 32 bits; a cut offset would come back as 1073741824. Nothing
    // is written, so the file takes no such space.
    f.Seek(int64_t(5) << 30, 0);
    EXPECT_EQ(f.GetPosition(), int64_t(5) << 30);
}

TEST(FileStream, AppendNeverDeletesAnExistingFile) {
    TempDir dir;
    std::string path = dir.path() + "/log.txt";
    NFileStream f;
    f.OpenForAppend(NString::FromUtf8(path)); // missing: created
    f.Write("a", 1);
    f.Close();
    f.OpenForAppend(NString::FromUtf8(path));
    f.Write("b", 1);
    f.Close();
    EXPECT_EQ(ReadFile(path), "ab");
    // A folder in the way fails to open: the append throws instead of replacing it.
    std::string sub = dir.path() + "/sub";
    ::mkdir(sub.c_str(), 0700);
    EXPECT_THROW(f.OpenForAppend(NString::FromUtf8(sub)), NException);
    struct stat info;
    EXPECT_EQ(::stat(sub.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST(FileStream, FailedWritesAreReported) {
    // This device opens normally but fails each write as if the disk were full, so the error
    // appears only when the buffer is flushed.
    NFileStream full("/dev/full"_ns, 2);
    full.Write("x", 1); // buffered
    EXPECT_NEXCEPTION(full.Flush(),
                      "Error writing to file \"/dev/full\". Probably the disk is full.", 256);
    NFileStream again("/dev/full"_ns, 2);
    again.Write("y", 1);
    EXPECT_NEXCEPTION(again.Close(),
                      "Error writing to file \"/dev/full\". Probably the disk is full.", 256);
    // The exception from Close does not leave the handles open.
    EXPECT_FALSE(again.IsOpen());
}

TEST(ConsoleStream, WritesUtf8Lines) {
    // A separate process, so that its standard output can be captured whole.
    NProcessResult r = RunProgram(NLIB_TEST_PROGRAM_DIR "/console_probe", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "h\xC3\xA9llo\nbytes\xE2\x82\xAC\n");
}

// A module owns a console stream and resets the codecs when it goes; the
// process's standard handles stay open.
TEST(ConsoleStream, ModuleForgetsItsHandlesAndResetsCodecs) {
    NLIB_LINUX_ONLY("checks descriptor flags with fcntl");
    // Fills the cache first; otherwise the check after the module is gone would prove nothing.
    FindCodec("latin2"_ns);
    EXPECT_TRUE(NGlobals().codecCache.filled);
    { NModule module; }
    EXPECT_FALSE(NGlobals().codecCache.filled);
    EXPECT_GE(std::fputs("", stdout), 0);
    // F_GETFD fails with -1 on a closed descriptor.
    EXPECT_NE(::fcntl(::fileno(stdout), F_GETFD), -1);
    // A lookup after the reset has to work again.
    EXPECT_EQ(FindCodec("latin2"_ns)->GetName(), U("ISO-8859-2"));
}
