// Small sample-buffer kernels shared by the signal-processing code: fills,
// copies and widening conversions over plain arrays.
//
// The caller guarantees that every pointer covers n elements; n < 1 does
// nothing. Source and destination must not overlap.
#pragma once

#include <cstdint>

template <typename From, typename To> inline void NDspConvert(const From* in, To* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<To>(in[i]);
}

template <typename T> inline void NDspCopy(const T* in, T* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = in[i];
}

template <typename T> inline void NDspFill(T value, T* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = value;
}
