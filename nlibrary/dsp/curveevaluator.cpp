/*
 * Turns a curve's control points into segment records whose coefficients are in global x, then
 * evaluates them one value at a time, in blocks or as an integral. Compile copies the points and
 * runs three passes: CompilePairs lays down the records, CompileSmoothJoins replaces the ones that
 * depend on their neighbours, and RoundCorners trims records and inserts corner pieces. Until
 * corners are rounded, record k ends at point k and record k + 1 starts there, so the passes
 * cannot be reordered. GetValue then walks a shared segment index forward, and only a compile sets
 * it back to the start.
 */
#include "nlibrary/dsp/curveevaluator.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/dsp/fill.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Serves as the end x of the closing record; its negative marks a smooth join that is not yet
// resolved.
constexpr double kHuge = 1.7e308;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Truncation toward zero to 32 bits; a value that does not fit (or NaN)
// gives the smallest integer, as the processor's conversion does, instead of
// undefined behaviour.
int32_t Trunc32(double v) {
    // The bounds are exclusive because fractions just outside the range still truncate into it:
    // -2147483648.5 becomes -2147483648. The negated test also catches NaN, for which both
    // comparisons are false.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Coefficients run from the highest power down: k[0] belongs to x^4 and k[4] is the constant.
double Quartic(const double* k, double x) {
    double x2 = x * x;
    return ((k[1] * x + k[0] * x2) + k[2]) * x2 + k[3] * x + k[4];
}

double QuarticSlope(const double* k, double x) {
    return 4 * k[0] * x * x * x + 3 * k[1] * x * x + 2 * k[2] * x + k[3];
}

// The quartic of the "Mode 2" shape from (x0, y0) to (x1, y1) with curvature t.
void QuarticShape(double x0, double y0, double x1, double y1, double t, double out[5]) {
    // Both branches give local coefficients that sum to 1, so the shape ends at y1 for either sign
    // of t. The second branch is the first turned by half a turn: at the middle, t = 0.5 gives
    // 0.28125 of the rise and t = -0.5 gives 0.71875. x0 and x1 must differ, since QuarticToGlobal
    // divides by their distance.
    double q[4];
    if (t > 0) {
        q[0] = t;
        q[1] = 0;
        q[2] = 0;
        q[3] = 1 - t;
    } else {
        double k = -t;
        q[0] = -k;
        q[1] = 4 * k;
        q[2] = -6 * k;
        q[3] = 1 + 3 * k;
    }
    NCurveSegmentHelpers::QuarticToGlobal(q, x0, y0, x1 - x0, y1 - y0, out);
}

template <typename T> void FillConstantRun(T* out, double v, int32_t n) {
    // The choice is made at compile time, so the call with the wrong pointer type is never
    // instantiated.
    if constexpr (sizeof(T) == sizeof(float))
        NFillFloat(out, static_cast<float>(v), n);
    else
        NFillDouble(out, v, n);
}

template <typename T> void Fill(const NCurveSegment& s, T* out, double x0, double dx, int32_t n) {
    if (n < 1)
        return;
    const double* d = s.data;
    switch (s.kind) {
    case NCurveSegmentKind::kConstant:
        FillConstantRun(out, d[0], n);
        return;
    case NCurveSegmentKind::kLinear: {
        // The value is stepped by addition instead of recomputed, so late samples of a long run
        // can differ from GetValue in the last bits.
        double v = d[1] * x0 + d[0];
        double step = d[1] * dx;
        for (int32_t i = 0; i < n; ++i) {
            out[i] = static_cast<T>(v);
            v += step;
        }
        return;
    }
    case NCurveSegmentKind::kStairs:
    case NCurveSegmentKind::kPulses: {
        // Stairs keep the width and its inverse in d[2] and d[3]; pulses store a second level in
        // d[2], which moves both up by one.
        double w = d[3 - (s.kind == NCurveSegmentKind::kStairs ? 1 : 0)];
        double invW = d[4 - (s.kind == NCurveSegmentKind::kStairs ? 1 : 0)];
        double x = x0;
        int32_t remaining = n;
        while (remaining > 0) {
            int32_t i = Trunc32((x - d[0]) * invW);
            // Counts the samples from x to the end of step i, so each run is one constant fill.
            // With d[0] = 0, w = 0.25, x = 0 and dx = 0.1 the quotient 2.5 gives 3 samples, at 0,
            // 0.1 and 0.2. The 1.0 makes the sum a double, so i + 1 cannot overflow.
            int32_t run = Trunc32(((i + 1.0) * w + d[0] - x) / dx) + 1;
            // A run that rounding or a step of 0 makes empty still writes one
            // sample, so the fill always ends.
            run = std::max(1, std::min(remaining, run));
            double level = s.kind == NCurveSegmentKind::kStairs ? d[1] + i * d[4] : d[1 + (i & 1)];
            FillConstantRun(out, level, run);
            out += run;
            remaining -= run;
            x += run * dx;
        }
        return;
    }
    case NCurveSegmentKind::kDoubleQuartic: {
        double split = d[10];
        int32_t first = 0;
        if (x0 < split) {
            double q = (split - x0) / dx;
            // Number of samples that use the first quartic: x0 = 0, split = 0.5 and dx = 0.2 give
            // q = 2.5 and so 3 samples. The negated test sends a NaN or infinite q to n before any
            // conversion. A sample exactly on the split may use either half, since both pass
            // through the midpoint.
            first = !(q < n - 1.0) ? n : std::max(0, Trunc32(q) + 1);
            first = std::min(n, first);
            double x = x0;
            for (int32_t i = 0; i < first; ++i, x += dx)
                out[i] = static_cast<T>(Quartic(d, x));
        }
        double x = x0 + first * dx;
        for (int32_t i = first; i < n; ++i, x += dx)
            out[i] = static_cast<T>(Quartic(d + 5, x));
        return;
    }
    // Kinds without a loop of their own go through GetValue for each sample, so a new kind works
    // here as soon as GetValue knows it.
    default: {
        double x = x0;
        for (int32_t i = 0; i < n; ++i, x += dx)
            out[i] = static_cast<T>(s.GetValue(x));
        return;
    }
    }
}

} // namespace

