/*
 * Does unsigned arithmetic on big numbers held as arrays of 32-bit digits, lowest digit first. The
 * free functions work on arrays of the caller with an explicit digit count; long division is the
 * base of the modular functions, the greatest common divisor and the prime test. The class owns
 * one such array and wraps these functions: a method brings its operands to a common size,
 * computes into a fresh number and swaps that in, so the target may also be an operand. Scratch
 * arrays live on the stack with fixed sizes, so lengths are checked before they are filled.
 */
#include "nlibrary/core/bigint.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/memory.h"
#include "nlibrary/core/stream.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/random.h"
#include "nlibrary/platform/wait.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace NMultiPrecision {

namespace {

constexpr int32_t kMaxProduct = 2 * kMaxDigits;

void CheckLength(int32_t n, int32_t limit) {
    if (n > limit)
        throw NException(tr("Big integers of more than 201 digits are not supported."_ns), 2);
}

// The builtin is undefined for 0, so that case is answered apart.
int32_t LeadingZeros(uint32_t x) {
    return x == 0 ? 32 : __builtin_clz(x);
}

} // namespace

// Returns the carry out of the top digit. Each digit is read before its place is written, so w may
// be u or v. 0xFFFFFFFF + 1 in one digit writes 0 and returns 1.
uint32_t Add(uint32_t* w, const uint32_t* u, const uint32_t* v, int32_t n) {
    uint64_t carry = 0;
    for (int32_t i = 0; i < n; ++i) {
        carry += static_cast<uint64_t>(u[i]) + v[i];
        w[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    return static_cast<uint32_t>(carry);
}

// Gives u - v modulo 2^(32n) and returns 1 if v was larger. A negative step wraps around in 64
// bits and so sets bit 63: 0 - 1 stores 0xFFFFFFFF and borrows 1.
uint32_t Subtract(uint32_t* w, const uint32_t* u, const uint32_t* v, int32_t n) {
    uint32_t borrow = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t t = static_cast<uint64_t>(u[i]) - v[i] - borrow;
        w[i] = static_cast<uint32_t>(t);
        borrow = static_cast<uint32_t>(t >> 63);
    }
    return borrow;
}

// Long multiplication, one row for each digit of v. w takes 2n digits and must not overlap u or v,
// because it is cleared before they are read.
void Multiply(uint32_t* w, const uint32_t* u, const uint32_t* v, int32_t n) {
    Zero(w, 2 * n);
    for (int32_t j = 0; j < n; ++j) {
        // A skipped row needs no store: w[j + n] is still 0, as earlier rows reach only up to w[j
        // + n - 1].
        if (v[j] == 0)
            continue;
        uint64_t carry = 0;
        for (int32_t i = 0; i < n; ++i) {
            // This cannot overflow: (2^32 - 1)^2 plus two values of at most 2^32 - 1 is at most
            // 2^64 - 1.
            carry += static_cast<uint64_t>(u[i]) * v[j] + w[i + j];
            w[i + j] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        w[j + n] = static_cast<uint32_t>(carry);
    }
}

// Writes udigits digits of quotient, unless q is null, and vdigits digits of remainder. Returns 0,
// or -1 with both results zero if the divisor is zero. q and r are cleared before u and v are
// read, so they must not overlap them.
int32_t Divide(uint32_t* q, uint32_t* r, const uint32_t* u, int32_t udigits, const uint32_t* v,
               int32_t vdigits) {
    CheckLength(udigits, kMaxProduct);
    CheckLength(vdigits, kMaxProduct);
    if (q != nullptr)
        Zero(q, udigits);
    Zero(r, vdigits);
    const int32_t vs = SignificantDigits(v, vdigits);
    if (vs == 0)
        return -1;
    const int32_t us = SignificantDigits(u, udigits);
    // A shorter dividend is its own remainder, and the quotient stays at the zeros written above.
    if (us < vs) {
        Copy(r, u, us);
        return 0;
    }
    // The general method below looks at the two top digits of the divisor, so a divisor of one
    // digit goes its own way. ShortDivide needs a place for its quotient even when the caller
    // wants none.
    if (vs == 1) {
        uint32_t scratch[kMaxProduct];
        r[0] = ShortDivide(q != nullptr ? q : scratch, u, v[0], us);
        return 0;
    }
    // Algorithm D: normalise so that the divisor's top digit has its top bit set.
    const int32_t shift = LeadingZeros(v[vs - 1]);
    uint32_t vn[kMaxProduct];
    uint32_t un[kMaxProduct + 1];
    // Both numbers are shifted by the same amount, which leaves the quotient as it is and scales
    // only the remainder. A top divisor digit of 5 has 29 leading zeros and becomes 0xA0000000.
    // The bits pushed out of the dividend go into its extra digit un[us].
    ShiftLeft(vn, v, shift, vs);
    un[us] = ShiftLeft(un, u, shift, us);
    const uint64_t base = uint64_t{1} << 32;
    for (int32_t j = us - vs; j >= 0; --j) {
        // Estimates one quotient digit from the two top digits of what is left of the dividend and
        // the top digit of the divisor.
        const uint64_t top = (static_cast<uint64_t>(un[j + vs]) << 32) | un[j + vs - 1];
        uint64_t qhat = top / vn[vs - 1];
        uint64_t rhat = top % vn[vs - 1];
        // Corrects the estimate with the next digit of each number; after this it is at most one
        // too large. Testing qhat >= base first keeps the product within 64 bits.
        while (qhat >= base || qhat * vn[vs - 2] > ((rhat << 32) | un[j + vs - 2])) {
            --qhat;
            rhat += vn[vs - 1];
            // From here on the test above could not hold any more, and shifting rhat by 32 would
            // lose its top bits.
            if (rhat >= base)
                break;
        }
        // Multiply and subtract.
        int64_t k = 0;
        int64_t t;
        for (int32_t i = 0; i < vs; ++i) {
            const uint64_t p = qhat * vn[i];
            t = static_cast<int64_t>(un[i + j]) - k - static_cast<int64_t>(p & 0xFFFFFFFFu);
            un[i + j] = static_cast<uint32_t>(t);
            // k carries the high half of the product plus the borrow; t >> 32 is negative after a
            // borrow, so subtracting it makes k larger.
            k = static_cast<int64_t>(p >> 32) - (t >> 32);
        }
        t = static_cast<int64_t>(un[j + vs]) - k;
        un[j + vs] = static_cast<uint32_t>(t);
        if (t < 0) {
            // The estimate was one too large: add the divisor back.
            --qhat;
            uint64_t c = 0;
            for (int32_t i = 0; i < vs; ++i) {
                c += static_cast<uint64_t>(un[i + j]) + vn[i];
                un[i + j] = static_cast<uint32_t>(c);
                c >>= 32;
            }
            // The carry of the addition cancels the borrow that made the top digit negative.
            un[j + vs] += static_cast<uint32_t>(c);
        }
        if (q != nullptr)
            q[j] = static_cast<uint32_t>(qhat);
    }
    // What is left in un is the remainder, still shifted, so the shift is undone.
    ShiftRight(r, un, shift, vs);
    // With a shift of 0 the line below would shift by 32, which is undefined for a 32-bit value.
    if (shift > 0)
        r[vs - 1] |= un[vs] << (32 - shift);
    return 0;
}

int32_t Modulo(uint32_t* r, const uint32_t* u, int32_t udigits, const uint32_t* v,
               int32_t vdigits) {
    return Divide(nullptr, r, u, udigits, v, vdigits);
}

// The whole product is formed in t before a is written, so a may be x or y, but not m, which the
// division reads after clearing its result.
void ModMultiply(uint32_t* a, const uint32_t* x, const uint32_t* y, const uint32_t* m, int32_t n) {
    CheckLength(n, kMaxDigits);
    uint32_t t[kMaxProduct];
    Multiply(t, x, y, n);
    Modulo(a, t, 2 * n, m, n);
}

// Raises by squaring, from the highest exponent bit down. For e = 5, binary 101, acc starts as x,
// is squared to x^2 for the 0 bit, then squared to x^4 and multiplied to x^5 for the last bit.
// Reducing after each product keeps acc within n digits. y may be x or e. Returns -1 without
// writing y if n is not positive.
int32_t ModPower(uint32_t* y, const uint32_t* x, const uint32_t* e, const uint32_t* m, int32_t n) {
    if (n <= 0)
        return -1;
    CheckLength(n, kMaxDigits);
    uint32_t base[kMaxDigits];
    uint32_t acc[kMaxDigits];
    uint32_t t[kMaxProduct];
    // Reduced first, so that an exponent of 1 also gives x mod m.
    Modulo(base, x, n, m, n);
    int32_t digit = SignificantDigits(e, n) - 1;
    if (digit < 0) {
        // x^0 = 1, reduced as well (0 for a modulus of 1).
        uint32_t one[kMaxDigits];
        SetDigit(one, 1, n);
        Modulo(y, one, n, m, n);
        return 0;
    }
    uint32_t mask = 0x80000000u;
    // This ends because e[digit] is the highest digit that is not zero.
    while ((e[digit] & mask) == 0)
        mask >>= 1;
    // The top set bit is accounted for by this copy, so the loop moves the mask on before it first
    // squares.
    Copy(acc, base, n);
    for (;;) {
        mask >>= 1;
        if (mask == 0) {
            if (--digit < 0)
                break;
            mask = 0x80000000u;
        }
        Multiply(t, acc, acc, n);
        Modulo(acc, t, 2 * n, m, n);
        if (e[digit] & mask) {
            Multiply(t, acc, base, n);
            Modulo(acc, t, 2 * n, m, n);
        }
    }
    Copy(y, acc, n);
    return 0;
}

// Returns 0 with the inverse of u modulo v, or 1 with inv zero if there is none. Apart from its
// sign, u1 * u equals u3 modulo v after each round. For 3 modulo 7 the quotients are 0, 2 and 3,
// u1 ends as 2 with a negative sign, and the result is 7 - 2 = 5; indeed 3 * 5 = 15 = 2 * 7 + 1.
int32_t ModInverse(uint32_t* inv, const uint32_t* u, const uint32_t* v, int32_t n) {
    CheckLength(n, kMaxDigits);
    // The extended algorithm on non-negative numbers only: the sign of the
    // coefficient alternates and is tracked apart.
    uint32_t u1[kMaxDigits], u3[kMaxDigits], v1[kMaxDigits], v3[kMaxDigits];
    uint32_t q[kMaxDigits], t1[kMaxDigits], t3[kMaxDigits];
    uint32_t w[kMaxProduct];
    SetDigit(u1, 1, n);
    Copy(u3, u, n);
    Zero(v1, n);
    Copy(v3, v, n);
    bool negative = false;
    while (!IsZero(v3, n)) {
        Divide(q, t3, u3, n, v3, n);
        Multiply(w, q, v1, n);
        // The low n digits of the product are enough: the coefficients never grow beyond v.
        Add(t1, u1, w, n);
        Copy(u1, v1, n);
        Copy(v1, t1, n);
        Copy(u3, v3, n);
        Copy(v3, t3, n);
        negative = !negative;
    }
    // u3 now holds the greatest common divisor; an inverse exists only if that is 1.
    if (ShortCompare(u3, 1, n) != 0) {
        Zero(inv, n);
        return 1;
    }
    // Reduced, so that the inverse modulo 1 is 0 (the coefficient is then 0
    // and v - 0 would be v itself).
    if (negative)
        Subtract(t1, v, u1, n);
    else
        Copy(t1, u1, n);
    Modulo(inv, t1, n, v, n);
    return 0;
}

// Euclid's algorithm on copies, so g may be x or y. The order of the operands does not matter:
// with 12 and 18 the first round merely swaps them, and the next ones give 6. If one number is
// zero the result is the other.
void Gcd(uint32_t* g, const uint32_t* x, const uint32_t* y, int32_t n) {
    CheckLength(n, kMaxDigits);
    uint32_t a[kMaxDigits], b[kMaxDigits], r[kMaxDigits];
    Copy(a, x, n);
    Copy(b, y, n);
    while (!IsZero(b, n)) {
        Modulo(r, a, n, b, n);
        Copy(a, b, n);
        Copy(b, r, n);
    }
    Copy(g, a, n);
}

namespace {

// 2 is absent because even numbers are refused before this table is used.
const uint32_t kSmallPrimes[27] = {3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37,  41,  43, 47,
                                   53, 59, 61, 67, 71, 73, 79, 83, 89, 97, 101, 103, 107};

uint32_t DrawBase() {
    // The runtime generator is seeded from the timer on the first draw of the process.
    static std::once_flag seeded;
    std::call_once(seeded, [] {
        NPlatformRuntimeSeed(NPlatformTickCount());
        for (int32_t i = NPlatformRuntimeRandom() & 255; i > 0; --i)
            NPlatformRuntimeRandom();
    });
    return static_cast<uint32_t>(NPlatformRuntimeRandom() / 32767.0 * 4294967295.0) + 2u;
}

} // namespace

// The Miller-Rabin test: returns 0 for a number it rejects and 1 for one that passes every round.
// Leading zero digits are dropped first, so the powers run on as few digits as possible. If rounds
// is 0 or less, only the trial divisions decide.
int32_t IsProbablePrime(const uint32_t* w, int32_t n, int32_t rounds) {
    n = SignificantDigits(w, n);
    CheckLength(n, kMaxDigits);
    if (n == 0 || (w[0] & 1) == 0)
        return 0;
    // 1 has no factor to find: without this the split of w - 1 below never ends.
    if (ShortCompare(w, 1, n) == 0)
        return 0;
    for (uint32_t p : kSmallPrimes)
        if (ShortModulo(w, p, n) == 0)
            return 0;
    uint32_t m[kMaxDigits], wMinus1[kMaxDigits], z[kMaxDigits], b[kMaxDigits];
    uint32_t t[kMaxProduct];
    ShortSubtract(wMinus1, w, 1, n);
    Copy(m, wMinus1, n);
    int32_t s = 0;
    // Splits w - 1 into 2^s * m with m odd: for w = 113, 112 = 2^4 * 7 gives s = 4 and m = 7.
    while ((m[0] & 1) == 0) {
        ShiftRight(m, m, 1, n);
        ++s;
    }
    for (int32_t round = 0; round < rounds; ++round) {
        uint32_t base;
        // The base has to be smaller than w; this can repeat only when w has a single digit.
        do {
            base = DrawBase();
        } while (ShortCompare(w, base, n) <= 0);
        SetDigit(b, base, n);
        ModPower(z, b, m, w, n);
        for (int32_t j = 0;;) {
            // A prime passes in one of two ways: the first power is 1, or w - 1 turns up before
            // the squarings run out.
            if ((j == 0 && ShortCompare(z, 1, n) == 0) || Equal(z, wMinus1, n))
                break;
            // The value squared last was neither 1 nor w - 1, yet its square is 1. Modulo a prime
            // that cannot happen.
            if (j > 0 && ShortCompare(z, 1, n) == 0)
                return 0;
            // At most s - 1 squarings are made; if w - 1 has not appeared by then, w is composite.
            if (++j >= s)
                return 0;
            Multiply(t, z, z, n);
            Modulo(z, t, 2 * n, w, n);
        }
    }
    return 1;
}

// The highest digit that differs decides, so both numbers must be given with the same count of
// digits. With no digits they are equal.
int32_t Compare(const uint32_t* a, const uint32_t* b, int32_t n) {
    for (int32_t i = n - 1; i >= 0; --i)
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    return 0;
}

bool Equal(const uint32_t* a, const uint32_t* b, int32_t n) {
    return Compare(a, b, n) == 0;
}

bool IsZero(const uint32_t* a, int32_t n) {
    return SignificantDigits(a, n) == 0;
}

// The count without leading zero digits, so 0 for the number zero; {5, 0, 0} gives 1.
int32_t SignificantDigits(const uint32_t* a, int32_t n) {
    while (n > 0 && a[n - 1] == 0)
        --n;
    return n;
}

// Returns the bits pushed out at the top: 0x80000001 shifted by 1 in one digit leaves 2 and
// returns 1. A shift outside 0-31 writes nothing and returns 0. It runs upwards and saves the
// outgoing bits before storing, so w may be u.
uint32_t ShiftLeft(uint32_t* w, const uint32_t* u, int32_t bits, int32_t n) {
    if (bits < 0 || bits > 31)
        return 0;
    // Apart, because the loop would shift right by 32 here, which is undefined.
    if (bits == 0) {
        Copy(w, u, n);
        return 0;
    }
    uint32_t carry = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t next = u[i] >> (32 - bits);
        w[i] = (u[i] << bits) | carry;
        carry = next;
    }
    return carry;
}

// The mirror of ShiftLeft, running from the top digit down. The bits that fall out at the bottom
// are returned at the low end of the result: 5 shifted by 1 leaves 2 and returns 1.
uint32_t ShiftRight(uint32_t* w, const uint32_t* u, int32_t bits, int32_t n) {
    if (bits < 0 || bits > 31)
        return 0;
    if (bits == 0) {
        Copy(w, u, n);
        return 0;
    }
    uint32_t carry = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint32_t next = u[i] << (32 - bits);
        w[i] = (u[i] >> bits) | carry;
        carry = next;
    }
    return carry >> (32 - bits);
}

