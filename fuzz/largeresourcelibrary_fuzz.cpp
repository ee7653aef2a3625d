// Arbitrary bytes as a large resource library: opening reads the trailer and
// the index or throws NException; every indexed resource then reads, at most
// a bounded amount, from inside the data or throws NException.
#include "nlibrary/app/largeresourcelibrary.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/streams/memorystream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NMemoryStream source;
    source.Write(data, static_cast<int32_t>(size));
    source.Seek(0, 0);
    NLargeResourceLibrary library;
    try {
        library.Open(source);
    } catch (const NException&) {
        return 0;
    }
    NResourceIndex index;
    index.BuildAll(library);
    for (NXmlItem* item = &library; item;) {
        if (item->HasAttribute("id"_ns)) {
            try {
                NResourceStream* stream = index.Open(item->GetCachedAttribute());
                uint8_t piece[4096];
                // Decompressed resources may claim any size: read a bounded amount.
                for (int i = 0; i < 64 && stream->Read(piece, sizeof piece) > 0; ++i) {
                }
            } catch (const NException&) {
            }
        }
        if (item->GetSubItemCount() > 0) {
            item = item->GetSubItem(0);
            continue;
        }
        while (item != &library && !item->GetNextSibling())
            item = item->GetParent();
        item = item == &library ? nullptr : item->GetNextSibling();
    }
    return 0;
}