// --- Coefficient routines ------------------------------------------------------------------

namespace NCurveSegmentHelpers {

void CatmullRom(double p0, double p1, double p2, double p3, double out[4]) {
    // The span starts at p1 with slope (p2 - p0) / 2 and ends at p2 with slope (p3 - p1) / 2, so
    // neighbouring spans join without a kink.
    out[0] = ((p1 - p2) * 3 - p0 + p3) * 0.5;
    out[1] = 2 * p2 + p0 - (5 * p1 + p3) * 0.5;
    out[2] = (p2 - p0) * 0.5;
    out[3] = p1;
}

void Hermite(double x0, double y0, double x1, double y1, double s0, double s1, double out[4]) {
    double dx = x1 - x0;
    double dy = y1 - y0;
    // c2 and c3 are the square and cubic terms in u = x - x0, found from the end value and end
    // slope; the lines below expand them into powers of x. For (1, 0) to (2, 1) with both slopes
    // 0, c2 = 3 and c3 = -2, giving -2, 9, -12, 5. x0 and x1 must differ.
    double c2 = (3 * dy - (2 * s0 + s1) * dx) / (dx * dx);
    double c3 = (dy - c2 * dx * dx - s0 * dx) / (dx * dx * dx);
    out[0] = c3;
    out[1] = c2 - 3 * c3 * x0;
    out[2] = s0 - 2 * c2 * x0 + 3 * c3 * x0 * x0;
    out[3] = y0 - s0 * x0 + c2 * x0 * x0 - c3 * x0 * x0 * x0;
}

void LineAsCubic(double x0, double y0, double slope, double out[4]) {
    out[0] = 0;
    out[1] = 0;
    out[2] = slope;
    out[3] = y0 - x0 * slope;
}

void QuadraticFromSlope(double x0, double y0, double s, double x1, double y1, double out[3]) {
    double dx = x1 - x0;
    double dy = y1 - y0;
    // Solves y1 = y0 + s * dx + a * dx^2 for a: whatever the start slope leaves uncovered at x1 is
    // made up by the square term.
    double a = (dy - dx * s) / (dx * dx);
    out[0] = a;
    out[1] = s - 2 * a * x0;
    out[2] = y0 + a * x0 * x0 - s * x0;
}

void ShiftQuadratic(double q[3], double s) {
    // Gives the coefficients of q(x + s). The constant must be updated first because it needs the
    // old q[1].
    q[2] += s * s * q[0] + s * q[1];
    q[1] = 2 * q[0] * s + q[1];
}

void ScaleQuadratic(double q[3], double s) {
    // Gives the coefficients of q(s * x); the constant is unaffected.
    q[1] *= s;
    q[0] *= s * s;
}

void BezierCoefficients(double x0, double y0, double cx, double cy, double x1, double y1,
                        double out[8], int32_t& mode) {
    double ay = y0 - 2 * cy + y1;
    double by = 2 * (cy - y0);
    double ax = x0 - 2 * cx + x1;
    for (int i = 0; i < 8; ++i)
        out[i] = 0;
    // x(u) is itself a quadratic with leading term ax. When ax is nearly 0 the inverse would
    // divide by it, so the curve is written directly in x instead.
    if (std::fabs(ax) >= 1e-10) {
        mode = 0;
        out[0] = ay;
        out[1] = by;
        out[2] = y0;
        // These values let GetValue invert x(u) with one square root, taking the root on which x
        // rises with u. For x0 = 0, cx = 0.25 and x1 = 1, ax is 0.5, out[4] is -0.5 and out[5] is
        // 0.0625; x = 1 then gives u = -0.5 + 0.75 * 2 = 1.
        out[4] = (x0 - cx) / ax;
        out[5] = cx * cx - x0 * x1;
        out[6] = ax;
        out[7] = 1 / ax;
        return;
    }
    mode = 1;
    // Here u is simply (x - x0) * s, and substituting it gives a plain quadratic in x. x1 must
    // differ from x0.
    double s = 1 / (x1 - x0);
    double m = -x0;
    double a = ay * s * s;
    out[0] = a;
    out[1] = 2 * a * m + by * s;
    out[2] = a * m * m + by * s * m + y0;
}

void QuarticToGlobal(const double q[4], double x0, double y0, double dx, double dy, double out[5]) {
    double s = 1 / dx;
    double m = -x0;
    // Each power of u brings one factor 1 / dx; the lines below then expand the powers of (x -
    // x0). The local form has no constant term, so the result equals y0 at x0.
    double a4 = q[0] * dy * s * s * s * s;
    double a3 = q[1] * dy * s * s * s;
    double a2 = q[2] * dy * s * s;
    double a1 = q[3] * dy * s;
    out[0] = a4;
    out[1] = 4 * a4 * m + a3;
    out[2] = 6 * a4 * m * m + 3 * a3 * m + a2;
    out[3] = 4 * a4 * m * m * m + 3 * a3 * m * m + 2 * a2 * m + a1;
    out[4] = a4 * m * m * m * m + a3 * m * m * m + a2 * m * m + a1 * m + y0;
}

} // namespace NCurveSegmentHelpers

