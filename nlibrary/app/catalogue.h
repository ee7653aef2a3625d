// NItemCatalog: keeps track of a folder of item files and of how each item is
// classified. Each item carries, for each of up to 16 categories, a 64-bit
// mask of category values; the catalogue filters items by masks, remembers
// favourites ("Favourites.xml"), stores the classification inside each item
// file and keeps "cache.dat" so that unchanged files need not be read again.
//
// The owner fills the folder, key, version, extensions and categories
// directly, then calls LoadCache. The catalogue owns its categories and
// entries and belongs to one thread at a time. The key is secret: nothing
// here writes it anywhere but into the cipher stream.
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/datetime.h"
#include "nlibrary/core/hashset.h"
#include "nlibrary/core/string.h"

#include <cstdint>

class NXmlItem;
struct NXmlArchive;

struct NItemCategory {
    NString name;
    // Bit j of a mask stands for values[j]; keys[j] is its attribute name in
    // item files. Both lists have the same length, at most 64.
    NArray<NString> values;
    NArray<NString> keys;
    uint8_t flag = 0;
    // 0 exact match, 1 exact match or no filter, 2 all filter bits present.
    int32_t filterMode = 0;

    // The name with control characters and blanks removed, then everything
    // but ASCII letters and digits.
    NString GetElementName() const;
};

struct NItemInfo {
    NString author;
    NString www;
    NString email;
    NString info;

    // The four texts in order, case and accents ignored; the first non-zero result.
    static int32_t Compare(const NItemInfo& a, const NItemInfo& b);
    // "Author", "WWW", "EMail" and "Info"; loading leaves missing ones unchanged.
    void Serialize(NXmlArchive& archive);
};

struct NItemData {
    uint64_t masks[16] = {};
    double weight = 0.5;
    int32_t number = 1;
    NString text;
};

struct NItemCacheEntry {
    NString name; // relative to the catalogue's folder
    NItemData data;
    NDateTime time; // 1980-01-01 00:00:00 until set
    bool selected = false;
    NItemInfo info;
};

class NItemCatalog {
public:
    static constexpr int32_t kMaxCategories = 16;

    NItemCatalog() = default;
    NItemCatalog(const NItemCatalog&) = delete;
    NItemCatalog& operator=(const NItemCatalog&) = delete;

    // Appends a category with empty value and key lists; a 17th throws
    // "Too many categories." (code 2).
    NItemCategory* AddCategory(const NString& name, uint8_t flag, int32_t filterMode);

    NString GetCachePath() const;
    NString GetFavouritesPath() const;
    NString GetItemPath(const NString& name) const;

    // Empties the document's "CategoryState" and writes, per category, the
    // keys of the values set in masks[i] as attributes "1".
    void SaveCategoryState(const uint64_t* masks, NXmlItem& document);
    // masks[i] from the keys present under "CategoryState" (added when missing).
    void LoadCategoryState(uint64_t* masks, NXmlItem& document);
    void SaveInfo(NItemInfo& info, NXmlItem& document);
    void LoadInfo(NItemInfo& info, NXmlItem& document);

    // Reads the item file: enciphered compressed XML under the key, else
    // compressed or plain XML. A file that is neither throws the XML
    // reader's NException (code 256) or the file stream's.
    void LoadItemDocument(const NString& name, NXmlItem& document);
    // Stores the entry's masks in the document, writes it to the item file
    // (plain indented XML without a key, else compressed and enciphered),
    // then SaveCache.
    void SaveItem(NItemCacheEntry& entry, NXmlItem& document);
    // Creates or updates the entry of the name with the data and info and
    // writes its file; a failure passes on and leaves a new entry out.
    void AddItem(const NString& name, const NItemData& data, NItemInfo& info, NXmlItem& document);
    NItemCacheEntry* FindEntry(const NString& name) const;

    // Selects the entries whose masks match masks[i] under each category's mode.
    void SetFilter(const uint64_t* masks);

    void SetFavourite(const NString& name, bool on);
    bool IsFavourite(const NString& name) const;
    // A missing or damaged file leaves the favourites empty.
    void LoadFavourites();
    void SaveFavourites();

    // Never throws.
    void SaveCache();
    // Rebuilds the entries from the folder: favourites, then the cache for
    // unchanged files, then each other file read in full. Never throws.
    void LoadCache();

    NArray<NItemCategory*, NOwn> categories;
    NArray<NItemCacheEntry*, NOwn> entries;
    NSortedHashSet<NString> favourites;
    NString extensions; // ";"-separated
    NString folder;
    NString key; // empty: plain item files
    NString version;

private:
    void LoadCacheEntries(NArray<NString>& files, bool& changed);
};
