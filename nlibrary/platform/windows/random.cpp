/*
 * Fills a buffer from the system's preferred generator in pieces, since BCryptGenRandom takes a
 * 32-bit length.
 */
#include "nlibrary/platform/random.h"

#include "nlibrary/platform/windows/wide.h"

#include <bcrypt.h>

bool NPlatformSecureRandom(void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ULONG n = size > 0x10000000u ? 0x10000000u : static_cast<ULONG>(size);
        // On failure, pieces already written stay in the buffer.
        if (BCryptGenRandom(nullptr, bytes, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            return false;
        bytes += n;
        size -= n;
    }
    return true;
}
