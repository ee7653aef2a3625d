/*
 * Passes reads and writes on to an inner stream, cut to the bytes left between m_position and
 * m_length. Open and Close swap the inner stream, and the other methods reach it through Inner(),
 * which turns use of a closed stream into an exception. The position is kept here, moved by the
 * bytes passed on or by Seek; the inner stream's own position is asked for only in Open.
 */
#include "nlibrary/streams/sizestream.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/translation.h"

#include <algorithm>

NSizeStream::~NSizeStream() {
    Close();
}

void NSizeStream::Open(NStream* inner, int64_t length, bool seekAllowed, bool ownsInner) {
    Close();
    if (length < 0) {
        if (ownsInner)
            delete inner;
        throw NException(tr("The size of the size-stream cannot be negative."_ns), 2);
    }
    m_inner = inner;
    m_length = length;
    m_seekAllowed = seekAllowed;
    m_ownsInner = ownsInner;
    m_position = 0;
    m_start = (seekAllowed && inner) ? inner->GetPosition() : 0;
}

void NSizeStream::Close() {
    if (m_ownsInner)
        delete m_inner;
    // Clearing the pointer lets Close run twice, as when the destructor follows an explicit Close:
    // deleting null does nothing.
    m_inner = nullptr;
    m_ownsInner = false;
}

NStream& NSizeStream::Inner() {
    if (!m_inner)
        throw NException(tr("Size stream is not initialized."_ns), 258);
    return *m_inner;
}

void NSizeStream::Write(const void* data, int32_t count) {
    NStream& inner = Inner();
    if (count < 0)
        throw NException("Trying to write a block of negative size."_ns, 0);
    // The room left is 64-bit, but the minimum never exceeds count, so the cast back loses
    // nothing. With length 5 and position 3, a count of 4 gives 2.
    int32_t fits = static_cast<int32_t>(std::min<int64_t>(count, m_length - m_position));
    if (fits > 0) {
        inner.Write(data, fits);
        m_position += fits;
    }
    if (fits < count)
        throw NException(tr("The stream cannot be written, because its size is out of range."_ns),
                         256);
}

int32_t NSizeStream::Read(void* buffer, int32_t count) {
    NStream& inner = Inner();
    if (count < 0)
        throw NException("Trying to read a block of negative size."_ns, 0);
    int32_t wanted = static_cast<int32_t>(std::min<int64_t>(count, m_length - m_position));
    if (wanted <= 0)
        return 0;
    int32_t got = inner.Read(buffer, wanted);
    // A short read advances by what arrived; a negative result is returned without moving the
    // position.
    if (got > 0)
        m_position += got;
    return got;
}

void NSizeStream::Seek(int64_t offset, int32_t origin) {
    NStream& inner = Inner();
    if (!m_seekAllowed)
        throw NException(tr("Seeking operation is forbidden for the size-stream."_ns), 256);
    int64_t target;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        // A plain sum could overflow for a huge offset; the saturated one ends up clamped below.
        target = NSaturatingAdd(m_position, offset);
        break;
    case 2:
        target = NSaturatingAdd(m_length, offset);
        break;
    default:
        throw NException("Invalid seek origin."_ns, 2);
    }
    m_position = std::clamp<int64_t>(target, 0, m_length);
    inner.Seek(NSaturatingAdd(m_start, m_position), 0);
}

int64_t NSizeStream::GetPosition() {
    Inner();
    return m_position;
}

int64_t NSizeStream::GetSize() {
    Inner();
    return m_length;
}

bool NSizeStream::IsEnd() {
    Inner();
    return m_position == m_length;
}

void NSizeStream::Flush() {
    Inner().Flush();
}

NStream* NSizeStream::GetSubstream() {
    return &Inner();
}
