// The GUI and dynamic-library entries, run by small programs as separate
// processes, and the images a program may link into its executable.
#include "nlibrary/app/module.h"
#include "nlibrary/app/translationfile.h"
#include "nlibrary/core/languages.h"
#include "python_reference.h"
#include "test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

const std::string kProbe = std::string(NLIB_TEST_PROGRAM_DIR) + "/startup_probe";
const std::string kLibraryHost = std::string(NLIB_TEST_PROGRAM_DIR) + "/library_host";

// The crash text of an access violation names the signal on Linux, the
// exception's code on Windows.
#ifdef _WIN32
const std::string kCrashText = "An exception has occurred in the application, code c0000005. "
#else
const std::string kCrashText = "An exception has occurred in the application, code b. "
#endif
                               "Please make an screenshot and send it to support@example.com .\n";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GuiEntry, ArgumentsArriveWithTheProgramNameFirst) {
    NProcessResult r =
        RunProgram(kProbe, {"args", "b c", "", "\xC3\xA9t\xC3\xA9"}, {"PROBE_ENTRY=gui"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[" + kProbe + "]\n[args]\n[b c]\n[]\n[\xC3\xA9t\xC3\xA9]\n");
    EXPECT_EQ(r.err, "");
}

TEST(GuiEntry, ExitStatusFollowsTheAction) {
    struct Case {
        const char* action;
        int status;
        const char* err;
    } cases[] = {
        {"none", 0, ""},
        {"return7", 7, ""},
        {"throw", 255, ""},
        {"segv", 255, kCrashText.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // A crash skips destructors by design; the leak checker would report that.
        NProcessResult r =
            RunProgram(kProbe, {c.action}, {"PROBE_ENTRY=gui", "ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

// A command line given to the entry is split as the system splits one; the
// reference is Python's quoting of an argument list for that system.
TEST(GuiEntry, ACommandLineIsSplitAsTheSystemSplitsIt) {
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    const std::string script =
        "import subprocess, sys\n"
        "args = ['args', 'a b', '', 'x\"y', 'back\\\\', 'two\\\\\\\\ sl',\n"
        "        'q\\\\\"', 'tab\\there', '\\u00fc', '\"\"']\n"
        "mode = sys.argv[1]\n"
        "if mode == 'line': print('prog.exe ' + subprocess.list2cmdline(args))\n"
        "else: print(''.join('[' + a + ']\\n' for a in ['prog.exe'] + args), end='')\n";
    std::string line = RunPython(script, {"line"});
    ASSERT_FALSE(line.empty());
    line.pop_back();
    const std::string expected = RunPython(script, {"list"});
    NProcessResult r = RunProgram(kProbe, {}, {"PROBE_ENTRY=gui", "PROBE_COMMAND_LINE=" + line});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected) << line;

    // The program name keeps its backslashes; quotes may hold blanks; an
    // open quote runs to the end.
    r = RunProgram(kProbe, {},
                   {"PROBE_ENTRY=gui", "PROBE_COMMAND_LINE=\"C:\\my dir\\p.exe\" args \"open end"});
    EXPECT_EQ(r.out, "[C:\\my dir\\p.exe]\n[args]\n[open end]\n");
}

// A plain program loads a shared library built with the library: the entry
// keeps the library's own handle at loading (its module is named after the
// library's file) and destroys the library's modules, with the unloading
// flag set, when it is unloaded or at the latest when the process ends.
TEST(LibraryEntry, AttachKeepsTheHandleAndDetachDestroysTheModules) {
    NProcessResult r = RunProgram(kLibraryHost, {NLIB_ENTRY_LIBRARY_PATH});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string path = std::filesystem::canonical(NLIB_ENTRY_LIBRARY_PATH).generic_string();
    const std::string start = "loaded\nname=libnlibrary_entry_library\npath=" + path + "\nrun=5\n";
    EXPECT_EQ(r.out.substr(0, start.size()), start);
    const std::string rest = r.out.substr(std::min(start.size(), r.out.size()));
    EXPECT_TRUE(rest == "destroyed unloading=1\nunloaded\n" ||
                rest == "unloaded\ndestroyed unloading=1\n")
        << rest;
    EXPECT_EQ(r.err, "");
}

// A program on the library whose action loads such a library (whose entry
// runs inside guards of its own) still has its own guard against crashes.
TEST(LibraryEntry, TheHostsCrashGuardStillWorks) {
    NProcessResult r = RunProgram(kProbe, {"library-then-segv", NLIB_ENTRY_LIBRARY_PATH},
                                  {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("run=5\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, kCrashText);
}

// A module over images linked into the program, with its executable path kept.
class LinkedModule : public NModule {
public:
    NMemoryStream& Image() { return m_translationImage; }
};

TEST(LinkedImages, InitializeLoadsTheResourcesAndAttachesTheTranslations) {
    TempDir dir;
    std::ofstream(dir.path() + "/hello.txt", std::ios::binary) << "hello";
    std::ofstream(dir.path() + "/def.xml", std::ios::binary)
        << "<lib><resources><resource id=\"greeting\" filename=\"hello.txt\"/></resources></lib>";
    NResourceLibrary::BuildToFile(NString::FromUtf8(dir.path() + "/def.xml"),
                                  NString::FromUtf8(dir.path() + "/lib.nrf"));
    const std::string resources = ReadFile(dir.path() + "/lib.nrf");

    NXmlItem definition("translation"_ns);
    definition.GetOrAddSubItem("languages"_ns)
        ->AddSubItem("language"_ns)
        ->SetAttribute("code"_ns, "fr"_ns);
    NXmlItem* item = definition.GetOrAddSubItem("items"_ns)->AddSubItem("item"_ns);
    item->SetAttribute("original"_ns, "Yes"_ns);
    item->SetAttribute("fr"_ns, "Oui"_ns);
    NArray<NXmlItem*, NKeep> roots;
    roots.Append(&definition);
    NMemoryStream compiled;
    NTranslationTable::CompileBinary(roots, compiled);
    std::string translations(static_cast<size_t>(compiled.GetSize()), '\0');
    compiled.Seek(0, 0);
    compiled.Read(translations.data(), static_cast<int32_t>(translations.size()));

    NLinkedResourceImage = {resources.data(), static_cast<uint32_t>(resources.size())};
    NLinkedTranslationImage = {translations.data(), static_cast<uint32_t>(translations.size())};
    {
        LinkedModule module;
        module.Initialize();
        module.Initialize(); // the images are taken again, not twice
        EXPECT_EQ(module.Resources().GetEntryCount(), 1);
        EXPECT_TRUE(module.Resources().Contains("greeting"_ns));
        EXPECT_EQ(module.Image().GetSize(), static_cast<int64_t>(translations.size()));
        NArray<int32_t> languages;
        module.GetLanguages(languages);
        ASSERT_EQ(languages.Count(), 2);
        EXPECT_EQ(languages[1], NLanguageTable::FindLanguageByCode("fr"_ns));
        module.SetLanguage(languages[1]);
        EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "Oui");
    }
    NLinkedResourceImage = {};
    NLinkedTranslationImage = {};
}

// A FIFO where the resource library beside the executable is looked for is
// not read: the start-up does not wait on it.
TEST(LinkedImages, AFifoBesideTheExecutableIsNoResourceLibrary) {
    NLIB_LINUX_ONLY("makes a FIFO");
    TempDir dir;
    const std::string program = dir.path() + "/probe";
    std::filesystem::copy_file(std::string(NLIB_TEST_PROGRAM_DIR) + "/resource_probe", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ASSERT_EQ(mkfifo((dir.path() + "/probe.nrf").c_str(), 0644), 0);
    NProcessResult r = RunProgram("/usr/bin/timeout", {"-s", "KILL", "60", program});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "entries=0\n");
}

} // namespace
