/*
 * Keeps a catalogue of the item files in one folder, each an XML document that carries its own
 * category state and author details. LoadCache lists the folder, takes entries from cache.dat
 * where name and time still agree, and opens the remaining files. Entries stay sorted by
 * NString::Compare, which the binary search in FindEntry needs. Masks are matched by position:
 * mask i belongs to category i, and bit j to that category's key j, so categories and keys must be
 * in place before masks are loaded or saved. Saving an item also rewrites the cache, while
 * favourites have a file of their own.
 */
#include "nlibrary/app/catalogue.h"

#include "nlibrary/streams/datafilestream.h"

#include "nlibrary/core/charfilter.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/sort.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/cryptostream.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/system/file.h"
#include "nlibrary/xml/xmlarchive.h"
#include "nlibrary/xml/xmlitem.h"

#include <exception>
#include <memory>
#include <vector>

namespace {

const NString kCodec = "utf-8"_ns;

// Entries are ordered case-sensitively with accents folded.
int32_t CompareEntries(NItemCacheEntry* const& a, NItemCacheEntry* const& b) {
    // FindEntry and AddItem must compare in the same way, or the binary search would miss entries.
    return NString::Compare(a->name, b->name);
}

void DropSystemException(const char* operation, const std::exception& e) {
    // Reports are built and dropped: these operations report nothing.
    (void)NFormat("SYSTEM EXCEPTION! {0}"_ns).Arg(NString::FromUtf8(operation)).GetText();
    (void)e;
}

int64_t ReadInt64(const NString& text) {
    return NString::ToInt(text, 10);
}

} // namespace

// Builds the name under which a category's state is stored in item documents: "Sound FX" becomes
// "SoundFX". Categories need names that still differ after this, since equal results share one
// element.
NString NItemCategory::GetElementName() const {
    NString text;
    for (int32_t i = 0; i < name.Length(); ++i) {
        const char16_t ch = name[i];
        if (ch > 32)
            text.AppendChars(&ch, 1);
    }
    text.FilterChars(NAlphanumericCharFilter::Instance());
    return text;
}

// The first field that differs decides, in the order author, www, email, info; case is ignored
// throughout.
int32_t NItemInfo::Compare(const NItemInfo& a, const NItemInfo& b) {
    if (int32_t r = NString::CompareNoCase(a.author, b.author))
        return r;
    if (int32_t r = NString::CompareNoCase(a.www, b.www))
        return r;
    if (int32_t r = NString::CompareNoCase(a.email, b.email))
        return r;
    return NString::CompareNoCase(a.info, b.info);
}

// One table of fields serves both directions, so saving and loading cannot drift apart in their
// attribute names.
void NItemInfo::Serialize(NXmlArchive& archive) {
    struct Field {
        NString name;
        NString* value;
    };
    const Field fields[] = {
        {"Author"_ns, &author}, {"WWW"_ns, &www}, {"EMail"_ns, &email}, {"Info"_ns, &info}};
    for (const Field& field : fields) {
        // When loading, a missing attribute leaves the field as it was. GetCachedAttribute takes
        // no name, so it must directly follow the HasAttribute call for the same field.
        if (archive.saving)
            archive.item->SetAttribute(field.name, *field.value);
        else if (archive.item->HasAttribute(field.name))
            *field.value = archive.GetCachedAttribute();
    }
}

NItemCategory* NItemCatalog::AddCategory(const NString& name, uint8_t flag, int32_t filterMode) {
    // Entries hold exactly 16 masks; a further category would have none.
    if (categories.Count() >= kMaxCategories)
        throw NException(NFormat(tr("Too many categories."_ns)).GetText(), 2);
    auto category = std::make_unique<NItemCategory>();
    category->name = name;
    category->flag = flag;
    category->filterMode = filterMode;
    // The pointer is released only after Append has succeeded, so a throw there still frees the
    // category. Its position in the list is also its mask index in each entry.
    categories.Append(category.get());
    return category.release();
}

