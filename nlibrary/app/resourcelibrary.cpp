/*
 * Reads, writes and builds resource libraries: three header words, a compressed XML index and one
 * block of data. Both loaders read the header, parse the index, set the data pointer and size, and
 * then let BuildIndex turn the index elements into entries that point into the block. Loading from
 * a general stream copies the block, while loading in place points into the caller's memory.
 * Building goes the other way, joining source files into one block and noting each one's place in
 * the index before anything is written.
 */
#include "nlibrary/app/resourcelibrary.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/stream.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/xml/xmliterator.h"

#include <cstring>

namespace {

// Ids given by Build to resources without one; never reset, so ids stay
// unique across the libraries built in one process.
int32_t g_nextResourceId = 0;

// Read may deliver fewer bytes than asked for, so the loop gathers all four. The first byte is the
// lowest: 02 01 00 00 gives 258.
uint32_t ReadU32(NStream& stream) {
    uint8_t bytes[4];
    int32_t got = 0;
    while (got < 4) {
        int32_t n = stream.Read(bytes + got, 4 - got);
        if (n <= 0)
            NStream::ThrowReadError();
        got += n;
    }
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void WriteU32(NStream& stream, uint32_t value) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    stream.Write(bytes, 4);
}

// Copies exactly count bytes into the memory stream, in pieces, so that a
// size read from a damaged header costs no more memory than the data there is.
void ReadExactly(NStream& stream, NMemoryStream& into, int32_t count) {
    uint8_t piece[65536];
    // A count of 70000 is asked for as 65536 and then 4464 bytes; a stream that ends earlier
    // throws.
    while (count > 0) {
        int32_t want = count < static_cast<int32_t>(sizeof piece) ? count : sizeof piece;
        int32_t n = stream.Read(piece, want);
        if (n <= 0)
            NStream::ThrowReadError();
        into.Write(piece, n);
        count -= n;
    }
}

// The 4096-byte copy of the builder: a read shorter than a whole piece ends it.
void CopyPieces(NStream& from, NStream& to) {
    uint8_t piece[4096];
    int32_t n;
    // 5000 bytes take two reads, 4096 and 904. Exactly 4096 bytes also take two, the second
    // returning nothing and ending the loop.
    do {
        n = from.Read(piece, sizeof piece);
        if (n > 0)
            to.Write(piece, n);
    } while (n == static_cast<int32_t>(sizeof piece));
}

} // namespace

// The caller gets the entry's own stream, so everyone using this entry shares one position.
NMemoryStream* NResourceEntry::GetMemoryStream() {
    if (compressed)
        throw NException("Attempt to attach compressed resource using memory-stream."_ns, 0);
    stream.Seek(0, 0);
    return &stream;
}

NResourceLibrary::~NResourceLibrary() {
    Clear();
}

void NResourceLibrary::Clear() {
    // The entries go first, since their streams point into the data block and their element
    // pointers into the index content, both dropped below.
    m_entries.Clear();
    ClearContent();
    m_data = nullptr;
    m_dataSize = 0;
    m_flags = 0;
    m_ownedData.Reset();
}

void NResourceLibrary::ReadHeader(NStream& stream, int32_t* indexSize, int32_t* dataSize) {
    // Clearing comes before the first read, so a load that fails on the header leaves an empty
    // library, not the previous one.
    Clear();
    // The first header word is read only to step over it; its value isn't checked.
    ReadU32(stream);
    uint32_t x = ReadU32(stream);
    uint32_t d = ReadU32(stream);
    // No stream the library can hold has a block of 2 GiB or more.
    if (x > 0x7FFFFFFF || d > 0x7FFFFFFF)
        NStream::ThrowReadError();
    *indexSize = static_cast<int32_t>(x);
    *dataSize = static_cast<int32_t>(d);
}

