// Base64 of 1 MiB against memcpy of the same bytes, and NSearchPattern over a
// 10 MiB text against std::search with the Boyer-Moore-Horspool searcher, so
// that the distance to the limit shows.
#include "nlibrary/core/base64.h"
#include "nlibrary/core/searchpattern.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// 1,048,576 is 3 * 349,525 + 1, so the encoder also has to deal with a single byte left over at
// the end.
constexpr size_t kBase64Size = 1 << 20;
constexpr size_t kTextSize = 10 << 20;

const std::vector<uint8_t>& Bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kBase64Size);
        std::mt19937 random(1);
        for (auto& x : b)
            x = static_cast<uint8_t>(random());
        return b;
    }();
    return bytes;
}

const std::string& Encoded() {
    static const std::string text = [] {
        // Room for every full group of three bytes plus one last group of four characters: 349,525
        // * 4 + 4 = 1,398,104. The resize then keeps only the length that Base64Encode returned.
        std::string t(kBase64Size / 3 * 4 + 4, '\0');
        t.resize(static_cast<size_t>(
            Base64Encode(Bytes().data(), static_cast<int32_t>(kBase64Size), t.data())));
        return t;
    }();
    return text;
}

// Words of lower-case letters and blanks; the pattern occurs once, at the very end.
const char* kPattern = "needle in the haystack";
const std::string& Text8() {
    static const std::string text = [] {
        std::string t;
        t.reserve(kTextSize + 64);
        std::mt19937 random(2);
        // Stops 32 characters short, which leaves room for the 22 of the pattern: 10,485,728 + 22
        // = 10,485,750 characters in all.
        while (t.size() < kTextSize - 32)
            t.push_back(random() % 6 == 0 ? ' ' : static_cast<char>('a' + random() % 26));
        t += kPattern;
        return t;
    }();
    return text;
}
const std::u16string& Text16() {
    // Widens byte by byte, which is right because the text is pure ASCII; positions are therefore
    // the same in both texts.
    static const std::u16string text(Text8().begin(), Text8().end());
    return text;
}

void BM_Memcpy1MiB(benchmark::State& state) {
    std::vector<uint8_t> out(kBase64Size);
    for (auto _ : state) {
        std::memcpy(out.data(), Bytes().data(), kBase64Size);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler assume that the written memory is read, so it cannot drop the copy as
        // unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBase64Size));
}
BENCHMARK(BM_Memcpy1MiB);

void BM_Base64Encode1MiB(benchmark::State& state) {
    std::string out(kBase64Size / 3 * 4 + 4, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Base64Encode(Bytes().data(), static_cast<int32_t>(kBase64Size), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBase64Size));
}
BENCHMARK(BM_Base64Encode1MiB);

void BM_Base64Decode1MiB(benchmark::State& state) {
    const std::string& text = Encoded();
    // Counted in whole groups of three, 1 MiB comes to 349,526 * 3 = 1,048,578 bytes; the 4 spare
    // bytes cover a last group written in full.
    std::vector<uint8_t> out(kBase64Size + 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Base64Decode(text.data(), static_cast<int32_t>(text.size()), out.data()));
        benchmark::ClobberMemory();
    }
    // Counts the decoded bytes, not the longer text, so the rate compares directly with encoding
    // and memcpy.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBase64Size));
}
BENCHMARK(BM_Base64Decode1MiB);

void BM_StdSearchHorspool8(benchmark::State& state) {
    const std::string& text = Text8();
    std::string pattern(kPattern);
    // The constructor builds the skip table, so that cost stays outside the loop. The searcher
    // keeps iterators into pattern, which must outlive it unchanged.
    std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(std::search(text.begin(), text.end(), searcher));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StdSearchHorspool8);

void BM_StdSearchHorspool16(benchmark::State& state) {
    const std::u16string& text = Text16();
    std::u16string pattern(kPattern, kPattern + std::strlen(kPattern));
    std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(std::search(text.begin(), text.end(), searcher));
    // Counts characters, not bytes: the 16-bit text takes twice the memory, but its rate then
    // compares per character with the 8-bit search. BM_SearchPattern reports in the same way.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StdSearchHorspool16);

// range(0): 0 the 8-bit literal text, 1 the 16-bit text; range(1): case sensitive.
void BM_SearchPattern(benchmark::State& state) {
    // Text8() is static, so the characters behind the literal stay valid for the whole run. It
    // contains no zero character that could end the text early.
    NString text = state.range(0) == 0 ? NString::Literal(Text8().c_str()) : NString();
    if (state.range(0) == 1)
        text.AppendChars(Text16().data(), static_cast<int32_t>(Text16().size()));
    NSearchPattern pattern;
    // Set once before the loop, as the std searchers are, so that only Find is timed.
    pattern.Set(NString::Literal(kPattern), state.range(1) != 0);
    // The pattern ends the text, so it must be found at 10,485,750 - 22 = 10,485,728. Any other
    // result, an earlier match included, is reported as an error and not as a fast time.
    int32_t expected = static_cast<int32_t>(Text8().size() - std::strlen(kPattern));
    for (auto _ : state) {
        int32_t at = pattern.Find(text, 0);
        if (at != expected)
            state.SkipWithError("pattern not found where it lies");
        benchmark::DoNotOptimize(at);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text8().size()));
}
// The product gives four runs: 8-bit and 16-bit text, each with and without case sensitivity.
BENCHMARK(BM_SearchPattern)->ArgNames({"wide", "case"})->ArgsProduct({{0, 1}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
