#include "nlibrary/app/module.h"
#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/platform/process.h"

#include <cstdio>
#include <vector>

int wmain(int argc, char16_t** argv) {
    NModuleInstanceHandle = &NModuleInstanceHandle; // the executable itself
    int result = -1;
    try {
        // An exception from the first request is shown like the others instead
        // of ending the process unreported.
        NModule* module = NGetModuleInstance(NString());
        for (int i = 1; i < argc; ++i)
            module->Arguments().Append(argv[i] ? NString(argv[i]) : NString());
        module->Initialize();
        result = module->PerformMain();
    } catch (const NException& e) {
        ShowMessageBox(e.message);
        result = -1;
    }
    NDestroyModuleInstance();
    return result;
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
            texts.push_back(fromSystem ? wide[i].ToU16String()
                            : argv[i]  ? NString::FromUtf8(argv[i]).ToU16String()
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
