/*
 * Checks the big integers in two ways: with fixed digit patterns whose results can be worked out
 * by hand, and with seeded pseudo-random operands whose results are compared with Python's own
 * integers. Make and Random build the operands, and Hex turns results into text without leading
 * zeros, so numbers of different sizes but equal value compare equal. Where Python is missing, the
 * comparison with it is skipped. The remaining tests cover the edges: carries and borrows, zero
 * divisors, shift counts, short streams and numbers too long for the scratch buffers.
 */
#include "nlibrary/core/bigint.h"

#include "nlibrary/streams/memorystream.h"
#include "python_reference.h"
#include "test_support.h"

#include <functional>
#include <random>

namespace MP = NMultiPrecision;

namespace {

// Digits are given least significant first, so Make({0, 1}) is 2^32. Zero digits at the end of the
// list are kept and count towards the size, which is how the tests obtain leading zeros.
NBigInteger Make(std::initializer_list<uint32_t> digits) {
    NBigInteger b;
    b.SetSize(static_cast<int32_t>(digits.size()));
    int32_t i = 0;
    for (uint32_t d : digits)
        b.GetDigits()[i++] = d;
    return b;
}

// The generator advances once for each digit, and twice more when there are more than two digits,
// so the numbers a seed gives depend on the sizes asked for before.
NBigInteger Random(std::mt19937& rng, int32_t digits) {
    NBigInteger b;
    b.SetSize(digits);
    for (int32_t i = 0; i < digits; ++i)
        b.GetDigits()[i] = static_cast<uint32_t>(rng());
    // Some numbers with zero digits on top or inside, for the division's edges.
    if (digits > 2 && rng() % 4 == 0)
        b.GetDigits()[digits - 1] = 0;
    // A zero at index 1 is an inner digit because the size is at least 3 here.
    if (digits > 2 && rng() % 4 == 0)
        b.GetDigits()[1] = 0;
    return b;
}

std::string Hex(const NBigInteger& b) {
    return b.ToHexText().ToUtf8();
}

TEST(BigInteger, HexText) {
    // The top digit prints as ABCD without padding, while the digit below it must keep its zeros
    // as 00000001.
    EXPECT_EQ(Hex(Make({0x00000001, 0x0000ABCD})), "ABCD00000001");
    EXPECT_EQ(Hex(Make({0, 0})), "0");
    EXPECT_EQ(Hex(NBigInteger()), "0");
    EXPECT_EQ(Hex(Make({0x0000000F, 0, 0})), "F");
}

TEST(BigInteger, AddDigitGrowsOnlyOnCarry) {
    NBigInteger a = Make({0xFFFFFFFF}), r;
    // FFFFFFFF + 1 wraps digit 0 to 0 and carries 1 into a new digit. The second call reuses r, so
    // its size has to drop from 2 back to 1.
    r.AddDigit(a, 1);
    ASSERT_EQ(r.GetSize(), 2);
    EXPECT_EQ(r.GetDigits()[0], 0u);
    EXPECT_EQ(r.GetDigits()[1], 1u);
    NBigInteger five = Make({5});
    r.AddDigit(five, 1);
    ASSERT_EQ(r.GetSize(), 1);
    EXPECT_EQ(r.GetDigits()[0], 6u);
}

TEST(BigInteger, CompareIgnoresLeadingZeroDigits) {
    EXPECT_EQ(NBigInteger::Compare(Make({5}), Make({5, 0, 0})), 0);
    EXPECT_EQ(NBigInteger::Compare(Make({6}), Make({5, 0, 0})), 1);
    // {0, 1} is 2^32, so the larger second digit must decide although 5 exceeds the lowest digit.
    EXPECT_EQ(NBigInteger::Compare(Make({5}), Make({0, 1})), -1);
    EXPECT_EQ(Make({7, 0}).CompareDigit(7), 0);
    EXPECT_EQ(NBigInteger().CompareDigit(0), 0);
    EXPECT_TRUE(NBigInteger().IsZero());
}

TEST(BigInteger, ArithmeticMatchesPython) {
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    // The fixed seed gives the same operands on each run, so a failing row can be reproduced.
    std::mt19937 rng(11);
    std::string args;
    struct Row {
        NBigInteger a, b, m;
    };
    std::vector<Row> rows;
    for (int32_t digits : {1, 2, 3, 5, 8, 17, 33, 64}) {
        for (int k = 0; k < 4; ++k) {
            // Braces evaluate from left to right, which fixes the order of the draws. The divisor
            // is up to three digits shorter than the dividend, for example 61 against 64, but has
            // at least one.
            Row row{Random(rng, digits), Random(rng, std::max(1, digits - k)), Random(rng, digits)};
            // Division and remainder throw for a zero divisor, so a zero b is replaced before it
            // reaches them.
            if (row.b.IsZero())
                row.b.SetDigit(3);
            row.m.GetDigits()[0] |= 1; // odd, so inverses exist often
            // A modulus of 1 would make each modular result 0. The small moduli get rows of their
            // own below.
            if (row.m.CompareDigit(1) <= 0)
                row.m.SetDigit(0x10001);
            // The text must be taken before the row is moved into the vector, which leaves the
            // local row without its digits.
            args += Hex(row.a) + "," + Hex(row.b) + "," + Hex(row.m) + " ";
            rows.push_back(std::move(row));
        }
    }
    // Moduli 1 and 2, and a zero value, where inverses and powers are 0 or 1.
    for (uint32_t m : {1u, 2u}) {
        rows.push_back(Row{Random(rng, 3), Make({5}), Make({m})});
        rows.push_back(Row{Make({0}), Make({1}), Make({m})});
    }
    // The four rows just added, two for each of the two moduli, are not in the argument text yet.
    // Rows and text must keep the same order because the results are matched by position.
    for (std::size_t i = rows.size() - 4; i < rows.size(); ++i)
        args += Hex(rows[i].a) + "," + Hex(rows[i].b) + "," + Hex(rows[i].m) + " ";
    // Prints nine values per row in the order in which they are read back below. An inverse that
    // does not exist is printed as 0, matching the zero that ModInverse leaves.
    const std::string script = R"(
import sys, math
for t in sys.argv[1].split():
    a, b, m = (int(x, 16) for x in t.split(','))
    n = max(len(x) for x in t.split(',')) * 4
    try: inv = pow(a, -1, m)
    except ValueError: inv = 0
    print('%X %X %X %X %X %X %X %X %X' % (a + b, (a - b) % (1 << 4096), a * b, a // b, a % b,
          pow(a, b, m), math.gcd(a, b), inv, a * b % m))
)";
    std::istringstream out(RunPython(script, {args}));
    for (Row& row : rows) {
        std::string sum, diff, product, quotient, remainder, power, gcd, inverse, modmul;
        out >> sum >> diff >> product >> quotient >> remainder >> power >> gcd >> inverse >> modmul;
        SCOPED_TRACE(Hex(row.a) + " " + Hex(row.b) + " " + Hex(row.m));
        // r is reused for operations with results of different sizes, so a digit left over from an
        // earlier result would show up in the text.
        NBigInteger r, q, rem;
        r.Add(row.a, row.b);
        EXPECT_EQ(Hex(r), sum);
        // A negative difference wraps at the operands' size here but at 4096 bits in the script,
        // so for a < b just the borrow is compared.
        if (NBigInteger::Compare(row.a, row.b) >= 0) {
            EXPECT_EQ(r.Subtract(row.a, row.b), 0u);
            EXPECT_EQ(Hex(r), diff);
        } else {
            EXPECT_EQ(r.Subtract(row.a, row.b), 1u);
        }
        r.Multiply(row.a, row.b);
        EXPECT_EQ(Hex(r), product);
        q.Divide(row.a, row.b, rem);
        EXPECT_EQ(Hex(q), quotient);
        EXPECT_EQ(Hex(rem), remainder);
        r.Modulo(row.a, row.b);
        EXPECT_EQ(Hex(r), remainder);
        r.ModPower(row.a, row.b, row.m);
        EXPECT_EQ(Hex(r), power);
        r.Gcd(row.a, row.b);
        EXPECT_EQ(Hex(r), gcd);
        r.ModInverse(row.a, row.m);
        EXPECT_EQ(Hex(r), inverse);
        r.ModMultiply(row.a, row.b, row.m);
        EXPECT_EQ(Hex(r), modmul);
    }
}

