// The platform layer for random numbers: the system's source of secret
// random bytes, for keys and random primes, and the runtime library's small
// pseudo-random generator with its 15-bit results.
//
// Only NPlatformSecureRandom may feed key material. The runtime generator is
// process-wide and predictable; it serves choices that need no secrecy.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills the buffer from the system's secure random source; false when the
// system cannot give the bytes.
bool NPlatformSecureRandom(void* buffer, size_t size);

// The runtime library's generator: a value from 0 to 32767.
int32_t NPlatformRuntimeRandom();
// Seeds the runtime library's generator.
void NPlatformRuntimeSeed(uint32_t seed);
