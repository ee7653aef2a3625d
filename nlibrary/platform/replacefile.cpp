#include "nlibrary/platform/replacefile.h"

#include "nlibrary/platform/fileio.h"
#include "nlibrary/platform/process.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <unistd.h>

NPlatformFile* NPlatformCreateFileBeside(const NString& target, NString* path) {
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
        NPlatformFile* file = NPlatformOpenFile(name, NPlatformOpenMode::CreateNew);
        if (file) {
            *path = name;
            return file;
        }
        if (NPlatformGetLastError() != EEXIST)
            return nullptr;
    }
    return nullptr;
}
