/*
 * Checks how NFile starts programs, hands documents and addresses to the desktop's opener, writes
 * shell scripts and link files, and handles the environment. The ExecuteTest cases put a private
 * folder of shell scripts first on PATH. Those scripts write their arguments to files, so a test
 * compares what a started process received, not what the library reports. Script text is compared
 * literally and then read back by Python's shlex or run by /bin/sh. Current folder and PATH belong
 * to the whole process, so a test that changes them must put them back before the next one runs.
 */
#include "nlibrary/core/exception.h"
#include "nlibrary/platform/pathtext.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/system/file.h"
#include "tests/support/python_reference.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Gives "" for a file that cannot be opened, so a missing record shows up as a failed comparison.
// Binary mode keeps each byte as it was written.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The unnamed stream is closed at the end of its statement, so the text is complete and no writer
// holds the file when it is made executable and later started. The body comes without the "#!"
// line.
void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

// The opener is started without waiting: its record appears a moment later.
std::string AwaitFile(const std::string& path) {
    // Looks up to 500 times, 10 ms apart, so it gives up after about 5 seconds; the text returned
    // is then "" and the caller's comparison fails.
    for (int i = 0; i < 500 && ::access(path.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ReadAll(path);
}

// A search path that holds a fake opener (recording its arguments one a line
// in "opened") and the system's own folders; the previous path and current
// folder come back at the end.
class ExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The text is copied because a later setenv may invalidate getenv's pointer. An unset PATH
        // is kept as "".
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        char buffer[4096];
        m_oldFolder = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
        m_bin = m_dir.path() + "/bin";
        ::mkdir(m_bin.c_str(), 0755);
        // The record is written under another name and then renamed, so "opened" never appears
        // half written to a test polling for it. Exit code 3 lets a waiting caller recognise this
        // script. The folder's path stands between double quotes in the script, so it must not
        // hold characters special there.
        WriteScript(m_bin + "/xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                             m_dir.path() + "/opened.tmp\"\nmv \"" + m_dir.path() +
                                             "/opened.tmp\" \"" + m_dir.path() +
                                             "/opened\"\nexit 3\n");
        ::setenv("PATH", (m_bin + ":/usr/bin:/bin").c_str(), 1);
    }
    // Runs before the members are destroyed, so the process has already left any folder inside
    // m_dir when m_dir goes.
    void TearDown() override {
        ::setenv("PATH", m_oldPath.c_str(), 1);
        ::chdir(m_oldFolder.c_str());
    }
    std::string Opened() { return AwaitFile(m_dir.path() + "/opened"); }
    // Looks once without waiting, so a test expecting no record must first allow time for one to
    // appear.
    bool WasOpened() { return ::access((m_dir.path() + "/opened").c_str(), F_OK) == 0; }

    TempDir m_dir;
    std::string m_bin;
    std::string m_oldPath;
    std::string m_oldFolder;
};

NArray<NString> List(std::initializer_list<const char*> items) {
    NArray<NString> list;
    for (const char* item : items)
        list.Append(U(item));
    return list;
}

} // namespace

TEST_F(ExecuteTest, ProgramAlongSearchPathGetsArgumentVectorAndGivesExitCode) {
    NLIB_LINUX_ONLY("starts shell scripts");
    WriteScript(m_bin + "/recorder", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                         m_dir.path() + "/args\"\nexit 7\n");
    // Each of these would arrive changed if a shell parsed the line: a blank would split it, the
    // substitution would run, the quotes would be taken away.
    const NArray<NString> args = List({"a b", "$(touch pwned)", "'\"", "-x"});
    EXPECT_EQ(NFile::Execute("recorder"_ns, &args, NString(), true), 7);
    EXPECT_EQ(ReadAll(m_dir.path() + "/args"), "a b\n$(touch pwned)\n'\"\n-x\n");
    // A substitution that had run would have left this file in the current folder.
    EXPECT_NE(::access("pwned", F_OK), 0);

    // Two blanks in a row give no empty argument, and the lone quotation mark stays part of the
    // third word. The script's ">" empties "args" first, so only this run's words are read below.
    EXPECT_EQ(NFile::ExecuteCommandLine("recorder"_ns, "one  two \"three"_ns, NString(), true), 7);
    EXPECT_EQ(ReadAll(m_dir.path() + "/args"), "one\ntwo\n\"three\n");
}

