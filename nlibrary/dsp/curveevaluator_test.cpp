/*
 * Builds small curves, lets NCurveEvaluator compile them into segment records, and compares
 * values, slopes, block fills and integrals with closed forms or with numbers computed by a Python
 * script. A curve of two or more points compiles to one record before the first point, one for
 * each neighbouring pair and one after the last, so Segments()[1] is the first pair; corner
 * rounding inserts further records. Compiled records are reused until the curve's change counter
 * moves, so a direct edit of a point needs BumpChangeCounter before new values appear.
 */
#include "nlibrary/dsp/curveevaluator.h"

#include "python_reference.h"
#include "test_support.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Shorthand for one control point. type, c and cx shape the segment that starts here and runs to
// the next point; the defaults, type 1 with c 0, give a straight line.
struct P {
    double x;
    double y;
    int32_t type = 1;
    double c = 0;
    double cx = 0;
};

// Replaces all points with new heap objects handed to the curve's list. The bump at the end makes
// an evaluator that has already compiled this curve build its records again.
void SetPoints(NCurve& curve, const std::vector<P>& points) {
    curve.points.DeleteAll();
    for (const P& s : points) {
        NCurvePoint* p = new NCurvePoint(s.x, s.y, s.c);
        p->type = s.type;
        p->cx = s.cx;
        curve.points.Append(p);
    }
    curve.BumpChangeCounter();
}

std::vector<double> Sample(const NCurve& curve, int n) {
    NCurveEvaluator evaluator(curve);
    std::vector<double> values;
    for (int i = 0; i <= n; ++i)
        values.push_back(evaluator.GetValue(static_cast<double>(i) / n));
    return values;
}

TEST(CurveEvaluator, EmptyAndSinglePointCurves) {
    NCurve curve;
    EXPECT_EQ(curve.GetValue(-5), 0.5);
    EXPECT_EQ(curve.GetValue(0.3), 0.5);
    SetPoints(curve, {{0.4, 0.8}});
    for (double x : {-1.0, 0.4, 2.0})
        EXPECT_EQ(curve.GetValue(x), 0.8);
    // The first argument is the number of steps; zero or a negative number gives an integral of 0.
    EXPECT_EQ(curve.Integrate(0, 0, 1), 0);
    EXPECT_EQ(curve.Integrate(-3, 0, 1), 0);
}

TEST(CurveEvaluator, LinearQuarticAndSteps) {
    NCurve curve;
    SetPoints(curve, {{0, 0}, {1, 1}});
    NCurveEvaluator linear(curve);
    EXPECT_EQ(linear.Segments()[1].kind, NCurveSegmentKind::kLinear);
    EXPECT_DOUBLE_EQ(curve.GetValue(0.25), 0.25);

    // With c = 0.5 half of the rise follows u^4 and half stays linear: at u = 0.5 that is 0.5 *
    // 0.0625 + 0.25 = 0.28125.
    SetPoints(curve, {{0, 0, 1, 0.5}, {1, 1}});
    for (double u : {0.1, 0.25, 0.5, 0.9})
        EXPECT_NEAR(curve.GetValue(u), 0.5 * std::pow(u, 4) + 0.5 * u, 1e-12) << u;
    // A negative c mirrors the bend: at u = 0.5 the value is 0.25 + 0.5 * 0.9375 = 0.71875, which
    // is 1 - 0.28125.
    SetPoints(curve, {{0, 0, 1, -0.5}, {1, 1}});
    for (double u : {0.1, 0.25, 0.5, 0.9})
        EXPECT_NEAR(curve.GetValue(u), 0.5 * u + 0.5 * (1 - std::pow(1 - u, 4)), 1e-12) << u;

    // Points 1e-9 apart are too close for a shaped segment, so the pair becomes a constant holding
    // the left y and c has no effect.
    SetPoints(curve, {{0.5, 0.2, 1, 0.5}, {0.5 + 1e-9, 0.9}});
    NCurveEvaluator step(curve);
    ASSERT_EQ(step.Segments().Count(), 3);
    EXPECT_EQ(step.Segments()[1].kind, NCurveSegmentKind::kConstant);
    EXPECT_EQ(step.Segments()[1].data[0], 0.2);
    EXPECT_EQ(step.GetValue(0.25), 0.2);
    EXPECT_EQ(step.GetValue(0.5), 0.2); // at an end x the next record answers
    EXPECT_EQ(step.GetValue(0.5 + 1e-9), 0.9);
    EXPECT_EQ(step.GetValue(1e300), 0.9);
    EXPECT_EQ(step.GetValue(INFINITY), 0.9);
}

