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

// Two messages in turn: each formatter parses its format, where one message
// alone is parsed once and then taken from the thread's last parse.
void BM_NFormatTwoFormats(benchmark::State& state) {
    NString name("settings.xml");
    int64_t line = 1234;
    double seconds = 0.0625;
    const NString formats[] = {"Could not read \"{0}\" at line {1} after {2.3} seconds."_ns,
                               "Wrote \"{0}\" up to line {1} in {2.3} seconds."_ns};
    size_t k = 0;
    for (auto _ : state) {
        NString text = NFormat(formats[k]).Arg(name).Arg(line).Arg(seconds).GetText();
        benchmark::DoNotOptimize(text);
        k ^= 1;
    }
}
BENCHMARK(BM_NFormatTwoFormats);

void BM_SnprintfTwoFormats(benchmark::State& state) {
    const char* name = "settings.xml";
    long long line = 1234;
    double seconds = 0.0625;
    const char* formats[] = {"Could not read \"%s\" at line %lld after %.3f seconds.",
                             "Wrote \"%s\" up to line %lld in %.3f seconds."};
    char buffer[256];
    size_t k = 0;
    for (auto _ : state) {
        int n = std::snprintf(buffer, sizeof buffer, formats[k], name, line, seconds);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
        k ^= 1;
    }
}
BENCHMARK(BM_SnprintfTwoFormats);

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
