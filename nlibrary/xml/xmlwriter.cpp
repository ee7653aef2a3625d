// Writing an NXmlItem tree as XML text: the indented and compact forms and
// the save operations.
#include "nlibrary/core/codec.h"
#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/core/utf8.h"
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

#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int32_t kMaxIndent = 32;
constexpr int32_t kValueLineLength = 60;

[[noreturn]] void ThrowEmptyName() {
    throw NException(tr("XML entity cannot have empty name."_ns), 0);
}

} // namespace

// The characters of a document on their way out, gathered and handed to the
// text writer a few thousand at a time, or encoded as UTF-8 straight into
// 1024-byte blocks for the stream, as the text writer itself would. Either
// way the bytes are those of writing the document piece by piece through the
// text writer: each codec encodes character by character, except that the
// UTF-8 codec drops a surrogate without its partner together with the
// character after it, within one piece. So a surrogate pair is never cut,
// and Break marks where a piece of the document ends.
class NXmlOutput {
public:
    NXmlOutput(NTextWriter& writer, const NXmlEntityCodec& codec)
        : m_writer(&writer), m_codec(codec), m_table(codec.GetTable()) {}
    NXmlOutput(NStream& stream, const NXmlEntityCodec& codec)
        : m_stream(&stream), m_codec(codec), m_table(codec.GetTable()) {}
    NXmlOutput(const NXmlOutput&) = delete;
    NXmlOutput& operator=(const NXmlOutput&) = delete;

