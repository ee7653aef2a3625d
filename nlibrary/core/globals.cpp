/*
 * Builds the library's process-wide objects as one static aggregate and hands it out through
 * NGlobals(). Constructors raise plain flags or set the lock pointer, and destructors undo this,
 * so code running outside an object's lifetime can test for it. Members die in reverse order: the
 * library lock goes before the registry is cleared, and the unload hook runs after both.
 */
#include "nlibrary/core/globals.h"

#include "nlibrary/core/datetime.h"
#include "nlibrary/platform/wait.h"

#include <cstdlib>

std::atomic<bool> NModulesUnloading{false};
std::atomic<NModuleUnloadHook> NModuleUnloadHandler{nullptr};
bool NModuleRegistryAlive = false;
bool NModuleInstanceLockAlive = false;
bool NBlockPoolsAlive = false;

namespace {
NCriticalSection* g_libraryLock = nullptr;
} // namespace

NModuleInstanceHolder::NModuleInstanceHolder() {
    NModuleInstanceLockAlive = true;
}

NModuleInstanceHolder::~NModuleInstanceHolder() {
    NModulesUnloading = true;
    // The registry, built later, is already destroyed here, while this holder's own lock exists
    // until the body has returned.
    if (NModuleUnloadHook hook = NModuleUnloadHandler.load())
        hook();
    NModuleInstanceLockAlive = false;
}

NModuleRegistrySet::NModuleRegistrySet() {
    NModuleRegistryAlive = true;
}

NModuleRegistrySet::~NModuleRegistrySet() {
    set.Clear();
    NModuleRegistryAlive = false;
}

NLibraryLockHolder::NLibraryLockHolder() {
    g_libraryLock = &lock;
}

NLibraryLockHolder::~NLibraryLockHolder() {
    g_libraryLock = nullptr;
}

void NLockLibrary() {
    if (g_libraryLock)
        g_libraryLock->Acquire(-1);
}

void NUnlockLibrary() {
    if (g_libraryLock)
        g_libraryLock->Release();
}

NStaticBuffer::~NStaticBuffer() {
    std::free(buffer);
    buffer = nullptr;
    size = 0;
    flags = 0;
}

NRandomState::NRandomState() : x(NPlatformTickCount()) {}

NRandomSeedPair::NRandomSeedPair() {
    const uint64_t t = NDateTime::LocalNow().ToMicroseconds();
    a = t * kNRandomMixConstant;
    b = (t + 1) * a;
}

NBlockPoolSet::NBlockPoolSet() {
    NBlockPoolsAlive = true;
}

NBlockPoolSet::~NBlockPoolSet() {
    NBlockPoolsAlive = false;
}

namespace {
// Built before every other static object of the program, destroyed after them.
NLibraryGlobals g_globals __attribute__((init_priority(101)));
} // namespace

NLibraryGlobals& NGlobals() {
    return g_globals;
}

uint32_t NRandomDraw() {
    uint32_t& x = g_globals.randomState.x;
    // The product wraps modulo 2^32; a state of 1 becomes 2745024, which returns 41.
    x = x * 214013u + 2531011u;
    return x >> 16;
}
