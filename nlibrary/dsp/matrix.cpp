/*
 * Implements a dense matrix of doubles stored row after row, with multiplication, inversion,
 * linear solving and polynomial fitting built on it. Invert solves against an identity matrix;
 * SolveGaussJordan joins both operands into one wide matrix, eliminates below the diagonal and
 * then clears above it. PolyFit combines transposing, multiplying and inverting into a
 * least-squares fit, and NPolynomialFit adds a shift and scale of x that Evaluate applies again.
 * Each matrix owns its buffer, and SetSize is where buffers are allocated and the size limit is
 * enforced.
 */
#include "nlibrary/dsp/matrix.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/dsp/dspkernels.h"

#include <cmath>
#include <new>
#include <utility>

namespace {

// The edge of a multiplication tile: 32 x 32 doubles take 8 KiB. It is a multiple of 4, so the
// unrolled loop in MultiplyTile leaves a remainder only in the last tile along k.
constexpr int32_t kTile = 32;

[[noreturn]] void ThrowDimensions() {
    throw NException(tr("Matrices do not have corresponding dimensions."_ns), 0);
}

[[noreturn]] void ThrowInappropriate() {
    throw NException(tr("The matrix does not have appropriate dimensions."_ns), 0);
}

} // namespace

// The assignment tests and frees m_data, so the members need their empty defaults before this body
// runs.
NMatrix::NMatrix(const NMatrix& other) {
    *this = other;
}

// The source is left null and 0 x 0, so its destructor frees nothing.
NMatrix::NMatrix(NMatrix&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_cols(std::exchange(other.m_cols, 0)),
      m_rows(std::exchange(other.m_rows, 0)) {}

NMatrix& NMatrix::operator=(const NMatrix& other) {
    if (this == &other)
        return *this;
    if (!other.m_data) {
        delete[] m_data;
        m_data = nullptr;
        m_rows = m_cols = 0;
        return *this;
    }
    // Reuses the buffer when the dimensions already match. If it throws, this matrix still has its
    // old contents.
    SetSize(other.m_rows, other.m_cols);
    NDspCopy(other.m_data, m_data, m_rows * m_cols);
    return *this;
}

// The old buffer passes to the source and is freed with it, so unlike after move construction the
// source need not end up empty.
NMatrix& NMatrix::operator=(NMatrix&& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_cols, other.m_cols);
    std::swap(m_rows, other.m_rows);
    return *this;
}

NMatrix::~NMatrix() {
    delete[] m_data;
}

// Keeps the contents when the size is unchanged; otherwise the new elements are uninitialized and
// the caller must fill them.
void NMatrix::SetSize(int32_t rows, int32_t cols) {
    if (m_data && rows == m_rows && cols == m_cols)
        return;
    // Computed in 64 bits because 65536 x 65536 would not fit an int32_t. The limit of 2^29
    // elements lets the rest of the code use m_rows * m_cols as an int32_t.
    const int64_t count = static_cast<int64_t>(rows) * cols;
    if (rows < 0 || cols < 0 || count >= (int64_t(1) << 29))
        ThrowInappropriate();
    double* data;
    try {
        data = new double[count];
    } catch (const std::bad_alloc&) {
        throw NException(NFormat(tr("Not enough memory for a matrix of {0} x {1}."_ns))
                             .Arg(rows)
                             .Arg(cols)
                             .GetText(),
                         0);
    }
    // Freed only after the allocation has succeeded, so a failure leaves the matrix unchanged.
    delete[] m_data;
    m_data = data;
    m_rows = rows;
    m_cols = cols;
}

// A matrix that is not square gets ones as far as its shorter side: 2 x 3 has them at (0,0) and
// (1,1).
void NMatrix::SetIdentity() noexcept {
    NDspFill(0.0, m_data, m_rows * m_cols);
    const int32_t n = m_rows < m_cols ? m_rows : m_cols;
    for (int32_t i = 0; i < n; ++i)
        (*this)(i, i) = 1;
}

void NMatrix::SwapRows(int32_t a, int32_t b) {
    if (a < 0 || a >= m_rows || b < 0 || b >= m_rows)
        ThrowDimensions();
    for (int32_t c = 0; c < m_cols; ++c)
        std::swap((*this)(a, c), (*this)(b, c));
}

void NMatrix::Transpose(const NMatrix& source) {
    // Built separately so that source may be this matrix.
    NMatrix result;
    result.SetSize(source.m_cols, source.m_rows);
    for (int32_t r = 0; r < result.m_rows; ++r)
        for (int32_t c = 0; c < result.m_cols; ++c)
            result(r, c) = source(c, r);
    *this = std::move(result);
}

