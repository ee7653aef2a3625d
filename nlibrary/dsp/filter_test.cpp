/*
 * Checks the biquad filter and its type tables from independent sides: coefficients and one-sample
 * output against Python, block paths against the one-sample rule, the four-at-a-time kernels bit
 * for bit against plain arithmetic, and magnitudes against the cookbook's known gains. MakeFilter
 * turns a frequency and a Q into a computed filter, while Signal and RandomSignal supply
 * repeatable input. History lives in an NBiquadState outside the filter, so two runs can be
 * compared by output and then by final state. Coefficients must exist before the look-ahead matrix
 * can be built, and the matrix before the reference arithmetic can read it.
 */
#include "nlibrary/dsp/filter.h"

#include "nlibrary/dsp/biquadkernels.h"

#include "nlibrary/core/exception.h"
#include "python_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Derives cos w0 and alpha from w0 (radians per sample) and Q, which the filter itself leaves to
// its owner. Types that CalculateCoefficients rejects make this throw. Callers that read the
// look-ahead matrix build it themselves on the returned filter.
NBiquadFilter MakeFilter(int32_t type, double w0, double q, double a) {
    NBiquadFilter f;
    f.SetType(type);
    f.SetCosW0(std::cos(w0));
    f.SetAlpha(std::sin(w0) / (2 * q));
    f.CalculateCoefficients(a);
    return f;
}

// Two sinusoids plus 0.5 on every seventh sample. Seven shares no factor with 2 or 4, so the jumps
// fall in each position of a pair or a group of four: samples 0, 7, 14 and 21 sit at positions 0,
// 3, 2 and 1.
std::vector<double> Signal(int32_t n) {
    std::vector<double> x(n);
    for (int32_t i = 0; i < n; ++i)
        x[i] = std::sin(0.37 * i) + 0.25 * std::cos(1.9 * i + 0.3) + (i % 7 == 0 ? 0.5 : 0);
    return x;
}

// The four-at-a-time path's arithmetic written out plainly, as a reference
// that its faster forms must match bit for bit: groups of four outputs from
// the look-ahead matrix, each as (inputs part + M_y2 y2) + M_y1 y1, where the
// inputs part sums the weighted inputs x[-2..3] from the left and adds the
// guard last; a tail of fewer than four takes the one-sample rule.
template <typename T>
void FourAtATimeReference(const NBiquadFilter& f, NBiquadState& s, const T* in, T* out, int32_t n) {
    // The caller must have built the matrix. Its columns hold four doubles each, so m[r] weighs
    // y2, m[4 + r] weighs y1 and m[8 + 4 * k + r] weighs u[k] in output r.
    const double* c = f.GetCoefficients();
    const double* m = f.GetLookAheadMatrix();
    double w[6][4]; // weight of x[j - 2] in output r
    for (int32_t j = 0; j < 6; ++j)
        for (int32_t r = 0; r < 4; ++r) {
            // u[k] = c0 x[k] + c2 x[k-1] + c4 x[k-2] folded into the u columns
            double sum = 0;
            // An input reaches up to three of the u terms, and the bounds drop those outside
            // u[0..3]. For example j = 2 is x[0], which enters u[0] through c0, u[1] through c2
            // and u[2] through c4, while j = 0 is x[-2] and enters only u[0] through c4.
            if (j >= 2)
                sum += c[0] * m[8 + 4 * (j - 2) + r];
            if (j >= 1 && j <= 4)
                sum += c[2] * m[8 + 4 * (j - 1) + r];
            if (j <= 3)
                sum += c[4] * m[8 + 4 * j + r];
            w[j][r] = sum;
        }
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // The whole group is read before an output is written, so in and out may be the same
        // buffer.
        const double x[6] = {s.x2,
                             s.x1,
                             static_cast<double>(in[i]),
                             static_cast<double>(in[i + 1]),
                             static_cast<double>(in[i + 2]),
                             static_cast<double>(in[i + 3])};
        double y[4];
        for (int32_t r = 0; r < 4; ++r) {
            // Floating-point addition is not associative, so regrouping these sums could change
            // the last bit and break the comparison with the kernels.
            double part = w[0][r] * x[0] + w[1][r] * x[1];
            for (int32_t j = 2; j < 6; ++j)
                part = part + w[j][r] * x[j];
            part = part + NBiquadFilter::kGuard;
            y[r] = part + m[r] * s.y2 + m[4 + r] * s.y1;
        }
        // Narrowing to T touches only the stored sample. The state below takes the double values,
        // so float output does not feed its rounding back into the filter.
        for (int32_t r = 0; r < 4; ++r)
            out[i + r] = static_cast<T>(y[r]);
        // The field order is y1, x1, y2, x2: the newest output and input come from the last sample
        // of the group, the older pair from the one before it.
        s = {y[3], x[5], y[2], x[4]};
    }
    // Takes the one to three samples left over. A block of 1030 gives 257 groups and a tail of 2;
    // a block of 1 is all tail.
    for (; i < n; ++i) {
        const double x = in[i];
        const double y = c[0] * x + c[2] * s.x1 + c[4] * s.x2 + c[1] * s.y1 + c[3] * s.y2 +
                         NBiquadFilter::kGuard;
        // The braced values are read before the assignment, so s.y1 and s.x1 are still the
        // previous sample's and move into y2 and x2.
        s = {y, x, s.y1, s.x1};
        out[i] = static_cast<T>(y);
    }
}

