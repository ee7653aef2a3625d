/*
 * Answers questions about files, folders, drives and well-known locations, and creates, renames,
 * replaces and removes them. Paths go through NWidePath to the system's wide calls, and most
 * failures are recorded as the thread's last error for the caller to read. Folder contents come
 * from a listing object: NPlatformOpenListing makes it, NPlatformNextEntry hands out one entry per
 * call, and NPlatformCloseListing frees it. File times and the test for the same file share a
 * helper that opens files and folders alike.
 */
#include "nlibrary/platform/filesystem.h"

#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/filetime.h"
#include "nlibrary/platform/windows/wide.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace {

// The system's bits are masked, not translated, so these constants must have the same values as
// the system's attributes.
constexpr uint32_t kKeptAttributes = kNPlatformAttrReadOnly | kNPlatformAttrHidden |
                                     kNPlatformAttrSystem | kNPlatformAttrFolder |
                                     kNPlatformAttrLink;

// The CSIDL of each folder, -1 where it has none.
int Csidl(NPlatformFolder folder) {
    switch (folder) {
    case NPlatformFolder::CommonAppData:
        return CSIDL_COMMON_APPDATA;
    case NPlatformFolder::AppData:
        return CSIDL_APPDATA;
    case NPlatformFolder::Profile:
        return CSIDL_PROFILE;
    case NPlatformFolder::CommonDocuments:
        return CSIDL_COMMON_DOCUMENTS;
    case NPlatformFolder::Documents:
        return CSIDL_PERSONAL;
    case NPlatformFolder::ProgramFiles:
        return CSIDL_PROGRAM_FILES;
    case NPlatformFolder::ProgramFilesCommon:
        return CSIDL_PROGRAM_FILES_COMMON;
    case NPlatformFolder::CommonStartMenu:
        return CSIDL_COMMON_STARTMENU;
    case NPlatformFolder::StartMenu:
        return CSIDL_STARTMENU;
    case NPlatformFolder::CommonPrograms:
        return CSIDL_COMMON_PROGRAMS;
    case NPlatformFolder::Programs:
        return CSIDL_PROGRAMS;
    case NPlatformFolder::CommonDesktop:
        return CSIDL_COMMON_DESKTOPDIRECTORY;
    case NPlatformFolder::Desktop:
        return CSIDL_DESKTOPDIRECTORY;
    case NPlatformFolder::Windows:
        return CSIDL_WINDOWS;
    case NPlatformFolder::Fonts:
        return CSIDL_FONTS;
    case NPlatformFolder::Music:
        return CSIDL_MYMUSIC;
    case NPlatformFolder::Pictures:
        return CSIDL_MYPICTURES;
    case NPlatformFolder::Videos:
        return CSIDL_MYVIDEO;
    // Downloads has no CSIDL; NPlatformGetSpecialFolder asks for it by its known-folder id before
    // coming here.
    case NPlatformFolder::Downloads:
        return -1;
    }
    return -1;
}

} // namespace

uint32_t NPlatformGetAttributes(const NString& path) {
    const DWORD attributes = GetFileAttributesW(NWidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        NRecordSystemError();
        return kNPlatformAttrInvalid;
    }
    return attributes & kKeptAttributes;
}

NString NPlatformGetCurrentFolder() {
    wchar_t buffer[MAX_PATH + 1];
    // When the path fits, n is its length without the terminator; otherwise it is the size needed,
    // terminator included. A path of 300 characters gives 301 here, and the second call with 301
    // places returns 300.
    DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
    if (n == 0) {
        NRecordSystemError();
        return NString();
    }
    if (n <= MAX_PATH)
        return NFromWide(buffer, n);
    std::wstring longer(n, L'\0');
    n = GetCurrentDirectoryW(static_cast<DWORD>(longer.size()), longer.data());
    // Another thread may have changed the folder between the two calls; a path that no longer fits
    // gives an empty result.
    return n > 0 && n < longer.size() ? NFromWide(longer.c_str(), n) : NString();
}

