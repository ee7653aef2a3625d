// NLargeResourceLibrary: a file of resources read on demand, so libraries of
// any size are used without loading them; NResourceIndex finds its resources
// by "id".
//
// The file: the resources' stored bytes back to back, then the index XML
// (each resource element carries "filestart" and "filesize"), then a 28-byte
// trailer: the index's MD5, its stored size (u64) and the flags (u32; bit 0
// data compressed, bit 1 index compressed, bit 2 bzip2 rather than zlib).
// A resource stream that is not duplicated reads through the library's source
// stream at its current position: only the one opened last may be read, and
// the source stream must outlive it. One thread at a time.
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/hashset.h"
#include "nlibrary/core/string.h"
#include "nlibrary/streams/datafilestream.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/sizestream.h"
#include "nlibrary/xml/xmlitem.h"

#include <cstdint>

class NStream;

// A window of one resource; it owns its decompressing stream and, when
// duplicated, its own file stream.
class NResourceStream : public NSizeStream {
public:
    NResourceStream() = default;
    // Deletes the duplicated file stream first, then the owned inner stream.
    ~NResourceStream() override;

    NFileStream* m_duplicate = nullptr;
};

// Gives the builder the source of each element it visits.
class NResourceSourceOpener {
public:
    virtual ~NResourceSourceOpener() = default;
    // A new stream owned by the caller, or null when the element has no source.
    virtual NStream* OpenSource(const NString& context, NXmlItem& element) = 0;
};

class NLargeResourceLibrary : public NXmlItem {
public:
    static constexpr uint32_t kDataCompressed = 1;
    static constexpr uint32_t kIndexCompressed = 2;
    static constexpr uint32_t kBzip2 = 4;

    NLargeResourceLibrary() = default;

    // Reads the trailer and the index of a library from a seekable stream the
    // caller keeps alive. The file is outside input: a stream too short for
    // the trailer, or for the index it claims, throws "Could not read the
    // required data from stream." (code 256); an index above 2 MiB "Invalid
    // large resource library format." (code 0), and so does a compressed index
    // that expands beyond 128 MiB; an index whose MD5 differs
    // "Resource library file is corrupt." (code 0); bad index XML and bad
    // compressed data throw as the XML parser and the compressed streams do.
    void Open(NStream& stream);
    // Open over the file, which must be a regular file: anything else at the
    // path (a FIFO, a device) throws as a file that cannot be opened (code 257).
    void OpenFile(const NString& path);

    // A new stream over the element's resource, owned by the caller. Missing
    // "filestart" or "filesize" throws "Could not find required attribute
    // ({0})."; stored bytes that would lie outside the data area, or a
    // negative size, throw "Invalid large resource library format." (code 0).
    // duplicate reads through a file stream of its own, only for a library
    // opened with OpenFile, else "Cannot duplicate nonfile stream." (code 0).
    NResourceStream* OpenResourceStream(NXmlItem& element, bool duplicate);

    // Writes the library again with other flags; the library's index stays as it is.
    void SaveAs(NStream& output, uint32_t flags);
    // Creates the folders of the root's "dir" children and writes the
    // resources of its "file" children below the folder. A "path" that would
    // leave the folder throws "Extracted file \"{0}\" lies outside the target
    // folder." (code 256) before anything of that item is written.
    void ExtractAll(const NString& folder);

    // Builds a library from the definition, which receives "filestart" and
    // "filesize" on each element that has a source.
    static void Build(const NString& context, NXmlItem& root, NStream& output,
                      NResourceSourceOpener& opener, uint32_t flags);
    static void BuildFromFile(const NString& context, const NString& definitionPath,
                              const NString& outputPath, NResourceSourceOpener& opener,
                              uint32_t flags);
    // Appends a "dir" (a folder) or "file" sub-item with "path" for each path.
    static void AddFileList(const NArray<NString>& paths, NXmlItem& parent);
    // The file rule: null unless the element has a parent and is named "file"
    // (any case); else a new file stream on its "path" below the base folder.
    static NStream* OpenSourceFile(const NString& baseFolder, NXmlItem& element);
    static void CloseSourceFile(const NString& context, NStream* stream);

private:
    NDataFileStream m_file;
    NStream* m_source = nullptr;
    uint8_t m_dataCompressed = 0;
    uint8_t m_bzip2 = 0;
    int64_t m_dataEnd = 0; // where the index begins: no resource reaches past it
};

// The opener of NLargeResourceLibrary::OpenSourceFile.
class NResourceFileOpener : public NResourceSourceOpener {
public:
    NStream* OpenSource(const NString& context, NXmlItem& element) override {
        return NLargeResourceLibrary::OpenSourceFile(context, element);
    }
};

// Finds a library's resources by "id" (case ignored). The stream Open returns
// belongs to the index and lives until the next Open, ReleaseCached or Clear.
class NResourceIndex {
public:
    NResourceIndex() = default;
    ~NResourceIndex();
    NResourceIndex(const NResourceIndex&) = delete;
    NResourceIndex& operator=(const NResourceIndex&) = delete;

    // Indexes the root's "resources" children named "resource..." that have an "id".
    void Build(NLargeResourceLibrary& library);
    // Indexes every item of the index document that has an "id".
    void BuildAll(NLargeResourceLibrary& library);
    // An unknown id throws "Resource \"{0}\" does not exist." (code 0).
    NResourceStream* Open(const NString& id);
    bool Contains(const NString& id) const;
    void ReleaseCached();
    void Clear();
    int32_t GetCount() const { return m_set.count; }

private:
    void Add(NXmlItem* element);

    NLargeResourceLibrary* m_library = nullptr;
    NSortedHashSet<NCodecEntry<NXmlItem>> m_set;
    NResourceStream* m_last = nullptr;
    NXmlItem* m_lastElement = nullptr;
};
