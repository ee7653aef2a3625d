// Paths with every link followed: the include confinement's resolved path
// and the file that a save through a symbolic link replaces.
#include "nlibrary/platform/replacefile.h"
#include "nlibrary/platform/resolvepath.h"

#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/wide.h"

#include <string>

namespace {

// The final path of an open handle in the usual forms ("C:\...", "\\server\share\..."),
// or "" when the system gives none.
std::wstring FinalPath(HANDLE handle) {
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        // Too small a buffer gives the size needed, the final NUL counted.
        const DWORD n =
            GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return std::wstring();
        if (n < final.size()) {
            final.resize(n);
            break;
        }
        final.assign(n, L'\0');
    }
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + final.substr(8);
    if (final.rfind(L"\\\\?\\", 0) == 0)
        return final.substr(4);
    return final;
}

// A final path in the library's normal form: "/" separates, a drive root is "X:".
NString NormalForm(std::wstring final) {
    for (wchar_t& c : final)
        if (c == L'\\')
            c = L'/';
    if (final.size() == 3 && final[1] == L':')
        final.resize(2);
    return NFromWide(final.c_str(), final.size());
}

HANDLE OpenForAttributes(const std::wstring& path) {
    // Backup semantics open folders too; links are followed.
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

NString NPlatformResolvePath(const NString& path) {
    if (path.IsEmpty() || path.Find(u'\0') >= 0) {
        NPlatformSetLastError(ERROR_FILE_NOT_FOUND);
        return NString();
    }
    HANDLE handle = OpenForAttributes(NWidePath(path));
    if (handle == INVALID_HANDLE_VALUE) {
        NRecordSystemError();
        return NString();
    }
    const std::wstring final = FinalPath(handle);
    CloseHandle(handle);
    return final.empty() ? NString() : NormalForm(final);
}

// A symbolic link that leads to a file on a disk is kept: the file it leads
// to is the one a save replaces. Anything else is replaced as it stands.
NString NPlatformSaveTarget(const NString& path) {
    const std::wstring wide = NWidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return path;
    HANDLE handle = OpenForAttributes(wide);
    if (handle == INVALID_HANDLE_VALUE)
        return path;
    BY_HANDLE_FILE_INFORMATION info{};
    std::wstring final;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        final = FinalPath(handle);
    CloseHandle(handle);
    return final.empty() ? path : NormalForm(final);
}
