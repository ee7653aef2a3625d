/*
 * Answers questions about the machine and the process: processor features, the root volume,
 * physical memory and resident size, the last of these read from /proc. It also hands out aligned
 * memory. The queries that can fail return false.
 */
#include "nlibrary/platform/system.h"

#include "nlibrary/platform/process.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define NLIB_HAVE_CPUID 1
#endif

void* NPlatformAllocateAligned(size_t bytes, size_t alignment) noexcept {
    // Not aligned_alloc, nor the aligned operator new built on it: they round
    // the size up to the alignment and so leave a gap behind every block.
    void* block = nullptr;
    // The alignment must be a power of two and a multiple of the pointer size, otherwise the
    // answer is null.
    return posix_memalign(&block, alignment, bytes) == 0 ? block : nullptr;
}

// posix_memalign blocks belong to the malloc heap, so plain free is right for them.
void NPlatformFreeAligned(void* block) noexcept {
    std::free(block);
}

NCpuidRegisters NPlatformCpuid(uint32_t leaf, uint32_t subLeaf) {
    NCpuidRegisters r;
#ifdef NLIB_HAVE_CPUID
    __cpuid_count(leaf, subLeaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
    (void)subLeaf;
#endif
    return r;
}

// The instruction faults unless the system has enabled XSAVE, so the caller must first check the
// OSXSAVE bit (leaf 1, ECX bit 27) with NPlatformCpuid.
uint64_t NPlatformXgetbv0() {
#ifdef NLIB_HAVE_CPUID
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
#else
    return 0;
#endif
}

bool NPlatformVolumeSerialNumber(const NString& root, uint32_t* serial) {
    // Linux has no drive letters: its one volume root is "/", written "/:\".
    if (root.Length() < 1 || root[0] != u'/')
        return false;
    struct statvfs info;
    if (statvfs("/", &info) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    *serial = static_cast<uint32_t>(info.f_fsid);
    return true;
}

namespace {

// A "Name: value kB" line of /proc/meminfo, in bytes.
bool ReadMeminfo(const char* name, uint64_t* bytes) {
    FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file)
        return false;
    char line[256];
    bool found = false;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long kilobytes = 0;
        // The colon keeps a name from matching a longer one that begins with it. "MemTotal: 2048
        // kB" gives 2048 * 1024 = 2097152 bytes.
        if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
            std::sscanf(line + length + 1, "%llu", &kilobytes) == 1) {
            *bytes = static_cast<uint64_t>(kilobytes) * 1024u;
            found = true;
            break;
        }
    }
    std::fclose(file);
    return found;
}

} // namespace

// On false, total may already have been written.
bool NPlatformPhysicalMemory(uint64_t* total, uint64_t* available) {
    return ReadMeminfo("MemTotal", total) && ReadMeminfo("MemAvailable", available);
}

bool NPlatformWorkingSetSize(uint64_t* bytes) {
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return false;
    unsigned long long size = 0, resident = 0;
    // statm counts in pages and its second number is the resident part: 300 pages of 4096 bytes
    // make 1228800.
    const bool ok = std::fscanf(file, "%llu %llu", &size, &resident) == 2;
    std::fclose(file);
    if (!ok)
        return false;
    *bytes = static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return true;
}

bool NPlatformLastErrorIsWouldBlock() {
    const int error = NPlatformGetLastError();
    // POSIX allows the two codes to differ, so both are tested.
    return error == EWOULDBLOCK || error == EAGAIN;
}
