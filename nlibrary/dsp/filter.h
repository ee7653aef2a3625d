// Biquad filters: one second-order IIR section of a fixed type, the filter
// type vocabulary with its names and properties, and block filtering of
// float or double samples.
//
// The owner sets the type, cos w0 and alpha (the library never derives them
// from a frequency or Q) and calls CalculateCoefficients. One filter serves
// any number of channels, each with its own NBiquadState; processing writes
// the filter's look-ahead matrix, so one thread at a time processes a filter.
//
//   NBiquadFilter f;
//   f.SetType(NFilterType::kLowPass);
//   f.SetCosW0(std::cos(w0));
//   f.SetAlpha(std::sin(w0) / (2 * q));
//   f.CalculateCoefficients(1.0);
//   NBiquadState left;
//   f.Process(left, samples, samples, count);
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

// The biquad filter types (an i32) and their static properties. Values
// outside the table give "" for names and false or 0 for properties.
struct NFilterType {
    enum : int32_t {
        kPeak = 0,
        kLowShelf = 1,
        kHighShelf = 2,
        kLowPass = 3,
        kHighPass = 4,
        kLowPass6 = 5,
        kHighPass6 = 6,
        kBandPass = 7,
        kNotch = 8,
        kAllPass = 9,
        kAllPass6 = 10,
        kCount = 11,
    };

    static NString ToName(int32_t value);
    // Case ignored, accents folded, whole text compared, over "Peak" to
    // "Notch" only: an empty or unmatched text, "AllPass" among them, gives 0.
    static int32_t FromName(const NString& name);
    static bool UsesGain(int32_t value);
    static bool ShowsSlope(int32_t value);
    static bool UsesQ(int32_t value);
    static bool IsHigherOrder(int32_t value);
    static bool StartsGroup(int32_t value);
    static double Constant(int32_t value);
    // The display name; for a type with a slope, followed by the text and
    // "(n dB/oct)" with n = slope x multiplier.
    static NString GetDescription(int32_t value, int32_t multiplier, const NString& text);
};

// The higher-order filter types (an i32): a vocabulary with properties for
// settings and their texts; the library filters none of them. Values
// outside the table give "" for names and false or 0 for properties.
struct NFilterTypeHO {
    enum : int32_t {
        kPeak = 0,
        kBandShelfHO = 1,
        kBandShelfOrderHO = 2,
        kLowShelfHO = 3,
        kHighShelfHO = 4,
        kLowSlope = 5,
        kHighSlope = 6,
        kLowPassHO = 7,
        kHighPassHO = 8,
        kBandPassHO = 9,
        kLowShelf = 10,
        kHighShelf = 11,
        kLowPass = 12,
        kHighPass = 13,
        kBandPass = 14,
        kNotch = 15,
        kAllPass = 16,
        kCount = 17,
    };

    static NString ToName(int32_t value);
    // Case ignored, accents folded, whole text compared over all 17 names;
    // an empty or unmatched text gives 0.
    static int32_t FromName(const NString& name);
    static bool UsesGain(int32_t value);
    static bool ShowsSlope(int32_t value);
    static bool UsesQ(int32_t value);
    static bool IsHigherOrder(int32_t value);
    static bool StartsGroup(int32_t value);
    static double Constant(int32_t value);
    // The display name, with the text and the slope (slope x multiplier
    // dB/oct) for types that show it, and the "resonant" marker of the
    // cookbook types.
    static NString GetDescription(int32_t value, int32_t multiplier, const NString& text);
};

// The history of one channel; zero for a fresh channel.
struct NBiquadState {
    double y1 = 0; // last output
    double x1 = 0; // last input
    double y2 = 0; // output before
    double x2 = 0; // input before
};

class NBiquadFilter {
public:
    // The single-precision 1e-15 widened: added to every coefficient and every
    // output so that decaying signals never reach denormal values.
    static constexpr double kGuard = static_cast<double>(1e-15f);

    void SetType(int32_t type) noexcept { m_type = type; }
    int32_t GetType() const noexcept { return m_type; }
    void SetCosW0(double value) noexcept { m_cosW0 = value; }
    double GetCosW0() const noexcept { return m_cosW0; }
    void SetAlpha(double value) noexcept { m_alpha = value; }
    double GetAlpha() const noexcept { return m_alpha; }
    bool IsComputed() const noexcept { return m_computed; }
    // b0/a0, -a1/a0, b1/a0, -a2/a0, b2/a0, each plus kGuard.
    const double* GetCoefficients() const noexcept { return m_coefficients; }
    // The look-ahead matrix once built (24 doubles, column by column:
    // y2, y1, u0..u3), else null.
    const double* GetLookAheadMatrix() const noexcept { return m_matrixPointer; }

    // Marks the filter computed and stores the Audio EQ Cookbook coefficients
    // of the type from cos w0, alpha and the gain factor a (read by Peak and
    // the shelves). LowPass6, HighPass6, the 6 dB all-pass and values outside
    // the table throw "Invalid filter type." (code 2) and keep the old
    // coefficients.
    void CalculateCoefficients(double a);

    // Filters n samples; in and out may be the same buffer; n < 1 does nothing.
    void Process(NBiquadState& state, const float* in, float* out, int32_t n);
    void Process(NBiquadState& state, const double* in, double* out, int32_t n);

    // The four-at-a-time path that Process takes for 8 samples or more on
    // processors with AVX; any n is accepted. It runs in AVX instructions
    // where the processor has them and in portable code with the same results
    // elsewhere. Each output is the one-sample rule's value up to rounding.
    void ProcessVector(NBiquadState& state, const float* in, float* out, int32_t n);
    void ProcessVector(NBiquadState& state, const double* in, double* out, int32_t n);
    // The path that Process takes for 8 samples or more without AVX: two
    // samples at a time through the expanded recurrence.
    void ProcessPairs(NBiquadState& state, const float* in, float* out, int32_t n) const;
    void ProcessPairs(NBiquadState& state, const double* in, double* out, int32_t n) const;

    // Writes the look-ahead matrix from the current coefficients when they
    // have been computed; otherwise does nothing.
    void BuildLookAheadMatrix() noexcept;

private:
    template <typename T>
    void ProcessSamples(NBiquadState& state, const T* in, T* out, int32_t n) const;
    template <typename T>
    void ProcessPairsT(NBiquadState& state, const T* in, T* out, int32_t n) const;
    template <typename T> void ProcessVectorT(NBiquadState& state, const T* in, T* out, int32_t n);

    double m_cosW0 = 0;
    double m_alpha = 0;
    alignas(32) double m_matrix[24] = {};
    double* m_matrixPointer = nullptr;
    double m_coefficients[5] = {};
    bool m_computed = false;
    int32_t m_type = NFilterType::kPeak;
};
