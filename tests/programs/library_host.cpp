// A plain program that loads a shared library built with the library, runs
// it and unloads it, for the dynamic-library entry's test. The library's path
// is the first argument.
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); // line feeds alone, as elsewhere
    HMODULE library = LoadLibraryA(argv[1]);
    if (!library) {
        std::printf("load failed: %lu\n", GetLastError());
        return 3;
    }
    std::printf("loaded\n");
    auto run = reinterpret_cast<int (*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "EntryLibraryRun")));
    if (!run)
        return 4;
    std::printf("run=%d\n", run());
    std::fflush(stdout);
    if (!FreeLibrary(library))
        return 5;
#else
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("load failed: %s\n", dlerror());
        return 3;
    }
    std::printf("loaded\n");
    auto run = reinterpret_cast<int (*)()>(dlsym(library, "EntryLibraryRun"));
    if (!run)
        return 4;
    std::printf("run=%d\n", run());
    std::fflush(stdout);
    if (dlclose(library) != 0)
        return 5;
#endif
    std::printf("unloaded\n");
    return 0;
}
