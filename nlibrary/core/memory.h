// The library's memory functions, its block pools and the queries about the
// machine (SIMD level, volume serial number, memory status).
//
// NAlloc and NRealloc throw "Out of memory." instead of answering null;
// NFree refuses null. A block pool takes its own lock for NBlockPool::ClearAll;
// the SIMD level is computed once, without a lock.
#pragma once

#include "nlibrary/core/lock.h"
#include "nlibrary/core/object.h"
#include "nlibrary/platform/system.h"

#include <cstddef>
#include <cstdint>

// malloc; throws "Out of memory." (code 0) for a null result.
void* NAlloc(size_t size);
// free; throws "NULL cannot be released." (code 0) for null.
void NFree(void* pointer);
// Size 0 frees the block (when there is one) and answers null; a null pointer
// allocates; else realloc. Throws "Out of memory." (code 0) when that fails.
void* NRealloc(void* pointer, size_t size);

// The memory function table: allocate, release, reallocate and two hooks
// that do nothing.
struct NMemoryFunctionTable {
    void* (*alloc)(size_t size);
    void (*release)(void* pointer);
    void* (*realloc)(void* pointer, size_t size);
    void (*hook1)();
    void (*hook2)();
};
extern const NMemoryFunctionTable NMemoryFunctions;

// Plain wrappers: free, realloc, zero n bytes when n > 0, and free a block of
// the system's task allocator when the pointer is not null.
void NHeapFree(void* pointer);
void* NHeapRealloc(void* pointer, size_t size);
void NZeroBytes(void* pointer, int32_t n);
void NTaskMemFree(void* pointer);

// A socket send or receive result: -1 after "would block" gives 0, any other
// -1 and 0 (the connection closed) give -1, other values pass.
int32_t NSocketResult(int32_t result);

// An aligned block: the address of its heap allocation sits in the pointer
// just before the aligned address. An alignment that is no power of two
// throws "The alignment of a memory block must be a power of two." (code 2);
// a size too large to allocate with its alignment "Out of memory." (code 0).
void* NAllocAligned(size_t size, size_t alignment);
void NFreeAligned(void* block);

// A list of aligned blocks, emptied when a module goes and at exit.
class NBlockPool {
public:
    struct Node {
        uint32_t word = 0;
        Node* next = nullptr;
        void* block = nullptr; // aligned (NAllocAligned)
    };

    NBlockPool() = default;
    ~NBlockPool();
    NBlockPool(const NBlockPool&) = delete;
    NBlockPool& operator=(const NBlockPool&) = delete;

    // Empties the list: with detachOnly the nodes are unlinked and left
    // alone; otherwise each node's block and the node are freed.
    void Clear(bool detachOnly);
    // Clears the five pools and then the sixth, each under its own lock.
    static void ClearAll();

    Node* m_head = nullptr;
    uint32_t m_word1 = 0;
    uint32_t m_word2 = 0;
    int32_t m_ownership = 0; // 2: the pool owns m_object
    NObject* m_object = nullptr;
    NCriticalSection m_lock;
};

// The processor's SIMD level, 0 to 9 (SSE2 2, SSE4.2 with POPCNT 6, AVX 7,
// AVX2 8, AVX-512 state 9); computed on the first call.
int32_t GetSIMDLevel();
// The level that the given identification answers (leaves 0, 1, 7 and 13
// and extended control register 0 read through the two functions).
int32_t NComputeSIMDLevel(NCpuidRegisters (*cpuid)(uint32_t leaf, uint32_t subLeaf),
                          uint64_t (*xgetbv0)());

// The serial number of the drive named by the text's first character, or -1.
int32_t GetVolumeSerialNumber(const NString& drive);
// Bytes; 0 when unknown.
uint64_t GetTotalPhysicalMemory();
uint64_t GetAvailablePhysicalMemory();
uint64_t GetProcessWorkingSetSize();