    void Put(char16_t c) {
        if (m_stream) {
            if (c < 0x80 && !m_pending) {
                if (m_count == kBlock) {
                    m_count = 0;
                    m_stream->Write(m_bytes, kBlock);
                }
                m_bytes[m_count++] = static_cast<uint8_t>(c);
            } else {
                Encode(&c, 1);
            }
            return;
        }
        if (m_used == kSize)
            HandOver(false);
        m_buffer[m_used++] = c;
    }
    void Put(const char16_t* chars, int32_t n) {
        if (m_stream) {
            Encode(chars, n);
            return;
        }
        while (n > 0) {
            if (m_used == kSize)
                HandOver(false);
            int32_t k = n < kSize - m_used ? n : kSize - m_used;
            std::memcpy(m_buffer + m_used, chars, static_cast<size_t>(k) * 2);
            m_used += k;
            chars += k;
            n -= k;
        }
    }
    void Put(const NString& text) {
        if (const char* bytes = text.LiteralData())
            Put(bytes, text.Length());
        else
            Put(text.WideData(), text.Length());
    }
    // 8-bit characters, widened as CharAt reads them; ASCII goes to the
    // stream's block as it stands.
    void Put(const char* bytes, int32_t n) {
        while (n > 0) {
            if (!m_stream) {
                if (m_used == kSize)
                    HandOver(false);
                const int32_t k = n < kSize - m_used ? n : kSize - m_used;
                for (int32_t j = 0; j < k; ++j)
                    m_buffer[m_used + j] = NString::Widen(bytes[j]);
                m_used += k;
                bytes += k;
                n -= k;
                continue;
            }
            if (m_count == kBlock) {
                m_count = 0;
                m_stream->Write(m_bytes, kBlock);
            }
            int32_t k = n < kBlock - m_count ? n : kBlock - m_count;
            int32_t ascii = 0;
            if (!m_pending) {
                for (uint64_t w; ascii + 8 <= k; ascii += 8) {
                    std::memcpy(&w, bytes + ascii, 8);
                    if ((w & 0x8080808080808080ull) != 0)
                        break;
                }
                while (ascii < k && static_cast<signed char>(bytes[ascii]) >= 0)
                    ++ascii;
            }
            std::memcpy(m_bytes + m_count, bytes, static_cast<size_t>(ascii));
            m_count += ascii;
            if (ascii < k) { // a byte that widens past ASCII, or a surrogate waiting
                const char16_t c = NString::Widen(bytes[ascii]);
                Encode(&c, 1);
                ++ascii;
            }
            bytes += ascii;
            n -= ascii;
        }
    }
    void PutLiteral(const char* text) {
        for (; *text; ++text)
            Put(NString::Widen(*text));
    }
    // At most 33: items below level 32 are indented as level 32.
    void PutTabs(int32_t n) {
        n = n < 0 ? 0 : n > kMaxIndent + 1 ? kMaxIndent + 1 : n;
        for (int32_t i = 0; i < n; ++i)
            Put(u'\t');
    }
    // The text escaped as the codec escapes it.
    template <typename Sink> void Escape(const NString& text, Sink put) const {
        if (!m_table) {
            NString escaped = m_codec.Escape(text);
            for (int32_t i = 0; i < escaped.Length(); ++i) {
                char16_t c = escaped.CharAt(i);
                put(&c, 1);
            }
            return;
        }
        WideRuns(text, [&](const char16_t* chars, int32_t n) { EscapeChars(chars, n, put); });
    }
    // Escape for an 8-bit text, into bytes: false (and out unfinished) when
    // the text is 16-bit, there is no table or an entity needs 16 bits.
    bool EscapeBytes(const NString& text, std::string& out) const {
        const char* bytes = text.LiteralData();
        if (!bytes || !m_table)
            return false;
        return EscapeByteRuns(
            bytes, text.Length(),
            [&](const char* run, int32_t n) { out.append(run, static_cast<size_t>(n)); },
            [&](const NString& entity) {
                if (const char* entityBytes = entity.LiteralData()) {
                    out.append(entityBytes, static_cast<size_t>(entity.Length()));
                    return true;
                }
                for (int32_t k = 0; k < entity.Length(); ++k) {
                    const char16_t e = entity.CharAt(k);
                    if (e >= 0x80)
                        return false;
                    out.push_back(static_cast<char>(e));
                }
                return true;
            });
    }
    // The table's escape of n bytes: the runs that stand as they are go to
    // run, the entity of each escaped byte to entity, which may stop it by
    // answering false (then so does this). A byte from 0x80 up widens past
    // the table and stands as it is.
    template <typename Run, typename Entity>
    bool EscapeByteRuns(const char* bytes, int32_t n, Run run, Entity entity) const {
        int32_t from = 0;
        for (int32_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x80 || !m_table->flags[c])
                continue;
            run(bytes + from, i - from);
            if (!entity(m_table->entities[c]))
                return false;
            from = i + 1;
        }
        run(bytes + from, n - from);
        return true;
    }
    // The table's escape of n characters.
    template <typename Sink> void EscapeChars(const char16_t* chars, int32_t n, Sink& put) const {
        int32_t run = 0;
        for (int32_t i = 0; i < n; ++i) {
            char16_t c = chars[i];
            if (c >= 256 || !m_table->flags[c])
                continue;
            put(chars + run, i - run);
            const NString& entity = m_table->entities[c];
            for (int32_t k = 0; k < entity.Length(); ++k) {
                char16_t e = entity.CharAt(k);
                put(&e, 1);
            }
            run = i + 1;
        }
        put(chars + run, n - run);
    }
    void PutEscaped(const NString& text) {
        if (!m_stream || !m_table) {
            Escape(text, [this](const char16_t* run, int32_t n) { Put(run, n); });
            return;
        }
        // Escaping and encoding in one pass.
        if (const char* bytes = text.LiteralData()) {
            EscapeByteRuns(
                bytes, text.Length(), [this](const char* run, int32_t n) { Put(run, n); },
                [this](const NString& entity) {
                    Put(entity);
                    return true;
                });
            return;
        }
        WideRuns(text, [this](const char16_t* chars, int32_t n) {
            for (int32_t i = 0; i < n; ++i) {
                char16_t c = chars[i];
                if (c < 256 && m_table->flags[c])
                    Put(m_table->entities[c]);
                else
                    Put(c);
            }
        });
    }
    // " name=\"escaped value\"" for every attribute.
    void PutAttributes(const NXmlItem& item) {
        for (int32_t i = 0; i < item.GetAttributeCount(); ++i) {
            const NStringPair& pair = item.GetAttributeAt(i);
            Put(u' ');
            Put(pair.name);
            Put(u'=');
            Put(u'"');
            PutEscaped(pair.value);
            Put(u'"');
        }
    }
    // The end of a piece: a surrogate waiting for its partner is dropped.
    void Break() {
        if (m_stream)
            m_pending = 0;
        else if (m_used > 0 && m_buffer[m_used - 1] >= 0xD800 && m_buffer[m_used - 1] <= 0xDBFF)
            HandOver(true);
    }
    // Everything gathered goes out (before a failure leaves, too).
    void Finish() {
        if (!m_stream) {
            HandOver(true);
            return;
        }
        m_pending = 0;
        if (m_count > 0) {
            int32_t count = m_count;
            m_count = 0;
            m_stream->Write(m_bytes, count);
        }
    }

