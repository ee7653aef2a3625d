/*
 * Moves bytes between callers and one memory block, keeping a size and a position beside it with 0
 * <= position <= size <= capacity. Write, FillRandom and changes of capacity go through Writable,
 * which may replace the data, so a block pointer has to be fetched after it. Write grows by way of
 * Reserve and SetCapacity, while reads and seeks move the position alone. Calls that swap the
 * whole block set size and position along with it.
 */
#include "nlibrary/streams/memorystream.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/globals.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
int32_t NextPowerOfTwo(int32_t n) {
    if (n <= 2)
        return n;
    // 64 bits let p pass 0x40000000 without overflow: n = 9 gives 16, and n = 0x40000001 takes p
    // to 0x80000000, which is then refused.
    int64_t p = 1;
    while (p < n)
        p <<= 1;
    if (p > 0x40000000)
        NThrowOutOfMemory();
    return static_cast<int32_t>(p);
}
} // namespace

NByteBlock& NMemoryStream::Writable() {
    NByteBlock& block = m_block.GetWritableBlock();
    if (!block.OwnsData() && block.size > 0)
        block.Resize(block.size); // outside memory: take a copy of our own first
    return block;
}

void NMemoryStream::SetCapacity(int32_t capacity) {
    NByteBlock& block = Writable();
    if (capacity != block.size)
        block.Resize(capacity);
}

void NMemoryStream::Write(const void* data, int32_t count) {
    if (count < 0)
        throw NException("Trying to write a block of negative size."_ns, 0);
    if (count == 0)
        return;
    // Summed in 64 bits and checked before anything changes, so a refused write leaves the stream
    // as it was and the 32-bit sums below cannot overflow.
    if (static_cast<int64_t>(m_position) + count > 0x40000000)
        NThrowOutOfMemory();
    const uint8_t* source = static_cast<const uint8_t*>(data);
    std::unique_ptr<uint8_t[]> copy;
    const uint8_t* own = m_block.GetData();
    if (own && source >= own && source < own + GetCapacity()) {
        // Bytes from this stream's own block: keep them safe from the growth below.
        copy.reset(new uint8_t[static_cast<size_t>(count)]);
        std::memcpy(copy.get(), source, static_cast<size_t>(count));
        source = copy.get();
    }
    if (m_position + count > GetCapacity())
        Reserve(m_position + count);
    NByteBlock& block = Writable();
    std::memmove(block.data + m_position, source, static_cast<size_t>(count));
    m_position += count;
    m_size = std::max(m_size, m_position);
}

int32_t NMemoryStream::Read(void* buffer, int32_t count) {
    if (count < 0)
        throw NException("Trying to read a block of negative size."_ns, 0);
    int32_t n = std::min(count, m_size - m_position);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, m_block.GetData() + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

// Above size 0, the result tells why reading stopped: 0 for a line end or the end of the data, 1
// for a full buffer, 2 for nothing left. A CR is dropped wherever it stands.
int32_t NMemoryStream::ReadLine(char* buffer, int32_t size) {
    if (size < 0)
        throw NException("Trying to read a string of negative size."_ns, 0);
    if (size == 0)
        return 0;
    if (size == 1) {
        buffer[0] = 0;
        return 1;
    }
    if (m_position >= m_size) {
        buffer[0] = 0;
        return 2;
    }
    const uint8_t* data = m_block.GetData();
    int32_t stored = 0;
    int32_t i = m_position;
    while (i < m_size) {
        uint8_t b = data[i++];
        if (b == 10) {
            m_position = i;
            buffer[stored] = 0;
            return 0;
        }
        if (b == 13)
            continue;
        buffer[stored++] = static_cast<char>(b);
        // One place is held for the zero byte. A line that just fills the buffer leaves its LF
        // unread: "ab" and LF with size 3 give "ab" and 1, then an empty line and 0.
        if (stored == size - 1) {
            m_position = i;
            buffer[stored] = 0;
            return 1;
        }
    }
    m_position = m_size;
    buffer[stored] = 0;
    return 0;
}

void NMemoryStream::Seek(int64_t offset, int32_t origin) {
    // The low half is taken as a signed number, so 0xFFFFFFFF means -1; the 64-bit sums below
    // cannot overflow before the clamp.
    int64_t low = static_cast<int32_t>(static_cast<uint32_t>(offset & 0xFFFFFFFF));
    int64_t target;
    switch (origin) {
    case 0:
        target = low;
        break;
    case 1:
        target = m_position + low;
        break;
    case 2:
        target = m_size + low;
        break;
    default:
        throw NException("Invalid seek origin."_ns, 2);
    }
    m_position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, m_size));
}

