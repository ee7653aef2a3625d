/*
 * Turns a curve type and an amount into a gain, a scale, a function pointer and a normalisation,
 * so that per-sample work is one call through the pointer. The curve functions keep no state of
 * their own and read gain and scale from the shaper passed in, so changes to either take effect at
 * the next call. SetType derives everything from the amount, with the normalisation last because
 * it runs the chosen curve.
 */
#include "nlibrary/dsp/waveshaper.h"

#include <cmath>

namespace {

// Where the derivative of u - 0.15 u² - 0.15 u³ is 0, and its reciprocal.
constexpr double kCubicPeak = 1.1941918983186133;
constexpr double kCubicScale = 0.837386354243376;
constexpr double kPi = 3.141592653589793;

} // namespace

const char* const NWaveShaper::kTypeNames[7] = {"Soft 1", "Soft 2", "Soft 3", "Soft 4",
                                                "Clip 1", "Clip 2", "Clip 3"};
const char* const NWaveShaper::kTypeNamesWithDisabled[8] = {
    "Soft 1", "Soft 2", "Soft 3", "Soft 4", "Clip 1", "Clip 2", "Clip 3", "Disabled"};

void NWaveShaper::SetType(int32_t type, double d) {
    m_amount = d;
    // An amount of 1 would divide by zero, so the gain stays 1. Otherwise gain x (1 - d) is 1: an
    // input of 1 - d reaches the curve's reference point.
    m_gain = d == 1 ? 1 : 1 / (1 - d);
    m_scale = 1 - d;
    const double k = 1 - d;
    switch (type) {
    case kSine:
        // Gain and scale constants are reciprocals here, so the slope at zero stays 1 for amounts
        // other than 1.
        m_gain *= kPi / 2;
        m_scale = k * 0.6366197723675814;
        m_curve = &CurveSine;
        break;
    case kCubic:
        m_gain *= kCubicPeak;
        m_scale = k * kCubicScale;
        m_curve = &CurveCubic;
        break;
    case kParabola:
        m_scale = k * 0.5;
        m_curve = &CurveParabola;
        break;
    case kInverseSquare:
        m_scale = k;
        m_curve = &CurveInverseSquare;
        break;
    case kTanh:
        m_gain *= kPi;
        m_scale = k * 0.3183098861837907;
        m_curve = &CurveTanh;
        break;
    case kRational:
        m_gain *= 3;
        m_scale = k * 0.3333333333333333;
        m_curve = &CurveRational;
        break;
    case kAtan:
        m_gain *= 2 * kPi;
        m_scale = k * 0.15915494309189535;
        m_curve = &CurveAtan;
        break;
    default:
        m_curve = &CurveIdentity;
        break;
    }
    // Needs the final gain, scale and curve. For the sine with d = 0.5 the curve gives 0.318 at
    // 0.5, so the result is 1 / 0.818 = 1.222.
    m_normalisation = 1 / (m_curve(*this, 1 - d) + d);
}

// Builds on the gain already held, so calling it twice with kSine multiplies by pi / 2 twice. The
// normalisation is not recomputed.
void NWaveShaper::PrepareCurve(int32_t type) {
    switch (type) {
    case kSine:
        m_gain *= kPi / 2;
        m_scale *= 0.6366197723675814;
        break;
    case kCubic:
        m_gain *= kCubicPeak;
        m_scale = (1 - m_amount) * kCubicScale;
        break;
    case kParabola:
        m_scale *= 0.5;
        break;
    case kTanh:
        m_gain *= kPi;
        m_scale *= 0.3183098861837907;
        break;
    case kRational:
        m_gain *= 3;
        m_scale *= 0.3333333333333333;
        break;
    case kAtan:
        m_gain *= 2 * kPi;
        m_scale *= 0.15915494309189535;
        break;
    default:
        break;
    }
}

double NWaveShaper::CurveSine(const NWaveShaper& shaper, double x) {
    return std::sin(shaper.m_gain * x) * shaper.m_scale;
}

double NWaveShaper::CurveCubic(const NWaveShaper& shaper, double x) {
    const double u = shaper.m_gain * x;
    const double w = -0.15 * u * u;
    return (w * u + (w + u)) * shaper.m_scale;
}

double NWaveShaper::CurveParabola(const NWaveShaper& shaper, double x) {
    const double u = shaper.m_gain * x - 1;
    // Not symmetric about zero: before scaling, gain x = 1 gives the peak of 1 and gain x = -1
    // gives -3.
    return (1 - u * u) * shaper.m_scale;
}

double NWaveShaper::CurveInverseSquare(const NWaveShaper& shaper, double x) {
    const double u = shaper.m_gain * x;
    return x / (u * u + 1);
}

double NWaveShaper::CurveTanh(const NWaveShaper& shaper, double x) {
    return std::tanh(shaper.m_gain * x) * shaper.m_scale;
}

double NWaveShaper::CurveRational(const NWaveShaper& shaper, double x) {
    const double u = shaper.m_gain * x;
    // Before scaling, u = 3 gives exactly 1, 108 / 108; larger inputs are not clamped and grow
    // towards u / 9.
    return (u * u + 27) * u / (9 * u * u + 27) * shaper.m_scale;
}

double NWaveShaper::CurveAtan(const NWaveShaper& shaper, double x) {
    return std::atan(shaper.m_gain * x) * shaper.m_scale;
}

double NWaveShaper::CurveIdentity(const NWaveShaper&, double x) {
    return x;
}