// A long signal of random samples in [-1, 1] with some large, tiny and zero
// ones among them, all finite (NaN payloads may differ between forms).
template <typename T> std::vector<T> RandomSignal(int32_t n, uint32_t seed) {
    // The fixed seed repeats the same samples on each run with the same library. n must be at
    // least 8, because indexes 5 to 7 are overwritten below.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1, 1);
    std::vector<T> x(n);
    for (T& v : x)
        v = static_cast<T>(uniform(random));
    // The large, tiny and zero samples share the group 4..7, so one sum mixes very different
    // magnitudes, where a changed order of additions is most likely to show.
    x[5] = static_cast<T>(3e7);
    x[6] = static_cast<T>(-1e-30);
    x[7] = 0;
    x[n / 2] = static_cast<T>(-2e5);
    return x;
}

// Comparing bytes is stricter than ==, since it tells 0.0 from -0.0. The size check comes first so
// that memcmp stays inside both buffers.
template <typename T> bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// The state is four doubles without padding, so each byte compared belongs to a value.
bool SameBits(const NBiquadState& a, const NBiquadState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One design for each of the eight types that CalculateCoefficients accepts. The gain factor is 1
// where the type does not read it. The band-pass has alpha = sin(0.01) / 40, about 0.00025, so its
// poles lie close to the unit circle and its history fades slowly.
const struct Design {
    int32_t type;
    double w0, q, a;
} kDesigns[] = {
    {NFilterType::kPeak, 0.3, 0.8, 2.5},    {NFilterType::kLowShelf, 0.05, 0.7, 0.4},
    {NFilterType::kHighShelf, 1.2, 1.4, 3}, {NFilterType::kLowPass, 0.2, 0.7, 1},
    {NFilterType::kHighPass, 2.6, 5, 1},    {NFilterType::kBandPass, 0.01, 20, 1},
    {NFilterType::kNotch, 1.7, 0.5, 1},     {NFilterType::kAllPass, 0.9, 1.1, 1},
};

} // namespace

// FromName has no separate failure value: its 0 is also kPeak, so a caller cannot tell an
// unmatched text from "Peak". A prefix such as "Notc" does not match either.
TEST(NFilterType, NamesAndLookups) {
    EXPECT_EQ(NFilterType::ToName(8), "Notch");
    EXPECT_EQ(NFilterType::ToName(10), "AllPass");
    EXPECT_EQ(NFilterType::ToName(11), "");
    EXPECT_EQ(NFilterType::FromName(U("Notch")), 8);
    EXPECT_EQ(NFilterType::FromName("highpass6"_ns), 6);
    EXPECT_EQ(NFilterType::FromName(U("AllPass")), 0);
    EXPECT_EQ(NFilterType::FromName(U("")), 0);
    EXPECT_EQ(NFilterType::FromName(U("Notc")), 0);
}