void NMatrix::Multiply(const NMatrix& a, const NMatrix& b) {
    // A factor that is this matrix would be overwritten while it is read.
    if (this == &a || this == &b) {
        // The fresh result is neither factor, so the recursion goes one level deep.
        NMatrix result;
        result.Multiply(a, b);
        *this = std::move(result);
        return;
    }
    // Only the left factor has to be square; b may have any width. Size 64 still takes the plain
    // loop and 65 the tiles, which add in another order and may round differently.
    if (a.m_rows == a.m_cols && a.m_cols > 64) {
        MultiplyBlocked(a, b);
        return;
    }
    if (a.m_cols != b.m_rows)
        ThrowDimensions();
    SetSize(a.m_rows, b.m_cols);
    for (int32_t i = 0; i < a.m_rows; ++i)
        for (int32_t j = 0; j < b.m_cols; ++j) {
            double sum = 0;
            for (int32_t k = 0; k < a.m_cols; ++k)
                sum += a(i, k) * b(k, j);
            (*this)(i, j) = sum;
        }
}

void NMatrix::MultiplyBlocked(const NMatrix& a, const NMatrix& b) {
    if (a.m_cols != b.m_rows)
        ThrowDimensions();
    SetSize(a.m_rows, b.m_cols);
    // The tiles add to the elements, so these must start at zero.
    NDspFill(0.0, m_data, m_rows * m_cols);
    for (int32_t i = 0; i < a.m_rows; i += kTile)
        for (int32_t k = 0; k < a.m_cols; k += kTile)
            for (int32_t j = 0; j < b.m_cols; j += kTile)
                MultiplyTile(a, b, i, i + kTile < a.m_rows ? i + kTile : a.m_rows, k,
                             k + kTile < a.m_cols ? k + kTile : a.m_cols, j,
                             j + kTile < b.m_cols ? j + kTile : b.m_cols);
}

// Adds the part of each dot product that runs over k0..kEnd - 1. An element is complete only when
// the tiles for the whole range of k have been added.
void NMatrix::MultiplyTile(const NMatrix& a, const NMatrix& b, int32_t row0, int32_t rowEnd,
                           int32_t k0, int32_t kEnd, int32_t col0, int32_t colEnd) {
    for (int32_t i = row0; i < rowEnd; ++i)
        for (int32_t j = col0; j < colEnd; ++j) {
            double sum = 0;
            int32_t k = k0;
            for (; k + 4 <= kEnd; k += 4)
                sum += a(i, k) * b(k, j) + a(i, k + 1) * b(k + 1, j) + a(i, k + 2) * b(k + 2, j) +
                       a(i, k + 3) * b(k + 3, j);
            // Finishes the last one to three terms: with 70 columns the last tile is 64..69, where
            // 64 to 67 go together and 68 and 69 come here.
            for (; k < kEnd; ++k)
                sum += a(i, k) * b(k, j);
            (*this)(i, j) += sum;
        }
}

NMatrix NMatrix::Product(const NMatrix& b) const {
    NMatrix result;
    result.Multiply(*this, b);
    return result;
}

// Returns true when a pivot was exactly zero, so true means that there is no usable inverse. A
// matrix that is merely close to singular still gives false.
bool NMatrix::Invert(const NMatrix& a) {
    if (a.m_rows != a.m_cols)
        ThrowDimensions();
    NMatrix identity;
    identity.SetSize(a.m_rows, a.m_rows);
    identity.SetIdentity();
    return SolveGaussJordan(a, identity);
}

// Reduces [a | b] until a becomes the identity and b the solution: [2 | 6] turns into [1 | 3]. The
// result is written even when the return value is true, so callers have to check it.
bool NMatrix::SolveGaussJordan(const NMatrix& a, const NMatrix& b) {
    if (b.m_rows != a.m_rows)
        ThrowDimensions();
    NMatrix m;
    m.SetSize(a.m_rows, a.m_cols + b.m_cols);
    for (int32_t r = 0; r < a.m_rows; ++r) {
        NDspCopy(a.m_data + r * a.m_cols, m.m_data + r * m.m_cols, a.m_cols);
        NDspCopy(b.m_data + r * b.m_cols, m.m_data + r * m.m_cols + a.m_cols, b.m_cols);
    }
    const bool missingPivot = m.EliminateForward();
    m.BackSubstitute();
    SetSize(b.m_rows, b.m_cols);
    for (int32_t r = 0; r < b.m_rows; ++r)
        NDspCopy(m.m_data + r * m.m_cols + a.m_cols, m_data + r * m_cols, b.m_cols);
    return missingPivot || a.m_rows != a.m_cols;
}

