#include "nlibrary/platform/dynamiclibrary.h"

#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/wide.h"

namespace {
// The reason of the thread's last failed load, kept as the system worded it.
thread_local int t_loadError = 0;
thread_local bool t_noName = false;
} // namespace

NPlatformLibrary* NPlatformLoadLibrary(const NString& name) {
    t_noName = name.IsEmpty();
    if (t_noName)
        return nullptr;
    // No dialog box when the library or one it needs is missing.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryW(NWidePath(name).c_str());
    t_loadError = module ? 0 : static_cast<int>(GetLastError());
    SetErrorMode(previous);
    if (!module)
        NPlatformSetLastError(t_loadError);
    return reinterpret_cast<NPlatformLibrary*>(module);
}

void* NPlatformLibraryFunction(NPlatformLibrary* library, const NString& name) {
    if (!library)
        return nullptr;
    return reinterpret_cast<void*>(
        GetProcAddress(reinterpret_cast<HMODULE>(library), name.ToUtf8().c_str()));
}

void NPlatformFreeLibrary(NPlatformLibrary* library) {
    if (library)
        FreeLibrary(reinterpret_cast<HMODULE>(library));
}

NString NPlatformLibraryErrorText() {
    if (t_noName)
        return "No library name given."_ns;
    return t_loadError != 0 ? NPlatformErrorText(t_loadError) : NString();
}
