/*
 * Exercises the allocation wrappers, the socket result mapping, the block pools, the SIMD level,
 * the system queries and the random draw. Several tests work on process-wide state: the pools and
 * the generator's state come from NGlobals(), and the socket test sets the platform's last error
 * just before the calls that depend on it. The SIMD test describes a processor in g_leaves and
 * g_xcr0, which two fake functions hand to NComputeSIMDLevel. Freed memory is not asserted
 * directly but left to the leak checker.
 */
#include "nlibrary/core/memory.h"

#include "nlibrary/core/globals.h"
#include "nlibrary/platform/process.h"
#include "test_support.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace {

// One block goes through NRealloc's three cases: null allocates, 64 grows it and keeps the first
// 16 bytes, and 0 frees it.
TEST(Memory, AllocReallocFree) {
    void* p = NRealloc(nullptr, 16);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 16);
    p = NRealloc(p, 64);
    EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0xAB);
    EXPECT_EQ(NRealloc(p, 0), nullptr); // freed (the leak checker would see it otherwise)
    EXPECT_EQ(NRealloc(nullptr, 0), nullptr);
    EXPECT_NEXCEPTION(NFree(nullptr), "NULL cannot be released.", 0);
    NFree(NAlloc(8));
    EXPECT_EQ(NMemoryFunctions.alloc, &NAlloc);
    EXPECT_EQ(NMemoryFunctions.release, &NFree);
    EXPECT_EQ(NMemoryFunctions.realloc, &NRealloc);
    NTaskMemFree(nullptr);
    char bytes[4] = {1, 2, 3, 4};
    // A negative count must leave the buffer alone; converted to size_t it would become a huge
    // length.
    NZeroBytes(bytes, -1);
    EXPECT_EQ(bytes[0], 1);
    NZeroBytes(bytes, 3);
    // One sum checks both sides of the limit: 0 + 4 is 4, while clearing four bytes would give 0
    // and clearing two would give 7.
    EXPECT_EQ(bytes[2] + bytes[3], 4);
}

TEST(Memory, SocketResult) {
#ifdef _WIN32
    NPlatformSetLastError(10035); // WSAEWOULDBLOCK
#else
    NPlatformSetLastError(EWOULDBLOCK);
#endif
    EXPECT_EQ(NSocketResult(-1), 0);
    NPlatformSetLastError(ECONNRESET);
    EXPECT_EQ(NSocketResult(-1), -1);
    // Zero and positive results are judged by their value alone, although the connection error is
    // still set.
    EXPECT_EQ(NSocketResult(0), -1);
    EXPECT_EQ(NSocketResult(512), 512);
}

TEST(Memory, BlockPoolsFreeTheirBlocks) {
    // This pool is shared by the whole process, so the nodes are pushed in front of whatever it
    // holds and ClearAll has to reach it through the globals.
    NBlockPool& pool = NGlobals().blockPools.pools[2];
    for (int i = 0; i < 3; ++i) {
        auto* node = new NBlockPool::Node;
        node->block = NAllocAligned(100, 64);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(node->block) % 64, 0u);
        node->next = pool.m_head;
        pool.m_head = node;
    }
    auto* sixth = new NBlockPool::Node;
    sixth->block = NAllocAligned(10, 16);
    // The head is assigned without linking, which relies on the sixth pool being empty here.
    NGlobals().sixthBlockPool.m_head = sixth;
    NBlockPool::ClearAll(); // the leak checker sees what it leaves
    EXPECT_EQ(pool.m_head, nullptr);
    EXPECT_EQ(NGlobals().sixthBlockPool.m_head, nullptr);

    // Detaching unlinks the nodes without freeing them.
    NBlockPool local;
    // These nodes live on the stack, so only the detaching form of Clear may touch them; the other
    // form would free them.
    NBlockPool::Node nodes[2];
    nodes[0].word = 5;
    nodes[0].next = &nodes[1];
    local.m_head = &nodes[0];
    local.m_word1 = 7;
    local.Clear(true);
    EXPECT_EQ(local.m_head, nullptr);
    EXPECT_EQ(local.m_word1, 0u);
    EXPECT_EQ(nodes[0].next, nullptr);
    EXPECT_EQ(nodes[0].word, 0u);

    // A pool in mode 2 deletes its object.
    struct Flag : NObject {
        // The destructor reports through the pointer, so the flag must outlive the object.
        explicit Flag(bool* deleted) : deleted(deleted) {}
        ~Flag() override { *deleted = true; }
        bool* deleted;
    };
    bool deleted = false;
    {
        // The inner scope ends the pool's life, so its destructor has run before the flag is
        // checked.
        NBlockPool owner;
        owner.m_object = new Flag(&deleted);
        owner.m_ownership = 2;
    }
    EXPECT_TRUE(deleted);
}

