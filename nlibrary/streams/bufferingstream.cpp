/*
 * Turns a stream of any length into fixed-size blocks that a derived class encrypts or decrypts,
 * on top of an inner stream. Write gathers plain bytes in m_input and sends each full block
 * through the mode, EncryptBlock and the mode again; Read runs the opposite way from m_output. The
 * block mode prepares and chains the blocks and decides whether a short last block is encrypted or
 * stored by itself. SetBlockSizes must come before reading or writing, and Finish must follow the
 * last Write to send out what is still gathered.
 */
#include "nlibrary/streams/bufferingstream.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/translation.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------
// NBlockMode

void NBlockMode::SetSizes(int32_t inputSize, int32_t outputSize) {
    m_inputSize = inputSize;
    m_outputSize = outputSize;
}

// Pads a short block with zeros so that it can be encrypted whole: with 3 bytes of 8, bytes 3 to 7
// are cleared. The real length is not recorded, so a reader gets the zeros as well.
bool NBlockMode::BeforeEncrypt(uint8_t* block, int32_t& count) {
    if (count < m_inputSize)
        std::memset(block + std::max(count, 0), 0,
                    static_cast<size_t>(m_inputSize - std::max(count, 0)));
    return true;
}

int32_t NBlockMode::AfterEncrypt(uint8_t*) {
    return m_outputSize;
}

bool NBlockMode::BeforeDecrypt(uint8_t*, int32_t&) {
    return true;
}

int32_t NBlockMode::AfterDecrypt(uint8_t*) {
    return m_inputSize;
}

// ---------------------------------------------------------------------------
// NCbcBlockMode

void NCbcBlockMode::SetSizes(int32_t inputSize, int32_t outputSize) {
    NBlockMode::SetSizes(inputSize, outputSize);
    // The chain is XORed into input blocks and refilled from output blocks, so it must fit within
    // both: sizes 6 and 8 give a chain of 6.
    m_chainSize = std::max(std::min(inputSize, outputSize), 0);
    m_previous.Resize(m_chainSize);
    m_vector.Resize(m_chainSize);
    if (m_chainSize > 0) {
        std::memset(m_previous.data, 0, static_cast<size_t>(m_chainSize));
        std::memset(m_vector.data, 0, static_cast<size_t>(m_chainSize));
    }
}

// Keeps the plain block in m_previous before mixing in the last encrypted block. A short tail is
// XORed with that saved plain block instead, and false tells the stream to write it without
// EncryptBlock.
bool NCbcBlockMode::BeforeEncrypt(uint8_t* block, int32_t& count) {
    m_lastCount = count;
    if (count >= m_inputSize) {
        std::memcpy(m_previous.data, block, static_cast<size_t>(m_chainSize));
        for (int32_t i = 0; i < m_chainSize; ++i)
            block[i] ^= m_vector.data[i];
        return true;
    }
    if (count < 1)
        return false;
    for (int32_t i = 0; i < count && i < m_chainSize; ++i)
        block[i] ^= m_previous.data[i];
    return false;
}

int32_t NCbcBlockMode::AfterEncrypt(uint8_t* output) {
    std::memcpy(m_vector.data, output, static_cast<size_t>(m_chainSize));
    return m_outputSize;
}

// Saves the encrypted block, since AfterDecrypt sees only the decrypted one and needs both. For a
// short tail m_previous holds the last plain block, so the same XOR undoes what BeforeEncrypt did.
bool NCbcBlockMode::BeforeDecrypt(uint8_t* block, int32_t& count) {
    m_lastCount = count;
    if (count >= m_outputSize) {
        std::memcpy(m_previous.data, block, static_cast<size_t>(m_chainSize));
        return true;
    }
    if (count < 1)
        return false;
    for (int32_t i = 0; i < count && i < m_chainSize; ++i)
        block[i] ^= m_previous.data[i];
    return false;
}

int32_t NCbcBlockMode::AfterDecrypt(uint8_t* plain) {
    for (int32_t i = 0; i < m_chainSize; ++i) {
        // The order matters, as m_previous changes meaning here from encrypted to plain. With a
        // decrypted byte 0x3C, vector 0x0F and saved byte 0x5A, the plain byte is 0x33, the vector
        // becomes 0x5A and m_previous becomes 0x33.
        const uint8_t p = plain[i] ^ m_vector.data[i];
        m_vector.data[i] = m_previous.data[i];
        m_previous.data[i] = p;
        plain[i] = p;
    }
    return m_inputSize;
}

// ---------------------------------------------------------------------------
// NBufferingStream

NBufferingStream::NBufferingStream(NStream* inner, bool ownsInner)
    : m_inner(inner), m_ownsInner(ownsInner) {}

// Bytes still gathered are not written here; only Finish does that.
NBufferingStream::~NBufferingStream() {
    delete m_mode;
}

