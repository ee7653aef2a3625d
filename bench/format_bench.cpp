// NFormat of a message with three arguments (a text, an integer, a double)
// against snprintf of the same message, side by side.
#include "nlibrary/core/format.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void BM_NFormat(benchmark::State& state) {
    NString name("settings.xml");
    int64_t line = 1234;
    double seconds = 0.0625;
    for (auto _ : state) {
        NString text = NFormat("Could not read \"{0}\" at line {1} after {2.3} seconds."_ns)
                           .Arg(name)
                           .Arg(line)
                           .Arg(seconds)
                           .GetText();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_NFormat);

void BM_Snprintf(benchmark::State& state) {
    const char* name = "settings.xml";
    long long line = 1234;
    double seconds = 0.0625;
    char buffer[256];
    for (auto _ : state) {
        int n = std::snprintf(buffer, sizeof buffer,
                              "Could not read \"%s\" at line %lld after %.3f seconds.", name, line,
                              seconds);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_Snprintf);

// The same, ending in an NString as NFormat does.
void BM_SnprintfToNString(benchmark::State& state) {
    const char* name = "settings.xml";
    long long line = 1234;
    double seconds = 0.0625;
    char buffer[256];
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer,
                      "Could not read \"%s\" at line %lld after %.3f seconds.", name, line,
                      seconds);
        NString text(buffer);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SnprintfToNString);

} // namespace

BENCHMARK_MAIN();