TEST_F(ExecuteTest, WorkingFolderStaysCurrent) {
    NLIB_LINUX_ONLY("starts shell scripts");
    const std::string work = m_dir.path() + "/work";
    ::mkdir(work.c_str(), 0755);
    EXPECT_EQ(NFile::Execute("true"_ns, nullptr, U(work.c_str()), true), 0);
    // Asks the test process itself, not the program it started; TearDown goes back to the old
    // folder.
    EXPECT_EQ(NFile::GetCurrentFolder().ToUtf8(), work);
}

TEST_F(ExecuteTest, DocumentGoesToOpener) {
    NLIB_LINUX_ONLY("stands a shell script in for xdg-open");
    // The file is created without execute permission, so it cannot be started as a program and has
    // to go to the opener.
    const std::string doc = m_dir.path() + "/notes.txt";
    std::ofstream(doc) << "text";
    // Waiting gives the opener's exit code; the document is its one argument.
    EXPECT_EQ(NFile::Execute(U(doc.c_str()), nullptr, NString(), true), 3);
    EXPECT_EQ(ReadAll(m_dir.path() + "/opened"), doc + "\n");
    ::unlink((m_dir.path() + "/opened").c_str());
    // The first record was removed above, so Opened cannot return it by mistake. The result is 0
    // and not a process id because the opener took the document.
    EXPECT_EQ(NFile::Execute(U(doc.c_str()), nullptr, NString(), false), 0);
    EXPECT_EQ(Opened(), doc + "\n");
}

TEST_F(ExecuteTest, NeitherProgramNorOpenerThrows) {
    ::unlink((m_bin + "/xdg-open").c_str());
    ::setenv("PATH", m_bin.c_str(), 1);
    try {
        NFile::Execute("no-such-program"_ns, nullptr, NString(), true);
        FAIL() << "no exception";
    } catch (const NException& e) {
        EXPECT_EQ(e.code, 0u);
        // rfind with position 0 matches only at the start, so this is a prefix test; the text
        // after the blank is left open.
        EXPECT_EQ(e.message.ToUtf8().rfind("Could not execute file \"no-such-program\". ", 0), 0u)
            << e.message.ToUtf8();
    }
}

TEST(ExecuteText, BuildCommandLine) {
    const NArray<NString> args = List({"a", "b c", "d \"e\"", ""});
    // "b c" gains quotation marks; d "e" holds a blank too but already has marks, so it stays
    // bare. The empty argument leaves only its blank at the end.
    EXPECT_EQ(NFile::BuildCommandLine("tool"_ns, &args).ToUtf8(), "tool a \"b c\" d \"e\" ");
    EXPECT_EQ(NFile::BuildCommandLine("tool"_ns, nullptr).ToUtf8(), "tool");
}

TEST(ExecuteText, ScriptLinesReadBackByTheShellAsWritten) {
    NLIB_LINUX_ONLY("reads the lines back with bash");
    TempDir dir;
    const std::string script = dir.path() + "/script.sh";
    const NArray<NString> args = List({"a", "b c", "it's", "$HOME", "`x`", ""});
    {
        // The inner block ends the stream's life before the script is read back.
        NFileStream file(U(script.c_str()), NFileStream::kWrite | NFileStream::kCreate);
        NFile::WriteCommandLines(file, "tool"_ns, &args, U("/work dir"));
        NFile::WriteCommandLines(file, "tool"_ns, nullptr, NString());
        NFile::WriteSetLine(file, "NAME"_ns, U("x y;$z"));
    }
    // Inside single quotes the shell changes nothing, so only the quote itself needs care: it's
    // becomes 'it'\''s', which closes the quotes, adds an escaped quote and opens them again. The
    // empty argument must be written as '' or it would vanish.
    EXPECT_EQ(ReadAll(script), "cd '/work dir'\ntool a 'b c' 'it'\\''s' '$HOME' '`x`' ''\ntool\n"
                               "export NAME='x y;$z'\n");
    // POSIX shell word splitting as the reference.
    const std::string words = RunPython(
        "import shlex,sys\nfor l in open(sys.argv[1]): print(shlex.split(l))\n", {script});
    // Python prints a text holding a single quote between double quotes, hence "it's" here.
    EXPECT_EQ(words, "['cd', '/work dir']\n['tool', 'a', 'b c', \"it's\", '$HOME', '`x`', '']\n"
                     "['tool']\n['export', 'NAME=x y;$z']\n");

    NFileStream file(U((dir.path() + "/bad.sh").c_str()),
                     NFileStream::kWrite | NFileStream::kCreate);
    // Unquoted, the ";" would end the export command and start another, and a name cannot be
    // quoted as a value can.
    EXPECT_NEXCEPTION(NFile::WriteSetLine(file, "A;rm"_ns, "v"_ns),
                      "\"A;rm\" is not a valid variable name.", 2);
}

