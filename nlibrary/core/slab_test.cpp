#include "nlibrary/core/slab.h"

#include "test_support.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Pieces are aligned, do not overlap, and every slab goes once its pieces do,
// whether they are freed before or after the arena (LeakSanitizer checks that
// no slab stays behind, AddressSanitizer that none is freed twice).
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

} // namespace