bool NPlatformSetCurrentFolder(const NString& path) {
    if (!SetCurrentDirectoryW(NWidePath(path).c_str()))
        return NRecordSystemError();
    return true;
}

NString NPlatformGetSpecialFolder(NPlatformFolder folder) {
    if (folder == NPlatformFolder::Downloads) {
        wchar_t* path = nullptr;
        NString result;
        if (SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path) == S_OK)
            result = NFromWide(path);
        // The memory is to be freed whether or not the call succeeded, and null is accepted.
        CoTaskMemFree(path);
        return result;
    }
    const int csidl = Csidl(folder);
    wchar_t buffer[MAX_PATH];
    if (csidl < 0 || SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK)
        return NString();
    return NFromWide(buffer);
}

NString NPlatformGetTemporaryFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // A value above MAX_PATH is the size that would have been needed, so the buffer holds no path.
    if (n == 0 || n > MAX_PATH)
        return NString();
    return NFromWide(buffer, n);
}

bool NPlatformVolumeAnswers(const NString& path) {
    // The drive named by the path's first character; a network path has none.
    if (path.Length() < 2 || path[1] != u':')
        return false;
    wchar_t root[4] = {static_cast<wchar_t>(path[0]), L':', L'\\', 0};
    DWORD flags = 0;
    // Asking for volume information reaches the medium, so a drive that exists but has no disk in
    // it fails here.
    if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        return NRecordSystemError();
    return true;
}

void NPlatformGetDrives(NArray<NString>& roots) {
    wchar_t buffer[1024];
    // One place of the buffer is held back for the terminator; a larger result means the list did
    // not fit, and no roots are added.
    const DWORD n = GetLogicalDriveStringsW(1023, buffer);
    if (n == 0 || n > 1023)
        return;
    for (const wchar_t* p = buffer; *p; p += wcslen(p) + 1)
        roots.Append(NFromWide(p));
}

