// The program entry points: the console entry (wmain), the GUI entry
// (NWinMain) and the dynamic-library entry (NDllEntry). Each keeps the
// handle of its image first; the console and GUI entries then create the
// program's module, hand it the arguments, run its action and destroy every
// module.
#include "nlibrary/platform/entry.h"
#include "nlibrary/app/module.h"
#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/platform/pathtext.h"
#include "nlibrary/platform/process.h"

#include <cstdio>
#include <vector>

namespace {

// The road shared by the console and GUI entries, from the first module
// request to the destruction of every module.
template <typename AppendArguments> int32_t RunProgramModule(AppendArguments append) {
    int32_t result = -1;
    try {
        // An exception from the first request is shown like the others instead
        // of ending the process unreported.
        NModule* module = NGetModuleInstance(NString());
        append(module->Arguments());
        module->Initialize();
        result = module->PerformMain();
    } catch (const NException& e) {
        ShowMessageBox(e.message);
        result = -1;
    }
    NDestroyModuleInstance();
    return result;
}

} // namespace

int wmain(int argc, char16_t** argv) {
    NModuleInstanceHandle = NPlatformExecutableHandle();
    return RunProgramModule([&](NArray<NString>& arguments) {
        for (int i = 1; i < argc; ++i)
            arguments.Append(argv[i] ? NString(argv[i]) : NString());
    });
}

int NRunMain(int argc, char** argv) {
    NPlatformPrepareConsoleProcess();
    std::vector<std::u16string> texts;
    std::vector<char16_t*> pointers;
    try {
        // Where the system keeps the arguments in 16-bit text, they are taken
        // from there rather than from main's bytes in the 8-bit code page.
        NArray<NString> wide;
        const bool fromSystem = NPlatformWideArguments(wide) && wide.Count() == argc;
        for (int i = 0; i < argc; ++i)
            // Arguments are the system's bytes, often names: decoded losslessly.
            texts.push_back(fromSystem ? wide[i].ToU16String()
                            : argv[i]  ? NPlatformPathFromSystem(argv[i]).ToU16String()
                                       : std::u16string());
    } catch (const NException& e) {
        ShowMessageBox(e.message);
        return -1;
    }
    for (int i = 0; i < argc; ++i)
        pointers.push_back(argv[i] ? texts[static_cast<size_t>(i)].data() : nullptr);
    pointers.push_back(nullptr);
    int result = wmain(argc, pointers.data());
    std::fflush(stdout);
    return result;
}

int32_t NWinMain(void* instance, void* previousInstance, const char* commandLine, int32_t show) {
    int32_t result = -1;
    unsigned code = 0;
    if (!NPlatformRunGuarded(
            [&] { result = NGuiMain(instance, previousInstance, commandLine, show); }, &code)) {
        NShowCrashMessage(code);
        return -1;
    }
    return result;
}

int32_t NGuiMain(void* instance, void* previousInstance, const char* commandLine, int32_t show) {
    (void)previousInstance;
    (void)show;
    NModuleInstanceHandle = instance;
    return RunProgramModule(
        [&](NArray<NString>& arguments) { NPlatformCommandLineArguments(commandLine, arguments); });
}

int NRunGuiMain() {
    int result = NWinMain(NPlatformExecutableHandle(), nullptr, nullptr, 1);
    std::fflush(stdout);
    return result;
}

int32_t NDllEntry(void* instance, uint32_t reason, void* reserved) {
    int32_t result = 0;
    unsigned code = 0;
    if (!NPlatformRunGuarded([&] { result = NDllMain(instance, reason, reserved); }, &code)) {
        NShowCrashMessage(code);
        return 0;
    }
    return result;
}

int32_t NDllMain(void* instance, uint32_t reason, void* reserved) {
    (void)reserved;
    if (reason == 1) {
        NModuleInstanceHandle = instance;
    } else if (reason == 0) {
        NModulesUnloading = true;
        NDestroyModuleInstance();
    }
    return 1;
}
