/*
 * Tests tr and the translation table behind it: lookup by text and context, the order of keys
 * within a bucket, and who deletes what. Most lookups go through a table installed for the length
 * of one test and removed at its end. This matters because the table is process-wide: one left
 * behind would change the results of later tests, and the first test requires that none is
 * installed.
 */
#include "nlibrary/core/translation.h"

#include "nlibrary/core/sort.h"
#include "test_support.h"

#include <string>

namespace {

// Installs a table for one test and removes it again.
class InstalledTable {
public:
    // Installing hands the table over, so the member is a plain pointer for access only. The
    // destructor installs null, which deletes the table.
    InstalledTable() : table(new NTranslationTable) {
        table->Reset(37);
        NInstallTranslationTable(table);
    }
    ~InstalledTable() { NInstallTranslationTable(nullptr); }
    void Add(const char* original, const char* info, const char* translation) {
        table->Add(new NTranslationEntry(U(original), U(info), U(translation)));
    }
    NTranslationTable* table;
};

std::string Tr(const NString& text, const NString& info = NString()) {
    return tr(text, info).ToUtf8();
}

TEST(Translation, NoTableReturnsTheTextItself) {
    ASSERT_EQ(NInstalledTranslationTable(), nullptr);
    NString text = U("Open file");
    NString result = tr(text);
    EXPECT_EQ(result.WideData(), text.WideData()); // the same data, shared
    NString literal = "Close"_ns;
    EXPECT_EQ(tr(literal).LiteralData(), literal.LiteralData());
}

TEST(Translation, LooksUpTextAndInfo) {
    InstalledTable installed;
    installed.Add("Open", "", "Ouvrir");
    EXPECT_EQ(Tr("Open"_ns), "Ouvrir");
    // An entry without context does not serve a text that has one; the text comes back
    // untranslated until its own pair is added.
    EXPECT_EQ(Tr("Open"_ns, "menu"_ns), "Open");
    EXPECT_EQ(Tr("Close"_ns), "Close");
    installed.Add("Open", "menu", "Ouvrir…");
    EXPECT_EQ(Tr("Open"_ns), "Ouvrir");
    EXPECT_EQ(Tr("Open"_ns, "menu"_ns), "Ouvrir…");
    EXPECT_EQ(Tr(""_ns), "");
    EXPECT_EQ(installed.table->EntryCount(), 2);
    EXPECT_EQ(installed.table->LanguageIndex(), 37);
}

// The bucket comes from a case-sensitive hash, the order ignores case and
// accents: "open" finds "Open" only when both land in one bucket.
TEST(Translation, CaseAndAccentsWithinABucket) {
    // The case change falls on the first character, where it moves the hash by 32 and not by a
    // multiple of 256, so the buckets differ although the keys compare equal.
    NTranslationEntry open(U("Open"), NString(), NString());
    NTranslationEntry lower(U("open"), NString(), NString());
    EXPECT_NE(NTranslationTable::KeyHash(open) & 255, NTranslationTable::KeyHash(lower) & 255);
    EXPECT_EQ(NTranslationTable::KeyCompare(&open, &lower), 0);
    // Character 8 adds 8 x its code to the hash: a case change there (32) or an
    // accent on it (0xE1 - 0x61 = 128) moves the hash by a multiple of 256.
    NString upper = U("xxxxxxxA"), same = U("xxxxxxxa");
    NTranslationEntry a(upper, NString(), NString()), b(same, NString(), NString());
    ASSERT_EQ(NTranslationTable::KeyHash(a) & 255, NTranslationTable::KeyHash(b) & 255);
    InstalledTable installed;
    installed.Add("Open", "", "Ouvrir");
    installed.Add("xxxxxxxA", "", "found");
    EXPECT_EQ(Tr("open"_ns), "open");
    EXPECT_EQ(Tr(same), "found");
    EXPECT_EQ(Tr(U("xxxxxxxá")), "found");
    // In a text of one character the accent moves the hash by 128 only, which changes the low 8
    // bits.
    installed.Add("a", "", "found a");
    EXPECT_EQ(Tr(U("a")), "found a");
    EXPECT_EQ(Tr(U("á")), "á"); // another bucket
}

TEST(Translation, KeyOrderAndInsertion) {
    // The bucket owns the four entries and deletes them. The order grows from b to b c, then a b
    // c, then a2 a b c.
    NTranslationBucket bucket;
    auto* b = new NTranslationEntry(U("b"), NString(), U("1"));
    auto* a = new NTranslationEntry(U("a"), U("z"), U("2"));
    auto* a2 = new NTranslationEntry(U("A"), U("Z"), U("3")); // equal key to a
    auto* c = new NTranslationEntry(U("c"), NString(), U("4"));
    EXPECT_EQ(InsertSorted(bucket, b), 0);
    EXPECT_EQ(InsertSorted(bucket, c), 1);
    EXPECT_EQ(InsertSorted(bucket, a), 0);
    EXPECT_EQ(InsertSorted(bucket, a2), 0); // a newer equal key stands first
    ASSERT_EQ(bucket.Count(), 4);
    EXPECT_EQ(bucket[0], a2);
    EXPECT_EQ(bucket[1], a);
    EXPECT_EQ(bucket[3], c);
    // With equal originals the context decides the order.
    NTranslationEntry info1(U("a"), U("1"), NString()), info2(U("a"), U("2"), NString());
    EXPECT_LT(NTranslationTable::KeyCompare(&info1, &info2), 0);
    EXPECT_GT(NTranslationTable::KeyCompare(&info2, &info1), 0);
}

// Many entries in one table: every key finds its own translation.
TEST(Translation, ManyEntries) {
    // 3000 entries over 256 buckets make about 12 a bucket on average, so the search within a
    // bucket is tested as well as the choice of bucket.
    InstalledTable installed;
    for (int i = 0; i < 3000; ++i)
        installed.table->Add(new NTranslationEntry(NString::Printf("text %d", i),
                                                   NString::Printf("%d", i % 3),
                                                   NString::Printf("T%d", i)));
    EXPECT_EQ(installed.table->EntryCount(), 3000);
    for (int i = 0; i < 3000; i += 7)
        EXPECT_EQ(Tr(NString::Printf("text %d", i), NString::Printf("%d", i % 3)),
                  "T" + std::to_string(i));
    // Entry 5 was stored with context 5 % 3 = 2, so context 0 finds nothing.
    EXPECT_EQ(Tr("text 5"_ns, "0"_ns), "text 5");
    installed.table->Reset(42);
    EXPECT_EQ(installed.table->EntryCount(), 0);
    EXPECT_EQ(installed.table->LanguageIndex(), 42);
    for (int i = 0; i < NTranslationTable::kBuckets; ++i) {
        EXPECT_EQ(installed.table->Bucket(i).Count(), 0);
        // Reset gives back the buckets' storage too, not just the entries.
        EXPECT_EQ(installed.table->Bucket(i).Capacity(), 0);
    }
    // 7 % 3 = 1, so this pair had an entry before the Reset. The emptied table is still installed.
    EXPECT_EQ(Tr("text 7"_ns, "1"_ns), "text 7");
}

// Reports its own deletion through a flag, which must outlive the object.
class Owned : public NObject {
public:
    explicit Owned(bool* deleted) : m_deleted(deleted) {}
    ~Owned() override { *m_deleted = true; }

private:
    bool* m_deleted;
};

TEST(Translation, OwnedObjectOnlyInMode2) {
    bool deleted = false;
    // Lives on the stack, so a table that deleted it in mode 1 would be a memory error. The flag
    // is declared first and therefore outlives it.
    Owned kept(&deleted);
    {
        NTranslationTable table;
        table.SetOwner(1, &kept);
    }
    EXPECT_FALSE(deleted);
    bool deleted2 = false;
    {
        NTranslationTable table;
        table.SetOwner(2, new Owned(&deleted2));
    }
    EXPECT_TRUE(deleted2);
}

TEST(Translation, InstallingReplacesAndDeletes) {
    auto* first = new NTranslationTable;
    first->Add(new NTranslationEntry(U("Yes"), NString(), U("Oui")));
    NInstallTranslationTable(first);
    EXPECT_EQ(Tr("Yes"_ns), "Oui");
    auto* second = new NTranslationTable;
    second->Add(new NTranslationEntry(U("Yes"), NString(), U("Ja")));
    NInstallTranslationTable(second); // deletes the first (AddressSanitizer sees a leak otherwise)
    EXPECT_EQ(Tr("Yes"_ns), "Ja");
    // Installing null deletes the second table, so the test frees neither table itself.
    NInstallTranslationTable(nullptr);
    EXPECT_EQ(NInstalledTranslationTable(), nullptr);
    EXPECT_EQ(Tr("Yes"_ns), "Yes");
}

} // namespace