void NResourceLibrary::Load(NStream& stream) {
    int32_t x, d;
    ReadHeader(stream, &x, &d);
    {
        // The index gets a stream of exactly X bytes, so parsing can't run on into the data block.
        NMemoryStream index;
        ReadExactly(stream, index, x);
        index.Seek(0, 0);
        LoadCompressed(index);
    }
    ReadExactly(stream, m_ownedData, d);
    m_ownedData.Seek(0, 0);
    // The pointer is taken after the whole block has been written and rewound. An empty block is
    // represented by null.
    m_data = d > 0 ? m_ownedData.GetDataAtPosition() : nullptr;
    m_dataSize = d;
    m_flags = 0;
    BuildIndex();
}

void NResourceLibrary::LoadInPlace(NMemoryStream& stream) {
    int32_t x, d;
    ReadHeader(stream, &x, &d);
    // Checked against what remains, not the whole size, as the library may start in the middle of
    // the stream. If 88 bytes follow the header, an X of 60 passes and leaves 28, so a D of 30
    // throws further down.
    if (x > stream.GetSize() - stream.GetPosition())
        NStream::ThrowReadError();
    {
        NMemoryStream index;
        index.Attach(stream.GetDataAtPosition(), x);
        LoadCompressed(index);
    }
    // The index was parsed through a stream of its own, so this one still stands at the index and
    // has to be moved past it. It ends up at the start of the data, not behind it.
    stream.Seek(x, 1);
    if (d > stream.GetSize() - stream.GetPosition())
        NStream::ThrowReadError();
    m_data = stream.GetDataAtPosition();
    m_dataSize = d;
    m_flags = kBorrowed;
    BuildIndex();
}

void NResourceLibrary::LoadFile(const NString& path) {
    NFileStream file(path, NFileStream::kRead);
    Load(file);
    file.Close();
}

// Entries are appended to those already there; both loaders have cleared the library by the time
// they call this.
void NResourceLibrary::BuildIndex() {
    NXmlItem* resources = GetOrAddSubItem("resources"_ns);
    NXmlItemPrefixIterator it;
    it.Init(resources, "resource"_ns);
    while (NXmlItem* element = it.Next()) {
        NString id = element->GetRequiredAttribute("id"_ns);
        uint8_t compressed = 0;
        // GetCachedAttribute returns the value this lookup found, so no other attribute may be
        // looked up between the two.
        if (element->HasAttribute("compressed"_ns))
            compressed = static_cast<uint8_t>(NString::ToInt(element->GetCachedAttribute()));
        int64_t size = NString::ToInt(element->GetRequiredAttribute("size"_ns));
        int64_t offset = NString::ToInt(element->GetRequiredAttribute("offset"_ns));
        // The file is outside input: a resource must lie inside the data block.
        if (offset < 0 || size < 0 || offset > m_dataSize || size > m_dataSize - offset)
            NStream::ThrowReadError();
        NResourceEntry* entry = new NResourceEntry;
        entry->id = id;
        entry->compressed = compressed;
        entry->element = element;
        // With an empty block only offset 0 and size 0 pass the check above, so a null pointer is
        // attached only with length zero.
        entry->stream.Attach(m_data ? m_data + offset : nullptr, static_cast<int32_t>(size));
        // The array owns the entry from here on and deletes it in Clear.
        m_entries.Append(entry);
    }
}

// The index is compressed into memory first because its size has to precede it. The data block is
// written unchanged, so the stored offsets stay valid.
void NResourceLibrary::Save(NStream& stream) {
    NMemoryStream index;
    SaveCompressed(index, "utf-8"_ns);
    index.Seek(0, 0);
    WriteU32(stream, 0);
    WriteU32(stream, static_cast<uint32_t>(index.GetSize()));
    WriteU32(stream, static_cast<uint32_t>(m_dataSize));
    stream.Write(index.GetDataAtPosition(), static_cast<int32_t>(index.GetSize()));
    if (m_dataSize > 0)
        stream.Write(m_data, m_dataSize);
}