TEST(ExecuteText, ScriptRunByTheShellSetsAndExportsAndKeepsNameBytes) {
    NLIB_LINUX_ONLY("starts a shell script");
    TempDir dir;
    const std::string script = dir.path() + "/script.sh";
    // The line break makes the quoted value span two lines of the script.
    const std::string value = "it's \"$HOME\" `x` \\ a\nb";
    // A name with a byte that is not UTF-8 and a byte order mark.
    const std::string name = "a\xff"
                             "b\xef\xbb\xbf c";
    {
        NFileStream file(U(script.c_str()), NFileStream::kWrite | NFileStream::kCreate);
        NFile::WriteSetLine(file, "NAME"_ns, U(value.c_str()));
        // A second sh prints the variable, which it can know only if the script exported it. The
        // "|" marks where the value ends.
        NArray<NString> show;
        show.Append("-c"_ns);
        show.Append(U("printf '%s|' \"$NAME\""));
        NFile::WriteCommandLines(file, "sh"_ns, &show, NString());
        NArray<NString> words;
        words.Append("%s"_ns);
        words.Append(NPlatformPathFromSystem(name));
        NFile::WriteCommandLines(file, "printf"_ns, &words, NString());
        // A folder that looks like an option of cd.
        ::mkdir((dir.path() + "/-dir").c_str(), 0755);
        // This "cd" must come first: the relative "-dir" of the next call is looked up from the
        // folder it sets.
        NFile::WriteCommandLines(file, "true"_ns, nullptr, U(dir.path().c_str()));
        NFile::WriteCommandLines(file, "pwd"_ns, nullptr, "-dir"_ns);
    }
    const NProcessResult r = RunProgram("/bin/sh", {script});
    EXPECT_EQ(r.status, 0) << r.err;
    // Neither printf ends its output with a line break, so value, name and folder follow each
    // other directly; the last line break is pwd's.
    EXPECT_EQ(r.out, value + "|" + name + dir.path() + "/-dir\n");
}

TEST_F(ExecuteTest, ProgramStartedWithoutWaitingLeavesNoZombie) {
    NLIB_LINUX_ONLY("looks for the zombie in /proc");
    const int64_t pid = NFile::Execute("true"_ns, nullptr, NString(), false);
    ASSERT_GT(pid, 0);
    // An ended child keeps its /proc entry until its parent collects the exit status, so the
    // entry's disappearance shows that this happened.
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::access(stat.c_str(), F_OK) != 0;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << ReadAll(stat);
}

TEST_F(ExecuteTest, WebAddressesGoToOpenerAsOneArgument) {
    NLIB_LINUX_ONLY("stands a shell script in for xdg-open");
    NFile::ExecuteWWW(U("https://example.org/a b?x=1&y=2"));
    EXPECT_EQ(Opened(), "https://example.org/a b?x=1&y=2\n");
}

TEST_F(ExecuteTest, OtherSchemesAndEmptyAddressAreRefused) {
    for (const char* address : {"", "file:///etc/passwd", "/bin/sh", "javascript:alert(1)", "-x"})
        NFile::ExecuteWWW(U(address));
    // There is no event to wait for, so a wrongly started opener gets 200 ms to leave its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(WasOpened());
}

