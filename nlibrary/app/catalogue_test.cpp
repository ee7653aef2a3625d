/*
 * Exercises NItemCatalog through its public members, partly on entries held only in memory and
 * partly on real files in a fresh temporary folder. CatalogFixture configures a catalogue and adds
 * items through it; tests then inspect the folder, alter files behind the catalogue's back, or
 * point a second catalogue at the same folder and load again. Giving the cache masks that differ
 * from those in the item files shows which source an entry came from. Python reads some outputs,
 * so their format is checked independently of the library's own reader. Mask indices follow
 * category order: A is 0, Sound Type! is 1.
 */
#include "nlibrary/app/catalogue.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/system/file.h"
#include "nlibrary/xml/xmlitem.h"
#include "python_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace {

// A catalogue over a fresh folder with categories A (mode 2) and B (mode 0).
struct CatalogFixture {
    // Declared before the catalogue so that the folder exists first and, as members are destroyed
    // in reverse order, outlives it.
    TempDir dir;
    NItemCatalog catalog;

    explicit CatalogFixture(const NString& key = NString()) { Setup(catalog, key); }

    // Takes the catalogue as a parameter so that a test can set up a second one over the same
    // folder and see what reached the disk. It does not load anything: the entries stay empty
    // until an item is added or LoadCache is called.
    void Setup(NItemCatalog& c, const NString& key) {
        c.folder = NString::FromUtf8(dir.path());
        c.key = key;
        c.version = "1.0"_ns;
        c.extensions = "itm;dat2"_ns;
        NItemCategory* a = c.AddCategory("A"_ns, 0, 2);
        NItemCategory* b = c.AddCategory("Sound Type!"_ns, 7, 0);
        // 64 values use every bit of a mask, so a test may set any bit in category A and find a
        // key for it: bit 40 is K40.
        for (int j = 0; j < 64; ++j) {
            a->values.Append(NFormat("a{0}"_ns).Arg(j).GetText());
            a->keys.Append(NFormat("K{0}"_ns).Arg(j).GetText());
        }
        b->values.Append("Loud"_ns);
        b->keys.Append("Loud"_ns);
    }

    // Goes through the real AddItem, so the item file and cache.dat are both written. The Body
    // element stands for content that the catalogue does not manage and must carry through a save.
    void AddItem(const char* name, uint64_t maskA, uint64_t maskB) {
        NItemData data;
        data.masks[0] = maskA;
        data.masks[1] = maskB;
        NItemInfo info;
        info.author = "Ann"_ns;
        NXmlItem document("Item"_ns);
        document.AddSubItem("Body"_ns)->SetValue("owner's"_ns);
        catalog.AddItem(NString::FromUtf8(name), data, info, document);
    }

    std::string Path(const char* name) const { return dir.path() + "/" + name; }
    std::string CacheXml() const {
        return RunPython("import zlib,sys; sys.stdout.write(zlib.decompress(open(sys.argv[1],'rb')"
                         ".read()).decode())",
                         {Path("cache.dat")});
    }
};

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before the caller loads it. Binary mode keeps the bytes as given, and existing contents are
// replaced.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ItemCatalog, CategoryElementNameKeepsOnlyLettersAndDigits) {
    NItemCategory category;
    category.name = "Sound Type!"_ns;
    EXPECT_EQ(category.GetElementName(), "SoundType"_ns);
    // The tab, the blank and the control character 0x01 go first, then "-" and the two-byte
    // accented letter, which leaves X, 1 and y.
    category.name = U("\tX-1 \x01y\xc3\xa9");
    EXPECT_EQ(category.GetElementName(), "X1y"_ns);
}

TEST(ItemCatalog, TooManyCategoriesThrow) {
    NItemCatalog catalog;
    // Indices 0 to 15 fill the limit without throwing; only the next call may fail.
    for (int i = 0; i < 16; ++i)
        catalog.AddCategory("C"_ns, 0, 0);
    EXPECT_NEXCEPTION(catalog.AddCategory("C"_ns, 0, 0), "Too many categories.", 2);
}

