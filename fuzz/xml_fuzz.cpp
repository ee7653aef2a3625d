// Fuzzes the XML parser and the resource library reader, both of which read
// outside input (settings files, the ".nrf" file loaded at every start). The
// first byte picks the target; the rest is its input. Bad input may throw
// NException, never crash, hang or read outside its buffer.
#include "nlibrary/app/resourcelibrary.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlitem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void FuzzXml(const uint8_t* data, int32_t size, bool compressed) {
    NMemoryStream in;
    in.Attach(data, size);
    NXmlItem item("start"_ns);
    try {
        if (compressed)
            item.LoadCompressed(in);
        else
            item.LoadFromStream(in);
    } catch (const NException&) {
        // What was read before the failure stays, and must still be writable.
    }
    // Every name in a loaded tree is non-empty, so saving cannot fail.
    NMemoryStream compact, indented;
    try {
        item.SaveToStream(compact, true, "utf-8"_ns);
        item.SaveToStream(indented, false, "utf-8"_ns);
    } catch (const NException&) {
        Check(false);
    }
    compact.Seek(0, 0);
    NXmlItem again;
    try {
        again.LoadFromStream(compact);
    } catch (const NException&) {
    }
}

void FuzzResourceLibrary(const uint8_t* data, int32_t size) {
    NMemoryStream in;
    in.Attach(data, size);
    NResourceLibrary library;
    try {
        library.LoadInPlace(in);
    } catch (const NException&) {
    }
    for (int32_t i = 0; i < library.GetEntryCount(); ++i) {
        NMemoryStream& stream = library.GetEntry(i)->stream;
        uint8_t byte;
        int64_t total = 0;
        while (stream.Read(&byte, 1) == 1)
            total += byte; // every byte inside the input
        Check(total >= 0);
    }
    in.Seek(0, 0);
    try {
        library.Load(in);
    } catch (const NException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    auto rest = static_cast<int32_t>(size - 1);
    switch (data[0] % 3) {
    case 0:
        FuzzXml(data + 1, rest, false);
        break;
    case 1:
        FuzzXml(data + 1, rest, true);
        break;
    default:
        FuzzResourceLibrary(data + 1, rest);
        break;
    }
    return 0;
}
