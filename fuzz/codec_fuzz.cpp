// Arbitrary bytes through every codec (block decoding and line reading with a
// small buffer) and through both decompressors.
#include "nlibrary/core/codec.h"
#include "nlibrary/core/codepage.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/streams/textstream.h"

#include <cstddef>
#include <cstdint>

namespace {
// Drives one input through each text codec in turn, then through zlib and bzip2, where this helper
// reads until a short read marks the end. Decoded text and bytes are dropped: a run succeeds by
// coming back.
void ReadAll(NStream& stream) {
    char buffer[1000];
    while (stream.Read(buffer, sizeof buffer) == sizeof buffer) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    const int32_t n = static_cast<int32_t>(size);
    // The three fixed names fill slots 0 to 2 and the code pages follow from slot 3, so a new
    // fixed name must raise both 3s.
    NString names[3 + kCodePageCount] = {NString(), "utf-8"_ns, "utf-16"_ns};
    for (int i = 0; i < kCodePageCount; ++i)
        names[3 + i] = NString::Literal(NCodePageDefinitions[i].names[0]);
    for (const NString& name : names) {
        NCodec* codec = FindCodec(name);
        // Outside the try block, so an exception from block decoding or encoding ends the run as a
        // failure.
        NString text = codec->Decode(data, n);
        codec->EncodeBlock(text, true);
        NMemoryStream stream;
        stream.Attach(data, n);
        try {
            // The buffer holds 3 to 7, picked by the input size: 12 bytes give 5.
            NTextReader reader(&stream, name, 3 + static_cast<int32_t>(size % 5));
            NString line;
            while (reader.ReadLine(line)) {
            }
        } catch (const NException&) {
            // only the UTF-16 header check may refuse the input
        }
    }
    {
        NMemoryStream inner;
        inner.Attach(data, n);
        try {
            NZlibStream z(&inner, false, 0);
            ReadAll(z);
        } catch (const NException&) {
        }
    }
    {
        // A new stream, so bzip2 sees the same bytes from the start even after zlib has refused
        // them.
        NMemoryStream inner;
        inner.Attach(data, n);
        try {
            NBzip2Stream b(&inner, false, 0);
            ReadAll(b);
        } catch (const NException&) {
        }
    }
    return 0;
}
