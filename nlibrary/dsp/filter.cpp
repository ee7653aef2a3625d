/*
 * Describes the filter types through two constant tables, one for NFilterType and one for
 * NFilterTypeHO, and runs second-order filters over sample blocks. CalculateCoefficients has to
 * come before processing; it turns type, cosine, alpha and gain into five normalised coefficients.
 * Process then picks one of three loops by block length and SIMD level: one sample, two samples or
 * groups of four at a time. All of them continue from the last two inputs and outputs kept in
 * NBiquadState, so a signal can be cut into blocks of varying length as long as the same state is
 * passed on.
 */
#include "nlibrary/dsp/filter.h"

#include "nlibrary/core/enumtable.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/memory.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/dsp/biquadkernels.h"
#include "nlibrary/dsp/dspkernels.h"

#include <cmath>

namespace {

// One row per filter type. slope is the steepness in dB per octave for a multiplier of 1, and 0
// keeps the slope out of the description; displayName is for people, name for storage and lookup.
struct TypeInfo {
    const char* name;
    const char* displayName;
    int32_t slope;
    bool usesGain;
    bool showsSlope;
    bool usesQ;
    bool higherOrder;
    bool startsGroup;
    double constant;
};

// The row index is the type value, so rows must stay in the order of the NFilterType constants.
// Types that differ only in steepness share a display name and are told apart by slope.
const TypeInfo kTypes[NFilterType::kCount] = {
    {"Peak", "Peak", 0, true, false, true, false, true, 10},
    {"LowShelf", "Low-shelf", 0, true, false, true, false, true, 1.2},
    {"HighShelf", "High-shelf", 0, true, false, true, false, false, 1.2},
    {"LowPass", "Low-pass", 12, false, true, true, false, true, 1.2},
    {"HighPass", "High-pass", 12, false, true, true, false, false, 1.2},
    {"LowPass6", "Low-pass", 6, false, true, false, false, true, 1.2},
    {"HighPass6", "High-pass", 6, false, true, false, false, false, 1.2},
    {"BandPass", "Band-pass", 0, false, false, true, false, true, 2.5},
    {"Notch", "Notch", 0, false, false, true, false, false, 2.5},
    {"AllPass", "All-pass", 12, false, true, true, false, true, 1},
    {"AllPass", "All-pass", 6, false, true, false, false, false, 1},
};

// Kept in the order of the first nine rows above, because the position found here is returned as
// the type value.
const char* const kLookupNames[] = {"Peak",     "LowShelf",  "HighShelf", "LowPass", "HighPass",
                                    "LowPass6", "HighPass6", "BandPass",  "Notch"};

// The single range check for this table. Callers test for null and answer with an empty text,
// false or 0, so an unknown value does no harm there.
const TypeInfo* Info(int32_t value) {
    return value >= 0 && value < NFilterType::kCount ? &kTypes[value] : nullptr;
}

// Like TypeInfo, with resonance added: a word for the description, or null for types that show
// none.
struct TypeInfoHO {
    const char* name;
    const char* displayName;
    int32_t slope;
    const char* resonance;
    bool usesGain;
    bool showsSlope;
    bool usesQ;
    bool higherOrder;
    bool startsGroup;
    double constant;
};

const TypeInfoHO kTypesHO[NFilterTypeHO::kCount] = {
    {"Peak", "Peak", 0, nullptr, true, false, true, false, true, 10},
    {"BandShelfHO", "Band-shelf A", 12, nullptr, true, false, true, true, true, 10},
    {"BandShelfOrderHO", "Band-shelf B", 12, nullptr, true, true, true, true, false, 10},
    {"LowShelfHO", "Low-shelf", 12, nullptr, true, false, true, true, true, 10},
    {"HighShelfHO", "High-shelf", 12, nullptr, true, false, true, true, false, 10},
    {"LowSlope", "Low-slope", 0, nullptr, true, false, false, false, true, 1},
    {"HighSlope", "High-slope", 0, nullptr, true, false, false, false, false, 1},
    {"LowPassHO", "Low-pass", 12, nullptr, false, false, true, true, true, 10},
    {"HighPassHO", "High-pass", 12, nullptr, false, false, true, true, false, 10},
    {"BandPassHO", "Band-pass", 12, nullptr, false, true, true, true, false, 10},
    {"LowShelf", "Low-shelf", 0, "resonant", true, false, true, false, true, 2.5},
    {"HighShelf", "High-shelf", 0, "resonant", true, false, true, false, false, 2.5},
    {"LowPass", "Low-pass", 12, "resonant", false, true, true, false, true, 1.2},
    {"HighPass", "High-pass", 12, "resonant", false, true, true, false, false, 1.2},
    {"BandPass", "Band-pass", 0, "resonant", false, false, true, false, true, 1.2},
    {"Notch", "Notch", 0, "resonant", false, false, true, false, false, 1.2},
    {"AllPass", "All-pass", 0, "resonant", false, true, true, false, true, 1.2},
};

// Must match the name column of kTypesHO row by row; ToName reads that table and FromName this
// one, so a difference would break the round trip.
const char* const kLookupNamesHO[NFilterTypeHO::kCount] = {
    "Peak",      "BandShelfHO", "BandShelfOrderHO", "LowShelfHO", "HighShelfHO", "LowSlope",
    "HighSlope", "LowPassHO",   "HighPassHO",       "BandPassHO", "LowShelf",    "HighShelf",
    "LowPass",   "HighPass",    "BandPass",         "Notch",      "AllPass"};

const TypeInfoHO* InfoHO(int32_t value) {
    return value >= 0 && value < NFilterTypeHO::kCount ? &kTypesHO[value] : nullptr;
}

} // namespace

