// NMemoryStream: a growable byte stream in a shared, copy-on-write block.
//
// The content lives in an NSharedBuffer: handing the block out (GetBuffer,
// ShareContent) shares it, and whichever side changes its bytes first makes
// its own copy, so no change is ever seen through another handle. Sizes and
// positions are 32-bit. A stream attached to outside memory (Attach) reads it
// in place and copies it into a block of its own before its first change, so
// outside memory is never written, resized or freed.
#pragma once

#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/core/stream.h"

class NMemoryStream : public NStream {
public:
    NMemoryStream() = default;
    NMemoryStream(const NMemoryStream&) = delete;
    NMemoryStream& operator=(const NMemoryStream&) = delete;

    // A negative count throws "Trying to write a block of negative size." (code 0).
    void Write(const void* data, int32_t count) override;
    // A negative count throws "Trying to read a block of negative size." (code 0).
    int32_t Read(void* buffer, int32_t count) override;
    // As NStream::ReadLine, except that 0 bytes are kept and only LF ends a
    // line; size 0 returns 0 and stores nothing; a negative size throws
    // "Trying to read a string of negative size." (code 0).
    int32_t ReadLine(char* buffer, int32_t size) override;
    // Uses the low 32 bits of the offset; the target is clamped to 0..size.
    void Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override { return m_position; }
    void Flush() override {}
    bool IsEnd() override { return m_position >= m_size; }
    int64_t GetSize() override { return m_size; }

    // The bytes at the current position, for reading.
    const uint8_t* GetDataAtPosition() const { return m_block.GetData() + m_position; }
    int32_t GetCapacity() const { return m_block.GetSize(); }

    // Makes room for n bytes: capacity n when it is 0, otherwise the next power
    // of two at or above n, never less than the present capacity. Size and
    // position are then cut to n when larger.
    void Reserve(int32_t n);
    // Capacity as Reserve; size n (new bytes are not cleared); position cut to n.
    // A negative n throws "Trying to write a block of negative size." (code 0).
    void SetSize(int32_t n);
    // Capacity cut to the size.
    void ShrinkToFit();
    // An empty stream with a fresh empty block.
    void Reset();
    // Forgets the data without freeing it, for a caller that has taken it over.
    void Clear();
    // Reads n bytes of outside memory in place; the caller keeps it alive.
    void Attach(const void* data, int32_t n);
    // Shares the block; the size is its whole size.
    void SetBuffer(const NSharedBuffer& buffer);
    // The text's 8-bit form with a terminating zero byte.
    void SetText(const NString& text);
    // Shares the other's block and size; position 0.
    void ShareContent(const NMemoryStream& other);
    // Shares the other's block, size and position.
    void Assign(const NMemoryStream& other);
    // A handle on the same block (its capacity may exceed the size).
    NSharedBuffer GetBuffer() const { return m_block; }
    // A new owned block holding a copy of the content, exactly the size.
    NSharedBuffer TakeBuffer() const;
    // Every content byte from the library's shared pseudo-random state (not
    // for key material; not synchronised).
    void FillRandom();
    // Same size and same bytes.
    bool Equals(const NMemoryStream& other) const;

private:
    // The block, private and owning, for a change.
    NByteBlock& Writable();
    void SetCapacity(int32_t capacity);

    NSharedBuffer m_block;
    int32_t m_size = 0;
    int32_t m_position = 0;
};
