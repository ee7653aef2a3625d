#include "nlibrary/app/largeresourcelibrary.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/stream.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/filesystem.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/hashstream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/system/file.h"
#include "nlibrary/xml/xmliterator.h"

#include <cstring>
#include <memory>

namespace {

constexpr int64_t kTrailerSize = 28;
constexpr int64_t kMaxIndexSize = 2097152;
constexpr int64_t kMaxExpandedIndexSize = 64 * kMaxIndexSize;

[[noreturn]] void ThrowInvalidFormat() {
    throw NException("Invalid large resource library format."_ns, 0);
}

uint64_t LittleEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

void WriteLittleEndian(NStream& stream, uint64_t value, int count) {
    uint8_t bytes[8];
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    stream.Write(bytes, count);
}

void Md5Of(NMemoryStream& text, uint8_t digest[16]) {
    NMd5Stream md5(0);
    text.Seek(0, 0);
    if (text.GetSize() > 0)
        md5.Write(text.GetDataAtPosition(), static_cast<int32_t>(text.GetSize()));
    md5.Finalize();
    NMemoryStream out;
    md5.WriteDigest(out);
    out.Seek(0, 0);
    out.ReadExactly(digest, 16);
}

// Decompresses the whole index; an index that would grow beyond any real one
// (a few bytes of compressed data can claim gigabytes) is a damaged file.
void ExpandIndex(NStream& inflate, NMemoryStream& into) {
    uint8_t piece[4096];
    int64_t total = 0;
    int32_t n;
    while ((n = inflate.Read(piece, sizeof piece)) > 0) {
        total += n;
        if (total > kMaxExpandedIndexSize)
            ThrowInvalidFormat();
        into.Write(piece, n);
    }
}

// Writes everything the source gives, compressed as the flags say when
// compress is set; the compressing stream is finished before it goes.
void CopyStored(NStream& source, NStream& output, bool compress, uint32_t flags) {
    if (!compress) {
        source.CopyTo(output);
        return;
    }
    if (flags & NLargeResourceLibrary::kBzip2) {
        NBzip2Stream bzip2(&output, true, 100);
        source.CopyTo(bzip2);
        bzip2.Finish();
        bzip2.Close();
    } else {
        NZlibStream zlib(&output, true, 100);
        source.CopyTo(zlib);
        zlib.Finish();
        zlib.Close();
    }
}

// The next item in document order below (and including) the root, or null.
NXmlItem* NextInDocument(NXmlItem* item, NXmlItem* root) {
    if (item->GetSubItemCount() > 0)
        return item->GetSubItem(0);
    while (item != root) {
        if (item->GetNextSibling())
            return item->GetNextSibling();
        item = item->GetParent();
    }
    return nullptr;
}

// A "path" from the index may reach only the target folder and below it:
// leading separators are dropped and ".." may not climb above it.
NString CheckedExtractPath(const NString& path) {
    int32_t start = 0;
    while (start < path.Length() && (path[start] == u'/' || path[start] == u'\\'))
        ++start;
    int32_t depth = 0;
    for (int32_t i = start; i <= path.Length();) {
        int32_t end = i;
        while (end < path.Length() && path[end] != u'/' && path[end] != u'\\')
            ++end;
        NString part = path.Mid(i, end - i);
        if (part == ".."_ns) {
            if (--depth < 0)
                throw NException(
                    NFormat(tr("Extracted file \"{0}\" lies outside the target folder."_ns))
                        .Arg(path)
                        .GetText(),
                    256);
        } else if (!part.IsEmpty() && !(part == "."_ns)) {
            ++depth;
        }
        i = end + 1;
    }
    return path.Mid(start, path.Length() - start);
}

// The target of an extracted "path" below the folder. A symbolic link on the
// way (one that an earlier run or another program left there) would lead
// outside the folder, so none is followed: every folder on the way, and the
// last part too when it is to be a folder, must not be a link.
NString ExtractTarget(const NString& folder, const NString& path, bool isFolder) {
    const NString relative = CheckedExtractPath(path);
    NString target = folder;
    for (int32_t i = 0; i < relative.Length();) {
        int32_t end = i;
        while (end < relative.Length() && relative[end] != u'/')
            ++end;
        target = CombinePath(target, relative.Mid(i, end - i));
        const bool last = end >= relative.Length();
        const uint32_t attributes = NPlatformGetAttributes(target);
        if ((!last || isFolder) && attributes != kNPlatformAttrInvalid &&
            (attributes & kNPlatformAttrLink))
            throw NException(
                NFormat(tr("Extracted file \"{0}\" lies outside the target folder."_ns))
                    .Arg(path)
                    .GetText(),
                256);
        i = end + 1;
    }
    return CombinePath(folder, relative);
}

// Builds into the output from the tree; the source of each item comes from open.
template <typename OpenSource>
void BuildTree(NXmlItem& root, NStream& output, uint32_t flags, OpenSource open) {
    int64_t base = output.GetPosition();
    int64_t rel = 0;
    for (NXmlItem* item = &root; item; item = NextInDocument(item, &root)) {
        std::unique_ptr<NStream> source(open(*item));
        if (!source)
            continue;
        CopyStored(*source, output, flags & NLargeResourceLibrary::kDataCompressed, flags);
        item->SetAttributeInt64("filestart"_ns, rel);
        item->SetAttributeInt64("filesize"_ns, source->GetSize());
        rel = output.GetPosition() - base;
    }
    NMemoryStream text;
    root.SaveToStream(text, true, "utf-8"_ns);
    text.Seek(0, 0);
    CopyStored(text, output, flags & NLargeResourceLibrary::kIndexCompressed, flags);
    int64_t indexSize = output.GetPosition() - base - rel;
    uint8_t digest[16];
    Md5Of(text, digest);
    output.Write(digest, 16);
    WriteLittleEndian(output, static_cast<uint64_t>(indexSize), 8);
    WriteLittleEndian(output, flags, 4);
}

} // namespace

