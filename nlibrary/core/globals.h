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
#include "nlibrary/core/memory.h"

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

// The debug-output state; only slot B is used (set to null per thread).
struct NDebugOutputState {
    double value = 0.0;
    NCriticalSection lock;
    int32_t count = 0;
    NThreadLocal slotA;
    NThreadLocal slotB;
};

// The library's global lock, which guards every signal and receiver; reached
// through NLockLibrary and NUnlockLibrary (no-ops once it is destroyed).
struct NLibraryLockHolder {
    NLibraryLockHolder();
    ~NLibraryLockHolder();
    NCriticalSection lock;
};

// A buffer object that only frees its buffer when destroyed; nothing uses it.
struct NStaticBuffer : NObject {
    ~NStaticBuffer() override;
    uint32_t size = 0;
    void* buffer = nullptr;
    uint32_t flags = 0;
};

// The shared pseudo-random state, seeded from the multimedia timer.
struct NRandomState {
    NRandomState();
    uint32_t x;
};

// The constant that mixes the local time into pseudo-random seeds.
constexpr uint64_t kNRandomMixConstant = 0x9E3779B9u;

// A seed pair from the local time in microseconds; nothing reads it.
struct NRandomSeedPair {
    NRandomSeedPair();
    uint64_t a;
    uint64_t b;
};

// The socket library for the whole process (networking): its construction
// starts it, throwing "WinSock could not be initialized." (code 512), and its
// destruction at exit gives it back.
struct StartWinSock {
    StartWinSock();
    ~StartWinSock();
};

class NDynamicLibrary;
// The holder of the remote-device library (networking): built empty, it frees
// a library still loaded at exit without ending the connection.
struct NRemoteLibraryHolder {
    NRemoteLibraryHolder();
    ~NRemoteLibraryHolder();
    NDynamicLibrary* library;
    // True while the library comes from an installed function table.
    bool fromTable = false;
};

struct NBlockPoolSet {
    NBlockPoolSet();
    ~NBlockPoolSet();
    NBlockPool pools[5];
};

struct NLibraryGlobals {
    // In construction order (destruction runs backwards).
    NModuleInstanceHolder moduleInstance; // 1
    NModuleRegistrySet moduleRegistry;    // 2
    NDebugOutputState debugOutput;        // 3
    NLibraryLockHolder libraryLock;       // 4
    NStaticBuffer staticBuffer;           // 5
    NCodePageCodecs codePageCodecs;       // 6 the 28 code-page codec objects
    NCodecCache codecCache;               // 7
    NCodePageRecords codePages;           // 8 the 28 code-page records
    StartWinSock socketLibrary;           // 9
    NRemoteLibraryHolder remoteLibrary;   // 10
    NRandomState randomState;             // 11
    NRandomSeedPair randomSeedPair;       // 12
    NBlockPoolSet blockPools;             // 13
    NBlockPool sixthBlockPool;            // 14
};

NLibraryGlobals& NGlobals();

// False once the corresponding global has been destroyed at exit.
extern bool NModuleRegistryAlive;
extern bool NModuleInstanceLockAlive;
extern bool NBlockPoolsAlive;

// Takes the library's global lock without time limit, and gives it back.
void NLockLibrary();
void NUnlockLibrary();
// Holds the library's global lock for a scope.
class NLibraryLock {
public:
    NLibraryLock() { NLockLibrary(); }
    ~NLibraryLock() { NUnlockLibrary(); }
    NLibraryLock(const NLibraryLock&) = delete;
    NLibraryLock& operator=(const NLibraryLock&) = delete;
};

// One draw of the shared pseudo-random state: x = x * 214013 + 2531011,
// yielding x >> 16 (callers take its low 8 or 15 bits). No lock: the library
// draws from one thread at a time. Never a source of key material.
uint32_t NRandomDraw();