TEST(ItemCatalog, FilterModes) {
    struct Case {
        int32_t mode;
        uint64_t filter, mask;
        bool selected;
    };
    // With filter 5 in mode 2, mask 7 passes because 7 & 5 is 5, while mask 4 fails because bit 0
    // is missing. An empty filter still demands an empty mask in mode 0, but lets everything
    // through in modes 1 and 2. The last row pins down that an unknown mode selects the entry.
    const Case cases[] = {
        {0, 0, 0, true},          {0, 0, 1, false}, {0, 5, 5, true},  {0, 5, 7, false},
        {1, 0, 9, true},          {1, 5, 5, true},  {1, 5, 7, false}, {2, 0b101, 0b111, true},
        {2, 0b101, 0b100, false}, {2, 0, 3, true},  {7, 1, 2, true},
    };
    for (const Case& c : cases) {
        NItemCatalog catalog;
        catalog.AddCategory("A"_ns, 0, c.mode);
        auto* entry = new NItemCacheEntry;
        entry->data.masks[0] = c.mask;
        // The catalogue owns the entry from here on, so the test must not delete it; the pointer
        // stays usable while the catalogue lives.
        catalog.entries.Append(entry);
        // SetFilter gets no length, so the array needs one mask per category.
        uint64_t masks[1] = {c.filter};
        catalog.SetFilter(masks);
        EXPECT_EQ(entry->selected, c.selected) << c.mode << " " << c.filter << " " << c.mask;
    }
}

TEST(ItemCatalog, FilterCombinesCategories) {
    NItemCatalog catalog;
    catalog.AddCategory("A"_ns, 0, 2);
    catalog.AddCategory("B"_ns, 0, 0);
    auto* first = new NItemCacheEntry;
    first->data.masks[0] = 0b111;
    auto* second = new NItemCacheEntry;
    second->data.masks[0] = 0b100;
    auto* third = new NItemCacheEntry;
    third->data.masks[0] = 0b111;
    third->data.masks[1] = 1;
    catalog.entries.Append(first);
    catalog.entries.Append(second);
    catalog.entries.Append(third);
    // The first entry passes both categories. The second lacks bit 0 of the filter in A. The third
    // passes A but has a value in B, where mode 0 with filter 0 accepts only an empty mask, so one
    // failing category is enough to reject an entry.
    uint64_t masks[2] = {0b101, 0};
    catalog.SetFilter(masks);
    EXPECT_TRUE(first->selected);
    EXPECT_FALSE(second->selected);
    EXPECT_FALSE(third->selected);
}

TEST(ItemCatalog, CategoryStateAndInfoRoundTrip) {
    CatalogFixture f;
    NXmlItem document("Item"_ns);
    // Bit 40 lies beyond 32 bits, so a shift or conversion done in 32 bits would lose it.
    uint64_t masks[2] = {(uint64_t(1) << 40) | 1, 1};
    f.catalog.SaveCategoryState(masks, document);
    NXmlItem* element =
        document.GetOrAddSubItem("CategoryState"_ns)->GetOrAddSubItem("SoundType"_ns);
    EXPECT_EQ(element->GetAttributeOr("Loud"_ns, ""_ns), "1"_ns);
    uint64_t loaded[2] = {};
    f.catalog.LoadCategoryState(loaded, document);
    EXPECT_EQ(loaded[0], masks[0]);
    EXPECT_EQ(loaded[1], 1u);
    // Saving again replaces the old state.
    uint64_t none[2] = {0, 0};
    f.catalog.SaveCategoryState(none, document);
    // The array still holds the masks loaded before, so a zero here also shows that loading
    // overwrites a mask instead of adding bits to it.
    f.catalog.LoadCategoryState(loaded, document);
    EXPECT_EQ(loaded[0], 0u);

    NItemInfo info{"Ann"_ns, "w"_ns, "e"_ns, "i"_ns};
    f.catalog.SaveInfo(info, document);
    NItemInfo back;
    back.info = "kept"_ns;
    // With the attribute gone, LoadInfo has nothing to put into the info text, and the value set
    // beforehand must survive.
    document.GetOrAddSubItem("CategoryItemInfo"_ns)->RemoveAttribute("Info"_ns);
    f.catalog.LoadInfo(back, document);
    EXPECT_EQ(back.author, "Ann"_ns);
    EXPECT_EQ(back.info, "kept"_ns);
    EXPECT_EQ(NItemInfo::Compare(NItemInfo{"ann"_ns, "W"_ns, "e"_ns, "x"_ns},
                                 NItemInfo{"Ann"_ns, "w"_ns, "E"_ns, "x"_ns}),
              0);
    // The authors tie, so the second text decides: "b" sorts before "c".
    EXPECT_LT(NItemInfo::Compare(NItemInfo{"a"_ns, "b"_ns, ""_ns, ""_ns},
                                 NItemInfo{"a"_ns, "c"_ns, ""_ns, ""_ns}),
              0);
}