// Drops any gathered or unread bytes and restarts the mode's chain. A size of zero or less leaves
// the stream uninitialized, so Read and Write throw.
void NBufferingStream::SetBlockSizes(int32_t inputSize, int32_t outputSize) {
    inputSize = std::max(inputSize, 0);
    outputSize = std::max(outputSize, 0);
    m_input.Resize(inputSize);
    m_output.Resize(outputSize);
    m_pending = 0;
    m_rawPosition = 0;
    m_rawCount = 0;
    if (m_mode == nullptr)
        m_mode = new NBlockMode;
    m_mode->SetSizes(inputSize, outputSize);
}

// Takes ownership of mode, and null selects the zero-padding one. It may be called before
// SetBlockSizes, which then passes the sizes on.
void NBufferingStream::SetBlockMode(NBlockMode* mode) {
    delete m_mode;
    m_mode = mode != nullptr ? mode : new NBlockMode;
    if (m_input.size > 0 && m_output.size > 0)
        m_mode->SetSizes(m_input.size, m_output.size);
}

void NBufferingStream::CheckInitialized() const {
    if (m_input.size <= 0 || m_output.size <= 0)
        throw NException(tr("Buffering stream has not been initialized."_ns), 258);
}

// Leaves fewer than inputSize bytes gathered. With blocks of 8, 5 gathered and 12 written, 3 bytes
// complete the first block, 8 make the second and 1 stays.
void NBufferingStream::Write(const void* data, int32_t count) {
    CheckInitialized();
    if (count <= 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const int32_t inputSize = m_input.size;
    while (count >= inputSize - m_pending) {
        const int32_t n = inputSize - m_pending;
        std::memcpy(m_input.data + m_pending, bytes, static_cast<size_t>(n));
        bytes += n;
        count -= n;
        // The mode takes the count by reference and may change it, so it gets a copy.
        int32_t full = inputSize;
        if (m_mode->BeforeEncrypt(m_input.data, full)) {
            EncryptBlock(m_input.data, m_output.data);
            m_mode->AfterEncrypt(m_output.data);
            m_inner->Write(m_output.data, m_output.size);
        } else {
            // No mode here refuses a full block; one that does has it stored as it stands.
            m_inner->Write(m_input.data, inputSize);
        }
        m_pending = 0;
    }
    std::memcpy(m_input.data + m_pending, bytes, static_cast<size_t>(count));
    m_pending += count;
}

int32_t NBufferingStream::FillOutputBlock() {
    // An inner stream may give less than asked before its end (a decompressor,
    // a socket); only a read of nothing ends the block.
    int32_t got = 0;
    while (got < m_output.size) {
        const int32_t r = m_inner->Read(m_output.data + got, m_output.size - got);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

// Here m_pending counts the bytes of m_input already handed out, whereas Write uses it for bytes
// gathered. Reading and writing therefore must not be mixed without a SetBlockSizes between them.
int32_t NBufferingStream::Read(void* buffer, int32_t count) {
    CheckInitialized();
    if (count <= 0)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int32_t wanted = count;
    if (m_pending > 0) {
        const int32_t n = std::min(m_input.size - m_pending, wanted);
        std::memcpy(out, m_input.data + m_pending, static_cast<size_t>(n));
        out += n;
        wanted -= n;
        if (wanted == 0) {
            m_pending += n;
            return count;
        }
        m_pending = 0;
    }
    // A tail that the mode left undecrypted is served from m_output. Its position is above zero
    // whenever bytes may remain, because at least one was handed out when it was read.
    if (m_rawPosition > 0) {
        const int32_t n = std::min(m_rawCount - m_rawPosition, wanted);
        std::memcpy(out, m_output.data + m_rawPosition, static_cast<size_t>(n));
        out += n;
        wanted -= n;
        if (wanted == 0) {
            m_rawPosition += n;
            return count;
        }
        m_rawPosition = 0;
    }
    while (wanted > 0) {
        int32_t r = FillOutputBlock();
        if (r == 0)
            return count - wanted;
        int32_t n;
        if (m_mode->BeforeDecrypt(m_output.data, r)) {
            DecryptBlock(m_output.data, m_input.data);
            m_mode->AfterDecrypt(m_input.data);
            n = std::min(m_input.size, wanted);
            std::memcpy(out, m_input.data, static_cast<size_t>(n));
            // May equal the whole block; the next call then finds nothing left in it and moves on.
            // With blocks of 8, two reads of 5 take 5, then 3 and 2 from the next block.
            m_pending = n;
            m_rawPosition = 0;
        } else {
            n = std::min(r, wanted);
            std::memcpy(out, m_output.data, static_cast<size_t>(n));
            m_rawPosition = n;
            m_rawCount = r;
            m_pending = 0;
        }
        out += n;
        wanted -= n;
    }
    return count;
}

// The base mode turns the rest into one padded block, while the chaining mode writes just the
// gathered bytes, so the total length is kept. With nothing gathered, nothing is written.
void NBufferingStream::Finish() {
    if (m_pending > 0) {
        int32_t count = m_pending;
        if (m_mode->BeforeEncrypt(m_input.data, count)) {
            EncryptBlock(m_input.data, m_output.data);
            m_mode->AfterEncrypt(m_output.data);
            m_inner->Write(m_output.data, m_output.size);
        } else {
            m_inner->Write(m_input.data, count);
        }
    }
    m_pending = 0;
    m_rawPosition = 0;
}
