/*
 * Packs bytes into base64 text in groups of 24 bits and unpacks them again. The encoder's loop
 * takes whole groups of 3 bytes and leaves the last 1 or 2 to the tail encoder, which can also be
 * called by itself. The public decoders share one template, which looks up each character in a
 * table built at compile time from the encoder's own alphabet, so the two directions cannot drift
 * apart. No state is kept between calls.
 */
#include "nlibrary/core/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character classes of the decoder: values 0-63, or one of these.
constexpr uint8_t kSkip = 64;
constexpr uint8_t kEnd = 65;
constexpr uint8_t kStop = 66;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
    std::array<uint8_t, 256> table{};
    for (auto& entry : table)
        entry = kStop;
    for (uint8_t i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(kAlphabet[i])] = i;
    table['\n'] = kSkip;
    table['='] = kEnd;
    return table;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

template <typename Char> int32_t Decode(const Char* text, int32_t length, uint8_t* out) {
    int32_t written = 0;
    uint32_t group = 0;
    int pending = 0;
    for (int32_t i = 0; i < length; ++i) {
        uint32_t code = static_cast<uint32_t>(text[i]);
        if constexpr (sizeof(Char) == 1)
            code &= 0xFF;
        // The range check comes before the lookup because a 16-bit character can lie far beyond
        // the 256 entries of the table.
        uint8_t value = code < 0x80 ? kDecode[code] : kStop;
        if (value == kSkip)
            continue;
        if (value == kStop)
            return written; // the partial group is dropped
        if (value == kEnd)
            break;
        group = (group << 6) | value;
        if (++pending == 4) {
            out[written++] = static_cast<uint8_t>(group >> 16);
            out[written++] = static_cast<uint8_t>(group >> 8);
            out[written++] = static_cast<uint8_t>(group);
            group = 0;
            pending = 0;
        }
    }
    if (pending == 2) {
        // Two characters hold 12 bits, of which the low 4 are padding: "Zg" gives 25 and 32, group
        // 1632, and 1632 >> 4 is 102, "f".
        out[written++] = static_cast<uint8_t>(group >> 4);
    } else if (pending == 3) {
        // Three characters hold 18 bits, the low 2 of them padding.
        out[written++] = static_cast<uint8_t>(group >> 10);
        out[written++] = static_cast<uint8_t>(group >> 2);
    }
    return written;
}

} // namespace

int32_t Base64Encode(const uint8_t* bytes, int32_t count, char* out) {
    int32_t written = 0;
    int32_t i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t group = (static_cast<uint32_t>(bytes[i]) << 16) |
                         (static_cast<uint32_t>(bytes[i + 1]) << 8) | bytes[i + 2];
        // No mask is needed here: the group has 24 bits, so 6 remain after the shift.
        out[written++] = kAlphabet[group >> 18];
        out[written++] = kAlphabet[(group >> 12) & 63];
        out[written++] = kAlphabet[(group >> 6) & 63];
        out[written++] = kAlphabet[group & 63];
    }
    if (i < count)
        written += Base64EncodeTail(bytes + i, count - i, out + written);
    return written;
}

int32_t Base64EncodeTail(const uint8_t* bytes, int32_t count, char* out) {
    if (count != 1 && count != 2)
        return 0;
    uint32_t group = static_cast<uint32_t>(bytes[0]) << 16;
    if (count == 2)
        group |= static_cast<uint32_t>(bytes[1]) << 8;
    out[0] = kAlphabet[group >> 18];
    out[1] = kAlphabet[(group >> 12) & 63];
    out[2] = count == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out[3] = '=';
    return 4;
}

int32_t Base64Decode(const char* text, int32_t length, uint8_t* out) {
    return Decode(text, length, out);
}
int32_t Base64Decode(const unsigned char* text, int32_t length, uint8_t* out) {
    return Decode(text, length, out);
}
int32_t Base64Decode(const char16_t* text, int32_t length, uint8_t* out) {
    return Decode(text, length, out);
}
