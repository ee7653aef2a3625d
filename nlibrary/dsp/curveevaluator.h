// NCurveEvaluator: the compiled form of an NCurve, a list of segment records
// in x order, each one of thirteen kinds that knows its own formula, its block
// fills and its slopes.
//
// An evaluator belongs to one thread and is current for one curve and one
// change counter; the next Compile after an edit that bumped the counter
// rebuilds it. Values must be asked for at non-decreasing x after a compile:
// the segment search only moves forward.
//
//   NCurveEvaluator evaluator(curve);
//   for (double x = 0; x <= 1; x += 0.01)
//       Use(evaluator.GetValue(x));
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/dsp/curve.h"

#include <cstdint>

enum class NCurveSegmentKind : int32_t {
    kConstant,
    kLinear,
    kQuadratic,
    kQuartic,
    kPower,
    kBezier,
    kDoubleQuartic,
    kCubic,
    kStairs,
    kPulses,
    kSaw,
    kTriangles,
    kSines,
};

// One segment, kept by value: its kind, its end x and up to 11 doubles of
// kind data. The operations dispatch on the kind.
struct NCurveSegment {
    // n samples at x0, x0 + dx, ...; n < 1 writes nothing.
    void FillFloat(float* out, double x0, double dx, int32_t n) const;
    void FillDouble(double* out, double x0, double dx, int32_t n) const;
    double GetValue(double x) const;
    double GetLeftSlope(double x) const;
    double GetRightSlope(double x) const;

    static NCurveSegment Constant(double endX, double v);
    static NCurveSegment Linear(double endX, double a, double b);
    // Hermite cubic from (x0, y0) with slope s0 to (x1, y1) with slope s1.
    static NCurveSegment Cubic(double endX, double x0, double y0, double x1, double y1, double s0,
                               double s1);
    // Quadratic Bezier through (x0, y0), control (cx, cy) and (x1, y1).
    static NCurveSegment Bezier(double endX, double x0, double y0, double cx, double cy, double x1,
                                double y1);

    NCurveSegmentKind kind = NCurveSegmentKind::kConstant;
    double endX = 0;
    double data[11] = {};
    int32_t mode = 0; // Bezier: 0 solved for u, 1 a quadratic in x
};
using NCurveSegmentRecord = NCurveSegment;

// A smooth join queued by the first compile pass for the second.
struct NCurveSmoothRecord {
    int32_t index;
    int32_t type;
    double px, py; // the point before A (A when there is none)
    double ax, ay;
    double bx, by;
    double qx, qy; // the point after B (B when there is none)
};

// The coefficient routines the segment kinds share.
namespace NCurveSegmentHelpers {
// Catmull-Rom cubic for the span p1..p2 on t in [0, 1]: out = a, b, c, d.
void CatmullRom(double p0, double p1, double p2, double p3, double out[4]);
// Hermite cubic in global x: out = a, b, c, d of a x^3 + b x^2 + c x + d.
void Hermite(double x0, double y0, double x1, double y1, double s0, double s1, double out[4]);
// The straight line through (x0, y0) with a slope as a cubic.
void LineAsCubic(double x0, double y0, double slope, double out[4]);
// Quadratic from (x0, y0) with start slope s to (x1, y1): out = a, b, c.
void QuadraticFromSlope(double x0, double y0, double s, double x1, double y1, double out[3]);
// q = a, b, c of a x^2 + b x + c: shifted by s, or scaled by s.
void ShiftQuadratic(double q[3], double s);
void ScaleQuadratic(double q[3], double s);
// Quadratic Bezier data (ay, by, y0, mode, u0, K, Ax, 1/Ax) as the Bezier kind keeps it.
void BezierCoefficients(double x0, double y0, double cx, double cy, double x1, double y1,
                        double out[8], int32_t& mode);
// Local quartic coefficients (q4, q3, q2, q1) over u = (x - x0)/dx, scaled by
// dy and moved to global x: out = k4..k0.
void QuarticToGlobal(const double q[4], double x0, double y0, double dx, double dy, double out[5]);
} // namespace NCurveSegmentHelpers

class NCurveEvaluator {
public:
    // Compiles the curve, honouring its snapshot.
    explicit NCurveEvaluator(const NCurve& curve);
    NCurveEvaluator(const NCurveEvaluator&) = delete;
    NCurveEvaluator& operator=(const NCurveEvaluator&) = delete;

    // Rebuilds the segments unless they are current for this curve and its
    // change counter; always restarts the search at MinX. A point type
    // outside 0..11 throws "Invalid control point type." (code 0) and leaves
    // no segments, so that the evaluator gives 0 until a compile succeeds.
    void Compile(const NCurve& curve, bool ignoreSnapshot);
    // Copies the other's segments and search state; the next compile rebuilds.
    void Assign(const NCurveEvaluator& other);
    // The value at x; x must not be smaller than the previous x since the
    // last compile.
    double GetValue(double x);

    // The bidirectional bubble sort of NCurve::SortPoints over copies.
    static void SortPoints(NArray<NCurvePoint>& points);

    const NArray<NCurveSegment>& Segments() const { return m_segments; }
    // The smallest x from which the compiled curve is 0 to its end; 1.7e308
    // when its end is not 0.
    double ZeroTailX() const { return m_zeroTailX; }

private:
    void CompilePairs();
    void CompileSmoothJoins();
    void RoundCorners();

    NArray<NCurvePoint> m_points;
    NArray<NCurveSmoothRecord> m_smoothQueue;
    NArray<NCurveSegment> m_segments;
    int32_t m_compiledCounter = -1;
    const NCurve* m_compiledCurve = nullptr;
    double m_lastX = 0;
    int32_t m_segmentIndex = 0;
    double m_minX = 0;
    double m_maxX = 0;
    double m_zeroTailX = 1.7e308;
};
