// NException: the one exception type of the library (the error display that
// shows one is in errordisplay.h).
//
// Thrown by value, caught as `const NException&` (it has no base class).
// The message is a whole sentence, usually passed through tr and NFormat;
// the detail is empty wherever the library throws. Codes:
//   0 general fault, 1 service not implemented by a stream class,
//   2 invalid argument, 256 bad content or failed stream I/O,
//   257 open or initialisation failure, 258 stream not initialised,
//   512 network failure, 513 invalid or incomplete HTTP reply.
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

class NException {
public:
    NException(const NString& detail, const NString& message, uint32_t code)
        : detail(detail), message(message), code(code) {}
    NException(const NString& message, uint32_t code) : message(message), code(code) {}
    NException(const NException&) = default;
    NException& operator=(const NException&) = default;
    virtual ~NException() = default;

    NString detail;
    NString message;
    uint32_t code;
};

// A small record of the error display {kind, text}; the library creates none.
struct NErrorRecord {
    NErrorRecord(uint8_t kind, const NString& text) : kind(kind), text(text) {}
    uint8_t kind;
    NString text;
};

// Throws "Out of memory." (code 0).
[[noreturn]] void NThrowOutOfMemory();
