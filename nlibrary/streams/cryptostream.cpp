/*
 * Turns bytes into cipher blocks and back for streams layered over an inner stream. The key
 * methods fill the key state and the block methods work from it: Blowfish expands 56 key bytes
 * into subkeys and tables, while RSA keeps a modulus and two exponents. Block sizes, and for
 * Blowfish the chaining mode, are handed to the base class at setup. The scrambler stands apart:
 * it has no blocks, and its state advances with each byte, so both ends must process the same
 * bytes in the same order from the same key.
 */
#include "nlibrary/streams/cryptostream.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/random.h"
#include "nlibrary/streams/memorystream.h"

#include <algorithm>
#include <cstring>

namespace {

#include "nlibrary/streams/blowfish_tables.inc"

[[noreturn]] void ThrowNoKey() {
    throw NException(tr("The cipher stream has no key for this operation."_ns), 258);
}

inline uint32_t LoadLe(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLe(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// ---------------------------------------------------------------------------
// NCryptoStream

void NCryptoStream::SetKeySize(int32_t) {
    ThrowNotImplemented("set crypto key length"_ns);
}

void NCryptoStream::SetKeyText(const NString&) {
    ThrowNotImplemented("set crypto-stream key in text form"_ns);
}

// Goes through the virtual ReadKey, so each cipher keeps a single parser for its key layout and a
// size too short fails as a short stream does.
void NCryptoStream::ReadKeyFromMemory(const void* data, int32_t size, bool isPrivate) {
    NMemoryStream memory;
    memory.Attach(data, size);
    ReadKey(memory, isPrivate);
}

// ---------------------------------------------------------------------------
// NBlowfishStream

NBlowfishStream::NBlowfishStream(NStream* inner, bool ownsInner) : NCryptoStream(inner, ownsInner) {
    SetBlockMode(new NCbcBlockMode);
    SetBlockSizes(8, 8);
}

uint32_t NBlowfishStream::F(uint32_t x) const {
    // The sums wrap modulo 2^32, and the order add, xor, add is part of the cipher. For x =
    // 0x01020304 the entries are m_s[0][1], m_s[1][2], m_s[2][3] and m_s[3][4].
    return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 255]) ^ m_s[2][(x >> 8) & 255]) + m_s[3][x & 255];
}