NResourceStream::~NResourceStream() {
    delete m_duplicate;
    m_duplicate = nullptr;
    // The owned inner stream reads from the duplicate only through Read,
    // which no longer happens; Close deletes it.
    Close();
}

void NLargeResourceLibrary::Open(NStream& stream) {
    m_source = &stream;
    int64_t size = stream.GetSize();
    if (size < kTrailerSize)
        NStream::ThrowReadError();
    stream.Seek(-kTrailerSize, 2);
    uint8_t trailer[28];
    stream.ReadExactly(trailer, 28);
    uint64_t indexSize = LittleEndian(trailer + 16, 8);
    uint32_t flags = static_cast<uint32_t>(LittleEndian(trailer + 24, 4));
    if (indexSize > static_cast<uint64_t>(kMaxIndexSize))
        ThrowInvalidFormat();
    m_dataCompressed = flags & kDataCompressed ? 1 : 0;
    m_bzip2 = flags & kBzip2 ? 1 : 0;
    // An index that claims more than the file holds is a short read.
    if (static_cast<int64_t>(indexSize) > size - kTrailerSize)
        NStream::ThrowReadError();
    m_dataEnd = size - kTrailerSize - static_cast<int64_t>(indexSize);
    stream.Seek(-(kTrailerSize + static_cast<int64_t>(indexSize)), 2);
    NMemoryStream stored;
    if (indexSize > 0) {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[indexSize]);
        stream.ReadExactly(bytes.get(), static_cast<int32_t>(indexSize));
        stored.Write(bytes.get(), static_cast<int32_t>(indexSize));
    }
    stored.Seek(0, 0);
    NMemoryStream expanded;
    NMemoryStream* text = &stored;
    if (flags & kIndexCompressed) {
        std::unique_ptr<NStream> inflate;
        if (m_bzip2)
            inflate.reset(new NBzip2Stream(&stored, false, 100));
        else
            inflate.reset(new NZlibStream(&stored, false, 100));
        ExpandIndex(*inflate, expanded);
        text = &expanded;
    }
    uint8_t digest[16];
    Md5Of(*text, digest);
    if (std::memcmp(digest, trailer, 16) != 0)
        throw NException(tr("Resource library file is corrupt."_ns), 0);
    text->Seek(0, 0);
    LoadFromStream(*text);
}

void NLargeResourceLibrary::OpenFile(const NString& path) {
    // Only a regular file can be a library: its trailer is read from its end.
    m_file.OpenData(path);
    Open(m_file);
}

NResourceStream* NLargeResourceLibrary::OpenResourceStream(NXmlItem& element, bool duplicate) {
    int64_t start = NString::ToInt(element.GetRequiredAttribute("filestart"_ns));
    int64_t size = NString::ToInt(element.GetRequiredAttribute("filesize"_ns));
    // The index is outside input: the stored bytes must begin inside the data
    // area and, stored plainly, end inside it.
    if (start < 0 || size < 0 || start > m_dataEnd ||
        (!m_dataCompressed && size > m_dataEnd - start))
        ThrowInvalidFormat();
    std::unique_ptr<NResourceStream> result(new NResourceStream);
    NStream* reader = m_source;
    if (duplicate) {
        if (m_source != &m_file)
            throw NException("Cannot duplicate nonfile stream."_ns, 0);
        result->m_duplicate = new NFileStream(m_file.GetName(), NFileStream::kRead);
        reader = result->m_duplicate;
    }
    if (!reader)
        ThrowInvalidFormat();
    reader->Seek(start, 0);
    if (m_dataCompressed) {
        NStream* inflate;
        if (m_bzip2)
            inflate = new NBzip2Stream(reader, false, 100);
        else
            inflate = new NZlibStream(reader, false, 100);
        result->Open(inflate, size, true, true);
    } else {
        result->Open(reader, size, true, false);
    }
    return result.release();
}