TEST(CurveEvaluator, PeriodicKinds) {
    NCurve curve;
    // c sets the number of steps: 64 * 0.25 * 0.25 = 4, each 0.25 wide and 0.25 high. The last one
    // stays at 0.75, and y = 1 is reached only at the next point.
    SetPoints(curve, {{0, 0, 7, 0.25}, {1, 1}});
    NCurveEvaluator stairs(curve);
    EXPECT_EQ(stairs.Segments()[1].kind, NCurveSegmentKind::kStairs);
    EXPECT_DOUBLE_EQ(stairs.Segments()[1].data[2], 0.25);
    std::vector<double> levels;
    for (double x : {0.1, 0.3, 0.6, 0.8})
        levels.push_back(stairs.GetValue(x));
    EXPECT_EQ(levels, (std::vector<double>{0, 0.25, 0.5, 0.75}));
    // 64 * 0.01 + 0.5 = 1.14 floors to a single step, so the left y holds up to the next point.
    SetPoints(curve, {{0, 0.3, 7, 0.1}, {1, 1}});
    EXPECT_EQ(curve.GetValue(0.9), 0.3);

    // Four periods less half a one, 7 * pi in all, make the sine start in a trough at the left y
    // and end on a crest at the right y.
    SetPoints(curve, {{0, 0, 11, 0.25}, {1, 1}});
    EXPECT_NEAR(curve.GetValue(0), 0, 1e-15);
    EXPECT_NEAR(curve.GetValue(1 - 1e-12), 1, 1e-9);
    EXPECT_NEAR(curve.GetValue(1 / 7.0), 1, 1e-12); // the first crest, half a period in
    SetPoints(curve, {{0, 0, 11, -0.25}, {1, 1}});
    EXPECT_NEAR(curve.GetValue(0), 1, 1e-15);

    SetPoints(curve, {{0, 0, 8, 0.25}, {1, 1}}); // 4 pulses, starting high
    EXPECT_EQ(curve.GetValue(0.05), 1);
    EXPECT_EQ(curve.GetValue(0.15), 0);
    SetPoints(curve, {{0, 0, 8, -0.25}, {1, 1}});
    EXPECT_EQ(curve.GetValue(0.05), 0);
}

