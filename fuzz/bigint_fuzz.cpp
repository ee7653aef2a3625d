// Arbitrary bytes read as big integers, through the arithmetic, with its
// identities checked: a = q x b + r with r < b (a zero b refused), the inverse
// times the number is 1 modulo m (the inverse modulo 1 is 0), the greatest
// common divisor divides both.
#include "nlibrary/core/bigint.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/streams/memorystream.h"

#include <cstddef>
#include <cstdint>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 4096)
        return 0;
    NMemoryStream in;
    in.Attach(data + 3, static_cast<int32_t>(size - 3));
    NBigInteger a, b, m;
    a.SetSize(1 + data[0] % 48);
    b.SetSize(1 + data[1] % 48);
    m.SetSize(1 + data[2] % 16);
    try {
        a.ReadFrom(in);
        b.ReadFrom(in);
        m.ReadFrom(in);
    } catch (const NException&) {
        return 0;
    }
    NBigInteger q, r, t, u;
    if (b.IsZero()) {
        // A zero divisor is refused with code 2, never answered.
        try {
            q.Divide(a, b, r);
            Check(false);
        } catch (const NException& e) {
            Check(e.code == 2);
        }
    } else {
        q.Divide(a, b, r);
        Check(NBigInteger::Compare(r, b) < 0);
        t.Multiply(q, b);
        u.Add(t, r);
        Check(NBigInteger::Compare(u, a) == 0);
    }
    if (m.CompareDigit(1) == 0) {
        t.ModInverse(a, m);
        Check(t.IsZero()); // everything is 0 modulo 1
    }
    if (m.CompareDigit(1) > 0) {
        t.ModInverse(a, m);
        if (!t.IsZero()) {
            u.ModMultiply(a, t, m);
            Check(u.CompareDigit(1) == 0);
        }
        t.ModPower(a, b, m);
        Check(NBigInteger::Compare(t, m) < 0);
    }
    t.Gcd(a, b);
    if (!t.IsZero()) {
        u.Modulo(a, t);
        Check(u.IsZero());
        u.Modulo(b, t);
        Check(u.IsZero());
    }
    m.IsProbablePrime(2);
    a.ToHexText();
    return 0;
}
