// The platform layer for questions about the machine: processor
// identification, volumes and memory, and the would-block socket error.
#pragma once

#include "nlibrary/core/string.h"

#include <cstddef>
#include <cstdint>

// The registers of one processor identification leaf.
struct NCpuidRegisters {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
// Leaf and sub-leaf; all zero where the processor has no such instruction.
NCpuidRegisters NPlatformCpuid(uint32_t leaf, uint32_t subLeaf);
// Extended control register 0: which register states the system saves.
uint64_t NPlatformXgetbv0();

// The serial number of the volume whose root is given; false when there is none.
bool NPlatformVolumeSerialNumber(const NString& root, uint32_t* serial);

// A heap block of bytes aligned to alignment (a power of two, at least the
// size of a pointer), of exactly the size asked for: the heap may place the
// next block right behind it. Null when the heap has none. Freed only with
// NPlatformFreeAligned.
void* NPlatformAllocateAligned(size_t bytes, size_t alignment) noexcept;
void NPlatformFreeAligned(void* block) noexcept;

// Bytes of physical memory in all and available; false when unknown.
bool NPlatformPhysicalMemory(uint64_t* total, uint64_t* available);
// Bytes of physical memory that the process uses now; false when unknown.
bool NPlatformWorkingSetSize(uint64_t* bytes);

// Whether the last system error (NPlatformGetLastError) is the socket
// layer's "would block".
bool NPlatformLastErrorIsWouldBlock();
