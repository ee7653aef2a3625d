// A stream that reads like a pipe or a socket: each Read gives back a random
// 1 to maxPiece bytes (never more than asked), and 0 only at the end of its
// bytes. The generator is seeded, so a failing case repeats. It has no
// position or size, so readers cannot lean on them.
//
//   ShortReadStream source(bytes, 7, 1);
//   NTextReader reader(&source, "utf-16"_ns, 64);
#pragma once

#include "nlibrary/core/stream.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

class ShortReadStream : public NStream {
public:
    ShortReadStream(std::string bytes, int32_t maxPiece, uint32_t seed)
        : m_bytes(std::move(bytes)), m_maxPiece(std::max(maxPiece, 1)), m_random(seed) {}

    int32_t Read(void* buffer, int32_t count) override {
        const size_t left = m_bytes.size() - m_at;
        if (count <= 0 || left == 0)
            return 0;
        std::uniform_int_distribution<int32_t> piece(1, m_maxPiece);
        const size_t n =
            std::min({static_cast<size_t>(piece(m_random)), static_cast<size_t>(count), left});
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        ++m_reads;
        return static_cast<int32_t>(n);
    }

    // Reads that gave bytes so far.
    int32_t Reads() const { return m_reads; }

private:
    std::string m_bytes;
    size_t m_at = 0;
    int32_t m_maxPiece;
    std::mt19937 m_random;
    int32_t m_reads = 0;
};

// Reads a stream to its end (a read of 0) in pieces of up to `piece` bytes.
inline std::string ReadToEnd(NStream& stream, int32_t piece = 4096) {
    std::string out;
    std::string buffer(static_cast<size_t>(piece), '\0');
    for (;;) {
        const int32_t n = stream.Read(buffer.data(), piece);
        if (n <= 0)
            return out;
        out.append(buffer.data(), static_cast<size_t>(n));
    }
}
