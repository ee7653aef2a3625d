// NStream: the library's one byte-stream abstraction.
//
// Memory, files, the console, compressed data and every other byte source or
// sink derive from it. A class overrides the operations it provides; the rest
// throw NException code 1 "Service \"...\" is not implemented.", so callers
// may probe a stream's abilities by catching that. The non-virtual
// operations (line reading, dumps, copying, comparing) work on any stream
// through the virtual ones. A stream is used by one thread at a time.
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/object.h"
#include "nlibrary/core/string.h"

#include <cstdint>

class NStream : public NObject {
public:
    NStream() = default;
    ~NStream() override = default;

    // The wrapped stream of a filter stream.
    virtual NStream* GetSubstream();
    virtual void Write(const void* data, int32_t count);
    // count zero bytes through Write, in pieces of at most 1024.
    virtual void WriteZeros(int32_t count);
    // Returns the number of bytes read; 0 at the end of the data.
    virtual int32_t Read(void* buffer, int32_t count);
    // Reads one line into an 8-bit buffer of size bytes, always terminated when
    // size >= 1 (size 0 or less stores nothing). CR bytes are dropped; LF or 0
    // ends the line. Returns 0 for a whole line, 1 when the buffer filled first
    // (the rest of the line stays unread), 2 at the end of data with nothing read.
    virtual int32_t ReadLine(char* buffer, int32_t size);
    // The text's UTF-8 bytes, without a terminating zero.
    virtual void WriteString(const NString& text);
    // WriteString, then one line feed.
    virtual void WriteLine(const NString& text);
    // Origin 0 start, 1 current, 2 end. The default reads forward to the target
    // and refuses to go back; it stops quietly at the end of the data. Targets
    // beyond the 64-bit range are taken as its end. A seek from the current
    // position needs no position, so it also works on a pipe or a socket.
    virtual void Seek(int64_t offset, int32_t origin);
    virtual int64_t GetPosition();
    virtual void Flush();
    virtual bool IsEnd();
    virtual void Truncate();
    virtual int64_t GetSize();
    virtual bool IsOpen();

    // Throws "Could not read the required data from stream." (code 256).
    [[noreturn]] static void ThrowReadError();
    // Reads until count bytes are in or a read gives nothing (the end of the
    // data): a stream may give fewer bytes than asked at any read. Returns the
    // number read, below count only at the end.
    int32_t ReadFully(void* buffer, int32_t count);
    // ReadFully, and ThrowReadError when the data ends before count bytes.
    void ReadExactly(void* buffer, int32_t count);
    // Throws "Service \"{0}\" is not implemented." (code 1) with the service's words.
    [[noreturn]] static void ThrowNotImplemented(const NString& service);

    // Reads bytes until one is neither 0 nor 13 and stores it widened as a
    // signed value; stores 0 at the end of the data.
    void ReadChar(char16_t& ch);
    // One line, bytes widened as signed values; false only at the end of the
    // data with nothing read (an empty line gives true).
    bool ReadLineText(NString& text);
    // ReadLineText; at the end of the data throws "Could not load a line from stream." (256).
    void ReadLineOrThrow(NString& text);
    // Every remaining byte widened as a signed value; 0 bytes become line
    // feeds, then every character below 32 but tab and line feed is removed.
    NString ReadAllText(bool fromStart);
    // Every remaining byte as two upper-case hexadecimal digits.
    NString ReadAllHex(bool fromStart);
    // Every remaining byte as base64, after "$" when asked: one text whatever
    // the sizes of the stream's reads, padded with "=" only at its end.
    NString ReadAllBase64(bool fromStart, bool withPrefix);
    // Pairs of hexadecimal digits as bytes, one Write each; an odd last digit is
    // ignored. A character that is no hexadecimal digit throws "Invalid character
    // to be converted to a number." (code 0); the bytes before it stay written.
    void WriteHex(const NString& hex);
    // Writes the bytes of ReadAllHex or ReadAllBase64 text. Prefixed: "$" and
    // base64, or else hexadecimal; unprefixed: base64. Base64 decoding stops
    // at the first character outside its alphabet (see Base64Decode).
    void WriteEncodedText(const NString& text, bool prefixed);
    // The stream's bytes as C source: "unsigned char name[size] = {", lines of
    // bytesPerLine values, "};". Stops early when the data ends before the
    // stream's size.
    NString DumpAsCArray(const NString& typePrefix, const NString& name, int32_t bytesPerLine,
                         bool hexadecimal, const NString& indentation);
    // count pseudo-random bytes from a state seeded with the local time; not
    // for key material.
    void WriteRandom(int32_t count);
    // count bytes of one value, in pieces of 256.
    void WriteFill(uint8_t value, int32_t count);
    // Copies the rest of this stream (up to a read of 0) into the destination
    // in pieces of at most 4096.
    void CopyTo(NStream& destination);
    // The same through one 1 MiB buffer.
    void CopyAll(NStream& destination);
    // Copies count bytes, fewer when the data ends first.
    void CopyN(NStream& destination, int32_t count);
    // Compares in blocks of 4096 bytes, each filled as far as the stream goes:
    // 0 when both give the same bytes; else the difference of the byte counts
    // of the first block that differs in length (so only at an end), or -1 / 1
    // at the first differing byte (unsigned).
    int32_t Compare(NStream& other);
    // printf into 8191 bytes at most (longer output is cut), written with one Write.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// a + b, or the 64-bit limit that the sum would pass: seek targets far out
// of range clamp instead of wrapping.
inline int64_t NSaturatingAdd(int64_t a, int64_t b) noexcept {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

// Repeats every write, formatted write and flush to each of its streams in
// order. It does not own them.
class NStreamFanOut {
public:
    void Write(const void* data, int32_t count);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Flush();

    NArray<NStream*, NKeep> streams;
};
