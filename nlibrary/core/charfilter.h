// NCharFilter: classifiers of single characters for trimming and filtering.
//
// Seven classes, each with one constant instance reached through Instance();
// the instances have no state and may be used from any thread. Classes are
// ASCII-only, except that the hexadecimal filter recognises its letters by a
// character's low 8 bits.
//
//   text.FilterChars(NAlphanumericCharFilter::Instance());
#pragma once

#include <cstdint>

class NCharFilter {
public:
    virtual bool Accept(char16_t ch) const noexcept = 0;
    // The filter's kind code.
    virtual uint8_t GetKind() const noexcept = 0;

protected:
    // Filters are static constants and never deleted through this interface.
    ~NCharFilter() = default;
};

// Every character; kind 23.
class NAnyCharFilter final : public NCharFilter {
public:
    bool Accept(char16_t ch) const noexcept override;
    uint8_t GetKind() const noexcept override { return 23; }
    static const NAnyCharFilter& Instance() noexcept;
};

// A-Z, a-z; kind 1.
class NLetterCharFilter final : public NCharFilter {
public:
    bool Accept(char16_t ch) const noexcept override;
    uint8_t GetKind() const noexcept override { return 1; }
    static const NLetterCharFilter& Instance() noexcept;
};

// A-Z, a-z, 0-9, "-", ".", "," and the blank; kind 7.
class NTextCharFilter final : public NCharFilter {
public:
    bool Accept(char16_t ch) const noexcept override;
    uint8_t GetKind() const noexcept override { return 7; }
    static const NTextCharFilter& Instance() noexcept;
};

// A-Z, a-z, 0-9; kind 3.
class NAlphanumericCharFilter final : public NCharFilter {
public:
    bool Accept(char16_t ch) const noexcept override;
    uint8_t GetKind() const noexcept override { return 3; }
    static const NAlphanumericCharFilter& Instance() noexcept;
};

// 0-9 and "-"; kind 2.
class NIntegerCharFilter final : public NCharFilter {
public:
    bool Accept(char16_t ch) const noexcept override;
    uint8_t GetKind() const noexcept override { return 2; }
    static const NIntegerCharFilter& Instance() noexcept;
};

// 0-9, and a-f and A-F judged by the character's low 8 bits; kind 10.
class NHexCharFilter final : public NCharFilter {
public:
    bool Accept(char16_t ch) const noexcept override;
    uint8_t GetKind() const noexcept override { return 10; }
    static const NHexCharFilter& Instance() noexcept;
};

// 0-9, "-", "." and ","; kind 6.
class NNumberCharFilter final : public NCharFilter {
public:
    bool Accept(char16_t ch) const noexcept override;
    uint8_t GetKind() const noexcept override { return 6; }
    static const NNumberCharFilter& Instance() noexcept;
};
