// Arbitrary bytes as a link file: reading gives a record with a target or
// throws NException.
#include "nlibrary/core/exception.h"
#include "nlibrary/system/file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Kept until the exit handler that removes the file has run.
const std::string& FilePath() {
    static const std::string& path = *[] {
        auto* p = new std::string("/tmp/linkfile_fuzz_" + std::to_string(getpid()) + ".lnk");
        std::atexit([] { std::remove(FilePath().c_str()); });
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (FILE* file = std::fopen(FilePath().c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    try {
        const NLinkInfo info = NReadLink(NString::FromUtf8(FilePath()));
        if (info.target.IsEmpty())
            __builtin_trap();
    } catch (const NException&) {
    }
    return 0;
}
