// The platform layer for starting programs, opening documents and web
// addresses, the environment and the console output. Programs are always
// started from an argument vector, never through a command interpreter, so no
// argument can change what is run.
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/string.h"

#include <cstdint>

// Starts the program (searched along the program search path when the name
// holds no "/") with the arguments after the program name. Waiting, the
// result is the exit code (128 + the signal for a program ended by a signal);
// otherwise the new process's id (its end is collected in the background, so
// it leaves no zombie). -1 when the program could not be started, with the
// last error set. The program and the arguments go in the names' form
// (pathtext.h); one holding U+0000 throws NException code 2 before anything
// starts.
int64_t NPlatformStartProgram(const NString& program, const NArray<NString>& arguments, bool wait);

// Hands a document or an address to the desktop's opener ("xdg-open" along
// the search path) as one argument. Waiting, *exitCode receives the opener's
// exit code. False, with the last error set, when no opener can be started.
// A target holding U+0000 throws NException code 2.
bool NPlatformOpenDocument(const NString& target, bool wait, int32_t* exitCode);

// An environment variable's value, decoded losslessly as names are (it is
// often a path); "" when it is not set.
NString NPlatformGetEnvironment(const NString& name);
// Sets the variable; a name that is empty or holds "=" is left alone.
void NPlatformSetEnvironment(const NString& name, const NString& value);
// The character that separates the folders of the program search path.
NString NPlatformSearchPathSeparator();

// Reopens the standard output on the file (truncated), or on the terminal
// when the path is empty. Failure is not reported; a path holding U+0000
// throws NException code 2 and changes nothing.
void NPlatformRedirectOutput(const NString& path);
