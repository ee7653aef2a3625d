// A program on the library whose action is chosen by its first argument;
// the start-up tests run it as a separate process.
#include "nlibrary/app/module.h"
#include "nlibrary/core/exception.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A real access violation, out of the sanitizers' sight.
__attribute__((no_sanitize("undefined", "address"))) void TouchInvalidAddress() {
    *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(16)) = 1;
}

class ProbeModule : public NModule {
public:
    int32_t Main() override {
        NString action = m_arguments.Count() > 0 ? m_arguments[0] : NString();
        if (action == "args") {
            for (const NString& argument : m_arguments)
                std::printf("[%s]\n", argument.ToUtf8().c_str());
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
    return NRunMain(argc, argv);
}
