// Fuzzes the readers of binary XML values: plain and compressed, into
// buffers of several capacities under every short-value policy, and into a
// stream. The first byte picks the form and the capacity; the rest is the
// value text.
#include "nlibrary/core/exception.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlitem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536)
        return 0;
    bool compressed = data[0] & 1;
    auto capacity = static_cast<int32_t>((data[0] >> 1) * 97);
    NString value;
    value.AppendChars(reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
    NXmlItem item("Data"_ns);
    item.SetValue(value);
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 1, 0xA5);
    for (int32_t policy : {0, 1, 2}) {
        try {
            int32_t n = item.GetBinaryValue(buffer.data(), capacity, compressed, policy);
            if (n < 0 || n > capacity)
                std::abort();
        } catch (const NException&) {
            if (policy != 0)
                std::abort(); // only policy 0 passes failures on
        }
        if (buffer[static_cast<size_t>(capacity)] != 0xA5)
            std::abort(); // written past the capacity
    }
    NMemoryStream target;
    target.Write("head", 4);
    try {
        item.WriteBinaryValueTo(target, compressed);
        if (target.GetPosition() != 4)
            std::abort();
    } catch (const NException&) {
        if (target.GetSize() != 4)
            std::abort(); // a failed decode writes nothing
    }
    return 0;
}
