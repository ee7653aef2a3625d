/*
 * Converts path text to the system's bytes and back, so that bytes without a NUL survive the round
 * trip unchanged. Decoding tries ValidSequence at each position and turns a byte it rejects into a
 * lone low surrogate; encoding maps that surrogate back to its byte and sends other characters
 * through AppendUtf8. Both directions must agree on kEscapeBase. Refused paths end in Refuse,
 * which throws, so the caller gets no partial result.
 */
#include "nlibrary/platform/pathtext.h"

#include "nlibrary/core/exception.h"

#include <cstdint>

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // + the byte (0x80-0xFF)

// Expects a code point up to 0x10FFFF that is no surrogate and checks neither; the caller has
// sorted those out. U+20AC takes the third branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The path as it can be shown in a message: U+0000 written as "\0".
NString Shown(const NString& path) {
    NString shown;
    for (int32_t i = 0; i < path.Length(); ++i) {
        if (path[i] == 0)
            shown.Append("\\0");
        else
            shown.Append(path.Mid(i, 1));
    }
    return shown;
}

// The platform layer uses only the vocabulary types of core, so the message
// is joined here rather than formatted and translated.
[[noreturn]] void Refuse(const NString& path) {
    NString message = "The path \""_ns;
    message.Append(Shown(path));
    message.Append("\" holds a character that no file name can hold.");
    throw NException(message, 2);
}

// The length of the valid UTF-8 sequence at p (1 to 4), or 0 when the bytes
// there are not one: overlong forms, surrogates and values past U+10FFFF are
// not valid.
size_t ValidSequence(const unsigned char* p, size_t left, uint32_t& value) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        value = b;
        return 1;
    }
    size_t n;
    uint32_t min;
    // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so none of
    // them counts as a first byte.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        min = 0x80;
        value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        min = 0x800;
        value = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        min = 0x10000;
        value = b & 0x07;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    // The bytes E0 80 AF give 0x2F, below min, so they are overlong. ED B2 80 gives 0xDC80;
    // accepted, it would look like the escape of the single byte 80 and encode back to the wrong
    // bytes.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

void NPlatformRefuseNul(const NString& path) {
    if (path.Find(u'\0') >= 0)
        Refuse(path);
}

std::string NPlatformPathToSystem(const NString& path) {
    std::string out;
    out.reserve(static_cast<size_t>(path.Length()));
    const int32_t n = path.Length();
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = path[i];
        if (c == 0)
            Refuse(path);
        if (c >= 0xD800 && c <= 0xDBFF) {
            const char16_t low = path[i + 1];
            if (i + 1 < n && low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half must then
                // be skipped, or the next turn would refuse it as a lone surrogate.
                AppendUtf8(out, 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
            Refuse(path);
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            // U+DC2F would otherwise put a plain "/" into the name.
            if (c < kEscapeBase + 0x80 || c > kEscapeBase + 0xFF)
                Refuse(path);
            out += static_cast<char>(c - kEscapeBase);
            continue;
        }
        AppendUtf8(out, c);
    }
    return out;
}

NString NPlatformPathFromSystem(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        uint32_t value = 0;
        const size_t n = ValidSequence(p, left, value);
        if (n == 0) {
            // Only one byte is consumed, so a valid sequence starting at the next byte is still
            // found; the cut sequence E2 82 gives U+DCE2 U+DC82. ASCII bytes are always valid, so
            // the byte here is at least 0x80.
            text += static_cast<char16_t>(kEscapeBase + *p);
            ++p;
            --left;
            continue;
        }
        if (value >= 0x10000) {
            value -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (value >> 10));
            text += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        } else {
            text += static_cast<char16_t>(value);
        }
        p += n;
        left -= n;
    }
    NString result;
    result.AppendChars(text.data(), static_cast<int32_t>(text.size()));
    return result;
}
