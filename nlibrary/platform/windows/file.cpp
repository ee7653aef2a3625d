/*
 * Resets a file's attributes to normal, or deletes a file; a failure is recorded through
 * NRecordSystemError.
 */
#include "nlibrary/platform/file.h"

#include "nlibrary/platform/windows/wide.h"

bool NPlatformClearFileAttributes(const NString& path) {
    if (!SetFileAttributesW(NWidePath(path).c_str(), FILE_ATTRIBUTE_NORMAL))
        return NRecordSystemError();
    return true;
}

bool NPlatformDeleteFile(const NString& path) {
    if (!DeleteFileW(NWidePath(path).c_str()))
        return NRecordSystemError();
    return true;
}