// --- Segments ------------------------------------------------------------------------------

NCurveSegment NCurveSegment::Constant(double endX, double v) {
    NCurveSegment s;
    s.kind = NCurveSegmentKind::kConstant;
    s.endX = endX;
    s.data[0] = v;
    return s;
}

NCurveSegment NCurveSegment::Linear(double endX, double a, double b) {
    NCurveSegment s;
    s.kind = NCurveSegmentKind::kLinear;
    s.endX = endX;
    // The constant goes first here, unlike the polynomial kinds that start with the highest power;
    // GetValue, the slopes and Fill rely on this order.
    s.data[0] = b;
    s.data[1] = a;
    return s;
}

NCurveSegment NCurveSegment::Cubic(double endX, double x0, double y0, double x1, double y1,
                                   double s0, double s1) {
    NCurveSegment s;
    s.kind = NCurveSegmentKind::kCubic;
    s.endX = endX;
    NCurveSegmentHelpers::Hermite(x0, y0, x1, y1, s0, s1, s.data);
    return s;
}

NCurveSegment NCurveSegment::Bezier(double endX, double x0, double y0, double cx, double cy,
                                    double x1, double y1) {
    NCurveSegment s;
    s.kind = NCurveSegmentKind::kBezier;
    s.endX = endX;
    NCurveSegmentHelpers::BezierCoefficients(x0, y0, cx, cy, x1, y1, s.data, s.mode);
    return s;
}

