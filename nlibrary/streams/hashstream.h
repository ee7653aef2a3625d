// NHashStream and its algorithms: write-only streams that feed every byte
// written into a message digest (MD5, RIPEMD-160, SHA-1).
//
// Write the data, call Finalize once, then take the digest with WriteDigest
// or GetDigestHex. A stream does not reset itself after Finalize: a second
// Finalize runs the message ending again, and a new digest needs Reset.
// Reading is not provided. A hash stream belongs to one thread at a time.
//
//   NMd5Stream md5;
//   md5.Write(data, size);
//   md5.Finalize();
//   NString hex = md5.GetDigestHex(); // 32 upper-case hexadecimal digits
#pragma once

#include "nlibrary/core/stream.h"

#include <cstdint>
#include <memory>

class NHashStream : public NStream {
public:
    NHashStream() = default;
    NHashStream(const NHashStream&) = delete;
    NHashStream& operator=(const NHashStream&) = delete;

    // Gathers the bytes into blocks of the block size and hands each full
    // block to ProcessBlock. A block size of 0 or less throws "Cryptographic
    // hash stream has not been initialized." (code 0); a count of 0 or less
    // writes nothing.
    void Write(const void* data, int32_t count) override;

    // Starts a new digest.
    virtual void Reset();
    // Ends the message. The base zero-fills and processes a partial block.
    virtual void Finalize();
    // Writes the digest bytes to the stream.
    virtual void WriteDigest(NStream& stream) = 0;
    virtual int32_t GetDigestSize() = 0;
    // One block of the block size; the base does nothing.
    virtual void ProcessBlock(const uint8_t* block);

    // A new buffer of n bytes when n differs from the block size (none when
    // n <= 0); the gathered bytes are dropped in every case. A digest whose
    // compression works on blocks of its own size (RIPEMD-160: 64 bytes)
    // refuses any other with "Invalid hash block size {0}." (code 2) and
    // keeps its state.
    void SetBlockSize(int32_t n);
    // The digest as upper-case hexadecimal, two digits per byte in digest order.
    NString GetDigestHex();

protected:
    // The only block size the digest accepts; 0 when any will do.
    int32_t m_requiredBlockSize = 0;
    int32_t m_blockSize = 0;
    int32_t m_fill = 0;
    std::unique_ptr<uint8_t[]> m_block;
};

// RIPEMD-160 over the base's 64-byte blocks; a 20-byte digest.
class NRipemd160Stream : public NHashStream {
public:
    NRipemd160Stream();

    void Reset() override;
    void Finalize() override;
    // The five state words, each little-endian.
    void WriteDigest(NStream& stream) override;
    int32_t GetDigestSize() override { return 20; }
    void ProcessBlock(const uint8_t* block) override;

private:
    uint32_t m_state[5];
    uint64_t m_byteCount = 0;
};

// MD5 with its own 64-byte buffer (the base's block fields stay unused); a
// 16-byte digest. A seed other than 0 shifts the start values, which gives a
// digest of its own that is not MD5.
class NMd5Stream : public NHashStream {
public:
    explicit NMd5Stream(uint32_t seed = 0);

    // Bad input does not exist: every count above 0 is hashed.
    void Write(const void* data, int32_t count) override;
    void Reset() override;
    void Finalize() override;
    // The four state words, each little-endian.
    void WriteDigest(NStream& stream) override;
    int32_t GetDigestSize() override { return 16; }
    void ProcessBlock(const uint8_t*) override {}

    // Standard MD5 of the text's 8-bit form (NString::ToCharBlock).
    static NString GetTextDigestHex(const NString& text);

private:
    void Update(const uint8_t* data, size_t count);

    uint32_t m_seed;
    uint64_t m_bitCount = 0;
    uint8_t m_buffer[64];
    uint32_t m_state[4];
};

// SHA-1 with its own 64-byte buffer; a 20-byte digest.
class NSha1Hash : public NHashStream {
public:
    NSha1Hash();

    void Write(const void* data, int32_t count) override;
    void Reset() override;
    void Finalize() override;
    // The digest of the last Finalize: the five state words big-endian.
    void WriteDigest(NStream& stream) override;
    int32_t GetDigestSize() override { return 20; }
    void ProcessBlock(const uint8_t*) override {}

private:
    void Update(const uint8_t* data, size_t count);

    uint32_t m_state[5];
    uint64_t m_bitCount = 0;
    uint8_t m_buffer[64];
    uint8_t m_digest[20] = {};
};