void NMemoryStream::Reserve(int32_t n) {
    if (n < 0)
        n = 0;
    int32_t capacity = GetCapacity();
    if (n != capacity) {
        // A smaller n leaves the capacity alone here, yet the cuts below still shorten size and
        // position.
        int32_t fresh = capacity == 0 ? n : std::max(NextPowerOfTwo(n), capacity);
        SetCapacity(fresh);
    }
    m_size = std::min(m_size, n);
    m_position = std::min(m_position, n);
}

void NMemoryStream::SetSize(int32_t n) {
    if (n < 0)
        throw NException("Trying to write a block of negative size."_ns, 0);
    // Reserve has to come first: it leaves the size at the old value or less, and the new size is
    // set after it.
    if (n > GetCapacity())
        Reserve(n);
    m_size = n;
    m_position = std::min(m_position, n);
}

void NMemoryStream::ShrinkToFit() {
    if (m_size == 0) {
        Reset();
        return;
    }
    SetCapacity(m_size);
}

void NMemoryStream::Reset() {
    m_block.Reset();
    m_size = 0;
    m_position = 0;
}

void NMemoryStream::Clear() {
    if (m_block.GetReferenceCount() > 1) {
        m_block.Reset(); // shared: nobody can have taken the data over; just let go
    } else {
        // Writable is not used here, as it would copy attached memory that is about to be dropped.
        NByteBlock& block = m_block.GetWritableBlock();
        block.data = nullptr;
        block.size = 0;
        block.flags = 0;
    }
    m_size = 0;
    m_position = 0;
}

void NMemoryStream::Attach(const void* data, int32_t n) {
    Reset();
    if (n < 0)
        n = 0;
    m_block.GetWritableBlock().Attach(data, n);
    m_size = n;
}

void NMemoryStream::SetBuffer(const NSharedBuffer& buffer) {
    m_block = buffer;
    m_size = buffer.GetSize();
    m_position = 0;
}

void NMemoryStream::SetText(const NString& text) {
    SetBuffer(text.ToCharBlock(true));
}

void NMemoryStream::ShareContent(const NMemoryStream& other) {
    m_block = other.m_block;
    m_size = other.m_size;
    m_position = 0;
}

void NMemoryStream::Assign(const NMemoryStream& other) {
    m_block = other.m_block;
    m_size = other.m_size;
    m_position = other.m_position;
}

NSharedBuffer NMemoryStream::TakeBuffer() const {
    NSharedBuffer result;
    NByteBlock& block = result.GetWritableBlock();
    block.Resize(m_size);
    if (m_size > 0)
        std::memcpy(block.data, m_block.GetData(), static_cast<size_t>(m_size));
    return result;
}

bool NMemoryStream::Equals(const NMemoryStream& other) const {
    return m_size == other.m_size &&
           (m_size == 0 || std::memcmp(m_block.GetData(), other.m_block.GetData(),
                                       static_cast<size_t>(m_size)) == 0);
}

void NMemoryStream::FillRandom() {
    if (m_size == 0)
        return;
    NByteBlock& block = Writable();
    uint32_t& state = NGlobals().randomState.x;
    for (int32_t i = 0; i < m_size; ++i) {
        // The state wraps modulo 2^32, and bits 16 to 23 give the byte because the lowest bits of
        // such a generator repeat after short periods. State 0 becomes 2531011 (0x269EC3), so the
        // byte is 0x26.
        state = state * 214013u + 2531011u;
        block.data[i] = static_cast<uint8_t>(state >> 16);
    }
}
