/*
 * Builds small item trees in memory and checks what edits, searches and walks leave behind.
 * Structure is compared as comma-joined names: one helper reads the array by index, another
 * follows the sibling pointers and checks the back and parent links, so an edit that updates one
 * but not the other shows up. A root held as a local takes its sub-items with it at the end of the
 * scope, while a root made with new is ended through Delete. The later tests drive the three
 * cursors over such trees, deleting the current item in the middle of a walk.
 */
#include "nlibrary/xml/xmlitem.h"

#include "nlibrary/xml/xmliterator.h"
#include "test_support.h"

#include <cmath>
#include <string>

namespace {

// "a,b,c": the names of the direct sub-items in array order.
std::string Names(const NXmlItem& item) {
    std::string out;
    // The comma depends on the position, not on the text, so a nameless item stays visible: three
    // items with the middle name cleared read "a,,d".
    for (int32_t i = 0; i < item.GetSubItemCount(); ++i)
        out += (i ? "," : "") + item.GetSubItem(i)->GetName().ToUtf8();
    return out;
}

// The same read through the sibling links, checking they agree both ways.
std::string LinkedNames(const NXmlItem& item) {
    std::string out;
    // Starts as null because the first item must have no previous sibling; it also tells whether a
    // comma is due.
    const NXmlItem* previous = nullptr;
    // The count is asked first so that an item without sub-items never has index 0 read. Only a
    // null next link ends the walk, so a stale link behind the last item would add names.
    for (const NXmlItem* p = item.GetSubItemCount() ? item.GetSubItem(0) : nullptr; p;
         p = p->GetNextSibling()) {
        EXPECT_EQ(p->GetPreviousSibling(), previous);
        EXPECT_EQ(p->GetParent(), &item);
        out += (previous ? "," : "") + p->GetName().ToUtf8();
        previous = p;
    }
    return out;
}

// Reads by index, so the result shows the stored order and the stored spelling.
std::string AttributeNames(const NXmlItem& item) {
    std::string out;
    for (int32_t i = 0; i < item.GetAttributeCount(); ++i)
        out += (i ? "," : "") + item.GetAttributeAt(i).name.ToUtf8();
    return out;
}

TEST(XmlItem, AttributesStaySortedAndKeepTheirSpelling) {
    NXmlItem item("GPU"_ns);
    item.SetAttribute("b"_ns, "1"_ns);
    item.SetAttribute("A"_ns, "2"_ns);
    item.SetAttribute("c"_ns, "3"_ns);
    EXPECT_EQ(AttributeNames(item), "A,b,c");

    // Lands behind "c" only because the order ignores case: by character code, E (69) would come
    // before b (98).
    item.SetAttribute("Enable"_ns, "1"_ns);
    // Finds the pair stored as "Enable" and replaces its value; the first spelling stays and no
    // fifth pair appears.
    item.SetAttribute("enable"_ns, "0"_ns);
    EXPECT_EQ(AttributeNames(item), "A,b,c,Enable");
    EXPECT_TRUE(item.HasAttribute("ENABLE"_ns));
    // HasAttribute remembers the pair it found, so this reads the value without a second search.
    EXPECT_EQ(item.GetCachedAttribute(), "0");
    EXPECT_TRUE(item.HasAttribute(U("Énable"))); // accents fold too

    // A failed search must also empty the cache left by the successful one above, or the next call
    // would return "0" instead of throwing.
    EXPECT_FALSE(item.HasAttribute("missing"_ns));
    EXPECT_NEXCEPTION(item.GetCachedAttribute(),
                      "There is no attribute in the cache. Previous call to HasAttribute probably "
                      "did not succeed.",
                      0);
    EXPECT_EQ(item.GetAttributeOr("missing"_ns, "d"_ns), "d");
    EXPECT_NEXCEPTION(item.GetRequiredAttribute("missing"_ns),
                      "Could not find required attribute (missing).", 0);

    item.RemoveAttribute("B"_ns);
    // Removing a name that is not there changes nothing and does not throw.
    item.RemoveAttribute("nothing"_ns);
    EXPECT_EQ(AttributeNames(item), "A,c,Enable");
    // Clearing a name keeps the pair and its place, so the count stays at three until the nameless
    // pairs are removed.
    item.ClearAttributeName("a"_ns);
    item.ClearAttributeName("C"_ns);
    EXPECT_EQ(AttributeNames(item), ",,Enable");
    item.RemoveAttributesNamed(""_ns);
    EXPECT_EQ(AttributeNames(item), "Enable");
}

TEST(XmlItem, NumbersAsAttributes) {
    NXmlItem item("x"_ns);
    // Twelve significant digits are written: 1.0 / 3 becomes 0.333333333333, so the text of a
    // double need not read back as the same double.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},      {-2.5, "-2.5"},      {1e300, "1e+300"},    {1.0 / 3, "0.333333333333"},
        {HUGE_VAL, "INF"}, {-HUGE_VAL, "-INF"}, {std::nan(""), "NaN"}};
    for (const Case& c : cases) {
        item.SetAttributeDouble("d"_ns, c.value);
        EXPECT_EQ(item.GetAttributeOr("d"_ns, ""_ns).ToUtf8(), c.text);
    }
    item.SetAttributeInt("i"_ns, -5);
    EXPECT_EQ(item.GetAttributeOr("i"_ns, ""_ns), "-5");
    item.SetAttributeInt("i"_ns, 2147483647);
    EXPECT_EQ(item.GetAttributeOr("i"_ns, ""_ns), "2147483647");
    // The smallest 64-bit value has no positive counterpart, so formatting that negates first
    // would overflow here.
    item.SetAttributeInt64("i"_ns, INT64_MIN);
    EXPECT_EQ(item.GetAttributeOr("i"_ns, ""_ns), "-9223372036854775808");

