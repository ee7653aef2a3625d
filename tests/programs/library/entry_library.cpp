// A shared library built with the library, for the dynamic-library entry's
// test: its module is created on the first request and destroyed when the
// library is unloaded.
#include "nlibrary/app/module.h"
#include "nlibrary/core/globals.h"

#include <cstdio>

namespace {

class LibraryModule : public NModule {
public:
    ~LibraryModule() override {
        std::printf("destroyed unloading=%d\n", NModulesUnloading ? 1 : 0);
        std::fflush(stdout);
    }
    int32_t Main() override { return 5; }
};

} // namespace

NModule* NCreateProgramModule(const NString& name) {
    NModule* module = new LibraryModule();
    module->SetName(name);
    return module;
}

#ifdef _WIN32
#define ENTRY_LIBRARY_EXPORT __declspec(dllexport)
#else
#define ENTRY_LIBRARY_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ENTRY_LIBRARY_EXPORT int EntryLibraryRun() {
    NModule* module = NGetModuleInstance(NString());
    std::printf("name=%s\n", module->GetName().ToUtf8().c_str());
    std::printf("path=%s\n", module->GetExecutablePath().ToUtf8().c_str());
    return module->PerformMain();
}
