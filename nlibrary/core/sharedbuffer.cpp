/*
 * Implements a byte block that owns malloc memory or borrows outside memory, and a counted handle
 * that shares such a block. Block operations rely on the ownership flag: Free releases owned bytes
 * only, and Resize turns borrowed bytes into an owned copy. Handles change the count of a shared
 * body, and the one that drops it to zero deletes the body and with it the block. Writers go
 * through GetWritableBlock, which uses the block's deep copy to separate a shared body first.
 */
#include "nlibrary/core/sharedbuffer.h"

#include "nlibrary/core/numbers.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/translation.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Callers pass n above 0, since malloc(0) may return null and would then be reported as out of
// memory.
uint8_t* Allocate(int32_t n) {
    auto* memory = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
    if (!memory)
        NThrowOutOfMemory();
    return memory;
}

} // namespace

NByteBlock::NByteBlock(const NByteBlock& other) {
    // The flags keep their default of 0, so the copy owns its bytes even when the source is
    // attached.
    if (other.size > 0) {
        data = Allocate(other.size);
        std::memcpy(data, other.data, static_cast<size_t>(other.size));
        size = other.size;
    }
}

NByteBlock& NByteBlock::operator=(const NByteBlock& other) {
    if (this != &other) {
        // The copy is made before the old bytes go, so a failed allocation leaves this block as it
        // was.
        NByteBlock copy(other);
        Free();
        data = copy.data;
        size = copy.size;
        // Emptied, so that the destructor of copy does not free the bytes just taken over.
        copy.data = nullptr;
        copy.size = 0;
    }
    return *this;
}

void NByteBlock::Free() noexcept {
    if (OwnsData())
        std::free(data);
    data = nullptr;
    size = 0;
    flags = 0;
}

// The caller must keep the memory alive while the block points at it. It must not lie within the
// block's own bytes, which are freed first.
int32_t NByteBlock::Attach(const void* memory, int32_t n) noexcept {
    Free();
    // The block never writes through a pointer it does not own (writers copy first).
    data = static_cast<uint8_t*>(const_cast<void*>(memory));
    size = n;
    flags = kNotOwned;
    return n;
}

void NByteBlock::Resize(int32_t n) {
    if (n <= 0) {
        Free();
        return;
    }
    if (!OwnsData()) {
        uint8_t* fresh = Allocate(n);
        if (size > 0)
            std::memcpy(fresh, data, static_cast<size_t>(size < n ? size : n));
        data = fresh;
        size = n;
        flags = 0;
        return;
    }
    // The result goes to a separate pointer because a failed realloc leaves the old memory valid,
    // and the block must still own it.
    auto* grown = static_cast<uint8_t*>(std::realloc(data, static_cast<size_t>(n)));
    if (!grown)
        NThrowOutOfMemory();
    data = grown;
    size = n;
}

int32_t NByteBlock::Compare(const NByteBlock& other) const noexcept {
    if (size != other.size)
        return size - other.size;
    for (int32_t i = 0; i < size; ++i) {
        if (data[i] != other.data[i])
            return data[i] < other.data[i] ? -1 : 1;
    }
    return 0;
}

NString NByteBlock::ToHex() const {
    static const char kDigits[] = "0123456789ABCDEF";
    NString text;
    if (size <= 0)
        return text;
    if (size > INT32_MAX / 2)
        NThrowOutOfMemory(); // two digits a byte pass the longest text there can be
    // This gives the text its full length; the loop then overwrites the zeros in place. Byte 0xAF
    // yields 10 and 15, so "A" and "F".
    text.AppendRepeated(u'0', 2 * size);
    char16_t* out = text.GetBuffer();
    for (int32_t i = 0; i < size; ++i) {
        out[2 * i] = static_cast<char16_t>(kDigits[data[i] >> 4]);
        out[2 * i + 1] = static_cast<char16_t>(kDigits[data[i] & 15]);
    }
    return text;
}

void NByteBlock::FromHex(const NString& text) {
    int32_t length = text.Length();
    if (length % 2 != 0)
        throw NException("Invalid hexa buffer length."_ns, 0);
    int32_t n = length / 2;
    if (!OwnsData())
        Free(); // the old bytes are replaced, and outside memory is never reallocated
    // After Free the pointer is null, and realloc on null works like malloc. An empty text gives n
    // = 0, which empties the block.
    Resize(n);
    for (int32_t i = 0; i < n; ++i) {
        int high = NChar::HexDigitValue(text.CharAt(2 * i));
        int low = NChar::HexDigitValue(text.CharAt(2 * i + 1));
        if (high < 0 || low < 0) {
            // Keep what was decoded; leave no uninitialised bytes behind.
            std::memset(data + i, 0, static_cast<size_t>(n - i));
            throw NException(tr("Invalid character to be converted to a number."_ns), 0);
        }
        data[i] = static_cast<uint8_t>(16 * high + low);
    }
}

NSharedBuffer::NSharedBuffer() : m_body(new Body) {}

NSharedBuffer::NSharedBuffer(const NSharedBuffer& other) noexcept
    : NObject(other), m_body(other.m_body) {
    // Relaxed is enough, as the other handle keeps the body alive during the copy.
    m_body->references.fetch_add(1, std::memory_order_relaxed);
}

NSharedBuffer& NSharedBuffer::operator=(const NSharedBuffer& other) noexcept {
    if (m_body != other.m_body) {
        other.m_body->references.fetch_add(1, std::memory_order_relaxed);
        ReleaseBody(m_body);
        m_body = other.m_body;
    }
    return *this;
}

NSharedBuffer::~NSharedBuffer() {
    ReleaseBody(m_body);
}

void NSharedBuffer::ReleaseBody(Body* body) noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this was the last handle.
    // Release and acquire make other threads' earlier use of the body complete before the delete.
    if (body->references.fetch_sub(1, std::memory_order_acq_rel) <= 1)
        delete body; // the block's destructor frees owned data only
}

NByteBlock& NSharedBuffer::GetWritableBlock() {
    if (m_body->references.load(std::memory_order_acquire) > 1) {
        // The unique_ptr frees the new body if copying the block throws, and the handle then still
        // holds the shared one.
        std::unique_ptr<Body> copy(new Body);
        copy->block = m_body->block;
        ReleaseBody(m_body);
        m_body = copy.release();
    }
    // Do not keep this reference across a copy of the handle: the body would be shared again and
    // writes would show in both.
    return m_body->block;
}

void NSharedBuffer::Reset() {
    // Allocated first, so that m_body stays valid if new throws.
    auto* fresh = new Body;
    ReleaseBody(m_body);
    m_body = fresh;
}