    // Both spellings of the special values read back.
    for (const char* text : {"INF", "inf", "+Infinity", " INF "})
        EXPECT_EQ(NXmlTextToDouble(NString(text)), HUGE_VAL) << text;
    for (const char* text : {"-INF", "-inf", "-infinity"})
        EXPECT_EQ(NXmlTextToDouble(NString(text)), -HUGE_VAL) << text;
    // NaN is not equal even to itself, hence isnan in place of a comparison.
    for (const char* text : {"NaN", "nan", "-nan"})
        EXPECT_TRUE(std::isnan(NXmlTextToDouble(NString(text)))) << text;
    // Compared with the twelve-digit literal and not with 1.0 / 3, whose remaining digits the text
    // no longer has.
    EXPECT_EQ(NXmlTextToDouble("0.333333333333"_ns), 0.333333333333);
    // A decimal comma is read like a point.
    EXPECT_EQ(NXmlTextToDouble("2,5"_ns), 2.5);
    // Begins with "inf" but is not one of the special words: matching a prefix alone would give
    // infinity, while unreadable text must give 0.
    EXPECT_EQ(NXmlTextToDouble("info"_ns), 0);
}

TEST(XmlItem, SubItemsAreLinkedInArrayOrder) {
    NXmlItem root("root"_ns);
    NXmlItem* item = root.AddSubItem("item"_ns);
    // The search ignores case, so "Item" returns the existing item and adds nothing.
    EXPECT_EQ(root.GetOrAddSubItem("Item"_ns), item);
    NXmlItem* other = root.GetOrAddSubItem("other"_ns);
    // Depth counts the steps up to the root, which is itself at 0.
    EXPECT_EQ(other->GetDepth(), 1);
    EXPECT_EQ(other->GetPreviousSibling(), item);
    EXPECT_EQ(item->GetNextSibling(), other);
    EXPECT_EQ(other->GetOrAddSubItem("deep"_ns)->GetDepth(), 2);

    EXPECT_TRUE(root.HasSubItem("OTHER"_ns));
    EXPECT_EQ(root.GetCachedSubItem(), other);
    // Looks at direct sub-items only: "deep" is one level further down, under "other". The miss
    // also empties the cache that held "other".
    EXPECT_FALSE(root.HasSubItem("deep"_ns));
    EXPECT_NEXCEPTION(root.GetCachedSubItem(),
                      "There is no subitem in the cache. Previous call to HasSubItem probably did "
                      "not succeed.",
                      0);
    // The recursive search fills the same cache as the direct one, here with an item that is not a
    // direct sub-item.
    EXPECT_TRUE(root.HasSubItemRecursive("deep"_ns));
    EXPECT_EQ(root.GetCachedSubItem()->GetParent(), other);
    // The required lookup stays with the direct sub-items, even though the cache holds a "deep" at
    // this moment.
    EXPECT_NEXCEPTION(root.GetRequiredSubItem("deep"_ns), "Could not find required subitem (deep).",
                      0);
}