double NCurveSegment::GetValue(double x) const {
    const double* d = data;
    switch (kind) {
    case NCurveSegmentKind::kConstant:
        return d[0];
    case NCurveSegmentKind::kLinear:
        return d[1] * x + d[0];
    case NCurveSegmentKind::kQuadratic:
        return d[0] * x * x + d[1] * x + d[2];
    case NCurveSegmentKind::kQuartic:
        return Quartic(d, x);
    case NCurveSegmentKind::kPower: {
        // u runs from 0 to 1 over the segment. With exponent 2 the shape is a quarter circle: u =
        // 0.6 gives 1 - sqrt(0.64) = 0.2 of the rise. The clamp matters when rounding takes u just
        // above 1, where a negative base with a fractional exponent would give NaN.
        double u = (x + d[0]) * d[1];
        return d[2] + d[3] * (1 - std::pow(std::max(0.0, 1 - std::pow(u, d[4])), d[5]));
    }
    case NCurveSegmentKind::kBezier: {
        if (mode == 1)
            return d[0] * x * x + d[1] * x + d[2];
        // The clamp keeps a tiny negative rounding error under the root from turning the value
        // into NaN.
        double u = d[4] + std::sqrt(std::max(0.0, d[6] * x + d[5])) * d[7];
        return d[0] * u * u + d[1] * u + d[2];
    }
    case NCurveSegmentKind::kDoubleQuartic:
        return x < d[10] ? Quartic(d, x) : Quartic(d + 5, x);
    case NCurveSegmentKind::kCubic:
        return ((d[0] * x + d[1]) * x * x) + d[2] * x + d[3];
    case NCurveSegmentKind::kStairs:
        // The level is the start plus the step index times the rise. Four steps from 0 to 1 give
        // 0, 0.25, 0.5 and 0.75; the end value itself comes from the next record.
        return d[1] + Trunc32((x - d[0]) * d[3]) * d[4];
    case NCurveSegmentKind::kPulses:
        return d[1 + (Trunc32((x - d[0]) * d[4]) & 1)];
    case NCurveSegmentKind::kSaw: {
        double s = (x - d[0]) * d[4];
        // Keeps the fraction of the current tooth, so 2.25 becomes 0.25 and a whole number drops
        // back to the start level.
        if (s >= 1)
            s -= Trunc32(s);
        return d[3] * s + d[1];
    }
    case NCurveSegmentKind::kTriangles: {
        // One up-and-down cycle takes 2 units of s: 0 gives the start level, 1 the far level, and
        // 2 the start level again.
        double s = std::fmod((x - d[0]) * d[4], 2);
        return d[1] + d[3] * (1 - std::fabs(s - 1));
    }
    case NCurveSegmentKind::kSines:
        // The quarter-turn offset makes the wave begin at its extreme d[1] - d[3], which is the
        // start level.
        return d[1] + d[3] * std::sin((x - d[0]) * d[4] - kPi / 2);
    }
    return 0;
}

double NCurveSegment::GetLeftSlope(double x) const {
    switch (kind) {
    case NCurveSegmentKind::kConstant:
    case NCurveSegmentKind::kStairs:
    case NCurveSegmentKind::kPulses:
        // Steps count as flat; a jump between levels is not reported as a slope.
        return 0;
    case NCurveSegmentKind::kLinear:
        return data[1];
    case NCurveSegmentKind::kQuadratic:
        return 2 * data[0] * x + data[1];
    case NCurveSegmentKind::kQuartic:
        return QuarticSlope(data, x);
    case NCurveSegmentKind::kCubic:
        return 3 * data[0] * x * x + 2 * data[1] * x + data[2];
    default:
        // The remaining kinds use a difference that looks back only, so that a kink or jump to the
        // right of x does not enter the result.
        return (GetValue(x) - GetValue(x - 1e-10)) * 1e10;
    }
}

double NCurveSegment::GetRightSlope(double x) const {
    switch (kind) {
    case NCurveSegmentKind::kConstant:
    case NCurveSegmentKind::kStairs:
    case NCurveSegmentKind::kPulses:
    case NCurveSegmentKind::kLinear:
    case NCurveSegmentKind::kQuadratic:
    case NCurveSegmentKind::kQuartic:
    case NCurveSegmentKind::kCubic:
        // These kinds have the same slope on both sides, so one formula serves both directions.
        return GetLeftSlope(x);
    default:
        return (GetValue(x + 1e-10) - GetValue(x)) * 1e10;
    }
}

void NCurveSegment::FillFloat(float* out, double x0, double dx, int32_t n) const {
    Fill(*this, out, x0, dx, n);
}

void NCurveSegment::FillDouble(double* out, double x0, double dx, int32_t n) const {
    Fill(*this, out, x0, dx, n);
}

// --- Evaluator -----------------------------------------------------------------------------

NCurveEvaluator::NCurveEvaluator(const NCurve& curve) {
    Compile(curve, false);
}

void NCurveEvaluator::SortPoints(NArray<NCurvePoint>& points) {
    NSortCurvePoints(points.Data(), points.Count(),
                     [](const NCurvePoint& p) -> const NCurvePoint& { return p; });
}

void NCurveEvaluator::Assign(const NCurveEvaluator& other) {
    m_lastX = other.m_lastX;
    m_segmentIndex = other.m_segmentIndex;
    m_minX = other.m_minX;
    m_maxX = other.m_maxX;
    m_zeroTailX = other.m_zeroTailX;
    m_segments = other.m_segments;
    // Compile accepts a counter as current only when it is at least 0, so -1 can never match. The
    // copied segments remain usable until then.
    m_compiledCounter = -1;
    m_compiledCurve = nullptr;
}

