/*
 * Converts translations between an XML tree and a compact binary form, and fills an
 * NTranslationTable from either. CompileBinary writes a directory of languages, one pool of
 * originals and infos shared by all of them, and a block of translations per language in the order
 * of the pool. LoadBinary depends on that equal order, as it reads pool and block in step. Both
 * loaders take the language from m_languageIndex, which must be set before they run.
 */
#include "nlibrary/app/translationfile.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/languages.h"
#include "nlibrary/streams/memorystream.h"

#include <algorithm>
#include <climits>

namespace {

// Assembles the value byte by byte, so the result does not depend on the machine's byte order: 01
// 02 00 00 gives 513. The top byte is cast before the shift because 128 or more would reach the
// sign bit of an int.
uint32_t ReadU32(NStream& stream) {
    uint8_t b[4];
    stream.ReadExactly(b, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void WriteU32(NStream& stream, uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    stream.Write(b, 4);
}

// A block of the file read into memory. The size comes from the file, so
// the memory grows only with bytes that really arrive: a size beyond the end
// of the data costs no more than the data and ends in the read error.
void ReadBlock(NStream& stream, uint32_t size, NMemoryStream& block) {
    constexpr uint32_t kPiece = 65536;
    uint8_t piece[kPiece];
    if (size > 0x7FFFFFFFu)
        NStream::ThrowReadError();
    uint32_t left = size;
    while (left > 0) {
        // A size of 100000 is read as pieces of 65536 and 34464 bytes.
        int32_t n = static_cast<int32_t>(std::min(left, kPiece));
        stream.ReadExactly(piece, n);
        block.Write(piece, n);
        left -= static_cast<uint32_t>(n);
    }
    // Writing left the position at the end; the caller reads from the first byte.
    block.Seek(0, 0);
}

// The bytes after the position, or the most a skip may cover when the
// stream cannot tell its size.
int64_t RemainingBytes(NStream& stream) {
    try {
        // A position beyond the end counts as nothing left, not as a negative number.
        int64_t left = stream.GetSize() - stream.GetPosition();
        return left > 0 ? left : 0;
    } catch (const NException& e) {
        // Code 1 is taken to mean that the stream has no size to tell; other errors go on to the
        // caller.
        if (e.code != 1)
            throw;
        return INT64_MAX;
    }
}

// One entry of the binary directory: the two letters of a language code and the byte size of that
// language's block.
struct DirectoryRecord {
    uint8_t first = 0;
    uint8_t second = 0;
    uint32_t size = 0;
};

DirectoryRecord ReadRecord(NStream& stream) {
    // The record is six packed bytes in the file, so it is decoded from a buffer and not read
    // straight into the struct, which may have padding.
    uint8_t b[6];
    stream.ReadExactly(b, 6);
    DirectoryRecord record;
    record.first = b[0];
    record.second = b[1];
    record.size = b[2] | b[3] << 8 | b[4] << 16 | static_cast<uint32_t>(b[5]) << 24;
    return record;
}

// The index of a two-letter code known to the language table, or 0. Codes
// compare ignoring case, as the loader of a definition compares them.
int32_t UsableLanguage(const NString& code) {
    if (code.Length() != 2)
        return 0;
    return NLanguageTable::FindLanguageByCode(NString::ToLower(code));
}

// The code of the table's language; an index outside the language table has none.
NString TableLanguageCode(int32_t index) {
    if (index < 0 || index >= NLanguageTable::kLanguageCount)
        throw NException(NFormat(tr("Invalid language index {0}."_ns)).Arg(index).GetText(), 2);
    return NLanguageTable::GetLanguageCode(index);
}

void CollectLanguages(const NXmlItem& root, NArray<NXmlItem*, NKeep>& languages) {
    root.GetRequiredSubItem("languages"_ns)->CollectSubItems("language"_ns, languages);
}

void CollectItems(const NXmlItem& root, NArray<NXmlItem*, NKeep>& items) {
    root.GetRequiredSubItem("items"_ns)->CollectSubItems("item"_ns, items);
}

} // namespace

// Reads no further than the directory. An unknown code is appended as the index 0, so list
// positions match directory positions. The count is not checked beforehand, but each record must
// really arrive, so an inflated count ends in the read error.
void NTranslationTable::ReadLanguagesBinary(NStream& stream, NArray<int32_t>& languages) {
    ReadU32(stream);
    uint32_t n = ReadU32(stream);
    for (uint32_t i = 0; i < n; ++i) {
        DirectoryRecord record = ReadRecord(stream);
        languages.Append(NLanguageTable::FindLanguageByCodeValue(
            static_cast<uint16_t>(record.first << 8 | record.second)));
    }
}

void NTranslationTable::ReadLanguagesXml(const NXmlItem& root, NArray<int32_t>& languages) {
    NArray<NXmlItem*, NKeep> items;
    CollectLanguages(root, items);
    for (NXmlItem* language : items) {
        int32_t index = UsableLanguage(language->GetRequiredAttribute("code"_ns));
        // Unknown codes are left out here, whereas the binary reader lists them as 0.
        if (index > 0)
            languages.Append(index);
    }
}

// Adds one language's entries to the table and does not clear it first.
void NTranslationTable::LoadBinary(NStream& stream) {
    NString code = TableLanguageCode(m_languageIndex);
    auto first = static_cast<uint8_t>(code[0]);
    auto second = static_cast<uint8_t>(code[1]);
    ReadU32(stream);
    uint32_t n = ReadU32(stream);
    // 64 bits wide, because the sizes of several blocks can add up to more than 32 bits hold.
    uint64_t offset = 0;
    uint32_t blockSize = 0;
    bool found = false;
    for (uint32_t i = 0; i < n; ++i) {
        DirectoryRecord record = ReadRecord(stream);
        // The remaining records are still read, since the pool follows the whole directory. Only
        // blocks before the match count towards the offset: with de at 21 bytes and fr at 10,
        // loading fr skips 21.
        if (found)
            continue;
        if (record.first == first && record.second == second) {
            found = true;
            blockSize = record.size;
        } else {
            offset += record.size;
        }
    }
    // A language that is missing from the file is no error; the table just gets no entries.
    if (!found || blockSize == 0)
        return;
    uint32_t m = ReadU32(stream);
    uint32_t poolSize = ReadU32(stream);
    NMemoryStream pool;
    ReadBlock(stream, poolSize, pool);
    // Every item takes at least two counts in the pool and one in the block.
    if (m > poolSize / 4 || m > blockSize / 2)
        NStream::ThrowReadError();
    // A memory stream seeks by the low 32 bits only: a skip beyond the data
    // must fail, not wrap round to other bytes.
    if (offset > static_cast<uint64_t>(RemainingBytes(stream)))
        NStream::ThrowReadError();
    stream.Seek(static_cast<int64_t>(offset), 1);
    NMemoryStream block;
    ReadBlock(stream, blockSize, block);
    for (uint32_t i = 0; i < m; ++i) {
        NString original, info, translation;
        original.ReadFrom(pool);
        info.ReadFrom(pool);
        translation.ReadFrom(block);
        // All three strings are read before this test, even for an item without a translation, to
        // keep pool and block at the same item.
        if (!translation.IsEmpty())
            Add(new NTranslationEntry(original, info, translation));
    }
}

void NTranslationTable::LoadXml(const NXmlItem& root) {
    NString code = TableLanguageCode(m_languageIndex);
    NArray<NXmlItem*, NKeep> languages;
    CollectLanguages(root, languages);
    bool listed = false;
    for (NXmlItem* language : languages)
        if (NString::CompareNoCase(language->GetRequiredAttribute("code"_ns), code) == 0) {
            listed = true;
            break;
        }
    if (!listed)
        return;
    NArray<NXmlItem*, NKeep> items;
    CollectItems(root, items);
    for (NXmlItem* item : items) {
        // Once the language is listed, each item needs its attribute, even if empty. A missing one
        // throws, and entries added before it stay in the table.
        NString translation = item->GetRequiredAttribute(code);
        if (translation.IsEmpty())
            continue;
        Add(new NTranslationEntry(item->GetRequiredAttribute("original"_ns),
                                  item->GetAttributeOr("info"_ns, NString()), translation));
    }
}

// Takes the languages from the first definition only, but the items from all of them. Blocks and
// pool are built in memory first because the directory holds the block sizes; a missing element or
// code therefore throws before any output is written.
void NTranslationTable::CompileBinary(const NArray<NXmlItem*, NKeep>& roots, NStream& output) {
    if (roots.IsEmpty())
        throw NException(tr("No translation definition to compile."_ns), 2);
    NArray<NArray<NXmlItem*, NKeep>> rootItems;
    for (NXmlItem* root : roots) {
        NArray<NXmlItem*, NKeep> items;
        CollectItems(*root, items);
        rootItems.Append(std::move(items));
    }

    NArray<NString> codes;
    NArray<NXmlItem*, NKeep> languages;
    CollectLanguages(*roots[0], languages);
    for (NXmlItem* language : languages) {
        NString code = language->GetRequiredAttribute("code"_ns);
        if (UsableLanguage(code) <= 0)
            continue;
        // Attribute names ignore case; the file holds the table's own code,
        // which its loader compares exactly.
        code = NString::ToLower(code);
        // A language stays only if some item in some definition has a non-empty text for it.
        bool used = false;
        for (const auto& items : rootItems) {
            for (NXmlItem* item : items)
                if (!item->GetAttributeOr(code, NString()).IsEmpty()) {
                    used = true;
                    break;
                }
            if (used)
                break;
        }
        if (used)
            codes.Append(code);
    }

    // Parallel to codes: block i holds the translations for codes[i].
    NArray<NMemoryStream*, NOwn> blocks;
    for (int32_t i = 0; i < codes.Count(); ++i)
        blocks.Append(new NMemoryStream);
    NMemoryStream pool;
    uint32_t m = 0;
    for (const auto& items : rootItems)
        for (NXmlItem* item : items) {
            // An attribute of a kept language is enough here, even an empty one. An item without
            // any is dropped from the pool and from every block alike.
            bool included = false;
            for (const NString& code : codes)
                if (item->HasAttribute(code)) {
                    included = true;
                    break;
                }
            if (!included)
                continue;
            ++m;
            item->GetRequiredAttribute("original"_ns).WriteTo(pool);
            item->GetAttributeOr("info"_ns, NString()).WriteTo(pool);
            // Writes an empty string where a translation is missing, so that the nth string of
            // every block belongs to the nth pool item.
            for (int32_t i = 0; i < codes.Count(); ++i)
                item->GetAttributeOr(codes[i], NString()).WriteTo(*blocks[i]);
        }

    WriteU32(output, 0);
    WriteU32(output, static_cast<uint32_t>(codes.Count()));
    for (int32_t i = 0; i < codes.Count(); ++i) {
        uint8_t letters[2] = {static_cast<uint8_t>(codes[i][0]), static_cast<uint8_t>(codes[i][1])};
        output.Write(letters, 2);
        WriteU32(output, static_cast<uint32_t>(blocks[i]->GetSize()));
    }
    WriteU32(output, m);
    WriteU32(output, static_cast<uint32_t>(pool.GetSize()));
    // Back to the start, since the writes above left the position at the end and the copy has to
    // cover the whole pool.
    pool.Seek(0, 0);
    pool.CopyTo(output);
    for (NMemoryStream* block : blocks) {
        block->Seek(0, 0);
        block->CopyTo(output);
    }
}
