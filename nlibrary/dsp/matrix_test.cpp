/*
 * Checks the matrix class and the polynomial fit in two ways: against small results worked by
 * hand, and against references computed by a Python process in integers or exact fractions. The
 * reference tests give both sides the same input, run a generated script, parse its printed
 * numbers and compare them in row-major order; they skip when Python is not available. Integer
 * products must match exactly, while inverses and fits may err by an amount that grows with the
 * size and condition number of the matrix. Random inputs come from fixed seeds, so each run sees
 * the same cases.
 */
#include "nlibrary/dsp/matrix.h"

#include "nlibrary/core/exception.h"
#include "python_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <sstream>
#include <vector>

namespace {

// Fills the matrix row by row in the order written, so Make(2, 3, {1, 2, 3, 4, 5, 6}) has 4 at row
// 1, column 0. The list must hold exactly rows x cols values: SetSize leaves new data
// uninitialised and the loop goes by the list's length alone.
NMatrix Make(int32_t rows, int32_t cols, std::initializer_list<double> values) {
    NMatrix m;
    m.SetSize(rows, cols);
    int32_t i = 0;
    for (double v : values)
        m.Data()[i++] = v;
    return m;
}

// Copies the elements in row-major order so that a whole matrix compares in one expectation. The
// shape is lost, so tests that care about it check Rows() or Cols() separately. An empty matrix
// gives an empty vector.
std::vector<double> Values(const NMatrix& m) {
    return std::vector<double>(m.Data(), m.Data() + m.Rows() * m.Cols());
}

// The first text is for operands, row indices or a non-square matrix that do not fit the
// operation, the second for a size, degree or shape that is itself unacceptable.
const char kDimensions[] = "Matrices do not have corresponding dimensions.";
const char kInappropriate[] = "The matrix does not have appropriate dimensions.";

} // namespace