void NBlowfishStream::Schedule() {
    // Starts from the fixed tables again, because the schedule of an earlier key has overwritten
    // both arrays.
    std::memcpy(m_p, kBlowfishP, sizeof m_p);
    std::memcpy(m_s, kBlowfishS, sizeof m_s);
    int32_t at = 0;
    for (uint32_t& p : m_p) {
        uint32_t word = 0;
        // Key bytes enter most significant first. The 18 words need 72 bytes, so after byte 55 the
        // index returns to 0 and the last four words reuse bytes 0 to 15.
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | m_key[at];
            at = (at + 1) % 56;
        }
        p ^= word;
    }
    // Each pair of words becomes the encryption of the previous pair.
    uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        // Works with the words replaced so far, so the order matters: 9 passes here, then 128 for
        // each of the four tables, 521 in all.
        EncryptWords(left, right);
        m_p[i] = left;
        m_p[i + 1] = right;
    }
    for (auto& box : m_s) {
        for (int i = 0; i < 256; i += 2) {
            EncryptWords(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
    m_hasKey = true;
}

void NBlowfishStream::EncryptWords(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= m_p[i];
        r ^= F(l);
        std::swap(l, r);
    }
    // Undoes the swap of the sixteenth round, so that the last two subkeys meet the right halves.
    std::swap(l, r);
    right = r ^ m_p[16];
    left = l ^ m_p[17];
}

void NBlowfishStream::EncryptBlock(const uint8_t* input, uint8_t* output) {
    if (!m_hasKey)
        ThrowNoKey();
    // Both halves are loaded before anything is stored, so input and output may be the same
    // buffer.
    uint32_t l = LoadLe(input), r = LoadLe(input + 4);
    EncryptWords(l, r);
    StoreLe(output, l);
    StoreLe(output + 4, r);
}

void NBlowfishStream::DecryptBlock(const uint8_t* output, uint8_t* input) {
    if (!m_hasKey)
        ThrowNoKey();
    uint32_t l = LoadLe(output), r = LoadLe(output + 4);
    // The same rounds with the subkeys backwards: 17 down to 2 here, then 1 and 0. F needs no
    // inverse, since xoring the same value twice cancels it.
    for (int i = 17; i > 1; --i) {
        l ^= m_p[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= m_p[1];
    l ^= m_p[0];
    StoreLe(input, l);
    StoreLe(input + 4, r);
}

void NBlowfishStream::GenerateKey(bool) {
    uint8_t key[56];
    // Drawn into a local array, so a failure leaves the previous key and its schedule in use.
    if (!NPlatformSecureRandom(key, sizeof key))
        throw NException(tr("Could not obtain random numbers from the system."_ns), 0);
    std::memcpy(m_key, key, sizeof key);
    Schedule();
}

void NBlowfishStream::WriteKey(NStream& stream, bool) {
    stream.Write(m_key, 56);
}

void NBlowfishStream::ReadKey(NStream& stream, bool) {
    uint8_t key[56];
    if (stream.ReadFully(key, 56) != 56)
        NStream::ThrowReadError();
    std::memcpy(m_key, key, sizeof key);
    Schedule();
}

void NBlowfishStream::SetKeyText(const NString& text) {
    // A text shorter than 56 characters must leave nothing of an earlier key behind it.
    std::memset(m_key, 0, sizeof m_key);
    const int32_t n = std::min(text.Length(), 56);
    for (int32_t i = 0; i < n; ++i)
        m_key[i] = static_cast<uint8_t>(text[i] & 0xFF);
    Schedule();
}

// ---------------------------------------------------------------------------
// NRsaStream

NRsaStream::NRsaStream(NStream* inner, bool ownsInner, int32_t keyBits)
    : NCryptoStream(inner, ownsInner) {
    if (keyBits != 0)
        SetKeySize(keyBits);
}

void NRsaStream::SetKeySize(int32_t bits) {
    if (bits < 1 || bits > 6400)
        throw NException(
            NFormat(tr("RSA key length {0} is not supported."_ns)).Arg(int64_t{bits}).GetText(), 2);
    // For 1000 bits, 1063 / 64 gives 16 units of 64 bits, that is 1024 bits, and m_k becomes 128.
    m_k = (bits + 63) / 64 * 64 / 8;
    SetBlockSizes(m_k / 2, m_k);
    const int32_t words = (m_k + 3) / 4;
    m_e.SetSize(words);
    m_d.SetSize(words);
    m_n.SetSize(words);
}

void NRsaStream::GenerateKey(bool randomExponent) {
    const int32_t words = (m_k + 3) / 4;
    NBigInteger p, q, p1, q1, phi, n, e, d, check;
    for (;;) {
        // m_k / 8 words of 4 bytes are half the key size, so the product fits the full size: for
        // 512 bits m_k is 64 and each prime has 8 words.
        p.SetSize(m_k / 8);
        p.RandomPrime(50);
        // With equal primes (p - 1)(q - 1) would not be the phi of their product, so q is drawn
        // again.
        do {
            q.SetSize(m_k / 8);
            q.RandomPrime(50);
        } while (NBigInteger::Compare(p, q) == 0);
        n.Multiply(p, q);
        p1.SubtractDigit(p, 1);
        q1.SubtractDigit(q, 1);
        phi.Multiply(p1, q1);
        e.Free();
        e.SetSize(words);
        if (randomExponent)
            e.RandomPrime(m_k / 4 + 50);
        else
            e.SetDigit(0x10001);
        d.ModInverse(e, phi);
        // e x d = 1 modulo phi, or there was no inverse and new primes are drawn.
        check.ModMultiply(e, d, phi);
        if (check.CompareDigit(1) == 0)
            break;
    }
    // Gives all three the full word count, so that even a small exponent such as 65537 is stored
    // at the length ReadKey expects.
    n.SetSize(words);
    e.SetSize(words);
    d.SetSize(words);
    m_n = std::move(n);
    m_e = std::move(e);
    m_d = std::move(d);
}

void NRsaStream::WriteKey(NStream& stream, bool isPrivate) {
    m_n.WriteTo(stream);
    (isPrivate ? m_d : m_e).WriteTo(stream);
}

// Each stored part carries the modulus, so a stream that works in both directions loads both parts
// with two calls. The lengths come from m_k, so the key size must be set first.
void NRsaStream::ReadKey(NStream& stream, bool isPrivate) {
    const int32_t words = (m_k + 3) / 4;
    NBigInteger n, exponent;
    n.SetSize(words);
    exponent.SetSize(words);
    n.ReadFrom(stream);
    exponent.ReadFrom(stream);
    m_n = std::move(n);
    (isPrivate ? m_d : m_e) = std::move(exponent);
}

void NRsaStream::Transform(const uint8_t* in, int32_t inBytes, NBigInteger& exponent, uint8_t* out,
                           int32_t outBytes) {
    if (m_n.IsZero() || exponent.IsZero())
        ThrowNoKey();
    const int32_t words = (m_k + 3) / 4;
    m_block.Free();
    m_block.SetSize(words);
    // When encrypting, the input fills just the lower half of the words; the upper half has to be
    // zero for the number to be right.
    for (int32_t i = 0; i < inBytes / 4; ++i)
        m_block.GetDigits()[i] = LoadLe(in + 4 * i);
    m_result.ModPower(m_block, exponent, m_n);
    for (int32_t i = 0; i < outBytes / 4; ++i)
        StoreLe(out + 4 * i, m_result.GetDigits()[i]);
}

void NRsaStream::EncryptBlock(const uint8_t* input, uint8_t* output) {
    Transform(input, m_k / 2, m_e, output, m_k);
}

void NRsaStream::DecryptBlock(const uint8_t* output, uint8_t* input) {
    Transform(output, m_k, m_d, input, m_k / 2);
}

// ---------------------------------------------------------------------------
// NScrambleStream

NScrambleStream::NScrambleStream(NStream* inner, int32_t key)
    : m_state(static_cast<uint32_t>(key)), m_inner(inner) {
    const int32_t high = key >> 16;
    // A high half of -1 would make the increment 0.
    const int32_t m = high == -1 ? 1 : high + 1;
    // m can be negative: key -65537 has a high half of -2, so m is -1 and the product wraps modulo
    // 2^32.
    m_increment = static_cast<uint32_t>(m) * 2531011u;
}

void NScrambleStream::Scramble(const uint8_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // The state depends on the position and not on the data, so subtracting the same state
        // gives the byte back. Both directions advance the one m_state.
        destination[i] = static_cast<uint8_t>(source[i] + (m_state & 255));
        m_state = m_state * 214013u + m_increment;
    }
}

void NScrambleStream::Unscramble(const uint8_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        destination[i] = static_cast<uint8_t>(source[i] - (m_state & 255));
        m_state = m_state * 214013u + m_increment;
    }
}

void NScrambleStream::Write(const void* data, int32_t count) {
    if (count <= 0)
        return;
    if (m_scratch.size < count)
        m_scratch.Resize(count);
    Scramble(static_cast<const uint8_t*>(data), m_scratch.data, count);
    m_inner->Write(m_scratch.data, count);
}

int32_t NScrambleStream::Read(void* buffer, int32_t count) {
    if (count <= 0)
        return 0;
    if (m_scratch.size < count)
        m_scratch.Resize(count);
    const int32_t r = m_inner->Read(m_scratch.data, count);
    // The state moves on by the bytes received, not by the count asked for; otherwise a short read
    // would put the next one out of step.
    if (r > 0)
        Unscramble(m_scratch.data, static_cast<uint8_t*>(buffer), r);
    return std::max(r, 0);
}
