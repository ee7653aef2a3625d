#include "nlibrary/platform/regularfile.h"

#include "nlibrary/platform/fileio.h"
#include "nlibrary/platform/process.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records why a file that exists is refused.
bool RefuseUnlessRegular(const struct stat& info) {
    if (S_ISREG(info.st_mode))
        return false;
    NPlatformSetLastError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    return true;
}

} // namespace

NPlatformFile* NPlatformOpenRegularFile(const NString& path) {
    const std::string utf8 = path.ToUtf8();
    // A look first, so that a device is not even opened (opening some has effects).
    struct stat info;
    if (::stat(utf8.c_str(), &info) != 0) {
        NPlatformCaptureErrno();
        return nullptr;
    }
    if (RefuseUnlessRegular(info))
        return nullptr;
    // Then the open that counts: it cannot wait even when a FIFO has been put
    // there since the look, and it is the descriptor that is checked.
    const int fd = ::open(utf8.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        NPlatformCaptureErrno();
        return nullptr;
    }
    if (::fstat(fd, &info) != 0) {
        NPlatformCaptureErrno();
        ::close(fd);
        return nullptr;
    }
    if (RefuseUnlessRegular(info)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The buffered handle is opened on the very file the descriptor checked;
    // where the process has no /proc, on the path again.
    NPlatformFile* file = NPlatformOpenFile(
        NString::FromUtf8("/proc/self/fd/" + std::to_string(fd)), NPlatformOpenMode::Read);
    if (!file)
        file = NPlatformOpenFile(path, NPlatformOpenMode::Read);
    ::close(fd);
    return file;
}

bool NPlatformIsRegularFile(const NString& path) {
    struct stat info;
    return ::stat(path.ToUtf8().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