void NLargeResourceLibrary::SaveAs(NStream& output, uint32_t flags) {
    NXmlItem copy;
    copy = *this;
    // Copy items map to the library's own by their place in document order.
    NArray<NXmlItem*> originals;
    for (NXmlItem* item = this; item; item = NextInDocument(item, this))
        originals.Append(item);
    int32_t index = 0;
    BuildTree(copy, output, flags, [&](NXmlItem& item) -> NStream* {
        NXmlItem* original = originals[index++];
        if (!item.HasAttribute("filestart"_ns) || !item.HasAttribute("filesize"_ns))
            return nullptr;
        return OpenResourceStream(*original, false);
    });
}

void NLargeResourceLibrary::ExtractAll(const NString& folder) {
    for (int32_t i = 0; i < GetSubItemCount(); ++i) {
        NXmlItem* child = GetSubItem(i);
        if (NString::CompareNoCase(child->GetName(), "dir"_ns) == 0)
            NFile::CreatePath(ExtractTarget(folder, child->GetRequiredAttribute("path"_ns), true));
    }
    for (int32_t i = 0; i < GetSubItemCount(); ++i) {
        NXmlItem* child = GetSubItem(i);
        if (NString::CompareNoCase(child->GetName(), "file"_ns) != 0)
            continue;
        NString target = ExtractTarget(folder, child->GetRequiredAttribute("path"_ns), false);
        std::unique_ptr<NResourceStream> resource(OpenResourceStream(*child, false));
        NFileStream file(target, NFileStream::kWrite | NFileStream::kCreate);
        uint8_t piece[4096];
        int32_t n;
        do {
            n = resource->Read(piece, sizeof piece);
            if (n > 0)
                file.Write(piece, n);
        } while (n == static_cast<int32_t>(sizeof piece));
        file.Close();
    }
}

void NLargeResourceLibrary::Build(const NString& context, NXmlItem& root, NStream& output,
                                  NResourceSourceOpener& opener, uint32_t flags) {
    BuildTree(root, output, flags,
              [&](NXmlItem& item) { return opener.OpenSource(context, item); });
}

void NLargeResourceLibrary::BuildFromFile(const NString& context, const NString& definitionPath,
                                          const NString& outputPath, NResourceSourceOpener& opener,
                                          uint32_t flags) {
    NXmlItem definition;
    definition.LoadFromFile(definitionPath);
    NFileStream output(outputPath, NFileStream::kWrite | NFileStream::kCreate);
    Build(context, definition, output, opener, flags);
    output.Close();
}

void NLargeResourceLibrary::AddFileList(const NArray<NString>& paths, NXmlItem& parent) {
    for (int32_t i = 0; i < paths.Count(); ++i) {
        NXmlItem* item = parent.AddSubItem(NFile::IsFolder(paths[i]) ? "dir"_ns : "file"_ns);
        item->SetAttribute("path"_ns, paths[i]);
    }
}

NStream* NLargeResourceLibrary::OpenSourceFile(const NString& baseFolder, NXmlItem& element) {
    if (!element.GetParent() || NString::CompareNoCase(element.GetName(), "file"_ns) != 0)
        return nullptr;
    return new NFileStream(CombinePath(baseFolder, element.GetRequiredAttribute("path"_ns)),
                           NFileStream::kRead);
}

void NLargeResourceLibrary::CloseSourceFile(const NString&, NStream* stream) {
    delete stream;
}

NResourceIndex::~NResourceIndex() {
    Clear();
}

void NResourceIndex::Add(NXmlItem* element) {
    if (!element->HasAttribute("id"_ns))
        return;
    m_set.Insert(NCodecEntry<NXmlItem>{element->GetCachedAttribute(), element});
}

void NResourceIndex::Build(NLargeResourceLibrary& library) {
    Clear();
    m_library = &library;
    NXmlItemPrefixIterator it;
    it.Init(library.GetOrAddSubItem("resources"_ns), "resource"_ns);
    while (NXmlItem* element = it.Next())
        Add(element);
}

void NResourceIndex::BuildAll(NLargeResourceLibrary& library) {
    Clear();
    m_library = &library;
    NXmlItemTreeIterator it;
    it.Init(&library);
    while (NXmlItem* element = it.Next())
        Add(element);
}

NResourceStream* NResourceIndex::Open(const NString& id) {
    ReleaseCached();
    NCodecEntry<NXmlItem>* entry = m_library ? m_set.Lookup(id) : nullptr;
    if (!entry || !entry->value)
        throw NException(NFormat("Resource \"{0}\" does not exist."_ns).Arg(id).GetText(), 0);
    m_last = m_library->OpenResourceStream(*entry->value, false);
    m_lastElement = entry->value;
    return m_last;
}

bool NResourceIndex::Contains(const NString& id) const {
    return m_set.Find(id) >= 0;
}

void NResourceIndex::ReleaseCached() {
    delete m_last;
    m_last = nullptr;
    m_lastElement = nullptr;
}

void NResourceIndex::Clear() {
    ReleaseCached();
    m_set.Clear();
    m_library = nullptr;
}
