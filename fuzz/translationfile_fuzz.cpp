// Arbitrary bytes read as a compiled translation file: listing its languages
// and loading German from it may only throw NException.
#include "nlibrary/app/translationfile.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/languages.h"
#include "nlibrary/streams/memorystream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    NMemoryStream in;
    in.Attach(data, static_cast<int32_t>(size));
    NArray<int32_t> languages;
    try {
        NTranslationTable::ReadLanguagesBinary(in, languages);
    } catch (const NException&) {
    }
    in.Seek(0, 0);
    NTranslationTable table;
    table.Reset(NLanguageTable::FindLanguageByCode("de"_ns));
    try {
        table.LoadBinary(in);
        for (int i = 0; i < NTranslationTable::kBuckets; ++i)
            for (NTranslationEntry* entry : table.Bucket(i))
                table.Translate(entry->original, entry->info);
    } catch (const NException&) {
    }
    return 0;
}
