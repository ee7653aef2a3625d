#include "nlibrary/platform/remoteapi.h"

#include "nlibrary/platform/windows/wide.h"

#include <atomic>
#include <cstring>

// Windows has the real remote-device library ("rapi.dll", loaded by the
// library by name); the installed table is the stand-in that tests use.

namespace {
std::atomic<const NPlatformRemoteFunction*> g_table{nullptr};
}

void NPlatformInstallRemoteAPI(const NPlatformRemoteFunction* table) {
    g_table.store(table);
}

const NPlatformRemoteFunction* NPlatformInstalledRemoteAPI() {
    return g_table.load();
}

void* NPlatformRemoteAPIFunction(const NPlatformRemoteFunction* table, const char* name) {
    while (table && table->name && std::strcmp(table->name, name) != 0)
        ++table;
    return table && table->name ? table->address : nullptr;
}

bool NPlatformRemoteInitSignalled(const NPlatformRemoteInit& record) {
    // With the system's library the event is a real event handle; with a
    // table it is a flag that the table's side sets.
    if (!record.event)
        return false;
    if (!NPlatformInstalledRemoteAPI())
        return WaitForSingleObject(reinterpret_cast<HANDLE>(const_cast<int32_t*>(record.event)),
                                   0) == WAIT_OBJECT_0;
    return *record.event != 0;
}
