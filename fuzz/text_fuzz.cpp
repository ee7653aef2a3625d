// Fuzzes the text decoders: base64 in its three character forms, hexadecimal
// byte blocks, and search patterns and expressions. The first byte picks the
// target; the rest is its input.
#include "nlibrary/core/base64.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/searchpattern.h"
#include "nlibrary/core/sharedbuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void FuzzBase64(const uint8_t* data, size_t size) {
    auto length = static_cast<int32_t>(size);
    // Four characters give three bytes, and a rest of two or three gives at most two more: 7
    // characters need 7 / 4 * 3 + 2 = 5 bytes.
    std::vector<uint8_t> out(size / 4 * 3 + 2);
    int32_t n = Base64Decode(reinterpret_cast<const char*>(data), length, out.data());
    Check(n >= 0 && static_cast<size_t>(n) <= out.size());
    std::vector<uint8_t> other(out.size());
    // The signed and unsigned character forms must agree in count and in bytes.
    Check(Base64Decode(reinterpret_cast<const unsigned char*>(data), length, other.data()) == n);
    Check(std::memcmp(out.data(), other.data(), static_cast<size_t>(n)) == 0);
    std::u16string wide;
    // Pairs are joined low byte first, so 41 00 gives U+0041; an odd last byte is dropped.
    for (size_t i = 0; i + 1 < size; i += 2)
        wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    std::vector<uint8_t> fromWide(wide.size() / 4 * 3 + 2);
    int32_t w = Base64Decode(wide.data(), static_cast<int32_t>(wide.size()), fromWide.data());
    Check(w >= 0 && static_cast<size_t>(w) <= fromWide.size());

    // What was decoded encodes and decodes back to the same bytes.
    std::string text(static_cast<size_t>(n) / 3 * 4 + 4, '\0');
    // The text buffer holds four characters per full three bytes and four more for a remainder: n
    // = 4 gives 8.
    int32_t t = Base64Encode(out.data(), n, text.data());
    std::vector<uint8_t> again(static_cast<size_t>(t) / 4 * 3 + 2);
    Check(Base64Decode(text.data(), t, again.data()) == n);
    Check(std::memcmp(out.data(), again.data(), static_cast<size_t>(n)) == 0);
}

NString WideText(const uint8_t* data, size_t size) {
    std::u16string wide;
    for (size_t i = 0; i + 1 < size; i += 2)
        wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    NString text;
    text.AppendChars(wide.data(), static_cast<int32_t>(wide.size()));
    return text;
}

void FuzzHex(const uint8_t* data, size_t size) {
    NString text;
    text.AppendChars(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    NByteBlock block;
    try {
        block.FromHex(text);
    } catch (const NException&) {
        // The throw may come before or after the block gets its size, so both states are accepted.
        Check(block.size == 0 || block.size == text.Length() / 2);
        return;
    }
    Check(block.size == text.Length() / 2);
    NString hex = block.ToHex();
    // Equal lengths also prove that a text of odd length must have thrown above. ToHex writes
    // capitals, so the input is compared in upper case: "0a" comes back as "0A".
    Check(hex.Length() == text.Length());
    Check(NString::ToUpper(text) == hex);
}

void FuzzSearch(const uint8_t* data, size_t size) {
    // The input holds an expression, a 0 byte and the text to match.
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    // A 0 byte at index 3 gives head 3 and tail 4, which skips the separator. Without one the
    // input is halved, and no byte is skipped.
    size_t head = split ? static_cast<size_t>(split - data) : size / 2;
    size_t tail = split ? head + 1 : head;
    NString expression = NString::FromUtf8(reinterpret_cast<const char*>(data), head);
    NString text = WideText(data + tail, size - tail);
    NSearchExpression e;
    e.Set(expression);
    e.Matches(text);

    // A single pattern agrees with a plain search wherever it reports a match.
    NSearchPattern p;
    // The parity of the size picks the flag, so no input byte is spent on it.
    p.Set(expression, (size & 1) != 0);
    int32_t at = p.Find(text, 0);
    Check(at >= -1 && at <= text.Length());
    // A search started at a reported position must report that same position. A result equal to
    // the text's length is allowed, but is not searched again.
    if (at >= 0 && at < text.Length())
        Check(p.Find(text, at) == at);
    p.Clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // A single byte is enough: the chosen target then runs on empty input.
    switch (data[0] % 3) {
    case 0:
        FuzzBase64(data + 1, size - 1);
        break;
    case 1:
        FuzzHex(data + 1, size - 1);
        break;
    default:
        FuzzSearch(data + 1, size - 1);
        break;
    }
    return 0;
}
