// Text codecs: bytes to NString text and back for one character encoding.
//
// Codecs are stateless library objects that live for the whole process;
// FindCodec hands them out by encoding name and nobody creates or deletes
// one. The "ascii" (8-bit), UTF-8 and UTF-16 codecs and the 28 single-byte
// code pages share this interface. Decoding never fails (see each codec's
// rule for bad input); characters a one-byte codec cannot represent are
// never reported ("ascii" keeps the low byte, the code pages drop them).
// Codecs may be used from several threads; ResetCodecs may not run then.
//
//   NCodec* codec = FindCodec("latin2"_ns);
//   NString text = codec->Decode(bytes, size);
#pragma once

#include "nlibrary/core/hashset.h"
#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/core/string.h"
#include "nlibrary/core/textbuffer.h"

#include <cstdint>
#include <mutex>

class NStream;
class NCodePage;

class NCodec {
public:
    virtual NString GetName() const = 0;
    // Decodes size bytes by the codec's rule.
    virtual NString Decode(const void* data, int32_t size) const = 0;
    // The most bytes Encode can write for a text of length characters.
    virtual int32_t MaxEncodedSize(int32_t length, bool addNul) const = 0;
    // Encodes the text into out (room for MaxEncodedSize); returns the byte count.
    virtual int32_t Encode(const NString& text, bool addNul, uint8_t* out) const = 0;
    // Decode and Encode over shared blocks; Encode's result is a new owned block
    // trimmed to the bytes written.
    NString DecodeBlock(const NSharedBuffer& block) const;
    NSharedBuffer EncodeBlock(const NString& text, bool addNul) const;
    // Reads and checks the encoding's header at a stream's start; nothing for
    // all but UTF-16.
    virtual void ReadHeader(NStream& stream) const;
    // Writes the encoding's header; nothing for all but UTF-16.
    virtual void WriteHeader(NStream& stream) const;
    // Reads one line through a text reader's buffer, refilling it from its
    // stream. CR is skipped; LF or U+0000 ends the line and is not kept.
    // Returns false only when the data ended and the line is empty.
    virtual bool ReadLine(NTextReadBuffer& buffer, NString& line) const = 0;
    // Encodes the text into a text writer's buffer, writing the buffer to its
    // stream whenever it is full; bytes left over stay for the writer to flush.
    virtual void WriteText(NTextBuffer& buffer, const NString& text) const = 0;
    // WriteText, then one line feed.
    virtual void WriteLine(NTextBuffer& buffer, const NString& text) const;

    // Line reading for any codec through Decode: bytes are collected (CR
    // skipped, LF or a 0 byte ends the line) and decoded as one block.
    bool DefaultReadLine(NTextReadBuffer& buffer, NString& line) const;
    // Text writing for any codec through Encode: pending bytes are written to
    // the stream first, then the encoded text straight after them.
    void DefaultWriteText(NTextBuffer& buffer, const NString& text) const;

protected:
    ~NCodec() = default;
};

// The 8-bit codec: bytes widen as signed values (0x80-0xFF become
// U+FF80-U+FFFF, a 0 byte ends a block); Encode folds accents and keeps the
// low byte; WriteText writes U+0000-U+00FF and U+FF80-U+FFFF as their low
// byte without folding and "?" for any other character.
class NAsciiCodec final : public NCodec {
public:
    NString GetName() const override;
    NString Decode(const void* data, int32_t size) const override;
    int32_t MaxEncodedSize(int32_t length, bool addNul) const override;
    int32_t Encode(const NString& text, bool addNul, uint8_t* out) const override;
    bool ReadLine(NTextReadBuffer& buffer, NString& line) const override;
    void WriteText(NTextBuffer& buffer, const NString& text) const override;
};

// UTF-8 without a byte-order mark (one at the start is dropped by the
// decoder). Bad input: see utf8.h.
class NUtf8Codec final : public NCodec {
public:
    NString GetName() const override;
    NString Decode(const void* data, int32_t size) const override;
    int32_t MaxEncodedSize(int32_t length, bool addNul) const override;
    int32_t Encode(const NString& text, bool addNul, uint8_t* out) const override;
    bool ReadLine(NTextReadBuffer& buffer, NString& line) const override;
    void WriteText(NTextBuffer& buffer, const NString& text) const override;
};

// UTF-16 little-endian; streams start with the header FF FE. Decoding stops
// at a 0 unit and ignores an odd last byte.
class NUtf16Codec final : public NCodec {
public:
    NString GetName() const override;
    NString Decode(const void* data, int32_t size) const override;
    int32_t MaxEncodedSize(int32_t length, bool addNul) const override;
    int32_t Encode(const NString& text, bool addNul, uint8_t* out) const override;
    // Throws "Could not read the required data from stream." (256) when the
    // stream has fewer than two bytes, "Invalid UTF8 header." (0) when they are
    // not FF FE.
    void ReadHeader(NStream& stream) const override;
    void WriteHeader(NStream& stream) const override;
    bool ReadLine(NTextReadBuffer& buffer, NString& line) const override;
    void WriteText(NTextBuffer& buffer, const NString& text) const override;
};

// A single-byte code page: undefined bytes decode to U+FFFD, a 0 byte ends a
// block, characters without a byte are dropped.
class NCodePageCodec final : public NCodec {
public:
    NString GetName() const override;
    NString Decode(const void* data, int32_t size) const override;
    int32_t MaxEncodedSize(int32_t length, bool addNul) const override;
    int32_t Encode(const NString& text, bool addNul, uint8_t* out) const override;
    bool ReadLine(NTextReadBuffer& buffer, NString& line) const override;
    void WriteText(NTextBuffer& buffer, const NString& text) const override;

    // The page's record; null until the codec cache is first filled.
    NCodePage* page = nullptr;
};

// The codec of an encoding name: "" gives "ascii"; "utf8"/"utf-8" and
// "utf16"/"utf-16" (any case) the Unicode codecs; any other name one of the
// code pages' alias names, ignoring ASCII case. Throws "No codec found for
// encoding {0}." (code 0) for a name that matches none.
NCodec* FindCodec(const NString& name);

// Returns the registry to its start-up state and empties the code pages'
// reverse maps; the next look-up fills them again.
void ResetCodecs();

// The 28 code-page codec objects, in page order.
struct NCodePageCodecs {
    NCodePageCodec codecs[28];
};

// The codec cache: every alias name of the code pages, filled on the first
// look-up of a code-page name. The lock makes that fill safe across threads.
struct NCodecCache {
    NSortedHashSet<NCodecEntry<NCodec>> set;
    bool filled = false;
    std::mutex lock;
};
