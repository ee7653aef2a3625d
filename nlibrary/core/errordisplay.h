// The error display: showing a message to the person running the program,
// the crash message box, exception texts for the debugger, the system's
// text for the last error, and ending the process.
//
// It stands above the platform layer (which it calls) and above the
// vocabulary types (NString, NException), which call no platform function.
#pragma once

#include "nlibrary/core/string.h"

// Shows the text to the person running the program (a message box with no
// owner, no caption and the exclamation icon).
void ShowMessageBox(const NString& text);
// The crash message box for a system exception with the given code (the
// exception code on Windows, the signal number on Linux), shown by the
// guards of the module's action and of every thread's body.
void NShowCrashMessage(unsigned code);
// Clears the calling thread's debug-text slot and sends "EXCEPTION " and the
// text, then a line feed, to the debugger.
void DebugOutputException(const NString& text);
// Ends the process at once with exit code 0.
[[noreturn]] void TerminateSelf();
// The system's description of the last failing system call, or
// "No error description available." when it has none.
NString GetLastErrorText();
