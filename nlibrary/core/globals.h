// The library's process-wide objects, built in one fixed order before the
// entry point runs and destroyed in the reverse order after it returns.
//
// C++ does not order globals across files, so they live together in one
// aggregate, NLibraryGlobals, built once with the highest initialisation
// priority. Each subsystem reaches its object through NGlobals(); after the
// aggregate is destroyed, the *Alive flags (plain constants that outlive it)
// tell late callers that an object is gone.
#pragma once

#include "nlibrary/core/codec.h"
#include "nlibrary/core/codepage.h"
#include "nlibrary/core/hashset.h"
#include "nlibrary/core/lock.h"

#include <atomic>

// Set while the process unloads; cleared when the first module is created.
extern std::atomic<bool> NModulesUnloading;

// Called by the module-instance holder at exit to destroy the remaining modules.
using NModuleUnloadHook = void (*)();
extern std::atomic<NModuleUnloadHook> NModuleUnloadHandler;

// The module-instance lock and its holder: at exit it sets NModulesUnloading,
// destroys any module still registered and then deletes the lock.
struct NModuleInstanceHolder {
    NModuleInstanceHolder();
    ~NModuleInstanceHolder();
    NCriticalSection lock;
};

// The registry of modules by name; its entries own their modules.
struct NModuleRegistrySet {
    NModuleRegistrySet();
    ~NModuleRegistrySet();
    NSortedHashSet<NHashEntry, NHashEntryRelease> set;
};

struct NLibraryGlobals {
    // In construction order (destruction runs backwards).
    NModuleInstanceHolder moduleInstance; // 1
    NModuleRegistrySet moduleRegistry;    // 2
    // 3 the debug-output lock with its two thread-local slots
    // 4 the library's global lock (signals and receivers)
    // 5 a static buffer object
    NCodePageCodecs codePageCodecs; // 6 the 28 code-page codec objects
    NCodecCache codecCache;         // 7
    NCodePageRecords codePages;     // 8 the 28 code-page records
    // 9 the socket library
    // 10 the holder of the remote-device library
    // 11 the shared pseudo-random state, seeded from the multimedia timer
    // 12 the pseudo-random seed pair, seeded from the local time
    // 13 the five block pools
    // 14 the sixth block pool with its lock
};

NLibraryGlobals& NGlobals();

// False once the corresponding global has been destroyed at exit.
extern bool NModuleRegistryAlive;
extern bool NModuleInstanceLockAlive;
