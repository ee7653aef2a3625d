/*
 * Presents a row of part files as one stream, with an XML definition recording their order, sizes
 * and digests. A position is held as a part index plus an offset in that part; Read and Write step
 * to the next part when the current one is used up, and Seek turns a stream offset into such a
 * pair. The definition and the parts live together: each part points at its own element, so both
 * are set up by the open methods and dropped together by Release. When writing, sizes and digests
 * are filled in by Close, after the last byte is known.
 */
#include "nlibrary/system/multistream.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/hashstream.h"
#include "nlibrary/system/file.h"
#include "nlibrary/xml/xmliterator.h"

#include <algorithm>
#include <memory>

namespace {

// The MD5 digest of the whole file, read from its start.
NString DigestOf(NFileStream& file) {
    // Moves the file's position and leaves it at the end. VerifyPart therefore restores it
    // afterwards, while Close needs no restoring because it closes the part next.
    file.Seek(0, 0);
    NMd5Stream md5;
    auto buffer = std::make_unique<uint8_t[]>(65536);
    for (int32_t n; (n = file.Read(buffer.get(), 65536)) > 0;)
        md5.Write(buffer.get(), n);
    md5.Finalize();
    return md5.GetDigestHex();
}

// Lets a definition hold its hex digests in either case: "ab12" equals "AB12". Letters outside
// ASCII are compared as they are.
bool EqualIgnoringAsciiCase(const NString& a, const NString& b) {
    if (a.Length() != b.Length())
        return false;
    for (int32_t i = 0; i < a.Length(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// A part's name comes from the definition file: only a plain file name may
// be joined to the folders searched, so that it cannot point anywhere else.
void CheckPartName(const NString& name) {
    // Both kinds of separator are refused on every system, and so is a zero character, which would
    // end the path early in a C file call.
    bool plain = !name.IsEmpty() && !(name == ".") && !(name == "..");
    for (int32_t i = 0; plain && i < name.Length(); ++i)
        plain = name[i] != u'/' && name[i] != u'\\' && name[i] != 0;
    if (!plain)
        throw NException(NFormat(tr("Invalid part file name \"{0}\"."_ns)).Arg(name).GetText(),
                         256);
}

// The part in the definition's folder or the nearest folder above it.
NString FindPart(const NString& definitionPath, const NString& name) {
    NString folder = GetFolderPath(definitionPath);
    for (;;) {
        const NString candidate = CombinePath(folder, name);
        if (NFile::Exists(candidate) && !NFile::IsFolder(candidate))
            return candidate;
        const NString parent = GetFolderPath(folder);
        // Ends the climb at the root, or when taking the parent no longer shortens the path, which
        // would otherwise loop for ever. For "/a/b/d.xml" the folders "/a/b" and "/a" are
        // searched, and then the search fails.
        if (parent.Length() <= 1 || parent.Length() >= folder.Length())
            throw NException(NFormat(tr("Could not find file {0}."_ns)).Arg(name).GetText(), 0);
        folder = parent;
    }
}

} // namespace

NMultiStream::~NMultiStream() {
    try {
        // An exception leaving a destructor would end the program. The virtual call reaches this
        // class's Close here even if a derived class overrides it, because the derived part is
        // already destroyed.
        Close();
    } catch (const NException&) {
    }
}

void NMultiStream::ThrowSeekError() {
    throw NException(tr("Could not perform file seek."_ns), 256);
}

bool NMultiStream::HasCurrentPart() const {
    // The index alone does not tell: it is -1 before the first byte is written, and 0 after
    // opening a definition that lists no parts.
    return m_currentPart >= 0 && m_currentPart < m_parts.Count();
}

void NMultiStream::OpenRead(const NString& definitionPath) {
    Close();
    m_mode = 0;
    m_currentPart = 0;
    m_positionInPart = 0;
    m_definitionPath = definitionPath;
    try {
        m_definition.LoadFromFile(definitionPath);
        m_partSize =
            static_cast<int32_t>(NString::ToInt(m_definition.GetRequiredAttribute("PartSize"_ns)));
        NXmlItemIterator files;
        files.Init(&m_definition, "File"_ns);
        while (NXmlItem* item = files.Next()) {
            const NString name = item->GetRequiredAttribute("Name"_ns);
            CheckPartName(name);
            auto part = std::make_unique<Part>();
            // The part stays with the unique_ptr until its file is open, so a failed search or
            // open frees it. After that the array owns it.
            part->file.Open(FindPart(definitionPath, name), NFileStream::kRead);
            part->item = item;
            m_parts.Append(part.release());
        }
    } catch (const NException&) {
        Release();
        throw;
    }
}

void NMultiStream::OpenWrite(const NString& definitionPath, const NString& basePath,
                             int32_t partSize) {
    Close();
    // Checked before m_mode becomes 1, so a refused size leaves the stream closed and the
    // destructor writes no definition.
    if (partSize < 1)
        throw NException(
            NFormat(tr("Invalid part size {0}."_ns)).Arg(static_cast<int64_t>(partSize)).GetText(),
            2);
    m_mode = 1;
    // No part yet. The first Write steps from -1 to 0 and creates the first file then.
    m_currentPart = -1;
    m_positionInPart = 0;
    m_definitionPath = definitionPath;
    m_basePath = basePath;
    m_partSize = partSize;
    m_definition.SetName("MultiFileDefinition"_ns);
    m_definition.SetAttributeInt("PartSize"_ns, partSize);
}

void NMultiStream::Close() {
    if (m_mode == 1) {
        try {
            for (Part* part : m_parts) {
                // Size and digest are read through the open file, so they must be taken before it
                // is closed. The definition is saved after the loop, once each part has closed
                // without an error.
                part->item->SetAttributeInt64("Size"_ns, part->file.GetSize());
                part->item->SetAttribute("MD5"_ns, DigestOf(part->file));
                part->file.Close(); // reports a write that did not reach the disk
            }
            m_definition.SaveToFile(m_definitionPath, false, "utf-8"_ns);
        } catch (const NException&) {
            // Resets the mode before the exception goes on, so that the destructor's later Close
            // does not try to save again.
            Release();
            throw;
        }
    }
    Release();
}

void NMultiStream::Release() {
    // Parts go before the definition because their item pointers refer to elements inside it.
    m_parts.DeleteAll();
    m_definition.ClearContent();
    m_mode = -1;
}

bool NMultiStream::VerifyPart(int32_t index) {
    Part* part = m_parts.At(index);
    NFileStream& file = part->file;
    const int64_t expected = NString::ToInt(part->item->GetAttributeOr("Size"_ns, NString()));
    // The cheap test comes first: a part of the wrong size is rejected without being read.
    if (file.GetSize() != expected)
        return false;
    const int64_t position = file.GetPosition();
    const NString digest = DigestOf(file);
    file.Seek(position, 0);
    return EqualIgnoringAsciiCase(digest, part->item->GetAttributeOr("MD5"_ns, NString()));
}

NString NMultiStream::Verify() {
    const int64_t position = GetPosition();
    for (int32_t i = 0; i < m_parts.Count(); ++i)
        if (!VerifyPart(i))
            return m_parts[i]->file.GetName();
    // Reached when all parts pass. The early return above needs no seek, because VerifyPart puts
    // back the position of a file it has hashed before it compares the digest.
    Seek(position, 0);
    return NString();
}

void NMultiStream::Write(const void* data, int32_t count) {
    if (m_mode != 1)
        throw NException("Invalid operation (writing to a read-only multistream)."_ns, 0);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        if (HasCurrentPart()) {
            // With parts of 1000 and an offset of 990, 20 bytes are split into 10 here and 10 at
            // the start of the next part.
            const int64_t room = std::max<int64_t>(0, m_partSize - m_positionInPart);
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, room));
            if (n > 0) {
                m_parts[m_currentPart]->file.Write(bytes, n);
                m_positionInPart += n;
                bytes += n;
                count -= n;
            }
            // Leaves before a further part is opened, so 2000 bytes in parts of 1000 make two
            // files and no empty third.
            if (count == 0)
                break;
        }
        const int32_t next = m_currentPart + 1;
        if (next < m_parts.Count()) {
            // After a backward seek the next part already exists. It is overwritten from its start
            // rather than created again, and keeps its element in the definition.
            m_parts[next]->file.Seek(0, 0);
        } else {
            const NString name = NFormat("{0}{1}.cab"_ns)
                                     .Arg(m_basePath)
                                     .Arg(static_cast<int64_t>(next) + 1)
                                     .GetText();
            auto part = std::make_unique<Part>();
            // Opened before its element is added, so a file that cannot be created leaves no entry
            // in the definition. The stored name has no folder, as OpenRead refuses names with
            // separators.
            part->file.Open(name, NFileStream::kWrite | NFileStream::kCreate);
            part->item = m_definition.AddSubItem("File"_ns);
            part->item->SetAttribute("Name"_ns, GetFileName(name));
            m_parts.Append(part.release());
        }
        m_currentPart = next;
        m_positionInPart = 0;
    }
}