// Python evaluates each kind's shape from its definition: the Bezier by
// bisection on its x(u), the others by their formulas.
TEST(CurveEvaluator, ShapesMatchTheReference) {
    // a is the left point, formula the expected curve up to the right one. In type 3, c and cx
    // move the Bezier's control point: c = 0.6 and cx = -0.5 put it at x = 0.2 + 0.6 * 0.5 * 0.5 =
    // 0.35, y = 0.1 + 0.6 * 1.6 * 0.5 = 0.58. In type 10 the factor 7 is 2 * 4 - 1 half periods,
    // so the triangle ends high.
    struct Case {
        P a;
        const char* formula; // Python expression in x (points (0.2, 0.1) and (0.8, 0.7))
    } cases[] = {
        {{0.2, 0.1, 0, 0.4}, "0.1 + 0.6*(1-0.4)*(x-0.2)/0.6 + (0.6-0.6*(1-0.4))*((x-0.2)/0.6)**2"},
        {{0.2, 0.1, 2, 0.3},
         "0.1 + 0.6*(1 - max(0.0, 1-((x-0.2)/0.6)**math.exp(0.9))**(1/math.exp(0.9)))"},
        {{0.2, 0.1, 2, -0.3},
         "0.1 + 0.6*(1 - max(0.0, 1-((x-0.2)/0.6)**math.exp(-0.9))**(1/math.exp(-0.9)))"},
        {{0.2, 0.1, 3, 0.6, -0.5}, "bez(0.2, 0.1, 0.2+0.6*0.5*0.5, 0.1+0.6*1.6*0.5, 0.8, 0.7, x)"},
        {{0.2, 0.1, 3, -0.6, 0}, "bez(0.2, 0.1, 0.5, 0.1+0.6*0.4*0.5, 0.8, 0.7, x)"},
        {{0.2, 0.1, 4, 0.5},
         "(0.1+0.3*q((x-0.2)/0.3, 0.5)) if x < 0.5 else (0.4+0.3*q((x-0.5)/0.3, -0.5))"},
        {{0.2, 0.1, 9, 0.25}, "0.1 + 0.6*((x-0.2)*4/0.6 % 1)"},
        {{0.2, 0.1, 9, -0.25}, "0.7 - 0.6*((x-0.2)*4/0.6 % 1)"},
        {{0.2, 0.1, 10, 0.25}, "0.1 + 0.6*(1 - abs(math.fmod((x-0.2)*7/0.6, 2) - 1))"},
        {{0.2, 0.1, 11, 0.3}, "0.4 + 0.3*math.sin((x-0.2)*(2*math.pi*6-math.pi)/0.6 - math.pi/2)"},
    };
    // q is the quartic bend on 0..1; bez finds u for a given x by 200 halvings, then takes y(u).
    // The 37 positions stop short of 0.8, because at that x the next record answers.
    std::ostringstream script;
    script << "import math\n"
              "def q(u, t):\n"
              "    k = -t\n"
              "    return t*u**4 + (1-t)*u if t > 0 else (1-k)*u + k*(1-(1-u)**4)\n"
              "def bez(x0, y0, cx, cy, x1, y1, x):\n"
              "    lo, hi = 0.0, 1.0\n"
              "    for _ in range(200):\n"
              "        m = (lo + hi) / 2\n"
              "        if (1-m)**2*x0 + 2*m*(1-m)*cx + m*m*x1 < x: lo = m\n"
              "        else: hi = m\n"
              "    u = (lo + hi) / 2\n"
              "    return (1-u)**2*y0 + 2*u*(1-u)*cy + u*u*y1\n"
              "xs = [0.2 + 0.6*i/37 for i in range(37)]\n";
    for (const Case& c : cases)
        script << "print(' '.join(repr(" << c.formula << ") for x in xs))\n";
    std::vector<std::string> lines = RunPythonLines(script.str());
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        NCurve curve;
        SetPoints(curve, {cases[i].a, {0.8, 0.7}});
        NCurveEvaluator evaluator(curve);
        std::istringstream in(lines[i]);
        for (int k = 0; k < 37; ++k) {
            double expected;
            in >> expected;
            // Uses the same order of operations as xs in the script, so both sides evaluate at the
            // same double.
            double x = 0.2 + 0.6 * k / 37;
            EXPECT_NEAR(evaluator.GetValue(x), expected, 1e-9) << cases[i].formula << " x=" << x;
        }
    }
}

TEST(CurveEvaluator, FillsMatchValues) {
    for (int32_t type = 0; type < kNCurvePointTypeCount; ++type) {
        for (double c : {0.0, 0.35, -0.6}) {
            NCurve curve;
            SetPoints(curve, {{0, 0.5}, {0.3, 0.1, type, c, 0.4}, {0.9, 0.8}, {1, 0.2}});
            NCurveEvaluator evaluator(curve);
            const NArray<NCurveSegment>& segments = evaluator.Segments();
            // Record 0 lies before the first point and record 1 spans 0 to 0.3, so record 2 has
            // the type under test.
            const NCurveSegment& s = segments[2];
            const int n = 97;
            double x0 = 0.3;
            double dx = 0.6 / n;
            std::vector<double> d(n + 1, -99);
            std::vector<float> f(n + 1, -99);
            s.FillDouble(d.data(), x0, dx, n);
            s.FillFloat(f.data(), x0, dx, n);
            double x = x0;
            for (int i = 0; i < n; ++i, x += dx) {
                EXPECT_NEAR(d[i], s.GetValue(x), 1e-12) << type << " " << c << " " << i;
                EXPECT_NEAR(f[i], s.GetValue(x), 1e-6) << type << " " << c << " " << i;
            }
            EXPECT_EQ(d[n], -99); // nothing past n
            // A fill of no samples has to leave the first value standing.
            s.FillDouble(d.data(), x0, dx, 0);
            EXPECT_NEAR(d[0], s.GetValue(x0), 1e-12);
        }
    }
    // A step of 0 still ends the run fill.
    NCurve curve;
    SetPoints(curve, {{0, 0, 7, 0.5}, {1, 1}});
    NCurveEvaluator evaluator(curve);
    double out[5];
    // With dx = 0 the next stair edge is never reached, so n has to bound the run; all five
    // samples lie at 0.3.
    evaluator.Segments()[1].FillDouble(out, 0.3, 0, 5);
    for (double v : out)
        EXPECT_EQ(v, evaluator.Segments()[1].GetValue(0.3));
}

