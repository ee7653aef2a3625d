// Arbitrary bytes as the user-dirs.dirs file that names the user's folders.
// Whatever the file holds, every user folder is "" or an absolute path.
#include "nlibrary/system/file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_home;

void RemoveHome() {
    std::remove((g_home + "/.config/user-dirs.dirs").c_str());
    rmdir((g_home + "/.config").c_str());
    rmdir(g_home.c_str());
}

// A home of our own for the whole run, never the real one.
const std::string& ConfigFile() {
    static const std::string file = [] {
        char home[] = "/tmp/nlibrary-userdirs-fuzz-XXXXXX";
        if (!mkdtemp(home))
            std::abort();
        g_home = home;
        std::atexit(RemoveHome);
        setenv("HOME", home, 1);
        const std::string config = std::string(home) + "/.config";
        mkdir(config.c_str(), 0700);
        unsetenv("XDG_CONFIG_HOME");
        return config + "/user-dirs.dirs";
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    FILE* file = std::fopen(ConfigFile().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    for (int32_t kind : {2, 3, 4, 12, 15, 16, 17, 18}) {
        const NString folder = NFile::GetFolder(kind);
        if (!folder.IsEmpty() && folder[0] != u'/')
            __builtin_trap();
    }
    return 0;
}
