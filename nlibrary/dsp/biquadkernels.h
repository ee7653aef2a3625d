// The inner loop of the biquad filter's four-at-a-time path over one chunk of
// widened input, in a portable form and in forms for processors with AVX and
// AVX2. All give the same results bit for bit; NBiquadFilter::ProcessVector
// takes the AVX2 or AVX form when the processor has it.
//
// work holds the two inputs before the chunk (x2, x1) and then count inputs;
// count is a multiple of 4 and at most kNBiquadChunk. matrix is the filter's
// look-ahead matrix (24 doubles, column by column), coefficients its five
// stored coefficients. y1 and y2 carry the last two outputs in and out.
#pragma once

#include <cstdint>

constexpr int32_t kNBiquadChunk = 256;

// Whether the AVX form is compiled in and the processor can run it; whether
// the processor also has AVX2 (a variant of the AVX form).
bool NBiquadAvxUsable();
bool NBiquadAvx2Usable();

// For float and double outputs.
template <typename T>
void NBiquadChunkPortable(const double* matrix, const double* coefficients, const double* work,
                          int32_t count, double& y1, double& y2, T* out);
// Only where NBiquadAvxUsable (NBiquadAvx2Usable); elsewhere the portable form.
template <typename T>
void NBiquadChunkAvx(const double* matrix, const double* coefficients, const double* work,
                     int32_t count, double& y1, double& y2, T* out);
template <typename T>
void NBiquadChunkAvx2(const double* matrix, const double* coefficients, const double* work,
                      int32_t count, double& y1, double& y2, T* out);
