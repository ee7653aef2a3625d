#include "nlibrary/dsp/biquadkernels.h"

#include "nlibrary/core/memory.h"
#include "nlibrary/dsp/filter.h"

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
// and 3. The chain from group to group is thus one product and two sums; the
// vector forms run it in scalars, computing outputs 2 and 3 a second time by
// the very same operations. The sums are taken in the order written, so that
// every form gives the same bits.

namespace {

// W_j for j = -2..3, row r at w[(j + 2) * 4 + r].
void InputWeights(const double* m, const double* c, double* w) {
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
void ChunkPortable(const double* m, const double* c, const double* work, int32_t count, double& y1,
                   double& y2, T* out) {
    double w[24];
    InputWeights(m, c, w);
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

// The AVX form; compiled once more for AVX2, whose broadcast from a register
// is one instruction instead of two (the arithmetic is the same).
template <typename T>
__attribute__((target("avx"), always_inline)) inline void
ChunkAvxBody(const double* m, const double* c, const double* work, int32_t count, double& y1,
             double& y2, T* out) {
    alignas(32) double w[24];
    InputWeights(m, c, w);
    __m256d weight[6];
    for (int32_t j = 0; j < 6; ++j)
        weight[j] = _mm256_load_pd(w + 4 * j);
    const __m256d guard = _mm256_set1_pd(NBiquadFilter::kGuard);
    const __m256d my2 = _mm256_loadu_pd(m);
    const __m256d my1 = _mm256_loadu_pd(m + 4);
    const double m2 = m[2], m3 = m[3], m6 = m[6], m7 = m[7];
    double a1 = y1, a2 = y2;
    for (int32_t g = 0; g < count; g += 4) {
        const double* x = work + g;
        __m256d part = Sum(Product(weight[0], _mm256_broadcast_sd(x)),
                           Product(weight[1], _mm256_broadcast_sd(x + 1)));
        for (int32_t j = 2; j < 6; ++j)
            part = Sum(part, Product(weight[j], _mm256_broadcast_sd(x + j)));
        part = Sum(part, guard);
        Store(out + g,
              Sum(Sum(part, Product(my2, _mm256_set1_pd(a2))), Product(my1, _mm256_set1_pd(a1))));
        const __m128d upper = _mm256_extractf128_pd(part, 1);
        const double next2 = _mm_cvtsd_f64(upper) + m2 * a2 + m6 * a1;
        const double next1 = _mm_cvtsd_f64(_mm_unpackhi_pd(upper, upper)) + m3 * a2 + m7 * a1;
        a2 = next2;
        a1 = next1;
    }
    y1 = a1;
    y2 = a2;
}

template <typename T>
__attribute__((target("avx"))) void ChunkAvx(const double* m, const double* c, const double* work,
                                             int32_t count, double& y1, double& y2, T* out) {
    ChunkAvxBody(m, c, work, count, y1, y2, out);
}

template <typename T>
__attribute__((target("avx2"))) void ChunkAvx2(const double* m, const double* c, const double* work,
                                               int32_t count, double& y1, double& y2, T* out) {
    ChunkAvxBody(m, c, work, count, y1, y2, out);
}
#endif

} // namespace

bool NBiquadAvxUsable() {
    return NBIQUAD_HAVE_AVX && GetSIMDLevel() >= 7;
}

bool NBiquadAvx2Usable() {
    return NBIQUAD_HAVE_AVX && GetSIMDLevel() >= 8;
}

template <typename T>
void NBiquadChunkPortable(const double* matrix, const double* coefficients, const double* work,
                          int32_t count, double& y1, double& y2, T* out) {
    ChunkPortable(matrix, coefficients, work, count, y1, y2, out);
}

template <typename T>
void NBiquadChunkAvx(const double* matrix, const double* coefficients, const double* work,
                     int32_t count, double& y1, double& y2, T* out) {
#if NBIQUAD_HAVE_AVX
    ChunkAvx(matrix, coefficients, work, count, y1, y2, out);
#else
    ChunkPortable(matrix, coefficients, work, count, y1, y2, out);
#endif
}

template <typename T>
void NBiquadChunkAvx2(const double* matrix, const double* coefficients, const double* work,
                      int32_t count, double& y1, double& y2, T* out) {
#if NBIQUAD_HAVE_AVX
    ChunkAvx2(matrix, coefficients, work, count, y1, y2, out);
#else
    ChunkPortable(matrix, coefficients, work, count, y1, y2, out);
#endif
}

#define NBIQUAD_INSTANTIATE(T)                                                                     \
    template void NBiquadChunkPortable(const double*, const double*, const double*, int32_t,       \
                                       double&, double&, T*);                                      \
    template void NBiquadChunkAvx(const double*, const double*, const double*, int32_t, double&,   \
                                  double&, T*);                                                    \
    template void NBiquadChunkAvx2(const double*, const double*, const double*, int32_t, double&,  \
                                   double&, T*);
NBIQUAD_INSTANTIATE(float)
NBIQUAD_INSTANTIATE(double)
#undef NBIQUAD_INSTANTIATE
