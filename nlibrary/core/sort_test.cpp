#include "nlibrary/core/sort.h"

#include "test_support.h"

#include <algorithm>
#include <numeric>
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

// A range outside the array is refused before any element is touched; an empty
// or one-element range needs no element at all.
TEST(Sort, RangeOutsideTheArrayThrows) {
    NArray<int> a = Ints({3, 1, 2});
    EXPECT_NEXCEPTION(NQuickSort(a, 0, 3, IntCompare), "Index out of range.", 0);
    EXPECT_NEXCEPTION(NQuickSort(a, -1, 2, IntCompare), "Index out of range.", 0);
    NQuickSort(a, 0, -1, IntCompare);
    NQuickSort(a, 5, 5, IntCompare);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{3, 1, 2}));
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

// The sort as it was before its inner loops were reworked for speed, kept as a
// plain copy: the order of equal elements shows in files, so NQuickSort must give
// exactly this permutation after exactly this sequence of comparisons.
namespace ReferenceOrder {

template <typename T, typename P, typename Cmp>
void SelectionSort(NArray<T, P>& array, int32_t low, int32_t high, Cmp& cmp) {
    for (int32_t end = high; end > low; --end) {
        int32_t greatest = low;
        for (int32_t k = low + 1; k <= end; ++k)
            if (cmp(array[k], array[greatest]) > 0)
                greatest = k;
        array.Swap(greatest, end);
    }
}

template <typename T, typename P, typename Cmp>
void Split(NArray<T, P>& array, int32_t low, int32_t high, Cmp& cmp, int32_t& leftEnd,
           int32_t& rightStart) {
    int32_t p = low + (high - low) / 2;
    if (cmp(array[low], array[high]) > 0)
        array.Swap(low, high);
    if (cmp(array[low], array[p]) > 0)
        array.Swap(low, p);
    if (cmp(array[p], array[high]) > 0)
        array.Swap(p, high);
    int32_t i = low, j = high;
    for (;;) {
        if (p > i) {
            do
                ++i;
            while (i < p && cmp(array[i], array[p]) <= 0);
        }
        if (p <= i) {
            do
                ++i;
            while (i <= high && cmp(array[i], array[p]) <= 0);
        }
        do
            --j;
        while (j > p && cmp(array[j], array[p]) > 0);
        if (j < i)
            break;
        array.Swap(i, j);
        if (p == j)
            p = i;
    }
    ++j;
    if (p < j) {
        do
            --j;
        while (j > p && cmp(array[j], array[p]) == 0);
    }
    if (p >= j) {
        do
            --j;
        while (j > low && cmp(array[j], array[p]) == 0);
    }
    leftEnd = j;
    rightStart = i;
}

template <typename T, typename P, typename Cmp>
void HeapSort(NArray<T, P>& array, int32_t low, int32_t high, Cmp& cmp) {
    const int32_t n = high - low + 1;
    auto siftDown = [&](int32_t root, int32_t size) {
        for (;;) {
            int32_t child = 2 * root + 1;
            if (child >= size)
                return;
            if (child + 1 < size && cmp(array[low + child + 1], array[low + child]) > 0)
                ++child;
            if (cmp(array[low + child], array[low + root]) <= 0)
                return;
            array.Swap(low + root, low + child);
            root = child;
        }
    };
    for (int32_t root = n / 2 - 1; root >= 0; --root)
        siftDown(root, n);
    for (int32_t end = n - 1; end > 0; --end) {
        array.Swap(low, low + end);
        siftDown(0, end);
    }
}

inline int32_t DepthLimit(int32_t n) {
    int32_t log2 = 0;
    while (n > 1) {
        n >>= 1;
        ++log2;
    }
    return 2 * log2 + 8;
}

template <typename T, typename P, typename Cmp>
void SortRange(NArray<T, P>& array, int32_t low, int32_t high, Cmp& cmp, int32_t depth,
               int32_t limit) {
    if (high - low + 1 < 8) {
        SelectionSort(array, low, high, cmp);
        return;
    }
    struct Range {
        int32_t low, high, depth;
    };
    NArray<Range> stack;
    for (;;) {
        if (high - low + 1 < 8) {
            SelectionSort(array, low, high, cmp);
        } else if (depth > limit) {
            HeapSort(array, low, high, cmp);
        } else if (high - low < 1024) {
            int32_t leftEnd, rightStart;
            Split(array, low, high, cmp, leftEnd, rightStart);
            SortRange(array, low, leftEnd, cmp, depth + 1, limit);
            SortRange(array, rightStart, high, cmp, depth + 1, limit);
        } else {
            int32_t leftEnd, rightStart;
            Split(array, low, high, cmp, leftEnd, rightStart);
            stack.Append(Range{low, leftEnd, depth + 1});
            stack.Append(Range{rightStart, high, depth + 1});
        }
        if (stack.IsEmpty())
            return;
        const Range next = stack[stack.Count() - 1];
        stack.RemoveAt(stack.Count() - 1);
        low = next.low;
        high = next.high;
        depth = next.depth;
    }
}

template <typename T, typename P, typename Cmp>
void Sort(NArray<T, P>& array, int32_t low, int32_t high, Cmp cmp) {
    SortRange(array, low, high, cmp, 0, DepthLimit(high - low + 1));
}

} // namespace ReferenceOrder