NString NFilterType::ToName(int32_t value) {
    const TypeInfo* info = Info(value);
    return info ? NString::Literal(info->name) : NString();
}

int32_t NFilterType::FromName(const NString& name) {
    // Built on the first call and shared by all later ones; 9 is the length of kLookupNames.
    static NEnumTable table(kLookupNames, 9);
    return table.Lookup(name);
}

bool NFilterType::UsesGain(int32_t value) {
    const TypeInfo* info = Info(value);
    return info && info->usesGain;
}

bool NFilterType::ShowsSlope(int32_t value) {
    const TypeInfo* info = Info(value);
    return info && info->showsSlope;
}

bool NFilterType::UsesQ(int32_t value) {
    const TypeInfo* info = Info(value);
    return info && info->usesQ;
}

bool NFilterType::IsHigherOrder(int32_t value) {
    const TypeInfo* info = Info(value);
    return info && info->higherOrder;
}

bool NFilterType::StartsGroup(int32_t value) {
    const TypeInfo* info = Info(value);
    return info && info->startsGroup;
}

double NFilterType::Constant(int32_t value) {
    const TypeInfo* info = Info(value);
    return info ? info->constant : 0;
}

// text goes between the name and the bracket, so the caller supplies any space: low-pass with
// multiplier 2 and text " " reads "Low-pass (24 dB/oct)". Types with slope 0 return the bare name,
// without text.
NString NFilterType::GetDescription(int32_t value, int32_t multiplier, const NString& text) {
    const TypeInfo* info = Info(value);
    if (!info)
        return NString();
    NString display = NString::Literal(info->displayName);
    if (info->slope == 0)
        return display;
    // Widened before multiplying, so a large multiplier cannot overflow 32 bits.
    return NFormat("{0}{2}({1} dB/oct)"_ns)
        .Arg(display)
        .Arg(static_cast<int64_t>(info->slope) * multiplier)
        .Arg(text)
        .GetText();
}

NString NFilterTypeHO::ToName(int32_t value) {
    const TypeInfoHO* info = InfoHO(value);
    return info ? NString::Literal(info->name) : NString();
}

int32_t NFilterTypeHO::FromName(const NString& name) {
    static NEnumTable table(kLookupNamesHO, kCount);
    return table.Lookup(name);
}

