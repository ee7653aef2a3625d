// The platform layer for the program's entry points: the module handle of an
// image (the executable, or a shared library built with the library), its
// file path, and the command line of the GUI entry.
//
// A module handle is opaque. On this platform it is any address inside the
// image it names; the dynamic-library entry of a shared library built with
// the library runs when the library is loaded and unloaded (an ELF
// constructor and destructor stand for the loader's calls to the entry).
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/string.h"

// The handle of the executable itself (never null).
void* NPlatformExecutableHandle();

// The full path of the image that the handle names: the shared library's
// file, or the executable's for the executable itself ("" when unknown).
NString NPlatformModulePath(void* handle);

// Appends the arguments of a command line, the program name first, split as
// the system splits a command line: blanks and tabs separate arguments,
// double quotes group them, a backslash before a double quote escapes it
// (2n backslashes and a quote give n backslashes, 2n + 1 give n and a quote);
// the program name is taken as it stands up to a blank, or inside its
// quotes. A null command line stands for the process's own arguments,
// exactly as the program was given them.
void NPlatformCommandLineArguments(const char* commandLine, NArray<NString>& arguments);
