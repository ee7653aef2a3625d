#include "nlibrary/platform/file.h"

#include "nlibrary/platform/pathtext.h"
#include "nlibrary/platform/process.h"

#include <unistd.h>

// Deleting a file needs only write access to its folder here: the file's own
// mode bits do not stand in the way, so there is nothing to clear.
bool NPlatformClearFileAttributes(const NString& path) {
    (void)path;
    return true;
}

bool NPlatformDeleteFile(const NString& path) {
    const std::string utf8 = NPlatformPathToSystem(path);
    if (::unlink(utf8.c_str()) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}
