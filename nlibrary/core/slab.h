// NSlabArena: many small pieces carved from 64 KiB slabs, for the texts and
// items of one document load, so that a load makes few calls to malloc and
// taking its tree apart few calls to free.
//
// An arena lives for one load and belongs to one thread; the pieces outlive
// it and may be freed on any thread (NSlabArena::Free), each exactly once.
// A slab is free once its last piece is freed and its arena has moved on or
// gone; freed pieces are never reused before that. A free slab goes to a
// process-wide cache, where the next arena that needs a slab takes it, on any
// thread; beyond kCachedSlabs it goes back to the heap. The costs: one piece
// kept (a text from a loaded document) keeps its whole 64 KiB slab alive, and
// a process that once held many slabs keeps up to kCachedSlabs of them.
//
//   NSlabArena arena;
//   void* piece = arena.TryAllocate(40);   // null: too large, use malloc
//   NSlabArena::Free(piece);
#pragma once

#include <cstddef>
#include <cstdint>

class NSlabArena {
public:
    static constexpr size_t kSlabBytes = 64 * 1024;
    // Larger requests are left to malloc: a slab would waste too much of itself.
    static constexpr size_t kLargestPiece = 4096;
    // Free slabs kept for reuse, 32 MiB at most: a load of a 10 MB settings
    // document takes 500 slabs, so loading such a document again and again
    // takes no slab from the heap after the first load. Memory is kept only up
    // to the most slabs the process once held at the same time.
    static constexpr size_t kCachedSlabs = 512;

    NSlabArena() noexcept = default;
    ~NSlabArena();
    NSlabArena(const NSlabArena&) = delete;
    NSlabArena& operator=(const NSlabArena&) = delete;

    // size bytes aligned to 8, or null when size is above kLargestPiece.
    // Throws "Out of memory." (code 0) when no slab can be had.
    void* TryAllocate(size_t size);
    // Frees a piece that TryAllocate gave, from any thread, before or after its
    // arena is gone.
    static void Free(void* piece) noexcept;
    // How many free slabs the cache holds now (for tests and diagnostics).
    static size_t CachedSlabs() noexcept;

private:
    struct Slab;

public:
    // While one lives on a thread, the pieces freed there are counted off
    // their slab a run at a time, in one locked step a run: a tree taken apart
    // frees its pieces in runs from one slab. A batch made while another is
    // alive on the thread does nothing; each counts off the rest when it goes.
    class FreeBatch {
    public:
        FreeBatch() noexcept;
        ~FreeBatch();
        FreeBatch(const FreeBatch&) = delete;
        FreeBatch& operator=(const FreeBatch&) = delete;

    private:
        friend class NSlabArena;
        void CountOff() noexcept;
        bool m_active;
        Slab* m_slab = nullptr;
        int32_t m_pieces = 0;
    };

private:
    // Counts n freed pieces off the slab, which goes when they were its last.
    static void CountOff(Slab* slab, int32_t n) noexcept;
    // Gives up the current slab's unused references.
    void LeaveSlab() noexcept;

    Slab* m_slab = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    int32_t m_handedOut = 0; // pieces given from the current slab
};
