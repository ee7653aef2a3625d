/*
 * Wraps zlib and libbz2 as two filter streams of the same shape. Open sets up the library state,
 * Write and Finish push compressed output through m_output to the inner stream, and Read refills
 * m_input from the inner stream and unpacks straight into the caller's buffer. A held m_state
 * means work in progress: Write and Read refuse without it, and Close refuses while a compressor
 * still has it. Finish frees the state but keeps m_inner, which Close then clears.
 */
#include "nlibrary/streams/compressedstream.h"

#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/translation.h"

#include <algorithm>
#include <bzlib.h>
#include <cstring>
#include <zlib.h>

// libbz2's record has no tag to declare it by in the header.
struct NBzip2State {
    bz_stream stream;
};

namespace {
// Quality runs from 1 to 100; anything outside counts as the nearer end.
int32_t ClampQuality(int32_t quality) {
    // Callers compute (quality - 1) / 10 from this, so the range 1 to 100 is what keeps the result
    // within 0 to 9.
    return std::clamp(quality, 1, 100);
}

[[noreturn]] void ThrowInvalidContent(uint32_t code) {
    throw NException(tr("Source compressed stream has invalid content."_ns), code);
}
} // namespace

// --- zlib -------------------------------------------------------------------------------------

NZlibStream::NZlibStream(NStream* inner, bool compressing, int32_t quality) {
    Open(inner, compressing, quality);
}

NZlibStream::~NZlibStream() {
    // The state must go before Close, which would throw on it. An exception leaving a destructor
    // ends the program, hence also the catch below.
    if (m_compressing && m_state) {
        DebugOutputException("ZLIB stream has not been terminated."_ns);
        FreeState();
    }
    try {
        Close();
    } catch (const NException& e) {
        DebugOutputException(e.message);
    }
}

void NZlibStream::FreeState() noexcept {
    if (!m_state)
        return;
    // The end call must match the init call that filled the state, so m_compressing may not change
    // while a state is held; Open closes before it sets the flag. reset alone would free the
    // record but not the memory the library hangs on it.
    if (m_compressing)
        deflateEnd(m_state.get());
    else
        inflateEnd(m_state.get());
    m_state.reset();
}

void NZlibStream::Open(NStream* inner, bool compressing, int32_t quality) {
    // Comes before any member changes, so a refused Close leaves the unfinished stream usable.
    // From the constructor it does nothing, as m_inner is still null.
    Close();
    m_compressing = compressing;
    m_inner = inner;
    m_total = 0;
    m_ended = false;
    // Without an inner stream there is no state: Write and Read throw, and Finish and Close return
    // at once.
    if (!inner)
        return;
    m_state.reset(new z_stream_s);
    // Null allocator fields make zlib use its own allocation, and inflateInit_ also looks at the
    // input fields.
    std::memset(m_state.get(), 0, sizeof(z_stream_s));
    if (compressing) {
        // Quality 1 to 10 gives level 0 (stored), 50 gives 4 and 100 gives 9.
        int level = (ClampQuality(quality) - 1) / 10;
        if (deflateInit_(m_state.get(), level, ZLIB_VERSION, sizeof(z_stream)) != Z_OK) {
            // A failed init leaves nothing for deflateEnd to free, so the record is simply
            // dropped.
            m_state.reset();
            throw NException(tr("Could not initialize deflating."_ns), 257);
        }
    } else if (inflateInit_(m_state.get(), ZLIB_VERSION, sizeof(z_stream)) != Z_OK) {
        m_state.reset();
        throw NException(tr("Could not initialize inflating."_ns), 257);
    }
}

void NZlibStream::Close() {
    if (!m_inner)
        return;
    if (m_compressing) {
        // Thrown before m_inner is cleared, so the caller can still call Finish and then Close.
        if (m_state)
            throw NException("ZLIB stream has not been terminated."_ns, 256);
    } else {
        FreeState();
    }
    m_inner = nullptr;
}

void NZlibStream::Finish() {
    if (!m_compressing || !m_state)
        return;
    z_stream* z = m_state.get();
    z->next_in = nullptr;
    z->avail_in = 0;
    do {
        z->next_out = m_output;
        z->avail_out = sizeof m_output;
        deflate(z, Z_FINISH);
        int32_t produced = static_cast<int32_t>(sizeof m_output - z->avail_out);
        if (produced > 0)
            m_inner->Write(m_output, produced);
    } while (z->avail_out == 0);
    FreeState();
}

