/*
 * Writes and reads shortcut files through one shared helper. WithLinkObject starts COM, creates
 * the link object, gets its file interface and runs the caller's lambda; the first failing HRESULT
 * skips the remaining steps and becomes Failed plus a last-error code. Saving fills the object
 * before writing it out, while loading must read the file before the fields can be copied.
 */
#include "nlibrary/platform/shelllink.h"

#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/wide.h"

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shlobj.h>

// The shell link object (IShellLinkW) saved and loaded through IPersistFile,
// with COM initialised for the call.

namespace {

struct ComScope {
    HRESULT result;
    ComScope() : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        // S_FALSE, for COM already initialised on this thread, also counts as success and needs
        // its own CoUninitialize. A failed call must not be balanced.
        if (SUCCEEDED(result))
            CoUninitialize();
    }
};

template <typename T> struct Released {
    T* p = nullptr;
    ~Released() {
        if (p)
            p->Release();
    }
};

NPlatformLinkResult Fail(HRESULT result) {
    // Only the low 16 bits are kept: 0x80070002 becomes 2, ERROR_FILE_NOT_FOUND.
    NPlatformSetLastError(static_cast<int>(HRESULT_CODE(result)));
    return NPlatformLinkResult::Failed;
}

// Runs body on a new shell link object and its persist-file interface.
template <typename Body> NPlatformLinkResult WithLinkObject(Body body) {
    // Declared first so that it is destroyed last: both interfaces must be released before
    // CoUninitialize runs.
    ComScope com;
    Released<IShellLinkW> shellLink;
    Released<IPersistFile> file;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, reinterpret_cast<void**>(&shellLink.p));
    if (SUCCEEDED(result))
        result = shellLink.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
    if (SUCCEEDED(result))
        result = body(shellLink.p, file.p);
    return FAILED(result) ? Fail(result) : NPlatformLinkResult::Done;
}

NString Normal(const wchar_t* text) {
    NString path = NFromWide(text);
    path.ReplaceAll(u'\\', "/"_ns);
    return path;
}

} // namespace

NPlatformLinkResult NPlatformSaveShellLink(const NString& path, const NPlatformShellLink& link) {
    return WithLinkObject([&](IShellLinkW* shellLink, IPersistFile* file) {
        shellLink->SetPath(NWidePath(link.target).c_str());
        shellLink->SetArguments(NWide(link.arguments).c_str());
        shellLink->SetDescription(NWide(link.description).c_str());
        shellLink->SetWorkingDirectory(NWidePath(link.folder).c_str());
        return file->Save(NWidePath(path).c_str(), TRUE);
    });
}

NPlatformLinkResult NPlatformLoadShellLink(const NString& path, NPlatformShellLink& link) {
    return WithLinkObject([&](IShellLinkW* shellLink, IPersistFile* file) {
        const HRESULT result = file->Load(NWidePath(path).c_str(), STGM_READ);
        if (FAILED(result))
            return result;
        wchar_t buffer[MAX_PATH * 4];
        // Reset only after the file has loaded, so a failed load leaves the caller's link
        // unchanged. A field whose getter fails keeps its default, and the load still succeeds.
        link = NPlatformShellLink();
        // SLGP_RAWPATH gives the path as stored, so environment variables in it may remain
        // unexpanded.
        if (SUCCEEDED(shellLink->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH)))
            link.target = Normal(buffer);
        if (SUCCEEDED(shellLink->GetArguments(buffer, MAX_PATH * 4)))
            link.arguments = NFromWide(buffer);
        if (SUCCEEDED(shellLink->GetDescription(buffer, MAX_PATH * 4)))
            link.description = NFromWide(buffer);
        if (SUCCEEDED(shellLink->GetWorkingDirectory(buffer, MAX_PATH)))
            link.folder = Normal(buffer);
        return S_OK;
    });
}