TEST(ItemCatalog, EncipheredItemsAndCacheRoundTrip) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    CatalogFixture f("secret key"_ns);
    // 2^40 + 3 is 1099511627779, which the cache must hold in full as the decimal text of C0.
    const uint64_t bit40 = (uint64_t(1) << 40) | 3;
    f.AddItem("b.itm", bit40, 1);
    f.AddItem("a.itm", 4, 0);
    ASSERT_EQ(f.catalog.entries.Count(), 2);
    // The item added second comes first, because entries are kept in name order and not in order
    // of insertion.
    EXPECT_EQ(f.catalog.entries[0]->name, "a.itm"_ns);
    // The file is neither plain nor plain zlib.
    std::string raw = RunPython("import sys; d=open(sys.argv[1],'rb').read(); "
                                "print(b'Item' in d, d[:1] == b'\\x78')",
                                {f.Path("b.itm")});
    EXPECT_EQ(raw, "False False\n");
    std::string cache = f.CacheXml();
    EXPECT_NE(cache.find("Version=\"1.0\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("C0=\"" + std::to_string(bit40) + "\""), std::string::npos) << cache;
    EXPECT_EQ(cache.find("secret"), std::string::npos);
    // The entry added last is in the cache too.
    EXPECT_NE(cache.find("Name=\"a.itm\""), std::string::npos) << cache;

    NItemCatalog other;
    f.Setup(other, "secret key"_ns);
    other.LoadCache();
    ASSERT_EQ(other.entries.Count(), 2);
    EXPECT_EQ(other.entries[1]->name, "b.itm"_ns);
    EXPECT_EQ(other.entries[1]->data.masks[0], bit40);
    EXPECT_EQ(other.entries[1]->data.masks[1], 1u);

    // Body is not part of a cache entry, so this needs the item file itself to be read and
    // deciphered.
    NXmlItem document;
    other.LoadItemDocument("b.itm"_ns, document);
    EXPECT_EQ(document.GetOrAddSubItem("Body"_ns)->GetValue(), "owner's"_ns);
    EXPECT_EQ(document.GetOrAddSubItem("CategoryItemInfo"_ns)->GetAttributeOr("Author"_ns, ""_ns),
              "Ann"_ns);

    // Under another key the bytes yield no XML, and they are not plain or merely compressed XML
    // either, so every way of reading fails.
    other.key = "wrong"_ns;
    NXmlItem wrong;
    EXPECT_THROW(other.LoadItemDocument("b.itm"_ns, wrong), NException);
}

