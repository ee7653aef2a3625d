#include "nlibrary/platform/random.h"

#include <atomic>
#include <cerrno>
#include <sys/random.h>

namespace {

// The state of the runtime library's generator: x * 214013 + 2531011, the
// result bits 16 to 30, as the platform's own runtime computes it.
std::atomic<uint32_t> g_runtimeState{1};

} // namespace

bool NPlatformSecureRandom(void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = getrandom(bytes, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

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
