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
    NPlatformSetLastError(static_cast<int>(HRESULT_CODE(result)));
    return NPlatformLinkResult::Failed;
}

// A new shell link object and its persist-file interface.
HRESULT CreateLinkObject(Released<IShellLinkW>& shellLink, Released<IPersistFile>& file) {
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, reinterpret_cast<void**>(&shellLink.p));
    if (FAILED(result))
        return result;
    return shellLink.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
}

NString Normal(const wchar_t* text) {
    NString path = NFromWide(text);
    path.ReplaceAll(u'\\', "/"_ns);
    return path;
}

} // namespace

NPlatformLinkResult NPlatformSaveShellLink(const NString& path, const NPlatformShellLink& link) {
    ComScope com;
    Released<IShellLinkW> shellLink;
    Released<IPersistFile> file;
    HRESULT result = CreateLinkObject(shellLink, file);
    if (FAILED(result))
        return Fail(result);
    shellLink.p->SetPath(NWidePath(link.target).c_str());
    shellLink.p->SetArguments(NWide(link.arguments).c_str());
    shellLink.p->SetDescription(NWide(link.description).c_str());
    shellLink.p->SetWorkingDirectory(NWidePath(link.folder).c_str());
    result = file.p->Save(NWidePath(path).c_str(), TRUE);
    return FAILED(result) ? Fail(result) : NPlatformLinkResult::Done;
}

NPlatformLinkResult NPlatformLoadShellLink(const NString& path, NPlatformShellLink& link) {
    ComScope com;
    Released<IShellLinkW> shellLink;
    Released<IPersistFile> file;
    HRESULT result = CreateLinkObject(shellLink, file);
    if (FAILED(result))
        return Fail(result);
    result = file.p->Load(NWidePath(path).c_str(), STGM_READ);
    if (FAILED(result))
        return Fail(result);
    wchar_t buffer[MAX_PATH * 4];
    link = NPlatformShellLink();
    if (SUCCEEDED(shellLink.p->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH)))
        link.target = Normal(buffer);
    if (SUCCEEDED(shellLink.p->GetArguments(buffer, MAX_PATH * 4)))
        link.arguments = NFromWide(buffer);
    if (SUCCEEDED(shellLink.p->GetDescription(buffer, MAX_PATH * 4)))
        link.description = NFromWide(buffer);
    if (SUCCEEDED(shellLink.p->GetWorkingDirectory(buffer, MAX_PATH)))
        link.folder = Normal(buffer);
    return NPlatformLinkResult::Done;
}