TEST(CurveEvaluator, SmoothJoins) {
    NCurve curve;
    // The three lines have slopes 2, -3 and 1. Type 6 therefore has (2 - 3) / 2 = -0.5 at the
    // first join, and 0 instead of the mean -1 at the valley.
    SetPoints(curve, {{0, 0}, {0.4, 0.8, 6}, {0.6, 0.2}, {1, 0.6}});
    std::vector<double> v = Sample(curve, 1000);
    EXPECT_NEAR(v[400], 0.8, 1e-12);
    EXPECT_NEAR(v[600], 0.2, 1e-12);
    NCurveEvaluator e(curve);
    const NCurveSegment& cubic = e.Segments()[2];
    EXPECT_EQ(cubic.kind, NCurveSegmentKind::kCubic);
    // The mean of the neighbouring slopes, except at a valley, which is flat.
    EXPECT_NEAR(cubic.GetLeftSlope(0.4), -0.5, 1e-12);
    EXPECT_NEAR(cubic.GetLeftSlope(0.6), 0, 1e-12);

    SetPoints(curve, {{0, 0}, {0.4, 0.8, 5}, {0.6, 0.2}, {1, 0.6}});
    NCurveEvaluator smooth1(curve);
    const NCurveSegment& s = smooth1.Segments()[2];
    EXPECT_NEAR(s.GetValue(0.4), 0.8, 1e-12);
    EXPECT_NEAR(s.GetValue(0.6), 0.2, 1e-12);
    EXPECT_NEAR(s.GetLeftSlope(0.4), 2, 1e-5);  // the slope of the line before
    EXPECT_NEAR(s.GetRightSlope(0.6), 1, 1e-5); // the slope of the line after
}

TEST(CurveEvaluator, CornerRounding) {
    NCurve curve;
    curve.MaxX = 2;
    SetPoints(curve, {{0, 0}, {1, 1}, {2, 0}});
    // The rounding is 0.5 wide in all, 0.25 on either side of the corner at x = 1, which cuts the
    // lines at 0.75 and 1.25 and puts a record between them.
    curve.points[1]->SmoothX1 = 0.5;
    curve.points[1]->smoothingType = 1;
    NCurveEvaluator evaluator(curve);
    const NArray<NCurveSegment>& s = evaluator.Segments();
    ASSERT_EQ(s.Count(), 5);
    EXPECT_EQ(s[1].endX, 0.75);
    EXPECT_EQ(s[2].kind, NCurveSegmentKind::kCubic);
    EXPECT_EQ(s[2].endX, 1.25);
    EXPECT_NEAR(s[2].GetValue(0.75), 0.75, 1e-12);
    EXPECT_NEAR(s[2].GetValue(1.25), 0.75, 1e-12);
    EXPECT_NEAR(s[2].GetLeftSlope(0.75), 1, 1e-9);
    EXPECT_NEAR(s[2].GetLeftSlope(1.25), -1, 1e-9);
    EXPECT_NEAR(evaluator.GetValue(1), 0.875, 1e-12);
    EXPECT_EQ(evaluator.ZeroTailX(), 2);

    // Tangent rounding: a quadratic Bezier from (0.75, 0.75) over the corner.
    curve.points[1]->smoothingType = 0;
    curve.BumpChangeCounter();
    NCurveEvaluator tangent(curve);
    ASSERT_EQ(tangent.Segments().Count(), 5);
    EXPECT_EQ(tangent.Segments()[2].kind, NCurveSegmentKind::kBezier);
    EXPECT_NEAR(tangent.GetValue(1), 0.875, 1e-9);
    // At x = 1.2 the Bezier has u = 0.9, and with the corner (1, 1) as control point y = 0.01 *
    // 0.75 + 0.18 * 1 + 0.81 * 0.75 = 0.795.
    EXPECT_NEAR(tangent.GetValue(1.2), 0.795, 1e-9);
}