TEST(BigInteger, DigitOperations) {
    NBigInteger a = Make({0x89ABCDEF, 0x01234567}), r;
    // 0x0123456789ABCDEF is 81985529216486895, so the remainder by 1000 is 895.
    EXPECT_EQ(r.DivideDigit(a, 1000), static_cast<uint32_t>(0x0123456789ABCDEFull % 1000));
    EXPECT_EQ(Hex(r), "4A90BE587DE6"); // 0x0123456789ABCDEF / 1000
    EXPECT_EQ(r.ModuloDigit(a, 7), static_cast<uint32_t>(0x0123456789ABCDEFull % 7));
    // Multiplying by 0x100 moves the number up by 8 bits. The top byte 01 leaves the two digits
    // and comes back as the overflow.
    EXPECT_EQ(r.MultiplyDigit(a, 0x100), 0x01u);
    EXPECT_EQ(Hex(r), "23456789ABCDEF00");
    EXPECT_EQ(r.SubtractDigit(a, 0x89ABCDF0), 0u); // the borrow runs into the upper digit
    EXPECT_EQ(Hex(r), "1234566FFFFFFFF");
    NBigInteger one = Make({1});
    // 1 - 2 wraps to FFFFFFFF within the single digit, with a borrow of 1.
    EXPECT_EQ(r.SubtractDigit(one, 2), 1u);
    EXPECT_EQ(Hex(r), "FFFFFFFF");
    // A zero divisor or modulus is refused; the digit-array division answers -1.
    NBigInteger zero = Make({0, 0}), q, rem;
    struct Case {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"Divide", [&] { q.Divide(a, zero, rem); }},
        {"DivideDigit", [&] { r.DivideDigit(a, 0); }},
        {"Modulo", [&] { r.Modulo(a, zero); }},
        {"ModuloDigit", [&] { r.ModuloDigit(a, 0); }},
        {"ModMultiply", [&] { r.ModMultiply(a, a, zero); }},
        {"ModPower", [&] { r.ModPower(a, a, zero); }},
        {"ModInverse", [&] { r.ModInverse(a, zero); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEXCEPTION(c.run(), "A big integer cannot be divided by zero.", 2);
    }
    // The runtime generator's draw scaled into [lower, lower + upper].
    EXPECT_EQ(MP::RandomDigit(5, 0), 5u);
    for (int i = 0; i < 100; ++i)
        EXPECT_LE(MP::RandomDigit(10, 90), 100u);
    uint32_t qd[2], rd[2];
    EXPECT_EQ(MP::Divide(qd, rd, a.GetDigits(), 2, zero.GetDigits(), 2), -1);
}

TEST(BigInteger, ShiftsOfThirtyTwoOrMoreDoNothing) {
    uint32_t w[2] = {1, 2};
    const uint32_t u[2] = {0x80000001, 0xF0000000};
    EXPECT_EQ(MP::ShiftLeft(w, u, 32, 2), 0u);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 2u);
    // The top four bits of the low digit, 8, move into the high digit, and the F of the high digit
    // is returned.
    EXPECT_EQ(MP::ShiftLeft(w, u, 4, 2), 0xFu);
    EXPECT_EQ(w[0], 0x10u);
    EXPECT_EQ(w[1], 0x8u);
    // The lowest bit of the high digit is 0, so the low digit gets nothing from above and becomes
    // 40000000. The 1 shifted out of it is returned.
    EXPECT_EQ(MP::ShiftRight(w, u, 1, 2), 1u);
    EXPECT_EQ(w[0], 0x40000000u);
    EXPECT_EQ(w[1], 0x78000000u);
}

