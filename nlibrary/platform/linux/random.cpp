/*
 * Fills a buffer with random bytes from the kernel, asking again until the whole size is covered.
 */
#include "nlibrary/platform/random.h"

#include <cerrno>
#include <sys/random.h>

bool NPlatformSecureRandom(void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = getrandom(bytes, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A call may deliver fewer bytes than asked.
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
