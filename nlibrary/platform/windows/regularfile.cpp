#include "nlibrary/platform/regularfile.h"

#include "nlibrary/platform/fileio.h"
#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/wide.h"

namespace {

// Whether the path opens as a file on a disk (not a folder, a device such
// as "NUL" or "CON", or a pipe); opening for attributes only reads nothing
// and never waits for a pipe's other end.
bool IsDiskFile(const NString& path) {
    HANDLE handle = CreateFileW(NWidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return NRecordSystemError();
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK &&
                      GetFileInformationByHandle(handle, &info) &&
                      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(handle);
    if (!disk)
        NPlatformSetLastError(ERROR_INVALID_PARAMETER);
    return disk;
}

} // namespace

NPlatformFile* NPlatformOpenRegularFile(const NString& path) {
    if (!IsDiskFile(path))
        return nullptr;
    return NPlatformOpenFile(path, NPlatformOpenMode::Read);
}

bool NPlatformIsRegularFile(const NString& path) {
    return IsDiskFile(path);
}
