/*
 * Loads a library through the platform layer and looks up functions in it. The module pointer is
 * the whole state: null means nothing is loaded, and each lookup checks it through EnsureLoaded
 * before using it.
 */
#include "nlibrary/system/dynamiclibrary.h"

#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/dynamiclibrary.h"

NDynamicLibrary::~NDynamicLibrary() {
    Free();
}

void NDynamicLibrary::Load(const NString& name) {
    Free();
    m_name = name;
    m_module = NPlatformLoadLibrary(name);
    if (!m_module) {
        // Asked for right after the failed load, before another call can change it; the general
        // system error fills in when the loader gives no text.
        NString reason = NPlatformLibraryErrorText();
        if (reason.IsEmpty())
            reason = GetLastErrorText();
        throw NException(NFormat(tr("Error loading dynamic link library \"{0}\".\n\n{1}"_ns))
                             .Arg(name)
                             .Arg(reason)
                             .GetText(),
                         0);
    }
}

void NDynamicLibrary::Free() {
    if (!m_module)
        return;
    NPlatformFreeLibrary(m_module);
    // Makes a further Free, such as the destructor's, do nothing.
    m_module = nullptr;
}

void NDynamicLibrary::EnsureLoaded() const {
    if (!m_module)
        throw NException(tr("Dynamic link library has not been loaded."_ns), 0);
}

void* NDynamicLibrary::GetProcAddress(const NString& name) const {
    EnsureLoaded();
    return NPlatformLibraryFunction(m_module, name);
}

void* NDynamicLibrary::GetFunction(const NString& name) const {
    void* function = GetProcAddress(name);
    if (!function)
        throw NException(
            NFormat(tr("Cannot access required function \"{0}\"."_ns)).Arg(name).GetText(), 0);
    return function;
}