double NCurveEvaluator::GetValue(double x) {
    int32_t count = m_segments.Count();
    if (count == 0)
        return 0;
    // The closing record reaches 1.7e308; the bound also stops an infinite x.
    while (m_segmentIndex < count - 1 && x >= m_segments[m_segmentIndex].endX)
        ++m_segmentIndex;
    m_lastX = x;
    return m_segments[m_segmentIndex].GetValue(x);
}

void NCurveEvaluator::Compile(const NCurve& curve, bool ignoreSnapshot) {
    // The search is reset before the early return below, so an unchanged curve can be swept again
    // from its start without a rebuild.
    m_segmentIndex = 0;
    m_lastX = curve.MinX;
    m_minX = curve.MinX;
    m_maxX = curve.MaxX;
    // A negative counter forces a rebuild every time. The address is compared too, because two
    // curves may carry the same counter.
    if (curve.changeCounter >= 0 && curve.changeCounter == m_compiledCounter &&
        &curve == m_compiledCurve)
        return;
    m_compiledCounter = curve.changeCounter;
    m_compiledCurve = &curve;
    m_segments.Clear();
    m_smoothQueue.Clear();

    int32_t count = curve.points.Count();
    if (count == 0) {
        // A curve without points rests midway in its y range: limits 0 and 1 give 0.5.
        m_segments.Append(NCurveSegment::Constant(kHuge, (curve.MinY + curve.MaxY) * 0.5));
        return;
    }
    if (count == 1) {
        m_segments.Append(NCurveSegment::Constant(kHuge, curve.points[0]->y));
        return;
    }

    // The passes work on copies because the snapshot may overwrite coordinates and change the
    // order, while the curve must stay as it is.
    m_points.Clear();
    for (const NCurvePoint* p : curve.points)
        m_points.Append(*p);
    if (!ignoreSnapshot && curve.useSnapshot) {
        // The snapshot replaces the position, curvature and smoothing of at most the first five
        // points; type, flags and cx still come from the curve.
        int32_t m = std::min(count, 5);
        bool disorder = false;
        double lastX = -kHuge;
        for (int32_t i = 0; i < m; ++i) {
            const NCurvePoint& s = curve.NCurveSnapshot[i];
            NCurvePoint& p = m_points[i];
            p.x = s.x;
            p.y = s.y;
            p.c = s.c;
            p.SmoothX1 = s.SmoothX1;
            p.SmoothX2 = s.SmoothX2;
            if (s.x < lastX)
                disorder = true;
            lastX = s.x;
        }
        // Replaced points can pass each other or the first point that was not replaced, for
        // example when the fifth moves to 0.9 and the sixth stays at 0.8. The later passes need
        // rising x.
        if (disorder || (m < count && m_points[m - 1].x > m_points[m].x))
            SortPoints(m_points);
    }

    try {
        CompilePairs();
    } catch (...) {
        // An incomplete record list must not be evaluated or taken as current.
        m_segments.Clear();
        m_smoothQueue.Clear();
        m_compiledCounter = -1;
        m_compiledCurve = nullptr;
        throw;
    }
    // Joins come first: they address records by index and read neighbour slopes, and the records
    // inserted by RoundCorners would shift those indices.
    CompileSmoothJoins();
    RoundCorners();
}

