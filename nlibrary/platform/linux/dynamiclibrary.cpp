#include "nlibrary/platform/dynamiclibrary.h"

#include "nlibrary/platform/pathtext.h"

#include <dlfcn.h>

#include <string>

namespace {

// dlerror's text is per thread and consumed when read, so keep it for the caller.
thread_local std::string t_lastError;

} // namespace

NPlatformLibrary* NPlatformLoadLibrary(const NString& name) {
    const std::string path = NPlatformPathToSystem(name);
    dlerror();
    // An empty name would give the program itself, which is not a library.
    void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = path.empty() ? "No library name given." : dlerror();
        t_lastError = text ? text : "";
        return nullptr;
    }
    return static_cast<NPlatformLibrary*>(handle);
}

void* NPlatformLibraryFunction(NPlatformLibrary* library, const NString& name) {
    if (!library)
        return nullptr;
    return dlsym(library, name.ToUtf8().c_str());
}

void NPlatformFreeLibrary(NPlatformLibrary* library) {
    if (library)
        dlclose(library);
}

NString NPlatformLibraryErrorText() {
    return NString::FromUtf8(t_lastError);
}