private:
    static constexpr int32_t kSize = 4096;
    static constexpr int32_t kBlock = NTextWriter::kBufferSize;

    // The text's characters in 16-bit runs: an 8-bit text is widened a
    // piece at a time, each character as CharAt reads it.
    template <typename Run> static void WideRuns(const NString& text, Run run) {
        if (const char16_t* wide = text.WideData()) {
            run(wide, text.Length());
            return;
        }
        constexpr int32_t kPiece = 256;
        const char* bytes = text.LiteralData();
        char16_t piece[kPiece];
        for (int32_t i = 0, n = text.Length(); i < n;) {
            const int32_t k = n - i < kPiece ? n - i : kPiece;
            for (int32_t j = 0; j < k; ++j)
                piece[j] = NString::Widen(bytes[i + j]);
            run(piece, k);
            i += k;
        }
    }

    void PutByte(uint8_t b) {
        if (m_count == kBlock) {
            m_count = 0;
            m_stream->Write(m_bytes, kBlock);
        }
        m_bytes[m_count++] = b;
    }
    // UTF-8 as NUtf8Encode makes it, with runs of ASCII copied in one go.
    void Encode(const char16_t* chars, int32_t n) {
        for (int32_t i = 0; i < n;) {
            if (!m_pending && chars[i] < 0x80) {
                // A run of ASCII, as far as it goes and the block has room.
                if (m_count == kBlock) {
                    m_count = 0;
                    m_stream->Write(m_bytes, kBlock);
                }
                int32_t k = n - i < kBlock - m_count ? n - i : kBlock - m_count;
                uint8_t* out = m_bytes + m_count;
                int32_t j = 0;
                while (j < k && chars[i + j] < 0x80) {
                    out[j] = static_cast<uint8_t>(chars[i + j]);
                    ++j;
                }
                m_count += j;
                i += j;
                continue;
            }
            // Anything else through the library's encoder, the pending
            // surrogate carried from one character to the next.
            unsigned char bytes[4];
            size_t k = NUtf8Encode(chars + i++, 1, bytes, &m_pending);
            for (size_t b = 0; b < k; ++b)
                PutByte(bytes[b]);
        }
    }

    void HandOver(bool all) {
        int32_t n = m_used;
        // The first half of a surrogate pair waits for its second.
        if (!all && n > 0 && m_buffer[n - 1] >= 0xD800 && m_buffer[n - 1] <= 0xDBFF)
            --n;
        if (n == 0 && m_used < kSize)
            return;
        if (n == 0)
            n = m_used; // a buffer full of lone halves: nothing can pair up
        m_chunk.Truncate(0);
        m_chunk.AppendChars(m_buffer, n);
        m_writer->Write(m_chunk);
        std::memmove(m_buffer, m_buffer + n, static_cast<size_t>(m_used - n) * 2);
        m_used -= n;
    }

    NTextWriter* m_writer = nullptr;
    NStream* m_stream = nullptr;
    const NXmlEntityCodec& m_codec;
    const NXmlEntityTable* m_table;
    NString m_chunk;
    char16_t m_buffer[kSize];
    int32_t m_used = 0;
    uint8_t m_bytes[kBlock];
    int32_t m_count = 0;
    uint32_t m_pending = 0;
};