struct Tagged {
    int key;
    int position;
};

// Sorts records {key, position} with NQuickSort and with the reference,
// comparing keys only, and checks that both give the same permutation after the
// same comparisons (the positions of both arguments, in order). Plain numbers
// take the partition that compares ahead: the positions themselves, compared by
// their keys, must come out in the reference order too.
void ExpectReferenceOrder(const std::vector<int>& keys, const std::string& label) {
    NArray<Tagged> ours, reference;
    NArray<int> oursPositions, referencePositions;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        ours.Append(Tagged{keys[static_cast<size_t>(i)], i});
        reference.Append(Tagged{keys[static_cast<size_t>(i)], i});
        oursPositions.Append(i);
        referencePositions.Append(i);
    }
    struct Trace {
        uint64_t digest = 1469598103934665603ull;
        int64_t count = 0;
        int operator()(const Tagged& x, const Tagged& y) {
            ++count;
            digest = (digest ^ static_cast<uint64_t>(x.position)) * 1099511628211ull;
            digest = (digest ^ static_cast<uint64_t>(y.position)) * 1099511628211ull;
            return x.key < y.key ? -1 : (x.key > y.key ? 1 : 0);
        }
    };
    Trace oursTrace, referenceTrace;
    const int32_t high = ours.Count() - 1;
    NQuickSort(ours, 0, high, [&](const Tagged& x, const Tagged& y) { return oursTrace(x, y); });
    ReferenceOrder::Sort(reference, 0, high,
                         [&](const Tagged& x, const Tagged& y) { return referenceTrace(x, y); });
    EXPECT_EQ(oursTrace.count, referenceTrace.count) << label;
    EXPECT_EQ(oursTrace.digest, referenceTrace.digest) << label;
    for (int i = 0; i < ours.Count(); ++i)
        ASSERT_EQ(ours[i].position, reference[i].position) << label << " at " << i;

    auto byKey = [&](const int& x, const int& y) {
        const int a = keys[static_cast<size_t>(x)], b = keys[static_cast<size_t>(y)];
        return a < b ? -1 : (a > b ? 1 : 0);
    };
    NQuickSort(oursPositions, 0, high, byKey);
    ReferenceOrder::Sort(referencePositions, 0, high, byKey);
    for (int i = 0; i < ours.Count(); ++i)
        ASSERT_EQ(oursPositions[i], referencePositions[i]) << label << " (numbers) at " << i;
}

TEST(Sort, PermutationAndComparisonsMatchTheReferenceOrder) {
    std::mt19937 random(5);
    std::vector<int> sizes;
    for (int n = 0; n <= 20; ++n)
        sizes.push_back(n);
    for (int n : {1023, 1024, 1025, 1026, 5000, 100000})
        sizes.push_back(n);
    for (int n : sizes) {
        const std::string size = std::to_string(n);
        for (int distinct : {2, 5, 100, 1000000000}) {
            std::vector<int> keys(static_cast<size_t>(n));
            for (int& k : keys)
                k = static_cast<int>(random() % static_cast<unsigned>(distinct));
            ExpectReferenceOrder(keys, size + " random of " + std::to_string(distinct));
        }
        std::vector<int> sorted(static_cast<size_t>(n)), pipe(static_cast<size_t>(n)),
            sawtooth(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            sorted[static_cast<size_t>(i)] = i / 3; // runs of equal keys
            pipe[static_cast<size_t>(i)] = std::min(i, n - 1 - i);
            sawtooth[static_cast<size_t>(i)] = i % 37;
        }
        ExpectReferenceOrder(sorted, size + " sorted");
        ExpectReferenceOrder(std::vector<int>(sorted.rbegin(), sorted.rend()), size + " reversed");
        ExpectReferenceOrder(std::vector<int>(static_cast<size_t>(n), 4), size + " all equal");
        ExpectReferenceOrder(pipe, size + " organ pipe");
        ExpectReferenceOrder(sawtooth, size + " sawtooth");
    }
}

