#include "nlibrary/platform/entry.h"

#include "nlibrary/platform/process.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <link.h>
#include <string>
#include <sys/auxv.h>

// The library's dynamic-library entry (app/module.h).
int32_t NDllEntry(void* instance, uint32_t reason, void* reserved);

namespace {

// The file name of the shared library that holds the address, or "" for the
// executable (and for an address in no image).
std::string SharedLibraryOf(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map ||
        !map->l_name || !map->l_name[0])
        return std::string();
    return map->l_name;
}

// The loader's calls to the entry of a shared library built with the
// library: attach when it is loaded, detach when it is unloaded or the
// process ends. Linked into the executable, they do nothing: the executable
// has no such entry.
void* ThisImage() {
    return reinterpret_cast<void*>(&SharedLibraryOf);
}

void OnImageUnloaded() {
    NDllEntry(ThisImage(), 0, nullptr);
}

__attribute__((constructor)) void OnImageLoaded() {
    if (SharedLibraryOf(ThisImage()).empty())
        return;
    NDllEntry(ThisImage(), 1, nullptr);
    // The detach must come before the library's global objects go, as the
    // system loader's does; registered now, after they were built, it runs
    // before their destructors (at unloading, and at the end of the process).
    std::atexit(&OnImageUnloaded);
}

} // namespace

void* NPlatformExecutableHandle() {
    // The executable's program headers lie inside its image.
    return reinterpret_cast<void*>(getauxval(AT_PHDR));
}

NString NPlatformModulePath(void* handle) {
    std::string file = handle ? SharedLibraryOf(handle) : std::string();
    if (file.empty())
        return NPlatformExecutablePath();
    char* full = realpath(file.c_str(), nullptr);
    if (!full)
        return NString::FromUtf8(file);
    NString path = NString::FromUtf8(full);
    std::free(full);
    return path;
}

void NPlatformCommandLineArguments(const char* commandLine, NArray<NString>& arguments) {
    if (!commandLine) {
        // The arguments as the program was given them, each ended by a 0 byte.
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\0', start);
            if (end == std::string::npos)
                end = all.size();
            arguments.Append(NString::FromUtf8(all.substr(start, end - start)));
            start = end + 1;
        }
        return;
    }
    const std::string line = commandLine;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t i = 0;
    // The program name: no escapes.
    std::string name;
    if (i < line.size() && line[i] == '"') {
        size_t end = line.find('"', i + 1);
        name = line.substr(i + 1, (end == std::string::npos ? line.size() : end) - i - 1);
        i = end == std::string::npos ? line.size() : end + 1;
    } else {
        while (i < line.size() && !blank(line[i]))
            name.push_back(line[i++]);
    }
    if (name.empty() && line.empty())
        arguments.Append(NPlatformExecutablePath());
    else
        arguments.Append(NString::FromUtf8(name));
    for (;;) {
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(line[i]))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        argument.push_back('"');
                        ++i;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                // Inside quotes, a doubled quote stands for one.
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    argument.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.push_back(line[i++]);
            }
        }
        arguments.Append(NString::FromUtf8(argument));
    }
}