bool NFilterTypeHO::UsesGain(int32_t value) {
    const TypeInfoHO* info = InfoHO(value);
    return info && info->usesGain;
}

bool NFilterTypeHO::ShowsSlope(int32_t value) {
    const TypeInfoHO* info = InfoHO(value);
    return info && info->showsSlope;
}

bool NFilterTypeHO::UsesQ(int32_t value) {
    const TypeInfoHO* info = InfoHO(value);
    return info && info->usesQ;
}

bool NFilterTypeHO::IsHigherOrder(int32_t value) {
    const TypeInfoHO* info = InfoHO(value);
    return info && info->higherOrder;
}

bool NFilterTypeHO::StartsGroup(int32_t value) {
    const TypeInfoHO* info = InfoHO(value);
    return info && info->startsGroup;
}

double NFilterTypeHO::Constant(int32_t value) {
    const TypeInfoHO* info = InfoHO(value);
    return info ? info->constant : 0;
}

// The bracket depends on showsSlope and resonance, not on slope being 0. With text " ", BandPassHO
// and multiplier 4 read "Band-pass (48 dB/oct)" and the resonant notch reads "Notch (resonant)";
// with neither, text is dropped and only the name remains, even where the row has a slope of 12.
NString NFilterTypeHO::GetDescription(int32_t value, int32_t multiplier, const NString& text) {
    const TypeInfoHO* info = InfoHO(value);
    if (!info)
        return NString();
    NString display = NString::Literal(info->displayName);
    const int64_t slope = static_cast<int64_t>(info->slope) * multiplier;
    if (info->showsSlope && info->resonance)
        return NFormat("{0}{2}({1}, {3} dB/oct)"_ns)
            .Arg(display)
            .Arg(slope)
            .Arg(text)
            .Arg(info->resonance)
            .GetText();
    if (info->showsSlope)
        return NFormat("{0}{2}({1} dB/oct)"_ns).Arg(display).Arg(slope).Arg(text).GetText();
    if (info->resonance)
        return NFormat("{0}{1}({2})"_ns).Arg(display).Arg(text).Arg(info->resonance).GetText();
    return display;
}

// Works out numerator b0..b2 and denominator a0..a2 for m_type from the stored cosine and alpha.
// Only the peak and shelf types use a, the square root of the linear gain; the peak divides by it,
// so it must not be 0.
void NBiquadFilter::CalculateCoefficients(double a) {
    m_computed = true;
    const double c = m_cosW0;
    const double alpha = m_alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (m_type) {
    case NFilterType::kPeak:
        // At the centre frequency the gain is (alpha * a) / (alpha / a) = a * a. With a = 1
        // numerator and denominator are equal and the signal passes unchanged.
        b0 = 1 + alpha * a;
        b1 = -2 * c;
        b2 = 1 - alpha * a;
        a0 = 1 + alpha / a;
        a1 = -2 * c;
        a2 = 1 - alpha / a;
        break;
    case NFilterType::kLowShelf: {
        const double s = 2 * std::sqrt(a) * alpha;
        // At frequency 0 the sums are 4 * a * a * (1 - c) over 4 * (1 - c), a gain of a * a; the
        // high shelf mirrors this at the top of the spectrum.
        b0 = a * ((a + 1) - (a - 1) * c + s);
        b1 = 2 * a * ((a - 1) - (a + 1) * c);
        b2 = a * ((a + 1) - (a - 1) * c - s);
        a0 = (a + 1) + (a - 1) * c + s;
        a1 = -2 * ((a - 1) + (a + 1) * c);
        a2 = (a + 1) + (a - 1) * c - s;
        break;
    }
    case NFilterType::kHighShelf: {
        const double s = 2 * std::sqrt(a) * alpha;
        b0 = a * ((a + 1) + (a - 1) * c + s);
        b1 = -2 * a * ((a - 1) + (a + 1) * c);
        b2 = a * ((a + 1) + (a - 1) * c - s);
        a0 = (a + 1) - (a - 1) * c + s;
        a1 = 2 * ((a - 1) - (a + 1) * c);
        a2 = (a + 1) - (a - 1) * c - s;
        break;
    }
    case NFilterType::kLowPass:
        b0 = (1 - c) / 2;
        b1 = 1 - c;
        b2 = (1 - c) / 2;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
        break;
    case NFilterType::kHighPass:
        b0 = (1 + c) / 2;
        b1 = -(1 + c);
        b2 = (1 + c) / 2;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
        break;
    case NFilterType::kBandPass:
        b0 = alpha;
        b1 = 0;
        b2 = -alpha;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
        break;
    case NFilterType::kNotch:
        b0 = 1;
        b1 = -2 * c;
        b2 = 1;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
        break;
    case NFilterType::kAllPass:
        // The numerator is the denominator in reverse order, which keeps every frequency's level
        // and changes only its phase.
        b0 = 1 - alpha;
        b1 = -2 * c;
        b2 = 1 + alpha;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
        break;
    default:
        // Types without a case above end here, before m_coefficients is touched.
        throw NException(tr("Invalid filter type."_ns), 2);
    }
    // Dividing by a0 spares the loops a division. The order alternates between input and output
    // weights, b0, -a1, b1, -a2, b2, and the feedback weights are stored negated so that the loops
    // only add.
    m_coefficients[0] = b0 / a0 + kGuard;
    m_coefficients[1] = -a1 / a0 + kGuard;
    m_coefficients[2] = b1 / a0 + kGuard;
    m_coefficients[3] = -a2 / a0 + kGuard;
    m_coefficients[4] = b2 / a0 + kGuard;
}

