// Sorting and searching of NArray ranges.
//
// The order of equal elements shows in files that the library writes, so
// these follow one fixed algorithm: a median-of-three quicksort with a
// selection sort below 8 elements, ranges of up to 1024 elements finished
// left part first and larger ones right part first; a range that is still
// being partitioned past a depth of about 2 x log2(n), which only crafted
// input reaches, is finished by a heap sort. A comparison returns a negative
// value when its first argument orders before the second, 0 when equal, and
// must answer the same question alike each time: plain numbers are
// partitioned from comparisons made a block ahead, some of them twice.
//
//   NQuickSort(names, 0, names.Count() - 1, [](const NString& a, const NString& b) {
//       return NString::CompareNoCase(a, b); });
#pragma once

#include "nlibrary/core/array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Index in low..high of an element equal to the key, or -1; cmp(element, key).
template <typename T, typename P, typename K, typename Cmp>
int32_t BinarySearch(int32_t low, int32_t high, const NArray<T, P>& array, const K& key, Cmp cmp) {
    if (low < 0)
        low = 0;
    if (high > array.Count() - 1)
        high = array.Count() - 1;
    int32_t n = high - low + 1;
    if (n < 1 || low > high)
        return -1;
    for (;;) {
        if (n / 2 == 0)
            return cmp(array[low], key) == 0 ? low : -1;
        int32_t middle = (n & 1) ? low + n / 2 : low + n / 2 - 1;
        int r = cmp(array[middle], key);
        if (r == 0)
            return middle;
        if (r > 0)
            high = middle - 1;
        else
            low = middle + 1;
        if (low > high)
            return -1;
        n = high - low + 1;
    }
}

// Inserts before the first element not less than the new one; returns its index.
template <typename T, typename P, typename Cmp>
int32_t InsertSorted(NArray<T, P>& array, const T& element, Cmp cmp) {
    int32_t i = 0;
    while (i < array.Count() && cmp(array[i], element) < 0)
        ++i;
    return array.InsertAt(i, element);
}

