// NHexTextStream and NBase64TextStream: filter streams that keep bytes as
// text in their inner stream, two hexadecimal digits or base64 characters.
//
// Bytes written go out encoded; reads decode the inner stream's text. Neither
// owns its inner stream, which must outlive it. A base64 writer holds the
// last one or two bytes of an incomplete group of three until the next Write:
// call FinishWrite after the last Write (Flush does not), or they are lost.
//
//   NBase64TextStream text(&memory);
//   text.Write(bytes, 4);
//   text.FinishWrite();   // "AAECAw==" for 0, 1, 2, 3
#pragma once

#include "nlibrary/core/stream.h"

#include <cstdint>

class NHexTextStream : public NStream {
public:
    explicit NHexTextStream(NStream* inner) : m_inner(inner) {}
    NHexTextStream(const NHexTextStream&) = delete;
    NHexTextStream& operator=(const NHexTextStream&) = delete;

    // Two upper-case digits per byte, high nibble first, in writes of at most
    // 256 characters.
    void Write(const void* data, int32_t count) override;
    // Decodes pairs of digits, either case. A character that is no hexadecimal
    // digit throws "Invalid character to be converted to a number." (code 0);
    // an odd last digit at the end of the text is dropped. Returns fewer bytes
    // than asked when the inner stream gives fewer characters.
    int32_t Read(void* buffer, int32_t count) override;
    // The inner stream seeks to twice the offset, with the same origin.
    void Seek(int64_t offset, int32_t origin) override;
    // Half the inner stream's position and size.
    int64_t GetPosition() override;
    int64_t GetSize() override;
    void Flush() override;
    bool IsEnd() override;
    bool IsOpen() override { return m_inner != nullptr; }

private:
    // Throws "Text stream is not initialized." (code 258) without an inner stream.
    NStream& Inner();

    NStream* m_inner;
};

class NBase64TextStream : public NStream {
public:
    explicit NBase64TextStream(NStream* inner) : m_inner(inner) {}
    NBase64TextStream(const NBase64TextStream&) = delete;
    NBase64TextStream& operator=(const NBase64TextStream&) = delete;

    // Four characters for every three bytes, standard alphabet, no line
    // breaks; one or two bytes of an incomplete group stay held.
    void Write(const void* data, int32_t count) override;
    // Writes the held bytes as one group filled with "=".
    void FinishWrite();
    // Decodes the inner stream's base64 text as Base64Decode decodes one
    // block, whatever the sizes of the inner stream's reads: line feeds are
    // skipped; "=" ends the text, and so does the inner stream's end, where
    // a group of 2 or 3 characters gives its 1 or 2 bytes; any other
    // character (CR, a blank) ends the text at the last whole group. After
    // the end every read gives 0.
    int32_t Read(void* buffer, int32_t count) override;
    // Not implemented: base64 text cannot be entered in the middle.
    void Seek(int64_t offset, int32_t origin) override;
    // Bytes written or read so far.
    int64_t GetPosition() override;
    // The bytes the inner stream's whole text could hold: (size + 3) / 4 x 3.
    int64_t GetSize() override;
    void Flush() override;
    // No decoded byte is waiting and the text has ended, or the inner stream
    // is at its end with no group left that still gives bytes.
    bool IsEnd() override;
    bool IsOpen() override { return m_inner != nullptr; }

private:
    // As NHexTextStream::Inner.
    NStream& Inner();
    // Ends the text; the letters of an incomplete group give their bytes when kept.
    void EndText(bool keepPartialGroup);

    NStream* m_inner;
    int64_t m_position = 0;
    uint8_t m_writeHeld[3] = {};
    int32_t m_writeCount = 0;
    // Decoded bytes not yet returned.
    uint8_t m_readHeld[3] = {};
    int32_t m_readCount = 0;
    // Text read from the inner stream and not decoded yet.
    char m_text[256] = {};
    int32_t m_textIndex = 0;
    int32_t m_textCount = 0;
    // Letters of the group being read.
    char m_group[4] = {};
    int32_t m_groupCount = 0;
    // The text has ended ("=", a stopping character or the inner stream's end).
    bool m_ended = false;
};
