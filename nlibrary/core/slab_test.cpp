#include "nlibrary/core/slab.h"

#include "test_support.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

uintptr_t SlabOf(const void* piece) {
    return reinterpret_cast<uintptr_t>(piece) & ~uintptr_t{NSlabArena::kSlabBytes - 1};
}

// Pieces are aligned, do not overlap, and every slab is freed once its pieces
// are, whether they are freed before or after the arena (LeakSanitizer checks
// that no slab is lost, AddressSanitizer that none is freed twice).
TEST(SlabArena, PiecesAreDistinctAndFreedInAnyOrder) {
    std::vector<unsigned char*> pieces;
    {
        NSlabArena arena;
        for (int i = 0; i < 5000; ++i) { // several slabs
            const size_t size = 1 + static_cast<size_t>(i % 97);
            auto* piece = static_cast<unsigned char*>(arena.TryAllocate(size));
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % 8, 0u);
            std::memset(piece, i & 0xFF, size);
            pieces.push_back(piece);
        }
        // Half of them while the arena still fills its last slab.
        for (size_t i = 0; i < pieces.size(); i += 2)
            NSlabArena::Free(pieces[i]);
        EXPECT_EQ(arena.TryAllocate(NSlabArena::kLargestPiece + 1), nullptr);
        void* empty = arena.TryAllocate(0);
        EXPECT_NE(empty, nullptr);
        NSlabArena::Free(empty);
    }
    for (size_t i = 1; i < pieces.size(); i += 2) {
        EXPECT_EQ(pieces[i][0], static_cast<unsigned char>(i & 0xFF)) << i;
        NSlabArena::Free(pieces[i]);
    }
}

// Pieces freed on other threads while the arena keeps handing out pieces of the
// same slab: the count is shared, so ThreadSanitizer watches it.
TEST(SlabArena, PiecesFreedOnOtherThreads) {
    NSlabArena arena;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            std::vector<void*> mine;
            for (int i = 0; i < 300; ++i)
                mine.push_back(arena.TryAllocate(48));
            threads.emplace_back([mine] {
                for (void* piece : mine)
                    NSlabArena::Free(piece);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    // A slab whose arena has gone is freed by whichever thread frees its last piece.
    void* last = nullptr;
    {
        NSlabArena local;
        last = local.TryAllocate(16);
    }
    std::thread([last] { NSlabArena::Free(last); }).join();
}

// A slab freed whole waits in the cache and is the next one an arena opens.
TEST(SlabArena, FreedSlabIsReused) {
    void* first = nullptr;
    {
        NSlabArena arena;
        first = arena.TryAllocate(100);
    }
    const size_t cached = NSlabArena::CachedSlabs();
    NSlabArena::Free(first); // room: opening the slab found the cache empty or took from it
    EXPECT_EQ(NSlabArena::CachedSlabs(), cached + 1);
    NSlabArena arena;
    auto* again = static_cast<unsigned char*>(arena.TryAllocate(NSlabArena::kLargestPiece));
    EXPECT_EQ(SlabOf(again), SlabOf(first));
    EXPECT_EQ(NSlabArena::CachedSlabs(), cached);
    std::memset(again, 0x5A, NSlabArena::kLargestPiece); // all of it writable again
    NSlabArena::Free(again);
}

// Freeing more slabs than the cache keeps fills it to its bound and no further;
// the rest go back to the heap (LeakSanitizer would see any that were lost).
TEST(SlabArena, CacheHoldsAtMostItsBound) {
    std::vector<void*> pieces;
    std::vector<uintptr_t> slabs;
    {
        NSlabArena arena;
        while (slabs.size() < NSlabArena::kCachedSlabs + 8) {
            void* piece = arena.TryAllocate(NSlabArena::kLargestPiece);
            if (slabs.empty() || slabs.back() != SlabOf(piece))
                slabs.push_back(SlabOf(piece));
            pieces.push_back(piece);
        }
    }
    for (void* piece : pieces)
        NSlabArena::Free(piece);
    EXPECT_EQ(NSlabArena::CachedSlabs(), NSlabArena::kCachedSlabs);
}

// Arenas on several threads take slabs that pieces freed on other threads
// gave back: no two arenas may be handed the same slab, so each piece keeps
// the bytes its thread wrote until another thread checks and frees it.
TEST(SlabArena, CachedSlabsPassBetweenThreads) {
    constexpr int kThreads = 4;
    constexpr size_t kPieces = 2000; // about 8 slabs a thread
    constexpr size_t kSize = 256;
    std::vector<std::vector<unsigned char*>> made(kThreads);
    std::vector<int> wrong(kThreads, 0);
    for (int round = 0; round < 8; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                NSlabArena arena;
                for (size_t i = 0; i < kPieces; ++i) {
                    auto* piece = static_cast<unsigned char*>(arena.TryAllocate(kSize));
                    std::memset(piece, t + 1, kSize);
                    made[t].push_back(piece);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
        for (int t = 0; t < kThreads; ++t) // each frees what the next thread made
            threads.emplace_back([&, t] {
                const int maker = (t + 1) % kThreads;
                for (unsigned char* piece : made[maker]) {
                    if (piece[0] != maker + 1 || piece[kSize - 1] != maker + 1)
                        ++wrong[t];
                    NSlabArena::Free(piece);
                }
                made[maker].clear();
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << t;
}

} // namespace

// Pieces freed under a batch, from several slabs in runs and out of them,
// while other threads free pieces of the same slabs: each slab is freed once,
// only when the batch has counted off what it held (a nested batch adds
// nothing of its own).
TEST(SlabArena, FreeBatchesCountOffRunsOnAnyThread) {
    std::vector<void*> mine, theirs;
    {
        NSlabArena arena;
        for (int i = 0; i < 6000; ++i) // several slabs
            (i % 3 ? mine : theirs).push_back(arena.TryAllocate(64));
    }
    std::set<uintptr_t> slabs;
    for (void* piece : mine)
        slabs.insert(SlabOf(piece));
    ASSERT_GT(slabs.size(), 4u);
    const size_t cached = NSlabArena::CachedSlabs();
    std::thread other([&theirs] {
        for (void* piece : theirs)
            NSlabArena::Free(piece);
    });
    {
        NSlabArena::FreeBatch batch;
        for (size_t i = 0; i < mine.size(); i += 2) // runs, then the rest from the back
            NSlabArena::Free(mine[i]);
        {
            NSlabArena::FreeBatch nested;
            for (size_t i = mine.size() - 1 - (mine.size() % 2 == 0 ? 0 : 1); i < mine.size();
                 i -= 2)
                NSlabArena::Free(mine[i]);
        }
        other.join();
        // Every piece is freed, but the last run is still held by the batch.
        EXPECT_LT(NSlabArena::CachedSlabs(), cached + slabs.size());
    }
    EXPECT_EQ(NSlabArena::CachedSlabs(), std::min(cached + slabs.size(), NSlabArena::kCachedSlabs));
}