NString NItemCatalog::GetCachePath() const {
    return CombinePath(folder, "cache.dat"_ns);
}

NString NItemCatalog::GetFavouritesPath() const {
    return CombinePath(folder, "Favourites.xml"_ns);
}

NString NItemCatalog::GetItemPath(const NString& name) const {
    return CombinePath(folder, name);
}

void NItemCatalog::SaveCategoryState(const uint64_t* masks, NXmlItem& document) {
    NXmlItem* state = document.GetOrAddSubItem("CategoryState"_ns);
    // Only set bits are written below, so keys saved earlier must go first or they would still
    // count as set.
    state->ClearContent();
    for (int32_t i = 0; i < categories.Count(); ++i) {
        const NItemCategory& category = *categories[i];
        NXmlItem* element = state->GetOrAddSubItem(category.GetElementName());
        // A mask has 64 bits, and shifting by 64 or more is undefined, so keys past the 64th are
        // not stored. With keys A, B, C and mask 5, A and C are written.
        for (int32_t j = 0; j < category.keys.Count() && j < 64; ++j)
            if (masks[i] & (uint64_t(1) << j))
                element->SetAttribute(category.keys[j], "1"_ns);
    }
}

// Only the presence of a key's attribute counts, not its value. A missing element is added empty
// to the document and gives mask 0.
void NItemCatalog::LoadCategoryState(uint64_t* masks, NXmlItem& document) {
    NXmlItem* state = document.GetOrAddSubItem("CategoryState"_ns);
    for (int32_t i = 0; i < categories.Count(); ++i) {
        const NItemCategory& category = *categories[i];
        NXmlItem* element = state->GetOrAddSubItem(category.GetElementName());
        uint64_t mask = 0;
        for (int32_t j = 0; j < category.keys.Count() && j < 64; ++j)
            if (element->HasAttribute(category.keys[j]))
                mask |= uint64_t(1) << j;
        masks[i] = mask;
    }
}

void NItemCatalog::SaveInfo(NItemInfo& info, NXmlItem& document) {
    NXmlArchive archive;
    archive.saving = true;
    archive.item = document.GetOrAddSubItem("CategoryItemInfo"_ns);
    info.Serialize(archive);
}

void NItemCatalog::LoadInfo(NItemInfo& info, NXmlItem& document) {
    NXmlArchive archive;
    archive.saving = false;
    // If the element is missing, an empty one is added and info keeps the values it came with.
    archive.item = document.GetOrAddSubItem("CategoryItemInfo"_ns);
    info.Serialize(archive);
}

// Tries the enciphered form first; a wrong key or a plain file is noticed only because inflating
// or parsing then throws.
void NItemCatalog::LoadItemDocument(const NString& name, NXmlItem& document) {
    NDataFileStream file(GetItemPath(name));
    try {
        NBlowfishStream cipher(&file, false);
        cipher.SetKeyText(key);
        NZlibStream zip(&cipher, false, 100);
        document.LoadFromStream(zip);
        return;
    } catch (const NException&) {
        // A plain file or another key: read it again as it stands.
    }
    // The failed attempt has already moved the file position. An exception from the second attempt
    // goes to the caller; LoadCache then skips the file.
    file.Seek(0, 0);
    document.LoadCompressed(file);
}

