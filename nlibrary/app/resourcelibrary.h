// NResourceLibrary: the small resource library, a file of named binary
// resources with an XML index, held in memory whole.
//
// The library is itself the index document (an NXmlItem): its sub-item
// "resources" lists one element per resource ("resource", "resourceImage" ...)
// with the attributes "id", "offset", "size" and optionally "compressed".
// Each resource is served as a memory stream over the library's data block
// without copying; those streams, and the entries, live only as long as the
// library holds that block (until Clear, the next load or destruction). A
// library loaded in place borrows the block from the memory stream it was
// loaded from, which must outlive it. One thread at a time.
//
// The file: u32 0, u32 index size X, u32 data size D (little-endian), X
// bytes of zlib-compressed (or plain) index XML, D bytes of data.
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/string.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlitem.h"

#include <cstdint>

class NStream;

struct NResourceEntry {
    NString id;
    NMemoryStream stream; // over the resource's bytes in the library's block
    uint8_t compressed = 0;
    NXmlItem* element = nullptr; // the resource's element in the index

    // The stream rewound to its start (still the entry's). A compressed
    // resource throws "Attempt to attach compressed resource using
    // memory-stream." (code 0).
    NMemoryStream* GetMemoryStream();
};

class NResourceLibrary : public NXmlItem {
public:
    NResourceLibrary() = default;
    ~NResourceLibrary();

    // Loads from a memory stream positioned at a library, borrowing its bytes.
    // The header, index or data reaching beyond the stream's end, and a
    // resource outside the data block, throw "Could not read the required
    // data from stream." (code 256); so does a short stream.
    void LoadInPlace(NMemoryStream& stream);
    // Loads from any stream into memory of the library's own; bad input as
    // LoadInPlace. Index XML errors propagate.
    void Load(NStream& stream);
    void LoadFile(const NString& path);
    // Writes the index (compressed, "utf-8") and the data block in the file layout.
    void Save(NStream& stream);

    // The entry with the id (case and accents ignored), rewound; none throws
    // "Cannot find requested resource ({0})." (code 0).
    NResourceEntry* Find(const NString& id);
    bool Contains(const NString& id) const;
    int32_t GetEntryCount() const { return m_entries.Count(); }
    NResourceEntry* GetEntry(int32_t index) const { return m_entries[index]; }
    // True while the index has neither attributes nor sub-items.
    bool IsEmpty() const { return GetAttributeCount() == 0 && GetSubItemCount() == 0; }

    // Drops the entries, the index content (the name stays) and the data block.
    void Clear();
    // Makes the entries from the index; a resource element without "id",
    // "size" or "offset" throws "Could not find required attribute ({0})."
    // (code 0) and keeps the entries made before it.
    void BuildIndex();

    // Builds a library from a definition: each resource element names its
    // source file in "filename" (relative to the base folder), which is
    // replaced by "offset" and "size" (and "id" when it had none, from a
    // process-wide counter). The definition is changed in place; the output
    // receives everything at the end.
    static void Build(const NString& baseFolder, NXmlItem& definition, NStream& output);
    static void BuildToStream(const NString& definitionPath, NStream& output);
    // Writes beside the output path and replaces the file there only once the
    // build is complete: a failed build leaves the old library as it was.
    static void BuildToFile(const NString& definitionPath, const NString& outputPath);

private:
    static constexpr uint8_t kBorrowed = 1;

    // Clears and reads the three header words; returns X and D.
    void ReadHeader(NStream& stream, int32_t* indexSize, int32_t* dataSize);

    NArray<NResourceEntry*, NOwn> m_entries;
    const uint8_t* m_data = nullptr;
    int32_t m_dataSize = 0;
    uint8_t m_flags = 0;
    NMemoryStream m_ownedData; // the block when it is the library's own
};
