// Include directives: elements that pull other XML files into a document.
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/sort.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/resolvepath.h"
#include "nlibrary/streams/datafilestream.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/streams/textstream.h"
#include "nlibrary/xml/xmlitem.h"
#include "nlibrary/xml/xmliterator.h"

namespace {

constexpr int32_t kMaxIncludeNesting = 32;
// The most bytes that the included files of one document may add up to, so
// that files including each other several times cannot multiply without end.
constexpr int64_t kMaxIncludedBytes = 16 << 20;

// The includes being expanded on this thread, innermost last, and the bytes
// they have read; trees belong to one thread, so neither needs a lock.
thread_local int32_t includeNesting = 0;
thread_local int64_t includedBytes = 0;

struct NestingScope {
    explicit NestingScope(const NString& path) {
        if (includeNesting >= kMaxIncludeNesting)
            throw NException(
                NFormat(tr("Included files are nested more than {0} levels deep ({1})."_ns))
                    .Arg(static_cast<int64_t>(kMaxIncludeNesting))
                    .Arg(path)
                    .GetText(),
                256);
        ++includeNesting;
    }
    ~NestingScope() { --includeNesting; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
};

bool SameName(const NString& a, const NString& b) {
    return NString::CompareNoCase(a, b) == 0;
}

[[noreturn]] void ThrowOutside(const NString& src) {
    throw NException(
        NFormat(tr("Included file \"{0}\" lies outside the folder of the including document."_ns))
            .Arg(src)
            .GetText(),
        256);
}

// The document names the file, so the name may only reach files at or below
// the including document's folder: leading separators are dropped (the name
// is relative to that folder, as CombinePath takes it) and ".." may not climb
// above it. Both "/" and "\" count as separators here.
NString CheckedIncludeName(const NString& src) {
    int32_t start = 0;
    while (start < src.Length() && (src[start] == u'/' || src[start] == u'\\'))
        ++start;
    int32_t depth = 0;
    for (int32_t i = start; i <= src.Length();) {
        int32_t end = i;
        while (end < src.Length() && src[end] != u'/' && src[end] != u'\\')
            ++end;
        NString part = src.Mid(i, end - i);
        if (part == ".."_ns) {
            if (--depth < 0)
                ThrowOutside(src);
        } else if (!part.IsEmpty() && !(part == "."_ns)) {
            ++depth;
        }
        i = end + 1;
    }
    return src.Mid(start, src.Length() - start);
}

// The file that the include names, once links are followed: it must still
// lie below the including document's folder (as resolved too), so that a
// link placed there cannot lead elsewhere. A name that resolves to nothing
// is left as it stands, for the open to report.
NString ConfinedPath(const NString& baseFolder, const NString& path, const NString& src) {
    NString resolved = NPlatformResolvePath(path);
    if (resolved.IsEmpty())
        return path;
    NString folder = NPlatformResolvePath(baseFolder.IsEmpty() ? "."_ns : baseFolder);
    if (folder.IsEmpty())
        ThrowOutside(src);
    if (folder.CharAt(folder.Length() - 1) != u'/')
        folder.Append("/"_ns);
    if (resolved.Length() <= folder.Length() ||
        NString::Compare(resolved, 0, folder, 0, folder.Length()) != 0)
        ThrowOutside(src);
    return resolved;
}

// The file's bytes as UTF-8 text, counted against the document's budget;
// reading stops as soon as the budget is spent. The name comes from the
// document, so only a regular file is read: a FIFO or a device there is
// refused at once instead of waiting or reading for ever.
NString ReadUtf8File(const NString& path) {
    NDataFileStream file(path);
    NMemoryStream memory;
    char piece[4096];
    for (int32_t n; (n = file.Read(piece, sizeof piece)) > 0;) {
        includedBytes += n;
        if (includedBytes > kMaxIncludedBytes)
            throw NException(
                NFormat(tr("Included files add more than {0} bytes to the document ({1})."_ns))
                    .Arg(kMaxIncludedBytes)
                    .Arg(path)
                    .GetText(),
                256);
        memory.Write(piece, n);
    }
    NSharedBuffer bytes = memory.GetBuffer();
    return NString::FromUtf8(reinterpret_cast<const char*>(bytes.GetData()),
                             static_cast<size_t>(memory.GetSize()));
}

// A placeholder ("{{name}}" or "{{_name_}}", lowered) and its replacement.
struct Placeholder {
    NString pattern;
    NString value;
};

char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// The text with every placeholder replaced in one pass over it: at each
// place the first placeholder that matches (A-Z and a-z alike) wins, and the
// scan goes on after it, so a value is inserted once and never searched again.
NString Substitute(const NString& text, const NArray<Placeholder>& placeholders) {
    if (placeholders.IsEmpty())
        return text;
    int32_t n = text.Length();
    NString out;
    int32_t copied = 0;
    for (int32_t at = text.Find(u'{'); at >= 0 && at < n; at = text.Find(u'{', at)) {
        const Placeholder* match = nullptr;
        for (const Placeholder& p : placeholders) {
            int32_t k = p.pattern.Length();
            if (k > n - at)
                continue;
            int32_t j = 0;
            while (j < k && LowerAscii(text.CharAt(at + j)) == p.pattern.CharAt(j))
                ++j;
            if (j == k) {
                match = &p;
                break;
            }
        }
        if (!match) {
            ++at;
            continue;
        }
        out.Append(text.Mid(copied, at - copied));
        out.Append(match->value);
        at += match->pattern.Length();
        copied = at;
    }
    if (copied == 0)
        return text;
    out.Append(text.Mid(copied, n - copied));
    return out;
}

} // namespace

void NXmlItem::LoadWithIncludes(NStream& stream, const NString& baseFolder) {
    if (includeNesting == 0)
        includedBytes = 0; // a new document: a budget of its own
    LoadFromStream(stream);
    NXmlItemTreeIterator walk;
    walk.Init(this);
    for (NXmlItem* x = this; x; x = walk.Next()) {
        if (!SameName(x->m_name, "INCLUDEXML"_ns))
            continue;
        NString src = x->GetRequiredAttribute("src"_ns);
        NString path = CombinePath(baseFolder, CheckedIncludeName(src));
        NString text = ReadUtf8File(ConfinedPath(baseFolder, path, src));

        NArray<Placeholder> placeholders;
        NXmlItemIterator params;
        params.Init(x, "INCLUDEXMLPARAM"_ns);
        while (NXmlItem* param = params.Next()) {
            NString name = param->GetRequiredAttribute("name"_ns);
            NString value = param->GetRequiredAttribute("value"_ns);
            placeholders.Append(Placeholder{NString::ToLower("{{"_ns + name + "}}"_ns), value});
            placeholders.Append(
                Placeholder{NString::ToLower("{{_"_ns + name + "_}}"_ns), NString::ToLower(value)});
        }
        text = Substitute(text, placeholders);

        NMemoryStream source;
        {
            NTextWriter writer(&source, "utf-8"_ns);
            writer.Write(text);
            writer.Flush();
        }
        source.Seek(0, 0);
        NXmlItem included;
        {
            NestingScope scope(path);
            included.LoadWithIncludes(source, GetFolderPath(path));
        }
        // An include must bring an element to stand in the directive's place.
        if (included.m_name.IsEmpty())
            throw NException(tr("The XML does not contain any elements."_ns), 0);

        x->m_name = included.m_name;
        x->DeleteSubItemsNamed("INCLUDEXMLPARAM"_ns);
        x->m_attributeCache = nullptr;
        for (const NStringPair& pair : included.m_attributes)
            x->m_attributes.Append(pair);
        NQuickSort(x->m_attributes, 0, x->m_attributes.Count() - 1,
                   [](const NStringPair& a, const NStringPair& b) {
                       return NString::CompareNoCase(a.name, b.name);
                   });
        NArray<NXmlItem*, NKeep> ownSubItems;
        for (NXmlItem* item : x->m_subItems)
            ownSubItems.Append(item);
        x->m_subItems.Clear(true, true);
        try {
            x->CopySubItems(included, x->m_parent, x->m_depth);
        } catch (...) {
            for (NXmlItem* item : ownSubItems)
                x->m_subItems.Append(item);
            x->RelinkSubItems();
            throw;
        }
        for (NXmlItem* item : ownSubItems)
            x->m_subItems.Append(item);
        x->RelinkSubItems();
    }
}

void NXmlItem::LoadWithIncludesFromFile(const NString& path) {
    NFileStream file(path, NFileStream::kRead);
    LoadWithIncludes(file, GetFolderPath(path));
}
