#include "nlibrary/dsp/biquadkernels.h"

#include "nlibrary/core/memory.h"
#include "nlibrary/dsp/dspkernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NBIQUAD_HAVE_AVX 1
#else
#define NBIQUAD_HAVE_AVX 0
#endif

// Every form computes a group of four from the part of its outputs that
// depends on the inputs only, U[r] = sum over j = -2..3 of W_j[r] x[j] + g,
// where W folds the look-ahead matrix's input columns M_uk into the input
// coefficients (u[k] = c2 x[k-1] + c0 x[k] + c4 x[k-2]), and then the outputs
// y[r] = (U[r] + M_y2[r] y2) + M_y1[r] y1 from the previous group's outputs 2
// and 3. The chain from group to group is thus one product and two sums. The
// vector forms keep y2 and y1 in every lane of a register and compute them a
// second time, by the very same operations, next to the group's outputs, so
// that no shuffle lies on the chain. The sums are taken in the order written,
// so that every form gives the same bits.

namespace {

template <typename T>
void ChunkPortable(const double* m, const double* w, const double* work, int32_t count, double& y1,
                   double& y2, T* out) {
    double inputPart[kNBiquadChunk];
    double previous[kNBiquadChunk / 2]; // y2, y1 before each group
    double a1 = y1, a2 = y2;
    for (int32_t g = 0; g < count; g += 4) {
        const double* x = work + g; // x[0] is the input two before the group
        for (int32_t r = 0; r < 4; ++r)
            inputPart[g + r] = w[r] * x[0] + w[4 + r] * x[1] + w[8 + r] * x[2] + w[12 + r] * x[3] +
                               w[16 + r] * x[4] + w[20 + r] * x[5] + NBiquadFilter::kGuard;
        previous[g / 2] = a2;
        previous[g / 2 + 1] = a1;
        const double next2 = inputPart[g + 2] + m[2] * a2 + m[6] * a1;
        const double next1 = inputPart[g + 3] + m[3] * a2 + m[7] * a1;
        a2 = next2;
        a1 = next1;
    }
    for (int32_t g = 0; g < count; g += 4)
        for (int32_t r = 0; r < 4; ++r)
            out[g + r] = static_cast<T>(inputPart[g + r] + m[r] * previous[g / 2] +
                                        m[4 + r] * previous[g / 2 + 1]);
    y1 = a1;
    y2 = a2;
}

template <typename T>
void BlockPortable(const double* m, const double* w, const T* in, T* out, int32_t count,
                   NBiquadState& state) {
    // work[0] and work[1] hold the two inputs before the chunk.
    double work[kNBiquadChunk + 2];
    double x2 = state.x2, x1 = state.x1, y1 = state.y1, y2 = state.y2;
    for (int32_t start = 0; start < count; start += kNBiquadChunk) {
        const int32_t n = count - start < kNBiquadChunk ? count - start : kNBiquadChunk;
        work[0] = x2;
        work[1] = x1;
        NDspConvert(in + start, work + 2, n);
        ChunkPortable(m, w, work, n, y1, y2, out + start);
        x2 = work[n];
        x1 = work[n + 1];
    }
    state = {y1, x1, y2, x2};
}

#if NBIQUAD_HAVE_AVX
__attribute__((target("avx"))) inline __m256d Sum(__m256d a, __m256d b) {
    return _mm256_add_pd(a, b);
}
__attribute__((target("avx"))) inline __m256d Product(__m256d a, __m256d b) {
    return _mm256_mul_pd(a, b);
}

__attribute__((target("avx"))) inline void Store(float* out, __m256d y) {
    _mm_storeu_ps(out, _mm256_cvtpd_ps(y));
}
__attribute__((target("avx"))) inline void Store(double* out, __m256d y) {
    _mm256_storeu_pd(out, y);
}

__attribute__((target("avx"))) inline void Widen(const float* in, double* work, int32_t n) {
    for (int32_t i = 0; i < n; i += 4)
        _mm256_storeu_pd(work + i, _mm256_cvtps_pd(_mm_loadu_ps(in + i)));
}
__attribute__((target("avx"))) inline void Widen(const double* in, double* work, int32_t n) {
    for (int32_t i = 0; i < n; i += 4)
        _mm256_storeu_pd(work + i, _mm256_loadu_pd(in + i));
}

// Every lane set to the given lane of v: one instruction with AVX2, two with
// AVX alone.
template <int lane> __attribute__((target("avx"))) inline __m256d Spread(__m256d v) {
#if defined(__clang__)
    return __builtin_shufflevector(v, v, lane, lane, lane, lane);
#else
    return __builtin_shuffle(v, __v4di{lane, lane, lane, lane});
#endif
}

// The AVX form; compiled once more for AVX2, whose lane shuffle is one
// instruction instead of two (the arithmetic is the same).
template <typename T>
__attribute__((target("avx"), always_inline)) inline void
BlockAvxBody(const double* m, const double* w, const T* in, T* out, int32_t count,
             NBiquadState& state) {
    __m256d weight[6];
    for (int32_t j = 0; j < 6; ++j)
        weight[j] = _mm256_loadu_pd(w + 4 * j);
    const __m256d guard = _mm256_set1_pd(NBiquadFilter::kGuard);
    const __m256d my2 = _mm256_loadu_pd(m);
    const __m256d my1 = _mm256_loadu_pd(m + 4);
    const __m256d m2 = _mm256_broadcast_sd(m + 2), m3 = _mm256_broadcast_sd(m + 3);
    const __m256d m6 = _mm256_broadcast_sd(m + 6), m7 = _mm256_broadcast_sd(m + 7);
    // The previous group's outputs 2 and 3, each in every lane.
    __m256d y2 = _mm256_set1_pd(state.y2), y1 = _mm256_set1_pd(state.y1);
    double work[kNBiquadChunk + 2];
    double x2 = state.x2, x1 = state.x1;
    for (int32_t start = 0; start < count; start += kNBiquadChunk) {
        const int32_t n = count - start < kNBiquadChunk ? count - start : kNBiquadChunk;
        work[0] = x2;
        work[1] = x1;
        Widen(in + start, work + 2, n);
        T* chunkOut = out + start;
        // Two groups a step: the loop's own instructions then cost less.
#pragma GCC unroll 2
        for (int32_t g = 0; g < n; g += 4) {
            const double* x = work + g;
            __m256d part = Sum(Product(weight[0], _mm256_broadcast_sd(x)),
                               Product(weight[1], _mm256_broadcast_sd(x + 1)));
            for (int32_t j = 2; j < 6; ++j)
                part = Sum(part, Product(weight[j], _mm256_broadcast_sd(x + j)));
            part = Sum(part, guard);
            Store(chunkOut + g, Sum(Sum(part, Product(my2, y2)), Product(my1, y1)));
            const __m256d next2 = Sum(Sum(Spread<2>(part), Product(m2, y2)), Product(m6, y1));
            const __m256d next1 = Sum(Sum(Spread<3>(part), Product(m3, y2)), Product(m7, y1));
            y2 = next2;
            y1 = next1;
        }
        x2 = work[n];
        x1 = work[n + 1];
    }
    state = {_mm_cvtsd_f64(_mm256_castpd256_pd128(y1)), x1,
             _mm_cvtsd_f64(_mm256_castpd256_pd128(y2)), x2};
}

template <typename T>
__attribute__((target("avx"))) void BlockAvx(const double* m, const double* w, const T* in, T* out,
                                             int32_t count, NBiquadState& state) {
    BlockAvxBody(m, w, in, out, count, state);
}

template <typename T>
__attribute__((target("avx2"))) void BlockAvx2(const double* m, const double* w, const T* in,
                                               T* out, int32_t count, NBiquadState& state) {
    BlockAvxBody(m, w, in, out, count, state);
}
#endif

} // namespace

