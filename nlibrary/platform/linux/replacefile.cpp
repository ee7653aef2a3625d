#include "nlibrary/platform/replacefile.h"

#include "nlibrary/platform/fileio.h"
#include "nlibrary/platform/process.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder part of a path, for resolving a relative link target ("" for none).
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

NString NPlatformSaveTarget(const NString& path) {
    std::string current = path.ToUtf8();
    // As many links as the system itself follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0)
            return path;
        if (S_ISREG(info.st_mode))
            return hops == 0 ? path : NString::FromUtf8(current);
        if (!S_ISLNK(info.st_mode))
            return path;
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size())
            return path;
        link.resize(static_cast<size_t>(n));
        if (link[0] != '/') {
            std::string folder = FolderOf(current);
            if (!folder.empty())
                link = (folder == "/" ? folder : folder + "/") + link;
        }
        current = link;
    }
    return path;
}

NPlatformFile* NPlatformCreateFileBeside(const NString& target, NString* path) {
    // A private file must never be readable by others, not even while its
    // replacement is being written: the new file is made with the old bits.
    struct stat old;
    const bool keep = ::stat(target.ToUtf8().c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const mode_t mode = keep ? (old.st_mode & 0777) : 0666;
    // The name only has to be unlikely to exist: creation is exclusive, and a
    // name that is taken is simply the next attempt.
    static std::atomic<unsigned> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned n = counter.fetch_add(1);
        NString name = target;
        name.Append(NString::Printf(".%x%lx%x.tmp", static_cast<unsigned>(::getpid()),
                                    static_cast<unsigned long>(now.tv_nsec), n));
        const int fd =
            ::open(name.ToUtf8().c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   keep ? 0600 : mode);
        if (fd < 0) {
            NPlatformCaptureErrno();
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        // The buffered handle on the very file just made.
        NPlatformFile* file = NPlatformOpenFile(
            NString::FromUtf8("/proc/self/fd/" + std::to_string(fd)), NPlatformOpenMode::ReadWrite);
        if (!file)
            file = NPlatformOpenFile(name, NPlatformOpenMode::ReadWrite);
        // Then the old file's bits, which the umask narrowed at creation (and
        // which may forbid the writing that the open handle still does).
        if (file && keep && ::fchmod(fd, mode) != 0) {
            NPlatformCaptureErrno();
            NPlatformCloseFile(file);
            file = nullptr;
        }
        ::close(fd);
        if (!file) {
            ::unlink(name.ToUtf8().c_str());
            return nullptr;
        }
        *path = name;
        return file;
    }
    NPlatformSetLastError(EEXIST);
    return nullptr;
}