TEST(XmlItem, SearchesByAttributeAndValue) {
    NXmlItem root("root"_ns);
    NXmlItem* a = root.GetOrAddSubItemWithAttribute("f"_ns, "id"_ns, "1"_ns);
    // The name and the attribute name match the first item but the value differs, so a second "f"
    // is made.
    NXmlItem* b = root.GetOrAddSubItemWithAttribute("f"_ns, "id"_ns, "2"_ns);
    EXPECT_NE(a, b);
    EXPECT_EQ(root.GetOrAddSubItemWithAttribute("F"_ns, "ID"_ns, "2"_ns), b);
    EXPECT_EQ(root.FindSubItemWithAttribute("f"_ns, "id"_ns, "3"_ns), nullptr);
    NXmlItem* v = root.GetOrAddSubItemWithValue("v"_ns, "Text"_ns);
    // Values are matched ignoring case as well, and the match leaves the stored "Text" as it was.
    EXPECT_EQ(root.GetOrAddSubItemWithValue("v"_ns, "TEXT"_ns), v);
    EXPECT_EQ(v->GetValue(), "Text");
    EXPECT_EQ(root.FindSubItemWithValue("v"_ns, "other"_ns), nullptr);
    // Still two: the lookup spelt "F" reused an item, and the failed Find added none.
    EXPECT_EQ(root.CountSubItems("f"_ns), 2);
}

TEST(XmlItem, RecursiveCountsAndCollections) {
    NXmlItem root("a"_ns);
    NXmlItem* x = root.AddSubItem("a"_ns);
    // The tree becomes a{a{b{a}}, A}, with namesakes at depths 1 and 3 and one that differs in
    // case.
    x->AddSubItem("b"_ns)->AddSubItem("a"_ns);
    root.AddSubItem("A"_ns);
    EXPECT_EQ(root.CountSubItemsRecursive("a"_ns), 3); // not the root itself
    // The array must not own what it lists: it is cleared below while the tree still holds the
    // items.
    NArray<NXmlItem*, NKeep> found;
    root.CollectSubItemsRecursive("a"_ns, found);
    ASSERT_EQ(found.Count(), 3);
    EXPECT_EQ(found[0], x);
    EXPECT_EQ(found[1]->GetDepth(), 3); // pre-order: x's subtree before the next sibling
    EXPECT_EQ(found[2]->GetName(), "A");
    found.Clear();
    // Finds x and "A"; the "a" below "b" is no direct sub-item of the root.
    root.CollectSubItems("a"_ns, found);
    EXPECT_EQ(found.Count(), 2);
}