TEST(CurveEvaluator, CompileIsCachedPerCounterAndCurve) {
    NCurve curve;
    SetPoints(curve, {{0, 0}, {1, 1}});
    NCurveEvaluator evaluator(curve);
    EXPECT_EQ(evaluator.GetValue(0.5), 0.5);
    curve.points[1]->y = 0; // changed behind the counter's back
    // Same curve and same counter, so Compile keeps the old records and the new y goes unseen.
    evaluator.Compile(curve, false);
    EXPECT_EQ(evaluator.GetValue(0.5), 0.5);
    curve.BumpChangeCounter();
    evaluator.Compile(curve, false);
    EXPECT_EQ(evaluator.GetValue(0.5), 0);

    // Assign takes over the other evaluator's records, so copy answers 0 although the curve
    // already lies at 1; Compile then finds the counter changed and catches up.
    NCurveEvaluator copy(curve);
    SetPoints(curve, {{0, 1}, {1, 1}});
    copy.Assign(evaluator);
    EXPECT_EQ(copy.GetValue(0.5), 0);
    copy.Compile(curve, false);
    EXPECT_EQ(copy.GetValue(0.5), 1);
}

TEST(CurveEvaluator, SnapshotReplacesTheFirstPoints) {
    NCurve curve;
    SetPoints(curve, {{0, 0}, {0.5, 0.5}, {1, 1}});
    curve.TakeSnapshot();
    curve.NCurveSnapshot[1].y = 0.9;
    curve.useSnapshot = 1;
    curve.BumpChangeCounter();
    EXPECT_DOUBLE_EQ(curve.GetValue(0.5), 0.9);
    NCurveEvaluator ignoring(curve);
    // true asks Compile to ignore the snapshot, but the flag plays no part in deciding whether the
    // records are current; it takes effect at the next counter change.
    ignoring.Compile(curve, true); // current: the counter did not change
    EXPECT_DOUBLE_EQ(ignoring.GetValue(0.5), 0.9);
    curve.BumpChangeCounter();
    ignoring.Compile(curve, true);
    EXPECT_DOUBLE_EQ(ignoring.GetValue(0.5), 0.5);

    curve.NCurveSnapshot[1].x = 1.5; // out of order: the copies are sorted
    curve.BumpChangeCounter();
    NCurveEvaluator sorted(curve);
    EXPECT_DOUBLE_EQ(sorted.GetValue(1.25), 0.95);
}

TEST(CurveEvaluator, InvalidTypeFailsAndLeavesNoSegments) {
    NCurve curve;
    // The bad point starts the segment from 0.5 to 1, yet x = 0.2 fails too, because the whole
    // curve is compiled before a value is read.
    SetPoints(curve, {{0, 0}, {0.5, 0.5, 12}, {1, 1}});
    EXPECT_NEXCEPTION(curve.GetValue(0.2), "Invalid control point type.", 0);
    EXPECT_NEXCEPTION(curve.Integrate(10, 0, 1), "Invalid control point type.", 0);
    curve.points[1]->type = -1;
    curve.points[1]->x = 1; // a pair closer than 1e-8 never looks at the type
    curve.BumpChangeCounter();
    EXPECT_EQ(curve.GetValue(0.5), 0.25);

    curve.points[1]->x = 0.5;
    curve.BumpChangeCounter();
    NCurve good;
    SetPoints(good, {{0, 0}, {1, 1}});
    NCurveEvaluator evaluator(good);
    // The failure also discards the records of good, and without records the value is 0. Compiling
    // good again works although its counter did not move, so a failed Compile must not leave the
    // earlier curve marked as current.
    EXPECT_NEXCEPTION(evaluator.Compile(curve, false), "Invalid control point type.", 0);
    EXPECT_EQ(evaluator.Segments().Count(), 0);
    EXPECT_EQ(evaluator.GetValue(0.5), 0);
    evaluator.Compile(good, false);
    EXPECT_EQ(evaluator.GetValue(0.5), 0.5);
}