void NCurveEvaluator::CompilePairs() {
    int32_t count = m_points.Count();
    // Holds the first point's value for every x before it. From here on each pair appends exactly
    // one record, even when it is degenerate, because the later passes find records by point
    // index.
    m_segments.Append(NCurveSegment::Constant(m_points[0].x, m_points[0].y));
    for (int32_t i = 1; i < count; ++i) {
        const NCurvePoint& a = m_points[i - 1];
        const NCurvePoint& b = m_points[i];
        double dx = b.x - a.x;
        double dy = b.y - a.y;
        double t = a.c;
        bool whole = a.Has(NCurvePoint::WholeCounts);
        // The fallback record holds a's value up to b; it serves vertical pairs, flat pairs and
        // stairs with no more than one step.
        NCurveSegment s = NCurveSegment::Constant(b.x, a.y);
        // Such a pair is a jump; leaving here keeps dx out of the divisions below.
        if (std::fabs(dx) <= 1e-8) {
            m_segments.Append(s);
            continue;
        }
        switch (a.type) {
        case kCurveStairs: {
            double k = NCurveStepCount(a.c, whole);
            if (k > 1) {
                s.kind = NCurveSegmentKind::kStairs;
                double w = dx / k;
                double d[] = {a.x, a.y, w, 1 / w, dy / k};
                std::copy(d, d + 5, s.data);
            }
            m_segments.Append(s);
            continue;
        }
        case kCurvePulses: {
            double k = NCurveStepCount(a.c, whole);
            // Each pulse has two halves of equal width, hence 2 * k. The sign of the curvature
            // picks the level that comes first: b's when positive, a's otherwise.
            double w = dx / (2 * k);
            bool up = t - 1e-20 > 0;
            double d[] = {a.x, up ? b.y : a.y, up ? a.y : b.y, w, 1 / w};
            s.kind = NCurveSegmentKind::kPulses;
            std::copy(d, d + 5, s.data);
            m_segments.Append(s);
            continue;
        }
        case kCurveSaw:
        case kCurveTriangles:
        case kCurveSines: {
            double k = NCurveStepCount(a.c, whole);
            // A curvature of 0 counts as forward. Backward swaps the two levels, so a saw then
            // falls from b's value to a's within each tooth.
            bool forward = t + 1e-20 >= 0;
            double ys = forward ? a.y : b.y;
            double ye = forward ? b.y : a.y;
            if (a.type == kCurveSines) {
                double amplitude = (ye - ys) * 0.5;
                // For a whole k the phase covers k turns less half a turn, so the wave starts at
                // ys and finishes on ye instead of returning to ys.
                double d[] = {a.x, ys + amplitude, ye, amplitude, (kTwoPi * k - kPi) / dx};
                s.kind = NCurveSegmentKind::kSines;
                std::copy(d, d + 5, s.data);
            } else {
                // Triangles use 2 * k - 1 strokes, an odd number, so the last one ends at ye: k =
                // 2 goes up, down and up.
                double rate = a.type == kCurveSaw ? k / dx : (2 * k - 1) / dx;
                double d[] = {a.x, ys, ye, ye - ys, rate};
                s.kind =
                    a.type == kCurveSaw ? NCurveSegmentKind::kSaw : NCurveSegmentKind::kTriangles;
                std::copy(d, d + 5, s.data);
            }
            m_segments.Append(s);
            continue;
        }
        default:
            break;
        }
        // Must come before the type is used as an index into the type table.
        if (a.type < 0 || a.type >= kNCurvePointTypeCount)
            throw NException(tr("Invalid control point type."_ns), 0);
        int32_t typeFlags = kNCurvePointTypeInfo[a.type].flags;
        // Bit 1 means the type uses cx and bit 2 that it uses the curvature. A type with neither
        // is a smooth join, which needs slopes from records that may not exist yet.
        if ((typeFlags & 3) == 0) {
            // At the ends of the curve the missing neighbour is replaced by a or b itself;
            // CompileSmoothJoins sees the zero distance and takes a flat slope.
            const NCurvePoint& p = i >= 2 ? m_points[i - 2] : a;
            const NCurvePoint& q = i + 1 < count ? m_points[i + 1] : b;
            m_smoothQueue.Append(NCurveSmoothRecord{m_segments.Count(), a.type, p.x, p.y, a.x, a.y,
                                                    b.x, b.y, q.x, q.y});
            // Reserves the join's place so that indices stay aligned; the end x of -kHuge tells a
            // preceding join that this one is unresolved.
            m_segments.Append(NCurveSegment::Constant(-kHuge, 0));
            continue;
        }
        if (std::fabs(a.y - b.y) < 1e-20) {
            m_segments.Append(s);
            continue;
        }
        // Parameters the type does not use are ignored. When those it does use are 0 the shape is
        // a straight line, which has a cheaper record.
        bool neutral = (!(typeFlags & 1) || std::fabs(a.cx) < 1e-20) &&
                       (!(typeFlags & 2) || std::fabs(a.c) < 1e-20);
        if (neutral) {
            double slope = dy / dx;
            m_segments.Append(NCurveSegment::Linear(b.x, slope, a.y - slope * a.x));
            continue;
        }
        switch (a.type) {
        case kCurveMode1: {
            s.kind = NCurveSegmentKind::kQuadratic;
            // The start slope is the slope of the straight line scaled by 1 - t: t = 1 starts
            // flat, while t = -1 starts twice as steep and ends flat.
            NCurveSegmentHelpers::QuadraticFromSlope(a.x, a.y, (dy / dx) * (1 - t), b.x, b.y,
                                                     s.data);
            break;
        }
        case kCurveMode2:
            s.kind = NCurveSegmentKind::kQuartic;
            QuarticShape(a.x, a.y, b.x, b.y, t, s.data);
            break;
        case kCurveMode3: {
            s.kind = NCurveSegmentKind::kPower;
            // The exponent is 1 at t = 0, about 20.1 at t = 1 and about 0.05 at t = -1, so
            // opposite curvatures use reciprocal exponents.
            double p = std::exp(3 * t);
            double d[] = {-a.x, 1 / dx, a.y, dy, p, 1 / p};
            std::copy(d, d + 6, s.data);
            break;
        }
        case kCurveFree1:
            // Maps cx and the curvature from -1..1 onto the box between the two points: -1 is a's
            // side, 1 is b's side, and 0 for both is the centre.
            s = NCurveSegment::Bezier(b.x, a.x, a.y, a.x + dx * (a.cx + 1) * 0.5,
                                      a.y + dy * (t + 1) * 0.5, b.x, b.y);
            break;
        default: { // kCurveDouble1
            s.kind = NCurveSegmentKind::kDoubleQuartic;
            // Two quartics meet at the midpoint; the opposite sign for the second makes the whole
            // curve an S that is symmetric about that point.
            double mx = (a.x + b.x) / 2;
            double my = (a.y + b.y) / 2;
            QuarticShape(a.x, a.y, mx, my, t, s.data);
            QuarticShape(mx, my, b.x, b.y, -t, s.data + 5);
            s.data[10] = mx;
            break;
        }
        }
        m_segments.Append(s);
    }
    m_segments.Append(NCurveSegment::Constant(kHuge, m_points[count - 1].y));
}