TEST(XmlItem, RemovingSubItemsKeepsTheLinks) {
    NXmlItem root("root"_ns);
    for (const char* name : {"a", "b", "A", "a", "c"})
        root.AddSubItem(NString(name));
    // Namesakes are found ignoring case and the first of them stays: of a, b, A, a, c the third
    // and fourth go.
    root.RemoveDuplicateSubItems();
    EXPECT_EQ(Names(root), "a,b,c");
    EXPECT_EQ(LinkedNames(root), "a,b,c");

    // Delete takes the item out of its parent's array and must join "a" and "c" in both
    // directions, which LinkedNames then checks.
    root.GetSubItem(1)->Delete(); // the middle one
    EXPECT_EQ(LinkedNames(root), "a,c");

    root.AddSubItem("d"_ns);
    // Only the name goes: the item keeps its place between "a" and "d".
    root.ClearSubItemNames("C"_ns);
    EXPECT_EQ(Names(root), "a,,d");
    root.DeleteSubItemsNamed(""_ns);
    EXPECT_EQ(LinkedNames(root), "a,d");
    root.DeleteSubItems();
    EXPECT_EQ(root.GetSubItemCount(), 0);

    // A root made with new deletes itself with its subtree.
    NXmlItem* alone = new NXmlItem("alone"_ns);
    alone->AddSubItem("x"_ns)->AddSubItem("y"_ns);
    alone->AddSubItem("z"_ns);
    // Frees all four items, so none of their pointers may be used afterwards.
    alone->Delete();
}

TEST(XmlItem, SortingRelinksTheSiblings) {
    NXmlItem root("root"_ns);
    const char* keys[] = {"m", "B", "", "z", "a", "k", "c", "x", "d", "Y", "e"};
    // Items are named after their keys so that the names show the order of the keys. A key without
    // characters gives an item called "none" that has no attribute at all.
    for (const char* key : keys) {
        NXmlItem* item = root.AddSubItem(NString(key[0] ? key : "none"));
        if (key[0])
            item->SetAttribute("key"_ns, NString(key));
    }
    // An item lacking the attribute sorts first, and values are ordered ignoring case: "B" goes
    // between "a" and "c", "Y" between "x" and "z". The attribute's own name is matched ignoring
    // case too.
    root.SortSubItemsByAttribute("KEY"_ns);
    EXPECT_EQ(Names(root), "none,a,B,c,d,e,k,m,x,Y,z");
    EXPECT_EQ(LinkedNames(root), Names(root));
    // An append after the sort continues the chain from the new last item.
    root.AddSubItem("new"_ns);
    EXPECT_EQ(LinkedNames(root), "none,a,B,c,d,e,k,m,x,Y,z,new");
}

TEST(XmlItem, SetAttributeRecursiveStopsAtItemsThatHaveIt) {
    NXmlItem root("root"_ns);
    NXmlItem* own = root.AddSubItem("own"_ns);
    own->SetAttribute("k"_ns, "w"_ns);
    NXmlItem* below = own->AddSubItem("below"_ns);
    NXmlItem* other = root.AddSubItem("other"_ns);
    NXmlItem* deep = other->AddSubItem("deep"_ns);
    // Sets the root, "other" and "deep", but turns back at "own", which already has the attribute.
    // "below" therefore stays without it, although it has no value of its own.
    root.SetAttributeRecursive("k"_ns, "v"_ns);
    EXPECT_EQ(root.GetAttributeOr("k"_ns, ""_ns), "v");
    EXPECT_EQ(own->GetAttributeOr("k"_ns, ""_ns), "w");
    EXPECT_FALSE(below->HasAttribute("k"_ns));
    EXPECT_EQ(other->GetAttributeOr("k"_ns, ""_ns), "v");
    EXPECT_EQ(deep->GetAttributeOr("k"_ns, ""_ns), "v");
}