bool NBiquadAvxUsable() {
    return NBIQUAD_HAVE_AVX && GetSIMDLevel() >= 7;
}

bool NBiquadAvx2Usable() {
    return NBIQUAD_HAVE_AVX && GetSIMDLevel() >= 8;
}

void NBiquadInputWeights(const double* m, const double* c, double* w) {
    for (int32_t j = -2; j <= 3; ++j)
        for (int32_t r = 0; r < 4; ++r) {
            double sum = 0;
            if (j >= 0)
                sum += c[0] * m[8 + 4 * j + r];
            if (j + 1 >= 0 && j + 1 <= 3)
                sum += c[2] * m[8 + 4 * (j + 1) + r];
            if (j + 2 <= 3)
                sum += c[4] * m[8 + 4 * (j + 2) + r];
            w[(j + 2) * 4 + r] = sum;
        }
}

template <typename T>
void NBiquadBlockPortable(const double* matrix, const double* weights, const T* in, T* out,
                          int32_t count, NBiquadState& state) {
    BlockPortable(matrix, weights, in, out, count, state);
}

template <typename T>
void NBiquadBlockAvx(const double* matrix, const double* weights, const T* in, T* out,
                     int32_t count, NBiquadState& state) {
#if NBIQUAD_HAVE_AVX
    BlockAvx(matrix, weights, in, out, count, state);
#else
    BlockPortable(matrix, weights, in, out, count, state);
#endif
}

template <typename T>
void NBiquadBlockAvx2(const double* matrix, const double* weights, const T* in, T* out,
                      int32_t count, NBiquadState& state) {
#if NBIQUAD_HAVE_AVX
    BlockAvx2(matrix, weights, in, out, count, state);
#else
    BlockPortable(matrix, weights, in, out, count, state);
#endif
}

#define NBIQUAD_INSTANTIATE(T)                                                                     \
    template void NBiquadBlockPortable(const double*, const double*, const T*, T*, int32_t,        \
                                       NBiquadState&);                                             \
    template void NBiquadBlockAvx(const double*, const double*, const T*, T*, int32_t,             \
                                  NBiquadState&);                                                  \
    template void NBiquadBlockAvx2(const double*, const double*, const T*, T*, int32_t,            \
                                   NBiquadState&);
NBIQUAD_INSTANTIATE(float)
NBIQUAD_INSTANTIATE(double)
#undef NBIQUAD_INSTANTIATE
