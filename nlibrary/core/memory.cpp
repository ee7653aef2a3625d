/*
 * Provides the library's heap functions, aligned blocks and block pool clean-up, and asks the
 * platform about the processor, memory and volumes. NAlloc and NRealloc throw when memory runs
 * out, while NHeapRealloc hands back what realloc gives. Aligned blocks carry the address of their
 * raw block in front of them, so they must go back through NFreeAligned. The platform queries
 * report failure as a value, 0 or -1, and do not throw.
 */
#include "nlibrary/core/memory.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/translation.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void ThrowOutOfMemory() {
    throw NException(tr("Out of memory."_ns), 0);
}

void NoHook() {}

} // namespace

void* NAlloc(size_t size) {
    void* pointer = std::malloc(size);
    if (!pointer)
        ThrowOutOfMemory();
    return pointer;
}

void NFree(void* pointer) {
    if (!pointer)
        throw NException(NString(), "NULL cannot be released."_ns, 0);
    std::free(pointer);
}

// Size 0 releases the block and gives null; a null pointer makes it a plain allocation. When
// realloc fails the old block stays valid, so the caller still owns it after the exception.
void* NRealloc(void* pointer, size_t size) {
    if (size == 0) {
        if (pointer)
            NMemoryFunctions.release(pointer);
        return nullptr;
    }
    if (!pointer)
        return NMemoryFunctions.alloc(size);
    void* result = std::realloc(pointer, size);
    if (!result)
        ThrowOutOfMemory();
    return result;
}

const NMemoryFunctionTable NMemoryFunctions = {&NAlloc, &NFree, &NRealloc, &NoHook, &NoHook};

void NHeapFree(void* pointer) {
    std::free(pointer);
}

void* NHeapRealloc(void* pointer, size_t size) {
    return std::realloc(pointer, size);
}

// A count of zero or below writes nothing; without the test, -1 would become a huge size_t.
void NZeroBytes(void* pointer, int32_t n) {
    if (n > 0)
        std::memset(pointer, 0, static_cast<size_t>(n));
}

void NTaskMemFree(void* pointer) {
    // The system's task allocator is the ordinary heap here.
    if (pointer)
        std::free(pointer);
}

// Swaps two meanings: 0 comes to mean that nothing could be moved yet, and -1 that the connection
// failed or ended. Positive byte counts pass unchanged.
int32_t NSocketResult(int32_t result) {
    if (result == -1)
        return NPlatformLastErrorIsWouldBlock() ? 0 : -1;
    if (result == 0)
        return -1;
    return result;
}

void* NAllocAligned(size_t size, size_t alignment) {
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8 and is
    // refused. Zero would pass that test, so it is checked first.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        throw NException(tr("The alignment of a memory block must be a power of two."_ns), 2);
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    // Room for the block, the worst shift to the alignment and the pointer before it.
    if (size > SIZE_MAX - alignment - sizeof(void*))
        ThrowOutOfMemory();
    char* raw = static_cast<char*>(NAlloc(size + alignment + sizeof(void*)));
    // With 8-byte pointers, alignment 16 and raw at 0x1008, the sum is 0x101F and the mask gives
    // 0x1010; the raw address is then stored at 0x1008, just before the block.
    uintptr_t aligned = reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + alignment - 1;
    aligned &= ~(static_cast<uintptr_t>(alignment) - 1);
    std::memcpy(reinterpret_cast<char*>(aligned) - sizeof(void*), &raw, sizeof raw);
    return reinterpret_cast<void*>(aligned);
}

void NFreeAligned(void* block) {
    if (!block)
        return;
    void* raw;
    std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof raw);
    std::free(raw);
}

NBlockPool::~NBlockPool() {
    Clear(false);
    if (m_ownership == 2)
        delete m_object;
    m_ownership = 0;
}

// Takes no lock itself; ClearAll holds the pool's lock around it. With detachOnly the nodes are
// unlinked and their word zeroed, but nodes and blocks are not freed.
void NBlockPool::Clear(bool detachOnly) {
    Node* node = m_head;
    while (node) {
        // Read first, because the node is deleted or its link cleared before the loop moves on.
        Node* next = node->next;
        if (detachOnly) {
            node->word = 0;
            node->next = nullptr;
        } else {
            NFreeAligned(node->block);
            delete node;
        }
        node = next;
    }
    m_head = nullptr;
    m_word1 = 0;
    m_word2 = 0;
}