TEST(XmlItem, InheritAttributesFromTheNearestAncestor) {
    // The flag decides whether the root's own attributes are handed down; those of the items below
    // it are handed down in both rounds.
    for (bool includeOwn : {false, true}) {
        NXmlItem root("root"_ns);
        root.SetAttribute("x"_ns, "root"_ns);
        NXmlItem* a = root.AddSubItem("a"_ns);
        NXmlItem* a1 = a->AddSubItem("a1"_ns);
        NXmlItem* b = root.AddSubItem("b"_ns);
        b->SetAttribute("x"_ns, "b"_ns);
        b->SetAttribute("y"_ns, "b"_ns);
        NXmlItem* b1 = b->AddSubItem("b1"_ns);
        NXmlItem* b2 = b1->AddSubItem("b2"_ns);
        b2->SetAttribute("y"_ns, "b2"_ns);
        NXmlItem* b3 = b2->AddSubItem("b3"_ns);
        root.InheritAttributes(includeOwn);
        EXPECT_EQ(a->GetAttributeOr("x"_ns, "-"_ns), includeOwn ? "root" : "-");
        EXPECT_EQ(a1->GetAttributeOr("x"_ns, "-"_ns), includeOwn ? "root" : "-");
        // "b" is nearer than the root, so its value wins whatever the flag says.
        EXPECT_EQ(b1->GetAttributeOr("x"_ns, "-"_ns), "b");
        EXPECT_EQ(b3->GetAttributeOr("x"_ns, "-"_ns), "b");
        EXPECT_EQ(b1->GetAttributeOr("y"_ns, "-"_ns), "b");
        // Each attribute is inherited separately: "b3" takes y from "b2", but x from "b", since
        // "b2" had none of its own.
        EXPECT_EQ(b3->GetAttributeOr("y"_ns, "-"_ns), "b2");
    }
}

TEST(XmlItem, NormalizeNameCaseLowersNamesOnly) {
    NXmlItem root("ROOT"_ns);
    root.SetAttribute("Key"_ns, "Value"_ns);
    root.AddSubItem("Sub"_ns)->SetAttribute("ÄB"_ns, "X"_ns);
    // Reaches the item's own name, its attribute names and the items below, and leaves the values
    // alone.
    root.NormalizeNameCase();
    EXPECT_EQ(root.GetName(), "root");
    EXPECT_EQ(AttributeNames(root), "key");
    EXPECT_EQ(root.GetAttributeOr("key"_ns, ""_ns), "Value");
    EXPECT_EQ(root.GetSubItem(0)->GetName(), "sub");
}

// Reports its destruction through the pointer, so the counter must outlive the object.
struct Counted : NObject {
    explicit Counted(int* count) : count(count) {}
    ~Counted() override { ++*count; }
    int* count;
};

TEST(XmlItem, OwnsItsAttachedObjectOnlyWithKindTwo) {
    int deleted = 0;
    // Lives on the stack, so the item must not delete it. Its own destructor raises the counter
    // only after the check below.
    Counted kept(&deleted);
    {
        NXmlItem item("x"_ns);
        item.AddSubItem("owner"_ns)->m_attached = new Counted(&deleted);
        // Ownership comes from this kind, not from setting the pointer.
        item.GetSubItem(0)->m_attachedKind = NXmlItem::kOwnsAttached;
        item.m_attached = &kept; // kind 0: not owned
    }
    // One for the object that "owner" held; a count of 2 would mean that the object on the stack
    // had been deleted as well.
    EXPECT_EQ(deleted, 1);
}

TEST(XmlItem, MillionLevelsComeApartWithoutRecursion) {
    NXmlItem root("root"_ns);
    NXmlItem* item = &root;
    // Each new item goes below the last, giving one chain. A call per level could exhaust the
    // stack in the count, in the attribute walk and in the root's destructor at the end.
    for (int i = 0; i < 1000000; ++i)
        item = item->AddSubItem("n"_ns);
    EXPECT_EQ(item->GetDepth(), 1000000);
    EXPECT_EQ(root.CountSubItemsRecursive("n"_ns), 1000000);
    root.SetAttributeRecursive("k"_ns, "v"_ns);
    EXPECT_EQ(item->GetAttributeOr("k"_ns, ""_ns), "v");
}

// --- Iterators ------------------------------------------------------------------------------

TEST(XmlIterator, NamedWalkSurvivesDeletingTheCurrentItem) {
    NXmlItem root("root"_ns);
    for (const char* name : {"a", "b", "a", "c"})
        root.AddSubItem(NString(name))->SetValue(NString(name));
    // Gives the later "a" a value of its own, so the test can tell which of the two was returned.
    root.GetSubItem(2)->SetValue("second a"_ns);

    NXmlItemIterator it;
    it.Init(&root, "A"_ns);
    EXPECT_NEXCEPTION(it.GetCurrent(), "XML item iterator has not been initialized.", 0);
    EXPECT_NEXCEPTION(it.DeleteCurrent(), "XML item iterator has not been initialized.", 0);
    NXmlItem* first = it.Next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(it.GetCurrent(), first);
    it.DeleteCurrent();
    // After the deletion the array is b, a, c and the cursor stays at index 0: it looks at "b",
    // passes it and stops at index 1.
    NXmlItem* second = it.Next();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetValue(), "second a");
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(LinkedNames(root), "b,a,c");
}