TEST(BigInteger, ProbablePrimeTest) {
    // 2^127 - 1 is prime; (2^61 - 1)(2^31 - 1) is not.
    NBigInteger mersenne = Make({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF});
    EXPECT_TRUE(mersenne.IsProbablePrime(50));
    NBigInteger a = Make({0xFFFFFFFF, 0x1FFFFFFF}), b = Make({0x7FFFFFFF}), product;
    // Both factors are primes far above 107, so trial division finds nothing and the Rabin-Miller
    // rounds have to reject the product.
    product.Multiply(a, b);
    EXPECT_FALSE(product.IsProbablePrime(50));
    // The flag is the answer expected from the test, not the mathematical truth: 2, 3 and 107 are
    // primes but expected false. 109 is the first prime past the trial divisors. 561 and 1105 are
    // Carmichael numbers, which already fail trial division by 3 and 5.
    struct Case {
        uint32_t value;
        bool prime;
    };
    // The small primes of the trial division count as composite; 1 must not hang.
    const Case cases[] = {{0, false},   {1, false},   {2, false},         {3, false},
                          {107, false}, {109, true},  {4294967291, true}, {4294967295u, false},
                          {7919, true}, {561, false}, {1105, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Make({c.value}).IsProbablePrime(20), c.prime);
    }
    EXPECT_FALSE(NBigInteger().IsProbablePrime(5));
}