// Values on both sides of the table, -1 and 99, must give 0 or false and not read beyond it.
TEST(NFilterType, Properties) {
    EXPECT_TRUE(NFilterType::UsesGain(1));
    EXPECT_FALSE(NFilterType::UsesGain(3));
    EXPECT_TRUE(NFilterType::ShowsSlope(10));
    EXPECT_FALSE(NFilterType::UsesQ(5));
    EXPECT_FALSE(NFilterType::StartsGroup(2));
    EXPECT_FALSE(NFilterType::IsHigherOrder(0));
    EXPECT_EQ(NFilterType::Constant(0), 10);
    EXPECT_EQ(NFilterType::Constant(7), 2.5);
    EXPECT_EQ(NFilterType::Constant(-1), 0);
    EXPECT_FALSE(NFilterType::UsesGain(99));
}

// The text goes unchanged between name and slope, so the caller supplies the space: " " gives a
// gap before the bracket and "" gives none. Low-pass with multiplier 2 shows 2 x 12 = 24, and a
// type without a slope drops the text altogether.
TEST(NFilterType, Descriptions) {
    EXPECT_EQ(NFilterType::GetDescription(0, 4, U(" x ")), "Peak");
    EXPECT_EQ(NFilterType::GetDescription(3, 2, U(" ")), "Low-pass (24 dB/oct)");
    EXPECT_EQ(NFilterType::GetDescription(10, 1, U("")), "All-pass(6 dB/oct)");
}

// Python computes the unnormalized b0, b1, b2, a0, a1, a2 for types 0 to 9, then divides by a0 and
// reorders them into the filter's layout. Rows 5 and 6 are None and print "-", which keeps the
// line number equal to the type value.
TEST(NBiquadFilter, CoefficientsMatchTheCookbook) {
    if (!HavePython())
        GTEST_SKIP();
    // A gain of 6 dB gives a = 10^(6/40), about 1.41. The peak and shelf gain is a squared, about
    // 2.
    const double w0 = 2 * M_PI * 1000 / 48000, q = 0.8, a = std::pow(10.0, 6.0 / 40);
    std::ostringstream script;
    script << "import math\nw0=" << PythonFloat(w0) << "\nQ=" << PythonFloat(q)
           << "\nA=" << PythonFloat(a) << R"(
c=math.cos(w0); al=math.sin(w0)/(2*Q); s=2*math.sqrt(A)*al
rows=[
 (1+al*A,-2*c,1-al*A,1+al/A,-2*c,1-al/A),
 (A*((A+1)-(A-1)*c+s),2*A*((A-1)-(A+1)*c),A*((A+1)-(A-1)*c-s),(A+1)+(A-1)*c+s,-2*((A-1)+(A+1)*c),(A+1)+(A-1)*c-s),
 (A*((A+1)+(A-1)*c+s),-2*A*((A-1)+(A+1)*c),A*((A+1)+(A-1)*c-s),(A+1)-(A-1)*c+s,2*((A-1)-(A+1)*c),(A+1)-(A-1)*c-s),
 ((1-c)/2,1-c,(1-c)/2,1+al,-2*c,1-al),
 ((1+c)/2,-(1+c),(1+c)/2,1+al,-2*c,1-al),
 None,None,
 (al,0,-al,1+al,-2*c,1-al),
 (1,-2*c,1,1+al,-2*c,1-al),
 (1-al,-2*c,1+al,1+al,-2*c,1-al)]
for r in rows:
  if r is None: print('-'); continue
  b0,b1,b2,a0,a1,a2=r
  print(' '.join(repr(v) for v in (b0/a0,-a1/a0,b1/a0,-a2/a0,b2/a0)))
)";
    std::vector<std::string> lines = RunPythonLines(script.str());
    ASSERT_EQ(lines.size(), 10u);
    // The index is both the type and the output line, so the Python rows must stay in enum order.
    for (int32_t type = 0; type < 10; ++type) {
        if (lines[type] == "-")
            continue;
        NBiquadFilter f = MakeFilter(type, w0, q, a);
        std::istringstream in(lines[type]);
        for (int32_t k = 0; k < 5; ++k) {
            double expected;
            in >> expected;
            // The feedback terms are stored negated, so the recurrence only adds. The guard is
            // part of each stored coefficient and has to be added to the expected value as well.
            EXPECT_NEAR(f.GetCoefficients()[k], expected + NBiquadFilter::kGuard, 1e-14)
                << "type " << type << " coefficient " << k;
        }
    }
}

