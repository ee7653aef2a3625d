// Sorting and string basics against the standard library on the same data.
// The sorts compare like with like: std::sort gets the same three-way
// comparison (taken as "less than 0") and, for texts, the same NString elements.
#include "nlibrary/core/sort.h"
#include "nlibrary/core/string.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The fixed seed gives the same numbers on every call, so BM_NQuickSortInts and BM_StdSortInts
// sort identical data. random() yields unsigned 32-bit values and the cast maps the upper half to
// negative ints, so both signs occur.
std::vector<int> RandomInts(size_t n) {
    std::mt19937 random(1);
    std::vector<int> v(n);
    for (int& x : v)
        x = static_cast<int>(random());
    return v;
}

std::vector<std::u16string> RandomTexts(size_t n) {
    std::mt19937 random(2);
    std::vector<std::u16string> v(n);
    for (auto& s : v) {
        // random() % 20 is 0 to 19, so the lengths run from 4 to 23 characters.
        size_t length = 4 + random() % 20;
        for (size_t i = 0; i < length; ++i)
            s.push_back(static_cast<char16_t>(u'a' + random() % 26));
    }
    return v;
}

// Function objects, so that both sorts can inline them.
constexpr auto ThreeWay = [](const int& x, const int& y) { return x < y ? -1 : (x > y ? 1 : 0); };
constexpr auto NoCase = [](const NString& x, const NString& y) {
    return NString::CompareNoCase(x, y);
};

void BM_NQuickSortInts(benchmark::State& state) {
    std::vector<int> data = RandomInts(1000000);
    for (auto _ : state) {
        state.PauseTiming();
        // Sorting is in place and would leave later passes sorted input, so each pass builds a
        // fresh unsorted copy while the clock stands still.
        NArray<int> a;
        for (int x : data)
            a.Append(x);
        state.ResumeTiming();
        // The bounds are the first and the last index, both inclusive: 0 and 999,999 for a million
        // numbers.
        NQuickSort(a, 0, a.Count() - 1, ThreeWay);
        benchmark::DoNotOptimize(a.Data());
    }
}
BENCHMARK(BM_NQuickSortInts)->Unit(benchmark::kMillisecond);

void BM_StdSortInts(benchmark::State& state) {
    std::vector<int> data = RandomInts(1000000);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int> v = data;
        state.ResumeTiming();
        // Equal elements give 0, and 0 < 0 is false, as the strict ordering of std::sort demands;
        // with <= 0 its behaviour would be undefined.
        std::sort(v.begin(), v.end(),
                  [](const int& x, const int& y) { return ThreeWay(x, y) < 0; });
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_StdSortInts)->Unit(benchmark::kMillisecond);

void BM_NQuickSortStrings(benchmark::State& state) {
    auto texts = RandomTexts(100000);
    for (auto _ : state) {
        state.PauseTiming();
        NArray<NString> a;
        for (const auto& t : texts)
            a.Append(NString(t.c_str()));
        state.ResumeTiming();
        NQuickSort(a, 0, a.Count() - 1, NoCase);
        benchmark::DoNotOptimize(a.Data());
        state.PauseTiming();
        // The strings are destroyed with the clock stopped, so that the time is that of sorting
        // and not of 100,000 releases. The clock must run again before the pass ends, since the
        // next pass begins with PauseTiming, which expects a running timer.
        a.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NQuickSortStrings)->Unit(benchmark::kMillisecond);

void BM_StdSortStrings(benchmark::State& state) {
    auto texts = RandomTexts(100000);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<NString> v;
        v.reserve(texts.size());
        for (const auto& t : texts)
            v.emplace_back(t.c_str());
        state.ResumeTiming();
        std::sort(v.begin(), v.end(),
                  [](const NString& x, const NString& y) { return NoCase(x, y) < 0; });
        benchmark::DoNotOptimize(v.data());
        state.PauseTiming();
        // clear() destroys the elements but keeps the vector's memory, so only the freeing of that
        // one block falls into the timed part.
        v.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StdSortStrings)->Unit(benchmark::kMillisecond);

void BM_NStringAppend(benchmark::State& state) {
    NString piece(u"piece of text");
    for (auto _ : state) {
        // Each pass starts from an empty string, so the growth of the buffer up to 13,000
        // characters (1000 pieces of 13) is part of the time.
        NString s;
        for (int i = 0; i < 1000; ++i)
            s.Append(piece);
        benchmark::DoNotOptimize(s.WideData());
    }
}
BENCHMARK(BM_NStringAppend);

void BM_U16StringAppend(benchmark::State& state) {
    std::u16string piece(u"piece of text");
    for (auto _ : state) {
        std::u16string s;
        for (int i = 0; i < 1000; ++i)
            s += piece;
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_U16StringAppend);

void BM_NStringCompare(benchmark::State& state) {
    // The texts share their first 59 characters and differ in the 60th, so the order is not known
    // before the last character is reached.
    NString a(u"a moderately long text to compare, the same up to the end: x");
    NString b(u"a moderately long text to compare, the same up to the end: y");
    for (auto _ : state)
        benchmark::DoNotOptimize(NString::Compare(a, b));
}
BENCHMARK(BM_NStringCompare);

void BM_U16StringCompare(benchmark::State& state) {
    std::u16string a(u"a moderately long text to compare, the same up to the end: x");
    std::u16string b(u"a moderately long text to compare, the same up to the end: y");
    for (auto _ : state)
        benchmark::DoNotOptimize(a.compare(b));
}
BENCHMARK(BM_U16StringCompare);

void BM_NStringCopy(benchmark::State& state) {
    NString a(u"a text long enough that a copy of its characters would cost something");
    for (auto _ : state) {
        NString b(a);
        benchmark::DoNotOptimize(b.WideData());
    }
}
BENCHMARK(BM_NStringCopy);

void BM_U16StringCopy(benchmark::State& state) {
    // 69 characters are too many for the small buffer inside a std::u16string, so each copy
    // allocates, copies and frees.
    std::u16string a(u"a text long enough that a copy of its characters would cost something");
    for (auto _ : state) {
        std::u16string b(a);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_U16StringCopy);

} // namespace

BENCHMARK_MAIN();
