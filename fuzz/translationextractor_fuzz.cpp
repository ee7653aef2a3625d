// Arbitrary bytes read as source text by the extractor's literal reader:
// it must end at the end of the data and never read outside it.
#include "nlibrary/app/translationextractor.h"
#include "nlibrary/streams/memorystream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    NMemoryStream in;
    in.Attach(data, static_cast<int32_t>(size));
    while (!in.IsEnd()) {
        NTranslationExtractor::ExpectChar(in, u'(');
        NString text;
        NTranslationExtractor::ReadStringLiteral(in, text);
    }
    return 0;
}