namespace NSortDetail {

// Swaps two elements bytewise, whole (texts and pointers move as their words,
// reference counts untouched); an element swapped with itself stays as it is.
template <typename T> inline void SwapElements(T* a, T* b) noexcept {
    alignas(T) unsigned char first[sizeof(T)], second[sizeof(T)];
    std::memcpy(first, static_cast<const void*>(a), sizeof(T));
    std::memcpy(second, static_cast<const void*>(b), sizeof(T));
    std::memcpy(static_cast<void*>(a), second, sizeof(T));
    std::memcpy(static_cast<void*>(b), first, sizeof(T));
}

// The steps below work on element pointers into a range already known to lie
// in the array. SelectionSort, Partition and HeapSort make exactly the
// comparisons, in exactly the order, that SortSmallRange, Partition and
// NHeapSortRange describe; PartitionByBlocks gets Partition's result from
// comparisons made ahead.

template <typename T, typename Cmp> void SelectionSort(T* low, T* high, Cmp& cmp) {
    for (T* end = high; end > low; --end) {
        T* greatest = low;
        for (T* k = low + 1; k <= end; ++k)
            if (cmp(*k, *greatest) > 0)
                greatest = k;
        SwapElements(greatest, end);
    }
}

// Orders the first, middle and last elements; the middle one is the pivot.
template <typename T, typename Cmp> inline T* MedianOfThree(T* low, T* high, Cmp& cmp) {
    T* p = low + (high - low) / 2;
    if (cmp(*low, *high) > 0)
        SwapElements(low, high);
    if (cmp(*low, *p) > 0)
        SwapElements(low, p);
    if (cmp(*p, *high) > 0)
        SwapElements(p, high);
    return p;
}

// The end of a partition: steps j (the last stop of the right scan) down over
// the pivot's equals, so that the left part ends before them.
template <typename T, typename Cmp> inline void TrimPivotEquals(T* low, T* p, T*& j, Cmp& cmp) {
    ++j;
    if (p < j) {
        do
            --j;
        while (j > p && cmp(*j, *p) == 0);
    }
    if (p >= j) {
        do
            --j;
        while (j > low && cmp(*j, *p) == 0);
    }
}

template <typename T, typename Cmp>
void Partition(T* low, T* high, Cmp& cmp, T*& leftEnd, T*& rightStart) {
    T* p = MedianOfThree(low, high, cmp);
    T* i = low;
    T* j = high;
    for (;;) {
        if (p > i) {
            do
                ++i;
            while (i < p && cmp(*i, *p) <= 0);
        }
        if (p <= i) {
            do
                ++i;
            while (i <= high && cmp(*i, *p) <= 0);
        }
        do
            --j;
        while (j > p && cmp(*j, *p) > 0);
        if (j < i)
            break;
        SwapElements(i, j);
        if (p == j)
            p = i;
    }
    TrimPivotEquals(low, p, j, cmp);
    leftEnd = j;
    rightStart = i;
}

// Positions, counted from `from`, of the elements among the next n (at most
// 64) that stop a scan: upwards (from[k]) those after the pivot, downwards
// (from[-k]) those not after it. Returns how many there are. Branch-free, so
// that the order of the data costs no mispredicted jumps.
template <bool Up, typename T, typename Cmp>
inline int32_t BlockStops(T* from, ptrdiff_t n, T& pivot, Cmp& cmp, uint8_t* stops) {
    std::invoke_result_t<Cmp&, T&, T&> result[64];
    for (ptrdiff_t k = 0; k < n; ++k)
        result[k] = cmp(Up ? from[k] : from[-k], pivot);
    int32_t count = 0;
    for (ptrdiff_t k = 0; k < n; ++k) {
        stops[count] = static_cast<uint8_t>(k);
        count += Up ? result[k] > 0 : result[k] <= 0;
    }
    return count;
}

// Partition of plain numbers: the same pivot, the same stops of i and j, the
// same swaps and so the same result as Partition, but the stops are found from
// comparisons made a block of up to 64 elements ahead. That compares some
// elements more than once (and the pivot with itself), which a consistent
// comparison answers alike; every access stays inside low..high whatever the
// comparison answers.
template <typename T, typename Cmp>
void PartitionByBlocks(T* low, T* high, Cmp& cmp, T*& leftEnd, T*& rightStart) {
    T* p = MedianOfThree(low, high, cmp);
    T pivot = *p; // compared as the element at p would be
    // Elements between the last stops of i and j are as they were; the last j
    // holds an element after the pivot and the last i one that is not, so i
    // stops at iLimit (the last j) and j at jLimit (the last i, or the pivot)
    // at the latest, without comparing them again.
    T* i = low;
    T* j = high;
    T* iLimit = high + 1;
    T* jLimit = p;
    uint8_t iStops[64], jStops[64];
    T* iBlock = low + 1; // i's pending stops iStops[iNext..iCount) count up from iBlock
    T* iBlockEnd = low + 1;
    int32_t iNext = 0, iCount = 0;
    T* jBlock = high; // j's count down from jBlock
    T* jBlockEnd = high;
    int32_t jNext = 0, jCount = 0;
    for (;;) {
        for (;;) {
            if (iNext < iCount) {
                T* x = iBlock + iStops[iNext++];
                if (x == p)
                    continue; // the pivot itself never stops i
                i = x < iLimit ? x : iLimit;
                break;
            }
            if (iBlockEnd >= iLimit) {
                i = iLimit;
                break;
            }
            const ptrdiff_t n = iLimit - iBlockEnd < 64 ? iLimit - iBlockEnd : 64;
            iBlock = iBlockEnd;
            iCount = BlockStops<true>(iBlock, n, pivot, cmp, iStops);
            iNext = 0;
            iBlockEnd = iBlock + n;
        }
        for (;;) {
            if (jNext < jCount) {
                T* y = jBlock - jStops[jNext++];
                j = y > jLimit ? y : jLimit;
                break;
            }
            T* const top = jBlockEnd - 1 < j - 1 ? jBlockEnd - 1 : j - 1;
            if (top <= jLimit) {
                j = jLimit;
                break;
            }
            const ptrdiff_t n = top - jLimit < 64 ? top - jLimit : 64;
            jBlock = top;
            jCount = BlockStops<false>(jBlock, n, pivot, cmp, jStops);
            jNext = 0;
            jBlockEnd = jBlock - n + 1;
        }
        // A consistent comparison never stops both at one element; ending
        // there keeps an inconsistent one from stalling.
        if (j <= i)
            break;
        SwapElements(i, j);
        if (p == j)
            p = i;
        iLimit = j;
        jLimit = p > i ? p : i;
    }
    TrimPivotEquals(low, p, j, cmp);
    leftEnd = j;
    rightStart = i;
}

template <typename T, typename Cmp> void HeapSort(T* low, T* high, Cmp& cmp) {
    const ptrdiff_t n = high - low + 1;
    auto siftDown = [&](ptrdiff_t root, ptrdiff_t size) {
        for (;;) {
            ptrdiff_t child = 2 * root + 1;
            if (child >= size)
                return;
            if (child + 1 < size && cmp(low[child + 1], low[child]) > 0)
                ++child;
            if (cmp(low[child], low[root]) <= 0)
                return;
            SwapElements(low + root, low + child);
            root = child;
        }
    };
    for (ptrdiff_t root = n / 2 - 1; root >= 0; --root)
        siftDown(root, n);
    for (ptrdiff_t end = n - 1; end > 0; --end) {
        SwapElements(low, low + end);
        siftDown(0, end);
    }
}

// Plain numbers are cheap to compare again; other elements (texts, records,
// pointers to items) are compared exactly once a step.
template <typename T, typename Cmp>
inline void PartitionRange(T* low, T* high, Cmp& cmp, T*& leftEnd, T*& rightStart) {
    if constexpr (std::is_arithmetic_v<T>)
        PartitionByBlocks(low, high, cmp, leftEnd, rightStart);
    else
        Partition(low, high, cmp, leftEnd, rightStart);
}

} // namespace NSortDetail

