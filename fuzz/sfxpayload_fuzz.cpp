// Arbitrary bytes as a program file that may carry an executable payload:
// opening finds a window inside the file before its footer, finds nothing,
// or throws NException; reading the window stays inside it.
#include "nlibrary/app/module.h"
#include "nlibrary/app/sfxpayload.h"
#include "nlibrary/core/exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// The program module, its executable the fuzzer's file.
struct FileModule : NModule {
    explicit FileModule(const std::string& path) { m_executablePath = NString::FromUtf8(path); }
};

// Kept until the exit handler that removes the file has run.
const std::string& FilePath() {
    static const std::string& path = *[] {
        auto* p = new std::string("/tmp/sfxpayload_fuzz_" + std::to_string(getpid()));
        NRegisterModuleInstance(NString(), new FileModule(*p));
        std::atexit([] { std::remove(FilePath().c_str()); });
        return p;
    }();
    return path;
}

} // namespace

NModule* NCreateProgramModule(const NString& name) {
    NModule* module = new NModule();
    module->SetName(name);
    return module;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    FILE* file = std::fopen(FilePath().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        NSfxPayloadStream stream;
        if (!stream.IsOpen())
            return 0;
        const int64_t length = stream.GetSize();
        Check(length >= 0 &&
              length + NSfxPayloadStream::kFooterBytes <= static_cast<int64_t>(size));
        char buffer[512];
        int64_t total = 0;
        for (int32_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;)
            total += n;
        Check(total == length);
    } catch (const NException&) {
    }
    return 0;
}
