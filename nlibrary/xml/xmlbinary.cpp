// The binary values of NXmlItem: bytes as hexadecimal text, optionally
// zlib-compressed first.
#include "nlibrary/xml/xmlitem.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/streams/textcodingstream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kQuality = 100;

// A stream over the caller's buffer of fixed capacity: writes fill it and
// stop at its end, so that decoding never runs past it.
class NFixedBufferStream : public NStream {
public:
    NFixedBufferStream(void* buffer, int32_t capacity)
        : m_buffer(static_cast<uint8_t*>(buffer)), m_capacity(capacity) {}
    void Write(const void* data, int32_t count) override {
        int32_t n = std::min(count, m_capacity - m_size);
        if (n > 0) {
            std::memcpy(m_buffer + m_size, data, static_cast<size_t>(n));
            m_size += n;
        }
    }
    int64_t GetPosition() override { return m_size; }

private:
    uint8_t* m_buffer;
    int32_t m_capacity;
    int32_t m_size = 0;
};

// The value's characters as 8-bit bytes, to be read back through a hex stream.
void AttachValueText(NMemoryStream& text, const NString& value) {
    text.SetBuffer(value.ToCharBlock(false));
}

// Every byte up to the end of the data; unlike CopyTo a short read does not end it.
void Drain(NStream& source, NStream& destination) {
    char buffer[4096];
    for (;;) {
        int32_t n = source.Read(buffer, sizeof buffer);
        if (n <= 0)
            return;
        destination.Write(buffer, n);
    }
}

// Encodes everything the source gives into the value text: hex digits, of
// the zlib form when compressing. The text is built whole before the value
// changes, so a failing source leaves the value as it was.
template <typename Feed> NString EncodeValue(bool compress, Feed feed) {
    NMemoryStream text;
    NHexTextStream hex(&text);
    if (compress) {
        NZlibStream zip(&hex, true, kQuality);
        feed(static_cast<NStream&>(zip));
        zip.Finish();
        zip.Close();
    } else {
        feed(static_cast<NStream&>(hex));
    }
    NString value;
    value.AppendChars(reinterpret_cast<const char*>(text.GetBuffer().GetData()),
                      static_cast<int32_t>(text.GetSize()));
    return value;
}

// The decoded bytes of a value, whole.
void DecodeValue(const NString& value, bool compressed, NMemoryStream& bytes) {
    if (compressed) {
        NMemoryStream text;
        AttachValueText(text, value);
        NHexTextStream hex(&text);
        NZlibStream unzip(&hex, false, kQuality);
        Drain(unzip, bytes);
    } else {
        bytes.WriteHex(value);
    }
    bytes.Seek(0, 0);
}

} // namespace

void NXmlItem::SetBinaryValue(const void* data, int32_t size, bool compress) {
    if (size < 0)
        throw NException("Trying to write a block of negative size."_ns, 0);
    m_value = EncodeValue(compress, [&](NStream& out) { out.Write(data, size); });
}

void NXmlItem::ReadBinaryValueFrom(NStream& stream, bool compress) {
    stream.Seek(0, 0);
    m_value = EncodeValue(compress, [&](NStream& out) { Drain(stream, out); });
}

void NXmlItem::WriteBinaryValueTo(NStream& stream, bool compressed) const {
    NMemoryStream bytes;
    DecodeValue(m_value, compressed, bytes);
    int64_t start = stream.GetPosition();
    if (bytes.GetSize() > 0)
        stream.Write(bytes.GetDataAtPosition(), static_cast<int32_t>(bytes.GetSize()));
    stream.Seek(start, 0);
}

int32_t NXmlItem::GetBinaryValue(void* buffer, int32_t capacity, bool compressed,
                                 int32_t shortPolicy) const {
    if (capacity < 0)
        throw NException("Trying to read a block of negative size."_ns, 0);
    auto* bytes = static_cast<uint8_t*>(buffer);
    try {
        int32_t count;
        if (compressed) {
            NMemoryStream text;
            AttachValueText(text, m_value);
            NHexTextStream hex(&text);
            NZlibStream unzip(&hex, false, kQuality);
            count = 0;
            while (count < capacity) {
                int32_t n = unzip.Read(bytes + count, capacity - count);
                if (n <= 0)
                    break;
                count += n;
            }
            // Bytes beyond the buffer are read and dropped, so that damage or a
            // wrong checksum at the end of the data is found, not returned as success.
            char rest[4096];
            while (unzip.Read(rest, sizeof rest) > 0) {
            }
        } else {
            NFixedBufferStream out(buffer, capacity);
            int64_t digits = std::min<int64_t>(m_value.Length(), int64_t{2} * capacity);
            out.WriteHex(m_value.Mid(0, static_cast<int32_t>(digits)));
            count = static_cast<int32_t>(out.GetPosition());
        }
        if (count != capacity) {
            if (shortPolicy == 0)
                throw NException("Value doesn't have correct format."_ns, 0);
            if (shortPolicy == 2)
                std::memset(bytes + count, 0, static_cast<size_t>(capacity - count));
        }
        return count;
    } catch (const NException&) {
        if (shortPolicy == 0)
            throw;
        if (capacity > 0)
            std::memset(bytes, 0, static_cast<size_t>(capacity));
        return 0;
    }
}