// The plain recurrence, one sample at a time, and the tail handler of the faster loops. History
// stays in double even when T is float, so rounding of the output is not fed back; it is written
// to state only after the loop.
template <typename T>
void NBiquadFilter::ProcessSamples(NBiquadState& state, const T* in, T* out, int32_t n) const {
    const double* c = m_coefficients;
    double x1 = state.x1, x2 = state.x2, y1 = state.y1, y2 = state.y2;
    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        const double y = c[0] * x + c[2] * x1 + c[4] * x2 + c[1] * y1 + c[3] * y2 + kGuard;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i] = static_cast<T>(y);
    }
    state.x1 = x1;
    state.x2 = x2;
    state.y1 = y1;
    state.y2 = y2;
}

template <typename T>
void NBiquadFilter::ProcessPairsT(NBiquadState& state, const T* in, T* out, int32_t n) const {
    const double* c = m_coefficients;
    // The second sample of a pair with the first one's recurrence substituted.
    const double d0 = c[0];
    // Replacing ya in the formula for yb leaves only inputs and older outputs, so both samples can
    // be computed side by side. With c[0] = 1, c[1] = 0.5, the rest 0 and no history, inputs 1, 0
    // give ya = 1 and yb = d1 * 1 = 0.5, the same as 0.5 * ya, kGuard aside.
    const double d1 = c[2] + c[1] * c[0];
    const double d2 = c[4] + c[1] * c[2];
    const double d3 = c[1] * c[4];
    const double e1 = c[1] * c[1] + c[3];
    const double e2 = c[1] * c[3];
    double x1 = state.x1, x2 = state.x2, y1 = state.y1, y2 = state.y2;
    int32_t i = 0;
    for (; i + 1 < n; i += 2) {
        const double xa = in[i];
        const double xb = in[i + 1];
        const double ya = c[0] * xa + c[2] * x1 + c[4] * x2 + c[1] * y1 + c[3] * y2 + kGuard;
        const double yb = d0 * xb + d1 * xa + d2 * x1 + d3 * x2 + e1 * y1 + e2 * y2 + kGuard;
        out[i] = static_cast<T>(ya);
        out[i + 1] = static_cast<T>(yb);
        x2 = xa;
        x1 = xb;
        y2 = ya;
        y1 = yb;
    }
    state.x1 = x1;
    state.x2 = x2;
    state.y1 = y1;
    state.y2 = y2;
    // An odd n leaves one sample. The state has to be stored before this call, which reads its
    // history from there.
    if (i < n)
        ProcessSamples(state, in + i, out + i, n - i);
}

