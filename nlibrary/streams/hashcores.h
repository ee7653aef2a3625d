// The block functions of the hash streams: MD5, RIPEMD-160 and SHA-1 over
// whole 64-byte blocks, straight from the caller's bytes.
//
// Not a public interface: the hash streams call them, and the tests and
// benchmarks call each SHA-1 path on its own. NSha1Blocks picks the
// processor's SHA instructions once, at the first call, when the processor
// has them, and otherwise the code with the message schedule in SSE2 (which
// every x86-64 processor has; elsewhere that name is the portable code). All
// paths give the same state.
#pragma once

#include <cstddef>
#include <cstdint>

void NMd5Blocks(uint32_t state[4], const uint8_t* data, size_t blocks);
void NRipemd160Blocks(uint32_t state[5], const uint8_t* data, size_t blocks);

void NSha1Blocks(uint32_t state[5], const uint8_t* data, size_t blocks);
void NSha1BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks);
void NSha1BlocksSse2(uint32_t state[5], const uint8_t* data, size_t blocks);
// True when the processor (and this build) has the SHA instructions.
bool NSha1HasShaInstructions();
// Only when NSha1HasShaInstructions() is true.
void NSha1BlocksSha(uint32_t state[5], const uint8_t* data, size_t blocks);
