// NZlibStream and NBzip2Stream: compressing and decompressing filter streams.
//
// A compressing stream takes plain bytes through Write and writes the zlib
// (or bzip2) form to its inner stream; Finish writes the end of the data and
// must come before Close: closing an unfinished compressing stream throws and
// leaves it as it was. A decompressing stream reads the compressed form from
// the inner stream and returns the plain bytes through Read, and 0 bytes once
// the compressed data has ended. Neither owns its inner stream, which must
// outlive it. Quality runs from 1 to 100; a value outside counts as the nearer end.
//
//   NZlibStream zip(&file, true, 100);
//   zip.Write(data, size);
//   zip.Finish();
//   zip.Close();
#pragma once

#include "nlibrary/core/stream.h"

#include <memory>

struct z_stream_s;
struct NBzip2State;

class NZlibStream : public NStream {
public:
    NZlibStream(NStream* inner, bool compressing, int32_t quality);
    // Closes; an unfinished compressing stream frees its state without
    // writing the end of the data (the output stays incomplete) and reports
    // that to the debugger sink.
    ~NZlibStream() override;
    NZlibStream(const NZlibStream&) = delete;
    NZlibStream& operator=(const NZlibStream&) = delete;

    // Closes first, then starts compressing at level clamp((quality - 1) / 10,
    // 0, 9) or decompressing. Failure throws code 257.
    void Open(NStream* inner, bool compressing, int32_t quality);
    // Compressing: throws "ZLIB stream has not been terminated." (code 256)
    // before Finish and keeps everything.
    virtual void Close();
    // Writes the end of the compressed data and frees the state.
    virtual void Finish();

    void Write(const void* data, int32_t count) override;
    // Corrupt data throws "Source compressed stream has invalid content." code
    // 256; data that ends before its end marker the same text with code 0.
    int32_t Read(void* buffer, int32_t count) override;
    // Plain bytes passed through so far.
    int64_t GetPosition() override { return m_total; }
    void Flush() override;
    // Decompressing: the end of the compressed data was reached and every
    // plain byte handed out. Compressing: the inner stream's end test.
    bool IsEnd() override;
    NStream* GetSubstream() override { return m_inner; }

private:
    void FreeState() noexcept;

    bool m_compressing = false;
    NStream* m_inner = nullptr;
    std::unique_ptr<z_stream_s> m_state;
    bool m_ended = false;
    unsigned char m_input[4096];
    unsigned char m_output[4096];
    int64_t m_total = 0;
};

class NBzip2Stream : public NStream {
public:
    NBzip2Stream(NStream* inner, bool compressing, int32_t quality);
    // As NZlibStream's destructor.
    ~NBzip2Stream() override;
    NBzip2Stream(const NBzip2Stream&) = delete;
    NBzip2Stream& operator=(const NBzip2Stream&) = delete;

    // Closes first, then starts compressing with block size clamp((quality -
    // 1) / 10, 1, 9) x 100 kB or decompressing. Failure throws code 257.
    void Open(NStream* inner, bool compressing, int32_t quality);
    // Compressing: throws "BZIP2 stream has not been terminated." (code 256)
    // before Finish and keeps everything.
    virtual void Close();
    // Writes the end of the compressed data and frees the state.
    virtual void Finish();

    // A compression failure throws "Data could not be compressed." (code 256).
    void Write(const void* data, int32_t count) override;
    // As NZlibStream::Read.
    int32_t Read(void* buffer, int32_t count) override;
    int64_t GetPosition() override { return m_total; }
    void Flush() override;
    // The end of the compressed data was reached.
    bool IsEnd() override { return m_ended; }
    NStream* GetSubstream() override { return m_inner; }

private:
    void FreeState() noexcept;

    bool m_compressing = false;
    NStream* m_inner = nullptr;
    std::unique_ptr<NBzip2State> m_state;
    unsigned char m_input[4096];
    unsigned char m_output[16384];
    int64_t m_total = 0;
    bool m_ended = false;
};
