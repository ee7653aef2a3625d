// NBigInteger and NMultiPrecision: non-negative integers of any number of
// 32-bit digits, with the arithmetic that RSA needs.
//
// NMultiPrecision works on caller-provided digit arrays (least significant
// digit first) of one common length n, with fixed scratch buffers on the
// stack: operations that need scratch take at most kMaxDigits digits per
// number (2 x kMaxDigits for a dividend) and throw "Big integers of more
// than 201 digits are not supported." (code 2) beyond. NBigInteger owns its
// digits; its operations first give every operand the size of the longest
// one by adding leading zero digits, so operands may grow (their values never
// change). Random digits and primes come from the system's secure random
// source. No locks: a number belongs to one thread at a time.
//
//   NBigInteger p;
//   p.SetSize(16);
//   p.RandomPrime(50); // a 512-bit probable prime with its top two bits set
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

class NStream;

namespace NMultiPrecision {

constexpr int32_t kMaxDigits = 201;

// w = u + v; returns the carry. w may be u or v.
uint32_t Add(uint32_t* w, const uint32_t* u, const uint32_t* v, int32_t n);
// w = u - v; returns the borrow (the result then wraps). w may be u or v.
uint32_t Subtract(uint32_t* w, const uint32_t* u, const uint32_t* v, int32_t n);
// w (2n digits, apart from u and v) = u x v.
void Multiply(uint32_t* w, const uint32_t* u, const uint32_t* v, int32_t n);
// q (udigits) = u / v, r (vdigits) = u mod v. A zero divisor answers -1 and
// leaves q and r zero; otherwise 0. q and r must be apart from u and v.
int32_t Divide(uint32_t* q, uint32_t* r, const uint32_t* u, int32_t udigits, const uint32_t* v,
               int32_t vdigits);
// r (vdigits) = u mod v; -1 (r zero) for a zero divisor.
int32_t Modulo(uint32_t* r, const uint32_t* u, int32_t udigits, const uint32_t* v, int32_t vdigits);
// a = x x y mod m.
void ModMultiply(uint32_t* a, const uint32_t* x, const uint32_t* y, const uint32_t* m, int32_t n);
// y = x ^ e mod m (left-to-right binary); -1 when n is 0. A zero modulus gives zero.
int32_t ModPower(uint32_t* y, const uint32_t* x, const uint32_t* e, const uint32_t* m, int32_t n);
// inv = u^-1 mod v, reduced below v (0 for v = 1), by the extended Euclidean
// algorithm; 0 when found, 1 (inv zero) when u and v are not coprime.
int32_t ModInverse(uint32_t* inv, const uint32_t* u, const uint32_t* v, int32_t n);
// g = the greatest common divisor (Euclid).
void Gcd(uint32_t* g, const uint32_t* x, const uint32_t* y, int32_t n);
// Rabin-Miller after trial division by the odd primes 3 to 107 (which
// therefore count as composite, as do 0, 1 and every even number): 1
// probably prime, 0 composite.
int32_t IsProbablePrime(const uint32_t* w, int32_t n, int32_t rounds);

// -1, 0 or 1.
int32_t Compare(const uint32_t* a, const uint32_t* b, int32_t n);
bool Equal(const uint32_t* a, const uint32_t* b, int32_t n);
bool IsZero(const uint32_t* a, int32_t n);
// The number of digits up to the highest non-zero one.
int32_t SignificantDigits(const uint32_t* a, int32_t n);
// Shifts by 0 to 31 bits and returns the bits shifted out; any other count
// does nothing and returns 0. w may be u.
uint32_t ShiftLeft(uint32_t* w, const uint32_t* u, int32_t bits, int32_t n);
uint32_t ShiftRight(uint32_t* w, const uint32_t* u, int32_t bits, int32_t n);
void SetDigit(uint32_t* w, uint32_t d, int32_t n);
void Copy(uint32_t* w, const uint32_t* u, int32_t n);
void Zero(uint32_t* w, int32_t n);

// The same with one digit as second operand. ShortMultiply returns the
// overflowing digit, ShortDivide the remainder; division by 0 gives a zero
// quotient and remainder, as Divide does.
uint32_t ShortAdd(uint32_t* w, const uint32_t* u, uint32_t d, int32_t n);
uint32_t ShortSubtract(uint32_t* w, const uint32_t* u, uint32_t d, int32_t n);
uint32_t ShortMultiply(uint32_t* w, const uint32_t* u, uint32_t d, int32_t n);
uint32_t ShortDivide(uint32_t* q, const uint32_t* u, uint32_t d, int32_t n);
uint32_t ShortModulo(const uint32_t* u, uint32_t d, int32_t n);
int32_t ShortCompare(const uint32_t* u, uint32_t d, int32_t n);

// lower + (rand() / 32767) x upper in double precision, truncated to 32 bits,
// from the runtime library's generator (not for secrets).
uint32_t RandomDigit(uint32_t lower, uint32_t upper);

} // namespace NMultiPrecision

