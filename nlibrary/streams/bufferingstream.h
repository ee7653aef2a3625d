// NBufferingStream and the block modes: a byte stream over a block transform.
//
// Bytes written are gathered into input blocks; each full block is handed to
// the block mode, transformed (EncryptBlock) and written to the inner stream
// as one output block. Reading undoes this an output block at a time and
// hands the bytes out in any piece size. The block mode decides the chaining
// and what becomes of the last, partial block: NBlockMode zero-fills and
// transforms it, NCbcBlockMode chains blocks (zero start vector) and stores a
// partial last block untransformed, masked with the previous plain block.
//
// A writer must call Finish once after the last Write; flushing does not
// finish. The buffering stream never deletes its inner stream, which must
// outlive it. One thread at a time.
#pragma once

#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/core/stream.h"

#include <cstdint>

class NBlockMode {
public:
    NBlockMode() = default;
    virtual ~NBlockMode() = default;
    NBlockMode(const NBlockMode&) = delete;
    NBlockMode& operator=(const NBlockMode&) = delete;

    virtual void SetSizes(int32_t inputSize, int32_t outputSize);
    // Prepares an input block holding count plain bytes; true when it is to be
    // transformed. The default zero-fills the block after count.
    virtual bool BeforeEncrypt(uint8_t* block, int32_t& count);
    // After a transform; returns the number of output bytes.
    virtual int32_t AfterEncrypt(uint8_t* output);
    // Prepares an output block of count bytes read back; true when it is to be
    // transformed back.
    virtual bool BeforeDecrypt(uint8_t* block, int32_t& count);
    // After the reverse transform; returns the number of plain bytes.
    virtual int32_t AfterDecrypt(uint8_t* plain);

    int32_t GetInputSize() const { return m_inputSize; }
    int32_t GetOutputSize() const { return m_outputSize; }

protected:
    int32_t m_inputSize = 0;
    int32_t m_outputSize = 0;
};

// Cipher-block chaining over the first min(input, output) bytes of each block,
// starting from a zero vector. A partial last block of k bytes is stored as
// its plain bytes XORed with the first k bytes of the previous plain block
// (zero bytes when there is none): it is not enciphered.
class NCbcBlockMode : public NBlockMode {
public:
    void SetSizes(int32_t inputSize, int32_t outputSize) override;
    bool BeforeEncrypt(uint8_t* block, int32_t& count) override;
    int32_t AfterEncrypt(uint8_t* output) override;
    bool BeforeDecrypt(uint8_t* block, int32_t& count) override;
    int32_t AfterDecrypt(uint8_t* plain) override;

private:
    int32_t m_chainSize = 0;
    NByteBlock m_previous; // the previous plain block (while decrypting: the last cipher block)
    NByteBlock m_vector;   // the previous cipher block
    int32_t m_lastCount = 0;
};

class NBufferingStream : public NStream {
public:
    // The stream keeps ownsInner but never deletes the inner stream.
    NBufferingStream(NStream* inner, bool ownsInner);
    ~NBufferingStream() override;
    NBufferingStream(const NBufferingStream&) = delete;
    NBufferingStream& operator=(const NBufferingStream&) = delete;

    // Resizes both blocks and forgets what they held; creates an NBlockMode
    // when there is no mode yet and passes the sizes to the mode. A size
    // below 0 counts as 0, which leaves the stream uninitialised.
    void SetBlockSizes(int32_t inputSize, int32_t outputSize);
    // Takes ownership of the mode (null: a new NBlockMode) and deletes the
    // previous one; the mode gets the block sizes when both are set.
    void SetBlockMode(NBlockMode* mode);

    // Either block size 0 throws "Buffering stream has not been initialized."
    // (code 258); a count of 0 or less writes nothing.
    void Write(const void* data, int32_t count) override;
    // Reads whole output blocks from the inner stream (a read that gives
    // less is repeated until the block is full or the inner stream ends); a
    // block that ends short is the final partial one. Returns fewer bytes
    // than asked only at the end of the data. Uninitialised sizes throw as
    // Write does.
    int32_t Read(void* buffer, int32_t count) override;
    NStream* GetSubstream() override { return m_inner; }

    // Writes the gathered partial block as the block mode decides.
    virtual void Finish();
    virtual void EncryptBlock(const uint8_t* input, uint8_t* output) = 0;
    virtual void DecryptBlock(const uint8_t* output, uint8_t* input) = 0;

    bool OwnsInner() const { return m_ownsInner; }

protected:
    NStream* m_inner;

private:
    void CheckInitialized() const;
    int32_t FillOutputBlock();

    bool m_ownsInner;
    NByteBlock m_input;
    NByteBlock m_output;
    int32_t m_pending = 0;
    int32_t m_rawPosition = 0;
    int32_t m_rawCount = 0; // bytes of the partial last block held in the output block
    NBlockMode* m_mode = nullptr;
};
