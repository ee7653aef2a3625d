// The platform layer for the process: message boxes, the debugger sink,
// termination, the last system error, the executable's path and the guard
// against system exceptions. Everything above this folder calls these, never
// the operating system directly.
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/string.h"

#include <functional>

// A message box with no owner, no caption and the exclamation icon; here the
// text and a line feed on standard error.
void NPlatformMessageBox(const NString& text);

// The debugger's text sink. Nothing listens unless a sink is installed.
void NPlatformDebugOutput(const NString& text);
using NDebugSink = void (*)(const NString& text);
void NPlatformSetDebugSink(NDebugSink sink);

// Ends the process at once, without running exit handlers.
[[noreturn]] void NPlatformTerminate(int code);

// The last failing system call's error code, kept per thread where it failed.
void NPlatformSetLastError(int code) noexcept;
// Records errno as the last error.
void NPlatformCaptureErrno() noexcept;
int NPlatformGetLastError() noexcept;
// The system's description of an error code, or "" when it has none.
NString NPlatformErrorText(int code);

// The program's arguments, the program name first, as the system gives them
// in 16-bit text (Windows: the wide command line, split by the system's
// rules); false where the system has only the bytes that main receives.
bool NPlatformWideArguments(NArray<NString>& arguments);

// The full path of the running executable ("" when it cannot be found).
NString NPlatformExecutablePath();

// Prepares a console program: a closed standard output must not end the
// process (SIGPIPE is ignored; failed writes are reported to the writer instead).
void NPlatformPrepareConsoleProcess();

// Runs body inside a guard against system exceptions (on this platform the
// signals SIGSEGV, SIGBUS, SIGFPE and SIGILL). Returns true when the body ran
// to its end; false after a system exception, with its code in *code (the
// signal number). C++ exceptions pass through the guard unchanged.
bool NPlatformRunGuarded(const std::function<void()>& body, unsigned* code);
