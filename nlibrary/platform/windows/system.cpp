/*
 * Answers the platform layer's questions about the machine and the process, such as processor
 * features, volume serial, memory use and the kind of the last error, and hands out aligned
 * memory. Results passed through pointers are written only on success.
 */
#include "nlibrary/platform/system.h"

#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/wide.h"

#include <cpuid.h>
#include <malloc.h>
#include <psapi.h>

void* NPlatformAllocateAligned(size_t bytes, size_t alignment) noexcept {
    return _aligned_malloc(bytes, alignment);
}

// Takes only blocks from NPlatformAllocateAligned; the ordinary free cannot release them, nor this
// one ordinary blocks.
void NPlatformFreeAligned(void* block) noexcept {
    _aligned_free(block);
}

NCpuidRegisters NPlatformCpuid(uint32_t leaf, uint32_t subLeaf) {
    NCpuidRegisters r;
    __cpuid_count(leaf, subLeaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// The instruction faults unless the system has enabled it, so check the OSXSAVE bit through
// NPlatformCpuid first.
uint64_t NPlatformXgetbv0() {
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}

bool NPlatformVolumeSerialNumber(const NString& root, uint32_t* serial) {
    DWORD number = 0;
    // The call needs a root with its trailing backslash, which NWidePath adds to a bare "C:".
    if (!GetVolumeInformationW(NWidePath(root).c_str(), nullptr, 0, &number, nullptr, nullptr,
                               nullptr, 0))
        return NRecordSystemError();
    *serial = number;
    return true;
}

bool NPlatformPhysicalMemory(uint64_t* total, uint64_t* available) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return false;
    *total = status.ullTotalPhys;
    *available = status.ullAvailPhys;
    return true;
}

bool NPlatformWorkingSetSize(uint64_t* bytes) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return false;
    *bytes = counters.WorkingSetSize;
    return true;
}

bool NPlatformLastErrorIsWouldBlock() {
    return NPlatformGetLastError() == 10035; // WSAEWOULDBLOCK
}