// Plain and enciphered items alike are saved as every settings file is: a
// new file renamed over the old one, which keeps the old file's permission
// bits and a link that leads to it (the old way deleted it first, so a failed
// write lost the item and a private file came back readable by all).
TEST(ItemCatalog, SavesReplaceTheItemFileAsSettingsFilesAre) {
    NLIB_LINUX_ONLY("permission bits and symbolic links of the Linux file system");
    for (const char* key : {"", "secret key"}) {
        SCOPED_TRACE(key);
        CatalogFixture f(NString::FromUtf8(key));
        f.AddItem("real.itm", 1, 0);
        ASSERT_EQ(::chmod(f.Path("real.itm").c_str(), 0600), 0);
        std::filesystem::create_symlink("real.itm", f.Path("r.itm"));
        // Saves through the link: the new mask 2 must arrive in real.itm, whose mask was 1, while
        // the link and the target's 0600 bits stay.
        f.AddItem("r.itm", 2, 0);
        EXPECT_TRUE(std::filesystem::is_symlink(f.Path("r.itm")));
        struct stat st {};
        ASSERT_EQ(::stat(f.Path("real.itm").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        NXmlItem document;
        f.catalog.LoadItemDocument("real.itm"_ns, document);
        uint64_t masks[2] = {};
        f.catalog.LoadCategoryState(masks, document);
        EXPECT_EQ(masks[0], 2u);
    }
}

TEST(ItemCatalog, PlainItemFilesReadBack) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    CatalogFixture f;
    f.AddItem("p.itm", 2, 0);
    std::string text =
        RunPython("import sys; sys.stdout.write(open(sys.argv[1]).read())", {f.Path("p.itm")});
    EXPECT_NE(text.find("<CategoryState>"), std::string::npos) << text;
    EXPECT_NE(text.find("\t<Body>"), std::string::npos) << text;
    NXmlItem document;
    f.catalog.key = "some key"_ns; // a plain file is read whatever the key
    f.catalog.LoadItemDocument("p.itm"_ns, document);
    uint64_t masks[2] = {};
    f.catalog.LoadCategoryState(masks, document);
    EXPECT_EQ(masks[0], 2u);
}

TEST(ItemCatalog, LoadCacheRescansChangedNewAndDamaged) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    CatalogFixture f;
    f.AddItem("a.itm", 1, 0);
    // A file added after the cache was written; one of another extension.
    std::filesystem::create_directories(f.dir.path() + "/sub");
    // K5 is the key at index 5 of category A, so the scan must produce the mask 1 << 5, which is
    // 32.
    WriteText(f.Path("sub/n.itm"), "<Item><CategoryState><A K5=\"1\"/></CategoryState></Item>");
    WriteText(f.Path("x.txt"), "<Item/>");
    WriteText(f.Path("bad.itm"), "\x01\x02 not xml <");
    f.catalog.LoadCache();
    // Only a.itm and sub/n.itm remain: x.txt has an unlisted extension, and bad.itm cannot be
    // parsed, which drops that file without stopping the scan.
    ASSERT_EQ(f.catalog.entries.Count(), 2);
    EXPECT_EQ(f.catalog.entries[0]->name, "a.itm"_ns);
    EXPECT_EQ(f.catalog.entries[1]->name, "sub/n.itm"_ns);
    EXPECT_EQ(f.catalog.entries[1]->data.masks[0], uint64_t(1) << 5);
    EXPECT_NE(f.CacheXml().find("sub/n.itm"), std::string::npos);

    // A cache entry whose time differs from the file's is read from the file.
    f.catalog.entries[0]->time.date.year = 1999;
    // No item file holds 99, so getting 1 back proves that the file was read, and getting 99 would
    // mean that the cache was used.
    f.catalog.entries[0]->data.masks[0] = 99;
    f.catalog.SaveCache();
    f.catalog.LoadCache();
    EXPECT_EQ(f.catalog.entries[0]->data.masks[0], 1u);
    // The reread entry must also be written back with the file's real time, or each later load
    // would read the file again.
    EXPECT_EQ(f.CacheXml().find("1999"), std::string::npos);

    // Cached masks win while the time matches; another version rescans.
    f.catalog.entries[0]->data.masks[0] = 99;
    f.catalog.SaveCache();
    f.catalog.LoadCache();
    EXPECT_EQ(f.catalog.entries[0]->data.masks[0], 99u);
    f.catalog.version = "2.0"_ns;
    f.catalog.LoadCache();
    EXPECT_EQ(f.catalog.entries[0]->data.masks[0], 1u);

    // A damaged cache, and cache names outside the folder, are ignored.
    WriteText(f.Path("cache.dat"),
              "<Cache Version=\"2.0\"><Item Name=\"../a.itm\" Time=\"x\"/></Cache>");
    // The text carries the catalogue's current version, so a version mismatch is not what keeps
    // its entry out.
    f.catalog.LoadCache();
    EXPECT_EQ(f.catalog.entries.Count(), 2);
    WriteText(f.Path("cache.dat"), "\x78\x9c garbage");
    f.catalog.LoadCache();
    EXPECT_EQ(f.catalog.entries.Count(), 2);
}