// A processor described by the registers it answers.
std::map<uint32_t, NCpuidRegisters> g_leaves;
uint64_t g_xcr0 = 0;
// NComputeSIMDLevel takes plain function pointers, which cannot carry state, hence the globals. A
// leaf that was not set gets a value-initialised entry from operator[].
NCpuidRegisters FakeCpuid(uint32_t leaf, uint32_t) {
    return g_leaves[leaf];
}
uint64_t FakeXgetbv() {
    return g_xcr0;
}

TEST(Memory, SIMDLevelFromProcessorFeatures) {
    const uint32_t base = (1u << 0) | (1u << 15) | (1u << 23) | (1u << 24) | (1u << 25);
    const uint32_t sse2 = 1u << 26;
    const uint32_t upToSse41 = (1u << 0) | (1u << 9) | (1u << 19);
    const uint32_t sse42Popcnt = (1u << 20) | (1u << 23);
    const uint32_t avx = (1u << 27) | (1u << 28);
    // The field highest is what leaf 0 answers and limits the leaves that count. The first row has
    // SSE2 and more but level 0 because highest is 0; the last row drops from 9 to 8 because 7
    // stops short of leaf 13.
    struct Case {
        uint32_t highest, edx, ecx;
        uint64_t xcr0;
        uint32_t leaf7ebx, leaf13eax;
        int level;
    } cases[] = {
        {0, base | sse2, upToSse41, 0, 0, 0, 0},
        {13, base & ~(1u << 15), 0, 0, 0, 0, 0},
        {13, base, 0, 0, 0, 0, 1},
        {13, base | sse2, 0, 0, 0, 0, 2},
        {13, base | sse2, 1u << 0, 0, 0, 0, 3},
        {13, base | sse2, upToSse41 | (1u << 20), 0, 0, 0, 5}, // SSE4.2 without POPCNT
        {13, base | sse2, upToSse41 | sse42Popcnt, 0, 0, 0, 6},
        {13, base | sse2, upToSse41 | sse42Popcnt | avx, 2, 0, 0, 6}, // YMM state not saved
        {13, base | sse2, upToSse41 | sse42Popcnt | avx, 6, 0, 0, 7},
        {13, base | sse2, upToSse41 | sse42Popcnt | avx, 6, 1u << 5, 0, 8},
        {13, base | sse2, upToSse41 | sse42Popcnt | avx, 6, 1u << 5, 0x60, 9},
        {7, base | sse2, upToSse41 | sse42Popcnt | avx, 6, 1u << 5, 0x60, 8}, // no leaf 13
    };
    for (const Case& c : cases) {
        // Each row starts from an empty map, so no register carries over from the row before.
        g_leaves.clear();
        g_leaves[0].eax = c.highest;
        g_leaves[1].edx = c.edx;
        g_leaves[1].ecx = c.ecx;
        g_leaves[7].ebx = c.leaf7ebx;
        g_leaves[13].eax = c.leaf13eax;
        g_xcr0 = c.xcr0;
        EXPECT_EQ(NComputeSIMDLevel(&FakeCpuid, &FakeXgetbv), c.level) << c.level;
    }
    // The real processor is unknown here, so only the range and a stable second answer can be
    // checked.
    const int32_t level = GetSIMDLevel();
    EXPECT_GE(level, 0);
    EXPECT_LE(level, 9);
    EXPECT_EQ(GetSIMDLevel(), level);
#if defined(__x86_64__)
    EXPECT_GE(level, 2); // every x86-64 processor has SSE2
#endif
}

TEST(Memory, SystemInformation) {
    NLIB_LINUX_ONLY("compares with statvfs and /proc");
    struct statvfs info;
    ASSERT_EQ(statvfs("/", &info), 0);
    // The expected serial number is the file system id cut to 32 bits.
    EXPECT_EQ(GetVolumeSerialNumber(U("/")), static_cast<int32_t>(info.f_fsid));
    EXPECT_EQ(GetVolumeSerialNumber(U("C")), -1); // no drive letters here
    EXPECT_EQ(GetVolumeSerialNumber(U("")), -1);

    const uint64_t total = GetTotalPhysicalMemory();
    // Both factors are widened before the multiplication, so the product is formed in 64 bits even
    // where long has 32.
    EXPECT_EQ(total, static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                         static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
    const uint64_t available = GetAvailablePhysicalMemory();
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);
    const uint64_t workingSet = GetProcessWorkingSetSize();
    EXPECT_GT(workingSet, 0u);
    EXPECT_LT(workingSet, total);
}

TEST(Memory, RandomDrawFollowsTheGenerator) {
    uint32_t& x = NGlobals().randomState.x;
    // The reference changes the shared generator in place. The checks use EXPECT, which carries on
    // after a failure, so the saved state is restored in either case.
    const uint32_t saved = x;
    x = 1;
    // The low 15 bits are the well-known rand() sequence from seed 1.
    EXPECT_EQ(NRandomDraw() & 0x7FFF, 41u);
    EXPECT_EQ(NRandomDraw() & 0x7FFF, 18467u);
    EXPECT_EQ(NRandomDraw() & 0x7FFF, 6334u);
    x = saved;
}

} // namespace