namespace {

// The escaped value in lines: a line ends at the first blank that stands at
// least 60 characters after the line's start; text without such a blank is
// never broken.
// In 16-bit characters or in 8-bit ones (as a literal's are read).
template <typename C>
void WriteValueLines(NXmlOutput& out, const std::basic_string<C>& value, int32_t indent) {
    using Text = std::basic_string<C>;
    int32_t n = static_cast<int32_t>(value.size());
    int32_t p = 0;
    while (p < n) {
        size_t space =
            p + kValueLineLength < n ? value.find(C(' '), p + kValueLineLength) : Text::npos;
        int32_t end = space == Text::npos ? n : static_cast<int32_t>(space);
        out.PutTabs(indent);
        out.Put(value.data() + p, end - p);
        out.Break();
        out.Put(u'\n');
        p = end + 1;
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

} // namespace

void NWriteFileReplacing(const NString& path, const std::function<void(NStream&)>& write) {
    // A settings file kept elsewhere and linked to: the file is replaced, the link stays.
    const NString target = NPlatformSaveTarget(path);
    NString temporary;
    NPlatformFile* handle = NPlatformCreateFileBeside(target, &temporary);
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
        if (!NPlatformReplaceFile(temporary, target))
            ThrowCreateError(path);
    } catch (...) {
        if (handle)
            NPlatformCloseFile(handle);
        NPlatformDeleteFile(temporary);
        throw;
    }
}

void NXmlItem::WriteIndented(NTextWriter& writer, const NXmlEntityCodec& codec,
                             int32_t level) const {
    NXmlOutput out(writer, codec);
    WriteIndentedTo(out, level);
}

void NXmlItem::WriteCompact(NTextWriter& writer, const NXmlEntityCodec& codec,
                            int32_t level) const {
    NXmlOutput out(writer, codec);
    WriteCompactTo(out, level);
}

namespace {

// Writes an item and its subtree with an explicit stack, so that a tree of
// any depth is written without recursion: open(item, level) writes a start
// and tells whether an end is to come, close(item, level) writes the end.
// Levels below the root's stop at maxLevel. Whatever was gathered goes out,
// a failure or not.
template <typename Open, typename Close>
void WriteTree(const NXmlItem& root, int32_t level, int32_t maxLevel, NXmlOutput& out, Open open,
               Close close) {
    struct Frame {
        const NXmlItem* item;
        int32_t level;
        int32_t next;
    };
    NArray<Frame> stack;
    try {
        if (open(root, level)) {
            stack.Append(Frame{&root, level, 0});
            while (!stack.IsEmpty()) {
                Frame& top = stack[stack.Count() - 1];
                if (top.next < top.item->GetSubItemCount()) {
                    const NXmlItem* sub = top.item->GetSubItem(top.next++);
                    int32_t subLevel = top.level + 1 > maxLevel ? maxLevel : top.level + 1;
                    if (open(*sub, subLevel))
                        stack.Append(Frame{sub, subLevel, 0});
                    continue;
                }
                close(*top.item, top.level);
                stack.RemoveAt(stack.Count() - 1);
            }
        }
    } catch (...) {
        out.Finish(); // what was written before the failure stays written
        throw;
    }
    out.Finish();
}

} // namespace

void NXmlItem::WriteIndentedTo(NXmlOutput& out, int32_t level) const {
    std::u16string escaped;
    std::string escapedBytes;
    // Writes the start of an item; true when it has content and an end tag to come.
    auto open = [&](const NXmlItem& item, int32_t itemLevel) {
        if (item.m_name.IsEmpty())
            ThrowEmptyName();
        out.PutTabs(itemLevel);
        out.Put(u'<');
        out.Put(item.m_name);
        out.PutAttributes(item);
        out.Break();
        if (item.m_subItems.IsEmpty() && item.m_value.IsEmpty()) {
            out.PutLiteral("/>\n");
            return false;
        }
        out.PutLiteral(">\n");
        if (!item.m_value.IsEmpty()) {
            escapedBytes.clear();
            if (out.EscapeBytes(item.m_value, escapedBytes)) {
                WriteValueLines(out, escapedBytes, itemLevel + 1);
                return true;
            }
            escaped.clear();
            out.Escape(item.m_value,
                       [&](const char16_t* chars, int32_t n) { escaped.append(chars, n); });
            WriteValueLines(out, escaped, itemLevel + 1);
        }
        return true;
    };
    auto close = [&](const NXmlItem& item, int32_t itemLevel) {
        out.PutTabs(itemLevel);
        out.PutLiteral("</");
        out.Put(item.m_name);
        out.PutLiteral(">\n");
    };
    WriteTree(*this, level, kMaxIndent, out, open, close);
}

void NXmlItem::WriteCompactTo(NXmlOutput& out, int32_t level) const {
    auto open = [&](const NXmlItem& item, int32_t itemLevel) {
        if (item.m_name.IsEmpty())
            ThrowEmptyName();
        out.Put(u'<');
        out.Put(item.m_name);
        out.PutAttributes(item);
        if (item.m_subItems.IsEmpty() && item.m_value.IsEmpty()) {
            out.PutLiteral(itemLevel == 0 || itemLevel == 1 ? "/>\n" : "/>");
            return false;
        }
        out.Put(u'>');
        if (!item.m_value.IsEmpty()) {
            out.PutEscaped(item.m_value);
            out.Break();
        }
        return true;
    };
    auto close = [&](const NXmlItem& item, int32_t itemLevel) {
        out.PutLiteral("</");
        out.Put(item.m_name);
        out.PutLiteral(itemLevel == 0 || itemLevel == 1 ? ">\n" : ">");
    };
    WriteTree(*this, level, INT32_MAX, out, open, close);
}

void NXmlItem::SaveToStream(NStream& stream, bool compact, const NString& codecName) const {
    NString declaration = "<?xml version=\"1.0\" encoding=\""_ns;
    declaration.Append(codecName);
    declaration.Append("\"?>"_ns);
    if (dynamic_cast<NUtf8Codec*>(FindCodec(codecName))) {
        // UTF-8 (no header) encoded here, in the text writer's blocks.
        NXmlEntityCodec codec;
        codec.Build();
        NXmlOutput out(stream, codec);
        try {
            out.Put(declaration);
            out.Break();
            out.Put(u'\n');
            if (compact)
                WriteCompactTo(out, 0);
            else
                WriteIndentedTo(out, 0);
        } catch (...) {
            // As the text writer's destructor: what it holds is written out,
            // and a failure of that write does not hide the first one.
            try {
                out.Finish();
            } catch (const NException& e) {
                DebugOutputException(e.message);
            }
            throw;
        }
        out.Finish();
        return;
    }
    NTextWriter writer(&stream, codecName);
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
    NWriteFileReplacing(path, [&](NStream& file) { SaveToStream(file, compact, codecName); });
}

void NXmlItem::SaveCompressed(NStream& stream, const NString& codecName) const {
    NZlibStream zip(&stream, true, 100);
    SaveToStream(zip, true, codecName);
    zip.Finish();
    zip.Close();
}

void NXmlItem::SaveCompressedToFile(const NString& path, const NString& codecName) const {
    NWriteFileReplacing(path, [&](NStream& file) { SaveCompressed(file, codecName); });
}
