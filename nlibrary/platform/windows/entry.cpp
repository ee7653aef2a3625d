#include "nlibrary/platform/entry.h"

#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/wide.h"

#include <shellapi.h>

// The library's dynamic-library entry (app/module.h).
int32_t NDllEntry(void* instance, uint32_t reason, void* reserved);

// The system loader's entry of a DLL built with the library. Linked into an
// executable it is never called.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return NDllEntry(instance, static_cast<uint32_t>(reason), reserved) != 0;
}

void* NPlatformExecutableHandle() {
    return GetModuleHandleW(nullptr);
}

NString NPlatformModulePath(void* handle) {
    wchar_t buffer[520];
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(handle), buffer, 520);
    if (n == 0 || n >= 520)
        return NString();
    return NFromWide(buffer, n);
}

void NPlatformCommandLineArguments(const char* commandLine, NArray<NString>& arguments) {
    // The 8-bit command line is in the system's code page; the split is the
    // system's own (an empty line gives the executable's path alone).
    std::wstring wide;
    if (commandLine) {
        const int n = MultiByteToWideChar(CP_ACP, 0, commandLine, -1, nullptr, 0);
        wide.assign(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
        if (n > 0)
            MultiByteToWideChar(CP_ACP, 0, commandLine, -1, wide.data(), n);
    }
    int count = 0;
    wchar_t** words = CommandLineToArgvW(commandLine ? wide.c_str() : GetCommandLineW(), &count);
    for (int i = 0; words && i < count; ++i)
        arguments.Append(NFromWide(words[i]));
    if (words)
        LocalFree(words);
}