void NZlibStream::Write(const void* data, int32_t count) {
    if (!m_compressing || !m_state)
        ThrowNotImplemented("write to stream"_ns);
    if (count <= 0)
        return;
    z_stream* z = m_state.get();
    // zlib's input pointer is not const by default, but deflate only reads through it.
    z->next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z->avail_in = static_cast<uInt>(count);
    // Ending with output room left also means that all input was taken, so data need not outlive
    // the call. Small writes may put out nothing yet, since zlib gathers input first.
    do {
        z->next_out = m_output;
        z->avail_out = sizeof m_output;
        deflate(z, Z_NO_FLUSH);
        int32_t produced = static_cast<int32_t>(sizeof m_output - z->avail_out);
        if (produced > 0)
            m_inner->Write(m_output, produced);
    } while (z->avail_out == 0);
    m_total += count;
}

int32_t NZlibStream::Read(void* buffer, int32_t count) {
    if (m_compressing || !m_state)
        ThrowNotImplemented("read from stream"_ns);
    if (count <= 0 || m_ended)
        return 0;
    z_stream* z = m_state.get();
    z->next_out = static_cast<Bytef*>(buffer);
    z->avail_out = static_cast<uInt>(count);
    do {
        if (z->avail_in == 0) {
            // Takes up to 4096 bytes ahead, so the inner stream can end up past the end of the
            // compressed data. What is not used yet stays in m_input for the next Read.
            int32_t n = m_inner->Read(m_input, sizeof m_input);
            if (n <= 0)
                ThrowInvalidContent(0); // the data ended before its end marker
            z->next_in = m_input;
            z->avail_in = static_cast<uInt>(n);
        }
        int r = inflate(z, Z_SYNC_FLUSH);
        if (r == Z_STREAM_END) {
            m_ended = true;
            // A short count is right only here: asked for 5000 with 1200 still free, it returns
            // 3800.
            int32_t produced = count - static_cast<int32_t>(z->avail_out);
            m_total += produced;
            return produced;
        }
        // Z_BUF_ERROR is left out on purpose of the loop: it only means no progress was possible,
        // and the next round brings more input. Z_NEED_DICT counts as invalid because no preset
        // dictionary is ever supplied.
        if (r == Z_DATA_ERROR || r == Z_MEM_ERROR || r == Z_NEED_DICT || r == Z_STREAM_ERROR)
            ThrowInvalidContent(256);
    } while (z->avail_out > 0);
    m_total += count;
    return count;
}

void NZlibStream::Flush() {
    // Passes on only what has reached the inner stream; bytes still held by the compressor come
    // out with later writes or Finish.
    if (m_inner)
        m_inner->Flush();
}

bool NZlibStream::IsEnd() {
    if (m_compressing)
        return m_inner ? m_inner->IsEnd() : true;
    // Can still be false after the last plain byte, until a further Read meets the end marker and
    // returns 0.
    return m_ended;
}

// --- bzip2 ------------------------------------------------------------------------------------

NBzip2Stream::NBzip2Stream(NStream* inner, bool compressing, int32_t quality) {
    Open(inner, compressing, quality);
}

NBzip2Stream::~NBzip2Stream() {
    if (m_compressing && m_state) {
        DebugOutputException("BZIP2 stream has not been terminated."_ns);
        FreeState();
    }
    try {
        Close();
    } catch (const NException& e) {
        DebugOutputException(e.message);
    }
}

void NBzip2Stream::FreeState() noexcept {
    if (!m_state)
        return;
    if (m_compressing)
        BZ2_bzCompressEnd(&m_state->stream);
    else
        BZ2_bzDecompressEnd(&m_state->stream);
    m_state.reset();
}