// Selection sort: the first of equal greatest elements goes to the end.
template <typename T, typename P, typename Cmp>
void SortSmallRange(NArray<T, P>& array, int32_t low, int32_t high, Cmp& cmp) {
    NSortDetail::SelectionSort(array.Data() + low, array.Data() + high, cmp);
}

// Splits low..high around a median-of-three pivot; elements strictly between
// leftEnd and rightStart equal the pivot and are in place.
template <typename T, typename P, typename Cmp>
void Partition(NArray<T, P>& array, int32_t low, int32_t high, Cmp& cmp, int32_t& leftEnd,
               int32_t& rightStart) {
    T* const base = array.Data();
    T *left, *right;
    NSortDetail::PartitionRange(base + low, base + high, cmp, left, right);
    leftEnd = static_cast<int32_t>(left - base);
    rightStart = static_cast<int32_t>(right - base);
}

// Heap sort of low..high: the end of a range whose partitions keep going wrong.
template <typename T, typename P, typename Cmp>
void NHeapSortRange(NArray<T, P>& array, int32_t low, int32_t high, Cmp& cmp) {
    NSortDetail::HeapSort(array.Data() + low, array.Data() + high, cmp);
}

// The partition depth past which NQuickSort finishes a range by heap sort: about
// 2 x log2(n), which ordinary inputs do not reach; crafted ones would otherwise
// take quadratic time.
constexpr int32_t NQuickSortDepthLimit(int32_t n) {
    int32_t log2 = 0;
    while (n > 1) {
        n >>= 1;
        ++log2;
    }
    return 2 * log2 + 8;
}

// Sorts low..high ascending in place (not stable). Ranges that are still being
// partitioned past NQuickSortDepthLimit are heap-sorted, so no input takes more
// than n log n comparisons. A range of two or more elements that does not lie
// in the array throws "Index out of range." (code 0).
//
// Ranges of up to 1024 elements are sorted left part first, larger ones right
// part first, each part whole before the next; one stack of pending ranges
// gives that order without recursion. It holds at most one range per depth
// below the current one plus the two parts just made, so its size is bounded.
template <typename T, typename P, typename Cmp>
void NQuickSort(NArray<T, P>& array, int32_t low, int32_t high, Cmp cmp) {
    if (high <= low)
        return;
    (void)array.At(low);
    (void)array.At(high);
    T* const base = array.Data();
    if (high - low + 1 < 8) {
        NSortDetail::SelectionSort(base + low, base + high, cmp);
        return;
    }
    const int32_t limit = NQuickSortDepthLimit(high - low + 1);
    struct Range {
        T *low, *high;
        int32_t depth;
    };
    Range stack[NQuickSortDepthLimit(INT32_MAX) + 4];
    int32_t pending = 0;
    Range range{base + low, base + high, 0};
    for (;;) {
        if (range.high - range.low + 1 < 8) {
            NSortDetail::SelectionSort(range.low, range.high, cmp);
        } else if (range.depth > limit) {
            NSortDetail::HeapSort(range.low, range.high, cmp);
        } else {
            T *leftEnd, *rightStart;
            const bool large = range.high - range.low >= 1024;
            NSortDetail::PartitionRange(range.low, range.high, cmp, leftEnd, rightStart);
            const Range left{range.low, leftEnd, range.depth + 1};
            const Range right{rightStart, range.high, range.depth + 1};
            stack[pending++] = large ? left : right;
            stack[pending++] = large ? right : left;
        }
        if (pending == 0)
            return;
        range = stack[--pending];
    }
}
