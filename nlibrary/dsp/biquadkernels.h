// The biquad filter's four-at-a-time path over a block of samples, in a
// portable form and in forms for processors with AVX and AVX2. All give the
// same results bit for bit; NBiquadFilter::ProcessVector takes the AVX2 or
// AVX form when the processor has it.
//
// A block runs count samples (a multiple of 4) from in to out; in and out may
// be the same buffer, since each chunk of at most kNBiquadChunk inputs is
// widened into a work buffer before any of its outputs is written. matrix is
// the filter's look-ahead matrix (24 doubles, column by column) and weights
// the input weights NBiquadInputWeights makes from it; state carries the last
// two inputs and outputs in and out.
#pragma once

#include "nlibrary/dsp/filter.h"

#include <cstdint>

constexpr int32_t kNBiquadChunk = 256;

// Whether the AVX form is compiled in and the processor can run it; whether
// the processor also has AVX2 (a variant of the AVX form).
bool NBiquadAvxUsable();
bool NBiquadAvx2Usable();

// The 24 weights of the inputs x[-2..3] in a group's four outputs (row r of
// input j at weights[(j + 2) * 4 + r]), from the matrix and the filter's five
// stored coefficients.
void NBiquadInputWeights(const double* matrix, const double* coefficients, double* weights);

// For float and double samples.
template <typename T>
void NBiquadBlockPortable(const double* matrix, const double* weights, const T* in, T* out,
                          int32_t count, NBiquadState& state);
// Only where NBiquadAvxUsable (NBiquadAvx2Usable); elsewhere the portable form.
template <typename T>
void NBiquadBlockAvx(const double* matrix, const double* weights, const T* in, T* out,
                     int32_t count, NBiquadState& state);
template <typename T>
void NBiquadBlockAvx2(const double* matrix, const double* weights, const T* in, T* out,
                      int32_t count, NBiquadState& state);