int32_t NMultiStream::Read(void* buffer, int32_t count) {
    if (!HasCurrentPart() || count <= 0)
        return 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    for (;;) {
        const int32_t n = m_parts[m_currentPart]->file.Read(bytes + total, count - total);
        m_positionInPart += n;
        total += n;
        // A short read is taken as the end of that part. The last part stays current when it runs
        // out, so IsEnd can ask its file.
        if (total >= count || m_currentPart + 1 >= m_parts.Count())
            return total;
        ++m_currentPart;
        m_positionInPart = 0;
        // An earlier seek or read may have left this file anywhere, so it is rewound before use.
        m_parts[m_currentPart]->file.Seek(0, 0);
    }
}

void NMultiStream::Seek(int64_t offset, int32_t origin) {
    int64_t base = 0;
    if (origin == 1)
        base = GetPosition();
    else if (origin == 2)
        base = GetSize();
    else if (origin != 0)
        throw NException("Invalid seek origin."_ns, 2);
    int64_t target = 0;
    // The sum is checked for overflow and sign before anything is changed, so a refused seek keeps
    // the old position.
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        ThrowSeekError();
    if (m_parts.IsEmpty()) {
        if (target != 0)
            ThrowSeekError();
        m_positionInPart = 0;
        return;
    }
    int32_t index = 0;
    for (;; ++index) {
        if (index >= m_parts.Count())
            ThrowSeekError();
        const int64_t size = m_parts[index]->file.GetSize();
        // With parts of 1000, 1000 and 500 bytes, target 1510 becomes offset 510 in the second
        // part, and 1000 stays at the end of the first. Target 2501 is still 1 after the third
        // part and fails.
        if (target <= size)
            break;
        target -= size;
    }
    // The file is moved first: if that throws, the part index and offset still hold their old
    // values.
    m_parts[index]->file.Seek(target, 0);
    m_currentPart = index;
    m_positionInPart = target;
}

int64_t NMultiStream::GetPosition() {
    int64_t position = m_positionInPart;
    // Adds the real sizes of the earlier parts, not multiples of the part size, since a definition
    // being read may list parts of other lengths.
    for (int32_t i = 0; i < m_currentPart && i < m_parts.Count(); ++i)
        position += m_parts[i]->file.GetSize();
    return position;
}

void NMultiStream::Flush() {
    for (Part* part : m_parts)
        part->file.Flush();
}

bool NMultiStream::IsEnd() {
    if (!HasCurrentPart())
        return true;
    // Even at the end of an earlier part the stream has not ended, because Read would go on to the
    // next one.
    if (m_currentPart + 1 < m_parts.Count())
        return false;
    return m_parts[m_currentPart]->file.IsEnd();
}

int64_t NMultiStream::GetSize() {
    int64_t size = 0;
    for (Part* part : m_parts)
        size += part->file.GetSize();
    return size;
}