// Writes the entry's masks into the document, then the document to its file, then the cache. A
// failed item write throws before the cache is touched.
void NItemCatalog::SaveItem(NItemCacheEntry& entry, NXmlItem& document) {
    SaveCategoryState(entry.data.masks, document);
    NString path = GetItemPath(entry.name);
    if (key.IsEmpty()) {
        document.SaveToFile(path, false, kCodec);
    } else {
        // Enciphered in memory first, then written beside the item file and
        // renamed over it, so that a failure while encoding or writing leaves
        // the old file as it was.
        NMemoryStream bytes;
        NBlowfishStream cipher(&bytes, false);
        cipher.SetKeyText(key);
        document.SaveCompressed(cipher, kCodec);
        // Must come before the size is taken, so that bytes the cipher still holds for its last
        // block are counted.
        cipher.Finish();
        const int32_t size = static_cast<int32_t>(bytes.GetSize());
        // GetDataAtPosition starts at the current position, so the stream has to be rewound before
        // the bytes are handed over.
        bytes.Seek(0, 0);
        NWriteFileReplacing(path,
                            [&](NStream& file) { file.Write(bytes.GetDataAtPosition(), size); });
    }
    SaveCache();
}

// Returns null when the name is absent, including for an empty list. The entry still belongs to
// the list, so callers must not delete it.
NItemCacheEntry* NItemCatalog::FindEntry(const NString& name) const {
    int32_t i = BinarySearch(
        0, entries.Count() - 1, entries, name,
        [](NItemCacheEntry* const& e, const NString& k) { return NString::Compare(e->name, k); });
    return i < 0 ? nullptr : entries[i];
}

void NItemCatalog::AddItem(const NString& name, const NItemData& data, NItemInfo& info,
                           NXmlItem& document) {
    NItemCacheEntry* entry = FindEntry(name);
    // A new entry joins the list only once its file is written.
    std::unique_ptr<NItemCacheEntry> created;
    if (!entry) {
        created = std::make_unique<NItemCacheEntry>();
        created->name = name;
        entry = created.get();
    }
    entry->data = data;
    entry->info = info;
    SaveInfo(info, document);
    SaveItem(*entry, document);
    if (created) {
        // Finds the first entry whose name is not less, which keeps the order: "b" goes to index 1
        // between "a" and "c".
        int32_t i = 0;
        while (i < entries.Count() && NString::Compare(entries[i]->name, name) < 0)
            ++i;
        entries.InsertAt(i, created.get());
        created.release();
        // The cache written by SaveItem lacked the new entry.
        SaveCache();
    }
}

// Takes one mask per category. Every entry starts selected and a category can only deselect it, so
// an entry must pass all categories.
void NItemCatalog::SetFilter(const uint64_t* masks) {
    for (NItemCacheEntry* entry : entries)
        entry->selected = true;
    for (int32_t i = 0; i < categories.Count(); ++i) {
        const int32_t mode = categories[i]->filterMode;
        const uint64_t m = masks[i];
        for (NItemCacheEntry* entry : entries) {
            if (!entry->selected)
                continue;
            const uint64_t mask = entry->data.masks[i];
            bool keep = true;
            // Mode 0 wants an exact match, even with 0; mode 1 does too, but 0 accepts everything;
            // mode 2 wants at least the bits asked for. With m = 5, mask 7 passes mode 2 only.
            // Other modes keep the entry.
            if (mode == 0)
                keep = mask == m;
            else if (mode == 1)
                keep = m == 0 || mask == m;
            else if (mode == 2)
                keep = m == 0 || (mask & m) == m;
            entry->selected = keep;
        }
    }
}

void NItemCatalog::SetFavourite(const NString& name, bool on) {
    const bool present = favourites.Find(name) >= 0;
    if (on && !present)
        favourites.Insert(name);
    else if (!on && present)
        favourites.Remove(name);
    // SaveFavourites drops an NException, so the change holds in memory even if the file could not
    // be written.
    SaveFavourites();
}

bool NItemCatalog::IsFavourite(const NString& name) const {
    return favourites.Find(name) >= 0;
}

void NItemCatalog::LoadFavourites() {
    favourites.Clear();
    try {
        NXmlItem document;
        NDataFileStream file(GetFavouritesPath());
        document.LoadFromStream(file);
        for (int32_t i = 0; i < document.GetSubItemCount(); ++i) {
            NXmlItem* item = document.GetSubItem(i);
            // Repeated names are inserted once, and elements with other names are passed over.
            if (NString::CompareNoCase(item->GetName(), "item"_ns) == 0 &&
                favourites.Find(item->GetValue()) < 0)
                favourites.Insert(item->GetValue());
        }
    } catch (const NException&) {
        // A file that cannot be opened or parsed means no favourites, not an error.
        favourites.Clear();
    }
}

