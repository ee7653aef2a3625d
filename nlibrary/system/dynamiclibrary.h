// NDynamicLibrary: one dynamic library loaded by name at run time, and the
// functions looked up in it by name.
//
// The object owns the loaded library and frees it when it loads another,
// when Free is called and when it is destroyed; a function address is valid
// only while the library stays loaded. No lock is taken: an object belongs to
// one thread at a time.
//
//   NDynamicLibrary library;
//   library.Load("libz.so.1"_ns);
//   auto version = reinterpret_cast<const char* (*)()>(library.GetFunction("zlibVersion"_ns));
#pragma once

#include "nlibrary/core/string.h"

struct NPlatformLibrary;

class NDynamicLibrary {
public:
    NDynamicLibrary() = default;
    ~NDynamicLibrary();
    NDynamicLibrary(const NDynamicLibrary&) = delete;
    NDynamicLibrary& operator=(const NDynamicLibrary&) = delete;

    // Frees the library held so far, keeps the name (also when the load
    // fails) and loads the library by that file name or path. Throws
    // "Error loading dynamic link library \"{0}\".\n\n{1}" (code 0) with the
    // name and the system's reason; the object then holds no library.
    void Load(const NString& name);
    // Frees the loaded library; nothing when none is loaded.
    void Free();
    // Throws "Dynamic link library has not been loaded." (code 0) when no
    // library is loaded.
    void EnsureLoaded() const;
    // The address of the exported function, or null when there is none.
    // Throws as EnsureLoaded.
    void* GetProcAddress(const NString& name) const;
    // As GetProcAddress, but a missing function throws
    // "Cannot access required function \"{0}\"." (code 0) with the name.
    void* GetFunction(const NString& name) const;

    const NString& GetName() const { return m_name; }
    bool IsLoaded() const { return m_module != nullptr; }

private:
    NString m_name;
    NPlatformLibrary* m_module = nullptr;
};
