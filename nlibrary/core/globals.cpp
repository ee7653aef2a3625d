#include "nlibrary/core/globals.h"

std::atomic<bool> NModulesUnloading{false};
std::atomic<NModuleUnloadHook> NModuleUnloadHandler{nullptr};
bool NModuleRegistryAlive = false;
bool NModuleInstanceLockAlive = false;

NModuleInstanceHolder::NModuleInstanceHolder() {
    NModuleInstanceLockAlive = true;
}

NModuleInstanceHolder::~NModuleInstanceHolder() {
    NModulesUnloading = true;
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

namespace {
// Built before every other static object of the program, destroyed after them.
NLibraryGlobals g_globals __attribute__((init_priority(101)));
} // namespace

NLibraryGlobals& NGlobals() {
    return g_globals;
}