TEST(CurveEvaluator, IntegrateMatchesTheTrapezoidReference) {
    NCurve curve;
    curve.MinX = -1;
    curve.MaxX = 2;
    SetPoints(curve, {{-1, 0, 1, 0.5}, {0.5, 1, 11, 0.2}, {2, 0.25}});
    // f writes out both shapes: the quartic up to 0.5, then a sine with max(1, floor(64 * 0.04 +
    // 0.5)) = 3 periods around the mean 0.625.
    std::vector<std::string> lines = RunPythonLines(
        "import math\n"
        "def f(x):\n"
        "    if x < 0.5:\n"
        "        u = (x + 1) / 1.5\n"
        "        return 0.5*u**4 + 0.5*u\n"
        "    k = max(1.0, math.floor(64*0.04 + 0.5))\n"
        "    rate = (2*math.pi*k - math.pi) / 1.5\n"
        "    return 0.625 - 0.375*math.sin((x-0.5)*rate - math.pi/2)\n"
        "n, a, b = 3000, -1.0, 2.0\n"
        "h = (b - a) / n\n"
        "print(repr(sum((f(a + i*h) + f(a + (i+1)*h)) * h / 2 for i in range(n))))\n");
    ASSERT_EQ(lines.size(), 1u);
    // The limits -5 and 7 are cut to MinX and MaxX, the range -1 to 2 that the script sums.
    EXPECT_NEAR(curve.Integrate(3000, -5, 7), std::stod(lines[0]), 1e-9);
    // The quartic alone has the closed form 1.5 * (0.1 + 0.25).
    EXPECT_NEAR(curve.Integrate(3000, -1, 0.5), 0.525, 1e-6);
}

TEST(CurveSegmentHelpers, CoefficientRoutines) {
    double c[4];
    // Coefficients run from the highest power down. The curve joins the middle two values over t =
    // 0..1, and its slope at the first is half the difference of that value's neighbours, (3 - 0)
    // / 2 = 1.5.
    NCurveSegmentHelpers::CatmullRom(0, 1, 3, 4, c);
    EXPECT_EQ(c[3], 1);                             // value at t = 0
    EXPECT_DOUBLE_EQ(c[0] + c[1] + c[2] + c[3], 3); // value at t = 1
    EXPECT_DOUBLE_EQ(c[2], 1.5);                    // slope at t = 0
    NCurveSegmentHelpers::Hermite(1, 2, 3, 1, 0.5, -1, c);
    auto cubic = [&](double x) { return ((c[0] * x + c[1]) * x * x) + c[2] * x + c[3]; };
    EXPECT_NEAR(cubic(1), 2, 1e-12);
    EXPECT_NEAR(cubic(3), 1, 1e-12);
    EXPECT_NEAR(3 * c[0] + 2 * c[1] + c[2], 0.5, 1e-12);
    // Slope 2 through x = 3, y = 1 gives the constant 1 - 2 * 3 = -5.
    NCurveSegmentHelpers::LineAsCubic(2, 1, 3, c);
    EXPECT_EQ(c[3], -5);
    double q[3];
    NCurveSegmentHelpers::QuadraticFromSlope(1, 1, 2, 2, 2, q);
    EXPECT_NEAR(q[0] + q[1] + q[2], 1, 1e-12);
    EXPECT_NEAR(4 * q[0] + 2 * q[1] + q[2], 2, 1e-12);
    double shifted[3] = {q[0], q[1], q[2]};
    // Shifting turns q(x) into q(x + 0.5), so 1 now gives q(1.5); scaling by 2 then reads at twice
    // x, so 0.5 gives that same value.
    NCurveSegmentHelpers::ShiftQuadratic(shifted, 0.5);
    EXPECT_NEAR(shifted[0] + shifted[1] + shifted[2], q[0] * 2.25 + q[1] * 1.5 + q[2], 1e-12);
    NCurveSegmentHelpers::ScaleQuadratic(shifted, 2);
    EXPECT_NEAR(shifted[0] * 0.25 + shifted[1] * 0.5 + shifted[2], q[0] * 2.25 + q[1] * 1.5 + q[2],
                1e-12);
}

} // namespace
