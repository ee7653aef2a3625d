// NString's byte blocks and stream forms.
#include "nlibrary/core/codec.h"
#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/core/stream.h"
#include "nlibrary/core/string.h"

#include <cstring>

namespace {
// A block that points at outside memory without owning it.
NSharedBuffer WrapBytes(const void* data, int32_t size) {
    NSharedBuffer result;
    result.GetWritableBlock().Attach(data, size);
    return result;
}

// Writes a two-byte count, low byte first, then that many bytes. The count cannot exceed 65535, so
// a longer form is cut there, even inside a multi-byte character; an empty form is just two zero
// bytes.
void WriteForm(NStream& stream, const NSharedBuffer& form) {
    int32_t n = form.GetSize() > 65535 ? 65535 : form.GetSize();
    uint8_t count[2] = {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
    stream.Write(count, 2);
    if (n > 0)
        stream.Write(form.GetData(), n);
}

int32_t ReadCount(NStream& stream) {
    uint8_t count[2];
    stream.ReadExactly(count, 2);
    return count[0] | (count[1] << 8);
}

// Reads what WriteForm wrote: the bytes 02 00 C3 A9 give a count of 2 and a block holding C3 A9.
NSharedBuffer ReadForm(NStream& stream) {
    int32_t n = ReadCount(stream);
    NSharedBuffer form;
    if (n == 0)
        return form;
    NByteBlock& block = form.GetWritableBlock();
    block.Resize(n);
    stream.ReadExactly(block.data, n);
    return form;
}
} // namespace

// A literal's block borrows its bytes, and with addNul also counts the byte after them, so the
// characters must outlive the block. Other texts are narrowed by CopyTo into the block's own
// storage.
NSharedBuffer NString::ToCharBlock(bool addNul) const {
    if (IsLiteral())
        return WrapBytes(m_literal, m_length + (addNul ? 1 : 0));
    NSharedBuffer result;
    NByteBlock& block = result.GetWritableBlock();
    block.Resize(m_length + (addNul ? 1 : 0));
    if (block.size > 0)
        CopyTo(reinterpret_cast<char*>(block.data), addNul);
    return result;
}

NSharedBuffer NString::ToUtf8Block(bool addNul) const {
    if (IsLiteral())
        return WrapBytes(m_literal, m_length + (addNul ? 1 : 0));
    return FindCodec("utf8"_ns)->EncodeBlock(*this, addNul);
}

// The reverse of ToUtf8Block: wide text is borrowed and a literal is encoded. Sizes are in bytes,
// so "abc" with its zero gives 2 * (3 + 1) = 8. Do not change or destroy the text while a borrowed
// block is in use.
NSharedBuffer NString::ToUtf16Block(bool addNul) const {
    if (!IsLiteral())
        return WrapBytes(m_wide, 2 * (m_length + (addNul ? 1 : 0)));
    return FindCodec("utf16"_ns)->EncodeBlock(*this, addNul);
}

void NString::FromCharBlock(const NSharedBuffer& block) {
    *this = FindCodec(NString())->DecodeBlock(block);
}

void NString::FromUtf8Block(const NSharedBuffer& block) {
    *this = FindCodec("utf8"_ns)->DecodeBlock(block);
}

void NString::FromUtf16Block(const NSharedBuffer& block) {
    *this = FindCodec("utf16"_ns)->DecodeBlock(block);
}

NString NString::FromUtf16Block(const void* data, int32_t size) {
    return FindCodec("utf16"_ns)->Decode(data, size);
}

void NString::WriteTo(NStream& stream) const {
    WriteForm(stream, ToUtf8Block(false));
}

// ReadForm finishes before the text is assigned, so a stream that ends early throws and leaves the
// old text as it was.
void NString::ReadFrom(NStream& stream) {
    FromUtf8Block(ReadForm(stream));
}

void NString::WriteUtf16To(NStream& stream) const {
    // Little-endian whatever the machine: through the codec, not the raw characters.
    WriteForm(stream, FindCodec("utf16"_ns)->EncodeBlock(*this, false));
}

void NString::ReadUtf16From(NStream& stream) {
    FromUtf16Block(ReadForm(stream));
}

void NString::WriteCharsTo(NStream& stream) const {
    WriteForm(stream, ToCharBlock(false));
}

void NString::ReadCharsFrom(NStream& stream) {
    FromCharBlock(ReadForm(stream));
}

// Moves past one form by its count alone, without decoding, so it serves the UTF-8, UTF-16 and
// char forms alike.
void NString::Skip(NStream& stream) {
    int32_t n = ReadCount(stream);
    stream.Seek(n, 1);
}
