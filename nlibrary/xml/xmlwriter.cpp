// Writing an NXmlItem tree as XML text: the indented and compact forms and
// the save operations.
#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/file.h"
#include "nlibrary/platform/fileio.h"
#include "nlibrary/platform/filesystem.h"
#include "nlibrary/platform/process.h"
#include "nlibrary/platform/replacefile.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/textstream.h"
#include "nlibrary/xml/xmlentity.h"
#include "nlibrary/xml/xmlitem.h"

#include <functional>

namespace {

constexpr int32_t kMaxIndent = 32;
constexpr int32_t kValueLineLength = 60;

const NString& Tabs(int32_t n) {
    static const NString* tabs = [] {
        static NString table[kMaxIndent + 2];
        for (int32_t i = 0; i < kMaxIndent + 2; ++i) {
            table[i].AppendRepeated(u'\t', i);
        }
        return table;
    }();
    return tabs[n < 0 ? 0 : n > kMaxIndent + 1 ? kMaxIndent + 1 : n];
}

[[noreturn]] void ThrowEmptyName() {
    throw NException(tr("XML entity cannot have empty name."_ns), 0);
}

// "<name" and every attribute as ` name="escaped value"`.
NString StartTag(const NXmlItem& item, const NXmlEntityCodec& codec) {
    NString tag = "<"_ns;
    tag.Append(item.GetName());
    for (int32_t i = 0; i < item.GetAttributeCount(); ++i) {
        const NStringPair& pair = item.GetAttributeAt(i);
        tag.Append(" "_ns);
        tag.Append(pair.name);
        tag.Append("=\""_ns);
        tag.Append(codec.Escape(pair.value));
        tag.Append("\""_ns);
    }
    return tag;
}

bool IsEmptyItem(const NXmlItem& item) {
    return item.GetSubItemCount() == 0 && item.GetValue().IsEmpty();
}

NString EndTag(const NXmlItem& item) {
    NString tag = "</"_ns;
    tag.Append(item.GetName());
    tag.Append(">"_ns);
    return tag;
}

// The escaped value in lines: a line ends at the first blank that stands at
// least 60 characters after the line's start; text without such a blank is
// never broken.
void WriteValueLines(NTextWriter& writer, const NString& value, const NString& indent) {
    int32_t n = value.Length();
    int32_t p = 0;
    while (p < n) {
        int32_t space = value.Find(u' ', p + kValueLineLength);
        NString line = indent;
        if (space < 0) {
            line.Append(value.Mid(p, n - p));
            writer.WriteLine(line);
            return;
        }
        line.Append(value.Mid(p, space - p));
        writer.WriteLine(line);
        p = space + 1;
    }
}

[[noreturn]] void ThrowCreateError(const NString& path) {
    NString reason = NPlatformGetLastError() >= 1 ? GetLastErrorText() : NString("Unknown error");
    throw NException(NFormat(tr("File \"{0}\" could not be created. Make sure there is no "
                                "write-protected file already existing.\nError: \"{1}\"."_ns))
                         .Arg(path)
                         .Arg(reason)
                         .GetText(),
                     257);
}

// Writes a new file beside the path, puts it on disk and renames it over the
// path; on any failure the new file is removed and the old one stays.
void SaveReplacing(const NString& path, const std::function<void(NStream&)>& write) {
    NString temporary;
    NPlatformFile* handle = NPlatformCreateFileBeside(path, &temporary);
    if (!handle)
        ThrowCreateError(path);
    // The exclusive handle stays open to the end: the data written through the
    // stream is synchronised through it.
    try {
        NFileStream file(temporary, NFileStream::kWrite);
        write(file);
        file.Close();
        if (!NPlatformSyncFile(handle))
            throw NException(
                NFormat(tr("Error writing to file \"{0}\". Probably the disk is full."_ns))
                    .Arg(path)
                    .GetText(),
                256);
        NPlatformCloseFile(handle);
        handle = nullptr;
        if (!NPlatformReplaceFile(temporary, path))
            ThrowCreateError(path);
    } catch (...) {
        if (handle)
            NPlatformCloseFile(handle);
        NPlatformDeleteFile(temporary);
        throw;
    }
}

} // namespace