TEST_F(ExecuteTest, MailAddress) {
    NLIB_LINUX_ONLY("stands a shell script in for xdg-open");
    NFile::ExecuteMail(U("me@example.org"), NString());
    EXPECT_EQ(Opened(), "mailto: me@example.org\n");
    ::unlink((m_dir.path() + "/opened").c_str());
    NFile::ExecuteMail(U("me@example.org"), U("Hi & bye?attach=/etc/passwd"));
    // "&", "?", "=" and "/" are encoded as %26, %3F, %3D and %2F, so "attach=" stays part of the
    // subject and does not become a field of its own.
    EXPECT_EQ(Opened(),
              "mailto: me@example.org?subject=Hi%20%26%20bye%3Fattach%3D%2Fetc%2Fpasswd\n");
}

TEST_F(ExecuteTest, OpenerFailureIsDropped) {
    ::setenv("PATH", "/nonexistent", 1);
    // There is nothing to compare: an exception leaving either call would fail the test.
    NFile::ExecuteWWW("http://example.org"_ns);
    NFile::ExecuteMail("a@b"_ns, "s"_ns);
}

TEST(Links, InternetShortcutFile) {
    TempDir dir;
    const std::string link = dir.path() + "/site";
    std::ofstream(link + ".url") << "old contents that are longer";
    // The "://" selects the internet shortcut, whatever the case of the scheme, and the old text
    // must be replaced, not extended.
    NFile::CreateLink("HTTP://example.org/"_ns, U(link.c_str()), NString(), NString());
    EXPECT_EQ(ReadAll(link + ".url"), "[InternetShortcut]\nURL=HTTP://example.org/\n");
}

TEST(Links, FileLinkRecordsTargetFolder) {
    TempDir dir;
    const std::string target = dir.path() + "/app/program";
    const std::string link = dir.path() + "/Program";
    NFile::CreateLink(U(target.c_str()), U(link.c_str()), "-v"_ns, NString());
    const NLinkInfo info = NReadLink(U((link + ".lnk").c_str()));
    EXPECT_EQ(info.target.ToUtf8(), target);
    EXPECT_EQ(info.arguments.ToUtf8(), "-v");
    // No description was given, so the target stands in for it.
    EXPECT_EQ(info.description.ToUtf8(), target);
    EXPECT_EQ(info.folder.ToUtf8(), dir.path() + "/app");

    // Written as it is, this argument would add a second "Target=" line to the link file.
    EXPECT_NEXCEPTION(
        NFile::CreateLink(U(target.c_str()), U(link.c_str()), "a\nTarget=/x"_ns, NString()),
        "Could not create file link at \"" + link + ".lnk\" to \"" + target + "\".", 0);
    // A target of its own that would forge a line, or lose a byte, is refused too.
    const std::string forged = target + "\nTarget=/etc/passwd";
    // The description "d" is given so that the target alone is the cause; left empty, it would
    // repeat the target's text.
    EXPECT_NEXCEPTION(NFile::CreateLink(U(forged.c_str()), U(link.c_str()), NString(), "d"_ns),
                      "Could not create file link at \"" + link + ".lnk\" to \"" + forged + "\".",
                      0);
    EXPECT_THROW(NFile::CreateLink(NPlatformPathFromSystem(target + "\xff"), U(link.c_str()),
                                   NString(), "d"_ns),
                 NException);
    // The refused calls above named the same link, and its first contents must have survived them.
    EXPECT_EQ(NReadLink(U((link + ".lnk").c_str())).target.ToUtf8(), target);
#ifndef _WIN32
    // A byte order mark inside a name reads back as it was written (the
    // library's own link format; Windows keeps the system's shell links).
    const NString marked = NPlatformPathFromSystem(target + "\xef\xbb\xbf"
                                                            "2");
    NFile::CreateLink(marked, U(link.c_str()), NString(), NString());
    EXPECT_TRUE(NReadLink(U((link + ".lnk").c_str())).target == marked);
#endif
    EXPECT_NEXCEPTION(NShellPathToItemId(NString()), "Could not resolve path .", 0);
}