// Special files where data files are expected are never read (a FIFO would
// wait for a writer, a device never ends): they count as unreadable files.
TEST(ItemCatalog, SpecialFilesAreUnreadable) {
    NLIB_LINUX_ONLY("makes FIFOs and a link to /dev/zero");
    CatalogFixture f;
    f.AddItem("a.itm", 1, 0);
    f.catalog.SetFavourite("a.itm"_ns, true);
    ASSERT_EQ(mkfifo(f.Path("f.itm").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", f.Path("z.itm"));
    // The regular files move aside under names that no listed extension matches, which frees their
    // own names for the FIFOs.
    std::filesystem::rename(f.Path("cache.dat"), f.Path("cache.keep"));
    std::filesystem::rename(f.Path("Favourites.xml"), f.Path("Favourites.keep"));
    ASSERT_EQ(mkfifo(f.Path("cache.dat").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(f.Path("Favourites.xml").c_str(), 0644), 0);
    f.catalog.LoadCache();
    ASSERT_EQ(f.catalog.entries.Count(), 1);
    EXPECT_EQ(f.catalog.entries[0]->name, "a.itm"_ns);
    // One favourite was set above, so zero shows that a failed load clears the list in memory too.
    EXPECT_EQ(f.catalog.favourites.count, 0);
    NXmlItem document;
    EXPECT_THROW(f.catalog.LoadItemDocument("f.itm"_ns, document), NException);

    // With the cache back, the special item files are still left out.
    std::filesystem::remove(f.Path("cache.dat"));
    std::filesystem::rename(f.Path("cache.keep"), f.Path("cache.dat"));
    // The restored cache knows only a.itm, so the FIFO and the device link are treated as new
    // files and must be rejected when they are about to be read.
    f.catalog.LoadCache();
    ASSERT_EQ(f.catalog.entries.Count(), 1);
}

TEST(ItemCatalog, CachedNamesEqualButForCaseAreBothUsed) {
    NLIB_LINUX_ONLY("keeps two files whose names differ only in case");
    CatalogFixture f;
    f.AddItem("c.itm", 1, 0);
    f.AddItem("C.itm", 2, 0);
    f.AddItem("d.itm", 3, 0);
    f.catalog.LoadCache(); // the files' times
    // Masks that only the cache knows: every entry must come from it.
    for (NItemCacheEntry* entry : f.catalog.entries)
        entry->data.masks[0] += 10;
    f.catalog.SaveCache();
    f.catalog.LoadCache();
    ASSERT_EQ(f.catalog.entries.Count(), 3);
    EXPECT_EQ(f.catalog.entries[0]->name, "C.itm"_ns);
    // Upper case sorts first here, so the order is C.itm, c.itm, d.itm and the masks are 2 + 10, 1
    // + 10 and 3 + 10. Mixing up the two names would swap 12 and 11, and a reread would lose the
    // 10.
    EXPECT_EQ(f.catalog.entries[0]->data.masks[0], 12u);
    EXPECT_EQ(f.catalog.entries[1]->data.masks[0], 11u);
    EXPECT_EQ(f.catalog.entries[2]->data.masks[0], 13u);
}

TEST(ItemCatalog, Favourites) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    CatalogFixture f;
    f.catalog.SetFavourite("One"_ns, true);
    f.catalog.SetFavourite("two"_ns, true);
    EXPECT_TRUE(f.catalog.IsFavourite("ONE"_ns));
    // With the file deleted, its return can only come from the next call, which adds nothing to
    // the set.
    std::remove(f.Path("Favourites.xml").c_str());
    f.catalog.SetFavourite("one"_ns, true); // present: unchanged, but written again
    EXPECT_EQ(f.catalog.favourites.count, 2);
    std::string text =
        RunPython("import sys,xml.etree.ElementTree as E; "
                  "print(sorted(i.text.strip() for i in E.parse(sys.argv[1]).getroot()))",
                  {f.Path("Favourites.xml")});
    // The spelling added first is kept: setting "one" neither replaces "One" nor adds a third
    // name.
    EXPECT_EQ(text, "['One', 'two']\n");

    f.catalog.SetFavourite("TWO"_ns, false);
    NItemCatalog other;
    f.Setup(other, NString());
    other.LoadFavourites();
    EXPECT_EQ(other.favourites.count, 1);
    EXPECT_TRUE(other.IsFavourite("one"_ns));
    EXPECT_FALSE(other.IsFavourite("two"_ns));

    // The closing tag is cut short. The item x before it must not be taken over, and the favourite
    // loaded earlier must not remain.
    WriteText(f.Path("Favourites.xml"), "<Favourites><item>x</item");
    other.LoadFavourites();
    EXPECT_EQ(other.favourites.count, 0);
}

} // namespace
