// Block fills of sample buffers: n copies of one value, as the signal code's
// segment and filter fills need them.
//
// The buffers belong to the caller; n below 1 writes nothing.
#pragma once

#include <cstdint>

// Writes n copies of value to out.
inline void NFillFloat(float* out, float value, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = value;
}
inline void NFillDouble(double* out, double value, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = value;
}
