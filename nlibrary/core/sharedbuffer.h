// NByteBlock and NSharedBuffer: the library's plain byte buffer and the
// reference-counted handle that shares one between owners.
//
// An NByteBlock either owns its bytes (they came from malloc and it frees
// them) or points at memory that belongs to someone else (flag bit 0,
// set by Attach). An NSharedBuffer handle shares one body holding a block;
// copying a handle adds a reference and the last handle frees the body.
// A shared body is only read: GetWritableBlock makes the body private first,
// so writing through one handle never changes what another handle sees.
// Handles may be copied and released on different threads; the bytes are
// not synchronised.
//
//   NSharedBuffer a;
//   a.GetWritableBlock().FromHex("0AFF"_ns);
//   NSharedBuffer b = a;                 // shares the two bytes
//   b.GetWritableBlock().data[0] = 1;    // b copies first; a still reads 0A FF
#pragma once

#include "nlibrary/core/object.h"
#include "nlibrary/core/string.h"

#include <atomic>
#include <cstdint>

struct NByteBlock {
    // Flag bit 0: the block points at memory it does not own.
    static constexpr uint8_t kNotOwned = 1;

    uint8_t* data = nullptr; // may be null when size is 0
    int32_t size = 0;
    uint8_t flags = 0;

    NByteBlock() noexcept = default;
    // A deep copy that owns its bytes.
    NByteBlock(const NByteBlock& other);
    // Frees the own bytes (when owned), then becomes a deep copy that owns its bytes.
    NByteBlock& operator=(const NByteBlock& other);
    ~NByteBlock() { Free(); }

    bool OwnsData() const noexcept { return (flags & kNotOwned) == 0; }

    // Frees the bytes unless they are not owned; the block is then empty and owning.
    void Free() noexcept;
    // Frees the own bytes, then points at the given memory without owning it; returns size.
    int32_t Attach(const void* memory, int32_t size) noexcept;
    // Gives the block exactly n bytes, keeping the first ones. A block that does not
    // own its memory gets a fresh owned copy instead, so outside memory is never
    // reallocated. New bytes are not initialised.
    void Resize(int32_t n);
    // Size minus the other size when they differ; otherwise -1 or 1 at the first
    // byte that differs (compared unsigned), 0 when all are equal.
    int32_t Compare(const NByteBlock& other) const noexcept;
    // Two upper-case hexadecimal digits per byte, high nibble first. A block too
    // large for a text of twice its size throws "Out of memory." (code 0).
    NString ToHex() const;
    // Replaces the contents by the bytes that the hexadecimal text spells (two digits
    // per byte, high nibble first, either case). An odd length throws "Invalid hexa
    // buffer length." (code 0) and leaves the block unchanged. Any other character
    // throws "Invalid character to be converted to a number." (code 0); the block then
    // has length / 2 bytes, those before the bad pair decoded and the rest zero.
    void FromHex(const NString& text);
};

class NSharedBuffer : public NObject {
public:
    // A new empty body of its own (no data, size 0, owning).
    NSharedBuffer();
    // Shares the other's body.
    NSharedBuffer(const NSharedBuffer& other) noexcept;
    NSharedBuffer& operator=(const NSharedBuffer& other) noexcept;
    ~NSharedBuffer() override;

    // The bytes, for reading.
    const NByteBlock& GetBlock() const noexcept { return m_body->block; }
    const uint8_t* GetData() const noexcept { return m_body->block.data; }
    int32_t GetSize() const noexcept { return m_body->block.size; }
    // Makes the body private (a deep copy when it is shared), then gives its block
    // for writing.
    NByteBlock& GetWritableBlock();
    // Drops the body and takes a fresh empty one.
    void Reset();
    // The number of handles on this body.
    int32_t GetReferenceCount() const noexcept {
        return m_body->references.load(std::memory_order_acquire);
    }

private:
    struct Body {
        std::atomic<int32_t> references{1};
        NByteBlock block;
    };
    static void ReleaseBody(Body* body) noexcept;

    Body* m_body;
};
