/*
 * Keeps one process-wide pointer to a function table, replaced and read atomically, and finds
 * functions by a linear search that ends at an entry with a null name; a null table finds nothing.
 */
#include "nlibrary/platform/remoteapi.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<const NPlatformRemoteFunction*> installed{nullptr};
}

void NPlatformInstallRemoteAPI(const NPlatformRemoteFunction* table) {
    installed.store(table);
}

const NPlatformRemoteFunction* NPlatformInstalledRemoteAPI() {
    return installed.load();
}

void* NPlatformRemoteAPIFunction(const NPlatformRemoteFunction* table, const char* name) {
    for (; table && table->name; ++table)
        if (std::strcmp(table->name, name) == 0)
            return table->address;
    return nullptr;
}

bool NPlatformRemoteInitSignalled(const NPlatformRemoteInit& record) {
    return record.event && *record.event != 0;
}
