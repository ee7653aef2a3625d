// NTextReader and NTextWriter: lines of text from a byte stream and texts
// into one, through a codec found by name.
//
// Neither owns its stream, which must outlive it. The writer gathers 1024
// bytes of encoded text and writes them when its buffer fills, at Flush or at
// destruction; Flush also closes the writer (it forgets stream and codec), so
// flush it before the stream is closed or measured. A closed reader or
// writer throws code 258 when used.
#pragma once

#include "nlibrary/core/codec.h"
#include "nlibrary/core/textbuffer.h"

class NStream;

class NTextReader {
public:
    NTextReader() = default;
    NTextReader(NStream* stream, const NString& codecName, int32_t bufferSize);
    ~NTextReader();
    NTextReader(const NTextReader&) = delete;
    NTextReader& operator=(const NTextReader&) = delete;

    // Finds the codec (an unknown name throws and leaves the reader closed),
    // reads its header from the stream (UTF-16: FF FE), then sizes the buffer.
    // Sizes below 2 are taken as 2, the least a UTF-16 character needs.
    void Open(NStream* stream, const NString& codecName, int32_t bufferSize);
    // One line without its line end; false at the end of the data.
    bool ReadLine(NString& line);
    // Forgets stream and codec; the buffer stays for a later Open.
    void Close();
    NCodec* GetCodec() const { return m_codec; }
    // Decodes the bytes not read yet, and all that follow, with another codec
    // (an XML declaration naming its encoding). Reads no header.
    void SetCodec(NCodec* codec) { m_codec = codec; }

private:
    NStream* m_stream = nullptr;
    NTextReadBuffer m_buffer;
    NCodec* m_codec = nullptr;
};

class NTextWriter {
public:
    static constexpr int32_t kBufferSize = 1024;

    NTextWriter() = default;
    NTextWriter(NStream* stream, const NString& codecName);
    // Flushes; a failing write is reported to the debugger sink, not thrown.
    ~NTextWriter();
    NTextWriter(const NTextWriter&) = delete;
    NTextWriter& operator=(const NTextWriter&) = delete;

    // Finds the codec (an unknown name throws and leaves the writer closed) and
    // writes its header to the stream (UTF-16: FF FE).
    void Open(NStream* stream, const NString& codecName);
    void Write(const NString& text);
    // The text and one line feed.
    void WriteLine(const NString& text);
    // Writes the waiting bytes, then forgets stream and codec.
    void Flush();
    NCodec* GetCodec() const { return m_codec; }

private:
    NStream* m_stream = nullptr;
    NTextBuffer m_buffer;
    NCodec* m_codec = nullptr;
};