bool NMatrix::EliminateForward() {
    bool missing = false;
    // A tall matrix has fewer columns than pivot rows: only columns that
    // exist get a pivot.
    const int32_t pivots = m_rows - 1 < m_cols ? m_rows - 1 : m_cols;
    for (int32_t p = 0; p < pivots; ++p) {
        // Partial pivoting: the row with the largest entry in the column, so
        // that a tiny pivot never scales the other rows by a huge factor.
        int32_t best = p;
        double largest = std::fabs((*this)(p, p));
        for (int32_t r = p + 1; r < m_rows; ++r) {
            const double size = std::fabs((*this)(r, p));
            if (size > largest) {
                largest = size;
                best = r;
            }
        }
        // The column is already zero from row p down, so there is nothing to eliminate and no
        // divisor.
        if (largest == 0) {
            missing = true;
            continue;
        }
        if (best != p)
            SwapRows(p, best);
        for (int32_t r = p + 1; r < m_rows; ++r) {
            if ((*this)(r, p) == 0)
                continue;
            // Pivoting keeps this factor at 1 or less in magnitude: a pivot of 4 above an entry of
            // 2 gives 0.5. Columns left of p are already zero in both rows, so the update starts
            // at p.
            const double f = (*this)(r, p) / (*this)(p, p);
            for (int32_t c = p; c < m_cols; ++c)
                (*this)(r, c) -= (*this)(p, c) * f;
        }
    }
    // The last pivot is never searched; a zero there still means a
    // singular matrix.
    if (m_rows > 0 && m_rows - 1 < m_cols && (*this)(m_rows - 1, m_rows - 1) == 0)
        missing = true;
    return missing;
}

// Works from the last pivot row upward, so each row is final before it is used to clear the column
// above it. It needs the zeros below the diagonal that EliminateForward leaves.
void NMatrix::BackSubstitute() {
    for (int32_t r = (m_rows < m_cols ? m_rows : m_cols) - 1; r >= 0; --r) {
        const double d = (*this)(r, r);
        if (d == 0)
            continue;
        const double inverse = 1 / d;
        for (int32_t c = r; c < m_cols; ++c)
            (*this)(r, c) *= inverse;
        for (int32_t i = r - 1; i >= 0; --i) {
            if ((*this)(i, r) == 0)
                continue;
            // d * (1 / d) can differ from 1 by rounding, so the factor divides by the stored
            // diagonal.
            const double f = (*this)(i, r) / (*this)(r, r);
            for (int32_t c = r; c < m_cols; ++c)
                (*this)(i, c) -= (*this)(r, c) * f;
        }
    }
}

// Solves the normal equations (VᵀV) c = Vᵀy, where row i of V holds the powers of x[i]: x = 3 with
// degree 2 gives 1, 3, 9. The result is one column of degree + 1 coefficients, constant term
// first, as PolyEval expects. INT32_MAX is refused because degree + 1 would overflow.
void NMatrix::PolyFit(int32_t n, const double* x, const double* y, int32_t degree) {
    if (n < 0 || degree < 0 || degree == INT32_MAX)
        ThrowInappropriate();
    const int32_t m = degree + 1;
    NMatrix v;
    v.SetSize(n, m);
    for (int32_t i = 0; i < n; ++i) {
        double power = 1;
        for (int32_t j = 0; j < m; ++j) {
            v(i, j) = power;
            power *= x[i];
        }
    }
    NMatrix ys;
    ys.SetSize(n, 1);
    NDspCopy(y, ys.m_data, n);
    NMatrix vt;
    vt.Transpose(v);
    NMatrix p;
    p.Multiply(vt, v);
    NMatrix q;
    q.Invert(p);
    NMatrix r = vt.Product(ys);
    Multiply(q, r);
}

// Accepts a single row or column. Coefficients 2, 0, 3 at x = 2 give 2 + 0 + 12 = 14.
double NMatrix::PolyEval(double x) const {
    if ((m_rows != 1 && m_cols != 1) || !m_data)
        ThrowInappropriate();
    // rows x cols is the longer side here, and never more than the data.
    const int32_t k = m_rows * m_cols;
    double sum = 0;
    double power = 1;
    for (int32_t j = 0; j < k; ++j) {
        sum += m_data[j] * power;
        power *= x;
    }
    return sum;
}

// Overwrites the caller's x with values mapped to 0..1, whose powers stay in that range. For x
// from 10 to 20 the offset is 10 and the scale 0.1, so 15 becomes 0.5.
void NPolynomialFit::FitNormalized(int32_t n, double* x, const double* y, int32_t degree) {
    if (n < 1)
        ThrowInappropriate();
    double lo = x[0], hi = x[0];
    for (int32_t i = 1; i < n; ++i) {
        if (x[i] < lo)
            lo = x[i];
        if (x[i] > hi)
            hi = x[i];
    }
    m_offset = lo;
    m_scale = 1 / (hi - lo);
    for (int32_t i = 0; i < n; ++i)
        x[i] = (x[i] - lo) * m_scale;
    m_coefficients.PolyFit(n, x, y, degree);
}

void NPolynomialFit::Fit(int32_t n, const double* x, const double* y, int32_t degree) {
    // Resets the mapping so that Evaluate does not apply one left by an earlier FitNormalized.
    m_offset = 0;
    m_scale = 1;
    m_coefficients.PolyFit(n, x, y, degree);
}

double NPolynomialFit::Evaluate(double x) const {
    return m_coefficients.PolyEval((x - m_offset) * m_scale);
}
