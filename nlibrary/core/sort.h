// Sorting and searching of NArray ranges.
//
// The order of equal elements shows in files that the library writes, so
// these follow one fixed algorithm: a median-of-three quicksort with a
// selection sort below 8 elements, recursion for ranges up to 1024 elements
// and an explicit range stack above; a range that is still being partitioned
// past a depth of about 2 x log2(n), which only crafted input reaches, is
// finished by a heap sort. A comparison returns a negative value
// when its first argument orders before the second, 0 when equal.
//
//   NQuickSort(names, 0, names.Count() - 1, [](const NString& a, const NString& b) {
//       return NString::CompareNoCase(a, b); });
#pragma once

#include "nlibrary/core/array.h"

#include <cstdint>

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

// Selection sort: the first of equal greatest elements goes to the end.
template <typename T, typename P, typename Cmp>
void SortSmallRange(NArray<T, P>& array, int32_t low, int32_t high, Cmp& cmp) {
    for (int32_t end = high; end > low; --end) {
        int32_t greatest = low;
        for (int32_t k = low + 1; k <= end; ++k)
            if (cmp(array[k], array[greatest]) > 0)
                greatest = k;
        array.Swap(greatest, end);
    }
}

// Splits low..high around a median-of-three pivot; elements strictly between
// leftEnd and rightStart equal the pivot and are in place.
template <typename T, typename P, typename Cmp>
void Partition(NArray<T, P>& array, int32_t low, int32_t high, Cmp& cmp, int32_t& leftEnd,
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

// Heap sort of low..high: the end of a range whose partitions keep going wrong.
template <typename T, typename P, typename Cmp>
void NHeapSortRange(NArray<T, P>& array, int32_t low, int32_t high, Cmp& cmp) {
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

// The partition depth past which NQuickSort finishes a range by heap sort: about
// 2 x log2(n), which ordinary inputs do not reach; crafted ones would otherwise
// take quadratic time.
inline int32_t NQuickSortDepthLimit(int32_t n) {
    int32_t log2 = 0;
    while (n > 1) {
        n >>= 1;
        ++log2;
    }
    return 2 * log2 + 8;
}

template <typename T, typename P, typename Cmp>
void NQuickSortRange(NArray<T, P>& array, int32_t low, int32_t high, Cmp& cmp, int32_t depth,
                     int32_t limit) {
    if (high - low + 1 < 8) {
        SortSmallRange(array, low, high, cmp);
        return;
    }
    struct Range {
        int32_t low, high, depth;
    };
    NArray<Range> stack;
    for (;;) {
        if (high - low + 1 < 8) {
            SortSmallRange(array, low, high, cmp);
        } else if (depth > limit) {
            NHeapSortRange(array, low, high, cmp);
        } else if (high - low < 1024) {
            int32_t leftEnd, rightStart;
            Partition(array, low, high, cmp, leftEnd, rightStart);
            NQuickSortRange(array, low, leftEnd, cmp, depth + 1, limit);
            NQuickSortRange(array, rightStart, high, cmp, depth + 1, limit);
        } else {
            int32_t leftEnd, rightStart;
            Partition(array, low, high, cmp, leftEnd, rightStart);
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

// Sorts low..high ascending in place (not stable). Ranges that are still being
// partitioned past NQuickSortDepthLimit are heap-sorted, so no input takes more
// than n log n comparisons.
template <typename T, typename P, typename Cmp>
void NQuickSort(NArray<T, P>& array, int32_t low, int32_t high, Cmp cmp) {
    NQuickSortRange(array, low, high, cmp, 0, NQuickSortDepthLimit(high - low + 1));
}
