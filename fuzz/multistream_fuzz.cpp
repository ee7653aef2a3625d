// Arbitrary bytes as a multi-file definition beside two part files: opening
// gives a stream whose reads, seeks and checks stay inside its parts, or
// throws NException.
#include "nlibrary/core/exception.h"
#include "nlibrary/system/multistream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
}

// Kept until the exit handler that removes the folder has run.
const std::string& Folder() {
    static const std::string& folder = *[] {
        auto* f = new std::string("/tmp/multistream_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(*f + "/sub");
        WriteFile(*f + "/sub/p1.cab", "first part", 10);
        WriteFile(*f + "/p2.cab", "second", 6);
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return f;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const std::string definition = Folder() + "/sub/d.xml";
    WriteFile(definition, data, size);
    try {
        NMultiStream in;
        in.OpenRead(NString::FromUtf8(definition));
        const int64_t total = in.GetSize();
        Check(total >= 0 && total <= 16 * 4096);
        char buffer[64];
        int64_t read = 0;
        for (int32_t n; (n = in.Read(buffer, sizeof buffer)) > 0;)
            read += n;
        Check(read == total);
        in.Seek(total / 2, 0);
        Check(in.GetPosition() == total / 2);
        in.Verify();
    } catch (const NException&) {
    }
    return 0;
}