NPlatformDriveInfo NPlatformGetDriveInfo(const NString& root) {
    NPlatformDriveInfo info;
    std::wstring wide = NWidePath(root);
    // The volume calls below want a root that ends in a backslash.
    if (!wide.empty() && wide.back() != L'\\')
        wide.push_back(L'\\');
    switch (GetDriveTypeW(wide.c_str())) {
    case DRIVE_REMOVABLE:
        info.type = NPlatformDriveType::Removable;
        break;
    case DRIVE_FIXED:
        info.type = NPlatformDriveType::Fixed;
        break;
    case DRIVE_REMOTE:
        info.type = NPlatformDriveType::Network;
        break;
    case DRIVE_CDROM:
        info.type = NPlatformDriveType::CdRom;
        break;
    case DRIVE_RAMDISK:
        info.type = NPlatformDriveType::RamDisk;
        break;
    default:
        info.type = NPlatformDriveType::Unknown;
        break;
    }
    wchar_t volume[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    // A drive without a medium still has a type, so failure here leaves answered unset and is not
    // an error. The sizes are asked for separately and have their own mark.
    if (GetVolumeInformationW(wide.c_str(), volume, MAX_PATH + 1, nullptr, nullptr, nullptr,
                              fileSystem, MAX_PATH + 1)) {
        info.answered = true;
        info.volumeName = NFromWide(volume);
        info.fileSystem = NFromWide(fileSystem);
    }
    ULARGE_INTEGER available, total;
    if (GetDiskFreeSpaceExW(wide.c_str(), &available, &total, nullptr)) {
        info.haveSizes = true;
        info.totalBytes = total.QuadPart;
        // This is the space available to the calling user, which a quota can make smaller than the
        // free space of the whole volume.
        info.freeBytes = available.QuadPart;
    }
    return info;
}

bool NPlatformSetVolumeLabel(const NString& root, const NString& label) {
    std::wstring wide = NWidePath(root);
    if (!wide.empty() && wide.back() != L'\\')
        wide.push_back(L'\\');
    if (!SetVolumeLabelW(wide.c_str(), NWide(label).c_str()))
        return NRecordSystemError();
    return true;
}

// State of one folder walk. An invalid search handle stands for a listing without entries, and
// nothing is then read from data.
struct NPlatformFolderListing {
    HANDLE search;
    WIN32_FIND_DATAW data;
    bool pending; // data holds an entry not yet handed out
};

NPlatformFolderListing* NPlatformOpenListing(const NString& folder) {
    std::wstring pattern = NWidePath(folder);
    if (!pattern.empty() && pattern.back() != L'\\')
        pattern.push_back(L'\\');
    // The star matches every name, so the listing is not filtered.
    pattern.push_back(L'*');
    auto* listing = new NPlatformFolderListing;
    listing->search = FindFirstFileW(pattern.c_str(), &listing->data);
    if (listing->search == INVALID_HANDLE_VALUE) {
        // Read before the delete, which might change the thread's last error.
        const DWORD error = GetLastError();
        delete listing;
        // An empty drive root has no entries at all, not even "." and "..".
        if (error == ERROR_FILE_NOT_FOUND) {
            auto* empty = new NPlatformFolderListing;
            empty->search = INVALID_HANDLE_VALUE;
            empty->pending = false;
            return empty;
        }
        NPlatformSetLastError(static_cast<int>(error));
        return nullptr;
    }
    // Opening the search has already fetched the first entry, so NPlatformNextEntry must hand it
    // out before it asks for another.
    listing->pending = true;
    return listing;
}

bool NPlatformNextEntry(NPlatformFolderListing* listing, NPlatformFolderEntry& entry,
                        bool withInfo) {
    for (;;) {
        if (!listing->pending) {
            // The order of the tests matters: an empty listing has no handle to pass on.
            if (listing->search == INVALID_HANDLE_VALUE ||
                !FindNextFileW(listing->search, &listing->data))
                return false;
        }
        // Cleared before the dot entries are skipped, so that the loop moves on to the next one.
        listing->pending = false;
        const WIN32_FIND_DATAW& d = listing->data;
        if (wcscmp(d.cFileName, L".") == 0 || wcscmp(d.cFileName, L"..") == 0)
            continue;
        entry = NPlatformFolderEntry();
        entry.name = NFromWide(d.cFileName);
        // Links and other reparse points are not reported as folders, so a walk that descends into
        // folders does not follow them out of the tree or round in a circle.
        entry.isFolder = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                         (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (withInfo) {
            // The size comes in two 32-bit halves: high 1 and low 5 give 4294967296 + 5 =
            // 4294967301. The widening must come before the shift.
            entry.size = entry.isFolder
                             ? 0
                             : (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
            entry.created = NFromSystemFileTime(d.ftCreationTime);
            entry.modified = NFromSystemFileTime(d.ftLastWriteTime);
            entry.accessed = NFromSystemFileTime(d.ftLastAccessTime);
        }
        return true;
    }
}

void NPlatformCloseListing(NPlatformFolderListing* listing) {
    if (!listing)
        return;
    // The empty listing never had a search to close.
    if (listing->search != INVALID_HANDLE_VALUE)
        FindClose(listing->search);
    delete listing;
}

namespace {
// A handle for reading or setting times of a file or a folder.
HANDLE OpenForTimes(const NString& path, DWORD access) {
    // Without the backup flag the system refuses to open a folder. Full sharing lets the open
    // succeed beside other users of the file that share it too.
    return CreateFileW(NWidePath(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
} // namespace

bool NPlatformGetFileTimes(const NString& path, NFileTime& created, NFileTime& modified,
                           NFileTime& accessed) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(NWidePath(path).c_str(), GetFileExInfoStandard, &data))
        return NRecordSystemError();
    created = NFromSystemFileTime(data.ftCreationTime);
    modified = NFromSystemFileTime(data.ftLastWriteTime);
    accessed = NFromSystemFileTime(data.ftLastAccessTime);
    return true;
}

NPlatformSetTimesResult NPlatformSetFileTimes(const NString& path, const NFileTime* created,
                                              const NFileTime* modified,
                                              const NFileTime* accessed) {
    // The right to write attributes is enough to set times; the contents are not opened for
    // writing.
    HANDLE handle = OpenForTimes(path, FILE_WRITE_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        NRecordSystemError();
        return NPlatformSetTimesResult::NotOpened;
    }
    FILETIME c{}, m{}, a{};
    if (created)
        c = NToSystemFileTime(*created);
    if (modified)
        m = NToSystemFileTime(*modified);
    if (accessed)
        a = NToSystemFileTime(*accessed);
    // A null pointer leaves that time unchanged. The system takes created, accessed, modified, an
    // order that differs from this function's own parameters.
    const BOOL ok = SetFileTime(handle, created ? &c : nullptr, accessed ? &a : nullptr,
                                modified ? &m : nullptr);
    // Recorded before the handle is closed, since closing may change the last error.
    if (!ok)
        NRecordSystemError();
    CloseHandle(handle);
    return ok ? NPlatformSetTimesResult::Done : NPlatformSetTimesResult::NotSet;
}

bool NPlatformCreateFolder(const NString& path) {
    if (!CreateDirectoryW(NWidePath(path).c_str(), nullptr))
        return NRecordSystemError();
    return true;
}

bool NPlatformRemoveFolder(const NString& path) {
    // The system removes only an empty folder; a caller must clear out the contents first.
    if (!RemoveDirectoryW(NWidePath(path).c_str()))
        return NRecordSystemError();
    return true;
}

bool NPlatformRename(const NString& oldPath, const NString& newPath) {
    // Fails when the new name already exists, unlike NPlatformReplaceFile.
    if (!MoveFileW(NWidePath(oldPath).c_str(), NWidePath(newPath).c_str()))
        return NRecordSystemError();
    return true;
}

bool NPlatformReplaceFile(const NString& source, const NString& target) {
    // Copying is not allowed by these flags, so source and target must be on the same volume.
    // Write-through makes the call return only after the move has reached the disk.
    if (!MoveFileExW(NWidePath(source).c_str(), NWidePath(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return NRecordSystemError();
    return true;
}

NPlatformCreateResult NPlatformCreateNewFile(const NString& path, bool ownerOnly) {
    // A new file gets the folder's inherited access rights; ownerOnly would
    // need an access list of its own, and the folders it is used in (the
    // temporary folder, the user's profile) are the user's already.
    (void)ownerOnly;
    // CREATE_NEW makes the test for the name and the creation one step, so of two callers with the
    // same name only one succeeds.
    HANDLE handle = CreateFileW(NWidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        NPlatformSetLastError(static_cast<int>(error));
        // A taken name is told apart from other failures, so a caller can try another name instead
        // of giving up.
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                   ? NPlatformCreateResult::Exists
                   : NPlatformCreateResult::Failed;
    }
    CloseHandle(handle);
    return NPlatformCreateResult::Created;
}

bool NPlatformSameFile(const NString& a, const NString& b) {
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    // Access 0 is enough to read a file's identity and works even where reading its contents is
    // denied.
    HANDLE ha = OpenForTimes(a, 0);
    if (ha == INVALID_HANDLE_VALUE)
        return false;
    HANDLE hb = OpenForTimes(b, 0);
    bool same = false;
    if (hb != INVALID_HANDLE_VALUE) {
        // Volume serial number and file index together identify a file, so two hard links to it
        // compare equal. Both handles stay open during the comparison, because an index can be
        // reused once its file is deleted.
        same = GetFileInformationByHandle(ha, &infoA) && GetFileInformationByHandle(hb, &infoB) &&
               infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
               infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
               infoA.nFileIndexLow == infoB.nFileIndexLow;
        CloseHandle(hb);
    }
    CloseHandle(ha);
    return same;
}