void NCurveEvaluator::CompileSmoothJoins() {
    for (const NCurveSmoothRecord& r : m_smoothQueue) {
        double s0 = 0;
        double s1 = 0;
        if (r.type == kCurveSmooth1) {
            // The queue is in record order, so a join just before this one is already a cubic.
            // Both neighbours exist because of the leading and closing records.
            s0 = m_segments[r.index - 1].GetLeftSlope(r.ax);
            const NCurveSegment& next = m_segments[r.index + 1];
            // An unresolved next join has no slope to give, so the shared point gets 0; that join
            // later reads 0 back from this cubic and the two still meet smoothly.
            s1 = next.endX == -kHuge ? 0 : next.GetRightSlope(r.bx);
        } else {
            // The slope is flat at a missing neighbour, next to a jump, or when the point is not
            // above either neighbour. Otherwise it is the mean of the two adjoining line slopes,
            // and the distance tests keep those divisions away from 0.
            bool flatStart = std::fabs(r.px - r.ax) < 1e-6 || std::fabs(r.ax - r.bx) < 1e-6 ||
                             r.ay - 1e-20 <= std::min(r.py, r.by);
            if (!flatStart)
                s0 = 0.5 * ((r.ay - r.py) / (r.ax - r.px) + (r.by - r.ay) / (r.bx - r.ax));
            bool flatEnd = std::fabs(r.ax - r.bx) < 1e-6 || std::fabs(r.bx - r.qx) < 1e-6 ||
                           r.by - 1e-20 <= std::min(r.ay, r.qy);
            if (!flatEnd)
                s1 = 0.5 * ((r.qy - r.by) / (r.qx - r.bx) + (r.by - r.ay) / (r.bx - r.ax));
        }
        m_segments[r.index] = NCurveSegment::Cubic(r.bx, r.ax, r.ay, r.bx, r.by, s0, s1);
    }
}

