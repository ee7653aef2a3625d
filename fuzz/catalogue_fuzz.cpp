// Arbitrary bytes as the catalogue's cache file (first byte even) or as an
// item file (odd), beside one good item file: loading the catalogue never
// throws, and every entry it makes names a file of the folder.
#include "nlibrary/app/catalogue.h"
#include "nlibrary/core/exception.h"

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
        auto* f = new std::string("/tmp/catalogue_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(*f + "/in");
        const char good[] = "<Item><CategoryState><A K1=\"1\"/></CategoryState></Item>";
        WriteFile(*f + "/in/a.itm", good, sizeof good - 1);
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return f;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192)
        return 0;
    const std::string folder = Folder() + "/in";
    const bool cache = (data[0] & 1) == 0;
    std::remove((folder + "/cache.dat").c_str());
    std::remove((folder + "/b.itm").c_str());
    WriteFile(folder + (cache ? "/cache.dat" : "/b.itm"), data + 1, size - 1);

    NItemCatalog catalog;
    catalog.folder = NString::FromUtf8(folder);
    catalog.key = "fuzz key"_ns;
    catalog.version = "1"_ns;
    catalog.extensions = "itm"_ns;
    NItemCategory* category = catalog.AddCategory("A"_ns, 0, 2);
    category->values.Append("one"_ns);
    category->keys.Append("K1"_ns);
    catalog.LoadCache();
    Check(catalog.entries.Count() <= 2);
    for (const NItemCacheEntry* entry : catalog.entries)
        Check(entry->name == "a.itm"_ns || entry->name == "b.itm"_ns);
    return 0;
}
