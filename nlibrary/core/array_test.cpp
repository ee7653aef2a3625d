/*
 * Exercises the growable array through its block sizes, slab and heap storage, index checks,
 * release policies and moves, then the sorted hash set through its key order and ownership.
 * Ownership is observed from outside, by a count of live objects or a flag set in a destructor,
 * while block handling shows in the capacity and data pointer.
 */
#include "nlibrary/core/array.h"
#include "nlibrary/core/hashset.h"

#include "test_support.h"

#include <memory>
#include <string>

namespace {

// Counts its live instances, copies included, so a missed delete leaves the count too high and a
// double one too low.
struct Counted {
    static int alive;
    int value;
    explicit Counted(int v) : value(v) { ++alive; }
    Counted(const Counted& o) : value(o.value) { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(Array, CapacityGrowsByPowersOfTwo) {
    NArray<int> a;
    std::vector<std::pair<int, int>> seen; // count -> capacity after append
    for (int i = 1; i <= 513; ++i) {
        a.Append(i);
        if (i <= 5 || i == 513)
            seen.emplace_back(i, a.Capacity());
    }
    // Counts 1 and 2 keep their exact size; from 3 on the capacity is the next power of two, so
    // 513 elements take 1024.
    std::vector<std::pair<int, int>> expected{{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {513, 1024}};
    EXPECT_EQ(seen, expected);
}

TEST(Array, ReserveSizesTheBlockExactly) {
    NArray<int> a;
    a.Reserve(3);
    EXPECT_EQ(a.Capacity(), 3);
    for (int i = 0; i < 3; ++i)
        a.Append(i);
    EXPECT_EQ(a.Capacity(), 3);
    // The fourth element no longer fits the exact block of 3, so the size goes through rounding: 4
    // here, and 8 for the fifth.
    a.Append(3); // growing rounds as ever
    EXPECT_EQ(a.Capacity(), 4);
    a.Reserve(2); // a larger block stays
    EXPECT_EQ(a.Capacity(), 4);
    a.Append(4);
    EXPECT_EQ(a.Capacity(), 8);
    EXPECT_EQ(a[4], 4);
}

// A block from a slab is never resized in place: every change of size moves
// it to the heap with its elements, and clearing or moving the array frees it
// where it lives (AddressSanitizer checks the frees, LeakSanitizer the slab).
TEST(Array, SlabBlocksMoveToTheHeapWhenTheyChangeSize) {
    // Declared outside the arena's scope, so these arrays go on using their blocks after the arena
    // object is gone.
    NArray<NString> grown, shrunk, moved, cleared, target;
    {
        NSlabArena arena;
        for (NArray<NString>* a : {&grown, &shrunk, &moved, &cleared}) {
            a->ReserveIn(3, arena);
            EXPECT_EQ(a->Capacity(), 3);
            for (const char* text : {"one", "two", "three"})
                a->Append(NString(text));
        }
        target.ReserveIn(2, arena);
        target.Append(NString("zero"));
        // The new size is exactly 5, not 8, because Reserve does not round; the later append of
        // "four" fits without another resize.
        grown.ReserveIn(5, arena); // has a block already: an ordinary Reserve
        EXPECT_EQ(grown.Capacity(), 5);
    }
    grown.Append(NString("four"));
    // Two elements remain, so shrinking changes the capacity from 3 to 2 and forces the copy to
    // the heap.
    shrunk.RemoveAt(0, false, true);
    // The target holds one text in a block of 2, so it is resized to 4 before the three texts are
    // moved in behind it.
    moved.MoveTo(target);
    cleared.Clear();
    auto texts = [](const NArray<NString>& a) {
        std::string out;
        for (const NString& s : a)
            out += s.ToUtf8() + " ";
        return out;
    };
    EXPECT_EQ(texts(grown), "one two three four ");
    EXPECT_EQ(texts(shrunk), "two three ");
    EXPECT_EQ(shrunk.Capacity(), 2);
    EXPECT_EQ(texts(target), "zero one two three ");
    EXPECT_TRUE(moved.IsEmpty());
    EXPECT_EQ(cleared.Capacity(), 0);
    NArray<NString> copy = target; // a copy always lives on the heap
    EXPECT_EQ(texts(copy), "zero one two three ");
}

TEST(Array, RemoveAtOutOfRangeThrowsAndKeepsElements) {
    NArray<int> a;
    a.Append(1);
    a.Append(2);
    EXPECT_NEXCEPTION(a.RemoveAt(-1), "Index out of range.", 0);
    // An index equal to the count is already out of range. The check comes before the release and
    // the count change, so a refused call leaves the array as it was.
    EXPECT_NEXCEPTION(a.RemoveAt(2), "Index out of range.", 0);
    EXPECT_EQ(a.Count(), 2);
    try {
        a.RemoveAt(5);
    } catch (const NException& e) {
        EXPECT_TRUE(e.detail.IsEmpty());
    }
}

TEST(Array, InsertAtClampsTheIndex) {
    NArray<int> a;
    for (int i = 0; i < 3; ++i)
        a.Append(i);
    EXPECT_EQ(a.InsertAt(-5, 9), 0);
    // The array holds 4 elements by now, so index 11 is clamped to 4, which appends.
    EXPECT_EQ(a.InsertAt(a.Count() + 7, 8), 4);
    EXPECT_EQ(a[0], 9);
    EXPECT_EQ(a[4], 8);
}

TEST(Array, TruncateShrinkAndClear) {
    NArray<int> a;
    for (int i = 0; i < 5; ++i)
        a.Append(i);
    // A length above the count returns early, without even shrinking the block.
    a.Truncate(6);
    EXPECT_EQ(a.Count(), 5);
    // capacity 8 for 5 elements; grow to 16, then shrink back to 8
    for (int i = 0; i < 4; ++i)
        a.Append(i);
    // The ninth element exceeds the capacity of 8.
    EXPECT_EQ(a.Capacity(), 16);
    a.Truncate(5);
    EXPECT_EQ(a.Capacity(), 8);
    // A negative length counts as 0, and shrinking to 0 frees the block, hence the null data
    // pointer below.
    a.Truncate(-3);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(Array, OwnedPointersAreDeletedUnlessKept) {
    {
        NArray<Counted*, NOwn> owned;
        owned.Append(new Counted(1));
        owned.Append(new Counted(2));
        owned.Append(new Counted(3));
        owned.RemoveAt(0);
        EXPECT_EQ(Counted::alive, 2);
        Counted* taken = owned[0];
        // The slot goes but the object stays alive, so the caller now has to delete it.
        owned.RemoveAt(0, true);
        EXPECT_EQ(Counted::alive, 2);
        delete taken;
        // Takes over the last object before the array lets go of it. Being declared after the
        // array, it is destroyed first at the end of the scope.
        std::unique_ptr<Counted> kept(owned[0]);
        owned.Clear(true, false); // slots nulled, objects alive, block kept
        EXPECT_NE(owned.Data(), nullptr);
        EXPECT_EQ(Counted::alive, 1);
        // The kept block is used again, and this object belongs to the array, whose destructor
        // deletes it.
        owned.Append(new Counted(4));
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(Array, MoveToHandsOverOrAppends) {
    // NKeep releases nothing, which these pointers to local integers require.
    NArray<int*, NKeep> source, empty, three;
    int values[5] = {0, 1, 2, 3, 4};
    source.Append(&values[3]);
    source.Append(&values[4]);
    int** block = source.Data();
    source.MoveTo(empty);
    // An empty destination takes over the source's block itself, so the address is unchanged.
    EXPECT_EQ(empty.Data(), block);
    EXPECT_EQ(source.Count(), 0);
    EXPECT_EQ(source.Capacity(), 0);
    for (int i = 0; i < 3; ++i)
        three.Append(&values[i]);
    // A destination with elements keeps its own and has the others copied in behind them; the
    // source's block is then freed.
    empty.MoveTo(three);
    ASSERT_EQ(three.Count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(three[i], &values[i]);
    EXPECT_EQ(empty.Data(), nullptr);
}

TEST(Array, TextsAreSharedAndReleased) {
    NArray<NString> a;
    NString text("shared");
    a.Append(text);
    EXPECT_EQ(a[0].WideData(), text.WideData());
    // The block has room for one element, so this insertion reallocates it and the reference
    // passed in would dangle; InsertAt copies the text before growing.
    a.InsertAt(0, a[0]); // an element of the array itself
    EXPECT_EQ(a[0], "shared");
    NArray<NString> copy(a);
    a.RemoveAt(1);
    a.Clear();
    EXPECT_EQ(copy[1], "shared");
}

TEST(Array, OwnedPairsCopyDeeply) {
    NArray<NStringPair*, NOwn> pairs;
    pairs.Append(new NStringPair{"a"_ns, "1"_ns});
    NArray<NStringPair*, NOwn> copy(pairs);
    // Under NOwn a copy clones each object; sharing the pointer would make both arrays delete it.
    EXPECT_NE(copy[0], pairs[0]);
    EXPECT_EQ(copy[0]->value, "1");
}

TEST(SortedHashSet, FindsIgnoringCaseAndOrdersEqualKeys) {
    NSortedHashSet<NString> set;
    set.Insert("KOI8-R"_ns);
    EXPECT_GE(set.Find("koi8-r"_ns), 0);
    set.Insert("abc"_ns);
    set.Insert("ABC"_ns);
    EXPECT_EQ(set.count, 3);
    // Keys that differ just in case land in the same bucket. It may hold other keys as well, so
    // the loop looks for the first match instead of assuming index 0.
    auto& bucket = set.buckets[NSortedHashSet<NString>::BucketOf("abc"_ns)];
    int first = -1;
    for (int i = 0; i < bucket.Count(); ++i)
        if (NString::CompareNoCase(bucket[i], "abc"_ns) == 0 && first < 0)
            first = i;
    ASSERT_GE(first, 0);
    EXPECT_EQ(bucket[first], "ABC"); // the second equal key goes before the first
    EXPECT_EQ(bucket[first + 1], "abc");
    EXPECT_TRUE(set.Remove("Abc"_ns));
    // One call removes a single match, so one of the two equal keys is still in the set.
    EXPECT_EQ(set.count, 2);
    EXPECT_FALSE(set.Remove("missing"_ns));
}

TEST(SortedHashSet, EntriesOwnTheirObjects) {
    struct Probe : NObject {
        // The flag lies outside the object, so it can still be read after the destructor has set
        // it.
        explicit Probe(int* flag) : flag(flag) {}
        ~Probe() override { *flag = 1; }
        int* flag;
    };
    int deleted = 0;
    {
        NSortedHashSet<NHashEntry, NHashEntryRelease> set;
        set.Insert(NHashEntry{"m"_ns, new Probe(&deleted)});
    }
    EXPECT_EQ(deleted, 1);
}

} // namespace