// The computed flag is set even when the type is rejected, so IsComputed alone does not show that
// the coefficients belong to the current type. A filter that already had coefficients keeps them
// unchanged.
TEST(NBiquadFilter, UnsupportedTypesThrowAndKeepCoefficients) {
    NBiquadFilter f = MakeFilter(NFilterType::kLowPass, 0.3, 0.7, 1);
    // GetCoefficients points at the filter's own array, so the values are copied before later
    // calls could change them.
    std::vector<double> before(f.GetCoefficients(), f.GetCoefficients() + 5);
    for (int32_t type : {5, 6, 10, 11, -1}) {
        NBiquadFilter g;
        g.SetType(type);
        EXPECT_NEXCEPTION(g.CalculateCoefficients(1), "Invalid filter type.", 2);
        EXPECT_TRUE(g.IsComputed());
        f.SetType(type);
        EXPECT_NEXCEPTION(f.CalculateCoefficients(1), "Invalid filter type.", 2);
        EXPECT_EQ(std::vector<double>(f.GetCoefficients(), f.GetCoefficients() + 5), before);
    }
}

// The guard feeds back through the recurrence and settles near 1e-15 / (1 - c[1] - c[3]). Here
// that divisor is about 0.144, giving roughly 7e-15, well under the bound of 1e-13.
TEST(NBiquadFilter, ZeroInputGivesTheGuardValue) {
    NBiquadFilter f = MakeFilter(NFilterType::kPeak, 0.4, 1, 2);
    // Filled with 1 so that a sample left unwritten fails the upper bound.
    std::vector<double> out(16, 1.0);
    std::vector<double> zero(16, 0.0);
    NBiquadState state;
    f.Process(state, zero.data(), out.data(), 16);
    for (double y : out) {
        EXPECT_GT(y, 0);
        EXPECT_LT(y, 1e-13);
    }
}

// Exact equality is possible because both sides add the same terms in the same order in doubles,
// and repr prints enough digits to restore each value.
TEST(NBiquadFilter, OutputMatchesPythonRecurrence) {
    if (!HavePython())
        GTEST_SKIP();
    NBiquadFilter f = MakeFilter(NFilterType::kHighShelf, 0.9, 1.3, 1.7);
    std::vector<double> x = Signal(40);
    std::ostringstream script;
    script << "c=[";
    for (int32_t k = 0; k < 5; ++k)
        script << PythonFloat(f.GetCoefficients()[k]) << ",";
    script << "]\ng=" << PythonFloat(NBiquadFilter::kGuard) << "\nxs=[";
    for (double v : x)
        script << PythonFloat(v) << ",";
    script << R"(]
x1=x2=y1=y2=0.0
for x in xs:
  y=c[0]*x+c[2]*x1+c[4]*x2+c[1]*y1+c[3]*y2+g
  x2,x1,y2,y1=x1,x,y1,y
  print(repr(y))
)";
    std::vector<std::string> lines = RunPythonLines(script.str());
    ASSERT_EQ(lines.size(), x.size());
    std::vector<double> out(x.size());
    NBiquadState state;
    // Single-sample calls stay below the 8-sample threshold of the block paths, so this exercises
    // the one-sample rule that the other tests use as their reference.
    for (size_t i = 0; i < x.size(); ++i)
        f.Process(state, &x[i], &out[i], 1);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(out[i], std::stod(lines[i])) << i;
}

