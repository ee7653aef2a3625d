/*
 * Loads a small test module and the system's zlib through NDynamicLibrary and checks lookups,
 * messages and freeing. Whether a library was really freed is asked of the dynamic loader itself,
 * since the object's own state could not show a leaked or doubly released reference. Those checks
 * need the module to be unmapped again at the end of each test, which the objects' destructors see
 * to.
 */
#include "nlibrary/system/dynamiclibrary.h"

#include "test_support.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace {

const char* const kModule = NLIB_TEST_MODULE_PATH;

// Whether the library at path is still mapped into the process.
bool IsMapped(const std::string& path) {
    // RTLD_NOLOAD yields a handle only when the library is already resident. That handle counts as
    // a reference, so it is closed again; otherwise the check itself would keep the library
    // mapped.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

} // namespace

TEST(DynamicLibrary, LoadsByPathAndCallsFunctions) {
    NDynamicLibrary library;
    EXPECT_FALSE(library.IsLoaded());
    library.Load(U(kModule));
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_EQ(library.GetName().ToUtf8(), kModule);
    auto answer = reinterpret_cast<int (*)()>(library.GetFunction("NTestModuleAnswer"_ns));
    // GetProcAddress reports a missing function as null, hence the assertion before the call;
    // GetFunction would have thrown.
    auto add = reinterpret_cast<int (*)(int, int)>(library.GetProcAddress("NTestModuleAdd"_ns));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(add(2, 3), 5);
}

TEST(DynamicLibrary, LoadsASystemLibraryByName) {
    NLIB_LINUX_ONLY("loads a Linux shared library");
    NDynamicLibrary library;
    library.Load("libz.so.1"_ns);
    auto version = reinterpret_cast<const char* (*)()>(library.GetFunction("zlibVersion"_ns));
    EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
}

TEST(DynamicLibrary, LoadsAPathWithNonAsciiName) {
    NLIB_LINUX_ONLY("loads a Linux shared library");
    TempDir dir;
    // The literal is split because a hexadecimal escape takes in every hexadecimal digit that
    // follows: the "d" of "dulo" would become part of \xB3.
    const std::string path = dir.path() + "/m\xC3\xB3"
                                          "dulo \xE2\x82\xAC.so";
    std::filesystem::copy_file(kModule, path);
    NDynamicLibrary library;
    library.Load(U(path.c_str()));
    auto answer = reinterpret_cast<int (*)()>(library.GetFunction("NTestModuleAnswer"_ns));
    EXPECT_EQ(answer(), 42);
}

TEST(DynamicLibrary, MissingLibraryLeavesObjectNamedButUnloaded) {
    NLIB_LINUX_ONLY("states the dynamic loader's texts");
    NDynamicLibrary library;
    // A library is loaded first so that the end of the test can show that the failed load released
    // it.
    library.Load(U(kModule));
    const NString missing = "/nonexistent/libnothing.so"_ns;
    try {
        library.Load(missing);
        FAIL() << "expected NException";
    } catch (const NException& e) {
        const std::string prefix =
            "Error loading dynamic link library \"/nonexistent/libnothing.so\".\n\n";
        const std::string message = e.message.ToUtf8();
        EXPECT_EQ(e.code, 0u);
        // Being longer than the prefix proves that a reason follows, and it keeps the search below
        // within the text.
        ASSERT_GT(message.size(), prefix.size());
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        // The system's own reason follows the two line feeds.
        EXPECT_NE(message.find("No such file or directory", prefix.size()), std::string::npos);
        EXPECT_TRUE(e.detail.IsEmpty());
    }
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.GetName().ToUtf8(), "/nonexistent/libnothing.so");
    // The library held before the failed load was freed first.
    EXPECT_FALSE(IsMapped(kModule));
}

TEST(DynamicLibrary, LoadingASecondLibraryFreesTheFirst) {
    NLIB_LINUX_ONLY("counts references with dlopen");
    NDynamicLibrary library;
    library.Load(U(kModule));
    // Without this check, the later "not mapped" could also mean that the module had never been
    // loaded.
    EXPECT_TRUE(IsMapped(kModule));
    library.Load("libz.so.1"_ns);
    EXPECT_FALSE(IsMapped(kModule));
    // Lookups now go to the second library alone: its function is found and that of the first is
    // not.
    EXPECT_NE(library.GetProcAddress("zlibVersion"_ns), nullptr);
    EXPECT_EQ(library.GetProcAddress("NTestModuleAnswer"_ns), nullptr);
}

TEST(DynamicLibrary, MissingFunction) {
    NDynamicLibrary library;
    library.Load(U(kModule));
    EXPECT_EQ(library.GetProcAddress("NoSuchFunction"_ns), nullptr);
    EXPECT_NEXCEPTION(library.GetFunction("NoSuchFunction"_ns),
                      "Cannot access required function \"NoSuchFunction\".", 0);
}

TEST(DynamicLibrary, LookupsWithoutLibraryThrow) {
    NDynamicLibrary library;
    const char* const message = "Dynamic link library has not been loaded.";
    EXPECT_NEXCEPTION(library.EnsureLoaded(), message, 0);
    EXPECT_NEXCEPTION(library.GetProcAddress("zlibVersion"_ns), message, 0);
    EXPECT_NEXCEPTION(library.GetFunction("zlibVersion"_ns), message, 0);
    // After a load and a Free the object must refuse lookups just as a new one does.
    library.Load(U(kModule));
    library.Free();
    EXPECT_NEXCEPTION(library.GetFunction("NTestModuleAnswer"_ns), message, 0);
}

TEST(DynamicLibrary, FreeTwiceFreesOnce) {
    NLIB_LINUX_ONLY("counts references with dlopen");
    // A second reference keeps the library mapped, so a second dlclose
    // through the object would show as the library disappearing.
    void* extra = dlopen(kModule, RTLD_NOW);
    ASSERT_NE(extra, nullptr);
    {
        NDynamicLibrary library;
        // References to the module: 1 from extra, 2 after Load, 1 after the first Free. A second
        // release would bring them to 0 and unmap it.
        library.Load(U(kModule));
        library.Free();
        library.Free();
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_TRUE(IsMapped(kModule));
    }
    // The destructor has called Free a third time, and the extra reference must have survived that
    // too.
    EXPECT_TRUE(IsMapped(kModule));
    dlclose(extra);
    // Closing the last reference unmaps the module, so the object left none behind.
    EXPECT_FALSE(IsMapped(kModule));
}

TEST(DynamicLibrary, EmptyNameIsNotTheProgram) {
    NDynamicLibrary library;
    try {
        // The dlopen function can return a handle to the running program instead of a library when
        // it gets no file name; an empty name must fail here instead.
        library.Load(NString());
        FAIL() << "expected NException";
    } catch (const NException& e) {
        // The first 38 characters run up to the full stop after the empty quotes; the reason
        // behind them differs between systems.
        EXPECT_EQ(e.message.ToUtf8().substr(0, 38), "Error loading dynamic link library \"\".");
    }
    EXPECT_FALSE(library.IsLoaded());
}
