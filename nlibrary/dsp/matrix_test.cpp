#include "nlibrary/dsp/matrix.h"

#include "nlibrary/core/exception.h"
#include "python_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <new>
#include <sstream>
#include <vector>

namespace {

NMatrix Make(int32_t rows, int32_t cols, std::initializer_list<double> values) {
    NMatrix m;
    m.SetSize(rows, cols);
    int32_t i = 0;
    for (double v : values)
        m.Data()[i++] = v;
    return m;
}

std::vector<double> Values(const NMatrix& m) {
    return std::vector<double>(m.Data(), m.Data() + m.Rows() * m.Cols());
}

const char kDimensions[] = "Matrices do not have corresponding dimensions.";
const char kInappropriate[] = "The matrix does not have appropriate dimensions.";

} // namespace

TEST(NMatrix, SizeIdentityTransposeAndSwap) {
    NMatrix m;
    EXPECT_EQ(m.Data(), nullptr);
    m.SetSize(2, 3);
    const double* data = m.Data();
    m.SetSize(2, 3);
    EXPECT_EQ(m.Data(), data);
    m.SetIdentity();
    EXPECT_EQ(Values(m), (std::vector<double>{1, 0, 0, 0, 1, 0}));
    NMatrix t;
    t.Transpose(Make(2, 3, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(t.Rows(), 3);
    EXPECT_EQ(Values(t), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    t.Transpose(t);
    EXPECT_EQ(Values(t), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    t.SwapRows(0, 1);
    EXPECT_EQ(Values(t), (std::vector<double>{4, 5, 6, 1, 2, 3}));
    EXPECT_NEXCEPTION(t.SwapRows(0, 2), kDimensions, 0);
    EXPECT_NEXCEPTION(t.SwapRows(-1, 0), kDimensions, 0);
    EXPECT_THROW(m.SetSize(1 << 15, 1 << 14), std::bad_alloc);
    EXPECT_THROW(m.SetSize(-1, 2), std::bad_alloc);
}

TEST(NMatrix, Multiply) {
    NMatrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    NMatrix b = Make(3, 2, {7, 8, 9, 10, 11, 12});
    NMatrix c = a.Product(b);
    EXPECT_EQ(Values(c), (std::vector<double>{58, 64, 139, 154}));
    NMatrix kept = Make(1, 1, {42});
    EXPECT_NEXCEPTION(kept.Multiply(a, a), kDimensions, 0);
    EXPECT_EQ(Values(kept), std::vector<double>{42});
    // A factor that is the result itself.
    c.Multiply(c, c);
    EXPECT_EQ(Values(c), (std::vector<double>{58 * 58 + 64 * 139, 58 * 64 + 64 * 154,
                                              139 * 58 + 154 * 139, 139 * 64 + 154 * 154}));
}

// Square factors above 64 columns take the tiled product; integer entries
// keep both sides exact.
TEST(NMatrix, TiledProductMatchesPython) {
    if (!HavePython())
        GTEST_SKIP();
    for (auto [n, cols] : {std::pair{65, 70}, std::pair{97, 33}}) {
        NMatrix a, b;
        a.SetSize(n, n);
        b.SetSize(n, cols);
        for (int32_t i = 0; i < n * n; ++i)
            a.Data()[i] = (i * 7919) % 23 - 11;
        for (int32_t i = 0; i < n * cols; ++i)
            b.Data()[i] = (i * 104729) % 19 - 9;
        std::ostringstream script;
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
    NMatrix big, wrong;
    big.SetSize(65, 65);
    wrong.SetSize(64, 2);
    EXPECT_NEXCEPTION(big.Product(wrong), kDimensions, 0);
}

TEST(NMatrix, Invert) {
    NMatrix inverse;
    EXPECT_FALSE(inverse.Invert(Make(2, 2, {0, 1, 1, 0})));
    EXPECT_EQ(Values(inverse), (std::vector<double>{0, 1, 1, 0}));
    EXPECT_TRUE(inverse.Invert(Make(2, 2, {0, 1, 0, 1})));
    // Singular in the last column only, which the pivot search never visits.
    EXPECT_TRUE(inverse.Invert(Make(2, 2, {1, 1, 1, 1})));
    EXPECT_NEXCEPTION(inverse.Invert(Make(2, 3, {1, 2, 3, 4, 5, 6})), kDimensions, 0);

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

TEST(NMatrix, SolveGaussJordanOnTallAndMismatchedInput) {
    NMatrix x;
    EXPECT_NEXCEPTION(x.SolveGaussJordan(Make(2, 2, {1, 0, 0, 1}), Make(3, 1, {1, 2, 3})),
                      kDimensions, 0);
    // More rows than columns in the augmented matrix: reported, not read past.
    EXPECT_TRUE(x.SolveGaussJordan(Make(4, 1, {1, 2, 3, 4}), Make(4, 1, {2, 4, 6, 8})));
    EXPECT_EQ(x.Rows(), 4);
}

TEST(NMatrix, PolyFitAndEval) {
    const double x[] = {0, 1, 2};
    const double y[] = {1, 3, 5};
    NMatrix c;
    c.PolyFit(3, x, y, 1);
    ASSERT_EQ(c.Rows(), 2);
    ASSERT_EQ(c.Cols(), 1);
    EXPECT_NEAR(c.Data()[0], 1, 1e-12);
    EXPECT_NEAR(c.Data()[1], 2, 1e-12);
    EXPECT_NEAR(c.PolyEval(10), 21, 1e-10);
    EXPECT_EQ(Make(1, 3, {1, 2, 3}).PolyEval(2), 1 + 4 + 12);
    EXPECT_NEXCEPTION(Make(2, 2, {1, 2, 3, 4}).PolyEval(1), kInappropriate, 0);
    EXPECT_NEXCEPTION(NMatrix().PolyEval(1), kInappropriate, 0);
    EXPECT_NEXCEPTION(c.PolyFit(3, x, y, -1), kInappropriate, 0);
}

TEST(NMatrix, PolyFitMatchesPythonRegression) {
    if (!HavePython())
        GTEST_SKIP();
    const double x[] = {0.5, 1.25, 2, 3.5, 4, 6.75};
    const double y[] = {1.1, 2.3, 2.2, 4.9, 5.1, 8.0};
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
    fit.FitNormalized(3, x, y, 2);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(x[1], 0.5);
    EXPECT_EQ(x[2], 1);
    EXPECT_EQ(fit.Offset(), 10);
    EXPECT_EQ(fit.Scale(), 0.05);
    EXPECT_NEAR(fit.Evaluate(20), 7, 1e-9);
    EXPECT_NEAR(fit.Evaluate(30), 13, 1e-9);

    const double xs[] = {-1, 0, 1, 2};
    const double ys[] = {2, 1, 2, 5}; // x² + 1
    fit.Fit(4, xs, ys, 2);
    EXPECT_EQ(fit.Offset(), 0);
    EXPECT_EQ(fit.Scale(), 1);
    EXPECT_NEAR(fit.Evaluate(3), 10, 1e-9);
    EXPECT_NEXCEPTION(NPolynomialFit().Evaluate(1), kInappropriate, 0);
    EXPECT_NEXCEPTION(fit.FitNormalized(0, x, y, 1), kInappropriate, 0);
}