// Every path and every block split gives the one-sample result, in doubles
// and in floats, also in place.
TEST(NBiquadFilter, BlockPathsMatchOneSampleAtATime) {
    // Types 0, 1 and 3 to 9 without the rejected 5 and 6; the high shelf is left to the bit-exact
    // test.
    for (int32_t type : {0, 1, 3, 4, 7, 8, 9}) {
        NBiquadFilter f = MakeFilter(type, 0.7, 0.9, 1.5);
        // The lengths surround the threshold of 8 and leave different tails. Length 1 also splits
        // into an empty block and a single sample.
        for (int32_t n : {1, 7, 8, 9, 13, 300, 600}) {
            std::vector<double> x = Signal(n);
            std::vector<double> ref(n);
            NBiquadState refState;
            for (int32_t i = 0; i < n; ++i)
                f.Process(refState, &x[i], &ref[i], 1);
            for (int32_t path = 0; path < 3; ++path) {
                // The output starts as a copy of the input, so each path filters in place.
                std::vector<double> out = x;
                NBiquadState state;
                // Two blocks, so the state carries across a boundary.
                int32_t first = n / 2;
                for (auto [start, count] : {std::pair{0, first}, std::pair{first, n - first}}) {
                    double* p = out.data() + start;
                    if (path == 0)
                        f.Process(state, p, p, count);
                    else if (path == 1)
                        f.ProcessVector(state, p, p, count);
                    else
                        f.ProcessPairs(state, p, p, count);
                }
                // The block recurrences round differently from the one-sample rule, so outputs and
                // their history are compared with a tolerance.
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_NEAR(out[i], ref[i], 1e-9 * (1 + std::fabs(ref[i])))
                        << "type " << type << " n " << n << " path " << path << " i " << i;
                EXPECT_NEAR(state.y1, refState.y1, 1e-9);
                EXPECT_NEAR(state.y2, refState.y2, 1e-9);
                // Past inputs are stored without arithmetic, so they must match exactly.
                EXPECT_EQ(state.x1, refState.x1);
                EXPECT_EQ(state.x2, refState.x2);

                // The float run uses separate buffers and a single block of n samples, so a length
                // of 8 reaches Process whole here, whereas the double run halves it.
                std::vector<float> xf(x.begin(), x.end());
                std::vector<float> outf(n);
                NBiquadState fs;
                if (path == 0)
                    f.Process(fs, xf.data(), outf.data(), n);
                else if (path == 1)
                    f.ProcessVector(fs, xf.data(), outf.data(), n);
                else
                    f.ProcessPairs(fs, xf.data(), outf.data(), n);
                std::vector<float> reff(n);
                NBiquadState rfs;
                for (int32_t i = 0; i < n; ++i)
                    f.Process(rfs, &xf[i], &reff[i], 1);
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_NEAR(outf[i], reff[i], 1e-5 * (1 + std::fabs(reff[i])));
            }
        }
    }
}

// ProcessVector, Process and each form of the four-at-a-time loop (portable,
// AVX, AVX2) give, bit for bit, the plain arithmetic over long random signals
// in floats and doubles, in place, with the state carried across calls; the
// calls to ProcessVector and Process have lengths that are not multiples of
// four, those to the forms span several chunks, the last one short.
TEST(NBiquadFilter, FourAtATimeKeepsItsBits) {
    // The argument only selects the sample type; its value is not used.
    auto check = [](auto sample) {
        using T = decltype(sample);
        const int32_t n = 5003;
        const std::vector<T> x = RandomSignal<T>(n, 7);
        // These splits give blocks of 1030, 1, 1569 and 2403 samples, whose tails are 2, 1, 1 and
        // 3.
        const std::vector<int32_t> oddSplits = {0, 1030, 1031, 2600, n};
        // The kernels are called directly, without the tail handling of ProcessVector, so both
        // blocks, 1028 and 3972 samples, are multiples of four.
        const std::vector<int32_t> groupSplits = {0, 1028, 5000};
        for (const Design& d : kDesigns) {
            NBiquadFilter f = MakeFilter(d.type, d.w0, d.q, d.a);
            f.BuildLookAheadMatrix();
            const double* m = f.GetLookAheadMatrix();
            double weights[24];
            // Folds the feed-forward coefficients into the matrix once, giving 6 inputs x 4
            // outputs = 24 weights. The reference derives the same weights on its own, so an error
            // in the folding shows up too.
            NBiquadInputWeights(m, f.GetCoefficients(), weights);
            // Each path: whether it runs here, its splits, one call.
            struct Path {
                bool usable;
                // Held by reference, so the split vectors must outlive the path table; both are
                // locals of the enclosing lambda.
                const std::vector<int32_t>& splits;
                std::function<void(NBiquadState&, T*, int32_t)> call;
            };
            const Path paths[] = {
                {true, oddSplits,
                 [&](NBiquadState& s, T* p, int32_t count) { f.ProcessVector(s, p, p, count); }},
                // Process takes the four-at-a-time path only with AVX.
                {NBiquadAvxUsable(), oddSplits,
                 [&](NBiquadState& s, T* p, int32_t count) { f.Process(s, p, p, count); }},
                {true, groupSplits,
                 [&](NBiquadState& s, T* p, int32_t count) {
                     NBiquadBlockPortable(m, weights, p, p, count, s);
                 }},
                {NBiquadAvxUsable(), groupSplits,
                 [&](NBiquadState& s, T* p, int32_t count) {
                     NBiquadBlockAvx(m, weights, p, p, count, s);
                 }},
                {NBiquadAvx2Usable(), groupSplits,
                 [&](NBiquadState& s, T* p, int32_t count) {
                     NBiquadBlockAvx2(m, weights, p, p, count, s);
                 }},
            };
            for (size_t k = 0; k < std::size(paths); ++k) {
                // The processor may lack AVX or AVX2, and calling such a kernel there would
                // execute unsupported instructions.
                if (!paths[k].usable)
                    continue;
                const std::vector<int32_t>& splits = paths[k].splits;
                const int32_t length = splits.back();
                std::vector<T> expected(length), out(x.begin(), x.begin() + length);
                // A nonzero history makes the weights of y1, y2, x1 and x2 count from the first
                // group on. Both runs start from the same values.
                NBiquadState refState{0.25, -0.5, 0.125, 0.75}, state = refState;
                for (size_t i = 0; i + 1 < splits.size(); ++i) {
                    const int32_t count = splits[i + 1] - splits[i];
                    // The reference reads the untouched x and writes elsewhere, while the tested
                    // path overwrites its own copy.
                    FourAtATimeReference(f, refState, x.data() + splits[i],
                                         expected.data() + splits[i], count);
                    paths[k].call(state, out.data() + splits[i], count);
                }
                EXPECT_TRUE(SameBits(out, expected)) << "type " << d.type << " path " << k;
                // The state holds full doubles, so it can reveal a difference that rounding the
                // output to float would hide.
                EXPECT_TRUE(SameBits(state, refState)) << "type " << d.type << " path " << k;
            }
        }
    };
    check(0.0f);
    check(0.0);
}