void NItemCatalog::SaveFavourites() {
    try {
        NXmlItem document("Favourites"_ns);
        // Names are written in bucket order, so the file does not keep the order in which they
        // were added.
        for (const auto& bucket : favourites.buckets)
            for (const NString& name : bucket)
                document.AddSubItem("item"_ns)->SetValue(name);
        document.SaveToFile(GetFavouritesPath(), false, kCodec);
    } catch (const NException&) {
    }
}

// Failures are dropped because the cache only repeats what LoadCache can read again from the item
// files.
void NItemCatalog::SaveCache() {
    try {
        NXmlItem document("Cache"_ns);
        // LoadCacheEntries ignores the whole cache if this differs from the current version.
        document.SetAttribute("Version"_ns, version);
        for (const NItemCacheEntry* entry : entries) {
            NXmlItem* item = document.AddSubItem("Item"_ns);
            item->SetAttribute("Name"_ns, entry->name);
            item->SetAttribute("Time"_ns, entry->time.ToText());
            // Category i is stored as attribute "Ci". Masks pass through a signed type, so one
            // with bit 63 set is stored as a negative number.
            for (int32_t i = 0; i < categories.Count(); ++i)
                item->SetAttributeInt64(NFormat("C{0}"_ns).Arg(i).GetText(),
                                        static_cast<int64_t>(entry->data.masks[i]));
        }
        document.SaveCompressedToFile(GetCachePath(), kCodec);
    } catch (const NException&) {
    } catch (const std::exception& e) {
        DropSystemException("SaveCache", e);
    }
}

// Expects files sorted by CompareNoCase. Names served from the cache are taken out of files; those
// left are for LoadCache to read. Sets changed when a file's time no longer matches.
void NItemCatalog::LoadCacheEntries(NArray<NString>& files, bool& changed) {
    auto fileCompare = [](const NString& a, const NString& b) {
        return NString::CompareNoCase(a, b);
    };
    NXmlItem document;
    {
        NDataFileStream file(GetCachePath());
        document.LoadCompressed(file);
    }
    // No name has been taken yet, so every file is read afresh.
    if (!(document.GetAttributeOr("Version"_ns, NString()) == version))
        return;
    // Names that the cache has used are marked, and leave the list together
    // at the end: removing each one at once would cost the rest of the list.
    std::vector<bool> taken(static_cast<size_t>(files.Count()), false);
    // Working in the destructor covers every way out, an exception in the loop included, so no
    // file already added as an entry is read a second time. With b taken, a, b, c becomes a, c.
    struct Compact {
        NArray<NString>& files;
        std::vector<bool>& taken;
        ~Compact() {
            int32_t kept = 0;
            for (int32_t i = 0; i < files.Count(); ++i)
                if (!taken[static_cast<size_t>(i)])
                    files[kept++] = files[i];
            while (files.Count() > kept)
                files.RemoveAt(files.Count() - 1);
        }
    } compact{files, taken};
    for (int32_t k = 0; k < document.GetSubItemCount(); ++k) {
        NXmlItem* item = document.GetSubItem(k);
        if (NString::CompareNoCase(item->GetName(), "Item"_ns) != 0)
            continue;
        // Only a name that the listing holds is used: the file must lie in the
        // folder, whatever the cache says.
        const NString name = item->GetAttributeOr("Name"_ns, NString());
        int32_t index = BinarySearch(0, files.Count() - 1, files, name, fileCompare);
        if (index < 0)
            continue;
        // Names equal but for case lie side by side; the first one not used yet.
        while (index > 0 && fileCompare(files[index - 1], name) == 0)
            --index;
        // The search may land anywhere in a run of equal names, so the code steps back to its
        // start and then past the used ones. For "A.x" and "a.x", a second cache item gets the
        // second file.
        while (index < files.Count() && taken[static_cast<size_t>(index)] &&
               fileCompare(files[index], name) == 0)
            ++index;
        // The whole run is used up, as when the cache repeats a name more often than the folder
        // holds it.
        if (index >= files.Count() || taken[static_cast<size_t>(index)] ||
            fileCompare(files[index], name) != 0)
            continue;
        NDateTime created;
        NFile::GetFileTimes(GetItemPath(files[index]), &created, nullptr, nullptr);
        NDateTime cached = NDateTime::Parse(item->GetAttributeOr("Time"_ns, NString()));
        // The file is not marked as taken, so it stays in the list and LoadCache reads its
        // document again.
        if (created.ToMicroseconds() != cached.ToMicroseconds()) {
            changed = true;
            continue;
        }
        auto entry = std::make_unique<NItemCacheEntry>();
        // Takes the spelling from the folder listing, which may differ in case from the cached
        // one.
        entry->name = files[index];
        entry->time = cached;
        for (int32_t i = 0; i < categories.Count(); ++i) {
            NString attribute = NFormat("C{0}"_ns).Arg(i).GetText();
            if (item->HasAttribute(attribute))
                entry->data.masks[i] = static_cast<uint64_t>(ReadInt64(item->GetCachedAttribute()));
        }
        entries.Append(entry.get());
        entry.release();
        // Marked only once the entry is in the list; a throw before this leaves the file to be
        // read directly.
        taken[static_cast<size_t>(index)] = true;
    }
}

