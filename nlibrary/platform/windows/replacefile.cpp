#include "nlibrary/platform/replacefile.h"

#include "nlibrary/platform/fileio.h"
#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/wide.h"

#include <atomic>

NPlatformFile* NPlatformCreateFileBeside(const NString& target, NString* path) {
    // The name only has to be unlikely to exist: creation is exclusive, and a
    // name that is taken is simply the next attempt.
    static std::atomic<unsigned> counter{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned n = counter.fetch_add(1);
        NString name = target;
        name.Append(NString::Printf(".%lx%llx%x.tmp", GetCurrentProcessId(),
                                    static_cast<unsigned long long>(now.QuadPart), n));
        NPlatformFile* file = NPlatformOpenFile(name, NPlatformOpenMode::CreateNew);
        if (file) {
            *path = name;
            return file;
        }
        const int error = NPlatformGetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return nullptr;
    }
    return nullptr;
}