// Building before CalculateCoefficients leaves the pointer null, which is how a caller can tell
// that there is no matrix.
TEST(NBiquadFilter, LookAheadMatrixNeedsCoefficients) {
    NBiquadFilter f;
    f.BuildLookAheadMatrix();
    EXPECT_EQ(f.GetLookAheadMatrix(), nullptr);
    f = MakeFilter(NFilterType::kLowPass, 0.5, 0.7, 1);
    f.BuildLookAheadMatrix();
    const double* m = f.GetLookAheadMatrix();
    ASSERT_NE(m, nullptr);
    // Aligned 256-bit AVX loads need addresses divisible by 32.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % 32, 0u);
    // Row 3 follows from applying y = p y1 + q y2 + u four times. The weight of y1 goes p, p² + q,
    // p³ + 2pq, p⁴ + 3p²q + q², and the last weight of y2 is q times the third of these.
    const double p = f.GetCoefficients()[1], q = f.GetCoefficients()[3];
    EXPECT_DOUBLE_EQ(m[3], q * (p * p * p + 2 * p * q));
    EXPECT_DOUBLE_EQ(m[7], p * p * p * p + 3 * p * p * q + q * q);
    // An input term enters its own output with weight 1 and cannot affect an earlier one: m[8] is
    // u0 in output 0, m[20] is u3 in output 0 and m[23] is u3 in output 3.
    EXPECT_EQ(m[8], 1);
    EXPECT_EQ(m[20], 0);
    EXPECT_EQ(m[23], 1);
}

// Zero and negative counts must leave both the sample and the history as they were.
TEST(NBiquadFilter, EmptyBlocksDoNothing) {
    NBiquadFilter f = MakeFilter(NFilterType::kLowPass, 0.5, 0.7, 1);
    NBiquadState state{1, 2, 3, 4};
    double sample = 5;
    f.Process(state, &sample, &sample, 0);
    f.Process(state, &sample, &sample, -4);
    EXPECT_EQ(sample, 5);
    EXPECT_EQ(state.y1, 1);
    EXPECT_EQ(state.x2, 4);
}