// Searches in index order, so the first of several equal ids wins. The rewind also affects anyone
// still reading the same entry from an earlier call.
NResourceEntry* NResourceLibrary::Find(const NString& id) {
    for (NResourceEntry* entry : m_entries)
        if (NString::CompareNoCase(entry->id, id) == 0) {
            entry->stream.Seek(0, 0);
            return entry;
        }
    throw NException(NFormat(tr("Cannot find requested resource ({0})."_ns)).Arg(id).GetText(), 0);
}

// Unlike Find, it leaves the stream positions alone and doesn't throw for an unknown id.
bool NResourceLibrary::Contains(const NString& id) const {
    for (const NResourceEntry* entry : m_entries)
        if (NString::CompareNoCase(entry->id, id) == 0)
            return true;
    return false;
}

// Two uncompressed files of 10 and 6 bytes get offsets 0 and 10 and sizes 10 and 6. Nothing
// reaches the output until every source has been read, so a missing file leaves it untouched. The
// definition can't be built a second time as it stands, because its file names have been removed.
void NResourceLibrary::Build(const NString& baseFolder, NXmlItem& definition, NStream& output) {
    NMemoryStream data;
    NXmlItem* resources = definition.GetOrAddSubItem("resources"_ns);
    NXmlItemPrefixIterator it;
    it.Init(resources, "resource"_ns);
    while (NXmlItem* element = it.Next()) {
        NString fileName = element->GetRequiredAttribute("filename"_ns);
        element->RemoveAttribute("filename"_ns);
        uint8_t compressed = 0;
        if (element->HasAttribute("compressed"_ns))
            compressed = static_cast<uint8_t>(NString::ToInt(element->GetCachedAttribute()));
        NString path = ResolvePath(baseFolder, fileName);
        if (!element->HasAttribute("id"_ns))
            element->SetAttributeInt("id"_ns, g_nextResourceId++);
        // The current end of the block is where this resource begins; resources follow each other
        // without padding.
        int32_t offset = static_cast<int32_t>(data.GetSize());
        element->SetAttributeInt("offset"_ns, offset);
        NFileStream file(path, NFileStream::kRead);
        if (compressed) {
            NZlibStream zip(&data, true, 100);
            CopyPieces(file, zip);
            // The compressor may still hold back bytes. They must be in the block before the size
            // is measured below and the next resource is appended.
            zip.Finish();
            zip.Close();
        } else {
            CopyPieces(file, data);
        }
        // For a compressed resource this is the stored size, not that of the source file.
        element->SetAttributeInt("size"_ns, static_cast<int32_t>(data.GetSize()) - offset);
        file.Close();
    }
    // The index can only be saved now, after the loop has set the ids, offsets and sizes it must
    // contain.
    NMemoryStream index;
    definition.SaveCompressed(index, "utf-8"_ns);
    index.Seek(0, 0);
    data.Seek(0, 0);
    WriteU32(output, 0);
    WriteU32(output, static_cast<uint32_t>(index.GetSize()));
    WriteU32(output, static_cast<uint32_t>(data.GetSize()));
    output.Write(index.GetDataAtPosition(), static_cast<int32_t>(index.GetSize()));
    output.Write(data.GetDataAtPosition(), static_cast<int32_t>(data.GetSize()));
}

// Relative file names are resolved against the folder of the definition, not the working
// directory.
void NResourceLibrary::BuildToStream(const NString& definitionPath, NStream& output) {
    NXmlItem definition;
    definition.LoadFromFile(definitionPath);
    Build(GetFolderPath(definitionPath), definition, output);
}

void NResourceLibrary::BuildToFile(const NString& definitionPath, const NString& outputPath) {
    // The old library stays in place until the new one is complete.
    NWriteFileReplacing(outputPath,
                        [&](NStream& output) { BuildToStream(definitionPath, output); });
}