class NBigInteger {
public:
    NBigInteger() = default;
    NBigInteger(const NBigInteger& other);
    NBigInteger& operator=(const NBigInteger& other);
    NBigInteger(NBigInteger&& other) noexcept;
    NBigInteger& operator=(NBigInteger&& other) noexcept;
    ~NBigInteger();

    void Free() noexcept;
    // size = capacity = n, the digits not initialised.
    void Allocate(int32_t n);
    // Grows the allocation to exactly n when smaller, zeroing new digits;
    // shrinking only changes the size. n below 0 counts as 0.
    void SetSize(int32_t n);
    void Assign(const NBigInteger& a);
    // Size at least 1; digit 0 = d, the others 0.
    void SetDigit(uint32_t d);

    int32_t GetSize() const { return m_size; }
    uint32_t* GetDigits() { return m_digits; }
    const uint32_t* GetDigits() const { return m_digits; }

    // -1, 0 or 1 by value; missing digits count as 0.
    static int32_t Compare(const NBigInteger& a, const NBigInteger& b);
    int32_t CompareDigit(uint32_t d) const;
    bool IsZero() const;

    // Size n + 1, the top digit the carry, which is returned.
    uint32_t Add(NBigInteger& a, NBigInteger& b);
    // Size a.size + 1, one less when no carry came out.
    void AddDigit(NBigInteger& a, uint32_t d);
    // Size n; returns the borrow (the result then wraps).
    uint32_t Subtract(NBigInteger& a, NBigInteger& b);
    uint32_t SubtractDigit(NBigInteger& a, uint32_t d);
    // Size 2n.
    void Multiply(NBigInteger& a, NBigInteger& b);
    // Size a.size; returns the overflowing digit.
    uint32_t MultiplyDigit(NBigInteger& a, uint32_t d);
    // A zero divisor or modulus throws "A big integer cannot be divided by
    // zero." (code 2) in each of the next seven operations.
    // this = a / b, remainder = a mod b, both of size n.
    void Divide(NBigInteger& a, NBigInteger& b, NBigInteger& remainder);
    // this = a / d; returns the remainder.
    uint32_t DivideDigit(NBigInteger& a, uint32_t d);
    void Modulo(NBigInteger& a, NBigInteger& m);
    uint32_t ModuloDigit(const NBigInteger& a, uint32_t d) const;
    void ModMultiply(NBigInteger& a, NBigInteger& b, NBigInteger& m);
    void ModPower(NBigInteger& base, NBigInteger& exponent, NBigInteger& m);
    // The inverse in [0, m) (0 modulo 1); zero when a has no inverse modulo m.
    void ModInverse(NBigInteger& a, NBigInteger& m);
    void Gcd(NBigInteger& a, NBigInteger& b);

    // False for size 0.
    bool IsProbablePrime(int32_t rounds) const;
    // Every digit from the system's secure random source; throws "Could not
    // obtain random numbers from the system." (code 0) when it fails.
    void RandomFill();
    // Random odd numbers of this size until one passes the test. Size 0
    // throws "Big integer object has not been initialized." (code 0).
    void RandomOddPrime(int32_t rounds);
    // A random odd start with the two top bits set, raised by 2 until it
    // passes the test; size 0 throws as RandomOddPrime does.
    void RandomPrime(int32_t rounds);

    // Size digits of 4 bytes, least significant first, little-endian; a short
    // read throws "Could not read the required data from stream." (code 256)
    // and leaves the digits read so far.
    void ReadFrom(NStream& stream);
    void WriteTo(NStream& stream) const;
    // Upper-case hexadecimal without leading zeros; "0" for zero or size 0.
    NString ToHexText() const;

private:
    void Swap(NBigInteger& other) noexcept;

    uint32_t* m_digits = nullptr;
    int32_t m_size = 0;
    int32_t m_capacity = 0;
};