// The cookbook's defining responses: the peak reaches A² at w0, the low-pass
// passes DC, the notch removes w0, the all-pass keeps every magnitude.
TEST(NBiquadFilter, FrequencyResponses) {
    // Evaluates the transfer function at z = e^(jw), where w = 0 is DC and w = pi is half the
    // sample rate. The denominator subtracts c[1] and c[3] because they already hold the negated
    // a1 and a2.
    auto response = [](const NBiquadFilter& f, double w) {
        const double* c = f.GetCoefficients();
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        return std::abs((c[0] + c[2] * z1 + c[4] * z2) / (1.0 - c[1] * z1 - c[3] * z2));
    };
    // With a = 1.8 the peak and both shelves must reach 1.8² = 3.24 at their reference
    // frequencies.
    const double w0 = 0.6, a = 1.8;
    EXPECT_NEAR(response(MakeFilter(NFilterType::kPeak, w0, 2, a), w0), a * a, 1e-9);
    EXPECT_NEAR(response(MakeFilter(NFilterType::kLowPass, w0, 0.7, 1), 0), 1, 1e-9);
    EXPECT_NEAR(response(MakeFilter(NFilterType::kHighPass, w0, 0.7, 1), M_PI), 1, 1e-9);
    EXPECT_NEAR(response(MakeFilter(NFilterType::kNotch, w0, 0.7, 1), w0), 0, 1e-9);
    EXPECT_NEAR(response(MakeFilter(NFilterType::kBandPass, w0, 0.7, 1), w0), 1, 1e-9);
    EXPECT_NEAR(response(MakeFilter(NFilterType::kLowShelf, w0, 0.7, a), 0), a * a, 1e-9);
    EXPECT_NEAR(response(MakeFilter(NFilterType::kHighShelf, w0, 0.7, a), M_PI), a * a, 1e-9);
    for (double w : {0.1, 1.0, 2.5})
        EXPECT_NEAR(response(MakeFilter(NFilterType::kAllPass, w0, 0.7, 1), w), 1, 1e-9);
}

// The same name can have a different number in each enum: kLowShelf is 10 here but 1 in
// NFilterType, so values must not be passed from one family to the other.
TEST(NFilterTypeHO, NamesAndProperties) {
    EXPECT_EQ(NFilterTypeHO::ToName(2), "BandShelfOrderHO");
    EXPECT_EQ(NFilterTypeHO::ToName(16), "AllPass");
    EXPECT_EQ(NFilterTypeHO::ToName(17), "");
    EXPECT_EQ(NFilterTypeHO::FromName(U("HighShelfHO")), 4);
    EXPECT_EQ(NFilterTypeHO::FromName(U("HighShelf")), 11);
    EXPECT_EQ(NFilterTypeHO::FromName("allpass"_ns), 16);
    EXPECT_EQ(NFilterTypeHO::FromName(U("Shelf")), 0);
    EXPECT_TRUE(NFilterTypeHO::UsesGain(6));
    EXPECT_FALSE(NFilterTypeHO::UsesQ(5));
    EXPECT_TRUE(NFilterTypeHO::IsHigherOrder(9));
    EXPECT_FALSE(NFilterTypeHO::IsHigherOrder(12));
    EXPECT_TRUE(NFilterTypeHO::ShowsSlope(16));
    EXPECT_FALSE(NFilterTypeHO::StartsGroup(15));
    // Each family keeps its own constants.
    EXPECT_EQ(NFilterTypeHO::Constant(10), 2.5);
    // The same low shelf has 2.5 in the higher-order table and 1.2 in this one.
    EXPECT_EQ(NFilterType::Constant(NFilterType::kLowShelf), 1.2);
    EXPECT_EQ(NFilterTypeHO::Constant(14), 1.2);
    EXPECT_EQ(NFilterTypeHO::Constant(17), 0);
}

// The cases cover a slope with the marker, a slope alone, the marker alone, and neither. Low-pass
// shows 12 x 2 = 24 and Band-shelf B 12 x 3 = 36, while All-pass shows 0 even with multiplier 4,
// so its slope is 0.
TEST(NFilterTypeHO, Descriptions) {
    struct Case {
        int32_t value;
        int32_t multiplier;
        const char* text;
        const char* expected;
    } cases[] = {
        {12, 2, " ", "Low-pass (24, resonant dB/oct)"},
        {2, 3, " ", "Band-shelf B (36 dB/oct)"},
        {15, 2, " ", "Notch (resonant)"},
        {5, 2, " ", "Low-slope"},
        {1, 2, " ", "Band-shelf A"},
        {16, 4, "", "All-pass(0, resonant dB/oct)"},
        {99, 1, " ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NFilterTypeHO::GetDescription(c.value, c.multiplier, U(c.text)).ToUtf8(),
                  c.expected);
}
