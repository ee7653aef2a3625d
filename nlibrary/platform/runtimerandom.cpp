// The runtime library's rand and srand, the same on every system: the
// platform runtime's own sequence, x * 214013 + 2531011 with the result bits
// 16 to 30, kept in one state that every thread shares.
#include "nlibrary/platform/random.h"

#include <atomic>

namespace {

std::atomic<uint32_t> g_runtimeState{1};

} // namespace

int32_t NPlatformRuntimeRandom() {
    uint32_t x = g_runtimeState.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = x * 214013u + 2531011u;
    } while (!g_runtimeState.compare_exchange_weak(x, next, std::memory_order_relaxed));
    return static_cast<int32_t>((next >> 16) & 0x7FFF);
}

void NPlatformRuntimeSeed(uint32_t seed) {
    g_runtimeState.store(seed, std::memory_order_relaxed);
}
