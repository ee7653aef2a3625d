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

} // namespace
