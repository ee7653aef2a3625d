#include "nlibrary/core/slab.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/platform/system.h"

#include <atomic>
#include <mutex>
#include <new>

// The count of a slab holds its live pieces plus the references its arena has
// not handed out yet. The arena takes kHeld references at once when it opens
// a slab, so that handing out a piece needs no atomic operation, and returns
// the unused ones when it leaves; a count can therefore reach 0 only once the
// arena has left and every piece is freed.
struct NSlabArena::Slab {
    std::atomic<int32_t> live;
};

namespace {

constexpr int32_t kHeld = 1 << 20; // more than a slab has pieces
constexpr size_t kHeaderBytes = 16;
static_assert(sizeof(std::atomic<int32_t>) <= kHeaderBytes);

// A slab asks the heap for a little less than its alignment: a heap that keeps
// its header before each block can then place the next slab right behind this
// one, where a whole slab would leave almost a slab's worth of gap between two.
constexpr size_t kSlabRequest = NSlabArena::kSlabBytes - 16;

// Slabs whose pieces are all freed, kept for the next load: a load that
// frees its tree and loads again (a setting file read anew) then finds its
// slabs in place, where the heap may have given the top of its memory back to
// the system, so that every page would fault in again. The list runs through
// the slabs themselves: a cached slab holds its link where its count was.
// Their pages stay as they are: handing them back (madvise) and writing them
// again cost more than a tenth of a load of the slabs' document.
struct CachedSlab {
    CachedSlab* next;
};
static_assert(sizeof(CachedSlab) <= kHeaderBytes);

struct SlabCache {
    std::mutex lock;
    CachedSlab* first = nullptr;
    size_t count = 0;
};
// Made on first use and never destroyed, so that a tree taken apart by a
// static destructor at exit still finds it (the lock has no constant
// initializer everywhere, and its destructor may run before such a tree's).
SlabCache& Cache() noexcept {
    alignas(SlabCache) static unsigned char storage[sizeof(SlabCache)];
    static SlabCache* const cache = new (storage) SlabCache;
    return *cache;
}

void* TakeCachedSlab() noexcept {
    SlabCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    CachedSlab* slab = cache.first;
    if (slab) {
        cache.first = slab->next;
        --cache.count;
    }
    return slab;
}

void FreeSlab(void* slab) noexcept {
    {
        SlabCache& cache = Cache();
        std::lock_guard<std::mutex> guard(cache.lock);
        if (cache.count < NSlabArena::kCachedSlabs) {
            cache.first = new (slab) CachedSlab{cache.first};
            ++cache.count;
            return;
        }
    }
    NPlatformFreeAligned(slab);
}

} // namespace

NSlabArena::~NSlabArena() {
    LeaveSlab();
}

void NSlabArena::LeaveSlab() noexcept {
    if (!m_slab)
        return;
    const int32_t unused = kHeld - m_handedOut;
    if (m_slab->live.fetch_sub(unused, std::memory_order_acq_rel) == unused)
        FreeSlab(m_slab);
    m_slab = nullptr;
    m_next = m_end = nullptr;
    m_handedOut = 0;
}

void* NSlabArena::TryAllocate(size_t size) {
    if (size > kLargestPiece)
        return nullptr;
    size = (size + 7) & ~size_t{7};
    if (size == 0)
        size = 8;
    if (static_cast<size_t>(m_end - m_next) < size) {
        void* memory = TakeCachedSlab();
        if (!memory)
            memory = NPlatformAllocateAligned(kSlabRequest, kSlabBytes);
        if (!memory)
            NThrowOutOfMemory();
        LeaveSlab();
        m_slab = new (memory) Slab{};
        m_slab->live.store(kHeld, std::memory_order_relaxed);
        m_next = static_cast<char*>(memory) + kHeaderBytes;
        m_end = static_cast<char*>(memory) + kSlabRequest;
    }
    void* piece = m_next;
    m_next += size;
    ++m_handedOut;
    return piece;
}

namespace {

thread_local NSlabArena::FreeBatch* t_batch = nullptr;

} // namespace

// A count of n is these pieces alone: the arena has left, and no other piece
// is left to be freed at the same time.
void NSlabArena::CountOff(Slab* slab, int32_t n) noexcept {
    if (slab->live.load(std::memory_order_acquire) == n ||
        slab->live.fetch_sub(n, std::memory_order_acq_rel) == n)
        FreeSlab(slab);
}

NSlabArena::FreeBatch::FreeBatch() noexcept : m_active(t_batch == nullptr) {
    if (m_active)
        t_batch = this;
}

NSlabArena::FreeBatch::~FreeBatch() {
    if (!m_active)
        return;
    CountOff();
    t_batch = nullptr;
}

void NSlabArena::FreeBatch::CountOff() noexcept {
    if (m_slab)
        NSlabArena::CountOff(m_slab, m_pieces);
    m_slab = nullptr;
    m_pieces = 0;
}

void NSlabArena::Free(void* piece) noexcept {
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(piece) &
                                         ~static_cast<uintptr_t>(kSlabBytes - 1));
    if (FreeBatch* batch = t_batch) {
        if (batch->m_slab != slab) {
            batch->CountOff();
            batch->m_slab = slab;
        }
        ++batch->m_pieces;
        return;
    }
    CountOff(slab, 1);
}

size_t NSlabArena::CachedSlabs() noexcept {
    SlabCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.count;
}
