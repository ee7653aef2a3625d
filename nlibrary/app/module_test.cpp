/*
 * Runs a separate probe program to see how a program built on the library starts, receives its
 * arguments and turns its outcome into an exit status, then exercises the module registry and
 * NModule inside the test process. The Startup tests compare the child's status and its complete
 * output streams. The registry is shared by the process, so the tests register names that differ
 * from one another, and one test empties it altogether.
 */
#include "nlibrary/app/module.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const std::string kProbe = std::string(NLIB_TEST_PROGRAM_DIR) + "/startup_probe";
const std::string kCrashText = "An exception has occurred in the application, code ";

TEST(Startup, ExitStatusFollowsTheAction) {
    struct Case {
        const char* action;
        int status;
        bool crashText;
    } cases[] = {
        {"none", 0, false},  {"return7", 7, false}, {"throw", 255, false},
        {"segv", 255, true}, {"fpe", 255, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // A crash skips destructors by design; the leak checker would report that.
        NProcessResult r = RunProgram(kProbe, {c.action}, {"ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(r.status, c.status);
        if (c.crashText) {
            // "%x" of a 32-bit value gives at most eight digits and a terminator, so 16 characters
            // are enough.
            char code[16];
#ifdef _WIN32
            // The structured exception codes: access violation, integer division by zero.
            const unsigned segv = 0xC0000005u, fpe = 0xC0000094u;
#else
            const unsigned segv = 11, fpe = 8; // the signal numbers
#endif
            // The code is printed in hexadecimal without a prefix: signal 11 appears as "b" and
            // signal 8 as "8".
            std::snprintf(code, sizeof code, "%x", std::string(c.action) == "segv" ? segv : fpe);
            EXPECT_EQ(r.err,
                      kCrashText + code +
                          ". Please make an screenshot and send it to support@example.com .\n");
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

// The probe echoes "args" too, and the brackets make the empty argument and the inner space
// visible.
TEST(Startup, ArgumentsArriveInOrderWithoutTheProgramName) {
    NProcessResult r = RunProgram(kProbe, {"args", "b c", "", "\xC3\xA9t\xC3\xA9"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[args]\n[b c]\n[]\n[\xC3\xA9t\xC3\xA9]\n");
}

// Covers a byte that can't occur in UTF-8, a leading byte order mark that must not be stripped,
// and a sequence cut off after its first byte.
TEST(Startup, ArgumentsThatAreNotUtf8ArriveAsTheirBytes) {
    NLIB_LINUX_ONLY("hands the program bytes; Windows arguments are UTF-16 text");
    // File names need not be UTF-8: an argument naming one must name it still.
    NProcessResult r = RunProgram(kProbe, {"args",
                                           "a\xFF"
                                           "b",
                                           "\xEF\xBB\xBFx", "\xC3"});
    EXPECT_EQ(r.status, 0);
    // The literal is split after \xFF because "b" is a hex digit and would otherwise become part
    // of the escape.
    EXPECT_EQ(r.out, "[args]\n[a\xFF"
                     "b]\n[\xEF\xBB\xBFx]\n[\xC3]\n");
}

// The -1 of the name arrives as 255, its low eight bits.
TEST(Startup, FailedFirstRequestIsShownAndGivesMinusOne) {
    NProcessResult r = RunProgram(kProbe, {"none"}, {"PROBE_FACTORY_THROWS=1"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "The factory failed.\n");
}

TEST(ModuleRegistry, SecondRequestReturnsTheSameModule) {
    NModule* first = NGetModuleInstance("registry-test"_ns);
    // The spelling differs only in case, so equal pointers also show that the lookup ignores case.
    NModule* second = NGetModuleInstance("REGISTRY-TEST"_ns);
    EXPECT_EQ(first, second);
    EXPECT_EQ(NFindModuleInstance("registry-test"_ns), first);
    NUnregisterModuleInstance("registry-test"_ns);
    // Finding never creates: after the removal it gives null, where NGetModuleInstance would make
    // a module.
    EXPECT_EQ(NFindModuleInstance("registry-test"_ns), nullptr);
}

TEST(ModuleRegistry, DecRefRemovesOnlyARegisteredModule) {
    NModule* module = NGetModuleInstance("decref"_ns);
    NModuleAddRef(module);
    // One release after one added reference is enough to remove the module, so the request that
    // created it leaves no count to be released separately.
    NModuleDecRef(module);
    EXPECT_EQ(NFindModuleInstance("decref"_ns), nullptr);

    NModule loose; // not registered: stays alive
    loose.SetName("loose"_ns);
    NModuleDecRef(&loose);
    EXPECT_EQ(loose.GetRegistryName(), "loose");
}

TEST(ModuleRegistry, DestroyTwiceIsHarmless) {
    NGetModuleInstance("one"_ns);
    NGetModuleInstance("two"_ns);
    NDestroyModuleInstance();
    EXPECT_EQ(NFindModuleInstance("one"_ns), nullptr);
    NDestroyModuleInstance();
}

// "  -b " is trimmed and loses its dash to become "b", and the blank argument is dropped. The
// switches come out sorted, while the plain arguments keep their order, "plain2" before "plain1".
TEST(Module, GetParametersSplitsSwitchesAndSortsThem) {
    NModule module;
    for (const char* a : {"  -b ", "plain2", "   ", "-A", "plain1", "-a"})
        module.Arguments().Append(NString(a));
    NArray<NString> switches, plain;
    module.GetParameters(switches, plain);
    ASSERT_EQ(switches.Count(), 3);
    // "A" and "a" compare equal without case, so the test doesn't rely on which of them comes
    // first.
    EXPECT_EQ(NString::CompareNoCase(switches[0], "a"_ns), 0);
    EXPECT_EQ(NString::CompareNoCase(switches[1], "a"_ns), 0);
    EXPECT_EQ(switches[2], "b");
    ASSERT_EQ(plain.Count(), 2);
    EXPECT_EQ(plain[0], "plain2");
    EXPECT_EQ(plain[1], "plain1");
}

} // namespace

namespace {

void IgnoreEvent(NSignalReceiver*, uint32_t, const NSignalEvent*) {}

TEST(Module, InitializeNamesTheModuleAfterTheExecutable) {
    NLIB_LINUX_ONLY("reads /proc/self/exe");
    NSignal signal;
    {
        NModule module;
        module.Initialize();
        EXPECT_EQ(module.GetName().ToUtf8(), "nlibrary_tests");
        // The path is in the library's normal form: what the system names, absolute.
        char real[4096] = {};
        // readlink writes no terminator; the zeroed buffer and the size reduced by one supply it.
        ASSERT_GT(readlink("/proc/self/exe", real, sizeof real - 1), 0);
        EXPECT_EQ(module.GetExecutablePath().ToUtf8(), std::string(real));
        module.Initialize(); // keeps the name it has
        EXPECT_EQ(module.GetName().ToUtf8(), "nlibrary_tests");
        signal.Connect(&module, 0, &IgnoreEvent); // a module is a signal receiver
    }
    // The signal outlives the module, so a count of zero shows that the module's destruction took
    // the connection away.
    EXPECT_EQ(signal.GetConnectionCount(), 0);
}

} // namespace
