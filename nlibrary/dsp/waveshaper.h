// NWaveShaper: the settings of a waveshaper, the selection of one of eight
// saturation curves with an amount, and the curve functions themselves.
//
// The library holds no processing loop: the owner calls the selected curve
// per sample through GetCurve() and combines it with the amount and the
// normalisation as it needs. A shaper belongs to one thread at a time.
//
//   NWaveShaper shaper;
//   shaper.SetType(NWaveShaper::kTanh, 0.3);
//   double y = shaper.GetCurve()(shaper, x) * shaper.GetNormalisation();
#pragma once

#include <cstdint>

class NWaveShaper {
public:
    using Curve = double (*)(const NWaveShaper& shaper, double x);

    enum : int32_t {
        kSine = 0,
        kCubic = 1,
        kParabola = 2,
        kInverseSquare = 3,
        kTanh = 4,
        kRational = 5,
        kAtan = 6,
        kIdentity = 7,
    };

    // The names of types 0-6, and the same followed by "Disabled" (type 7).
    static const char* const kTypeNames[7];
    static const char* const kTypeNamesWithDisabled[8];

    // Selects the curve of the type (7 and any other value: the identity)
    // with the amount d: gain 1 / (1 - d) (1 when d is 1) and scale 1 - d,
    // each times the curve's constant, and the normalisation
    // 1 / (curve(1 - d) + d).
    void SetType(int32_t type, double d);
    // Applies one curve's constants to the current gain and scale without
    // selecting the curve; types 3, 7 and others change nothing.
    void PrepareCurve(int32_t type);

    // sin(gain x) x scale.
    static double CurveSine(const NWaveShaper& shaper, double x);
    // u - 0.15 u² - 0.15 u³ with u = gain x, times scale.
    static double CurveCubic(const NWaveShaper& shaper, double x);
    // (1 - (gain x - 1)²) x scale.
    static double CurveParabola(const NWaveShaper& shaper, double x);
    // x / ((gain x)² + 1); the scale is not applied.
    static double CurveInverseSquare(const NWaveShaper& shaper, double x);
    // tanh(gain x) x scale.
    static double CurveTanh(const NWaveShaper& shaper, double x);
    // (u² + 27) u / (9 u² + 27) with u = gain x, times scale.
    static double CurveRational(const NWaveShaper& shaper, double x);
    // atan(gain x) x scale.
    static double CurveAtan(const NWaveShaper& shaper, double x);
    // x.
    static double CurveIdentity(const NWaveShaper& shaper, double x);

    double GetAmount() const noexcept { return m_amount; }
    double GetNormalisation() const noexcept { return m_normalisation; }
    double GetGain() const noexcept { return m_gain; }
    void SetGain(double gain) noexcept { m_gain = gain; }
    double GetScale() const noexcept { return m_scale; }
    void SetScale(double scale) noexcept { m_scale = scale; }
    Curve GetCurve() const noexcept { return m_curve; }
    // A value of the owner's own, which the library never touches.
    double GetOwnerValue() const noexcept { return m_ownerValue; }
    void SetOwnerValue(double value) noexcept { m_ownerValue = value; }

private:
    double m_amount = 0;
    double m_ownerValue = 0;
    double m_normalisation = 1;
    double m_gain = 1;
    double m_scale = 1;
    Curve m_curve = &CurveIdentity;
};