TEST(XmlIterator, PrefixWalk) {
    NXmlItem root("root"_ns);
    for (const char* name : {"p1", "q", "", "P2", "resourceImage", "p"})
        root.AddSubItem(NString(name));
    NXmlItemPrefixIterator it;
    it.Init(&root, "p"_ns);
    EXPECT_NEXCEPTION(it.GetCurrent(), "XML item prefix iterator has not been initialized.", 0);
    std::string seen;
    while (NXmlItem* item = it.Next())
        seen += item->GetName().ToUtf8() + ";";
    // "P2" matches because case is ignored, and "p" because a name equal to the prefix counts.
    EXPECT_EQ(seen, "p1;P2;p;");
    // A second Init starts the cursor afresh after a finished walk.
    it.Init(&root, ""_ns);
    int all = 0;
    while (it.Next())
        ++all;
    EXPECT_EQ(all, 6);
}

// root{x{y}, z}
struct SmallTree {
    // Members are initialized in the order of their declaration, and each one here uses an earlier
    // one, so the order must stay.
    NXmlItem* root = new NXmlItem("root"_ns);
    NXmlItem* x = root->AddSubItem("x"_ns);
    NXmlItem* y = x->AddSubItem("y"_ns);
    NXmlItem* z = root->AddSubItem("z"_ns);
    ~SmallTree() {
        // A test that deletes the root itself sets the pointer to null, which prevents a second
        // deletion here.
        if (root)
            root->Delete();
    }
};

TEST(XmlIterator, TreeWalkInDocumentOrder) {
    SmallTree t;
    // An attribute alone makes the cursor push the item; its frame has no sub-items and must be
    // dropped without disturbing the step to z.
    t.y->SetAttribute("a"_ns, "1"_ns); // pushed and popped again
    NXmlItemTreeIterator it;
    it.Init(t.root);
    EXPECT_EQ(it.GetCurrent(), t.root);
    EXPECT_EQ(it.Next(), t.x);
    EXPECT_EQ(it.Next(), t.y);
    EXPECT_EQ(it.Next(), t.z);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_NEXCEPTION(it.GetCurrent(), "XML item iterator has not been initialized.", 0);
    EXPECT_EQ(it.Next(), nullptr);
}

TEST(XmlIterator, TreeWalkSurvivesDeletions) {
    {
        SmallTree t;
        NXmlItemTreeIterator it;
        it.Init(t.root);
        it.Next();
        EXPECT_EQ(it.Next(), t.y);
        // With y gone, x has no sub-items left: its frame is dropped and the root's index moves
        // from 0 to 1, which is z.
        it.DeleteCurrent(); // never pushed
        EXPECT_EQ(it.Next(), t.z);
        EXPECT_EQ(it.Next(), nullptr);
    }
    {
        SmallTree t;
        NXmlItemTreeIterator it;
        it.Init(t.root);
        EXPECT_EQ(it.Next(), t.x);
        NXmlItem* z = t.z;
        // The frame of x is dropped and the root's index stays at 0, where z now stands.
        it.DeleteCurrent(); // pushed: its sub-items go with it
        EXPECT_EQ(it.Next(), z);
        EXPECT_EQ(it.Next(), nullptr);
    }
    {
        SmallTree t;
        NXmlItemTreeIterator it;
        it.Init(t.root);
        // The only frame belongs to the deleted root, so the next step empties the stack and
        // returns null.
        it.DeleteCurrent(); // the root itself
        t.root = nullptr;
        EXPECT_EQ(it.Next(), nullptr);
    }
}

} // namespace