TEST(NMatrix, SizeIdentityTransposeAndSwap) {
    NMatrix m;
    EXPECT_EQ(m.Data(), nullptr);
    m.SetSize(2, 3);
    // The pointer is kept to show that a second SetSize with the same shape neither reallocates
    // nor moves the data.
    const double* data = m.Data();
    m.SetSize(2, 3);
    EXPECT_EQ(m.Data(), data);
    m.SetIdentity();
    // In a 2 x 3 matrix the diagonal is at indices 0 and 1 x 3 + 1 = 4; the third column has no
    // diagonal element.
    EXPECT_EQ(Values(m), (std::vector<double>{1, 0, 0, 0, 1, 0}));
    NMatrix t;
    t.Transpose(Make(2, 3, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(t.Rows(), 3);
    EXPECT_EQ(Values(t), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    // Source and destination are the same object here, and the shape changes from 3 x 2 back to 2
    // x 3, so elements must not be overwritten before they are read.
    t.Transpose(t);
    EXPECT_EQ(Values(t), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    t.SwapRows(0, 1);
    EXPECT_EQ(Values(t), (std::vector<double>{4, 5, 6, 1, 2, 3}));
    // The matrix has two rows, so 2 is the first index past the end and -1 the first before the
    // start.
    EXPECT_NEXCEPTION(t.SwapRows(0, 2), kDimensions, 0);
    EXPECT_NEXCEPTION(t.SwapRows(-1, 0), kDimensions, 0);
    // 2^15 x 2^14 is exactly 2^29 elements, the smallest count refused. INT32_MAX squared does not
    // fit 32 bits, and INT32_MIN with -1 has a positive product, so a test of the product's sign
    // alone would not catch it.
    for (auto [rows, cols] : {std::pair{1 << 15, 1 << 14}, std::pair{-1, 2}, std::pair{2, -1},
                              std::pair{INT32_MAX, INT32_MAX}, std::pair{INT32_MIN, -1}}) {
        EXPECT_NEXCEPTION(m.SetSize(rows, cols), kInappropriate, 0);
        EXPECT_EQ(m.Rows(), 2); // left as it was
        EXPECT_EQ(m.Cols(), 3);
    }
    NMatrix fit;
    const double x[] = {1};
    // A degree of INT32_MAX needs one more coefficient than an int32_t can count, so it must be
    // refused before degree + 1 is computed in 32 bits.
    EXPECT_NEXCEPTION(fit.PolyFit(1, x, x, INT32_MAX), kInappropriate, 0);
}

TEST(NMatrix, Multiply) {
    NMatrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    NMatrix b = Make(3, 2, {7, 8, 9, 10, 11, 12});
    NMatrix c = a.Product(b);
    // The first element is 1 x 7 + 2 x 9 + 3 x 11 = 58. Small integers are exact in doubles, so
    // equality needs no tolerance.
    EXPECT_EQ(Values(c), (std::vector<double>{58, 64, 139, 154}));
    NMatrix kept = Make(1, 1, {42});
    // Two 2 x 3 factors do not fit, as 3 columns meet 2 rows. The 42 must survive, which shows
    // that the check comes before the destination is resized or written.
    EXPECT_NEXCEPTION(kept.Multiply(a, a), kDimensions, 0);
    EXPECT_EQ(Values(kept), std::vector<double>{42});
    // A factor that is the result itself.
    c.Multiply(c, c);
    // The expected values use only the old elements 58, 64, 139 and 154; writing results straight
    // into the factor would feed new values into later sums.
    EXPECT_EQ(Values(c), (std::vector<double>{58 * 58 + 64 * 139, 58 * 64 + 64 * 154,
                                              139 * 58 + 154 * 139, 139 * 64 + 154 * 154}));
}

// Square factors above 64 columns take the tiled product; integer entries
// keep both sides exact.
TEST(NMatrix, TiledProductMatchesPython) {
    if (!HavePython())
        GTEST_SKIP();
    // 65 is the first size that takes the tiled path. The second factor is once wider and once
    // narrower than the square one.
    for (auto [n, cols] : {std::pair{65, 70}, std::pair{97, 33}}) {
        NMatrix a, b;
        a.SetSize(n, n);
        b.SetSize(n, cols);
        // Entries run from -11 to 11 here and from -9 to 9 in b, so a sum of 97 products is at
        // most 9603 in magnitude. The index is never negative, which makes the C++ and Python
        // remainders agree, and the largest i x 104729 still fits 32 bits.
        for (int32_t i = 0; i < n * n; ++i)
            a.Data()[i] = (i * 7919) % 23 - 11;
        for (int32_t i = 0; i < n * cols; ++i)
            b.Data()[i] = (i * 104729) % 19 - 9;
        std::ostringstream script;
        // The script rebuilds both factors from the same formulas instead of receiving them as
        // text, then prints the plain triple-loop product in row-major order.
        script << "n=" << n << "\ncols=" << cols << R"(
a=[(i*7919)%23-11 for i in range(n*n)]
b=[(i*104729)%19-9 for i in range(n*cols)]
print(' '.join(str(sum(a[i*n+k]*b[k*cols+j] for k in range(n))) for i in range(n) for j in range(cols)))
)";
        std::istringstream in(RunPython(script.str()));
        NMatrix c = a.Product(b);
        ASSERT_EQ(c.Rows(), n);
        ASSERT_EQ(c.Cols(), cols);
        for (int32_t i = 0; i < n * cols; ++i) {
            double expected;
            in >> expected;
            ASSERT_EQ(c.Data()[i], expected) << i;
        }
    }
    // The left factor is large enough for tiling, so this shows that the dimension check also
    // covers that path: 65 columns against 64 rows.
    NMatrix big, wrong;
    big.SetSize(65, 65);
    wrong.SetSize(64, 2);
    EXPECT_NEXCEPTION(big.Product(wrong), kDimensions, 0);
}

TEST(NMatrix, Invert) {
    NMatrix inverse;
    // The zero in the top left corner forces a row exchange. This matrix is its own inverse, so
    // the result equals the input.
    EXPECT_FALSE(inverse.Invert(Make(2, 2, {0, 1, 1, 0})));
    EXPECT_EQ(Values(inverse), (std::vector<double>{0, 1, 1, 0}));
    // The first column is all zero, so elimination finds no pivot at its very first step.
    EXPECT_TRUE(inverse.Invert(Make(2, 2, {0, 1, 0, 1})));
    // Singular in the last column only, which the pivot search never visits.
    EXPECT_TRUE(inverse.Invert(Make(2, 2, {1, 1, 1, 1})));
    EXPECT_NEXCEPTION(inverse.Invert(Make(2, 3, {1, 2, 3, 4, 5, 6})), kDimensions, 0);

    // The determinant is 4 and the inverse is a quarter of {3, 2, 1, 2, 4, 2, 1, 2, 3}. Thirds
    // arise during elimination, so the product with the inverse is compared with a tolerance.
    NMatrix a = Make(3, 3, {2, -1, 0, -1, 2, -1, 0, -1, 2});
    EXPECT_FALSE(inverse.Invert(a));
    NMatrix product = a.Product(inverse);
    NMatrix identity;
    identity.SetSize(3, 3);
    identity.SetIdentity();
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_NEAR(product.Data()[i], identity.Data()[i], 1e-12);
    // The result may be the matrix being inverted.
    a.Invert(a);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_NEAR(a.Data()[i], inverse.Data()[i], 1e-15);
}

namespace {

// A square matrix as a Python list of exact values.
std::string PythonMatrix(const NMatrix& a) {
    // Each element and row is followed by a comma, the last included, which Python accepts in a
    // list.
    std::string text = "[";
    for (int32_t r = 0; r < a.Rows(); ++r) {
        text += "[";
        for (int32_t c = 0; c < a.Cols(); ++c)
            text += PythonFloat(a(r, c)) + ",";
        text += "],";
    }
    return text + "]";
}

// Exact rational arithmetic for the references: Gauss-Jordan over
// fractions, and the infinity-norm condition number.
const char kExactSolve[] = R"(
from fractions import Fraction as F
def solve(a, b):
    n = len(a)
    m = [[F(v) for v in a[i]] + [F(v) for v in b[i]] for i in range(n)]
    for p in range(n):
        r = next(r for r in range(p, n) if m[r][p] != 0)
        m[p], m[r] = m[r], m[p]
        for i in range(n):
            if i != p and m[i][p] != 0:
                f = m[i][p] / m[p][p]
                m[i] = [x - f * y for x, y in zip(m[i], m[p])]
    return [[v / m[i][i] for v in m[i][n:]] for i in range(n)]
def norm(a):
    return max(sum(abs(F(v)) for v in row) for row in a)
def identity(n):
    return [[int(i == j) for j in range(n)] for i in range(n)]
)";

// What each line of the reference printed: a condition number, then the
// exact result's values.
struct Exact {
    double condition = 0;
    std::vector<double> values;
};
// Puts the solver definitions before the script and turns each printed line into one result. The
// script must therefore print one line per case, in case order, as callers match results to cases
// by index.
std::vector<Exact> RunExact(const std::string& script) {
    std::vector<Exact> results;
    for (const std::string& line : RunPythonLines(kExactSolve + script)) {
        std::istringstream in(line);
        Exact e;
        in >> e.condition;
        for (double v; in >> v;)
            e.values.push_back(v);
        results.push_back(e);
    }
    return results;
}

// Relative error in the infinity norm.
double RelativeError(const NMatrix& got, const std::vector<double>& exact, int32_t cols) {
    double error = 0, size = 0;
    for (int32_t r = 0; r < got.Rows(); ++r) {
        double e = 0, s = 0;
        for (int32_t c = 0; c < cols; ++c) {
            e += std::fabs(got(r, c) - exact[r * cols + c]);
            s += std::fabs(exact[r * cols + c]);
        }
        error = std::max(error, e);
        size = std::max(size, s);
    }
    return error / size;
}

// Deterministic values with short binary fractions, so that Python reads
// exactly what the matrix holds.
struct Dyadic {
    uint32_t state;
    double Next() {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; signed overflow
        // would be undefined.
        state = state * 1103515245u + 12345u;
        // Dropping the low 8 bits removes the least random part of the state and leaves 24 bits,
        // so the cast cannot go negative. The remainder 0 to 4095 then becomes -8 to 7.99609375 in
        // steps of 1/256.
        return static_cast<double>(static_cast<int32_t>(state >> 8) % 4096 - 2048) / 256;
    }
};

} // namespace

// Inverses against exact fractions: random matrices, a tiny leading pivot
// that elimination without row exchanges turns into a relative error of 1,
// and the ill-conditioned Hilbert matrices. The error stays within a small
// multiple of n x condition x the double precision.
TEST(NMatrix, InverseMatchesExactFractions) {
    if (!HavePython())
        GTEST_SKIP();
    std::vector<NMatrix> cases;
    // Using 1e-20 as the pivot would need 1 - 1e20, which rounds to -1e20 and loses the 1
    // entirely.
    cases.push_back(Make(2, 2, {1e-20, 1, 1, 1}));
    cases.push_back(Make(3, 3, {1e-18, 2, 3, 4, 1e-17, 6, 7, 8, 9}));
    // One generator serves all sizes, so adding or reordering a size changes the matrices after
    // it.
    Dyadic random{12345};
    for (int32_t n : {1, 2, 3, 5, 8, 12}) {
        NMatrix a;
        a.SetSize(n, n);
        for (int32_t i = 0; i < n * n; ++i)
            a.Data()[i] = random.Next();
        cases.push_back(a);
    }
    for (int32_t n : {4, 6, 8}) {
        NMatrix h;
        h.SetSize(n, n);
        for (int32_t r = 0; r < n; ++r)
            for (int32_t c = 0; c < n; ++c)
                h(r, c) = 1.0 / (r + c + 1);
        cases.push_back(h);
    }
    std::string script;
    for (const NMatrix& a : cases)
        script += "a=" + PythonMatrix(a) +
                  "\ninv=solve(a, identity(len(a)))\n"
                  "print(float(norm(a)*norm(inv)), ' '.join(repr(float(v)) for row in inv for v "
                  "in row))\n";
    std::vector<Exact> exact = RunExact(script);
    ASSERT_EQ(exact.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        const int32_t n = cases[k].Rows();
        ASSERT_EQ(exact[k].values.size(), static_cast<size_t>(n * n));
        NMatrix inverse;
        EXPECT_FALSE(inverse.Invert(cases[k])) << k;
        // For the first case both norms are about 2, so the condition number is about 4 and the
        // bound 10 x 2 x 4 x 2.2e-16, or 1.8e-14. The error of about 1 without row exchanges would
        // far exceed it.
        const double bound = 10 * n * exact[k].condition * 2.220446049250313e-16;
        EXPECT_LE(RelativeError(inverse, exact[k].values, n), bound)
            << "case " << k << " cond " << exact[k].condition;
    }
}

// Least-squares fits against the exact solution of the normal equations
// over fractions; the bound follows the normal matrix's condition number.
TEST(NMatrix, PolyFitMatchesExactFractions) {
    if (!HavePython())
        GTEST_SKIP();
    struct Case {
        std::vector<double> x, y;
        int32_t degree;
    };
    std::vector<Case> cases;
    Dyadic random{777};
    for (int32_t degree : {1, 2, 3, 4}) {
        Case c{{}, {}, degree};
        // Twelve points for at most five coefficients leave the system overdetermined, so the fit
        // has to minimise an error and cannot just pass through the points.
        for (int32_t i = 0; i < 12; ++i) {
            c.x.push_back(random.Next());
            c.y.push_back(random.Next());
        }
        cases.push_back(c);
    }
    Case wide{{}, {}, 5}; // x from 0 to 10, degree 5: an ill-conditioned normal matrix
    for (int32_t i = 0; i <= 20; ++i) {
        wide.x.push_back(i * 0.5);
        wide.y.push_back(random.Next());
    }
    cases.push_back(wide);
    std::string script;
    for (const Case& c : cases) {
        std::string xs = "[", ys = "[";
        for (size_t i = 0; i < c.x.size(); ++i) {
            xs += PythonFloat(c.x[i]) + ",";
            ys += PythonFloat(c.y[i]) + ",";
        }
        // Builds the normal equations: p[i][j] sums x^(i + j), q[i] sums y x^i, and row i of the
        // solution is the coefficient of x^i, the order PolyFit uses. The doubled bracket closes
        // both the list of points and the comprehension around it.
        script += "xs=[F(v) for v in " + xs + "]]\nys=[F(v) for v in " + ys +
                  "]]\nm=" + std::to_string(c.degree + 1) +
                  "\np=[[sum(x**(i+j) for x in xs) for j in range(m)] for i in range(m)]"
                  "\nq=[[sum(y*x**i for x, y in zip(xs, ys))] for i in range(m)]"
                  "\ncoef=solve(p, q)"
                  "\nprint(float(norm(p)*norm(solve(p, identity(m)))), ' '.join(repr(float(r[0])) "
                  "for r in coef))\n";
    }
    std::vector<Exact> exact = RunExact(script);
    ASSERT_EQ(exact.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        ASSERT_EQ(exact[k].values.size(), static_cast<size_t>(c.degree + 1));
        NMatrix fit;
        fit.PolyFit(static_cast<int32_t>(c.x.size()), c.x.data(), c.y.data(), c.degree);
        ASSERT_EQ(fit.Rows(), c.degree + 1);
        // The condition number is that of p, the matrix of power sums, which is far worse
        // conditioned than the points' own powers; hence the wide case gets a much looser bound.
        const double bound = 10 * (c.degree + 1) * exact[k].condition * 2.220446049250313e-16;
        EXPECT_LE(RelativeError(fit, exact[k].values, 1), bound)
            << "case " << k << " cond " << exact[k].condition;
    }
}

TEST(NMatrix, SolveGaussJordanOnTallAndMismatchedInput) {
    NMatrix x;
    EXPECT_NEXCEPTION(x.SolveGaussJordan(Make(2, 2, {1, 0, 0, 1}), Make(3, 1, {1, 2, 3})),
                      kDimensions, 0);
    // More rows than columns in the augmented matrix: reported, not read past.
    EXPECT_TRUE(x.SolveGaussJordan(Make(4, 1, {1, 2, 3, 4}), Make(4, 1, {2, 4, 6, 8})));
    // The result has as many rows as the right-hand side, even though the system has a single
    // unknown.
    EXPECT_EQ(x.Rows(), 4);
}

TEST(NMatrix, PolyFitAndEval) {
    // The points lie on y = 1 + 2x, so the column must hold 1 and 2, and the value at 10 is 21.
    const double x[] = {0, 1, 2};
    const double y[] = {1, 3, 5};
    NMatrix c;
    c.PolyFit(3, x, y, 1);
    ASSERT_EQ(c.Rows(), 2);
    ASSERT_EQ(c.Cols(), 1);
    EXPECT_NEAR(c.Data()[0], 1, 1e-12);
    EXPECT_NEAR(c.Data()[1], 2, 1e-12);
    EXPECT_NEAR(c.PolyEval(10), 21, 1e-10);
    // A single row counts as a polynomial as well as a column does: 1 + 2 x 2 + 3 x 4 = 17.
    EXPECT_EQ(Make(1, 3, {1, 2, 3}).PolyEval(2), 1 + 4 + 12);
    EXPECT_NEXCEPTION(Make(2, 2, {1, 2, 3, 4}).PolyEval(1), kInappropriate, 0);
    EXPECT_NEXCEPTION(NMatrix().PolyEval(1), kInappropriate, 0);
    // Degree -1 would mean zero coefficients, so it is refused even though the points are valid.
    EXPECT_NEXCEPTION(c.PolyFit(3, x, y, -1), kInappropriate, 0);
}

TEST(NMatrix, PolyFitMatchesPythonRegression) {
    if (!HavePython())
        GTEST_SKIP();
    const double x[] = {0.5, 1.25, 2, 3.5, 4, 6.75};
    const double y[] = {1.1, 2.3, 2.2, 4.9, 5.1, 8.0};
    // The intercept is printed before the slope, matching rows 0 and 1 of the fitted column. The
    // points are repeated in the script and must stay equal to the arrays above.
    std::vector<std::string> lines = RunPythonLines(
        "import statistics\n"
        "r=statistics.linear_regression([0.5,1.25,2,3.5,4,6.75],[1.1,2.3,2.2,4.9,5.1,8.0])\n"
        "print(repr(r.intercept)); print(repr(r.slope))");
    ASSERT_EQ(lines.size(), 2u);
    NMatrix c;
    c.PolyFit(6, x, y, 1);
    EXPECT_NEAR(c.Data()[0], std::stod(lines[0]), 1e-12);
    EXPECT_NEAR(c.Data()[1], std::stod(lines[1]), 1e-12);
}

TEST(NPolynomialFit, FitNormalizedMapsTheCallersX) {
    double x[] = {10, 20, 30};
    const double y[] = {3, 7, 13};
    NPolynomialFit fit;
    // The smallest x, 10, becomes the offset and 1 / (30 - 10) = 0.05 the scale, so 20 maps to
    // 0.5. The array itself is rewritten, which is why it is not const.
    fit.FitNormalized(3, x, y, 2);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(x[1], 0.5);
    EXPECT_EQ(x[2], 1);
    EXPECT_EQ(fit.Offset(), 10);
    EXPECT_EQ(fit.Scale(), 0.05);
    // Evaluate takes x in the original units and maps it itself; passing the rewritten 0.5 would
    // map it a second time. Three points fix a parabola, so the fit passes through them.
    EXPECT_NEAR(fit.Evaluate(20), 7, 1e-9);
    EXPECT_NEAR(fit.Evaluate(30), 13, 1e-9);

    const double xs[] = {-1, 0, 1, 2};
    const double ys[] = {2, 1, 2, 5}; // x² + 1
    // Refitting the same object must also reset the mapping; with the old offset and scale left in
    // place, Evaluate(3) would not give 10.
    fit.Fit(4, xs, ys, 2);
    EXPECT_EQ(fit.Offset(), 0);
    EXPECT_EQ(fit.Scale(), 1);
    EXPECT_NEAR(fit.Evaluate(3), 10, 1e-9);
    EXPECT_NEXCEPTION(NPolynomialFit().Evaluate(1), kInappropriate, 0);
    EXPECT_NEXCEPTION(fit.FitNormalized(0, x, y, 1), kInappropriate, 0);
}