void SetDigit(uint32_t* w, uint32_t d, int32_t n) {
    Zero(w, n);
    if (n > 0)
        w[0] = d;
}

void Copy(uint32_t* w, const uint32_t* u, int32_t n) {
    // memmove, since the two ranges may overlap. The check for n > 0 keeps a negative count from
    // turning into a huge size, and lets an empty number pass a null pointer.
    if (n > 0 && w != u)
        std::memmove(w, u, static_cast<size_t>(n) * 4);
}

void Zero(uint32_t* w, int32_t n) {
    if (n > 0)
        std::memset(w, 0, static_cast<size_t>(n) * 4);
}

// d enters as the first carry, so with n = 0 it comes back unchanged.
uint32_t ShortAdd(uint32_t* w, const uint32_t* u, uint32_t d, int32_t n) {
    uint64_t carry = d;
    for (int32_t i = 0; i < n; ++i) {
        carry += u[i];
        w[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    return static_cast<uint32_t>(carry);
}

// d is the first borrow; after the lowest digit the borrow is only 0 or 1.
uint32_t ShortSubtract(uint32_t* w, const uint32_t* u, uint32_t d, int32_t n) {
    uint32_t borrow = d;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t t = static_cast<uint64_t>(u[i]) - borrow;
        w[i] = static_cast<uint32_t>(t);
        borrow = static_cast<uint32_t>(t >> 63);
    }
    return borrow;
}

// Returns the digit that no longer fits into w. A product plus the carry stays below 2^64.
uint32_t ShortMultiply(uint32_t* w, const uint32_t* u, uint32_t d, int32_t n) {
    uint64_t carry = 0;
    for (int32_t i = 0; i < n; ++i) {
        carry += static_cast<uint64_t>(u[i]) * d;
        w[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    return static_cast<uint32_t>(carry);
}

// Divides from the top digit down, handing each remainder to the next digit. As r is below d, each
// quotient fits 32 bits: 2^32 / 3 gives the digits 0 and then 0x55555555, remainder 1. q may be u.
// A zero divisor gives zero for both results.
uint32_t ShortDivide(uint32_t* q, const uint32_t* u, uint32_t d, int32_t n) {
    if (d == 0) {
        Zero(q, n);
        return 0;
    }
    uint64_t r = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint64_t t = (r << 32) | u[i];
        q[i] = static_cast<uint32_t>(t / d);
        r = t % d;
    }
    return static_cast<uint32_t>(r);
}

uint32_t ShortModulo(const uint32_t* u, uint32_t d, int32_t n) {
    if (d == 0)
        return 0;
    uint64_t r = 0;
    for (int32_t i = n - 1; i >= 0; --i)
        r = ((r << 32) | u[i]) % d;
    return static_cast<uint32_t>(r);
}

// A second significant digit already makes u larger than any d; an empty number counts as 0.
int32_t ShortCompare(const uint32_t* u, uint32_t d, int32_t n) {
    if (SignificantDigits(u, n) > 1)
        return 1;
    const uint32_t low = n > 0 ? u[0] : 0;
    return low == d ? 0 : (low > d ? 1 : -1);
}

uint32_t RandomDigit(uint32_t lower, uint32_t upper) {
    const double value = lower + NPlatformRuntimeRandom() / 32767.0 * upper;
    return static_cast<uint32_t>(static_cast<uint64_t>(value));
}

} // namespace NMultiPrecision

// ---------------------------------------------------------------------------
// NBigInteger

namespace MP = NMultiPrecision;

namespace {

// A zero divisor or modulus has no answer: refused rather than taken as zero.
void CheckDivisor(const NBigInteger& d) {
    if (d.IsZero())
        throw NException(tr("A big integer cannot be divided by zero."_ns), 2);
}

void CheckDivisor(uint32_t d) {
    if (d == 0)
        throw NException(tr("A big integer cannot be divided by zero."_ns), 2);
}

// Gives both numbers the larger size; returns it.
int32_t Equalize(NBigInteger& a, NBigInteger& b) {
    const int32_t n = std::max(a.GetSize(), b.GetSize());
    // Growing adds zero digits at the top, so the values do not change, only the sizes. This is
    // why the arithmetic methods take operands that are not const.
    a.SetSize(n);
    b.SetSize(n);
    return n;
}

int32_t Equalize(NBigInteger& a, NBigInteger& b, NBigInteger& c) {
    const int32_t n = std::max({a.GetSize(), b.GetSize(), c.GetSize()});
    a.SetSize(n);
    b.SetSize(n);
    c.SetSize(n);
    return n;
}

} // namespace

NBigInteger::NBigInteger(const NBigInteger& other) {
    Assign(other);
}

NBigInteger& NBigInteger::operator=(const NBigInteger& other) {
    if (this != &other)
        Assign(other);
    return *this;
}

NBigInteger::NBigInteger(NBigInteger&& other) noexcept {
    Swap(other);
}

// The old digits are released first, so the other number is left empty rather than holding them.
NBigInteger& NBigInteger::operator=(NBigInteger&& other) noexcept {
    if (this != &other) {
        Free();
        Swap(other);
    }
    return *this;
}

NBigInteger::~NBigInteger() {
    Free();
}

void NBigInteger::Swap(NBigInteger& other) noexcept {
    std::swap(m_digits, other.m_digits);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}

void NBigInteger::Free() noexcept {
    std::free(m_digits);
    m_digits = nullptr;
    m_size = 0;
    m_capacity = 0;
}

// Drops the old value instead of carrying it over as SetSize does, and does not itself clear the
// new digits. A negative size counts as 0.
void NBigInteger::Allocate(int32_t n) {
    Free();
    n = std::max(n, 0);
    if (n > 0)
        m_digits = static_cast<uint32_t*>(NAlloc(static_cast<size_t>(n) * 4));
    m_size = m_capacity = n;
}

// Keeps the value when growing and cuts off the top digits when shrinking. Memory is never given
// back here, so m_capacity can exceed m_size.
void NBigInteger::SetSize(int32_t n) {
    n = std::max(n, 0);
    if (m_capacity < n) {
        m_digits = static_cast<uint32_t*>(NRealloc(m_digits, static_cast<size_t>(n) * 4));
        m_capacity = n;
    }
    // Digits above m_size may be left from an earlier, larger size: going from 4 to 2 and back to
    // 3 digits must give a zero, not the old third digit.
    if (n > m_size)
        MP::Zero(m_digits + m_size, n - m_size);
    m_size = n;
}

void NBigInteger::Assign(const NBigInteger& a) {
    if (this == &a)
        return;
    if (m_capacity < a.m_size) {
        m_size = 0;
        SetSize(a.m_size);
    }
    // The size can be set directly because the copy overwrites every digit within it.
    m_size = a.m_size;
    MP::Copy(m_digits, a.m_digits, m_size);
}

// Keeps the size, with at least one digit, and clears the digits above the lowest.
void NBigInteger::SetDigit(uint32_t d) {
    SetSize(std::max(m_size, 1));
    MP::SetDigit(m_digits, d, m_size);
}

// Leading zeros do not count, so numbers of different sizes can be equal, and neither operand has
// to be resized.
int32_t NBigInteger::Compare(const NBigInteger& a, const NBigInteger& b) {
    const int32_t as = MP::SignificantDigits(a.m_digits, a.m_size);
    const int32_t bs = MP::SignificantDigits(b.m_digits, b.m_size);
    if (as != bs)
        return as > bs ? 1 : -1;
    return MP::Compare(a.m_digits, b.m_digits, as);
}

int32_t NBigInteger::CompareDigit(uint32_t d) const {
    return MP::ShortCompare(m_digits, d, m_size);
}

bool NBigInteger::IsZero() const {
    return MP::IsZero(m_digits, m_size);
}

// The result has one digit more than the larger operand even if the carry in it is 0, so repeated
// additions keep growing the size; AddDigit drops an unused top digit.
uint32_t NBigInteger::Add(NBigInteger& a, NBigInteger& b) {
    const int32_t n = Equalize(a, b);
    NBigInteger result;
    result.SetSize(n + 1);
    const uint32_t carry = MP::Add(result.m_digits, a.m_digits, b.m_digits, n);
    result.m_digits[n] = carry;
    Swap(result);
    return carry;
}

void NBigInteger::AddDigit(NBigInteger& a, uint32_t d) {
    NBigInteger result;
    result.SetSize(a.m_size + 1);
    const uint32_t carry = MP::ShortAdd(result.m_digits, a.m_digits, d, a.m_size);
    result.m_digits[a.m_size] = carry;
    if (carry == 0)
        result.m_size = a.m_size;
    Swap(result);
}

// If b is larger, the result wraps around modulo 2^(32n) and the returned borrow is 1.
uint32_t NBigInteger::Subtract(NBigInteger& a, NBigInteger& b) {
    const int32_t n = Equalize(a, b);
    NBigInteger result;
    result.SetSize(n);
    const uint32_t borrow = MP::Subtract(result.m_digits, a.m_digits, b.m_digits, n);
    Swap(result);
    return borrow;
}

uint32_t NBigInteger::SubtractDigit(NBigInteger& a, uint32_t d) {
    NBigInteger result;
    result.SetSize(a.m_size);
    const uint32_t borrow = MP::ShortSubtract(result.m_digits, a.m_digits, d, a.m_size);
    Swap(result);
    return borrow;
}

// 2n digits hold any product of two n-digit numbers, so there is no carry to report.
void NBigInteger::Multiply(NBigInteger& a, NBigInteger& b) {
    const int32_t n = Equalize(a, b);
    NBigInteger result;
    result.SetSize(2 * n);
    MP::Multiply(result.m_digits, a.m_digits, b.m_digits, n);
    Swap(result);
}

// The size stays that of a; the overflow digit is only returned, not stored.
uint32_t NBigInteger::MultiplyDigit(NBigInteger& a, uint32_t d) {
    NBigInteger result;
    result.SetSize(a.m_size);
    const uint32_t overflow = MP::ShortMultiply(result.m_digits, a.m_digits, d, a.m_size);
    Swap(result);
    return overflow;
}

// The remainder may be one of the operands, but not this object: it is swapped in after the
// quotient and would replace it.
void NBigInteger::Divide(NBigInteger& a, NBigInteger& b, NBigInteger& remainder) {
    CheckDivisor(b);
    const int32_t n = Equalize(a, b);
    NBigInteger q, r;
    q.SetSize(n);
    r.SetSize(n);
    MP::Divide(q.m_digits, r.m_digits, a.m_digits, n, b.m_digits, n);
    Swap(q);
    remainder.Swap(r);
}

uint32_t NBigInteger::DivideDigit(NBigInteger& a, uint32_t d) {
    CheckDivisor(d);
    NBigInteger q;
    q.SetSize(a.m_size);
    const uint32_t r = MP::ShortDivide(q.m_digits, a.m_digits, d, a.m_size);
    Swap(q);
    return r;
}

void NBigInteger::Modulo(NBigInteger& a, NBigInteger& m) {
    CheckDivisor(m);
    const int32_t n = Equalize(a, m);
    NBigInteger r;
    r.SetSize(n);
    MP::Modulo(r.m_digits, a.m_digits, n, m.m_digits, n);
    Swap(r);
}

uint32_t NBigInteger::ModuloDigit(const NBigInteger& a, uint32_t d) const {
    CheckDivisor(d);
    return MP::ShortModulo(a.m_digits, d, a.m_size);
}

// The limit in the function below applies to the common size, leading zeros included, so one
// oversized operand is enough for an exception even if its value is small.
void NBigInteger::ModMultiply(NBigInteger& a, NBigInteger& b, NBigInteger& m) {
    CheckDivisor(m);
    const int32_t n = Equalize(a, b, m);
    NBigInteger r;
    r.SetSize(n);
    MP::ModMultiply(r.m_digits, a.m_digits, b.m_digits, m.m_digits, n);
    Swap(r);
}

// A modulus that passed the check has at least one digit, so n is positive and the -1 of the inner
// function cannot occur.
void NBigInteger::ModPower(NBigInteger& base, NBigInteger& exponent, NBigInteger& m) {
    CheckDivisor(m);
    const int32_t n = Equalize(base, exponent, m);
    NBigInteger r;
    r.SetSize(n);
    MP::ModPower(r.m_digits, base.m_digits, exponent.m_digits, m.m_digits, n);
    Swap(r);
}

// The inner status is not passed on: where no inverse exists the result is 0. Modulo 1 the inverse
// is 0 as well.
void NBigInteger::ModInverse(NBigInteger& a, NBigInteger& m) {
    CheckDivisor(m);
    const int32_t n = Equalize(a, m);
    NBigInteger r;
    r.SetSize(n);
    MP::ModInverse(r.m_digits, a.m_digits, m.m_digits, n);
    Swap(r);
}

void NBigInteger::Gcd(NBigInteger& a, NBigInteger& b) {
    const int32_t n = Equalize(a, b);
    NBigInteger r;
    r.SetSize(n);
    MP::Gcd(r.m_digits, a.m_digits, b.m_digits, n);
    Swap(r);
}

bool NBigInteger::IsProbablePrime(int32_t rounds) const {
    return m_size > 0 && MP::IsProbablePrime(m_digits, m_size, rounds) == 1;
}

// Fills the digits of the current size, so the size has to be set first; an empty number stays
// empty.
void NBigInteger::RandomFill() {
    if (m_size > 0 && !NPlatformSecureRandom(m_digits, static_cast<size_t>(m_size) * 4))
        throw NException(tr("Could not obtain random numbers from the system."_ns), 0);
}

// Draws a whole new number for each attempt. Only the lowest bit is forced, so the top digits may
// come out small or zero.
void NBigInteger::RandomOddPrime(int32_t rounds) {
    if (m_size == 0)
        throw NException("Big integer object has not been initialized."_ns, 0);
    do {
        RandomFill();
        m_digits[0] |= 1;
    } while (!IsProbablePrime(rounds));
}

void NBigInteger::RandomPrime(int32_t rounds) {
    if (m_size == 0)
        throw NException("Big integer object has not been initialized."_ns, 0);
    RandomFill();
    m_digits[0] |= 1;
    do {
        // Steps of 2 keep the number odd.
        AddDigit(*this, 2);
        // With the two top bits set a number is at least 3/4 of its range, so the product of two
        // such numbers is at least 9/16 of the double range and fills its top bit.
        m_digits[m_size - 1] |= 0xC0000000u;
    } while (!IsProbablePrime(rounds));
}

// The stream carries no length: exactly m_size digits are read, so the size must be set
// beforehand. Bytes are put together lowest first whatever the machine's order: 01 02 00 00 gives
// 0x201.
void NBigInteger::ReadFrom(NStream& stream) {
    for (int32_t i = 0; i < m_size; ++i) {
        uint8_t b[4];
        stream.ReadExactly(b, 4);
        m_digits[i] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                      static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
}

// Writes 4 bytes for each digit, leading zeros included, so that a number of the same size can
// read them back.
void NBigInteger::WriteTo(NStream& stream) const {
    if (m_size == 0)
        return;
    std::string bytes(static_cast<size_t>(m_size) * 4, '\0');
    for (int32_t i = 0; i < m_size; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[static_cast<size_t>(4 * i + k)] = static_cast<char>(m_digits[i] >> (8 * k));
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

NString NBigInteger::ToHexText() const {
    static const char kDigits[] = "0123456789ABCDEF";
    const int32_t n = MP::SignificantDigits(m_digits, m_size);
    if (n == 0)
        return "0"_ns;
    std::string text;
    for (int32_t i = n - 1; i >= 0; --i) {
        for (int nibble = 7; nibble >= 0; --nibble) {
            const uint32_t v = (m_digits[i] >> (4 * nibble)) & 15;
            // Zeros are skipped only before the first digit shown: the digits {0x1F, 1} give
            // "10000001F". Since the top digit is not zero, the text cannot stay empty.
            if (text.empty() && v == 0)
                continue;
            text.push_back(kDigits[v]);
        }
    }
    return NString::FromUtf8(text);
}
