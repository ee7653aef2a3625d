/*
 * Decides for single characters whether they belong to a class such as letters, digits or number
 * text. The classes share two ASCII range checks and add their own punctuation. Each Instance
 * returns the same constant object on every call, so callers can keep the reference and need not
 * free anything.
 */
#include "nlibrary/core/charfilter.h"

namespace {

// Compares ASCII ranges and ignores the locale, so accented letters such as U+00E9 are refused.
bool IsLetter(char16_t ch) noexcept {
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
}
bool IsDigit(char16_t ch) noexcept {
    return ch >= u'0' && ch <= u'9';
}

// Constant-initialised, so they exist before any code of the program runs.
constinit const NAnyCharFilter kAny;
constinit const NLetterCharFilter kLetter;
constinit const NTextCharFilter kText;
constinit const NAlphanumericCharFilter kAlphanumeric;
constinit const NIntegerCharFilter kInteger;
constinit const NHexCharFilter kHex;
constinit const NNumberCharFilter kNumber;

} // namespace

bool NAnyCharFilter::Accept(char16_t) const noexcept {
    return true;
}
const NAnyCharFilter& NAnyCharFilter::Instance() noexcept {
    return kAny;
}

bool NLetterCharFilter::Accept(char16_t ch) const noexcept {
    return IsLetter(ch);
}
const NLetterCharFilter& NLetterCharFilter::Instance() noexcept {
    return kLetter;
}

bool NTextCharFilter::Accept(char16_t ch) const noexcept {
    return IsLetter(ch) || IsDigit(ch) || ch == u'-' || ch == u'.' || ch == u',' || ch == u' ';
}
const NTextCharFilter& NTextCharFilter::Instance() noexcept {
    return kText;
}

bool NAlphanumericCharFilter::Accept(char16_t ch) const noexcept {
    return IsLetter(ch) || IsDigit(ch);
}
const NAlphanumericCharFilter& NAlphanumericCharFilter::Instance() noexcept {
    return kAlphanumeric;
}

bool NIntegerCharFilter::Accept(char16_t ch) const noexcept {
    // A character is judged without its neighbours, so a minus sign passes at any position, and
    // "1-2" passes as a whole.
    return IsDigit(ch) || ch == u'-';
}
const NIntegerCharFilter& NIntegerCharFilter::Instance() noexcept {
    return kInteger;
}

bool NHexCharFilter::Accept(char16_t ch) const noexcept {
    if (IsDigit(ch))
        return true;
    // U+0141 has the low byte 41, which is "A", and is accepted. U+0130 has the low byte 30 but is
    // refused, because digits were compared by their whole code above.
    char16_t low = ch & 0xFF;
    return (low >= u'a' && low <= u'f') || (low >= u'A' && low <= u'F');
}
const NHexCharFilter& NHexCharFilter::Instance() noexcept {
    return kHex;
}

bool NNumberCharFilter::Accept(char16_t ch) const noexcept {
    return IsDigit(ch) || ch == u'-' || ch == u'.' || ch == u',';
}
const NNumberCharFilter& NNumberCharFilter::Instance() noexcept {
    return kNumber;
}