TEST(Links, DamagedLinkFiles) {
    NLIB_LINUX_ONLY(
        "damages the library's own link format; Windows reads the system's shell links");
    TempDir dir;
    const std::string path = dir.path() + "/x.lnk";
    // In turn: an empty file, a wrong first line, no target line, and a target line without a
    // value.
    for (const char* contents : {"", "[Other]\nTarget=/a\n", "[NorvanticLink]\nArguments=a\n",
                                 "[NorvanticLink]\nTarget="}) {
        std::ofstream(path, std::ios::trunc | std::ios::binary) << contents;
        EXPECT_NEXCEPTION(NReadLink(U(path.c_str())), "Invalid file contents.", 256);
    }
    // A byte order mark before the first line, and what follows a 0 byte, are ignored.
    std::ofstream(path, std::ios::trunc | std::ios::binary)
        << std::string("\xef\xbb\xbf[NorvanticLink]\nTarget=/a\n\0Target=/b\n", 40);
    // The explicit length 40 (3 + 16 + 10 + 1 + 10 bytes) keeps the text after the 0 byte in the
    // file; without it the string would end there and "/b" would never be written.
    EXPECT_EQ(NReadLink(U(path.c_str())).target.ToUtf8(), "/a");
}

TEST(Links, DeleteLinkPrefersInternetShortcut) {
    TempDir dir;
    const std::string link = dir.path() + "/both";
    std::ofstream(link + ".url") << "u";
    std::ofstream(link + ".lnk") << "l";
    NFile::DeleteLink(U(link.c_str()));
    EXPECT_NE(::access((link + ".url").c_str(), F_OK), 0);
    EXPECT_EQ(::access((link + ".lnk").c_str(), F_OK), 0);
    // With the ".url" gone, the same call now takes the ".lnk"; a third call finds neither and
    // must name the ".lnk" in its message.
    NFile::DeleteLink(U(link.c_str()));
    EXPECT_NE(::access((link + ".lnk").c_str(), F_OK), 0);
    try {
        NFile::DeleteLink(U(link.c_str()));
        FAIL() << "no exception";
    } catch (const NException& e) {
        EXPECT_NE(e.message.ToUtf8().find(link + ".lnk"), std::string::npos) << e.message.ToUtf8();
    }
}

TEST(Environment, VariablesAndSearchPath) {
    NLIB_LINUX_ONLY("reads the environment as UTF-8 through getenv");
    EXPECT_TRUE(GetEnvVar("NLIBRARY_NO_SUCH_VARIABLE"_ns).IsEmpty());
    SetEnvVar("NLIBRARY_TEST_VARIABLE"_ns, U("wert \xc3\xa4"));
    EXPECT_EQ(GetEnvVar("NLIBRARY_TEST_VARIABLE"_ns).ToUtf8(), "wert \xc3\xa4");
    EXPECT_STREQ(std::getenv("NLIBRARY_TEST_VARIABLE"), "wert \xc3\xa4");

    const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    NFile::SetPathFolders(List({"/one", "/two"}));
    // Starts with one entry to show that GetPathFolders appends, giving 1 + 2 = 3 entries.
    NArray<NString> folders = List({"first"});
    NFile::GetPathFolders(folders);
    ::setenv("PATH", old.c_str(), 1);
    // PATH is put back before this line because a failed ASSERT leaves the test at once.
    ASSERT_EQ(folders.Count(), 3);
    EXPECT_EQ(folders[1].ToUtf8(), "/one");
    EXPECT_EQ(folders[2].ToUtf8(), "/two");
}

TEST(Environment, RedirectConsoleToFile) {
    NLIB_LINUX_ONLY("redirects through /dev/tty");
    TempDir dir;
    const std::string out = dir.path() + "/out.txt";
    // In a child process so that the test runner's own output is left alone.
    const pid_t pid = ::fork();
    if (pid == 0) {
        NFile::RedirectConsole(U(out.c_str()));
        std::fputs("redirected\n", stdout);
        // _exit does not flush stdio's buffers, so without this the text would be lost.
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(ReadAll(out), "redirected\n");
}