template <typename T>
void NBiquadFilter::ProcessVectorT(NBiquadState& state, const T* in, T* out, int32_t n) {
    // Rebuilt on each call so that the matrix and the weights taken from it match the current
    // coefficients. Only whole groups of four go to a block kernel: n = 10 sends 8 samples there
    // and the last 2 to ProcessSamples, which continues from the state the kernel leaves.
    BuildLookAheadMatrix();
    const int32_t groups = n / 4 * 4;
    if (groups > 0) {
        double weights[24];
        NBiquadInputWeights(m_matrix, m_coefficients, weights);
        if (NBiquadAvx2Usable())
            NBiquadBlockAvx2(m_matrix, weights, in, out, groups, state);
        else if (NBiquadAvxUsable())
            NBiquadBlockAvx(m_matrix, weights, in, out, groups, state);
        else
            NBiquadBlockPortable(m_matrix, weights, in, out, groups, state);
    }
    if (groups < n)
        ProcessSamples(state, in + groups, out + groups, n - groups);
}

// Expresses the next four outputs through known values only. Each group of four entries is a
// column with one row per output: first the weights of y2, then of y1, then of the four
// feed-forward sums. With p = q = 1 the y1 column is 1, 2, 3, 5 and the y2 column 1, 1, 2, 3.
// Without computed coefficients the matrix stays as it is.
void NBiquadFilter::BuildLookAheadMatrix() noexcept {
    if (!m_computed)
        return;
    m_matrixPointer = m_matrix;
    const double p = m_coefficients[1];
    const double q = m_coefficients[3];
    const double p2 = p * p;
    const double columns[24] = {
        q,
        p * q,
        q * (p2 + q),
        q * (p2 * p + 2 * p * q),
        p,
        p2 + q,
        p2 * p + 2 * p * q,
        p2 * p2 + 3 * p2 * q + q * q,
        1,
        p,
        p2 + q,
        p2 * p + 2 * p * q,
        0,
        1,
        p,
        p2 + q,
        0,
        0,
        1,
        p,
        0,
        0,
        0,
        1,
    };
    NDspCopy(columns, m_matrix, 24);
}

void NBiquadFilter::Process(NBiquadState& state, const float* in, float* out, int32_t n) {
    // Short blocks take the plain loop, since the other two derive extra weights on every call.
    // The double overload repeats these limits, and the two should change together.
    if (n >= 8 && GetSIMDLevel() >= 7)
        ProcessVectorT(state, in, out, n);
    else if (n >= 8)
        ProcessPairsT(state, in, out, n);
    else
        ProcessSamples(state, in, out, n);
}

void NBiquadFilter::Process(NBiquadState& state, const double* in, double* out, int32_t n) {
    if (n >= 8 && GetSIMDLevel() >= 7)
        ProcessVectorT(state, in, out, n);
    else if (n >= 8)
        ProcessPairsT(state, in, out, n);
    else
        ProcessSamples(state, in, out, n);
}

// Goes to the four-sample path whatever the length or SIMD level; below four samples only the
// plain loop runs.
void NBiquadFilter::ProcessVector(NBiquadState& state, const float* in, float* out, int32_t n) {
    ProcessVectorT(state, in, out, n);
}

void NBiquadFilter::ProcessVector(NBiquadState& state, const double* in, double* out, int32_t n) {
    ProcessVectorT(state, in, out, n);
}

// Can be const because the pair weights are locals, whereas the vector path writes m_matrix.
void NBiquadFilter::ProcessPairs(NBiquadState& state, const float* in, float* out,
                                 int32_t n) const {
    ProcessPairsT(state, in, out, n);
}

void NBiquadFilter::ProcessPairs(NBiquadState& state, const double* in, double* out,
                                 int32_t n) const {
    ProcessPairsT(state, in, out, n);
}