// Listing, cache and single files each have their own try block, so a failure in one stage still
// lets the next run on what is there.
void NItemCatalog::LoadCache() {
    LoadFavourites();
    entries.Clear();
    NArray<NString> files;
    bool changed = false;
    bool scanned = false;
    try {
        NFileMaskArray masks;
        auto mask = std::make_unique<NFileMask>();
        NString::List pieces;
        // Extensions are separated by semicolons: "abc;def" gives the mask two.
        extensions.Split(u';', pieces);
        for (const NString& piece : pieces)
            mask->AddExtension(piece);
        masks.Append(mask.get());
        mask.release();
        NFile::GetFileList(false, true, folder, folder, true, files, &masks);
        // LoadCacheEntries searches this list by halves, so it must be sorted with the same
        // comparison.
        NQuickSort(files, 0, files.Count() - 1,
                   [](const NString& a, const NString& b) { return NString::CompareNoCase(a, b); });
    } catch (const NException&) {
    } catch (const std::exception& e) {
        DropSystemException("LoadCache", e);
    }
    try {
        LoadCacheEntries(files, changed);
    } catch (const NException&) {
    } catch (const std::exception& e) {
        DropSystemException("LoadCache", e);
    }
    // What remains is new, changed or not covered by a usable cache. The try block sits inside the
    // loop so that one unreadable file is left out without stopping the others.
    for (const NString& name : files) {
        try {
            auto entry = std::make_unique<NItemCacheEntry>();
            entry->name = name;
            NFile::GetFileTimes(GetItemPath(name), &entry->time, nullptr, nullptr);
            NXmlItem document;
            LoadItemDocument(name, document);
            LoadCategoryState(entry->data.masks, document);
            entries.Append(entry.get());
            entry.release();
            scanned = true;
        } catch (const NException&) {
        }
    }
    // Cached and freshly read entries were appended in two groups, and the files were ordered
    // without regard to case, so the order FindEntry needs is made here.
    NQuickSort(entries, 0, entries.Count() - 1, CompareEntries);
    // A cached name whose file is gone sets neither flag; it drops out of the cache at the next
    // save.
    if (changed || scanned)
        SaveCache();
    files.Clear();
}