void NXmlItem::WriteIndented(NTextWriter& writer, const NXmlEntityCodec& codec,
                             int32_t level) const {
    // An explicit stack, so that a tree of any depth is written without recursion.
    struct Frame {
        const NXmlItem* item;
        int32_t level;
        int32_t next;
    };
    NArray<Frame> stack;
    // Writes the start of an item; true when it has content and an end tag to come.
    auto open = [&](const NXmlItem& item, int32_t itemLevel) {
        if (item.m_name.IsEmpty())
            ThrowEmptyName();
        NString line = Tabs(itemLevel);
        line.Append(StartTag(item, codec));
        writer.Write(line);
        if (IsEmptyItem(item)) {
            writer.WriteLine("/>"_ns);
            return false;
        }
        writer.WriteLine(">"_ns);
        if (!item.m_value.IsEmpty())
            WriteValueLines(writer, codec.Escape(item.m_value), Tabs(itemLevel + 1));
        return true;
    };
    if (!open(*this, level))
        return;
    stack.Append(Frame{this, level, 0});
    while (!stack.IsEmpty()) {
        Frame& top = stack[stack.Count() - 1];
        if (top.next < top.item->GetSubItemCount()) {
            const NXmlItem* sub = top.item->m_subItems[top.next++];
            int32_t subLevel = top.level + 1 > kMaxIndent ? kMaxIndent : top.level + 1;
            if (open(*sub, subLevel))
                stack.Append(Frame{sub, subLevel, 0});
            continue;
        }
        NString line = Tabs(top.level);
        line.Append(EndTag(*top.item));
        writer.WriteLine(line);
        stack.RemoveAt(stack.Count() - 1);
    }
}

void NXmlItem::WriteCompact(NTextWriter& writer, const NXmlEntityCodec& codec,
                            int32_t level) const {
    struct Frame {
        const NXmlItem* item;
        int32_t level;
        int32_t next;
    };
    NArray<Frame> stack;
    auto open = [&](const NXmlItem& item, int32_t itemLevel) {
        if (item.m_name.IsEmpty())
            ThrowEmptyName();
        NString text = StartTag(item, codec);
        if (IsEmptyItem(item)) {
            text.Append("/>"_ns);
            if (itemLevel == 0 || itemLevel == 1)
                writer.WriteLine(text);
            else
                writer.Write(text);
            return false;
        }
        text.Append(">"_ns);
        if (!item.m_value.IsEmpty())
            text.Append(codec.Escape(item.m_value));
        writer.Write(text);
        return true;
    };
    if (!open(*this, level))
        return;
    stack.Append(Frame{this, level, 0});
    while (!stack.IsEmpty()) {
        Frame& top = stack[stack.Count() - 1];
        if (top.next < top.item->GetSubItemCount()) {
            const NXmlItem* sub = top.item->m_subItems[top.next++];
            int32_t subLevel = top.level + 1;
            if (open(*sub, subLevel))
                stack.Append(Frame{sub, subLevel, 0});
            continue;
        }
        if (top.level == 0 || top.level == 1)
            writer.WriteLine(EndTag(*top.item));
        else
            writer.Write(EndTag(*top.item));
        stack.RemoveAt(stack.Count() - 1);
    }
}

void NXmlItem::SaveToStream(NStream& stream, bool compact, const NString& codecName) const {
    NTextWriter writer(&stream, codecName);
    NString declaration = "<?xml version=\"1.0\" encoding=\""_ns;
    declaration.Append(codecName);
    declaration.Append("\"?>"_ns);
    writer.WriteLine(declaration);
    NXmlEntityCodec codec;
    codec.Build();
    if (compact)
        WriteCompact(writer, codec, 0);
    else
        WriteIndented(writer, codec, 0);
    // On the way out of a failure the writer's destructor writes what it holds.
    writer.Flush();
}

void NXmlItem::SaveToFile(const NString& path, bool compact, const NString& codecName) const {
    SaveReplacing(path, [&](NStream& file) { SaveToStream(file, compact, codecName); });
}

void NXmlItem::SaveCompressed(NStream& stream, const NString& codecName) const {
    NZlibStream zip(&stream, true, 100);
    SaveToStream(zip, true, codecName);
    zip.Finish();
    zip.Close();
}

void NXmlItem::SaveCompressedToFile(const NString& path, const NString& codecName) const {
    SaveReplacing(path, [&](NStream& file) { SaveCompressed(file, codecName); });
}
