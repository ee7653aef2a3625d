// Biquad filtering by its three paths against the plain one-sample
// recurrence, and the tiled matrix product against the plain triple loop.
// BM_BiquadProcess (the path Process takes here: four at a time, in AVX
// instructions where the processor has them) against BM_BiquadPlainLoop is the
// comparison of ours with the peer; BM_BiquadVector and BM_BiquadPairs show the
// two block paths called directly.
#include "nlibrary/dsp/filter.h"
#include "nlibrary/dsp/matrix.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

NBiquadFilter MakeLowPass() {
    NBiquadFilter f;
    f.SetType(NFilterType::kLowPass);
    f.SetCosW0(std::cos(0.2));
    f.SetAlpha(std::sin(0.2) / 1.4);
    f.CalculateCoefficients(1);
    return f;
}

std::vector<float> Samples() {
    std::vector<float> x(4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(0.01 * i));
    return x;
}

// The peer: the recurrence written out, one sample at a time.
void BM_BiquadPlainLoop(benchmark::State& state) {
    NBiquadFilter f = MakeLowPass();
    const double* c = f.GetCoefficients();
    std::vector<float> x = Samples();
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (auto _ : state) {
        for (float& s : x) {
            const double y = c[0] * s + c[2] * x1 + c[4] * x2 + c[1] * y1 + c[3] * y2;
            x2 = x1;
            x1 = s;
            y2 = y1;
            y1 = y;
            s = static_cast<float>(y);
        }
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

void BM_BiquadProcess(benchmark::State& state) {
    NBiquadFilter f = MakeLowPass();
    std::vector<float> x = Samples();
    NBiquadState s;
    for (auto _ : state) {
        f.Process(s, x.data(), x.data(), static_cast<int32_t>(x.size()));
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

void BM_BiquadPairs(benchmark::State& state) {
    NBiquadFilter f = MakeLowPass();
    std::vector<float> x = Samples();
    NBiquadState s;
    for (auto _ : state) {
        f.ProcessPairs(s, x.data(), x.data(), static_cast<int32_t>(x.size()));
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

void BM_BiquadVector(benchmark::State& state) {
    NBiquadFilter f = MakeLowPass();
    std::vector<float> x = Samples();
    NBiquadState s;
    for (auto _ : state) {
        f.ProcessVector(s, x.data(), x.data(), static_cast<int32_t>(x.size()));
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

NMatrix Filled(int32_t rows, int32_t cols) {
    NMatrix m;
    m.SetSize(rows, cols);
    for (int32_t i = 0; i < rows * cols; ++i)
        m.Data()[i] = (i % 17) * 0.25;
    return m;
}

// 256 x 256 square factors take the tiled product.
void BM_MatrixTiled(benchmark::State& state) {
    NMatrix a = Filled(256, 256), b = Filled(256, 256), c;
    for (auto _ : state) {
        c.Multiply(a, b);
        benchmark::DoNotOptimize(c.Data());
    }
}

// The peer: the plain triple loop on the same factors.
void BM_MatrixPlainLoop(benchmark::State& state) {
    NMatrix a = Filled(256, 256), b = Filled(256, 256), c = Filled(256, 256);
    for (auto _ : state) {
        for (int32_t i = 0; i < 256; ++i)
            for (int32_t j = 0; j < 256; ++j) {
                double sum = 0;
                for (int32_t k = 0; k < 256; ++k)
                    sum += a(i, k) * b(k, j);
                c(i, j) = sum;
            }
        benchmark::DoNotOptimize(c.Data());
    }
}

} // namespace

BENCHMARK(BM_BiquadPlainLoop);
BENCHMARK(BM_BiquadProcess);
BENCHMARK(BM_BiquadPairs);
BENCHMARK(BM_BiquadVector);
BENCHMARK(BM_MatrixTiled);
BENCHMARK(BM_MatrixPlainLoop);
BENCHMARK_MAIN();
