/*
 * Joins text readers and writers to a stream through a codec and one byte buffer. Open finds the
 * codec, has it handle the header and sizes the buffer before it stores the new stream; reading
 * and writing then check that both are set and leave the work to the codec. The writer's Flush
 * also closes it: waiting bytes go out, and a later Write throws until the next Open. Neither
 * class deletes its stream, so a writer's stream must live until the bytes are flushed, at the
 * latest by the destructor.
 */
#include "nlibrary/streams/textstream.h"

#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/stream.h"
#include "nlibrary/core/translation.h"

#include <cstdlib>

namespace {
void ResizeBuffer(NTextBuffer& buffer, int32_t size) {
    if (buffer.capacity == size && buffer.data)
        return;
    if (buffer.flags & 1) {
        buffer.data = nullptr; // not ours to free: take a fresh block
        buffer.flags = 0;
    }
    // With a null pointer this allocates a new block. On failure the old block stays valid, so the
    // result is checked before buffer.data is replaced.
    void* block = std::realloc(buffer.data, static_cast<size_t>(size));
    if (!block)
        NThrowOutOfMemory();
    buffer.data = static_cast<uint8_t*>(block);
    buffer.capacity = size;
}

void FreeBuffer(NTextBuffer& buffer) {
    if (!(buffer.flags & 1))
        std::free(buffer.data);
    buffer.data = nullptr;
    buffer.capacity = 0;
}
} // namespace

// --- NTextReader ------------------------------------------------------------------------------

NTextReader::NTextReader(NStream* stream, const NString& codecName, int32_t bufferSize) {
    Open(stream, codecName, bufferSize);
}

NTextReader::~NTextReader() {
    Close();
    FreeBuffer(m_buffer);
}

void NTextReader::Open(NStream* stream, const NString& codecName, int32_t bufferSize) {
    // If reading the header throws, the reader stays closed, because the new codec and stream are
    // stored only at the end.
    Close();
    NCodec* codec = FindCodec(codecName);
    if (stream)
        codec->ReadHeader(*stream);
    // Zero and negative sizes become 2 as well, so none reaches the unsigned cast in ResizeBuffer.
    ResizeBuffer(m_buffer, bufferSize < 2 ? 2 : bufferSize);
    m_codec = codec;
    m_stream = stream;
    m_buffer.stream = stream;
    // Bytes left from the previous stream are dropped; otherwise they would be read as the new
    // stream's text.
    m_buffer.count = 0;
    m_buffer.index = 0;
}

bool NTextReader::ReadLine(NString& line) {
    if (!m_codec || !m_stream)
        throw NException(tr("Text reader is not open."_ns), 258);
    return m_codec->ReadLine(m_buffer, line);
}

void NTextReader::Close() {
    m_stream = nullptr;
    m_buffer.stream = nullptr;
    m_codec = nullptr;
}

// --- NTextWriter ------------------------------------------------------------------------------

NTextWriter::NTextWriter(NStream* stream, const NString& codecName) {
    Open(stream, codecName);
}

NTextWriter::~NTextWriter() {
    // An exception leaving a destructor would end the program, so a failed write is only reported
    // and the buffer is still freed.
    try {
        Flush();
    } catch (const NException& e) {
        DebugOutputException(e.message);
    }
    FreeBuffer(m_buffer);
}

void NTextWriter::Open(NStream* stream, const NString& codecName) {
    NCodec* codec = FindCodec(codecName);
    // Bytes still waiting belong to the previous stream: deliver them, not drop them.
    if (m_buffer.count > 0 && m_buffer.stream) {
        int32_t count = m_buffer.count;
        // Cleared before the write, so that after an exception the destructor does not send the
        // same bytes again.
        m_buffer.count = 0;
        m_buffer.stream->Write(m_buffer.data, count);
    }
    if (stream)
        codec->WriteHeader(*stream);
    ResizeBuffer(m_buffer, kBufferSize);
    m_codec = codec;
    m_stream = stream;
    m_buffer.stream = stream;
    m_buffer.count = 0;
}

void NTextWriter::Write(const NString& text) {
    if (!m_codec || !m_stream)
        throw NException(tr("Text writer is not open."_ns), 258);
    m_codec->WriteText(m_buffer, text);
}

void NTextWriter::WriteLine(const NString& text) {
    if (!m_codec || !m_stream)
        throw NException(tr("Text writer is not open."_ns), 258);
    m_codec->WriteLine(m_buffer, text);
}

void NTextWriter::Flush() {
    if (m_buffer.count > 0 && m_buffer.stream) {
        int32_t count = m_buffer.count;
        m_buffer.count = 0; // lost when the write throws, as a failed flush loses them
        m_buffer.stream->Write(m_buffer.data, count);
    }
    m_buffer.count = 0;
    m_stream = nullptr;
    m_buffer.stream = nullptr;
    m_codec = nullptr;
}