void NCurveEvaluator::RoundCorners() {
    m_zeroTailX = kHuge;
    bool nonZero = false;
    int32_t n = m_points.Count();
    // Going from the last point to the first means an insertion at k + 1 moves only records
    // already dealt with, so k and k + 1 still name the right ones for the points to come.
    for (int32_t k = n - 1; k >= 0; --k) {
        const NCurvePoint& p = m_points[k];
        double x = p.x;
        double y = p.y;
        // A point on a vertical jump is left sharp, since there is no width on that side to round
        // over.
        if ((k > 0 && std::fabs(m_points[k - 1].x - x) <= 1e-8) ||
            (k < n - 1 && std::fabs(m_points[k + 1].x - x) <= 1e-8))
            continue;
        // Tracks the zero tail from the end: values 1, 0, 0 at x = 0, 0.5, 1 move it to 1, then to
        // 0.5, where the nonzero point stops it.
        if (std::fabs(y) < 1e-20) {
            if (!nonZero)
                m_zeroTailX = x;
        } else {
            nonZero = true;
        }
        if (!(std::fabs(p.SmoothX2) >= 1e-5 || std::fabs(p.SmoothX1) >= 1e-5))
            continue;

        double left;
        double right;
        if (p.Has(NCurvePoint::SymmetricSmoothing)) {
            // The reach is the shorter of the two half distances. With neighbours at 0 and 1 and x
            // = 0.4 these are 0.2 and 0.3, so the limits become 0.2 and 0.6.
            double d = kHuge;
            if (k > 0)
                d = std::min(d, x - (m_points[k - 1].x + x) / 2);
            if (k < n - 1)
                d = std::min(d, (m_points[k + 1].x + x) / 2 - x);
            left = x - d;
            right = x + d;
        } else {
            left = k > 0 ? (m_points[k - 1].x + x) / 2 : 0;
            right = k < n - 1 ? (m_points[k + 1].x + x) / 2 : 0;
            // An end point has a neighbour on one side only, so the missing limit mirrors the
            // other one; the 0 set above is just a placeholder.
            if (k == 0)
                left = x - (right - x);
            if (k == n - 1)
                right = x + (x - left);
        }
        double s1 = p.SmoothX1;
        double s2 = p.Has(NCurvePoint::LinkedSmoothing) ? p.SmoothX1 : p.SmoothX2;
        // A smoothing of 0 stays at the point and 1 reaches the limit. As limits do not pass the
        // midpoint between points, values up to 1 keep neighbouring roundings from overlapping.
        double xl = (1 - s1) * x + s1 * left;
        double xr = (1 - s2) * x + s2 * right;
        double yl = m_segments[k].GetValue(xl);
        double yr = m_segments[k + 1].GetValue(xr);
        // Both sides are level with the point, so there is no corner to round.
        if (std::fabs(yl - yr) < 1e-20 && std::fabs(yl - y) < 1e-20)
            continue;
        // Slopes are taken looking away from the corner, so the inserted piece continues both
        // trimmed neighbours without a kink.
        double sl = m_segments[k].GetLeftSlope(xl);
        double sr = m_segments[k + 1].GetRightSlope(xr);
        if (p.smoothingType == kCurveSmoothingMode2) {
            m_segments.InsertAt(k + 1, NCurveSegment::Cubic(xr, xl, yl, xr, yr, sl, sr));
        } else if (p.smoothingType == kCurveSmoothingMode1) {
            // q is the distance from xl to where the two tangents cross, which becomes the Bezier
            // control point. For (0, 0) with slope 1 and (1, 0) with slope -1 it is 0.5. Parallel
            // tangents give kHuge and so the cubic below.
            double q =
                std::fabs(sl - sr) < 1e-20 ? kHuge : ((yl - yr) - (xl - xr) * sr) / (sr - sl);
            // A crossing outside the interval would put the control point beyond the ends, where x
            // no longer rises steadily with u, so a cubic is used.
            if (q < 1e-10 || q > (xr - xl) - 1e-10)
                m_segments.InsertAt(k + 1, NCurveSegment::Cubic(xr, xl, yl, xr, yr, sl, sr));
            else
                m_segments.InsertAt(k + 1,
                                    NCurveSegment::Bezier(xr, xl, yl, xl + q, yl + q * sl, xr, yr));
        }
        // The rounding can lift the curve around a zero point, so the tail begins only where the
        // inserted piece ends.
        if (std::fabs(yr) < 1e-20 && !nonZero)
            m_zeroTailX = xr;
        else
            nonZero = true;
        // The record before the corner now stops at xl, which makes GetValue hand over to the
        // inserted piece there.
        m_segments[k].endX = xl;
    }
}

// --- The curve's value and integral ----------------------------------------------------------

double NCurve::GetValue(double x) const {
    // Every call compiles the whole curve, so a caller that needs many values in rising order is
    // better served by keeping one evaluator.
    NCurveEvaluator evaluator(*this);
    return evaluator.GetValue(x);
}

double NCurve::Integrate(int32_t n, double from, double to) const {
    if (n < 1)
        return 0;
    // The range is cut to the curve's own x limits, so parts outside them add nothing.
    from = std::max(from, MinX);
    to = std::min(to, MaxX);
    double h = (to - from) / n;
    NCurveEvaluator evaluator(*this);
    double v = evaluator.GetValue(from);
    double sum = 0;
    double x = from + h;
    for (int32_t i = 0; i < n; ++i) {
        double w = evaluator.GetValue(x);
        // Trapezoid rule, as a rectangle plus a triangle: v = 0.2, w = 0.4 and h = 0.1 add 0.02 +
        // 0.01. Each end value is reused as the next start, so x only moves forward as the
        // evaluator requires.
        sum += v * h + (w - v) * h * 0.5;
        v = w;
        x += h;
    }
    return sum;
}
