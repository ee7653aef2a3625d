// Include directives: elements that pull other XML files into a document.
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/sort.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/streams/textstream.h"
#include "nlibrary/xml/xmlitem.h"
#include "nlibrary/xml/xmliterator.h"

namespace {

constexpr int32_t kMaxIncludeNesting = 32;

// The includes being expanded on this thread, innermost last; trees belong to
// one thread, so the count needs no lock.
thread_local int32_t includeNesting = 0;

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
                throw NException(
                    NFormat(tr("Included file \"{0}\" lies outside the folder of the including "
                               "document."_ns))
                        .Arg(src)
                        .GetText(),
                    256);
        } else if (!part.IsEmpty() && !(part == "."_ns)) {
            ++depth;
        }
        i = end + 1;
    }
    return src.Mid(start, src.Length() - start);
}

NString ReadUtf8File(const NString& path) {
    NFileStream file(path, NFileStream::kRead);
    NMemoryStream memory;
    char piece[4096];
    for (int32_t n; (n = file.Read(piece, sizeof piece)) > 0;)
        memory.Write(piece, n);
    NSharedBuffer bytes = memory.GetBuffer();
    return NString::FromUtf8(reinterpret_cast<const char*>(bytes.GetData()),
                             static_cast<size_t>(memory.GetSize()));
}

} // namespace

void NXmlItem::LoadWithIncludes(NStream& stream, const NString& baseFolder) {
    LoadFromStream(stream);
    NXmlItemTreeIterator walk;
    walk.Init(this);
    for (NXmlItem* x = this; x; x = walk.Next()) {
        if (!SameName(x->m_name, "INCLUDEXML"_ns))
            continue;
        NString src = x->GetRequiredAttribute("src"_ns);
        NString path = CombinePath(baseFolder, CheckedIncludeName(src));
        NString text = ReadUtf8File(path);

        NXmlItemIterator params;
        params.Init(x, "INCLUDEXMLPARAM"_ns);
        while (NXmlItem* param = params.Next()) {
            NString name = param->GetRequiredAttribute("name"_ns);
            NString value = param->GetRequiredAttribute("value"_ns);
            text.ReplaceAllNoCase("{{"_ns + name + "}}"_ns, value);
            text.ReplaceAllNoCase("{{_"_ns + name + "_}}"_ns, NString::ToLower(value));
        }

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

        x->m_name = included.m_name;
        x->DeleteSubItemsNamed("INCLUDEXMLPARAM"_ns);
        x->m_attributeCache = nullptr;
        for (const NStringPair* pair : included.m_attributes)
            x->m_attributes.Append(new NStringPair{pair->name, pair->value});
        NQuickSort(x->m_attributes, 0, x->m_attributes.Count() - 1,
                   [](NStringPair* const& a, NStringPair* const& b) {
                       return NString::CompareNoCase(a->name, b->name);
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