TEST(BigInteger, RandomPrimeHasItsTopBitsSetAndPassesPython) {
    NLIB_LINUX_ONLY("its Python reference checks a prime drawn from the secure random source");
    EXPECT_NEXCEPTION(NBigInteger().RandomPrime(5), "Big integer object has not been initialized.",
                      0);
    EXPECT_NEXCEPTION(NBigInteger().RandomOddPrime(5),
                      "Big integer object has not been initialized.", 0);
    NBigInteger p, q;
    p.SetSize(8);
    p.RandomPrime(20);
    q.SetSize(3);
    q.RandomOddPrime(20);
    ASSERT_EQ(p.GetSize(), 8);
    // With both top bits set, p is at least 0.75 x 2^256. The product of two such numbers is at
    // least 0.5625 x 2^512 and so fills all 512 bits.
    EXPECT_EQ(p.GetDigits()[7] & 0xC0000000u, 0xC0000000u);
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    // Runs Fermat's test with six bases, which a prime above 13 always passes.
    const std::string script = R"(
import sys
for t in sys.argv[1:]:
    n = int(t, 16)
    print(all(pow(b, n - 1, n) == 1 for b in (2, 3, 5, 7, 11, 13)))
)";
    EXPECT_EQ(RunPython(script, {Hex(p), Hex(q)}), "True\nTrue\n");
}

TEST(BigInteger, StreamFormAndShortReads) {
    NBigInteger a = Make({0x04030201, 0x08070605});
    NMemoryStream m;
    a.WriteTo(m);
    // The lowest digit comes first and its lowest byte first, so 0x04030201 is written as 01 02 03
    // 04.
    EXPECT_EQ(m.ReadAllHex(true).ToUtf8(), "0102030405060708");
    m.Seek(0, 0);
    NBigInteger b;
    b.SetSize(2);
    b.ReadFrom(m);
    EXPECT_EQ(NBigInteger::Compare(a, b), 0);
    m.Seek(0, 0);
    // Three digits need 12 bytes but the stream holds 8, so the read fails at the third digit.
    b.SetSize(3);
    EXPECT_NEXCEPTION(b.ReadFrom(m), "Could not read the required data from stream.", 256);
}

TEST(BigInteger, OperandsBeyondTheScratchBuffersThrow) {
    std::vector<uint32_t> x(202, 1), y(202, 0);
    EXPECT_NEXCEPTION(MP::ModPower(y.data(), x.data(), x.data(), x.data(), 202),
                      "Big integers of more than 201 digits are not supported.", 2);
    NBigInteger big, m;
    big.SetSize(403);
    // A dividend may have 2 x 201 = 402 digits. Setting the digit at index 402 makes all 403
    // significant, so dropping leading zeros could not bring the number under the limit.
    big.GetDigits()[402] = 1;
    m.SetDigit(3);
    NBigInteger r;
    EXPECT_NEXCEPTION(r.Modulo(big, m), "Big integers of more than 201 digits are not supported.",
                      2);
}

} // namespace
