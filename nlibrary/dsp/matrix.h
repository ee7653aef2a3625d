// NMatrix: a small dense matrix of doubles, row-major, with what least-squares
// polynomial fitting needs (products, transpose, Gauss-Jordan inversion), and
// NPolynomialFit, a fit with an optional mapping of x to [0, 1].
//
// A matrix owns its data; copies are deep. Contents after SetSize are
// undefined until written. A matrix belongs to one thread at a time.
//
//   NPolynomialFit fit;
//   fit.Fit(3, xs, ys, 1); // a straight line through three points
//   double y = fit.Evaluate(1.5);
#pragma once

#include <cstdint>

class NMatrix {
public:
    NMatrix() noexcept = default;
    NMatrix(const NMatrix& other);
    NMatrix(NMatrix&& other) noexcept;
    NMatrix& operator=(const NMatrix& other);
    NMatrix& operator=(NMatrix&& other) noexcept;
    ~NMatrix();

    int32_t Rows() const noexcept { return m_rows; }
    int32_t Cols() const noexcept { return m_cols; }
    // Null for an empty matrix.
    double* Data() noexcept { return m_data; }
    const double* Data() const noexcept { return m_data; }
    // Unchecked element access: (r, c) is data[r x cols + c].
    double& operator()(int32_t r, int32_t c) noexcept { return m_data[r * m_cols + c]; }
    double operator()(int32_t r, int32_t c) const noexcept { return m_data[r * m_cols + c]; }

    // Keeps the data when the shape is already rows x cols; otherwise
    // allocates new, uninitialised data. A negative size or one of 2^29
    // elements or more throws "The matrix does not have appropriate
    // dimensions." (code 0), an allocation that fails "Not enough memory for a
    // matrix of {0} x {1}." (code 0); the matrix is left as it was.
    void SetSize(int32_t rows, int32_t cols);
    // Zeros, then 1 on the diagonal.
    void SetIdentity() noexcept;
    // Rows outside 0..rows-1 throw "Matrices do not have corresponding
    // dimensions." (code 0).
    void SwapRows(int32_t a, int32_t b);
    // This becomes the transpose of the source (which may be this matrix).
    void Transpose(const NMatrix& source);
    // This = a x b; either factor may be this matrix. a.cols != b.rows
    // throws "Matrices do not have corresponding dimensions." (code 0)
    // before this changes. Square factors above 64 columns go in tiles.
    void Multiply(const NMatrix& a, const NMatrix& b);
    // A new matrix holding this x b.
    NMatrix Product(const NMatrix& b) const;
    // This = the inverse of a, by Gauss-Jordan elimination with partial
    // pivoting (the largest remaining entry of each column). A non-square a
    // throws "Matrices do not have corresponding dimensions." (code 0).
    // Returns true when a column had no pivot (a is singular); the result
    // then holds what the elimination produced.
    bool Invert(const NMatrix& a);
    // This = X solving a X = b. b.rows != a.rows throws the dimension
    // message; the result is true for a missing pivot or a non-square a.
    bool SolveGaussJordan(const NMatrix& a, const NMatrix& b);
    // This = the least-squares coefficients of a polynomial of the degree
    // through the n points, a column with the coefficient of x^j at row j. A
    // singular normal matrix (fewer distinct x than degree + 1) yields
    // whatever the elimination produced. A negative n or degree throws "The
    // matrix does not have appropriate dimensions." (code 0).
    void PolyFit(int32_t n, const double* x, const double* y, int32_t degree);
    // The polynomial held in this row or column at x. Any other shape, the
    // empty matrix among them, throws "The matrix does not have appropriate
    // dimensions." (code 0).
    double PolyEval(double x) const;

private:
    void MultiplyBlocked(const NMatrix& a, const NMatrix& b);
    void MultiplyTile(const NMatrix& a, const NMatrix& b, int32_t row0, int32_t rowEnd, int32_t k0,
                      int32_t kEnd, int32_t col0, int32_t colEnd);
    // Returns true when a pivot column had no non-zero entry.
    bool EliminateForward();
    void BackSubstitute();

    double* m_data = nullptr;
    int32_t m_cols = 0;
    int32_t m_rows = 0;
};

class NPolynomialFit {
public:
    // Maps x to [0, 1] before the fit and overwrites the caller's x with the
    // mapped values. All x equal give an infinite scale and coefficients
    // that are not numbers. n < 1 throws "The matrix does not have
    // appropriate dimensions." (code 0).
    void FitNormalized(int32_t n, double* x, const double* y, int32_t degree);
    // Fits x as they are (offset 0, scale 1).
    void Fit(int32_t n, const double* x, const double* y, int32_t degree);
    // The fitted polynomial at (x - offset) x scale; before a fit throws "The
    // matrix does not have appropriate dimensions." (code 0).
    double Evaluate(double x) const;

    const NMatrix& Coefficients() const noexcept { return m_coefficients; }
    double Offset() const noexcept { return m_offset; }
    double Scale() const noexcept { return m_scale; }

private:
    NMatrix m_coefficients;
    double m_offset = 0;
    double m_scale = 1;
};
