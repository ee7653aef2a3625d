// A program on the library whose action is chosen by its first argument;
// the start-up tests run it as a separate process. With PROBE_ENTRY=gui it
// starts through the GUI entry (the program name is then the first
// argument, and the action the second), and with PROBE_COMMAND_LINE set as
// well, that text is the command line the GUI entry is given.
#include "nlibrary/app/module.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/platform/pathtext.h"
#include "nlibrary/system/dynamiclibrary.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool g_gui = false;

// A real access violation, out of the sanitizers' sight.
__attribute__((no_sanitize("undefined", "address"))) void TouchInvalidAddress() {
    *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(16)) = 1;
}

class ProbeModule : public NModule {
public:
    int32_t Main() override {
        const int32_t first = g_gui ? 1 : 0;
        NString action = m_arguments.Count() > first ? m_arguments[first] : NString();
        if (action == "args") {
            for (const NString& argument : m_arguments)
                std::printf("[%s]\n", NPlatformPathToSystem(argument).c_str());
            return 0;
        }
        if (action == "return7")
            return 7;
        if (action == "throw")
            throw NException("thrown by the action"_ns, 0);
        if (action == "segv")
            TouchInvalidAddress();
        if (action == "fpe") {
#ifdef _WIN32
            static volatile int zero = 0, one = 1;
            volatile int quotient = one / zero; // an integer division by zero
            (void)quotient;
#else
            std::raise(SIGFPE);
#endif
        }
        if (action == "library-then-segv") {
            // A shared library built with the library, with guards of its
            // own, must leave this program's guard working.
            NDynamicLibrary library;
            library.Load(m_arguments[first + 1]);
            auto run = reinterpret_cast<int (*)()>(library.GetFunction("EntryLibraryRun"_ns));
            std::printf("run=%d\n", run());
            std::fflush(stdout);
            TouchInvalidAddress();
        }
        return 0;
    }
};

} // namespace

NModule* NCreateProgramModule(const NString& name) {
    if (std::getenv("PROBE_FACTORY_THROWS"))
        throw NException("The factory failed."_ns, 0);
    NModule* module = new ProbeModule();
    module->SetName(name);
    return module;
}

int main(int argc, char** argv) {
    const char* entry = std::getenv("PROBE_ENTRY");
    g_gui = entry && std::string(entry) == "gui";
    if (!g_gui)
        return NRunMain(argc, argv);
    if (const char* line = std::getenv("PROBE_COMMAND_LINE")) {
        int result = NWinMain(nullptr, nullptr, line, 1);
        std::fflush(stdout);
        return result;
    }
    return NRunGuiMain();
}
