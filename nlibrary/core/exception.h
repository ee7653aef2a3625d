// NException: the one exception type of the library, and the error display.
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

// Shows the text to the person running the program (a message box; on this
// platform the text and a line feed on standard error).
void ShowMessageBox(const NString& text);
// The crash message box for a system exception with the given code (here
// the signal number), shown by the guards of the module's action and of
// every thread's body.
void NShowCrashMessage(unsigned code);
// Sends "EXCEPTION " and the text, then a line feed, to the debugger sink.
void DebugOutputException(const NString& text);
// Ends the process at once with exit code 0.
[[noreturn]] void TerminateSelf();
// The system's description of the last failing system call, or
// "No error description available." when it has none.
NString GetLastErrorText();

// Throws "Out of memory." (code 0).
[[noreturn]] void NThrowOutOfMemory();
