#include "nlibrary/core/sort.h"

#include "test_support.h"

#include <algorithm>
#include <random>

namespace {

int IntCompare(const int& a, const int& b) {
    return a - b;
}

NArray<int> Ints(std::initializer_list<int> values) {
    NArray<int> a;
    for (int v : values)
        a.Append(v);
    return a;
}

TEST(Sort, BinarySearch) {
    NArray<int> a = Ints({1, 3, 5, 7});
    EXPECT_EQ(BinarySearch(0, -1, a, 3, IntCompare), -1);
    EXPECT_EQ(BinarySearch(0, 0, a, 1, IntCompare), 0);
    EXPECT_EQ(BinarySearch(0, 0, a, 2, IntCompare), -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(BinarySearch(0, 3, a, 2 * i + 1, IntCompare), i);
    // A key between two elements: the first probe is the lower middle, index 1.
    std::vector<int> probes;
    EXPECT_EQ(BinarySearch(0, 3, a, 4,
                           [&](const int& e, const int& k) {
                               probes.push_back(static_cast<int>(&e - a.Data()));
                               return e - k;
                           }),
              -1);
    ASSERT_FALSE(probes.empty());
    EXPECT_EQ(probes[0], 1);
}

TEST(Sort, InsertSortedGoesBeforeEqualElements) {
    NArray<NString> a;
    for (const char* s : {"a", "B", "c"})
        a.Append(NString(s));
    auto noCase = [](const NString& x, const NString& y) { return NString::CompareNoCase(x, y); };
    EXPECT_EQ(InsertSorted(a, "b"_ns, noCase), 1);
    EXPECT_EQ(a[1], "b");
    EXPECT_EQ(a[2], "B");
}

TEST(Sort, SortsLikeStdSortAtEverySize) {
    std::mt19937 random(7);
    for (int n : {0, 1, 2, 7, 8, 9, 100, 1024, 1025, 5000}) {
        for (int range : {3, 1000000}) {
            NArray<int> a;
            std::vector<int> reference;
            for (int i = 0; i < n; ++i) {
                int v = static_cast<int>(random() % range);
                a.Append(v);
                reference.push_back(v);
            }
            NQuickSort(a, 0, n - 1, IntCompare);
            std::sort(reference.begin(), reference.end());
            ASSERT_EQ(std::vector<int>(a.begin(), a.end()), reference) << n << " " << range;
        }
    }
}

TEST(Sort, IdenticalValuesNeedOnePartition) {
    NArray<int> a = Ints({4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
    int leftEnd = -5, rightStart = -5;
    auto cmp = IntCompare;
    Partition(a, 0, 9, cmp, leftEnd, rightStart);
    EXPECT_EQ(leftEnd, 0);
    EXPECT_EQ(rightStart, 10);
}

TEST(Sort, SmallRangesUseSelectionSort) {
    // Seven elements: no partition, so no median-of-three swap happens first.
    int comparisons = 0;
    NArray<int> a = Ints({7, 6, 5, 4, 3, 2, 1});
    NQuickSort(a, 0, 6, [&](const int& x, const int& y) {
        ++comparisons;
        return x - y;
    });
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(comparisons, 6 + 5 + 4 + 3 + 2 + 1);
}

TEST(Sort, EqualTextsUnderNoCaseEndUpTogether) {
    NArray<NString> a;
    for (const char* s : {"b", "A", "a"})
        a.Append(NString(s));
    NQuickSort(a, 0, 2,
               [](const NString& x, const NString& y) { return NString::CompareNoCase(x, y); });
    // Selection sort: "b" is the greatest and goes last; "A" and "a" keep their order.
    EXPECT_EQ(a[0], "A");
    EXPECT_EQ(a[1], "a");
    EXPECT_EQ(a[2], "b");
}

// The order of equal elements is part of the sort's result: files list them in
// that order. Elements carry their input position; only the key is compared, and a
// fingerprint of the positions in the sorted order pins that order.
TEST(Sort, OrderOfEqualElementsStaysAsItWas) {
    struct Tagged {
        int key;
        int position;
    };
    const struct {
        int count;
        int keys;
        uint64_t fingerprint;
    } cases[] = {{100, 10, 7595712205606711001ull},
                 {1024, 50, 14725822312229061907ull},
                 {1025, 50, 7116675406679934945ull},
                 {5000, 7, 12333118066423811703ull},
                 {100000, 1000, 9422347356545179491ull}};
    std::mt19937 random(11);
    for (const auto& c : cases) {
        NArray<Tagged> a;
        for (int i = 0; i < c.count; ++i)
            a.Append(Tagged{static_cast<int>(random() % static_cast<unsigned>(c.keys)), i});
        NQuickSort(a, 0, a.Count() - 1,
                   [](const Tagged& x, const Tagged& y) { return x.key - y.key; });
        uint64_t fingerprint = 1469598103934665603ull;
        for (int i = 0; i < a.Count(); ++i) {
            if (i > 0) {
                ASSERT_LE(a[i - 1].key, a[i].key);
            }
            fingerprint = (fingerprint ^ static_cast<uint64_t>(a[i].position)) * 1099511628211ull;
        }
        EXPECT_EQ(fingerprint, c.fingerprint) << c.count;
    }
}

// McIlroy's adversary ("A Killer Adversary for Quicksort"): values are fixed only as
// the sort compares them, always so that the pivot candidate is the smaller, which
// drives any quicksort towards n^2 / 4 comparisons (32,000 elements: 256 million
// before the heap-sort end). The bound below is about 10 n log2 n.
TEST(Sort, CraftedInputStaysNearNLogN) {
    const int n = 32000;
    const int gas = n; // not yet fixed; greater than every fixed value
    std::vector<int> value(n, gas);
    int fixed = 0, candidate = 0;
    int64_t comparisons = 0;
    NArray<int> a;
    for (int i = 0; i < n; ++i)
        a.Append(i);
    NQuickSort(a, 0, n - 1, [&](const int& x, const int& y) {
        ++comparisons;
        if (value[x] == gas && value[y] == gas)
            value[x == candidate ? x : y] = fixed++;
        if (value[x] == gas)
            candidate = x;
        else if (value[y] == gas)
            candidate = y;
        return value[x] - value[y];
    });
    const int64_t bound = 10 * int64_t{n} * 15;
    EXPECT_LT(comparisons, bound);
    for (int i = 1; i < n; ++i)
        ASSERT_LE(value[a[i - 1]], value[a[i]]);

    // The input the adversary made, sorted as plain values.
    NArray<int> crafted;
    for (int v : value)
        crafted.Append(v);
    comparisons = 0;
    NQuickSort(crafted, 0, n - 1, [&](const int& x, const int& y) {
        ++comparisons;
        return x - y;
    });
    EXPECT_LT(comparisons, bound);
    std::vector<int> expected = value;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<int>(crafted.begin(), crafted.end()), expected);
}

// The heap-sort end sorts a range of any size on its own.
TEST(Sort, HeapSortEndSortsEveryRange) {
    std::mt19937 random(3);
    for (int n : {8, 9, 100, 1025, 3000}) {
        NArray<int> a;
        std::vector<int> reference;
        for (int i = 0; i < n; ++i) {
            int v = static_cast<int>(random() % 50);
            a.Append(v);
            reference.push_back(v);
        }
        auto cmp = IntCompare;
        NHeapSortRange(a, 0, n - 1, cmp);
        std::sort(reference.begin(), reference.end());
        EXPECT_EQ(std::vector<int>(a.begin(), a.end()), reference) << n;
    }
}

} // namespace