void NBlockPool::ClearAll() {
    // A module destroyed at exit may come after the pools are gone.
    if (!NBlockPoolsAlive)
        return;
    NLibraryGlobals& globals = NGlobals();
    for (NBlockPool& pool : globals.blockPools.pools) {
        NLockGuard guard(&pool.m_lock, -1);
        pool.Clear(false);
    }
    NLockGuard guard(&globals.sixthBlockPool.m_lock, -1);
    globals.sixthBlockPool.Clear(false);
}

namespace {

bool Bit(uint32_t value, int bit) {
    return ((value >> bit) & 1u) != 0;
}

} // namespace

// Each level requires all the ones before it, so the first missing feature ends the search even if
// later bits are set.
int32_t NComputeSIMDLevel(NCpuidRegisters (*cpuid)(uint32_t, uint32_t), uint64_t (*xgetbv0)()) {
    // Leaves above the highest one are not read: the processor would answer
    // with another leaf's registers.
    const uint32_t highestLeaf = cpuid(0, 0).eax;
    if (highestLeaf == 0)
        return 0;
    const NCpuidRegisters one = cpuid(1, 0);
    const uint32_t required = (1u << 0) | (1u << 15) | (1u << 23) | (1u << 24) | (1u << 25);
    if ((one.edx & required) != required)
        return 0;
    if (!Bit(one.edx, 26))
        return 1;
    if (!Bit(one.ecx, 0))
        return 2;
    if (!Bit(one.ecx, 9))
        return 3;
    if (!Bit(one.ecx, 19))
        return 4;
    if (!Bit(one.ecx, 20) || !Bit(one.ecx, 23))
        return 5;
    // The order matters: xgetbv may run only when bit 27 is set, as the instruction faults
    // otherwise. Both bits of the mask 6 are needed, so a value of 2 stops at level 6.
    if (!Bit(one.ecx, 27) || (xgetbv0() & 6u) != 6u || !Bit(one.ecx, 28))
        return 6;
    if (highestLeaf < 7 || !Bit(cpuid(7, 0).ebx, 5))
        return 7;
    if (highestLeaf < 13)
        return 8;
    const uint32_t states = cpuid(13, 0).eax;
    if (!Bit(states, 5) || !Bit(states, 6))
        return 8;
    return 9;
}

int32_t GetSIMDLevel() {
    // Two first calls at once compute the same level twice; no harm.
    static std::atomic<int32_t> level{-1};
    // Relaxed order is enough because no other data is published through the level; -1 marks it as
    // not computed yet.
    int32_t known = level.load(std::memory_order_relaxed);
    if (known < 0) {
        known = NComputeSIMDLevel(&NPlatformCpuid, &NPlatformXgetbv0);
        level.store(known, std::memory_order_relaxed);
    }
    return known;
}

// Only the first character counts: "C" and "C:\\temp" both query "C:\\". Serials above 0x7FFFFFFF
// come back negative, so a negative result other than -1 is a serial.
int32_t GetVolumeSerialNumber(const NString& drive) {
    const char letter = static_cast<char>(drive[0] & 0xFF);
    NString root = NString::FromChar(NString::Widen(letter));
    root.Append(":\\");
    uint32_t serial = 0;
    if (!NPlatformVolumeSerialNumber(root, &serial))
        return -1;
    return static_cast<int32_t>(serial);
}

// A failed query gives 0, here and in the two functions below.
uint64_t GetTotalPhysicalMemory() {
    uint64_t total = 0, available = 0;
    return NPlatformPhysicalMemory(&total, &available) ? total : 0;
}

uint64_t GetAvailablePhysicalMemory() {
    uint64_t total = 0, available = 0;
    return NPlatformPhysicalMemory(&total, &available) ? available : 0;
}

uint64_t GetProcessWorkingSetSize() {
    uint64_t bytes = 0;
    return NPlatformWorkingSetSize(&bytes) ? bytes : 0;
}