void NBzip2Stream::Open(NStream* inner, bool compressing, int32_t quality) {
    Close();
    m_compressing = compressing;
    m_inner = inner;
    m_total = 0;
    m_ended = false;
    if (!inner)
        return;
    m_state.reset(new NBzip2State);
    std::memset(&m_state->stream, 0, sizeof(bz_stream));
    if (compressing) {
        // libbz2 has no block size 0, so qualities 1 to 20 all give 1; 25 gives 2 and 100 gives 9.
        int blockSize = std::max((ClampQuality(quality) - 1) / 10, 1);
        // Verbosity 0 keeps the library silent; 30 is its default work factor.
        if (BZ2_bzCompressInit(&m_state->stream, blockSize, 0, 30) != BZ_OK) {
            m_state.reset();
            throw NException(tr("Could not initialize deflating."_ns), 257);
        }
    } else if (BZ2_bzDecompressInit(&m_state->stream, 0, 0) != BZ_OK) {
        m_state.reset();
        throw NException(tr("Could not initialize inflating."_ns), 257);
    }
}

void NBzip2Stream::Close() {
    if (!m_inner)
        return;
    if (m_compressing) {
        if (m_state)
            throw NException("BZIP2 stream has not been terminated."_ns, 256);
    } else {
        FreeState();
    }
    m_inner = nullptr;
}

void NBzip2Stream::Finish() {
    if (!m_compressing || !m_state)
        return;
    bz_stream* z = &m_state->stream;
    z->next_in = nullptr;
    z->avail_in = 0;
    for (;;) {
        z->next_out = reinterpret_cast<char*>(m_output);
        z->avail_out = sizeof m_output;
        int r = BZ2_bzCompress(z, BZ_FINISH);
        if (r < 0) {
            // Freed before the throw, so that Close works afterwards instead of asking for a
            // Finish that cannot succeed.
            FreeState();
            throw NException("Data could not be compressed."_ns, 0);
        }
        int32_t produced = static_cast<int32_t>(sizeof m_output - z->avail_out);
        if (produced > 0)
            m_inner->Write(m_output, produced);
        // BZ_STREAM_END must stop the loop even when the buffer is exactly full: libbz2 answers
        // another call after the end with a sequence error.
        if (r == BZ_STREAM_END || z->avail_out > 0)
            break;
    }
    FreeState();
}

void NBzip2Stream::Write(const void* data, int32_t count) {
    if (!m_compressing || !m_state)
        ThrowNotImplemented("write to stream"_ns);
    if (count <= 0)
        return;
    bz_stream* z = &m_state->stream;
    z->next_in = static_cast<char*>(const_cast<void*>(data));
    z->avail_in = static_cast<unsigned>(count);
    // Runs on the input left, unlike the zlib loop: BZ_RUN with nothing to take in is an error in
    // libbz2. Output still waiting inside the library comes out with the next call.
    while (z->avail_in > 0) {
        z->next_out = reinterpret_cast<char*>(m_output);
        z->avail_out = sizeof m_output;
        if (BZ2_bzCompress(z, BZ_RUN) < 0)
            throw NException("Data could not be compressed."_ns, 256);
        int32_t produced = static_cast<int32_t>(sizeof m_output - z->avail_out);
        if (produced > 0)
            m_inner->Write(m_output, produced);
    }
    m_total += count;
}

int32_t NBzip2Stream::Read(void* buffer, int32_t count) {
    if (m_compressing || !m_state)
        ThrowNotImplemented("read from stream"_ns);
    if (count <= 0 || m_ended)
        return 0;
    bz_stream* z = &m_state->stream;
    z->next_out = static_cast<char*>(buffer);
    z->avail_out = static_cast<unsigned>(count);
    do {
        if (z->avail_in == 0) {
            int32_t n = m_inner->Read(m_input, sizeof m_input);
            if (n <= 0)
                ThrowInvalidContent(0);
            z->next_in = reinterpret_cast<char*>(m_input);
            z->avail_in = static_cast<unsigned>(n);
        }
        int r = BZ2_bzDecompress(z);
        if (r == BZ_STREAM_END) {
            m_ended = true;
            int32_t produced = count - static_cast<int32_t>(z->avail_out);
            m_total += produced;
            return produced;
        }
        // BZ_OK stands both for input used up and for output full; the loop condition and the
        // refill above tell them apart.
        if (r < 0)
            ThrowInvalidContent(256);
    } while (z->avail_out > 0);
    m_total += count;
    return count;
}

void NBzip2Stream::Flush() {
    if (m_inner)
        m_inner->Flush();
}
