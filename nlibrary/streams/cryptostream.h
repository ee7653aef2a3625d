// Cipher streams: NBlowfishStream (Blowfish in cipher-block chaining over
// 8-byte blocks), NRsaStream (raw RSA over blocks of half the key size) and
// NScrambleStream (a keyed byte-wise scrambler, which hides bytes from a
// casual look but is no cipher).
//
// A cipher stream needs a key before its first block: Blowfish from
// GenerateKey, ReadKey or SetKeyText; RSA from SetKeySize and then
// GenerateKey or ReadKey (encrypting needs the public exponent, decrypting
// the private one). Without one a block throws "The cipher stream has no key
// for this operation." (code 258). A writer must call Finish after the last
// Write. Generated keys come from the system's secure random source; no
// operation shows key bytes anywhere but the stream given to WriteKey. The
// inner stream is never deleted and must outlive the cipher stream.
//
//   NBlowfishStream out(&file, true);
//   out.SetKeyText(key);
//   out.Write(data, size);
//   out.Finish();
#pragma once

#include "nlibrary/core/bigint.h"
#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/streams/bufferingstream.h"

#include <cstdint>

class NCryptoStream : public NBufferingStream {
public:
    NCryptoStream(NStream* inner, bool ownsInner) : NBufferingStream(inner, ownsInner) {}

    // Not provided by the base: "set crypto key length".
    virtual void SetKeySize(int32_t bits);
    virtual void GenerateKey(bool variant) = 0;
    virtual void WriteKey(NStream& stream, bool isPrivate) = 0;
    virtual void ReadKey(NStream& stream, bool isPrivate) = 0;
    // Not provided by the base: "set crypto-stream key in text form".
    virtual void SetKeyText(const NString& text);

    // ReadKey over the given bytes, read in place.
    void ReadKeyFromMemory(const void* data, int32_t size, bool isPrivate);
};

class NBlowfishStream : public NCryptoStream {
public:
    // Installs cipher-block chaining over blocks of 8 bytes.
    NBlowfishStream(NStream* inner, bool ownsInner);

    // Blowfish of the 8 bytes, the first four the left half and the next
    // four the right, each little-endian.
    void EncryptBlock(const uint8_t* input, uint8_t* output) override;
    void DecryptBlock(const uint8_t* output, uint8_t* input) override;

    // 56 key bytes from the system's secure random source (variant ignored);
    // throws "Could not obtain random numbers from the system." (code 0)
    // when it cannot give them.
    void GenerateKey(bool variant) override;
    // The 56 key bytes.
    void WriteKey(NStream& stream, bool isPrivate) override;
    // Reads 56 key bytes; fewer throw "Could not read the required data from
    // stream." (code 256) and keep the previous key.
    void ReadKey(NStream& stream, bool isPrivate) override;
    // The low 8 bits of the first 56 characters, the rest of the key zero.
    void SetKeyText(const NString& text) override;

private:
    void Schedule();
    uint32_t F(uint32_t x) const;
    void EncryptWords(uint32_t& left, uint32_t& right) const;

    uint8_t m_key[56] = {};
    uint32_t m_p[18] = {};
    uint32_t m_s[4][256] = {};
    bool m_hasKey = false;
};

class NRsaStream : public NCryptoStream {
public:
    // keyBits 0 leaves the key size unset.
    NRsaStream(NStream* inner, bool ownsInner, int32_t keyBits);

    // The key size in bytes k: bits raised to a multiple of 64, over 8; input
    // blocks of k / 2 bytes, output blocks of k. Bits below 1 or above 6400
    // (the digit arrays' limit) throw "RSA key length {0} is not supported."
    // (code 2).
    void SetKeySize(int32_t bits) override;
    // Two distinct random probable primes of k / 2 bytes, exponent 65537 or
    // (randomExponent) a random probable prime of k bytes; the private
    // exponent its inverse modulo (p - 1)(q - 1).
    void GenerateKey(bool randomExponent) override;
    // The modulus, then the private (isPrivate) or public exponent, each k
    // bytes of little-endian 32-bit words, least significant first.
    void WriteKey(NStream& stream, bool isPrivate) override;
    // The same layout; a short read throws "Could not read the required data
    // from stream." (code 256) and keeps the previous key.
    void ReadKey(NStream& stream, bool isPrivate) override;

    // m (k / 2 bytes) to m^e mod n (k bytes).
    void EncryptBlock(const uint8_t* input, uint8_t* output) override;
    // c (k bytes) to the low k / 2 bytes of c^d mod n.
    void DecryptBlock(const uint8_t* output, uint8_t* input) override;

    int32_t GetKeyBytes() const { return m_k; }

private:
    void Transform(const uint8_t* in, int32_t inBytes, NBigInteger& exponent, uint8_t* out,
                   int32_t outBytes);

    int32_t m_k = 0;
    NBigInteger m_e, m_d, m_n;
    NBigInteger m_block, m_result;
};

class NScrambleStream : public NStream {
public:
    // Does not own the inner stream.
    NScrambleStream(NStream* inner, int32_t key);
    NScrambleStream(const NScrambleStream&) = delete;
    NScrambleStream& operator=(const NScrambleStream&) = delete;

    // destination = source + the low byte of the state, per byte; the state
    // then moves on by state x 214013 + increment.
    virtual void Scramble(const uint8_t* source, uint8_t* destination, int32_t count);
    // The same with subtraction.
    virtual void Unscramble(const uint8_t* source, uint8_t* destination, int32_t count);

    // A count of 0 or less writes nothing.
    void Write(const void* data, int32_t count) override;
    // The bytes the inner stream gives, unscrambled; 0 for a count of 0 or less.
    int32_t Read(void* buffer, int32_t count) override;
    NStream* GetSubstream() override { return m_inner; }

private:
    NByteBlock m_scratch;
    uint32_t m_state;
    uint32_t m_increment;
    NStream* m_inner;
};