// Texts are moved as whole words, never copied: equal texts under no-case keep
// the reference order, and each text is still the one it was.
TEST(Sort, TextsFollowTheReferenceOrder) {
    std::mt19937 random(9);
    const char* const words[] = {
        "alpha", "Alpha", "ALPHA", "beta", "Beta", "gamma", "\xc3\xa9t\xc3\xa9", "ete"};
    NArray<NString> ours, reference;
    for (int i = 0; i < 3000; ++i) {
        NString text(words[random() % 8]);
        ours.Append(text);
        reference.Append(text);
    }
    auto noCase = [](const NString& x, const NString& y) { return NString::CompareNoCase(x, y); };
    NQuickSort(ours, 0, ours.Count() - 1, noCase);
    ReferenceOrder::Sort(reference, 0, reference.Count() - 1, noCase);
    for (int i = 0; i < ours.Count(); ++i) {
        ASSERT_NE(ours[i].WideData(), nullptr);
        ASSERT_EQ(ours[i].WideData(), reference[i].WideData()) << i;
    }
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
// before the heap-sort end). Elements are the indices 0..n-1 of its values.
struct Adversary {
    explicit Adversary(int n) : gas(n), value(static_cast<size_t>(n), n) {}
    int operator()(int x, int y) {
        ++comparisons;
        int& vx = value[static_cast<size_t>(x)];
        int& vy = value[static_cast<size_t>(y)];
        if (vx == gas && vy == gas)
            (x == candidate ? vx : vy) = fixed++;
        if (vx == gas)
            candidate = x;
        else if (vy == gas)
            candidate = y;
        return vx - vy;
    }
    const int gas; // not yet fixed; greater than every fixed value
    std::vector<int> value;
    int fixed = 0, candidate = 0;
    int64_t comparisons = 0;
};

NArray<int> Indices(int n) {
    NArray<int> a;
    for (int i = 0; i < n; ++i)
        a.Append(i);
    return a;
}

// The bound below is about 10 n log2 n.
TEST(Sort, CraftedInputStaysNearNLogN) {
    const int n = 32000;
    Adversary adversary(n);
    NArray<int> a = Indices(n);
    NQuickSort(a, 0, n - 1, [&](const int& x, const int& y) { return adversary(x, y); });
    const int64_t bound = 10 * int64_t{n} * 15;
    EXPECT_LT(adversary.comparisons, bound);
    const std::vector<int>& value = adversary.value;
    for (int i = 1; i < n; ++i)
        ASSERT_LE(value[static_cast<size_t>(a[i - 1])], value[static_cast<size_t>(a[i])]);

    // The input the adversary made, sorted as plain values.
    NArray<int> crafted;
    for (int v : value)
        crafted.Append(v);
    int64_t comparisons = 0;
    NQuickSort(crafted, 0, n - 1, [&](const int& x, const int& y) {
        ++comparisons;
        return x - y;
    });
    EXPECT_LT(comparisons, bound);
    std::vector<int> expected = value;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<int>(crafted.begin(), crafted.end()), expected);
}

// A comparison whose answers depend on what it was asked before (and the
// heap-sort end that this one reaches) gives the reference order too, after the
// same comparisons, for elements compared once a step; the input it makes, sorted
// by its values, comes out in the reference order on both partitions.
TEST(Sort, AdversaryFollowsTheReferenceOrder) {
    for (int n : {1100, 32000}) {
        Adversary oursAdversary(n), referenceAdversary(n);
        NArray<Tagged> ours, reference;
        for (int i = 0; i < n; ++i) {
            ours.Append(Tagged{i, i});
            reference.Append(Tagged{i, i});
        }
        NQuickSort(ours, 0, n - 1,
                   [&](const Tagged& x, const Tagged& y) { return oursAdversary(x.key, y.key); });
        ReferenceOrder::Sort(reference, 0, n - 1, [&](const Tagged& x, const Tagged& y) {
            return referenceAdversary(x.key, y.key);
        });
        EXPECT_EQ(oursAdversary.comparisons, referenceAdversary.comparisons) << n;
        EXPECT_EQ(oursAdversary.value, referenceAdversary.value) << n;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(ours[i].position, reference[i].position) << n << " at " << i;
        ExpectReferenceOrder(referenceAdversary.value, "crafted " + std::to_string(n));
    }
}

// A comparison that answers at random (a faulty one) still ends, stays inside
// the range and keeps every element, on both partitions.
TEST(Sort, InconsistentComparisonEndsAndKeepsEveryElement) {
    std::mt19937 random(13);
    auto coin = [&] { return static_cast<int>(random() % 3) - 1; };
    for (int n : {8, 9, 50, 1000, 5000}) {
        for (int round = 0; round < 10; ++round) {
            NArray<int> numbers = Indices(n);
            NArray<Tagged> records;
            for (int i = 0; i < n; ++i)
                records.Append(Tagged{i, i});
            NQuickSort(numbers, 0, n - 1, [&](const int&, const int&) { return coin(); });
            NQuickSort(records, 0, n - 1, [&](const Tagged&, const Tagged&) { return coin(); });
            std::vector<int> a(numbers.begin(), numbers.end()), b;
            for (const Tagged& t : records)
                b.push_back(t.key);
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            std::vector<int> all(static_cast<size_t>(n));
            std::iota(all.begin(), all.end(), 0);
            ASSERT_EQ(a, all) << n;
            ASSERT_EQ(b, all) << n;
        }
    }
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
